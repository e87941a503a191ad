/*
 * minlpModelCallbacks.cpp -- the callbacks of the strategy model's child:
 * each maps the child's vectors onto the parent's problem, calls the
 * parent's evaluation dispatch and fills in the rows x_j + y_t = 1 of the
 * transformed binaries.
 *
 * The parent's point is the prefix of the child's x and needs no copy; the
 * multipliers are mapped into scratch owned by the one evaluation (never a
 * buffer of the record), so evaluations that run at once, with or without
 * the critical section, cannot overwrite each other's input. No exception
 * leaves a callback: the child may call it from a parallel region.
 */
#include "minlp/minlpModel.h"

#include <algorithm>
#include <vector>

#include "child/zlvChild.h"
#include "context/zlvEvalSection.h"
#include "context/zlvOutput.h"
#include "eval/zlvEvalDispatch.h"

namespace {

constexpr int kFailure = -500;
constexpr int kEvalError = -502;
constexpr int kStop = -504;

MINLP_model_callback_data *dataOf(void *data)
{
    MINLP_model_callback_data *d = static_cast<MINLP_model_callback_data *>(data);
    return d != nullptr && d->parent != nullptr ? d : nullptr;
}

/* The parent's m constraint multipliers and n variable multipliers, which
 * the child keeps after its m' constraint multipliers; zeros without
 * multipliers. */
std::vector<double> parentMultipliers(const MINLP_model_callback_data *d, const double *lambda)
{
    std::vector<double> out(static_cast<size_t>(d->m) + static_cast<size_t>(d->n), 0.0);
    if (lambda == nullptr) return out;
    std::copy(lambda, lambda + d->m, out.begin());
    std::copy(lambda + d->mChild, lambda + d->mChild + d->n, out.begin() + d->m);
    return out;
}

/* The forwarded call, serialised in the parent's evaluation section unless
 * the parent allows concurrent evaluations. */
template <class F>
int serialised(const MINLP_model_callback_data *d, F &&call)
{
    if (d->parent->concurrent_evals != 0) return call();
    const ZlvUserSection section(d->parent);
    return call();
}

/* Wraps a callback body: any failure inside is a callback error. */
template <class F>
int guarded(F &&body)
{
    try {
        return body();
    } catch (...) {
        return kFailure;
    }
}

} // namespace

int modelCallbackFC(int, int, int, int64_t, int64_t, const double *x, const double *lambda, double *obj, double *c,
                    double *objGrad, double *jac, double *, double *, void *data)
{
    MINLP_model_callback_data *d = dataOf(data);
    if (d == nullptr) return kFailure;
    return guarded([&] {
        const std::vector<double> mult = parentMultipliers(d, lambda);
        int rc = serialised(d, [&] {
            return guarded([&] {
                return callbackForFC(d->parent, 1, x, mult.data(), obj, c, objGrad, jac, nullptr, nullptr,
                                     d->parentUserParams);
            });
        });
        if (rc < 0 && rc != kEvalError) return kFailure;
        for (int32_t t = 0; t < d->numTransformed && c != nullptr; ++t)
            c[d->m + t] = x[d->partner[t]] + x[d->n + t];
        return rc < 0 ? kEvalError : 0;
    });
}

int modelCallbackGA(int, int, int, int64_t, int64_t, const double *x, const double *lambda, double *obj, double *c,
                    double *objGrad, double *jac, double *, double *, void *data)
{
    MINLP_model_callback_data *d = dataOf(data);
    if (d == nullptr) return kFailure;
    return guarded([&] {
        const std::vector<double> mult = parentMultipliers(d, lambda);
        const int ok = serialised(d, [&] {
            return guarded([&] {
                return callbackForGA(d->parent, x, mult.data(), obj, c, objGrad, jac, nullptr, nullptr,
                                     d->parentUserParams);
            });
        });
        if (ok != 1) return kFailure;
        /* The new variables are not in the objective; each new row has its
         * two entries after the parent's pattern. */
        if (objGrad != nullptr) std::fill(objGrad + d->n, objGrad + d->nChild, 0.0);
        if (jac != nullptr)
            std::fill(jac + d->nnzJ, jac + d->nnzJ + 2 * static_cast<int64_t>(d->numTransformed), 1.0);
        return 0;
    });
}

int modelCallbackH(int request, int, int, int64_t, int64_t, const double *x, const double *lambda, double *obj,
                   double *c, double *objGrad, double *jac, double *hess, double *hessVec, void *data)
{
    MINLP_model_callback_data *d = dataOf(data);
    if (d == nullptr) return kFailure;
    return guarded([&] {
        const std::vector<double> mult = parentMultipliers(d, lambda);
        const int ok = serialised(d, [&] {
            return guarded([&] {
                return callbackForH(d->parent, request, x, mult.data(), obj, c, objGrad, jac, hess, hessVec,
                                    d->parentUserParams);
            });
        });
        if (ok != 1) return kFailure;
        /* The new rows are linear: no curvature along the new variables. */
        if ((request == 7 || request == 9) && hessVec != nullptr)
            std::fill(hessVec + d->n, hessVec + d->nChild, 0.0);
        return 0;
    });
}

int modelCallbackNewPoint(ZLV_context *, int, int, int64_t, const double *x, const double *lambda, double obj,
                          const double *c, const double *objGrad, const double *jac, void *data)
{
    MINLP_model_callback_data *d = dataOf(data);
    if (d == nullptr) return kFailure;
    ZLV_context *parent = d->parent;
    if (childStopIsSet(parent)) return kStop;
    return guarded([&] {
        const std::vector<double> mult = parentMultipliers(d, lambda);
        const int32_t status = parent->returnCode, state = parent->solveState;
        const int ok =
            callbackForNewPoint(parent, parent, x, mult.data(), c, objGrad, obj, jac, d->parentUserParams);
        const bool stopped = parent->returnCode == kStop;
        parent->returnCode = status;
        parent->solveState = state;
        if (stopped) return kStop;
        return ok == 1 ? 0 : kFailure;
    });
}

int modelCallbackMipNode(int, int, int, int64_t, int64_t, const double *x, const double *lambda, double *obj,
                         double *c, double *, double *, double *, double *, void *data)
{
    MINLP_model_callback_data *d = dataOf(data);
    if (d == nullptr) return kFailure;
    ZLV_context *p = d->parent;
    return guarded([&] {
        /* The child's current solution in the parent's arrays and sizes. */
        std::vector<double> px(static_cast<size_t>(std::max(d->n, 1)), 0.0),
            pc(static_cast<size_t>(std::max(d->m, 1)), 0.0);
        if (x != nullptr) std::copy(x, x + d->n, px.begin());
        if (c != nullptr) std::copy(c, c + d->m, pc.begin());
        std::vector<double> mult = parentMultipliers(d, lambda);
        double objective = obj != nullptr ? *obj : 0.0;
        if (p->app_x != nullptr) std::copy(px.begin(), px.begin() + d->n, p->app_x);
        if (p->app_c != nullptr) std::copy(pc.begin(), pc.begin() + d->m, p->app_c);
        if (p->app_lambda != nullptr) std::copy(mult.begin(), mult.end(), p->app_lambda);
        p->app_obj = objective;
        if (p->isNewApi && p->zvMipNodeCallback != nullptr) {
            auto *fn = reinterpret_cast<ZV_mip_node_callback *>(p->zvMipNodeCallback);
            return fn(p, px.data(), mult.data(), p->mipNodeUserData);
        }
        if (p->mipNodeCallback != nullptr) {
            auto *fn = reinterpret_cast<ZLV_callback *>(p->mipNodeCallback);
            return fn(10, d->n, d->m, static_cast<int>(d->nnzJ), static_cast<int>(d->nnzH), px.data(), mult.data(),
                      &objective, pc.data(), nullptr, nullptr, nullptr, nullptr, d->parentUserParams);
        }
        if (p->mipNodeCallback64 != nullptr) {
            auto *fn = reinterpret_cast<ZLV_callback64 *>(p->mipNodeCallback64);
            return fn(10, d->n, d->m, d->nnzJ, d->nnzH, px.data(), mult.data(), &objective, pc.data(), nullptr,
                      nullptr, nullptr, nullptr, d->parentUserParams);
        }
        return 0;
    });
}

int modelCallbackPuts(const char *text, void *data)
{
    MINLP_model_callback_data *d = static_cast<MINLP_model_callback_data *>(data);
    /* The child's text may hold the user's names: never a format. */
    if (d != nullptr && d->parent != nullptr && text != nullptr) printMessage(d->parent, "%s", text);
    return 0;
}
