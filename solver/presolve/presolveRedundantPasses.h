/*
 * presolveRedundantPasses.h -- the pieces of the redundant-constraint
 * detection (presolveRedundant.h): level parameters, the private random
 * stream of the signatures, the buckets and the three passes over them.
 * Exposed for the detection's own files and its tests.
 */
#ifndef PRESOLVE_REDUNDANT_PASSES_H
#define PRESOLVE_REDUNDANT_PASSES_H

#include <stdint.h>

#include "context/zlvContext.h"
#include "lpsolver/clpBridge.h"
#include "presolve/presolveRecord.h"

/* Shift of the strict bound and ratio comparisons. */
constexpr double kRedundantEps = 2.220446049250313e-16;
/* Bound ratio of a variable outside the leading row of the dominance pass. */
constexpr double kRedundantNoRatio = 2147483647.0;
/* Processor seconds each two-row LP may take. */
constexpr double kRedundantLpSeconds = 0.1;

struct ZLV_redundancy_params {
    int32_t sigLength;     /* K: signature entries; a bucket holds at most K - 1 rows */
    double threshold;      /* share of equal signature entries a bucket member must exceed */
    double bucketFraction; /* f */
    int32_t minCount;      /* b: least number of buckets and of LP columns */
};

/* K 10, 0.9, 0.01, 40 for level 3; K 5, 0.95, 0.001, 20 for any other. */
ZLV_redundancy_params redundancyParams(int32_t level);

/* The generator behind the C library's rand() on this platform (the
 * additive feedback generator of degree 31), kept privately so that the
 * signatures are the same in every run without reseeding the process-wide
 * generator the host program may rely on. */
struct ZLV_rand_stream {
    int32_t state[31];
    int32_t front; /* index of the leading tap */
    int32_t rear;  /* index of the trailing tap */
};
/* The stream after srand(seed). */
void seedRandStream(ZLV_rand_stream *stream, uint32_t seed);
/* The next value of rand(): 0 .. 2147483647. */
int32_t nextRandStream(ZLV_rand_stream *stream);

/* seeds[k] = K rand() + 32 (32-bit wrap-around), k < K, for the stream
 * that srand(0) starts. */
void redundancySeeds(int32_t sigLength, int32_t *seeds);
/* h_k(v): the upper 32 bits of (s - 0x2c8165e31deb7bfd) v + s 0xe5fcc163aef32782
 * + 0x2242847847607e86 (mod 2^64), s the seed sign-extended. */
int32_t minHashValue(int32_t seed, int32_t var);

/* The rows of one bucket, and the state the passes share. */
struct ZLV_redundancy_scan {
    ZLV_context *ctx;
    struct ZLV_presolve_record *record;
    int32_t *marks;  /* per user constraint: 1 once removed or recorded */
    double infinity; /* bounds strictly inside (-infinity, infinity) are finite */
};

/* Appends {constraint, side} (0 both, -1 lower, +1 upper) to
 * record->lpRedundantRows and marks the constraint. */
void recordRedundantRow(ZLV_redundancy_scan *scan, int32_t con, int32_t side);

/* Pass 1: rows of equal hash (hashCut) in a bucket that are multiples of
 * each other; the looser one is recorded. Returns the records made. */
int32_t findParallelRows(ZLV_redundancy_scan *scan, const int32_t *members, int32_t count);
/* Pass 2: one-sided rows over nonnegative variables whose bound ratios
 * imply a later member. rho holds app_n entries, all kRedundantNoRatio on
 * entry and on return. */
int32_t findDominatedRows(ZLV_redundancy_scan *scan, const int32_t *members, int32_t count, double *rho);

/* The model and work arrays of pass 3. */
struct ZLV_redundancy_lp {
    zlvclp::Clp_Simplex *model; /* numColumns columns, no rows between tests */
    int32_t numColumns;         /* c */
    double seconds;             /* limit of each solve */
    int32_t broken;             /* a solve failed inside the LP solver: no further tests */
    double *colLo, *colUp;      /* numColumns */
    int32_t *localVars;         /* numColumns: user variable of each local column */
    int32_t *rowCols;           /* 2 numColumns: local column of each row entry */
    double *rowVals;            /* 2 numColumns */
};

/* Creates the model with numColumns columns (the first user variables'
 * bounds, no objective, no elements) and the work arrays; a model that
 * cannot be created ends the solve with -503 ("Not enough memory (LP
 * solver)."). closeRedundancyLp releases both; it accepts a closed record. */
void openRedundancyLp(ZLV_context *ctx, ZLV_redundancy_lp *lp, int32_t numColumns, double seconds);
void closeRedundancyLp(ZLV_redundancy_lp *lp);

/* Pass 3: pairs of one-sided rows of at most c entries each; a side is
 * implied when the LP with that side pushed just beyond its bound is
 * primal infeasible. Returns the records made. */
int32_t findImpliedBoundsByLP(ZLV_redundancy_scan *scan, const int32_t *members, int32_t count,
                              ZLV_redundancy_lp *lp);
/* One two-row LP: rows g in [gLo, gUp], h in [hLo, hUp] over the union of
 * their variables (user bounds), every other column fixed at 0. True only
 * when the LP solver proved it primal infeasible; false when the union
 * needs more than c columns, the solve stopped or failed. */
bool testRowPairByLP(ZLV_redundancy_scan *scan, ZLV_redundancy_lp *lp, int32_t g, double gLo, double gUp,
                     int32_t h, double hLo, double hUp);

#endif /* PRESOLVE_REDUNDANT_PASSES_H */
