/* barrierLinsysElim.h -- the eliminated rows of formulation 3, shared by the
 * KKT and AUG systems (barrierLinsysElim.cpp). Internal to the systems. */
#ifndef BARRIER_LINSYS_ELIM_H
#define BARRIER_LINSYS_ELIM_H

#include <stdint.h>

#include "context/zlvContext.h"

/* Variable entries at the head of barJac (the slack and cone entries follow). */
int64_t linsysVariableEntries(const ZLV_context *ctx);

/* Builds E's compressed rows and the product's pattern once per run from
 * the selection of the barrier state (elimRowFlag, elimRowRank,
 * elimRowCount) and the Jacobian structure. */
void linsysBuildElimRows(ZLV_context *ctx);
/* productValues = A_E^T diag(elimWeights) A_E with the current barJac. */
void linsysElimProduct(ZLV_context *ctx, double *productValues);
/* y += A_E^T v (v: one entry per row of E). */
void linsysElimTransMultiply(ZLV_context *ctx, const double *v, double *y);
/* Row e of A_E times x. */
double linsysElimRowProduct(const ZLV_context *ctx, int32_t e, const double *x);
void linsysFreeElimRows(ZLV_context *ctx);

#endif /* BARRIER_LINSYS_ELIM_H */
