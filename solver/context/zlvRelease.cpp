/* zlvRelease.cpp -- ZLV_get_release and ZV_get_release. */
#include "context/zlvRelease.h"

#include <cstring>

extern "C" {

void ZLV_get_release(int length, char *buffer)
{
    /* Never more than length bytes, terminator included. */
    if (length < 1 || buffer == nullptr) return;
    const size_t available = static_cast<size_t>(length) - 1;
    const size_t textLength = strlen(ZLV_RELEASE_TEXT);
    const size_t n = textLength < available ? textLength : available;
    memcpy(buffer, ZLV_RELEASE_TEXT, n);
    buffer[n] = '\0';
}

int ZV_get_release(int length, char *buffer)
{
    ZLV_get_release(length, buffer);
    return length < 1 ? ZLV_RC_BAD_PARAMINPUT : 0;
}

} // extern "C"
