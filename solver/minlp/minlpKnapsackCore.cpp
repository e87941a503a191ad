/*
 * minlpKnapsackCore.cpp -- the combined algorithm for the 0-1 knapsack
 * problem of Martello, Pisinger and Toth (1999): Pisinger's minimal-core
 * dynamic programming joined with strong bounds.
 *
 * The items are only partially sorted by efficiency: enough to find the
 * break item (the first that no longer fits when the items are taken in
 * efficiency order). The break solution takes every item before it. A state
 * (profit sum, weight sum) describes that solution with some items of the
 * core changed: an item right of the break item added, one left of it
 * removed. The core grows one item at a time on each side; the state set is
 * combined with the new item, kept free of dominated states, and reduced by
 * LP bounds: a state that fits may still take the next item on the right,
 * an overfull one must give up weight at the rate of the next item on the
 * left. Items outside the
 * sorted interval are sorted only when the core reaches them: the partial
 * sort leaves the intervals it did not sort on two stacks, one per side.
 *
 * Each state records the decisions on the last 64 items added to the core.
 * When the best solution is to be told item by item, the items the vector no
 * longer covers (added earlier, or passed over as hopeless) form one
 * interval around the break item; the same algorithm solves that interval
 * for exactly the profit the best solution still owes it.
 *
 * The strong bounds start once, when the state set grows past their
 * threshold: a heuristic that adds or removes one item outside the core for
 * a better lower bound (10,000 states) and the divisibility of the weights,
 * which lowers the upper bound when the capacity cannot be filled exactly
 * (1,000 states). The surrogate relaxation with cardinality bounds of the
 * published method serves only solves with the relaxed flag clear; no caller
 * makes such a solve, and it is not carried here.
 *
 * Floating-point rules: "a greater than b" means a - b > 1e-10 max(|a|,|b|),
 * for dominance between states, the tests of a state against the capacity
 * and against the best value, and weights against a remaining capacity.
 * Efficiency comparisons are plain sign tests of p_a w_b - p_b w_a.
 */
#include "minlp/minlpKnapsackCore.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "context/zlvMemory.h"
#include "linalg/zlvVector.h"

namespace {

constexpr double kRelTol = 1e-10;
constexpr int64_t kMaxStates = KNAP_MAX_STATES;
constexpr int32_t kStackSize = 200;       /* intervals on both stacks together */
constexpr int kVectorBits = 64;
constexpr int64_t kHeuristicStates = 10000;
constexpr int64_t kDivisibilityStates = 1000;
constexpr int64_t kScanStates = 5;        /* the state search scans this few in order */

enum KnapSide { kLeft, kRight, kPartition };

struct KnapState {
    double psum;
    double wsum;
    uint64_t vect;   /* bit k: the item in slot k of the vector differs from the break solution */
};

struct KnapInterval {
    int32_t first;
    int32_t last;
};

/* The record of one solve. Item indices are positions in the items array. */
struct KnapRecord {
    ZLV_context *ctx;
    KNAP_item *items;
    int32_t fitem, litem;      /* the items of this solve */
    int32_t s, t;              /* next item to enter the core on the left, on the right */
    int32_t b;                 /* break item (litem + 1 when everything fits) */
    int32_t fsort, lsort;      /* the sorted interval around the core */
    double c;                  /* capacity */
    double z, zwsum;           /* best value and the weight of its solution */
    double lb;                 /* the lower bound given */
    double dantzig, ub;
    double psumb, wsumb;       /* profit and weight of the items before the break item */
    int32_t zs, zt;            /* the core (zs, zt) when the best solution was found */
    int32_t heurItem;          /* item outside that core the best solution changes, or -1 */
    int32_t vno;               /* vector slot of the item added last */
    int32_t vitem[kVectorBits];  /* item of each vector slot, -1 when unused */
    int32_t ovitem[kVectorBits]; /* the same, when the best solution was found */
    uint64_t ovect;            /* vector of the best solution */
    KnapInterval *intv;        /* left stack grows up from 0, right stack down from the end */
    int32_t intv1, intv2;      /* next free slot of each stack */
    KnapState *set;            /* states fset..lset, sorted by weight and by profit */
    int64_t fset, lset;
    int relaxed;               /* skips the surrogate relaxation, which is not carried (see above) */
};

/* The blocks of one solve, released on every way out (a failure raised by
 * KNAPerror or the allocator unwinds through here). */
struct KnapBlocks {
    KnapInterval *intv = nullptr;
    KnapState *set = nullptr;
    ~KnapBlocks()
    {
        freeRecord(&intv);
        freeRecord(&set);
    }
};

inline bool greaterRel(double a, double b) { return a - b > kRelTol * std::max(std::fabs(a), std::fabs(b)); }

inline bool reached(double ub, double z) { return ub - z <= kRelTol * std::max(std::fabs(ub), std::fabs(z)); }

/* Positive when a is the more efficient item. */
inline double det(const KNAP_item &a, const KNAP_item &b) { return a.profit * b.weight - b.profit * a.weight; }

inline int64_t setSize(const KnapRecord *a) { return a->lset - a->fset + 1; }

/* Every move of an item goes through here, so that the heuristic's item is
 * found again after the sort has moved it. */
void knapSwap(KnapRecord *a, int32_t i, int32_t j)
{
    std::swap(a->items[i], a->items[j]);
    if (a->heurItem == i)
        a->heurItem = j;
    else if (a->heurItem == j)
        a->heurItem = i;
}

void knapPush(KnapRecord *a, KnapSide side, int32_t f, int32_t l)
{
    if (a->intv1 > a->intv2) KNAPerror(a->ctx, "interval stack full");
    if (side == kLeft)
        a->intv[a->intv1++] = {f, l};
    else
        a->intv[a->intv2--] = {f, l};
}

bool knapPop(KnapRecord *a, KnapSide side, int32_t *f, int32_t *l)
{
    KnapInterval iv;
    if (side == kLeft) {
        if (a->intv1 == 0) return false;
        iv = a->intv[--a->intv1];
    } else {
        if (a->intv2 == kStackSize - 1) return false;
        iv = a->intv[++a->intv2];
    }
    *f = iv.first;
    *l = iv.last;
    return true;
}

/* Orders the first, middle and last item of f..l by decreasing efficiency
 * (which sorts an interval of up to three items) and returns the middle. */
int32_t knapMedianOfThree(KnapRecord *a, int32_t f, int32_t l)
{
    const KNAP_item *it = a->items;
    const int32_t d = l - f + 1;
    const int32_t m = f + d / 2;
    if (d > 1 && det(it[f], it[m]) < 0) knapSwap(a, f, m);
    if (d > 2 && det(it[m], it[l]) < 0) {
        knapSwap(a, m, l);
        if (det(it[f], it[m]) < 0) knapSwap(a, f, m);
    }
    return m;
}

/* Splits f..l (more than three items) around the median of three: on return
 * f..i-1 are at least as efficient as the pivot and i..l at most, both
 * parts non-empty; *wi is ws plus the weight of f..i-1. */
int32_t knapPartition(KnapRecord *a, int32_t f, int32_t l, double ws, double *wi)
{
    const KNAP_item *it = a->items;
    const int32_t m = knapMedianOfThree(a, f, l);
    const double mp = it[m].profit, mw = it[m].weight;
    int32_t i = f, j = l;
    double w = ws;
    /* The median of three leaves sentinels at both ends, so neither scan
     * leaves the interval. */
    for (;;) {
        do {
            w += it[i].weight;
            i++;
        } while (it[i].profit * mw - mp * it[i].weight > 0);
        do {
            j--;
        } while (it[j].profit * mw - mp * it[j].weight < 0);
        if (i > j) break;
        knapSwap(a, i, j);
    }
    *wi = w;
    return i;
}

/* Partial sort of f..l. kPartition: follows the break item (ws is the weight
 * of the items before f), pushes the parts without it and ends with the
 * sorted interval holding it. kLeft/kRight: sorts the part next to the core
 * (the least efficient items of a left interval, the most efficient of a
 * right one) and pushes the rest further out. */
void knapPartsort(KnapRecord *a, int32_t f, int32_t l, double ws, KnapSide what)
{
    while (l - f + 1 > 3) {
        double wi;
        const int32_t i = knapPartition(a, f, l, ws, &wi);
        if (what == kPartition) {
            if (greaterRel(wi, a->c)) {
                knapPush(a, kRight, i, l);
                l = i - 1;
            } else {
                knapPush(a, kLeft, f, i - 1);
                f = i;
                ws = wi;
            }
        } else if (what == kLeft) {
            knapPush(a, kLeft, f, i - 1);
            f = i;
        } else {
            knapPush(a, kRight, i, l);
            l = i - 1;
        }
    }
    knapMedianOfThree(a, f, l);
    if (what == kPartition) {
        a->fsort = f;
        a->lsort = l;
        int32_t b = f;
        for (; b <= l; b++) {
            if (greaterRel(ws + a->items[b].weight, a->c)) break;
            ws += a->items[b].weight;
        }
        a->b = b;
    } else if (what == kLeft) {
        a->fsort = f;
    } else {
        a->lsort = l;
    }
}

/* Sorts the next interval on a side when the core has reached the end of
 * the sorted interval there. */
void knapSortNext(KnapRecord *a, KnapSide side)
{
    int32_t f, l;
    if (side == kLeft) {
        while (a->s >= a->fitem && a->s < a->fsort && knapPop(a, kLeft, &f, &l)) knapPartsort(a, f, l, 0.0, kLeft);
    } else {
        while (a->t <= a->litem && a->t > a->lsort && knapPop(a, kRight, &f, &l))
            knapPartsort(a, f, l, 0.0, kRight);
    }
}

/* The heaviest state whose weight fits cap, or -1. */
int64_t knapFindState(const KnapRecord *a, double cap)
{
    const KnapState *st = a->set;
    int64_t lo = a->fset, hi = a->lset;
    if (hi < lo || greaterRel(st[lo].wsum, cap)) return -1;
    if (!greaterRel(st[hi].wsum, cap)) return hi;
    /* st[lo] fits, st[hi] does not. */
    while (hi - lo > kScanStates) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (greaterRel(st[mid].wsum, cap))
            hi = mid;
        else
            lo = mid;
    }
    while (lo + 1 < hi && !greaterRel(st[lo + 1].wsum, cap)) lo++;
    return lo;
}

/* Takes state v as the best solution. */
void knapImprove(KnapRecord *a, int64_t v)
{
    const KnapState &st = a->set[v];
    if (!greaterRel(st.psum, a->z)) KNAPerror(a->ctx, "not improved solution");
    if (greaterRel(st.wsum, a->c)) KNAPerror(a->ctx, "wrong improvesol");
    a->z = st.psum;
    a->zwsum = st.wsum;
    a->ovect = st.vect;
    std::memcpy(a->ovitem, a->vitem, sizeof a->ovitem);
    a->zs = a->s;
    a->zt = a->t;
    a->heurItem = -1;
}

/* Efficiency of the next item on each side: the LP bounds of a state.
 * Without a next item on the right nothing can be added; without one on the
 * left an overfull state cannot be repaired (hasLeft false). */
void knapNextEfficiencies(const KnapRecord *a, double *effLeft, bool *hasLeft, double *effRight)
{
    *hasLeft = a->s >= a->fitem;
    *effLeft = *hasLeft ? a->items[a->s].profit / a->items[a->s].weight : 0.0;
    *effRight = a->t <= a->litem ? a->items[a->t].profit / a->items[a->t].weight : 0.0;
}

/* Whether adding (right) or removing (left) item h may lead any state past
 * the best value. */
bool knapHasChance(const KnapRecord *a, int32_t h, KnapSide side)
{
    if (setSize(a) <= 0) return false;
    const KnapState *st = a->set;
    const double p = a->items[h].profit, w = a->items[h].weight, c = a->c;
    double effLeft, effRight;
    bool hasLeft;
    knapNextEfficiencies(a, &effLeft, &hasLeft, &effRight);
    if (side == kRight) {
        if (!greaterRel(st[a->fset].wsum + w, c)) return true;
        /* Every new state is overfull: it must shed weight on the left. */
        if (!hasLeft) return false;
        for (int64_t j = a->fset; j <= a->lset; j++)
            if (greaterRel(st[j].psum + p + (c - st[j].wsum - w) * effLeft, a->z)) return true;
    } else {
        if (greaterRel(st[a->lset].wsum - w, c)) return true;
        /* Every new state fits: it may still be filled on the right. */
        for (int64_t j = a->lset; j >= a->fset; j--)
            if (greaterRel(st[j].psum - p + (c - st[j].wsum + w) * effRight, a->z)) return true;
    }
    return false;
}

/* Combines the state set with item h: every state with and without the
 * change, merged by weight, dominated states dropped. The set sits at the
 * top of its block; the merge writes from size states below its start and
 * never overtakes the states it has still to read. */
void knapMultiply(KnapRecord *a, int32_t h, KnapSide side)
{
    const int64_t size = setSize(a);
    if (size <= 0) return;
    if (a->fset < size) KNAPerror(a->ctx, "multiply, no space");
    const double p = side == kRight ? a->items[h].profit : -a->items[h].profit;
    const double w = side == kRight ? a->items[h].weight : -a->items[h].weight;

    a->vno = a->vno == kVectorBits - 1 ? 0 : a->vno + 1;
    a->vitem[a->vno] = h;
    const uint64_t mask1 = (uint64_t)1 << a->vno, mask0 = ~mask1;

    KnapState *st = a->set;
    const int64_t end = a->lset + 1, w0 = a->fset - size;
    int64_t i = a->fset, j = a->fset, k = w0 - 1;
    while (i < end || j < end) {
        KnapState x;
        if (j == end || (i < end && st[i].wsum <= st[j].wsum + w)) {
            x = {st[i].psum, st[i].wsum, st[i].vect & mask0};
            i++;
        } else {
            x = {st[j].psum + p, st[j].wsum + w, st[j].vect | mask1};
            j++;
        }
        if (k < w0 || greaterRel(x.psum, st[k].psum)) {
            /* A state of about the same weight and less profit gives way. */
            if (k < w0 || greaterRel(x.wsum, st[k].wsum)) k++;
            st[k] = x;
        }
    }
    a->fset = w0;
    a->lset = k;
}

/* Takes the best fitting state as the new solution when it beats the best
 * value, then drops every state whose LP bound does not beat it. The states
 * kept are moved to the top of the block, as the next merge needs. */
void knapReduceSet(KnapRecord *a)
{
    if (setSize(a) <= 0) return;
    const int64_t v = knapFindState(a, a->c);
    if (v >= 0 && greaterRel(a->set[v].psum, a->z)) knapImprove(a, v);

    double effLeft, effRight;
    bool hasLeft;
    knapNextEfficiencies(a, &effLeft, &hasLeft, &effRight);
    KnapState *st = a->set;
    const double c = a->c, z = a->z;
    int64_t k = kMaxStates - 1;
    for (int64_t i = a->lset; i >= a->fset; i--) {
        const KnapState x = st[i];
        bool keep;
        if (i > v)
            keep = hasLeft && greaterRel(x.psum + (c - x.wsum) * effLeft, z);
        else
            keep = greaterRel(x.psum + (c - x.wsum) * effRight, z);
        if (keep) st[k--] = x;
    }
    a->fset = k + 1;
    a->lset = kMaxStates - 1;
}

/* A better lower bound: one item outside the core added to (right) or
 * removed from (left) the best state that leaves room for it. */
void knapHeuristic(KnapRecord *a)
{
    if (setSize(a) <= 0) return;
    const KNAP_item *it = a->items;
    double best = a->z, bestW = 0.0;
    int32_t bestItem = -1;
    int64_t bestState = -1;
    for (int32_t j = a->t; j <= a->litem; j++) {
        const int64_t v = knapFindState(a, a->c - it[j].weight);
        if (v >= 0 && greaterRel(a->set[v].psum + it[j].profit, best)) {
            best = a->set[v].psum + it[j].profit;
            bestW = a->set[v].wsum + it[j].weight;
            bestItem = j;
            bestState = v;
        }
    }
    for (int32_t j = a->fitem; j <= a->s; j++) {
        const int64_t v = knapFindState(a, a->c + it[j].weight);
        if (v >= 0 && greaterRel(a->set[v].psum - it[j].profit, best)) {
            best = a->set[v].psum - it[j].profit;
            bestW = a->set[v].wsum - it[j].weight;
            bestItem = j;
            bestState = v;
        }
    }
    if (bestItem < 0) return;
    a->z = best;
    a->zwsum = bestW;
    a->ovect = a->set[bestState].vect;
    std::memcpy(a->ovitem, a->vitem, sizeof a->ovitem);
    a->zs = a->s;
    a->zt = a->t;
    a->heurItem = bestItem;
}

/* Greatest common divisor by remainders; exact for doubles, since fmod is. */
double knapGcd(double x, double y)
{
    while (y != 0.0) {
        const double r = std::fmod(x, y);
        x = y;
        y = r;
    }
    return x;
}

/* When every weight is a multiple of d, no solution weighs more than the
 * largest multiple of d within the capacity: the Dantzig bound for that
 * weight bounds the optimum. The capacity itself stays. */
void knapDivisibility(KnapRecord *a)
{
    const KNAP_item *it = a->items;
    double d = it[a->fitem].weight;
    for (int32_t j = a->fitem + 1; j <= a->litem; j++) {
        d = knapGcd(d, it[j].weight);
        if (d == 1.0) return;
    }
    if (a->b > a->litem) return;
    const double r = std::fmod(a->c, d);
    if (r == 0.0) return;
    /* With the break item's efficiency the bound also holds when the smaller
     * weight leaves items before the break item out. */
    const double bound = a->psumb + (a->c - r - a->wsumb) * it[a->b].profit / it[a->b].weight;
    if (bound < a->ub) a->ub = bound;
}

/* Sets the flags of the best solution: the break solution, the change made
 * by the heuristic, the vector's last 64 items, and, for the items the
 * vector no longer covers, a nested solve for the profit they still owe. */
void knapDefineSolution(KnapRecord *a)
{
    KNAP_item *it = a->items;
    for (int32_t j = a->fitem; j <= a->litem; j++) it[j].flag = j < a->b ? 1 : 0;
    if (a->heurItem >= 0) it[a->heurItem].flag = 1 - it[a->heurItem].flag;

    /* The undecided items lie strictly between the innermost vector items. */
    int32_t f = a->zs, l = a->zt;
    for (int k = 0; k < kVectorBits; k++) {
        const int32_t h = a->ovitem[k];
        if (h < 0) continue;
        const bool changed = (a->ovect >> k) & 1;
        if (h < a->b) {
            f = std::max(f, h);
            if (changed) it[h].flag = 0;
        } else {
            l = std::min(l, h);
            if (changed) it[h].flag = 1;
        }
    }

    double pout = 0.0, wout = 0.0, pbreak = 0.0, wbreak = 0.0, wundecided = 0.0;
    for (int32_t j = a->fitem; j <= a->litem; j++) {
        if (j > f && j < l) {
            wundecided += it[j].weight;
            if (j < a->b) {
                pbreak += it[j].profit;
                wbreak += it[j].weight;
            }
        } else if (it[j].flag == 1) {
            pout += it[j].profit;
            wout += it[j].weight;
        }
    }
    const double prest = a->z - pout, wrest = a->zwsum - wout;
    /* Owing no profit, none of them is in: every profit is positive. */
    if (prest == 0.0) {
        for (int32_t j = f + 1; j < l; j++) it[j].flag = 0;
        return;
    }
    /* The break solution on those items owes nothing and fits. */
    if (!greaterRel(prest, pbreak) && !greaterRel(wout + wbreak, a->c)) return;
    if (f + 1 > l - 1) KNAPerror(a->ctx, "wrong backtrack");
    if (wrest == wundecided) {
        for (int32_t j = f + 1; j < l; j++) it[j].flag = 1;
        return;
    }
    KNAPcombo(a->ctx, it + f + 1, l - f - 1, 1, 1, wrest, prest - 1.0, prest);
}

} // namespace

double KNAPcombo(ZLV_context *ctx, KNAP_item *items, int32_t n, int wantSolution, int relaxed, double c,
                 double lower, double upper)
{
    if (upper != 0.0 && closeRelative(lower, upper, kRelTol) != 0) return lower;

    KnapBlocks blocks;
    allocRecord(ctx, &blocks.intv, (uint64_t)kStackSize);
    allocRecord(ctx, &blocks.set, (uint64_t)kMaxStates);

    KnapRecord a;
    std::memset(&a, 0, sizeof a);
    a.ctx = ctx;
    a.items = items;
    a.fitem = 0;
    a.litem = n - 1;
    a.c = c;
    a.z = lower;
    a.lb = lower;
    a.heurItem = -1;
    a.vno = kVectorBits - 1;
    for (int k = 0; k < kVectorBits; k++) a.vitem[k] = a.ovitem[k] = -1;
    a.intv = blocks.intv;
    a.intv1 = 0;
    a.intv2 = kStackSize - 1;
    a.set = blocks.set;
    a.relaxed = relaxed;

    knapPartsort(&a, a.fitem, a.litem, 0.0, kPartition);
    a.s = a.b - 1;
    a.t = a.b;
    knapSortNext(&a, kLeft);
    knapSortNext(&a, kRight);
    for (int32_t j = a.fitem; j < a.b; j++) {
        a.psumb += items[j].profit;
        a.wsumb += items[j].weight;
    }
    a.dantzig = a.psumb;
    if (a.b <= a.litem) a.dantzig += (c - a.wsumb) * items[a.b].profit / items[a.b].weight;
    a.ub = upper != 0.0 ? upper : a.dantzig;

    a.fset = a.lset = kMaxStates - 1;
    a.set[a.fset] = {a.psumb, a.wsumb, 0};
    knapReduceSet(&a);

    bool heuristicDone = false, divisibilityDone = false;
    while (setSize(&a) > 0 && !reached(a.ub, a.z)) {
        if (a.t <= a.litem) {
            if (knapHasChance(&a, a.t, kRight)) knapMultiply(&a, a.t, kRight);
            a.t++;
            knapSortNext(&a, kRight);
            knapReduceSet(&a);
        }
        if (a.s >= a.fitem) {
            if (knapHasChance(&a, a.s, kLeft)) knapMultiply(&a, a.s, kLeft);
            a.s--;
            knapSortNext(&a, kLeft);
            knapReduceSet(&a);
        }
        /* With no item left to add, the last reduction has settled the value. */
        if (a.t > a.litem && a.s < a.fitem) break;
        if (!heuristicDone && setSize(&a) > kHeuristicStates) {
            knapHeuristic(&a);
            heuristicDone = true;
        }
        if (!divisibilityDone && setSize(&a) > kDivisibilityStates) {
            knapDivisibility(&a);
            divisibilityDone = true;
        }
    }

    if (wantSolution && a.z > lower) knapDefineSolution(&a);
    return a.z;
}
