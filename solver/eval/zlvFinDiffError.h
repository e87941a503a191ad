/*
 * zlvFinDiffError.h -- how much error finite-difference gradients carry.
 *
 * estimateObjErrorBound samples the objective along one fixed random
 * direction and reads the noise level off the table of differences of the
 * samples (the higher differences of a smooth function vanish, those of
 * noise do not). The result sets the relative step of the difference
 * formulas. terminateOnFDError bounds the error of the finite-difference
 * gradient of the Lagrangian per variable and lets an algorithm stop when
 * its remaining optimality error is within that bound.
 */
#ifndef ZLV_FIN_DIFF_ERROR_H
#define ZLV_FIN_DIFF_ERROR_H

#include <stdint.h>

#include "context/zlvContext.h"

/* 1 when a noise level was accepted (or none is needed), 0 when the
 * estimate failed; *evalCount receives the objective evaluations used. */
int estimateObjErrorBound(ZLV_context *ctx, const double *x, int32_t *evalCount);

/* 1 when the caller may stop: its optimality error lies within the
 * finite-difference error (optTol its absolute optimality tolerance). */
int terminateOnFDError(ZLV_context *ctx, double optTol, double companionError);

/* Adds variable j's error bound, summed over the k callback blocks, to
 * fdErrorBounds[j]. lagValues holds the k Lagrangian shares at x. 0
 * success, 1 a difference test failed, else the code of a failed
 * evaluation. */
int fdErrorBoundForVar(ZLV_context *ctx, const double *x, const double *lambda, const double *lagValues,
                       int32_t j, int32_t k);

#endif /* ZLV_FIN_DIFF_ERROR_H */
