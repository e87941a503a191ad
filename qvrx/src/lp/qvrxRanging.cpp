/*
 * qvrxRanging.cpp -- sensitivity of the optimal basis of the last LP
 * (Clp's ranging on a copy of the model restarted from that basis):
 * - objsa: the interval of each objective coefficient over which the basis
 *   stays optimal;
 * - rhssa: the interval of each right-hand side over which it stays
 *   feasible (a range row's rhs moves both its sides);
 * - bndsa: the intervals of each column's lower and upper bound over which
 *   it stays feasible; a bound the solution does not touch may move up to
 *   the column's value.
 * Infinite ends are +-QVRX_INFINITY.
 */
#include <algorithm>
#include <cmath>
#include <memory>

#include "lp/qvrxLp.h"
#include "problem/qvrxProblem.h"
#include "store/qvrxStore.h"

namespace {

constexpr double kRangingTolerance = 1e-10;

double clip(double v)
{
    return v >= 1e30 ? qvrx::kInfinity : v <= -1e30 ? -qvrx::kInfinity : v;
}

/* The problem's model restarted from its optimal basis, ready for Clp's
 * ranging, or a failure. */
int rangingModel(const qvrx::Call &c, std::unique_ptr<ClpSimplex> &model)
{
    if (c.p.lpStatus != QVRX_LP_OPTIMAL) return c.fail(QVRX_ERR_ARGUMENT, "ranging needs an LP solved to optimality");
    if (!c.p.qobj.empty()) return c.fail(QVRX_ERR_ARGUMENT, "ranging needs a linear objective");
    std::unique_lock<std::recursive_mutex> whole;
    if (int rc = qvrx::trialModel(c, whole, model)) return rc;
    /* Clp widens its ranges by its tolerances: tight ones give the exact
     * intervals of the optimal basis. */
    model->setDualTolerance(kRangingTolerance);
    model->setPrimalTolerance(kRangingTolerance);
    model->dual(0, 0);
    if (model->status() != 0) return c.fail(QVRX_ERR_SOLVER, "the optimal basis could not be restored");
    return 0;
}

/* Clp's primal ranging of one variable (Clp numbering: columns, then rows). */
void primalRange(ClpSimplex &lp, int seq, double &increase, double &decrease)
{
    int which = seq, seqUp = 0, seqDown = 0;
    lp.primalRanging(1, &which, &increase, &seqUp, &decrease, &seqDown);
}

} // namespace

extern "C" {

int QVRXobjsa(QVRXprob prob, int ncols, const int colind[], double lower[], double upper[])
{
    return qvrx::run(prob, "QVRXobjsa", [&](const qvrx::Call &c) {
        if (int rc = c.checkCols(ncols, colind)) return rc;
        qvrx::BlasThreadScope blas(c.p);
        std::unique_ptr<ClpSimplex> lp;
        if (int rc = rangingModel(c, lp)) return rc;
        std::vector<double> up(static_cast<size_t>(ncols)), down(static_cast<size_t>(ncols));
        std::vector<int> seqUp(static_cast<size_t>(ncols)), seqDown(static_cast<size_t>(ncols));
        if (ncols > 0) lp->dualRanging(ncols, colind, up.data(), seqUp.data(), down.data(), seqDown.data());
        for (int k = 0; k < ncols; ++k) {
            const double cost = lp->getObjCoefficients()[colind[k]];
            if (lower != nullptr) lower[k] = down[k] >= 1e30 ? -qvrx::kInfinity : clip(cost - down[k]);
            if (upper != nullptr) upper[k] = up[k] >= 1e30 ? qvrx::kInfinity : clip(cost + up[k]);
        }
        return 0;
    });
}

int QVRXrhssa(QVRXprob prob, int nrows, const int rowind[], double lower[], double upper[])
{
    return qvrx::run(prob, "QVRXrhssa", [&](const qvrx::Call &c) {
        if (int rc = c.checkRows(nrows, rowind)) return rc;
        qvrx::BlasThreadScope blas(c.p);
        std::unique_ptr<ClpSimplex> lp;
        if (int rc = rangingModel(c, lp)) return rc;
        const int n = c.cols();
        for (int k = 0; k < nrows; ++k) {
            const int i = rowind[k];
            const double b = c.p.rhs[i], a = lp->getRowActivity()[i];
            double lo = -qvrx::kInfinity, hi = qvrx::kInfinity;
            const char t = c.p.rowType[i];
            if (t == 'N') {
                /* A free row bounds nothing. */
            } else if (lp->getRowStatus(i) == ClpSimplex::basic) {
                /* The row does not bind: its rhs may move until it does. */
                if (t == 'L') lo = a;
                else if (t == 'G') hi = a;
                else if (t == 'R') lo = a, hi = a + c.p.range[i];
                else lo = hi = a;
            } else {
                double increase = 0.0, decrease = 0.0;
                primalRange(*lp, n + i, increase, decrease);
                lo = clip(b - decrease);
                hi = clip(b + increase);
            }
            if (lower != nullptr) lower[k] = lo;
            if (upper != nullptr) upper[k] = hi;
        }
        return 0;
    });
}

int QVRXbndsa(QVRXprob prob, int ncols, const int colind[], double lblower[], double lbupper[], double ublower[],
              double ubupper[])
{
    return qvrx::run(prob, "QVRXbndsa", [&](const qvrx::Call &c) {
        if (int rc = c.checkCols(ncols, colind)) return rc;
        qvrx::BlasThreadScope blas(c.p);
        std::unique_ptr<ClpSimplex> lp;
        if (int rc = rangingModel(c, lp)) return rc;
        for (int k = 0; k < ncols; ++k) {
            const int j = colind[k];
            const double x = lp->getColSolution()[j];
            const double lb = qvrx::fromClp(lp->getColLower()[j]), ub = qvrx::fromClp(lp->getColUpper()[j]);
            double ranges[4] = {-qvrx::kInfinity, x, x, qvrx::kInfinity};
            const ClpSimplex::Status s = lp->getColumnStatus(j);
            const bool atLower = s == ClpSimplex::atLowerBound || (s == ClpSimplex::isFixed && x <= lb);
            const bool atUpper = s == ClpSimplex::atUpperBound || (s == ClpSimplex::isFixed && !atLower);
            if (atLower || atUpper) {
                double increase = 0.0, decrease = 0.0;
                primalRange(*lp, j, increase, decrease);
                const double bound = atLower ? lb : ub;
                const int at = atLower ? 0 : 2;
                ranges[at] = clip(bound - decrease);
                ranges[at + 1] = clip(bound + increase);
            }
            double *out[4] = {lblower, lbupper, ublower, ubupper};
            for (int r = 0; r < 4; ++r)
                if (out[r] != nullptr) out[r][k] = ranges[r];
        }
        return 0;
    });
}

} /* extern "C" */
