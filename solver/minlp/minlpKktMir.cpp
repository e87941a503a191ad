/*
 * minlpKktMir.cpp -- mixed-integer rounding cuts from tableau rows of the
 * KKT system (CUTScomputeNlpMir and its steps).
 */
#include "minlp/minlpKktMir.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "barrier/barrierLinsys.h"
#include "context/zlvMemory.h"
#include "context/zlvScopedArray.h"
#include "linalg/zlvLinpack.h"
#include "minlp/minlpNlpCutsLayout.h"

namespace {

// Upper limit on rec.excess. With excess 1000 the correction matrix is allocated as 1001 x 1001
// doubles, about 8 MB.
constexpr int32_t kMaxCorrection = 1000;
// With more uncertain rows than this the elimination in CUTScomputeTableauRow is skipped and L
// keeps its weights at those rows.
constexpr int32_t kMaxUncertain = 999;
constexpr double kEps = 2.220446049250313e-16;

/* Work vectors of the unit solves, for one run. */
struct KktSolveWork {
    double *rhs = nullptr;     /* P + R: right-hand side, then the solution */
    double *primal = nullptr;  /* P */
    double *dual = nullptr;    /* R */
    double *reduced = nullptr; /* three vectors of the system's order */
    double *best = nullptr;
    double *x = nullptr;
    ~KktSolveWork()
    {
        freeDoubleArray(&rhs);
        freeDoubleArray(&primal);
        freeDoubleArray(&dual);
        freeDoubleArray(&reduced);
        freeDoubleArray(&best);
        freeDoubleArray(&x);
    }
};

// Sizes the vectors from the layout. The system's order is clamped at 0 before the cast, since a
// negative int32_t turned into uint64_t would become a huge length, and it is then raised to P + R
// if smaller.
void allocSolveWork(ZLV_context *ctx, KktSolveWork *w)
{
    const NlpCutLayout L(ctx);
    const uint64_t full = static_cast<uint64_t>(L.P) + static_cast<uint64_t>(L.R);
    const uint64_t dim = std::max<uint64_t>(static_cast<uint64_t>(std::max(ctx->lsys.kkt.dim, 0)), full);
    allocDoubleArray(ctx, &w->rhs, full + 1);
    allocDoubleArray(ctx, &w->primal, static_cast<uint64_t>(L.P) + 1);
    allocDoubleArray(ctx, &w->dual, static_cast<uint64_t>(L.R) + 1);
    allocDoubleArray(ctx, &w->reduced, dim + 1);
    allocDoubleArray(ctx, &w->best, dim + 1);
    allocDoubleArray(ctx, &w->x, dim + 1);
}

/* Solves with the unit right-hand side at position pos of the full vector
 * (primal unknowns, then rows) and leaves the solution (rows not negated)
 * in w->rhs. Returns 0, or nonzero when the solve failed. */
int unitSolve(ZLV_context *ctx, KktSolveWork *w, int32_t pos)
{
    const NlpCutLayout L(ctx);
    const size_t full = static_cast<size_t>(L.P) + static_cast<size_t>(L.R);
    // The previous solution still sits in rhs, because the solve writes its result over the
    // right-hand side. It has to be cleared before each new unit vector.
    std::memset(w->rhs, 0, sizeof(double) * full);
    w->rhs[pos] = 1.0;
    return barrierKKTsolve(ctx, w->primal, w->dual, w->rhs, w->reduced, w->best, w->x, 0, 0);
}

/* L := L - columns w with M w = gathered (M factored in matrix/pivots). */
void applyCorrection(ZLV_context *ctx, int32_t R, int32_t k, double *matrix, const int32_t *pivots,
                     double *gathered, const double *columns, double *L)
{
    // The solve overwrites gathered with the weights w. As M holds the columns' own values at the
    // gathered positions, subtracting columns * w cancels those positions. With k = 1, M = 4 and a
    // gathered value of 2, w is 0.5 and the entry becomes 2 - 4 * 0.5 = 0.
    zlvDgesl(ctx, matrix, k, k, pivots, gathered, 0);
    for (int32_t c = 0; c < k; ++c) {
        const double wc = gathered[c];
        if (wc == 0.0) continue;
        const double *col = columns + static_cast<int64_t>(c) * R;
        for (int32_t r = 0; r < R; ++r) L[r] -= col[r] * wc;
    }
}

void freeCorrection(MINLP_basis_correction *rec)
{
    freeIntArray(&rec->marks);
    freeCharArray(&rec->status);
    freeIntArray(&rec->candidates);
    freeIntArray(&rec->list);
    freeIntArray(&rec->pivots);
    freeDoubleArray(&rec->gathered);
    freeDoubleArray(&rec->columns);
    freeDoubleArray(&rec->matrix);
}

/* Mode 3: the variables held fixed, their solves and the factored matrix. */
void prepareFixVariables(ZLV_context *ctx, MINLP_basis_correction *rec, KktSolveWork *w)
{
    // Runs once per run, inside the first candidate's tableau row. It overwrites w->rhs with its
    // own solves, so the caller must have saved that candidate's solution beforehand.
    const NlpCutLayout L(ctx);
    const double *z = ctx->barPrimalWork;
    int32_t chosen = 0;
    // Variables in active rows that are not candidates go first, since fixing them costs no cut.
    for (int32_t i = 0; i < L.n && chosen < rec->excess; ++i)
        if (rec->status[i] == 'b' && !rec->candidates[i]) rec->list[chosen++] = i;
    // If too few were found, candidates close to an integer are given up as well. For z = 2.95 the
    // distance to the ceiling is 0.05, below 0.1, so the variable is listed and loses its
    // candidate mark, and the loop in CUTScomputeNlpMir passes over it from then on.
    for (int32_t i = 0; i < L.n && chosen < rec->excess; ++i) {
        if (rec->status[i] != 'b' || !rec->candidates[i]) continue;
        if (std::min(std::fabs(z[i] - std::ceil(z[i])), std::fabs(z[i] - std::floor(z[i]))) < 0.1) {
            rec->list[chosen++] = i;
            rec->candidates[i] = 0;
        }
    }
    // The caller's test for unbounded variables reads these marks after the row is computed, so a
    // newly fixed variable is included in it.
    for (int32_t k = 0; k < chosen; ++k) rec->status[rec->list[k]] = 'n';
    // Fewer variables than wanted may qualify. The arrays were sized for the original excess, so
    // shrinking it here is within bounds, and the matrix below uses the reduced count as its
    // column length.
    rec->excess = chosen;
    rec->remaining = rec->bCount - chosen;
    // Set before the solves, so a failure is not retried. The nonzero info then makes each later
    // tableau row return -2.
    rec->prepared = 1;
    if (chosen == 0) return;
    for (int32_t k = 0; k < chosen; ++k) {
        if (unitSolve(ctx, w, rec->list[k]) != 0) {
            rec->info = 1;
            return;
        }
        // Keeps the row part for correcting L, while the matrix takes the primal part at the fixed
        // variables, stored column by column as zlvDgefa expects.
        std::memcpy(rec->columns + static_cast<int64_t>(k) * L.R, w->rhs + L.P, sizeof(double) * L.R);
        for (int32_t i = 0; i < chosen; ++i)
            rec->matrix[static_cast<int64_t>(k) * chosen + i] = w->rhs[rec->list[i]];
    }
    // A nonzero info here means a zero pivot, so the matrix cannot be used for solving.
    zlvDgefa(ctx, rec->matrix, chosen, chosen, rec->pivots, &rec->info);
}

/* Mode 2: the released rows, their solves and the factored matrix. */
void prepareReleaseRows(ZLV_context *ctx, MINLP_basis_correction *rec, KktSolveWork *w)
{
    const NlpCutLayout L(ctx);
    const int32_t released = CUTSselectReleasedRows(ctx, rec->marks, rec->list, rec->excess);
    rec->excess = released;
    rec->remaining = rec->activeCount - released;
    rec->prepared = 1;
    if (released == 0) return;
    for (int32_t k = 0; k < released; ++k) {
        if (unitSolve(ctx, w, L.P + rec->list[k]) != 0) {
            rec->info = 1;
            return;
        }
        // Same scheme as for fixed variables, but the matrix entries come from the row part at the
        // listed rows, so the correction drives L to zero there.
        std::memcpy(rec->columns + static_cast<int64_t>(k) * L.R, w->rhs + L.P, sizeof(double) * L.R);
        for (int32_t i = 0; i < released; ++i)
            rec->matrix[static_cast<int64_t>(k) * released + i] = w->rhs[L.P + rec->list[i]];
    }
    zlvDgefa(ctx, rec->matrix, released, released, rec->pivots, &rec->info);
}

} // namespace

int32_t CUTSselectReleasedRows(ZLV_context *, int32_t *, int32_t *, int32_t)
{
    /* The rule reads the pivot sequence, the 1x1 pivots and the rank of the
     * factorisation. Our LDL^T layer keeps its factors inside the sparse
     * solver and exposes none of them, so no row is released: the tableau
     * rows of mode 2 stay uncorrected. */
    return 0;
}

// Solves for candidate j, takes the row part as L, then applies the corrections in a fixed order:
// uncertain rows first, then the mode 2 or mode 3 correction. The factored matrices live in rec
// and uncertain and are built on first use, so later candidates pay for one solve each plus the
// back substitutions.
int32_t CUTScomputeTableauRow(ZLV_context *ctx, int32_t j, MINLP_basis_correction *rec, double *L,
                              MINLP_uncertain_rows *uncertain)
{
    if (rec->info != 0) return -2;
    KktSolveWork work;
    KktSolveWork *w = &work;
    allocSolveWork(ctx, w);
    const NlpCutLayout lay(ctx);
    const int32_t R = lay.R;
    if (unitSolve(ctx, w, j) != 0) return -2;
    // L must be copied out now, because the solves that build the correction matrices reuse
    // w->rhs.
    std::memcpy(L, w->rhs + lay.P, sizeof(double) * R);
    /* The candidate's primal part at the fixed variables (mode 3) must be
     * read before any further solve overwrites it. */
    if (rec->mode == 3 && rec->prepared && rec->excess > 0)
        for (int32_t i = 0; i < rec->excess; ++i) rec->gathered[i] = w->rhs[rec->list[i]];
    ZlvScopedDoubles ownPrimalBuf;
    double *&ownPrimal = ownPrimalBuf.p;
    // On the first mode 3 candidate the list of fixed variables does not exist yet, so the whole
    // primal part is saved and the needed entries are picked out after prepareFixVariables has
    // chosen them.
    if (rec->mode == 3 && !rec->prepared) {
        allocDoubleArray(ctx, &ownPrimal, static_cast<uint64_t>(lay.P) + 1);
        std::memcpy(ownPrimal, w->rhs, sizeof(double) * lay.P);
    }

    /* Uncertain rows: forced to take no part in the row. */
    if (uncertain != nullptr && uncertain->count >= 1 && uncertain->count <= kMaxUncertain && uncertain->info == 0) {
        const int32_t k = uncertain->count;
        // These are the values to be cancelled. They are read again for each candidate, whereas
        // the matrix depends on the rows alone and is reused.
        for (int32_t i = 0; i < k; ++i) uncertain->gathered[i] = L[uncertain->rows[i]];
        if (!uncertain->factored) {
            for (int32_t c = 0; c < k && uncertain->info == 0; ++c) {
                if (unitSolve(ctx, w, lay.P + uncertain->rows[c]) != 0) {
                    uncertain->info = 1;
                    break;
                }
                std::memcpy(uncertain->columns + static_cast<int64_t>(c) * R, w->rhs + lay.P, sizeof(double) * R);
                for (int32_t i = 0; i < k; ++i)
                    uncertain->matrix[static_cast<int64_t>(c) * k + i] = w->rhs[lay.P + uncertain->rows[i]];
            }
            if (uncertain->info == 0) zlvDgefa(ctx, uncertain->matrix, k, k, uncertain->pivots, &uncertain->info);
            // Set on failure too, so the solves are not repeated. With info nonzero the correction
            // is left out and the candidate goes on with its uncorrected weights, unlike a failure
            // in rec, which ends in -2.
            uncertain->factored = 1;
        }
        if (uncertain->info == 0)
            applyCorrection(ctx, R, k, uncertain->matrix, uncertain->pivots, uncertain->gathered,
                            uncertain->columns, L);
    }

    if (rec->mode == 2) {
        if (!rec->prepared) prepareReleaseRows(ctx, rec, w);
        if (rec->info != 0) return -2;
        if (rec->excess > 0) {
            // Gathered after the uncertain rows were eliminated, so this correction works on the
            // weights as they stand now.
            for (int32_t i = 0; i < rec->excess; ++i) rec->gathered[i] = L[rec->list[i]];
            applyCorrection(ctx, R, rec->excess, rec->matrix, rec->pivots, rec->gathered, rec->columns, L);
        }
    } else if (rec->mode == 3) {
        if (!rec->prepared) {
            prepareFixVariables(ctx, rec, w);
            if (rec->info != 0) return -2;
            // Later candidates find the list ready and fill gathered straight after their own
            // solve. For this first one the values come from the saved copy.
            for (int32_t i = 0; i < rec->excess; ++i) rec->gathered[i] = ownPrimal[rec->list[i]];
        }
        if (rec->info != 0) return -2;
        if (rec->excess > 0)
            applyCorrection(ctx, R, rec->excess, rec->matrix, rec->pivots, rec->gathered, rec->columns, L);
    }

    /* Without convexity a nonlinear row's linearisation proves nothing: an
     * unmarked one takes no part. */
    if (!nlpCutsProblemConvex(ctx)) {
        int32_t *rowCon = nullptr;
        struct ReleaseRows {
            int32_t **p;
            ~ReleaseRows() { freeIntArray(p); }
        } releaseRows{&rowCon};
        allocIntArray(ctx, &rowCon, static_cast<uint64_t>(std::max(R, 1)));
        // The caller builds both K and beta from L, so a zero weight takes a row out of the
        // coefficients and the right-hand side alike.
        nlpCutsRowConstraints(ctx, rowCon);
        for (int32_t r = 0; r < lay.firstBound && r < R; ++r)
            if (rowCon[r] >= 0 && rec->marks[r] == 0 && !nlpCutsConLinear(ctx, rowCon[r])) L[r] = 0.0;
    }
    return 0;
}

// Treats K x = beta as an equation over the primal unknowns. It moves each variable with a nonzero
// lower bound so that it is measured from a finite bound, rounds, undoes the moves, and finally
// eliminates the slacks. The result reads cut x <= *cutRhs. A return of 1 means no cut: a variable
// has no finite bound, or no integer variable has a coefficient of note.
int32_t CUTSderiveMirFromRow(ZLV_context *ctx, const double *K, double beta, const int32_t *types, double *cut,
                             double *cutRhs)
{
    const NlpCutLayout lay(ctx);
    const int32_t n = lay.n, P = lay.P;
    const double range = ctx->bndrange;
    ZlvScopedDoubles aBuf;
    ZlvScopedInts kindBuf;
    double *&a = aBuf.p;
    int32_t *&kind = kindBuf.p; /* 0 as it is, 1 shifted, 2 complemented */
    allocDoubleArray(ctx, &a, static_cast<uint64_t>(P) + 1);
    // Only 1 and 2 are written below, so the loop that undoes the moves relies on the array
    // starting out as zeros.
    allocIntArray(ctx, &kind, static_cast<uint64_t>(n) + 1);
    std::memcpy(a, K, sizeof(double) * P);

    const double *lo = ctx->pre_xLoBnds, *up = ctx->pre_xUpBnds;
    for (int32_t i = 0; i < n; ++i) {
        if (lo[i] == 0.0) continue;
        if (lo[i] > -range) {
            // Substitutes x = lo + x', which moves a * lo to the right-hand side.
            beta -= a[i] * lo[i];
            kind[i] = 1;
        } else if (lo[i] < -range && up[i] < range) {
            // Substitutes x = up - x'. With a = 2, up = 5 and beta = 7, beta becomes -3 and a
            // becomes -2. Beta must be updated before the sign of a is flipped.
            beta -= a[i] * up[i];
            a[i] = -a[i];
            kind[i] = 2;
        } else if (lo[i] < -range && up[i] > range) {
            // Rounding needs variables that are at least zero, and without a finite bound on
            // either side there is nothing to measure this one from.
            return 1;
        }
    }

    // Must follow the substitutions, since they change beta and hence its fraction.
    const double f0 = beta - std::floor(beta);
    bool anyInteger = false;
    for (int32_t i = 0; i < P; ++i) {
        // Slacks sit at positions n and above and have no entry in types, so the index test comes
        // first and they are rounded as continuous.
        if (i < n && (types[i] == 1 || types[i] == 2)) {
            const double fl = std::floor(a[i]);
            const double fi = a[i] - fl;
            if (std::fabs(a[i]) > kEps) anyInteger = true;
            // The rounding inequality has the form >=, so its terms are stored negated to give <=.
            // For a = 1.75 and beta = 2.5, f0 is 0.5, fl is 1 and fi is 0.75, so the coefficient
            // is -(0.5 + 0.5) = -1. The right-hand side is -(3 * 0.5) = -1.5, that is x >= 1.5
            // when no other term is present.
            a[i] = -(std::min(fi, f0) + fl * f0);
        } else {
            a[i] = -std::max(0.0, a[i]);
        }
    }
    double rho = -(std::ceil(beta) * f0);
    // With no integer variable in the row there is nothing to round.
    if (!anyInteger) return 1;

    for (int32_t i = 0; i < n; ++i) {
        if (kind[i] == 1) {
            cut[i] = a[i];
            // Putting x' = x - lo back gives a * x <= rho + a * lo.
            rho += a[i] * lo[i];
        } else if (kind[i] == 2) {
            cut[i] = -a[i];
            // Putting x' = up - x back flips the coefficient and moves a * up to the right.
            rho -= a[i] * up[i];
        } else {
            cut[i] = a[i];
        }
    }

    /* Each slack is the distance of its row to the bound: replaced by the
     * row's linearisation at the final iterate. */
    const ZLV_barrier_state &b = ctx->bar;
    const double *z = ctx->barPrimalWork;
    for (int64_t e = 0; e < b.barNnzBudget; ++e) {
        const int32_t r = b.barJacRow[e], c = b.barJacCol[e];
        const int32_t s = lay.slackOfRow(r);
        if (s < 0) continue;
        const double sigma = a[s];
        if (c < n) {
            // The slack equals z_s + J (x - z) + barC, so sigma times it adds J * sigma to the
            // coefficient and its constant parts go to rho. With sigma = -2, J = 3 and z = 4, the
            // coefficient gains -6 and rho gains -24.
            cut[c] += b.barJac[e] * sigma;
            rho += b.barJac[e] * sigma * z[c];
        } else if (c == s) {
            // The slack's own value at the iterate is part of that constant. It is taken at the
            // row's slack entry in the Jacobian, so it is subtracted once if that entry occurs
            // once.
            rho -= sigma * z[c];
        }
    }
    for (int32_t r = 0; r < lay.R; ++r) {
        const int32_t s = lay.slackOfRow(r);
        // The row residual is added once per row, which is why it stays outside the loop over
        // Jacobian entries.
        if (s >= 0) rho -= a[s] * b.barC[r];
    }
    *cutRhs = rho;
    return 0;
}

// Classifies the active rows, picks the candidates, compares the number of active rows with the
// number of variables in them to choose a correction mode, then tries one cut per candidate. The
// cuts go to ctx->nlpMirCoefs and ctx->nlpMirRhs, which stay with the context. An early -2 means
// the problem is not handled or the mismatch is too large, and -1 means scaled variables or no
// candidates.
int32_t CUTScomputeNlpMir(ZLV_context *ctx)
{
    if (CUTSnlpProblemNotHandled(ctx)) return -2;
    const NlpCutLayout lay(ctx);
    const int32_t n = lay.n, R = lay.R, P = lay.P;
    const ZLV_barrier_state &b = ctx->bar;

    MINLP_basis_correction rec{};
    MINLP_uncertain_rows uncertain{};
    int32_t *types = nullptr;
    double *L = nullptr, *K = nullptr, *cutRow = nullptr;
    // Holds addresses of the pointers, not their values, because the arrays are allocated later
    // and every return must free whatever exists by then.
    struct Release {
        MINLP_basis_correction *rec;
        MINLP_uncertain_rows *u;
        int32_t **types;
        double **L, **K, **cut;
        ~Release()
        {
            freeCorrection(rec);
            CUTSfreeUncertainRows(u);
            freeIntArray(types);
            freeDoubleArray(L);
            freeDoubleArray(K);
            freeDoubleArray(cut);
        }
    } release{&rec, &uncertain, &types, &L, &K, &cutRow};

    const uint64_t nn = static_cast<uint64_t>(n) + 1;
    allocIntArray(ctx, &rec.marks, static_cast<uint64_t>(R) + 1);
    allocIntArray(ctx, &rec.candidates, nn);
    allocCharArray(ctx, &rec.status, nn);
    allocIntArray(ctx, &types, nn);
    rec.activeCount = CUTSclassifyActiveRows(ctx, rec.marks, &uncertain, 0);

    if (ctx->xScaleFactors != nullptr || ctx->xScaleCenters != nullptr) return -1;
    if (CUTSfindNlpCandidates(ctx, types, rec.candidates) == 0) return -1;

    std::fill(rec.status, rec.status + n, 'n');
    for (int64_t e = 0; e < b.barNnzBudget; ++e) {
        const int32_t r = b.barJacRow[e], c = b.barJacCol[e];
        // Testing for 'n' counts a variable once, however many active rows contain it.
        if (c < n && rec.status[c] == 'n' && r >= 0 && r < R && rec.marks[r] != 0) {
            rec.status[c] = 'b';
            ++rec.bCount;
        }
    }
    for (int32_t i = 0; i < n; ++i) {
        // A candidate that appears in no active row is dropped here, before the output is sized.
        if (rec.candidates[i] && rec.status[i] == 'n') rec.candidates[i] = 0;
        if (rec.candidates[i]) ++rec.numCandidates;
    }

    if (rec.activeCount > rec.bCount) {
        rec.mode = 2;
        // With 5 active rows and 3 variables in them this is mode 2 with an excess of 2, while 7
        // variables would give mode 3 with the same excess.
        rec.excess = rec.activeCount - rec.bCount;
    } else if (rec.activeCount == rec.bCount) {
        rec.mode = 1;
    } else {
        rec.mode = 3;
        rec.excess = rec.bCount - rec.activeCount;
    }
    if (rec.excess > kMaxCorrection) return -2;
    if (rec.mode != 1) {
        const uint64_t k = static_cast<uint64_t>(rec.excess) + 1;
        allocIntArray(ctx, &rec.list, k);
        allocIntArray(ctx, &rec.pivots, k);
        allocDoubleArray(ctx, &rec.gathered, k);
        allocDoubleArray(ctx, &rec.columns, (static_cast<uint64_t>(R) + 1) * k);
        allocDoubleArray(ctx, &rec.matrix, k * k);
    }

    const int32_t appN = std::max(ctx->app_n, 1);
    // One slot per candidate is enough, since candidates can only be struck off from here on. The
    // minimum of 1 avoids an empty allocation.
    const uint64_t slots = static_cast<uint64_t>(std::max(rec.numCandidates, 1));
    allocDoubleArray(ctx, &ctx->nlpMirCoefs, slots * static_cast<uint64_t>(appN));
    allocDoubleArray(ctx, &ctx->nlpMirRhs, slots);
    ctx->numNlpMirCuts = 0;

    allocDoubleArray(ctx, &L, static_cast<uint64_t>(R) + 1);
    allocDoubleArray(ctx, &K, static_cast<uint64_t>(P) + 1);
    allocDoubleArray(ctx, &cutRow, nn);

    const double range = ctx->bndrange;
    const double *z = ctx->barPrimalWork;
    int32_t result = 0;
    for (int32_t j = 0; j < n; ++j) {
        if (!rec.candidates[j]) continue;
        int32_t status = CUTScomputeTableauRow(ctx, j, &rec, L, &uncertain);
        if (status == 0) {
            // Runs after the tableau row because the first mode 3 call changes rec.status. The
            // candidate is skipped if it has no bound itself, or if a variable marked 'n' has
            // none, as rounding needs a finite bound to measure from.
            const bool noBound = b.barVarLo[j] <= -range && b.barVarUp[j] >= range;
            bool freeVariable = false;
            if (rec.mode == 3)
                for (int32_t i = 0; i < n && !freeVariable; ++i)
                    freeVariable = rec.status[i] == 'n' && b.barVarLo[i] <= -range && b.barVarUp[i] >= range;
            if (noBound || freeVariable) status = 2;
        }
        if (status == 0) {
            std::fill(K, K + P, 0.0);
            for (int64_t e = 0; e < b.barNnzBudget; ++e) {
                const int32_t r = b.barJacRow[e], c = b.barJacCol[e];
                // K is minus the weighted sum of the linearised rows. Entries of one column add
                // up: Jacobian values 2 and -1 with weights 0.5 and 3 give -1 + 3 = 2.
                if (c < n) K[c] -= b.barJac[e] * L[r];
                else if (lay.rowOfSlack(c) == r) K[c] = L[r];
            }
            double beta = 0.0;
            // The linearised rows read J (x - z) + barC = 0, slacks included. Weighted by -L they
            // become K x = K z + L barC, and the two loops sum the right side.
            for (int32_t r = 0; r < R; ++r) beta += L[r] * b.barC[r];
            for (int32_t c = 0; c < P; ++c) beta += K[c] * z[c];
            double rhs = 0.0;
            status = CUTSderiveMirFromRow(ctx, K, beta, types, cutRow, &rhs);
            if (status == 0) {
                CUTSdropTinyCoefs(ctx, cutRow);
                // The count moves on only when a cut was derived, so stored rows are contiguous
                // and a failed candidate leaves no gap.
                double *dest = ctx->nlpMirCoefs + static_cast<int64_t>(ctx->numNlpMirCuts) * appN;
                CUTSscatterToUserVars(ctx, cutRow, dest);
                ctx->nlpMirRhs[ctx->numNlpMirCuts] = rhs;
                ctx->numNlpMirCuts++;
            }
        }
        // Each candidate overwrites this, so the return value describes the last one tried, while
        // numNlpMirCuts tells how many cuts were stored.
        result = status;
    }
    return result;
}
