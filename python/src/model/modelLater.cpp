/*
 * modelLater.cpp -- the nonlinear node type and its operations, which are
 * not built yet: each operation refuses with NotImplementedError, so that
 * an operator whose result would be a node fails cleanly. No node can be
 * made, so the operations that take one are never reached from Python.
 */
#include "../module/pyTypes.h"
#include "modelNonlin.h"

namespace {

PyObject *notYet()
{
    PyErr_SetString(PyExc_NotImplementedError, "Nonlinear expressions are not available yet");
    return nullptr;
}

void nonlin_dealloc(PyObject *self)
{
    Py_CLEAR(reinterpret_cast<nonlin_s *>(self)->args);
    Py_TYPE(self)->tp_free(self);
}

} // namespace

PyTypeObject quarvo_nonlinType = [] {
    PyTypeObject t = qvr_type_record("quarvo.nonlinear", sizeof(nonlin_s), "A nonlinear expression.");
    t.tp_flags |= Py_TPFLAGS_BASETYPE;
    t.tp_dealloc = nonlin_dealloc;
    return t;
}();

PyObject *nonlin_instantiate_unary(int, PyObject *) { return notYet(); }
PyObject *nonlin_instantiate_binary(int, PyObject *, PyObject *) { return notYet(); }
PyObject *nonlin_copy(PyObject *, double) { return notYet(); }
PyObject *nonlin_add(PyObject *, PyObject *) { return notYet(); }
PyObject *nonlin_sub(PyObject *, PyObject *) { return notYet(); }
PyObject *nonlin_mul(PyObject *, PyObject *) { return notYet(); }
PyObject *nonlin_div(PyObject *, PyObject *) { return notYet(); }
PyObject *nonlin_pow(PyObject *, PyObject *, PyObject *) { return notYet(); }
PyObject *nonlin_neg(PyObject *) { return notYet(); }
PyObject *nonlin_iadd(PyObject *, PyObject *) { return notYet(); }
PyObject *nonlin_isub(PyObject *, PyObject *) { return notYet(); }
PyObject *nonlin_imul(PyObject *, PyObject *) { return notYet(); }
PyObject *nonlin_idiv(PyObject *, PyObject *) { return notYet(); }
PyObject *nonlin_ipow(PyObject *, PyObject *, PyObject *) { return notYet(); }
PyObject *nonlin_alg_sum(PyObject *, PyObject *, double) { return notYet(); }
PyObject *nonlin_incremental_alg_sum(PyObject *, PyObject *, double) { return notYet(); }
PyObject *nonlin_and(PyObject *, PyObject *) { return notYet(); }
PyObject *nonlin_or(PyObject *, PyObject *) { return notYet(); }
PyObject *nonlin_iand(PyObject *, PyObject *) { return notYet(); }
PyObject *nonlin_ior(PyObject *, PyObject *) { return notYet(); }
