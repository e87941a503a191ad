/* time_stamp_data.cpp -- the record of one time stamp, its carry into the
 * next one at each passage, and the default trace of a passage. */
#include <algorithm>
#include <iostream>

#include "treesearch/abstract_machine_global_data.h"

namespace treesearch {

// Builds the record of a time stamp and carries it forward along the clock. Each record gets its
// own solution pool when made; at a passage the current record's solutions and node statistics are
// folded into the next one, on top of what tasks have already published there. Both records must
// exist by then, and the transfer has to run before pass_time_stamp raises current_time_stamp_,
// since it finds both through that counter. The trace reads the same counter after the passage, so
// it shows the accumulated totals of the stamp just reached.
AbstractMachineGlobalData::AbstractTimeStampData::AbstractTimeStampData(AbstractMachineGlobalData &global_data)
    : solution_pool(std::make_unique<SolutionPool>(global_data))
{
}

AbstractMachineGlobalData::AbstractTimeStampData::~AbstractTimeStampData() = default;

std::unique_ptr<AbstractMachineGlobalData::AbstractTimeStampData> AbstractMachineGlobalData::make_time_stamp_data()
{
    return std::make_unique<AbstractTimeStampData>(*this);
}

void AbstractMachineGlobalData::transfer_time_stamp_data()
{
    AbstractTimeStampData &from = get_time_stamp_data(current_time_stamp_);
    AbstractTimeStampData &to = get_time_stamp_data(current_time_stamp_ + 1);
    for (const std::shared_ptr<AbstractSolution> &solution : *from.solution_pool)
        to.solution_pool->add_solution(solution);
    // A maximum and sums give the same totals in whatever order tasks published: with 10 created
    // nodes in from and 3 already in to, to ends at 13. Transferring the same stamp twice would
    // count its nodes twice.
    to.max_depth = std::max(to.max_depth, from.max_depth);
    to.number_of_created_nodes += from.number_of_created_nodes;
    to.number_of_processed_nodes += from.number_of_processed_nodes;
    to.node_processing_time += from.node_processing_time;
}

void AbstractMachineGlobalData::log_time_stamp()
{
    const AbstractTimeStampData &data = get_time_stamp_data(current_time_stamp_);
    std::cout << "Pass to time stamp " << current_time_stamp_ << "; Time: " << get_elapsed_seconds() << "."
              << std::endl;
    std::cout << "Tasks -" << " Not yet: " << not_yet_available_tasks_.size() << "; Task manager: "
              << (task_manager_ ? task_manager_->size() : 0) << "; Current: " << current_time_stamp_tasks_.size()
              << "; Running: " << number_of_running_tasks_ << "; Finished: " << number_of_finished_tasks_ << "."
              << std::endl;
    std::cout << "Nodes -" << " Created nodes: " << data.number_of_created_nodes
              << "; Processed nodes: " << data.number_of_processed_nodes
              << "; Unprocessed nodes: " << data.number_of_created_nodes - data.number_of_processed_nodes << "."
              << std::endl;
}

} // namespace treesearch
