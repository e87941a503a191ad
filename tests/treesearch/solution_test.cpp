/* Return-code classes of sub-solves, the order and hand-over of solutions,
 * and the statistics of child solves. */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "context/zlvTimers.h"
#include "treesearch/nlp_statistics.h"
#include "treesearch/return_code.h"
#include "treesearch/solution.h"
#include "treesearch/solution_pool.h"
#include "treesearch_test_support.h"
#include "zelvio_test_support.h"

namespace zelvio_test {
namespace {

using zelvio::Solution;
using zelvio::ZelvioNlpStatistics;

// Each row is an inclusive range of codes that share both answers. Both classifiers are asked
// about every code in it, while a code between or beyond the ranges has to raise std::logic_error
// instead of falling into a neighbouring class.
TEST(ReturnCodeClasses, Table)
{
    struct Row {
        // The loop counts upwards, so first is the more negative end: {-103, -100} checks -103,
        // -102, -101 and -100. With the ends swapped the loop would check nothing and still pass.
        int first, last;
        // The two answers are independent: -400 is feasible but not conclusive, -200 is conclusive
        // but not feasible.
        bool feasible, conclusive;
    } rows[] = {
        {0, 0, true, true},          {-103, -100, true, true},   {-205, -200, false, true},
        {-301, -300, false, true},   {-402, -400, true, false},  {-412, -410, false, false},
        {-518, -500, false, false},  {-532, -520, false, false}, {-600, -600, false, false},
    };
    for (const Row &r : rows) {
        for (int rc = r.first; rc <= r.last; rc++) {
            EXPECT_EQ(zelvio::is_feasible_return_code(rc), r.feasible) << rc;
            EXPECT_EQ(zelvio::is_conclusive_return_code(rc), r.conclusive) << rc;
        }
    }
    /* The gaps between and around the ranges, -519 among them. */
    for (int rc : {-519, 1, -1, -99, -104, -199, -206, -302, -399, -403, -409, -413, -499, -533, -599, -601}) {
        // The braced list needs one common type, so this compiles only while both classifiers have
        // the same signature and neither is overloaded.
        for (auto classify : {zelvio::is_feasible_return_code, zelvio::is_conclusive_return_code}) {
            try {
                classify(rc);
                // This records the failure without leaving the test, so the remaining codes are
                // still tried.
                ADD_FAILURE() << rc << " was classified";
            } catch (const std::logic_error &e) {
                EXPECT_EQ(std::string(e.what()),
                          "Unhandled return code after relaxation: '" + std::to_string(rc) + "'.");
            }
        }
    }
}

/* A main context of 2 variables and 1 constraint in the given sense. */
struct MainContext {
    PlainProblem p;
    // The -1 entries mark untouched storage. The one solution that a test copies back holds 2, 4
    // and 6, so any entry that was written stands out.
    std::vector<double> incumbent{-1, -1}, c{-1};
    explicit MainContext(int goal)
    {
        p.x = {-1, -1};
        p.c_lo = {0};
        p.c_up = {0};
        p.bind();
        p.record->objGoal = goal;
        // The record gets raw pointers into vectors owned by this struct. Resizing either vector
        // while the context is in use could leave the record pointing at freed memory.
        p.record->mipIncumbentX = incumbent.data();
        p.record->app_c = c.data();
        p.record->app_obj = 99;
    }
    // Everything is derived from the objective: 2 gives x = {2, 4} and the constraint value 6. The
    // last two arguments come back as absFeasError 0.5 and absOptError 0.25 after a full copy.
    std::shared_ptr<Solution> make(double objective, const std::string &origin = "INIT")
    {
        // No lengths are passed, so the arrays must match the 2 variables and 1 constraint of the
        // record. They also end with this call while the solution lives on, so it must not keep
        // pointers to them.
        const double x[2] = {objective, 2 * objective}, cv[1] = {3 * objective};
        return std::make_shared<Solution>(*p.record, x, cv, origin, objective, 0.5, 0.25);
    }
};

TEST(Solution, OrderForMinimizeAndMaximize)
{
    // Each pair is compared in both directions, because "not better" alone does not mean worse:
    // with 4 and 4, or with NAN on one side, both answers are false.
    struct Case {
        int goal;
        double a, b;
        bool a_better, b_better;
    } cases[] = {
        {0, 4, 5, true, false}, {0, 5, 4, false, true}, {0, 4, 4, false, false},
        {1, 5, 4, true, false}, {1, 4, 5, false, true}, {1, 4, 4, false, false},
        /* Any sense other than 0 maximizes. */
        {7, 5, 4, true, false},
        /* No order with a missing objective. */
        {0, NAN, 4, false, false},
    };
    for (const Case &c : cases) {
        MainContext main(c.goal);
        auto a = main.make(c.a), b = main.make(c.b);
        EXPECT_EQ(a->is_better_than(*b), c.a_better) << c.goal << " " << c.a << " " << c.b;
        EXPECT_EQ(b->is_better_than(*a), c.b_better) << c.goal << " " << c.a << " " << c.b;
        // A strict order never ranks an element before itself; sorted containers depend on that.
        EXPECT_FALSE(a->is_better_than(*a));
    }
}

TEST(Solution, PoolKeepsTheFirstOfEqualObjectives)
{
    treesearch_test::TestScheduler scheduler(treesearch_test::TestScheduler::settings(1));
    // Sense 1 maximizes, so 5 ranks ahead of the two solutions with 4.
    MainContext main(1);
    treesearch::SolutionPool pool(scheduler);
    pool.add_solution(main.make(4, "FIRST"));
    pool.add_solution(main.make(4, "SECOND"));
    pool.add_solution(main.make(5, "BEST"));
    // A fatal check, because the second element is dereferenced below and would not exist in a
    // shorter pool.
    ASSERT_EQ(pool.size(), 2u);
    const auto &best = dynamic_cast<const Solution &>(*pool.get_best_solution());
    EXPECT_EQ(best.get_origin(), "BEST");
    EXPECT_EQ(dynamic_cast<const Solution &>(**std::next(pool.begin())).get_origin(), "FIRST");
}

TEST(Solution, CopyToContextPartlyOrFully)
{
    MainContext main(0);
    auto s = main.make(2);
    // The partial copy has to come first. After a full copy the result fields would already hold
    // the solution, and the checks that they are left alone could not work.
    s->copy_to_context(*main.p.record, false);
    ZLV_context &ctx = *main.p.record;
    EXPECT_EQ(ctx.mipHaveIncumbent, 1);
    EXPECT_EQ(ctx.mipIncumbentObj, 2);
    EXPECT_EQ(main.incumbent, (std::vector<double>{2, 4}));
    EXPECT_EQ(ctx.app_obj, 99) << "the result is left alone";
    EXPECT_EQ(main.p.x, (std::vector<double>{-1, -1}));
    EXPECT_EQ(main.c, (std::vector<double>{-1}));

    s->copy_to_context(ctx, true);
    EXPECT_EQ(ctx.app_obj, 2);
    EXPECT_EQ(main.p.x, (std::vector<double>{2, 4}));
    EXPECT_EQ(main.c, (std::vector<double>{6}));
    EXPECT_EQ(ctx.absFeasError, 0.5);
    EXPECT_EQ(ctx.absOptError, 0.25);
}

TEST(Solution, ReadFromAChildWithoutConstraints)
{
    MainContext main(0);
    // The child has 3 variables and the main problem 2, so the expected three entries show that
    // the length of x is taken from the child.
    ZvInstance child({0, 0, 0}, {5, 5, 5});
    for (int j = 0; j < 3; j++) child.ctx->app_x[j] = j + 0.5;
    child.ctx->app_obj = 7.25;
    Solution s(*main.p.record, *child.ctx, "NODE");
    EXPECT_EQ(s.get_x(), (std::vector<double>{0.5, 1.5, 2.5}));
    EXPECT_TRUE(s.get_c().empty());
    EXPECT_EQ(s.get_objective(), 7.25);
    EXPECT_EQ(s.get_origin(), "NODE");
}

TEST(Solution, AFailingGetterNamesItselfAndTheOrigin)
{
    MainContext main(0);
    ZvInstance child({0}, {1});
    child.ctx->magic = 0; /* every getter now refuses the instance */
    try {
        // The objective is the first value whose getter fails here, which is why the expected
        // message names ZV_get_obj_value and not a getter for x.
        Solution s(*main.p.record, *child.ctx, "RENS");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_EQ(std::string(e.what()), "Failed to construct solution (ZV_get_obj_value) (RENS)");
    }
    // The magic is put back before child goes out of scope, so the context is recognisable again
    // when the instance is torn down.
    child.ctx->magic = ZLV_CONTEXT_MAGIC;
}

TEST(NlpStatistics, LpAndNlpChildrenAndTheTotals)
{
    ZvInstance child({0}, {1});
    ZLV_context &kc = *child.ctx;
    // The counts all differ, so a counter read from the wrong field shows up as a wrong number.
    kc.numIters = 7;
    kc.numFCevals = 11;
    kc.numGAevals = 5;
    kc.numHevals = 3;
    kc.numHVevals = 2;
    kc.slqp.numLpIters = 13;
    ASSERT_NE(kc.timers, nullptr);
    // Powers of two are exact in float and double, so the sums can be compared with plain
    // equality.
    kc.timers->wallTotal[2] = 1.0f;
    kc.timers->wallTotal[3] = 2.0f;
    kc.timers->wallTotal[4] = 4.0f;
    kc.timers->wallTotal[zelvio::kSubSolveTimerSlot] = 0.5f;

    ZelvioNlpStatistics nlp(kc);
    EXPECT_EQ(nlp.nlp_solves, 1);
    EXPECT_EQ(nlp.nlp_iterations, 7);
    EXPECT_EQ(nlp.lp_solves, 0);
    // Stays 0 although numLpIters is 13: simplex iterations inside an NLP solve are not reported
    // as LP iterations.
    EXPECT_EQ(nlp.lp_iterations, 0);
    EXPECT_EQ(nlp.solve_time, 0.5);
    EXPECT_EQ(nlp.fc_evals, 11);
    EXPECT_EQ(nlp.fc_time, 1.0);
    EXPECT_EQ(nlp.hv_evals, 2);

    /* An LP solved by the active set: one LP solve with its simplex
     * iterations, no NLP iterations; without sub-solve time the solve
     * time comes from the solve's own clock. */
    kc.isLP = 1;
    // The same context is read again with its counters unchanged. numIters is still 7, so the
    // nlp_iterations of 0 below shows that it is ignored for an LP.
    kc.algorithmInUse = 3;
    kc.timers->wallTotal[zelvio::kSubSolveTimerSlot] = 0.0f;
    kc.timers->wallTotal[0] = 0.25f;
    ZelvioNlpStatistics lp(kc);
    EXPECT_EQ(lp.lp_solves, 1);
    EXPECT_EQ(lp.lp_iterations, 13);
    EXPECT_EQ(lp.nlp_solves, 0);
    EXPECT_EQ(lp.nlp_iterations, 0);
    EXPECT_EQ(lp.solve_time, 0.25);

    // Starts from zero, so the totals are the two children alone: 11 + 11 = 22 function
    // evaluations, and 2.0 + 2.0 for ga_time.
    ZelvioNlpStatistics total;
    total += nlp;
    total += lp;
    EXPECT_EQ(total.fc_evals, 22);
    EXPECT_EQ(total.ga_time, 4.0);

    ZvInstance main({0}, {1});
    total.copy_to_context(*main.ctx);
    const ZLV_context &m = *main.ctx;
    EXPECT_EQ(m.mipNumSolves, 1);
    EXPECT_EQ(m.numIters, 7);
    EXPECT_EQ(m.lpNumSolves, 1);
    EXPECT_EQ(m.lpNumIters, 13);
    EXPECT_EQ(m.numFCevals, 22);
    EXPECT_EQ(m.numGAevals, 10);
    EXPECT_EQ(m.numHevals, 6);
    EXPECT_EQ(m.numHVevals, 4);
    // The minor iterations are the sum of the four evaluation counts, here 42.
    EXPECT_EQ(m.numMinorIters, 22 + 10 + 6 + 4);
    // 0.5 from the NLP child plus 0.25 from the LP child, whose time came from slot 0 but is
    // written to the sub-solve slot.
    EXPECT_EQ(m.timers->wallTotal[zelvio::kSubSolveTimerSlot], 0.75f);
    EXPECT_EQ(m.timers->wallTotal[2], 2.0f);
    // Slot 5 receives the sum of the doubled times from slots 2, 3 and 4, which is 14.
    EXPECT_EQ(m.timers->wallTotal[5], 2.0f + 4.0f + 8.0f);
}

TEST(NlpStatistics, AFailingCountGetterIsReportedWithItsCode)
{
    ZvInstance child({0}, {1});
    child.ctx->numFCevals = -7; /* a count getter hands a negative value back as its code */
    try {
        ZelvioNlpStatistics s(*child.ctx);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_EQ(std::string(e.what()),
                  "Error in ZelvioNlpStatistics; function: 'ZV_get_number_FC_evals'; nRC: '-7'.'");
    }
}

} // namespace
} // namespace zelvio_test
