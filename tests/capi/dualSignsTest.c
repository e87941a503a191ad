/*
 * dualSignsTest.c -- the sign convention of multipliers, checked on
 * problems solved by hand, using only what zelvio.h states:
 *
 *     grad f(x) + sum_i lambda_i grad c_i(x) + mu = 0,
 *
 * so that, minimising, an active upper bound gives a positive multiplier
 * and an active lower bound a negative one, and maximising flips every
 * sign; the Hessian routine works with the same multipliers.
 */
#include <math.h>
#include <stdio.h>

#include "zelvio.h"

static int failures = 0;
static const double kTol = 1e-5;

static void expectWithin(const char *what, double got, double want, double tol)
{
    if (!(fabs(got - want) <= tol * (1.0 + fabs(want)))) {
        fprintf(stderr, "%s: got %.10g, want %.10g\n", what, got, want);
        failures++;
    }
}

static void expectZero(const char *what, int rc)
{
    if (rc != 0) {
        fprintf(stderr, "%s returned %d\n", what, rc);
        failures++;
    }
}

static void expectNear(const char *what, double got, double want) { expectWithin(what, got, want, kTol); }

/* Solves the loaded model and compares x, the objective and every
 * multiplier with the hand-made solution. */
static void solveAndCheck(const char *name, ZLV_context *ctx, int n, int m, const double *x, double obj,
                          const double *conDuals, const double *varDuals)
{
    double gotX[4], gotCon[4], gotVar[4], gotObj = 0.0;
    char what[128];
    int j;
    expectZero(name, ZV_set_int_param_by_name(ctx, "outlev", 0));
    expectZero(name, ZV_solve(ctx));
    expectZero(name, ZV_get_obj_value(ctx, &gotObj));
    expectZero(name, ZV_get_var_primal_values_all(ctx, gotX));
    expectZero(name, ZV_get_var_dual_values_all(ctx, gotVar));
    if (m > 0) expectZero(name, ZV_get_con_dual_values_all(ctx, gotCon));
    snprintf(what, sizeof what, "%s objective", name);
    expectNear(what, gotObj, obj);
    for (j = 0; j < n; ++j) {
        snprintf(what, sizeof what, "%s x[%d]", name, j);
        expectNear(what, gotX[j], x[j]);
        snprintf(what, sizeof what, "%s bound multiplier %d", name, j);
        expectNear(what, gotVar[j], varDuals[j]);
    }
    for (j = 0; j < m; ++j) {
        snprintf(what, sizeof what, "%s constraint multiplier %d", name, j);
        expectNear(what, gotCon[j], conDuals[j]);
    }
}

/* LP 1: minimise -x0 - x1 subject to x0 + 2 x1 <= 4, 0 <= x0 <= 2, x1 >= 0.
 * x = (2, 1): the row's upper bound and x0's upper bound are active;
 * (-1, -1) + 0.5 (1, 2) + (0.5, 0) = 0. */
static void upperBoundsLp(int goal)
{
    const double sign = goal == ZLV_OBJGOAL_MAXIMIZE ? -1.0 : 1.0;
    const double c[2] = {-sign, -sign}, xLo[2] = {0, 0}, xUp[2] = {2, ZV_INFBOUND};
    const double cLo[1] = {-ZV_INFBOUND}, cUp[1] = {4};
    const int rows[2] = {0, 0}, cols[2] = {0, 1};
    const double coefs[2] = {1, 2};
    const double x[2] = {2, 1}, con[1] = {0.5 * sign}, var[2] = {0.5 * sign, 0};
    ZLV_context *ctx = NULL;
    expectZero("ZV_new", ZV_new(&ctx));
    expectZero("ZV_load_lp", ZV_load_lp(ctx, 2, c, xLo, xUp, 1, cLo, cUp, 2, rows, cols, coefs));
    expectZero("ZV_set_obj_goal", ZV_set_obj_goal(ctx, goal));
    solveAndCheck(goal == ZLV_OBJGOAL_MAXIMIZE ? "max LP 1" : "min LP 1", ctx, 2, 1, x, -3.0 * sign, con, var);
    ZV_free(&ctx);
}

/* LP 2: minimise x0 + 2 x1 + x2 subject to x0 + x1 >= 2, x0 + x2 <= 20,
 * 0 <= x0 <= 1.5, x1 >= 0, 1 <= x2 <= 10. x = (1.5, 0.5, 1): the first
 * row's lower bound, x0's upper and x2's lower bound are active;
 * (1, 2, 1) - 2 (1, 1, 0) + 0 (1, 0, 1) + (1, 0, -1) = 0. */
static void lowerBoundsLp(int goal)
{
    const double sign = goal == ZLV_OBJGOAL_MAXIMIZE ? -1.0 : 1.0;
    const double c[3] = {sign, 2 * sign, sign}, xLo[3] = {0, 0, 1}, xUp[3] = {1.5, ZV_INFBOUND, 10};
    const double cLo[2] = {2, -ZV_INFBOUND}, cUp[2] = {ZV_INFBOUND, 20};
    const int rows[4] = {0, 0, 1, 1}, cols[4] = {0, 1, 0, 2};
    const double coefs[4] = {1, 1, 1, 1};
    const double x[3] = {1.5, 0.5, 1}, con[2] = {-2 * sign, 0}, var[3] = {sign, 0, -sign};
    ZLV_context *ctx = NULL;
    expectZero("ZV_new", ZV_new(&ctx));
    expectZero("ZV_load_lp", ZV_load_lp(ctx, 3, c, xLo, xUp, 2, cLo, cUp, 4, rows, cols, coefs));
    expectZero("ZV_set_obj_goal", ZV_set_obj_goal(ctx, goal));
    solveAndCheck(goal == ZLV_OBJGOAL_MAXIMIZE ? "max LP 2" : "min LP 2", ctx, 3, 2, x, 3.5 * sign, con, var);
    ZV_free(&ctx);
}

/* QP: minimise 0.5 x0^2 + 0.5 x1^2 subject to x0 + x1 >= 2, x0 <= 0.5.
 * x = (0.5, 1.5): (0.5, 1.5) - 1.5 (1, 1) + (1, 0) = 0. */
static void boundedQp(int goal)
{
    const double sign = goal == ZLV_OBJGOAL_MAXIMIZE ? -1.0 : 1.0;
    const double c[2] = {0, 0}, xLo[2] = {-ZV_INFBOUND, -ZV_INFBOUND}, xUp[2] = {0.5, ZV_INFBOUND};
    const double cLo[1] = {2}, cUp[1] = {ZV_INFBOUND};
    const int rows[2] = {0, 0}, cols[2] = {0, 1};
    const double coefs[2] = {1, 1};
    const int h1[2] = {0, 1}, h2[2] = {0, 1};
    const double hCoefs[2] = {0.5 * sign, 0.5 * sign};
    const double x[2] = {0.5, 1.5}, con[1] = {-1.5 * sign}, var[2] = {sign, 0};
    ZLV_context *ctx = NULL;
    expectZero("ZV_new", ZV_new(&ctx));
    expectZero("ZV_load_qp", ZV_load_qp(ctx, 2, c, xLo, xUp, 1, cLo, cUp, 2, rows, cols, coefs, 2, h1, h2, hCoefs));
    expectZero("ZV_set_obj_goal", ZV_set_obj_goal(ctx, goal));
    solveAndCheck(goal == ZLV_OBJGOAL_MAXIMIZE ? "max QP" : "min QP", ctx, 2, 1, x, 1.25 * sign, con, var);
    ZV_free(&ctx);
}

/* The Hessian routine of a nonlinear row sees the multipliers with the
 * getters' signs, for both goals. Objective x0 + x1 (linear structure),
 * row x0^2 + x1^2 <= 2 through the routine: the minimum is (-1, -1) with
 * multiplier 0.5, the maximum (1, 1) with -0.5. */
static double lastHessianLambda = 0.0;

static int circle(ZLV_context *ctx, ZV_callback_record *cb, const ZV_eval_inputs *in, ZV_eval_outputs *out,
                  void *userParams)
{
    const double *x = in->x;
    (void)ctx;
    (void)cb;
    (void)userParams;
    switch (in->type) {
    case ZV_EVALFC:
        out->c[0] = x[0] * x[0] + x[1] * x[1];
        return 0;
    case ZV_EVALGA:
        out->jac[0] = 2 * x[0];
        out->jac[1] = 2 * x[1];
        return 0;
    case ZV_EVALH:
    case ZV_EVALH_NO_F:
        /* sigma f contributes nothing: f is linear. */
        lastHessianLambda = in->lambda[0];
        out->hess[0] = 2 * in->lambda[0];
        out->hess[1] = 2 * in->lambda[0];
        return 0;
    default:
        return -1;
    }
}

static void circleNlp(int goal)
{
    const double sign = goal == ZLV_OBJGOAL_MAXIMIZE ? -1.0 : 1.0;
    const int vars[2] = {0, 1}, rows[2] = {0, 0};
    const double start[2] = {0.1, 0.2};
    const double x[2] = {-sign, -sign}, con[1] = {0.5 * sign}, var[2] = {0, 0};
    const char *name = goal == ZLV_OBJGOAL_MAXIMIZE ? "max circle" : "min circle";
    int row = 0;
    ZV_callback_record *cb = NULL;
    ZLV_context *ctx = NULL;
    expectZero("ZV_new", ZV_new(&ctx));
    expectZero("ZV_add_vars", ZV_add_vars(ctx, 2, NULL));
    expectZero("ZV_add_cons", ZV_add_cons(ctx, 1, NULL));
    expectZero("ZV_set_con_upbnd", ZV_set_con_upbnd(ctx, 0, 2.0));
    expectZero("ZV_add_obj_linear_term", ZV_add_obj_linear_term(ctx, 0, 1.0));
    expectZero("ZV_add_obj_linear_term", ZV_add_obj_linear_term(ctx, 1, 1.0));
    expectZero("ZV_set_obj_goal", ZV_set_obj_goal(ctx, goal));
    expectZero("ZV_set_var_primal_init_values_all", ZV_set_var_primal_init_values_all(ctx, start));
    expectZero("ZV_add_eval_callback", ZV_add_eval_callback(ctx, 0, 1, &row, circle, &cb));
    expectZero("ZV_set_cb_grad", ZV_set_cb_grad(ctx, cb, 0, NULL, 2, rows, vars, circle));
    expectZero("ZV_set_cb_hess", ZV_set_cb_hess(ctx, cb, 2, vars, vars, circle));
    solveAndCheck(name, ctx, 2, 1, x, -2.0 * sign, con, var);
    /* The last Hessian is that of an iterate before the final one. */
    expectWithin("multiplier the Hessian routine saw last", lastHessianLambda, 0.5 * sign, 1e-3);
    ZV_free(&ctx);
}

int main(void)
{
    int goal;
    for (goal = ZLV_OBJGOAL_MINIMIZE; goal <= ZLV_OBJGOAL_MAXIMIZE; ++goal) {
        upperBoundsLp(goal);
        lowerBoundsLp(goal);
        boundedQp(goal);
        circleNlp(goal);
    }
    if (failures == 0) printf("dual signs: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
