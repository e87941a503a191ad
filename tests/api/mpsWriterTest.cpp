/* mpsWriterTest.cpp -- the MPS writer: layout, failures, and write-then-read
 * round trips through our reader and through CoinUtils' reader. */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "api/zvAssembly.h"
#include "context/zlvRecovery.h"
#include "mpsTestSupport.h"
#include "testSupport.h"

namespace {

constexpr double kInf = DBL_MAX;

struct VarSpec {
    const char *name;
    double lo, up;
    int type;
    double obj;
};

struct ConSpec {
    const char *name;
    double lo, up;
    double constant;
};

/* Builds a model through the API: variables, constraints with a term on
 * every variable i % n, and the given bounds. */
void build(ZLV_context *ctx, const std::vector<VarSpec> &vars, const std::vector<ConSpec> &cons, bool names)
{
    const int n = static_cast<int>(vars.size()), m = static_cast<int>(cons.size());
    ASSERT_EQ(ZV_add_vars(ctx, n, nullptr), 0);
    ASSERT_EQ(ZV_add_cons(ctx, m, nullptr), 0);
    for (int j = 0; j < n; j++) {
        const VarSpec &v = vars[j];
        /* Setting the type first: binary resets the bounds to [0, 1]. */
        EXPECT_EQ(ZV_set_var_type(ctx, j, v.type), 0);
        EXPECT_EQ(ZV_set_var_lobnd(ctx, j, v.lo), 0);
        EXPECT_EQ(ZV_set_var_upbnd(ctx, j, v.up), 0);
        EXPECT_EQ(ZV_add_obj_linear_term(ctx, j, v.obj), 0);
        EXPECT_EQ(names ? ZV_set_var_name(ctx, j, v.name) : 0, 0);
    }
    for (int i = 0; i < m; i++) {
        const ConSpec &c = cons[i];
        EXPECT_EQ(ZV_set_con_lobnd(ctx, i, c.lo), 0);
        EXPECT_EQ(ZV_set_con_upbnd(ctx, i, c.up), 0);
        EXPECT_EQ(ZV_add_con_constant(ctx, i, c.constant), 0);
        EXPECT_EQ(ZV_add_con_linear_term(ctx, i, i % n, 1.0 + i / 3.0), 0);
        EXPECT_EQ(names ? ZV_set_con_name(ctx, i, c.name) : 0, 0);
    }
}

/* Every kind of variable and row the format has to carry. */
const std::vector<VarSpec> kVars = {
    {"flow", 0, kInf, 0, 0.1},
    {"capacity_long_name", -kInf, 7.25, 0, -1.0 / 3.0}, /* free below */
    {"neg", -3.5, -1.25, 0, 0},
    {"free", -kInf, kInf, 0, 2},
    {"count", 0, kInf, 1, 1},                           /* integer on [0, inf) */
    {"pick", 0, 1, 2, 0},                               /* binary */
    {"level", -5, 12, 1, 0},
    {"fixed", 2.2, 2.2, 0, 0},
    {"unused", 1.0 / 3.0, 0.7, 0, 0},                   /* no term at all */
    {"mi0", -kInf, 0, 0, 0},
    {"intfree", -kInf, kInf, 1, 0},
    {"intneg", -kInf, -4, 1, 0},
    {"small", 1e-9, 1e9, 0, 0},
};
const std::vector<ConSpec> kCons = {
    {"range1", 0.1, 0.3, 0},
    {"eq", 4.0 / 3.0, 4.0 / 3.0, 0},
    {"le", -kInf, 1e-7, 0},
    {"ge", -2.5, kInf, 0},
    {"free_row", -kInf, kInf, 0},
    {"shifted", 1, 2, 0.5},
    {"range3", -1000, 1234.5, 0},
    {"range4", 1.0 / 3.0, 2.0 / 3.0, 0},
};

std::string written(ZLV_context *ctx, TempDir &dir, const char *name = "out.mps")
{
    const std::string path = dir.file(name);
    EXPECT_EQ(ZV_write_mps_file(ctx, path.c_str()), 0);
    return path;
}

} // namespace

/* The layout, line by line, for a small model. */
TEST(MpsWriter, FileLayout)
{
    MpsTestInstance inst;
    build(inst.ctx,
          {{"x", 0, kInf, 0, 1}, {"long_variable_name", 0, kInf, 1, 0}, {"y", -kInf, 4, 0, 0.1}},
          {{"c1", 1, 3, 0}, {"c2", 2, 2, 0}}, true);
    ASSERT_EQ(ZV_set_obj_goal(inst.ctx, 1), 0);
    ASSERT_EQ(ZV_add_obj_constant(inst.ctx, 1.5), 0);
    TempDir dir;
    const std::string path = written(inst.ctx, dir, "layout.mps");
    const std::string expected = "*   DUMP LP SUBPROBLEM IN MPS FORMAT\n"
                                 "NAME          " + path + "\n"
                                 "OBJSENSE\n"
                                 "    MAX\n"
                                 "ROWS\n"
                                 " N  OBJ\n"
                                 " G  c1\n"
                                 " E  c2\n"
                                 "COLUMNS\n"
                                 "    x         OBJ       1\n"
                                 "    x         c1        1\n"
                                 "    MARKER    'MARKER'                 'INTORG'\n"
                                 "    long_variable_name OBJ       0\n"
                                 "    long_variable_name c2        1.3333333333333333\n"
                                 "    MARKER    'MARKER'                 'INTEND'\n"
                                 "    y         OBJ       0.10000000000000001\n"
                                 "RHS\n"
                                 "    RHS       c1        1\n"
                                 "    RHS       c2        2\n"
                                 "    RHS       OBJ       -1.5\n"
                                 "RANGES\n"
                                 "    RNG       c1        2\n"
                                 "BOUNDS\n"
                                 " PL BND       long_variable_name\n"
                                 " MI BND       y\n"
                                 " UP BND       y         4\n"
                                 "ENDATA\n";
    EXPECT_EQ(readFile(path), expected);
}

/* The BOUNDS lines of each kind of variable. */
TEST(MpsWriter, BoundLines)
{
    struct Case {
        VarSpec var;
        const char *lines;
    } cases[] = {
        {{"cont", 0, kInf, 0, 0}, ""},
        {{"cont", 1.5, 5, 0, 0}, " LO BND       cont      1.5\n UP BND       cont      5\n"},
        {{"cont", 0, -2, 0, 0}, " UP BND       cont      -2\n"},
        {{"free", -kInf, kInf, 0, 0}, " FR BND       free\n"},
        {{"below", -kInf, 0, 0, 0}, " MI BND       below\n UP BND       below     0\n"},
        {{"below", -kInf, 3, 0, 0}, " MI BND       below\n UP BND       below     3\n"},
        {{"fix", 2.5, 2.5, 1, 0}, " FX BND       fix       2.5\n"},
        {{"int", 2, 7, 1, 0}, " LI BND       int       2\n UI BND       int       7\n"},
        {{"int", 0, kInf, 1, 0}, " PL BND       int\n"},
        {{"int", -3, kInf, 1, 0}, " LI BND       int       -3\n PL BND       int\n"},
        {{"bin", 0, 1, 2, 0}, " BV BND       bin\n"},
        {{"bin", 0, 0.5, 2, 0}, " UI BND       bin       0.5\n"},
    };
    for (const Case &c : cases) {
        MpsTestInstance inst;
        build(inst.ctx, {c.var}, {}, true);
        TempDir dir;
        const std::string text = readFile(written(inst.ctx, dir));
        const size_t from = text.find("BOUNDS\n") + 7, to = text.find("ENDATA\n");
        EXPECT_EQ(text.substr(from, to - from), c.lines) << c.var.name << " [" << c.var.lo << ", " << c.var.up << "]";
    }
}

/* Without names the writer makes them up; a model without quadratic
 * terms, ranges or constants writes none of those sections. */
TEST(MpsWriter, GeneratedNamesAndQuadraticSections)
{
    MpsTestInstance inst;
    build(inst.ctx, {{"", 0, kInf, 0, 0}, {"", 0, kInf, 0, 0}}, {{"", -kInf, 1, 0}, {"", 2, kInf, 0}}, false);
    const int v1[] = {0, 0}, v2[] = {0, 1};
    const double c[] = {3.0, 0.5};
    ASSERT_EQ(ZV_add_obj_quadratic_struct(inst.ctx, 2, v1, v2, c), 0);
    ASSERT_EQ(ZV_add_con_quadratic_term(inst.ctx, 1, 1, 1, 2.5), 0);
    TempDir dir;
    const std::string text = readFile(written(inst.ctx, dir));
    /* 3 x0^2 is stored and written as 6; the reader halves it back. */
    EXPECT_NE(text.find("QUADOBJ\n    X0        X0        6\n    X0        X1        0.5\n"), std::string::npos) << text;
    EXPECT_NE(text.find("QCMATRIX C1\n    X1        X1        2.5\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" L  C0\n G  C1\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("RANGES"), std::string::npos);
    EXPECT_EQ(text.find("OBJSENSE"), std::string::npos);

    MpsTestInstance back;
    ASSERT_EQ(ZV_load_mps_file(back.ctx, dir.file("out.mps").c_str()), 0) << back.out.text;
    MpsPicture want = pictureOf(inst.ctx);
    MpsPicture got = pictureOf(back.ctx);
    EXPECT_EQ(got.varNames, (std::vector<std::string>{"X0", "X1"}));
    expectSamePicture(got, want, "generated names", 0, false);
}

/* Write, then read with our reader: the same model to the last bit; read
 * with CoinUtils: the same model up to its decimal conversion. Ranged rows,
 * integer variables on [0, inf), free-below and negative bounds included. */
TEST(MpsWriter, RoundTripKeepsEveryKindOfBoundAndRow)
{
    for (int maximize = 0; maximize < 2; maximize++) {
        MpsTestInstance inst;
        build(inst.ctx, kVars, kCons, true);
        ASSERT_EQ(ZV_set_obj_goal(inst.ctx, maximize), 0);
        ASSERT_EQ(ZV_add_obj_constant(inst.ctx, -0.1), 0);
        const int v1[] = {0, 0, 2}, v2[] = {0, 2, 12};
        const double c[] = {0.1, 1.0 / 3.0, -2.0};
        ASSERT_EQ(ZV_add_obj_quadratic_struct(inst.ctx, 3, v1, v2, c), 0);
        TempDir dir;
        const std::string path = written(inst.ctx, dir);
        MpsPicture want = pictureOf(inst.ctx);

        MpsTestInstance back;
        ASSERT_EQ(ZV_load_mps_file(back.ctx, path.c_str()), 0) << back.out.text;
        MpsPicture got = pictureOf(back.ctx);
        expectSamePicture(got, want, "our reader");
        EXPECT_EQ(got.maximize, maximize);
#ifdef ZV_TEST_HAVE_COINUTILS
        /* CoinUtils' reader ignores OBJSENSE MAX (and says so). */
        if (maximize) continue;
        int status = -1;
        MpsPicture coin = coinPicture(path, status);
        ASSERT_EQ(status, 0) << readFile(path);
        expectSamePicture(coin, want, "CoinUtils", 2);
#endif
    }
}

/* Extreme values, which other readers round to 0 or infinity, come back
 * exactly through our reader. */
TEST(MpsWriter, RoundTripOfExtremeValues)
{
    MpsTestInstance inst;
    build(inst.ctx,
          {{"tiny", 1e-300, 1e300, 0, 4.9406564584124654e-324},
           {"huge", -1.7976931348623155e308, 1.7976931348623155e308, 0, -2.2250738585072014e-308}},
          {{"r", -1e-310, 1e305, 0}}, true);
    TempDir dir;
    MpsTestInstance back;
    ASSERT_EQ(ZV_load_mps_file(back.ctx, written(inst.ctx, dir).c_str()), 0) << back.out.text;
    expectSamePicture(pictureOf(back.ctx), pictureOf(inst.ctx), "extreme values");
}

TEST(MpsWriter, RoundTripOfQuadraticConstraints)
{
    MpsTestInstance inst;
    build(inst.ctx, kVars, kCons, true);
    const int cons[] = {0, 0, 3, 6}, v1[] = {0, 1, 4, 2}, v2[] = {0, 3, 4, 2};
    const double c[] = {0.1, -1.0 / 7.0, 2.5, 1e-9};
    ASSERT_EQ(ZV_add_con_quadratic_struct(inst.ctx, 4, cons, v1, v2, c), 0);
    TempDir dir;
    const std::string path = written(inst.ctx, dir);
    MpsTestInstance back;
    ASSERT_EQ(ZV_load_mps_file(back.ctx, path.c_str()), 0) << back.out.text;
    expectSamePicture(pictureOf(back.ctx), pictureOf(inst.ctx), "quadratic constraints");
}

/* A range whose width has more bits than its bounds cannot always give
 * both bounds back exactly; the writer then stays within a unit in the
 * last place of the bound it cannot hit. */
TEST(MpsWriter, RangesTheFormatCannotCarryExactlyComeBackWithinAnUlp)
{
    MpsTestInstance inst;
    build(inst.ctx, {{"x", 0, kInf, 0, 1}}, {{"r", -0.7, 0.3, 0}}, true);
    TempDir dir;
    MpsTestInstance back;
    ASSERT_EQ(ZV_load_mps_file(back.ctx, written(inst.ctx, dir).c_str()), 0) << back.out.text;
    EXPECT_EQ(back.ctx->app_cLoBnds[0], -0.7);
    EXPECT_TRUE(nearlyEqual(back.ctx->app_cUpBnds[0], 0.3, 1)) << std::hexfloat << back.ctx->app_cUpBnds[0];
}

/* Every sample model read, written and read again is the same model, by
 * our reader exactly and by CoinUtils' reader. */
TEST(MpsWriter, SampleModelsSurviveWriteAndRead)
{
    const char *samples[] = {"afiro", "atm_5_10_1", "brandy", "e226", "exmip1", "exmip1.5", "finnis",
                             "galenet", "galenetbnds", "hello", "lseu", "nw460", "p0033", "p0201",
                             "p0548", "pack1", "retail3", "scOneInt", "share2qp", "tp3", "tp4",
                             "tp5", "wedding_16"};
    int done = 0;
    TempDir dir;
    for (const char *name : samples) {
        const std::string file = coinSampleDir() + "/" + name + ".mps";
        if (!std::ifstream(file)) continue;
        MpsTestInstance first;
        ASSERT_EQ(ZV_load_mps_file(first.ctx, file.c_str()), 0) << file << "\n" << first.out.text;
        const std::string path = written(first.ctx, dir, "sample.mps");
        MpsPicture want = pictureOf(first.ctx);

        MpsTestInstance second;
        ASSERT_EQ(ZV_load_mps_file(second.ctx, path.c_str()), 0) << file << "\n" << second.out.text;
        expectSamePicture(pictureOf(second.ctx), want, std::string("ours: ") + name);
#ifdef ZV_TEST_HAVE_COINUTILS
        int status = -1;
        MpsPicture coin = coinPicture(path, status);
        ASSERT_EQ(status, 0) << file;
        expectSamePicture(coin, want, std::string("CoinUtils: ") + name, 2);
#endif
        done++;
    }
    if (done == 0) GTEST_SKIP() << "no sample models in " << coinSampleDir();
}

/* Once a solve has assembled the model, the entry lists hold fewer entries
 * than their counts and later changes are only recorded: the writer writes
 * the model the next solve will see, without reading past any list. */
TEST(MpsWriter, WritesTheModelAfterAnAssemblyWithRecordedChanges)
{
    MpsTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    build(ctx, {{"x", 0, 10, 0, 1}, {"y", 0, 10, 0, 2}}, {{"q", -kInf, 4, 0}, {"r", 1, kInf, 0}}, true);
    ASSERT_EQ(ZV_add_con_linear_term(ctx, 0, 1, 3.0), 0);
    ASSERT_EQ(ZV_add_con_quadratic_term(ctx, 0, 0, 1, 2.0), 0);
    const int v[] = {0, 0};
    const double c[] = {1.0, 1.0};
    ASSERT_EQ(ZV_add_obj_quadratic_struct(ctx, 2, v, v, c), 0); /* merged into one term */

    /* What a solve does to the lists, then the state after it. */
    ctx->hessoptInUse = 1;
    const int rc = zlvGuard(ctx, [&] {
        ZlvLock lock(ctx);
        buildJacobianStructure(ctx, ctx->model, 0, 1);
        buildQuadHessianStructure(ctx, ctx->model);
        buildObjGradStructure(ctx, ctx->model);
        return 0;
    });
    ASSERT_EQ(rc, 0);
    ctx->modelState = -1;

    ASSERT_EQ(ZV_chg_con_linear_term(ctx, 0, 1, 5.0), 0); /* replaces 3 */
    ASSERT_EQ(ZV_add_con_linear_term(ctx, 1, 0, 7.0), 0);
    ASSERT_EQ(ZV_del_obj_linear_term(ctx, 1), 0);
    ASSERT_EQ(ZV_chg_obj_constant(ctx, 2.0), 0);

    TempDir dir;
    MpsTestInstance back;
    ASSERT_EQ(ZV_load_mps_file(back.ctx, written(ctx, dir).c_str()), 0) << back.out.text;
    MpsPicture p = pictureOf(back.ctx);
    const std::map<std::pair<int, int>, double> matrix{{{0, 0}, 1.0}, {{0, 1}, 5.0}, {{1, 1}, 4.0 / 3.0}, {{1, 0}, 7.0}};
    EXPECT_EQ(p.matrix, matrix);
    EXPECT_EQ(p.obj, (std::vector<double>{1.0, 0.0}));
    EXPECT_EQ(p.objConstant, 2.0);
    const std::map<std::pair<int, int>, double> quadObj{{{0, 0}, 2.0}};
    EXPECT_EQ(p.quadObj, quadObj);
    const std::map<std::tuple<int, int, int>, double> quadCon{{{0, 0, 1}, 2.0}};
    EXPECT_EQ(p.quadCon, quadCon);

}

TEST(MpsWriter, Failures)
{
    EXPECT_EQ(ZV_write_mps_file(nullptr, "x.mps"), ZLV_RC_BAD_CONTEXT);

    MpsTestInstance inst;
    build(inst.ctx, {{"x", 0, kInf, 0, 1}}, {}, true);
    TempDir dir;
    const std::string path = dir.file("no/such/dir/out.mps");
    EXPECT_EQ(ZV_write_mps_file(inst.ctx, path.c_str()), -505);
    EXPECT_EQ(inst.out.text, "*** Could not open '" + path + "' for output.\n");
    /* A failed write does not end the instance. */
    EXPECT_EQ(ZV_write_mps_file(inst.ctx, dir.file("ok.mps").c_str()), 0);

    /* An instance of the older API has no model to write. */
    CapturedOutput out;
    ZLV_context *legacy = newCapturingContext(&out);
    EXPECT_EQ(ZV_write_mps_file(legacy, dir.file("legacy.mps").c_str()), ZLV_RC_BAD_CALL);
    EXPECT_EQ(out.text, "ERROR: ZV_new*() must be called before calling ZV_write_mps_file().\n");
    ZLV_free(&legacy);
}
