/*
 * zlvOptionById.cpp -- setting and reading one option by its numeric id.
 *
 * Setters store the value unchanged (validation repairs it at solve time),
 * except for the few ids whose setting has an immediate effect. Getters
 * take no lock, so that a callback may read options during a solve.
 */
#include <cstring>

#include "context/zlvCheck.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvRecovery.h"
#include "options/zlvOptions.h"

namespace {

constexpr int kRemovedShiftinit = 1018;
constexpr int kHiddenSetting = 999;
constexpr int kTunerOptionsFile = 1071;

const char *const kShiftinitWarning = "WARNING:  Option 'shiftinit' deprecated, please use 'honorbnds'.\n";

/* The option of id with a field of the given type, or NULL. */
const ZlvOptionInfo *fieldOfType(int id, int32_t type)
{
    const ZlvOptionInfo *e = findOptionByApiId(id);
    if (e == nullptr || !optionHasField(e) || e->type != type) return nullptr;
    return e;
}

/* Child instances of multistart, the multi-algorithm run and the tuner are
 * set up by their parent while their solving flag is already raised. */
bool refusedWhileSolving(ZLV_context *ctx, const char *functionName)
{
    if (ctx->solving != 1 || ctx->isMsSolve || ctx->isMaSolve || ctx->isTunerSolve) return false;
    printMessage(ctx, "WARNING: Cannot call %s while solving.\n", functionName);
    return true;
}

/* gradopt and hessopt shape the loaded legacy problem's derivative arrays;
 * they may change only before the load. */
bool derivativeModeLocked(ZLV_context *ctx)
{
    return ctx->problemLoaded && !ctx->isNewApi && !ctx->isMsSolve && !ctx->isMaSolve && !ctx->isTunerSolve;
}

void storeOutlev(ZLV_context *ctx, int value)
{
    if (value < 0) {
        ctx->outlev = 0;
    } else if (ctx->outlev == 0) {
        ctx->outlev = value;
        if (value > 0) openLogFile(ctx);
    } else {
        ctx->outlev = value > 6 ? 6 : value;
    }
}

} // namespace

extern "C" {

int ZLV_set_int_param(ZLV_context *ctx, int id, int value)
{
    static const char *const name = "ZLV_set_int_param";
    if (checkContext(ctx, 0, name)) return ZLV_RC_BAD_CONTEXT;
    return zlvGuard(ctx, [&] {
        if (ctx->dead == 1) return ZLV_RC_BAD_CALL;
        if (refusedWhileSolving(ctx, name)) return ZLV_RC_BAD_CALL;
        ZlvLock lock(ctx);
        if (id == kRemovedShiftinit) {
            printMessage(ctx, "%s", kShiftinitWarning);
            return ZLV_RC_BAD_PARAMINPUT;
        }
        const ZlvOptionInfo *e = fieldOfType(id, ZLV_PARAM_INT);
        if (e == nullptr) {
            printMessage(ctx, "%s() Unknown parameter %d\n", name, id);
            return ZLV_RC_BAD_PARAMINPUT;
        }
        switch (id) {
        case 1007:
        case 1008:
            if (derivativeModeLocked(ctx)) {
                printMessage(ctx, "WARNING:  Cannot change '%s' after calling ZLV_init_problem.\n", e->name);
                return 0;
            }
            break;
        case 1015:
            storeOutlev(ctx, value);
            return 0;
        case 1016:
            ctx->outmode = value < 0 ? 0 : (value > 2 ? 2 : value);
            openLogFile(ctx);
            return 0;
        case 2022:
            printMessage(ctx, "WARNING:  Option 'mip_heuristic' deprecated, please use 'mip_heuristic_strategy'.\n");
            break;
        default:
            break;
        }
        *optionIntField(ctx, e) = value;
        return 0;
    });
}

int ZLV_set_double_param(ZLV_context *ctx, int id, double value)
{
    static const char *const name = "ZLV_set_double_param";
    if (checkContext(ctx, 0, name)) return ZLV_RC_BAD_CONTEXT;
    return zlvGuard(ctx, [&] {
        if (ctx->dead == 1) return ZLV_RC_BAD_CALL;
        if (refusedWhileSolving(ctx, name)) return ZLV_RC_BAD_CALL;
        ZlvLock lock(ctx);
        const ZlvOptionInfo *e = fieldOfType(id, ZLV_PARAM_DOUBLE);
        if (e == nullptr) {
            /* An unknown id is bad input, not a bad instance. */
            printMessage(ctx, "%s() Unknown parameter %d\n", name, id);
            return ZLV_RC_BAD_PARAMINPUT;
        }
        *optionDoubleField(ctx, e) = value;
        return 0;
    });
}

int ZLV_set_char_param(ZLV_context *ctx, int id, const char *text)
{
    static const char *const name = "ZLV_set_char_param";
    if (checkContext(ctx, 0, name)) return ZLV_RC_BAD_CONTEXT;
    if (text == nullptr || text[0] == '\0') return -1;
    return zlvGuard(ctx, [&] {
        /* A solve holds the non-recursive mutex for its whole run; a call
         * from one of its callbacks would wait for itself. */
        if (ctx->solving == 1) {
            printMessage(ctx, "WARNING: Cannot call %s while solving.\n", name);
            return ZLV_RC_BAD_CALL;
        }
        if (id == kTunerOptionsFile) return ZLV_load_tuner_file(ctx, text);
        const ZlvOptionInfo *e = fieldOfType(id, ZLV_PARAM_STRING);
        if (e == nullptr) return -2;
        ZlvLock lock(ctx);
        /* Copy first: a failed allocation leaves the old text in place. */
        char *copy = duplicateString(ctx, text);
        char **field = optionTextField(ctx, e);
        freeCharArray(field);
        *field = copy;
        if (id == 1045) ctx->blasLoaded = 0;
        if (id == 1047) checkOutputDirectory(ctx);
        return 0;
    });
}

int ZLV_get_int_param(ZLV_context *ctx, int id, int *value)
{
    static const char *const name = "ZLV_get_int_param";
    if (checkContext(ctx, 0, name)) return ZLV_RC_BAD_CONTEXT;
    if (id == kRemovedShiftinit) {
        printMessage(ctx, "%s", kShiftinitWarning);
        if (value) *value = -1;
        return ZLV_RC_BAD_PARAMINPUT;
    }
    const ZlvOptionInfo *e = id == kHiddenSetting ? nullptr : fieldOfType(id, ZLV_PARAM_INT);
    if (e == nullptr) {
        printMessage(ctx, "%s() Unknown parameter %d\n", name, id);
        return ZLV_RC_BAD_PARAMINPUT;
    }
    if (value == nullptr) return ZLV_RC_BAD_PARAMINPUT;
    *value = *optionIntField(ctx, e);
    return 0;
}

int ZLV_get_double_param(ZLV_context *ctx, int id, double *value)
{
    static const char *const name = "ZLV_get_double_param";
    if (checkContext(ctx, 0, name)) return ZLV_RC_BAD_CONTEXT;
    const ZlvOptionInfo *e = fieldOfType(id, ZLV_PARAM_DOUBLE);
    if (e == nullptr) {
        printMessage(ctx, "%s() Unknown parameter %d\n", name, id);
        return ZLV_RC_BAD_PARAMINPUT;
    }
    if (value == nullptr) return ZLV_RC_BAD_PARAMINPUT;
    *value = *optionDoubleField(ctx, e);
    return 0;
}

} // extern "C"
