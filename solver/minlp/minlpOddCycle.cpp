/*
 * minlpOddCycle.cpp -- the odd cycle search of the 0-1/2 separator.
 *
 * Rows (and bounds) become edges between the columns they touch oddly,
 * weighted by their slack; an odd closed walk of weight below 1 combines
 * into a violated 0-1/2 cut. Odd walks through a node a are shortest paths
 * from the even to the odd copy of a in the doubled graph. Arc lengths are
 * integers (weight x 10000) and only walks below 10001 matter, so the
 * search runs on a bucket queue bounded at 10000 rather than a heap.
 */
#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "context/zlvMemory.h"
#include "minlp/minlpZeroHalfSep.h"

namespace {

// An edge this heavy leaves no room for a walk of weight below 1, so rows, pairs and bounds at or
// above it never enter the graph.
constexpr double kMaxSlack = 0.9999;
constexpr double kMinViolation = 0.0011;
// Compared with the integer distance sum divided by kScale: a sum of 10000 gives 1.0 and passes, a
// sum of 10001 gives 1.0001 and is dropped.
constexpr double kMaxCycleWeight = 1.0001;
constexpr double kViolationAgreement = 1e-4;
constexpr int32_t kScale = 10000;
// Marks an unreached node. It must stay above any distance the search can store, which is at most
// kScale here.
constexpr int32_t kFar = 1000000000;

// One undirected edge between separation nodes, stored with u < v. Parity is 0 or 1, and row is -1
// when the edge comes from a variable bound. The edge owns weak, which is null for edges that
// needed no weakening.
struct ZHALF_edge {
    int32_t u, v;
    double weight;
    int16_t parity;
    int32_t row;
    ZHALF_weakening *weak;
};

// Nodes are the kept columns plus one special node, numbered last. ind maps a column to its node
// (-1 if the column was deleted, ind[mc] for the special node) and nodes maps back. Each table has
// one slot per unordered node pair, so a pair can hold one even and one odd edge at the same time.
struct ZHALF_sep_graph {
    int32_t nnodes, nedges;
    int32_t *nodes;
    int32_t *ind;
    int64_t slots;
    ZHALF_edge **even_adj_list, **odd_adj_list;
};

// The edge pointer is borrowed from the separation graph, which therefore has to stay alive as
// long as the arcs are used.
struct ZHALF_arc {
    int32_t to;
    int32_t length;
    ZHALF_edge *edge;
};

// The doubled graph: separation node v has the even copy 2v and the odd copy 2v+1. dist, predNode
// and predEdge hold the result of the latest ZHALFshortestPaths call only; the next source
// overwrites them.
struct ZHALF_aux_graph {
    int32_t nnodes;
    int32_t *first; /* arcs of node v: first[v] .. first[v+1]-1 */
    ZHALF_arc *arcs;
    int32_t *dist;
    int32_t *predNode;
    ZHALF_edge **predEdge;
};

// Owns the edges array but not the edges it points to. The array follows the order of the walk,
// which sameCycle relies on.
struct ZHALF_cycle {
    double weight;
    int32_t nedges;
    ZHALF_edge **edges;
};

struct ZHALF_cycle_list {
    int32_t cnum;
    ZHALF_cycle **list;
};

// The remainder of a negative odd number is -1 in C++, so the absolute value is needed: -3 % 2 is
// -1 and yields parity 1.
int32_t parityOf(int32_t v) { return std::abs(v % 2); }

// Index of the pair in a row-wise upper triangle without the diagonal. With n = 4 the pairs (0,1),
// (0,3), (1,2), (2,3) go to 0, 2, 3, 5. The argument order does not matter, but a and b must
// differ. The arithmetic is 64-bit because p * n can outgrow 32 bits.
int64_t slotOf(const ZHALF_sep_graph *g, int32_t a, int32_t b)
{
    const int64_t p = a < b ? a : b, q = a < b ? b : a, n = g->nnodes;
    return p * n - p * (p + 1) / 2 + q - p - 1;
}

// Also runs on a half-built graph: a table that was never allocated is skipped. An edge's
// weakening has to go before its record, since the record holds the only pointer to it.
void freeSepGraph(ZHALF_sep_graph *g)
{
    for (ZHALF_edge **table : {g->even_adj_list, g->odd_adj_list}) {
        if (table == nullptr) continue;
        for (int64_t s = 0; s < g->slots; ++s) {
            if (table[s] == nullptr) continue;
            ZHALFfreeWeakening(&table[s]->weak);
            freeRecord(&table[s]);
        }
    }
    freeRecord(&g->even_adj_list);
    freeRecord(&g->odd_adj_list);
    freeIntArray(&g->nodes);
    freeIntArray(&g->ind);
}

/* The insertion rule: an empty slot takes the edge; a held edge gives way
 * only to a strictly lighter one. weak is taken over or released. */
void insertEdge(ZLV_context *ctx, ZHALF_sep_graph *g, int32_t a, int32_t b, int32_t parity, double weight,
                int32_t row, ZHALF_weakening **weak)
{
    if (a == b) {
        /* A column listed twice in one row: no pair to join. */
        ZHALFfreeWeakening(weak);
        return;
    }
    ZHALF_edge **slot = &(parity ? g->odd_adj_list : g->even_adj_list)[slotOf(g, a, b)];
    if (*slot != nullptr) {
        if (weight < (*slot)->weight) {
            (*slot)->weight = weight;
            (*slot)->row = row;
            // The old weakening belongs to the heavier edge being replaced and must be released
            // before its pointer is overwritten.
            ZHALFfreeWeakening(&(*slot)->weak);
            (*slot)->weak = *weak;
            *weak = nullptr;
        } else {
            ZHALFfreeWeakening(weak);
        }
        return;
    }
    // If this allocation throws, *weak has not been moved yet, so the caller's guard still
    // releases it.
    allocRecord(ctx, slot);
    **slot = ZHALF_edge{a < b ? a : b, a < b ? b : a, weight, static_cast<int16_t>(parity), row, *weak};
    *weak = nullptr;
    g->nedges++;
}

// Turns each kept row into edges by the number k of its odd columns: k = 1 joins the column to the
// special node, k = 2 joins the two columns, and k >= 3 gives edges for every pair after the other
// columns are weakened away. The bounds of the kept columns follow as edges to the special node. p
// must be the finished parity system of ilp.
void buildSepGraph(ZLV_context *ctx, ZHALF_sep_graph *g, const ZHALF_parity_ilp *p, const ZHALF_ilp *ilp)
{
    const int32_t mc = p->mc;
    allocIntArray(ctx, &g->ind, mc + 1);
    allocIntArray(ctx, &g->nodes, mc + 1);
    int32_t n = 0;
    for (int32_t j = 0; j < mc; ++j) {
        g->ind[j] = -1;
        if (p->col_to_delete[j]) continue;
        g->ind[j] = n;
        g->nodes[n++] = j;
    }
    // The special node stands in for the missing second column of single-column rows and bounds,
    // so every edge has two ends.
    g->ind[mc] = n;
    g->nodes[n++] = mc;
    g->nnodes = n;
    g->slots = static_cast<int64_t>(n) * (n - 1) / 2;
    // The slots have to start out null, because insertEdge and freeSepGraph take a non-null slot
    // for an edge. With only the special node there are no pairs, and one entry is still
    // allocated.
    allocRecord(ctx, &g->even_adj_list, g->slots > 0 ? g->slots : 1);
    allocRecord(ctx, &g->odd_adj_list, g->slots > 0 ? g->slots : 1);

    const int32_t special = g->ind[mc];
    for (int32_t i = 0; i < p->mr; ++i) {
        if (p->row_to_delete[i]) continue;
        // The odd support lists kept columns only, so g->ind of these entries is never -1.
        const int32_t k = p->mtcnt[i], *odd = p->mtind + p->mtbeg[i];
        const double s = p->slack[i];
        ZHALF_weakening *none = nullptr;
        if (k == 1 && s < kMaxSlack) insertEdge(ctx, g, g->ind[odd[0]], special, p->mrhs[i], s, i, &none);
        if (k == 2 && s < kMaxSlack) insertEdge(ctx, g, g->ind[odd[0]], g->ind[odd[1]], p->mrhs[i], s, i, &none);
        if (k < 3) continue;
        int32_t *others = nullptr;
        struct Guard {
            int32_t **o;
            ~Guard() { freeIntArray(o); }
        } guard{&others};
        allocIntArray(ctx, &others, k);
        // Tries all k(k-1)/2 pairs, each with its own weakening of the remaining k-2 columns: a
        // row with 4 odd columns makes 6 calls with 2 others each. Long rows therefore dominate
        // the cost of the build.
        for (int32_t a = 0; a < k; ++a) {
            for (int32_t b = a + 1; b < k; ++b) {
                int32_t c = 0;
                for (int32_t q = 0; q < k; ++q)
                    if (q != a && q != b) others[c++] = odd[q];
                double evenTotal = 0.0, oddTotal = 0.0;
                ZHALF_weakening *ew = nullptr, *ow = nullptr;
                struct WGuard {
                    ZHALF_weakening **e, **o;
                    ~WGuard() { ZHALFfreeWeakening(e); ZHALFfreeWeakening(o); }
                } wguard{&ew, &ow};
                // The result code tells which parities were reached: 0 even only, 1 odd only, 2
                // both. Any other code adds no edge.
                const int rc = ZHALFbestWeakening(ctx, c, others, p->mrhs[i], &evenTotal, &oddTotal, s, &ew, &ow, 0,
                                                  1, p);
                // insertEdge clears the pointer it is given, so wguard frees only those weakenings
                // that were not handed over.
                if ((rc == 0 || rc == 2) && evenTotal < kMaxSlack)
                    insertEdge(ctx, g, g->ind[odd[a]], g->ind[odd[b]], 0, evenTotal, i, &ew);
                if ((rc == 1 || rc == 2) && oddTotal < kMaxSlack)
                    insertEdge(ctx, g, g->ind[odd[a]], g->ind[odd[b]], 1, oddTotal, i, &ow);
            }
        }
    }
    for (int32_t j = 0; j < mc; ++j) {
        if (p->col_to_delete[j]) continue;
        /* The bounds as rows x >= l and x <= u: no row, no weakening. */
        const double x = p->xstar[j];
        const int32_t l = ilp->vlb[j], u = ilp->vub[j];
        ZHALF_weakening *none = nullptr;
        // With l = 0, u = 1 and x = 0.3 this gives an even edge of weight 0.3 and an odd one of
        // weight 0.7. Rows were inserted before, so a bound replaces a row's edge only if it is
        // strictly lighter.
        if (x - l < kMaxSlack) insertEdge(ctx, g, g->ind[j], special, parityOf(l), x - l, -1, &none);
        if (u - x < kMaxSlack) insertEdge(ctx, g, g->ind[j], special, parityOf(u), u - x, -1, &none);
    }
}

void freeAuxGraph(ZHALF_aux_graph *a)
{
    freeIntArray(&a->first);
    freeRecord(&a->arcs);
    freeIntArray(&a->dist);
    freeIntArray(&a->predNode);
    freeRecord(&a->predEdge);
}

/* An even edge (u, v) joins 2u-2v and 2u+1-2v+1, an odd edge 2u-2v+1 and
 * 2u+1-2v, each in both directions. */
void ZHALFbuildAuxGraph(ZLV_context *ctx, const ZHALF_sep_graph *g, ZHALF_aux_graph *a)
{
    const int32_t n = 2 * g->nnodes;
    a->nnodes = n;
    allocIntArray(ctx, &a->first, n + 1);
    // Each edge yields four arcs; the extra entry keeps the allocation non-empty when there are no
    // edges.
    allocRecord(ctx, &a->arcs, 4 * static_cast<uint64_t>(g->nedges) + 1);
    allocIntArray(ctx, &a->dist, n);
    allocIntArray(ctx, &a->predNode, n);
    allocRecord(ctx, &a->predEdge, n);
    // Visits the arcs in a fixed order. It runs twice, first to count the arcs per node and then
    // to place them, so both passes must see the same edges.
    auto forEachArc = [&](auto &&visit) {
        for (ZHALF_edge **table : {g->even_adj_list, g->odd_adj_list}) {
            for (int64_t s = 0; s < g->slots; ++s) {
                ZHALF_edge *e = table[s];
                if (e == nullptr) continue;
                // Truncation rounds lengths down: a weight of 0.12345 becomes 1234. An integer
                // walk can thus look slightly shorter than it is, which is one reason the
                // violation is computed anew from the finished cut.
                const int32_t len = static_cast<int32_t>(e->weight * kScale);
                const int32_t u = e->u, v = e->v, odd = e->parity;
                visit(2 * u, 2 * v + odd, len, e);
                visit(2 * u + 1, 2 * v + 1 - odd, len, e);
                visit(2 * v + odd, 2 * u, len, e);
                visit(2 * v + 1 - odd, 2 * u + 1, len, e);
            }
        }
    };
    // Counting into from + 1 lets the running sum below turn counts into start positions: 2, 0 and
    // 3 arcs give first = 0, 2, 2, 5.
    forEachArc([&](int32_t from, int32_t, int32_t, ZHALF_edge *) { a->first[from + 1]++; });
    for (int32_t v = 0; v < n; ++v) a->first[v + 1] += a->first[v];
    int32_t *fill = nullptr;
    struct Guard {
        int32_t **f;
        ~Guard() { freeIntArray(f); }
    } guard{&fill};
    allocIntArray(ctx, &fill, n > 0 ? n : 1);
    // A separate cursor per node is advanced while placing arcs, so that first keeps the start
    // positions.
    for (int32_t v = 0; v < n; ++v) fill[v] = a->first[v];
    forEachArc([&](int32_t from, int32_t to, int32_t len, ZHALF_edge *e) {
        // Slacks may be slightly negative within the point tolerance. The search needs lengths of
        // at least 0, hence the clamp.
        a->arcs[fill[from]++] = ZHALF_arc{to, len < 0 ? 0 : len, e};
    });
}

/* Dijkstra from source on a bucket queue; nodes farther than bound stay at
 * kFar. Each node sits in at most one bucket (doubly linked). */
void ZHALFshortestPaths(ZLV_context *ctx, ZHALF_aux_graph *a, int32_t source, int32_t bound)
{
    const int32_t n = a->nnodes;
    int32_t *head = nullptr, *next = nullptr, *prev = nullptr;
    struct Guard {
        int32_t **h, **n, **p;
        ~Guard() { freeIntArray(h); freeIntArray(n); freeIntArray(p); }
    } guard{&head, &next, &prev};
    // One bucket for each possible distance 0 to bound, so a node's distance is also the index of
    // its bucket.
    allocIntArray(ctx, &head, bound + 1);
    allocIntArray(ctx, &next, n);
    allocIntArray(ctx, &prev, n);
    for (int32_t d = 0; d <= bound; ++d) head[d] = -1;
    // The arrays still hold the paths of the previous source and have to be cleared in full before
    // each search.
    for (int32_t v = 0; v < n; ++v) {
        a->dist[v] = kFar;
        a->predNode[v] = -1;
        a->predEdge[v] = nullptr;
    }
    // Finds the bucket through dist[v], so it must run before link stores a new distance;
    // otherwise the wrong list head would be changed.
    auto unlink = [&](int32_t v) {
        const int32_t d = a->dist[v];
        if (prev[v] >= 0) next[prev[v]] = next[v];
        else head[d] = next[v];
        if (next[v] >= 0) prev[next[v]] = prev[v];
    };
    auto link = [&](int32_t v, int32_t d) {
        a->dist[v] = d;
        prev[v] = -1;
        next[v] = head[d];
        if (head[d] >= 0) prev[head[d]] = v;
        head[d] = v;
    };
    link(source, 0);
    for (int32_t d = 0; d <= bound; ++d) {
        // head[d] is read again on each round because an arc of length 0 can put new nodes into
        // the bucket being emptied.
        while (head[d] >= 0) {
            const int32_t v = head[d];
            unlink(v);
            /* Settled: a negative sentinel in prev marks it out of the queue. */
            prev[v] = -2;
            for (int32_t k = a->first[v]; k < a->first[v + 1]; ++k) {
                const ZHALF_arc &arc = a->arcs[k];
                const int32_t nd = d + arc.length;
                // A settled node has a distance of at most d, and nd is at least d, so the second
                // test keeps it from being queued or unlinked again. It also protects the source,
                // whose predNode stays -1 and ends every later walk back along the path.
                if (nd > bound || nd >= a->dist[arc.to]) continue;
                // A finite distance that can still be improved means the node is waiting in a
                // bucket and must leave it first.
                if (a->dist[arc.to] != kFar) unlink(arc.to);
                link(arc.to, nd);
                a->predNode[arc.to] = v;
                a->predEdge[arc.to] = arc.edge;
            }
        }
    }
}

void freeCycle(ZHALF_cycle **c)
{
    if (*c == nullptr) return;
    freeRecord(&(*c)->edges);
    freeRecord(c);
}

void freeCycleList(ZHALF_cycle_list **l)
{
    if (*l == nullptr) return;
    // Only the first cnum entries are owned cycles; the rest of the array is spare room.
    for (int32_t k = 0; k < (*l)->cnum; ++k) freeCycle(&(*l)->list[k]);
    freeRecord(&(*l)->list);
    freeRecord(l);
}

// Compares edge pointers in the same and in the reversed order. Rotated cycles do not match, which
// suffices because walks compared here start at the same source.
bool sameCycle(const ZHALF_cycle *x, const ZHALF_cycle *y)
{
    if (x->nedges != y->nedges) return false;
    bool forward = true, backward = true;
    for (int32_t k = 0; k < x->nedges; ++k) {
        forward = forward && x->edges[k] == y->edges[k];
        backward = backward && x->edges[k] == y->edges[x->nedges - 1 - k];
    }
    return forward || backward;
}

/* The short odd closed walks through separation node source that visit
 * no node more than twice. */
ZHALF_cycle_list *ZHALFoddCycles(ZLV_context *ctx, int32_t source, const ZHALF_sep_graph *g, ZHALF_aux_graph *a)
{
    ZHALF_cycle_list *list = nullptr;
    struct ListGuard {
        ZHALF_cycle_list **l;
        ~ListGuard() { freeCycleList(l); }
    } listGuard{&list};
    allocRecord(ctx, &list);
    // Every node but the source is tried with both copies, so at most 2 * (nnodes - 1) cycles can
    // be stored and the list needs no growth.
    allocRecord(ctx, &list->list, a->nnodes > 2 ? a->nnodes - 2 : 1);
    int32_t *uses = nullptr;
    struct Guard {
        int32_t **u;
        ~Guard() { freeIntArray(u); }
    } guard{&uses};
    allocIntArray(ctx, &uses, g->nnodes);
    // One search from the even copy is enough. Swapping even and odd copies maps arcs to arcs, so
    // the distance from the even source copy to the mirror of c equals the distance from c to the
    // odd source copy.
    ZHALFshortestPaths(ctx, a, 2 * source, kScale);
    for (int32_t i = 0; i < g->nnodes; ++i) {
        if (i == source) continue;
        for (int32_t c = 2 * i; c <= 2 * i + 1; ++c) {
            const int32_t mirror = c ^ 1;
            if (a->dist[c] >= kFar || a->dist[mirror] >= kFar) continue;
            // The two halves of the walk add up: distances 6000 and 3500 give the weight 0.95.
            // Each half may reach 10000 alone, so the sum still has to be tested.
            const double w = static_cast<double>(a->dist[c] + a->dist[mirror]) / kScale;
            if (w >= kMaxCycleWeight) continue;
            int32_t len1 = 0, len2 = 0;
            for (int32_t v = c; a->predNode[v] >= 0; v = a->predNode[v]) ++len1;
            for (int32_t v = mirror; a->predNode[v] >= 0; v = a->predNode[v]) ++len2;
            ZHALF_cycle *cyc = nullptr;
            struct CycleGuard {
                ZHALF_cycle **c;
                ~CycleGuard() { freeCycle(c); }
            } cycleGuard{&cyc};
            allocRecord(ctx, &cyc);
            allocRecord(ctx, &cyc->edges, len1 + len2 > 0 ? len1 + len2 : 1);
            cyc->weight = w;
            cyc->nedges = len1 + len2;
            /* From a to the copy c, then on (mirrored) from c to the odd copy of a. */
            int32_t k = len1;
            // Predecessors lead from c back to the source, so the first half is filled from its
            // end to its start. The second half is already met in walking order and is appended
            // forwards.
            for (int32_t v = c; a->predNode[v] >= 0; v = a->predNode[v]) cyc->edges[--k] = a->predEdge[v];
            k = len1;
            for (int32_t v = mirror; a->predNode[v] >= 0; v = a->predNode[v]) cyc->edges[k++] = a->predEdge[v];
            bool simple = true;
            // Counts edge ends per node. A plain cycle gives each node two ends; a third means the
            // walk passes through it again. The increment stands before the && so that it runs
            // even after simple has become false.
            for (int32_t e = 0; e < cyc->nedges; ++e) {
                simple = ++uses[cyc->edges[e]->u] <= 2 && simple;
                simple = ++uses[cyc->edges[e]->v] <= 2 && simple;
            }
            /* Clear only what this walk touched: walks are short, graphs not. */
            for (int32_t e = 0; e < cyc->nedges; ++e) uses[cyc->edges[e]->u] = uses[cyc->edges[e]->v] = 0;
            // The copies 2i and 2i+1 give the same walk in opposite directions, for example e1 e2
            // e3 and e3 e2 e1, so the second one is normally dropped here.
            for (int32_t q = 0; q < list->cnum && simple; ++q) simple = !sameCycle(list->list[q], cyc);
            // A rejected cycle is still held by cycleGuard, which frees it; an accepted one is
            // cleared from cyc after it enters the list.
            if (!simple) continue;
            list->list[list->cnum++] = cyc;
            cyc = nullptr;
        }
    }
    ZHALF_cycle_list *done = list;
    list = nullptr;
    return done;
}

/* The cut of the rows of a cycle, or NULL. */
ZHALF_cut *ZHALFcutFromCycle(ZLV_context *ctx, const ZHALF_cycle *cycle, const ZHALF_parity_ilp *p,
                             const ZHALF_ilp *ilp)
{
    int32_t *rows = nullptr, *coef = nullptr;
    struct Guard {
        int32_t **r, **c;
        ~Guard() { freeIntArray(r); freeIntArray(c); }
    } guard{&rows, &coef};
    allocIntArray(ctx, &rows, cycle->nedges > 0 ? cycle->nedges : 1);
    int32_t count = 0;
    // Bound edges carry no row and are passed over. A row with three or more odd columns can
    // supply several edges of one cycle but is listed once.
    for (int32_t e = 0; e < cycle->nedges; ++e) {
        const int32_t r = cycle->edges[e]->row;
        if (r < 0) continue;
        bool seen = false;
        for (int32_t q = 0; q < count && !seen; ++q) seen = rows[q] == r;
        if (!seen) rows[count++] = r;
    }
    allocIntArray(ctx, &coef, ilp->mc > 0 ? ilp->mc : 1);
    int32_t rhs = 0, error = 0;
    double expected = 0.0;
    if (!ZHALFcombineRows(count, rows, coef, &rhs, 1, p, ilp)) return nullptr;
    if (ZHALFweakenAndHalve(ctx, coef, &rhs, &expected, 1, &error, p, ilp) != 1) return nullptr;
    // The cut reads coef * x <= rhs, so a positive value is the amount by which xstar breaks it.
    double violation = -rhs;
    for (int32_t j = 0; j < ilp->mc; ++j) violation += coef[j] * ilp->xstar[j];
    // The violation predicted by the weakening step has to match the one computed from the integer
    // coefficients; a larger difference discards the cut.
    if (std::abs(violation - expected) > kViolationAgreement) return nullptr;
    return ZHALFnewCut(ctx, ilp->mc, ilp->mr, coef, rhs, count, rows, violation);
}

} // namespace

ZHALF_cut_list *ZHALFbasicSeparation(ZLV_context *ctx, const ZHALF_parity_ilp *p, const ZHALF_ilp *ilp)
{
    ZHALF_cut_list *cuts = ZHALFnewCutList(ctx);
    // Releases whatever exists if a step throws. On success cuts is set to null first, so only the
    // two graphs are freed.
    struct Work {
        ZHALF_cut_list **cuts;
        ZHALF_sep_graph g{};
        ZHALF_aux_graph a{};
        ~Work()
        {
            ZHALFfreeCutList(cuts);
            freeAuxGraph(&a);
            freeSepGraph(&g);
        }
    } w{&cuts};
    buildSepGraph(ctx, &w.g, p, ilp);
    ZHALFbuildAuxGraph(ctx, &w.g, &w.a);
    // Every node, the special one included, serves once as source. Duplicates are compared within
    // one source only, so a cycle can come back as a candidate from another of its nodes. Both
    // loops stop once ZHALF_MAX_CUTS is reached.
    for (int32_t node = 0; node < w.g.nnodes && cuts->cnum < ZHALF_MAX_CUTS; ++node) {
        ZHALF_cycle_list *cycles = ZHALFoddCycles(ctx, node, &w.g, &w.a);
        struct CycleGuard {
            ZHALF_cycle_list **l;
            ~CycleGuard() { freeCycleList(l); }
        } cycleGuard{&cycles};
        for (int32_t k = 0; k < cycles->cnum && cuts->cnum < ZHALF_MAX_CUTS; ++k) {
            ZHALF_cut *cut = ZHALFcutFromCycle(ctx, cycles->list[k], p, ilp);
            if (cut == nullptr) continue;
            if (cut->violation > kMinViolation) ZHALFaddCutToList(cuts, &cut);
            else ZHALFfreeCut(&cut);
        }
    }
    ZHALF_cut_list *done = cuts;
    cuts = nullptr;
    return done;
}
