/* internalProblemTest.cpp -- the internal problem presolve builds: rows
 * without bounds leave, range rows split, compaction renumbers what is
 * kept, the Hessian structure follows the Hessian mode, and the driver's
 * paths (presolve off and on, done already, warm restart). */
#include <string>
#include <vector>

#include "presolveTestSupport.h"

namespace {

/* x0 + x1 >= 1, a free row x1 + x2, x0 + x2 = 2, and (freeRows 2) a second
 * free row x2; the free rows load with a bound that freeRowsOf takes away. */
Hs71Problem rowsWithFreeOnes(int freeRows)
{
    Hs71Problem p = emptyProblem(3, 2 + freeRows);
    p.cLo = std::vector<double>(2 + freeRows, 0.0);
    p.cLo[0] = 1;
    p.cLo[2] = p.cUp[2] = 2;
    addEntry(p, 0, 0);
    addEntry(p, 0, 1);
    addEntry(p, 1, 1);
    addEntry(p, 1, 2);
    addEntry(p, 2, 0);
    addEntry(p, 2, 2);
    if (freeRows == 2) addEntry(p, 3, 2);
    return p;
}

void freeRowsOf(PresolveFixture &f)
{
    makeRowFree(f.ctx, 1);
    if (f.ctx->app_m == 4) makeRowFree(f.ctx, 3);
}

/* Without presolve only the rows without a finite bound leave, silently;
 * with presolve the summary counts them, and nothing else left. */
TEST(InternalProblem, RowsWithoutBoundsLeaveAndOnlyPresolveSaysSo)
{
    struct Row {
        int presolve, freeRows;
        const char *summary; /* nullptr: none printed */
    } rows[] = {
        {0, 1, nullptr},
        {0, 2, nullptr},
        {1, 1, "Zelvio presolve eliminated 0 variables and 1 constraint.\n\n"},
        {1, 2, "Zelvio presolve eliminated 0 variables and 2 constraints.\n\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.presolve) + " " + std::to_string(row.freeRows));
        PresolveFixture f(rowsWithFreeOnes(row.freeRows));
        freeRowsOf(f);
        ZLV_context *ctx = f.ctx;
        ctx->presolve = row.presolve;
        ASSERT_EQ(f.analyze(), 1);
        EXPECT_EQ(ctx->pre_n, 3);
        EXPECT_EQ(ctx->pre_m, 2);
        EXPECT_EQ(ctx->conRemoved[1], 1);
        EXPECT_EQ(ctx->conUserToInternal[0], 0);
        EXPECT_EQ(ctx->conUserToInternal[1], -1);
        EXPECT_EQ(ctx->conUserToInternal[2], 1);
        EXPECT_EQ(ctx->pre_nnzJ, 4);
        const std::vector<int64_t> toInternal{0, 1, -1, -1, 2, 3};
        for (int e = 0; e < 6; ++e) EXPECT_EQ(ctx->jacElemToInternal[e], toInternal[e]) << e;
        EXPECT_EQ(ctx->pre_jacIndexCons[2], 1);
        EXPECT_EQ(ctx->pre_jacIndexVars[3], 2);
        if (row.summary == nullptr) EXPECT_EQ(f.out.text.find("presolve eliminated"), std::string::npos);
        else EXPECT_EQ(f.out.text, row.summary);
        EXPECT_EQ(ctx->presolveDone, 1);
    }
}

/* 1 <= x0 + x1 <= 5, x0 >= 0, -2 <= x0 - x1 <= 3: the two range rows get
 * second rows after the kept ones, upper side there and lower side in the
 * first row; their entries are appended in the order of the first rows'
 * entries and the bound multipliers move behind the new rows. */
TEST(InternalProblem, RangeRowsBecomeTwoOneSidedRows)
{
    Hs71Problem p = emptyProblem(2, 3);
    p.cLo = {1, 0, -2};
    p.cUp = {5, kInf, 3};
    addEntry(p, 0, 0);
    addEntry(p, 2, 1);
    addEntry(p, 1, 0);
    addEntry(p, 0, 1);
    addEntry(p, 2, 0);
    PresolveFixture f(p);
    ZLV_context *ctx = f.ctx;
    EXPECT_EQ(ctx->numConsTwoSided, 2);
    const double lambda[] = {0.5, 0.25, 0.125, -3, -4};
    for (int k = 0; k < 5; ++k) ctx->app_lambda[k] = lambda[k];
    ASSERT_EQ(f.analyze(), 1);
    ASSERT_EQ(ctx->pre_m, 5);
    EXPECT_EQ(ctx->pre_splitConStart, 3);
    EXPECT_EQ(ctx->pre_splitJacStart, 5);
    const std::vector<double> lo{1, 0, -2, -kInf, -kInf}, up{kInf, kInf, kInf, 5, 3};
    const std::vector<int> partner{3, -1, 4, 0, 2}, boundClass{1, 1, 1, 2, 2};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(ctx->pre_cLoBnds[k], lo[k]) << k;
        EXPECT_EQ(ctx->pre_cUpBnds[k], up[k]) << k;
        EXPECT_EQ(ctx->pre_splitPartner[k], partner[k]) << k;
        EXPECT_EQ(ctx->conType[k], boundClass[k]) << k;
        EXPECT_EQ(ctx->pre_conType[k], 1) << k;
    }
    ASSERT_EQ(ctx->pre_nnzJ, 9);
    const std::vector<int> cons{0, 2, 1, 0, 2, 3, 4, 3, 4}, vars{0, 1, 0, 1, 0, 0, 1, 1, 0};
    for (int e = 0; e < 9; ++e) {
        EXPECT_EQ(ctx->pre_jacIndexCons[e], cons[e]) << e;
        EXPECT_EQ(ctx->pre_jacIndexVars[e], vars[e]) << e;
    }
    const std::vector<double> internalLambda{0.5, 0.25, 0.125, 0, 0, -3, -4};
    for (int k = 0; k < 7; ++k) EXPECT_EQ(ctx->pre_lambda[k], internalLambda[k]) << k;
    EXPECT_EQ(ctx->numRangeCons, 0);
    EXPECT_EQ(ctx->numIneqCons, 5);

    /* Without range rows the rows stay as they are. */
    Hs71Problem plain = emptyProblem(2, 2);
    plain.cLo = {1, -kInf};
    plain.cUp = {kInf, 4};
    addEntry(plain, 0, 0);
    addEntry(plain, 1, 1);
    PresolveFixture g(plain);
    ASSERT_EQ(g.analyze(), 1);
    EXPECT_EQ(g.ctx->pre_m, 2);
    EXPECT_EQ(g.ctx->pre_nnzJ, 2);
    EXPECT_EQ(g.ctx->pre_splitConStart, 2);
}

/* Compaction after a reduction: kept variables and rows in user order,
 * prefix counts, Jacobian positions, pairs whose variables stay. When
 * every variable went, the first one comes back. */
TEST(InternalProblem, CompactionRenumbersWhatIsKept)
{
    Hs71Problem p = emptyProblem(4, 3);
    p.cLo = {0, 1, 2};
    addEntry(p, 0, 0);
    addEntry(p, 0, 1);
    addEntry(p, 1, 2);
    addEntry(p, 2, 3);
    addEntry(p, 2, 1);
    PresolveFixture f(p);
    ZLV_context *ctx = f.ctx;
    const int list1[] = {0, 1}, list2[] = {3, 2};
    ASSERT_EQ(ZLV_set_compcons(ctx, 2, list1, list2), 0);
    ASSERT_EQ(f.analyze(), 1);
    EXPECT_EQ(ctx->numCompCons, 2);

    ctx->varRemoved[1] = 1;
    ctx->varRemovedReason[1] = 1;
    ctx->conRemoved[1] = 1;
    f.run([&] {
        compactInternalProblem(ctx, ctx->varRemovedBefore, ctx->conRemovedBefore, ctx->app_cLoBnds,
                               ctx->app_cUpBnds);
    });
    EXPECT_EQ(ctx->pre_n, 3);
    EXPECT_EQ(ctx->pre_m, 2);
    const std::vector<int> varMap{0, -1, 1, 2}, vrb{0, 1, 1, 1}, conMap{0, -1, 1}, crb{0, 1, 1};
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(ctx->varUserToInternal[j], varMap[j]) << j;
        EXPECT_EQ(ctx->varRemovedBefore[j], vrb[j]) << j;
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ctx->conUserToInternal[i], conMap[i]) << i;
        EXPECT_EQ(ctx->conRemovedBefore[i], crb[i]) << i;
    }
    const std::vector<int64_t> toInternal{0, -1, -1, 1, -1};
    for (int e = 0; e < 5; ++e) EXPECT_EQ(ctx->jacElemToInternal[e], toInternal[e]) << e;
    EXPECT_EQ(ctx->pre_nnzJ, 2);
    EXPECT_EQ(ctx->pre_jacIndexCons[1], 1);
    EXPECT_EQ(ctx->pre_jacIndexVars[1], 2);
    EXPECT_EQ(ctx->pre_cLoBnds[1], 2);
    /* Pair (1, 2) lost a variable; pair (0, 3) is renumbered to (0, 2). */
    ASSERT_EQ(ctx->numCompCons, 1);
    EXPECT_EQ(ctx->ccIndexList1[0], 0);
    EXPECT_EQ(ctx->ccIndexList2[0], 2);

    for (int j = 0; j < 4; ++j) ctx->varRemoved[j] = 1;
    f.run([&] {
        compactInternalProblem(ctx, ctx->varRemovedBefore, ctx->conRemovedBefore, ctx->app_cLoBnds,
                               ctx->app_cUpBnds);
    });
    EXPECT_EQ(ctx->pre_n, 1);
    EXPECT_EQ(ctx->varRemoved[0], 0);
    EXPECT_EQ(ctx->varUserToInternal[0], 0);
    EXPECT_EQ(ctx->varRemoved[1], 1);
}

/* Exact and Gauss-Newton modes keep the user's entries of kept variables,
 * row by row in user order; the dense quasi-Newton modes lay out the whole
 * upper triangle; the others keep no structure. */
TEST(InternalProblem, HessianStructureFollowsTheHessianMode)
{
    Hs71Problem p = emptyProblem(3, 0);
    p.objType = 0;
    p.nnzH = 5;
    p.hessRows = {0, 1, 0, 2, 1};
    p.hessCols = {0, 2, 2, 2, 1};
    struct Row {
        int hessopt;
        bool removeMiddle;
        std::vector<int64_t> starts;
        std::vector<int> rows, cols;
    } rows[] = {
        {1, false, {0, 2, 4, 5}, {0, 0, 1, 1, 2}, {0, 2, 2, 1, 2}},
        {1, true, {0, 2, 3}, {0, 0, 1}, {0, 1, 1}},
        {2, false, {0, 3, 5, 6}, {0, 0, 0, 1, 1, 2}, {0, 1, 2, 1, 2, 2}},
        {6, false, {0, 0, 0, 0}, {}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.hessopt);
        PresolveFixture f(p, [&](ZLV_context *c) { c->hessopt = row.hessopt; });
        ZLV_context *ctx = f.ctx;
        ASSERT_EQ(f.analyze(), 1);
        if (row.removeMiddle) {
            ctx->varRemoved[1] = 1;
            f.run([&] {
                compactInternalProblem(ctx, ctx->varRemovedBefore, ctx->conRemovedBefore, ctx->app_cLoBnds,
                                       ctx->app_cUpBnds);
                buildInternalHessianStructure(ctx);
            });
        }
        ASSERT_EQ(ctx->pre_nnzH, static_cast<int64_t>(row.rows.size()));
        for (size_t i = 0; i < row.starts.size(); ++i) EXPECT_EQ(ctx->pre_hessRowStart[i], row.starts[i]) << i;
        for (size_t k = 0; k < row.rows.size(); ++k) {
            EXPECT_EQ(ctx->pre_hessIndexRows[k], row.rows[k]) << k;
            EXPECT_EQ(ctx->pre_hessIndexCols[k], row.cols[k]) << k;
            EXPECT_EQ(ctx->pre_hessIndexCols64[k], row.cols[k]) << k;
        }
    }
}

/* A second call for the same model returns at once and changes nothing;
 * presolveRedo asks for the work again. presolve_passes 0 still builds the
 * problem, and debug 2 traces the entry. */
TEST(InternalProblem, PresolvedModelIsNotPresolvedAgain)
{
    PresolveFixture f(rowsWithFreeOnes(1));
    freeRowsOf(f);
    ZLV_context *ctx = f.ctx;
    ctx->presolve_passes = 0;
    ctx->debug = 2;
    ASSERT_EQ(f.analyze(), 1);
    EXPECT_EQ(ctx->pre_m, 2);
    EXPECT_NE(f.out.text.find("--- Debug: entered presolveAnalyze\n"), std::string::npos);
    ctx->app_xLoBnds[0] = -7;
    ctx->app_x[0] = 3;
    ASSERT_EQ(f.analyze(), 1);
    EXPECT_EQ(ctx->pre_xLoBnds[0], -kInf);
    EXPECT_EQ(ctx->pre_x[0], 0);
    ctx->presolveRedo = 1;
    ASSERT_EQ(f.analyze(), 1);
    EXPECT_EQ(ctx->pre_xLoBnds[0], -7);
    EXPECT_EQ(ctx->pre_x[0], 3);
    EXPECT_EQ(ctx->presolveRedo, 0);
}

/* A warm restart of an unchanged model renews the variable part only. */
TEST(InternalProblem, WarmRestartRenewsTheVariablesOnly)
{
    PresolveFixture f(rowsWithFreeOnes(1));
    freeRowsOf(f);
    ZLV_context *ctx = f.ctx;
    ASSERT_EQ(f.analyze(), 1);
    ctx->firstSolveState = 2;
    ctx->modelState = -1;
    ctx->app_x[2] = 1.5;
    ctx->app_xUpBnds[2] = 9;
    ctx->app_cLoBnds[0] = 4; /* not looked at again */
    ASSERT_EQ(f.analyze(), 1);
    EXPECT_EQ(ctx->pre_x[2], 1.5);
    EXPECT_EQ(ctx->pre_xUpBnds[2], 9);
    EXPECT_EQ(ctx->pre_cLoBnds[0], 1);
    EXPECT_EQ(ctx->pre_m, 2);
    EXPECT_EQ(ctx->pre_xBndClass[2], 2);
}

} // namespace
