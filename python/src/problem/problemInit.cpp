/*
 * problemInit.cpp -- the problem's constructor: an empty named problem in
 * the optimizer with the module's control values applied and the sense
 * set, then the elements given, each handed whole to the add operation its
 * first object calls for. A failed construction releases the problem, so
 * that nothing of it stays behind.
 */
#include <string.h>

#include <initializer_list>
#include <new>
#include <optional>
#include <vector>

#include "../core/coreErrors.h"
#include "../core/coreExceptions.h"
#include "../core/coreOutput.h"
#include "../core/coreParse.h"
#include "../core/coreRecord.h"
#include "../core/coreStrings.h"
#include "../core/coreWalk.h"
#include "../maps/idMaps.h"
#include "../model/modelConstraint.h"
#include "../model/modelExpression.h"
#include "../model/modelLinterm.h"
#include "../model/modelNonlin.h"
#include "../model/modelQuadterm.h"
#include "../model/modelSos.h"
#include "../model/modelVar.h"
#include "problemAdders.h"
#include "problemEnvStart.h"
#include "problemInfo.h"
#include "problemType.h"
#include "problemUserfuncMap.h"
#include "qvrx.h"

namespace {

/* Elements are walked this deep. */
constexpr int kElementDepth = 32;
/* Nothing met yet. */
constexpr int kNoLeaf = -2;

const char kErroneous[] =
    "Erroneous problem declaration; argument contained object that was not a variable, constraint, or expression";

/* The failure exit: the problem is released and the first error stands. */
int failed(problem_s *self)
{
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    problem_freeresources(self);
    if (type != nullptr) {
        PyErr_Clear();
        PyErr_Restore(type, value, traceback);
    }
    setQvrxErrIfNull(nullptr, nullptr);
    return -1;
}

/* A failed optimizer call: the problem's error once it has a handle. */
int libraryFailed(problem_s *self)
{
    setQvrxErrIfNull(self->prob != nullptr ? reinterpret_cast<PyObject *>(self) : nullptr, nullptr);
    return failed(self);
}

/* Raises the given error with the pending one as its cause. */
void raiseCaused(PyObject *type, const char *message)
{
    PyObject *causeType, *cause, *traceback;
    PyErr_Fetch(&causeType, &cause, &traceback);
    PyErr_NormalizeException(&causeType, &cause, &traceback);
    if (cause != nullptr && traceback != nullptr) PyException_SetTraceback(cause, traceback);
    Py_XDECREF(causeType);
    Py_XDECREF(traceback);
    PyErr_SetString(type, message);
    if (cause == nullptr) return;
    PyObject *t, *v, *tb;
    PyErr_Fetch(&t, &v, &tb);
    PyErr_NormalizeException(&t, &v, &tb);
    if (v != nullptr) PyException_SetCause(v, cause); /* takes the reference */
    else Py_DECREF(cause);
    PyErr_Restore(t, v, tb);
}

/* Whether the variable is a column of the problem already: an entry of
 * the map from variables to columns, which the add operations fill. */
bool variableDeclared(problem_s *self, PyObject *var)
{
    return self->varmap != nullptr && rowcolmap_has(self->varmap, var_id(var)) == 1;
}

int setName(problem_s *self, PyObject *element)
{
    PyObject *holder = nullptr;
    const char *text = pyStrToCText(element, &holder);
    if (text == nullptr) return -1;
    int rc;
    {
        QVRXprob prob = self->prob;
        qo_GilReleased nogil;
        rc = QVRXsetprobname(prob, text);
    }
    Py_XDECREF(holder);
    if (rc == 0) return 0;
    setQvrxErrIfNull(reinterpret_cast<PyObject *>(self), nullptr);
    return -1;
}

/* One element that is not a name: its first object says where it goes. */
int addElement(problem_s *self, PyObject *given)
{
    /* The walk that finds the first object must not use up an iterator
     * that the add operation walks again afterwards. */
    PyObject *element = materializeIterators(given, kElementDepth);
    if (element == nullptr) {
        raiseCaused(qpy_model_exc, kErroneous);
        return -1;
    }
    problem_leaf_s leaf = {kNoLeaf, nullptr};
    PyObject *walked = walkNested(self, element, getLeafType, &leaf, kElementDepth);
    int rc = 0;
    if (walked == nullptr && PyErr_Occurred()) {
        raiseCaused(qpy_model_exc, kErroneous);
        rc = -1;
    } else if (leaf.obj == nullptr) {
        if (walked == nullptr || leaf.kind != kNoLeaf) {
            PyErr_SetString(qpy_model_exc, "Error declaring problem");
            rc = -1;
        }
    } else {
        PyObject *args = PyTuple_Pack(1, element);
        PyObject *result = nullptr;
        if (args == nullptr) {
            rc = -1;
        } else {
            switch (leaf.kind) {
            case QVR_LEAF_VARIABLE:
                /* A lone variable after its own declaration is an objective. */
                result = variableDeclared(self, leaf.obj)
                             ? problem_adders.addObjective(reinterpret_cast<PyObject *>(self), args, nullptr)
                             : problem_adders.addVariable(reinterpret_cast<PyObject *>(self), args);
                break;
            case QVR_LEAF_CONSTRAINT: result = problem_adders.addConstraint(reinterpret_cast<PyObject *>(self), args); break;
            case QVR_LEAF_SOS: result = problem_adders.addSOS(reinterpret_cast<PyObject *>(self), args); break;
            case QVR_LEAF_EXPRESSION:
                result = problem_adders.addObjective(reinterpret_cast<PyObject *>(self), args, nullptr);
                break;
            default: PyErr_SetString(qpy_model_exc, kErroneous); break;
            }
            rc = result != nullptr ? 0 : -1;
        }
        Py_XDECREF(result);
        Py_XDECREF(args);
    }
    Py_XDECREF(leaf.obj);
    Py_DECREF(element);
    return rc;
}

int addElements(problem_s *self, PyObject *args)
{
    bool named = false;
    for (Py_ssize_t k = 0; k < PyTuple_GET_SIZE(args); ++k) {
        PyObject *element = PyTuple_GET_ITEM(args, k);
        if (!qvr_is_text(element)) {
            if (addElement(self, element) != 0) return -1;
            continue;
        }
        /* The name keyword does not count: a positional name overrides it. */
        if (named) {
            PyErr_SetString(qpy_model_exc, "More than one string passed in problem declaration");
            return -1;
        }
        named = true;
        if (setName(self, element) != 0) return -1;
    }
    return 0;
}

/* The problem's Python side: lists and maps. The control, attribute and
 * objective-attribute objects are made when first asked for. */
int createPythonSide(problem_s *self)
{
    Py_XSETREF(self->varlist, PyList_New(0));
    Py_XSETREF(self->conlist, PyList_New(0));
    Py_XSETREF(self->soslist, PyList_New(0));
    for (rowcolmap **map : {&self->varmap, &self->conmap, &self->sosmap}) {
        rowcolmap_free(map);
        *map = rowcolmap_new();
    }
    self->slpprob = nullptr;
    self->nlattrcache = -1;
    self->objtransfercol = -1;
    self->objtransferrow = -1;
    self->nlcount = 0;
    self->nlobjective = 0;
    userfuncmap_free(&self->userfuncs);
    Py_CLEAR(self->msjobs);
    if (self->varlist == nullptr || self->conlist == nullptr || self->soslist == nullptr || self->varmap == nullptr ||
        self->conmap == nullptr || self->sosmap == nullptr)
        return -1;
    return 0;
}

/* The optimizer's side: the problem, its nonlinear problem when the
 * component is there, an empty problem under the name, and the message
 * callbacks. 0, or -1 with the library's error. */
int createOptimizerSide(problem_s *self, const char *name)
{
    QVRXprob prob = nullptr;
    QSLPprob slp = nullptr;
    int rc;
    {
        qo_GilReleased nogil;
        rc = QVRXcreateprob(&prob);
    }
    if (rc != 0) return -1;
    self->prob = prob;
    if (qvr_nl_state() != QVR_NL_ABSENT) {
        {
            qo_GilReleased nogil;
            rc = QSLPcreateprob(&slp, &prob);
            if (rc == 0) rc = QSLPsetintcontrol(slp, QSLP_ICTRL_ECHO, 0);
        }
        self->slpprob = slp;
        if (rc != 0) return -1;
    }
    qo_GilReleased nogil;
    /* The empty problem is loaded without the log's lines. */
    int log = 0;
    rc = QVRXgetintcontrol(prob, QVRX_ICTRL_OUTPUTLOG, &log);
    if (rc == 0) rc = QVRXsetintcontrol(prob, QVRX_ICTRL_OUTPUTLOG, 0);
    if (rc != 0) return -1;
    rc = QVRXloadlp(prob, name != nullptr ? name : "noname", 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr, nullptr, nullptr, nullptr, nullptr);
    const int restored = QVRXsetintcontrol(prob, QVRX_ICTRL_OUTPUTLOG, log);
    if (rc != 0 || restored != 0) return -1;
    if (QVRXaddcbmessage(prob, qvr_py_print_prob, self, 1) != 0) return -1;
    if (slp != nullptr) QSLPsetcbmessage(slp, qvr_py_print_probNL, self);
    return 0;
}

int setSense(problem_s *self, int sense)
{
    int rc;
    QVRXprob prob = self->prob;
    QSLPprob slp = self->slpprob;
    const bool nonlinear = slp != nullptr && qvr_nl_state() != QVR_NL_ABSENT;
    {
        qo_GilReleased nogil;
        rc = QVRXchgobjsense(prob, sense);
        if (rc == 0 && nonlinear) rc = QSLPsetdblcontrol(slp, QSLP_DCTRL_OBJSENSE, sense);
    }
    return rc == 0 ? 0 : -1;
}

/* A control value to apply, copied out of the tables. */
struct DefaultControl {
    int id, type, source;
    PyObject *value; /* owned */
};

} // namespace

int applyDefaultControls(problem_s *self)
{
    std::vector<DefaultControl> pending;
    bool malformed = false;
    try {
        QvrLock tables(QVR_MUTEX_CONTROLS);
        QvrLock values(QVR_MUTEX_CTRLVALUES);
        Py_ssize_t pos = 0;
        PyObject *name, *value;
        while (PyDict_Next(qvr_py_env.ctrl_values, &pos, &name, &value)) {
            PyObject *entry = PyDict_GetItem_LowerCaseKey(qvr_py_env.ctrl_table, name);
            /* A value whose name the table lacks (a nonlinear control while
             * the nonlinear component is absent) has nothing to set. */
            if (entry == nullptr) {
                PyErr_Clear();
                continue;
            }
            DefaultControl d = {0, 0, 0, value};
            if (qvr_table_entry(entry, &d.id, &d.type, &d.source) != 0) {
                malformed = true;
                break;
            }
            pending.push_back(d);
            Py_INCREF(value);
        }
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
    }
    int rc = PyErr_Occurred() ? -1 : 0;
    if (malformed) {
        PyErr_SetString(qpy_interf_exc, "Incorrect control name in initialization");
        rc = -1;
    }
    /* The library is called with both mutexes free. */
    for (DefaultControl &d : pending) {
        if (rc == 0 && problem_setControl_single(self, d.id, d.type, d.source, d.value) != 0) {
            setQvrxErrIfNull(reinterpret_cast<PyObject *>(self), nullptr);
            rc = -1;
        }
        Py_DECREF(d.value);
    }
    return rc;
}

PyObject *getLeafType(problem_s *, PyObject *obj, void *out)
{
    problem_leaf_s *leaf = static_cast<problem_leaf_s *>(out);
    if (PyObject_TypeCheck(obj, &quarvo_varType))
        leaf->kind = QVR_LEAF_VARIABLE;
    else if (PyObject_TypeCheck(obj, &quarvo_constraintType))
        leaf->kind = QVR_LEAF_CONSTRAINT;
    else if (PyObject_TypeCheck(obj, &quarvo_sosType))
        leaf->kind = QVR_LEAF_SOS;
    else if (PyObject_TypeCheck(obj, &quarvo_expressionType) || PyObject_TypeCheck(obj, &quarvo_lintermType) ||
             PyObject_TypeCheck(obj, &quarvo_quadtermType) || PyObject_TypeCheck(obj, &quarvo_nonlinType))
        leaf->kind = QVR_LEAF_EXPRESSION;
    else if (qvr_is_text(obj))
        leaf->kind = QVR_LEAF_STRING;
    else
        leaf->kind = QVR_LEAF_OTHER;
    Py_XSETREF(leaf->obj, Py_NewRef(obj));
    return nullptr;
}

int problem_init(PyObject *object, PyObject *args, PyObject *kwds)
{
    problem_s *self = reinterpret_cast<problem_s *>(object);
    /* A second construction would throw the user's model away. */
    if (self->prob != nullptr) {
        PyErr_SetString(qpy_model_exc, "Problem is already initialized");
        return -1;
    }
    /* A construction of a released problem runs as a change of it: two
     * threads that construct it at once, or one that constructs it while
     * another resets it, would each make handles, and one pair would be
     * lost. Refused, nothing is released. A problem a callback received
     * and kept is the caller's alone. */
    std::optional<ProblemChange> change;
    if (!self->shortlived) {
        change.emplace(self, "initialize");
        if (!*change) return -1;
        if (self->prob != nullptr) {
            PyErr_SetString(qpy_model_exc, "Problem is already initialized");
            return -1;
        }
    }
    static const char *const kwlist[] = {"name", "sense", nullptr};
    const char *name = nullptr;
    int sense = 1;
    if (!parseKeywordArgs(kwds, "|$si", kwlist, &name, &sense)) return failed(self);
    if (sense != 1 && sense != -1) {
        PyErr_SetString(qpy_model_exc, "Invalid optimization sense");
        return failed(self);
    }
    if (startEnvironment() != 0) return failed(self);
    /* A problem a callback received and kept is empty by now: initialised,
     * it is a problem of its own. */
    self->shortlived = 0;
    if (createPythonSide(self) != 0) return failed(self);
    if (createOptimizerSide(self, name) != 0) return libraryFailed(self);
    if (applyDefaultControls(self) != 0) return failed(self);
    if (setSense(self, sense) != 0) return libraryFailed(self);
    if (addElements(self, args) != 0) return failed(self);
    return 0;
}

void qvr_py_print_prob(QVRXprob, void *data, const char *msg, int, int msgtype)
{
    /* On whatever thread the optimizer prints from: only the flag is read
     * here, the printers take the interpreter lock themselves. */
    const problem_s *self = static_cast<const problem_s *>(data);
    if (__atomic_load_n(&self->outputenabled, __ATOMIC_RELAXED) == 0) return;
    if (msgtype > 0)
        qvr_py_print_general(msg);
    else
        qvr_py_flush_stdout();
}

void qvr_py_print_probNL(QSLPprob, void *data, const char *msg, int len, int msgtype)
{
    qvr_py_print_prob(nullptr, data, msg, len, msgtype);
}
