/*
 * bindCallbacks.h -- removal of registered Python callbacks: from a
 * problem's callback slots, or from the module's list of global message
 * handlers.
 */
#ifndef QUARVO_BIND_CALLBACKS_H
#define QUARVO_BIND_CALLBACKS_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

struct problem_s;

/* The callback kinds of the optimizer occupy the first slots, the kinds of
 * the nonlinear layer the rest. */
#define QVR_OPTIMIZER_SLOTS 20

/* Removes from slots[slot] the entries whose callable and data are the
 * given objects (NULL or None matches any), unregistering each from the
 * optimizer when unregister is 1. With a problem the slots are its callback
 * slots and entries are [problem, callable, data, priority]; without one,
 * slots points at the global message handler list and entries are
 * [callable, data]. 0; -1 with InterfaceError ("Callback not found" when
 * nothing matched); or the optimizer's nonzero status, no exception set. */
int removeCallback(problem_s *problem, PyObject **slots, PyObject *callable, PyObject *data, int slot,
                   int unregister);

#endif
