/*
 * qvrxQpPolish.cpp -- the last step of a convex QP after Clp's barrier: a
 * primal active-set method that starts from the barrier's point and the
 * active set its point and multipliers show.
 *
 * The barrier stops near the optimum, how near depending on the scale of
 * the objective (its tests are absolute), so the set it shows may be wrong
 * in a few places: a row that is inactive at the optimum still carries a
 * multiplier larger than its gap, a bound the optimum touches still has a
 * gap. Each step solves the equality-constrained QP on the working set
 * exactly (a dense KKT system), moves towards its solution as far as the
 * constraints outside the set allow, adds the one that blocks, or, at the
 * set's minimiser, drops the constraint whose multiplier has the wrong
 * sign. Rows of the set that depend on the rest leave it; a direction of
 * no curvature gets a little, so that the step runs to the constraint that
 * blocks it. It ends at a point that is feasible, stationary and signed:
 * for a convex objective, the optimum itself. Problems too large for the
 * dense system, sets whose system stays singular, and walks that take too
 * long keep the barrier's point.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "lp/qvrxDense.h"
#include "lp/qvrxLp.h"

namespace {

using qvrx::solveDense;

enum Side { FREE, AT_LOWER, AT_UPPER, INACTIVE = FREE };

bool fixedRange(double lo, double up)
{
    return qvrx::isFinite(lo) && qvrx::isFinite(up) && up - lo <= 1e-12 * (1.0 + std::fabs(lo));
}

/* The QP in the minimisation's sign: min g0'x + 1/2 x'Hx with g0 = s c
 * and H = s Q, over the problem's bounds and rows, and the state of the
 * active-set method on it. */
struct ActiveSetQp {
    int n = 0, m = 0;
    const double *clo = nullptr, *cup = nullptr, *rlo = nullptr, *rup = nullptr;
    std::vector<double> g0;
    struct Entry {
        int i, j;
        double v;
    };
    std::vector<Entry> H; /* upper triangle, i <= j */
    const CoinPackedMatrix *A = nullptr;
    int acols = 0; /* columns the matrix holds */
    std::vector<double> rowNorm;

    std::vector<Side> colSide, rowSide;
    std::vector<double> x, y; /* y: the rows' multipliers, 0 off the set */
    std::vector<double> activity;

    /* The gradient g0 + Hx at x. */
    void gradient(std::vector<double> &g) const
    {
        g = g0;
        for (const Entry &e : H) {
            g[e.i] += e.v * x[e.j];
            if (e.i != e.j) g[e.j] += e.v * x[e.i];
        }
    }
    /* v = A u. */
    void times(const std::vector<double> &u, std::vector<double> &v) const
    {
        v.assign(static_cast<size_t>(m), 0.0);
        for (int j = 0; A != nullptr && j < acols; ++j) {
            if (u[j] == 0.0) continue;
            const CoinBigIndex s = A->getVectorStarts()[j];
            for (CoinBigIndex e = s; e < s + A->getVectorLengths()[j]; ++e)
                v[A->getIndices()[e]] += A->getElements()[e] * u[j];
        }
    }
    /* d = g - A'y, the reduced costs of the minimisation. */
    void reduced(const std::vector<double> &g, std::vector<double> &d) const
    {
        d = g;
        for (int j = 0; A != nullptr && j < acols; ++j) {
            const CoinBigIndex s = A->getVectorStarts()[j];
            for (CoinBigIndex e = s; e < s + A->getVectorLengths()[j]; ++e)
                d[j] -= A->getElements()[e] * y[A->getIndices()[e]];
        }
    }
    double rowSideValue(int i) const { return rowSide[i] == AT_UPPER ? rup[i] : rlo[i]; }
};

enum StepResult { STEP_SOLVED, STEP_SINGULAR, STEP_TOO_LARGE };


/* The step p from x to the minimiser of the QP on the working set, with
 * the multipliers y of its rows: the columns at a bound stay (p = 0 there)
 * and the rows of the set reach their sides. With delta > 0 the curvature
 * gets delta I added, which gives a step along directions of no
 * curvature (blocked by a constraint outside the set, or long). */
StepResult workingSetStep(ActiveSetQp &q, double delta, std::vector<double> &p, size_t &unknowns)
{
    const int n = q.n, m = q.m;
    std::vector<int> freeAt(static_cast<size_t>(n), -1), activeAt(static_cast<size_t>(m), -1);
    std::vector<int> freeCols, activeRows;
    for (int j = 0; j < n; ++j)
        if (q.colSide[j] == FREE) {
            freeAt[j] = static_cast<int>(freeCols.size());
            freeCols.push_back(j);
        }
    for (int i = 0; i < m; ++i)
        if (q.rowSide[i] != INACTIVE) {
            activeAt[i] = static_cast<int>(activeRows.size());
            activeRows.push_back(i);
        }
    const size_t nf = freeCols.size(), na = activeRows.size(), size = nf + na;
    unknowns = size;
    if (size > qvrx::kQpFinishUnknowns) return STEP_TOO_LARGE;

    /* [ H_FF + delta I  -A_AF' ] [p_F]   [ -g_F         ]
     * [ A_AF              0    ] [y_A] = [ b_A - A_A x  ] */
    std::vector<double> K(size * size, 0.0), rhs(size, 0.0), g;
    q.gradient(g);
    for (const ActiveSetQp::Entry &e : q.H) {
        if (freeAt[e.i] < 0 || freeAt[e.j] < 0) continue;
        const size_t a = static_cast<size_t>(freeAt[e.i]), b = static_cast<size_t>(freeAt[e.j]);
        K[a * size + b] += e.v;
        if (a != b) K[b * size + a] += e.v;
    }
    for (size_t a = 0; a < nf; ++a) {
        K[a * size + a] += delta;
        rhs[a] = -g[freeCols[a]];
    }
    for (size_t r = 0; r < na; ++r) {
        const int i = activeRows[r];
        rhs[nf + r] = q.rowSideValue(i) - q.activity[i];
    }
    for (int j = 0; q.A != nullptr && j < q.acols; ++j) {
        if (freeAt[j] < 0) continue;
        const size_t f = static_cast<size_t>(freeAt[j]);
        const CoinBigIndex start = q.A->getVectorStarts()[j];
        for (CoinBigIndex e = start; e < start + q.A->getVectorLengths()[j]; ++e) {
            const int i = q.A->getIndices()[e];
            if (activeAt[i] < 0) continue;
            const size_t r = nf + static_cast<size_t>(activeAt[i]);
            K[f * size + r] -= q.A->getElements()[e];
            K[r * size + f] += q.A->getElements()[e];
        }
    }
    if (!solveDense(K, rhs, size)) return STEP_SINGULAR;
    p.assign(static_cast<size_t>(n), 0.0);
    for (size_t a = 0; a < nf; ++a) p[freeCols[a]] = rhs[a];
    std::fill(q.y.begin(), q.y.end(), 0.0);
    for (size_t r = 0; r < na; ++r) q.y[activeRows[r]] = rhs[nf + r];
    return STEP_SOLVED;
}

/* Takes out of the working set the rows whose entries on the free
 * columns depend on those of other rows of the set (a row over columns
 * that are all at bounds, or a row the others sum to): with them the
 * system is singular, and they hold wherever the rest of the set holds.
 * Equality rows are kept first. True when a row left the set. */
bool dropDependentRows(ActiveSetQp &q)
{
    std::vector<int> freeAt(static_cast<size_t>(q.n), -1);
    size_t nf = 0;
    for (int j = 0; j < q.n; ++j)
        if (q.colSide[j] == FREE) freeAt[j] = static_cast<int>(nf++);
    std::vector<std::vector<double>> rowsOf(static_cast<size_t>(q.m));
    for (int i = 0; i < q.m; ++i)
        if (q.rowSide[i] != INACTIVE) rowsOf[i].assign(nf, 0.0);
    for (int j = 0; q.A != nullptr && j < q.acols; ++j) {
        if (freeAt[j] < 0) continue;
        const CoinBigIndex start = q.A->getVectorStarts()[j];
        for (CoinBigIndex e = start; e < start + q.A->getVectorLengths()[j]; ++e) {
            const int i = q.A->getIndices()[e];
            if (!rowsOf[i].empty()) rowsOf[i][static_cast<size_t>(freeAt[j])] = q.A->getElements()[e];
        }
    }
    std::vector<int> order;
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < q.m; ++i)
            if (q.rowSide[i] != INACTIVE && fixedRange(q.rlo[i], q.rup[i]) == (pass == 0)) order.push_back(i);
    /* Modified Gram-Schmidt: a row whose remainder after the rows kept
     * before it is negligible depends on them. */
    std::vector<std::vector<double>> basis;
    bool dropped = false;
    for (int i : order) {
        std::vector<double> v = rowsOf[i];
        double before = 0.0;
        for (double e : v) before += e * e;
        for (const std::vector<double> &b : basis) {
            double dot = 0.0;
            for (size_t k = 0; k < nf; ++k) dot += b[k] * v[k];
            for (size_t k = 0; k < nf; ++k) v[k] -= dot * b[k];
        }
        double after = 0.0;
        for (double e : v) after += e * e;
        if (after <= 1e-18 * std::max(before, 1e-300) || after == 0.0) {
            q.rowSide[i] = INACTIVE;
            q.y[i] = 0.0;
            dropped = true;
            continue;
        }
        const double norm = std::sqrt(after);
        for (double &e : v) e /= norm;
        basis.push_back(std::move(v));
    }
    return dropped;
}

/* The largest step alpha <= 1 along p that keeps the constraints outside
 * the set met (a constraint already a little violated blocks at once when
 * p moves it further out), and the one that blocks: a column j >= 0, or a
 * row -1 - i, with its side; -1 - m when nothing blocks before the
 * full step. A row may pass
 * its side by 1e-11 of its size: a row that depends on the set (one the
 * set's rows sum to) moves only by what the step corrects in them, and
 * must not block. */
double ratioTest(const ActiveSetQp &q, const std::vector<double> &p, const std::vector<double> &ap, int &blocker,
                 Side &side)
{
    double pmax = 0.0;
    for (double v : p) pmax = std::max(pmax, std::fabs(v));
    double alpha = 1.0, bestRate = 0.0;
    blocker = -1 - q.m;
    side = FREE;
    auto consider = [&](double gap, double rate, double norm, int who, Side s, double passing) {
        /* rate < 0 moves the value towards its side. */
        if (rate >= -1e-11 * norm * pmax) return;
        const double a = (std::max(gap, 0.0) + passing) / -rate;
        /* One the full step just reaches stays out of the set. */
        if (a >= 1.0 - 1e-12) return;
        const double r = -rate / norm;
        if (a < alpha - 1e-12 || (a <= alpha + 1e-12 && r > bestRate)) {
            alpha = std::min(a, alpha);
            bestRate = r;
            blocker = who;
            side = s;
        }
    };
    for (int j = 0; j < q.n; ++j) {
        if (q.colSide[j] != FREE || p[j] == 0.0) continue;
        if (qvrx::isFinite(q.clo[j])) consider(q.x[j] - q.clo[j], p[j], 1.0, j, AT_LOWER, 0.0);
        if (qvrx::isFinite(q.cup[j])) consider(q.cup[j] - q.x[j], -p[j], 1.0, j, AT_UPPER, 0.0);
    }
    for (int i = 0; i < q.m; ++i) {
        if (q.rowSide[i] != INACTIVE || ap[i] == 0.0) continue;
        if (qvrx::isFinite(q.rlo[i]))
            consider(q.activity[i] - q.rlo[i], ap[i], q.rowNorm[i], -1 - i, AT_LOWER, 1e-11 * (1.0 + std::fabs(q.rlo[i])));
        if (qvrx::isFinite(q.rup[i]))
            consider(q.rup[i] - q.activity[i], -ap[i], q.rowNorm[i], -1 - i, AT_UPPER, 1e-11 * (1.0 + std::fabs(q.rup[i])));
    }
    return alpha;
}

/* The constraint of the set whose multiplier breaks its sign rule most
 * (>= 0 at a lower side, <= 0 at an upper one, in proportion to the
 * constraint's norm), beyond tol: a column j >= 0, a row -1 - i, or
 * -1 - m when every multiplier is signed right. */
int worstMultiplier(const ActiveSetQp &q, const std::vector<double> &d, double tol)
{
    int worst = -1 - q.m;
    double most = tol;
    auto consider = [&](Side s, double w, double norm, int who) {
        const double bad = (s == AT_LOWER ? -w : s == AT_UPPER ? w : 0.0) / norm;
        if (bad > most) {
            most = bad;
            worst = who;
        }
    };
    for (int j = 0; j < q.n; ++j)
        if (!fixedRange(q.clo[j], q.cup[j])) consider(q.colSide[j], d[j], 1.0, j);
    for (int i = 0; i < q.m; ++i)
        if (!fixedRange(q.rlo[i], q.rup[i])) consider(q.rowSide[i], q.y[i], q.rowNorm[i], -1 - i);
    return worst;
}

/* The scale of the objective's gradient at x, against which multipliers
 * are judged. */
double gradientScale(const ActiveSetQp &q, const std::vector<double> &g)
{
    double scale = 0.0;
    for (int j = 0; j < q.n; ++j) scale = std::max({scale, std::fabs(q.g0[j]), std::fabs(g[j])});
    return scale > 0.0 ? scale : 1.0;
}

/* Whether x is feasible, on the sides of its set, stationary and signed:
 * the conditions that prove the optimum of a convex QP. */
bool certified(const ActiveSetQp &q, const std::vector<double> &d, double dualTol)
{
    auto near = [](double v, double at) { return std::fabs(v - at) <= 1e-9 * (1.0 + std::fabs(at)); };
    auto outside = [](double v, double lo, double up) {
        const double tol = 1e-9 * (1.0 + std::fabs(v));
        return (qvrx::isFinite(lo) && v < lo - tol) || (qvrx::isFinite(up) && v > up + tol);
    };
    for (int j = 0; j < q.n; ++j) {
        if (!std::isfinite(q.x[j]) || outside(q.x[j], q.clo[j], q.cup[j])) return false;
        if (q.colSide[j] == FREE && std::fabs(d[j]) > dualTol) return false;
    }
    for (int i = 0; i < q.m; ++i) {
        if (!std::isfinite(q.activity[i]) || outside(q.activity[i], q.rlo[i], q.rup[i])) return false;
        if (q.rowSide[i] != INACTIVE && !near(q.activity[i], q.rowSideValue(i))) return false;
    }
    return worstMultiplier(q, d, dualTol) == -1 - q.m;
}

} // namespace

namespace qvrx {

QpFinish polishQuadratic(qvrx_problem &p, ClpSimplex &qp, size_t &unknowns)
{
    const ClpSimplex &model = *p.lp;
    const int n = model.numberColumns(), m = model.numberRows();
    unknowns = 0;
    /* The conditions prove an optimum only for a convex objective. */
    if (n > kQpFinishColumns) return QpFinish::TOO_LARGE;
    const double s = p.objSense;
    ActiveSetQp q;
    q.n = n;
    q.m = m;
    q.clo = model.getColLower();
    q.cup = model.getColUpper();
    q.rlo = model.getRowLower();
    q.rup = model.getRowUpper();
    q.A = model.matrix();
    q.acols = q.A != nullptr ? std::min(q.A->getMajorDim(), n) : 0;
    q.g0.resize(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) q.g0[j] = s * model.getObjCoefficients()[j];
    double hmax = 0.0;
    for (const auto &e : p.qobj) {
        q.H.push_back({e.first.first, e.first.second, s * e.second});
        hmax = std::max(hmax, std::fabs(e.second));
    }
    q.rowNorm.assign(static_cast<size_t>(m), 0.0);
    for (int j = 0; q.A != nullptr && j < q.acols; ++j) {
        const CoinBigIndex start = q.A->getVectorStarts()[j];
        for (CoinBigIndex e = start; e < start + q.A->getVectorLengths()[j]; ++e)
            q.rowNorm[q.A->getIndices()[e]] += q.A->getElements()[e] * q.A->getElements()[e];
    }
    for (double &v : q.rowNorm) v = v > 0.0 ? std::sqrt(v) : 1.0;

    /* The barrier's active set: a bound or row side is active where its
     * gap is smaller than its multiplier (near the optimum one of the two
     * is far smaller than the other). The columns of the set start at
     * their bounds. */
    const double *x0 = qp.getColSolution(), *y0 = qp.getRowPrice(), *a0 = qp.getRowActivity();
    std::vector<double> d0(static_cast<size_t>(n));
    reducedCosts(p, y0, x0, d0.data());
    auto guess = [](double v, double w, double lo, double up) {
        if (fixedRange(lo, up)) return AT_LOWER;
        if (isFinite(lo) && std::max(v - lo, 0.0) < w) return AT_LOWER;
        if (isFinite(up) && std::max(up - v, 0.0) < -w) return AT_UPPER;
        return FREE;
    };
    q.colSide.resize(static_cast<size_t>(n));
    q.rowSide.resize(static_cast<size_t>(m));
    q.x.assign(x0, x0 + n);
    q.y.assign(static_cast<size_t>(m), 0.0);
    for (int j = 0; j < n; ++j) {
        q.colSide[j] = guess(x0[j], s * d0[j], q.clo[j], q.cup[j]);
        if (q.colSide[j] != FREE) q.x[j] = q.colSide[j] == AT_LOWER ? q.clo[j] : q.cup[j];
    }
    for (int i = 0; i < m; ++i) q.rowSide[i] = guess(a0[i], s * y0[i], q.rlo[i], q.rup[i]);

    /* Each step adds or drops one constraint; a start this near the
     * optimum needs few. The limits end cycling on degenerate sets, and a
     * walk from a poor start that would cost more than a tighter barrier
     * pass: the work of the steps (their systems' size cubed) stays
     * within ten systems of the first one's size and 1e9 beyond. */
    const int maxSteps = 50 + 2 * (n + m);
    double work = 0.0, budget = -1.0;
    std::vector<double> step, ap, g, d;
    bool done = false;
    for (int k = 0; k < maxSteps && !done; ++k) {
        if (stopNow(p)) return QpFinish::STOPPED;
        q.times(q.x, q.activity);
        double delta = 0.0;
        StepResult r = workingSetStep(q, delta, step, unknowns);
        if (r == STEP_SINGULAR && dropDependentRows(q)) r = workingSetStep(q, delta, step, unknowns);
        if (r == STEP_SINGULAR) {
            /* No curvature along some direction the set leaves free. */
            delta = 1e-8 * std::max(hmax, 1.0);
            r = workingSetStep(q, delta, step, unknowns);
        }
        if (r == STEP_TOO_LARGE) return QpFinish::TOO_LARGE;
        if (r != STEP_SOLVED) return QpFinish::FAILED;
        const double cube = static_cast<double>(unknowns) * static_cast<double>(unknowns) * static_cast<double>(unknowns);
        if (budget < 0.0) budget = 10.0 * cube + 1e9;
        work += cube;
        if (work > budget) return QpFinish::FAILED;
        q.times(step, ap);
        int blocker;
        Side side;
        const double alpha = ratioTest(q, step, ap, blocker, side);
        for (int j = 0; j < n; ++j) q.x[j] += alpha * step[j];
        if (blocker != -1 - m) {
            if (blocker >= 0) {
                q.colSide[blocker] = side;
                q.x[blocker] = side == AT_LOWER ? q.clo[blocker] : q.cup[blocker];
            } else {
                q.rowSide[-1 - blocker] = side;
            }
            continue;
        }
        if (delta > 0.0) {
            /* A step with added curvature reaches the set's minimiser only
             * when it has become negligible. */
            double pmax = 0.0, xmax = 0.0;
            for (int j = 0; j < n; ++j) {
                pmax = std::max(pmax, std::fabs(step[j]));
                xmax = std::max(xmax, std::fabs(q.x[j]));
            }
            if (pmax > 1e-12 * (1.0 + xmax)) continue;
        }
        /* At the minimiser on the set: drop the worst-signed constraint, or
         * stop. */
        q.times(q.x, q.activity);
        q.gradient(g);
        q.reduced(g, d);
        const int worst = worstMultiplier(q, d, 1e-9 * gradientScale(q, g));
        if (worst == -1 - m) {
            done = true;
        } else if (worst >= 0) {
            q.colSide[worst] = FREE;
        } else {
            q.rowSide[-1 - worst] = INACTIVE;
            q.y[-1 - worst] = 0.0;
        }
    }
    if (!done || !certified(q, d, 1e-9 * gradientScale(q, g))) return QpFinish::FAILED;

    /* Feasible, stationary and signed: for a convex objective that is the
     * optimum (the barrier's slightly infeasible point may even have had
     * a better objective). In the interface's sign from here. */
    std::vector<double> yOut(q.y), dOut(static_cast<size_t>(n));
    for (double &v : yOut) v *= s;
    reducedCosts(p, yOut.data(), q.x.data(), dOut.data());
    std::vector<double> activity;
    rowActivities(p, q.x.data(), activity);
    std::copy(q.x.begin(), q.x.end(), qp.primalColumnSolution());
    std::copy(activity.begin(), activity.end(), qp.primalRowSolution());
    std::copy(yOut.begin(), yOut.end(), qp.dualRowSolution());
    std::copy(dOut.begin(), dOut.end(), qp.dualColumnSolution());
    for (int j = 0; j < n; ++j)
        qp.setColumnStatus(j, q.colSide[j] == AT_LOWER   ? ClpSimplex::atLowerBound
                              : q.colSide[j] == AT_UPPER ? ClpSimplex::atUpperBound
                                                         : ClpSimplex::basic);
    for (int i = 0; i < m; ++i)
        qp.setRowStatus(i, q.rowSide[i] == AT_LOWER   ? ClpSimplex::atLowerBound
                           : q.rowSide[i] == AT_UPPER ? ClpSimplex::atUpperBound
                                                      : ClpSimplex::basic);
    return QpFinish::OPTIMAL;
}

} // namespace qvrx
