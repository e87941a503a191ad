/*
 * presolvePending.cpp -- the two presolve services whose real work is not in
 * this build yet.
 *
 * postsolve replays the reductions on the operation stack; presolve records
 * none yet, so there is nothing to replay and the multipliers that
 * undoPresolve put back are already those of the whole user problem. The
 * start point of a non-convex QP or QCQP (ncvx_qcqp_init) is never
 * computed: the user's start point stays.
 */
#include "presolve/presolveDriver.h"

void postsolve(ZLV_context *, struct ZLV_presolve_record *) {}

int computeNcvxQcqpStart(ZLV_context *, double *)
{
    return 0;
}
