/* zlvContextLife.h -- constructors of instances and operations on their life cycle. */
#ifndef ZLV_CONTEXT_LIFE_H
#define ZLV_CONTEXT_LIFE_H

#include "context/zlvContext.h"

/* Public-instance constructor behind ZV_new; *status is 0 or -503. */
ZLV_context *createContext(ZLV_puts *putsCallback, void *userData, int reserved, int *status);
/* Child instance of one of the ZLV_KIND_ kinds. */
ZLV_context *createSubContext(ZLV_puts *putsCallback, void *userData, int kind);
/* Zeroes the per-solve area of the record. */
void resetSolveState(ZLV_context *ctx);
/* Stores the restart word under the instance mutex. */
void setRestartMode(ZLV_context *ctx, int value);

/* Releases what subsystems keep in the record beyond the core fields
 * (BLAS library, run records, ...); called by ZLV_free under the mutex. */
void releaseSubsystemState(ZLV_context *ctx);
/* Closes the CSV summary file if open. */
void closeCsvFile(ZLV_context *ctx);

#endif /* ZLV_CONTEXT_LIFE_H */
