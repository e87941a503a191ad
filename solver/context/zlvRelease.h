/*
 * zlvRelease.h -- the release text of the library, which the output, the
 * reports and the debug files print and ZLV_get_release hands out.
 */
#ifndef ZLV_RELEASE_H
#define ZLV_RELEASE_H

#include "api/zelvio.h"

/* The release text, "Zelvio 13.1.0". */
#define ZLV_RELEASE_TEXT "Zelvio " ZLV_VERSION_STRING

#endif /* ZLV_RELEASE_H */
