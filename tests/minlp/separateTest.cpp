/* separateTest.cpp -- the separation driver's frame: candidate rows, their
 * relaxation, violated-cut transfer, root messages, frequency, gcd. */
#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "context/zlvTimers.h"
#include "minlp/minlpSeparate.h"
#include "minlpTestSupport.h"

using namespace minlptest;

namespace {

constexpr double kBig = 1e20;

/* x0 integer, x1 continuous in [1, 4], x2 continuous below 4, x3 continuous
 * free; rows are added per test. */
struct SepFixture : ::testing::Test {
    LinearMip p;
    ZLV_context *ctx = nullptr;
    void load(const std::vector<double> &cValues)
    {
        p.n = 4;
        p.xType = {1, 0, 0, 0};
        p.xLo = {0, 1, -kBig, -kBig};
        p.xUp = {10, 4, 4, kBig};
        ctx = loadLinearMip(p, {0, 1, 0, 0});
        for (size_t k = 0; k < p.jacValues.size(); ++k) ctx->app_jac[k] = p.jacValues[k];
        for (size_t i = 0; i < cValues.size(); ++i) ctx->app_c[i] = cValues[i];
        /* What the driver's start-point evaluation records for the older API. */
        for (size_t i = 0; i < p.constant.size(); ++i) ctx->app_cConstants[i] = p.constant[i];
        startCpuTimer(ctx->timers, 2);
        startTimer(ctx->timers, 23);
    }
    void TearDown() override { ZLV_free(&ctx); }
    std::vector<double> coefs(const MINLP_candidate_rows &r, int32_t i)
    {
        return std::vector<double>(r.coefs[i], r.coefs[i] + r.rowLength[i]);
    }
};

} // namespace

/* An equality gives itself and its negated lower side; a lower-bounded row
 * its negation; an upper-bounded row itself. The tightest come first. The
 * constant of a row's function moves to its bounds. */
TEST_F(SepFixture, CandidateRowsFromConstraints)
{
    p.addRow({{0, 2}, {1, 3}}, 6, 6);          /* 2 x0 + 3 x1 = 6, value 6: key 0 */
    p.addRow({{0, 1}, {1, 1}}, 1, kBig);       /* x0 + x1 >= 1, value 3: key 2 */
    p.addRow({{0, 1}, {2, 1}}, -kBig, 12, 2);  /* x0 + x2 + 2 <= 12, value 11: key 1 */
    load({6, 3, 11});
    MINLP_candidate_rows rows;
    CUTSinitCandidateRows(&rows);
    ASSERT_EQ(CUTSbuildCandidateRows(ctx, ctx, &rows, nullptr, nullptr, 1), 0);
    ASSERT_EQ(rows.numRows, 4);
    EXPECT_EQ(coefs(rows, 0), (std::vector<double>{2, 3}));
    EXPECT_EQ(rows.rowLower[0], 6);
    EXPECT_EQ(rows.rowUpper[0], 6);
    EXPECT_EQ(coefs(rows, 1), (std::vector<double>{-2, -3}));
    EXPECT_EQ(rows.rowLower[1], -kBig);
    EXPECT_EQ(rows.rowUpper[1], -6);
    EXPECT_EQ(coefs(rows, 2), (std::vector<double>{1, 1}));
    EXPECT_EQ(rows.rowUpper[2], 10); /* 12 less the constant 2 */
    EXPECT_EQ(coefs(rows, 3), (std::vector<double>{-1, -1}));
    EXPECT_EQ(rows.rowLower[3], -kBig);
    EXPECT_EQ(rows.rowUpper[3], -1);
    CUTSfreeCandidateRows(&rows);

    /* The row limit (setting 4005) cuts the list after the tightest rows. */
    ASSERT_EQ(ZLV_set_int_param(ctx, 4005, 1), 0);
    ASSERT_EQ(CUTSbuildCandidateRows(ctx, ctx, &rows, nullptr, nullptr, 1), 0);
    EXPECT_EQ(rows.numRows, 2);
    CUTSfreeCandidateRows(&rows);
}

/* Continuous terms move to the bounds, fixed integers leave the row. */
TEST_F(SepFixture, RelaxationToIntegerRows)
{
    struct Row {
        const char *what;
        int var;
        double a, up;
        double relaxedUp;
    };
    const Row table[] = {
        {"3 x0 + 2 x1 <= 10, x1 in [1, 4]", 1, 2, 10, 8},
        {"3 x0 - 2 x2 <= 10, x2 <= 4", 2, -2, 10, 18},
        {"3 x0 + 2 x2 <= 10, x2 without lower bound", 2, 2, 10, kBig},
    };
    for (const Row &r : table) p.addRow({{0, 3}, {r.var, r.a}}, -kBig, r.up);
    load({0, 0, 0});
    MINLP_candidate_rows rows;
    CUTSinitCandidateRows(&rows);
    ASSERT_EQ(CUTSbuildCandidateRows(ctx, ctx, &rows, nullptr, nullptr, 1), 0);
    const double x[] = {1, 1, 0, 0};
    CUTSrelaxCandidateRows(ctx, ctx, &rows, x);
    ASSERT_EQ(rows.numRows, 3);
    for (int32_t i = 0; i < 3; ++i) {
        /* Equal keys: the sort may keep any order, so find the row by its variable. */
        int k = 0;
        while (k < 3 && table[k].var != rows.colIndices[i][1]) ++k;
        if (table[k].var == 2 && table[k].a < 0 && rows.rowUpper[i] != 18) ++k;
        ASSERT_LT(k, 3);
        EXPECT_EQ(rows.rowUpper[i], table[k].relaxedUp) << table[k].what;
        EXPECT_EQ(coefs(rows, i), (std::vector<double>{3, 0})) << table[k].what;
    }
    CUTSfreeCandidateRows(&rows);

    /* x0 fixed at 2 in the node: its term moves to the bound. */
    p.cLo.clear();
    ctx->app_xLoBnds[0] = ctx->app_xUpBnds[0] = 2.0;
    ASSERT_EQ(CUTSbuildCandidateRows(ctx, ctx, &rows, nullptr, nullptr, 1), 0);
    const double xf[] = {2, 1, 0, 0};
    CUTSrelaxCandidateRows(ctx, ctx, &rows, xf);
    for (int32_t i = 0; i < rows.numRows; ++i) EXPECT_EQ(rows.coefs[i][0], 0.0);
    CUTSfreeCandidateRows(&rows);
}

TEST_F(SepFixture, ViolatedCutsReachThePool)
{
    load({});
    MINLP_cut_pool *pool = poolCreate(ctx, nullptr, 2, 10);
    MINLP_cut_buffer buf;
    CUTSinitCutBuffer(&buf);
    CUTSallocCutBuffer(ctx, &buf, 2, 2, 4);
    buf.lengths[0] = buf.lengths[1] = 1;
    buf.starts[0] = 0;
    buf.starts[1] = 1;
    buf.colIndices[0] = buf.colIndices[1] = 0;
    buf.coefs[0] = buf.coefs[1] = 1.0;
    buf.rhs[0] = buf.rhs[1] = 1.0;
    for (int f = 0; f < MINLP_NUM_CUT_FAMILIES; ++f) CUTSresetStats(ctx, &ctx->cutStats[f]);
    const double within[] = {1.0005, 0, 0, 0}, beyond[] = {1.002, 0, 0, 0};
    CUTSaddViolatedCuts(ctx, ctx, pool, MINLP_CUT_ZEROHALF, &buf, within);
    EXPECT_EQ(poolGetNumCuts(pool), 0);
    CUTSaddViolatedCuts(ctx, ctx, pool, MINLP_CUT_ZEROHALF, &buf, beyond);
    ASSERT_EQ(poolGetNumCuts(pool), 2);
    EXPECT_EQ(poolGetCutScope(pool, 0), 1);
    EXPECT_EQ(poolGetCutType(pool, 0), MINLP_CUT_ZEROHALF);
    EXPECT_EQ(poolGetCutUpperBound(pool, 0), 1.0);
    EXPECT_EQ(poolGetCutLowerBound(pool, 0), -DBL_MAX);
    EXPECT_EQ(ctx->cutStats[MINLP_FAMILY_ZEROHALF].cutsAdded, 2);

    /* Frequency: 32 for an empty pool; 0 with cuts at a distance and no
     * fractional integer variable. */
    MINLP_cut_pool *empty = poolCreate(ctx, nullptr, 2, 10);
    EXPECT_EQ(CUTSnextFrequency(ctx, empty, beyond), 32);
    const double integral[] = {0, 0, 0, 0};
    ctx->app_xType[1] = 2; /* two integer variables: log10 2 > 0 */
    EXPECT_EQ(CUTSnextFrequency(ctx, pool, integral), 0);
    poolDestroy(&empty);

    /* All-zero rows never reach the store. */
    MINLP_linear_store *store = LINCONScreate(4, 0, ctx);
    buf.coefs[1] = 0.0;
    CUTSaddBufferToStore(ctx, store, MINLP_CUT_CLIQUE, &buf);
    EXPECT_EQ(LINCONSgetNumRows(store), 1);
    EXPECT_EQ(LINCONSgetRow(store, 0)->type, MINLP_CUT_CLIQUE);
    LINCONSfree(store);
    CUTSfreeCutBuffer(&buf);
    poolDestroy(&pool);
}

namespace {

int32_t fakeExamined = 0, fakeDerived = 0;
void fakeRoot(ZLV_context *, const double *, int32_t, FILE *, MINLP_linear_store *, int32_t *examined,
              int32_t *derived)
{
    *examined = fakeExamined;
    *derived = fakeDerived;
}

} // namespace

/* The messages of the root derivation and when node subproblems carry cuts. */
TEST_F(SepFixture, RootDerivationMessages)
{
    p.addRow({{0, 1}, {1, 1}}, -kBig, 3);
    load({0});
    MINLP_cut_generators *g = CUTSgetGenerators();
    const MINLP_cut_generators saved = *g;
    g->addKnapsack = fakeRoot;
    g->deriveClique = fakeRoot;
    g->deriveZeroHalf = fakeRoot;
    struct Row {
        int knapsack, zerohalf, clique, mir;
        int examined, derived;
        const char *text;
        int cutsActive;
    };
    const Row rows[] = {
        {1, 0, 0, 0, 1, 1, "Zelvio derived 1 knapsack cover after examining 1 constraint\n", 1},
        {1, 0, 0, 0, 0, 0, "Zelvio derived 0 knapsack covers after examining 0 constraints\n", 0},
        {0, 1, 0, 0, 3, 2, "Zelvio derived 2 zero-half cuts after examining 3 constraints\n", 0},
        {0, 0, 3, 0, 2, 1, "Zelvio derived 1 clique cut after examining 2 constraints\n", 1},
        {0, 2, 0, 0, 0, 0, "", 1}, /* a tree separator on a problem with linear rows */
    };
    ctx->numConsLinIneq = 1;
    for (const Row &r : rows) {
        ctx->mip_knapsack = r.knapsack;
        ctx->mip_zerohalf = r.zerohalf;
        ctx->mip_clique = r.clique;
        ctx->mip_mir = r.mir;
        fakeExamined = r.examined;
        fakeDerived = r.derived;
        p.text.clear();
        int32_t active = 0;
        MINLP_linear_store *store = LINCONScreate(4, 1, ctx);
        EXPECT_EQ(CUTSderiveRootCuts(4, 1, ctx, ctx->app_jac, store, 0, nullptr, &active), 0);
        EXPECT_EQ(p.text, r.text);
        EXPECT_EQ(active, r.cutsActive) << r.text;
        LINCONSfree(store);
    }
    *g = saved;
}

TEST(CutsGcd, OfValues)
{
    const double a[] = {6, 9, 0, 15};
    EXPECT_DOUBLE_EQ(CUTSgcdOfValues(a, 4), 3.0);
    const double z[] = {0, 0};
    EXPECT_DOUBLE_EQ(CUTSgcdOfValues(z, 2), 1.0);
    const double one[] = {-4};
    EXPECT_DOUBLE_EQ(CUTSgcdOfValues(one, 1), 4.0);
    EXPECT_DOUBLE_EQ(CUTSgcdOfTwo(12, 18), 6.0);
    EXPECT_DOUBLE_EQ(CUTSgcdOfValues(nullptr, 0), 1.0);
}
