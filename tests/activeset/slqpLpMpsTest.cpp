/*
 * slqpLpMpsTest.cpp -- the first LP subproblem of a nonlinear problem is
 * built and solved; its MPS dump is read back by CoinUtils' reader (the
 * default and the free-format reading) and solved by the clp program, whose
 * optimum must be the subproblem's objective.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <CoinFileIO.hpp>
#include <CoinMessageHandler.hpp>
#include <CoinMpsIO.hpp>
#include <CoinPackedMatrix.hpp>

#include "activeset/slqpLp.h"
#include "slqpTestSupport.h"
#include "state/slqpState.h"

using namespace slqptest;

namespace {

/* The clp program's optimum of an MPS file (its binary solution file holds
 * the objective in full precision); NaN when it found none. */
double clpProgramOptimum(const std::string &mps, const TempDir &dir)
{
    const std::string sol = dir.file("clp.sol"), log = dir.file("clp.log");
    std::remove(sol.c_str());
    const std::string command = "clp '" + mps + "' -dualS -saveS '" + sol + "' > '" + log + "' 2>&1";
    if (std::system(command.c_str()) != 0) return NAN;
    if (readFile(log).find("Optimal objective") == std::string::npos) return NAN;
    FILE *f = std::fopen(sol.c_str(), "rb");
    if (f == nullptr) return NAN;
    int sizes[2];
    double objective = NAN;
    const bool ok = std::fread(sizes, sizeof(int), 2, f) == 2 && std::fread(&objective, sizeof(double), 1, f) == 1;
    std::fclose(f);
    return ok ? objective : NAN;
}

/* CoinUtils' reader with its card reader switched to free format, in
 * which fields are split at blanks wherever they stand. */
class FreeFormatMpsIO : public CoinMpsIO {
public:
    int readFreeFormat(const std::string &path)
    {
        messageHandler()->setLogLevel(0);
        delete cardReader_;
        cardReader_ = new CoinMpsCardReader(CoinFileInput::create(path), this);
        cardReader_->setFreeFormat(true);
        return readMps();
    }
};

int readMpsFile(CoinMpsIO &io, bool freeFormat, const std::string &path)
{
    if (freeFormat) return static_cast<FreeFormatMpsIO &>(io).readFreeFormat(path);
    io.messageHandler()->setLogLevel(0);
    return io.readMps(path.c_str(), "");
}

/* Relative agreement at the six digits the file keeps. */
void expectSixDigits(double fromFile, double inMemory)
{
    EXPECT_NEAR(fromFile, inMemory, 2e-6 * std::fmax(1.0, std::fabs(inMemory)));
}

/* Compares what CoinMpsIO read with the LP held in the instance. */
void expectSameLp(const CoinMpsIO &io, const ZLV_context *ctx)
{
    const ZLV_slqp_state &s = ctx->slqp;
    ASSERT_EQ(io.getNumCols(), s.slqpNumLpCols);
    ASSERT_EQ(io.getNumRows(), s.slqpNumLpRows);
    ASSERT_EQ(io.getNumElements(), s.slqpLpColStarts[s.slqpNumLpCols]);
    const double inf = io.getInfinity();
    for (int j = 0; j < s.slqpNumLpCols; ++j) {
        SCOPED_TRACE(j);
        expectSixDigits(io.getObjCoefficients()[j], s.slqpLpObj[j]);
        expectSixDigits(io.getColLower()[j], s.slqpLpColLo[j]);
        if (j < ctx->pre_n) expectSixDigits(io.getColUpper()[j], s.slqpLpColUp[j]);
        else EXPECT_GE(io.getColUpper()[j], inf); /* no UP line for an elastic column */
    }
    for (int i = 0; i < s.slqpNumLpRows; ++i) {
        expectSixDigits(io.getRowLower()[i], s.slqpLpRowLo[i]);
        if (i < ctx->numEqCons) expectSixDigits(io.getRowUpper()[i], s.slqpLpRowLo[i]);
        else EXPECT_GE(io.getRowUpper()[i], inf);
    }
    const CoinPackedMatrix *a = io.getMatrixByCol();
    for (int j = 0; j < s.slqpNumLpCols; ++j) {
        ASSERT_EQ(a->getVectorLengths()[j], s.slqpLpColStarts[j + 1] - s.slqpLpColStarts[j]);
        for (int k = 0; k < a->getVectorLengths()[j]; ++k) {
            const CoinBigIndex at = a->getVectorStarts()[j] + k;
            EXPECT_EQ(a->getIndices()[at], s.slqpLpRowIndex[s.slqpLpColStarts[j] + k]);
            expectSixDigits(a->getElements()[at], s.slqpLpValues[s.slqpLpColStarts[j] + k]);
        }
    }
}

} // namespace

TEST(ActiveSetLpDump, FirstSubproblemDumpedReadBackAndSolvedByClpToTheSameOptimum)
{
    ASSERT_EQ(std::system("command -v clp > /dev/null 2>&1"), 0) << "the clp program (coinor-clp) is not on PATH";
    TempDir dir;
    Instance inst(collectionProblem("hs071"));
    inst.intOption("act_lpdumpmps", 1);
    inst.textOption("outdir", dir.path().c_str());
    inst.prepare();
    ASSERT_EQ(inst.init(), 1) << inst.out.text;
    ZLV_context *ctx = inst.ctx;
    const ZLV_slqp_state &s = ctx->slqp;
    ASSERT_EQ(inst.buildAndSolveLp(), 0);
    EXPECT_EQ(s.slqpLpStatus, SLQP_LP_OPTIMAL);
    EXPECT_EQ(s.numLpSubproblems, 1);
    EXPECT_EQ(ctx->slqpDebug.totalLpSubproblems, 1);

    /* Two rows (the equality, then the inequality), four step columns and
     * the three elastic columns of mode 1. */
    const std::string file = dir.file("LP_1_1_1.mps");
    const std::string text = readFile(file);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.rfind("*   DUMP LP SUBPROBLEM IN MPS FORMAT\n", 0), 0u);
    EXPECT_NE(text.find("NAME          LP_1_1_1.mps\n"), std::string::npos);
    EXPECT_NE(text.find(" E  C0\n G  C1\n"), std::string::npos);
    EXPECT_NE(text.find("\nENDATA\n"), std::string::npos);
    EXPECT_EQ(s.slqpNumLpCols, 7);

    for (bool freeFormat : {false, true}) {
        SCOPED_TRACE(freeFormat ? "free format" : "default reading");
        FreeFormatMpsIO io;
        ASSERT_EQ(readMpsFile(io, freeFormat, file), 0);
        expectSameLp(io, ctx);
    }
    const double optimum = clpProgramOptimum(file, dir);
    ASSERT_FALSE(std::isnan(optimum));
    expectSixDigits(optimum, s.slqpLpObjValue);
}

/* The fixed fields: the name padded to 10 characters up to index 999999;
 * from 1000000 on the name is wider than the field. */
TEST(ActiveSetLpDump, NameFieldWidths)
{
    struct Case {
        int64_t index;
        const char *field;
    } cases[] = {{0, "C0        "},        {9, "C9        "},        {10, "C10       "},
                 {999, "C999      "},      {9999, "C9999     "},      {99999, "C99999    "},
                 {100000, "C100000   "},   {999999, "C999999   "},   {1000000, "C1000000   "}};
    for (const Case &c : cases) {
        char out[32];
        EXPECT_EQ(slqpMpsNameField('C', c.index, out, static_cast<int>(sizeof out)),
                  static_cast<int>(std::string(c.field).size()));
        EXPECT_STREQ(out, c.field);
    }
}

/* A line layout a reader of the fixed columns would misplace: CoinMpsIO's
 * free-format reading takes it, with the names 8 characters long. */
TEST(ActiveSetLpDump, WideNamesAreReadInFreeFormat)
{
    TempDir dir;
    char col[32], row[32];
    slqpMpsNameField('X', 1234567, col, static_cast<int>(sizeof col));
    slqpMpsNameField('C', 1000000, row, static_cast<int>(sizeof row));
    std::ostringstream mps;
    mps << "NAME          wide\nROWS\n N  OBJ\n G  C1000000\nCOLUMNS\n";
    char line[128];
    std::snprintf(line, sizeof line, "    %sOBJ       %12g   %s%12g\n", col, 2.0, row, 1.0);
    mps << line << "RHS\n";
    std::snprintf(line, sizeof line, "    RHS       %s%12g\n", row, 3.0);
    mps << line << "BOUNDS\n";
    std::snprintf(line, sizeof line, " LO BND       %s%12g\n UP BND       %s%12g\n", col, -1.0, col, 10.0);
    mps << line << "ENDATA\n";
    const std::string path = dir.file("wide.mps");
    FILE *f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(mps.str().c_str(), f);
    std::fclose(f);

    FreeFormatMpsIO io;
    ASSERT_EQ(io.readFreeFormat(path), 0);
    ASSERT_EQ(io.getNumCols(), 1);
    ASSERT_EQ(io.getNumRows(), 1);
    EXPECT_STREQ(io.columnName(0), "X1234567");
    EXPECT_STREQ(io.rowName(0), "C1000000");
    EXPECT_DOUBLE_EQ(io.getObjCoefficients()[0], 2.0);
    EXPECT_DOUBLE_EQ(io.getRowLower()[0], 3.0);
    EXPECT_DOUBLE_EQ(io.getColLower()[0], -1.0);
    EXPECT_DOUBLE_EQ(io.getColUpper()[0], 10.0);
}

/* An odd number of rows ends the RHS section with a one-entry line; a
 * column without entries is its objective line alone; elastic columns have
 * no UP line; a file that cannot be opened is reported and the solve goes
 * on. */
TEST(ActiveSetLpDump, SectionLayoutAndUnwritableDirectory)
{
    TempDir dir;
    /* hs035: three variables, one inequality; the elastic column is the
     * only column with one entry. */
    Instance inst(collectionProblem("hs035"));
    inst.intOption("act_lpdumpmps", 1);
    inst.textOption("outdir", dir.path().c_str());
    inst.prepare();
    ASSERT_EQ(inst.init(), 1) << inst.out.text;
    ZLV_context *ctx = inst.ctx;
    ZLV_slqp_state &s = ctx->slqp;
    ASSERT_EQ(inst.buildAndSolveLp(), 0);
    const std::string text = readFile(dir.file("LP_1_1_1.mps"));
    ASSERT_EQ(s.slqpNumLpRows, 1);
    char expected[128];
    std::snprintf(expected, sizeof expected, "RHS\n    RHS       C0        %12g\nBOUNDS\n", s.slqpLpRowLo[0]);
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    std::snprintf(expected, sizeof expected, "\n    X3        OBJ       %12g   C0        %12g\n", s.slqpLpObj[3], 1.0);
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    EXPECT_NE(text.find(" LO BND       X3                   0\nENDATA\n"), std::string::npos) << text;

    /* The next solve of the iteration writes LP_1_2_1.mps. */
    ASSERT_EQ(inst.guarded([&] { return slqpSolveLp(ctx); }), 0);
    EXPECT_FALSE(readFile(dir.file("LP_1_2_1.mps")).empty());

    /* A directory in the file's place: the file cannot be opened. */
    ASSERT_EQ(mkdir(dir.file("LP_1_3_1.mps").c_str(), 0700), 0);
    inst.out.text.clear();
    ASSERT_EQ(inst.guarded([&] { return slqpSolveLp(ctx); }), 0);
    EXPECT_NE(inst.out.text.find("*** Could not open 'LP_1_3_1.mps' for output.\n"), std::string::npos)
        << inst.out.text;
    EXPECT_EQ(s.slqpLpStatus, SLQP_LP_OPTIMAL);
}
