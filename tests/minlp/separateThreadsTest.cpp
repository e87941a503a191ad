/*
 * separateThreadsTest.cpp -- separation passes that run at once on one
 * driver context, as the parallel tree search runs them: eight threads,
 * each with its own pool, separate the same fractional point of a small
 * 0-1 problem with every tree separator on (lifted knapsack covers,
 * zero-half, MIR and clique cuts), and each finds exactly the cuts of a
 * serial pass. Shared work space or statistics that a pass relies on
 * would show up here as differing cuts (and in the ThreadSanitizer build
 * as a race).
 */
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <tuple>
#include <vector>

#include "context/zlvRecovery.h"
#include "context/zlvTimers.h"
#include "minlp/minlpCutPool.h"
#include "minlp/minlpSeparate.h"
#include "minlpTestSupport.h"

using namespace minlptest;

namespace {

/* One cut as a comparable value: type, bounds and its sorted terms. */
using Cut = std::tuple<int32_t, double, double, std::vector<std::pair<int32_t, double>>>;

std::vector<Cut> cutsOf(const MINLP_cut_pool *pool)
{
    std::vector<Cut> out;
    const int32_t *start = poolGetCutStarts(pool), *cols = poolGetColIndices(pool);
    const double *coefs = poolGetCoefs(pool);
    for (int32_t i = 0; i < poolGetNumCuts(pool); ++i) {
        std::vector<std::pair<int32_t, double>> terms;
        for (int32_t k = start[i]; k < start[i + 1]; ++k) terms.emplace_back(cols[k], coefs[k]);
        std::sort(terms.begin(), terms.end());
        out.emplace_back(poolGetCutType(pool, i), poolGetCutLowerBound(pool, i), poolGetCutUpperBound(pool, i),
                         terms);
    }
    std::sort(out.begin(), out.end());
    return out;
}

/* Six binaries and one integer: a knapsack row, a row with even
 * coefficients, a triangle of set-packing rows and a mixed row. */
struct Fixture {
    LinearMip p;
    ZLV_context *ctx = nullptr;
    Fixture()
    {
        p.n = 7;
        p.xType = {2, 2, 2, 2, 2, 2, 1};
        p.xLo = {0, 0, 0, 0, 0, 0, 0};
        p.xUp = {1, 1, 1, 1, 1, 1, 10};
        p.addRow({{0, 3}, {1, 4}, {2, 5}, {3, 6}}, -1e20, 10);
        p.addRow({{0, 2}, {1, 2}, {4, 2}}, -1e20, 3);
        p.addRow({{4, 1}, {5, 1}}, -1e20, 1);
        p.addRow({{0, 1}, {5, 1}}, -1e20, 1);
        p.addRow({{0, 1}, {4, 1}}, -1e20, 1);
        p.addRow({{6, 1}, {2, 2}, {3, -3}}, -1e20, 4.5);
        ctx = loadLinearMip(p, {0, 0, 0, 0, 0, 0, 0});
        for (size_t k = 0; k < p.jacValues.size(); ++k) ctx->app_jac[k] = p.jacValues[k];
        for (size_t i = 0; i < p.constant.size(); ++i) ctx->app_cConstants[i] = p.constant[i];
        ctx->mip_knapsack = 2;
        ctx->mip_zerohalf = 2;
        ctx->mip_mir = 1;
        ctx->mip_clique = 2;
        ctx->mipMaxCuts = 1000;
        for (int f = 0; f < MINLP_NUM_CUT_FAMILIES; ++f) CUTSresetStats(ctx, &ctx->cutStats[f]);
        startCpuTimer(ctx->timers, 2);
        startTimer(ctx->timers, 23);
    }
    ~Fixture() { ZLV_free(&ctx); }
};

const double kPoint[7] = {0.5, 0.5, 0.6, 0.4, 0.5, 0.5, 2.7};

/* One pass into a fresh pool; the pool's cuts. A failure inside becomes a
 * status at the task's own boundary, as in a worker of the tree search
 * (never written into the shared context). */
std::vector<Cut> separateOnce(ZLV_context *ctx, int *status)
{
    std::vector<Cut> cuts;
    MINLP_cut_pool *pool = nullptr;
    try {
        pool = poolCreate(ctx, nullptr, 2, 1024);
        CUTSseparate(ctx, ctx, 0, pool, kPoint, nullptr, nullptr, 1);
        cuts = cutsOf(pool);
        *status = 0;
    } catch (const ZlvFailure &f) {
        *status = f.status;
    } catch (...) {
        *status = ZLV_RC_INTERNAL_ERROR;
    }
    poolDestroy(&pool);
    return cuts;
}

TEST(SeparateThreads, EightConcurrentPassesFindTheSerialCuts)
{
    Fixture f;
    int status = 0;
    const std::vector<Cut> serial = separateOnce(f.ctx, &status);
    ASSERT_EQ(status, 0) << f.p.text;
    ASSERT_FALSE(serial.empty()) << "the point must be cut off, or the comparison proves nothing";
    std::vector<int32_t> types;
    for (const Cut &c : serial) types.push_back(std::get<0>(c));
    std::sort(types.begin(), types.end());
    types.erase(std::unique(types.begin(), types.end()), types.end());
    EXPECT_GE(types.size(), 2u) << "more than one cut family takes part";

    constexpr int kThreads = 8;
    for (int round = 0; round < 3; ++round) {
        std::vector<std::vector<Cut>> found(kThreads);
        std::vector<int> codes(kThreads, -1);
#pragma omp parallel num_threads(kThreads)
        {
            const int t = omp_get_thread_num();
            /* separateOnce keeps every failure inside the region. */
            found[t] = separateOnce(f.ctx, &codes[t]);
        }
        for (int t = 0; t < kThreads; ++t) {
            EXPECT_EQ(codes[t], 0) << "thread " << t;
            EXPECT_EQ(found[t], serial) << "thread " << t << " round " << round;
        }
    }
}

} // namespace
