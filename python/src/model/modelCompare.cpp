/*
 * modelCompare.cpp -- constraints from comparisons: the body is lhs - rhs,
 * its constant part moves into the bound, and the operator says which
 * bound. A NumPy array on the right compares element by element.
 */
#include <cmath>
#include <initializer_list>

#include "modelCompare.h"
#include "../core/coreExceptions.h"
#include "../core/coreNumpyApi.h"
#include "modelConstraint.h"
#include "modelExpression.h"
#include "modelLinterm.h"
#include "modelNonlin.h"
#include "modelOperands.h"
#include "modelQuadterm.h"
#include "modelVar.h"

namespace {

const char kStrict[] = "Invalid constraint: cannot enforce f(x) != 0, f(x) > 0, or f(x) < 0";

bool isStrict(int op)
{
    return op == Py_LT || op == Py_GT || op == Py_NE;
}

/* lhs - rhs by the first kind either operand has, in this order. */
PyObject *difference(PyObject *lhs, PyObject *rhs)
{
    auto either = [&](bool (*is)(PyObject *)) { return is(lhs) || is(rhs); };
    if (either(qvr_is_expression)) return expression_sub(lhs, rhs);
    if (either(qvr_is_var)) return var_sub(lhs, rhs);
    if (either(qvr_is_linterm)) return linterm_sub(lhs, rhs);
    if (either(qvr_is_quadterm)) return quadterm_sub(lhs, rhs);
    if (either(qvr_is_nonlin)) return nonlin_sub(lhs, rhs);
    if (getExprType(lhs) >= 0 && getExprType(rhs) >= 0) PyErr_SetString(qpy_model_exc, "Invalid constraint body");
    return nullptr;
}

/* A sum node over all but the last of the list's entries. */
PyObject *sumWithoutLast(PyObject *list)
{
    return nonlin_node(QVR_NL_SUM, PyList_GetSlice(list, 0, PyList_GET_SIZE(list) - 1));
}

/* The body of a nonlinear difference with its constant part split off. */
int splitNonlinear(PyObject **body, double *v, bool *mirrored)
{
    const nonlin_s *n = reinterpret_cast<const nonlin_s *>(*body);
    PyObject *args = n->args;
    if (n->op == QVR_NL_SUM && args != nullptr && PyList_Check(args) && PyList_GET_SIZE(args) >= 2 &&
        isNumericScalar(PyList_GET_ITEM(args, PyList_GET_SIZE(args) - 1))) {
        /* A new node over a new list: the node and its list may be shared
         * with the operands, which a comparison must not change. */
        const double k = qvr_number_value(PyList_GET_ITEM(args, PyList_GET_SIZE(args) - 1));
        PyObject *rest = sumWithoutLast(args);
        if (rest == nullptr) return -1;
        Py_SETREF(*body, rest);
        *v = -k;
        return 0;
    }
    if (n->op == QVR_NL_MINUS && args != nullptr && PyTuple_Check(args) && PyTuple_GET_SIZE(args) == 2) {
        PyObject *left = PyTuple_GET_ITEM(args, 0), *right = PyTuple_GET_ITEM(args, 1);
        PyObject *kept = nullptr;
        if (!isNumericScalar(left) && isNumericScalar(right)) {
            *v = qvr_number_value(right);
            kept = left;
        } else if (isNumericScalar(left)) {
            *v = qvr_number_value(left);
            *mirrored = true;
            kept = right;
        }
        if (kept != nullptr) {
            Py_INCREF(kept);
            Py_SETREF(*body, kept);
        }
    }
    return 0;
}

const char *opText(int op)
{
    switch (op) {
    case Py_LT: return "<";
    case Py_LE: return "<=";
    case Py_EQ: return "==";
    case Py_NE: return "!=";
    case Py_GT: return ">";
    default: return ">=";
    }
}

/* Both sides must be numbers or modelling objects; anything else (a
 * string is a sequence and would reach an array rule) is refused here,
 * naming it. */
int checkOperands(PyObject *lhs, PyObject *rhs, int op)
{
    for (PyObject *side : {lhs, rhs}) {
        if (PyArray_Check(side) || qvr_kind_of(side) >= 0) continue;
        PyErr_Format(qpy_model_exc, "Invalid constraint %R %s %R: %R (of type %.200s) is not a number or a modelling "
                     "expression",
                     lhs, opText(op), rhs, side, Py_TYPE(side)->tp_name);
        return -1;
    }
    return 0;
}

int setBounds(PyObject *constraint, int op, double v, bool mirrored)
{
    uint64_t *packed = &reinterpret_cast<con_s *>(constraint)->packed;
    switch (op) {
    case Py_LE: return mirrored ? set_con_lbound(packed, v) : set_con_ubound(packed, v);
    case Py_GE: return mirrored ? set_con_ubound(packed, v) : set_con_lbound(packed, v);
    case Py_EQ: return set_con_lbound(packed, v) != 0 ? -1 : set_con_ubound(packed, v);
    default: break;
    }
    PyErr_SetString(qpy_model_exc,
                    isStrict(op) ? kStrict : "Invalid constraint: unrecognized comparison operator");
    return -1;
}

/* The comparison of an array on the right, mirrored so that the array
 * compares each element with lhs. */
PyObject *arrayComparison(PyObject *lhs, PyObject *rhs, int op)
{
    if (PyArray_Check(lhs)) {
        PyErr_SetString(qpy_interf_exc, "Ill-defined constraint array");
        return nullptr;
    }
    if (isStrict(op)) return qvr_model_error(kStrict);
    if (op != Py_LE && op != Py_GE && op != Py_EQ)
        return qvr_model_error("Invalid constraint: unrecognized comparison operator");
    return PyObject_RichCompare(rhs, lhs, op == Py_LE ? Py_GE : op == Py_GE ? Py_LE : Py_EQ);
}

} // namespace

int qvr_split_constraint_body(PyObject **body, double *v, bool *mirrored)
{
    *v = 0.0;
    *mirrored = false;
    PyObject *b = *body;
    if (isNumericScalar(b) || qvr_is_var(b) || qvr_is_linterm(b) || qvr_is_quadterm(b)) return 0;
    if (qvr_is_expression(b)) {
        /* The difference may be an object the caller also holds. */
        if (Py_REFCNT(b) > 1) {
            PyObject *own = expression_copy(b, 1.0);
            if (own == nullptr) return -1;
            Py_SETREF(*body, own);
        }
        *v = -qvr_expr(*body)->constant;
        qvr_expr(*body)->constant = 0.0;
        return 0;
    }
    if (qvr_is_nonlin(b)) return splitNonlinear(body, v, mirrored);
    PyErr_SetString(qpy_model_exc, "Invalid constraint body");
    return -1;
}

PyObject *make_constraint(PyObject *lhs, PyObject *rhs, int op)
{
    if (PyArray_Check(rhs)) return arrayComparison(lhs, rhs, op);
    if (checkOperands(lhs, rhs, op) != 0) return nullptr;
    PyObject *const given[2] = {lhs, rhs};
    PyObject *constant = nullptr;
    if (isNumericScalar(lhs) && isNumericScalar(rhs)) {
        if ((constant = expression_base()) == nullptr) return nullptr;
        qvr_expr(constant)->constant = qvr_number_value(lhs);
        lhs = constant;
    }
    PyObject *body = difference(lhs, rhs);
    Py_XDECREF(constant);
    if (body == nullptr) return nullptr;
    double v;
    bool mirrored;
    PyObject *constraint = nullptr;
    const int split = qvr_split_constraint_body(&body, &v, &mirrored);
    if (split == 0 && std::isnan(v)) {
        /* NaN fails every test of the row-type table: the row would be free. */
        PyErr_Format(qpy_model_exc,
                     "Invalid constraint %R %s %R: its bound is NaN (a NaN number or constant), which would leave the "
                     "row free",
                     given[0], opText(op), given[1]);
    } else if (split == 0 && (constraint = constraint_base()) != nullptr) {
        reinterpret_cast<con_s *>(constraint)->body = body;
        body = nullptr;
        if (setBounds(constraint, op, v, mirrored) != 0) Py_CLEAR(constraint);
    }
    Py_XDECREF(body);
    return constraint;
}
