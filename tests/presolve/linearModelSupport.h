/*
 * linearModelSupport.h -- tiny linear models for the reduction and
 * postsolve tests: loaded through the older API, "evaluated" by the test
 * itself (the values are exact), and the optimality conditions of the
 * user problem measured with the library's own error measures.
 */
#pragma once

#include <cmath>
#include <utility>
#include <vector>

#include "linalg/zlvErrorMeasures.h"
#include "presolveTestSupport.h"

struct LinRow {
    std::vector<std::pair<int, double>> terms;
    double lo, up;
};

struct LinModel {
    int goal = 0;
    std::vector<double> c, xLo, xUp;
    std::vector<LinRow> rows;
    std::vector<double> x0; /* empty: every variable starts at 0 */

    int n() const { return static_cast<int>(c.size()); }
    int m() const { return static_cast<int>(rows.size()); }

    Hs71Problem problem() const
    {
        Hs71Problem p = emptyProblem(n(), m());
        p.objGoal = goal;
        p.xLo = xLo;
        p.xUp = xUp;
        for (int i = 0; i < m(); ++i) {
            p.cLo[i] = rows[i].lo;
            p.cUp[i] = rows[i].up;
            for (const auto &t : rows[i].terms) addEntry(p, i, t.first);
        }
        p.x0 = x0.empty() ? std::vector<double>(n(), 0.0) : x0;
        return p;
    }

    /* What an evaluation at app_x leaves in the user arrays. */
    void evaluate(ZLV_context *ctx) const
    {
        ctx->app_obj = 0.0;
        for (int j = 0; j < n(); ++j) {
            ctx->app_objGrad[j] = c[j];
            ctx->app_obj += c[j] * ctx->app_x[j];
        }
        int64_t e = 0;
        for (int i = 0; i < m(); ++i) {
            double value = 0.0;
            for (const auto &t : rows[i].terms) {
                ctx->app_jac[e++] = t.second;
                value += t.second * ctx->app_x[t.first];
            }
            ctx->app_c[i] = value;
        }
    }
};

/* The first-order conditions of the model at (x, lambda): largest
 * Lagrangian gradient entry, bound violation, complementarity term, and
 * the number of multipliers of the wrong sign or on a side that is not
 * active. ctx only lends its bndrange. */
struct UserKkt {
    double stationarity = 0.0, feasibility = 0.0, complementarity = 0.0;
    int wrongSigns = 0;
};

inline bool wrongSign(double mult, double v, double lo, double up, int goal, double tol)
{
    const double s = goal == 1 ? -mult : mult;
    if (s > tol) return !(up < kInf && std::fabs(v - up) <= tol);
    if (s < -tol) return !(lo > -kInf && std::fabs(v - lo) <= tol);
    return false;
}

inline int boundClassOf(double lo, double up)
{
    const bool l = lo > -kInf, u = up < kInf;
    if (l && u) return lo == up ? 4 : 3;
    return l ? 1 : (u ? 2 : 0);
}

inline UserKkt modelKkt(ZLV_context *ctx, const LinModel &model, const double *x, const double *lambda,
                        double tol = 1e-9)
{
    const int n = model.n(), m = model.m();
    std::vector<int32_t> cons, vars, conType(m, 1), cCls(m), xCls(n);
    std::vector<double> jac, c(m, 0.0), cLo(m), cUp(m), g(n);
    for (int i = 0; i < m; ++i) {
        for (const auto &t : model.rows[i].terms) {
            cons.push_back(i);
            vars.push_back(t.first);
            jac.push_back(t.second);
            c[i] += t.second * x[t.first];
        }
        cLo[i] = model.rows[i].lo;
        cUp[i] = model.rows[i].up;
        cCls[i] = boundClassOf(cLo[i], cUp[i]);
    }
    for (int j = 0; j < n; ++j) xCls[j] = boundClassOf(model.xLo[j], model.xUp[j]);
    UserKkt k;
    k.stationarity = lagrangianGradient(ctx, n, m, static_cast<int64_t>(jac.size()), cons.data(), vars.data(),
                                        jac.data(), model.c.data(), lambda, conType.data(), g.data());
    double xe = 0.0, ce = 0.0;
    k.feasibility = computeFeasError(ctx, n, m, x, model.xLo.data(), model.xUp.data(), c.data(), cLo.data(),
                                     cUp.data(), &xe, &ce);
    k.complementarity = boundComplementarityError(ctx, model.goal, n, m, lambda, cCls.data(), cLo.data(), cUp.data(),
                                                  xCls.data(), model.xLo.data(), model.xUp.data(), x, c.data());
    for (int i = 0; i < m; ++i) k.wrongSigns += wrongSign(lambda[i], c[i], cLo[i], cUp[i], model.goal, tol);
    for (int j = 0; j < n; ++j)
        k.wrongSigns += wrongSign(lambda[m + j], x[j], model.xLo[j], model.xUp[j], model.goal, tol);
    return k;
}
