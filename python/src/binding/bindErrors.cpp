/*
 * bindErrors.cpp -- the error bridge. The optimizer keeps the text of its
 * last error per object and globally; the bridge raises that text when a
 * call failed without a Python exception of its own.
 */
#include "bindErrors.h"

#include <string.h>

#include "../module/pyProblem.h"
#include "../module/pyRecord.h"
#include "bindBranchobj.h"

namespace {

/* The optimizer's texts may quote bytes a caller gave it (a row type, a
 * name), which need not be UTF-8: such bytes are replaced, rather than
 * losing the whole message. */
void raiseText(PyObject *type, const char *text)
{
    PyObject *message = PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(strlen(text)), "replace");
    if (message == nullptr) return;
    PyErr_SetObject(type, message);
    Py_DECREF(message);
}

/* The optimizer's error texts fit QVRX_MAXMESSAGELENGTH bytes with their
 * NUL; the last byte is forced to NUL all the same. */
struct ErrorText {
    char text[QVRX_MAXMESSAGELENGTH];
    int code = 0;
    ErrorText() { memset(text, 0, sizeof text); }
    bool empty() const { return text[0] == '\0'; }
    const char *orDefault(const char *fallback)
    {
        text[sizeof text - 1] = '\0';
        return code == 0 && empty() ? fallback : text;
    }
};

void raiseGlobal()
{
    ErrorText e;
    {
        qo_GilReleased nogil;
        QVRX_ge_getlasterror(&e.code, e.text, sizeof e.text, nullptr);
    }
    raiseText(qpy_interf_exc, e.orDefault("Unidentified error associated with the global environment"));
}

void raiseProblem(problem_s *p)
{
    ErrorText e;
    const bool nonlinear = qvr_nl_state() != QVR_NL_ABSENT;
    {
        qo_GilReleased nogil;
        if (p->prob != nullptr) QVRXgetlasterror(p->prob, e.text);
        e.text[sizeof e.text - 1] = '\0';
        if (e.empty() && nonlinear && p->slpprob != nullptr) QSLPgetlasterror(p->slpprob, &e.code, e.text);
    }
    raiseText(qpy_solver_exc, e.orDefault("Unidentified error associated with the optimization problem"));
}

void raiseBranchobj(branchobj_s *b)
{
    ErrorText e;
    if (b->handle != nullptr) {
        qo_GilReleased nogil;
        QVRX_bo_getlasterror(b->handle, &e.code, e.text, sizeof e.text, nullptr);
    }
    raiseText(qpy_solver_exc, e.orDefault("Unidentified error associated with a branching object"));
}

} // namespace

void setQvrxErrIfNull(PyObject *object, PyObject *result)
{
    if (result != nullptr || PyErr_Occurred()) return;
    if (object == nullptr)
        raiseGlobal();
    else if (PyObject_TypeCheck(object, &quarvo_problemType))
        raiseProblem(reinterpret_cast<problem_s *>(object));
    else if (PyObject_TypeCheck(object, &quarvo_branchobjType))
        raiseBranchobj(reinterpret_cast<branchobj_s *>(object));
    else
        PyErr_SetString(qpy_interf_exc, "");
}
