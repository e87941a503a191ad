/*
 * zvAssembly.h -- turns the model record's entry lists into the solver's
 * derivative structures at solve time.
 *
 * Every linear term, quadratic term and callback pattern entry is one entry
 * of a list in the model record. A build sorts a list by (row, column),
 * merges equal pairs into one assembled slot and tells every source entry
 * its slot, so evaluation adds coefficients and callback values in place.
 * The functions run inside ZV_solve under the instance lock; running out of
 * memory takes the failure path of the armed entry.
 *
 * First build and rebuild. The first build of a list sorts everything in
 * the order the entries were declared. After it the Jacobian list keeps only
 * its linear and quadratic entries; a rebuild (linear structure changed
 * after a solve, a child holding a copy of built lists, or a solve that
 * stopped after the assembly) restores the callback entries from their
 * assembled positions, applies the recorded changes, and sorts and merges
 * again. The structures record themselves whether they were built
 * (jacobianBuilt, rsdJacobianBuilt, hessianBuilt), so a second build after a
 * failed solve neither sorts a sorted list again nor adds the quadratic
 * Jacobian entries twice. Because terms added on new pairs shift every later
 * slot, each build remaps the callbacks' Jacobian positions, whatever
 * remapCallbacks says. A build that runs out of memory halfway leaves the
 * instance dead (its lists are then in no usable layout).
 */
#ifndef ZV_ASSEMBLY_H
#define ZV_ASSEMBLY_H

#include <stdint.h>

#include "context/zlvContext.h"

struct ZV_model_record;

/* Entry sources of the lists. */
enum {
    ZV_SOURCE_LINEAR = 1,
    ZV_SOURCE_QUADRATIC = 2,
    ZV_SOURCE_CALLBACK = 3
};

/* reserved is always 0; remapCallbacks is accepted for the callers and no
 * longer decides anything (see above). Returns 0. */
int buildJacobianStructure(ZLV_context *ctx, struct ZV_model_record *model, int reserved,
                           int remapCallbacks);
int buildRsdJacobianStructure(ZLV_context *ctx, struct ZV_model_record *model);
/* First build only (later calls return at once); reads hessoptInUse for
 * the Hessian mode. */
int buildQuadHessianStructure(ZLV_context *ctx, struct ZV_model_record *model);
int buildObjGradStructure(ZLV_context *ctx, struct ZV_model_record *model);

/* Post-solve bookkeeping of the linear structure and the Jacobian list
 * (the structure part of resetChangeTracking): counts at the solve become
 * the current counts and the recorded deletions are released. The builds
 * already do this for what they rebuilt; calling it again is harmless. */
void resetStructureChangeTracking(ZLV_context *ctx, struct ZV_model_record *model);

/* Releases the assembled row arrays that only this code creates
 * (app_jacRowCounts, app_jacRowStart); safe to call more than once. */
void freeAssembledRowArrays(ZLV_context *ctx);

#endif /* ZV_ASSEMBLY_H */
