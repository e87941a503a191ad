/*
 * coreOutput.cpp -- the optimizer's global messages on sys.stdout, and the
 * module's output switch. The printers are called on whatever thread the
 * optimizer prints from: they read the switch under its mutex, release it,
 * and only then wait for the interpreter lock.
 */
#include "coreOutput.h"

#include <string.h>

#include "coreExceptions.h"
#include "coreNumpyApi.h"
#include "coreRecord.h"
#include "qvrx.h"

namespace {

bool outputEnabled()
{
    QvrLock hold(QVR_MUTEX_OUTPUT);
    return qvr_py_env.output_enabled != 0;
}

} // namespace

int qvr_py_print_general(const char *text)
{
    if (!outputEnabled()) return 0;
    PyGILState_STATE gil = PyGILState_Ensure();
    /* The text is an argument, never the format; the formatted write keeps
     * an exception pending on this thread as it was. */
    PySys_FormatStdout("%s\n", text != nullptr ? text : "");
    PyGILState_Release(gil);
    return 0;
}

void qvr_py_flush_stdout(void)
{
    if (!outputEnabled()) return;
    PyGILState_STATE gil = PyGILState_Ensure();
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyObject *out = PySys_GetObject("stdout");
    if (out != nullptr && out != Py_None) {
        PyObject *result = PyObject_CallMethod(out, "flush", nullptr);
        if (result == nullptr) PyErr_Clear();
        Py_XDECREF(result);
    }
    PyErr_Restore(type, value, traceback);
    PyGILState_Release(gil);
}

int qvr_py_print(const void *object, void *, void *, const char *msg, int, int msgcode)
{
    if (object != nullptr) {
        const char *type = nullptr;
        if (QVRXgetobjecttypename(object, &type) == 0 && type != nullptr && strcmp(type, "QVRXprob") == 0) return 0;
    }
    if (msgcode > 0)
        qvr_py_print_general(msg);
    else
        qvr_py_flush_stdout();
    return 0;
}

PyObject *quarvomod_getOutputEnabled(PyObject *, PyObject *)
{
    return PyBool_FromLong(outputEnabled());
}

PyObject *quarvomod_setOutputEnabled(PyObject *, PyObject *enabled)
{
    if (!PyLong_Check(enabled) && !npIsSignedIntScalar(enabled)) {
        PyErr_SetString(qpy_model_exc, "Incorrect argument in setOutputEnabled: should be True or False");
        return nullptr;
    }
    const int on = PyObject_IsTrue(enabled);
    if (on < 0) return nullptr;
    {
        QvrLock hold(QVR_MUTEX_OUTPUT);
        qvr_py_env.output_enabled = on;
    }
    Py_RETURN_NONE;
}
