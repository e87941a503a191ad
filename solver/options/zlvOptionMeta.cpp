/*
 * zlvOptionMeta.cpp -- reading the option table: names, texts, types, value
 * names, and the translation of a name into an id.
 *
 * These functions only read constant data, so they take no lock and may run
 * at any time, also from a callback while a solve holds the instance mutex.
 */
#include <cstring>

#include "context/zlvCheck.h"
#include "context/zlvOutput.h"
#include "options/zlvOptions.h"

namespace {

/* Copies text with its terminator when it fits; the buffer is untouched otherwise. */
int copyText(const char *text, char *buffer, unsigned int size)
{
    if (buffer == nullptr || text == nullptr) return ZLV_RC_BAD_PARAMINPUT;
    size_t len = std::strlen(text);
    if (len >= size) return ZLV_RC_BAD_PARAMINPUT;
    std::memcpy(buffer, text, len + 1);
    return 0;
}

/* Case-blind comparison of ASCII letters, independent of the locale. */
bool sameName(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
        if (ca != cb) return false;
        if (ca == '\0') return true;
    }
}

struct NameId {
    const char *name;
    int32_t id;
};

/* Short and older spellings that still name an option, and the names of the
 * settings without a row that the lookup knows. */
constexpr NameId kAliases[] = {
    {"alg", 1003},           {"barrule", 1004},      {"feasible", 1006},
    {"lpsolver", 1012},      {"maxcgit", 1013},      {"feasmodetol", 1021},
    {"mu", 1025},            {"pivot", 1029},        {"multistart", 1033},
    {"maxcrossit", 1039},    {"presolve_dbg", 1053}, {"presolve_debug", 1053},
    {"linsolver_inexact", 1083}, {"linsolver_inexacttol", 1084},
};

struct Deprecation {
    const char *name;
    int32_t id; /* 0: the option was removed */
    const char *warning;
};

constexpr Deprecation kDeprecated[] = {
    {"mip_integral_gap_abs", 2004,
     "WARNING:  Option 'mip_integral_gap_abs' deprecated, please use 'mip_opt_gap_abs'.\n"},
    {"mip_integral_gap_rel", 2005,
     "WARNING:  Option 'mip_integral_gap_rel' deprecated, please use 'mip_opt_gap_rel'.\n"},
    {"mip_heuristic", 2022,
     "WARNING:  Option 'mip_heuristic' deprecated, please use 'mip_heuristic_strategy'.\n"},
    {"direct", 0, "WARNING:  Option 'direct' deprecated, please use 'algorithm'.\n"},
    {"iprint", 0, "WARNING:  Option 'iprint' deprecated, please use 'outlev'.\n"},
    {"nout", 0, "WARNING:  Option 'nout' deprecated, please use 'outmode'.\n"},
    {"shiftinit", 0, "WARNING:  Option 'shiftinit' deprecated, please use 'honorbnds'.\n"},
    {"initpt", 0, "WARNING:  Option 'initpt' deprecated, please use 'bar_initpt'.\n"},
};

} // namespace

extern "C" {

int ZLV_get_param_name(ZLV_context *ctx, int id, char *buffer, unsigned int size)
{
    if (checkContext(ctx, 0, "ZLV_get_param_name")) return ZLV_RC_BAD_CONTEXT;
    const ZlvOptionInfo *e = findOptionForMetadata(id);
    if (e == nullptr) return ZLV_RC_BAD_PARAMINPUT;
    return copyText(e->name, buffer, size);
}

int ZLV_get_param_doc(ZLV_context *ctx, int id, char *buffer, unsigned int size)
{
    if (checkContext(ctx, 0, "ZLV_get_param_doc")) return ZLV_RC_BAD_CONTEXT;
    const ZlvOptionInfo *e = findOptionForMetadata(id);
    if (e == nullptr) return ZLV_RC_BAD_PARAMINPUT;
    return copyText(e->doc, buffer, size);
}

int ZLV_get_param_type(ZLV_context *ctx, int id, int *type)
{
    if (checkContext(ctx, 0, "ZLV_get_param_type")) return ZLV_RC_BAD_CONTEXT;
    const ZlvOptionInfo *e = findOptionForMetadata(id);
    if (e == nullptr || type == nullptr) return ZLV_RC_BAD_PARAMINPUT;
    *type = e->type;
    return 0;
}

/* Settings without a table row have no value names. */
int ZLV_get_num_param_values(ZLV_context *ctx, int id, int *numValues)
{
    if (checkContext(ctx, 0, "ZLV_get_num_param_values")) return ZLV_RC_BAD_CONTEXT;
    const ZlvOptionInfo *e = findOptionForMetadata(id);
    if (e == nullptr || numValues == nullptr) return ZLV_RC_BAD_PARAMINPUT;
    *numValues = e->row >= 0 ? paramNumValues[e->row] : 0;
    return 0;
}

int ZLV_get_param_value_doc(ZLV_context *ctx, int id, int slot, char *buffer, unsigned int size)
{
    if (checkContext(ctx, 0, "ZLV_get_param_value_doc")) return ZLV_RC_BAD_CONTEXT;
    const ZlvOptionInfo *e = findOptionForMetadata(id);
    if (e == nullptr) return ZLV_RC_BAD_PARAMINPUT;
    /* Only the used slots exist (slot 0 also for an option without names). */
    const int32_t usedSlots = e->row >= 0 && paramNumValues[e->row] > 0 ? paramNumValues[e->row] : 1;
    if (slot < 0 || slot >= usedSlots) return ZLV_RC_BAD_PARAMINPUT;
    return copyText(e->row >= 0 ? paramValueNames[e->row][slot] : "", buffer, size);
}

int ZLV_get_param_id(ZLV_context *ctx, const char *name, int *id)
{
    if (checkContext(ctx, 0, "ZLV_get_param_id")) return ZLV_RC_BAD_CONTEXT;
    if (name == nullptr || id == nullptr) return ZLV_RC_BAD_PARAMINPUT;
    for (const Deprecation &d : kDeprecated) {
        if (!sameName(name, d.name)) continue;
        printMessage(ctx, "%s", d.warning);
        /* A removed option is an unknown name, not a bad instance. */
        if (d.id == 0) return ZLV_RC_BAD_PARAMINPUT;
        *id = d.id;
        return 0;
    }
    for (int32_t i = 0; i < zlvNumOptionInfo; ++i) {
        const ZlvOptionInfo &e = zlvOptionInfo[i];
        if (e.row < 0) continue; /* settings are looked up through the aliases */
        /* A row without a field is documented but no setter takes it: its
         * name gives no id that the by-id functions would then refuse. */
        if (!optionHasField(&e)) continue;
        if (sameName(name, e.name)) {
            *id = e.apiId;
            return 0;
        }
    }
    for (const NameId &a : kAliases) {
        if (sameName(name, a.name)) {
            *id = a.id;
            return 0;
        }
    }
    return ZLV_RC_BAD_PARAMINPUT;
}

} // extern "C"
