/* barrierAlloc.cpp -- the arrays of a barrier run, made at its start and
 * released after it (and before every rerun). */
#include <algorithm>

#include "barrier/barrierConeSetup.h"
#include "barrier/barrierInit.h"
#include "barrier/barrierLinsys.h"
#include "barrier/barrierPrecond.h"
#include "barrier/barrierSwitch.h"
#include "context/zlvMemory.h"
#include "linalg/zlvQR.h"

namespace {

// Sizes are computed in signed 64-bit arithmetic. A negative one becomes 0 here, because casting
// it straight to unsigned would request a huge array.
uint64_t count(int64_t n)
{
    return n > 0 ? static_cast<uint64_t>(n) : 0;
}

void doubles(ZLV_context *ctx, double **p, int64_t n)
{
    allocDoubleArray(ctx, p, count(n));
}

void ints(ZLV_context *ctx, int32_t **p, int64_t n)
{
    allocIntArray(ctx, p, count(n));
}

/* Dense QR of J^T (linsolverInUse 3): factors, permutations and work, and
 * for the direct step the two reduced-Hessian matrices. */
void allocDenseQR(ZLV_context *ctx, int64_t P, int64_t R)
{
    // The factor record is made only if none is held yet. P is the number of primal entries and R
    // the number of rows, so J^T is P by R: factor has room for R * P entries and q for a square
    // matrix of order P.
    ZLV_barrier_state &b = ctx->bar;
    if (b.qrFactors == nullptr) b.qrFactors = newQRFactors(ctx);
    ZLV_qr_factors *qr = b.qrFactors;
    const int64_t m = std::max(P, R);
    ints(ctx, &qr->jpvt, m);
    ints(ctx, &qr->invPerm, m);
    // The work length is computed in 64 bits for the allocation, and lwork repeats it as a 32-bit
    // value. The two expressions must stay equal, or lwork would misstate the length of work.
    doubles(ctx, &qr->work, 66 * m + 64);
    qr->lwork = static_cast<int32_t>(66 * m + 64);
    doubles(ctx, &qr->tau, m);
    doubles(ctx, &qr->factor, R * P);
    doubles(ctx, &qr->q, P * P);
    if (ctx->algorithmInUse == 1) {
        // The null space of J has dimension P minus its rank, so dependent rows enlarge it beyond
        // P - R. For R <= P the R / 4 term leaves room for that many dependent rows. The result is
        // at least 100 but never above P: P = 1000, R = 400 gives 600 + 100 = 700, while P = 50, R
        // = 20 gives 35, raised to 100 and cut to 50.
        const int64_t h = std::min(std::max(std::max(P - R, int64_t{0}) + R / 4, int64_t{100}), P);
        b.reducedHessCapacity = static_cast<int32_t>(h);
        doubles(ctx, &b.reducedHess, h * h);
        doubles(ctx, &b.reducedHessFactor, h * h);
    }
}

void freeDenseQR(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    if (b.qrFactors != nullptr) {
        ZLV_qr_factors *qr = b.qrFactors;
        // The member arrays go first, since they can no longer be reached once the record that
        // holds them is released.
        freeIntArray(&qr->jpvt);
        freeIntArray(&qr->invPerm);
        freeDoubleArray(&qr->work);
        freeDoubleArray(&qr->tau);
        freeDoubleArray(&qr->factor);
        freeDoubleArray(&qr->q);
        freeQRFactors(&b.qrFactors);
    }
    // These two matrices belong to the barrier state and not to the factor record, so they are
    // released outside the check above. The capacity returns to 0 with them.
    freeDoubleArray(&b.reducedHess);
    freeDoubleArray(&b.reducedHessFactor);
    b.reducedHessCapacity = 0;
}

} // namespace

// Needs the problem dimensions, the row and bound counts, the Jacobian entry budget and the choice
// of algorithm, Hessian option and linear solver to be settled, because they decide each length
// and which optional arrays exist. lbfgsSquare and lbfgsRect are used only for the limited-memory
// blocks of the direct algorithm with dense QR. An array added here also needs a release at the
// end of the run.
void barrierAllocArrays(ZLV_context *ctx, int64_t lbfgsSquare, int64_t lbfgsRect)
{
    ZLV_barrier_state &b = ctx->bar;
    const int64_t P = ctx->barNumPrimal;
    const int64_t R = b.barNumRows;
    const int64_t V = b.barNumVars;
    const int64_t S = b.barNumSlacks;
    const int64_t n = ctx->pre_n;

    doubles(ctx, &ctx->barPrimalWork, P);
    doubles(ctx, &b.xTrial, P);
    doubles(ctx, &b.barGrad, P);
    doubles(ctx, &b.barStep, P);
    doubles(ctx, &b.barSocStep, P);
    doubles(ctx, &b.barHessStep, P);
    // The loop variable is a reference to the pointer, so the allocation lands in the state's own
    // field and not in a copy.
    for (double *&w : b.barWork) doubles(ctx, &w, P);

    ints(ctx, &b.barRowSide, R);
    doubles(ctx, &b.barC, R);
    doubles(ctx, &b.cTrial, R);
    doubles(ctx, &b.barRowDist, R);
    doubles(ctx, &b.barLambda, R);
    doubles(ctx, &b.barLambdaTrial, R);
    doubles(ctx, &b.barLambdaBest, R);
    doubles(ctx, &b.barLambdaLS, R);
    doubles(ctx, &b.barLambdaStep, R);
    doubles(ctx, &b.jacRowSqNorms, R);
    for (double *&w : b.barRowWork) doubles(ctx, &w, R);
    if (S + b.conesTotalDim > 0) doubles(ctx, &b.residualSquares, R);
    // These vectors hold a primal part and a row part together, hence P + R.
    for (double *&w : b.barFullWork) doubles(ctx, &w, P + R);

    doubles(ctx, &b.barVarLo, V);
    doubles(ctx, &b.barVarUp, V);
    if (ctx->keepPrevDerivs) doubles(ctx, &b.qnStep, V);
    // Only general rows, numbered below barFirstFixedRow, have a pair of bounds. Fixed-variable
    // and bound rows carry a single value each, in barFixedValue and barBoundValue, so these
    // arrays must not be indexed with their row numbers.
    doubles(ctx, &b.barRowLo, b.barFirstFixedRow);
    doubles(ctx, &b.barRowUp, b.barFirstFixedRow);
    doubles(ctx, &b.barSlackAlphas, S);
    doubles(ctx, &b.barSlackHessDiag, S);
    doubles(ctx, &b.barSlackRatio, S);

    // The Jacobian is held as triplets: the three arrays share one index and one capacity.
    ints(ctx, &b.barJacRow, b.barNnzBudget);
    ints(ctx, &b.barJacCol, b.barNnzBudget);
    doubles(ctx, &b.barJac, b.barNnzBudget);

    // Indexed by constraint, not by row. A cone constraint occupies several rows and stores only
    // the first of them.
    ints(ctx, &b.barRowOfCon, ctx->pre_m);
    ints(ctx, &b.barFixedVar, b.barNumFixedRows);
    doubles(ctx, &b.barFixedValue, b.barNumFixedRows);
    ints(ctx, &b.barBoundVar, b.barNumBoundRows);
    ints(ctx, &b.barBoundSide, b.barNumBoundRows);
    doubles(ctx, &b.barBoundValue, b.barNumBoundRows);
    doubles(ctx, &b.progressFeasList, b.progressCapacity);
    doubles(ctx, &b.progressObjList, b.progressCapacity);

    if (ctx->numCompCons > 0) {
        doubles(ctx, &ctx->ccPenaltyGrad, n);
        if (b.switchEnabled) doubles(ctx, &b.compSumGrad, P);
        if (ctx->keepPrevDerivs) doubles(ctx, &b.compPenaltyGradPrev, n);
    }
    if (b.switchEnabled) doubles(ctx, &b.trueResidual, b.barNumTrueRows);
    if (ctx->hessoptInUse == 4) {
        doubles(ctx, &b.savedObjGrad, n);
        doubles(ctx, &b.perturbedObjGrad, n);
    }
    if (ctx->algorithmInUse == 1) {
        doubles(ctx, &b.barSocLambdaStep, R);
        /* The KKT system sizes its limited-memory correction blocks itself;
         * with the dense QR solver no KKT system is built, so they are made
         * here for the null-space solve. */
        if (ctx->hessoptInUse == 6 && ctx->linsolverInUse == 3) {
            ZLV_barrier_linsys &ls = ctx->lsys;
            // Two columns per stored pair, with at least one pair: lmsize 10 gives 20, lmsize 0
            // gives 2. The pivot array below has the same length.
            ls.lbfgsLd = 2 * std::max(ctx->lmsize, 1);
            ls.lbfgsN = static_cast<int32_t>(P + R);
            doubles(ctx, &ls.lbfgsF, lbfgsSquare);
            doubles(ctx, &ls.lbfgsZt, lbfgsRect);
            doubles(ctx, &ls.lbfgsV, lbfgsRect);
            doubles(ctx, &ls.lbfgsRhs, P + R);
            ints(ctx, &ls.lbfgsPivots, ls.lbfgsLd);
        }
    }
    if (ctx->bar_watchdog != 0) {
        doubles(ctx, &b.watchdogX, P);
        doubles(ctx, &b.watchdogGrad, P);
        doubles(ctx, &b.watchdogHessStep, P);
        doubles(ctx, &b.watchdogLambda, R);
        doubles(ctx, &b.watchdogC, R);
    }
    if (ctx->linsolverInUse == 3) allocDenseQR(ctx, P, R);
    b.initialized = 1;
}

// Called from barrierStepCg at the first CG step of a run, guarded by barCgArraysReady, so a
// direct run that never falls back to CG does not pay for these vectors.
void barrierAllocCgArrays(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    const int64_t P = ctx->barNumPrimal;
    doubles(ctx, &b.barHessStep, P);
    doubles(ctx, &b.barNormalStep, P);
    doubles(ctx, &b.barNewtonStepSaved, P);
    doubles(ctx, &b.barTangentialStep, P);
    doubles(ctx, &b.barTangSaved, P);
    doubles(ctx, &b.barModelGrad, P);
    doubles(ctx, &b.barNewtonStep, P);
    doubles(ctx, &b.barCauchyStep, P);
    doubles(ctx, &b.barDoglegPoint, P);
    doubles(ctx, &b.barTangInner, P);
}

void freeBarrierMemory(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    freeDoubleArray(&ctx->barPrimalWork);
    // The list holds the addresses of the fields, so each release acts on the state itself. It
    // also covers arrays that barrierAllocArrays does not make, such as the CG vectors and
    // switchProxDiff.
    double **vectors[] = {
        &b.xTrial, &b.barGrad, &b.barStep, &b.barSocStep, &b.barHessStep, &b.barNormalStep,
        &b.barTangentialStep, &b.barModelGrad, &b.barC, &b.cTrial, &b.barRowDist, &b.barLambda,
        &b.barLambdaTrial, &b.barLambdaBest, &b.barLambdaLS, &b.barLambdaStep, &b.barSocLambdaStep,
        &b.jacRowSqNorms, &b.residualSquares, &b.barSlackAlphas, &b.barSlackHessDiag,
        &b.barSlackRatio, &b.qnStep, &b.barNewtonStepSaved, &b.barTangSaved, &b.barNewtonStep,
        &b.barCauchyStep, &b.barDoglegPoint, &b.barTangInner, &b.watchdogX, &b.watchdogGrad,
        &b.watchdogHessStep, &b.watchdogLambda, &b.watchdogC, &b.progressFeasList,
        &b.progressObjList, &b.barJac, &b.barVarLo, &b.barVarUp, &b.barRowLo,
        &b.barRowUp, &b.barFixedValue, &b.barBoundValue, &b.switchProxDiff, &b.trueResidual,
        &b.compSumGrad, &b.compPenaltyGradPrev, &b.savedObjGrad, &b.perturbedObjGrad,
        &ctx->ccPenaltyGrad};
    for (double **p : vectors) freeDoubleArray(p);
    for (double *&w : b.barWork) freeDoubleArray(&w);
    for (double *&w : b.barRowWork) freeDoubleArray(&w);
    for (double *&w : b.barFullWork) freeDoubleArray(&w);
    int32_t **intVectors[] = {&b.barRowSide, &b.barRowOfCon, &b.barFixedVar, &b.barBoundVar,
                              &b.barBoundSide, &b.barPenalisedCons, &b.barJacRow, &b.barJacCol,
                              &b.barNoHessDiag, &b.elimRowFlag, &b.elimRowRank};
    for (int32_t **p : intVectors) freeIntArray(p);
    freeDenseQR(ctx);
    preconditionerFree(ctx);
    barrierSwitchRelease(ctx);

    /* The linear systems, then what the barrier lent them. */
    barrierAUGfree(ctx);
    barrierKKTfree(ctx);
    barrierLinsysReleaseCallbacks(ctx);

    /* The internal problem as presolve left it: cone rows and reformulated
     * rows get their types and bounds back. */
    if (ctx->numCones > 0) freeSOConeConsStuff(ctx);
    if (ctx->numConesReformulated > 0) freeSOConeReformulation(ctx);

    b.elimRowCount = 0;
    b.elimNnz = 0;
    // Must be cleared with the arrays: if it stayed 1, barrierStepCg would skip the allocation in
    // a rerun and work on released vectors.
    b.barCgArraysReady = 0;
    b.initialized = 0;
}
