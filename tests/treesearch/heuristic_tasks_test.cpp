/* heuristic_tasks_test.cpp -- the heuristic tasks inside the parallel
 * branch and bound: with every heuristic switched on the team's convex
 * MINLP suite reaches the same optima as without them, a second run at the
 * same thread count gives the same result and node log, and the
 * "Heuristics statistics" block of the final report counts their calls. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "minlpSuite.h"
#include "nlpbb_run.h"

namespace {

using nlpbb_test::Option;
using nlpbb_test::expect_same_run;
using nlpbb_test::RunResult;

const std::vector<Option> kAllHeuristics = {{"mip_heuristic_feaspump", 1}, {"mip_heuristic_mpec", 1},
                                            {"mip_heuristic_diving", 31}, {"mip_heuristic_lns", 15},
                                            {"mip_rounding", 3}};
const std::vector<Option> kNoHeuristics = {{"mip_heuristic_feaspump", 0}, {"mip_heuristic_mpec", 0},
                                           {"mip_heuristic_diving", 0},   {"mip_heuristic_lns", 0},
                                           {"mip_heuristic_misqp", 0},    {"mip_rounding", 0}};

/* The calls of each line of the "Heuristics statistics" block, by the
 * line's name. */
std::map<std::string, long> heuristic_calls(const std::string &output)
{
    std::map<std::string, long> calls;
    const size_t at = output.find("Heuristics statistics");
    if (at == std::string::npos) return calls;
    std::istringstream in(output.substr(at));
    std::string line;
    std::getline(in, line); /* the title */
    std::getline(in, line); /* its rule */
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (line.empty() || eq == std::string::npos) break;
        std::string name = line.substr(0, eq);
        name.erase(name.find_last_not_of(' ') + 1);
        calls[name] = std::strtol(line.c_str() + eq + 1, nullptr, 10);
    }
    return calls;
}

TEST(HeuristicTasks, SuiteReachesTheSameOptimaDeterministically)
{
    std::map<std::string, long> total;
    int tags = 0; /* node-log lines whose new incumbent a heuristic task found */
    for (const minlpsuite::Model &model : minlpsuite::suite()) {
        const minlpsuite::Reference ref = minlpsuite::referenceOptimum(model);
        ASSERT_EQ(ref.failures, 0) << model.name;
        for (int threads : {1, 4}) {
            const std::string what = model.name + " threads " + std::to_string(threads);
            const RunResult plain = nlpbb_test::run_model(model, threads, kNoHeuristics);
            const RunResult first = nlpbb_test::run_model(model, threads, kAllHeuristics);
            const RunResult second = nlpbb_test::run_model(model, threads, kAllHeuristics);
            expect_same_run(first, second, what);
            EXPECT_EQ(first.rc, plain.rc) << what << "\n" << first.output;
            if (model.infeasible) {
                EXPECT_EQ(first.have_incumbent, 0) << what;
                continue;
            }
            EXPECT_NEAR(first.obj, ref.obj, 1e-5 * std::max(1.0, std::fabs(ref.obj))) << what << "\n"
                                                                                    << first.output;
            EXPECT_NEAR(first.obj, plain.obj, 1e-5 * std::max(1.0, std::fabs(ref.obj))) << what;
            EXPECT_LE(minlpsuite::maxViolation(model, first.x.data()), 1e-5) << what;
            for (const auto &entry : heuristic_calls(first.output)) total[entry.first] += entry.second;
            for (const std::string &line : first.node_log) {
                for (const char *tag : {" FP ", " MPEC ", " FDIV ", " VDIV ", " CDIV ", " GDIV ", " LDIV ", " RENS ",
                                        " RINS ", " LB ", " MUT "}) {
                    if (line.find(tag) != std::string::npos) tags += 1;
                }
            }
        }
    }
    for (const char *name : {"Feasibility pump", "MPEC heuristic"}) EXPECT_GT(total[name], 0) << name;
    long diving = 0;
    for (const auto &entry : total)
        if (entry.first.find("diving") != std::string::npos) diving += entry.second;
    EXPECT_GT(diving, 0);
    EXPECT_GT(tags, 0);
}

/* The repair of the user's start point: a rounding that is feasible gives
 * an "IRRD" solution, whose success starts the improvement heuristics; one
 * that is not hands the point to the pump and to local branching, as their
 * options allow. Everything else that could find a solution is off, so the
 * counts below come from the repair alone. */
TEST(HeuristicTasks, RepairPaths)
{
    /* Facility: three binaries (open) and their supplies; demand 6. */
    minlpsuite::Model feasible = minlpsuite::facility();
    feasible.x0 = {1, 1, 1, 6, 0, 0}; /* all open, one supplies all: the repair spreads it */
    minlpsuite::Model infeasible = minlpsuite::facility();
    infeasible.x0 = {0, 0, 0, 2, 2, 2}; /* all closed: no supply can meet the demand */
    const std::vector<Option> quiet = {{"mip_rounding", 0}, {"mip_heuristic_mpec", 0}, {"mip_heuristic_diving", 0},
                                       {"mip_heuristic_misqp", 0}};
    const struct {
        const char *what;
        const minlpsuite::Model *model;
        int feaspump, lns;
        const char *line;
        long min_calls, max_calls;
        bool irrd;
    } rows[] = {
        {"feasible rounding: IRRD, then mutation", &feasible, 0, 8, "Mutation heuristic", 1, 1000, true},
        {"feasible rounding: no pump from the repair", &feasible, 1, 0, "Feasibility pump", 1, 1, true},
        {"infeasible rounding: a second pump", &infeasible, 1, 0, "Feasibility pump", 2, 2, false},
        {"infeasible rounding: local branching", &infeasible, 0, 4, "Local Branching heuristic", 1, 1000, false},
        {"infeasible rounding: no mutation", &infeasible, 0, 8, "Mutation heuristic", 0, 0, false},
    };
    for (const auto &row : rows) {
        std::vector<Option> options = quiet;
        options.push_back({"mip_heuristic_feaspump", static_cast<double>(row.feaspump)});
        options.push_back({"mip_heuristic_lns", static_cast<double>(row.lns)});
        minlpsuite::Instance inst;
        ASSERT_EQ(minlpsuite::build(*row.model, inst), 0);
        ASSERT_EQ(ZV_set_mip_var_primal_init_values_all(inst.ctx, row.model->x0.data()), 0);
        const RunResult r = nlpbb_test::run_instance(inst.ctx, 1, options);
        const minlpsuite::Reference ref = minlpsuite::referenceOptimum(*row.model);
        EXPECT_NEAR(r.obj, ref.obj, 1e-5 * std::max(1.0, std::fabs(ref.obj))) << row.what;
        const std::map<std::string, long> calls = heuristic_calls(r.output);
        ASSERT_TRUE(calls.count(row.line)) << row.what << "\n" << r.output;
        EXPECT_GE(calls.at(row.line), row.min_calls) << row.what << "\n" << r.output;
        EXPECT_LE(calls.at(row.line), row.max_calls) << row.what << "\n" << r.output;
        bool irrd = false;
        for (const std::string &line : r.node_log) irrd = irrd || line.find("IRRD") != std::string::npos;
        EXPECT_EQ(irrd, row.irrd) << row.what << "\n" << r.output;
    }
}

/* Multistart: the relaxation solved from several drawn points; a convex
 * relaxation has one solution, so every repeat is dropped and one main-tree
 * search reaches the reference optimum, the same on a second run. */
TEST(HeuristicTasks, MultistartReachesTheOptimum)
{
    const std::vector<Option> options = {{"mip_multistart", 1}, {"ms_maxsolves", 4}};
    for (const minlpsuite::Model &model : {minlpsuite::sepQuad(), minlpsuite::facility(), minlpsuite::choice()}) {
        const minlpsuite::Reference ref = minlpsuite::referenceOptimum(model);
        for (int threads : {1, 4}) {
            const std::string what = model.name + " threads " + std::to_string(threads);
            const RunResult a = nlpbb_test::run_model(model, threads, options);
            EXPECT_EQ(a.rc, 0) << what << "\n" << a.output;
            EXPECT_NEAR(a.obj, ref.obj, 1e-5 * std::max(1.0, std::fabs(ref.obj))) << what << "\n" << a.output;
            expect_same_run(a, nlpbb_test::run_model(model, threads, options), what);
        }
    }
}

} // namespace
