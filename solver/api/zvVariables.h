/*
 * zvVariables.h -- internal side of the variable, objective and
 * mixed-integer data functions of the modelling API.
 */
#ifndef ZV_VARIABLES_H
#define ZV_VARIABLES_H

#include <stdint.h>

#include "api/zvModel.h"
#include "context/zlvContext.h"

/* Value a missing variable bound is stored as. */
#define ZV_INFINITE_BOUND 1.7976931348623157e308

/* Grows the per-variable arrays of one callback record from oldCount to
 * newCount variables (its variable flags with 1, its relative finite-
 * difference steps with 0.0). ZV_add_vars calls it for every record under
 * the instance lock; an allocation failure unwinds to that entry. Defined
 * with the callback records (api/zvCallbacks.cpp). */
void growCallbackVarArrays(ZLV_context *ctx, struct ZV_callback_record *record, int32_t oldCount,
                           int32_t newCount);

/* Releases the per-variable arrays that only the modelling API creates
 * (bound-multiplier start values, mixed-integer data). Part of ZLV_free;
 * safe to call twice. */
void releaseVariableArrays(ZLV_context *ctx);

#endif /* ZV_VARIABLES_H */
