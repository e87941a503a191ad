/*
 * nlFormulaOps.h -- the values of a formula's operators and one-argument
 * functions, written once for the evaluator (nonlinear/nlFormulas.cpp, on
 * doubles) and the derivative tape (nonlinear/nlTape.cpp, on doubles and
 * on dual numbers), so that both compute a formula's value with the same
 * library functions in the same order. A number type other than double
 * brings its own value() and mathematical functions, found by
 * argument-dependent lookup.
 */
#ifndef QVRX_NL_FORMULA_OPS_H
#define QVRX_NL_FORMULA_OPS_H

#include <cmath>

#include "qvrx.h"

namespace qvrx {
namespace formula {

inline double value(double a) { return a; }

template <class T>
T unaryValue(int f, const T &a)
{
    using std::acos, std::asin, std::atan, std::cos, std::erf, std::erfc, std::exp, std::fabs, std::log,
        std::log10, std::sin, std::sqrt, std::tan;
    switch (f) {
    case QSLP_IFUN_LOG10: return log10(a);
    case QSLP_IFUN_LN: return log(a);
    case QSLP_IFUN_EXP: return exp(a);
    case QSLP_IFUN_ABS: return fabs(a);
    case QSLP_IFUN_SQRT: return sqrt(a);
    case QSLP_IFUN_SIN: return sin(a);
    case QSLP_IFUN_COS: return cos(a);
    case QSLP_IFUN_TAN: return tan(a);
    case QSLP_IFUN_ARCSIN: return asin(a);
    case QSLP_IFUN_ARCCOS: return acos(a);
    case QSLP_IFUN_ARCTAN: return atan(a);
    case QSLP_IFUN_SIGN: return T(value(a) > 0 ? 1.0 : value(a) < 0 ? -1.0 : 0.0);
    case QSLP_IFUN_ERF: return erf(a);
    default: return erfc(a);
    }
}

/* a op b; with constantExponent a power takes b as a plain number, so
 * that its derivative has no part along b. */
template <class T>
T binaryValue(int op, const T &a, const T &b, bool constantExponent)
{
    using std::pow;
    switch (op) {
    case QSLP_OP_EXPONENT: return constantExponent ? pow(a, value(b)) : pow(a, b);
    case QSLP_OP_MULTIPLY: return a * b;
    case QSLP_OP_DIVIDE: return a / b;
    case QSLP_OP_PLUS: return a + b;
    default: return a - b;
    }
}

} // namespace formula
} // namespace qvrx

#endif /* QVRX_NL_FORMULA_OPS_H */
