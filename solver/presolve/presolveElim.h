/* presolveElim.h -- the repair of variables eliminated through a
 * constraint, shared by applyPresolve and computeEliminatedVarValues. */
#ifndef PRESOLVE_ELIM_H
#define PRESOLVE_ELIM_H

#include <stdint.h>

#include "context/zlvContext.h"
#include "presolve/presolveRecord.h"

/* Walks the column eliminations from the last to the first. A variable
 * eliminated with reason 5 or 6 is moved (in x, normally app_x) so that its
 * constraint sits exactly at its bound; app_obj and the values in app_c of
 * the other rows it appears in follow the move. For reason 6 w[i] (when w
 * is given) gets the row's value without the variable. Returns the number
 * of variables moved. */
int repairEliminatedVars(ZLV_context *ctx, const struct ZLV_presolve_record *record, double *x, double *w);

#endif /* PRESOLVE_ELIM_H */
