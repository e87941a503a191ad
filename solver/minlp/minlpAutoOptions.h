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

/* Positions in ctx->mipUserOptions of the user's values saved before the
 * automatic values are resolved. */
enum {
    MINLP_USER_METHOD, MINLP_USER_BRANCHRULE, MINLP_USER_SELECTRULE, MINLP_USER_ROUNDING, MINLP_USER_ROOTALG,
    MINLP_USER_LPALG, MINLP_USER_NODEALG, MINLP_USER_HEURISTIC, MINLP_USER_PSEUDOINIT, MINLP_USER_MIR,
    MINLP_USER_HEUR_STRATEGY, MINLP_USER_HEUR_FEASPUMP, MINLP_USER_HEUR_MPEC, MINLP_USER_HEUR_MISQP,
    MINLP_USER_HEUR_DIVING, MINLP_USER_HEUR_LNS, MINLP_USER_OUTINTERVAL, MINLP_NUM_USER_OPTIONS
};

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
