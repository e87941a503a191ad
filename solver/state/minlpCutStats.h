/*
 * minlpCutStats.h -- the per-family statistics of the cut generators.
 *
 * Five records live in the instance (cutStats), one per cut family, in the
 * order of the MINLP_FAMILY_ constants. The final report prints
 * derivedAtRoot + cutsAdded per family; the root cutting-plane loop sums
 * cutsAdded. Separation passes of the parallel tree search update them from
 * several threads at once, so the counters are written atomically.
 */
#ifndef MINLP_CUT_STATS_H
#define MINLP_CUT_STATS_H

#include <stdint.h>

enum {
    MINLP_FAMILY_KNAPSACK = 0,
    MINLP_FAMILY_ZEROHALF = 1,
    MINLP_FAMILY_CLIQUE = 2,
    MINLP_FAMILY_MIR = 3,
    MINLP_FAMILY_LIFTPROJECT = 4,
    MINLP_NUM_CUT_FAMILIES = 5
};

/* Cut type codes shared by pools, store descriptors and the tree search. */
enum {
    MINLP_CUT_PLAIN = 0,
    MINLP_CUT_KNAPSACK = 2,
    MINLP_CUT_ZEROHALF = 3,
    MINLP_CUT_CLIQUE = 5,
    MINLP_CUT_MIR = 6,
    MINLP_CUT_LIFTPROJECT = 7
};

struct MINLP_cut_stats {
    int32_t derivedAtRoot;
    int32_t cutsAdded;
    int32_t passesRun;
    int32_t passesSkipped;
    int32_t frequency;
};

#endif /* MINLP_CUT_STATS_H */
