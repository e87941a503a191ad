/*
 * presolveNcvxEigen.cpp -- eigenvalue convexification of a quadratic row
 * for the auxiliary model of a non-convex start point (strategy cvxquad).
 *
 * With Q the symmetric matrix of sigma times the row's quadratic part over
 * the row's own variables (sigma -1 where the row must be concave) and
 * Q = sum lambda_k u_k u_k', the positive part P stays as quadratic terms
 * and each negative eigenvalue contributes lambda_k v_k, where a new
 * variable v_k >= (u_k'x)^2 is held by a second-order cone row
 * ||(1 - v_k, 2 u_k'x)||_2 - v_k <= 1. The decomposition is LAPACK's dsyev
 * and runs only with the linked BLAS/LAPACK back-end (blasoption 1).
 */
#include <algorithm>
#include <vector>

#include "api/zelvio.h"
#include "api/zvModel.h"
#include "api/zvQuadStruct.h"
#include "context/zlvMemory.h"
#include "context/zlvScopedArray.h"
#include "presolve/presolveNcvx.h"

extern "C" void dsyev_(const char *jobz, const char *uplo, const int *n, double *a, const int *lda, double *w,
                       double *work, const int *lwork, int *info, size_t jobzLen, size_t uploLen);

namespace {

/* The decomposition of one row; false when dsyev fails. */
struct RowEigen {
    std::vector<int32_t> g;     /* the row's variables, ascending */
    std::vector<double> vectors; /* d x d, column-major: eigenvector k in column k */
    std::vector<double> lambda;  /* ascending */
};

bool decompose(ZLV_context *ctx, int64_t first, int64_t end, double sigma, RowEigen &e)
{
    const ZV_quadratic_structure *q = ctx->model->quadStruct;
    for (int64_t k = first; k < end; ++k) {
        e.g.push_back(q->termVars1[k]);
        e.g.push_back(q->termVars2[k]);
    }
    std::sort(e.g.begin(), e.g.end());
    e.g.erase(std::unique(e.g.begin(), e.g.end()), e.g.end());
    const int d = static_cast<int>(e.g.size());
    auto local = [&](int32_t v) { return static_cast<int>(std::lower_bound(e.g.begin(), e.g.end(), v) - e.g.begin()); };

    /* Upper triangle: the stored (Hessian) value of a term is the entry of
     * 2Q, so half of it goes in, times sigma. */
    e.vectors.assign(static_cast<size_t>(d) * d, 0.0);
    for (int64_t k = first; k < end; ++k) {
        const int a = local(q->termVars1[k]), b = local(q->termVars2[k]);
        e.vectors[static_cast<size_t>(a) + static_cast<size_t>(b) * d] += sigma * 0.5 * q->termCoefs[k];
    }
    e.lambda.assign(static_cast<size_t>(d), 0.0);
    const int lwork = 3 * d;
    std::vector<double> work(static_cast<size_t>(std::max(lwork, 1)));
    int info = 0;
    dsyev_("V", "U", &d, e.vectors.data(), &d, e.lambda.data(), work.data(), &lwork, &info, 1, 1);
    (void)ctx;
    return info == 0;
}

/* Steps 3 to 6 for a decomposed row: the positive part into the target,
 * the cones of the negative eigenvalues. */
int convexifyRow(double R, double q, ZLV_context *ctx, ZLV_context *child, int64_t first, int64_t end, double sigma,
                 int32_t target, int32_t *numVars, int32_t *numCons)
{
    RowEigen e;
    if (!decompose(ctx, first, end, sigma, e)) return 0;
    const int d = static_cast<int>(e.g.size());
    int positive = 0, negative = 0;
    for (double l : e.lambda) {
        positive += l > 0.0 ? 1 : 0;
        negative += l < 0.0 ? 1 : 0;
    }
    if (positive > 0) {
        const size_t dd = static_cast<size_t>(d) * d;
        std::vector<double> P(dd, 0.0);
        std::vector<int> vars1(dd), vars2(dd);
        for (int k = 0; k < d; ++k) {
            const double l = e.lambda[k];
            if (!(l > 0.0)) continue;
            const double *u = e.vectors.data() + static_cast<size_t>(k) * d;
            for (int b = 0; b < d; ++b)
                for (int a = 0; a < d; ++a) P[a + static_cast<size_t>(b) * d] += l * u[a] * u[b];
        }
        for (int b = 0; b < d; ++b) {
            for (int a = 0; a < d; ++a) {
                const size_t at = a + static_cast<size_t>(b) * d;
                P[at] *= sigma;
                vars1[at] = e.g[a];
                vars2[at] = e.g[b];
            }
        }
        /* Every ordered pair: the off-diagonal ones twice, so the row reads
         * sigma x'Px. */
        if (target < 0) ZV_add_obj_quadratic_struct(child, static_cast<int64_t>(dd), vars1.data(), vars2.data(), P.data());
        else ZV_add_con_quadratic_struct_one(child, static_cast<int64_t>(dd), target, vars1.data(), vars2.data(), P.data());
    }
    if (negative > 0) {
        addEigenCones(R, q, ctx, child, negative, d, *numVars, *numCons, e.lambda.data(), e.vectors.data(), sigma,
                      target, e.g.data());
        *numVars += negative;
        *numCons += negative;
    }
    return 1;
}

} // namespace

void addEigenCones(double R, double q, ZLV_context *ctx, ZLV_context *child, int32_t k, int32_t d, int32_t firstVar,
                   int32_t firstRow, const double *lambda, const double *vectors, double sigma, int32_t target,
                   const int32_t *g)
{
    std::vector<int> index(static_cast<size_t>(k)), vars(static_cast<size_t>(k));
    ZV_add_vars(child, k, index.data());
    ZV_add_cons(child, k, index.data());
    std::vector<double> coefs(static_cast<size_t>(k));
    for (int32_t t = 0; t < k; ++t) {
        vars[t] = firstVar + t;
        coefs[t] = sigma * lambda[t];
    }
    if (target < 0) ZV_add_obj_linear_struct(child, k, vars.data(), coefs.data());
    else ZV_add_con_linear_struct_one(child, k, target, vars.data(), coefs.data());
    if (R >= ctx->bndrange) {
        /* Without a box the cone variables would be free to grow: the
         * objective prices them. */
        const double rho = ctx->objGoal == ZLV_OBJGOAL_MAXIMIZE ? -q : q;
        std::fill(coefs.begin(), coefs.end(), rho);
        ZV_add_obj_linear_struct(child, k, vars.data(), coefs.data());
    }
    std::vector<int> coords(static_cast<size_t>(d) + 1, 1), coneVars(static_cast<size_t>(d) + 1);
    std::vector<double> coneCoefs(static_cast<size_t>(d) + 1);
    const double constants[2] = {1.0, 0.0};
    coords[0] = 0;
    for (int32_t t = 0; t < k; ++t) {
        const int32_t v = firstVar + t, row = firstRow + t;
        ZV_set_var_lobnd(child, v, 0.0);
        if (R < ctx->bndrange) ZV_set_var_upbnd(child, v, R);
        const double *u = vectors + static_cast<size_t>(t) * d;
        coneVars[0] = v;
        coneCoefs[0] = -1.0;
        for (int32_t a = 0; a < d; ++a) {
            coneVars[a + 1] = g[a];
            coneCoefs[a + 1] = 2.0 * u[a];
        }
        ZV_add_con_L2norm(child, row, 2, d + 1, coords.data(), coneVars.data(), coneCoefs.data(), constants);
        ZV_add_con_linear_term(child, row, v, -1.0);
        ZV_set_con_upbnd(child, row, 1.0);
    }
}

int convexifyObjective(double R, double q, ZLV_context *ctx, ZLV_context *child, int32_t objConvex,
                       int64_t termLimit, int32_t *numVars, int32_t *numCons)
{
    const ZV_quadratic_structure *qs = ctx->model->quadStruct;
    const int64_t first = qs->objRange[0], end = qs->objRange[1];
    if (ctx->blasoption != 1 || objConvex || ctx->objType != 2 || end - first < 1 || end - first > termLimit)
        return 0;
    const double sigma = ctx->objGoal == ZLV_OBJGOAL_MAXIMIZE ? -1.0 : 1.0;
    return convexifyRow(R, q, ctx, child, first, end, sigma, -1, numVars, numCons);
}

int convexifyConstraint(double R, double q, ZLV_context *ctx, ZLV_context *child, int32_t r, int32_t *numVars,
                        int32_t *numCons)
{
    const ZV_quadratic_structure *qs = ctx->model->quadStruct;
    if (ctx->blasoption != 1 || qs->conStarts == nullptr) return 0;
    const double sigma = ncvxFinite(ctx, ctx->app_cLoBnds[r]) ? -1.0 : 1.0;
    return convexifyRow(R, q, ctx, child, qs->conStarts[r], qs->conStarts[r + 1], sigma, r, numVars, numCons);
}
