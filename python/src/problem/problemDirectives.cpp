/*
 * problemDirectives.cpp -- sets of columns and rows handed to the optimizer
 * for the MIP search: branching directives and their files, delayed rows,
 * model cuts, vectors presolve must keep, indicator settings of rows.
 * Each method converts its sequences (the first fixes the length the
 * others must have) and passes them on; an argument left out is NULL.
 */
#include "../core/coreAllocator.h"
#include "../core/coreParse.h"
#include "problemCall.h"
#include "problemConvert.h"
#include "problemMethods.h"
#include "problemType.h"
#include "qvrx.h"

namespace {

/* loaddirs and loadpresolvedirs: the optimizer is called with the lock
 * held, as both directive loaders are. */
PyObject *loadDirectives(PyObject *self, PyObject *args, PyObject *kwds,
                         int (*call)(QVRXprob, int, const int[], const int[], const char[], const double[],
                                     const double[]))
{
    // The two name lists run in parallel: an entry of legacy is the other keyword for the argument
    // at the same position in kw, so colind pairs with mcols and downpseudo with ddpc. Both must
    // keep the order of the format and of the pointers after it.
    static const char *const kw[] = {"colind", "priority", "dir", "uppseudo", "downpseudo", nullptr};
    static const char *const legacy[] = {"mcols", "mpri", "qbr", "dupc", "ddpc", nullptr};
    PyObject *colind = nullptr, *priority = nullptr, *dir = nullptr, *up = nullptr, *down = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "O|OOOO", kw, legacy, &colind, &priority, &dir, &up, &down))
        return nullptr;
    // The format makes colind required but does not refuse None, so that case is turned into a
    // missing argument error here.
    if (qo_none(colind)) {
        qo_PyErr_MissingArgs(kw[0], nullptr);
        return nullptr;
    }
    problem_s *p = qo_problem(self);
    // -1 says that no length is fixed yet. With colind [4, 7, 9] the first conversion sets n to 3,
    // and a priority list must then have 3 entries as well.
    int64_t n = -1;
    qo_TempArray<int> cols, pri;
    qo_TempArray<char> dirs;
    qo_TempArray<double> ups, downs;
    // colind is converted first because it is the one list that must be there, so the length comes
    // from the columns and not from an optional list. The chain stops at the first failure, and
    // the conversions after it are not tried.
    if (qo_convert(p, &n, colind, cols, QO_COL) != 0 || qo_convert(p, &n, priority, pri, QO_INT32) != 0 ||
        qo_convert(p, &n, dir, dirs, QO_CHAR) != 0 || qo_convert(p, &n, up, ups, QO_DOUBLE) != 0 ||
        qo_convert(p, &n, down, downs, QO_DOUBLE) != 0)
        return qo_result(self, nullptr);
    QVRXprob prob = p->prob;
    return qo_done(self, qo_held([&] {
                       // The count is 64 bits wide in the conversions, but the optimizer takes an
                       // int. Lists that were left out arrive as NULL in their fixed places.
                       return call(prob, static_cast<int>(n), cols.get(), pri.get(), dirs.get(), ups.get(),
                                   downs.get());
                   }));
}

/* loaddelayedrows and loadmodelcuts: one required list of rows. */
PyObject *rowList(PyObject *self, PyObject *args, PyObject *kwds, int (*call)(QVRXprob, int, const int[]))
{
    static const char *const kw[] = {"rowind", nullptr};
    static const char *const legacy[] = {"mrows", nullptr};
    PyObject *rowind = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "O", kw, legacy, &rowind)) return nullptr;
    // None passes the "O" of the format, so it has to be caught here; otherwise the optimizer
    // would be called without a list of rows.
    if (qo_none(rowind)) {
        qo_PyErr_MissingArgs(kw[0], nullptr);
        return nullptr;
    }
    problem_s *p = qo_problem(self);
    int64_t n = -1;
    qo_TempArray<int> rows;
    if (qo_convert(p, &n, rowind, rows, QO_ROW) != 0) return qo_result(self, nullptr);
    // The handle is copied to a local first, so the lambda does not read the Python object while
    // the lock is released.
    QVRXprob prob = p->prob;
    // The lock is released for this call, unlike in loadDirectives. The lambda may therefore touch
    // plain C data only: the handle, the count and the converted array.
    return qo_done(self, qo_released([&] { return call(prob, static_cast<int>(n), rows.get()); }));
}

/* readdirs and writedirs: a file name. */
PyObject *directiveFile(PyObject *self, PyObject *args, PyObject *kwds, int (*call)(QVRXprob, const char *))
{
    static const char *const kw[] = {"filename", nullptr};
    const char *filename = nullptr;
    // No legacy names are passed here. The text of filename belongs to the Python string in the
    // caller's arguments, which outlives the call below, so no copy is made.
    if (!qo_ParseTupleAndKeywords(args, kwds, "s", kw, nullptr, &filename)) return nullptr;
    QVRXprob prob = qo_problem(self)->prob;
    return qo_done(self, qo_released([&] { return call(prob, filename); }));
}

} // namespace

// Does not go through loadDirectives, because dir is a list of integers here and a list of
// characters there, and because this call runs with the lock released.
PyObject *QVRX_PY_loadbranchdirs(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"colind", "dir", nullptr};
    static const char *const legacy[] = {"mcols", "mbranch", nullptr};
    PyObject *colind = nullptr, *dir = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "O|O", kw, legacy, &colind, &dir)) return nullptr;
    if (qo_none(colind)) {
        qo_PyErr_MissingArgs(kw[0], nullptr);
        return nullptr;
    }
    problem_s *p = qo_problem(self);
    int64_t n = -1;
    qo_TempArray<int> cols, dirs;
    // colind fixes the length again: two columns need two directions. When dir is left out, n
    // still holds the number of columns and the optimizer gets NULL for the directions.
    if (qo_convert(p, &n, colind, cols, QO_COL) != 0 || qo_convert(p, &n, dir, dirs, QO_INT32) != 0)
        return qo_result(self, nullptr);
    QVRXprob prob = p->prob;
    return qo_done(self,
                   qo_released([&] { return QVRXloadbranchdirs(prob, static_cast<int>(n), cols.get(), dirs.get()); }));
}

// Shares its parsing with loadpresolvedirs; the two differ only in the optimizer function they
// hand over, so a change in loadDirectives affects both.
PyObject *QVRX_PY_loaddirs(PyObject *self, PyObject *args, PyObject *kwds)
{
    return loadDirectives(self, args, kwds, QVRXloaddirs);
}

PyObject *QVRX_PY_loadpresolvedirs(PyObject *self, PyObject *args, PyObject *kwds)
{
    return loadDirectives(self, args, kwds, QVRXloadpresolvedirs);
}

PyObject *QVRX_PY_readdirs(PyObject *self, PyObject *args, PyObject *kwds)
{
    return directiveFile(self, args, kwds, QVRXreaddirs);
}

PyObject *QVRX_PY_writedirs(PyObject *self, PyObject *args, PyObject *kwds)
{
    return directiveFile(self, args, kwds, QVRXwritedirs);
}

// Shares rowList with loadmodelcuts, so both refuse a None list and both run with the lock
// released.
PyObject *QVRX_PY_loaddelayedrows(PyObject *self, PyObject *args, PyObject *kwds)
{
    return rowList(self, args, kwds, QVRXloaddelayedrows);
}

PyObject *QVRX_PY_loadmodelcuts(PyObject *self, PyObject *args, PyObject *kwds)
{
    return rowList(self, args, kwds, QVRXloadmodelcuts);
}

// Rows and columns are independent lists here, so they do not share a length: 3 rows may go with 5
// columns. Both arguments must be passed, but there is no None test, so None is a way to leave one
// list out.
PyObject *QVRX_PY_loadsecurevecs(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"rowind", "colind", nullptr};
    static const char *const legacy[] = {"mrow", "mcol", nullptr};
    PyObject *rowind = nullptr, *colind = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OO", kw, legacy, &rowind, &colind)) return nullptr;
    problem_s *p = qo_problem(self);
    /* Each list has a length of its own; a None list is NULL with -1. */
    int64_t nrows = -1, ncols = -1;
    qo_TempArray<int> rows, cols;
    if (qo_convert(p, &nrows, rowind, rows, QO_ROW) != 0 || qo_convert(p, &ncols, colind, cols, QO_COL) != 0)
        return qo_result(self, nullptr);
    QVRXprob prob = p->prob;
    return qo_done(self, qo_released([&] {
                       // Both counts come before both arrays in the optimizer's call, rows first
                       // in each pair.
                       return QVRXloadsecurevecs(prob, static_cast<int>(nrows), static_cast<int>(ncols), rows.get(),
                                                 cols.get());
                   }));
}

// The three lists describe the same rows position by position: entry i of colind and of complement
// belongs to entry i of rowind.
PyObject *QVRX_PY_setindicators(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"rowind", "colind", "complement", nullptr};
    static const char *const legacy[] = {"mrows", "inds", "comps", nullptr};
    PyObject *rowind = nullptr, *colind = nullptr, *complement = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OOO", kw, legacy, &rowind, &colind, &complement)) return nullptr;
    problem_s *p = qo_problem(self);
    /* The first list given fixes the length. */
    int64_t n = -1;
    qo_TempArray<int> rows, cols, comps;
    if (qo_convert(p, &n, rowind, rows, QO_ROW) != 0 || qo_convert(p, &n, colind, cols, QO_COL) != 0 ||
        qo_convert(p, &n, complement, comps, QO_INT32) != 0)
        return qo_result(self, nullptr);
    QVRXprob prob = p->prob;
    return qo_done(self, qo_released([&] {
                       // When all three lists are None, n is still -1, and the optimizer is given
                       // a count of 0 instead. With rowind [2, 5] the count is 2.
                       return QVRXsetindicators(prob, static_cast<int>(n < 0 ? 0 : n), rows.get(), cols.get(),
                                                comps.get());
                   }));
}
