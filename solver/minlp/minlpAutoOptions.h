/*
 * minlpAutoOptions.h -- what the mixed-integer entry decides before the
 * driver runs: the problem-class flags, the non-convexity warnings, the
 * resolution of the automatic mixed-integer options with their repairs, and
 * the start-point shifts.
 */
#ifndef MINLP_AUTO_OPTIONS_H
#define MINLP_AUTO_OPTIONS_H

#include <stdint.h>

#include "context/zlvContext.h"
#include "state/minlpUserOptions.h"

/* The linear flag: objective and every constraint linear or constant, no
 * complementarity. */
int32_t mipProblemIsLinear(const ZLV_context *ctx);
/* The convex flag before the problem analysis adds its verdict. */
int32_t mipProblemIsConvex(const ZLV_context *ctx, int32_t isLinear);

void warnMipNonConvexity(ZLV_context *ctx);
void resolveMipAutoOptions(ZLV_context *ctx, int32_t isLinear, int32_t isConvex);

/* Moves app_x into its finite bounds (upper first); with round set also
 * rounds integer and binary variables to a neighbouring integer within the
 * bounds. Prints the count of moves when positive. */
void shiftStartPointIntoBounds(ZLV_context *ctx);
void shiftAndRoundStartPoint(ZLV_context *ctx);

#endif /* MINLP_AUTO_OPTIONS_H */
