/* coverRootTest.cpp -- the root knapsack derivation on one-row models, and
 * the clique round's frequency gate and cut cap. */
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "api/zelvio.h"
#include "context/zlvMemory.h"
#include "context/zlvTimers.h"
#include "minlp/minlpClique.h"
#include "minlp/minlpCover.h"
#include "testSupport.h"

namespace {

/* A model of binaries x0..x(n-1) and one linear row lo <= sum c x <= up,
 * attached to an instance through arrays the test owns. */
struct OneRow {
    std::vector<int32_t> type, conType{1}, cons, vars;
    std::vector<double> xLo, xUp, cLo, cUp, coef;
    ZLV_context *ctx = nullptr;
    CapturedOutput out;
    OneRow(std::vector<double> c, double lo, double up) : cLo{lo}, cUp{up}, coef(c)
    {
        const int n = (int)c.size();
        type.assign(n, 2);
        xLo.assign(n, 0);
        xUp.assign(n, 1);
        for (int j = 0; j < n; j++) { cons.push_back(0); vars.push_back(j); }
        ctx = newCapturingContext(&out);
        ctx->app_n = n;
        ctx->app_m = 1;
        ctx->app_xType = type.data();
        ctx->app_xLoBnds = xLo.data();
        ctx->app_xUpBnds = xUp.data();
        ctx->app_conType = conType.data();
        ctx->app_cLoBnds = cLo.data();
        ctx->app_cUpBnds = cUp.data();
        ctx->app_nnzJ = n;
        ctx->app_jacIndexCons = cons.data();
        ctx->app_jacIndexVars = vars.data();
        ctx->mip_maxtimecpu = ctx->mip_maxtimereal = 1e8;
        startCpuTimer(ctx->timers, 2);
        startTimer(ctx->timers, 23);
    }
    ~OneRow()
    {
        ctx->app_xType = ctx->app_conType = ctx->app_jacIndexCons = ctx->app_jacIndexVars = nullptr;
        ctx->app_xLoBnds = ctx->app_xUpBnds = ctx->app_cLoBnds = ctx->app_cUpBnds = nullptr;
        ctx->app_n = ctx->app_m = 0;
        ctx->app_nnzJ = 0;
        ZLV_free(&ctx);
    }
    /* The derived rows as text "lo<=c0*x0+...<=up;". */
    std::string derive(int32_t *examined)
    {
        MINLP_linear_store *store = LINCONScreate(ctx->app_n, 1, ctx);
        int32_t added = 0;
        CUTSaddKnapsack(ctx, coef.data(), 0, nullptr, store, examined, &added);
        std::string text;
        for (int32_t i = 0; i < LINCONSgetNumRows(store); i++) {
            text += std::to_string((int)std::max(-9.0, store->rowLower[i])) + "<=";
            for (int64_t e = 0; e < store->numNonzeros; e++)
                if (store->elemRow[e] == i)
                    text += std::to_string((int)store->elemValue[e]) + "*x" + std::to_string(store->elemCol[e]) + "+";
            text += "<=" + std::to_string((int)store->rowUpper[i]) + ";";
        }
        EXPECT_EQ(added, LINCONSgetNumRows(store));
        LINCONSfree(store);
        return text;
    }
};

TEST(CoverRoot, DerivedRowsOfOneRowModels)
{
    struct Case {
        std::vector<double> c;
        double lo, up;
        std::string rows;
    } cases[] = {
        /* p = 1 but 1.5 is not integral: the extended cover, no dependent one. */
        {{1, 1, 1}, -1e20, 1.5, "-9<=1*x0+1*x1+1*x2+<=1;"},
        /* p = 2 = 2 / 1 exactly: the cover is implied by the row. */
        {{1, 1, 1}, -1e20, 2, ""},
        /* x0 cannot fit: fixed at 0; (2, 2 <= 4) gives no cover. */
        {{5, 2, 2}, -1e20, 4, "0<=1*x0+<=0;"},
        /* x0 complemented with weight 3, capacity 2: fixed at 1. */
        {{-3, 2}, -1e20, -1, "1<=1*x0+<=1;"},
        /* The capacity exactly 0 is skipped without a row. */
        {{1, 1}, -1e20, 0, ""},
        /* Weights 2,3,4,5,6 within 9: p = 3, then the chain x1..x4 <= 2
         * (3+4+5 > 9) and x3 + x4 <= 1 (5+6 > 9). */
        {{2, 3, 4, 5, 6}, -1e20, 9,
         "-9<=1*x0+1*x1+1*x2+1*x3+1*x4+<=3;-9<=1*x1+1*x2+1*x3+1*x4+<=2;-9<=1*x3+1*x4+<=1;"},
    };
    for (const Case &c : cases) {
        OneRow m(c.c, c.lo, c.up);
        int32_t examined = 0;
        EXPECT_EQ(m.derive(&examined), c.rows) << "row upper " << c.up;
        EXPECT_EQ(examined, 1);
    }
}

TEST(CoverRoot, UnsatisfiableRowStopsTheDerivationWithTwoWarnings)
{
    OneRow m({1, 1}, -1e20, -1);
    int32_t examined = 0;
    EXPECT_EQ(m.derive(&examined), "");
    EXPECT_NE(m.out.text.find("WARNING -- constraint 0 may be unsatisfiable, continuing.\n"), std::string::npos);
    EXPECT_NE(m.out.text.find("  Knapsack cut analysis detected infeasibility.\n"), std::string::npos);
}

TEST(CoverRoot, CliqueRoundGateAndCap)
{
    /* Rows x_i + x_j <= 1 over every pair of 6 binaries at 0.4 each: the
     * clique of all six (sum 2.4) is violated. */
    OneRow m({1}, -1e20, 1);
    ZLV_context *ctx = m.ctx;
    std::vector<int32_t> type(6, 2);
    std::vector<double> lo(6, 0), up(6, 1), x(6, 0.4);
    ctx->app_n = 6;
    ctx->app_xType = type.data();
    ctx->app_xLoBnds = lo.data();
    ctx->app_xUpBnds = up.data();
    ctx->mip_skipfactor = 5;
    CUTSresetStats(ctx, &ctx->cutStats[MINLP_FAMILY_CLIQUE]);
    ctx->cutStats[MINLP_FAMILY_CLIQUE].passesSkipped = 5;  /* as after five skipped passes */
    MINLP_candidate_rows rows;
    CUTSinitCandidateRows(&rows);
    const int R = 15;
    allocIntArray(ctx, &rows.rowLength, R);
    allocDoubleArray(ctx, &rows.rowLower, R);
    allocDoubleArray(ctx, &rows.rowUpper, R);
    allocRecord(ctx, &rows.colIndices, R);
    allocRecord(ctx, &rows.coefs, R);
    rows.numRows = R;
    int r = 0;
    for (int i = 0; i < 6; i++)
        for (int j = i + 1; j < 6; j++, r++) {
            rows.rowLength[r] = 2;
            rows.rowLower[r] = -1e20;
            rows.rowUpper[r] = 1;
            allocIntArray(ctx, &rows.colIndices[r], 2);
            allocDoubleArray(ctx, &rows.coefs[r], 2);
            rows.colIndices[r][0] = i;
            rows.colIndices[r][1] = j;
            rows.coefs[r][0] = rows.coefs[r][1] = 1;
        }
    MINLP_cut_pool *pool = poolCreate(ctx, nullptr, 2, 1024);
    int cutsAfter[7];
    for (int call = 0; call < 7; call++) {
        CUTSaddClique(ctx, ctx, x.data(), nullptr, nullptr, pool, &rows, 0);
        cutsAfter[call] = poolGetNumCuts(pool);
    }
    /* Frequency 5: the first call runs, the next five only count, the
     * seventh runs again (its cut equals the first one's). */
    EXPECT_GE(cutsAfter[0], 1);
    EXPECT_LE(cutsAfter[0], 10);
    for (int call = 1; call <= 5; call++) EXPECT_EQ(cutsAfter[call], cutsAfter[0]);
    EXPECT_GT(cutsAfter[6], cutsAfter[0]);
    EXPECT_EQ(ctx->cutStats[MINLP_FAMILY_CLIQUE].passesRun, 2);
    EXPECT_EQ(poolGetCutTypes(pool)[0], MINLP_CUT_CLIQUE);
    CUTSfreeCandidateRows(&rows);
    poolDestroy(&pool);
    ctx->app_n = 2;
    ctx->app_xType = m.type.data();
    ctx->app_xLoBnds = m.xLo.data();
    ctx->app_xUpBnds = m.xUp.data();
}

} // namespace
