"""quarvo.expression: text form, extraction, the result of every operator
over the modelling kinds and numbers, and what the in-place forms change."""
import math
import operator
import random
import re
import sys

import numpy as np
import pytest

import quarvo
from quarvo import ModelError

from evaluation import close, constant_of, is_nonlinear, value_at


@pytest.fixture
def x():
    return quarvo.var(name='x')


@pytest.fixture
def y(x):
    return quarvo.var(name='y')   # made after x: the larger id


@pytest.fixture
def z(y):
    return quarvo.var(name='z')


NAN = float('nan')


@pytest.mark.parametrize('make, text', [
    (lambda x, y: (x + y) - (x + y), '0'),                # maps present, no entry
    (lambda x, y: (x + 1) - x, '1'),
    (lambda x, y: x + y, '  x + y'),
    (lambda x, y: -x - y, ' - x - y'),
    (lambda x, y: 2 + x - y, '2 + x - y'),
    (lambda x, y: 3 * x + 2, '2 +3 x'),
    (lambda x, y: 2 - 3 * x + 0.5 * y, '2 -3 x +0.5 y'),
    (lambda x, y: 2 * x * x + x * y, ' 2 x**2 + x*y'),
    (lambda x, y: x * y - x, ' - x + x*y'),
    (lambda x, y: 1e-7 * x + 123456789 * y, ' 1e-07 x +1.23457e+08 y'),
    (lambda x, y: x + NAN, 'nan + x'),
    (lambda x, y: (x + y) * NAN, 'nan +nan x +nan y'),       # 0 * nan: a NaN constant
    (lambda x, y: (x + y) * math.inf, 'nan +inf x +inf y'),  # 0 * inf too
    (lambda x, y: (x + y) * math.inf * 0.5 - x * math.inf, 'nan +nan x +inf y'),
    (lambda x, y: -(x + y), ' - x - y'),                  # constant -0.0: only the terms
    (lambda x, y: -((x + y) - (x + y)), '-0'),            # nothing but the constant -0.0
    (lambda x, y: (x + y) * 0, '0'),
])
def test_text_form(x, y, make, text):
    e = make(x, y)
    assert type(e) is quarvo.expression
    assert str(e) == repr(e) == text


def test_names_print_in_full_and_must_be_text(x):
    long = quarvo.var(name='v' * 3000)
    assert str(x + long) == '  x + ' + 'v' * 3000
    e = x + long
    long.name = 5
    with pytest.raises(TypeError):
        str(e)


def test_extraction_order_and_square_terms(x, y, z):
    e = z * x + 3 * y * y - 2 * z + x + 4
    assert e.extractLinear() == ([x, z], [1.0, -2.0])
    firsts, seconds, coefs = e.extractQuadratic()
    assert (firsts, seconds, coefs) == ([x, y], [z, y], [1.0, 3.0])
    assert firsts[0] is x and seconds[0] is z
    assert constant_of(e) == 4.0


def test_cancelled_terms_leave_present_empty_maps(x, y, z):
    e = x * y + 1
    e -= x * y
    assert str(e) == '1' and e.extractQuadratic() == ([], [], [])
    # Not a constant: its quadratic part exists, so a product with a
    # variable is nonlinear, while the same constant multiplies as a number.
    assert is_nonlinear(lambda: z * e)
    assert str(z * (x + 1 - x)) == '  z'
    e2 = x + y
    e2 -= x + y
    assert str(e2) == '0' and e2.extractLinear() == ([], [])


def test_expressions_cannot_be_made_directly_and_are_unhashable(x):
    with pytest.raises(TypeError):
        quarvo.expression()
    with pytest.raises(TypeError):
        hash(x + 1)


# --- the must-show cases -------------------------------------------------

def test_scaling_by_zero_out_of_place_and_in_place(x, y):
    e = x + 2 * y + 3
    z0 = e * 0
    assert type(z0) is quarvo.expression and str(z0) == '0'
    assert str(0 * e) == '0'
    alias = e
    e *= 0
    assert type(e) is float and e == 0.0
    assert str(alias) == '3 + x +2 y'


def test_powers(x, y):
    e = x - y
    for p in (e ** 0, 1 ** e, e ** 0.0):
        assert type(p) is float and p == 1.0
    one = e ** 1
    assert one is not e and str(one) == str(e)
    square = (x + 1) ** 2
    assert type(square) is quarvo.expression
    assert square.extractLinear() == ([x], [2.0])
    assert square.extractQuadratic() == ([x], [x], [1.0])
    assert constant_of(square) == 1.0
    assert is_nonlinear(lambda: (x * y + 1) ** 2)
    assert is_nonlinear(lambda: e ** 3)
    with pytest.raises(ModelError, match='^Cannot obtain a power with a vector as an exponent$'):
        e ** np.array([1, 2])


def test_difference_of_squares_has_no_cross_term(x, y):
    p = (x + y) * (x - y)
    assert p.extractQuadratic() == ([x, y], [x, y], [1.0, -1.0])
    assert p.extractLinear() == ([], []) and constant_of(p) == 0.0


def test_division(x, y):
    e = x + 2 * y + 4
    with pytest.raises(ModelError, match='^Division by zero$'):
        e / 0
    with pytest.raises(ModelError, match='^Division by zero$'):
        e /= 0.0
    assert str(e / 2) == '2 +0.5 x + y'
    assert str(e / ((x + y) * 0 + 4)) == '1 +0.25 x +0.5 y'   # a constant expression divides
    assert is_nonlinear(lambda: e / x)
    assert is_nonlinear(lambda: 2 / e)


def test_in_place_sum_changes_the_expression_others_hold(x, y):
    e = x + 1
    alias = e
    e += y
    assert e is alias and str(alias) == '1 + x + y'
    before = str(e)
    f = e + x
    assert str(e) == before and str(f) == '1 +2 x + y'
    e -= 1
    e *= 2
    e /= 4
    assert e is alias and str(alias) == ' 0.5 x +0.5 y'
    e **= 1
    assert e is alias
    e **= 0
    assert e == 1.0 and str(alias) == ' 0.5 x +0.5 y'


def test_in_place_sum_of_an_expression_with_itself(x, y):
    e = x * y + 2 * x + 1
    alias = e
    e += e
    assert e is alias and str(e) == '2 +4 x +2 x*y'
    e -= e
    assert e is alias and str(e) == '0'
    assert e.extractLinear() == ([], []) and e.extractQuadratic() == ([], [], [])


def test_in_place_results_that_are_new_objects(x, y):
    e = x + 1
    alias = e
    e *= y                       # a product is a new expression
    assert e is not alias and str(alias) == '1 + x'
    assert str(e) == '  y + x*y'


def test_in_place_sum_refuses_what_the_sum_refuses(x):
    e = x + 1
    for bad in (None, object(), 1j):
        with pytest.raises(ModelError, match='^Invalid object in operation'):
            e + bad
        with pytest.raises(ModelError, match='^Invalid object in operation'):
            e += bad
    assert str(e) == '1 + x'


def test_sequences_and_arrays(x):
    e = x + 1
    for seq in ([1, 2], (1, 2)):
        with pytest.raises(ModelError):
            e + seq
    # NumPy does the work element by element, with the array in front.
    a = np.array([1.0, 2.0, 0.0])
    for result, expect in [(e * a, ['1 + x', '2 +2 x', '0']),
                           (e + a, ['2 + x', '3 + x', '1 + x']),
                           (e - a, ['  x', '-1 + x', '1 + x']),
                           (e / np.array([2.0, 4.0]), ['0.5 +0.5 x', '0.25 +0.25 x'])]:
        assert result.dtype == object and result.shape == (len(expect),)
        assert [str(r) for r in result] == expect
    assert str(e) == '1 + x'


# --- the operator-result table -------------------------------------------

OPERANDS = {
    'var': lambda x, y: x,
    'linterm': lambda x, y: 3 * y,
    'quadterm': lambda x, y: 2 * x * y,
    'expression': lambda x, y: x - 2 * y + 1,
    'number': lambda x, y: 2,
}

OPS = {'+': operator.add, '-': operator.sub, '*': operator.mul, '/': operator.truediv, '**': operator.pow}

NL = 'nonlinear'
# The result type of a op b, rows a, columns b in the order of OPERANDS.
RESULTS = {
    '+': {'var': ['linterm', 'expression', 'expression', 'expression', 'expression'],
          'linterm': ['expression', 'linterm', 'expression', 'expression', 'expression'],
          'quadterm': ['expression', 'expression', 'quadterm', 'expression', 'expression'],
          'expression': ['expression'] * 5,
          'number': ['expression', 'expression', 'expression', 'expression', None]},
    '-': {'var': ['float', 'expression', 'expression', 'expression', 'expression'],
          'linterm': ['expression', 'float', 'expression', 'expression', 'expression'],
          'quadterm': ['expression', 'expression', 'quadterm', 'expression', 'expression'],
          'expression': ['expression'] * 5,
          'number': ['expression', 'expression', 'expression', 'expression', None]},
    '*': {'var': ['quadterm', 'quadterm', NL, 'expression', 'linterm'],
          'linterm': ['quadterm', 'quadterm', NL, 'expression', 'linterm'],
          'quadterm': [NL, NL, NL, NL, 'quadterm'],
          'expression': ['expression', 'expression', NL, 'expression', 'expression'],
          'number': ['linterm', 'linterm', 'quadterm', 'expression', None]},
    '/': {'var': ['float', NL, NL, NL, 'linterm'],
          'linterm': [NL, 'float', NL, NL, 'linterm'],
          'quadterm': ['linterm', 'linterm', 'float', NL, 'quadterm'],
          'expression': [NL, NL, NL, NL, 'expression'],
          'number': [NL, NL, NL, NL, None]},
    '**': {'var': [NL, NL, NL, NL, 'quadterm'],
           'linterm': [NL, NL, NL, NL, 'quadterm'],
           'quadterm': [NL, NL, NL, NL, NL],
           'expression': [NL, NL, NL, NL, 'expression'],
           'number': [NL, NL, NL, NL, None]},
}

TABLE = [(op, a, b, RESULTS[op][a][k])
         for op in OPS for a in OPERANDS for k, b in enumerate(OPERANDS) if RESULTS[op][a][k]]


@pytest.mark.parametrize('op, a, b, kind', TABLE, ids=[f'{a}{op}{b}' for op, a, b, _ in TABLE])
def test_operator_results(x, y, op, a, b, kind):
    left, right = OPERANDS[a](x, y), OPERANDS[b](x, y)
    texts = (str(left), str(right))
    result = OPS[op](left, right)
    assert type(result).__name__ == kind
    # A nonlinear result is worth what the evaluator says; the evaluator is
    # checked against arithmetic on its own. Powers are taken of positive
    # bases (every operand is positive there), where Python's and the C
    # library's agree.
    value = (lambda p: quarvo.evaluate(result, solution=p)) if kind == NL else (lambda p: value_at(result, p))
    rng = random.Random(f'{op}{a}{b}')
    for _ in range(5):
        point = ({x: rng.uniform(0.5, 3), y: rng.uniform(0.1, 0.5)} if op == '**'
                 else {x: rng.uniform(-3, 3), y: rng.uniform(0.5, 3)})
        expect = OPS[op](value_at(left, point), value_at(right, point))
        assert close(value(point), expect), (point, str(result))
    assert (str(left), str(right)) == texts      # operands unchanged


@pytest.mark.parametrize('make, text, arithmetic', [
    (lambda x, y, e: (2 * x) ** 3, '(2*x ** 3)', lambda a, b: (2 * a) ** 3),
    (lambda x, y, e: (2 * x) / y, '(2*x / y)', lambda a, b: 2 * a / b),
    (lambda x, y, e: (x * y + 1) ** 2, '(1 + x*y * 1 + x*y)', lambda a, b: (a * b + 1) ** 2),
    (lambda x, y, e: e / x, '(1 + x -2 y / x)', lambda a, b: (a - 2 * b + 1) / a),
    (lambda x, y, e: 2 / e, '(2 / 1 + x -2 y)', lambda a, b: 2 / (a - 2 * b + 1)),
    (lambda x, y, e: e ** 3, '(1 + x -2 y ** 3)', lambda a, b: (a - 2 * b + 1) ** 3),
])
def test_nonlinear_results(x, y, make, text, arithmetic):
    e = OPERANDS['expression'](x, y)
    r = make(x, y, e)
    assert type(r).__name__ == 'nonlinear' and str(r) == text
    for a, b in [(1.5, -0.25), (-2.0, 3.0), (0.1, 7.5)]:
        assert close(quarvo.evaluate(r, solution={x: a, y: b}), arithmetic(a, b))
    assert str(e) == '1 + x -2 y'


def test_in_place_operators_agree_with_the_binary_ones(x, y):
    rng = random.Random(7)
    for op, name in [('+', '__iadd__'), ('-', '__isub__'), ('*', '__imul__'), ('/', '__itruediv__')]:
        for b in ('var', 'linterm', 'quadterm', 'expression', 'number'):
            e = OPERANDS['expression'](x, y)
            right = OPERANDS[b](x, y)
            if is_nonlinear(lambda: OPS[op](e, right)):
                continue
            expect = OPS[op](e, right)
            got = getattr(e, name)(right)
            point = {x: rng.uniform(-3, 3), y: rng.uniform(-3, 3)}
            assert close(value_at(got, point), value_at(expect, point)), (op, b)


def test_values_propagate_unchecked(x, y):
    e = (x + y) * math.inf
    assert e.extractLinear()[1] == [math.inf, math.inf]
    f = e * 0.0
    assert str(f) == '0'                          # a factor of 0 gives the empty expression
    g = (x + y) - 0.5 * x - 0.5 * x
    assert g.extractLinear() == ([y], [1.0])      # exact cancellation erases x


def test_reference_counts(x, y):
    refs = sys.getrefcount(x), sys.getrefcount(y)
    e = x + y
    held = [e * 2 for _ in range(100)]
    assert sys.getrefcount(x) == refs[0] + 101
    del held, e
    for _ in range(300):
        e = (x + 1) * (y - 2) + x * y
        e += e
        e -= x * y
        e *= 3
        e = e / 2
        str(e)
        e.extractLinear()
        e.extractQuadratic()
        (x + 1) ** 2
        -(x - y)
        x * (y + 1)
        e <= 4
    del e
    assert (sys.getrefcount(x), sys.getrefcount(y)) == refs


def test_errors_of_unknown_operands(x):
    e = x + 1
    with pytest.raises(ModelError, match=re.escape('Invalid object in operation: <None>')):
        e / None
    with pytest.raises(ModelError, match='^Invalid object in operation'):
        e * 'abc'
