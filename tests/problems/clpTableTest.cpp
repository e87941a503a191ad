/* clpTableTest.cpp -- the table of clp's optima for the sample LP files:
 * its rows are read, every file is there, and the modelling API's MPS
 * reader builds a model of the size clp reported. */
#include <gtest/gtest.h>

#include <fstream>

#include "problemSet.h"
#include "testSupport.h"

using namespace zvproblems;

namespace {

// Checks the clp table from two sides: the real table against the sample files, and small written
// tables against the rules for a row. The first test loads each listed file into a fresh instance
// and compares variables with the row's columns and constraints with its rows. Nothing is solved,
// so an objective only has to be finite unless the row is infeasible.
TEST(ClpTable, EveryFileLoadsWithTheSizesClpReported)
{
    std::vector<ClpOptimum> rows;
    std::string error;
    ASSERT_TRUE(readClpTable(clpTablePath(), &rows, &error)) << error;
    // A table read as empty would otherwise pass the loop below without checking a file.
    ASSERT_GE(rows.size(), 5u);
    for (const ClpOptimum &row : rows) {
        SCOPED_TRACE(row.file);
        EXPECT_TRUE(row.infeasible || std::isfinite(row.objective));
        ZLV_context *ctx = nullptr;
        ASSERT_EQ(ZV_new(&ctx), 0);
        CapturedOutput out;
        ZV_set_puts_callback(ctx, &CapturedOutput::callback, &out);
        const std::string path = std::string(sampleDataDir()) + "/" + row.file;
        ASSERT_EQ(ZV_load_mps_file(ctx, path.c_str()), 0) << out.text;
        int n = -1, m = -1;
        EXPECT_EQ(ZV_get_number_vars(ctx, &n), 0);
        EXPECT_EQ(ZV_get_number_cons(ctx, &m), 0);
        EXPECT_EQ(n, row.columns);
        EXPECT_EQ(m, row.rows);
        ZV_free(&ctx);
    }
}

TEST(ClpTable, ReaderRefusesMalformedRows)
{
    const TempDir dir;
    const char *bad[] = {"afiro.mps; 27; 32\n", "afiro.mps; 27; 32; -464.75; 1\n", "afiro.mps; rows; 32; 1\n",
                         "afiro.mps; 27; 32; -464.75x\n", "afiro.mps; 27; 32; \n", "; 27; 32; 1\n",
                         "afiro.mps; -27; 32; 1\n"};
    for (const char *text : bad) {
        const std::string path = dir.file("table.txt");
        std::ofstream(path) << "# comment\n" << text;
        std::vector<ClpOptimum> rows;
        std::string error;
        EXPECT_FALSE(readClpTable(path, &rows, &error)) << text;
        EXPECT_NE(error.find(":2:"), std::string::npos) << error;
    }
    std::vector<ClpOptimum> rows;
    std::string error;
    EXPECT_FALSE(readClpTable(dir.file("missing.txt"), &rows, &error));
    const std::string path = dir.file("good.txt");
    // Accepted forms: infeasible in place of a number, no blanks after the semicolons, an
    // exponent, and a last row without a newline.
    std::ofstream(path) << "x.mps; 1; 2; infeasible\ny.mps;3;4;-1.5e2";
    ASSERT_TRUE(readClpTable(path, &rows, &error)) << error;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].infeasible);
    EXPECT_EQ(rows[1].columns, 4);
    EXPECT_DOUBLE_EQ(rows[1].objective, -150.0);
}

} // namespace
