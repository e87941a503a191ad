/* zlvCheck.h -- the entry check every public function makes first. */
#ifndef ZLV_CHECK_H
#define ZLV_CHECK_H

#include <stdint.h>

#include "context/zlvContext.h"

/* 0 when the instance may be used, 1 when it may not (NULL or bad magic). */
int checkContext(ZLV_context *ctx, int quiet, const char *functionName);
/* A running solve holds the instance lock, and its user routines run
 * inside it: a call from one of them that would take the lock again is
 * refused. Prints "ERROR: Cannot call %s while solving." and returns -515
 * while `solving` is 1, without touching the solve's state; else 0. */
int refuseWhileSolving(ZLV_context *ctx, const char *functionName);
/* Additive checksum of the record, used to watch for corruption. */
int32_t computeContextChecksum(const ZLV_context *ctx);

#endif /* ZLV_CHECK_H */
