/*
 * barrierDirectStep.h -- the primal-dual Newton step of Interior/Direct
 * (algorithm 1): the KKT factorisation with inertia correction, the
 * affine-scaling step, the correctors of the barrier-parameter rule in use
 * (with the centering-parameter search of rule 6), the cut to the boundary
 * and the decision whether the step is usable.
 *
 * Outcome: barDirectStep 1 with barStep and barLambdaStep already scaled by
 * barAlphaP and barAlphaD; barDirectStep 0 when the step is not usable, and
 * the iteration is to take a CG step at the same point instead.
 *
 * Work vectors used by one call: barFullWork (right-hand sides and the KKT
 * solve), barWork[0] (gradient of the Lagrangian, kept for later use),
 * barWork[1] with barRowWork[0] (corrector, centering step), barWork[3]
 * with barRowWork[2] (trial points of the probing rule and the quality
 * function), barWork[4] with barRowWork[4] (the saved affine step) and
 * barWork[5] with barRowWork[3] (the candidate of the correctors).
 */
#ifndef BARRIER_DIRECT_STEP_H
#define BARRIER_DIRECT_STEP_H

#include <stdint.h>

#include "context/zlvContext.h"

/* Result codes of a direct step (the Result column of the debug table). */
enum {
    ZLV_DIRECT_NA = 0,
    ZLV_DIRECT_TRY_FULL,
    ZLV_DIRECT_TRY_CUT_S, /* usable, cut by the primal length */
    ZLV_DIRECT_TRY_CUT_L, /* usable, cut by the dual length */
    ZLV_DIRECT_REJ_INERT, /* refused: wrong inertia after the last try */
    ZLV_DIRECT_REJ_CUT_S, /* refused: too short, cut by the primal length */
    ZLV_DIRECT_REJ_CUT_L, /* refused: too short, cut by the dual length */
    ZLV_DIRECT_REJ_CUT,   /* refused: too short, cut by honoured bounds */
    ZLV_DIRECT_REJ_SOLVE  /* refused: a KKT solve failed (no factors of the current matrix) */
};

/* One direct step; retry 1 reuses the factorisation of the previous call
 * and never chooses the barrier parameter. */
void barrierDirectStep(ZLV_context *ctx, int32_t retry);

/* The factorisation loop: tries with a growing Hessian perturbation
 * (barPertH; x8 when the previous step needed one, else x100) until the
 * KKT factorisation shows the expected number of negative eigenvalues or
 * the tries run out. Updates barPertHPrev, barInertiaOk, barRefactorCount.
 * 1 when the last try had the right inertia. */
int32_t barrierFactorWithInertia(ZLV_context *ctx);

/* Usability of a step cut to the boundary with alphaS = barAlphaS (and
 * barAlphaP, barAlphaD set): one of the TRY_ codes, or a REJ_CUT code. */
int32_t barrierDirectStepVerdict(const ZLV_context *ctx, double alphaS);

/* Right-hand side (barNumPrimal + barNumRows entries) of the k-th corrector
 * of rule `rule` for the target mu at the candidate step (step,
 * lambdaStep) with lengths alphaP, alphaD; forced: correctors of the
 * monotone rule. Only slack (and cone) entries are nonzero. *stop is 1
 * when no corrector is needed. */
void rhs2ndsystem(ZLV_context *ctx, double mu, double alphaP, double alphaD, int32_t k, int32_t forced,
                  const double *x, const double *lambda, const double *step, const double *lambdaStep,
                  double *rhs, int32_t rule, int32_t *stop);

/* Quality of the step barStep/barLambdaStep cut at (alphaP, alphaD):
 * (pf/F)^2 + (pd/D)^2 + (avg/D)^2, or 1 - min(alphaP, alphaD) on the
 * fallback. Returns the model feasibility pf, dual infeasibility pd, the
 * average complementarity product and min/avg. */
double barrierQualityFunction(ZLV_context *ctx, int32_t fallback, double alphaP, double alphaD,
                              double *feasModel, double *dualModel, double *avgCompl, double *centrality);

/* Start values of the direct step's, the barrier parameter's and the line
 * search's state at the start of a run (firstRun: also the counters kept
 * over the whole solve). */
void barrierStepStartRun(ZLV_context *ctx, int32_t firstRun);

#endif /* BARRIER_DIRECT_STEP_H */
