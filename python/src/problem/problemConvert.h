/*
 * problemConvert.h -- arguments of the optimizer-bound methods into the
 * optimizer's C arrays and results back into the caller's lists; the map
 * between a problem's modelling objects and the optimizer's rows, columns
 * and sets; and the objects made for rows and columns that the low-level
 * methods add, which keep the problem's lists in step with the optimizer.
 */
#ifndef QUARVO_PROBLEM_CONVERT_H
#define QUARVO_PROBLEM_CONVERT_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <stdint.h>

#include "problemType.h"
#include "../core/coreAllocator.h"
#include "../core/coreErrors.h"

/* What each element of a conversion becomes. */
enum qo_kind {
    QO_ROW = 0,      /* int: a row (constraint, index or name) */
    QO_COL = 1,      /* int: a column (variable, index or name) */
    QO_SET = 2,      /* int: a set (SOS, index or name); single values only */
    QO_INT32 = 3,    /* int */
    QO_INT64 = 4,    /* int64_t */
    QO_DOUBLE = 5,   /* double */
    QO_CHAR = 6,     /* char: a str of one character */
    QO_CHARCODE = 7, /* char: an integer; back as the str of its value */
    QO_STRING = 8,   /* char *: a NUL-terminated copy on the default heap */
    QO_CUT = 9,      /* void *: the handle of a quarvo.poolcut */
    QO_OBJECT = 10,  /* void *: the handle of a quarvo.qvrxobject */
    QO_ROWCOL = 11,  /* int: rows, then columns (results only) */
};

/* The value of an integer; *fits false when it is beyond 64 bits. 0, or
 * -1 with an exception. */
int qo_integerValue(PyObject *o, long long *value, bool *fits);

/* One index: an integer or NumPy signed integer scalar (within 32 bits), a
 * name the optimizer knows, or the problem's variable (kind QO_COL),
 * constraint (QO_ROW) or SOS (QO_SET). 0, or -1 with an exception. */
int ObjInt2int(PyObject *value, problem_s *problem, int *out, int kind);

/* A list, tuple, iterator or other sequence (NumPy arrays included) into a
 * new array on the default heap, which the caller frees (for QO_STRING
 * each string too, see conv_free_strings). None or NULL gives no array and
 * leaves *length alone. A *length of 0 or more is the length the sequence
 * must have; otherwise it receives the length. An empty sequence gives an
 * array all the same. 0, or -1 with an exception and *out NULL. */
int conv_obj2arr(problem_s *problem, int64_t *length, PyObject *object, void **out, int kind);
/* Frees the strings of a QO_STRING array and the array. */
void conv_free_strings(char ***array, int64_t length);

/* length elements of the array into the caller's list: its first items
 * are replaced, it is cut or extended to exactly length items. A NULL
 * array, or a NULL or None target, does nothing. 0, or -1 with an
 * exception. */
int conv_arr2obj(problem_s *problem, int64_t length, const void *array, PyObject *target, int kind);

/* The constraint of row index, or the variable of column index - rows
 * - spare rows; a new reference, or NULL (without an exception when the
 * optimizer's counts could not be read). */
PyObject *convSeqToRowCol(problem_s *problem, int index);

/* 1 for a NumPy int64 ("long") scalar, else 0. */
int isNpyLongScalar(PyObject *object);

/* A conversion into a typed temporary array of the calling method. */
template <class T>
int qo_convert(problem_s *problem, int64_t *length, PyObject *object, qo_TempArray<T> &array, int kind)
{
    void *block = nullptr;
    const int rc = conv_obj2arr(problem, length, object, &block, kind);
    *array.cell() = static_cast<T *>(block);
    return rc;
}

/* addobj and chgobjn: the columns and coefficients of an objective, of
 * one length; a problem with nonlinear content readied for the change;
 * then call(optimizer handle, n, columns, coefficients), which tells
 * whether the optimizer took the change. None, or NULL with the error. */
template <class F>
PyObject *qo_objectiveChange(PyObject *self, PyObject *colind, PyObject *objcoef, F &&call)
{
    problem_s *p = reinterpret_cast<problem_s *>(self);
    int64_t n = -1;
    qo_TempArray<int> cols;
    qo_TempArray<double> coef;
    bool ok = qo_convert(p, &n, colind, cols, QO_COL) == 0 && qo_convert(p, &n, objcoef, coef, QO_DOUBLE) == 0 &&
              check_nl_unconstruct(p) == 0;
    ok = ok && call(p->prob, static_cast<int>(n), cols.get(), coef.get());
    PyObject *result = ok ? Py_NewRef(Py_None) : nullptr;
    setQvrxErrIfNull(self, result);
    return result;
}

/* ---- Objects for new rows and columns ----------------------------------------
 * Each returns 0, or -1 with an exception. Objects are made before the
 * optimizer is asked; qo_dropObjectsFrom takes them back when it refuses. */

/* Names rows first .. first + count - 1 in the optimizer with names[i]. */
int addRowNames(problem_s *problem, PyObject *names, int first, int count);
/* count fresh constraints, named from names when given, appended to the
 * problem's list and mapped to rows first, first + 1, ... */
int addRowsAsConstraints(problem_s *problem, PyObject *names, int first, int count);
/* Names columns first .. first + count - 1 in the optimizer and, with
 * types, gives them those column types. */
int addColNamesAndTypes(problem_s *problem, PyObject *names, const char *types, int first, int count);
/* count fresh variables appended to the problem's list and mapped to
 * columns first, first + 1, ...: named from names, typed from the list of
 * one-character strings types or, without it, from the entity arrays
 * (entity k is column first + entind[k] of type enttype[k], with threshold
 * limits[k] when limits is given). */
int addColsAsVariables(problem_s *problem, PyObject *names, PyObject *types, int nentities, const int *entind,
                       const char *enttype, const double *limits, int first, int count);

/* The lengths of a problem's lists of variables and constraints. */
struct qo_ObjectMark {
    Py_ssize_t vars;
    Py_ssize_t cons;
};
qo_ObjectMark qo_markObjects(problem_s *problem);
/* Takes back the variables and constraints appended after the mark, with
 * their map entries: the optimizer refused the rows or columns they stood
 * for. A pending exception is kept. */
void qo_dropObjectsFrom(problem_s *problem, qo_ObjectMark mark);
/* Removes the variables and constraints before the mark, with their map
 * entries, and every SOS: the optimizer's problem they belonged to has
 * been replaced by a load. */
void qo_dropObjectsBefore(problem_s *problem, qo_ObjectMark mark);

#endif
