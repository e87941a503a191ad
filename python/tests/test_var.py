"""quarvo.var: construction, attributes, identity and the operators whose
results are the variable, a float or a linear term."""
import math
import re
import sys

import numpy as np
import pytest

import quarvo
from quarvo import ModelError, InterfaceError


def test_defaults_and_ids():
    x, y = quarvo.var(), quarvo.var()
    assert (x.lb, x.ub, x.threshold, x.vartype) == (0.0, 1e20, -1e20, 0)
    assert all(type(v) is float for v in (x.lb, x.ub, x.threshold))
    assert str(x) == repr(x) == x.name == f'C{hash(x)}'
    assert hash(y) == hash(x) + 1
    assert x.__class__ is quarvo.var
    assert x.__dict__ == dict.fromkeys(['lb', 'ub', 'threshold', 'vartype', 'name'])
    assert list(x.__dict__) == ['lb', 'ub', 'threshold', 'vartype', 'name']


@pytest.mark.parametrize('kwargs, lb, ub', [
    ({'lb': -1e25}, -1e20, 1e20),
    ({'ub': 5e20}, 0.0, 1e20),
    ({'lb': 1, 'ub': 1 - 1e-7}, 1.0, 1 - 1e-7),        # within the tolerance
    ({'vartype': 1, 'ub': 7}, 0.0, 1.0),                 # binary: clamped
    ({'vartype': 1, 'lb': -3}, 0.0, 1.0),
    ({'vartype': 1, 'lb': 2, 'ub': 3}, 2.0, 1.0),        # clamped after the test
    ({'lb': float('-inf'), 'ub': float('inf')}, -1e20, 1e20),
])
def test_constructor_bounds(kwargs, lb, ub):
    x = quarvo.var(**kwargs)
    assert (x.lb, x.ub) == (lb, ub)


def test_constructor_positional_order_and_errors():
    x = quarvo.var('x', -1, 2, 0.5, quarvo.integer)
    assert (x.name, x.lb, x.ub, x.threshold, x.vartype) == ('x', -1.0, 2.0, 0.5, 2)
    assert quarvo.var(name=b'raw').name == b'raw'
    assert quarvo.var(name='').name == ''
    with pytest.raises(ModelError, match='^Variable has empty feasible set: lower bound > upper bound$'):
        quarvo.var(lb=1, ub=0.5)
    for name in (None, 5, ['x']):
        with pytest.raises(ModelError, match=r'^Invalid variable name \(must be a string\)$'):
            quarvo.var(name=name)
    with pytest.raises(TypeError):
        quarvo.var(lb='low')
    with pytest.raises(TypeError):
        quarvo.var(color='red')


def test_every_constructor_call_takes_an_id():
    before = quarvo.var()
    with pytest.raises(ModelError):
        quarvo.var(lb=2, ub=1)
    assert hash(quarvo.var()) == hash(before) + 2


def test_attribute_writes():
    x = quarvo.var(ub=7)
    x.vartype = 1          # no clamping after construction
    assert (x.vartype, x.ub) == (1, 7.0)
    x.lb, x.ub, x.threshold = 3.5, -1e30, 2
    assert (x.lb, x.ub, x.threshold) == (3.5, -1e30, 2.0)
    x.threshold = -1e20    # minus infinity keeps the threshold
    assert x.threshold == 2.0
    with pytest.raises(ModelError, match=r'^Invalid lower bound of variable C\d+: NaN is not a bound$'):
        x.lb = float('nan')
    assert x.lb == 3.5
    x.lb = 0
    assert x.lb == 0.0
    x.name = 5             # any object is stored
    assert x.name == 5
    with pytest.raises(TypeError):
        str(x)
    x.name = 'flow'
    assert str(x) == 'flow'


def test_attribute_write_errors_leave_the_value():
    x = quarvo.var(lb=2)
    with pytest.raises(TypeError):
        x.lb = 'high'
    with pytest.raises(TypeError):
        x.vartype = 1.5
    assert (x.lb, x.vartype) == (2.0, 0)
    with pytest.raises(InterfaceError, match='^Incorrect member name of type quarvo.var$'):
        x.colour = 'red'
    with pytest.raises(AttributeError):
        del x.lb
    assert x.lb == 2.0
    with pytest.raises(AttributeError):
        x.colour


def test_second_init_keeps_values_under_a_new_id():
    name = 'kept'
    x = quarvo.var(name=name, lb=3.5, ub=9, threshold=1)
    refs = sys.getrefcount(name)
    old = hash(x)
    x.__init__()
    x.__init__()
    assert hash(x) > old + 1
    assert (x.name, x.lb, x.ub, x.threshold) == ('kept', 3.5, 9.0, 1.0)
    assert sys.getrefcount(name) == refs
    del x
    assert sys.getrefcount(name) == refs - 1


def test_methods():
    x = quarvo.var()
    lin = x.extractLinear()
    assert lin == ([x], [1.0]) and lin[0][0] is x
    assert x.extractQuadratic() == ([], [], [])
    with pytest.raises(TypeError):
        x.extractLinear(1)


def test_identity_results():
    x = quarvo.var()
    for result in (x + 0, x - 0, x * 1, 1 * x, x * 1.0, x * np.float32(1), x / 1, x ** 1):
        assert result is x
    y = x
    y += 0
    y -= 0
    y *= 1
    y /= 1
    y **= 1
    assert y is x


@pytest.mark.parametrize('make, value', [
    (lambda x: x - x, 0.0),
    (lambda x: x / x, 1.0),
    (lambda x: x * 0, 0.0),
    (lambda x: 0 * x, 0.0),
    (lambda x: x * np.int8(0), 0.0),
    (lambda x: 0 / x, 0.0),
    (lambda x: x ** 0, 1.0),
    (lambda x: 1 ** x, 1.0),
])
def test_constant_results_are_floats(make, value):
    x = quarvo.var()
    result = make(x)
    assert type(result) is float and result == value


def test_same_id_is_the_same_variable():
    x = quarvo.var()
    assert x - x == 0.0
    t = x + x
    assert str(t) == f'2*{x}'


@pytest.mark.parametrize('make, text', [
    (lambda x: 2 * x, '2*{}'),
    (lambda x: x * 2.5, '2.5*{}'),
    (lambda x: -x, '-1*{}'),
    (lambda x: x / 4, '0.25*{}'),
    (lambda x: x * np.float16(3), '3*{}'),
    (lambda x: x * True, '{}'),
    (lambda x: x * 10 ** 400, 'inf*{}'),
    (lambda x: x * float('nan'), 'nan*{}'),
])
def test_scaling_gives_linear_terms(make, text):
    x = quarvo.var(name='x')
    t = make(x)
    assert str(t) == text.format('x')


def test_division_by_zero_messages():
    x = quarvo.var()
    with pytest.raises(ModelError, match='^Division of variable by zero$'):
        x / 0
    with pytest.raises(ModelError, match='^Division by zero$'):
        x /= 0


@pytest.mark.parametrize('op, message', [
    (lambda x: x + None, 'Invalid operands in addition'),
    (lambda x: None + x, 'Invalid operands in addition'),
    (lambda x: x - None, 'Invalid object in subtraction'),
    (lambda x: x * None, 'Invalid operands in multiplication'),
    (lambda x: x / None, 'Invalid operands in division'),
    (lambda x: None / x, 'Invalid operands in division'),
    (lambda x: x + np.uint8(1), 'Invalid operands in addition'),
    (lambda x: x + 1j, 'Invalid operands in addition'),
    (lambda x: x ** [2], 'Cannot obtain a power with a vector as an exponent'),
    (lambda x: x ** np.array([2.0]), 'Cannot obtain a power with a vector as an exponent'),
])
def test_operand_errors(op, message):
    x = quarvo.var()
    with pytest.raises(ModelError, match=f'^{re.escape(message)}$'):
        op(x)


def test_sequences_go_to_the_generic_operator():
    x = quarvo.var()
    with pytest.raises(TypeError):    # a str is a sequence: -'abc' fails
        x - 'abc'
    with pytest.raises(ModelError, match='Invalid operands in addition'):
        x + [1, 2]
    out = x * np.array([1, 0, 2])
    assert out.dtype == object and out[0] is x
    assert type(out[1]) is float and out[1] == 0.0
    assert str(out[2]) == f'2*{x}'
    halves = x / np.array([1.0, 2.0])
    assert halves[0] is x and str(halves[1]) == f'0.5*{x}'


def test_numbers_are_exactly_the_listed_kinds():
    x = quarvo.var(name='x')
    for c in (np.float16(2), np.float32(2), np.float64(2), np.int8(2), np.int16(2),
              np.int32(2), np.int64(2), 2, 2.0):
        assert str(x * c) == '2*x', type(c)
    with pytest.raises(ModelError):
        x * np.longdouble(2)
    with pytest.raises(ModelError):
        x * np.complex128(2)


def test_reference_counts_of_results():
    x = quarvo.var()
    refs = sys.getrefcount(x)
    for _ in range(1000):
        x + 0
        x * 1
        t = 2 * x
        t - t
        x - x
        x / x
        -x
        x.extractLinear()
    del t
    assert sys.getrefcount(x) == refs
