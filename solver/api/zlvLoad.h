/*
 * zlvLoad.h -- loading a problem through the older API, and the checks and
 * derived counts shared with the modelling API.
 *
 * The loaders run under the instance mutex inside an armed public entry: an
 * allocation failure unwinds to that entry. Every failure of a load leaves
 * the instance dead.
 */
#ifndef ZLV_LOAD_H
#define ZLV_LOAD_H

#include <stdint.h>

#include "context/zlvContext.h"

/* Bound classes written by classifyBounds. */
enum {
    ZLV_BNDCLASS_FREE = 0,
    ZLV_BNDCLASS_LOWER = 1,
    ZLV_BNDCLASS_UPPER = 2,
    ZLV_BNDCLASS_RANGE = 3,
    ZLV_BNDCLASS_FIXED = 4
};

/* The common loader. isMipLoad selects the mixed-integer messages and the
 * type arrays; nnzJ < 0 asks for a dense Jacobian (finite differences only). */
int loadProblem(ZLV_context *ctx, int isMipLoad, int32_t n, int32_t objGoal, int32_t objType,
                int32_t objFnType, const int32_t *xType, const double *xLoBnds,
                const double *xUpBnds, int32_t m, const int32_t *cType, const int32_t *cFnType,
                const double *cLoBnds, const double *cUpBnds, int64_t nnzJ,
                const int32_t *jacIndexVars, const int32_t *jacIndexCons, int64_t nnzH,
                const int32_t *hessIndexRows, const int32_t *hessIndexCols,
                const double *xInitial, const double *lambdaInitial);

/* Least-squares loads: n variables, r residuals, residual Jacobian sparse
 * when nnzJ != 0 and both index arrays are given, dense otherwise. */
int loadUserLsqProblem(ZLV_context *ctx, int32_t n, const double *xLoBnds, const double *xUpBnds,
                       int32_t r, void *ignored, int64_t nnzJ, const int32_t *jacIndexVars,
                       const int32_t *jacIndexRsds, const double *xInitial,
                       const double *lambdaInitial);
int loadLsqProblem(ZLV_context *ctx, int32_t n, const double *xLoBnds, const double *xUpBnds,
                   int32_t r, void *ignored, int64_t nnzJ, const int64_t *jacIndexVars,
                   const int64_t *jacIndexRsds, const double *xInitial,
                   const double *lambdaInitial);

/* Checks the variable bounds, then the constraint bounds, then (with
 * integerRounding) rounds integer bounds and corrects binary types. */
int checkVariableBounds(ZLV_context *ctx, int integerRounding);
int checkConstraintBounds(ZLV_context *ctx, int32_t m, double *cLoBnds, double *cUpBnds);
/* The per-variable part of checkVariableBounds on arrays of the caller's:
 * 0, -205 or -514; child nodes of the tree search get their bounds clamped. */
int checkVariableBoundArrays(ZLV_context *ctx, int32_t n, double *xLo, double *xUp);

/* 0 or -511 / -512, with the messages naming the first bad entry. */
int checkJacobianIndices(ZLV_context *ctx, int32_t n, int32_t m, int64_t nnz,
                         const int32_t *jacIndexCons, const int32_t *jacIndexVars);
int checkHessianIndices(ZLV_context *ctx, int32_t n, int64_t nnz, const int32_t *hessIndexRows,
                        const int32_t *hessIndexCols);

/* 0, or -1 with the first repeated (row, column) pair. Indices must already
 * lie in range; scratch holds at least nnz ints. */
int findDuplicateEntries(ZLV_context *ctx, int32_t nCols, int32_t nRows, int64_t nnz,
                         const int32_t *rows, const int32_t *cols, int32_t *scratch,
                         int32_t *row, int32_t *col);

/* Bound classes with option bndrange as the infinite value. */
void classifyBounds(ZLV_context *ctx, int32_t n, int32_t m, const double *xLo, const double *xUp,
                    const double *cLo, const double *cUp, int32_t *cClass, int32_t *xClass);
/* Number of entries equal to 1. */
int32_t countOnes(ZLV_context *ctx, int32_t count, const int32_t *values);
/* Constraints of class 3 and the Jacobian nonzeros in their rows. */
void countKind3Rows(ZLV_context *ctx, int32_t m, const int32_t *cClass, int64_t nnz,
                    const int32_t *jacIndexVars, const int32_t *jacIndexCons, int32_t *count,
                    int64_t *rowNnz);

/* Frees what the loaders, the problem setters and the solve results keep in
 * the record (problem arrays, optional user data, residual Jacobian); part
 * of ZLV_free. */
void releaseLegacyProblem(ZLV_context *ctx);

#endif /* ZLV_LOAD_H */
