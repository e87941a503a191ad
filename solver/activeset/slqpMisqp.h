/*
 * slqpMisqp.h -- the mixed-integer SQP mode of the SQP loop (MISQP): every
 * iterate stays integral in the integer and binary variables, the integer
 * part of a step has its own trust radius, the best integer-feasible point
 * is kept as the MIP incumbent, the run prints its own iteration line, and
 * at the end of a run it may restart from the incumbent, rescale a dense
 * quasi-Newton Hessian or relax the integrality for one step and round,
 * before it hands back the incumbent as the result.
 *
 * The mode is on when slqpInitialize finds a mixed-integer problem run
 * with the SQP algorithm (slqpMisqpMode). The loop calls the hooks below at
 * the points their comments name; the termination test calls
 * misqpBeforeTests and misqpEndOfRunRules; slqpFinish calls misqpFinish.
 */
#ifndef SLQP_MISQP_H
#define SLQP_MISQP_H

#include <stdint.h>

#include "context/zlvContext.h"

/* The code of a MISQP run stopped at its first integer-feasible point
 * (mip_terminate 1). */
#define SLQP_MISQP_FIRST_FEASIBLE (-404)
/* At most this many restarts from the incumbent and relax-and-round
 * restarts in one run; at most one Hessian rescale. */
#define SLQP_MISQP_MAX_RESTARTS 5
#define SLQP_MISQP_MAX_RELAX_ROUNDS 5
#define SLQP_MISQP_MAX_HESS_RESCALES 1

/* Clamps x into [lo, up] and rounds every integer or binary variable
 * (types 1, 2) to its nearer integer (ties down) that stays within its
 * bounds. Nonzero when some value lay outside its bounds or was
 * fractional; with apply 0 x is left as it is. types NULL: all
 * continuous. */
int roundIntegerVars(ZLV_context *ctx, int apply, int32_t n, const int32_t *types, const double *lo,
                     const double *up, double *x);

/* Largest |d_j| over the integer and binary variables of the internal
 * problem; 0 when there is none. */
double misqpIntStepNorm(ZLV_context *ctx, const double *d);

/* Offers the user-form point x with its constraint values c and objective
 * f to the incumbent store; keeps the MIP result fields in step. */
void misqpUpdateIncumbent(ZLV_context *ctx, const double *x, const double *c, double f);

/* The MISQP iteration line (mip_outlevel > 0). */
void misqpPrintIteration(ZLV_context *ctx);

/* Scales the packed dense quasi-Newton Hessian H (hessopt 2 or 3) down to
 * the size of the gradient g/n when it is larger; 1 when H changed, with
 * the factor in *factor (1 otherwise). */
int slqpRescaleHessian(ZLV_context *ctx, int32_t n, double *H, double g, double *factor);

/* Code mapping of a run that hands back the incumbent: the limit codes
 * without a feasible point take their feasible forms, an infeasible stall
 * becomes its feasible form. finish 1 adds the mapping of slqpFinish
 * (-413, -415, -416 and the rest of -299..-200 to -403). */
int misqpMapCode(int code, int finish);

/* ---- Hooks of the loop ---------------------------------------------------- */

/* Start of the loop: the start point rounded, offered and printed. 1 when
 * the run stops at once (code -404): the caller exits through slqpFinish. */
int misqpStartRun(ZLV_context *ctx);

/* A trial point after its bound clipping: rounded in place; the largest
 * integer component of the step to it in slqpIntStepNorm. */
void misqpRoundTrial(ZLV_context *ctx, double *xTrial);

/* After the termination step of an iteration: the iterate offered to the
 * incumbent in user form, the MISQP line. 1 when the run stops (-404,
 * solveState 5). */
int misqpAfterTermination(ZLV_context *ctx);

/* A restart from the incumbent requested by the end-of-run rules: the
 * incumbent becomes the trial point in slqpXTrial with the step in
 * slqpStep and its norms, the radii start again. 1 when a restart was
 * prepared (the caller evaluates the trial point and accepts it). */
int misqpPrepareRestart(ZLV_context *ctx);

/* ---- Hooks of the termination test -------------------------------------------- */

/* Before the decision rules: the bookkeeping after a restart from the
 * incumbent; returns 1 when the incumbent counts as better than the
 * iterate of user objective f. */
int misqpBeforeTests(ZLV_context *ctx, double f);

/* The last step of the test: restarts, Hessian rescale, relax-and-round,
 * and the restore of the incumbent for a run that stops at a limit. */
void misqpEndOfRunRules(ZLV_context *ctx, double f, int incumbentBetter);

/* Every exit of a MISQP run (from slqpFinish): the incumbent restored as
 * the result and the code mapped. */
void misqpFinish(ZLV_context *ctx);

#endif /* SLQP_MISQP_H */
