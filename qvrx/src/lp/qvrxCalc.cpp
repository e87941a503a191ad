/*
 * qvrxCalc.cpp -- calculations on vectors the caller gives (objective,
 * row activities, slacks, reduced costs, infeasibilities) and on the LP
 * solution (the lists of infeasible rows and columns), and the feasibility
 * of a MIP solution.
 *
 * Dual feasibility, for a minimisation (a maximisation flips the signs): a
 * reduced cost d_j may be positive only where lb_j is finite and negative
 * only where ub_j is; a dual y_i may be positive only where the row has a
 * finite lower side and negative only where it has a finite upper side.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "lp/qvrxLp.h"
#include "problem/qvrxControls.h"
#include "problem/qvrxProblem.h"

namespace {

/* How far v lies outside [lo, hi]. */
double outside(double v, double lo, double hi)
{
    return std::max({0.0, lo - v, v - hi});
}

/* How far a reduced cost or dual v (sign of a minimisation) breaks dual
 * feasibility for a variable with these bounds. */
double dualOutside(double v, double lo, double hi)
{
    double bad = 0.0;
    if (!qvrx::isFinite(lo)) bad = std::max(bad, v);
    if (!qvrx::isFinite(hi)) bad = std::max(bad, -v);
    return bad;
}

struct Infeasibilities {
    std::vector<int> primalCols, primalRows, dualRows, dualCols;
    double primal = 0.0, dual = 0.0;
};

/* Infeasibilities of x (may be NULL) and y (may be NULL) against the
 * problem, with their lists above the tolerances. */
Infeasibilities measure(const qvrx_problem &p, const double x[], const double y[])
{
    Infeasibilities r;
    const ClpSimplex &lp = *p.lp;
    const int n = lp.numberColumns(), m = lp.numberRows();
    const double ptol = qvrx::dblControl(p, QVRX_DCTRL_FEASTOL), dtol = qvrx::dblControl(p, QVRX_DCTRL_OPTIMALITYTOL);
    if (x != nullptr) {
        for (int j = 0; j < n; ++j) {
            const double v = outside(x[j], lp.getColLower()[j], lp.getColUpper()[j]);
            r.primal = std::max(r.primal, v);
            if (v > ptol) r.primalCols.push_back(j);
        }
        std::vector<double> activity;
        qvrx::rowActivities(p, x, activity);
        for (int i = 0; i < m; ++i) {
            const double v = outside(activity[i], lp.getRowLower()[i], lp.getRowUpper()[i]);
            r.primal = std::max(r.primal, v);
            if (v > ptol) r.primalRows.push_back(i);
        }
    }
    if (y != nullptr) {
        std::vector<double> d(static_cast<size_t>(n));
        qvrx::reducedCosts(p, y, x, d.data());
        for (int i = 0; i < m; ++i) {
            const double v = dualOutside(p.objSense * y[i], lp.getRowLower()[i], lp.getRowUpper()[i]);
            r.dual = std::max(r.dual, v);
            if (v > dtol) r.dualRows.push_back(i);
        }
        for (int j = 0; j < n; ++j) {
            const double v = dualOutside(p.objSense * d[j], lp.getColLower()[j], lp.getColUpper()[j]);
            r.dual = std::max(r.dual, v);
            if (v > dtol) r.dualCols.push_back(j);
        }
    }
    return r;
}

double largestFinite(const double *v, int n, double start)
{
    for (int k = 0; k < n; ++k)
        if (qvrx::isFinite(v[k])) start = std::max(start, std::fabs(v[k]));
    return start;
}

int listInfeasibilities(QVRXprob prob, const char *fn, int *npc, int *npr, int *ndr, int *ndc, int x[], int slack[],
                        int duals[], int djs[])
{
    return qvrx::run(prob, fn, [&](const qvrx::Call &c) {
        if (npc == nullptr || npr == nullptr || ndr == nullptr || ndc == nullptr)
            return c.fail(QVRX_ERR_ARGUMENT, "a count cell is NULL");
        const ClpSimplex &lp = *c.p.lp;
        const Infeasibilities r = measure(c.p, lp.getColSolution(), lp.getRowPrice());
        const std::vector<int> *lists[] = {&r.primalCols, &r.primalRows, &r.dualRows, &r.dualCols};
        int *counts[] = {npc, npr, ndr, ndc};
        int *arrays[] = {x, slack, duals, djs};
        for (int k = 0; k < 4; ++k) {
            *counts[k] = static_cast<int>(lists[k]->size());
            if (arrays[k] != nullptr) std::copy(lists[k]->begin(), lists[k]->end(), arrays[k]);
        }
        return 0;
    });
}

bool integral(double v, double tol)
{
    return std::fabs(v - std::round(v)) <= tol;
}

} // namespace

namespace qvrx {

void rowActivities(const qvrx_problem &p, const double x[], std::vector<double> &activity)
{
    const ClpSimplex &lp = *p.lp;
    activity.assign(static_cast<size_t>(lp.numberRows()), 0.0);
    if (const CoinPackedMatrix *m = lp.matrix()) {
        for (int j = 0; j < std::min(m->getMajorDim(), lp.numberColumns()); ++j) {
            if (x[j] == 0.0) continue;
            const CoinBigIndex s = m->getVectorStarts()[j];
            for (CoinBigIndex e = s; e < s + m->getVectorLengths()[j]; ++e)
                activity[m->getIndices()[e]] += m->getElements()[e] * x[j];
        }
    }
    for (const auto &row : p.qrows)
        for (const auto &e : row.second) {
            const int i = e.first.first, j = e.first.second;
            activity[row.first] += (i == j ? 1.0 : 2.0) * e.second * x[i] * x[j];
        }
}

double objectiveAt(const qvrx_problem &p, const double x[])
{
    const ClpSimplex &lp = *p.lp;
    double v = -p.objStored;
    for (int j = 0; j < lp.numberColumns(); ++j) v += lp.getObjCoefficients()[j] * x[j];
    for (const auto &e : p.qobj) {
        const int i = e.first.first, j = e.first.second;
        v += (i == j ? 0.5 : 1.0) * e.second * x[i] * x[j];
    }
    return v;
}

void reducedCosts(const qvrx_problem &p, const double y[], const double x[], double d[])
{
    const ClpSimplex &lp = *p.lp;
    const int n = lp.numberColumns();
    for (int j = 0; j < n; ++j) d[j] = lp.getObjCoefficients()[j];
    const CoinPackedMatrix *m = lp.matrix();
    for (int j = 0; m != nullptr && j < std::min(m->getMajorDim(), n); ++j) {
        const CoinBigIndex s = m->getVectorStarts()[j];
        for (CoinBigIndex e = s; e < s + m->getVectorLengths()[j]; ++e)
            d[j] -= m->getElements()[e] * y[m->getIndices()[e]];
    }
    const double *at = x != nullptr ? x : lp.getColSolution();
    for (const auto &e : p.qobj) {
        const int i = e.first.first, j = e.first.second;
        d[i] += e.second * at[j];
        if (i != j) d[j] += e.second * at[i];
    }
}

double primalViolation(const qvrx_problem &p, const double x[])
{
    return measure(p, x, nullptr).primal;
}

bool quadraticOptimal(const qvrx_problem &p, const ClpSimplex &qp)
{
    const int n = qp.numberColumns(), m = qp.numberRows();
    const double *x = qp.getColSolution(), *y = qp.getRowPrice(), *a = qp.getRowActivity();
    std::vector<double> d(static_cast<size_t>(n));
    reducedCosts(p, y, x, d.data());
    /* Multipliers are judged against the size of the objective's gradient
     * terms at x, c and Qx: a variance objective has gradients near 1e-3,
     * where a fixed tolerance would pass any multipliers at all. */
    double gscale = largestFinite(p.lp->getObjCoefficients(), n, 0.0);
    std::vector<double> qx(static_cast<size_t>(n), 0.0);
    for (const auto &e : p.qobj) {
        const int i = e.first.first, j = e.first.second;
        qx[i] += e.second * x[j];
        if (i != j) qx[j] += e.second * x[i];
    }
    for (double v : qx) gscale = std::max(gscale, std::fabs(v));
    const double tol = 1e-5 * (gscale > 0.0 ? gscale : 1.0);
    /* How far a multiplier v (of a minimisation) of a value at lo..up
     * strays from its sign rule: >= 0 at an active lower side, <= 0 at an
     * active upper side, 0 in between. */
    auto stray = [&](double v, double at, double lo, double up) {
        const bool atLo = qvrx::isFinite(lo) && at <= lo + 1e-6 * (1.0 + std::fabs(lo));
        const bool atUp = qvrx::isFinite(up) && at >= up - 1e-6 * (1.0 + std::fabs(up));
        if (atLo && atUp) return 0.0;
        if (atLo) return std::max(0.0, -v);
        if (atUp) return std::max(0.0, v);
        return std::fabs(v);
    };
    /* The barrier's own verdict does not make its point feasible: it can
     * end "optimal" off the rows of a QP no point meets. */
    const double ptol = dblControl(p, QVRX_DCTRL_FEASTOL);
    auto off = [&](double at, double lo, double up) {
        return outside(at, lo, up) > ptol * (1.0 + std::fabs(at < lo ? lo : up));
    };
    std::vector<double> activity;
    rowActivities(p, x, activity);
    for (int j = 0; j < n; ++j)
        if (off(x[j], qp.getColLower()[j], qp.getColUpper()[j])) return false;
    for (int i = 0; i < m; ++i)
        if (off(activity[i], qp.getRowLower()[i], qp.getRowUpper()[i])) return false;
    for (int j = 0; j < n; ++j)
        if (stray(p.objSense * d[j], x[j], qp.getColLower()[j], qp.getColUpper()[j]) > tol) return false;
    for (int i = 0; i < m; ++i)
        if (stray(p.objSense * y[i], a[i], qp.getRowLower()[i], qp.getRowUpper()[i]) > tol) return false;
    return true;
}

bool mipFeasible(const qvrx_problem &p, const double x[], std::string *why)
{
    const ClpSimplex &lp = *p.lp;
    const double ptol = dblControl(p, QVRX_DCTRL_FEASTOL), itol = dblControl(p, QVRX_DCTRL_MIPTOL);
    char text[160];
    auto fail = [&](const char *fmt, int k, double v) {
        if (why != nullptr) {
            std::snprintf(text, sizeof text, fmt, k, v);
            *why = text;
        }
        return false;
    };
    for (int j = 0; j < lp.numberColumns(); ++j) {
        const double v = x[j], lo = lp.getColLower()[j], up = lp.getColUpper()[j];
        if (std::isnan(v)) return fail("column %d is not a number (%g)", j, v);
        const char t = p.colType[j];
        const double limit = p.colLimit[j];
        const bool semi = t == 'S' || t == 'R';
        /* A semi-continuous column may also be 0 below its lower bound. */
        if (!(semi && std::fabs(v) <= ptol) && outside(v, lo, up) > ptol)
            return fail("column %d is outside its bounds at %g", j, v);
        if ((t == 'B' || t == 'I') && !integral(v, itol)) return fail("integer column %d is at %g", j, v);
        if (t == 'B' && outside(v, 0.0, 1.0) > ptol) return fail("binary column %d is at %g", j, v);
        if (semi && std::fabs(v) > ptol && v < limit - ptol)
            return fail("semi-continuous column %d is between 0 and its limit at %g", j, v);
        if (t == 'R' && std::fabs(v) > ptol && !integral(v, itol)) return fail("semi-integer column %d is at %g", j, v);
        if (t == 'P' && v < limit - ptol && !integral(v, itol))
            return fail("partially integer column %d is at %g below its limit", j, v);
    }
    std::vector<double> activity;
    rowActivities(p, x, activity);
    for (int i = 0; i < lp.numberRows(); ++i) {
        const int z = p.indicatorCol[i];
        if (z >= 0 && std::round(x[z]) != (p.indicatorComp[i] > 0 ? 1.0 : 0.0)) continue;
        if (outside(activity[i], lp.getRowLower()[i], lp.getRowUpper()[i]) > ptol)
            return fail("row %d is violated at %g", i, activity[i]);
    }
    for (size_t s = 0; s < p.sets.size(); ++s) {
        const SosSet &set = p.sets[s];
        std::vector<size_t> order(set.cols.size());
        for (size_t k = 0; k < order.size(); ++k) order[k] = k;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return set.refs[a] < set.refs[b]; });
        int first = -1, last = -1, count = 0;
        for (size_t k = 0; k < order.size(); ++k)
            if (std::fabs(x[set.cols[order[k]]]) > ptol) {
                if (first < 0) first = static_cast<int>(k);
                last = static_cast<int>(k);
                ++count;
            }
        if (set.type == '1' && count > 1) return fail("set %d has more than one nonzero member (%g)", static_cast<int>(s), count);
        if (set.type == '2' && count > 0 && last - first > 1)
            return fail("set %d has nonzero members that are not adjacent (%g)", static_cast<int>(s), count);
    }
    return true;
}

} // namespace qvrx

extern "C" {

int QVRXcalcobjective(QVRXprob prob, const double solution[], double *objval)
{
    return qvrx::run(prob, "QVRXcalcobjective", [&](const qvrx::Call &c) {
        if (solution == nullptr || objval == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "no solution or no result cell");
        *objval = qvrx::objectiveAt(c.p, solution);
        return 0;
    });
}

int QVRXcalcobjn(QVRXprob prob, int objidx, const double solution[], double *objval)
{
    /* Without a solution: the MIP solution of a problem that has one, else
     * the LP solution. */
    return qvrx::run(prob, "QVRXcalcobjn", [&](const qvrx::Call &c) {
        if (objval == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "no result cell");
        const int nobj = 1 + static_cast<int>(c.p.objectives.size());
        if (objidx < 0 || objidx >= nobj)
            return c.fail(QVRX_ERR_ARGUMENT, "objective %d is out of range (the problem has %d objectives)", objidx, nobj);
        const double *x = solution;
        if (x == nullptr)
            x = c.p.mipX.size() == static_cast<size_t>(c.cols()) ? c.p.mipX.data() : c.p.lp->getColSolution();
        if (objidx == 0) {
            *objval = qvrx::objectiveAt(c.p, x);
            return 0;
        }
        const qvrx::Objective &o = c.p.objectives[objidx - 1];
        double v = o.rhs;
        for (int j = 0; j < c.cols(); ++j) v += o.coef[j] * x[j];
        *objval = v;
        return 0;
    });
}

int QVRXcalcslacks(QVRXprob prob, const double solution[], double slacks[])
{
    return qvrx::run(prob, "QVRXcalcslacks", [&](const qvrx::Call &c) {
        if (solution == nullptr || slacks == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "no solution or no result array");
        std::vector<double> activity;
        qvrx::rowActivities(c.p, solution, activity);
        for (int i = 0; i < c.rows(); ++i) slacks[i] = c.p.rhs[i] - activity[i];
        return 0;
    });
}

int QVRXcalcreducedcosts(QVRXprob prob, const double duals[], const double solution[], double djs[])
{
    return qvrx::run(prob, "QVRXcalcreducedcosts", [&](const qvrx::Call &c) {
        if (duals == nullptr || djs == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "no duals or no result array");
        qvrx::reducedCosts(c.p, duals, solution, djs);
        return 0;
    });
}

int QVRXcalcsolinfo(QVRXprob prob, const double solution[], const double duals[], int property, double *value)
{
    /* 0, 1: the largest absolute primal infeasibility of the solution, and
     * that divided by 1 + the largest finite right-hand side or bound;
     * 2, 3: the largest dual infeasibility of the duals (reduced costs from
     * them), and that divided by 1 + the largest objective coefficient;
     * 4: the largest distance of an integer column from an integer. */
    return qvrx::run(prob, "QVRXcalcsolinfo", [&](const qvrx::Call &c) {
        if (value == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "no result cell");
        const ClpSimplex &lp = *c.p.lp;
        const int n = c.cols(), m = c.rows();
        const bool primal = property == 0 || property == 1 || property == 4;
        if (property < 0 || property > 4) return c.fail(QVRX_ERR_ARGUMENT, "unknown property %d", property);
        if (primal && solution == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "property %d needs a solution", property);
        if (!primal && duals == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "property %d needs duals", property);
        if (property == 4) {
            double worst = 0.0;
            for (int j = 0; j < n; ++j) {
                const char t = c.p.colType[j];
                const bool integer = t == 'B' || t == 'I' || (t == 'R' && solution[j] != 0.0) ||
                                     (t == 'P' && solution[j] < c.p.colLimit[j]);
                if (integer) worst = std::max(worst, std::fabs(solution[j] - std::round(solution[j])));
            }
            *value = worst;
            return 0;
        }
        const Infeasibilities r = measure(c.p, primal ? solution : nullptr, primal ? nullptr : duals);
        double scale = 1.0;
        if (property == 1) {
            double big = largestFinite(lp.getRowLower(), m, 0.0);
            big = largestFinite(lp.getRowUpper(), m, big);
            big = largestFinite(lp.getColLower(), n, big);
            scale = 1.0 + largestFinite(lp.getColUpper(), n, big);
        } else if (property == 3) {
            scale = 1.0 + largestFinite(lp.getObjCoefficients(), n, 0.0);
        }
        *value = (primal ? r.primal : r.dual) / scale;
        return 0;
    });
}

int QVRXgetinfeas(QVRXprob prob, int *npc, int *npr, int *ndr, int *ndc, int x[], int slack[], int duals[],
                  int djs[])
{
    return listInfeasibilities(prob, "QVRXgetinfeas", npc, npr, ndr, ndc, x, slack, duals, djs);
}

int QVRXgetscaledinfeas(QVRXprob prob, int *npc, int *npr, int *ndr, int *ndc, int x[], int slack[], int duals[],
                        int djs[])
{
    /* The problem is given to the caller unscaled; Clp's scaling is its own
     * business, so the scaled lists are the plain ones. */
    return listInfeasibilities(prob, "QVRXgetscaledinfeas", npc, npr, ndr, ndc, x, slack, duals, djs);
}

} /* extern "C" */
