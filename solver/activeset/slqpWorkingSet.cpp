/*
 * slqpWorkingSet.cpp -- the working set read from the LP statuses, its
 * matrix, the violated set, and the starting basis of crossover's first LP.
 */
#include "activeset/slqpWorkingSet.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "activeset/slqpLp.h"
#include "activeset/slqpPending.h"
#include "context/zlvOutput.h"
#include "linalg/zlvErrorMeasures.h"
#include "linalg/zlvSort.h"
#include "state/slqpState.h"

namespace {

// Values of pre_xBndClass. A fixed variable counts as having both bounds, and its working-set
// entry is doubled to -2 or 2 to tell it from an ordinary active bound.
enum { kFree = 0, kLower = 1, kUpper = 2, kBoth = 3, kFixed = 4 };

/* The first elastic column of each row in the LP of the current mode (the
 * p column of an equality row, whose q column follows numPenEq later; the t
 * column of an inequality row), or -1 for a row without one. */
void elasticColumns(const ZLV_context *ctx, int32_t *first)
{
    const ZLV_slqp_state &s = ctx->slqp;
    const int32_t mode = s.slqpLpPenaltyMode;
    const int32_t mE = ctx->numEqCons, rows = s.slqpNumRows, n = ctx->pre_n;
    // Mode 1 gives every row elastic columns, mode 2 only the selected rows, and any other mode
    // none.
    auto penalised = [&](int32_t r) { return mode == 1 || (mode == 2 && slqpRowPenalizedInMode2(ctx, r)); };
    int32_t eq = 0;
    for (int32_t i = 0; i < mE; ++i) first[i] = penalised(i) ? n + eq++ : -1;
    // The inequality columns start behind both equality blocks. With n = 4 and two penalised
    // equalities, p takes 4 and 5, q takes 6 and 7, and the first t column is 8.
    int32_t col = n + 2 * eq;
    for (int32_t i = mE; i < rows; ++i) first[i] = penalised(i) ? col++ : -1;
}

bool hasLower(int32_t cls)
{
    return cls == kLower || cls == kBoth || cls == kFixed;
}

bool hasUpper(int32_t cls)
{
    return cls == kUpper || cls == kBoth || cls == kFixed;
}

} // namespace

// Fills the set in a fixed order, equalities, inequalities, then bounds, and stops adding at n
// entries. That order gives each member its row number in the working matrix, which is rebuilt at
// the end in every case.
void slqpWorkingSetFromLp(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int32_t n = ctx->pre_n, mE = ctx->numEqCons, mAS = s.slqpNumRows;
    // Crossover's first pass has skipped the LP, so there are no statuses to read; the set already
    // in place is kept and only its matrix is built.
    const bool crossoverStart = ctx->crossoverActive && s.crossoverIters == 0 && s.slqpSkipLp;
    if (!crossoverStart) {
        const bool iqp = s.slqpIqpStep != 0;
        const double R = iqp ? 1e-4 : 1e-6;
        const int32_t *status = s.slqpBasisStatus;
        // Row statuses follow the column statuses in one array, so the offset depends on the
        // number of LP columns, elastic ones included.
        const int32_t *rowStatus = status + s.slqpNumLpCols;
        const double *d = s.slqpLpX, *x = s.slqpX;
        const double r = s.slqpLpTrustRadius;
        int32_t p = 0, q = 0, b = 0, changes = 0, degenerate = 0;

        /* r = c + J d at the LP point. */
        double *act = s.slqpLpRowActivity;
        for (int32_t i = 0; i < mAS; ++i) act[i] = s.slqpConValues[i];
        // The Jacobian triplets count rows and columns from 1, hence the shifts.
        for (int64_t k = 0; k < s.slqpJacNnz; ++k)
            act[s.slqpJacRowsOne[k] - 1] += s.slqpJacValues[k] * d[s.slqpJacColsOne[k] - 1];

        int32_t *first = s.slqpColWork;
        elasticColumns(ctx, first);
        const int32_t numPenEq = s.slqpNumPenalizedEq;
        for (int32_t i = 0; i < mAS; ++i) {
            const bool equality = i < mE;
            bool candidate;
            if (iqp) {
                // After an IQP step the LP statuses are not used, only closeness: a row value of
                // -50 allows |act| below 5e-3.
                candidate = std::fabs(act[i]) < R * std::fmax(1.0, std::fabs(s.slqpConValues[i]));
            } else {
                // Status 3 is basic. An equality may be nonbasic on either side, whereas an
                // inequality must sit at its lower side, status 0.
                const bool rowHolds = equality ? rowStatus[i] != 3 : rowStatus[i] == 0;
                const int32_t e = first[i];
                bool elasticZero = true;
                // An elastic column away from zero means that the LP satisfied the row only by
                // paying for a violation, so the row is not really active.
                if (e >= 0) elasticZero = equality ? status[e] == 0 && status[e + numPenEq] == 0 : status[e] == 0;
                candidate = rowHolds && elasticZero;
            }
            const bool room = equality ? p < n : p + q < n;
            const int32_t old = s.slqpWorkRows[i];
            if (candidate && room) {
                if (old == 0) changes++;
                // Inequality positions build on p, which is final by then because all equality
                // rows come first: with p = 2 the first inequality gets 3.
                s.slqpWorkRows[i] = equality ? ++p : p + ++q;
            } else {
                if (old != 0) changes++;
                s.slqpWorkRows[i] = 0;
                // The row holds at the LP point but stays outside the set, which is counted as
                // degeneracy.
                if (std::fabs(act[i]) <= 1e-6) degenerate++;
            }
        }

        const double *lo = ctx->pre_xLoBnds, *up = ctx->pre_xUpBnds;
        const int32_t *cls = ctx->pre_xBndClass;
        for (int32_t j = 0; j < n; ++j) {
            const int32_t k = p + q + b;
            const int32_t old = s.slqpBoundWorkSet[j];
            int32_t entry = 0;
            if (cls[j] != kFree && k < n) {
                auto candidate = [&](double bound, int32_t wanted, bool inside) {
                    // Relative to the bound's size: with R = 1e-6 a bound of 100 is met within
                    // 1e-4.
                    const double gap = std::fabs(bound - x[j] - d[j]) / std::fmax(1.0, std::fabs(bound));
                    if (gap < R) return iqp || status[j] == wanted;
                    // Outside that gap the LP status is believed only if the bound lies inside the
                    // trust box; otherwise the column rests on the box limit and not on its bound.
                    return !iqp && inside && status[j] == wanted;
                };
                if (hasLower(cls[j]) && candidate(lo[j], 0, lo[j] - x[j] >= -r)) entry = -1;
                else if (hasUpper(cls[j]) && candidate(up[j], 1, up[j] - x[j] <= r)) entry = 1;
                if (entry != 0 && cls[j] == kFixed) entry *= 2;
            }
            if (entry != 0) {
                b++;
                if (entry != old) changes++;
                s.slqpBoundWorkSet[j] = entry;
                // Marks that the variable is held by its own bound and not by the trust box.
                s.slqpBoundAtLpRadius[j] = 0;
                continue;
            }
            if (old != 0) changes++;
            s.slqpBoundWorkSet[j] = 0;
            const bool nearLower = hasLower(cls[j]) && std::fabs(lo[j] - x[j] - d[j]) < 1e-6;
            const bool nearUpper = hasUpper(cls[j]) && std::fabs(up[j] - x[j] - d[j]) < 1e-6;
            if (nearLower || nearUpper) degenerate++;
            // A nonbasic column without an active bound was stopped by the trust box: -1 for its
            // lower limit, 1 for its upper one.
            s.slqpBoundAtLpRadius[j] = iqp ? 0 : status[j] == 0 ? -1 : status[j] == 1 ? 1 : 0;
        }
        s.slqpNumWorkingEq = p;
        s.slqpNumWorkingIneq = q;
        s.slqpNumWorkingBnds = b;
        s.slqpNumWorking = p + q + b;
        s.slqpWorkSetChanges = changes;
        s.slqpNumDegenerate = degenerate;
    }
    slqpBuildWorkJacobian(ctx, n, mAS, s.slqpNumWorkingEq, s.slqpNumWorkingIneq, &s.slqpWorkJacNnz, s.slqpJacNnz,
                          s.slqpBoundWorkSet, s.slqpWorkRows, s.slqpJacValues, s.slqpJacRowsOne, s.slqpJacColsOne,
                          s.slqpWorkJacValues, s.slqpWorkJacRows, s.slqpWorkJacCols);
    if (ctx->debug == 1 && n < s.slqpNumWorking)
        printMessage(ctx, "WARNING: LP solution: numActive = %d > n = %d\n", s.slqpNumWorking, n);
}

void slqpBuildWorkJacobian(ZLV_context *, int32_t n, int32_t mAS, int32_t p, int32_t q, int64_t *nnz, int64_t jacNnz,
                           const int32_t *boundWorkSet, const int32_t *workRows, const double *jacValues,
                           const int32_t *jacRows, const int32_t *jacCols, double *outValues, int32_t *outRows,
                           int32_t *outCols)
{
    int64_t k = 0;
    for (int64_t e = 0; e < jacNnz; ++e) {
        const int32_t row = jacRows[e];
        // Entries whose row lies outside 1..mAS are passed over; the check must come before
        // workRows is indexed.
        if (row < 1 || row > mAS) continue;
        const int32_t position = workRows[row - 1];
        if (position <= 0) continue;
        outRows[k] = position;
        outCols[k] = jacCols[e];
        outValues[k++] = jacValues[e];
    }
    // Bound rows follow the p + q general rows in variable order. With p + q = 3, a lower bound on
    // variable 0 and an upper one on variable 4 give the triplets (4, 1, +1) and (5, 5, -1). The
    // output arrays need room for up to jacNnz + n entries.
    int32_t next = p + q;
    for (int32_t j = 0; j < n; ++j) {
        if (boundWorkSet[j] == 0) continue;
        outRows[k] = ++next;
        outCols[k] = j + 1;
        outValues[k++] = boundWorkSet[j] < 0 ? 1.0 : -1.0;
    }
    *nnz = k;
}

void slqpComputeViolatedSet(int32_t mE, int32_t mI, const int32_t *workRows, int32_t *violated, const double *values,
                            double tol)
{
    for (int32_t i = 0; i < mE + mI; ++i) {
        const double v = values[i];
        // Working rows are never marked violated. An equality keeps the sign of its violation, and
        // an inequality, which asks for a value of at least 0, is only marked 1 below -tol.
        if (workRows[i] != 0) violated[i] = 0;
        else if (i < mE) violated[i] = std::fabs(v) > tol ? (v > 0.0 ? 1 : -1) : 0;
        else violated[i] = v < -tol ? 1 : 0;
    }
}

// Counts the rows outside the working set whose stored mark no longer fits the new values, without
// altering the marks. A mark of 1 that turns into -1 counts once.
int slqpCountViolatedChanges(ZLV_context *ctx, const int32_t *violated, const double *values)
{
    const ZLV_slqp_state &s = ctx->slqp;
    const double tol = s.slqpActiveTol;
    const int32_t mE = ctx->numEqCons;
    int count = 0;
    for (int32_t i = 0; i < s.slqpNumRows; ++i) {
        if (s.slqpWorkRows[i] != 0) continue;
        const double v = values[i];
        const int32_t e = violated[i];
        if (i < mE) {
            if ((e == 0 && std::fabs(v) > tol) || (e == -1 && v >= -tol) || (e == 1 && v <= tol)) count++;
        } else if ((e == 0 && v < -tol) || (e == 1 && v >= -tol)) {
            count++;
        }
    }
    return count;
}

void slqpWarmStartBasis(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int32_t n = ctx->pre_n, mE = ctx->numEqCons, mAS = s.slqpNumRows, cols = s.slqpNumLpCols;
    int32_t *status = s.slqpBasisStatus;
    int32_t *rowStatus = status + cols;
    int32_t nonbasic = 0;
    for (int32_t j = 0; j < n; ++j) {
        const int32_t w = s.slqpBoundWorkSet[j];
        // Statuses as slqpWorkingSetFromLp reads them: 0 at the lower limit, 1 at the upper, 3
        // basic.
        status[j] = w < 0 ? 0 : w > 0 ? 1 : 3;
        if (w != 0) nonbasic++;
    }
    int32_t *first = s.slqpColWork;
    elasticColumns(ctx, first);
    for (int32_t i = 0; i < mAS; ++i) {
        const int32_t e = first[i];
        if (i < mE) {
            if (e >= 0) {
                // Elastic columns start at zero, meaning that no row is assumed to be violated.
                status[e] = status[e + s.slqpNumPenalizedEq] = 0;
                nonbasic += 2;
            }
            rowStatus[i] = 0;
            nonbasic++;
        } else {
            if (e >= 0) {
                status[e] = 0;
                nonbasic++;
            }
            rowStatus[i] = s.slqpWorkRows[i] != 0 ? 0 : 3;
            if (s.slqpWorkRows[i] != 0) nonbasic++;
        }
    }
    // A basis holds one basic entry per row, so exactly cols entries must be nonbasic. With 10
    // columns and 4 rows, 10 of the 14 statuses are nonbasic; if 7 are set already, 3 remain to be
    // placed.
    int32_t budget = cols - nonbasic;
    if (budget <= 0 || ctx->isLP || n == 0) return;

    /* The rest of the budget goes to the variables that the negative
     * gradient of the Lagrangian drives first to their trust-box limit. */
    double *gL = s.slqpLinConWork;
    lagrangianGradient(ctx, n, ctx->pre_m, ctx->pre_nnzJ, ctx->pre_jacIndexCons, ctx->pre_jacIndexVars, ctx->pre_jac,
                       ctx->pre_objGrad, ctx->pre_lambda, ctx->conType, gL);
    double *key = s.slqpRangeWork;
    // Reuses the array that held the elastic columns, which are not needed from here on.
    int32_t *order = s.slqpColWork;
    for (int32_t j = 0; j < n; ++j) {
        order[j] = j;
        // Variables already in the set or without a slope get the largest key, so they come last
        // in the order.
        if (s.slqpBoundWorkSet[j] != 0 || gL[j] == 0.0) key[j] = DBL_MAX;
        else if (gL[j] < 0.0) key[j] = -s.slqpLpColUp[j] / gL[j];
        else key[j] = -s.slqpLpColLo[j] / gL[j];
    }
    quickSortDoubleInt(key, order, 0, n - 1);
    const double r = s.slqpLpTrustRadius;
    for (int32_t k = 0; k < n && budget > 0; ++k) {
        const int32_t j = order[k];
        if (s.slqpBoundWorkSet[j] != 0) continue;
        const double x = s.slqpX[j];
        // The variable is placed only if its own bound lies beyond the trust box, so the status
        // means the box limit: with x = 0, r = 1 and an upper bound of 5 it starts at 1. A nearer
        // bound would be an active bound that the working set does not contain.
        if (gL[j] < 0.0 && ctx->pre_xUpBnds[j] + 1e-8 - x > r) {
            status[j] = 1;
            budget--;
        } else if (gL[j] > 0.0 && -r > ctx->pre_xLoBnds[j] + 1e-8 - x) {
            status[j] = 0;
            budget--;
        }
    }
}
