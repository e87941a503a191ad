/*
 * problemTrampolines.cpp -- the C functions the optimizer calls for the
 * callback kinds of a problem. Each takes the interpreter lock, binds a
 * short-lived quarvo.problem (the callback problem) to the handle the
 * optimizer passed, calls the Python callable and writes its result back.
 *
 * A callable that raises interrupts the solve with reason 9 and leaves its
 * exception pending, for the solving method to raise. On a thread the
 * optimizer started the Python thread state ends with the call, so the
 * exception is kept by the registering problem instead (see
 * qo_raiseCarried); until then no callable of that problem is called.
 */
#include <stdint.h>
#include <stdio.h>

#include <initializer_list>

#include "../core/coreNumpyApi.h"
#include "../maps/idMaps.h"
#include "problemBranchobj.h"
#include "problemCallbacks.h"
#include "problemControls.h"
#include "problemConvert.h"
#include "problemType.h"
#include "qvrx.h"

namespace {

constexpr int kReasonCallback = 9;

/* The registering problem of an entry, NULL once the entry was removed. */
problem_s *registeringProblem(PyObject *entry)
{
    PyObject *p = PyList_GET_ITEM(entry, 0);
    return p != Py_None ? reinterpret_cast<problem_s *>(p) : nullptr;
}

/* The callback problem's fields over the registering problem's: the lists
 * and slot lists shared, the maps copied. Its controls and attributes are
 * its own, read through the handle it was given, made when asked for. */
int fillCallbackProblem(problem_s *cb, problem_s *reg)
{
    cb->varlist = Py_XNewRef(reg->varlist);
    cb->conlist = Py_XNewRef(reg->conlist);
    cb->soslist = Py_XNewRef(reg->soslist);
    if ((reg->varmap != nullptr && rowcolmap_copy(&cb->varmap, reg->varmap) != 0) ||
        (reg->conmap != nullptr && rowcolmap_copy(&cb->conmap, reg->conmap) != 0) ||
        (reg->sosmap != nullptr && rowcolmap_copy(&cb->sosmap, reg->sosmap) != 0))
        return -1;
    for (int k = 0; k < QVR_CALLBACK_SLOTS; ++k) cb->callbacks[k] = Py_XNewRef(reg->callbacks[k]);
    return 0;
}

void interrupt(QVRXprob handle)
{
    if (handle != nullptr) QVRXinterrupt(handle, kReasonCallback);
}

/* The line of a trampoline on standard error and the interrupt. */
void stopWith(const char *line, QVRXprob handle)
{
    fputs(line, stderr);
    fflush(stderr);
    interrupt(handle);
}

PyObject *textOrNone(const char *text)
{
    if (text == nullptr) Py_RETURN_NONE;
    return PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(strlen(text)), "replace");
}

/* Prologue and epilogue as one scope. */
struct Call {
    PyObject *data = nullptr, *callable = nullptr;
    problem_s *cb = nullptr;
    qo_LockState state;
    bool ok;
    Call(QVRXprob handle, QSLPprob slp, void *entry)
        : ok(common_wrapper_setup(&data, &callable, &cb, handle, slp, entry, &state) == 0)
    {
    }
    ~Call() { common_wrapper_outro(cb, &state); }
    PyObject *self() const { return reinterpret_cast<PyObject *>(cb); }
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;
};

} // namespace

bool qo_isIntegerLike(PyObject *object)
{
    return PyLong_Check(object) || npIsSignedIntScalar(object);
}

bool qo_isNumber(PyObject *object)
{
    return qo_isIntegerLike(object) || PyFloat_Check(object);
}

int qo_intResult(PyObject *result, int dflt, PyObject *callable, int *value)
{
    if (result == Py_None) {
        *value = dflt;
        return 0;
    }
    /* A float, a string or a list once became -1 ("infeasible") and a
     * large integer lost its high bits: a verdict the callable never
     * gave. */
    if (!qo_isIntegerLike(result)) {
        PyErr_Format(PyExc_TypeError, "The callback %R returned %R (of type %.200s): an integer or None is expected",
                     callable, result, Py_TYPE(result)->tp_name);
        return -1;
    }
    long long v = 0;
    bool fits = false;
    if (qo_integerValue(result, &v, &fits) != 0) return -1;
    if (!fits || v < INT32_MIN || v > INT32_MAX) {
        PyErr_Format(PyExc_OverflowError, "The callback %R returned %R, which is outside the 32-bit integers",
                     callable, result);
        return -1;
    }
    *value = static_cast<int>(v);
    return 0;
}

int common_wrapper_setup(PyObject **data, PyObject **callable, problem_s **cbprob, QVRXprob handle, QSLPprob slp,
                         void *entry, qo_LockState *state)
{
    state->temporary = PyGILState_GetThisThreadState() == nullptr;
    state->gil = PyGILState_Ensure();
    state->entry = nullptr;
    *cbprob = nullptr;
    if (entry == nullptr || !qo_entryIsLive(entry)) return -1;
    PyObject *list = static_cast<PyObject *>(entry);
    if (!PyList_Check(list) || PyList_GET_SIZE(list) < 3) return -1;
    problem_s *reg = registeringProblem(list);
    if (PyErr_Occurred() || (reg != nullptr && reg->cbexception != nullptr)) {
        interrupt(handle);
        return -1;
    }
    if (reg == nullptr) return -1;
    /* The callable may remove its own registration through the problem it
     * was registered on: the entry, and with it the callable and data, must
     * outlive the call. */
    state->entry = Py_NewRef(list);
    problem_s *cb = reinterpret_cast<problem_s *>(problem_new(&quarvo_problemType, nullptr, nullptr));
    *cbprob = cb;
    if (cb == nullptr) return -1;
    cb->shortlived = 1;
    *callable = PyList_GET_ITEM(list, 1);
    *data = PyList_GET_ITEM(list, 2);
    cb->prob = handle;
    cb->slpprob = slp;
    /* A failure leaves its exception pending: the next prologue on this
     * thread interrupts, and the solving method raises it. */
    return fillCallbackProblem(cb, reg) == 0 ? 0 : -1;
}

void common_wrapper_outro(problem_s *cb, qo_LockState *state)
{
    if (cb != nullptr) {
        rowcolmap_free(&cb->varmap);
        rowcolmap_free(&cb->conmap);
        rowcolmap_free(&cb->sosmap);
        /* The user may keep the controls or attributes of the call: they
         * must not read through a handle the call no longer has. */
        for (PyObject **m : {&cb->controls, &cb->attributes}) {
            if (*m != nullptr) ctrl_attr_disown(*m);
            *m = nullptr;
        }
        Py_CLEAR(cb->varlist);
        Py_CLEAR(cb->conlist);
        Py_CLEAR(cb->soslist);
        for (PyObject *&slot : cb->callbacks) Py_CLEAR(slot);
        cb->prob = nullptr;
        cb->slpprob = nullptr;
        /* Nothing is left in it: its release destroys no optimizer problem
         * and removes no callback. */
        Py_DECREF(reinterpret_cast<PyObject *>(cb));
    }
    if (state->temporary && PyErr_Occurred()) {
        PyObject *entry = state->entry;
        qo_carry(entry != nullptr && qo_entryIsLive(entry) ? registeringProblem(entry) : nullptr);
    }
    Py_CLEAR(state->entry);
    PyGILState_Release(state->gil);
}

void common_wrapper(QVRXprob handle, QSLPprob slp, void *entry, int *out, int dflt)
{
    Call c(handle, slp, entry);
    if (!c.ok) return;
    PyObject *result = PyObject_CallFunctionObjArgs(c.callable, c.self(), c.data, nullptr);
    if (result == nullptr) {
        stopWith("Problem in callback, stopping optimization\n", handle);
        return;
    }
    int value = dflt;
    if (out != nullptr && qo_intResult(result, dflt, c.callable, &value) != 0)
        stopWith("Problem in callback, stopping optimization\n", handle);
    else if (out != nullptr)
        *out = value;
    Py_DECREF(result);
}

extern "C" {

void wrapper_bariteration(QVRXprob prob, void *entry, int *action)
{
    common_wrapper(prob, nullptr, entry, action, 0);
}

#define QVR_INT_RESULT(kind)                                  \
    int wrapper_##kind(QVRXprob prob, void *entry)            \
    {                                                         \
        int result = 0;                                       \
        common_wrapper(prob, nullptr, entry, &result, 0);     \
        return result;                                        \
    }
#define QVR_NO_RESULT(kind)                                   \
    void wrapper_##kind(QVRXprob prob, void *entry)           \
    {                                                         \
        common_wrapper(prob, nullptr, entry, nullptr, 0);     \
    }
QVR_INT_RESULT(barlog)
QVR_INT_RESULT(cutlog)
QVR_INT_RESULT(miplog)
QVR_INT_RESULT(lplog)
QVR_INT_RESULT(checktime)
QVR_NO_RESULT(destroymt)
QVR_NO_RESULT(infnode)
QVR_NO_RESULT(intsol)
QVR_NO_RESULT(nodelpsolved)
#undef QVR_INT_RESULT
#undef QVR_NO_RESULT

void wrapper_optnode(QVRXprob prob, void *entry, int *infeasible)
{
    common_wrapper(prob, nullptr, entry, infeasible, 0);
}

void wrapper_prenode(QVRXprob prob, void *entry, int *infeasible)
{
    common_wrapper(prob, nullptr, entry, infeasible, 0);
}

void wrapper_chgbranchobject(QVRXprob prob, void *entry, QVRXbranchobj own, QVRXbranchobj *replacement)
{
    Call c(prob, nullptr, entry);
    if (!c.ok) return;
    branchobj_s *bo = reinterpret_cast<branchobj_s *>(quarvo_branchobjType.tp_alloc(&quarvo_branchobjType, 0));
    if (bo == nullptr) {
        stopWith("Problem in chgbranchobject() callback, stopping optimization\n", prob);
        return;
    }
    bo->handle = own;
    bo->problem = Py_NewRef(c.self());
    bo->isoriginal = 1;
    PyObject *result = PyObject_CallFunctionObjArgs(c.callable, c.self(), c.data, bo, nullptr);
    if (result == nullptr) {
        stopWith("Problem in chgbranchobject() callback, stopping optimization\n", prob);
    } else if (PyObject_TypeCheck(result, &quarvo_branchobjType)) {
        branchobj_s *chosen = reinterpret_cast<branchobj_s *>(result);
        if (replacement != nullptr) *replacement = chosen->handle;
        /* The optimizer owns that object now; the problem field is a
         * counted reference, released here rather than left to leak. */
        chosen->handle = nullptr;
        Py_CLEAR(chosen->problem);
    } else {
        stopWith("returned object from chgbranchobject() should be a branching object\n", prob);
    }
    /* The optimizer's own object stays the optimizer's. */
    bo->handle = nullptr;
    Py_CLEAR(bo->problem);
    Py_DECREF(bo);
    Py_XDECREF(result);
}

void wrapper_gapnotify(QVRXprob prob, void *entry, double *rel, double *abs, double *obj, double *bound)
{
    Call c(prob, nullptr, entry);
    if (!c.ok) return;
    PyObject *result = PyObject_CallFunctionObjArgs(c.callable, c.self(), c.data, nullptr);
    if (result == nullptr) {
        stopWith("Problem in gapnotify() callback, stopping optimization\n", prob);
        return;
    }
    bool good = PyTuple_Check(result) && PyTuple_GET_SIZE(result) == 4;
    for (Py_ssize_t k = 0; good && k < 4; ++k) {
        PyObject *item = PyTuple_GET_ITEM(result, k);
        good = item == Py_None || qo_isNumber(item);
    }
    if (!good) {
        Py_DECREF(result);
        stopWith("Problem in GapNotify callback: must return tuple of four elements, each being a number or None.\n",
                 prob);
        return;
    }
    double *targets[4] = {rel, abs, obj, bound};
    for (Py_ssize_t k = 0; k < 4; ++k) {
        PyObject *item = PyTuple_GET_ITEM(result, k);
        if (item == Py_None || targets[k] == nullptr) continue;
        const double v = PyFloat_AsDouble(item);
        if (!(v == -1.0 && PyErr_Occurred())) *targets[k] = v;
    }
    Py_DECREF(result);
}

void wrapper_message(QVRXprob prob, void *entry, const char *msg, int, int msgtype)
{
    Call c(prob, nullptr, entry);
    if (!c.ok) return;
    PyObject *text = textOrNone(msg);
    PyObject *type = text != nullptr ? PyLong_FromLong(msgtype) : nullptr;
    PyObject *result =
        type != nullptr ? PyObject_CallFunctionObjArgs(c.callable, c.self(), c.data, text, type, nullptr) : nullptr;
    Py_XDECREF(text);
    Py_XDECREF(type);
    if (result == nullptr) stopWith("Problem in message() callback, stopping optimization\n", prob);
    Py_XDECREF(result);
}

void wrapper_mipthread(QVRXprob prob, void *entry, QVRXprob worker)
{
    Call c(prob, nullptr, entry);
    if (!c.ok) return;
    problem_s *thread = reinterpret_cast<problem_s *>(problem_new(&quarvo_problemType, nullptr, nullptr));
    /* The thread problem's controls and attributes are the callback
     * problem's, and read through it; held here for the call. */
    PyObject *controls = thread != nullptr ? qvr_problem_controls(c.cb) : nullptr;
    PyObject *attributes = controls != nullptr ? qvr_problem_attributes(c.cb) : nullptr;
    PyObject *result = nullptr;
    if (attributes != nullptr) {
        thread->shortlived = 1;
        /* Shares the callback problem's fields without references. */
        thread->prob = worker;
        thread->varlist = c.cb->varlist;
        thread->conlist = c.cb->conlist;
        thread->soslist = c.cb->soslist;
        thread->controls = controls;
        thread->attributes = attributes;
        thread->varmap = c.cb->varmap;
        thread->conmap = c.cb->conmap;
        thread->sosmap = c.cb->sosmap;
        for (int k = 0; k < QVR_CALLBACK_SLOTS; ++k) thread->callbacks[k] = c.cb->callbacks[k];
        result = PyObject_CallFunctionObjArgs(c.callable, c.self(), c.data, thread, nullptr);
        thread->prob = nullptr;
        thread->varlist = thread->conlist = thread->soslist = nullptr;
        thread->controls = thread->attributes = nullptr;
        thread->varmap = thread->conmap = thread->sosmap = nullptr;
        for (PyObject *&slot : thread->callbacks) slot = nullptr;
    }
    Py_XDECREF(reinterpret_cast<PyObject *>(thread));
    Py_XDECREF(controls);
    Py_XDECREF(attributes);
    if (result == nullptr) stopWith("Problem in mipthread() callback, stopping optimization\n", prob);
    Py_XDECREF(result);
}

void wrapper_newnode(QVRXprob prob, void *entry, int parent, int node, int branch)
{
    Call c(prob, nullptr, entry);
    if (!c.ok) return;
    PyObject *result = PyObject_CallFunction(c.callable, "OOiii", c.self(), c.data, parent, node, branch);
    if (result == nullptr) stopWith("Problem in newnode() callback, stopping optimization\n", prob);
    Py_XDECREF(result);
}

void wrapper_nodecutoff(QVRXprob prob, void *entry, int node)
{
    Call c(prob, nullptr, entry);
    if (!c.ok) return;
    PyObject *result = PyObject_CallFunction(c.callable, "OOi", c.self(), c.data, node);
    if (result == nullptr) stopWith("Problem in nodecutoff() callback, stopping optimization\n", prob);
    Py_XDECREF(result);
}

void wrapper_preintsol(QVRXprob prob, void *entry, int soltype, int *reject, double *cutoff)
{
    Call c(prob, nullptr, entry);
    if (!c.ok) return;
    PyObject *result =
        PyObject_CallFunction(c.callable, "OOid", c.self(), c.data, soltype, cutoff != nullptr ? *cutoff : 0.0);
    if (result == nullptr) {
        stopWith("Problem in preintsol() callback, stopping optimization\n", prob);
        return;
    }
    const bool good = PyTuple_Check(result) && PyTuple_GET_SIZE(result) == 2 &&
                      (PyTuple_GET_ITEM(result, 0) == Py_None || qo_isIntegerLike(PyTuple_GET_ITEM(result, 0))) &&
                      (PyTuple_GET_ITEM(result, 1) == Py_None || qo_isNumber(PyTuple_GET_ITEM(result, 1)));
    if (!good) {
        Py_DECREF(result);
        stopWith("Problem in PreIntSol callback: must return tuple of two elements, both being a number or None.\n",
                 prob);
        return;
    }
    PyObject *first = PyTuple_GET_ITEM(result, 0), *second = PyTuple_GET_ITEM(result, 1);
    int value = 0;
    if (first != Py_None && qo_intResult(first, 0, c.callable, &value) != 0) {
        Py_DECREF(result);
        stopWith("Problem in preintsol() callback, stopping optimization\n", prob);
        return;
    }
    if (first != Py_None && reject != nullptr) *reject = value;
    if (second != Py_None && cutoff != nullptr) {
        const double v = PyFloat_AsDouble(second);
        if (!(v == -1.0 && PyErr_Occurred())) *cutoff = v;
    }
    Py_DECREF(result);
}

void wrapper_usersolnotify(QVRXprob prob, void *entry, const char *name, int status)
{
    Call c(prob, nullptr, entry);
    if (!c.ok) return;
    PyObject *text = textOrNone(name);
    PyObject *result = text != nullptr ? PyObject_CallFunction(c.callable, "OOOi", c.self(), c.data, text, status)
                                       : nullptr;
    Py_XDECREF(text);
    if (result == nullptr) stopWith("Problem in usersolnotify() callback, stopping optimization\n", prob);
    Py_XDECREF(result);
}

} /* extern "C" */
