/*
 * modelTypes.cpp -- the type records of the modelling objects that do not
 * have their own yet: the constraint, expression, quadratic term and
 * nonlinear expression. Their construction, operators and text forms are
 * added as the modelling layer grows; until then an object of these types
 * holds its empty record.
 */
#include <stdint.h>

#include "../module/pyTypes.h"
#include "modelExpression.h"

namespace {

struct con_s {
    PyObject_HEAD
    uint64_t word;
    PyObject *body;
};

struct quadterm_s {
    PyObject_HEAD
    double coef;
    PyObject *var1;
    PyObject *var2;
};

struct nonlin_s {
    PyObject_HEAD
    PyObject *args;
    int32_t op;
};

void plain_dealloc(PyObject *self)
{
    Py_TYPE(self)->tp_free(self);
}

void con_dealloc(PyObject *self)
{
    Py_CLEAR(reinterpret_cast<con_s *>(self)->body);
    Py_TYPE(self)->tp_free(self);
}

void quadterm_dealloc(PyObject *self)
{
    Py_CLEAR(reinterpret_cast<quadterm_s *>(self)->var1);
    Py_CLEAR(reinterpret_cast<quadterm_s *>(self)->var2);
    Py_TYPE(self)->tp_free(self);
}

void nonlin_dealloc(PyObject *self)
{
    Py_CLEAR(reinterpret_cast<nonlin_s *>(self)->args);
    Py_TYPE(self)->tp_free(self);
}

PyTypeObject modelType(const char *name, Py_ssize_t size, const char *doc, destructor dealloc)
{
    PyTypeObject t = qvr_type_record(name, size, doc);
    t.tp_flags |= Py_TPFLAGS_BASETYPE;
    t.tp_dealloc = dealloc;
    return t;
}

} // namespace

PyTypeObject quarvo_constraintType =
    modelType("quarvo.constraint", sizeof(con_s), "A constraint lb <= body <= ub.", con_dealloc);
PyTypeObject quarvo_expressionType = modelType(
    "quarvo.expression", sizeof(expression_s), "A linear or quadratic expression.", plain_dealloc);
PyTypeObject quarvo_quadtermType = modelType(
    "quarvo.quadterm", sizeof(quadterm_s), "A quadratic term: a coefficient times two variables.", quadterm_dealloc);
PyTypeObject quarvo_nonlinType =
    modelType("quarvo.nonlinear", sizeof(nonlin_s), "A nonlinear expression.", nonlin_dealloc);
