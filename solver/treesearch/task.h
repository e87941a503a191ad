/* task.h -- the unit of work of the parallel tree search.
 *
 * A task is owned by its scheduler from the moment it is added until it has
 * finished. Its place in the genealogy of tasks (TaskNode) is given by the
 * scheduler when it is added; the node outlives the task as long as a
 * descendant's node refers to it, so the ids of ancestors stay printable.
 * Concrete task classes always inherit AbstractTask virtually, so that a task
 * combining several task bases holds one AbstractTask part only. */
#ifndef TREESEARCH_TASK_H
#define TREESEARCH_TASK_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace treesearch {

class AbstractMachineGlobalData;

class AbstractTask {
public:
    /* Extra per-task information for task managers; the framework never
     * reads it. */
    class AbstractTaskInfo {
    public:
        virtual ~AbstractTaskInfo() = default;
    };

    /* Made only by the scheduler's add_task. */
    struct TaskNode {
        int64_t id = 0;
        std::shared_ptr<TaskNode> father;
        int64_t depth = 0;
        int64_t child_index = 0;
        int64_t number_of_children = 0;

        /* The id for a node without father ("0"), else the father's string
         * id, a comma and the child index ("0,2,0"); "" for no node. */
        static std::string get_string_id(const std::shared_ptr<TaskNode> &node);
    };

    explicit AbstractTask(AbstractMachineGlobalData &global_data);
    AbstractTask(const AbstractTask &) = delete;
    AbstractTask &operator=(const AbstractTask &) = delete;
    virtual ~AbstractTask();

    virtual std::unique_ptr<AbstractTaskInfo> make_task_info() const;
    virtual std::vector<double> get_priority() const;
    virtual double get_depth() const;
    /* Number of time stamps the task needs; at least 1. */
    virtual int64_t get_duration() const = 0;
    virtual std::string get_string_id() const;
    virtual std::string get_extra_info() const;
    /* The task body, run once on a worker, outside the scheduler's lock. */
    virtual void run() = 0;

    const std::shared_ptr<TaskNode> &get_node() const { return node_; }
    AbstractTaskInfo *get_task_info() const { return task_info_.get(); }
    AbstractMachineGlobalData &get_global_data() const { return global_data_; }
    int64_t get_number_of_unfinished_predecessors() const { return number_of_unfinished_predecessors_; }
    const std::vector<AbstractTask *> &get_successors() const { return successors_; }

    /* Hands a new task to the scheduler as a child of this one; valid only
     * while this task runs. */
    void add_task(std::unique_ptr<AbstractTask> task);
    /* Makes this task wait for `predecessor`. Counted only when called
     * before this task is added. */
    void add_predecessor(AbstractTask &predecessor);

protected:
    AbstractMachineGlobalData &global_data_;
    std::shared_ptr<TaskNode> node_;
    std::unique_ptr<AbstractTaskInfo> task_info_;
    int64_t number_of_unfinished_predecessors_ = 0;
    std::vector<AbstractTask *> successors_;

private:
    friend class AbstractMachineGlobalData;
};

} // namespace treesearch

#endif /* TREESEARCH_TASK_H */
