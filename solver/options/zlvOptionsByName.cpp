/*
 * zlvOptionsByName.cpp -- setting and getting options by name.
 *
 * The text setter hands its name and value to the option-file interpreter as
 * a line of two tokens, so it accepts exactly what an option file accepts;
 * the integer setter formats its value and goes the same way. The double
 * setter, the generic setter and the two getters look names up in lists of
 * their own, which differ a little from the file vocabulary and are kept
 * here.
 *
 * Codes: the two text-based setters answer 1 for a line the interpreter
 * refuses (unknown or NULL name, unknown word, value out of range), as an
 * option file does. The others answer -521 for a name they do not know,
 * removed names included: -516 is kept for a bad instance, so that a caller
 * never mistakes a misspelt option for a broken instance.
 */
#include "options/zlvOptionsByName.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "context/zlvCheck.h"
#include "context/zlvOutput.h"
#include "context/zlvRecovery.h"
#include "options/zlvOptionFileReader.h"

namespace {

const char kMipHeuristicWarning[] =
    "WARNING:  Option 'mip_heuristic' deprecated, please use 'mip_heuristic_strategy'.\n";

struct ByNameAlias {
    const char *name;
    const char *option;    /* table name of the option read or set */
    const char *canonical; /* name ZLV_set_param_by_name forwards */
};

/* Names of the integer by-name list beyond the table's integer options. */
constexpr ByNameAlias kIntAliases[] = {
    {"maxcgit", "cg_maxit", "cg_maxit"},
    {"maxcrossit", "bar_maxcrossit", "bar_maxcrossit"},
    {"feasible", "bar_feasible", "feasible"},
    {"barrule", "bar_murule", "barrule"},
    {"multistart", "ms_enable", "multistart"},
    {"presolve_dbg", "presolve_debug", "presolve_dbg"},
    {"simplex_maxit", "simplex_maxit", "simplex_maxit"},
};

/* The option whose field a shared (par_) row writes. */
const ZlvOptionInfo *ownerOfField(const ZlvOptionInfo *shared)
{
    for (int32_t i = 0; i < zlvNumOptionInfo; ++i) {
        const ZlvOptionInfo *info = &zlvOptionInfo[i];
        if (info->kind == ZLV_OPTKIND_ROW && info->offset == shared->offset) return info;
    }
    return shared;
}

/* Truncates toward zero; false for a value no int32 holds (or NaN). */
bool toInt32(double value, int *out)
{
    if (!(value > -2147483649.0 && value < 2147483648.0)) return false;
    *out = static_cast<int>(std::trunc(value));
    return true;
}

} // namespace

int findByNameInt(const char *name, int forSetParam, ZlvByNameInt *out)
{
    *out = ZlvByNameInt{nullptr, nullptr, nullptr, 0};
    if (name == nullptr) return 0;
    const char *removed = removedOptionWarning(name);
    if (removed != nullptr) {
        out->removed = 1;
        out->warning = removed;
        return 1;
    }
    if (forSetParam && sameOptionName(name, "mip_heuristic_rins")) {
        /* Listed for the tuner, but no option of the file vocabulary: the
         * forwarded call reports it as an unknown name. */
        out->canonical = "mip_heuristic_rins";
        return 1;
    }
    const ZlvOptionInfo *info = findOptionByTableName(name);
    if (info != nullptr && info->type == ZLV_PARAM_INT && info->offset != ZLV_OPTION_NO_FIELD &&
        (info->kind == ZLV_OPTKIND_ROW || info->kind == ZLV_OPTKIND_EXT || info->kind == ZLV_OPTKIND_SHARED)) {
        out->info = info;
        out->canonical = info->name;
        if (info->kind == ZLV_OPTKIND_SHARED) {
            out->canonical = ownerOfField(info)->name;
            const ZlvIntName *fileName = findIntOptionName(info->name);
            out->warning = fileName != nullptr ? fileName->warning : nullptr;
        } else if (strcmp(info->name, "mip_heuristic") == 0) {
            out->warning = kMipHeuristicWarning;
        }
        return 1;
    }
    for (const auto &a : kIntAliases) {
        if (!sameOptionName(a.name, name)) continue;
        out->info = findOptionByTableName(a.option);
        out->canonical = a.canonical;
        return out->info != nullptr ? 1 : 0;
    }
    return 0;
}

extern "C" {

int ZLV_set_char_param_by_name(ZLV_context *ctx, const char *name, const char *value)
{
    if (checkContext(ctx, 0, "ZLV_set_char_param_by_name")) return ZLV_RC_BAD_CONTEXT;
    return zlvGuard(ctx, [&] {
        if (ctx->dead == 1) return ZLV_RC_BAD_CALL;
        if (ctx->solving == 1) {
            printMessage(ctx, "WARNING: Cannot call ZLV_set_char_param_by_name while solving.\n");
            return ZLV_RC_BAD_CALL;
        }
        if (name == nullptr) return 1;
        if (sameOptionName(name, "tuner_optionsfile")) return ZLV_load_tuner_file(ctx, value);

        /* A NULL value reads as a line with the name alone: refused as a
         * missing argument. */
        const char *tokens[2] = {name, value};
        int kind = 0;
        ZlvLock lock(ctx);
        const int rc = setOptionFromTokens(ctx, -1, value != nullptr ? 2 : 1, tokens, ZLV_FILE_MODE_NORMAL, &kind);
        return rc == ZLV_LINE_ACCEPTED ? 0 : 1;
    });
}

int ZLV_set_int_param_by_name(ZLV_context *ctx, const char *name, int value)
{
    if (checkContext(ctx, 0, "ZLV_set_int_param_by_name")) return ZLV_RC_BAD_CONTEXT;
    return zlvGuard(ctx, [&] {
        if (ctx->dead == 1) return ZLV_RC_BAD_CALL;
        if (ctx->solving == 1) {
            printMessage(ctx, "WARNING: Cannot call ZLV_set_int_param_by_name while solving.\n");
            return ZLV_RC_BAD_CALL;
        }
        char text[32];
        snprintf(text, sizeof text, "%d", value);
        return ZLV_set_char_param_by_name(ctx, name, text);
    });
}

int ZLV_set_double_param_by_name(ZLV_context *ctx, const char *name, double value)
{
    if (checkContext(ctx, 0, "ZLV_set_double_param_by_name")) return ZLV_RC_BAD_CONTEXT;
    return zlvGuard(ctx, [&] {
        if (ctx->dead == 1) return ZLV_RC_BAD_CALL;
        if (ctx->solving == 1) {
            printMessage(ctx, "WARNING: Cannot call ZLV_set_double_param_by_name while solving.\n");
            return ZLV_RC_BAD_CALL;
        }
        const ZlvDoubleName *d = findDoubleOptionName(name);
        if (d == nullptr) return ZLV_RC_BAD_PARAMINPUT;
        if (d->warning != nullptr) printMessage(ctx, "%s", d->warning);
        ZlvLock lock(ctx);
        *optionDoubleField(ctx, d->info) = value;
        return 0;
    });
}

int ZLV_set_param_by_name(ZLV_context *ctx, const char *name, double value)
{
    if (checkContext(ctx, 0, "ZLV_set_param_by_name")) return ZLV_RC_BAD_CONTEXT;
    return zlvGuard(ctx, [&] {
        if (ctx->dead == 1) return ZLV_RC_BAD_CALL;
        ZlvByNameInt n;
        if (findByNameInt(name, 1, &n)) {
            if (n.warning != nullptr) printMessage(ctx, "%s", n.warning);
            if (n.removed) return ZLV_RC_BAD_PARAMINPUT;
            int converted = 0;
            if (!toInt32(value, &converted)) {
                printMessage(ctx, "ZLV_set_param_by_name: value %g for '%s' is not a 32-bit integer.\n", value,
                             n.canonical);
                return ZLV_RC_BAD_PARAMINPUT;
            }
            return ZLV_set_int_param_by_name(ctx, n.canonical, converted);
        }
        const ZlvDoubleName *d = findDoubleOptionName(name);
        if (d != nullptr) {
            const char *canonical = name;
            if (d->warning != nullptr) {
                printMessage(ctx, "%s", d->warning);
                canonical = d->info->name;
            } else if (sameOptionName(name, "pivot")) {
                canonical = d->info->name;
            }
            return ZLV_set_double_param_by_name(ctx, canonical, value);
        }
        return ZLV_RC_BAD_PARAMINPUT;
    });
}

int ZLV_get_int_param_by_name(ZLV_context *ctx, const char *name, int *value)
{
    if (value != nullptr) *value = 0;
    if (checkContext(ctx, 0, "ZLV_get_int_param_by_name")) return ZLV_RC_BAD_CONTEXT;
    return zlvGuard(ctx, [&] {
        ZlvByNameInt n;
        if (!findByNameInt(name, 0, &n)) return ZLV_RC_BAD_PARAMINPUT;
        if (n.warning != nullptr) printMessage(ctx, "%s", n.warning);
        if (n.removed) return ZLV_RC_BAD_PARAMINPUT;
        if (value == nullptr) return ZLV_RC_BAD_PARAMINPUT;
        *value = *optionIntField(ctx, n.info);
        return 0;
    });
}

int ZLV_get_double_param_by_name(ZLV_context *ctx, const char *name, double *value)
{
    if (value != nullptr) *value = 0.0;
    if (checkContext(ctx, 0, "ZLV_get_double_param_by_name")) return ZLV_RC_BAD_CONTEXT;
    return zlvGuard(ctx, [&] {
        const ZlvDoubleName *d = findDoubleOptionName(name);
        if (d == nullptr) return ZLV_RC_BAD_PARAMINPUT;
        if (d->warning != nullptr) printMessage(ctx, "%s", d->warning);
        if (value == nullptr) return ZLV_RC_BAD_PARAMINPUT;
        *value = *optionDoubleField(ctx, d->info);
        return 0;
    });
}

int ZV_set_char_param_by_name(ZLV_context *ctx, const char *name, const char *value)
{
    return ZLV_set_char_param_by_name(ctx, name, value);
}
int ZV_set_int_param_by_name(ZLV_context *ctx, const char *name, int value)
{
    return ZLV_set_int_param_by_name(ctx, name, value);
}
int ZV_set_double_param_by_name(ZLV_context *ctx, const char *name, double value)
{
    return ZLV_set_double_param_by_name(ctx, name, value);
}
int ZV_set_param_by_name(ZLV_context *ctx, const char *name, double value)
{
    return ZLV_set_param_by_name(ctx, name, value);
}
int ZV_get_int_param_by_name(ZLV_context *ctx, const char *name, int *value)
{
    return ZLV_get_int_param_by_name(ctx, name, value);
}
int ZV_get_double_param_by_name(ZLV_context *ctx, const char *name, double *value)
{
    return ZLV_get_double_param_by_name(ctx, name, value);
}

} // extern "C"
