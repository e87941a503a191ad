/*
 * minlpLinStore.h -- the linear-constraint store of a mixed-integer solve.
 *
 * Rows lower <= sum a_j x_j <= upper over the user's variables in
 * coordinate form, and for the rows that stand for derived cuts a list of
 * descriptors (place of the row, cut type, hash key), newest first. The root
 * store is filled once by the root derivation and only read afterwards (the
 * classic tree's builders, the parallel tree search). Every array goes
 * through the owning instance's allocators: running out of memory ends the
 * solve through the instance's failure path.
 */
#ifndef MINLP_LIN_STORE_H
#define MINLP_LIN_STORE_H

#include <stdint.h>
#include <stdio.h>

#include "context/zlvContext.h"

struct MINLP_row_descriptor {
    int64_t rowIndex;     /* the store row it describes */
    /* Positions of the row's first element. Kept 64-bit: a store can pass
     * 2^31 elements, and a truncated start would point at another row. */
    int64_t elemRowStart;
    int64_t colStart;
    int64_t valueStart;
    int32_t length;
    int32_t type;         /* cut type code (minlpCutStats.h) */
    int32_t removed;      /* 0 listed, 1 taken out */
    int32_t next;         /* next older descriptor in the list, -1 at the end */
    int32_t ownIndex;
    int64_t hashKey;      /* -1 until set */
};

struct MINLP_linear_store {
    ZLV_context *context;
    int32_t numCons;
    int32_t numVars;
    int32_t numRows;
    int64_t numNonzeros;
    double *rowLower;
    double *rowUpper;
    int32_t *elemRow;
    int32_t *elemCol;
    double *elemValue;
    MINLP_row_descriptor *descriptors;
    MINLP_row_descriptor *head;
    int32_t descCapacity;
    int32_t descStep;
    int32_t numRemoved;
    int32_t numListed;
    int32_t numRemovals;
};

MINLP_linear_store *LINCONScreate(int32_t n, int32_t m, ZLV_context *ctx);
void LINCONSfree(MINLP_linear_store *store);
void LINCONSaddRows(int32_t numNewRows, const double *lowers, const double *uppers, int64_t numNewElements,
                    const int32_t *rowIdx, const int32_t *colIdx, const double *values, MINLP_linear_store *store);
void LINCONSsetRows(int32_t numRows, int32_t rowOffset, const double *lowers, const double *uppers,
                    int64_t numElements, const int32_t *rowIdx, const int32_t *colIdx, const double *values,
                    MINLP_linear_store *store);
int32_t LINCONSnewDescriptor(MINLP_linear_store *store, int32_t type, int32_t length);
void LINCONSsetRowHash(MINLP_linear_store *store, int32_t descriptor, int32_t length, const int32_t *colIdx,
                       const double *values);
void LINCONSappendToSubproblem(const MINLP_linear_store *store, int32_t rowOffset, int64_t elemOffset,
                               int32_t *conType, double *cLo, double *cUp, int32_t *jacRow, int32_t *jacCol);
void LINCONScopyJacobianValues(const MINLP_linear_store *store, int64_t offset, double *jacValues);
void LINCONSevaluate(const MINLP_linear_store *store, const double *x, double *activity);
void LINCONSdump(FILE *file, const MINLP_linear_store *store, const char *label);

/* Getters (no NULL checks). */
inline int32_t LINCONSgetNumRows(const MINLP_linear_store *s) { return s->numRows; }
inline int64_t LINCONSgetNumNonzeros(const MINLP_linear_store *s) { return s->numNonzeros; }
inline int32_t LINCONSgetNumCons(const MINLP_linear_store *s) { return s->numCons; }
inline int32_t LINCONSgetNumDescriptors(const MINLP_linear_store *s) { return s->numRemoved + s->numListed; }
inline MINLP_row_descriptor *LINCONSgetFirstRow(const MINLP_linear_store *s) { return s->head; }
inline MINLP_row_descriptor *LINCONSgetRow(const MINLP_linear_store *s, int32_t i) { return &s->descriptors[i]; }
inline int32_t *LINCONSgetColIndices(const MINLP_linear_store *s) { return s->elemCol; }
inline double *LINCONSgetCoefs(const MINLP_linear_store *s) { return s->elemValue; }
inline double *LINCONSgetLowerBounds(const MINLP_linear_store *s) { return s->rowLower; }
inline double *LINCONSgetUpperBounds(const MINLP_linear_store *s) { return s->rowUpper; }
inline MINLP_row_descriptor *LINCONSgetDescriptors(const MINLP_linear_store *s) { return s->descriptors; }
inline ZLV_context *LINCONSgetContext(const MINLP_linear_store *s) { return s->context; }
inline int64_t LINCONSrowGetIndex(const MINLP_row_descriptor *d) { return d->rowIndex; }
inline int64_t LINCONSrowGetElemRowStart(const MINLP_row_descriptor *d) { return d->elemRowStart; }
inline int64_t LINCONSrowGetColStart(const MINLP_row_descriptor *d) { return d->colStart; }
inline int64_t LINCONSrowGetCoefStart(const MINLP_row_descriptor *d) { return d->valueStart; }
inline int32_t LINCONSrowGetLength(const MINLP_row_descriptor *d) { return d->length; }
inline int32_t LINCONSrowIsRemoved(const MINLP_row_descriptor *d) { return d->removed; }
inline int32_t LINCONSrowGetNext(const MINLP_row_descriptor *d) { return d->next; }
inline int32_t LINCONSrowGetOwnIndex(const MINLP_row_descriptor *d) { return d->ownIndex; }
inline int64_t LINCONSrowGetHashKey(const MINLP_row_descriptor *d) { return d->hashKey; }
inline int32_t LINCONSgetNumRemoved(const MINLP_linear_store *s) { return s->numRemoved; }
inline void LINCONSsetNumRemoved(MINLP_linear_store *s, int32_t v) { s->numRemoved = v; }
inline void LINCONSincNumRemoved(MINLP_linear_store *s) { s->numRemoved++; }
inline void LINCONSdecNumRemoved(MINLP_linear_store *s) { s->numRemoved--; }
inline int32_t LINCONSgetNumListed(const MINLP_linear_store *s) { return s->numListed; }
inline void LINCONSsetNumListed(MINLP_linear_store *s, int32_t v) { s->numListed = v; }
inline void LINCONSincNumListed(MINLP_linear_store *s) { s->numListed++; }
inline void LINCONSdecNumListed(MINLP_linear_store *s) { s->numListed--; }
inline int32_t LINCONSgetNumRemovals(const MINLP_linear_store *s) { return s->numRemovals; }
inline void LINCONSincNumRemovals(MINLP_linear_store *s) { s->numRemovals++; }

#endif /* MINLP_LIN_STORE_H */
