/* zlvOptionDefaults.cpp -- writing every option's default into an instance. */
#include "context/zlvCheck.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvRecovery.h"
#include "options/zlvOptions.h"

extern "C" int ZLV_reset_params_to_defaults(ZLV_context *ctx)
{
    if (checkContext(ctx, 0, "ZLV_reset_params_to_defaults")) return ZLV_RC_BAD_CONTEXT;
    return zlvGuard(ctx, [&] {
        /* A solve holds the non-recursive mutex for its whole run; a reset
         * from one of its callbacks would wait for itself. */
        if (ctx->solving == 1) {
            printMessage(ctx, "WARNING: Cannot call ZLV_reset_params_to_defaults while solving.\n");
            return ZLV_RC_BAD_CALL;
        }
        ZlvLock lock(ctx);
        for (int32_t i = 0; i < zlvNumOptionInfo; ++i) {
            const ZlvOptionInfo *e = &zlvOptionInfo[i];
            /* The par_ rows share their fields with rows that reset them;
             * setting 999 keeps whatever the multistart put there. */
            if (!optionHasField(e) || e->kind == ZLV_OPTKIND_SHARED || e->kind == ZLV_OPTKIND_HIDDEN)
                continue;
            switch (e->type) {
            case ZLV_PARAM_INT: *optionIntField(ctx, e) = static_cast<int32_t>(e->dflt); break;
            case ZLV_PARAM_DOUBLE: *optionDoubleField(ctx, e) = e->dflt; break;
            default: freeCharArray(optionTextField(ctx, e)); break;
            }
        }
        /* Node sub-solves of the tree must meet the tighter absolute
         * feasibility of the mixed-integer solve. */
        ctx->feastolabs = ctx->isMipNodeSolve ? 1e-6 : 1e-3;
        return 0;
    });
}

extern "C" int ZV_reset_params_to_defaults(ZLV_context *ctx) { return ZLV_reset_params_to_defaults(ctx); }
