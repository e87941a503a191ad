/* zlvAutoOptions.h -- resolving the AUTO values among the options in use of a solve. */
#ifndef ZLV_AUTO_OPTIONS_H
#define ZLV_AUTO_OPTIONS_H

#include <stdint.h>

#include "context/zlvContext.h"

/* Replaces every AUTO value still left in the in-use block (and in
 * *xtolIters, the option xtol_iters itself) by the choice for the problem's
 * class and size. nonConvexQuadratic does not take part in the choices. */
void resolveAutoOptions(ZLV_context *ctx, int nonConvexQuadratic, int32_t *xtolIters);
/* At outlev 4 and above, one line per option whose user value was AUTO. */
void printAutoChoices(ZLV_context *ctx);

#endif /* ZLV_AUTO_OPTIONS_H */
