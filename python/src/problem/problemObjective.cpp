/*
 * problemObjective.cpp -- setObjective and addObjective. The primary objective
 * may be linear, quadratic or nonlinear; the optimizer takes no nonlinear
 * objective, so a nonlinear part goes into an extra row "objtransferrow"
 * (its formulas minus a free column "objtransfercol") and the column
 * stands in the objective. Further objectives are linear.
 *
 * The transfer row and column get objects of their own in the problem's
 * lists, so that list position and optimizer index stay the same for
 * everything added after them; they leave with the nonlinear objective.
 */
#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "../core/coreErrors.h"
#include "../core/coreExceptions.h"
#include "../core/coreNumpyApi.h"
#include "../core/coreParse.h"
#include "../core/coreStrings.h"
#include "../core/coreWalk.h"
#include "../model/modelOperands.h"
#include "problemCall.h"
#include "problemConvert.h"
#include "problemExprConvert.h"
#include "problemModelling.h"
#include "problemType.h"
#include "qvrx.h"

namespace {

// Carries the settings of one setObjective or addObjective call through walkNested to
// addObjectiveExpression. The objects are borrowed from the call's arguments, so the record must
// not outlive that call; None stands for a setting that was not given.
struct objective_spec_s {
    // Index of the first objective to be written. The next one goes to base + added, so base 2
    // with one expression already placed gives index 3.
    int32_t base;
    PyObject *priority, *weight, *abstol, *reltol;
    // Grows after an expression and its controls have both been accepted, so a refused expression
    // does not use up an index.
    int32_t added;
};

// Raised from both sides: by setPrimary when two or more objectives exist and the new one is not
// linear, and by setSecondary when either the new expression or the primary objective is not
// linear.
const char kMultiNonlinear[] = "Quadratic and nonlinear objectives are not supported in multi-objective problems";
const char kOneObjective[] = "Use addObjective to add more than one objective to the problem";

// Returns nullptr so that functions returning an object can raise and leave in one statement; the
// bool functions call it and then return false themselves.
PyObject *modelError(const char *message)
{
    PyErr_SetString(qpy_model_exc, message);
    return nullptr;
}

// Decides which of the two problems count() asks. Both a stored nonlinear part and a usable
// nonlinear solver are needed; without the solver the optimizer's own count is used.
bool hasNonlinearContent(problem_s *p)
{
    return (p->nlcount != 0 || p->nlobjective != 0) && qvr_nonlinear_available(p);
}

/* The column or row count: of the nonlinear problem when it has nonlinear
 * content, else of the optimizer. */
bool count(problem_s *p, bool rows, bool nonlinear, int *n)
{
    if (nonlinear) {
        QSLPprob slp = p->slpprob;
        return qo_released([&] { return QSLPgetintattrib(slp, rows ? QSLP_IATTR_ROWS : QSLP_IATTR_COLS, n); });
    }
    // The original counts are read, not the current ones, because the indices built from them must
    // address the problem as the user entered it.
    int64_t v = 0;
    if (!qo_intattrib(p, rows ? QVRX_IATTR_ORIGINALROWS : QVRX_IATTR_ORIGINALCOLS, &v)) return false;
    *n = static_cast<int>(v);
    return true;
}

/* Takes the transfer row and column out of the optimizer and the lists. */
bool removeTransfer(problem_s *p)
{
    QVRXprob prob = p->prob;
    QSLPprob slp = p->slpprob;
    const int row = p->objtransferrow, col = p->objtransfercol;
    int ncoefs = 0;
    // With null arrays the call reports just the number of coefficients; the second call fills
    // arrays of that size. The extra element keeps data() a real pointer when there are none.
    if (!qo_released([&] { return QSLPgetcoefs(slp, &ncoefs, nullptr, nullptr); })) return false;
    std::vector<int> rows(static_cast<size_t>(ncoefs) + 1), cols(static_cast<size_t>(ncoefs) + 1);
    if (!qo_released([&] { return QSLPgetcoefs(slp, &ncoefs, rows.data(), cols.data()); })) return false;
    bool ok = true;
    for (int k = ncoefs - 1; ok && k >= 0; --k) {
        // Formulas of ordinary nonlinear constraints come back in the same list and must stay, so
        // entries of other rows are passed over.
        if (rows[static_cast<size_t>(k)] != row) continue;
        ok = qo_released([&] { return QSLPdelcoefs(slp, 1, &rows[static_cast<size_t>(k)], &cols[static_cast<size_t>(k)]); });
    }
    int status = 0;
    // installTransfer gave the transfer row in this argument of QSLPchgvar; -1 takes that link
    // away before the column and the row are deleted.
    const int none = -1;
    const double zero = 0.0;
    ok = ok && qo_released([&] { return QVRXchgobj(prob, 1, &col, &zero); }) &&
         qo_released([&] { return QSLPgetrowstatus(slp, row, &status); });
    // Clears the transfer flag alone; the row's other status bits are written back as they were
    // read.
    status &= ~QSLP_ROWSTATUS_OBJTRANSFER;
    ok = ok && qo_released([&] { return QSLPchgrowstatus(slp, row, &status); }) &&
         qo_released([&] {
             return QSLPchgvar(slp, col, &none, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr);
         }) &&
         qo_released([&] { return QSLPdelvars(slp, 1, &col); }) &&
         qo_released([&] { return QVRXdelcols(prob, 1, &col); }) &&
         qo_released([&] { return QVRXdelrows(prob, 1, &row); });
    // A failure leaves the three fields untouched, so the problem still records a transfer row and
    // column.
    if (!ok) return false;
    p->nlobjective = 0;
    p->objtransferrow = p->objtransfercol = -1;
    // The lists follow the optimizer: once the column and row are deleted there, their entries go
    // too, and later objects move down by one in both places.
    return qvr_forget_positions(p, QVR_LIST_COLUMNS, {col}) == 0 && qvr_forget_positions(p, QVR_LIST_ROWS, {row}) == 0;
}

/* The transfer row and column for the formulas of a converted objective. */
bool installTransfer(problem_s *p, const conv_result &o)
{
    QVRXprob prob = p->prob;
    QSLPprob slp = p->slpprob;
    int row = 0, col = 0;
    // The counts are taken before anything is added, so they are the indices the new row and
    // column will get: with 4 rows and 6 columns, row 4 and column 6. No nonlinear objective is
    // left at this point, so nlcount alone selects the count.
    if (!count(p, true, p->nlcount != 0, &row) || !count(p, false, p->nlcount != 0, &col)) return false;
    // An equality row with right-hand side 0 that holds the formulas minus the column. If the
    // formulas evaluate to 7, the column must be 7, and its objective coefficient of 1 brings 7
    // into the objective.
    const char type = 'E';
    // Infinite bounds on both sides leave the column free. A lower bound of 0, for instance, would
    // forbid negative values of the nonlinear part.
    const double zero = 0.0, one = 1.0, minusOne = -1.0, lb = -QVRX_INFINITY, ub = QVRX_INFINITY;
    // The row is added empty. The column then brings one coefficient, the -1 in that row, which is
    // why the row has to exist first.
    const int64_t rowStart[2] = {0, 0}, colStart[2] = {0, 1};
    // Remembers where the problem's lists end, so that a failure can drop exactly the objects
    // added from here on.
    const qo_ObjectMark mark = qo_markObjects(p);
    bool ok = qo_released([&] { return QVRXaddrows64(prob, 1, 0, &type, &zero, &zero, rowStart, nullptr, nullptr); });
    if (!ok) return false;
    ok = qo_released([&] { return QVRXaddnames(prob, QVRX_NAMES_ROWS, "objtransferrow", row, row); }) &&
         qo_released([&] { return QVRXaddcols64(prob, 1, 1, &one, colStart, &row, &minusOne, &lb, &ub); });
    // Recorded before the column is named: if naming or a later step fails, the rollback still has
    // a column to delete, and if the column was never added it deletes just the row.
    bool colAdded = ok;
    ok = ok && qo_released([&] { return QVRXaddnames(prob, QVRX_NAMES_COLUMNS, "objtransfercol", col, col); });
    PyObject *rowName = ok ? Py_BuildValue("[s]", "objtransferrow") : nullptr;
    PyObject *colName = ok ? Py_BuildValue("[s]", "objtransfercol") : nullptr;
    // The Python objects are made after the optimizer has the row and column, under the same
    // indices, so that list position and index agree.
    ok = ok && rowName != nullptr && colName != nullptr && addRowsAsConstraints(p, rowName, row, 1) == 0 &&
         addColsAsVariables(p, colName, nullptr, 0, nullptr, nullptr, nullptr, col, 1) == 0;
    Py_XDECREF(rowName);
    Py_XDECREF(colName);
    int status = 0;
    // All formulas of the objective go into the one transfer row, so its index is repeated once
    // per formula.
    std::vector<int> rows(static_cast<size_t>(o.nformulas), row);
    ok = ok && qo_released([&] {
        return QSLPchgvar(slp, col, &row, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr);
    }) && qo_released([&] { return QSLPgetrowstatus(slp, row, &status); });
    // The flag is added to the status just read, which keeps the bits the row already has.
    status |= QSLP_ROWSTATUS_OBJTRANSFER;
    ok = ok && qo_released([&] { return QSLPchgrowstatus(slp, row, &status); }) && qo_released([&] {
             return QSLPaddcoefs(slp, static_cast<int>(o.nformulas), rows.data(), o.fcol, o.ffactor, o.fstart, 1,
                                 o.ttype, o.tvalue);
         });
    // The fields are set after the last step has succeeded, so a nonzero nlobjective means a
    // complete transfer row and column to removeTransfer.
    if (ok) {
        p->nlobjective = 1;
        p->objtransferrow = row;
        p->objtransfercol = col;
        return true;
    }
    /* Back to the problem as it was: the error raised stays. */
    setQvrxErrIfNull(reinterpret_cast<PyObject *>(p), nullptr);
    PyObject *et, *ev, *tb;
    // The pending exception is set aside while objects are dropped and the optimizer is called
    // again, then restored, so that the caller sees the first failure and not one from the
    // cleanup.
    PyErr_Fetch(&et, &ev, &tb);
    qo_dropObjectsFrom(p, mark);
    {
        // The interpreter lock is given up for this block alone; it must be held again before
        // PyErr_Restore. The column, added last, is deleted first.
        qo_GilReleased nogil;
        if (colAdded) QVRXdelcols(prob, 1, &col);
        QVRXdelrows(prob, 1, &row);
    }
    PyErr_Restore(et, ev, tb);
    return false;
}

/* An allocating conversion of an objective, freed with the record. */
struct ObjectiveArrays {
    // Value-initialised, so that freeing the record before any conversion finds null pointers and
    // not garbage.
    conv_result o = conv_result();
    ObjectiveArrays() = default;
    // A copy would hold the same arrays and free them a second time.
    ObjectiveArrays(const ObjectiveArrays &) = delete;
    ObjectiveArrays &operator=(const ObjectiveArrays &) = delete;
    ~ObjectiveArrays() { conv_result_free(&o); }
    bool convert(problem_s *p, PyObject *expr)
    {
        // setPrimary may convert twice into the same record; the arrays of the first conversion
        // are released here.
        conv_result_free(&o);
        return convertExpr(p, expr, &o, QVR_CONV_ALLOCATE, 1) == 0 && conv_refuse_nan(p, &o, nullptr) == 0;
    }
};

/* Whether the optimizer takes every coefficient of a converted objective:
 * a number below 1e20 in magnitude; false with ModelError. Checked before
 * the old objective goes, which a refusal halfway would leave erased. */
bool coefficientsTaken(const conv_result &o)
{
    // Both comparisons are false for NaN, so it is refused without a test of its own. The limits
    // are exclusive: 9e19 passes, 1e20 does not.
    auto taken = [](double v) { return v > -QVRX_INFINITY && v < QVRX_INFINITY; };
    bool all = taken(o.constant);
    for (int64_t k = 0; all && k < o.nlin; ++k) all = taken(o.lincoef[k]);
    for (int64_t k = 0; all && k < o.nquad; ++k) all = taken(o.qcoef[k]);
    if (!all)
        modelError("The objective has a coefficient the optimizer cannot take: NaN, infinite, or of magnitude 1e20 "
                   "or more");
    return all;
}

/* Objective 0 becomes the converted expression. The expression is
 * converted before the old objective goes, so that an expression the
 * problem cannot take leaves the old one in place. */
bool setPrimary(problem_s *p, PyObject *expr)
{
    QVRXprob prob = p->prob;
    int64_t objectives = 0;
    // The number of objectives decides below whether a quadratic or nonlinear expression is
    // allowed.
    if (!qo_intattrib(p, QVRX_IATTR_OBJECTIVES, &objectives) || check_nl_unconstruct(p) != 0) return false;
    ObjectiveArrays a;
    if (!a.convert(p, expr)) return false;
    // Replacing the only objective may bring in any kind of expression; with a second one present,
    // objective 0 has to stay linear.
    if (objectives >= 2 && (a.o.nquad > 0 || a.o.nformulas > 0)) {
        modelError(kMultiNonlinear);
        return false;
    }
    if (!coefficientsTaken(a.o)) return false;
    // Tested before the erase below, like the other refusals, since installTransfer comes too late
    // to keep the old objective.
    if (a.o.nformulas > 0 && !qvr_nonlinear_available(p)) {
        PyErr_SetString(qpy_interf_exc,
                        "The objective is a nonlinear expression, and nonlinear problems cannot be solved");
        return false;
    }
    int ncols = 0;
    if (!count(p, false, hasNonlinearContent(p), &ncols)) return false;
    std::vector<int> cols;
    // A C++ exception must not travel into the interpreter's C code, so a failed allocation
    // becomes MemoryError.
    try {
        cols.resize(static_cast<size_t>(ncols) + 1);
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
        return false;
    }
    // Index -1 stands for the objective's constant. With 3 columns the list is -1, 0, 1, 2 and
    // four zeros erase constant and linear part in one call.
    cols[0] = -1;
    for (int k = 0; k < ncols; ++k) cols[static_cast<size_t>(k) + 1] = k;
    const std::vector<double> zeros(cols.size(), 0.0);
    int64_t qelems = 0;
    // QVRXchgobj changes the listed columns and leaves others alone, so the old coefficients have
    // to be zeroed first. Quadratic terms are separate and are deleted just when there are some.
    bool ok = qo_released([&] { return QVRXchgobj(prob, ncols + 1, cols.data(), zeros.data()); }) &&
              qo_intattrib(p, QVRX_IATTR_QELEMS, &qelems) &&
              (qelems == 0 || qo_released([&] { return QVRXdelqmatrix(prob, -1); }));
    if (!ok) return false;
    if (p->nlobjective != 0 && qvr_nonlinear_available(p)) {
        /* The columns after the transfer column move down with it. */
        if (!removeTransfer(p) || !a.convert(p, expr)) return false;
    }
    const conv_result &o = a.o;
    const int constantCol = -1;
    // The constant is passed negated under index -1, as the right-hand side of the objective: x +
    // 5 writes -5. Zero needs no call because the erase has already written it.
    const double constant = -o.constant;
    ok = (constant == 0.0 || qo_released([&] { return QVRXchgobj(prob, 1, &constantCol, &constant); })) &&
         (o.nlin == 0 || qo_released([&] { return QVRXchgobj(prob, static_cast<int>(o.nlin), o.lincol, o.lincoef); })) &&
         (o.nquad == 0 || qo_released([&] { return QVRXchgmqobj64(prob, o.nquad, o.qcol1, o.qcol2, o.qcoef); }));
    if (!ok || o.nformulas == 0) return ok;
    // The linear and quadratic parts are in the objective by now; the formulas alone go through
    // the transfer row. The new column is appended, so the indices used above stay valid.
    return installTransfer(p, o);
}

/* Objective k >= 1 becomes the converted, linear expression. */
bool setSecondary(problem_s *p, PyObject *expr, int k)
{
    QVRXprob prob = p->prob;
    ObjectiveArrays a;
    if (!a.convert(p, expr)) return false;
    const conv_result &o = a.o;
    int64_t qelems = 0, cols = 0;
    if (!qo_intattrib(p, QVRX_IATTR_QELEMS, &qelems) || !qo_intattrib(p, QVRX_IATTR_ORIGINALCOLS, &cols)) return false;
    // Four cases are refused: quadratic terms or formulas in the new expression, and quadratic
    // terms or a transfer column in the objective already there. Nothing has been changed yet.
    if (o.nquad > 0 || o.nformulas > 0 || qelems > 0 || p->nlobjective != 0) {
        modelError(kMultiNonlinear);
        return false;
    }
    if (!coefficientsTaken(o)) return false;
    std::vector<int> all(static_cast<size_t>(cols));
    // Unlike setPrimary's list this one has no -1 entry, as the constant of a further objective is
    // written through a control.
    for (int64_t c = 0; c < cols; ++c) all[static_cast<size_t>(c)] = static_cast<int>(c);
    const std::vector<double> zeros(all.size(), 0.0);
    // The old coefficients are zeroed before the new ones are written, since columns missing from
    // the new expression would otherwise keep theirs.
    return qo_released([&] { return QVRXchgobjn(prob, k, static_cast<int>(cols), all.data(), zeros.data()); }) &&
           (o.nlin == 0 ||
            qo_released([&] { return QVRXchgobjn(prob, k, static_cast<int>(o.nlin), o.lincol, o.lincoef); })) &&
           qo_released([&] { return QVRXsetobjdblcontrol(prob, k, QVRX_OBJCTRL_RHS, o.constant); });
}

/* The given ones of an objective's priority, weight and tolerances. */
bool setObjectiveControls(problem_s *p, int k, const objective_spec_s &s)
{
    QVRXprob prob = p->prob;
    // A setting that was not given is skipped, so changing the weight of an existing objective
    // leaves its priority as it is.
    if (!qo_none(s.priority)) {
        const long v = PyLong_AsLong(s.priority);
        // -1 is a legal priority as well as the error return, so the pending exception tells the
        // two apart. The doubles below are read the same way.
        if (v == -1 && PyErr_Occurred()) return false;
        if (!qo_released([&] { return QVRXsetobjintcontrol(prob, k, QVRX_OBJCTRL_PRIORITY, static_cast<int>(v)); }))
            return false;
    }
    const std::pair<PyObject *, int> doubles[] = {
        {s.weight, QVRX_OBJCTRL_WEIGHT}, {s.abstol, QVRX_OBJCTRL_ABSTOL}, {s.reltol, QVRX_OBJCTRL_RELTOL}};
    for (const auto &d : doubles) {
        if (qo_none(d.first)) continue;
        const double v = PyFloat_AsDouble(d.first);
        if (v == -1.0 && PyErr_Occurred()) return false;
        if (!qo_released([&] { return QVRXsetobjdblcontrol(prob, k, d.second, v); })) return false;
    }
    return true;
}

// Callback of walkNested, run for an expression found in the arguments; data is the
// objective_spec_s of the call. It picks the index, writes the expression and then applies the
// shared settings to it.
PyObject *addObjectiveExpression(problem_s *self, PyObject *expr, void *data)
{
    objective_spec_s *s = static_cast<objective_spec_s *>(data);
    if (qvr_kind_of(expr) < 0) return modelError("Invalid object set as objective");
    const int k = s->base + s->added;
    // The expression comes first because the controls belong to objective k, which may not exist
    // until the expression has been stored.
    const bool ok = (k == 0 ? setPrimary(self, expr) : setSecondary(self, expr, k)) &&
                    setObjectiveControls(self, k, *s);
    if (!ok) return qo_result(reinterpret_cast<PyObject *>(self), nullptr);
    ++s->added;
    // Signals success without a new reference: both callers of walkNested compare the result with
    // nullptr and do not release it.
    return Py_None;
}

/* Argument converter: None or anything float() takes, kept as given. */
int convertOptionalFloat(PyObject *obj, void *out)
{
    // Converted here to have a bad type refused during argument parsing. The object itself is
    // stored, not the number, so that None can still mean not given; the reference is borrowed.
    if (obj != Py_None) {
        const double v = PyFloat_AsDouble(obj);
        if (v == -1.0 && PyErr_Occurred()) return 0;
    }
    *static_cast<PyObject **>(out) = obj;
    return 1;
}

/* A NaN weight or tolerance would be stored as it is: refused before
 * anything changes, naming the keyword. */
bool settingsAreNumbers(const objective_spec_s &s, const char *call)
{
    const std::pair<PyObject *, const char *> doubles[] = {
        {s.weight, "weight"}, {s.abstol, "abstol"}, {s.reltol, "reltol"}};
    for (const auto &d : doubles) {
        // None is passed over, so the keyword named in the error is one the user really gave.
        if (qo_none(d.first)) continue;
        const double v = PyFloat_AsDouble(d.first);
        if (v == -1.0 && PyErr_Occurred()) return false;
        if (std::isnan(v)) {
            PyErr_Format(qpy_model_exc, "%s: %s is NaN", call, d.second);
            return false;
        }
    }
    return true;
}

/* The one item of a one-item array or sequence given as the objective. */
PyObject *singleObjective(PyObject *objective)
{
    if (PyArray_Check(objective)) {
        // An array of any shape is accepted as long as it has one element, so shape (1, 1) works
        // and shape (2,) raises ModelError.
        if (PyArray_SIZE(reinterpret_cast<PyArrayObject *>(objective)) != 1) return modelError(kOneObjective);
        PyObject *flat = PySequence_List(PyArray_Ravel(reinterpret_cast<PyArrayObject *>(objective), NPY_CORDER));
        if (flat == nullptr) return nullptr;
        // The item gets its own reference before the list holding it is released.
        PyObject *item = Py_NewRef(PyList_GET_ITEM(flat, 0));
        Py_DECREF(flat);
        return item;
    }
    if ((PyList_Check(objective) || PyTuple_Check(objective)) && !qvr_is_text(objective)) {
        // One level is unwrapped: [x + y] gives x + y, while [x, y] and an empty list raise
        // ModelError.
        if (PySequence_Size(objective) != 1) return modelError(kOneObjective);
        return PySequence_GetItem(objective, 0);
    }
    // A new reference here too, so the caller releases the result in the same way whichever branch
    // produced it.
    return Py_NewRef(objective);
}

bool changeSense(problem_s *p, int sense, int objidx)
{
    // 1 and -1 are the two accepted senses; 0, for example, raises ModelError.
    if (sense != 1 && sense != -1) {
        PyErr_Format(qpy_model_exc, "Invalid optimization sense: %d", sense);
        return false;
    }
    QVRXprob prob = p->prob;
    if (objidx == 0) {
        if (!qo_released([&] { return QVRXchgobjsense(prob, sense); })) return false;
        // The nonlinear problem keeps a sense of its own, which has to follow the optimizer's when
        // that problem exists and can be used.
        if (p->slpprob == nullptr || !qvr_nonlinear_available(p)) return true;
        QSLPprob slp = p->slpprob;
        return qo_released([&] { return QSLPsetdblcontrol(slp, QSLP_DCTRL_OBJSENSE, sense); });
    }
    // Objectives after the first share the problem's sense, so for them a given sense is compared
    // and never written. With a current sense of 1, passing -1 for objective 2 raises ModelError.
    double current = 0.0;
    if (!qo_released([&] { return QVRXgetdblattrib(prob, QVRX_DATTR_OBJSENSE, &current); })) return false;
    if (current == sense) return true;
    modelError("All objectives must have the same sense. To use the opposite sense for secondary objectives, set "
               "the weight to -1.");
    return false;
}

} // namespace

PyObject *problem_setObjective(PyObject *self, PyObject *args, PyObject *kwds)
{
    problem_s *p = qo_problem(self);
    static const char *const kwlist[] = {"objective", "sense", "objidx", "priority", "weight", "abstol", "reltol",
                                         nullptr};
    PyObject *objective = Py_None, *sense = Py_None;
    int objidx = 0;
    objective_spec_s settings = {0, Py_None, Py_None, Py_None, Py_None, 0};
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "|OOiOO&O&O&", const_cast<char **>(kwlist), &objective, &sense,
                                     &objidx, &settings.priority, convertOptionalFloat, &settings.weight, convertOptionalFloat,
                                     &settings.abstol, convertOptionalFloat, &settings.reltol))
        return nullptr;
    if (objidx < 0) return modelError("Invalid objective index");
    // Settings are validated before the sense or the objective changes. Found later, a bad value
    // would leave the objective replaced and its controls half applied.
    if (!settingsAreNumbers(settings, "setObjective")) return nullptr;
    if (!qo_none(settings.priority) && !PyLong_Check(settings.priority) && !npIsSignedIntScalar(settings.priority)) {
        PyErr_SetString(PyExc_TypeError, "priority must be an integer");
        return nullptr;
    }
    // A null single has two meanings, no objective given or a failed unwrapping; the next line
    // tells them apart by looking at objective again.
    PyObject *single = objective != Py_None ? singleObjective(objective) : nullptr;
    if (objective != Py_None && single == nullptr) return nullptr;
    // The sense is handled before the expression, so a sense that does not fit a further objective
    // stops the call with that objective unchanged.
    if (sense != Py_None) {
        const long s = PyLong_AsLong(sense);
        if ((s == -1 && PyErr_Occurred()) || !changeSense(p, static_cast<int>(s), objidx)) {
            Py_XDECREF(single);
            return qo_result(self, nullptr);
        }
    }
    settings.base = objidx;
    // The walk also reaches expressions nested inside the one item; settings carries the index
    // from one to the next.
    if (single != nullptr) {
        PyObject *walked = walkNested(p, single, addObjectiveExpression, &settings, QVR_ADD_DEPTH);
        Py_DECREF(single);
        if (walked == nullptr) return qo_result(self, nullptr);
        Py_RETURN_NONE;
    }
    // Without an objective the call changes settings alone, as in setObjective(objidx=1,
    // priority=2), and the expression stays.
    if (!setObjectiveControls(p, objidx, settings)) return qo_result(self, nullptr);
    Py_RETURN_NONE;
}

PyObject *problem_addObjective(PyObject *self, PyObject *args, PyObject *kwds)
{
    problem_s *p = qo_problem(self);
    static const char *const kwlist[] = {"priority", "weight", "abstol", "reltol", nullptr};
    objective_spec_s settings = {0, Py_None, Py_None, Py_None, Py_None, 0};
    // All settings are keyword-only, because the positional arguments are the objectives
    // themselves.
    if (!parseKeywordArgs(kwds, "|$OO&O&O&", kwlist, &settings.priority, convertOptionalFloat, &settings.weight,
                          convertOptionalFloat, &settings.abstol, convertOptionalFloat, &settings.reltol))
        return nullptr;
    if (!settingsAreNumbers(settings, "addObjective")) return nullptr;
    // These attributes, together with nlobjective, show whether objective 0 is still empty, that
    // is, without linear, quadratic or nonlinear terms.
    int64_t objectives = 0, nonzeros = 0, qelems = 0;
    if (!qo_intattrib(p, QVRX_IATTR_OBJECTIVES, &objectives) || !qo_intattrib(p, QVRX_IATTR_OBJNZS, &nonzeros) ||
        !qo_intattrib(p, QVRX_IATTR_QELEMS, &qelems))
        return qo_result(self, nullptr);
    /* The first objective given to a problem whose only objective is
     * still empty replaces it. */
    settings.base = objectives == 1 && nonzeros == 0 && qelems == 0 && p->nlobjective == 0 ? 0
                                                                                         : static_cast<int32_t>(objectives);
    // The argument tuple itself is walked. With two objectives present, addObjective(a, b) writes
    // a to index 2 and b to index 3, both with the same priority, weight and tolerances.
    if (walkNested(p, args, addObjectiveExpression, &settings, QVR_ADD_DEPTH) == nullptr) return qo_result(self, nullptr);
    Py_RETURN_NONE;
}
