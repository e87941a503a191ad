/*
 * A legacy solve from C, linked only against the shared library: load
 * Hock-Schittkowski problem 71 with ZLV_init_problem, register its routines,
 * solve, and solve once more, which needs ZLV_restart.
 *
 * The start point (2, 4, 4, 2) satisfies every constraint exactly and has
 * objective 2*2*(2+4+4) + 4 = 44, so with fstopval 50 the solve is
 * satisfied at the start point without running an algorithm.
 */
#include <stdio.h>
#include <string.h>

#include "zelvio.h"

static int failures = 0;
#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (!(cond)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            failures++;                                                              \
        }                                                                            \
    } while (0)

static char output[16384];

/* The print routine and the evaluation routines share userParams. */
static int collect(const char *text, void *userData)
{
    (void)userData;
    strncat(output, text, sizeof(output) - 1 - strlen(output));
    return 0;
}

static int func(int code, int n, int m, int nnzJ, int nnzH, const double *x, const double *lambda, double *obj,
                double *c, double *objGrad, double *jac, double *hess, double *hessVector, void *userParams)
{
    (void)code; (void)n; (void)m; (void)nnzJ; (void)nnzH; (void)lambda; (void)objGrad; (void)jac;
    (void)hess; (void)hessVector; (void)userParams;
    *obj = x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2];
    c[0] = x[0] * x[1] * x[2] * x[3];
    c[1] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3];
    return 0;
}

static int grad(int code, int n, int m, int nnzJ, int nnzH, const double *x, const double *lambda, double *obj,
                double *c, double *objGrad, double *jac, double *hess, double *hessVector, void *userParams)
{
    int j;
    (void)code; (void)n; (void)m; (void)nnzJ; (void)nnzH; (void)lambda; (void)obj; (void)c; (void)hess;
    (void)hessVector; (void)userParams;
    objGrad[0] = x[3] * (2.0 * x[0] + x[1] + x[2]);
    objGrad[1] = x[0] * x[3];
    objGrad[2] = x[0] * x[3] + 1.0;
    objGrad[3] = x[0] * (x[0] + x[1] + x[2]);
    jac[0] = x[1] * x[2] * x[3];
    jac[1] = x[0] * x[2] * x[3];
    jac[2] = x[0] * x[1] * x[3];
    jac[3] = x[0] * x[1] * x[2];
    for (j = 0; j < 4; j++) jac[4 + j] = 2.0 * x[j];
    return 0;
}

int main(void)
{
    double xLo[4] = {1, 1, 1, 1}, xUp[4] = {5, 5, 5, 5};
    int cType[2] = {0, 0};
    double cLo[2] = {25, 40}, cUp[2] = {1e20, 40};
    int jacVars[8] = {0, 1, 2, 3, 0, 1, 2, 3}, jacCons[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    double start[4] = {2, 4, 4, 2};
    double x[4] = {0, 0, 0, 0}, lambda[6] = {0, 0, 0, 0, 0, 0}, obj = 0.0;
    int status = 1, rc, j;

    ZLV_context *ctx = ZLV_new_puts(collect, NULL);
    CHECK(ctx != NULL);
    if (ctx == NULL) return 1;
    /* Quasi-Newton Hessian: no Hessian routine is needed. */
    CHECK(ZLV_set_int_param_by_name(ctx, "hessopt", 2) == 0);
    CHECK(ZLV_init_problem(ctx, 4, ZLV_OBJGOAL_MINIMIZE, ZLV_OBJTYPE_GENERAL, xLo, xUp, 2, cType, cLo, cUp, 8,
                           jacVars, jacCons, 0, NULL, NULL, start, NULL) == 0);
    CHECK(ZLV_set_func_callback(ctx, func) == 0);
    CHECK(ZLV_set_grad_callback(ctx, grad) == 0);
    CHECK(ZLV_set_double_param_by_name(ctx, "fstopval", 50.0) == 0);

    rc = ZLV_solve(ctx, x, lambda, 0, &obj, NULL, NULL, NULL, NULL, NULL, NULL);
    CHECK(rc == 0);
    CHECK(obj == 44.0);
    for (j = 0; j < 4; j++) CHECK(x[j] == start[j]);
    CHECK(strstr(output, "EXIT: Satisfactory solution found.\n") != NULL);

    /* A second solve without ZLV_restart is refused. */
    CHECK(ZLV_solve(ctx, x, lambda, 0, &obj, NULL, NULL, NULL, NULL, NULL, NULL) == ZLV_RC_BAD_CALL);
    CHECK(ZLV_get_solution(ctx, &status, &obj, x, lambda) == 0);
    CHECK(status == ZLV_RC_BAD_CALL);

    /* Re-armed, it runs again; this time through the mixed-integer entry,
     * which hands a continuous model to ZLV_solve. */
    output[0] = '\0';
    CHECK(ZLV_restart(ctx, start, NULL) == 0);
    rc = ZLV_mip_solve(ctx, x, lambda, 0, &obj, NULL, NULL, NULL, NULL, NULL, NULL);
    CHECK(rc == 0);
    CHECK(obj == 44.0);
    CHECK(strstr(output, "EXIT: Satisfactory solution found.\n") != NULL);

    CHECK(ZLV_free(&ctx) == 0);
    CHECK(ctx == NULL);
    CHECK(ZLV_restart(NULL, NULL, NULL) == ZLV_RC_BAD_CONTEXT);

    if (failures != 0) fprintf(stderr, "--- output:\n%s", output);
    printf("%d failed checks\n", failures);
    return failures == 0 ? 0 : 1;
}
