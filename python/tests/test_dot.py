"""quarvo.Dot: numeric products against NumPy's dot, the result kinds,
the 16-bit float format, products with variables and expressions against
their values, output arrays, empty axes and the errors."""
import math
import re
import sys

import numpy as np
import pytest

import quarvo
from quarvo import ModelError

NUMERIC = [np.int8, np.int16, np.int32, np.int64, np.float16, np.float32, np.float64]

# The shapes of NumPy's convention: the last axis of the first against the
# second-to-last of the second (its only axis for a vector).
SHAPES = [((3,), (3,)), ((2, 3), (3,)), ((3,), (3, 4)), ((2, 3), (3, 4)), ((2, 3), (4, 3, 5)),
          ((2, 2, 3), (3, 4)), ((5,), (2, 5, 3)), ((2, 1, 3), (2, 3, 2)), ((1,), (1,)), ((4, 1), (1, 2))]


def small_ints(shape, seed):
    """Values in -3..3: every product and sum of these shapes is exact in
    every numeric kind, int8 included."""
    return np.random.default_rng(seed).integers(-3, 4, size=shape)


def wider(a, b):
    return NUMERIC[max(NUMERIC.index(a), NUMERIC.index(b))]


@pytest.mark.parametrize('ta', NUMERIC)
@pytest.mark.parametrize('tb', NUMERIC)
def test_numeric_products_follow_numpy_dot(ta, tb):
    result = wider(ta, tb)
    for k, (sa, sb) in enumerate(SHAPES):
        a, b = small_ints(sa, k).astype(ta), small_ints(sb, 100 + k).astype(tb)
        r = quarvo.Dot(a, b)
        expect = np.dot(a.astype(np.float64), b.astype(np.float64))
        assert isinstance(r, np.ndarray) and r.dtype == result, (sa, sb)
        assert r.shape == expect.shape and np.array_equal(r, expect.astype(result)), (sa, sb)
        if ta == tb:
            assert np.array_equal(r, np.dot(a, b))
        if len(sa) <= 2 and len(sb) <= 2:
            assert np.array_equal(r, np.matmul(a.astype(np.float64), b.astype(np.float64)))


def test_result_kinds_differ_from_numpy_promotion():
    one = np.ones(2)
    assert quarvo.Dot(one.astype(np.int64), one.astype(np.float16)).dtype == np.float16
    assert quarvo.Dot(one.astype(np.int64), one.astype(np.float32)).dtype == np.float32
    assert quarvo.Dot(one.astype(np.float16), one.astype(np.int8)).dtype == np.float16


def test_views_orders_and_byte_orders():
    rng = np.random.default_rng(7)
    a, b = rng.standard_normal((4, 6)), rng.standard_normal((6, 5))
    cases = [(a, b), (a.T.T.copy(order='F'), b), (a[:, ::2], b[::2]), (a[::-1], b[:, ::-1]),
             (a.astype('>f8'), b), (a, b.astype('>f8')), (b.T, a.T), (a[1:3], b[:, 2])]
    for u, v in cases:
        np.testing.assert_allclose(quarvo.Dot(u, v), np.dot(u, v), rtol=1e-13, atol=1e-13)


def test_integer_products_wrap_around():
    a, b = np.array([100, 100], dtype=np.int8), np.array([1, 1], dtype=np.int8)
    r = quarvo.Dot(a, b)
    assert r.dtype == np.int8 and r.shape == () and int(r) == -56 == int(np.dot(a, b))
    big = np.array([2 ** 62, 2 ** 62, 3], dtype=np.int64)
    assert int(quarvo.Dot(big, np.array([2, 2, 1]))) == 3          # 2**64 + 3 modulo 2**64
    # A narrower integer meets a wider one at the wider width.
    assert int(quarvo.Dot(np.array([100], dtype=np.int8), np.array([1000], dtype=np.int16))) == \
        (100000 + 2 ** 15) % 2 ** 16 - 2 ** 15


# --- the 16-bit float format ---------------------------------------------

def half_value(pattern):
    """The format's value: IEEE's, except that the top exponent is an
    ordinary one (no infinities or NaNs)."""
    s, e, f = pattern >> 15, (pattern >> 10) & 0x1f, pattern & 0x3ff
    magnitude = 2.0 ** (e - 15) * (1 + f / 1024) if e else f * 2.0 ** -24
    return -magnitude if s else magnitude


def halves(patterns):
    return np.array(patterns, dtype=np.uint16).view(np.float16)


def test_half_values_of_every_pattern():
    patterns = np.arange(65536, dtype=np.uint16)
    got = quarvo.Dot(patterns.view(np.float16).reshape(-1, 1), np.array([1.0]))
    assert got.dtype == np.float64
    expect = [half_value(int(p)) for p in patterns]
    assert got.tolist() == expect
    signs = [quarvo.Dot(np.array(halves([p])[0]), np.array(1.0)) for p in (0x0000, 0x8000)]
    assert [math.copysign(1, v) for v in signs] == [1, -1]
    assert got[0x7c00] == 65536.0 and got[0x7fff] == 131008.0 and got[1] == 2.0 ** -24
    # Below the top exponent it is IEEE's format, as NumPy reads it.
    normal = patterns[(patterns & 0x7c00) != 0x7c00]
    assert np.array_equal(got[normal], normal.view(np.float16).astype(np.float64))


@pytest.mark.parametrize('factor, half, pattern', [
    (1, 0x3c00, 0x3c00), (-1, 0x3c00, 0xbc00), (65504, 0x3c00, 0x7bff), (65520, 0x3c00, 0x7c00),
    (100000, 0x3c00, 0x7e1b), (131008, 0x3c00, 0x7fff), (131072, 0x3c00, 0x7fff), (10 ** 12, 0x7fff, 0x7fff),
    (-65520, 0x3c00, 0xfc00), (-10 ** 12, 0x3c00, 0xffff), (0, 0x3c00, 0x0000),
    (2049, 0x3c00, 0x6801),          # half way between 2048 and 2050: away from zero
    (-2049, 0x3c00, 0xe801), (3, 0x0001, 0x0003), (1023, 0x0001, 0x03ff), (1025, 0x0001, 0x0401),
])
def test_float_to_half_by_integer_factors(factor, half, pattern):
    r = quarvo.Dot(np.array([factor], dtype=np.int64), halves([half]))
    assert r.dtype == np.float16 and int(r.view(np.uint16)) == pattern


@pytest.mark.parametrize('a, b, pattern', [
    (0x0001, 0x3800, 0x0001),        # 2**-25 rounds up to the smallest value
    (0x0001, 0x3400, 0x0000),        # 2**-26 is zero
    (0x8001, 0x3400, 0x8000),        # with its sign
    (0x7c00, 0x3c00, 0x7c00),        # 65536 * 1
])
def test_float_to_half_of_half_products(a, b, pattern):
    assert int(quarvo.Dot(halves([a]), halves([b])).view(np.uint16)) == pattern


def test_half_sums_round_after_every_addition():
    a = np.array([2048, 1, 1], dtype=np.float16)
    # 2048 + 1 is half way, away from zero: 2050; + 1 again: 2052. NumPy
    # rounds once at the end (2050); rounding each step to even gives 2048.
    r = quarvo.Dot(a, np.ones(3, dtype=np.float16))
    assert r.dtype == np.float16 and float(r) == 2052.0 != float(np.dot(a, np.ones(3, dtype=np.float16)))
    assert float(quarvo.Dot(a[::-1], np.ones(3, dtype=np.float16))) == 2050.0


# --- zero-dimensional operands and the fold --------------------------------

def test_zero_dimensional_operands_and_the_fold():
    x = quarvo.var(name='x')
    r = quarvo.Dot(np.array(2.0), np.array(3))
    assert type(r) is float and r == 6.0
    assert quarvo.Dot(np.array(2, dtype=np.int8), np.array(0.5, dtype=np.float16)) == 1.0
    m = quarvo.Dot(np.array(x, dtype=object), np.array(2.0))
    assert str(m) == str(2.0 * x) and not isinstance(m, np.ndarray)
    a = np.arange(3.0)
    assert quarvo.Dot([a]) is a
    assert quarvo.Dot() == 0.0 and quarvo.Dot([]) == 0.0
    out = np.full(2, 7.0)
    assert quarvo.Dot([], out=out) == 0.0 and out.tolist() == [7.0, 7.0]
    m = np.arange(9.0).reshape(3, 3)
    np.testing.assert_array_equal(quarvo.Dot(a, m, m, a), a @ m @ m @ a)
    np.testing.assert_array_equal(quarvo.Dot({'a': a, 'm': m}), np.dot(a, m))
    np.testing.assert_array_equal(quarvo.Dot(v for v in (m, a)), np.dot(m, a))


@pytest.mark.parametrize('args, message', [
    ((np.ones(2), [1.0, 2.0]), 'Dot product can only occur between NumPy arrays'),
    (([1.0, 2.0], np.ones(2)), 'Dot product can only occur between NumPy arrays'),
    (([[1.0], np.ones(2)],), 'Dot product can only occur between NumPy arrays'),
    ((np.array(1.0), np.ones(2)), 'Dot product between incompatible objects: first one is a scalar'),
    ((np.ones(2), np.array(1.0)), 'Dot product between incompatible objects: second one is a scalar'),
    ((np.ones(2, dtype=bool), np.ones(2)), 'Dot product must be between long, double, and expressions/variables'),
    ((np.ones(2), np.ones(2, dtype=np.uint8)), 'Dot product must be between long, double, and expressions/variables'),
    ((np.ones(2), np.ones(2, dtype=np.complex128)),
     'Dot product must be between long, double, and expressions/variables'),
    ((np.ones(2), np.ones(2, dtype=np.longlong)),
     'Dot product must be between long, double, and expressions/variables'),
    ((np.array(True), np.array(1.0)), 'Dot product must be between long, double, and expressions/variables'),
    ((np.ones((2, 3)), np.ones((4, 5))),
     'Dot product must occur between NumPy vectors with matching sizes in the multiplying dimension'),
    ((np.ones(3), np.ones(2)),
     'Dot product must occur between NumPy vectors with matching sizes in the multiplying dimension'),
])
def test_errors(args, message):
    with pytest.raises(ModelError, match='^' + re.escape(message) + '$'):
        quarvo.Dot(*args)


def test_constraint_arrays_are_refused():
    x = quarvo.var()
    cons = np.array([x], dtype=quarvo.npvar) <= 1.0
    with pytest.raises(ModelError, match='^Dot product must be between long, double, and expressions/variables$'):
        quarvo.Dot(np.ones(1), cons)


# --- products with variables and expressions --------------------------------

@pytest.fixture
def xs():
    return np.array([quarvo.var(name=f'x{k}') for k in range(4)], dtype=quarvo.npvar)


def values_of(xs, seed=3):
    vals = np.random.default_rng(seed).uniform(-2, 2, size=len(xs))
    return vals, dict(zip(xs, vals))


def evaluated(obj, point):
    if isinstance(obj, np.ndarray) and obj.shape == ():
        obj = obj[()]
    return quarvo.evaluate(obj, solution=point)


def test_coefficients_times_a_variable_vector(xs):
    x, y = xs[:2]
    r = quarvo.Dot(np.array([1.0, 2.0]), xs[:2])
    assert isinstance(r, np.ndarray) and r.dtype == quarvo.npexpr and r.shape == ()
    e = r[()]
    assert isinstance(e, quarvo.expression) and e.extractLinear() == ([x, y], [1.0, 2.0])
    assert str(e) == str(x + 2 * y)
    assert quarvo.Dot(np.array([0.0, 2.0]), xs[:2])[()].extractLinear() == ([y], [2.0])
    # Repeated variables add up; a sum of exactly zero leaves no term.
    rep = np.array([x, y, x, y], dtype=quarvo.npvar)
    assert quarvo.Dot(np.array([1, 2, 3, -2], dtype=np.int32), rep)[()].extractLinear() == ([x], [4.0])
    assert quarvo.Dot(rep, np.array([1.0, 2.0, 3.0, 4.0]))[()].extractLinear() == ([x, y], [4.0, 6.0])


def test_variable_vectors_holding_other_objects(xs):
    x, y = xs[:2]
    mixed = np.array([x, 3, 2.5, y + 1], dtype=quarvo.npvar)
    c = np.array([1.0, 2.0, 2.0, -1.0])
    point = {x: 0.5, y: 4.0}
    for r in (quarvo.Dot(c, mixed), quarvo.Dot(mixed, c), quarvo.Dot(np.vstack([c, c]), mixed)[1]):
        e = r[()] if isinstance(r, np.ndarray) else r
        assert evaluated(e, point) == 0.5 + 6 + 5 - 5
        str(e)


OBJECT_SHAPES = [((4,), (4,)), ((3, 4), (4,)), ((4,), (4, 2)), ((2, 4), (4, 3)), ((2, 4), (3, 4, 2)),
                 ((2, 2, 4), (4,)), ((4,), (2, 4, 2))]


@pytest.mark.parametrize('kinds', ['float-var', 'var-float', 'int8-var', 'half-expr', 'expr-float', 'var-var',
                                   'var-expr', 'object-var', 'expr-expr'])
def test_object_products_have_numpy_values(kinds, xs):
    vals, point = values_of(xs)
    rng = np.random.default_rng(11)

    def operand(kind, shape):
        """An array of that kind and its values at the point."""
        if kind in ('float', 'int8', 'half'):
            a = rng.integers(-3, 4, size=shape).astype({'float': np.float64, 'int8': np.int8, 'half': np.float16}[kind])
            return a, a.astype(np.float64)
        idx = rng.integers(0, len(xs), size=shape)
        if kind == 'var':
            return xs[idx], vals[idx]
        exprs = np.empty(shape, dtype=quarvo.npexpr if kind == 'expr' else object)
        value = np.empty(shape)
        for pos in np.ndindex(*shape):
            v = xs[idx[pos]]
            exprs[pos] = 2 * v - 1
            value[pos] = 2 * vals[idx[pos]] - 1
        return exprs, value

    left, right = kinds.split('-')
    for sa, sb in OBJECT_SHAPES:
        (a, av), (b, bv) = operand(left, sa), operand(right, sb)
        r = quarvo.Dot(a, b)
        expect = np.dot(av, bv)
        assert r.dtype == quarvo.npexpr and r.shape == expect.shape, (sa, sb)
        got = quarvo.evaluate(r, solution=point) if r.shape else evaluated(r, point)
        np.testing.assert_allclose(got, expect, rtol=1e-12, atol=1e-12, err_msg=str((sa, sb)))


def test_quadratic_forms(xs):
    x0, x1 = xs[:2]
    q = np.array([[1.0, 2.0], [3.0, 4.0]])
    r = quarvo.Dot(xs[1::-1], q, xs[1::-1])          # larger id first: pairs still by id
    assert r.dtype == quarvo.npexpr and r.shape == ()
    assert r[()].extractQuadratic() == ([x0, x0, x1], [x0, x1, x1], [4.0, 5.0, 1.0])
    vals, point = values_of(xs)
    h = np.random.default_rng(5).standard_normal((4, 4))
    assert math.isclose(evaluated(quarvo.Dot(xs, h, xs), point), vals @ h @ vals, rel_tol=1e-12)


def test_quadratic_forms_equal_the_two_step_products(xs):
    """Dot(x, Q, y) against Dot(Dot(x, Q), y), which takes the general
    products, and against x'Qy at a point: matrices whose pairs cancel,
    whose first column makes no expression, with NaN and infinities, and
    vectors that share variables, repeat one, or are out of id order."""
    x0, x1, x2, x3 = xs
    q = np.array([[2.0, 1.0, -3.0, 0.0], [-1.0, 0.0, 1.0, 2.0], [3.0, -1.0, 1.0, 0.5], [0.0, 4.0, 0.0, -2.0]])
    rng = np.random.default_rng(8)
    one_entry = np.zeros((3, 3))
    one_entry[2, 0] = 1.5
    cases = [
        (xs, q, xs), (xs, q - q.T, xs), (xs, q.T, xs), (xs[::-1], q, xs[::-1]), (xs, q, xs[[2, 0, 3, 1]]),
        (xs[1:], q[:3, :2], xs[2:]), (xs[:3], one_entry, xs[:3]), (xs[:2], np.zeros((2, 2)), xs[:2]),
        (xs[:2], np.array([[np.inf, 1.0], [-np.inf, np.nan]]), xs[:2]), (xs[:2], q[:2, :2], xs[1::-1]),
        (np.array([x0, x1, x0], dtype=quarvo.npvar), q[:3, :3], xs[:3]), (xs, q[::-1, ::2].copy(), xs[:2]),
        (xs[:3], rng.integers(-1, 2, (3, 3)).astype(float), xs[:3]), (xs, np.asfortranarray(q), xs),
    ]
    for a, m, b in cases:
        got, two_step = quarvo.Dot(a, m, b), quarvo.Dot(quarvo.Dot(a, m), b)
        assert got.dtype == quarvo.npexpr and got.shape == ()
        g, w = got[()], two_step[()]
        assert type(g) is type(w) and str(g) == str(w), (a, m, b)
        if hasattr(g, 'extractQuadratic'):
            (ga, gb, gc), (wa, wb, wc) = g.extractQuadratic(), w.extractQuadratic()
            assert (ga, gb, list(map(repr, gc))) == (wa, wb, list(map(repr, wc)))     # NaN by its text
            assert str(g * x0) == str(w * x0)                # both nonlinear once the map exists
        if np.isfinite(m).all():
            vals = np.random.default_rng(2).uniform(-2, 2, 4)
            point = dict(zip(xs, vals))
            z = {v: vals[k] for k, v in enumerate(xs)}
            want = np.array([z[v] for v in a]) @ m @ np.array([z[v] for v in b])
            assert math.isclose(evaluated(got, point), want, rel_tol=1e-12, abs_tol=1e-12)


def test_accumulating_a_product_into_an_expression(xs):
    x, y = xs[:2]
    # The second product is added into the first one's expression: x * (2y + 3)
    # gives the term 2xy, pair by id, and 3x.
    r = quarvo.Dot(np.array([y + 1, x], dtype=quarvo.npexpr), np.array([x, 2 * y + 3], dtype=quarvo.npexpr))
    e = r[()]
    assert e.extractQuadratic() == ([x], [y], [3.0])
    assert e.extractLinear() == ([x], [4.0])


def test_user_objects_are_not_changed(xs):
    x, y = xs[:2]
    e, f = x + 1, 2 * y + 3
    texts = str(e), str(f)
    a = np.array([e, f], dtype=quarvo.npexpr)
    for other in (np.ones(2), np.ones((2, 2)), np.array([x, y], dtype=quarvo.npvar), np.array([e, f], dtype=object)):
        quarvo.Dot(a, other)
        quarvo.Dot(other.T, a)
        assert (str(e), str(f)) == texts


def test_out_arrays(xs):
    m = np.arange(6.0).reshape(2, 3)
    out = np.full(2, 99.0)
    assert quarvo.Dot(m, np.ones(3), out=out) is out and out.tolist() == [3.0, 12.0]
    held = quarvo.var()
    refs = sys.getrefcount(held)
    out = np.empty(2, dtype=quarvo.npexpr)
    out[0], out[1] = held, held + 1
    assert quarvo.Dot(m, xs[:3], out=out) is out
    assert sys.getrefcount(held) == refs
    assert [c for c in out[1].extractLinear()[1]] == [3.0, 4.0, 5.0]
    # Only the last product goes into out.
    out = np.empty((), dtype=quarvo.npexpr)
    assert quarvo.Dot(np.ones(3), np.eye(3), xs[:3], out=out) is out and str(out[()]) == str(quarvo.Sum(xs[:3]))
    wrong_type = 'Output argument set with wrong type: must be float/int for products of floats/ints and ' \
                 'expression/nonlin for products of variables/expressions/nonlinear'
    for second, bad in [(np.ones(3), np.empty(2, dtype=np.float32)), (np.ones(3), np.empty(2, dtype=quarvo.npexpr)),
                        (xs[:3], np.empty(2)), (xs[:3], np.empty(2, dtype=object)),
                        (xs[:3], np.empty(2, dtype=quarvo.npvar)), (xs[:3], [0, 0])]:
        with pytest.raises(ModelError, match='^' + re.escape(wrong_type) + '$'):
            quarvo.Dot(m, second, out=bad)
    with pytest.raises(ValueError):
        quarvo.Dot(m, np.ones(3), out=np.empty(3))


def test_empty_summed_axes_give_zeros(xs):
    r = quarvo.Dot(np.zeros((2, 0)), np.zeros((0, 3)))
    assert r.dtype == np.float64 and r.tolist() == [[0.0] * 3] * 2
    assert float(quarvo.Dot(np.zeros(0, dtype=np.int16), np.zeros(0, dtype=np.int16))) == 0
    for r in (quarvo.Dot(np.zeros((2, 0)), xs[:0]), quarvo.Dot(xs[:0], np.zeros((0, 2))),
              quarvo.Dot(xs[:0].reshape(2, 0), xs[:0])):
        assert r.dtype == quarvo.npexpr and r.shape == (2,)
        assert all(isinstance(e, quarvo.expression) and str(e) == str(quarvo.Sum()) for e in r)
    r = quarvo.Dot(np.zeros(0), xs[:0])
    assert r.shape == () and isinstance(r[()], quarvo.expression)
    assert quarvo.Dot(np.zeros((0, 3)), xs[:3]).shape == (0,)
