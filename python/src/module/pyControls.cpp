/*
 * pyControls.cpp -- the control, attribute and objective-attribute types:
 * their records and their release.
 */
#include "pyControls.h"

#include "../binding/bindAllocator.h"
#include "pyRecord.h"
#include "pyTypes.h"

namespace {

// Defines three Python types that give access to a problem's controls and attributes, and builds
// the control objects. Each record owns its dictionary or cache and gives it up on release, while
// the owner pointer is uncounted and never released here. The type records are filled during
// static initialization and must be readied before an object is created.
void ctrl_dealloc(PyObject *object)
{
    Py_CLEAR(reinterpret_cast<ctrl_s *>(object)->dict);
    Py_TYPE(object)->tp_free(object);
}

void attr_dealloc(PyObject *object)
{
    Py_CLEAR(reinterpret_cast<attr_s *>(object)->dict);
    Py_TYPE(object)->tp_free(object);
}

void objattr_dealloc(PyObject *object)
{
    objattr_s *self = reinterpret_cast<objattr_s *>(object);
    self->owner = nullptr;
    // Entries go before the array that holds them; with a count of 0 the cache is not read.
    for (int32_t k = 0; k < self->count; ++k) Py_CLEAR(self->cache[k]);
    qo_free(&self->cache);
    self->count = 0;
    Py_TYPE(object)->tp_free(object);
}

} // namespace

PyTypeObject quarvo_ctrlType = [] {
    PyTypeObject t = qvr_type_record("quarvo.control", sizeof(ctrl_s), "The controls of a problem, by name.");
    t.tp_dealloc = ctrl_dealloc;
    return t;
}();

PyTypeObject quarvo_attrType = [] {
    PyTypeObject t = qvr_type_record("quarvo.attribute", sizeof(attr_s), "The attributes of a problem, by name.");
    t.tp_flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
    t.tp_dealloc = attr_dealloc;
    return t;
}();

PyTypeObject quarvo_objattrType = [] {
    PyTypeObject t = qvr_type_record("quarvo.objattrib", sizeof(objattr_s),
                                     "The attributes of each objective of a problem, by objective index.");
    t.tp_flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
    t.tp_dealloc = objattr_dealloc;
    return t;
}();

ctrl_s *ctrl_new(void)
{
    // Generic allocation zero-fills the record, so owner and dict start as NULL.
    return reinterpret_cast<ctrl_s *>(PyType_GenericNew(&quarvo_ctrlType, nullptr, nullptr));
}

ctrl_s *ctrl_base(problem_s *problem)
{
    ctrl_s *self = ctrl_new();
    if (self == nullptr) return nullptr;
    self->owner = problem;
    if (problem != nullptr) {
        // The table is shared between problems, so each control object takes its own reference for
        // ctrl_dealloc to drop.
        Py_INCREF(qvr_py_env.ctrl_table);
        self->dict = qvr_py_env.ctrl_table;
    } else {
        self->dict = PyDict_New();
        // Releasing self here is fine with a NULL dict, and the caller gets NULL with the
        // exception set.
        if (self->dict == nullptr) Py_CLEAR(self);
    }
    return self;
}
