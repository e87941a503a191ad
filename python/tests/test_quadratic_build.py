"""Quadratic objectives and rows built in bulk: chgmqobj and addqmatrix
from NumPy arrays, and quarvo.Sum and quarvo.Dot of products, read back
through getmqobj and getqrowqmatrix and checked by their value at a
point, computed with NumPy from the arrays themselves."""
import sys

import numpy as np
import pytest

import quarvo


def problem(cols, rows=0):
    p = quarvo.problem()
    x = quarvo.vars(cols)
    p.addVariable(x)
    for _ in range(rows):
        p.addConstraint(quarvo.Sum(x) <= 1)
    return p, x


def full_matrix(read, x):
    """The symmetric matrix a getter gives (both triangles, by columns,
    the rows as variables), dense."""
    index = {v: k for k, v in enumerate(x)}
    start, ind, val = [], [], []
    h = np.zeros((len(x), len(x)))
    total = read(start, ind, val, 0)
    if total == 0:              # nothing: the lists stay as they were
        return h
    assert read(start, ind, val, total) == total
    for c in range(len(x)):
        for k in range(start[c], start[c + 1]):
            h[index[ind[k]], c] = val[k]
    return h


def objective(p, x):
    return full_matrix(lambda s, i, v, n: p.getmqobj(s, i, v, n, 0, len(x) - 1), x)


def value_of(e, x, z):
    """An expression's quadratic part at z."""
    if isinstance(e, np.ndarray):
        e = e[()]
    index = {v: k for k, v in enumerate(x)}
    a, b, c = e.extractQuadratic()
    return sum(ck * z[index[ak]] * z[index[bk]] for ak, bk, ck in zip(a, b, c))


def half_form(h, z):
    return 0.5 * z @ h @ z


def parts(e, x):
    """An expression's quadratic and linear terms by the positions of their
    variables in x."""
    index = {v: k for k, v in enumerate(x)}
    first, second, coef = e.extractQuadratic()
    lin_vars, lin_coef = e.extractLinear()
    return ({(index[a], index[b]): c for a, b, c in zip(first, second, coef)},
            {index[a]: c for a, c in zip(lin_vars, lin_coef)})


# Repeated pairs, (i, j) beside (j, i), diagonal terms and pairs whose terms
# cancel exactly; the long case goes through the bulk sorts.
RNG = np.random.default_rng(3)
CASES = {
    'small': (4, [0, 1, 1, 3, 2, 0, 3], [1, 0, 1, 2, 3, 1, 3], [2.0, 3.0, 1.5, 1.0, -1.0, -4.0, 0.5]),
    'cancelling': (3, [0, 2, 1, 2], [2, 0, 1, 1], [1.5, -1.5, 2.0, 0.0]),
    'long': (40, RNG.integers(0, 40, 5000), RNG.integers(0, 40, 5000), RNG.integers(-3, 4, 5000).astype(float)),
}


@pytest.fixture(params=list(CASES))
def terms(request):
    cols, i, j, v = CASES[request.param]
    return cols, np.asarray(i, dtype=np.int32), np.asarray(j, dtype=np.int32), np.asarray(v)


def summed(cols, i, j, v):
    """The upper triangle of the terms summed, with NumPy: entry (a, b),
    a <= b, holds the sum of the terms on the pair."""
    m = np.zeros((cols, cols))
    np.add.at(m, (np.minimum(i, j), np.maximum(i, j)), v)
    return m


def test_sums_and_dots_of_products_add_repeats_and_drop_cancelled_terms(terms):
    cols, i, j, v = terms
    p, x = problem(cols)
    z = np.random.default_rng(5).uniform(-1, 1, cols)
    want = float(np.sum(v * z[i] * z[j]))
    upper = summed(cols, i, j, v)
    for e in (quarvo.Sum(v * x[i] * x[j]), quarvo.Sum(x[i] * (v * x[j])), quarvo.Dot(v * x[i], x[j]),
              quarvo.Dot(x[i], v * x[j]), quarvo.Dot(0.5 * v * x[i], 2.0 * x[j])):
        assert value_of(e, x, z) == pytest.approx(want, rel=1e-12, abs=1e-12)
        if isinstance(e, np.ndarray):
            e = e[()]
        assert len(e.extractQuadratic()[2]) == np.count_nonzero(upper)
    # In the objective, c x_a x_b is (a, b, c) off the diagonal and (a, a, 2c) on it.
    p.setObjective(quarvo.Sum(v * x[i] * x[j]))
    h = objective(p, x)
    np.testing.assert_array_equal(h, upper + upper.T)
    assert half_form(h, z) == pytest.approx(want, rel=1e-12, abs=1e-12)
    assert p.getAttrib('qelems') == np.count_nonzero(upper)


def test_chgmqobj_sets_each_pair_to_its_last_value(terms):
    cols, i, j, v = terms
    p, x = problem(cols)
    p.chgmqobj(np.array([0]), np.array([cols - 1]), np.array([7.0]))   # replaced or kept
    p.chgmqobj(i, j, v)
    want = np.zeros((cols, cols))
    want[0, cols - 1] = want[cols - 1, 0] = 7.0
    for a, b, c in zip(i, j, v):      # the later of two settings of a pair holds
        want[a, b] = want[b, a] = c
    np.testing.assert_array_equal(objective(p, x), want)
    assert p.getAttrib('qelems') == np.count_nonzero(np.triu(want))
    # A pair set to 0 leaves; the others stay.
    a, b = int(i[0]), int(j[0])
    p.chgmqobj([b], [a], [0.0])
    want[a, b] = want[b, a] = 0.0
    np.testing.assert_array_equal(objective(p, x), want)
    assert p.getAttrib('qelems') == np.count_nonzero(np.triu(want))


def test_addqmatrix_adds_to_a_row_and_a_cancelled_row_is_no_longer_quadratic(terms):
    cols, i, j, v = terms
    p, x = problem(cols, rows=2)
    p.addqmatrix(1, i, j, v)
    p.addqmatrix(1, i[:2], j[:2], v[:2])      # added on top: those pairs twice
    upper = summed(cols, i, j, v) + summed(cols, i[:2], j[:2], v[:2])
    got = full_matrix(lambda s, c, w, n: p.getqrowqmatrix(1, s, c, w, n, 0, cols - 1), x)
    np.testing.assert_allclose(got, upper + upper.T - np.diag(np.diag(upper)), rtol=1e-14, atol=1e-14)
    # The whole of it taken away again leaves the row linear.
    p.addqmatrix(1, j, i, -v)
    p.addqmatrix(1, j[:2], i[:2], -v[:2])
    rows = []
    p.getqrows(rows)
    assert rows == []
    assert np.count_nonzero(full_matrix(lambda s, c, w, n: p.getqrowqmatrix(1, s, c, w, n, 0, cols - 1), x)) == 0


def test_a_sum_far_longer_than_its_terms_is_merged_as_it_goes():
    p, x = problem(3)
    vs = list(x)
    base = [sys.getrefcount(var) for var in vs]
    n = (1 << 21) + 3
    weights = np.arange(n) % 5 - 2.0
    pairs = np.arange(n) % 3
    e = quarvo.Sum(weights * x[pairs] * x[(pairs + 1) % 3])
    z = np.array([0.5, -2.0, 3.0])
    want = float(np.sum(weights * z[pairs] * z[(pairs + 1) % 3]))
    assert value_of(e, x, z) == want
    e += x[0] * x[1]
    assert value_of(e, x, z) == want + z[0] * z[1]
    del e
    assert [sys.getrefcount(var) for var in vs] == base     # the merges as it went left none behind


@pytest.mark.parametrize('cols, seed', [(5000, 1), (70000, 2)])
def test_terms_over_many_rows_merge_in_the_order_made(cols, seed):
    """Many first variables with repeated and mirrored pairs, and terms
    of 1e16 whose sum depends on the order of the additions, through Sum
    and Dot, against the terms replayed one by one in the order given."""
    x = quarvo.vars(cols)
    rng = np.random.default_rng(seed)
    n = 3 * cols
    i, j = rng.integers(0, cols, n), rng.integers(0, cols, n)
    i[: n // 3], j[: n // 3] = j[n // 3: 2 * (n // 3)], i[n // 3: 2 * (n // 3)]     # mirrored pairs
    v = rng.choice([-2.0, -1.0, 0.0, 1.0, 2.0, 1e16, -1e16], n)
    want = {}
    for a, b, c in zip(np.minimum(i, j).tolist(), np.maximum(i, j).tolist(), v.tolist()):
        if c != 0.0:
            s = want.pop((a, b), 0.0) + c
            if s != 0.0:
                want[(a, b)] = s
    index = {var: k for k, var in enumerate(x)}
    for e in (quarvo.Sum(v * x[i] * x[j]), quarvo.Dot(v * x[i], x[j])[()]):
        first, second, coef = e.extractQuadratic()
        assert {(index[f], index[s]): c for f, s, c in zip(first, second, coef)} == want
        assert [index[f] for f in first] == sorted(index[f] for f in first)     # rows by id


def test_sum_over_mixed_elements_with_ids_far_apart():
    """An object array whose runs of quadratic terms are broken by linear
    terms, numbers, None and terms of coefficient 0, over variables made
    far apart (their ids too spread for a mark per id), summed in bulk and
    one element at a time; then set as an objective, whose matrix is
    worked out from the terms, and refused when a variable is missing."""
    near = quarvo.vars(30)
    gap = quarvo.vars(20000)                 # made between: ids far apart
    far = quarvo.vars(30)
    x = np.concatenate([near, far])
    rng = np.random.default_rng(5)
    i, j = rng.integers(0, 60, 400), rng.integers(0, 60, 400)
    v = rng.choice([-1.5, 0.0, 1.0, 2.0], 400)
    items = list(v * x[i] * x[j])
    replaced = {7, 8, 150, 151, 152, 399}
    for k in replaced:
        items[k] = [3.0 * x[k % 60], 2.5, None][k % 3]
    mixed = np.array(items, dtype=object)
    bulk = quarvo.Sum(mixed)
    one_by_one = 0
    for item in items:
        if item is not None:
            one_by_one = one_by_one + item
    assert parts(bulk, x) == parts(one_by_one, x)
    assert str(bulk) == str(one_by_one)      # the constant 2.5 + 2.5 as well

    p = quarvo.problem()
    p.addVariable(x)
    p.setControl('outputlog', 0)
    p.setObjective(bulk)
    h = np.zeros((60, 60))                   # 0.5 z'Hz is the quadratic part
    for k in sorted(set(range(400)) - replaced):
        h[i[k], j[k]] += v[k]
        h[j[k], i[k]] += v[k]
    np.testing.assert_allclose(objective(p, x), h, rtol=1e-14, atol=1e-14)

    with pytest.raises(quarvo.ModelError, match='has not been added to problem yet'):
        p.setObjective(quarvo.Sum(np.array([x[0] * x[1], gap[5] * x[2]], dtype=object)))


@pytest.mark.parametrize('layout', ['near', 'far', 'onto existing rows'])
def test_a_merged_expression_holds_one_reference_per_row_and_per_entry(layout):
    """The references the merge leaves: one to each row's first variable
    and one to each entry's partner, worked out from the terms with NumPy,
    whatever repeats, mirrors, zeros and cancellations the log held; and
    none once the expression goes. Far apart ids take the sorted order,
    near ones the counting one; an expression summed first gives the merge
    rows that exist already."""
    cols = 40
    if layout == 'far':
        near = quarvo.vars(20)
        quarvo.vars(30000)                   # made between: ids far apart
        x = np.concatenate([near, quarvo.vars(20)])
    else:
        x = quarvo.vars(cols)
    vs = list(x)
    rng = np.random.default_rng(11)
    i, j = rng.integers(0, cols, 3000), rng.integers(0, cols, 3000)
    v = rng.choice([-1.0, 0.0, 1.0, 2.0], 3000)
    i[:500], j[:500], v[:500] = j[500:1000], i[500:1000], -v[500:1000]     # cancelled mirrors
    base = [sys.getrefcount(var) for var in vs]
    items = list(v * x[i] * x[j])
    if layout == 'onto existing rows':
        items.insert(0, quarvo.Sum(v[:20] * x[i[:20]] * x[j[:20]]))
        i, j, v = np.concatenate([i[:20], i]), np.concatenate([j[:20], j]), np.concatenate([v[:20], v])
    e = quarvo.Sum(np.array(items, dtype=object))
    del items
    upper = summed(cols, i, j, v)
    held = (upper != 0).any(axis=1).astype(int) + (upper != 0).sum(axis=0)
    assert (np.array([sys.getrefcount(var) for var in vs]) - base).tolist() == held.tolist()
    del e
    assert [sys.getrefcount(var) for var in vs] == base


def test_rows_whose_terms_cancel_leave_the_merge():
    """A row whose logged terms cancel leaves no row and no reference
    behind, whether the merge made it or the sum had it, as a row does
    that cancels term by term; in bulk and through a sum built term by
    term, whose terms are logged as well."""
    x = quarvo.vars(4)
    vs = list(x)
    base = np.array([sys.getrefcount(var) for var in vs])

    def held():
        return (np.array([sys.getrefcount(var) for var in vs]) - base).tolist()
    cases = [
        (lambda: [x[2] * x[3], 2.0 * x[0] * x[1], -2.0 * x[0] * x[1]], [0, 0, 1, 1]),       # a new row
        (lambda: [quarvo.Sum(np.array([x[0] * x[1], x[0] * x[2]])), -1.0 * x[0] * x[1],
                  -1.0 * x[0] * x[2], 3.0 * x[1] * x[3]], [0, 1, 0, 1]),                  # a row the sum had
    ]
    for case, want in cases:
        items = case()
        bulk = quarvo.Sum(np.array(items, dtype=object))
        one_by_one = 0
        for item in items:
            one_by_one = one_by_one + item
        del items, item
        assert str(bulk) == str(one_by_one)     # which merges what one_by_one logged
        del one_by_one
        assert held() == want
        del bulk
        assert held() == [0, 0, 0, 0]


def test_dot_over_runs_of_scaled_variables_broken_by_other_elements():
    """Dot of two object vectors whose runs of variables and linear terms
    (zero coefficients among them) are broken by numbers, expressions and
    quadratic terms: the same expression as the products summed one by
    one."""
    x = quarvo.vars(30)
    rng = np.random.default_rng(8)
    i, j = rng.integers(0, 30, 300), rng.integers(0, 30, 300)
    left = list(rng.choice([-1.5, 0.0, 1.0, 2.0], 300) * x[i])
    right = list(x[j])
    for k in (0, 1, 40, 150, 151, 299):         # a cubic term last only
        left[k] = [2.5, x[k % 30] + 1.0, x[0] * x[k % 30]][k % 3]
    for k in (2, 90, 200):
        right[k] = [-1.0, 3.0 * x[k % 30] - 2.0][k % 2]
    one_by_one = 0
    for a, b in zip(left, right):
        one_by_one = one_by_one + a * b
    bulk = quarvo.Dot(np.array(left, dtype=object), np.array(right, dtype=object))[()]
    assert parts(bulk, x) == parts(one_by_one, x)
    assert str(bulk) == str(one_by_one)
