/*
 * problemCbMethods.cpp -- the methods that add, remove and set callbacks (one
 * body per kind over the slot number), copycallbacks, and the forwarders
 * of these and of the cut manager's methods.
 */
#include "problemCbMethods.h"

#include "../core/coreErrors.h"
#include "../core/coreExceptions.h"
#include "problemCallbacks.h"
#include "problemForward.h"
#include "problemType.h"

namespace {

/* The problem a callback receives, and the thread problem of mipthread,
 * end with the call, while a registration keeps a pointer to the problem it
 * was made on and shares its slot lists with the registering problem:
 * changing callbacks through them is refused. True when refused. */
bool refusedShortLived(PyObject *self)
{
    if (!reinterpret_cast<problem_s *>(self)->shortlived) return false;
    // Each caller returns NULL as soon as it gets true, so the exception has to be set here.
    PyErr_SetString(qpy_interf_exc,
                    "Callbacks cannot be added, removed or copied through the problem a callback receives: it lives "
                    "only for that call; use the problem they were registered on");
    return true;
}

// Shared body of the addcb and setcb methods, which differ only in the slot number their macros
// bind. Slots 0 to 19 reach the optimizer and 20 to 41 the nonlinear layer; callbackInList makes
// that choice.
PyObject *addCallback(PyObject *self, PyObject *args, PyObject *kwds, int slot)
{
    static const char *const kw[] = {"callback", "data", "priority", nullptr};
    PyObject *callable = nullptr, *data = Py_None;
    long priority = 0;
    // A missing callback, a priority that is no integer and an object that cannot be called all
    // end in the same InterfaceError, which replaces the one the parser set. None is not callable,
    // so it is refused here, although removal takes it as a wildcard.
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O|Ol", const_cast<char **>(kw), &callable, &data, &priority) ||
        !PyCallable_Check(callable)) {
        PyErr_SetString(qpy_interf_exc, "Cannot add callback");
        return nullptr;
    }
    if (refusedShortLived(self)) return nullptr;
    if (callbackInList(reinterpret_cast<problem_s *>(self), slot, callable, data, priority) == 0) Py_RETURN_NONE;
    // The failure is either -1 with an exception or an optimizer status without one. The second
    // kind still needs an exception before NULL goes back to Python.
    setQvrxErrIfNull(self, nullptr);
    return nullptr;
}

PyObject *removeCallbacks(PyObject *self, PyObject *args, PyObject *kwds, int slot)
{
    static const char *const kw[] = {"callback", "data", nullptr};
    // Both stay NULL when omitted, and removeCallback treats NULL and None alike as matching
    // anything. With entries (f, d1) and (f, d2) in the slot, removing f alone drops both,
    // removing f with d2 drops the second, and no arguments empty the slot.
    PyObject *callable = nullptr, *data = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "|OO", const_cast<char **>(kw), &callable, &data) ||
        (callable != nullptr && callable != Py_None && !PyCallable_Check(callable))) {
        PyErr_SetString(qpy_interf_exc, "Cannot remove callback");
        return nullptr;
    }
    if (refusedShortLived(self)) return nullptr;
    problem_s *p = reinterpret_cast<problem_s *>(self);
    // The final 1 also unregisters each matching entry from the optimizer. When nothing matches,
    // the result is an InterfaceError rather than a silent success.
    if (removeCallback(p, p->callbacks, callable, data, slot, 1) == 0) Py_RETURN_NONE;
    setQvrxErrIfNull(self, nullptr);
    return nullptr;
}

} // namespace

#define QVR_DEFINE_CB(slot, kind)                                                                            \
    PyObject *QVRX_PY_addcb##kind(PyObject *self, PyObject *args, PyObject *kwds)                            \
    {                                                                                                        \
        return addCallback(self, args, kwds, slot);                                                          \
    }                                                                                                        \
    PyObject *QVRX_PY_removecb##kind(PyObject *self, PyObject *args, PyObject *kwds)                         \
    {                                                                                                        \
        return removeCallbacks(self, args, kwds, slot);                                                      \
    }                                                                                                        \
    QVRX_PY_FORWARDER(addcb##kind)                                                                           \
    QVRX_PY_FORWARDER(removecb##kind)
// The trampoline argument goes unused, because addCallback needs only the slot. No removal method
// is generated for these kinds.
#define QVR_DEFINE_SET(slot, kind, trampoline)                                                               \
    PyObject *QVRX_PY_setcb##kind(PyObject *self, PyObject *args, PyObject *kwds)                            \
    {                                                                                                        \
        return addCallback(self, args, kwds, slot);                                                          \
    }                                                                                                        \
    QVRX_PY_FORWARDER(setcb##kind)
// Makes the forwarder alone: the bodies are written by hand, that of copycallbacks further down
// here.
#define QVR_DEFINE_CUT(pyname, name, doc) QVRX_PY_FORWARDER(name)
QVR_OPTIMIZER_KINDS(QVR_DEFINE_CB)
QVR_NONLINEAR_KINDS(QVR_DEFINE_SET)
QVRX_PY_CUT_METHODS(QVR_DEFINE_CUT)
#undef QVR_DEFINE_CB
#undef QVR_DEFINE_SET
#undef QVR_DEFINE_CUT

PyObject *QVRX_PY_copycallbacks(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"src", nullptr};
    PyObject *src = nullptr;
    // The type check must come before the cast that reads prob. A source without an optimizer
    // problem is refused as well.
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O", const_cast<char **>(kw), &src) ||
        !PyObject_TypeCheck(src, &quarvo_problemType) || reinterpret_cast<problem_s *>(src)->prob == nullptr) {
        PyErr_SetString(qpy_interf_exc, "copycallbacks() must be called with the source problem as argument");
        return nullptr;
    }
    /* Copying from such a problem registers nothing on it. */
    if (refusedShortLived(self)) return nullptr;
    // No status to translate here: a failure already carries its exception. Entries copied before
    // it stay registered on self.
    if (py_copycallbacks(reinterpret_cast<problem_s *>(self), reinterpret_cast<problem_s *>(src)) != 0)
        return nullptr;
    Py_RETURN_NONE;
}
