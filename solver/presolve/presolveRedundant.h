/*
 * presolveRedundant.h -- linear constraints whose bounds other linear
 * constraints imply (option pre_redundancylevel).
 *
 * Comparing every pair of rows would cost m^2, so rows are first grouped
 * into small buckets of rows with (almost) the same variables, by min-hash
 * signatures of their variable sets; only pairs inside a bucket are
 * compared: parallel rows, ratio dominance of one-sided rows over
 * nonnegative variables and, from level 2 on, a two-row LP on the built-in
 * LP solver. Every finding goes into record->lpRedundantRows; at the end the
 * constraints found are removed (conRemoved 1, conRemovedReason 9) and
 * reported, except a range row of which only one side was found implied.
 *
 * The driver calls it once per cold presolve, after the reduction passes,
 * with the row-ordered Jacobian (csrJac*) built and conRemoved current, when
 * pre_redundancylevel > 0, the presolve level in use is above 1 and the
 * problem is continuous.
 */
#ifndef PRESOLVE_REDUNDANT_H
#define PRESOLVE_REDUNDANT_H

#include <stdint.h>

#include "context/zlvContext.h"
#include "presolve/presolveRecord.h"

/* conRemovedReason of a row found redundant here. */
enum { ZLV_PRESOLVE_REASON_LP_REDUNDANT = 9 };

/* Runs the detection; returns the number of findings of the three passes
 * (the driver need not use it). Running out of memory, also when the LP
 * model cannot be created, takes the recovery path with -503. Never
 * touches the C library's random generator. */
int32_t detectRedundantConstraints(ZLV_context *ctx, struct ZLV_presolve_record *record);

#endif /* PRESOLVE_REDUNDANT_H */
