/*
 * modelGeneral.cpp -- the generic operators: None handling, NumPy arrays
 * and sequences to Python's own operators (NumPy then works element by
 * element and hands each element back here), and otherwise the
 * implementation of the most general modelling kind of the two operands.
 */
#include "../core/coreNumpyApi.h"
#include "modelExpression.h"
#include "modelGeneral.h"
#include "modelLinterm.h"
#include "modelNonlin.h"
#include "modelOperands.h"
#include "modelQuadterm.h"
#include "modelVar.h"

namespace {

/* One operator: its implementation per modelling kind, from the most
 * general, and Python's generic form. */
struct Operator {
    // The fields are filled by position in the tables below, so a new field or another order here
    // means changing every table row. The five kinds stand in the order in which dispatch tests
    // them.
    binaryfunc nonlin, expression, quadterm, linterm, var;
    // Does the work when an operand is an array or sequence, and also when neither operand is a
    // modelling object, as with two plain numbers.
    binaryfunc platform;
    bool noneFirst;  /* a None first operand gives the copy of b */
    double factor;   /* ... times this factor */
    bool noneSecond; /* a None second operand gives a */
};

// Picks one implementation by the more general of the two operands and passes both on in their
// original order. For a variable a and an expression b, the nonlinear test fails, the expression
// test matches through b, and op.expression(a, b) runs; with the operands swapped the same
// function runs, so it has to accept the lesser kind on either side.
PyObject *dispatch(const Operator &op, PyObject *a, PyObject *b)
{
    // The None rules come before any type test, and the first operand's rule wins when both are
    // None.
    if (op.noneFirst && a == Py_None) return general_copy(b, op.factor);
    if (op.noneSecond && b == Py_None) {
        // The result is a itself, not a copy, so the caller gets a reference of its own to the
        // same object.
        Py_INCREF(a);
        return a;
    }
    // Containers go ahead of the modelling kinds: for a variable plus an array, the test for a
    // variable would otherwise match and var_add would be handed the whole array.
    if (qvr_is_array_or_sequence(a) || qvr_is_array_or_sequence(b)) return op.platform(a, b);
    if (qvr_is_nonlin(a) || qvr_is_nonlin(b)) return op.nonlin(a, b);
    if (qvr_is_expression(a) || qvr_is_expression(b)) return op.expression(a, b);
    if (qvr_is_quadterm(a) || qvr_is_quadterm(b)) return op.quadterm(a, b);
    if (qvr_is_linterm(a) || qvr_is_linterm(b)) return op.linterm(a, b);
    if (qvr_is_var(a) || qvr_is_var(b)) return op.var(a, b);
    return op.platform(a, b);
}

/* The powers with None as modulus, as binary functions. */
template <ternaryfunc F>
PyObject *withoutModulus(PyObject *a, PyObject *b)
{
    // The power functions take three arguments, but the table holds binary ones. Making F a
    // template argument gives each power a plain function of its own whose address fits a
    // binaryfunc field.
    return F(a, b, Py_None);
}

// Python's own addition joins two lists end to end; only with an array among the operands is it
// element by element.
const Operator kAdd = {nonlin_add, expression_add, quadterm_add, linterm_add, var_add, PyNumber_Add, true, 1.0, true};
// The factor -1.0 makes None - b the negated copy of b: None - 3 gives -3.0.
const Operator kSub = {nonlin_sub, expression_sub, quadterm_sub, linterm_sub,
                       var_sub,    PyNumber_Subtract, true, -1.0, true};
// None acts as an empty product here, not as zero: None * x is a copy of x.
const Operator kMul = {nonlin_mul, expression_mul, quadterm_mul, linterm_mul,
                       var_mul,    PyNumber_Multiply, true, 1.0, true};
/* A None numerator is not special: the implementation refuses it. */
const Operator kDiv = {nonlin_div, expression_div, quadterm_div, linterm_div,
                       var_div,    PyNumber_TrueDivide, false, 0.0, true};
const Operator kPow = {withoutModulus<nonlin_pow>,  withoutModulus<expression_pow>,
                       withoutModulus<quadterm_pow>, withoutModulus<linterm_pow>,
                       withoutModulus<var_pow>,      withoutModulus<PyNumber_Power>, true, 1.0, true};
const Operator kIadd = {nonlin_iadd, expression_iadd, quadterm_iadd, linterm_iadd,
                        var_iadd,    PyNumber_InPlaceAdd, true, 1.0, true};
const Operator kIsub = {nonlin_isub, expression_isub, quadterm_isub, linterm_isub,
                        var_isub,    PyNumber_InPlaceSubtract, true, -1.0, true};
const Operator kImul = {nonlin_imul, expression_imul, quadterm_imul, linterm_imul,
                        var_imul,    PyNumber_InPlaceMultiply, true, 1.0, true};
// Unlike in kDiv, a None first operand is accepted here and gives a copy of b, not its reciprocal.
const Operator kIdiv = {nonlin_idiv, expression_idiv, quadterm_idiv, linterm_idiv,
                        var_idiv,    PyNumber_InPlaceTrueDivide, true, 1.0, true};
/* A None exponent is not special: the implementation refuses it. */
const Operator kIpow = {withoutModulus<nonlin_ipow>,  withoutModulus<expression_ipow>,
                        withoutModulus<quadterm_ipow>, withoutModulus<linterm_ipow>,
                        withoutModulus<var_ipow>,      withoutModulus<PyNumber_InPlacePower>, true, 1.0, false};

bool isModelling(PyObject *o)
{
    return qvr_is_nonlin(o) || qvr_is_expression(o) || qvr_is_quadterm(o) || qvr_is_linterm(o) || qvr_is_var(o);
}

// Logic has no implementation per kind: one modelling operand of whatever kind is enough for node
// to take both. Two plain integers go to Python's bitwise operator, so 6 and 3 under "and" give 2.
// A None second operand has no rule of its own and is passed on like other operands.
PyObject *logical(PyObject *a, PyObject *b, binaryfunc node, binaryfunc platform)
{
    if (a == Py_None) return general_copy(b, 1.0);
    if (qvr_is_array_or_sequence(a) || qvr_is_array_or_sequence(b)) return platform(a, b);
    if (isModelling(a) || isModelling(b)) return node(a, b);
    return platform(a, b);
}

/* factor * copy for a container copy; the copy's reference is taken over. */
PyObject *scaledContainer(PyObject *copy, double factor)
{
    // A failed copy passes straight through with its exception still set, and factor 1 skips the
    // multiplication, which leaves the elements as they were.
    if (copy == nullptr || factor == 1.0) return copy;
    PyObject *f = PyFloat_FromDouble(factor);
    PyObject *scaled = f != nullptr ? PyNumber_Multiply(f, copy) : nullptr;
    Py_XDECREF(f);
    // The copy is released whether or not the multiplication succeeded, since this function owns
    // it from the call on.
    Py_DECREF(copy);
    return scaled;
}

} // namespace

PyObject *general_copy(PyObject *obj, double factor)
{
    // Arrays are tested first because they pass PySequence_Check as well. For an array of objects
    // the new array refers to the same elements; only a factor other than 1 computes new ones.
    if (PyArray_Check(obj))
        return scaledContainer(PyArray_NewCopy(reinterpret_cast<PyArrayObject *>(obj), NPY_CORDER), factor);
    // Repeating a list once makes a new list that shares its elements with the old one.
    if (PySequence_Check(obj)) return scaledContainer(PySequence_Repeat(obj, 1), factor);
    if (isNumericScalar(obj)) {
        if (factor == 1.0) {
            Py_INCREF(obj);
            return obj;
        }
        // A scaled number is always a float: the integer 3 with factor -1.0 becomes -3.0, while
        // with factor 1 it stays the integer 3.
        return PyFloat_FromDouble(qvr_number_value(obj) * factor);
    }
    PyObject *copy = nullptr;
    if (qvr_is_linterm(obj))
        copy = linterm_copy(obj, factor);
    else if (qvr_is_var(obj))
        copy = var_copy(obj, factor);
    else if (qvr_is_quadterm(obj))
        copy = quadterm_copy(obj, factor);
    else if (qvr_is_expression(obj))
        copy = expression_copy(obj, factor);
    else if (qvr_is_nonlin(obj))
        copy = nonlin_copy(obj, factor);
    // A null copy without an exception means that no kind matched. When a kind's own copy failed,
    // its exception is kept and not replaced by this one.
    if (copy == nullptr && !PyErr_Occurred()) return qvr_model_error("Invalid object being copied");
    return copy;
}

PyObject *general_add(PyObject *a, PyObject *b) { return dispatch(kAdd, a, b); }
PyObject *general_sub(PyObject *a, PyObject *b) { return dispatch(kSub, a, b); }
PyObject *general_mul(PyObject *a, PyObject *b) { return dispatch(kMul, a, b); }
PyObject *general_div(PyObject *a, PyObject *b) { return dispatch(kDiv, a, b); }
PyObject *general_pow(PyObject *a, PyObject *b) { return dispatch(kPow, a, b); }
// With b None, the in-place add, sub, mul and div return a with one more reference. A caller that
// stores the result over its own pointer to a must still release the reference it held before.
PyObject *general_iadd(PyObject *a, PyObject *b) { return dispatch(kIadd, a, b); }
PyObject *general_isub(PyObject *a, PyObject *b) { return dispatch(kIsub, a, b); }
PyObject *general_imul(PyObject *a, PyObject *b) { return dispatch(kImul, a, b); }
PyObject *general_idiv(PyObject *a, PyObject *b) { return dispatch(kIdiv, a, b); }
PyObject *general_ipow(PyObject *a, PyObject *b) { return dispatch(kIpow, a, b); }

// Squares with the power function of the operand's kind. It does not go through dispatch, so None
// has no special meaning here and Python's power raises TypeError for it.
PyObject *general_sqr(PyObject *a)
{
    // The exponent is a float, so an integer squared gives a float: 3 becomes 9.0.
    PyObject *two = PyFloat_FromDouble(2.0);
    if (two == nullptr) return nullptr;
    PyObject *result;
    if (qvr_is_array_or_sequence(a))
        result = PyNumber_Power(a, two, Py_None);
    else if (qvr_is_nonlin(a))
        result = nonlin_pow(a, two, Py_None);
    else if (qvr_is_expression(a))
        result = expression_pow(a, two, Py_None);
    else if (qvr_is_quadterm(a))
        result = quadterm_pow(a, two, Py_None);
    else if (qvr_is_linterm(a))
        result = linterm_pow(a, two, Py_None);
    else if (qvr_is_var(a))
        result = var_pow(a, two, Py_None);
    else
        result = PyNumber_Power(a, two, Py_None);
    Py_DECREF(two);
    return result;
}

// With a single operand there is no mixing of kinds to settle, so these tests need not follow
// dispatch's order. None ends in Python's own negation, which raises TypeError.
PyObject *general_neg(PyObject *a)
{
    if (qvr_is_array_or_sequence(a)) return PyNumber_Negative(a);
    if (qvr_is_var(a)) return var_neg(a);
    if (qvr_is_expression(a)) return expression_neg(a);
    if (qvr_is_linterm(a)) return linterm_neg(a);
    if (qvr_is_quadterm(a)) return quadterm_neg(a);
    if (qvr_is_nonlin(a)) return nonlin_neg(a);
    return PyNumber_Negative(a);
}

PyObject *general_and(PyObject *a, PyObject *b) { return logical(a, b, nonlin_and, PyNumber_And); }
PyObject *general_or(PyObject *a, PyObject *b) { return logical(a, b, nonlin_or, PyNumber_Or); }
PyObject *general_iand(PyObject *a, PyObject *b) { return logical(a, b, nonlin_iand, PyNumber_InPlaceAnd); }
PyObject *general_ior(PyObject *a, PyObject *b) { return logical(a, b, nonlin_ior, PyNumber_InPlaceOr); }
