/*
 * steepObjectiveTest.c -- a status of 0 means the user's problem is
 * optimal, whatever scaling the solver applied inside, checked from C on
 * min exp(50 x) - x over [-10, 10] from x = 5. There the gradient is about
 * 1.9e110, so the objective's scale factor stops at its floor of 1e-8, and
 * near x = 0 the scaled gradient (1e-8 times about 50) already passes the
 * tolerance although the point is far from stationary. The optimum is
 * x* = ln(1/50) / 50 = -0.0782404601, f* = 1/50 - x*. Every algorithm
 * either reaches it with code 0 or ends with a code that claims no
 * optimum; the interior point reaches it.
 */
#include <math.h>
#include <stdio.h>

#include "zelvio.h"

static int failures = 0;

static int steep(ZLV_context *ctx, ZV_callback_record *cb, const ZV_eval_inputs *in, ZV_eval_outputs *out,
                 void *userParams)
{
    const double x = in->x[0];
    (void)ctx;
    (void)cb;
    (void)userParams;
    switch (in->type) {
    case ZV_EVALFC:
        out->obj[0] = exp(50.0 * x) - x;
        return 0;
    case ZV_EVALGA:
        out->objGrad[0] = 50.0 * exp(50.0 * x) - 1.0;
        return 0;
    case ZV_EVALH:
        out->hess[0] = in->sigma[0] * 2500.0 * exp(50.0 * x);
        return 0;
    case ZV_EVALH_NO_F:
        out->hess[0] = 0.0;
        return 0;
    default:
        return -1;
    }
}

/* Solves with the algorithm; *x and *code get the point and the code. */
static void solveSteep(int algorithm, double *x, int *code)
{
    const int var = 0;
    const double start = 5.0;
    ZLV_context *ctx = NULL;
    ZV_callback_record *cb = NULL;
    *x = NAN;
    *code = 1;
    if (ZV_new(&ctx) != 0 || ZV_add_vars(ctx, 1, NULL) != 0 || ZV_set_var_lobnd(ctx, 0, -10.0) != 0 ||
        ZV_set_var_upbnd(ctx, 0, 10.0) != 0 || ZV_set_var_primal_init_values_all(ctx, &start) != 0 ||
        ZV_add_eval_callback(ctx, 1, 0, NULL, steep, &cb) != 0 ||
        ZV_set_cb_grad(ctx, cb, 1, &var, 0, NULL, NULL, steep) != 0 || ZV_set_cb_hess(ctx, cb, 1, &var, &var, steep) != 0 ||
        ZV_set_int_param_by_name(ctx, "outlev", 0) != 0 || ZV_set_int_param_by_name(ctx, "algorithm", algorithm) != 0) {
        fprintf(stderr, "algorithm %d: the model was refused\n", algorithm);
        failures++;
        ZV_free(&ctx);
        return;
    }
    *code = ZV_solve(ctx);
    if (ZV_get_var_primal_values_all(ctx, x) != 0) *x = NAN;
    ZV_free(&ctx);
}

int main(void)
{
    const double xstar = log(1.0 / 50.0) / 50.0;
    int algorithm;
    for (algorithm = 0; algorithm <= 4; ++algorithm) {
        double x = NAN;
        int code = 1;
        solveSteep(algorithm, &x, &code);
        /* The user's gradient, 50 e^(50 x) - 1, is what code 0 vouches for. */
        const double gradient = 50.0 * exp(50.0 * x) - 1.0;
        printf("algorithm %d: code %d at x = %.10g (gradient %.3g)\n", algorithm, code, x, gradient);
        if (code == 0 && !(fabs(x - xstar) <= 1e-6 && fabs(gradient) <= 1e-6)) {
            fprintf(stderr, "algorithm %d claims an optimum at x = %.10g, the gradient there is %.3g\n", algorithm, x,
                    gradient);
            failures++;
        }
        if (code == 0) continue;
        /* The interior point gets there. */
        if (algorithm <= 1) {
            fprintf(stderr, "algorithm %d ended with code %d at x = %.10g, not at the optimum %.10g\n", algorithm,
                    code, x, xstar);
            failures++;
        } else if (code > ZLV_RC_NEAR_OPTIMAL || code < -599) {
            fprintf(stderr, "algorithm %d ended with code %d\n", algorithm, code);
            failures++;
        }
    }
    if (failures == 0) printf("steep objective: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
