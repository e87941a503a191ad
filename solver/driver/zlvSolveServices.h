/*
 * zlvSolveServices.h -- services of the solve driver used across the
 * library: the release of what a solve leaves in the instance.
 *
 * A solve leaves its work arrays in the instance; they go when the next solve
 * starts from scratch, before an algorithm restart or crossover (interior
 * point only), or with the instance. Every release leaves NULL behind, so
 * each may run any number of times. The callers hold the instance mutex.
 *
 * resetResolvedChoices, which every constructor calls, lives with the
 * constructors in api/zlvContextLife.h.
 */
#ifndef ZLV_SOLVE_SERVICES_H
#define ZLV_SOLVE_SERVICES_H

#include "api/zlvContextLife.h"
#include "context/zlvContext.h"

/* Frees the previous solve's work arrays and, unless a re-solve or a
 * multistart run still needs them, closes its CSV and log files. Never fails. */
void releaseSolveWorkspace(ZLV_context *ctx);
/* Frees the interior-point method's work arrays and linear systems. */
void releaseBarrierWorkspace(ZLV_context *ctx);
/* Frees the active-set and SQP arrays and the LP subproblem handles. */
void releaseActiveSetWorkspace(ZLV_context *ctx);

#endif /* ZLV_SOLVE_SERVICES_H */
