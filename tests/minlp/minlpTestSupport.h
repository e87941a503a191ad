/*
 * minlpTestSupport.h -- a small linear mixed-integer problem loaded through
 * ZLV_mip_init_problem, with function and gradient routines that evaluate
 * c = A x + k for the rows the tests choose.
 */
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "api/zelvio.h"
#include "context/zlvContext.h"
#include "testSupport.h"

namespace minlptest {

/* Rows lo_i <= sum a x + k_i <= up_i, objective sum of the variables. The
 * older API hands the solve's user data to the print routine too, so the
 * problem is its own output collector and is passed as userParams. */
struct LinearMip : CapturedOutput {
    int n = 0;
    std::vector<int> xType;
    std::vector<double> xLo, xUp;
    std::vector<double> cLo, cUp, constant;
    std::vector<int> cType;              /* 1 linear, 0 general */
    std::vector<int> jacCons, jacVars;
    std::vector<double> jacValues;

    int addRow(std::vector<std::pair<int, double>> terms, double lo, double up, double k = 0.0, int type = 1)
    {
        const int i = static_cast<int>(cLo.size());
        for (auto &t : terms) {
            jacCons.push_back(i);
            jacVars.push_back(t.first);
            jacValues.push_back(t.second);
        }
        cLo.push_back(lo);
        cUp.push_back(up);
        constant.push_back(k);
        cType.push_back(type);
        return i;
    }
};

inline int linearFunc(int, int n, int m, int, int, const double *x, const double *, double *obj, double *c, double *,
                      double *, double *, double *, void *user)
{
    const LinearMip *p = static_cast<const LinearMip *>(user);
    *obj = 0.0;
    for (int j = 0; j < n; ++j) *obj += x[j];
    for (int i = 0; i < m; ++i) c[i] = p->constant[i];
    for (size_t k = 0; k < p->jacValues.size(); ++k) c[p->jacCons[k]] += p->jacValues[k] * x[p->jacVars[k]];
    return 0;
}

inline int linearGrad(int, int n, int, int, int, const double *, const double *, double *, double *,
                      double *objGrad, double *jac, double *, double *, void *user)
{
    const LinearMip *p = static_cast<const LinearMip *>(user);
    for (int j = 0; j < n; ++j) objGrad[j] = 1.0;
    for (size_t k = 0; k < p->jacValues.size(); ++k) jac[k] = p->jacValues[k];
    return 0;
}

/* Loads p into a fresh instance printing into p, with the two routines;
 * x0 is the start point. The caller frees the instance. */
inline ZLV_context *loadLinearMip(LinearMip &p, const std::vector<double> &x0)
{
    ZLV_context *ctx = newCapturingContext(&p);
    /* No Hessian routine: a quasi-Newton Hessian (the problems are linear). */
    EXPECT_EQ(ZLV_set_int_param_by_name(ctx, "hessopt", 2), 0);
    const int m = static_cast<int>(p.cLo.size());
    std::vector<int> fnType(m, 1);
    std::vector<double> start = x0;
    EXPECT_EQ(ZLV_mip_init_problem(ctx, p.n, 0, 1, 1, p.xType.data(), p.xLo.data(), p.xUp.data(), m, p.cType.data(),
                                   fnType.data(), p.cLo.data(), p.cUp.data(), static_cast<int>(p.jacValues.size()),
                                   p.jacVars.data(), p.jacCons.data(), 0, nullptr, nullptr, start.data(), nullptr),
              0);
    EXPECT_EQ(ZLV_set_func_callback(ctx, linearFunc), 0);
    EXPECT_EQ(ZLV_set_grad_callback(ctx, linearGrad), 0);
    return ctx;
}

inline bool contains(const std::string &text, const std::string &piece) { return text.find(piece) != std::string::npos; }

} // namespace minlptest
