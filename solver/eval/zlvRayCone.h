/*
 * zlvRayCone.h -- the rays of a linear program.
 *
 * A linear program with a feasible point is unbounded exactly when its
 * recession cone holds a direction d along which the objective falls:
 * d_j >= 0 where x_j has a lower bound, d_j <= 0 where it has an upper
 * bound, (A d)_i >= 0 where row i has a lower bound, (A d)_i <= 0 where it
 * has an upper bound. Whether such a direction exists does not depend on
 * the point, nor on how far out the iterates have got, and it is decided
 * without evaluating the rows at a distant point, where the rounding of
 * large values that cancel (x0 - x1 at x0 = x1 = 1e20) is larger than any
 * feasibility tolerance.
 *
 * The built-in LP solver minimises the objective over that cone cut to
 * -1 <= d <= 1. Its direction counts only when it passes our own test:
 * after d is put inside its bounds, every row side holds within the
 * rounding of the direction's own products, and the objective falls along
 * d by more than its rounding.
 */
#ifndef ZLV_RAY_CONE_H
#define ZLV_RAY_CONE_H

#include <stdint.h>

#include "context/zlvContext.h"

/* For a linear user problem without integer variables: 1 when its
 * recession cone holds a direction of falling objective, 0 when it holds
 * none, -2 when the question could not be settled (not such a problem, a
 * failed evaluation, an LP solve that did not end optimal), -1 when the
 * evaluation of the derivatives at x ended the run (a stop or the time
 * limit: the code is in returnCode). The derivatives are taken at x; the
 * caller judges whether x is feasible. A direction that passes is an exact
 * ray of the problem with its coefficients changed by no more than a
 * relative 1e-12, along which the objective falls. */
constexpr int kRayConeUnsettled = -2;
int rayConeHoldsDescent(ZLV_context *ctx, const double *x);

#endif /* ZLV_RAY_CONE_H */
