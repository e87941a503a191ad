"""The NumPy data types npvar, npexpr and npconstraint: what they are,
how their elements are stored, read, copied and cast, what counts as
nonzero, and NumPy's element-wise operators over them."""
import gc
import operator
import os
import sys

import numpy as np
import pytest

import quarvo


@pytest.fixture
def xy():
    return quarvo.var(name='x'), quarvo.var(name='y')


@pytest.mark.parametrize('dtype, char, field, scalar', [
    (quarvo.npvar, 'v', 'variable', quarvo.var),
    (quarvo.npexpr, 'e', 'expression', quarvo.expression),
    (quarvo.npconstraint, 'c', 'constraint', quarvo.constraint),
])
def test_types_are_one_field_object_records(dtype, char, field, scalar):
    assert isinstance(dtype, np.dtype)
    assert (dtype.char, dtype.kind, dtype.itemsize, dtype.type) == (char, 'O', 8, scalar)
    assert dtype.names == (field,)
    assert dtype.fields == {field: (np.dtype(object), 0)}
    assert dtype.hasobject


def test_elements_are_the_stored_objects(xy):
    x, y = xy
    a = np.array([x, y], dtype=quarvo.npvar)
    assert a[1] is y and a[0] is x
    a[0] = 2.5                          # stored as it is, not converted
    assert type(a[0]) is float and a[0] == 2.5
    a[1] = x
    assert a[1] is x
    # Elements nothing was stored in read as None, as in NumPy's object arrays.
    assert np.empty(3, dtype=quarvo.npexpr).tolist() == [None] * 3


def test_copies_of_views_and_casts_keep_the_objects(xy):
    x, y = xy
    objs = [quarvo.var() for _ in range(7)]
    a = np.array(objs, dtype=quarvo.npvar)
    for view, picked in [(a[::2], objs[::2]), (a[::-3], objs[::-3]), (a[1:6:2], objs[1:6:2])]:
        c = view.copy()
        assert c.dtype == quarvo.npvar and c.flags['C_CONTIGUOUS']
        assert all(u is v for u, v in zip(c, picked)) and len(c) == len(picked)
    for to in (quarvo.npexpr, object):
        c = a.astype(to)
        assert c.dtype == np.dtype(to)
        assert all(u is v for u, v in zip(c, objs))       # no conversion
    back = np.array([x, 1.5], dtype=object).astype(quarvo.npvar)
    assert back[0] is x and back[1] == 1.5
    b = np.empty(2, dtype=quarvo.npexpr)
    b[...] = np.array([y, x], dtype=quarvo.npvar)
    assert b[0] is y and b[1] is x


def test_reference_counts_of_stores_copies_and_casts(xy):
    x, y = xy
    gc.collect()
    refs = sys.getrefcount(x), sys.getrefcount(y)
    a = np.array([x, y] * 50, dtype=quarvo.npvar)
    assert sys.getrefcount(x) == refs[0] + 50
    kept = [a[::2].copy(), a.astype(quarvo.npexpr), a.astype(object), a.reshape(10, 10).T.copy()]
    a[:50] = y                          # releases what the elements held
    assert sys.getrefcount(x) == refs[0] + 25 + 50 * 4
    del a, kept
    gc.collect()
    assert (sys.getrefcount(x), sys.getrefcount(y)) == refs


def test_released_arrays_release_their_elements_once(xy):
    """Arrays NumPy makes (fancy indexing, ufunc outputs, copies) of each
    type, released while a view of them lives on, then the view."""
    x, y = xy
    xs = np.array([x, y, x, y], dtype=quarvo.npvar)
    gc.collect()
    refs = sys.getrefcount(x), sys.getrefcount(y)
    made = {
        'taken': lambda: xs[np.array([0, 0, 1, 3, 2])],
        'products': lambda: 2.0 * xs * xs[::-1],            # quadratic terms, freed with the array
        'sums': lambda: (xs + 1.0).reshape(2, 2).T.copy(),
        'constraints': lambda: xs <= 1.0,
        'another descriptor of the type': lambda: xs.astype(quarvo.npvar.newbyteorder('=')),
    }
    for label, make in made.items():
        a = make()
        texts = [str(e) for e in a.ravel()]
        view = a.ravel()[::2]
        assert view.base is not None and not view.flags['OWNDATA'], label
        del a
        assert [str(e) for e in view] == texts[::2], label
        del view
        gc.collect()
        assert (sys.getrefcount(x), sys.getrefcount(y)) == refs, label


def resident_bytes():
    with open('/proc/self/statm') as f:
        return int(f.read().split()[1]) * os.sysconf('SC_PAGE_SIZE')


@pytest.mark.skipif(not os.path.exists('/proc/self/statm'), reason='needs /proc')
def test_terms_released_in_any_order_keep_their_values_and_give_their_memory_back():
    """Two million products alive at once (96 MB of quadratic terms, after
    as many linear ones made and released on the way): terms kept from
    every part of the arrays keep their values while the others go, and
    once all are released the memory beyond what the module keeps for the
    next terms (48 MB per kind) goes back to the system."""
    x = quarvo.vars(1000)
    idx = np.arange(10**6) % 1000
    q = 2.0 * x[idx] * x[(idx + 1) % 1000]
    r = 3.0 * x[idx] * x[(idx + 2) % 1000]
    peak = resident_bytes()
    kept = q[::9973].copy()
    rest = r[np.arange(10**6) % 7 == 3].copy()           # another pattern, released after
    del q, r
    gc.collect()
    assert [str(t) for t in kept[:3]] == [str(2.0 * x[k % 1000] * x[(k + 1) % 1000]) for k in (0, 9973, 19946)]
    assert str(rest[5]) == str(3.0 * x[38] * x[40])
    del rest
    again = 4.0 * x[idx] * x[(idx + 3) % 1000]           # made in the blocks the released ones left
    assert str(again[123457]) == str(4.0 * x[457] * x[460])
    del again, kept
    gc.collect()
    with open('/proc/self/maps') as f:
        sanitized = 'libasan' in f.read()     # its allocator holds freed memory back on purpose
    if not sanitized:
        assert peak - resident_bytes() > 30e6


def test_count_nonzero(xy):
    x, y = xy
    cancelled = (x + y) - (x + y)            # maps present but empty
    nan = quarvo.Sum(float('nan'))
    cases = [
        (quarvo.Sum(), False), (quarvo.Sum(0.0), False), (quarvo.Sum(2.0), True), (nan, True),
        (cancelled, True), (x + 1 - 1, True), (x * y + 0.0 * x, True),
        # What the element-wise operators store: floats among them.
        (0.0, False), (-0.0, False), (3.5, True), (float('nan'), True), (0, False), (7, True),
        (x, True), (None, False),
    ]
    for obj, truth in cases:
        a = np.empty(1, dtype=quarvo.npexpr)
        a[0] = obj
        assert np.count_nonzero(a) == int(truth), (repr(obj), truth)
    # A float array made by the operators: x - x and x * 0 are 0.0.
    xs = np.array([x, y, x], dtype=quarvo.npvar)
    diff = xs - xs
    assert diff.dtype == quarvo.npexpr and diff.tolist() == [0.0, 0.0, 0.0]
    assert np.count_nonzero(diff) == 0 and np.count_nonzero(xs * 0.0) == 0
    assert np.count_nonzero(xs + np.array([0.0, 1.0, -1.0])) == 3
    # Every variable and every constraint counts.
    assert np.count_nonzero(xs) == 3 and np.count_nonzero(xs <= 0.0) == 3


def test_count_nonzero_passes_an_object_truth_failure_on():
    class Undecided:
        def __bool__(self):
            raise ValueError('no truth value')
    a = np.empty(2, dtype=quarvo.npexpr)
    a[0], a[1] = 1.0, Undecided()
    with pytest.raises(ValueError, match='no truth value'):
        np.count_nonzero(a)


# --- element-wise operators ----------------------------------------------

def value(obj, point):
    return quarvo.evaluate(obj, solution=point)


def test_arithmetic_keeps_operand_order_and_types(xy):
    x, y = xy
    xs = np.array([x, y], dtype=quarvo.npvar)
    es = np.array([x + 1, 2 * y], dtype=quarvo.npexpr)
    fs = np.array([3.0, 0.5])
    point = {x: 1.5, y: 2.0}
    arrays = {'xs': xs, 'es': es, 'fs': fs}
    values = {'xs': np.array([1.5, 2.0]), 'es': np.array([2.5, 4.0]), 'fs': fs}
    pairs = [('xs', 'fs'), ('fs', 'xs'), ('es', 'fs'), ('fs', 'es'), ('xs', 'es'), ('es', 'xs'), ('xs', 'xs')]
    for op in (operator.add, operator.sub, operator.mul, operator.truediv, operator.pow, np.divide):
        for a, b in pairs:
            r = op(arrays[a], arrays[b])
            assert r.dtype == quarvo.npexpr, (op, a, b)
            np.testing.assert_allclose([value(e, point) for e in r], op(values[a], values[b]), rtol=1e-14,
                                       err_msg=f'{op} {a} {b}')
    for r, expect in [(-xs, [-1.5, -2.0]), (np.negative(es), [-2.5, -4.0]), (np.square(xs), [2.25, 4.0]),
                      (xs + 1.0, [2.5, 3.0]), (2 * xs, [3.0, 4.0]), (1 + xs, [2.5, 3.0])]:
        assert r.dtype == quarvo.npexpr
        assert [value(e, point) for e in r] == expect
    # Operand order reaches the operator: 2 - x, not x - 2.
    assert [str(e) for e in 2.0 - xs] == ['2 - x', '2 - y']
    assert str((xs ** 2.0)[0]) == 'x**2' and str(np.square(xs)[1]) == 'y**2'


def test_logical_operators_give_expressions(xy):
    x, y = xy
    xs = np.array([x, y], dtype=quarvo.npvar)
    for r, plain in [(xs & xs[::-1], quarvo.And(x, y)), (xs | 1.0, quarvo.Or(x, 1.0)),
                     (1.0 & xs, quarvo.And(1.0, x))]:
        assert r.dtype == quarvo.npexpr and str(r[0]) == str(plain)


def test_comparisons_build_constraints(xy):
    x, y = xy
    xs = np.array([x, y], dtype=quarvo.npvar)
    r = xs <= 4.0
    assert r.dtype == quarvo.npconstraint and all(isinstance(c, quarvo.constraint) for c in r)
    assert [(c.lb, c.ub) for c in r] == [(-1e20, 4.0)] * 2
    # Python reflects 4.0 <= xs into xs >= 4.0; the ufunc called directly
    # keeps the order and builds 4 - x <= 0.
    for c in list(4.0 <= xs) + list(xs >= 4.0):
        assert (c.lb, c.ub) == (4.0, 1e20)
    assert [(c.lb, c.ub, str(c.body)) for c in np.less_equal(np.full(2, 4.0), xs)] == \
        [(-1e20, -4.0, ' - x'), (-1e20, -4.0, ' - y')]
    eq = xs == np.array([y + 1, 2 * x], dtype=quarvo.npexpr)
    assert eq.dtype == quarvo.npconstraint and [(c.lb, c.ub) for c in eq] == [(1.0, 1.0), (0.0, 0.0)]
    # No loops: strict comparisons, not_equal, constraint operands, other ufuncs.
    for ufunc in (np.less, np.greater, np.not_equal):
        with pytest.raises(TypeError):
            ufunc(xs, 1.0)
    for make in (lambda: r + 1.0, lambda: -r, lambda: np.absolute(xs), lambda: xs // 2.0):
        with pytest.raises(TypeError):
            make()


def test_out_arrays_release_what_they_held(xy):
    x, y = xy
    gc.collect()
    refs = sys.getrefcount(y)
    xs = np.array([x, x], dtype=quarvo.npvar)
    for ufunc, args, out_dtype in [(np.add, (xs, 1.0), quarvo.npexpr), (np.negative, (xs,), quarvo.npexpr),
                                   (np.square, (xs,), quarvo.npexpr), (np.less_equal, (xs, 1.0), quarvo.npconstraint)]:
        out = np.empty(2, dtype=out_dtype)
        out[0], out[1] = y, y + 1
        assert ufunc(*args, out=out) is out
        assert all(e is not y for e in out)
        del out
        gc.collect()
        assert sys.getrefcount(y) == refs, ufunc


def test_a_failing_element_raises_once_and_leaks_nothing(xy):
    x, y = xy

    class Refuses:
        calls = 0

        def __add__(self, other):
            Refuses.calls += 1
            raise ValueError(f'refused {Refuses.calls}')
        __radd__ = __add__

    bad = Refuses()
    gc.collect()
    refs = sys.getrefcount(x), sys.getrefcount(bad)
    a = np.array([x, x, bad, x, bad] * 3000, dtype=quarvo.npvar)
    # Plain, buffered (float32 is cast in chunks) and strided loops alike.
    for other in (1.0, np.ones(15000), np.ones(15000, dtype=np.float32)):
        Refuses.calls = 0
        with pytest.raises(ValueError, match='^refused 1$'):
            a + other
        assert Refuses.calls == 1
    Refuses.calls = 0
    with pytest.raises(ValueError, match='^refused 1$'):
        np.add(a[::-2], a[::-2])
    assert Refuses.calls == 1
    del a
    gc.collect()
    assert (sys.getrefcount(x), sys.getrefcount(bad)) == refs
    # The operators' own errors, too.
    with pytest.raises(TypeError):
        np.array([x, 'text', y], dtype=quarvo.npvar) + 1.0
