/*
 * presolveRedundantPasses.cpp -- the two combinatorial passes of the
 * redundancy detection inside one bucket: parallel rows, and dominance of
 * one-sided rows over nonnegative variables.
 */
#include <cmath>

#include "context/zlvMemory.h"
#include "context/zlvScopedArray.h"
#include "linalg/zlvStructure.h"
#include "linalg/zlvVector.h"
#include "presolve/presolveRedundantPasses.h"
#include "presolve/presolveSupport.h"

namespace {

struct RowView {
    const int32_t *vars;
    const double *vals;
    int32_t len;
};

RowView rowOf(const ZLV_context *ctx, int32_t i)
{
    const int64_t start = ctx->csrJacRowStart[i];
    return {ctx->csrJacVars + start, ctx->csrJacValues + start,
            static_cast<int32_t>(ctx->csrJacRowStart[i + 1] - start)};
}

bool isRange(const ZLV_context *ctx, int32_t i) { return ctx->app_cBndClass[i] == 3; }

bool finite(const ZLV_redundancy_scan *scan, double value)
{
    return value > -scan->infinity && value < scan->infinity;
}

/* |1 / largest signed coefficient|. */
double rowNormaliser(const RowView &r)
{
    double largest = -1.7976931348623157e308;
    for (int32_t k = 0; k < r.len; ++k) largest = std::fmax(largest, r.vals[k]);
    return std::fabs(1.0 / largest);
}

bool parallel(const RowView &p, double np, const RowView &q, double nq)
{
    if (p.len != q.len) return false;
    for (int32_t k = 0; k < p.len; ++k)
        if (p.vars[k] != q.vars[k] || closeRelative(p.vals[k] * np, q.vals[k] * nq, kRedundantEps) == 0)
            return false;
    return true;
}

/* Which of two parallel rows p (earlier) and q is implied by the other. */
void compareParallel(ZLV_redundancy_scan *scan, int32_t p, double np, int32_t q, double nq, int32_t &found)
{
    const ZLV_context *ctx = scan->ctx;
    const double lp = ctx->app_cLoBnds[p], up = ctx->app_cUpBnds[p];
    const double lq = ctx->app_cLoBnds[q], uq = ctx->app_cUpBnds[q];
    const bool rangeP = isRange(ctx, p), rangeQ = isRange(ctx, q);
    if (rangeP != rangeQ) return;
    const double Lp = lp * np, Up = up * np, Lq = lq * nq, Uq = uq * nq;
    auto record = [&](int32_t con, int32_t side) {
        recordRedundantRow(scan, con, side);
        found++;
    };
    if (rangeP) {
        if (Lp >= Lq && Uq >= Up) record(q, 0);
        else if (Lq >= Lp && Up >= Uq) record(p, 0);
        return;
    }
    if (finite(scan, lp) && finite(scan, lq)) {
        if (Lp >= Lq) record(q, -1);
        else if (Lp <= Lq) record(p, -1);
    }
    if (finite(scan, up) && finite(scan, uq)) {
        if (Uq >= Up) record(q, 1);
        else if (Up >= Uq) record(p, 1);
    }
}

/* Sign patterns of a row: every coefficient (almost) nonnegative or
 * nonpositive, over variables whose user lower bound is at least 0. */
struct Pattern {
    bool positive;
    bool negative;
};

Pattern signPattern(const ZLV_context *ctx, const RowView &r)
{
    Pattern pat{true, true};
    for (int32_t k = 0; k < r.len; ++k) {
        if (ctx->app_xLoBnds[r.vars[k]] < 0.0) return {false, false};
        if (r.vals[k] < -kRedundantEps) pat.positive = false;
        if (r.vals[k] > kRedundantEps) pat.negative = false;
    }
    return pat;
}

/* B's bound ratios against A's (rho): every entry of B has a nonzero
 * coefficient b with betaA / b below 1e20 and betaB / b at least rho of its
 * variable. */
bool ratioTest(const RowView &b, const double *rho, double betaA, double betaB)
{
    for (int32_t k = 0; k < b.len; ++k) {
        const double coef = b.vals[k];
        if (coef == 0.0) return false;
        if (!(betaA / coef + kRedundantEps < 1e20)) return false;
        if (!(betaB / coef + kRedundantEps >= rho[b.vars[k]])) return false;
    }
    return true;
}

void setRatios(const RowView &a, double upper, double *rho)
{
    for (int32_t k = 0; k < a.len; ++k)
        if (a.vals[k] != 0.0) rho[a.vars[k]] = upper / a.vals[k];
}

void clearRatios(const RowView &a, double *rho)
{
    for (int32_t k = 0; k < a.len; ++k) rho[a.vars[k]] = kRedundantNoRatio;
}

/* Row i can lead or follow in the dominance pass: not a range, not marked,
 * a finite nonzero upper bound. */
bool dominanceCandidate(const ZLV_redundancy_scan *scan, int32_t i)
{
    const double up = scan->ctx->app_cUpBnds[i];
    return !isRange(scan->ctx, i) && scan->marks[i] == 0 && finite(scan, up) && up != 0.0;
}

/* The tests of partner B against A, in order, until B is recorded. */
void testPartner(ZLV_redundancy_scan *scan, int32_t a, Pattern pa, int32_t b, Pattern pb, const double *rho,
                 int32_t &found)
{
    const ZLV_context *ctx = scan->ctx;
    const RowView rb = rowOf(ctx, b);
    const double uA = ctx->app_cUpBnds[a], uB = ctx->app_cUpBnds[b];
    const double lA = ctx->app_cLoBnds[a], lB = ctx->app_cLoBnds[b];
    const bool lowers = finite(scan, lA) && finite(scan, lB);
    const bool positive = pa.positive && pb.positive, negative = pa.negative && pb.negative;
    struct Test {
        bool applies;
        double betaA, betaB;
        int32_t side;
    };
    const Test tests[] = {{positive, uA, uB, 1},
                          {positive && lowers, lA, lB, -1},
                          {negative && uA < 0.0 && uB < 0.0, uA, uB, 1},
                          {negative && lowers, lA, lB, -1}};
    for (const Test &t : tests) {
        if (scan->marks[b] != 0) return;
        if (t.applies && ratioTest(rb, rho, t.betaA, t.betaB)) {
            recordRedundantRow(scan, b, t.side);
            found++;
        }
    }
}

} /* namespace */

int32_t findParallelRows(ZLV_redundancy_scan *scan, const int32_t *members, int32_t count)
{
    ZLV_context *ctx = scan->ctx;
    if (count < 2) return 0;
    /* Chains by hash modulo the member count. A row whose hash is -1 (its
     * largest coefficient is 0) has no normaliser and joins no chain; the
     * reduction is unsigned, so no chain index can be negative. */
    ZlvScopedInts slot;
    allocIntArray(ctx, &slot.p, static_cast<uint64_t>(count));
    for (int32_t k = 0; k < count; ++k) {
        const int32_t i = members[k];
        slot.p[k] = -1;
        if (ctx->app_conType[i] != 1 || ctx->conRemoved[i] != 0) continue;
        const RowView r = rowOf(ctx, i);
        const int64_t hash = hashCut(ctx, r.len, r.vars, r.vals);
        if (hash == -1) continue;
        slot.p[k] = static_cast<int32_t>(static_cast<uint64_t>(hash) % static_cast<uint64_t>(count));
    }
    int32_t found = 0;
    for (int32_t chain = 0; chain < count; ++chain) {
        for (int32_t a = 0; a < count; ++a) {
            if (slot.p[a] != chain) continue;
            const int32_t p = members[a];
            for (int32_t b = a + 1; b < count; ++b) {
                if (slot.p[b] != chain) continue;
                const int32_t q = members[b];
                if (ctx->conRemoved[p] != 0 || scan->marks[p] != 0) break;
                if (ctx->conRemoved[q] != 0 || scan->marks[q] != 0) continue;
                const RowView rp = rowOf(ctx, p), rq = rowOf(ctx, q);
                const double np = rowNormaliser(rp), nq = rowNormaliser(rq);
                if (parallel(rp, np, rq, nq)) compareParallel(scan, p, np, q, nq, found);
            }
        }
    }
    return found;
}

int32_t findDominatedRows(ZLV_redundancy_scan *scan, const int32_t *members, int32_t count, double *rho)
{
    const ZLV_context *ctx = scan->ctx;
    int32_t found = 0;
    for (int32_t ia = 0; ia < count; ++ia) {
        const int32_t a = members[ia];
        if (!dominanceCandidate(scan, a)) continue;
        const RowView ra = rowOf(ctx, a);
        const Pattern pa = signPattern(ctx, ra);
        if (!pa.positive && !pa.negative) continue;
        const double uA = ctx->app_cUpBnds[a];
        setRatios(ra, uA, rho);
        for (int32_t ib = ia + 1; ib < count && scan->marks[a] == 0; ++ib) {
            const int32_t b = members[ib];
            if (!dominanceCandidate(scan, b)) continue;
            const double uB = ctx->app_cUpBnds[b];
            if ((uA > 0.0) != (uB > 0.0)) continue;
            const Pattern pb = signPattern(ctx, rowOf(ctx, b));
            if (!(pa.positive && pb.positive) && !(pa.negative && pb.negative)) continue;
            testPartner(scan, a, pa, b, pb, rho, found);
            /* Once A has been tried against one partner its ratios are
             * spent: later partners fail the ratio test. */
            if (scan->marks[a] == 0) clearRatios(ra, rho);
        }
        clearRatios(ra, rho);
    }
    return found;
}
