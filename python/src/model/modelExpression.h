/*
 * modelExpression.h -- quarvo.expression: a constant, a linear map and a
 * quadratic map with the ids of its quadratic variables. A map that is
 * absent and one that is present but empty are different states: only an
 * expression without both maps is a constant, and a product with a linear
 * factor turns nonlinear once the quadratic map exists, even empty. Text
 * and extraction treat the two states alike.
 *
 * Each quadratic term is stored once, under the variable of smaller id. No
 * stored coefficient is exactly 0; NaN and infinities are stored.
 */
#ifndef QUARVO_MODEL_EXPRESSION_H
#define QUARVO_MODEL_EXPRESSION_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "../maps/idMaps.h"
#include "modelLinmaps.h"

struct expression_s {
    PyObject_HEAD
    double constant;
    linmap *lin;        /* NULL while absent */
    quadmap *quad;      /* NULL while absent */
    indexset *quadvars; /* present together with quad; ids are never removed; read
                           after a merge of quad's log, which records the ids of its terms */
};

extern PyTypeObject quarvo_expressionType;

inline expression_s *qvr_expr(PyObject *o)
{
    return reinterpret_cast<expression_s *>(o);
}

/* An empty expression of the given type (constant 0, no maps). */
PyObject *expression_new(PyTypeObject *type, PyObject *args = nullptr, PyObject *kwds = nullptr);
PyObject *expression_base(void);
/* Releases the maps (and with them their variables), then the object. */
void expression_dealloc(PyObject *self);
/* factor * obj as an expression (a nonlinear node for a nonlinear obj); a
 * factor of exactly 0 gives an empty expression whatever obj is. NULL
 * without an exception for an object of no modelling kind. */
PyObject *expression_copy(PyObject *obj, double factor);
PyObject *expression_str(PyObject *self);

/* The amending operations: 0, or -1 with an exception set. */
int expression_setLinTerm(PyObject *expression, PyObject *var, double coef);
int expression_addToLinTerm(PyObject *expression, PyObject *var, double coef);
int expression_addToQuadTerm(PyObject *expression, PyObject *x, PyObject *y, double coef);
/* Despite its name it adds to an existing term. */
int expression_setQuadTerm(PyObject *expression, PyObject *x, PyObject *y, double coef);

/* (variables, coefficients) and (first variables, second variables,
 * coefficients) as new lists in a tuple; a NULL map gives empty lists. */
PyObject *convert_linmap_double_list(linmap *map);
PyObject *convert_quadmap_triple_list(quadmap *map);

/* The number protocol. */
PyObject *expression_add(PyObject *a, PyObject *b);
PyObject *expression_sub(PyObject *a, PyObject *b);
PyObject *expression_mul(PyObject *a, PyObject *b);
PyObject *expression_div(PyObject *a, PyObject *b);
PyObject *expression_pow(PyObject *a, PyObject *b, PyObject *modulus);
PyObject *expression_neg(PyObject *a);
PyObject *expression_abs(PyObject *a);
PyObject *expression_iadd(PyObject *a, PyObject *b);
PyObject *expression_isub(PyObject *a, PyObject *b);
PyObject *expression_imul(PyObject *a, PyObject *b);
PyObject *expression_idiv(PyObject *a, PyObject *b);
PyObject *expression_ipow(PyObject *a, PyObject *b, PyObject *modulus);
PyObject *expression_cmp(PyObject *a, PyObject *b, int op);

/* a + c * b as a new object. */
PyObject *expression_alg_sum(PyObject *a, PyObject *b, double c);
/* a + c * b, computed in a itself when a is an expression; a new reference
 * to the result, which is a when it was updated. a is not consumed. */
PyObject *expression_incremental_alg_sum(PyObject *a, PyObject *b, double c);
/* k * b, where k is the constant of k_operand; kind holds b's kind or -1
 * and is filled in when it is learned. */
PyObject *multiply_by_const_expr(PyObject *k_operand, PyObject *b, int *kind, double k);
/* Multiplies e by f in place. Takes over the caller's reference to e and
 * returns a new one: e itself, or the float 0.0 for f exactly 0. */
PyObject *expression_scale_inplace(PyObject *e, double f);

#endif
