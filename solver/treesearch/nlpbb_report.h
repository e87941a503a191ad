/* nlpbb_report.h -- the outcome of an NLP branch-and-bound search: its
 * mixed-integer return code, the "NLPBB" block of the JSON run report and
 * the final report. */
#ifndef TREESEARCH_NLPBB_REPORT_H
#define TREESEARCH_NLPBB_REPORT_H

#include <cstdint>

#include "context/zlvContext.h"
#include "treesearch/machine_global_data.h"

namespace zelvio {

/* Root-store rows per cut kind (2 knapsack, 3 zero-half, 5 clique, 6 MIR,
 * 7 lift-and-project), added to the "computed" figures. */
struct RootCutCounts {
    int64_t knapsack = 0;
    int64_t zero_half = 0;
    int64_t clique = 0;
    int64_t mir = 0;
    int64_t lift_project = 0;
};

RootCutCounts count_root_cuts(const MINLP_linear_store *store);

/* The code of a finished search from the context's results and the last
 * time stamp's record. status is the global data's (-504 when the MIP node
 * callback asked to stop). */
int nlpbb_return_code(const ZLV_context &ctx, const MachineGlobalData::TimeStampData &last, int32_t status,
                      bool interrupted);

void add_nlpbb_json(ZLV_context &ctx, const MachineGlobalData::TimeStampData &last, const RootCutCounts &root);
void print_nlpbb_report(ZLV_context &ctx, int code, const MachineGlobalData::TimeStampData &last,
                        const RootCutCounts &root);

} // namespace zelvio

#endif /* TREESEARCH_NLPBB_REPORT_H */
