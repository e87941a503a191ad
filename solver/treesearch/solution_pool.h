/* solution_pool.h -- the best solutions known at one time stamp.
 *
 * A pool keeps at most `capacity` pairwise non-equivalent solutions, best
 * first. Publishing order across tasks is a matter of thread timing, so a
 * solution class whose order leaves two different solutions equivalent makes
 * the pool (and the search) depend on that timing: of two equivalent
 * solutions the one offered first stays. */
#ifndef TREESEARCH_SOLUTION_POOL_H
#define TREESEARCH_SOLUTION_POOL_H

#include <cstdint>
#include <memory>
#include <set>

namespace treesearch {

class AbstractMachineGlobalData;

/* A solution is never changed once published: pools of several time stamps
 * and the tasks that read it share it. */
class AbstractSolution {
public:
    virtual ~AbstractSolution() = default;
    /* A strict order: never true for a solution and itself, never both ways. */
    virtual bool is_better_than(const AbstractSolution &other) const = 0;
};

class SolutionPoolComparator {
public:
    virtual bool operator()(const std::shared_ptr<AbstractSolution> &a,
                            const std::shared_ptr<AbstractSolution> &b) const;
};

class SolutionPool {
public:
    using Solutions = std::set<std::shared_ptr<AbstractSolution>, SolutionPoolComparator>;

    explicit SolutionPool(AbstractMachineGlobalData &global_data, int64_t capacity = 10);
    virtual ~SolutionPool() = default;

    void add_solution(const std::shared_ptr<AbstractSolution> &solution);
    /* Empty when the pool is empty. */
    std::shared_ptr<AbstractSolution> get_best_solution() const;

    int64_t get_capacity() const { return capacity; }
    const Solutions &get_solutions() const { return solutions; }
    Solutions::const_iterator begin() const { return solutions.begin(); }
    Solutions::const_iterator end() const { return solutions.end(); }
    size_t size() const { return solutions.size(); }

protected:
    AbstractMachineGlobalData *global_data;
    int64_t capacity;
    SolutionPoolComparator comparator;
    Solutions solutions;
};

} // namespace treesearch

#endif /* TREESEARCH_SOLUTION_POOL_H */
