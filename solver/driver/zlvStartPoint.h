/* zlvStartPoint.h -- the start point of a single solve against the variable bounds. */
#ifndef ZLV_START_POINT_H
#define ZLV_START_POINT_H

#include <stdint.h>

#include "context/zlvContext.h"

/* Moves app_x onto or inside the bounds the chosen algorithm needs:
 * projection for the active-set methods, a push inside for the interior-point
 * methods (undone again when it made the point less feasible). */
void placeStartPoint(ZLV_context *ctx);

/* Largest bound violation of app_x and the constraint values against the
 * user bounds. */
double startPointFeasError(ZLV_context *ctx);
/* 1 when app_x is feasible within feasTolInUse (and the per-item tolerances). */
int32_t startPointFeasible(ZLV_context *ctx);

#endif /* ZLV_START_POINT_H */
