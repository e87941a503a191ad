/*
 * demo.c -- a first look at the library: create an instance that prints
 * through a callback of ours, set and read options by id, watch a refused
 * call, and release the instance.
 */
#include <stdio.h>

#include "zelvio.h"

/* Option ids of the options used below. */
enum { OPT_ALGORITHM = 1003, OPT_OUTLEV = 1015, OPT_FEASTOL = 1022, OPT_MAXIT = 1014 };

static int printer(const char *text, void *userData)
{
    int *lines = (int *)userData;
    (*lines)++;
    printf("[zelvio] %s", text);
    return 0;
}

static void show(ZLV_context *ctx, int id)
{
    char name[64];
    int type = -1;
    ZLV_get_param_name(ctx, id, name, sizeof name);
    ZLV_get_param_type(ctx, id, &type);
    if (type == 0) {
        int value = 0;
        ZLV_get_int_param(ctx, id, &value);
        printf("  %-10s (id %d) = %d\n", name, id, value);
    } else {
        double value = 0.0;
        ZLV_get_double_param(ctx, id, &value);
        printf("  %-10s (id %d) = %g\n", name, id, value);
    }
}

int main(void)
{
    int lines = 0;
    char release[32];
    ZLV_get_release((int)sizeof release, release);
    printf("%s\n\n", release);

    ZLV_context *ctx = ZLV_new_puts(printer, &lines);
    if (ctx == NULL) return 1;

    printf("Defaults:\n");
    show(ctx, OPT_ALGORITHM);
    show(ctx, OPT_MAXIT);
    show(ctx, OPT_FEASTOL);

    ZLV_set_int_param(ctx, OPT_ALGORITHM, 3);
    ZLV_set_int_param(ctx, OPT_MAXIT, 500);
    ZLV_set_double_param(ctx, OPT_FEASTOL, 1e-8);
    printf("\nAfter setting algorithm, maxit and feastol:\n");
    show(ctx, OPT_ALGORITHM);
    show(ctx, OPT_MAXIT);
    show(ctx, OPT_FEASTOL);

    printf("\nA call with an option id that does not exist:\n");
    int rc = ZLV_set_int_param(ctx, 1999, 1);
    printf("  ZLV_set_int_param(ctx, 1999, 1) returned %d\n", rc);

    printf("\nAn option name looked up by the library:\n");
    int id = 0;
    rc = ZLV_get_param_id(ctx, "bar_murule", &id);
    printf("  ZLV_get_param_id(\"bar_murule\") returned %d, id %d\n", rc, id);

    rc = ZLV_free(&ctx);
    printf("\nZLV_free returned %d; the handle is now %s\n", rc, ctx == NULL ? "NULL" : "set");
    printf("The library printed %d message(s) through the callback.\n", lines);
    return 0;
}
