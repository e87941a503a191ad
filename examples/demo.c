/*
 * demo.c -- solve Hock-Schittkowski problem 71 with the modelling API:
 *
 *   minimize   x1 x4 (x1 + x2 + x3) + x3
 *   subject to x1 x2 x3 x4 >= 25
 *              x1^2 + x2^2 + x3^2 + x4^2 = 40
 *              1 <= x <= 5,  start (1, 5, 5, 1)
 *
 * The program builds the model, registers one routine that evaluates the
 * functions and their first and second derivatives, chooses the
 * interior-point method with direct steps by name, solves, and reads the
 * solution back. The library prints its banner, the iteration log and the
 * final report. The optimum is f = 17.0140173 at
 * x = (1, 4.7429994, 3.8211503, 1.3794082).
 */
#include <stdio.h>

#include "zelvio.h"

#define N 4
#define M 2

/* Values, the objective gradient and the Jacobian (dense, by rows), and
 * the Hessian of sigma f + lambda0 c0 + lambda1 c1 (upper triangle, in the
 * order of the pattern registered below). */
static int evaluate(ZLV_context *ctx, ZV_callback_record *cb, const ZV_eval_inputs *in, ZV_eval_outputs *out,
                    void *userParams)
{
    const double *x = in->x;
    (void)ctx;
    (void)cb;
    (void)userParams;
    switch (in->type) {
    case ZV_EVALFC:
        *out->obj = x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2];
        out->c[0] = x[0] * x[1] * x[2] * x[3];
        out->c[1] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3];
        return 0;
    case ZV_EVALGA:
        out->objGrad[0] = x[3] * (2.0 * x[0] + x[1] + x[2]);
        out->objGrad[1] = x[0] * x[3];
        out->objGrad[2] = x[0] * x[3] + 1.0;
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
        return -1; /* no other request is registered */
    }
}

int main(void)
{
    const double lo[N] = {1, 1, 1, 1}, up[N] = {5, 5, 5, 5}, x0[N] = {1, 5, 5, 1};
    /* Jacobian pattern: both constraints use every variable. */
    const int jacCons[8] = {0, 0, 0, 0, 1, 1, 1, 1}, jacVars[8] = {0, 1, 2, 3, 0, 1, 2, 3};
    /* Hessian pattern: the upper triangle. */
    const int hessRows[10] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 3}, hessCols[10] = {0, 1, 2, 3, 1, 2, 3, 2, 3, 3};
    ZLV_context *ctx = NULL;
    ZV_callback_record *cb = NULL;
    double x[N], lambda[M + N], obj = 0.0, feasError = 0.0, optError = 0.0;
    int status = 0, iterations = 0, j, rc;

    if (ZV_new(&ctx) != 0) return 1;
    rc = ZV_add_vars(ctx, N, NULL);
    if (rc == 0) rc = ZV_set_var_lobnds_all(ctx, lo);
    if (rc == 0) rc = ZV_set_var_upbnds_all(ctx, up);
    if (rc == 0) rc = ZV_set_var_primal_init_values_all(ctx, x0);
    if (rc == 0) rc = ZV_add_cons(ctx, M, NULL);
    if (rc == 0) rc = ZV_set_con_lobnd(ctx, 0, 25.0);
    if (rc == 0) rc = ZV_set_con_eqbnd(ctx, 1, 40.0);

    /* One routine for the objective and both constraints, with exact first
     * and second derivatives. */
    if (rc == 0) rc = ZV_add_eval_callback_all(ctx, evaluate, &cb);
    if (rc == 0) rc = ZV_set_cb_grad(ctx, cb, -1, NULL, 8, jacCons, jacVars, evaluate);
    if (rc == 0) rc = ZV_set_cb_hess(ctx, cb, 10, hessRows, hessCols, evaluate);

    /* Options by name: the interior-point method with direct steps, exact
     * derivatives, the iteration log of every iteration. */
    if (rc == 0) rc = ZV_set_char_param_by_name(ctx, "algorithm", "direct");
    if (rc == 0) rc = ZV_set_char_param_by_name(ctx, "gradopt", "exact");
    if (rc == 0) rc = ZV_set_char_param_by_name(ctx, "hessopt", "exact");
    if (rc == 0) rc = ZV_set_int_param_by_name(ctx, "outlev", 3);
    if (rc != 0) {
        printf("building the model failed with %d\n", rc);
        ZV_free(&ctx);
        return 1;
    }

    rc = ZV_solve(ctx);

    ZV_get_solution(ctx, &status, &obj, x, lambda);
    ZV_get_number_iters(ctx, &iterations);
    ZV_get_abs_feas_error(ctx, &feasError);
    ZV_get_abs_opt_error(ctx, &optError);
    printf("\nZV_solve returned %d after %d iterations\n", rc, iterations);
    printf("objective            %.10f\n", obj);
    for (j = 0; j < N; j++) printf("x[%d]                 %.10f\n", j, x[j]);
    printf("multipliers          %.6f %.6f (constraints)\n", lambda[0], lambda[1]);
    printf("feasibility error    %.2e\n", feasError);
    printf("optimality error     %.2e\n", optError);

    ZV_free(&ctx);
    return rc == 0 ? 0 : 1;
}
