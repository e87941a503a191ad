/* zlvFiniteDiff.cpp -- first derivatives and parallel finite-difference gradients. */
#include "eval/zlvFiniteDiff.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "api/zvModel.h"
#include "context/zlvCheck.h"
#include "linalg/zlvErrorMeasures.h"
#include "api/zlvLoad.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "api/zlvSetters.h"
#include "context/zlvRecovery.h"
#include "linalg/zlvVector.h"
#include "eval/zlvEvalDispatch.h"
#include "context/zlvScopedArray.h"
#include "api/zvCallbacks.h"
#include "linalg/zlvBlas.h"
#include "state/presolveState.h"

namespace {

// The round-off unit has two uses: it stands in for an unset noise level, and it is the step
// length at which forwardForm stops halving.
constexpr double kMachEps = 2.220446049250313e-16;      /* 2^-52 */
constexpr double kEqualBoundsTol = 4.440892098500626e-16; /* 2^-51 */
// A central quotient has a truncation error of order h^2 and a noise error of order e/h, which
// balance near h = e^(1/3). For e = 2^-52 that gives a relative step of about 6.1e-6.
constexpr double kCentralPower = 0.333333;

double noiseBound(const ZLV_context *ctx)
{
    /* Until a solve has set or estimated it, the noise is the unit round-off. */
    return ctx->objNoiseBound > 0.0 ? ctx->objNoiseBound : kMachEps;
}

double noiseScale(const ZLV_context *ctx)
{
    // The scale divides the noise in the one-sided step formula, so the floor of 1 means that it
    // can shorten that step but not lengthen it.
    return ctx->objNoiseScale >= 1.0 ? ctx->objNoiseScale : 1.0;
}

/* Bound class of variable j: the solve's classes when present, else the
 * same rule on the saved bounds. */
int32_t variableBoundClass(const ZLV_context *ctx, int32_t j, double lo, double up)
{
    if (ctx->app_xBndClass != nullptr) return ctx->app_xBndClass[j];
    // A bound counts as infinite once it reaches bndrange. With bndrange 1e20, bounds (0, 1e20)
    // give LOWER, (0, 5) RANGE, (5, 5) FIXED and (-1e20, 1e20) FREE.
    const double B = ctx->bndrange;
    if (lo > -B) {
        if (up >= B) return ZLV_BNDCLASS_LOWER;
        return closeRelative(lo, up, kEqualBoundsTol) != 0 ? ZLV_BNDCLASS_FIXED : ZLV_BNDCLASS_RANGE;
    }
    return up < B ? ZLV_BNDCLASS_UPPER : ZLV_BNDCLASS_FREE;
}

double savedLowerBound(const ZLV_context *ctx, int32_t j)
{
    // The Orig array wins over the working bounds when both exist. With neither, the variable gets
    // -bndrange, which variableBoundClass reads as no lower bound.
    if (ctx->app_xLoOrig != nullptr) return ctx->app_xLoOrig[j];
    return ctx->app_xLoBnds != nullptr ? ctx->app_xLoBnds[j] : -ctx->bndrange;
}

double savedUpperBound(const ZLV_context *ctx, int32_t j)
{
    if (ctx->app_xUpOrig != nullptr) return ctx->app_xUpOrig[j];
    return ctx->app_xUpBnds != nullptr ? ctx->app_xUpBnds[j] : ctx->bndrange;
}

int32_t honorsBounds(const ZLV_context *ctx, int32_t j)
{
    // A per-variable setting replaces the global one completely. computeFinDiffStep confines a
    // step to the bounds only when the result is exactly 1.
    return ctx->honorBnds != nullptr ? ctx->honorBnds[j] : ctx->honorbndsInUse;
}

bool leastSquaresMode(const ZLV_context *ctx)
{
    return ctx->isLsq != 0 && ctx->numRsds > 0;
}

/* Per-variable column lists of the entries one difference pass writes:
 * for variable j, entries start[j] .. start[j+1]-1 of (pos, row). */
struct ColumnLists {
    // Holds nX + 1 offsets, so that variable j's range ends where that of j + 1 begins and an
    // empty column has equal offsets.
    ZlvScopedLongs start;
    // Slots in the output Jacobian array. A slot names one variable, so threads working on
    // different variables write different slots.
    ZlvScopedLongs pos;
    ZlvScopedInts row;
    ZlvScopedInts objCount; /* modelling API: occurrences of j in the objective pattern */

    void build(ZLV_context *ctx, const ZV_callback_record *cb, bool lsq, int32_t nX)
    {
        allocInt64Array(ctx, &start.p, static_cast<uint64_t>(nX) + 1);
        int64_t count = 0;
        if (cb == nullptr) count = lsq ? ctx->nnzRsdJac : ctx->app_nnzJ;
        else count = lsq ? cb->nnzRsdJ : cb->nnzJ;
        // A negative count is taken as an empty pattern. The extra element in the allocations
        // below keeps their length above zero.
        if (count < 0) count = 0;
        allocInt64Array(ctx, &pos.p, static_cast<uint64_t>(count) + 1);
        allocIntArray(ctx, &row.p, static_cast<uint64_t>(count) + 1);
        // Maps the k-th entry to its slot, variable and row. A record lists slots of the full
        // pattern through its position array, while the legacy problem uses k itself as the slot.
        auto entry = [&](int64_t k, int64_t *p, int64_t *var, int64_t *r) {
            int64_t slot = k;
            if (cb != nullptr) slot = lsq ? cb->rsdJacPos[k] : cb->jacPos[k];
            *p = slot;
            if (lsq) {
                *var = ctx->rsdJacIndexVars[slot];
                *r = ctx->rsdJacIndexRsds[slot];
            } else {
                *var = ctx->app_jacIndexVars[slot];
                *r = ctx->app_jacIndexCons[slot];
            }
        };
        /* Counting sort by variable keeps the pattern order within a column. */
        for (int64_t k = 0; k < count; ++k) {
            int64_t p, v, r;
            entry(k, &p, &v, &r);
            // Counts go one place to the right, so that the running sum turns them into start
            // offsets. Entries of variables 0, 2, 0 with nX = 3 give 0, 2, 0, 1 and then 0, 2, 2,
            // 3.
            if (v >= 0 && v < nX) start.p[v + 1]++;
        }
        for (int32_t j = 0; j < nX; ++j) start.p[j + 1] += start.p[j];
        ZlvScopedLongs next;
        allocInt64Array(ctx, &next.p, static_cast<uint64_t>(nX) + 1);
        // The fill advances a copy of the offsets, because start must still hold the column
        // beginnings afterwards.
        for (int32_t j = 0; j <= nX; ++j) next.p[j] = start.p[j];
        for (int64_t k = 0; k < count; ++k) {
            int64_t p, v, r;
            entry(k, &p, &v, &r);
            // The range test must match the one in the counting loop, or the fill would run past
            // the space reserved for a column.
            if (v < 0 || v >= nX) continue;
            const int64_t at = next.p[v]++;
            pos.p[at] = p;
            row.p[at] = static_cast<int32_t>(r);
        }
        if (cb != nullptr) {
            allocIntArray(ctx, &objCount.p, static_cast<uint64_t>(nX) + 1);
            for (int64_t k = 0; k < cb->nV; ++k) {
                const int32_t v = cb->objGradIndexVars[k];
                if (v >= 0 && v < nX) objCount.p[v]++;
            }
        }
    }
};

/* Everything one difference pass shares between its threads. */
struct FdPass {
    // The threads share one instance. Apart from the two atomics and the incumbent, which is
    // guarded by a critical section, they write only entries belonging to the variable they are
    // working on.
    ZLV_context *ctx;
    ZV_callback_record *cb;   /* NULL: legacy problem */
    void *userParams;
    bool lsq;
    bool forward;             /* differencing of the record or problem */
    bool integerSteps;        /* mip_relaxable 0: integer variables move by units */
    bool tracking;            /* incumbent tracking */
    bool termRecord;          /* fdTermActive: record Lagrangian shares and steps */
    int32_t nX;               /* variables */
    int32_t nVals;            /* constraint or residual values */
    // Objective and values at the unperturbed point, subtracted in forward quotients and set
    // before the parallel region starts.
    double baseObj;
    const double *baseVals;
    double *objGrad;
    double *jacOut;
    const ColumnLists *cols;
    double *lagBlock;         /* fdLagValues block, or NULL */
    double *stepBlock;        /* fdSteps block, or NULL */
    double *bestX;
    double *bestObj;
    double *bestC;
    // Raised by a thread that fails. The others finish their current variable and skip the rest,
    // and the pass then reports failure.
    std::atomic<int> stop{0};
    // Set in addition to stop when the failure was an evaluation error, so that the calling thread
    // can set that return code after the loop.
    std::atomic<int> evalError{0};
};

/* The record's (or the problem's) share of the Lagrangian at a point. */
double lagrangianShare(const ZLV_context *ctx, const ZV_callback_record *cb, bool lsq, double obj,
                       const double *vals)
{
    const double *lambda = ctx->app_lambda;
    if (cb != nullptr) {
        // A record that does not evaluate the objective starts from 0, and only its own
        // constraints are added, so the shares of several records can be summed. With obj 2,
        // multiplier 3 and constraint value 0.5 the share is 3.5.
        double s = cb->evalObj == 1 ? obj : 0.0;
        if (!lsq && lambda != nullptr)
            for (int32_t k = 0; k < cb->nC; ++k) s += lambda[cb->indexCons[k]] * vals[cb->indexCons[k]];
        return s;
    }
    double s = obj;
    if (!lsq && lambda != nullptr)
        for (int32_t i = 0; i < ctx->app_m; ++i) s += lambda[i] * vals[i];
    return s;
}

/* Keeps a feasible point with a better objective as the incumbent. The
 * caller holds fdIncumbentCritical (or runs alone). */
void offerIncumbent(ZLV_context *ctx, const double *x, double obj, const double *c, double *bestX,
                    double *bestObj, double *bestC)
{
    const int32_t n = ctx->app_n, m = ctx->app_m;
    double xErr = 0.0, cErr = 0.0;
    const double feasErr = computeFeasError(ctx, n, m, x, ctx->app_xLoBnds, ctx->app_xUpBnds, c,
                                            ctx->app_cLoBnds, ctx->app_cUpBnds, &xErr, &cErr);
    // The comparison is strict, so a point that ties with the incumbent does not replace it.
    const bool better = ctx->objGoal == 1 ? obj > *bestObj : obj < *bestObj;
    // Written as a negated <= so that a NaN feasibility error rejects the point too.
    if (!(feasErr <= ctx->feastol) || !better) return;
    *bestObj = obj;
    if (n > 0) std::memcpy(bestX, x, sizeof(double) * static_cast<size_t>(n));
    if (bestC != nullptr && m > 0 && c != nullptr) std::memcpy(bestC, c, sizeof(double) * static_cast<size_t>(m));
    saveBestPoint(ctx, x, ctx->app_lambda, c, ctx->app_objGrad, ctx->app_jac, feasErr, ctx->absOptError, obj);
}

int evaluateRecord(FdPass &pass, double *x, double *obj, double *vals)
{
    // Results go to the caller's buffers, so threads can evaluate different points side by side. A
    // negative result is a failure, and ZLV_RC_EVAL_ERR is the one that callers try to recover
    // from.
    return callbackForFinDiffFC(pass.ctx, pass.cb, 0, x, nullptr, obj, vals, nullptr, nullptr, nullptr,
                                nullptr, pass.userParams);
}

/* A perturbed point of an integer variable is a candidate incumbent. */
void offerPerturbedPoint(FdPass &pass, double *x, double obj, const double *vals, double *scratch)
{
    ZLV_context *ctx = pass.ctx;
    const int32_t m = ctx->app_m;
    // The structural terms go into a copy, because the raw callback values in vals are still
    // needed for the difference quotient.
    if (m > 0) std::memcpy(scratch, vals, sizeof(double) * static_cast<size_t>(m));
    double full = obj;
    if (ctx->isNewApi) addModelStructValues(ctx, x, &full, scratch);
#pragma omp critical(fdIncumbentCritical)
    // bestX, bestObj and bestC must change together, so the comparison and the copies run as one
    // critical section.
    offerIncumbent(ctx, x, full, scratch, pass.bestX, pass.bestObj, pass.bestC);
}

/* Writes the difference quotients of variable j (D = 0: the variable
 * cannot move, its entries are 0). */
void storeDerivatives(FdPass &pass, int32_t j, double fNew, double fOld, const double *vNew,
                      const double *vOld, double D)
{
    // Legacy entries are assigned, while record entries are added, since several records may
    // contribute to the same derivative. The arrays must therefore hold their starting values
    // before the first record pass.
    const ColumnLists &cols = *pass.cols;
    const bool legacy = pass.cb == nullptr;
    /* Without a Jacobian array only the objective gradient is formed. */
    const int64_t first = pass.jacOut != nullptr ? cols.start.p[j] : 0;
    const int64_t last = pass.jacOut != nullptr ? cols.start.p[j + 1] : 0;
    if (D == 0.0) {
        if (legacy) {
            if (pass.objGrad != nullptr) pass.objGrad[j] = 0.0;
            for (int64_t e = first; e < last; ++e) pass.jacOut[cols.pos.p[e]] = 0.0;
        }
        // For a record a zero derivative means adding nothing, so what other records contributed
        // stays.
        return;
    }
    // The sign of D goes with the order of the two points. For f = x^2 at x = 3 with unit steps,
    // fOld = 16 at 4, fNew = 4 at 2 and D = -2, which gives 6.
    const double dObj = (fNew - fOld) / D;
    if (legacy) {
        if (pass.objGrad != nullptr) pass.objGrad[j] = dObj;
        for (int64_t e = first; e < last; ++e) {
            const int32_t i = cols.row.p[e];
            pass.jacOut[cols.pos.p[e]] = (vNew[i] - vOld[i]) / D;
        }
        return;
    }
    // A variable missing from the record's objective pattern has a count of 0, so its gradient
    // entry is left alone.
    if (pass.objGrad != nullptr)
        for (int32_t k = 0; k < cols.objCount.p[j]; ++k) pass.objGrad[j] += dObj;
    for (int64_t e = first; e < last; ++e) {
        const int32_t i = cols.row.p[e];
        pass.jacOut[cols.pos.p[e]] += (vNew[i] - vOld[i]) / D;
    }
}

/* Per-thread work space: the private point and three value vectors. */
struct ThreadWork {
    double *x;
    // Each value vector has room for all constraints or residuals. A central difference fills vA
    // and vB, and vC is the scratch copy for incumbent offers.
    double *vA;
    double *vB;
    double *vC;
};

/* Forward difference of variable j with step h (halved after an evaluation
 * error). Returns false when the pass must stop. */
bool forwardForm(FdPass &pass, ThreadWork &w, int32_t j, double h, bool isInteger)
{
    const double xj = w.x[j];
    double fNew = 0.0;
    if (h != 0.0) {
        for (;;) {
            w.x[j] = xj + h;
            const int rc = evaluateRecord(pass, w.x, &fNew, w.vA);
            if (rc == ZLV_RC_EVAL_ERR) {
                // A unit step of an integer variable cannot be halved, so its first evaluation
                // error ends the pass. A continuous step of 2^-26 is halved up to 26 times, and a
                // failure at 2^-52 is final.
                if (std::fabs(h) <= kMachEps || isInteger) {
                    w.x[j] = xj;
                    pass.evalError.store(1);
                    pass.stop.store(1);
                    return false;
                }
                h *= 0.5;
                continue;
            }
            // Other failures are not retried and leave evalError unset, so the pass keeps whatever
            // return code is already in the context.
            if (rc < 0) {
                w.x[j] = xj;
                pass.stop.store(1);
                return false;
            }
            break;
        }
        // The offer must come before x_j is restored, while the point still matches the values in
        // vA.
        if (pass.tracking && isInteger) offerPerturbedPoint(pass, w.x, fNew, w.vA, w.vC);
        // Restores the saved value rather than subtracting h, which could leave a rounding error
        // in the point used for the thread's later variables.
        w.x[j] = xj;
    }
    if (h == 0.0) {
        storeDerivatives(pass, j, 0.0, 0.0, nullptr, nullptr, 0.0);
    } else {
        storeDerivatives(pass, j, fNew, pass.baseObj, w.vA, pass.baseVals, h);
    }
    if (pass.termRecord && pass.lagBlock != nullptr) {
        // A variable that cannot move records the base share and step 0, so its difference from
        // the base entry is zero.
        pass.lagBlock[j] = h != 0.0 ? lagrangianShare(pass.ctx, pass.cb, pass.lsq, fNew, w.vA)
                                    : lagrangianShare(pass.ctx, pass.cb, pass.lsq, pass.baseObj, pass.baseVals);
        pass.stepBlock[j] = h;
    }
    return true;
}

/* One variable: integer unit steps, else the record's difference form. */
void differenceVariable(FdPass &pass, ThreadWork &w, int32_t j)
{
    ZLV_context *ctx = pass.ctx;
    const double xj = w.x[j];
    // With mip_relaxable at 0 the model may not be evaluated at fractional values of integer
    // variables, so these take unit steps whatever form the record asks for.
    const bool isInteger = pass.integerSteps && ctx->app_xType != nullptr && ctx->app_xType[j] != 0;
    bool central = !pass.forward;
    double h1 = 0.0, h2 = 0.0, unitStep = 0.0;
    if (isInteger) {
        const double lo = savedLowerBound(ctx, j), up = savedUpperBound(ctx, j);
        // Within bounds [0, 2], x = 1 gives a central difference over 2 and 0, x = 0 a step of +1
        // and x = 2 a step of -1. With bounds [1, 1] no step fits and the derivative becomes 0.
        if (xj + 1.0 <= up) {
            h1 = 1.0;
            central = xj - 1.0 >= lo;
            h2 = -1.0;
            unitStep = 1.0;
        } else {
            unitStep = xj - 1.0 >= lo ? -1.0 : 0.0;
            central = false;
        }
        if (!central) {
            forwardForm(pass, w, j, unitStep, true);
            return;
        }
    } else if (!central) {
        forwardForm(pass, w, j, computeFinDiffStep(ctx, pass.cb, j, w.x, 1, 1), false);
        return;
    } else {
        h1 = computeFinDiffStep(ctx, pass.cb, j, w.x, 1, 0);
    }

    double fOld = 0.0, fNew = 0.0;
    // The upper point is evaluated first and takes the role of fOld, the lower one that of fNew,
    // which makes D negative for a positive step.
    w.x[j] = xj + h1;
    int rc = evaluateRecord(pass, w.x, &fOld, w.vA);
    if (rc >= 0 && pass.tracking && isInteger) offerPerturbedPoint(pass, w.x, fOld, w.vA, w.vC);
    if (rc >= 0) {
        /* Both central steps come from the unperturbed value, so that the
         * two points lie symmetrically around x_j. */
        w.x[j] = xj;
        if (!isInteger) h2 = computeFinDiffStep(ctx, pass.cb, j, w.x, 2, 0);
        w.x[j] = xj + h2;
        rc = evaluateRecord(pass, w.x, &fNew, w.vB);
        if (rc >= 0 && pass.tracking && isInteger) offerPerturbedPoint(pass, w.x, fNew, w.vB, w.vC);
    }
    w.x[j] = xj;
    if (rc == ZLV_RC_EVAL_ERR) {
        if (isInteger) {
            pass.evalError.store(1);
            pass.stop.store(1);
            return;
        }
        // A central pair that cannot be evaluated falls back to a one-sided step, which can
        // respect the bounds and be halved. It needs x_j restored, as the line before the test
        // does.
        forwardForm(pass, w, j, computeFinDiffStep(ctx, pass.cb, j, w.x, 1, 1), false);
        return;
    }
    if (rc < 0) {
        pass.stop.store(1);
        return;
    }
    // Takes the distance between the two points as stored, so that rounding in xj + h1 and xj + h2
    // does not distort the quotient.
    const double D = (xj + h2) - (xj + h1);
    storeDerivatives(pass, j, fNew, fOld, w.vB, w.vA, D);
}

int32_t loopThreadCount(const ZLV_context *ctx)
{
    // A positive findiff_numthreads applies to this loop alone; otherwise the solver's thread
    // count is used, with a minimum of one.
    if (ctx->findiff_numthreads > 0) return ctx->findiff_numthreads;
    return std::max<int32_t>(1, ctx->numThreadsInUse);
}

/* J^T r into g (n entries, zeroed first) from a coordinate Jacobian. */
void transposedJacobianTimesResiduals(const ZLV_context *ctx, int32_t n, const double *jac,
                                      const double *r, double *g)
{
    std::fill(g, g + n, 0.0);
    // J^T r is the gradient of half the sum of squared residuals. Repeated coordinates add up, and
    // entries with a variable outside the range are ignored.
    for (int64_t k = 0; k < ctx->nnzRsdJac; ++k) {
        const int64_t v = ctx->rsdJacIndexVars[k];
        if (v >= 0 && v < n) g[v] += jac[k] * r[ctx->rsdJacIndexRsds[k]];
    }
}

} // namespace

int32_t finDiffBlockCount(const ZLV_context *ctx)
{
    // One block per callback record, and at least one, so that a model without callbacks still
    // gets arrays of ordinary size.
    if (ctx->isNewApi && ctx->model != nullptr) return std::max<int32_t>(1, ctx->model->numCallbacks);
    return 1;
}

void allocFinDiffRecord(ZLV_context *ctx)
{
    const uint64_t n = static_cast<uint64_t>(std::max<int32_t>(ctx->app_n, 0));
    const uint64_t m = static_cast<uint64_t>(std::max<int32_t>(ctx->app_m, 0));
    const uint64_t k = static_cast<uint64_t>(finDiffBlockCount(ctx));
    // The extra entry of each block is for the share at the base point. With n = 3 and 2 blocks
    // there are 8 shares and 6 steps, and block 1 starts at share 4 and step 3. An array that
    // already exists is kept whatever its length.
    if (ctx->fdLagValues == nullptr) allocDoubleArray(ctx, &ctx->fdLagValues, (n + 1) * k);
    if (ctx->fdSteps == nullptr) allocDoubleArray(ctx, &ctx->fdSteps, n * k);
    if (ctx->fdPointX == nullptr) allocDoubleArray(ctx, &ctx->fdPointX, n);
    if (ctx->fdPointLambda == nullptr) allocDoubleArray(ctx, &ctx->fdPointLambda, m);
    if (ctx->fdErrorBounds == nullptr) allocDoubleArray(ctx, &ctx->fdErrorBounds, n);
}

void releaseFinDiffRecord(ZLV_context *ctx)
{
    // Must run before the number of variables, constraints or records changes, because
    // allocFinDiffRecord does not resize existing arrays.
    freeDoubleArray(&ctx->fdLagValues);
    freeDoubleArray(&ctx->fdSteps);
    freeDoubleArray(&ctx->fdPointX);
    freeDoubleArray(&ctx->fdPointLambda);
    freeDoubleArray(&ctx->fdErrorBounds);
}

double computeFinDiffStep(ZLV_context *ctx, const ZV_callback_record *cb, int32_t j, const double *x,
                          int32_t direction, int32_t oneSided)
{
    double r;
    // A nonzero entry for the variable takes precedence over the global relative step, which in
    // turn takes precedence over the noise-based one. The square root balances a forward
    // quotient's truncation error of order h against noise of order e/h.
    if (ctx->findiff_relstepsize != 0.0) r = ctx->findiff_relstepsize;
    else if (oneSided) r = std::sqrt(noiseBound(ctx) / noiseScale(ctx));
    else r = std::pow(noiseBound(ctx), kCentralPower);
    const double *perVariable = ctx->isNewApi ? (cb != nullptr ? cb->xRelStepSizes : nullptr)
                                              : ctx->app_xRelStepSizes;
    if (perVariable != nullptr && perVariable[j] != 0.0) r = perVariable[j];

    const double xj = x[j];
    // The step is relative for large values and absolute near zero. With r = 2^-26, about 1.49e-8,
    // x_j = -50 gives 7.45e-7 and x_j = 0 gives 1.49e-8.
    double h = r * std::max(1.0, std::fabs(xj));
    // Central steps leave here, before the bounds are looked at, so the two points stay symmetric
    // even when x_j lies at a bound.
    if (!oneSided) return direction == 2 ? -h : h;
    if (honorsBounds(ctx, j) != 1) return h;

    const double lo = savedLowerBound(ctx, j), up = savedUpperBound(ctx, j);
    const int32_t cls = variableBoundClass(ctx, j, lo, up);
    // The class may come from the solve while the bounds are the saved ones, so a variable classed
    // as fixed can still have room to move. It is then treated like a range; with equal bounds
    // both stages are skipped.
    const bool unequalFixed = cls == ZLV_BNDCLASS_FIXED && closeRelative(lo, up, kEqualBoundsTol) == 0;

    /* Upper-bound stage: a forward step beyond the upper bound turns into a
     * backward step when the full backward step stays above the lower bound,
     * else the step is halved until one of the two fits. */
    if (cls == ZLV_BNDCLASS_UPPER || cls == ZLV_BNDCLASS_RANGE || unequalFixed) {
        if (h > 0.0 && xj + h > up) {
            // Without a finite lower bound the mirrored step always fits.
            if (cls == ZLV_BNDCLASS_UPPER) return -h;
            double l = h;
            h = std::min(h, up - lo);
            for (;;) {
                // For bounds [0, 1], x_j = 0.75 and h = 1, neither -1 nor +1 fits. After one
                // halving l is still 1 and h is 0.5; then 0.75 - 0.5 stays above 0 and the result
                // is -0.5.
                if (lo <= xj - l) {
                    h = -l;
                    break;
                }
                // Ends the search when the range has no width or halving has reached zero. The
                // caller then gets step 0 and stores a zero derivative.
                if (h <= 0.0) break;
                if (xj + h <= up) break;
                l = h;
                h = h / 2.0;
            }
        }
    }
    /* Lower-bound stage: a backward step below the lower bound turns forward
     * when that stays below the upper bound, else it shrinks. */
    if (cls == ZLV_BNDCLASS_LOWER || cls == ZLV_BNDCLASS_RANGE || unequalFixed) {
        if (h >= 0.0) return h;
        // A step that the upper stage turned backward within a range passes this test. The
        // mirroring below is reached when the relative step itself is negative.
        if (xj + h >= lo) return h;
        if (cls == ZLV_BNDCLASS_LOWER) return -h;
        if (xj - h <= up) return -h;
        // The step is first cut to the width of the range. For bounds [0, 1], x_j = 0.25 and h =
        // -1, g starts at -1, where neither side fits, and at -0.5 the forward point 0.75 does, so
        // 0.5 is returned.
        double g = std::max(h, lo - up);
        while (g < 0.0) {
            if (xj - g <= up) return -g;
            if (xj + g >= lo) return g;
            g = g / 2.0;
        }
        return g;
    }
    return h;
}

double perturbAlongDirection(ZLV_context *ctx, int32_t n, const double *x, const double *d, double *xOut,
                             double *hOut)
{
    // The length grows with the norm of x, so a norm of 9 gives 1e-6. The norm is taken before the
    // loop and entries are read before they are written, so xOut may be x itself.
    const double h = (1.0 + zlvDnrm2(ctx, n, x, 1)) * 1e-7;
    for (int32_t i = 0; i < n; ++i) xOut[i] = x[i] + h * d[i];
    *hOut = h;
    return h;
}

int computeFinDiffGACallback(ZLV_context *ctx, ZV_callback_record *cb, double *x, double *objGrad,
                             double *jac, double *bestX, double *bestObj, double *bestC, void *userParams)
{
    // Returns 1 when the derivatives are in place. A return of 0 means that solveState is already
    // finished, and the caller must not use the arrays.
    const bool lsq = leastSquaresMode(ctx);
    const bool legacy = !ctx->isNewApi;
    const int32_t nX = lsq ? ctx->lsq_n : ctx->app_n;
    const int32_t nVals = lsq ? ctx->numRsds : ctx->app_m;
    const int32_t numRecords = legacy ? 1 : (ctx->model != nullptr ? ctx->model->numCallbacks : 0);

    FdPass pass;
    pass.ctx = ctx;
    pass.cb = legacy ? nullptr : cb;
    pass.userParams = userParams;
    pass.lsq = lsq;
    pass.forward = legacy ? ctx->gradopt == 2 : (cb != nullptr && cb->gradopt == 2);
    pass.integerSteps = ctx->mip_relaxable == 0;
    // Incumbents are tracked only with at most one record, since the values of a single record
    // among several do not describe the whole problem.
    pass.tracking = ctx->isMip != 0 && ctx->mip_relaxable == 0 && numRecords <= 1 && bestX != nullptr &&
                    bestObj != nullptr;
    pass.termRecord = ctx->fdTermActive != 0;
    pass.nX = nX;
    pass.nVals = nVals;
    pass.objGrad = objGrad;
    pass.jacOut = lsq ? ctx->rsdJac : jac;
    pass.bestX = bestX;
    pass.bestObj = bestObj;
    pass.bestC = bestC;
    // Has to precede the setup below, which reads the record's index to find its block.
    if (!legacy && cb == nullptr) {
        printMessage(ctx, "ERROR: Callback structure undefined.\n");
        ctx->returnCode = ZLV_RC_CALLBACK_ERR;
        ctx->solveState = ZLV_STATE_FINISHED;
        return 0;
    }

    const int32_t block = legacy ? 0 : cb->index;
    if (pass.termRecord) {
        allocFinDiffRecord(ctx);
        pass.lagBlock = ctx->fdLagValues + static_cast<int64_t>(block) * (ctx->app_n + 1);
        pass.stepBlock = ctx->fdSteps + static_cast<int64_t>(block) * ctx->app_n;
        // Variables that the mask leaves out keep a share of 0 instead of one from an earlier
        // point.
        std::fill(pass.lagBlock, pass.lagBlock + ctx->app_n + 1, 0.0);
    } else {
        pass.lagBlock = nullptr;
        pass.stepBlock = nullptr;
    }

    /* Base point. */
    ZlvScopedDoubles baseVals;
    // The vectors also serve as scratch space for all constraints, so they need room for app_m
    // values even when the pass differences residuals.
    const int64_t valStride = static_cast<int64_t>(std::max({nVals, ctx->app_m, 0})) + 1;
    allocDoubleArray(ctx, &baseVals.p, static_cast<uint64_t>(valStride));
    int baseRc = 0;
    if (!legacy) {
        // The record is evaluated through the same routine as the perturbed points, so both sides
        // of a forward quotient consist of the same terms.
        baseRc = callbackForFinDiffFC(ctx, cb, 0, x, nullptr, &pass.baseObj, baseVals.p, ctx->app_objGrad,
                                      ctx->app_jac, nullptr, nullptr, userParams);
    } else {
        double *lastVals = lsq ? ctx->rsdValues : ctx->app_c;
        // The evaluation refreshes app_obj and lastVals in place, so both cases go on to read the
        // base from there.
        if (pass.forward && ctx->presolveRecord != nullptr && ctx->presolveRecord->numOps > 0)
            baseRc = callbackForFC(ctx, 1, x, nullptr, &ctx->app_obj, lastVals, ctx->app_objGrad, ctx->app_jac,
                                   nullptr, nullptr, userParams);
        /* Otherwise the values of the last evaluation at x are the base. */
        pass.baseObj = ctx->app_obj;
        if (nVals > 0 && lastVals != nullptr)
            std::memcpy(baseVals.p, lastVals, sizeof(double) * static_cast<size_t>(nVals));
    }
    if (baseRc != 0) {
        // An evaluation error sets its own code. For other failures a negative code already in the
        // context is kept, as it is more specific.
        if (baseRc == ZLV_RC_EVAL_ERR || ctx->returnCode >= 0) ctx->returnCode = ZLV_RC_EVAL_ERR;
        ctx->solveState = ZLV_STATE_FINISHED;
        return 0;
    }
    pass.baseVals = baseVals.p;
    if (pass.termRecord)
        pass.lagBlock[ctx->app_n] = lagrangianShare(ctx, pass.cb, lsq, pass.baseObj, baseVals.p);

    if (pass.tracking) {
        // The feasibility test needs complete values, so the structural parts are added to the
        // context's copies while baseVals stays raw for the quotients. No lock is needed, because
        // the threads have not started.
        if (!legacy) {
            ctx->app_obj = pass.baseObj;
            if (ctx->app_m > 0)
                std::memcpy(ctx->app_c, baseVals.p, sizeof(double) * static_cast<size_t>(ctx->app_m));
            addModelStructValues(ctx, x, &ctx->app_obj, ctx->app_c);
        }
        offerIncumbent(ctx, x, ctx->app_obj, ctx->app_c, bestX, bestObj, bestC);
    }

    ColumnLists cols;
    cols.build(ctx, pass.cb, lsq, nX);
    pass.cols = &cols;

    /* Work space of every thread, taken here so that running out of memory
     * takes the ordinary path on the calling thread. */
    const int32_t T = loopThreadCount(ctx);
    // One slice holds the point and three value vectors. With 4 variables and 2 constraints
    // valStride is 3 and the stride 13, so thread 1 has its point at 13 and vA at 17.
    const int64_t stride = static_cast<int64_t>(std::max(nX, 0)) + 3 * valStride;
    ZlvScopedDoubles work;
    allocDoubleArray(ctx, &work.p, static_cast<uint64_t>(stride) * static_cast<uint64_t>(T));

    // An exception must not leave an OpenMP region, so the threads capture it here and it is
    // rethrown after they have joined.
    ZlvParallelFailure failure;
#pragma omp parallel num_threads(T)
    {
        const int tid = omp_get_thread_num();
        ThreadWork w;
        w.x = work.p + static_cast<int64_t>(tid) * stride;
        w.vA = w.x + std::max(nX, 0);
        w.vB = w.vA + valStride;
        w.vC = w.vB + valStride;
        // Every thread perturbs its own copy of x, and each variable is restored before the next,
        // so the caller's point is not touched.
        if (nX > 0) std::memcpy(w.x, x, sizeof(double) * static_cast<size_t>(nX));
        // Only thread 0 reads or sets the flag, so the message needs no lock and is not repeated
        // in later passes while the flag stays set.
        if (tid == 0 && ctx->fdThreadsReported == 0) {
            ctx->fdThreadsReported = 1;
            const int team = omp_get_num_threads();
            try {
                if (team == 1)
                    printMessage(ctx, "Zelvio performing finite-difference gradient computation with 1 thread.\n");
                else
                    printMessage(ctx,
                                 "Zelvio performing finite-difference gradient computation in parallel with %i threads.\n",
                                 team);
            } catch (...) {
                failure.capture();
                pass.stop.store(1);
            }
        }
        /* The message goes out before any thread evaluates, so it never
         * meets the messages of a failing evaluation in the print routine. */
#pragma omp barrier
#pragma omp for schedule(static)
        for (int32_t j = 0; j < nX; ++j) {
            // An OpenMP loop cannot be left with break, so the remaining iterations run through
            // without work.
            if (pass.stop.load() != 0) continue;
            /* Without a mask every variable is differenced. */
            if (pass.cb != nullptr && pass.cb->fdVarMask != nullptr && pass.cb->fdVarMask[j] == 0) continue;
            try {
                differenceVariable(pass, w, j);
            } catch (...) {
                failure.capture();
                pass.stop.store(1);
            }
        }
    }
    failure.rethrow(ctx);

    if (pass.stop.load() != 0) {
        if (pass.evalError.load() != 0) ctx->returnCode = ZLV_RC_EVAL_ERR;
        ctx->solveState = ZLV_STATE_FINISHED;
        return 0;
    }
    if (legacy && lsq && ctx->app_objGrad != nullptr && ctx->rsdValues != nullptr) {
        // In least squares the gradient follows from the differenced residual Jacobian and
        // replaces the per-variable objective quotients.
        transposedJacobianTimesResiduals(ctx, nX, ctx->rsdJac, ctx->rsdValues, ctx->app_objGrad);
        if (objGrad != nullptr && objGrad != ctx->app_objGrad)
            std::memcpy(objGrad, ctx->app_objGrad, sizeof(double) * static_cast<size_t>(nX));
    }
    return 1;
}

int evaluateGA(ZLV_context *ctx, double *x, double *, double *obj, double *c, double *objGrad, double *jac,
               double *, double *, double *bestX, double *bestObj, double *bestC, void *userParams)
{
    // Returns 0 on success and -1 on failure. A legacy problem uses either its gradient callback
    // or differences, while a model can mix both among its records.
    const bool legacy = !ctx->isNewApi;
    const bool legacyFd = legacy && (ctx->gradopt == 2 || ctx->gradopt == 3);
    const bool needFd = legacy ? legacyFd : (ctx->model != nullptr && ctx->model->fdKinds != 0);

    if (!legacyFd) {
        // Must come before the difference passes, because those add the contributions of their
        // records to the arrays filled here.
        if (callbackForGA(ctx, x, nullptr, obj, c, objGrad, jac, nullptr, nullptr, userParams) == 0) return -1;
    }
    if (ctx->fdTermActive) {
        allocFinDiffRecord(ctx);
        // The point and multipliers are saved together with the shares computed from them, so that
        // a later error estimate refers to the same place. Missing multipliers count as zero.
        if (ctx->app_n > 0) std::memcpy(ctx->fdPointX, x, sizeof(double) * static_cast<size_t>(ctx->app_n));
        if (ctx->app_m > 0) {
            if (ctx->app_lambda != nullptr)
                std::memcpy(ctx->fdPointLambda, ctx->app_lambda, sizeof(double) * static_cast<size_t>(ctx->app_m));
            else
                std::fill(ctx->fdPointLambda, ctx->fdPointLambda + ctx->app_m, 0.0);
        }
    }
    if (needFd) {
        if (legacy) {
            if (computeFinDiffGACallback(ctx, nullptr, x, objGrad, jac, bestX, bestObj, bestC, userParams) == 0)
                return -1;
        } else {
            const int32_t before = ctx->numFCevals;
            int32_t differenced = 0;
            for (int32_t t = 0; t < ctx->model->numCallbacks; ++t) {
                ZV_callback_record *cb = ctx->model->callbacks[t];
                if (cb == nullptr || (cb->gradopt != 2 && cb->gradopt != 3)) continue;
                differenced++;
                if (computeFinDiffGACallback(ctx, cb, x, objGrad, jac, bestX, bestObj, bestC, userParams) == 0)
                    return -1;
            }
            /* k passes that each evaluate one record count as one pass over
             * the problem. */
            if (differenced > 1) ctx->numFCevals = before + (ctx->numFCevals - before) / differenced;
        }
    }
    // For a model in least-squares mode c is read as the residuals, so this runs last, when the
    // differenced entries have been added.
    if (!legacy && leastSquaresMode(ctx) && objGrad != nullptr && jac != nullptr && c != nullptr)
        transposedJacobianTimesResiduals(ctx, ctx->lsq_n, jac, c, objGrad);
    return 0;
}

extern "C" int ZLV_set_findiff_relstepsizes(ZLV_context *ctx, double *relStepSizes)
{
    static const char *const name = "ZLV_set_findiff_relstepsizes";
    if (checkContext(ctx, 0, name)) return ZLV_RC_BAD_CONTEXT;
    return zlvGuard(ctx, [&]() -> int {
        // Checked before the lock is taken, so a refused call changes nothing.
        if (int code = refuseLegacySetter(ctx, name)) return code;
        ZlvLock lock(ctx);
        // NULL removes the per-variable steps, and computeFinDiffStep goes back to the global or
        // noise-based step.
        if (relStepSizes == nullptr) {
            freeDoubleArray(&ctx->app_xRelStepSizes);
            return 0;
        }
        const int32_t n = ctx->app_n;
        allocDoubleArray(ctx, &ctx->app_xRelStepSizes, static_cast<uint64_t>(std::max(n, 0)));
        // The values are copied, so the caller keeps ownership of its array, which must hold one
        // entry per variable. An entry of 0 leaves that variable on the default step.
        if (n > 0) std::memcpy(ctx->app_xRelStepSizes, relStepSizes, sizeof(double) * static_cast<size_t>(n));
        return 0;
    });
}
