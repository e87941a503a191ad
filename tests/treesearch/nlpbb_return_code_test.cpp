/* nlpbb_return_code_test.cpp -- the return code of the parallel branch and
 * bound, row by row on crafted results, and end to end on crafted models:
 * infeasible, node limit and time limit, each with and without an
 * incumbent. */
#include <gtest/gtest.h>

#include <cfloat>

#include "minlpSuite.h"
#include "nlpbb_run.h"
#include "context/zlvTimers.h"
#include "treesearch/machine_global_data.h"
#include "treesearch/nlpbb_report.h"
#include "zelvio_test_support.h"

namespace {

using nlpbb_test::Option;
using nlpbb_test::RunResult;

struct CodeCase {
    const char *what;
    int goal;
    int incumbent;
    double bound;
    double rel_gap;
    double abs_gap;
    int max_nodes;
    int64_t processed;
    double max_time;
    int convex;
    int expected;
};

TEST(NlpbbReturnCode, RowsOfTheTable)
{
    const double big = DBL_MAX;
    const CodeCase cases[] = {
        {"no bound, no point: infeasible", 0, 0, big, big, big, 0, 5, 1e8, -1, -200},
        {"maximize, no bound, no point", 1, 0, -big, big, big, 0, 5, 1e8, -1, -200},
        /* Leaves that stopped at a limit at an integral point closed with an
         * infinite bound; the point found must not be called infeasible. */
        {"no bound, incumbent", 0, 1, big, 0.0, -big, 0, 5, 1e8, -1, -403},
        {"no bound, incumbent, node limit", 0, 1, big, 0.0, -big, 5, 5, 1e8, -1, -406},
        {"no bound, incumbent, time limit", 0, 1, big, 0.0, -big, 0, 5, 0.0, -1, -401},
        {"relative gap closed", 0, 1, 10.0, 1e-6, 1.0, 0, 5, 1e8, -1, 0},
        {"absolute gap closed", 0, 1, 10.0, 1.0, 1e-7, 0, 5, 1e8, -1, 0},
        {"node limit with incumbent", 0, 1, 10.0, 0.5, 5.0, 5, 5, 1e8, -1, -406},
        {"node limit not reached", 0, 1, 10.0, 0.5, 5.0, 6, 5, 1e8, -1, -404},
        {"time limit with incumbent", 0, 1, 10.0, 0.5, 5.0, 0, 5, 0.0, -1, -401},
        {"incumbent, not convex", 0, 1, 10.0, 0.5, 5.0, 0, 5, 1e8, 0, -403},
        {"node limit without incumbent", 0, 0, 10.0, big, big, 3, 5, 1e8, -1, -416},
        {"time limit without incumbent", 0, 0, 10.0, big, big, 0, 5, 0.0, -1, -411},
        {"exhausted without incumbent", 0, 0, 10.0, big, big, 0, 5, 1e8, -1, -413},
        {"no bound yet, minimize", 0, 0, -big, big, big, 0, 0, 1e8, -1, -413},
    };
    for (const CodeCase &c : cases) {
        zelvio_test::ZvInstance inst({0.0}, {1.0}, {2});
        ZLV_context &ctx = *inst.ctx;
        ctx.objGoal = c.goal;
        zelvio::MachineGlobalData global(ctx, {});
        if (ctx.timers != nullptr) {
            startTimer(ctx.timers, zelvio::kMipWallTimerSlot);
            startCpuTimer(ctx.timers, zelvio::kMipCpuTimerSlot);
        }
        auto data = global.make_time_stamp_data();
        auto &last = static_cast<zelvio::MachineGlobalData::TimeStampData &>(*data);
        ctx.mipHaveIncumbent = c.incumbent;
        ctx.mipRelaxBound = c.bound;
        ctx.mipRelGap = c.rel_gap;
        ctx.mipAbsGap = c.abs_gap;
        ctx.mip_opt_gap_rel = 1e-4;
        ctx.mip_opt_gap_abs = 1e-6;
        ctx.mip_maxnodes = c.max_nodes;
        ctx.mip_maxtimecpu = c.max_time;
        ctx.mip_maxtimereal = c.max_time;
        ctx.convex = c.convex;
        last.number_of_processed_nodes = c.processed;
        EXPECT_EQ(zelvio::nlpbb_return_code(ctx, last, 0, false), c.expected) << c.what;
        EXPECT_EQ(zelvio::nlpbb_return_code(ctx, last, -504, false), -504) << c.what;
        EXPECT_EQ(zelvio::nlpbb_return_code(ctx, last, 0, true), -504) << c.what;
        last.out_of_memory = true;
        EXPECT_EQ(zelvio::nlpbb_return_code(ctx, last, 0, false), -503) << c.what;
    }
}

/* The knapsack model's start point (all zero) is feasible: the initial task
 * finds an incumbent at once. The choice model's start point misses its
 * level row, and with rounding off its root is fractional; the parity model
 * has no integer point at all. */
TEST(NlpbbReturnCode, LimitsOnCraftedModels)
{
    struct Case {
        const char *what;
        minlpsuite::Model model;
        std::vector<Option> options;
        int expected;
        int incumbent;
    };
    const Case cases[] = {
        {"infeasible", minlpsuite::parity(), {}, -200, 0},
        {"node limit, incumbent", minlpsuite::knapsack(), {{"mip_maxnodes", 1}, {"mip_rounding", 0}}, -406, 1},
        {"node limit, no incumbent", minlpsuite::choice(), {{"mip_maxnodes", 1}, {"mip_rounding", 0}}, -416, 0},
        {"time limit, incumbent", minlpsuite::knapsack(), {{"mip_maxtime_real", 0.0, true}}, -401, 1},
        {"time limit, no incumbent", minlpsuite::parity(), {{"mip_maxtime_real", 0.0, true}}, -411, 0},
    };
    for (const Case &c : cases) {
        for (int threads : {1, 3}) {
            const RunResult r = nlpbb_test::run_model(c.model, threads, c.options);
            EXPECT_EQ(r.rc, c.expected) << c.what << " threads " << threads << "\n" << r.output;
            EXPECT_EQ(r.have_incumbent, c.incumbent) << c.what << " threads " << threads;
            if (c.incumbent) {
                EXPECT_LE(minlpsuite::maxViolation(c.model, r.x.data()), 1e-6) << c.what;
            }
        }
    }
}

} // namespace
