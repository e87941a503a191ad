/*
 * zlvOptionsByName.h -- setting and getting options by name.
 *
 * The public entries are declared in api/zelvio.h. Each function has its own
 * list of names: ZLV_set_char_param_by_name (and ZLV_set_int_param_by_name
 * through it) knows the option-file vocabulary; the integer and double
 * getters and ZLV_set_param_by_name know the lists below.
 */
#ifndef ZLV_OPTIONS_BY_NAME_H
#define ZLV_OPTIONS_BY_NAME_H

#include "context/zlvContext.h"
#include "options/zlvOptions.h"

/* How a name of the integer by-name list is to be treated. */
struct ZlvByNameInt {
    const ZlvOptionInfo *info; /* the option whose field it reads; NULL for a removed name */
    const char *canonical;     /* the name ZLV_set_param_by_name forwards */
    const char *warning;       /* deprecation warning, or NULL */
    int removed;               /* 1 for a removed name */
};

/* Looks a name up in the integer by-name list (with mip_heuristic_rins
 * when forSetParam is set). Returns 0 when unknown. */
int findByNameInt(const char *name, int forSetParam, ZlvByNameInt *out);

#endif /* ZLV_OPTIONS_BY_NAME_H */
