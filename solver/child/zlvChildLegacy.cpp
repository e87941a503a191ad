/*
 * zlvChildLegacy.cpp -- children of instances loaded through the older ZLV_
 * loaders: the copy of the user's problem through those loaders, the
 * forwarders that take the legacy callback slots of such a child and hand
 * every request to the parent's evaluation dispatch, and the evaluation
 * record of a modelling-API child of such an instance.
 *
 * A legacy child has no callback records of its own; it only knows the
 * routines in its legacy slots. The forwarders put the parent between the
 * child and the user: the user's routines receive the parent's userParams,
 * the run's stop request and time limits are honoured, and the parent's
 * counters and messages see every evaluation.
 *
 * Serialising: the legacy paths of the parent's dispatch call the user's
 * routines without a section of their own, so the "crit" forwarders take
 * the parent's evaluation section around the dispatch call. The child's own
 * dispatch never takes it for a legacy instance either.
 */
#include "child/zlvChild.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "api/zelvio.h"
#include "api/zlvContextLife.h"
#include "api/zlvLoad.h"
#include "context/zlvRecovery.h"
#include "eval/zlvCallbackSetters.h"
#include "eval/zlvEvalDispatch.h"
#include "eval/zlvEvalSupport.h"
#include "options/zlvOptionPrint.h"

namespace {

constexpr int kFailure = -500;
constexpr int kEvalError = -502;
constexpr int kStop = -504;

ZLV_context *parentOf(void *userParams)
{
    auto *record = static_cast<ZLV_run_child *>(userParams);
    return record != nullptr ? record->parent : nullptr;
}

int timeTest(int run, ZLV_context *parent)
{
    switch (run) {
    case ZLV_RUN_TUNER: return tunerCheckTimeLimit(parent);
    case ZLV_RUN_MULTIALG: return maCheckTimeLimit(parent);
    default: return msCheckTimeLimit(parent);
    }
}

/* The codes a function or residual forwarder passes on; any other failure
 * of the parent's dispatch reaches the child as a callback failure. */
int mapFunctionResult(int rc)
{
    if (rc >= 0 || rc == kStop || rc == kEvalError || rc == ZLV_RC_TIME_LIMIT_INFEAS || rc == ZLV_RC_TIME_LIMIT_FEAS)
        return rc;
    return kFailure;
}

/* Runs f inside the parent's evaluation section; a failure thrown inside
 * (out of memory in the parent's dispatch) leaves the section before it
 * travels on. */
template <class F>
int serialised(ZLV_context *parent, F &&f)
{
    return runUserCodeSerialised(parent, f);
}

template <int Run, bool Crit>
int forwardFC(int code, int, int, int64_t, int64_t, const double *x, const double *, double *obj, double *c,
              double *objGrad, double *jac, double *, double *, void *userParams)
{
    (void)code;
    ZLV_context *parent = parentOf(userParams);
    if (parent == nullptr) return kFailure;
    auto body = [&]() -> int {
        if (childStopIsSet(parent)) return kStop;
        int rc = timeTest(Run, parent);
        if (rc != 0) return rc;
        rc = callbackForFC(parent, 1, x, nullptr, obj, c, objGrad, jac, nullptr, nullptr, parent->userParams);
        if (!Crit || rc < 0) return rc;
        /* The values just computed stay in the arrays; a limit passed while
         * they were computed still ends the child's solve. */
        const int late = timeTest(Run, parent);
        return late != 0 ? late : 0;
    };
    const int rc = Crit ? serialised(parent, body) : body();
    return mapFunctionResult(rc);
}

template <bool Crit>
int forwardGA(int, int, int, int64_t, int64_t, const double *x, const double *lambda, double *obj, double *c,
              double *objGrad, double *jac, double *hess, double *hessVector, void *userParams)
{
    ZLV_context *parent = parentOf(userParams);
    if (parent == nullptr) return kFailure;
    auto body = [&] {
        return callbackForGA(parent, x, lambda, obj, c, objGrad, jac, hess, hessVector, parent->userParams);
    };
    const int ok = Crit ? serialised(parent, body) : body();
    return ok != 0 ? 0 : std::atomic_ref<int32_t>(parent->returnCode).load();
}

template <bool Crit>
int forwardH(int code, int, int, int64_t, int64_t, const double *x, const double *lambda, double *obj, double *c,
             double *objGrad, double *jac, double *hess, double *hessVector, void *userParams)
{
    ZLV_context *parent = parentOf(userParams);
    if (parent == nullptr) return kFailure;
    auto body = [&] {
        return callbackForH(parent, code, x, lambda, obj, c, objGrad, jac, hess, hessVector, parent->userParams);
    };
    const int ok = Crit ? serialised(parent, body) : body();
    return ok != 0 ? 0 : std::atomic_ref<int32_t>(parent->returnCode).load();
}

template <bool Crit>
int forwardNLSR(int, int, int64_t, const double *x, double *rsd, double *jac, void *userParams)
{
    ZLV_context *parent = parentOf(userParams);
    if (parent == nullptr) return kFailure;
    if (childStopIsSet(parent)) return kStop;
    auto body = [&] { return callbackForNLSR(parent, x, rsd, jac, parent->userParams); };
    const int rc = Crit ? serialised(parent, body) : body();
    if (rc >= 0 || rc == kEvalError) return rc;
    return kFailure;
}

template <bool Crit>
int forwardNLSJ(int, int, int64_t, const double *x, double *rsd, double *jac, void *userParams)
{
    ZLV_context *parent = parentOf(userParams);
    if (parent == nullptr) return kFailure;
    auto body = [&] { return callbackForNLSJ(parent, x, rsd, jac, parent->userParams); };
    const int ok = Crit ? serialised(parent, body) : body();
    return ok != 0 ? 0 : std::atomic_ref<int32_t>(parent->returnCode).load();
}

int forwardNewPoint(ZLV_context *child, int, int, int64_t, const double *x, const double *lambda, double obj,
                    const double *c, const double *objGrad, const double *jac, void *userParams)
{
    ZLV_context *parent = parentOf(userParams);
    if (parent == nullptr) return kFailure;
    if (childStopIsSet(parent)) return kStop;
    /* The parent's status must come out of this call as it went in, while
     * other children may be reporting their own iterates: the save, the
     * call and the restore form one section. */
    int ok = 0;
    int reported = 0;
    ZlvParallelFailure failure;
#pragma omp critical(zlvChildNewPoint)
    {
        std::atomic_ref<int32_t> returnCode(parent->returnCode);
        std::atomic_ref<int32_t> solveState(parent->solveState);
        const int32_t savedCode = returnCode.load();
        const int32_t savedState = solveState.load();
        try {
            ok = callbackForNewPoint(parent, child, x, lambda, c, objGrad, obj, jac, parent->userParams);
        } catch (...) {
            failure.capture();
        }
        reported = returnCode.load();
        returnCode.store(savedCode);
        solveState.store(savedState);
    }
    failure.rethrow(parent);
    if (reported == kStop) return kStop;
    return ok != 0 ? 0 : kFailure;
}

bool hasFunction(const ZLV_context *p) { return p->funcCallback != nullptr || p->funcCallback64 != nullptr; }
bool hasResiduals(const ZLV_context *p)
{
    return p->lsqResCallback != nullptr || p->lsqResCallback64 != nullptr || p->lsqResCallbackNvec != nullptr;
}
bool hasResidualJacobian(const ZLV_context *p)
{
    return p->lsqJacCallback != nullptr || p->lsqJacCallback64 != nullptr || p->lsqJacCallbackNvec != nullptr;
}
bool hasNewPoint(const ZLV_context *p)
{
    return p->newptCallback32 != nullptr || p->newptCallback64 != nullptr || p->legacyNewptCallback != nullptr;
}

struct ForwarderSet {
    ZLV_callback64 *fc;
    ZLV_callback64 *ga;
    ZLV_callback64 *h;
    ZLV_lsq_callback64 *nlsr;
    ZLV_lsq_callback64 *nlsj;
    ZLV_newpt_callback64 *newPoint;
};

#define ZLV_FORWARDER_SET(prefix, suffix)                                                                       \
    ForwarderSet                                                                                                 \
    {                                                                                                            \
        prefix##CallbackFC##suffix, prefix##CallbackGA##suffix, prefix##CallbackH##suffix,                         \
            prefix##CallbackNLSR##suffix, prefix##CallbackNLSJ##suffix, prefix##CallbackNewPoint                   \
    }

ForwarderSet forwarders(int run, bool crit)
{
    switch (run) {
    case ZLV_RUN_TUNER: return crit ? ZLV_FORWARDER_SET(tuner, crit) : ZLV_FORWARDER_SET(tuner, );
    case ZLV_RUN_MULTIALG: return crit ? ZLV_FORWARDER_SET(ma, crit) : ZLV_FORWARDER_SET(ma, );
    default: return crit ? ZLV_FORWARDER_SET(ms, crit) : ZLV_FORWARDER_SET(ms, );
    }
}
#undef ZLV_FORWARDER_SET

/* The optional data of a legacy problem, each through its own setter,
 * stopping at the first that fails. */
int copyLegacyExtras(ZLV_context *src, ZLV_context *dst)
{
    int rc = 0;
    if (src->app_numCompCons > 0)
        rc = ZLV_addcompcons(dst, src->app_numCompCons, src->app_ccIndexList1, src->app_ccIndexList2);
    if (rc == 0 && src->app_xRelStepSizes != nullptr) rc = ZLV_set_findiff_relstepsizes(dst, src->app_xRelStepSizes);
    if (rc == 0 && src->feasTolsSet) rc = ZLV_set_feastols(dst, src->app_cFeasTols, src->app_xFeasTols, src->app_ccFeasTols);
    if (rc == 0 && src->varScalingsSet) rc = ZLV_set_var_scalings(dst, src->xScaleFactors, src->xScaleCenters);
    if (rc == 0 && src->conScalingsSet) rc = ZLV_set_con_scalings(dst, src->cScaleFactors, src->ccScaleFactors);
    if (rc == 0 && src->objScalingSet) rc = ZLV_set_obj_scaling(dst, src->objScaleFactor);
    if (rc == 0 && src->linearVarsSet) rc = ZLV_set_linearvars(dst, src->linearVars);
    if (rc == 0 && src->namesSet) rc = ZLV_set_names(dst, src->objName, src->varNames, src->conNames);
    return rc;
}

/* ---- The evaluation record of a modelling-API child ------------------------
 *
 * The tree search builds its children through the ZV_ setters, so a child
 * of an older-API instance is a modelling-API model whose one callback
 * record covers the objective and every user constraint with the user's
 * patterns. Its routines call the user's routines of the source instance
 * with the user's own userParams, and nothing else: the child's dispatch
 * counts, times and checks the evaluation, and serialises it unless
 * concurrent_evals allows parallel calls. The source's dispatch is not
 * used because the tree search writes the sums of its children's counters
 * and timers into the source while the children evaluate. The record's
 * userParams is the source instance; copies of the child keep it, so
 * children of children still reach the user. */

ZLV_context *legacySource(void *userParams) { return static_cast<ZLV_context *>(userParams); }

/* Per-thread arrays for what the user's routines may write beyond the
 * record's outputs: evaluations of several children run on different
 * threads. */
struct LegacyScratch {
    std::vector<double> lambda, c, objGrad, jac, hess;
};

LegacyScratch &legacyScratch()
{
    thread_local LegacyScratch scratch;
    return scratch;
}

double *sized(std::vector<double> &v, int64_t count)
{
    const size_t want = static_cast<size_t>(count > 0 ? count : 1);
    if (v.size() < want) v.assign(want, 0.0);
    return v.data();
}

/* The codes a modelling-API routine may return: 0, a stop, an evaluation
 * error, or a failure. */
int modelResult(int rc)
{
    if (rc >= 0) return 0;
    return rc == kStop || rc == kEvalError ? rc : kFailure;
}

/* The user's multipliers: the child's first m constraint multipliers, then
 * the bound multipliers of the user's n variables, which follow the
 * child's own constraints (cuts may have been added after the user's). */
const double *userMultipliers(const ZLV_context *child, const ZLV_context *src, const double *lambda)
{
    if (lambda == nullptr) return nullptr;
    const int32_t m = src->app_m, n = src->app_n, childM = child->app_m;
    if (childM == m) return lambda;
    double *out = sized(legacyScratch().lambda, static_cast<int64_t>(m) + n);
    std::copy(lambda, lambda + m, out);
    std::copy(lambda + childM, lambda + childM + n, out + m);
    return out;
}

/* One call of a user routine of src in either index width; -500 when src
 * has none. */
int callUser(ZLV_context *src, ZLV_callback *fn, ZLV_callback64 *fn64, int code, const double *x,
             const double *lambda, double *obj, double *c, double *objGrad, double *jac, double *hess,
             double *hessVector)
{
    if (fn != nullptr)
        return fn(code, src->app_n, src->app_m, static_cast<int>(src->app_nnzJ), static_cast<int>(src->app_nnzH), x,
                  lambda, obj, c, objGrad, jac, hess, hessVector, src->userParams);
    if (fn64 != nullptr)
        return fn64(code, src->app_n, src->app_m, src->app_nnzJ, src->app_nnzH, x, lambda, obj, c, objGrad, jac, hess,
                    hessVector, src->userParams);
    return kFailure;
}

int legacyModelGradients(ZLV_context *src, const double *x, double *objGrad, double *jac)
{
    LegacyScratch &s = legacyScratch();
    double obj = 0.0;
    double *c = sized(s.c, src->app_m);
    if (objGrad == nullptr) objGrad = sized(s.objGrad, src->app_n);
    if (jac == nullptr) jac = sized(s.jac, src->app_nnzJ);
    return modelResult(callUser(src, legacyGradCallback(src), legacyGradCallback64(src), ZV_EVALGA, x, nullptr, &obj,
                                c, objGrad, jac, nullptr, nullptr));
}

int legacyModelFunc(ZLV_context *, ZV_callback_record *, const ZV_eval_inputs *in, ZV_eval_outputs *out,
                    void *userParams)
{
    ZLV_context *src = legacySource(userParams);
    if (src == nullptr || in == nullptr || out == nullptr) return kFailure;
    double obj = 0.0;
    double *c = out->c != nullptr ? out->c : sized(legacyScratch().c, src->app_m);
    const int rc = modelResult(callUser(src, legacyFuncCallback(src), legacyFuncCallback64(src), ZV_EVALFC, in->x,
                                       nullptr, &obj, c, nullptr, nullptr, nullptr, nullptr));
    if (rc != 0) return rc;
    if (out->obj != nullptr) *out->obj = obj;
    /* The older API has no combined request: the gradients follow. */
    if (in->type == ZV_EVALFCGA) return legacyModelGradients(src, in->x, out->objGrad, out->jac);
    return 0;
}

int legacyModelGrad(ZLV_context *, ZV_callback_record *, const ZV_eval_inputs *in, ZV_eval_outputs *out,
                    void *userParams)
{
    ZLV_context *src = legacySource(userParams);
    if (src == nullptr || in == nullptr || out == nullptr) return kFailure;
    return legacyModelGradients(src, in->x, out->objGrad, out->jac);
}

int legacyModelHess(ZLV_context *child, ZV_callback_record *, const ZV_eval_inputs *in, ZV_eval_outputs *out,
                    void *userParams)
{
    ZLV_context *src = legacySource(userParams);
    if (src == nullptr || in == nullptr || out == nullptr) return kFailure;
    const int code = in->type;
    const bool product = code == ZV_EVALHV || code == ZV_EVALHV_NO_F;
    if (product && (out->hessVec == nullptr || in->vec == nullptr)) return kFailure;
    if (!product && code != ZV_EVALH && code != ZV_EVALH_NO_F) return kFailure;
    /* The older routines take the vector in the array they overwrite with
     * the product. */
    if (product) std::copy(in->vec, in->vec + src->app_n, out->hessVec);
    LegacyScratch &s = legacyScratch();
    double obj = 0.0;
    double *c = sized(s.c, src->app_m);
    double *hess = out->hess != nullptr ? out->hess : sized(s.hess, src->app_nnzH);
    return modelResult(callUser(src, legacyHessCallback(src), legacyHessCallback64(src), code, in->x,
                                userMultipliers(child, src, in->lambda), &obj, c, nullptr, nullptr,
                                product ? nullptr : hess, product ? out->hessVec : nullptr));
}

std::vector<int> firstIndices(int32_t count)
{
    std::vector<int> v(static_cast<size_t>(count > 0 ? count : 0));
    for (int32_t k = 0; k < count; ++k) v[static_cast<size_t>(k)] = k;
    return v;
}

} // namespace

int installLegacyEvalRecord(ZLV_context *src, ZLV_context *dst)
{
    const int32_t n = src->app_n, m = src->app_m;
    const std::vector<int> cons = firstIndices(m), vars = firstIndices(n);
    ZV_callback_record *cb = nullptr;
    int rc = ZV_add_eval_callback(dst, 1, m, m > 0 ? cons.data() : nullptr, legacyModelFunc, &cb);
    if (rc == 0) rc = ZV_set_cb_user_params(dst, cb, src);
    if (rc == 0) {
        const bool hasGrad = src->gradCallback != nullptr || src->gradCallback64 != nullptr;
        rc = ZV_set_cb_grad(dst, cb, n, n > 0 ? vars.data() : nullptr, m > 0 ? src->app_nnzJ : 0,
                            src->app_jacIndexCons, src->app_jacIndexVars, hasGrad ? legacyModelGrad : nullptr);
    }
    if (rc == 0 && (src->hessCallback != nullptr || src->hessCallback64 != nullptr))
        rc = ZV_set_cb_hess(dst, cb, src->app_nnzH, src->app_hessIndexRows, src->app_hessIndexCols, legacyModelHess);
    if (rc == 0 && src->app_xRelStepSizes != nullptr && n > 0)
        rc = ZV_set_cb_relstepsizes_all(dst, cb, src->app_xRelStepSizes);
    return rc;
}

int copyLegacyProblemToContext(ZLV_context *src, ZLV_context *dst, int keepIntegrality)
{
    dst->gradopt = src->gradopt;
    dst->hessopt = src->hessopt;
    const int32_t n = src->app_n;
    int rc;
    if (src->isLsq) {
        rc = zlvGuard(dst, [&] {
            return loadLsqProblem(dst, src->lsq_n, src->app_xLoBnds, src->app_xUpBnds, src->numRsds, nullptr,
                                  src->nnzRsdJac, src->rsdJacIndexVars, src->rsdJacIndexRsds, src->app_x,
                                  src->app_lambda);
        });
    } else if (src->isMip && keepIntegrality) {
        rc = ZLV_mip_init_problem(dst, n, src->objGoal, src->objType, src->objFnType, src->app_xType,
                                  src->app_xLoBnds, src->app_xUpBnds, src->app_m, src->app_conType,
                                  src->app_cFnType, src->app_cLoBnds, src->app_cUpBnds,
                                  static_cast<int>(src->app_nnzJ), src->app_jacIndexVars, src->app_jacIndexCons,
                                  static_cast<int>(src->app_nnzH), src->app_hessIndexRows, src->app_hessIndexCols,
                                  src->app_x, src->app_lambda);
    } else {
        rc = ZLV_init_problem64(dst, n, src->objGoal, src->objType, src->app_xLoBnds, src->app_xUpBnds, src->app_m,
                                src->app_conType, src->app_cLoBnds, src->app_cUpBnds, src->app_nnzJ,
                                src->app_jacIndexVars, src->app_jacIndexCons, src->app_nnzH,
                                src->app_hessIndexRows, src->app_hessIndexCols, src->app_x, src->app_lambda);
    }
    /* The parent has set up the threads; a child inside its team must not
     * do it again. */
    dst->threadsInitialized = 1;
    if (rc != 0) return 0;
    rc = copyLegacyExtras(src, dst);
    if (rc != 0) dst->returnCode = rc;
    else copyGuidePoints(src, dst);
    return 0;
}

int installLegacyForwarders(ZLV_context *parent, ZLV_context *child, int run)
{
    const ForwarderSet f = forwarders(run, parent->concurrent_evals == 0);
    int rc = 0;
    auto derivatives = [&] {
        if (rc == 0 && (parent->gradCallback != nullptr || parent->gradCallback64 != nullptr))
            rc = ZLV_set_grad_callback64(child, f.ga);
        if (rc == 0 && (parent->hessCallback != nullptr || parent->hessCallback64 != nullptr))
            rc = ZLV_set_hess_callback64(child, f.h);
    };
    auto leastSquares = [&] {
        if (rc == 0 && hasResiduals(parent)) rc = ZLV_lsq_set_res_callback64(child, f.nlsr);
        if (rc == 0 && hasResidualJacobian(parent)) rc = ZLV_lsq_set_jac_callback64(child, f.nlsj);
    };
    if (hasFunction(parent)) rc = ZLV_set_func_callback64(child, f.fc);
    if (run == ZLV_RUN_MULTISTART) {
        leastSquares();
        derivatives();
    } else {
        derivatives();
        leastSquares();
    }
    if (rc == 0 && parent->newpoint == 3 && hasNewPoint(parent)) rc = ZLV_set_newpt_callback64(child, f.newPoint);
    return rc;
}

ZLV_context *createRunChild(ZLV_context *parent, ZLV_run_child *record, int run, int keepIntegrality)
{
    ZLV_puts *puts = run == ZLV_RUN_TUNER ? tunerCallbackPuts : run == ZLV_RUN_MULTIALG ? maCallbackPuts : msCallbackPuts;
    const int kind = run == ZLV_RUN_TUNER ? ZLV_KIND_TUNER : run == ZLV_RUN_MULTIALG ? ZLV_KIND_MULTIALG
                                                                                        : ZLV_KIND_MULTISTART;
    if (parent->isNewApi) {
        ZLV_context *child = newModelContext(puts, record, kind);
        if (child != nullptr) copyProblemToContext(parent, child, keepIntegrality, 0);
        return child;
    }
    ZLV_context *child = createSubContext(puts, record, kind);
    if (child == nullptr) return nullptr;
    try {
        copyProblemToContext(parent, child, keepIntegrality, 0);
    } catch (...) {
        childFreeLegacy(&child);
        throw;
    }
    if (child->problemLoaded == 0 || child->dead || child->returnCode != 0 ||
        installLegacyForwarders(parent, child, run) != 0) {
        childFreeLegacy(&child);
        return nullptr;
    }
    return child;
}

void freeRunChild(ZLV_context **child)
{
    if (*child == nullptr) return;
    if ((*child)->isNewApi) childFreeModel(child);
    else childFreeLegacy(child);
}

/* The named forwarders of the three runs. */
#define ZLV_FORWARDERS(prefix, run)                                                                               \
    int prefix##CallbackFC(int a, int b, int c, int64_t d, int64_t e, const double *f, const double *g, double *h,  \
                           double *i, double *j, double *k, double *l, double *m, void *u)                        \
    {                                                                                                             \
        return forwardFC<run, false>(a, b, c, d, e, f, g, h, i, j, k, l, m, u);                                    \
    }                                                                                                             \
    int prefix##CallbackFCcrit(int a, int b, int c, int64_t d, int64_t e, const double *f, const double *g,         \
                               double *h, double *i, double *j, double *k, double *l, double *m, void *u)         \
    {                                                                                                             \
        return forwardFC<run, true>(a, b, c, d, e, f, g, h, i, j, k, l, m, u);                                     \
    }                                                                                                             \
    int prefix##CallbackGA(int a, int b, int c, int64_t d, int64_t e, const double *f, const double *g, double *h,  \
                           double *i, double *j, double *k, double *l, double *m, void *u)                        \
    {                                                                                                             \
        return forwardGA<false>(a, b, c, d, e, f, g, h, i, j, k, l, m, u);                                         \
    }                                                                                                             \
    int prefix##CallbackGAcrit(int a, int b, int c, int64_t d, int64_t e, const double *f, const double *g,         \
                               double *h, double *i, double *j, double *k, double *l, double *m, void *u)         \
    {                                                                                                             \
        return forwardGA<true>(a, b, c, d, e, f, g, h, i, j, k, l, m, u);                                          \
    }                                                                                                             \
    int prefix##CallbackH(int a, int b, int c, int64_t d, int64_t e, const double *f, const double *g, double *h,   \
                          double *i, double *j, double *k, double *l, double *m, void *u)                         \
    {                                                                                                             \
        return forwardH<false>(a, b, c, d, e, f, g, h, i, j, k, l, m, u);                                          \
    }                                                                                                             \
    int prefix##CallbackHcrit(int a, int b, int c, int64_t d, int64_t e, const double *f, const double *g,          \
                              double *h, double *i, double *j, double *k, double *l, double *m, void *u)          \
    {                                                                                                             \
        return forwardH<true>(a, b, c, d, e, f, g, h, i, j, k, l, m, u);                                           \
    }                                                                                                             \
    int prefix##CallbackNLSR(int a, int b, int64_t c, const double *x, double *r, double *j, void *u)             \
    {                                                                                                             \
        return forwardNLSR<false>(a, b, c, x, r, j, u);                                                            \
    }                                                                                                             \
    int prefix##CallbackNLSRcrit(int a, int b, int64_t c, const double *x, double *r, double *j, void *u)         \
    {                                                                                                             \
        return forwardNLSR<true>(a, b, c, x, r, j, u);                                                             \
    }                                                                                                             \
    int prefix##CallbackNLSJ(int a, int b, int64_t c, const double *x, double *r, double *j, void *u)             \
    {                                                                                                             \
        return forwardNLSJ<false>(a, b, c, x, r, j, u);                                                            \
    }                                                                                                             \
    int prefix##CallbackNLSJcrit(int a, int b, int64_t c, const double *x, double *r, double *j, void *u)         \
    {                                                                                                             \
        return forwardNLSJ<true>(a, b, c, x, r, j, u);                                                             \
    }                                                                                                             \
    int prefix##CallbackNewPoint(ZLV_context *ctx, int a, int b, int64_t c, const double *x, const double *l,      \
                                 double o, const double *cv, const double *g, const double *j, void *u)           \
    {                                                                                                             \
        return forwardNewPoint(ctx, a, b, c, x, l, o, cv, g, j, u);                                                \
    }

ZLV_FORWARDERS(tuner, ZLV_RUN_TUNER)
ZLV_FORWARDERS(ma, ZLV_RUN_MULTIALG)
ZLV_FORWARDERS(ms, ZLV_RUN_MULTISTART)
#undef ZLV_FORWARDERS
