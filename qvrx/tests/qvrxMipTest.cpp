/* MIP optimisation by the library's branch and bound: a small integer
 * program worked by hand, the sample MIPs at cbc's optimum with their
 * pinned node counts (tests/problems/pins/qvrx_mip.txt), the same tree
 * on every run, each kind of entity on a model whose answer is known,
 * solutions handed to the search, limits and valid bounds. */
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "pinTable.h"
#include "qvrxCbcRun.h"
#include "qvrxCovering.h"
#include "qvrxFixture.h"

namespace {

class Mip : public QvrxProblem {
protected:
    std::vector<double> mipx()
    {
        std::vector<double> x(static_cast<size_t>(attr(QVRX_IATTR_ORIGINALCOLS)));
        EXPECT_EQ(QVRXgetmipsol(prob, x.data(), nullptr), 0) << error();
        return x;
    }
    /* columns with bounds, objective and types; rows by dense coefficients. */
    void load(const std::vector<double> &obj, const std::vector<double> &lb, const std::vector<double> &ub,
              const std::string &coltypes, const std::vector<std::vector<double>> &rows, const std::string &rowtypes,
              const std::vector<double> &rhs)
    {
        const int n = static_cast<int>(obj.size()), m = static_cast<int>(rows.size());
        std::vector<int64_t> start(1, 0);
        std::vector<int> ind;
        std::vector<double> val;
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < m; ++i)
                if (rows[i][j] != 0.0) {
                    ind.push_back(i);
                    val.push_back(rows[i][j]);
                }
            start.push_back(static_cast<int64_t>(ind.size()));
        }
        ASSERT_EQ(QVRXloadlp64(prob, "mip", n, m, rowtypes.c_str(), rhs.data(), nullptr, obj.data(), start.data(),
                               nullptr, ind.data(), val.data(), lb.data(), ub.data()),
                  0)
            << error();
        std::vector<int> cols(static_cast<size_t>(n));
        for (int j = 0; j < n; ++j) cols[j] = j;
        ASSERT_EQ(QVRXchgcoltype(prob, n, cols.data(), coltypes.c_str()), 0) << error();
    }
    void optimize(int wantSolve, int wantSol)
    {
        int solve = -1, sol = -1;
        ASSERT_EQ(QVRXoptimize(prob, "", &solve, &sol), 0) << error();
        EXPECT_EQ(solve, wantSolve);
        EXPECT_EQ(sol, wantSol);
    }
};

constexpr double kInf = QVRX_INFINITY;

TEST_F(Mip, SmallIntegerProgramWorkedByHand)
{
    /* max 5x + 4y  s.t.  6x + 4y <= 24,  x + 2y <= 6,  x, y >= 0 integer.
     * The relaxation's optimum is (3, 1.5) at 21; the integers' is (4, 0)
     * at 20 (the other candidates: (3, 1) 19, (2, 2) 18). */
    load({5, 4}, {0, 0}, {kInf, kInf}, "II", {{6, 4}, {1, 2}}, "LL", {24, 6});
    ASSERT_EQ(QVRXchgobjsense(prob, -1), 0);
    ASSERT_EQ(QVRXlpoptimize(prob, ""), 0);
    EXPECT_NEAR(dbl(QVRX_DATTR_LPOBJVAL), 21.0, 1e-9);
    EXPECT_EQ(attr(QVRX_IATTR_MIPSTATUS), QVRX_MIP_LP_OPTIMAL);
    /* Strong branching from the relaxation: y <= 1 gives (10/3, 1) at
     * 62/3, y >= 2 gives (2, 2) at 18, y = 5 leaves nothing. */
    const int cols[] = {1, 1, 1};
    const double values[] = {1, 2, 5};
    double objs[3];
    int statuses[3];
    ASSERT_EQ(QVRXstrongbranch(prob, 3, cols, "ULB", values, 100, objs, statuses), 0);
    EXPECT_EQ(statuses[0], QVRX_LP_OPTIMAL);
    EXPECT_NEAR(objs[0], 62.0 / 3.0, 1e-9);
    EXPECT_EQ(statuses[1], QVRX_LP_OPTIMAL);
    EXPECT_NEAR(objs[1], 18.0, 1e-9);
    EXPECT_EQ(statuses[2], QVRX_LP_INFEAS);
    EXPECT_EQ(QVRXstrongbranch(prob, 1, cols, "X", values, 100, objs, statuses), QVRX_ERR_ARGUMENT);

    optimize(QVRX_SOLVESTATUS_COMPLETED, QVRX_SOLSTATUS_OPTIMAL);
    EXPECT_EQ(attr(QVRX_IATTR_MIPSTATUS), QVRX_MIP_OPTIMAL);
    EXPECT_NEAR(dbl(QVRX_DATTR_MIPOBJVAL), 20.0, 1e-9);
    EXPECT_NEAR(dbl(QVRX_DATTR_BESTBOUND), 20.0, 1e-9);
    EXPECT_NEAR(dbl(QVRX_DATTR_LPOBJVAL), 21.0, 1e-9); /* the root relaxation */
    std::vector<double> x(2), slack(2);
    ASSERT_EQ(QVRXgetmipsol(prob, x.data(), slack.data()), 0);
    EXPECT_NEAR(x[0], 4, 1e-9);
    EXPECT_NEAR(x[1], 0, 1e-9);
    EXPECT_NEAR(slack[0], 0, 1e-9);
    EXPECT_NEAR(slack[1], 2, 1e-9);
    double v = 0, s = 0, objval = 0;
    ASSERT_EQ(QVRXgetmipsolval(prob, 0, 1, &v, &s), 0);
    EXPECT_NEAR(v, 4, 1e-9);
    EXPECT_NEAR(s, 2, 1e-9);
    ASSERT_EQ(QVRXcalcobjn(prob, 0, nullptr, &objval), 0);
    EXPECT_NEAR(objval, 20, 1e-9);
    EXPECT_GE(attr(QVRX_IATTR_NODES), 1);
}

TEST_F(Mip, FixingTheEntitiesLeavesAnLpWithTheIncumbentsValue)
{
    /* x integer, z continuous: max 5x + 4y + z with z <= 0.5 in a row of
     * its own; the incumbent (4, 0, 0.5) at 20.5. With x and y fixed there,
     * the LP gives the same point, and z keeps its reduced cost. */
    load({5, 4, 1}, {0, 0, 0}, {kInf, kInf, kInf}, "IIC", {{6, 4, 0}, {1, 2, 0}, {0, 0, 1}}, "LLL", {24, 6, 0.5});
    ASSERT_EQ(QVRXchgobjsense(prob, -1), 0);
    EXPECT_EQ(QVRXfixmipentities(prob, 0), QVRX_ERR_ARGUMENT) << "no incumbent yet";
    optimize(QVRX_SOLVESTATUS_COMPLETED, QVRX_SOLSTATUS_OPTIMAL);
    ASSERT_EQ(QVRXfixmipentities(prob, 0), 0) << error();
    double lb[3], ub[3];
    ASSERT_EQ(QVRXgetlb(prob, lb, 0, 2), 0);
    ASSERT_EQ(QVRXgetub(prob, ub, 0, 2), 0);
    EXPECT_EQ(lb[0], 4.0);
    EXPECT_EQ(ub[0], 4.0);
    EXPECT_EQ(lb[1], 0.0);
    EXPECT_EQ(ub[1], 0.0);
    EXPECT_EQ(lb[2], 0.0);
    EXPECT_GE(ub[2], kInf);
    ASSERT_EQ(QVRXlpoptimize(prob, ""), 0);
    EXPECT_NEAR(dbl(QVRX_DATTR_LPOBJVAL), 20.5, 1e-9);
}

/* Whether CoinMpsIO, and so cbc, may read the file as another model: an
 * integer column between MARKER lines without a bound line is [0, 1]
 * there and [0, inf) here (qvrxMpsReaderTest names the samples). */
bool integerBoundsDiffer(QVRXprob prob, int n)
{
    std::vector<char> types(static_cast<size_t>(n));
    std::vector<double> lb(static_cast<size_t>(n)), ub(static_cast<size_t>(n));
    EXPECT_EQ(QVRXgetcoltype(prob, types.data(), 0, n - 1), 0);
    EXPECT_EQ(QVRXgetlb(prob, lb.data(), 0, n - 1), 0);
    EXPECT_EQ(QVRXgetub(prob, ub.data(), 0, n - 1), 0);
    for (int j = 0; j < n; ++j)
        if (types[j] == 'I' && lb[j] == 0.0 && ub[j] >= QVRX_INFINITY) return true;
    return false;
}

TEST_F(Mip, SampleMipsReachCbcsOptimumWithTheirPinnedTrees)
{
    /* Each pinned search must take its nodes and reach its objective, and
     * that objective must be cbc's on the same model: the sample itself
     * where both readers agree, else the file our writer makes of it (it
     * states every bound); cover@N is the covering program of N columns
     * (qvrxCovering.h), which cbc reads from our file. Then the same
     * search again with the optimum found as its reference (the test hook
     * QVRX_ICTRL_TESTREFERENCE): it must take the same tree, and none of
     * its cuts, probed or propagated bounds, node bounds or strong
     * branching bounds may cut that optimum off. That search also solves
     * every node LP restarted from the one before a second time from
     * scratch (QVRX_ICTRL_TESTCOLDCHECK): the two must agree, and the
     * check itself must leave the tree as it was. */
    std::ifstream in(QVRX_MIP_PINS);
    ASSERT_TRUE(in) << QVRX_MIP_PINS;
    std::vector<PinRow> rows;
    std::string why;
    ASSERT_TRUE(parsePins(in, &rows, &why)) << why;
    ASSERT_EQ(rows.size(), 9u);
    char dir[] = "/tmp/qvrxmipXXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    std::set<std::string> rewritten;
    for (const PinRow &row : rows) {
        SCOPED_TRACE("qvrx_mip.txt line " + std::to_string(row.line) + ": " + row.problem);
        const bool covering = row.problem.rfind("cover@", 0) == 0;
        const std::string file = covering ? "" : kSamples + row.problem;
        auto load = [&] {
            if (covering) ASSERT_EQ(qvrxLoadCovering(prob, std::stoi(row.problem.substr(6))), 0) << error();
            else ASSERT_EQ(QVRXreadprob(prob, file.c_str(), ""), 0) << error();
            for (const auto &option : row.options) {
                int id = 0, type = 0;
                ASSERT_EQ(QVRXgetcontrolinfo(prob, option.first.c_str(), &id, &type), 0) << option.first;
                ASSERT_EQ(type, QVRX_TYPE_DOUBLE) << option.first;
                ASSERT_EQ(QVRXsetdblcontrol(prob, id, std::stod(option.second)), 0);
            }
        };
        load();
        std::string reference = file;
        if (covering || integerBoundsDiffer(prob, static_cast<int>(attr(QVRX_IATTR_ORIGINALCOLS)))) {
            reference = std::string(dir) + "/" + (covering ? row.problem.substr(0, 5) + row.problem.substr(6) + ".mps"
                                                           : row.problem);
            ASSERT_EQ(QVRXwriteprob(prob, reference.c_str(), ""), 0) << error();
            if (!covering) rewritten.insert(row.problem);
        }
        optimize(QVRX_SOLVESTATUS_COMPLETED, QVRX_SOLSTATUS_OPTIMAL);
        EXPECT_EQ(attr(QVRX_IATTR_MIPSTATUS), QVRX_MIP_OPTIMAL);
        EXPECT_EQ(attr(QVRX_IATTR_NODES), row.iterations);
        const double objective = dbl(QVRX_DATTR_MIPOBJVAL);
        EXPECT_NEAR(objective, row.objective, 1e-8 * (1 + std::fabs(row.objective)));
        EXPECT_NEAR(dbl(QVRX_DATTR_BESTBOUND), objective, 1e-8 * (1 + std::fabs(objective)));
        const CbcResult cbc = runCbc(reference);
        ASSERT_TRUE(cbc.ran) << "cbc did not run on " << reference;
        EXPECT_TRUE(cbc.optimal);
        /* cbc prints eight decimals. */
        EXPECT_NEAR(objective, cbc.objective, 1e-8 * (1 + std::fabs(cbc.objective)));
        if (reference != file && !covering) {
            /* The model cbc reads from the sample bounds those integers by
             * 1; our optimum keeps them within, so it is that model's too. */
            const CbcResult raw = runCbc(file);
            EXPECT_TRUE(raw.ran && raw.optimal);
            EXPECT_NEAR(objective, raw.objective, 1e-8 * (1 + std::fabs(raw.objective)));
        }
        /* The solution itself: integral, within bounds and rows. */
        const std::vector<double> x = mipx();
        double worst = 1;
        ASSERT_EQ(QVRXcalcsolinfo(prob, x.data(), nullptr, 4, &worst), 0);
        EXPECT_LE(worst, 1e-5);
        ASSERT_EQ(QVRXcalcsolinfo(prob, x.data(), nullptr, 0, &worst), 0);
        EXPECT_LE(worst, 1e-6);
        double objval = 0;
        ASSERT_EQ(QVRXcalcobjective(prob, x.data(), &objval), 0);
        EXPECT_NEAR(objval, objective, 1e-8 * (1 + std::fabs(objective)));

        load();
        int status = -1;
        ASSERT_EQ(QVRXloadmipsol(prob, x.data(), &status), 0);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_TESTREFERENCE, 1), 0);
        ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_TESTCOLDCHECK, 1), 0);
        optimize(QVRX_SOLVESTATUS_COMPLETED, QVRX_SOLSTATUS_OPTIMAL);
        EXPECT_EQ(attr(QVRX_IATTR_NODES), row.iterations);
        EXPECT_NEAR(dbl(QVRX_DATTR_MIPOBJVAL), objective, 1e-8 * (1 + std::fabs(objective)));
        ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_TESTWRITEBACK, QVRX_TESTWB_REFERENCECHECKS), 0);
        EXPECT_GT(dbl(QVRX_DATTR_TESTWRITEBACK), 0.0);
        ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_TESTWRITEBACK, QVRX_TESTWB_REFERENCELOSSES), 0);
        EXPECT_EQ(dbl(QVRX_DATTR_TESTWRITEBACK), 0.0);
        /* Every search past its root restarts node LPs. */
        ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_TESTWRITEBACK, QVRX_TESTWB_COLDCHECKS), 0);
        if (row.iterations > 1) {
            EXPECT_GT(dbl(QVRX_DATTR_TESTWRITEBACK), 0.0);
        }
        ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_TESTWRITEBACK, QVRX_TESTWB_COLDMISMATCHES), 0);
        EXPECT_EQ(dbl(QVRX_DATTR_TESTWRITEBACK), 0.0);
        ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_TESTREFERENCE, 0), 0);
        ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_TESTCOLDCHECK, 0), 0);
    }
    /* The two samples whose raw files cbc reads with [0, 1] integers. */
    EXPECT_EQ(rewritten, (std::set<std::string>{"exmip1.mps", "scOneInt.mps"}));
    std::filesystem::remove_all(dir);
}

TEST_F(Mip, AMixedIntegerQuadraticLoadKeepsItsGroupsAndSolves)
{
    /* min (x - 1.4)^2 + (y - 2.6)^2 - 8.72 = x^2 + y^2 - 2.8x - 5.2y over
     * integers in [0, 5] with x + y <= 3: the integer points of sum 3 or
     * less nearest to (1.4, 2.6) give (1, 2) at 0.16 + 0.36 - 8.72. */
    const double rhs[] = {3}, obj[] = {-2.8, -5.2}, lb[] = {0, 0}, ub[] = {5, 5}, val[] = {1, 1}, q[] = {2, 2};
    const int64_t start[] = {0, 1, 2};
    const int rowind[] = {0, 0}, qc[] = {0, 1}, entind[] = {0, 1};
    ASSERT_EQ(QVRXloadmiqp64(prob, "miqp", 2, 1, "L", rhs, nullptr, obj, start, nullptr, rowind, val, lb, ub, 2, qc, qc,
                             q, 2, 0, "II", entind, nullptr, nullptr, nullptr, nullptr, nullptr),
              0)
        << error();
    EXPECT_EQ(attr(QVRX_IATTR_QELEMS), 2);
    EXPECT_EQ(attr(QVRX_IATTR_MIPENTS), 2);
    optimize(QVRX_SOLVESTATUS_COMPLETED, QVRX_SOLSTATUS_OPTIMAL);
    /* The node solves are the barrier's, so the integers hold to the
     * integrality tolerance (5e-6), not exactly. */
    EXPECT_NEAR(dbl(QVRX_DATTR_MIPOBJVAL), -8.2, 1e-5);
    const std::vector<double> x = mipx();
    EXPECT_NEAR(x[0], 1.0, 5e-6);
    EXPECT_NEAR(x[1], 2.0, 5e-6);
    /* A refused load (an entity beyond the columns) keeps this one. */
    const int outside[] = {0, 2};
    EXPECT_EQ(QVRXloadmiqp64(prob, "bad", 2, 1, "L", rhs, nullptr, obj, start, nullptr, rowind, val, lb, ub, 2, qc, qc,
                             q, 2, 0, "II", outside, nullptr, nullptr, nullptr, nullptr, nullptr),
              QVRX_ERR_ARGUMENT);
    EXPECT_EQ(attr(QVRX_IATTR_QELEMS), 2);
    EXPECT_EQ(attr(QVRX_IATTR_MIPENTS), 2);
}

TEST_F(Mip, TheSameProblemGivesTheSameTreeWhateverTheThreadCount)
{
    /* p0201 takes a few hundred nodes of cuts, heuristics and strong
     * branching; two threads run the search on a worker thread. */
    int64_t nodes[3];
    std::vector<double> x[3];
    for (int run = 0; run < 3; ++run) {
        ASSERT_EQ(QVRXreadprob(prob, (kSamples + "p0201.mps").c_str(), ""), 0);
        ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_THREADS, run == 2 ? 2 : 1), 0);
        ASSERT_EQ(QVRXmipoptimize(prob, ""), 0);
        nodes[run] = attr(QVRX_IATTR_NODES);
        x[run] = mipx();
    }
    EXPECT_GT(nodes[0], 1);
    EXPECT_EQ(nodes[0], nodes[1]);
    EXPECT_EQ(nodes[0], nodes[2]);
    EXPECT_EQ(x[0], x[1]);
    EXPECT_EQ(x[0], x[2]);
}

/* One entity of each kind on a model whose answer is known. */
struct EntityCase {
    const char *what;
    std::vector<double> obj, lb, ub, limit;
    std::string types;
    std::vector<std::vector<double>> rows;
    std::string rowtypes;
    std::vector<double> rhs;
    std::vector<double> x;
    double objective;
};

TEST_F(Mip, EachKindOfEntityGivesItsKnownOptimum)
{
    const EntityCase cases[] = {
        /* min x + 3y, x + y >= 2, y <= 1: x = 0 would need y = 2, so x
         * takes its limit 5. */
        {"semi-continuous", {1, 3}, {0, 0}, {10, 1}, {5, 0}, "SC", {{1, 1}}, "G", {2}, {5, 0}, 5},
        /* min -x, x <= 4.5, x = 0 or an integer from 2.5 up: 4. */
        {"semi-integer", {-1}, {0}, {10}, {2.5}, "R", {{1}}, "L", {4.5}, {4}, -4},
        /* min x, x >= 1.5, integral below 3: 2. */
        {"partially integer below", {1}, {0}, {10}, {3}, "P", {{1}}, "G", {1.5}, {2}, 2},
        /* min x, x >= 3.5, continuous from 3 on: 3.5. */
        {"partially integer above", {1}, {0}, {10}, {3}, "P", {{1}}, "G", {3.5}, {3.5}, 3.5},
    };
    for (const EntityCase &c : cases) {
        SCOPED_TRACE(c.what);
        load(c.obj, c.lb, c.ub, c.types, c.rows, c.rowtypes, c.rhs);
        for (int j = 0; j < static_cast<int>(c.limit.size()); ++j)
            if (c.types[j] != 'C') {
                ASSERT_EQ(QVRXchgglblimit(prob, 1, &j, &c.limit[j]), 0) << error();
            }
        optimize(QVRX_SOLVESTATUS_COMPLETED, QVRX_SOLSTATUS_OPTIMAL);
        const std::vector<double> x = mipx();
        for (size_t j = 0; j < x.size(); ++j) EXPECT_NEAR(x[j], c.x[j], 1e-7) << j;
        EXPECT_NEAR(dbl(QVRX_DATTR_MIPOBJVAL), c.objective, 1e-7);
    }
}

TEST_F(Mip, SpecialOrderedSetsKeepTheirNonzerosApart)
{
    /* SOS1: max 3a + 2b + 2c with each in [0, 1] and a + b + c <= 2: the
     * relaxation takes a = b = 1 (5); one nonzero allows 3. */
    load({3, 2, 2}, {0, 0, 0}, {1, 1, 1}, "CCC", {{1, 1, 1}}, "L", {2});
    ASSERT_EQ(QVRXchgobjsense(prob, -1), 0);
    const int64_t start[] = {0};
    const int members[] = {0, 1, 2};
    const double refs[] = {1, 2, 3};
    ASSERT_EQ(QVRXaddsets64(prob, 1, 3, "1", start, members, refs), 0);
    optimize(QVRX_SOLVESTATUS_COMPLETED, QVRX_SOLSTATUS_OPTIMAL);
    EXPECT_NEAR(dbl(QVRX_DATTR_MIPOBJVAL), 3.0, 1e-9);

    /* SOS2 as a piecewise-linear function through (0,0), (1,3), (2,1),
     * (3,4): at x = 1.5 it is 2. The relaxation mixes the points 0 and 2
     * for 0.75; adjacent weights only give 2. Columns l0..l3, then y. */
    load({0, 0, 0, 0, 1}, {0, 0, 0, 0, -kInf}, {1, 1, 1, 1, kInf}, "CCCCC",
         {{1, 1, 1, 1, 0}, {0, 1, 2, 3, 0}, {0, 3, 1, 4, -1}}, "EEE", {1, 1.5, 0});
    const int lambdas[] = {0, 1, 2, 3};
    const double points[] = {0, 1, 2, 3};
    ASSERT_EQ(QVRXaddsets64(prob, 1, 4, "2", start, lambdas, points), 0);
    ASSERT_EQ(QVRXlpoptimize(prob, ""), 0);
    EXPECT_NEAR(dbl(QVRX_DATTR_LPOBJVAL), 0.75, 1e-9);
    optimize(QVRX_SOLVESTATUS_COMPLETED, QVRX_SOLSTATUS_OPTIMAL);
    EXPECT_NEAR(dbl(QVRX_DATTR_MIPOBJVAL), 2.0, 1e-9);
    const std::vector<double> x = mipx();
    EXPECT_NEAR(x[1], 0.5, 1e-9);
    EXPECT_NEAR(x[2], 0.5, 1e-9);
}

TEST_F(Mip, IndicatorRowsHoldOnlyWhereTheirColumnSaysSo)
{
    /* min x - w z with z binary and "z = 1 -> x >= 5" (or z = 0 for the
     * complement), x in [0, 10]: z on costs 5 and gains w. */
    struct Case {
        double w;
        int complement;
        double x, z, objective;
    };
    const Case cases[] = {{3, 1, 0, 0, 0}, {8, 1, 5, 1, -3}, {-8, -1, 5, 0, 5}, {-3, -1, 0, 1, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.w);
        load({1, -c.w}, {0, 0}, {10, 1}, "CB", {{1, 0}}, "G", {5});
        const int row = 0, col = 1;
        ASSERT_EQ(QVRXsetindicators(prob, 1, &row, &col, &c.complement), 0);
        optimize(QVRX_SOLVESTATUS_COMPLETED, QVRX_SOLSTATUS_OPTIMAL);
        const std::vector<double> x = mipx();
        EXPECT_NEAR(x[0], c.x, 1e-9);
        EXPECT_NEAR(x[1], c.z, 1e-9);
        EXPECT_NEAR(dbl(QVRX_DATTR_MIPOBJVAL), c.objective, 1e-9);
    }
}

TEST_F(Mip, EntitiesKeepTheirOptimaInTheWholeSearch)
{
    /* Three independent parts, each with its optimum known, and eight
     * binaries more, so that the search is the whole one (cuts, probing,
     * propagation, heuristics), which must respect every entity:
     * - min x + 3y, x + y >= 2, y <= 1, x semi-continuous from 5: 5;
     * - y = pwl(1.5) through (0,0), (1,3), (2,1), (3,4) by an SOS2 of
     *   l0..l3: 2 (the relaxation mixes points 0 and 2 for 0.75);
     * - min u - 8z, z binary, z = 1 -> u >= 5: -3 (u = 5, z = 1);
     * - a knapsack of the binaries b0..b7, max values within a weight
     *   limit, its optimum by enumeration here. */
    const double values[8] = {9, 7, 6, 5, 5, 4, 3, 2}, weights[8] = {7, 6, 5, 4, 4, 3, 2, 2}, limit = 15;
    double knapsack = 0;
    for (int mask = 0; mask < 256; ++mask) {
        double v = 0, w = 0;
        for (int j = 0; j < 8; ++j)
            if (mask & (1 << j)) v += values[j], w += weights[j];
        if (w <= limit) knapsack = std::max(knapsack, v);
    }
    /* Columns: x y | l0 l1 l2 l3 p | u z | b0..b7. */
    std::vector<double> obj = {1, 3, 0, 0, 0, 0, 1, 1, -8}, lb = {0, 0, 0, 0, 0, 0, -kInf, 0, 0},
                        ub = {10, 1, 1, 1, 1, 1, kInf, 10, 1};
    std::string types = "SCCCCCCCB";
    for (int j = 0; j < 8; ++j) {
        obj.push_back(-values[j]);
        lb.push_back(0);
        ub.push_back(1);
        types += 'B';
    }
    const int n = static_cast<int>(obj.size());
    auto row = [&](std::initializer_list<std::pair<int, double>> entries) {
        std::vector<double> r(static_cast<size_t>(n), 0.0);
        for (const auto &e : entries) r[e.first] = e.second;
        return r;
    };
    std::vector<std::vector<double>> rows = {row({{0, 1}, {1, 1}}),
                                             row({{2, 1}, {3, 1}, {4, 1}, {5, 1}}),
                                             row({{3, 1}, {4, 2}, {5, 3}}),
                                             row({{3, 3}, {4, 1}, {5, 4}, {6, -1}}),
                                             row({{7, 1}})};
    std::vector<double> knap(static_cast<size_t>(n), 0.0);
    for (int j = 0; j < 8; ++j) knap[9 + j] = weights[j];
    rows.push_back(knap);
    load(obj, lb, ub, types, rows, "GEEEGL", {2, 1, 1.5, 0, 5, limit});
    const int semi = 0, indicatorRow = 4, z = 8, complement = 1;
    const double five = 5;
    ASSERT_EQ(QVRXchgglblimit(prob, 1, &semi, &five), 0) << error();
    ASSERT_EQ(QVRXsetindicators(prob, 1, &indicatorRow, &z, &complement), 0) << error();
    const int64_t start[] = {0};
    const int lambdas[] = {2, 3, 4, 5};
    const double points[] = {0, 1, 2, 3};
    ASSERT_EQ(QVRXaddsets64(prob, 1, 4, "2", start, lambdas, points), 0) << error();
    ASSERT_EQ(QVRXsetdblcontrol(prob, QVRX_DCTRL_MIPRELSTOP, 0.0), 0);
    optimize(QVRX_SOLVESTATUS_COMPLETED, QVRX_SOLSTATUS_OPTIMAL);
    EXPECT_NEAR(dbl(QVRX_DATTR_MIPOBJVAL), 5 + 2 - 3 - knapsack, 1e-7);
    const std::vector<double> x = mipx();
    EXPECT_NEAR(x[0], 5, 1e-7);
    EXPECT_NEAR(x[6], 2, 1e-7);
    EXPECT_NEAR(x[7], 5, 1e-7);
    EXPECT_NEAR(x[8], 1, 1e-7);
}

TEST_F(Mip, SolutionsHandedToTheSearchAreCheckedAndUsed)
{
    load({5, 4}, {0, 0}, {kInf, kInf}, "II", {{6, 4}, {1, 2}}, "LL", {24, 6});
    ASSERT_EQ(QVRXchgobjsense(prob, -1), 0);
    int status = -1;
    const double infeasible[] = {5, 0}, fractional[] = {3, 1.5}, good[] = {3, 1};
    for (const double *x : {infeasible, fractional}) {
        ASSERT_EQ(QVRXloadmipsol(prob, x, &status), 0);
        EXPECT_EQ(status, 1);
    }
    ASSERT_EQ(QVRXloadmipsol(prob, good, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(mipx()[0], 3, 0);

    /* With no node allowed, the search ends with what it was given: the
     * best of (3, 1) loaded and x = 2 completed by an LP to (2, 2). */
    ASSERT_EQ(QVRXsetintcontrol64(prob, QVRX_ICTRL_MAXNODE, 0), 0);
    const int col = 0;
    const double two = 2;
    ASSERT_EQ(QVRXaddmipsol(prob, 1, &two, &col, "x is 2"), 0);
    optimize(QVRX_SOLVESTATUS_STOPPED, QVRX_SOLSTATUS_FEASIBLE);
    EXPECT_EQ(attr(QVRX_IATTR_MIPSTATUS), QVRX_MIP_SOLUTION);
    EXPECT_EQ(attr(QVRX_IATTR_STOPSTATUS), QVRX_STOP_NODELIMIT);
    EXPECT_NEAR(dbl(QVRX_DATTR_MIPOBJVAL), 19, 1e-9);
    /* Given solutions serve one search only: this one ends before its
     * root LP. */
    optimize(QVRX_SOLVESTATUS_STOPPED, QVRX_SOLSTATUS_NOTFOUND);
    EXPECT_EQ(attr(QVRX_IATTR_MIPSTATUS), QVRX_MIP_LP_NOT_OPTIMAL);
    double x[2];
    EXPECT_EQ(QVRXgetmipsol(prob, x, nullptr), QVRX_ERR_ARGUMENT);
    EXPECT_EQ(QVRXaddmipsol(prob, 1, &two, &col, nullptr), 0);
    const int badcol = 7;
    EXPECT_EQ(QVRXaddmipsol(prob, 1, &two, &badcol, nullptr), QVRX_ERR_ARGUMENT);
}

TEST_F(Mip, RefiningKeepsTheEntitiesAndReoptimisesTheRest)
{
    /* min x + y  s.t.  x + y >= 2.5, x integer in [0, 10], y in [0, 2]. */
    load({1, 1}, {0, 0}, {10, 2}, "IC", {{1, 1}}, "G", {2.5});
    struct Case {
        double given[2], refined[2];
        int status;
    };
    const Case cases[] = {
        {{2, 2}, {2, 0.5}, 0},   /* feasible, improved */
        {{1.6, 1}, {2, 0.5}, 0}, /* x rounded to 2: completed */
        {{0, 1}, {0, 1}, 1},     /* x = 0 needs y = 2.5: nothing found */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.given[0]);
        double refined[2] = {-1, -1};
        int status = -1;
        ASSERT_EQ(QVRXrefinemipsol(prob, 0, "", c.given, refined, &status), 0);
        EXPECT_EQ(status, c.status);
        EXPECT_NEAR(refined[0], c.refined[0], 1e-9);
        EXPECT_NEAR(refined[1], c.refined[1], 1e-9);
    }
}

TEST_F(Mip, AStoppedSearchKeepsAValidBound)
{
    /* lseu: relaxation 834.68, optimum 1120 (qvrx_mip.txt, cbc's). */
    ASSERT_EQ(QVRXreadprob(prob, (kSamples + "lseu.mps").c_str(), ""), 0);
    ASSERT_EQ(QVRXsetintcontrol64(prob, QVRX_ICTRL_MAXNODE, 100), 0);
    ASSERT_EQ(QVRXmipoptimize(prob, ""), 0);
    EXPECT_EQ(attr(QVRX_IATTR_STOPSTATUS), QVRX_STOP_NODELIMIT);
    EXPECT_EQ(attr(QVRX_IATTR_SOLVESTATUS), QVRX_SOLVESTATUS_STOPPED);
    EXPECT_EQ(attr(QVRX_IATTR_NODES), 100);
    const double bound = dbl(QVRX_DATTR_BESTBOUND);
    EXPECT_LE(bound, 1120 + 1e-6);
    EXPECT_GE(bound, 834.68);
    if (attr(QVRX_IATTR_MIPSTATUS) == QVRX_MIP_SOLUTION) EXPECT_GE(dbl(QVRX_DATTR_MIPOBJVAL), 1120 - 1e-6);
    else EXPECT_EQ(attr(QVRX_IATTR_MIPSTATUS), QVRX_MIP_NO_SOL_FOUND);

    /* With maxmipsol 1 the first solution found ends the search. */
    ASSERT_EQ(QVRXsetintcontrol64(prob, QVRX_ICTRL_MAXNODE, INT64_MAX), 0);
    ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_MAXMIPSOL, 1), 0);
    ASSERT_EQ(QVRXmipoptimize(prob, ""), 0);
    EXPECT_EQ(attr(QVRX_IATTR_STOPSTATUS), QVRX_STOP_SOLLIMIT);
    EXPECT_EQ(attr(QVRX_IATTR_MIPSOLS), 1);
    EXPECT_EQ(attr(QVRX_IATTR_MIPSTATUS), QVRX_MIP_SOLUTION);
}

void countDropped(QVRXprob, void *data, const char *msg, int, int)
{
    if (msg != nullptr && std::strstr(msg, "dropped") != nullptr) ++*static_cast<int *>(data);
}

TEST_F(Mip, IntegralLpPointsTheCheckRefusesArePolishedNotDropped)
{
    /* retail3's rows hold integers times 3 and 4 beside continuous columns
     * in equalities: LP points integral within the tolerance leave some of
     * them off by more than the check allows. Such a node was dropped
     * (the search could then prove nothing); fixed at its integers and
     * solved again, it gives a solution, the root's dives too. */
    ASSERT_EQ(QVRXreadprob(prob, (kSamples + "retail3.mps").c_str(), ""), 0) << error();
    int dropped = 0;
    ASSERT_EQ(QVRXaddcbmessage(prob, countDropped, &dropped, 0), 0);
    ASSERT_EQ(QVRXsetintcontrol64(prob, QVRX_ICTRL_MAXNODE, 600), 0);
    ASSERT_EQ(QVRXmipoptimize(prob, ""), 0) << error();
    EXPECT_EQ(dropped, 0);
    EXPECT_EQ(attr(QVRX_IATTR_MIPSTATUS), QVRX_MIP_SOLUTION);
    const std::vector<double> x = mipx();
    double worst = 1;
    ASSERT_EQ(QVRXcalcsolinfo(prob, x.data(), nullptr, 0, &worst), 0);
    EXPECT_LE(worst, 1e-6);
    EXPECT_GE(dbl(QVRX_DATTR_MIPOBJVAL), dbl(QVRX_DATTR_BESTBOUND));
}

TEST_F(Mip, AGapThatEndsTheSearchLeavesTheBoundItProved)
{
    /* p0201 (optimum 7615, cbc's) within 10%: the search ends with an
     * incumbent the gap accepts, and the bound is what the nodes proved,
     * not the incumbent's objective. */
    ASSERT_EQ(QVRXreadprob(prob, (kSamples + "p0201.mps").c_str(), ""), 0);
    ASSERT_EQ(QVRXsetdblcontrol(prob, QVRX_DCTRL_MIPRELSTOP, 0.1), 0);
    optimize(QVRX_SOLVESTATUS_COMPLETED, QVRX_SOLSTATUS_OPTIMAL);
    const double incumbent = dbl(QVRX_DATTR_MIPOBJVAL), bound = dbl(QVRX_DATTR_BESTBOUND);
    EXPECT_GE(incumbent, 7615 - 1e-6);
    EXPECT_LE(bound, 7615 + 1e-6);
    EXPECT_LE(incumbent - bound, 0.1 * incumbent + 1e-6);
    EXPECT_GE(bound, 6875.0); /* the relaxation */
}

/* A small integer program drawn from a seed, and its optimum by
 * enumeration of every point. */
struct SmallProgram {
    int n = 8, m = 6;
    std::vector<double> obj, lb, ub, rhs, range;
    std::string rowtypes;
    std::vector<std::vector<double>> a;
    bool feasible = false;
    double optimum = 0;
};

SmallProgram drawProgram(uint64_t seed)
{
    SmallProgram sp;
    uint64_t state = seed;
    auto next = [&](int k) { return static_cast<int>(qvrxCoveringRandom(state) % static_cast<uint64_t>(k)); };
    for (int j = 0; j < sp.n; ++j) {
        sp.obj.push_back(next(21) - 10);
        sp.lb.push_back(0);
        sp.ub.push_back(j % 2 == 0 ? 1 : 3);
    }
    /* Rows around a point of the box, so that most programs are feasible. */
    std::vector<int> at;
    for (int j = 0; j < sp.n; ++j) at.push_back(next(static_cast<int>(sp.ub[j]) + 1));
    for (int i = 0; i < sp.m; ++i) {
        std::vector<double> row;
        double act = 0;
        for (int j = 0; j < sp.n; ++j) {
            row.push_back(next(3) == 0 ? 0 : next(11) - 5);
            act += row.back() * at[j];
        }
        sp.a.push_back(row);
        const char t = "LGER"[next(4)];
        sp.rowtypes += t;
        /* Off the point by a little, so that some rows cut it off. */
        const double shift = next(5) - 1;
        sp.rhs.push_back(t == 'G' ? act - shift : act + shift);
        sp.range.push_back(t == 'R' ? next(6) : 0);
    }
    std::vector<int> x(static_cast<size_t>(sp.n), 0);
    for (;;) {
        bool ok = true;
        for (int i = 0; i < sp.m && ok; ++i) {
            double act = 0;
            for (int j = 0; j < sp.n; ++j) act += sp.a[i][j] * x[j];
            switch (sp.rowtypes[i]) {
            case 'L': ok = act <= sp.rhs[i]; break;
            case 'G': ok = act >= sp.rhs[i]; break;
            case 'E': ok = act == sp.rhs[i]; break;
            default: ok = act <= sp.rhs[i] && act >= sp.rhs[i] - sp.range[i]; break;
            }
        }
        if (ok) {
            double v = 0;
            for (int j = 0; j < sp.n; ++j) v += sp.obj[j] * x[j];
            if (!sp.feasible || v < sp.optimum) sp.optimum = v;
            sp.feasible = true;
        }
        int j = 0;
        while (j < sp.n && x[j] == static_cast<int>(sp.ub[j])) x[j++] = 0;
        if (j == sp.n) break;
        ++x[j];
    }
    return sp;
}

TEST_F(Mip, SmallIntegerProgramsMeetTheirEnumeration)
{
    /* Eight integer columns get the whole search: cuts, probing,
     * propagation, heuristics; equality and ranged rows give them work. */
    int feasible = 0, infeasible = 0;
    for (uint64_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        const SmallProgram sp = drawProgram(seed);
        const int n = sp.n, m = sp.m;
        std::vector<int64_t> start(1, 0);
        std::vector<int> ind;
        std::vector<double> val;
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < m; ++i)
                if (sp.a[i][j] != 0.0) {
                    ind.push_back(i);
                    val.push_back(sp.a[i][j]);
                }
            start.push_back(static_cast<int64_t>(ind.size()));
        }
        ASSERT_EQ(QVRXloadlp64(prob, "small", n, m, sp.rowtypes.c_str(), sp.rhs.data(), sp.range.data(),
                               sp.obj.data(), start.data(), nullptr, ind.data(), val.data(), sp.lb.data(),
                               sp.ub.data()),
                  0)
            << error();
        std::vector<int> cols(static_cast<size_t>(n));
        for (int j = 0; j < n; ++j) cols[j] = j;
        ASSERT_EQ(QVRXchgcoltype(prob, n, cols.data(), std::string(static_cast<size_t>(n), 'I').c_str()), 0);
        ASSERT_EQ(QVRXsetdblcontrol(prob, QVRX_DCTRL_MIPRELSTOP, 0.0), 0);
        if (sp.feasible) {
            ++feasible;
            optimize(QVRX_SOLVESTATUS_COMPLETED, QVRX_SOLSTATUS_OPTIMAL);
            EXPECT_NEAR(dbl(QVRX_DATTR_MIPOBJVAL), sp.optimum, 1e-9);
            EXPECT_NEAR(dbl(QVRX_DATTR_BESTBOUND), sp.optimum, 1e-9);
        } else {
            ++infeasible;
            optimize(QVRX_SOLVESTATUS_COMPLETED, QVRX_SOLSTATUS_INFEASIBLE);
        }
    }
    /* The seeds give both kinds. */
    EXPECT_GT(feasible, 10);
    EXPECT_GT(infeasible, 3);
}

TEST_F(Mip, AnIntegerColumnUnboundedOnASideDoesNotHoldTheSearchInOneDive)
{
    /* min 5x + 6.5y  s.t.  3x + 3y >= -11, x <= 5 free below, y >= -1,
     * both integer. Down x <= -3, x <= -4, ... the relaxation's optimum
     * stays on 3x + 3y = -11, never integral, its objective rising by 1.5
     * every two levels: that dive finds nothing and has no end, while the
     * open node x >= -2 holds the optimum (-2, -1) at -16.5. The mirror
     * image (x for -x: x >= -5 free above) is the same program. cbc agrees
     * on the files; the optimum given as the search's reference is never
     * cut off, and its tree is the same. 25 nodes: the root and 20 levels
     * of the dive, the node x >= -2 with the optimum, and three open nodes
     * whose bound is more than the objective's step, 0.5, below -16.5. */
    struct Case {
        const char *name;
        double sign, xlo, xup;
        int64_t nodes;
    };
    const Case cases[] = {{"x free below", 1, -kInf, 5, 25}, {"x free above", -1, -5, kInf, 25}};
    char dir[] = "/tmp/qvrxdiveXXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        /* A node limit, so that a search lost in the dive fails here. */
        auto loadDive = [&] {
            load({5 * c.sign, 6.5}, {c.xlo, -1}, {c.xup, kInf}, "II", {{3 * c.sign, 3}}, "G", {-11});
            ASSERT_EQ(QVRXsetintcontrol64(prob, QVRX_ICTRL_MAXNODE, 1000), 0);
        };
        loadDive();
        const std::string file = std::string(dir) + "/dive.mps";
        ASSERT_EQ(QVRXwriteprob(prob, file.c_str(), ""), 0) << error();
        optimize(QVRX_SOLVESTATUS_COMPLETED, QVRX_SOLSTATUS_OPTIMAL);
        EXPECT_EQ(attr(QVRX_IATTR_MIPSTATUS), QVRX_MIP_OPTIMAL);
        EXPECT_NEAR(dbl(QVRX_DATTR_MIPOBJVAL), -16.5, 1e-9);
        EXPECT_NEAR(dbl(QVRX_DATTR_BESTBOUND), -16.5, 1e-9);
        EXPECT_EQ(attr(QVRX_IATTR_NODES), c.nodes);
        const std::vector<double> x = mipx();
        EXPECT_NEAR(x[0], -2 * c.sign, 1e-9);
        EXPECT_NEAR(x[1], -1, 1e-9);
        const CbcResult cbc = runCbc(file);
        ASSERT_TRUE(cbc.ran);
        EXPECT_TRUE(cbc.optimal);
        EXPECT_NEAR(cbc.objective, -16.5, 1e-8);

        loadDive();
        int status = -1;
        ASSERT_EQ(QVRXloadmipsol(prob, x.data(), &status), 0);
        ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_TESTREFERENCE, 1), 0);
        optimize(QVRX_SOLVESTATUS_COMPLETED, QVRX_SOLSTATUS_OPTIMAL);
        EXPECT_EQ(attr(QVRX_IATTR_NODES), c.nodes);
        ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_TESTWRITEBACK, QVRX_TESTWB_REFERENCELOSSES), 0);
        EXPECT_EQ(dbl(QVRX_DATTR_TESTWRITEBACK), 0.0);
        ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_TESTREFERENCE, 0), 0);
    }
    std::filesystem::remove_all(dir);
}

TEST_F(Mip, CostsInHalvesLetTheBoundProveTheOptimum)
{
    /* min 0.5a - 2b + 2c + 3d - 2e  s.t.  a + 3d <= 13.9, 3c - 2e >= -5.05,
     * the objective itself >= -16.75; a <= 5, b <= 4, c <= 2 free below,
     * d >= 0, e in [-1, 4], all integer. The relaxation reaches -16.75 on
     * a face without end, the integers only multiples of 0.5: -16.5 at
     * best (cbc's optimum). No node's bound rises above -16.75, so only
     * the step of 0.5 between solutions' objectives cuts the nodes off
     * once -16.5 is found. */
    load({0.5, -2, 2, 3, -2}, {-kInf, -kInf, -kInf, 0, -1}, {5, 4, 2, kInf, 4}, "IIIII",
         {{1, 0, 0, 3, 0}, {0, 0, 3, 0, -2}, {0.5, -2, 2, 3, -2}}, "LGG", {13.9, -5.05, -16.75});
    ASSERT_EQ(QVRXsetintcontrol64(prob, QVRX_ICTRL_MAXNODE, 20000), 0);
    char dir[] = "/tmp/qvrxhalvesXXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/halves.mps";
    ASSERT_EQ(QVRXwriteprob(prob, file.c_str(), ""), 0) << error();
    optimize(QVRX_SOLVESTATUS_COMPLETED, QVRX_SOLSTATUS_OPTIMAL);
    EXPECT_NEAR(dbl(QVRX_DATTR_MIPOBJVAL), -16.5, 1e-9);
    EXPECT_NEAR(dbl(QVRX_DATTR_BESTBOUND), -16.5, 1e-9);
    const CbcResult cbc = runCbc(file);
    ASSERT_TRUE(cbc.ran);
    EXPECT_TRUE(cbc.optimal);
    EXPECT_NEAR(cbc.objective, -16.5, 1e-8);
    std::filesystem::remove_all(dir);
}

TEST_F(Mip, ARayOfTheBestBoundDoesNotHideTheOptimum)
{
    /* min 5a + b + 0.5c + 6.5d + e  s.t.  2a + 3.7b - 2c + 2.5e >= -18.5,
     * the objective itself >= -23.6; a in [-1, 4], b >= -4, c <= 5, d <= 3,
     * e <= 6 free below, all integer (cbc: -23.5). The relaxation's bound
     * -23.6 holds along a ray its splits follow without end, while the
     * optimum lies under nodes of a worse bound nearer the root: taking
     * the best bound at the end of every dive never leaves the ray (the
     * search was at depth 70,000 after 100,000 nodes with -23 in hand).
     * The optimum given as the search's reference is never cut off, on a
     * tree deeper than 32 levels. */
    auto loadRay = [&] {
        load({5, 1, 0.5, 6.5, 1}, {-1, -4, -kInf, -kInf, -kInf}, {4, kInf, 5, 3, 6}, "IIIII",
             {{2, 3.7, -2, 0, 2.5}, {5, 1, 0.5, 6.5, 1}}, "GG", {-18.5, -23.6});
        ASSERT_EQ(QVRXsetintcontrol64(prob, QVRX_ICTRL_MAXNODE, 20000), 0);
    };
    loadRay();
    char dir[] = "/tmp/qvrxrayXXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/ray.mps";
    ASSERT_EQ(QVRXwriteprob(prob, file.c_str(), ""), 0) << error();
    optimize(QVRX_SOLVESTATUS_COMPLETED, QVRX_SOLSTATUS_OPTIMAL);
    EXPECT_NEAR(dbl(QVRX_DATTR_MIPOBJVAL), -23.5, 1e-9);
    const int64_t nodes = attr(QVRX_IATTR_NODES);
    const std::vector<double> x = mipx();
    const CbcResult cbc = runCbc(file);
    ASSERT_TRUE(cbc.ran);
    EXPECT_TRUE(cbc.optimal);
    EXPECT_NEAR(cbc.objective, -23.5, 1e-8);
    std::filesystem::remove_all(dir);

    loadRay();
    int status = -1;
    ASSERT_EQ(QVRXloadmipsol(prob, x.data(), &status), 0);
    ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_TESTREFERENCE, 1), 0);
    optimize(QVRX_SOLVESTATUS_COMPLETED, QVRX_SOLSTATUS_OPTIMAL);
    EXPECT_EQ(attr(QVRX_IATTR_NODES), nodes);
    ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_TESTWRITEBACK, QVRX_TESTWB_REFERENCECHECKS), 0);
    EXPECT_GT(dbl(QVRX_DATTR_TESTWRITEBACK), 0.0);
    ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_TESTWRITEBACK, QVRX_TESTWB_REFERENCELOSSES), 0);
    EXPECT_EQ(dbl(QVRX_DATTR_TESTWRITEBACK), 0.0);
    ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_TESTREFERENCE, 0), 0);
}

TEST_F(Mip, ANodeLpTheIterationLimitEndsStopsTheSearchWithAValidBound)
{
    /* max x + 2y  s.t.  x + y <= 3.5, x - y <= 1, integers in [0, 3]
     * (optimum 6 at (0, 3)): its root LP takes two iterations, so with
     * lpiterlimit 0 or 1 the search stops at the root, knowing nothing: no
     * solution, and no bound below the maximisation's infinity. p0201
     * (relaxation 6875, optimum 7615) with 100: the root is solved, and
     * the search stops at a node below it; what it proved lies between
     * the two. */
    for (int limit : {0, 1}) {
        SCOPED_TRACE(limit);
        load({1, 2}, {0, 0}, {3, 3}, "II", {{1, 1}, {1, -1}}, "LL", {3.5, 1});
        ASSERT_EQ(QVRXchgobjsense(prob, -1), 0);
        ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_LPITERLIMIT, limit), 0);
        optimize(QVRX_SOLVESTATUS_STOPPED, QVRX_SOLSTATUS_NOTFOUND);
        EXPECT_EQ(attr(QVRX_IATTR_STOPSTATUS), QVRX_STOP_ITERLIMIT);
        EXPECT_EQ(attr(QVRX_IATTR_MIPSTATUS), QVRX_MIP_LP_NOT_OPTIMAL);
        EXPECT_EQ(attr(QVRX_IATTR_MIPSOLS), 0);
        EXPECT_EQ(dbl(QVRX_DATTR_BESTBOUND), kInf);
    }
    ASSERT_EQ(QVRXreadprob(prob, (kSamples + "p0201.mps").c_str(), ""), 0);
    ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_LPITERLIMIT, 100), 0);
    ASSERT_EQ(QVRXmipoptimize(prob, ""), 0);
    EXPECT_EQ(attr(QVRX_IATTR_SOLVESTATUS), QVRX_SOLVESTATUS_STOPPED);
    EXPECT_EQ(attr(QVRX_IATTR_STOPSTATUS), QVRX_STOP_ITERLIMIT);
    EXPECT_EQ(attr(QVRX_IATTR_LPSTATUS), QVRX_LP_OPTIMAL);
    EXPECT_GT(attr(QVRX_IATTR_NODES), 1);
    const double bound = dbl(QVRX_DATTR_BESTBOUND);
    EXPECT_GE(bound, dbl(QVRX_DATTR_LPOBJVAL) - 1e-6);
    EXPECT_NEAR(dbl(QVRX_DATTR_LPOBJVAL), 6875, 1e-6);
    EXPECT_LE(bound, 7615 + 1e-6);
    if (attr(QVRX_IATTR_MIPSTATUS) == QVRX_MIP_SOLUTION) EXPECT_GE(dbl(QVRX_DATTR_MIPOBJVAL), 7615 - 1e-6);
    else EXPECT_EQ(attr(QVRX_IATTR_MIPSTATUS), QVRX_MIP_NO_SOL_FOUND);
}

TEST_F(Mip, AnUnboundedRelaxationClpCallsInfeasibleIsNoInfeasibilityProof)
{
    /* Integer columns free below; the first is in no row, its cost makes
     * it go down without end, and all at 0 meet the row: the relaxation,
     * and the MIP with it, is unbounded (cbc's "Problem is unbounded").
     * Clp's simplex methods call both programs infeasible (its dual method
     * finds no dual feasible start, and its primal method then quits at
     * once, from a slack basis too); that verdict may not become the
     * search's. */
    struct Case {
        const char *name;
        std::vector<double> obj, row, lb, ub;
        double rhs;
    };
    const Case cases[] = {
        {"two columns bounded above in the row", {1, 2, 2}, {0, 2.5, 2.5}, {-kInf, -kInf, -kInf}, {8, 4, 4}, 14.462490906},
        {"one bounded above, one below", {6.5, 3, 3}, {0, 3.7, -2}, {-kInf, -kInf, -3}, {8, 1, kInf}, 7.7539720361},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        load(c.obj, c.lb, c.ub, "III", {c.row}, "L", {c.rhs});
        optimize(QVRX_SOLVESTATUS_COMPLETED, QVRX_SOLSTATUS_UNBOUNDED);
        EXPECT_EQ(attr(QVRX_IATTR_MIPSTATUS), QVRX_MIP_UNBOUNDED);
    }
}

TEST_F(Mip, InfeasibleUnboundedAndQuadraticMips)
{
    /* An integer between 0.2 and 0.8. */
    load({1}, {0}, {10}, "I", {{1}, {1}}, "GL", {0.2, 0.8});
    optimize(QVRX_SOLVESTATUS_COMPLETED, QVRX_SOLSTATUS_INFEASIBLE);
    EXPECT_EQ(attr(QVRX_IATTR_MIPSTATUS), QVRX_MIP_INFEAS);
    /* Integer bounds that hold no integer. */
    load({1}, {0.2}, {0.8}, "I", {{1}}, "N", {0});
    optimize(QVRX_SOLVESTATUS_COMPLETED, QVRX_SOLSTATUS_INFEASIBLE);
    /* An unbounded relaxation. */
    load({-1, 0}, {0, 0}, {kInf, 1}, "IC", {{1, -1}}, "G", {0});
    optimize(QVRX_SOLVESTATUS_COMPLETED, QVRX_SOLSTATUS_UNBOUNDED);
    EXPECT_EQ(attr(QVRX_IATTR_MIPSTATUS), QVRX_MIP_UNBOUNDED);
    /* min (x - 2.6)^2 over integers in [0, 10]: x^2 - 5.2x + 6.76 gives 3
     * with 0.16. */
    load({-5.2}, {0}, {10}, "I", {{1}}, "N", {0});
    ASSERT_EQ(QVRXchgqobj(prob, 0, 0, 2.0), 0);
    const int minusOne = -1;
    const double constant = -6.76;
    ASSERT_EQ(QVRXchgobj(prob, 1, &minusOne, &constant), 0);
    optimize(QVRX_SOLVESTATUS_COMPLETED, QVRX_SOLSTATUS_OPTIMAL);
    EXPECT_NEAR(mipx()[0], 3, 1e-6); /* the barrier solves the nodes */
    EXPECT_NEAR(dbl(QVRX_DATTR_MIPOBJVAL), 0.16, 1e-6);
}

} // namespace
