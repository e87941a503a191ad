/*
 * problemBranchobj.cpp -- quarvo.branchobj: a branching object of the
 * optimizer, built from constraints on the problem's variables (a single
 * term becomes bounds, anything longer rows) or branch by branch, and read
 * back. A held branching object belongs to the Python object until it is
 * stored or handed to the optimizer.
 */
#include "problemBranchobj.h"

#include <vector>

#include "../core/coreAllocator.h"
#include "../core/coreErrors.h"
#include "../core/coreExceptions.h"
#include "../core/coreParse.h"
#include "../core/coreTypes.h"
#include "../maps/idMaps.h"
#include "../model/modelConstraint.h"
#include "../model/modelExpression.h"
#include "../model/modelLinmaps.h"
#include "../model/modelLinterm.h"
#include "../model/modelOperands.h"
#include "../model/modelVar.h"
#include "problemCall.h"
#include "problemCallbacks.h"
#include "problemConvert.h"
#include "problemType.h"
#include "qvrx.h"

namespace {

// Marks an absent bound. The half value serves as the cut-off in addBounds, where bounds are
// divided by a coefficient: 1e20 divided by 10 would otherwise come out as the finite-looking
// bound 1e19.
constexpr double kInfinite = 1e20, kHalfInfinite = 5e19;

branchobj_s *bo_of(PyObject *self)
{
    return reinterpret_cast<branchobj_s *>(self);
}

// Borrowed pointer. It is null until branchobj_init has run, but init sets the problem before the
// handle, so a method that has found a handle can rely on the problem too.
problem_s *problemOf(branchobj_s *bo)
{
    return reinterpret_cast<problem_s *>(bo->problem);
}

// Picks how column arguments and results are converted: as QO_COL when the flag is set, as plain
// 32-bit integers otherwise. The adders and the getters share this choice, so columns are read
// back in the form in which they were given.
int columnKind(branchobj_s *bo)
{
    return bo->isoriginal != 0 ? QO_COL : QO_INT32;
}

/* A failed optimizer call or a call without a handle, raised with the
 * branching object's own error. */
PyObject *boResult(PyObject *self, PyObject *result)
{
    setQvrxErrIfNull(self, result);
    return result;
}

// Returns true with SolverError already set, so a caller only has to return nullptr.
bool noHandle(PyObject *self)
{
    if (bo_of(self)->handle != nullptr) return false;
    PyErr_SetString(qpy_solver_exc, "The branching object holds no optimizer object (it was stored or handed over)");
    return true;
}

// Runs one optimizer call whose only result is success or failure, and answers None or raises.
// Callers may capture a null handle in the callable, because the check here comes before the
// callable is run.
template <class F>
PyObject *boCall(PyObject *self, F &&call)
{
    if (noHandle(self)) return nullptr;
    return boResult(self, qo_released(call) ? Py_NewRef(Py_None) : nullptr);
}

// The handle is destroyed while the problem it was created from is still referenced. After a store
// the handle is null, so an object that the optimizer owns is not destroyed a second time.
void branchobj_dealloc(PyObject *object)
{
    branchobj_s *self = bo_of(object);
    if (self->handle != nullptr) QVRX_bo_destroy(self->handle);
    self->handle = nullptr;
    Py_CLEAR(self->problem);
    Py_TYPE(object)->tp_free(object);
}

PyObject *branchobj_new(PyTypeObject *type, PyObject *, PyObject *)
{
    // tp_alloc zero-fills the record, so the handle and the problem start as null and an object
    // whose init never ran counts as one without a handle.
    branchobj_s *self = reinterpret_cast<branchobj_s *>(type->tp_alloc(type, 0));
    if (self != nullptr) self->isoriginal = 1;
    return reinterpret_cast<PyObject *>(self);
}

// Sets ModelError and returns -1, so that int-returning helpers can fail in a single return
// statement.
int modelError(const char *text)
{
    PyErr_SetString(qpy_model_exc, text);
    return -1;
}

/* The linear terms of a constraint's body: variables and coefficients, and
 * the constant. -1 with ModelError for a quadratic or nonlinear body. */
int linearParts(PyObject *body, int b, std::vector<PyObject *> &vars, std::vector<double> &coefs, double *constant)
{
    *constant = 0.0;
    if (qvr_is_var(body)) {
        // The vector takes no references. The pointers stay valid because the constraint's body
        // owns the variables and addBranch holds the constraints while it works.
        vars.push_back(body);
        coefs.push_back(1.0);
    } else if (qvr_is_linterm(body)) {
        vars.push_back(reinterpret_cast<linterm_s *>(body)->var);
        coefs.push_back(reinterpret_cast<linterm_s *>(body)->coef);
    } else if (qvr_is_expression(body)) {
        expression_s *e = qvr_expr(body);
        // An expression with an empty quadratic map still counts as linear; only actual quadratic
        // entries are refused.
        if (e->quad != nullptr && quadmap_size(e->quad) > 0) {
            PyErr_Format(qpy_model_exc, "Branch %i contains a quadratic or nonlinear constraint, invalid", b);
            return -1;
        }
        *constant = e->constant;
        if (e->lin != nullptr) {
            void *cursor = nullptr;
            PyObject *var = nullptr;
            double coef = 0.0;
            int rc;
            // linmap_next gives 1 for each entry, and a negative value means failure, which must
            // be told apart from the normal end after the loop. The null cursor starts the walk.
            while ((rc = linmap_next(e->lin, &var, &coef, &cursor)) == 1) {
                vars.push_back(var);
                coefs.push_back(coef);
            }
            if (rc < 0) return -1;
        }
    } else if (qvr_is_quadterm(body) || qvr_is_nonlin(body)) {
        PyErr_Format(qpy_model_exc, "Branch %i contains a quadratic or nonlinear constraint, invalid", b);
        // A body that is just a number yields a constant and no variables, so addBranch sends it
        // to addRows as a row without coefficients.
        return -1;
    } else if (isNumericScalar(body)) {
        *constant = qvr_number_value(body);
    }
    return 0;
}

// Looks up the variable's column in the problem's varmap. A missing map, a failed lookup and a
// negative index all give the same ModelError, and col is written only on success.
int columnOf(problem_s *p, PyObject *var, int *col)
{
    int64_t index = -1;
    if (p->varmap == nullptr || rowcolmap_get(p->varmap, var_id(var), &index) != 0 || index < 0)
        return modelError("Variable in branching object has not been added to problem yet");
    *col = static_cast<int>(index);
    return 0;
}

/* One constraint with a single term: bounds on its column. */
int addBounds(branchobj_s *bo, int b, PyObject *con, PyObject *var, double c)
{
    // The bounds are divided by the coefficient below, so zero has to be refused first.
    if (c == 0.0) return modelError("Coefficient zero in branch");
    int col = 0;
    if (columnOf(problemOf(bo), var, &col) != 0) return -1;
    const uint64_t packed = reinterpret_cast<con_s *>(con)->packed;
    const double lb = get_con_lbound(packed), ub = get_con_ubound(packed);
    double lower = -kInfinite, upper = kInfinite;
    // Turns bounds on c*x into bounds on x. With c = 2 and limits 4 and 10, x lies between 2 and
    // 5. A negative c swaps the sides: with c = -2 the same limits give a lower bound of 10 / -2 =
    // -5 and an upper bound of 4 / -2 = -2.
    if (c > 0) {
        if (lb > -kHalfInfinite) lower = lb / c;
        if (ub < kHalfInfinite) upper = ub / c;
    } else {
        if (ub < kHalfInfinite) lower = ub / c;
        if (lb > -kHalfInfinite) upper = lb / c;
    }
    char types[2];
    // Both slots name the same column, since a constraint with one term can yield a lower and an
    // upper bound on it.
    int cols[2] = {col, col};
    double values[2];
    int n = 0;
    // Only finite sides are sent, packed from the front. An equality such as x == 3 gives two
    // entries, L 3 and U 3, while x <= 3 gives the single entry U 3.
    if (lower > -kInfinite) {
        types[n] = 'L';
        values[n++] = lower;
    }
    if (upper < kInfinite) {
        types[n] = 'U';
        values[n++] = upper;
    }
    QVRXbranchobj h = bo->handle;
    // A refused optimizer call leaves here as a bare -1 without a Python exception; branchobj_init
    // raises it. The model errors above have set theirs already.
    return qo_released([&] { return QVRX_bo_addbounds(h, b, n, types, cols, values); }) ? 0 : -1;
}

/* Any other constraint: one row, or two for a range. */
int addRows(branchobj_s *bo, int b, PyObject *con, const std::vector<PyObject *> &vars,
            const std::vector<double> &coefs, double constant)
{
    const int n = static_cast<int>(vars.size());
    // Room for two rows, because a range repeats its coefficients. With n = 3, the first row uses
    // entries 0 to 2 and the second entries 3 to 5; a single row simply leaves the second half
    // unsent.
    std::vector<int> cols(static_cast<size_t>(n) * 2);
    std::vector<double> values(static_cast<size_t>(n) * 2);
    for (int k = 0; k < n; ++k) {
        if (columnOf(problemOf(bo), vars[k], &cols[k]) != 0) return -1;
        cols[n + k] = cols[k];
        values[k] = values[n + k] = coefs[k];
    }
    const uint64_t packed = reinterpret_cast<con_s *>(con)->packed;
    // The limits apply to the body including its constant, while a row holds only the variable
    // terms, so the constant moves to the right-hand side. For 2 <= x + y + 3 <= 8 the offset is
    // -3 and the right-hand sides become -1 and 5.
    const double lb = get_con_lbound(packed), ub = get_con_ubound(packed), offset = -constant;
    const bool hasLb = lb > -kInfinite, hasUb = ub < kInfinite;
    if (!hasLb && !hasUb) return modelError("Branch cannot have a free row");
    char types[2];
    double rhs[2];
    int rows = 1;
    // Two different finite limits need a G row and an L row over the same coefficients. Equal
    // limits fall to the other case and become a single E row.
    if (hasLb && hasUb && lb != ub) {
        types[0] = 'G';
        rhs[0] = offset + lb;
        types[1] = 'L';
        rhs[1] = offset + ub;
        rows = 2;
    } else {
        types[0] = hasLb && hasUb ? 'E' : hasLb ? 'G' : 'L';
        rhs[0] = offset + (hasLb ? lb : ub);
    }
    // Offset of each row's first coefficient. There is no closing entry, as the total n * rows is
    // passed separately; for a single row the second offset is not needed.
    const int start[2] = {0, n};
    QVRXbranchobj h = bo->handle;
    return qo_released([&] {
               return QVRX_bo_addrows(h, b, rows, n * rows, types, rhs, start, cols.data(), values.data());
           })
               ? 0
               : -1;
}

int addBranch(branchobj_s *bo, int b, PyObject *element)
{
    // A lone constraint is wrapped in a tuple so that the loop below serves both forms. Either way
    // items is a new reference, which is why the loop leaves by break and not by return: the
    // release after it must be reached.
    PyObject *items = qvr_is_constraint(element) ? PyTuple_Pack(1, element) : PySequence_Fast(element, "");
    if (items == nullptr) {
        // Drops the exception of the failed call so that the caller sees one ModelError naming the
        // branch.
        PyErr_Clear();
        PyErr_Format(qpy_model_exc, "Branch %i is invalid: %s", b, "could not get element of branch");
        return -1;
    }
    int rc = 0;
    for (Py_ssize_t k = 0; rc == 0 && k < PySequence_Fast_GET_SIZE(items); ++k) {
        PyObject *con = PySequence_Fast_GET_ITEM(items, k);
        // The body is checked here because linearParts inspects it without a null test of its own.
        if (!qvr_is_constraint(con) || reinterpret_cast<con_s *>(con)->body == nullptr) {
            PyErr_Format(qpy_model_exc, "Branch %i is invalid: %s", b,
                         "element of branch not of the valid type (constraint)");
            rc = -1;
            break;
        }
        std::vector<PyObject *> vars;
        std::vector<double> coefs;
        double constant = 0.0;
        rc = linearParts(reinterpret_cast<con_s *>(con)->body, b, vars, coefs, &constant);
        if (rc != 0) break;
        rc = vars.size() == 1 ? addBounds(bo, b, con, vars[0], coefs[0]) : addRows(bo, b, con, vars, coefs, constant);
    }
    Py_DECREF(items);
    return rc;
}

// Creates the optimizer object and, if branches are given, fills them in three steps: create the
// handle, add all branches empty, then add each branch's constraints by its index. Python may call
// this more than once on the same object.
int branchobj_init(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"prob", "branches", "isoriginal", nullptr};
    PyObject *prob = nullptr, *branches = nullptr, *isoriginal = nullptr;
    branchobj_s *bo = bo_of(self);
    // A parse failure and a first argument of the wrong type share one message, which replaces
    // whatever exception the parser set.
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O|OO", const_cast<char **>(kw), &prob, &branches, &isoriginal) ||
        !PyObject_TypeCheck(prob, &quarvo_problemType)) {
        PyErr_SetString(qpy_model_exc,
                        "Incorrect creation of branching object: must provide a problem and, optionally, a list of "
                        "branches and a True/False flag. The flag must be True if the list of branches is provided");
        return -1;
    }
    // An omitted flag or True means original. Anything else counts as original only if it converts
    // to the integer 1: 1 gives 1, while 2 and False give 0. A conversion error is cleared and
    // also reads as 0 instead of being raised.
    int original = 1;
    if (isoriginal != nullptr && isoriginal != Py_True) {
        long long flag = 0;
        bool fits = false;
        original = qo_isIntegerLike(isoriginal) && qo_integerValue(isoriginal, &flag, &fits) == 0 && fits && flag == 1
                       ? 1
                       : 0;
        PyErr_Clear();
    }
    // The constraints are translated through the problem's own variable map, so they make sense
    // only for original columns. None counts as no branches and passes.
    if (original == 0 && branches != nullptr && branches != Py_None)
        return modelError("Cannot define the branches of a branching object if the isoriginal flag is false");
    // The last check before the object is changed: if a repeated init fails up to here, the
    // earlier handle and problem stay in place.
    if (checkProblemIsInitialized(reinterpret_cast<problem_s *>(prob)) != 0) return -1;
    bo->isoriginal = original;
    Py_XSETREF(bo->problem, Py_NewRef(prob));
    // A handle left from an earlier init would leak if it were merely overwritten.
    if (bo->handle != nullptr) {
        QVRX_bo_destroy(bo->handle);
        bo->handle = nullptr;
    }
    QVRXprob h = reinterpret_cast<problem_s *>(prob)->prob;
    // Created into a local, so the object's handle stays null if the call fails. That failure is
    // reported through the problem, since there is no branching object yet to ask for an error.
    QVRXbranchobj made = nullptr;
    if (!qo_released([&] { return QVRX_bo_create(&made, h, original); })) {
        setQvrxErrIfNull(prob, nullptr);
        return -1;
    }
    // Stored before the branches are read: if a later step fails, the Python object already owns
    // the handle and dealloc destroys it.
    bo->handle = made;
    if (branches == nullptr || branches == Py_None) return 0;
    if (!PyList_Check(branches) && !PyTuple_Check(branches))
        return modelError("The branches parameter must be a list or a tuple of elements. Each element of the "
                          "list/tuple must be a constraint, a variable bound, or a list/tuple thereof.");
    // The macros used here and in the loop require a real list or tuple, which the check above has
    // ensured.
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(branches);
    // The branches must exist before anything can be added to them by index, so all n are created
    // empty first.
    if (!qo_released([&] { return QVRX_bo_addbranches(made, static_cast<int>(n)); })) {
        setQvrxErrIfNull(self, nullptr);
        return -1;
    }
    for (Py_ssize_t b = 0; b < n; ++b) {
        PyObject *element = PySequence_Fast_GET_ITEM(branches, b);
        // Stricter than addBranch, which would take any iterable: a string or a generator is
        // turned away here.
        if (!PyList_Check(element) && !PyTuple_Check(element) && !qvr_is_constraint(element)) {
            PyErr_Format(qpy_model_exc, "Branch %i is invalid: %s", static_cast<int>(b),
                         "element of branch not of the valid type (constraint)");
            return -1;
        }
        if (addBranch(bo, static_cast<int>(b), element) != 0) {
            // Raises the optimizer's error for a call that failed inside addBranch. Branches
            // filled before the failure are not rolled back.
            setQvrxErrIfNull(self, nullptr);
            return -1;
        }
    }
    return 0;
}

/* ---- Methods ------------------------------------------------------------------- */

PyObject *bo_addbranches(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"nbranches", nullptr};
    long n = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "l", const_cast<char **>(kw), &n)) return nullptr;
    QVRXbranchobj h = bo_of(self)->handle;
    return boCall(self, [&] { return QVRX_bo_addbranches(h, static_cast<int>(n)); });
}

PyObject *bo_addbounds(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"branch", "bndtype", "colind", "bndval", nullptr};
    // A second set of keyword names, listed in the same argument order as kw, so either set fills
    // the same variables.
    static const char *const legacy[] = {"ibranch", "bndtype", "bndcol", "bndval", nullptr};
    long branch = 0;
    PyObject *types = nullptr, *cols = nullptr, *vals = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "lOOO", kw, legacy, &branch, &types, &cols, &vals)) return nullptr;
    branchobj_s *bo = bo_of(self);
    // Checked before the conversions, which need the problem, and not left to boCall, which would
    // run only after them.
    if (noHandle(self)) return nullptr;
    problem_s *p = problemOf(bo);
    // One count shared by the three conversions, so the arrays describe the same bounds. It starts
    // at -1 for a length not yet known; if it is still negative afterwards, the optimizer is given
    // 0.
    int64_t n = -1;
    qo_TempArray<char> t;
    qo_TempArray<int> c;
    qo_TempArray<double> v;
    if (qo_convert(p, &n, types, t, QO_CHAR) != 0 || qo_convert(p, &n, cols, c, columnKind(bo)) != 0 ||
        qo_convert(p, &n, vals, v, QO_DOUBLE) != 0)
        return nullptr;
    QVRXbranchobj h = bo->handle;
    return boCall(self, [&] {
        return QVRX_bo_addbounds(h, static_cast<int>(branch), static_cast<int>(std::max<int64_t>(n, 0)), t.get(),
                                 c.get(), v.get());
    });
}

PyObject *bo_addrows(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"branch", "rowtype", "rhs", "start", "colind", "rowcoef", nullptr};
    static const char *const legacy[] = {"ibranch", "rtype", "rhs", "beg", "mcol", "val", nullptr};
    long branch = 0;
    PyObject *types = nullptr, *rhs = nullptr, *start = nullptr, *cols = nullptr, *coefs = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "lOOOOO", kw, legacy, &branch, &types, &rhs, &start, &cols, &coefs))
        return nullptr;
    branchobj_s *bo = bo_of(self);
    if (noHandle(self)) return nullptr;
    problem_s *p = problemOf(bo);
    // Two independent counts: rows belongs to the types and right-hand sides, ncoefs to the
    // columns and coefficients.
    int64_t rows = -1, ncoefs = -1;
    qo_TempArray<char> t;
    qo_TempArray<double> r, v;
    qo_TempArray<int> s, c;
    if (qo_convert(p, &rows, types, t, QO_CHAR) != 0 || qo_convert(p, &rows, rhs, r, QO_DOUBLE) != 0)
        return nullptr;
    // The clamp has to come before starts is derived: an untouched -1 would give 0 starts instead
    // of 1. With no rows, the start argument is not converted at all.
    rows = std::max<int64_t>(rows, 0);
    int64_t starts = rows + 1;
    if ((rows != 0 && qo_convert(p, &starts, start, s, QO_INT32) != 0) ||
        qo_convert(p, &ncoefs, cols, c, columnKind(bo)) != 0 || qo_convert(p, &ncoefs, coefs, v, QO_DOUBLE) != 0)
        return nullptr;
    QVRXbranchobj h = bo->handle;
    return boCall(self, [&] {
        return QVRX_bo_addrows(h, static_cast<int>(branch), static_cast<int>(rows),
                               static_cast<int>(std::max<int64_t>(ncoefs, 0)), t.get(), r.get(), s.get(), c.get(),
                               v.get());
    });
}

PyObject *bo_addcuts(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"branch", "cutind", nullptr};
    static const char *const legacy[] = {"ibranch", "cutind", nullptr};
    long branch = 0;
    PyObject *cuts = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "lO", kw, legacy, &branch, &cuts)) return nullptr;
    if (noHandle(self)) return nullptr;
    int64_t n = -1;
    qo_TempArray<QVRXcut> c;
    // Cut indices are converted with the problem at hand, so this too relies on the handle check
    // above it.
    if (qo_convert(problemOf(bo_of(self)), &n, cuts, c, QO_CUT) != 0) return nullptr;
    QVRXbranchobj h = bo_of(self)->handle;
    return boCall(self, [&] {
        return QVRX_bo_addcuts(h, static_cast<int>(branch), static_cast<int>(std::max<int64_t>(n, 0)), c.get());
    });
}

// Reads in two passes: the first asks only for the count, the second fills buffers of fitting
// size, which are then copied into the caller's lists. With maxbounds of zero or less, or a branch
// without bounds, it returns None and leaves the lists alone.
PyObject *bo_getbounds(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"branch", "maxbounds", "bndtype", "colind", "bndval", nullptr};
    static const char *const legacy[] = {"ibranch", "nbounds_size", "bndtype", "bndcol", "bndval", nullptr};
    long branch = 0, maxbounds = 0;
    PyObject *types = nullptr, *cols = nullptr, *vals = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "llOOO", kw, legacy, &branch, &maxbounds, &types, &cols, &vals))
        return nullptr;
    // All three lists are required here, whereas bo_getrows lets each of its lists be None.
    if (qo_none(types) || qo_none(cols) || qo_none(vals)) {
        qo_PyErr_MissingArgs(kw[2], kw[3], kw[4], nullptr);
        return nullptr;
    }
    if (noHandle(self)) return nullptr;
    if (maxbounds <= 0) Py_RETURN_NONE;
    branchobj_s *bo = bo_of(self);
    QVRXbranchobj h = bo->handle;
    int total = 0;
    if (!qo_released([&] {
            return QVRX_bo_getbounds(h, static_cast<int>(branch), &total, static_cast<int>(maxbounds), nullptr,
                                     nullptr, nullptr);
        }))
        return boResult(self, nullptr);
    if (total == 0) Py_RETURN_NONE;
    // Buffers follow the smaller number, so a huge maxbounds costs nothing: 1000 requested with 3
    // present allocates 3.
    const int m = static_cast<int>(std::min<long>(maxbounds, total));
    qo_TempArray<char> t;
    qo_TempArray<int> c;
    qo_TempArray<double> v;
    if (qo_alloc(t.cell(), static_cast<size_t>(m)) != 0 || qo_alloc(c.cell(), static_cast<size_t>(m)) != 0 ||
        qo_alloc(v.cell(), static_cast<size_t>(m)) != 0)
        return PyErr_NoMemory();
    int got = 0;
    if (!qo_released([&] { return QVRX_bo_getbounds(h, static_cast<int>(branch), &got, m, t.get(), c.get(), v.get()); }))
        return boResult(self, nullptr);
    // Limits the copy to what was allocated, whatever count the second call reports. The method's
    // return value is that reported count, not the number copied.
    const int64_t n = std::min(m, got);
    problem_s *p = problemOf(bo);
    if (conv_arr2obj(p, n, t.get(), types, QO_CHAR) != 0 || conv_arr2obj(p, n, c.get(), cols, columnKind(bo)) != 0 ||
        conv_arr2obj(p, n, v.get(), vals, QO_DOUBLE) != 0)
        return nullptr;
    return PyLong_FromLong(got);
}

PyObject *bo_getrows(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"branch", "maxrows", "maxcoefs", "rowtype", "rhs", "start", "colind", "rowcoef",
                                     nullptr};
    static const char *const legacy[] = {"ibranch", "nrows_size", "nelems_size", "rtype", "rrhs", "rbeg", "mcol",
                                         "dval", nullptr};
    long branch = 0, maxrows = 0, maxcoefs = 0;
    PyObject *types = nullptr, *rhs = nullptr, *start = nullptr, *cols = nullptr, *coefs = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "lllOOOOO", kw, legacy, &branch, &maxrows, &maxcoefs, &types, &rhs,
                                  &start, &cols, &coefs))
        return nullptr;
    branchobj_s *bo = bo_of(self);
    QVRXbranchobj h = bo->handle;
    // A missing handle gives None here and not the SolverError that bo_getbounds raises.
    if (h == nullptr) Py_RETURN_NONE;
    int rows = 0, nz = 0;
    if (!qo_released([&] {
            return QVRX_bo_getrows(h, static_cast<int>(branch), &rows, static_cast<int>(maxrows), &nz,
                                   static_cast<int>(maxcoefs), nullptr, nullptr, nullptr, nullptr, nullptr);
        }))
        return boResult(self, nullptr);
    // Buffer sizes: the smaller of what exists and what was asked for, with a negative maximum
    // counting as 0. If either size is 0, nothing is fetched and the lists stay as they were.
    const int mr = static_cast<int>(std::max(0L, std::min<long>(rows, maxrows)));
    const int mc = static_cast<int>(std::max(0L, std::min<long>(nz, maxcoefs)));
    if (mr == 0 || mc == 0) Py_RETURN_NONE;
    qo_TempArray<char> t;
    qo_TempArray<double> r, v;
    qo_TempArray<int> s, c;
    // Buffers are allocated only for the lists the caller wants. The first three hold one entry
    // per row, the last two one per coefficient.
    if ((!qo_none(types) && qo_alloc(t.cell(), static_cast<size_t>(mr)) != 0) ||
        (!qo_none(rhs) && qo_alloc(r.cell(), static_cast<size_t>(mr)) != 0) ||
        (!qo_none(start) && qo_alloc(s.cell(), static_cast<size_t>(mr)) != 0) ||
        (!qo_none(cols) && qo_alloc(c.cell(), static_cast<size_t>(mc)) != 0) ||
        (!qo_none(coefs) && qo_alloc(v.cell(), static_cast<size_t>(mc)) != 0))
        return PyErr_NoMemory();
    if (!qo_released([&] {
            return QVRX_bo_getrows(h, static_cast<int>(branch), &rows, static_cast<int>(maxrows), &nz,
                                   static_cast<int>(maxcoefs), t.get(), r.get(), s.get(), c.get(), v.get());
        }))
        return boResult(self, nullptr);
    // The second call has written rows and nz again, so they are cut to the caller's limits once
    // more before copying: 4 rows with maxrows 2 copies 2.
    const int64_t nr = std::min<int64_t>(rows, maxrows), nc = std::min<int64_t>(nz, maxcoefs);
    problem_s *p = problemOf(bo);
    if (conv_arr2obj(p, nr, t.get(), types, QO_CHAR) != 0 || conv_arr2obj(p, nr, r.get(), rhs, QO_DOUBLE) != 0 ||
        conv_arr2obj(p, nr, s.get(), start, QO_INT32) != 0 || conv_arr2obj(p, nc, c.get(), cols, columnKind(bo)) != 0 ||
        conv_arr2obj(p, nc, v.get(), coefs, QO_DOUBLE) != 0)
        return nullptr;
    Py_RETURN_NONE;
}

PyObject *bo_getbranches(PyObject *self, PyObject *, PyObject *)
{
    QVRXbranchobj h = bo_of(self)->handle;
    // Without a handle the answer is 0 and not an error, so the count can still be asked after a
    // store.
    if (h == nullptr) return PyLong_FromLong(0);
    int n = 0;
    if (!qo_released([&] { return QVRX_bo_getbranches(h, &n); })) return boResult(self, nullptr);
    return PyLong_FromLong(n);
}

PyObject *bo_getid(PyObject *self, PyObject *, PyObject *)
{
    QVRXbranchobj h = bo_of(self)->handle;
    if (h == nullptr) Py_RETURN_NONE;
    int id = 0;
    if (!qo_released([&] { return QVRX_bo_getid(h, &id); })) return boResult(self, nullptr);
    return PyLong_FromLong(id);
}

PyObject *bo_getlasterror(PyObject *self, PyObject *, PyObject *)
{
    if (noHandle(self)) return nullptr;
    char text[2048] = {0};
    int code = 0;
    QVRXbranchobj h = bo_of(self)->handle;
    // The optimizer is told of one byte less than the buffer holds, which keeps the last byte free
    // for the terminator set below.
    if (!qo_released([&] { return QVRX_bo_getlasterror(h, &code, text, 2047, nullptr); }))
        return boResult(self, nullptr);
    text[2047] = '\0';
    return Py_BuildValue("(is)", code, text);
}

PyObject *bo_setpreferredbranch(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"branch", nullptr};
    static const char *const legacy[] = {"ibranch", nullptr};
    long branch = 0;
    if (!qo_ParseTupleAndKeywords(args, kwds, "l", kw, legacy, &branch)) return nullptr;
    QVRXbranchobj h = bo_of(self)->handle;
    return boCall(self, [&] { return QVRX_bo_setpreferredbranch(h, static_cast<int>(branch)); });
}

PyObject *bo_setpriority(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"priority", nullptr};
    long priority = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "l", const_cast<char **>(kw), &priority)) return nullptr;
    QVRXbranchobj h = bo_of(self)->handle;
    return boCall(self, [&] { return QVRX_bo_setpriority(h, static_cast<int>(priority)); });
}

// Hands the handle over. If the call fails, the handle is kept, so the Python object still owns it
// and will destroy it.
PyObject *bo_store(PyObject *self, PyObject *, PyObject *)
{
    branchobj_s *bo = bo_of(self);
    QVRXbranchobj h = bo->handle;
    int status = 0;
    if (h == nullptr || !qo_released([&] { return QVRX_bo_store(h, &status); })) {
        /* The failure is the problem's to report. */
        if (h == nullptr && !PyErr_Occurred())
            PyErr_SetString(qpy_solver_exc, "The branching object holds no optimizer object to store");
        setQvrxErrIfNull(bo->problem, nullptr);
        return nullptr;
    }
    bo->handle = nullptr; /* the optimizer owns it now */
    // From now on the object is an empty shell: getbranches gives 0, getid and getrows give None,
    // and the methods that need a handle raise SolverError.
    return PyLong_FromLong(status);
}

// Unlike bo_store this leaves ownership alone. A nonzero status is returned as a value; only a
// failed call raises.
PyObject *bo_validate(PyObject *self, PyObject *, PyObject *)
{
    if (noHandle(self)) return nullptr;
    QVRXbranchobj h = bo_of(self)->handle;
    int status = 0;
    if (!qo_released([&] { return QVRX_bo_validate(h, &status); })) return boResult(self, nullptr);
    return PyLong_FromLong(status);
}

// Casts a three-argument method to the type that PyMethodDef stores. The step through void
// (*)(void) is the usual way to avoid a compiler warning about mismatched function types.
template <PyObject *(*F)(PyObject *, PyObject *, PyObject *)>
constexpr PyCFunction withKeywords()
{
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(F));
}

// The cast hides each function's real signature, so each entry needs METH_KEYWORDS along with
// METH_VARARGS: without it Python would call the function with too few arguments. The methods
// without parameters ignore whatever they are given.
PyMethodDef branchobj_methods[] = {
    {"addbranches", withKeywords<bo_addbranches>(), METH_VARARGS | METH_KEYWORDS,
     "Adds nbranches empty branches.\n\nbo.addbranches(nbranches)"},
    {"addbounds", withKeywords<bo_addbounds>(), METH_VARARGS | METH_KEYWORDS,
     "Adds bounds ('L', 'U' or 'B') to a branch.\n\nbo.addbounds(branch, bndtype, colind, bndval)"},
    {"addrows", withKeywords<bo_addrows>(), METH_VARARGS | METH_KEYWORDS,
     "Adds rows to a branch.\n\nbo.addrows(branch, rowtype, rhs, start, colind, rowcoef)"},
    {"addcuts", withKeywords<bo_addcuts>(), METH_VARARGS | METH_KEYWORDS,
     "Adds cuts of the cut pool to a branch.\n\nbo.addcuts(branch, cutind)"},
    {"getbounds", withKeywords<bo_getbounds>(), METH_VARARGS | METH_KEYWORDS,
     "Fills the lists with a branch's bounds; returns their number.\n\nn = bo.getbounds(branch, maxbounds, bndtype, "
     "colind, bndval)"},
    {"getrows", withKeywords<bo_getrows>(), METH_VARARGS | METH_KEYWORDS,
     "Fills the lists with a branch's rows.\n\nbo.getrows(branch, maxrows, maxcoefs, rowtype, rhs, start, colind, "
     "rowcoef)"},
    {"getbranches", withKeywords<bo_getbranches>(), METH_VARARGS | METH_KEYWORDS, "The number of branches.\n\nn = bo.getbranches()"},
    {"getid", withKeywords<bo_getid>(), METH_VARARGS | METH_KEYWORDS, "The object's id.\n\nid = bo.getid()"},
    {"getlasterror", withKeywords<bo_getlasterror>(), METH_VARARGS | METH_KEYWORDS,
     "The last error: (code, text).\n\n(code, text) = bo.getlasterror()"},
    {"setpreferredbranch", withKeywords<bo_setpreferredbranch>(), METH_VARARGS | METH_KEYWORDS,
     "Sets the branch to be solved first.\n\nbo.setpreferredbranch(branch)"},
    {"setpriority", withKeywords<bo_setpriority>(), METH_VARARGS | METH_KEYWORDS,
     "Sets the object's priority.\n\nbo.setpriority(priority)\n\nNot available in this library: raises SolverError."},
    {"store", withKeywords<bo_store>(), METH_VARARGS | METH_KEYWORDS,
     "Hands the object to the optimizer as a branching candidate; returns the status.\n\nstatus = bo.store()"},
    {"validate", withKeywords<bo_validate>(), METH_VARARGS | METH_KEYWORDS,
     "Checks the object; returns the status (0 valid).\n\nstatus = bo.validate()"},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

// Built once during static initialization. The record size must be that of branchobj_s, because
// bo_of casts to it. Subclassing is allowed, which is why creation and release go through the
// actual type's tp_alloc and tp_free.
PyTypeObject quarvo_branchobjType = [] {
    PyTypeObject t = qvr_type_record("quarvo.branchobj", sizeof(branchobj_s),
                                     "A branching object: the branches into which the search splits a node.\n\n"
                                     "quarvo.branchobj(prob, branches=None, isoriginal=True)");
    t.tp_flags |= Py_TPFLAGS_BASETYPE;
    t.tp_new = branchobj_new;
    t.tp_init = branchobj_init;
    t.tp_dealloc = branchobj_dealloc;
    t.tp_methods = branchobj_methods;
    return t;
}();
