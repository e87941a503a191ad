/* problemsHs26.cpp -- Hock-Schittkowski problems 26 to 41 (three and four
 * variables). Source of every optimum: Hock & Schittkowski (1981). */
#include "problemDense.h"

namespace zvproblems {
namespace {

// Used for start points and optima below. It is a namespace-scope value that may be set during
// start-up, so the builders should not be run from the static initialiser of another source file.
const double kSqrt2 = std::sqrt(2.0);

Problem hs026()
{
    DenseDef d = hs(26, 3, 1, ObjKind::Polynomial, ConKind::Polynomial);
    d.cLo = d.cUp = {0};
    // The start satisfies the equality: (1 + 4) * -2.6 + 16 - 3 = 0. No bounds on x are set for
    // this problem.
    d.x0 = {-2.6, 2, 2};
    d.fstar = 0.0;
    d.xstar = {1, 1, 1};
    d.f = [](const double *x) { return sq(x[0] - x[1]) + std::pow(x[1] - x[2], 4); };
    d.c = [](const double *x, double *c) { c[0] = (1.0 + x[1] * x[1]) * x[0] + std::pow(x[2], 4) - 3.0; };
    d.g = [](const double *x, double *g) {
        g[0] = 2.0 * (x[0] - x[1]);
        g[1] = -2.0 * (x[0] - x[1]) + 4.0 * cube(x[1] - x[2]);
        g[2] = -4.0 * cube(x[1] - x[2]);
    };
    d.J = [](const double *x, DenseJac J) {
        J(0, 0) = 1.0 + x[1] * x[1];
        J(0, 1) = 2.0 * x[0] * x[1];
        J(0, 2) = 4.0 * cube(x[2]);
    };
    d.H = [](const double *x, double s, const double *l, DenseHess H) {
        // Second derivative of the fourth power. It enters the (1,1) and (2,2) entries with a plus
        // and (1,2) with a minus, and it vanishes at xstar, where the objective then has no
        // curvature along x[2].
        const double t = 12.0 * sq(x[1] - x[2]);
        H.add(0, 0, 2.0 * s);
        // Entries of the Hessian combine the objective, weighted by s, with the constraint,
        // weighted by l[0]. Here -2 comes from the square and 2 * x[1] from the product x[1]^2 *
        // x[0].
        H.add(0, 1, -2.0 * s + 2.0 * x[1] * l[0]);
        H.add(1, 1, s * (2.0 + t) + 2.0 * x[0] * l[0]);
        H.add(1, 2, -s * t);
        H.add(2, 2, s * t + 12.0 * x[2] * x[2] * l[0]);
    };
    return fromDense(d);
}

Problem hs027()
{
    DenseDef d = hs(27, 3, 1, ObjKind::Polynomial, ConKind::Quadratic);
    d.cLo = d.cUp = {0};
    d.x0 = {2, 2, 2};
    d.fstar = 0.04;
    // The equality gives x[0] = -1 - x[2]^2, so x[0] cannot exceed -1 and the first part of f is
    // at least 0.01 * 4 = 0.04. Taking x[1] = x[0]^2 = 1 removes the second part.
    d.xstar = {-1, 1, 0};
    d.f = [](const double *x) { return 0.01 * sq(x[0] - 1.0) + sq(x[1] - x[0] * x[0]); };
    d.c = [](const double *x, double *c) { c[0] = x[0] + x[2] * x[2] + 1.0; };
    d.g = [](const double *x, double *g) {
        g[0] = 0.02 * (x[0] - 1.0) - 4.0 * x[0] * (x[1] - x[0] * x[0]);
        g[1] = 2.0 * (x[1] - x[0] * x[0]);
        g[2] = 0.0;
    };
    d.J = [](const double *x, DenseJac J) {
        // The constraint does not contain x[1], so J(0, 1) is not written and is expected to be
        // zero already. The other sparse Jacobians here rely on the same thing.
        J(0, 0) = 1.0;
        J(0, 2) = 2.0 * x[2];
    };
    d.H = [](const double *x, double s, const double *l, DenseHess H) {
        // Differentiating g[0] after expanding it to 0.02 * (x[0] - 1) - 4 x[0] x[1] + 4 x[0]^3
        // gives this entry.
        H.add(0, 0, s * (0.02 - 4.0 * x[1] + 12.0 * x[0] * x[0]));
        H.add(0, 1, -4.0 * s * x[0]);
        H.add(1, 1, 2.0 * s);
        H.add(2, 2, 2.0 * l[0]);
    };
    return fromDense(d);
}

Problem hs028()
{
    DenseDef d = hs(28, 3, 1, ObjKind::Quadratic, ConKind::Linear);
    d.cLo = d.cUp = {0};
    d.x0 = {-4, 1, 1};
    d.fstar = 0.0;
    // Both squares vanish for points (t, -t, t). The constraint then reads t - 2t + 3t = 1, so t =
    // 0.5.
    d.xstar = {0.5, -0.5, 0.5};
    d.f = [](const double *x) { return sq(x[0] + x[1]) + sq(x[1] + x[2]); };
    d.c = [](const double *x, double *c) { c[0] = x[0] + 2.0 * x[1] + 3.0 * x[2] - 1.0; };
    d.g = [](const double *x, double *g) {
        g[0] = 2.0 * (x[0] + x[1]);
        g[1] = 2.0 * (x[0] + x[1]) + 2.0 * (x[1] + x[2]);
        g[2] = 2.0 * (x[1] + x[2]);
    };
    d.J = [](const double *, DenseJac J) {
        J(0, 0) = 1.0;
        J(0, 1) = 2.0;
        J(0, 2) = 3.0;
    };
    d.H = [](const double *, double s, const double *, DenseHess H) {
        H.add(0, 0, 2.0 * s);
        H.add(0, 1, 2.0 * s);
        // The middle variable occurs in both squares, each giving 2, hence 4 here against 2 in the
        // outer diagonal entries.
        H.add(1, 1, 4.0 * s);
        H.add(1, 2, 2.0 * s);
        H.add(2, 2, 2.0 * s);
    };
    return fromDense(d);
}

/* -x0 x1 x2 and its derivatives (problems 29 and 37). */
double negProduct3(const double *x) { return -x[0] * x[1] * x[2]; }
// Writes g[0] to g[2] only. A problem with more variables, such as hs041, has to fill the
// remaining entries itself.
void negProduct3Grad(const double *x, double *g)
{
    g[0] = -x[1] * x[2];
    g[1] = -x[0] * x[2];
    g[2] = -x[0] * x[1];
}
// Adds the three mixed entries scaled by s. The product is linear in each variable on its own, so
// there is no diagonal part, and constraint terms can be added by the caller afterwards.
void negProduct3Hess(const double *x, double s, DenseHess H)
{
    H.add(0, 1, -s * x[2]);
    H.add(0, 2, -s * x[1]);
    H.add(1, 2, -s * x[0]);
}

Problem hs029()
{
    DenseDef d = hs(29, 3, 1, ObjKind::Polynomial, ConKind::Quadratic);
    d.cLo = {0};
    d.cUp = {kInf};
    d.x0 = {1, 1, 1};
    d.fstar = -16.0 * kSqrt2;
    // The constraint is active here: 16 + 2 * 8 + 4 * 4 = 48, and f = -4 * 2 sqrt(2) * 2 = -16
    // sqrt(2). With no bounds on x, flipping the signs of two variables gives the same f and c, so
    // a solver may end at a different point with the same value.
    d.xstar = {4, 2 * kSqrt2, 2};
    d.f = negProduct3;
    d.c = [](const double *x, double *c) { c[0] = -x[0] * x[0] - 2.0 * x[1] * x[1] - 4.0 * x[2] * x[2] + 48.0; };
    d.g = negProduct3Grad;
    d.J = [](const double *x, DenseJac J) {
        J(0, 0) = -2.0 * x[0];
        J(0, 1) = -4.0 * x[1];
        J(0, 2) = -8.0 * x[2];
    };
    d.H = [](const double *x, double s, const double *l, DenseHess H) {
        // The objective fills the mixed entries and the constraint the diagonal ones, so the two
        // parts do not overlap.
        negProduct3Hess(x, s, H);
        H.add(0, 0, -2.0 * l[0]);
        H.add(1, 1, -4.0 * l[0]);
        H.add(2, 2, -8.0 * l[0]);
    };
    return fromDense(d);
}

Problem hs032()
{
    DenseDef d = hs(32, 3, 2, ObjKind::Quadratic, ConKind::Polynomial);
    d.xLo = all(3, 0.0);
    d.cLo = {0, 0};
    // The first row is an inequality, the second an equality, since only its limits are equal.
    d.cUp = {kInf, 0};
    d.x0 = {0.1, 0.7, 0.2};
    d.fstar = 1.0;
    // The equality holds with x[2] = 1, the inequality has slack 4 - 3 = 1, and f = 1.
    d.xstar = {0, 0, 1};
    d.f = [](const double *x) { return sq(x[0] + 3.0 * x[1] + x[2]) + 4.0 * sq(x[0] - x[1]); };
    d.c = [](const double *x, double *c) {
        c[0] = 6.0 * x[1] + 4.0 * x[2] - cube(x[0]) - 3.0;
        c[1] = 1.0 - x[0] - x[1] - x[2];
    };
    d.g = [](const double *x, double *g) {
        const double t = x[0] + 3.0 * x[1] + x[2];
        g[0] = 2.0 * t + 8.0 * (x[0] - x[1]);
        g[1] = 6.0 * t - 8.0 * (x[0] - x[1]);
        g[2] = 2.0 * t;
    };
    d.J = [](const double *x, DenseJac J) {
        J(0, 0) = -3.0 * x[0] * x[0];
        J(0, 1) = 6.0;
        J(0, 2) = 4.0;
        J(1, 0) = J(1, 1) = J(1, 2) = -1.0;
    };
    d.H = [](const double *x, double s, const double *l, DenseHess H) {
        // With t = x[0] + 3 x[1] + x[2], the objective is t^2 + 4 (x[0] - x[1])^2. That gives 2 +
        // 8 = 10 here, 6 - 8 = -2 for (0, 1) and 18 + 8 = 26 for (1, 1). The cube in the first row
        // adds -6 x[0], while the second row is linear and has no part.
        H.add(0, 0, 10.0 * s - 6.0 * x[0] * l[0]);
        H.add(0, 1, -2.0 * s);
        H.add(0, 2, 2.0 * s);
        H.add(1, 1, 26.0 * s);
        H.add(1, 2, 6.0 * s);
        H.add(2, 2, 2.0 * s);
    };
    return fromDense(d);
}

Problem hs033()
{
    DenseDef d = hs(33, 3, 2, ObjKind::Polynomial, ConKind::Quadratic);
    d.xLo = all(3, 0.0);
    d.xUp = {kInf, kInf, 5.0};
    d.cLo = {0, 0};
    d.cUp = {kInf, kInf};
    d.x0 = {0, 0, 3};
    d.fstar = kSqrt2 - 6.0;
    // Both rows are zero at this point: 2 - 0 - 2 and 0 + 2 + 2 - 4. The cubic gives -1 * -2 * -3
    // = -6 and x[2] adds sqrt(2), which is fstar.
    d.xstar = {0, kSqrt2, kSqrt2};
    d.f = [](const double *x) { return (x[0] - 1.0) * (x[0] - 2.0) * (x[0] - 3.0) + x[2]; };
    d.c = [](const double *x, double *c) {
        c[0] = x[2] * x[2] - x[0] * x[0] - x[1] * x[1];
        c[1] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] - 4.0;
    };
    d.g = [](const double *x, double *g) {
        // Derivative of the expanded cubic x^3 - 6x^2 + 11x - 6. At xstar it is 11, so f would
        // fall if x[0] went below its bound of 0.
        g[0] = 3.0 * x[0] * x[0] - 12.0 * x[0] + 11.0;
        g[1] = 0.0;
        g[2] = 1.0;
    };
    d.J = [](const double *x, DenseJac J) {
        J(0, 0) = -2.0 * x[0];
        J(0, 1) = -2.0 * x[1];
        J(0, 2) = 2.0 * x[2];
        J(1, 0) = 2.0 * x[0];
        J(1, 1) = 2.0 * x[1];
        J(1, 2) = 2.0 * x[2];
    };
    d.H = [](const double *x, double s, const double *l, DenseHess H) {
        // The two rows carry x[0]^2 and x[1]^2 with opposite signs, but x[2]^2 with the same sign,
        // hence the different signs of l[0] in the three entries.
        H.add(0, 0, s * (6.0 * x[0] - 12.0) - 2.0 * l[0] + 2.0 * l[1]);
        H.add(1, 1, -2.0 * l[0] + 2.0 * l[1]);
        H.add(2, 2, 2.0 * l[0] + 2.0 * l[1]);
    };
    return fromDense(d);
}

Problem hs034()
{
    DenseDef d = hs(34, 3, 2, ObjKind::Linear, ConKind::General);
    d.xLo = all(3, 0.0);
    d.xUp = {100, 100, 10};
    d.cLo = {0, 0};
    d.cUp = {kInf, kInf};
    d.x0 = {0, 1.05, 2.9};
    d.fstar = -std::log(std::log(10.0));
    // The limits chain together: x[2] <= 10 forces x[1] <= log(10), about 2.302585, and that
    // forces x[0] <= log(log(10)), about 0.834032. Maximising x[0] makes each of them tight.
    d.xstar = {std::log(std::log(10.0)), std::log(10.0), 10};
    d.f = [](const double *x) { return -x[0]; };
    d.c = [](const double *x, double *c) {
        c[0] = x[1] - std::exp(x[0]);
        c[1] = x[2] - std::exp(x[1]);
    };
    d.g = [](const double *, double *g) {
        g[0] = -1.0;
        g[1] = g[2] = 0.0;
    };
    d.J = [](const double *x, DenseJac J) {
        J(0, 0) = -std::exp(x[0]);
        J(0, 1) = 1.0;
        J(1, 1) = -std::exp(x[1]);
        J(1, 2) = 1.0;
    };
    d.H = [](const double *x, double, const double *l, DenseHess H) {
        // The objective is linear, so the curvature comes from the two exponentials alone, with
        // one variable in each.
        H.add(0, 0, -std::exp(x[0]) * l[0]);
        H.add(1, 1, -std::exp(x[1]) * l[1]);
    };
    return fromDense(d);
}

Problem hs035()
{
    DenseDef d = hs(35, 3, 1, ObjKind::Quadratic, ConKind::Linear);
    d.xLo = all(3, 0.0);
    d.cLo = {0};
    d.cUp = {kInf};
    d.x0 = {0.5, 0.5, 0.5};
    d.fstar = 1.0 / 9.0;
    // The constraint is active: in ninths it reads 27 - 12 - 7 - 8 = 0.
    d.xstar = {4.0 / 3.0, 7.0 / 9.0, 4.0 / 9.0};
    d.f = [](const double *x) {
        return 9.0 - 8.0 * x[0] - 6.0 * x[1] - 4.0 * x[2] + 2.0 * x[0] * x[0] + 2.0 * x[1] * x[1] + x[2] * x[2] +
               2.0 * x[0] * x[1] + 2.0 * x[0] * x[2];
    };
    d.c = [](const double *x, double *c) { c[0] = 3.0 - x[0] - x[1] - 2.0 * x[2]; };
    d.g = [](const double *x, double *g) {
        g[0] = -8.0 + 4.0 * x[0] + 2.0 * x[1] + 2.0 * x[2];
        g[1] = -6.0 + 4.0 * x[1] + 2.0 * x[0];
        g[2] = -4.0 + 2.0 * x[2] + 2.0 * x[0];
    };
    d.J = [](const double *, DenseJac J) {
        J(0, 0) = -1.0;
        J(0, 1) = -1.0;
        J(0, 2) = -2.0;
    };
    d.H = [](const double *, double s, const double *, DenseHess H) {
        // The quadratic objective gives constant entries and the linear constraint gives none. The
        // pair x[1], x[2] has no product term, so (1, 2) is left out.
        H.add(0, 0, 4.0 * s);
        H.add(0, 1, 2.0 * s);
        H.add(0, 2, 2.0 * s);
        H.add(1, 1, 4.0 * s);
        H.add(2, 2, 2.0 * s);
    };
    return fromDense(d);
}

Problem hs037()
{
    DenseDef d = hs(37, 3, 2, ObjKind::Polynomial, ConKind::Linear);
    d.xLo = all(3, 0.0);
    d.xUp = all(3, 42.0);
    d.cLo = {0, 0};
    d.cUp = {kInf, kInf};
    d.x0 = {10, 10, 10};
    d.fstar = -3456.0;
    d.xstar = {24, 12, 12};
    d.f = negProduct3;
    d.c = [](const double *x, double *c) {
        // The two rows limit the same sum, x[0] + 2 x[1] + 2 x[2], to at most 72 and at least 0.
        // At xstar the sum is 24 + 24 + 24 = 72, so the first row is active and the second has
        // slack 72.
        c[0] = 72.0 - x[0] - 2.0 * x[1] - 2.0 * x[2];
        c[1] = x[0] + 2.0 * x[1] + 2.0 * x[2];
    };
    d.g = negProduct3Grad;
    d.J = [](const double *, DenseJac J) {
        J(0, 0) = -1.0;
        J(0, 1) = J(0, 2) = -2.0;
        J(1, 0) = 1.0;
        J(1, 1) = J(1, 2) = 2.0;
    };
    d.H = [](const double *x, double s, const double *, DenseHess H) { negProduct3Hess(x, s, H); };
    return fromDense(d);
}

Problem hs038()
{
    // There are no general constraints, so c, J and the row limits are not assigned. The bounds on
    // x are the whole feasible set.
    DenseDef d = hs(38, 4, 0, ObjKind::Polynomial, ConKind::Bounds);
    d.xLo = all(4, -10.0);
    d.xUp = all(4, 10.0);
    d.x0 = {-3, -1, -3, -1};
    d.fstar = 0.0;
    d.xstar = {1, 1, 1, 1};
    d.note = "the Wood function";
    d.f = [](const double *x) {
        return 100.0 * sq(x[1] - x[0] * x[0]) + sq(1.0 - x[0]) + 90.0 * sq(x[3] - x[2] * x[2]) + sq(1.0 - x[2]) +
               10.1 * (sq(x[1] - 1.0) + sq(x[3] - 1.0)) + 19.8 * (x[1] - 1.0) * (x[3] - 1.0);
    };
    d.g = [](const double *x, double *g) {
        g[0] = -400.0 * x[0] * (x[1] - x[0] * x[0]) - 2.0 * (1.0 - x[0]);
        g[1] = 200.0 * (x[1] - x[0] * x[0]) + 20.2 * (x[1] - 1.0) + 19.8 * (x[3] - 1.0);
        g[2] = -360.0 * x[2] * (x[3] - x[2] * x[2]) - 2.0 * (1.0 - x[2]);
        g[3] = 180.0 * (x[3] - x[2] * x[2]) + 20.2 * (x[3] - 1.0) + 19.8 * (x[1] - 1.0);
    };
    d.H = [](const double *x, double s, const double *, DenseHess H) {
        H.add(0, 0, s * (1200.0 * x[0] * x[0] - 400.0 * x[1] + 2.0));
        H.add(0, 1, -400.0 * s * x[0]);
        // 200 from the squared x[1] - x[0]^2 plus 2 * 10.1 from the square about 1. In the same
        // way the (3, 3) entry is 180 + 20.2 = 200.2.
        H.add(1, 1, 220.2 * s);
        H.add(1, 3, 19.8 * s);
        H.add(2, 2, s * (1080.0 * x[2] * x[2] - 360.0 * x[3] + 2.0));
        H.add(2, 3, -360.0 * s * x[2]);
        H.add(3, 3, 200.2 * s);
    };
    return fromDense(d);
}

Problem hs039()
{
    DenseDef d = hs(39, 4, 2, ObjKind::Linear, ConKind::Polynomial);
    d.cLo = d.cUp = {0, 0};
    d.x0 = {2, 2, 2, 2};
    d.fstar = -1.0;
    // Adding the two equalities gives x[0]^2 * (1 - x[0]) = x[2]^2 + x[3]^2. The right side is not
    // negative, so x[0] cannot exceed 1 and f cannot fall below -1.
    d.xstar = {1, 1, 0, 0};
    d.f = [](const double *x) { return -x[0]; };
    d.c = [](const double *x, double *c) {
        c[0] = x[1] - cube(x[0]) - x[2] * x[2];
        c[1] = x[0] * x[0] - x[1] - x[3] * x[3];
    };
    d.g = [](const double *, double *g) {
        g[0] = -1.0;
        g[1] = g[2] = g[3] = 0.0;
    };
    d.J = [](const double *x, DenseJac J) {
        J(0, 0) = -3.0 * x[0] * x[0];
        J(0, 1) = 1.0;
        J(0, 2) = -2.0 * x[2];
        J(1, 0) = 2.0 * x[0];
        J(1, 1) = -1.0;
        J(1, 3) = -2.0 * x[3];
    };
    d.H = [](const double *x, double, const double *l, DenseHess H) {
        // x[1] enters both rows linearly, so it has no entry at all. x[2] belongs to the first row
        // and x[3] to the second, hence one multiplier each below.
        H.add(0, 0, -6.0 * x[0] * l[0] + 2.0 * l[1]);
        H.add(2, 2, -2.0 * l[0]);
        H.add(3, 3, -2.0 * l[1]);
    };
    return fromDense(d);
}

Problem hs040()
{
    DenseDef d = hs(40, 4, 3, ObjKind::Polynomial, ConKind::Polynomial);
    d.cLo = d.cUp = {0, 0, 0};
    d.x0 = {0.8, 0.8, 0.8, 0.8};
    d.fstar = -0.25;
    // The powers of 2 fit the equalities: 1/2 + 1/2 = 1 in the first, -2/3 - 1/4 = -11/12 in the
    // second, and 2 * -1/4 = -1/2 in the third. The exponents add up to -2, so f = -0.25.
    d.xstar = {std::pow(2.0, -1.0 / 3.0), std::pow(2.0, -0.5), std::pow(2.0, -11.0 / 12.0), std::pow(2.0, -0.25)};
    d.f = [](const double *x) { return -x[0] * x[1] * x[2] * x[3]; };
    d.c = [](const double *x, double *c) {
        c[0] = cube(x[0]) + x[1] * x[1] - 1.0;
        c[1] = x[0] * x[0] * x[3] - x[2];
        c[2] = x[3] * x[3] - x[1];
    };
    d.g = [](const double *x, double *g) {
        g[0] = -x[1] * x[2] * x[3];
        g[1] = -x[0] * x[2] * x[3];
        g[2] = -x[0] * x[1] * x[3];
        g[3] = -x[0] * x[1] * x[2];
    };
    d.J = [](const double *x, DenseJac J) {
        J(0, 0) = 3.0 * x[0] * x[0];
        J(0, 1) = 2.0 * x[1];
        J(1, 0) = 2.0 * x[0] * x[3];
        J(1, 2) = -1.0;
        J(1, 3) = x[0] * x[0];
        J(2, 1) = -1.0;
        J(2, 3) = 2.0 * x[3];
    };
    d.H = [](const double *x, double s, const double *l, DenseHess H) {
        H.add(0, 1, -s * x[2] * x[3]);
        H.add(0, 2, -s * x[1] * x[3]);
        // The one mixed entry that also has a constraint part, from x[0]^2 * x[3] in the second
        // row.
        H.add(0, 3, -s * x[1] * x[2] + 2.0 * x[0] * l[1]);
        H.add(1, 2, -s * x[0] * x[3]);
        H.add(1, 3, -s * x[0] * x[2]);
        H.add(2, 3, -s * x[0] * x[1]);
        H.add(0, 0, 6.0 * x[0] * l[0] + 2.0 * x[3] * l[1]);
        H.add(1, 1, 2.0 * l[0]);
        H.add(3, 3, 2.0 * l[2]);
    };
    return fromDense(d);
}

Problem hs041()
{
    DenseDef d = hs(41, 4, 1, ObjKind::Polynomial, ConKind::Linear);
    d.xLo = all(4, 0.0);
    d.xUp = {1, 1, 1, 2};
    d.cLo = d.cUp = {0};
    d.x0 = {2, 2, 2, 2};
    d.fstar = 52.0 / 27.0;
    // The equality holds as 2/3 + 2/3 + 2/3 - 2 = 0, and f = 2 - 2/27 = 52/27.
    d.xstar = {2.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0, 2.0};
    d.note = "the start point violates the bounds";
    d.f = [](const double *x) { return 2.0 - x[0] * x[1] * x[2]; };
    d.c = [](const double *x, double *c) { c[0] = x[0] + 2.0 * x[1] + 2.0 * x[2] - x[3]; };
    d.g = [](const double *x, double *g) {
        // The constant 2 in f drops out, so the derivatives of the negated product apply
        // unchanged. The helper stops at g[2], and without the next line g[3] would keep whatever
        // value it held before.
        negProduct3Grad(x, g);
        g[3] = 0.0;
    };
    d.J = [](const double *, DenseJac J) {
        J(0, 0) = 1.0;
        J(0, 1) = J(0, 2) = 2.0;
        J(0, 3) = -1.0;
    };
    d.H = [](const double *x, double s, const double *, DenseHess H) { negProduct3Hess(x, s, H); };
    return fromDense(d);
}

} // namespace

// Appends in the order listed. The numbering has gaps at 30, 31 and 36, so a position in the list
// cannot be computed from the problem number.
void addHs26(std::vector<Problem> &out)
{
    for (auto make : {hs026, hs027, hs028, hs029, hs032, hs033, hs034, hs035, hs037, hs038, hs039, hs040, hs041})
        out.push_back(make());
}

} // namespace zvproblems
