/*
 * nlTapeNumbers.h -- the numbers the tape's sweeps carry: values with
 * several tangents at once (Lanes) and values with their first and second
 * derivatives in a few columns (Second), with the arithmetic and built-in
 * functions over them. Internal to the tape (nlTape.cpp).
 */
#ifndef QVRX_NL_TAPE_NUMBERS_H
#define QVRX_NL_TAPE_NUMBERS_H

#include "nonlinear/nlFormulaOps.h"
#include "nonlinear/nlFormulas.h"

#include <cmath>

namespace qvrx::tapenumbers {

constexpr double kTwoOverSqrtPi = 1.1283791670955126;

/* a * b where an exact zero wins over an infinity: a derivative that is
 * infinite at a point where its inner derivative vanishes contributes
 * nothing (sqrt(x^2 + y^2) at the origin has the gradient 0). */
inline double times(double a, double b)
{
    return a == 0.0 || b == 0.0 ? 0.0 : a * b;
}

/* A value with its derivatives along L directions at once. Each lane is
 * computed with the operations, in the order, that one direction alone
 * would take, so a Hessian column is the same in any lane; the lanes
 * share the value and the sweeps' passes over the tape. */
template <int L>
struct Lanes {
    double v = 0.0;
    double d[L] = {};
    Lanes() = default;
    Lanes(double value) : v(value) {} // NOLINT: numbers take part as constants
};
/* One direction. */
using Dual = Lanes<1>;

template <int L, class F>
Lanes<L> lanewise(double value, F &&f)
{
    Lanes<L> r(value);
    for (int l = 0; l < L; ++l) r.d[l] = f(l);
    return r;
}

template <int L>
Lanes<L> operator+(const Lanes<L> &a, const Lanes<L> &b) { return lanewise<L>(a.v + b.v, [&](int l) { return a.d[l] + b.d[l]; }); }
template <int L>
Lanes<L> operator-(const Lanes<L> &a, const Lanes<L> &b) { return lanewise<L>(a.v - b.v, [&](int l) { return a.d[l] - b.d[l]; }); }
template <int L>
Lanes<L> operator-(const Lanes<L> &a) { return lanewise<L>(-a.v, [&](int l) { return -a.d[l]; }); }
template <int L>
Lanes<L> operator*(const Lanes<L> &a, const Lanes<L> &b)
{
    return lanewise<L>(a.v * b.v, [&](int l) { return times(a.d[l], b.v) + times(a.v, b.d[l]); });
}
template <int L>
Lanes<L> operator/(const Lanes<L> &a, const Lanes<L> &b)
{
    const double q = a.v / b.v;
    return lanewise<L>(q, [&](int l) {
        const double moved = a.d[l] - times(q, b.d[l]);
        return moved == 0.0 ? 0.0 : moved / b.v;
    });
}
template <int L>
Lanes<L> &operator+=(Lanes<L> &a, const Lanes<L> &b) { return a = a + b; }

/* Along a tangent t, f(a) moves by f'(a) t. */
template <int L>
Lanes<L> chain(double value, double derivative, const Lanes<L> &a)
{
    return lanewise<L>(value, [&](int l) { return times(derivative, a.d[l]); });
}
template <int L>
Lanes<L> exp(const Lanes<L> &a) { const double e = std::exp(a.v); return chain(e, e, a); }
template <int L>
Lanes<L> log(const Lanes<L> &a) { return chain(std::log(a.v), 1.0 / a.v, a); }
template <int L>
Lanes<L> log10(const Lanes<L> &a) { return chain(std::log10(a.v), 1.0 / (a.v * M_LN10), a); }
template <int L>
Lanes<L> sqrt(const Lanes<L> &a) { const double s = std::sqrt(a.v); return chain(s, 0.5 / s, a); }
template <int L>
Lanes<L> sin(const Lanes<L> &a) { return chain(std::sin(a.v), std::cos(a.v), a); }
template <int L>
Lanes<L> cos(const Lanes<L> &a) { return chain(std::cos(a.v), -std::sin(a.v), a); }
template <int L>
Lanes<L> tan(const Lanes<L> &a) { const double t = std::tan(a.v); return chain(t, 1.0 + t * t, a); }
template <int L>
Lanes<L> asin(const Lanes<L> &a) { return chain(std::asin(a.v), 1.0 / std::sqrt(1.0 - a.v * a.v), a); }
template <int L>
Lanes<L> acos(const Lanes<L> &a) { return chain(std::acos(a.v), -1.0 / std::sqrt(1.0 - a.v * a.v), a); }
template <int L>
Lanes<L> atan(const Lanes<L> &a) { return chain(std::atan(a.v), 1.0 / (1.0 + a.v * a.v), a); }
template <int L>
Lanes<L> erf(const Lanes<L> &a) { return chain(std::erf(a.v), kTwoOverSqrtPi * std::exp(-a.v * a.v), a); }
template <int L>
Lanes<L> erfc(const Lanes<L> &a) { return chain(std::erfc(a.v), -kTwoOverSqrtPi * std::exp(-a.v * a.v), a); }
template <int L>
Lanes<L> fabs(const Lanes<L> &a) { return chain(std::fabs(a.v), a.v > 0 ? 1.0 : a.v < 0 ? -1.0 : 0.0, a); }
/* a^e inside a derivative: the small powers a term of a sum of squares
 * or cubes takes (e = 0, 1, 2) by multiplication, which is what pow gives
 * within rounding at a fraction of its cost; others by pow. Values of
 * the formula itself stay pow's, as the evaluator computes them. */
inline double powerOf(double a, double e)
{
    if (e == 1.0) return a;
    if (e == 2.0) return a * a;
    if (e == 0.0) return 1.0;
    return std::pow(a, e);
}
/* Inside the sweeps of second derivatives the values only carry the
 * derivatives along: there a small power is a product as well. */
template <int L>
Lanes<L> pow(const Lanes<L> &a, double c)
{
    return chain(powerOf(a.v, c), c == 0.0 ? 0.0 : c * powerOf(a.v, c - 1.0), a);
}
/* a^e as a derivative's factor, with its own tangent. */
inline double power(double a, double e) { return powerOf(a, e); }
template <int L>
Lanes<L> power(const Lanes<L> &a, double e)
{
    return chain(powerOf(a.v, e), e == 0.0 ? 0.0 : e * powerOf(a.v, e - 1.0), a);
}
template <int L>
Lanes<L> pow(const Lanes<L> &a, const Lanes<L> &b)
{
    const double p = std::pow(a.v, b.v);
    const double da = b.v == 0.0 ? 0.0 : b.v * std::pow(a.v, b.v - 1.0);
    const double db = a.v > 0.0 ? p * std::log(a.v) : a.v == 0.0 ? 0.0 : NAN;
    return lanewise<L>(p, [&](int l) { return times(da, a.d[l]) + times(db, b.d[l]); });
}

inline double value(double a) { return a; }
template <int L>
double value(const Lanes<L> &a) { return a.v; }
/* Whether an adjoint carries nothing back, in any lane. */
inline bool vanishes(double a) { return a == 0.0; }
template <int L>
bool vanishes(const Lanes<L> &a)
{
    for (int l = 0; l < L; ++l)
        if (a.d[l] != 0.0) return false;
    return a.v == 0.0;
}
/* A column's value, and in lane `lane` (none when negative) the direction
 * along it. */
inline void column(double &r, double x, int) { r = x; }
template <int L>
void column(Lanes<L> &r, double x, int lane)
{
    r = Lanes<L>(x);
    if (lane >= 0) r.d[lane] = 1.0;
}
inline double product(double a, double b) { return times(a, b); }
template <int L>
Lanes<L> product(const Lanes<L> &a, const Lanes<L> &b)
{
    return lanewise<L>(times(a.v, b.v), [&](int l) { return times(a.d[l], b.v) + times(a.v, b.d[l]); });
}
template <class T>
constexpr int lanesOf = 0;
template <int L>
constexpr int lanesOf<Lanes<L>> = L;

/* A value with its gradient and Hessian over the K (1 or 2) columns of a
 * term: h holds the upper triangle, entry (i, j), i <= j, at i + j. */
template <int K>
struct Second {
    double v = 0.0;
    double g[K] = {};
    double h[K * (K + 1) / 2] = {};
};
template <int K>
double value(const Second<K> &a) { return a.v; }
/* f(a) from f's value and first two derivatives there. */
template <int K>
[[gnu::always_inline]] inline void chain(Second<K> &r, const Second<K> &a, double f0, double f1, double f2)
{
    r.v = f0;
    for (int i = 0; i < K; ++i) r.g[i] = f1 * a.g[i];
    for (int i = 0; i < K; ++i)
        for (int j = i; j < K; ++j) r.h[i + j] = f1 * a.h[i + j] + f2 * a.g[i] * a.g[j];
}
template <int K>
[[gnu::always_inline]] inline void multiply(Second<K> &r, const Second<K> &a, const Second<K> &b)
{
    r.v = a.v * b.v;
    for (int i = 0; i < K; ++i) r.g[i] = a.g[i] * b.v + a.v * b.g[i];
    for (int i = 0; i < K; ++i)
        for (int j = i; j < K; ++j)
            r.h[i + j] = a.h[i + j] * b.v + a.v * b.h[i + j] + a.g[i] * b.g[j] + a.g[j] * b.g[i];
}
/* The first two derivatives of a one-argument function at a, r being
 * its value there as the evaluator computes it. */
[[gnu::always_inline]] inline void unarySeries(int f, double a, double r, double &f1, double &f2)
{
    switch (f) {
    case QSLP_IFUN_LOG10: f1 = 1.0 / (a * M_LN10), f2 = -f1 / a; break;
    case QSLP_IFUN_LN: f1 = 1.0 / a, f2 = -f1 * f1; break;
    case QSLP_IFUN_EXP: f1 = f2 = r; break;
    case QSLP_IFUN_ABS: f1 = a > 0 ? 1.0 : a < 0 ? -1.0 : 0.0, f2 = 0.0; break;
    case QSLP_IFUN_SQRT: f1 = 0.5 / r, f2 = -0.5 * f1 / a; break;
    case QSLP_IFUN_SIN: f1 = std::cos(a), f2 = -r; break;
    case QSLP_IFUN_COS: f1 = -std::sin(a), f2 = -r; break;
    case QSLP_IFUN_TAN: f1 = 1.0 + r * r, f2 = 2.0 * r * f1; break;
    case QSLP_IFUN_ARCSIN: f1 = 1.0 / std::sqrt(1.0 - a * a), f2 = a * f1 * f1 * f1; break;
    case QSLP_IFUN_ARCCOS: f1 = -1.0 / std::sqrt(1.0 - a * a), f2 = a * f1 * f1 * f1; break;
    case QSLP_IFUN_ARCTAN: f1 = 1.0 / (1.0 + a * a), f2 = -2.0 * a * f1 * f1; break;
    case QSLP_IFUN_SIGN: f1 = f2 = 0.0; break;
    case QSLP_IFUN_ERF: f1 = kTwoOverSqrtPi * std::exp(-a * a), f2 = -2.0 * a * f1; break;
    default: f1 = -kTwoOverSqrtPi * std::exp(-a * a), f2 = -2.0 * a * f1; break;
    }
}


/* f'(a) as a value of the same kind, so that its own tangent carries the
 * second derivative; r is f(a). */
template <class T>
T unaryDerivative(int f, const T &a, const T &r)
{
    using std::cos, std::exp, std::sin, std::sqrt;
    switch (f) {
    case QSLP_IFUN_LOG10: return T(1.0) / (a * T(M_LN10));
    case QSLP_IFUN_LN: return T(1.0) / a;
    case QSLP_IFUN_EXP: return r;
    case QSLP_IFUN_ABS: return T(value(a) > 0 ? 1.0 : value(a) < 0 ? -1.0 : 0.0);
    case QSLP_IFUN_SQRT: return T(0.5) / r;
    case QSLP_IFUN_SIN: return cos(a);
    case QSLP_IFUN_COS: return -sin(a);
    case QSLP_IFUN_TAN: return T(1.0) + r * r;
    case QSLP_IFUN_ARCSIN: return T(1.0) / sqrt(T(1.0) - a * a);
    case QSLP_IFUN_ARCCOS: return -(T(1.0) / sqrt(T(1.0) - a * a));
    case QSLP_IFUN_ARCTAN: return T(1.0) / (T(1.0) + a * a);
    case QSLP_IFUN_SIGN: return T(0.0);
    case QSLP_IFUN_ERF: return T(kTwoOverSqrtPi) * exp(-(a * a));
    default: return -(T(kTwoOverSqrtPi) * exp(-(a * a)));
    }
}

/* The steps of the closed terms' sweeps, r from the steps before it; a
 * step that returns false met an infinite factor of the chain rule. */
template <int K>
[[gnu::always_inline]] inline void sumOf(Second<K> &r, const Second<K> &p, const Second<K> &q, bool plus)
{
    const double s = plus ? 1.0 : -1.0;
    r.v = plus ? p.v + q.v : p.v - q.v;
    for (int e = 0; e < K; ++e) r.g[e] = p.g[e] + s * q.g[e];
    for (int e = 0; e < K * (K + 1) / 2; ++e) r.h[e] = p.h[e] + s * q.h[e];
}
template <int K>
[[gnu::always_inline]] inline bool quotientOf(Second<K> &r, const Second<K> &p, const Second<K> &q)
{
    const double inverse = 1.0 / q.v;
    Second<K> u;
    chain(u, q, inverse, -inverse * inverse, 2.0 * inverse * inverse * inverse);
    multiply(r, p, u);
    r.v = p.v / q.v;
    return std::isfinite(inverse * inverse * inverse);
}
/* p to a constant power c, its value as the evaluator takes it, by pow. */
template <int K>
[[gnu::always_inline]] inline bool powerOfConstant(Second<K> &r, const Second<K> &p, double c)
{
    const double f1 = c == 0.0 ? 0.0 : c * powerOf(p.v, c - 1.0);
    const double f2 = c == 0.0 || c == 1.0 ? 0.0 : c * (c - 1.0) * powerOf(p.v, c - 2.0);
    chain(r, p, std::pow(p.v, c), f1, f2);
    return std::isfinite(f1 + f2);
}
/* The built-in function f of one argument. */
template <int K>
[[gnu::always_inline]] inline bool unaryOf(Second<K> &r, const Second<K> &p, int f)
{
    double f1 = 0.0, f2 = 0.0;
    const double f0 = qvrx::formula::unaryValue(f, p.v);
    unarySeries(f, p.v, f0, f1, f2);
    chain(r, p, f0, f1, f2);
    return std::isfinite(f0 + f1 + f2);
}

} // namespace qvrx::tapenumbers

#endif
