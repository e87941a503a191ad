/*
 * modelExprArith.cpp -- the arithmetic of quarvo.expression. Out-of-place
 * operators leave their operands alone and return new objects (a constant
 * result is a float); the in-place forms change the left expression itself
 * and return it, so every other reference to it sees the change.
 */
#include "../core/coreExceptions.h"
#include "../maps/idMaps.h"
#include "modelConstraint.h"
#include "modelExprMaps.h"
#include "modelExpression.h"
#include "modelGeneral.h"
#include "modelLinmaps.h"
#include "modelLinterm.h"
#include "modelNonlin.h"
#include "modelOperands.h"
#include "modelQuadterm.h"
#include "modelVar.h"

namespace {

const char kInvalidObject[] = "Invalid object in operation";
const char kMultiplyFailure[] = "Error multiplying expressions";

// The casts in lt and qt check nothing, so the kind of the object must have been tested before
// either is called.
inline linterm_s *lt(PyObject *o)
{
    return reinterpret_cast<linterm_s *>(o);
}

inline quadterm_s *qt(PyObject *o)
{
    return reinterpret_cast<quadterm_s *>(o);
}

// Looks at the map pointers, not their contents: an expression whose map exists but is empty does
// not count as constant here. expression_mul deals with that case later through its has_entries
// tests.
bool isConstExpression(PyObject *o)
{
    return qvr_is_expression(o) && qvr_expr(o)->lin == nullptr && qvr_expr(o)->quad == nullptr;
}

/* The copy of an operand, or ModelError for one of no modelling kind. */
PyObject *copyOf(PyObject *o, double f)
{
    // expression_copy can return null without an exception; one is set here only if none is
    // pending, so callers may simply pass the null on.
    PyObject *copy = expression_copy(o, f);
    if (copy == nullptr && !PyErr_Occurred()) PyErr_SetString(qpy_model_exc, kInvalidObject);
    return copy;
}

/* Adds k*v (a variable or k times a linear term's variable) or k times a
 * quadratic term to the expression e; other operands are not terms. */
int addTerm(PyObject *e, PyObject *term, double k)
{
    // A variable counts as coefficient 1. With k = -1, x adds -1*x and the linear term 3*x adds
    // -3*x.
    if (qvr_is_var(term)) return expression_addToLinTerm(e, term, k);
    if (qvr_is_linterm(term)) return expression_addToLinTerm(e, lt(term)->var, k * lt(term)->coef);
    // Whatever is neither a variable nor a linear term is read as a quadratic term without a test,
    // so callers check isTerm first.
    return expression_addToQuadTerm(e, qt(term)->var1, qt(term)->var2, k * qt(term)->coef);
}

bool isTerm(PyObject *o)
{
    return qvr_is_var(o) || qvr_is_linterm(o) || qvr_is_quadterm(o);
}

/* copy(base, factor) with the term added once. */
PyObject *copyPlusTerm(PyObject *base, double factor, PyObject *term, double k)
{
    // For x - E, expression_alg_sum passes E as base with factor -1 and x with k = 1, which gives
    // -E + x. If the term cannot be added, the unfinished copy is released and null is returned.
    PyObject *r = copyOf(base, factor);
    if (r != nullptr && addTerm(r, term, k) != 0) Py_CLEAR(r);
    return r;
}

/* Merges c times the expression b into a (which is not b). */
int mergeInto(PyObject *a, PyObject *b, double c, const char *linFailure, const char *quadFailure)
{
    qvr_expr(a)->constant += c * qvr_expr(b)->constant;
    return qvr_merge_scaled(qvr_expr(a), qvr_expr(b), c, linFailure, quadFailure);
}

/* (c1 + L1) * (c2 + L2) for two expressions without quadratic terms. */
PyObject *affineProduct(expression_s *a, expression_s *b)
{
    PyObject *result = expression_base();
    if (result == nullptr) return nullptr;
    expression_s *r = qvr_expr(result);
    const double c1 = a->constant, c2 = b->constant;
    r->constant = c1 * c2;
    const bool l1 = qvr_lin_has_entries(a->lin), l2 = qvr_lin_has_entries(b->lin);
    // A linear part arises only where a nonzero constant meets linear entries on the other side.
    // For (2 + x) * y, c2 is 0 and c1 is 2, so only 2*y is added; for x * y no linear map is
    // created at all.
    if ((c2 != 0.0 && l1) || (c1 != 0.0 && l2)) {
        if ((r->lin = linmap_new()) == nullptr) {
            qvr_amend_failed("Cannot create linear term for expression");
            Py_DECREF(result);
            return nullptr;
        }
        auto scaledInto = [&](linmap *source, double f) {
            // Adding rather than setting matters when both factors hold the same variable: (2 + x)
            // * (3 + x) adds 3*x and then 2*x, giving 5*x.
            return qvr_each_lin(source, [&](PyObject *v, double p) { return linmap_add(r->lin, v, f * p); });
        };
        if ((c2 != 0.0 && scaledInto(a->lin, c2) != 0) || (c1 != 0.0 && scaledInto(b->lin, c1) != 0)) {
            qvr_amend_failed("Cannot create linear term in expression");
            Py_DECREF(result);
            return nullptr;
        }
    }
    // Without a linear map on both sides there are no products of variables. Returning before
    // qvr_ensure_quad leaves the result without a quadratic map, which expression_mul tests for by
    // pointer.
    if (a->lin == nullptr || b->lin == nullptr) return result;
    /* Each term of the product once, under its smaller id, with the sum of
     * both cross products. */
    auto firstPass = [&](PyObject *u, double p) {
        linmap *inner = qvr_inner_map(r, u);
        if (inner == nullptr) return -1;
        return qvr_each_lin(b->lin, [&](PyObject *w, double q) {
            // Pairs whose second variable has the smaller id are left to secondPass. With x before
            // y in id order, (x + 2y) * (3x + y) gets 3 x*x, 1 x*y and 2 y*y here, and secondPass
            // adds 2 * 3 = 6 to x*y, making 7.
            if (var_id(w) < var_id(u) || p * q == 0.0) return 0;
            if (indexset_add(r->quadvars, static_cast<int64_t>(var_id(w))) != 0) return -1;
            return linmap_add(inner, w, p * q);
        });
    };
    auto secondPass = [&](PyObject *u, double q) {
        linmap *inner = qvr_inner_map(r, u);
        if (inner == nullptr) return -1;
        return qvr_each_lin(a->lin, [&](PyObject *w, double p) {
            // Equal ids are skipped too, unlike in firstPass, which has already added the squares;
            // accepting them here would count each square twice.
            if (var_id(w) <= var_id(u) || p * q == 0.0) return 0;
            if (indexset_add(r->quadvars, static_cast<int64_t>(var_id(w))) != 0) return -1;
            return linmap_add(inner, w, p * q);
        });
    };
    // The quadratic map has to exist before the passes run, since both write into its inner maps
    // and into quadvars. The chain stops at the first failure, and the partly filled result is
    // dropped.
    if (qvr_ensure_quad(r) != 0 || qvr_each_lin(a->lin, firstPass) != 0 || qvr_each_lin(b->lin, secondPass) != 0) {
        qvr_amend_failed("Cannot create quadratic term in expression");
        Py_DECREF(result);
        return nullptr;
    }
    return result;
}

/* k*x (a variable, k = 1, or a linear term) times an expression E without
 * a quadratic map. */
PyObject *linearTimesExpression(PyObject *term, expression_s *E)
{
    PyObject *x = qvr_is_linterm(term) ? lt(term)->var : term;
    const double k = qvr_is_linterm(term) ? lt(term)->coef : 1.0;
    PyObject *result = expression_base();
    if (result == nullptr) return nullptr;
    expression_s *r = qvr_expr(result);
    if (qvr_ensure_quad(r) != 0) {
        qvr_amend_failed(kMultiplyFailure);
        Py_DECREF(result);
        return nullptr;
    }
    // The constant of E becomes the coefficient of x and each linear entry becomes a product with
    // x: 2*x * (3 + 4*y) gives 6*x + 8*x*y. Products whose coefficient comes out as exactly 0 are
    // not stored.
    if (expression_setLinTerm(result, x, k * E->constant) != 0 ||
        qvr_each_lin(E->lin, [&](PyObject *w, double d) {
            return k * d == 0.0 ? 0 : expression_addToQuadTerm(result, x, w, k * d);
        }) != 0) {
        Py_DECREF(result);
        return nullptr;
    }
    return result;
}

// Division that cannot be done by scaling. For an operand of no modelling kind it returns null and
// leaves the exception to getExprType.
PyObject *classifiedDivision(PyObject *a, PyObject *b)
{
    if (getExprType(a) < 0 || getExprType(b) < 0) return nullptr;
    return nonlin_div(a, b);
}

PyObject *newFloat(double v)
{
    return PyFloat_FromDouble(v);
}

} // namespace

// Computes a + c*b into a new object, with c = 1 for a sum and -1 for a difference. The expression
// operand is copied, scaled if it is b, and the other operand is added to the copy. At least one
// operand must be an expression or a nonlinear object; two plain terms or two numbers end in the
// error at the bottom.
PyObject *expression_alg_sum(PyObject *a, PyObject *b, double c)
{
    const bool ea = qvr_is_expression(a), eb = qvr_is_expression(b);
    if (isNumericScalar(a) && eb) {
        // The factor applies to b's copy before a's value is added: 5 - (x + 2) becomes -x - 2 and
        // then -x + 3.
        PyObject *r = copyOf(b, c);
        if (r != nullptr) qvr_expr(r)->constant += qvr_number_value(a);
        return r;
    }
    if (ea && isNumericScalar(b)) {
        PyObject *r = copyOf(a, 1.0);
        if (r != nullptr) qvr_expr(r)->constant += c * qvr_number_value(b);
        return r;
    }
    if (eb && isTerm(a)) return copyPlusTerm(b, c, a, 1.0);
    if (ea && isTerm(b)) return copyPlusTerm(a, 1.0, b, c);
    if (ea && eb) {
        // Merging into a copy also covers E + E, because the maps being written are then not the
        // ones being read.
        PyObject *r = copyOf(a, 1.0);
        if (r != nullptr && c != 0.0 && mergeInto(r, b, c, "Error adding expressions", "Error adding expressions") != 0)
            Py_CLEAR(r);
        return r;
    }
    if (qvr_is_nonlin(a) || qvr_is_nonlin(b)) return nonlin_alg_sum(a, b, c);
    return qvr_model_error(kInvalidObject);
}

PyObject *expression_add(PyObject *a, PyObject *b)
{
    if (qvr_is_array_or_sequence(b)) return qvr_array_add(b, a);
    return expression_alg_sum(a, b, 1.0);
}

// Comparisons come through here as well: make_constraint forms lhs - rhs with this function when
// either side is an expression. The result is a new object, so its constant can be moved into the
// bound without touching the operands.
PyObject *expression_sub(PyObject *a, PyObject *b)
{
    if (qvr_is_array_or_sequence(b)) return qvr_array_sub(b, a);
    return expression_alg_sum(a, b, -1.0);
}

// Returns k times b in the simplest kind that can hold it, so a constant expression times a
// variable gives a linear term, not an expression. The first argument is not used. A kind of -1,
// or a null pointer, means the kind of b is worked out here, and it is written back if there is
// somewhere to put it.
PyObject *multiply_by_const_expr(PyObject *, PyObject *b, int *kind, double k)
{
    int known = kind != nullptr ? *kind : -1;
    if (known < 0) {
        known = qvr_is_var(b)        ? QVR_KIND_VAR
                : qvr_is_linterm(b)  ? QVR_KIND_LINTERM
                : qvr_is_quadterm(b) ? QVR_KIND_QUADTERM
                : qvr_is_expression(b) ? QVR_KIND_EXPRESSION
                : qvr_is_nonlin(b)   ? QVR_KIND_NONLIN
                                     : -1;
        if (kind != nullptr) *kind = known;
    }
    switch (known) {
    case QVR_KIND_VAR:
        // Multiplying by 1 gives back the variable itself with a new reference, not a copy.
        if (k == 1.0) {
            Py_INCREF(b);
            return b;
        }
        return linterm_fill(b, k);
    case QVR_KIND_LINTERM: return linterm_fill(lt(b)->var, k * lt(b)->coef);
    case QVR_KIND_QUADTERM: return quadterm_copy(b, k);
    case QVR_KIND_EXPRESSION: return copyOf(b, k);
    case QVR_KIND_NONLIN: return nonlin_copy(b, k);
    default: return qvr_model_error(kMultiplyFailure);
    }
}

// The tests run from the simplest operand to the most general: numbers, constant expressions, a
// variable or linear term times an expression, two expressions, and last the nonlinear node. Later
// branches rely on the earlier ones having returned.
PyObject *expression_mul(PyObject *a, PyObject *b)
{
    if (qvr_is_array_or_sequence(b)) return qvr_array_mul(b, a);
    if (isNumericScalar(a)) return copyOf(b, qvr_number_value(a));
    if (isNumericScalar(b)) return copyOf(a, qvr_number_value(b));
    int kind = -1;
    if (isConstExpression(a)) return multiply_by_const_expr(a, b, &kind, qvr_expr(a)->constant);
    if (isConstExpression(b)) return multiply_by_const_expr(b, a, &kind, qvr_expr(b)->constant);
    PyObject *linear = qvr_is_var(a) ? a : qvr_is_var(b) ? b : qvr_is_linterm(a) ? a : qvr_is_linterm(b) ? b : nullptr;
    if (linear != nullptr) {
        PyObject *other = linear == a ? b : a;
        if (qvr_is_expression(other)) {
            // linearTimesExpression needs an expression without a quadratic map, so the mere
            // presence of the map, even an empty one, sends the product to a nonlinear node.
            if (qvr_expr(other)->quad != nullptr) return nonlin_mul(a, b);
            return linearTimesExpression(linear, qvr_expr(other));
        }
    }
    if (qvr_is_expression(a) && qvr_is_expression(b)) {
        expression_s *ea = qvr_expr(a), *eb = qvr_expr(b);
        const bool q1 = qvr_quad_has_terms(ea->quad), q2 = qvr_quad_has_terms(eb->quad);
        const bool l1 = qvr_lin_has_entries(ea->lin), l2 = qvr_lin_has_entries(eb->lin);
        if (!q1 && !q2) return affineProduct(ea, eb);
        // A quadratic part times a quadratic or linear part would exceed degree two, which an
        // expression cannot hold.
        if ((q1 && (q2 || l2)) || (l1 && q2)) return nonlin_mul(a, b);
        // The other factor has no entries left, only a constant, though its maps may be allocated;
        // that is why isConstExpression did not catch it above.
        if (q1) return copyOf(a, eb->constant);
        return copyOf(b, ea->constant);
    }
    if (qvr_is_nonlin(a) || qvr_is_nonlin(b) || qvr_is_quadterm(a) || qvr_is_quadterm(b)) return nonlin_mul(a, b);
    return qvr_model_error(kInvalidObject);
}

PyObject *expression_div(PyObject *a, PyObject *b)
{
    if (qvr_is_array_or_sequence(b)) return qvr_array_div(b, a);
    double v;
    // Dividing by a constant scales a copy by the reciprocal: a divisor of 4 gives the factor
    // 0.25. Zero is refused before the reciprocal is formed.
    if (qvr_is_expression(a) && isObjectConst(b, nullptr, &v)) {
        if (v == 0.0) return qvr_model_error("Division by zero");
        return copyOf(a, 1.0 / v);
    }
    return classifiedDivision(a, b);
}

PyObject *expression_pow(PyObject *a, PyObject *b, PyObject *modulus)
{
    if (qvr_is_array_or_sequence(b)) return qvr_model_error("Cannot obtain a power with a vector as an exponent");
    if (isNumericScalar(b) && qvr_is_expression(a)) {
        const double e = qvr_number_value(b);
        // Exponents 0, 1 and 2 avoid a nonlinear node: 0 gives a float, 1 a copy, and 2 is
        // multiplied out, so (x + 1) squared becomes x*x + 2*x + 1. If a has quadratic terms,
        // expression_mul itself falls back to a nonlinear product.
        if (e == 0.0) return newFloat(1.0);
        if (e == 1.0) return copyOf(a, 1.0);
        if (e == 2.0) return expression_mul(a, a);
        return nonlin_pow(a, b, modulus);
    }
    if (getExprType(a) < 0 || getExprType(b) < 0) return nullptr;
    if (isNumericScalar(a) && qvr_number_value(a) == 1.0) return newFloat(1.0);
    return nonlin_pow(a, b, modulus);
}

PyObject *expression_neg(PyObject *a)
{
    if (qvr_is_expression(a)) return copyOf(a, -1.0);
    return general_copy(a, -1.0);
}

PyObject *expression_abs(PyObject *a)
{
    return nonlin_instantiate_unary(QVR_NL_ABS, a);
}

// Takes over the caller's reference to e: it is handed back on success and released on failure or
// when f is 0. A caller that only borrows e must therefore take a reference first, as
// expression_imul and expression_idiv do. With f = 0 the result is a new float and e keeps its
// contents.
PyObject *expression_scale_inplace(PyObject *e, double f)
{
    if (f == 0.0) {
        Py_DECREF(e);
        return newFloat(0.0);
    }
    if (f == 1.0) return e;
    expression_s *x = qvr_expr(e);
    x->constant *= f;
    /* A product that underflows to exactly 0 erases its entry. */
    auto scale = [&](linmap *map) {
        return qvr_each_lin(map, [&](PyObject *v, double c) { return linmap_set(map, v, c * f); });
    };
    if (scale(x->lin) != 0) {
        qvr_amend_failed("Could not modify linear part in multiplication");
        Py_DECREF(e);
        return nullptr;
    }
    // The quadratic map holds one inner linear map per first variable, so the same scaling step
    // serves each of them.
    if (qvr_each_quad(x->quad, [&](PyObject *, linmap *inner) { return scale(inner); }) != 0) {
        qvr_amend_failed("Could not modify quadratic part in multiplication");
        Py_DECREF(e);
        return nullptr;
    }
    return e;
}

// Adds c*b to a, changing a itself only when a is an expression and b is not nonlinear; the
// remaining cases return another object, so callers must use the return value. The caller keeps
// its reference to a and receives a separate one to the result.
PyObject *expression_incremental_alg_sum(PyObject *a, PyObject *b, double c)
{
    double v;
    // None stands for a sum not yet started, so the result is a fresh expression holding c*b.
    if (a == Py_None) return copyOf(b, c);
    if (qvr_is_expression(a)) {
        if (isTerm(b)) {
            if (addTerm(a, b, c) != 0) return nullptr;
        } else if (isObjectConst(b, nullptr, &v)) {
            qvr_expr(a)->constant += c * v;
        } else if (qvr_is_expression(b)) {
            /* e += e: the merge must not read the maps it writes. */
            PyObject *source = b == a ? copyOf(b, 1.0) : (Py_INCREF(b), b);
            if (source == nullptr) return nullptr;
            const int rc = mergeInto(a, source, c, "Could not add linear part", "Could not add quadratic part");
            Py_DECREF(source);
            if (rc != 0) return nullptr;
        } else if (qvr_is_nonlin(b)) {
            return nonlin_alg_sum(a, b, c);
        } else {
            /* Nothing may be dropped silently: the operand is refused as
             * the out-of-place sum refuses it. */
            return qvr_model_error(kInvalidObject);
        }
        // The returned object is a itself, and the caller is owed its own reference to it.
        Py_INCREF(a);
        return a;
    }
    if (isNumericScalar(a)) {
        if (isNumericScalar(b)) return newFloat(qvr_number_value(a) + c * qvr_number_value(b));
        if (qvr_is_nonlin(b)) return nonlin_alg_sum(a, b, c);
        if (!isTerm(b) && !qvr_is_expression(b)) return qvr_model_error(kInvalidObject);
        PyObject *r = copyOf(b, c);
        if (r != nullptr) qvr_expr(r)->constant += qvr_number_value(a);
        return r;
    }
    // Here a is neither an expression nor a number. Folding c into the value lets a plain addition
    // do both signs: subtracting 4 adds -4.0. The temporary float is released whether or not the
    // addition succeeds.
    if (isObjectConst(b, nullptr, &v)) {
        PyObject *value = newFloat(c * v);
        if (value == nullptr) return nullptr;
        PyObject *r = general_add(a, value);
        Py_DECREF(value);
        return r;
    }
    // A term cannot hold a sum, so a new expression is built: x - y starts as a copy of -1*y, to
    // which x is added.
    if (isTerm(a) && (isTerm(b) || qvr_is_expression(b))) return copyPlusTerm(b, c, a, 1.0);
    if (qvr_is_nonlin(a)) return nonlin_incremental_alg_sum(a, b, c);
    if (qvr_is_nonlin(b)) return nonlin_alg_sum(a, b, c);
    return qvr_model_error(kInvalidObject);
}

PyObject *expression_iadd(PyObject *a, PyObject *b)
{
    if (qvr_is_array_or_sequence(b)) return qvr_array_add(b, a);
    return expression_incremental_alg_sum(a, b, 1.0);
}

PyObject *expression_isub(PyObject *a, PyObject *b)
{
    if (qvr_is_array_or_sequence(b)) return qvr_array_sub(b, a);
    return expression_incremental_alg_sum(a, b, -1.0);
}

PyObject *expression_imul(PyObject *a, PyObject *b)
{
    if (qvr_is_array_or_sequence(b)) return qvr_array_mul(b, a);
    double v;
    if (qvr_is_expression(a) && isObjectConst(b, nullptr, &v)) {
        // This reference is the one expression_scale_inplace consumes; without it the caller's own
        // would be released on failure or for a factor of 0.
        Py_INCREF(a);
        return expression_scale_inplace(a, v);
    }
    if (getExprType(a) < 0 || getExprType(b) < 0) return nullptr;
    // A product with a nonconstant operand is not formed in place: expression_mul builds a new
    // object and a stays as it was.
    if (qvr_is_expression(a)) return expression_mul(a, b);
    if (isNumericScalar(a)) return copyOf(b, qvr_number_value(a));
    return expression_mul(b, a);
}

PyObject *expression_idiv(PyObject *a, PyObject *b)
{
    if (qvr_is_array_or_sequence(b)) return qvr_array_div(b, a);
    double v;
    if (qvr_is_expression(a) && isObjectConst(b, nullptr, &v)) {
        if (v == 0.0) return qvr_model_error("Division by zero");
        // Taken only after the zero test, so the error return has no reference to give back.
        // Division by 1 returns a untouched.
        Py_INCREF(a);
        return v == 1.0 ? a : expression_scale_inplace(a, 1.0 / v);
    }
    return classifiedDivision(a, b);
}

PyObject *expression_ipow(PyObject *a, PyObject *b, PyObject *modulus)
{
    if (isNumericScalar(b)) {
        const double e = qvr_number_value(b);
        // Unlike expression_pow, which copies, an exponent of 1 returns a itself. Other powers
        // yield a new object.
        if (e == 1.0) {
            Py_INCREF(a);
            return a;
        }
        if (e == 0.0) return newFloat(1.0);
    }
    return expression_pow(a, b, modulus);
}

// The result is a constraint, not a truth value. For x + 2 <= 5 the difference is x - 3, so the
// body becomes x and the upper bound 3.
PyObject *expression_cmp(PyObject *a, PyObject *b, int op)
{
    return make_constraint(a, b, op);
}
