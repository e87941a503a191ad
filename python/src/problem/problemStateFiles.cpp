/*
 * problemStateFiles.cpp -- bases and solutions read and written in the
 * optimizer's files, the problem's state saved and restored, its log file
 * and name, its last error, the printing of message codes and the controls
 * reset to their defaults. A problem with nonlinear content saves, restores
 * and writes its solution through its nonlinear handle.
 */
#include "../core/coreExceptions.h"
#include "../core/coreParse.h"
#include "../core/coreRecord.h"
#include "../core/coreStrings.h"
#include "problemCall.h"
#include "problemInfo.h"
#include "problemMethods.h"
#include "problemQuery.h"
#include "problemType.h"
#include "qvrx.h"

namespace {

// Decides which handle writeslxsol, save and restore use. Both parts are needed: nonlinear rows or
// a nonlinear objective, and a nonlinear handle to call. A problem that has the handle but nlcount
// and nlobjective both 0 still goes through its QVRXprob.
bool nonlinearContent(const problem_s *p)
{
    return (p->nlcount != 0 || p->nlobjective != 0) && p->slpprob != nullptr;
}

using FileCall = int (*)(QVRXprob, const char *, const char *);

/* The methods of one file name and optional flags. */
PyObject *fileAndFlags(PyObject *self, PyObject *args, PyObject *kwds, const char *format, FileCall call)
{
    // The format must describe exactly two strings, since two addresses follow it; it alone
    // decides which of them may be left out.
    static const char *const kw[] = {"filename", "flags", nullptr};
    // An argument the caller leaves out reaches the library as an empty string, never as a null
    // pointer.
    const char *filename = "", *flags = "";
    if (!qo_ParseTupleAndKeywords(args, kwds, format, kw, nullptr, &filename, &flags)) return nullptr;
    QVRXprob prob = qo_problem(self)->prob;
    return qo_done(self, qo_released([&] { return call(prob, filename, flags); }));
}

/* setlogfile and setprobname: one string. */
PyObject *oneString(PyObject *self, PyObject *args, PyObject *kwds, const char *keyword,
                    int (*call)(QVRXprob, const char *))
{
    // Not static, unlike the other keyword tables here: the keyword differs from one caller to the
    // next, so the table is built on each call.
    const char *const kw[] = {keyword, nullptr};
    const char *text = "";
    if (!qo_ParseTupleAndKeywords(args, kwds, "s", kw, nullptr, &text)) return nullptr;
    QVRXprob prob = qo_problem(self)->prob;
    return qo_done(self, qo_released([&] { return call(prob, text); }));
}

} // namespace

PyObject *QVRX_PY_readbasis(PyObject *self, PyObject *args, PyObject *kwds)
{
    return fileAndFlags(self, args, kwds, "s|s", QVRXreadbasis);
}

PyObject *QVRX_PY_writebasis(PyObject *self, PyObject *args, PyObject *kwds)
{
    // The one format here with an optional file name: a call without arguments passes empty
    // strings for both name and flags.
    return fileAndFlags(self, args, kwds, "|ss", QVRXwritebasis);
}

PyObject *QVRX_PY_readbinsol(PyObject *self, PyObject *args, PyObject *kwds)
{
    return fileAndFlags(self, args, kwds, "s|s", QVRXreadbinsol);
}

PyObject *QVRX_PY_writebinsol(PyObject *self, PyObject *args, PyObject *kwds)
{
    return fileAndFlags(self, args, kwds, "s|s", QVRXwritebinsol);
}

PyObject *QVRX_PY_readslxsol(PyObject *self, PyObject *args, PyObject *kwds)
{
    return fileAndFlags(self, args, kwds, "s|s", QVRXreadslxsol);
}

// The arguments are parsed in one branch only: without nonlinear content they go on untouched to
// fileAndFlags. Both branches use the same format and keywords, so the Python signature does not
// depend on the content of the problem.
PyObject *QVRX_PY_writeslxsol(PyObject *self, PyObject *args, PyObject *kwds)
{
    problem_s *p = qo_problem(self);
    if (!nonlinearContent(p)) return fileAndFlags(self, args, kwds, "s|s", QVRXwriteslxsol);
    static const char *const kw[] = {"filename", "flags", nullptr};
    const char *filename = "", *flags = "";
    if (!qo_ParseTupleAndKeywords(args, kwds, "s|s", kw, nullptr, &filename, &flags)) return nullptr;
    QSLPprob slp = p->slpprob;
    // The call was made on the nonlinear handle, so its failure is reported by qo_nonlinearFailure
    // and not by qo_done, which the QVRXprob calls use.
    if (!qo_released([&] { return QSLPwriteslxsol(slp, filename, flags); })) return qo_nonlinearFailure(p);
    Py_RETURN_NONE;
}

PyObject *QVRX_PY_writeprtsol(PyObject *self, PyObject *args, PyObject *kwds)
{
    return fileAndFlags(self, args, kwds, "s|s", QVRXwriteprtsol);
}

PyObject *QVRX_PY_writesol(PyObject *self, PyObject *args, PyObject *kwds)
{
    return fileAndFlags(self, args, kwds, "s|s", QVRXwritesol);
}

PyObject *QVRX_PY_save(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"filename", nullptr};
    // Null marks an omitted name and selects the save call without one; an empty string given by
    // the caller still counts as a name and goes to the save-as call.
    const char *filename = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "|s", kw, nullptr, &filename)) return nullptr;
    problem_s *p = qo_problem(self);
    QVRXprob prob = p->prob;
    QSLPprob slp = p->slpprob;
    // Settled once, before the call, so that the handle used and the way a failure is reported
    // agree.
    const bool nl = nonlinearContent(p);
    const bool ok = qo_released([&] {
        if (nl) return filename == nullptr ? QSLPsave(slp) : QSLPsaveas(slp, filename);
        return filename == nullptr ? QVRXsave(prob) : QVRXsaveas(prob, filename);
    });
    // Only a failed nonlinear call leaves here; success on either handle, and failure of the
    // QVRXprob, go through qo_done.
    if (!ok && nl) return qo_nonlinearFailure(p);
    return qo_done(self, ok);
}

PyObject *QVRX_PY_restore(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"probname", "flags", nullptr};
    const char *probname = "", *flags = "";
    if (!qo_ParseTupleAndKeywords(args, kwds, "s|s", kw, nullptr, &probname, &flags)) return nullptr;
    problem_s *p = qo_problem(self);
    QVRXprob prob = p->prob;
    QSLPprob slp = p->slpprob;
    // Taken from the problem as it stands before the restore, not from the file. It is kept in a
    // local because the test after the call must name the handle that was used, even if the
    // restore changes what the problem holds.
    const bool nl = nonlinearContent(p);
    // QSLPrestore has no flags parameter, so flags reach the library only on the QVRXrestore
    // branch.
    const bool ok = qo_released([&] { return nl ? QSLPrestore(slp, probname) : QVRXrestore(prob, probname, flags); });
    if (!ok && nl) return qo_nonlinearFailure(p);
    return qo_done(self, ok);
}

PyObject *QVRX_PY_setlogfile(PyObject *self, PyObject *args, PyObject *kwds)
{
    return oneString(self, args, kwds, "filename", QVRXsetlogfile);
}

PyObject *QVRX_PY_setprobname(PyObject *self, PyObject *args, PyObject *kwds)
{
    return oneString(self, args, kwds, "probname", QVRXsetprobname);
}

PyObject *QVRX_PY_getlasterror(PyObject *self, PyObject *, PyObject *)
{
    /* One byte beyond the library's 512, always a NUL, whatever it wrote. */
    char text[QVRX_MAXMESSAGELENGTH + 1] = {0};
    QVRXprob prob = qo_problem(self)->prob;
    if (!qo_released([&] { return QVRXgetlasterror(prob, text); })) return qo_result(self, nullptr);
    // The initializer cleared this byte, but the library has written to the buffer since; storing
    // the NUL again keeps strlen inside the array.
    text[QVRX_MAXMESSAGELENGTH] = '\0';
    // Bytes that are not valid UTF-8, such as a character cut off at the end of the buffer, become
    // replacement characters instead of raising a decoding error.
    return PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(strlen(text)), "replace");
}

PyObject *QVRX_PY_getmessagestatus(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"msgcode", nullptr};
    // Matches kw position by position: errcode is the other keyword for msgcode.
    static const char *const legacy[] = {"errcode", nullptr};
    int code = 0;
    if (!qo_ParseTupleAndKeywords(args, kwds, "i", kw, legacy, &code)) return nullptr;
    int status = 0;
    QVRXprob prob = qo_problem(self)->prob;
    if (!qo_released([&] { return QVRXgetmessagestatus(prob, code, &status); })) return qo_result(self, nullptr);
    return PyLong_FromLong(status);
}

PyObject *QVRX_PY_setmessagestatus(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"msgcode", "status", nullptr};
    static const char *const legacy[] = {"errcode", "status", nullptr};
    int code = 0, status = 0;
    if (!qo_ParseTupleAndKeywords(args, kwds, "ii", kw, legacy, &code, &status)) return nullptr;
    QVRXprob prob = qo_problem(self)->prob;
    return qo_done(self, qo_released([&] { return QVRXsetmessagestatus(prob, code, status); }));
}

PyObject *QVRX_PY_setdefaults(PyObject *self, PyObject *, PyObject *)
{
    QVRXprob prob = qo_problem(self)->prob;
    return qo_done(self, qo_released([&] { return QVRXsetdefaults(prob); }));
}

// Turns the control's name or other key into its id through the shared control table, then resets
// that one control on this problem's handle.
PyObject *QVRX_PY_setdefaultcontrol(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"control", nullptr};
    static const char *const legacy[] = {"ipar", nullptr};
    PyObject *control = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "O", kw, legacy, &control)) return nullptr;
    /* Names match whatever their case: the lookup gets them in lower case. */
    PyObject *key = nullptr;
    // Both branches yield a new reference, so the single release after the lookup fits either.
    // Text such as "LPLog" becomes "lplog"; any other object, an integer for instance, is looked
    // up as it is.
    if (PyUnicode_Check(control) || PyBytes_Check(control)) key = PyObject_CallMethod(control, "lower", nullptr);
    else key = Py_NewRef(control);
    if (key == nullptr) return nullptr;
    // rc starts as a failure, so a key without an entry, or an entry that is not a tuple, ends in
    // the same error path as a failed qvr_table_entry.
    int id = 0, type = 0, source = 0, rc = -1;
    {
        // The id is copied out of the entry while the mutex is held, and the block ends the hold
        // before the optimizer is called. entry is not released here and must not be used beyond
        // the block.
        QvrLock hold(QVR_MUTEX_CONTROLS);
        PyObject *entry = PyDict_GetItem_LowerCaseKey(qvr_py_env.ctrl_table, key);
        if (entry != nullptr && PyTuple_Check(entry)) rc = qvr_table_entry(entry, &id, &type, &source);
    }
    Py_DECREF(key);
    if (rc != 0) {
        /* A key that is not text keeps the error of its conversion. */
        if (!PyErr_Occurred()) PyErr_Format(qpy_interf_exc, "Incorrect control name in setdefaultcontrol: %R", control);
        return nullptr;
    }
    QVRXprob prob = qo_problem(self)->prob;
    // Only the id matters from here on; type and source are filled because qvr_table_entry
    // delivers all three.
    return qo_done(self, qo_released([&] { return QVRXsetdefaultcontrol(prob, id); }));
}
