/*
 * modelLinterm.cpp -- the type quarvo.linterm and its arithmetic. Every
 * operator returns a new object or the receiver itself; a result that is
 * constant is a plain float.
 */
#include <stdio.h>

#include <initializer_list>

#include "modelLinterm.h"
#include "../core/coreTypes.h"
#include "modelConstraint.h"
#include "modelExpression.h"
#include "modelNonlin.h"
#include "modelOperands.h"
#include "modelQuadterm.h"
#include "modelSlots.h"
#include "modelTermPool.h"
#include "modelVar.h"

namespace {

// linterm_new draws objects from this pool and linterm_dealloc hands them back, so both must name
// the same pool and the same type record.
qvr_term_pool pool = {nullptr, nullptr, 0};

const char kTermAndVariable[] = "Error creating expression as sum of linear term and variable";

// An unchecked cast: the caller must already know that o is a linear term, from qvr_is_linterm or
// because o is the receiver.
inline linterm_s *term(PyObject *o)
{
    return reinterpret_cast<linterm_s *>(o);
}

/* The variable of a variable or linear term, and its coefficient there. */
PyObject *variableOf(PyObject *o)
{
    // The result is a borrowed reference. An object of any other type comes back unchanged, so
    // callers test isVarOrTerm first.
    return qvr_is_linterm(o) ? term(o)->var : o;
}

// A bare variable counts as 1.0 times itself, which lets sums, products and quotients treat both
// kinds alike.
double coefficientOf(PyObject *o)
{
    return qvr_is_linterm(o) ? term(o)->coef : 1.0;
}

bool isVarOrTerm(PyObject *o)
{
    return qvr_is_var(o) || qvr_is_linterm(o);
}

/* The sum's hand-over to the more general types: an expression, quadratic
 * term or nonlinear operand on either side, b tested first. */
PyObject *generalSum(PyObject *a, PyObject *b, double factor, bool *handled)
{
    *handled = true;
    // With two general operands of different types, b decides: a quadratic term plus an expression
    // goes to expression_alg_sum, the reverse order to quadterm_alg_sum.
    for (PyObject *o : {b, a}) {
        if (qvr_is_expression(o)) return expression_alg_sum(a, b, factor);
        if (qvr_is_quadterm(o)) return quadterm_alg_sum(a, b, factor);
        if (qvr_is_nonlin(o)) return nonlin_alg_sum(a, b, factor);
    }
    *handled = false;
    // This null carries no exception. The handled flag is what separates it from a null returned
    // by a sum that failed.
    return nullptr;
}

void linterm_dealloc(PyObject *self)
{
    // Gives up the reference taken in linterm_fill, and must come before the storage goes back to
    // the pool. Py_CLEAR accepts a null var.
    Py_CLEAR(term(self)->var);
    qvr_term_free(&pool, &quarvo_lintermType, self);
}

PyObject *linterm_extractLinear(PyObject *self, PyObject *)
{
    // The O format takes a reference of its own, so the returned lists stay valid after the term
    // is gone.
    return Py_BuildValue("([O][d])", term(self)->var, term(self)->coef);
}

PyMethodDef linterm_methods[] = {
    {"extractLinear", linterm_extractLinear, METH_NOARGS,
     "Returns the linear part as a tuple (variables, coefficients): ([x], [c]) for c*x."},
    {"extractQuadratic", qvr_no_quadratic, METH_NOARGS,
     "Returns the quadratic part as a tuple of three lists: for a linear term, three empty lists."},
    {nullptr, nullptr, 0, nullptr},
};

// The entries are matched by position, so their order matters. Python calls a binary slot when the
// linear term is on either side, which is why the functions below test both a and b.
PyNumberMethods linterm_number = qvr_number_methods({linterm_add, linterm_sub, linterm_mul, linterm_div, linterm_pow,
                                                     linterm_neg, linterm_abs, linterm_iadd, linterm_isub, linterm_imul,
                                                     linterm_idiv, linterm_ipow});

} // namespace

PyTypeObject quarvo_lintermType = [] {
    PyTypeObject t = qvr_type_record("quarvo.linterm", sizeof(linterm_s),
                                     "A linear term: a nonzero coefficient times a variable.");
    // Adds to the flags already in the record, allowing Python classes to derive from the type.
    t.tp_flags |= Py_TPFLAGS_BASETYPE;
    t.tp_dealloc = linterm_dealloc;
    t.tp_repr = linterm_str;
    t.tp_str = linterm_str;
    t.tp_richcompare = linterm_cmp;
    t.tp_as_number = &linterm_number;
    t.tp_methods = linterm_methods;
    return t;
}();

// The type asked for may be a subclass, so it is passed along beside the base type.
PyObject *linterm_new(PyTypeObject *type)
{
    return qvr_term_alloc(&pool, &quarvo_lintermType, type);
}

// Returns a term that is not filled in yet; var and coef must be set before it is handed out, as
// linterm_fill does.
PyObject *linterm_base(void)
{
    return linterm_new(&quarvo_lintermType);
}

PyObject *linterm_fill(PyObject *var, double coef)
{
    // Keeps zero coefficients out of terms. The result may therefore be a float, and callers must
    // not cast it to linterm_s unchecked.
    if (coef == 0.0) return PyFloat_FromDouble(0.0);
    PyObject *t = linterm_base();
    if (t == nullptr) return nullptr;
    // The caller's var is only borrowed, so the term takes its own reference, after the allocation
    // has succeeded and nothing is left to undo.
    Py_INCREF(var);
    term(t)->var = var;
    term(t)->coef = coef;
    return t;
}

// Scales a term into a new one; a bare variable is refused. A factor of 0 yields the float 0.0 by
// way of linterm_fill.
PyObject *linterm_copy(PyObject *obj, double factor)
{
    if (!qvr_is_linterm(obj)) return qvr_model_error("Linterm copy using an invalid object");
    return linterm_fill(term(obj)->var, factor * term(obj)->coef);
}

// Builds constant + c1*v1 + c2*v2, where a null v2 leaves out the last part. Callers merge equal
// variables beforehand, so v1 and v2 have different ids.
PyObject *qvr_linear_expression(double constant, PyObject *v1, double c1, PyObject *v2, double c2,
                                const char *failure)
{
    PyObject *e = expression_base();
    if (e == nullptr) return nullptr;
    reinterpret_cast<expression_s *>(e)->constant = constant;
    // If either term cannot be stored, the half-built expression is released and the caller's
    // message is raised.
    if (expression_setLinTerm(e, v1, c1) != 0 || (v2 != nullptr && expression_setLinTerm(e, v2, c2) != 0)) {
        Py_DECREF(e);
        return qvr_model_error(failure);
    }
    return e;
}

PyObject *linterm_str(PyObject *self)
{
    char prefix[512] = {0};
    // PyUnicode_FromFormat has no conversion for doubles, so the coefficient is formatted here
    // first. A coefficient of 1 leaves the prefix empty: 2.5*x prints as "2.5*x", 1*x as "x".
    if (term(self)->coef != 1.0) snprintf(prefix, sizeof prefix, "%g*", qvr_printable(term(self)->coef));
    return PyUnicode_FromFormat("%s%S", prefix, term(self)->var);
}

// Computes a + c*b, the factor applying to b alone. Addition passes 1 and subtraction -1, so one
// body serves both.
PyObject *linterm_alg_sum(PyObject *a, PyObject *b, double c)
{
    bool handled;
    PyObject *general = generalSum(a, b, c, &handled);
    // Tests the flag and not the pointer, since a null with the flag set is a failure to pass on.
    if (handled) return general;
    for (PyObject *o : {a, b})
        if (!isNumericScalar(o) && !isVarOrTerm(o)) return qvr_model_error("Invalid operands in sum");

    if (isNumericScalar(b)) {
        // For 2*x - 5, v is -1 * 5 = -5 and becomes the constant of an expression with the term
        // 2*x. Adding 0 gives a copy of the term instead.
        const double v = c * qvr_number_value(b);
        if (v == 0.0) return linterm_copy(a, 1.0);
        if (!qvr_is_linterm(a)) return qvr_model_error("Invalid operands in sum");
        return qvr_linear_expression(v, term(a)->var, term(a)->coef, nullptr, 0.0, "Error creating expression");
    }
    if (isNumericScalar(a)) {
        const double v = qvr_number_value(a);
        // The factor still applies to b when a is 0: 0 - 2*x gives -2*x. For 5 - 2*x the constant
        // is 5 and the coefficient -2.
        if (v == 0.0) return linterm_copy(b, c);
        if (!qvr_is_linterm(b)) return qvr_model_error("Invalid operands in sum");
        return qvr_linear_expression(v, term(b)->var, c * term(b)->coef, nullptr, 0.0, "Error creating expression");
    }
    /* Two variables or terms, at least one of them a term. */
    if (!qvr_is_linterm(a) && !qvr_is_linterm(b)) return qvr_model_error("Invalid operands in sum");
    PyObject *va = variableOf(a), *vb = variableOf(b);
    const double ca = coefficientOf(a), cb = c * coefficientOf(b);
    // For 3*x - y, cb is -1 and the expression gets y with -1, then x with 3. With the same
    // variable, 3*x - x collapses to 2*x.
    if (!qvr_is_linterm(b)) {
        /* A term and a variable: the variable comes first. */
        if (var_id(va) == var_id(vb)) return linterm_fill(vb, ca + cb);
        return qvr_linear_expression(0.0, vb, cb, va, ca, kTermAndVariable);
    }
    // Variables are matched by id. Opposite coefficients cancel to a float: 2*x - 2*x returns 0.0.
    if (var_id(va) == var_id(vb)) return linterm_fill(va, ca + cb);
    return qvr_linear_expression(0.0, va, ca, vb, cb,
                                 qvr_is_linterm(a) ? "Error creating expression as sum of two linear terms"
                                                   : kTermAndVariable);
}

PyObject *linterm_add(PyObject *a, PyObject *b)
{
    if (qvr_is_array_or_sequence(b)) return qvr_array_add(b, a);
    return linterm_alg_sum(a, b, 1.0);
}

PyObject *linterm_sub(PyObject *a, PyObject *b)
{
    if (qvr_is_array_or_sequence(b)) return qvr_array_sub(b, a);
    // Subtraction is a sum with b scaled by -1.
    return linterm_alg_sum(a, b, -1.0);
}

PyObject *linterm_mul(PyObject *a, PyObject *b)
{
    if (qvr_is_array_or_sequence(b)) return qvr_array_mul(b, a);
    // More general operand types take over before the linear cases, b again being tested ahead of
    // a.
    for (PyObject *o : {b, a}) {
        if (qvr_is_quadterm(o)) return quadterm_mul(a, b);
        if (qvr_is_expression(o)) return expression_mul(a, b);
        if (qvr_is_nonlin(o)) return nonlin_mul(a, b);
    }
    // Scaling by 0 returns the float 0.0, not a term.
    if (isNumericScalar(a)) return linterm_copy(b, qvr_number_value(a));
    if (isNumericScalar(b)) return linterm_copy(a, qvr_number_value(b));
    if (!isVarOrTerm(a) || !isVarOrTerm(b) || (qvr_is_var(a) && qvr_is_var(b)))
        return qvr_model_error("Invalid operands in product of linear terms");
    /* The term's variable goes first; the quadratic term orders the pair. */
    if (qvr_is_var(a)) return quadterm_fill(term(b)->var, a, term(b)->coef);
    // For (2*x) * (3*y) this fills x, y and 2 * 3 = 6; a bare variable b contributes 1.
    return quadterm_fill(term(a)->var, variableOf(b), term(a)->coef * coefficientOf(b));
}

PyObject *linterm_div(PyObject *a, PyObject *b)
{
    if (qvr_is_array_or_sequence(b)) return qvr_array_div(b, a);
    // The dividend's type is tested before the divisor's, so a general a chooses the handler
    // whatever b is.
    if (qvr_is_quadterm(a)) return quadterm_div(a, b);
    if (qvr_is_expression(a)) return expression_div(a, b);
    if (qvr_is_nonlin(a)) return nonlin_div(a, b);
    if (qvr_is_quadterm(b)) return quadterm_div(a, b);
    if (qvr_is_expression(b)) {
        const expression_s *e = reinterpret_cast<const expression_s *>(b);
        // An expression without linear and quadratic parts is left to fall through, so that a
        // linear term can be divided by it as a constant below.
        if (e->lin != nullptr || e->quad != nullptr) return expression_div(a, b);
    }
    if (qvr_is_nonlin(b)) return nonlin_div(a, b);
    double value;
    // Dividing by a constant keeps the result linear: 6*x / 4 gives 1.5*x. Zero is rejected before
    // the division.
    if (qvr_is_linterm(a) && isObjectConst(b, nullptr, &value)) {
        if (value == 0.0) return qvr_model_error("Division by zero");
        return linterm_fill(term(a)->var, term(a)->coef / value);
    }
    if (!(isNumericScalar(a) || isVarOrTerm(a)) || !isVarOrTerm(b))
        return qvr_model_error("Invalid operands in product of linear terms");
    // The shared variable cancels and leaves a float: 6*x / (3*x) returns 2.0.
    if (isVarOrTerm(a) && var_id(variableOf(a)) == var_id(variableOf(b))) {
        const double cb = coefficientOf(b);
        if (cb == 0.0) return qvr_model_error("Division by zero");
        return PyFloat_FromDouble(coefficientOf(a) / cb);
    }
    // What remains is a number or a different variable over a variable, such as 1 / x or x / y,
    // which has no linear form.
    return nonlin_instantiate_binary(QVR_NL_DIVIDE, a, b);
}

PyObject *linterm_pow(PyObject *a, PyObject *b, PyObject *modulus)
{
    if (qvr_is_array_or_sequence(b))
        return qvr_model_error("Cannot obtain a power with a vector as an exponent");
    if (qvr_is_linterm(a)) {
        // An exponent that is not a number makes the power nonlinear, and qvr_number_value below
        // relies on this check.
        if (!isNumericScalar(b)) return nonlin_instantiate_binary(QVR_NL_POWER, a, b);
        const double e = qvr_number_value(b);
        if (e == 0.0) return PyFloat_FromDouble(1.0);
        if (e == 1.0) return qvr_same(a);
        // The square is the one power that becomes a quadratic term, with the coefficient squared:
        // (3*x) ** 2 fills x, x and 9.
        if (e == 2.0) return quadterm_fill(term(a)->var, term(a)->var, term(a)->coef * term(a)->coef);
        return nonlin_instantiate_binary(QVR_NL_POWER, a, b);
    }
    // From here on a is not a linear term, so the handler is picked by the type of the base.
    if (qvr_is_quadterm(a)) return quadterm_pow(a, b, modulus);
    if (qvr_is_expression(a)) return expression_pow(a, b, modulus);
    if (qvr_is_nonlin(a)) return nonlin_pow(a, b, modulus);
    // A base of 1 gives 1.0 whatever the exponent; other numeric bases, as in 2 ** x, become
    // nonlinear.
    if (isNumericScalar(a) && qvr_number_value(a) == 1.0) return PyFloat_FromDouble(1.0);
    return nonlin_instantiate_binary(QVR_NL_POWER, a, b);
}

PyObject *linterm_neg(PyObject *a)
{
    // Makes a new term and leaves a as it was.
    return linterm_fill(term(a)->var, -term(a)->coef);
}

PyObject *linterm_abs(PyObject *a)
{
    return nonlin_instantiate_unary(QVR_NL_ABS, a);
}

PyObject *linterm_iadd(PyObject *a, PyObject *b)
{
    // This and the four operators below leave the in-place handling to shared helpers, giving each
    // the matching plain operator of this type.
    return qvr_inplace_add(a, b, linterm_add);
}

PyObject *linterm_isub(PyObject *a, PyObject *b)
{
    return qvr_inplace_sub(a, b, linterm_sub);
}

PyObject *linterm_imul(PyObject *a, PyObject *b)
{
    return qvr_inplace_mul(a, b, linterm_mul);
}

PyObject *linterm_idiv(PyObject *a, PyObject *b)
{
    return qvr_inplace_div(a, b, linterm_div);
}

PyObject *linterm_ipow(PyObject *a, PyObject *b, PyObject *modulus)
{
    return qvr_inplace_pow(a, b, modulus, linterm_pow);
}

PyObject *linterm_cmp(PyObject *a, PyObject *b, int op)
{
    // Comparing builds a constraint object instead of a truth value; op is Python's rich
    // comparison code, such as Py_LE.
    return make_constraint(a, b, op);
}
