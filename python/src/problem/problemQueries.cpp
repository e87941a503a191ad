/*
 * problemQueries.cpp -- the model read back from the optimizer: bounds,
 * objective coefficients, right-hand sides, ranges and row types of a
 * range; matrix rows and quadratic terms by count then data; single
 * quadratic entries, indicators, indices and names.
 *
 * A range is first..last, both inclusive. The count-then-data methods ask
 * the optimizer for the size of the range before they allocate, and fill
 * the caller's lists with no more items than the optimizer wrote.
 */
#include <string.h>

#include <algorithm>

#include "../core/coreAllocator.h"
#include "../core/coreExceptions.h"
#include "../core/coreParse.h"
#include "problemCall.h"
#include "problemConvert.h"
#include "problemMethods.h"
#include "problemQuery.h"
#include "problemType.h"
#include "qvrx.h"

namespace {

/* getlb and getub: first and last default to the whole column range; an
 * empty range returns None, a None list is filled and dropped. */
PyObject *columnBounds(PyObject *self, PyObject *args, PyObject *kwds, const char *listName,
                       int (*query)(QVRXprob, double[], int, int))
{
    problem_s *p = qo_problem(self);
    int cols = 0;
    // Read before parsing because the default of last is the final column, cols - 1.
    if (!qo_count32(p, QVRX_IATTR_COLS, &cols)) return qo_result(self, nullptr);
    // Built on each call because the name of the list differs between getlb and getub. There are
    // no alternative names to accept, hence the nullptr in the parse call.
    const char *const kw[] = {listName, "first", "last", nullptr};
    PyObject *list = nullptr, *first = nullptr, *last = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "O|OO", kw, nullptr, &list, &first, &last)) return nullptr;
    int f = 0, l = cols - 1;
    // An index that was given replaces its default; one left out keeps 0 or cols - 1 and skips the
    // conversion.
    if ((first != nullptr && ObjInt2int(first, p, &f, QO_COL) != 0) ||
        (last != nullptr && ObjInt2int(last, p, &l, QO_COL) != 0))
        return nullptr;
    // Widened before the subtraction, so that first 0 and last 2147483647 give 2147483648 rather
    // than an int overflow. A problem without columns has last -1 and gives 0.
    const int64_t n = static_cast<int64_t>(l) - f + 1;
    if (n <= 0) Py_RETURN_NONE;
    qo_TempArray<double> values;
    if (!qo_allocIf(true, values, n)) return nullptr;
    QVRXprob prob = p->prob;
    // The list is filled only after the query has succeeded, so a failed query does not touch it.
    const bool ok = qo_held([&] { return query(prob, values.get(), f, l); }) &&
                    conv_arr2obj(p, n, values.get(), list, QO_DOUBLE) == 0;
    return qo_done(self, ok);
}

/* getobj and getobjn: columns first..last into objcoef. */
template <class F>
PyObject *objectiveRange(PyObject *self, PyObject *objcoef, int f, int l, F &&query)
{
    const int64_t n = static_cast<int64_t>(l) - f + 1;
    // An empty range is an error here, whereas columnBounds returns None for it. The test comes
    // before the one for the missing list, so with both faults the range is reported.
    if (n <= 0) return qo_interfaceError("Empty range of columns requested");
    if (qo_none(objcoef)) {
        qo_PyErr_MissingArgs("objcoef", nullptr);
        return nullptr;
    }
    qo_TempArray<double> values;
    if (!qo_allocIf(true, values, n)) return nullptr;
    problem_s *p = qo_problem(self);
    QVRXprob prob = p->prob;
    // The query is a template parameter so that getobj can pass the library function and getobjn a
    // lambda holding the objective's index. It runs without the interpreter lock and therefore
    // must not touch Python objects.
    const bool ok = qo_released([&] { return query(prob, values.get(), f, l); }) &&
                    conv_arr2obj(p, n, values.get(), objcoef, QO_DOUBLE) == 0;
    return qo_done(self, ok);
}

/* getrhs, getrhsrange (doubles, with the lock held) and getrowtype
 * (one-character strings): rows first..last into the list. */
template <class T>
PyObject *rowValues(PyObject *self, PyObject *args, PyObject *kwds, const char *const *kw, const char *const *legacy,
                    int (*query)(QVRXprob, T[], int, int))
{
    // The element type tells the methods apart: char has size 1 and means row types, double means
    // right-hand sides or ranges. This one flag selects the error text, the locking and the
    // conversion.
    constexpr bool types = sizeof(T) == 1;
    PyObject *list = nullptr, *first = nullptr, *last = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OOO", kw, legacy, &list, &first, &last)) return nullptr;
    // The format requires the argument, but None can still be passed for it; as the list is the
    // sole output, that is refused.
    if (qo_none(list)) {
        if (types) qo_PyErr_MissingArgs("rowtype", nullptr);
        else PyErr_Format(qpy_interf_exc, "Must provide argument: %s or %s", "rng", "rhs");
        return nullptr;
    }
    problem_s *p = qo_problem(self);
    int f = 0, l = 0;
    int64_t n = 0;
    // Turns first and last into row indices and sets n to the number of rows between them, both
    // ends included.
    if (qo_range(p, first, last, QO_ROW, &f, &l, &n) != 0) return nullptr;
    if (n <= 0) return qo_interfaceError("Empty range of rows requested");
    qo_TempArray<T> values;
    if (!qo_allocIf(true, values, n)) return nullptr;
    QVRXprob prob = p->prob;
    // Written once as a closure so that the two locking variants below run the same query.
    auto call = [&] { return query(prob, values.get(), f, l); };
    const bool ok = (types ? qo_released(call) : qo_held(call)) &&
                    conv_arr2obj(p, n, values.get(), list, types ? QO_CHAR : QO_DOUBLE) == 0;
    return qo_done(self, ok);
}

/* The three lists of a count-then-data query and the caller's cap. */
struct Packed {
    // Borrowed from the method's arguments. A list given as None is left out of the query.
    PyObject *start = nullptr, *index = nullptr, *coef = nullptr;
    // Must stay a long long: the L in packedMethod's format writes exactly that type through the
    // pointer.
    long long maxcoefs = 0;
};

/* getrows and getmqobj: 64-bit starts. getrows allocates the whole count,
 * getmqobj at most maxcoefs; both fill at most min(maxcoefs, total) index
 * and coefficient items, never more than the second call reported. */
using Query64 = int (*)(QVRXprob, int64_t[], int[], double[], int64_t, int64_t *, int, int);

// Runs the query twice, first with null arrays for the size and then for the data. countResult
// separates the two users: true, as for getmqobj, returns the count and bounds the buffers by
// maxcoefs; false, as for getrows, returns None.
PyObject *packed64(PyObject *self, const Packed &a, int f, int l, int indexKind, Query64 query, bool countResult)
{
    problem_s *p = qo_problem(self);
    QVRXprob prob = p->prob;
    const int64_t n = static_cast<int64_t>(l) - f + 1;
    int64_t total = 0;
    if (!qo_released([&] { return query(prob, nullptr, nullptr, nullptr, a.maxcoefs, &total, f, l); }))
        return qo_result(self, nullptr);
    // For getmqobj nothing to report ends the call with the lists untouched. getrows goes on,
    // since its start list is still wanted for rows without coefficients.
    if (countResult && total < 1) return PyLong_FromLongLong(total);
    // With 4 coefficients in the range, a maxcoefs of 10 gives 4, 3 gives 3 and -1 gives 0. The
    // outer max keeps a negative value from becoming an array size.
    const int64_t cap = std::max<int64_t>(0, std::min<int64_t>(a.maxcoefs, total));
    const int64_t room = countResult ? cap : total;
    qo_TempArray<int64_t> start;
    qo_TempArray<int> index;
    qo_TempArray<double> coef;
    // There is one start more than rows or columns, the last marking the end of the final one: 3
    // rows holding 2, 0 and 1 coefficients have the starts 0, 2, 2, 3.
    if (!qo_allocIf(!qo_none(a.start), start, n + 1) || !qo_allocIf(!qo_none(a.index), index, room) ||
        !qo_allocIf(!qo_none(a.coef), coef, room))
        return nullptr;
    // Kept apart from total, on which the buffer sizes are based; the second call may report a
    // different number.
    int64_t reported = 0;
    if (!qo_released([&] {
            return query(prob, start.get(), index.get(), coef.get(), a.maxcoefs, &reported, f, l);
        }))
        return qo_result(self, nullptr);
    // Bounded by the second call's report and by cap, so the conversion reads neither unwritten
    // elements nor more than the caller asked for.
    const int64_t items = std::max<int64_t>(0, std::min(reported, cap));
    if (conv_arr2obj(p, n + 1, start.get(), a.start, QO_INT64) != 0 ||
        conv_arr2obj(p, items, index.get(), a.index, indexKind) != 0 ||
        conv_arr2obj(p, items, coef.get(), a.coef, QO_DOUBLE) != 0)
        return nullptr;
    // The optimizer's count is returned as reported, not cut to the number of items placed in the
    // lists, so a caller can compare it with maxcoefs.
    if (countResult) return PyLong_FromLongLong(reported);
    Py_RETURN_NONE;
}

/* getrows (rows, None) and getmqobj (columns, the count): the arguments,
 * the range, then the two calls. */
PyObject *packedMethod(PyObject *self, PyObject *args, PyObject *kwds, const char *const *kw,
                       const char *const *legacy, int rangeKind, Query64 query, bool countResult)
{
    // Filled in place by the parser, which writes the lists and the cap straight into the record
    // handed to packed64.
    Packed a;
    PyObject *first = nullptr, *last = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OOOLOO", kw, legacy, &a.start, &a.index, &a.coef, &a.maxcoefs,
                                  &first, &last))
        return nullptr;
    int f = 0, l = 0;
    int64_t n = 0;
    // rangeKind says what first and last refer to, rows for getrows and columns for getmqobj.
    if (qo_range(qo_problem(self), first, last, rangeKind, &f, &l, &n) != 0) return nullptr;
    if (n <= 0)
        return qo_interfaceError(rangeKind == QO_ROW ? "Empty range of rows requested" : "Empty range of columns requested");
    // The index kind is QO_COL for both methods, even when the range is one of rows: what stands
    // in a matrix row is a column.
    return packed64(self, a, f, l, QO_COL, query, countResult);
}

/* Single quadratic values: the converted indices, then the query. */
template <class F>
PyObject *singleValue(PyObject *self, F &&query)
{
    // The callers convert their index arguments beforehand, while the interpreter lock is held;
    // the query passed in works on plain ints and can run without it.
    double value = 0.0;
    QVRXprob prob = qo_problem(self)->prob;
    if (!qo_released([&] { return query(prob, &value); })) return qo_result(self, nullptr);
    return PyFloat_FromDouble(value);
}

} // namespace

PyObject *QVRX_PY_getlb(PyObject *self, PyObject *args, PyObject *kwds)
{
    return columnBounds(self, args, kwds, "lb", QVRXgetlb);
}

PyObject *QVRX_PY_getub(PyObject *self, PyObject *args, PyObject *kwds)
{
    return columnBounds(self, args, kwds, "ub", QVRXgetub);
}

PyObject *QVRX_PY_getobj(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"objcoef", "first", "last", nullptr};
    static const char *const legacy[] = {"obj", "first", "last", nullptr};
    PyObject *objcoef = nullptr, *first = nullptr, *last = nullptr;
    // All three arguments are required, so there is no default range as in getlb and getub.
    if (!qo_ParseTupleAndKeywords(args, kwds, "OOO", kw, legacy, &objcoef, &first, &last)) return nullptr;
    int f = 0, l = 0;
    int64_t n = 0;
    if (qo_range(qo_problem(self), first, last, QO_COL, &f, &l, &n) != 0) return nullptr;
    return objectiveRange(self, objcoef, f, l, QVRXgetobj);
}

PyObject *QVRX_PY_getobjn(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"objidx", "objcoef", "first", "last", nullptr};
    int objidx = 0, f = 0, l = 0;
    PyObject *objcoef = nullptr;
    // first and last are read as plain integers here, while getobj takes objects and converts them
    // through qo_range.
    if (!qo_ParseTupleAndKeywords(args, kwds, "iOii", kw, nullptr, &objidx, &objcoef, &f, &l)) return nullptr;
    // Binds objidx, which gives the call the same shape as QVRXgetobj and lets both methods share
    // objectiveRange.
    return objectiveRange(self, objcoef, f, l, [objidx](QVRXprob prob, double *v, int first, int last) {
        return QVRXgetobjn(prob, objidx, v, first, last);
    });
}

PyObject *QVRX_PY_getrhs(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"rhs", "first", "last", nullptr};
    // The same list is passed twice because these keywords have no second spelling. The double
    // array in the query's signature makes rowValues work on doubles.
    return rowValues(self, args, kwds, kw, kw, QVRXgetrhs);
}

PyObject *QVRX_PY_getrhsrange(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"rng", "first", "last", nullptr};
    static const char *const legacy[] = {"range", "first", "last", nullptr};
    return rowValues(self, args, kwds, kw, legacy, QVRXgetrhsrange);
}

PyObject *QVRX_PY_getrowtype(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"rowtype", "first", "last", nullptr};
    static const char *const legacy[] = {"qrtype", "first", "last", nullptr};
    // The char array in this query's signature selects the row type branch of rowValues; no
    // further argument is needed.
    return rowValues(self, args, kwds, kw, legacy, QVRXgetrowtype);
}

PyObject *QVRX_PY_getrows(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"start", "colind", "colcoef", "maxcoefs", "first", "last", nullptr};
    static const char *const legacy[] = {"mstart", "mclind", "dmatval", "size", "first", "last", nullptr};
    // The final false makes packed64 return None and fill the start list even if the rows hold no
    // coefficients.
    return packedMethod(self, args, kwds, kw, legacy, QO_ROW, QVRXgetrows64, false);
}

PyObject *QVRX_PY_getmqobj(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"start", "colind", "objqcoef", "maxcoefs", "first", "last", nullptr};
    static const char *const legacy[] = {"mstart", "mclind", "dobjval", "size", "first", "last", nullptr};
    // The final true makes packed64 return the number of quadratic terms and limit its buffers to
    // maxcoefs.
    return packedMethod(self, args, kwds, kw, legacy, QO_COL, QVRXgetmqobj64, true);
}

// Follows the same count-then-data steps as packed64, but with a row argument and 32-bit starts
// and counts, which do not fit the Query64 signature.
PyObject *QVRX_PY_getqrowqmatrix(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"row", "start", "colind", "rowqcoef", "maxcoefs", "first", "last", nullptr};
    static const char *const legacy[] = {"irow", "mstart", "mclind", "dqe", "size", "first", "last", nullptr};
    PyObject *rowObj = nullptr, *startList = nullptr, *indexList = nullptr, *coefList = nullptr, *first = nullptr,
             *last = nullptr;
    // An int to match the i in the format, where packedMethod uses L and a long long.
    int maxcoefs = 0;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OOOOiOO", kw, legacy, &rowObj, &startList, &indexList, &coefList,
                                  &maxcoefs, &first, &last))
        return nullptr;
    problem_s *p = qo_problem(self);
    int row = 0, f = 0, l = 0;
    int64_t n = 0;
    // The range is converted first, so if both the range and the row are invalid, the range's
    // error is the one raised.
    if (qo_range(p, first, last, QO_COL, &f, &l, &n) != 0 || ObjInt2int(rowObj, p, &row, QO_ROW) != 0)
        return nullptr;
    if (n <= 0) return qo_interfaceError("Empty range of columns requested");
    QVRXprob prob = p->prob;
    int total = 0;
    // Null arrays: this call just stores the number of terms in the column range of the row's
    // quadratic matrix.
    if (!qo_released([&] { return QVRXgetqrowqmatrix(prob, row, nullptr, nullptr, nullptr, maxcoefs, &total, f, l); }))
        return qo_result(self, nullptr);
    // Without terms the count is returned at once and the caller's lists, the start list included,
    // stay as they were.
    if (total < 1) return PyLong_FromLong(total);
    // A maxcoefs of 5 with 8 terms gives 5, and a negative one gives 0; the index and coefficient
    // arrays get this size.
    const int cap = std::max(0, std::min(maxcoefs, total));
    qo_TempArray<int> start, index;
    qo_TempArray<double> coef;
    // n + 1 starts, so that the end of the last column is known as well. Lists given as None get
    // no array.
    if (!qo_allocIf(!qo_none(startList), start, n + 1) || !qo_allocIf(!qo_none(indexList), index, cap) ||
        !qo_allocIf(!qo_none(coefList), coef, cap))
        return nullptr;
    int reported = 0;
    if (!qo_released([&] {
            return QVRXgetqrowqmatrix(prob, row, start.get(), index.get(), coef.get(), maxcoefs, &reported, f, l);
        }))
        return qo_result(self, nullptr);
    // reported comes from the second call and is bounded again by the size of the arrays, since
    // the conversion reads that many elements from them.
    const int items = std::max(0, std::min(reported, cap));
    if (conv_arr2obj(p, n + 1, start.get(), startList, QO_INT32) != 0 ||
        conv_arr2obj(p, items, index.get(), indexList, QO_COL) != 0 ||
        conv_arr2obj(p, items, coef.get(), coefList, QO_DOUBLE) != 0)
        return nullptr;
    return PyLong_FromLong(reported);
}

PyObject *QVRX_PY_getqrowqmatrixtriplets(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"row", "rowqcol1", "rowqcol2", "rowqcoef", nullptr};
    static const char *const legacy[] = {"irow", "mqcol1", "mqcol2", "dqe", nullptr};
    PyObject *rowObj = nullptr, *col1List = nullptr, *col2List = nullptr, *coefList = nullptr;
    // Only the row is required. Any of the three lists may be left out, and then has no array
    // allocated for it.
    if (!qo_ParseTupleAndKeywords(args, kwds, "O|OOO", kw, legacy, &rowObj, &col1List, &col2List, &coefList))
        return nullptr;
    problem_s *p = qo_problem(self);
    int row = 0;
    if (ObjInt2int(rowObj, p, &row, QO_ROW) != 0) return nullptr;
    QVRXprob prob = p->prob;
    int m = 0;
    // Asks for the number of triplets alone; there is no maxcoefs here, so the arrays are sized to
    // hold them all.
    if (!qo_released([&] { return QVRXgetqrowqmatrixtriplets(prob, row, &m, nullptr, nullptr, nullptr); }))
        return qo_result(self, nullptr);
    // A row without quadratic terms returns None and leaves the lists as they were.
    if (m < 1) Py_RETURN_NONE;
    qo_TempArray<int> col1, col2;
    qo_TempArray<double> coef;
    if (!qo_allocIf(!qo_none(col1List), col1, m) || !qo_allocIf(!qo_none(col2List), col2, m) ||
        !qo_allocIf(!qo_none(coefList), coef, m))
        return nullptr;
    // Enters the call as the room in the arrays and comes back as the number of triplets; m keeps
    // the allocated size for the check after the call.
    int got = m;
    const bool ok =
        qo_released([&] { return QVRXgetqrowqmatrixtriplets(prob, row, &got, col1.get(), col2.get(), coef.get()); });
    if (!ok) return qo_result(self, nullptr);
    // Should the library report more than was allocated, the conversion still stops at the end of
    // the arrays.
    got = std::min(got, m);
    // The three lists run in parallel: position k of each belongs to the same term, so they are
    // filled with the same count.
    const bool filled = conv_arr2obj(p, got, col1.get(), col1List, QO_COL) == 0 &&
                        conv_arr2obj(p, got, col2.get(), col2List, QO_COL) == 0 &&
                        conv_arr2obj(p, got, coef.get(), coefList, QO_DOUBLE) == 0;
    return qo_done(self, filled);
}

PyObject *QVRX_PY_getqrows(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"rowind", nullptr};
    static const char *const legacy[] = {"qcrows", nullptr};
    PyObject *list = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "O", kw, legacy, &list)) return nullptr;
    // The list is the method's sole output, so None is refused before the optimizer is asked.
    if (qo_none(list)) {
        qo_PyErr_MissingArgs("rowind", nullptr);
        return nullptr;
    }
    problem_s *p = qo_problem(self);
    QVRXprob prob = p->prob;
    int m = 0;
    // First the number of rows with quadratic terms, then, into an array of that size, their
    // indices.
    if (!qo_released([&] { return QVRXgetqrows(prob, &m, nullptr); })) return qo_result(self, nullptr);
    qo_TempArray<int> rows;
    if (!qo_allocIf(true, rows, m)) return nullptr;
    int got = m;
    if (!qo_released([&] { return QVRXgetqrows(prob, &got, rows.get()); })) return qo_result(self, nullptr);
    // There is no early return for m equal to 0, so the list is handed to the conversion with zero
    // items too. The count is bounded by the allocated size as in the triplets method.
    return qo_done(self, conv_arr2obj(p, std::min(got, m), rows.get(), list, QO_ROW) == 0);
}

PyObject *QVRX_PY_getqobj(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"objqcol1", "objqcol2", nullptr};
    static const char *const legacy[] = {"icol", "jcol", nullptr};
    PyObject *c1 = nullptr, *c2 = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OO", kw, legacy, &c1, &c2)) return nullptr;
    problem_s *p = qo_problem(self);
    int i = 0, j = 0;
    // Both columns are converted before the query; the first that fails ends the call with its own
    // error.
    if (ObjInt2int(c1, p, &i, QO_COL) != 0 || ObjInt2int(c2, p, &j, QO_COL) != 0) return nullptr;
    // The indices are captured by reference, which holds because singleValue runs the query before
    // it returns.
    return singleValue(self, [&](QVRXprob prob, double *v) { return QVRXgetqobj(prob, i, j, v); });
}

PyObject *QVRX_PY_getqrowcoeff(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"row", "rowqcol1", "rowqcol2", nullptr};
    static const char *const legacy[] = {"irow", "icol", "jcol", nullptr};
    PyObject *r = nullptr, *c1 = nullptr, *c2 = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OOO", kw, legacy, &r, &c1, &c2)) return nullptr;
    problem_s *p = qo_problem(self);
    int row = 0, i = 0, j = 0;
    // The row is converted as QO_ROW and the other two as QO_COL; the kind decides which sort of
    // object or index is expected.
    if (ObjInt2int(r, p, &row, QO_ROW) != 0 || ObjInt2int(c1, p, &i, QO_COL) != 0 ||
        ObjInt2int(c2, p, &j, QO_COL) != 0)
        return nullptr;
    return singleValue(self, [&](QVRXprob prob, double *v) { return QVRXgetqrowcoeff(prob, row, i, j, v); });
}

PyObject *QVRX_PY_getIndexFromName(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"type", "name", nullptr};
    int type = 0;
    const char *name = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "is", kw, nullptr, &type, &name)) return nullptr;
    QVRXprob prob = qo_problem(self)->prob;
    // Starts at -1, so if the library succeeds without storing an index, the caller gets -1 and
    // not an arbitrary number.
    int index = -1;
    // The name points into the argument string, which the caller's arguments keep alive while the
    // interpreter lock is released.
    if (!qo_released([&] { return QVRXgetindex(prob, type, name, &index); })) return qo_result(self, nullptr);
    return PyLong_FromLong(index);
}

PyObject *QVRX_PY_getindicators(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"colind", "complement", "first", "last", nullptr};
    static const char *const legacy[] = {"inds", "comps", "first", "last", nullptr};
    PyObject *colList = nullptr, *compList = nullptr, *first = nullptr, *last = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OOOO", kw, legacy, &colList, &compList, &first, &last))
        return nullptr;
    problem_s *p = qo_problem(self);
    int f = 0, l = 0;
    int64_t n = 0;
    if (qo_range(p, first, last, QO_ROW, &f, &l, &n) != 0) return nullptr;
    // An empty range returns None with the lists untouched, whereas getrhs and getrowtype raise an
    // error for it.
    if (n < 1) Py_RETURN_NONE;
    qo_TempArray<int> cols, comps;
    // One entry per row of the range in either array, so the size is known without a counting
    // call.
    if (!qo_allocIf(!qo_none(colList), cols, n) || !qo_allocIf(!qo_none(compList), comps, n)) return nullptr;
    QVRXprob prob = p->prob;
    // A failing step ends the chain: neither list is filled after a failed query, and the second
    // is left alone if the first cannot be filled.
    const bool ok = qo_released([&] { return QVRXgetindicators(prob, cols.get(), comps.get(), f, l); }) &&
                    conv_arr2obj(p, n, cols.get(), colList, QO_COL) == 0 &&
                    conv_arr2obj(p, n, comps.get(), compList, QO_INT32) == 0;
    return qo_done(self, ok);
}

PyObject *QVRX_PY_getnamelist(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"type", "first", "last", nullptr};
    static const char *const legacy[] = {"type", "start", "end", nullptr};
    // Marks for arguments that were not given. They lie at the ends of the int range, so an
    // explicit -1 is still recognised as given and refused by the range check.
    const int kNoFirst = -2147483647, kNoLast = 2147483647;
    int type = 0, first = kNoFirst, last = kNoLast;
    if (!qo_ParseTupleAndKeywords(args, kwds, "i|ii", kw, legacy, &type, &first, &last)) return nullptr;
    // Must come before the count is read, because type - 1 is used as an index into countIds.
    if (type < QVRX_NAMES_ROWS || type > QVRX_NAMES_SETS)
        return qo_interfaceError("Argument type must be 1 (rows), 2 (columns), or 3 (sets)");
    problem_s *p = qo_problem(self);
    // In the order of the type numbers: type 2, columns, reads element 1.
    static const int countIds[] = {QVRX_IATTR_ROWS, QVRX_IATTR_COLS, QVRX_IATTR_SETS};
    int n = 0;
    if (!qo_count32(p, countIds[type - 1], &n)) return qo_result(self, nullptr);
    if (first == kNoFirst) first = 0;
    if (last == kNoLast) last = n - 1;
    // Answers an explicit last when there are no names at all. A defaulted last is -1 in that case
    // and is refused by the next check, as first 0 is greater.
    if (n == 0 && last >= 0) return qo_interfaceError("No names for type chosen");
    if (first < 0 || last >= n || first > last) {
        PyErr_Format(qpy_interf_exc,
                     "Arguments %s and %s must be such that 0 <= %s <= %s and both must be within the number of "
                     "rows, columns, or sets",
                     "first", "last", "first", "last");
        return nullptr;
    }
    QVRXprob prob = p->prob;
    int bytes = 0;
    // With a null buffer of size 0 the library stores just the number of bytes the names need.
    if (!qo_released([&] { return QVRXgetnamelist(prob, type, nullptr, 0, &bytes, first, last); }))
        return qo_result(self, nullptr);
    qo_TempArray<char> buffer;
    // The negative size is tested before the cast, which would turn it into a huge one. The extra
    // byte holds the terminator written after the second call.
    if (bytes < 0 || qo_alloc(buffer.cell(), static_cast<size_t>(bytes) + 1) != 0)
        return qo_interfaceError("Could not allocate enough memory for reading all names; please try with a smaller "
                                 "range");
    int written = bytes;
    if (!qo_released([&] { return QVRXgetnamelist(prob, type, buffer.get(), bytes, &written, first, last); }))
        return qo_result(self, nullptr);
    /* Whatever the library wrote, the walk below stays in the buffer. */
    buffer[static_cast<size_t>(bytes)] = '\0';
    PyObject *names = PyList_New(0);
    if (names == nullptr) return nullptr;
    // Offset of the next name. The names lie one after another, each ended by a zero byte: for x
    // and yy the offsets are 0 and 2, and the walk ends at 5.
    size_t at = 0;
    for (int k = first; k <= last; ++k) {
        // If the buffer holds fewer names than requested, the remaining ones become empty strings,
        // so the list still has last - first + 1 items. Offset bytes itself is valid: the
        // terminator stands there.
        const char *text = at <= static_cast<size_t>(bytes) ? buffer.get() + at : "";
        const size_t len = strlen(text);
        // Bytes that are not valid UTF-8 become replacement characters, so one odd name does not
        // make the whole list fail.
        PyObject *name = PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(len), "replace");
        // PyList_Append takes a reference of its own, so name is released on success and on
        // failure alike; Py_XDECREF covers the case where decoding gave null.
        if (name == nullptr || PyList_Append(names, name) != 0) {
            Py_XDECREF(name);
            Py_DECREF(names);
            return nullptr;
        }
        Py_DECREF(name);
        // Skips the text and its zero byte. The length is that of the raw bytes, not of the
        // decoded string, which may differ.
        at += len + 1;
    }
    return names;
}
