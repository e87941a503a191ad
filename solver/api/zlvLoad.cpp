/* zlvLoad.cpp -- the older API's problem loaders and their checks. */
#include "api/zlvLoad.h"

#include <algorithm>
#include <cmath>

#include "context/zlvCheck.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvRecovery.h"
#include "context/zlvScopedArray.h"
#include "linalg/zlvBlas.h"
#include "linalg/zlvVector.h"
#include "options/zlvOptions.h"

namespace {

// Takes an optimisation problem from the caller, checks it, and keeps its own copy in the app_
// arrays of the context. The public loaders check the context, lock it and go through loadProblem,
// whose body runs in a fixed order: option and argument checks, copies and sparsity patterns,
// bound checks on the copies, then data derived from them. Least-squares loads take the same path
// with no constraints and add a residual Jacobian afterwards. While problemLoaded is 1 a further
// load is refused, and a refused or failed load marks the context dead. releaseLegacyProblem frees
// what a load has left, including a partial one.
constexpr double kInf = ZLV_INFBOUND;
/* Integer bounds beyond this magnitude are left alone by the rounding. */
constexpr double kIntegerBoundLimit = 1e9;
/* 2^-51: bounds this close relative to each other make a fixed variable. */
const double kFixedTolerance = std::ldexp(1.0, -51);

/* A load that fails leaves the instance unusable; the record says why. */
int failLoad(ZLV_context *ctx, int code)
{
    // The code is stored and also handed back unchanged, so a caller can write return
    // failLoad(ctx, code). Callers with a message of their own print it afterwards, when the state
    // is already recorded.
    ctx->returnCode = code;
    ctx->solveState = ZLV_STATE_FINISHED;
    // The public loaders test this mark, so after one failed load they answer ZLV_RC_BAD_CALL
    // without looking at the new arguments.
    ctx->dead = 1;
    return code;
}

/* No BLAS library is set up before the first solve, so the copies of a load
 * run on the facade's own loops; the option comes back however the load ends. */
class BlasOptionOff {
public:
    // saved_ is read in the initialiser list, before the body writes 0. Moving the assignment
    // ahead of it would save the 0 and lose the user's setting.
    explicit BlasOptionOff(ZLV_context *ctx) : ctx_(ctx), saved_(ctx->blasoption) { ctx->blasoption = 0; }
    ~BlasOptionOff() { ctx_->blasoption = saved_; }
    // A copy would carry its own destructor and write the saved value a second time, perhaps after
    // the option had been set to something else.
    BlasOptionOff(const BlasOptionOff &) = delete;
    BlasOptionOff &operator=(const BlasOptionOff &) = delete;
private:
    ZLV_context *ctx_;
    int32_t saved_;
};

void copyDoubles(ZLV_context *ctx, int32_t n, const double *from, double *to)
{
    // An empty vector skips the copy routine altogether, so neither pointer is looked at.
    if (n > 0) zlvDcopy(ctx, n, from, 1, to, 1);
}

/* The range part of the Hessian index check. It runs on every load, with or
 * without datacheck, since the evaluation code writes through these indices. */
int hessianIndexFault(ZLV_context *ctx, int32_t n, int64_t nnz, const int32_t *rows,
                      const int32_t *cols, bool upperTriangleOnly)
{
    // The scan stops at the first bad entry, so one message pair is printed however many entries
    // are wrong. Indices count from 0, which makes n itself out of range.
    for (int64_t k = 0; k < nnz; ++k) {
        if (rows[k] < 0 || rows[k] >= n) {
            printMessage(ctx, "ERROR: Illegal value for Hessian index.\n");
            printMessage(ctx, "       hessIndexRows[%lld] = %d is out of range.\n", (long long)k, rows[k]);
            return ZLV_RC_BAD_HESS_INDEX;
        }
        if (cols[k] < 0 || cols[k] >= n) {
            printMessage(ctx, "ERROR: Illegal value for Hessian index.\n");
            printMessage(ctx, "       hessIndexCols[%lld] = %d is out of range.\n", (long long)k, cols[k]);
            return ZLV_RC_BAD_HESS_INDEX;
        }
        // Diagonal entries pass. With n = 3 the pair row 2, column 1 is in range but fails here
        // because 1 < 2, while row 1, column 2 is accepted.
        if (upperTriangleOnly && cols[k] < rows[k]) {
            printMessage(ctx, "ERROR: Illegal value for Hessian index.\n");
            printMessage(ctx, "       hessIndexCols,Rows[%lld] = (%d,%d) is in the lower triangle.\n",
                         (long long)k, cols[k], rows[k]);
            return ZLV_RC_BAD_HESS_INDEX;
        }
    }
    return 0;
}

/* Range check of a residual Jacobian given with 32- or 64-bit indices. */
template <class Index>
int residualIndexFault(ZLV_context *ctx, int32_t n, int32_t r, int64_t nnz, const Index *vars,
                       const Index *rsds)
{
    // Variable indices are held against n and residual indices against r. Swapping the two arrays
    // at a call would compile, since both have the same type, and would test each against the
    // wrong limit.
    for (int64_t k = 0; k < nnz; ++k) {
        if (vars[k] < 0 || vars[k] >= n) {
            printMessage(ctx, "ERROR: Illegal value for Jacobian index.\n");
            // The index is widened to long long so that one format string serves both the 32-bit
            // and the 64-bit instance of this template.
            printMessage(ctx, "       jacIndexVars[%lld] = %lld is out of range.\n", (long long)k,
                         (long long)vars[k]);
            return ZLV_RC_BAD_JAC_INDEX;
        }
        if (rsds[k] < 0 || rsds[k] >= r) {
            printMessage(ctx, "ERROR: Illegal value for Jacobian index.\n");
            printMessage(ctx, "       jacIndexCons[%lld] = %lld is out of range.\n", (long long)k,
                         (long long)rsds[k]);
            return ZLV_RC_BAD_JAC_INDEX;
        }
    }
    return 0;
}

int hessoptForLoad(const ZLV_context *ctx)
{
    // Mode 0 is read as mode 1. The replacement comes before the least-squares test, so hessopt 0
    // on a least-squares problem goes 0 to 1 to 7, while an explicit 2 stays 2 in both kinds of
    // problem.
    int32_t h = ctx->hessopt == 0 ? 1 : ctx->hessopt;
    if (ctx->isLsq && h == 1) h = 7;
    return h;
}

// The argument tests come before this function's own allocations, so a refusal there leaves no new
// app_ arrays. From the copies on, a check can fail with arrays already in place; they stay
// attached to ctx for releaseLegacyProblem to free.
int loadProblemBody(ZLV_context *ctx, int isMipLoad, int32_t n, int32_t objGoal, int32_t objType,
                    int32_t objFnType, const int32_t *xType, const double *xLoBnds,
                    const double *xUpBnds, int32_t m, const int32_t *cType,
                    const int32_t *cFnType, const double *cLoBnds, const double *cUpBnds,
                    int64_t nnzJ, const int32_t *jacIndexVars, const int32_t *jacIndexCons,
                    int64_t nnzH, const int32_t *hessIndexRows, const int32_t *hessIndexCols,
                    const double *xInitial, const double *lambdaInitial)
{
    const char *loader = isMipLoad ? "ZLV_mip_init_problem" : "ZLV_init_problem";

    // Set before the first check, so that a failed load counts as loaded too. That makes
    // loadProblem refuse a second attempt and lets releaseLegacyProblem free whatever a load that
    // stopped half way had allocated.
    ctx->problemLoaded = 1;
    // Must be known before the pointer test below, which asks for Hessian index arrays only in
    // mode 1. The later switch reads the same stored mode, so the test and the copy agree.
    ctx->hessoptInUse = hessoptForLoad(ctx);
    // A negative seed starts the generator state at 0: a seed of -5 gives 0, a seed of 17 gives
    // 17.
    ctx->randomState = std::max<int32_t>(0, ctx->ms_seed);
    checkUserOptions(ctx);

    /* Sizes: when several are bad, the last one named decides the code. */
    int code = 0;
    if (n < 1) code = ZLV_RC_BAD_VAR_COUNT;
    if (m < 0) code = ZLV_RC_BAD_VALUE;
    // A negative count is an error only with gradopt 1. With other values it asks for a dense
    // Jacobian, whose pattern is generated further down without reading the caller's index arrays.
    if (nnzJ < 0 && ctx->gradopt == 1) code = ZLV_RC_BAD_JACOBIAN;
    if (nnzH < 0) code = ZLV_RC_BAD_HESSIAN;
    if (code != 0) {
        failLoad(ctx, code);
        printMessage(ctx, "ERROR: %s given a bad problem size.\n", loader);
        return code;
    }
    if ((objGoal != 0 && objGoal != 1) || objType < -1 || objType > 2) {
        failLoad(ctx, ZLV_RC_BAD_VAR_COUNT);
        printMessage(ctx, "ERROR: Bad value for objective type or goal.\n");
        return ZLV_RC_BAD_VAR_COUNT;
    }
    // Only a mixed-integer load stores objFnType, so an ordinary load does not test it; the
    // callers in this file pass 0.
    if (isMipLoad && (objFnType < 0 || objFnType > 2)) {
        failLoad(ctx, ZLV_RC_BAD_VAR_COUNT);
        printMessage(ctx, "ERROR: Bad value for objective function type.\n");
        return ZLV_RC_BAD_VAR_COUNT;
    }
    code = 0;
    // Here the first failing test decides the code, unlike the sizes above. Variable bounds,
    // variable types, function types and start values may be null, because each has a fallback
    // below. The Hessian arrays matter only in mode 1: in mode 2 with nnzH = 5 they may be null,
    // since that mode does not read them.
    if (m > 0 && (cType == nullptr || cLoBnds == nullptr || cUpBnds == nullptr))
        code = ZLV_RC_BAD_VALUE;
    else if (nnzJ > 0 && (jacIndexVars == nullptr || jacIndexCons == nullptr))
        code = ZLV_RC_BAD_JACOBIAN;
    else if (nnzH > 0 && ctx->hessoptInUse == 1 && (hessIndexRows == nullptr || hessIndexCols == nullptr))
        code = ZLV_RC_BAD_HESSIAN;
    if (code != 0) {
        failLoad(ctx, code);
        printMessage(ctx, "ERROR: %s given a NULL pointer.\n", loader);
        return code;
    }
    // A null xType is accepted even here; both this check and the later copy are then skipped.
    if (isMipLoad && xType != nullptr) {
        for (int32_t j = 0; j < n; ++j) {
            if (xType[j] < 0 || xType[j] > 2) {
                failLoad(ctx, ZLV_RC_BAD_VAR_TYPE);
                printMessage(ctx, "ERROR: Bad value %d for variable type [%d].\n", xType[j], j);
                return ZLV_RC_BAD_VAR_TYPE;
            }
        }
    }
    // The test above has made sure cType is not null when m is positive. With m = 0 the loop does
    // not run, so a null array does no harm.
    for (int32_t i = 0; i < m; ++i) {
        if (cType[i] < 0 || cType[i] > 2) {
            failLoad(ctx, ZLV_RC_BAD_VALUE);
            printMessage(ctx, "ERROR: Bad value %d for constraint type [%d].\n", cType[i], i);
            return ZLV_RC_BAD_VALUE;
        }
    }
    if (isMipLoad && cFnType != nullptr) {
        for (int32_t i = 0; i < m; ++i) {
            if (cFnType[i] < 0 || cFnType[i] > 2) {
                failLoad(ctx, ZLV_RC_BAD_VALUE);
                printMessage(ctx, "ERROR: Bad value %d for constraint function type [%d].\n", cFnType[i], i);
                return ZLV_RC_BAD_VALUE;
            }
        }
    }

    /* Copies. */
    ctx->objGoal = objGoal;
    // Built only after the argument checks, so checkUserOptions has seen the user's own setting
    // and the early returns above had nothing to restore. From here to the end of the function
    // blasoption reads 0.
    BlasOptionOff internalLoops(ctx);
    ctx->app_n = n;
    ctx->objType = objType;
    allocIntArray(ctx, &ctx->app_xType, n);
    if (isMipLoad) {
        ctx->objFnType = objFnType;
        if (xType != nullptr) copyIntVector(ctx, n, xType, 1, ctx->app_xType, 1);
    }

    allocDoubleArray(ctx, &ctx->app_xLoBnds, n);
    allocDoubleArray(ctx, &ctx->app_xUpBnds, n);
    allocDoubleArray(ctx, &ctx->app_objGrad, n);
    // A missing array means no bound on that side for any variable. Filling in the infinite value
    // lets the checks and the classification below work without a null case.
    if (xLoBnds != nullptr) copyDoubles(ctx, n, xLoBnds, ctx->app_xLoBnds);
    else fillDoubleVector(ctx, n, -kInf, ctx->app_xLoBnds, 1);
    if (xUpBnds != nullptr) copyDoubles(ctx, n, xUpBnds, ctx->app_xUpBnds);
    else fillDoubleVector(ctx, n, kInf, ctx->app_xUpBnds, 1);

    ctx->app_m = m;
    allocDoubleArray(ctx, &ctx->app_c, m);
    allocDoubleArray(ctx, &ctx->app_cConstants, m);
    allocIntArray(ctx, &ctx->app_conType, m);
    if (isMipLoad) {
        allocIntArray(ctx, &ctx->app_cFnType, m);
        if (cFnType != nullptr) copyIntVector(ctx, m, cFnType, 1, ctx->app_cFnType, 1);
    }
    allocDoubleArray(ctx, &ctx->app_cLoBnds, m);
    allocDoubleArray(ctx, &ctx->app_cUpBnds, m);
    // The constraint arrays are known to be non-null only when m is positive, so the copies must
    // stay inside this test.
    if (m > 0) {
        copyDoubles(ctx, m, cLoBnds, ctx->app_cLoBnds);
        copyDoubles(ctx, m, cUpBnds, ctx->app_cUpBnds);
        copyIntVector(ctx, m, cType, 1, ctx->app_conType, 1);
    }

    /* Jacobian structure. */
    const bool denseJac = nnzJ < 0;
    // Both factors are widened before the product. With m = n = 50000 there are 2500000000
    // entries, more than a 32-bit integer can hold.
    ctx->app_nnzJ = denseJac ? static_cast<int64_t>(m) * static_cast<int64_t>(n) : nnzJ;
    allocIntArray(ctx, &ctx->app_jacIndexVars, static_cast<uint64_t>(ctx->app_nnzJ));
    allocIntArray(ctx, &ctx->app_jacIndexCons, static_cast<uint64_t>(ctx->app_nnzJ));
    allocDoubleArray(ctx, &ctx->app_jac, static_cast<uint64_t>(ctx->app_nnzJ));
    if (nnzJ > 0) {
        /* The range test runs even without datacheck: the evaluation code
         * indexes its arrays with these numbers. */
        code = checkJacobianIndices(ctx, n, m, nnzJ, jacIndexCons, jacIndexVars);
        // The range test comes before the copy and before the duplicate search, as the latter uses
        // both indices as subscripts without testing them.
        if (code != 0) return failLoad(ctx, code);
        if (ctx->datacheck != 0) {
            // The scratch array needs one slot for each entry, as it receives all the column
            // indices regrouped by row. It belongs to this block, so the return below does not
            // have to free it by hand.
            ZlvScopedInts scratch;
            allocIntArray(ctx, &scratch.p, static_cast<uint64_t>(nnzJ));
            int32_t row = 0, col = 0;
            if (findDuplicateEntries(ctx, n, m, nnzJ, jacIndexCons, jacIndexVars, scratch.p, &row, &col) != 0) {
                failLoad(ctx, ZLV_RC_BAD_JACOBIAN);
                printMessage(ctx, "ERROR: Jacobian index [%d, %d] defined multiple times.\n", row, col);
                return ZLV_RC_BAD_JACOBIAN;
            }
        }
    }
    if (denseJac) {
        // The dense pattern runs column by column. With n = 2 and m = 3 the variables are 0 0 0 1
        // 1 1 and the constraints 0 1 2 0 1 2, so entry k belongs to variable k / m and constraint
        // k % m. The dense residual Jacobian below uses the opposite order.
        int64_t k = 0;
        for (int32_t j = 0; j < n; ++j) {
            for (int32_t i = 0; i < m; ++i, ++k) {
                ctx->app_jacIndexVars[k] = j;
                ctx->app_jacIndexCons[k] = i;
            }
        }
    } else if (nnzJ > 0) {
        // The entry count is 64 bits wide, hence the copy routine that takes such a length rather
        // than the one used for the n and m vectors.
        copyIntVector64(ctx, nnzJ, jacIndexVars, 1, ctx->app_jacIndexVars, 1);
        copyIntVector64(ctx, nnzJ, jacIndexCons, 1, ctx->app_jacIndexCons, 1);
    }

    allocDoubleArray(ctx, &ctx->app_hessVector, n);

    /* Hessian structure by the Hessian mode of this load. */
    switch (ctx->hessoptInUse) {
    // Mode 1 is the only one that takes its pattern from the caller; the other cases set app_nnzH
    // themselves and disregard nnzH.
    case 1:
        ctx->app_nnzH = nnzH;
        allocIntArray(ctx, &ctx->app_hessIndexRows, static_cast<uint64_t>(nnzH));
        allocIntArray(ctx, &ctx->app_hessIndexCols, static_cast<uint64_t>(nnzH));
        allocDoubleArray(ctx, &ctx->app_hess, static_cast<uint64_t>(nnzH));
        if (nnzH > 0) {
            /* Without datacheck only the range is tested: a lower-triangle
             * entry is the user's business, an index out of range is not. */
            code = ctx->datacheck != 0 ? checkHessianIndices(ctx, n, nnzH, hessIndexRows, hessIndexCols)
                                       : hessianIndexFault(ctx, n, nnzH, hessIndexRows, hessIndexCols, false);
            if (code != 0) return failLoad(ctx, code);
            // The range has been tested by now in either branch above, which the duplicate search
            // depends on. The matrix is square, so n is passed for both dimensions.
            if (ctx->datacheck != 0) {
                ZlvScopedInts scratch;
                allocIntArray(ctx, &scratch.p, static_cast<uint64_t>(nnzH));
                int32_t row = 0, col = 0;
                if (findDuplicateEntries(ctx, n, n, nnzH, hessIndexRows, hessIndexCols, scratch.p, &row, &col) != 0) {
                    failLoad(ctx, ZLV_RC_BAD_HESSIAN);
                    printMessage(ctx, "ERROR: Hessian index [%d, %d] defined multiple times.\n", row, col);
                    return ZLV_RC_BAD_HESSIAN;
                }
            }
            copyIntVector64(ctx, nnzH, hessIndexRows, 1, ctx->app_hessIndexRows, 1);
            copyIntVector64(ctx, nnzH, hessIndexCols, 1, ctx->app_hessIndexCols, 1);
        }
        break;
    case 2:
    case 3: {
        // Room for one triangle with its diagonal: n = 4 gives 4 * 5 / 2 = 10 entries. The
        // widening comes before the multiplication, since n * (n + 1) would overflow 32 bits from
        // n = 46341 on.
        const int64_t packed = static_cast<int64_t>(n) * (static_cast<int64_t>(n) + 1) / 2;
        ctx->app_nnzH = packed;
        allocIntArray(ctx, &ctx->app_hessIndexRows, static_cast<uint64_t>(packed));
        allocIntArray(ctx, &ctx->app_hessIndexCols, static_cast<uint64_t>(packed));
        allocDoubleArray(ctx, &ctx->app_hess, static_cast<uint64_t>(packed));
        break;
    }
    default: /* 4, 5, 6: products or limited memory; 7: Gauss-Newton */
        // These modes hold no explicit matrix, so a zero count goes with no index or value arrays.
        ctx->app_nnzH = 0;
        break;
    }

    // Works on the copies, so clamping and rounding leave the caller's arrays as they were. It has
    // to come before the classification and the app_xLoOrig and app_xUpOrig copies, which must see
    // the final bounds.
    code = checkVariableBounds(ctx, isMipLoad);
    if (code != 0) return failLoad(ctx, code);

    allocDoubleArray(ctx, &ctx->app_x, n);
    allocIntArray(ctx, &ctx->app_xInitFlags, n);
    // A supplied start point covers all n variables, so each one is flagged. Without one the flags
    // are not filled here and noXInit records the fact instead.
    if (xInitial != nullptr) {
        copyDoubles(ctx, n, xInitial, ctx->app_x);
        fillIntVector(ctx, n, 1, ctx->app_xInitFlags, 1);
    } else {
        ctx->noXInit = 1;
    }
    // There is one multiplier for each constraint and one for each variable bound pair, so
    // lambdaInitial must hold m + n values. The sum is formed in 64 bits because two large 32-bit
    // counts can overflow.
    const int64_t numMultipliers = static_cast<int64_t>(m) + n;
    allocDoubleArray(ctx, &ctx->app_lambda, static_cast<uint64_t>(numMultipliers));
    if (lambdaInitial != nullptr) copyDoubleVector64(ctx, numMultipliers, lambdaInitial, 1, ctx->app_lambda, 1);
    else ctx->noLambdaInit = 1;

    allocIntArray(ctx, &ctx->app_cBndClass, m);
    allocIntArray(ctx, &ctx->app_xBndClass, n);
    // Must run before countKind3Rows, which reads the constraint classes written here.
    classifyBounds(ctx, n, m, ctx->app_xLoBnds, ctx->app_xUpBnds, ctx->app_cLoBnds, ctx->app_cUpBnds,
                   ctx->app_cBndClass, ctx->app_xBndClass);
    countKind3Rows(ctx, m, ctx->app_cBndClass, ctx->app_nnzJ, ctx->app_jacIndexVars, ctx->app_jacIndexCons,
                   &ctx->numConsTwoSided, &ctx->nnzJacTwoSided);
    // Constraint type 1 is the one counted: the types 1, 0, 2, 1 give 2.
    ctx->numConsLinear = countOnes(ctx, m, ctx->app_conType);

    // This second pair holds the bounds after any integer rounding, not as the caller passed them.
    allocDoubleArray(ctx, &ctx->app_xLoOrig, n);
    allocDoubleArray(ctx, &ctx->app_xUpOrig, n);
    copyDoubles(ctx, n, ctx->app_xLoBnds, ctx->app_xLoOrig);
    copyDoubles(ctx, n, ctx->app_xUpBnds, ctx->app_xUpOrig);

    // The extra work arrays are needed only for gradopt 2 and 3. loadResidualJacobian makes the
    // same choice for the residuals, so a change to the accepted values belongs in both places.
    if (ctx->gradopt == 2 || ctx->gradopt == 3) {
        allocDoubleArray(ctx, &ctx->fdConWork, m);
        allocIntArray(ctx, &ctx->fdConIndex, m);
    }
    allocIntArray(ctx, &ctx->conStatus, m);
    allocIntArray(ctx, &ctx->varStatus, n);
    allocIntArray(ctx, &ctx->app_xMarks, n);

    /* A fresh problem carries none of the optional user data. */
    ctx->threadsInitialized = 0;
    ctx->app_numCompCons = 0;
    // Each array is released together with its flag, so that no flag is left claiming data which
    // is no longer there.
    freeIntArray(&ctx->linearVars);
    ctx->linearVarsSet = 0;
    freeIntArray(&ctx->honorBnds);
    ctx->honorBndsSet = 0;
    freeDoubleArray(&ctx->app_xRelStepSizes);
    ctx->feasTolsSet = 0;
    ctx->namesSet = 0;
    ctx->varScalingsSet = 0;
    ctx->conScalingsSet = 0;
    // Dropped on every load. A mixed-integer load allocates it anew just below with the new n,
    // while an ordinary load ends without one.
    freeDoubleArray(&ctx->mipIncumbentX);

    if (isMipLoad) {
        ctx->isMip = 1;
        // Without an incumbent there is no gap to measure, so both gaps start at infinity and
        // mipHaveIncumbent at 0.
        ctx->mipAbsGap = kInf;
        ctx->mipRelGap = kInf;
        ctx->mipHaveIncumbent = 0;
        allocDoubleArray(ctx, &ctx->mipIncumbentX, n);
    }
    return 0;
}

/* Steps shared by both least-squares loaders after the problem proper is in
 * place: sizes, arrays and the residual Jacobian structure. */
template <class Index>
int loadResidualJacobian(ZLV_context *ctx, int32_t n, int32_t r, int64_t nnzJ, const Index *vars,
                         const Index *rsds, bool userIndices)
{
    // Called after loadProblem has succeeded, so n is at least 1; the dense pattern at the end
    // divides by it.
    ctx->lsq_n = n;
    ctx->numRsds = r;
    // A zero count or a missing index array selects the dense form with r * n entries. Null index
    // arrays are therefore not an error here, unlike those of the constraint Jacobian.
    const bool sparse = nnzJ != 0 && vars != nullptr && rsds != nullptr;
    ctx->nnzRsdJac = sparse ? nnzJ : static_cast<int64_t>(r) * static_cast<int64_t>(n);
    const uint64_t count = static_cast<uint64_t>(ctx->nnzRsdJac);
    allocDoubleArray(ctx, &ctx->rsdValues, r);
    allocDoubleArray(ctx, &ctx->rsdJac, count);
    if (ctx->gradopt == 2 || ctx->gradopt == 3) {
        allocDoubleArray(ctx, &ctx->fdRsdWork, r);
        allocIntArray(ctx, &ctx->fdRsdIndex, r);
    }
    // The stored indices are 64 bits wide whatever Index is, so both loaders leave the same layout
    // behind. It is also why the entries are converted one by one below instead of copied as a
    // block.
    allocInt64Array(ctx, &ctx->rsdJacIndexRsds, count);
    allocInt64Array(ctx, &ctx->rsdJacIndexVars, count);

    if (sparse) {
        /* Checked on every load: the residual code writes through them. */
        int code = residualIndexFault(ctx, n, r, nnzJ, vars, rsds);
        if (code != 0) return failLoad(ctx, code);
        // findDuplicateEntries takes 32-bit arrays only, so this call would not compile for the
        // 64-bit instance. The test at compile time removes it there.
        if constexpr (sizeof(Index) == sizeof(int32_t)) {
            if (userIndices && ctx->datacheck != 0) {
                ZlvScopedInts scratch;
                allocIntArray(ctx, &scratch.p, static_cast<uint64_t>(nnzJ));
                int32_t row = 0, col = 0;
                // The residual indices play the part of rows here, with r rows and n columns; the
                // arguments want the column count first.
                if (findDuplicateEntries(ctx, n, r, nnzJ, rsds, vars, scratch.p, &row, &col) != 0) {
                    failLoad(ctx, ZLV_RC_BAD_JACOBIAN);
                    printMessage(ctx, "ERROR: Jacobian index [%d, %d] defined multiple times.\n", row, col);
                    return ZLV_RC_BAD_JACOBIAN;
                }
            }
        }
    }

    // Every stored entry starts at 1.0, in the sparse and the dense form alike.
    fillDoubleVector64(ctx, ctx->nnzRsdJac, 1.0, ctx->rsdJac, 1);
    if (sparse) {
        for (int64_t k = 0; k < nnzJ; ++k) {
            ctx->rsdJacIndexRsds[k] = static_cast<int64_t>(rsds[k]);
            ctx->rsdJacIndexVars[k] = static_cast<int64_t>(vars[k]);
        }
    } else {
        // The dense pattern runs residual by residual. With n = 3 and r = 2, entry 4 is variable 4
        // % 3 = 1 of residual 4 / 3 = 1.
        for (int64_t k = 0; k < ctx->nnzRsdJac; ++k) {
            ctx->rsdJacIndexVars[k] = k % n;
            ctx->rsdJacIndexRsds[k] = k / n;
        }
    }
    return 0;
}

template <class Index>
int loadLeastSquares(ZLV_context *ctx, int32_t n, const double *xLoBnds, const double *xUpBnds,
                     int32_t r, int64_t nnzJ, const Index *vars, const Index *rsds,
                     const double *xInitial, const double *lambdaInitial, bool userIndices)
{
    // Must be set before loadProblem, because hessoptForLoad reads it to turn mode 1 into mode 7.
    ctx->isLsq = 1;
    // The problem proper has bounds and start values but no constraints, Jacobian or Hessian
    // pattern. With m = 0 the initial multipliers are just the n that go with the variables.
    int code = loadProblem(ctx, 0, n, 0, 0, 0, nullptr, xLoBnds, xUpBnds, 0, nullptr, nullptr,
                           nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, xInitial,
                           lambdaInitial);
    if (code != 0) return code;
    return zlvDeadOnFailure(ctx, [&] {
        // loadProblemBody restored the option when it returned, so the residual part has to switch
        // it off again for itself.
        BlasOptionOff internalLoops(ctx);
        return loadResidualJacobian(ctx, n, r, nnzJ, vars, rsds, userIndices);
    });
}

} // namespace

/* ---- Internal loaders ----------------------------------------------------- */

int loadProblem(ZLV_context *ctx, int isMipLoad, int32_t n, int32_t objGoal, int32_t objType,
                int32_t objFnType, const int32_t *xType, const double *xLoBnds,
                const double *xUpBnds, int32_t m, const int32_t *cType, const int32_t *cFnType,
                const double *cLoBnds, const double *cUpBnds, int64_t nnzJ,
                const int32_t *jacIndexVars, const int32_t *jacIndexCons, int64_t nnzH,
                const int32_t *hessIndexRows, const int32_t *hessIndexCols,
                const double *xInitial, const double *lambdaInitial)
{
    // A second load also marks the context dead, so the problem loaded first cannot simply be kept
    // in use after the refusal. returnCode and solveState are left as they were.
    if (ctx->problemLoaded == 1) {
        ctx->dead = 1;
        printMessage(ctx, "ERROR: %s has already been called.\n",
                     isMipLoad ? "ZLV_mip_init_problem" : "ZLV_init_problem");
        return ZLV_RC_BAD_CALL;
    }
    return zlvDeadOnFailure(ctx, [&] {
        return loadProblemBody(ctx, isMipLoad, n, objGoal, objType, objFnType, xType, xLoBnds,
                               xUpBnds, m, cType, cFnType, cLoBnds, cUpBnds, nnzJ, jacIndexVars,
                               jacIndexCons, nnzH, hessIndexRows, hessIndexCols, xInitial,
                               lambdaInitial);
    });
}

int loadUserLsqProblem(ZLV_context *ctx, int32_t n, const double *xLoBnds, const double *xUpBnds,
                       int32_t r, void *, int64_t nnzJ, const int32_t *jacIndexVars,
                       const int32_t *jacIndexRsds, const double *xInitial,
                       const double *lambdaInitial)
{
    // The last argument requests the duplicate search for these indices, which still depends on
    // datacheck. The unnamed pointer parameter is not used.
    return loadLeastSquares(ctx, n, xLoBnds, xUpBnds, r, nnzJ, jacIndexVars, jacIndexRsds, xInitial,
                            lambdaInitial, true);
}

int loadLsqProblem(ZLV_context *ctx, int32_t n, const double *xLoBnds, const double *xUpBnds,
                   int32_t r, void *, int64_t nnzJ, const int64_t *jacIndexVars,
                   const int64_t *jacIndexRsds, const double *xInitial,
                   const double *lambdaInitial)
{
    // The 64-bit indices get the range test but no duplicate search.
    return loadLeastSquares(ctx, n, xLoBnds, xUpBnds, r, nnzJ, jacIndexVars, jacIndexRsds, xInitial,
                            lambdaInitial, false);
}

/* ---- Bound checks ----------------------------------------------------------- */

int checkVariableBoundArrays(ZLV_context *ctx, int32_t n, double *xLo, double *xUp)
{
    for (int32_t j = 0; j < n; ++j) {
        const double lo = xLo[j];
        const double up = xUp[j];
        // Tested first, so crossed bounds are refused on every path, including the two that skip
        // the remaining tests. Equal bounds pass and describe a fixed variable.
        if (up < lo) {
            printMessage(ctx, "ERROR: Infeasible variable bound specified.\n");
            printMessage(ctx, "       Variable: x[%d]\n", j);
            printMessage(ctx, "       upper bound = %24.14e is less than\n", up);
            printMessage(ctx, "       lower bound = %24.14e\n", lo);
            return ZLV_RC_INFEAS_VAR_BOUNDS;
        }
        // With isNewApi set, only the crossing test above applies; the values are neither clamped
        // nor limited in size.
        if (ctx->isNewApi) continue;
        /* NaN passes every comparison below: refused as the modelling API's
         * setters refuse it. */
        if (std::isnan(lo) || std::isnan(up)) {
            printMessage(ctx, "ERROR: The %s bound specified for variable index %d is undefined.\n",
                         std::isnan(lo) ? "lower" : "upper", j);
            return ZLV_RC_BAD_VAR_BOUND;
        }
        // A node solve pulls oversized bounds back to the infinite value without a message instead
        // of refusing them. A lower bound of twice -ZLV_INFBOUND becomes -ZLV_INFBOUND. This is
        // why the arrays are not const.
        if (ctx->isMipNodeSolve) {
            xLo[j] = std::clamp(lo, -kInf, kInf);
            xUp[j] = std::clamp(up, -kInf, kInf);
            continue;
        }
        // The infinite value itself is allowed: lo = -kInf means no lower bound and up = kInf no
        // upper bound. Values beyond it are refused here, and the last two tests refuse an
        // infinity on the wrong side, such as a lower bound of +kInf.
        if (lo < -kInf) {
            printMessage(ctx, "ERROR: Variable bound magnitude too large.\n");
            printMessage(ctx, "       Variable: x[%d]\n", j);
            printMessage(ctx, "       lower bound = %24.14e\n", lo);
            return ZLV_RC_BAD_VAR_BOUND;
        }
        if (up > kInf) {
            printMessage(ctx, "ERROR: Variable bound magnitude too large.\n");
            printMessage(ctx, "       Variable: x[%d]\n", j);
            printMessage(ctx, "       upper bound = %24.14e\n", up);
            return ZLV_RC_BAD_VAR_BOUND;
        }
        if (lo >= kInf) {
            printMessage(ctx, "ERROR: Variable bound magnitude too large.\n");
            printMessage(ctx, "       Variable: x[%d]\n", j);
            printMessage(ctx, "       lower bound = %24.14e\n", lo);
            printMessage(ctx, "       must be strictly less than %24.14e (ZLV_INFBOUND)\n", kInf);
            return ZLV_RC_BAD_VAR_BOUND;
        }
        if (up <= -kInf) {
            printMessage(ctx, "ERROR: Variable bound magnitude too large and negative.\n");
            printMessage(ctx, "       Variable: x[%d]\n", j);
            printMessage(ctx, "       upper bound = %24.14e\n", up);
            printMessage(ctx, "       must be strictly greater than %24.14e (-ZLV_INFBOUND)\n", -kInf);
            return ZLV_RC_BAD_VAR_BOUND;
        }
    }
    return 0;
}

int checkConstraintBounds(ZLV_context *ctx, int32_t m, double *cLoBnds, double *cUpBnds)
{
    for (int32_t i = 0; i < m; ++i) {
        const double lo = cLoBnds[i];
        const double up = cUpBnds[i];
        // The order of tests matches checkVariableBoundArrays: crossing first, then the isNewApi
        // exit, then NaN, then the clamping of a node solve.
        if (up < lo) {
            printMessage(ctx, "ERROR: Infeasible constraint bound specified.\n");
            printMessage(ctx, "       Constraint: c[%d]\n", i);
            printMessage(ctx, "       upper bound = %24.14e is less than\n", up);
            printMessage(ctx, "       lower bound = %24.14e\n", lo);
            return ZLV_RC_INFEAS_CON_BOUNDS;
        }
        if (ctx->isNewApi) continue;
        if (std::isnan(lo) || std::isnan(up)) {
            printMessage(ctx, "ERROR: The %s bound specified for constraint index %d is undefined.\n",
                         std::isnan(lo) ? "lower" : "upper", i);
            return ZLV_RC_BAD_CON_BOUND;
        }
        if (ctx->isMipNodeSolve) {
            cLoBnds[i] = std::clamp(lo, -kInf, kInf);
            cUpBnds[i] = std::clamp(up, -kInf, kInf);
            continue;
        }
        // A row free on both sides constrains nothing and is refused, whereas a variable may be
        // free. The test uses inequalities and precedes the size tests, so a row with oversized
        // values on both sides gets this message. Node solves have left the loop body by now and
        // may carry free rows.
        if (up >= kInf && lo <= -kInf) {
            printMessage(ctx, "ERROR: Unbounded constraint specification.\n");
            printMessage(ctx, "       Constraint c[%d] has infinite upper and lower bounds.\n", i);
            printMessage(ctx, "       At least one bound must be finite.\n");
            return ZLV_RC_BAD_CON_BOUND;
        }
        if (lo < -kInf) {
            printMessage(ctx, "ERROR: Constraint bound magnitude too large.\n");
            printMessage(ctx, "       Constraint: c[%d]\n", i);
            printMessage(ctx, "       lower bound = %24.14e\n", lo);
            return ZLV_RC_BAD_CON_BOUND;
        }
        if (up > kInf) {
            printMessage(ctx, "ERROR: Constraint bound magnitude too large.\n");
            printMessage(ctx, "       Constraint: c[%d]\n", i);
            printMessage(ctx, "       upper bound = %24.14e\n", up);
            return ZLV_RC_BAD_CON_BOUND;
        }
        if (lo >= kInf) {
            printMessage(ctx, "ERROR: Constraint bound magnitude too large.\n");
            printMessage(ctx, "       Constraint: c[%d]\n", i);
            printMessage(ctx, "       lower bound = %24.14e\n", lo);
            printMessage(ctx, "       must be strictly less than %24.14e (ZLV_INFBOUND)\n", kInf);
            return ZLV_RC_BAD_CON_BOUND;
        }
        if (up <= -kInf) {
            printMessage(ctx, "ERROR: Constraint bound magnitude too large and negative.\n");
            printMessage(ctx, "       Constraint: c[%d]\n", i);
            printMessage(ctx, "       upper bound = %24.14e\n", up);
            printMessage(ctx, "       must be strictly greater than %24.14e (-ZLV_INFBOUND)\n", -kInf);
            return ZLV_RC_BAD_CON_BOUND;
        }
    }
    return 0;
}

int checkVariableBounds(ZLV_context *ctx, int integerRounding)
{
    // Works on the arrays held in ctx, so the copies must be in place before the call. Variables
    // are checked before constraints, so when both are bad the variable code is returned.
    int code = checkVariableBoundArrays(ctx, ctx->app_n, ctx->app_xLoBnds, ctx->app_xUpBnds);
    if (code != 0) return code;
    code = checkConstraintBounds(ctx, ctx->app_m, ctx->app_cLoBnds, ctx->app_cUpBnds);
    if (code != 0) return code;
    // A caller that passes 0 gets the checks alone, and neither bounds nor types are rounded or
    // changed.
    if (!integerRounding || ctx->app_xType == nullptr) return 0;

    double *lo = ctx->app_xLoBnds;
    double *up = ctx->app_xUpBnds;
    int32_t *type = ctx->app_xType;
    for (int32_t j = 0; j < ctx->app_n; ++j) {
        // Only types 1 and 2 are rounded; type 0 keeps fractional bounds.
        if (type[j] != 1 && type[j] != 2) continue;
        // A lower bound may only move up, or the rounding would admit values the caller excluded:
        // 1.2 becomes 2 and -2.7 becomes -2. An integral value equals its own ceiling and passes
        // without a warning, and infinite bounds lie beyond the limit.
        if (lo[j] >= -kIntegerBoundLimit && lo[j] <= kIntegerBoundLimit && lo[j] != std::ceil(lo[j])) {
            const double rounded = std::ceil(lo[j]);
            printMessage(ctx, "WARNING: Variable x[%d] lower bound is not an integer.\n", j);
            printMessage(ctx, "         Tightening from %24.16e to %24.16e\n", lo[j], rounded);
            lo[j] = rounded;
        }
        // The mirror case: an upper bound moves down, so 3.7 becomes 3 and -0.5 becomes -1.
        if (up[j] >= -kIntegerBoundLimit && up[j] <= kIntegerBoundLimit && up[j] != std::floor(up[j])) {
            const double rounded = std::floor(up[j]);
            printMessage(ctx, "WARNING: Variable x[%d] upper bound is not an integer.\n", j);
            printMessage(ctx, "         Tightening from %24.16e to %24.16e\n", up[j], rounded);
            up[j] = rounded;
        }
    }
    // A separate pass after the rounding, because the types are judged by the rounded bounds. A
    // binary variable given as [0, 1.5] has become [0, 1] by now and keeps its type.
    for (int32_t j = 0; j < ctx->app_n; ++j) {
        const bool zeroOneLo = lo[j] == 0.0 || lo[j] == 1.0;
        const bool zeroOneUp = up[j] == 0.0 || up[j] == 1.0;
        // Each bound of a binary variable must be 0 or 1, so [1, 1] stays binary while [0, 3]
        // turns into a general integer with a warning. The other way round only exactly [0, 1] is
        // promoted, without a message; an integer variable on [1, 1] stays type 1.
        if (type[j] == 2 && (!zeroOneLo || !zeroOneUp)) {
            type[j] = 1;
            printMessage(ctx, "WARNING: Variable x[%d] passed with the wrong type.\n", j);
            printMessage(ctx, "         Changing from ZLV_VARTYPE_BINARY to ZLV_VARTYPE_INTEGER\n");
        } else if (type[j] == 1 && lo[j] == 0.0 && up[j] == 1.0) {
            type[j] = 2;
        }
    }
    return 0;
}

/* ---- Index checks ----------------------------------------------------------- */

int checkJacobianIndices(ZLV_context *ctx, int32_t n, int32_t m, int64_t nnz,
                         const int32_t *jacIndexCons, const int32_t *jacIndexVars)
{
    // The constraint indices come before the variable indices in this parameter list, the reverse
    // of the loaders. Both have the same type, so the compiler will not notice a swap.
    for (int64_t k = 0; k < nnz; ++k) {
        if (jacIndexVars[k] < 0 || jacIndexVars[k] >= n) {
            printMessage(ctx, "ERROR: Illegal value for Jacobian index.\n");
            printMessage(ctx, "       jacIndexVars[%lld] = %d is out of range.\n", (long long)k, jacIndexVars[k]);
            return ZLV_RC_BAD_JAC_INDEX;
        }
        if (jacIndexCons[k] < 0 || jacIndexCons[k] >= m) {
            printMessage(ctx, "ERROR: Illegal value for Jacobian index.\n");
            printMessage(ctx, "       jacIndexCons[%lld] = %d is out of range.\n", (long long)k, jacIndexCons[k]);
            return ZLV_RC_BAD_JAC_INDEX;
        }
    }
    return 0;
}

int checkHessianIndices(ZLV_context *ctx, int32_t n, int64_t nnz, const int32_t *hessIndexRows,
                        const int32_t *hessIndexCols)
{
    // The strict form, which also refuses entries below the diagonal. The loader calls
    // hessianIndexFault directly when only the range is to be tested.
    return hessianIndexFault(ctx, n, nnz, hessIndexRows, hessIndexCols, true);
}

int findDuplicateEntries(ZLV_context *ctx, int32_t nCols, int32_t nRows, int64_t nnz,
                         const int32_t *rows, const int32_t *cols, int32_t *scratch,
                         int32_t *row, int32_t *col)
{
    // One counter array serves both passes: it is indexed by row while the entries are grouped and
    // by column while they are compared. It therefore needs the larger of the two dimensions.
    const int32_t size = std::max(std::max(nCols, nRows), 0);
    ZlvScopedInts counter;
    ZlvScopedLongs start;
    // Nothing here clears counter or start before they are counted up, so the function depends on
    // both allocators returning zeroed memory.
    allocIntArray(ctx, &counter.p, static_cast<uint64_t>(size));
    allocInt64Array(ctx, &start.p, static_cast<uint64_t>(size) + 1);

    // A counting sort by row. The count of row r goes into slot r + 1, so the running sum below
    // turns start.p[r] into the position of that row's first entry and start.p[r + 1] into its
    // end. The indices must be in range already.
    for (int64_t k = 0; k < nnz; ++k) start.p[rows[k] + 1]++;
    for (int32_t i = 0; i < nRows; ++i) start.p[i + 1] += start.p[i];
    /* The counters serve as fill positions first, then are cleared again. */
    for (int64_t k = 0; k < nnz; ++k) {
        const int32_t r = rows[k];
        // With rows 1 0 1 and columns 2 0 2, start becomes 0 1 3 and scratch ends as 0 2 2. Row 0
        // owns slot 0 and row 1 owns slots 1 and 2, where column 2 shows up twice.
        scratch[start.p[r] + counter.p[r]] = cols[k];
        counter.p[r]++;
    }
    for (int32_t i = 0; i < nRows; ++i) counter.p[i] = 0;

    for (int32_t i = 0; i < nRows; ++i) {
        for (int64_t e = start.p[i]; e < start.p[i + 1]; ++e) {
            // The old count is tested and then raised, so the second sighting of a column within
            // one row is the hit. For the entries above that is row 1, column 2. row and col are
            // written only in this case.
            if (counter.p[scratch[e]]++ != 0) {
                *row = i;
                *col = scratch[e];
                return -1;
            }
        }
        // Clears just the columns this row has touched. Resetting the whole array for each row
        // would cost rows times columns, whereas this keeps the search proportional to the entries
        // plus the dimensions.
        for (int64_t e = start.p[i]; e < start.p[i + 1]; ++e) counter.p[scratch[e]] = 0;
    }
    return 0;
}

/* ---- Bound classes and counts ------------------------------------------- */

void classifyBounds(ZLV_context *ctx, int32_t n, int32_t m, const double *xLo, const double *xUp,
                    const double *cLo, const double *cUp, int32_t *cClass, int32_t *xClass)
{
    // Bounds count as infinite from bndrange on, which is an option and not the fixed ZLV_INFBOUND
    // of the checks above.
    const double B = ctx->bndrange;
    auto classOf = [B](double lo, double up) -> int32_t {
        // With bndrange 1e20, [0, 1e30] is LOWER, [0, 5] RANGE, [3, 3] FIXED, [-1e30, 4] UPPER and
        // [-1e30, 1e30] FREE. The closeness test is reached only when both bounds are finite in
        // this sense.
        if (lo > -B) {
            if (up >= B) return ZLV_BNDCLASS_LOWER;
            return closeRelative(lo, up, kFixedTolerance) != 0 ? ZLV_BNDCLASS_FIXED : ZLV_BNDCLASS_RANGE;
        }
        return up < B ? ZLV_BNDCLASS_UPPER : ZLV_BNDCLASS_FREE;
    };
    for (int32_t j = 0; j < n; ++j) xClass[j] = classOf(xLo[j], xUp[j]);
    for (int32_t i = 0; i < m; ++i) cClass[i] = classOf(cLo[i], cUp[i]);
}

int32_t countOnes(ZLV_context *, int32_t count, const int32_t *values)
{
    int32_t ones = 0;
    for (int32_t i = 0; i < count; ++i) ones += values[i] == 1;
    return ones;
}

void countKind3Rows(ZLV_context *, int32_t m, const int32_t *cClass, int64_t nnz, const int32_t *,
                    const int32_t *jacIndexCons, int32_t *count, int64_t *rowNnz)
{
    int32_t rows = 0;
    // Only rows with two distinct finite bounds count. Equalities have class FIXED and are left
    // out.
    for (int32_t i = 0; i < m; ++i) rows += cClass[i] == ZLV_BNDCLASS_RANGE;
    *count = rows;
    int64_t entries = 0;
    // Without such rows the pass over the entries would find nothing, so it is skipped. For
    // classes RANGE, FIXED and constraint indices 0 1 0, the results are 1 row and 2 entries.
    if (rows > 0) {
        for (int64_t k = 0; k < nnz; ++k) entries += cClass[jacIndexCons[k]] == ZLV_BNDCLASS_RANGE;
    }
    *rowNnz = entries;
}

/* ---- Public loaders ------------------------------------------------------------ */

extern "C" {

int ZLV_init_problem64(ZLV_context *ctx, int n, int objGoal, int objType, double *xLoBnds,
                       double *xUpBnds, int m, int *cType, double *cLoBnds, double *cUpBnds,
                       int64_t nnzJ, int *jacIndexVars, int *jacIndexCons, int64_t nnzH,
                       int *hessIndexRows, int *hessIndexCols, double *xInitial,
                       double *lambdaInitial)
{
    // The context check must come first, since everything after it reads ctx.
    if (checkContext(ctx, 0, "ZLV_init_problem64")) return ZLV_RC_BAD_CONTEXT;
    if (refuseWhileSolving(ctx, "ZLV_init_problem64")) return ZLV_RC_BAD_CALL;
    return zlvGuard(ctx, [&] {
        // The dead test precedes the lock and the load, so loadProblem is not reached on a context
        // that an earlier failure has marked.
        if (ctx->dead == 1) return ZLV_RC_BAD_CALL;
        ZlvLock lock(ctx);
        return loadProblem(ctx, 0, n, objGoal, objType, 0, nullptr, xLoBnds, xUpBnds, m, cType,
                           nullptr, cLoBnds, cUpBnds, nnzJ, jacIndexVars, jacIndexCons, nnzH,
                           hessIndexRows, hessIndexCols, xInitial, lambdaInitial);
    });
}

int ZLV_init_problem(ZLV_context *ctx, int n, int objGoal, int objType, double *xLoBnds,
                     double *xUpBnds, int m, int *cType, double *cLoBnds, double *cUpBnds,
                     int nnzJ, int *jacIndexVars, int *jacIndexCons, int nnzH,
                     int *hessIndexRows, int *hessIndexCols, double *xInitial,
                     double *lambdaInitial)
{
    if (checkContext(ctx, 0, "ZLV_init_problem")) return ZLV_RC_BAD_CONTEXT;
    if (ctx->dead == 1) return ZLV_RC_BAD_CALL;
    // The 32-bit counts widen on the way in, and a negative nnzJ keeps its sign and so its meaning
    // as a request for a dense Jacobian. Locking is left to the 64-bit loader.
    return ZLV_init_problem64(ctx, n, objGoal, objType, xLoBnds, xUpBnds, m, cType, cLoBnds,
                              cUpBnds, nnzJ, jacIndexVars, jacIndexCons, nnzH, hessIndexRows,
                              hessIndexCols, xInitial, lambdaInitial);
}

int ZLV_lsq_init_problem64(ZLV_context *ctx, int n, double *xLoBnds, double *xUpBnds, int r,
                           void *reserved, int64_t nnzJ, int *jacIndexVars, int *jacIndexRsds,
                           double *xInitial, double *lambdaInitial)
{
    if (checkContext(ctx, 0, "ZLV_lsq_init_problem64")) return ZLV_RC_BAD_CONTEXT;
    if (refuseWhileSolving(ctx, "ZLV_lsq_init_problem64")) return ZLV_RC_BAD_CALL;
    return zlvGuard(ctx, [&] {
        if (ctx->dead == 1) return ZLV_RC_BAD_CALL;
        ZlvLock lock(ctx);
        // Runs under the same checks and lock as ZLV_init_problem64. The reserved pointer is
        // passed along but has no effect.
        return loadUserLsqProblem(ctx, n, xLoBnds, xUpBnds, r, reserved, nnzJ, jacIndexVars,
                                  jacIndexRsds, xInitial, lambdaInitial);
    });
}

int ZLV_lsq_init_problem(ZLV_context *ctx, int n, double *xLoBnds, double *xUpBnds, int r,
                         void *reserved, int nnzJ, int *jacIndexVars, int *jacIndexRsds,
                         double *xInitial, double *lambdaInitial)
{
    if (checkContext(ctx, 0, "ZLV_lsq_init_problem")) return ZLV_RC_BAD_CONTEXT;
    if (ctx->dead == 1) return ZLV_RC_BAD_CALL;
    // As with ZLV_init_problem, the real work and the locking happen in the 64-bit variant; only
    // the entry count changes its width.
    return ZLV_lsq_init_problem64(ctx, n, xLoBnds, xUpBnds, r, reserved, nnzJ, jacIndexVars,
                                  jacIndexRsds, xInitial, lambdaInitial);
}

} // extern "C"

/* ---- Release ------------------------------------------------------------------ */

void releaseLegacyProblem(ZLV_context *ctx)
{
    /* Internal problem values kept by the quasi-Newton code, and the incumbent. */
    freeDoubleArray(&ctx->pre_hess);
    freeIntArray(&ctx->pre_hessIndexRows);
    freeIntArray(&ctx->pre_hessIndexCols);
    freeDoubleArray(&ctx->mipIncumbentX);

    // loadProblemBody sets this mark before it allocates, so the branch also covers a load that
    // failed part of the way through. An array added to that function needs a matching release in
    // this one.
    if (ctx->problemLoaded == 1) {
        freeIntArray(&ctx->app_xType);
        freeDoubleArray(&ctx->app_xLoBnds);
        freeDoubleArray(&ctx->app_xUpBnds);
        freeDoubleArray(&ctx->app_objGrad);
        freeDoubleArray(&ctx->app_c);
        freeDoubleArray(&ctx->app_cConstants);
        freeIntArray(&ctx->app_conType);
        freeIntArray(&ctx->app_cFnType);
        freeDoubleArray(&ctx->app_cLoBnds);
        freeDoubleArray(&ctx->app_cUpBnds);
        freeIntArray(&ctx->app_jacIndexVars);
        freeIntArray(&ctx->app_jacIndexCons);
        freeDoubleArray(&ctx->app_jac);
        freeDoubleArray(&ctx->app_hessVector);
        freeIntArray(&ctx->app_hessIndexRows);
        freeIntArray(&ctx->app_hessIndexCols);
        freeDoubleArray(&ctx->app_hess);
        freeIntArray(&ctx->app_xInitFlags);
        freeIntArray(&ctx->app_cBndClass);
        freeIntArray(&ctx->app_xBndClass);
        freeDoubleArray(&ctx->app_xLoOrig);
        freeDoubleArray(&ctx->app_xUpOrig);
        freeDoubleArray(&ctx->fdConWork);
        freeIntArray(&ctx->fdConIndex);
        freeIntArray(&ctx->app_xMarks);
    }

    // These arrays hold optional settings rather than the problem itself, so they are released
    // whether or not a load has taken place.
    freeDoubleArray(&ctx->app_xRelStepSizes);
    freeDoubleArray(&ctx->app_cFeasTols);
    freeDoubleArray(&ctx->app_xFeasTols);
    freeDoubleArray(&ctx->app_ccFeasTols);
    freeDoubleArray(&ctx->xScaleFactors);
    freeDoubleArray(&ctx->xScaleCenters);
    freeDoubleArray(&ctx->cScaleFactors);
    freeDoubleArray(&ctx->ccScaleFactors);
    freeCharArray(&ctx->objName);

    freeIntArray(&ctx->linearVars);
    freeIntArray(&ctx->honorBnds);
    // The status arrays are allocated by a load but released outside the problemLoaded branch, so
    // they go even when that mark is not set.
    freeIntArray(&ctx->conStatus);
    freeIntArray(&ctx->varStatus);

    // isLsq is set before a least-squares load begins, so residual arrays left by a load that
    // failed in loadResidualJacobian are released here as well.
    if (ctx->isLsq == 1) {
        freeDoubleArray(&ctx->rsdValues);
        freeDoubleArray(&ctx->rsdJac);
        freeInt64Array(&ctx->rsdJacIndexRsds);
        freeInt64Array(&ctx->rsdJacIndexVars);
        freeDoubleArray(&ctx->fdRsdWork);
        freeIntArray(&ctx->fdRsdIndex);
    }
    /* A modelling-API model has residual arrays before any solve marks it as
     * least squares, so these go whatever isLsq says. */
    freeDoubleArray(&ctx->rsdValues);
    freeDoubleArray(&ctx->rsdConstants);
    freeIntArray(&ctx->rsdEvalFlags);
}
