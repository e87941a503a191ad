"""Convex QPs end optimal at the default controls: a two-asset portfolio whose
optimum the test works out from the KKT system of its active set, at three
scales of the objective, and a family of random convex QPs (portfolios with
budget, return and cap rows, general QPs with equality, inequality and
range rows) each at cvxopt's optimum, with its point checked against the
optimality conditions by NumPy. Portfolios no point meets end infeasible,
as HiGHS finds them.
"""
import ctypes

import numpy as np
import pytest

import cvxopt
import quarvo as q
from scipy.optimize import linprog

INF = 1e20

# ---- Two assets ---------------------------------------------------------------------------------

SIGMA = np.array([[0.03, -0.0134], [-0.0134, 0.0324]])


def two_asset_optimum(S, target):
    """min w'Sw s.t. w1 + w2 = 1, 0.104 w1 + 0.096 w2 >= target, 0 <= w <= 1.
    On the budget alone, 2Sw = lam (1, 1) and w1 + w2 = 1 give
    w1 = (S22 - S12) / (S11 + S22 - 2 S12); the return row holds when
    0.096 + 0.008 w1 >= target, else it is active too and fixes w1."""
    w1 = (S[1, 1] - S[0, 1]) / (S[0, 0] + S[1, 1] - 2 * S[0, 1])
    if 0.096 + 0.008 * w1 >= target:
        w = np.array([w1, 1 - w1])
        return w, w @ S @ w, 2 * (S @ w)[0], 0.0
    w1 = (target - 0.096) / 0.008
    w = np.array([w1, 1 - w1])
    # Stationarity 2Sw = lam (1, 1) + mu (0.104, 0.096): two equations.
    lam, mu = np.linalg.solve(np.array([[1.0, 0.104], [1.0, 0.096]]), 2 * S @ w)
    return w, w @ S @ w, lam, mu


def two_asset_problem(S, target):
    p = q.problem()
    p.setOutputEnabled(False)
    w = [q.var(name='w%d' % i, lb=0, ub=1) for i in range(2)]
    p.addVariable(w)
    budget, ret = w[0] + w[1] == 1, 0.104 * w[0] + 0.096 * w[1] >= target
    p.addConstraint(budget, ret)
    p.setObjective(q.Sum(S[i, j] * w[i] * w[j] for i in range(2) for j in range(2)))
    return p, budget, ret


def test_the_two_asset_optimum_worked_by_hand():
    # w1 = 0.0458 / 0.0892, w'Sw = (S11 S22 - S12^2) / 0.0892 = 0.00079244 / 0.0892.
    w, f, lam, mu = two_asset_optimum(SIGMA, 0.10)
    assert w[0] == pytest.approx(0.0458 / 0.0892, rel=1e-15)
    assert f == pytest.approx(0.00079244 / 0.0892, rel=1e-14)
    assert abs(f - 0.00888385650224) < 1e-14
    assert lam == pytest.approx(2 * f, rel=1e-14)   # the budget's dual: f* = b^2 f at budget b


@pytest.mark.parametrize('scale', [1e-4, 1.0, 1e4])
@pytest.mark.parametrize('target', [0.10, 0.1008])
def test_the_two_asset_portfolio_ends_optimal_at_every_scale(scale, target):
    # At scale 1 and target 0.10 Clp's barrier stops 1.1e-9 above the
    # optimum with a multiplier of 0.0025 on the inactive return row; the
    # point was refused and the solve failed. With target 0.1008 the return
    # row is active (w1 = 0.6).
    S = scale * SIGMA
    w, f, lam, mu = two_asset_optimum(S, target)
    p, budget, ret = two_asset_problem(S, target)
    p.solve()
    assert (p.attributes.solvestatus, p.attributes.solstatus) == (q.SolveStatus.COMPLETED, q.SolStatus.OPTIMAL)
    assert p.getProbStatusString() == 'lp_optimal'
    assert p.getObjVal() == pytest.approx(f, rel=1e-9, abs=0)
    assert p.getSolution() == pytest.approx(w, abs=1e-9)
    assert p.getDual([budget, ret]) == pytest.approx([lam, mu], rel=1e-7, abs=1e-9 * scale)
    assert p.getRCost() == pytest.approx([0.0, 0.0], abs=1e-9 * scale)


# ---- The random family --------------------------------------------------------------------------

def portfolio(n, seed, short=0.0):
    """Markowitz: a factor covariance, w >= -short under a per-asset cap,
    the budget, a return target between the mean and the best capped
    return, and four group caps of 0.4."""
    rng = np.random.default_rng(seed)
    k = max(2, n // 5)
    F = rng.normal(size=(n, k)) * rng.uniform(0.05, 0.3)
    S = F @ F.T / k + np.diag(rng.uniform(0.001, 0.05, n))
    mu = rng.uniform(0.02, 0.15, n)
    cap = 0.35 if n <= 10 else max(2.0 / n, 0.05)
    best = np.sort(mu)[::-1]
    full = int(1 / cap)
    top = best[:full].sum() * cap + (1 - full * cap) * best[full]
    target = mu.mean() + rng.uniform(0.2, 0.8) * (top - mu.mean())
    groups = rng.integers(0, 4, n)
    A = np.array([np.ones(n), mu] + [(groups == g).astype(float) for g in range(4)])
    return dict(Q=2 * S, c=np.zeros(n), A=A, rlo=np.array([1.0, target] + [-INF] * 4),
                rup=np.array([1.0, INF] + [0.4] * 4), lb=np.full(n, -short), ub=np.full(n, cap))


def general(n, seed):
    """A convex QP around a feasible point x0: Q of full rank with some
    free columns (even seeds) or of rank n/2 over boxed columns (odd
    seeds), equality rows, and <=, >= and range rows."""
    rng = np.random.default_rng(1000 + seed)
    r = n if seed % 2 == 0 else max(1, n // 2)
    B = rng.normal(size=(n, r))
    Q = B @ B.T / r * 10 ** rng.uniform(-2, 1)
    c = rng.normal(size=n) * 10 ** rng.uniform(-1, 1)
    me, mi = max(1, n // 10), max(1, n // 4)
    x0 = rng.uniform(-1, 1, n)
    Ae = rng.normal(size=(me, n)) * (rng.random((me, n)) < 0.5)
    Ai = rng.normal(size=(mi, n))
    slack = rng.uniform(0, 1, mi)
    kind = rng.integers(0, 3, mi)          # 0: <=, 1: >=, 2: range
    ilo = np.where(kind == 0, -INF, Ai @ x0 - slack - (kind == 2))
    iup = np.where(kind == 1, INF, Ai @ x0 + slack)
    if r == n:
        lb = np.where(rng.random(n) < 0.7, -2.0, -INF)
        ub = np.where(rng.random(n) < 0.7, 2.0, INF)
    else:
        lb, ub = np.full(n, -2.0), np.full(n, 2.0)
    return dict(Q=Q, c=c, A=np.vstack([Ae, Ai]), rlo=np.concatenate([Ae @ x0, ilo]),
                rup=np.concatenate([Ae @ x0, iup]), lb=lb, ub=ub)


@pytest.fixture(scope='module', autouse=True)
def one_blas_thread():
    """cvxopt's dense products run on OpenBLAS's threads, which on a busy
    machine cost a hundred times what one thread does."""
    try:
        blas = ctypes.CDLL('libopenblas.so.0')
        before = blas.openblas_get_num_threads()
    except (OSError, AttributeError):
        yield
        return
    blas.openblas_set_num_threads(1)
    yield
    blas.openblas_set_num_threads(before)


def cvxopt_solve(d):
    """cvxopt's qp on min c'x + 1/2 x'Qx, Gx <= h, Ax = b: its primal and
    dual objectives, which bracket the optimum."""
    G, h, Aeq, beq = [], [], [], []
    for a, lo, up in zip(d['A'], d['rlo'], d['rup']):
        if lo == up:
            Aeq.append(a)
            beq.append(lo)
            continue
        if up < INF:
            G.append(a)
            h.append(up)
        if lo > -INF:
            G.append(-a)
            h.append(-lo)
    eye = np.eye(len(d['c']))
    for j, (lo, up) in enumerate(zip(d['lb'], d['ub'])):
        if up < INF:
            G.append(eye[j])
            h.append(up)
        if lo > -INF:
            G.append(-eye[j])
            h.append(-lo)
    m = cvxopt.matrix
    options = dict(show_progress=False, abstol=1e-9, reltol=1e-9, feastol=1e-10, maxiters=200)
    sol = cvxopt.solvers.qp(m(d['Q']), m(d['c']), m(np.array(G)), m(np.array(h)), m(np.array(Aeq)),
                            m(np.array(beq)), options=options)
    return sol['primal objective'], sol['dual objective']


def loaded(d):
    n, A = len(d['c']), d['A']
    rowtype, rhs, rng = [], [], []
    for lo, up in zip(d['rlo'], d['rup']):
        if lo == up:
            rowtype.append('E'), rhs.append(lo), rng.append(0.0)
        elif lo <= -INF:
            rowtype.append('L'), rhs.append(up), rng.append(0.0)
        elif up >= INF:
            rowtype.append('G'), rhs.append(lo), rng.append(0.0)
        else:
            rowtype.append('R'), rhs.append(up), rng.append(up - lo)
    start, rowind, rowcoef = [0], [], []
    for j in range(n):
        nz = np.nonzero(A[:, j])[0]
        rowind += nz.tolist()
        rowcoef += A[nz, j].tolist()
        start.append(len(rowind))
    # The objective is c'x + 1/2 x'Qx with Q's upper triangle given.
    iu = np.triu_indices(n)
    keep = d['Q'][iu] != 0
    p = q.problem()
    p.setOutputEnabled(False)
    p.loadproblem('family', rowtype, rhs, rng, d['c'].tolist(), start, None, rowind, rowcoef, d['lb'].tolist(),
                  d['ub'].tolist(), iu[0][keep].tolist(), iu[1][keep].tolist(), d['Q'][iu][keep].tolist())
    return p


def assert_optimality_conditions(d, p):
    """Feasibility, stationarity with the reported duals and reduced costs,
    their signs and complementarity, relative to the gradient's size."""
    x, y, dj = np.array(p.getSolution()), np.array(p.getDual()), np.array(p.getRCost())
    Q, c, A = d['Q'], d['c'], d['A']
    act = A @ x
    g = c + Q @ x
    scale = max(np.abs(c).max(), np.abs(Q @ x).max())
    assert np.all(x >= d['lb'] - 1e-9) and np.all(x <= d['ub'] + 1e-9)
    assert np.all(act >= d['rlo'] - 1e-9) and np.all(act <= d['rup'] + 1e-9)
    assert np.abs(g - A.T @ y - dj).max() <= 1e-9 * scale
    tol = 1e-9 * scale
    at_lo, at_up = x <= d['lb'] + 1e-9, x >= d['ub'] - 1e-9
    assert np.all(dj[~at_lo] <= tol) and np.all(dj[~at_up] >= -tol)
    row_lo, row_up = act <= d['rlo'] + 1e-9, act >= d['rup'] - 1e-9
    assert np.all(y[~row_lo] <= tol) and np.all(y[~row_up] >= -tol)
    assert p.getObjVal() == pytest.approx(c @ x + 0.5 * x @ Q @ x, rel=1e-12, abs=1e-300)


FAMILY = [(make, n, seed) for make in (portfolio, general) for n in (10, 20, 50, 100, 200) for seed in range(4)]


@pytest.mark.parametrize('make,n,seed', FAMILY, ids=['%s-%d-%d' % (m.__name__, n, s) for m, n, s in FAMILY])
def test_every_random_convex_qp_ends_at_cvxopts_optimum(make, n, seed):
    d = make(n, seed)
    # cvxopt's status says 'unknown' on a few of these at gaps near 1e-12;
    # what makes it a reference is a narrow bracket.
    primal, dual = cvxopt_solve(d)
    assert primal - dual <= 1e-6 * abs(primal) + 1e-9
    p = loaded(d)
    p.solve()
    assert p.getProbStatusString() == 'lp_optimal'
    assert (p.attributes.solvestatus, p.attributes.solstatus) == (q.SolveStatus.COMPLETED, q.SolStatus.OPTIMAL)
    assert_optimality_conditions(d, p)
    # cvxopt's two objectives bracket the optimum; ours lies within it, up
    # to the rounding of either at the scale of the objective.
    slack = 1e-9 * max(abs(primal), abs(dual)) + 1e-12
    assert dual - slack <= p.getObjVal() <= primal + slack


@pytest.mark.parametrize('n,seed,short', [(5, 2, 0.0), (5, 9, 0.1), (5, 49, 0.1)])
def test_an_infeasible_portfolio_ends_infeasible(n, seed, short):
    # Five assets under group caps of 0.4 cannot meet these targets:
    # HiGHS finds no point on the rows and bounds. On the last two Clp's
    # barrier stops at its own limit of iterations without a verdict.
    d = portfolio(n, seed, short)
    eq = d['rlo'] == d['rup']
    lo, up = (d['rlo'] > -INF) & ~eq, (d['rup'] < INF) & ~eq
    highs = linprog(np.zeros(n), A_ub=np.vstack([d['A'][up], -d['A'][lo]]),
                    b_ub=np.concatenate([d['rup'][up], -d['rlo'][lo]]), A_eq=d['A'][eq], b_eq=d['rlo'][eq],
                    bounds=list(zip(d['lb'], d['ub'])), method='highs')
    assert highs.status == 2
    p = loaded(d)
    p.solve()
    assert p.getProbStatusString() == 'lp_infeas'
    assert (p.attributes.solvestatus, p.attributes.solstatus) == (q.SolveStatus.COMPLETED, q.SolStatus.INFEASIBLE)


@pytest.mark.parametrize('what,d', [
    # min -x0 + x1^2 with x0 - x1 >= 0, x0 >= 0, -1 <= x1 <= 1: along d = (1, 0)
    # the row and bounds hold, Qd = 0 and c'd = -1.
    ('a column unbounded above', dict(Q=np.array([[0.0, 0.0], [0.0, 2.0]]), c=np.array([-1.0, 0.0]),
                                      A=np.array([[1.0, -1.0]]), rlo=np.array([0.0]), rup=np.array([INF]),
                                      lb=np.array([0.0, -1.0]), ub=np.array([INF, 1.0]))),
    # The same objective over free columns with -1 <= x1 <= 1 as a row.
    ('free columns', dict(Q=np.array([[0.0, 0.0], [0.0, 2.0]]), c=np.array([-1.0, 0.0]), A=np.array([[0.0, 1.0]]),
                          rlo=np.array([-1.0]), rup=np.array([1.0]), lb=np.array([-INF, -INF]),
                          ub=np.array([INF, INF]))),
], ids=lambda v: v if isinstance(v, str) else '')
def test_an_unbounded_qp_ends_unbounded(what, d):
    p = loaded(d)
    p.solve()
    assert p.getProbStatusString() == 'lp_unbounded'
    assert p.attributes.solstatus == q.SolStatus.UNBOUNDED


def test_a_banded_qp_no_point_meets_ends_infeasible():
    # scalable.bandqp with one more row, sum x >= n + 1/2, which no point of
    # 0 <= x <= 1 meets. The barrier ended "optimal" off that row.
    import scalable
    n = 300
    p, x = scalable.bandqp(n)
    p.setOutputEnabled(False)
    p.addConstraint(q.Sum(x) >= n + 0.5)
    p.solve()
    assert p.getProbStatusString() == 'lp_infeas'
    assert p.attributes.solstatus == q.SolStatus.INFEASIBLE
