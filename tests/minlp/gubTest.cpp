/* gubTest.cpp -- GUB detection, its iterators, and the driver's set-up that
 * prints and dumps the table before the dispatch. */
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "minlp/minlpGub.h"
#include "minlpTestSupport.h"

using namespace minlptest;

namespace {

constexpr double kInf = 1e20;

/* Binaries 0..3, integer 4, continuous 5; one row per case. */
struct GubCase {
    const char *what;
    std::vector<std::pair<int, double>> terms;
    double lo, up, k;
    int type;
    int gubType; /* 0 EQ, 1 INEQ, -1 no GUB */
};

const std::vector<GubCase> kCases = {
    {"x0 + x1 + x2 <= 1, lower 0", {{0, 1}, {1, 1}, {2, 1}}, 0, 1, 0, 1, 1},
    {"x0 + x1 + x2 <= 1, no lower bound", {{0, 1}, {1, 1}, {2, 1}}, -kInf, 1, 0, 1, 1},
    {"x0 + x1 + x2 <= 1, lower 0.5", {{0, 1}, {1, 1}, {2, 1}}, 0.5, 1, 0, 1, -1},
    {"-x0 - x3 = -1", {{0, -1}, {3, -1}}, -1, -1, 0, 1, 0},
    {"-x0 - x3 >= -1 (upper 0)", {{0, -1}, {3, -1}}, -1, 0, 0, 1, 1},
    {"x0 + x4 <= 1 with x4 integer", {{0, 1}, {4, 1}}, 0, 1, 0, 1, -1},
    {"2 x0 + x1 <= 1", {{0, 2}, {1, 1}}, 0, 1, 0, 1, -1},
    {"x0 - x1 <= 1 (mixed signs)", {{0, 1}, {1, -1}}, -kInf, 1, 0, 1, -1},
    {"a single binary x2 <= 1", {{2, 1}}, 0, 1, 0, 1, -1},
    {"x1 + x2 + 5 <= 6 (constant 5 in the function)", {{1, 1}, {2, 1}}, -kInf, 6, 5, 1, 1},
    {"x1 + x2 + 5 = 6", {{1, 1}, {2, 1}}, 6, 6, 5, 1, 0},
    {"x1 + x2 <= 6 without a constant", {{1, 1}, {2, 1}}, -kInf, 6, 0, 1, -1},
    {"x0 + x5 <= 1 with x5 continuous", {{0, 1}, {5, 1}}, 0, 1, 0, 1, -1},
    {"x0 + x1 + x2 + x3 <= 1, a general (nonlinear) row", {{0, 1}, {1, 1}, {2, 1}, {3, 1}}, 0, 1, 0, 0, -1},
    {"x0 + x1 + x2 + x3 = 1", {{0, 1}, {1, 1}, {2, 1}, {3, 1}}, 1, 1, 0, 1, 0},
};

LinearMip gubProblem()
{
    LinearMip p;
    p.n = 6;
    p.xType = {2, 2, 2, 2, 1, 0};
    p.xLo = {0, 0, 0, 0, 0, 0};
    p.xUp = {1, 1, 1, 1, 5, 5};
    for (const GubCase &c : kCases) p.addRow(c.terms, c.lo, c.up, c.k, c.type);
    return p;
}

} // namespace

/* Detection on the Jacobian values and constants the driver leaves in the
 * instance; each row of the table is one constraint of one problem. */
TEST(GubDetect, TableOfRows)
{
    LinearMip p = gubProblem();
    ZLV_context *ctx = loadLinearMip(p, std::vector<double>(6, 0.0));
    for (size_t k = 0; k < p.jacValues.size(); ++k) ctx->app_jac[k] = p.jacValues[k];
    for (size_t i = 0; i < p.constant.size(); ++i) ctx->app_cConstants[i] = p.constant[i];

    MINLP_gub_record *g = GUBdetect(ctx);
    std::vector<int> expectedCons;
    for (size_t i = 0; i < kCases.size(); ++i) {
        const int q = GUBfindByCon(g, static_cast<int>(i));
        if (kCases[i].gubType < 0) {
            EXPECT_EQ(q, -1) << kCases[i].what;
            continue;
        }
        expectedCons.push_back(static_cast<int>(i));
        ASSERT_GE(q, 0) << kCases[i].what;
        EXPECT_EQ(GUBisEquality(g, q), kCases[i].gubType == 0 ? 1 : 0) << kCases[i].what;
    }
    ASSERT_EQ(GUBgetCount(g), static_cast<int>(expectedCons.size()));
    for (int q = 0; q < GUBgetCount(g); ++q) EXPECT_EQ(GUBgetCon(g, q), expectedCons[q]);

    /* Largest first, in the order the exchange pass leaves: the
     * four-variable equality (constraint 14) changes places with the first
     * GUB, which later changes places with the first pair. */
    int cursor = -1;
    std::vector<int> bySize;
    for (int q = GUBnextBySize(g, &cursor); q >= 0; q = GUBnextBySize(g, &cursor)) bySize.push_back(GUBgetCon(g, q));
    EXPECT_EQ(bySize, (std::vector<int>{14, 1, 0, 4, 9, 10, 3}));

    /* The three variables of the first GUB, then the end. */
    int vc = -1;
    EXPECT_EQ(GUBnextVar(g, 0, &vc), 0);
    EXPECT_EQ(GUBnextVar(g, 0, &vc), 1);
    EXPECT_EQ(GUBnextVar(g, 0, &vc), 2);
    EXPECT_EQ(GUBnextVar(g, 0, &vc), -1);

    /* Variable 3 lies in the rows 3, 4 and 14 only, met in size order. */
    std::vector<int> withX3;
    int gc = -1;
    for (int q = GUBnextContaining(g, 3, &gc); q >= 0; q = GUBnextContaining(g, 3, &gc))
        withX3.push_back(GUBgetCon(g, q));
    EXPECT_EQ(withX3, (std::vector<int>{14, 4, 3}));

    GUBfree(g);
    ZLV_free(&ctx);
}

TEST(GubDetect, NoGubStillGivesARecord)
{
    LinearMip p;
    p.n = 2;
    p.xType = {1, 1};
    p.xLo = {0, 0};
    p.xUp = {3, 3};
    p.addRow({{0, 1}, {1, 1}}, 0, 1);
    ZLV_context *ctx = loadLinearMip(p, {0, 0});
    ctx->app_jac[0] = ctx->app_jac[1] = 1.0;
    MINLP_gub_record *g = GUBdetect(ctx);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(GUBgetCount(g), 0);
    int cursor = -1;
    EXPECT_EQ(GUBnextBySize(g, &cursor), -1);
    GUBfree(g);
    ZLV_free(&ctx);
}

/* Through ZLV_mip_solve: the driver evaluates the start point (constants
 * of the older API come from that evaluation), prints the count, writes
 * the dump at mip_debug 1, and then goes on to the root of the classic
 * tree. */
TEST(GubDetect, DriverPrintsCountAndDumpsAtMipDebug)
{
    LinearMip p = gubProblem();
    ZLV_context *ctx = loadLinearMip(p, std::vector<double>(6, 0.0));
    TempDir dir;
    ASSERT_EQ(ZLV_set_char_param_by_name(ctx, "outdir", dir.path().c_str()), 0);
    ASSERT_EQ(ZLV_set_int_param_by_name(ctx, "mip_debug", 1), 0);
    ASSERT_EQ(ZLV_set_int_param_by_name(ctx, "mip_method", 4), 0);
    std::vector<double> x(6), lambda(6 + kCases.size());
    double obj = 0.0;
    const int rc = ZLV_mip_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &p);
    EXPECT_NE(rc, -600);
    EXPECT_TRUE(contains(p.text, "Zelvio detected 7 GUB constraints\n")) << p.text;
    EXPECT_TRUE(contains(p.text, "Zelvio solving root node relaxation\n"));
    EXPECT_EQ(ctx->minlpSolver, nullptr);
    EXPECT_EQ(ctx->gubs, nullptr);

    const std::string dump = readFile(dir.file("zdbg_mip.log"));
    const char *expected =
        "--- BEGIN DUMP of MINLP GUB -------------------------\n"
        "GUBs in the application\n"
        "  Number of GUB constraints = 7\n"
        "  [ 0] (ordered as [ 6]) is constraint 0, INEQ\n"
        "    num vars = 3, stored internally from 0 thru 2\n"
        "    [ 0] contains var    0\n"
        "    [ 1] contains var    1\n"
        "    [ 2] contains var    2\n"
        "  [ 1] (ordered as [ 1]) is constraint 1, INEQ\n"
        "    num vars = 3, stored internally from 3 thru 5\n"
        "    [ 3] contains var    0\n"
        "    [ 4] contains var    1\n"
        "    [ 5] contains var    2\n"
        "  [ 2] (ordered as [ 0]) is constraint 3, EQ\n"
        "    num vars = 2, stored internally from 6 thru 7\n"
        "    [ 6] contains var    0\n"
        "    [ 7] contains var    3\n"
        "  [ 3] (ordered as [ 3]) is constraint 4, INEQ\n"
        "    num vars = 2, stored internally from 8 thru 9\n"
        "    [ 8] contains var    0\n"
        "    [ 9] contains var    3\n"
        "  [ 4] (ordered as [ 4]) is constraint 9, INEQ\n"
        "    num vars = 2, stored internally from 10 thru 11\n"
        "    [10] contains var    1\n"
        "    [11] contains var    2\n"
        "  [ 5] (ordered as [ 5]) is constraint 10, EQ\n"
        "    num vars = 2, stored internally from 12 thru 13\n"
        "    [12] contains var    1\n"
        "    [13] contains var    2\n"
        "  [ 6] (ordered as [ 2]) is constraint 14, EQ\n"
        "    num vars = 4, stored internally from 14 thru 17\n"
        "    [14] contains var    0\n"
        "    [15] contains var    1\n"
        "    [16] contains var    2\n"
        "    [17] contains var    3\n"
        "---   END DUMP of MINLP GUB -------------------------\n";
    EXPECT_TRUE(contains(dump, expected)) << dump;
    ZLV_free(&ctx);
}
