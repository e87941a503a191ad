/*
 * zlvRayProbe.h -- unboundedness seen along the path of the iterates.
 *
 * An algorithm calls the objective unbounded when a feasible iterate's
 * objective passes -objrange (minimising; +objrange maximising). With a
 * quasi-Newton Hessian an unbounded objective that is linear along a ray
 * never gets there: the Hessian keeps its curvature in the direction of
 * the ray, so every step has the same length and the objective falls by
 * the same amount each time, for millions of iterations.
 *
 * The watch here follows the accepted iterates. Once a run of feasible
 * steps has gone along one straight line with the objective falling at one
 * steady rate, it evaluates the problem once at the point of that line
 * where the rate would take the objective beyond objrange (kept within the
 * bounds, integer variables rounded). When that point meets every
 * constraint within the algorithm's own absolute feasibility tolerance and
 * its objective is indeed beyond objrange, the problem has a feasible
 * point with such an objective: the objrange rule holds, and the run ends
 * -300 at the last iterate (the final report then does not claim that the
 * iterate's objective is beyond objrange). Problems whose optimum lies
 * within objrange never pass the probe, whatever the run looked like; a
 * probe that fails costs one function evaluation, and the next waits for a
 * run twice as long.
 *
 * A probe at such a distance cannot settle a ray along which large values
 * cancel (x0 - x1 at x0 = x1 = 1e20 carries a rounding error far above any
 * tolerance). For a linear problem the first probe that fails is therefore
 * followed, once per run of the algorithm, by the search of its recession
 * cone (zlvRayCone.h): a direction of falling objective there, with the
 * feasible iterate, proves the problem unbounded.
 *
 * An iterate running off to infinity (far beyond any magnitude its data
 * suggests) is no such proof: a bounded problem whose optimum lies at 1e16
 * gets there too. The algorithm asks for the same evidence at once
 * instead, and again each time the iterate has got ten times farther out.
 */
#ifndef ZLV_RAY_PROBE_H
#define ZLV_RAY_PROBE_H

#include <stdint.h>

#include "context/zlvContext.h"

/* Forgets the run; each algorithm calls it as it starts. */
void rayProbeReset(ZLV_context *ctx);

/* After an accepted step to the user point x (app_n entries) with user
 * objective f, feasible within feasTol or not. With anyPath every step that
 * lowers the objective extends the run, straight or not (the integer steps
 * of the mixed-integer SQP method). Returns 1 when the probe
 * showed a feasible point beyond objrange, 0 otherwise, and -1 when the
 * probe's evaluation ended the run (a stop or the time limit: the code is
 * in returnCode). Any other failure of the probe's evaluation is
 * forgotten: the iterate and the run go on as before. */
int rayProbeAfterStep(ZLV_context *ctx, const double *x, double f, int feasible, double feasTol, int anyPath);

/* The evidence along the run that ends at x (objective f, fed to
 * rayProbeAfterStep just before) for an iterate the algorithm sees running
 * off to infinity, without waiting for the run's length; nothing while the
 * iterate has not got ten times farther out than at the last such call.
 * Returns as rayProbeAfterStep. */
int rayProbeDiverging(ZLV_context *ctx, const double *x, double f, double feasTol);

#endif /* ZLV_RAY_PROBE_H */
