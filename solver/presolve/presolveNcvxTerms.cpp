/*
 * presolveNcvxTerms.cpp -- the reformulation of product and square terms
 * for the auxiliary model of a non-convex start point: term by term, a
 * quadratic term of an open row stays (a convex square), drops out (an
 * objective term whose replacement the objective would push without
 * bound), or becomes a new variable w = x_i x_j (or x_i^2) that takes the
 * term's coefficient in its row and is tied to its variables by bounds,
 * envelope rows or a penalty row with a matching penalty in the objective.
 *
 * A row is open when it is the objective and counts neither as convex nor
 * as convexified, or a constraint whose convexity flag is 0 or absent and
 * that was not convexified.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "api/zelvio.h"
#include "api/zvLinearStruct.h"
#include "api/zvModel.h"
#include "api/zvQuadStruct.h"
#include "context/zlvMemory.h"
#include "context/zlvScopedArray.h"
#include "presolve/presolveNcvx.h"

namespace {

// kKeep only means that the term gets no new variable. It covers squares that stay, objective
// terms that drop out and every term of a row that is not open.
enum : int32_t { kKeep = 0, kEnvelope = 1, kPenalty = 2 };

const ZV_quadratic_structure *quad(const ZLV_context *ctx)
{
    return ctx->model->quadStruct;
}

bool minimising(const ZLV_context *ctx)
{
    // A goal other than maximize, whatever its value, counts as minimising.
    return ctx->objGoal != ZLV_OBJGOAL_MAXIMIZE;
}

bool objectiveOpen(int32_t objConvex, int32_t objConvexified)
{
    return !objConvex && !objConvexified;
}

bool constraintOpen(const int32_t *conFlags, const int32_t *conConvexified, int32_t r)
{
    // Only a flag of exactly 0 opens a row, so flags still at -1 must be completed first. Without
    // flags every row is open unless it was convexified.
    return (conFlags == nullptr || conFlags[r] == 0) && !(conConvexified != nullptr && conConvexified[r]);
}

/* Both variables of term k have only finite bounds. */
bool boundsFinite(const ZLV_context *ctx, int32_t i, int32_t j)
{
    return ncvxFinite(ctx, ctx->app_xLoBnds[i]) && ncvxFinite(ctx, ctx->app_xUpBnds[i]) &&
           ncvxFinite(ctx, ctx->app_xLoBnds[j]) && ncvxFinite(ctx, ctx->app_xUpBnds[j]);
}

/* The terms of [first, end) in the order the reformulation walks them:
 * the objective's, then each constraint's. */
template <class F>
void forEachTerm(const ZLV_context *ctx, F &&body)
{
    // k indexes the whole term array, so kinds and keep can be read with it directly; r is -1 for
    // the objective. Without conStarts only the objective's terms are walked.
    const ZV_quadratic_structure *q = quad(ctx);
    for (int64_t k = q->objRange[0]; k < q->objRange[1]; ++k) body(k, -1);
    if (q->conStarts == nullptr) return;
    for (int32_t r = 0; r < ctx->app_m; ++r)
        for (int64_t k = q->conStarts[r]; k < q->conStarts[r + 1]; ++k) body(k, r);
}

/* The pairs of bounds of an envelope row, in their order: (lo_i, lo_j),
 * (up_i, up_j) give >= rows, (lo_i, up_j), (up_i, lo_j) <= rows. */
struct Pair {
    // The bounds taken for x_i and x_j. The row comes from the sign of (x_i - bi)(x_j - bj), which
    // is why both must be finite.
    double bi, bj;
    bool finite;
    bool lower; /* a >= row */
};

// Two lower or two upper bounds make (x_i - bi)(x_j - bj) >= 0, a lower and an upper one make it
// <= 0. With w for x_i x_j this expands to w - bj x_i - bi x_j >= (or <=) -bi bj.
void envelopePairs(const ZLV_context *ctx, int32_t i, int32_t j, Pair out[4])
{
    const double li = ctx->app_xLoBnds[i], ui = ctx->app_xUpBnds[i];
    const double lj = ctx->app_xLoBnds[j], uj = ctx->app_xUpBnds[j];
    out[0] = {li, lj, ncvxFinite(ctx, li) && ncvxFinite(ctx, lj), true};
    out[1] = {ui, uj, ncvxFinite(ctx, ui) && ncvxFinite(ctx, uj), true};
    out[2] = {li, uj, ncvxFinite(ctx, li) && ncvxFinite(ctx, uj), false};
    out[3] = {ui, lj, ncvxFinite(ctx, ui) && ncvxFinite(ctx, lj), false};
}

/* The constraint entry arrays of the child, filled in walking order. */
struct ConEntries {
    std::vector<int> cons, vars;
    std::vector<double> coefs;
    void add(int r, int v, double c)
    {
        cons.push_back(r);
        vars.push_back(v);
        coefs.push_back(c);
    }
};

/* The envelope rows of product term (i, j) with variable w. */
void addMcCormickRows(ZLV_context *ctx, ZLV_context *child, ConEntries &entries, int32_t i, int32_t j, int32_t w,
                      int32_t *nextRow)
{
    Pair pairs[4];
    envelopePairs(ctx, i, j, pairs);
    for (const Pair &p : pairs) {
        if (!p.finite) continue;
        // countMcCormickRows skips the same pairs. If the two tests differed, the row numbers
        // handed out here would no longer match the rows created beforehand.
        if (p.bi == 0.0 && p.bj == 0.0) {
            /* The row would read w >= 0 (or w <= 0): a bound says it. */
            if (p.lower) ZV_set_var_lobnd(child, w, 0.0);
            else ZV_set_var_upbnd(child, w, 0.0);
            continue;
        }
        // The row already exists in the child; this only takes the next number. Each variable gets
        // the other one's bound as coefficient: with x_i in [1,3] and x_j in [2,5] the first pair
        // gives w - 2 x_i - x_j >= -2.
        const int32_t row = (*nextRow)++;
        entries.add(row, w, 1.0);
        entries.add(row, i, -p.bj);
        entries.add(row, j, -p.bi);
        if (p.lower) ZV_set_con_lobnd(child, row, -p.bi * p.bj);
        else ZV_set_con_upbnd(child, row, -p.bi * p.bj);
    }
}

/* The bounds of w = x_i^2. */
void squareBounds(ZLV_context *ctx, ZLV_context *child, int32_t i, int32_t w)
{
    const double lo = ctx->app_xLoBnds[i], up = ctx->app_xUpBnds[i];
    // The lower bound rises above 0 only for a positive lo, and an upper bound needs both ends
    // finite. So [2,3] gives [4,9], [-3,2] gives [0,9], and [-5,-2] gives [0,25].
    ZV_set_var_lobnd(child, w, ncvxFinite(ctx, lo) && lo > 0.0 ? lo * lo : 0.0);
    if (ncvxFinite(ctx, lo) && ncvxFinite(ctx, up))
        ZV_set_var_upbnd(child, w, up < 0.0 || std::fabs(up) < std::fabs(lo) ? lo * lo : up * up);
}

/* sigma of a penalty row and rho of its objective penalty. */
void penaltySigns(const ZLV_context *ctx, int32_t r, double c, double q, double *sigma, double *rho)
{
    const bool min = minimising(ctx);
    // The penalty row reads sigma (x_i x_j - w) >= 0, so sigma picks the side on which w may leave
    // the product. Here it is the side the objective favours: minimising 3 x_i x_j gives sigma 1
    // and w <= x_i x_j, and the penalty then charges for the gap.
    if (r < 0) {
        *sigma = min ? (c >= 0.0 ? 1.0 : -1.0) : (c <= 0.0 ? 1.0 : -1.0);
    } else {
        // For a one-sided row, w may leave the product only in the direction that makes the row
        // easier to meet. A row with both sides finite gets -1 for any non-zero c.
        const bool up = ncvxFinite(ctx, ctx->app_cUpBnds[r]), lo = ncvxFinite(ctx, ctx->app_cLoBnds[r]);
        *sigma = (up && c < 0.0) || (lo && c > 0.0) ? -1.0 : 1.0;
    }
    *rho = min ? q : -q;
}

} // namespace

int64_t markUnboundedObjTerms(ZLV_context *ctx, int32_t *drop)
{
    const ZV_quadratic_structure *q = quad(ctx);
    const bool min = minimising(ctx);
    int64_t count = 0;
    for (int64_t k = q->objRange[0]; k < q->objRange[1]; ++k) {
        // drop is indexed from the objective's first term, unlike keep and kinds, which use k
        // itself.
        const int64_t t = k - q->objRange[0];
        const int32_t i = q->termVars1[k], j = q->termVars2[k];
        const double c = ncvxUserCoef(q, k);
        const bool loI = ncvxFinite(ctx, ctx->app_xLoBnds[i]), upI = ncvxFinite(ctx, ctx->app_xUpBnds[i]);
        const bool loJ = ncvxFinite(ctx, ctx->app_xLoBnds[j]), upJ = ncvxFinite(ctx, ctx->app_xUpBnds[j]);
        drop[t] = 0;
        // An objective that pushes w down needs one of the >= envelope rows, one that pushes it up
        // needs a <= row. With x_i, x_j >= 0 and no upper bounds, minimising 2 x_i x_j keeps its
        // term, while -2 x_i x_j is marked. A zero coefficient is not marked.
        if ((min && c > 0.0) || (!min && c < 0.0)) drop[t] = !((loI && loJ) || (upI && upJ));
        else if ((min && c < 0.0) || (!min && c > 0.0)) drop[t] = !((loI && upJ) || (upI && loJ));
        count += drop[t];
    }
    return count;
}

int64_t markConvexSquares(ZLV_context *ctx, int32_t *keep, int32_t objConvex, const int32_t *conFlags,
                          int32_t objConvexified, const int32_t *conConvexified)
{
    const ZV_quadratic_structure *q = quad(ctx);
    const bool min = minimising(ctx);
    const bool objOpen = objectiveOpen(objConvex, objConvexified);
    // The walk returns early for products, so their marks have to be cleared here.
    std::fill(keep, keep + q->numTerms, 0);
    int64_t count = 0;
    forEachTerm(ctx, [&](int64_t k, int32_t r) {
        if (q->termVars1[k] != q->termVars2[k]) return;
        const double c = ncvxUserCoef(q, k);
        bool convex = false;
        if (r < 0) {
            convex = objOpen && ((min && c > 0.0) || (!min && c < 0.0));
        } else if (constraintOpen(conFlags, conConvexified, r)) {
            convex = (c > 0.0 && ncvxFinite(ctx, ctx->app_cUpBnds[r])) ||
                     (c < 0.0 && ncvxFinite(ctx, ctx->app_cLoBnds[r]));
        }
        keep[k] = convex ? 1 : 0;
        count += keep[k];
    });
    return count;
}

int64_t markPenaltyRowsInfinite(ZLV_context *ctx, int32_t *kinds)
{
    const ZV_quadratic_structure *q = quad(ctx);
    int64_t count = 0;
    forEachTerm(ctx, [&](int64_t k, int32_t r) {
        // Works only on kinds already set to kEnvelope, so it must run after they are filled in.
        // Objective terms are left to reformulateTerms.
        if (r < 0 || kinds[k] != kEnvelope) return;
        if (boundsFinite(ctx, q->termVars1[k], q->termVars2[k])) return;
        kinds[k] = kPenalty;
        ++count;
    });
    return count;
}

int64_t markPenaltyRowsAll(ZLV_context *ctx, int32_t *kinds)
{
    int64_t count = 0;
    forEachTerm(ctx, [&](int64_t k, int32_t r) {
        if (r < 0 || kinds[k] != kEnvelope) return;
        kinds[k] = kPenalty;
        ++count;
    });
    return count;
}

int64_t countMcCormickRows(ZLV_context *ctx, const int32_t *kinds)
{
    const ZV_quadratic_structure *q = quad(ctx);
    int64_t rows = 0;
    forEachTerm(ctx, [&](int64_t k, int32_t) {
        const int32_t i = q->termVars1[k], j = q->termVars2[k];
        // Squares are tied by bounds on w alone and need no rows.
        if (kinds[k] != kEnvelope || i == j) return;
        Pair pairs[4];
        envelopePairs(ctx, i, j, pairs);
        // With x_i in [0,4] and x_j in [0,5] the pair (0,0) becomes a bound, so the count is 3.
        for (const Pair &p : pairs) rows += p.finite && !(p.bi == 0.0 && p.bj == 0.0) ? 1 : 0;
    });
    return rows;
}

void buildTermReformulation(NcvxBuild *b, const int32_t *kinds)
{
    ZLV_context *ctx = b->ctx, *child = b->child;
    const ZV_quadratic_structure *q = quad(ctx);
    const ZV_linear_structure *lin = ctx->model->linStruct;

    // Variables and rows are counted first and created in one block each; the later walk only
    // numbers them.
    int64_t replaced = 0, penalties = 0;
    forEachTerm(ctx, [&](int64_t k, int32_t) {
        replaced += kinds[k] != kKeep ? 1 : 0;
        penalties += kinds[k] == kPenalty ? 1 : 0;
    });
    const int64_t envelopes = countMcCormickRows(ctx, kinds);
    // The new indices start at the child's running counts, so these must already include the cone
    // variables and rows of the convexified parts.
    const int32_t firstVar = b->numVars, firstRow = b->numCons;
    std::vector<int> index(static_cast<size_t>(std::max<int64_t>(replaced, penalties + envelopes)) + 1);
    if (replaced > 0) ZV_add_vars(child, static_cast<int>(replaced), index.data());
    if (penalties + envelopes > 0) ZV_add_cons(child, static_cast<int>(penalties + envelopes), index.data());

    /* The parent's linear structure as it stands. */
    if (lin != nullptr && lin->objTermCount > 0)
        ZV_add_obj_linear_struct(child, static_cast<int>(lin->objTermCount), lin->objVars, lin->objCoefs);
    if (lin != nullptr && lin->conTermCount > 0)
        ZV_add_con_linear_struct(child, lin->conTermCount, lin->conCons, lin->conVars, lin->conCoefs);

    std::vector<int> objVars;
    std::vector<double> objCoefs;
    ConEntries replacedEntries, rowEntries;
    int32_t w = firstVar, nextRow = firstRow;
    // Each replaced term gets its own w, even when the same product also occurs in another row.
    forEachTerm(ctx, [&](int64_t k, int32_t r) {
        if (kinds[k] == kKeep) return;
        const int32_t i = q->termVars1[k], j = q->termVars2[k];
        const double c = ncvxUserCoef(q, k);
        if (r < 0) {
            objVars.push_back(w);
            objCoefs.push_back(c);
        } else {
            replacedEntries.add(r, w, c);
        }
        // Squares get their bounds under either kind, so a penalty square still has w >= 0.
        if (i == j) squareBounds(ctx, child, i, w);
        if (kinds[k] == kEnvelope && i != j) addMcCormickRows(ctx, child, rowEntries, i, j, w, &nextRow);
        if (kinds[k] == kPenalty) {
            double sigma = 1.0, rho = 1.0;
            // objScale is at least as large as any objective coefficient, so the penalty on the
            // gap outweighs what an objective term gains from it. Minimising 3 x_i x_j with scale
            // 5 and a product of 4, w = 1 costs 3 + 15 = 18, while w = 4 costs 12.
            penaltySigns(ctx, r, c, b->objScale, &sigma, &rho);
            const int32_t row = nextRow++;
            ZV_set_con_lobnd(child, row, 0.0);
            ZV_add_con_quadratic_term(child, row, i, j, sigma);
            rowEntries.add(row, w, -sigma);
            // Together with the next call this adds sigma rho (x_i x_j - w) to the objective,
            // which is zero when w equals the product.
            ZV_add_obj_quadratic_term(child, i, j, sigma * rho);
            ZV_add_obj_linear_term(child, w, -sigma * rho);
        }
        ++w;
    });

    if (!objVars.empty())
        ZV_add_obj_linear_struct(child, static_cast<int>(objVars.size()), objVars.data(), objCoefs.data());
    /* The replaced terms' entries first, then those of the new rows. */
    ConEntries &all = replacedEntries;
    all.cons.insert(all.cons.end(), rowEntries.cons.begin(), rowEntries.cons.end());
    all.vars.insert(all.vars.end(), rowEntries.vars.begin(), rowEntries.vars.end());
    all.coefs.insert(all.coefs.end(), rowEntries.coefs.begin(), rowEntries.coefs.end());
    if (!all.cons.empty())
        ZV_add_con_linear_struct(child, static_cast<int64_t>(all.cons.size()), all.cons.data(), all.vars.data(),
                                 all.coefs.data());
    // Both counters now stand just past the blocks created above, provided the row count agreed
    // with the rows handed out.
    b->numVars = w;
    b->numCons = nextRow;
}

void addKeptSquares(ZLV_context *ctx, ZLV_context *child, const int32_t *keep)
{
    const ZV_quadratic_structure *q = quad(ctx);
    forEachTerm(ctx, [&](int64_t k, int32_t r) {
        if (!keep[k]) return;
        // Only squares carry a keep mark, so the first variable is enough.
        const int32_t i = q->termVars1[k];
        if (r < 0) ZV_add_obj_quadratic_term(child, i, i, ncvxUserCoef(q, k));
        else ZV_add_con_quadratic_term(child, r, i, i, ncvxUserCoef(q, k));
    });
}

void reformulateTerms(NcvxBuild *b)
{
    ZLV_context *ctx = b->ctx;
    const ZV_quadratic_structure *q = quad(ctx);
    const int32_t s = b->strategy;
    // The automatic choice -1 is treated exactly like hybrid.
    const bool linear = s == 1, penalty = s == 3, cvxquad = s == 4, hybrid = s == 2 || s == -1;
    const bool objOpen = objectiveOpen(b->objConvex, b->objConvexified);
    const int64_t numTerms = q->numTerms, numObj = q->objRange[1] - q->objRange[0];

    ZlvScopedInts drop, keep, kinds;
    allocIntArray(ctx, &drop.p, static_cast<uint64_t>(std::max<int64_t>(numObj, 1)));
    allocIntArray(ctx, &keep.p, static_cast<uint64_t>(std::max<int64_t>(numTerms, 1)));
    allocIntArray(ctx, &kinds.p, static_cast<uint64_t>(std::max<int64_t>(numTerms, 1)));
    if (objOpen) markUnboundedObjTerms(ctx, drop.p);
    // Under linear nothing is written to keep, yet the walk below reads it, so it counts on
    // allocIntArray handing out zeros.
    if (!linear) markConvexSquares(ctx, keep.p, b->objConvex, b->conFlags, b->objConvexified, b->conConvexified);

    forEachTerm(ctx, [&](int64_t k, int32_t r) {
        const bool open = r < 0 ? objOpen : constraintOpen(b->conFlags, b->conConvexified, r);
        bool replace = open && !keep.p[k];
        // A dropped term becomes kKeep without a keep mark, so nothing adds it to the child.
        // Penalty and hybrid ignore the drop marks: such a term has an infinite bound and gets a
        // penalty row instead.
        if (r < 0 && (linear || cvxquad) && drop.p[k - q->objRange[0]]) replace = false;
        kinds.p[k] = replace ? kEnvelope : kKeep;
    });
    if (penalty || hybrid) {
        // The two marking functions skip the objective, so its terms are switched here by the same
        // rule.
        for (int64_t k = q->objRange[0]; k < q->objRange[1]; ++k) {
            if (kinds.p[k] != kEnvelope) continue;
            if (penalty || !boundsFinite(ctx, q->termVars1[k], q->termVars2[k])) kinds.p[k] = kPenalty;
        }
        if (penalty) markPenaltyRowsAll(ctx, kinds.p);
        else markPenaltyRowsInfinite(ctx, kinds.p);
    }
    // Every kind must be final by now, because the numbers of new variables and rows are derived
    // from them.
    buildTermReformulation(b, kinds.p);
    if (!linear) addKeptSquares(ctx, b->child, keep.p);
}
