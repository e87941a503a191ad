/*
 * zlvEvalSupport.h -- the common steps of the evaluation dispatch, shared
 * by its source files (not used elsewhere).
 *
 * The dispatch runs on several threads at once for one instance (parallel
 * finite differences, children of parallel runs). Everything it writes
 * into the instance is therefore written through std::atomic_ref: the
 * evaluation counters, the timer totals, lastEvalOk, returnCode and
 * solveState. Timers keep their start time on the caller's stack, because
 * the block's start slot would be overwritten by the next thread.
 */
#ifndef ZLV_EVAL_SUPPORT_H
#define ZLV_EVAL_SUPPORT_H

#include <atomic>
#include <stdint.h>

#include "context/zlvContext.h"
#include "context/zlvEvalSection.h"
#include "context/zlvRecovery.h"
#include "context/zlvTimers.h"

struct MINLP_subproblem_record;

/* Timer slots of the evaluations (wall clock). */
enum {
    ZLV_TIMER_FC = 2,
    ZLV_TIMER_GA = 3,
    ZLV_TIMER_H = 4,
    ZLV_TIMER_EVAL_TOTAL = 5,
    ZLV_TIMER_STRUCT = 46
};

inline void evalStore(int32_t &field, int32_t value)
{
    std::atomic_ref<int32_t>(field).store(value, std::memory_order_relaxed);
}
inline int32_t evalLoad(int32_t &field)
{
    return std::atomic_ref<int32_t>(field).load(std::memory_order_relaxed);
}
/* Adds and returns the value after the addition. */
inline int32_t evalAdd(int32_t &field, int32_t delta)
{
    return std::atomic_ref<int32_t>(field).fetch_add(delta, std::memory_order_relaxed) + delta;
}

/* returnCode = code; with finish also solveState 5 (the solve must end). */
inline void evalSetStatus(ZLV_context *ctx, int code, bool finish)
{
    evalStore(ctx->returnCode, code);
    if (finish) evalStore(ctx->solveState, ZLV_STATE_FINISHED);
}

/* One timed stretch of a wall-clock slot; start() on construction. */
class EvalTimer {
public:
    EvalTimer(ZLV_context *ctx, int slot);
    /* Adds the seconds since the start to the slot's total; with
     * refreshTotal slot 5 becomes the sum of slots 2, 3 and 4. */
    void stop(bool refreshTotal);

private:
    ZLV_context *ctx_;
    int slot_;
    ZLV_time_stamp start_;
};

/* Runs the user code f() inside the evaluation section of ctx's family,
 * which the child forwarders share. A failure raised inside (out of memory)
 * is carried out of the section before it is rethrown, so the section's lock
 * is never left held. */
template <class F>
int runUserCodeSerialised(ZLV_context *ctx, F &&f)
{
    int rc = 0;
    ZlvParallelFailure failure;
    {
        const ZlvUserSection section(ctx);
        try {
            rc = f();
        } catch (...) {
            failure.capture();
        }
    }
    failure.rethrow(ctx);
    return rc;
}

/* As runUserCodeSerialised unless concurrent_evals allows parallel calls. */
template <class F>
int runUserCode(ZLV_context *ctx, F &&f)
{
    if (ctx->concurrent_evals != 0) return f();
    return runUserCodeSerialised(ctx, f);
}

/* True when one more evaluation of the kind timed in `slot` (`doneBefore`
 * of them so far), as long as the average of those before it, would end at
 * or past maxtime_real. The first of a kind is judged by the function
 * evaluations made so far. */
bool evaluationWouldPassTimeLimit(ZLV_context *ctx, int slot, int32_t doneBefore);

/* The wall-clock limit of the running solve, checked before an evaluation
 * starts (timer slot `slot`, `doneBefore` evaluations of the kind so far):
 * when the solve's time is up, or one more evaluation would end past
 * maxtime_real (evaluationWouldPassTimeLimit), the evaluation is not
 * made. Returns 0, or -401 (-411 at an infeasible iterate), which is then
 * the solve's status. Only while the single solve of the instance runs
 * (timeGateArmed). */
int solveTimeGate(ZLV_context *ctx, int slot, int32_t doneBefore);

/* With debug 2: "--- Debug: calling back, requesting <what>". */
void evalTrace(ZLV_context *ctx, const char *what);
/* The trace name of a Hessian request code. */
const char *hessRequestName(int code);

bool evalIsLeastSquares(const ZLV_context *ctx);
/* Constraints, or residuals in a least-squares instance. */
int64_t evalValueCount(const ZLV_context *ctx);

/* Function-evaluation counting (numFCevals, algFCevals and, withGradients,
 * numGAevals) under evalCountCritical; returns numFCevals after it. */
int32_t countFunctionEval(ZLV_context *ctx, bool withGradients);
/* Derivative counting by the option gradopt. */
void countDerivativeEval(ZLV_context *ctx);
/* The evaluation limit: -402 or -412 once numFCevals (countAfter) reaches
 * maxfevals in an instance that runs the algorithm itself, else rc. */
int applyEvalLimit(ZLV_context *ctx, int rc, int32_t countAfter);
/* -502 when rc is not negative and obj (when given) or one of the count
 * values of c is not finite, else rc. */
int checkFiniteValues(int rc, const double *obj, const double *c, int64_t count);
/* The exit mapping of the function-value entries; routineName is named in
 * the messages, childCodes admits -401 and -411 of a child forwarder. */
int functionExit(ZLV_context *ctx, int rc, const char *routineName, bool childCodes);

/* objGrad = J^T r over the instance's residual-Jacobian structure. */
void transposeJacTimesResidual(ZLV_context *ctx, const double *jac, const double *r,
                               double *objGrad);

/* The subproblem record when the instance is a mixed-integer node child of
 * the modelling API evaluating a feasibility subproblem (NLP-F or pump),
 * else NULL. */
const MINLP_subproblem_record *feasibilitySubproblem(ZLV_context *ctx, void *userParams);

#endif /* ZLV_EVAL_SUPPORT_H */
