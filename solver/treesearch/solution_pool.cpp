/* solution_pool.cpp -- insertion into the ordered pool of solutions. */
#include "treesearch/solution_pool.h"

namespace treesearch {

bool SolutionPoolComparator::operator()(const std::shared_ptr<AbstractSolution> &a,
                                        const std::shared_ptr<AbstractSolution> &b) const
{
    return a->is_better_than(*b);
}

SolutionPool::SolutionPool(AbstractMachineGlobalData &global_data, int64_t capacity)
    : global_data(&global_data), capacity(capacity), comparator(), solutions(comparator)
{
}

void SolutionPool::add_solution(const std::shared_ptr<AbstractSolution> &solution)
{
    if (!solution) return;
    if (static_cast<int64_t>(solutions.size()) >= capacity && !solutions.empty()) {
        if (!solution->is_better_than(**solutions.rbegin())) return;
    }
    /* The set treats "neither is better" as equal, so an equivalent solution
     * already held keeps its place and this one is dropped. */
    const bool inserted = solutions.insert(solution).second;
    if (inserted && static_cast<int64_t>(solutions.size()) > capacity) solutions.erase(std::prev(solutions.end()));
}

std::shared_ptr<AbstractSolution> SolutionPool::get_best_solution() const
{
    if (solutions.empty()) return nullptr;
    return *solutions.begin();
}

} // namespace treesearch
