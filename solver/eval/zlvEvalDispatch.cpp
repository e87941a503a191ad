/* zlvEvalDispatch.cpp -- function values: callbackForFC,
 * callbackForFinDiffFC, callbackForNLSR, the closed-form parts of a
 * modelling-API model, the feasibility objective of node subproblems, and
 * the steps every evaluation entry shares. */
#include "eval/zlvEvalDispatch.h"

#include <cfloat>
#include <cmath>
#include <sys/time.h>

#include "api/zvCallbacks.h"
#include "api/zvL2norm.h"
#include "api/zvLinearStruct.h"
#include "api/zvModel.h"
#include "api/zvQuadStruct.h"
#include "context/zlvOutput.h"
#include "eval/zlvCallbackSetters.h"
#include "eval/zlvEvalSupport.h"
#include "eval/zvInvoke.h"
#include "linalg/zlvVector.h"
#include "state/minlpSubproblem.h"

namespace {

/* Constant-initialised (empty before any dynamic initialisation), so the
 * order of the objects' initialisers does not matter: the registration on
 * the child floor only stores a pointer. */
constinit const ZLV_run_time_tests *registeredTimeTests = nullptr;

// The three codes take different ways out in functionExit: -500 is reported as fatal, -502 only
// clears lastEvalOk so that the caller can try another point, and -504 stops the solve without an
// error message.
constexpr int kFailure = -500;
constexpr int kEvalError = -502;
constexpr int kStop = -504;

ZLV_time_stamp wallClockNow()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return ZLV_time_stamp{static_cast<int64_t>(tv.tv_sec), static_cast<int64_t>(tv.tv_usec)};
}

float loadTotal(ZLV_timer_block *timers, int slot)
{
    // Other threads may be adding to the same total in EvalTimer::stop, so the read is atomic as
    // well. Relaxed order is enough because the number stands alone and no other data is published
    // through it.
    return std::atomic_ref<float>(timers->wallTotal[slot]).load(std::memory_order_relaxed);
}

/* The child gate of a modelling-API child of the tuner, the multistart or
 * the multi-algorithm run: the parent's stop request and the run's time
 * limit. Returns 0 or the code that ends this evaluation. */
int childGate(ZLV_context *ctx, void *userParams)
{
    // An instance that is no child of such a run passes at once, before userParams is looked at,
    // because for other solves userParams need not start with a parent pointer.
    if (!ctx->isTunerSolve && !ctx->isMsSolve && !ctx->isMaSolve) return 0;
    if (userParams == nullptr) return kFailure;
    /* Every child record starts with the parent instance. */
    ZLV_context *parent = *static_cast<ZLV_context **>(userParams);
    if (parent == nullptr) return kFailure;
    // The stop request is tested before the time limit, so a child whose parent has asked for a
    // stop ends with -504 even when the run is also out of time.
    if (evalLoad(parent->childStopRequested) != 0) return kStop;
    const ZLV_run_time_tests *tests = registeredTimeTests;
    if (tests == nullptr) return 0;
    // The tuner flag is tested first: a child that carries both the tuner and the multistart flag
    // is judged by the tuner's time test alone.
    if (ctx->isTunerSolve) return tests->tuner(parent);
    return ctx->isMsSolve ? tests->multiStart(parent) : tests->multiAlg(parent);
}

/* A gate's time-limit code ends the run in the middle of an iteration;
 * the solve driver then hands back the last accepted iterate. */
int endRunOnGate(ZLV_context *ctx, int code)
{
    // Only the two time-limit codes raise timeGateStopped. A parent's stop request or a missing
    // parent pointer ends the evaluation through the same call but leaves the flag as it was.
    if (code == ZLV_RC_TIME_LIMIT_FEAS || code == ZLV_RC_TIME_LIMIT_INFEAS) evalStore(ctx->timeGateStopped, 1);
    evalSetStatus(ctx, code, true);
    return code;
}

/* The slot checks of a legacy function evaluation; 0 or -500 (reported). */
int checkLegacyFunctionSlots(ZLV_context *ctx, const double *c)
{
    // The 32-bit and 64-bit slots of one kind count as one routine here. Exactly one kind must be
    // set: a function routine, a vector residual routine or a per-residual routine.
    // callLegacyFunction relies on this when it picks its branch.
    const bool func = ctx->funcCallback != nullptr || ctx->funcCallback64 != nullptr;
    const bool vecRsd = ctx->lsqResCallback != nullptr || ctx->lsqResCallback64 != nullptr;
    const bool rsd = ctx->lsqResCallbackNvec != nullptr || vecRsd;
    const char *error = nullptr;
    if (func && rsd) error = "ERROR: User routine for func_callback and nlsres_callback both defined.\n";
    else if (!func && !rsd) error = "ERROR: User routine for func_callback and nlsres_callback undefined.\n";
    else if (ctx->lsqResCallbackNvec != nullptr && vecRsd)
        error = "ERROR: User routine for nlsres_callback and vnlsres_callback both defined.\n";
    else if (rsd && c == nullptr)
        error = "ERROR: Residual is not defined for nlsres_callback or vnlsres_callback.\n";
    // The chain above stops at its first match, so one message is printed even when several
    // conditions hold. A null c is refused only for residual routines, which write their residuals
    // there; a function routine may be called with c null.
    if (error == nullptr) return 0;
    printMessage(ctx, "%s", error);
    evalSetStatus(ctx, kFailure, true);
    return kFailure;
}

double leastSquaresObjective(const ZLV_context *ctx, const double *r)
{
    // The factor one half makes the gradient simply the transposed Jacobian times r, which is what
    // transposeJacTimesResidual forms. Residuals 3 and 4 give 0.5 * (9 + 16) = 12.5; with no
    // residuals the objective is 0.
    double sum = 0.0;
    for (int32_t i = 0; i < ctx->numRsds; i++) sum += r[i] * r[i];
    return 0.5 * sum;
}

/* The user call of a legacy function evaluation, timed in slot 2. */
int callLegacyFunction(ZLV_context *ctx, const double *x, double *obj, double *c, double *objGrad,
                       double *jac, void *userParams)
{
    const int n = ctx->app_n;
    const int m = ctx->app_m;
    int rc = 0;
    if (ZLV_callback *fn = legacyFuncCallback(ctx)) {
        rc = fn(ZV_EVALFC, n, m, static_cast<int>(ctx->app_nnzJ), static_cast<int>(ctx->app_nnzH), x,
                nullptr, obj, c, objGrad, jac, nullptr, nullptr, userParams);
    } else if (ZLV_callback64 *fn64 = legacyFuncCallback64(ctx)) {
        rc = fn64(ZV_EVALFC, n, m, ctx->app_nnzJ, ctx->app_nnzH, x, nullptr, obj, c, objGrad, jac,
                  nullptr, nullptr, userParams);
    } else if (ZLV_lsq_nvec_callback *nvec = legacyLsqResCallbackNvec(ctx)) {
        // This routine yields one residual per call, so it is called numRsds times, with i naming
        // the residual and &c[i] taking its value.
        for (int32_t i = 0; i < ctx->numRsds; i++) {
            const int r = nvec(1, ctx->lsq_n, ctx->numRsds, ctx->nnzRsdJac, x, &c[i], nullptr, i, nullptr,
                               userParams);
            // The first negative code is kept and the loop goes on, so a later failure cannot
            // replace the one that is reported.
            if (r < 0 && rc >= 0) rc = r;
        }
        *obj = leastSquaresObjective(ctx, c);
    } else {
        // No null test is needed for the 64-bit routine below: the slot checks have made sure that
        // some routine is set, and the other kinds were ruled out by the branches above.
        if (ZLV_lsq_callback *vec = legacyLsqResCallback(ctx))
            rc = vec(ctx->lsq_n, ctx->numRsds, static_cast<int>(ctx->nnzRsdJac), x, c, nullptr, userParams);
        else
            rc = legacyLsqResCallback64(ctx)(ctx->lsq_n, ctx->numRsds, ctx->nnzRsdJac, x, c, nullptr,
                                             userParams);
        *obj = leastSquaresObjective(ctx, c);
    }
    return rc;
}

/* Objective of a feasibility subproblem: the sum of the slacks, plus for the
 * pump the L1 distance of the binaries from the rounded point. */
void feasibilityObjective(ZLV_context *ctx, const MINLP_subproblem_record *rec, const double *x,
                          double *obj)
{
    double value = 0.0;
    // The variables from userN up to subN are the slacks appended behind the user's own, so their
    // plain sum measures the violation that is left.
    for (int32_t j = rec->userN; j < rec->subN; j++) value += x[j];
    if (rec->isFeasPump && rec->pumpTarget != nullptr && ctx->mipVarTypes != nullptr) {
        for (int32_t i = 0; i < rec->userN; i++) {
            if (ctx->mipVarTypes[i] != ZLV_VARTYPE_BINARY) continue;
            // For a target of 0 the distance of a binary is x, for a target of 1 it is 1 - x,
            // which keeps the objective linear. With targets 0 and 1, x = (0.2, 0.7) and one slack
            // of 0.1, the value is 0.1 + 0.2 + 0.3 = 0.6.
            if (closeRelative(rec->pumpTarget[i], 0.0, DBL_EPSILON) != 0) value += x[i];
            else value += 1.0 - x[i];
        }
    }
    *obj = value;
}

/* The closed-form step of callbackForFC: constants, linear, quadratic and
 * L2-norm terms (residual constants and linear residual terms for least
 * squares), then the feasibility objective. */
void addClosedFormValues(ZLV_context *ctx, const double *x, double *obj, double *c, void *userParams)
{
    EvalTimer timer(ctx, ZLV_TIMER_STRUCT);
    ZV_model_record *model = ctx->model;
    if (!evalIsLeastSquares(ctx)) {
        addModelStructValues(ctx, x, obj, c);
    } else {
        // The objective may be formed only after the constants and linear terms are in c, since it
        // squares the whole residual. A callback value of 3 with a constant of 1 must give 0.5 *
        // 16 = 8, not 0.5 * 9 = 4.5.
        for (int32_t i = 0; i < ctx->numRsds; i++) c[i] += ctx->rsdConstants != nullptr ? ctx->rsdConstants[i] : 0.0;
        if (model != nullptr && model->linStruct != nullptr) addLinearRsdValues(model->linStruct, x, c);
        *obj = leastSquaresObjective(ctx, c);
    }
    // This comes last because it overwrites *obj: in a feasibility subproblem the user's own
    // objective is dropped, while the constraint values in c stay as computed.
    if (const MINLP_subproblem_record *rec = feasibilitySubproblem(ctx, userParams))
        feasibilityObjective(ctx, rec, x, obj);
    timer.stop(false);
}

} // namespace

// Only the pointer is kept, so the table must live as long as evaluations can run. A second
// registration replaces the first.
void registerRunTimeTests(const ZLV_run_time_tests *tests) { registeredTimeTests = tests; }

/* ---- Shared steps ---------------------------------------------------------- */

bool evaluationWouldPassTimeLimit(ZLV_context *ctx, int slot, int32_t doneBefore)
{
    ZLV_timer_block *timers = ctx->timers;
    if (timers == nullptr) return false;
    /* One more evaluation takes about as long as the ones before it. The
     * first of its kind is judged by the function evaluations so far: first
     * derivatives seldom cost less than the values, and an estimate of
     * nothing would let a gradient start that cannot end in time. The
     * processor-time limit stays with the termination tests: an
     * evaluation's own processor time is not measured. */
    const int32_t functions = evalLoad(ctx->numFCevals);
    // The estimate stays 0 when nothing has been measured yet; then the test reduces to whether
    // the limit has already been reached.
    double each = 0.0;
    if (doneBefore > 0) each = static_cast<double>(loadTotal(timers, slot)) / doneBefore;
    else if (slot != ZLV_TIMER_FC && functions > 0)
        each = static_cast<double>(loadTotal(timers, ZLV_TIMER_FC)) / functions;
    // Reaching the limit exactly counts as passing it. If 10 evaluations took 5 s, each is taken
    // as 0.5 s; with 99.6 s elapsed and a limit of 100 s, 100.1 >= 100 holds and the evaluation is
    // not started.
    return elapsedRealTime(timers, 0) + each >= ctx->maxtime_real;
}

bool evalWouldPassTimeLimit(ZLV_context *ctx, bool gradients)
{
    return gradients ? evaluationWouldPassTimeLimit(ctx, ZLV_TIMER_GA, evalLoad(ctx->numGAevals))
                     : evaluationWouldPassTimeLimit(ctx, ZLV_TIMER_FC, evalLoad(ctx->numFCevals));
}

int solveTimeGate(ZLV_context *ctx, int slot, int32_t doneBefore)
{
    // Until the gate is armed this returns 0 whatever the time is; steps before that point have to
    // ask evalWouldPassTimeLimit themselves.
    if (evalLoad(ctx->timeGateArmed) == 0 || !evaluationWouldPassTimeLimit(ctx, slot, doneBefore)) return 0;
    return endRunOnGate(ctx, evalLoad(ctx->solFeasible) != 0 ? ZLV_RC_TIME_LIMIT_FEAS : ZLV_RC_TIME_LIMIT_INFEAS);
}

EvalTimer::EvalTimer(ZLV_context *ctx, int slot) : ctx_(ctx), slot_(slot), start_(wallClockNow()) {}

void EvalTimer::stop(bool refreshTotal)
{
    ZLV_timer_block *timers = ctx_->timers;
    if (timers == nullptr) return;
    const float elapsed = timeDifference(start_, wallClockNow());
    // The addition is atomic because parallel evaluations share the slot. Each thread adds its own
    // wall time, so a total can exceed the time that really elapsed.
    std::atomic_ref<float>(timers->wallTotal[slot_]).fetch_add(elapsed, std::memory_order_relaxed);
    // The overall total is rebuilt from the function, gradient and Hessian slots. A timer on
    // another slot, such as the closed-form one, passes false because its time is not part of that
    // sum.
    if (refreshTotal) {
        const float total = loadTotal(timers, ZLV_TIMER_FC) + loadTotal(timers, ZLV_TIMER_GA) +
                            loadTotal(timers, ZLV_TIMER_H);
        std::atomic_ref<float>(timers->wallTotal[ZLV_TIMER_EVAL_TOTAL]).store(total, std::memory_order_relaxed);
    }
}

void evalTrace(ZLV_context *ctx, const char *what)
{
    if (ctx->debug == 2) printMessage(ctx, "--- Debug: calling back, requesting %s\n", what);
}

const char *hessRequestName(int code)
{
    switch (code) {
    case ZV_EVALH: return "EVALH";
    case ZV_EVALHV: return "EVALHV";
    case ZV_EVALH_NO_F: return "EVALH_NO_F";
    case ZV_EVALHV_NO_F: return "EVALHV_NO_F";
    default: return "EVALH";
    }
}

bool evalIsLeastSquares(const ZLV_context *ctx) { return ctx->isLsq != 0; }

int64_t evalValueCount(const ZLV_context *ctx) { return evalIsLeastSquares(ctx) ? ctx->numRsds : ctx->app_m; }

int32_t countFunctionEval(ZLV_context *ctx, bool withGradients)
{
    int32_t after = 0;
#pragma omp critical(evalCountCritical)
    {
        // The value returned is the count just after this thread's own addition. The caller hands
        // it to applyEvalLimit instead of reading the counter again, which other threads may have
        // moved on by then.
        after = evalAdd(ctx->numFCevals, 1);
        evalAdd(ctx->algFCevals, 1);
        if (withGradients) evalAdd(ctx->numGAevals, 1);
    }
    return after;
}

void countDerivativeEval(ZLV_context *ctx)
{
    // For gradopt 4 and 5 the cost is booked as function evaluations, not as a gradient
    // evaluation. With 10 variables they add 10 and 20 to numFCevals; other settings add nothing
    // here.
    switch (ctx->gradopt) {
    case 1: evalAdd(ctx->numGAevals, 1); break;
    case 4: evalAdd(ctx->numFCevals, ctx->app_n); break;
    case 5: evalAdd(ctx->numFCevals, 2 * ctx->app_n); break;
    default: break;
    }
}

int applyEvalLimit(ZLV_context *ctx, int rc, int32_t countAfter)
{
    // A limit of zero or less means no limit. The evaluation that reaches the limit is the one
    // that ends the run: with maxfevals 100, the count 99 passes and the count 100 returns a limit
    // code.
    if (ctx->maxfevals <= 0 || countAfter < ctx->maxfevals) return rc;
    /* Only the instance that runs the algorithm itself counts against the
     * limit: the parent of a parallel run or a mixed-integer search leaves
     * it to its children. */
    const bool child = ctx->isMsSolve || ctx->isMaSolve || ctx->isTunerSolve;
    if (!child) {
        if (ctx->isMip && ctx->mip_method != 3) return rc;
        if (ctx->algorithm == 5 || ctx->ms_enable != 0 || ctx->tuner != 0) return rc;
    }
    // -402 tells the caller that a feasible point is known, -412 that none is.
    return evalLoad(ctx->solFeasible) != 0 ? -402 : -412;
}

int checkFiniteValues(int rc, const double *obj, const double *c, int64_t count)
{
    // A call that already failed keeps its own code, and its values are not looked at because the
    // routine may have left them half written.
    if (rc < 0) return rc;
    bool finite = obj == nullptr || std::isfinite(*obj);
    if (c != nullptr) {
        // One infinite or NaN entry is enough to turn the result into -502. Either pointer may be
        // null, which skips that part of the test.
        for (int64_t i = 0; i < count; i++) finite = std::isfinite(c[i]) && finite;
    }
    return finite ? rc : kEvalError;
}

int functionExit(ZLV_context *ctx, int rc, const char *routineName, bool childCodes)
{
    // A positive code from a user routine counts as success and is passed on as 0.
    if (rc >= 0) return 0;
    if (rc == kEvalError) {
        if (ctx->debug == 1)
            printMessage(ctx, "WARNING: Evaluation error occurred in user routine for %s.\n", routineName);
        // returnCode and solveState stay untouched here, so an algorithm can shorten its step and
        // go on. lastEvalOk is the trace left for those who need to know that the point failed.
        evalStore(ctx->lastEvalOk, 0);
        return kEvalError;
    }
    if (rc == kStop) {
        evalSetStatus(ctx, kStop, true);
        return kStop;
    }
    // With childCodes set, -401 and -411 are handed through like the evaluation limits; without it
    // they fall to the fatal branch below.
    if (rc == -402 || rc == -412 || (childCodes && (rc == -401 || rc == -411))) {
        evalSetStatus(ctx, rc, false);
        return rc;
    }
    printMessage(ctx, "ERROR: User routine for %s returned %d.\n", routineName, rc);
    printMessage(ctx, "       Could not evaluate objective or constraints at the current point.\n");
    evalSetStatus(ctx, kFailure, true);
    // The instance status becomes -500, but the caller gets the routine's own code back, so the
    // two can differ.
    return rc;
}

void transposeJacTimesResidual(ZLV_context *ctx, const double *jac, const double *r, double *objGrad)
{
    if (objGrad == nullptr) return;
    const int32_t n = ctx->app_n;
    // The gradient is cleared before the inputs are tested, so a missing Jacobian or residual
    // leaves a zero gradient rather than old values.
    for (int32_t j = 0; j < n; j++) objGrad[j] = 0.0;
    if (jac == nullptr || r == nullptr || ctx->rsdJacIndexRsds == nullptr || ctx->rsdJacIndexVars == nullptr)
        return;
    for (int64_t k = 0; k < ctx->nnzRsdJac; k++) {
        const int64_t row = ctx->rsdJacIndexRsds[k];
        const int64_t col = ctx->rsdJacIndexVars[k];
        // Entries whose indices lie outside the problem are skipped, since they would address
        // memory beyond r or objGrad.
        if (row < 0 || row >= ctx->numRsds || col < 0 || col >= n) continue;
        // Entries of one column add up, duplicates included. For column 1 with entries 2 in row 0
        // and -1 in row 1, and r = (3, 4), objGrad[1] becomes 6 - 4 = 2.
        objGrad[col] += jac[k] * r[row];
    }
}

const MINLP_subproblem_record *feasibilitySubproblem(ZLV_context *ctx, void *userParams)
{
    // The flags must be tested before the cast below: userParams carries a subproblem record only
    // in a node solve, and elsewhere it can point to something else.
    if (!ctx->isNewApi || !ctx->isMipNodeSolve || ctx->isMipModelSolve || userParams == nullptr)
        return nullptr;
    const MINLP_subproblem_record *rec = static_cast<const MINLP_subproblem_record *>(userParams);
    return rec->isFeasPump == 1 || rec->isFeasNLP == 1 ? rec : nullptr;
}

/* ---- Entries ---------------------------------------------------------------- */

int addModelStructValues(ZLV_context *ctx, const double *x, double *obj, double *c)
{
    if (!ctx->isNewApi) return -1;
    ZV_model_record *model = ctx->model;
    // Every term here is added to what obj and c already hold, so the caller must first set them
    // to zero or to the callbacks' values. Calling this twice for one point would count the terms
    // twice.
    if (model != nullptr && model->objConstant != nullptr) *obj += *model->objConstant;
    if (ctx->app_cConstants != nullptr) {
        for (int32_t i = 0; i < ctx->app_m; i++) c[i] += ctx->app_cConstants[i];
    }
    if (model != nullptr) {
        if (model->linStruct != nullptr) addLinearStructValues(model->linStruct, x, obj, c);
        if (model->quadStruct != nullptr) addQuadStructValues(model->quadStruct, x, obj, c);
        if (model->numL2norm > 0) addL2normConValues(ctx, x, c);
    }
    return 0;
}

int callbackForFC(ZLV_context *ctx, int addStructure, const double *x, const double *lambda,
                  double *obj, double *c, double *objGrad, double *jac, double *hess,
                  double *hessVector, void *userParams)
{
    (void)lambda;
    (void)hess;
    (void)hessVector;
    if (ctx->isNewApi) {
        const int gate = childGate(ctx, userParams);
        if (gate != 0) return endRunOnGate(ctx, gate);
    } else {
        evalTrace(ctx, "EVALFC");
        const int slots = checkLegacyFunctionSlots(ctx, c);
        if (slots != 0) return slots;
    }
    // Both gates stand before the user's routine and before lastEvalOk is set, so an evaluation
    // that is refused is neither counted nor timed.
    if (const int gate = solveTimeGate(ctx, ZLV_TIMER_FC, evalLoad(ctx->numFCevals))) return gate;
    evalStore(ctx->lastEvalOk, 1);

    /* The evaluation limit applies to an evaluation that succeeded, with
     * its values whole: it must neither hide an evaluation error nor leave
     * out the closed-form parts, or a trial point would be judged on values
     * that are not its own. */
    if (!ctx->isNewApi) {
        // addStructure has no effect in a legacy instance, whose routine delivers the complete
        // values.
        EvalTimer timer(ctx, ZLV_TIMER_FC);
        int rc = callLegacyFunction(ctx, x, obj, c, objGrad, jac, userParams);
        timer.stop(true);
        // The call is counted before its result is judged, so failed evaluations also use up
        // maxfevals.
        const int32_t counted = countFunctionEval(ctx, false);
        rc = checkFiniteValues(rc, obj, c, evalValueCount(ctx));
        if (rc >= 0) rc = applyEvalLimit(ctx, rc, counted);
        return functionExit(ctx, rc, "func_callback", true);
    }

    const bool lsq = evalIsLeastSquares(ctx);
    const int64_t count = evalValueCount(ctx);
    *obj = 0.0;
    // The closed-form parts are added with +=, and a model without callbacks has no other writer,
    // so the arrays must start at zero.
    for (int64_t i = 0; i < count; i++) c[i] = 0.0;
    /* The gradient caches exist only when the solve entry made them. */
    const bool fcga = ctx->eval_fcga != 0 && !lsq && ctx->fcgaGradCache != nullptr && ctx->fcgaJacCache != nullptr;
    // The caches are cleared on each evaluation so that derivatives of an earlier point cannot
    // remain in them when the callbacks fill them along with the values.
    if (fcga) {
        for (int32_t j = 0; j < ctx->app_n; j++) ctx->fcgaGradCache[j] = 0.0;
        for (int64_t k = 0; k < ctx->app_nnzJ; k++) ctx->fcgaJacCache[k] = 0.0;
    }
    int rc = 0;
    ZV_model_record *model = ctx->model;
    if (model != nullptr && model->numCallbacks >= 1) {
        evalTrace(ctx, "EVALFC");
        EvalTimer timer(ctx, ZLV_TIMER_FC);
        rc = runUserCode(ctx, [&] {
            return lsq ? invokeRsdCallbacks(ctx, model, x, c)
                       : invokeFuncCallbacks(ctx, model, x, obj, c, fcga ? ctx->fcgaGradCache : nullptr,
                                             fcga ? ctx->fcgaJacCache : nullptr);
        });
        timer.stop(true);
        const int32_t counted = countFunctionEval(ctx, ctx->eval_fcga != 0);
        rc = checkFiniteValues(rc, obj, c, count);
        if (rc >= 0) {
            // The closed-form parts go in before the limit is applied, so an evaluation that ends
            // the run still leaves whole values in obj and c. After a failed callback they are
            // left out.
            if (addStructure != 0) addClosedFormValues(ctx, x, obj, c, userParams);
            rc = applyEvalLimit(ctx, rc, counted);
            if (rc >= 0) return 0;
        }
        return functionExit(ctx, rc, "func_callback", true);
    }
    // Without callbacks no user code runs, so nothing is counted and maxfevals cannot end the
    // solve here.
    if (addStructure != 0) addClosedFormValues(ctx, x, obj, c, userParams);
    return 0;
}

int callbackForFinDiffFC(ZLV_context *ctx, ZV_callback_record *cb, int fullEval, const double *x,
                         const double *lambda, double *obj, double *c, double *objGrad,
                         double *jac, double *hess, double *hessVector, void *userParams)
{
    // Legacy instances have no callback records, so a difference step there needs the whole
    // evaluation, just as when the caller asks for it with fullEval.
    if (!ctx->isNewApi || fullEval != 0)
        return callbackForFC(ctx, 1, x, lambda, obj, c, objGrad, jac, hess, hessVector, userParams);
    const bool lsq = evalIsLeastSquares(ctx);
    const char *error = nullptr;
    if (cb == nullptr) error = "ERROR: Callback structure undefined.\n";
    else if (lsq && cb->rsdCallback == nullptr) error = "ERROR: User routine for rsdCallback undefined.\n";
    else if (!lsq && cb->funcCallback == nullptr) error = "ERROR: User routine for funcCallback undefined.\n";
    if (error != nullptr) {
        printMessage(ctx, "%s", error);
        evalSetStatus(ctx, kFailure, true);
        return kFailure;
    }

    // The results hold this record's share alone, without closed-form terms or a feasibility
    // objective. In a least-squares instance only c is filled and *obj stays 0.
    const int64_t count = evalValueCount(ctx);
    *obj = 0.0;
    for (int64_t i = 0; i < count; i++) c[i] = 0.0;
    evalStore(ctx->lastEvalOk, 1);
    EvalTimer timer(ctx, ZLV_TIMER_FC);
    int rc = runUserCode(ctx, [&] {
        return lsq ? invokeRsdCallback(ctx, cb, x, c) : invokeFuncCallback(ctx, cb, x, obj, c);
    });
    timer.stop(true);
    rc = applyEvalLimit(ctx, rc, countFunctionEval(ctx, false));
    rc = checkFiniteValues(rc, obj, c, count);
    return functionExit(ctx, rc, "funcCallback", false);
}

int callbackForNLSR(ZLV_context *ctx, const double *x, double *r, double *unused, void *userParams)
{
    (void)unused;
    evalTrace(ctx, "callbackForNLSR");
    ZLV_lsq_callback *vec = legacyLsqResCallback(ctx);
    ZLV_lsq_callback64 *vec64 = legacyLsqResCallback64(ctx);
    // A per-residual routine does not satisfy this entry, which needs one that fills the whole of
    // r in a single call. If both widths were set, the 32-bit routine would be used.
    if (vec == nullptr && vec64 == nullptr) {
        printMessage(ctx, "ERROR: User routine for vectorial nls residuals undefined.\n");
        evalSetStatus(ctx, kFailure, true);
        return kFailure;
    }
    EvalTimer timer(ctx, ZLV_TIMER_FC);
    int rc = vec != nullptr
                 ? vec(ctx->lsq_n, ctx->numRsds, static_cast<int>(ctx->nnzRsdJac), x, r, nullptr, userParams)
                 : vec64(ctx->lsq_n, ctx->numRsds, ctx->nnzRsdJac, x, r, nullptr, userParams);
    timer.stop(true);
    rc = applyEvalLimit(ctx, rc, countFunctionEval(ctx, false));
    rc = checkFiniteValues(rc, nullptr, r, evalValueCount(ctx));
    return functionExit(ctx, rc, "func_callback", false);
}
