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
 * point file (newpoint 1 and 2). Returns 1 when the callback asks to stop, 0
 * when the point went out or newpoint is 0, else unchanged (otherwise). */
int zlvHandNewPoint(ZLV_context *ctx, int otherwise);

#endif /* ZLV_NEW_POINT_H */
