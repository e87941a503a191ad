/*
 * bindForwarders.cpp -- the forwarders of the optimizer-bound methods:
 * each refuses a problem without an optimizer handle, then runs its body.
 */
#include "bindForward.h"
#include "bindMethods.h"
#include "bindNlMethods.h"

#define QVRX_PY_DEFINE(pyname, name, doc) QVRX_PY_FORWARDER(name)
QVRX_PY_METHODS(QVRX_PY_DEFINE)
QVRX_PY_NL_METHODS(QVRX_PY_DEFINE)
#undef QVRX_PY_DEFINE
