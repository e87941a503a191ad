/*
 * presolvePending.cpp -- the presolve service whose real work is not in
 * this build yet: the start point of a non-convex QP or QCQP
 * (ncvx_qcqp_init) is never computed, the user's start point stays.
 */
#include "presolve/presolveDriver.h"

int computeNcvxQcqpStart(ZLV_context *, double *)
{
    return 0;
}
