/*
 * slqpLpLoad.h -- loading the outside LP libraries at run time, and the
 * objects the active-set method makes through their tables: creation at
 * the start of a run, release with the solve workspace.
 *
 * The library file comes from option cplexlibname (act_lpsolver 2) or
 * quarvolibname (act_lpsolver 3) and is handed to the dynamic loader
 * exactly as given; only when it is not set or cannot be opened are the
 * fixed fallback names tried, on the loader's own search path. A name is
 * never turned into anything else (no command, no search path of ours).
 */
#ifndef SLQP_LP_LOAD_H
#define SLQP_LP_LOAD_H

#include "context/zlvContext.h"

/* Longest library name taken from an option; a longer one is refused like
 * a file that cannot be opened, never cut short. */
constexpr size_t kSlqpLpLibNameMax = 4096;

/* Make the group usable, or end the solve with -501 after the loader's
 * lines (returns at once when the group is loaded). */
void loadCplexLib(ZLV_context *ctx);
void loadQuarvoLib(ZLV_context *ctx);

/* The LP objects of the outside library of act_lpsolver 2 or 3 for a run:
 * load the library, make the problems of the LP subproblem and of the
 * multiplier LP and the three work arrays. false (returnCode -501 to be set
 * by the caller) when an object cannot be made; the messages are printed
 * here. A warm restart keeps the second library's problems. */
bool slqpCreateOutsideLpModels(ZLV_context *ctx, bool warmRestart);

/* Releases every outside LP object of the context and the work arrays;
 * every handle becomes NULL. */
void slqpReleaseOutsideLpModels(ZLV_context *ctx);

/* The work arrays of the change calls: indices 0 .. max(cols, rows) - 1. */
void slqpFillLpIndexWork(ZLV_context *ctx, int32_t cols, int32_t rows);

#endif /* SLQP_LP_LOAD_H */
