/*
 * pyProblem.cpp -- quarvo.problem: creation, release and the list of live
 * problems, which the environment's shutdown walks to release every
 * problem's optimizer handles.
 */
#include "pyProblem.h"

#include <structmember.h>

#include "../binding/bindCallbacks.h"
#include "../binding/bindErrors.h"
#include "../maps/idMaps.h"
#include "pyRecord.h"
#include "pyTypes.h"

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

void problem_freeresources(problem_s *self)
{
    /* When the environment is stopped, its shutdown released the handles
     * already. A failed destruction is reported while the handle it names
     * is still there; both handles are destroyed in any case. */
    if (qvr_env_count() > 0) {
        PyObject *object = reinterpret_cast<PyObject *>(self);
        int rc = 0;
        if (self->slpprob != nullptr) {
            {
                qo_GilReleased nogil;
                rc = QSLPdestroyprob(self->slpprob);
            }
            if (rc != 0) setQvrxErrIfNull(object, nullptr);
        }
        if (self->prob != nullptr) {
            {
                qo_GilReleased nogil;
                rc = QVRXdestroyprob(self->prob);
            }
            if (rc != 0) setQvrxErrIfNull(object, nullptr);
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
    PyObject **members[] = {&self->controls, &self->attributes, &self->objattribs};
    for (PyObject **m : members) {
        if (*m == nullptr || *m == Py_None) continue;
        PyObject *old = *m;
        Py_INCREF(Py_None);
        *m = Py_None;
        Py_DECREF(old);
    }
    Py_CLEAR(self->varlist);
    Py_CLEAR(self->conlist);
    Py_CLEAR(self->soslist);
    rowcolmap_free(&self->varmap);
    rowcolmap_free(&self->conmap);
    rowcolmap_free(&self->sosmap);
    userfuncmap_free(&self->userfuncs);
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
    problem_freeresources(self);
    if (PyErr_Occurred()) PyErr_WriteUnraisable(object);
    PyErr_Restore(type, value, traceback);
    Py_CLEAR(self->controls);
    Py_CLEAR(self->attributes);
    Py_CLEAR(self->objattribs);
    Py_TYPE(object)->tp_free(object);
    Py_XDECREF(qvr_py_env.module);
}

PyMemberDef problem_members[] = {
    {"controls", T_OBJECT_EX, offsetof(problem_s, controls), READONLY, "Controls"},
    {"attributes", T_OBJECT_EX, offsetof(problem_s, attributes), READONLY, "Attributes"},
    {"objattribs", T_OBJECT_EX, offsetof(problem_s, objattribs), READONLY, "Objective attributes"},
    {nullptr, 0, 0, 0, nullptr},
};

} // namespace

int checkProblemIsInitialized(problem_s *self)
{
    if (self->prob != nullptr) return 0;
    PyErr_SetString(qpy_model_exc, "Problem is not initialized");
    return -1;
}

PyTypeObject quarvo_problemType = [] {
    PyTypeObject t = qvr_type_record("quarvo.problem", sizeof(problem_s),
                                     "An optimization problem: quarvo.problem(*elements, name=..., sense=...)");
    t.tp_flags |= Py_TPFLAGS_BASETYPE;
    t.tp_new = problem_new;
    t.tp_dealloc = problem_dealloc;
    t.tp_members = problem_members;
    return t;
}();
