/*
 * consumer.c -- a program outside the source tree, built against an installed
 * copy of the library: the header's version must match the library's release
 * text, and a small model must be built and read back.
 */
#include <stdio.h>
#include <string.h>

#include <zelvio.h>

int main(void)
{
    char release[32];
    ZLV_get_release((int)sizeof release, release);
    if (strcmp(release, "Zelvio " ZLV_VERSION_STRING) != 0) {
        fprintf(stderr, "header %s, library %s\n", ZLV_VERSION_STRING, release);
        return 1;
    }
    ZLV_context *ctx = NULL;
    if (ZV_new(&ctx) != 0 || ctx == NULL) return 2;
    int index[2];
    int n = -1;
    const double lo[2] = {-1.0, 2.0};
    double back[2] = {0.0, 0.0};
    if (ZV_add_vars(ctx, 2, index) != 0 || ZV_set_var_lobnds_all(ctx, lo) != 0 ||
        ZV_get_var_lobnds_all(ctx, back) != 0 || ZV_get_number_vars(ctx, &n) != 0)
        return 3;
    if (n != 2 || back[0] != -1.0 || back[1] != 2.0) return 4;
    if (ZV_free(&ctx) != 0 || ctx != NULL) return 5;
    printf("%s: ok\n", release);
    return 0;
}
