"""quarvo.linterm: text form, the results that stay linear terms or become
floats, in-place forms that keep the receiver, and errors."""
import re
import sys

import numpy as np
import pytest

import quarvo
from quarvo import ModelError


@pytest.fixture
def x():
    return quarvo.var(name='x')


def is_term(t, coef, var):
    return type(t).__name__ == 'linterm' and t.extractLinear() == ([var], [coef]) \
        and t.extractLinear()[0][0] is var


@pytest.mark.parametrize('coef, text', [
    (2, '2*x'), (1, 'x'), (-1, '-1*x'), (0.5, '0.5*x'), (1e-7, '1e-07*x'),
    (123456789, '1.23457e+08*x'), (-0.0001, '-0.0001*x'),
])
def test_text_form(x, coef, text):
    t = (2 * x) * (coef / 2)     # a term whatever the coefficient, 1 included
    assert str(t) == repr(t) == text


@pytest.mark.parametrize('make, coef', [
    (lambda x: (2 * x) + 0, 2.0),
    (lambda x: 0 + (2 * x), 2.0),
    (lambda x: (2 * x) - 0, 2.0),
    (lambda x: (2 * x) * 1, 2.0),
    (lambda x: 3 * (2 * x), 6.0),
    (lambda x: (2 * x) / 4, 0.5),
    (lambda x: -(2 * x), -2.0),
    (lambda x: x + 2 * x, 3.0),
    (lambda x: 2 * x + x, 3.0),
    (lambda x: x - 2 * x, -1.0),
    (lambda x: 2 * x - x, 1.0),
    (lambda x: 2 * x + 3 * x, 5.0),
    (lambda x: 2 * x - 0.5 * x, 1.5),
    (lambda x: x + x, 2.0),
    (lambda x: (2 * x) ** 1, 2.0),
    (lambda x: (2 * x) / np.float32(2), 1.0),
])
def test_results_that_stay_linear_terms(x, make, coef):
    assert is_term(make(x), coef, x)


def test_new_term_or_the_receiver(x):
    t = 2 * x
    assert t * 1 is not t and t + 0 is not t
    assert t ** 1 is t
    for op in ('+= 0', '-= 0', '*= 1', '/= 1', '**= 1', '/= 1.0', '*= True'):
        names = {'u': t}
        exec(f'u {op}', names)
        assert names['u'] is t, op


@pytest.mark.parametrize('make, value', [
    (lambda x: 2 * x - 2 * x, 0.0),
    (lambda x: x + (-1) * x, 0.0),
    (lambda x: -x + x, 0.0),
    (lambda x: (2 * x) * 0, 0.0),
    (lambda x: 0 * (2 * x), 0.0),
    (lambda x: (2 * x) / (4 * x), 0.5),
    (lambda x: (2 * x) / x, 2.0),
    (lambda x: (2 * x) ** 0, 1.0),
    (lambda x: 1 ** (2 * x), 1.0),
])
def test_constant_results_are_floats(x, make, value):
    result = make(x)
    assert type(result) is float and result == value


def test_inplace_zero_power_gives_a_float(x):
    t = 2 * x
    t **= 0
    assert type(t) is float and t == 1.0


@pytest.mark.parametrize('op, message', [
    (lambda t: t / 0, 'Division by zero'),
    (lambda t: t + None, 'Invalid operands in sum'),
    (lambda t: None - t, 'Invalid operands in sum'),
    (lambda t: t * None, 'Invalid operands in product of linear terms'),
    (lambda t: t / None, 'Invalid operands in product of linear terms'),
    (lambda t: t ** [1, 2], 'Cannot obtain a power with a vector as an exponent'),
])
def test_errors(x, op, message):
    with pytest.raises(ModelError, match=f'^{re.escape(message)}$'):
        op(2 * x)


def test_inplace_division_by_zero(x):
    t = 2 * x
    with pytest.raises(ModelError, match='^Division by zero$'):
        t /= 0


def test_arrays_work_element_by_element(x):
    t = 2 * x
    out = t * np.array([1.0, 0.0, 3.0])
    assert str(out[0]) == '2*x' and out[1] == 0.0 and str(out[2]) == '6*x'
    assert [str(e) for e in t / np.array([2.0, 4.0])] == ['x', '0.5*x']


def test_cannot_be_made_directly(x):
    with pytest.raises(TypeError):
        type(2 * x)()


def test_extraction_and_references(x):
    t = 2 * x
    assert t.extractLinear() == ([x], [2.0])
    assert t.extractQuadratic() == ([], [], [])
    refs = sys.getrefcount(x)
    terms = [3 * x for _ in range(100)]
    assert sys.getrefcount(x) == refs + 100
    del terms
    for _ in range(1000):
        t + 0
        t - t
        t / t
        -t
        t.extractLinear()
    assert sys.getrefcount(x) == refs
