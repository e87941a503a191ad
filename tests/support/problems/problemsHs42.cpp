/* problemsHs42.cpp -- Hock-Schittkowski problems 42 to 53 (four and five
 * variables). Source of every optimum: Hock & Schittkowski (1981). */
#include "problemDense.h"

namespace zvproblems {
namespace {

// Has internal linkage, so the constant of the same name in another source file does not clash
// with it.
const double kSqrt2 = std::sqrt(2.0);

Problem hs042()
{
    DenseDef d = hs(42, 4, 2, ObjKind::Quadratic, ConKind::Quadratic);
    d.cLo = d.cUp = {0, 0};
    d.x0 = {1, 1, 1, 1};
    d.fstar = 28.0 - 10.0 * kSqrt2;
    // x[0] is fixed at 2 and x[1] is free to take its target. The last two must lie on a circle of
    // radius sqrt(2), and the nearest point to (3, 4) is sqrt(2) * (3/5, 4/5). That gives f = 1 +
    // (5 - sqrt(2))^2 = 28 - 10 sqrt(2).
    d.xstar = {2, 2, 0.6 * kSqrt2, 0.8 * kSqrt2};
    d.f = [](const double *x) { return sq(x[0] - 1.0) + sq(x[1] - 2.0) + sq(x[2] - 3.0) + sq(x[3] - 4.0); };
    d.c = [](const double *x, double *c) {
        c[0] = x[0] - 2.0;
        c[1] = x[2] * x[2] + x[3] * x[3] - 2.0;
    };
    d.g = [](const double *x, double *g) {
        // The target of component i is i + 1, so the loop matches the four squares written out in
        // f.
        for (int i = 0; i < 4; ++i) g[i] = 2.0 * (x[i] - (i + 1.0));
    };
    d.J = [](const double *x, DenseJac J) {
        J(0, 0) = 1.0;
        J(1, 2) = 2.0 * x[2];
        J(1, 3) = 2.0 * x[3];
    };
    d.H = [](const double *, double s, const double *l, DenseHess H) {
        H.add(0, 0, 2.0 * s);
        H.add(1, 1, 2.0 * s);
        // Only the second constraint is curved, and only in x[2] and x[3]; l[0] never appears
        // because the first row is linear.
        H.add(2, 2, 2.0 * s + 2.0 * l[1]);
        H.add(3, 3, 2.0 * s + 2.0 * l[1]);
    };
    return fromDense(d);
}

Problem hs043()
{
    DenseDef d = hs(43, 4, 3, ObjKind::Quadratic, ConKind::Quadratic);
    d.cLo = all(3, 0.0);
    d.cUp = plusInf(3);
    d.x0 = {0, 0, 0, 0};
    d.fstar = -44.0;
    // The first and third rows are active here and the second has slack 1: 10 - 2 - 4 - 2 - 1 = 1.
    // The objective adds up to 1 + 8 + 1 - 5 - 42 - 7 = -44.
    d.xstar = {0, 1, 2, -1};
    d.note = "the Rosen-Suzuki problem";
    d.f = [](const double *x) {
        return x[0] * x[0] + x[1] * x[1] + 2.0 * x[2] * x[2] + x[3] * x[3] - 5.0 * x[0] - 5.0 * x[1] - 21.0 * x[2] +
               7.0 * x[3];
    };
    d.c = [](const double *x, double *c) {
        c[0] = 8.0 - x[0] * x[0] - x[1] * x[1] - x[2] * x[2] - x[3] * x[3] - x[0] + x[1] - x[2] + x[3];
        c[1] = 10.0 - x[0] * x[0] - 2.0 * x[1] * x[1] - x[2] * x[2] - 2.0 * x[3] * x[3] + x[0] + x[3];
        c[2] = 5.0 - 2.0 * x[0] * x[0] - x[1] * x[1] - x[2] * x[2] - 2.0 * x[0] + x[1] + x[3];
    };
    d.g = [](const double *x, double *g) {
        g[0] = 2.0 * x[0] - 5.0;
        g[1] = 2.0 * x[1] - 5.0;
        g[2] = 4.0 * x[2] - 21.0;
        g[3] = 2.0 * x[3] + 7.0;
    };
    d.J = [](const double *x, DenseJac J) {
        J(0, 0) = -2.0 * x[0] - 1.0;
        J(0, 1) = -2.0 * x[1] + 1.0;
        J(0, 2) = -2.0 * x[2] - 1.0;
        J(0, 3) = -2.0 * x[3] + 1.0;
        J(1, 0) = -2.0 * x[0] + 1.0;
        J(1, 1) = -4.0 * x[1];
        J(1, 2) = -2.0 * x[2];
        J(1, 3) = -4.0 * x[3] + 1.0;
        J(2, 0) = -4.0 * x[0] - 2.0;
        J(2, 1) = -2.0 * x[1] + 1.0;
        J(2, 2) = -2.0 * x[2];
        J(2, 3) = 1.0;
    };
    d.H = [](const double *, double s, const double *l, DenseHess H) {
        H.add(0, 0, 2.0 * s - 2.0 * l[0] - 2.0 * l[1] - 4.0 * l[2]);
        H.add(1, 1, 2.0 * s - 2.0 * l[0] - 4.0 * l[1] - 2.0 * l[2]);
        H.add(2, 2, 4.0 * s - 2.0 * l[0] - 2.0 * l[1] - 2.0 * l[2]);
        // The third row contains x[3] only linearly, so l[2] is missing from this entry while the
        // other three diagonal entries use all the multipliers.
        H.add(3, 3, 2.0 * s - 2.0 * l[0] - 4.0 * l[1]);
    };
    return fromDense(d);
}

Problem hs044()
{
    DenseDef d = hs(44, 4, 6, ObjKind::Quadratic, ConKind::Linear);
    d.xLo = all(4, 0.0);
    d.cLo = all(6, 0.0);
    d.cUp = plusInf(6);
    d.x0 = {0, 0, 0, 0};
    d.fstar = -15.0;
    d.xstar = {0, 3, 0, 4};
    // At (3, 0, 4, 0) the objective is 3 - 4 - 12 = -13, against -3 - 12 = -15 at xstar. The value
    // is kept apart from fstar because a local method can stop at either.
    d.localOptima = {-13.0};
    d.note = "indefinite QP with several local minima; (3, 0, 4, 0) with f = -13 is one";
    d.f = [](const double *x) {
        // The same function is (x[0] - x[1]) * (1 - x[2] + x[3]) - x[2], which makes the four
        // gradient entries easy to check.
        return x[0] - x[1] - x[2] - x[0] * x[2] + x[0] * x[3] + x[1] * x[2] - x[1] * x[3];
    };
    d.c = [](const double *x, double *c) {
        c[0] = 8.0 - x[0] - 2.0 * x[1];
        c[1] = 12.0 - 4.0 * x[0] - x[1];
        c[2] = 12.0 - 3.0 * x[0] - 4.0 * x[1];
        c[3] = 8.0 - 2.0 * x[2] - x[3];
        c[4] = 8.0 - x[2] - 2.0 * x[3];
        c[5] = 5.0 - x[2] - x[3];
    };
    d.g = [](const double *x, double *g) {
        g[0] = 1.0 - x[2] + x[3];
        g[1] = -1.0 + x[2] - x[3];
        g[2] = -1.0 - x[0] + x[1];
        g[3] = x[0] - x[1];
    };
    d.J = [](const double *, DenseJac J) {
        // Coefficients of the six rows without their constants. The first three rows use x[0] and
        // x[1], the last three x[2] and x[3]. The loop writes the zeros too, so this Jacobian
        // needs no cleared matrix.
        const double a[6][4] = {{-1, -2, 0, 0}, {-4, -1, 0, 0}, {-3, -4, 0, 0},
                                {0, 0, -2, -1}, {0, 0, -1, -2}, {0, 0, -1, -1}};
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 4; ++j) J(i, j) = a[i][j];
    };
    d.H = [](const double *, double s, const double *, DenseHess H) {
        // There are no diagonal entries, since no variable is squared. A nonzero symmetric matrix
        // with a zero diagonal has eigenvalues of both signs, so the objective is not convex.
        H.add(0, 2, -s);
        H.add(0, 3, s);
        H.add(1, 2, s);
        H.add(1, 3, -s);
    };
    return fromDense(d);
}

Problem hs045()
{
    DenseDef d = hs(45, 5, 0, ObjKind::Polynomial, ConKind::Bounds);
    d.xLo = all(5, 0.0);
    d.xUp = {1, 2, 3, 4, 5};
    d.x0 = {2, 2, 2, 2, 2};
    d.fstar = 1.0;
    // At the upper bounds the product is 1 * 2 * 3 * 4 * 5 = 120, so f = 2 - 1 = 1.
    d.xstar = {1, 2, 3, 4, 5};
    d.note = "the start point violates the bounds";
    d.f = [](const double *x) { return 2.0 - x[0] * x[1] * x[2] * x[3] * x[4] / 120.0; };
    d.g = [](const double *x, double *g) {
        for (int i = 0; i < 5; ++i) {
            double p = 1.0;
            // The product is formed again without factor i instead of dividing the full product by
            // x[i], because the bounds let x[i] be 0. At the start each entry is -16 / 120.
            for (int k = 0; k < 5; ++k)
                if (k != i) p *= x[k];
            g[i] = -p / 120.0;
        }
    };
    d.H = [](const double *x, double s, const double *, DenseHess H) {
        for (int i = 0; i < 5; ++i)
            for (int j = i + 1; j < 5; ++j) {
                double p = 1.0;
                for (int k = 0; k < 5; ++k)
                    if (k != i && k != j) p *= x[k];
                H.add(i, j, -s * p / 120.0);
            }
    };
    return fromDense(d);
}

/* (x0 - x1)^2 + (x2 - 1)^2 + (x3 - 1)^4 + (x4 - 1)^6: problems 46 and 49. */
double f46(const double *x)
{
    // Every exponent is even, so the sum is never negative and is 0 exactly when x[0] = x[1] and
    // the other three variables are 1. Problems 46 and 49 then fix x[0] and x[1] through their
    // constraints.
    return sq(x[0] - x[1]) + sq(x[2] - 1.0) + std::pow(x[3] - 1.0, 4) + std::pow(x[4] - 1.0, 6);
}
void g46(const double *x, double *g)
{
    g[0] = 2.0 * (x[0] - x[1]);
    g[1] = -2.0 * (x[0] - x[1]);
    g[2] = 2.0 * (x[2] - 1.0);
    g[3] = 4.0 * cube(x[3] - 1.0);
    g[4] = 6.0 * std::pow(x[4] - 1.0, 5);
}
// Adds the objective part only, scaled by s, so that hs046 can put its constraint terms on top.
// The last two entries become zero at x[3] = x[4] = 1, where the Hessian of the objective is
// singular.
void h46(const double *x, double s, DenseHess H)
{
    H.add(0, 0, 2.0 * s);
    H.add(0, 1, -2.0 * s);
    H.add(1, 1, 2.0 * s);
    H.add(2, 2, 2.0 * s);
    H.add(3, 3, 12.0 * s * sq(x[3] - 1.0));
    H.add(4, 4, 30.0 * s * std::pow(x[4] - 1.0, 4));
}

Problem hs046()
{
    DenseDef d = hs(46, 5, 2, ObjKind::Polynomial, ConKind::General);
    d.cLo = d.cUp = {0, 0};
    // Both equalities hold at the start: 0.5 * 2 + sin(0) - 1 = 0 and 1.75 + 0.0625 * 4 - 2 = 0.
    d.x0 = {0.5 * kSqrt2, 1.75, 0.5, 2, 2};
    d.fstar = 0.0;
    d.xstar = all(5, 1.0);
    d.f = f46;
    d.c = [](const double *x, double *c) {
        c[0] = x[0] * x[0] * x[3] + std::sin(x[3] - x[4]) - 1.0;
        c[1] = x[1] + std::pow(x[2], 4) * x[3] * x[3] - 2.0;
    };
    d.g = g46;
    d.J = [](const double *x, DenseJac J) {
        // x[3] and x[4] enter the sine with opposite signs, so the cosine appears once with a plus
        // and once with a minus.
        const double cs = std::cos(x[3] - x[4]);
        J(0, 0) = 2.0 * x[0] * x[3];
        J(0, 3) = x[0] * x[0] + cs;
        J(0, 4) = -cs;
        J(1, 1) = 1.0;
        J(1, 2) = 4.0 * cube(x[2]) * x[3] * x[3];
        J(1, 3) = 2.0 * std::pow(x[2], 4) * x[3];
    };
    d.H = [](const double *x, double s, const double *l, DenseHess H) {
        // The constraint terms below fall partly on entries already filled here, such as (0, 0)
        // and (3, 3). The result is right only because H.add accumulates instead of overwriting.
        h46(x, s, H);
        const double sn = std::sin(x[3] - x[4]);
        H.add(0, 0, 2.0 * x[3] * l[0]);
        H.add(0, 3, 2.0 * x[0] * l[0]);
        // Two rows meet in this entry: -sin from the first and 2 * x[2]^4 from x[2]^4 * x[3]^2 in
        // the second.
        H.add(3, 3, -sn * l[0] + 2.0 * std::pow(x[2], 4) * l[1]);
        H.add(3, 4, sn * l[0]);
        H.add(4, 4, -sn * l[0]);
        H.add(2, 2, 12.0 * x[2] * x[2] * x[3] * x[3] * l[1]);
        H.add(2, 3, 8.0 * cube(x[2]) * x[3] * l[1]);
    };
    return fromDense(d);
}

Problem hs047()
{
    DenseDef d = hs(47, 5, 3, ObjKind::Polynomial, ConKind::Polynomial);
    d.cLo = d.cUp = {0, 0, 0};
    // This start satisfies the three equalities: 2 + 2 - 1 - 3, sqrt(2) - 1 + 2 - sqrt(2) - 1 and
    // 2 * 0.5 - 1 are all zero in exact arithmetic, though rounding may leave a tiny residue.
    d.x0 = {2, kSqrt2, -1, 2 - kSqrt2, 0.5};
    d.fstar = 0.0;
    d.xstar = all(5, 1.0);
    d.f = [](const double *x) {
        // The second part is a cube and can be negative, so f may drop below fstar away from the
        // constraints: at (0, 0, 1, 1, 1) it is -1, but the first equality fails there.
        return sq(x[0] - x[1]) + cube(x[1] - x[2]) + std::pow(x[2] - x[3], 4) + std::pow(x[3] - x[4], 4);
    };
    d.c = [](const double *x, double *c) {
        c[0] = x[0] + x[1] * x[1] + cube(x[2]) - 3.0;
        c[1] = x[1] - x[2] * x[2] + x[3] - 1.0;
        c[2] = x[0] * x[4] - 1.0;
    };
    d.g = [](const double *x, double *g) {
        // Each difference feeds two neighbouring gradient entries with opposite signs, so the five
        // entries always sum to zero apart from rounding.
        const double a = x[0] - x[1], b = x[1] - x[2], c = x[2] - x[3], e = x[3] - x[4];
        g[0] = 2.0 * a;
        g[1] = -2.0 * a + 3.0 * b * b;
        g[2] = -3.0 * b * b + 4.0 * cube(c);
        g[3] = -4.0 * cube(c) + 4.0 * cube(e);
        g[4] = -4.0 * cube(e);
    };
    d.J = [](const double *x, DenseJac J) {
        J(0, 0) = 1.0;
        J(0, 1) = 2.0 * x[1];
        J(0, 2) = 3.0 * x[2] * x[2];
        J(1, 1) = 1.0;
        J(1, 2) = -2.0 * x[2];
        J(1, 3) = 1.0;
        J(2, 0) = x[4];
        J(2, 4) = x[0];
    };
    d.H = [](const double *x, double s, const double *l, DenseHess H) {
        // c2 and e2 are the second derivatives of the two fourth powers, already multiplied by 12.
        // The cube contributes 6b, which is negative when x[1] < x[2].
        const double b = x[1] - x[2], c2 = 12.0 * sq(x[2] - x[3]), e2 = 12.0 * sq(x[3] - x[4]);
        H.add(0, 0, 2.0 * s);
        H.add(0, 1, -2.0 * s);
        H.add(1, 1, s * (2.0 + 6.0 * b) + 2.0 * l[0]);
        H.add(1, 2, -6.0 * s * b);
        H.add(2, 2, s * (6.0 * b + c2) + 6.0 * x[2] * l[0] - 2.0 * l[1]);
        H.add(2, 3, -s * c2);
        H.add(3, 3, s * (c2 + e2));
        H.add(3, 4, -s * e2);
        H.add(4, 4, s * e2);
        // The third row is the bilinear x[0] * x[4], whose only second derivative is this mixed
        // entry with the constant value 1.
        H.add(0, 4, l[2]);
    };
    return fromDense(d);
}

Problem hs048()
{
    DenseDef d = hs(48, 5, 2, ObjKind::Quadratic, ConKind::Linear);
    d.cLo = d.cUp = {0, 0};
    // A feasible start: 3 + 5 - 3 + 2 - 2 = 5 for the first row and -3 - 2 * 0 + 3 = 0 for the
    // second.
    d.x0 = {3, 5, -3, 2, -2};
    d.fstar = 0.0;
    d.xstar = all(5, 1.0);
    d.f = [](const double *x) { return sq(x[0] - 1.0) + sq(x[1] - x[2]) + sq(x[3] - x[4]); };
    d.c = [](const double *x, double *c) {
        c[0] = x[0] + x[1] + x[2] + x[3] + x[4] - 5.0;
        c[1] = x[2] - 2.0 * (x[3] + x[4]) + 3.0;
    };
    d.g = [](const double *x, double *g) {
        g[0] = 2.0 * (x[0] - 1.0);
        g[1] = 2.0 * (x[1] - x[2]);
        g[2] = -2.0 * (x[1] - x[2]);
        g[3] = 2.0 * (x[3] - x[4]);
        g[4] = -2.0 * (x[3] - x[4]);
    };
    d.J = [](const double *, DenseJac J) {
        for (int j = 0; j < 5; ++j) J(0, j) = 1.0;
        J(1, 2) = 1.0;
        // The factor -2 applies to the bracket x[3] + x[4], so both columns get it.
        J(1, 3) = J(1, 4) = -2.0;
    };
    d.H = [](const double *, double s, const double *, DenseHess H) {
        H.add(0, 0, 2.0 * s);
        H.add(1, 1, 2.0 * s);
        H.add(1, 2, -2.0 * s);
        H.add(2, 2, 2.0 * s);
        H.add(3, 3, 2.0 * s);
        H.add(3, 4, -2.0 * s);
        H.add(4, 4, 2.0 * s);
    };
    return fromDense(d);
}

Problem hs049()
{
    DenseDef d = hs(49, 5, 2, ObjKind::Polynomial, ConKind::Linear);
    d.cLo = d.cUp = {0, 0};
    // The start is feasible, 10 + 7 + 2 - 12 = 7 and 2 + 4 = 6, but far from the optimum: the
    // fourth power alone gives (-4)^4 = 256.
    d.x0 = {10, 7, 2, -3, 0.8};
    d.fstar = 0.0;
    d.xstar = all(5, 1.0);
    d.f = f46;
    d.c = [](const double *x, double *c) {
        c[0] = x[0] + x[1] + x[2] + 4.0 * x[3] - 7.0;
        c[1] = x[2] + 5.0 * x[4] - 6.0;
    };
    d.g = g46;
    d.J = [](const double *, DenseJac J) {
        J(0, 0) = J(0, 1) = J(0, 2) = 1.0;
        J(0, 3) = 4.0;
        J(1, 2) = 1.0;
        J(1, 4) = 5.0;
    };
    // The constraints are linear, so the objective helper is the complete Hessian, unlike in
    // hs046.
    d.H = [](const double *x, double s, const double *, DenseHess H) { h46(x, s, H); };
    return fromDense(d);
}

Problem hs050()
{
    DenseDef d = hs(50, 5, 3, ObjKind::Polynomial, ConKind::Linear);
    d.cLo = d.cUp = {0, 0, 0};
    // The start meets the three equalities: 35 - 62 + 33, -31 + 22 + 15 and 11 + 10 - 15 each give
    // 6.
    d.x0 = {35, -31, 11, 5, -5};
    d.fstar = 0.0;
    d.xstar = all(5, 1.0);
    d.f = [](const double *x) {
        return sq(x[0] - x[1]) + sq(x[1] - x[2]) + std::pow(x[2] - x[3], 4) + sq(x[3] - x[4]);
    };
    d.c = [](const double *x, double *c) {
        // Row i uses the three neighbours x[i] to x[i + 2], so with three rows the last index
        // reached is 4. The Jacobian loop follows the same diagonal band.
        for (int i = 0; i < 3; ++i) c[i] = x[i] + 2.0 * x[i + 1] + 3.0 * x[i + 2] - 6.0;
    };
    d.g = [](const double *x, double *g) {
        const double c3 = 4.0 * cube(x[2] - x[3]);
        g[0] = 2.0 * (x[0] - x[1]);
        g[1] = -2.0 * (x[0] - x[1]) + 2.0 * (x[1] - x[2]);
        g[2] = -2.0 * (x[1] - x[2]) + c3;
        g[3] = -c3 + 2.0 * (x[3] - x[4]);
        g[4] = -2.0 * (x[3] - x[4]);
    };
    d.J = [](const double *, DenseJac J) {
        for (int i = 0; i < 3; ++i) {
            J(i, i) = 1.0;
            J(i, i + 1) = 2.0;
            J(i, i + 2) = 3.0;
        }
    };
    d.H = [](const double *x, double s, const double *, DenseHess H) {
        // Curvature of the fourth power between x[2] and x[3]. It goes into both diagonal entries
        // and, negated, into the mixed one; the squares supply the constant 2s and 4s.
        const double c2 = 12.0 * sq(x[2] - x[3]);
        H.add(0, 0, 2.0 * s);
        H.add(0, 1, -2.0 * s);
        H.add(1, 1, 4.0 * s);
        H.add(1, 2, -2.0 * s);
        H.add(2, 2, s * (2.0 + c2));
        H.add(2, 3, -s * c2);
        H.add(3, 3, s * (c2 + 2.0));
        H.add(3, 4, -2.0 * s);
        H.add(4, 4, 2.0 * s);
    };
    return fromDense(d);
}

/* The objectives of problems 51/53 and 52, and the constraints of 52/53. */
double f51(const double *x) { return sq(x[0] - x[1]) + sq(x[1] + x[2] - 2.0) + sq(x[3] - 1.0) + sq(x[4] - 1.0); }
// The gradient for f51. x[1] is in two squares, so its entry combines the first difference,
// negated, with the second sum.
void g51(const double *x, double *g)
{
    g[0] = 2.0 * (x[0] - x[1]);
    g[1] = -2.0 * (x[0] - x[1]) + 2.0 * (x[1] + x[2] - 2.0);
    g[2] = 2.0 * (x[1] + x[2] - 2.0);
    g[3] = 2.0 * (x[3] - 1.0);
    g[4] = 2.0 * (x[4] - 1.0);
}
// The objective is quadratic, so x is ignored, and the constraints that go with it are linear, so
// the multipliers are ignored too. Both parameters stay because the function is assigned directly
// to d.H.
void h51(const double *, double s, const double *, DenseHess H)
{
    H.add(0, 0, 2.0 * s);
    H.add(0, 1, -2.0 * s);
    H.add(1, 1, 4.0 * s);
    H.add(1, 2, 2.0 * s);
    H.add(2, 2, 2.0 * s);
    H.add(3, 3, 2.0 * s);
    H.add(4, 4, 2.0 * s);
}
// The three rows have no constant part, so their right-hand sides are the zero limits set by hs052
// and hs053.
void c52(const double *x, double *c)
{
    c[0] = x[0] + 3.0 * x[1];
    c[1] = x[2] + x[3] - 2.0 * x[4];
    c[2] = x[1] - x[4];
}
// Constant coefficients of c52. hs051 uses this function as well: its first row differs from c52
// only by the constant -4, which has no derivative.
void j52(const double *, DenseJac J)
{
    J(0, 0) = 1.0;
    J(0, 1) = 3.0;
    J(1, 2) = J(1, 3) = 1.0;
    J(1, 4) = -2.0;
    J(2, 1) = 1.0;
    J(2, 4) = -1.0;
}

Problem hs051()
{
    DenseDef d = hs(51, 5, 3, ObjKind::Quadratic, ConKind::Linear);
    d.cLo = d.cUp = {0, 0, 0};
    // The start satisfies the equalities: 2.5 + 1.5 - 4, 2 - 1 - 1 and 0.5 - 0.5 are zero.
    d.x0 = {2.5, 0.5, 2, -1, 0.5};
    d.fstar = 0.0;
    d.xstar = all(5, 1.0);
    d.f = f51;
    d.c = [](const double *x, double *c) {
        c[0] = x[0] + 3.0 * x[1] - 4.0;
        c[1] = x[2] + x[3] - 2.0 * x[4];
        c[2] = x[1] - x[4];
    };
    d.g = g51;
    d.J = j52;
    d.H = h51;
    return fromDense(d);
}

Problem hs052()
{
    DenseDef d = hs(52, 5, 3, ObjKind::Quadratic, ConKind::Linear);
    d.cLo = d.cUp = {0, 0, 0};
    d.x0 = all(5, 2.0);
    d.fstar = 1859.0 / 349.0;
    // In units of 1/349 the rows give -33 + 33, 180 - 158 - 22 and 11 - 11, all zero. The four
    // squares add up to (143^2 + 507^2 + 507^2 + 338^2) / 349^2 = 648791 / 121801, which equals
    // 1859/349.
    d.xstar = {-33.0 / 349.0, 11.0 / 349.0, 180.0 / 349.0, -158.0 / 349.0, 11.0 / 349.0};
    d.f = [](const double *x) {
        return sq(4.0 * x[0] - x[1]) + sq(x[1] + x[2] - 2.0) + sq(x[3] - 1.0) + sq(x[4] - 1.0);
    };
    d.c = c52;
    d.g = [](const double *x, double *g) {
        // The objective differs from f51 by the factor 4 on x[0], so the chain rule gives 2 * 4 =
        // 8 here and 2 * 16 = 32 in the Hessian. That is why g51 and h51 cannot be used.
        g[0] = 8.0 * (4.0 * x[0] - x[1]);
        g[1] = -2.0 * (4.0 * x[0] - x[1]) + 2.0 * (x[1] + x[2] - 2.0);
        g[2] = 2.0 * (x[1] + x[2] - 2.0);
        g[3] = 2.0 * (x[3] - 1.0);
        g[4] = 2.0 * (x[4] - 1.0);
    };
    d.J = j52;
    d.H = [](const double *, double s, const double *, DenseHess H) {
        H.add(0, 0, 32.0 * s);
        H.add(0, 1, -8.0 * s);
        H.add(1, 1, 4.0 * s);
        H.add(1, 2, 2.0 * s);
        H.add(2, 2, 2.0 * s);
        H.add(3, 3, 2.0 * s);
        H.add(4, 4, 2.0 * s);
    };
    return fromDense(d);
}

Problem hs053()
{
    DenseDef d = hs(53, 5, 3, ObjKind::Quadratic, ConKind::Linear);
    d.xLo = all(5, -10.0);
    d.xUp = all(5, 10.0);
    d.cLo = d.cUp = {0, 0, 0};
    d.x0 = all(5, 2.0);
    d.fstar = 176.0 / 43.0;
    // The bounds of -10 and 10 are not active here, as each component is smaller than 1 in size.
    // The squares give (44^2 + 48^2 + 48^2 + 32^2) / 43^2 = 7568 / 1849 = 176/43.
    d.xstar = {-33.0 / 43.0, 11.0 / 43.0, 27.0 / 43.0, -5.0 / 43.0, 11.0 / 43.0};
    d.f = f51;
    d.c = c52;
    d.g = g51;
    d.J = j52;
    d.H = h51;
    return fromDense(d);
}

} // namespace

// Appends twelve problems in numerical order after whatever out already holds. Calling it twice on
// the same vector would add each of them twice, as nothing checks for duplicates.
void addHs42(std::vector<Problem> &out)
{
    for (auto make : {hs042, hs043, hs044, hs045, hs046, hs047, hs048, hs049, hs050, hs051, hs052, hs053})
        out.push_back(make());
}

} // namespace zvproblems
