/*
 * problemAddSets.cpp -- addSOS, one set to the optimizer per SOS object, and
 * addIndicator, one row per implied constraint made active by a binary
 * variable at 1 or at 0.
 */
#include <string.h>

#include <new>
#include <vector>

#include "../core/coreErrors.h"
#include "../core/coreExceptions.h"
#include "../core/coreNumpyApi.h"
#include "../core/coreWalk.h"
#include "../maps/idMaps.h"
#include "../model/modelConstraint.h"
#include "../model/modelExprMaps.h"
#include "../model/modelExpression.h"
#include "../model/modelLinmaps.h"
#include "../model/modelOperands.h"
#include "../model/modelSos.h"
#include "../model/modelVar.h"
#include "problemCall.h"
#include "problemExprConvert.h"
#include "problemModelling.h"
#include "problemType.h"
#include "qvrx.h"

namespace {

// Returns nullptr so that a function returning an object can raise and leave in one statement; the
// functions returning int ignore the result and return -1 themselves.
PyObject *modelError(const char *message)
{
    PyErr_SetString(qpy_model_exc, message);
    return nullptr;
}

/* The columns and weights of a SOS's members. */
int sosMembers(problem_s *p, sos_s *s, std::vector<int> &cols, std::vector<double> &weights)
{
    // PySequence_Fast gives a new reference even when the argument already is a list or tuple, so
    // both results have to be released. The checks that follow the second call set rc and break
    // instead of returning, which leads them to the releases at the end.
    PyObject *indices = PySequence_Fast(s->indices, "SOS indices must be passed as a list");
    if (indices == nullptr) return -1;
    PyObject *wts = PySequence_Fast(s->weights, "SOS weights must be passed as a list");
    if (wts == nullptr) {
        Py_DECREF(indices);
        return -1;
    }
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(indices);
    int rc = 0;
    // The loop reads both sequences with one index through macros that do no bounds check, so
    // without this test a shorter weight list would be read past its end.
    if (PySequence_Fast_GET_SIZE(wts) != n) {
        modelError("SOS indices and weights must have the same length");
        rc = -1;
    }
    for (Py_ssize_t k = 0; rc == 0 && k < n; ++k) {
        PyObject *item = PySequence_Fast_GET_ITEM(indices, k);
        int64_t col = -1;
        // A member is either a variable, translated to its column through varmap, or an integer
        // taken as the column index itself.
        if (qvr_is_var(item)) {
            if (rowcolmap_get(p->varmap, var_id(item), &col) != 0) {
                modelError("SOS contains variable that was not added to the problem");
                rc = -1;
                break;
            }
        } else if (PyLong_Check(item) || npIsIntegerScalar(item)) {
            col = PyLong_AsLongLong(item);
            // -1 is both a possible value and the error return of PyLong_AsLongLong, so the
            // pending exception decides. A weight of -1.0 is told from a failed conversion in the
            // same way below.
            if (col == -1 && PyErr_Occurred()) {
                rc = -1;
                break;
            }
        } else {
            modelError("SOS indices must be passed as a list");
            rc = -1;
            break;
        }
        const double w = PyFloat_AsDouble(PySequence_Fast_GET_ITEM(wts, k));
        if (w == -1.0 && PyErr_Occurred()) {
            rc = -1;
            break;
        }
        /* The optimizer refuses a column it does not have. */
        cols.push_back(col < INT32_MIN || col > INT32_MAX ? -1 : static_cast<int>(col));
        weights.push_back(w);
    }
    Py_DECREF(indices);
    Py_DECREF(wts);
    return rc;
}

// Handles one element found by walkNested. The set goes to the optimizer first and to soslist and
// sosmap after that, so a refused set leaves both untouched. The map entry exists before the next
// element is handled, so a SOS given twice in one call is refused the second time.
PyObject *addOneSos(problem_s *self, PyObject *obj, void *)
{
    if (checkProblemIsInitialized(self) != 0) return nullptr;
    if (!PyObject_TypeCheck(obj, &quarvo_sosType)) return modelError("Object added is not a SOS");
    sos_s *s = reinterpret_cast<sos_s *>(obj);
    const uint64_t id = static_cast<uint64_t>(s->id);
    if (rowcolmap_has(self->sosmap, id) == 1) return modelError("SOS already added to problem");
    std::vector<int> cols;
    std::vector<double> weights;
    // The vectors report lack of memory by throwing, and a C++ exception must not reach the
    // interpreter's C frames, so it becomes a MemoryError here.
    try {
        if (sosMembers(self, s, cols, weights) != 0) return nullptr;
    } catch (const std::bad_alloc &) {
        return PyErr_NoMemory();
    }
    QVRXprob prob = self->prob;
    // Any type other than 2 is sent as a set of type 1.
    const char type = s->type == 2 ? '2' : '1';
    const int64_t start = 0;
    const int64_t n = static_cast<int64_t>(cols.size());
    int64_t sets = 0;
    // The new set is the last one, so its index is the count read after the add, less one: with 3
    // sets before, sets is 4 and sosmap gets 3.
    if (!qo_released([&] { return QVRXaddsets64(prob, 1, n, &type, &start, cols.data(), weights.data()); }) ||
        !qo_intattrib(self, QVRX_IATTR_ORIGINALSETS, &sets))
        return qo_result(reinterpret_cast<PyObject *>(self), nullptr);
    if (PyList_Append(self->soslist, obj) != 0 || rowcolmap_set(self->sosmap, id, sets - 1) != 0) {
        /* The set goes again, so that the optimizer keeps matching the
         * list. */
        PyObject *et, *ev, *tb;
        // The pending exception is put aside because the clean-up calls Python and the optimizer,
        // which should neither run with it set nor replace it.
        PyErr_Fetch(&et, &ev, &tb);
        const Py_ssize_t size = PyList_GET_SIZE(self->soslist);
        // The size tells which step failed, given one list entry per set. With 3 sets before, sets
        // is 4: a failed append leaves 3 entries and nothing to remove, a failed map entry leaves
        // 4 and the last one is cut off.
        if (size == sets) PyList_SetSlice(self->soslist, size - 1, size, nullptr);
        const int last = static_cast<int>(sets - 1);
        {
            qo_GilReleased nogil;
            QVRXdelsets(prob, 1, &last);
        }
        PyErr_Restore(et, ev, tb);
        // Covers a map failure that raised nothing, since a null result without an exception is
        // itself an error in Python.
        if (!PyErr_Occurred()) modelError("Cannot add SOS to problem");
        return nullptr;
    }
    return Py_None;
}

const char kInvalidDeclaration[] =
    "Invalid declaration of indicator constraints.\n"
    "The problem.addIndicator function accepts either two constraints or one or more TUPLES of constraints,\n"
    "as in the following examples:\n\n"
    "p.addIndicator(z==1, 2*x + 4*y <= 4)\n\n"
    "p.addIndicator((y1==1, 2*x1 + 4*x2 <= 4),\n"
    "               (y2==1, 3*x1 -   x2 >= 2),\n"
    "               (y3==1, 2*x1 + 4*x2 <= 4))\n";

/* The condition's variable and complement flag: 0, or -1 with the error. */
int indicatorCondition(problem_s *p, PyObject *condition, int *column, int *complement)
{
    // The body is either the variable itself or an expression that comes down to one linear term,
    // with no constant and no quadratic entries. The two outputs are written once all checks have
    // passed.
    PyObject *body = reinterpret_cast<con_s *>(condition)->body;
    PyObject *var = nullptr;
    double coef = 1.0;
    if (body != nullptr && qvr_is_var(body)) {
        var = body;
    } else if (body != nullptr && qvr_kind_of(body) == QVR_KIND_EXPRESSION) {
        expression_s *e = qvr_expr(body);
        if (e->constant != 0.0) {
            modelError("Invalid condition for indicator constraints: must be a variable");
            return -1;
        }
        // A null linear map counts as empty, so a purely quadratic expression is refused here with
        // nlin 0.
        const size_t nlin = e->lin != nullptr ? linmap_size(e->lin) : 0;
        if (nlin != 1) {
            modelError("Invalid condition for indicator constraints: there must be exactly one variable");
            return -1;
        }
        if (e->quad != nullptr && quadmap_size(e->quad) > 0) {
            modelError("Invalid condition for indicator constraints: it cannot contain a quadratic expression");
            return -1;
        }
        qvr_each_lin(e->lin, [&](PyObject *v, double c) {
            var = v;
            coef = c;
            return 0;
        });
    } else {
        modelError("Invalid indicator expression. Must be var==0 or var==1, where var is a binary variable");
        return -1;
    }
    int64_t col = -1;
    if (rowcolmap_get(p->varmap, var_id(var), &col) != 0) {
        modelError("Indicator variable has not been added to problem yet");
        return -1;
    }
    // With coefficient 1 the constraint's bounds are the values of the variable itself. 2*z == 1
    // is refused here, although its bounds alone would pass the next test.
    if (coef != 1.0) {
        modelError("Indicator variable must have coefficient 1");
        return -1;
    }
    const uint64_t packed = reinterpret_cast<con_s *>(condition)->packed;
    const double lb = get_con_lbound(packed), ub = get_con_ubound(packed);
    // Equal bounds make an equality: z == 1 has bounds 1 and 1 and gives complement 1, z == 0 has
    // 0 and 0 and gives -1. Bounds of 0 and 1 are refused, and so is a NaN, which equals nothing.
    if (!((lb == 0.0 && ub == 0.0) || (lb == 1.0 && ub == 1.0))) {
        PyObject *name = get_var_name(var_packed(var));
        if (name != nullptr) {
            PyErr_Format(qpy_model_exc,
                         "Invalid condition for indicator constraints: must be %S == 0 or %S == 1", name, name);
            Py_DECREF(name);
        }
        return -1;
    }
    *column = static_cast<int>(col);
    *complement = lb == 1.0 ? 1 : -1;
    return 0;
}

/* The implied constraint as one new row: its index, or -1 with an
 * exception. */
int addImpliedRow(problem_s *p, PyObject *implied)
{
    // The row is added first, because its name, its quadratic part and its conmap entry all need
    // the index it gets. The tests before the conversion have changed nothing yet, so they can
    // return directly.
    if (!qvr_is_constraint(implied)) {
        modelError("Invalid constraint");
        return -1;
    }
    PyObject *body = reinterpret_cast<con_s *>(implied)->body;
    if (body == nullptr) {
        modelError("Stale expression link, cannot add constraint");
        return -1;
    }
    // Giving the same constraint in two pairs therefore fails at the second pair.
    if (rowcolmap_has(p->conmap, con_id(implied)) == 1) {
        modelError("Constraint already added to problem");
        return -1;
    }
    PyObject *name = get_con_name(reinterpret_cast<con_s *>(implied)->packed);
    if (name == nullptr) return -1;
    PyObject *holder = nullptr;
    Py_ssize_t length = 0;
    const char *text = qvr_object_name(name, "Invalid constraint name (must be a string)", &holder, &length);
    // Zeroed, so that conv_result_free has a defined state to work on even when text is null and
    // the conversion is skipped.
    conv_result row = conv_result();
    int r = -1;
    if (text != nullptr && convertExpr(p, body, &row, QVR_CONV_ALLOCATE, 0) == 0 &&
        conv_refuse_nan(p, &row, implied) == 0) {
        char type = 'N';
        // The body's constant moves to the right-hand side: a body of 2*x + 3 hands getRhsSense an
        // rhs of -3 to start from.
        double rhs = -row.constant, range = 0.0;
        getRhsSense(implied, &type, &rhs, &range);
        const int64_t start[2] = {0, row.nlin};
        QVRXprob prob = p->prob;
        // Stays 0 until the count is read after the add; the failure path takes a positive value
        // as the sign that there is a row to delete.
        int64_t rows = 0;
        bool ok = qo_released([&] {
            return QVRXaddrows64(prob, 1, row.nlin, &type, &rhs, &range, start, row.lincol, row.lincoef);
        }) && qo_intattrib(p, QVRX_IATTR_ORIGINALROWS, &rows);
        // With 10 rows before, rows is 11 and the new index is 10. After a failed add it is -1,
        // which ok and the test of rows keep from being used.
        const int added = static_cast<int>(rows - 1);
        ok = ok && qo_released([&] { return QVRXaddnames(prob, QVRX_NAMES_ROWS, text, added, added); });
        if (ok && row.nquad > 0)
            ok = qo_released([&] { return QVRXaddqmatrix64(prob, added, row.nquad, row.qcol1, row.qcol2, row.qcoef); });
        if (ok) {
            if (PyList_Append(p->conlist, implied) != 0) {
                ok = false;
            } else if (rowcolmap_set(p->conmap, con_id(implied), added) != 0) {
                // The list entry goes again so that conlist and conmap agree; the row itself is
                // deleted further down.
                PyList_SetSlice(p->conlist, PyList_GET_SIZE(p->conlist) - 1, PyList_GET_SIZE(p->conlist), nullptr);
                PyErr_Clear();
                modelError("Cannot add constraint to problem");
                ok = false;
            }
        }
        if (ok) {
            r = added;
        } else {
            // The optimizer's error is turned into an exception before the row is deleted, because
            // QVRXdelrows is an optimizer call too.
            setQvrxErrIfNull(reinterpret_cast<PyObject *>(p), nullptr);
            if (rows > 0) {
                PyObject *et, *ev, *tb;
                PyErr_Fetch(&et, &ev, &tb);
                {
                    qo_GilReleased nogil;
                    QVRXdelrows(prob, 1, &added);
                }
                PyErr_Restore(et, ev, tb);
            }
        }
    }
    // The name's text is in use up to the names call, so name and holder are released only here.
    conv_result_free(&row);
    Py_XDECREF(holder);
    Py_DECREF(name);
    return r;
}

int addIndicatorPair(problem_s *p, PyObject *condition, PyObject *implied)
{
    if (!qvr_is_constraint(condition) || !qvr_is_constraint(implied)) {
        modelError("Invalid declaration of indicator constraints.");
        return -1;
    }
    PyObject *body = reinterpret_cast<con_s *>(implied)->body;
    const int kind = body != nullptr ? qvr_kind_of(body) : -1;
    if (kind < 0) {
        modelError("Invalid constraint assigned to indicator");
        return -1;
    }
    // Has to be refused before the row is built: addImpliedRow sends only the linear and quadratic
    // parts of a body.
    if (kind == QVR_KIND_NONLIN) {
        modelError("Nonlinear indicator constraints are not allowed");
        return -1;
    }
    int column = -1, complement = 0;
    // Comes before the row is added, so that a bad condition leaves the problem as it was.
    if (indicatorCondition(p, condition, &column, &complement) != 0) return -1;
    const int row = addImpliedRow(p, implied);
    if (row < 0) return -1;
    QVRXprob prob = p->prob;
    // For z == 0 with z in column 4 and the implied constraint in row 10, the call gets row 10,
    // column 4 and complement -1.
    if (qo_released([&] { return QVRXsetindicators(prob, 1, &row, &column, &complement); })) return 0;
    /* The row stays an ordinary row of its constraint: the error says the
     * indicator did not take. */
    setQvrxErrIfNull(reinterpret_cast<PyObject *>(p), nullptr);
    return -1;
}

} // namespace

// The sets are added one by one during the walk, so those added before a failing element stay in
// the problem.
PyObject *problem_addSOS(PyObject *self, PyObject *args)
{
    problem_s *p = qo_problem(self);
    if (walkNested(p, args, addOneSos, nullptr, QVR_ADD_DEPTH) == nullptr) return qo_result(self, nullptr);
    Py_RETURN_NONE;
}

PyObject *problem_addIndicator(PyObject *self, PyObject *args)
{
    problem_s *p = qo_problem(self);
    const Py_ssize_t n = PyTuple_GET_SIZE(args);
    // Two tuples also make n equal to 2, but they are not constraints and go on to the loops
    // below.
    if (n == 2 && qvr_is_constraint(PyTuple_GET_ITEM(args, 0)) && qvr_is_constraint(PyTuple_GET_ITEM(args, 1))) {
        if (addIndicatorPair(p, PyTuple_GET_ITEM(args, 0), PyTuple_GET_ITEM(args, 1)) != 0) return nullptr;
        Py_RETURN_NONE;
    }
    // The shape of all the pairs is checked before the first is added, so a malformed argument
    // changes nothing. With no arguments both loops are skipped and the result is None.
    for (Py_ssize_t k = 0; k < n; ++k) {
        PyObject *pair = PyTuple_GET_ITEM(args, k);
        if (!PyTuple_Check(pair) || PyTuple_GET_SIZE(pair) != 2) return modelError(kInvalidDeclaration);
    }
    // Here a failure does leave the earlier pairs in place: if the third is refused, the first two
    // remain.
    for (Py_ssize_t k = 0; k < n; ++k) {
        PyObject *pair = PyTuple_GET_ITEM(args, k);
        if (addIndicatorPair(p, PyTuple_GET_ITEM(pair, 0), PyTuple_GET_ITEM(pair, 1)) != 0) return nullptr;
    }
    Py_RETURN_NONE;
}
