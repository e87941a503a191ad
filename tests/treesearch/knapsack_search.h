/* knapsack_search.h -- a 0-1 knapsack branch and bound on the tree-search
 * framework, with an entry that maps the outcome of a search to a return
 * code as the solver's entries do. Tasks sleep for random times so that the
 * order in which threads get through them changes from run to run, while
 * the durations in time stamps stay fixed by the problem's seed. */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace treesearch_test {

struct KnapsackProblem {
    std::vector<int64_t> weights; /* sorted by value per weight, best first */
    std::vector<int64_t> values;
    int64_t capacity = 0;

    static KnapsackProblem random(int items, uint64_t seed);
    /* The optimum by dynamic programming over the capacity. */
    int64_t optimum() const;
};

struct KnapsackOptions {
    int64_t threads = 8;
    int64_t tasks_per_time_stamp = 8;
    uint64_t duration_seed = 1; /* task durations 1 to 3 */
    uint64_t sleep_seed = 0;    /* sleeps of 0 to max_sleep_us per node */
    int max_sleep_us = 200;
    std::string gantt_base;
    /* The first node processed at this depth fails, with a runtime error or
     * an allocation failure; -1: no failure. */
    int fail_at_depth = -1;
    bool fail_with_bad_alloc = false;
    /* The first node processed at this depth raises one interrupt signal;
     * -1: none. */
    int interrupt_at_depth = -1;
};

struct KnapsackResult {
    int status = 0; /* 0, -504 interrupted, -503 or -600 failure */
    std::string message;
    int64_t best_value = -1;
    std::string best_items; /* '0'/'1' per item */
    std::vector<std::string> pool; /* "value:items", best first */
    int64_t processed_nodes = 0;
    int64_t created_nodes = 0;
    int64_t max_depth = 0;
    int64_t finished_tasks = 0;
};

KnapsackResult solve_knapsack(const KnapsackProblem &problem, const KnapsackOptions &options);

} // namespace treesearch_test
