/* Exercises the public interface from C, linked only against the shared library. */
#include <stdio.h>
#include <string.h>

#include "zelvio.h"

/* Creates a context with an output callback, frees it twice and checks the return codes. CHECK
   counts a failure and carries on, and main turns the count into the summary line and exit status. */
static int failures = 0;
#define CHECK(cond)                                                            \
    do {                                                                       \
        if (!(cond)) {                                                         \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            failures++;                                                        \
        }                                                                      \
    } while (0)

static int collect(const char *text, void *userData)
{
    /* The limit leaves one byte of the 4096 for the terminator that strncat adds; longer output is
       cut off. */
    strncat((char *)userData, text, 4095 - strlen((char *)userData));
    return 0;
}

int main(void)
{
    static char log[4096];
    ZLV_context *ctx = ZLV_new_puts(collect, log);
    CHECK(ctx != NULL);
    CHECK(ZLV_set_puts_callback(ctx, collect) == 0);
    CHECK(ZLV_free(&ctx) == 0);
    CHECK(ctx == NULL);
    CHECK(ZLV_free(&ctx) == ZLV_RC_BAD_CONTEXT);

    printf("%d passed, %d failed\n", failures == 0 ? 1 : 0, failures == 0 ? 0 : 1);
    return failures == 0 ? 0 : 1;
}
