/*
 * minlpTabu.cpp -- the tabu search of the 0-1/2 separator, run when the
 * odd cycle search found nothing. It walks through row subsets one row at
 * a time, keeps the cheapest 0-1/2 cut of the current subset and collects
 * the violated ones. Revisiting a subset soon lengthens the prohibition of
 * recently moved rows, a long quiet stretch shortens it.
 *
 * The start rows are drawn from a generator owned by the call (seeded the
 * same way every time) rather than the process-wide rand(): tree-search
 * workers separate at once, and the draws must not depend on what else in
 * the process used the C library's generator.
 */
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <random>

#include "context/zlvMemory.h"
#include "minlp/minlpZeroHalfSep.h"

namespace {

// Halving and rounding turns a slack of s at xstar into a violation of at most (1 - s) / 2, so
// above 0.9999 hardly anything is left to gain and the weakening is not attempted.
constexpr double kMaxSlack = 0.9999;
constexpr double kMinViolation = 0.0011;
constexpr double kTightSlack = 1e-6;
constexpr int32_t kMaxMoves = 100;
constexpr int32_t kHashBuckets = 10000;
// Far enough below zero that the prohibition test does not block such a row, while start
// recognises it by a negative last_moved.
constexpr int32_t kNeverMoved = -1000000000;
// bestNeighbour starts from this value and asks for a strictly better score, so a move scored with
// it is not taken.
constexpr double kNoScore = -1e9;

// The absolute value is needed because v % 2 is -1 for a negative odd v: both -3 and 3 give 1.
int32_t parityOf(int32_t v) { return std::abs(v % 2); }

// The current row subset and the cut made from it. non_weak_coef and non_weak_rhs are the exact
// integer sums of the chosen rows and are updated by each move; coef and crhs are rebuilt from
// them each time, then weakened and halved.
struct ZHALF_tabu_cut {
    int32_t n_of_constr;
    int16_t *in_constr_list;
    int32_t *non_weak_coef;
    int32_t non_weak_rhs;
    double slack_sum;
    double min_weak_loss;
    int32_t one_norm;
    // 1 for a whole cut, 0 when the slack is too large or the weakening failed, -1 when a
    // coefficient stayed odd or the right side came out even.
    int16_t ok;
    int32_t *coef;
    int32_t crhs;
    double violation;
};

// One visited subset, stored whole as a flag per row because the bucket number alone does not
// identify it; it is the iteration of the latest visit.
struct hash_el {
    int32_t n_of_el;
    int16_t *flag_vect;
    int32_t it;
    hash_el *next;
};

struct Search {
    ZLV_context *ctx = nullptr;
    const ZHALF_parity_ilp *p = nullptr;
    const ZHALF_ilp *ilp = nullptr;
    int32_t rows = 0, columns = 0;
    ZHALF_tabu_cut cur{};
    int32_t *last_moved = nullptr;
    hash_el **hash_tab = nullptr;
    // Shared scratch: start fills it with row numbers and modifyCurrent with column numbers, so it
    // is sized for the larger count and its contents do not outlive a modifyCurrent call.
    int32_t *work = nullptr;      /* odd columns, start candidates */
    int32_t it = 0, last_it_add = 0, last_it_restart = 0, last_prohib_period_mod = 0, prohib_period = 3;
    int32_t A = 0, B = 0;
    std::minstd_rand random;
    ZHALF_cut_list *cuts = nullptr;

    // Also runs when an exception leaves the search half set up. A finished list must be taken out
    // of cuts first, or it is freed here.
    ~Search()
    {
        emptyHash();
        freeRecord(&hash_tab);
        freeIntArray(&last_moved);
        freeIntArray(&work);
        freeRecord(&cur.in_constr_list);
        freeIntArray(&cur.non_weak_coef);
        freeIntArray(&cur.coef);
        ZHALFfreeCutList(&cuts);
    }

    void emptyHash()
    {
        // The table does not exist yet when the search ends early for a problem without rows.
        if (hash_tab == nullptr) return;
        for (int32_t b = 0; b < kHashBuckets; ++b) {
            while (hash_tab[b] != nullptr) {
                hash_el *e = hash_tab[b];
                hash_tab[b] = e->next;
                freeRecord(&e->flag_vect);
                freeRecord(&e);
            }
        }
    }

    // A 'G' row enters negated, so that the sum of the chosen rows reads as a less-or-equal row.
    // Removal uses the opposite sign and so undoes the addition exactly.
    int32_t sign(int32_t i, bool add) const
    {
        const bool g = ilp->msense[i] == 'G';
        return add ? (g ? -1 : 1) : (g ? 1 : -1);
    }
};

// Moves row i in or out by updating the integer sums, then rebuilds the cut from them: odd
// coefficients are made even with variable bounds, and if the right side is then odd, halving and
// rounding down gives the cut.
void modifyCurrent(Search &s, int32_t i, bool add)
{
    ZHALF_tabu_cut &c = s.cur;
    const ZHALF_ilp *ilp = s.ilp;
    const ZHALF_parity_ilp *p = s.p;
    c.in_constr_list[i] = add ? 1 : 0;
    c.n_of_constr += add ? 1 : -1;
    s.last_moved[i] = s.it;
    const int32_t e = s.sign(i, add), g = p->gcd[i];
    for (int32_t k = ilp->mtbeg[i]; k < ilp->mtbeg[i] + ilp->mtcnt[i]; ++k)
        c.non_weak_coef[ilp->mtind[k]] += e * (ilp->mtval[k] / g);
    c.non_weak_rhs += e * (ilp->mrhs[i] / g);
    c.slack_sum += (add ? 1.0 : -1.0) * p->slack[i] / g;

    c.crhs = c.non_weak_rhs;
    c.min_weak_loss = 0.0;
    // After the loop t is the slack of the unweakened sum at xstar.
    double t = c.crhs;
    int32_t count = 0;
    for (int32_t j = 0; j < s.columns; ++j) {
        c.coef[j] = c.non_weak_coef[j];
        t -= c.coef[j] * ilp->xstar[j];
        if (parityOf(c.coef[j]) != 0) {
            c.min_weak_loss += p->min_loss_by_weak[j];
            s.work[count++] = j;
        }
    }
    if (t > kMaxSlack) {
        c.ok = 0;
    } else {
        double evenTotal = 0.0, oddTotal = 0.0;
        ZHALF_weakening *w = nullptr;
        struct Guard {
            ZHALF_weakening **w;
            ~Guard() { ZHALFfreeWeakening(w); }
        } guard{&w};
        const int rc = ZHALFbestWeakening(s.ctx, count, s.work, parityOf(c.crhs), &evenTotal, &oddTotal, t, nullptr,
                                          &w, 1, 0, p);
        if (rc != 1 && rc != 2) {
            c.ok = 0;
        } else {
            // A weakened row with slack s and an odd right side gives the violation (1 - s) / 2
            // once halved and rounded down: 0.4 gives 0.3, and 1 gives none.
            c.violation = (1.0 - oddTotal) / 2.0;
            for (int32_t k = 0; k < w->nvar; ++k) {
                const int32_t j = w->var[k];
                // Type 1 adds x_j <= vub, the other type adds -x_j <= -vlb. With an upper bound of
                // 1, 3 x_j <= 6 becomes 4 x_j <= 7.
                if (w->type[k] == 1) c.coef[j] += 1, c.crhs += ilp->vub[j];
                else c.coef[j] -= 1, c.crhs -= ilp->vlb[j];
            }
            c.ok = 1;
            for (int32_t j = 0; j < s.columns; ++j) {
                if (parityOf(c.coef[j]) != 0) c.ok = -1;
                else c.coef[j] /= 2;
            }
            if (parityOf(c.crhs) == 0) c.ok = -1;
            // crhs is odd here, so the division is exact and rounds down for negative values too:
            // 7 gives 3, -3 gives -2.
            if (c.ok == 1) c.crhs = (c.crhs - 1) / 2;
        }
    }
    if (c.ok != -1) {
        c.one_norm = 0;
        for (int32_t j = 0; j < s.columns; ++j) c.one_norm += std::abs(c.coef[j]);
    }
}

// Estimates the violation after moving row i without calling the weakening or changing the search
// state, then weighs it by the size of the coefficients.
double moveScore(const Search &s, int32_t i, bool add, double best)
{
    const ZHALF_tabu_cut &c = s.cur;
    const ZHALF_ilp *ilp = s.ilp;
    const ZHALF_parity_ilp *p = s.p;
    const int32_t g = p->gcd[i], e = s.sign(i, add);
    const double sl = c.slack_sum + (add ? 1.0 : -1.0) * p->slack[i] / g;
    const double bound = (1.0 - sl) / 2.0;
    // Weakening losses only lower the violation, so bound is the most this move can reach; when it
    // cannot clearly beat best, the loops over the row are skipped.
    if (bound < best + 1e-6) return bound;
    const int32_t beg = ilp->mtbeg[i], cnt = ilp->mtcnt[i];
    bool touches = false;
    // A row that meets no non-zero coefficient of the current sum has nothing to cancel or make
    // even, so it is ruled out.
    for (int32_t k = beg; k < beg + cnt && !touches; ++k) touches = c.non_weak_coef[ilp->mtind[k]] != 0;
    if (cnt == 0 || !touches) return kNoScore;
    int32_t norm = c.one_norm;
    double loss = c.min_weak_loss;
    for (int32_t k = beg; k < beg + cnt; ++k) {
        const int32_t j = ilp->mtind[k], old = c.non_weak_coef[j], now = old + e * (ilp->mtval[k] / g);
        norm += std::abs(now) / 2 - std::abs(c.coef[j]);
        // Only a change of parity alters the loss: going from 1 to 2 removes the column's loss, 2
        // to 3 adds it, 1 to 3 leaves it alone.
        if (parityOf(old) != 0 && parityOf(now) == 0) loss -= p->min_loss_by_weak[j];
        if (parityOf(old) == 0 && parityOf(now) != 0) loss += p->min_loss_by_weak[j];
    }
    const double v = (1.0 - sl - loss) / 2.0;
    if (norm == 0) norm = 1;
    // Large coefficients count against a move on both sides of zero: with norm 5, v = 0.25 scores
    // 0.05 and v = -0.25 scores -1.25.
    return v > 0.0 ? v / norm : v * norm;
}

// Begins again from a single row with an empty history. last_moved is kept across restarts, so
// rows not yet tried are preferred and recent moves stay prohibited.
void start(Search &s)
{
    s.last_it_restart = s.last_prohib_period_mod = s.it;
    s.prohib_period = 3;
    s.emptyHash();
    ZHALF_tabu_cut &c = s.cur;
    c.n_of_constr = 0;
    c.non_weak_rhs = 0;
    c.slack_sum = c.min_weak_loss = c.violation = 0.0;
    c.one_norm = 0;
    c.ok = 0;
    c.crhs = 0;
    for (int32_t i = 0; i < s.rows; ++i) c.in_constr_list[i] = 0;
    for (int32_t j = 0; j < s.columns; ++j) c.non_weak_coef[j] = c.coef[j] = 0;

    /* The tightest rows never moved in this search. */
    int32_t size = 0;
    double best = DBL_MAX;
    for (int32_t i = 0; i < s.rows; ++i) {
        if (s.last_moved[i] >= 0) continue;
        const double sl = s.p->slack[i];
        if (sl >= best) continue;
        if (sl >= kTightSlack) {
            size = 0;
            best = sl;
        } else {
            best = kTightSlack;
        }
        s.work[size++] = i;
    }
    const uint32_t draw = static_cast<uint32_t>(s.random());
    // Once every row has been moved the list is empty and the draw goes over all rows. The row
    // number is read before modifyCurrent overwrites work.
    const int32_t row = size > 0 ? s.work[draw % size] : static_cast<int32_t>(draw % s.rows);
    modifyCurrent(s, row, true);
}

/* 1 when no row may move. */
int bestNeighbour(Search &s)
{
    double best = kNoScore;
    int32_t cand = -1;
    bool candAdd = false;
    for (int32_t i = 0; i < s.rows; ++i) {
        // With a period of 3 at iteration 10, rows moved at iterations 7, 8 and 9 stay where they
        // are.
        if (s.p->row_to_delete[i] || s.last_moved[i] >= s.it - s.prohib_period) continue;
        const bool add = s.cur.in_constr_list[i] == 0;
        // A move may neither empty the subset nor complete it to all rows.
        if (add ? s.cur.n_of_constr >= s.rows - 1 : s.cur.n_of_constr <= 1) continue;
        const double score = moveScore(s, i, add, best);
        if (score > best) best = score, cand = i, candAdd = add;
    }
    if (cand < 0) return 1;
    modifyCurrent(s, cand, candAdd);
    /* Only a cut whose weakening succeeded in this move is whole: after a
     * failed one the violation is that of an earlier subset. */
    if (s.cur.ok == 1 && s.cur.violation > kMinViolation) {
        int32_t *subset = nullptr;
        struct Guard {
            int32_t **p;
            ~Guard() { freeIntArray(p); }
        } guard{&subset};
        allocIntArray(s.ctx, &subset, s.cur.n_of_constr > 0 ? s.cur.n_of_constr : 1);
        int32_t count = 0;
        for (int32_t i = 0; i < s.rows; ++i)
            if (s.cur.in_constr_list[i]) subset[count++] = i;
        ZHALF_cut *cut = ZHALFnewCut(s.ctx, s.columns, s.rows, s.cur.coef, s.cur.crhs, count, subset,
                                     s.cur.violation);
        ZHALFaddCutToList(s.cuts, &cut);
        s.last_it_add = s.it;
    }
    return 0;
}

void updateProhibition(Search &s)
{
    uint64_t key = 0;
    for (int32_t i = 0; i < s.rows; ++i)
        if (s.cur.in_constr_list[i]) key += static_cast<uint64_t>(i) * static_cast<uint64_t>(i);
    // Different subsets can share a bucket, as {1, 8} and {4, 7} both sum to 65, hence the
    // comparison of all flags below.
    key %= kHashBuckets;
    hash_el **tail = &s.hash_tab[key];
    hash_el *found = nullptr;
    for (hash_el *e = s.hash_tab[key]; e != nullptr && found == nullptr; e = e->next) {
        tail = &e->next;
        bool same = true;
        for (int32_t i = 0; i < s.rows && same; ++i) same = e->flag_vect[i] == s.cur.in_constr_list[i];
        if (same) found = e;
    }
    if (found != nullptr) {
        const int32_t r = s.it - found->it;
        found->it = s.it;
        if (r < 2 * (s.rows - 1)) {
            // The period grows by a tenth but at least by 1, since truncation would hold small
            // values still: 3 becomes 4, 20 becomes 22.
            const int32_t raised = std::max(s.prohib_period + 1, static_cast<int32_t>(1.1 * s.prohib_period));
            s.prohib_period = std::min(s.rows - 2, raised);
            s.last_prohib_period_mod = s.it;
            return;
        }
    } else {
        hash_el *e = nullptr;
        // The element is linked into its chain before its flag vector is allocated, so that a
        // failure there leaves it within reach of emptyHash.
        allocRecord(s.ctx, &e);
        *tail = e;
        e->n_of_el = s.cur.n_of_constr;
        e->it = s.it;
        allocRecord(s.ctx, &e->flag_vect, s.rows);
        for (int32_t i = 0; i < s.rows; ++i) e->flag_vect[i] = s.cur.in_constr_list[i];
    }
    if (s.it - s.last_prohib_period_mod > s.B) {
        // The reverse of the raise, with 3 as the floor: 20 becomes 18, 4 becomes 3.
        const int32_t lowered = std::min(s.prohib_period - 1, static_cast<int32_t>(0.9 * s.prohib_period));
        s.prohib_period = std::max(3, lowered);
        s.last_prohib_period_mod = s.it;
    }
}

} // namespace

// The caller owns the returned list, which is empty when there are no rows. Each round records the
// current subset before moving on, so a later return to it is noticed.
ZHALF_cut_list *ZHALFtabuSearch(ZLV_context *ctx, const ZHALF_parity_ilp *p, const ZHALF_ilp *ilp)
{
    Search s;
    s.ctx = ctx;
    s.p = p;
    s.ilp = ilp;
    s.rows = ilp->mr;
    s.columns = ilp->mc;
    s.cuts = ZHALFnewCutList(ctx);
    if (s.rows < 1) {
        ZHALF_cut_list *none = s.cuts;
        s.cuts = nullptr;
        return none;
    }
    const uint64_t r = s.rows, c = s.columns > 0 ? s.columns : 1;
    allocRecord(ctx, &s.cur.in_constr_list, r);
    allocIntArray(ctx, &s.cur.non_weak_coef, c);
    allocIntArray(ctx, &s.cur.coef, c);
    allocIntArray(ctx, &s.last_moved, r);
    allocIntArray(ctx, &s.work, r > c ? r : c);
    allocRecord(ctx, &s.hash_tab, kHashBuckets);
    for (int32_t i = 0; i < s.rows; ++i) s.last_moved[i] = kNeverMoved;
    s.A = s.rows;
    // The quiet stretch needed before the period is lowered. As a search makes at most 100 moves,
    // it can be exceeded only with fewer than ten rows.
    s.B = 10 * s.rows;
    start(s);
    do {
        updateProhibition(s);
        const int failed = bestNeighbour(s);
        s.it += 1;
        // Besides a blocked move, a restart needs more than A iterations since both the last cut
        // and the last restart, which gives each new start time to find something.
        if (failed || (s.it - s.last_it_add > s.A && s.it - s.last_it_restart > s.A)) start(s);
    } while (s.cuts->cnum < ZHALF_MAX_CUTS && s.it < kMaxMoves);
    ZHALF_cut_list *done = s.cuts;
    s.cuts = nullptr;
    return done;
}
