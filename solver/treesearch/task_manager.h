/* task_manager.h -- the queue of released tasks.
 *
 * The scheduler fills the list of each time stamp from its task manager, so
 * the manager's order is part of what makes a search reproducible: it may
 * depend only on the tasks themselves. The default manager is a heap ordered
 * by compare_task_priority. Task managers are used only under the
 * scheduler's lock. */
#ifndef TREESEARCH_TASK_MANAGER_H
#define TREESEARCH_TASK_MANAGER_H

#include <cstdint>
#include <memory>
#include <vector>

#include "treesearch/task.h"

namespace treesearch {

class AbstractMachineGlobalData;

/* True when task a comes after task b: a lexicographically larger priority
 * vector, or, for equal vectors, a shallower task node, then the one later in
 * depth-first order of the genealogy. */
bool compare_task_priority(const AbstractTask &a, const AbstractTask &b);

class AbstractMachineTaskManager {
public:
    virtual ~AbstractMachineTaskManager() = default;
    virtual int64_t size() const = 0;
    virtual void push(std::unique_ptr<AbstractTask> task) = 0;
    /* The best task, or empty when none is to be handed out. */
    virtual std::unique_ptr<AbstractTask> pop() = 0;
};

class BfsMachineTaskManager : public AbstractMachineTaskManager {
public:
    explicit BfsMachineTaskManager(AbstractMachineGlobalData *global_data) : global_data_(global_data) {}

    int64_t size() const override;
    void push(std::unique_ptr<AbstractTask> task) override;
    std::unique_ptr<AbstractTask> pop() override;
    /* The best task without removing it; null when empty. */
    virtual AbstractTask *top() const;

protected:
    struct Comparator {
        bool operator()(const std::unique_ptr<AbstractTask> &a, const std::unique_ptr<AbstractTask> &b) const
        {
            return compare_task_priority(*a, *b);
        }
    };

    AbstractMachineGlobalData *global_data_;
    Comparator comparator_;
    std::vector<std::unique_ptr<AbstractTask>> tasks_;
};

} // namespace treesearch

#endif /* TREESEARCH_TASK_MANAGER_H */
