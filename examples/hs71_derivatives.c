/*
 * hs71_derivatives.c -- hand-written derivatives, checked by the library
 * before it solves: Hock-Schittkowski problem 71
 *
 *   minimize   x1 x4 (x1 + x2 + x3) + x3
 *   subject to x1 x2 x3 x4 >= 25
 *              x1^2 + x2^2 + x3^2 + x4^2 = 40
 *              1 <= x <= 5,  start (1, 5, 5, 1)
 *
 * The routine evaluates the nonlinear part; the term + x3 of the objective
 * is given as linear structure, so the library adds it (and its gradient)
 * itself. With the option derivcheck the solve first compares the routine's
 * gradient and Jacobian with central finite differences and reports what
 * it found; a derivative that disagrees stops the solve with -523 before any
 * iteration. Here they agree, and the solve goes on.
 */
#include <stdio.h>

#include "zelvio.h"

#define N 4
#define M 2

static int evaluate(ZLV_context *ctx, ZV_callback_record *cb, const ZV_eval_inputs *in, ZV_eval_outputs *out,
                    void *userParams)
{
    const double *x = in->x;
    (void)ctx;
    (void)cb;
    (void)userParams;
    switch (in->type) {
    case ZV_EVALFC:
        *out->obj = x[0] * x[3] * (x[0] + x[1] + x[2]);
        out->c[0] = x[0] * x[1] * x[2] * x[3];
        out->c[1] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3];
        return 0;
    case ZV_EVALGA:
        out->objGrad[0] = x[3] * (2.0 * x[0] + x[1] + x[2]);
        out->objGrad[1] = x[0] * x[3];
        out->objGrad[2] = x[0] * x[3];
        out->objGrad[3] = x[0] * (x[0] + x[1] + x[2]);
        out->jac[0] = x[1] * x[2] * x[3];
        out->jac[1] = x[0] * x[2] * x[3];
        out->jac[2] = x[0] * x[1] * x[3];
        out->jac[3] = x[0] * x[1] * x[2];
        out->jac[4] = 2.0 * x[0];
        out->jac[5] = 2.0 * x[1];
        out->jac[6] = 2.0 * x[2];
        out->jac[7] = 2.0 * x[3];
        return 0;
    case ZV_EVALH:
    case ZV_EVALH_NO_F: {
        const double s = in->type == ZV_EVALH ? *in->sigma : 0.0;
        const double *l = in->lambda;
        out->hess[0] = s * 2.0 * x[3] + 2.0 * l[1];
        out->hess[1] = s * x[3] + l[0] * x[2] * x[3];
        out->hess[2] = s * x[3] + l[0] * x[1] * x[3];
        out->hess[3] = s * (2.0 * x[0] + x[1] + x[2]) + l[0] * x[1] * x[2];
        out->hess[4] = 2.0 * l[1];
        out->hess[5] = l[0] * x[0] * x[3];
        out->hess[6] = s * x[0] + l[0] * x[0] * x[2];
        out->hess[7] = 2.0 * l[1];
        out->hess[8] = s * x[0] + l[0] * x[0] * x[1];
        out->hess[9] = 2.0 * l[1];
        return 0;
    }
    default:
        return -1;
    }
}

int main(void)
{
    const double lo[N] = {1, 1, 1, 1}, up[N] = {5, 5, 5, 5}, x0[N] = {1, 5, 5, 1};
    const int jacCons[8] = {0, 0, 0, 0, 1, 1, 1, 1}, jacVars[8] = {0, 1, 2, 3, 0, 1, 2, 3};
    const int hessRows[10] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 3}, hessCols[10] = {0, 1, 2, 3, 1, 2, 3, 2, 3, 3};
    ZLV_context *ctx = NULL;
    ZV_callback_record *cb = NULL;
    double x[N], obj = 0.0;
    int rc;

    if (ZV_new(&ctx) != 0) return 1;
    rc = ZV_add_vars(ctx, N, NULL);
    if (rc == 0) rc = ZV_set_var_lobnds_all(ctx, lo);
    if (rc == 0) rc = ZV_set_var_upbnds_all(ctx, up);
    if (rc == 0) rc = ZV_set_var_primal_init_values_all(ctx, x0);
    if (rc == 0) rc = ZV_add_cons(ctx, M, NULL);
    if (rc == 0) rc = ZV_set_con_lobnd(ctx, 0, 25.0);
    if (rc == 0) rc = ZV_set_con_eqbnd(ctx, 1, 40.0);
    if (rc == 0) rc = ZV_add_obj_linear_term(ctx, 2, 1.0);
    if (rc == 0) rc = ZV_add_eval_callback_all(ctx, evaluate, &cb);
    if (rc == 0) rc = ZV_set_cb_grad(ctx, cb, -1, NULL, 8, jacCons, jacVars, evaluate);
    if (rc == 0) rc = ZV_set_cb_hess(ctx, cb, 10, hessRows, hessCols, evaluate);

    /* Check the first derivatives by central differences, then solve. */
    if (rc == 0) rc = ZV_set_char_param_by_name(ctx, "derivcheck", "first");
    if (rc == 0) rc = ZV_set_char_param_by_name(ctx, "derivcheck_type", "central");
    if (rc == 0) rc = ZV_set_char_param_by_name(ctx, "algorithm", "direct");
    if (rc == 0) rc = ZV_set_char_param_by_name(ctx, "outlev", "1");
    if (rc != 0) {
        printf("building the model failed with %d\n", rc);
        ZV_free(&ctx);
        return 1;
    }

    rc = ZV_solve(ctx);
    ZV_get_var_primal_values_all(ctx, x);
    ZV_get_obj_value(ctx, &obj);
    printf("\nZV_solve returned %d: f = %.10f at x = (%.7f, %.7f, %.7f, %.7f)\n", rc, obj, x[0], x[1], x[2], x[3]);
    ZV_free(&ctx);
    return rc == 0 ? 0 : 1;
}
