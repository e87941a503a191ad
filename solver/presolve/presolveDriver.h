/*
 * presolveDriver.h -- presolve, the transforms around each algorithm run and
 * postsolve, as the solve driver calls them.
 *
 * Until the reductions exist, presolve decides nothing: presolveAnalyze
 * always says "go on" and the transforms hand the user problem over as it is.
 */
#ifndef PRESOLVE_DRIVER_H
#define PRESOLVE_DRIVER_H

#include "context/zlvContext.h"
#include "presolve/presolveRecord.h"

/* Allocates (or grows) app_xLoTight/app_xUpTight and copies the user's
 * variable bounds into them. */
void initPresolveBounds(ZLV_context *ctx);
/* Tightens app_xLoTight/app_xUpTight from the signs of the linear terms of
 * L2-norm constraints (modelling API instances only). */
void tightenConicVarBounds(ZLV_context *ctx);
/* Runs presolve and builds the presolve record: 1 means "go on", any other
 * value is the final return code of the solve. */
int presolveAnalyze(ZLV_context *ctx);
/* Before and after each algorithm run: user problem to internal problem and back. */
void applyPresolve(ZLV_context *ctx, struct ZLV_presolve_record *record);
void undoPresolve(ZLV_context *ctx, struct ZLV_presolve_record *record);
/* Recovers the user's point, constraint values and multipliers. */
void postsolve(ZLV_context *ctx, struct ZLV_presolve_record *record);
/* Gives values to variables eliminated by presolve (mode 0) or determined
 * by complementarity constraints (mode 1); returns how many changed. */
int computeEliminatedVarValues(ZLV_context *ctx, struct ZLV_presolve_record *record, int mode,
                               int project, double margin, double *x);
/* Start point of a non-convex QP or QCQP by the ncvx_qcqp_init strategy:
 * 1 when x was overwritten, else 0. */
int computeNcvxQcqpStart(ZLV_context *ctx, double *x);

#endif /* PRESOLVE_DRIVER_H */
