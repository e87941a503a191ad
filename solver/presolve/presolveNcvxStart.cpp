/*
 * presolveNcvxStart.cpp -- the start point of a non-convex QP or QCQP: an
 * auxiliary model built through the library's own model API in a silent
 * child instance, solved with loose tolerances, whose first app_n primal
 * values become the start point.
 *
 * The start point depends only on the parent's bounds and its linear and
 * quadratic structure. Any failure (no model, no child, a child solve that
 * does not end with 0) leaves the point as it was and prints nothing.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "api/zelvio.h"
#include "api/zvLinearStruct.h"
#include "api/zvModel.h"
#include "api/zvQuadStruct.h"
#include "child/zlvChild.h"
#include "context/zlvMemory.h"
#include "context/zlvScopedArray.h"
#include "presolve/presolveConvexity.h"
#include "presolve/presolveDriver.h"
#include "presolve/presolveNcvx.h"

bool ncvxFinite(const ZLV_context *ctx, double v)
{
    return v > -ctx->bndrange && v < ctx->bndrange;
}

double ncvxUserCoef(const ZV_quadratic_structure *q, int64_t k)
{
    return q->termVars1[k] == q->termVars2[k] ? 0.5 * q->termCoefs[k] : q->termCoefs[k];
}

int ncvxAuxPutsCallback(const char *text, void *record)
{
    const NcvxAuxPrint *r = static_cast<const NcvxAuxPrint *>(record);
    if (r == nullptr || r->outmode == 0 || r->file == nullptr || r->parent == nullptr || r->parent->outlev == 0)
        return 0;
    fputs(text, r->file);
    fflush(r->file);
    return 0;
}

namespace {

/* Frees the child unless it is handed on (also when a failure of the
 * parent's allocators unwinds through the build). */
struct ChildHolder {
    ZLV_context *child = nullptr;
    ~ChildHolder()
    {
        if (child != nullptr) childFreeModel(&child);
    }
    ZLV_context *release()
    {
        ZLV_context *c = child;
        child = nullptr;
        return c;
    }
};

int64_t conTermBegin(const ZV_quadratic_structure *q, int32_t r)
{
    return q->conStarts != nullptr ? q->conStarts[r] : 0;
}

int64_t conTermEnd(const ZV_quadratic_structure *q, int32_t r)
{
    return q->conStarts != nullptr ? q->conStarts[r + 1] : 0;
}

double objectiveScale(const ZLV_context *ctx)
{
    const ZV_quadratic_structure *q = ctx->model->quadStruct;
    const ZV_linear_structure *l = ctx->model->linStruct;
    double scale = 0.0;
    bool any = false;
    if (q != nullptr)
        for (int64_t k = q->objRange[0]; k < q->objRange[1]; ++k, any = true)
            scale = std::max(scale, std::fabs(q->termCoefs[k]));
    if (l != nullptr)
        for (int64_t k = 0; k < l->objTermCount; ++k, any = true) scale = std::max(scale, std::fabs(l->objCoefs[k]));
    return any ? scale : 1.0;
}

double boxRadius(const ZLV_context *ctx)
{
    double sum = 0.0;
    for (int32_t i = 0; i < ctx->app_n; ++i) {
        const double lo = ctx->app_xLoBnds[i], up = ctx->app_xUpBnds[i];
        if (!ncvxFinite(ctx, lo) || !ncvxFinite(ctx, up)) return ctx->bndrange;
        const double r = std::max(std::fabs(lo), std::fabs(up));
        sum += r * r;
    }
    return sum;
}

/* Bounds and sizes of the user problem into the child. */
void copyBounds(ZLV_context *ctx, ZLV_context *child)
{
    const int n = ctx->app_n, m = ctx->app_m;
    std::vector<int> index(static_cast<size_t>(std::max(n, m)) + 1);
    ZV_add_vars(child, n, index.data());
    ZV_set_var_lobnds_all(child, ctx->app_xLoBnds);
    ZV_set_var_upbnds_all(child, ctx->app_xUpBnds);
    if (m > 0) {
        ZV_add_cons(child, m, index.data());
        ZV_set_con_lobnds_all(child, ctx->app_cLoBnds);
        ZV_set_con_upbnds_all(child, ctx->app_cUpBnds);
    }
    ZV_set_double_param_by_name(child, "opttol", 100.0 * ctx->opttol);
    ZV_set_double_param_by_name(child, "feastol", 100.0 * ctx->feastol);
}

/* The objective's convexity by the test when the classification left it
 * undecided. */
int32_t objectiveConvexity(ZLV_context *ctx, int32_t *w1, int32_t *w2)
{
    if (ctx->objQuadConvex != -1) return ctx->objQuadConvex == 1 ? 1 : 0;
    const ZV_quadratic_structure *q = ctx->model->quadStruct;
    const int64_t first = q->objRange[0], end = q->objRange[1];
    if (ctx->objType != 2 || end <= first) return 0;
    return detectConvexity(ctx, ctx->objGoal == ZLV_OBJGOAL_MAXIMIZE ? 1 : 0, ctx->app_n, end - first,
                           q->termCoefs + first, nullptr, q->termVars1 + first, q->termVars2 + first, w1, w2) == 1
               ? 1
               : 0;
}

/* The user's quadratic terms of [first, end) as they stand, to the
 * objective (r < 0) or to constraint r of the child. */
void restateTerms(ZLV_context *ctx, ZLV_context *child, int32_t r, int64_t first, int64_t end)
{
    const ZV_quadratic_structure *q = ctx->model->quadStruct;
    const int64_t count = end - first;
    if (count <= 0) return;
    std::vector<double> coefs(static_cast<size_t>(count));
    for (int64_t k = first; k < end; ++k) coefs[k - first] = ncvxUserCoef(q, k);
    if (r < 0)
        ZV_add_obj_quadratic_struct(child, count, q->termVars1 + first, q->termVars2 + first, coefs.data());
    else
        ZV_add_con_quadratic_struct_one(child, count, r, q->termVars1 + first, q->termVars2 + first, coefs.data());
}

} // namespace

int completeConQuadConvexity(ZLV_context *ctx, int32_t *flags, int32_t *work1, int32_t *work2)
{
    const ZV_quadratic_structure *q = ctx->model->quadStruct;
    int count = 0;
    for (int32_t r = 0; r < ctx->app_m; ++r) {
        if (flags[r] < 0) {
            flags[r] = 0;
            const int64_t first = conTermBegin(q, r), end = conTermEnd(q, r);
            if (ctx->app_conType[r] == 2 && ctx->app_cBndClass[r] != 4 && end > first) {
                const int negative = ncvxFinite(ctx, ctx->app_cLoBnds[r]) ? 1 : 0;
                flags[r] = detectConvexity(ctx, negative, ctx->app_n, end - first, q->termCoefs + first, nullptr,
                                           q->termVars1 + first, q->termVars2 + first, work1, work2) == 1
                               ? 1
                               : 0;
            }
        }
        if (flags[r] == 1) ++count;
    }
    return count;
}

ZLV_context *buildNcvxAuxModel(ZLV_context *ctx, int32_t strategy, NcvxAuxPrint *print)
{
    if (!ctx->isNewApi || ctx->model == nullptr || ctx->model->quadStruct == nullptr || strategy == 0)
        return nullptr;
    ChildHolder holder;
    holder.child = newModelContext(&ncvxAuxPutsCallback, print, ZLV_KIND_NCVX_INIT);
    if (holder.child == nullptr) return nullptr;
    ZLV_context *child = holder.child;
    const ZV_quadratic_structure *q = ctx->model->quadStruct;
    const int32_t n = ctx->app_n, m = ctx->app_m;

    copyBounds(ctx, child);

    NcvxBuild b{};
    b.ctx = ctx;
    b.child = child;
    b.strategy = strategy;
    b.objScale = objectiveScale(ctx);
    b.numVars = n;
    b.numCons = m;

    ZlvScopedInts w1, w2, freshFlags, convexified;
    allocIntArray(ctx, &w1.p, static_cast<uint64_t>(std::max(n, 1)));
    allocIntArray(ctx, &w2.p, static_cast<uint64_t>(std::max(n, 1)));
    allocIntArray(ctx, &convexified.p, static_cast<uint64_t>(std::max(m, 1)));
    b.conConvexified = convexified.p;

    const bool useConvexity = strategy != 1 && ctx->convex != 0;
    if (useConvexity) {
        b.objConvex = objectiveConvexity(ctx, w1.p, w2.p);
        if (ctx->isQCQP && m > 0) {
            /* The context's own flags keep what is completed here for later
             * readers; without them a fresh array serves this call. */
            b.conFlags = ctx->conQuadConvex;
            if (b.conFlags == nullptr) {
                allocIntArray(ctx, &freshFlags.p, static_cast<uint64_t>(m));
                std::fill(freshFlags.p, freshFlags.p + m, -1);
                b.conFlags = freshFlags.p;
            }
            completeConQuadConvexity(ctx, b.conFlags, w1.p, w2.p);
        }
    }
    b.boxRadius = boxRadius(ctx);

    if (strategy == 4) {
        if (!b.objConvex)
            b.objConvexified = convexifyObjective(b.boxRadius, b.objScale, ctx, child, b.objConvex, 5000,
                                                  &b.numVars, &b.numCons);
        for (int32_t r = 0; ctx->isQCQP && r < m; ++r) {
            if (b.conFlags != nullptr && b.conFlags[r] == 1) continue;
            const int64_t terms = conTermEnd(q, r) - conTermBegin(q, r);
            if (ctx->app_conType[r] != 2 || ctx->app_cBndClass[r] == 4 || terms < 1 || terms > 5000) continue;
            b.conConvexified[r] =
                convexifyConstraint(b.boxRadius, b.objScale, ctx, child, r, &b.numVars, &b.numCons);
        }
    }

    reformulateTerms(&b);

    /* The convex parts as they stand. */
    for (int32_t r = 0; b.conFlags != nullptr && r < m; ++r)
        if (b.conFlags[r] == 1) restateTerms(ctx, child, r, conTermBegin(q, r), conTermEnd(q, r));
    if (b.objConvex) restateTerms(ctx, child, -1, q->objRange[0], q->objRange[1]);

    ZV_set_obj_goal(child, ctx->objGoal);
    ZV_set_int_param_by_name(child, "maxit", 1000);
    return holder.release();
}

int computeNcvxQcqpStart(ZLV_context *ctx, double *x)
{
    NcvxAuxPrint print{ctx, nullptr, ctx->outmode};
    ChildHolder holder;
    holder.child = buildNcvxAuxModel(ctx, ctx->ncvxQcqpInitInUse, &print);
    if (holder.child == nullptr) return 0;
    if (childSolve(holder.child) != 0) return 0;
    std::memcpy(x, holder.child->app_x, sizeof(double) * static_cast<size_t>(ctx->app_n));
    return 1;
}
