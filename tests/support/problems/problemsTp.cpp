/* problemsTp.cpp -- unconstrained problems of Schittkowski's second
 * collection: K. Schittkowski, More Test Examples for Nonlinear Programming
 * Codes, Lecture Notes in Economics and Mathematical Systems 282, Springer,
 * 1987. Their optima are 0, at the points given. */
#include "problemDense.h"

namespace zvproblems {
namespace {

// Fixes m = 0 and ConKind::None, so the definitions built on it set neither c nor J. The number
// goes into both the name and the source text: 201 gives "tp201".
DenseDef tp(int number, int n, ObjKind o)
{
    return define("tp" + std::to_string(number), n, 0, o, ConKind::None,
                  "Schittkowski 1987, problem " + std::to_string(number));
}

// A separable quadratic with constant Hessian diag(8, 2). The start gives 4 * 9 + 9 = 45.
Problem tp201()
{
    DenseDef d = tp(201, 2, ObjKind::Quadratic);
    d.x0 = {8, 9};
    d.fstar = 0.0;
    d.xstar = {5, 6};
    d.f = [](const double *x) { return 4.0 * sq(x[0] - 5.0) + sq(x[1] - 6.0); };
    d.g = [](const double *x, double *g) {
        g[0] = 8.0 * (x[0] - 5.0);
        g[1] = 2.0 * (x[1] - 6.0);
    };
    d.H = [](const double *, double s, const double *, DenseHess H) {
        H.add(0, 0, 8.0 * s);
        H.add(1, 1, 2.0 * s);
    };
    return fromDense(d);
}

// Here the factor 100 sits on (1 - x0)^2 and not on the valley term, the other way round from
// tp211. The start gives 0.1936 + 484 = 484.1936.
Problem tp206()
{
    DenseDef d = tp(206, 2, ObjKind::Polynomial);
    d.x0 = {-1.2, 1};
    d.fstar = 0.0;
    d.xstar = {1, 1};
    d.f = [](const double *x) { return sq(x[1] - x[0] * x[0]) + 100.0 * sq(1.0 - x[0]); };
    d.g = [](const double *x, double *g) {
        g[0] = -4.0 * x[0] * (x[1] - x[0] * x[0]) - 200.0 * (1.0 - x[0]);
        g[1] = 2.0 * (x[1] - x[0] * x[0]);
    };
    d.H = [](const double *x, double s, const double *, DenseHess H) {
        // Differentiating -4 x0 (x1 - x0^2) gives -4 x1 + 12 x0^2, and the second term adds 200.
        // At (1, 1) the entry is 208 and the determinant 208 * 2 - 16 = 400, so the minimum is
        // strict.
        H.add(0, 0, s * (-4.0 * x[1] + 12.0 * x[0] * x[0] + 200.0));
        H.add(0, 1, -4.0 * s * x[0]);
        H.add(1, 1, 2.0 * s);
    };
    return fromDense(d);
}

// The valley follows x1 = x0^3. At the start the residual is 1 + 1.728 = 2.728, so f = 744.1984 +
// 4.84 = 749.0384.
Problem tp211()
{
    DenseDef d = tp(211, 2, ObjKind::Polynomial);
    d.x0 = {-1.2, 1};
    d.fstar = 0.0;
    d.xstar = {1, 1};
    d.note = "a cubic valley";
    d.f = [](const double *x) { return 100.0 * sq(x[1] - cube(x[0])) + sq(1.0 - x[0]); };
    d.g = [](const double *x, double *g) {
        g[0] = -600.0 * x[0] * x[0] * (x[1] - cube(x[0])) - 2.0 * (1.0 - x[0]);
        g[1] = 200.0 * (x[1] - cube(x[0]));
    };
    d.H = [](const double *x, double s, const double *, DenseHess H) {
        // The first term comes from the product rule and vanishes on the valley floor; off it the
        // entry can turn negative, as at (0.5, 1), where it is -525 + 112.5 + 2 = -410.5. At (1,
        // 1) it is 1802, and the determinant is only 400.
        H.add(0, 0, s * (-1200.0 * x[0] * (x[1] - cube(x[0])) + 1800.0 * std::pow(x[0], 4) + 2.0));
        H.add(0, 1, -600.0 * s * x[0] * x[0]);
        H.add(1, 1, 200.0 * s);
    };
    return fromDense(d);
}

Problem tp240()
{
    DenseDef d = tp(240, 3, ObjKind::Quadratic);
    d.x0 = {100, -1, 2.5};
    d.fstar = 0.0;
    d.xstar = {0, 0, 0};
    d.f = [](const double *x) {
        return sq(x[0] - x[1] + x[2]) + sq(-x[0] + x[1] + x[2]) + sq(x[0] + x[1] - x[2]);
    };
    d.g = [](const double *x, double *g) {
        const double a = x[0] - x[1] + x[2], b = -x[0] + x[1] + x[2], c = x[0] + x[1] - x[2];
        g[0] = 2.0 * (a - b + c);
        g[1] = 2.0 * (-a + b + c);
        g[2] = 2.0 * (a + b - c);
    };
    // Expanded, f is 3 times the sum of squares minus 2 times each pairwise product, hence 6 and
    // -2. The eigenvalues are 8, 8 and 2, so the origin is the only minimiser.
    d.H = [](const double *, double s, const double *, DenseHess H) {
        for (int i = 0; i < 3; ++i) {
            H.add(i, i, 6.0 * s);
            for (int j = i + 1; j < 3; ++j) H.add(i, j, -2.0 * s);
        }
    };
    return fromDense(d);
}

Problem tp256()
{
    DenseDef d = tp(256, 4, ObjKind::Polynomial);
    d.x0 = {3, -1, 0, 1};
    d.fstar = 0.0;
    d.xstar = {0, 0, 0, 0};
    d.note = "Powell's singular function: the Hessian is singular at x*";
    d.f = [](const double *x) {
        return sq(x[0] + 10.0 * x[1]) + 5.0 * sq(x[2] - x[3]) + std::pow(x[1] - 2.0 * x[2], 4) +
               10.0 * std::pow(x[0] - x[3], 4);
    };
    d.g = [](const double *x, double *g) {
        const double a = x[0] + 10.0 * x[1], b = x[2] - x[3], c = x[1] - 2.0 * x[2], e = x[0] - x[3];
        // The factors come from the chain rule: 40 is 10 * 4 from the weighted fourth power, and
        // x3 receives the same term with opposite sign because e = x0 - x3.
        g[0] = 2.0 * a + 40.0 * cube(e);
        g[1] = 20.0 * a + 4.0 * cube(c);
        g[2] = 10.0 * b - 8.0 * cube(c);
        g[3] = -10.0 * b - 40.0 * cube(e);
    };
    d.H = [](const double *x, double s, const double *, DenseHess H) {
        // c2 and e2 are the second derivatives of the two fourth powers in their inner arguments;
        // the factor -2 of x2 then gives -2 c2 and 4 c2 below. Both are zero at the optimum,
        // leaving two singular 2 x 2 blocks. Pairs (0, 2) and (1, 3) are left out because no term
        // couples them.
        const double c2 = 12.0 * sq(x[1] - 2.0 * x[2]), e2 = 120.0 * sq(x[0] - x[3]);
        H.add(0, 0, s * (2.0 + e2));
        H.add(0, 1, 20.0 * s);
        H.add(0, 3, -s * e2);
        H.add(1, 1, s * (200.0 + c2));
        H.add(1, 2, -2.0 * s * c2);
        H.add(2, 2, s * (10.0 + 4.0 * c2));
        H.add(2, 3, -10.0 * s);
        H.add(3, 3, s * (10.0 + e2));
    };
    return fromDense(d);
}

} // namespace

// Appends in list order and keeps what out already holds.
void addTpProblems(std::vector<Problem> &out)
{
    for (auto make : {tp201, tp206, tp211, tp240, tp256}) out.push_back(make());
}

} // namespace zvproblems
