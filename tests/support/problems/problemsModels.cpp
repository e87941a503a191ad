/* problemsModels.cpp -- small LP, QP and QCQP models whose optima follow
 * from the cited textbooks or in closed form (derivation beside each). */
#include "problemDense.h"

namespace zvproblems {
namespace {

/* Linear rows a_i x of the LP and QP models. */
template <int M, int N>
void linearRows(const double (&a)[M][N], const double *x, double *c)
{
    // Each c[i] is cleared before its sum, so nothing is assumed about the caller's buffer. For
    // kWyndor at (2, 6) the rows come out as 2, 12 and 18, so the second and third reach their
    // upper limits.
    for (int i = 0; i < M; ++i) {
        c[i] = 0.0;
        for (int j = 0; j < N; ++j) c[i] += a[i][j] * x[j];
    }
}
// M and N are deduced from the table, so its shape has to agree with the n and m given to
// define(): three rows of two columns for n = 2, m = 3.
template <int M, int N>
void linearJac(const double (&a)[M][N], DenseJac J)
{
    // Zero coefficients are written too, so every entry of J is set. The matrix does not depend on
    // x, which is why no point is passed in.
    for (int i = 0; i < M; ++i)
        for (int j = 0; j < N; ++j) J(i, j) = a[i][j];
}
// Adds no entry: with a linear objective and linear rows, the Hessian of the Lagrangian is zero
// for whatever factor and multipliers are passed.
void noHessian(const double *, double, const double *, DenseHess) {}

/* maximize 3 x0 + 5 x1: x0 <= 4, 2 x1 <= 12, 3 x0 + 2 x1 <= 18, x >= 0. */
const double kWyndor[3][2] = {{1, 0}, {0, 2}, {3, 2}};
// Optimality can be checked by combining rows: 3 x0 + 5 x1 = 1.5 (2 x1) + (3 x0 + 2 x1) <= 1.5 *
// 12 + 18 = 36, with equality at (2, 6).
Problem lpWyndor()
{
    DenseDef d = define("lp-wyndor", 2, 3, ObjKind::Linear, ConKind::Linear,
                        "Hillier & Lieberman, Introduction to Operations Research, the Wyndor Glass example");
    // f, its gradient and fstar are those of the maximization itself; nothing is negated here, so
    // the goal has to be set along with them.
    d.goal = ZLV_OBJGOAL_MAXIMIZE;
    d.xLo = {0, 0};
    d.cLo = minusInf(3);
    d.cUp = {4, 12, 18};
    d.x0 = {0, 0};
    d.fstar = 36.0;
    d.xstar = {2, 6};
    d.note = "maximization";
    d.f = [](const double *x) { return 3.0 * x[0] + 5.0 * x[1]; };
    d.c = [](const double *x, double *c) { linearRows(kWyndor, x, c); };
    d.g = [](const double *, double *g) {
        g[0] = 3.0;
        g[1] = 5.0;
    };
    d.J = [](const double *, DenseJac J) { linearJac(kWyndor, J); };
    d.H = noHessian;
    return fromDense(d);
}

/* maximize 100 x0 + 10 x1 + x2 over the three-dimensional Klee-Minty cube:
 * the optimum is the vertex (0, 0, 10000). */
const double kKleeMinty[3][3] = {{1, 0, 0}, {20, 1, 0}, {200, 20, 1}};
// Since x >= 0, the objective is at most 200 x0 + 20 x1 + x2, which the third row limits to 10000.
// The vertex (0, 0, 10000) reaches that limit.
Problem lpKleeMinty()
{
    DenseDef d = define("lp-kleeminty3", 3, 3, ObjKind::Linear, ConKind::Linear,
                        "Klee & Minty 1972, the cube in dimension 3");
    d.goal = ZLV_OBJGOAL_MAXIMIZE;
    d.xLo = all(3, 0.0);
    d.cLo = minusInf(3);
    d.cUp = {1, 100, 10000};
    d.x0 = {0, 0, 0};
    d.fstar = 10000.0;
    d.xstar = {0, 0, 10000};
    d.note = "maximization; badly scaled rows";
    d.f = [](const double *x) { return 100.0 * x[0] + 10.0 * x[1] + x[2]; };
    d.c = [](const double *x, double *c) { linearRows(kKleeMinty, x, c); };
    d.g = [](const double *, double *g) {
        g[0] = 100.0;
        g[1] = 10.0;
        g[2] = 1.0;
    };
    d.J = [](const double *, DenseJac J) { linearJac(kKleeMinty, J); };
    d.H = noHessian;
    return fromDense(d);
}

/* minimize (x0 - 1)^2 + (x1 - 2.5)^2 over a polygon, x >= 0. */
const double kNw164[3][2] = {{1, -2}, {-1, -2}, {-1, 2}};
// At (1.4, 1.7) only the first row binds: 1.4 - 3.4 = -2. The gradient there is (0.8, -1.6), which
// is 0.8 times that row, and f = 0.16 + 0.64 = 0.8.
Problem qpNw164()
{
    DenseDef d = define("qp-nw16.4", 2, 3, ObjKind::Quadratic, ConKind::Linear,
                        "Nocedal & Wright, Numerical Optimization 2006, example 16.4");
    d.xLo = {0, 0};
    // The rows are stated as a_i x >= lower limit, so the finite values sit in cLo and the upper
    // side stays open, the reverse of the two LPs.
    d.cLo = {-2, -6, -2};
    d.cUp = plusInf(3);
    // The start is a feasible vertex: the rows give 2, -2 and -2, so the third binds together with
    // x1 >= 0, although neither binds at the optimum.
    d.x0 = {2, 0};
    d.fstar = 0.8;
    d.xstar = {1.4, 1.7};
    d.f = [](const double *x) { return sq(x[0] - 1.0) + sq(x[1] - 2.5); };
    d.c = [](const double *x, double *c) { linearRows(kNw164, x, c); };
    d.g = [](const double *x, double *g) {
        g[0] = 2.0 * (x[0] - 1.0);
        g[1] = 2.0 * (x[1] - 2.5);
    };
    d.J = [](const double *, DenseJac J) { linearJac(kNw164, J); };
    // s scales the objective's part of the Hessian. The multipliers go unused because linear rows
    // have no second derivatives.
    d.H = [](const double *, double s, const double *, DenseHess H) {
        H.add(0, 0, 2.0 * s);
        H.add(1, 1, 2.0 * s);
    };
    return fromDense(d);
}

/* minimize x'Gx/2 + c'x subject to x0 + x2 = 3, x1 + x2 = 0; the KKT
 * system gives x* = (2, -1, 1), multipliers (3, -2), f* = -3.5. */
const double kNw162[2][3] = {{1, 0, 1}, {0, 1, 1}};
const double kG162[3][3] = {{6, 2, 1}, {2, 5, 2}, {1, 2, 4}};
const double kC162[3] = {-8, -3, -3};
Problem qpNw162()
{
    DenseDef d = define("qp-nw16.2", 3, 2, ObjKind::Quadratic, ConKind::Linear,
                        "Nocedal & Wright, Numerical Optimization 2006, example 16.2");
    // Equal lower and upper limits make both rows equalities.
    d.cLo = d.cUp = {3, 0};
    d.x0 = {0, 0, 0};
    d.fstar = -3.5;
    d.xstar = {2, -1, 1};
    d.f = [](const double *x) {
        double f = 0.0;
        for (int i = 0; i < 3; ++i) {
            f += kC162[i] * x[i];
            // The double sum meets each off-diagonal pair twice, and the factor 0.5 undoes this.
            // At (2, -1, 1) the quadratic part is 12.5 and the linear part -16, giving -3.5.
            for (int j = 0; j < 3; ++j) f += 0.5 * x[i] * kG162[i][j] * x[j];
        }
        return f;
    };
    d.c = [](const double *x, double *c) { linearRows(kNw162, x, c); };
    d.g = [](const double *x, double *g) {
        for (int i = 0; i < 3; ++i) {
            g[i] = kC162[i];
            // Gx + c is the gradient only because kG162 is symmetric; a change to one off-diagonal
            // entry must be mirrored.
            for (int j = 0; j < 3; ++j) g[i] += kG162[i][j] * x[j];
        }
    };
    d.J = [](const double *, DenseJac J) { linearJac(kNw162, J); };
    d.H = [](const double *, double s, const double *, DenseHess H) {
        // Only the upper triangle is passed, j starting at i, so the pair (0, 1) is added once as
        // 2 s and not again as (1, 0).
        for (int i = 0; i < 3; ++i)
            for (int j = i; j < 3; ++j) H.add(i, j, s * kG162[i][j]);
    };
    return fromDense(d);
}

/* minimize -x0 - x1 on the unit disk: x* = (1, 1)/sqrt(2), f* = -sqrt(2). */
Problem qcqpDisk()
{
    DenseDef d = define("qcqp-disk", 2, 1, ObjKind::Linear, ConKind::Quadratic,
                        "closed form: the linear objective is least where the disk meets its gradient");
    d.cLo = {-kInf};
    d.cUp = {1};
    // The centre is strictly feasible, but the constraint gradient (2 x0, 2 x1) vanishes there, so
    // the Jacobian row starts as zeros.
    d.x0 = {0, 0};
    d.fstar = -std::sqrt(2.0);
    d.xstar = {std::sqrt(0.5), std::sqrt(0.5)};
    d.f = [](const double *x) { return -x[0] - x[1]; };
    d.c = [](const double *x, double *c) { c[0] = x[0] * x[0] + x[1] * x[1]; };
    d.g = [](const double *, double *g) { g[0] = g[1] = -1.0; };
    d.J = [](const double *x, DenseJac J) {
        J(0, 0) = 2.0 * x[0];
        J(0, 1) = 2.0 * x[1];
    };
    // The linear objective adds nothing, so s is ignored. The multiplier enters with a plus sign,
    // as in s f + l c: stationarity gives -1 + 2 l sqrt(0.5) = 0, so l = sqrt(0.5) at the optimum.
    d.H = [](const double *, double, const double *l, DenseHess H) {
        H.add(0, 0, 2.0 * l[0]);
        H.add(1, 1, 2.0 * l[0]);
    };
    return fromDense(d);
}

/* minimize |x - (2, 2, 2)|^2 subject to |x|^2 <= 3: the projection of
 * (2, 2, 2) onto the ball, x* = (1, 1, 1), f* = 3. */
Problem qcqpBall()
{
    DenseDef d = define("qcqp-ball", 3, 1, ObjKind::Quadratic, ConKind::Quadratic,
                        "closed form: projection of (2, 2, 2) onto the ball of radius sqrt(3)");
    d.cLo = {-kInf};
    d.cUp = {3};
    d.x0 = {0, 0, 0};
    // (2, 2, 2) has length sqrt(12), twice the radius sqrt(3), so the projection halves it. Each
    // of the three coordinates then contributes (1 - 2)^2 = 1.
    d.fstar = 3.0;
    d.xstar = {1, 1, 1};
    d.f = [](const double *x) { return sq(x[0] - 2.0) + sq(x[1] - 2.0) + sq(x[2] - 2.0); };
    d.c = [](const double *x, double *c) { c[0] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2]; };
    d.g = [](const double *x, double *g) {
        for (int i = 0; i < 3; ++i) g[i] = 2.0 * (x[i] - 2.0);
    };
    d.J = [](const double *x, DenseJac J) {
        for (int i = 0; i < 3; ++i) J(0, i) = 2.0 * x[i];
    };
    d.H = [](const double *, double s, const double *l, DenseHess H) {
        // Objective and constraint both have curvature 2 along each axis. At the optimum -2 + 2 l
        // = 0 gives l = 1, so with s = 1 each diagonal entry is 4.
        for (int i = 0; i < 3; ++i) H.add(i, i, 2.0 * s + 2.0 * l[0]);
    };
    return fromDense(d);
}

/* minimize x1 over the lens of two disks of radius 2 centred at (0, 0) and
 * (2, 0): the lower corner (1, -sqrt(3)), where both constraints bind. */
Problem qcqpLens()
{
    DenseDef d = define("qcqp-lens", 2, 2, ObjKind::Linear, ConKind::Quadratic,
                        "closed form: lower intersection point of the two circles");
    d.cLo = minusInf(2);
    d.cUp = {4, 4};
    d.x0 = {1, 0};
    d.fstar = -std::sqrt(3.0);
    // Both rows equal 4 here: 1 + 3 and (1 - 2)^2 + 3. By symmetry the multipliers are equal, and
    // their sum is 1 / (2 sqrt(3)).
    d.xstar = {1, -std::sqrt(3.0)};
    d.f = [](const double *x) { return x[1]; };
    d.c = [](const double *x, double *c) {
        c[0] = x[0] * x[0] + x[1] * x[1];
        c[1] = sq(x[0] - 2.0) + x[1] * x[1];
    };
    d.g = [](const double *, double *g) {
        g[0] = 0.0;
        g[1] = 1.0;
    };
    d.J = [](const double *x, DenseJac J) {
        J(0, 0) = 2.0 * x[0];
        J(0, 1) = 2.0 * x[1];
        J(1, 0) = 2.0 * (x[0] - 2.0);
        J(1, 1) = 2.0 * x[1];
    };
    // Shifting the second centre changes the Jacobian but not the curvature, so the two
    // multipliers enter only through their sum.
    d.H = [](const double *, double, const double *l, DenseHess H) {
        H.add(0, 0, 2.0 * (l[0] + l[1]));
        H.add(1, 1, 2.0 * (l[0] + l[1]));
    };
    return fromDense(d);
}

} // namespace

std::vector<Problem> smallModels()
{
    std::vector<Problem> out;
    // The braced list compiles because all the factories share one function type. They are local
    // to this file, so a new model has to be added here to be returned, and the list order is the
    // order of the result.
    for (auto make : {lpWyndor, lpKleeMinty, qpNw164, qpNw162, qcqpDisk, qcqpBall, qcqpLens}) out.push_back(make());
    return out;
}

} // namespace zvproblems
