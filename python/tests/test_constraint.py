"""quarvo.constraint: construction from keywords, bounds and names, copies,
and constraints built by comparing modelling objects."""
import math
import re
import sys

import numpy as np
import pytest

import quarvo
from quarvo import ModelError, InterfaceError

from evaluation import constant_of


@pytest.fixture
def x():
    return quarvo.var(name='x')


@pytest.fixture
def y(x):
    return quarvo.var(name='y')


def con_id(c):
    return int(re.fullmatch(r'R(\d+)', str(c)).group(1))


INF = 1e20


@pytest.mark.parametrize('kwargs, lb, ub', [
    ({'lb': 1}, 1.0, INF),
    ({'ub': 0}, -INF, 0.0),
    ({'lb': -3, 'ub': 2.5}, -3.0, 2.5),
    ({'lb': 1, 'ub': 1 - 1e-7}, 1.0, 1 - 1e-7),           # within the tolerance
    ({'sense': quarvo.leq, 'rhs': 3}, -INF, 3.0),
    ({'sense': quarvo.geq, 'rhs': -2}, -2.0, INF),
    ({'sense': quarvo.eq, 'rhs': 0}, 0.0, 0.0),
    ({'sense': quarvo.rng, 'rhs': 3}, -INF, INF),          # a range needs both ends
    ({'sense': 9, 'rhs': 3}, -INF, INF),
    ({'sense': quarvo.leq}, -INF, INF),                    # no rhs: a free row
    ({'sense': quarvo.leq, 'lb': 2}, 2.0, INF),
    ({'lb': -1e30, 'ub': 1e30}, -INF, INF),
])
def test_keyword_construction(x, kwargs, lb, ub):
    c = quarvo.constraint(body=x, **kwargs)
    assert (c.lb, c.ub) == (lb, ub) and c.body is x


NO_BODY = ('Arguments required for quarvo.constraint(): constraint OR {body, lb and/or ub} '
           'OR {body,sense,rhs}.')
BOTH = 'Cannot create constraint by specifying both rhs AND lb/ub.'


@pytest.mark.parametrize('kwargs, message', [
    ({}, NO_BODY),
    ({'rhs': 2}, NO_BODY),
    ({'lb': -2e20}, NO_BODY),                       # that lb counts as not given
    ({'lb': 1, 'rhs': 2}, BOTH),
    ({'ub': 1, 'rhs': 2}, BOTH),
    ({'sense': quarvo.geq, 'rhs': 2, 'ub': 5}, BOTH),
    ({'lb': 2, 'ub': 1}, 'Constraint defined infeasible: lower bound > upper bound'),
])
def test_keyword_errors(x, kwargs, message):
    with pytest.raises(ModelError, match=f'^{re.escape(message)}$'):
        quarvo.constraint(body=x, **kwargs)


def test_a_body_is_required():
    for kwargs in ({'lb': 0}, {'sense': quarvo.eq, 'rhs': 1}, {}):
        with pytest.raises(ModelError, match=f'^{re.escape(NO_BODY)}$'):
            quarvo.constraint(**kwargs)


@pytest.mark.parametrize('body', ['a', None, [], object(), np.array(['a'])])
def test_invalid_bodies(body):
    with pytest.raises(ModelError, match='^Invalid expression passed as body of constraint$'):
        quarvo.constraint(body=body, lb=0)


def test_bodies_that_are_numbers_or_arrays(x):
    assert quarvo.constraint(body=3, lb=0).body == 3
    assert quarvo.constraint(body=np.array(x), lb=0).body is x           # 0-dimensional
    assert quarvo.constraint(body=np.array([x, 2 * x]), lb=0).body is x
    assert quarvo.constraint(body=np.array([[4.5, 1]]), lb=0).body == 4.5
    with pytest.raises(ModelError, match='^Empty NumPy array passed as body of constraint$'):
        quarvo.constraint(body=np.array([]), lb=0)


def test_from_another_constraint(x):
    k = quarvo.constraint(body=x + 1, lb=-1, ub=4.5, name='k')
    c = quarvo.constraint(k)
    assert c.body is k.body and (c.lb, c.ub) == (-1.0, 4.5)
    assert re.fullmatch(r'R\d+', c.name)                  # not k's name
    # The source's body and bounds win over the other arguments.
    d = quarvo.constraint(k, body=x, lb=0, sense=quarvo.eq, rhs=7, name='d')
    assert d.body is k.body and (d.lb, d.ub) == (-1.0, 4.5) and d.name == 'd'
    message = ('Attempt to generate an empty constraint failed. Consider using '
               'quarvo.constraint(body=..., sense=..., rhs=...) instead.')
    for source in (True, x, x + 1):
        with pytest.raises(ModelError, match=f'^{re.escape(message)}$'):
            quarvo.constraint(source)

    class Sub(quarvo.constraint):
        pass
    with pytest.raises(ModelError, match=re.escape(message)):
        quarvo.constraint(Sub(body=x, lb=0))


def test_ids_names_and_attributes(x):
    a = quarvo.constraint(body=x, lb=0)
    b = quarvo.constraint(body=x, lb=0)
    assert con_id(b) == con_id(a) + 2          # allocation and initialisation each take one
    with pytest.raises(ModelError):
        quarvo.constraint(body=x)
    assert con_id(quarvo.constraint(body=x, lb=0)) == con_id(b) + 4
    assert str(a) == repr(a) == a.name
    a.name = 'row'
    assert (str(a), a.name) == ('row', 'row')
    a.name = 5
    assert a.name == 5
    assert a.__class__ is quarvo.constraint
    assert list(a.__dict__) == ['lb', 'ub', 'name', 'body', 'copy']
    assert set(a.__dict__.values()) == {None}


def test_bound_attributes(x):
    c = quarvo.constraint(body=x, lb=0)
    c.lb = -1e30
    assert c.lb == -1e20
    c.ub = 2.5
    c.ub = 0
    assert c.ub == 0.0
    with pytest.raises(ModelError, match=r'^Invalid lower bound of constraint R\d+: NaN is not a bound$'):
        c.lb = math.nan
    assert c.lb == -1e20
    c.lb, c.ub = 1, 1e25
    assert (c.lb, c.ub) == (1.0, 1e20)
    with pytest.raises(TypeError):
        c.lb = 'low'
    assert c.lb == 1.0
    for name in ('lb', 'ub', 'name'):
        with pytest.raises(AttributeError):
            delattr(c, name)
    c.body = 'anything'
    assert c.body == 'anything'
    with pytest.raises(AttributeError):
        c.colour = 'red'


def test_second_initialisation_keeps_the_name_under_the_new_id(x):
    name = ''.join(['ke', 'pt'])
    c = quarvo.constraint(body=x, lb=3.5, ub=7.25, name=name)
    refs = sys.getrefcount(name)
    c.__init__(body=x + 1, ub=2)
    assert c.name is name
    assert sys.getrefcount(name) == refs
    assert (c.lb, c.ub) == (-1e20, 2.0) and str(c.body) == '1 + x'
    with pytest.raises(ModelError):
        c.__init__()
    assert c.name is name
    assert (c.lb, c.ub) == (-1e20, 1e20) and c.body is None
    del c
    assert sys.getrefcount(name) == refs - 1


def test_copy(x, y):
    c = quarvo.constraint(body=x + 2 * y, lb=-1, ub=5.5)
    cid = con_id(c)
    k = c.copy()
    assert k.name == f'R{cid}_copy_R{cid}'
    assert (k.lb, k.ub) == (-1.0, 5.5)
    assert k.body is not c.body and str(k.body) == str(c.body)
    c.name = 'cap'
    assert c.copy().name == f'R{cid}_copy_cap'
    n = quarvo.constraint(body=4, ub=1).copy()
    assert n.body == 4 and (n.lb, n.ub) == (-1e20, 1.0)
    assert quarvo.constraint(body=x, lb=0).copy().body is x


def test_body_references(x):
    e = x + 1
    refs = sys.getrefcount(e)
    cons = [quarvo.constraint(body=e, lb=0) for _ in range(10)]
    assert sys.getrefcount(e) == refs + 10
    del cons
    assert sys.getrefcount(e) == refs


# --- comparisons ----------------------------------------------------------

STRICT = 'Invalid constraint: cannot enforce f(x) != 0, f(x) > 0, or f(x) < 0'


@pytest.mark.parametrize('compare', [
    lambda e: e < 5, lambda e: e > 5, lambda e: e != 5,
    lambda e: 5 < e, lambda e: 5 > e, lambda e: 5 != e,
    lambda e: e < np.array([1.0, 2.0]), lambda e: e > np.array([1.0]), lambda e: e != np.array([1.0]),
])
def test_strict_comparisons_are_refused(x, compare):
    with pytest.raises(ModelError, match=f'^{re.escape(STRICT)}$'):
        compare(x + 1)


@pytest.mark.parametrize('make', [
    lambda x: x, lambda x: 2 * x, lambda x: x * x, lambda x: x + 1,
])
def test_strict_comparisons_of_every_kind(x, make):
    for compare in (lambda a: a < 1, lambda a: a > 1, lambda a: a != 1):
        with pytest.raises(ModelError, match=f'^{re.escape(STRICT)}$'):
            compare(make(x))


def test_reflected_comparisons_build_the_same_constraint(x, y):
    e = 2 * x + 3
    for a, b in [(3 <= e, e >= 3), (3 >= e, e <= 3), (3 == e, e == 3)]:
        assert (a.lb, a.ub) == (b.lb, b.ub)
        assert str(a.body) == str(b.body) == ' 2 x'
    c = 3 <= e
    assert (c.lb, c.ub) == (0.0, 1e20)


@pytest.mark.parametrize('number', [np.float64(3), np.float32(3), np.float16(3), np.int64(3),
                                    np.int32(3), np.int16(3), np.int8(3)], ids=lambda n: type(n).__name__)
def test_numpy_scalars_on_the_left_give_constraints(x, number):
    # As with Python numbers, not the truth value of an element-wise test.
    c = number >= x + 1
    assert type(c) is quarvo.constraint and (str(c.body), c.lb, c.ub) == ('  x', -1e20, 2.0)
    c = number == 2 * x
    assert type(c) is quarvo.constraint and (c.lb, c.ub) == (3.0, 3.0)
    with pytest.raises(ModelError, match=f'^{re.escape(STRICT)}$'):
        number < x * x
    assert str(number - x * x) == '3 - x**2'


@pytest.mark.parametrize('make, body, lb, ub', [
    (lambda x, y: 2 * x + 3 <= 10, ' 2 x', -1e20, 7.0),
    (lambda x, y: 2 * x + 3 >= x + 1, '  x', -2.0, 1e20),
    (lambda x, y: x + y + 1 == y + x + 1, '0', 0.0, 0.0),       # constants cancel
    (lambda x, y: x <= 4, '  x', -1e20, 4.0),
    (lambda x, y: x <= 0, 'x', -1e20, 0.0),                     # the variable itself
    (lambda x, y: x >= y, '  x - y', 0.0, 1e20),
    (lambda x, y: 3 * x == 1, ' 3 x', 1.0, 1.0),
    (lambda x, y: 3 * x == 0, '3*x', 0.0, 0.0),                # the term itself
    (lambda x, y: x * y <= 2.5, '  x*y', -1e20, 2.5),
    (lambda x, y: 4 * x * y >= 0, '4*x*y', 0.0, 1e20),
    (lambda x, y: 5 >= x + 2, '  x', -1e20, 3.0),
    (lambda x, y: x - 1.5 == 0, '  x', 1.5, 1.5),
])
def test_comparison_bodies_and_bounds(x, y, make, body, lb, ub):
    c = make(x, y)
    assert type(c) is quarvo.constraint
    assert (str(c.body), c.lb, c.ub) == (body, lb, ub)


def test_comparison_leaves_the_operands_alone(x, y):
    e = x + 2 * y - 4
    c = e <= 1
    assert str(e) == '-4 + x +2 y' and constant_of(c.body) == 0.0 and c.body is not e
    d = e == e
    assert str(d.body) == '0' and (d.lb, d.ub) == (0.0, 0.0)


def test_comparison_errors(x):
    # Each refusal names the operand; a str, being a sequence, once failed
    # deep in the arithmetic with "bad operand type for unary -".
    for bad, kind in ((None, 'NoneType'), (object(), 'object'), ('abc', 'str'), ([1, 2], 'list')):
        with pytest.raises(ModelError, match=r'^Invalid constraint 1 \+ x <= .*\(of type %s\) is not a number' % kind):
            x + 1 <= bad
    with pytest.raises(ModelError, match=r"^Invalid constraint x >= 'ten': 'ten' \(of type str\)"):
        'ten' <= x


def test_constraints_hold_no_stray_references(x):
    refs = sys.getrefcount(x)
    for _ in range(500):
        x + 1 <= 2
        x * x == 1
        3 >= 2 * x
        (x + 1).__le__(2).copy()
    assert sys.getrefcount(x) == refs
