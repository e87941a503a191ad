/*
 * presolveRedundant.cpp -- redundant-constraint detection: signatures,
 * buckets, the order of the passes and the removal of what they found.
 */
#include "presolve/presolveRedundant.h"

#include <algorithm>
#include <cmath>

#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvScopedArray.h"
#include "presolve/presolveRedundantPasses.h"
#include "presolve/presolveSupport.h"

namespace {

constexpr int32_t kNoHash = 2147483647;

bool isLinearRow(const ZLV_context *ctx, int32_t i)
{
    return ctx->app_conType != nullptr && ctx->app_conType[i] == 1;
}

bool finiteBound(double value, double infinity) { return value > -infinity && value < infinity; }

/* Min-hash signature of row i's variable set into sig[0 .. K-1]. */
void rowSignature(const ZLV_context *ctx, int32_t i, const int32_t *seeds, int32_t sigLength, int32_t *sig)
{
    std::fill(sig, sig + sigLength, kNoHash);
    for (int64_t p = ctx->csrJacRowStart[i]; p < ctx->csrJacRowStart[i + 1]; ++p)
        for (int32_t k = 0; k < sigLength; ++k) sig[k] = std::min(sig[k], minHashValue(seeds[k], ctx->csrJacVars[p]));
}

struct Buckets {
    int32_t count = 0;
    ZlvScopedInts members; /* count x K */
    ZlvScopedInts fill;    /* count */
};

/* Rows j and r may share a bucket: a finite bound on the same side, and
 * more than the threshold's share of their signatures equal. */
bool bucketAccepts(const ZLV_context *ctx, double infinity, const ZLV_redundancy_params &prm, const int32_t *sigJ,
                   const int32_t *sigR, int32_t j, int32_t r)
{
    const bool bothLo = finiteBound(ctx->app_cLoBnds[j], infinity) && finiteBound(ctx->app_cLoBnds[r], infinity);
    const bool bothUp = finiteBound(ctx->app_cUpBnds[j], infinity) && finiteBound(ctx->app_cUpBnds[r], infinity);
    if (!bothLo && !bothUp) return false;
    int32_t equal = 0;
    for (int32_t k = 0; k < prm.sigLength; ++k) equal += sigJ[k] == sigR[k] ? 1 : 0;
    return static_cast<double>(equal) / prm.sigLength > prm.threshold;
}

/* First fit of every linear row, in index order, into the buckets. */
void fillBuckets(ZLV_context *ctx, double infinity, const ZLV_redundancy_params &prm, const int32_t *signatures,
                 Buckets &b)
{
    const int32_t m = ctx->app_m, K = prm.sigLength;
    b.count = std::max(static_cast<int32_t>(std::ceil(prm.bucketFraction * m)), prm.minCount);
    allocIntArray(ctx, &b.members.p, static_cast<uint64_t>(b.count) * static_cast<uint64_t>(K));
    allocIntArray(ctx, &b.fill.p, static_cast<uint64_t>(b.count));
    /* Buckets only ever fill up, and are opened in order: the ones before
     * firstOpen are full, so skipping them changes nothing. */
    int32_t firstOpen = 0;
    for (int32_t j = 0; j < m; ++j) {
        if (!isLinearRow(ctx, j)) continue;
        const int32_t *sigJ = signatures + static_cast<int64_t>(j) * K;
        for (int32_t t = firstOpen; t < b.count; ++t) {
            int32_t *members = b.members.p + static_cast<int64_t>(t) * K;
            int32_t &fill = b.fill.p[t];
            if (fill == K - 1) {
                if (t == firstOpen) firstOpen++;
                continue;
            }
            const int32_t r = members[0];
            if (fill == 0 || bucketAccepts(ctx, infinity, prm, sigJ, signatures + static_cast<int64_t>(r) * K, j, r)) {
                members[fill++] = j;
                break;
            }
        }
    }
}

/* LP columns c: min(n, max(f n, b)), truncated. */
int32_t lpColumnCount(const ZLV_context *ctx, const ZLV_redundancy_params &prm)
{
    const double wanted = std::max(prm.bucketFraction * ctx->app_n, static_cast<double>(prm.minCount));
    return static_cast<int32_t>(std::min(static_cast<double>(ctx->app_n), wanted));
}

/* Pass 3 over every bucket, on one LP model that lives only for the pass. */
int32_t runLpPass(ZLV_redundancy_scan *scan, const ZLV_redundancy_params &prm, const Buckets &b)
{
    struct LpGuard {
        ZLV_redundancy_lp lp{};
        ~LpGuard() { closeRedundancyLp(&lp); }
    } guard;
    openRedundancyLp(scan->ctx, &guard.lp, lpColumnCount(scan->ctx, prm), kRedundantLpSeconds);
    int32_t found = 0;
    for (int32_t t = 0; t < b.count; ++t)
        found += findImpliedBoundsByLP(scan, b.members.p + static_cast<int64_t>(t) * prm.sigLength, b.fill.p[t],
                                       &guard.lp);
    return found;
}

/* Which sides of each constraint were recorded (bit 0 lower, bit 1 upper),
 * from entry `first` on. */
void collectRecordedSides(const ZLV_presolve_record *record, int32_t first, int32_t *sides)
{
    for (int32_t e = first; e < record->numLpRedundantRows; ++e) {
        const int32_t con = record->lpRedundantRows[2 * e], side = record->lpRedundantRows[2 * e + 1];
        sides[con] |= side == 0 ? 3 : side < 0 ? 1 : 2;
    }
}

/* A constraint goes only when every finite side of it was found implied:
 * dropping a whole equality or range row because one of its sides is
 * implied would lose the other side (and with it, say, an infeasibility). */
bool wholeRowImplied(const ZLV_context *ctx, double infinity, int32_t con, int32_t sides)
{
    const bool lo = finiteBound(ctx->app_cLoBnds[con], infinity);
    const bool up = finiteBound(ctx->app_cUpBnds[con], infinity);
    return (!lo || (sides & 1) != 0) && (!up || (sides & 2) != 0);
}

void removeRecordedRows(ZLV_context *ctx, double infinity, const ZLV_presolve_record *record, int32_t first)
{
    if (record->numLpRedundantRows <= first) return;
    ZlvScopedInts sides;
    allocIntArray(ctx, &sides.p, presolveCount(ctx->app_m));
    collectRecordedSides(record, first, sides.p);
    for (int32_t e = first; e < record->numLpRedundantRows; ++e) {
        const int32_t con = record->lpRedundantRows[2 * e];
        if (!wholeRowImplied(ctx, infinity, con, sides.p[con])) continue;
        ctx->conRemoved[con] = 1;
        ctx->conRemovedReason[con] = ZLV_PRESOLVE_REASON_LP_REDUNDANT;
        printMessage(ctx, "Zelvio presolve detected redundant constraint ");
        if (ctx->namesSet != 0 && ctx->conNames != nullptr && ctx->conNames[con] != nullptr)
            printMessage(ctx, "%s.\n", ctx->conNames[con]);
        else
            printMessage(ctx, "c[%d].\n", con);
    }
}

} /* namespace */

ZLV_redundancy_params redundancyParams(int32_t level)
{
    if (level == 3) return {10, 0.9, 0.01, 40};
    return {5, 0.95, 0.001, 20};
}

void recordRedundantRow(ZLV_redundancy_scan *scan, int32_t con, int32_t side)
{
    ZLV_presolve_record *record = scan->record;
    const int32_t count = record->numLpRedundantRows;
    /* Room for one entry per constraint is made with the record; a pass
     * that records both sides of a row separately can need more. */
    if (record->lpRedundantRows == nullptr || count >= scan->ctx->app_m)
        allocIntArray(scan->ctx, &record->lpRedundantRows,
                      2 * static_cast<uint64_t>(std::max(count + 1, scan->ctx->app_m)));
    record->lpRedundantRows[2 * count] = con;
    record->lpRedundantRows[2 * count + 1] = side;
    record->numLpRedundantRows = count + 1;
    scan->marks[con] = 1;
}

int32_t detectRedundantConstraints(ZLV_context *ctx, ZLV_presolve_record *record)
{
    const int32_t m = ctx->app_m;
    if (m <= 0 || record == nullptr) return 0;
    const ZLV_redundancy_params prm = redundancyParams(ctx->pre_redundancylevel);
    const int32_t K = prm.sigLength;
    ZLV_redundancy_scan scan{ctx, record, nullptr, presolveInfinity(ctx)};
    const int32_t first = record->numLpRedundantRows;

    ZlvScopedInts marks, signatures, seeds;
    allocIntArray(ctx, &marks.p, static_cast<uint64_t>(m));
    std::copy(ctx->conRemoved, ctx->conRemoved + m, marks.p);
    scan.marks = marks.p;

    allocIntArray(ctx, &seeds.p, static_cast<uint64_t>(K));
    redundancySeeds(K, seeds.p);
    allocIntArray(ctx, &signatures.p, static_cast<uint64_t>(m) * static_cast<uint64_t>(K));
    for (int32_t i = 0; i < m; ++i)
        if (isLinearRow(ctx, i)) rowSignature(ctx, i, seeds.p, K, signatures.p + static_cast<int64_t>(i) * K);

    int32_t found = 0;
    {
        Buckets b;
        fillBuckets(ctx, scan.infinity, prm, signatures.p, b);
        freeIntArray(&signatures.p);
        for (int32_t t = 0; t < b.count; ++t)
            found += findParallelRows(&scan, b.members.p + static_cast<int64_t>(t) * K, b.fill.p[t]);
        ZlvScopedDoubles rho;
        allocDoubleArray(ctx, &rho.p, presolveCount(ctx->app_n));
        std::fill(rho.p, rho.p + std::max(ctx->app_n, 0), kRedundantNoRatio);
        for (int32_t t = 0; t < b.count; ++t)
            found += findDominatedRows(&scan, b.members.p + static_cast<int64_t>(t) * K, b.fill.p[t], rho.p);
        if (ctx->pre_redundancylevel == 2 || ctx->pre_redundancylevel == 3) found += runLpPass(&scan, prm, b);
    }
    removeRecordedRows(ctx, scan.infinity, record, first);
    return found;
}
