"""quarvo.quadterm: the order of its variables, text form, the results that
stay quadratic terms, become floats, linear terms or expressions, and
errors."""
import math
import re
import sys

import numpy as np
import pytest

import quarvo
from quarvo import ModelError

from evaluation import is_nonlinear


@pytest.fixture
def xyz():
    return quarvo.var(name='x'), quarvo.var(name='y'), quarvo.var(name='z')


def is_term(q, first, second, coef):
    f, s, c = q.extractQuadratic()
    return type(q).__name__ == 'quadterm' and f[0] is first and s[0] is second and c == [coef]


@pytest.mark.parametrize('make, text', [
    (lambda x, y: x * y, 'x*y'),
    (lambda x, y: y * x, 'x*y'),                  # the smaller id first
    (lambda x, y: 2.5 * x * y, '2.5*x*y'),
    (lambda x, y: -(x * y), '-1*x*y'),
    (lambda x, y: x * x, 'x**2'),
    (lambda x, y: 3 * x * x, '3*x**2'),
    (lambda x, y: (3 * y) * x, '3*x*y'),
    (lambda x, y: 1e-7 * x * y, '1e-07*x*y'),
    (lambda x, y: x * y - x * y, '0*x*y'),
    (lambda x, y: (x * y) * float('nan'), 'nan*x*y'),
    (lambda x, y: (x * y * math.inf) * 0, 'nan*x*y'),   # 0 * inf: printed without a sign
])
def test_text_form(xyz, make, text):
    x, y, _ = xyz
    q = make(x, y)
    assert type(q).__name__ == 'quadterm' and str(q) == repr(q) == text


def test_names_and_bounds_do_not_change_the_order(xyz):
    x, y, _ = xyz
    y.name, y.lb = 'a', -3
    assert str(x * y) == str(y * x) == 'x*a'
    assert is_term((x * y) + (y * x), x, y, 2.0)


@pytest.mark.parametrize('make, coef, pair', [
    (lambda x, y: (x * y) * 0, 0.0, 'xy'),
    (lambda x, y: 0 * (x * y), 0.0, 'xy'),
    (lambda x, y: (x * y) * 1, 1.0, 'xy'),
    (lambda x, y: (x * y) ** 1, 1.0, 'xy'),
    (lambda x, y: (x * y) / 4, 0.25, 'xy'),
    (lambda x, y: (x * y) / np.int8(-2), -0.5, 'xy'),
    (lambda x, y: (x * y) + 0, 1.0, 'xy'),
    (lambda x, y: 0 - (x * y), -1.0, 'xy'),
    (lambda x, y: (x * y) - (x * y), 0.0, 'xy'),
    (lambda x, y: (x * y) / ((x + y) * 0 + 2), 0.5, 'xy'),   # a constant expression
    (lambda x, y: (2 * x) ** 2, 4.0, 'xx'),
])
def test_results_that_stay_quadratic_terms(xyz, make, coef, pair):
    x, y, _ = xyz
    first, second = (x, y) if pair == 'xy' else (x, x)
    assert is_term(make(x, y), first, second, coef)


def test_new_term_or_the_receiver(xyz):
    x, y, _ = xyz
    q = x * y
    assert q * 1 is not q and q + 0 is not q and q ** 1 is not q
    for op in ('+= 0', '-= 0', '*= 1', '/= 1', '**= 1', '/= 1.0'):
        names = {'u': q}
        exec(f'u {op}', names)
        assert names['u'] is q, op
    u = q
    u **= 0
    assert type(u) is float and u == 1.0


@pytest.mark.parametrize('make, value', [
    (lambda x, y: (x * y) / (x * y), 1.0),
    (lambda x, y: (x * y) / (2 * x * y), 0.5),
    (lambda x, y: (x * y) ** 0, 1.0),
    (lambda x, y: 1 ** (x * y), 1.0),
    (lambda x, y: (x * x) / (3 * x * x), 1 / 3),
])
def test_constant_results_are_floats(xyz, make, value):
    x, y, _ = xyz
    r = make(x, y)
    assert type(r) is float and r == value


@pytest.mark.parametrize('make, var, coef', [
    (lambda x, y: (x * y) / x, 'y', 1.0),
    (lambda x, y: (x * y) / y, 'x', 1.0),
    (lambda x, y: (x * y) / (2 * y), 'x', 0.5),
    (lambda x, y: (6 * x * y) / (-3 * x), 'y', -2.0),
    (lambda x, y: (3 * x * x) / x, 'x', 3.0),
])
def test_division_by_one_of_its_variables_is_linear(xyz, make, var, coef):
    x, y, _ = xyz
    t = make(x, y)
    assert type(t).__name__ == 'linterm'
    assert t.extractLinear() == ([{'x': x, 'y': y}[var]], [coef])


@pytest.mark.parametrize('make, linear, quadratic, constant', [
    (lambda x, y, z: (x * y) + (x * z), [], [('x', 'y', 1.0), ('x', 'z', 1.0)], 0),
    (lambda x, y, z: (y * z) - 2 * (x * y), [], [('x', 'y', -2.0), ('y', 'z', 1.0)], 0),
    (lambda x, y, z: (x * y) + 3, [], [('x', 'y', 1.0)], 3),
    (lambda x, y, z: 3 - (x * y), [], [('x', 'y', -1.0)], 3),
    (lambda x, y, z: z - (x * y), [('z', 1.0)], [('x', 'y', -1.0)], 0),
    (lambda x, y, z: (x * y) - 2 * z, [('z', -2.0)], [('x', 'y', 1.0)], 0),
    (lambda x, y, z: 2 * z - (x * y) * 4, [('z', 2.0)], [('x', 'y', -4.0)], 0),
])
def test_sums_that_become_expressions(xyz, make, linear, quadratic, constant):
    x, y, z = xyz
    e = make(x, y, z)
    assert type(e) is quarvo.expression
    names = lambda vs: [str(v) for v in vs]
    lin = e.extractLinear()
    assert list(zip(names(lin[0]), lin[1])) == linear
    quad = e.extractQuadratic()
    assert list(zip(names(quad[0]), names(quad[1]), quad[2])) == quadratic
    assert -(e == 0).lb == constant


@pytest.mark.parametrize('make', [
    lambda x, y, z: (x * y) * z,
    lambda x, y, z: z * (x * y),
    lambda x, y, z: (x * y) * (2 * z),
    lambda x, y, z: (x * y) * (x * y),
    lambda x, y, z: (x * y) ** 2,
    lambda x, y, z: (x * y) / z,
    lambda x, y, z: (x * y) / (x * z),
    lambda x, y, z: z / (x * y),
    lambda x, y, z: x / (x * y),
    lambda x, y, z: (2 * x) / (x * y),
    lambda x, y, z: 2 / (x * y),
    lambda x, y, z: abs(x * y),
    lambda x, y, z: (x * y) ** z,
])
def test_results_that_are_nonlinear(xyz, make):
    assert is_nonlinear(lambda: make(*xyz))


@pytest.mark.parametrize('op, message', [
    (lambda q: q / 0, 'Division by zero of a bilinear term'),
    (lambda q: q / ((q + 1) * 0), 'Division by zero of a bilinear term'),   # a constant expression
    (lambda q: q / (q * 0), 'Division by zero of a bilinear term'),   # identically zero divisor
    (lambda q: q + None, 'Invalid operands in sum with quadratic term'),
    (lambda q: None - q, 'Invalid operands in sum with quadratic term'),
    (lambda q: q * 'abc', 'Invalid object in operation: <abc>'),
    (lambda q: q ** [2], 'Cannot obtain a power with a vector as an exponent'),
    (lambda q: q ** np.array([2.0]), 'Cannot obtain a power with a vector as an exponent'),
])
def test_errors(xyz, op, message):
    x, y, _ = xyz
    with pytest.raises(ModelError, match=f'^{re.escape(message)}$'):
        op(x * y)


def test_in_place_division_by_zero(xyz):
    x, y, _ = xyz
    q = x * y
    with pytest.raises(ModelError, match='^Division by zero$'):
        q /= 0


def test_arrays_work_element_by_element(xyz):
    x, y, _ = xyz
    q = x * y
    out = q * np.array([2.0, 0.0])
    assert [str(e) for e in out] == ['2*x*y', '0*x*y']
    assert [str(e) for e in q / np.array([2.0, 4.0])] == ['0.5*x*y', '0.25*x*y']
    assert [str(e) for e in q + np.array([1.0])] == ['1 + x*y']


def test_extraction_and_identity(xyz):
    x, y, _ = xyz
    q = y * x
    assert q.extractQuadratic() == ([x], [y], [1.0])
    assert q.extractLinear() == ([], [])
    with pytest.raises(TypeError):
        hash(q)
    with pytest.raises(TypeError):
        type(q)()


def test_reference_counts(xyz):
    x, y, _ = xyz
    refs = sys.getrefcount(x), sys.getrefcount(y)
    squares = [x * x for _ in range(50)]
    assert sys.getrefcount(x) == refs[0] + 100       # a square holds x twice
    del squares
    for _ in range(500):
        q = x * y
        q + q
        q - 1
        q / x
        q / (2 * y)
        q / q
        -q
        q.extractQuadratic()
        q <= 3
    del q
    assert (sys.getrefcount(x), sys.getrefcount(y)) == refs
