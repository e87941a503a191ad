/*
 * mipReportTest.cpp -- the incumbent's acceptance rule, the working bounds
 * of the driver record, the subproblem-solve limit, the node log, the final
 * report of the classic methods and the mixed-integer getters of the older
 * API.
 */
#include <cJSON.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "minlp/minlpDriver.h"
#include "minlp/minlpIncumbent.h"
#include "minlp/minlpReport.h"
#include "nodeTestSupport.h"

using namespace nodetest;

namespace {

// Gives each test a fresh instance with a driver record attached but no solve run, so tests set
// the record's fields by hand and check what the rules, reports and getters make of them.
class MipRecord : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx = legacyParent(&out);
        rec = MINLPcreate(ctx, 0, 0);
        // Attached by hand because no solve does it here; functions that are given just the
        // instance reach the record through this pointer.
        ctx->minlpSolver = rec;
    }
    void TearDown() override
    {
        // The instance must let go of the record before the record is freed, otherwise ZLV_free
        // would find a dangling pointer. The instance goes last, after the record and the node
        // that were created from it.
        ctx->minlpSolver = nullptr;
        MINLPfree(rec);
        if (root != nullptr) NODEfree(root, 1, 1);
        ZLV_free(&ctx);
    }
    // Sets the bound of the root node, which the log and the statistics use as the best relaxation
    // value. The node is built on the first call and reused later, so a test can change the bound
    // repeatedly while TearDown frees one node.
    void setRootBound(double bound)
    {
        if (root == nullptr) {
            root = NODEalloc(ctx, -1, 0, nullptr, 0);
            NODEinit(ctx, root, nullptr, ctx->objGoal, 0, 1);
        }
        NODEsetBound(root, bound);
        rec->rootNode = root;
    }
    // Hands over the output and empties the buffer, so each check sees just what was printed since
    // the previous call.
    std::string printed()
    {
        std::string text = out.text;
        out.text.clear();
        return text;
    }

    CapturedOutput out;
    ZLV_context *ctx = nullptr;
    MINLP_solver_record *rec = nullptr;
    MINLP_node *root = nullptr;
    double x[kN] = {0, 1, 0, 2, 3};
};

} // namespace

/* tol = max(tolAbs, max(1, |f|, |f_inc|) tolRel); a candidate must beat the
 * incumbent by it. */
TEST_F(MipRecord, IncumbentToleranceRule)
{
    struct Row {
        int goal;
        bool haveIncumbent;
        double incumbent, candidate, tolAbs, tolRel;
        bool accepted;
    };
    const Row rows[] = {
        {0, false, 0.0, 1e30, 1e-6, 1e-6, true},         /* no incumbent: anything */
        {0, true, 100.0, 99.99995, 1e-6, 1e-6, false},   /* tolerance 1e-4 */
        {0, true, 100.0, 99.9998, 1e-6, 1e-6, true},
        {0, true, 100.0, 100.5, 1e-6, 1e-6, false},      /* worse */
        {0, true, 0.5, 0.4999995, 1e-6, 1e-6, false},    /* scale at least 1 */
        {0, true, 0.5, 0.499998, 1e-6, 1e-6, true},
        {0, true, 0.5, 0.45, 0.1, 0.0, false},           /* the absolute part rules */
        {0, true, 0.5, 0.4, 0.1, 0.0, true},
        {0, true, -1000.0, -1000.5, 1e-6, 1e-3, false},  /* |f| scales: tolerance 1.0005 */
        {0, true, -1000.0, -1001.5, 1e-6, 1e-3, true},
        {1, true, 100.0, 100.00005, 1e-6, 1e-6, false},  /* maximize: above by the tolerance */
        {1, true, 100.0, 100.0002, 1e-6, 1e-6, true},
        {1, true, 100.0, 99.0, 1e-6, 1e-6, false},
        {2, true, 100.0, 0.0, 1e-6, 1e-6, false},        /* no goal: refused */
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.candidate);
        // Goal, tolerances and incumbent are all overwritten for each row, so no row depends on
        // what an earlier one accepted.
        ctx->objGoal = r.goal;
        ctx->mipImproveTolAbs = r.tolAbs;
        ctx->mipImproveTolRel = r.tolRel;
        rec->haveIncumbent = r.haveIncumbent ? 1 : 0;
        rec->incumbentObj = r.incumbent;
        // Asks the rule without changing the record. For incumbent 100 the tolerance is max(1e-6,
        // 100 * 1e-6) = 1e-4: 99.99995 gains 5e-5 and is refused, 99.9998 gains 2e-4 and passes.
        // The candidate 0.4 against 0.5 with tolAbs 0.1 gains just the tolerance and still counts.
        EXPECT_EQ(MINLPisImprovement(rec, r.candidate), r.accepted ? 1 : 0);
        // Applies the same rule again before storing anything, so a refused candidate leaves
        // objective and flag as they were, even when it is passed directly.
        MINLPacceptIncumbent(rec, x, nullptr, nullptr, r.candidate, 1e-9, 0.0, 1e-7, 0.0);
        EXPECT_EQ(rec->incumbentObj, r.accepted ? r.candidate : r.incumbent);
        EXPECT_EQ(rec->haveIncumbent, r.accepted || r.haveIncumbent ? 1 : 0);
        EXPECT_EQ(MINLPhaveIncumbent(rec), rec->haveIncumbent);
    }
    double obj = 0.0, copy[kN];
    // The last row was refused but kept its incumbent flag, so a point is reported; the values are
    // those stored by an earlier accepted row.
    ASSERT_EQ(MINLPgetIncumbent(rec, &obj, copy, nullptr, nullptr), 1);
    EXPECT_EQ(copy[3], 2.0);
    // The 1e-9 passed to MINLPacceptIncumbent has reached the instance as its feasibility error.
    EXPECT_EQ(ctx->absFeasError, 1e-9);
}

/* The working bounds start as the instance's and only ever tighten: a
 * lower bound rises, an upper bound falls; the instance keeps its own. */
TEST_F(MipRecord, WorkingBoundsOnlyTighten)
{
    EXPECT_EQ(std::vector<double>(rec->xLo, rec->xLo + kN), std::vector<double>(kXLo, kXLo + kN));
    EXPECT_EQ(std::vector<double>(rec->xUp, rec->xUp + kN), std::vector<double>(kXUp, kXUp + kN));
    // Variable 3 starts with [0, 5]. The lower bound 2 is taken and the weaker 1 ignored; likewise
    // the upper bound 4 is taken and 4.5 ignored, leaving [2, 4].
    MINLPtightenLower(rec, 3, 2.0);
    MINLPtightenLower(rec, 3, 1.0);
    MINLPtightenUpper(rec, 3, 4.0);
    MINLPtightenUpper(rec, 3, 4.5);
    // Both values lie outside the range [0, 10] of variable 4, so neither tightens anything.
    MINLPtightenUpper(rec, 4, 11.0);
    MINLPtightenLower(rec, 4, -1.0);
    EXPECT_EQ(rec->xLo[3], 2.0);
    EXPECT_EQ(rec->xUp[3], 4.0);
    EXPECT_EQ(rec->xLo[4], 0.0);
    EXPECT_EQ(rec->xUp[4], 10.0);
    // The record works on its own copies: the instance still has the original 0 and 5 for variable
    // 3.
    EXPECT_EQ(ctx->app_xLoBnds[3], 0.0);
    EXPECT_EQ(ctx->app_xUpBnds[3], 5.0);
}

/* mip_maxsolves = 3: the fourth count is refused, -415 without and -405
 * with an incumbent; 0 means no limit. */
TEST_F(MipRecord, SubproblemSolveLimitCodes)
{
    ctx->mip_maxsolves = 3;
    // The limit is inclusive: the first three calls are counted and return 0, and the fourth is
    // the first to be refused.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(MINLPcountSolve(rec, "BB MINLP-R"), 0);
    EXPECT_EQ(MINLPcountSolve(rec, "BB MINLP-R"), -415);
    // A refused call is not counted, so the number of solves never passes the limit.
    EXPECT_EQ(rec->numSolves, 3);
    // The incumbent flag alone turns the code from -415 into -405.
    rec->haveIncumbent = 1;
    EXPECT_EQ(MINLPcountSolve(rec, "BB MINLP-R"), -405);
    ctx->mip_maxsolves = 0;
    EXPECT_EQ(MINLPcountSolve(rec, "BB MINLP-R"), 0);
    // Four calls were let through in all; the two refused ones in between left no trace in the
    // count.
    EXPECT_EQ(rec->numSolves, 4);
}

// Compares whole lines, blanks included, since the columns must stay aligned under the header.
TEST_F(MipRecord, NodeLogLines)
{
    setRootBound(1.5);
    rec->numNodes = 3;
    // With 0 as the second argument nothing is printed; the same call with 1 gives the line below.
    MINLPprintNodeLine(rec, 0, 0, 2.0);
    EXPECT_EQ(printed(), "");
    MINLPprintNodeLine(rec, 1, 0, 2.0);
    // The line shows 3 nodes, none left, 0 integer infeasibilities, the objective 2 and the root
    // bound 1.5. Without an incumbent the last column is filled with blanks, so the line keeps its
    // width.
    EXPECT_EQ(printed(), "*      3       0       0    2.000000e+00       1.500000e+00                \n");
    rec->haveIncumbent = 1;
    rec->incumbentObj = 4.0;
    // The third argument is the Iinf column. This line carries no star, and the incumbent 4 now
    // fills the last column.
    MINLPprintNodeLine(rec, 1, 2, 2.0);
    EXPECT_EQ(printed(), "       3       0       2    2.000000e+00       1.500000e+00    4.000000e+00\n");
    MINLPprintHeader(ctx, 1);
    EXPECT_EQ(printed(), "\n   Node    Left    Iinf     Objective         Best Relaxatn  Best Incumbent\n"
                         "  ------  ------  ------  --------------     --------------  --------------\n");
}

/* The first line of the termination message of each mixed-integer status. */
TEST_F(MipRecord, ExitTextOfEachStatus)
{
    // Method and convexity are part of the row because the same status can read differently: 0 has
    // three texts, and -413 and -403 speak of nodes for method 4 but of the MISQP algorithm for
    // method 3.
    struct Row {
        int code, method, convex;
        const char *first;
    };
    // The limit codes come in pairs that lie 10 apart: -400 to -403, -405 and -406 with an integer
    // feasible point, -410 to -413, -415 and -416 without one.
    const Row rows[] = {
        {0, 4, 1, "EXIT: Optimal solution found.\n"},
        {0, 4, 0, "EXIT: Optimal solution found (assuming convexity).\n"},
        {0, 4, -1, "EXIT: Satisfactory solution found.\n"},
        {0, 3, 0, "EXIT: Satisfactory solution found.\n"},
        {-504, 4, 0, "EXIT: Termination by user.\n"},
        {-503, 4, 0, "EXIT: Not enough memory available to solve problem.\n"},
        {-502, 4, 0, "EXIT: Evaluation error.\n"},
        {-501, 4, 0, "EXIT: LP solver error.\n"},
        {-500, 4, 0, "EXIT: Callback function error.\n"},
        {-416, 4, 0, "EXIT: Node limit reached. No integer feasible point found.\n"},
        {-415, 4, 0, "EXIT: Subproblem solve limit reached. No integer feasible point found.\n"},
        {-413, 4, 0, "EXIT: All nodes have been explored. No integer feasible point found.\n"},
        {-413, 3, 0, "EXIT: MISQP algorithm completed. No integer feasible point found.\n"},
        {-412, 4, 0, "EXIT: Function evaluation limit reached. No integer feasible point found.\n"},
        {-411, 4, 0, "EXIT: Time limit reached. No integer feasible point found.\n"},
        {-410, 4, 0, "EXIT: Iteration limit reached. No integer feasible point found.\n"},
        {-406, 4, 0, "EXIT: Node limit reached. Integer feasible point found.\n"},
        {-405, 4, 0, "EXIT: Subproblem solve limit reached. Integer feasible point found.\n"},
        {-404, 4, 0, "EXIT: Terminating at first integer feasible point.\n"},
        {-403, 4, 0, "EXIT: All nodes have been explored. Integer feasible point found.\n"},
        {-403, 3, 0, "EXIT: MISQP algorithm completed. Integer feasible point found.\n"},
        {-402, 4, 0, "EXIT: Function evaluation limit reached. Integer feasible point found.\n"},
        {-401, 4, 0, "EXIT: Time limit reached. Integer feasible point found.\n"},
        {-400, 4, 0, "EXIT: Iteration limit reached. Integer feasible point found.\n"},
        {-300, 4, 0, "EXIT: Problem appears to be unbounded.\n"},
        {-201, 3, 0, "EXIT: MISQP algorithm completed. No integer feasible point found.\n"},
        {-205, 3, 0, "EXIT: Problem appears to be infeasible.\n"},
        {-200, 4, 0, "EXIT: Problem appears to be infeasible.\n"},
        {-103, 3, 0, "EXIT: MISQP converged to a feasible solution estimate; terminate because the\n"},
        {-102, 3, 0, "EXIT: MISQP feasible solution estimate cannot be improved.\n"},
        {-101, 3, 0, "EXIT: MISQP converged to a feasible solution estimate; terminate because the\n"},
        {-600, 4, 0, "EXIT: Termination code -600.\n"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.code);
        ctx->mip_method = r.method;
        ctx->isConvex = r.convex;
        printMipExitMessage(ctx, r.code);
        const std::string text = printed();
        // Cuts the output to the length of the expected text, so lines that follow the first one
        // are not compared here.
        EXPECT_EQ(text.substr(0, std::string(r.first).size()), r.first);
    }
    // For a code without a text of its own the whole message is compared: the number itself, then
    // a general line.
    ctx->mip_method = 4;
    printMipExitMessage(ctx, -600);
    EXPECT_EQ(printed(), "EXIT: Termination code -600.\n      Zelvio could not solve the problem.\n");
    ctx->mip_method = 3;
    // The first line for -101 breaks off after "because the"; the second line must supply the
    // reason, here the relative change in the estimate.
    ctx->xtol_iters = 1;
    printMipExitMessage(ctx, -101);
    EXPECT_NE(printed().find("      relative change in solution estimate < xtol.\n"), std::string::npos);
}

// Walks through the forms of the gap line, from no gap to a huge one, and then turns on a cut
// family to bring out the cut lines.
TEST_F(MipRecord, FinalStatisticsGapForms)
{
    ctx->mip_method = 4;
    /* No incumbent: "Infinity", and the getters see no gap. */
    MINLPstoreStats(rec);
    // With no incumbent there is nothing to measure a gap from, so the report prints the word,
    // while the getters below return DBL_MAX.
    printFinalStats(ctx, -413, x, nullptr, nullptr, 0.0);
    std::string text = printed();
    EXPECT_NE(text.find("Final optimality gap (abs / rel)   =   Infinity\n"), std::string::npos);
    EXPECT_NE(text.find("Final Statistics for MIP\n------------------------\n"), std::string::npos);
    EXPECT_NE(text.find("\n===========================================================================\n"),
              std::string::npos);
    /* mip_knapsack 1 alone derives root covers only: no cut lines. */
    EXPECT_EQ(text.find("# of cuts"), std::string::npos);
    EXPECT_EQ(ZLV_get_mip_abs_gap(ctx), DBL_MAX);
    EXPECT_EQ(ZLV_get_mip_rel_gap(ctx), DBL_MAX);

    /* Relative gap 0.5: fixed form. */
    rec->haveIncumbent = 1;
    rec->incumbentObj = 10.0;
    // The gap is |10 - 5| = 5, and divided by the incumbent 10 it gives 0.5, printed as 50.00%.
    setRootBound(5.0);
    printFinalStats(ctx, 0, x, nullptr, nullptr, 10.0);
    EXPECT_NE(printed().find("Final optimality gap (abs / rel)   =  5.00e+00 /   5.00e-01 (50.00%)\n"),
              std::string::npos);
    /* Relative gap 2e4 (2e6 %): exponent form. */
    rec->incumbentObj = 1.0;
    // The bound is -19999, so the absolute gap is 20000; divided by the incumbent 1 the relative
    // gap is 20000 too, or 2e6 percent.
    setRootBound(1.0 - 2e4);
    printFinalStats(ctx, 0, x, nullptr, nullptr, 1.0);
    EXPECT_NE(printed().find("  2.00e+04 /   2.00e+04 (  2.00e+06%)\n"), std::string::npos);
    /* A tree cut family on: the total and its own line. */
    ctx->mip_knapsack = 2;
    // Cuts from the root and from the tree are added up: 2 + 3 = 5. No other family has cuts, so
    // the total and the knapsack line show the same number.
    ctx->cutStats[MINLP_FAMILY_KNAPSACK].derivedAtRoot = 2;
    ctx->cutStats[MINLP_FAMILY_KNAPSACK].cutsAdded = 3;
    printFinalStats(ctx, 0, x, nullptr, nullptr, 1.0);
    text = printed();
    EXPECT_NE(text.find("# of cuts                           =        5\n"), std::string::npos);
    EXPECT_NE(text.find("  # of knapsack cuts                =        5\n"), std::string::npos);
}

TEST_F(MipRecord, OlderApiGetters)
{
    // Filled with -1 so that a getter writing to the array without an incumbent would be noticed.
    double got[kN] = {-1, -1, -1, -1, -1};
    EXPECT_EQ(ZLV_get_mip_incumbent_x(ctx, nullptr), -517);
    ctx->mipHaveIncumbent = 0;
    // Having no incumbent is not an error: the call returns 0 and leaves the caller's array alone.
    EXPECT_EQ(ZLV_get_mip_incumbent_x(ctx, got), 0);
    EXPECT_EQ(got[0], -1.0);

    rec->haveIncumbent = 1;
    rec->incumbentObj = 4.0;
    std::copy(x, x + kN, rec->incumbentX);
    rec->numNodes = 7;
    rec->numSolves = 9;
    setRootBound(2.0);
    ctx->mipLastNodeObj = 3.5;
    // Runs after the record and the root bound are filled in, since it stores the figures that the
    // getters report.
    MINLPstoreStats(rec);
    EXPECT_EQ(ZLV_get_mip_num_nodes(ctx), 7);
    EXPECT_EQ(ZLV_get_mip_num_solves(ctx), 9);
    // Incumbent 4 and bound 2 give the absolute gap 2 and the relative gap 2 / 4 = 0.5.
    EXPECT_EQ(ZLV_get_mip_abs_gap(ctx), 2.0);
    EXPECT_EQ(ZLV_get_mip_rel_gap(ctx), 0.5);
    EXPECT_EQ(ZLV_get_mip_incumbent_obj(ctx), 4.0);
    EXPECT_EQ(ZLV_get_mip_relaxation_bnd(ctx), 2.0);
    EXPECT_EQ(ZLV_get_mip_lastnode_obj(ctx), 3.5);
    // A null array is refused with -517 even when there is an incumbent to return.
    EXPECT_EQ(ZLV_get_mip_incumbent_x(ctx, nullptr), -517);
    EXPECT_EQ(ZLV_get_mip_incumbent_x(ctx, got), 1);
    EXPECT_EQ(got[3], 2.0);

    EXPECT_EQ(ZLV_get_mip_num_nodes(nullptr), -516);
    // Getters that return a double report the missing instance through the same channel, as
    // -516.0.
    EXPECT_EQ(ZLV_get_mip_abs_gap(nullptr), -516.0);
    EXPECT_EQ(ZLV_get_mip_incumbent_x(nullptr, got), -516);
}

/* Every accepted incumbent leaves a "Solution%d" entry in the JSON report;
 * bounds leave "Bound%d" entries only for a problem known to be convex. */
TEST_F(MipRecord, JsonHistoryEntries)
{
    // The entries need both the option and a root object to hang on; the test supplies the root
    // itself because no solve creates it.
    ctx->out_jsoninfo = 1;
    ctx->jsonRoot = cJSON_CreateObject();
    ctx->objGoal = 0;
    ctx->mipImproveTolAbs = 1e-6;
    ctx->mipImproveTolRel = 1e-6;
    MINLPacceptIncumbent(rec, x, nullptr, nullptr, 5.0, 0.0, 0.0, 0.0, 0.0);
    // Equal to the incumbent, so it is refused and writes no entry. The next value, 3, therefore
    // becomes "Solution2", and "Solution3" must not exist.
    MINLPacceptIncumbent(rec, x, nullptr, nullptr, 5.0, 0.0, 0.0, 0.0, 0.0);
    MINLPacceptIncumbent(rec, x, nullptr, nullptr, 3.0, 0.0, 0.0, 0.0, 0.0);
    setRootBound(1.0);
    ctx->isConvex = 0;
    // With isConvex at 0 the call writes nothing and uses up no number, so the next call still
    // produces "Bound1".
    MINLPaddJsonBound(rec);
    ctx->isConvex = 1;
    MINLPaddJsonBound(rec);
    const cJSON *s1 = cJSON_GetObjectItem(ctx->jsonRoot, "Solution1");
    const cJSON *s2 = cJSON_GetObjectItem(ctx->jsonRoot, "Solution2");
    ASSERT_NE(s1, nullptr);
    ASSERT_NE(s2, nullptr);
    EXPECT_EQ(cJSON_GetObjectItem(ctx->jsonRoot, "Solution3"), nullptr);
    EXPECT_EQ(cJSON_GetObjectItem(s1, "Value")->valuedouble, 5.0);
    EXPECT_EQ(cJSON_GetObjectItem(s2, "Value")->valuedouble, 3.0);
    ASSERT_NE(cJSON_GetObjectItem(s2, "Time"), nullptr);
    const cJSON *b1 = cJSON_GetObjectItem(ctx->jsonRoot, "Bound1");
    ASSERT_NE(b1, nullptr);
    EXPECT_EQ(cJSON_GetObjectItem(b1, "Value")->valuedouble, 1.0);
    EXPECT_EQ(cJSON_GetObjectItem(ctx->jsonRoot, "Bound2"), nullptr);
    // Deleting the root also frees the entries read above. The pointer is then cleared so that
    // ZLV_free in TearDown does not meet the deleted tree.
    cJSON_Delete(ctx->jsonRoot);
    ctx->jsonRoot = nullptr;
}
