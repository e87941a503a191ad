/*
 * minlpNodeCallbacks.h -- evaluation callbacks of a node child loaded through
 * the older API.
 *
 * The child's user data is its MINLP_subproblem_record. The callbacks map the
 * child's vectors onto the user's, forward the user's part to the parent
 * instance's evaluation dispatch, and add what the child has beyond the
 * user's problem: the distance objective of the feasibility problems, the
 * builder's extra rows, the GUB rows and the rows of the linear store.
 *
 * They may run on several threads at once (parallel finite differences in
 * the child). With concurrent_evals 0 the forwarded user call runs in one
 * process-wide section; either way each evaluation maps the multipliers
 * into scratch of its own, so overlapping evaluations never share it.
 */
#ifndef MINLP_NODE_CALLBACKS_H
#define MINLP_NODE_CALLBACKS_H

#include "api/zelvio.h"

ZLV_callback64 minlpCallbackFC;
ZLV_callback64 minlpCallbackGA;
ZLV_callback64 minlpCallbackH;

#endif /* MINLP_NODE_CALLBACKS_H */
