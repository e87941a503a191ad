/*
 * problemControls.cpp -- the control, attribute and objective-attribute types.
 * Every Python attribute of a control or attribute object is a control or
 * attribute of the optimizer, read and written by name through the
 * problem that owns the object; the module's own control object keeps the
 * values that every problem created afterwards starts with.
 *
 * An object holds the problem it was made for, and the problem only points
 * at the objects it hands out (see problemControls.h). A problem cuts its
 * objects loose when it releases its resources; an object without an owner
 * refuses every read and write.
 */
#include "problemControls.h"

#include "../core/coreAllocator.h"
#include "../core/coreErrors.h"
#include "../core/coreExceptions.h"
#include "../core/coreRecord.h"
#include "../core/coreStrings.h"
#include "../core/coreTypes.h"
#include "problemInfo.h"
#include "problemType.h"
#include "qvrx.h"

namespace {

const char kNotInitialized[] = "Object is not initialized";

bool isModuleControls(PyObject *object)
{
    return object == reinterpret_cast<PyObject *>(qvr_py_env.ctrl_module);
}

/* The refusal names the name: a typo among hundreds of controls is
 * otherwise hard to find. */
PyObject *incorrectName(int is_control, PyObject *name)
{
    PyErr_Format(qpy_interf_exc, "%s: %R", is_control ? "Incorrect control name" : "Incorrect attribute name", name);
    return nullptr;
}

/* The table entry of a name, borrowed; NULL (no error) when the name is
 * unknown, refused (mixed case, too long) or not text: through these
 * objects all of them are simply names the table does not have. */
PyObject *lookUp(PyObject *dict, PyObject *name)
{
    if (dict == nullptr) return nullptr;
    PyObject *entry = PyDict_GetItem_LowerCaseKey(dict, name);
    if (entry == nullptr) PyErr_Clear();
    return entry;
}

/* Reads a control of the module control object: the value set through the
 * object, else the library's default. */
PyObject *moduleControl(ctrl_s *self, PyObject *name)
{
    PyObject *value = nullptr;
    {
        QvrLock hold(QVR_MUTEX_CTRLVALUES);
        value = PyDict_GetItem_LowerCaseKey(qvr_py_env.ctrl_values, name);
        Py_XINCREF(value);
    }
    if (value == nullptr) {
        PyErr_Clear();
        value = lookUp(self->dict, name);
        Py_XINCREF(value);
    }
    return value != nullptr ? value : incorrectName(1, name);
}

PyObject *ctrl_get(PyObject *object, PyObject *name)
{
    ctrl_s *self = reinterpret_cast<ctrl_s *>(object);
    return ctrl_attr_get(name, self->dict, object, self->owner, 1, -1);
}

/* The controls table entry of a name, copied out under the table's mutex. */
int controlEntry(PyObject *name, int *id, int *type, int *source)
{
    PyObject *entry;
    int rc;
    {
        QvrLock hold(QVR_MUTEX_CONTROLS);
        entry = lookUp(qvr_py_env.ctrl_table, name);
        rc = entry != nullptr ? qvr_table_entry(entry, id, type, source) : -1;
    }
    if (rc != 0) incorrectName(1, name);
    return rc;
}

/* Stores a value for the problems created from now on; the value it
 * replaces goes once the mutex is free again. */
/* A value the module keeps is given to every problem created afterwards:
 * one the library refuses (out of its range, too large for its integer)
 * would make every later creation fail. It is tried on a problem of its
 * own first; 0, or -1 with the refusal raised. */
int tryOnNewProblem(int id, int type, int source, PyObject *value)
{
    PyObject *trial = PyObject_CallNoArgs(reinterpret_cast<PyObject *>(&quarvo_problemType));
    if (trial == nullptr) return -1;
    const int rc = problem_setControl_single(reinterpret_cast<problem_s *>(trial), id, type, source, value);
    if (rc != 0) setQvrxErrIfNull(trial, nullptr);
    Py_DECREF(trial);
    return rc != 0 ? -1 : 0;
}

int setModuleControl(PyObject *name, PyObject *value)
{
    PyObject *old = nullptr;
    int rc;
    {
        QvrLock hold(QVR_MUTEX_CTRLVALUES);
        old = PyDict_GetItem_LowerCaseKey(qvr_py_env.ctrl_values, name);
        Py_XINCREF(old);
        rc = PyDict_SetItem_LowerCaseKey(qvr_py_env.ctrl_values, name, value);
    }
    Py_XDECREF(old);
    return rc;
}

int ctrl_set(PyObject *object, PyObject *name, PyObject *value)
{
    ctrl_s *self = reinterpret_cast<ctrl_s *>(object);
    if (value == nullptr) {
        PyErr_SetString(qpy_interf_exc, "Controls cannot be deleted");
        return -1;
    }
    const bool module = isModuleControls(object);
    if (!module && self->owner == nullptr) {
        PyErr_SetString(qpy_interf_exc, kNotInitialized);
        return -1;
    }
    int id = 0, type = 0, source = 0;
    if (controlEntry(name, &id, &type, &source) != 0) return -1;
    if (module) {
        if (check_setCtrl(id, type, source, value) != 0 || tryOnNewProblem(id, type, source, value) != 0) return -1;
        return setModuleControl(name, value);
    }
    if (checkProblemIsInitialized(self->owner) != 0) return -1;
    if (problem_setControl_single(self->owner, id, type, source, value) != 0) {
        setQvrxErrIfNull(reinterpret_cast<PyObject *>(self->owner), nullptr);
        return -1;
    }
    return 0;
}

/* The text of the dictionary of every value of the owner, or NULL. */
PyObject *ownerText(problem_s *owner, int iscontrol, int index)
{
    if (owner == nullptr) {
        PyErr_SetString(qpy_interf_exc, kNotInitialized);
        return nullptr;
    }
    if (checkProblemIsInitialized(owner) != 0) return nullptr;
    PyObject *none = PyTuple_New(0);
    if (none == nullptr) return nullptr;
    PyObject *all = problem_getInfo(owner, none, iscontrol, index);
    Py_DECREF(none);
    if (all == nullptr) return nullptr;
    PyObject *text = PyObject_Str(all);
    Py_DECREF(all);
    return text;
}

PyObject *ctrl_str(PyObject *object)
{
    ctrl_s *self = reinterpret_cast<ctrl_s *>(object);
    /* The module's text shows the library's defaults, not the values set
     * through the object. */
    if (isModuleControls(object)) return PyObject_Str(self->dict);
    return ownerText(self->owner, 1, -1);
}

/* In a deallocation: takes the problem the object holds out of it and
 * clears the problem's pointer at the object when it is this object (cell:
 * the problem's member that hands the object out). The caller lets go of
 * the reference once the object is freed: the problem may go with it. */
PyObject *takeHolder(PyObject *object, PyObject **holder, PyObject *problem_s::*cell)
{
    PyObject *taken = *holder;
    *holder = nullptr;
    if (taken != nullptr) {
        problem_s *problem = reinterpret_cast<problem_s *>(taken);
        if (problem->*cell == object) problem->*cell = nullptr;
    }
    return taken;
}

void ctrl_dealloc(PyObject *object)
{
    ctrl_s *self = reinterpret_cast<ctrl_s *>(object);
    PyObject *holder = takeHolder(object, &self->holder, &problem_s::controls);
    Py_CLEAR(self->dict);
    Py_TYPE(object)->tp_free(object);
    Py_XDECREF(holder);
}

PyObject *attr_get(PyObject *object, PyObject *name)
{
    attr_s *self = reinterpret_cast<attr_s *>(object);
    return ctrl_attr_get(name, self->dict, object, self->owner, 0, self->objective);
}

int attr_set(PyObject *, PyObject *, PyObject *)
{
    PyErr_SetString(qpy_model_exc, "A problem's attribute cannot be set");
    return -1;
}

PyObject *attr_str(PyObject *object)
{
    attr_s *self = reinterpret_cast<attr_s *>(object);
    return ownerText(self->owner, 0, self->objective);
}

void attr_dealloc(PyObject *object)
{
    attr_s *self = reinterpret_cast<attr_s *>(object);
    PyObject *holder = takeHolder(object, &self->holder, &problem_s::attributes);
    Py_CLEAR(self->dict);
    Py_TYPE(object)->tp_free(object);
    Py_XDECREF(holder);
}

/* The number of objectives of the owner, or -1 with an exception. */
Py_ssize_t objectiveCount(objattr_s *self)
{
    if (self->owner == nullptr) {
        PyErr_SetString(qpy_interf_exc, kNotInitialized);
        return -1;
    }
    if (checkProblemIsInitialized(self->owner) != 0) return -1;
    int count = 0, rc;
    {
        QVRXprob prob = self->owner->prob;
        qo_GilReleased nogil;
        rc = QVRXgetintattrib(prob, QVRX_IATTR_SOLVEDOBJS, &count);
    }
    if (rc != 0) {
        setQvrxErrIfNull(reinterpret_cast<PyObject *>(self->owner), nullptr);
        return -1;
    }
    return count;
}

Py_ssize_t objattr_length(PyObject *object)
{
    return objectiveCount(reinterpret_cast<objattr_s *>(object));
}

PyObject *objattr_subscript(PyObject *object, PyObject *key)
{
    objattr_s *self = reinterpret_cast<objattr_s *>(object);
    const Py_ssize_t count = objectiveCount(self);
    if (count < 0) return nullptr;
    long index = -1;
    if (PyLong_Check(key)) {
        index = PyLong_AsLong(key);
        if (index == -1 && PyErr_Occurred()) {
            PyErr_Clear();
            index = -1;
        }
    }
    if (index < 0 || index >= count) {
        PyErr_SetString(PyExc_IndexError, "Invalid objective index");
        return nullptr;
    }
    if (self->count < count) {
        if (qo_realloc(&self->cache, static_cast<size_t>(count)) != 0) {
            PyErr_NoMemory();
            return nullptr;
        }
        for (Py_ssize_t k = self->count; k < count; ++k) self->cache[k] = nullptr;
        self->count = static_cast<int32_t>(count);
    }
    for (int32_t k = 0; k < self->count; ++k) {
        if (self->cache[k] != nullptr) continue;
        self->cache[k] = reinterpret_cast<PyObject *>(attr_base(self->owner, k));
        if (self->cache[k] == nullptr) return nullptr;
    }
    Py_INCREF(self->cache[index]);
    return self->cache[index];
}

PyObject *objattr_repr(PyObject *object)
{
    objattr_s *self = reinterpret_cast<objattr_s *>(object);
    const Py_ssize_t count = objectiveCount(self);
    if (count < 0) return nullptr;
    PyObject *list = PyList_New(count);
    if (list == nullptr) return nullptr;
    PyObject *none = PyTuple_New(0);
    for (Py_ssize_t k = 0; none != nullptr && k < count; ++k) {
        PyObject *all = problem_getInfo(self->owner, none, 0, static_cast<int>(k));
        if (all == nullptr) {
            Py_CLEAR(list);
            break;
        }
        PyList_SET_ITEM(list, k, all);
    }
    PyObject *text = none != nullptr && list != nullptr ? PyObject_Str(list) : nullptr;
    Py_XDECREF(none);
    Py_XDECREF(list);
    return text;
}

void objattr_dealloc(PyObject *object)
{
    objattr_s *self = reinterpret_cast<objattr_s *>(object);
    PyObject *holder = takeHolder(object, &self->holder, &problem_s::objattribs);
    self->owner = nullptr;
    for (int32_t k = 0; k < self->count; ++k) Py_CLEAR(self->cache[k]);
    qo_free(&self->cache);
    self->count = 0;
    Py_TYPE(object)->tp_free(object);
    Py_XDECREF(holder);
}

PyMappingMethods objattr_mapping = {objattr_length, objattr_subscript, nullptr};

} // namespace

PyTypeObject quarvo_ctrlType = [] {
    PyTypeObject t = qvr_type_record("quarvo.control", sizeof(ctrl_s), "The controls of a problem, by name.");
    t.tp_dealloc = ctrl_dealloc;
    t.tp_str = ctrl_str;
    t.tp_getattro = ctrl_get;
    t.tp_setattro = ctrl_set;
    return t;
}();

PyTypeObject quarvo_attrType = [] {
    PyTypeObject t = qvr_type_record("quarvo.attribute", sizeof(attr_s), "The attributes of a problem, by name.");
    t.tp_flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
    t.tp_dealloc = attr_dealloc;
    t.tp_str = attr_str;
    t.tp_getattro = attr_get;
    t.tp_setattro = attr_set;
    return t;
}();

PyTypeObject quarvo_objattrType = [] {
    PyTypeObject t = qvr_type_record("quarvo.objattrib", sizeof(objattr_s),
                                     "The attributes of each objective of a problem, by objective index.");
    t.tp_flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
    t.tp_dealloc = objattr_dealloc;
    t.tp_repr = objattr_repr;
    t.tp_as_mapping = &objattr_mapping;
    return t;
}();

PyObject *ctrl_attr_get(PyObject *name, PyObject *dict, PyObject *object, problem_s *owner, int is_control,
                        int objective)
{
    const char *bad = is_control && objective < 0 ? "Bad control request" : "Bad attribute request";
    if (is_control && objective >= 0) {
        PyErr_SetString(qpy_model_exc, "Multi-objective controls are not supported");
        return nullptr;
    }
    const char *text = PyUnicode_Check(name) ? PyUnicode_AsUTF8(name) : nullptr;
    if (text == nullptr) {
        PyErr_Clear();
        PyErr_SetString(qpy_model_exc, bad);
        return nullptr;
    }
    if (strcmp(text, "__class__") == 0) {
        Py_INCREF(Py_TYPE(object));
        return reinterpret_cast<PyObject *>(Py_TYPE(object));
    }
    const bool module = isModuleControls(object);
    if (owner == nullptr && !module) {
        PyErr_SetString(qpy_interf_exc, kNotInitialized);
        return nullptr;
    }
    if (strcmp(text, "__dict__") == 0) {
        Py_INCREF(dict);
        return dict;
    }
    if (module) return moduleControl(reinterpret_cast<ctrl_s *>(object), name);
    int id = 0, type = 0, source = 0;
    PyObject *entry = lookUp(dict, name);
    if (entry == nullptr || qvr_table_entry(entry, &id, &type, &source) != 0) return incorrectName(is_control, name);
    if (source != 0 && objective >= 0) {
        PyErr_SetString(qpy_interf_exc, "Only QVRX attributes are supported");
        return nullptr;
    }
    if (checkProblemIsInitialized(owner) != 0) return nullptr;
    return problem_getInfo_single(owner, id, type, is_control, source, objective);
}

ctrl_s *ctrl_new(void)
{
    return reinterpret_cast<ctrl_s *>(PyType_GenericNew(&quarvo_ctrlType, nullptr, nullptr));
}

ctrl_s *ctrl_base(problem_s *problem)
{
    ctrl_s *self = ctrl_new();
    if (self == nullptr) return nullptr;
    self->owner = problem;
    if (problem != nullptr) {
        self->holder = Py_NewRef(reinterpret_cast<PyObject *>(problem));
        Py_INCREF(qvr_py_env.ctrl_table);
        self->dict = qvr_py_env.ctrl_table;
    } else {
        self->dict = PyDict_New();
        if (self->dict == nullptr) Py_CLEAR(self);
    }
    return self;
}

attr_s *attr_base(problem_s *problem, int32_t objective)
{
    attr_s *self = PyObject_New(attr_s, &quarvo_attrType);
    if (self == nullptr) return nullptr;
    self->owner = problem;
    self->holder = Py_NewRef(reinterpret_cast<PyObject *>(problem));
    Py_INCREF(qvr_py_env.attr_table);
    self->dict = qvr_py_env.attr_table;
    self->objective = objective;
    return self;
}

objattr_s *objattr_create(problem_s *problem)
{
    objattr_s *self = PyObject_New(objattr_s, &quarvo_objattrType);
    if (self == nullptr) return nullptr;
    self->owner = problem;
    self->holder = Py_NewRef(reinterpret_cast<PyObject *>(problem));
    self->count = 0;
    self->cache = nullptr;
    return self;
}

void ctrl_attr_disown(PyObject *object)
{
    if (object == nullptr) return;
    if (PyObject_TypeCheck(object, &quarvo_ctrlType)) {
        reinterpret_cast<ctrl_s *>(object)->owner = nullptr;
    } else if (PyObject_TypeCheck(object, &quarvo_attrType)) {
        reinterpret_cast<attr_s *>(object)->owner = nullptr;
    } else if (PyObject_TypeCheck(object, &quarvo_objattrType)) {
        objattr_s *o = reinterpret_cast<objattr_s *>(object);
        o->owner = nullptr;
        for (int32_t k = 0; k < o->count; ++k) ctrl_attr_disown(o->cache[k]);
    }
}
