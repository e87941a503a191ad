/*
 * modelVarOps.cpp -- the arithmetic of quarvo.var. A variable is never
 * changed by an operator: results are the variable itself, a float, a
 * linear or quadratic term, an expression or a nonlinear node. An array or
 * sequence operand goes to Python's generic operator with the array in
 * front, so that NumPy works element by element; the more general
 * modelling type of the two operands performs the operation otherwise.
 */
#include "modelExpression.h"
#include "modelLinterm.h"
#include "modelNonlin.h"
#include "modelOperands.h"
#include "modelQuadterm.h"
#include "modelSlots.h"
#include "modelVar.h"

namespace {

const char kAllocFailure[] = "Could not allocate an object of type Variable";

PyObject *newFloat(double v)
{
    return PyFloat_FromDouble(v);
}

// Identity goes by id, not by object address, so two distinct objects carrying the same id count
// as one variable. This is what lets x + x, x - x and x / x fold.
bool sameVar(PyObject *a, PyObject *b)
{
    return var_id(a) == var_id(b);
}

/* The four types that handle an operation with a variable themselves. */
enum Handler { NONE, LINTERM, QUADTERM, EXPRESSION, NONLIN };

// NONE is the enum's first value, 0, so the operators can write "if (Handler h = handlerOf(o))"
// and fall through for variables, numbers and unknown objects. Another enumerator placed before
// NONE would break those tests.
Handler handlerOf(PyObject *o)
{
    if (qvr_is_linterm(o)) return LINTERM;
    if (qvr_is_quadterm(o)) return QUADTERM;
    if (qvr_is_expression(o)) return EXPRESSION;
    if (qvr_is_nonlin(o)) return NONLIN;
    return NONE;
}

using BinaryOp = PyObject *(*)(PyObject *, PyObject *);

// One operator's entry point for each handling type. The tables below fill it by position, so
// their order must match this declaration.
struct Family {
    BinaryOp linterm, quadterm, expression, nonlin;
};

// Callers pass only a nonzero h, so the null return, which sets no exception, is not reached from
// them.
PyObject *dispatch(const Family &f, Handler h, PyObject *a, PyObject *b)
{
    switch (h) {
    case LINTERM: return f.linterm(a, b);
    case QUADTERM: return f.quadterm(a, b);
    case EXPRESSION: return f.expression(a, b);
    case NONLIN: return f.nonlin(a, b);
    case NONE: break;
    }
    return nullptr;
}

const Family kAdd = {linterm_add, quadterm_add, expression_add, nonlin_add};
const Family kSub = {linterm_sub, quadterm_sub, expression_sub, nonlin_sub};
const Family kMul = {linterm_mul, quadterm_mul, expression_mul, nonlin_mul};
const Family kDiv = {linterm_div, quadterm_div, expression_div, nonlin_div};

// Apart from the tables because power takes a third argument, which BinaryOp has no place for.
PyObject *powerOf(Handler h, PyObject *a, PyObject *b, PyObject *modulus)
{
    switch (h) {
    case LINTERM: return linterm_pow(a, b, modulus);
    case QUADTERM: return quadterm_pow(a, b, modulus);
    case EXPRESSION: return expression_pow(a, b, modulus);
    case NONLIN: return nonlin_pow(a, b, modulus);
    case NONE: break;
    }
    return nullptr;
}

// Builds constant + c1*v1 + c2*v2; v2 stays null when there is only one variable.
PyObject *linear(double constant, PyObject *v1, double c1, PyObject *v2 = nullptr, double c2 = 0.0)
{
    return qvr_linear_expression(constant, v1, c1, v2, c2, kAllocFailure);
}

} // namespace

// Either operand may be the variable: Python calls the same slot for x + 3 and 3 + x.
PyObject *var_add(PyObject *a, PyObject *b)
{
    if (qvr_is_array_or_sequence(b)) return qvr_array_add(b, a);
    if (Handler h = handlerOf(a)) return dispatch(kAdd, h, a, b);
    // Addition commutes, so the operands are swapped to put the handling type first. When both
    // have a handler, the left one has already taken the call.
    if (Handler h = handlerOf(b)) return dispatch(kAdd, h, b, a);
    const bool aVar = qvr_is_var(a), bVar = qvr_is_var(b);
    if (isNumericScalar(a) && bVar) return linear(qvr_number_value(a), b, 1.0);
    if (aVar && isNumericScalar(b)) {
        const double c = qvr_number_value(b);
        return c == 0.0 ? qvr_same(a) : linear(c, a, 1.0);
    }
    // x + x becomes the single term 2x; x + y becomes the expression 0 + 1x + 1y.
    if (aVar && bVar) return sameVar(a, b) ? linterm_fill(a, 2.0) : linear(0.0, a, 1.0, b, 1.0);
    return qvr_model_error("Invalid operands in addition");
}

PyObject *var_sub(PyObject *a, PyObject *b)
{
    if (qvr_is_array_or_sequence(b)) return qvr_array_sub(b, a);
    if (Handler h = handlerOf(a)) return dispatch(kSub, h, a, b);
    // Unlike in addition the operands keep their order, because a - b is not b - a; the handler
    // gets its own type on the right.
    if (Handler h = handlerOf(b)) return dispatch(kSub, h, a, b);
    const bool aVar = qvr_is_var(a), bVar = qvr_is_var(b);
    // 5 - x is stored as constant 5 with coefficient -1; x - 5 below as constant -5 with
    // coefficient 1.
    if (isNumericScalar(a) && bVar) return linear(qvr_number_value(a), b, -1.0);
    if (aVar && isNumericScalar(b)) {
        const double c = qvr_number_value(b);
        return c == 0.0 ? qvr_same(a) : linear(-c, a, 1.0);
    }
    if (aVar && bVar) return sameVar(a, b) ? newFloat(0.0) : linear(0.0, a, 1.0, b, -1.0);
    return qvr_model_error("Invalid object in subtraction");
}

PyObject *var_mul(PyObject *a, PyObject *b)
{
    const bool aVar = qvr_is_var(a), bVar = qvr_is_var(b);
    // The scalar operand if the other one is a variable, else null. This test comes before the one
    // for arrays, so a scalar times a variable never reaches the array path.
    PyObject *number = aVar && isNumericScalar(b) ? b : bVar && isNumericScalar(a) ? a : nullptr;
    if (number != nullptr) {
        PyObject *x = number == b ? a : b;
        const double c = qvr_number_value(number);
        // 0 * x is the float 0.0 and 1 * x is x itself; 3 * x makes a linear term with coefficient
        // 3.
        if (c == 0.0) return newFloat(0.0);
        return c == 1.0 ? qvr_same(x) : linterm_fill(x, c);
    }
    if (qvr_is_array_or_sequence(b)) return qvr_array_mul(b, a);
    if (Handler h = handlerOf(a)) return dispatch(kMul, h, a, b);
    if (Handler h = handlerOf(b)) return dispatch(kMul, h, b, a);
    if (aVar && bVar) return quadterm_fill(a, b, 1.0);
    return qvr_model_error("Invalid operands in multiplication");
}

PyObject *var_div(PyObject *a, PyObject *b)
{
    if (qvr_is_array_or_sequence(b)) return qvr_array_div(b, a);
    // Only the left operand's handler is asked. A term or expression as divisor of a variable is
    // not linear and becomes a divide node further down.
    if (Handler h = handlerOf(a)) return dispatch(kDiv, h, a, b);
    if (isNumericScalar(a)) {
        // 0 / x folds to 0.0, while 6 / x becomes a divide node.
        if (qvr_number_value(a) == 0.0) return newFloat(0.0);
        return nonlin_instantiate_binary(QVR_NL_DIVIDE, a, b);
    }
    if (qvr_is_var(a)) {
        double c;
        if (isObjectConst(b, nullptr, &c)) {
            if (c == 0.0) return qvr_model_error("Division of variable by zero");
            // Division by a constant is stored as its reciprocal: x / 4 gives the term 0.25x. Zero
            // was refused above, so the reciprocal is never taken of it.
            return c == 1.0 ? qvr_same(a) : linterm_fill(a, 1.0 / c);
        }
        if (qvr_is_var(b)) return sameVar(a, b) ? newFloat(1.0) : nonlin_instantiate_binary(QVR_NL_DIVIDE, a, b);
        if (handlerOf(b) != NONE) return nonlin_instantiate_binary(QVR_NL_DIVIDE, a, b);
    }
    return qvr_model_error("Invalid operands in division");
}

PyObject *var_pow(PyObject *a, PyObject *b, PyObject *modulus)
{
    if (qvr_is_array_or_sequence(b))
        return qvr_model_error("Cannot obtain a power with a vector as an exponent");
    // Small exponents avoid a nonlinear node: x ** 1 is x, x ** 0 is 1.0 and x ** 2 is the
    // quadratic term x * x. Others, such as 3 or 0.5, make a power node.
    if (qvr_is_var(a) && isNumericScalar(b)) {
        const double c = qvr_number_value(b);
        if (c == 1.0) return qvr_same(a);
        if (c == 0.0) return newFloat(1.0);
        if (c == 2.0) return quadterm_fill(a, a, 1.0);
        return nonlin_instantiate_binary(QVR_NL_POWER, a, b);
    }
    if (Handler h = handlerOf(a)) return powerOf(h, a, b, modulus);
    // From here a has no handler. If it is not a number either, one operand must be a variable, as
    // in x ** y; otherwise the operands are refused.
    if (!isNumericScalar(a)) {
        if (qvr_is_var(a) || qvr_is_var(b)) return nonlin_instantiate_binary(QVR_NL_POWER, a, b);
        return qvr_model_error("Invalid operands in exponentiation");
    }
    // 1 ** x is 1.0 whatever x is; 2 ** x stays a power node.
    if (qvr_number_value(a) == 1.0) return newFloat(1.0);
    return nonlin_instantiate_binary(QVR_NL_POWER, a, b);
}

PyObject *var_neg(PyObject *a)
{
    return linterm_fill(a, -1.0);
}

PyObject *var_abs(PyObject *a)
{
    return nonlin_instantiate_unary(QVR_NL_ABS, a);
}

/* The in-place forms never change the variable: Python rebinds the name
 * to the result. */

PyObject *var_iadd(PyObject *a, PyObject *b)
{
    // Each in-place form hands its plain operator to the shared helper, so a change to the folding
    // rules above belongs in the plain operator.
    return qvr_inplace_add(a, b, var_add);
}

PyObject *var_isub(PyObject *a, PyObject *b)
{
    return qvr_inplace_sub(a, b, var_sub);
}

PyObject *var_imul(PyObject *a, PyObject *b)
{
    return qvr_inplace_mul(a, b, var_mul);
}

PyObject *var_idiv(PyObject *a, PyObject *b)
{
    return qvr_inplace_div(a, b, var_div);
}

PyObject *var_ipow(PyObject *a, PyObject *b, PyObject *modulus)
{
    return qvr_inplace_pow(a, b, modulus, var_pow);
}
