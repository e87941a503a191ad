/*
 * problemResults.cpp -- the results of a solve read into the caller's lists:
 * LP, presolved, barrier and MIP solutions, single values,
 * infeasibilities, rays and the unbounded direction; and solutions loaded
 * into the optimizer. Vectors are sized from the optimizer's counts just
 * before they are allocated, and solutions loaded must have one value per
 * column or row, since the optimizer reads that many.
 */
#include "../core/coreAllocator.h"
#include "../core/coreErrors.h"
#include "../core/coreExceptions.h"
#include "../core/coreParse.h"
#include "problemCall.h"
#include "problemConvert.h"
#include "problemMethods.h"
#include "problemSolutionLists.h"
#include "problemType.h"
#include "qvrx.h"

namespace {

/* getlpsol and its kin: the counts of the given attributes, the library
 * call, the lists filled; getlastbarsol's status as the result. */
template <class F>
PyObject *solutionVectors(PyObject *self, PyObject *args, PyObject *kwds, int rowsId, int colsId, F &&call,
                          bool withStatus)
{
    SolutionLists s;
    if (!qo_ParseTupleAndKeywords(args, kwds, "|OOOO", kSolKeywords, kSolLegacy, &s.list[0], &s.list[1],
                                  &s.list[2], &s.list[3]))
        return nullptr;
    // The problem pointer is copied out while the interpreter lock is still held, so the lambda
    // below touches only C data and the arrays once the lock is released.
    problem_s *p = qo_problem(self);
    int64_t rows = 0, cols = 0;
    int status = 0;
    QVRXprob prob = p->prob;
    // The order of this chain matters: the counts size the arrays, the library writes into them,
    // and only then are the lists filled. The first link that fails stops the rest, so the lists
    // are not filled from arrays the library has not written. rowsId and colsId must therefore
    // name the dimensions that call writes.
    const bool ok = qo_intattrib(p, rowsId, &rows) && qo_intattrib(p, colsId, &cols) && s.allocate(rows, cols) &&
                    qo_released([&] {
                        return call(prob, s.array[0].get(), s.array[1].get(), s.array[2].get(), s.array[3].get(),
                                    &status);
                    }) &&
                    s.fill(p, rows, cols);
    if (!ok) return qo_result(self, nullptr);
    // Only a call that uses its last argument changes status. For the others it is still 0 and the
    // method returns None.
    return withStatus ? PyLong_FromLong(status) : Py_NewRef(Py_None);
}

/* A row or column index that must lie in 0 .. count - 1. */
bool checkedIndex(problem_s *p, PyObject *value, int kind, int count, int *out)
{
    // The range test reads *out only after the conversion has succeeded. With count 5 the indices
    // 0 to 4 pass, while 5 and -1 fail; with count 0 nothing passes. On false, *out may hold a
    // rejected value and must not be used.
    if (ObjInt2int(value, p, out, kind) == 0 && *out >= 0 && *out < count) return true;
    // Drops the conversion's own exception, so a value of the wrong type and an index out of range
    // both end in the same InterfaceError.
    PyErr_Clear();
    PyErr_SetString(qpy_interf_exc, "Invalid row or column index");
    return false;
}

/* getlpsolval and getmipsolval: the cells of a column or row that is not
 * None, -1e20 for the others. */
template <class F>
PyObject *singleValues(PyObject *self, PyObject *args, PyObject *kwds, F &&call, bool lp)
{
    static const char *const kw[] = {"col", "row", nullptr};
    static const char *const legacy[] = {"column", "row", nullptr};
    PyObject *col = nullptr, *row = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OO", kw, legacy, &col, &row)) return nullptr;
    problem_s *p = qo_problem(self);
    QVRXprob prob = p->prob;
    int rows = 0, cols = 0;
    // Both counts are read under one release of the lock. The column count is asked for only if
    // the row count came back with code 0; otherwise the first code is the one reported.
    if (!qo_released([&] {
            const int rc = QVRXgetintattrib(prob, QVRX_IATTR_ORIGINALROWS, &rows);
            return rc != 0 ? rc : QVRXgetintattrib(prob, QVRX_IATTR_ORIGINALCOLS, &cols);
        }))
        return qo_result(self, nullptr);
    // An index whose argument is None stays 0 and is not range checked, so a column can be queried
    // in a problem without rows. The matching output pointers are then null.
    int i = 0, j = 0;
    const bool wantRow = row != Py_None, wantCol = col != Py_None;
    // Returns directly because checkedIndex has already set the exception.
    if ((wantRow && !checkedIndex(p, row, QO_ROW, rows, &i)) || (wantCol && !checkedIndex(p, col, QO_COL, cols, &j)))
        return nullptr;
    // The cells are in the order x, slack, dj, dual, which differs from the x, slack, duals, djs
    // of the vector methods. For col 3 and row None, j is 3, x and dj point at cells 0 and 2, and
    // the LP result is (x, -1e20, dj, -1e20).
    double cell[4] = {-QVRX_INFINITY, -QVRX_INFINITY, -QVRX_INFINITY, -QVRX_INFINITY};
    double *x = wantCol ? &cell[0] : nullptr, *slack = wantRow ? &cell[1] : nullptr;
    double *dj = wantCol ? &cell[2] : nullptr, *dual = wantRow ? &cell[3] : nullptr;
    if (!qo_released([&] { return call(prob, j, i, x, slack, dj, dual); })) return qo_result(self, nullptr);
    // The MIP form returns just x and slack; its adapter never passes on the other two pointers.
    return lp ? Py_BuildValue("(dddd)", cell[0], cell[1], cell[2], cell[3]) : Py_BuildValue("(dd)", cell[0], cell[1]);
}

/* getinfeas and getscaledinfeas: the counts first; the index lists, with
 * the interpreter lock held, only when something is infeasible. */
PyObject *infeasibilities(PyObject *self, PyObject *args, PyObject *kwds, bool scaled)
{
    static const char *const legacy[] = {"mx", "mslack", "mdual", "mdj", nullptr};
    PyObject *lists[4] = {nullptr, nullptr, nullptr, nullptr};
    if (!qo_ParseTupleAndKeywords(args, kwds, "OOOO", kSolKeywords, legacy, &lists[0], &lists[1], &lists[2],
                                  &lists[3]))
        return nullptr;
    problem_s *p = qo_problem(self);
    QVRXprob prob = p->prob;
    int count[4] = {0, 0, 0, 0};
    if (!qo_released([&] {
            return QVRXgetinfeas(prob, &count[0], &count[1], &count[2], &count[3], nullptr, nullptr, nullptr,
                                 nullptr);
        }))
        return qo_result(self, nullptr);
    // With nothing infeasible the method ends before any list is touched, so a list the caller
    // reuses keeps its old contents.
    if (count[0] == 0 && count[1] == 0 && count[2] == 0 && count[3] == 0) Py_RETURN_NONE;
    qo_TempArray<int> index[4];
    // An array is made only for a kind that has infeasibilities and a list to receive them. The
    // others stay null, as in the counting call above.
    for (int k = 0; k < 4; ++k)
        if (count[k] > 0 && !qo_none(lists[k]) && qo_alloc(index[k].cell(), static_cast<size_t>(count[k])) != 0)
            return PyErr_NoMemory();
    auto query = scaled ? QVRXgetscaledinfeas : QVRXgetinfeas;
    if (!qo_held([&] {
            return query(prob, &count[0], &count[1], &count[2], &count[3], index[0].get(), index[1].get(),
                         index[2].get(), index[3].get());
        }))
        return qo_result(self, nullptr);
    /* Columns for x and djs, rows for slack and duals. */
    static const int kinds[4] = {QO_COL, QO_ROW, QO_ROW, QO_COL};
    // A kind with count 0 is skipped and its list left alone: counts 2, 0, 0, 1 lead to
    // conversions for x and djs only. A failure part way does not undo the lists converted in
    // earlier rounds.
    for (int k = 0; k < 4; ++k)
        if (count[k] > 0 && conv_arr2obj(p, count[k], index[k].get(), lists[k], kinds[k]) != 0)
            return qo_result(self, nullptr);
    Py_RETURN_NONE;
}

using RayQuery = int (*)(QVRXprob, double[], int *);

// Passes a null vector so that the query reports only whether a ray exists; getRay uses the same
// form before it asks for the values.
PyObject *hasRay(PyObject *self, RayQuery query)
{
    QVRXprob prob = qo_problem(self)->prob;
    int has = 0;
    if (!qo_held([&] { return query(prob, nullptr, &has); })) return qo_result(self, nullptr);
    return PyBool_FromLong(has != 0);
}

/* A ray into the caller's list: one value per column (primal) or row
 * (dual); the list stays as it was when there is none. */
PyObject *getRay(PyObject *self, PyObject *args, PyObject *kwds, const char *keyword, int countId, RayQuery query)
{
    // Built on each call, not static like the other keyword tables, because the name depends on
    // which ray is wanted.
    const char *const kw[] = {keyword, nullptr};
    PyObject *ray = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "O", kw, nullptr, &ray)) return nullptr;
    // The "O" format makes the argument required but still lets None through, so None is refused
    // here.
    if (ray == Py_None) {
        PyErr_SetString(qpy_interf_exc, "Must provide argument to retrieve (primal or dual) ray");
        return nullptr;
    }
    problem_s *p = qo_problem(self);
    int64_t n = 0;
    // n is the length of the buffer that query fills, so countId and query must belong together:
    // columns with the primal ray, rows with the dual one.
    if (!qo_intattrib(p, countId, &n)) return qo_result(self, nullptr);
    if (n == 0) Py_RETURN_NONE;
    qo_TempArray<double> values;
    if (qo_alloc(values.cell(), static_cast<size_t>(n)) != 0) return PyErr_NoMemory();
    QVRXprob prob = p->prob;
    int has = 0;
    // The flag is asked for first, with no buffer, so that the values are fetched and converted
    // only when there is a ray.
    if (!qo_held([&] { return query(prob, nullptr, &has); })) return qo_result(self, nullptr);
    if (has == 0) Py_RETURN_NONE;
    // The conversion runs only if the second query succeeded, so the caller's list never receives
    // an unfilled buffer.
    if (!qo_held([&] { return query(prob, values.get(), &has); }) ||
        conv_arr2obj(p, n, values.get(), ray, QO_DOUBLE) != 0)
        return qo_result(self, nullptr);
    Py_RETURN_NONE;
}

} // namespace

PyObject *QVRX_PY_getlpsol(PyObject *self, PyObject *args, PyObject *kwds)
{
    return solutionVectors(self, args, kwds, QVRX_IATTR_ORIGINALROWS, QVRX_IATTR_ORIGINALCOLS,
                           [](QVRXprob prob, double *x, double *slack, double *duals, double *djs, int *) {
                               return QVRXgetlpsol(prob, x, slack, duals, djs);
                           },
                           false);
}

// Sized by ROWS and COLS, where getlpsol uses the original counts, because these vectors belong to
// the presolved problem.
PyObject *QVRX_PY_getpresolvesol(PyObject *self, PyObject *args, PyObject *kwds)
{
    return solutionVectors(self, args, kwds, QVRX_IATTR_ROWS, QVRX_IATTR_COLS,
                           [](QVRXprob prob, double *x, double *slack, double *duals, double *djs, int *) {
                               return QVRXgetpresolvesol(prob, x, slack, duals, djs);
                           },
                           false);
}

// The one user of solutionVectors that forwards the status pointer, and so the one that returns an
// integer where the others return None.
PyObject *QVRX_PY_getlastbarsol(PyObject *self, PyObject *args, PyObject *kwds)
{
    return solutionVectors(self, args, kwds, QVRX_IATTR_ORIGINALROWS, QVRX_IATTR_ORIGINALCOLS,
                           [](QVRXprob prob, double *x, double *slack, double *duals, double *djs, int *status) {
                               return QVRXgetlastbarsol(prob, x, slack, duals, djs, status);
                           },
                           true);
}

// Takes only x and slack, so just the first two lists and arrays of SolutionLists are used. The
// steps run in the same order as in solutionVectors, inside the argument of qo_done.
PyObject *QVRX_PY_getmipsol(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"x", "slack", nullptr};
    SolutionLists s;
    if (!qo_ParseTupleAndKeywords(args, kwds, "|OO", kw, nullptr, &s.list[0], &s.list[1])) return nullptr;
    problem_s *p = qo_problem(self);
    int64_t rows = 0, cols = 0;
    QVRXprob prob = p->prob;
    return qo_done(self, qo_intattrib(p, QVRX_IATTR_ORIGINALROWS, &rows) &&
                             qo_intattrib(p, QVRX_IATTR_ORIGINALCOLS, &cols) && s.allocate(rows, cols) &&
                             qo_released([&] { return QVRXgetmipsol(prob, s.array[0].get(), s.array[1].get()); }) &&
                             s.fill(p, rows, cols));
}

// QVRXgetlpsolval already takes its arguments in the order singleValues passes them, so it needs
// no adapter; getmipsolval needs one to drop the dj and dual pointers.
PyObject *QVRX_PY_getlpsolval(PyObject *self, PyObject *args, PyObject *kwds)
{
    return singleValues(self, args, kwds, QVRXgetlpsolval, true);
}

PyObject *QVRX_PY_getmipsolval(PyObject *self, PyObject *args, PyObject *kwds)
{
    return singleValues(self, args, kwds,
                        [](QVRXprob prob, int col, int row, double *x, double *slack, double *, double *) {
                            return QVRXgetmipsolval(prob, col, row, x, slack);
                        },
                        false);
}

PyObject *QVRX_PY_getinfeas(PyObject *self, PyObject *args, PyObject *kwds)
{
    return infeasibilities(self, args, kwds, false);
}

PyObject *QVRX_PY_getscaledinfeas(PyObject *self, PyObject *args, PyObject *kwds)
{
    return infeasibilities(self, args, kwds, true);
}

PyObject *QVRX_PY_hasprimalray(PyObject *self, PyObject *, PyObject *)
{
    return hasRay(self, QVRXgetprimalray);
}

PyObject *QVRX_PY_getprimalray(PyObject *self, PyObject *args, PyObject *kwds)
{
    return getRay(self, args, kwds, "ray", QVRX_IATTR_COLS, QVRXgetprimalray);
}

PyObject *QVRX_PY_hasdualray(PyObject *self, PyObject *, PyObject *)
{
    return hasRay(self, QVRXgetdualray);
}

PyObject *QVRX_PY_getdualray(PyObject *self, PyObject *args, PyObject *kwds)
{
    return getRay(self, args, kwds, "dray", QVRX_IATTR_ROWS, QVRXgetdualray);
}

PyObject *QVRX_PY_getunbvec(PyObject *self, PyObject *, PyObject *)
{
    problem_s *p = qo_problem(self);
    QVRXprob prob = p->prob;
    // Starts at -1 so that a call which stores nothing is recognised below as having found no row
    // or column.
    int seq = -1, rc;
    {
        // The inner block ends the release, so the lock is held again before PyErr_Occurred and
        // the other Python calls run.
        qo_GilReleased nogil;
        rc = QVRXgetunbvec(prob, &seq);
    }
    if (PyErr_Occurred()) return nullptr;
    // Tested before rc: a failed call that leaves seq negative gives this explanation, and rc
    // decides only when a sequence number was stored.
    if (seq < 0) {
        PyErr_SetString(qpy_solver_exc, "getunbvec returns a valid object only if the problem is found unbounded "
                                        "within the primal simplex. Call lpoptimize('p') to use the primal simplex.");
        return nullptr;
    }
    if (rc != 0) return qo_result(self, nullptr);
    return qo_result(self, convSeqToRowCol(p, seq));
}

PyObject *QVRX_PY_loadlpsol(PyObject *self, PyObject *args, PyObject *kwds)
{
    problem_s *p = qo_problem(self);
    int64_t rows = 0, cols = 0;
    // The counts are read before the arguments are parsed, so a failure here is reported ahead of
    // a wrong argument.
    if (!qo_intattrib(p, QVRX_IATTR_ORIGINALROWS, &rows) || !qo_intattrib(p, QVRX_IATTR_ORIGINALCOLS, &cols))
        return qo_result(self, nullptr);
    PyObject *lists[4] = {nullptr, nullptr, nullptr, nullptr};
    if (!qo_ParseTupleAndKeywords(args, kwds, "|OOOO", kSolKeywords, kSolLegacy, &lists[0], &lists[1], &lists[2],
                                  &lists[3]))
        return nullptr;
    qo_TempArray<double> arrays[4];
    for (int k = 0; k < 4; ++k) {
        // The lists come as x, slack, duals, djs, so the first and last need one value per column
        // and the middle two one per row. With 3 rows and 5 columns the lengths are 5, 3, 3, 5. n
        // is set afresh each round because qo_convert receives its address.
        int64_t n = k == 0 || k == 3 ? cols : rows;
        if (qo_convert(p, &n, lists[k], arrays[k], QO_DOUBLE) != 0) return qo_result(self, nullptr);
    }
    QVRXprob prob = p->prob;
    int status = 0;
    if (!qo_released([&] {
            return QVRXloadlpsol(prob, arrays[0].get(), arrays[1].get(), arrays[2].get(), arrays[3].get(), &status);
        }))
        return qo_result(self, nullptr);
    // The library's status is handed to the caller as a number; only a non-zero return code takes
    // the error path above.
    return PyLong_FromLong(status);
}

PyObject *QVRX_PY_loadmipsol(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"x", nullptr};
    static const char *const legacy[] = {"dsol", nullptr};
    problem_s *p = qo_problem(self);
    int64_t cols = 0;
    if (!qo_intattrib(p, QVRX_IATTR_ORIGINALCOLS, &cols)) return qo_result(self, nullptr);
    PyObject *x = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "O", kw, legacy, &x)) return nullptr;
    // None satisfies the "O" format, so it is treated here as a missing argument before any
    // conversion is tried.
    if (x == Py_None) {
        qo_PyErr_MissingArgs(legacy[0], nullptr);
        return nullptr;
    }
    qo_TempArray<double> values;
    // cols goes in as the required length, which is why it is read before x is converted.
    if (qo_convert(p, &cols, x, values, QO_DOUBLE) != 0) return qo_result(self, nullptr);
    QVRXprob prob = p->prob;
    int status = 0;
    if (!qo_released([&] { return QVRXloadmipsol(prob, values.get(), &status); })) return qo_result(self, nullptr);
    return PyLong_FromLong(status);
}
