/* problemsScalable.cpp -- problems of any size with sparse derivatives,
 * written directly in sparse form (a dense intermediate would not fit at
 * a million variables). Their optima are not published; the benchmark
 * compares the solvers with each other. */
#include <memory>
#include <stdexcept>

#include "problemDense.h"

namespace zvproblems {
namespace {

/* Chained Rosenbrock, sum 100 (x_{i+1} - x_i^2)^2 + (1 - x_i)^2, in the box
 * [-10, 10] except a lower bound 1.1 on every tenth variable: the bounds
 * keep the unconstrained minimiser (1, ..., 1) out and cut the valley into
 * blocks of ten, so that the iteration count does not grow with n (from
 * this start, the unbounded chain needs a number of Newton steps that
 * grows with n, which would measure the start point, not the solver). */
Problem rosenbrock(int n)
{
    Problem p;
    p.name = "rosenbrock-b";
    p.source = "chained Rosenbrock (Dixon & Mills variant) with bounds; reference: the other solver";
    p.objKind = ObjKind::Polynomial;
    p.conKind = ConKind::Bounds;
    p.n = n;
    p.xLo = all(n, -10.0);
    p.xUp = all(n, 10.0);
    p.x0.resize(n);
    for (int i = 0; i < n; ++i) {
        p.x0[i] = i % 2 == 0 ? -1.2 : 1.0;
        if (i % 10 == 9) {
            p.xLo[i] = 1.1;
            p.x0[i] = 1.2;
        }
    }
    for (int i = 0; i < n; ++i) {
        p.hessVars1.push_back(i);
        p.hessVars2.push_back(i);
        if (i + 1 < n) {
            p.hessVars1.push_back(i);
            p.hessVars2.push_back(i + 1);
        }
    }
    p.f = [n](const double *x) {
        double f = 0.0;
        for (int i = 0; i + 1 < n; ++i) f += 100.0 * sq(x[i + 1] - x[i] * x[i]) + sq(1.0 - x[i]);
        return f;
    };
    p.c = [](const double *, double *) {};
    p.grad = [n](const double *x, double *g) {
        for (int i = 0; i < n; ++i) g[i] = 0.0;
        for (int i = 0; i + 1 < n; ++i) {
            const double r = x[i + 1] - x[i] * x[i];
            g[i] += -400.0 * x[i] * r - 2.0 * (1.0 - x[i]);
            g[i + 1] += 200.0 * r;
        }
    };
    p.jac = [](const double *, double *) {};
    p.hess = [n](const double *x, double s, const double *, double *h) {
        int64_t k = 0;
        for (int i = 0; i < n; ++i) {
            double diag = i > 0 ? 200.0 : 0.0;
            if (i + 1 < n) diag += 1200.0 * x[i] * x[i] - 400.0 * x[i + 1] + 2.0;
            h[k++] = s * diag;
            if (i + 1 < n) h[k++] = -400.0 * s * x[i];
        }
    };
    return p;
}

/* Minimal surface over the unit square on a q x q grid of interior nodes,
 * boundary values s^2 - t^2 (a saddle), above an obstacle of height 0.3 on
 * the middle square [1/4, 3/4]^2. Each grid cell is split into two
 * triangles; on each the area element sqrt(1 + a^2 + b^2) with a, b the
 * difference quotients along its legs (as in the MINPACK-2 collection). */
struct Grid {
    int q;
    double h;
    /* Value of node (i, j), 0 <= i, j <= q + 1: a variable inside, the
     * boundary function on the border. */
    double value(const double *x, int i, int j) const
    {
        if (i >= 1 && i <= q && j >= 1 && j <= q) return x[index(i, j)];
        const double s = i * h, t = j * h;
        return s * s - t * t;
    }
    int index(int i, int j) const { return (j - 1) * q + (i - 1); }
    bool interior(int i, int j) const { return i >= 1 && i <= q && j >= 1 && j <= q; }
    /* Hessian slots: per node its diagonal, then east (+1), north-west
     * (+q-1) and north (+q) neighbours as far as they exist. */
    std::vector<int64_t> start;
    int64_t slot(int a, int b) const
    {
        if (a > b) std::swap(a, b);
        const int i = a % q + 1;
        const int d = b - a;
        int64_t s = start[a];
        if (d == 0) return s;
        ++s; /* past the diagonal: east comes first */
        if (d == 1) return s;
        if (i < q) ++s; /* past east: north-west */
        if (d == q - 1) return s;
        if (i > 1) ++s; /* past north-west: north */
        return s;
    }
};

/* The two triangles of every cell, as (corner, horizontal, vertical) nodes. */
template <class Visit>
void forTriangles(const Grid &g, Visit &&visit)
{
    for (int j = 0; j <= g.q; ++j)
        for (int i = 0; i <= g.q; ++i) {
            visit(i, j, i + 1, j, i, j + 1);
            visit(i + 1, j + 1, i, j + 1, i + 1, j);
        }
}

Problem minimalSurface(int n)
{
    const int q = std::max(3, static_cast<int>(std::lround(std::sqrt(static_cast<double>(n)))));
    auto grid = std::make_shared<Grid>();
    grid->q = q;
    grid->h = 1.0 / (q + 1);
    Problem p;
    p.name = "minsurf-obstacle";
    p.source = "minimal surface with an obstacle (after the MINPACK-2 problems); reference: the other solver";
    p.objKind = ObjKind::General;
    p.conKind = ConKind::Bounds;
    p.n = q * q;
    p.xLo = minusInf(p.n);
    p.xUp = plusInf(p.n);
    p.x0.resize(p.n);
    grid->start.resize(static_cast<size_t>(p.n) + 1);
    int64_t nnz = 0;
    for (int j = 1; j <= q; ++j)
        for (int i = 1; i <= q; ++i) {
            const int k = grid->index(i, j);
            const double s = i * grid->h, t = j * grid->h;
            const bool onObstacle = s >= 0.25 && s <= 0.75 && t >= 0.25 && t <= 0.75;
            if (onObstacle) p.xLo[k] = 0.3;
            p.x0[k] = onObstacle ? 0.35 : s * s - t * t;
            grid->start[k] = nnz;
            const int others[3] = {i < q ? k + 1 : -1, (i > 1 && j < q) ? k + q - 1 : -1, j < q ? k + q : -1};
            p.hessVars1.push_back(k);
            p.hessVars2.push_back(k);
            ++nnz;
            for (int o : others)
                if (o >= 0) {
                    p.hessVars1.push_back(k);
                    p.hessVars2.push_back(o);
                    ++nnz;
                }
        }
    grid->start[p.n] = nnz;
    const std::shared_ptr<const Grid> gr = grid;
    p.f = [gr](const double *x) {
        double f = 0.0;
        const double h = gr->h;
        forTriangles(*gr, [&](int ki, int kj, int pi, int pj, int qi, int qj) {
            const double uk = gr->value(x, ki, kj);
            const double a = (gr->value(x, pi, pj) - uk) / h, b = (gr->value(x, qi, qj) - uk) / h;
            f += 0.5 * h * h * std::sqrt(1.0 + a * a + b * b);
        });
        return f;
    };
    p.c = [](const double *, double *) {};
    const int nVars = p.n;
    p.grad = [gr, nVars](const double *x, double *g) {
        for (int k = 0; k < nVars; ++k) g[k] = 0.0;
        const double h = gr->h;
        forTriangles(*gr, [&](int ki, int kj, int pi, int pj, int qi, int qj) {
            const double uk = gr->value(x, ki, kj);
            const double a = (gr->value(x, pi, pj) - uk) / h, b = (gr->value(x, qi, qj) - uk) / h;
            const double phi = std::sqrt(1.0 + a * a + b * b);
            if (gr->interior(pi, pj)) g[gr->index(pi, pj)] += 0.5 * h * a / phi;
            if (gr->interior(qi, qj)) g[gr->index(qi, qj)] += 0.5 * h * b / phi;
            if (gr->interior(ki, kj)) g[gr->index(ki, kj)] -= 0.5 * h * (a + b) / phi;
        });
    };
    p.jac = [](const double *, double *) {};
    const int64_t nnzH = nnz;
    p.hess = [gr, nnzH](const double *x, double s, const double *, double *hv) {
        for (int64_t k = 0; k < nnzH; ++k) hv[k] = 0.0;
        const double h = gr->h;
        forTriangles(*gr, [&](int ki, int kj, int pi, int pj, int qi, int qj) {
            const double uk = gr->value(x, ki, kj);
            const double a = (gr->value(x, pi, pj) - uk) / h, b = (gr->value(x, qi, qj) - uk) / h;
            const double phi = std::sqrt(1.0 + a * a + b * b), w = 0.5 * s / (phi * phi * phi);
            const double maa = w * (1.0 + b * b), mbb = w * (1.0 + a * a), mab = -w * a * b;
            /* Second derivatives in (u_K, u_P, u_Q), from a = (u_P - u_K)/h
             * and b = (u_Q - u_K)/h; the h^2 of the area cancels. */
            const int node[3] = {gr->interior(ki, kj) ? gr->index(ki, kj) : -1,
                                 gr->interior(pi, pj) ? gr->index(pi, pj) : -1,
                                 gr->interior(qi, qj) ? gr->index(qi, qj) : -1};
            const double m[3][3] = {{maa + 2.0 * mab + mbb, -(maa + mab), -(mab + mbb)},
                                    {-(maa + mab), maa, mab},
                                    {-(mab + mbb), mab, mbb}};
            for (int r = 0; r < 3; ++r)
                for (int c = r; c < 3; ++c)
                    if (node[r] >= 0 && node[c] >= 0) hv[gr->slot(node[r], node[c])] += m[r][c];
        });
    };
    return p;
}

/* A convex QP: sum (x_i - x_{i+1})^2 / 2 + 0.05 x_i^2 - t_i x_i over
 * 0 <= x <= 1 with x_k + x_{k+1} + x_{k+2} >= 1; the targets t_i vary so
 * that the constraints bind on parts of the chain only. */
Problem bandQp(int n)
{
    Problem p;
    p.name = "bandqp";
    p.source = "banded convex QP written here; reference: the other solver";
    p.objKind = ObjKind::Quadratic;
    p.conKind = ConKind::Linear;
    p.n = n;
    p.m = n - 2;
    p.xLo = all(n, 0.0);
    p.xUp = all(n, 1.0);
    p.cLo = all(p.m, 1.0);
    p.cUp = plusInf(p.m);
    p.x0 = all(n, 0.5);
    for (int k = 0; k < p.m; ++k)
        for (int d = 0; d < 3; ++d) {
            p.jacCons.push_back(k);
            p.jacVars.push_back(k + d);
        }
    for (int i = 0; i < n; ++i) {
        p.hessVars1.push_back(i);
        p.hessVars2.push_back(i);
        if (i + 1 < n) {
            p.hessVars1.push_back(i);
            p.hessVars2.push_back(i + 1);
        }
    }
    auto target = [](int i) { return 0.02 * (1.0 + std::sin(i / 50.0)); };
    p.f = [n, target](const double *x) {
        double f = 0.0;
        for (int i = 0; i < n; ++i) {
            if (i + 1 < n) f += 0.5 * sq(x[i] - x[i + 1]);
            f += 0.05 * x[i] * x[i] - target(i) * x[i];
        }
        return f;
    };
    const int m = p.m;
    p.c = [m](const double *x, double *c) {
        for (int k = 0; k < m; ++k) c[k] = x[k] + x[k + 1] + x[k + 2];
    };
    p.grad = [n, target](const double *x, double *g) {
        for (int i = 0; i < n; ++i) {
            g[i] = 0.1 * x[i] - target(i);
            if (i + 1 < n) g[i] += x[i] - x[i + 1];
            if (i > 0) g[i] += x[i] - x[i - 1];
        }
    };
    p.jac = [m](const double *, double *jac) {
        for (int64_t k = 0; k < 3 * static_cast<int64_t>(m); ++k) jac[k] = 1.0;
    };
    p.hess = [n](const double *, double s, const double *, double *h) {
        int64_t k = 0;
        for (int i = 0; i < n; ++i) {
            h[k++] = s * (0.1 + (i > 0 ? 1.0 : 0.0) + (i + 1 < n ? 1.0 : 0.0));
            if (i + 1 < n) h[k++] = -s;
        }
    };
    return p;
}

} // namespace

std::vector<std::string> scalableKinds()
{
    return {"rosenbrock", "minsurf", "bandqp", "denserow", "optcontrol", "optcontrolbox", "phasefield", "denseqp"};
}

Problem scalableProblem(const std::string &kind, int64_t n)
{
    if (n < 10 || n > 100000000) throw std::invalid_argument("scalable problem size out of range");
    const int size = static_cast<int>(n);
    if (kind == "rosenbrock") return rosenbrock(size);
    if (kind == "minsurf") return minimalSurface(size);
    if (kind == "bandqp") return bandQp(size);
    if (kind == "denserow" || kind == "optcontrol" || kind == "optcontrolbox" || kind == "phasefield" ||
        kind == "denseqp")
        return hardProblem(kind, size);
    throw std::invalid_argument("unknown scalable problem " + kind);
}

} // namespace zvproblems
