/* minlpIpopt.h -- a model of tests/support/minlpSuite.h as an NLP for
 * Ipopt, the independent reference of the mixed-integer benchmarks: dense
 * derivatives (the models are small), infinite bounds as Ipopt's 1e20,
 * quiet output. The user data of the solve is the Model itself. Only for
 * builds that have Ipopt. */
#pragma once

#include <vector>

#include <IpStdCInterface.h>

#include "minlpSuite.h"

namespace minlpipopt {

using minlpsuite::Model;

inline const Model &modelOf(UserDataPtr u) { return *static_cast<const Model *>(u); }

inline Bool evalF(Index, Number *x, Bool, Number *obj, UserDataPtr u)
{
    const Model &p = modelOf(u);
    std::vector<double> c(static_cast<size_t>(p.m() > 0 ? p.m() : 1));
    minlpsuite::evaluate(p, x, obj, c.data());
    return TRUE;
}

inline Bool evalG(Index, Number *x, Bool, Index m, Number *g, UserDataPtr u)
{
    double obj = 0.0;
    if (m > 0) minlpsuite::evaluate(modelOf(u), x, &obj, g);
    return TRUE;
}

inline Bool evalGradF(Index n, Number *x, Bool, Number *g, UserDataPtr u)
{
    const Model &p = modelOf(u);
    std::vector<double> jac(static_cast<size_t>(p.m() * n + 1));
    minlpsuite::gradients(p, x, g, jac.data());
    return TRUE;
}

inline Bool evalJacG(Index n, Number *x, Bool, Index m, Index, Index *iRow, Index *jCol, Number *values,
                     UserDataPtr u)
{
    if (values == nullptr) {
        for (Index i = 0; i < m; ++i)
            for (Index j = 0; j < n; ++j) {
                iRow[i * n + j] = i;
                jCol[i * n + j] = j;
            }
        return TRUE;
    }
    std::vector<double> g(static_cast<size_t>(n));
    minlpsuite::gradients(modelOf(u), x, g.data(), values);
    return TRUE;
}

inline Bool evalH(Index n, Number *x, Bool, Number objFactor, Index, Number *lambda, Bool, Index, Index *iRow,
                  Index *jCol, Number *values, UserDataPtr u)
{
    Index k = 0;
    if (values == nullptr) {
        for (Index i = 0; i < n; ++i)
            for (Index j = 0; j <= i; ++j, ++k) {
                iRow[k] = i;
                jCol[k] = j;
            }
        return TRUE;
    }
    std::vector<double> h(static_cast<size_t>(n * n));
    minlpsuite::hessian(modelOf(u), x, objFactor, lambda, h.data());
    for (Index i = 0; i < n; ++i)
        for (Index j = 0; j <= i; ++j) values[k++] = h[i * n + j];
    return TRUE;
}

/* The model with the variable bounds lo, up (the rows keep their own),
 * solved to tolerance tol; nullptr when Ipopt does not take it. */
inline IpoptProblem createProblem(const Model &p, std::vector<double> lo, std::vector<double> up, double tol)
{
    const int n = p.n, m = p.m();
    std::vector<double> gl = p.cLo, gu = p.cUp;
    for (double &v : lo) v = v <= -minlpsuite::kInf ? -1e20 : v;
    for (double &v : up) v = v >= minlpsuite::kInf ? 1e20 : v;
    for (double &v : gl) v = v <= -minlpsuite::kInf ? -1e20 : v;
    for (double &v : gu) v = v >= minlpsuite::kInf ? 1e20 : v;
    IpoptProblem nlp = CreateIpoptProblem(n, lo.data(), up.data(), m, gl.data(), gu.data(), m * n, n * (n + 1) / 2,
                                          0, evalF, evalG, evalGradF, evalJacG, evalH);
    if (nlp == nullptr) return nullptr;
    AddIpoptIntOption(nlp, const_cast<char *>("print_level"), 0);
    AddIpoptStrOption(nlp, const_cast<char *>("sb"), const_cast<char *>("yes"));
    AddIpoptNumOption(nlp, const_cast<char *>("tol"), tol);
    return nlp;
}

/* Solves nlp from x (overwritten with the end point); Ipopt's status. */
inline int solve(IpoptProblem nlp, const Model &p, std::vector<double> &x, double *obj)
{
    const int m = p.m();
    std::vector<double> g(static_cast<size_t>(m + 1)), mult(static_cast<size_t>(m + 1)), zl(p.n), zu(p.n);
    return IpoptSolve(nlp, x.data(), g.data(), obj, mult.data(), zl.data(), zu.data(), const_cast<Model *>(&p));
}

} // namespace minlpipopt
