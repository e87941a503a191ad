/*
 * minlpSuite.h -- a small suite of convex mixed-integer nonlinear programs,
 * built through the ZV_ modelling API, and an independent reference optimum
 * for each: every integer assignment is enumerated and the continuous
 * problem that remains is solved with our continuous solver (convex, so its
 * local optimum is the global one). Header only; used by the mixed-integer
 * tests, the tree-search tests and bench/minlpBench.
 *
 * A model is plain data: linear and quadratic terms of the objective and of
 * each row, plus terms coef * exp(a * x_v) that reach the solver through an
 * evaluation callback (so that not every model is quadratic). Every model
 * is convex: quadratic forms are positive semidefinite, exp terms have
 * positive coefficients, and nonlinear rows have only an upper bound.
 */
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "api/zelvio.h"

namespace minlpsuite {

constexpr double kInf = ZV_INFBOUND;

struct LinTerm {
    int row; /* -1 objective */
    int var;
    double coef;
};
struct QuadTerm {
    int row; /* -1 objective */
    int var1, var2;
    double coef; /* coef * x[var1] * x[var2] */
};
struct ExpTerm {
    int row; /* -1 objective */
    int var;
    double coef, a; /* coef * exp(a * x[var]) */
};

struct Model {
    std::string name;
    int n = 0;
    std::vector<int> xType; /* 0 continuous, 1 integer, 2 binary */
    std::vector<double> xLo, xUp, x0;
    std::vector<double> cLo, cUp;
    std::vector<LinTerm> lin;
    std::vector<QuadTerm> quad;
    std::vector<ExpTerm> expo;
    double objConstant = 0.0;
    bool infeasible = false; /* no integer feasible point (known by construction) */

    int m() const { return static_cast<int>(cLo.size()); }
    int var(int type, double lo, double up, double start)
    {
        xType.push_back(type);
        xLo.push_back(lo);
        xUp.push_back(up);
        x0.push_back(start);
        return n++;
    }
    int row(double lo, double up)
    {
        cLo.push_back(lo);
        cUp.push_back(up);
        return m() - 1;
    }
};

/* ---- Plain evaluation (dense), for checks and for other solvers ------------ */

/* Objective value and constraint values at x. */
inline void evaluate(const Model &p, const double *x, double *obj, double *c)
{
    *obj = p.objConstant;
    for (int i = 0; i < p.m(); ++i) c[i] = 0.0;
    auto add = [&](int row, double v) {
        if (row < 0) *obj += v;
        else c[row] += v;
    };
    for (const LinTerm &t : p.lin) add(t.row, t.coef * x[t.var]);
    for (const QuadTerm &t : p.quad) add(t.row, t.coef * x[t.var1] * x[t.var2]);
    for (const ExpTerm &t : p.expo) add(t.row, t.coef * std::exp(t.a * x[t.var]));
}

/* Objective gradient (n) and dense Jacobian (m x n, row major) at x. */
inline void gradients(const Model &p, const double *x, double *g, double *jac)
{
    const int n = p.n;
    for (int j = 0; j < n; ++j) g[j] = 0.0;
    for (int k = 0; k < p.m() * n; ++k) jac[k] = 0.0;
    auto at = [&](int row, int var) -> double & { return row < 0 ? g[var] : jac[row * n + var]; };
    for (const LinTerm &t : p.lin) at(t.row, t.var) += t.coef;
    for (const QuadTerm &t : p.quad) {
        at(t.row, t.var1) += t.coef * x[t.var2];
        at(t.row, t.var2) += t.coef * x[t.var1];
    }
    for (const ExpTerm &t : p.expo) at(t.row, t.var) += t.coef * t.a * std::exp(t.a * x[t.var]);
}

/* Dense Hessian (n x n, full) of sigma f + sum lambda_i c_i at x. */
inline void hessian(const Model &p, const double *x, double sigma, const double *lambda, double *h)
{
    const int n = p.n;
    for (int k = 0; k < n * n; ++k) h[k] = 0.0;
    auto weight = [&](int row) { return row < 0 ? sigma : lambda[row]; };
    for (const QuadTerm &t : p.quad) {
        const double w = weight(t.row) * t.coef;
        h[t.var1 * n + t.var2] += w;
        h[t.var2 * n + t.var1] += w;
    }
    for (const ExpTerm &t : p.expo) h[t.var * n + t.var] += weight(t.row) * t.coef * t.a * t.a * std::exp(t.a * x[t.var]);
}

/* Largest violation of the rows and bounds at x. */
inline double maxViolation(const Model &p, const double *x)
{
    std::vector<double> c(static_cast<size_t>(p.m()));
    double obj = 0.0, viol = 0.0;
    evaluate(p, x, &obj, c.data());
    for (int i = 0; i < p.m(); ++i) viol = std::fmax(viol, std::fmax(p.cLo[i] - c[i], c[i] - p.cUp[i]));
    for (int j = 0; j < p.n; ++j) viol = std::fmax(viol, std::fmax(p.xLo[j] - x[j], x[j] - p.xUp[j]));
    return viol;
}

/* ---- The exp terms' evaluation callback ------------------------------------- */

namespace detail {

/* What the callback record knows: the rows it covers (objective first when
 * present), and the patterns in the order they were declared. */
struct ExpCallbackData {
    const Model *model = nullptr;
    bool hasObj = false;
    std::vector<int> rows;                /* model rows in the record's order */
    std::vector<int> gradVars;            /* objective gradient pattern */
    std::vector<int> jacRows, jacVars;    /* Jacobian pattern (model row indices) */
    std::vector<int> hessVars;            /* Hessian pattern: diagonal entries */
};

inline int position(const std::vector<int> &list, int value)
{
    for (size_t k = 0; k < list.size(); ++k)
        if (list[k] == value) return static_cast<int>(k);
    return -1;
}

inline int expCallback(ZLV_context *, ZV_callback_record *, const ZV_eval_inputs *in, ZV_eval_outputs *out, void *user)
{
    const ExpCallbackData *d = static_cast<const ExpCallbackData *>(user);
    const Model &p = *d->model;
    const double *x = in->x;
    switch (in->type) {
    case ZV_EVALFC:
    case ZV_EVALFCGA:
    case ZV_EVALGA:
        for (const ExpTerm &t : p.expo) {
            const double e = std::exp(t.a * x[t.var]);
            if (in->type != ZV_EVALGA) {
                if (t.row < 0) {
                    if (out->obj != nullptr) *out->obj += t.coef * e;
                } else if (out->c != nullptr) {
                    out->c[position(d->rows, t.row)] += t.coef * e;
                }
            }
            if (in->type != ZV_EVALFC) {
                if (t.row < 0) {
                    if (out->objGrad != nullptr) out->objGrad[position(d->gradVars, t.var)] += t.coef * t.a * e;
                } else if (out->jac != nullptr) {
                    for (size_t k = 0; k < d->jacRows.size(); ++k)
                        if (d->jacRows[k] == t.row && d->jacVars[k] == t.var) out->jac[k] += t.coef * t.a * e;
                }
            }
        }
        return 0;
    case ZV_EVALH:
    case ZV_EVALH_NO_F:
    case ZV_EVALHV:
    case ZV_EVALHV_NO_F: {
        const bool withObj = in->type == ZV_EVALH || in->type == ZV_EVALHV;
        const double sigma = withObj ? *in->sigma : 0.0;
        for (const ExpTerm &t : p.expo) {
            const double w = t.row < 0 ? sigma : in->lambda[t.row];
            const double v = w * t.coef * t.a * t.a * std::exp(t.a * x[t.var]);
            if (in->type == ZV_EVALH || in->type == ZV_EVALH_NO_F) out->hess[position(d->hessVars, t.var)] += v;
            else out->hessVec[t.var] += v * in->vec[t.var];
        }
        return 0;
    }
    default:
        return -1;
    }
}

} // namespace detail

/* ---- Building an instance ------------------------------------------------------ */

/* The instance of one model and the callback data it points to (the data
 * must outlive the instance: keep the Instance until after ZV_free). */
struct Instance {
    ZLV_context *ctx = nullptr;
    detail::ExpCallbackData cbData;

    Instance() = default;
    Instance(const Instance &) = delete;
    Instance &operator=(const Instance &) = delete;
    ~Instance()
    {
        if (ctx != nullptr) ZV_free(&ctx);
    }
};

/* Builds p into inst.ctx (a fresh instance, outlev 0). With fixInts the
 * integer variables become continuous variables fixed at fixInts[j] (only
 * the entries of integer variables are read): the continuous problem of one
 * integer assignment. Returns 0 or the first failing code. */
inline int build(const Model &p, Instance &inst, const double *fixInts = nullptr)
{
    int rc = ZV_new(&inst.ctx);
    if (rc != 0) return rc;
    ZLV_context *ctx = inst.ctx;
    auto check = [&rc](int r) {
        if (rc == 0 && r != 0) rc = r;
    };
    check(ZV_set_int_param_by_name(ctx, "outlev", 0));
    check(ZV_add_vars(ctx, p.n, nullptr));
    std::vector<double> lo = p.xLo, up = p.xUp, x0 = p.x0;
    std::vector<int> type = p.xType;
    if (fixInts != nullptr) {
        for (int j = 0; j < p.n; ++j) {
            if (p.xType[j] == 0) continue;
            lo[j] = up[j] = x0[j] = fixInts[j];
            type[j] = 0;
        }
    }
    check(ZV_set_var_lobnds_all(ctx, lo.data()));
    check(ZV_set_var_upbnds_all(ctx, up.data()));
    check(ZV_set_var_types_all(ctx, type.data()));
    if (p.m() > 0) {
        check(ZV_add_cons(ctx, p.m(), nullptr));
        check(ZV_set_con_lobnds_all(ctx, p.cLo.data()));
        check(ZV_set_con_upbnds_all(ctx, p.cUp.data()));
    }
    for (const LinTerm &t : p.lin) {
        if (t.row < 0) check(ZV_add_obj_linear_term(ctx, t.var, t.coef));
        else check(ZV_add_con_linear_term(ctx, t.row, t.var, t.coef));
    }
    for (const QuadTerm &t : p.quad) {
        if (t.row < 0) check(ZV_add_obj_quadratic_term(ctx, t.var1, t.var2, t.coef));
        else check(ZV_add_con_quadratic_term(ctx, t.row, t.var1, t.var2, t.coef));
    }
    if (p.objConstant != 0.0) check(ZV_add_obj_constant(ctx, p.objConstant));
    if (!p.expo.empty()) {
        detail::ExpCallbackData &d = inst.cbData;
        d = detail::ExpCallbackData();
        d.model = &p;
        for (const ExpTerm &t : p.expo) {
            if (t.row < 0) {
                d.hasObj = true;
                if (detail::position(d.gradVars, t.var) < 0) d.gradVars.push_back(t.var);
            } else {
                if (detail::position(d.rows, t.row) < 0) d.rows.push_back(t.row);
                bool seen = false;
                for (size_t k = 0; k < d.jacRows.size(); ++k) seen = seen || (d.jacRows[k] == t.row && d.jacVars[k] == t.var);
                if (!seen) {
                    d.jacRows.push_back(t.row);
                    d.jacVars.push_back(t.var);
                }
            }
            if (detail::position(d.hessVars, t.var) < 0) d.hessVars.push_back(t.var);
        }
        ZV_callback_record *cb = nullptr;
        check(ZV_add_eval_callback(ctx, d.hasObj ? 1 : 0, static_cast<int>(d.rows.size()), d.rows.data(),
                                   detail::expCallback, &cb));
        if (rc == 0) {
            check(ZV_set_cb_user_params(ctx, cb, &d));
            check(ZV_set_cb_grad(ctx, cb, static_cast<int>(d.gradVars.size()), d.gradVars.data(),
                                 static_cast<int64_t>(d.jacRows.size()), d.jacRows.data(), d.jacVars.data(),
                                 detail::expCallback));
            check(ZV_set_cb_hess(ctx, cb, static_cast<int64_t>(d.hessVars.size()), d.hessVars.data(),
                                 d.hessVars.data(), detail::expCallback));
        }
    }
    check(ZV_set_var_primal_init_values_all(ctx, x0.data()));
    return rc;
}

/* ---- Reference optimum by enumeration -------------------------------------------- */

struct Reference {
    bool feasible = false;      /* some integer assignment has a feasible continuous problem */
    double obj = kInf;          /* best objective over the assignments */
    std::vector<double> x;      /* its point */
    int assignments = 0;        /* integer assignments enumerated */
    int failures = 0;           /* continuous solves that ended neither optimal nor infeasible */
};

/* The integer assignments of a model, walked odometer style: the integer
 * variables, the first assignment (each at its lower bound rounded up),
 * and the step to the next one, false once every assignment has been
 * seen. */
inline std::vector<int> integerVars(const Model &p)
{
    std::vector<int> ints;
    for (int j = 0; j < p.n; ++j)
        if (p.xType[j] != 0) ints.push_back(j);
    return ints;
}

inline std::vector<double> firstAssignment(const Model &p, const std::vector<int> &ints)
{
    std::vector<double> fix(static_cast<size_t>(p.n), 0.0);
    for (int j : ints) fix[j] = std::ceil(p.xLo[j] - 1e-9);
    return fix;
}

inline bool nextAssignment(const Model &p, const std::vector<int> &ints, std::vector<double> &fix)
{
    size_t k = 0;
    for (; k < ints.size(); ++k) {
        const int j = ints[k];
        if (fix[j] + 1.0 <= p.xUp[j] + 1e-9) {
            fix[j] += 1.0;
            break;
        }
        fix[j] = std::ceil(p.xLo[j] - 1e-9);
    }
    return k < ints.size();
}

/* The continuous solve of one assignment counts when it ends optimal, or
 * feasible without full accuracy (-100 to -103) at a point that meets the
 * rows; an infeasible end (-200 to -205, -301) drops the assignment. */
inline Reference referenceOptimum(const Model &p)
{
    Reference ref;
    const std::vector<int> ints = integerVars(p);
    std::vector<double> fix = firstAssignment(p, ints);
    std::vector<double> x(static_cast<size_t>(p.n));
    for (;;) {
        ref.assignments++;
        Instance inst;
        int rc = build(p, inst, fix.data());
        if (rc == 0) rc = ZV_solve(inst.ctx);
        double obj = 0.0;
        int status = 0;
        if (rc == 0 || (rc <= -100 && rc >= -103)) {
            ZV_get_solution(inst.ctx, &status, &obj, x.data(), nullptr);
            if (maxViolation(p, x.data()) <= 1e-5) {
                if (obj < ref.obj) {
                    ref.obj = obj;
                    ref.x = x;
                }
                ref.feasible = true;
            } else {
                ref.failures++;
            }
        } else if (!((rc <= -200 && rc >= -205) || rc == -301)) {
            ref.failures++;
        }
        if (!nextAssignment(p, ints, fix)) break;
    }
    return ref;
}

/* ---- The suite ---------------------------------------------------------------------- */

/* Two general integers and one continuous variable, separable quadratic
 * objective, one linear row. */
inline Model sepQuad()
{
    Model p;
    p.name = "sepQuad";
    const int y0 = p.var(1, 0, 4, 0), y1 = p.var(1, 0, 4, 0), x = p.var(0, 0, 3, 0);
    p.quad = {{-1, y0, y0, 1.0}, {-1, y1, y1, 1.0}, {-1, x, x, 1.0}};
    p.lin = {{-1, y0, -5.2}, {-1, y1, -2.6}, {-1, x, -2.0}};
    p.objConstant = 2.6 * 2.6 + 1.3 * 1.3 + 1.0;
    const int r = p.row(-kInf, 4.5);
    p.lin.insert(p.lin.end(), {{r, y0, 1.0}, {r, y1, 1.0}, {r, x, 1.0}});
    return p;
}

/* Three facilities: fixed costs on binaries, quadratic production costs,
 * a demand row and switching rows x_i <= 5 b_i. */
inline Model facility()
{
    Model p;
    p.name = "facility";
    const double fixed[] = {3.0, 4.0, 2.0}, cost[] = {0.5, 0.3, 0.8};
    int b[3], x[3];
    for (int i = 0; i < 3; ++i) b[i] = p.var(2, 0, 1, 1);
    for (int i = 0; i < 3; ++i) x[i] = p.var(0, 0, 10, 2);
    const int demand = p.row(6.0, kInf);
    for (int i = 0; i < 3; ++i) {
        p.lin.push_back({-1, b[i], fixed[i]});
        p.quad.push_back({-1, x[i], x[i], cost[i]});
        p.lin.push_back({demand, x[i], 1.0});
        const int sw = p.row(-kInf, 0.0);
        p.lin.push_back({sw, x[i], 1.0});
        p.lin.push_back({sw, b[i], -5.0});
    }
    return p;
}

/* Integer points inside a disk whose radius grows with a paid continuous
 * variable: linear objective, one convex quadratic row; negative integer
 * bounds. */
inline Model disk()
{
    Model p;
    p.name = "disk";
    const int y0 = p.var(1, -3, 3, 0), y1 = p.var(1, -3, 3, 0), x = p.var(0, 0, 4, 0);
    p.lin = {{-1, y0, -1.0}, {-1, y1, -2.0}, {-1, x, 0.7}};
    const int r = p.row(-kInf, 5.0);
    p.quad = {{r, y0, y0, 1.0}, {r, y1, y1, 1.0}};
    p.lin.push_back({r, x, -1.0});
    return p;
}

/* exp terms in the objective and in a row (through the callback), two
 * binaries and a general integer. */
inline Model expo()
{
    Model p;
    p.name = "expo";
    const int b0 = p.var(2, 0, 1, 0), b1 = p.var(2, 0, 1, 0), y = p.var(1, 0, 3, 0), x = p.var(0, 0, 5, 0);
    p.expo = {{-1, x, 1.0, 0.5}, {-1, y, 0.3, 0.8}};
    p.lin = {{-1, x, -2.0}, {-1, b0, 1.5}, {-1, b1, 1.0}, {-1, y, -1.2}};
    const int r = p.row(-kInf, 2.0);
    p.expo.push_back({r, y, 1.0, 0.4});
    p.lin.insert(p.lin.end(), {{r, x, 0.5}, {r, b0, -1.0}, {r, b1, -2.0}});
    const int r2 = p.row(-kInf, 1.0);
    p.lin.insert(p.lin.end(), {{r2, b0, 1.0}, {r2, b1, 1.0}});
    return p;
}

/* No integer point: 2 y0 + 2 y1 = 3 has no integer solution, while its
 * relaxation is feasible. */
inline Model parity()
{
    Model p;
    p.name = "parityInfeasible";
    p.infeasible = true;
    const int y0 = p.var(1, 0, 3, 0), y1 = p.var(1, 0, 3, 0), x = p.var(0, -2, 2, 1);
    p.quad = {{-1, x, x, 1.0}};
    p.lin = {{-1, y0, 1.0}, {-1, x, -0.5}};
    const int r = p.row(3.0, 3.0);
    p.lin.insert(p.lin.end(), {{r, y0, 2.0}, {r, y1, 2.0}});
    const int q = p.row(-kInf, 4.0);
    p.quad.insert(p.quad.end(), {{q, y0, y0, 1.0}, {q, y1, y1, 1.0}});
    return p;
}

/* A knapsack of five binaries sharing its capacity with a continuous
 * variable that has a quadratic cost. */
inline Model knapsack()
{
    Model p;
    p.name = "knapsack";
    const double profit[] = {5.0, 4.0, 3.0, 7.0, 6.0}, weight[] = {4.0, 3.0, 2.0, 6.0, 5.0};
    const int cap = p.row(-kInf, 10.0);
    for (int i = 0; i < 5; ++i) {
        const int b = p.var(2, 0, 1, 0);
        p.lin.push_back({-1, b, -profit[i]});
        p.lin.push_back({cap, b, weight[i]});
    }
    const int x = p.var(0, 0, 5, 0);
    p.quad.push_back({-1, x, x, 0.5});
    p.lin.push_back({-1, x, -2.0});
    p.lin.push_back({cap, x, 1.0});
    return p;
}

/* A general integer and a binary that gate two continuous variables which
 * want to leave a disk. */
inline Model gated()
{
    Model p;
    p.name = "gated";
    const int y = p.var(1, 0, 5, 0), b = p.var(2, 0, 1, 0), x = p.var(0, 0, 6, 0), z = p.var(0, 0, 6, 0);
    p.quad = {{-1, x, x, 1.0}, {-1, z, z, 1.0}};
    p.lin = {{-1, x, -7.0}, {-1, z, -4.4}, {-1, y, 1.0}, {-1, b, 2.0}};
    p.objConstant = 3.5 * 3.5 + 2.2 * 2.2;
    const int r0 = p.row(-kInf, 0.3);
    p.lin.insert(p.lin.end(), {{r0, x, 1.0}, {r0, y, -1.0}});
    const int r1 = p.row(-kInf, 0.0);
    p.lin.insert(p.lin.end(), {{r1, z, 1.0}, {r1, b, -3.0}});
    const int r2 = p.row(-kInf, 16.0);
    p.quad.insert(p.quad.end(), {{r2, x, x, 1.0}, {r2, z, z, 1.0}});
    return p;
}

/* A choice among three binaries (an equality GUB row) that sets a
 * continuous level, with a general integer beside it. */
inline Model choice()
{
    Model p;
    p.name = "choice";
    const int b0 = p.var(2, 0, 1, 0), b1 = p.var(2, 0, 1, 0), b2 = p.var(2, 0, 1, 1);
    const int x = p.var(0, 0, 4, 0), y = p.var(1, 0, 3, 0);
    const int gub = p.row(1.0, 1.0);
    p.lin.insert(p.lin.end(), {{gub, b0, 1.0}, {gub, b1, 1.0}, {gub, b2, 1.0}});
    const int level = p.row(0.0, 0.0);
    p.lin.insert(p.lin.end(), {{level, x, 1.0}, {level, b0, -1.0}, {level, b1, -2.0}, {level, b2, -3.0}});
    /* (x - 2.4)^2 + (x + y - 3.7)^2 + 0.1 y */
    p.quad = {{-1, x, x, 2.0}, {-1, y, y, 1.0}, {-1, x, y, 2.0}};
    p.lin.insert(p.lin.end(), {{-1, x, -4.8 - 7.4}, {-1, y, -7.4 + 0.1}});
    p.objConstant = 2.4 * 2.4 + 3.7 * 3.7;
    return p;
}

/* Every model of the suite. */
inline std::vector<Model> suite()
{
    return {sepQuad(), facility(), disk(), expo(), parity(), knapsack(), gated(), choice()};
}

} // namespace minlpsuite
