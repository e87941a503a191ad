/*
 * modelNonlinArith.cpp -- the arithmetic of quarvo.nonlinear and the
 * accumulation a + c*b for operands of every modelling kind.
 *
 * Sums stay flat: a sum node keeps its linear and quadratic part as one
 * term among its last three elements (the tail term), and adding to the
 * sum merges into that term and appends. The in-place forms edit the left
 * node's own list; the tail term, or the product in a denominator or
 * exponent, is changed in place only while the node is its one holder.
 * Anything someone else holds (the user's expression that entered the sum
 * by e + n, a product that is also another node's operand) is copied
 * first, so no expression changes under an operation on another one.
 */
#include "../core/coreErrors.h"
#include "modelExpression.h"
#include "modelGeneral.h"
#include "modelLinterm.h"
#include "modelNonlin.h"
#include "modelOperands.h"
#include "modelQuadterm.h"
#include "modelSlots.h"
#include "modelVar.h"

namespace {

const char kVectorExponent[] = "Cannot obtain a power with a vector as an exponent";

PyObject *newFloat(double v)
{
    return PyFloat_FromDouble(v);
}

bool numberEquals(PyObject *o, double v)
{
    return isNumericScalar(o) && qvr_number_value(o) == v;
}

/* A node with the code whose argument is a list. */
bool isListNode(PyObject *o, int code)
{
    return qvr_is_nonlin(o) && qvr_nonlin(o)->op == code && qvr_nonlin(o)->args != nullptr &&
           PyList_Check(qvr_nonlin(o)->args);
}

/* A node with the code over a (left, right) tuple. */
bool isPairNode(PyObject *o, int code)
{
    return qvr_is_nonlin(o) && qvr_nonlin(o)->op == code && qvr_nonlin(o)->args != nullptr &&
           PyTuple_Check(qvr_nonlin(o)->args) && PyTuple_GET_SIZE(qvr_nonlin(o)->args) == 2;
}

bool isSum(PyObject *o)
{
    return isListNode(o, QVR_NL_SUM);
}

/* The index of a sum's tail term: the last of its last three elements
 * that is a number, variable, term or expression; -1 when none is. */
Py_ssize_t tailIndex(PyObject *list)
{
    const Py_ssize_t size = PyList_GET_SIZE(list);
    for (Py_ssize_t i = size - 1; i >= 0 && i >= size - 3; --i) {
        const int kind = qvr_kind_of(PyList_GET_ITEM(list, i));
        if (kind >= 0 && kind != QVR_KIND_NONLIN) return i;
    }
    return -1;
}

/* A term to accumulate into: t itself when the references counted by the
 * caller are all t has, else (for an expression, the one kind that
 * changes in place) a copy. A new reference. */
PyObject *writable(PyObject *t, Py_ssize_t counted)
{
    if (!qvr_is_expression(t) || Py_REFCNT(t) <= counted) return qvr_same(t);
    return expression_copy(t, 1.0);
}

/* c * b for the sum's own scaling of its new operand. */
PyObject *scaled(PyObject *b, double c)
{
    if (c == 1.0) return qvr_same(b);
    if (c == -1.0) return general_neg(b);
    if (isNumericScalar(b)) return newFloat(c * qvr_number_value(b));
    PyObject *f = newFloat(c);
    if (f == nullptr) return nullptr;
    PyObject *r = qvr_is_var(b)        ? var_mul(b, f)
                  : qvr_is_linterm(b)  ? linterm_mul(b, f)
                  : qvr_is_quadterm(b) ? quadterm_mul(b, f)
                  : qvr_is_expression(b) ? expression_mul(b, f)
                                       : nonlin_mul(b, f);
    Py_DECREF(f);
    return r;
}

/* An element of another sum as this sum takes it over. */
PyObject *scaledElement(PyObject *e, double c)
{
    if (c == 1.0) return qvr_same(e);
    PyObject *f = newFloat(c);
    if (f == nullptr) return nullptr;
    PyObject *r = general_mul(f, e);
    Py_DECREF(f);
    return r;
}

/* Appends the object unless it is the number 0; takes the reference. */
int appendNonzero(PyObject *list, PyObject *o)
{
    if (o == nullptr) return -1;
    const int rc = numberEquals(o, 0.0) ? 0 : PyList_Append(list, o);
    Py_DECREF(o);
    return rc;
}

/* Appends the object; takes the reference. */
int appendTaken(PyObject *list, PyObject *o)
{
    if (o == nullptr) return -1;
    const int rc = PyList_Append(list, o);
    Py_DECREF(o);
    return rc;
}

/* a + c*b for operands that are not nodes. */
PyObject *linearSum(PyObject *a, PyObject *b, double c, int ka, int kb)
{
    if (ka == QVR_KIND_EXPRESSION || kb == QVR_KIND_EXPRESSION) return expression_incremental_alg_sum(a, b, c);
    if (ka == QVR_KIND_QUADTERM || kb == QVR_KIND_QUADTERM) return quadterm_alg_sum(a, b, c);
    if (ka == QVR_KIND_LINTERM || kb == QVR_KIND_LINTERM) return linterm_alg_sum(a, b, c);
    if (ka == QVR_KIND_NUMBER && kb == QVR_KIND_NUMBER)
        return newFloat(qvr_number_value(a) + c * qvr_number_value(b));
    PyObject *term = ka == QVR_KIND_VAR ? linterm_fill(a, 1.0) : linterm_fill(b, c);
    if (term == nullptr) return nullptr;
    PyObject *r = ka == QVR_KIND_VAR ? linterm_alg_sum(term, b, c) : linterm_alg_sum(term, a, 1.0);
    Py_DECREF(term);
    return r;
}

/* The sum a extended in place by c*b, b not a sum. */
PyObject *extendSum(PyObject *a, PyObject *b, double c)
{
    PyObject *list = qvr_nonlin(a)->args;
    const Py_ssize_t i = tailIndex(list);
    /* What goes to the end of the list, built before the list changes: the
     * merged tail term, or the new element followed by the tail term. */
    const bool merge = i >= 0 && !qvr_is_nonlin(b);
    PyObject *first = nullptr, *second = nullptr;
    if (merge) {
        PyObject *t = writable(PyList_GET_ITEM(list, i), 1);
        first = t != nullptr ? nonlin_incremental_alg_sum(t, b, c) : nullptr;
        Py_XDECREF(t);
    } else {
        first = scaledElement(b, c);
        if (first != nullptr && i >= 0) second = qvr_same(PyList_GET_ITEM(list, i));
    }
    if (first == nullptr) return nullptr;
    if (i >= 0 && PySequence_DelItem(list, i) != 0) {
        Py_DECREF(first);
        Py_XDECREF(second);
        return nullptr;
    }
    int rc = merge ? appendNonzero(list, first) : appendTaken(list, first);
    if (second != nullptr) {
        if (rc == 0)
            rc = appendNonzero(list, second);
        else
            Py_DECREF(second);
    }
    return rc == 0 ? qvr_same(a) : nullptr;
}

/* The elements of b's list other than its tail term, scaled, appended. */
int appendOthers(PyObject *list, PyObject *bList, Py_ssize_t tail, double c)
{
    for (Py_ssize_t j = 0; j < PyList_GET_SIZE(bList); ++j)
        if (j != tail && appendTaken(list, scaledElement(PyList_GET_ITEM(bList, j), c)) != 0) return -1;
    return 0;
}

/* The sum a extended in place by c times the sum b. b's list is read from
 * a snapshot, so that a += a reads what a held before. */
PyObject *mergeSums(PyObject *a, PyObject *b, double c)
{
    PyObject *aList = qvr_nonlin(a)->args;
    PyObject *bList = PyList_GetSlice(qvr_nonlin(b)->args, 0, PY_SSIZE_T_MAX);
    PyObject *added = PyList_New(0);
    if (bList == nullptr || added == nullptr) {
        Py_XDECREF(bList);
        Py_XDECREF(added);
        return nullptr;
    }
    const Py_ssize_t ia = tailIndex(aList), ib = tailIndex(bList);
    PyObject *ta = ia >= 0 ? qvr_same(PyList_GET_ITEM(aList, ia)) : nullptr;
    PyObject *tb = ib >= 0 ? PyList_GET_ITEM(bList, ib) : nullptr;
    int rc = appendOthers(added, bList, ib, c);
    if (rc == 0 && ta != nullptr && tb != nullptr) {
        /* ta is held by a's list and here. */
        PyObject *t = writable(ta, 2);
        rc = appendTaken(added, t != nullptr ? expression_incremental_alg_sum(t, tb, c) : nullptr);
        Py_XDECREF(t);
    } else if (rc == 0 && ta != nullptr) {
        rc = appendTaken(added, qvr_same(ta));
    } else if (rc == 0 && tb != nullptr) {
        rc = appendTaken(added, scaledElement(tb, c));
    }
    if (rc == 0 && ia >= 0) rc = PySequence_DelItem(aList, ia);
    if (rc == 0) rc = PyList_SetSlice(aList, PyList_GET_SIZE(aList), PyList_GET_SIZE(aList), added);
    Py_XDECREF(ta);
    Py_DECREF(bList);
    Py_DECREF(added);
    return rc == 0 ? qvr_same(a) : nullptr;
}

/* A new sum a + c*b for the sum b and an a that is not one. */
PyObject *prependToSum(PyObject *a, PyObject *b, double c)
{
    PyObject *bList = PyList_GetSlice(qvr_nonlin(b)->args, 0, PY_SSIZE_T_MAX);
    PyObject *list = PyList_New(0);
    if (bList == nullptr || list == nullptr) {
        Py_XDECREF(bList);
        Py_XDECREF(list);
        return nullptr;
    }
    const Py_ssize_t ib = tailIndex(bList);
    PyObject *tb = ib >= 0 ? PyList_GET_ITEM(bList, ib) : nullptr;
    int rc;
    if (qvr_is_nonlin(a)) {
        rc = PyList_Append(list, a);
        if (rc == 0) rc = appendOthers(list, bList, ib, c);
        if (rc == 0 && tb != nullptr) rc = appendTaken(list, scaledElement(tb, c));
    } else {
        rc = appendOthers(list, bList, ib, c);
        if (rc == 0) {
            /* The result is a new node, so a itself must not change. */
            PyObject *merged = nullptr;
            if (tb == nullptr) {
                merged = qvr_same(a);
            } else {
                PyObject *own = qvr_is_expression(a) ? expression_copy(a, 1.0) : qvr_same(a);
                if (own != nullptr) merged = expression_incremental_alg_sum(own, tb, c);
                Py_XDECREF(own);
            }
            rc = appendNonzero(list, merged);
        }
    }
    Py_DECREF(bList);
    if (rc != 0) {
        Py_DECREF(list);
        return nullptr;
    }
    return nonlin_node(QVR_NL_SUM, list);
}

/* The new args tuple (left, right) of a binary node; a must hold a pair. */
int replaceRight(PyObject *a, PyObject *right)
{
    if (right == nullptr) return -1;
    PyObject *pair = PyTuple_Pack(2, PyTuple_GET_ITEM(qvr_nonlin(a)->args, 0), right);
    Py_DECREF(right);
    if (pair == nullptr) return -1;
    Py_SETREF(qvr_nonlin(a)->args, pair);
    return 0;
}

/* a, a division or power, with its right operand multiplied by b: a
 * product there takes b before its last element when a is its one holder,
 * any other right operand becomes right * b. */
PyObject *multiplyRight(PyObject *a, PyObject *b)
{
    PyObject *args = qvr_nonlin(a)->args;
    PyObject *right = PyTuple_GET_ITEM(args, 1);
    int rc;
    if (isListNode(right, QVR_NL_MULTIPLY) && Py_REFCNT(args) == 1 && Py_REFCNT(right) == 1) {
        PyObject *list = qvr_nonlin(right)->args;
        const Py_ssize_t size = PyList_GET_SIZE(list);
        rc = PyList_Insert(list, size > 0 ? size - 1 : 0, b);
    } else {
        rc = replaceRight(a, general_mul(right, b));
    }
    return rc == 0 ? qvr_same(a) : nullptr;
}

/* The product a times the product b, in place; at most one number stays,
 * at the end. */
PyObject *mergeProducts(PyObject *a, PyObject *b)
{
    PyObject *aList = qvr_nonlin(a)->args;
    PyObject *bList = PyList_GetSlice(qvr_nonlin(b)->args, 0, PY_SSIZE_T_MAX);
    if (bList == nullptr) return nullptr;
    const Py_ssize_t na = PyList_GET_SIZE(aList), nb = PyList_GET_SIZE(bList);
    const bool aNumber = na > 0 && isNumericScalar(PyList_GET_ITEM(aList, na - 1));
    const bool bNumber = nb > 0 && isNumericScalar(PyList_GET_ITEM(bList, nb - 1));
    double k = aNumber ? qvr_number_value(PyList_GET_ITEM(aList, na - 1)) : 1.0;
    if (bNumber) k *= qvr_number_value(PyList_GET_ITEM(bList, nb - 1));
    if (k == 0.0) {
        /* The product is 0; a keeps what it was, as every holder of it
         * still means that. */
        Py_DECREF(bList);
        return newFloat(0.0);
    }
    int rc = aNumber ? PySequence_DelItem(aList, na - 1) : 0;
    if (rc == 0) rc = PyList_SetSlice(aList, PyList_GET_SIZE(aList), PyList_GET_SIZE(aList), bList);
    Py_DECREF(bList);
    const Py_ssize_t last = PyList_GET_SIZE(aList) - 1;
    if (rc == 0 && bNumber)
        rc = k == 1.0 ? PySequence_DelItem(aList, last) : PyList_SetItem(aList, last, newFloat(k));
    else if (rc == 0)
        rc = appendTaken(aList, newFloat(k));
    return rc == 0 ? qvr_same(a) : nullptr;
}

/* The product a times b (not a product), in place. */
PyObject *extendProduct(PyObject *a, PyObject *b)
{
    PyObject *list = qvr_nonlin(a)->args;
    const Py_ssize_t size = PyList_GET_SIZE(list);
    PyObject *t = size > 0 ? PyList_GET_ITEM(list, size - 1) : nullptr;
    int rc;
    if (t == nullptr || !isNumericScalar(t)) {
        rc = PyList_Append(list, b);
    } else if (!isNumericScalar(b)) {
        /* The number stays last. */
        rc = PyList_Insert(list, size - 1, b);
    } else {
        const double v = qvr_number_value(t) * qvr_number_value(b);
        if (v == 0.0) return newFloat(0.0);
        rc = v == 1.0 ? PySequence_DelItem(list, size - 1) : PyList_SetItem(list, size - 1, newFloat(v));
    }
    return rc == 0 ? qvr_same(a) : nullptr;
}

/* Tests an operand as a constant, else classifies it. -1 on failure. */
int constantOrKind(PyObject *o, bool *constant, double *value)
{
    *constant = isObjectConst(o, nullptr, value) != 0;
    return *constant || getExprType(o) >= 0 ? 0 : -1;
}

/* and or or of two operands; an array or sequence b works element by
 * element as b & a or b | a. */
PyObject *logical(PyObject *a, PyObject *b, int code, bool inPlace)
{
    if (qvr_is_array_or_sequence(b)) return code == QVR_NL_AND ? PyNumber_And(b, a) : PyNumber_Or(b, a);
    return inPlace ? nonlin_inplace_generic(code, a, b) : nonlin_instantiate_binary_flatten(code, a, b);
}

} // namespace

PyObject *nonlin_incremental_alg_sum(PyObject *a, PyObject *b, double c)
{
    if (qvr_is_expression(a) && (qvr_is_var(b) || qvr_is_linterm(b))) {
        const bool term = qvr_is_linterm(b);
        PyObject *v = term ? reinterpret_cast<linterm_s *>(b)->var : b;
        const double k = term ? c * reinterpret_cast<linterm_s *>(b)->coef : c;
        if (expression_addToLinTerm(a, v, k) != 0) return nullptr;
        return qvr_same(a);
    }
    if (c == 0.0) return qvr_same(a);
    if (a == Py_None) return general_copy(b, c);
    const int ka = getExprType(a);
    if (ka < 0) return nullptr;
    const int kb = getExprType(b);
    if (kb < 0) return nullptr;
    if (ka == QVR_KIND_NUMBER && qvr_number_value(a) == 0.0) return c == 1.0 ? qvr_same(b) : general_copy(b, c);
    /* An expression the caller accumulates into stays itself: a copy for
     * every 0 added made a sum of n products with zeros among them cost
     * n squared. */
    if (kb == QVR_KIND_NUMBER && qvr_number_value(b) == 0.0)
        return qvr_is_expression(a) ? qvr_same(a) : general_copy(a, 1.0);
    if (ka != QVR_KIND_NONLIN && kb != QVR_KIND_NONLIN) return linearSum(a, b, c, ka, kb);
    const bool sumA = isSum(a), sumB = isSum(b);
    if (sumA && sumB) return mergeSums(a, b, c);
    if (sumA) return extendSum(a, b, c);
    if (sumB) return prependToSum(a, b, c);
    PyObject *s = scaled(b, c);
    if (s == nullptr) return nullptr;
    PyObject *r = nonlin_instantiate_binary(QVR_NL_SUM, a, s);
    Py_DECREF(s);
    return r;
}

PyObject *nonlin_alg_sum(PyObject *a, PyObject *b, double c)
{
    PyObject *r = nullptr;
    if (getExprType(a) >= 0) {
        PyObject *copy = general_copy(a, 1.0);
        if (copy != nullptr) {
            r = nonlin_incremental_alg_sum(copy, b, c);
            Py_DECREF(copy);
        }
    }
    setQvrxErrIfNull(nullptr, r);
    return r;
}

PyObject *nonlin_add(PyObject *a, PyObject *b)
{
    if (qvr_is_array_or_sequence(b)) return qvr_array_add(b, a);
    return nonlin_alg_sum(a, b, 1.0);
}

PyObject *nonlin_sub(PyObject *a, PyObject *b)
{
    if (qvr_is_array_or_sequence(b)) return qvr_array_sub(b, a);
    if (getExprType(a) < 0 || getExprType(b) < 0) return nullptr;
    if (numberEquals(a, 0.0)) return general_neg(b);
    if (numberEquals(b, 0.0)) return general_copy(a, 1.0);
    if (isSum(a)) return nonlin_alg_sum(a, b, -1.0);
    return nonlin_instantiate_binary(QVR_NL_MINUS, a, b);
}

PyObject *nonlin_mul(PyObject *a, PyObject *b)
{
    if (qvr_is_array_or_sequence(b)) return qvr_array_mul(b, a);
    if (getExprType(a) < 0 || getExprType(b) < 0) return nullptr;
    if (numberEquals(a, 0.0) || numberEquals(b, 0.0)) return newFloat(0.0);
    if (numberEquals(a, 1.0)) return general_copy(b, 1.0);
    if (numberEquals(b, 1.0)) return general_copy(a, 1.0);
    if (numberEquals(a, -1.0)) return nonlin_instantiate_unary(QVR_NL_UMINUS, b);
    if (numberEquals(b, -1.0)) return nonlin_instantiate_unary(QVR_NL_UMINUS, a);
    return nonlin_instantiate_binary(QVR_NL_MULTIPLY, a, b);
}

PyObject *nonlin_div(PyObject *a, PyObject *b)
{
    if (qvr_is_array_or_sequence(b)) return qvr_array_div(b, a);
    bool constA, constB;
    double va = 0.0, vb = 0.0;
    constA = isObjectConst(a, nullptr, &va) != 0;
    if (constA && va == 0.0) return newFloat(0.0);
    if ((!constA && getExprType(a) < 0) || constantOrKind(b, &constB, &vb) != 0) return nullptr;
    if (constB && vb == 0.0) return qvr_model_error("Division by zero");
    if (constB && vb == 1.0) return general_copy(a, 1.0);
    return nonlin_instantiate_binary(QVR_NL_DIVIDE, a, b);
}

PyObject *nonlin_pow(PyObject *a, PyObject *b, PyObject *)
{
    if (qvr_is_array_or_sequence(b)) return qvr_model_error(kVectorExponent);
    if (getExprType(a) < 0 || getExprType(b) < 0) return nullptr;
    if (numberEquals(a, 1.0) || numberEquals(b, 0.0)) return newFloat(1.0);
    if (numberEquals(b, 1.0)) return general_copy(a, 1.0);
    return nonlin_instantiate_binary(QVR_NL_POWER, a, b);
}

PyObject *nonlin_iadd(PyObject *a, PyObject *b)
{
    if (qvr_is_array_or_sequence(b)) return qvr_array_add(b, a);
    return nonlin_incremental_alg_sum(a, b, 1.0);
}

PyObject *nonlin_isub(PyObject *a, PyObject *b)
{
    if (qvr_is_array_or_sequence(b)) return qvr_array_sub(b, a);
    return nonlin_incremental_alg_sum(a, b, -1.0);
}

PyObject *nonlin_imul(PyObject *a, PyObject *b)
{
    if (qvr_is_array_or_sequence(b)) return qvr_array_mul(b, a);
    if (a == Py_None || numberEquals(a, 1.0)) return general_copy(b, 1.0);
    if (getExprType(a) < 0 || getExprType(b) < 0) return nullptr;
    if (!isListNode(a, QVR_NL_MULTIPLY)) return nonlin_mul(a, b);
    if (isListNode(b, QVR_NL_MULTIPLY)) return mergeProducts(a, b);
    return extendProduct(a, b);
}

PyObject *nonlin_idiv(PyObject *a, PyObject *b)
{
    if (qvr_is_array_or_sequence(b)) return qvr_array_div(b, a);
    bool constA, constB;
    double va, vb;
    if (constantOrKind(a, &constA, &va) != 0 || constantOrKind(b, &constB, &vb) != 0) return nullptr;
    if (constB) {
        if (vb == 0.0) return qvr_model_error("Division by zero");
        if (vb == 1.0) return qvr_same(a);
        PyObject *inverse = newFloat(1.0 / vb);
        if (inverse == nullptr) return nullptr;
        PyObject *r = nonlin_imul(a, inverse);
        Py_DECREF(inverse);
        return r;
    }
    if (!isPairNode(a, QVR_NL_DIVIDE)) return nonlin_div(a, b);
    return multiplyRight(a, b);
}

PyObject *nonlin_ipow(PyObject *a, PyObject *b, PyObject *modulus)
{
    if (qvr_is_array_or_sequence(b)) return qvr_model_error(kVectorExponent);
    if (getExprType(a) < 0 || getExprType(b) < 0) return nullptr;
    if (numberEquals(b, 0.0)) return newFloat(1.0);
    if (numberEquals(b, 1.0)) return qvr_same(a);
    if (!isPairNode(a, QVR_NL_POWER)) return nonlin_pow(a, b, modulus);
    return multiplyRight(a, b);
}

PyObject *nonlin_and(PyObject *a, PyObject *b)
{
    return logical(a, b, QVR_NL_AND, false);
}

PyObject *nonlin_or(PyObject *a, PyObject *b)
{
    return logical(a, b, QVR_NL_OR, false);
}

PyObject *nonlin_iand(PyObject *a, PyObject *b)
{
    return logical(a, b, QVR_NL_AND, true);
}

PyObject *nonlin_ior(PyObject *a, PyObject *b)
{
    return logical(a, b, QVR_NL_OR, true);
}
