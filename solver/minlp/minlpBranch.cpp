/* minlpBranch.cpp -- the branch chosen at a fractional node of the classic
 * tree and the children it creates. */
#include "minlp/minlpBranch.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "context/zlvMemory.h"
#include "linalg/zlvVector.h"
#include "minlp/minlpGub.h"
#include "minlp/minlpPseudo.h"
#include "minlp/minlpTree.h"

namespace {

// With no type array every variable reads as type 0, which isFree rejects, so the rules in
// MINLPbranch that pick a single variable then find no candidate.
int32_t varType(const ZLV_context *ctx, int32_t j) { return ctx->app_xType != nullptr ? ctx->app_xType[j] : 0; }

/* Integer or binary and not fixed on the node's chain. */
bool isFree(const ZLV_context *ctx, const MINLP_node *node, int32_t j)
{
    const int32_t t = varType(ctx, j);
    return (t == 1 || t == 2) && NODEisVarFixed(node, j) == 0;
}

// Only the yes/no answer is used; the integer that isNearInteger stores in r is dropped.
bool nearInteger(double tol, double v)
{
    int32_t r = 0;
    return isNearInteger(&r, tol, v) == 1;
}

/* One child below node with lo <= x[j] <= up, linked into a slot and pushed. */
MINLP_node *makeChild(MINLP_solver_record *rec, MINLP_node *node, int32_t j, int32_t tag, double lo, double up,
                      int32_t slot)
{
    ZLV_context *ctx = rec->ctx;
    MINLP_node *child = TREEnewNode(rec->tree, node, rec->cutsActive);
    NODEsetVarBranch(child, ctx, j, tag, rec->xLo, rec->xUp, lo, up, ctx->gubs);
    // The slot does not follow from the tag: createThreeWay gives tag 2 to both its upper and its
    // middle child, which then sit in slots 2 and 3.
    if (slot == 1) NODEsetChild1(child, node);
    else if (slot == 2) NODEsetChild2(child, node);
    else NODEsetChild3(child, node);
    // The push comes last, once branch and link are set. The order of makeChild calls is therefore
    // the order of the pushes, which the callers use to steer a depth-first selection.
    TREEaddActiveNode(child, rec->tree);
    return child;
}

// Reads the children back through the node, so it has to run after they are linked.
void dumpChildren(const MINLP_solver_record *rec, const MINLP_node *node, const char *headline)
{
    if (rec->debugLevel != 1 || rec->debugFile == nullptr) return;
    fprintf(rec->debugFile, "%s\n", headline);
    NODEdump(rec->debugFile, NODEgetChild1(node), "New child 1");
    NODEdump(rec->debugFile, NODEgetChild2(node), "New child 2");
    NODEdump(rec->debugFile, NODEgetChild3(node), "New child 3");
}

// Splits around an integral v into the values below it, those above it and v itself: v = 2 in [0,
// 5] gives [0, 1], [3, 5] and [2, 2]. An outer child is left out when v sits on that bound, so v =
// 0 in [0, 1] gives just [1, 1] and [0, 0].
void createThreeWay(MINLP_solver_record *rec, int32_t j, MINLP_node *node, double v, double a, double b)
{
    const double base = NODEgetDivingScore(node);
    if (a <= v - 1.0) {
        MINLP_node *c = makeChild(rec, node, j, 1, a, v - 1.0, 1);
        // Scores add up along the chain: the parent's score plus the guide distance of the child's
        // value closest to v.
        NODEsetDivingScore(c, base + MINLPguideDistance(rec, j, v - 1.0));
    }
    if (b >= v + 1.0) {
        MINLP_node *c = makeChild(rec, node, j, 2, v + 1.0, b, 2);
        NODEsetDivingScore(c, base + MINLPguideDistance(rec, j, v + 1.0));
    }
    // The middle child is created unconditionally and pushed last, so a depth-first selection
    // takes x[j] = v first.
    MINLP_node *c = makeChild(rec, node, j, 2, v, v, 3);
    NODEsetDivingScore(c, base + MINLPguideDistance(rec, j, v));
}

/* The guided rule: the (variable, value) whose value lies nearest the guide
 * points, binaries before general integers. */
bool chooseGuided(const MINLP_solver_record *rec, const MINLP_node *node, int32_t *bestVar, double *bestValue)
{
    const ZLV_context *ctx = rec->ctx;
    const int32_t n = ctx->app_n;
    const int32_t numGuides = ctx->guidePoints != nullptr ? ctx->numGuidePoints : 0;
    bool have = false;
    double bestDist = 0.0;
    auto consider = [&](int32_t j, double v, double lo, double up) {
        // Zero is not offered as a branch value, but it stays reachable: a binary is offered with
        // v = 1, and its three-way branch still creates the child [0, 0].
        if (v < lo || v > up || v == 0.0) return;
        const double dist = MINLPguideDistance(rec, j, v);
        bool take = !have;
        if (have) {
            const int32_t tb = varType(ctx, *bestVar), tj = varType(ctx, j);
            // A binary displaces a general integer whatever the distances, and the reverse does
            // not happen. Within one type only a strictly smaller distance wins, so ties keep the
            // candidate met first.
            if (tb == 1 && tj == 2) take = true;
            else if (tb == tj && dist < bestDist) take = true;
        }
        if (take) {
            have = true;
            *bestVar = j;
            *bestValue = v;
            bestDist = dist;
        }
    };
    for (int32_t j = 0; j < n; ++j) {
        if (!isFree(ctx, node, j)) continue;
        // The 1e-5 slack absorbs rounding noise in the bounds: a lower bound of 2.000001 still
        // gives 2, where a plain ceil would give 3 and lose a value.
        const double lo = std::ceil(NODEgetVarLowerBound(node, rec->xLo, j) - 1e-5);
        const double up = std::floor(NODEgetVarUpperBound(node, rec->xUp, j) + 1e-5);
        // Up to nine values, such as 0 to 8, are tried one by one. Wider ranges would cost too
        // many distance sums, so they are sampled at the rounded guide points and at both ends.
        if (up - lo <= 8.0) {
            for (double v = lo; v <= up; v += 1.0) consider(j, v, lo, up);
            continue;
        }
        for (int32_t p = 0; p < numGuides; ++p) {
            const double pj = ctx->guidePoints[static_cast<int64_t>(p) * n + j];
            // A guide value of 3.4 offers 4 and 3, while 3.000001 offers 3 twice, which is
            // harmless because a tie changes nothing. Values outside [lo, up] are dropped by
            // consider.
            consider(j, std::ceil(pj - 1e-5), lo, up);
            consider(j, std::floor(pj + 1e-5), lo, up);
        }
        consider(j, lo, lo, up);
        consider(j, up, lo, up);
    }
    return have;
}

} // namespace

double MINLPguideDistance(const MINLP_solver_record *rec, int32_t j, double v)
{
    const ZLV_context *ctx = rec->ctx;
    const int32_t numGuides = ctx->guidePoints != nullptr ? ctx->numGuidePoints : 0;
    if (numGuides <= 0) return std::fabs(rec->rootX[j] - v);
    double sum = 0.0;
    // Guide points lie one after another, app_n values each; the index is formed in 64 bits
    // because p * app_n can exceed the int32_t range.
    for (int32_t p = 0; p < numGuides; ++p) sum += std::fabs(ctx->guidePoints[static_cast<int64_t>(p) * ctx->app_n + j] - v);
    return sum;
}

void MINLPcreateChildren(MINLP_solver_record *rec, int32_t j, MINLP_node *node, double v)
{
    ZLV_context *ctx = rec->ctx;
    // These are the bounds in force at this node, taken from its chain with the record's arrays as
    // the base, so the children partition the node's own range.
    const double a = NODEgetVarLowerBound(node, rec->xLo, j);
    const double b = NODEgetVarUpperBound(node, rec->xUp, j);
    /* A fixed variable has nothing to split; a child equal to its node
     * would only repeat it. */
    if (a >= b) return;
    if (ctx->mip_branchrule == 4) {
        createThreeWay(rec, j, node, v, a, b);
    } else {
        double downLo = a, downUp, upLo, upUp = b;
        // A fractional v separates at its floor and ceiling: v = 2.4 in [0, 5] gives d = 2 and u =
        // 3, hence [0, 2] and [3, 5]. An integral v inside the bounds gives d == u and needs one
        // of the cases below.
        const double d = std::max(a, std::floor(v)), u = std::min(b, std::ceil(v));
        if (d != u) {
            downUp = d;
            upLo = u;
        } else if (v == a) {
            // At the lower bound the down child fixes the variable: v = 0 in [0, 5] gives [0, 0]
            // and [1, 5]. The min keeps the up child from starting above b.
            downUp = a;
            upLo = std::min(v + 1.0, b);
        } else if (v == b) {
            // At the upper bound a split after v would leave the up child empty, so it falls
            // before v: v = 5 in [0, 5] gives [0, 4] and [5, 5].
            downUp = v - 1.0;
            upLo = v;
        } else {
            // An interior integral v stays with the down child: v = 3 in [0, 5] gives [0, 3] and
            // [4, 5].
            downUp = v;
            upLo = v + 1.0;
        }
        /* mip_selectdir 0 pushes the down child last, so that a depth-first
         * selection takes it next. */
        if (ctx->mip_selectdir == 1) {
            makeChild(rec, node, j, 1, downLo, downUp, 1);
            makeChild(rec, node, j, 2, upLo, upUp, 2);
        } else {
            makeChild(rec, node, j, 2, upLo, upUp, 2);
            makeChild(rec, node, j, 1, downLo, downUp, 1);
        }
    }
    dumpChildren(rec, node, "Added two new child nodes.");
}

// Works in three passes: count the members of each GUB, choose one GUB, split its members over two
// children. A result of 0 leaves the node untouched, and MINLPbranch goes on to its variable
// rules.
int MINLPbranchOnGub(MINLP_solver_record *rec, const double *x, MINLP_node *node)
{
    ZLV_context *ctx = rec->ctx;
    const MINLP_gub_record *gubs = ctx->gubs;
    if (ctx->mip_gub_branch == 0 || gubs == nullptr || gubs->numGubs <= 0) return 0;
    FILE *dbg = rec->debugLevel == 1 ? rec->debugFile : nullptr;
    const bool usePriorities = ctx->numBranchPriorities > 0 && ctx->branchPriorities != nullptr;
    const int32_t numGubs = gubs->numGubs;
    int32_t *freeCount = nullptr, *fracCount = nullptr, *priority = nullptr;
    allocIntArray(ctx, &freeCount, static_cast<uint64_t>(numGubs));
    allocIntArray(ctx, &fracCount, static_cast<uint64_t>(numGubs));
    allocIntArray(ctx, &priority, static_cast<uint64_t>(numGubs));
    // These stay null until a GUB is chosen, because both cleanup paths free them regardless.
    int32_t *setA = nullptr, *setB = nullptr;
    int created = 0;
    try {
        const double tol = ctx->mip_integer_tol;
        int32_t maxPriority = 0;
        // Counting and splitting must use this same test: freeCount is the size of setA and setB,
        // and a looser test in the split could write past their ends.
        auto isCounted = [&](int32_t g, int32_t v) {
            return NODEisVarFixed(node, v) == 0 && NODEgetGubSide(node, g, v) != 0;
        };
        /* 1: free and fractional members of every equality GUB. */
        int32_t cursor = -1;
        for (int32_t g = GUBnextBySize(gubs, &cursor); g >= 0; g = GUBnextBySize(gubs, &cursor)) {
            // Cleared before the equality test, so that a GUB which is not an equality keeps zero
            // counts and is rejected in the second pass.
            freeCount[g] = fracCount[g] = priority[g] = 0;
            if (GUBisEquality(gubs, g) != 1) continue;
            if (dbg) fprintf(dbg, "TBD counting GUB %d\n", g);
            int32_t vc = -1;
            for (int32_t v = GUBnextVar(gubs, g, &vc); v >= 0; v = GUBnextVar(gubs, g, &vc)) {
                if (dbg) fprintf(dbg, "TBD   testing var %d\n", v);
                if (!isCounted(g, v)) continue;
                if (dbg) fprintf(dbg, "TBD     yes its included (var %d)\n", v);
                freeCount[g]++;
                // Integral members still count as free, but only fractional ones add to fracCount
                // and to the priority of the GUB.
                if (nearInteger(tol, x[v])) continue;
                fracCount[g]++;
                if (usePriorities) {
                    const int32_t p = ctx->branchPriorities[v];
                    if (p > priority[g]) priority[g] = p;
                    if (p > maxPriority) maxPriority = p;
                }
            }
        }
        /* 2: the GUB with most free members (then most fractional ones), or
         * the one whose fractional members carry the highest priority. */
        int32_t chosen = -1;
        for (int32_t g = 0; g < numGubs; ++g) {
            if (dbg) fprintf(dbg, "TBD considering GUB %d, num frac %d, length %d\n", g, fracCount[g], gubs->sizes[g]);
            // Two fractional members are the minimum, since the split puts one on each side.
            if (fracCount[g] <= 1) continue;
            if (chosen < 0) {
                chosen = g;
            } else if (maxPriority >= 1) {
                if (priority[g] > priority[chosen]) chosen = g;
            } else if (freeCount[g] > freeCount[chosen] ||
                       (freeCount[g] == freeCount[chosen] && fracCount[g] > fracCount[chosen])) {
                chosen = g;
            }
        }
        // Fewer than four free members are left to the variable rules.
        if (chosen >= 0 && freeCount[chosen] > 3) {
            /* 3: split the free members; the first two fractional ones go to
             * different sides so that both children cut the point off. */
            const int32_t g = chosen;
            // Either set alone could at worst receive every free member, so both get the full
            // size.
            allocIntArray(ctx, &setA, static_cast<uint64_t>(freeCount[g]));
            allocIntArray(ctx, &setB, static_cast<uint64_t>(freeCount[g]));
            int32_t nA = 0, nB = 0, fracSeen = 0;
            int32_t vc = -1;
            for (int32_t v = GUBnextVar(gubs, g, &vc); v >= 0; v = GUBnextVar(gubs, g, &vc)) {
                if (!isCounted(g, v)) continue;
                const bool frac = !nearInteger(tol, x[v]);
                if (frac && fracSeen == 0) {
                    setB[nB++] = v;
                    fracSeen = 1;
                } else if (frac && fracSeen == 1) {
                    setA[nA++] = v;
                    fracSeen = 2;
                } else if (nA < nB) {
                    // The remaining members go to the shorter set, and to B on a tie. Members
                    // valued 0.5, 0, 0, 0.5 go to B, A, B, A.
                    setA[nA++] = v;
                } else {
                    setB[nB++] = v;
                }
            }
            const int32_t con = GUBgetCon(gubs, g);
            MINLP_node *c1 = TREEnewNode(rec->tree, node, rec->cutsActive);
            NODEsetGubBranch(c1, ctx, g, con, nA, setA, nB, setB);
            NODEsetChild1(c1, node);
            TREEaddActiveNode(c1, rec->tree);
            MINLP_node *c2 = TREEnewNode(rec->tree, node, rec->cutsActive);
            // The second child gets the same two sets with their roles swapped, which makes the
            // two branches complementary.
            NODEsetGubBranch(c2, ctx, g, con, nB, setB, nA, setA);
            NODEsetChild2(c2, node);
            TREEaddActiveNode(c2, rec->tree);
            dumpChildren(rec, node, "Added two new child nodes using GUB rule.");
            created = 1;
        }
    } catch (...) {
        // The arrays are raw pointers without an owner, so they are released here before the
        // exception travels on.
        freeIntArray(&freeCount);
        freeIntArray(&fracCount);
        freeIntArray(&priority);
        freeIntArray(&setA);
        freeIntArray(&setB);
        throw;
    }
    freeIntArray(&freeCount);
    freeIntArray(&fracCount);
    freeIntArray(&priority);
    freeIntArray(&setA);
    freeIntArray(&setB);
    return created;
}

// The first rule that finds a candidate decides, and a rule without one falls through to the next.
// The guided rule is the exception: it ends the search even when it creates nothing.
int MINLPbranch(MINLP_solver_record *rec, const double *x, MINLP_node *node)
{
    ZLV_context *ctx = rec->ctx;
    const int32_t n = ctx->app_n;
    if (MINLPbranchOnGub(rec, x, node) == 1) return 0;

    if (ctx->numBranchPriorities > 0 && ctx->branchPriorities != nullptr) {
        int32_t best = -1, bestPriority = -1;
        for (int32_t j = 0; j < n; ++j) {
            const int32_t p = ctx->branchPriorities[j];
            // Variables with priority 0 or less are ignored here. If no prioritized variable is
            // both free and fractional, the later rules choose among all of them.
            if (p <= 0 || !isFree(ctx, node, j) || nearInteger(ctx->mip_integer_tol, x[j])) continue;
            if (p > bestPriority) {
                bestPriority = p;
                best = j;
            }
        }
        if (best >= 0) {
            MINLPcreateChildren(rec, best, node, x[best]);
            return 0;
        }
    }

    if (ctx->mip_branchrule == 4) {
        int32_t j = -1;
        double v = 0.0;
        // The point x is not consulted: the guided rule may branch on a variable that is already
        // integral.
        if (chooseGuided(rec, node, &j, &v)) MINLPcreateChildren(rec, j, node, v);
        return 0;
    }

    if ((ctx->mip_branchrule == 2 || ctx->mip_branchrule == 3) && rec->pseudoCosts != nullptr) {
        int32_t best = -1;
        double bestScore = -1.0;
        for (int32_t j = 0; j < n; ++j) {
            // This filter uses a fixed 1e-4 instead of mip_integer_tol; when it removes every
            // variable, the most fractional rule below takes over.
            if (!isFree(ctx, node, j) || nearInteger(1e-4, x[j])) continue;
            // The distance up comes before the distance down: x = 2.3 passes 0.7 and 0.3.
            const double s = PSEUDOscore(rec->pseudoCosts, j, std::ceil(x[j]) - x[j], x[j] - std::floor(x[j]));
            if (s > bestScore) {
                bestScore = s;
                best = j;
            }
        }
        if (best >= 0) {
            MINLPcreateChildren(rec, best, node, x[best]);
            return 0;
        }
    }

    int32_t best = -1;
    double bestFrac = -1.0;
    for (int32_t j = 0; j < n; ++j) {
        if (!isFree(ctx, node, j)) continue;
        const double f = std::min(x[j] - std::floor(x[j]), std::ceil(x[j]) - x[j]);
        // Starting from -1, even f = 0 is accepted, so a free variable is found at an integral
        // point too. Otherwise the value nearest a half wins: 4.5 scores 0.5 and beats 2.3 with
        // 0.3.
        if (f > bestFrac) {
            bestFrac = f;
            best = j;
        }
    }
    if (best >= 0) MINLPcreateChildren(rec, best, node, x[best]);
    return 0;
}
