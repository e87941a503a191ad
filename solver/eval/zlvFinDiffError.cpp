/* zlvFinDiffError.cpp -- objective noise estimate and the finite-difference termination test. */
#include "eval/zlvFinDiffError.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "api/zvModel.h"
#include "context/zlvDebugRows.h"
#include "linalg/zlvErrorMeasures.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvRecovery.h"
#include "linalg/zlvVector.h"
#include "eval/zlvEvalDispatch.h"
#include "context/zlvScopedArray.h"
#include "eval/zlvFiniteDiff.h"
#include "api/zvCallbacks.h"

namespace {

// This is the spacing of doubles just above 1. It serves as the noise level when none has been
// estimated and as the floor of any estimate.
constexpr double kMachEps = 2.220446049250313e-16; /* 2^-52 */
constexpr double kTwoMachEps = 4.440892098500626e-16; /* 2^-51 */
// The estimator raises its point index only while it is below 10, so rows 0 to 10 are used.
// Letting it grow past 19 would need a larger table.
constexpr int kTableRows = 20;
constexpr int kBudget = 20;

bool leastSquares(const ZLV_context *ctx)
{
    return ctx->isLsq != 0 && ctx->numRsds > 0;
}

double scaledByObjective(const ZLV_context *ctx, double v)
{
    /* A legacy instance without ZLV_set_obj_scaling holds 0: no scaling. */
    const double s = ctx->objScaleFactor;
    // A factor closer to 1 than one rounding unit is treated as 1, so the value passes through
    // without an extra rounding. For example, 3 with factor 0.5 gives 1.5.
    return s > 0.0 && std::fabs(s - 1.0) >= kMachEps ? v * s : v;
}

// Null stands for the legacy problem, which its users evaluate as one block holding the objective
// and all constraints.
ZV_callback_record *callbackOf(const ZLV_context *ctx, int32_t t)
{
    if (!ctx->isNewApi || ctx->model == nullptr || t >= ctx->model->numCallbacks) return nullptr;
    return ctx->model->callbacks[t];
}

/* The record that evaluates the objective (NULL: the legacy problem). */
ZV_callback_record *objectiveCallback(const ZLV_context *ctx, bool *found)
{
    *found = true;
    // Null with found still true means the legacy routine supplies the objective. Null with found
    // false, at the end, means that no record does, and the noise estimate then fails without
    // evaluating.
    if (!ctx->isNewApi) return nullptr;
    if (ctx->model != nullptr)
        for (int32_t t = 0; t < ctx->model->numCallbacks; ++t)
            if (ctx->model->callbacks[t] != nullptr && ctx->model->callbacks[t]->evalObj == 1)
                return ctx->model->callbacks[t];
    *found = false;
    return nullptr;
}

/* The objective (alone for a modelling-API record) at x; 0 or the code. */
int evaluateObjective(ZLV_context *ctx, ZV_callback_record *cb, double *x, double *values, double *f)
{
    return callbackForFinDiffFC(ctx, cb, cb == nullptr ? 1 : 0, x, nullptr, f, values, nullptr, nullptr, nullptr,
                                nullptr, ctx->userParams);
}

/* Share of callback block t in the Lagrangian at x with multipliers lambda. */
int lagrangianShareAt(ZLV_context *ctx, int32_t t, double *x, const double *lambda, double *values, double *share)
{
    double obj = 0.0;
    ZV_callback_record *cb = callbackOf(ctx, t);
    const int rc = callbackForFinDiffFC(ctx, cb, cb == nullptr ? 1 : 0, x, nullptr, &obj, values, nullptr, nullptr,
                                        nullptr, nullptr, ctx->userParams);
    // share is written only on success, so the caller must test the code before using it.
    if (rc != 0) return rc;
    double s;
    // A record contributes its objective only if it evaluates one, plus its own constraints
    // weighted by their multipliers. An objective of 2 and one constraint value 0.5 with
    // multiplier 3 give 3.5. A null lambda leaves the objective part alone.
    if (cb != nullptr) {
        s = cb->evalObj == 1 ? obj : 0.0;
        if (lambda != nullptr)
            for (int32_t k = 0; k < cb->nC; ++k) s += lambda[cb->indexCons[k]] * values[cb->indexCons[k]];
    } else {
        s = obj;
        if (lambda != nullptr)
            for (int32_t i = 0; i < ctx->app_m; ++i) s += lambda[i] * values[i];
    }
    *share = s;
    return 0;
}

// A record's own gradopt overrides the instance's. Blocks for which this holds can reuse the steps
// and Lagrangian values stored in the finite-difference record; others need fresh evaluations.
bool forwardBlock(const ZLV_context *ctx, int32_t t)
{
    const ZV_callback_record *cb = callbackOf(ctx, t);
    return cb != nullptr ? cb->gradopt == 2 : ctx->gradopt == 2;
}

/* The difference table of the noise estimate: T[r + 20 k] is the k-th
 * difference at row r. */
struct DifferenceTable {
    double T[kTableRows * kTableRows] = {};
    double &at(int r, int k) { return T[r + kTableRows * k]; }
    /* Puts f_i in and extends the new diagonal. */
    void add(int i, double f)
    {
        at(i, 0) = f;
        // Each new entry is the difference of two entries of the order below, so points must be
        // added in order. With 1, 4 and 9, adding the 9 gives 9 - 4 = 5 in order 1 and 5 - 3 = 2
        // in order 2. Adding a point again overwrites its whole diagonal, which is how a restart
        // reuses the table.
        for (int k = 1; k <= i; ++k) at(i - k, k) = at(i - k + 1, k - 1) - at(i - k, k - 1);
    }
};

// At most one flag is set. With neither, the samples do not settle the matter yet and another
// point may help.
struct NoiseAnalysis {
    bool tooLarge = false;
    bool accepted = false;
    double sigma = 0.0;
};

/* Noise levels of the orders 0..i of a table of i + 1 points. */
NoiseAnalysis analyseTable(DifferenceTable &tab, int i)
{
    NoiseAnalysis res;
    double sigma[kTableRows] = {};
    int signChanges[kTableRows] = {};
    double gamma = 1.0;
    for (int k = 0; k <= i; ++k) {
        // gamma runs through 1, 1/2, 1/6, 1/20, that is (k!)^2 / (2k)!. Differencing independent
        // noise k times multiplies its variance by the inverse of this, so the factor brings every
        // order back to the noise level of a single value.
        if (k > 0) gamma *= static_cast<double>(k) / (2.0 * (2.0 * k - 1.0));
        const int rows = i + 1 - k;
        double sumSq = 0.0, hi = -HUGE_VAL, lo = HUGE_VAL;
        for (int r = 0; r < rows; ++r) {
            const double v = tab.at(r, k);
            sumSq += v * v;
            hi = std::max(hi, v);
            lo = std::min(lo, v);
            if (r > 0) {
                const double prev = tab.at(r - 1, k);
                // A zero difference breaks the chain: going from positive through zero to negative
                // counts as no change.
                if ((prev > 0.0 && v < 0.0) || (prev < 0.0 && v > 0.0)) signChanges[k]++;
            }
        }
        sigma[k] = std::sqrt(gamma * sumSq / rows);
        // Function values spread over more than a tenth of their largest magnitude show the
        // function's own variation rather than noise. Values 1.0 and 1.2 give 0.2 / 1.2, about
        // 0.17, and are rejected.
        if (k == 0 && (hi - lo) / std::max(std::fabs(hi), std::fabs(lo)) > 0.1) res.tooLarge = true;
    }
    if (res.tooLarge) return res;
    // The bound keeps order i, which has a single difference, out of the comparison. With five
    // points (i = 4) only k = 1 is tried, against orders 2 and 3.
    for (int k = 1; k <= i - 3; ++k) {
        const double lo = std::min({sigma[k], sigma[k + 1], sigma[k + 2]});
        const double hi = std::max({sigma[k], sigma[k + 1], sigma[k + 2]});
        // Three successive levels must agree, the largest being less than 1.5 times the smallest:
        // 1.0, 1.2 and 1.4 pass. At least three sign changes are needed too, since differences of
        // a smooth function tend to keep their sign. The lowest order that passes supplies the
        // estimate.
        if (0.5 * lo > hi - lo && signChanges[k] > 2) {
            res.accepted = true;
            res.sigma = sigma[k];
            return res;
        }
    }
    return res;
}

/* Unit random direction (always the same) and the box test; false when
 * the point or the sampled segment leaves the bounds. */
bool prepareDirection(const ZLV_context *ctx, const double *x, double h, double *p)
{
    const int32_t n = ctx->app_n;
    // Starting from the same state makes every call draw the same direction. Repeated estimates
    // therefore sample the same line apart from flipped components.
    int32_t state = 0;
    double norm = 0.0;
    for (int32_t j = 0; j < n; ++j) {
        p[j] = randomUniform(&state);
        norm += p[j] * p[j];
    }
    norm = std::sqrt(norm);
    // Written as a negation so that a NaN norm fails as well; without variables the norm is zero
    // and fails too.
    if (!(norm > 0.0)) return false;
    for (int32_t j = 0; j < n; ++j) p[j] /= norm;
    for (int32_t j = 0; j < n; ++j) {
        const double l = ctx->app_xLoBnds[j], u = ctx->app_xUpBnds[j];
        // Ten steps is the farthest point the estimator samples, so checking that end covers the
        // whole segment.
        const double ahead = x[j] + 10.0 * h * p[j], behind = x[j] - 10.0 * h * p[j];
        // A component is reversed when only the forward end leaves the bounds. Reversal keeps the
        // unit length, but it depends on h, so the direction must be prepared again whenever h
        // changes.
        if ((ahead > u && behind >= l) || (ahead < l && behind <= u)) p[j] = -p[j];
        const double end = x[j] + 10.0 * h * p[j];
        // x itself must lie strictly inside its bounds, so one fixed variable, or one sitting at a
        // bound, makes the estimate fail.
        if (!(l < x[j] && x[j] < u) || !(l <= end && end <= u)) return false;
    }
    return true;
}

void reportNoiseEstimate(ZLV_context *ctx, int success)
{
    if (ctx->debug != 1 || ctx->outlev <= 0) return;
    // Once iterations have begun, the message goes to the summary debug file, if open, instead of
    // the normal output.
    if (ctx->numIters > 0) {
        if (ctx->debugIP != nullptr && ctx->debugIP->summ != nullptr)
            fprintf(ctx->debugIP->summ,
                    "***Relative objective error estimation updated: Success=%d, ErrBound=%e, CurvFactor=%e\n",
                    success, ctx->objNoiseBound, ctx->objNoiseScale);
        return;
    }
    if (success) {
        printMessage(ctx, "Relative error bound estimation successful for the objective.\n");
        printMessage(ctx, "Relative error <= %10.4e (curvature factor=%10.4e).\n", ctx->objNoiseBound,
                     ctx->objNoiseScale);
    } else {
        printMessage(ctx, "Relative error bound estimation failed.\n");
    }
}

int32_t loopThreadCount(const ZLV_context *ctx)
{
    // Zero or less means no separate setting: the solve's thread count is used, raised to at least
    // 1.
    if (ctx->findiff_numthreads > 0) return ctx->findiff_numthreads;
    return std::max<int32_t>(1, ctx->numThreadsInUse);
}

} // namespace

// Samples the objective along one direction and reads its noise from the difference table. Returns
// 1 when a level was found, else 0 with the bound at machine precision. evalCount includes failed
// evaluations. A least-squares instance returns 0 with the stored estimate untouched.
int estimateObjErrorBound(ZLV_context *ctx, const double *x, int32_t *evalCount)
{
    *evalCount = 0;
    if (leastSquares(ctx)) return 0;
    if (ctx->isNewApi && ctx->objType != 0) {
        ctx->objNoiseBound = kMachEps;
        return 1;
    }
    bool found = false;
    ZV_callback_record *cb = objectiveCallback(ctx, &found);
    const int32_t n = std::max<int32_t>(ctx->app_n, 0);
    ZlvScopedDoubles p, xp, values;
    allocDoubleArray(ctx, &p.p, static_cast<uint64_t>(n) + 1);
    allocDoubleArray(ctx, &xp.p, static_cast<uint64_t>(n) + 1);
    allocDoubleArray(ctx, &values.p, static_cast<uint64_t>(std::max<int32_t>(ctx->app_m, 0)) + 1);

    int budget = kBudget;
    // 2^-26, about 1.5e-8, is the square root of the machine precision.
    double h = std::ldexp(1.0, -26);
    DifferenceTable tab;
    int i = 0;
    int evals = 0;
    bool accepted = false;
    double sigma = 0.0;
    double fx = 0.0;

    // h and p are captured by reference, so later points follow a changed step or direction. Point
    // 0 is x itself whatever the step.
    auto evaluatePoint = [&](int point, double *f) -> bool {
        for (int32_t j = 0; j < n; ++j) xp.p[j] = x[j] + point * h * p.p[j];
        evals++;
        return evaluateObjective(ctx, cb, xp.p, values.p, f) == 0;
    };

    bool ok = found && prepareDirection(ctx, x, h, p.p);
    if (ok) ok = evaluatePoint(0, &fx);
    if (ok) {
        tab.add(0, fx);
        i = 1;
        while (ok) {
            // Having i + 1 points in the table must fit the budget, which shrinks with each
            // restart.
            if (i + 1 > budget) {
                ok = false;
                break;
            }
            double f = 0.0;
            if (!evaluatePoint(i, &f)) {
                ok = false;
                break;
            }
            tab.add(i, f);
            // The step grows from 1.5e-8 to 7.5e-7 and so on, at most up to 1. i stays 1, so the
            // next pass samples point 1 again and overwrites its diagonal.
            if (i == 1 && std::fabs(tab.at(0, 1)) < kTwoMachEps) {
                /* No change at all along the direction: a larger step. */
                h *= 50.0;
                budget -= 1;
                if (h > 1.0 || !prepareDirection(ctx, x, h, p.p)) ok = false;
                continue;
            }
            NoiseAnalysis res;
            // Below five points res keeps its defaults, which simply asks for another point.
            if (i + 1 >= 5) res = analyseTable(tab, i);
            if (res.accepted) {
                accepted = true;
                sigma = res.sigma;
                break;
            }
            if (!res.tooLarge && i < 10) {
                i++;
                continue;
            }
            /* The samples say nothing at this step: restart with a much
             * smaller one and what is left of the budget. */
            h *= 0.01;
            if (h < 1e-15) {
                ok = false;
                break;
            }
            // The i points beyond x are spent: a restart at i = 4 leaves 16 of 20. Point 0 stays
            // valid because it does not depend on h, so sampling resumes at 1.
            budget -= i;
            i = 1;
            if (!prepareDirection(ctx, x, h, p.p)) ok = false;
        }
    }

    double bound = kMachEps;
    if (accepted) {
        // An error spread evenly over [-b, b] has standard deviation b / sqrt(3), so this turns
        // the deviation back into a bound. With sigma 1e-10 and fx 100 the result is about
        // 1.7e-12.
        bound = std::sqrt(3.0) * sigma;
        if (fx > 1.0) bound /= fx;
        bound = std::max(bound, kMachEps);
    }
    ctx->objNoiseBound = bound;
    double curvature = 1.0;
    if (ctx->findiff_estnoise == 2 && evals >= 4 && i >= 3) {
        double sum = 0.0;
        int rows = 0;
        // Stopping at i - 2 uses rows up to i - 1 only, which are filled even if the evaluation of
        // point i failed.
        for (int r = 0; r < i - 2; ++r) {
            const double d2 = tab.at(r, 2), d1 = tab.at(r, 1), d1next = tab.at(r + 1, 1);
            const double f0 = tab.at(r, 0), f1 = tab.at(r + 1, 0), f2 = tab.at(r + 2, 0);
            // A row counts only if its second difference stands well above the noise bound and the
            // neighbouring first differences stay below a tenth of the values they join. Division
            // by h squared then turns it into a second derivative.
            if (std::fabs(d2) > 100.0 * bound && std::fabs(d1) < 0.1 * std::max(std::fabs(f0), std::fabs(f1)) &&
                std::fabs(d1next) < 0.1 * std::max(std::fabs(f1), std::fabs(f2))) {
                sum += std::fabs(d2) / (h * h);
                rows++;
            }
        }
        if (rows > 0) {
            double mean = sum / rows;
            if (fx > 1.0) mean /= fx;
            curvature = std::max(curvature, mean);
        }
    }
    ctx->objNoiseScale = curvature;
    /* One record is evaluated per point, so every point counts once. */
    *evalCount = evals;
    ctx->objNoiseIter = ctx->numIters;
    reportNoiseEstimate(ctx, accepted ? 1 : 0);
    return accepted ? 1 : 0;
}

// Adds the error bound of derivative j over k blocks to fdErrorBounds[j], which the caller must
// have zeroed. Returns 0, an evaluation code, or 1 when the values jump too much. It moves a
// private copy of x and writes only entry j, so different variables can run in parallel.
int fdErrorBoundForVar(ZLV_context *ctx, const double *x, const double *lambda, const double *lagValues, int32_t j,
                       int32_t k)
{
    const int32_t n = std::max<int32_t>(ctx->app_n, 0);
    const double eps = ctx->findiff_estnoise == 1 && ctx->objNoiseBound > 0.0 ? ctx->objNoiseBound : kMachEps;
    // Keeps the curvature step small: with machine precision the cap is about 1.5e-10.
    const double cap = 0.01 * std::sqrt(eps);
    ZlvScopedDoubles xp, values;
    allocDoubleArray(ctx, &xp.p, static_cast<uint64_t>(n) + 1);
    allocDoubleArray(ctx, &values.p, static_cast<uint64_t>(std::max<int32_t>(ctx->app_m, 0)) + 1);
    if (n > 0) std::memcpy(xp.p, x, sizeof(double) * static_cast<size_t>(n));
    const double xj = x[j];

    for (int32_t t = 0; t < k; ++t) {
        const ZV_callback_record *cb = callbackOf(ctx, t);
        /* A record that does not depend on x_j adds nothing. */
        if (cb != nullptr && cb->fdVarMask != nullptr && cb->fdVarMask[j] == 0) continue;
        const double L0 = lagValues[t];
        double h, hc, Lplus = 0.0;
        bool havePlus = false;
        if (forwardBlock(ctx, t) && ctx->fdSteps != nullptr && ctx->fdLagValues != nullptr) {
            h = ctx->fdSteps[static_cast<int64_t>(t) * n + j];
            if (h == 0.0) continue; /* the variable was not differenced */
            // Each block stores n + 1 Lagrangian values: one per variable, then the value at the
            // base point.
            Lplus = ctx->fdLagValues[static_cast<int64_t>(t) * (n + 1) + j];
            if (std::fabs(L0 - Lplus) < 10.0 * std::max(std::fabs(L0), std::fabs(Lplus))) {
                // Reusing the stored forward value saves an evaluation, but the backward point
                // must then use the same step h.
                hc = h;
                havePlus = true;
            } else {
                hc = 0.1 * h;
                if (std::fabs(hc) > cap) hc = std::copysign(cap, h);
            }
        } else {
            h = computeFinDiffStep(ctx, cb, j, x, 1, 1);
            if (h == 0.0) continue;
            hc = std::fabs(h) > cap ? std::copysign(cap, h) : h;
        }
        if (!havePlus) {
            xp.p[j] = xj + hc;
            const int rc = lagrangianShareAt(ctx, t, xp.p, lambda, values.p, &Lplus);
            // Restored before the code is tested, because the next point and the next block expect
            // x changed in component j only.
            xp.p[j] = xj;
            if (rc != 0) return rc;
        }
        if (std::fabs(L0 - Lplus) > 10.0 * std::max(std::fabs(L0), std::fabs(Lplus))) return 1;
        double Lminus = 0.0;
        xp.p[j] = xj - hc;
        const int rc = lagrangianShareAt(ctx, t, xp.p, lambda, values.p, &Lminus);
        xp.p[j] = xj;
        if (rc != 0) return rc;
        if (std::fabs(Lminus - L0) > 10.0 * std::max(std::fabs(L0), std::fabs(Lminus))) return 1;
        const double kappa = scaledByObjective(ctx, std::fabs(Lplus - 2.0 * L0 + Lminus) / (hc * hc));
        // The first term is noise divided by the step, the second the truncation error of a
        // forward difference. With eps 1e-16, h 1e-8 and kappa 2 this adds 2e-8 + 1e-8 = 3e-8. It
        // uses the derivative step h, not the curvature step hc.
        ctx->fdErrorBounds[j] += 2.0 * eps / std::fabs(h) + 0.5 * std::fabs(h) * kappa;
    }
    return 0;
}

// Returns 1 when the remaining optimality error is explained by finite-difference error, so that
// the solve may end. The costly bounds are computed once; later calls go straight to the final
// comparison.
int terminateOnFDError(ZLV_context *ctx, double optTol, double companionError)
{
    const int32_t n = std::max<int32_t>(ctx->app_n, 0);
    const int32_t m = std::max<int32_t>(ctx->app_m, 0);
    if (ctx->app_objGrad == nullptr) return 0;
    ZlvScopedDoubles work;
    allocDoubleArray(ctx, &work.p, static_cast<uint64_t>(n) + 1);
    double g = lagrangianGradient(ctx, n, m, ctx->app_nnzJ, ctx->app_jacIndexCons, ctx->app_jacIndexVars,
                                  ctx->app_jac, ctx->app_objGrad, ctx->app_lambda, ctx->app_conType, work.p);
    g = scaledByObjective(ctx, g);

    if (ctx->fdBoundsReady == 0) {
        // The estimate waits until one of the stall counters stands at 2 and g is no smaller than
        // the companion error.
        if ((ctx->fdStallCount1 != 2 && ctx->fdStallCount2 != 2) || g < companionError) return 0;
        auto resetCounters = [&]() {
            ctx->fdStallCount1 = 0;
            ctx->fdStallCount2 = 0;
        };
        if (leastSquares(ctx) || ctx->returnCode == ZLV_RC_EVAL_ERR) {
            resetCounters();
            return 0;
        }
        // Must come first, since the steps below write to fdErrorBounds.
        allocFinDiffRecord(ctx);
        const int32_t k = finDiffBlockCount(ctx);
        const int32_t before = ctx->numFCevals;
        std::fill(ctx->fdErrorBounds, ctx->fdErrorBounds + n, 0.0);
        ZlvScopedDoubles shares, values, xp;
        allocDoubleArray(ctx, &shares.p, static_cast<uint64_t>(k) + 1);
        allocDoubleArray(ctx, &values.p, static_cast<uint64_t>(m) + 1);
        allocDoubleArray(ctx, &xp.p, static_cast<uint64_t>(n) + 1);
        if (n > 0) std::memcpy(xp.p, ctx->fdPointX, sizeof(double) * static_cast<size_t>(n));
        bool ok = true;
        for (int32_t t = 0; t < k && ok; ++t) {
            // Forward blocks read the base value from entry n of their stored row; the others are
            // evaluated at the recorded point.
            if (forwardBlock(ctx, t)) shares.p[t] = ctx->fdLagValues[static_cast<int64_t>(t) * (n + 1) + n];
            else ok = lagrangianShareAt(ctx, t, xp.p, ctx->fdPointLambda, values.p, &shares.p[t]) == 0;
        }
        if (ok) {
            if (ctx->concurrent_evals != 0) {
                ZlvScopedInts status;
                allocIntArray(ctx, &status.p, static_cast<uint64_t>(n) + 1);
                // An exception may not leave an OpenMP loop body, so it is held here and rethrown
                // after the loop. Each thread writes only its own status entry.
                ZlvParallelFailure failure;
#pragma omp parallel for schedule(static) num_threads(loopThreadCount(ctx))
                for (int32_t j = 0; j < n; ++j) {
                    try {
                        status.p[j] = fdErrorBoundForVar(ctx, ctx->fdPointX, ctx->fdPointLambda, shares.p, j, k);
                    } catch (...) {
                        failure.capture();
                        status.p[j] = 1;
                    }
                }
                failure.rethrow(ctx);
                for (int32_t j = 0; j < n && ok; ++j) ok = status.p[j] == 0;
            } else {
                for (int32_t j = 0; j < n && ok; ++j)
                    ok = fdErrorBoundForVar(ctx, ctx->fdPointX, ctx->fdPointLambda, shares.p, j, k) == 0;
            }
        }
        if (ok) ctx->fdBoundsReady = 1;
        else ctx->fdTermActive = 0;
        // Evaluating each of k blocks once amounts to one full evaluation, so the increase is
        // divided by k. From 100 to 160 with three blocks becomes 120.
        if (k > 1) ctx->numFCevals = before + (ctx->numFCevals - before) / k;
        resetCounters();
        if (ctx->fdBoundsReady == 0) return 0;
    }
    double e = 0.0;
    for (int32_t j = 0; j < n; ++j) e = std::max(e, ctx->fdErrorBounds[j]);
    // With optTol 1e-6 and e 2e-6 the solve may end once g is at most 2.5e-6. If e is below half
    // the tolerance, difference error does not explain the stall and the answer is 0.
    return (e >= 0.5 * optTol && g <= 0.5 * optTol + e && g >= companionError) ? 1 : 0;
}
