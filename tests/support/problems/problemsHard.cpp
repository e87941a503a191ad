/* problemsHard.cpp -- scalable problems whose structure, not their size
 * alone, makes them hard for an interior-point method: one constraint over
 * all variables (a star-shaped KKT pattern), and non-convex problems whose
 * Hessian needs a perturbation before the step can be trusted, and a QP
 * whose KKT matrix has one large dense front. Their optima
 * are not published; the benchmark compares the solvers with each other. */
#include <algorithm>
#include <cmath>
#include <memory>

#include "problemDense.h"

namespace zvproblems {
namespace {

/* A budget: sum (x_i - t_i)^2 + 0.1 x_i^4 over 0 <= x <= 1 with
 * sum x_i = 0.3 n. The targets t_i = 0.5 + 0.6 sin(0.37 i) leave some
 * variables at either bound. The Jacobian is one dense row, so the KKT
 * matrix is a diagonal bordered by it: a star graph. */
Problem denseRow(int n)
{
    Problem p;
    p.name = "denserow";
    p.source = "separable quartic with one budget row written here; reference: the other solver";
    p.objKind = ObjKind::Polynomial;
    p.conKind = ConKind::Linear;
    p.n = n;
    p.m = 1;
    p.xLo = all(n, 0.0);
    p.xUp = all(n, 1.0);
    p.x0 = all(n, 0.5);
    p.cLo = {0.3 * n};
    p.cUp = {0.3 * n};
    for (int i = 0; i < n; ++i) {
        p.jacCons.push_back(0);
        p.jacVars.push_back(i);
        p.hessVars1.push_back(i);
        p.hessVars2.push_back(i);
    }
    auto target = [](int i) { return 0.5 + 0.6 * std::sin(0.37 * i); };
    p.f = [n, target](const double *x) {
        double f = 0.0;
        for (int i = 0; i < n; ++i) f += sq(x[i] - target(i)) + 0.1 * sq(sq(x[i]));
        return f;
    };
    p.c = [n](const double *x, double *c) {
        double s = 0.0;
        for (int i = 0; i < n; ++i) s += x[i];
        c[0] = s;
    };
    p.grad = [n, target](const double *x, double *g) {
        for (int i = 0; i < n; ++i) g[i] = 2.0 * (x[i] - target(i)) + 0.4 * cube(x[i]);
    };
    p.jac = [n](const double *, double *jac) { std::fill(jac, jac + n, 1.0); };
    p.hess = [n](const double *x, double s, const double *, double *h) {
        for (int i = 0; i < n; ++i) h[i] = s * (2.0 + 1.2 * x[i] * x[i]);
    };
    return p;
}

/* The Rayleigh problem of optimal control: minimise the integral of
 * u^2 + x1^2 over [0, 4.5] subject to x1' = x2,
 * x2' = -x1 + x2 (1.4 - 0.14 x2^2) + 4 u, x(0) = (-5, -5), discretised by
 * the trapezoidal rule on N intervals. Variables per time point k:
 * (x1_k, x2_k, u_k); rows per interval: the two state equations. The
 * objective has no curvature in x2 and the cubic term of the dynamics gives
 * the Lagrangian a curvature of either sign there, so the Hessian is
 * indefinite along the trajectory. boxedControl adds the control bound
 * |u| <= 1 of the problem's classical statement: the control then runs
 * along its bounds for a while, and early iterates need a Hessian
 * perturbation larger than one or two retries from a small start reach. */
Problem rayleighControl(int n, bool boxedControl)
{
    const int N = std::max(2, n / 3 - 1);
    const double h = 4.5 / N;
    Problem p;
    p.name = boxedControl ? "optcontrol-rayleigh-boxed" : "optcontrol-rayleigh";
    p.source = "Rayleigh problem (Maurer & Augustin), trapezoidal rule, written here; reference: the other solver";
    p.objKind = ObjKind::Quadratic;
    p.conKind = ConKind::Polynomial;
    p.n = 3 * (N + 1);
    p.m = 2 * N;
    p.xLo = minusInf(p.n);
    p.xUp = plusInf(p.n);
    p.xLo[0] = p.xUp[0] = -5.0;
    p.xLo[1] = p.xUp[1] = -5.0;
    if (boxedControl)
        for (int k = 0; k <= N; ++k) {
            p.xLo[3 * k + 2] = -1.0;
            p.xUp[3 * k + 2] = 1.0;
        }
    p.x0 = all(p.n, 0.0);
    p.x0[0] = p.x0[1] = -5.0;
    p.cLo = all(p.m, 0.0);
    p.cUp = all(p.m, 0.0);
    /* Row 2k: x1_{k+1} - x1_k - h/2 (x2_k + x2_{k+1}); row 2k+1:
     * x2_{k+1} - x2_k - h/2 (g_k + g_{k+1}), g = -x1 + 1.4 x2 - 0.14 x2^3 + 4u. */
    for (int k = 0; k < N; ++k) {
        for (int v : {3 * k, 3 * k + 1, 3 * k + 3, 3 * k + 4}) {
            p.jacCons.push_back(2 * k);
            p.jacVars.push_back(v);
        }
        for (int v : {3 * k, 3 * k + 1, 3 * k + 2, 3 * k + 3, 3 * k + 4, 3 * k + 5}) {
            p.jacCons.push_back(2 * k + 1);
            p.jacVars.push_back(v);
        }
    }
    for (int v = 0; v < p.n; ++v) {
        p.hessVars1.push_back(v);
        p.hessVars2.push_back(v);
    }
    const int points = N + 1;
    auto weight = [N, h](int k) { return k == 0 || k == N ? 0.5 * h : h; };
    auto g = [](const double *x, int k) {
        const double x1 = x[3 * k], x2 = x[3 * k + 1], u = x[3 * k + 2];
        return -x1 + 1.4 * x2 - 0.14 * cube(x2) + 4.0 * u;
    };
    p.f = [points, weight](const double *x) {
        double f = 0.0;
        for (int k = 0; k < points; ++k) f += weight(k) * (sq(x[3 * k + 2]) + sq(x[3 * k]));
        return f;
    };
    p.c = [N, h, g](const double *x, double *c) {
        for (int k = 0; k < N; ++k) {
            c[2 * k] = x[3 * k + 3] - x[3 * k] - 0.5 * h * (x[3 * k + 1] + x[3 * k + 4]);
            c[2 * k + 1] = x[3 * k + 4] - x[3 * k + 1] - 0.5 * h * (g(x, k) + g(x, k + 1));
        }
    };
    p.grad = [points, weight](const double *x, double *gr) {
        for (int k = 0; k < points; ++k) {
            gr[3 * k] = 2.0 * weight(k) * x[3 * k];
            gr[3 * k + 1] = 0.0;
            gr[3 * k + 2] = 2.0 * weight(k) * x[3 * k + 2];
        }
    };
    p.jac = [N, h](const double *x, double *jac) {
        int64_t q = 0;
        for (int k = 0; k < N; ++k) {
            jac[q++] = -1.0;
            jac[q++] = -0.5 * h;
            jac[q++] = 1.0;
            jac[q++] = -0.5 * h;
            const double d0 = 1.4 - 0.42 * sq(x[3 * k + 1]), d1 = 1.4 - 0.42 * sq(x[3 * k + 4]);
            jac[q++] = 0.5 * h;
            jac[q++] = -1.0 - 0.5 * h * d0;
            jac[q++] = -2.0 * h;
            jac[q++] = 0.5 * h;
            jac[q++] = 1.0 - 0.5 * h * d1;
            jac[q++] = -2.0 * h;
        }
    };
    p.hess = [N, h, points, weight](const double *x, double s, const double *lambda, double *hv) {
        for (int k = 0; k < points; ++k) {
            hv[3 * k] = 2.0 * s * weight(k);
            hv[3 * k + 1] = 0.0;
            hv[3 * k + 2] = 2.0 * s * weight(k);
        }
        /* d2/dx2^2 of -h/2 (g_k + g_{k+1}) is 0.42 h x2 at each end. */
        for (int k = 0; k < N; ++k) {
            const double l = lambda[2 * k + 1];
            hv[3 * k + 1] += l * 0.42 * h * x[3 * k + 1];
            hv[3 * k + 4] += l * 0.42 * h * x[3 * k + 4];
        }
    };
    return p;
}

/* A 1-D phase field: the Ginzburg-Landau energy
 * sum eps^2/(2h) (u_{i+1} - u_i)^2 + h/4 (u_i^2 - 1)^2 of n grid values on
 * [0, 1] (h = 1/(n - 1)) with the mass fixed, h sum u_i = 0.2, and
 * -1 <= u <= 1. The double well makes the Hessian indefinite wherever
 * |u| < 1/sqrt(3), the mass row is dense: both hard parts at once. */
Problem phaseField(int n)
{
    const double h = 1.0 / (n - 1), eps = 0.02, stiff = eps * eps / h;
    Problem p;
    p.name = "phasefield-1d";
    p.source = "1-D Ginzburg-Landau energy with a mass constraint written here; reference: the other solver";
    p.objKind = ObjKind::Polynomial;
    p.conKind = ConKind::Linear;
    p.n = n;
    p.m = 1;
    p.xLo = all(n, -1.0);
    p.xUp = all(n, 1.0);
    p.x0.resize(n);
    for (int i = 0; i < n; ++i) p.x0[i] = 0.2 + 0.3 * std::cos(3.0 * M_PI * i * h);
    p.cLo = {0.2};
    p.cUp = {0.2};
    for (int i = 0; i < n; ++i) {
        p.jacCons.push_back(0);
        p.jacVars.push_back(i);
        p.hessVars1.push_back(i);
        p.hessVars2.push_back(i);
        if (i + 1 < n) {
            p.hessVars1.push_back(i);
            p.hessVars2.push_back(i + 1);
        }
    }
    p.f = [n, h, stiff](const double *u) {
        double f = 0.0;
        for (int i = 0; i < n; ++i) {
            f += 0.25 * h * sq(u[i] * u[i] - 1.0);
            if (i + 1 < n) f += 0.5 * stiff * sq(u[i + 1] - u[i]);
        }
        return f;
    };
    p.c = [n, h](const double *u, double *c) {
        double s = 0.0;
        for (int i = 0; i < n; ++i) s += u[i];
        c[0] = h * s;
    };
    p.grad = [n, h, stiff](const double *u, double *g) {
        for (int i = 0; i < n; ++i) {
            g[i] = h * u[i] * (u[i] * u[i] - 1.0);
            if (i + 1 < n) g[i] -= stiff * (u[i + 1] - u[i]);
            if (i > 0) g[i] += stiff * (u[i] - u[i - 1]);
        }
    };
    p.jac = [n, h](const double *, double *jac) { std::fill(jac, jac + n, h); };
    p.hess = [n, h, stiff](const double *u, double s, const double *, double *hv) {
        int64_t k = 0;
        for (int i = 0; i < n; ++i) {
            const double links = (i > 0 ? 1.0 : 0.0) + (i + 1 < n ? 1.0 : 0.0);
            hv[k++] = s * (h * (3.0 * u[i] * u[i] - 1.0) + stiff * links);
            if (i + 1 < n) hv[k++] = -s * stiff;
        }
    };
    return p;
}

/* A convex QP whose KKT matrix has one large front: 0.5 x'Qx - sum x_i
 * over x >= 0 with x_i + x_{i+1} >= 0.5, where Q couples the first
 * min(n, 2000) variables densely (Q_ij = exp(-|i - j| / 50), a positive
 * definite kernel, plus 1 on the diagonal) and is the identity elsewhere. */
Problem denseBlockQp(int n)
{
    const int block = std::min(n, 2000);
    Problem p;
    p.name = "denseqp";
    p.source = "QP with a dense 2000 x 2000 Hessian block written here; reference: the other solver";
    p.objKind = ObjKind::Quadratic;
    p.conKind = ConKind::Linear;
    p.n = n;
    p.m = n - 1;
    p.xLo = all(n, 0.0);
    p.xUp = plusInf(n);
    p.x0 = all(n, 1.0);
    p.cLo = all(p.m, 0.5);
    p.cUp = plusInf(p.m);
    for (int k = 0; k < p.m; ++k)
        for (int d = 0; d < 2; ++d) {
            p.jacCons.push_back(k);
            p.jacVars.push_back(k + d);
        }
    for (int i = 0; i < n; ++i)
        for (int j = i; j < (i < block ? block : i + 1); ++j) {
            p.hessVars1.push_back(i);
            p.hessVars2.push_back(j);
        }
    /* exp(-d / 50) by the distance d, computed once. */
    auto kernel = std::make_shared<std::vector<double>>(static_cast<size_t>(block));
    for (int d = 0; d < block; ++d) (*kernel)[d] = std::exp(-d / 50.0);
    auto q = [block, kernel](int i, int j) {
        if (i >= block || j >= block) return i == j ? 1.0 : 0.0;
        return (*kernel)[std::abs(i - j)] + (i == j ? 1.0 : 0.0);
    };
    p.f = [n, block, q](const double *x) {
        double f = 0.0;
        for (int i = 0; i < n; ++i) {
            f += 0.5 * q(i, i) * x[i] * x[i] - x[i];
            if (i < block)
                for (int j = i + 1; j < block; ++j) f += q(i, j) * x[i] * x[j];
        }
        return f;
    };
    const int m = p.m;
    p.c = [m](const double *x, double *c) {
        for (int k = 0; k < m; ++k) c[k] = x[k] + x[k + 1];
    };
    p.grad = [n, block, q](const double *x, double *g) {
        for (int i = 0; i < n; ++i) {
            double s = -1.0;
            if (i < block)
                for (int j = 0; j < block; ++j) s += q(i, j) * x[j];
            else
                s += x[i];
            g[i] = s;
        }
    };
    p.jac = [m](const double *, double *jac) { std::fill(jac, jac + 2 * static_cast<int64_t>(m), 1.0); };
    p.hess = [n, block, q](const double *, double s, const double *, double *h) {
        int64_t k = 0;
        for (int i = 0; i < n; ++i)
            for (int j = i; j < (i < block ? block : i + 1); ++j) h[k++] = s * q(i, j);
    };
    return p;
}

} // namespace

Problem hardProblem(const std::string &kind, int n)
{
    if (kind == "denseqp") return denseBlockQp(n);
    if (kind == "denserow") return denseRow(n);
    if (kind == "optcontrol") return rayleighControl(n, false);
    if (kind == "optcontrolbox") return rayleighControl(n, true);
    return phaseField(n);
}

} // namespace zvproblems
