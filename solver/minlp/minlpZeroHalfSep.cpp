/*
 * minlpZeroHalfSep.cpp -- entry of the 0-1/2 separator, its cut records,
 * and the weakening and halving shared by both searches.
 */
#include "minlp/minlpZeroHalfSep.h"

#include <cstdlib>
#include <initializer_list>

#include "context/zlvMemory.h"

namespace {

// Builds zero-half cuts from an integer system by adding up rows, making odd coefficients even
// with column bounds, and halving. ZHALFseparate sets up the parity system, runs the odd cycle
// search and falls back on the tabu search, then flattens the resulting list into arrays for the
// caller. ZHALFcombineRows produces the summed row that ZHALFweakenAndHalve turns into a cut, with
// ZHALFbestWeakening choosing the bounds. A total loss, meaning slack plus weakening, must stay
// below 1 for a cut to be violated, and this constant is the working limit for it.
constexpr double kMaxSlack = 0.9999;
// Lies just below kNoTotal, so a parity that was never reached fails the test even when no early
// limit applies.
constexpr double kFarTotal = 999999999.9999;
// Start total of the parity that the right-hand side does not have; adding losses keeps it out of
// reach.
constexpr double kNoTotal = 1e9;

// In C++ the remainder of a negative odd number is -1, so abs is needed: -3 gives 1.
int32_t parityOf(int32_t v) { return std::abs(v % 2); }

// Stores the address of the list pointer, so the owner can null it to keep the list, or replace
// the list, before the scope ends.
struct ListGuard {
    ZHALF_cut_list **l;
    ~ListGuard() { ZHALFfreeCutList(l); }
};

// While the arrays are being allocated, the guard owns the record and releases it if one of them
// fails. Setting w to null just before the return hands it to the caller.
ZHALF_weakening *newWeakening(ZLV_context *ctx, int32_t count)
{
    ZHALF_weakening *w = nullptr;
    struct Guard {
        ZHALF_weakening **w;
        ~Guard() { ZHALFfreeWeakening(w); }
    } guard{&w};
    allocRecord(ctx, &w);
    w->nvar = count;
    allocIntArray(ctx, &w->var, count > 0 ? count : 1);
    allocRecord(ctx, &w->type, count > 0 ? count : 1);
    ZHALF_weakening *done = w;
    w = nullptr;
    return done;
}

} // namespace

ZHALF_cut_list *ZHALFnewCutList(ZLV_context *ctx)
{
    ZHALF_cut_list *l = nullptr;
    ListGuard guard{&l};
    allocRecord(ctx, &l);
    // Allocates room for the maximum at once, so appending never needs to grow the array.
    allocRecord(ctx, &l->list, ZHALF_MAX_CUTS);
    ZHALF_cut_list *done = l;
    l = nullptr;
    return done;
}

void ZHALFfreeCut(ZHALF_cut **cut)
{
    // Guards also call this after ownership has moved on and the pointer is null, so the test has
    // to precede the member accesses.
    if (*cut == nullptr) return;
    freeIntArray(&(*cut)->constr_list);
    freeRecord(&(*cut)->in_constr_list);
    freeIntArray(&(*cut)->cind);
    freeIntArray(&(*cut)->cval);
    freeRecord(cut);
}

void ZHALFfreeCutList(ZHALF_cut_list **list)
{
    if (*list == nullptr) return;
    // The list owns its cuts, and only the first cnum slots are in use.
    for (int32_t k = 0; k < (*list)->cnum; ++k) ZHALFfreeCut(&(*list)->list[k]);
    freeRecord(&(*list)->list);
    freeRecord(list);
}

// Takes over the cut in each case: it is stored, or released as a duplicate or because the list is
// full. The caller must not use it afterwards.
int ZHALFaddCutToList(ZHALF_cut_list *list, ZHALF_cut **cut)
{
    const ZHALF_cut *c = *cut;
    for (int32_t k = 0; k < list->cnum; ++k) {
        const ZHALF_cut *o = list->list[k];
        // Rows combined and violation are not compared, so the same inequality reached through
        // another row subset counts as a duplicate. Entry by entry comparison works because
        // ZHALFnewCut stores columns in ascending order.
        if (o->n_of_vars != c->n_of_vars || o->crhs != c->crhs || o->csense != c->csense) continue;
        bool same = true;
        for (int32_t e = 0; e < c->n_of_vars && same; ++e)
            same = o->cind[e] == c->cind[e] && o->cval[e] == c->cval[e];
        if (same) {
            ZHALFfreeCut(cut);
            return 0;
        }
    }
    if (list->cnum >= ZHALF_MAX_CUTS) {
        ZHALFfreeCut(cut);
        return 0;
    }
    list->list[list->cnum++] = *cut;
    *cut = nullptr;
    return 1;
}

// Counts the nonzeros first to size the sparse arrays, then fills them. A failing allocation
// releases the partly built cut through the guard.
ZHALF_cut *ZHALFnewCut(ZLV_context *ctx, int32_t mc, int32_t mr, const int32_t *coef, int32_t rhs,
                       int32_t numRows, const int32_t *rows, double violation)
{
    ZHALF_cut *cut = nullptr;
    allocRecord(ctx, &cut);
    struct Guard {
        ZHALF_cut **c;
        ~Guard() { ZHALFfreeCut(c); }
    } guard{&cut};
    int32_t nz = 0;
    for (int32_t j = 0; j < mc; ++j) nz += coef[j] != 0;
    cut->n_of_vars = nz;
    allocIntArray(ctx, &cut->cind, nz > 0 ? nz : 1);
    allocIntArray(ctx, &cut->cval, nz > 0 ? nz : 1);
    for (int32_t j = 0, k = 0; j < mc; ++j) {
        if (coef[j] == 0) continue;
        cut->cind[k] = j;
        cut->cval[k++] = coef[j];
    }
    cut->n_of_constr = numRows;
    allocIntArray(ctx, &cut->constr_list, numRows > 0 ? numRows : 1);
    allocRecord(ctx, &cut->in_constr_list, mr > 0 ? mr : 1);
    for (int32_t k = 0; k < numRows; ++k) {
        cut->constr_list[k] = rows[k];
        // Flags membership by row index, so each entry of rows must lie in 0 to mr - 1.
        cut->in_constr_list[rows[k]] = 1;
    }
    cut->crhs = rhs;
    cut->csense = 'L';
    cut->violation = violation;
    ZHALF_cut *done = cut;
    cut = nullptr;
    return done;
}

void ZHALFfreeWeakening(ZHALF_weakening **w)
{
    if (*w == nullptr) return;
    freeIntArray(&(*w)->var);
    freeRecord(&(*w)->type);
    freeRecord(w);
}

// A two-state dynamic program: after each column it holds the least loss for an even and for an
// odd right-hand side. An even bound keeps the parity, an odd one flips it. With slack 0.2, odd
// start, and one column losing 0.1 by its even and 0.5 by its odd bound, the odd total is 0.3 and
// the even total 0.7.
int ZHALFbestWeakening(ZLV_context *ctx, int32_t count, const int32_t *columns, int32_t oddParity,
                       double *evenTotal, double *oddTotal, double slack, ZHALF_weakening **evenWeakening,
                       ZHALF_weakening **oddWeakening, int32_t oddOnly, int32_t earlyExit,
                       const ZHALF_parity_ilp *p)
{
    /* Per column and resulting parity: the parity before it and the bound. */
    int32_t *fromEven = nullptr, *fromOdd = nullptr;
    int16_t *typeEven = nullptr, *typeOdd = nullptr;
    struct Guard {
        int32_t **a, **b;
        int16_t **c, **d;
        ~Guard() { freeIntArray(a); freeIntArray(b); freeRecord(c); freeRecord(d); }
    } guard{&fromEven, &fromOdd, &typeEven, &typeOdd};
    const uint64_t n = count > 0 ? count : 1;
    allocIntArray(ctx, &fromEven, n);
    allocIntArray(ctx, &fromOdd, n);
    allocRecord(ctx, &typeEven, n);
    allocRecord(ctx, &typeOdd, n);

    // Only the parity the right-hand side has now is reachable at the start, and the slack is its
    // first cost.
    double even = oddParity ? kNoTotal : slack, odd = oddParity ? slack : kNoTotal;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t j = columns[k];
        const double le = p->loss_even_weak[j], lo = p->loss_odd_weak[j];
        double ne, no;
        switch (p->possible_weak[j]) {
        // Only an even bound is available, so both states keep their parity.
        case 0:
            ne = even + le, no = odd + le;
            fromEven[k] = 0, fromOdd[k] = 1;
            typeEven[k] = typeOdd[k] = p->type_even_weak[j];
            break;
        // Only an odd bound is available, so each state is reached from the other one.
        case 1:
            ne = odd + lo, no = even + lo;
            fromEven[k] = 1, fromOdd[k] = 0;
            typeEven[k] = typeOdd[k] = p->type_odd_weak[j];
            break;
        case 2:
            // Both kinds are available; each state takes the cheaper predecessor, and a tie goes
            // to the even bound.
            if (even + le <= odd + lo) ne = even + le, fromEven[k] = 0, typeEven[k] = p->type_even_weak[j];
            else ne = odd + lo, fromEven[k] = 1, typeEven[k] = p->type_odd_weak[j];
            if (odd + le <= even + lo) no = odd + le, fromOdd[k] = 1, typeOdd[k] = p->type_even_weak[j];
            else no = even + lo, fromOdd[k] = 0, typeOdd[k] = p->type_odd_weak[j];
            break;
        default:
            // The column has no usable bound, so its odd coefficient cannot be repaired and the
            // whole row sum is given up.
            return -1;
        }
        // Both new totals are computed from the old pair, hence the update only after the switch.
        even = ne, odd = no;
        // Later columns can only add loss, so once both totals exceed the limit no violated cut
        // can follow.
        if (earlyExit && even > kMaxSlack && odd > kMaxSlack) return -1;
    }
    *evenTotal = even;
    *oddTotal = odd;
    const double limit = earlyExit ? kMaxSlack : kFarTotal;
    const bool haveEven = !oddOnly && even <= limit, haveOdd = odd <= limit;
    for (int32_t want = 0; want < 2; ++want) {
        ZHALF_weakening **out = want == 0 ? evenWeakening : oddWeakening;
        if (out == nullptr || !(want == 0 ? haveEven : haveOdd)) continue;
        ZHALF_weakening *w = newWeakening(ctx, count);
        int32_t par = want;
        // Walks backwards from the wanted final parity: the type is read for the parity after
        // column k, then par becomes the parity before it.
        for (int32_t k = count - 1; k >= 0; --k) {
            w->var[k] = columns[k];
            w->type[k] = par == 0 ? typeEven[k] : typeOdd[k];
            par = par == 0 ? fromEven[k] : fromOdd[k];
        }
        *out = w;
    }
    if (haveEven && haveOdd) return 2;
    if (haveOdd) return 1;
    if (haveEven) return 0;
    return -1;
}

// Each row is divided by its gcd before it is added, and a 'G' row is negated so that the sum
// reads <=. With gcd 2, 2x + 4y >= 6 contributes -x - 2y <= -3.
int ZHALFcombineRows(int32_t count, const int32_t *rows, int32_t *coef, int32_t *rhs, int32_t checkSlack,
                     const ZHALF_parity_ilp *p, const ZHALF_ilp *ilp)
{
    if (checkSlack) {
        double s = 0.0;
        for (int32_t k = 0; k < count; ++k) s += p->slack[rows[k]];
        // The slack of the sum is already part of the final loss, so such a subset can be rejected
        // before the dense vector is touched.
        if (s > kMaxSlack) return 0;
    }
    for (int32_t j = 0; j < ilp->mc; ++j) coef[j] = 0;
    *rhs = 0;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t i = rows[k], g = p->gcd[i], sign = ilp->msense[i] == 'G' ? -1 : 1;
        for (int32_t e = ilp->mtbeg[i]; e < ilp->mtbeg[i] + ilp->mtcnt[i]; ++e)
            coef[ilp->mtind[e]] += sign * (ilp->mtval[e] / g);
        *rhs += sign * (ilp->mrhs[i] / g);
    }
    return 1;
}

// Works in place on coef and rhs. For 3x + 2y <= 4 with x <= 1, adding the bound gives 4x + 2y <=
// 5 and halving gives 2x + y <= 2. At x = 1, y = 0.5 the loss is 0 and the violation 0.5. After a
// return of 0 or -1 the two are not a finished cut.
int ZHALFweakenAndHalve(ZLV_context *ctx, int32_t *coef, int32_t *rhs, double *violation, int32_t earlyExit,
                        int32_t *error, const ZHALF_parity_ilp *p, const ZHALF_ilp *ilp)
{
    // Slack of the combined row at xstar, before any weakening.
    double t = *rhs;
    for (int32_t j = 0; j < ilp->mc; ++j) t -= coef[j] * ilp->xstar[j];
    if (t > kMaxSlack) return 0;
    int32_t *odd = nullptr;
    ZHALF_weakening *w = nullptr;
    struct Guard {
        int32_t **o;
        ZHALF_weakening **w;
        ~Guard() { freeIntArray(o); ZHALFfreeWeakening(w); }
    } guard{&odd, &w};
    allocIntArray(ctx, &odd, ilp->mc > 0 ? ilp->mc : 1);
    int32_t count = 0;
    for (int32_t j = 0; j < ilp->mc; ++j)
        if (parityOf(coef[j]) != 0) odd[count++] = j;
    double evenTotal = 0.0, oddTotal = 0.0;
    // Only an odd right-hand side is asked for, because halving an even one rounds nothing off.
    const int rc = ZHALFbestWeakening(ctx, count, odd, parityOf(*rhs), &evenTotal, &oddTotal, t, nullptr, &w, 1,
                                      earlyExit, p);
    if (rc != 1 && rc != 2) return 0;
    *violation = (1.0 - oddTotal) / 2.0;
    for (int32_t k = 0; k < w->nvar; ++k) {
        const int32_t j = w->var[k];
        // Type 1 adds x_j <= vub, type 0 adds -x_j <= -vlb; either way the odd coefficient changes
        // by one and becomes even.
        if (w->type[k] == 1) coef[j] += 1, *rhs += ilp->vub[j];
        else coef[j] -= 1, *rhs -= ilp->vlb[j];
    }
    for (int32_t j = 0; j < ilp->mc; ++j) {
        // Checks all columns, not just the weakened ones, since the division is exact only for
        // even coefficients.
        if (parityOf(coef[j]) != 0) {
            *error = 1;
            return -1;
        }
        coef[j] /= 2;
    }
    // An odd value makes (rhs - 1) / 2 exact and equal to the floor of the half, for negatives
    // too: 5 gives 2, -3 gives -2.
    if (parityOf(*rhs) == 0) {
        *error = 1;
        return -1;
    }
    *rhs = (*rhs - 1) / 2;
    return 1;
}

int ZHALFseparate(ZLV_context *ctx, int32_t mr, int32_t mc, int32_t mnz, const int32_t *mtbeg, const int32_t *mtcnt,
                  const int32_t *mtind, const int32_t *mtval, const int32_t *vlb, const int32_t *vub,
                  const int32_t *mrhs, const char *msense, const double *xstar, int32_t, int32_t *cnum,
                  int32_t *cnzcnt, int32_t **cbeg, int32_t **ccnt, int32_t **cind, int32_t **cval, int32_t **crhs,
                  char **csense)
{
    // Borrows the caller's arrays, which must stay alive and unchanged through both searches.
    const ZHALF_ilp ilp{mr, mc, mnz, mtbeg, mtcnt, mtind, mtval, vlb, vub, mrhs, msense, xstar};
    ZHALF_parity_ilp parity{};
    struct ParityGuard {
        ZHALF_parity_ilp *p;
        ~ParityGuard() { ZHALFfreeParitySystem(p); }
    } parityGuard{&parity};
    if (ZHALFbuildParitySystem(ctx, &ilp, &parity) != 0) return -1;
    if (parity.mnz == 0) return 0;

    ZHALF_cut_list *list = ZHALFbasicSeparation(ctx, &parity, &ilp);
    ListGuard listGuard{&list};
    // The fallback runs only after an empty first search. The old list is released before the
    // pointer is reused, and listGuard follows the new one through its address.
    if (list->cnum == 0) {
        ZHALFfreeCutList(&list);
        list = ZHALFtabuSearch(ctx, &parity, &ilp);
    }
    // The output arguments are untouched on this path, so the caller's own start values must
    // already mean no cuts.
    if (list->cnum == 0) return 0;

    int32_t total = 0;
    for (int32_t k = 0; k < list->cnum; ++k) total += list->list[k]->n_of_vars;
    const uint64_t n = list->cnum, e = total > 0 ? total : 1;
    /* Out of memory half way: hand back nothing rather than some arrays. */
    struct OutputGuard {
        int32_t **b, **c, **i, **v, **r;
        char **s;
        bool done = false;
        ~OutputGuard()
        {
            if (done) return;
            for (int32_t **p : {b, c, i, v, r}) freeIntArray(p);
            freeCharArray(s);
        }
    } outputGuard{cbeg, ccnt, cind, cval, crhs, csense};
    allocIntArray(ctx, cbeg, n);
    allocIntArray(ctx, ccnt, n);
    allocIntArray(ctx, crhs, n);
    allocCharArray(ctx, csense, n);
    allocIntArray(ctx, cind, e);
    allocIntArray(ctx, cval, e);
    int32_t pos = 0;
    for (int32_t k = 0; k < list->cnum; ++k) {
        const ZHALF_cut *c = list->list[k];
        (*cbeg)[k] = pos;
        (*ccnt)[k] = c->n_of_vars;
        (*crhs)[k] = c->crhs;
        (*csense)[k] = c->csense;
        // pos runs on across the cuts, which packs their entries without gaps and makes each cbeg
        // the sum of the earlier lengths.
        for (int32_t q = 0; q < c->n_of_vars; ++q, ++pos) {
            (*cind)[pos] = c->cind[q];
            (*cval)[pos] = c->cval[q];
        }
    }
    *cnum = list->cnum;
    *cnzcnt = total;
    // From here on the arrays belong to the caller; without this flag the guard would free them on
    // return.
    outputGuard.done = true;
    return 1;
}
