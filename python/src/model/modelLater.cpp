/*
 * modelLater.cpp -- the operations of the modelling types whose arithmetic
 * is not built yet: each refuses with NotImplementedError, so that an
 * operator whose result would be such an object fails cleanly.
 */
#include "modelLater.h"

namespace {

PyObject *notYet(const char *kind)
{
    PyErr_Format(PyExc_NotImplementedError, "%s are not available yet", kind);
    return nullptr;
}

const char kExpressions[] = "Expressions";
const char kQuadterms[] = "Quadratic terms";
const char kNonlinear[] = "Nonlinear expressions";

} // namespace

PyObject *expression_base(void) { return notYet(kExpressions); }
int expression_setLinTerm(PyObject *, PyObject *, double) { notYet(kExpressions); return -1; }
PyObject *expression_add(PyObject *, PyObject *) { return notYet(kExpressions); }
PyObject *expression_sub(PyObject *, PyObject *) { return notYet(kExpressions); }
PyObject *expression_mul(PyObject *, PyObject *) { return notYet(kExpressions); }
PyObject *expression_div(PyObject *, PyObject *) { return notYet(kExpressions); }
PyObject *expression_pow(PyObject *, PyObject *, PyObject *) { return notYet(kExpressions); }
PyObject *expression_alg_sum(PyObject *, PyObject *, double) { return notYet(kExpressions); }

PyObject *quadterm_fill(PyObject *, PyObject *, double) { return notYet(kQuadterms); }
PyObject *quadterm_add(PyObject *, PyObject *) { return notYet(kQuadterms); }
PyObject *quadterm_sub(PyObject *, PyObject *) { return notYet(kQuadterms); }
PyObject *quadterm_mul(PyObject *, PyObject *) { return notYet(kQuadterms); }
PyObject *quadterm_div(PyObject *, PyObject *) { return notYet(kQuadterms); }
PyObject *quadterm_pow(PyObject *, PyObject *, PyObject *) { return notYet(kQuadterms); }
PyObject *quadterm_alg_sum(PyObject *, PyObject *, double) { return notYet(kQuadterms); }

PyObject *nonlin_instantiate_unary(int, PyObject *) { return notYet(kNonlinear); }
PyObject *nonlin_instantiate_binary(int, PyObject *, PyObject *) { return notYet(kNonlinear); }
PyObject *nonlin_add(PyObject *, PyObject *) { return notYet(kNonlinear); }
PyObject *nonlin_sub(PyObject *, PyObject *) { return notYet(kNonlinear); }
PyObject *nonlin_mul(PyObject *, PyObject *) { return notYet(kNonlinear); }
PyObject *nonlin_div(PyObject *, PyObject *) { return notYet(kNonlinear); }
PyObject *nonlin_pow(PyObject *, PyObject *, PyObject *) { return notYet(kNonlinear); }
PyObject *nonlin_alg_sum(PyObject *, PyObject *, double) { return notYet(kNonlinear); }
PyObject *nonlin_and(PyObject *, PyObject *) { return notYet(kNonlinear); }
PyObject *nonlin_or(PyObject *, PyObject *) { return notYet(kNonlinear); }
PyObject *nonlin_iand(PyObject *, PyObject *) { return notYet(kNonlinear); }
PyObject *nonlin_ior(PyObject *, PyObject *) { return notYet(kNonlinear); }

PyObject *make_constraint(PyObject *, PyObject *, int) { return notYet("Constraints"); }
