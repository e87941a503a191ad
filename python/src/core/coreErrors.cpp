/*
 * coreErrors.cpp -- the error bridge. The optimizer keeps the text of its
 * last error per object and globally; the bridge raises that text when a
 * call failed without a Python exception of its own. The objects' texts
 * are read by the raiser their types register.
 */
#include "coreErrors.h"

#include <string.h>

#include "coreExceptions.h"
#include "qvrx.h"

namespace {

qvr_object_error_raiser objectRaiser = nullptr;

void raiseGlobal()
{
    char text[QVRX_MAXMESSAGELENGTH];
    memset(text, 0, sizeof text);
    int code = 0;
    {
        qo_GilReleased nogil;
        QVRX_ge_getlasterror(&code, text, sizeof text, nullptr);
    }
    text[sizeof text - 1] = '\0';
    raiseOptimizerText(qpy_interf_exc, code == 0 && text[0] == '\0'
                                           ? "Unidentified error associated with the global environment"
                                           : text);
}

} // namespace

/* The optimizer's texts may quote bytes a caller gave it (a row type, a
 * name), which need not be UTF-8: such bytes are replaced, rather than
 * losing the whole message. */
void raiseOptimizerText(PyObject *type, const char *text)
{
    PyObject *message = PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(strlen(text)), "replace");
    if (message == nullptr) return;
    PyErr_SetObject(type, message);
    Py_DECREF(message);
}

void registerObjectErrors(qvr_object_error_raiser raiser)
{
    objectRaiser = raiser;
}

void setQvrxErrIfNull(PyObject *object, PyObject *result)
{
    if (result != nullptr || PyErr_Occurred()) return;
    if (object == nullptr)
        raiseGlobal();
    else if (objectRaiser == nullptr || objectRaiser(object) == 0)
        PyErr_SetString(qpy_interf_exc, "");
}
