/* zlvOptions.h -- option table, defaults, validation, get and set. */
#ifndef ZLV_OPTIONS_H
#define ZLV_OPTIONS_H

#include "context/zlvContext.h"

/* Writes every option's default into the instance (takes the mutex itself). */
extern "C" ZLV_API int ZLV_reset_params_to_defaults(ZLV_context *ctx);

#endif /* ZLV_OPTIONS_H */
