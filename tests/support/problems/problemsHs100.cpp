/* problemsHs100.cpp -- Hock-Schittkowski problems 100 to 113 (seven to ten
 * variables, several with data tables). Source of every optimum:
 * Hock & Schittkowski (1981), except where a problem says otherwise. */
#include "problemDense.h"

namespace zvproblems {
namespace {

// The start is feasible: the constraints are 13, 265, 171 and 4, and f = 714. The powers are
// written out by hand in the derivatives, so a changed coefficient in f or c has to be carried
// through g, J and H as well.
Problem hs100()
{
    DenseDef d = hs(100, 7, 4, ObjKind::Polynomial, ConKind::Polynomial);
    d.cLo = all(4, 0.0);
    d.cUp = plusInf(4);
    d.x0 = {1, 2, 0, 4, 0, 1, 1};
    d.fstar = 680.6300573;
    d.xstar = {2.330499, 1.951372, -0.4775414, 4.365726, -0.6244870, 1.038131, 1.594227};
    d.f = [](const double *x) {
        return sq(x[0] - 10.0) + 5.0 * sq(x[1] - 12.0) + std::pow(x[2], 4) + 3.0 * sq(x[3] - 11.0) +
               10.0 * std::pow(x[4], 6) + 7.0 * x[5] * x[5] + std::pow(x[6], 4) - 4.0 * x[5] * x[6] - 10.0 * x[5] -
               8.0 * x[6];
    };
    d.c = [](const double *x, double *c) {
        c[0] = 127.0 - 2.0 * x[0] * x[0] - 3.0 * std::pow(x[1], 4) - x[2] - 4.0 * x[3] * x[3] - 5.0 * x[4];
        c[1] = 282.0 - 7.0 * x[0] - 3.0 * x[1] - 10.0 * x[2] * x[2] - x[3] + x[4];
        c[2] = 196.0 - 23.0 * x[0] - x[1] * x[1] - 6.0 * x[5] * x[5] + 8.0 * x[6];
        c[3] = -4.0 * x[0] * x[0] - x[1] * x[1] + 3.0 * x[0] * x[1] - 2.0 * x[2] * x[2] - 5.0 * x[5] + 11.0 * x[6];
    };
    d.g = [](const double *x, double *g) {
        g[0] = 2.0 * (x[0] - 10.0);
        g[1] = 10.0 * (x[1] - 12.0);
        g[2] = 4.0 * cube(x[2]);
        g[3] = 6.0 * (x[3] - 11.0);
        g[4] = 60.0 * std::pow(x[4], 5);
        g[5] = 14.0 * x[5] - 4.0 * x[6] - 10.0;
        g[6] = 4.0 * cube(x[6]) - 4.0 * x[5] - 8.0;
    };
    // Only nonzero entries are written; the code counts on the others being zero when the callback
    // is entered. Row 0, for example, leaves out columns 5 and 6.
    d.J = [](const double *x, DenseJac J) {
        J(0, 0) = -4.0 * x[0];
        J(0, 1) = -12.0 * cube(x[1]);
        J(0, 2) = -1.0;
        J(0, 3) = -8.0 * x[3];
        J(0, 4) = -5.0;
        J(1, 0) = -7.0;
        J(1, 1) = -3.0;
        J(1, 2) = -20.0 * x[2];
        J(1, 3) = -1.0;
        J(1, 4) = 1.0;
        J(2, 0) = -23.0;
        J(2, 1) = -2.0 * x[1];
        J(2, 5) = -12.0 * x[5];
        J(2, 6) = 8.0;
        J(3, 0) = -8.0 * x[0] + 3.0 * x[1];
        J(3, 1) = -2.0 * x[1] + 3.0 * x[0];
        J(3, 2) = -4.0 * x[2];
        J(3, 5) = -5.0;
        J(3, 6) = 11.0;
    };
    // Sums s times the objective's second derivatives and l[i] times those of c[i], with a plus
    // sign. Linear terms such as -5 x[4] leave no trace.
    d.H = [](const double *x, double s, const double *l, DenseHess H) {
        H.add(0, 0, 2.0 * s - 4.0 * l[0] - 8.0 * l[3]);
        H.add(0, 1, 3.0 * l[3]);
        H.add(1, 1, 10.0 * s - 36.0 * x[1] * x[1] * l[0] - 2.0 * l[2] - 2.0 * l[3]);
        H.add(2, 2, 12.0 * s * x[2] * x[2] - 20.0 * l[1] - 4.0 * l[3]);
        H.add(3, 3, 6.0 * s - 8.0 * l[0]);
        // The sixth power makes this entry and its gradient component zero at x[4] = 0, which is
        // the start value. The first Hessian is therefore singular, and a solver gets no curvature
        // in x[4].
        H.add(4, 4, 300.0 * s * std::pow(x[4], 4));
        H.add(5, 5, 14.0 * s - 12.0 * l[2]);
        H.add(5, 6, -4.0 * s);
        H.add(6, 6, 12.0 * s * x[6] * x[6]);
    };
    return fromDense(d);
}

/* 0.4 a^0.67 b^-0.67 with its derivatives, for problem 104. */
struct PowerTerm {
    // v is the value; the suffixes name the variables of differentiation, so dab is the mixed
    // second derivative.
    double v, da, db, daa, dab, dbb;
    // Both arguments must be positive, because std::pow gives NaN for a negative base with a
    // fractional exponent; the bounds of problem 104 start at 0.1. The term depends only on a / b,
    // which ties the derivatives together. At a = b = 1 they are da = 0.268, db = -0.268, daa =
    // -0.08844, dab = -0.17956 and dbb = 0.44756, and daa + 2 dab + dbb = 0.
    PowerTerm(double a, double b)
    {
        const double k = 0.4 * 0.67;
        v = 0.4 * std::pow(a, 0.67) * std::pow(b, -0.67);
        da = k * std::pow(a, -0.33) * std::pow(b, -0.67);
        db = -k * std::pow(a, 0.67) * std::pow(b, -1.67);
        daa = -0.33 * k * std::pow(a, -1.33) * std::pow(b, -0.67);
        dab = -0.67 * k * std::pow(a, -0.33) * std::pow(b, -1.67);
        dbb = 1.67 * k * std::pow(a, 0.67) * std::pow(b, -2.67);
    }
};

// Also serves as constraint 4 of hs104, so the objective and the constraint cannot drift apart. At
// the start both ratios, 6 / 1 and 3 / 0.5, are 6, so the two power terms agree and f is about
// 3.657.
double f104(const double *x) { return PowerTerm(x[0], x[6]).v + PowerTerm(x[1], x[7]).v + 10.0 - x[0] - x[1]; }

/* 1 - 4 a / b - 2 a^-0.71 / b - 0.0588 a^-1.3 c: constraints 3 and 4. */
double u104(double a, double b, double c) { return 1.0 - 4.0 * a / b - 2.0 * std::pow(a, -0.71) / b - 0.0588 * std::pow(a, -1.3) * c; }
// Writes the three partial derivatives straight through the pointers and replaces what was there.
// The factor 1.42 is 2 * 0.71, from differentiating a^-0.71. The arguments a and b must be
// nonzero, and a must be positive.
void u104Grad(double a, double b, double c, double *ga, double *gb, double *gc)
{
    *ga = -4.0 / b + 1.42 * std::pow(a, -1.71) / b + 0.0588 * 1.3 * std::pow(a, -2.3) * c;
    *gb = 4.0 * a / (b * b) + 2.0 * std::pow(a, -0.71) / (b * b);
    *gc = -0.0588 * std::pow(a, -1.3);
}
// Takes the indices of a, b and c in x, so one function serves both constraints. They must be
// given in rising order to keep row <= column, as the other add calls do. The term is linear in c
// and has no product of b and c, so (ib, ic) and (ic, ic) receive nothing.
void u104Hess(const double *x, int ia, int ib, int ic, double l, DenseHess H)
{
    const double a = x[ia], b = x[ib], c = x[ic];
    H.add(ia, ia, l * (-1.42 * 1.71 * std::pow(a, -2.71) / b - 0.0588 * 1.3 * 2.3 * std::pow(a, -3.3) * c));
    H.add(ia, ib, l * (4.0 / (b * b) - 1.42 * std::pow(a, -1.71) / (b * b)));
    H.add(ia, ic, l * 0.0588 * 1.3 * std::pow(a, -2.3));
    H.add(ib, ib, l * (-8.0 * a / cube(b) - 4.0 * std::pow(a, -0.71) / cube(b)));
}

Problem hs104()
{
    DenseDef d = hs(104, 8, 5, ObjKind::General, ConKind::General);
    d.xLo = all(8, 0.1);
    d.xUp = all(8, 10.0);
    // The first four constraints are one-sided, while the last has two finite ends, 0.1 and 4.2.
    // The optimum 3.951 lies strictly between them, so this range is inactive there.
    d.cLo = {0, 0, 0, 0, 0.1};
    d.cUp = {kInf, kInf, kInf, kInf, 4.2};
    d.x0 = {6, 3, 0.4, 0.2, 6, 6, 1, 0.5};
    d.fstar = 3.9511634396;
    d.xstar = {6.465114, 2.232709, 0.6673975, 0.5957564, 5.932676, 5.527235, 1.013322, 0.4006682};
    d.note = "signomial; the objective is also a ranged constraint";
    d.f = f104;
    d.c = [](const double *x, double *c) {
        c[0] = 1.0 - 0.0588 * x[4] * x[6] - 0.1 * x[0];
        c[1] = 1.0 - 0.0588 * x[5] * x[7] - 0.1 * x[0] - 0.1 * x[1];
        c[2] = u104(x[2], x[4], x[6]);
        c[3] = u104(x[3], x[5], x[7]);
        c[4] = f104(x);
    };
    d.g = [](const double *x, double *g) {
        const PowerTerm t1(x[0], x[6]), t2(x[1], x[7]);
        // Clears the whole gradient first, because x[2] to x[5] do not occur in the objective and
        // would otherwise keep old values.
        for (int i = 0; i < 8; ++i) g[i] = 0.0;
        g[0] = t1.da - 1.0;
        g[1] = t2.da - 1.0;
        g[6] = t1.db;
        g[7] = t2.db;
    };
    d.J = [](const double *x, DenseJac J) {
        const PowerTerm t1(x[0], x[6]), t2(x[1], x[7]);
        J(0, 0) = -0.1;
        J(0, 4) = -0.0588 * x[6];
        J(0, 6) = -0.0588 * x[4];
        J(1, 0) = -0.1;
        J(1, 1) = -0.1;
        J(1, 5) = -0.0588 * x[7];
        J(1, 7) = -0.0588 * x[5];
        // The addresses of matrix entries are passed on, which requires J(i, j) to return a
        // reference to storage. The columns repeat the argument order: a is x[2], b is x[4] and c
        // is x[6].
        u104Grad(x[2], x[4], x[6], &J(2, 2), &J(2, 4), &J(2, 6));
        u104Grad(x[3], x[5], x[7], &J(3, 3), &J(3, 5), &J(3, 7));
        // Row 4 repeats the objective gradient, because c[4] is f104 itself.
        J(4, 0) = t1.da - 1.0;
        J(4, 1) = t2.da - 1.0;
        J(4, 6) = t1.db;
        J(4, 7) = t2.db;
    };
    d.H = [](const double *x, double s, const double *l, DenseHess H) {
        const PowerTerm t1(x[0], x[6]), t2(x[1], x[7]);
        // Objective and last constraint have the same second derivatives, so their weights are
        // merged and each block is added once. With s = 1 and l[4] = 0.5 the power terms are
        // scaled by 1.5.
        const double w = s + l[4];
        H.add(0, 0, w * t1.daa);
        H.add(0, 6, w * t1.dab);
        H.add(6, 6, w * t1.dbb);
        H.add(1, 1, w * t2.daa);
        H.add(1, 7, w * t2.dab);
        H.add(7, 7, w * t2.dbb);
        H.add(4, 6, -0.0588 * l[0]);
        H.add(5, 7, -0.0588 * l[1]);
        u104Hess(x, 2, 4, 6, l[2], H);
        u104Hess(x, 3, 5, 7, l[3], H);
    };
    return fromDense(d);
}

// At the start the constraints are 0.125, 0.0625, 0.25, about 166667, -62500 and 0. The first
// three and the last three thus differ by orders of magnitude, and c[4] is violated, so one
// absolute tolerance means very different things for different rows.
Problem hs106()
{
    DenseDef d = hs(106, 8, 6, ObjKind::Linear, ConKind::Quadratic);
    d.xLo = {100, 1000, 1000, 10, 10, 10, 10, 10};
    d.xUp = {10000, 10000, 10000, 1000, 1000, 1000, 1000, 1000};
    d.cLo = all(6, 0.0);
    d.cUp = plusInf(6);
    d.x0 = {5000, 5000, 5000, 200, 350, 150, 225, 425};
    /* The 1981 book prints 7049.330923 at (579.3167, 1359.943, 5110.071, ...),
     * a point short of the optimum by 1.2e-5 relative; Schittkowski's
     * revised list of the collection gives the converged value, which an
     * independent solver reaches to 1e-8. */
    d.source = "Hock & Schittkowski 1981, problem 106, as revised by Schittkowski (2009)";
    d.fstar = 7049.2480205;
    d.xstar = {579.306685, 1359.97068, 5109.97061, 182.017700, 295.601173, 217.982300, 286.416526, 395.601173};
    d.note = "heat exchanger design; badly scaled; the 1981 value 7049.330923 is not optimal";
    d.f = [](const double *x) { return x[0] + x[1] + x[2]; };
    d.c = [](const double *x, double *c) {
        c[0] = 1.0 - 0.0025 * (x[3] + x[5]);
        c[1] = 1.0 - 0.0025 * (x[4] + x[6] - x[3]);
        c[2] = 1.0 - 0.01 * (x[7] - x[4]);
        c[3] = x[0] * x[5] - 833.33252 * x[3] - 100.0 * x[0] + 83333.333;
        c[4] = x[1] * x[6] - 1250.0 * x[4] - x[1] * x[3] + 1250.0 * x[3];
        c[5] = x[2] * x[7] - 1250000.0 - x[2] * x[4] + 2500.0 * x[4];
    };
    d.g = [](const double *, double *g) {
        // The objective is the sum of the first three variables; the other five affect it only
        // through the constraints.
        for (int i = 0; i < 8; ++i) g[i] = i < 3 ? 1.0 : 0.0;
    };
    d.J = [](const double *x, DenseJac J) {
        J(0, 3) = J(0, 5) = -0.0025;
        J(1, 3) = 0.0025;
        J(1, 4) = J(1, 6) = -0.0025;
        J(2, 4) = 0.01;
        J(2, 7) = -0.01;
        J(3, 0) = x[5] - 100.0;
        J(3, 3) = -833.33252;
        J(3, 5) = x[0];
        J(4, 1) = x[6] - x[3];
        J(4, 3) = -x[1] + 1250.0;
        J(4, 4) = -1250.0;
        J(4, 6) = x[1];
        J(5, 2) = x[7] - x[4];
        J(5, 4) = -x[2] + 2500.0;
        J(5, 7) = x[2];
    };
    // Curvature comes only from the products in c[3], c[4] and c[5]. The diagonal stays empty, so
    // with any of these multipliers nonzero the matrix is indefinite.
    d.H = [](const double *, double, const double *l, DenseHess H) {
        H.add(0, 5, l[3]);
        H.add(1, 6, l[4]);
        H.add(1, 3, -l[4]);
        H.add(2, 7, l[5]);
        H.add(2, 4, -l[5]);
    };
    return fromDense(d);
}

/* Problem 108: nine constraints 1 - (xa - xb)^2 - (xc - xd)^2 >= 0 (index
 * -1: the term is absent, or its second variable is zero) and four
 * bilinear ones. */
struct Square {
    // Stands for the difference x[a] - x[b]. With b = -1 it is just x[a]; with a = -1 the entry is
    // a placeholder and has to be skipped.
    int a, b;
};
// Row i holds the two squares subtracted from 1 in constraint i. The row {{0, -1}, {1, 8}}, for
// instance, gives c[3] = 1 - x[0]^2 - (x[1] - x[8])^2. The -1 pair in the second row leaves c[1] =
// 1 - x[8]^2.
const Square kSquares108[9][2] = {{{2, -1}, {3, -1}}, {{8, -1}, {-1, -1}}, {{4, -1}, {5, -1}},
                                  {{0, -1}, {1, 8}},  {{0, 4}, {1, 5}},    {{0, 6}, {1, 7}},
                                  {{2, 4}, {3, 5}},   {{2, 6}, {3, 7}},    {{6, -1}, {7, 8}}};
// One product coef * x[i] * x[j] that is added to constraint con. Keeping i below j matters,
// because the Hessian callback uses the pair as row and column.
struct Bilinear {
    int con;
    double coef;
    int i, j;
};
// Constraints 9 and 12 take two entries each, 10 and 11 one: c[9] = x[0] x[3] - x[1] x[2] and
// c[11] = -x[4] x[8].
const Bilinear kBilinear108[6] = {{9, 1, 0, 3}, {9, -1, 1, 2}, {10, 1, 2, 8}, {11, -1, 4, 8}, {12, 1, 4, 7}, {12, -1, 5, 6}};

// Handles b = -1 but not a = -1, which would read x[-1]; callers test s.a first.
double diff108(const double *x, Square s) { return x[s.a] - (s.b >= 0 ? x[s.b] : 0.0); }

Problem hs108()
{
    DenseDef d = hs(108, 9, 13, ObjKind::Quadratic, ConKind::Quadratic);
    d.xLo = minusInf(9);
    // Only the last variable is bounded below. The line must follow the fill with minusInf, which
    // would otherwise overwrite it.
    d.xLo[8] = 0.0;
    d.cLo = all(13, 0.0);
    d.cUp = plusInf(13);
    d.x0 = all(9, 1.0);
    d.fstar = -std::sqrt(3.0) / 2.0;
    d.xstar = {0.8841292, 0.4672425, 0.03742076, 0.9992996, 0.8841292, 0.4672424, 0.03742076, 0.9992996, 0.0};
    d.localOptima = {-0.6749814346};
    d.note = "largest hexagon of diameter one; nonconvex, several local solutions (f = -0.6749814 is one)";
    // The bracket is the sum of c[9] to c[12], so f <= 0 at any feasible point. At xstar c[9] and
    // c[12] are each about 0.8660 and the products with x[8] vanish, which gives -sqrt(3) / 2.
    d.f = [](const double *x) {
        return -0.5 * (x[0] * x[3] - x[1] * x[2] + x[2] * x[8] - x[4] * x[8] + x[4] * x[7] - x[5] * x[6]);
    };
    d.c = [](const double *x, double *c) {
        for (int i = 0; i < 9; ++i) {
            c[i] = 1.0;
            for (const Square &s : kSquares108[i])
                if (s.a >= 0) c[i] -= sq(diff108(x, s));
        }
        // The bilinear constraints are built up by addition, so they must be reset before the next
        // loop; the output array may hold values from an earlier call.
        for (int i = 9; i < 13; ++i) c[i] = 0.0;
        for (const Bilinear &b : kBilinear108) c[b.con] += b.coef * x[b.i] * x[b.j];
    };
    d.g = [](const double *x, double *g) {
        g[0] = -0.5 * x[3];
        g[1] = 0.5 * x[2];
        g[2] = 0.5 * x[1] - 0.5 * x[8];
        g[3] = -0.5 * x[0];
        g[4] = 0.5 * x[8] - 0.5 * x[7];
        g[5] = 0.5 * x[6];
        g[6] = 0.5 * x[5];
        g[7] = -0.5 * x[4];
        g[8] = -0.5 * x[2] + 0.5 * x[4];
    };
    // Walks the same two tables as the constraint callback, so a changed table entry reaches
    // values and derivatives together. It adds into J and therefore needs zeroed entries on entry.
    d.J = [](const double *x, DenseJac J) {
        for (int i = 0; i < 9; ++i)
            for (const Square &s : kSquares108[i]) {
                if (s.a < 0) continue;
                const double t = 2.0 * diff108(x, s);
                // Differentiating -(x[a] - x[b])^2 gives -t for x[a] and +t for x[b], with t twice
                // the difference. With x[a] = 3 and x[b] = 1, t is 4 and the entries are -4 and 4.
                J(i, s.a) -= t;
                if (s.b >= 0) J(i, s.b) += t;
            }
        for (const Bilinear &b : kBilinear108) {
            J(b.con, b.i) += b.coef * x[b.j];
            J(b.con, b.j) += b.coef * x[b.i];
        }
    };
    // All terms are quadratic, so the matrix does not depend on x. The first six calls are the
    // objective; the table loops then add the multiplier terms, partly to the same entries: (0, 3)
    // ends as -0.5 s + l[9].
    d.H = [](const double *, double s, const double *l, DenseHess H) {
        H.add(0, 3, -0.5 * s);
        H.add(1, 2, 0.5 * s);
        H.add(2, 8, -0.5 * s);
        H.add(4, 8, 0.5 * s);
        H.add(4, 7, -0.5 * s);
        H.add(5, 6, 0.5 * s);
        for (int i = 0; i < 9; ++i)
            for (const Square &q : kSquares108[i]) {
                if (q.a < 0) continue;
                // Several constraints meet in one diagonal entry, so these calls rely on
                // summation. For (8, 8) rows 1, 3 and 8 contribute, which gives -2 (l[1] + l[3] +
                // l[8]).
                H.add(q.a, q.a, -2.0 * l[i]);
                if (q.b >= 0) {
                    H.add(q.b, q.b, -2.0 * l[i]);
                    H.add(q.a, q.b, 2.0 * l[i]);
                }
            }
        for (const Bilinear &b : kBilinear108) H.add(b.i, b.j, b.coef * l[b.con]);
    };
    return fromDense(d);
}

Problem hs110()
{
    DenseDef d = hs(110, 10, 0, ObjKind::General, ConKind::Bounds);
    // The bounds keep x[i] - 2 and 10 - x[i] at 0.001 or more. Outside them the logarithms can
    // become infinite or NaN, so the functions need iterates that respect the bounds.
    d.xLo = all(10, 2.001);
    d.xUp = all(10, 9.999);
    d.x0 = all(10, 9.0);
    d.fstar = -45.77846971;
    d.xstar = all(10, 9.35025655);
    // Treats the ten variables alike, which is why start and optimum have equal components. At 9
    // the second logarithm is zero, the squares sum to 10 * ln(7)^2 = 37.866 and the product term
    // is 9^2 = 81, so f is about -43.134.
    d.f = [](const double *x) {
        double s = 0.0, p = 1.0;
        for (int i = 0; i < 10; ++i) {
            s += sq(std::log(x[i] - 2.0)) + sq(std::log(10.0 - x[i]));
            p *= x[i];
        }
        return s - std::pow(p, 0.2);
    };
    d.g = [](const double *x, double *g) {
        double p = 1.0;
        for (int i = 0; i < 10; ++i) p *= x[i];
        const double p2 = std::pow(p, 0.2);
        for (int i = 0; i < 10; ++i)
            g[i] = 2.0 * std::log(x[i] - 2.0) / (x[i] - 2.0) - 2.0 * std::log(10.0 - x[i]) / (10.0 - x[i]) -
                   0.2 * p2 / x[i];
    };
    // The product couples each pair of variables, so the upper triangle is full. With P the fifth
    // root of the product, the second derivatives of -P are 0.16 P / x[i]^2 on the diagonal, from
    // 0.2 - 0.04, and -0.04 P / (x[i] x[j]) elsewhere.
    d.H = [](const double *x, double s, const double *, DenseHess H) {
        double p = 1.0;
        for (int i = 0; i < 10; ++i) p *= x[i];
        const double p2 = std::pow(p, 0.2);
        for (int i = 0; i < 10; ++i) {
            const double a = x[i] - 2.0, b = 10.0 - x[i];
            H.add(i, i, s * (2.0 * (1.0 - std::log(a)) / (a * a) + 2.0 * (1.0 - std::log(b)) / (b * b) +
                             0.16 * p2 / (x[i] * x[i])));
            for (int j = i + 1; j < 10; ++j) H.add(i, j, -s * 0.04 * p2 / (x[i] * x[j]));
        }
    };
    return fromDense(d);
}

const double kC112[10] = {-6.089, -17.164, -34.054, -5.914, -24.721, -14.986, -24.1, -10.708, -26.662, -22.179};
// Row i holds the coefficients of constraint i; the constraint and Jacobian callbacks both read
// them from here, so they stay consistent.
const double kA112[3][10] = {{1, 2, 2, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0, 1, 2, 1, 1, 0, 0, 0}, {0, 0, 1, 0, 0, 0, 1, 1, 2, 1}};

Problem hs112()
{
    DenseDef d = hs(112, 10, 3, ObjKind::General, ConKind::Linear);
    // Keeps the variables above zero, as the logarithm and the division 1 / x[i] in the callbacks
    // require.
    d.xLo = all(10, 1e-6);
    // Here the right-hand sides stand in the equal bounds and c returns the bare sums. At the
    // start of 0.1 each these are 0.7, 0.5 and 0.6 against the targets 2, 1 and 1.
    d.cLo = {2, 1, 1};
    d.cUp = {2, 1, 1};
    d.x0 = all(10, 0.1);
    d.fstar = -47.76109026;
    d.note = "chemical equilibrium";
    d.f = [](const double *x) {
        double s = 0.0, f = 0.0;
        for (int j = 0; j < 10; ++j) s += x[j];
        // Needs the complete total s, hence a second loop. At the start s = 1, and each logarithm
        // is ln(0.1), about -2.3026.
        for (int j = 0; j < 10; ++j) f += x[j] * (kC112[j] + std::log(x[j] / s));
        return f;
    };
    d.c = [](const double *x, double *c) {
        for (int i = 0; i < 3; ++i) {
            c[i] = 0.0;
            for (int j = 0; j < 10; ++j) c[i] += kA112[i][j] * x[j];
        }
    };
    d.g = [](const double *x, double *g) {
        double s = 0.0;
        for (int j = 0; j < 10; ++j) s += x[j];
        // The derivative of the logarithms adds 1 from x[j] itself and takes away the sum of x[k]
        // / s, which is also 1. The two cancel, so no extra term is needed.
        for (int j = 0; j < 10; ++j) g[j] = kC112[j] + std::log(x[j] / s);
    };
    d.J = [](const double *, DenseJac J) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 10; ++j) J(i, j) = kA112[i][j];
    };
    d.H = [](const double *x, double s, const double *, DenseHess H) {
        double sum = 0.0;
        for (int j = 0; j < 10; ++j) sum += x[j];
        // Gives 1 / x[i] - 1 / sum on the diagonal and -1 / sum elsewhere. Multiplying the matrix
        // by x yields zero, so it is singular along x at every point. The total is called sum here
        // because s is the objective weight.
        for (int i = 0; i < 10; ++i)
            for (int j = i; j < 10; ++j) H.add(i, j, s * ((i == j ? 1.0 / x[i] : 0.0) - 1.0 / sum));
    };
    return fromDense(d);
}

// The start is feasible, with constraints 76, 117, 12, 105, 5, 9, 4 and 10, and f = 753. The first
// three constraints are linear and the other five quadratic.
Problem hs113()
{
    DenseDef d = hs(113, 10, 8, ObjKind::Quadratic, ConKind::Quadratic);
    d.cLo = all(8, 0.0);
    d.cUp = plusInf(8);
    d.x0 = {2, 3, 5, 5, 1, 2, 7, 3, 6, 10};
    d.fstar = 24.3062091;
    d.xstar = {2.171996, 2.363683, 8.773926, 5.095984, 0.9906548, 1.430574, 1.321644, 9.828726, 8.280092, 8.375927};
    d.note = "Wong's problem 2";
    d.f = [](const double *x) {
        return x[0] * x[0] + x[1] * x[1] + x[0] * x[1] - 14.0 * x[0] - 16.0 * x[1] + sq(x[2] - 10.0) +
               4.0 * sq(x[3] - 5.0) + sq(x[4] - 3.0) + 2.0 * sq(x[5] - 1.0) + 5.0 * x[6] * x[6] +
               7.0 * sq(x[7] - 11.0) + 2.0 * sq(x[8] - 10.0) + sq(x[9] - 7.0) + 45.0;
    };
    d.c = [](const double *x, double *c) {
        c[0] = 105.0 - 4.0 * x[0] - 5.0 * x[1] + 3.0 * x[6] - 9.0 * x[7];
        c[1] = -10.0 * x[0] + 8.0 * x[1] + 17.0 * x[6] - 2.0 * x[7];
        c[2] = 8.0 * x[0] - 2.0 * x[1] - 5.0 * x[8] + 2.0 * x[9] + 12.0;
        c[3] = -3.0 * sq(x[0] - 2.0) - 4.0 * sq(x[1] - 3.0) - 2.0 * x[2] * x[2] + 7.0 * x[3] + 120.0;
        c[4] = -5.0 * x[0] * x[0] - 8.0 * x[1] - sq(x[2] - 6.0) + 2.0 * x[3] + 40.0;
        c[5] = -0.5 * sq(x[0] - 8.0) - 2.0 * sq(x[1] - 4.0) - 3.0 * x[4] * x[4] + x[5] + 30.0;
        c[6] = -x[0] * x[0] - 2.0 * sq(x[1] - 2.0) + 2.0 * x[0] * x[1] - 14.0 * x[4] + 6.0 * x[5];
        c[7] = 3.0 * x[0] - 6.0 * x[1] - 12.0 * sq(x[8] - 8.0) + 7.0 * x[9];
    };
    d.g = [](const double *x, double *g) {
        g[0] = 2.0 * x[0] + x[1] - 14.0;
        g[1] = 2.0 * x[1] + x[0] - 16.0;
        g[2] = 2.0 * (x[2] - 10.0);
        g[3] = 8.0 * (x[3] - 5.0);
        g[4] = 2.0 * (x[4] - 3.0);
        g[5] = 4.0 * (x[5] - 1.0);
        g[6] = 10.0 * x[6];
        g[7] = 14.0 * (x[7] - 11.0);
        g[8] = 4.0 * (x[8] - 10.0);
        g[9] = 2.0 * (x[9] - 7.0);
    };
    d.J = [](const double *x, DenseJac J) {
        J(0, 0) = -4.0;
        J(0, 1) = -5.0;
        J(0, 6) = 3.0;
        J(0, 7) = -9.0;
        J(1, 0) = -10.0;
        J(1, 1) = 8.0;
        J(1, 6) = 17.0;
        J(1, 7) = -2.0;
        J(2, 0) = 8.0;
        J(2, 1) = -2.0;
        J(2, 8) = -5.0;
        J(2, 9) = 2.0;
        J(3, 0) = -6.0 * (x[0] - 2.0);
        J(3, 1) = -8.0 * (x[1] - 3.0);
        J(3, 2) = -4.0 * x[2];
        J(3, 3) = 7.0;
        J(4, 0) = -10.0 * x[0];
        J(4, 1) = -8.0;
        J(4, 2) = -2.0 * (x[2] - 6.0);
        J(4, 3) = 2.0;
        J(5, 0) = -(x[0] - 8.0);
        J(5, 1) = -4.0 * (x[1] - 4.0);
        J(5, 4) = -6.0 * x[4];
        J(5, 5) = 1.0;
        J(6, 0) = -2.0 * x[0] + 2.0 * x[1];
        J(6, 1) = -4.0 * (x[1] - 2.0) + 2.0 * x[0];
        J(6, 4) = -14.0;
        J(6, 5) = 6.0;
        J(7, 0) = 3.0;
        J(7, 1) = -6.0;
        J(7, 8) = -24.0 * (x[8] - 8.0);
        J(7, 9) = 7.0;
    };
    d.H = [](const double *, double s, const double *l, DenseHess H) {
        // Holds the objective's own second derivatives, twice the coefficient of each square: 7
        // (x[7] - 11)^2 gives 14. The constraint terms follow in separate calls that add to the
        // same diagonal.
        const double diag[10] = {2, 2, 2, 8, 2, 4, 10, 14, 4, 2};
        for (int i = 0; i < 10; ++i) H.add(i, i, s * diag[i]);
        // The single off-diagonal entry. It joins x[0] x[1] from the objective with 2 x[0] x[1]
        // from c[6].
        H.add(0, 1, s + 2.0 * l[6]);
        H.add(0, 0, -6.0 * l[3] - 10.0 * l[4] - l[5] - 2.0 * l[6]);
        H.add(1, 1, -8.0 * l[3] - 4.0 * l[5] - 4.0 * l[6]);
        H.add(2, 2, -4.0 * l[3] - 2.0 * l[4]);
        H.add(4, 4, -6.0 * l[5]);
        H.add(8, 8, -24.0 * l[7]);
    };
    return fromDense(d);
}

} // namespace

// Builds each problem afresh and appends it in list order, leaving earlier elements of out in
// place. Calling it twice on one vector therefore stores these problems twice.
void addHs100(std::vector<Problem> &out)
{
    for (auto make : {hs100, hs104, hs106, hs108, hs110, hs112, hs113}) out.push_back(make());
}

} // namespace zvproblems
