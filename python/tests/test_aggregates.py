"""Sum, Prod, And and Or over every form of collection, Sum's in-place
fast path against plain arithmetic and the generic path, and vars()."""
import gc
import math
import random
import re
import sys
import tracemalloc

import numpy as np
import pytest

import quarvo
from quarvo import ModelError

from evaluation import constant_of


@pytest.fixture
def xy():
    return quarvo.var(name='x'), quarvo.var(name='y')


def linear_of(e):
    return dict(zip(*e.extractLinear()))


def quadratic_of(e):
    u, w, c = e.extractQuadratic()
    return {(a, b): k for a, b, k in zip(u, w, c)}


def test_empty_and_single_results(xy):
    x, y = xy
    for r, const in [(quarvo.Sum(), 0.0), (quarvo.Sum(5), 5.0), (quarvo.Sum([None, 2.5, None]), 2.5),
                     (quarvo.Sum(None), 0.0), (quarvo.Sum([]), 0.0)]:
        assert isinstance(r, quarvo.expression) and constant_of(r) == const and linear_of(r) == {}
    assert type(quarvo.Prod()) is float and quarvo.Prod() == 0.0
    assert quarvo.And() is True and quarvo.Or() is True and quarvo.Or([]) is True
    assert linear_of(quarvo.Sum([x, None, x])) == {x: 2.0}
    assert str(quarvo.Sum(x)) == str(x)


def test_collections(xy):
    x, y = xy
    expect = {x: 1.0, y: 2.0}
    forms = [
        (x, y, y), [x, y, y], (x, 2 * y), {'a': x, 'b': y, 3: y},          # dictionaries give their values
        (v for v in (x, y, y)), iter([x, y, y]), np.array([x, y, y], dtype=quarvo.npvar),
        np.array([[x], [2 * y]], dtype=object), np.array([x, 2 * y], dtype=quarvo.npexpr),
        np.array([[x, y], [y, None]], dtype=quarvo.npvar, order='F'),
    ]
    for form in forms:
        args = form if isinstance(form, tuple) else (form,)
        assert linear_of(quarvo.Sum(*args)) == expect, form
    # Numbers of float64, int32 and bool arrays are added as floats.
    for a, total in [(np.arange(4.0), 6.0), (np.arange(4, dtype=np.int32), 6.0), (np.array([True, False, True]), 2.0),
                     (np.arange(6.0).reshape(2, 3)[:, ::2], 0 + 2 + 3 + 5), (np.arange(3.0).astype('>f8'), 3.0)]:
        assert constant_of(quarvo.Sum(a)) == total
    assert quarvo.Prod(np.array([2.0, 3.0, 4.0])) == 24.0


@pytest.mark.parametrize('args, message', [
    ((np.arange(3),), 'Incorrect objects used in Sum, Dot, Prod, or aggregate functions'),      # int64
    ((np.ones(2, dtype=np.float32),), 'Incorrect objects used in Sum, Dot, Prod, or aggregate functions'),
    ((np.array([1], dtype=quarvo.npvar) <= 1.0,), 'Incorrect objects used in Sum, Dot, Prod, or aggregate functions'),
    ((object(),), 'Invalid object in Sum or Prod operators'),
])
def test_refused_collections(args, message):
    with pytest.raises(ModelError, match='^' + re.escape(message) + '$'):
        quarvo.Sum(*args)


def test_a_failing_element_ends_the_walk(xy):
    x, y = xy
    seen = []

    def elements():
        for e in (x, 'text', y, x, y):
            seen.append(e)
            yield e
    with pytest.raises(ModelError):
        quarvo.Sum(elements())
    assert len(seen) == 3               # the failing element and the one read ahead

    def broken():
        yield x
        raise KeyError('generator failed')
    with pytest.raises(KeyError, match='generator failed'):
        quarvo.Sum(broken())


def test_arguments_are_not_changed(xy):
    x, y = xy
    e, f = x + 2 * y + 1, 3 * x * y + y
    texts = str(e), str(f)
    r = quarvo.Sum(e)
    assert r is not e
    for args in [(e, x), (e, f, e), ([e, 2.0, x * x],), (np.array([e, f], dtype=quarvo.npexpr),),
                 (quarvo.sin(x), e, f)]:
        quarvo.Sum(*args)
        quarvo.Prod(*args)
        assert (str(e), str(f)) == texts
    assert linear_of(quarvo.Sum(e, f, e)) == {x: 2.0, y: 5.0}


def test_nonlinear_elements_leave_the_fast_path(xy):
    x, y = xy
    r = quarvo.Sum(x, 2 * y, quarvo.sin(x), 3, x * y, x)
    assert type(r).__name__ == 'nonlinear'
    p = {x: 0.5, y: -1.5}
    assert math.isclose(quarvo.evaluate(r, solution=p), 0.5 - 3 + math.sin(0.5) + 3 - 0.75 + 0.5, rel_tol=1e-15)


def test_prod_and_or_are_the_generic_operations(xy):
    x, y = xy
    p = {x: 3.0, y: -2.0}
    assert quarvo.evaluate(quarvo.Prod(x, 2, y), solution=p) == -12.0
    assert quarvo.evaluate(quarvo.Prod([x + 1, x - 1]), solution=p) == 8.0
    assert str(quarvo.And(x, y)) == str(x & y) and str(quarvo.Or([x, y])) == str(x | y)
    assert str(quarvo.Or(x)) == str(x)


def test_folds_with_a_result_keep_nothing_of_their_empty_value(xy):
    """And and Or give True for no element, Prod and Dot 0.0: that value is
    made only when there is no element, never left behind by a fold that
    has a result."""
    x, y = xy
    a = np.array([1.0, 2.0])
    calls = [lambda: quarvo.And(x, y), lambda: quarvo.Or(x, y), lambda: quarvo.Prod(x, 2), lambda: quarvo.Dot(a, a)]
    for call in calls:
        call()
    true_refs = sys.getrefcount(True)
    tracemalloc.start()
    before = tracemalloc.get_traced_memory()[0]
    for _ in range(20000):
        for call in calls:
            call()
    gc.collect()
    grown = tracemalloc.get_traced_memory()[0] - before
    tracemalloc.stop()
    assert sys.getrefcount(True) - true_refs < 100
    assert grown < 200_000  # 40000 floats left behind alone hold about 1 MB


def test_sum_of_a_hundred_thousand_elements_equals_plain_arithmetic_and_the_generic_path():
    xs = quarvo.vars(500)
    position = {v: k for k, v in enumerate(xs)}
    rng = random.Random(2024)
    elements, lin, quad, const = [7.0], {}, {}, 7.0
    for k in range(100_000):
        a, b, c = xs[rng.randrange(500)], xs[rng.randrange(500)], rng.randint(-4, 4) or 1
        kind = k % 7
        if kind in (0, 1, 2):               # mostly variables at first, then the mix changes
            elements.append(a)
            lin[a] = lin.get(a, 0.0) + 1.0
        elif kind == 3:
            elements.append(c * a)
            lin[a] = lin.get(a, 0.0) + c
        elif kind == 4:
            elements.append(c * a * b)
            key = (a, b) if position[a] <= position[b] else (b, a)
            quad[key] = quad.get(key, 0.0) + c
        elif kind == 5:
            elements.append(float(c))
            const += c
        else:
            elements.append(a + c * b - 1)
            lin[a] = lin.get(a, 0.0) + 1.0
            lin[b] = lin.get(b, 0.0) + c
            const -= 1
    fast = quarvo.Sum(elements)
    generic = 0.0
    for e in elements:
        generic += e
    for r in (fast, generic):
        assert constant_of(r) == const
        assert {v: c for v, c in linear_of(r).items()} == {v: c for v, c in lin.items() if c != 0}
        assert quadratic_of(r) == {k: c for k, c in quad.items() if c != 0}


# --- vars -------------------------------------------------------------------

def test_integer_dimensions_give_an_array_in_id_order():
    v = quarvo.vars(2, 3)
    assert isinstance(v, np.ndarray) and v.dtype == quarvo.npvar and v.shape == (2, 3)
    flat = v.ravel().tolist()
    assert all(isinstance(t, quarvo.var) for t in flat) and len(set(flat)) == 6
    # A linear map lists variables by increasing id.
    assert quarvo.Sum(v[::-1, ::-1]).extractLinear()[0] == flat
    assert quarvo.vars(np.int16(4)).shape == (4,)
    w = quarvo.vars(3)
    assert quarvo.Sum(v[0, 0], w[0]).extractLinear()[0] == [v[0, 0], w[0]]


def test_indices_keys_and_names():
    v = quarvo.vars(['a', 'b'], 2, name='x')
    assert list(v) == [('a', 0), ('a', 1), ('b', 0), ('b', 1)]
    assert [t.name for t in v.values()] == ['x(a,0)', 'x(a,1)', 'x(b,0)', 'x(b,1)']
    assert quarvo.Sum(list(v.values())[::-1]).extractLinear()[0] == list(v.values())
    one = quarvo.vars(('p', 'q'), name='y')
    assert list(one) == ['p', 'q'] and one['q'].name == 'y(q)'
    texts = quarvo.vars([1.5, 'a', b'b', (1, 2), np.int8(-4), True, 1e20, None], name='t')
    assert [t.name for t in texts.values()] == ['t(1.5)', 't(a)', 't(b)', 't((1, 2))', 't(-4)', 't(1)', 't(1e+20)',
                                                't(None)']
    s = quarvo.vars({'u', 'w'}, [0], name='s')
    assert sorted(s) == [('u', 0), ('w', 0)] and sorted(t.name for t in s.values()) == ['s(u,0)', 's(w,0)']
    unnamed = quarvo.vars(['a'], name='')
    assert unnamed['a'].name != 'a' and '(' not in unnamed['a'].name


def test_bounds_types_and_a_single_variable():
    for v in quarvo.vars(3, vartype=quarvo.binary, lb=-2, ub=5):
        assert (v.lb, v.ub, v.vartype) == (0.0, 1.0, quarvo.binary)
    for v in quarvo.vars(['a', 'b'], lb=-1e30, ub=7.5, threshold=2.0, vartype=quarvo.semicontinuous).values():
        assert (v.lb, v.ub, v.threshold, v.vartype) == (-1e20, 7.5, 2.0, quarvo.semicontinuous)
    one = quarvo.vars(name='z', lb=-1, ub=2)
    assert isinstance(one, quarvo.var) and (one.name, one.lb, one.ub) == ('z', -1.0, 2.0)


@pytest.mark.parametrize('args, kwargs, message', [
    (([1, 1],), {}, 'Duplicate item in argument 1: each argument to quarvo.vars() must contain unique elements'),
    ((2, ('a', 'b', 'a')), {}, 'Duplicate item in argument 2: each argument to quarvo.vars() must contain unique '
                               'elements'),
    ((0,), {}, 'Invalid index: integer argument to quarvo.vars() must be positive (it is equivalent to range(k))'),
    ((2, -1), {}, 'Invalid index: integer argument to quarvo.vars() must be positive (it is equivalent to range(k))'),
    (([],), {}, 'Invalid index: empty dimension in creation of variables'),
    ((2.5,), {}, 'Invalid index: a call to quarvo.vars() must have a tuple of lists, sets, iterable objects, or '
                 'integer numbers as its arguments'),
    ((), {'lb': 3, 'ub': 1}, 'Variables have empty feasible set: lower bound > upper bound'),
    ((2,), {'lb': 3, 'ub': 1}, 'Variables have empty feasible set: lower bound > upper bound'),
    ((2,), {'name': 'n' * 2500}, 'Variable names cannot exceed 2499 characters'),
    ((2,), {'name': 'n' * 2497}, 'Variable names cannot exceed 2499 characters'),   # n...n(0) is 2500 long
])
def test_vars_errors(args, kwargs, message):
    with pytest.raises(ModelError, match='^' + re.escape(message) + '$'):
        quarvo.vars(*args, **kwargs)


def test_vars_names_at_the_length_limit():
    v = quarvo.vars(2, name='n' * 2496)
    assert len(v[1].name) == 2499
