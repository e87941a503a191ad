/*
 * barrierLoopDebug.cpp -- the values of one iteration of the main loop for
 * the barrier debug tables (option debug 1).
 */
#include <algorithm>

#include "barrier/barrierLoop.h"
#include "barrier/barrierMu.h"
#include "barrier/barrierMultipliers.h"
#include "barrier/barrierSlacks.h"
#include "report/zlvDebugFiles.h"

// Copies the state of the iteration into barDebug and prints it as one record. The barrier state
// is only read, so the call does not steer the loop, and without an open debugIP file it returns
// at once.
void barrierWriteDebugIteration(ZLV_context *ctx)
{
    if (ctx->debugIP == nullptr) return;
    const ZLV_barrier_state &b = ctx->bar;
    const ZLV_barrier_linsys &ls = ctx->lsys;
    ZLV_barrier_debug_row &r = ctx->barDebug;
    const double *x = ctx->barPrimalWork;
    r.outcome = b.barIterOutcome;
    r.objective = b.barObjValue;
    r.barrierObjective = b.barObj;
    r.dualFeas = ctx->absOptError;
    r.comp = b.optComplError;
    double minComp = 0.0, maxComp = 0.0, aveComp = 0.0;
    complementarityMeasures(ctx, x, b.barLambda, 0, &minComp, &maxComp, &aveComp);
    r.minComp = minComp;
    r.maxComp = maxComp;
    r.aveComp = aveComp;
    r.maxLmbda = conNormInf(ctx, b.barLambda);
    r.minLmbG = minSlackBlockEntry(ctx, b.barLambda);
    // The slacks follow the variables in the primal vector: with 5 variables the first slack is
    // x[5].
    r.minSlack = minSlackEntry(ctx, x + b.barNumVars);
    r.maxSlack = maxSlackEntry(ctx, x + b.barNumVars);
    // This is the running sum for the current log line, which may span several iterations, not the
    // count of the last step alone.
    r.cgIters = b.cgItersThisLine;
    r.mu = b.barMu;
    // Two separate counters are tracked, and the larger one is shown.
    r.termCounter = std::max(b.xtolIterCount, b.ftolIterCount);
    r.watchdog = b.barWatchdog;
    // Shows the radius the step was computed with, since barDelta may already have been resized
    // for the next one.
    r.delta = b.barDeltaUsed;
    r.stepNorm = b.stepNorm2;
    r.hasNormalStep = b.barDirectStep ? 0 : 1;
    r.hasSoc = b.barSocUsed;
    r.alphaS = b.barAlphaS;
    r.alphaLS = b.barAlphaLS;
    r.numBacktracks = b.barNumBacktracks;
    // Bookkeeping has already zeroed barNumCorrections, so the saved copy is shown.
    r.numCorrections = b.barNumCorrectionsShown;
    r.pertH = ls.barPertH;
    r.regKKT = ls.barRegKkt;
    r.regAUG = ls.barRegAug;
    r.nuLow = b.barNuLow;
    r.nu = b.barNu;
    r.aRed = b.barActRed;
    r.aCred = b.barActConRed;
    r.pRed = b.barPredRed;
    r.pCred = b.barPredConRed;
    r.cNorm = b.barCNorm;
    r.majorFixedIters = b.stalledIters;
    r.minorFixedIters = b.stalledMinorIters;
    r.restorationIters = b.feasPhaseItersStat;
    r.hessianPerturbations = b.barRefactorCount;
    printBarrierDebugIteration(ctx, ctx->debugIP);
}
