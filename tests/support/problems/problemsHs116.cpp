/* problemsHs116.cpp -- Hock-Schittkowski problems 116, 118 and 119 (13
 * to 16 variables). Source of every optimum: Hock & Schittkowski (1981). */
#include "problemDense.h"

namespace zvproblems {
namespace {

/* Problem 116: a constraint is a constant plus linear terms plus bilinear
 * terms coef * x_i * x_j (i == j: a square). */
struct Term {
    double coef;
    int i, j; /* j < 0: linear in x_i */
};
// One row of the table. Its value is the constant plus the sum of its terms, and hs116 bounds each
// row below by 0, so a condition p <= q is stored as q - p.
struct Con116 {
    double constant;
    std::vector<Term> terms;
};
// The table is built on the first call and then shared by the constraint, Jacobian and Hessian
// lambdas of hs116, so an edit here changes the three together. Variable indices count from 0.
// Rows 3 and 4 are the two halves of one range: the first needs x[10] + x[11] + x[12] >= 50, the
// second needs the same sum <= 250. Terms with two variables keep i <= j, because the Hessian code
// passes i and j on as row and column.
const std::vector<Con116> &cons116()
{
    static const std::vector<Con116> cons = {
        {0, {{1, 2, -1}, {-1, 1, -1}}},
        {0, {{1, 1, -1}, {-1, 0, -1}}},
        {1, {{-0.002, 6, -1}, {0.002, 7, -1}}},
        {-50, {{1, 10, -1}, {1, 11, -1}, {1, 12, -1}}},
        {250, {{-1, 10, -1}, {-1, 11, -1}, {-1, 12, -1}}},
        {0, {{1, 12, -1}, {-1.262626, 9, -1}, {1.231059, 2, 9}}},
        {0, {{1, 4, -1}, {-0.03475, 1, -1}, {-0.975, 1, 4}, {0.00975, 1, 1}}},
        {0, {{1, 5, -1}, {-0.03475, 2, -1}, {-0.975, 2, 5}, {0.00975, 2, 2}}},
        {0, {{1, 4, 6}, {-1, 0, 7}, {-1, 3, 6}, {1, 3, 7}}},
        {1, {{-0.002, 1, 8}, {-0.002, 4, 7}, {0.002, 0, 7}, {0.002, 5, 8}, {-1, 4, -1}, {-1, 5, -1}}},
        {0, {{1, 1, 8}, {-1, 2, 9}, {-1, 5, 8}, {-500, 1, -1}, {500, 5, -1}, {1, 1, 9}}},
        {-0.9, {{1, 1, -1}, {-0.002, 1, 9}, {0.002, 2, 9}}},
        {0, {{1, 3, -1}, {-0.03475, 0, -1}, {-0.975, 0, 3}, {0.00975, 0, 0}}},
        {0, {{1, 10, -1}, {-1.262626, 7, -1}, {1.231059, 0, 7}}},
        {0, {{1, 11, -1}, {-1.262626, 8, -1}, {1.231059, 1, 8}}},
    };
    return cons;
}

Problem hs116()
{
    // 13 variables and 15 rows: the bound vectors, the literal 13 in the gradient and the number
    // of rows in cons116 must change together.
    DenseDef d = hs(116, 13, 15, ObjKind::Linear, ConKind::Quadratic);
    d.xLo = {0.1, 0.1, 0.1, 0.0001, 0.1, 0.1, 0.1, 0.1, 500, 0.1, 1, 0.0001, 0.0001};
    d.xUp = {1, 1, 1, 0.1, 0.9, 0.9, 1000, 1000, 1000, 500, 150, 150, 150};
    d.cLo = all(15, 0.0);
    d.cUp = plusInf(15);
    // This start breaks row 4 of the table: x[10] + x[11] + x[12] is 450, so the row gives 250 -
    // 450 = -200.
    d.x0 = {0.5, 0.8, 0.9, 0.1, 0.14, 0.5, 489, 80, 650, 450, 150, 150, 150};
    /* The 1981 book prints 97.588409 at the point below, 1e-5 relative above
     * the converged optimum; Schittkowski's revised list gives 97.5875096,
     * which an independent solver confirms to 4e-7. */
    d.source = "Hock & Schittkowski 1981, problem 116, as revised by Schittkowski (2009)";
    d.fstar = 97.5875096;
    // The objective at this point is 20.23413 + 77.34755 + 0.00673 = 97.58841, not fstar, so a
    // comparison of the two has to allow a gap of about 0.0009.
    d.xstar = {0.8037703, 0.8999860, 0.9709724, 0.1000000, 0.1908154, 0.4605717, 574.0803,
               74.08043,  500.0162,  0.1000000, 20.23413,  77.34755,  0.006730159};
    d.note = "three-stage membrane separation; badly scaled; x* is the 1981 point (f = 97.588409)";
    d.f = [](const double *x) { return x[10] + x[11] + x[12]; };
    d.c = [](const double *x, double *c) {
        const auto &cons = cons116();
        for (size_t i = 0; i < cons.size(); ++i) {
            c[i] = cons[i].constant;
            // The test on t.j comes before the read, so a linear term multiplies by 1.0 and x[-1]
            // is never touched.
            for (const Term &t : cons[i].terms) c[i] += t.coef * x[t.i] * (t.j >= 0 ? x[t.j] : 1.0);
        }
    };
    d.g = [](const double *, double *g) {
        for (int j = 0; j < 13; ++j) g[j] = j >= 10 ? 1.0 : 0.0;
    };
    d.J = [](const double *x, DenseJac J) {
        const auto &cons = cons116();
        for (size_t i = 0; i < cons.size(); ++i)
            for (const Term &t : cons[i].terms) {
                const int r = static_cast<int>(i);
                if (t.j < 0) {
                    // Entries are added and never cleared here, because two terms of a row can
                    // share a column. The matrix therefore has to hold zeros on entry.
                    J(r, t.i) += t.coef;
                } else {
                    // Product rule, one addition per factor. For a square both lines hit the same
                    // entry: {0.00975, 1, 1} adds 0.00975 * x[1] twice, which is the right
                    // derivative 0.0195 * x[1].
                    J(r, t.i) += t.coef * x[t.j];
                    J(r, t.j) += t.coef * x[t.i];
                }
            }
    };
    // The objective is linear, so its weight goes unnamed and unused. Only the constraints
    // contribute, each scaled by its multiplier l[i].
    d.H = [](const double *, double, const double *l, DenseHess H) {
        const auto &cons = cons116();
        for (size_t i = 0; i < cons.size(); ++i)
            for (const Term &t : cons[i].terms)
                if (t.j >= 0) H.add(t.i, t.j, (t.i == t.j ? 2.0 : 1.0) * t.coef * l[i]);
    };
    return fromDense(d);
}

/* Problem 118: five periods of three goods; linear and quadratic cost. */
const double kLin118[3] = {2.3, 1.7, 2.2};
// Both cost tables are indexed by good. Variable j belongs to good j % 3 in period j / 3, so x[7]
// is good 1 of period 2.
const double kQuad118[3] = {0.0001, 0.0001, 0.00015};

Problem hs118()
{
    DenseDef d = hs(118, 15, 17, ObjKind::Quadratic, ConKind::Linear);
    // The first period has its own tighter bounds; the loop below appends the common bounds of the
    // other four periods, which brings both vectors to 15 entries.
    d.xLo = {8, 43, 3};
    d.xUp = {21, 57, 16};
    for (int k = 1; k < 5; ++k) {
        d.xLo.insert(d.xLo.end(), {0, 0, 0});
        d.xUp.insert(d.xUp.end(), {90, 120, 60});
    }
    /* Rows 0..11: the change of each good between periods, 12..16: demand. */
    for (int k = 1; k < 5; ++k) {
        // The row carries an offset of 7, so the range 0..13 allows a change from -7 to +6, and
        // 0..14 allows -7 to +7.
        d.cLo.insert(d.cLo.end(), {0, 0, 0});
        d.cUp.insert(d.cUp.end(), {13, 14, 13});
    }
    for (double demand : {60, 50, 70, 85, 100}) {
        d.cLo.push_back(demand);
        d.cUp.push_back(kInf);
    }
    d.x0 = {20, 55, 15, 20, 60, 20, 20, 60, 20, 20, 60, 20, 20, 60, 20};
    // At xstar the linear costs give 41.4 + 535.5 + 85.8 = 662.7 and the quadratic ones 0.01 +
    // 2.0335 + 0.07695, together 664.82045.
    d.fstar = 664.8204500;
    d.xstar = {8, 49, 3, 1, 56, 0, 1, 63, 6, 3, 70, 12, 5, 77, 18};
    d.note = "ranged linear constraints";
    d.f = [](const double *x) {
        double f = 0.0;
        for (int j = 0; j < 15; ++j) f += kLin118[j % 3] * x[j] + kQuad118[j % 3] * x[j] * x[j];
        return f;
    };
    d.c = [](const double *x, double *c) {
        for (int k = 1; k < 5; ++k)
            for (int r = 0; r < 3; ++r) c[3 * (k - 1) + r] = x[3 * k + r] - x[3 * (k - 1) + r] + 7.0;
        for (int k = 0; k < 5; ++k) c[12 + k] = x[3 * k] + x[3 * k + 1] + x[3 * k + 2];
    };
    d.g = [](const double *x, double *g) {
        for (int j = 0; j < 15; ++j) g[j] = kLin118[j % 3] + 2.0 * kQuad118[j % 3] * x[j];
    };
    d.J = [](const double *, DenseJac J) {
        for (int k = 1; k < 5; ++k)
            for (int r = 0; r < 3; ++r) {
                J(3 * (k - 1) + r, 3 * k + r) = 1.0;
                J(3 * (k - 1) + r, 3 * (k - 1) + r) = -1.0;
            }
        for (int k = 0; k < 5; ++k)
            for (int r = 0; r < 3; ++r) J(12 + k, 3 * k + r) = 1.0;
    };
    d.H = [](const double *, double s, const double *, DenseHess H) {
        for (int j = 0; j < 15; ++j) H.add(j, j, 2.0 * s * kQuad118[j % 3]);
    };
    return fromDense(d);
}

/* Problem 119: sum over the pairs (i, j) of A of u_i u_j with
 * u_i = x_i^2 + x_i + 1, subject to B x = c. */
const int kPairs119[][2] = {{1, 1},   {1, 4},   {1, 7},   {1, 8},   {1, 16},  {2, 2},   {2, 3},   {2, 7},
                            {2, 10},  {3, 3},   {3, 7},   {3, 9},   {3, 10},  {3, 14},  {4, 4},   {4, 7},
                            {4, 11},  {4, 15},  {5, 5},   {5, 6},   {5, 10},  {5, 12},  {5, 16},  {6, 6},
                            {6, 8},   {6, 15},  {7, 7},   {7, 11},  {7, 13},  {8, 8},   {8, 10},  {8, 15},
                            {9, 9},   {9, 12},  {9, 16},  {10, 10}, {10, 14}, {11, 11}, {11, 13}, {12, 12},
                            {12, 14}, {13, 13}, {13, 14}, {14, 14}, {15, 15}, {16, 16}};
const double kB119[8][16] = {
    {0.22, 0.20, 0.19, 0.25, 0.15, 0.11, 0.12, 0.13, 1, 0, 0, 0, 0, 0, 0, 0},
    {-1.46, 0, -1.30, 1.82, -1.15, 0, 0.80, 0, 0, 1, 0, 0, 0, 0, 0, 0},
    {1.29, -0.89, 0, 0, -1.16, -0.96, 0, -0.49, 0, 0, 1, 0, 0, 0, 0, 0},
    {-1.10, -1.06, 0.95, -0.54, 0, -1.78, -0.41, 0, 0, 0, 0, 1, 0, 0, 0, 0},
    {0, 0, 0, -1.43, 1.51, 0.59, -0.33, -0.43, 0, 0, 0, 0, 1, 0, 0, 0},
    {0, -1.72, -0.33, 0, 1.62, 1.24, 0.21, -0.26, 0, 0, 0, 0, 0, 1, 0, 0},
    {1.12, 0, 0, 0.31, 0, 0, 1.12, 0, -0.36, 0, 0, 0, 0, 0, 1, 0},
    {0, 0.45, 0.26, -1.10, 0.58, 0, -1.03, 0.10, 0, 0, 0, 0, 0, 0, 0, 1}};

// The derivatives below use u' = 2x + 1 and u'' = 2 written out, so a change to this formula must
// be carried into the gradient and the Hessian.
double u119(double x) { return x * x + x + 1.0; }

Problem hs119()
{
    DenseDef d = hs(119, 16, 8, ObjKind::Polynomial, ConKind::Linear);
    d.xLo = all(16, 0.0);
    d.xUp = all(16, 5.0);
    // Equal lower and upper limits make each row an equality. The right-hand side stays in the
    // limits, so the constraint lambda returns plain B x.
    d.cLo = d.cUp = {2.5, 1.1, -3.1, -3.5, 1.3, 2.1, 2.3, -1.5};
    d.x0 = all(16, 10.0);
    d.fstar = 244.899698;
    d.xstar = {0.03984735, 0.7919832, 0.2028703, 0.8443579, 1.269906, 0.9347387, 1.681962, 0.1553009,
               1.567870,   0.0,       0.0,       0.0,       0.6602041, 0.0,     0.6742559, 0.0};
    d.note = "Colville's problem 7; the start point violates the bounds";
    d.f = [](const double *x) {
        double f = 0.0;
        // The pairs count variables from 1, hence the - 1 on each index.
        for (const auto &p : kPairs119) f += u119(x[p[0] - 1]) * u119(x[p[1] - 1]);
        return f;
    };
    d.c = [](const double *x, double *c) {
        for (int i = 0; i < 8; ++i) {
            c[i] = 0.0;
            for (int j = 0; j < 16; ++j) c[i] += kB119[i][j] * x[j];
        }
    };
    d.g = [](const double *x, double *g) {
        for (int j = 0; j < 16; ++j) g[j] = 0.0;
        for (const auto &p : kPairs119) {
            const int a = p[0] - 1, b = p[1] - 1;
            // A pair (a, a) passes through both additions and collects 2 u u'. With x = 10, u is
            // 111 and u' is 21, so each line adds 2331.
            g[a] += (2.0 * x[a] + 1.0) * u119(x[b]);
            g[b] += u119(x[a]) * (2.0 * x[b] + 1.0);
        }
    };
    d.J = [](const double *, DenseJac J) {
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 16; ++j) J(i, j) = kB119[i][j];
    };
    d.H = [](const double *x, double s, const double *, DenseHess H) {
        for (const auto &p : kPairs119) {
            const int a = p[0] - 1, b = p[1] - 1;
            const double da = 2.0 * x[a] + 1.0, db = 2.0 * x[b] + 1.0;
            if (a == b) {
                // The second derivative of u * u is 2 u'^2 + 2 u u'', and u'' = 2 turns the last
                // part into 4u.
                H.add(a, a, s * (2.0 * da * da + 4.0 * u119(x[a])));
            } else {
                // For two different variables each diagonal entry is u'' of one factor times the
                // other factor, and the mixed entry is the product of the two slopes.
                H.add(a, a, s * 2.0 * u119(x[b]));
                H.add(b, b, s * 2.0 * u119(x[a]));
                H.add(a, b, s * da * db);
            }
        }
    };
    return fromDense(d);
}

} // namespace

// Appends the problems in list order and leaves existing entries of out alone. The builders have
// internal linkage, so a new one reaches other code only if it is listed here.
void addHs116(std::vector<Problem> &out)
{
    for (auto make : {hs116, hs118, hs119}) out.push_back(make());
}

} // namespace zvproblems
