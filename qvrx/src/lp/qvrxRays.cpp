/*
 * qvrxRays.cpp -- the certificates of an unbounded or infeasible LP.
 *
 * A primal ray r of an unbounded LP is a direction of the feasible set
 * along which the objective improves without end: sense * c'r < 0, r keeps
 * every finite column bound (r_j >= 0 where lb_j is finite, <= 0 where ub_j
 * is) and every finite row bound (A r >= 0 where a row has a finite lower
 * side, <= 0 where it has a finite upper side).
 *
 * A dual ray y of an infeasible LP proves that no x exists: the rows force
 * y'Ax >= L = sum_i (y_i > 0 ? y_i lo_i : y_i up_i), the column bounds
 * allow y'Ax = (A'y)'x <= U = sum_j (z_j > 0 ? z_j ub_j : z_j lb_j) with
 * z = A'y, and L > U.
 *
 * Clp's rays are taken when they pass these checks (with the sign that
 * passes); otherwise the LP is solved once more from scratch without
 * presolve, whose rays Clp keeps. Rays are scaled to a largest entry of 1.
 */
#include <algorithm>
#include <cmath>
#include <memory>

#include "lp/qvrxLp.h"
#include "problem/qvrxProblem.h"
#include "store/qvrxValueScreen.h"

namespace {

constexpr double kTol = 1e-7;

void scaleToUnit(std::vector<double> &v)
{
    double big = 0.0;
    for (double e : v) big = std::max(big, std::fabs(e));
    if (big > 0.0)
        for (double &e : v) e /= big;
}

std::vector<double> timesA(const ClpSimplex &lp, const std::vector<double> &r)
{
    std::vector<double> out(static_cast<size_t>(lp.numberRows()), 0.0);
    const CoinPackedMatrix *m = lp.matrix();
    for (int j = 0; m != nullptr && j < std::min(m->getMajorDim(), lp.numberColumns()); ++j) {
        const CoinBigIndex s = m->getVectorStarts()[j];
        for (CoinBigIndex e = s; e < s + m->getVectorLengths()[j]; ++e)
            out[m->getIndices()[e]] += m->getElements()[e] * r[j];
    }
    return out;
}

std::vector<double> timesATransposed(const ClpSimplex &lp, const std::vector<double> &y)
{
    std::vector<double> out(static_cast<size_t>(lp.numberColumns()), 0.0);
    const CoinPackedMatrix *m = lp.matrix();
    for (int j = 0; m != nullptr && j < std::min(m->getMajorDim(), lp.numberColumns()); ++j) {
        const CoinBigIndex s = m->getVectorStarts()[j];
        for (CoinBigIndex e = s; e < s + m->getVectorLengths()[j]; ++e)
            out[j] += m->getElements()[e] * y[m->getIndices()[e]];
    }
    return out;
}

bool primalRayHolds(const ClpSimplex &lp, int sense, std::vector<double> r)
{
    if (static_cast<int>(r.size()) != lp.numberColumns()) return false;
    scaleToUnit(r);
    double gain = 0.0;
    for (int j = 0; j < lp.numberColumns(); ++j) {
        gain += sense * lp.getObjCoefficients()[j] * r[j];
        if (qvrx::isFinite(lp.getColLower()[j]) && r[j] < -kTol) return false;
        if (qvrx::isFinite(lp.getColUpper()[j]) && r[j] > kTol) return false;
    }
    if (!(gain < -kTol)) return false;
    const std::vector<double> ar = timesA(lp, r);
    for (int i = 0; i < lp.numberRows(); ++i) {
        if (qvrx::isFinite(lp.getRowLower()[i]) && ar[i] < -kTol) return false;
        if (qvrx::isFinite(lp.getRowUpper()[i]) && ar[i] > kTol) return false;
    }
    return true;
}

bool dualRayHolds(const ClpSimplex &lp, std::vector<double> y)
{
    if (static_cast<int>(y.size()) != lp.numberRows()) return false;
    scaleToUnit(y);
    double lower = 0.0, upper = 0.0;
    for (int i = 0; i < lp.numberRows(); ++i) {
        if (std::fabs(y[i]) <= 1e-12) continue;
        const double bound = y[i] > 0.0 ? lp.getRowLower()[i] : lp.getRowUpper()[i];
        if (!qvrx::isFinite(bound)) return false;
        lower += y[i] * bound;
    }
    const std::vector<double> z = timesATransposed(lp, y);
    for (int j = 0; j < lp.numberColumns(); ++j) {
        if (std::fabs(z[j]) <= 1e-9) continue;
        const double bound = z[j] > 0.0 ? lp.getColUpper()[j] : lp.getColLower()[j];
        if (!qvrx::isFinite(bound)) return false;
        upper += z[j] * bound;
    }
    return lower - upper > kTol;
}

std::vector<double> taken(double *ray, int n)
{
    std::unique_ptr<double[]> owned(ray);
    return owned ? std::vector<double>(owned.get(), owned.get() + n) : std::vector<double>();
}

/* Clp's ray of the given model, with the sign that makes a certificate. */
std::vector<double> primalRayOf(const ClpSimplex &lp, int sense)
{
    std::vector<double> r = taken(lp.unboundedRay(), lp.numberColumns());
    if (primalRayHolds(lp, sense, r)) return r;
    for (double &e : r) e = -e;
    if (primalRayHolds(lp, sense, r)) return r;
    return {};
}

std::vector<double> dualRayOf(const ClpSimplex &lp)
{
    std::vector<double> y = taken(lp.infeasibilityRay(), lp.numberRows());
    if (dualRayHolds(lp, y)) return y;
    for (double &e : y) e = -e;
    if (dualRayHolds(lp, y)) return y;
    return {};
}

/* The nonbasic variable that moves along the ray: the edge the primal
 * simplex followed when it found the LP unbounded (combined numbering:
 * rows, then columns). */
int enteringOf(const ClpSimplex &lp, const std::vector<double> &r)
{
    const int n = lp.numberColumns(), m = lp.numberRows();
    int best = -1;
    double size = kTol;
    for (int j = 0; j < n; ++j)
        if (lp.getColumnStatus(j) != ClpSimplex::basic && std::fabs(r[j]) > size) {
            size = std::fabs(r[j]);
            best = m + j;
        }
    if (best >= 0) return best;
    const std::vector<double> ar = timesA(lp, r);
    for (int i = 0; i < m; ++i)
        if (lp.getRowStatus(i) != ClpSimplex::basic && std::fabs(ar[i]) > size) {
            size = std::fabs(ar[i]);
            best = i;
        }
    return best;
}

void findRays(qvrx_problem &p)
{
    if (p.raysChecked) return;
    p.raysChecked = true;
    p.primalRay.clear();
    p.dualRay.clear();
    if (!p.qobj.empty()) return;
    const bool unbounded = p.lpStatus == QVRX_LP_UNBOUNDED, infeasible = p.lpStatus == QVRX_LP_INFEAS;
    if (!unbounded && !infeasible) return;
    const ClpSimplex &lp = *p.lp;
    if (unbounded) p.primalRay = primalRayOf(lp, p.objSense);
    else p.dualRay = dualRayOf(lp);
    p.unboundedSequence = -1;
    if (unbounded && !p.primalRay.empty() && p.lpMethod == 'p')
        p.unboundedSequence = enteringOf(lp, p.primalRay);
    if (!p.primalRay.empty() || !p.dualRay.empty()) return;
    /* Clp gives no ray after its presolve found the outcome: solve a copy
     * from scratch, whose simplex method keeps one. */
    qvrx::BlasThreadScope blas(p);
    ClpSimplex again(lp);
    /* A value stored unchecked since the solve would end the process in
     * Clp: the query fails instead, and the next one looks again. */
    p.raysChecked = false;
    qvrx::screenForClp(again);
    p.raysChecked = true;
    again.setLogLevel(0);
    again.allSlackBasis(true);
    if (unbounded) {
        again.primal();
        if (again.status() == 2) p.primalRay = primalRayOf(again, p.objSense);
        if (!p.primalRay.empty() && p.lpMethod == 'p') p.unboundedSequence = enteringOf(again, p.primalRay);
    } else {
        again.dual();
        if (again.status() == 1) p.dualRay = dualRayOf(again);
    }
}

int ray(QVRXprob prob, const char *fn, bool primal, double out[], int *hasray)
{
    return qvrx::run(prob, fn, [&](const qvrx::Call &c) {
        if (hasray == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "no result cell");
        std::unique_lock<std::recursive_mutex> whole;
        if (int rc = qvrx::lockForWholeRead(c, c.p, whole)) return rc;
        findRays(c.p);
        std::vector<double> r = primal ? c.p.primalRay : c.p.dualRay;
        *hasray = r.empty() ? 0 : 1;
        if (!r.empty() && out != nullptr) {
            scaleToUnit(r);
            std::copy(r.begin(), r.end(), out);
        }
        return 0;
    });
}

} // namespace

extern "C" {

int QVRXgetprimalray(QVRXprob prob, double r[], int *hasray)
{
    return ray(prob, "QVRXgetprimalray", true, r, hasray);
}

int QVRXgetdualray(QVRXprob prob, double y[], int *hasray)
{
    return ray(prob, "QVRXgetdualray", false, y, hasray);
}

int QVRXgetunbvec(QVRXprob prob, int *seq)
{
    return qvrx::run(prob, "QVRXgetunbvec", [&](const qvrx::Call &c) {
        if (seq == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "no result cell");
        std::unique_lock<std::recursive_mutex> whole;
        if (int rc = qvrx::lockForWholeRead(c, c.p, whole)) return rc;
        findRays(c.p);
        *seq = c.p.unboundedSequence;
        return 0;
    });
}

} /* extern "C" */
