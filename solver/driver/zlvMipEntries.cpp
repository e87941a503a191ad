/*
 * zlvMipEntries.cpp -- the slot of the mixed-integer entries, filled by
 * minlp at load. It is constant-initialised (empty before any dynamic
 * initialisation), so the order of the objects' initialisers does not
 * matter.
 */
#include "driver/zlvMipEntries.h"

namespace {

constinit const ZLV_mip_entries *registeredEntries = nullptr;

} // namespace

void registerMipEntries(const ZLV_mip_entries *entries) { registeredEntries = entries; }

int solveMipInstance(ZLV_context *ctx, double *x, double *lambda, int evalStatus, double *obj, double *c,
                     double *objGrad, double *jac, double *hess, double *hessVector, void *userParams)
{
    if (registeredEntries == nullptr) return ZLV_RC_INTERNAL_ERROR;
    return registeredEntries->solve(ctx, x, lambda, evalStatus, obj, c, objGrad, jac, hess, hessVector,
                                    userParams);
}

void releaseMipInstance(ZLV_context *ctx)
{
    if (registeredEntries != nullptr) registeredEntries->release(ctx);
}

void deriveNodeRelaxationCuts(ZLV_context *ctx)
{
    if (registeredEntries != nullptr) registeredEntries->nodeRelaxationCuts(ctx);
}
