/*
 * minlpNlpCuts.cpp -- what the two generators of cuts from an NLP
 * relaxation share: the guards, the candidates, the classification of the
 * barrier rows, the clean-up and scatter of a cut row, the hook after a
 * node relaxation, the acceptance test and the transfers into a pool.
 */
#include "minlp/minlpNlpCuts.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "api/zvModel.h"
#include "api/zvQuadStruct.h"
#include "context/zlvMemory.h"
#include "context/zlvScopedArray.h"
#include "minlp/minlpNlpCutsLayout.h"
#include "presolve/presolveConvexity.h"
#include "state/minlpCutStats.h"

namespace {

constexpr double kEps = 2.220446049250313e-16;
constexpr int32_t kMaxCandidates = 100;
constexpr double kFracTol = 0.01;

void atomicAdd(int32_t *counter, int32_t v) { __atomic_fetch_add(counter, v, __ATOMIC_RELAXED); }

/* Moves the stored cuts of one family into the pool. */
void transferCuts(ZLV_context *main, ZLV_context *node, MINLP_cut_pool *pool, int32_t numCuts, const double *coefs,
                  const double *rhs, int32_t level, int32_t type, int32_t family, int32_t *status)
{
    const int32_t n = node->app_n;
    const double *x = node->app_x;
    int32_t accepted = 0;
    if (numCuts > 0 && n > 0 && x != nullptr && coefs != nullptr && rhs != nullptr) {
        ZlvScopedInts colsBuf;
        ZlvScopedDoubles valsBuf;
        int32_t *&cols = colsBuf.p;
        double *&vals = valsBuf.p;
        allocIntArray(node, &cols, static_cast<uint64_t>(n));
        allocDoubleArray(node, &vals, static_cast<uint64_t>(n));
        for (int32_t k = 0; k < numCuts; ++k) {
            const double *row = coefs + static_cast<int64_t>(k) * n;
            if (!CUTSacceptCut(n, row, x, nullptr, level, rhs[k], node->feastolabs, nullptr)) continue;
            int32_t len = 0;
            for (int32_t j = 0; j < n; ++j) {
                if (std::fabs(row[j]) <= kEps) continue;
                cols[len] = j;
                vals[len++] = row[j];
            }
            int32_t index = 0;
            poolNewCut(pool, &index);
            poolSetCutScope(pool, index, 2);
            poolSetCutType(pool, index, type);
            poolSetCutRow(pool, len, index, cols, vals, -DBL_MAX, rhs[k]);
            ++accepted;
        }
    }
    atomicAdd(&main->cutStats[family].passesRun, 1);
    atomicAdd(&main->cutStats[family].cutsAdded, accepted);
    *status = 1;
}

/* A quadratic row of a problem not known to be convex: convex on its own
 * when the quadratic part of the user constraint behind it (a model of the
 * modelling API only) is semidefinite in the direction its bound asks. */
bool quadraticRowConvex(ZLV_context *ctx, int32_t con)
{
    if (!ctx->isNewApi || ctx->model == nullptr || ctx->model->quadStruct == nullptr ||
        ctx->conUserToInternal == nullptr || ctx->model->quadStruct->conStarts == nullptr)
        return false;
    const ZV_quadratic_structure *q = ctx->model->quadStruct;
    /* The second row of a split range row stands for the same constraint. */
    int32_t first = con;
    if (ctx->pre_splitPartner != nullptr && con >= ctx->pre_splitConStart && ctx->pre_splitPartner[con] >= 0)
        first = ctx->pre_splitPartner[con];
    int32_t user = -1;
    for (int32_t i = 0; i < ctx->app_m && user < 0; ++i)
        if ((ctx->conRemoved == nullptr || ctx->conRemoved[i] == 0) && ctx->conUserToInternal[i] == first) user = i;
    if (user < 0) return false;
    const int64_t begin = q->conStarts[user], end = q->conStarts[user + 1];
    if (end <= begin) return false;
    ZlvScopedInts w1Buf, w2Buf;
    int32_t *&w1 = w1Buf.p;
    int32_t *&w2 = w2Buf.p;
    const uint64_t len = static_cast<uint64_t>(std::max(ctx->app_n, 1));
    allocIntArray(ctx, &w1, len);
    allocIntArray(ctx, &w2, len);
    const int negative = nlpCutsFiniteLower(ctx, ctx->pre_cLoBnds[con]) ? 1 : 0;
    return detectConvexity(ctx, negative, ctx->app_n, end - begin, q->termCoefs + begin, nullptr,
                           q->termVars1 + begin, q->termVars2 + begin, w1, w2) != 0;
}

} // namespace

/* ---- Layout helpers ----------------------------------------------------------- */

void nlpCutsRowConstraints(ZLV_context *ctx, int32_t *rowCon)
{
    const NlpCutLayout L(ctx);
    std::fill(rowCon, rowCon + std::max(L.R, 0), -1);
    const int32_t *rowOf = ctx->bar.barRowOfCon;
    if (rowOf == nullptr) return;
    for (int32_t con = 0; con < ctx->pre_m; ++con) {
        const int32_t r = rowOf[con];
        if (r >= 0 && r < ctx->bar.barFirstFixedRow && r < L.R) rowCon[r] = con;
    }
}

bool nlpCutsProblemConvex(const ZLV_context *ctx) { return ctx->isConvex == 1 || ctx->consConvex != 0; }

bool nlpCutsConLinear(const ZLV_context *ctx, int32_t con)
{
    if (ctx->pre_conType == nullptr) return false;
    const int32_t t = ctx->pre_conType[con];
    return t == 1 || t == -1;
}

bool nlpCutsFiniteLower(const ZLV_context *ctx, double lo) { return lo > -ctx->bndrange; }
bool nlpCutsFiniteUpper(const ZLV_context *ctx, double up) { return up < ctx->bndrange; }

/* ---- Guards and candidates ---------------------------------------------------- */

int32_t CUTSnlpProblemNotHandled(const ZLV_context *ctx)
{
    const ZLV_barrier_state &b = ctx->bar;
    /* Without the final iterate of an interior-point run there is nothing
     * to read. */
    if (!b.initialized || ctx->barPrimalWork == nullptr || b.barC == nullptr || b.barLambda == nullptr ||
        b.barJac == nullptr)
        return 1;
    if (b.conesTotalDim > 0 || b.isSOCP || b.numReformVars > 0) return 1;
    if (b.barNumPenaltyVars > 0 || (b.barRelaxOn && b.barNumRelaxVars > 0)) return 1;
    if (b.barNumVars != ctx->pre_n) return 1;
    if (b.barNumFixedRows > 0 || ctx->pre_numFixedVars > 0) return 1;
    for (int32_t i = 0; i < ctx->pre_n; ++i)
        if (ctx->pre_xLoBnds != nullptr && ctx->pre_xUpBnds != nullptr && ctx->pre_xLoBnds[i] == ctx->pre_xUpBnds[i])
            return 1;
    return 0;
}

int32_t CUTSfindNlpCandidates(ZLV_context *ctx, int32_t *types, int32_t *candidates)
{
    const int32_t n = ctx->pre_n;
    std::fill(types, types + n, 0);
    std::fill(candidates, candidates + n, 0);
    int32_t k = 0;
    for (int32_t i = 0; i < ctx->app_n && k < n; ++i) {
        if (ctx->varRemoved != nullptr && ctx->varRemoved[i] != 0) continue;
        types[k++] = ctx->mipVarTypes != nullptr ? ctx->mipVarTypes[i] : 0;
    }
    const double *z = ctx->barPrimalWork;
    int32_t count = 0;
    for (int32_t j = 0; j < n && count < kMaxCandidates; ++j) {
        if (types[j] != 1 && types[j] != 2) continue;
        const double x = z[j];
        if (std::fabs(x - std::floor(x)) > kFracTol && std::fabs(x - std::ceil(x)) > kFracTol) {
            candidates[j] = 1;
            ++count;
        }
    }
    return count;
}

/* ---- Row classification ------------------------------------------------------- */

void CUTSfreeUncertainRows(MINLP_uncertain_rows *u)
{
    freeIntArray(&u->rows);
    freeIntArray(&u->pivots);
    freeDoubleArray(&u->gathered);
    freeDoubleArray(&u->columns);
    freeDoubleArray(&u->matrix);
    u->count = 0;
    u->factored = 0;
    u->info = 0;
}

int32_t CUTSclassifyActiveRows(ZLV_context *ctx, int32_t *marks, MINLP_uncertain_rows *uncertain, int32_t mode)
{
    const NlpCutLayout L(ctx);
    const ZLV_barrier_state &b = ctx->bar;
    const double *z = ctx->barPrimalWork;
    const double *h = b.barC, *y = b.barLambda;
    const bool convex = nlpCutsProblemConvex(ctx);
    std::fill(marks, marks + L.R, 0);

    ZlvScopedInts rowConBuf;
    int32_t *&rowCon = rowConBuf.p;
    allocIntArray(ctx, &rowCon, static_cast<uint64_t>(std::max(L.R, 1)));
    nlpCutsRowConstraints(ctx, rowCon);

    auto measure = [&](int32_t r) {
        const int32_t s = L.slackOfRow(r);
        return s >= 0 ? std::fabs(h[r] + z[s]) : std::fabs(h[r]);
    };
    double e = ctx->feastol, tau = ctx->opttol;
    if (mode == 1) {
        /* Lift-and-project takes the rows within 0.3 of the largest
         * distance, but never fewer than those within the feasibility
         * tolerance: where every inequality row is active (a vertex of two
         * rows) the largest distance is an active row's own, and 0.3 of it
         * left out every row whenever the node solve ended with its rows
         * between 0.3 feastol and feastol from their bounds, which the
         * rounding of the last factorizations decides. A row within
         * feastol is active as far as the node solve can tell, and a valid
         * row more in the cut LP leaves every cut valid. */
        double largest = 0.0;
        for (int32_t r = L.nEq; r < L.nEq + L.nIneq; ++r) largest = std::max(largest, measure(r));
        e = std::max(ctx->feastol, 0.3 * largest);
        tau = 0.0;
    }
    auto passes = [&](int32_t r) {
        double o = 1.0;
        const int32_t con = rowCon[r];
        if (con >= 0 && ctx->pre_cScaleFactors != nullptr) o = std::max(1.0, ctx->pre_cScaleFactors[con]);
        return measure(r) / o < e && std::fabs(y[r]) > tau;
    };

    int32_t count = 0;
    int32_t numUncertain = 0;
    /* First pass marks, second (mode 0, non-convex) lists the uncertain rows. */
    int32_t *uncertainFlag = nullptr;
    struct ReleaseFlags {
        int32_t **p;
        ~ReleaseFlags() { freeIntArray(p); }
    } releaseFlags{&uncertainFlag};
    allocIntArray(ctx, &uncertainFlag, static_cast<uint64_t>(std::max(L.R, 1)));
    auto markUncertain = [&](int32_t r) {
        if (mode == 0 && !convex) {
            uncertainFlag[r] = 1;
            ++numUncertain;
        }
    };
    const int32_t activeMark = mode == 0 ? 1 : 2;

    for (int32_t r = 0; r < L.nEq; ++r) {
        if (!passes(r)) continue;
        const int32_t con = rowCon[r];
        if (con < 0 || nlpCutsConLinear(ctx, con)) {
            marks[r] = 1;
            ++count;
        } else if (convex) {
            marks[r] = activeMark;
            ++count;
        } else {
            markUncertain(r);
        }
    }
    for (int32_t r = L.nEq; r < L.R; ++r) {
        if (!(L.isIneqRow(r) || L.isBoundRow(r))) continue;
        const int32_t con = L.isIneqRow(r) ? rowCon[r] : -1;
        if (con < 0 || nlpCutsConLinear(ctx, con)) {
            if (passes(r)) {
                marks[r] = 1;
                ++count;
            }
            continue;
        }
        if (convex) {
            if (mode == 1) marks[r] = 2;
            else if (passes(r)) marks[r] = 1;
            ++count;
            continue;
        }
        /* A general or quadratic row of a problem not known to be convex:
         * its linearisation is no outer approximation we could vouch for,
         * unless the row's own quadratic part is convex. */
        const bool quadratic = ctx->pre_conType[con] == 2;
        if (quadratic && (mode == 1 || passes(r))) {
            if (quadraticRowConvex(ctx, con)) {
                marks[r] = activeMark;
                ++count;
            } else if (mode == 0) {
                markUncertain(r);
            }
            continue;
        }
        if (mode == 0 && passes(r)) markUncertain(r);
    }

    if (uncertain != nullptr) {
        CUTSfreeUncertainRows(uncertain);
        uncertain->count = numUncertain;
        if (numUncertain > 0) {
            const uint64_t c = static_cast<uint64_t>(numUncertain);
            const uint64_t rows = static_cast<uint64_t>(std::max(L.R, 1));
            allocIntArray(ctx, &uncertain->rows, c);
            allocIntArray(ctx, &uncertain->pivots, c);
            allocDoubleArray(ctx, &uncertain->gathered, c);
            allocDoubleArray(ctx, &uncertain->columns, rows * c);
            allocDoubleArray(ctx, &uncertain->matrix, c * c);
            int32_t k = 0;
            for (int32_t r = 0; r < L.R; ++r)
                if (uncertainFlag[r]) uncertain->rows[k++] = r;
        }
    }
    return count;
}

/* ---- Cut rows ------------------------------------------------------------------- */

void CUTSdropTinyCoefs(ZLV_context *ctx, double *row)
{
    for (int32_t i = 0; i < ctx->pre_n; ++i) {
        const double c = row[i], a = std::fabs(c);
        if (!(a > kEps && a < 1e-8)) continue;
        if ((c < 0.0 && nlpCutsFiniteUpper(ctx, ctx->pre_xUpBnds[i])) ||
            (c > 0.0 && nlpCutsFiniteLower(ctx, ctx->pre_xLoBnds[i])))
            row[i] = 0.0;
    }
}

void CUTSscatterToUserVars(ZLV_context *ctx, const double *row, double *userRow)
{
    int32_t k = 0;
    for (int32_t i = 0; i < ctx->app_n; ++i) {
        if (ctx->varRemoved != nullptr && ctx->varRemoved[i] != 0) userRow[i] = 0.0;
        else userRow[i] = k < ctx->pre_n ? row[k++] : 0.0;
    }
}

int32_t CUTSacceptCut(int32_t n, const double *coefs, const double *x, int32_t *nonzeros, int32_t level,
                      double rhs, double tol, double *largest)
{
    double activity = 0.0, big = 0.0, small = DBL_MAX;
    int32_t count = 0;
    for (int32_t j = 0; j < n; ++j) {
        const double a = std::fabs(coefs[j]);
        if (a <= kEps) continue;
        activity += coefs[j] * x[j];
        ++count;
        big = std::max(big, a);
        small = std::min(small, a);
    }
    if (nonzeros != nullptr) *nonzeros = count;
    if (largest != nullptr) *largest = big;
    if (level <= 0) return 1;
    if (std::max(1.0, std::fabs(rhs)) * tol >= activity - rhs) return 0;
    if (level >= 2 && count > 0 && big >= 1e6 * small) return 0;
    if (level >= 3 && n > 9 && count > 0.35 * n) return 0;
    return 1;
}

/* ---- Hook, transfers, release ------------------------------------------------- */

void CUTSafterNodeRelaxation(ZLV_context *ctx)
{
    if (!ctx->isMipNodeSolve || ctx->algorithmInUse != 1 || ctx->solveState != ZLV_STATE_FINISHED ||
        ctx->returnCode != 0)
        return;
    if (ctx->nlpMirRequested) ctx->nlpMirStatus = CUTScomputeNlpMir(ctx);
    if (ctx->liftProjectRequested) ctx->liftProjectStatus = CUTScomputeLiftProject(ctx);
}

void CUTSaddNlpMirCutsToPool(ZLV_context *main, ZLV_context *node, MINLP_cut_pool *pool)
{
    transferCuts(main, node, pool, node->numNlpMirCuts, node->nlpMirCoefs, node->nlpMirRhs, 1, MINLP_CUT_MIR,
                 MINLP_FAMILY_MIR, &node->nlpMirStatus);
}

void CUTSaddLiftProjectCutsToPool(ZLV_context *main, ZLV_context *node, MINLP_cut_pool *pool)
{
    transferCuts(main, node, pool, node->numLiftProjectCuts, node->liftProjectCoefs, node->liftProjectRhs, 3,
                 MINLP_CUT_LIFTPROJECT, MINLP_FAMILY_LIFTPROJECT, &node->liftProjectStatus);
}

void CUTSfreeNlpCuts(ZLV_context *ctx)
{
    freeDoubleArray(&ctx->nlpMirCoefs);
    freeDoubleArray(&ctx->nlpMirRhs);
    freeDoubleArray(&ctx->liftProjectCoefs);
    freeDoubleArray(&ctx->liftProjectRhs);
    ctx->numNlpMirCuts = 0;
    ctx->numLiftProjectCuts = 0;
}
