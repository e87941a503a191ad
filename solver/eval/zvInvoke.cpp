/* zvInvoke.cpp -- the seven invokers of the modelling API's evaluation
 * routines: request and result records, one routine call per record,
 * folding of the answers and merging of the return codes. */
#include "eval/zvInvoke.h"

#include <omp.h>

#include "api/zvCallbacks.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"

namespace {

constexpr int kStop = -504;
constexpr int kFailure = -500;
constexpr int kEvalError = -502;

/* Merges the codes of the routines of one request: a stop request wins over
 * a failure (a missing routine included), which wins over an evaluation
 * error. */
class CodeMerge {
public:
    void add(int rc)
    {
        if (rc == kStop) stop_ = true;
        else if (rc == kEvalError) evalError_ = true;
        else if (rc < 0) failed_ = true;
    }
    void missing() { failed_ = true; }
    int result() const
    {
        if (stop_) return kStop;
        if (failed_) return kFailure;
        if (evalError_) return kEvalError;
        return 0;
    }

private:
    bool stop_ = false;
    bool failed_ = false;
    bool evalError_ = false;
};

/* The zero-filled result arrays of one routine call, released on every way
 * out (an allocation failure of a later array included). */
class ResultArrays {
public:
    explicit ResultArrays(ZLV_context *ctx) : ctx_(ctx) {}
    ~ResultArrays()
    {
        for (double *&block : blocks_) freeDoubleArray(&block);
    }
    ResultArrays(const ResultArrays &) = delete;
    ResultArrays &operator=(const ResultArrays &) = delete;

    /* At least one element, so a routine that writes entry 0 of an empty
     * list does not run off a zero-sized block. */
    double *take(int64_t count)
    {
        double *block = nullptr;
        allocDoubleArray(ctx_, &block, static_cast<uint64_t>(count > 0 ? count : 1));
        blocks_[used_++] = block;
        return block;
    }

private:
    ZLV_context *ctx_;
    double *blocks_[4] = {};
    int used_ = 0;
};

/* dst[index[k]] += src[k], k < count. */
template <class Index>
void foldScattered(double *dst, const double *src, const Index *index, int64_t count)
{
    if (dst == nullptr || src == nullptr || index == nullptr) return;
    for (int64_t k = 0; k < count; k++) dst[index[k]] += src[k];
}

ZV_eval_inputs newRequest(int type, const double *x)
{
    ZV_eval_inputs request{};
    request.type = type;
    request.threadID = omp_get_thread_num();
    request.x = x;
    return request;
}

/* Calls one routine of one record: a missing routine is reported and counts
 * as a failure; otherwise provide() sets the result arrays, the routine is
 * called and fold() adds its answers, whatever it returned. */
template <class Provide, class Fold>
void callRecord(ZLV_context *ctx, ZV_callback_record *cb, ZV_eval_callback *routine,
                const char *routineName, const ZV_eval_inputs &request, CodeMerge &merge,
                Provide &&provide, Fold &&fold)
{
    if (routine == nullptr) {
        printMessage(ctx, "ERROR: User routine for %s undefined.\n", routineName);
        merge.missing();
        return;
    }
    ResultArrays arrays(ctx);
    ZV_eval_outputs result{};
    provide(result, arrays);
    const int rc = routine(ctx, cb, &request, &result, cb->userParams);
    merge.add(rc);
    fold(result);
}

bool suppliesGradients(const ZV_callback_record *cb)
{
    return cb->gradopt == 1 || cb->gradopt == 4 || cb->gradopt == 5;
}

bool hasRecords(const ZV_model_record *model)
{
    return model != nullptr && model->numCallbacks > 0 && model->callbacks != nullptr;
}

/* Function values of one record into obj and c; with gradients (EVALFCGA)
 * also the first derivatives. objCell is the invoker's shared objective. */
void callFunction(ZLV_context *ctx, ZV_callback_record *cb, const double *x, bool withGradients,
                  double *objCell, double *obj, double *c, double *objGrad, double *jac,
                  CodeMerge &merge)
{
    const ZV_eval_inputs request = newRequest(withGradients ? ZV_EVALFCGA : ZV_EVALFC, x);
    callRecord(
        ctx, cb, cb->funcCallback, "funcCallback", request, merge,
        [&](ZV_eval_outputs &out, ResultArrays &arrays) {
            out.obj = objCell;
            out.c = arrays.take(cb->nC);
            if (withGradients) {
                out.objGrad = arrays.take(cb->nV);
                out.jac = arrays.take(cb->nnzJ);
            }
        },
        [&](const ZV_eval_outputs &out) {
            if (cb->evalObj == 1 && obj != nullptr) *obj += *objCell;
            foldScattered(c, out.c, cb->indexCons, cb->nC);
            if (withGradients) {
                foldScattered(objGrad, out.objGrad, cb->objGradIndexVars, cb->nV);
                foldScattered(jac, out.jac, cb->jacPos, cb->nnzJ);
            }
        });
}

void callResidual(ZLV_context *ctx, ZV_callback_record *cb, const double *x, double *rsd,
                  CodeMerge &merge)
{
    const ZV_eval_inputs request = newRequest(ZV_EVALRSD, x);
    callRecord(
        ctx, cb, cb->rsdCallback, "rsdCallback", request, merge,
        [&](ZV_eval_outputs &out, ResultArrays &arrays) { out.rsd = arrays.take(cb->nR); },
        [&](const ZV_eval_outputs &out) { foldScattered(rsd, out.rsd, cb->indexRsds, cb->nR); });
}

} // namespace

int invokeFuncCallback(ZLV_context *ctx, ZV_callback_record *cb, const double *x, double *obj,
                       double *c)
{
    CodeMerge merge;
    double objCell = 0.0;
    if (cb != nullptr) callFunction(ctx, cb, x, false, &objCell, obj, c, nullptr, nullptr, merge);
    return merge.result();
}

int invokeFuncCallbacks(ZLV_context *ctx, ZV_model_record *model, const double *x, double *obj,
                        double *c, double *objGrad, double *jac)
{
    if (!hasRecords(model)) return 0;
    CodeMerge merge;
    double objCell = 0.0;
    /* Gradients come with the values only where the caller has room for
     * them (the solve entry allocates the caches with eval_fcga). */
    const bool fcga = ctx->eval_fcga == 1 && objGrad != nullptr && jac != nullptr;
    for (int32_t r = 0; r < model->numCallbacks; r++) {
        ZV_callback_record *cb = model->callbacks[r];
        if (cb == nullptr) continue;
        callFunction(ctx, cb, x, fcga && suppliesGradients(cb), &objCell, obj, c, objGrad, jac, merge);
    }
    return merge.result();
}

int invokeGradCallbacks(ZLV_context *ctx, ZV_model_record *model, const double *x,
                        double *objGrad, double *jac)
{
    if (!hasRecords(model)) return 0;
    CodeMerge merge;
    const ZV_eval_inputs request = newRequest(ZV_EVALGA, x);
    for (int32_t r = 0; r < model->numCallbacks; r++) {
        ZV_callback_record *cb = model->callbacks[r];
        if (cb == nullptr || !suppliesGradients(cb)) continue;
        callRecord(
            ctx, cb, cb->gradCallback, "gradCallback", request, merge,
            [&](ZV_eval_outputs &out, ResultArrays &arrays) {
                out.objGrad = arrays.take(cb->nV);
                out.jac = arrays.take(cb->nnzJ);
            },
            [&](const ZV_eval_outputs &out) {
                foldScattered(objGrad, out.objGrad, cb->objGradIndexVars, cb->nV);
                foldScattered(jac, out.jac, cb->jacPos, cb->nnzJ);
            });
    }
    return merge.result();
}

int invokeHessCallbacks(ZLV_context *ctx, ZV_model_record *model, int code, const double *x,
                        const double *lambda, double sigma, const double *vec, double *hess,
                        double *hessVec)
{
    const bool product = code == ZV_EVALHV || code == ZV_EVALHV_NO_F;
    if (!product && code != ZV_EVALH && code != ZV_EVALH_NO_F) return kFailure;
    if (!hasRecords(model)) return 0;
    CodeMerge merge;
    const double sigmaCell = sigma;
    ZV_eval_inputs request = newRequest(code, x);
    request.lambda = lambda;
    request.sigma = &sigmaCell;
    if (product) request.vec = vec;
    const int64_t n = ctx->app_n;
    for (int32_t r = 0; r < model->numCallbacks; r++) {
        ZV_callback_record *cb = model->callbacks[r];
        if (cb == nullptr) continue;
        callRecord(
            ctx, cb, cb->hessCallback, "hess_callback", request, merge,
            [&](ZV_eval_outputs &out, ResultArrays &arrays) {
                if (product) out.hessVec = arrays.take(n);
                else out.hess = arrays.take(cb->nnzH);
            },
            [&](const ZV_eval_outputs &out) {
                if (!product) {
                    foldScattered(hess, out.hess, cb->hessPos, cb->nnzH);
                } else if (hessVec != nullptr) {
                    for (int64_t i = 0; i < n; i++) hessVec[i] += out.hessVec[i];
                }
            });
    }
    return merge.result();
}

int invokeRsdCallback(ZLV_context *ctx, ZV_callback_record *cb, const double *x, double *rsd)
{
    CodeMerge merge;
    if (cb != nullptr) callResidual(ctx, cb, x, rsd, merge);
    return merge.result();
}

int invokeRsdCallbacks(ZLV_context *ctx, ZV_model_record *model, const double *x, double *rsd)
{
    if (!hasRecords(model)) return 0;
    CodeMerge merge;
    for (int32_t r = 0; r < model->numCallbacks; r++) {
        ZV_callback_record *cb = model->callbacks[r];
        if (cb != nullptr) callResidual(ctx, cb, x, rsd, merge);
    }
    return merge.result();
}

int invokeRsdJacCallbacks(ZLV_context *ctx, ZV_model_record *model, const double *x,
                          double *rsdJac)
{
    if (!hasRecords(model)) return 0;
    CodeMerge merge;
    const ZV_eval_inputs request = newRequest(ZV_EVALRSDJAC, x);
    for (int32_t r = 0; r < model->numCallbacks; r++) {
        ZV_callback_record *cb = model->callbacks[r];
        if (cb == nullptr || !suppliesGradients(cb)) continue;
        callRecord(
            ctx, cb, cb->rsdJacCallback, "rsdJacCallback", request, merge,
            [&](ZV_eval_outputs &out, ResultArrays &arrays) { out.rsdJac = arrays.take(cb->nnzRsdJ); },
            [&](const ZV_eval_outputs &out) { foldScattered(rsdJac, out.rsdJac, cb->rsdJacPos, cb->nnzRsdJ); });
    }
    return merge.result();
}
