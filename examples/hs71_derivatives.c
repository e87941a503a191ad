/*
 * hs71_derivatives.c -- Hock-Schittkowski problem 71 with evaluation
 * callbacks, and its gradient by forward and central finite differences.
 *
 *   minimize   x1 x4 (x1 + x2 + x3) + x3
 *   subject to x1 x2 x3 x4 >= 25
 *              x1^2 + x2^2 + x3^2 + x4^2 = 40
 *              1 <= x <= 5,  start (1, 5, 5, 1)
 *
 * The model is built with the modelling API: the callbacks evaluate the
 * nonlinear part, the term + x3 of the objective is linear structure.
 *
 * The finite differences are driven by ZLV_check_first_ders in its reverse
 * communication form: it chooses the perturbed points (its own steps), hands
 * them back one at a time, and compares the differences with the gradient
 * we give it, printing every entry that disagrees. This program evaluates
 * at each point it is handed and keeps the difference quotients, so that
 * the finite-difference gradients can be printed beside the exact one.
 * That check needs the Jacobian pattern up front, so it runs on an instance
 * loaded with ZLV_init_problem; the values come from the same callbacks.
 */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "zelvio.h"

#define N 4
#define M 2
#define NNZJ 8

/* The nonlinear part of the objective and both constraints. */
static int evalFC(ZLV_context *ctx, ZV_callback_record *cb, const ZV_eval_inputs *in, ZV_eval_outputs *out,
                  void *userParams)
{
    const double *x = in->x;
    (void)ctx;
    (void)cb;
    (void)userParams;
    *out->obj = x[0] * x[3] * (x[0] + x[1] + x[2]);
    out->c[0] = x[0] * x[1] * x[2] * x[3];
    out->c[1] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3];
    return 0;
}

/* Their first derivatives; the Jacobian dense by rows. */
static int evalGA(ZLV_context *ctx, ZV_callback_record *cb, const ZV_eval_inputs *in, ZV_eval_outputs *out,
                  void *userParams)
{
    const double *x = in->x;
    int j;
    (void)ctx;
    (void)cb;
    (void)userParams;
    out->objGrad[0] = x[3] * (2.0 * x[0] + x[1] + x[2]);
    out->objGrad[1] = x[0] * x[3];
    out->objGrad[2] = x[0] * x[3];
    out->objGrad[3] = x[0] * (x[0] + x[1] + x[2]);
    out->jac[0] = x[1] * x[2] * x[3];
    out->jac[1] = x[0] * x[2] * x[3];
    out->jac[2] = x[0] * x[1] * x[3];
    out->jac[3] = x[0] * x[1] * x[2];
    for (j = 0; j < N; j++) out->jac[4 + j] = 2.0 * x[j];
    return 0;
}

static ZLV_context *model;
static ZV_callback_record *record;

/* The whole model at x: the callbacks' share plus the linear term. */
static void evaluate(const double *x, double *obj, double *c)
{
    ZV_eval_inputs in;
    ZV_eval_outputs out;
    memset(&in, 0, sizeof in);
    memset(&out, 0, sizeof out);
    in.type = ZV_EVALFC;
    in.x = x;
    out.obj = obj;
    out.c = c;
    evalFC(model, record, &in, &out, NULL);
    *obj += 1.0 * x[2];
}

static void derivatives(const double *x, double *objGrad, double *jac)
{
    ZV_eval_inputs in;
    ZV_eval_outputs out;
    memset(&in, 0, sizeof in);
    memset(&out, 0, sizeof out);
    in.type = ZV_EVALGA;
    in.x = x;
    out.objGrad = objGrad;
    out.jac = jac;
    evalGA(model, record, &in, &out, NULL);
    objGrad[2] += 1.0;
}

static int buildModel(void)
{
    const double lo[N] = {1, 1, 1, 1}, up[N] = {5, 5, 5, 5}, x0[N] = {1, 5, 5, 1};
    int vars[N], cons[M];
    if (ZV_new(&model) != 0) return 1;
    if (ZV_add_vars(model, N, vars) != 0 || ZV_set_var_lobnds_all(model, lo) != 0 ||
        ZV_set_var_upbnds_all(model, up) != 0 || ZV_set_var_primal_init_values_all(model, x0) != 0)
        return 1;
    if (ZV_add_cons(model, M, cons) != 0 || ZV_set_con_lobnd(model, 0, 25.0) != 0 ||
        ZV_set_con_eqbnd(model, 1, 40.0) != 0)
        return 1;
    if (ZV_add_obj_linear_term(model, 2, 1.0) != 0) return 1;
    if (ZV_add_eval_callback_all(model, evalFC, &record) != 0) return 1;
    /* nV -1: every variable in the gradient; nnzJ -2: dense Jacobian by rows. */
    if (ZV_set_cb_grad(model, record, -1, NULL, -2, NULL, NULL, evalGA) != 0) return 1;
    return 0;
}

/* Runs one reverse-communication check from x0; fd receives the difference
 * quotients of the objective at the points the check asked for. */
static int finiteDifferences(int method, const double *x0, double *fd)
{
    double lo[N] = {1, 1, 1, 1}, up[N] = {5, 5, 5, 5}, cLo[M] = {25, 40}, cUp[M] = {1e20, 40};
    int cType[M] = {0, 2};
    int jacVars[NNZJ] = {0, 1, 2, 3, 0, 1, 2, 3}, jacCons[NNZJ] = {0, 0, 0, 0, 1, 1, 1, 1};
    double x[N], c[M], objGrad[N], jac[NNZJ], obj = 0.0, plusObj = 0.0, plusX = 0.0, baseObj = 0.0;
    int rc, j, status = 0;
    ZLV_context *check = ZLV_new();
    if (check == NULL) return -1;
    rc = ZLV_init_problem(check, N, ZLV_OBJGOAL_MINIMIZE, ZLV_OBJTYPE_GENERAL, lo, up, M, cType, cLo, cUp, NNZJ,
                          jacVars, jacCons, 0, NULL, NULL, NULL, NULL);
    memcpy(x, x0, sizeof x);
    if (rc == 0) rc = ZLV_check_first_ders(check, x, method, 0, c, objGrad, jac, NULL, 1e-6, 1e-6, obj);
    while (rc > 0) {
        if (rc == 2) {
            derivatives(x, objGrad, jac);
        } else {
            evaluate(x, &obj, c);
            /* Which variable is perturbed, if any. */
            for (j = 0; j < N && x[j] == x0[j]; j++) continue;
            if (j == N) {
                baseObj = obj;
            } else if (method == 1) {
                fd[j] = (obj - baseObj) / (x[j] - x0[j]);
            } else if (x[j] > x0[j]) {
                plusObj = obj;
                plusX = x[j];
            } else {
                fd[j] = (obj - plusObj) / (x[j] - plusX);
            }
        }
        rc = ZLV_check_first_ders(check, x, method, status, c, objGrad, jac, NULL, 1e-6, 1e-6, obj);
    }
    ZLV_free(&check);
    return rc;
}

int main(void)
{
    const double x0[N] = {1, 5, 5, 1};
    double obj, c[M], grad[N], jac[NNZJ], forward[N], central[N];
    int j;

    if (buildModel() != 0) {
        fprintf(stderr, "building the model failed\n");
        ZV_free(&model);
        return 1;
    }
    evaluate(x0, &obj, c);
    derivatives(x0, grad, jac);
    printf("HS71 at x0 = (%g, %g, %g, %g)\n", x0[0], x0[1], x0[2], x0[3]);
    printf("  f  = %.15g\n", obj);
    printf("  c  = (%.15g, %.15g)\n", c[0], c[1]);

    if (finiteDifferences(1, x0, forward) != 0 || finiteDifferences(2, x0, central) != 0) {
        fprintf(stderr, "the finite-difference check failed\n");
        ZV_free(&model);
        return 1;
    }
    printf("\n  j   exact gradient          forward difference      central difference\n");
    for (j = 0; j < N; j++)
        printf("  %d   %-22.15g  %-22.15g  %.15g\n", j, grad[j], forward[j], central[j]);
    ZV_free(&model);
    return 0;
}
