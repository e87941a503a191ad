/* problemsHs60.cpp -- Hock-Schittkowski problems 60 to 83 (three to five
 * variables). Source of every optimum: Hock & Schittkowski (1981). */
#include "problemDense.h"

namespace zvproblems {
namespace {

// Used by the callbacks of problems 60, 77 and 79. The lambdas there can read it without capturing
// it because it has static storage.
const double kSqrt2 = std::sqrt(2.0);

// Shows the pattern the builders below follow: the counts of variables and constraints go to hs(),
// the data vectors are filled to match those counts, the callbacks are attached, and fromDense()
// turns the finished definition into a Problem. The derivatives are hand-coded, so an edit to f or
// c must be carried through g, J and H as well.
Problem hs060()
{
    DenseDef d = hs(60, 3, 1, ObjKind::Polynomial, ConKind::Polynomial);
    d.xLo = all(3, -10.0);
    d.xUp = all(3, 10.0);
    // Equal lower and upper limits make the row an equality. The constant terms are already inside
    // c, so the target is 0.
    d.cLo = d.cUp = {0};
    d.x0 = {2, 2, 2};
    d.fstar = 0.0325682003;
    d.xstar = {1.104859024, 1.196674194, 1.535262257};
    d.f = [](const double *x) { return sq(x[0] - 1.0) + sq(x[0] - x[1]) + std::pow(x[1] - x[2], 4); };
    d.c = [](const double *x, double *c) { c[0] = x[0] * (1.0 + x[1] * x[1]) + std::pow(x[2], 4) - 4.0 - 3.0 * kSqrt2; };
    d.g = [](const double *x, double *g) {
        g[0] = 2.0 * (x[0] - 1.0) + 2.0 * (x[0] - x[1]);
        g[1] = -2.0 * (x[0] - x[1]) + 4.0 * cube(x[1] - x[2]);
        g[2] = -4.0 * cube(x[1] - x[2]);
    };
    // Row i holds the gradient of constraint i and column j belongs to x[j]. Here the single row
    // is full; builders with sparser rows write just the nonzero entries and so depend on the rest
    // already being zero.
    d.J = [](const double *x, DenseJac J) {
        J(0, 0) = 1.0 + x[1] * x[1];
        J(0, 1) = 2.0 * x[0] * x[1];
        J(0, 2) = 4.0 * cube(x[2]);
    };
    // Hessian of the Lagrangian: s times the Hessian of f plus the sum of l[i] times the Hessian
    // of constraint i. Entries are given for the upper triangle, row index not above column index,
    // so a symmetric pair is added once and must not be added again as (1, 0).
    d.H = [](const double *x, double s, const double *l, DenseHess H) {
        // Second derivative of (x1 - x2)^4. It enters (1, 1) and (2, 2) with a plus sign and (1,
        // 2) with a minus sign, because the inner derivatives are +1 and -1.
        const double t = 12.0 * sq(x[1] - x[2]);
        H.add(0, 0, 4.0 * s);
        H.add(0, 1, -2.0 * s + 2.0 * x[1] * l[0]);
        H.add(1, 1, s * (2.0 + t) + 2.0 * x[0] * l[0]);
        H.add(1, 2, -s * t);
        H.add(2, 2, s * t + 12.0 * x[2] * x[2] * l[0]);
    };
    return fromDense(d);
}

Problem hs061()
{
    DenseDef d = hs(61, 3, 2, ObjKind::Quadratic, ConKind::Quadratic);
    d.cLo = d.cUp = {0, 0};
    // At the origin the constraint values are -7 and -11, and the Jacobian rows are (3, 0, 0) and
    // (4, 0, 0). The rows are parallel, so the constraints linearised here ask for x0 = 7/3 and x0
    // = 11/4 at once and have no common solution.
    d.x0 = {0, 0, 0};
    d.fstar = -143.6461422;
    d.xstar = {5.326770157, -2.118998639, 3.210464239};
    d.f = [](const double *x) {
        return 4.0 * x[0] * x[0] + 2.0 * x[1] * x[1] + 2.0 * x[2] * x[2] - 33.0 * x[0] + 16.0 * x[1] - 24.0 * x[2];
    };
    d.c = [](const double *x, double *c) {
        c[0] = 3.0 * x[0] - 2.0 * x[1] * x[1] - 7.0;
        c[1] = 4.0 * x[0] - x[2] * x[2] - 11.0;
    };
    d.g = [](const double *x, double *g) {
        g[0] = 8.0 * x[0] - 33.0;
        g[1] = 4.0 * x[1] + 16.0;
        g[2] = 4.0 * x[2] - 24.0;
    };
    // J(0, 2) and J(1, 1) are left unwritten because x2 is absent from the first constraint and x1
    // from the second.
    d.J = [](const double *x, DenseJac J) {
        J(0, 0) = 3.0;
        J(0, 1) = -4.0 * x[1];
        J(1, 0) = 4.0;
        J(1, 2) = -2.0 * x[2];
    };
    // No term multiplies two different variables, so the matrix is diagonal. The first constraint
    // bends along x1 alone and the second along x2 alone, which is why each multiplier appears
    // once.
    d.H = [](const double *, double s, const double *l, DenseHess H) {
        H.add(0, 0, 8.0 * s);
        H.add(1, 1, 4.0 * s - 4.0 * l[0]);
        H.add(2, 2, 4.0 * s - 2.0 * l[1]);
    };
    return fromDense(d);
}

Problem hs063()
{
    DenseDef d = hs(63, 3, 2, ObjKind::Quadratic, ConKind::Quadratic);
    d.xLo = all(3, 0.0);
    d.cLo = d.cUp = {0, 0};
    // Violates both equalities: 8*2 + 14*2 + 7*2 - 56 = 2 and 4 + 4 + 4 - 25 = -13. The objective
    // here is 976.
    d.x0 = {2, 2, 2};
    d.fstar = 961.7151721;
    d.xstar = {3.512118414, 0.2169881741, 3.552174034};
    d.f = [](const double *x) {
        return 1000.0 - x[0] * x[0] - 2.0 * x[1] * x[1] - x[2] * x[2] - x[0] * x[1] - x[0] * x[2];
    };
    d.c = [](const double *x, double *c) {
        c[0] = 8.0 * x[0] + 14.0 * x[1] + 7.0 * x[2] - 56.0;
        c[1] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] - 25.0;
    };
    d.g = [](const double *x, double *g) {
        g[0] = -2.0 * x[0] - x[1] - x[2];
        g[1] = -4.0 * x[1] - x[0];
        g[2] = -2.0 * x[2] - x[0];
    };
    d.J = [](const double *x, DenseJac J) {
        J(0, 0) = 8.0;
        J(0, 1) = 14.0;
        J(0, 2) = 7.0;
        for (int j = 0; j < 3; ++j) J(1, j) = 2.0 * x[j];
    };
    // The first constraint is linear, so l[0] has no part here; the sphere adds 2 * l[1] to each
    // diagonal entry. The objective is concave along each axis, and its cross terms x0*x1 and
    // x0*x2 give the two off-diagonal entries.
    d.H = [](const double *, double s, const double *l, DenseHess H) {
        H.add(0, 0, -2.0 * s + 2.0 * l[1]);
        H.add(0, 1, -s);
        H.add(0, 2, -s);
        H.add(1, 1, -4.0 * s + 2.0 * l[1]);
        H.add(2, 2, -2.0 * s + 2.0 * l[1]);
    };
    return fromDense(d);
}

Problem hs064()
{
    DenseDef d = hs(64, 3, 1, ObjKind::General, ConKind::General);
    // The small positive bound keeps x away from 0, where f, c and their derivatives divide by x.
    d.xLo = all(3, 1e-5);
    d.cLo = {0};
    // A lower limit of 0 with an infinite upper limit states c >= 0.
    d.cUp = {kInf};
    // Far from the solution in value and feasibility: f is 266035 against an optimum near 6300,
    // and c = 1 - 4 - 32 - 120 = -155.
    d.x0 = {1, 1, 1};
    d.fstar = 6299.842428;
    d.xstar = {108.7347175, 85.12613942, 204.3247078};
    d.note = "badly scaled";
    d.f = [](const double *x) {
        return 5.0 * x[0] + 50000.0 / x[0] + 20.0 * x[1] + 72000.0 / x[1] + 10.0 * x[2] + 144000.0 / x[2];
    };
    d.c = [](const double *x, double *c) { c[0] = 1.0 - 4.0 / x[0] - 32.0 / x[1] - 120.0 / x[2]; };
    d.g = [](const double *x, double *g) {
        g[0] = 5.0 - 50000.0 / sq(x[0]);
        g[1] = 20.0 - 72000.0 / sq(x[1]);
        g[2] = 10.0 - 144000.0 / sq(x[2]);
    };
    d.J = [](const double *x, DenseJac J) {
        J(0, 0) = 4.0 / sq(x[0]);
        J(0, 1) = 32.0 / sq(x[1]);
        J(0, 2) = 120.0 / sq(x[2]);
    };
    // Each variable appears in separate terms, so the matrix is diagonal. A term b/x has second
    // derivative 2b/x^3, and the constraint term -k/x has -2k/x^3; both share the divisor x^3. At
    // x0 = 1 the first entry is 100000 * s - 8 * l[0].
    d.H = [](const double *x, double s, const double *l, DenseHess H) {
        // b and k repeat the numerators used in f and c and must change together with them.
        const double b[3] = {50000.0, 72000.0, 144000.0}, k[3] = {4.0, 32.0, 120.0};
        for (int i = 0; i < 3; ++i) H.add(i, i, (2.0 * b[i] * s - 2.0 * k[i] * l[0]) / cube(x[i]));
    };
    return fromDense(d);
}

Problem hs065()
{
    DenseDef d = hs(65, 3, 1, ObjKind::Quadratic, ConKind::Quadratic);
    d.xLo = {-4.5, -4.5, -5.0};
    d.xUp = {4.5, 4.5, 5.0};
    d.cLo = {0};
    d.cUp = {kInf};
    // The ball constraint fails here too: 48 - 25 - 25 - 0 = -2. At the listed solution it is
    // active, with the squares summing to 48.
    d.x0 = {-5, 5, 0};
    d.fstar = 0.9535288567;
    d.xstar = {3.650461821, 3.650461821, 4.6204170507};
    d.note = "the start point violates the bounds";
    d.f = [](const double *x) { return sq(x[0] - x[1]) + sq(x[0] + x[1] - 10.0) / 9.0 + sq(x[2] - 5.0); };
    d.c = [](const double *x, double *c) { c[0] = 48.0 - x[0] * x[0] - x[1] * x[1] - x[2] * x[2]; };
    d.g = [](const double *x, double *g) {
        // Derivative of (x0 + x1 - 10)^2 / 9, the same for x0 and x1 because they enter the sum
        // alike. The (x0 - x1)^2 term differs only in sign between the two.
        const double t = 2.0 * (x[0] + x[1] - 10.0) / 9.0;
        g[0] = 2.0 * (x[0] - x[1]) + t;
        g[1] = -2.0 * (x[0] - x[1]) + t;
        g[2] = 2.0 * (x[2] - 5.0);
    };
    d.J = [](const double *x, DenseJac J) {
        for (int j = 0; j < 3; ++j) J(0, j) = -2.0 * x[j];
    };
    // The two squares that mix x0 and x1 add 2 and 2/9 on the diagonal but -2 and +2/9 off it,
    // giving 20/9 and -16/9 before scaling by s.
    d.H = [](const double *, double s, const double *l, DenseHess H) {
        H.add(0, 0, s * (2.0 + 2.0 / 9.0) - 2.0 * l[0]);
        H.add(0, 1, s * (-2.0 + 2.0 / 9.0));
        H.add(1, 1, s * (2.0 + 2.0 / 9.0) - 2.0 * l[0]);
        H.add(2, 2, 2.0 * s - 2.0 * l[0]);
    };
    return fromDense(d);
}

Problem hs066()
{
    DenseDef d = hs(66, 3, 2, ObjKind::Linear, ConKind::General);
    d.xLo = all(3, 0.0);
    d.xUp = {100, 100, 10};
    d.cLo = {0, 0};
    d.cUp = {kInf, kInf};
    // Strictly feasible by a small margin: 1.05 - exp(0) = 0.05 and 2.9 - exp(1.05) is about
    // 0.042.
    d.x0 = {0, 1.05, 2.9};
    d.fstar = 0.5181632741;
    d.xstar = {0.1841264879, 1.202167873, 3.327322322};
    d.f = [](const double *x) { return 0.2 * x[2] - 0.8 * x[0]; };
    d.c = [](const double *x, double *c) {
        c[0] = x[1] - std::exp(x[0]);
        c[1] = x[2] - std::exp(x[1]);
    };
    d.g = [](const double *, double *g) {
        g[0] = -0.8;
        // x1 is absent from f, yet its zero is written out: gradient callbacks fill every
        // component instead of relying on a cleared array.
        g[1] = 0.0;
        g[2] = 0.2;
    };
    d.J = [](const double *x, DenseJac J) {
        J(0, 0) = -std::exp(x[0]);
        J(0, 1) = 1.0;
        J(1, 1) = -std::exp(x[1]);
        J(1, 2) = 1.0;
    };
    // The linear objective has no curvature, so the scale argument is unnamed and the matrix comes
    // from the two exponentials alone, one for each multiplier.
    d.H = [](const double *x, double, const double *l, DenseHess H) {
        H.add(0, 0, -std::exp(x[0]) * l[0]);
        H.add(1, 1, -std::exp(x[1]) * l[1]);
    };
    return fromDense(d);
}

Problem hs071()
{
    DenseDef d = hs(71, 4, 2, ObjKind::Polynomial, ConKind::Polynomial);
    d.xLo = all(4, 1.0);
    d.xUp = all(4, 5.0);
    // The limits carry the constants here instead of c: the product must be at least 25 and the
    // sum of squares equal to 40. Subtracting them in c as well would count them twice.
    d.cLo = {25, 40};
    d.cUp = {kInf, 40};
    // The product is 1*5*5*1 = 25, exactly on its limit, while the sum of squares is 52 and misses
    // 40.
    d.x0 = {1, 5, 5, 1};
    d.fstar = 17.0140173;
    d.xstar = {1, 4.742999637, 3.821149979, 1.379408291};
    d.f = [](const double *x) { return x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2]; };
    d.c = [](const double *x, double *c) {
        c[0] = x[0] * x[1] * x[2] * x[3];
        c[1] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3];
    };
    d.g = [](const double *x, double *g) {
        g[0] = x[3] * (2.0 * x[0] + x[1] + x[2]);
        g[1] = x[0] * x[3];
        g[2] = x[0] * x[3] + 1.0;
        g[3] = x[0] * (x[0] + x[1] + x[2]);
    };
    d.J = [](const double *x, DenseJac J) {
        J(0, 0) = x[1] * x[2] * x[3];
        J(0, 1) = x[0] * x[2] * x[3];
        J(0, 2) = x[0] * x[1] * x[3];
        J(0, 3) = x[0] * x[1] * x[2];
        for (int j = 0; j < 4; ++j) J(1, j) = 2.0 * x[j];
    };
    // (0, 0) is added to twice, first for the objective and then in the final loop for the sum of
    // squares, so this depends on add() accumulating instead of overwriting. The product
    // constraint is linear in each variable and therefore gives off-diagonal terms only.
    d.H = [](const double *x, double s, const double *l, DenseHess H) {
        H.add(0, 0, 2.0 * s * x[3]);
        H.add(0, 1, s * x[3] + l[0] * x[2] * x[3]);
        H.add(0, 2, s * x[3] + l[0] * x[1] * x[3]);
        H.add(0, 3, s * (2.0 * x[0] + x[1] + x[2]) + l[0] * x[1] * x[2]);
        H.add(1, 2, l[0] * x[0] * x[3]);
        H.add(1, 3, s * x[0] + l[0] * x[0] * x[2]);
        H.add(2, 3, s * x[0] + l[0] * x[0] * x[1]);
        for (int i = 0; i < 4; ++i) H.add(i, i, 2.0 * l[1]);
    };
    return fromDense(d);
}

Problem hs073()
{
    DenseDef d = hs(73, 4, 3, ObjKind::Linear, ConKind::General);
    d.xLo = all(4, 0.0);
    d.cLo = {0, 0, 0};
    d.cUp = {kInf, kInf, 0};
    // All ones gives q = 0.28 + 0.19 + 20.5 + 0.62 = 21.59, well away from the point where the
    // root loses its derivative. The components sum to 4, so the third constraint starts at 3
    // instead of 0.
    d.x0 = {1, 1, 1, 1};
    d.fstar = 29.894378;
    d.xstar = {0.6355216, 0.0, 0.3127019, 0.05177655};
    d.note = "a chance constraint with a square root, not differentiable at x = 0";
    d.f = [](const double *x) { return 24.55 * x[0] + 26.75 * x[1] + 39.0 * x[2] + 40.5 * x[3]; };
    d.c = [](const double *x, double *c) {
        const double q = 0.28 * x[0] * x[0] + 0.19 * x[1] * x[1] + 20.5 * x[2] * x[2] + 0.62 * x[3] * x[3];
        c[0] = 2.3 * x[0] + 5.6 * x[1] + 11.1 * x[2] + 1.3 * x[3] - 5.0;
        c[1] = 12.0 * x[0] + 11.9 * x[1] + 41.8 * x[2] + 52.1 * x[3] - 21.0 - 1.645 * std::sqrt(q);
        c[2] = x[0] + x[1] + x[2] + x[3] - 1.0;
    };
    d.g = [](const double *, double *g) {
        g[0] = 24.55;
        g[1] = 26.75;
        g[2] = 39.0;
        g[3] = 40.5;
    };
    d.J = [](const double *x, DenseJac J) {
        // a, b1 and b2 restate the coefficients written out in c; a appears once more in the
        // Hessian. A change to one copy must reach the others.
        const double a[4] = {0.28, 0.19, 20.5, 0.62}, b1[4] = {2.3, 5.6, 11.1, 1.3}, b2[4] = {12.0, 11.9, 41.8, 52.1};
        double q = 0.0;
        for (int i = 0; i < 4; ++i) q += a[i] * x[i] * x[i];
        const double r = std::sqrt(q);
        for (int i = 0; i < 4; ++i) {
            J(0, i) = b1[i];
            // The derivative of sqrt(q) is (2 * a[i] * x[i]) / (2 * r), so the factors of 2
            // cancel. This divides by r and needs q > 0.
            J(1, i) = b2[i] - 1.645 * a[i] * x[i] / r;
            J(2, i) = 1.0;
        }
    };
    // Only the second constraint is nonlinear, so l[1] is the one multiplier used. The square root
    // couples all four variables, which fills all ten upper-triangle entries.
    d.H = [](const double *x, double, const double *l, DenseHess H) {
        const double a[4] = {0.28, 0.19, 20.5, 0.62};
        double q = 0.0;
        for (int i = 0; i < 4; ++i) q += a[i] * x[i] * x[i];
        const double r = std::sqrt(q);
        for (int i = 0; i < 4; ++i)
            for (int j = i; j < 4; ++j) {
                // Second derivative of sqrt(q): a[i]/r appears on the diagonal only, and the
                // rank-one part a[i]*a[j]*x[i]*x[j]/r^3 is subtracted everywhere. The factor
                // -1.645 from the constraint is applied on the next line.
                const double second = (i == j ? a[i] / r : 0.0) - a[i] * a[j] * x[i] * x[j] / (r * r * r);
                H.add(i, j, -1.645 * second * l[1]);
            }
    };
    return fromDense(d);
}

Problem hs076()
{
    DenseDef d = hs(76, 4, 3, ObjKind::Quadratic, ConKind::Linear);
    d.xLo = all(4, 0.0);
    d.cLo = all(3, 0.0);
    d.cUp = plusInf(3);
    // Strictly inside all three constraints, whose values are 2.5, 1.5 and 1, with f = -1.25.
    d.x0 = all(4, 0.5);
    d.fstar = -4.681818181;
    d.xstar = {0.2727273, 2.090909, 0.0, 0.5454545};
    d.f = [](const double *x) {
        return x[0] * x[0] + 0.5 * x[1] * x[1] + x[2] * x[2] + 0.5 * x[3] * x[3] - x[0] * x[2] + x[2] * x[3] - x[0] -
               3.0 * x[1] + x[2] - x[3];
    };
    d.c = [](const double *x, double *c) {
        c[0] = 5.0 - x[0] - 2.0 * x[1] - x[2] - x[3];
        c[1] = 4.0 - 3.0 * x[0] - x[1] - 2.0 * x[2] + x[3];
        c[2] = x[1] + 4.0 * x[2] - 1.5;
    };
    d.g = [](const double *x, double *g) {
        g[0] = 2.0 * x[0] - x[2] - 1.0;
        g[1] = x[1] - 3.0;
        g[2] = 2.0 * x[2] - x[0] + x[3] + 1.0;
        g[3] = x[3] + x[2] - 1.0;
    };
    d.J = [](const double *, DenseJac J) {
        // Coefficients of x in c, one row per constraint. The constants 5, 4 and -1.5 drop out,
        // and since nothing depends on x the point is ignored.
        const double a[3][4] = {{-1, -2, -1, -1}, {-3, -1, -2, 1}, {0, 1, 4, 0}};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 4; ++j) J(i, j) = a[i][j];
    };
    // Linear constraints have no second derivatives, so both the point and the multipliers are
    // ignored and the matrix is a constant times s.
    d.H = [](const double *, double s, const double *, DenseHess H) {
        H.add(0, 0, 2.0 * s);
        H.add(0, 2, -s);
        H.add(1, 1, s);
        H.add(2, 2, 2.0 * s);
        H.add(2, 3, s);
        H.add(3, 3, s);
    };
    return fromDense(d);
}

Problem hs077()
{
    DenseDef d = hs(77, 5, 2, ObjKind::Polynomial, ConKind::General);
    d.cLo = d.cUp = {0, 0};
    // With x3 = x4 the sine is 0 and its cosine 1. The constraints start at about 5.17 and 56.59,
    // so the second is far from satisfied.
    d.x0 = all(5, 2.0);
    d.fstar = 0.24150513;
    d.xstar = {1.166172, 1.182111, 1.380257, 1.506036, 0.6109203};
    d.f = [](const double *x) {
        return sq(x[0] - 1.0) + sq(x[0] - x[1]) + sq(x[2] - 1.0) + std::pow(x[3] - 1.0, 4) + std::pow(x[4] - 1.0, 6);
    };
    d.c = [](const double *x, double *c) {
        c[0] = x[0] * x[0] * x[3] + std::sin(x[3] - x[4]) - 2.0 * kSqrt2;
        c[1] = x[1] + std::pow(x[2], 4) * x[3] * x[3] - 8.0 - kSqrt2;
    };
    d.g = [](const double *x, double *g) {
        g[0] = 2.0 * (x[0] - 1.0) + 2.0 * (x[0] - x[1]);
        g[1] = -2.0 * (x[0] - x[1]);
        g[2] = 2.0 * (x[2] - 1.0);
        g[3] = 4.0 * cube(x[3] - 1.0);
        g[4] = 6.0 * std::pow(x[4] - 1.0, 5);
    };
    d.J = [](const double *x, DenseJac J) {
        // The sine depends on x3 - x4, so its derivative enters column 3 as +cs and column 4 as
        // -cs.
        const double cs = std::cos(x[3] - x[4]);
        J(0, 0) = 2.0 * x[0] * x[3];
        J(0, 3) = x[0] * x[0] + cs;
        J(0, 4) = -cs;
        J(1, 1) = 1.0;
        J(1, 2) = 4.0 * cube(x[2]) * x[3] * x[3];
        J(1, 3) = 2.0 * std::pow(x[2], 4) * x[3];
    };
    d.H = [](const double *x, double s, const double *l, DenseHess H) {
        // Differentiating sin(x3 - x4) twice gives -sn for (3, 3) and (4, 4), but +sn for (3, 4),
        // because one of the two inner derivatives is -1.
        const double sn = std::sin(x[3] - x[4]);
        H.add(0, 0, 4.0 * s + 2.0 * x[3] * l[0]);
        H.add(0, 1, -2.0 * s);
        H.add(1, 1, 2.0 * s);
        H.add(2, 2, 2.0 * s + 12.0 * x[2] * x[2] * x[3] * x[3] * l[1]);
        H.add(3, 3, 12.0 * s * sq(x[3] - 1.0) - sn * l[0] + 2.0 * std::pow(x[2], 4) * l[1]);
        H.add(4, 4, 30.0 * s * std::pow(x[4] - 1.0, 4) - sn * l[0]);
        H.add(0, 3, 2.0 * x[0] * l[0]);
        H.add(3, 4, sn * l[0]);
        H.add(2, 3, 8.0 * cube(x[2]) * x[3] * l[1]);
    };
    return fromDense(d);
}

/* The constraints of problems 78, 80 and 81:
 *   sum x_i^2 = 10,  x1 x2 - 5 x3 x4 = 0,  x0^3 + x1^3 = -1. */
void c78(const double *x, double *c)
{
    c[0] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3] + x[4] * x[4] - 10.0;
    c[1] = x[1] * x[2] - 5.0 * x[3] * x[4];
    c[2] = cube(x[0]) + cube(x[1]) + 1.0;
}
// Rows follow the order of c78. Entries for variables that a constraint lacks, such as J(1, 0),
// are not written and must already be zero.
void j78(const double *x, DenseJac J)
{
    for (int j = 0; j < 5; ++j) J(0, j) = 2.0 * x[j];
    J(1, 1) = x[2];
    J(1, 2) = x[1];
    J(1, 3) = -5.0 * x[4];
    J(1, 4) = -5.0 * x[3];
    J(2, 0) = 3.0 * x[0] * x[0];
    J(2, 1) = 3.0 * x[1] * x[1];
}
// Adds the constraint part alone, hence no objective scale among the arguments; each caller adds
// its own objective part to the same H. Diagonal entries 0 and 1 receive two contributions, for
// example 2*l[0] + 6*x0*l[2] at (0, 0).
void h78(const double *x, const double *l, DenseHess H)
{
    for (int i = 0; i < 5; ++i) H.add(i, i, 2.0 * l[0]);
    H.add(1, 2, l[1]);
    H.add(3, 4, -5.0 * l[1]);
    H.add(0, 0, 6.0 * x[0] * l[2]);
    H.add(1, 1, 6.0 * x[1] * l[2]);
}

/* The product of the five variables, its gradient and Hessian. */
double prod5(const double *x) { return x[0] * x[1] * x[2] * x[3] * x[4]; }
// Multiplies all variables except i and j. With i == j one factor is left out, giving the first
// derivative of the product; with i != j two are left out, giving the mixed second derivative. At
// (-2, 1.5, 2, -1, -1), leaving out 0 gives 3 and leaving out 0 and 1 gives 2. Skipping factors
// instead of dividing the full product keeps the result right when a variable is 0.
double prod5Except(const double *x, int i, int j)
{
    double p = 1.0;
    for (int k = 0; k < 5; ++k)
        if (k != i && k != j) p *= x[k];
    return p;
}

Problem hs078()
{
    DenseDef d = hs(78, 5, 3, ObjKind::Polynomial, ConKind::Polynomial);
    d.cLo = d.cUp = {0, 0, 0};
    // The product is -6 here, and the constraints are 2.25, -2 and -3.625, so none of the
    // equalities holds yet.
    d.x0 = {-2, 1.5, 2, -1, -1};
    d.fstar = -2.91970041;
    d.xstar = {-1.717142, 1.595708, 1.827248, -0.7636429, -0.7636435};
    d.f = prod5;
    d.c = c78;
    d.g = [](const double *x, double *g) {
        for (int i = 0; i < 5; ++i) g[i] = prod5Except(x, i, i);
    };
    d.J = j78;
    d.H = [](const double *x, double s, const double *l, DenseHess H) {
        for (int i = 0; i < 5; ++i)
            for (int j = i + 1; j < 5; ++j) H.add(i, j, s * prod5Except(x, i, j));
        h78(x, l, H);
    };
    return fromDense(d);
}

Problem hs079()
{
    DenseDef d = hs(79, 5, 3, ObjKind::Polynomial, ConKind::Polynomial);
    d.cLo = d.cUp = {0, 0, 0};
    // Equal components make every difference 0, so f = 1 comes from (x0 - 1)^2 alone. Both quartic
    // terms are flat here: their gradient and curvature vanish.
    d.x0 = all(5, 2.0);
    d.fstar = 0.0787768209;
    d.xstar = {1.191127, 1.362603, 1.472818, 1.635017, 1.679081};
    d.f = [](const double *x) {
        return sq(x[0] - 1.0) + sq(x[0] - x[1]) + sq(x[1] - x[2]) + std::pow(x[2] - x[3], 4) + std::pow(x[3] - x[4], 4);
    };
    d.c = [](const double *x, double *c) {
        c[0] = x[0] + x[1] * x[1] + cube(x[2]) - 2.0 - 3.0 * kSqrt2;
        c[1] = x[1] - x[2] * x[2] + x[3] + 2.0 - 2.0 * kSqrt2;
        c[2] = x[0] * x[4] - 2.0;
    };
    d.g = [](const double *x, double *g) {
        // Derivatives of the two quartic terms. Each is added for the first variable of its
        // difference and subtracted for the second, so x3, which sits in both, gets -c3 + e3.
        const double c3 = 4.0 * cube(x[2] - x[3]), e3 = 4.0 * cube(x[3] - x[4]);
        g[0] = 2.0 * (x[0] - 1.0) + 2.0 * (x[0] - x[1]);
        g[1] = -2.0 * (x[0] - x[1]) + 2.0 * (x[1] - x[2]);
        g[2] = -2.0 * (x[1] - x[2]) + c3;
        g[3] = -c3 + e3;
        g[4] = -e3;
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
        // Curvatures of the two quartic terms. At the start both are 0, which leaves row 3 of the
        // Hessian empty and x4 present solely through the l[2] entry from x0 * x4.
        const double c2 = 12.0 * sq(x[2] - x[3]), e2 = 12.0 * sq(x[3] - x[4]);
        H.add(0, 0, 4.0 * s);
        H.add(0, 1, -2.0 * s);
        H.add(1, 1, 4.0 * s + 2.0 * l[0]);
        H.add(1, 2, -2.0 * s);
        H.add(2, 2, s * (2.0 + c2) + 6.0 * x[2] * l[0] - 2.0 * l[1]);
        H.add(2, 3, -s * c2);
        H.add(3, 3, s * (c2 + e2));
        H.add(3, 4, -s * e2);
        H.add(4, 4, s * e2);
        H.add(0, 4, l[2]);
    };
    return fromDense(d);
}

/* exp(x0 x1 x2 x3 x4), in the objectives of problems 80 and 81. */
void expProdGrad(const double *x, double *g)
{
    const double e = std::exp(prod5(x));
    for (int i = 0; i < 5; ++i) g[i] = e * prod5Except(x, i, i);
}
// The second derivative of exp(p) is exp(p) * (p_i * p_j + p_ij), where subscripts mark
// derivatives of the product p. At (-2, 2, 2, -1, -1), p = -8, p_0 = 4, p_1 = -4 and p_01 = 2, so
// entry (0, 1) is s * exp(-8) * (-16 + 2).
void expProdHess(const double *x, double s, DenseHess H)
{
    const double e = std::exp(prod5(x));
    for (int i = 0; i < 5; ++i)
        for (int j = i; j < 5; ++j) {
            // The diagonal needs an explicit 0: p is linear in each variable, while prod5Except(x,
            // i, i) would return the first derivative.
            const double pij = i == j ? 0.0 : prod5Except(x, i, j);
            H.add(i, j, s * e * (prod5Except(x, i, i) * prod5Except(x, j, j) + pij));
        }
}

// Common part of problems 80 and 81: bounds, start, constraints and solution. f, g and H are not
// set, so the caller must assign them before fromDense().
DenseDef def80(int number)
{
    DenseDef d = hs(number, 5, 3, ObjKind::General, ConKind::Polynomial);
    d.xLo = {-2.3, -2.3, -3.2, -3.2, -3.2};
    d.xUp = {2.3, 2.3, 3.2, 3.2, 3.2};
    d.cLo = d.cUp = {0, 0, 0};
    d.x0 = {-2, 2, 2, -1, -1};
    // Applies to both problems, since their objectives agree wherever the third constraint holds.
    // It also matches problem 78, which has the same constraints: exp(-2.9197) is about 0.05395.
    d.fstar = 0.0539498478;
    d.xstar = {-1.717143, 1.595709, 1.827247, -0.7636413, -0.7636450};
    d.c = c78;
    d.J = j78;
    return d;
}

Problem hs080()
{
    DenseDef d = def80(80);
    d.f = [](const double *x) { return std::exp(prod5(x)); };
    d.g = expProdGrad;
    d.H = [](const double *x, double s, const double *l, DenseHess H) {
        expProdHess(x, s, H);
        h78(x, l, H);
    };
    return fromDense(d);
}

Problem hs081()
{
    DenseDef d = def80(81);
    // The squared bracket is the third constraint of c78, so the extra term is 0 at feasible
    // points. Away from them it lowers f and changes the derivatives.
    d.f = [](const double *x) { return std::exp(prod5(x)) - 0.5 * sq(cube(x[0]) + cube(x[1]) + 1.0); };
    d.g = [](const double *x, double *g) {
        // Must come first, because it assigns g and the two lines below subtract from it.
        expProdGrad(x, g);
        const double q = cube(x[0]) + cube(x[1]) + 1.0;
        g[0] -= 3.0 * q * x[0] * x[0];
        g[1] -= 3.0 * q * x[1] * x[1];
    };
    d.H = [](const double *x, double s, const double *l, DenseHess H) {
        expProdHess(x, s, H);
        // With q the bracket, -0.5 * q^2 has second derivatives -(q_i * q_j + q * q_ij). Since q_0
        // = 3*x0^2 and q_00 = 6*x0, entry (0, 0) is -(9*x0^4 + 6*q*x0). The cross entry lacks the
        // second part because q has no mixed term.
        const double q = cube(x[0]) + cube(x[1]) + 1.0;
        H.add(0, 0, -s * (9.0 * std::pow(x[0], 4) + 6.0 * q * x[0]));
        H.add(0, 1, -s * 9.0 * x[0] * x[0] * x[1] * x[1]);
        H.add(1, 1, -s * (9.0 * std::pow(x[1], 4) + 6.0 * q * x[1]));
        h78(x, l, H);
    };
    return fromDense(d);
}

Problem hs083()
{
    DenseDef d = hs(83, 5, 3, ObjKind::Quadratic, ConKind::Quadratic);
    d.xLo = {78, 33, 27, 27, 27};
    d.xUp = {102, 45, 45, 45, 45};
    // Both limits are finite and different in each row, and c keeps its constant terms, so the
    // values are compared with these limits directly. At the listed solution the first row sits at
    // its upper limit 92 and the third at its lower limit 20.
    d.cLo = {0, 90, 20};
    d.cUp = {92, 110, 25};
    // Equal to xLo, so every variable starts on its lower bound.
    d.x0 = {78, 33, 27, 27, 27};
    d.fstar = -30665.53867;
    d.xstar = {78, 33, 29.99526, 45, 36.77581};
    d.note = "Colville's problem 3; ranged constraints";
    d.f = [](const double *x) {
        return 5.3578547 * x[2] * x[2] + 0.8356891 * x[0] * x[4] + 37.293239 * x[0] - 40792.141;
    };
    d.c = [](const double *x, double *c) {
        c[0] = 85.334407 + 0.0056858 * x[1] * x[4] + 0.0006262 * x[0] * x[3] - 0.0022053 * x[2] * x[4];
        c[1] = 80.51249 + 0.0071317 * x[1] * x[4] + 0.0029955 * x[0] * x[1] + 0.0021813 * x[2] * x[2];
        c[2] = 9.300961 + 0.0047026 * x[2] * x[4] + 0.0012547 * x[0] * x[2] + 0.0019085 * x[2] * x[3];
    };
    d.g = [](const double *x, double *g) {
        g[0] = 0.8356891 * x[4] + 37.293239;
        // x1 and x3 do not occur in the objective.
        g[1] = g[3] = 0.0;
        g[2] = 2.0 * 5.3578547 * x[2];
        g[4] = 0.8356891 * x[0];
    };
    d.J = [](const double *x, DenseJac J) {
        J(0, 0) = 0.0006262 * x[3];
        J(0, 1) = 0.0056858 * x[4];
        J(0, 2) = -0.0022053 * x[4];
        J(0, 3) = 0.0006262 * x[0];
        J(0, 4) = 0.0056858 * x[1] - 0.0022053 * x[2];
        J(1, 0) = 0.0029955 * x[1];
        J(1, 1) = 0.0071317 * x[4] + 0.0029955 * x[0];
        J(1, 2) = 2.0 * 0.0021813 * x[2];
        J(1, 4) = 0.0071317 * x[1];
        J(2, 0) = 0.0012547 * x[2];
        J(2, 2) = 0.0047026 * x[4] + 0.0012547 * x[0] + 0.0019085 * x[3];
        J(2, 3) = 0.0019085 * x[2];
        J(2, 4) = 0.0047026 * x[2];
    };
    // f and c are quadratic, so the entries do not depend on x. Each product of two variables
    // gives one off-diagonal entry, and products found in two constraints combine their
    // multipliers: x1*x4 occurs in rows 0 and 1, x2*x4 in rows 0 and 2.
    d.H = [](const double *, double s, const double *l, DenseHess H) {
        H.add(2, 2, 2.0 * 5.3578547 * s + 2.0 * 0.0021813 * l[1]);
        H.add(0, 4, 0.8356891 * s);
        H.add(1, 4, 0.0056858 * l[0] + 0.0071317 * l[1]);
        H.add(0, 3, 0.0006262 * l[0]);
        H.add(2, 4, -0.0022053 * l[0] + 0.0047026 * l[2]);
        H.add(0, 1, 0.0029955 * l[1]);
        H.add(0, 2, 0.0012547 * l[2]);
        H.add(2, 3, 0.0019085 * l[2]);
    };
    return fromDense(d);
}

} // namespace

// Appends the fifteen problems in ascending order and keeps what out already holds; a second call
// would append them again. The builders have internal linkage, so this list is their way out of
// the file: a new one must be added here to be included. All must share one signature, or the type
// of the braced list cannot be deduced.
void addHs60(std::vector<Problem> &out)
{
    for (auto make : {hs060, hs061, hs063, hs064, hs065, hs066, hs071, hs073, hs076, hs077, hs078, hs079, hs080, hs081,
                      hs083})
        out.push_back(make());
}

} // namespace zvproblems
