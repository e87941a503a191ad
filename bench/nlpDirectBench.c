/* nlpDirectBench.c -- the models of bench/nlpLocalSolverBench.py's
 * per-iteration table built directly on libzelvio1310's ZV_ interface,
 * with hand-written derivatives in C, and solved with the options libqvrx's
 * bridge sets (nonlinear/nlZelvioBridge.cpp) at the local solver's default
 * controls. It is the baseline a solve through the package is measured
 * against: the same model, the same options, so the same iterations.
 *
 *   nlpDirectBench rosenbrock|entropy|rayleigh N [repeats]
 *
 * prints one line: the problem, N, the library's return code, its
 * iterations, the objective and the best wall-clock time over the repeats
 * of one whole run (ZV_new, the model, ZV_solve, ZV_free), in seconds,
 * then the best processor time of the process over the same runs (the
 * steadier figure on a machine other programs load).
 *
 * The models (their quarvo forms are in the script):
 *   rosenbrock  chained Rosenbrock sum 100 (x_{i+1} - x_i^2)^2 + (1 - x_i)^2
 *               in [-10, 10], every tenth column at least 1.1;
 *   entropy     min sum x_i log x_i over 0 <= x <= 1, sum x_i = 1 and
 *               sum (i / N) x_i = 0.3, from the uniform point;
 *   rayleigh    the Rayleigh problem of optimal control on the trapezoidal
 *               rule, N / 3 - 1 intervals: linear rows with the cubic
 *               terms 0.07 h (x2_k^3 + x2_{k+1}^3) through the callback and
 *               a quadratic objective. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "api/zelvio.h"

enum { ROSENBROCK, ENTROPY, RAYLEIGH };

typedef struct Model {
    int kind, n, intervals;
    double h;
} Model;

static double seconds(clockid_t clock)
{
    struct timespec t;
    clock_gettime(clock, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

static int quiet(const char *text, void *data)
{
    (void)text;
    (void)data;
    return 0;
}

/* The objective of rosenbrock and entropy, the cubic parts of rayleigh's
 * odd rows, and their derivatives in the patterns set in build(). */
static int evaluate(ZLV_context *ctx, ZV_callback_record *cb, const ZV_eval_inputs *in, ZV_eval_outputs *out,
                    void *data)
{
    const Model *m = (const Model *)data;
    const double *x = in->x;
    const int n = m->n;
    (void)ctx;
    (void)cb;
    if (in->type == ZV_EVALFC || in->type == ZV_EVALGA || in->type == ZV_EVALFCGA) {
        if (m->kind == ROSENBROCK) {
            if (out->obj != NULL) {
                double f = 0.0;
                for (int i = 0; i + 1 < n; ++i) {
                    const double r = x[i + 1] - x[i] * x[i], s = 1.0 - x[i];
                    f += 100.0 * r * r + s * s;
                }
                *out->obj = f;
            }
            if (out->objGrad != NULL)
                for (int i = 0; i + 1 < n; ++i) {
                    const double r = x[i + 1] - x[i] * x[i];
                    out->objGrad[i] += -400.0 * x[i] * r - 2.0 * (1.0 - x[i]);
                    out->objGrad[i + 1] += 200.0 * r;
                }
        } else if (m->kind == ENTROPY) {
            if (out->obj != NULL) {
                double f = 0.0;
                for (int i = 0; i < n; ++i) f += x[i] * log(x[i]);
                if (!isfinite(f)) return ZLV_RC_EVAL_ERR;
                *out->obj = f;
            }
            if (out->objGrad != NULL)
                for (int i = 0; i < n; ++i) out->objGrad[i] = log(x[i]) + 1.0;
        } else {
            const double a = 0.07 * m->h;
            for (int k = 0; k < m->intervals; ++k) {
                const double p = x[3 * k + 1], q = x[3 * k + 4];
                if (out->c != NULL) out->c[k] = a * (p * p * p + q * q * q);
                if (out->jac != NULL) {
                    out->jac[2 * k] = 3.0 * a * p * p;
                    out->jac[2 * k + 1] = 3.0 * a * q * q;
                }
            }
        }
        return 0;
    }
    if (in->type == ZV_EVALH || in->type == ZV_EVALH_NO_F) {
        const double s = in->type == ZV_EVALH ? *in->sigma : 0.0;
        double *h = out->hess;
        if (m->kind == ROSENBROCK) {
            int e = 0;
            for (int i = 0; i < n; ++i) {
                double d = i > 0 ? 200.0 : 0.0;
                if (i + 1 < n) d += 1200.0 * x[i] * x[i] - 400.0 * x[i + 1] + 2.0;
                h[e++] = s * d;
                if (i + 1 < n) h[e++] = -400.0 * s * x[i];
            }
        } else if (m->kind == ENTROPY) {
            for (int i = 0; i < n; ++i) h[i] = s / x[i];
        } else {
            /* Hessian entry j: the column x2 of point j. */
            const double a = 0.07 * m->h;
            for (int k = 0; k < m->intervals; ++k) {
                h[k] += 6.0 * a * in->lambda[2 * k + 1] * x[3 * k + 1];
                h[k + 1] += 6.0 * a * in->lambda[2 * k + 1] * x[3 * k + 4];
            }
        }
        return 0;
    }
    return ZLV_RC_CALLBACK_ERR;
}

static int check(int rc, const char *what)
{
    if (rc != 0) fprintf(stderr, "nlpDirectBench: %s failed with code %d\n", what, rc);
    return rc == 0;
}

/* The options of libqvrx's bridge at the local solver's default controls. */
static int options(ZLV_context *ctx)
{
    return ZV_set_int_param_by_name(ctx, "outlev", 2) == 0 && ZV_set_int_param_by_name(ctx, "algorithm", 0) == 0 &&
           ZV_set_int_param_by_name(ctx, "maxit", 0) == 0 &&
           ZV_set_double_param_by_name(ctx, "feastol", 1e-6) == 0 &&
           ZV_set_double_param_by_name(ctx, "feastol_abs", 1e-6) == 0 &&
           ZV_set_double_param_by_name(ctx, "opttol", 1e-6) == 0 &&
           ZV_set_double_param_by_name(ctx, "opttol_abs", 1e-6) == 0 &&
           ZV_set_int_param_by_name(ctx, "numthreads", 1) == 0 &&
           ZV_set_int_param_by_name(ctx, "bar_maxcrossit", 1000) == 0 &&
           ZV_set_int_param_by_name(ctx, "concurrent_evals", 0) == 0 &&
           ZV_set_int_param_by_name(ctx, "hessopt", 1) == 0;
}

/* The model into ctx; the arrays it needs come from one block, freed by
 * the caller. */
static int build(ZLV_context *ctx, Model *m, double **block)
{
    int n = m->n, nc = 0;
    if (m->kind == RAYLEIGH) {
        m->intervals = n / 3 - 1 < 2 ? 2 : n / 3 - 1;
        m->h = 4.5 / m->intervals;
        n = m->n = 3 * (m->intervals + 1);
        nc = 2 * m->intervals;
    } else if (m->kind == ENTROPY) {
        nc = 2;
    }
    const int N = m->intervals;
    /* Room for bounds and start (3n), the linear rows (10 entries per
     * interval or 2n) and index arrays of the same size (as doubles). */
    const size_t room = (size_t)(3 * n + 2 * (10 * N + 2 * n) + 6 * n + 16);
    double *mem = (double *)calloc(room, sizeof(double));
    *block = mem;
    if (mem == NULL) return 0;
    double *lo = mem, *up = lo + n, *x0 = up + n, *vals = x0 + n;
    int *rows = (int *)(vals + 10 * N + 2 * n), *cols = rows + 10 * N + 2 * n;
    int *hess1 = cols + 10 * N + 2 * n, *hess2 = hess1 + 2 * n, *list = hess2 + 2 * n;
    for (int i = 0; i < n; ++i) {
        if (m->kind == ROSENBROCK) {
            lo[i] = i % 10 == 9 ? 1.1 : -10.0;
            up[i] = 10.0;
            x0[i] = i % 10 == 9 ? 1.2 : i % 2 == 0 ? -1.2 : 1.0;
        } else if (m->kind == ENTROPY) {
            lo[i] = 0.0;
            up[i] = 1.0;
            x0[i] = 1.0 / n;
        } else {
            lo[i] = -ZV_INFBOUND;
            up[i] = ZV_INFBOUND;
            x0[i] = 0.0;
        }
    }
    if (m->kind == RAYLEIGH) lo[0] = up[0] = lo[1] = up[1] = x0[0] = x0[1] = -5.0;
    if (!check(ZV_add_vars(ctx, n, NULL), "ZV_add_vars") || !check(ZV_set_var_lobnds_all(ctx, lo), "lower bounds") ||
        !check(ZV_set_var_upbnds_all(ctx, up), "upper bounds") ||
        !check(ZV_set_var_primal_init_values_all(ctx, x0), "start"))
        return 0;
    int64_t nnz = 0;
    if (nc > 0) {
        if (!check(ZV_add_cons(ctx, nc, NULL), "ZV_add_cons")) return 0;
        if (m->kind == ENTROPY) {
            double rhs[2] = {1.0, 0.3};
            if (!check(ZV_set_con_lobnds_all(ctx, rhs), "row bounds") ||
                !check(ZV_set_con_upbnds_all(ctx, rhs), "row bounds"))
                return 0;
            for (int i = 0; i < n; ++i) {
                rows[nnz] = 0, cols[nnz] = i, vals[nnz++] = 1.0;
                if (i > 0) rows[nnz] = 1, cols[nnz] = i, vals[nnz++] = (double)i / n;
            }
        } else {
            for (int i = 0; i < nc; ++i) lo[i] = up[i] = 0.0;
            if (!check(ZV_set_con_lobnds_all(ctx, lo), "row bounds") || !check(ZV_set_con_upbnds_all(ctx, up), "row bounds"))
                return 0;
            const double h = m->h;
            for (int k = 0; k < N; ++k) {
                const int c[4] = {3 * k, 3 * k + 1, 3 * k + 3, 3 * k + 4};
                const double a[4] = {-1.0, -0.5 * h, 1.0, -0.5 * h};
                for (int e = 0; e < 4; ++e) rows[nnz] = 2 * k, cols[nnz] = c[e], vals[nnz++] = a[e];
                const int d[6] = {3 * k, 3 * k + 1, 3 * k + 2, 3 * k + 3, 3 * k + 4, 3 * k + 5};
                const double b[6] = {0.5 * h, -1.0 - 0.7 * h, -2.0 * h, 0.5 * h, 1.0 - 0.7 * h, -2.0 * h};
                for (int e = 0; e < 6; ++e) rows[nnz] = 2 * k + 1, cols[nnz] = d[e], vals[nnz++] = b[e];
            }
        }
        if (!check(ZV_add_con_linear_struct(ctx, nnz, rows, cols, vals), "linear rows")) return 0;
    }
    ZV_callback_record *cb = NULL;
    if (m->kind == RAYLEIGH) {
        /* The odd rows' cubic parts; the objective sum w_k (u_k^2 + x1_k^2). */
        for (int k = 0; k < N; ++k) list[k] = 2 * k + 1;
        int64_t q = 0;
        for (int k = 0; k < N; ++k) {
            rows[q] = 2 * k + 1, cols[q++] = 3 * k + 1;
            rows[q] = 2 * k + 1, cols[q++] = 3 * k + 4;
        }
        for (int k = 0; k <= N; ++k) hess1[k] = hess2[k] = 3 * k + 1;
        if (!check(ZV_add_eval_callback(ctx, 0, N, list, evaluate, &cb), "ZV_add_eval_callback") ||
            !check(ZV_set_cb_user_params(ctx, cb, m), "user params") ||
            !check(ZV_set_cb_grad(ctx, cb, 0, NULL, q, rows, cols, evaluate), "ZV_set_cb_grad") ||
            !check(ZV_set_cb_hess(ctx, cb, N + 1, hess1, hess2, evaluate), "ZV_set_cb_hess"))
            return 0;
        int64_t e = 0;
        for (int k = 0; k <= N; ++k) {
            const double w = k == 0 || k == N ? 0.5 * m->h : m->h;
            hess1[e] = hess2[e] = 3 * k + 2, vals[e++] = w;
            hess1[e] = hess2[e] = 3 * k, vals[e++] = w;
        }
        if (!check(ZV_add_obj_quadratic_struct(ctx, e, hess1, hess2, vals), "quadratic objective")) return 0;
    } else {
        int64_t e = 0;
        for (int i = 0; i < n; ++i) {
            list[i] = i;
            hess1[e] = hess2[e] = i, ++e;
            if (m->kind == ROSENBROCK && i + 1 < n) hess1[e] = i, hess2[e++] = i + 1;
        }
        if (!check(ZV_add_eval_callback(ctx, 1, 0, NULL, evaluate, &cb), "ZV_add_eval_callback") ||
            !check(ZV_set_cb_user_params(ctx, cb, m), "user params") ||
            !check(ZV_set_cb_grad(ctx, cb, n, list, 0, NULL, NULL, evaluate), "ZV_set_cb_grad") ||
            !check(ZV_set_cb_hess(ctx, cb, e, hess1, hess2, evaluate), "ZV_set_cb_hess"))
            return 0;
    }
    return check(ZV_set_obj_goal(ctx, ZLV_OBJGOAL_MINIMIZE), "ZV_set_obj_goal");
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: nlpDirectBench rosenbrock|entropy|rayleigh N [repeats]\n");
        return 2;
    }
    Model model = {0, atoi(argv[2]), 0, 0.0};
    if (strcmp(argv[1], "rosenbrock") == 0) model.kind = ROSENBROCK;
    else if (strcmp(argv[1], "entropy") == 0) model.kind = ENTROPY;
    else if (strcmp(argv[1], "rayleigh") == 0) model.kind = RAYLEIGH;
    else return fprintf(stderr, "nlpDirectBench: unknown problem %s\n", argv[1]), 2;
    const int repeats = argc > 3 ? atoi(argv[3]) : 5;
    if (model.n < 10 || model.n > 10000000 || repeats < 1) return fprintf(stderr, "nlpDirectBench: bad size\n"), 2;
    double best = INFINITY, bestCpu = INFINITY, objective = NAN;
    int rc = 0, iterations = 0;
    for (int r = 0; r < repeats; ++r) {
        Model m = model;
        ZLV_context *ctx = NULL;
        double *block = NULL;
        const double start = seconds(CLOCK_MONOTONIC), startCpu = seconds(CLOCK_PROCESS_CPUTIME_ID);
        if (!check(ZV_new(&ctx), "ZV_new") || !check(ZV_set_puts_callback(ctx, quiet, NULL), "puts") || !options(ctx) ||
            !build(ctx, &m, &block)) {
            free(block);
            return 1;
        }
        rc = ZV_solve(ctx);
        ZV_get_number_iters(ctx, &iterations);
        ZV_get_obj_value(ctx, &objective);
        ZV_free(&ctx);
        const double t = seconds(CLOCK_MONOTONIC) - start, cpu = seconds(CLOCK_PROCESS_CPUTIME_ID) - startCpu;
        free(block);
        if (t < best) best = t;
        if (cpu < bestCpu) bestCpu = cpu;
    }
    printf("%s %d %d %d %.12g %.6f %.6f\n", argv[1], model.n, rc, iterations, objective, best, bestCpu);
    return 0;
}
