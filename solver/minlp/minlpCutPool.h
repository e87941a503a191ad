/*
 * minlpCutPool.h -- the hashed cut pool.
 *
 * Cuts lower <= sum a_j x_j <= upper over the user's variables in
 * compressed-row arrays, each with a generator type and a scope, found again
 * through a hash table keyed by hashCut() of the row. Slots and hash cells
 * are only ever added while the pool lives; a slot's row is set once, in
 * slot order. Pools belong to one solve path at a time (a node of the
 * classic tree, or one task's temporary pool in the parallel tree search).
 * Allocation goes through the owning instance: running out of memory ends
 * the solve through that instance's failure path (ZlvFailure).
 */
#ifndef MINLP_CUT_POOL_H
#define MINLP_CUT_POOL_H

#include <stdint.h>

#include "context/zlvContext.h"

struct MINLP_node;

struct MINLP_hash_cell {
    int32_t cutIndex;        /* -1 marks an empty head cell */
    MINLP_hash_cell *next;
};

struct MINLP_cut_pool {
    ZLV_context *context;
    MINLP_node *node;
    int32_t kind;            /* 1 local pool of a node, 2 global */
    int32_t numCuts;
    int32_t numGlobalCuts;
    int32_t numLocalCuts;
    int32_t numElements;
    int32_t capacity;
    int32_t numVars;
    int32_t nextElement;
    int32_t *order;
    int32_t *position;
    int32_t *colIndices;
    int32_t *cutStart;
    int32_t *violated;
    int64_t *hashKey;
    int32_t *type;
    int32_t *scope;
    double *coefs;
    double *lower;
    double *upper;
    double *distance;
    int32_t numBuckets;
    int32_t cutsPerBucket;
    MINLP_hash_cell *buckets;
    double *work;
    /* Elements the two element arrays hold: capacity * numVars, or more
     * after a row that repeats a column made them grow on their own. */
    int64_t elemCapacity;
};

/* Creation and release. A size parameter below 1 would leave the table
 * without a bucket; it is taken as 2, the smallest the callers mean. */
MINLP_cut_pool *poolCreate(ZLV_context *ctx, MINLP_node *node, int32_t kind, int32_t sizeParam);
void poolInit(ZLV_context *ctx, MINLP_cut_pool *pool, MINLP_node *node, int32_t kind, int32_t sizeParam);
void poolFreeData(MINLP_cut_pool *pool);
/* poolFreeData and the record itself; NULL does nothing. */
void poolDestroy(MINLP_cut_pool **pool);
int32_t poolGetMaxHashSize(void);
int32_t poolGetCutsPerBucket(void);

/* Adding a cut: poolNewCut or poolAddCutToHash, then scope and type, then
 * poolSetCutRow. */
int poolNewCut(MINLP_cut_pool *pool, int32_t *index);
int poolNewHashedCut(MINLP_cut_pool *pool, int32_t *index);
int poolAddCutToHash(MINLP_cut_pool *pool, int32_t *index, int64_t hashKey);
void poolSetCutScope(MINLP_cut_pool *pool, int32_t index, int32_t scope);
void poolSetCutType(MINLP_cut_pool *pool, int32_t index, int32_t type);
int poolSetCutRow(MINLP_cut_pool *pool, int32_t length, int32_t index, const int32_t *colIndices,
                  const double *coefs, double lower, double upper);

/* Lookup and comparison. */
int poolBucketIsUsed(const MINLP_cut_pool *pool, int64_t hashKey);
int32_t *poolGetBucketCuts(MINLP_cut_pool *pool, int64_t hashKey, int32_t *count);
int poolBoundsAgree(double a, double b, double infinity);
int poolCutsAreEqual(MINLP_cut_pool *pool, ZLV_context *ctx, int32_t n, int32_t lengthA, int32_t lengthB,
                     const int32_t *indicesA, double upperA, double upperB, double lowerA, double lowerB,
                     double infinity, const int32_t *indicesB, const double *coefsA, const double *coefsB);

/* Bulk access (the pool's own arrays, valid until the next growth). */
int32_t poolGetNumCuts(const MINLP_cut_pool *pool);
int32_t poolGetNumElements(const MINLP_cut_pool *pool);
int32_t poolGetCapacity(const MINLP_cut_pool *pool);
int32_t poolGetNumLocalCuts(const MINLP_cut_pool *pool);
int32_t poolGetNumGlobalCuts(const MINLP_cut_pool *pool);
int32_t *poolGetColIndices(const MINLP_cut_pool *pool);
int32_t *poolGetCutStarts(const MINLP_cut_pool *pool);
double *poolGetCoefs(const MINLP_cut_pool *pool);
double *poolGetLowerBounds(const MINLP_cut_pool *pool);
double *poolGetUpperBounds(const MINLP_cut_pool *pool);
double poolGetCutLowerBound(const MINLP_cut_pool *pool, int32_t i);
double poolGetCutUpperBound(const MINLP_cut_pool *pool, int32_t i);
void poolSetCutUpperBound(MINLP_cut_pool *pool, int32_t i, double value);
int32_t *poolGetCutTypes(const MINLP_cut_pool *pool);
int32_t poolGetCutType(const MINLP_cut_pool *pool, int32_t i);
int32_t *poolGetCutScopes(const MINLP_cut_pool *pool);
int32_t poolGetCutScope(const MINLP_cut_pool *pool, int32_t i);
int64_t *poolGetHashKeys(const MINLP_cut_pool *pool);
int64_t poolGetCutHashKey(const MINLP_cut_pool *pool, int32_t i);
void poolSetCutHashKey(MINLP_cut_pool *pool, int32_t i, int64_t key);
int32_t *poolGetCutOrder(const MINLP_cut_pool *pool);
double poolGetDistanceAt(const MINLP_cut_pool *pool, int32_t k);
int32_t poolGetViolatedAt(const MINLP_cut_pool *pool, int32_t k);
ZLV_context *poolGetContext(const MINLP_cut_pool *pool);
void poolDropLastCut(MINLP_cut_pool *pool);

/* Sorting and copying into subproblems. */
void poolSortCutsByActivity(MINLP_cut_pool *pool, int32_t n, const double *x, double infinity);
void poolCopyCutStructure(const MINLP_cut_pool *pool, int32_t i, int32_t rowNumber, int32_t destRow,
                          int64_t elemOffset, int32_t *conType, double *cLo, double *cUp, int32_t *jacRow,
                          int32_t *jacCol);
void poolCopyCutCoefs(const MINLP_cut_pool *pool, int32_t i, int64_t offset, double *jacValues);

/* Debugging dumps on standard output. */
void poolDump(const MINLP_cut_pool *pool);
void poolDumpHash(const MINLP_cut_pool *pool);

#endif /* MINLP_CUT_POOL_H */
