"""Answers a user can trust: no values before a solve or after a failed one,
no bound lost in a chained comparison, no NaN taken as a free row or an
objective, queries that describe the last solve, the objective at the point
returned, maximisations and names that survive a file, and error texts that
name what they refuse. Each case carries its outcome worked out by hand.

Files are written in a fresh temporary directory.
"""
import math
import os
import subprocess
import sys

import numpy as np
import pytest

import quarvo as q

NAN = float('nan')
HALF_SQRT2 = math.sqrt(0.5)


@pytest.fixture(autouse=True)
def in_tmp(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)


def small_lp():
    """min x + 3y  s.t.  r: x + y >= 2,  x <= 3,  x >= 1, y >= 0.5: the
    optimum puts y at its bound and x = 1.5: 1.5 + 1.5 = 3."""
    p = q.problem()
    p.setOutputEnabled(False)
    x, y = q.var(name='x', lb=1), q.var(name='y', lb=0.5)
    p.addVariable(x, y)
    r = q.constraint(x + y >= 2, name='r')
    p.addConstraint(r, x <= 3)
    p.setObjective(x + 3 * y)
    return p, x, y, r


# ---- Results before a solve, and after a failed one ---------------------------------

QUERIES = [
    ('getSolution', lambda p, x, r: p.getSolution(), 'solution'),
    ('getSolution', lambda p, x, r: p.getSolution(x), 'solution'),
    ('getObjVal', lambda p, x, r: p.getObjVal(), 'solution'),
    ('getDual', lambda p, x, r: p.getDual(r), 'dual solution'),
    ('getSlack', lambda p, x, r: p.getSlack(r), 'solution'),
    ('getRCost', lambda p, x, r: p.getRCost(x), 'dual solution'),
    ('evaluate', lambda p, x, r: q.evaluate(2 * x, problem=p), 'solution'),
]


@pytest.mark.parametrize('call,query,kind', QUERIES)
def test_no_values_before_a_solve(call, query, kind):
    # Once zeros outside the bounds (x >= 1 answered 0.0) and a slack of 10.
    p, x, y, r = small_lp()
    with pytest.raises(q.SolverError, match=r'^%s: no %s available \(problem status lp_unstarted\)$' % (call, kind)):
        query(p, x, r)
    assert p.getProbStatusString() == 'lp_unstarted'


def test_the_lp_answers_and_their_signs():
    p, x, y, r = small_lp()
    p.solve()
    assert p.getSolution() == pytest.approx([1.5, 0.5])
    assert p.getObjVal() == pytest.approx(3.0)
    # The dual is the objective's change per unit of the right-hand side:
    # x takes it, at cost 1. The slack is rhs - activity; the reduced cost
    # is c - A'y: y's cost 3 less 1 is 2, x's is 0.
    assert p.getDual(r) == pytest.approx(1.0)
    assert p.getSlack(r) == pytest.approx(0.0)
    assert p.getRCost() == pytest.approx([0.0, 2.0])
    assert p.getSlack() == pytest.approx([0.0, 1.5])   # 3 - 1.5 on x <= 3


def test_a_mip_without_an_incumbent_has_no_objective():
    p = q.problem()
    p.setOutputEnabled(False)
    z = q.var(vartype=q.integer, ub=5, name='z')
    p.addVariable(z)
    p.addConstraint(2 * z == 3)      # no integer solution
    p.setObjective(z)
    for query in (p.getObjVal, p.getSolution, p.getSlack):
        with pytest.raises(q.SolverError, match=r'no solution available \(problem status mip_not_loaded;'):
            query()
    p.solve()
    assert p.getProbStatusString() == 'mip_infeas'
    with pytest.raises(q.SolverError, match=r'^getObjVal: no solution available \(problem status mip_infeas;'):
        p.getObjVal()


def test_a_failed_solve_leaves_no_answers_of_the_one_before():
    p, x, y, r = small_lp()
    p.solve()
    assert p.getObjVal() == pytest.approx(3.0)
    # A piecewise-linear constraint is solved as a MIP only: the LP
    # optimisation fails, and nothing of the first solve is handed back
    # as its answer.
    t = q.var(name='t')
    p.addVariable(t)
    p.addpwlcons([x], [t], [0], [0, 1, 2], [0, 1, 0])
    with pytest.raises(q.SolverError, match='solved as a MIP'):
        p.lpoptimize()
    assert p.getProbStatusString() == 'mip_not_loaded'
    with pytest.raises(q.SolverError, match='no solution available'):
        p.getSolution()
    with pytest.raises(q.SolverError, match='no solution available'):
        p.getObjVal()


def test_an_infeasible_lp_answers_no_values():
    p, x, y, r = small_lp()
    p.addConstraint(x + y <= 1)
    p.solve()
    assert p.getProbStatusString() == 'lp_infeas'
    with pytest.raises(q.SolverError, match=r'^getSolution: no solution available \(problem status lp_infeas\)$'):
        p.getSolution()


# ---- Chained comparisons ----------------------------------------------------------------

def test_a_chained_comparison_cannot_drop_a_bound():
    # 1 <= x - y <= 4 is (1 <= x - y) and (x - y <= 4): the first part,
    # true as an object, was dropped and the LP came out unbounded.
    x, y = q.var(name='x'), q.var(name='y')
    with pytest.raises(q.ModelError, match=r'quarvo\.constraint\(body=\.\.\., lb=\.\.\., ub=\.\.\.\)'):
        1 <= x - y <= 4
    with pytest.raises(q.ModelError, match='no truth value'):
        bool(x >= 1)
    # The range row the message names: max x - y over it is 4, min 1.
    c = q.constraint(body=x - y, lb=1, ub=4)
    for sense, optimum in ((q.maximize, 4.0), (q.minimize, 1.0)):
        p = q.problem()
        p.setOutputEnabled(False)
        p.addVariable(x, y)
        p.addConstraint(c)
        p.setObjective(x - y, sense=sense)
        p.solve()
        assert (p.getProbStatusString(), p.getObjVal()) == ('lp_optimal', pytest.approx(optimum))


# ---- NaN ----------------------------------------------------------------------------------

@pytest.mark.parametrize('build,message', [
    (lambda x, y: y <= NAN, r'^Invalid constraint y <= nan: its bound is NaN'),
    (lambda x, y: NAN >= y, r'^Invalid constraint y <= nan: its bound is NaN'),
    (lambda x, y: x + NAN <= 3, r'^Invalid constraint nan \+ x <= 3: its bound is NaN'),
    (lambda x, y: q.var(lb=NAN, ub=NAN), r'^Invalid lower bound of variable C\d+: NaN is not a bound$'),
    (lambda x, y: q.var(name='t', vartype=q.semicontinuous, threshold=NAN), '^Invalid threshold of variable t'),
    (lambda x, y: q.constraint(body=x, ub=NAN, name='c'), '^Invalid upper bound of constraint c'),
    (lambda x, y: setattr(x, 'ub', NAN), '^Invalid upper bound of variable x'),
])
def test_nan_is_no_bound(build, message):
    x, y = q.var(name='x'), q.var(name='y')
    with pytest.raises(q.ModelError, match=message):
        build(x, y)
    assert x.ub == 1e20


@pytest.mark.parametrize('act,message', [
    (lambda p, x, y: p.addConstraint(NAN * x + y <= 3), r'^Invalid constraint R\d+: the coefficient of x is NaN$'),
    (lambda p, x, y: p.addConstraint(q.constraint(body=NAN * x * y + y, ub=1, name='k')),
     '^Invalid constraint k: the coefficient of x\\*y is NaN$'),
    (lambda p, x, y: p.addIndicator(p.getVariable(2) == 1, NAN * x <= 1), 'coefficient of x is NaN'),
    (lambda p, x, y: p.setObjective(x + y + NAN), '^Invalid objective: its constant is NaN$'),
    (lambda p, x, y: p.setObjective(NAN * x + y), '^Invalid objective: the coefficient of x is NaN$'),
    (lambda p, x, y: p.setObjective(q.sin(x) * NAN), 'nonlinear part is NaN'),
    (lambda p, x, y: p.setObjective(x, weight=NAN), '^setObjective: weight is NaN$'),
    (lambda p, x, y: p.addObjective(y, reltol=NAN), '^addObjective: reltol is NaN$'),
    (lambda p, x, y: p.addobj([0], [1.0], 1, NAN), '^addobj: the weight is NaN$'),
])
def test_nan_never_reaches_the_problem(act, message):
    # setObjective(x + y + nan) once ended "optimal" with objective NaN;
    # a NaN coefficient in a row gave a silent wrong optimum.
    p = q.problem()
    p.setOutputEnabled(False)
    x, y, b = q.var(name='x', ub=2), q.var(name='y', ub=3), q.var(name='b', vartype=q.binary)
    p.addVariable(x, y, b)
    p.setObjective(x + y, sense=q.maximize)
    with pytest.raises(q.ModelError, match=message):
        act(p, x, y)
    assert (p.attributes.rows, p.attributes.objectives) == (0, 1)
    p.solve()
    assert p.getObjVal() == pytest.approx(5.0)


# The optimizer-bound methods hand their arrays to the library, whose own
# screen refuses a NaN there; run apart, since a NaN that got through could
# end the interpreter.
LIBRARY_SCREEN = [
    'p.chgrhs([0], [nan])',
    'p.chgobj([0], [nan])',
    'p.addcols([1.0], [0, 0], [], [], [nan], [nan])',
    "p.loadproblem('w', ['L'], [nan], None, [1.0], [0, 1], None, [0], [1.0], [0], [10])",
]


@pytest.mark.parametrize('call', LIBRARY_SCREEN)
def test_nan_in_the_optimizer_bound_methods_is_refused(call):
    # max x  s.t.  x <= 4, 0 <= x <= 10: 4. chgrhs([0], [nan]) once made
    # the row free and the optimum 10 (20 on a larger problem). A refused
    # change leaves the problem as it was.
    script = '\n'.join([
        'import quarvo',
        'nan = float("nan")',
        'p = quarvo.problem()',
        'p.setOutputEnabled(False)',
        "p.loadproblem('w', ['L'], [4], None, [1], [0, 1], None, [0], [1.0], [0], [10])",
        'p.chgobjsense(-1)',
        'try:',
        '    ' + call,
        'except (quarvo.SolverError, quarvo.ModelError, quarvo.InterfaceError) as e:',
        '    print("refused:", e)',
        'print("columns", p.attributes.cols)',
        'p.lpoptimize()',
        'print("optimum", p.getObjVal())',
    ])
    package = os.path.dirname(os.path.dirname(os.path.abspath(q.__file__)))
    env = dict(os.environ, PYTHONPATH=package)
    done = subprocess.run([sys.executable, '-c', script], capture_output=True, text=True, env=env)
    assert done.returncode == 0, done.stderr[-2000:]
    assert 'refused:' in done.stdout, done.stdout
    assert 'columns 1\noptimum 4.0\n' in done.stdout, done.stdout


# ---- Queries describe the last solve -------------------------------------------------------

def disc():
    """max x + y  s.t.  x^2 + y^2 <= 1: sqrt 2 at (1/sqrt 2, 1/sqrt 2). The
    optimum of the disc of radius sqrt(r) is sqrt(2r), whose derivative in
    r at 1 is 1/sqrt 2: the dual of the row."""
    p = q.problem()
    p.setOutputEnabled(False)
    x, y = q.var(name='x', lb=-5), q.var(name='y', lb=-5)
    p.addVariable(x, y)
    row = q.constraint(x * x + y * y <= 1, name='disc')
    p.addConstraint(row)
    p.setObjective(x + y, sense=q.maximize)
    return p, x, y, row


def test_the_disc_qcqp_through_the_nonlinear_solve():
    p, x, y, row = disc()
    p.nlpoptimize()
    # Once getObjVal gave 0.0 and the status "lp_unstarted" here.
    assert p.getProbStatusString() == 'nlp_solution'
    assert p.getProbStatus() == 1
    assert p.getObjVal() == pytest.approx(math.sqrt(2), abs=1e-6)
    assert p.getSolution() == pytest.approx([HALF_SQRT2, HALF_SQRT2], abs=1e-6)
    assert p.getSolution(x + y) == pytest.approx(math.sqrt(2), abs=1e-6)
    assert p.getDual(row) == pytest.approx(HALF_SQRT2, abs=1e-5)
    assert p.getSlack(row) == pytest.approx(0.0, abs=1e-6)
    assert p.getRCost() == pytest.approx([0.0, 0.0], abs=1e-6)
    # An LP solve after it is the last solve, and every query answers for
    # it: the disc replaced by x + y <= 1, whose optimum is 1 with dual 1.
    p.delConstraint(row)
    square = q.constraint(x + y <= 1, name='square')
    p.addConstraint(square)
    p.lpoptimize()
    assert (p.getProbStatusString(), p.getProbStatus()) == ('lp_optimal', 1)
    assert p.getObjVal() == pytest.approx(1.0)
    assert p.getSolution(x + y) == pytest.approx(1.0)
    assert p.getDual(square) == pytest.approx(1.0) and p.getSlack(square) == pytest.approx(0.0)


def test_an_lp_solve_after_a_nonlinear_one_answers_for_itself():
    # max x + y  s.t.  sin x + y <= 1,  x + y <= 5,  x <= 3: x = 3 and
    # y = 1 - sin 3. Without the sine row the LP's optimum is 5.
    p = q.problem()
    p.setOutputEnabled(False)
    x, y = q.var(name='x', ub=3), q.var(name='y')
    p.addVariable(x, y)
    curve = q.constraint(q.sin(x) + y <= 1, name='curve')
    p.addConstraint(curve, x + y <= 5)
    p.setObjective(x + y, sense=q.maximize)
    assert p.getProbStatusString() == 'nlp_unstarted'
    p.nlpoptimize()
    assert p.getProbStatusString() == 'nlp_solution'
    assert p.getObjVal() == pytest.approx(4.0 - math.sin(3.0), abs=1e-6)
    p.delConstraint(curve)
    p.lpoptimize()
    assert p.getProbStatusString() == 'lp_optimal'
    assert p.getObjVal() == pytest.approx(5.0)
    assert p.getSolution(x + y) == pytest.approx(5.0) and p.getSlack() == pytest.approx([0.0])


# ---- The objective at the point -------------------------------------------------------------

def test_a_small_qp_ends_at_its_optimum():
    # min x^2 + 2y^2  s.t.  x + y >= 1: x = 2y, so 2/3 at (2/3, 1/3); the
    # optimum of x + y >= r is (2/3) r^2, whose derivative 4/3 is the dual.
    p = q.problem()
    p.setOutputEnabled(False)
    x, y = q.var(name='x'), q.var(name='y')
    p.addVariable(x, y)
    r = x + y >= 1
    p.addConstraint(r)
    p.setObjective(x * x + 2 * y * y)
    p.solve()
    sx, sy = p.getSolution()
    assert (sx, sy) == (pytest.approx(2 / 3, abs=1e-9), pytest.approx(1 / 3, abs=1e-9))
    assert p.getObjVal() == pytest.approx(2 / 3, abs=1e-9)
    assert p.getObjVal() == pytest.approx(sx * sx + 2 * sy * sy, abs=1e-12)
    assert p.getDual(r) == pytest.approx(4 / 3, abs=1e-9)


@pytest.mark.parametrize('sense', [q.minimize, q.maximize])
def test_a_markowitz_qp_meets_its_optimality_conditions(sense):
    # min x'Sx (or max -x'Sx) s.t. sum x = 1, mu'x >= 0.12, x >= 0; checked
    # with NumPy: the objective at the point, stationarity with the
    # reported duals and reduced costs, complementarity, feasibility.
    rng = np.random.default_rng(3)
    n = 25
    F = rng.normal(size=(n, n))
    S = F @ F.T / n + 0.01 * np.eye(n)
    mu = rng.uniform(0.01, 0.2, n)
    sign = 1.0 if sense == q.minimize else -1.0
    p = q.problem()
    p.setOutputEnabled(False)
    x = [q.var(name='a%d' % i) for i in range(n)]
    p.addVariable(x)
    p.addConstraint(q.Sum(x) == 1, q.Sum(mu[i] * x[i] for i in range(n)) >= 0.12)
    p.setObjective(sign * q.Sum(S[i, j] * x[i] * x[j] for i in range(n) for j in range(n)), sense=sense)
    p.solve()
    assert p.getProbStatusString() == 'lp_optimal'
    v = np.array(p.getSolution())
    duals, djs = np.array(p.getDual()), np.array(p.getRCost())
    assert p.getObjVal() == pytest.approx(sign * v @ S @ v, rel=1e-12)
    assert np.abs(sign * 2 * S @ v - duals[0] - duals[1] * mu - djs).max() < 1e-9
    assert np.abs(v * djs).max() < 1e-12 and v.min() >= -1e-12
    assert v.sum() == pytest.approx(1.0, abs=1e-12) and mu @ v >= 0.12 - 1e-12


# ---- Files ---------------------------------------------------------------------------------------

@pytest.mark.parametrize('filename,flags,marker', [('m.mps', '', 'OBJSENSE\n    MAX\n'), ('m.lp', 'l', 'Maximize\n')])
def test_a_maximisation_survives_its_file(filename, flags, marker):
    # max 3x + 5y + 2  s.t.  3x + 2y <= 18, x <= 4, y <= 6: 38 at (2, 6).
    # It once came back as the minimisation of the negation (sense 1, -38).
    p = q.problem()
    p.setOutputEnabled(False)
    x, y = q.var(name='x', ub=4), q.var(name='y', ub=6)
    p.addVariable(x, y)
    p.addConstraint(3 * x + 2 * y <= 18)
    p.setObjective(3 * x + 5 * y + 2, sense=q.maximize)
    p.write(filename, flags)
    assert marker in open(filename).read()
    back = q.problem()
    back.setOutputEnabled(False)
    back.read(filename, flags)
    assert back.getAttrib('objsense') == -1.0
    back.solve()
    assert back.getObjVal() == pytest.approx(38.0)
    assert back.getSolution() == pytest.approx([2.0, 6.0])


@pytest.mark.parametrize('filename,flags,written', [
    ('n.lp', 'l', ['C1', 'ok', 'C3', 'C4', 'C5']),
    ('n.mps', '', ['C1', 'ok', 'x:y', 'C4', 'C5']),
])
def test_only_the_names_a_format_cannot_hold_are_replaced(capfd, filename, flags, written):
    # One name with a blank once replaced all 17 names of a problem, with a
    # message only at a higher output level.
    p = q.problem()
    names = ['a b', 'ok', 'x:y', 'ok', 'C5']
    vs = [q.var(name=n) for n in names]
    p.addVariable(vs)
    p.addConstraint(q.Sum(vs) <= 1)
    p.setObjective(q.Sum(vs))
    capfd.readouterr()
    p.write(filename, flags)
    out = capfd.readouterr().out
    fmt = 'LP' if flags else 'MPS'
    assert 'The %s file cannot hold the name "a b" of column 0: it is written as C1.' % fmt in out
    assert 'The %s file cannot hold the name "ok" of column 3: it is written as C4.' % fmt in out
    assert ('"x:y"' in out) == (fmt == 'LP')
    back = q.problem()
    back.read(filename, flags)
    assert [v.name for v in back.getVariable()] == written


def test_names_of_any_length_through_the_optimizer_methods():
    # Through loadproblem (and addnames) a name keeps every byte, through
    # a file too; addVariable gives the optimizer at most 150 bytes.
    long = 'n' * 1000
    p = q.problem()
    p.setOutputEnabled(False)
    p.loadproblem('long', ['L'], [1], None, [1], [0, 1], None, [0], [1.0], [0], [1], colnames=[long])
    p.write('long.mps')
    back = q.problem()
    back.setOutputEnabled(False)
    back.read('long.mps')
    assert [v.name for v in back.getVariable()] == [long]


# ---- Error texts name what they refuse ---------------------------------------------------------

@pytest.mark.parametrize('act,error,message', [
    (lambda p, x: p.setControl('feastoll', 1e-6), q.InterfaceError,
     "^Incorrect control name in setControl: 'feastoll'$"),
    (lambda p, x: p.getControl('maxtme'), q.InterfaceError, "^Requested value of an unknown control: 'maxtme'$"),
    (lambda p, x: p.getAttrib('colss'), q.InterfaceError, "^Requested value of an unknown attribute: 'colss'$"),
    (lambda p, x: p.controls.feastoll, q.InterfaceError, "^Incorrect control name: 'feastoll'$"),
    (lambda p, x: x <= 'ten', q.ModelError, r"^Invalid constraint x <= 'ten': 'ten' \(of type str\) is not a number"),
    (lambda p, x: p.getSolution('yy'), q.InterfaceError, "out-of-range index: no column is named 'yy'$"),
    (lambda p, x: p.getSolution(['yy'], flatten=True), q.ModelError,
     "^Index out of range in getSolution: no column is named 'yy'$"),
    (lambda p, x: p.getSlack(7), q.ModelError,
     '^Index out of range in getSlack: row index 7, the problem has 1 rows$'),
    (lambda p, x: p.getRCost(q.var(name='w')), q.ModelError,
     '^Index out of range in getRCost: variable w is not in the problem$'),
    (lambda p, x: p.setObjective(x + q.var(name='w')), q.ModelError,
     '^Variable in linear part of objective has not been added to problem yet: w$'),
])
def test_error_texts_name_the_refused_value_and_the_call(act, error, message):
    p = q.problem()
    p.setOutputEnabled(False)
    x = q.var(name='x', ub=1)
    p.addVariable(x)
    p.addConstraint(x <= 1)
    p.setObjective(x)
    p.solve()
    with pytest.raises(error, match=message):
        act(p, x)
