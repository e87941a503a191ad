/* mpsReaderTest.cpp -- the MPS parser, the loader and a cross-check against CoinUtils. */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "api/zvMPSreader.h"
#include "mpsTestSupport.h"
#include "testSupport.h"

using namespace zvmps;

namespace {

std::string fixture(const std::string &name)
{
    const char *src = getenv("ZLV_TEST_SOURCE_DIR");
    if (src != nullptr) return std::string(src) + "/tests/data/mps/" + name;
    /* Run by hand: find the fixtures beside this source file. */
    const std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/../data/mps/" + name;
}

MpsModel parsed(const std::string &text, int expectedStatus = 0)
{
    MpsModel m;
    EXPECT_EQ(parseMpsText(text, m), expectedStatus) << m.failMessage;
    return m;
}

} // namespace

/* ---- Parser: what the file says ------------------------------------------ */

TEST(MpsParser, ObjectiveOnlyFileHasNoConstraints)
{
    MpsModel m = parsed("NAME T\nROWS\n N  COST\nCOLUMNS\n    X  COST  2\n    Y  COST  -1.5\nENDATA\n");
    EXPECT_TRUE(m.hasObjRow);
    EXPECT_EQ(m.objRowName, "COST");
    EXPECT_TRUE(m.rowNames.empty());
    EXPECT_EQ(m.colNames, (std::vector<std::string>{"X", "Y"}));
    EXPECT_EQ(m.objCols, (std::vector<int>{0, 1}));
    EXPECT_EQ(m.objVals, (std::vector<double>{2.0, -1.5}));
    EXPECT_TRUE(m.conRows.empty());
}

TEST(MpsParser, RowsColumnsAndRhs)
{
    MpsModel m = parsed("ROWS\n N  OBJ\n N  FREE\n L  R1\n G  R2\n E  R3\n Q  R4\n"
                        "COLUMNS\n    X  OBJ 1  R1 2\n    X  R2 3\n    Y  R3 4  FREE 5\n    X  R4 6\n"
                        "RHS\n    RHS  R1 7  OBJ 5\n    RHS  NOSUCH 1  R3 8\n");
    /* The second N row is a constraint; an unknown type counts as E. */
    EXPECT_EQ(m.rowNames, (std::vector<std::string>{"FREE", "R1", "R2", "R3", "R4"}));
    EXPECT_EQ(m.rowTypes, (std::vector<int>{RowN, RowL, RowG, RowE, RowE}));
    /* X reappearing after Y is a new variable. */
    EXPECT_EQ(m.colNames, (std::vector<std::string>{"X", "Y", "X"}));
    EXPECT_EQ(m.conRows, (std::vector<int>{1, 2, 3, 0, 4}));
    EXPECT_EQ(m.conCols, (std::vector<int>{0, 0, 1, 1, 2}));
    EXPECT_EQ(m.conVals, (std::vector<double>{2, 3, 4, 5, 6}));
    EXPECT_EQ(m.rhs, (std::vector<double>{0, 7, 0, 8, 0}));
    EXPECT_EQ(m.objRhs, (std::vector<double>{5}));
}

TEST(MpsParser, ObjectiveSense)
{
    EXPECT_EQ(parsed("OBJSENSE\n    MAX\nROWS\n N OBJ\n").maximize, 1);
    EXPECT_EQ(parsed("OBJSENSE\n    MAXIMIZE\n").maximize, 1);
    EXPECT_EQ(parsed("OBJSENSE MAX\n").maximize, 1);
    EXPECT_EQ(parsed("OBJSENSE MIN\n").maximize, 0);
    EXPECT_EQ(parsed("OBJSENSE\n    max\n").maximize, 0);
    /* Not exactly two fields on the header: the next line decides. */
    EXPECT_EQ(parsed("OBJSENSE MIN X\n    MAX\n").maximize, 1);
    MpsModel m = parsed("ROWS\n N OBJ\nOBJSENSE\n", 32);
    EXPECT_EQ(m.failStage, StageObjSense);
}

TEST(MpsParser, IntegerMarkersMarkTheColumnsThatStartInside)
{
    MpsModel m = parsed("ROWS\n N OBJ\n L R\nCOLUMNS\n    A  R 1\n"
                        "    M1  'MARKER'  'INTORG'\n    A  OBJ 1\n    B  R 1\n    C  R 1\n"
                        "    M2  'MARKER'  'INTEND'\n    C  OBJ 2\n    D  R 1\n");
    EXPECT_EQ(m.colNames, (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(m.colInteger, (std::vector<char>{0, 1, 1, 0}));
    EXPECT_EQ(m.objCols, (std::vector<int>{0, 2}));
}

TEST(MpsParser, BoundsComparedOnTheirFirstTwoCharacters)
{
    MpsModel m = parsed("ROWS\n N OBJ\nCOLUMNS\n    X OBJ 1\n    Y OBJ 1\n"
                        "BOUNDS\n UPPER BND X 4\n FR BND Y\n BV BND X\n LI BND Y -3\n");
    ASSERT_EQ(m.bounds.size(), 4u);
    EXPECT_EQ(m.bounds[0].kind, BoundUP);
    EXPECT_EQ(m.bounds[0].value, 4.0);
    EXPECT_EQ(m.bounds[1].kind, BoundFR);
    EXPECT_EQ(m.bounds[1].column, 1);
    EXPECT_EQ(m.bounds[2].kind, BoundBV);
    EXPECT_EQ(m.bounds[3].kind, BoundLI);
    EXPECT_EQ(m.bounds[3].value, -3.0);
}

TEST(MpsParser, CommentAndEmptyLinesInsideSectionsAreSkipped)
{
    MpsModel m = parsed("ROWS\n N OBJ\nCOLUMNS\n    X OBJ 1\n* comment\n    Y OBJ 1\n\n# more\n   \r\n    Z OBJ 1\n"
                        "RHS\n    RHS OBJ 1\nRHS\n    RHS OBJ 2\n");
    EXPECT_EQ(m.colNames, (std::vector<std::string>{"X", "Y", "Z"}));
    /* A section given twice: the data after its last header count. */
    EXPECT_EQ(m.objRhs, (std::vector<double>{2}));
}

TEST(MpsParser, QuadraticSections)
{
    MpsModel m = parsed("ROWS\n N OBJ\n L Q1\n L Q2\nCOLUMNS\n    X OBJ 1\n    Y Q1 1\n"
                        "QMATRIX\n    X X 4\n    X Y 3\n"
                        "QCMATRIX Q1\n    X X 4\nQCMATRIX Q2\n    Y X 1\n    Z X 1\n");
    ASSERT_EQ(m.quadObj.size(), 2u);
    EXPECT_EQ(m.quadObj[1].column1, 0);
    EXPECT_EQ(m.quadObj[1].column2, 1);
    EXPECT_EQ(m.quadObj[1].value, 3.0);
    ASSERT_EQ(m.qcBlocks.size(), 2u);
    EXPECT_EQ(m.qcBlocks[0].row, 0);
    EXPECT_EQ(m.qcBlocks[1].row, 1);
    ASSERT_EQ(m.qcBlocks[1].terms.size(), 2u);
    EXPECT_EQ(m.qcBlocks[1].terms[1].column1, -1);
    EXPECT_EQ(m.qcBlocks[1].terms[1].unknownName, "Z");
    /* Blocks read like sections: comment and empty lines are skipped, and
     * the blocks go on while QCMATRIX headers follow. */
    m = parsed("ROWS\n L Q1\n L Q2\n L Q3\nCOLUMNS\n    X Q1 1\nQCMATRIX Q1\n    X X 1\n\n    X X 2\n"
               "* next\nQCMATRIX Q2\n    X X 3\nRHS\n    RHS Q1 1\nQCMATRIX Q3\n    X X 4\n", 32);
    EXPECT_EQ(m.failStage, StageHeaders);
    m = parsed("ROWS\n L Q1\n L Q2\nCOLUMNS\n    X Q1 1\nQCMATRIX Q1\n    X X 1\n\n    X X 2\n"
               "* next\nQCMATRIX Q2\n    X X 3\nRHS\n    RHS Q1 1\n");
    ASSERT_EQ(m.qcBlocks.size(), 2u);
    EXPECT_EQ(m.qcBlocks[0].terms.size(), 2u);
    EXPECT_EQ(m.qcBlocks[1].terms.size(), 1u);
}

TEST(MpsParser, CrLfAndTabSeparatedFilesRead)
{
    MpsModel m = parsed("NAME T\r\nROWS\r\n N  OBJ\r\n L  R\r\nCOLUMNS\r\n    X  OBJ  1  R  2\r\n"
                        "RHS\r\n    RHS  R  3\r\nENDATA\r\n");
    EXPECT_EQ(m.rowNames, (std::vector<std::string>{"R"}));
    EXPECT_EQ(m.rhs, (std::vector<double>{3}));
    EXPECT_EQ(m.conVals, (std::vector<double>{2}));

    MpsModel t;
    EXPECT_EQ(parseMpsFile(fixture("mps-tab-separated-fields.mps").c_str(), t), 0) << t.failMessage;
    EXPECT_EQ(t.colNames, (std::vector<std::string>{"X", "Y"}));
    EXPECT_EQ(t.rhs, (std::vector<double>{4}));
}

/* Each malformed input fails with status 32, at the step that reads it and
 * with the message that names it. */
TEST(MpsParser, MalformedInputs)
{
    const std::string head = "ROWS\n N OBJ\n L R\nCOLUMNS\n    X OBJ 1 R 1\n";
    struct Case {
        std::string text;
        int stage;
        const char *message;
    } cases[] = {
        {"FOO\n", StageHeaders, "ERROR: MPS flag FOO is not supported by Zelvio.\n"},
        {"ROWS\n L A\n L B\nQCMATRIX A\nRHS\nQCMATRIX B\n", StageHeaders,
         "ERROR: Quadratic constraints must be contiguously specified\n       in MPS file for the Zelvio MPS reader.\n"},
        {"ROWS\n N\n", StageRows, "ERROR: Incorrect ROWS line in MPS file:  N\n"},
        {"ROWS\n N OBJ\nCOLUMNS\n    X OBJ 1 R\n", StageColumns,
         "ERROR: invalid number of columns in MPS file:     X OBJ 1 R\n"},
        {"ROWS\n N OBJ\nCOLUMNS\n    X OBJ 1.5x\n", StageColumns,
         "ERROR: invalid number 1.5x in MPS file:     X OBJ 1.5x\n"},
        {head + "RHS\n    R 1\n", StageRhs, "ERROR: Incorrect RHS in MPS file:     R 1\n"},
        {head + "BOUNDS\n XX BND X 1\n", StageBounds,
         "ERROR: parsing MPS file: XX is not a valid identifier for bounds\n"},
        {head + "BOUNDS\n UP BND Z 1\n", StageBounds,
         "ERROR: parsing MPS file: UP is not a valid identifier for bounds\n"},
        {head + "BOUNDS\n UP BND X\n", StageBounds, "ERROR: Incorrect BOUNDS line in MPS file:  UP BND X\n"},
        {head + "RANGES\n    RNG OBJ 1\n", StageRanges, "ERROR: Uncorrect RANGE in MPS file     RNG OBJ 1.\n"},
        {head + "RANGES\n    RNG R\n", StageRanges, "ERROR: Uncorrect RANGE in MPS file     RNG R.\n"},
        {head + "QUADOBJ\n    X X\n", StageQuadObj, "ERROR: Incorrect QUADOBJ line in MPS file:     X X\n"},
        {head + "QCMATRIX\n    X X 1\n", StageQcMatrix, "ERROR: Incorrect QCMATRIX line in MPS file: QCMATRIX\n"},
        {head + "QCMATRIX R\n    X X 1 2\n", StageQcMatrix,
         "ERROR: Incorrect QCMATRIX line in MPS file:     X X 1 2\n"},
        {"ROWS\n N OBJ\n" + std::string(512, '*') + "\n", StageHeaders,
         "ERROR: line 3 of the MPS file is longer than 511 characters.\n"},
        {"ROWS\n N " + std::string(128, 'A') + "\n", StageRows,
         "ERROR: field longer than 127 characters in MPS file:  N AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n"},
    };
    for (const Case &c : cases) {
        MpsModel m;
        EXPECT_EQ(parseMpsText(c.text, m), 32) << c.text;
        EXPECT_EQ(m.failStage, c.stage) << c.text;
        EXPECT_EQ(m.failMessage, c.message) << c.text;
    }
    /* Exactly at the limits is fine. */
    MpsModel m = parsed("ROWS\n N " + std::string(127, 'A') + "\n*" + std::string(510, '-') + "\n");
    EXPECT_EQ(m.objRowName.size(), 127u);
}

TEST(MpsParser, UnknownBoundColumnIsAppliedBeforeTheFailure)
{
    MpsModel m = parsed("ROWS\n N OBJ\nCOLUMNS\n    X OBJ 1\nBOUNDS\n UP BND X 2\n LO BND Z 1\n UP BND X 3\n", 32);
    EXPECT_TRUE(m.failAppliesLastBound);
    ASSERT_EQ(m.bounds.size(), 2u);
    EXPECT_EQ(m.bounds[1].column, -1);
}

TEST(MpsParser, HostileFixtures)
{
    struct Case {
        const char *file;
        int status;
        int stage;
    } cases[] = {
        {"mps-empty.mps", 0, StageNone},
        {"mps-no-final-newline.mps", 0, StageNone},
        {"mps-over-long-line.mps", 32, StageHeaders},
        {"mps-over-long-field.mps", 32, StageColumns},
        {"mps-nan-value.mps", 0, StageNone},
        {"mps-huge-value.mps", 0, StageNone},
        {"mps-tab-led-line.mps", 32, StageHeaders},
        {"mps-truncated-section.mps", 32, StageColumns},
        {"no-such-file.mps", 32, StageOpen},
        {"", 32, StageOpen}, /* the fixture directory itself */
    };
    for (const Case &c : cases) {
        MpsModel m;
        EXPECT_EQ(parseMpsFile(fixture(c.file).c_str(), m), c.status) << c.file;
        EXPECT_EQ(m.failStage, c.stage) << c.file << ": " << m.failMessage;
    }
    MpsModel m;
    ASSERT_EQ(parseMpsFile(fixture("mps-no-final-newline.mps").c_str(), m), 0);
    EXPECT_EQ(m.rhs, (std::vector<double>{4}));
    ASSERT_EQ(parseMpsFile(fixture("mps-nan-value.mps").c_str(), m), 0);
    EXPECT_TRUE(std::isnan(m.conVals[0]));
    ASSERT_EQ(parseMpsFile(fixture("mps-huge-value.mps").c_str(), m), 0);
    EXPECT_TRUE(std::isinf(m.rhs[0]));
    MpsModel n;
    EXPECT_EQ(parseMpsFile(nullptr, n), 32);
    EXPECT_EQ(n.failMessage, "ERROR: file (null) not found.\n");
}

/* ---- Loading: the model the file describes ------------------------------- */

namespace {

constexpr double kInf = DBL_MAX;

void writeText(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

/* Loads text through a file into a fresh instance; returns the status. */
int loadText(MpsTestInstance &inst, const std::string &text)
{
    TempDir dir;
    const std::string path = dir.file("model.mps");
    writeText(path, text);
    return ZV_load_mps_file(inst.ctx, path.c_str());
}

} // namespace

TEST(MpsReader, ObjectiveOnlyFileGivesAnUnconstrainedModel)
{
    MpsTestInstance inst;
    ASSERT_EQ(loadText(inst, "NAME T\nROWS\n N  COST\nCOLUMNS\n    X  COST  2\n    Y  COST  -1.5\nENDATA\n"), 0)
        << inst.out.text;
    MpsPicture p = pictureOf(inst.ctx);
    EXPECT_EQ(p.cLo.size(), 0u);
    EXPECT_EQ(p.obj, (std::vector<double>{2.0, -1.5}));
    EXPECT_EQ(p.varNames, (std::vector<std::string>{"X", "Y"}));
    /* Every lower bound starts at 0, every upper bound infinite. */
    EXPECT_EQ(p.xLo, (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(p.xUp, (std::vector<double>{kInf, kInf}));
    EXPECT_EQ(inst.out.text, "");
}

TEST(MpsReader, RowsRightHandSidesAndObjective)
{
    MpsTestInstance inst;
    ASSERT_EQ(loadText(inst, "OBJSENSE\n    MAX\nROWS\n N  OBJ\n N  FREE\n L  LE\n G  GE\n E  EQ\n"
                             "COLUMNS\n    X  OBJ 1  LE 2\n    X  GE 3\n    Y  EQ 4  FREE 5\n"
                             "RHS\n    RHS  LE 7  OBJ 5\n    RHS  GE -1  EQ 8\n"),
              0)
        << inst.out.text;
    MpsPicture p = pictureOf(inst.ctx);
    EXPECT_EQ(p.maximize, 1);
    EXPECT_EQ(p.objConstant, -5.0);
    EXPECT_EQ(p.conNames, (std::vector<std::string>{"FREE", "LE", "GE", "EQ"}));
    EXPECT_EQ(p.cLo, (std::vector<double>{-kInf, -kInf, -1, 8}));
    EXPECT_EQ(p.cUp, (std::vector<double>{kInf, 7, kInf, 8}));
    const std::map<std::pair<int, int>, double> matrix{{{1, 0}, 2}, {{2, 0}, 3}, {{3, 1}, 4}, {{0, 1}, 5}};
    EXPECT_EQ(p.matrix, matrix);
    EXPECT_EQ(p.obj, (std::vector<double>{1, 0}));

    MpsTestInstance minimize;
    ASSERT_EQ(loadText(minimize, "OBJSENSE MIN\nROWS\n N OBJ\n"), 0);
    EXPECT_EQ(minimize.ctx->objGoal, 0);
}

TEST(MpsReader, RangesWidenRowsFromTheirRightHandSide)
{
    MpsTestInstance neg;
    ASSERT_EQ(ZV_load_mps_file(neg.ctx, fixture("mps-range-row-neg.mps").c_str()), 0) << neg.out.text;
    MpsPicture p = pictureOf(neg.ctx);
    /* E with -2: [1, 3]; L with -2: [1, 3]; G with -2: [3, 5]. */
    EXPECT_EQ(p.cLo, (std::vector<double>{1, 1, 3}));
    EXPECT_EQ(p.cUp, (std::vector<double>{3, 3, 5}));

    MpsTestInstance pos;
    ASSERT_EQ(loadText(pos, "ROWS\n N OBJ\n E EQ\n L LE\n G GE\n N FR\nCOLUMNS\n    X EQ 1 LE 1\n    X GE 1 FR 1\n"
                            "RHS\n    RHS EQ 3 LE 3\n    RHS GE 3\nRANGES\n    RNG EQ 2 LE 2\n    RNG GE 2 FR 4\n"
                            "    RNG FR 1 NOSUCH 9\n"),
              0)
        << pos.out.text;
    p = pictureOf(pos.ctx);
    EXPECT_EQ(p.cLo, (std::vector<double>{3, 1, 3, -kInf}));
    EXPECT_EQ(p.cUp, (std::vector<double>{5, 3, 5, kInf}));
}

TEST(MpsReader, IntegerMarkersAndBoundTypes)
{
    MpsTestInstance inst;
    const std::string text =
        "ROWS\n N OBJ\nCOLUMNS\n    M 'MARKER' 'INTORG'\n    I OBJ 1\n    M 'MARKER' 'INTEND'\n"
        "    UP OBJ 1\n    LO OBJ 1\n    MI OBJ 1\n    PL OBJ 1\n    FX OBJ 1\n    FR OBJ 1\n"
        "    BV OBJ 1\n    LI OBJ 1\n    UI OBJ 1\n    UPPER OBJ 1\n    MIUP OBJ 1\n"
        "BOUNDS\n UP BND UP 4\n LO BND LO -2\n MI BND MI\n UP BND PL 3\n PL BND PL\n FX BND FX 2.5\n"
        " FR BND FR\n BV BND BV\n LI BND LI -3\n UI BND UI 9\n UPPER BND UPPER 6\n UP BND MIUP 4\n MI BND MIUP\n";
    ASSERT_EQ(loadText(inst, text), 0) << inst.out.text;
    MpsPicture p = pictureOf(inst.ctx);
    /* I (marker, no bound line): integer on [0, inf). MI sets the upper bound 0. */
    EXPECT_EQ(p.integer, (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0}));
    EXPECT_EQ(p.xLo, (std::vector<double>{0, 0, -2, -kInf, 0, 2.5, -kInf, 0, -3, 0, 0, -kInf}));
    EXPECT_EQ(p.xUp, (std::vector<double>{kInf, 4, kInf, 0, kInf, 2.5, kInf, 1, kInf, 9, 6, 0}));
    EXPECT_EQ(inst.ctx->app_xType[7], 1); /* BV makes the variable integer, not binary */
}

TEST(MpsReader, QuadraticTerms)
{
    MpsTestInstance inst;
    ASSERT_EQ(loadText(inst, "ROWS\n N OBJ\n L Q1\n L Q2\nCOLUMNS\n    X OBJ 1\n    Y Q1 1\n"
                             "QUADOBJ\n    X X 4\n    X Y 3\n"
                             "QCMATRIX Q1\n    X X 4\n    Y X 1.5\nQCMATRIX Q2\n    Y Y -1\n"),
              0)
        << inst.out.text;
    MpsPicture p = pictureOf(inst.ctx);
    /* QUADOBJ x x 4 is 2 x^2; QCMATRIX x x 4 is 4 x^2. */
    const std::map<std::pair<int, int>, double> quadObj{{{0, 0}, 2.0}, {{0, 1}, 3.0}};
    const std::map<std::tuple<int, int, int>, double> quadCon{{{0, 0, 0}, 4.0}, {{0, 0, 1}, 1.5}, {{1, 1, 1}, -1.0}};
    EXPECT_EQ(p.quadObj, quadObj);
    EXPECT_EQ(p.quadCon, quadCon);
}

TEST(MpsReader, StatusesAndMessages)
{
    {
        MpsTestInstance inst;
        int idx;
        ASSERT_EQ(ZV_add_var(inst.ctx, &idx), 0);
        EXPECT_EQ(ZV_load_mps_file(inst.ctx, fixture("mps-range-row-neg.mps").c_str()), 8);
        EXPECT_EQ(inst.out.text, "ERROR: Problem zc should be empty\n");
    }
    {
        MpsTestInstance inst;
        EXPECT_EQ(ZV_load_mps_file(inst.ctx, fixture("no-such-file.mps").c_str()), 32);
        EXPECT_EQ(inst.out.text, "ERROR: file " + fixture("no-such-file.mps") + " not found.\n");
    }
    EXPECT_EQ(ZV_load_mps_file(nullptr, "x.mps"), ZLV_RC_BAD_CONTEXT);

    /* A builder that refuses a value gives 16, with its own message. */
    struct Case {
        const char *file;
        const char *message;
    } refused[] = {
        {"mps-nan-value.mps", "ERROR: Coefficient 0 corresponding to constraint 0 and variable 0.\n"},
        {"mps-huge-value.mps", "ERROR: The upper bound specified for constraint index 0 is undefined.\n"},
    };
    for (const Case &c : refused) {
        MpsTestInstance inst;
        EXPECT_EQ(ZV_load_mps_file(inst.ctx, fixture(c.file).c_str()), 16) << c.file;
        EXPECT_EQ(inst.out.text.substr(0, strlen(c.message)), c.message) << c.file;
    }
    const char *builds16[] = {
        "ROWS\n N OBJ\nCOLUMNS\n    X NOSUCH 1\n",                 /* unknown row in COLUMNS */
        "ROWS\n N OBJ\nCOLUMNS\n    X OBJ 1\nQUADOBJ\n    X Z 1\n", /* unknown column in QUADOBJ */
        "ROWS\n N OBJ\nCOLUMNS\n    X OBJ 1\nQCMATRIX R\n    X X 1\n", /* unknown row in QCMATRIX */
        "ROWS\n N OBJ\nCOLUMNS\n    X OBJ 1\nBOUNDS\n UP BND X inf\n",
    };
    for (const char *text : builds16) {
        MpsTestInstance inst;
        EXPECT_EQ(loadText(inst, text), 16) << text;
    }
}

/* A malformed line stops the load at the step that reads it: everything
 * before is built, and the message is the last thing printed. */
TEST(MpsReader, MalformedFileStopsAtItsStep)
{
    MpsTestInstance inst;
    EXPECT_EQ(loadText(inst, "ROWS\n N OBJ\n L R\nCOLUMNS\n    X OBJ 1 R 2\nRHS\n    RHS R 3\n"
                             "BOUNDS\n UP BND X 4\n XX BND X 1\n"),
              32);
    EXPECT_EQ(inst.out.text, "ERROR: parsing MPS file: XX is not a valid identifier for bounds\n");
    MpsPicture p = pictureOf(inst.ctx);
    EXPECT_EQ(p.cUp, (std::vector<double>{3}));
    EXPECT_EQ(p.xUp, (std::vector<double>{4}));
    EXPECT_EQ(p.varNames, (std::vector<std::string>{"X"}));

    /* A bound on an unknown column is refused by the setter first. */
    MpsTestInstance unknown;
    EXPECT_EQ(loadText(unknown, "ROWS\n N OBJ\nCOLUMNS\n    X OBJ 1\nBOUNDS\n LO BND Z 1\n"), 32);
    EXPECT_EQ(unknown.out.text, "ERROR: Variable index -1 outside of range.\n"
                                "       The index should be less than 1 and non-negative.\n"
                                "ERROR: parsing MPS file: LO is not a valid identifier for bounds\n");

    /* An over-long line stops the read before anything is built. */
    MpsTestInstance longLine;
    EXPECT_EQ(ZV_load_mps_file(longLine.ctx, fixture("mps-over-long-line.mps").c_str()), 32);
    EXPECT_EQ(longLine.out.text, "ERROR: line 5 of the MPS file is longer than 511 characters.\n");
    EXPECT_EQ(longLine.ctx->model->consAdded, 0);
}

/* Every sample model that uses only the sections of the format reads as
 * CoinUtils reads it: names, bounds, integrality, objective, constant and
 * every matrix and quadratic coefficient. */
TEST(MpsReader, SampleModelsMatchCoinUtils)
{
#ifndef ZV_TEST_HAVE_COINUTILS
    GTEST_SKIP() << "CoinUtils is not available";
#else
    const char *samples[] = {"afiro", "atm_5_10_1", "brandy", "e226", "exmip1", "exmip1.5", "finnis",
                             "galenet", "galenetbnds", "hello", "lseu", "nw460", "p0033", "p0201",
                             "p0548", "pack1", "retail3", "scOneInt", "share2qp", "tp3", "tp4",
                             "tp5", "wedding_16"};
    int read = 0;
    for (const char *name : samples) {
        const std::string file = coinSampleDir() + "/" + name + ".mps";
        if (!std::ifstream(file)) continue;
        int coinStatus = -1;
        MpsPicture want = coinPicture(file, coinStatus);
        ASSERT_EQ(coinStatus, 0) << file;
        MpsTestInstance inst;
        ASSERT_EQ(ZV_load_mps_file(inst.ctx, file.c_str()), 0) << file << "\n" << inst.out.text;
        MpsPicture got = pictureOf(inst.ctx);

        /* CoinUtils gives an integer column that has no bound line the upper
         * bound 1; the format read here leaves it infinite. */
        MpsModel parsedFile;
        ASSERT_EQ(parseMpsFile(file.c_str(), parsedFile), 0);
        std::set<int> bounded;
        for (const MpsBound &b : parsedFile.bounds) bounded.insert(b.column);
        for (size_t j = 0; j < want.xUp.size(); j++) {
            if (want.integer[j] && !bounded.count(static_cast<int>(j))) {
                EXPECT_EQ(want.xUp[j], 1.0) << file << " column " << j;
                want.xUp[j] = kInf;
            }
        }
        /* Our numbers are strtod's, the correctly rounded ones; CoinUtils'
         * may be a unit off. */
        expectSamePicture(got, want, file, 2);
        read++;
    }
    if (read == 0) GTEST_SKIP() << "no sample models in " << coinSampleDir();
    EXPECT_GE(read, 20);
#endif
}

/* Samples with sections outside the format are refused, not half read. */
TEST(MpsReader, SampleModelsWithOtherSectionsAreRefused)
{
    for (const char *name : {"conic", "spec_sections"}) {
        const std::string file = coinSampleDir() + "/" + name + ".mps";
        if (!std::ifstream(file)) continue;
        MpsTestInstance inst;
        EXPECT_EQ(ZV_load_mps_file(inst.ctx, file.c_str()), 32) << file;
        EXPECT_EQ(inst.out.text, "ERROR: MPS flag SOS is not supported by Zelvio.\n") << file;
    }
}

/* Files cut and mangled at seeded random points: the reader returns one of
 * its statuses and never crashes (also under the sanitizers). */
TEST(MpsReader, MangledFilesGiveAStatus)
{
    std::vector<std::string> sources;
    for (const char *name : {"exmip1", "afiro", "p0033", "galenet", "scOneInt"}) {
        std::string text = readFile(coinSampleDir() + "/" + name + ".mps");
        if (!text.empty()) sources.push_back(text);
    }
    sources.push_back("ROWS\n N OBJ\n L Q1\nCOLUMNS\n    M 'MARKER' 'INTORG'\n    X OBJ 1 Q1 2\n"
                      "    M 'MARKER' 'INTEND'\n    Y Q1 1\nRHS\n    RHS Q1 4 OBJ 1\nRANGES\n    R Q1 2\n"
                      "BOUNDS\n UP BND X 3\n MI BND Y\nQUADOBJ\n    X X 2\n    X Y 1\nQCMATRIX Q1\n    Y Y 1\n"
                      "OBJSENSE\n    MAX\nENDATA\n");
    const std::string junk[] = {" ", "\n", "\t", "*", "'MARKER'", "'INTORG'", "1e999", "nan", "-", "QCMATRIX",
                                "RHS", "BOUNDS", " UP BND X", std::string(600, 'A'), std::string(200, 'B'), "\r",
                                std::string(1, '\0'), "RANGES\n", "0x1p3", "ROWS\n"};
    std::mt19937 rng(20240611);
    TempDir dir;
    const std::string path = dir.file("mangled.mps");
    int counts[4] = {0, 0, 0, 0};
    for (int c = 0; c < 300; c++) {
        std::string text = sources[c % sources.size()];
        std::uniform_int_distribution<size_t> at(0, text.size());
        switch (c % 4) {
        case 0: text.resize(at(rng)); break;
        case 1:
            for (int k = 0; k < 3; k++) text[std::min(at(rng), text.size() - 1)] = static_cast<char>(rng() % 128);
            break;
        case 2: text.insert(at(rng), junk[rng() % (sizeof junk / sizeof junk[0])]); break;
        default: {
            text.erase(at(rng), rng() % 200);
            const size_t where = std::uniform_int_distribution<size_t>(0, text.size())(rng);
            text.insert(where, junk[rng() % (sizeof junk / sizeof junk[0])]);
        }
        }
        writeText(path, text);
        MpsTestInstance inst;
        const int status = ZV_load_mps_file(inst.ctx, path.c_str());
        ASSERT_TRUE(status == 0 || status == 16 || status == 32) << "case " << c << " status " << status;
        counts[status == 0 ? 0 : status == 16 ? 1 : 2]++;
        if (status == 0) {
            /* What was read can be written again. */
            EXPECT_EQ(ZV_write_mps_file(inst.ctx, dir.file("again.mps").c_str()), 0) << "case " << c;
        }
    }
    /* The mangling reaches every outcome. */
    EXPECT_GT(counts[0], 0);
    EXPECT_GT(counts[1], 0);
    EXPECT_GT(counts[2], 0);
}
