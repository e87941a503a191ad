/*
 * problemSolution.cpp -- the solution and status queries of quarvo.problem.
 * Every answer describes the last solve that ran: it comes from the
 * nonlinear component when that component's status says it solved, else
 * from the optimizer's MIP or LP results. A query for which the last solve
 * left nothing (no solve yet, a failed one, an infeasible LP, a MIP
 * without an incumbent) raises rather than hand back zeros. Vector queries
 * read the whole vector of their space once and pick the values asked
 * for.
 */
#include <string.h>

#include "../core/coreAllocator.h"
#include "../core/coreErrors.h"
#include "../core/coreExceptions.h"
#include "../core/coreNumpyApi.h"
#include "../core/coreParse.h"
#include "../core/coreStrings.h"
#include "../core/coreWalk.h"
#include "../maps/idMaps.h"
#include "../model/modelConstraint.h"
#include "../model/modelVar.h"
#include "problemCall.h"
#include "problemEvaluate.h"
#include "problemModelling.h"
#include "problemType.h"
#include "qvrx.h"

namespace {

enum space_e { SPACE_COLUMNS, SPACE_ROWS };
enum getter_e { GET_SOLUTION, GET_SLACK, GET_DUAL, GET_RCOST, GET_OBJECTIVE };
/* Where the answers come from: the nonlinear component, the MIP results
 * or the LP results. */
enum source_e { SOURCE_NONLINEAR, SOURCE_MIP, SOURCE_LP };

bool nonlinearContent(problem_s *p)
{
    return p->nlcount > 0 || p->nlobjective != 0;
}

/* The nonlinear solve status, 0 when the component is not available or
 * the status cannot be read. */
int nonlinearStatus(problem_s *p)
{
    if (!qvr_nonlinear_available(p)) return 0;
    QSLPprob slp = p->slpprob;
    int status = 0;
    int rc;
    {
        qo_GilReleased nogil;
        rc = QSLPgetintattrib(slp, QSLP_IATTR_NLPSTATUS, &status);
    }
    return rc == 0 ? status : 0;
}

/* Every answer describes the last solve that ran: the nonlinear
 * component answers exactly when its status says it solved (an LP or MIP
 * optimisation resets that status), else the MIP or LP results do. */
bool nonlinearSource(problem_s *p)
{
    const int status = nonlinearStatus(p);
    return status >= 1 && status <= 6;
}

/* 1 for a MIP, 0 for not, -1 after a failed read (error raised). */
int problemIsMip(problem_s *p)
{
    static const int ids[] = {QVRX_IATTR_MIPENTS, QVRX_IATTR_SETS, QVRX_IATTR_PWLCONS, QVRX_IATTR_GENCONS};
    for (int id : ids) {
        int64_t v = 0;
        if (!qo_intattrib(p, id, &v)) {
            setQvrxErrIfNull(reinterpret_cast<PyObject *>(p), nullptr);
            return -1;
        }
        if (v != 0) return 1;
    }
    return 0;
}

/* The source of the answers: 0, or -1 with the error. */
int chooseSource(problem_s *p, int *source)
{
    if (nonlinearSource(p)) {
        *source = SOURCE_NONLINEAR;
        return 0;
    }
    const int mip = problemIsMip(p);
    if (mip < 0) return -1;
    *source = mip == 1 ? SOURCE_MIP : SOURCE_LP;
    return 0;
}

PyObject *solverError(const char *message)
{
    PyErr_SetString(qpy_solver_exc, message);
    return nullptr;
}

const char *statusName(int code, int kind)
{
    static const char *const names[3][10] = {
        {"nlp_unstarted", "nlp_solution", "nlp_globally_optimal", "nlp_locally_infeasible", "nlp_infeasible",
         "nlp_unbounded", "nlp_unfinished", "nlp_unknown", "nlp_unknown", "nlp_unknown"},
        {"mip_not_loaded", "mip_lp_not_optimal", "mip_lp_optimal", "mip_no_sol_found", "mip_solution", "mip_infeas",
         "mip_optimal", "mip_unbounded", "mip_unknown", "mip_unknown"},
        {"lp_unstarted", "lp_optimal", "lp_infeas", "lp_cutoff", "lp_unfinished", "lp_unbounded",
         "lp_cutoff_in_dual", "lp_unsolved", "lp_nonconvex", "lp_unknown"},
    };
    return names[kind][code >= 0 && code <= 8 ? code : 9];
}

/* The status code of the last solve and its kind (0 nonlinear, 1 MIP,
 * 2 LP): 0, or -1 with the error. A problem with nonlinear content that
 * no solve has touched yet is an unstarted nonlinear problem. */
int probStatus(problem_s *p, int *code, int *kind)
{
    if (checkProblemIsInitialized(p) != 0) return -1;
    const int nlstatus = nonlinearStatus(p);
    if (nlstatus >= 1 && nlstatus <= 6) {
        *kind = 0;
        *code = nlstatus;
        return 0;
    }
    const int mip = problemIsMip(p);
    if (mip < 0) return -1;
    int64_t v = 0;
    if (!qo_intattrib(p, mip == 1 ? QVRX_IATTR_MIPSTATUS : QVRX_IATTR_LPSTATUS, &v)) {
        setQvrxErrIfNull(reinterpret_cast<PyObject *>(p), nullptr);
        return -1;
    }
    if (v == 0 && nonlinearContent(p) && qvr_nonlinear_available(p)) {
        *kind = 0;
        *code = nlstatus;
        return 0;
    }
    *kind = mip == 1 ? 1 : 2;
    *code = static_cast<int>(v);
    return 0;
}

/* Raises that the last solve left nothing of the kind asked for; reason,
 * when given, is the optimizer's word on why. */
int noSolution(problem_s *p, const char *call, bool dual, const char *reason = nullptr)
{
    int code = 0, kind = 2;
    if (probStatus(p, &code, &kind) != 0) return -1;
    if (reason != nullptr && reason[0] != '\0')
        PyErr_Format(qpy_solver_exc, "%s: no %ssolution available (problem status %s; %s)", call, dual ? "dual " : "",
                     statusName(code, kind), reason);
    else
        PyErr_Format(qpy_solver_exc, "%s: no %ssolution available (problem status %s)", call, dual ? "dual " : "",
                     statusName(code, kind));
    return -1;
}

/* Whether the last solve left what the getter reads: 0, or -1 with the
 * error. Inside a MIP callback the problem's handle holds the incumbent,
 * so the incumbent's presence, not the final status, decides there. */
int needSolution(problem_s *p, int source, int getter, const char *call)
{
    switch (source) {
    case SOURCE_NONLINEAR: {
        QSLPprob slp = p->slpprob;
        if (!qo_released([&] { return QSLPgetslpsol(slp, nullptr, nullptr, nullptr, nullptr); })) {
            if (PyErr_Occurred()) return -1;
            char text[QVRX_MAXMESSAGELENGTH] = "";
            int code = 0;
            QSLPgetlasterror(slp, &code, text);
            return noSolution(p, call, false, text);
        }
        return 0;
    }
    case SOURCE_MIP: {
        if (getter == GET_DUAL) return solverError("Cannot retrieve dual variables in a MIP"), -1;
        if (getter == GET_RCOST) return solverError("Cannot retrieve reduced cost in a MIP"), -1;
        QVRXprob prob = p->prob;
        if (!qo_released([&] { return QVRXgetmipsol(prob, nullptr, nullptr); })) {
            if (PyErr_Occurred()) return -1;
            char text[QVRX_MAXMESSAGELENGTH] = "";
            QVRXgetlasterror(prob, text);
            return noSolution(p, call, false, text);
        }
        return 0;
    }
    default: {
        int64_t status = 0, solstatus = 0;
        if (!qo_intattrib(p, QVRX_IATTR_LPSTATUS, &status) || !qo_intattrib(p, QVRX_IATTR_SOLSTATUS, &solstatus)) {
            setQvrxErrIfNull(reinterpret_cast<PyObject *>(p), nullptr);
            return -1;
        }
        if (status == QVRX_LP_OPTIMAL) return 0;
        /* A stopped solve leaves a usable point only when it is feasible,
         * and its duals are no dual solution. */
        const bool dual = getter == GET_DUAL || getter == GET_RCOST;
        if (!dual && status == QVRX_LP_UNFINISHED && solstatus == QVRX_SOLSTATUS_FEASIBLE) return 0;
        return noSolution(p, call, dual);
    }
    }
}

/* The size of the space from the chosen source: 0, or -1 with the error. */
int spaceSize(problem_s *p, bool nonlinear, int space, int *n)
{
    bool ok;
    if (nonlinear) {
        QSLPprob slp = p->slpprob;
        ok = qo_released(
            [&] { return QSLPgetintattrib(slp, space == SPACE_ROWS ? QSLP_IATTR_ROWS : QSLP_IATTR_COLS, n); });
    } else {
        int64_t v = 0;
        ok = qo_intattrib(p, space == SPACE_ROWS ? QVRX_IATTR_ORIGINALROWS : QVRX_IATTR_ORIGINALCOLS, &v);
        *n = static_cast<int>(v);
    }
    if (ok) return 0;
    setQvrxErrIfNull(reinterpret_cast<PyObject *>(p), nullptr);
    return -1;
}

/* Fills values with one vector of the problem from the source, after
 * needSolution said it is there: 0, or -1 with an error. */
int readVector(problem_s *p, int source, int getter, double *values)
{
    double *x = getter == GET_SOLUTION ? values : nullptr, *slack = getter == GET_SLACK ? values : nullptr;
    double *duals = getter == GET_DUAL ? values : nullptr, *djs = getter == GET_RCOST ? values : nullptr;
    bool ok;
    if (source == SOURCE_NONLINEAR) {
        QSLPprob slp = p->slpprob;
        ok = qo_released([&] { return QSLPgetslpsol(slp, x, slack, duals, djs); });
        if (!ok) setQvrxErrIfNull(reinterpret_cast<PyObject *>(p), nullptr);
        return ok ? 0 : -1;
    }
    QVRXprob prob = p->prob;
    ok = source == SOURCE_MIP ? qo_released([&] { return QVRXgetmipsol(prob, x, slack); })
                              : qo_released([&] { return QVRXgetlpsol(prob, x, slack, duals, djs); });
    if (ok) return 0;
    if (PyErr_Occurred()) return -1;
    switch (getter) {
    case GET_SLACK: solverError("Could not get constraints' slack"); break;
    case GET_DUAL: solverError("Could not get dual solution"); break;
    case GET_RCOST: solverError("Could not retrieve reduced costs"); break;
    default: setQvrxErrIfNull(reinterpret_cast<PyObject *>(p), nullptr); break;
    }
    return -1;
}

/* One vector of the last solve, checked and read: 0, or -1 with the
 * error. */
int solutionVector(problem_s *p, int getter, const char *call, int source, double *values)
{
    if (needSolution(p, source, getter, call) != 0) return -1;
    return readVector(p, source, getter, values);
}

struct vector_pick_s {
    int space;
    int n;
    const double *values;
    PyObject *list;
    const char *call;
};

/* Says which index, name or object the call cannot place. */
int outOfRange(PyObject *obj, int space, int n, const char *call, int64_t index)
{
    const char *what = space == SPACE_ROWS ? "row" : "column";
    const char *kind = space == SPACE_ROWS ? "rows" : "columns";
    if (qvr_is_var(obj) || qvr_is_constraint(obj))
        PyErr_Format(qpy_model_exc, "Index out of range in %s: %s %S is not in the problem", call,
                     qvr_is_var(obj) ? "variable" : "constraint", obj);
    else if (qvr_is_text(obj))
        PyErr_Format(qpy_model_exc, "Index out of range in %s: no %s is named %R", call, what, obj);
    else
        PyErr_Format(qpy_model_exc, "Index out of range in %s: %s index %lld, the problem has %d %s", call, what,
                     static_cast<long long>(index), n, kind);
    return -1;
}

/* The index an object stands for in the space: 0, or -1 with the error. */
int resolveIndex(problem_s *p, PyObject *obj, int space, int n, const char *call, int64_t *index)
{
    *index = -1;
    if (space == SPACE_COLUMNS && qvr_is_var(obj)) {
        if (rowcolmap_get(p->varmap, var_id(obj), index) != 0) *index = -1;
    } else if (space == SPACE_ROWS && qvr_is_constraint(obj)) {
        if (rowcolmap_get(p->conmap, con_id(obj), index) != 0) *index = -1;
    } else if (qvr_is_text(obj)) {
        PyObject *holder = nullptr;
        const char *name = pyStrToCText(obj, &holder);
        if (name == nullptr) return -1;
        int found = -1;
        QVRXprob prob = p->prob;
        const int type = space == SPACE_ROWS ? QVRX_NAMES_ROWS : QVRX_NAMES_COLUMNS;
        const bool ok = qo_released([&] { return QVRXgetindex(prob, type, name, &found); });
        Py_XDECREF(holder);
        /* An unknown name is out of range, not the optimizer's error. */
        PyErr_Clear();
        *index = ok ? found : -1;
    } else if (PyLong_Check(obj) || npIsIntegerScalar(obj)) {
        int overflow = 0;
        PyObject *i = PyNumber_Index(obj);
        if (i == nullptr) return -1;
        const long long v = PyLong_AsLongLongAndOverflow(i, &overflow);
        Py_DECREF(i);
        if (v == -1 && PyErr_Occurred()) return -1;
        *index = overflow != 0 ? (overflow > 0 ? INT64_MAX : INT64_MIN) : v;
    } else {
        PyErr_Format(qpy_model_exc,
                     "Incorrect object(s) passed to %s: need index, variable, constraint, or SOS, not %.200s", call,
                     Py_TYPE(obj)->tp_name);
        return -1;
    }
    if (*index < 0 || *index >= n) return outOfRange(obj, space, n, call, *index);
    return 0;
}

PyObject *appendVectorValue(problem_s *self, PyObject *obj, void *data)
{
    vector_pick_s *v = static_cast<vector_pick_s *>(data);
    int64_t index;
    if (resolveIndex(self, obj, v->space, v->n, v->call, &index) != 0) return nullptr;
    PyObject *value = PyFloat_FromDouble(v->values[index]);
    if (value == nullptr) return nullptr;
    const int rc = PyList_Append(v->list, value);
    Py_DECREF(value);
    return rc == 0 ? Py_None : nullptr;
}

bool isSingle(PyObject *arg)
{
    return !PyTuple_Check(arg) && !PyList_Check(arg) && !PyDict_Check(arg) && !PyArray_Check(arg) &&
           (qvr_is_text(arg) || (!PySequence_Check(arg) && !PyIter_Check(arg)));
}

/* The values the arguments name, in the shape they ask for. */
PyObject *problem_getVector(problem_s *p, PyObject *args, int n, const double *values, int space, const char *call)
{
    const Py_ssize_t given = PyTuple_GET_SIZE(args);
    if (given == 0) {
        PyObject *list = PyList_New(n);
        if (list == nullptr) return nullptr;
        for (int k = 0; k < n; ++k) {
            PyObject *v = PyFloat_FromDouble(values[k]);
            if (v == nullptr) {
                Py_DECREF(list);
                return nullptr;
            }
            PyList_SET_ITEM(list, k, v);
        }
        return list;
    }
    if (given == 1 && isSingle(PyTuple_GET_ITEM(args, 0))) {
        int64_t index;
        if (resolveIndex(p, PyTuple_GET_ITEM(args, 0), space, n, call, &index) != 0) return nullptr;
        return PyFloat_FromDouble(values[index]);
    }
    vector_pick_s pick = {space, n, values, PyList_New(0), call};
    if (pick.list == nullptr) return nullptr;
    for (Py_ssize_t k = 0; k < given; ++k) {
        if (walkNested(p, PyTuple_GET_ITEM(args, k), appendVectorValue, &pick, QVR_ADD_DEPTH - 1) == nullptr) {
            Py_DECREF(pick.list);
            return nullptr;
        }
    }
    return pick.list;
}

/* Reads one vector and hands it, with its size, to use. */
template <class F>
PyObject *withVector(PyObject *self, int getter, const char *call, F &&use)
{
    problem_s *p = qo_problem(self);
    if (checkProblemIsInitialized(p) != 0) return nullptr;
    int source = SOURCE_LP;
    if (chooseSource(p, &source) != 0) return nullptr;
    const int space = getter == GET_SOLUTION || getter == GET_RCOST ? SPACE_COLUMNS : SPACE_ROWS;
    int n = 0;
    if (spaceSize(p, source == SOURCE_NONLINEAR, space, &n) != 0) return nullptr;
    qo_TempArray<double> values;
    if (qo_alloc(values.cell(), static_cast<size_t>(n > 0 ? n : 1)) != 0) return PyErr_NoMemory();
    if (solutionVector(p, getter, call, source, values.get()) != 0) return nullptr;
    return use(p, n, values.get(), space);
}

PyObject *vectorQuery(PyObject *self, PyObject *args, int getter, const char *call)
{
    return withVector(self, getter, call, [&](problem_s *p, int n, const double *values, int space) {
        return problem_getVector(p, args, n, values, space, call);
    });
}

} // namespace

int problem_spec_getSolution(problem_s *problem, double *values)
{
    int source = SOURCE_LP;
    if (chooseSource(problem, &source) != 0) return -1;
    return solutionVector(problem, GET_SOLUTION, "evaluate", source, values);
}

PyObject *problem_getSolution(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kwlist[] = {"args", "flatten", nullptr};
    PyObject *flatten = Py_False;
    if (!parseKeywordArgs(kwds, "|$OO", kwlist, nullptr, &flatten)) return nullptr;
    const bool flat = flatten == Py_True;
    if (PyTuple_GET_SIZE(args) == 0 || flat) return vectorQuery(self, args, GET_SOLUTION, "getSolution");
    return withVector(self, GET_SOLUTION, "getSolution",
                      [&](problem_s *p, int n, const double *values, int) -> PyObject * {
                          evaluation_context context = {p, values, n, nullptr, 1};
                          return scan_args_expressions(args, &context, QVR_EVAL_SOLUTION);
                      });
}

PyObject *problem_getDual(PyObject *self, PyObject *args)
{
    return vectorQuery(self, args, GET_DUAL, "getDual");
}

PyObject *problem_getSlack(PyObject *self, PyObject *args)
{
    return vectorQuery(self, args, GET_SLACK, "getSlack");
}

PyObject *problem_getRCost(PyObject *self, PyObject *args)
{
    return vectorQuery(self, args, GET_RCOST, "getRCost");
}

PyObject *problem_getObjVal(PyObject *self, PyObject *)
{
    problem_s *p = qo_problem(self);
    if (checkProblemIsInitialized(p) != 0) return nullptr;
    int source = SOURCE_LP;
    if (chooseSource(p, &source) != 0) return nullptr;
    if (needSolution(p, source, GET_OBJECTIVE, "getObjVal") != 0) return nullptr;
    double value = 0.0;
    bool ok;
    if (source == SOURCE_NONLINEAR) {
        QSLPprob slp = p->slpprob;
        ok = qo_released([&] { return QSLPgetdblattrib(slp, QSLP_DATTR_OBJVAL, &value); });
    } else {
        QVRXprob prob = p->prob;
        const int id = source == SOURCE_MIP ? QVRX_DATTR_MIPOBJVAL : QVRX_DATTR_LPOBJVAL;
        ok = qo_released([&] { return QVRXgetdblattrib(prob, id, &value); });
    }
    if (!ok) return qo_result(self, nullptr);
    return PyFloat_FromDouble(value);
}

PyObject *problem_getProbStatus(PyObject *self, PyObject *, PyObject *)
{
    int code = 0, kind = 0;
    if (probStatus(qo_problem(self), &code, &kind) != 0) return nullptr;
    return PyLong_FromLong(code);
}

PyObject *problem_getProbStatusString(PyObject *self, PyObject *, PyObject *)
{
    int code = 0, kind = 0;
    if (probStatus(qo_problem(self), &code, &kind) != 0) return nullptr;
    return PyUnicode_FromString(statusName(code, kind));
}
