/*
 * problemTrampolinesNl.cpp -- the C functions the nonlinear layer calls for
 * its callback kinds. The callback problem carries both handles (the
 * optimizer problem under the nonlinear one comes from the layer), so the
 * callable may use the nonlinear methods too. The generic kinds go through
 * common_wrapper; the others call and convert themselves and interrupt the
 * nonlinear solve when the callable raises.
 */
#include <stdio.h>

#include "problemCallbacks.h"
#include "problemType.h"
#include "qvrx.h"

namespace {

// Handed to QSLPinterrupt on both paths that stop a solve, Call::failed and the message wrapper.
constexpr int kReasonCallback = 9;

// The local starts null, so a null slp yields a null optimizer problem and the library is not
// asked.
QVRXprob underlying(QSLPprob slp)
{
    void *prob = nullptr;
    if (slp != nullptr) QSLPgetptrattrib(slp, QSLP_PATTR_QVRXPROB, &prob);
    return static_cast<QVRXprob>(prob);
}

// The outcome leaves twice, through the cell when there is one and as the return value. It starts
// at 0, which is what both report if common_wrapper stores nothing.
int generic(QSLPprob slp, void *entry, int *cell)
{
    int result = 0;
    common_wrapper(underlying(slp), slp, entry, &result, 0);
    if (cell != nullptr) *cell = result;
    return result;
}

/* The prologue and epilogue of the kinds that convert their own results. */
struct Call {
    // Filled in by common_wrapper_setup through their addresses. Nothing here drops a reference to
    // them; the epilogue gets only cb and the state.
    PyObject *data = nullptr, *callable = nullptr;
    problem_s *cb = nullptr;
    qo_LockState state;
    QSLPprob slp;
    // Must stay declared after data, callable, cb and state. Members are initialised in
    // declaration order, so an earlier place would let the null initialisers wipe what the setup
    // had just stored.
    bool ok;
    Call(QSLPprob s, void *entry)
        : slp(s), ok(common_wrapper_setup(&data, &callable, &cb, underlying(s), s, entry, &state) == 0)
    {
    }
    // Runs on every way out of a wrapper, also when ok is false. A return expression is evaluated
    // before it, so results are still tested and released ahead of the epilogue.
    ~Call() { common_wrapper_outro(cb, &state); }
    PyObject *self() const { return reinterpret_cast<PyObject *>(cb); }
    /* The callable raised: its line, the nonlinear interrupt, -1. */
    int failed(const char *line) const
    {
        // The Python exception is left pending here; the epilogue follows once the caller's Call
        // goes out of scope.
        fputs(line, stderr);
        fflush(stderr);
        if (slp != nullptr) QSLPinterrupt(slp, kReasonCallback);
        return -1;
    }
    // A copy would run the epilogue a second time on the same state.
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;
};

/* The truth value of a result, released: 1, 0, or -1 with the test's
 * exception left pending. */
int truth(PyObject *result)
{
    const int v = PyObject_IsTrue(result);
    Py_DECREF(result);
    return v;
}

// Both branches give a new reference, so callers release the result the same way. Malformed UTF-8
// is replaced rather than raised, but null is still possible when the string cannot be allocated.
PyObject *textOrNone(const char *text)
{
    if (text == nullptr) Py_RETURN_NONE;
    return PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(strlen(text)), "replace");
}

// A borrowed reference, unlike textOrNone: the caller must not release it.
PyObject *jobObject(void *job)
{
    return job != nullptr ? static_cast<PyObject *>(job) : Py_None;
}

// With useTruth the callable's answer becomes the return code: 5 gives 1, None gives 0. Without it
// the same 5 is dropped and 0 is returned.
int column(QSLPprob slp, void *entry, int col, const char *line, bool useTruth)
{
    Call c(slp, entry);
    if (!c.ok) return -1;
    PyObject *result = PyObject_CallFunction(c.callable, "OOi", c.self(), c.data, col);
    if (result == nullptr) return c.failed(line);
    if (useTruth) return truth(result);
    Py_DECREF(result);
    return 0;
}

int msjob(QSLPprob slp, void *entry, void *job, const char *desc, int *status, const char *line)
{
    Call c(slp, entry);
    if (!c.ok) return -1;
    PyObject *text = textOrNone(desc);
    // If the text could not be built the call is skipped, and the null result takes the same
    // failure path as a callable that raised. The last nullptr ends the argument list.
    PyObject *result =
        text != nullptr ? PyObject_CallFunctionObjArgs(c.callable, c.self(), c.data, jobObject(job), text, nullptr)
                        : nullptr;
    Py_XDECREF(text);
    if (result == nullptr) return c.failed(line);
    if (status != nullptr) {
        const long v = PyLong_AsLong(result);
        *status = static_cast<int>(v);
    }
    Py_DECREF(result);
    return 0;
}

} // namespace

extern "C" {

// Each use defines one exported function, so QVR_GENERIC(iterend) yields wrapper_iterend. These
// kinds have no output cell, hence the nullptr.
#define QVR_GENERIC(name)                                   \
    int wrapper_##name(QSLPprob slp, void *entry)           \
    {                                                       \
        return generic(slp, entry, nullptr);                \
    }
QVR_GENERIC(cascadeend)
QVR_GENERIC(cascadestart)
QVR_GENERIC(construct)
QVR_GENERIC(destroy)
QVR_GENERIC(iterend)
QVR_GENERIC(iterstart)
QVR_GENERIC(slpend)
QVR_GENERIC(slpnode)
QVR_GENERIC(slpstart)
QVR_GENERIC(dup_intsol)
#undef QVR_GENERIC

int wrapper_dup_optnode(QSLPprob slp, void *entry, int *infeasible)
{
    return generic(slp, entry, infeasible);
}

int wrapper_dup_prenode(QSLPprob slp, void *entry, int *infeasible)
{
    return generic(slp, entry, infeasible);
}

int wrapper_cascadevar(QSLPprob slp, void *entry, int col)
{
    return column(slp, entry, col, "Problem in cascadevar() callback, stopping optimization\n", true);
}

int wrapper_cascadevarfail(QSLPprob slp, void *entry, int col)
{
    return column(slp, entry, col, "Problem in cascadevarfail() callback, stopping optimization\n", true);
}

// The callable's answer has no effect here; only an exception changes the return code.
int wrapper_itervar(QSLPprob slp, void *entry, int col)
{
    return column(slp, entry, col, "Problem in itervar() callback, stopping optimization\n", false);
}

// Makes its own call because column() passes a single index.
int wrapper_coefevalerror(QSLPprob slp, void *entry, int row, int col)
{
    Call c(slp, entry);
    if (!c.ok) return -1;
    PyObject *result = PyObject_CallFunction(c.callable, "OOii", c.self(), c.data, row, col);
    if (result == nullptr) return c.failed("Problem in coefevalerror() callback, stopping optimization\n");
    return truth(result);
}

// The callable's number goes out through newvalue, not the return code; an int 3 arrives as 3.0.
// The unnamed int is not passed on to Python.
int wrapper_drcol(QSLPprob slp, void *entry, int, int col, double *newvalue, double value, double lower,
                  double upper)
{
    Call c(slp, entry);
    if (!c.ok) return -1;
    PyObject *result = PyObject_CallFunction(c.callable, "OOiddd", c.self(), c.data, col, value, lower, upper);
    if (result == nullptr) return c.failed("Problem in drcol() callback, stopping optimization\n");
    if (newvalue != nullptr) *newvalue = PyFloat_AsDouble(result);
    Py_DECREF(result);
    return 0;
}

int wrapper_msjobend(QSLPprob slp, void *entry, void *job, const char *desc, int *status)
{
    return msjob(slp, entry, job, desc, status, "Problem in msjobend() callback, stopping optimization\n");
}

int wrapper_msjobstart(QSLPprob slp, void *entry, void *job, const char *desc, int *status)
{
    return msjob(slp, entry, job, desc, status, "Problem in msjobstart() callback, stopping optimization\n");
}

// There is no status to fill, so the callable's result is released unread.
int wrapper_mswinner(QSLPprob slp, void *entry, void *job, const char *desc)
{
    return msjob(slp, entry, job, desc, nullptr, "Problem in mswinner() callback, stopping optimization\n");
}

// The flag travels both ways: the callable sees its current value and its answer replaces it. With
// 0 on entry and True returned, *ifrepeat becomes 1 while the function itself returns 0.
int wrapper_preupdatelinearization(QSLPprob slp, void *entry, int *ifrepeat)
{
    Call c(slp, entry);
    if (!c.ok) return -1;
    PyObject *result =
        PyObject_CallFunction(c.callable, "OOi", c.self(), c.data, ifrepeat != nullptr ? *ifrepeat : 0);
    if (result == nullptr) return c.failed("Problem in preupdatelinearization() callback, stopping optimization\n");
    const int v = truth(result);
    if (ifrepeat != nullptr) *ifrepeat = v;
    return 0;
}

// The unnamed int is not used: the text runs to its first NUL.
void wrapper_dup_message(QSLPprob slp, void *entry, const char *msg, int, int msgtype)
{
    Call c(slp, entry);
    if (!c.ok) return;
    PyObject *text = textOrNone(msg);
    PyObject *result =
        text != nullptr ? PyObject_CallFunction(c.callable, "OOOi", c.self(), c.data, text, msgtype) : nullptr;
    Py_XDECREF(text);
    // Repeats the steps of Call::failed, whose -1 has no use in a void function. A text that could
    // not be built ends here too.
    if (result == nullptr) {
        fputs("Problem in message callback, stopping optimization\n", stderr);
        fflush(stderr);
        if (slp != nullptr) QSLPinterrupt(slp, kReasonCallback);
        return;
    }
    Py_DECREF(result);
}

} /* extern "C" */
