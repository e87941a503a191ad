/*
 * problemType.cpp -- quarvo.problem: its type, creation, release and the list
 * of live problems (which the environment's shutdown walks to release
 * every problem's optimizer handles), the name, the context-manager
 * protocol and reset.
 */
#include "problemType.h"

#include <string.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "../core/coreAllocator.h"
#include "../core/coreErrors.h"
#include "../core/coreExceptions.h"
#include "../core/coreRecord.h"
#include "../core/coreTypes.h"
#include "../maps/idMaps.h"
#include "problemCallbacks.h"
#include "problemCbMethods.h"
#include "problemControls.h"
#include "problemFiles.h"
#include "problemForward.h"
#include "problemHelp.h"
#include "problemInfo.h"
#include "problemMethods.h"
#include "problemModelling.h"
#include "problemModellingHelp.h"
#include "problemNlMethods.h"
#include "problemUserfuncMap.h"
#include "qvrx.h"

PyObject *problem_new(PyTypeObject *type, PyObject *, PyObject *)
{
    problem_s *self = reinterpret_cast<problem_s *>(type->tp_alloc(type, 0));
    if (self == nullptr) return nullptr;
    self->nlattrcache = -1;
    self->objtransfercol = -1;
    self->objtransferrow = -1;
    self->outputenabled = 1;
    /* Every problem keeps the module, and with it the record, alive. */
    Py_XINCREF(qvr_py_env.module);
    self->prev = nullptr;
    self->next = qvr_py_env.problems;
    if (self->next != nullptr) self->next->prev = self;
    qvr_py_env.problems = self;
    return reinterpret_cast<PyObject *>(self);
}

int problem_freeresources(problem_s *self)
{
    /* The problem a callback receives borrows the handles, lists and slots
     * of the problem being optimised; the callback's epilogue empties it. */
    if (self->shortlived) return 0;
    /* When the environment is stopped, its shutdown released the handles
     * already. The library refuses to destroy a handle that a call still
     * uses: the release then stops there, with the library's error raised,
     * and keeps what is left, the Python side included, since that call
     * may still reach it. The callers keep every other call of the module
     * away meanwhile (ProblemChange), so the refusal is the library's own
     * last word, not a race. */
    if (qvr_env_count() > 0) {
        PyObject *object = reinterpret_cast<PyObject *>(self);
        int rc = 0;
        if (self->slpprob != nullptr) {
            QSLPprob slp = self->slpprob;
            {
                qo_GilReleased nogil;
                rc = QSLPdestroyprob(slp);
            }
            if (rc != 0) {
                setQvrxErrIfNull(object, nullptr);
                return -1;
            }
            self->slpprob = nullptr;
        }
        if (self->prob != nullptr) {
            QVRXprob prob = self->prob;
            {
                qo_GilReleased nogil;
                rc = QVRXdestroyprob(prob);
            }
            if (rc != 0) {
                setQvrxErrIfNull(object, nullptr);
                return -1;
            }
        }
    }
    self->slpprob = nullptr;
    self->prob = nullptr;
    for (int k = 0; k < QVR_CALLBACK_SLOTS; ++k) {
        if (self->callbacks[k] == nullptr) continue;
        /* The optimizer problem is gone, so nothing is unregistered. */
        removeCallback(self, self->callbacks, nullptr, nullptr, k, 0);
        Py_CLEAR(self->callbacks[k]);
    }
    for (PyObject **m : {&self->controls, &self->attributes, &self->objattribs}) {
        if (*m == nullptr) continue;
        /* The user may keep the object: it must not read through this
         * problem once the problem is released, nor after it is made anew.
         * A later request makes a new object. */
        ctrl_attr_disown(*m);
        *m = nullptr;
    }
    Py_CLEAR(self->varlist);
    Py_CLEAR(self->conlist);
    Py_CLEAR(self->soslist);
    rowcolmap_free(&self->varmap);
    rowcolmap_free(&self->conmap);
    rowcolmap_free(&self->sosmap);
    userfuncmap_free(&self->userfuncs);
    Py_CLEAR(self->cbexception);
    Py_CLEAR(self->msjobs);
    return 0;
}

int checkProblemIsInitialized(problem_s *self)
{
    if (self->prob != nullptr) return 0;
    PyErr_SetString(qpy_model_exc, "Problem is not initialized");
    return -1;
}

namespace {

bool borrowed(problem_s *self, const char *action)
{
    if (!self->shortlived) return false;
    PyErr_Format(qpy_model_exc, "Cannot %s the problem a callback receives: it borrows the problem being optimised",
                 action);
    return true;
}

bool beingSolved(problem_s *self, const char *action)
{
    if (self->solving <= 0) return false;
    PyErr_Format(qpy_model_exc, "Cannot %s a problem while it is being optimised", action);
    return true;
}

bool changedElsewhere(problem_s *self, const char *action)
{
    if (self->changes <= 0 || self->changer == PyThread_get_thread_ident()) return false;
    PyErr_Format(qpy_model_exc, "Cannot %s a problem while another thread changes it", action);
    return true;
}

/* The optimizer-bound calls this thread has under way, per problem; with
 * the interpreter lock held. */
thread_local std::vector<std::pair<const problem_s *, int>> tCalls;

int &callsHere(const problem_s *self)
{
    for (auto &c : tCalls)
        if (c.first == self) return c.second;
    tCalls.emplace_back(self, 0);
    return tCalls.back().second;
}

bool usedElsewhere(problem_s *self, const char *action)
{
    if (self->calls <= 0) return false;
    int here = 0;
    for (const auto &c : tCalls)
        if (c.first == self) here = c.second;
    if (self->calls <= here) return false;
    PyErr_Format(qpy_model_exc, "Cannot %s a problem while another thread uses it", action);
    return true;
}

/* What refuses both a release and a change: a borrowed handle, a solve, or
 * a change or a call of another thread. */
bool refusedHere(problem_s *self, const char *action)
{
    return borrowed(self, action) || beingSolved(self, action) || changedElsewhere(self, action) ||
           usedElsewhere(self, action);
}

} // namespace

int checkProblemNotSolving(problem_s *self, const char *action)
{
    if (refusedHere(self, action)) return -1;
    /* A change this thread has under way would go on with the problem gone. */
    if (self->changes > 0) {
        PyErr_Format(qpy_model_exc, "Cannot %s a problem while it is being changed", action);
        return -1;
    }
    return 0;
}

ProblemChange::ProblemChange(problem_s *problem, const char *action) : problem_(problem)
{
    if (refusedHere(problem, action)) return;
    if (problem->changes++ == 0) problem->changer = PyThread_get_thread_ident();
    taken_ = true;
}

ProblemChange::~ProblemChange()
{
    if (taken_ && --problem_->changes == 0) problem_->changer = 0;
}

bool qvr_problems_in_use(void)
{
    for (const problem_s *p = qvr_py_env.problems; p != nullptr; p = p->next)
        if (p->solving > 0 || p->changes > 0 || p->calls > 0) return true;
    return false;
}

ProblemUse::ProblemUse(problem_s *problem) : problem_(problem)
{
    if (changedElsewhere(problem, "use")) return;
    ++problem->calls;
    ++callsHere(problem);
    taken_ = true;
}

ProblemUse::~ProblemUse()
{
    if (!taken_) return;
    --problem_->calls;
    int &here = callsHere(problem_);
    if (--here == 0) {
        for (auto it = tCalls.begin(); it != tCalls.end(); ++it)
            if (it->first == problem_) {
                tCalls.erase(it);
                break;
            }
    }
}

namespace {

void problem_dealloc(PyObject *object)
{
    problem_s *self = reinterpret_cast<problem_s *>(object);
    /* Off the list first: a shutdown of the environment started while this
     * problem is released must not take it up again. */
    if (self->prev != nullptr) self->prev->next = self->next;
    if (self->next != nullptr) self->next->prev = self->prev;
    if (qvr_py_env.problems == self) qvr_py_env.problems = self->next;
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    const int released = problem_freeresources(self);
    /* A failed destruction, or a destroy callback that raised. The report
     * takes a reference to what it names: that must not be this object,
     * whose count is 0 already. */
    if (PyErr_Occurred()) PyErr_WriteUnraisable(reinterpret_cast<PyObject *>(Py_TYPE(object)));
    PyErr_Restore(type, value, traceback);
    /* A handle the library would not destroy is still in use by a call
     * that may reach this record: it stays, with the record, rather than
     * be freed under that call. */
    if (released != 0) return;
    Py_TYPE(object)->tp_free(object);
    Py_XDECREF(qvr_py_env.module);
}

PyObject *problem_name(PyObject *object, PyObject *)
{
    problem_s *self = reinterpret_cast<problem_s *>(object);
    if (checkProblemIsInitialized(self) != 0) return nullptr;
    QVRXprob prob = self->prob;
    int size = 0, rc;
    {
        qo_GilReleased nogil;
        rc = QVRXgetintattrib(prob, QVRX_IATTR_PROBNAMELENGTH, &size);
    }
    if (rc != 0) {
        setQvrxErrIfNull(object, nullptr);
        return nullptr;
    }
    /* One byte more than the library asks for, so that the text ends in a
     * NUL whatever the library wrote. */
    const size_t bytes = static_cast<size_t>(size > 0 ? size : 0) + 1;
    qo_TempArray<char> name;
    if (qo_alloc(name.cell(), bytes) != 0) return PyErr_NoMemory();
    memset(name.get(), 0, bytes);
    {
        qo_GilReleased nogil;
        rc = QVRXgetprobname(prob, name.get());
    }
    name[bytes - 1] = '\0';
    if (rc != 0) {
        setQvrxErrIfNull(object, nullptr);
        return nullptr;
    }
    return PyUnicode_DecodeUTF8(name.get(), static_cast<Py_ssize_t>(strlen(name.get())), "replace");
}

PyObject *problem_str(PyObject *object)
{
    return problem_name(object, nullptr);
}

PyObject *problem_enter(PyObject *object, PyObject *)
{
    return Py_NewRef(object);
}

/* A release (with, reset) is whole or refused: it runs as a change of the
 * problem, so that no call of another thread starts while the handles are
 * destroyed with the interpreter lock released, or while a reset builds
 * them anew. */
PyObject *problem_exit(PyObject *object, PyObject *)
{
    problem_s *self = reinterpret_cast<problem_s *>(object);
    if (checkProblemNotSolving(self, "release") != 0) return nullptr;
    const ProblemChange change(self, "release");
    if (!change) return nullptr;
    if (problem_freeresources(self) != 0 || PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

PyObject *problem_reset(PyObject *object, PyObject *)
{
    problem_s *self = reinterpret_cast<problem_s *>(object);
    if (checkProblemIsInitialized(self) != 0 || checkProblemNotSolving(self, "reset") != 0) return nullptr;
    const ProblemChange change(self, "reset");
    if (!change) return nullptr;
    if (problem_freeresources(self) != 0 || PyErr_Occurred()) return nullptr;
    PyObject *none = PyTuple_New(0);
    if (none == nullptr) return nullptr;
    const int rc = problem_init(object, none, nullptr);
    Py_DECREF(none);
    if (rc != 0) return nullptr;
    Py_RETURN_NONE;
}

/* The problem's own methods count as uses of it (ProblemUse): refused
 * while another thread changes it, and no change or environment stop of
 * another thread lands while they run. */
template <PyObject *(*F)(PyObject *, PyObject *, PyObject *)>
PyObject *usedWithKeywords(PyObject *self, PyObject *args, PyObject *kwds)
{
    const ProblemUse use(reinterpret_cast<problem_s *>(self));
    if (!use) return nullptr;
    return F(self, args, kwds);
}

template <PyObject *(*F)(PyObject *, PyObject *)>
PyObject *used(PyObject *self, PyObject *args)
{
    const ProblemUse use(reinterpret_cast<problem_s *>(self));
    if (!use) return nullptr;
    return F(self, args);
}

template <PyObject *(*F)(PyObject *, PyObject *, PyObject *)>
constexpr PyCFunction withKeywords()
{
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(usedWithKeywords<F>));
}

/* The change methods: a use of the problem as above, then refused without
 * an optimizer handle, then a ProblemChange naming Action. */
template <PyObject *(*F)(PyObject *, PyObject *), const char *Action>
constexpr PyCFunction changing()
{
    return used<qvr_changed<F, Action>>;
}

template <PyObject *(*F)(PyObject *, PyObject *, PyObject *), const char *Action>
constexpr PyCFunction changingWithKeywords()
{
    return withKeywords<qvr_changedWithKeywords<F, Action>>();
}

/* The methods in the order of the module's documentation; the modelling,
 * solving, solution and file methods take their places as they come. The
 * optimizer-bound methods follow the problem's own, solve first. */
PyMethodDef problem_methods[] = {
    {"name", used<problem_name>, METH_NOARGS, qvr_help_problem_name},
    {"getAttrib", withKeywords<problem_getAttrib>(), METH_VARARGS | METH_KEYWORDS, qvr_help_problem_getAttrib},
    {"getControl", withKeywords<problem_getControl>(), METH_VARARGS | METH_KEYWORDS, qvr_help_problem_getControl},
    {"setControl", withKeywords<problem_setControl>(), METH_VARARGS | METH_KEYWORDS, qvr_help_problem_setControl},
    {"reset", used<problem_reset>, METH_NOARGS, qvr_help_problem_reset},
    {"__enter__", problem_enter, METH_NOARGS, qvr_help_problem_enter},
    {"__exit__", problem_exit, METH_VARARGS, qvr_help_problem_exit},
    {"addVariable", changing<problem_addVariable, qvr_change_addVariable>(), METH_VARARGS, qvr_help_addVariable},
    {"addConstraint", changing<problem_addConstraint, qvr_change_addConstraint>(),
     METH_VARARGS, qvr_help_addConstraint},
    {"addSOS", changing<problem_addSOS, qvr_change_addSOS>(), METH_VARARGS, qvr_help_addSOS},
    {"addIndicator", changing<problem_addIndicator, qvr_change_addIndicator>(), METH_VARARGS, qvr_help_addIndicator},
    {"delVariable", changingWithKeywords<problem_delVariable, qvr_change_delete>(),
     METH_VARARGS | METH_KEYWORDS, qvr_help_delVariable},
    {"delConstraint", changingWithKeywords<problem_delConstraint, qvr_change_delete>(),
     METH_VARARGS | METH_KEYWORDS, qvr_help_delConstraint},
    {"delSOS", changingWithKeywords<problem_delSOS, qvr_change_delete>(),
     METH_VARARGS | METH_KEYWORDS, qvr_help_delSOS},
    {"setObjective", changingWithKeywords<problem_setObjective, qvr_change_setObjective>(),
     METH_VARARGS | METH_KEYWORDS, qvr_help_setObjective},
    {"addObjective", changingWithKeywords<problem_addObjective, qvr_change_addObjective>(),
     METH_VARARGS | METH_KEYWORDS, qvr_help_addObjective},
    QVR_PROBLEM_FILE_METHODS
    QVRX_PY_METHOD("solve", optimize, qvr_help_solve),
    {"getObjVal", used<problem_getObjVal>, METH_NOARGS, qvr_help_getObjVal},
    {"getSolution", withKeywords<problem_getSolution>(), METH_VARARGS | METH_KEYWORDS, qvr_help_getSolution},
    {"getDual", used<problem_getDual>, METH_VARARGS, qvr_help_getDual},
    {"getSlack", used<problem_getSlack>, METH_VARARGS, qvr_help_getSlack},
    {"getRCost", used<problem_getRCost>, METH_VARARGS, qvr_help_getRCost},
    {"getProbStatus", withKeywords<problem_getProbStatus>(), METH_VARARGS | METH_KEYWORDS, qvr_help_getProbStatus},
    {"getProbStatusString", withKeywords<problem_getProbStatusString>(), METH_VARARGS | METH_KEYWORDS,
     qvr_help_getProbStatusString},
#define QVRX_PY_ROW(pyname, name, doc) QVRX_PY_METHOD(#pyname, name, doc),
    QVRX_PY_METHODS(QVRX_PY_ROW)
    QVRX_PY_NL_METHODS(QVRX_PY_ROW)
#undef QVRX_PY_ROW
    QVRX_PY_CALLBACK_ROWS
    {nullptr, nullptr, 0, nullptr},
};

/* The problem a callback receives has no objective attributes: it reads
 * the handle of one solve. The refusal is Python's own for a missing
 * attribute. */
PyObject *noSuchMember(PyObject *object, const char *name)
{
    PyErr_Format(PyExc_AttributeError, "'%.200s' object has no attribute '%s'", Py_TYPE(object)->tp_name, name);
    return nullptr;
}

PyObject *problem_controls(PyObject *object, void *)
{
    return qvr_problem_controls(reinterpret_cast<problem_s *>(object));
}

PyObject *problem_attributes(PyObject *object, void *)
{
    return qvr_problem_attributes(reinterpret_cast<problem_s *>(object));
}

PyObject *problem_objattribs(PyObject *object, void *)
{
    problem_s *self = reinterpret_cast<problem_s *>(object);
    if (self->shortlived) return noSuchMember(object, "objattribs");
    if (self->prob == nullptr) Py_RETURN_NONE;
    if (self->objattribs != nullptr) return Py_NewRef(self->objattribs);
    self->objattribs = reinterpret_cast<PyObject *>(objattr_create(self));
    return self->objattribs;
}

PyGetSetDef problem_getset[] = {
    {"controls", problem_controls, nullptr, "Controls", nullptr},
    {"attributes", problem_attributes, nullptr, "Attributes", nullptr},
    {"objattribs", problem_objattribs, nullptr, "Objective attributes", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

} // namespace

PyObject *qvr_problem_controls(problem_s *self)
{
    if (self->prob == nullptr) Py_RETURN_NONE;
    if (self->controls != nullptr) return Py_NewRef(self->controls);
    self->controls = reinterpret_cast<PyObject *>(ctrl_base(self));
    return self->controls;
}

PyObject *qvr_problem_attributes(problem_s *self)
{
    if (self->prob == nullptr) Py_RETURN_NONE;
    if (self->attributes != nullptr) return Py_NewRef(self->attributes);
    self->attributes = reinterpret_cast<PyObject *>(attr_base(self, -1));
    return self->attributes;
}

PyTypeObject quarvo_problemType = [] {
    PyTypeObject t = qvr_type_record("quarvo.problem", sizeof(problem_s), qvr_help_problem);
    t.tp_flags |= Py_TPFLAGS_BASETYPE;
    t.tp_new = problem_new;
    t.tp_init = problem_init;
    t.tp_dealloc = problem_dealloc;
    t.tp_str = problem_str;
    t.tp_methods = problem_methods;
    t.tp_getset = problem_getset;
    return t;
}();
