/*
 * problemSolve.cpp -- the solves and what goes with them: interrupting a
 * running solve, postsolve, refining a MIP solution, strong branching.
 *
 * A solve runs with the interpreter lock released, so other Python threads
 * (one of them may interrupt it) go on meanwhile, and inside the SIGINT
 * nesting: the optimizer turns Ctrl-C into an interrupt of the solve, and
 * the action in place before the outermost solve is back when it returns.
 * A Python exception raised meanwhile (by a callback or message handler)
 * is the method's result even when the optimizer reports success.
 */
#include <limits.h>

#include "../core/coreAllocator.h"
#include "../core/coreExceptions.h"
#include "../core/coreParse.h"
#include "problemCall.h"
#include "problemCallbacks.h"
#include "problemConvert.h"
#include "problemInfo.h"
#include "problemMethods.h"
#include "problemStrong.h"
#include "problemType.h"
#include "qvrx.h"

namespace {

PyObject *plainSolve(PyObject *self, PyObject *args, PyObject *kwds, int (*optimize)(QVRXprob, const char *))
{
    static const char *const kw[] = {"flags", nullptr};
    const char *flags = "";
    if (!qo_ParseTupleAndKeywords(args, kwds, "|s", kw, nullptr, &flags)) return nullptr;
    QVRXprob prob = qo_problem(self)->prob;
    return qo_done(self, qo_solve(qo_problem(self), [&] { return optimize(prob, flags); }));
}

/* A status value as the member of its enumeration in quarvo.enums. */
PyObject *statusMember(int id, int value)
{
    PyObject *number = PyLong_FromLong(value);
    return number != nullptr ? int_attrib_to_enum(id, number) : nullptr;
}

} // namespace

PyObject *QVRX_PY_lpoptimize(PyObject *self, PyObject *args, PyObject *kwds)
{
    return plainSolve(self, args, kwds, QVRXlpoptimize);
}

PyObject *QVRX_PY_mipoptimize(PyObject *self, PyObject *args, PyObject *kwds)
{
    return plainSolve(self, args, kwds, QVRXmipoptimize);
}

PyObject *QVRX_PY_optimize(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"flags", nullptr};
    const char *flags = "";
    if (!qo_ParseTupleAndKeywords(args, kwds, "|s", kw, nullptr, &flags)) return nullptr;
    QVRXprob prob = qo_problem(self)->prob;
    int solvestatus = 0, solstatus = 0;
    if (!qo_solve(qo_problem(self), [&] { return QVRXoptimize(prob, flags, &solvestatus, &solstatus); }))
        return qo_result(self, nullptr);
    PyObject *solveMember = statusMember(QVRX_IATTR_SOLVESTATUS, solvestatus);
    if (solveMember == nullptr) return nullptr;
    PyObject *solMember = statusMember(QVRX_IATTR_SOLSTATUS, solstatus);
    if (solMember == nullptr) {
        Py_DECREF(solveMember);
        return nullptr;
    }
    PyObject *result = PyTuple_Pack(2, solveMember, solMember);
    Py_DECREF(solveMember);
    Py_DECREF(solMember);
    return result;
}

PyObject *QVRX_PY_interrupt(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"reason", nullptr};
    long reason = 0;
    if (!qo_ParseTupleAndKeywords(args, kwds, "l", kw, nullptr, &reason)) return nullptr;
    if (reason < INT_MIN || reason > INT_MAX) {
        PyErr_Format(qpy_interf_exc, "Reason %ld does not fit a 32-bit integer", reason);
        return nullptr;
    }
    QVRXprob prob = qo_problem(self)->prob;
    return qo_done(self, qo_released([&] { return QVRXinterrupt(prob, static_cast<int>(reason)); }));
}

PyObject *QVRX_PY_postsolve(PyObject *self, PyObject *, PyObject *)
{
    QVRXprob prob = qo_problem(self)->prob;
    return qo_done(self, qo_released([&] { return QVRXpostsolve(prob); }));
}

PyObject *QVRX_PY_refinemipsol(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"options", "flags", "solution", "refined", nullptr};
    static const char *const legacy[] = {"options", "flags", "solution", "refined_solution", nullptr};
    int options = 0;
    const char *flags = nullptr;
    PyObject *solution = nullptr, *refined = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "isOO", kw, legacy, &options, &flags, &solution, &refined))
        return nullptr;
    if (qo_none(solution) || qo_none(refined)) {
        qo_PyErr_MissingArgs(kw[2], kw[3], nullptr);
        return nullptr;
    }
    problem_s *p = qo_problem(self);
    /* The optimizer reads one value per column. */
    int64_t n = 0;
    qo_TempArray<double> given, out;
    if (!qo_intattrib(p, QVRX_IATTR_ORIGINALCOLS, &n) || qo_convert(p, &n, solution, given, QO_DOUBLE) != 0)
        return qo_result(self, nullptr);
    if (qo_alloc(out.cell(), static_cast<size_t>(n > 0 ? n : 1)) != 0) return PyErr_NoMemory();
    int status = 0;
    QVRXprob prob = p->prob;
    if (!qo_released([&] { return QVRXrefinemipsol(prob, options, flags, given.get(), out.get(), &status); }) ||
        conv_arr2obj(p, n, out.get(), refined, QO_DOUBLE) != 0)
        return qo_result(self, nullptr);
    return PyLong_FromLong(status);
}

PyObject *QVRX_PY_strongbranch(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"colind", "bndtype", "bndval", "iterlim", "objval", "status", nullptr};
    static const char *const legacy[] = {"mbndind", "cbndtype", "dbndval", "itrlimit", "dsbobjval", "msbstatus",
                                         nullptr};
    PyObject *colind = nullptr, *bndtype = nullptr, *bndval = nullptr, *objval = nullptr, *status = nullptr;
    int iterlim = 0;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OOOiOO", kw, legacy, &colind, &bndtype, &bndval, &iterlim, &objval,
                                  &status))
        return nullptr;
    problem_s *p = qo_problem(self);
    qo_StrongBranching sb;
    if (sb.convert(p, kw[0], colind, bndtype, bndval) != 0) return qo_result(self, nullptr);
    QVRXprob prob = p->prob;
    const bool ok = qo_released([&] {
        return QVRXstrongbranch(prob, sb.count(), sb.cols.get(), sb.types.get(), sb.values.get(), iterlim,
                                sb.objs.get(), sb.statuses.get());
    }) && sb.fill(p, objval, status) == 0;
    return qo_done(self, ok);
}
