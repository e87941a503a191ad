/* zelvio_task.h -- the base of every task of the NLP branch and bound, and
 * the first task of a search.
 *
 * A task's info says which search tree it belongs to (-1 none, 0 the initial
 * tree, 1 the main tree) and whether the task queue keeps it in one of its
 * two single-task slots. A task inherits its father's tree; the queue starts
 * a task only once its tree has become active. */
#ifndef TREESEARCH_ZELVIO_TASK_H
#define TREESEARCH_ZELVIO_TASK_H

#include <cstdint>
#include <memory>
#include <string>

#include "treesearch/task.h"

namespace zelvio {

class MachineGlobalData;

class ZelvioTask : public virtual treesearch::AbstractTask {
public:
    class TaskInfo : public treesearch::AbstractTask::AbstractTaskInfo {
    public:
        int64_t tree_index = -1;
        bool in_rens_slot = false;
        bool in_rins_slot = false;
    };

    std::unique_ptr<AbstractTaskInfo> make_task_info() const override;

    TaskInfo &get_zelvio_task_info() const { return static_cast<TaskInfo &>(*task_info_); }
    int64_t get_tree_index() const { return get_zelvio_task_info().tree_index; }
    void set_tree_index(int64_t tree_index) { get_zelvio_task_info().tree_index = tree_index; }
    MachineGlobalData &get_machine_global_data() const;

protected:
    /* A task without father (the initial task). The most derived class
     * builds the virtual AbstractTask part with the same global data. */
    explicit ZelvioTask(MachineGlobalData &global_data);
    /* A task made by `father`: it belongs to the father's tree. */
    explicit ZelvioTask(const ZelvioTask &father);
};

/* Offers the user's start points as first solutions and starts the root
 * subtree tasks of the initial and the main tree. */
class InitialTask : public ZelvioTask {
public:
    explicit InitialTask(MachineGlobalData &global_data);
    int64_t get_duration() const override { return 1; }
    std::string get_string_id() const override { return "initial"; }
    void run() override;
};

} // namespace zelvio

#endif /* TREESEARCH_ZELVIO_TASK_H */
