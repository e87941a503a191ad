/*
 * zlvRayCone.cpp -- the recession cone of a linear program and the search
 * for a direction of falling objective in it (see zlvRayCone.h).
 */
#include "eval/zlvRayCone.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "context/zlvMemory.h"
#include "context/zlvScopedArray.h"
#include "context/zlvTimers.h"
#include "eval/zlvEvalDispatch.h"
#include "eval/zlvEvalSupport.h"
#include "lpsolver/clpBridge.h"

namespace {

using namespace zlvclp;

constexpr double kClpInf = 1e30;
/* The LP solver's tolerances on the cone's rows and its reduced costs. */
constexpr double kClpTol = 1e-9;
/* A row side or a bound holds along d when its product stays within this
 * share of the sum of the magnitudes that make it up: what rounding leaves
 * of a product that is zero. A row that truly leans away from the
 * direction by a little more (two rows at an angle of 1e-10 that close
 * the cone far out) fails it, so a bounded problem whose optimum lies far
 * out is never taken for unbounded. A direction that passes is an exact ray
 * of the rows with their coefficients changed by a relative 1e-12 at
 * most. */
constexpr double kRounding = 1e-12;
/* The objective must fall along d by more than this share of the sum of
 * its terms. */
constexpr double kFall = 1e-9;

/* The problems whose recession cone is that of their rows and bounds. */
bool coneApplies(const ZLV_context *ctx)
{
    if (ctx->isLsq || ctx->app_numCompCons > 0 || ctx->app_n < 1) return false;
    if (ctx->objType != 1 && ctx->objType != -1) return false;
    if (ctx->app_xLoBnds == nullptr || ctx->app_xUpBnds == nullptr) return false;
    for (int32_t j = 0; j < ctx->app_n; ++j)
        if (ctx->app_xType != nullptr && ctx->app_xType[j] != 0) return false;
    if (ctx->app_m > 0) {
        if (ctx->app_conType == nullptr || ctx->app_cLoBnds == nullptr || ctx->app_cUpBnds == nullptr) return false;
        for (int32_t i = 0; i < ctx->app_m; ++i)
            if (ctx->app_conType[i] != 1) return false;
    }
    return true;
}

/* The objective gradient and the Jacobian at x. 1, 0 after a failure that
 * says nothing about the run (returnCode and the state as before), -1 when
 * the evaluation ended the run. */
int derivativesAt(ZLV_context *ctx, const double *x, double *grad, double *jac)
{
    const int32_t code = evalLoad(ctx->returnCode), state = evalLoad(ctx->solveState);
    double obj = 0.0;
    if (callbackForGA(ctx, x, nullptr, &obj, nullptr, grad, jac, nullptr, nullptr, ctx->userParams)) return 1;
    if (evalLoad(ctx->returnCode) == ZLV_RC_USER_TERMINATION || evalLoad(ctx->timeGateStopped) != 0) return -1;
    evalStore(ctx->returnCode, code);
    evalStore(ctx->solveState, state);
    evalStore(ctx->lastEvalOk, 1);
    return 0;
}

/* The Jacobian's triplets ordered by column, in Clp's column form. */
struct ColumnMatrix {
    ZlvScopedInts start, row;
    ZlvScopedDoubles value;
};

void columnForm(ZLV_context *ctx, const double *jac, ColumnMatrix *A)
{
    const int32_t n = ctx->app_n;
    const int64_t nnz = ctx->app_nnzJ;
    allocIntArray(ctx, &A->start.p, static_cast<uint64_t>(n) + 1);
    allocIntArray(ctx, &A->row.p, static_cast<uint64_t>(std::max<int64_t>(nnz, 1)));
    allocDoubleArray(ctx, &A->value.p, static_cast<uint64_t>(std::max<int64_t>(nnz, 1)));
    std::fill(A->start.p, A->start.p + n + 1, 0);
    for (int64_t k = 0; k < nnz; ++k) A->start.p[ctx->app_jacIndexVars[k] + 1]++;
    for (int32_t j = 0; j < n; ++j) A->start.p[j + 1] += A->start.p[j];
    ZlvScopedInts next;
    allocIntArray(ctx, &next.p, static_cast<uint64_t>(n) + 1);
    std::memcpy(next.p, A->start.p, sizeof(int32_t) * static_cast<size_t>(n));
    for (int64_t k = 0; k < nnz; ++k) {
        const int32_t at = next.p[ctx->app_jacIndexVars[k]]++;
        A->row.p[at] = ctx->app_jacIndexCons[k];
        A->value.p[at] = jac[k];
    }
}

/* The descent of the objective along d (minimising) and the sum of the
 * magnitudes of its terms. */
double descentAlong(const ZLV_context *ctx, const double *grad, const double *d, double *scale)
{
    const double sign = ctx->objGoal == 1 ? -1.0 : 1.0;
    double s = 0.0;
    *scale = 0.0;
    for (int32_t j = 0; j < ctx->app_n; ++j) {
        s += grad[j] * d[j];
        *scale += std::fabs(grad[j] * d[j]);
    }
    return sign * s;
}

/* Our own judgement of the LP solver's direction: d is put inside the
 * bounds of the cone (a bounded side moves by no more than the LP
 * solver's tolerance), then every row side must hold within rounding and
 * the objective must fall. */
bool directionHolds(ZLV_context *ctx, const double *grad, const double *jac, double *d)
{
    const int32_t n = ctx->app_n, m = ctx->app_m;
    const double B = ctx->bndrange;
    for (int32_t j = 0; j < n; ++j) {
        if (ctx->app_xLoBnds[j] > -B) d[j] = std::max(d[j], 0.0);
        if (ctx->app_xUpBnds[j] < B) d[j] = std::min(d[j], 0.0);
    }
    ZlvScopedDoubles Ad, size;
    allocDoubleArray(ctx, &Ad.p, static_cast<uint64_t>(std::max(m, 1)));
    allocDoubleArray(ctx, &size.p, static_cast<uint64_t>(std::max(m, 1)));
    std::fill(Ad.p, Ad.p + std::max(m, 1), 0.0);
    std::fill(size.p, size.p + std::max(m, 1), 0.0);
    for (int64_t k = 0; k < ctx->app_nnzJ; ++k) {
        const double t = jac[k] * d[ctx->app_jacIndexVars[k]];
        Ad.p[ctx->app_jacIndexCons[k]] += t;
        size.p[ctx->app_jacIndexCons[k]] += std::fabs(t);
    }
    for (int32_t i = 0; i < m; ++i) {
        const double slack = kRounding * size.p[i];
        if (ctx->app_cUpBnds[i] < B && Ad.p[i] > slack) return false;
        if (ctx->app_cLoBnds[i] > -B && Ad.p[i] < -slack) return false;
    }
    double scale = 0.0;
    const double fall = descentAlong(ctx, grad, d, &scale);
    return scale > 0.0 && fall < -kFall * scale;
}

/* The cone cut to the unit box, minimising the objective over it: 1 with
 * the LP solver's direction in d when the objective falls along it, 0 when
 * it does not, kRayConeUnsettled when the LP solver did not end optimal. */
int solveCone(ZLV_context *ctx, const double *grad, const ColumnMatrix &A, double *d)
{
    const int32_t n = ctx->app_n, m = ctx->app_m;
    const double B = ctx->bndrange;
    ZlvScopedDoubles colLo, colUp, rowLo, rowUp;
    allocDoubleArray(ctx, &colLo.p, static_cast<uint64_t>(n));
    allocDoubleArray(ctx, &colUp.p, static_cast<uint64_t>(n));
    allocDoubleArray(ctx, &rowLo.p, static_cast<uint64_t>(std::max(m, 1)));
    allocDoubleArray(ctx, &rowUp.p, static_cast<uint64_t>(std::max(m, 1)));
    for (int32_t j = 0; j < n; ++j) {
        colLo.p[j] = ctx->app_xLoBnds[j] > -B ? 0.0 : -1.0;
        colUp.p[j] = ctx->app_xUpBnds[j] < B ? 0.0 : 1.0;
    }
    for (int32_t i = 0; i < m; ++i) {
        rowLo.p[i] = ctx->app_cLoBnds[i] > -B ? 0.0 : -kClpInf;
        rowUp.p[i] = ctx->app_cUpBnds[i] < B ? 0.0 : kClpInf;
    }
    struct ModelGuard {
        Clp_Simplex *lp;
        ~ModelGuard() { Clp_deleteModel(lp); }
    } model{Clp_newModel()};
    if (model.lp == nullptr) return kRayConeUnsettled;
    Clp_setLogLevel(model.lp, 0);
    Clp_setPrimalTolerance(model.lp, kClpTol);
    Clp_setDualTolerance(model.lp, kClpTol);
    Clp_setMaximumIterations(model.lp, 100 * (n + m) + 1000);
    const double used = ctx->timers != nullptr ? elapsedRealTime(ctx->timers, 0) : 0.0;
    Clp_setMaximumSeconds(model.lp, std::max(0.01, std::min(ctx->maxtimecpu, ctx->maxtime_real) - used));
    if (Clp_loadProblem(model.lp, n, m, A.start.p, A.row.p, A.value.p, colLo.p, colUp.p, grad, rowLo.p, rowUp.p) !=
        0)
        return kRayConeUnsettled;
    Clp_setObjSense(model.lp, ctx->objGoal == 1 ? -1.0 : 1.0);
    if (Clp_initialPrimalSolve(model.lp) < 0 || Clp_status(model.lp) != 0) return kRayConeUnsettled;
    std::memcpy(d, Clp_primalColumnSolution(model.lp), sizeof(double) * static_cast<size_t>(n));
    double scale = 0.0;
    return descentAlong(ctx, grad, d, &scale) < 0.0 ? 1 : 0;
}

} // namespace

int rayConeHoldsDescent(ZLV_context *ctx, const double *x)
{
    if (x == nullptr || !coneApplies(ctx)) return kRayConeUnsettled;
    const int32_t n = ctx->app_n;
    ZlvScopedDoubles grad, jac, d;
    allocDoubleArray(ctx, &grad.p, static_cast<uint64_t>(n));
    allocDoubleArray(ctx, &jac.p, static_cast<uint64_t>(std::max<int64_t>(ctx->app_nnzJ, 1)));
    allocDoubleArray(ctx, &d.p, static_cast<uint64_t>(n));
    const int got = derivativesAt(ctx, x, grad.p, jac.p);
    if (got <= 0) return got < 0 ? -1 : kRayConeUnsettled;
    for (int32_t j = 0; j < n; ++j)
        if (!std::isfinite(grad.p[j]) || !Clp_valueWithinLimits(grad.p[j])) return kRayConeUnsettled;
    for (int64_t k = 0; k < ctx->app_nnzJ; ++k)
        if (!std::isfinite(jac.p[k]) || !Clp_valueWithinLimits(jac.p[k])) return kRayConeUnsettled;
    ColumnMatrix A;
    columnForm(ctx, jac.p, &A);
    const int found = solveCone(ctx, grad.p, A, d.p);
    if (found != 1) return found;
    return directionHolds(ctx, grad.p, jac.p, d.p) ? 1 : 0;
}
