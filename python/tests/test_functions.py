"""The module's nonlinear functions: the elementary functions on numbers,
modelling objects and arrays; max and min; piecewise-linear functions;
user-function nodes."""
import math

import numpy as np
import pytest

import quarvo
from quarvo import InterfaceError, ModelError


@pytest.fixture
def x():
    return quarvo.var(name='x')


@pytest.fixture
def y(x):
    return quarvo.var(name='y')


NAMES = ['sin', 'cos', 'tan', 'asin', 'acos', 'atan', 'exp', 'log', 'log10', 'abs', 'sqrt', 'sign', 'erf', 'erfc']


def reference(name, v):
    """The value Python's math module gives, with the C library's NaN and
    infinities where math raises."""
    if name == 'sign':
        return -1.0 if v < 0 else 1.0 if v > 0 else 0.0
    if name == 'abs':
        return abs(v)
    if name == 'log10':
        return math.log(v) * 0.4342944819032518 if v > 0 else (-math.inf if v == 0 else math.nan)
    try:
        return getattr(math, name)(v)
    except ValueError:
        return -math.inf if name == 'log' and v == 0 else math.nan
    except OverflowError:
        return math.inf


@pytest.mark.parametrize('name', NAMES)
def test_numbers_give_floats(name):
    f = getattr(quarvo, name)
    for v in (0, 0.5, -0.0, -0.7, 2, 100, 1e3, -1e3, math.inf, -math.inf, math.nan,
              np.float32(0.25), np.int16(3), np.float16(-1.5), True):
        r = f(v)
        expect = reference(name, float(v))
        assert type(r) is float
        assert (math.isnan(r) and math.isnan(expect)) or r == expect, (name, v, r, expect)


def test_edge_values():
    assert quarvo.sin(0) == 0.0 and type(quarvo.sin(0)) is float
    assert quarvo.log(0) == -math.inf
    assert math.isnan(quarvo.sqrt(-1))
    assert abs(quarvo.log10(100) - 2.0) <= math.ulp(2.0)
    assert quarvo.sign(-0.0) == 0.0 and quarvo.sign(math.nan) == 0.0
    assert quarvo.exp(2 ** 2000) == math.inf     # an int beyond the doubles


@pytest.mark.parametrize('name', NAMES)
def test_modelling_objects_give_nodes(x, name):
    n = getattr(quarvo, name)(2 * x + 1)
    assert type(n).__name__ == 'nonlinear' and str(n) == f'{name} (1 +2 x)'
    v = -0.3                               # inside every domain: 2v + 1 = 0.4
    expect = reference(name, 2 * v + 1)
    assert math.isclose(quarvo.evaluate(n, solution={x: v}), expect, rel_tol=1e-15)


def test_bad_arguments(x):
    for arg, message in [([1.0], 'Could not create a unary nonlinear expression: the argument must be a single '
                                 'expression'),
                         ((x,), 'Could not create a unary nonlinear expression: the argument must be a single '
                                'expression'),
                         ('x', 'Invalid object in unary operation'),
                         (np.uint8(3), 'Invalid object in unary operation'),
                         (None, 'Invalid object in unary operation')]:
        with pytest.raises(ModelError, match=f'^{message}$'):
            quarvo.sin(arg)
    with pytest.raises(TypeError):
        quarvo.sin(1, 2)


def test_arrays_element_by_element(x):
    a = np.array([0.0, 1.0])
    r = quarvo.sin(a)
    assert r.dtype == np.float64 and list(r) == [0.0, math.sin(1.0)] and list(a) == [0.0, 1.0]
    m = np.array([[1.0, 4.0], [9.0, 16.0]], order='F')
    assert quarvo.sqrt(m).tolist() == [[1.0, 2.0], [3.0, 4.0]]
    assert quarvo.sqrt(np.array([1, 2])).tolist() == [1, 1]       # ints stay ints
    assert quarvo.exp(np.zeros((0, 3))).shape == (0, 3)
    objects = quarvo.cos(np.array([x, 0.0], dtype=object))
    assert objects.dtype == object and [str(o) for o in objects] == ['cos (x)', '1.0']
    with pytest.raises(ModelError, match='^Invalid object in unary operation$'):
        quarvo.cos(np.array([x, 'a'], dtype=object))


# --- max and min ---------------------------------------------------------

@pytest.mark.parametrize('name', ['max', 'min'])
def test_max_and_min_arguments(x, y, name):
    f = getattr(quarvo, name)
    assert f(x) is x and f([x]) is x and f((x,)) is x and f(3) == 3
    assert f(np.array([2.5])) == 2.5 and type(f(np.array([2.5], dtype=np.float32))) is float
    assert f(np.array([[7]], dtype=np.int8)) == 7 and type(f(np.array([7], dtype=np.int8))) is int
    assert f(np.array([x], dtype=object)) is x
    assert str(f(x, y, 3)) == f'{name} (x, y, 3)'
    assert str(f(np.array([1.0, 2.0]))) == f'{name} (1.0, 2.0)'
    assert str(f(range(3))) == f'{name} (0, 1, 2)'
    held = [x, y]
    n = f(held)
    held.append(5)                         # the node holds the very list
    assert str(n) == f'{name} (x, y, 5)'
    for args in [(), ([],), (np.array([]),), ((),)]:
        with pytest.raises(ModelError, match=f'^The function quarvo.{name} must have at least one argument$'):
            f(*args)
    for args in [(x, [y]), (x, 'a'), (x, np.array([1.0]))]:
        with pytest.raises(ModelError, match='^Invalid object in n-ary operation$'):
            f(*args)
    for arg in [np.zeros((2, 2)), 'a', np.array([1], dtype=np.uint8), {x: 1}, [[x]]]:
        with pytest.raises(ModelError, match=f'^Incorrect argument for quarvo.{name} function$'):
            f(arg)


def test_max_and_min_values(x, y):
    point = {x: -1.5, y: 2.0}
    assert quarvo.evaluate(quarvo.max(x, y, 1), solution=point) == 2.0
    assert quarvo.evaluate(quarvo.min([x, y, 1]), solution=point) == -1.5
    assert quarvo.evaluate(quarvo.max(x, -3), solution=point) == -1.5


# --- piecewise-linear functions ------------------------------------------

def breakpoints(f):
    text = str(f)
    assert text.startswith('pwl (')
    return [float(v) for v in text[5:-1].split(', ')[1:]]


@pytest.mark.parametrize('pieces, points, values', [
    # continuous at 2 (8 = 8)
    (lambda x: {(1, 2): 4 * x, (2, 4): 2 * x + 4},
     [1.0, 4.0, 2.0, 8.0, 4.0, 12.0],
     [(0, 0.0), (1, 4.0), (1.5, 6.0), (2, 8.0), (3, 10.0), (4, 12.0), (5, 14.0)]),
    # a jump at 2: the right-hand piece holds there
    (lambda x: {(1, 2): 2 * x + 4, (2, 3): x - 1},
     [1.0, 6.0, 2.0, 8.0, 2.0, 1.0, 3.0, 2.0],
     [(0.5, 5.0), (1.5, 7.0), (2, 1.0), (2.5, 1.5), (4, 3.0)]),
    # a step function over the variable named by the key None
    (lambda x: {(1, 2): 4, (2, 4): 2, None: x},
     [1.0, 4.0, 2.0, 4.0, 2.0, 2.0, 4.0, 2.0],
     [(0, 4.0), (1.5, 4.0), (2, 2.0), (3, 2.0), (9, 2.0)]),
    # a gap between 2 and 3 is bridged by a line
    (lambda x: {(3, 4): x, (1, 2): x},
     [1.0, 1.0, 2.0, 2.0, 3.0, 3.0, 4.0, 4.0],
     [(2.5, 2.5), (0, 0.0), (6, 6.0)]),
    # an infinite left end moves to 0.88 before the right one
    (lambda x: {(-1e20, -1): -2, (-1, 1): 2 * x},
     [-1.88, -2.0, -1.0, -2.0, 1.0, 2.0],
     [(-5, -2.0), (0, 0.0)]),
    (lambda x: {(0, math.inf): 3 * x + 1},
     [0.0, 1.0, 0.88, 3.64],
     [(10, 31.0), (-1, -2.0)]),
])
def test_pwl(x, pieces, points, values):
    f = quarvo.pwl(pieces(x))
    assert breakpoints(f) == pytest.approx(points, rel=1e-15)
    for at, expect in values:
        assert quarvo.evaluate(f, solution={x: at}) == pytest.approx(expect, rel=1e-12, abs=1e-12), at


def test_pwl_errors(x, y):
    d = {(1, 2): 4, (2, 4): 2}
    with pytest.raises(ModelError, match=r'^No variable specified for this piecewise linear function: '):
        quarvo.pwl(d)
    cases = [
        ({(1, 3): x, (2, 4): 2 * x}, r'Interval \[1.0,3.0\] overlaps with \[2.0,4.0\] in piecewise linear function'),
        ({(3, 1): x}, r'All keys in the dictionary argument of quarvo.pwl must be two-tuples with two constant '
                      r'numbers: \[a,b\] such that a<b; <\(3, 1\)> is not'),
        ({(1, x): x}, r'.*two constant numbers.*'),
        ({(1, 2, 3): x}, r'All keys in the dictionary argument of quarvo.pwl must be two-tuples; <\(1, 2, 3\)> is not'),
        ({1: x}, r'All keys .* must be two-tuples; <1> is not'),
        ({(1, 2): x, (2, 3): y}, r'Expression in \[2.0,3.0\] interval contains variable y while another variable '
                                 r'has been used in the same function'),
        ({(1, 2): x + y}, r'Expression   x \+ y not suitable for a piecewise linear function; it must contain one '
                          r'variable only'),
        ({(1, 2): x * x}, r'Expression x\*\*2 not suitable for a piecewise linear function; it must be a constant '
                          r'or a linear function'),
        ({None: 2 * x}, r'Tuple \(None, Obj\) must have an quarvo.var\(\) object as Obj, found <2\*x>'),
        ({None: x}, r'No interval specified for this piecewise linear function: \{None: x\}'),
    ]
    for pieces, message in cases:
        with pytest.raises(ModelError, match=f'^{message}$'):
            quarvo.pwl(pieces)
    with pytest.raises(ModelError, match=r'^Function quarvo.pwl only accepts a dictionary; a call must be for '
                                         r'example quarvo.pwl\(\{\(1,4\): 2\*x\+1, \(4,6\): 4\*x\+5, \.\.\.\}\)$'):
        quarvo.pwl([(1, 2), x])


def test_pwl_pieces_of_expressions(x):
    # An expression's quadratic terms are not looked at; its constant is the
    # intercept; a degenerate interval is accepted.
    f = quarvo.pwl({(0, 1): (x + 1) - x, (1, 2): 2 * x - 1, (2, 2): 3})
    assert breakpoints(f) == [0.0, 1.0, 1.0, 1.0, 2.0, 3.0, 2.0, 3.0]
    # The vertical last segment holds its value at its breakpoint only.
    assert quarvo.evaluate(f, solution={x: 2}) == 3.0
    with pytest.raises(InterfaceError, match=r'^Piecewise linear function has discontinuity at last breakpoint '
                                             r'x = 2.0 and can\'t be evaluated at 2.5$'):
        quarvo.evaluate(f, solution={x: 2.5})
    g = quarvo.pwl({(1, 1): 5, (1, 2): x, None: x})
    with pytest.raises(InterfaceError, match=r'^Piecewise linear function has discontinuity at first breakpoint '
                                             r'x = 1.0 and can\'t be evaluated at 0.0$'):
        quarvo.evaluate(g, solution={x: 0.0})


# --- user functions --------------------------------------------------------

def test_user_nodes(x, y):
    calls = []

    def f(a, b):
        calls.append((a, b))
        return (a * b + 1, 'derivatives')

    n = quarvo.user(f, x, 2 * y, derivatives='always')
    assert str(n) == 'user (user, x, 2*y)'
    assert quarvo.evaluate(n, solution={x: 3, y: 0.5}) == 4.0
    assert calls == [(3.0, 1.0)] and all(type(v) is float for v in calls[0])
    for mode in ('ondemand', 'never', '', None, 1, True, False):
        assert str(quarvo.user(f, x, y, derivatives=mode)) == 'user (user, x, y)'
    with pytest.raises(InterfaceError, match='^Unknown value for argument derivatives: Always$'):
        quarvo.user(f, x, derivatives='Always')
    with pytest.raises(TypeError):
        quarvo.user(f, x, mode='never')
    for bad in ([x, y], (x,), np.array([1.0]), 'a'):
        with pytest.raises(ModelError, match='^Invalid object in n-ary operation$'):
            quarvo.user(f, bad)
    # Nothing checks the function until the node is used.
    assert str(quarvo.user(3, x)) == 'user (3, x)'
    with pytest.raises(TypeError):
        quarvo.evaluate(quarvo.user(3, x), solution={x: 1})
    with pytest.raises(ModelError, match='^Invalid user function, must specify at least one argument'):
        quarvo.evaluate(quarvo.user(), solution={})
