/*
 * modelUserfunc.cpp -- registration of user functions. The nonlinear
 * library cannot call back into Python yet, so a formula with a user
 * function cannot be given to a problem.
 */
#include "modelUserfunc.h"

int createUserFunction(problem_s *, PyObject *, int *, int)
{
    PyErr_SetString(PyExc_NotImplementedError, "User functions in a problem are not available yet");
    return -1;
}
