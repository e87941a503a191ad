/*
 * problemFunctions.cpp -- the tuner, piecewise-linear and general
 * constraints. The queries ask the optimizer twice: first for the totals
 * of the requested range, then, with arrays of those sizes, for the data;
 * the caller's lists receive what was asked for.
 */
#include "../core/coreAllocator.h"
#include "../core/coreExceptions.h"
#include "../core/coreParse.h"
#include "problemCall.h"
#include "problemCallbacks.h"
#include "problemConvert.h"
#include "problemMethods.h"
#include "problemType.h"
#include "qvrx.h"

namespace {

// Parses Python arguments, converts lists to typed temporary arrays and runs the optimizer call
// inside a lambda given to qo_released or, for the tuner, qo_solve. The adding, deleting and tuner
// functions leave through qo_done, while the two getters fill the caller's lists with conv_arr2obj
// and return the full totals. Each function reads the optimizer handle into a local before the
// lambda, so the lambda works on plain C data and touches no Python object. tunerFile, deleteList,
// queryRange and allocIf hold the steps that several methods share.
PyObject *tunerFile(PyObject *self, PyObject *args, PyObject *kwds, int (*call)(QVRXprob, const char *))
{
    static const char *const kw[] = {"methodfile", nullptr};
    const char *file = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "s", kw, nullptr, &file)) return nullptr;
    QVRXprob prob = qo_problem(self)->prob;
    return qo_done(self, qo_released([&] { return call(prob, file); }));
}

/* delpwlcons and delgencons: indices as plain integers. */
PyObject *deleteList(PyObject *self, PyObject *args, PyObject *kwds, const char *name,
                     int (*call)(QVRXprob, int, const int[]))
{
    // Not static, unlike the other keyword tables here: the name differs by caller, pwlind or
    // conind, and a static array would keep the name of the first call.
    const char *const kw[] = {name, nullptr};
    static const char *const legacy[] = {"mindex", nullptr};
    PyObject *index = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "O", kw, legacy, &index)) return nullptr;
    problem_s *p = qo_problem(self);
    // A length of -1 stands for not yet known; the conversion receives its address to fill it in.
    int64_t n = -1;
    qo_TempArray<int> idx;
    if (qo_convert(p, &n, index, idx, QO_ROW) != 0) return qo_result(self, nullptr);
    QVRXprob prob = p->prob;
    // A length still at -1 is passed as 0. The cast is there because the optimizer takes this
    // count as an int.
    return qo_done(self, qo_released([&] { return call(prob, static_cast<int>(n < 0 ? 0 : n), idx.get()); }));
}

/* The range first..last of a query; 0 with its size, or -1 with the
 * exception (message names the kind of constraint). */
int queryRange(problem_s *p, PyObject *first, PyObject *last, const char *empty, int &from, int &to, int64_t &n)
{
    // A failed conversion leaves its exception set, so callers of queryRange return nullptr at
    // once. Both ends are read before the size is worked out.
    if (ObjInt2int(first, p, &from, QO_ROW) != 0 || ObjInt2int(last, p, &to, QO_ROW) != 0) return -1;
    // Both ends are included: first 2 and last 4 give 3, while first 3 and last 2 give 0 and are
    // refused below. The sum is done in 64 bits because 0..2147483647 holds 2147483648 entries,
    // one more than an int can hold.
    n = static_cast<int64_t>(to) - from + 1;
    if (n <= 0) {
        PyErr_SetString(qpy_interf_exc, empty);
        return -1;
    }
    return 0;
}

// Allocates an output array only if the caller wants it. For a list given as None the array stays
// null, the same value the sizing call passes for data it does not ask for. A count of 0 still
// requests one element, so that a zero-byte request cannot be mistaken for a failed one.
template <class T>
int allocIf(PyObject *list, qo_TempArray<T> &array, int64_t n)
{
    if (qo_none(list)) return 0;
    return qo_alloc(array.cell(), static_cast<size_t>(n > 0 ? n : 1));
}

} // namespace

// Runs through qo_solve, which receives the problem as well as the call, unlike the plain
// optimizer calls here that use qo_released. The flags may be left out.
PyObject *QVRX_PY_tune(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"flags", nullptr};
    const char *flags = "";
    if (!qo_ParseTupleAndKeywords(args, kwds, "|s", kw, nullptr, &flags)) return nullptr;
    QVRXprob prob = qo_problem(self)->prob;
    return qo_done(self, qo_solve(qo_problem(self), [&] { return QVRXtune(prob, flags); }));
}

// tunerFile does the parsing and the call; this and the read method differ only in the optimizer
// function they hand to it.
PyObject *QVRX_PY_tunerwritemethod(PyObject *self, PyObject *args, PyObject *kwds)
{
    return tunerFile(self, args, kwds, QVRXtunerwritemethod);
}

PyObject *QVRX_PY_tunerreadmethod(PyObject *self, PyObject *args, PyObject *kwds)
{
    return tunerFile(self, args, kwds, QVRXtunerreadmethod);
}

// Adds piecewise-linear constraints given as flat lists. One count covers colind, resultant and
// start, another covers xval and yval, and start says where each constraint's points begin. For
// two constraints with 3 and 2 points, start is [0, 3] and xval and yval hold 5 numbers each, so
// npwls is 2 and npoints is 5.
PyObject *QVRX_PY_addpwlcons(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"colind", "resultant", "start", "xval", "yval", nullptr};
    static const char *const legacy[] = {"col", "resultant", "start", "xval", "yval", nullptr};
    PyObject *colind = nullptr, *resultant = nullptr, *start = nullptr, *xval = nullptr, *yval = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OOOOO", kw, legacy, &colind, &resultant, &start, &xval, &yval))
        return nullptr;
    problem_s *p = qo_problem(self);
    int64_t npwls = -1, npoints = -1;
    qo_TempArray<int> cols, results;
    qo_TempArray<int64_t> starts;
    qo_TempArray<double> xs, ys;
    // The || chain stops at the first conversion that fails, so a later one cannot run with an
    // exception already set.
    if (qo_convert(p, &npwls, colind, cols, QO_COL) != 0 || qo_convert(p, &npwls, resultant, results, QO_COL) != 0 ||
        qo_convert(p, &npwls, start, starts, QO_INT64) != 0 || qo_convert(p, &npoints, xval, xs, QO_DOUBLE) != 0 ||
        qo_convert(p, &npoints, yval, ys, QO_DOUBLE) != 0)
        return qo_result(self, nullptr);
    QVRXprob prob = p->prob;
    return qo_done(self, qo_released([&] {
                       // The number of constraints is an int in this call, while the number of
                       // points stays 64 bits wide.
                       return QVRXaddpwlcons64(prob, static_cast<int>(npwls), npoints, cols.get(), results.get(),
                                               starts.get(), xs.get(), ys.get());
                   }));
}

// Deletion by index; only the keyword name and the optimizer function differ from delgencons.
PyObject *QVRX_PY_delpwlcons(PyObject *self, PyObject *args, PyObject *kwds)
{
    return deleteList(self, args, kwds, "pwlind", QVRXdelpwlcons);
}

// Fills the lists that are not None for constraints first..last and returns the total number of
// points in that range. The total is not cut to maxpoints, so a caller can tell from a larger
// result that xval and yval are incomplete.
PyObject *QVRX_PY_getpwlcons(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"colind", "resultant", "start", "xval", "yval", "maxpoints", "first", "last",
                                     nullptr};
    static const char *const legacy[] = {"col", "resultant", "start", "xval", "yval", "size", "first", "last",
                                         nullptr};
    PyObject *colind = nullptr, *resultant = nullptr, *start = nullptr, *xval = nullptr, *yval = nullptr;
    PyObject *first = nullptr, *last = nullptr;
    // Declared long long, not int64_t, because the L format code stores through a long long
    // pointer, and on some platforms int64_t is a plain long.
    long long maxpoints = 0;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OOOOOLOO", kw, legacy, &colind, &resultant, &start, &xval, &yval,
                                  &maxpoints, &first, &last))
        return nullptr;
    problem_s *p = qo_problem(self);
    int from = 0, to = 0;
    int64_t n = 0;
    if (queryRange(p, first, last, "Empty range of piecewise linear constraints requested", from, to, n) != 0)
        return nullptr;
    QVRXprob prob = p->prob;
    int64_t total = 0;
    // The sizing call: with null arrays it only sets total, which the allocations below depend on.
    if (!qo_released([&] {
            return QVRXgetpwlcons64(prob, nullptr, nullptr, nullptr, nullptr, nullptr, maxpoints, &total, from, to);
        }))
        return qo_result(self, nullptr);
    qo_TempArray<int> cols, results;
    qo_TempArray<int64_t> starts;
    qo_TempArray<double> xs, ys;
    // start gets n + 1 entries, the last one closing the final constraint: two constraints with 3
    // and 2 points give 0, 3, 5. The point arrays are sized by total and not by maxpoints, so a
    // very large maxpoints costs no memory.
    if (allocIf(colind, cols, n) != 0 || allocIf(resultant, results, n) != 0 || allocIf(start, starts, n + 1) != 0 ||
        allocIf(xval, xs, total) != 0 || allocIf(yval, ys, total) != 0)
        return PyErr_NoMemory();
    if (!qo_released([&] {
            return QVRXgetpwlcons64(prob, cols.get(), results.get(), starts.get(), xs.get(), ys.get(), maxpoints,
                                    &total, from, to);
        }))
        return qo_result(self, nullptr);
    // The smaller of total and maxpoints, and never below 0. With total 10, a maxpoints of 4 gives
    // 4, one of 20 gives 10 and one of -1 gives 0. Only this many entries are copied to the lists.
    const int64_t points = total < maxpoints ? total : maxpoints > 0 ? maxpoints : 0;
    if (conv_arr2obj(p, n, cols.get(), colind, QO_COL) != 0 || conv_arr2obj(p, n, results.get(), resultant, QO_COL) != 0 ||
        conv_arr2obj(p, n + 1, starts.get(), start, QO_INT64) != 0 ||
        conv_arr2obj(p, points, xs.get(), xval, QO_DOUBLE) != 0 || conv_arr2obj(p, points, ys.get(), yval, QO_DOUBLE) != 0)
        return qo_result(self, nullptr);
    return PyLong_FromLongLong(total);
}

// Adds general constraints whose columns and values lie in two flat lists, cut up by colstart and
// valstart. One count, ncons, covers contype, resultant, colstart and valstart; colind and val
// have counts of their own. valstart and val may be left out, for constraints that need no values.
PyObject *QVRX_PY_addgencons(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"contype", "resultant", "colstart", "colind", "valstart", "val", nullptr};
    static const char *const legacy[] = {"type", "resultant", "colstart", "col", "valstart", "val", nullptr};
    PyObject *contype = nullptr, *resultant = nullptr, *colstart = nullptr, *colind = nullptr, *valstart = nullptr,
             *val = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OOOO|OO", kw, legacy, &contype, &resultant, &colstart, &colind,
                                  &valstart, &val))
        return nullptr;
    problem_s *p = qo_problem(self);
    int64_t ncons = -1, ncols = -1, nvals = -1;
    qo_TempArray<int> types, results, cols;
    qo_TempArray<int64_t> colstarts, valstarts;
    qo_TempArray<double> vals;
    if (qo_convert(p, &ncons, contype, types, QO_INT32) != 0 || qo_convert(p, &ncons, resultant, results, QO_COL) != 0 ||
        qo_convert(p, &ncons, colstart, colstarts, QO_INT64) != 0 ||
        qo_convert(p, &ncons, valstart, valstarts, QO_INT64) != 0 || qo_convert(p, &ncols, colind, cols, QO_COL) != 0 ||
        qo_convert(p, &nvals, val, vals, QO_DOUBLE) != 0)
        return qo_result(self, nullptr);
    QVRXprob prob = p->prob;
    return qo_done(self, qo_released([&] {
                       // A count still at -1, because its list gave no length, goes to the
                       // optimizer as 0.
                       return QVRXaddgencons64(prob, static_cast<int>(ncons), ncols < 0 ? 0 : ncols,
                                               nvals < 0 ? 0 : nvals, types.get(), results.get(), colstarts.get(),
                                               cols.get(), valstarts.get(), vals.get());
                   }));
}

PyObject *QVRX_PY_delgencons(PyObject *self, PyObject *args, PyObject *kwds)
{
    return deleteList(self, args, kwds, "conind", QVRXdelgencons);
}

// Works as getpwlcons does, but with two flat lists, each with its own limit and total. The result
// is the pair of full totals, columns first, whatever maxcols and maxvals cut off.
PyObject *QVRX_PY_getgencons(PyObject *self, PyObject *args, PyObject *kwds)
{
    // The order must follow the format string OOOOLOOLOO: the two L codes are maxcols in fifth
    // place and maxvals in eighth. The legacy names below stand in the same order.
    static const char *const kw[] = {"contype",  "resultant", "colstart", "colind", "maxcols",
                                     "valstart", "val",       "maxvals",  "first",  "last",
                                     nullptr};
    static const char *const legacy[] = {"type",     "resultant", "colstart", "col",   "colsize",
                                         "valstart", "val",       "valsize",  "first", "last",
                                         nullptr};
    PyObject *contype = nullptr, *resultant = nullptr, *colstart = nullptr, *colind = nullptr, *valstart = nullptr,
             *val = nullptr, *first = nullptr, *last = nullptr;
    long long maxcols = 0, maxvals = 0;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OOOOLOOLOO", kw, legacy, &contype, &resultant, &colstart, &colind,
                                  &maxcols, &valstart, &val, &maxvals, &first, &last))
        return nullptr;
    problem_s *p = qo_problem(self);
    int from = 0, to = 0;
    int64_t n = 0;
    if (queryRange(p, first, last, "Empty range of general constraints requested", from, to, n) != 0) return nullptr;
    QVRXprob prob = p->prob;
    int64_t ncols = 0, nvals = 0;
    if (!qo_released([&] {
            return QVRXgetgencons64(prob, nullptr, nullptr, nullptr, nullptr, maxcols, &ncols, nullptr, nullptr, maxvals,
                                    &nvals, from, to);
        }))
        return qo_result(self, nullptr);
    qo_TempArray<int> types, results, cols;
    qo_TempArray<int64_t> colstarts, valstarts;
    qo_TempArray<double> vals;
    // Both start arrays have one closing entry beyond the n constraints, hence n + 1 here and in
    // the copies below.
    if (allocIf(contype, types, n) != 0 || allocIf(resultant, results, n) != 0 ||
        allocIf(colstart, colstarts, n + 1) != 0 || allocIf(valstart, valstarts, n + 1) != 0 ||
        allocIf(colind, cols, ncols) != 0 || allocIf(val, vals, nvals) != 0)
        return PyErr_NoMemory();
    if (!qo_released([&] {
            return QVRXgetgencons64(prob, types.get(), results.get(), colstarts.get(), cols.get(), maxcols, &ncols,
                                    valstarts.get(), vals.get(), maxvals, &nvals, from, to);
        }))
        return qo_result(self, nullptr);
    // Each list is cut by its own limit: 7 columns with maxcols 5 give 5, and 3 values with
    // maxvals 8 give 3. A limit of 0 or less copies nothing.
    const int64_t colsOut = ncols < maxcols ? ncols : maxcols > 0 ? maxcols : 0;
    const int64_t valsOut = nvals < maxvals ? nvals : maxvals > 0 ? maxvals : 0;
    if (conv_arr2obj(p, n, types.get(), contype, QO_INT32) != 0 ||
        conv_arr2obj(p, n, results.get(), resultant, QO_COL) != 0 ||
        conv_arr2obj(p, n + 1, colstarts.get(), colstart, QO_INT64) != 0 ||
        conv_arr2obj(p, colsOut, cols.get(), colind, QO_COL) != 0 ||
        conv_arr2obj(p, n + 1, valstarts.get(), valstart, QO_INT64) != 0 ||
        conv_arr2obj(p, valsOut, vals.get(), val, QO_DOUBLE) != 0)
        return qo_result(self, nullptr);
    // The casts matter: Py_BuildValue reads variable arguments, and each L takes exactly a long
    // long.
    return Py_BuildValue("(LL)", static_cast<long long>(ncols), static_cast<long long>(nvals));
}
