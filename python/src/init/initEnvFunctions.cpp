/*
 * initEnvFunctions.cpp -- version, banner, last error, checked mode,
 * architecture consistency, release of the environment and the module's
 * control defaults. These call the optimizer with the interpreter lock
 * held; a failed call raises the global environment's last error.
 */
#include "initEnvFunctions.h"

#include <string.h>

#include "../core/coreErrors.h"
#include "../core/coreExceptions.h"
#include "../core/coreRecord.h"
#include "../core/coreStrings.h"
#include "../problem/problemControls.h"
#include "../problem/problemSigint.h"
#include "../problem/problemType.h"
#include "initEnvironment.h"
#include "qvrx.h"

namespace {

/* The result of a call that made the optimizer run: a message handler on
 * this thread may have raised meanwhile, and that exception comes first. */
PyObject *finish(int rc, PyObject *result)
{
    // This also covers a failed conversion to a Python object: rc is 0, result is null and the
    // conversion's exception is pending.
    if (PyErr_Occurred()) {
        Py_XDECREF(result);
        return nullptr;
    }
    if (rc != 0) {
        Py_XDECREF(result);
        setQvrxErrIfNull(nullptr, nullptr);
        return nullptr;
    }
    return result;
}

// A function, because Py_RETURN_NONE is a statement and the conditional expressions below need a
// value.
PyObject *none()
{
    Py_RETURN_NONE;
}

} // namespace

PyObject *quarvomod_getversion(PyObject *, PyObject *)
{
    char version[QVRX_VERSIONLENGTH];
    memset(version, 0, sizeof version);
    // Unlike the functions below that call turnQVRXon first, this one asks the library directly.
    const int rc = QVRXgetversion(version);
    // Guarantees an end for strlen and the conversions even if the text fills the whole buffer.
    version[sizeof version - 1] = '\0';
    return finish(rc, rc == 0 ? PyUnicode_FromString(version) : nullptr);
}

PyObject *quarvomod_getbanner(PyObject *, PyObject *, PyObject *)
{
    if (turnQVRXon() != 0) return nullptr;
    char banner[QVRX_MAXBANNERLENGTH];
    memset(banner, 0, sizeof banner);
    const int rc = QVRXgetbanner(banner);
    banner[sizeof banner - 1] = '\0';
    // Bytes that are not valid UTF-8 become replacement characters, so an odd banner does not
    // raise.
    return finish(rc, rc == 0 ? PyUnicode_DecodeUTF8(banner, static_cast<Py_ssize_t>(strlen(banner)), "replace")
                              : nullptr);
}

PyObject *quarvomod_getlasterror(PyObject *, PyObject *)
{
    if (turnQVRXon() != 0) return nullptr;
    char text[1024];
    memset(text, 0, sizeof text);
    int code = 0;
    const int rc = QVRX_ge_getlasterror(&code, text, sizeof text, nullptr);
    text[sizeof text - 1] = '\0';
    // The caller gets a tuple of the code and its text; reading the last error is not itself
    // raised as an error.
    return finish(rc, rc == 0 ? Py_BuildValue("(is)", code, text) : nullptr);
}

PyObject *quarvomod_getcheckedmode(PyObject *, PyObject *)
{
    if (turnQVRXon() != 0) return nullptr;
    int mode = 0;
    const int rc = QVRXgetcheckedmode(&mode);
    return finish(rc, rc == 0 ? PyBool_FromLong(mode != 0) : nullptr);
}

PyObject *quarvomod_setcheckedmode(PyObject *, PyObject *args, PyObject *kwds)
{
    static const char *kwlist[] = {"checked_mode", nullptr};
    PyObject *mode = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O", const_cast<char **>(kwlist), &mode)) return nullptr;
    if (turnQVRXon() != 0) return nullptr;
    /* Only True itself switches the checks on. */
    const int rc = QVRXsetcheckedmode(mode == Py_True ? 1 : 0);
    return finish(rc, rc == 0 ? none() : nullptr);
}

PyObject *quarvomod_setarchconsistency(PyObject *, PyObject *args, PyObject *kwds)
{
    static const char *kwlist[] = {"ifArchConsistent", nullptr};
    PyObject *consistent = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O", const_cast<char **>(kwlist), &consistent)) return nullptr;
    if (turnQVRXon() != 0) return nullptr;
    // Compared by identity, not by truth: None and False give 0, while the number 0 or an empty
    // list gives 1.
    const int rc = QVRX_ge_setarchconsistency(consistent == Py_None || consistent == Py_False ? 0 : 1);
    return finish(rc, rc == 0 ? none() : nullptr);
}

PyObject *quarvomod_free(PyObject *, PyObject *)
{
    /* The release would destroy the handles of the problems being
     * optimised, and of the problems their callbacks hold, under them. */
    if (qvr_solves_under_way() > 0) {
        PyErr_SetString(qpy_interf_exc,
                        "Cannot free the optimization environment while a problem is being optimised");
        return nullptr;
    }
    if (qvr_problems_in_use()) {
        PyErr_SetString(qpy_interf_exc, "Cannot free the optimization environment while a problem is in use");
        return nullptr;
    }
    turnQVRXoff(1);
    // True means that environment starts are still unmatched after this release, False that the
    // count is down to 0. An exception raised during the release takes precedence over either.
    return finish(0, PyBool_FromLong(qvr_env_count() > 0));
}

PyObject *quarvomod_setdefaults(PyObject *, PyObject *)
{
    {
        QvrLock hold(QVR_MUTEX_CTRLVALUES);
        // Emptied in place, so the record keeps the same dictionary object.
        PyDict_Clear(qvr_py_env.ctrl_values);
    }
    Py_RETURN_NONE;
}

PyObject *quarvomod_setdefaultcontrol(PyObject *, PyObject *args, PyObject *kwds)
{
    static const char *kwlist[] = {"ipar", nullptr};
    const char *name = nullptr;
    // The "s" format refuses anything but a str and a str with a NUL inside. The text belongs to
    // the argument, so it is not freed here.
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "s", const_cast<char **>(kwlist), &name)) return nullptr;
    char lowered[QVR_MAX_NAME_LENGTH + 1];
    const char *key = nullptr;
    if (to_lowercase_all(name, lowered, &key) != 0) return nullptr;
    // Built before the lock is taken, so a failure here can return without touching the mutex.
    PyObject *keyObject = PyUnicode_FromString(key);
    if (keyObject == nullptr) return nullptr;
    int rc;
    {
        QvrLock hold(QVR_MUTEX_CTRLVALUES);
        // A control with no stored default is not an error: rc is then 0 and the deletion, which
        // would raise KeyError, is skipped. After a deletion rc is 0 as well, so only -1 reports a
        // failure.
        rc = PyDict_Contains(qvr_py_env.ctrl_values, keyObject);
        if (rc == 1) rc = PyDict_DelItem(qvr_py_env.ctrl_values, keyObject);
    }
    Py_DECREF(keyObject);
    if (rc < 0) return nullptr;
    Py_RETURN_NONE;
}

PyObject *quarvomod__getcontrols(PyObject *, PyObject *)
{
    // The control object is handed out only after the tables were filled; a failure returns with
    // no reference taken.
    if (fillTablesOnce(0) != 0) return nullptr;
    // The caller receives a reference of its own, so dropping the result does not take away the
    // one behind the record's pointer.
    Py_INCREF(qvr_py_env.ctrl_module);
    return reinterpret_cast<PyObject *>(qvr_py_env.ctrl_module);
}
