/*
 * presolveRecord.h -- making, releasing and stacking the presolve record of
 * an instance; the record itself is state/presolveState.h.
 */
#ifndef PRESOLVE_RECORD_H
#define PRESOLVE_RECORD_H

#include <stdint.h>

#include "context/zlvContext.h"
#include "state/presolveState.h"

/* A new record sized for the instance's user problem (the optional arrays
 * only when their options ask for them), with an empty stack. Running out
 * of memory leaves nothing allocated and takes the recovery path. */
struct ZLV_presolve_record *newPresolveRecord(ZLV_context *ctx);
/* Releases a record and all it owns; NULL is ignored; never fails. */
void freePresolveRecord(ZLV_context *ctx, struct ZLV_presolve_record *record);
/* After presolve: when it recorded nothing at all, the bounds and costs it
 * started from go (three arrays of n entries); the record and its empty
 * stack stay. */
void releaseIdlePresolveRecord(struct ZLV_presolve_record *record);
/* Pushes an operation; the stack grows by 1000 entries when full. Returns
 * the operation's position. */
int32_t pushPresolveOp(struct ZLV_presolve_stack *stack, int32_t kind, int32_t index, void *record);
/* The top operation, taken off the stack, or NULL when it is empty. */
struct ZLV_presolve_op *popPresolveOp(struct ZLV_presolve_stack *stack);

#endif /* PRESOLVE_RECORD_H */
