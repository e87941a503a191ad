"""quarvo.evaluate with a solution dictionary: values of every modelling
kind and of nodes against arithmetic done here, containers and arrays,
the depth budget, and the argument rules."""
import math

import numpy as np
import pytest

import quarvo
from quarvo import InterfaceError, ModelError


@pytest.fixture
def xy():
    return quarvo.var(name='x'), quarvo.var(name='y')


def test_values(xy):
    x, y = xy
    sol = {x: 3, y: -0.5}
    assert quarvo.evaluate(2 * x + 1, solution={x: 3}) == 7.0
    assert quarvo.evaluate(2 * x + 1, x, solution=sol) == (7.0, 3.0)
    cases = [
        (x, 3.0), (-2.5 * y, 1.25), (4, 4.0), (np.int8(-3), -3.0), (True, 1.0),
        (3 * x * y, 3 * 3 * -0.5), (2 * x * x, 18.0),
        ((x + 1) * (y - 2) + 5, 4 * -2.5 + 5), (x * y - y * y + 0.5 * x, -1.5 - 0.25 + 1.5),
        (quarvo.sin(x) * y + 1 / x, math.sin(3) * -0.5 + 1 / 3),
        ((x + quarvo.exp(y)) ** 2 - x / (y - 1), (3 + math.exp(-0.5)) ** 2 - 3 / -1.5),
        (-quarvo.log(x) + abs(y), -math.log(3) + 0.5),
        (quarvo.sqrt(x - 4), math.nan), (quarvo.log(y), math.nan),      # no domain checks
        (quarvo.sign(y) + quarvo.erfc(x) * quarvo.atan(y), -1 + math.erfc(3) * math.atan(-0.5)),
        ((x - y) ** 0.5 * quarvo.log10(x), 3.5 ** 0.5 * (math.log(3) / 2.302585092994046)),
    ]
    for obj, expect in cases:
        got = quarvo.evaluate(obj, solution=sol)
        assert type(got) is float
        assert (math.isnan(got) and math.isnan(expect)) or math.isclose(got, expect, rel_tol=1e-15), str(obj)


def test_missing_and_bad_values(xy):
    x, y = xy
    with pytest.raises(ModelError, match='^Variable has no value$'):
        quarvo.evaluate(x, solution={})
    with pytest.raises(ModelError, match='^Variable has no value$'):
        quarvo.evaluate(x * y, solution={x: 1})
    with pytest.raises(TypeError):
        quarvo.evaluate(x + 1, solution={x: 'one'})
    assert quarvo.evaluate(x, solution={x: np.float32(0.5)}) == 0.5


def test_containers(xy):
    x, y = xy
    r = quarvo.evaluate([x, (y, {1: x})], solution={x: 1, y: 2})
    assert r == [1.0, (2.0, {1: 1.0})]
    assert type(r) is list and type(r[1]) is tuple and type(r[1][1]) is dict
    assert quarvo.evaluate(range(2), solution={}) == [0.0, 1.0]


def test_arrays(xy):
    x, y = xy
    a = np.array([[x, 2 * y], [x * y, quarvo.sin(x)]], dtype=object)
    r = quarvo.evaluate(a, solution={x: 1.0, y: 2.0})
    assert r.dtype == np.float64 and r.tolist() == [[1.0, 4.0], [2.0, math.sin(1.0)]]
    f = quarvo.evaluate(np.asfortranarray(a), solution={x: 1.0, y: 2.0})
    assert f.tolist() == r.tolist()
    empty = quarvo.evaluate(np.empty((0, 3), dtype=object), solution={})
    assert empty.dtype == np.float64 and empty.shape == (0, 3)
    with pytest.raises(InterfaceError, match=r'^quarvo.evaluate\(\) requires one or more Python objects;\nNumPy arrays '
                                             r'must be of dtype quarvo.npvar, quarvo.npexpr, or quarvo.npconstraint.$'):
        quarvo.evaluate(np.array([1.0, 2.0]), solution={})
    with pytest.raises(ModelError, match='^Evaluation of object of incorrect type$'):
        quarvo.evaluate(np.array([x, 'a'], dtype=object), solution={x: 1})
    with pytest.raises(ModelError, match='^Evaluation of object of incorrect type$'):
        quarvo.evaluate(np.array([x, [x]], dtype=object), solution={x: 1})   # elements are not walked


def test_depth_budget():
    v = 1.0
    for _ in range(63):
        v = [v]
    assert quarvo.evaluate(v, solution={}) == v        # 63 lists around a number
    with pytest.raises(RuntimeError, match='^Evaluation of expression exceeded recursion depth limit$'):
        quarvo.evaluate([v], solution={})


def test_depth_budget_of_nodes(xy):
    x = xy[0]
    n = quarvo.exp(x)
    for _ in range(62):
        n = -n                             # 63 nodes above x
    assert quarvo.evaluate(n, solution={x: 0.25}) == math.exp(0.25)
    with pytest.raises(RuntimeError, match='^Evaluation of expression exceeded recursion depth limit$'):
        quarvo.evaluate(-n, solution={x: 0.25})
    with pytest.raises(RuntimeError, match='^Evaluation of expression exceeded recursion depth limit$'):
        quarvo.evaluate([n], solution={x: 0.25})


@pytest.mark.parametrize('make, values, expect', [
    (lambda x, y: x / (y - 1), (1, 1), ZeroDivisionError),
    (lambda x, y: x / quarvo.sin(y), (1, -0.0), ZeroDivisionError),      # -0.0 is exactly 0
    (lambda x, y: quarvo.exp(x) - y, (0, 0), 1.0),
    (lambda x, y: quarvo.exp(x) ** y, (1, 0), 1.0),
    (lambda x, y: x & y, (0.999999, 1), 1.0),
    (lambda x, y: x & y, (0.000004, 1), 0.0),
    (lambda x, y: x | y, (0.9999999, 0), 1.0),
    (lambda x, y: x | y, (0.999994, 0), 0.0),
    (lambda x, y: x & y & (x + 1), (1, 1), 1.0),
])
def test_node_rules(xy, make, values, expect):
    x, y = xy
    sol = dict(zip(xy, values))
    if expect is ZeroDivisionError:
        with pytest.raises(ZeroDivisionError, match='^Division by zero in evaluation of expression containing '
                                                    'fraction$'):
            quarvo.evaluate(make(x, y), solution=sol)
    else:
        assert quarvo.evaluate(make(x, y), solution=sol) == expect


def test_logical_threshold_is_the_modules_miptol(xy):
    x, y = xy
    a = x & y
    try:
        quarvo.controls.miptol = 0.1
        assert quarvo.evaluate(a, solution={x: 0.05, y: 1}) == 0.0
        assert quarvo.evaluate(x | y, solution={x: 0.95, y: 0}) == 1.0
    finally:
        quarvo.setdefaults()
    assert quarvo.evaluate(a, solution={x: 0.05, y: 1}) == 1.0


def test_user_functions_and_their_failures(xy):
    x, y = xy
    n = quarvo.user(lambda a, b: (a - b, None), x, y * 2) + 1
    assert quarvo.evaluate(n, solution={x: 5, y: 1}) == 4.0

    def fails(a):
        raise KeyError('inside')

    with pytest.raises(KeyError, match='inside'):
        quarvo.evaluate(quarvo.user(fails, x) * 2, solution={x: 1})
    with pytest.raises(ModelError, match='^Variable has no value$'):
        quarvo.evaluate(quarvo.user(fails, y), solution={x: 1})       # arguments first
    with pytest.raises(TypeError):
        quarvo.evaluate(quarvo.user(lambda a: 'text', x), solution={x: 1})


def test_argument_rules(xy):
    x, y = xy
    with pytest.raises(InterfaceError, match=r'^quarvo.evaluate\(\) requires at least one of the two arguments '
                                             r'"solution" and "problem".\nSee the documentation of quarvo.evaluate '
                                             r'for details.$'):
        quarvo.evaluate(x)
    with pytest.raises(InterfaceError, match=r'^Argument "problem" must be an quarvo.problem object$'):
        quarvo.evaluate(x, problem=3, solution={x: 1})
    with pytest.raises(InterfaceError, match=r'^Argument "problem" is necessary when passing a list or NumPy array '
                                             r'of variable values$'):
        quarvo.evaluate(x, solution=[1.0])
    with pytest.raises(InterfaceError, match=r'^Argument "solution" must be a dictionary, a list, or a '
                                             r'one-dimensional NumPy array.\nSee the documentation for '
                                             r'quarvo.evaluate$'):
        quarvo.evaluate(x, solution=(1.0,))
    with pytest.raises(InterfaceError, match=r'^Call to quarvo.evaluate cannot contain strings as arguments$'):
        quarvo.evaluate([x, 'x'], solution={x: 1})
    with pytest.raises(RuntimeError, match=r'^Cannot evaluate object$'):
        quarvo.evaluate(None, solution={})
    with pytest.raises(InterfaceError, match=r'^quarvo.evaluate\(\) requires at least one object to evaluate$'):
        quarvo.evaluate(solution={})
    with pytest.raises(TypeError):
        quarvo.evaluate(x, solution={}, values={})
    # A problem given with a dictionary is checked and not used further.
    with quarvo.problem() as p:
        assert quarvo.evaluate(x + 1, problem=p, solution={x: 2}) == 3.0
    with pytest.raises(ModelError, match='^Problem is not initialized$'):
        quarvo.evaluate(x + 1, problem=p, solution={x: 2})


def test_solutions_as_dictionary_subclasses(xy):
    x, y = xy

    class Values(dict):
        pass

    assert quarvo.evaluate(x * y, solution=Values({x: 2, y: 4})) == 8.0
