/* zlvSetters.cpp -- optional problem data, bound changes and start points. */
#include "api/zlvSetters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "context/zlvCheck.h"
#include "api/zlvLoad.h"
#include "api/zlvContextLife.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvRecovery.h"
#include "context/zlvScopedArray.h"
#include "linalg/zlvVector.h"
#include "linalg/zlvBlas.h"

namespace {

// Stores optional problem data, replaces variable bounds and prepares start points for a loaded
// instance. Most exported setters pass through runSetter, which makes the refusals, takes the
// mutex and then runs the setter's body; ZLV_chgvarbnds does its own checks because its rule for a
// solve in progress differs. Arrays are sized from the counts left by the load, so a problem must
// be loaded first. The functions at the end take no lock themselves and work on the record for a
// solve; setHonorBoundsArray, for one, combines the stored per-variable values with the option.
constexpr double kInf = ZLV_INFBOUND;

} // namespace

/* The refusals every setter makes before it touches the instance. The
 * solving test comes before the mutex: a running solve holds it. */
int refuseLegacySetter(ZLV_context *ctx, const char *name)
{
    if (ctx->dead == 1) return ZLV_RC_BAD_CALL;
    if (ctx->problemLoaded == 0) {
        printMessage(ctx, "ERROR: Cannot call %s before ZLV_init_problem/ZLV_mip_init_problem.\n", name);
        return ZLV_RC_BAD_CALL;
    }
    return refuseWhileSolving(ctx, name);
}

namespace {

/* Entry check, refusals, then body() under the mutex inside the guard. */
template <class Body>
int runSetter(ZLV_context *ctx, const char *name, Body &&body)
{
    if (checkContext(ctx, 0, name)) return ZLV_RC_BAD_CONTEXT;
    // The guard encloses the refusals as well as the body, so an allocation failure inside any
    // setter unwinds to here. The mutex is taken only after the refusals have passed.
    return zlvGuard(ctx, [&] {
        int code = refuseLegacySetter(ctx, name);
        if (code != 0) return code;
        ZlvLock lock(ctx);
        return body();
    });
}

/* Copies count values into *field (grown to fit), or drops the field. */
void storeOrRelease(ZLV_context *ctx, double **field, const double *values, int32_t count)
{
    // NULL means the caller withdraws the data, so the field is freed rather than left with old
    // values.
    if (values == nullptr) {
        freeDoubleArray(field);
        return;
    }
    // A negative count is raised to 0 before the cast, which would otherwise turn it into a huge
    // unsigned size.
    allocDoubleArray(ctx, field, static_cast<uint64_t>(std::max(count, 0)));
    if (count > 0) zlvDcopy(ctx, count, values, 1, *field, 1);
}

/* Buffers of a name list all share the length of its longest name + 1. */
void storeNames(ZLV_context *ctx, char ***list, char *const *names, int32_t count)
{
    // The longest name has to be known before any buffer is allocated. For {"x", NULL, "alpha"} it
    // is 5, so all three buffers get 6 characters and the second holds an empty string.
    size_t longest = 0;
    for (int32_t i = 0; i < count; ++i)
        if (names[i] != nullptr) longest = std::max(longest, std::strlen(names[i]));
    allocRecord(ctx, list, static_cast<uint64_t>(std::max(count, 0)));
    for (int32_t i = 0; i < count; ++i) {
        allocCharArray(ctx, &(*list)[i], longest + 1);
        /* A missing name reads as an empty one. */
        const char *name = names[i] != nullptr ? names[i] : "";
        std::memcpy((*list)[i], name, std::strlen(name) + 1);
    }
}

/* Bound class with the fixed infinity of the older API. */
int32_t legacyBoundClass(double lo, double up)
{
    // Two finite bounds count as fixed when they agree to a relative 2^-51, so a pair that differs
    // only by rounding does not become a range. A bound equal to the infinite value is absent: lo
    // = 0 with up = kInf gives the lower class.
    static const double tolerance = std::ldexp(1.0, -51);
    const bool hasLo = lo > -kInf;
    const bool hasUp = up < kInf;
    if (hasLo && hasUp) return closeRelative(lo, up, tolerance) != 0 ? ZLV_BNDCLASS_FIXED : ZLV_BNDCLASS_RANGE;
    if (hasLo) return ZLV_BNDCLASS_LOWER;
    if (hasUp) return ZLV_BNDCLASS_UPPER;
    return ZLV_BNDCLASS_FREE;
}

/* honorbnds values ranked by how much they ask of the iterates. */
int honorRank(int32_t v)
{
    // The numeric order of the values is not their strength: 1 ranks highest, then 2, then 0, and
    // -1 falls to the default. Comparing the raw values would put 2 above 1.
    switch (v) {
    case 1: return 3;
    case 2: return 2;
    case 0: return 1;
    default: return 0;
    }
}

} // namespace

/* ---- Exported setters ----------------------------------------------------------- */

extern "C" {

int ZLV_chgvarbnds(ZLV_context *ctx, double *xLoBnds, double *xUpBnds)
{
    if (checkContext(ctx, 0, "ZLV_chgvarbnds")) return ZLV_RC_BAD_CONTEXT;
    return zlvGuard(ctx, [&] {
        if (ctx->dead == 1 || ctx->problemLoaded == 0) return ZLV_RC_BAD_CALL;
        /* This setter deliberately skips the solving test (it also clears a
         * stale flag), but a call from a callback of the instance's own
         * running solve would wait for ever on the mutex that solve holds. */
        if (ctx->solving == 1 && pthread_mutex_trylock(&ctx->mutex) != 0) {
            printMessage(ctx, "ERROR: Cannot call %s while solving.\n", "ZLV_chgvarbnds");
            return ZLV_RC_BAD_CALL;
        } else if (ctx->solving == 1) {
            // Getting the mutex shows that no solve holds it, so the solving flag is stale. It is
            // released at once because ZlvLock takes it again below.
            pthread_mutex_unlock(&ctx->mutex);
        }
        ZlvLock lock(ctx);
        openLogFile(ctx);
        if (ctx->debug == 2)
            printMessage(ctx, "--- Debug: entered ZLV_chgvarbnds, status=%d\n", ctx->solveState);

        /* The new bounds are checked on a copy and stored only when all of
         * them pass, so a refused call leaves the previous problem intact. */
        const int32_t n = ctx->app_n;
        // The copies belong to scoped holders, so the early return on bad bounds needs no explicit
        // frees.
        ZlvScopedRecord<double> lo, up;
        ZlvScopedRecord<int32_t> cls;
        allocRecord(ctx, &lo.p, static_cast<uint64_t>(n));
        allocRecord(ctx, &up.p, static_cast<uint64_t>(n));
        allocRecord(ctx, &cls.p, static_cast<uint64_t>(n));
        for (int32_t j = 0; j < n; ++j) {
            // A NULL array means no bounds on that side, not unchanged bounds. Passing NULL for
            // both makes every variable free.
            lo.p[j] = xLoBnds != nullptr ? xLoBnds[j] : -kInf;
            up.p[j] = xUpBnds != nullptr ? xUpBnds[j] : kInf;
            cls.p[j] = legacyBoundClass(lo.p[j], up.p[j]);
        }
        int code = checkVariableBoundArrays(ctx, n, lo.p, up.p);
        if (code != 0) return code;

        std::memcpy(ctx->app_xLoBnds, lo.p, sizeof(double) * static_cast<size_t>(n));
        std::memcpy(ctx->app_xUpBnds, up.p, sizeof(double) * static_cast<size_t>(n));
        std::memcpy(ctx->app_xBndClass, cls.p, sizeof(int32_t) * static_cast<size_t>(n));

        // The bounds no longer match what the last solve left behind, so its flags are cleared and
        // the scale factors are marked for recomputation.
        clearSolveFlags(ctx);
        ctx->scaleFactorsReady = 0;
        ctx->firstSolveState = 1;
        // For a mixed-integer problem the old multipliers are zeroed as well, m + n entries in one
        // array; for a continuous problem they are kept.
        if (ctx->isMip && ctx->app_lambda != nullptr)
            fillDoubleVector(ctx, ctx->app_m + n, 0.0, ctx->app_lambda, 1);
        return 0;
    });
}

int ZLV_set_feastols(ZLV_context *ctx, double *cFeasTols, double *xFeasTols, double *ccFeasTols)
{
    return runSetter(ctx, "ZLV_set_feastols", [&] {
        ctx->feasTolsSet = 1;
        // The three arrays have different lengths (constraints, variables, complementarity
        // constraints) and are handled independently, so a NULL drops only its own field.
        storeOrRelease(ctx, &ctx->app_cFeasTols, cFeasTols, ctx->app_m);
        storeOrRelease(ctx, &ctx->app_xFeasTols, xFeasTols, ctx->app_n);
        storeOrRelease(ctx, &ctx->app_ccFeasTols, ccFeasTols, ctx->app_numCompCons);
        return 0;
    });
}

int ZLV_set_var_scalings(ZLV_context *ctx, double *xScaleFactors, double *xScaleCenters)
{
    return runSetter(ctx, "ZLV_set_var_scalings", [&] {
        ctx->varScalingsSet = 1;
        /* User Hessian-vector products are taken in the user's variables,
         * so scaling the variables is off in that mode. */
        if (xScaleFactors != nullptr && ctx->hessoptInUse != 5) {
            // Factors that are zero or negative are replaced by 1.0, which leaves that variable
            // unscaled: {2, 0, -3} is stored as {2, 1, 1}. The centers below are stored even when
            // the factors are dropped.
            allocDoubleArray(ctx, &ctx->xScaleFactors, static_cast<uint64_t>(ctx->app_n));
            for (int32_t j = 0; j < ctx->app_n; ++j)
                ctx->xScaleFactors[j] = xScaleFactors[j] <= 0.0 ? 1.0 : xScaleFactors[j];
        } else {
            freeDoubleArray(&ctx->xScaleFactors);
        }
        storeOrRelease(ctx, &ctx->xScaleCenters, xScaleCenters, ctx->app_n);
        return 0;
    });
}

int ZLV_set_con_scalings(ZLV_context *ctx, double *cScaleFactors, double *ccScaleFactors)
{
    return runSetter(ctx, "ZLV_set_con_scalings", [&] {
        ctx->conScalingsSet = 1;
        storeOrRelease(ctx, &ctx->cScaleFactors, cScaleFactors, ctx->app_m);
        storeOrRelease(ctx, &ctx->ccScaleFactors, ccScaleFactors, ctx->app_numCompCons);
        return 0;
    });
}

int ZLV_set_obj_scaling(ZLV_context *ctx, double objScaleFactor)
{
    return runSetter(ctx, "ZLV_set_obj_scaling", [&] {
        ctx->objScalingSet = 1;
        ctx->objScaleFactor = objScaleFactor;
        return 0;
    });
}

int ZLV_set_names(ZLV_context *ctx, char *objName, char **varNames, char **conNames)
{
    return runSetter(ctx, "ZLV_set_names", [&] {
        // Here NULL leaves the earlier names in place, unlike the array setters, where it discards
        // the stored data. The strings are copied, so the caller keeps ownership of its own.
        if (objName != nullptr) {
            const size_t len = std::strlen(objName);
            allocCharArray(ctx, &ctx->objName, len + 1);
            std::memcpy(ctx->objName, objName, len + 1);
        }
        if (varNames != nullptr) storeNames(ctx, &ctx->varNames, varNames, ctx->app_n);
        if (conNames != nullptr) storeNames(ctx, &ctx->conNames, conNames, ctx->app_m);
        ctx->namesSet = 1;
        return 0;
    });
}

int ZLV_set_linearvars(ZLV_context *ctx, int *linearVars)
{
    return runSetter(ctx, "ZLV_set_linearvars", [&] {
        ctx->linearVarsSet = 1;
        if (linearVars == nullptr) {
            freeIntArray(&ctx->linearVars);
            return 0;
        }
        allocIntArray(ctx, &ctx->linearVars, static_cast<uint64_t>(ctx->app_n));
        for (int32_t j = 0; j < ctx->app_n; ++j) {
            int32_t v = linearVars[j];
            // A bad value does not fail the call: it is reported with its zero-based index,
            // treated as 0, and the remaining entries are still processed.
            if (v != 0 && v != 1) {
                printMessage(ctx, "ERROR: A bad variable type value was specified for variable %d.\n", j);
                printMessage(ctx, "       This variable will be marked as ZLV_LINEARVAR_NO.\n");
                v = 0;
            }
            // Least-squares problems store 0 for every variable whatever the caller passed,
            // although bad values are still reported.
            ctx->linearVars[j] = ctx->isLsq ? 0 : v;
        }
        return 0;
    });
}

int ZLV_set_honorbnds(ZLV_context *ctx, int *honorBnds)
{
    return runSetter(ctx, "ZLV_set_honorbnds", [&] {
        ctx->honorBndsSet = 1;
        if (honorBnds == nullptr) {
            /* Without per-variable values the option decides again. */
            freeIntArray(&ctx->honorBnds);
            ctx->honorBndsSet = 0;
            return 0;
        }
        allocIntArray(ctx, &ctx->honorBnds, static_cast<uint64_t>(ctx->app_n));
        for (int32_t j = 0; j < ctx->app_n; ++j) {
            int32_t v = honorBnds[j];
            // Accepted values run from -1 to 2. Anything else becomes 0 and the call goes on to
            // return 0, so the message is the caller's only sign of it.
            if (v < -1 || v > 2) {
                printMessage(ctx, "ERROR: A bad honorbnds value was specified for variable %d.\n", j);
                printMessage(ctx, "       This variable will be marked as ZLV_HONORBNDS_NO.\n");
                v = 0;
            }
            ctx->honorBnds[j] = v;
        }
        return 0;
    });
}

} // extern "C"

/* ---- Operations used inside a solve ------------------------------------------- */

void setOriginalBounds(ZLV_context *ctx, const double *xLo, const double *xUp)
{
    // Each side is copied only if both the new bounds and the destination array exist; this
    // function never allocates, so a missing piece simply leaves that side alone.
    const int32_t n = ctx->app_n;
    if (n <= 0) return;
    if (xLo != nullptr && ctx->app_xLoOrig != nullptr) zlvDcopy(ctx, n, xLo, 1, ctx->app_xLoOrig, 1);
    if (xUp != nullptr && ctx->app_xUpOrig != nullptr) zlvDcopy(ctx, n, xUp, 1, ctx->app_xUpOrig, 1);
}

void setVariableMark(ZLV_context *ctx, int32_t j, int32_t flag)
{
    // An index out of range is ignored silently. The mark array is created on first use, and only
    // variables of type 0 take a mark; without a type array every variable counts as type 0.
    if (j < 0 || j >= ctx->app_n) return;
    if (ctx->app_xMarks == nullptr) allocIntArray(ctx, &ctx->app_xMarks, static_cast<uint64_t>(ctx->app_n));
    const int32_t type = ctx->app_xType != nullptr ? ctx->app_xType[j] : 0;
    if (type == 0) ctx->app_xMarks[j] = flag != 0 ? 1 : 0;
}

void setHonorBoundsArray(ZLV_context *ctx)
{
    int32_t v = ctx->honorbnds;
    if (v < -1 || v > 2) v = 0;
    ctx->honorbndsInUse = v;
    const int32_t n = ctx->app_n;
    // Without per-variable values the array is filled from the option. honorBndsSet stays 0, so a
    // later call comes through here again and picks up a changed option.
    if (ctx->honorBndsSet == 0 || ctx->honorBnds == nullptr) {
        allocIntArray(ctx, &ctx->honorBnds, static_cast<uint64_t>(std::max(n, 0)));
        fillIntVector(ctx, n, v, ctx->honorBnds, 1);
        return;
    }
    // Reduces the option and the stored values to the strongest one by honorRank. Option 0 with
    // values {-1, 2, 0} gives 2. Reaching 1 ends the loop, because nothing ranks above it.
    int32_t best = v;
    for (int32_t j = 0; j < n && best != 1; ++j)
        if (honorRank(ctx->honorBnds[j]) > honorRank(best)) best = ctx->honorBnds[j];
    ctx->honorbndsInUse = best;
}

void computeStartPoint(ZLV_context *ctx, int32_t *state, int fresh, int interiorRules, int mode,
                       const double *xLo, const double *xUp, double *x)
{
    // Bounds at or beyond bndrange count as absent here, whereas legacyBoundClass uses the fixed
    // infinity, so the two can disagree about which bounds are finite.
    const double B = ctx->bndrange;
    const bool activeSetRules = interiorRules == 0 && (ctx->algorithmInUse == 3 || ctx->algorithmInUse == 4);
    // In modes 1 and 3 a variable with a single bound keeps its base point and is only moved as
    // far as the bound requires; the other modes place it from the bound alone.
    const bool clampMode = mode == 1 || mode == 3;
    for (int32_t i = 0; i < ctx->app_n; ++i) {
        // One number is drawn per variable even when the bounds then fix its value, so the random
        // sequence stays in step whatever the bounds are.
        const double r = randomUniform(state);
        double b;
        // A fresh start ignores the incoming x and uses the draw itself, or a tiny value around
        // zero in mode 2. Otherwise the incoming x is shifted by the draw, so x must hold valid
        // values on entry.
        if (fresh == 1) {
            b = mode == 2 ? (r - 0.5) * 2e-6 : r;
        } else {
            b = x[i] + r;
            if (mode == 2) b += (r - 0.5) * 2e-6;
        }
        x[i] = b;

        const double lo = xLo[i];
        const double up = xUp[i];
        const bool hasLo = lo > -B;
        const bool hasUp = up < B;
        if (hasUp && !hasLo) {
            // Active-set rules may put the point exactly on the bound. The other branches aim
            // below it, by an amount that grows with its size: with r = 0.5, up = 10 gives min(9,
            // 8.5) = 8.5 and up = 100 gives min(90, 98.5) = 90.
            if (activeSetRules) x[i] = clampMode ? std::min(b, up) : up;
            else if (clampMode) x[i] = std::min(b, up - 2.0 + r);
            else if (up >= 1.0) x[i] = std::min(0.9 * up, up - 2.0 + r);
            else if (up <= -1.0) x[i] = std::min(1.1 * up, up - 2.0 + r);
            else x[i] = up - 2.0 + r;
        } else if (hasLo && !hasUp) {
            // Mirror image of the upper-bound case. With r = 0.5, lo = 10 gives max(11, 11.5) =
            // 11.5 and lo = -100 gives max(-90, -98.5) = -90.
            if (activeSetRules) x[i] = clampMode ? std::max(b, lo) : lo;
            else if (clampMode) x[i] = std::max(b, lo + 2.0 - r);
            else if (lo >= 1.0) x[i] = std::max(1.1 * lo, lo + 2.0 - r);
            else if (lo <= -1.0) x[i] = std::max(0.9 * lo, lo + 2.0 - r);
            else x[i] = lo + 2.0 - r;
        } else if (hasLo && hasUp) {
            // Equal or crossed bounds leave no interior, so the lower bound is taken before any
            // width is computed.
            if (lo >= up) {
                x[i] = lo;
            } else if (activeSetRules) {
                x[i] = std::min(std::max(b, lo), up);
            } else {
                const double w = up - lo;
                const double mid = (lo + up) / 2.0;
                if (w <= 10.0) {
                    // Narrow ranges start near the middle, with a spread of 2 or three quarters of
                    // the width, whichever is smaller. For [0, 2] the spread is 1.5, so r = 0.5
                    // gives 1 and r = 0 gives 0.25.
                    x[i] = 0.75 * w >= 2.0 ? mid + 2.0 * (r - 0.5) : mid + 0.75 * w * (r - 0.5);
                } else {
                    x[i] = std::max(std::min(b, up - 2.0 + r), lo + 2.0 - r);
                    if (mode != 1) {
                        const double c = mid + r;
                        // Outside mode 1 the midpoint wins unless it is both above 10000 in size
                        // and more than ten times the clamped point. With r = 0.5 and a base of 3,
                        // [0, 100] starts at 50.5, while [0, 1000000] stays at 3 instead of
                        // jumping to about 500000.
                        if (!(std::fabs(c) > 10000.0 && std::fabs(c) > 10.0 * std::fabs(x[i]))) x[i] = c;
                    }
                }
            }
        }
        /* No finite bound: the base value stands. */
    }
}
