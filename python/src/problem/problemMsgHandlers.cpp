/*
 * problemMsgHandlers.cpp -- the user's global message handlers: Python
 * callables that receive every message of the optimizer's global
 * environment, on the thread that printed it.
 */
#include <string.h>

#include "problemMsgHandlers.h"
#include "../core/coreErrors.h"
#include "../core/coreExceptions.h"
#include "../core/coreRecord.h"
#include "problemCallbacks.h"
#include "problemEnvStart.h"
#include "problemHandles.h"
#include "qvrx.h"

namespace {

/* Whether the entry is still in the handler list: a message already on its
 * way on another thread may arrive after the handler was removed and its
 * entry released, so the entry is only read once it is found here. */
bool isRegistered(void *entry)
{
    PyObject *list = qvr_py_env.msghandlers;
    if (list == nullptr) return false;
    for (Py_ssize_t k = 0; k < PyList_GET_SIZE(list); ++k)
        if (PyList_GET_ITEM(list, k) == entry) return true;
    return false;
}

PyObject *textObject(const char *msg)
{
    if (msg == nullptr) Py_RETURN_NONE;
    return PyUnicode_DecodeUTF8(msg, static_cast<Py_ssize_t>(strlen(msg)), "replace");
}

/* Calls the handler of a registered entry. An exception it raises stays
 * pending, unless the thread state is a temporary one: it is reported
 * through sys.unraisablehook then, which is all that can be done with it. */
int callHandler(PyObject *entry, bool temporary, const void *object, void *thread, const char *msg, int msgtype,
                int msgcode)
{
    if (!PyList_Check(entry) || PyList_GET_SIZE(entry) < 2) {
        PyErr_SetString(qpy_interf_exc, "Incorrect general environment message handler detected");
        return -1;
    }
    PyObject *callable = PyList_GET_ITEM(entry, 0);
    PyObject *data = PyList_GET_ITEM(entry, 1);
    /* The handler may remove itself, which releases the entry's items. */
    Py_INCREF(callable);
    Py_INCREF(data);
    PyObject *pyobject = qvrxobject_create(object);
    PyObject *pythread = voidstar_create(thread);
    PyObject *text = textObject(msg);
    if (pyobject != nullptr && pythread != nullptr && text != nullptr) {
        PyObject *result = PyObject_CallFunction(callable, "OOOOii", pyobject, data, pythread, text, msgtype, msgcode);
        Py_XDECREF(result);
    }
    if (temporary && PyErr_Occurred()) PyErr_WriteUnraisable(callable);
    Py_XDECREF(text);
    Py_XDECREF(pythread);
    Py_XDECREF(pyobject);
    Py_DECREF(data);
    Py_DECREF(callable);
    return 0;
}

} // namespace

int wrapper_msghandler(const void *object, void *context, void *thread, const char *msg, int msgtype, int msgcode)
{
    /* A thread without a Python thread state of its own gets a temporary
     * one for this call, and an exception left in it would vanish with it. */
    const bool temporary = PyGILState_GetThisThreadState() == nullptr;
    PyGILState_STATE gil = PyGILState_Ensure();
    int rc = 0;
    if (PyErr_Occurred()) {
        /* An earlier handler on this thread raised: no handler runs until
         * that exception has been dealt with. */
    } else if (context == nullptr) {
        PyErr_SetString(qpy_interf_exc, "Incorrect general environment message handler detected");
        rc = -1;
    } else if (isRegistered(context)) {
        rc = callHandler(static_cast<PyObject *>(context), temporary, object, thread, msg, msgtype, msgcode);
    }
    if (temporary && PyErr_Occurred()) PyErr_WriteUnraisable(nullptr);
    PyGILState_Release(gil);
    return rc;
}

PyObject *quarvomod_addcbmsghandler(PyObject *, PyObject *args, PyObject *kwds)
{
    static const char *kwlist[] = {"msghandler", "data", "priority", nullptr};
    PyObject *handler = nullptr, *data = nullptr;
    int priority = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "OOi", const_cast<char **>(kwlist), &handler, &data, &priority)) {
        PyErr_SetString(qpy_interf_exc,
                        "Incorrect arguments in addcbmsghandler. Must provide correct list of three arguments");
        return nullptr;
    }
    /* Stored, a handler that cannot be called would fail every later
     * message of the process, and with it every solve. */
    if (!PyCallable_Check(handler)) {
        PyErr_SetString(qpy_interf_exc, "Incorrect arguments in addcbmsghandler: the message handler must be callable");
        return nullptr;
    }
    PyObject *entry = PyList_New(2);
    if (entry == nullptr) return nullptr;
    Py_INCREF(handler);
    PyList_SET_ITEM(entry, 0, handler);
    Py_INCREF(data);
    PyList_SET_ITEM(entry, 1, data);
    int rc;
    {
        QvrLock hold(QVR_MUTEX_MSGHANDLERS);
        rc = PyList_Append(qvr_py_env.msghandlers, entry);
    }
    Py_DECREF(entry);
    if (rc != 0) return nullptr;
    if (startEnvironment() != 0) return nullptr;
    PyObject *result = Py_None;
    /* The list keeps the entry alive; the optimizer gets it as the context. */
    if (QVRX_ge_addcbmsghandler(wrapper_msghandler, entry, priority) != 0) result = nullptr;
    setQvrxErrIfNull(nullptr, result);
    Py_XINCREF(result);
    return result;
}

PyObject *quarvomod_removecbmsghandler(PyObject *, PyObject *args, PyObject *kwds)
{
    static const char *kwlist[] = {"msghandler", "data", nullptr};
    PyObject *handler = nullptr, *data = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "OO", const_cast<char **>(kwlist), &handler, &data)) {
        PyErr_SetString(qpy_interf_exc,
                        "Incorrect arguments in removecbmsghandler. Must provide correct list of two arguments");
        return nullptr;
    }
    const int rc = removeCallback(nullptr, &qvr_py_env.msghandlers, handler, data, 0, 1);
    if (rc == 0) Py_RETURN_NONE;
    setQvrxErrIfNull(nullptr, nullptr);
    return nullptr;
}
