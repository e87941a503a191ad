/*
 * problemModelAdd.cpp -- the methods that add to a loaded problem: columns,
 * rows, a row's quadratic matrix, MIP start solutions, objectives and set
 * names. addcols and addrows make the modelling objects of the new columns
 * and rows first and take them back when the optimizer refuses the
 * addition, so that the problem's lists always match its columns and rows.
 */
#include <math.h>
#include <string.h>

#include "../core/coreAllocator.h"
#include "../core/coreExceptions.h"
#include "../core/coreParse.h"
#include "../core/coreStrings.h"
#include "problemCall.h"
#include "problemConvert.h"
#include "problemMethods.h"
#include "problemType.h"
#include "qvrx.h"

namespace {

/* The objects made for an addition the optimizer then refused go again. */
PyObject *refused(PyObject *self, qo_ObjectMark mark)
{
    // Only what was made after the mark goes, so the lists and maps return to the state they had
    // before the call. The error is still reported through qo_result, which therefore comes after
    // the clean-up.
    qo_dropObjectsFrom(qo_problem(self), mark);
    return qo_result(self, nullptr);
}

// Optional arguments can arrive as None as well as be left out. Folding both into a null pointer
// lets the code below test for absence with a single comparison.
PyObject *noneToNull(PyObject *object)
{
    return object == Py_None ? nullptr : object;
}

} // namespace

// Works in three stages: convert the arguments, make the variable objects, then hand the columns
// to the optimizer. Failure in the first stage leaves the problem untouched, and failure in the
// second or at QVRXaddcols64 goes through refused. Names and types are sent to the optimizer last,
// when the columns they refer to exist.
PyObject *QVRX_PY_addcols(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"objcoef", "start", "rowind", "rowcoef", "lb", "ub", "names", "types", nullptr};
    static const char *const legacy[] = {"objx", "mstart", "mrwind", "dmatval", "bdl", "bdu", "names", "types", nullptr};
    PyObject *objcoef = nullptr, *start = nullptr, *rowind = nullptr, *rowcoef = nullptr, *lb = nullptr, *ub = nullptr,
             *names = nullptr, *types = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OOOOOO|OO", kw, legacy, &objcoef, &start, &rowind, &rowcoef, &lb, &ub,
                                  &names, &types))
        return nullptr;
    // The format guarantees six arguments but lets None through for them, so None is refused here
    // with the same missing-argument message that names the first six keywords.
    if (qo_none(objcoef) || qo_none(start) || qo_none(rowind) || qo_none(rowcoef) || qo_none(lb) || qo_none(ub)) {
        qo_PyErr_MissingArgsRange(kw, 0, 6);
        return nullptr;
    }
    problem_s *p = qo_problem(self);
    // A count of -1 means not known yet: the first conversion that uses it sets it, and later ones
    // are held to it. So objcoef fixes n for the bounds and types, and rowind fixes nz for
    // rowcoef.
    int64_t n = -1, nz = -1, first = 0;
    qo_TempArray<double> obj, coef, lower, upper;
    qo_TempArray<int64_t> starts;
    qo_TempArray<int> rows;
    qo_TempArray<char> coltypes;
    bool ok = qo_convert(p, &n, objcoef, obj, QO_DOUBLE) == 0;
    if (ok && n != 0) {
        // The start array has one entry more than there are columns, the last being the end of the
        // last column. Three columns with 2, 1 and 2 coefficients need the four starts 0, 2, 3, 5.
        // With no columns the conversion is skipped.
        int64_t n1 = n + 1;
        ok = qo_convert(p, &n1, start, starts, QO_INT64) == 0;
    }
    ok = ok && qo_convert(p, &nz, rowind, rows, QO_ROW) == 0 && qo_convert(p, &nz, rowcoef, coef, QO_DOUBLE) == 0 &&
         qo_convert(p, &n, lb, lower, QO_DOUBLE) == 0 && qo_convert(p, &n, ub, upper, QO_DOUBLE) == 0 &&
         qo_convert(p, &n, types, coltypes, QO_CHAR) == 0 && qo_intattrib(p, QVRX_IATTR_ORIGINALCOLS, &first);
    if (!ok) return qo_result(self, nullptr);
    names = noneToNull(names);
    // The mark has to be taken before the first object is made, since refused drops what came
    // after it.
    const qo_ObjectMark mark = qo_markObjects(p);
    // The new columns follow the existing ones, so the count read before the addition is the index
    // of the first new one. With 5 columns present and 2 added, the objects belong to columns 5
    // and 6. Reading it after QVRXaddcols64 would give the wrong positions.
    const int count = static_cast<int>(n), at = static_cast<int>(first);
    if (addColsAsVariables(p, names, noneToNull(types), 0, nullptr, nullptr, nullptr, at, count) != 0)
        return refused(self, mark);
    QVRXprob prob = p->prob;
    if (!qo_released([&] {
            return QVRXaddcols64(prob, count, nz, obj.get(), starts.get(), rows.get(), coef.get(), lower.get(),
                                 upper.get());
        }))
        return refused(self, mark);
    /* The columns are there: names and types the optimizer refuses now
     * leave them, and their objects, in place. */
    if ((names != nullptr || coltypes.get() != nullptr) &&
        addColNamesAndTypes(p, names, coltypes.get(), at, count) != 0)
        return qo_result(self, nullptr);
    return qo_done(self, true);
}

// Follows the same course as addcols: convert, mark, make the constraint objects, add, then name.
// It differs in taking the number of coefficients from the start array and not from the length of
// colind.
PyObject *QVRX_PY_addrows(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"rowtype", "rhs", "start", "colind", "rowcoef", "range", "names", nullptr};
    static const char *const legacy[] = {"qrtype", "rhs", "mstart", "mclind", "dmatval", "range", "names", nullptr};
    PyObject *rowtype = nullptr, *rhs = nullptr, *start = nullptr, *colind = nullptr, *rowcoef = nullptr,
             *range = nullptr, *names = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OOOOO|OO", kw, legacy, &rowtype, &rhs, &start, &colind, &rowcoef,
                                  &range, &names) ||
        qo_none(rowtype) || qo_none(rhs) || qo_none(start) || qo_none(colind) || qo_none(rowcoef)) {
        // A parse failure and a None argument share this branch. The parser's own exception is
        // cleared first, so the caller sees the message naming the five required arguments
        // whichever way the call was wrong.
        PyErr_Clear();
        qo_PyErr_MissingArgsRange(kw, 0, 5);
        return nullptr;
    }
    problem_s *p = qo_problem(self);
    int64_t n = -1, first = 0;
    qo_TempArray<char> rowtypes;
    qo_TempArray<int64_t> starts;
    qo_TempArray<double> rhss, ranges, coef;
    qo_TempArray<int> cols;
    bool ok = qo_convert(p, &n, rowtype, rowtypes, QO_CHAR) == 0;
    if (ok && n != 0) {
        // As in addcols, n rows take n + 1 starts; the extra last one is read below as the number
        // of coefficients.
        int64_t n1 = n + 1;
        ok = qo_convert(p, &n1, start, starts, QO_INT64) == 0;
    }
    ok = ok && qo_convert(p, &n, rhs, rhss, QO_DOUBLE) == 0 && qo_convert(p, &n, range, ranges, QO_DOUBLE) == 0;
    if (!ok) return qo_result(self, nullptr);
    // With no rows the start array was never converted and is still null. This has to be caught
    // before starts[n] is read.
    if (starts.get() == nullptr) {
        PyErr_SetString(qpy_solver_exc, "No rows given to addrows");
        return nullptr;
    }
    // The last start is the total number of coefficients: for 2 rows with starts 0, 3, 5 it is 5,
    // and colind and rowcoef are then converted against that length. Rows without coefficients
    // give 0, and colind is not converted at all.
    int64_t nz = starts[static_cast<size_t>(n)];
    if (nz != 0) ok = qo_convert(p, &nz, colind, cols, QO_COL) == 0;
    ok = ok && qo_convert(p, &nz, rowcoef, coef, QO_DOUBLE) == 0 &&
         qo_intattrib(p, QVRX_IATTR_ORIGINALROWS, &first);
    if (!ok) return qo_result(self, nullptr);
    names = noneToNull(names);
    const qo_ObjectMark mark = qo_markObjects(p);
    const int count = static_cast<int>(n), at = static_cast<int>(first);
    if (addRowsAsConstraints(p, names, at, count) != 0) return refused(self, mark);
    QVRXprob prob = p->prob;
    if (!qo_released([&] {
            return QVRXaddrows64(prob, count, nz, rowtypes.get(), rhss.get(), ranges.get(), starts.get(), cols.get(),
                                 coef.get());
        }))
        return refused(self, mark);
    // Names go in only after the rows exist. A failure here is reported through qo_result and not
    // refused, because dropping the objects would leave rows in the optimizer with no constraint
    // in the list.
    if (names != nullptr && addRowNames(p, names, at, count) != 0) return qo_result(self, nullptr);
    return qo_done(self, true);
}

PyObject *QVRX_PY_addqmatrix(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"row", "rowqcol1", "rowqcol2", "rowqcoef", nullptr};
    static const char *const legacy[] = {"irow", "mqc1", "mqc2", "dqe", nullptr};
    PyObject *row = nullptr, *col1 = nullptr, *col2 = nullptr, *coef = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OOOO", kw, legacy, &row, &col1, &col2, &coef)) return nullptr;
    if (qo_none(col1) || qo_none(col2) || qo_none(coef)) {
        qo_PyErr_MissingArgsRange(kw, 1, 4);
        return nullptr;
    }
    problem_s *p = qo_problem(self);
    int irow = 0;
    int64_t n = -1;
    qo_TempArray<int> c1, c2;
    qo_TempArray<double> values;
    // Entry k of the two column lists and of the coefficients describes one quadratic term, so all
    // three share n, which col1 sets. The chain stops at the first argument that fails.
    const bool ok = ObjInt2int(row, p, &irow, QO_ROW) == 0 && qo_convert(p, &n, col1, c1, QO_COL) == 0 &&
                    qo_convert(p, &n, col2, c2, QO_COL) == 0 && qo_convert(p, &n, coef, values, QO_DOUBLE) == 0;
    QVRXprob prob = p->prob;
    // When ok is false the optimizer is not called, and qo_done is told of the failure.
    return qo_done(self, ok && qo_released([&] {
                             return QVRXaddqmatrix64(prob, irow, n, c1.get(), c2.get(), values.get());
                         }));
}

PyObject *QVRX_PY_addmipsol(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"solval", "colind", "name", nullptr};
    static const char *const legacy[] = {"mipsolval", "mipsolcol", "solname", nullptr};
    PyObject *solval = nullptr, *colind = nullptr;
    const char *name = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "O|Os", kw, legacy, &solval, &colind, &name)) return nullptr;
    if (qo_none(solval)) {
        qo_PyErr_MissingArgs(kw[0], nullptr);
        return nullptr;
    }
    problem_s *p = qo_problem(self);
    int64_t n = -1;
    qo_TempArray<double> values;
    qo_TempArray<int> cols;
    // Without colind the solution has to be a full one: n is set to the number of original columns
    // before solval is converted. With colind, n stays -1 and solval sets it, so that 3 values
    // need 3 columns.
    bool ok = qo_none(colind) ? qo_intattrib(p, QVRX_IATTR_ORIGINALCOLS, &n) : true;
    ok = ok && qo_convert(p, &n, solval, values, QO_DOUBLE) == 0 && qo_convert(p, &n, colind, cols, QO_COL) == 0;
    QVRXprob prob = p->prob;
    return qo_done(self, ok && qo_released([&] {
                             return QVRXaddmipsol(prob, static_cast<int>(n), values.get(), cols.get(), name);
                         }));
}

PyObject *QVRX_PY_addobj(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"colind", "objcoef", "priority", "weight", nullptr};
    PyObject *colind = nullptr, *objcoef = nullptr;
    int priority = 0;
    double weight = 1.0;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OO|id", kw, nullptr, &colind, &objcoef, &priority, &weight))
        return nullptr;
    // A Python float can be NaN and passes the parser, so it is stopped here before anything about
    // the objective is touched.
    if (isnan(weight)) {
        PyErr_SetString(qpy_model_exc, "addobj: the weight is NaN");
        return nullptr;
    }
    /* With the lock held, as the optimizer's objective functions want. */
    return qo_objectiveChange(self, colind, objcoef, [&](QVRXprob prob, int n, const int *cols, const double *coef) {
        return qo_held([&] { return QVRXaddobj(prob, n, cols, coef, priority, weight); });
    });
}

PyObject *QVRX_PY_addsetnames(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"names", "first", "last", nullptr};
    static const char *const legacy[] = {"names", "start", "end", nullptr};
    problem_s *p = qo_problem(self);
    int64_t sets = 0;
    // The number of sets is read before the arguments are parsed because the default for last
    // depends on it. Zero sets has its own error, as the default range would otherwise run from 0
    // to -1.
    if (!qo_intattrib(p, QVRX_IATTR_SETS, &sets)) return qo_result(self, nullptr);
    if (sets == 0) {
        PyErr_SetString(qpy_interf_exc, "No global sets in problem, cannot use addsetnames()");
        return nullptr;
    }
    PyObject *names = nullptr;
    int first = 0, last = static_cast<int>(sets - 1);
    if (!qo_ParseTupleAndKeywords(args, kwds, "O|ii", kw, legacy, &names, &first, &last)) return nullptr;
    // Both ends are inclusive. With 4 sets, first 1 and last 3 pass, while last 4 is refused.
    if (first < 0 || last >= sets || first > last) {
        PyErr_Format(qpy_interf_exc, "Arguments %s and %s must be such that 0 <= %s <= %s <= problem.controls.sets - 1",
                     kw[1], kw[2], kw[1], kw[2]);
        return nullptr;
    }
    if (!PyList_Check(names)) {
        PyErr_Format(qpy_interf_exc, "Argument %s must be a list of strings", kw[0]);
        return nullptr;
    }
    // One name for each set in the range: first 2 and last 4 need 3 names. The length is checked
    // before any packing because the optimizer is given only the range and not a count.
    if (PyList_GET_SIZE(names) != static_cast<Py_ssize_t>(last) - first + 1) {
        PyErr_Format(qpy_interf_exc, "Size of list of strings does not match %s and %s arguments", kw[1], kw[2]);
        return nullptr;
    }
    /* The names one after another, each with its NUL, in a buffer that
     * doubles from 1024 bytes as it fills. */
    qo_TempArray<char> packed;
    size_t room = 1024, used = 0;
    if (qo_alloc(packed.cell(), room) != 0) return PyErr_NoMemory();
    for (Py_ssize_t k = 0; k < PyList_GET_SIZE(names); ++k) {
        PyObject *item = PyList_GET_ITEM(names, k);
        if (!qvr_is_text(item)) {
            PyErr_Format(qpy_model_exc, "Element %i of list is not a string: %S", static_cast<int>(k), item);
            return nullptr;
        }
        /* A NUL inside a name would end it early and shift every later
         * name onto the next set. */
        PyObject *holder = nullptr;
        const char *text = pyStrToCText(item, &holder);
        if (text == nullptr) return nullptr;
        const size_t bytes = strlen(text) + 1;
        // A loop, because one long name can need several doublings. With 1000 bytes used and a
        // name of 30 bytes, 1030 exceeds 1024 and the room becomes 2048; a name of 3000 bytes
        // takes it to 4096.
        while (used + bytes > room) {
            room *= 2;
            if (qo_realloc(packed.cell(), room) != 0) {
                Py_XDECREF(holder);
                return PyErr_NoMemory();
            }
        }
        memcpy(packed.get() + used, text, bytes);
        used += bytes;
        // The text may lie in the holder's buffer, so the holder is released only after the copy.
        // It can be null when the text belongs to the item itself.
        Py_XDECREF(holder);
    }
    QVRXprob prob = p->prob;
    return qo_done(self, qo_released([&] { return QVRXaddsetnames(prob, packed.get(), first, last); }));
}
