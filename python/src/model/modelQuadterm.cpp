/*
 * modelQuadterm.cpp -- the type quarvo.quadterm and its arithmetic. A term
 * is never changed: every operator returns a new object, the receiver, a
 * float, a linear term, an expression or a nonlinear node.
 */
#include <stdio.h>

#include "../core/coreTypes.h"
#include "modelConstraint.h"
#include "modelExpression.h"
#include "modelLinterm.h"
#include "modelNonlin.h"
#include "modelOperands.h"
#include "modelQuadterm.h"
#include "modelSlots.h"
#include "modelTermPool.h"
#include "modelVar.h"

namespace {

// quadterm_new takes the storage of a term from this pool and quadterm_dealloc gives it back
// there, so both must name the same one.
qvr_term_pool pool = {nullptr, nullptr, 0};

const char kBilinearByZero[] = "Division by zero of a bilinear term";

inline quadterm_s *qt(PyObject *o)
{
    return reinterpret_cast<quadterm_s *>(o);
}

inline linterm_s *lt(PyObject *o)
{
    return reinterpret_cast<linterm_s *>(o);
}

// Variables are matched by id, not by object address, so two distinct objects with equal ids count
// as one variable.
bool sameId(PyObject *u, PyObject *v)
{
    return var_id(u) == var_id(v);
}

// Both pointers may still be null here, for a term from quadterm_base that was not filled. They
// are released and nulled before the storage goes back to the pool.
void quadterm_dealloc(PyObject *self)
{
    Py_CLEAR(qt(self)->var1);
    Py_CLEAR(qt(self)->var2);
    qvr_term_free(&pool, &quarvo_quadtermType, self);
}

PyObject *quadterm_extractQuadratic(PyObject *self, PyObject *)
{
    // Each O takes its own reference, so the lists keep the variables alive after the term is
    // gone. A square puts its variable in both lists.
    return Py_BuildValue("([O][O][d])", qt(self)->var1, qt(self)->var2, qt(self)->coef);
}

PyObject *quadterm_extractLinear(PyObject *, PyObject *)
{
    return Py_BuildValue("([][])");
}

/* A new expression: constant, then coefficient lc for v when v is given,
 * then qf times the term q when q is given. */
PyObject *termExpression(double constant, PyObject *v, double lc, PyObject *q, double qf)
{
    PyObject *e = expression_base();
    if (e == nullptr) return nullptr;
    qvr_expr(e)->constant = constant;
    // The term's own coefficient is multiplied in: constant 3, q = 4*x*y and qf = -1 give 3 -
    // 4*x*y. The first step that fails skips the rest, and the half-built expression is dropped.
    if ((v != nullptr && expression_setLinTerm(e, v, lc) != 0) ||
        (q != nullptr && expression_setQuadTerm(e, qt(q)->var1, qt(q)->var2, qf * qt(q)->coef) != 0)) {
        Py_DECREF(e);
        return nullptr;
    }
    return e;
}

/* The division node numerator / denominator; the node takes its own
 * reference to the numerator, whose reference the call takes over. */
PyObject *divisionNode(PyObject *numerator, PyObject *denominator)
{
    // A null numerator is passed on, so callers can nest the creating call without checking it.
    if (numerator == nullptr) return nullptr;
    PyObject *node = nonlin_instantiate_binary(QVR_NL_DIVIDE, numerator, denominator);
    // Released whether or not the node was built, so a failure leaks nothing.
    Py_DECREF(numerator);
    return node;
}

PyObject *classifiedNode(int code, PyObject *a, PyObject *b)
{
    if (getExprType(a) < 0 || getExprType(b) < 0) return nullptr;
    return nonlin_instantiate_binary(code, a, b);
}

/* A quadratic term c*x*y divided by a variable or linear term d*v. */
PyObject *termOverLinear(PyObject *a, PyObject *b)
{
    PyObject *v = qvr_is_linterm(b) ? lt(b)->var : b;
    const double d = qvr_is_linterm(b) ? lt(b)->coef : 1.0;
    // Tested before the division, which would otherwise put an infinity or NaN in the coefficient.
    if (d == 0.0) return qvr_model_error(kBilinearByZero);
    const double c = qt(a)->coef / d;
    // One common variable cancels and a linear term is left: 6*x*y / (2*x) gives 3*y. For a square
    // this first test matches and leaves the other x.
    if (sameId(v, qt(a)->var1)) return linterm_fill(qt(a)->var2, c);
    if (sameId(v, qt(a)->var2)) return linterm_fill(qt(a)->var1, c);
    // With nothing to cancel the operands enter the node unchanged, each with its own coefficient;
    // the quotient c is not used.
    return nonlin_instantiate_binary(QVR_NL_DIVIDE, a, b);
}

/* A variable or linear term d*v divided by a quadratic term c*x*y. */
PyObject *linearOverTerm(PyObject *a, PyObject *b)
{
    const bool term = qvr_is_linterm(a);
    PyObject *v = term ? lt(a)->var : a;
    const double c = qt(b)->coef;
    if (c == 0.0) return qvr_model_error(term ? "Division by zero of a linear term" : "Division by zero of a variable");
    const double r = (term ? lt(a)->coef : 1.0) / c;
    // The common variable cancels and leaves a number over the other one: 6*x / (2*x*y) becomes
    // the node 3 / y.
    if (sameId(v, qt(b)->var1)) return divisionNode(PyFloat_FromDouble(r), qt(b)->var2);
    if (sameId(v, qt(b)->var2)) return divisionNode(PyFloat_FromDouble(r), qt(b)->var1);
    return nonlin_instantiate_binary(QVR_NL_DIVIDE, a, b);
}

PyObject *termOverTerm(PyObject *a, PyObject *b)
{
    PyObject *x1 = qt(a)->var1, *y1 = qt(a)->var2, *x2 = qt(b)->var1, *y2 = qt(b)->var2;
    /* A divisor that is identically zero is a division by zero, as it is
     * for a bilinear term divided by the number 0. */
    if (qt(b)->coef == 0.0) return qvr_model_error(kBilinearByZero);
    const double r = qt(a)->coef / qt(b)->coef;
    const bool xx = sameId(x1, x2), yy = sameId(y1, y2);
    // Both variables cancel, so the result is a plain float: 6*x*y / (2*x*y) gives 3.0.
    if (xx && yy) return PyFloat_FromDouble(r);
    if (yy) return divisionNode(linterm_fill(x1, r), x2);
    if (xx) return divisionNode(linterm_fill(y1, r), y2);
    // Pairs are sorted by id, so a common variable can stand in different places: ids (2,3) over
    // (1,2) match here and leave r*v3 / v1, while (1,2) over (2,3) match in the next test and
    // leave r*v1 / v3. Both tests could hold together only if all four ids were equal, and that
    // case has already returned.
    if (sameId(x1, y2)) return divisionNode(linterm_fill(y1, r), x2);
    if (sameId(y1, x2)) return divisionNode(linterm_fill(x1, r), y2);
    return nonlin_instantiate_binary(QVR_NL_DIVIDE, a, b);
}

PyMethodDef quadterm_methods[] = {
    {"extractLinear", quadterm_extractLinear, METH_NOARGS,
     "Returns the linear part as a tuple of two lists: for a quadratic term, two empty lists."},
    {"extractQuadratic", quadterm_extractQuadratic, METH_NOARGS,
     "Returns the quadratic part as a tuple ([x], [y], [c]) for c*x*y, x the variable of smaller id."},
    {nullptr, nullptr, 0, nullptr},
};

// The entries are positional and must follow the field order of qvr_arith_slots; swapping two of
// the same function type would still compile.
PyNumberMethods quadterm_number = qvr_number_methods(
    {quadterm_add, quadterm_sub, quadterm_mul, quadterm_div, quadterm_pow, quadterm_neg, quadterm_abs, quadterm_iadd,
     quadterm_isub, quadterm_imul, quadterm_idiv, quadterm_ipow});

// Every comparison comes here, == and != included, so comparing terms gives what make_constraint
// returns and is no test of identity.
PyObject *quadterm_cmp(PyObject *a, PyObject *b, int op)
{
    return make_constraint(a, b, op);
}

} // namespace

PyTypeObject quarvo_quadtermType = [] {
    PyTypeObject t = qvr_type_record("quarvo.quadterm", sizeof(quadterm_s),
                                     "A quadratic term: a coefficient times two variables.");
    t.tp_flags |= Py_TPFLAGS_BASETYPE;
    t.tp_dealloc = quadterm_dealloc;
    t.tp_repr = quadterm_str;
    t.tp_str = quadterm_str;
    t.tp_richcompare = quadterm_cmp;
    t.tp_as_number = &quadterm_number;
    t.tp_methods = quadterm_methods;
    return t;
}();

// The type may be a subtype, while the pool call also gets the base type. The other two arguments
// are ignored.
PyObject *quadterm_new(PyTypeObject *type, PyObject *, PyObject *)
{
    return qvr_term_alloc(&pool, &quarvo_quadtermType, type);
}

PyObject *quadterm_base(void)
{
    return quadterm_new(&quarvo_quadtermType);
}

PyObject *quadterm_fill(PyObject *x, PyObject *y, double coef)
{
    PyObject *t = quadterm_base();
    if (t == nullptr) return nullptr;
    // Sorting gives x*y and y*x the same form, which lets quadterm_alg_sum and termOverTerm
    // compare pairs place by place. The strict test leaves equal ids in the order given.
    if (var_id(y) < var_id(x)) {
        PyObject *swap = x;
        x = y;
        y = swap;
    }
    // References are taken only once the allocation has succeeded, so the early return has nothing
    // to release.
    Py_INCREF(x);
    Py_INCREF(y);
    qt(t)->var1 = x;
    qt(t)->var2 = y;
    qt(t)->coef = coef;
    return t;
}

PyObject *quadterm_copy(PyObject *term, double factor)
{
    // Some callers pass an operand without testing its type, as quadterm_mul does with the partner
    // of a number, so the check belongs here.
    if (!qvr_is_quadterm(term)) return qvr_model_error("Quadterm copy using an invalid object");
    return quadterm_fill(qt(term)->var1, qt(term)->var2, factor * qt(term)->coef);
}

PyObject *quadterm_str(PyObject *self)
{
    char prefix[64] = {0};
    // PyUnicode_FromFormat has no conversion for doubles, so the coefficient is formatted apart. A
    // coefficient of 1 leaves the prefix empty; -1 is printed as -1*.
    if (qt(self)->coef != 1.0) snprintf(prefix, sizeof prefix, "%g*", qvr_printable(qt(self)->coef));
    if (sameId(qt(self)->var1, qt(self)->var2)) return PyUnicode_FromFormat("%s%S**2", prefix, qt(self)->var1);
    return PyUnicode_FromFormat("%s%S*%S", prefix, qt(self)->var1, qt(self)->var2);
}

PyObject *quadterm_alg_sum(PyObject *a, PyObject *b, double f)
{
    // The left operand is asked first, so an expression plus a nonlinear node goes to
    // expression_alg_sum and the reverse to nonlin_alg_sum.
    if (qvr_is_expression(a)) return expression_alg_sum(a, b, f);
    if (qvr_is_nonlin(a)) return nonlin_alg_sum(a, b, f);
    if (qvr_is_expression(b)) return expression_alg_sum(a, b, f);
    if (qvr_is_nonlin(b)) return nonlin_alg_sum(a, b, f);
    const bool qa = qvr_is_quadterm(a), qb = qvr_is_quadterm(b);
    if (qb && isNumericScalar(a)) {
        const double m = qvr_number_value(a);
        // f applies to b only: 3 - 2*x*y gives constant 3 and coefficient -2. A zero constant
        // keeps the result a quadratic term instead of an expression.
        return m != 0.0 ? termExpression(m, nullptr, 0.0, b, f) : quadterm_copy(b, f);
    }
    if (qa && isNumericScalar(b)) {
        const double n = f * qvr_number_value(b);
        return n != 0.0 ? termExpression(n, nullptr, 0.0, a, 1.0) : quadterm_copy(a, 1.0);
    }
    if (qb && qvr_is_var(a)) return termExpression(0.0, a, 1.0, b, f);
    if (qa && qvr_is_var(b)) return termExpression(0.0, b, f, a, 1.0);
    if (qb && qvr_is_linterm(a)) return termExpression(0.0, lt(a)->var, lt(a)->coef, b, f);
    if (qa && qvr_is_linterm(b)) return termExpression(0.0, lt(b)->var, f * lt(b)->coef, a, 1.0);
    if (qa && qb) {
        // Equal pairs merge into one term, even when they cancel: 5*x*y - 5*x*y stays a quadratic
        // term with coefficient 0.
        if (sameId(qt(a)->var1, qt(b)->var1) && sameId(qt(a)->var2, qt(b)->var2))
            return quadterm_fill(qt(a)->var1, qt(a)->var2, qt(a)->coef + f * qt(b)->coef);
        PyObject *e = termExpression(0.0, nullptr, 0.0, a, 1.0);
        // Py_CLEAR also nulls e, so the return below reports the failure.
        if (e != nullptr && expression_setQuadTerm(e, qt(b)->var1, qt(b)->var2, f * qt(b)->coef) != 0) Py_CLEAR(e);
        return e;
    }
    return qvr_model_error("Invalid operands in sum with quadratic term");
}

PyObject *quadterm_add(PyObject *a, PyObject *b)
{
    if (qvr_is_array_or_sequence(b)) return qvr_array_add(b, a);
    if (qvr_is_expression(a)) return expression_add(a, b);
    if (qvr_is_nonlin(a)) return nonlin_add(a, b);
    if (qvr_is_expression(b)) return expression_add(a, b);
    if (qvr_is_nonlin(b)) return nonlin_add(a, b);
    // This applies only when neither operand is a quadratic term. An unsupported partner of a
    // quadratic term gets its error at the end of quadterm_alg_sum.
    if (!qvr_is_quadterm(a) && !qvr_is_quadterm(b) && (getExprType(a) < 0 || getExprType(b) < 0)) return nullptr;
    return quadterm_alg_sum(a, b, 1.0);
}

PyObject *quadterm_sub(PyObject *a, PyObject *b)
{
    // The array is passed first although it is the right operand; qvr_inplace_sub uses the same
    // order.
    if (qvr_is_array_or_sequence(b)) return qvr_array_sub(b, a);
    if (qvr_is_expression(a)) return expression_sub(a, b);
    if (qvr_is_nonlin(a)) return nonlin_sub(a, b);
    if (qvr_is_expression(b)) return expression_sub(a, b);
    if (qvr_is_nonlin(b)) return nonlin_sub(a, b);
    if (!qvr_is_quadterm(a) && !qvr_is_quadterm(b) && (getExprType(a) < 0 || getExprType(b) < 0)) return nullptr;
    return quadterm_alg_sum(a, b, -1.0);
}

PyObject *quadterm_mul(PyObject *a, PyObject *b)
{
    if (qvr_is_array_or_sequence(b)) return qvr_array_mul(b, a);
    if (qvr_is_expression(a) || qvr_is_expression(b)) return expression_mul(a, b);
    if (qvr_is_nonlin(a) || qvr_is_nonlin(b)) return nonlin_mul(a, b);
    /* Scaling keeps a quadratic term, for 0 and 1 too. */
    if (isNumericScalar(a)) return quadterm_copy(b, qvr_number_value(a));
    if (isNumericScalar(b)) return quadterm_copy(a, qvr_number_value(b));
    // Products with variables, linear terms or other quadratic terms are not multiplied out but
    // become a multiplication node.
    return classifiedNode(QVR_NL_MULTIPLY, a, b);
}

PyObject *quadterm_div(PyObject *a, PyObject *b)
{
    if (qvr_is_array_or_sequence(b)) return qvr_array_div(b, a);
    if (qvr_is_expression(a)) return expression_div(a, b);
    if (qvr_is_nonlin(a)) return nonlin_div(a, b);
    // An expression without linear and quadratic parts is left to the constant test below, so that
    // dividing by it can still give a quadratic term.
    if (qvr_is_expression(b) && (qvr_expr(b)->lin != nullptr || qvr_expr(b)->quad != nullptr))
        return expression_div(a, b);
    if (qvr_is_nonlin(b)) return nonlin_div(a, b);
    const bool qa = qvr_is_quadterm(a), qb = qvr_is_quadterm(b);
    double k;
    if (qa && isObjectConst(b, nullptr, &k)) {
        if (k == 0.0) return qvr_model_error(kBilinearByZero);
        // Scales by the reciprocal: 6*x*y / 2 uses the factor 0.5 and gives 3*x*y.
        return quadterm_copy(a, 1.0 / k);
    }
    if (qa && (qvr_is_var(b) || qvr_is_linterm(b))) return termOverLinear(a, b);
    if (qb && (qvr_is_var(a) || qvr_is_linterm(a))) return linearOverTerm(a, b);
    if (qa && qb) return termOverTerm(a, b);
    return classifiedNode(QVR_NL_DIVIDE, a, b);
}

PyObject *quadterm_pow(PyObject *a, PyObject *b, PyObject *modulus)
{
    if (qvr_is_array_or_sequence(b)) return qvr_model_error("Cannot obtain a power with a vector as an exponent");
    // Only the expression and nonlinear layers receive the modulus; the paths below ignore it.
    if (qvr_is_expression(a) || qvr_is_expression(b)) return expression_pow(a, b, modulus);
    if (qvr_is_nonlin(a) || qvr_is_nonlin(b)) return nonlin_pow(a, b, modulus);
    if (isNumericScalar(a) && qvr_number_value(a) == 1.0) return PyFloat_FromDouble(1.0);
    if (!isNumericScalar(b)) return classifiedNode(QVR_NL_POWER, a, b);
    const double e = qvr_number_value(b);
    if (e == 0.0) return PyFloat_FromDouble(1.0);
    if (e == 1.0) return quadterm_copy(a, 1.0);
    // Other exponents, 2 included, give a power node that is not expanded.
    return nonlin_instantiate_binary(QVR_NL_POWER, a, b);
}

PyObject *quadterm_neg(PyObject *a)
{
    return quadterm_copy(a, -1.0);
}

PyObject *quadterm_abs(PyObject *a)
{
    return nonlin_instantiate_unary(QVR_NL_ABS, a);
}

PyObject *quadterm_iadd(PyObject *a, PyObject *b)
{
    // q += 0 returns q itself, whereas q + 0 builds a new equal term.
    return qvr_inplace_add(a, b, quadterm_add);
}

PyObject *quadterm_isub(PyObject *a, PyObject *b)
{
    return qvr_inplace_sub(a, b, quadterm_sub);
}

PyObject *quadterm_imul(PyObject *a, PyObject *b)
{
    return qvr_inplace_mul(a, b, quadterm_mul);
}

PyObject *quadterm_idiv(PyObject *a, PyObject *b)
{
    // A constant zero is caught in qvr_inplace_div, so q /= 0 gives the message "Division by zero"
    // and not the bilinear one of quadterm_div.
    return qvr_inplace_div(a, b, quadterm_div);
}

PyObject *quadterm_ipow(PyObject *a, PyObject *b, PyObject *modulus)
{
    return qvr_inplace_pow(a, b, modulus, quadterm_pow);
}
