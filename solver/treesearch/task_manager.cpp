/* task_manager.cpp -- the priority order of tasks and the task heap. */
#include "treesearch/task_manager.h"

#include <algorithm>

namespace treesearch {

namespace {

/* The genealogy order for tasks of equal priority: the deeper node first;
 * siblings by child index; roots by id; nodes with different fathers by
 * their fathers, up the genealogy. */
bool node_comes_after(const AbstractTask::TaskNode *a, const AbstractTask::TaskNode *b)
{
    if (!a || !b) return false;
    if (a->depth != b->depth) return a->depth < b->depth;
    while (a && b && a != b) {
        const AbstractTask::TaskNode *fa = a->father.get();
        const AbstractTask::TaskNode *fb = b->father.get();
        if (fa == fb) return fa ? a->child_index > b->child_index : a->id > b->id;
        a = fa;
        b = fb;
    }
    return false;
}

bool same_priority(const std::vector<double> &a, const std::vector<double> &b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false; /* NaN is never equal */
    return true;
}

} // namespace

bool compare_task_priority(const AbstractTask &a, const AbstractTask &b)
{
    const std::vector<double> pa = a.get_priority();
    const std::vector<double> pb = b.get_priority();
    if (same_priority(pa, pb)) return node_comes_after(a.get_node().get(), b.get_node().get());
    return std::lexicographical_compare(pb.begin(), pb.end(), pa.begin(), pa.end());
}

int64_t BfsMachineTaskManager::size() const { return static_cast<int64_t>(tasks_.size()); }

void BfsMachineTaskManager::push(std::unique_ptr<AbstractTask> task)
{
    tasks_.push_back(std::move(task));
    std::push_heap(tasks_.begin(), tasks_.end(), comparator_);
}

std::unique_ptr<AbstractTask> BfsMachineTaskManager::pop()
{
    if (tasks_.empty()) return nullptr;
    std::pop_heap(tasks_.begin(), tasks_.end(), comparator_);
    std::unique_ptr<AbstractTask> task = std::move(tasks_.back());
    tasks_.pop_back();
    return task;
}

AbstractTask *BfsMachineTaskManager::top() const { return tasks_.empty() ? nullptr : tasks_.front().get(); }

} // namespace treesearch
