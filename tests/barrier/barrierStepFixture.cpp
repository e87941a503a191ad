/* barrierStepFixture.cpp -- the hand-made barrier state of the step tests. */
#include "barrierStepFixture.h"

#include <gtest/gtest.h>

#include "api/zelvio.h"
#include "barrier/barrierEval.h"
#include "barrier/barrierPenalty.h"
#include "context/zlvMemory.h"
#include "linalg/zlvBlas.h"

namespace steptest {

// Builds the internal problem with prepare, initialises a fresh run with init, then overwrites the
// variables with x and rebuilds everything that depends on them. A failed ASSERT leaves only this
// void function, so the caller carries on unless it checks for a fatal failure itself.
void startAt(bartest::Instance &inst, const std::vector<double> &x)
{
    inst.intOption("algorithm", 1);
    inst.intOption("presolve", 0);
    inst.intOption("scale", 0);
    inst.intOption("maxit", 1);
    inst.prepare();
    ASSERT_EQ(inst.init(), 0) << inst.out.text;
    ZLV_context *ctx = inst.ctx;
    ZLV_barrier_state &b = ctx->bar;
    double *bx = ctx->barPrimalWork;
    std::copy(x.begin(), x.end(), bx);
    const int rc = inst.guarded([&] {
        // The slacks are set from row values, so the rows must be evaluated at the new variables
        // first.
        if (formfc(ctx, bx, &b.barObj, b.barC) != 0) return 1;
        initSlacks(ctx, ctx->pre_c, ctx->pre_cLoBnds, ctx->pre_cUpBnds, ctx->conType, b.barBoundVar,
                   ctx->barSlackboundpushInUse, b.barBoundSide, b.barBoundValue, bx);
        // Evaluated again because initSlacks has changed the slack part of bx; the objective and
        // barC must belong to the complete point.
        if (formfc(ctx, bx, &b.barObj, b.barC) != 0) return 1;
        b.barFval = b.fvalTrial;
        b.barObjValue = ctx->pre_obj;
        return formga(ctx, bx, b.barGrad, &b.objGradNorm, b.barJac, b.jacRowSqNorms);
    });
    ASSERT_EQ(rc, 0) << inst.out.text;
    b.barCNorm = zlvDnrm2(ctx, b.barNumRows, b.barC, 1);
    // Covers the variables only; the slacks that follow them in bx are left out.
    b.barXNorm2 = zlvDnrm2(ctx, b.barNumVars, bx, 1);
}

// Each row has exactly one slack, so P = nVars + nIneq + nBound and R = nIneq + nBound.
// HandState(2, 1, 1) gives P = 4 and R = 2, with the slacks at x[2] and x[3].
HandState::HandState(int32_t nVars, int32_t nIneq, int32_t nBound)
{
    EXPECT_EQ(ZV_new(&ctx), 0);
    ctx->putsCallback = &CapturedOutput::callback;
    ctx->putsUserData = &out;
    b = &ctx->bar;
    b->barNumVars = nVars;
    b->barPenaltyVarsEnd = nVars;
    b->barNumEqRows = 0;
    b->barNumIneqRows = nIneq;
    b->barNumFixedRows = 0;
    b->barNumBoundRows = nBound;
    b->barNumSlacks = nIneq + nBound;
    b->barFirstFixedRow = nIneq;
    b->barNumRows = nIneq + nBound;
    ctx->barNumPrimal = nVars + nIneq + nBound;
    P = ctx->barNumPrimal;
    R = b->barNumRows;

    // A count of zero still requests one entry, as for the bound arrays of HandState(2, 1, 0).
    auto doubles = [&](double **p, int32_t n) { allocDoubleArray(ctx, p, static_cast<uint64_t>(n > 0 ? n : 1)); };
    doubles(&ctx->barPrimalWork, P);
    x = ctx->barPrimalWork;
    for (double **p : {&b->xTrial, &b->barGrad, &b->barStep, &b->barHessStep, &b->barSocStep}) doubles(p, P);
    for (double *&w : b->barWork) doubles(&w, P);
    for (double **p : {&b->barC, &b->cTrial, &b->barRowDist, &b->barLambda, &b->barLambdaTrial, &b->barLambdaStep,
                       &b->residualSquares})
        doubles(p, R);
    for (double *&w : b->barRowWork) doubles(&w, R);
    for (double *&w : b->barFullWork) doubles(&w, P + R);
    doubles(&b->barVarLo, nVars);
    doubles(&b->barVarUp, nVars);
    doubles(&b->barRowLo, nIneq);
    doubles(&b->barRowUp, nIneq);
    doubles(&b->barBoundValue, nBound);
    doubles(&b->barSlackAlphas, b->barNumSlacks);
    allocIntArray(ctx, &b->barBoundVar, static_cast<uint64_t>(nBound > 0 ? nBound : 1));
    allocIntArray(ctx, &b->barBoundSide, static_cast<uint64_t>(nBound > 0 ? nBound : 1));
    // Bounds of this size count as absent, so a test sets only the ones it needs.
    for (int32_t j = 0; j < nVars; ++j) {
        b->barVarLo[j] = -1e20;
        b->barVarUp[j] = 1e20;
    }
    for (int32_t k = 0; k < b->barNumSlacks; ++k) b->barSlackAlphas[k] = 1.0;
    b->barTau = 0.995;
    b->barMuMin = 3e-16;
    b->slackFloor = 5e-16;
    ctx->barPenaltyruleInUse = 1;
    ctx->barMuruleInUse = 4;
}

HandState::~HandState()
{
    if (ctx == nullptr) return;
    ctx->solving = 0;
    ZV_free(&ctx);
}

// With two variables, slack 1 is at position 3.
int32_t HandState::slackPos(int32_t k) const
{
    return b->barNumVars + k; /* no cone block between the two slack kinds */
}

int32_t HandState::slackRow(int32_t k) const
{
    return k; /* no equality or fixed-variable rows */
}

} // namespace steptest
