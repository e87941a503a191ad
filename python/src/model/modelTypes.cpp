/*
 * modelTypes.cpp -- the type records of the modelling objects: the
 * variable, constraint, SOS, expression, linear term, quadratic term and
 * nonlinear expression. Their construction, operators and text forms are
 * added to these records as the modelling layer grows; until then an
 * object of these types holds its empty record.
 */
#include <stdint.h>

#include "../module/pyTypes.h"

namespace {

struct var_s {
    PyObject_HEAD
    uint64_t word; /* id, bound codes, presence bits and type */
};

struct con_s {
    PyObject_HEAD
    uint64_t word;
    PyObject *body;
};

struct sos_s {
    PyObject_HEAD
    int64_t id;
    PyObject *name;
    int type;
    PyObject *indices;
    PyObject *weights;
};

struct expression_s {
    PyObject_HEAD
    double constant;
    void *lin;
    void *quad;
    void *quadvars;
};

struct linterm_s {
    PyObject_HEAD
    double coef;
    PyObject *var;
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

/* The variable keeps a creation function of its own: the word of a new
 * object is 0, which marks a variable that has not been given an id. */
PyObject *var_new(PyTypeObject *type, PyObject *, PyObject *)
{
    return type->tp_alloc(type, 0);
}

void plain_dealloc(PyObject *self)
{
    Py_TYPE(self)->tp_free(self);
}

void con_dealloc(PyObject *self)
{
    Py_CLEAR(reinterpret_cast<con_s *>(self)->body);
    Py_TYPE(self)->tp_free(self);
}

void sos_dealloc(PyObject *self)
{
    sos_s *s = reinterpret_cast<sos_s *>(self);
    Py_CLEAR(s->name);
    Py_CLEAR(s->indices);
    Py_CLEAR(s->weights);
    Py_TYPE(self)->tp_free(self);
}

void linterm_dealloc(PyObject *self)
{
    Py_CLEAR(reinterpret_cast<linterm_s *>(self)->var);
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

PyTypeObject quarvo_varType = [] {
    PyTypeObject t = modelType("quarvo.var", sizeof(var_s), "A decision variable.", plain_dealloc);
    t.tp_new = var_new;
    return t;
}();
PyTypeObject quarvo_constraintType =
    modelType("quarvo.constraint", sizeof(con_s), "A constraint lb <= body <= ub.", con_dealloc);
PyTypeObject quarvo_sosType = modelType("quarvo.sos", sizeof(sos_s), "A special ordered set.", sos_dealloc);
PyTypeObject quarvo_expressionType = modelType(
    "quarvo.expression", sizeof(expression_s), "A linear or quadratic expression.", plain_dealloc);
PyTypeObject quarvo_lintermType =
    modelType("quarvo.linterm", sizeof(linterm_s), "A linear term: a coefficient times a variable.", linterm_dealloc);
PyTypeObject quarvo_quadtermType = modelType(
    "quarvo.quadterm", sizeof(quadterm_s), "A quadratic term: a coefficient times two variables.", quadterm_dealloc);
PyTypeObject quarvo_nonlinType =
    modelType("quarvo.nonlinear", sizeof(nonlin_s), "A nonlinear expression.", nonlin_dealloc);
