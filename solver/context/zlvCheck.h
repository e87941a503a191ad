/* zlvCheck.h -- the entry check every public function makes first. */
#ifndef ZLV_CHECK_H
#define ZLV_CHECK_H

#include <stdint.h>

#include "context/zlvContext.h"

/* 0 when the instance may be used, 1 when it may not (NULL or bad magic). */
int checkContext(ZLV_context *ctx, int quiet, const char *functionName);
/* Additive checksum of the record, used to watch for corruption. */
int32_t computeContextChecksum(const ZLV_context *ctx);

#endif /* ZLV_CHECK_H */
