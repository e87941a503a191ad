/*
 * problemCallbacks.cpp -- adding and removing callback entries, copying them
 * to another problem, and the exceptions kept for the solving method.
 *
 * An entry of a problem's slot does not own its item 0 (the problem), so
 * that the slots do not keep their own problem alive: every path that
 * drops an entry first replaces item 0 by None, unreleased. The entries
 * the optimizer may still call are kept in a registry, which a trampoline
 * consults before it reads its entry: a call already on its way on
 * another thread may arrive after the entry was removed and released.
 */
#include "problemCallbacks.h"

#include <limits.h>

#include <unordered_set>

#include "../core/coreErrors.h"
#include "../core/coreExceptions.h"
#include "../core/coreRecord.h"
#include "problemMsgHandlers.h"
#include "problemType.h"
#include "qvrx.h"

namespace {

using AddFn = int (*)(QVRXprob, void *, int);
using RemoveFn = int (*)(QVRXprob, void *);
using SetFn = int (*)(QSLPprob, void *);

#define QVR_ADD_ROW(slot, kind) \
    [](QVRXprob h, void *e, int prio) { return QVRXaddcb##kind(h, wrapper_##kind, e, prio); },
#define QVR_REMOVE_ROW(slot, kind) [](QVRXprob h, void *e) { return QVRXremovecb##kind(h, wrapper_##kind, e); },
#define QVR_SET_ROW(slot, kind, trampoline) [](QSLPprob s, void *e) { return QSLPsetcb##kind(s, trampoline, e); },
const AddFn kAdd[QVR_OPTIMIZER_SLOTS] = {QVR_OPTIMIZER_KINDS(QVR_ADD_ROW)};
const RemoveFn kRemove[QVR_OPTIMIZER_SLOTS] = {QVR_OPTIMIZER_KINDS(QVR_REMOVE_ROW)};
const SetFn kSet[QVR_CALLBACK_SLOTS - QVR_OPTIMIZER_SLOTS] = {QVR_NONLINEAR_KINDS(QVR_SET_ROW)};
#undef QVR_ADD_ROW
#undef QVR_REMOVE_ROW
#undef QVR_SET_ROW

/* The entries registered with the optimizer; read and changed under the
 * interpreter lock. */
std::unordered_set<const void *> &liveEntries()
{
    static std::unordered_set<const void *> entries;
    return entries;
}

bool matches(PyObject *wanted, PyObject *held)
{
    return wanted == nullptr || wanted == Py_None || wanted == held;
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
        PyList_SET_ITEM(entry, 0, Py_NewRef(Py_None));
        return;
    }
    for (Py_ssize_t k = 0; k < PyList_GET_SIZE(entry); ++k) PyList_SetItem(entry, k, Py_NewRef(Py_None));
}

/* Drops an entry no slot took: item 0 first, as above. */
void dropEntry(PyObject *entry)
{
    liveEntries().erase(entry);
    PyList_SET_ITEM(entry, 0, Py_NewRef(Py_None));
    Py_DECREF(entry);
}

int registerEntry(problem_s *problem, int slot, PyObject *entry, int priority)
{
    if (slot < QVR_OPTIMIZER_SLOTS) return kAdd[slot](problem->prob, entry, priority);
    if (problem->slpprob == nullptr) {
        PyErr_SetString(qpy_interf_exc, "Cannot set this callback function: the problem has no nonlinear part");
        return -1;
    }
    return kSet[slot - QVR_OPTIMIZER_SLOTS](problem->slpprob, entry);
}

} // namespace

bool qo_entryIsLive(const void *entry)
{
    return liveEntries().count(entry) != 0;
}

void qo_setEntryLive(const void *entry, bool live)
{
    if (live) liveEntries().insert(entry);
    else liveEntries().erase(entry);
}

int callbackInList(problem_s *problem, int slot, PyObject *callable, PyObject *data, long priority)
{
    PyObject *entry = PyList_New(4);
    if (entry == nullptr) return -1;
    PyList_SET_ITEM(entry, 0, reinterpret_cast<PyObject *>(problem));
    PyList_SET_ITEM(entry, 1, Py_NewRef(callable));
    PyList_SET_ITEM(entry, 2, Py_NewRef(data != nullptr ? data : Py_None));
    PyObject *prio = PyLong_FromLong(priority);
    if (prio == nullptr) {
        PyList_SET_ITEM(entry, 3, Py_NewRef(Py_None));
        dropEntry(entry);
        return -1;
    }
    PyList_SET_ITEM(entry, 3, prio);
    if (slot < 0 || slot >= QVR_CALLBACK_SLOTS) {
        PyErr_SetString(qpy_interf_exc, "Incorrect callback function");
        dropEntry(entry);
        return -1;
    }
    if (priority < INT_MIN || priority > INT_MAX) {
        PyErr_Format(qpy_interf_exc, "Callback priority %ld does not fit a 32-bit integer", priority);
        dropEntry(entry);
        return -1;
    }
    /* Live before the optimizer can call it. */
    liveEntries().insert(entry);
    const int rc = registerEntry(problem, slot, entry, static_cast<int>(priority));
    if (rc != 0) {
        dropEntry(entry);
        return rc;
    }
    PyObject *&list = problem->callbacks[slot];
    if (list == nullptr) list = PyList_New(0);
    if (list == nullptr || PyList_Append(list, entry) != 0) {
        if (slot < QVR_OPTIMIZER_SLOTS) kRemove[slot](problem->prob, entry);
        dropEntry(entry);
        return -1;
    }
    Py_DECREF(entry); /* the slot list holds the only reference */
    return 0;
}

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
    /* The walk may release the last reference to the list. */
    Py_INCREF(list);
    int rc = 0;
    for (Py_ssize_t k = PyList_GET_SIZE(list) - 1; k >= 0 && rc == 0; --k) {
        PyObject *entry = PyList_GET_ITEM(list, k);
        if (!PyList_Check(entry) || PyList_GET_SIZE(entry) < items) {
            PyErr_SetString(qpy_interf_exc, "Incorrect data stored in callback");
            rc = -1;
            break;
        }
        if (!matches(callable, PyList_GET_ITEM(entry, first)) || !matches(data, PyList_GET_ITEM(entry, first + 1)))
            continue;
        if (unregister == 1) {
            if (problem == nullptr)
                rc = unregisterGlobal(entry);
            else if (slot < QVR_OPTIMIZER_SLOTS && problem->prob != nullptr)
                rc = kRemove[slot](problem->prob, entry);
            if (rc != 0) break;
        }
        if (problem != nullptr) liveEntries().erase(entry);
        releaseItems(problem, entry);
        if (PyList_SetSlice(list, k, k + 1, nullptr) != 0) {
            rc = -1;
            break;
        }
        ++removed;
    }
    Py_DECREF(list);
    if (rc != 0) return rc;
    if (problem != nullptr && slots[slot] != nullptr &&
        (PyList_GET_SIZE(slots[slot]) == 0 || (callable == nullptr && data == nullptr)))
        Py_CLEAR(slots[slot]);
    if (removed > 0) return 0;
    PyErr_SetString(qpy_interf_exc, "Callback not found");
    return -1;
}

int py_copycallbacks(problem_s *dst, problem_s *src)
{
    for (int slot = 0; slot < QVR_CALLBACK_SLOTS; ++slot) {
        if (src->callbacks[slot] == nullptr) continue;
        /* A copy of the list: copying a problem's callbacks to itself adds
         * to the very list being walked. */
        PyObject *entries = PyList_GetSlice(src->callbacks[slot], 0, PY_SSIZE_T_MAX);
        if (entries == nullptr) return 1;
        int rc = 0;
        for (Py_ssize_t k = 0; k < PyList_GET_SIZE(entries) && rc == 0; ++k) {
            PyObject *entry = PyList_GET_ITEM(entries, k);
            if (!PyList_Check(entry) || PyList_GET_SIZE(entry) < 4) {
                PyErr_SetString(qpy_interf_exc, "Invalid callback to be copied");
                rc = -1;
                break;
            }
            const long priority = PyLong_AsLong(PyList_GET_ITEM(entry, 3));
            if (priority == -1 && PyErr_Occurred()) {
                rc = -1;
                break;
            }
            rc = callbackInList(dst, slot, PyList_GET_ITEM(entry, 1), PyList_GET_ITEM(entry, 2), priority);
        }
        Py_DECREF(entries);
        if (rc != 0) {
            setQvrxErrIfNull(reinterpret_cast<PyObject *>(dst), nullptr);
            return 1;
        }
    }
    return 0;
}

int32_t &qo_solvingCount(problem_s *problem)
{
    return problem->solving;
}

void qo_forgetCarried(problem_s *problem)
{
    Py_CLEAR(problem->cbexception);
}

void qo_carry(problem_s *problem)
{
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    if (value != nullptr && traceback != nullptr) PyException_SetTraceback(value, traceback);
    Py_XDECREF(type);
    Py_XDECREF(traceback);
    if (value == nullptr) return;
    if (problem == nullptr) {
        /* Nobody is left to raise it. */
        PyErr_Restore(Py_NewRef(reinterpret_cast<PyObject *>(Py_TYPE(value))), value, nullptr);
        PyErr_WriteUnraisable(nullptr);
        return;
    }
    if (problem->cbexception == nullptr) problem->cbexception = value;
    else Py_DECREF(value);
}

bool qo_raiseCarried(problem_s *problem)
{
    PyObject *value = problem->cbexception;
    problem->cbexception = nullptr;
    if (value == nullptr) return PyErr_Occurred() != nullptr;
    if (PyErr_Occurred()) {
        Py_DECREF(value);
        return true;
    }
    PyErr_Restore(Py_NewRef(reinterpret_cast<PyObject *>(Py_TYPE(value))), value, PyException_GetTraceback(value));
    return true;
}
