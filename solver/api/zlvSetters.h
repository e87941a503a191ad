/*
 * zlvSetters.h -- operations on the loaded problem's optional data that the
 * solve driver and the tree search use from inside a solve, and the start
 * point built from the bounds. The exported setters are in zelvio.h.
 *
 * None of these take the instance mutex: their callers already hold it.
 */
#ifndef ZLV_SETTERS_H
#define ZLV_SETTERS_H

#include <stdint.h>

#include "context/zlvContext.h"

/* Copies app_n values of each non-NULL array into app_xLoOrig / app_xUpOrig. */
void setOriginalBounds(ZLV_context *ctx, const double *xLo, const double *xUp);
/* Marks (flag != 0) or unmarks continuous variable j; other variables and
 * indices outside 0..app_n-1 are ignored. */
void setVariableMark(ZLV_context *ctx, int32_t j, int32_t flag);
/* Resolves honorbndsInUse from the option and the per-variable values, and
 * fills the per-variable array from the option when the user gave none. */
void setHonorBoundsArray(ZLV_context *ctx);
/*
 * Writes a start point for app_n variables into x, drawing one random
 * number per variable from *state. fresh 1 starts from the draw, 0 perturbs
 * x; interiorRules 1 forces the interior rules; mode 1 and 3 clamp, mode 2
 * perturbs the base value slightly.
 */
void computeStartPoint(ZLV_context *ctx, int32_t *state, int fresh, int interiorRules, int mode,
                       const double *xLo, const double *xUp, double *x);

/* The refusals of the legacy setters (dead, no problem loaded, solving),
 * with their messages; 0 when the call may go on. */
int refuseLegacySetter(ZLV_context *ctx, const char *name);

#endif /* ZLV_SETTERS_H */
