/*
 * presolveNewPoint.h -- handing a new iterate to the user, shared by the
 * continuous methods.
 */
#ifndef ZLV_NEW_POINT_H
#define ZLV_NEW_POINT_H

#include "context/zlvContext.h"

/* Hands the current point to the user in the space of the user problem
 * (presolve undone for the hand-off and applied again after): the new-point
 * callback (newpoint 3, or a callback set through the new interface) and the
 * point file (newpoint 1 and 2). Returns 1 when the callback asked to stop or
 * failed (its code is then the solve's returnCode), else 0. */
int zlvHandNewPoint(ZLV_context *ctx);

#endif /* ZLV_NEW_POINT_H */
