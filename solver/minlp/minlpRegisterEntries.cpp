/*
 * minlpRegisterEntries.cpp -- hands the driver below the mixed-integer
 * solve, the release of the mixed-integer records and the node-relaxation
 * cuts when the library is loaded.
 */
#include "api/zelvio.h"
#include "driver/zlvMipEntries.h"
#include "minlp/minlpDriver.h"
#include "minlp/minlpNlpCuts.h"

namespace {

/* What ZLV_free releases of this floor, in this order. */
void releaseMipState(ZLV_context *ctx)
{
    releaseMinlpWorkspace(ctx);
    CUTSfreeNlpCuts(ctx);
}

const ZLV_mip_entries kMipEntries = {ZLV_mip_solve, releaseMipState, CUTSafterNodeRelaxation};

[[maybe_unused]] const bool kMipEntriesRegistered = (registerMipEntries(&kMipEntries), true);

} // namespace
