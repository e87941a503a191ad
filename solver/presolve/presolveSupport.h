/*
 * presolveSupport.h -- small rules shared by the presolve files: what the
 * last evaluation made fresh, what counts as a finite bound, and the
 * infinity of the instance's interface.
 */
#ifndef PRESOLVE_SUPPORT_H
#define PRESOLVE_SUPPORT_H

#include <stdint.h>

#include <algorithm>
#include <cfloat>

#include "context/zlvContext.h"

/* Relative tolerance under which two bounds count as equal. */
constexpr double kPresolveEqualTol = 4.440892098500626e-16;
/* Factors closer than this to 1 are not applied. */
constexpr double kPresolveUnitTol = 2.220446049250313e-16;

/* The objective gradient and the Jacobian were just evaluated. */
inline bool presolveGradientFresh(const ZLV_context *ctx)
{
    return ctx->solveState == 2 || ctx->solveState == 4 || ctx->eval_fcga != 0;
}

/* The Hessian values were just evaluated under Hessian mode `mode`. */
inline bool presolveHessianFresh(const ZLV_context *ctx, int32_t mode)
{
    return (mode == 1 || mode == 7) && (ctx->solveState == 3 || ctx->solveState == 8);
}

/* A Hessian-vector product was just evaluated under mode `mode`. */
inline bool presolveHessVectorFresh(const ZLV_context *ctx, int32_t mode)
{
    return mode == 5 && (ctx->solveState == 7 || ctx->solveState == 9);
}

/* The Hessian being evaluated leaves out the objective part. */
inline bool presolveHessianWithoutObjective(const ZLV_context *ctx)
{
    const int32_t mode = ctx->hessoptInUse;
    return ((mode == 1 || mode == 7) && ctx->solveState == 8) || (mode == 5 && ctx->solveState == 9);
}

/* Infinity of the instance's interface: the modelling API uses the largest
 * double, the older API 1e20. */
inline double presolveInfinity(const ZLV_context *ctx)
{
    return ctx->isNewApi ? DBL_MAX : 1e20;
}

inline bool presolveFiniteLower(const ZLV_context *ctx, double lo) { return lo > -ctx->bndrange; }
inline bool presolveFiniteUpper(const ZLV_context *ctx, double up) { return up < ctx->bndrange; }

inline uint64_t presolveCount(int64_t count)
{
    return static_cast<uint64_t>(std::max<int64_t>(count, 1));
}

#endif /* PRESOLVE_SUPPORT_H */
