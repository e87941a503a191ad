/*
 * problemNlSolve.cpp -- the nonlinear solve, the multistart pool, validation
 * and the argument-free actions of the nonlinear problem.
 *
 * The library holds the job objects of the multistart pool as plain
 * pointers and hands them back to the multistart callbacks, so the problem
 * keeps a reference to each until the pool is cleared or the problem is
 * released.
 */
#include <limits.h>

#include "../core/coreAllocator.h"
#include "../core/coreErrors.h"
#include "../core/coreExceptions.h"
#include "../core/coreParse.h"
#include "../core/coreRecord.h"
#include "problemCall.h"
#include "problemCallbacks.h"
#include "problemConvert.h"
#include "problemNlCall.h"
#include "problemNlMethods.h"
#include "problemType.h"
#include "qvrx.h"

namespace {

/* msaddjob and msaddcustompreset: one routine, preset selecting the
 * second. */
PyObject *msaddwrapper(PyObject *self, PyObject *args, PyObject *kwds, bool preset)
{
    // Both methods run the same steps: parse, check the control dictionary, convert the start
    // values, split the controls into an integer and a double list, and make one library call.
    // Everything that can be refused on the Python side is refused before that call, so a bad
    // argument leaves the pool as it was.
    problem_s *p = qo_problem(self);
    const char *name = preset ? "msaddcustompreset" : "msaddjob";
    const char *description = nullptr;
    int presetId = 0, count = 0;
    PyObject *ivcols = nullptr, *ivvalues = nullptr, *control = nullptr, *job = nullptr;
    static const char *const kwPreset[] = {"description", "preset", "count", "ivcols", "ivvalues", "control",
                                           "job_object", nullptr};
    static const char *const kwJob[] = {"description", "ivcols", "ivvalues", "control", "job_object", nullptr};
    // The format letters, the keyword list and the output pointers have to agree in number and
    // order. The preset form has two integers more, "ii" for presetId and count, right after the
    // description; in the job form both stay 0 and are not passed on. description points into the
    // caller's string object, which the arguments keep alive for the length of the call.
    const char *format = preset ? "siiOOOO" : "sOOOO";
    const int parsed = preset ? qo_ParseTupleAndKeywords(args, kwds, format, kwPreset, nullptr, &description, &presetId,
                                                         &count, &ivcols, &ivvalues, &control, &job)
                              : qo_ParseTupleAndKeywords(args, kwds, format, kwJob, nullptr, &description, &ivcols,
                                                         &ivvalues, &control, &job);
    if (!parsed)
        return qo_ArgumentError(preset ? "Incorrect arguments in msaddcustompreset" : "Incorrect arguments in msaddjob",
                                args, kwds, format, preset ? kwPreset : kwJob, nullptr);
    // A null handle means that qo_nlHandle has already set the exception, so returning nullptr is
    // all that is left to do.
    QSLPprob slp = qo_nlHandle(p);
    if (slp == nullptr) return nullptr;
    // The dictionary calls below need a real dict. None is refused too: a caller without control
    // settings passes an empty dictionary.
    if (!PyDict_Check(control)) {
        PyErr_Format(qpy_interf_exc, "Incorrect argument 'control' in %s: must be a dictionary", name);
        return nullptr;
    }
    // The same n goes through both conversions, starting at -1 for a length not yet known, so that
    // ivvalues is converted with the count that ivcols left behind. If it is still negative
    // afterwards, no start values were given and the count becomes 0.
    int64_t n = -1;
    qo_TempArray<int> cols;
    qo_TempArray<double> values;
    if (qo_convert(p, &n, ivcols, cols, QO_COL) != 0 || qo_convert(p, &n, ivvalues, values, QO_DOUBLE) != 0)
        return nullptr;
    if (n < 0) n = 0;
    // How the settings divide into integers and doubles is known only after the loop, so each of
    // the four arrays gets room for the whole dictionary. With three settings, two integer and one
    // double, all arrays have three places while nInt ends at 2 and nDbl at 1. An empty dictionary
    // still asks for one element, which avoids an allocation of size zero.
    const Py_ssize_t d = PyDict_Size(control);
    qo_TempArray<int> intIds, intVals, dblIds;
    qo_TempArray<double> dblVals;
    const size_t room = d > 0 ? static_cast<size_t>(d) : 1;
    if (qo_alloc(intIds.cell(), room) != 0 || qo_alloc(intVals.cell(), room) != 0 ||
        qo_alloc(dblIds.cell(), room) != 0 || qo_alloc(dblVals.cell(), room) != 0)
        return PyErr_NoMemory();
    int nInt = 0, nDbl = 0;
    // PyDict_Next needs pos to start at 0 and hands out borrowed references, so key and value are
    // not released here.
    Py_ssize_t pos = 0;
    PyObject *key = nullptr, *value = nullptr;
    while (PyDict_Next(control, &pos, &key, &value)) {
        if (!PyUnicode_Check(key)) {
            PyErr_SetString(qpy_interf_exc,
                            "Incorrect key in parameter 'control' (all keys must be strings) of msaddcustompreset/msaddjob");
            return nullptr;
        }
        // An id of 0 stands for "not found". It survives when the table does not exist, when the
        // key is absent, and when the entry is not a tuple of at least two items.
        long id = 0, type = 0;
        {
            // The lookup gives a borrowed reference into a shared table, so the id and the type
            // are copied out as plain numbers while the lock is held. The entry itself is not used
            // after the lock is dropped.
            QvrLock lock(QVR_MUTEX_CONTROLS);
            PyObject *entry = qvr_py_env.ctrl_table != nullptr ? PyDict_GetItemWithError(qvr_py_env.ctrl_table, key) : nullptr;
            if (entry != nullptr && PyTuple_Check(entry) && PyTuple_GET_SIZE(entry) >= 2) {
                id = PyLong_AsLong(PyTuple_GET_ITEM(entry, 0));
                type = PyLong_AsLong(PyTuple_GET_ITEM(entry, 1));
            }
        }
        // Catches a failed lookup as well as a tuple item that is no integer. It has to come
        // before the test for 0, or a pending exception would be replaced by the message about an
        // unknown control. A key that is merely absent sets no exception and goes on to that test.
        if (PyErr_Occurred()) return nullptr;
        if (id == 0) {
            PyErr_Format(qpy_interf_exc, "Unknown control %S in msaddcustompreset/msaddjob", key);
            return nullptr;
        }
        // Type 1 is an integer control and type 2 a double one. The result -1 is both a legal
        // value and the error mark of PyLong_AsLong, so it counts as a failure only with an
        // exception pending.
        if (type == 1) {
            const long v = PyLong_AsLong(value);
            if (v == -1 && PyErr_Occurred()) return nullptr;
            // Where long has 64 bits, a value such as 3000000000 converts without error but would
            // be changed by the cast to int below. It is refused here instead.
            if (v < INT_MIN || v > INT_MAX) {
                PyErr_Format(qpy_interf_exc, "Value %ld of control %S does not fit a 32-bit integer", v, key);
                return nullptr;
            }
            // Ids and values are parallel arrays, and the counter moves on only with the second
            // store, so both use the same place. If A and C are integer controls and B is a double
            // one, {"A": 3, "B": 0.5, "C": 7} gives intVals 3, 7 and dblVals 0.5.
            intIds[static_cast<size_t>(nInt)] = static_cast<int>(id);
            intVals[static_cast<size_t>(nInt++)] = static_cast<int>(v);
        } else if (type == 2) {
            // PyFloat_AsDouble also takes a Python integer, so 5 is accepted for a double control
            // and stored as 5.0. As above, -1.0 is an error only with an exception pending.
            const double v = PyFloat_AsDouble(value);
            if (v == -1.0 && PyErr_Occurred()) return nullptr;
            dblIds[static_cast<size_t>(nDbl)] = static_cast<int>(id);
            dblVals[static_cast<size_t>(nDbl++)] = v;
        } else {
            // Controls of another type have no array to go into, so one of them ends the whole
            // call.
            PyErr_SetString(qpy_interf_exc, "Only integer and double controls allowed in msaddcustompreset/msaddjob");
            return nullptr;
        }
    }
    const int ni = static_cast<int>(n);
    // The lambda works on plain numbers and C arrays and hands job on as a bare pointer, without
    // calling the Python API. Keep it so when changing it: such calls need the interpreter lock.
    const bool ok = qo_released([&] {
        return preset ? QSLPmsaddcustompreset(slp, description, presetId, count, ni, cols.get(), values.get(), nInt,
                                              intIds.get(), intVals.get(), nDbl, dblIds.get(), dblVals.get(), job)
                      : QSLPmsaddjob(slp, description, ni, cols.get(), values.get(), nInt, intIds.get(), intVals.get(),
                                     nDbl, dblIds.get(), dblVals.get(), job);
    });
    // The job is recorded only after the library has accepted it, so a refused job leaves no
    // reference behind. Until then the caller's arguments keep the object alive.
    if (ok && qo_keepJob(p, job) != 0) return nullptr;
    return qo_nlDone(p, ok);
}

/* An action with the nonlinear handle alone; its arguments are ignored. */
PyObject *action(PyObject *self, int (*call)(QSLPprob))
{
    // Shared body of the methods that the macro at the end defines. It checks the handle, runs the
    // given library function on it and lets qo_nlDone turn the outcome into None or an exception.
    problem_s *p = qo_problem(self);
    QSLPprob slp = qo_nlHandle(p);
    if (slp == nullptr) return nullptr;
    return qo_nlDone(p, qo_released([&] { return call(slp); }));
}

} // namespace

// Creates the list on first use and appends the job; the list takes its own reference, so the
// caller keeps the one it has. Returns 0, or -1 with a Python exception set. An object given with
// two jobs is listed twice, one reference for each. QVRX_PY_msclear drops the list as a whole.
int qo_keepJob(problem_s *p, PyObject *job)
{
    if (p->msjobs == nullptr && (p->msjobs = PyList_New(0)) == nullptr) return -1;
    return PyList_Append(p->msjobs, job);
}

// Returns the problem's own handle, which the caller must not free, or nullptr with an interface
// error set. The methods here call it before they hand anything to the nonlinear library and
// return at once on nullptr.
QSLPprob qo_nlHandle(problem_s *p)
{
    if (p->slpprob != nullptr) return p->slpprob;
    PyErr_SetString(qpy_interf_exc, "The nonlinear component is not available: this problem has no nonlinear problem");
    return nullptr;
}

// Ends a nonlinear call: a new reference to None on success, nullptr with an exception set on
// failure. An exception already pending, for instance from Python code that ran during the call,
// is kept, because it tells more than the library's own message. Methods that return a value of
// their own use only the failure path, passing false.
PyObject *qo_nlDone(problem_s *p, bool ok)
{
    if (ok) return Py_NewRef(Py_None);
    if (!PyErr_Occurred()) qo_raiseNonlinear(p);
    return nullptr;
}

// Raises the solver exception with the library's last message. The buffer starts out empty, so
// without a handle or without a message the general text is used. The error code is fetched
// because the call wants a place for it, but it does not enter the message.
void qo_raiseNonlinear(problem_s *p)
{
    char text[QVRX_MAXMESSAGELENGTH] = "";
    int code = 0;
    {
        // The inner block limits how long the interpreter lock is given up. It is held again at
        // the closing brace, which PyErr_SetString below depends on.
        qo_GilReleased nogil;
        if (p->slpprob != nullptr) QSLPgetlasterror(p->slpprob, &code, text);
    }
    // Forces an end to the string, so that a message filling the whole buffer cannot be read past
    // its last byte.
    text[sizeof text - 1] = '\0';
    PyErr_SetString(qpy_solver_exc, text[0] != '\0' ? text : "Unidentified error associated with the optimization problem");
}

// Runs the solve through qo_solve, where the shorter actions use qo_released. flags may be left
// out and is then the empty string, so the library gets a valid pointer in either case. A parsing
// error is passed on as the parser raised it.
PyObject *QVRX_PY_nlpoptimize(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"flags", nullptr};
    const char *flags = "";
    if (!qo_ParseTupleAndKeywords(args, kwds, "|s", kw, nullptr, &flags)) return nullptr;
    problem_s *p = qo_problem(self);
    QSLPprob slp = qo_nlHandle(p);
    if (slp == nullptr) return nullptr;
    return qo_nlDone(p, qo_solve(p, [&] { return QSLPnlpoptimize(slp, flags); }));
}

// Takes the form without preset and count; the start values, the controls and the job object are
// handled exactly as for the preset form.
PyObject *QVRX_PY_msaddjob(PyObject *self, PyObject *args, PyObject *kwds)
{
    return msaddwrapper(self, args, kwds, false);
}

PyObject *QVRX_PY_msaddcustompreset(PyObject *self, PyObject *args, PyObject *kwds)
{
    return msaddwrapper(self, args, kwds, true);
}

PyObject *QVRX_PY_msaddpreset(PyObject *self, PyObject *args, PyObject *kwds)
{
    // The two lists name the same four arguments place by place, so count stands where maxjobs
    // does and job_object where data does. They share one format and one set of output pointers,
    // which means that a change to one list has to be made in the other as well.
    static const char *const kw[] = {"description", "preset", "maxjobs", "data", nullptr};
    static const char *const legacy[] = {"description", "preset", "count", "job_object", nullptr};
    const char *description = nullptr;
    int preset = 0, maxjobs = 0;
    PyObject *data = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "siiO", kw, legacy, &description, &preset, &maxjobs, &data))
        return qo_ArgumentError("Incorrect arguments in msaddpreset", args, kwds, "siiO", kw, legacy);
    problem_s *p = qo_problem(self);
    QSLPprob slp = qo_nlHandle(p);
    if (slp == nullptr) return nullptr;
    const bool ok = qo_released([&] { return QSLPmsaddpreset(slp, description, preset, maxjobs, data); });
    // data is kept like a job object, since the library now holds its pointer. It is a required
    // argument, so a caller with nothing to pass gives None, and that is kept too.
    if (ok && qo_keepJob(p, data) != 0) return nullptr;
    return qo_nlDone(p, ok);
}

PyObject *QVRX_PY_msclear(PyObject *self, PyObject *, PyObject *)
{
    problem_s *p = qo_problem(self);
    QSLPprob slp = qo_nlHandle(p);
    if (slp == nullptr) return nullptr;
    // The library has to let go of its pointers before the references are dropped; the other way
    // round it could be left holding freed objects. If the call fails, the list stays, as the pool
    // may still use them. Py_CLEAR sets the field to null before releasing the list, so a later
    // qo_keepJob starts a new one.
    const bool ok = qo_released([&] { return QSLPmsclear(slp); });
    /* The library holds no job now: their objects may go. */
    if (ok) Py_CLEAR(p->msjobs);
    return qo_nlDone(p, ok);
}

PyObject *QVRX_PY_fixpenalties(PyObject *self, PyObject *, PyObject *)
{
    problem_s *p = qo_problem(self);
    QSLPprob slp = qo_nlHandle(p);
    if (slp == nullptr) return nullptr;
    int status = 0;
    // status has a meaning only after a successful call, so a failure leaves through qo_nlDone,
    // which raises the error. On success the method returns the number itself and not None.
    if (!qo_released([&] { return QSLPfixpenalties(slp, &status); })) return qo_nlDone(p, false);
    return PyLong_FromLong(status);
}

PyObject *QVRX_PY_validatekkt(PyObject *self, PyObject *args, PyObject *kwds)
{
    // Both lists follow the format "iiid", three integers and then a double, in the order in which
    // the library call takes them.
    static const char *const kw[] = {"mode", "respectbasis", "updatemult", "violtarget", nullptr};
    static const char *const legacy[] = {"calculationmode", "respectbasisstatus", "updatemultipliers",
                                         "kktviolationtarget", nullptr};
    int mode = 0, respectbasis = 0, updatemult = 0;
    double violtarget = 0.0;
    if (!qo_ParseTupleAndKeywords(args, kwds, "iiid", kw, legacy, &mode, &respectbasis, &updatemult, &violtarget))
        return qo_ArgumentError("Wrong arguments in validatekkt", args, kwds, "iiid", kw, legacy);
    problem_s *p = qo_problem(self);
    QSLPprob slp = qo_nlHandle(p);
    if (slp == nullptr) return nullptr;
    return qo_nlDone(p, qo_released([&] { return QSLPvalidatekkt(slp, mode, respectbasis, updatemult, violtarget); }));
}

PyObject *QVRX_PY_validaterow(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"row", nullptr};
    PyObject *rowObject = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "O", kw, nullptr, &rowObject))
        return qo_ArgumentError("Wrong arguments in validaterow", args, kwds, "O", kw, nullptr);
    problem_s *p = qo_problem(self);
    int row = 0;
    // The row is resolved to its index first. A row that cannot be resolved is therefore reported
    // even when the problem has no nonlinear part.
    if (ObjInt2int(rowObject, p, &row, QO_ROW) != 0) return nullptr;
    QSLPprob slp = qo_nlHandle(p);
    if (slp == nullptr) return nullptr;
    return qo_nlDone(p, qo_released([&] { return QSLPvalidaterow(slp, row); }));
}

PyObject *QVRX_PY_validatevector(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"solution", nullptr};
    static const char *const legacy[] = {"vector", nullptr};
    PyObject *solution = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "O", kw, legacy, &solution))
        return qo_ArgumentError("Wrong arguments in validatevector", args, kwds, "O", kw, legacy);
    problem_s *p = qo_problem(self);
    QSLPprob slp = qo_nlHandle(p);
    if (slp == nullptr) return nullptr;
    int64_t cols = 0;
    QVRXprob prob = p->prob;
    // The column count comes from the linear problem's handle, so a failure here is reported by
    // qo_result and not by qo_nlDone, which would ask the nonlinear handle for its last error.
    if (!qo_held([&] { return QVRXgetintattrib64(prob, QVRX_IATTR_COLS, &cols); })) return qo_result(self, nullptr);
    int64_t n = -1;
    qo_TempArray<double> values;
    if (qo_convert(p, &n, solution, values, QO_DOUBLE) != 0) return nullptr;
    // The library gets a bare pointer without a length, so the vector must have exactly one value
    // for each column. With five columns, a list of four values gives n = 4 and is refused; too
    // few values would let the library read past the end of the array.
    if (n != cols || values.get() == nullptr) {
        PyErr_SetString(qpy_interf_exc, "Wrong vector size in validatevector");
        return nullptr;
    }
    // The library fills all three results through pointers. They go into the tuple in the same
    // order: sum of violations, its scaled form, objective.
    double suminf = 0.0, scaled = 0.0, objective = 0.0;
    if (!qo_released([&] { return QSLPvalidatevector(slp, values.get(), &suminf, &scaled, &objective); }))
        return qo_nlDone(p, false);
    return Py_BuildValue("(ddd)", suminf, scaled, objective);
}

// Defines one method that takes no arguments of its own; args and kwds stay unnamed because
// whatever is passed in them is ignored. The function must take just the handle and return int to
// fit the parameter of action.
#define QVR_NL_ACTION(name, function)                                                              \
    PyObject *QVRX_PY_##name(PyObject *self, PyObject *, PyObject *)                              \
    {                                                                                              \
        return action(self, function);                                                             \
    }
// Each name here must also be a row in QVRX_PY_NL_METHODS, which declares the function defined by
// the line. Where the help text says that a method raises SolverError, nothing special is done
// here: the library call reports failure and qo_nlDone raises the exception. An action that needs
// an argument or returns a value has to be written out like the methods above.
QVR_NL_ACTION(cascade, QSLPcascade)
QVR_NL_ACTION(cascadeorder, QSLPcascadeorder)
QVR_NL_ACTION(construct, QSLPconstruct)
QVR_NL_ACTION(unconstruct, QSLPunconstruct)
QVR_NL_ACTION(reinitialize, QSLPreinitialize)
QVR_NL_ACTION(presolve, QSLPpresolve)
QVR_NL_ACTION(printmemory, QSLPprintmemory)
QVR_NL_ACTION(printevalinfo, QSLPprintevalinfo)
QVR_NL_ACTION(scaling, QSLPscaling)
QVR_NL_ACTION(setcurrentiv, QSLPsetcurrentiv)
QVR_NL_ACTION(updatelinearization, QSLPupdatelinearization)
QVR_NL_ACTION(validate, QSLPvalidate)
#undef QVR_NL_ACTION
