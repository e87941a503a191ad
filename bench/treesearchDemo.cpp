/* treesearchDemo.cpp -- a 0-1 knapsack branch and bound on the parallel
 * tree-search framework. Each node sleeps a random time, so threads get
 * through the tasks in a different order on every run; the answer, the node
 * counts and the Gantt chart (without its times and threads) stay the same.
 * Prints the trace of each passage of a time stamp and writes
 * zdbg_mip_gantt_tasks.csv and zdbg_mip_gantt_time_stamp_changes.csv in the
 * current directory.
 *
 *   treesearchDemo [threads [items [seed [tasks_per_time_stamp [max_sleep_us]]]]]
 *                  (defaults 4 30 1 8 2000)
 *
 * Ctrl-C once stops the search at the end of a task (return code -504);
 * twice ends the program. */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "treesearch/subtree_task.h"

namespace {

using namespace treesearch;

// Builds a random knapsack instance, searches it with subtree tasks run by a scheduler, and prints
// the result beside a dynamic programming optimum. Tasks share results through the solution pool
// alone: on_start copies the best pooled value, process_node prunes against that private copy and
// raises it, and update_time_stamp_data adds the packings found. Each node carries a fractional
// bound, which relies on the item order that make_problem sets up. Problem and Config are held by
// reference in the tasks, so both must outlive the scheduler.
struct Problem {
    std::vector<int64_t> weight, value; /* by value per weight, best first */
    int64_t capacity = 0;
};

struct Config {
    int64_t threads = 4;
    int items = 30;
    uint64_t seed = 1;
    int64_t tasks_per_time_stamp = 8;
    int max_sleep_us = 2000;
};

// Weights run from 10 to 99 and values exceed them by 0 to 39. The standard fixes the output of
// mt19937_64, so plain remainders give the same instance for a seed on every platform; the
// library's distributions do not promise that.
Problem make_problem(int items, uint64_t seed)
{
    std::mt19937_64 engine(seed);
    std::vector<std::pair<int64_t, int64_t>> wv;
    int64_t total = 0;
    for (int i = 0; i < items; ++i) {
        const int64_t w = 10 + static_cast<int64_t>(engine() % 90);
        wv.emplace_back(w, w + static_cast<int64_t>(engine() % 40));
        total += w;
    }
    // Compares value per weight by cross-multiplying, which avoids division. Weight 10, value 15
    // goes before weight 20, value 28, because 15 * 20 = 300 exceeds 28 * 10 = 280. Ties keep
    // their generated order.
    std::stable_sort(wv.begin(), wv.end(), [](auto &a, auto &b) { return a.second * b.first > b.second * a.first; });
    Problem p;
    for (auto &e : wv) {
        p.weight.push_back(e.first);
        p.value.push_back(e.second);
    }
    p.capacity = total / 2;
    return p;
}

int64_t optimum_by_dp(const Problem &p)
{
    std::vector<int64_t> best(static_cast<size_t>(p.capacity) + 1, 0);
    // After item i, best[c] is the largest value of the items so far within weight c. Capacities
    // run downwards so that best[c - weight] still excludes item i. Going upwards, an item of
    // weight 3 and value 5 would count twice at capacity 6 and give 10.
    for (size_t i = 0; i < p.weight.size(); ++i)
        for (int64_t c = p.capacity; c >= p.weight[i]; --c)
            best[c] = std::max(best[c], best[c - p.weight[i]] + p.value[i]);
    return best[p.capacity];
}

// Depends on the bytes and the seed alone, so task durations repeat between runs; std::hash gives
// no such promise.
uint64_t hash_text(const std::string &s, uint64_t seed)
{
    uint64_t h = seed ^ 0xcbf29ce484222325ULL;
    for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ULL;
    return h ^ (h >> 29);
}

/* Better: larger value; equal values by item set, so that only identical
 * packings are equivalent and pools do not depend on publishing order. */
class Packing : public AbstractSolution {
public:
    Packing(int64_t value, std::string items) : value(value), items(std::move(items)) {}
    bool is_better_than(const AbstractSolution &other) const override
    {
        // The cast is unchecked, so the pool may hold nothing but Packing objects.
        const auto &o = static_cast<const Packing &>(other);
        return value > o.value || (value == o.value && items < o.items);
    }
    const int64_t value;
    const std::string items;
};

/* Decisions on the first `depth` items; the bound is the fractional fill. */
class Node : public AbstractNode {
public:
    double get_bound() const override { return upper; }
    int64_t weight = 0, value = 0;
    // One '0' or '1' per decided item, so its length is also the index of the next item to decide.
    std::string items;
    double upper = 0.0;
};

// Fills the remaining room in item order and cuts the last item to fit. This is an upper bound
// only because the items are sorted by value per weight. With room 15 and items of weight 10,
// value 15 and weight 20, value 28, it adds 15 + 28 * 5 / 20 = 22.
double fractional_bound(const Problem &p, const Node &n)
{
    double bound = static_cast<double>(n.value);
    int64_t room = p.capacity - n.weight;
    for (size_t i = n.items.size(); i < p.weight.size() && room > 0; ++i) {
        const int64_t w = std::min(room, p.weight[i]);
        // Multiplying before dividing keeps whole items exact integers, which the truncation in
        // process_node relies on.
        bound += static_cast<double>(p.value[i]) * static_cast<double>(w) / static_cast<double>(p.weight[i]);
        room -= w;
    }
    return bound;
}

class KnapsackTask : public AbstractSubtreeTask {
public:
    // AbstractTask is a virtual base, so this most derived class has to construct it itself.
    KnapsackTask(AbstractMachineGlobalData &g, const Problem &p, const Config &c, std::shared_ptr<AbstractNode> root,
                 const DfsLocalNodeManager::Parameters &limits)
        : AbstractTask(g), AbstractSubtreeTask(std::make_unique<DfsLocalNodeManager>(std::move(root), limits)),
          problem_(p), config_(c)
    {
    }

    /* 1 to 3 time stamps, fixed by the problem's seed. */
    int64_t get_duration() const override
    {
        return 1 + static_cast<int64_t>(hash_text(get_string_id(), config_.seed) % 3);
    }
    std::vector<double> get_priority() const override { return {-node_manager_->get_root()->get_bound()}; }
    std::string get_extra_info() const override { return "nodes=" + std::to_string(number_of_processed_nodes); }

    void on_start() override
    {
        // Reads the data of the task's starting time stamp, so pruning does not depend on what
        // other threads have found meanwhile.
        auto best = global_data_.get_starting_time_stamp_data(*this).solution_pool->get_best_solution();
        if (best) best_ = static_cast<const Packing &>(*best).value;
    }

    std::vector<std::shared_ptr<AbstractNode>> process_node(std::shared_ptr<AbstractNode> node) override
    {
        // One generator per thread needs no lock. It affects the sleep alone, never the search.
        static thread_local std::mt19937 sleeper(std::random_device{}());
        // The + 1 makes the maximum reachable and keeps the divisor nonzero when the maximum is 0.
        std::this_thread::sleep_for(std::chrono::microseconds(sleeper() % (config_.max_sleep_us + 1)));
        auto &n = static_cast<Node &>(*node);
        // Values are integers, so the bound can be truncated: with an upper of 22.7 and a best of
        // 22, nothing below this node can improve. Subtrees that could only tie are dropped too.
        if (static_cast<int64_t>(n.upper) <= best_) return {};
        // Must come before branching, because a node with all items decided gets no children and
        // its packing is recorded only here.
        round(n);
        const size_t level = n.items.size();
        std::vector<std::shared_ptr<AbstractNode>> children;
        for (int take = 0; take <= 1 && level < problem_.weight.size(); ++take) {
            // Skipping overweight children keeps every node within capacity, so the room in
            // fractional_bound never starts negative.
            if (take && n.weight + problem_.weight[level] > problem_.capacity) continue;
            auto c = std::make_shared<Node>();
            c->father = node;
            c->depth = n.depth + 1;
            c->child_index = static_cast<int64_t>(children.size());
            c->weight = n.weight + (take ? problem_.weight[level] : 0);
            c->value = n.value + (take ? problem_.value[level] : 0);
            c->items = n.items + (take ? '1' : '0');
            // Needs the child's weight, value and items, so it comes after them.
            c->upper = fractional_bound(problem_, *c);
            children.push_back(c);
        }
        // A second pass, since the number of children is known only now. Of two children the first
        // gets 1 and the last 0.
        for (size_t i = 0; i < children.size(); ++i)
            children[i]->number_of_younger_siblings = static_cast<int64_t>(children.size() - 1 - i);
        return children;
    }

    void update_time_stamp_data(AbstractMachineGlobalData::AbstractTimeStampData &data) override
    {
        for (auto &s : found_) data.solution_pool->add_solution(s);
    }

    std::unique_ptr<AbstractTask> new_subtree_task(std::shared_ptr<AbstractNode> node) override
    {
        DfsLocalNodeManager::Parameters limits;
        limits.max_processed_nodes = 40;
        limits.max_younger_siblings = 3;
        return std::make_unique<KnapsackTask>(global_data_, problem_, config_, std::move(node), limits);
    }

private:
    /* The node's decisions, then every further item that fits. */
    void round(const Node &n)
    {
        int64_t weight = n.weight, value = n.value;
        std::string items = n.items;
        // Does not stop at an item that is too heavy; a later, lighter one may still fit.
        for (size_t i = items.size(); i < problem_.weight.size(); ++i) {
            const bool take = weight + problem_.weight[i] <= problem_.capacity;
            weight += take ? problem_.weight[i] : 0;
            value += take ? problem_.value[i] : 0;
            items += take ? '1' : '0';
        }
        // The strict test makes the values in found_ increase, with best_ equal to the last one
        // added.
        if (value > best_) {
            best_ = value;
            found_.push_back(std::make_shared<Packing>(value, items));
        }
    }

    const Problem &problem_;
    const Config &config_;
    // Below the value of any packing, so with an empty pool even a packing worth 0 is recorded.
    int64_t best_ = -1;
    std::vector<std::shared_ptr<AbstractSolution>> found_;
};

/* The search's entry: 0, -504 when interrupted, -503 or -600 when a task
 * failed. */
int solve(const Problem &problem, const Config &config)
{
    try {
        AbstractMachineGlobalData::Settings settings;
        settings.number_of_threads = config.threads;
        settings.number_of_tasks_per_time_stamp = config.tasks_per_time_stamp;
        settings.gantt_base_name = "zdbg_mip_gantt";
        AbstractMachineGlobalData scheduler(settings);
        // No item is decided yet, so the bound covers the whole problem. It must be set by hand,
        // as a new Node starts with 0.
        auto root = std::make_shared<Node>();
        root->upper = fractional_bound(problem, *root);
        DfsLocalNodeManager::Parameters limits;
        limits.max_relative_depth = 3;
        scheduler.add_task(nullptr, std::make_unique<KnapsackTask>(scheduler, problem, config, root, limits));
        scheduler.run();

        const auto &data = scheduler.get_time_stamp_data();
        std::printf("\nProcessed nodes: %lld  created nodes: %lld  deepest node: %lld\n",
                    static_cast<long long>(data.number_of_processed_nodes),
                    static_cast<long long>(data.number_of_created_nodes), static_cast<long long>(data.max_depth));
        // The pool can be empty, for example after an early interrupt; the line is then left out.
        if (auto best = data.solution_pool->get_best_solution()) {
            const auto &b = static_cast<const Packing &>(*best);
            std::printf("Best packing: value %lld, items %s\n", static_cast<long long>(b.value), b.items.c_str());
        }
        std::printf("Optimum by dynamic programming: %lld\n", static_cast<long long>(optimum_by_dp(problem)));
        return scheduler.is_interrupted() ? -504 : 0;
    } catch (const std::exception &e) {
        std::printf("Search failed: %s\n", e.what());
        // std::current_exception returns the caught exception only while the handler runs, so the
        // call belongs inside it.
        return failure_status(std::current_exception());
    }
}

} // namespace

int main(int argc, char **argv)
{
    Config config;
    // strtol yields 0 for text that is not a number, which the lower limit turns into 1.
    if (argc > 1) config.threads = std::max(1L, std::strtol(argv[1], nullptr, 10));
    if (argc > 2) config.items = std::clamp(static_cast<int>(std::strtol(argv[2], nullptr, 10)), 1, 60);
    if (argc > 3) config.seed = std::strtoull(argv[3], nullptr, 10);
    if (argc > 4) config.tasks_per_time_stamp = std::max(1L, std::strtol(argv[4], nullptr, 10));
    if (argc > 5) config.max_sleep_us = std::clamp(static_cast<int>(std::strtol(argv[5], nullptr, 10)), 0, 1000000);
    const Problem problem = make_problem(config.items, config.seed);
    std::printf("Knapsack of %d items, capacity %lld; %lld threads, %lld tasks per time stamp\n\n", config.items,
                static_cast<long long>(problem.capacity), static_cast<long long>(config.threads),
                static_cast<long long>(config.tasks_per_time_stamp));
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const int status = solve(problem, config);
    std::printf("Return code %d after %.3f s; Gantt data in zdbg_mip_gantt_tasks.csv and "
                "zdbg_mip_gantt_time_stamp_changes.csv\n",
                status, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    // Exit statuses are commonly cut to eight bits, so codes such as -504 are reduced to 1.
    return status == 0 ? 0 : 1;
}
