/*
 * zlvGetters.h -- the per-constraint and per-variable status arrays of the
 * active-set method, read and written by the tree search around a node
 * solve. The exported result getters are in zelvio.h.
 */
#ifndef ZLV_GETTERS_H
#define ZLV_GETTERS_H

#include <stdint.h>

#include "context/zlvContext.h"

/* The stored status, or 0 when the array is absent or index is out of
 * range; -516 for a bad instance. */
int ZLV_getConStatus(ZLV_context *ctx, int index);
int ZLV_getVarStatus(ZLV_context *ctx, int index);
/* Store value when the array exists and index is in range; 0, or -516. */
int ZLV_setConStatus(ZLV_context *ctx, int index, int value);
int ZLV_setVarStatus(ZLV_context *ctx, int index, int value);

#endif /* ZLV_GETTERS_H */
