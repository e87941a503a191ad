/*
 * minlpSuiteLegacy.h -- the models of minlpSuite.h loaded through the older
 * API (ZLV_mip_init_problem with function, gradient and Hessian routines),
 * so that a solve of the same model through either API can be compared.
 * Header only.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "api/zelvio.h"
#include "minlpSuite.h"

namespace minlpsuite {

/* A suite model with the older API's routines: sparse patterns taken from
 * its terms, values from the plain dense evaluation. The older API hands
 * the solve's userParams to every routine and to the print routine, so the
 * record also collects the printed text. */
struct LegacyModel {
    const Model *p = nullptr;
    std::vector<int> jacCons, jacVars, hessRows, hessCols;
    std::string output;
};

inline int legacyEval(int code, int n, int m, int, int, const double *x, const double *lambda, double *obj, double *c,
                      double *objGrad, double *jac, double *hess, double *hessVector, void *user)
{
    const LegacyModel &lm = *static_cast<const LegacyModel *>(user);
    const Model &p = *lm.p;
    if (code == 1) {
        evaluate(p, x, obj, c);
    } else if (code == 2) {
        std::vector<double> dense(static_cast<size_t>(m * n + 1));
        gradients(p, x, objGrad, dense.data());
        for (size_t k = 0; k < lm.jacCons.size(); ++k) jac[k] = dense[lm.jacCons[k] * n + lm.jacVars[k]];
    } else if (code == 3 || code == 8 || code == 7 || code == 9) {
        std::vector<double> h(static_cast<size_t>(n * n));
        hessian(p, x, code == 8 || code == 9 ? 0.0 : 1.0, lambda, h.data());
        if (code == 3 || code == 8) {
            for (size_t k = 0; k < lm.hessRows.size(); ++k) hess[k] = h[lm.hessRows[k] * n + lm.hessCols[k]];
        } else {
            std::vector<double> v(hessVector, hessVector + n);
            for (int i = 0; i < n; ++i) {
                hessVector[i] = 0.0;
                for (int j = 0; j < n; ++j) hessVector[i] += h[i * n + j] * v[j];
            }
        }
    } else {
        return -1;
    }
    return 0;
}

inline int legacyPuts(const char *text, void *user)
{
    static_cast<LegacyModel *>(user)->output.append(text);
    return 0;
}

/* Loads p into a fresh instance through ZLV_mip_init_problem (outlev 0).
 * lm must outlive the instance; pass it as the solve's userParams. */
inline ZLV_context *loadLegacy(const Model &p, LegacyModel &lm)
{
    lm.p = &p;
    std::set<std::pair<int, int>> jac, hess;
    for (const auto &t : p.lin)
        if (t.row >= 0) jac.insert({t.row, t.var});
    for (const auto &t : p.quad) {
        if (t.row >= 0) {
            jac.insert({t.row, t.var1});
            jac.insert({t.row, t.var2});
        }
        hess.insert({std::min(t.var1, t.var2), std::max(t.var1, t.var2)});
    }
    for (const auto &t : p.expo) {
        if (t.row >= 0) jac.insert({t.row, t.var});
        hess.insert({t.var, t.var});
    }
    for (const auto &e : jac) {
        lm.jacCons.push_back(e.first);
        lm.jacVars.push_back(e.second);
    }
    for (const auto &e : hess) {
        lm.hessRows.push_back(e.first);
        lm.hessCols.push_back(e.second);
    }
    const int m = p.m();
    std::vector<int> cType(static_cast<size_t>(m), 1), fnType(static_cast<size_t>(m), 1);
    for (const auto &t : p.quad)
        if (t.row >= 0) cType[t.row] = 2;
    for (const auto &t : p.expo)
        if (t.row >= 0) cType[t.row] = 0;
    auto finite = [](std::vector<double> v) {
        for (double &b : v) b = b >= DBL_MAX ? 1e20 : (b <= -DBL_MAX ? -1e20 : b);
        return v;
    };
    std::vector<double> xLo = finite(p.xLo), xUp = finite(p.xUp), cLo = finite(p.cLo), cUp = finite(p.cUp), x0 = p.x0;
    std::vector<int> xType = p.xType;
    const int objType = p.expo.empty() ? (p.quad.empty() ? 1 : 2) : 0;
    ZLV_context *ctx = ZLV_new_puts(legacyPuts, &lm);
    EXPECT_NE(ctx, nullptr);
    EXPECT_EQ(ZLV_set_int_param_by_name(ctx, "outlev", 0), 0);
    EXPECT_EQ(ZLV_mip_init_problem(ctx, p.n, 0, objType, 1, xType.data(), xLo.data(), xUp.data(), m, cType.data(),
                                   fnType.data(), cLo.data(), cUp.data(), static_cast<int>(lm.jacCons.size()),
                                   lm.jacVars.data(), lm.jacCons.data(), static_cast<int>(lm.hessRows.size()),
                                   lm.hessRows.data(), lm.hessCols.data(), x0.data(), nullptr),
              0);
    EXPECT_EQ(ZLV_set_func_callback(ctx, legacyEval), 0);
    EXPECT_EQ(ZLV_set_grad_callback(ctx, legacyEval), 0);
    EXPECT_EQ(ZLV_set_hess_callback(ctx, legacyEval), 0);
    return ctx;
}

} // namespace minlpsuite
