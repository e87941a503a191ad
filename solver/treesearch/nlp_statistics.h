/* nlp_statistics.h -- counters and times of solved child instances.
 *
 * One record is made from each solved child context by the task that owns
 * it, added into a time stamp's record inside the scheduler's locked update,
 * and the totals are written into the main context by the node log and at
 * the end of the search. A plain value: copy it freely. */
#ifndef TREESEARCH_NLP_STATISTICS_H
#define TREESEARCH_NLP_STATISTICS_H

#include <cstdint>

#include "context/zlvContext.h"

namespace zelvio {

/* Wall slot of the timer block that holds the seconds of the node
 * sub-solves of a mixed-integer search. */
constexpr int kSubSolveTimerSlot = 24;

struct ZelvioNlpStatistics {
    int64_t nlp_solves = 0;
    int64_t nlp_iterations = 0;
    int64_t lp_solves = 0;
    int64_t lp_iterations = 0;
    double solve_time = 0.0;
    int64_t fc_evals = 0;
    double fc_time = 0.0;
    int64_t ga_evals = 0;
    double ga_time = 0.0;
    int64_t h_evals = 0;
    double h_time = 0.0;
    int64_t hv_evals = 0;

    ZelvioNlpStatistics() = default;
    /* The statistics of one solved child kc; throws std::runtime_error when
     * one of its getters refuses. */
    explicit ZelvioNlpStatistics(ZLV_context &kc);

    ZelvioNlpStatistics &operator+=(const ZelvioNlpStatistics &other);
    /* Writes the record as the totals of the main context ctx. */
    void copy_to_context(ZLV_context &ctx) const;
};

} // namespace zelvio

#endif /* TREESEARCH_NLP_STATISTICS_H */
