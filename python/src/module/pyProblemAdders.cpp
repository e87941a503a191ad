/*
 * pyProblemAdders.cpp -- the add operations the constructor calls. Moving
 * modelling objects into the optimizer is not part of this module yet, so
 * until it is each operation says so.
 */
#include "pyProblemAdders.h"

#include "pyRecord.h"

namespace {

PyObject *notYet(const char *operation)
{
    PyErr_Format(qpy_model_exc, "%s is not available yet", operation);
    return nullptr;
}

PyObject *addVariable(PyObject *, PyObject *)
{
    return notYet("addVariable");
}

PyObject *addConstraint(PyObject *, PyObject *)
{
    return notYet("addConstraint");
}

PyObject *addSOS(PyObject *, PyObject *)
{
    return notYet("addSOS");
}

PyObject *addObjective(PyObject *, PyObject *, PyObject *)
{
    return notYet("addObjective");
}

} // namespace

problem_adders_s problem_adders = {addVariable, addConstraint, addSOS, addObjective};
