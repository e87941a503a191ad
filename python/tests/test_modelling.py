"""Building problems from modelling objects: variables, constraints, SOS,
indicators and objectives in, solutions and statuses out."""
import math
import os
import shutil
import subprocess

import numpy as np
import pytest

import quarvo as q

# Max 3x + 5y s.t. x <= 4, 2y <= 12, 3x + 2y <= 18: the classic product-mix
# LP, optimum 36 at (2, 6) with row duals (0, 1.5, 1).
WYNDOR_MPS = """NAME          WYNDOR
OBJSENSE
    MAX
ROWS
 N  OBJ
 L  C1
 L  C2
 L  C3
COLUMNS
    X         OBJ       3.0          C1        1.0
    X         C3        3.0
    Y         OBJ       5.0          C2        2.0
    Y         C3        2.0
RHS
    RHS       C1        4.0          C2        12.0
    RHS       C3        18.0
ENDATA
"""


def wyndor():
    p = q.problem()
    x, y = q.var(name='x'), q.var(name='y')
    p.addVariable(x, y)
    rows = [x <= 4, 2 * y <= 12, 3 * x + 2 * y <= 18]
    p.addConstraint(rows)
    p.setObjective(3 * x + 5 * y, sense=q.maximize)
    return p, x, y, rows


def clp_duals(tmp_path):
    """The row duals clp finds for the same LP, or None without clp."""
    clp = shutil.which('clp')
    if clp is None:
        return None
    mps = tmp_path / 'wyndor.mps'
    mps.write_text(WYNDOR_MPS)
    sol = tmp_path / 'sol.txt'
    subprocess.run([clp, str(mps), '-maximize', '-dualsimplex', '-printingOptions', 'all',
                    '-solution', str(sol)], cwd=tmp_path, check=True, capture_output=True)
    lines = sol.read_text().splitlines()[1:]
    return [float(line.split()[3]) for line in lines if line.split()[1].startswith('C')]


def test_wyndor_lp_through_modelling_objects(tmp_path):
    p, x, y, rows = wyndor()
    assert p.getProbStatusString() == 'lp_unstarted'
    p.solve()
    assert p.getSolution() == pytest.approx([2.0, 6.0])
    assert p.getObjVal() == pytest.approx(36.0)
    duals = clp_duals(tmp_path) or [0.0, 1.5, 1.0]
    assert p.getDual() == pytest.approx(duals)
    assert p.getDual(rows[2]) == pytest.approx(duals[2])
    # Slacks: 4 - 2, 12 - 12, 18 - 18.
    assert p.getSlack() == pytest.approx([2.0, 0.0, 0.0])
    assert p.getRCost() == pytest.approx([0.0, 0.0])
    assert p.getProbStatus() == q.lp_optimal
    assert p.getProbStatusString() == 'lp_optimal'
    # The same problem from the constructor's elements.
    x, y = q.var(), q.var()
    p = q.problem(x, y, [x <= 4, 2 * y <= 12, 3 * x + 2 * y <= 18], 3 * x + 5 * y, sense=q.maximize)
    p.solve()
    assert p.getSolution(x, y) == pytest.approx((2.0, 6.0))
    assert p.getObjVal() == pytest.approx(36.0)


def test_integer_program_optimum_and_mip_queries():
    # Max 5x + 4y s.t. 6x + 4y <= 24, x + 2y <= 6, x, y integer: 20 at (4, 0).
    p = q.problem()
    x, y = q.var(vartype=q.integer, name='x'), q.var(vartype=q.integer, name='y')
    p.addVariable(x, y)
    p.addConstraint(6 * x + 4 * y <= 24, x + 2 * y <= 6)
    p.setObjective(5 * x + 4 * y, sense=q.maximize)
    assert p.getProbStatusString() == 'mip_not_loaded'
    p.solve()
    assert p.getSolution() == pytest.approx([4.0, 0.0])
    assert p.getObjVal() == pytest.approx(20.0)
    assert p.getProbStatusString() == 'mip_optimal'
    assert p.getSlack() == pytest.approx([0.0, 2.0])
    with pytest.raises(q.SolverError, match='^Cannot retrieve dual variables in a MIP$'):
        p.getDual()
    with pytest.raises(q.SolverError, match='^Cannot retrieve reduced cost in a MIP$'):
        p.getRCost(x)


def test_get_solution_shapes_and_argument_forms():
    p, x, y, rows = wyndor()
    p.solve()
    other = q.var()
    cases = [
        ((), {}, [2.0, 6.0]),
        ((x,), {}, 2.0),
        (([x, y],), {}, [2.0, 6.0]),
        ((x, y), {}, (2.0, 6.0)),
        (('y',), {}, 6.0),
        ((1,), {}, 6.0),
        ((np.int32(0),), {}, 2.0),
        ((x + 2 * y,), {}, 14.0),
        (({'a': x, 'b': y},), {}, {'a': 2.0, 'b': 6.0}),
        (([[x, y], [x, y]],), {'flatten': True}, [2.0, 6.0, 2.0, 6.0]),
        ((np.array([y, x]),), {'flatten': True}, [6.0, 2.0]),
        ((x,), {'flatten': True}, 2.0),
    ]
    for args, kw, expected in cases:
        got = p.getSolution(*args, **kw)
        assert type(got) is type(expected), args
        assert got == pytest.approx(expected), args
    assert isinstance(p.getSolution(np.array([x, y])), np.ndarray)
    for args, kw in [((5,), {'flatten': True}), ((-1,), {'flatten': True}), ((['x', 'nosuch'],), {'flatten': True})]:
        with pytest.raises(q.ModelError, match='^Index out of range in '):
            p.getSolution(*args, **kw)
    with pytest.raises(q.ModelError, match='^Index out of range in '):
        p.getRCost(other)
    with pytest.raises(q.ModelError, match='^Index out of range in '):
        p.getDual(x <= 1)
    with pytest.raises(q.ModelError, match='need index, variable, constraint, or SOS'):
        p.getSlack(2.5)


def fixed_variables(p, values):
    """One variable per value, fixed at it and named v<value>."""
    vs = [q.var(lb=v, ub=v, name='v%d' % v) for v in values]
    p.addVariable(vs)
    return vs


@pytest.mark.parametrize('deleted', [[0], [2], [4], [3, 1], [4, 0, 2]])
def test_deleting_variables_keeps_positions_names_and_maps(deleted):
    p = q.problem()
    vs = fixed_variables(p, [10, 11, 12, 13, 14])
    p.delVariable([vs[k] for k in deleted] if len(deleted) > 1 else deleted[0])
    kept = [k for k in range(5) if k not in deleted]
    p.solve()
    assert p.getSolution() == pytest.approx([10.0 + k for k in kept])
    for position, k in enumerate(kept):
        assert p.getSolution(vs[k]) == pytest.approx(10 + k)
        assert p.getSolution('v%d' % (10 + k)) == pytest.approx(10 + k)
        assert p.getRCost(position) == pytest.approx(0.0)
    for k in deleted:
        with pytest.raises(q.ModelError, match='^Index out of range in '):
            p.getRCost(vs[k])
    # A deleted variable can come back; it takes the next column.
    p.addVariable(vs[deleted[0]])
    p.solve()
    assert p.getSolution(vs[deleted[0]]) == pytest.approx(10 + deleted[0])
    assert p.getSolution()[-1] == pytest.approx(10 + deleted[0])


@pytest.mark.parametrize('first,last', [(0, 0), (1, 3), (4, 4)])
def test_deleting_constraints_by_range_keeps_rows_in_step(first, last):
    p = q.problem()
    x = q.var(lb=0, ub=0)
    p.addVariable(x)
    rows = [q.constraint(x <= k, name='r%d' % k) for k in range(5)]
    p.addConstraint(rows)
    p.delConstraint(first=first, last=last)
    kept = [k for k in range(5) if not first <= k <= last]
    p.solve()
    # With x at 0 the slack of x <= k is k.
    assert p.getSlack() == pytest.approx(kept)
    assert p.getSlack(*[rows[k] for k in kept]) == pytest.approx(kept)
    assert p.getSlack(['r%d' % k for k in kept]) == pytest.approx(kept)
    with pytest.raises(q.ModelError, match='^Index out of range in '):
        p.getSlack(rows[first])


def test_deleting_sos_and_the_errors_of_the_deletes():
    p = q.problem()
    vs = fixed_variables(p, [1, 2, 3])
    sets = [q.sos(vs[:2], [1, 2]), q.sos(vs[1:], [1, 2], type=2), q.sos([0, 2], [1, 2])]
    p.addSOS(sets)
    assert p.attributes.sets == 3
    p.delSOS(sets[1])
    assert p.attributes.sets == 2
    with pytest.raises(q.ModelError, match='^SOS already added to problem$'):
        p.addSOS(sets[2])
    p.addSOS(sets[1])
    p.delSOS([sets[0], sets[1]])
    assert p.attributes.sets == 1
    with pytest.raises(q.ModelError, match='^SOS already added to problem$'):
        p.addSOS(sets[2])
    errors = [
        (p.delConstraint, {'first': 2, 'last': 1}, "Parameters 'first' or 'last' are out of range"),
        (p.delVariable, {'first': 2, 'last': 1}, "Parameter 'first' must be less than, or equal to, 'last'"),
        (p.delSOS, {}, 'At least one parameter must be specified'),
        (p.delVariable, {'index': 0, 'first': 0, 'last': 1},
         "Parameters 'first' and 'last' cannot be specified if 'index' is also specified"),
        (p.delVariable, {'last': 1}, "Parameters 'first' and 'last' must be both nonnegative when specified"),
    ]
    for method, kw, message in errors:
        with pytest.raises(q.ModelError) as e:
            method(**kw)
        assert str(e.value) == message


def test_add_errors_and_nesting():
    p = q.problem()
    x, y = q.var(name='x'), q.var(name='y')
    assert p.addVariable() is None and p.addVariable([]) is None and p.addConstraint() is None
    p.addVariable(x, y)
    for method, arg, message in [
        (p.addVariable, x, 'Variable already added to problem'),
        (p.addVariable, 3, 'Incorrect objects added as variables to problem'),
        (p.addVariable, np.array([1.5]), 'Incorrect objects added as variables to problem'),
        (p.addVariable, q.var(vartype=q.semicontinuous, lb=0, ub=4, threshold=5),
         'Incorrect semi-continuous, semi-integer, or partially integer variable; '
         'check that its threshold is between its lower and upper bounds'),
        (p.addConstraint, x + y, 'Invalid constraint'),
        (p.addConstraint, q.var(name='u') <= 1,
         'Variable in linear part of constraint has not been added to problem yet: u'),
        (p.addConstraint, q.var(name='v') == 0,
         'Variable in linear term defining constraint has not been added to problem yet: v'),
        (p.addSOS, x, 'Object added is not a SOS'),
        (p.addSOS, q.sos([x, q.var()], [1, 2]), 'SOS contains variable that was not added to the problem'),
    ]:
        with pytest.raises(q.ModelError) as e:
            method(arg)
        assert str(e.value) == message
    c = x + y <= 3
    p.addConstraint(c)
    with pytest.raises(q.ModelError, match='^Constraint already added to problem$'):
        p.addConstraint([x >= 0, c])
    # The row before the error stays, in step with its constraint.
    assert p.attributes.rows == 2
    deep = x >= 1
    nested = deep
    for _ in range(31):
        nested = [nested]
    p.addConstraint(nested)
    with pytest.raises(q.ModelError, match='Maximum recursion'):
        p.addConstraint([nested])
    assert p.attributes.rows == 3


def test_constraints_in_mixed_nesting_get_consecutive_rows():
    p = q.problem()
    x, y = q.var(lb=1, ub=1), q.var(lb=2, ub=2)
    p.addVariable(x, y)
    a, b, c, d = x >= 0, x <= 5, y == 2, x + y <= 10
    p.addConstraint(a, [b, (g for g in [c])], {'k': d})
    p.solve()
    # Slacks in row order: 0 - 1, 5 - 1, 2 - 2, 10 - 3.
    assert p.getSlack() == pytest.approx([-1.0, 4.0, 0.0, 7.0])
    assert p.getSlack(d, a) == pytest.approx([7.0, -1.0])


def test_indicators_act_on_their_value_and_refuse_bad_conditions():
    def solved(condition_value, fixed):
        p = q.problem()
        x, y = q.var(ub=10), q.var(ub=10)
        z = q.var(vartype=q.binary, lb=fixed, ub=fixed, name='z')
        p.addVariable(x, y, z)
        p.addIndicator(z == condition_value, x + y <= 4)
        p.setObjective(x + y, sense=q.maximize)
        p.solve()
        return p.getObjVal()

    assert solved(1, 1) == pytest.approx(4.0)
    assert solved(1, 0) == pytest.approx(20.0)
    assert solved(0, 0) == pytest.approx(4.0)
    assert solved(0, 1) == pytest.approx(20.0)

    p = q.problem()
    x, y = q.var(name='x'), q.var(name='y')
    z = q.var(vartype=q.binary, name='z')
    p.addVariable(x, y, z)
    p.addIndicator((z == 1, x <= 3), (z == 0, y <= 3))
    assert p.attributes.rows == 2
    bad = [
        ((z == 2, x <= 1), 'Invalid condition for indicator constraints: must be z == 0 or z == 1'),
        ((2 * z == 2, x <= 1), 'Indicator variable must have coefficient 1'),
        ((z + x == 1, x <= 1), 'Invalid condition for indicator constraints: there must be exactly one variable'),
        ((z + x * x == 1, x <= 1), 'Invalid condition for indicator constraints: it cannot contain a quadratic expression'),
        ((q.var() == 1, x <= 1), 'Indicator variable has not been added to problem yet'),
        ((z == 1, q.exp(x) <= 1), 'Nonlinear indicator constraints are not allowed'),
        ((z == 1, 'x'), 'Invalid declaration of indicator constraints.'),
        (((z == 1, x <= 1), x <= 2), 'Invalid declaration of indicator constraints.\nThe problem.addIndicator'),
    ]
    for args, message in bad:
        with pytest.raises(q.ModelError) as e:
            p.addIndicator(*args)
        assert str(e.value).startswith(message), args
    assert p.attributes.rows == 2


def test_quadratic_objectives_keep_their_meaning():
    p = q.problem()
    x, y = q.var(lb=-10, ub=10), q.var(lb=-10, ub=10)
    p.addVariable(x, y)
    # x**2 - 4x has its minimum -4 at x = 2.
    p.setObjective(x ** 2 - 4 * x + 0 * y)
    p.solve()
    assert p.getSolution(x) == pytest.approx(2.0, abs=1e-5)
    assert p.getObjVal() == pytest.approx(-4.0, abs=1e-5)
    # x^2 + y^2 + xy - 3x - 3y: gradient 2x + y = 3, x + 2y = 3, so (1, 1) and -3;
    # the old objective is gone entirely.
    p.setObjective(x * x + y * y + x * y - 3 * x - 3 * y + 5)
    p.solve()
    assert p.getSolution() == pytest.approx([1.0, 1.0], abs=1e-5)
    assert p.getObjVal() == pytest.approx(2.0, abs=1e-5)
    with pytest.raises(q.ModelError):
        p.setObjective(x * q.var())
    p.solve()
    assert p.getObjVal() == pytest.approx(2.0, abs=1e-5)
    p.setObjective([x + y])
    assert p.attributes.qelems == 0
    p.solve()
    assert p.getObjVal() == pytest.approx(-20.0)


def test_objective_arguments_and_multiple_objectives():
    p = q.problem()
    x, y = q.var(), q.var()
    p.addVariable(x, y)
    p.addObjective(x + y, 2 * y, priority=1)
    assert p.attributes.objectives == 2
    assert p.getControl('priority', objidx=0) == 1 and p.getControl('priority', objidx=1) == 1
    p.setObjective(x + 3, objidx=1, weight=2.5)
    assert p.getControl('rhs', objidx=1) == pytest.approx(3.0)
    assert p.getControl('weight', objidx=1) == pytest.approx(2.5)
    errors = [
        (dict(objective=x * x, objidx=1), 'Quadratic and nonlinear objectives are not supported in multi-objective problems'),
        (dict(objective=q.exp(x)), 'Quadratic and nonlinear objectives are not supported in multi-objective problems'),
        (dict(objective=[x, y]), 'Use addObjective to add more than one objective to the problem'),
        (dict(objective=np.array([x, y])), 'Use addObjective to add more than one objective to the problem'),
        (dict(objective=x, sense=2), 'Invalid optimization sense: 2'),
        (dict(objective=x, objidx=1, sense=-1), 'All objectives must have the same sense.'),
        (dict(objective=x, objidx=-1), 'Invalid objective index'),
        (dict(objective='a'), 'Invalid object set as objective'),
    ]
    for kw, message in errors:
        with pytest.raises(q.ModelError) as e:
            p.setObjective(**kw)
        assert str(e.value).startswith(message), kw
    assert p.getAttrib('objsense') == 1
    p.setObjective(sense=q.maximize)
    assert p.getAttrib('objsense') == -1
    with pytest.raises(q.ModelError, match='^Invalid object set as objective$'):
        p.addObjective('a')


def test_nonlinear_objective_installed_and_removed_leaves_counts():
    p = q.problem()
    x, y = q.var(name='x', lb=1, ub=2), q.var(name='y')
    p.addVariable(x, y)
    p.addConstraint(x + y <= 3)
    before = (p.attributes.rows, p.attributes.cols)
    p.setObjective(q.exp(x) + 2 * y)
    assert (p.attributes.rows, p.attributes.cols) == (before[0] + 1, before[1] + 1)
    # The transfer row and column go only with their objective.
    with pytest.raises(q.ModelError, match='nonlinear objective cannot be deleted'):
        p.delVariable(2)
    with pytest.raises(q.ModelError, match='nonlinear objective cannot be deleted'):
        p.delConstraint(1)
    # Rows and columns added after the transfer pair keep their places.
    z = q.var(name='z', lb=7, ub=7)
    p.addVariable(z)
    late = z <= 9
    p.addConstraint(late)
    # An objective the problem cannot take leaves the nonlinear one alone.
    with pytest.raises(q.ModelError, match='has not been added to problem yet'):
        p.setObjective(x + q.var())
    assert (p.attributes.rows, p.attributes.cols) == (before[0] + 2, before[1] + 2)
    # z moves down with the transfer column and keeps its coefficient:
    # min x + y + z over x in [1, 2], y >= 0, z = 7 is 8.
    p.setObjective(x + y + z)
    assert (p.attributes.rows, p.attributes.cols) == (before[0] + 1, before[1] + 1)
    p.solve()
    assert p.getObjVal() == pytest.approx(8.0)
    assert p.getSolution(z) == pytest.approx(7.0)
    assert p.getSlack(late) == pytest.approx(2.0)
    p.delVariable(z)
    p.delConstraint(late)
    assert (p.attributes.rows, p.attributes.cols) == before


def test_evaluate_against_a_problems_columns():
    p = q.problem()
    x, y = q.var(lb=2, ub=2), q.var(lb=3, ub=3)
    p.addVariable(x, y)
    p.solve()
    assert q.evaluate(x * y + 1, problem=p) == pytest.approx(7.0)
    assert q.evaluate([x, 2 * y], problem=p, solution=[10, 20]) == pytest.approx([10.0, 40.0])
    assert q.evaluate(x, problem=p, solution=np.array([5.0, 6.0])) == pytest.approx(5.0)
    with pytest.raises(q.InterfaceError, match='expected 2, found 1'):
        q.evaluate(x, problem=p, solution=[1.0])
    with pytest.raises(q.ModelError, match='does not belong to problem'):
        q.evaluate(q.var(), problem=p)


def test_nonlinear_rows_move_the_queries_to_the_nonlinear_component():
    p = q.problem()
    x, y = q.var(name='x', ub=3), q.var(name='y')
    p.addVariable(x, y)
    p.addConstraint(q.sin(x) + y <= 1, x + y <= 5)
    assert p.getProbStatusString() == 'nlp_unstarted'
    with pytest.raises(q.SolverError, match=r'^getSlack: no solution available \(problem status nlp_unstarted\)$'):
        p.getSlack()
    p.setObjective(x + y, sense=q.maximize)
    p.nlpoptimize()
    # x at its bound 3, y = 1 - sin 3; the reduced cost of x is 1 - cos 3.
    assert p.getSolution() == pytest.approx([3.0, 1.0 - math.sin(3.0)], abs=1e-6)
    assert p.getRCost(x) == pytest.approx(1.0 - math.cos(3.0), abs=1e-6)
    assert len(p.getSlack()) == 2
    # A column that a formula reads stays, and so does its place.
    with pytest.raises(q.SolverError, match='read by the nonlinear formula'):
        p.delVariable(x)
    p.delVariable(y)
    # The solution found is of the problem before the deletion.
    with pytest.raises(q.SolverError, match='problem status nlp_solution; .*other rows or columns'):
        p.getRCost(x)
    p.nlpoptimize()
    assert p.getRCost(x) == pytest.approx(1.0, abs=1e-6)
    with pytest.raises(q.ModelError, match='^Index out of range in getRCost: variable y is not in the problem$'):
        p.getRCost(y)
