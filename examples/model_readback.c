/*
 * model_readback.c -- build a small model with the modelling API, then read
 * it back and print what the instance holds.
 *
 *   minimize   cost = flow + 2 count - on + 3
 *   subject to capacity:  flow + 2 count + 3 on          <= 10
 *              balance:   fixed - free + s1               = 1
 *              window:    1 <= flow + s2 + s3 + s4       <= 5
 *              (a fourth constraint is added and left untouched, to show
 *               what a constraint looks like before anything is set)
 *              s1 _|_ s2,  s3 _|_ s4   (complementarity pairs)
 *
 *   flow in [-1, 4] continuous,  count in [0, 10] integer,
 *   on binary,  fixed = 2.5,  free unbounded,  s1 .. s4 >= 0.
 *
 * Bounds, types, names and the constraint kinds come back through the
 * getters. Feasibility tolerances, scale factors, start values and the
 * names of the pairs have no getter in the interface: they are set here the
 * way a model would set them, and the instance accepting them is what the
 * program checks. The linear structure and the objective are read back by
 * writing the model as an MPS file and printing that file.
 *
 * Every call is checked; the first failing one is printed with its code and
 * ends the program.
 */
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "zelvio.h"

#define NVARS 9
#define NCONS 4
#define NPAIRS 2
#define NAMELEN 32

enum { FLOW, COUNT, ON, FIXED, FREE, S1, S2, S3, S4 };
enum { CAPACITY, BALANCE, WINDOW, UNTOUCHED };

/* Prints the call and its code when it fails and leaves the current
 * function through its "done" label. */
#define CHECK(call)                                                           \
    do {                                                                      \
        int rc_ = (call);                                                     \
        if (rc_ != 0) {                                                       \
            printf("FAILED: %s returned %d\n", #call, rc_);                   \
            status = rc_;                                                     \
            goto done;                                                        \
        }                                                                     \
    } while (0)

/* The library's own messages come here, marked so that they stand apart
 * from what this program prints. */
static int printer(const char *text, void *userData)
{
    (void)userData;
    printf("[zelvio] %s", text);
    return 0;
}

static const char *typeName(int type)
{
    switch (type) {
    case ZLV_VARTYPE_CONTINUOUS: return "continuous";
    case ZLV_VARTYPE_INTEGER: return "integer";
    case ZLV_VARTYPE_BINARY: return "binary";
    default: return "?";
    }
}

static const char *conTypeName(int type)
{
    switch (type) {
    case -1: return "no term yet";
    case 0: return "general";
    case 1: return "linear";
    case 2: return "quadratic";
    case 3: return "conic";
    default: return "?";
    }
}

/* A name in double quotes, so that an empty one shows. Names here are
 * shorter than NAMELEN, the buffer size the getters are given. */
static const char *quoted(const char *name)
{
    static char buffer[NAMELEN + 2];
    snprintf(buffer, sizeof buffer, "\"%s\"", name);
    return buffer;
}

/* Builds the model described at the top. */
static int buildModel(ZLV_context *ctx)
{
    int status = 0;
    int vars[NVARS], cons[NCONS];
    int j;

    CHECK(ZV_add_vars(ctx, NVARS, vars));
    CHECK(ZV_add_cons(ctx, NCONS, cons));

    /* Variables: bounds first, then types. Making "on" binary replaces the
     * bounds [-5, 5] given here by [0, 1]. */
    {
        const int bounded[] = {FLOW, COUNT, ON, S1, S2, S3, S4};
        const double lo[] = {-1.0, 0.0, -5.0, 0.0, 0.0, 0.0, 0.0};
        const double up[] = {4.0, 10.0, 5.0, 1e3, 1e3, 1e3, 1e3};
        CHECK(ZV_set_var_lobnds(ctx, 7, bounded, lo));
        CHECK(ZV_set_var_upbnds(ctx, 7, bounded, up));
    }
    CHECK(ZV_set_var_fxbnd(ctx, FIXED, 2.5));
    /* FREE keeps the default bounds: it is a free variable. */
    CHECK(ZV_set_var_type(ctx, COUNT, ZLV_VARTYPE_INTEGER));
    CHECK(ZV_set_var_type(ctx, ON, ZLV_VARTYPE_BINARY));
    {
        const char *const names[NVARS] = {"flow", "count", "on", "fixed", "free", "s1", "s2", "s3", "s4"};
        CHECK(ZV_set_var_names_all(ctx, names));
    }
    {
        const double tols[NVARS] = {1e-6, 1e-8, 1e-8, 1e-8, 1e-6, 1e-7, 1e-7, 1e-7, 1e-7};
        CHECK(ZV_set_var_feastols_all(ctx, tols));
    }
    CHECK(ZV_set_var_scaling(ctx, FLOW, 2.0, 1.0));
    {
        const double x0[NVARS] = {0.5, 3.0, 1.0, 2.5, -1.0, 0.0, 1.0, 2.0, 0.0};
        CHECK(ZV_set_var_primal_init_values_all(ctx, x0));
    }
    CHECK(ZV_set_var_dual_init_value(ctx, FLOW, 0.25));

    /* Constraints: bounds, names (UNTOUCHED stays without one), a
     * tolerance, a scale factor and a start multiplier. */
    CHECK(ZV_set_con_upbnd(ctx, CAPACITY, 10.0));
    CHECK(ZV_set_con_eqbnd(ctx, BALANCE, 1.0));
    CHECK(ZV_set_con_lobnd(ctx, WINDOW, 1.0));
    CHECK(ZV_set_con_upbnd(ctx, WINDOW, 5.0));
    {
        const int named[] = {CAPACITY, BALANCE, WINDOW};
        const char *const names[] = {"capacity", "balance", "window"};
        CHECK(ZV_set_con_names(ctx, 3, named, names));
    }
    CHECK(ZV_set_con_feastol(ctx, BALANCE, 1e-9));
    CHECK(ZV_set_con_scaling(ctx, CAPACITY, 0.1));
    CHECK(ZV_set_con_dual_init_value(ctx, CAPACITY, -0.5));

    /* Linear structure: the constraints as (row, column, coefficient)
     * triples, the objective as (column, coefficient) pairs. */
    {
        const int rows[] = {CAPACITY, CAPACITY, CAPACITY, BALANCE, BALANCE, BALANCE, WINDOW, WINDOW, WINDOW, WINDOW};
        const int cols[] = {FLOW, COUNT, ON, FIXED, FREE, S1, FLOW, S2, S3, S4};
        const double coefs[] = {1.0, 2.0, 3.0, 1.0, -1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
        CHECK(ZV_add_con_linear_struct(ctx, 10, rows, cols, coefs));
    }
    {
        const int cols[] = {FLOW, COUNT, ON};
        const double coefs[] = {1.0, 2.0, -1.0};
        CHECK(ZV_add_obj_linear_struct(ctx, 3, cols, coefs));
    }
    CHECK(ZV_add_obj_constant(ctx, 3.0));
    CHECK(ZV_set_obj_goal(ctx, ZLV_OBJGOAL_MINIMIZE));
    CHECK(ZV_set_obj_name(ctx, "cost"));
    CHECK(ZV_set_obj_scaling(ctx, 0.5));

    /* Complementarity pairs, then what belongs to each pair. */
    {
        const int types[NPAIRS] = {ZV_CCTYPE_VAR, ZV_CCTYPE_VAR};
        const int first[NPAIRS] = {S1, S3};
        const int second[NPAIRS] = {S2, S4};
        const char *const names[NPAIRS] = {"s1_s2", "s3_s4"};
        const double tols[NPAIRS] = {1e-6, 1e-5};
        const double factors[NPAIRS] = {1.0, 4.0};
        CHECK(ZV_set_compcons(ctx, NPAIRS, types, first, second));
        CHECK(ZV_set_compcon_names_all(ctx, names));
        CHECK(ZV_set_compcon_feastols_all(ctx, tols));
        CHECK(ZV_set_compcon_scalings_all(ctx, factors));
    }
    for (j = 0; j < NVARS; j++)
        if (vars[j] != j) {
            printf("FAILED: ZV_add_vars numbered variable %d as %d\n", j, vars[j]);
            return -1;
        }
    for (j = 0; j < NCONS; j++)
        if (cons[j] != j) {
            printf("FAILED: ZV_add_cons numbered constraint %d as %d\n", j, cons[j]);
            return -1;
        }
done:
    return status;
}

/* Reads back and prints the counts, the variables and the constraints. */
static int printModel(ZLV_context *ctx)
{
    int status = 0;
    int nV = -1, nC = -1, nCC = -1, nR = -1;
    double lo[NVARS], up[NVARS], fixedValue = 0.0;
    int types[NVARS];
    char nameStore[NVARS][NAMELEN];
    char *names[NVARS];
    int j, i;

    for (j = 0; j < NVARS; j++) names[j] = nameStore[j];

    CHECK(ZV_get_number_vars(ctx, &nV));
    CHECK(ZV_get_number_cons(ctx, &nC));
    CHECK(ZV_get_number_compcons(ctx, &nCC));
    CHECK(ZV_get_number_rsds(ctx, &nR));
    printf("Counts\n");
    printf("  variables                    %d\n", nV);
    printf("  constraints                  %d\n", nC);
    printf("  complementarity pairs        %d\n", nCC);
    printf("  residuals                    %d\n", nR);

    CHECK(ZV_get_var_lobnds_all(ctx, lo));
    CHECK(ZV_get_var_upbnds_all(ctx, up));
    CHECK(ZV_get_var_types_all(ctx, types));
    CHECK(ZV_get_var_names_all(ctx, NAMELEN, names));
    printf("\nVariables (index, name, type, lower bound, upper bound)\n");
    for (j = 0; j < NVARS; j++)
        printf("  %d  %-8s %-10s  %.17g  %.17g\n", j, quoted(names[j]), typeName(types[j]), lo[j], up[j]);
    CHECK(ZV_get_var_fxbnd(ctx, FIXED, &fixedValue));
    printf("  fixed value of variable %d   %.17g\n", FIXED, fixedValue);

    /* The constraint getters in their array form, over a list of indices. */
    {
        const int all[NCONS] = {CAPACITY, BALANCE, WINDOW, UNTOUCHED};
        double clo[NCONS], cup[NCONS], eq = 0.0;
        int ctypes[NCONS];
        CHECK(ZV_get_con_lobnds(ctx, NCONS, all, clo));
        CHECK(ZV_get_con_upbnds(ctx, NCONS, all, cup));
        CHECK(ZV_get_con_types(ctx, NCONS, all, ctypes));
        CHECK(ZV_get_con_names(ctx, NCONS, all, NAMELEN, names));
        printf("\nConstraints (index, name, type, lower bound, upper bound)\n");
        for (i = 0; i < NCONS; i++)
            printf("  %d  %-10s %2d %-11s  %.17g  %.17g\n", i, quoted(names[i]), ctypes[i], conTypeName(ctypes[i]),
                   clo[i], cup[i]);
        CHECK(ZV_get_con_eqbnd(ctx, BALANCE, &eq));
        printf("  equality value of constraint %d   %.17g\n", BALANCE, eq);
    }
done:
    return status;
}

/* Writes the model as an MPS file into a fresh temporary directory and
 * copies the file to standard output. The file name is relative to the
 * option outdir, so the NAME line of the file does not depend on where the
 * directory was made. */
static int printModelAsMps(ZLV_context *ctx)
{
    int status = 0;
    const char *tmp = getenv("TMPDIR");
    char dir[4096], path[4200], line[600];
    FILE *file = NULL;
    int haveDir = 0;

    if (tmp == NULL || tmp[0] == '\0') tmp = "/tmp";
    if (snprintf(dir, sizeof dir, "%s/model_readback_XXXXXX", tmp) >= (int)sizeof dir || mkdtemp(dir) == NULL) {
        printf("FAILED: cannot make a temporary directory under %s\n", tmp);
        return -1;
    }
    haveDir = 1;
    snprintf(path, sizeof path, "%s/model.mps", dir);

    CHECK(ZV_set_char_param_by_name(ctx, "outdir", dir));
    CHECK(ZV_write_mps_file(ctx, "model.mps"));

    file = fopen(path, "r");
    if (file == NULL) {
        printf("FAILED: cannot read back model.mps\n");
        status = -1;
        goto done;
    }
    printf("\nThe model as written by ZV_write_mps_file\n");
    while (fgets(line, sizeof line, file) != NULL) printf("  | %s", line);
done:
    if (file != NULL) fclose(file);
    if (haveDir) {
        remove(path);
        rmdir(dir);
    }
    return status;
}

int main(void)
{
    ZLV_context *ctx = NULL;
    int status = 0;

    CHECK(ZV_new(&ctx));
    CHECK(ZV_set_puts_callback(ctx, printer, NULL));

    status = buildModel(ctx);
    if (status == 0) status = printModel(ctx);
    if (status == 0) status = printModelAsMps(ctx);

done:
    if (ctx != NULL) {
        int rc = ZV_free(&ctx);
        if (rc != 0) {
            printf("FAILED: ZV_free returned %d\n", rc);
            if (status == 0) status = rc;
        }
    }
    printf("\n%s\n", status == 0 ? "done" : "stopped after a failure");
    return status == 0 ? 0 : 1;
}
