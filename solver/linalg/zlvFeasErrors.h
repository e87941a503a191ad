/*
 * zlvFeasErrors.h -- the feasibility error of an iterate in both spaces,
 * shared by the continuous methods.
 */
#ifndef ZLV_FEAS_ERRORS_H
#define ZLV_FEAS_ERRORS_H

#include "context/zlvContext.h"

/* Sets absFeasError to the feasibility error of the user's problem at
 * app_x, app_c and returns that of the internal problem at xInternal and
 * pre_cIterate (the same value without presolve). */
double zlvUserAndInternalFeasError(ZLV_context *ctx, const double *xInternal);

#endif /* ZLV_FEAS_ERRORS_H */
