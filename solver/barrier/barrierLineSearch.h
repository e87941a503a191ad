/*
 * barrierLineSearch.h -- the line search on the merit function after a
 * direct or CG step: trial points along barStep, their evaluation and
 * slack reset, the acceptance tests, backtracking (halving, or safeguarded
 * cubic interpolation under variant 2) and the weak Wolfe variant 3.
 *
 * The trial rows are kept in barRowWork[ZLV_BAR_SAVED_TRIAL_ROWS]
 * (barrierSlacks.h) before each slack reset; a trial point that must stay
 * inside honoured bounds is tested before it is evaluated.
 */
#ifndef BARRIER_LINE_SEARCH_H
#define BARRIER_LINE_SEARCH_H

#include "context/zlvContext.h"

/* Variant linesearchInUse: 1 and 2 backtracking, 3 weak Wolfe. 0 when the
 * search finished (a trial was accepted when barIterOutcome is 1 and
 * barPhase 12; otherwise the step is rejected); -1 when a trial evaluation
 * ended the run (the error is in returnCode). */
int barrierLineSearch(ZLV_context *ctx);
int barrierLineSearchBacktrack(ZLV_context *ctx);
int barrierLineSearchWolfe(ZLV_context *ctx);

#endif /* BARRIER_LINE_SEARCH_H */
