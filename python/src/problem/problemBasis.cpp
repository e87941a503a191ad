/*
 * problemBasis.cpp -- bases exchanged with the optimizer, the pivot order and
 * the candidates of a pivot, the map between the original and the
 * presolved problem, a row as the presolved problem sees it, and scaling.
 * Statuses and maps have exactly one entry per row and per column of the
 * problem they belong to (original or presolved).
 */
#include <algorithm>

#include "../core/coreAllocator.h"
#include "../core/coreParse.h"
#include "problemCall.h"
#include "problemConvert.h"
#include "problemMethods.h"
#include "problemQuery.h"
#include "problemType.h"
#include "qvrx.h"

namespace {

// The two arrays match by position, rowstat with rstatus and colstat with cstatus, and must keep
// the same order. The loading functions and getpresolvebasis share them.
const char *const kBasisKw[] = {"rowstat", "colstat", nullptr};
const char *const kBasisLegacy[] = {"rstatus", "cstatus", nullptr};

/* loadbasis and loadpresolvebasis: the counts first, then both lists. */
PyObject *loadStatuses(PyObject *self, PyObject *args, PyObject *kwds, int rowsId, int colsId,
                       int (*call)(QVRXprob, const int[], const int[]))
{
    // The attribute ids choose which problem's size the lists must have, and call is the optimizer
    // function that belongs to that same problem; the two must be passed as a matching set.
    problem_s *p = qo_problem(self);
    int64_t m = 0, n = 0;
    if (!qo_intattrib(p, rowsId, &m) || !qo_intattrib(p, colsId, &n)) return qo_result(self, nullptr);
    PyObject *rowList = nullptr, *colList = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OO", kBasisKw, kBasisLegacy, &rowList, &colList)) return nullptr;
    // The format makes both arguments required but lets None through, so None is refused
    // separately. A basis needs the statuses of rows and columns together.
    if (qo_none(rowList) || qo_none(colList)) {
        qo_PyErr_MissingArgs("rowstat", "colstat", nullptr);
        return nullptr;
    }
    qo_TempArray<int> rs, cs;
    if (qo_convert(p, &m, rowList, rs, QO_ROW) != 0 || qo_convert(p, &n, colList, cs, QO_COL) != 0) return nullptr;
    QVRXprob prob = p->prob;
    return qo_done(self, qo_held([&] { return call(prob, rs.get(), cs.get()); }));
}

} // namespace

// The optimizer writes into a temporary array, and the caller's list is filled from it only after
// the call has succeeded.
PyObject *QVRX_PY_getpivotorder(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"pivotorder", nullptr};
    static const char *const legacy[] = {"mpiv", nullptr};
    PyObject *list = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "O", kw, legacy, &list)) return nullptr;
    if (qo_none(list)) {
        qo_PyErr_MissingArgs("pivotorder", nullptr);
        return nullptr;
    }
    problem_s *p = qo_problem(self);
    int64_t m = 0;
    qo_TempArray<int> order;
    // The array has one entry per row of the presolved problem, as the order names one basic
    // variable for each row.
    if (!qo_intattrib(p, QVRX_IATTR_ROWS, &m) || !qo_allocIf(true, order, m)) return qo_result(self, nullptr);
    QVRXprob prob = p->prob;
    // The entries are in the numbering that covers rows and columns together, hence QO_ROWCOL
    // rather than QO_COL.
    const bool ok = qo_released([&] { return QVRXgetpivotorder(prob, order.get()); }) &&
                    conv_arr2obj(p, m, order.get(), list, QO_ROWCOL) == 0;
    return qo_done(self, ok);
}

// Returns the objective value and the number of candidates as a tuple, and fills outlist and x on
// the way. Either list may be None, and then no array is allocated for it.
PyObject *QVRX_PY_getpivots(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"enter", "outlist", "x", "maxpivots", nullptr};
    static const char *const legacy[] = {"in", "outlist", "x", "maxpiv", nullptr};
    PyObject *enterObj = nullptr, *outList = nullptr, *xList = nullptr;
    int maxpivots = 0;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OOOi", kw, legacy, &enterObj, &outList, &xList, &maxpivots))
        return nullptr;
    problem_s *p = qo_problem(self);
    int64_t rows = 0, spare = 0, cols = 0;
    if (!qo_intattrib(p, QVRX_IATTR_ROWS, &rows) || !qo_intattrib(p, QVRX_IATTR_SPAREROWS, &spare) ||
        !qo_intattrib(p, QVRX_IATTR_COLS, &cols))
        return qo_result(self, nullptr);
    // x covers rows, spare rows and columns together: 3 rows, 2 spare rows and 5 columns make 10
    // entries.
    const int64_t total = rows + spare + cols;
    qo_TempArray<int> out;
    qo_TempArray<double> x;
    if (!qo_allocIf(!qo_none(outList), out, maxpivots) || !qo_allocIf(!qo_none(xList), x, total)) return nullptr;
    /* enter is a row, or failing that a column: its own index either way. */
    int enter = 0;
    // The row is tried first, so an argument that converts as a row is not looked at as a column.
    // The exception of the failed attempt is cleared before the second, whose own error is the one
    // the caller sees.
    if (ObjInt2int(enterObj, p, &enter, QO_ROW) != 0) {
        PyErr_Clear();
        if (ObjInt2int(enterObj, p, &enter, QO_COL) != 0) return nullptr;
    }
    double objval = 0.0;
    int npiv = 0;
    QVRXprob prob = p->prob;
    if (!qo_released([&] { return QVRXgetpivots(prob, enter, out.get(), x.get(), &objval, &npiv, maxpivots); }))
        return qo_result(self, nullptr);
    /* Only the candidates the library wrote are converted, in the combined
     * numbering the library gives them in: a leaving slack is its row's
     * constraint, not the variable of the column with the same index. */
    const int written = std::max(0, std::min(npiv, maxpivots));
    if (conv_arr2obj(p, written, out.get(), outList, QO_ROWCOL) != 0 ||
        conv_arr2obj(p, total, x.get(), xList, QO_DOUBLE) != 0)
        return nullptr;
    // npiv is returned as the optimizer gave it, not cut to the length of outlist, so a larger
    // value than maxpivots tells the caller that the list is incomplete.
    return Py_BuildValue("(di)", objval, npiv);
}

// Both arguments must be present, but either may be None when its statuses are not wanted; no
// array is then allocated for it.
PyObject *QVRX_PY_getpresolvebasis(PyObject *self, PyObject *args, PyObject *kwds)
{
    problem_s *p = qo_problem(self);
    int64_t m = 0, n = 0;
    if (!qo_intattrib(p, QVRX_IATTR_ROWS, &m) || !qo_intattrib(p, QVRX_IATTR_COLS, &n))
        return qo_result(self, nullptr);
    PyObject *rowList = nullptr, *colList = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OO", kBasisKw, kBasisLegacy, &rowList, &colList)) return nullptr;
    qo_TempArray<int> rs, cs;
    if (!qo_allocIf(!qo_none(rowList), rs, m) || !qo_allocIf(!qo_none(colList), cs, n)) return nullptr;
    QVRXprob prob = p->prob;
    const bool ok = qo_held([&] { return QVRXgetpresolvebasis(prob, rs.get(), cs.get()); }) &&
                    conv_arr2obj(p, m, rs.get(), rowList, QO_INT32) == 0 &&
                    conv_arr2obj(p, n, cs.get(), colList, QO_INT32) == 0;
    return qo_done(self, ok);
}

// Sized by the original problem, where loadpresolvebasis uses the current one: if presolve takes
// 100 rows down to 60, this call expects 100 row statuses and the other 60.
PyObject *QVRX_PY_loadbasis(PyObject *self, PyObject *args, PyObject *kwds)
{
    return loadStatuses(self, args, kwds, QVRX_IATTR_ORIGINALROWS, QVRX_IATTR_ORIGINALCOLS, QVRXloadbasis);
}

// The sizes are read at the time of the call, so the lists have to fit the problem as it is
// presolved at that moment.
PyObject *QVRX_PY_loadpresolvebasis(PyObject *self, PyObject *args, PyObject *kwds)
{
    return loadStatuses(self, args, kwds, QVRX_IATTR_ROWS, QVRX_IATTR_COLS, QVRXloadpresolvebasis);
}

// The maps have the size of the presolved problem, one entry for each row and column left in it.
// They are returned as plain integers and not as constraint or variable objects. The null in place
// of the legacy names means there is one set of keywords.
PyObject *QVRX_PY_getpresolvemap(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"rowmap", "colmap", nullptr};
    problem_s *p = qo_problem(self);
    int64_t m = 0, n = 0;
    if (!qo_intattrib(p, QVRX_IATTR_ROWS, &m) || !qo_intattrib(p, QVRX_IATTR_COLS, &n))
        return qo_result(self, nullptr);
    PyObject *rowList = nullptr, *colList = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OO", kw, nullptr, &rowList, &colList)) return nullptr;
    // Unlike getpresolvebasis, both lists are required here, which is why the arrays below are
    // allocated without a condition.
    if (qo_none(rowList) || qo_none(colList)) {
        qo_PyErr_MissingArgs("rowmap", "colmap", nullptr);
        return nullptr;
    }
    qo_TempArray<int> rm, cm;
    if (!qo_allocIf(true, rm, m) || !qo_allocIf(true, cm, n)) return nullptr;
    QVRXprob prob = p->prob;
    const bool ok = qo_released([&] { return QVRXgetpresolvemap(prob, rm.get(), cm.get()); }) &&
                    conv_arr2obj(p, m, rm.get(), rowList, QO_INT32) == 0 &&
                    conv_arr2obj(p, n, cm.get(), colList, QO_INT32) == 0;
    return qo_done(self, ok);
}

// Takes a row given in original columns and fills colind and rowcoef with its presolved form. The
// new right-hand side and the status come back as a tuple.
PyObject *QVRX_PY_presolverow(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"rowtype", "origcolind", "origrowcoef", "origrhs", "maxcoefs", "colind",
                                     "rowcoef", nullptr};
    static const char *const legacy[] = {"qrtype", "mcolso", "dvalo", "drhso", "maxcoeffs", "mcolsp", "dvalp",
                                         nullptr};
    int rowtype = 0; /* "C" stores the character's code point as an int */
    PyObject *origcol = nullptr, *origcoef = nullptr, *colList = nullptr, *coefList = nullptr;
    double origrhs = 0.0;
    int maxcoefs = 0;
    if (!qo_ParseTupleAndKeywords(args, kwds, "COOdiOO", kw, legacy, &rowtype, &origcol, &origcoef, &origrhs,
                                  &maxcoefs, &colList, &coefList))
        return nullptr;
    if (qo_none(origcol) || qo_none(origcoef) || qo_none(colList) || qo_none(coefList)) {
        qo_PyErr_MissingArgs("origcolind", "origrowcoef", "colind", "rowcoef", nullptr);
        return nullptr;
    }
    // The value is cut to a char for the optimizer, so a larger code point would turn into another
    // character: 0x20AC would become 0xAC.
    if (rowtype > 0xFF) return qo_interfaceError("The row type must be one character of one byte");
    problem_s *p = qo_problem(self);
    int64_t n = -1, cols = 0;
    qo_TempArray<int> ocols, pcols;
    qo_TempArray<double> ocoef, pcoef;
    // n starts at -1 because the row's length is not known beforehand. The first conversion
    // supplies it, and the second uses the same n, so that indices and coefficients are of one
    // length.
    if (qo_convert(p, &n, origcol, ocols, QO_COL) != 0 || qo_convert(p, &n, origcoef, ocoef, QO_DOUBLE) != 0)
        return nullptr;
    if (!qo_intattrib(p, QVRX_IATTR_COLS, &cols)) return qo_result(self, nullptr);
    /* Room for every column, and for maxcoefs entries when that is more. */
    const int64_t room = std::max<int64_t>(cols, maxcoefs);
    if (!qo_allocIf(true, pcols, room) || !qo_allocIf(true, pcoef, room)) return nullptr;
    int count = 0, status = 0;
    double rhs = 0.0;
    QVRXprob prob = p->prob;
    if (!qo_released([&] {
            return QVRXpresolverow(prob, static_cast<char>(rowtype), static_cast<int>(n), ocols.get(), ocoef.get(), origrhs, maxcoefs,
                                   &count, pcols.get(), pcoef.get(), &rhs, &status);
        }))
        return qo_result(self, nullptr);
    // count may exceed what was asked for, so the copy is limited by maxcoefs and by the size of
    // the arrays: with count 6, maxcoefs 4 and room 10, 4 entries are converted. A negative value
    // gives none.
    const int64_t items = std::max<int64_t>(0, std::min<int64_t>(std::min<int64_t>(count, maxcoefs), room));
    if (conv_arr2obj(p, items, pcols.get(), colList, QO_INT32) != 0 ||
        conv_arr2obj(p, items, pcoef.get(), coefList, QO_DOUBLE) != 0)
        return nullptr;
    return Py_BuildValue("(di)", rhs, status);
}

// Works on the original problem, so the lists are measured against its rows and columns even while
// a presolved problem is present.
PyObject *QVRX_PY_scale(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"rowscale", "colscale", nullptr};
    static const char *const legacy[] = {"mrscal", "mcscal", nullptr};
    problem_s *p = qo_problem(self);
    int64_t m = 0, n = 0;
    if (!qo_intattrib(p, QVRX_IATTR_ORIGINALROWS, &m) || !qo_intattrib(p, QVRX_IATTR_ORIGINALCOLS, &n))
        return qo_result(self, nullptr);
    PyObject *rowList = nullptr, *colList = nullptr;
    // Both lists are optional: one that is left out reaches qo_convert as a null pointer, and
    // there is no refusal of None as in the basis functions.
    if (!qo_ParseTupleAndKeywords(args, kwds, "|OO", kw, legacy, &rowList, &colList)) return nullptr;
    qo_TempArray<int> rs, cs;
    if (qo_convert(p, &m, rowList, rs, QO_INT32) != 0 || qo_convert(p, &n, colList, cs, QO_INT32) != 0)
        return nullptr;
    QVRXprob prob = p->prob;
    return qo_done(self, qo_released([&] { return QVRXscale(prob, rs.get(), cs.get()); }));
}
