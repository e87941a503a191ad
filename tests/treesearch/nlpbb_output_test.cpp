/* nlpbb_output_test.cpp -- what a branch-and-bound run leaves behind: the
 * "NLPBB" block of the JSON run report, the debug log and the two Gantt
 * files; and a nested search (a child instance built for a sub-problem)
 * that must leave the parent's debug files alone. */
#include <gtest/gtest.h>

#include <cJSON.h>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "minlpSuite.h"
#include "nlpbb_run.h"
#include "testSupport.h"
#include "treesearch/machine_global_data.h"
#include "treesearch/subtree_task_nlpbb.h"

namespace {

using nlpbb_test::Option;

/* Runs the body with the temporary directory as working directory: the
 * debug and Gantt files are written there. */
template <class Body> void in_directory(const TempDir &dir, Body body)
{
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    body();
    std::filesystem::current_path(previous);
}

TEST(NlpbbOutput, JsonBlockDebugLogAndGanttFiles)
{
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    for (int threads : {1, 2}) {
        in_directory(dir, [&] {
            const nlpbb_test::RunResult r = nlpbb_test::run_model(
                minlpsuite::knapsack(), threads, {{"out_jsoninfo", 1}, {"mip_debug", 1}, {"mip_knapsack", 1}});
            EXPECT_EQ(r.rc, 0) << r.output;
        });
        const std::string json_text = readFile(dir.file("zelvio_solve.json"));
        cJSON *json = cJSON_Parse(json_text.c_str());
        ASSERT_NE(json, nullptr) << json_text;
        const cJSON *block = cJSON_GetObjectItemCaseSensitive(json, "NLPBB");
        ASSERT_NE(block, nullptr) << json_text;
        const cJSON *nodes = cJSON_GetObjectItemCaseSensitive(block, "NumberOfNodes");
        ASSERT_TRUE(cJSON_IsNumber(nodes));
        EXPECT_GE(nodes->valuedouble, 1.0);
        EXPECT_TRUE(cJSON_IsNumber(cJSON_GetObjectItemCaseSensitive(block, "HighestNodeDepth")));
        /* mip_restart is 1 by default. */
        EXPECT_TRUE(cJSON_IsNumber(cJSON_GetObjectItemCaseSensitive(block, "HasRestarted")));
        const cJSON *cuts = cJSON_GetObjectItemCaseSensitive(block, "Cuts");
        ASSERT_TRUE(cJSON_IsObject(cuts));
        const cJSON *knapsack = cJSON_GetObjectItemCaseSensitive(cuts, "Knapsack");
        ASSERT_TRUE(cJSON_IsObject(knapsack));
        EXPECT_TRUE(cJSON_IsNumber(cJSON_GetObjectItemCaseSensitive(knapsack, "Computed")));
        EXPECT_TRUE(cJSON_IsNumber(cJSON_GetObjectItemCaseSensitive(knapsack, "Added")));
        EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(cuts, "Clique"), nullptr);
        EXPECT_NE(cJSON_GetObjectItemCaseSensitive(json, "Bound1"), nullptr) << json_text;
        cJSON_Delete(json);

        const std::string log = readFile(dir.file("zdbg_mip.log"));
        EXPECT_NE(log.find("Start task root"), std::string::npos) << log;
        EXPECT_NE(log.find("Process node root"), std::string::npos);
        const std::string tasks = readFile(dir.file("zdbg_mip_gantt_tasks.csv"));
        EXPECT_EQ(tasks.rfind("TASK;POSITION;START;END;THREAD;TIME_STAMP;TARGETED_TIME_STAMP;NODE_ID;FATHER_NODE_ID;EXTRA\n", 0), 0u);
        EXPECT_NE(tasks.find("\ninitial;0;"), std::string::npos) << tasks;
        EXPECT_NE(tasks.find("\nroot;"), std::string::npos) << tasks;
        EXPECT_EQ(readFile(dir.file("zdbg_mip_gantt_time_stamp_changes.csv")).rfind("TIME_STAMP;START\n", 0), 0u);
    }
}

/* A child instance made for a sub-problem of the search inherits the
 * user's options; with mip_debug it would rewrite the parent's debug log
 * and Gantt files when it runs a search of its own. */
TEST(NlpbbOutput, NestedSearchLeavesParentDebugFilesAlone)
{
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    in_directory(dir, [&] {
        minlpsuite::Model model = minlpsuite::knapsack();
        const nlpbb_test::RunResult parent = nlpbb_test::run_model(model, 2, {{"mip_debug", 1}});
        ASSERT_EQ(parent.rc, 0) << parent.output;
        const std::string log_before = readFile("zdbg_mip.log");
        const std::string gantt_before = readFile("zdbg_mip_gantt_tasks.csv");
        ASSERT_FALSE(log_before.empty());

        minlpsuite::Instance inst;
        ASSERT_EQ(minlpsuite::build(model, inst), 0);
        ZV_set_int_param_by_name(inst.ctx, "mip_method", 1);
        /* A main instance is always one that is being solved: its model is
         * assembled. */
        ASSERT_EQ(ZV_solve(inst.ctx), 0);
        {
            zelvio::MachineGlobalData global(*inst.ctx, {});
            ZV_set_int_param_by_name(inst.ctx, "mip_debug", 1);
            zelvio::BuildContextUserParams params;
            params.global_data = &global;
            ZLV_context *child = zelvio::build_context(params, nullptr);
            ASSERT_NE(child, nullptr);
            int debug = -1;
            ZV_get_int_param_by_name(child, "mip_debug", &debug);
            EXPECT_EQ(debug, 0);
            /* Solve it as a sub-MIP heuristic would: integer again, no
             * callbacks into a search that does not run here. */
            ZV_set_newpt_callback(child, nullptr, nullptr);
            for (int j = 0; j < child->app_n; ++j) child->app_xType[j] = inst.ctx->app_xType[j];
            EXPECT_EQ(ZV_solve(child), 0);
            ZV_free(&child);
        }
        EXPECT_EQ(readFile("zdbg_mip.log"), log_before);
        EXPECT_EQ(readFile("zdbg_mip_gantt_tasks.csv"), gantt_before);
    });
}

} // namespace
