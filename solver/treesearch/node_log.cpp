/* node_log.cpp -- the node log of the NLP branch and bound: at each logged
 * passage the bound of the active tree, the best solution, the gaps, the
 * stopping rules, the results written into the main context, the JSON
 * progress entries, the MIP node callback and the log line. Runs under the
 * scheduler's lock. */
#include <algorithm>
#include <cfloat>
#include <cJSON.h>
#include <cmath>
#include <cstdio>
#include <limits>

#include "api/zelvio.h"
#include "context/zlvOutput.h"
#include "context/zlvTimers.h"
#include "treesearch/machine_global_data.h"
#include "treesearch/nlpbb_node.h"

namespace zelvio {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A magnitude strictly between 0.1 and one million prints with six significant digits, the #
// keeping trailing zeros, so 12.5 gives 12.5000. The rest, including 0 and the infinities, take
// the exponent form, so 0.05 gives 5.00000e-02.
void format_value(char *buffer, size_t size, double v)
{
    const double a = std::fabs(v);
    if (a > 0.1 && a < 1000000.0) std::snprintf(buffer, size, "%#.6g", v);
    else std::snprintf(buffer, size, "%.5e", v);
}

// Turns an infinity into the largest finite double of the same sign, so that an infinite bound
// reaches the context as a finite number.
double clamp_infinite(double v)
{
    if (v == kInf) return DBL_MAX;
    if (v == -kInf) return -DBL_MAX;
    return v;
}

void add_json_entry(ZLV_context &ctx, const char *prefix, long count, double value, double seconds)
{
    if (ctx.jsonRoot == nullptr) return;
    char name[64];
    std::snprintf(name, sizeof name, "%s%ld", prefix, count);
    cJSON *entry = cJSON_CreateObject();
    if (entry == nullptr) return;
    // JSON has no number for infinity, so an infinite value is written as a string.
    if (value == kInf) cJSON_AddStringToObject(entry, "Value", "+inf");
    else if (value == -kInf) cJSON_AddStringToObject(entry, "Value", "-inf");
    else cJSON_AddNumberToObject(entry, "Value", value);
    cJSON_AddNumberToObject(entry, "Time", seconds);
    // The root object takes ownership of the entry here, so it must not be freed afterwards.
    cJSON_AddItemToObject(ctx.jsonRoot, name, entry);
}

} // namespace

void MachineGlobalData::release_available_tasks()
{
    AbstractMachineGlobalData::release_available_tasks();
    /* Time stamp 0 holds nothing yet: the first record with results is the
     * initial task's. */
    if (current_time_stamp_ > 0 && !stop_requested_) log_current_time_stamp();
}

// Logs a given time stamp at most once through this path, and at most one closing record after the
// search has finished. release_available_tasks() calls log_current_time_stamp() directly and
// bypasses the repeat test.
void MachineGlobalData::log_time_stamp()
{
    if (stop_requested_) return;
    if (is_search_finished()) {
        if (!final_logged_) log_current_time_stamp();
        return;
    }
    if (current_time_stamp_ != last_logged_time_stamp_) log_current_time_stamp();
}

void MachineGlobalData::log_current_time_stamp()
{
    // Both marks are set before the early return below, so a record that ends on a limit also
    // counts as logged.
    last_logged_time_stamp_ = current_time_stamp_;
    if (is_search_finished()) final_logged_ = true;
    ZLV_context &ctx = *main_context_;
    const bool minimize = ctx.objGoal == 0;
    TimeStampData &d = get_current_data();
    log_calls_ += 1;
    const double w = ctx.timers != nullptr ? elapsedRealTime(ctx.timers, kMipWallTimerSlot) : 0.0;
    const double u = ctx.timers != nullptr ? elapsedCpuTime(ctx.timers, kMipCpuTimerSlot) : 0.0;

    const std::shared_ptr<Solution> s = std::static_pointer_cast<Solution>(d.solution_pool->get_best_solution());
    char solution_text[64] = " ";
    if (s) format_value(solution_text, sizeof solution_text, s->get_objective());

    double b = minimize ? -kInf : kInf;
    if (d.tree_index != -1 && static_cast<size_t>(d.tree_index) < root_nodes_.size() &&
        !root_nodes_[static_cast<size_t>(d.tree_index)].empty()) {
        // Starts at the infinity that a real bound replaces, then keeps the weakest root bound:
        // minimising with roots at 4, 7 and infinity gives 4. If close_node() has closed them all,
        // the infinity stays and marks an exhausted tree.
        b = minimize ? kInf : -kInf;
        for (const auto &root : root_nodes_[static_cast<size_t>(d.tree_index)]) {
            const double rb = static_cast<const NodeNLPBB &>(*root).bound_;
            b = minimize ? std::min(b, rb) : std::max(b, rb);
        }
    }
    // The reported bound never weakens from one record to the next: minimising with 5 already
    // logged, a tree that only proves 3 still reports 5.
    b = minimize ? std::max(b, best_bound_) : std::min(b, best_bound_);
    char bound_text[64];
    format_value(bound_text, sizeof bound_text, b);

    double g = DBL_MAX;
    if (s) g = minimize ? s->get_objective() - b : b - s->get_objective();
    double r;
    char gap_text[64] = "         ";
    // An exhausted tree leaves nothing to explore, so the relative gap is 0 and meets a limit of 0
    // or more below.
    if ((minimize && b == kInf) || (!minimize && b == -kInf)) {
        r = 0.0;
    } else if (!s) {
        r = kInf;
    } else if (s->get_objective() == b) {
        r = 0.0;
        std::snprintf(gap_text, sizeof gap_text, "%7.2f%%", 0.0);
    } else if (std::fabs(b) == DBL_MAX) {
        r = kInf;
    } else {
        // The divisor is at least 1, which keeps the ratio moderate for objectives near zero.
        // Minimising with objective 10 and bound 9 gives 1 / 10, shown as 10.00%; with 0.2 and 0.1
        // it gives 0.1, not 0.5.
        r = g / std::max(std::fabs(s->get_objective()), 1.0);
        std::snprintf(gap_text, sizeof gap_text, "%7.2f%%", 100.0 * r);
    }

    // These stops leave at once: no results, JSON entry, callback or log line follow. The stops
    // after them only set the flag, so the final state is still written out.
    if (d.out_of_memory || d.search_end_code != 0 || u >= ctx.mip_maxtimecpu || w >= ctx.mip_maxtimereal) {
        stop_requested_ = true;
        stop_time_stamp_ = current_time_stamp_;
        return;
    }
    if (ctx.mip_maxnodes > 0 && d.number_of_processed_nodes >= ctx.mip_maxnodes) stop_requested_ = true;
    if (ctx.mip_opt_gap_rel >= r) stop_requested_ = true;
    if (ctx.mip_opt_gap_abs >= g) stop_requested_ = true;
    if (ctx.mip_terminate == 2 && d.number_of_processed_nodes > 1) stop_requested_ = true;

    if (stop_requested_) stop_time_stamp_ = current_time_stamp_;
    if (s) s->copy_to_context(ctx, false);
    ctx.mipRelaxBound = clamp_infinite(b);
    ctx.mipAbsGap = g;
    ctx.mipRelGap = r;
    if (d.last_node_objective_valid) ctx.mipLastNodeObj = d.last_node_objective;
    ctx.mipNumNodes = static_cast<int32_t>(d.number_of_processed_nodes);
    if (ctx.timers != nullptr) ctx.timers->wallTotal[kStrongBranchingTimerSlot] = static_cast<float>(d.strong_branching_time);
    d.statistics.copy_to_context(ctx);

    if (!thread_hint_checked_ && d.number_of_processed_nodes > 0) {
        const int64_t threads = settings_copy_.number_of_threads;
        if (threads > 1 && ctx.concurrent_evals == 0 && ctx.timers != nullptr) {
            const double t = ctx.timers->wallTotal[kSubSolveTimerSlot];
            const double e = ctx.timers->wallTotal[kEvalTotalTimerSlot];
            // Warns when e exceeds half of one thread's even share of t. With 8 threads, t = 100
            // and e = 20 the threshold is 6.25 and the recommended number is floor(2.5) = 2.
            if (e > 0.5 * t / static_cast<double>(threads)) {
                const int recommended = std::max(1, static_cast<int>(std::floor(0.5 * t / e)));
                printMessage(&ctx,
                             "\nWARNING: Evaluations seem expensive and concurrent evaluations are disabled,\n"
                             "         please consider reducing the number of threads for the branch-and-bound\n"
                             "         using option 'mip_numthreads'.\n"
                             "         Recommended value: 'mip_numthread=%i'\n\n",
                             recommended);
            }
        }
        thread_hint_checked_ = true;
    }

    // Compares with the values of the previous record, so it has to run before best_bound_ and
    // best_solution_value_ are updated below.
    if (ctx.out_jsoninfo == 1) {
        if (b != best_bound_) add_json_entry(ctx, "Bound", static_cast<long>(++bound_entries_), b, w);
        if (s && s->get_objective() != best_solution_value_)
            add_json_entry(ctx, "Solution", static_cast<long>(++solution_entries_), s->get_objective(), w);
    }

    std::string tag;
    bool due = false;
    if (s && s->get_objective() != best_solution_value_) {
        tag = s->get_origin();
        due = true;
    }
    if (std::isinf(best_bound_) && b != best_bound_) due = true;
    best_bound_ = b;
    if (s) best_solution_value_ = s->get_objective();

    // The callback runs once the results are in the context, so it can read them there. Only a
    // return of -504 has an effect here.
    if (ctx.zvMipNodeCallback != nullptr) {
        auto *callback = reinterpret_cast<ZV_mip_node_callback *>(ctx.zvMipNodeCallback);
        if (callback(&ctx, nullptr, nullptr, ctx.mipNodeUserData) == -504) {
            status_ = -504;
            stop_requested_ = true;
            stop_time_stamp_ = current_time_stamp_;
        }
    }

    bool print = is_search_finished() || is_stop_requested() || due;
    if (!print) {
        if (settings_copy_.number_of_threads <= 1) {
            if (d.number_of_processed_nodes >= next_log_nodes_) {
                print = true;
                // The threshold moves by one interval per due line, not up to the current count,
                // so after a jump in processed nodes several records in a row may print.
                next_log_nodes_ += log_interval_;
            }
        } else if (log_calls_ >= next_log_call_) {
            // With several threads the schedule counts records instead of nodes.
            print = true;
            next_log_call_ += log_interval_;
        }
    }
    if (print && ctx.mip_outlevel >= 1 && ctx.mip_outlevel <= 3) {
        printMessage(&ctx, "%7d %7d", static_cast<int>(d.number_of_processed_nodes),
                     static_cast<int>(d.number_of_created_nodes - d.number_of_processed_nodes));
        printMessage(&ctx, " %12s %4s %12s %10s", solution_text, tag.c_str(), bound_text, gap_text);
        if (ctx.mip_outlevel >= 2) printMessage(&ctx, "%10.3f", w);
        printMessage(&ctx, "\n");
    }
}

} // namespace zelvio
