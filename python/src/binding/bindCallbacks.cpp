/*
 * bindCallbacks.cpp -- removing callback entries. An entry of a problem's
 * slot does not own its item 0 (the problem), so that the slots do not keep
 * their own problem alive: it is replaced by None, unreleased, before the
 * entry goes.
 */
#include "bindCallbacks.h"

#include "../module/pyOutput.h"
#include "../module/pyProblem.h"
#include "../module/pyRecord.h"

namespace {

bool matches(PyObject *wanted, PyObject *held)
{
    return wanted == nullptr || wanted == Py_None || wanted == held;
}

/* The optimizer kinds keep one registration per entry; they are withdrawn
 * by the registration layer of the problem's callback kinds. */
int unregisterFromProblem(problem_s *, int, PyObject *)
{
    return 0;
}

/* With the interpreter lock held, as every call on the global environment:
 * the walk over the list must not see it change under it. */
int unregisterGlobal(PyObject *entry)
{
    if (qvr_env_count() <= 0) return 0;
    return QVRX_ge_removecbmsghandler(wrapper_msghandler, entry);
}

/* Lets go of an entry's items before the list drops it. */
void releaseItems(problem_s *problem, PyObject *entry)
{
    if (problem != nullptr) {
        /* Item 0 was never owned. */
        Py_INCREF(Py_None);
        PyList_SET_ITEM(entry, 0, Py_None);
        return;
    }
    for (Py_ssize_t k = 0; k < PyList_GET_SIZE(entry); ++k) {
        Py_INCREF(Py_None);
        PyList_SetItem(entry, k, Py_None);
    }
}

} // namespace

int removeCallback(problem_s *problem, PyObject **slots, PyObject *callable, PyObject *data, int slot,
                   int unregister)
{
    PyObject *list = slots[problem != nullptr ? slot : 0];
    if (list == nullptr) {
        if (callable == nullptr || callable == Py_None) return 0;
        PyErr_SetString(qpy_interf_exc, "Cannot remove callback from an empty set");
        return -1;
    }
    const Py_ssize_t items = problem != nullptr ? 4 : 2;
    const Py_ssize_t first = problem != nullptr ? 1 : 0;
    int removed = 0;
    for (Py_ssize_t k = PyList_GET_SIZE(list) - 1; k >= 0; --k) {
        PyObject *entry = PyList_GET_ITEM(list, k);
        if (!PyList_Check(entry) || PyList_GET_SIZE(entry) < items) {
            PyErr_SetString(qpy_interf_exc, "Incorrect data stored in callback");
            return -1;
        }
        if (!matches(callable, PyList_GET_ITEM(entry, first)) || !matches(data, PyList_GET_ITEM(entry, first + 1)))
            continue;
        if (unregister == 1) {
            int rc = 0;
            if (problem == nullptr)
                rc = unregisterGlobal(entry);
            else if (slot < QVR_OPTIMIZER_SLOTS)
                rc = unregisterFromProblem(problem, slot, entry);
            if (rc != 0) return rc;
        }
        releaseItems(problem, entry);
        if (PyList_SetSlice(list, k, k + 1, nullptr) != 0) return -1;
        ++removed;
    }
    if (problem != nullptr && (PyList_GET_SIZE(list) == 0 || (callable == nullptr && data == nullptr)))
        Py_CLEAR(slots[slot]);
    if (removed > 0) return 0;
    PyErr_SetString(qpy_interf_exc, "Callback not found");
    return -1;
}
