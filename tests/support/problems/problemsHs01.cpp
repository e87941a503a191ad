/* problemsHs01.cpp -- Hock-Schittkowski problems 1 to 24 (two variables).
 *
 * Source of every optimum: W. Hock, K. Schittkowski, Test Examples for
 * Nonlinear Programming Codes, Lecture Notes in Economics and Mathematical
 * Systems 187, Springer, 1981. Variables are 0-based here (x[0] is x1). */
#include "problemDense.h"

namespace zvproblems {
namespace {

// hs005 builds its optimum from this value and hs009 its sine and cosine waves. It stands at
// namespace scope, so lambdas can read it without capturing anything.
const double kPi = 3.14159265358979323846;
// hs007 needs it for its optimum, hs024 for its optimum and its functions alike. Because hs024
// uses one rounded value on both sides, its active constraint 3 / kSqrt3 - kSqrt3 comes out as
// zero up to rounding.
const double kSqrt3 = std::sqrt(3.0);

/* The Rosenbrock function 100 (x1 - x0^2)^2 + (1 - x0)^2 and its derivatives. */
double rosen(const double *x) { return 100.0 * sq(x[1] - x[0] * x[0]) + sq(1.0 - x[0]); }
// The chain rule through x[0]^2 turns the factor 200 into -400 x[0]. At (-2, 1), where hs001,
// hs002, hs015 and hs016 start, x[1] - x[0]^2 is -3 and the gradient is (-2406, -600).
void rosenGrad(const double *x, double *g)
{
    g[0] = -400.0 * x[0] * (x[1] - x[0] * x[0]) - 2.0 * (1.0 - x[0]);
    g[1] = 200.0 * (x[1] - x[0] * x[0]);
}
// Adds sigma times the second derivatives, so a caller can put constraint terms on top; this
// relies on H.add summing into an entry. The mixed derivative goes in once, at (0, 1), with its
// full value. At (1, 1) with sigma = 1 the entries are 802, -400 and 200, with determinant 400, so
// the matrix is positive definite there.
void rosenHess(const double *x, double sigma, DenseHess H)
{
    H.add(0, 0, sigma * (1200.0 * x[0] * x[0] - 400.0 * x[1] + 2.0));
    H.add(0, 1, sigma * -400.0 * x[0]);
    H.add(1, 1, sigma * 200.0);
}

// Shows the pattern of the builders below: hs() takes the problem number, the variable count, the
// constraint count and the two kinds; the body fills in bounds, start, optimum and callbacks;
// fromDense() turns the result into a Problem.
Problem hs001()
{
    DenseDef d = hs(1, 2, 0, ObjKind::Polynomial, ConKind::Bounds);
    // An entry of -kInf leaves that side open, so only x[1] is bounded. The bound is inactive at
    // (1, 1), which is therefore also the unconstrained minimiser.
    d.xLo = {-kInf, -1.5};
    d.x0 = {-2, 1};
    d.fstar = 0.0;
    d.xstar = {1, 1};
    d.f = rosen;
    d.g = rosenGrad;
    // The wrapper fits rosenHess to the callback signature and drops the multiplier argument,
    // which has no use without constraints.
    d.H = [](const double *x, double s, const double *, DenseHess H) { rosenHess(x, s, H); };
    return fromDense(d);
}

// The bound x[1] >= 1.5 cuts off the free minimiser (1, 1). With x[1] held at 1.5, setting the
// x[0] derivative to zero gives 200 t^3 - 299 t - 1 = 0, whose root 1.224370749 is the listed
// x[0].
Problem hs002()
{
    DenseDef d = hs(2, 2, 0, ObjKind::Polynomial, ConKind::Bounds);
    d.xLo = {-kInf, 1.5};
    // This start lies below the bound 1.5 on x[1], so a solver has to move or project it first.
    d.x0 = {-2, 1};
    d.fstar = 0.0504261879;
    d.xstar = {1.224370749, 1.5};
    d.localOptima = {4.941229351};
    d.note = "a second local minimiser (-1.2210, 1.5), f = 4.9412, lies downhill from x0";
    d.f = rosen;
    d.g = rosenGrad;
    d.H = [](const double *x, double s, const double *, DenseHess H) { rosenHess(x, s, H); };
    return fromDense(d);
}

// Only the bound x[1] >= 0 keeps this problem finite: along x[0] = x[1] the objective equals x[1]
// and would fall without limit. At the optimum the gradient is (0, 1), so the bound carries the
// multiplier 1.
Problem hs003()
{
    DenseDef d = hs(3, 2, 0, ObjKind::Quadratic, ConKind::Bounds);
    d.xLo = {-kInf, 0.0};
    d.x0 = {10, 1};
    d.fstar = 0.0;
    d.xstar = {0, 0};
    d.f = [](const double *x) { return x[1] + 1e-5 * sq(x[1] - x[0]); };
    d.g = [](const double *x, double *g) {
        g[0] = -2e-5 * (x[1] - x[0]);
        g[1] = 1.0 + 2e-5 * (x[1] - x[0]);
    };
    // The matrix is singular, since moving both variables equally leaves x[1] - x[0] unchanged,
    // and its largest entry is only 2e-5. A solver sees almost no curvature to guide x[0].
    d.H = [](const double *, double s, const double *, DenseHess H) {
        H.add(0, 0, s * 2e-5);
        H.add(0, 1, s * -2e-5);
        H.add(1, 1, s * 2e-5);
    };
    return fromDense(d);
}

// The gradient at (1, 0) is (4, 1). Both components are positive, so both lower bounds are active
// and the optimum is a corner with f = 2^3 / 3.
Problem hs004()
{
    DenseDef d = hs(4, 2, 0, ObjKind::Polynomial, ConKind::Bounds);
    d.xLo = {1.0, 0.0};
    d.x0 = {1.125, 0.125};
    d.fstar = 8.0 / 3.0;
    d.xstar = {1, 0};
    d.f = [](const double *x) { return cube(x[0] + 1.0) / 3.0 + x[1]; };
    d.g = [](const double *x, double *g) {
        g[0] = sq(x[0] + 1.0);
        g[1] = 1.0;
    };
    d.H = [](const double *x, double s, const double *, DenseHess H) { H.add(0, 0, s * 2.0 * (x[0] + 1.0)); };
    return fromDense(d);
}

Problem hs005()
{
    DenseDef d = hs(5, 2, 0, ObjKind::General, ConKind::Bounds);
    d.xLo = {-1.5, -3.0};
    d.xUp = {4.0, 3.0};
    d.x0 = {0, 0};
    // At xstar the sum of the variables is -2 pi / 3 and their difference is 1. The sine gives
    // -sqrt(3) / 2, the linear terms give -pi / 3 - 2, and the square and the constant add the 2
    // back.
    d.fstar = -std::sqrt(3.0) / 2.0 - kPi / 3.0;
    d.xstar = {-kPi / 3.0 + 0.5, -kPi / 3.0 - 0.5};
    d.f = [](const double *x) { return std::sin(x[0] + x[1]) + sq(x[0] - x[1]) - 1.5 * x[0] + 2.5 * x[1] + 1.0; };
    // The cosine is shared because both variables enter the sine through their sum. At xstar it is
    // -0.5, so the components are -0.5 + 2 - 1.5 and -0.5 - 2 + 2.5, both zero: the optimum is
    // interior.
    d.g = [](const double *x, double *g) {
        const double c = std::cos(x[0] + x[1]);
        g[0] = c + 2.0 * (x[0] - x[1]) - 1.5;
        g[1] = c - 2.0 * (x[0] - x[1]) + 2.5;
    };
    d.H = [](const double *x, double s, const double *, DenseHess H) {
        const double sn = std::sin(x[0] + x[1]);
        H.add(0, 0, s * (2.0 - sn));
        H.add(0, 1, s * (-2.0 - sn));
        H.add(1, 1, s * (2.0 - sn));
    };
    return fromDense(d);
}

Problem hs006()
{
    DenseDef d = hs(6, 2, 1, ObjKind::Quadratic, ConKind::Quadratic);
    // An equality is written as a range with equal ends, here 0 <= c[0] <= 0. At the start c[0] =
    // 10 (1 - 1.44) = -4.4, so the start is infeasible.
    d.cLo = {0};
    d.cUp = {0};
    d.x0 = {-1.2, 1};
    d.fstar = 0.0;
    d.xstar = {1, 1};
    d.f = [](const double *x) { return sq(1.0 - x[0]); };
    d.c = [](const double *x, double *c) { c[0] = 10.0 * (x[1] - x[0] * x[0]); };
    d.g = [](const double *x, double *g) {
        g[0] = -2.0 * (1.0 - x[0]);
        g[1] = 0.0;
    };
    d.J = [](const double *x, DenseJac J) {
        J(0, 0) = -20.0 * x[0];
        J(0, 1) = 10.0;
    };
    // The Hessian callbacks return the second derivatives of s f + sum of l[i] c[i], with the
    // multipliers added under a plus sign. Here f contributes 2 and c[0] contributes -20, both at
    // (0, 0). A new problem has to keep this sign.
    d.H = [](const double *, double s, const double *l, DenseHess H) { H.add(0, 0, 2.0 * s - 20.0 * l[0]); };
    return fromDense(d);
}

Problem hs007()
{
    DenseDef d = hs(7, 2, 1, ObjKind::General, ConKind::Polynomial);
    d.cLo = {0};
    d.cUp = {0};
    d.x0 = {2, 2};
    // With x[0] = 0 the logarithm vanishes and the constraint becomes 1 + x[1]^2 = 4, so x[1] =
    // sqrt(3) and f = -sqrt(3).
    d.fstar = -kSqrt3;
    d.xstar = {0, kSqrt3};
    d.f = [](const double *x) { return std::log(1.0 + x[0] * x[0]) - x[1]; };
    d.c = [](const double *x, double *c) { c[0] = sq(1.0 + x[0] * x[0]) + x[1] * x[1] - 4.0; };
    d.g = [](const double *x, double *g) {
        g[0] = 2.0 * x[0] / (1.0 + x[0] * x[0]);
        g[1] = -1.0;
    };
    d.J = [](const double *x, DenseJac J) {
        J(0, 0) = 4.0 * x[0] * (1.0 + x[0] * x[0]);
        J(0, 1) = 2.0 * x[1];
    };
    d.H = [](const double *x, double s, const double *l, DenseHess H) {
        const double t = 1.0 + x[0] * x[0];
        // The first part is the second derivative of log(1 + x[0]^2); it turns negative once
        // |x[0]| exceeds 1, as at the start, so the objective is not convex. The second part comes
        // from the squared bracket in c[0].
        H.add(0, 0, s * 2.0 * (1.0 - x[0] * x[0]) / (t * t) + l[0] * (4.0 + 12.0 * x[0] * x[0]));
        H.add(1, 1, l[0] * 2.0);
    };
    return fromDense(d);
}

Problem hs008()
{
    DenseDef d = hs(8, 2, 2, ObjKind::Constant, ConKind::Quadratic);
    d.cLo = {0, 0};
    d.cUp = {0, 0};
    d.x0 = {2, 1};
    d.fstar = -1.0;
    // The name counts from one: the value goes into x[0]. Putting x[1] = 9 / x[0] into the circle
    // gives a quadratic in x[0]^2 with discriminant 625 - 324 = 301. The larger root yields about
    // (4.602, 1.956). Swapping the two values or negating both also satisfies the equations, so
    // xstar is one solution of four.
    const double x1 = std::sqrt((25.0 + std::sqrt(301.0)) / 2.0);
    d.xstar = {x1, 9.0 / x1};
    d.note = "constant objective: a feasibility problem";
    d.f = [](const double *) { return -1.0; };
    d.c = [](const double *x, double *c) {
        c[0] = x[0] * x[0] + x[1] * x[1] - 25.0;
        c[1] = x[0] * x[1] - 9.0;
    };
    d.g = [](const double *, double *g) { g[0] = g[1] = 0.0; };
    d.J = [](const double *x, DenseJac J) {
        J(0, 0) = 2.0 * x[0];
        J(0, 1) = 2.0 * x[1];
        J(1, 0) = x[1];
        J(1, 1) = x[0];
    };
    // A constant objective has no curvature, so the weight is left unnamed and only multiplier
    // terms appear. With zero multipliers the whole matrix is zero.
    d.H = [](const double *, double, const double *l, DenseHess H) {
        H.add(0, 0, 2.0 * l[0]);
        H.add(1, 1, 2.0 * l[0]);
        H.add(0, 1, l[1]);
    };
    return fromDense(d);
}

// Points on the constraint line have the form (3t, 4t), where the objective becomes 0.5 sin(pi t /
// 2). It reaches -0.5 at t = -1, the listed point, and again at every step of 4 in t, for example
// at (9, 12). A solver may thus end at another point with the same fstar.
Problem hs009()
{
    DenseDef d = hs(9, 2, 1, ObjKind::General, ConKind::Linear);
    d.cLo = {0};
    d.cUp = {0};
    d.x0 = {0, 0};
    d.fstar = -0.5;
    d.xstar = {-3, -4};
    d.f = [](const double *x) { return std::sin(kPi * x[0] / 12.0) * std::cos(kPi * x[1] / 16.0); };
    d.c = [](const double *x, double *c) { c[0] = 4.0 * x[0] - 3.0 * x[1]; };
    d.g = [](const double *x, double *g) {
        const double a = kPi / 12.0, b = kPi / 16.0;
        g[0] = a * std::cos(a * x[0]) * std::cos(b * x[1]);
        g[1] = -b * std::sin(a * x[0]) * std::sin(b * x[1]);
    };
    d.J = [](const double *, DenseJac J) {
        J(0, 0) = 4.0;
        J(0, 1) = -3.0;
    };
    d.H = [](const double *x, double s, const double *, DenseHess H) {
        const double a = kPi / 12.0, b = kPi / 16.0;
        const double sa = std::sin(a * x[0]), ca = std::cos(a * x[0]), sb = std::sin(b * x[1]), cb = std::cos(b * x[1]);
        H.add(0, 0, -s * a * a * sa * cb);
        H.add(0, 1, -s * a * b * ca * sb);
        H.add(1, 1, -s * b * b * sa * cb);
    };
    return fromDense(d);
}

// The objective is linear, so without the constraint it has no minimum. At (0, 1) the constraint
// is -1 + 1 = 0, that is, active.
Problem hs010()
{
    DenseDef d = hs(10, 2, 1, ObjKind::Linear, ConKind::Quadratic);
    d.cLo = {0};
    // With cLo = 0 and an infinite upper end the constraint reads c[0] >= 0. The other
    // inequalities here follow the same form, with constants moved into c.
    d.cUp = {kInf};
    d.x0 = {-10, 10};
    d.fstar = -1.0;
    d.xstar = {0, 1};
    d.f = [](const double *x) { return x[0] - x[1]; };
    d.c = [](const double *x, double *c) { c[0] = -3.0 * x[0] * x[0] + 2.0 * x[0] * x[1] - x[1] * x[1] + 1.0; };
    d.g = [](const double *, double *g) {
        g[0] = 1.0;
        g[1] = -1.0;
    };
    d.J = [](const double *x, DenseJac J) {
        J(0, 0) = -6.0 * x[0] + 2.0 * x[1];
        J(0, 1) = 2.0 * x[0] - 2.0 * x[1];
    };
    d.H = [](const double *, double, const double *l, DenseHess H) {
        H.add(0, 0, -6.0 * l[0]);
        H.add(0, 1, 2.0 * l[0]);
        H.add(1, 1, -2.0 * l[0]);
    };
    return fromDense(d);
}

// The free minimiser (5, 0) gives c[0] = -25 and is infeasible. The optimum lies on the parabola
// instead: 1.234772428 squared is the listed x[1].
Problem hs011()
{
    DenseDef d = hs(11, 2, 1, ObjKind::Quadratic, ConKind::Quadratic);
    d.cLo = {0};
    d.cUp = {kInf};
    d.x0 = {4.9, 0.1};
    d.fstar = -8.498464223;
    d.xstar = {1.234772428, 1.524662697};
    d.f = [](const double *x) { return sq(x[0] - 5.0) + x[1] * x[1] - 25.0; };
    d.c = [](const double *x, double *c) { c[0] = -x[0] * x[0] + x[1]; };
    d.g = [](const double *x, double *g) {
        g[0] = 2.0 * (x[0] - 5.0);
        g[1] = 2.0 * x[1];
    };
    d.J = [](const double *x, DenseJac J) {
        J(0, 0) = -2.0 * x[0];
        J(0, 1) = 1.0;
    };
    d.H = [](const double *, double s, const double *l, DenseHess H) {
        H.add(0, 0, 2.0 * s - 2.0 * l[0]);
        H.add(1, 1, 2.0 * s);
    };
    return fromDense(d);
}

// At (2, 3) the gradient is (-8, -3) and the constraint row is (-16, -6), exactly twice as long.
// In the plus-sign form of the Hessian callback, s = 1 goes with l[0] = -0.5, which gives the
// matrix entries 5, -1 and 3.
Problem hs012()
{
    DenseDef d = hs(12, 2, 1, ObjKind::Quadratic, ConKind::Quadratic);
    d.cLo = {0};
    d.cUp = {kInf};
    d.x0 = {0, 0};
    d.fstar = -30.0;
    d.xstar = {2, 3};
    d.f = [](const double *x) { return 0.5 * x[0] * x[0] + x[1] * x[1] - x[0] * x[1] - 7.0 * x[0] - 7.0 * x[1]; };
    d.c = [](const double *x, double *c) { c[0] = 25.0 - 4.0 * x[0] * x[0] - x[1] * x[1]; };
    d.g = [](const double *x, double *g) {
        g[0] = x[0] - x[1] - 7.0;
        g[1] = 2.0 * x[1] - x[0] - 7.0;
    };
    d.J = [](const double *x, DenseJac J) {
        J(0, 0) = -8.0 * x[0];
        J(0, 1) = -2.0 * x[1];
    };
    d.H = [](const double *, double s, const double *l, DenseHess H) {
        H.add(0, 0, s - 8.0 * l[0]);
        H.add(0, 1, -s);
        H.add(1, 1, 2.0 * s - 2.0 * l[0]);
    };
    return fromDense(d);
}

Problem hs013()
{
    DenseDef d = hs(13, 2, 1, ObjKind::Quadratic, ConKind::Polynomial);
    d.xLo = {0, 0};
    d.cLo = {0};
    d.cUp = {kInf};
    d.x0 = {-2, -2};
    d.fstar = 1.0;
    d.xstar = {1, 0};
    // At (1, 0) the constraint row is (0, -1) and the bound on x[1] has the normal (0, 1), while
    // the gradient is (-2, 0). No combination of the two normals can cancel the first component,
    // so tests on multipliers cannot succeed here, although f = 1 is optimal.
    d.degenerate = true;
    d.note = "degenerate: no constraint qualification holds at x*, which is no KKT point; "
             "the start point violates the bounds";
    d.f = [](const double *x) { return sq(x[0] - 2.0) + x[1] * x[1]; };
    d.c = [](const double *x, double *c) { c[0] = cube(1.0 - x[0]) - x[1]; };
    d.g = [](const double *x, double *g) {
        g[0] = 2.0 * (x[0] - 2.0);
        g[1] = 2.0 * x[1];
    };
    d.J = [](const double *x, DenseJac J) {
        J(0, 0) = -3.0 * sq(1.0 - x[0]);
        J(0, 1) = -1.0;
    };
    // The constraint curvature 6 (1 - x[0]) vanishes at x[0] = 1, so near the optimum a large
    // multiplier adds little to this entry.
    d.H = [](const double *x, double s, const double *l, DenseHess H) {
        H.add(0, 0, 2.0 * s + 6.0 * (1.0 - x[0]) * l[0]);
        H.add(1, 1, 2.0 * s);
    };
    return fromDense(d);
}

Problem hs014()
{
    DenseDef d = hs(14, 2, 2, ObjKind::Quadratic, ConKind::Quadratic);
    d.cLo = {0, 0};
    // The upper ends tell the two constraints apart: c[0] has 0 on both sides and is an equality,
    // c[1] is open above. Both are zero at xstar.
    d.cUp = {0, kInf};
    d.x0 = {2, 2};
    d.fstar = 9.0 - 23.0 * std::sqrt(7.0) / 8.0;
    d.xstar = {0.5 * (std::sqrt(7.0) - 1.0), 0.25 * (std::sqrt(7.0) + 1.0)};
    d.f = [](const double *x) { return sq(x[0] - 2.0) + sq(x[1] - 1.0); };
    d.c = [](const double *x, double *c) {
        c[0] = x[0] - 2.0 * x[1] + 1.0;
        c[1] = -0.25 * x[0] * x[0] - x[1] * x[1] + 1.0;
    };
    d.g = [](const double *x, double *g) {
        g[0] = 2.0 * (x[0] - 2.0);
        g[1] = 2.0 * (x[1] - 1.0);
    };
    d.J = [](const double *x, DenseJac J) {
        J(0, 0) = 1.0;
        J(0, 1) = -2.0;
        J(1, 0) = -0.5 * x[0];
        J(1, 1) = -2.0 * x[1];
    };
    d.H = [](const double *, double s, const double *l, DenseHess H) {
        // Only l[1] appears, because c[0] is linear and has no second derivatives.
        H.add(0, 0, 2.0 * s - 0.5 * l[1]);
        H.add(1, 1, 2.0 * s - 2.0 * l[1]);
    };
    return fromDense(d);
}

Problem hs015()
{
    DenseDef d = hs(15, 2, 2, ObjKind::Polynomial, ConKind::Quadratic);
    // Only x[0] has an upper bound; xLo keeps what hs() gave it. At (0.5, 2) the bound and c[0] =
    // 0.5 * 2 - 1 = 0 are active, and f = 100 * 1.75^2 + 0.25 = 306.5.
    d.xUp = {0.5, kInf};
    d.cLo = {0, 0};
    d.cUp = {kInf, kInf};
    d.x0 = {-2, 1};
    d.fstar = 306.5;
    d.xstar = {0.5, 2};
    d.f = rosen;
    d.c = [](const double *x, double *c) {
        c[0] = x[0] * x[1] - 1.0;
        c[1] = x[0] + x[1] * x[1];
    };
    d.g = rosenGrad;
    d.J = [](const double *x, DenseJac J) {
        J(0, 0) = x[1];
        J(0, 1) = x[0];
        J(1, 0) = 1.0;
        J(1, 1) = 2.0 * x[1];
    };
    // rosenHess fills in the objective part first and the multiplier terms are summed onto the
    // same entries, so these calls depend on add accumulating.
    d.H = [](const double *x, double s, const double *l, DenseHess H) {
        rosenHess(x, s, H);
        H.add(0, 1, l[0]);
        H.add(1, 1, 2.0 * l[1]);
    };
    return fromDense(d);
}

// Only x[0] <= 0.5 is active at the optimum; the constraints are 0.5625 and 0.5 there. On that
// bound x[1] = x[0]^2 removes the first Rosenbrock term and leaves f = 0.25.
Problem hs016()
{
    DenseDef d = hs(16, 2, 2, ObjKind::Polynomial, ConKind::Quadratic);
    d.xLo = {-0.5, -kInf};
    d.xUp = {0.5, 1.0};
    d.cLo = {0, 0};
    d.cUp = {kInf, kInf};
    d.x0 = {-2, 1};
    d.fstar = 0.25;
    d.xstar = {0.5, 0.25};
    d.note = "the start point violates the bounds";
    d.f = rosen;
    d.c = [](const double *x, double *c) {
        c[0] = x[0] + x[1] * x[1];
        c[1] = x[0] * x[0] + x[1];
    };
    d.g = rosenGrad;
    d.J = [](const double *x, DenseJac J) {
        J(0, 0) = 1.0;
        J(0, 1) = 2.0 * x[1];
        J(1, 0) = 2.0 * x[0];
        J(1, 1) = 1.0;
    };
    d.H = [](const double *x, double s, const double *l, DenseHess H) {
        rosenHess(x, s, H);
        // l[0] goes to (1, 1) and l[1] to (0, 0), since c[0] holds the square of x[1] and c[1]
        // that of x[0].
        H.add(1, 1, 2.0 * l[0]);
        H.add(0, 0, 2.0 * l[1]);
    };
    return fromDense(d);
}

Problem hs018()
{
    DenseDef d = hs(18, 2, 2, ObjKind::Quadratic, ConKind::Quadratic);
    d.xLo = {2, 0};
    d.xUp = {50, 50};
    d.cLo = {0, 0};
    d.cUp = {kInf, kInf};
    d.x0 = {2, 2};
    d.fstar = 5.0;
    // On x[0] x[1] = 25 the two objective terms balance when x[0] = 10 x[1]. Then x[1]^2 = 2.5 and
    // x[0]^2 = 250, and each term gives 2.5. The second constraint is slack at 227.5.
    d.xstar = {std::sqrt(250.0), std::sqrt(2.5)};
    d.f = [](const double *x) { return 0.01 * x[0] * x[0] + x[1] * x[1]; };
    d.c = [](const double *x, double *c) {
        c[0] = x[0] * x[1] - 25.0;
        c[1] = x[0] * x[0] + x[1] * x[1] - 25.0;
    };
    d.g = [](const double *x, double *g) {
        g[0] = 0.02 * x[0];
        g[1] = 2.0 * x[1];
    };
    d.J = [](const double *x, DenseJac J) {
        J(0, 0) = x[1];
        J(0, 1) = x[0];
        J(1, 0) = 2.0 * x[0];
        J(1, 1) = 2.0 * x[1];
    };
    d.H = [](const double *, double s, const double *l, DenseHess H) {
        H.add(0, 0, 0.02 * s + 2.0 * l[1]);
        H.add(0, 1, l[0]);
        H.add(1, 1, 2.0 * s + 2.0 * l[1]);
    };
    return fromDense(d);
}

// The feasible set is a thin crescent outside the circle of radius 10 around (5, 5) and inside the
// one of radius 9.1 around (6, 5), as 9.1^2 = 82.81. Both circles pass through the optimum. The
// slope in x[1] is about 1101 there, so an error of 1e-6 in x[1] shifts f by about 1.1e-3.
Problem hs019()
{
    DenseDef d = hs(19, 2, 2, ObjKind::Polynomial, ConKind::Quadratic);
    d.xLo = {13, 0};
    d.xUp = {100, 100};
    d.cLo = {0, 0};
    d.cUp = {kInf, kInf};
    d.x0 = {20.1, 5.84};
    d.fstar = -6961.81381;
    d.xstar = {14.095, 0.84296079};
    d.f = [](const double *x) { return cube(x[0] - 10.0) + cube(x[1] - 20.0); };
    d.c = [](const double *x, double *c) {
        c[0] = sq(x[0] - 5.0) + sq(x[1] - 5.0) - 100.0;
        c[1] = -sq(x[1] - 5.0) - sq(x[0] - 6.0) + 82.81;
    };
    d.g = [](const double *x, double *g) {
        g[0] = 3.0 * sq(x[0] - 10.0);
        g[1] = 3.0 * sq(x[1] - 20.0);
    };
    d.J = [](const double *x, DenseJac J) {
        J(0, 0) = 2.0 * (x[0] - 5.0);
        J(0, 1) = 2.0 * (x[1] - 5.0);
        J(1, 0) = -2.0 * (x[0] - 6.0);
        J(1, 1) = -2.0 * (x[1] - 5.0);
    };
    d.H = [](const double *x, double s, const double *l, DenseHess H) {
        H.add(0, 0, 6.0 * s * (x[0] - 10.0) + 2.0 * l[0] - 2.0 * l[1]);
        H.add(1, 1, 6.0 * s * (x[1] - 20.0) + 2.0 * l[0] - 2.0 * l[1]);
    };
    return fromDense(d);
}

// The bound x[0] >= 2 fixes the optimum: f = 0.04 - 100. The linear constraint is slack, with c[0]
// = 20 - 10 = 10.
Problem hs021()
{
    DenseDef d = hs(21, 2, 1, ObjKind::Quadratic, ConKind::Linear);
    d.xLo = {2, -50};
    d.xUp = {50, 50};
    d.cLo = {0};
    d.cUp = {kInf};
    d.x0 = {-1, -1};
    d.fstar = -99.96;
    d.xstar = {2, 0};
    d.note = "the start point violates the bounds";
    d.f = [](const double *x) { return 0.01 * x[0] * x[0] + x[1] * x[1] - 100.0; };
    d.c = [](const double *x, double *c) { c[0] = 10.0 * x[0] - x[1] - 10.0; };
    d.g = [](const double *x, double *g) {
        g[0] = 0.02 * x[0];
        g[1] = 2.0 * x[1];
    };
    d.J = [](const double *, DenseJac J) {
        J(0, 0) = 10.0;
        J(0, 1) = -1.0;
    };
    d.H = [](const double *, double s, const double *, DenseHess H) {
        H.add(0, 0, 0.02 * s);
        H.add(1, 1, 2.0 * s);
    };
    return fromDense(d);
}

Problem hs023()
{
    DenseDef d = hs(23, 2, 5, ObjKind::Quadratic, ConKind::Quadratic);
    d.xLo = {-50, -50};
    d.xUp = {50, 50};
    // Five constraints share the range from 0 to infinity, so the helpers fill the vectors; their
    // length has to match the count passed to hs(). At (1, 1) only c[3] and c[4] are zero. The
    // start (3, 1) breaks c[4], which is 1 - 3 = -2.
    d.cLo = all(5, 0.0);
    d.cUp = plusInf(5);
    d.x0 = {3, 1};
    d.fstar = 2.0;
    d.xstar = {1, 1};
    d.f = [](const double *x) { return x[0] * x[0] + x[1] * x[1]; };
    d.c = [](const double *x, double *c) {
        c[0] = x[0] + x[1] - 1.0;
        c[1] = x[0] * x[0] + x[1] * x[1] - 1.0;
        c[2] = 9.0 * x[0] * x[0] + x[1] * x[1] - 9.0;
        c[3] = x[0] * x[0] - x[1];
        c[4] = x[1] * x[1] - x[0];
    };
    d.g = [](const double *x, double *g) {
        g[0] = 2.0 * x[0];
        g[1] = 2.0 * x[1];
    };
    d.J = [](const double *x, DenseJac J) {
        J(0, 0) = 1.0;
        J(0, 1) = 1.0;
        J(1, 0) = 2.0 * x[0];
        J(1, 1) = 2.0 * x[1];
        J(2, 0) = 18.0 * x[0];
        J(2, 1) = 2.0 * x[1];
        J(3, 0) = 2.0 * x[0];
        J(3, 1) = -1.0;
        J(4, 0) = -1.0;
        J(4, 1) = 2.0 * x[1];
    };
    d.H = [](const double *, double s, const double *l, DenseHess H) {
        H.add(0, 0, 2.0 * s + 2.0 * l[1] + 18.0 * l[2] + 2.0 * l[3]);
        H.add(1, 1, 2.0 * s + 2.0 * l[1] + 2.0 * l[2] + 2.0 * l[4]);
    };
    return fromDense(d);
}

Problem hs024()
{
    DenseDef d = hs(24, 2, 3, ObjKind::Polynomial, ConKind::Linear);
    d.xLo = {0, 0};
    d.cLo = all(3, 0.0);
    d.cUp = plusInf(3);
    d.x0 = {1, 0.5};
    d.fstar = -1.0;
    d.xstar = {3, kSqrt3};
    // At (3, kSqrt3) the bracket is -9 and the cube is 3 kSqrt3, so the scaling makes f exactly -1
    // in real arithmetic. On x[1] = 0 the function, its gradient and its Hessian all vanish, so a
    // solver that lands on that edge gets no direction from the derivatives.
    d.f = [](const double *x) { return (sq(x[0] - 3.0) - 9.0) * cube(x[1]) / (27.0 * kSqrt3); };
    d.c = [](const double *x, double *c) {
        c[0] = x[0] / kSqrt3 - x[1];
        c[1] = x[0] + kSqrt3 * x[1];
        c[2] = -x[0] - kSqrt3 * x[1] + 6.0;
    };
    d.g = [](const double *x, double *g) {
        const double k = 1.0 / (27.0 * kSqrt3);
        g[0] = k * 2.0 * (x[0] - 3.0) * cube(x[1]);
        g[1] = k * 3.0 * (sq(x[0] - 3.0) - 9.0) * x[1] * x[1];
    };
    d.J = [](const double *, DenseJac J) {
        J(0, 0) = 1.0 / kSqrt3;
        J(0, 1) = -1.0;
        J(1, 0) = 1.0;
        J(1, 1) = kSqrt3;
        J(2, 0) = -1.0;
        J(2, 1) = -kSqrt3;
    };
    d.H = [](const double *x, double s, const double *, DenseHess H) {
        // The weight s is folded into k here, unlike in the gradient, so the three entries need no
        // further factor.
        const double k = s / (27.0 * kSqrt3);
        H.add(0, 0, k * 2.0 * cube(x[1]));
        H.add(0, 1, k * 6.0 * (x[0] - 3.0) * x[1] * x[1]);
        H.add(1, 1, k * 6.0 * (sq(x[0] - 3.0) - 9.0) * x[1]);
    };
    return fromDense(d);
}

} // namespace

// Appends the problems in the listed order and keeps what out already holds. The builders share
// one signature, which lets the braced list deduce a plain function pointer type. A new builder
// takes effect only once it is named in this list.
void addHs01(std::vector<Problem> &out)
{
    for (auto make : {hs001, hs002, hs003, hs004, hs005, hs006, hs007, hs008, hs009, hs010, hs011, hs012, hs013, hs014,
                      hs015, hs016, hs018, hs019, hs021, hs023, hs024})
        out.push_back(make());
}

} // namespace zvproblems
