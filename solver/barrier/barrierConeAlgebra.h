/*
 * barrierConeAlgebra.h -- second-order cone algebra on stacked cone
 * vectors (conesTotalDim entries, cone i from coneStart[i]): determinant,
 * Jordan product, inverse, square root, the Nesterov-Todd scaling point
 * and the products with its scaling matrices, step lengths to the cone
 * boundary, the centrality cut, two repairs of vectors that left their
 * cones, and the cone part of the complementarity error.
 *
 * For one cone x = (x0, x1): det(x) = x0^2 - ||x1||^2, J x = (x0, -x1),
 * x o y = (x'y, x0 y1 + y0 x1), x^-1 = J x / det(x), and the quadratic
 * representation Q(x) y = 2 (x'y) x - det(x) J y. The scaling point w of
 * an interior pair (s, z) satisfies Q(w) z = s.
 *
 * Output vectors are distinct from the inputs. Every loop over the cones
 * runs in parallel on coneThreads threads when coneParallel is set (each
 * cone computed by the same code as in the serial loop, so the results do
 * not depend on the thread count), with the BLAS kept single-threaded
 * meanwhile. With no cones every operation leaves its outputs alone,
 * except SOConeMaxSteplength, which still sets *alpha = 1.
 */
#ifndef BARRIER_CONE_ALGEBRA_H
#define BARRIER_CONE_ALGEBRA_H

#include "context/zlvContext.h"

void SOConeDet(ZLV_context *ctx, const double *x, double *out);
void SOConeProduct(ZLV_context *ctx, const double *x, const double *y, double *out);
void SOConeInv(ZLV_context *ctx, const double *x, double *y);
/* y = x^(1/2), or x^(-1/2) when inverse != 0; x in the interior. */
void SOConeSqrt(ZLV_context *ctx, const double *x, double *y, int inverse);
/* coneSlackSqrt, coneScaling (w), coneScalingDet, coneScalingSqrt from
 * coneSlack and coneDual. */
void SOConeScalingPoint(ZLV_context *ctx);
void SOConeMultiplyToP2Inv(ZLV_context *ctx, const double *x, double *y); /* y = Q(w) x */
void SOConeMultiplyToP2(ZLV_context *ctx, const double *x, double *y);    /* y = Q(w^-1) x */
void SOConeMultiplyToPInv(ZLV_context *ctx, const double *x, double *y);  /* y = Q(w^(1/2)) x */
void SOConeMultiplyToP(ZLV_context *ctx, const double *x, double *y);     /* y = Q(w^(-1/2)) x */
/* Largest step <= 1 along dx by the fraction-to-the-boundary rule with
 * barTau. */
void SOConeMaxSteplength(ZLV_context *ctx, const double *x, const double *dx, double *alpha);
/* Scales *alphaP and *alphaD by 1, 1/2 or 1/4 for centrality. */
void SOConeSteplengthCenterCut(ZLV_context *ctx, const double *s, const double *ds, double *alphaP,
                               const double *z, const double *dz, double *alphaD);
/* Vectors outside their cone are moved onto its boundary. */
void SOConeSetInfeasibleToZero(ZLV_context *ctx, double *x);
/* Heads raised so that det(x_i) >= margin^2 for every cone. */
void SOConeShiftByMargin(ZLV_context *ctx, double *x, double margin);
/* *err = max(*err, max_i |s_i'z_i - mu|), s and z at the cone blocks of a
 * full barrier iterate x and a full multiplier vector lambda. */
void SOConeMaxCompErr(ZLV_context *ctx, const double *lambda, const double *x, double *err, double mu);
/* *err = max(*err, max_i |s_i'z_i|), s from coneSlack, z from lambda's
 * cone block. */
void updateSOConeCompErr(ZLV_context *ctx, const double *lambda, double *err);

#endif /* BARRIER_CONE_ALGEBRA_H */
