/* mpsWriterTest.cpp -- the MPS writer: layout, failures, write-then-read
 * round trips through our reader and through CoinUtils' reader, names the
 * readers would misread, and the warnings about what a file leaves out. */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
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

namespace {

std::string writerFixture(const std::string &name)
{
    const char *src = getenv("ZLV_TEST_SOURCE_DIR");
    if (src != nullptr) return std::string(src) + "/tests/data/mps/" + name;
    const std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/../data/mps/" + name;
}

/* The objective row as the file declares it: the name on the first ROWS line. */
std::string objectiveRowOf(const std::string &text)
{
    const size_t at = text.find("ROWS\n N  ");
    if (at == std::string::npos) return "";
    const size_t from = at + 9;
    return text.substr(from, text.find('\n', from) - from);
}

/* The names as written: the replacement where the case gives one, else the
 * stored name (every unset name has a replacement in the cases). */
std::vector<std::string> expectedNames(const std::vector<const char *> &stored, const std::vector<std::string> &want)
{
    std::vector<std::string> out;
    for (size_t k = 0; k < stored.size(); k++) out.push_back(want[k].empty() ? stored[k] : want[k]);
    return out;
}

/* Callbacks are only declared here, never evaluated. */
int neverEvaluated(ZLV_context *, ZV_callback_record *, const ZV_eval_inputs *, ZV_eval_outputs *, void *)
{
    return 0;
}

/* Stored names that the writer replaces (unset names are not counted). */
int nameWarningCount(const std::vector<const char *> &stored, const std::vector<std::string> &want)
{
    int count = 0;
    for (size_t k = 0; k < stored.size(); k++) count += stored[k] != nullptr && !want[k].empty();
    return count;
}

std::string nameWarning(int cons, int vars)
{
    if (cons == 0 && vars == 0) return "";
    return "WARNING: Replaced " + std::to_string(cons) + " constraint and " + std::to_string(vars) +
           " variable names in the MPS file that would not read back (empty, longer than 127 characters, "
           "containing white space, repeated or 'MARKER').\n";
}

/* Four variables and four rows with every kind of data the file carries:
 * each row has a term on each variable, so a row or column read back in
 * the wrong place shows. A null name is left unset. */
void buildNamedModel(ZLV_context *ctx, const std::vector<const char *> &vars, const std::vector<const char *> &cons,
                     bool quadraticRow)
{
    ASSERT_EQ(ZV_add_vars(ctx, 4, nullptr), 0);
    ASSERT_EQ(ZV_add_cons(ctx, 4, nullptr), 0);
    ASSERT_EQ(ZV_set_var_type(ctx, 1, 1), 0);
    ASSERT_EQ(ZV_set_var_lobnd(ctx, 1, -2), 0);
    ASSERT_EQ(ZV_set_var_upbnd(ctx, 1, 9), 0);
    ASSERT_EQ(ZV_set_var_lobnd(ctx, 2, -kInf), 0);
    ASSERT_EQ(ZV_set_var_upbnd(ctx, 2, 4), 0);
    ASSERT_EQ(ZV_set_var_type(ctx, 3, 2), 0);
    const double obj[] = {1.5, -1, 0.25, 3};
    for (int j = 0; j < 4; j++) {
        ASSERT_EQ(ZV_add_obj_linear_term(ctx, j, obj[j]), 0);
        for (int i = 0; i < 4; i++) ASSERT_EQ(ZV_add_con_linear_term(ctx, i, j, 1 + i + j / 10.0), 0);
    }
    ASSERT_EQ(ZV_set_con_upbnd(ctx, 0, 10), 0);
    ASSERT_EQ(ZV_set_con_eqbnd(ctx, 1, 3), 0);
    ASSERT_EQ(ZV_add_con_constant(ctx, 1, 0.5), 0);
    ASSERT_EQ(ZV_set_con_lobnd(ctx, 2, 1), 0);
    ASSERT_EQ(ZV_set_con_upbnd(ctx, 2, 5), 0);
    ASSERT_EQ(ZV_set_con_lobnd(ctx, 3, -7), 0);
    ASSERT_EQ(ZV_add_obj_constant(ctx, 4), 0);
    const int q1[] = {0, 0}, q2[] = {0, 2};
    const double qc[] = {2, 1};
    ASSERT_EQ(ZV_add_obj_quadratic_struct(ctx, 2, q1, q2, qc), 0);
    EXPECT_EQ(quadraticRow ? ZV_add_con_quadratic_term(ctx, 0, 1, 2, 3) : 0, 0);
    for (int j = 0; j < 4; j++) EXPECT_EQ(vars[j] != nullptr ? ZV_set_var_name(ctx, j, vars[j]) : 0, 0);
    for (int i = 0; i < 4; i++) EXPECT_EQ(cons[i] != nullptr ? ZV_set_con_name(ctx, i, cons[i]) : 0, 0);
}

} // namespace

/* Names the reader would misread, and names it reads as they are: written,
 * then read by our reader and by CoinUtils' reader, the model is the same;
 * the names are the stored ones except the replaced ones, which are C<i> or
 * X<j> (with a suffix when that is taken) and unique; the objective row
 * takes a name no row has. */
TEST(MpsWriter, HostileNamesRoundTrip)
{
    const std::string a127(127, 'a'), b128(128, 'b'), c127(127, 'c'), d128(128, 'd');
    struct Case {
        const char *label;
        std::vector<const char *> vars, cons;
        std::vector<std::string> varsWritten, consWritten; /* "" where the stored name is kept */
        const char *objRow;
    } cases[] = {
        {"row named like the objective row",
         {"x", "y", "z", "w"}, {"OBJ", "r1", "r2", "r3"}, {"", "", "", ""}, {"", "", "", ""}, "OBJ_1"},
        {"rows named like the objective row and its first stand-ins",
         {"x", "y", "z", "w"}, {"OBJ_1", "OBJ", "OBJ_2", "r"}, {"", "", "", ""}, {"", "", "", ""}, "OBJ_3"},
        {"'MARKER' as row and column names",
         {"'MARKER'", "MARKER", "'INTORG'", "'INTEND'"}, {"'MARKER'", "MARKER", "'INTEND'", "r"},
         {"", "", "", ""}, {"C0", "", "", ""}, "OBJ"},
        {"blanks and other field separators",
         {"a b", "tab\there", "cr\r", "x"}, {" lead", "trail ", "nl\nx", "vt\vff\f"},
         {"X0", "X1", "X2", ""}, {"C0", "C1", "C2", "C3"}, "OBJ"},
        {"empty names", {"", "x", "", "y"}, {"", "r", "s", ""}, {"X0", "", "X2", ""}, {"C0", "", "", "C3"}, "OBJ"},
        {"names at and over the field limit",
         {a127.c_str(), b128.c_str(), "x", "y"}, {d128.c_str(), c127.c_str(), "r", "s"},
         {"", "X1", "", ""}, {"C0", "", "", ""}, "OBJ"},
        {"repeated names", {"x", "y", "x", "x"}, {"r", "r", "s", "r"}, {"", "", "X2", "X3"}, {"", "C1", "", "C3"},
         "OBJ"},
        {"replacement names already taken",
         {"X1", "", "X1_1", nullptr}, {"C2", nullptr, " ", "C2_1"},
         {"", "X1_2", "", "X3"}, {"", "C1", "C2_2", ""}, "OBJ"},
        {"names that only look special",
         {"$x", "*y", "#z", "ENDATA"}, {"QCMATRIX", "RHS", "*", "#"}, {"", "", "", ""}, {"", "", "", ""}, "OBJ"},
        {"more names that only look special",
         {"r\xc3\xa9" "el", "N", "1e5", "-"}, {"BOUNDS", "$", "ROWS", "RNG"}, {"", "", "", ""}, {"", "", "", ""},
         "OBJ"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        for (int quadraticRow = 1; quadraticRow >= 0; quadraticRow--) {
            MpsTestInstance inst;
            buildNamedModel(inst.ctx, c.vars, c.cons, quadraticRow != 0);
            TempDir dir;
            const std::string path = written(inst.ctx, dir);
            const std::string text = readFile(path);
            EXPECT_EQ(inst.out.text, nameWarning(nameWarningCount(c.cons, c.consWritten),
                                                 nameWarningCount(c.vars, c.varsWritten)));
            EXPECT_EQ(objectiveRowOf(text), c.objRow);

            MpsPicture want = pictureOf(inst.ctx);
            want.varNames = expectedNames(c.vars, c.varsWritten);
            want.conNames = expectedNames(c.cons, c.consWritten);
            EXPECT_EQ(std::set<std::string>(want.varNames.begin(), want.varNames.end()).size(), 4u);
            EXPECT_EQ(std::set<std::string>(want.conNames.begin(), want.conNames.end()).size(), 4u);

            MpsTestInstance back;
            ASSERT_EQ(ZV_load_mps_file(back.ctx, path.c_str()), 0) << back.out.text << text;
            expectSamePicture(pictureOf(back.ctx), want, "our reader");
#ifdef ZV_TEST_HAVE_COINUTILS
            /* CoinUtils' reader has no quadratic rows: it reads the file
             * without them. */
            if (quadraticRow) continue;
            int status = -1;
            MpsPicture coin = coinPicture(path, status);
            ASSERT_EQ(status, 0) << text;
            expectSamePicture(coin, want, "CoinUtils", 2);
#endif
        }
    }
}

/* A file whose constraint is called OBJ (its objective row is COST) and
 * whose other names are odd but readable: read, written and read again,
 * by our reader and by CoinUtils', it is the model CoinUtils reads from
 * the original file, names and all. */
TEST(MpsWriter, FileWithConstraintNamedObjSurvivesReadWriteRead)
{
    const std::string source = writerFixture("mps-constraint-named-OBJ.mps");
    MpsTestInstance first;
    ASSERT_EQ(ZV_load_mps_file(first.ctx, source.c_str()), 0) << first.out.text;
    MpsPicture want = pictureOf(first.ctx);
    EXPECT_EQ(want.conNames, (std::vector<std::string>{"OBJ", "$cap", "*", "'INTORG'"}));
#ifdef ZV_TEST_HAVE_COINUTILS
    int status = -1;
    MpsPicture original = coinPicture(source, status);
    ASSERT_EQ(status, 0);
    expectSamePicture(want, original, "our reader against CoinUtils on the original", 2);
#endif
    TempDir dir;
    const std::string path = written(first.ctx, dir);
    EXPECT_EQ(first.out.text, "");
    EXPECT_EQ(objectiveRowOf(readFile(path)), "OBJ_1");

    MpsTestInstance second;
    ASSERT_EQ(ZV_load_mps_file(second.ctx, path.c_str()), 0) << second.out.text;
    expectSamePicture(pictureOf(second.ctx), want, "ours, written and read again");
#ifdef ZV_TEST_HAVE_COINUTILS
    MpsPicture coin = coinPicture(path, status);
    ASSERT_EQ(status, 0);
    expectSamePicture(coin, original, "CoinUtils, written and read again", 2);
#endif
}

/* Model parts the file has no form for: the write succeeds with what it can
 * express and says what it leaves out, one line per kind. */
TEST(MpsWriter, WarnsAboutPartsTheFileLeavesOut)
{
    enum Part { ObjCallback = 1, ConCallback = 2, L2norm = 4, Compcons = 8, Residuals = 16 };
    const char *const objLine = "WARNING: The MPS file leaves out the callback part of the objective.\n";
    const char *const conLine = "WARNING: The MPS file leaves out the callback parts of 2 constraint(s).\n";
    const char *const normLine = "WARNING: The MPS file leaves out the L2-norm terms of 1 constraint(s).\n";
    const char *const ccLine = "WARNING: The MPS file leaves out 1 complementarity constraint(s).\n";
    const char *const rsdLine = "WARNING: The MPS file leaves out 2 residual(s) (the least-squares objective).\n";
    struct Case {
        int parts;
        std::string lines;
    } cases[] = {
        {0, ""},
        {ObjCallback, objLine},
        {ConCallback, conLine},
        {L2norm, normLine},
        {Compcons, ccLine},
        {Residuals, rsdLine},
        {ObjCallback | ConCallback | L2norm | Compcons | Residuals,
         std::string(objLine) + conLine + normLine + ccLine + rsdLine},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.parts);
        MpsTestInstance inst;
        ZLV_context *ctx = inst.ctx;
        build(ctx, {{"x", 0, kInf, 0, 1}, {"y", 0, kInf, 0, 2}, {"z", -kInf, kInf, 0, 0}},
              {{"a", -kInf, 4, 0}, {"b", 1, kInf, 0}, {"cone", -kInf, 3, 0}}, true);
        ZV_callback_record *cb = nullptr;
        if (c.parts & ObjCallback) {
            ASSERT_EQ(ZV_add_eval_callback(ctx, 1, 0, nullptr, neverEvaluated, &cb), 0);
        }
        if (c.parts & ConCallback) {
            /* Two records on overlapping constraints: each constraint counts once. */
            const int first[] = {0, 1}, second[] = {1};
            ASSERT_EQ(ZV_add_eval_callback(ctx, 0, 2, first, neverEvaluated, &cb), 0);
            ASSERT_EQ(ZV_add_eval_callback(ctx, 0, 1, second, neverEvaluated, &cb), 0);
        }
        if (c.parts & L2norm) {
            const int coords[] = {0, 1}, vars[] = {0, 1};
            const double coefs[] = {1, 2};
            ASSERT_EQ(ZV_add_con_L2norm(ctx, 2, 2, 2, coords, vars, coefs, nullptr), 0);
        }
        if (c.parts & Compcons) {
            const int types[] = {ZV_CCTYPE_VAR}, v1[] = {0}, v2[] = {1};
            ASSERT_EQ(ZV_set_compcons(ctx, 1, types, v1, v2), 0);
        }
        if (c.parts & Residuals) {
            ASSERT_EQ(ZV_add_rsds(ctx, 2, nullptr), 0);
            ASSERT_EQ(ZV_add_rsd_linear_term(ctx, 0, 0, 1.0), 0);
        }
        MpsPicture want = pictureOf(ctx);
        inst.out.text.clear();
        TempDir dir;
        const std::string path = written(ctx, dir);
        EXPECT_EQ(inst.out.text, c.lines);

        /* What the file holds reads back: bounds, linear and quadratic parts. */
        MpsTestInstance back;
        ASSERT_EQ(ZV_load_mps_file(back.ctx, path.c_str()), 0) << back.out.text;
        expectSamePicture(pictureOf(back.ctx), want, "linear part");
    }
}
