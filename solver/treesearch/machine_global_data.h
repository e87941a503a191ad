/* machine_global_data.h -- the scheduler of the NLP branch and bound.
 *
 * It knows the main problem (the user's mixed-integer context), owns the
 * root nodes of the search trees (tree 0, the initial tree, and tree 1, the
 * main tree) and the cuts imported from the root, and carries node bounds,
 * pseudo-costs and every counter of the search from one time stamp to the
 * next. At each passage it merges the records, carries bounds up to the
 * roots, and at each logged passage writes the node log line, tests the
 * stopping rules and writes the results into the main context.
 *
 * Everything that tasks publish is folded in an order fixed by the tasks'
 * places in the genealogy (never by the order in which threads arrive), so
 * floating-point sums and ties between equal solutions come out the same on
 * every run. */
#ifndef TREESEARCH_MACHINE_GLOBAL_DATA_H
#define TREESEARCH_MACHINE_GLOBAL_DATA_H

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "context/zlvContext.h"
#include "minlp/minlpLinStore.h"
#include "treesearch/abstract_machine_global_data.h"
#include "treesearch/cut.h"
#include "treesearch/nlp_statistics.h"
#include "treesearch/node_manager.h"
#include "treesearch/pseudo_cost.h"
#include "treesearch/solution.h"
#include "treesearch/task_manager.h"

namespace zelvio {

class NodeNLPBB;

/* Seconds spent, and two counts: for a cut family the cuts computed and
 * added; for a heuristic the calls and the successes. */
struct ActivityCounter {
    double time = 0.0;
    int64_t count = 0;
    int64_t hits = 0;
    void add(const ActivityCounter &o)
    {
        time += o.time;
        count += o.count;
        hits += o.hits;
    }
};

/* Positions of the cut-family records. */
enum CutRecord : int {
    kCutRecordKnapsack = 0,
    kCutRecordClique,
    kCutRecordMir,
    kCutRecordZeroHalf,
    kCutRecordLiftProject,
    kCutRecordFamily6,
    kCutRecordFamily1,
    kNumCutRecords
};
/* The record of a cut family code (1 to 7); -1 for 0 and 8. */
int cut_record_of_family(int32_t family);

/* Positions of the heuristic records. */
enum HeuristicRecord : int {
    kHeurFeasibilityPump = 0,
    kHeurMpec,
    kHeurMisqp,
    kHeurRounding,
    kHeurFractionalDiving,
    kHeurVectorLengthDiving,
    kHeurCoefficientDiving,
    kHeurGuidedDiving,
    kHeurLineSearchDiving,
    kHeurRens,
    kHeurRins,
    kHeurLocalBranching,
    kHeurMutation,
    kHeurCrossover,
    kNumHeuristicRecords
};

/* Wall slot of the timer block with the seconds of strong branching. */
constexpr int kStrongBranchingTimerSlot = 32;
/* The timer slots the mixed-integer driver runs during the search. */
constexpr int kMipCpuTimerSlot = 2;
constexpr int kMipWallTimerSlot = 23;
constexpr int kEvalTotalTimerSlot = 5;

class MachineGlobalData : public treesearch::AbstractMachineGlobalData {
public:
    class TimeStampData : public AbstractTimeStampData {
    public:
        TimeStampData(MachineGlobalData &global_data, int32_t n);

        bool out_of_memory = false;
        /* A node's relaxation ended the search: -300 or -301 unbounded, -514
         * an integer value beyond the range of the search; 0 none. The most
         * negative code wins, whatever order the tasks publish in. */
        int32_t search_end_code = 0;
        std::vector<std::shared_ptr<NodeNLPBB>> updated_nodes;
        int64_t tree_index = -1;
        std::vector<VariablePseudoCostInformation> pseudo_costs;
        int32_t iterations_per_time_stamp = -1;
        ZelvioNlpStatistics statistics;
        bool last_node_objective_valid = false;
        double last_node_objective = 0.0;
        double node_solve_time = 0.0;
        double strong_branching_time = 0.0;
        int64_t strong_branching_evaluations = 0;
        ActivityCounter cuts[kNumCutRecords];
        ActivityCounter heuristics[kNumHeuristicRecords];

        /* What tasks publish here, keyed by the publishing task's place in
         * the genealogy; folded into the fields above, in key order, when
         * the clock passes into this time stamp. */
        std::map<std::string, std::vector<VariablePseudoCostInformation>> pending_pseudo_costs;
        std::map<std::string, std::shared_ptr<Solution>> pending_solutions;
        std::string last_node_objective_key;

        /* For a task publishing under the scheduler's lock. */
        void add_pseudo_costs(const std::string &key, const std::vector<VariablePseudoCostInformation> &costs);
        void offer_solution(const std::string &key, const std::shared_ptr<Solution> &solution);
        void set_last_node_objective(const std::string &key, bool have_value, double value);
        /* Folds the pending entries (merge step). */
        void fold_pending(const ZLV_context &main_context);
    };

    MachineGlobalData(ZLV_context &main_context, const Settings &settings);
    ~MachineGlobalData() override;

    std::unique_ptr<treesearch::AbstractMachineTaskManager> make_task_manager() override;
    std::unique_ptr<AbstractTimeStampData> make_time_stamp_data() override;
    void merge_time_stamp_data() override;
    /* Logs the time stamp just passed into, once per time stamp (and once
     * more when the search has finished): which time stamps a logged
     * passage spans depends on thread timing, the time stamps themselves
     * do not, so logging each one keeps the log and the stopping decisions
     * the same on every run. */
    void log_time_stamp() override;
    void release_available_tasks() override;

    std::shared_ptr<NodeNLPBB> create_root_node(int64_t tree_index);
    std::unique_ptr<treesearch::DfsLocalNodeManager> create_local_node_manager(std::shared_ptr<NodeNLPBB> root);
    void import_root_cuts(const MINLP_linear_store *store);
    /* Appends the stream's text to the debug log; under the scheduler's
     * lock. */
    void write_debug_log(const std::ostringstream &text);

    ZLV_context &get_main_context() const { return *main_context_; }
    /* Makes the copy of the main problem from which node contexts are built
     * during the search; called once before run. The node log writes the
     * main context's results while workers build contexts, so workers never
     * copy from the main context itself. */
    void make_problem_copy();
    /* The copy, or the main context when none was made. */
    ZLV_context &get_problem_source() const { return problem_copy_ != nullptr ? *problem_copy_ : *main_context_; }
    int64_t get_debug() const { return debug_; }
    int32_t get_status() const { return status_; }
    const std::vector<std::shared_ptr<Cut>> &get_root_cuts() const { return root_cuts_; }
    const std::vector<std::vector<std::shared_ptr<treesearch::AbstractNode>>> &get_root_nodes() const
    {
        return root_nodes_;
    }
    /* The record of the current time stamp (after run: the last one). */
    TimeStampData &get_current_data() { return static_cast<TimeStampData &>(get_time_stamp_data()); }
    /* After run: the record of the time stamp whose log stopped the search,
     * else the last one. Passages after a stop depend on which tasks
     * happened to have ended; the stopping time stamp does not. */
    TimeStampData &get_result_data()
    {
        return static_cast<TimeStampData &>(stop_time_stamp_ >= 0 ? get_time_stamp_data(stop_time_stamp_)
                                                                  : get_time_stamp_data());
    }
    int64_t get_log_calls() const { return log_calls_; }
    /* Whether a task could still start or publish: one is running, waits
     * for its time stamp or its predecessors, or is about to start. Under
     * the lock. */
    bool has_tasks_in_flight() const;
    /* The key under which a task publishes: its place in the genealogy. */
    static std::string publish_key(const treesearch::AbstractTask &task);

private:
    void print_header();
    void log_current_time_stamp();

    ZLV_context *problem_copy_ = nullptr;
    int64_t last_logged_time_stamp_ = -1;
    bool final_logged_ = false;
    int64_t stop_time_stamp_ = -1;

    Settings settings_copy_;
    ZLV_context *main_context_;
    int64_t bound_entries_ = 0;
    int64_t solution_entries_ = 0;
    std::vector<std::vector<std::shared_ptr<treesearch::AbstractNode>>> root_nodes_;
    int64_t debug_ = 0;
    std::ofstream debug_log_;
    double best_solution_value_;
    double best_bound_;
    int64_t log_interval_ = 1;
    int64_t next_log_nodes_ = 0;
    int64_t next_log_call_ = 0;
    int64_t log_calls_ = 0;
    bool thread_hint_checked_ = false;
    std::vector<std::shared_ptr<Cut>> root_cuts_;
    int32_t status_ = 0;
};

/* The task queue of the branch and bound: a heap in priority order, two
 * single-task slots for the large-neighbourhood tasks, and tasks of a tree
 * that has not become active held back. */
class MachineTaskManager : public treesearch::AbstractMachineTaskManager {
public:
    explicit MachineTaskManager(MachineGlobalData &global_data) : global_data_(global_data), heap_(&global_data) {}
    int64_t size() const override;
    void push(std::unique_ptr<treesearch::AbstractTask> task) override;
    std::unique_ptr<treesearch::AbstractTask> pop() override;

private:
    MachineGlobalData &global_data_;
    int64_t pop_count_ = 0;
    int64_t last_rens_pop_ = -99999;
    int64_t last_rins_pop_ = -99999;
    std::unique_ptr<treesearch::AbstractTask> rens_task_;
    std::unique_ptr<treesearch::AbstractTask> rins_task_;
    treesearch::BfsMachineTaskManager heap_;
};

} // namespace zelvio

#endif /* TREESEARCH_MACHINE_GLOBAL_DATA_H */
