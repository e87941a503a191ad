/*
 * modelExpression.h -- the record of quarvo.expression: a constant, a
 * linear map and a quadratic map with the ids of its variables. A map that
 * is absent and one that is present but empty are different states: only
 * an expression without both maps is a constant.
 */
#ifndef QUARVO_MODEL_EXPRESSION_H
#define QUARVO_MODEL_EXPRESSION_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "../maps/idMaps.h"

struct expression_s {
    PyObject_HEAD
    double constant;
    linmap *lin;        /* NULL while absent */
    quadmap *quad;      /* NULL while absent */
    indexset *quadvars; /* present together with quad */
};

#endif
