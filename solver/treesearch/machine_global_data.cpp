/* machine_global_data.cpp -- construction of the branch and bound's
 * scheduler, its roots, root cuts, time-stamp records and their merge, and
 * its task queue. The node log is in node_log.cpp. */
#include "treesearch/machine_global_data.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <limits>
#include <new>
#include <stdexcept>

#include "context/zlvOutput.h"
#include "minlp/minlpDriver.h"
#include "api/zelvio.h"
#include "child/zlvChild.h"
#include "treesearch/nlpbb_node.h"
#include "treesearch/zelvio_task.h"

namespace zelvio {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

bool minimizing(const ZLV_context &ctx) { return ctx.objGoal == 0; }

// Without a type array no variable counts as integer, and the pseudo-cost sums below then skip all
// of them.
bool is_integer_type(const ZLV_context &ctx, int32_t j)
{
    return ctx.app_xType != nullptr && (ctx.app_xType[j] == 1 || ctx.app_xType[j] == 2);
}

} // namespace

// The result serves as an index into the cut records, so a caller has to handle the -1 of an
// unlisted family first.
int cut_record_of_family(int32_t family)
{
    switch (family) {
    case kCutKnapsackCover: return kCutRecordKnapsack;
    case kCutClique: return kCutRecordClique;
    case kCutMixedIntegerRounding: return kCutRecordMir;
    case kCutZeroHalf: return kCutRecordZeroHalf;
    case kCutLiftAndProject: return kCutRecordLiftProject;
    case kCutPoolType4: return kCutRecordFamily6;
    case kCutOther: return kCutRecordFamily1;
    default: return -1;
    }
}

/* ---- Time-stamp records ---------------------------------------------------- */

MachineGlobalData::TimeStampData::TimeStampData(MachineGlobalData &global_data, int32_t n)
    : AbstractTimeStampData(global_data), pseudo_costs(static_cast<size_t>(std::max(n, 0)))
{
}

// Costs are collected under the task's key instead of going straight into pseudo_costs, because
// floating-point sums depend on their order and threads arrive in any order. Several calls with
// one key add up, and the slot grows to the longest vector seen.
void MachineGlobalData::TimeStampData::add_pseudo_costs(const std::string &key,
                                                        const std::vector<VariablePseudoCostInformation> &costs)
{
    std::vector<VariablePseudoCostInformation> &slot = pending_pseudo_costs[key];
    if (slot.size() < costs.size()) slot.resize(costs.size());
    for (size_t j = 0; j < costs.size(); ++j) slot[j] += costs[j];
}

void MachineGlobalData::TimeStampData::offer_solution(const std::string &key, const std::shared_ptr<Solution> &solution)
{
    if (!solution) return;
    std::shared_ptr<Solution> &slot = pending_solutions[key];
    // A key holds one solution, the best offered under it; on a tie the earlier one stays.
    if (!slot || solution->is_better_than(*slot)) slot = solution;
}

void MachineGlobalData::TimeStampData::set_last_node_objective(const std::string &key, bool have_value, double value)
{
    /* Of several tasks ending together, the one last in genealogy order
     * counts, whatever thread came last. */
    if (last_node_objective_valid && key < last_node_objective_key) return;
    last_node_objective_valid = true;
    last_node_objective_key = key;
    if (have_value) last_node_objective = value;
}

// Moves the per-task contributions into the shared totals in key order, so sums and pool contents
// do not depend on thread timing. Costs of continuous variables are discarded. Clearing both
// collections keeps a second call from counting anything twice.
void MachineGlobalData::TimeStampData::fold_pending(const ZLV_context &main)
{
    for (const auto &entry : pending_pseudo_costs) {
        const std::vector<VariablePseudoCostInformation> &costs = entry.second;
        for (size_t j = 0; j < costs.size() && j < pseudo_costs.size(); ++j)
            if (is_integer_type(main, static_cast<int32_t>(j))) pseudo_costs[j] += costs[j];
    }
    pending_pseudo_costs.clear();
    for (const auto &entry : pending_solutions) solution_pool->add_solution(entry.second);
    pending_solutions.clear();
}

/* ---- Construction ---------------------------------------------------------- */

MachineGlobalData::MachineGlobalData(ZLV_context &main_context, const Settings &settings)
    : AbstractMachineGlobalData(settings), settings_copy_(settings), main_context_(&main_context),
      best_solution_value_(minimizing(main_context) ? kInf : -kInf),
      best_bound_(minimizing(main_context) ? -kInf : kInf)
{
    ZLV_context &ctx = main_context;
    // A setting of 1 or more wins. Otherwise the interval shrinks as the problem grows: 100
    // variables give 1000, 101 give 100, and 10001 give 1.
    if (ctx.mip_outinterval >= 1) log_interval_ = ctx.mip_outinterval;
    else if (ctx.app_n <= 100) log_interval_ = 1000;
    else if (ctx.app_n <= 1000) log_interval_ = 100;
    else if (ctx.app_n <= 10000) log_interval_ = 10;
    else log_interval_ = 1;

    debug_ = ctx.mip_debug;
    if (debug_ == 1) {
        /* The driver of this solve may hold the file already (it has written
         * the root's rows into it): then we add to it, after its flushed
         * part, instead of cutting it off. */
        FILE *driver_file = ctx.minlpSolver != nullptr ? ctx.minlpSolver->debugFile : nullptr;
        if (driver_file != nullptr) std::fflush(driver_file);
        const bool driver_has_file = driver_file != nullptr;
        debug_log_.open("zdbg_mip.log", driver_has_file ? std::ios::out | std::ios::app
                                                        : std::ios::out | std::ios::trunc);
        // A debug file that cannot be opened does not stop the solve: the message is printed and
        // debugging is switched off.
        if (!debug_log_) {
            printMessage(&ctx, "*** Could not open 'zdbg_mip.log' for output.\n");
            debug_ = 0;
        }
    }
    print_header();
    // The initial task receives this object, so it is queued last, once the interval, the debug
    // file and the header are settled.
    add_task(nullptr, std::make_unique<InitialTask>(*this));
}

MachineGlobalData::~MachineGlobalData()
{
    if (problem_copy_ != nullptr) ZV_free(&problem_copy_);
    root_cuts_.clear();
    if (debug_log_.is_open()) debug_log_.close();
    root_nodes_.clear();
}

void MachineGlobalData::make_problem_copy()
{
    // The copy is made once, on first demand; later calls return here. This object owns it and
    // frees it in the destructor.
    if (problem_copy_ != nullptr) return;
    problem_copy_ = newModelContext(nullptr, main_context_->userParams, ZLV_KIND_MIP_NODE);
    if (problem_copy_ == nullptr) throw std::bad_alloc();
    copyProblemToContext(main_context_, problem_copy_, 1, main_context_->isLP != 0 ? 1 : 0);
}

void MachineGlobalData::print_header()
{
    ZLV_context *ctx = main_context_;
    const int level = ctx->mip_outlevel;
    // Levels outside 1 to 3 print no table. Level 1 gets the three heading lines without the time
    // column, levels 2 and 3 with it.
    if (level < 1 || level > 3) return;
    const bool timed = level >= 2;
    printMessage(ctx, "\n");
    printMessage(ctx, "%s", "       Nodes        Best solution   Best bound      Gap  ");
    if (timed) printMessage(ctx, "%s", "     Time ");
    printMessage(ctx, "\n");
    printMessage(ctx, "%s", "   Expl  |  Unexpl      value         value              ");
    if (timed) printMessage(ctx, "%s", "    (secs)");
    printMessage(ctx, "\n");
    printMessage(ctx, "%s", "   ---------------  -------------   ----------      ---  ");
    if (timed) printMessage(ctx, "%s", "    ------");
    printMessage(ctx, "\n");
}

std::unique_ptr<treesearch::AbstractMachineTaskManager> MachineGlobalData::make_task_manager()
{
    return std::make_unique<MachineTaskManager>(*this);
}

std::unique_ptr<treesearch::AbstractMachineGlobalData::AbstractTimeStampData> MachineGlobalData::make_time_stamp_data()
{
    // Sized by the main problem's variable count, so pseudo_costs is indexed by the main context's
    // variable numbers.
    return std::make_unique<TimeStampData>(*this, main_context_->app_n);
}

// Fills the list with empty entries up to tree_index: with one tree present, index 2 adds two. The
// list shares ownership of the root, so a root outlives the tasks that work on it.
std::shared_ptr<NodeNLPBB> MachineGlobalData::create_root_node(int64_t tree_index)
{
    while (static_cast<int64_t>(root_nodes_.size()) <= tree_index) root_nodes_.emplace_back();
    auto root = std::make_shared<NodeNLPBB>();
    // The bound starts at the weakest value for the goal, whereas priority_bound_ starts at minus
    // infinity for both goals.
    root->bound_ = minimizing(*main_context_) ? -kInf : kInf;
    root->priority_bound_ = -kInf;
    root_nodes_[static_cast<size_t>(tree_index)].push_back(root);
    return root;
}

std::unique_ptr<treesearch::DfsLocalNodeManager>
MachineGlobalData::create_local_node_manager(std::shared_ptr<NodeNLPBB> root)
{
    treesearch::DfsLocalNodeManager::Parameters p;
    // One limit is set in either case; the other keeps the default of Parameters.
    if (main_context_->mip_terminate == 2) {
        p.max_depth_gap = 1;
    } else {
        p.max_relative_depth = 0;
    }
    return std::make_unique<treesearch::DfsLocalNodeManager>(std::move(root), p);
}

// Appends to root_cuts_ without clearing it, so importing the same store twice would hold its cuts
// twice. A null store adds nothing.
void MachineGlobalData::import_root_cuts(const MINLP_linear_store *store)
{
    if (store == nullptr) return;
    const int32_t count = LINCONSgetNumDescriptors(store);
    const int32_t *columns = LINCONSgetColIndices(store);
    const double *coefs = LINCONSgetCoefs(store);
    const double *lowers = LINCONSgetLowerBounds(store);
    const double *uppers = LINCONSgetUpperBounds(store);
    for (int32_t i = 0; i < count; ++i) {
        const MINLP_row_descriptor *row = LINCONSgetRow(store, i);
        if (row->length <= 0) continue; /* a cut needs at least one element */
        // Indices and coefficients have separate start offsets but share the length: colStart 4
        // with length 3 takes columns 4, 5 and 6. The vectors are copies, so they do not point
        // into the store's arrays.
        std::vector<int32_t> indices(columns + row->colStart, columns + row->colStart + row->length);
        std::vector<double> values(coefs + row->valueStart, coefs + row->valueStart + row->length);
        const int32_t family = cut_family_of_type(row->type);
        /* The store keeps the bounds by row; each descriptor names its row. */
        const int64_t r = LINCONSrowGetIndex(row);
        root_cuts_.push_back(std::make_shared<Cut>(lowers[r], uppers[r], family, indices, values));
    }
}

void MachineGlobalData::write_debug_log(const std::ostringstream &text)
{
    // Does nothing when no debug file is open. The flush after each text keeps what was written so
    // far in the file if the process ends abruptly.
    if (debug_log_.is_open()) debug_log_ << text.str() << std::flush;
}

// Tasks waiting in the task manager are not counted. MachineTaskManager::pop relies on this to
// tell whether anything outside its own queue could still activate a waiting tree.
bool MachineGlobalData::has_tasks_in_flight() const
{
    return number_of_running_tasks_ > 0 || !not_yet_available_tasks_.empty() || !current_time_stamp_tasks_.empty();
}

std::string MachineGlobalData::publish_key(const treesearch::AbstractTask &task)
{
    /* Child indices padded so that the text order is the genealogy's. */
    std::vector<const treesearch::AbstractTask::TaskNode *> chain;
    // The walk runs from the task up to its root, so the chain is read backwards below to put the
    // root first.
    for (const auto *n = task.get_node().get(); n != nullptr; n = n->father.get()) chain.push_back(n);
    std::string key;
    char buffer[32];
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const long long v = it == chain.rbegin() ? (*it)->id : (*it)->child_index;
        // Nineteen digits hold the largest 64-bit value. Unpadded, child 11 would sort before
        // child 2. Root id 0, child 2 and its child 11 give three padded groups, each closed by a
        // dot, and a father's key is a prefix of its children's, so it sorts before them.
        std::snprintf(buffer, sizeof buffer, "%019lld.", v);
        key += buffer;
    }
    return key;
}

/* ---- Merge ----------------------------------------------------------------- */

void MachineGlobalData::merge_time_stamp_data()
{
    // c is the record of the current time stamp and n that of the next one, into which tasks have
    // already published. The merge carries c's totals over into n, so n ends up cumulative;
    // running it twice for the same pair would double the sums.
    TimeStampData &c = static_cast<TimeStampData &>(get_time_stamp_data(current_time_stamp_));
    TimeStampData &n = static_cast<TimeStampData &>(get_time_stamp_data(current_time_stamp_ + 1));
    const ZLV_context &main = *main_context_;
    const bool minimize = minimizing(main);

    // The pending entries of n go in first, and c's folded totals are added further down.
    n.fold_pending(main);
    n.out_of_memory = n.out_of_memory || c.out_of_memory;
    // The smallest code wins, so a code carried over from c can be lowered by n but not raised.
    n.search_end_code = std::min(n.search_end_code, c.search_end_code);
    for (const std::shared_ptr<NodeNLPBB> &updated : n.updated_nodes) {
        NodeNLPBB *node = updated.get();
        while (node->father) {
            NodeNLPBB *father = node->father_node();
            const double m = node->mirror_bound_in_father(minimize);
            // An unchanged father ends the climb, since the ancestors above it take their bounds
            // from his. Otherwise the new bound is stored and the climb goes on towards the root.
            if (m == father->bound_) break;
            father->bound_ = m;
            node = father;
        }
    }
    n.tree_index = std::max(n.tree_index, c.tree_index);
    for (size_t j = 0; j < n.pseudo_costs.size() && j < c.pseudo_costs.size(); ++j)
        if (is_integer_type(main, static_cast<int32_t>(j))) n.pseudo_costs[j] += c.pseudo_costs[j];
    n.iterations_per_time_stamp = std::max(n.iterations_per_time_stamp, c.iterations_per_time_stamp);
    // The older objective is inherited when no task has reported one for n.
    if (!n.last_node_objective_valid) n.last_node_objective = c.last_node_objective;
    n.statistics += c.statistics;
    n.node_solve_time += c.node_solve_time;
    n.strong_branching_time += c.strong_branching_time;
    n.strong_branching_evaluations += c.strong_branching_evaluations;
    for (int k = 0; k < kNumCutRecords; ++k) n.cuts[k].add(c.cuts[k]);
    for (int k = 0; k < kNumHeuristicRecords; ++k) n.heuristics[k].add(c.heuristics[k]);
}

/* ---- Task queue ------------------------------------------------------------ */

namespace {

// Null when the task has no info or info of another type; push and pop then treat it as an
// ordinary heap task.
const ZelvioTask::TaskInfo *info_of(const treesearch::AbstractTask &task)
{
    return dynamic_cast<const ZelvioTask::TaskInfo *>(task.get_task_info());
}

} // namespace

int64_t MachineTaskManager::size() const
{
    // The two slots count as well, so a waiting RENS or RINS task is not overlooked when the heap
    // is empty: three heap tasks and one RENS task give 4.
    return heap_.size() + (rens_task_ ? 1 : 0) + (rins_task_ ? 1 : 0);
}

void MachineTaskManager::push(std::unique_ptr<treesearch::AbstractTask> task)
{
    const ZelvioTask::TaskInfo *info = info_of(*task);
    if (info != nullptr && info->in_rens_slot) {
        // There is one slot for RENS and one for RINS, outside the heap order. A new task replaces
        // the one still waiting there, which is destroyed without having run, so the size does not
        // grow.
        rens_task_ = std::move(task);
    } else if (info != nullptr && info->in_rins_slot) {
        rins_task_ = std::move(task);
    } else {
        heap_.push(std::move(task));
    }
}

std::unique_ptr<treesearch::AbstractTask> MachineTaskManager::pop()
{
    // Counts calls, including those that return null, and so serves as the clock for the two
    // slots.
    pop_count_ += 1;
    // A RENS task waits until more than 512 pops have passed since the last one, or until the heap
    // is empty. After one served at pop 10 the next comes at pop 523 at the earliest while heap
    // tasks remain. RENS is tested before RINS, so it goes first when both are due.
    if (rens_task_ && (pop_count_ > last_rens_pop_ + 512 || heap_.size() == 0)) {
        last_rens_pop_ = pop_count_;
        // Moving out of the member leaves the slot null, which frees it for the next push and
        // lowers size().
        return std::move(rens_task_);
    }
    if (rins_task_ && (pop_count_ > last_rins_pop_ + 512 || heap_.size() == 0)) {
        last_rins_pop_ = pop_count_;
        return std::move(rins_task_);
    }
    // The top is inspected before it is removed, because a task of a later tree has to stay in the
    // heap.
    treesearch::AbstractTask *top = heap_.top();
    if (top == nullptr) return nullptr;
    const ZelvioTask::TaskInfo *info = info_of(*top);
    const int64_t active = global_data_.get_current_data().tree_index;
    // With tree 0 active, a top task of tree 1 is held back, while tasks of the active or an
    // earlier tree pass. The result is then null although size() may be above 0, so a caller must
    // not read null as an empty queue.
    if (info != nullptr && info->tree_index > active) {
        /* A tree that waits for the initial tree to hand over. When nothing
         * else runs or waits, nobody can ever activate it: the initial tree
         * closed without a restart, so its tasks have nothing left to do
         * and are dropped rather than keep the workers waiting forever. */
        if (!global_data_.has_tasks_in_flight()) {
            while (heap_.size() > 0) heap_.pop();
        }
        return nullptr;
    }
    return heap_.pop();
}

} // namespace zelvio
