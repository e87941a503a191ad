/* slpFilesTest.cpp -- problems with nonlinear coefficients written to a
 * file and read back into a fresh problem: the same formulas, the same
 * start, the same optimum in the same number of iterations. */
#include <gtest/gtest.h>

#include <fstream>

#include "slpModels.h"
#include "testSupport.h"

using namespace zvproblems;
using namespace slpmodels;

namespace {

std::string lastError(QSLPprob slp)
{
    char text[QVRX_MAXMESSAGELENGTH] = "";
    int code = 0;
    QSLPgetlasterror(slp, &code, text);
    return text;
}

std::string formula(QSLPprob slp, int row, int col)
{
    char text[4096] = "";
    double factor = 0.0;
    EXPECT_EQ(QSLPgetccoef(slp, row, col, &factor, text, sizeof text), 0) << lastError(slp);
    return std::to_string(factor) + " * " + text;
}

void buildModel(SlpInstance &s, const char *name)
{
    Problem p;
    ASSERT_TRUE(findProblem(name, &p));
    const TextModel *t = findTextModel(name);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(s.build(p, *t)) << s.error;
}

/* Write, read into a fresh problem, solve both: the file loses nothing the
 * solve depends on (bounds, sides, sense, formulas, the determined column,
 * the start point). */
TEST(SlpFiles, RoundTripGivesTheSameOptimumAndIterations)
{
    TempDir dir;
    for (const char *name : {"hs071", "hs043", "hs007"}) {
        SCOPED_TRACE(name);
        SlpInstance original;
        buildModel(original, name);
        const std::string path = dir.file(std::string(name) + ".nlp");
        ASSERT_EQ(QSLPwriteprob(original.slp, path.c_str(), ""), 0) << lastError(original.slp);
        SlpInstance copy;
        ASSERT_EQ(QSLPreadprob(copy.slp, path.c_str(), ""), 0) << lastError(copy.slp);
        int rows = 0, coefs = 0, origCoefs = 0;
        ASSERT_EQ(QSLPgetintattrib(copy.slp, QSLP_IATTR_ROWS, &rows), 0);
        ASSERT_EQ(QSLPgetintattrib(copy.slp, QSLP_IATTR_COEFFICIENTS, &coefs), 0);
        ASSERT_EQ(QSLPgetintattrib(original.slp, QSLP_IATTR_COEFFICIENTS, &origCoefs), 0);
        EXPECT_EQ(coefs, origCoefs);
        for (int i = 0; i < rows; ++i) EXPECT_EQ(formula(copy.slp, i, -1), formula(original.slp, i, -1)) << "row " << i;
        ASSERT_TRUE(original.solve()) << original.error;
        ASSERT_TRUE(copy.solve()) << copy.error;
        EXPECT_EQ(copy.status(), QSLP_NLP_SOLUTION);
        EXPECT_EQ(copy.objective(), original.objective());
        EXPECT_EQ(copy.iterations(), original.iterations());
    }
}

/* A maximisation over columns without names, its formula given as tokens:
 * max x + y s.t. x^2 + y^2 <= 2 has the optimum 2 at (1, 1). */
TEST(SlpFiles, UnnamedColumnsAndMaximisationSurvive)
{
    TempDir dir;
    SlpInstance s;
    const double rhs[] = {2}, obj[] = {1, 1}, lb[] = {-QVRX_INFINITY, -QVRX_INFINITY}, ub[] = {QVRX_INFINITY, QVRX_INFINITY};
    const int64_t start[] = {0, 0, 0};
    ASSERT_EQ(QVRXloadlp64(s.prob, "disc", 2, 1, "L", rhs, nullptr, obj, start, nullptr, nullptr, nullptr, lb, ub), 0);
    ASSERT_EQ(QVRXchgobjsense(s.prob, -1), 0);
    const int types[] = {QSLP_TOK_COL, QSLP_TOK_CON, QSLP_TOK_OP, QSLP_TOK_COL, QSLP_TOK_CON, QSLP_TOK_OP, QSLP_TOK_OP, QSLP_TOK_EOF};
    const double values[] = {0, 2, QSLP_OP_EXPONENT, 1, 2, QSLP_OP_EXPONENT, QSLP_OP_PLUS, 0};
    const int row = 0, col = -1, fstart[] = {0, 8};
    const double factor = 1.0;
    ASSERT_EQ(QSLPaddcoefs(s.slp, 1, &row, &col, &factor, fstart, 1, types, values), 0) << lastError(s.slp);
    const std::string path = dir.file("disc.nlp");
    ASSERT_EQ(QSLPwriteprob(s.slp, path.c_str(), ""), 0) << lastError(s.slp);
    SlpInstance copy;
    ASSERT_EQ(QSLPreadprob(copy.slp, path.c_str(), ""), 0) << lastError(copy.slp);
    ASSERT_TRUE(copy.solve()) << copy.error;
    EXPECT_EQ(copy.status(), QSLP_NLP_SOLUTION);
    EXPECT_NEAR(copy.objective(), 2.0, 1e-6);
    const std::vector<double> x = copy.x(2);
    EXPECT_NEAR(x[0], 1.0, 1e-5);
    EXPECT_NEAR(x[1], 1.0, 1e-5);
}

/* The save file carries the nonlinear controls; the problem file does not
 * change the reader's. */
TEST(SlpFiles, SaveRestoreCarriesControlsReadKeepsTheReaders)
{
    TempDir dir;
    SlpInstance s;
    buildModel(s, "hs006");
    ASSERT_EQ(QSLPsetintcontrol(s.slp, QSLP_ICTRL_ITERLIMIT, 3), 0);
    const std::string path = dir.file("hs006.svx");
    ASSERT_EQ(QSLPsaveas(s.slp, path.c_str()), 0) << lastError(s.slp);
    ASSERT_EQ(QSLPwriteprob(s.slp, dir.file("hs006.nlp").c_str(), ""), 0) << lastError(s.slp);
    /* QSLPrestore reads "<probname>.svx" beside the name given. */
    SlpInstance restored;
    ASSERT_EQ(QSLPrestore(restored.slp, dir.file("hs006").c_str()), 0) << lastError(restored.slp);
    int limit = 0;
    ASSERT_EQ(QSLPgetintcontrol(restored.slp, QSLP_ICTRL_ITERLIMIT, &limit), 0);
    EXPECT_EQ(limit, 3);
    ASSERT_TRUE(restored.solve());
    EXPECT_EQ(restored.status(), QSLP_NLP_UNFINISHED);
    EXPECT_EQ(restored.iterations(), 3);
    SlpInstance read;
    ASSERT_EQ(QSLPreadprob(read.slp, dir.file("hs006.nlp").c_str(), ""), 0) << lastError(read.slp);
    ASSERT_EQ(QSLPgetintcontrol(read.slp, QSLP_ICTRL_ITERLIMIT, &limit), 0);
    EXPECT_EQ(limit, 1000);
    ASSERT_TRUE(read.solve());
    EXPECT_EQ(read.status(), QSLP_NLP_SOLUTION);
    EXPECT_NEAR(read.objective(), 0.0, 1e-6);
}

double shifted(const double *v, void *)
{
    return (v[0] - 3.0) * (v[0] - 3.0);
}

/* A formula that calls a user function reads only where a function of its
 * name is registered; without it the read says which and keeps nothing
 * nonlinear. Files that are not ours, cut short or missing are refused. */
TEST(SlpFiles, UserFunctionsByNameAndBadFiles)
{
    TempDir dir;
    SlpInstance s;
    const double rhs[] = {0}, obj[] = {0, 1}, lb[] = {-10, -QVRX_INFINITY}, ub[] = {10, QVRX_INFINITY};
    const int64_t start[] = {0, 0, 1};
    const int rowind[] = {0};
    const double minusOne[] = {-1.0};
    ASSERT_EQ(QVRXloadlp64(s.prob, "user", 2, 1, "E", rhs, nullptr, obj, start, nullptr, rowind, minusOne, lb, ub), 0);
    ASSERT_EQ(QVRXaddnames(s.prob, QVRX_NAMES_COLUMNS, "x\0t", 0, 1), 0);
    int index = -1;
    auto fn = reinterpret_cast<QSLPuserfunc>(shifted);
    ASSERT_EQ(QSLPadduserfunction(s.slp, "shifted", QSLP_USERFUNC_SIMPLE, 1, 1, 0, fn, nullptr, &index), 0);
    const double one = 1.0;
    ASSERT_EQ(QSLPchgccoef(s.slp, 0, -1, &one, "shifted(x) + 1"), 0) << lastError(s.slp);
    const std::string path = dir.file("user.nlp");
    ASSERT_EQ(QSLPwriteprob(s.slp, path.c_str(), ""), 0) << lastError(s.slp);

    SlpInstance without;
    EXPECT_EQ(QSLPreadprob(without.slp, path.c_str(), ""), QVRX_ERR_FILE);
    EXPECT_NE(lastError(without.slp).find("\"shifted\" is not a function"), std::string::npos) << lastError(without.slp);
    int coefs = -1;
    ASSERT_EQ(QSLPgetintattrib(without.slp, QSLP_IATTR_COEFFICIENTS, &coefs), 0);
    EXPECT_EQ(coefs, 0);

    SlpInstance with;
    ASSERT_EQ(QSLPadduserfunction(with.slp, "shifted", QSLP_USERFUNC_SIMPLE, 1, 1, 0, fn, nullptr, &index), 0);
    ASSERT_EQ(QSLPreadprob(with.slp, path.c_str(), ""), 0) << lastError(with.slp);
    ASSERT_TRUE(with.solve()) << with.error;
    EXPECT_NEAR(with.objective(), 1.0, 1e-6); /* min (x - 3)^2 + 1 */

    /* Not a file of ours, the same file cut short, no file, no name. */
    const std::string whole = readFile(path);
    std::ofstream(dir.file("foreign.nlp")) << "NAME foreign\nROWS\n N obj\nENDATA\n";
    std::ofstream(dir.file("short.nlp")) << whole.substr(0, whole.size() / 2);
    for (const char *bad : {"foreign.nlp", "short.nlp", "missing.nlp"}) {
        SlpInstance r;
        EXPECT_EQ(QSLPreadprob(r.slp, dir.file(bad).c_str(), ""), QVRX_ERR_FILE) << bad;
        EXPECT_NE(lastError(r.slp).find(dir.file(bad)), std::string::npos) << lastError(r.slp);
    }
    EXPECT_EQ(QSLPwriteprob(s.slp, "", ""), QVRX_ERR_ARGUMENT);
    EXPECT_EQ(QSLPreadprob(s.slp, nullptr, ""), QVRX_ERR_ARGUMENT);
    EXPECT_EQ(QSLPwriteprob(s.slp, dir.file("no/such/dir.nlp").c_str(), ""), QVRX_ERR_FILE);
}

/* The nonlinear solution as a text solution file: one line per column with
 * the values QSLPgetslpsol gives; none before a solve. */
TEST(SlpFiles, SolutionFileHoldsTheNonlinearSolution)
{
    TempDir dir;
    SlpInstance s;
    buildModel(s, "hs071");
    const std::string path = dir.file("hs071.slx");
    EXPECT_EQ(QSLPwriteslxsol(s.slp, path.c_str(), ""), QVRX_ERR_ARGUMENT);
    ASSERT_TRUE(s.solve());
    ASSERT_EQ(QSLPwriteslxsol(s.slp, path.c_str(), ""), 0) << lastError(s.slp);
    std::ifstream in(path);
    std::string word, name;
    ASSERT_TRUE(in >> word >> name);
    EXPECT_EQ(word, "NAME");
    EXPECT_EQ(name, "hs071");
    const std::vector<double> x = s.x(5);
    const char *cols[] = {"x1", "x2", "x3", "x4", "t"};
    for (int j = 0; j < 5; ++j) {
        std::string kind, col;
        double v = NAN;
        ASSERT_TRUE(in >> kind >> col >> v);
        EXPECT_EQ(col, cols[j]);
        EXPECT_DOUBLE_EQ(v, x[static_cast<size_t>(j)]) << col;
    }
    ASSERT_TRUE(in >> word);
    EXPECT_EQ(word, "ENDATA");
    EXPECT_NEAR(x[4], 17.0140173, 1e-6);
}

} // namespace
