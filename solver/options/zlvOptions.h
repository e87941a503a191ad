/*
 * zlvOptions.h -- option table, defaults, validation, get and set.
 *
 * The table itself is zlvOptionTable.def; this header exposes what is derived
 * from it: the metadata columns of the 194 table rows, the id map, and one
 * descriptor per option or setting (field offset, default, validation rule).
 */
#ifndef ZLV_OPTIONS_H
#define ZLV_OPTIONS_H

#include <array>
#include <cstddef>
#include <stdint.h>

#include "context/zlvContext.h"

/* Option types as the metadata functions report them. */
enum { ZLV_PARAM_INT = 0, ZLV_PARAM_DOUBLE = 1, ZLV_PARAM_STRING = 2 };

#define ZLV_NUM_PARAM_ROWS 194
#define ZLV_PARAM_ID_MIN 1000
#define ZLV_PARAM_ID_MAX 3010
#define ZLV_PARAM_ID_MAP_SIZE (ZLV_PARAM_ID_MAX - ZLV_PARAM_ID_MIN + 1)

/* ---- The metadata columns, indexed by table row ------------------------ */
extern const char *const paramNames[ZLV_NUM_PARAM_ROWS];
extern const char *const paramDocs[ZLV_NUM_PARAM_ROWS];
extern const int32_t paramTypes[ZLV_NUM_PARAM_ROWS];
extern const int32_t paramNumValues[ZLV_NUM_PARAM_ROWS];
/* Per row, its value names by slot (slot k names value first + k); a row
 * without named values has one empty text in slot 0. */
extern const char *const *const paramValueNames[ZLV_NUM_PARAM_ROWS];
/* Row of every id from 1000 to 3010; -1 marks an id without a row. */
extern const std::array<int32_t, ZLV_PARAM_ID_MAP_SIZE> paramIdToRow;

/* Row of a metadata id, or -1. */
int32_t paramRowOfId(int id);

/* ---- One descriptor per entry of the table ----------------------------- */
enum ZlvOptionKind {
    ZLV_OPTKIND_ROW,     /* table row with a field of its own */
    ZLV_OPTKIND_EXT,     /* table row, field declared elsewhere in the record */
    ZLV_OPTKIND_SHARED,  /* table row writing the field of another option */
    ZLV_OPTKIND_NOID,    /* table row without id map entry and without field */
    ZLV_OPTKIND_SETTING, /* id and field, no table row */
    ZLV_OPTKIND_HIDDEN   /* the unnamed setting 999 */
};

#define ZLV_OPTION_NO_FIELD (~static_cast<size_t>(0))

struct ZlvOptionInfo {
    int32_t kind;
    int32_t mapId;       /* id of the id map, -1 for none */
    int32_t apiId;       /* id of the lookup, setters, getters and copier */
    const char *name;
    int32_t type;        /* ZLV_PARAM_INT, _DOUBLE or _STRING */
    size_t offset;       /* of the field in ZLV_context, or ZLV_OPTION_NO_FIELD */
    double dflt;
    int32_t firstValue;  /* value named by slot 0 */
    int32_t checkOrder;  /* 0: not validated; see zlvOptionTable.def */
    double lo, hi;       /* legal range (hi infinite: no upper limit) */
    double below, above; /* replacements of values out of range */
    const char *printedBelow; /* name in the repair warning (NULL: name) */
    const char *printedAbove;
    int32_t row;         /* table row, -1 for settings */
    const char *doc;     /* the documentation text, "" for none */
};

extern const ZlvOptionInfo *const zlvOptionInfo;
extern const int32_t zlvNumOptionInfo;

/* The descriptor of an id as the setters and getters know it, or NULL. */
const ZlvOptionInfo *findOptionByApiId(int id);
/* The descriptor the metadata functions describe for id, or NULL: a table
 * row by its id-map id or by the id the setters use, or a setting without a
 * row. Options that no setter accepts (no field) and setting 999 have none. */
const ZlvOptionInfo *findOptionForMetadata(int id);

inline bool optionHasField(const ZlvOptionInfo *info) { return info->offset != ZLV_OPTION_NO_FIELD; }
inline int32_t *optionIntField(ZLV_context *ctx, const ZlvOptionInfo *info)
{
    return reinterpret_cast<int32_t *>(reinterpret_cast<char *>(ctx) + info->offset);
}
inline double *optionDoubleField(ZLV_context *ctx, const ZlvOptionInfo *info)
{
    return reinterpret_cast<double *>(reinterpret_cast<char *>(ctx) + info->offset);
}
inline char **optionTextField(ZLV_context *ctx, const ZlvOptionInfo *info)
{
    return reinterpret_cast<char **>(reinterpret_cast<char *>(ctx) + info->offset);
}

/* ---- Validation (run inside an entry that holds the mutex) ------------- */
/* Brings every option into its legal range, warning about each repair. */
void checkUserOptions(ZLV_context *ctx);
/* Makes the working copies (*InUse) of a solve fit each other and the model. */
void checkOptionCombinations(ZLV_context *ctx);
/* mip_mir = nlp needs the root to be solved by the interior-point method. */
void checkMipMirOption(ZLV_context *ctx);

#endif /* ZLV_OPTIONS_H */
