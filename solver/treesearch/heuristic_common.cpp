/* heuristic_common.cpp -- what every heuristic task shares: publishing its
 * outcome, judging a new solution against the starting pool, and the
 * improvement heuristics started by a success. */
#include <memory>

#include "treesearch/heuristic_tasks.h"

namespace zelvio {

int diving_record_of_rule(int32_t rule)
{
    switch (rule) {
    case 4: return kHeurFractionalDiving;
    case 5: return kHeurVectorLengthDiving;
    case 6: return kHeurCoefficientDiving;
    case 7: return kHeurGuidedDiving;
    case 8: return kHeurLineSearchDiving;
    default: return -1;
    }
}

std::string diving_tag_of_rule(int32_t rule)
{
    switch (rule) {
    case 4: return "FDIV";
    case 5: return "VDIV";
    case 6: return "CDIV";
    case 7: return "GDIV";
    case 8: return "LDIV";
    default: return "";
    }
}

std::vector<std::unique_ptr<treesearch::AbstractTask>> run_improvement_heuristics(ZelvioTask &task,
                                                                                  std::shared_ptr<Solution> solution)
{
    std::vector<std::unique_ptr<treesearch::AbstractTask>> tasks;
    if (!solution) return tasks;
    const int32_t lns = task.get_machine_global_data().get_main_context().mip_heuristic_lns;
    if (lns > 0 && (lns & 4) != 0)
        tasks.push_back(std::make_unique<LocalBranchingTask>(task, nullptr, solution->get_x().data()));
    if (lns > 0 && (lns & 8) != 0) tasks.push_back(std::make_unique<MutationTask>(task, solution));
    return tasks;
}

bool offer_improvement(ZelvioTask &task, const std::shared_ptr<Solution> &solution)
{
    if (!solution) return false;
    MachineGlobalData &global = task.get_machine_global_data();
    /* The record of the starting time stamp no longer changes while the
     * task runs, so its pool is read without the lock. */
    treesearch::AbstractMachineGlobalData::AbstractTimeStampData &start = global.get_starting_time_stamp_data(task);
    const std::shared_ptr<treesearch::AbstractSolution> best = start.solution_pool->get_best_solution();
    if (best && !solution->is_better_than(*best)) return false;
    for (std::unique_ptr<treesearch::AbstractTask> &t : run_improvement_heuristics(task, solution))
        task.add_task(std::move(t));
    return true;
}

void publish_heuristic(ZelvioTask &task, const HeuristicOutcome &outcome)
{
    MachineGlobalData &global = task.get_machine_global_data();
    /* Solutions of tasks that end together are folded in the order of the
     * tasks' places in the genealogy, never in the order threads arrive. */
    const std::string key = MachineGlobalData::publish_key(task);
    global.update_targeted_time_stamp_data(
        task, [&](treesearch::AbstractMachineGlobalData::AbstractTimeStampData &data) {
            auto &d = static_cast<MachineGlobalData::TimeStampData &>(data);
            if (outcome.solution) d.offer_solution(key, outcome.solution);
            d.statistics += outcome.statistics;
            if (outcome.record >= 0 && outcome.record < kNumHeuristicRecords) {
                ActivityCounter &c = d.heuristics[outcome.record];
                c.time += outcome.seconds;
                c.count += 1;
                if (outcome.improved) c.hits += 1;
            }
        });
}

} // namespace zelvio
