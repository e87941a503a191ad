/*
 * minlpParity.cpp -- the parity form of a 0-1/2 system: per row its slack,
 * divisor, right-hand-side parity and odd support; per column which bounds
 * can make an odd coefficient even and at what loss.
 */
#include <cstdlib>

#include "context/zlvMemory.h"
#include "minlp/minlpZeroHalfSep.h"

namespace {

constexpr double kPointTol = 1e-6;
constexpr double kMaxSlack = 0.9999;

// Euclid's algorithm on absolute values. A zero argument leaves the other one unchanged, and the
// result is 0 only if both are 0.
int32_t gcdInt(int32_t a, int32_t b)
{
    a = std::abs(a);
    b = std::abs(b);
    while (b != 0) {
        const int32_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

int16_t parityOf(int32_t v) { return static_cast<int16_t>(std::abs(v % 2)); }

// Records how column j can be weakened. possible_weak is -1 for no usable bound, 0 for an even
// bound only, 1 for an odd bound only and 2 for both; the type fields hold 0 for the lower and 1
// for the upper bound. Only the loss and type fields matching that code are set.
void setColumn(ZHALF_parity_ilp *p, int32_t j, int32_t l, int32_t u, double x)
{
    p->xstar[j] = x;
    // The upper bound is tested first, so a fixed column with l = u counts as being at its upper
    // bound.
    if (x > u - kPointTol || x < l + kPointTol) {
        /* At a bound: the column leaves the graph; its bound weakens free. */
        const int32_t b = x > u - kPointTol ? u : l;
        const int16_t type = x > u - kPointTol ? 1 : 0;
        p->col_to_delete[j] = 1;
        p->min_loss_by_weak[j] = 0.0;
        if (parityOf(b) == 0) {
            p->possible_weak[j] = 0;
            p->type_even_weak[j] = type;
            p->loss_even_weak[j] = 0.0;
        } else {
            p->possible_weak[j] = 1;
            p->type_odd_weak[j] = type;
            p->loss_odd_weak[j] = 0.0;
        }
        return;
    }
    p->col_to_delete[j] = 0;
    const double du = u - x, dl = x - l;
    auto setBound = [&](int32_t bound, int16_t type, double loss) {
        if (parityOf(bound) == 0) {
            p->possible_weak[j] = 0;
            p->type_even_weak[j] = type;
            p->loss_even_weak[j] = loss;
        } else {
            p->possible_weak[j] = 1;
            p->type_odd_weak[j] = type;
            p->loss_odd_weak[j] = loss;
        }
    };
    // A bound more than 1 away costs more than any edge may weigh. With l = 0, u = 5 and x = 2.4
    // the distances are 2.6 and 2.4, so neither bound is usable.
    if (du > 1.0 && dl > 1.0) {
        p->possible_weak[j] = -1;
    } else if (du > 1.0) {
        setBound(l, 0, dl);
    } else if (dl > 1.0) {
        setBound(u, 1, du);
    } else if (parityOf(l) != parityOf(u)) {
        // Each parity has its own bound: l = 0, u = 1 and x = 0.3 give an even loss of 0.3 at the
        // lower bound and an odd loss of 0.7 at the upper one.
        p->possible_weak[j] = 2;
        const bool lowerEven = parityOf(l) == 0;
        p->type_even_weak[j] = lowerEven ? 0 : 1;
        p->loss_even_weak[j] = lowerEven ? dl : du;
        p->type_odd_weak[j] = lowerEven ? 1 : 0;
        p->loss_odd_weak[j] = lowerEven ? du : dl;
    } else if (du < dl) {
        setBound(u, 1, du);
    } else {
        setBound(l, 0, dl);
    }
    p->min_loss_by_weak[j] = du < dl ? du : dl;
}

// Compares columns position by position, so rows holding the same columns in a different order do
// not count as equal.
bool sameSupport(const ZHALF_parity_ilp *p, int32_t i, int32_t k)
{
    if (p->mrhs[i] != p->mrhs[k] || p->mtcnt[i] != p->mtcnt[k]) return false;
    for (int32_t e = 0; e < p->mtcnt[i]; ++e)
        if (p->mtind[p->mtbeg[i] + e] != p->mtind[p->mtbeg[k] + e]) return false;
    return true;
}

} // namespace

// Fills p and returns 0, or returns -1 when xstar violates a row by more than the tolerance. Old
// contents of p are overwritten without being released. After -1 the arrays stay allocated in p,
// and ZHALFfreeParitySystem is still needed.
int ZHALFbuildParitySystem(ZLV_context *ctx, const ZHALF_ilp *ilp, ZHALF_parity_ilp *p)
{
    *p = ZHALF_parity_ilp{};
    const int32_t mr = ilp->mr, mc = ilp->mc;
    const uint64_t r = mr > 0 ? mr : 1, c = mc > 0 ? mc : 1, e = ilp->mnz > 0 ? ilp->mnz : 1;
    p->mr = mr;
    p->mc = mc;
    allocIntArray(ctx, &p->mtbeg, r);
    allocIntArray(ctx, &p->mtcnt, r);
    allocIntArray(ctx, &p->mtind, e);
    allocRecord(ctx, &p->mrhs, r);
    allocDoubleArray(ctx, &p->xstar, c);
    allocDoubleArray(ctx, &p->slack, r);
    allocRecord(ctx, &p->row_to_delete, r);
    allocRecord(ctx, &p->col_to_delete, c);
    allocIntArray(ctx, &p->gcd, r);
    allocRecord(ctx, &p->possible_weak, c);
    allocRecord(ctx, &p->type_even_weak, c);
    allocRecord(ctx, &p->type_odd_weak, c);
    allocDoubleArray(ctx, &p->loss_even_weak, c);
    allocDoubleArray(ctx, &p->loss_odd_weak, c);
    allocDoubleArray(ctx, &p->min_loss_by_weak, c);

    // Columns come first, because the row loop reads col_to_delete and possible_weak.
    for (int32_t j = 0; j < mc; ++j) setColumn(p, j, ilp->vlb[j], ilp->vub[j], ilp->xstar[j]);

    int32_t kept = 0;
    for (int32_t i = 0; i < mr; ++i) {
        const int32_t beg = ilp->mtbeg[i], cnt = ilp->mtcnt[i];
        double s = ilp->mrhs[i];
        // The divisor includes the right-hand side, so all divisions by g are exact. For 2x + 4y
        // <= 6 it is 2, leaving the coefficients 1 and 2 and the right-hand side 3: only x stays
        // in the odd support.
        int32_t g = ilp->mrhs[i];
        for (int32_t k = beg; k < beg + cnt; ++k) {
            s -= ilp->mtval[k] * ilp->xstar[ilp->mtind[k]];
            g = gcdInt(g, ilp->mtval[k]);
        }
        // The slack of a >= row is the left side minus the right, so that a satisfied row has a
        // slack of at least 0 for either sense.
        if (ilp->msense[i] == 'G') s = -s;
        if (s < -kPointTol || (ilp->msense[i] == 'E' && s > kPointTol)) return -1;
        p->slack[i] = s;
        p->mtbeg[i] = kept;
        if (g == 0) {
            /* 0 <= 0 (or = 0): nothing to divide by and nothing to add. */
            p->gcd[i] = 1;
            p->row_to_delete[i] = 1;
            continue;
        }
        p->row_to_delete[i] = s > kMaxSlack ? 1 : 0;
        p->gcd[i] = g;
        p->mrhs[i] = parityOf(ilp->mrhs[i] / g);
        for (int32_t k = beg; k < beg + cnt; ++k) {
            if (parityOf(ilp->mtval[k] / g) == 0) continue;
            const int32_t j = ilp->mtind[k];
            // A column at its bound is replaced by that bound. An odd coefficient times an odd
            // bound moves an odd amount to the right-hand side and flips its parity; an even bound
            // changes nothing.
            if (!p->col_to_delete[j]) p->mtind[kept++] = j;
            else if (p->possible_weak[j] == 1) p->mrhs[i] = static_cast<int16_t>(1 - p->mrhs[i]);
        }
        p->mtcnt[i] = kept - p->mtbeg[i];
        // Without an odd column the row cannot form an edge.
        if (p->mtcnt[i] == 0) p->row_to_delete[i] = 1;
    }
    p->mnz = kept;

    // Of rows with equal odd support and parity only the one with the smallest slack remains,
    // since it gives the lightest edges. On a tie the later row stays, and the loop condition ends
    // the scan once row i itself is deleted.
    for (int32_t i = 0; i < mr; ++i) {
        for (int32_t k = i + 1; k < mr && !p->row_to_delete[i]; ++k) {
            if (p->row_to_delete[k] || !sameSupport(p, i, k)) continue;
            if (p->slack[i] < p->slack[k]) p->row_to_delete[k] = 1;
            else p->row_to_delete[i] = 1;
        }
    }
    return 0;
}

// Frees the arrays only; the record itself belongs to the caller.
void ZHALFfreeParitySystem(ZHALF_parity_ilp *p)
{
    freeIntArray(&p->mtbeg);
    freeIntArray(&p->mtcnt);
    freeIntArray(&p->mtind);
    freeRecord(&p->mrhs);
    freeDoubleArray(&p->xstar);
    freeDoubleArray(&p->slack);
    freeRecord(&p->row_to_delete);
    freeRecord(&p->col_to_delete);
    freeIntArray(&p->gcd);
    freeRecord(&p->possible_weak);
    freeRecord(&p->type_even_weak);
    freeRecord(&p->type_odd_weak);
    freeDoubleArray(&p->loss_even_weak);
    freeDoubleArray(&p->loss_odd_weak);
    freeDoubleArray(&p->min_loss_by_weak);
}
