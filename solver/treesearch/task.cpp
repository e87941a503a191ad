/* task.cpp -- task defaults, the genealogy string ids, predecessors. */
#include "treesearch/task.h"

#include "treesearch/abstract_machine_global_data.h"

namespace treesearch {

std::string AbstractTask::TaskNode::get_string_id(const std::shared_ptr<TaskNode> &node)
{
    if (!node) return "";
    /* Walk up once and print from the top: genealogies can be deep, and a
     * recursive walk would cost one stack frame per generation. */
    std::vector<const TaskNode *> chain;
    for (const TaskNode *n = node.get(); n; n = n->father.get()) chain.push_back(n);
    std::string id = std::to_string(chain.back()->id);
    for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) {
        id += ',';
        id += std::to_string((*it)->child_index);
    }
    return id;
}

AbstractTask::AbstractTask(AbstractMachineGlobalData &global_data) : global_data_(global_data) {}

AbstractTask::~AbstractTask() = default;

std::unique_ptr<AbstractTask::AbstractTaskInfo> AbstractTask::make_task_info() const
{
    return std::make_unique<AbstractTaskInfo>();
}

std::vector<double> AbstractTask::get_priority() const { return {}; }

double AbstractTask::get_depth() const { return -1.0; }

std::string AbstractTask::get_string_id() const { return TaskNode::get_string_id(node_); }

std::string AbstractTask::get_extra_info() const { return ""; }

void AbstractTask::add_task(std::unique_ptr<AbstractTask> task)
{
    global_data_.add_task(this, std::move(task));
}

void AbstractTask::add_predecessor(AbstractTask &predecessor)
{
    number_of_unfinished_predecessors_ += 1;
    predecessor.successors_.push_back(this);
}

} // namespace treesearch
