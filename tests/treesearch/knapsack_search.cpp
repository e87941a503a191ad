/* knapsack_search.cpp -- the knapsack branch and bound of the tests.
 *
 * A node fixes the first `depth` items (sorted by value per weight); its
 * bound is the fractional fill of the rest. Tasks prune with the best value
 * of their starting time stamp and their own finds only, which is what
 * makes the node counts reproducible. */
#include "knapsack_search.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <chrono>
#include <numeric>
#include <random>
#include <stdexcept>
#include <thread>

#include "treesearch/subtree_task.h"

namespace treesearch_test {

using namespace treesearch;

namespace {

// The result depends on the order of the calls, and overflow simply wraps because the arithmetic
// is unsigned.
uint64_t mix(uint64_t h, uint64_t v)
{
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h * 0xff51afd7ed558ccdULL;
}

// Reading the bytes as unsigned gives the same hash whether or not plain char is signed. An empty
// text returns the seed itself.
uint64_t hash_text(const std::string &s, uint64_t seed)
{
    uint64_t h = seed;
    for (unsigned char c : s) h = mix(h, c);
    return h;
}

class KnapsackSolution : public AbstractSolution {
public:
    KnapsackSolution(int64_t value, std::string items) : value(value), items(std::move(items)) {}
    /* Equal values are ordered by their item sets, so only identical
     * solutions are equivalent and the pool does not depend on which task
     * published first. */
    bool is_better_than(const AbstractSolution &other) const override
    {
        // The cast is unchecked, so a pool may hold nothing but KnapsackSolution objects.
        const auto &o = static_cast<const KnapsackSolution &>(other);
        // At equal value the smaller string wins: "011" is better than "101".
        return value > o.value || (value == o.value && items < o.items);
    }
    const int64_t value;
    const std::string items;
};

// The length of items is the index of the next item to decide, and weight and value are the sums
// over the items taken so far. Whoever creates a node fills these first and then sets upper, which
// get_bound only hands out.
class KnapsackNode : public AbstractNode {
public:
    double get_bound() const override { return upper; }
    int64_t weight = 0;
    int64_t value = 0;
    std::string items; /* decisions on the first `depth` items */
    double upper = 0.0;
};

// Fills the remaining room in item order and takes a fraction of the first item that does not fit.
// With capacity 10, weights 6 and 8 and values 12 and 8, an empty node gets 12 + 8 * 4 / 8 = 16.
// This bounds the subtree only while the items are sorted by falling value per weight.
double upper_bound(const KnapsackProblem &p, const KnapsackNode &n)
{
    double bound = static_cast<double>(n.value);
    int64_t room = p.capacity - n.weight;
    for (size_t i = n.items.size(); i < p.weights.size() && room > 0; ++i) {
        if (p.weights[i] <= room) {
            room -= p.weights[i];
            bound += static_cast<double>(p.values[i]);
        } else {
            bound += static_cast<double>(p.values[i]) * static_cast<double>(room) / static_cast<double>(p.weights[i]);
            room = 0;
        }
    }
    return bound;
}

class KnapsackScheduler : public AbstractMachineGlobalData {
public:
    using AbstractMachineGlobalData::AbstractMachineGlobalData;
    void log_time_stamp() override {}
    int64_t finished() const { return number_of_finished_tasks_; }
};

class KnapsackTask : public AbstractSubtreeTask {
public:
    // AbstractTask is a virtual base, so this most derived class has to construct it itself. The
    // problem and the options are kept as references and must outlive every task.
    KnapsackTask(AbstractMachineGlobalData &global_data, const KnapsackProblem &problem,
                 const KnapsackOptions &options, std::shared_ptr<AbstractNode> root,
                 const DfsLocalNodeManager::Parameters &limits)
        : AbstractTask(global_data),
          AbstractSubtreeTask(std::make_unique<DfsLocalNodeManager>(std::move(root), limits)), problem_(problem),
          options_(options)
    {
    }

    // Gives 1, 2 or 3, drawn from the task's id and the seed rather than from a clock, so that
    // measured time has no part in it.
    int64_t get_duration() const override
    {
        return 1 + static_cast<int64_t>(hash_text(get_string_id(), options_.duration_seed) % 3);
    }

    std::vector<double> get_priority() const override
    {
        return {-static_cast<const KnapsackNode &>(*node_manager_->get_root()).upper};
    }

    std::string get_extra_info() const override { return "processed=" + std::to_string(number_of_processed_nodes); }

    void on_start() override
    {
        // Read once, from the pool of the starting time stamp; later finds of other tasks are not
        // looked up. With an empty pool best_value_ stays at -1, below every possible value, so
        // that even a solution worth 0 is not pruned.
        auto best = global_data_.get_starting_time_stamp_data(*this).solution_pool->get_best_solution();
        if (best) best_value_ = static_cast<const KnapsackSolution &>(*best).value;
    }

    std::vector<std::shared_ptr<AbstractNode>> process_node(std::shared_ptr<AbstractNode> node) override
    {
        auto &n = static_cast<KnapsackNode &>(*node);
        if (options_.max_sleep_us > 0) {
            // The sleep is derived from the node's id, so it varies between nodes but repeats for
            // the same node and seed. A max_sleep_us of 20 gives 0 to 20 microseconds.
            const uint64_t r = hash_text(n.get_string_id(), options_.sleep_seed);
            const auto span = static_cast<uint64_t>(options_.max_sleep_us + 1);
            std::this_thread::sleep_for(std::chrono::microseconds(r % span));
        }
        // The interrupt and the failure come before the pruning test, so a node at the chosen
        // depth triggers them even if its bound would discard it.
        if (options_.interrupt_at_depth == n.depth) {
            /* Once per process: a second interrupt would end it. */
            static std::atomic<bool> raised{false};
            // exchange returns the old value, so of several threads arriving together just one
            // raises the signal.
            if (!raised.exchange(true)) std::raise(SIGINT);
        }
        if (options_.fail_at_depth == n.depth) {
            if (options_.fail_with_bad_alloc) throw std::bad_alloc();
            throw std::runtime_error("injected failure at node " + n.get_string_id());
        }
        /* A task that has worked a while hands its results in one time stamp
         * later, as long sub-solves do. */
        if (number_of_processed_nodes == 6) global_data_.change_targeted_time_stamp(*this, 1);

        // Values are whole numbers, so a bound of 57.8 allows 57 at most, and a best value of 57
        // already discards the node.
        if (static_cast<int64_t>(n.upper) <= best_value_) return {};
        // Done before the test for a leaf, so that a node with all items decided offers its own
        // item set as well.
        round_greedily(n);
        const size_t level = n.items.size();
        if (level == problem_.weights.size()) return {};

        std::vector<std::shared_ptr<AbstractNode>> children;
        for (int take = 0; take <= 1; ++take) {
            // Leaving the item out is always possible, so an undecided node has one or two
            // children.
            if (take && n.weight + problem_.weights[level] > problem_.capacity) continue;
            auto child = std::make_shared<KnapsackNode>();
            child->father = node;
            child->depth = n.depth + 1;
            child->child_index = static_cast<int64_t>(children.size());
            child->weight = n.weight + (take ? problem_.weights[level] : 0);
            child->value = n.value + (take ? problem_.values[level] : 0);
            child->items = n.items + (take ? '1' : '0');
            // Must follow the three assignments above, since upper_bound reads weight, value and
            // items.
            child->upper = upper_bound(problem_, *child);
            children.push_back(child);
        }
        // A second pass, because the number of children is known only now: two children get 1 and
        // 0, a single one gets 0.
        for (size_t i = 0; i < children.size(); ++i)
            children[i]->number_of_younger_siblings = static_cast<int64_t>(children.size() - 1 - i);
        return children;
    }

    void update_time_stamp_data(AbstractMachineGlobalData::AbstractTimeStampData &data) override
    {
        // The task's finds stay in found_ until this call puts them into the pool, where tasks
        // starting from that data can see them.
        for (const auto &s : found_) data.solution_pool->add_solution(s);
    }

    std::unique_ptr<AbstractTask> new_subtree_task(std::shared_ptr<AbstractNode> node) override
    {
        // Later tasks are limited by nodes and siblings, the first one in solve_knapsack by depth.
        // The new task does not inherit best_value_; its own on_start looks it up.
        DfsLocalNodeManager::Parameters limits;
        limits.max_processed_nodes = 30;
        limits.max_younger_siblings = 3;
        return std::make_unique<KnapsackTask>(global_data_, problem_, options_, std::move(node), limits);
    }

private:
    /* The node's decisions, then every further item that fits. */
    void round_greedily(const KnapsackNode &n)
    {
        int64_t weight = n.weight, value = n.value;
        std::string items = n.items;
        for (size_t i = items.size(); i < problem_.weights.size(); ++i) {
            // Unlike upper_bound, this goes on after an item that does not fit: with capacity 10
            // and weights 6, 8 and 3 it gives "101".
            const bool take = weight + problem_.weights[i] <= problem_.capacity;
            if (take) {
                weight += problem_.weights[i];
                value += problem_.values[i];
            }
            items += take ? '1' : '0';
        }
        /* Every rounding is offered, so that the pools fill up and their
         * order is put to the test. */
        found_.push_back(std::make_shared<KnapsackSolution>(value, items));
        // Later nodes of this task are pruned against this value at once, before anything is
        // published.
        best_value_ = std::max(best_value_, value);
    }

    const KnapsackProblem &problem_;
    const KnapsackOptions &options_;
    int64_t best_value_ = -1;
    std::vector<std::shared_ptr<AbstractSolution>> found_;
};

} // namespace

KnapsackProblem KnapsackProblem::random(int items, uint64_t seed)
{
    // The engine's output is fixed by the standard, that of the library's distributions is not, so
    // plain remainders keep a seed's problem the same on every platform. Weights lie in 10 to 99,
    // values 0 to 39 above the weight.
    std::mt19937_64 engine(seed);
    std::vector<std::pair<int64_t, int64_t>> wv;
    int64_t total = 0;
    for (int i = 0; i < items; ++i) {
        const int64_t w = 10 + static_cast<int64_t>(engine() % 90);
        const int64_t v = w + static_cast<int64_t>(engine() % 40); /* correlated: hard for the bound */
        wv.emplace_back(w, v);
        total += w;
    }
    // Sorts by falling value per weight, as upper_bound needs. Cross-multiplying avoids rounding:
    // value 30 at weight 10 precedes 50 at 20, since 600 > 500. Equal ratios keep the order of
    // drawing.
    std::stable_sort(wv.begin(), wv.end(),
                     [](const auto &a, const auto &b) { return a.second * b.first > b.second * a.first; });
    KnapsackProblem p;
    for (const auto &e : wv) {
        p.weights.push_back(e.first);
        p.values.push_back(e.second);
    }
    p.capacity = total / 2;
    return p;
}

int64_t KnapsackProblem::optimum() const
{
    // best[c] is the highest value within weight c, found by dynamic programming without any of
    // the search code.
    std::vector<int64_t> best(static_cast<size_t>(capacity) + 1, 0);
    // The capacities run downwards so that best[c - weight] does not contain item i yet; upwards
    // an item could be taken twice.
    for (size_t i = 0; i < weights.size(); ++i)
        for (int64_t c = capacity; c >= weights[i]; --c)
            best[c] = std::max(best[c], best[c - weights[i]] + values[i]);
    return best[capacity];
}

KnapsackResult solve_knapsack(const KnapsackProblem &problem, const KnapsackOptions &options)
{
    KnapsackResult result;
    try {
        AbstractMachineGlobalData::Settings settings;
        settings.number_of_threads = options.threads;
        settings.number_of_tasks_per_time_stamp = options.tasks_per_time_stamp;
        settings.gantt_base_name = options.gantt_base;
        KnapsackScheduler scheduler(settings);

        auto root = std::make_shared<KnapsackNode>();
        // No process_node call creates the root, so its bound is set here; the first task's
        // priority reads it.
        root->upper = upper_bound(problem, *root);
        DfsLocalNodeManager::Parameters limits;
        limits.max_relative_depth = 3;
        scheduler.add_task(nullptr, std::make_unique<KnapsackTask>(scheduler, problem, options, root, limits));
        scheduler.run();

        // The data belongs to the scheduler, which ends with this block, so the results are copied
        // out, each pool entry as value, colon and items.
        const auto &data = scheduler.get_time_stamp_data();
        for (const auto &s : *data.solution_pool) {
            const auto &k = static_cast<const KnapsackSolution &>(*s);
            result.pool.push_back(std::to_string(k.value) + ":" + k.items);
        }
        if (auto best = data.solution_pool->get_best_solution()) {
            result.best_value = static_cast<const KnapsackSolution &>(*best).value;
            result.best_items = static_cast<const KnapsackSolution &>(*best).items;
        }
        result.processed_nodes = data.number_of_processed_nodes;
        result.created_nodes = data.number_of_created_nodes;
        result.max_depth = data.max_depth;
        result.finished_tasks = scheduler.finished();
        // An interrupted search still reports the pool and the counts it reached.
        result.status = scheduler.is_interrupted() ? -504 : 0;
    } catch (const std::exception &e) {
        // The exception is still current only inside this handler. If run() threw, the pool and
        // the counts keep their initial values.
        result.status = failure_status(std::current_exception());
        result.message = e.what();
    }
    return result;
}

} // namespace treesearch_test
