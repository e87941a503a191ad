/*
 * problemCalc.cpp -- queries of columns, types, the basis and MIP entities,
 * and the optimizer's calculations on given vectors: objective values,
 * slacks, reduced costs, solution information, basis stability, ranges of
 * bounds and duals, and solves with the basis matrix. Every vector given
 * must have exactly as many values as the optimizer reads (one per column
 * or per row of the current counts).
 */
#include <algorithm>

#include "../core/coreAllocator.h"
#include "../core/coreErrors.h"
#include "../core/coreExceptions.h"
#include "../core/coreParse.h"
#include "problemCall.h"
#include "problemCallbacks.h"
#include "problemConvert.h"
#include "problemMethods.h"
#include "problemQuery.h"
#include "problemType.h"
#include "qvrx.h"

namespace {

/* A vector of doubles of exactly the count of attribute countId (None:
 * none at all). */
bool vectorOf(problem_s *p, PyObject *object, int countId, qo_TempArray<double> &out, int64_t *count)
{
    // The count read here is the exact length the conversion then insists on. qo_intattrib only
    // answers false on failure, so the exception is set at once, which lets callers return nullptr
    // without a further step.
    if (!qo_intattrib(p, countId, count)) {
        setQvrxErrIfNull(reinterpret_cast<PyObject *>(p), nullptr);
        return false;
    }
    // The count goes in already filled, so the conversion has a length to compare with; callers
    // that accept any length start it at -1 instead.
    return qo_convert(p, count, object, out, QO_DOUBLE) == 0;
}

/* calcobjective and calcobjn: the objective value at a solution. */
template <class F>
PyObject *objectiveAt(PyObject *self, PyObject *solution, F &&call)
{
    // Both callers meet here once their arguments are parsed. The callable has to take the problem
    // handle, the vector and a place for the value, and return 0 on success.
    problem_s *p = qo_problem(self);
    qo_TempArray<double> x;
    int64_t n = 0;
    // Without a solution the conversion is skipped and x stays empty, so the optimizer receives a
    // null pointer. Only calcobjn lets that happen, since calcobjective turns None away before it
    // gets here.
    if (!qo_none(solution) && !vectorOf(p, solution, QVRX_IATTR_ORIGINALCOLS, x, &n)) return nullptr;
    double value = 0.0;
    // The handle is copied while the interpreter lock is still held, because the lambda below runs
    // without it and should not reach into the Python object.
    QVRXprob prob = p->prob;
    if (!qo_released([&] { return call(prob, x.get(), &value); })) return qo_result(self, nullptr);
    return PyFloat_FromDouble(value);
}

/* btran and ftran: vec, one value per row, replaced by the result. */
PyObject *transform(PyObject *self, PyObject *args, PyObject *kwds, int (*call)(QVRXprob, double[]))
{
    static const char *const kw[] = {"vec", nullptr};
    PyObject *vec = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "O", kw, nullptr, &vec)) return nullptr;
    problem_s *p = qo_problem(self);
    qo_TempArray<double> v;
    int64_t m = 0;
    // The length is the current row count, QVRX_IATTR_ROWS, while the calculations on solutions
    // and duals further down measure against the original rows and columns.
    if (!vectorOf(p, vec, QVRX_IATTR_ROWS, v, &m)) return nullptr;
    // None passes the conversion and leaves no array behind, so a missing vec is noticed only
    // here, by the null pointer. The check must come before the solve, which works in place on
    // this array.
    if (v.get() == nullptr) {
        qo_PyErr_MissingArgs("vec", nullptr);
        return nullptr;
    }
    QVRXprob prob = p->prob;
    // The solve overwrites v, and only after it succeeds are the m values written back into the
    // caller's vec. A failed solve therefore leaves vec as it was. The lock stays held throughout.
    const bool ok = qo_held([&] { return call(prob, v.get()); }) && conv_arr2obj(p, m, v.get(), vec, QO_DOUBLE) == 0;
    return qo_done(self, ok);
}

// The lookup behind getattribinfo and getcontrolinfo, which differ only in the optimizer function
// they pass. The name is handed on as given, and the answer is a tuple of the id and the type; a
// nonzero return raises instead.
PyObject *caInfo(PyObject *self, PyObject *args, PyObject *kwds, int (*call)(QVRXprob, const char *, int *, int *))
{
    static const char *const kw[] = {"name", nullptr};
    const char *name = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "s", kw, nullptr, &name)) return nullptr;
    int id = 0, type = 0;
    QVRXprob prob = qo_problem(self)->prob;
    if (!qo_held([&] { return call(prob, name, &id, &type); })) return qo_result(self, nullptr);
    return Py_BuildValue("(ii)", id, type);
}

/* The lists of a two-call query: each given list gets an array. */
bool listsGiven(PyObject *const *lists, int n)
{
    // One usable list is enough, and an omitted argument counts the same as None. getcols uses
    // this to refuse a call that would have nowhere to put its results.
    for (int k = 0; k < n; ++k)
        if (!qo_none(lists[k])) return true;
    return false;
}

} // namespace

PyObject *QVRX_PY_basisstability(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"type", "norm", "scaled", nullptr};
    // The legacy names stand in the same positions as those in kw, so ifscaled fills the same
    // variable as scaled. The two arrays must keep equal length and order when a parameter is
    // added.
    static const char *const legacy[] = {"type", "norm", "ifscaled", nullptr};
    int type = 0, norm = 0, scaled = 0;
    if (!qo_ParseTupleAndKeywords(args, kwds, "iii", kw, legacy, &type, &norm, &scaled)) return nullptr;
    double value = 0.0;
    QVRXprob prob = qo_problem(self)->prob;
    // The three integers reach the optimizer as given, with no range check here; a value it
    // rejects comes back as a nonzero return and is raised through qo_result.
    if (!qo_released([&] { return QVRXbasisstability(prob, type, norm, scaled, &value); }))
        return qo_result(self, nullptr);
    return PyFloat_FromDouble(value);
}

PyObject *QVRX_PY_bndsa(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"colind", "lblower", "lbupper", "ublower", "ubupper", nullptr};
    static const char *const legacy[] = {"mindex", "lblower", "lbupper", "ublower", "ubupper", nullptr};
    // The four outputs keep one fixed order: lower bound ranges first, then upper bound ranges,
    // each as lower and upper end. The arrays, the optimizer call and the write-back loop all rely
    // on it.
    PyObject *colind = nullptr, *out[4] = {nullptr, nullptr, nullptr, nullptr};
    if (!qo_ParseTupleAndKeywords(args, kwds, "O|OOOO", kw, legacy, &colind, &out[0], &out[1], &out[2], &out[3]))
        return nullptr;
    // This test has to precede the size test below, because PyList_GET_SIZE does not check the
    // type of what it is given.
    if (!PyList_Check(colind)) {
        PyErr_Format(qpy_interf_exc, "Parameter \"%s\" of problem.bndsa must be a list", "colind");
        return nullptr;
    }
    if (PyList_GET_SIZE(colind) == 0) {
        PyErr_Format(qpy_interf_exc, "Parameter \"%s\" is an empty list", "colind");
        return nullptr;
    }
    // An omitted output and an explicit None are both accepted. Wrong types are refused before the
    // optimizer is called, so the ranging is not run for results that could not be delivered.
    for (PyObject *o : out)
        if (o != nullptr && o != Py_None && !PyList_Check(o)) {
            PyErr_Format(qpy_interf_exc,
                         "Parameters \"%s\", \"%s\", etc. of problem.bndsa must be a None or a list, possibly empty",
                         "lblower", "lbupper");
            return nullptr;
        }
    problem_s *p = qo_problem(self);
    // Minus one means that no length is expected. The conversion stores the number of columns it
    // found, and that number sizes the four result arrays and is passed to the optimizer.
    int64_t n = -1;
    qo_TempArray<int> cols;
    if (qo_convert(p, &n, colind, cols, QO_COL) != 0) return nullptr;
    // All four arrays are allocated whichever lists were given, so the optimizer always has four
    // places to write; what the caller did not ask for is sorted out in the write-back.
    qo_TempArray<double> v[4];
    for (auto &a : v)
        if (!qo_allocIf(true, a, n)) return nullptr;
    QVRXprob prob = p->prob;
    if (!qo_released([&] {
            return QVRXbndsa(prob, static_cast<int>(n), cols.get(), v[0].get(), v[1].get(), v[2].get(), v[3].get());
        }))
        return qo_result(self, nullptr);
    // Array k belongs to output k. The lists are filled one after the other, so a failure at the
    // third leaves the first two already filled.
    for (int k = 0; k < 4; ++k)
        if (conv_arr2obj(p, n, v[k].get(), out[k], QO_DOUBLE) != 0) return nullptr;
    Py_RETURN_NONE;
}

PyObject *QVRX_PY_btran(PyObject *self, PyObject *args, PyObject *kwds)
{
    // Parsing, the length check and the write-back into vec are all in transform; only the
    // optimizer function differs from ftran.
    return transform(self, args, kwds, QVRXbtran);
}

PyObject *QVRX_PY_ftran(PyObject *self, PyObject *args, PyObject *kwds)
{
    return transform(self, args, kwds, QVRXftran);
}

PyObject *QVRX_PY_calcobjective(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"solution", nullptr};
    PyObject *solution = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "O", kw, nullptr, &solution)) return nullptr;
    // The format makes the argument mandatory, but None still satisfies it, and objectiveAt would
    // pass None on as a null vector. It is therefore refused here.
    if (qo_none(solution)) {
        qo_PyErr_MissingArgs("solution", nullptr);
        return nullptr;
    }
    return objectiveAt(self, solution, QVRXcalcobjective);
}

PyObject *QVRX_PY_calcobjn(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"objidx", "solution", nullptr};
    int objidx = 0;
    PyObject *solution = nullptr;
    // Only the objective index is mandatory. With solution left out, objectiveAt passes a null
    // vector and leaves it to the optimizer which point is evaluated.
    if (!qo_ParseTupleAndKeywords(args, kwds, "i|O", kw, nullptr, &objidx, &solution)) return nullptr;
    // The index is captured by value to give the call the three-argument form objectiveAt expects.
    return objectiveAt(self, solution, [objidx](QVRXprob prob, const double *x, double *v) {
        return QVRXcalcobjn(prob, objidx, x, v);
    });
}

PyObject *QVRX_PY_calcreducedcosts(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"duals", "solution", "djs", nullptr};
    static const char *const legacy[] = {"duals", "solution", "calculateddjs", nullptr};
    PyObject *duals = nullptr, *solution = nullptr, *djs = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OOO", kw, legacy, &duals, &solution, &djs)) return nullptr;
    // Duals are the input and djs receives the result, so neither can be missing. The solution may
    // be None, and the optimizer then gets a null pointer for it.
    if (qo_none(duals) || qo_none(djs)) {
        qo_PyErr_MissingArgs("duals", "djs", nullptr);
        return nullptr;
    }
    problem_s *p = qo_problem(self);
    qo_TempArray<double> y, x, d;
    int64_t m = 0, n = 0;
    // The column count is read again on its own because the vectorOf call that would fill n is
    // skipped when solution is None. With 3 columns and no solution, n is still 0 after the second
    // test and becomes 3 in the third, just in time to size d.
    if (!vectorOf(p, duals, QVRX_IATTR_ORIGINALROWS, y, &m) ||
        (!qo_none(solution) && !vectorOf(p, solution, QVRX_IATTR_ORIGINALCOLS, x, &n)) ||
        !qo_intattrib(p, QVRX_IATTR_ORIGINALCOLS, &n) || !qo_allocIf(true, d, n))
        return qo_result(self, nullptr);
    QVRXprob prob = p->prob;
    // The reduced costs land in d first and reach the caller's djs only when the calculation
    // succeeded.
    const bool ok = qo_released([&] { return QVRXcalcreducedcosts(prob, y.get(), x.get(), d.get()); }) &&
                    conv_arr2obj(p, n, d.get(), djs, QO_DOUBLE) == 0;
    return qo_done(self, ok);
}

PyObject *QVRX_PY_calcslacks(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"solution", "slacks", nullptr};
    static const char *const legacy[] = {"solution", "calculatedslacks", nullptr};
    PyObject *solution = nullptr, *slacks = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OO", kw, legacy, &solution, &slacks)) return nullptr;
    if (qo_none(solution) || qo_none(slacks)) {
        qo_PyErr_MissingArgs("solution", "slacks", nullptr);
        return nullptr;
    }
    problem_s *p = qo_problem(self);
    qo_TempArray<double> x, s;
    int64_t n = 0, m = 0;
    // Input and output have different lengths: the solution has one value per original column, the
    // slacks one per original row. With 4 columns and 2 rows, solution must hold 4 values and
    // slacks receives 2.
    if (!vectorOf(p, solution, QVRX_IATTR_ORIGINALCOLS, x, &n) || !qo_intattrib(p, QVRX_IATTR_ORIGINALROWS, &m) ||
        !qo_allocIf(true, s, m))
        return qo_result(self, nullptr);
    QVRXprob prob = p->prob;
    const bool ok = qo_released([&] { return QVRXcalcslacks(prob, x.get(), s.get()); }) &&
                    conv_arr2obj(p, m, s.get(), slacks, QO_DOUBLE) == 0;
    return qo_done(self, ok);
}

PyObject *QVRX_PY_calcsolinfo(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"solution", "duals", "property", nullptr};
    static const char *const legacy[] = {"solution", "dual", "property", nullptr};
    PyObject *solution = nullptr, *duals = nullptr;
    int property = 0;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OOi", kw, legacy, &solution, &duals, &property)) return nullptr;
    if (qo_none(solution) || qo_none(duals)) {
        qo_PyErr_MissingArgs("solution", "duals", nullptr);
        return nullptr;
    }
    problem_s *p = qo_problem(self);
    qo_TempArray<double> x, y;
    int64_t n = 0, m = 0;
    // When a vector is refused, its exception is already pending, and qo_result keeps a pending
    // exception rather than replacing it with the optimizer's last error.
    if (!vectorOf(p, solution, QVRX_IATTR_ORIGINALCOLS, x, &n) || !vectorOf(p, duals, QVRX_IATTR_ORIGINALROWS, y, &m))
        return qo_result(self, nullptr);
    double value = 0.0;
    QVRXprob prob = p->prob;
    // The property number selects what is computed and is passed on unchecked; whichever it is,
    // the answer is a single double.
    if (!qo_released([&] { return QVRXcalcsolinfo(prob, x.get(), y.get(), property, &value); }))
        return qo_result(self, nullptr);
    return PyFloat_FromDouble(value);
}

PyObject *QVRX_PY_crossoverlpsol(PyObject *self, PyObject *, PyObject *)
{
    int status = 0;
    QVRXprob prob = qo_problem(self)->prob;
    /* A solve of its own, in the solve frame. */
    if (!qo_solve(qo_problem(self), [&] { return QVRXcrossoverlpsol(prob, &status); }))
        return qo_result(self, nullptr);
    // The return code of the call decides whether an exception is raised. The status is a separate
    // answer and goes to the caller uninterpreted.
    return PyLong_FromLong(status);
}

PyObject *QVRX_PY_dumpcontrols(PyObject *self, PyObject *, PyObject *)
{
    QVRXprob prob = qo_problem(self)->prob;
    // Success needs a zero return and no pending Python exception, so an error raised in a message
    // handler during the dump surfaces from this method.
    return qo_done(self, qo_released([&] { return QVRXdumpcontrols(prob); }));
}

PyObject *QVRX_PY_estimaterowdualranges(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"rowind", "iterlim", "mindual", "maxdual", nullptr};
    static const char *const legacy[] = {"rowIndices", "iterationLimit", "minDualActivity", "maxDualActivity",
                                         nullptr};
    PyObject *rowind = nullptr, *mindual = nullptr, *maxdual = nullptr;
    int iterlim = 0;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OiOO", kw, legacy, &rowind, &iterlim, &mindual, &maxdual))
        return nullptr;
    // The two output lists are mandatory although rowind may be None, which is dealt with after
    // its conversion.
    if (qo_none(mindual) || qo_none(maxdual)) {
        qo_PyErr_MissingArgs("rowind", "iterlim", "mindual", "maxdual", nullptr);
        return nullptr;
    }
    problem_s *p = qo_problem(self);
    int64_t n = -1;
    qo_TempArray<int> rows;
    qo_TempArray<double> lo, up;
    if (qo_convert(p, &n, rowind, rows, QO_ROW) != 0) return nullptr;
    // None for rowind gives no array, so the count is set to 0 explicitly; otherwise the starting
    // -1 could go on as an array size and as the count given to the optimizer.
    if (rows.get() == nullptr) n = 0;
    if (!qo_allocIf(true, lo, n) || !qo_allocIf(true, up, n)) return nullptr;
    QVRXprob prob = p->prob;
    // Both result arrays follow the order of rowind: entry k of each belongs to the k-th row
    // given. The lists are written only after the call succeeded, mindual first.
    const bool ok = qo_released([&] {
        return QVRXestimaterowdualranges(prob, static_cast<int>(n), rows.get(), iterlim, lo.get(), up.get());
    }) && conv_arr2obj(p, n, lo.get(), mindual, QO_DOUBLE) == 0 && conv_arr2obj(p, n, up.get(), maxdual, QO_DOUBLE) == 0;
    return qo_done(self, ok);
}

PyObject *QVRX_PY_getattribinfo(PyObject *self, PyObject *args, PyObject *kwds)
{
    return caInfo(self, args, kwds, QVRXgetattribinfo);
}

PyObject *QVRX_PY_getcontrolinfo(PyObject *self, PyObject *args, PyObject *kwds)
{
    return caInfo(self, args, kwds, QVRXgetcontrolinfo);
}

PyObject *QVRX_PY_getbasis(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"rowstat", "colstat", nullptr};
    static const char *const legacy[] = {"rstatus", "cstatus", nullptr};
    PyObject *rowList = nullptr, *colList = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OO", kw, legacy, &rowList, &colList)) return nullptr;
    problem_s *p = qo_problem(self);
    int64_t m = 0, n = 0;
    qo_TempArray<int> rs, cs;
    // Both counts are read even if only one list is wanted, since they size the arrays and later
    // tell the write-back how many statuses to copy.
    if (!qo_intattrib(p, QVRX_IATTR_ORIGINALROWS, &m) || !qo_intattrib(p, QVRX_IATTR_ORIGINALCOLS, &n))
        return qo_result(self, nullptr);
    // A list that was not given gets no array, so its pointer stays null in the optimizer call and
    // that half of the basis is not delivered.
    if (!qo_allocIf(!qo_none(rowList), rs, m) || !qo_allocIf(!qo_none(colList), cs, n)) return nullptr;
    QVRXprob prob = p->prob;
    const bool ok = qo_held([&] { return QVRXgetbasis(prob, rs.get(), cs.get()); }) &&
                    conv_arr2obj(p, m, rs.get(), rowList, QO_INT32) == 0 &&
                    conv_arr2obj(p, n, cs.get(), colList, QO_INT32) == 0;
    return qo_done(self, ok);
}

PyObject *QVRX_PY_getbasisval(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"row", "col", nullptr};
    static const char *const legacy[] = {"row", "column", nullptr};
    PyObject *rowObj = nullptr, *colObj = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OO", kw, legacy, &rowObj, &colObj)) return nullptr;
    problem_s *p = qo_problem(self);
    // Minus one stays in place for whichever of the two was given as None, so the optimizer is not
    // handed a valid index by accident.
    int row = -1, col = -1;
    if ((!qo_none(rowObj) && ObjInt2int(rowObj, p, &row, QO_ROW) != 0) ||
        (!qo_none(colObj) && ObjInt2int(colObj, p, &col, QO_COL) != 0))
        return nullptr;
    int rs = 0, cs = 0;
    QVRXprob prob = p->prob;
    if (!qo_released([&] {
            // The pointer is null for the part not asked for. With row 2 and col None the call
            // receives 2, -1, the address of rs and a null pointer.
            return QVRXgetbasisval(prob, row, col, qo_none(rowObj) ? nullptr : &rs, qo_none(colObj) ? nullptr : &cs);
        }))
        return qo_result(self, nullptr);
    // The tuple has two items in every case. The one not asked for keeps its initial 0, which then
    // says nothing about a basis status.
    return Py_BuildValue("(ii)", rs, cs);
}

PyObject *QVRX_PY_getcoef(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"row", "col", nullptr};
    static const char *const legacy[] = {"irow", "icol", nullptr};
    PyObject *rowObj = nullptr, *colObj = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OO", kw, legacy, &rowObj, &colObj)) return nullptr;
    problem_s *p = qo_problem(self);
    int row = 0, col = 0;
    // Both positions are needed for a coefficient, so None has no special meaning here, unlike in
    // getbasisval, and is left to the index conversion.
    if (ObjInt2int(rowObj, p, &row, QO_ROW) != 0 || ObjInt2int(colObj, p, &col, QO_COL) != 0) return nullptr;
    double value = 0.0;
    QVRXprob prob = p->prob;
    if (!qo_released([&] { return QVRXgetcoef(prob, row, col, &value); })) return qo_result(self, nullptr);
    return PyFloat_FromDouble(value);
}

PyObject *QVRX_PY_getcols(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"start", "rowind", "rowcoef", "maxcoefs", "first", "last", nullptr};
    static const char *const legacy[] = {"mstart", "mrwind", "dmatval", "size", "first", "last", nullptr};
    PyObject *startList = nullptr, *indexList = nullptr, *coefList = nullptr, *first = nullptr, *last = nullptr;
    long long maxcoefs = 0;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OOOLOO", kw, legacy, &startList, &indexList, &coefList, &maxcoefs,
                                  &first, &last))
        return nullptr;
    PyObject *const lists[] = {startList, indexList, coefList};
    if (!listsGiven(lists, 3)) {
        PyErr_Format(qpy_interf_exc, "Must provide at least one of arguments %s, %s, %s", "start", "rowind",
                     "rowcoef");
        return nullptr;
    }
    problem_s *p = qo_problem(self);
    int f = 0, l = 0;
    int64_t count = 0;
    // The range conversion settles both ends and the number of columns between them; the count
    // sizes the start array, while the ends go to the optimizer.
    if (qo_range(p, first, last, QO_COL, &f, &l, &count) != 0) return nullptr;
    if (count <= 0) return qo_interfaceError("Empty range of columns requested");
    QVRXprob prob = p->prob;
    int64_t nz = 0;
    // A first call with null arrays only asks how many coefficients the range holds, so that the
    // arrays can be sized before the second call fills them.
    if (!qo_released([&] { return QVRXgetcols64(prob, nullptr, nullptr, nullptr, maxcoefs, &nz, f, l); }))
        return qo_result(self, nullptr);
    // Columns without coefficients end the query here, and the caller's lists are left as they
    // were.
    if (nz == 0) Py_RETURN_NONE;
    // The limit is lowered to what exists but never raised. With 12 coefficients, a limit of 100
    // becomes 12, while a limit of 5 stays 5.
    if (nz < maxcoefs) maxcoefs = nz;
    qo_TempArray<int64_t> start;
    qo_TempArray<int> index;
    qo_TempArray<double> coef;
    // The start array has one entry more than there are columns, so that the last column also has
    // an end: 3 columns take 4 entries. Index and coefficient arrays have room for all nz items,
    // even under a smaller limit.
    if (!qo_allocIf(!qo_none(startList), start, count + 1) || !qo_allocIf(!qo_none(indexList), index, nz) ||
        !qo_allocIf(!qo_none(coefList), coef, nz))
        return nullptr;
    if (!qo_released([&] { return QVRXgetcols64(prob, start.get(), index.get(), coef.get(), maxcoefs, &nz, f, l); }))
        return qo_result(self, nullptr);
    // The second call rewrites nz, so the number of items to copy is worked out again. A limit of
    // 5 with 12 coefficients copies 5, and a negative limit copies none.
    const int64_t items = std::max<int64_t>(0, std::min<int64_t>(maxcoefs, nz));
    const bool ok = conv_arr2obj(p, count + 1, start.get(), startList, QO_INT64) == 0 &&
                    conv_arr2obj(p, items, index.get(), indexList, QO_ROW) == 0 &&
                    conv_arr2obj(p, items, coef.get(), coefList, QO_DOUBLE) == 0;
    return ok ? Py_NewRef(Py_None) : nullptr;
}

PyObject *QVRX_PY_getcoltype(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"coltype", "first", "last", nullptr};
    PyObject *list = nullptr, *first = nullptr, *last = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OOO", kw, nullptr, &list, &first, &last)) return nullptr;
    if (qo_none(list)) {
        qo_PyErr_MissingArgs("coltype", nullptr);
        return nullptr;
    }
    problem_s *p = qo_problem(self);
    int f = 0, l = 0;
    int64_t n = 0;
    if (qo_range(p, first, last, QO_COL, &f, &l, &n) != 0) return nullptr;
    // The count sizes the array and must be positive, so an empty range is refused here rather
    // than answered with an empty list.
    if (n <= 0) return qo_interfaceError("Empty or invalid range of columns requested");
    qo_TempArray<char> types;
    if (!qo_allocIf(true, types, n)) return nullptr;
    QVRXprob prob = p->prob;
    // One character per column is fetched for the whole range, then copied to the list.
    const bool ok = qo_released([&] { return QVRXgetcoltype(prob, types.get(), f, l); }) &&
                    conv_arr2obj(p, n, types.get(), list, QO_CHAR) == 0;
    return qo_done(self, ok);
}

PyObject *QVRX_PY_getdirs(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"indices", "prios", "branchdirs", "uppseudo", "downpseudo", nullptr};
    static const char *const legacy[] = {"mcols", "mpri", "qbr", "dupc", "ddpc", nullptr};
    PyObject *l[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    if (!qo_ParseTupleAndKeywords(args, kwds, "OOOOO", kw, legacy, &l[0], &l[1], &l[2], &l[3], &l[4]))
        return nullptr;
    problem_s *p = qo_problem(self);
    QVRXprob prob = p->prob;
    int n = 0;
    // The first call, with null arrays, yields only the number of directives.
    if (!qo_released([&] { return QVRXgetdirs(prob, &n, nullptr, nullptr, nullptr, nullptr, nullptr); }))
        return qo_result(self, nullptr);
    // This comes before the check of the lists, so a problem without directives accepts None for
    // any of them.
    if (n == 0) Py_RETURN_NONE;
    for (PyObject *o : l)
        if (qo_none(o)) return qo_interfaceError("Must provide arguments (as lists) to getdirs");
    qo_TempArray<int> cols, prios;
    qo_TempArray<char> dirs;
    qo_TempArray<double> up, down;
    if (!qo_allocIf(true, cols, n) || !qo_allocIf(true, prios, n) || !qo_allocIf(true, dirs, n) ||
        !qo_allocIf(true, up, n) || !qo_allocIf(true, down, n))
        return nullptr;
    // The optimizer writes its own count into this variable, so n keeps the room that was
    // allocated.
    int got = n;
    if (!qo_released([&] { return QVRXgetdirs(prob, &got, cols.get(), prios.get(), dirs.get(), up.get(), down.get()); }))
        return qo_result(self, nullptr);
    // The lock is released during both calls, so the count might differ between them; taking the
    // smaller one keeps the copies within the arrays.
    got = std::min(got, n);
    const bool ok = conv_arr2obj(p, got, cols.get(), l[0], QO_COL) == 0 &&
                    conv_arr2obj(p, got, prios.get(), l[1], QO_INT32) == 0 &&
                    conv_arr2obj(p, got, dirs.get(), l[2], QO_CHAR) == 0 &&
                    conv_arr2obj(p, got, up.get(), l[3], QO_DOUBLE) == 0 &&
                    conv_arr2obj(p, got, down.get(), l[4], QO_DOUBLE) == 0;
    return ok ? Py_NewRef(Py_None) : nullptr;
}

PyObject *QVRX_PY_getmipentities(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"coltype", "colind", "limit", "settype", "start", "setcols", "refval", nullptr};
    static const char *const legacy[] = {"qgtype", "mgcols", "dlim", "qstype", "msstart", "mscols", "dref", nullptr};
    problem_s *p = qo_problem(self);
    QVRXprob prob = p->prob;
    int nent = 0, nsets = 0;
    int64_t members = 0;
    // The counts are fetched before the arguments are parsed. The call reports entities and sets
    // only, so the total number of set members comes from an attribute.
    if (!qo_released([&] {
            return QVRXgetmipentities64(prob, &nent, &nsets, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
        }) ||
        !qo_intattrib(p, QVRX_IATTR_SETMEMBERS, &members))
        return qo_result(self, nullptr);
    if (nent == 0 && nsets == 0) Py_RETURN_NONE;
    PyObject *l[7] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    if (!qo_ParseTupleAndKeywords(args, kwds, "OOOOOOO", kw, legacy, &l[0], &l[1], &l[2], &l[3], &l[4], &l[5],
                                  &l[6]))
        return nullptr;
    qo_TempArray<char> coltype, settype;
    qo_TempArray<int> colind, setcols;
    qo_TempArray<double> limit, refval;
    qo_TempArray<int64_t> start;
    // Three lengths are in play: entities, sets and members over all sets. Two sets with 3 and 4
    // members give settype 2 entries, start 3, and setcols and refval 7 each. Lists given as None
    // get no array.
    if (!qo_allocIf(!qo_none(l[0]), coltype, nent) || !qo_allocIf(!qo_none(l[1]), colind, nent) ||
        !qo_allocIf(!qo_none(l[2]), limit, nent) || !qo_allocIf(!qo_none(l[3]), settype, nsets) ||
        !qo_allocIf(!qo_none(l[4]), start, nsets + 1) || !qo_allocIf(!qo_none(l[5]), setcols, members) ||
        !qo_allocIf(!qo_none(l[6]), refval, members))
        return nullptr;
    // The second call overwrites nent and nsets, so the sizes used for allocation are saved first.
    const int entRoom = nent, setRoom = nsets;
    if (!qo_released([&] {
            return QVRXgetmipentities64(prob, &nent, &nsets, coltype.get(), colind.get(), limit.get(), settype.get(),
                                        start.get(), setcols.get(), refval.get());
        }))
        return qo_result(self, nullptr);
    // Copy no more than was allocated, whatever the second call reported. The start list later
    // takes nsets + 1 entries, which this bound also keeps within its array.
    nent = std::min(nent, entRoom);
    nsets = std::min(nsets, setRoom);
    const bool ok = conv_arr2obj(p, nent, coltype.get(), l[0], QO_CHAR) == 0 &&
                    conv_arr2obj(p, nent, colind.get(), l[1], QO_INT32) == 0 &&
                    conv_arr2obj(p, nent, limit.get(), l[2], QO_DOUBLE) == 0 &&
                    conv_arr2obj(p, nsets, settype.get(), l[3], QO_CHAR) == 0 &&
                    conv_arr2obj(p, nsets + 1, start.get(), l[4], QO_INT64) == 0 &&
                    conv_arr2obj(p, members, setcols.get(), l[5], QO_COL) == 0 &&
                    conv_arr2obj(p, members, refval.get(), l[6], QO_DOUBLE) == 0;
    return ok ? Py_NewRef(Py_None) : nullptr;
}

PyObject *QVRX_PY_getiisdata(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"iis", "rowind", "colind", "contype", "bndtype", "duals", "djs",
                                     "isolationrows", "isolationcols", nullptr};
    static const char *const legacy[] = {"num", "miisrow", "miiscol", "constrainttype", "colbndtype", "duals", "rdcs",
                                         "isolationrows", "isolationcols", nullptr};
    int iis = 0;
    PyObject *l[8] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    if (!qo_ParseTupleAndKeywords(args, kwds, "i|OOOOOOOO", kw, legacy, &iis, &l[0], &l[1], &l[2], &l[3], &l[4],
                                  &l[5], &l[6], &l[7]))
        return nullptr;
    problem_s *p = qo_problem(self);
    QVRXprob prob = p->prob;
    int nr = 0, nc = 0;
    // With null arrays the call only reports how many rows and columns the chosen set has.
    if (!qo_released([&] {
            return QVRXgetiisdata(prob, iis, &nr, &nc, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr);
        }))
        return qo_result(self, nullptr);
    if (nr == 0 && nc == 0) Py_RETURN_NONE;
    qo_TempArray<int> rowind, colind;
    qo_TempArray<char> contype, bndtype, isorows, isocols;
    qo_TempArray<double> duals, djs;
    // Row and column data alternate in the argument order, and each array must take the matching
    // count: rowind, contype, duals and isorows have nr entries, the other four nc. Mixing them up
    // would overrun the shorter side.
    if (!qo_allocIf(!qo_none(l[0]), rowind, nr) || !qo_allocIf(!qo_none(l[1]), colind, nc) ||
        !qo_allocIf(!qo_none(l[2]), contype, nr) || !qo_allocIf(!qo_none(l[3]), bndtype, nc) ||
        !qo_allocIf(!qo_none(l[4]), duals, nr) || !qo_allocIf(!qo_none(l[5]), djs, nc) ||
        !qo_allocIf(!qo_none(l[6]), isorows, nr) || !qo_allocIf(!qo_none(l[7]), isocols, nc))
        return nullptr;
    const int rowRoom = nr, colRoom = nc;
    if (!qo_released([&] {
            return QVRXgetiisdata(prob, iis, &nr, &nc, rowind.get(), colind.get(), contype.get(), bndtype.get(),
                                  duals.get(), djs.get(), isorows.get(), isocols.get());
        }))
        return qo_result(self, nullptr);
    nr = std::min(nr, rowRoom);
    nc = std::min(nc, colRoom);
    // The chain stops at the first list that cannot be written, and the exception from that
    // conversion is returned directly, without asking the optimizer for an error.
    const bool ok = conv_arr2obj(p, nr, rowind.get(), l[0], QO_ROW) == 0 &&
                    conv_arr2obj(p, nc, colind.get(), l[1], QO_COL) == 0 &&
                    conv_arr2obj(p, nr, contype.get(), l[2], QO_CHAR) == 0 &&
                    conv_arr2obj(p, nc, bndtype.get(), l[3], QO_CHAR) == 0 &&
                    conv_arr2obj(p, nr, duals.get(), l[4], QO_DOUBLE) == 0 &&
                    conv_arr2obj(p, nc, djs.get(), l[5], QO_DOUBLE) == 0 &&
                    conv_arr2obj(p, nr, isorows.get(), l[6], QO_CHARCODE) == 0 &&
                    conv_arr2obj(p, nc, isocols.get(), l[7], QO_CHARCODE) == 0;
    return ok ? Py_NewRef(Py_None) : nullptr;
}
