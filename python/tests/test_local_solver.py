"""The nonlinear path with each of its local solvers (the control
zlv_solver: 0 the successive linear programming, 1 libzelvio1310): published
problems through solve() and nlpoptimize() to their optima, the queries
describing that solve, infeasibility, the choice of the solver and the
multistart presets that run it; and the successive linear programming on
scalable problems of thousands of columns."""
import os
import subprocess
import sys

import numpy as np
import pytest

import quarvo
import scalable
from published import PROBLEMS, agrees

SOLVERS = {'slp': 0, 'zelvio': 1}


def quiet(p, solver):
    p.setOutputEnabled(False)
    p.controls.zlv_solver = SOLVERS[solver]


@pytest.mark.parametrize('how', ['solve', 'nlpoptimize'])
@pytest.mark.parametrize('solver', SOLVERS)
@pytest.mark.parametrize('name', PROBLEMS)
def test_published_problems_reach_their_optimum(name, solver, how):
    published = PROBLEMS[name]
    p, x = published.build()
    quiet(p, solver)
    if how == 'solve':
        assert p.solve() == (quarvo.SolveStatus.COMPLETED, quarvo.SolStatus.OPTIMAL)
    else:
        assert p.nlpoptimize() is None
    assert p.getProbStatus() == quarvo.nlp_solution and p.getProbStatusString() == 'nlp_solution'
    point = p.getSolution(x)
    objective = p.getObjVal()
    assert agrees(objective, published.fstar), (objective, published.fstar)
    # The objective reported is the objective at the point reported.
    assert objective == pytest.approx(published.objective(point), rel=1e-9, abs=1e-9)
    assert point == pytest.approx(published.xstar, abs=1e-4)
    assert p.getAttrib('qslp_iter') > 0
    # Every row holds at the point: slacks on the right side of their rows.
    slacks, kinds = p.getSlack(), []
    p.getrowtype(kinds, 0, p.attributes.rows - 1)
    assert len(slacks) == len(kinds) == len(p.getDual())
    for row, (kind, slack) in enumerate(zip(kinds, slacks)):
        assert {'L': slack >= -1e-6, 'G': slack <= 1e-6, 'E': abs(slack) <= 1e-6}[kind], (row, kind, slack)


@pytest.mark.parametrize('solver', SOLVERS)
def test_multipliers_of_a_disc_by_hand(solver):
    """min x + y over x^2 + y^2 <= 2, quadratic row or formula: the optimum
    -(1, 1); with c - y grad r = 0 the dual is -1/2 (1/2 when maximising),
    the slack 0, and the column duals 0."""
    for body in ('quadratic', 'formula'):
        x, y = quarvo.var(lb=-10), quarvo.var(lb=-10)
        p = quarvo.problem()
        p.addVariable(x, y)
        disc = x * x + y * y if body == 'quadratic' else quarvo.sqrt(x * x + y * y) ** 2
        p.addConstraint(disc <= 2)
        for sense, corner in ((quarvo.minimize, -1.0), (quarvo.maximize, 1.0)):
            p.setObjective(x + y, sense=sense)
            quiet(p, solver)
            p.solve()
            assert p.getSolution([x, y]) == pytest.approx([corner, corner], abs=1e-6), body
            assert p.getObjVal() == pytest.approx(2 * corner, abs=1e-6)
            assert p.getDual()[0] == pytest.approx(corner / 2, abs=1e-6), (body, sense)
            assert p.getSlack()[0] == pytest.approx(0.0, abs=1e-6)
            assert p.getRCost([x, y]) == pytest.approx([0.0, 0.0], abs=1e-6)


@pytest.mark.parametrize('objective', [None, 'x', 'x*x'])
@pytest.mark.parametrize('solver', SOLVERS)
def test_an_infeasible_pair_of_rows_ends_infeasible(solver, objective):
    """sqrt(x^2 + y^2) <= 1 and x + y >= 3 have no common point; both
    solvers say so within a few dozen iterations, from the origin, where
    the norm has no derivative."""
    x, y = quarvo.var(lb=-quarvo.infinity), quarvo.var(lb=-quarvo.infinity)
    p = quarvo.problem()
    p.addVariable(x, y)
    p.addConstraint(quarvo.sqrt(x ** 2 + y ** 2) <= 1, x + y >= 3)
    if objective is not None:
        p.setObjective(eval(objective))
    quiet(p, solver)
    assert p.solve() == (quarvo.SolveStatus.COMPLETED, quarvo.SolStatus.INFEASIBLE)
    assert p.getProbStatusString() == 'nlp_locally_infeasible'
    # A proof of infeasibility, not a limit reached.
    assert 0 < p.getAttrib('qslp_iter') < 1000
    # The point it stopped at is the nearest the two rows come: the corner
    # (1.5, 1.5), or a point of the disc's edge towards it.
    point = p.getSolution([x, y])
    assert point[0] + point[1] <= 3 + 1e-6 and point == pytest.approx([point[1], point[0]], abs=1e-2)


def test_the_default_is_the_local_solver_library_and_the_flag_s():
    assert quarvo.controls.zlv_solver == -1
    p, x = PROBLEMS['hs071'].build()
    assert p.controls.zlv_solver == -1
    lines = []
    p.setcbmessage(lambda prob, data, text, msgtype: lines.append(text))
    p.solve()
    assert any(text is not None and text.startswith('Nonlinear optimisation by Zelvio 13.') for text in lines)
    with pytest.raises(quarvo.SolverError, match='local solver'):
        p.controls.zlv_solver = 2
    # A linear problem goes to the nonlinear path with the flag s.
    a, b = quarvo.var(ub=2), quarvo.var(ub=3)
    q = quarvo.problem()
    q.addVariable(a, b)
    q.addConstraint(a + 2 * b <= 7)
    q.setObjective(a + b, sense=quarvo.maximize)
    q.setOutputEnabled(False)
    assert q.optimize('s') == (quarvo.SolveStatus.COMPLETED, quarvo.SolStatus.OPTIMAL)
    assert q.getAttrib('qslp_nlpstatus') == quarvo.nlp_solution
    assert q.getObjVal() == pytest.approx(4.5, abs=1e-6) and q.getSolution([a, b]) == pytest.approx([2, 2.5])


FALLBACK = '''
import sys
sys.path.insert(0, {tests!r})
import quarvo
from published import PROBLEMS
p, x = PROBLEMS['hs071'].build()
p.controls.zlv_solver = 1
p.solve()
print('RESULT', p.getObjVal(), p.getAttrib('qslp_iter'))
'''


def test_without_the_library_the_linear_programming_solves_with_a_message(tmp_path):
    env = dict(os.environ, QVRX_TEST_NOZELVIO='1')
    script = FALLBACK.format(tests=os.path.dirname(os.path.abspath(__file__)))
    out = subprocess.run([sys.executable, '-c', script], env=env, cwd=tmp_path, capture_output=True, text=True,
                         check=True).stdout
    assert 'The local solver libzelvio1310 cannot be loaded (it is switched off for this process' in out
    assert 'the successive linear programming solves in its place' in out
    assert 'by successive linear programming' in out and 'Zelvio 13.' not in out
    value = float(out.split('RESULT ')[1].split()[0])
    assert agrees(value, PROBLEMS['hs071'].fstar)


@pytest.mark.parametrize('preset', ['msset_zelvio_basic', 'msset_zelvio_extended', 'msset_solvers'])
def test_presets_run_the_local_solver(preset):
    """min (x^2 - 1)^2 + 0.3 x from x = 1.2 ends in the upper well, near
    0.96; random starts of the library find the lower one, near -1.04."""
    x = quarvo.var(lb=-3, ub=3)
    p = quarvo.problem()
    p.addVariable(x)
    p.setObjective((x ** 2 - 1) ** 2 + 0.3 * x)
    p.chgvar(x, initial=1.2)
    quiet(p, 'zelvio')
    solvers = []
    p.setcbmsjobstart(lambda prob, data, job, description: solvers.append(prob.getControl('zlv_solver')) or 0)
    p.msaddpreset('jobs', getattr(quarvo, preset), 4, None)
    p.nlpoptimize()
    if preset == 'msset_solvers':
        # The start point once with each solver: both end in the upper well.
        assert solvers == [0, 1] and p.getSolution(x) == pytest.approx(0.9601496, abs=1e-6)
    else:
        assert solvers == [1] * 4 and p.getSolution(x) == pytest.approx(-1.0355787, abs=1e-6)
    assert p.getAttrib('qslp_msjobs') == len(solvers)


@pytest.mark.parametrize('derivatives', ['never', 'always'])
@pytest.mark.parametrize('solver', SOLVERS)
def test_rosenbrock_through_a_user_function(solver, derivatives):
    """The library gets the user function's own first derivatives, or
    differences of it, and its quasi-Newton Hessian: the optimum (1, 1)."""
    def rosenbrock(a, b):
        value = 100 * (b - a * a) ** 2 + (1 - a) ** 2
        if derivatives == 'never':
            return value
        return value, -400 * a * (b - a * a) - 2 * (1 - a), 200 * (b - a * a)

    x, y = quarvo.var(lb=-5, ub=5), quarvo.var(lb=-5, ub=5)
    p = quarvo.problem()
    p.addVariable(x, y)
    p.chgvar(x, initial=-1.2)
    p.chgvar(y, initial=1.0)
    p.setObjective(quarvo.user(rosenbrock, x, y, derivatives=derivatives))
    quiet(p, solver)
    p.solve()
    assert p.getProbStatusString() == 'nlp_solution'
    assert p.getSolution([x, y]) == pytest.approx([1.0, 1.0], abs=1e-4)
    assert p.getObjVal() == pytest.approx(0.0, abs=1e-6)


@pytest.mark.parametrize('solver', SOLVERS)
def test_an_unbounded_problem_ends_unbounded(solver):
    """min -exp(x) over the free x: both solvers say unbounded, before the
    objective overflows."""
    x = quarvo.var(lb=-quarvo.infinity)
    p = quarvo.problem()
    p.addVariable(x)
    p.setObjective(-quarvo.exp(x))
    quiet(p, solver)
    assert p.solve() == (quarvo.SolveStatus.COMPLETED, quarvo.SolStatus.UNBOUNDED)
    assert p.getProbStatusString() == 'nlp_unbounded'
    assert p.getObjVal() <= -1e20


def separable_optimum(n):
    """Each x_i minimises exp(x) + x^2 / 2 - a_i x on [-1, 1]: the root of
    exp(x) + x = a_i, an increasing function, clipped to the bounds."""
    a = np.array([-1.0 + 5.0 * i / (n - 1) for i in range(n)])
    lo, hi = np.full(n, -1.0), np.full(n, 1.0)
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        low = np.exp(mid) + mid < a
        lo, hi = np.where(low, mid, lo), np.where(low, hi, mid)
    x = 0.5 * (lo + hi)
    return x, float(np.sum(np.exp(x) + 0.5 * x ** 2 - a * x))


def entropy_optimum(n):
    """max -sum x ln x with sum x = 1 and sum (i / n) x_i = 0.3: the Gibbs
    distribution x_i = exp(-beta i / n) / Z, beta where its mean is 0.3."""
    t = np.arange(n) / n

    def gibbs(beta):
        w = np.exp(-beta * t)
        return w / w.sum()

    lo, hi = 0.0, 50.0
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        lo, hi = (mid, hi) if gibbs(mid) @ t > 0.3 else (lo, mid)
    x = gibbs(0.5 * (lo + hi))
    return x, float(-np.sum(x * np.log(x)))


def rosenbrock_stationary(n, x):
    """The largest gradient component of the chained Rosenbrock function
    that its bounds do not stop: zero at a local minimum."""
    g = np.zeros(n)
    r = x[1:] - x[:-1] ** 2
    g[:-1] += -400.0 * x[:-1] * r - 2.0 * (1.0 - x[:-1])
    g[1:] += 200.0 * r
    lb = np.array([1.1 if i % 10 == 9 else -10.0 for i in range(n)])
    held = ((x <= lb + 1e-7) & (g > 0)) | ((x >= 10.0 - 1e-7) & (g < 0))
    return float(np.max(np.abs(np.where(held, 0.0, g))))


@pytest.mark.parametrize('family, n', [('separable', 1000), ('entropy', 1000), ('rosenbrock', 1000),
                                       ('rosenbrock', 10000)])
def test_the_slp_solves_scalable_problems_of_thousands_of_columns(family, n):
    """The successive linear programming at 1,000 columns, where its
    Newton step works on the sparse Hessian: the separable objective and
    the entropy reach the optimum worked out here, the Rosenbrock chain
    (many local minima) a point where its projected gradient vanishes.
    At 10,000 columns the chain's Newton steps carry columns past the
    bounds that cut it into blocks, and the merit's gain near the end is
    below the rounding of its sum: the run crawled to the iteration limit."""
    p, x = scalable.FAMILIES[family](n)
    quiet(p, 'slp')
    assert p.solve()[1] == quarvo.SolStatus.OPTIMAL
    assert p.getProbStatusString() == 'nlp_solution'
    assert p.getAttrib('qslp_iter') < 1000
    point = np.array(p.getSolution(x))
    if family == 'rosenbrock':
        assert rosenbrock_stationary(n, point) < 1e-4
        f = np.sum(100.0 * (point[1:] - point[:-1] ** 2) ** 2 + (1.0 - point[:-1]) ** 2)
        assert p.getObjVal() == pytest.approx(f, rel=1e-9)
        return
    xstar, fstar = (separable_optimum if family == 'separable' else entropy_optimum)(n)
    assert p.getObjVal() == pytest.approx(fstar, rel=1e-8)
    assert point == pytest.approx(xstar, abs=1e-5)
