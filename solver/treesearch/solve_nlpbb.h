/* solve_nlpbb.h -- the entry of the deterministic parallel NLP branch and
 * bound (mip_method 1).
 *
 * Called once per mixed-integer solve by the driver, on the thread of the
 * public entry, after the root evaluation and the root cuts. It runs the
 * search, writes the incumbent, bound, gaps and counters into ctx, adds the
 * "NLPBB" block to the JSON run report, prints the final report and returns
 * the mixed-integer return code. A failure inside the search (a task that
 * threw) ends the search and comes back as a negative code: the status of
 * an internal failure of the library, -503 for exhausted memory, -600 for
 * anything else; no exception leaves this function. */
#ifndef TREESEARCH_SOLVE_NLPBB_H
#define TREESEARCH_SOLVE_NLPBB_H

#include "context/zlvContext.h"
#include "minlp/minlpLinStore.h"

int solve_nlpbb(ZLV_context *ctx, MINLP_linear_store *root_store);

#endif /* TREESEARCH_SOLVE_NLPBB_H */
