/* zlvSolveServices.h -- services of the solve driver used across the library. */
#ifndef ZLV_SOLVE_SERVICES_H
#define ZLV_SOLVE_SERVICES_H

#include "context/zlvContext.h"

/* Clears the automatic choices of the last solve. */
void resetResolvedChoices(ZLV_context *ctx);
/* Frees the previous solve's work arrays and closes its files; never fails. */
void releaseSolveWorkspace(ZLV_context *ctx);

#endif /* ZLV_SOLVE_SERVICES_H */
