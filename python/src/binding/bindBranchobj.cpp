/*
 * bindBranchobj.cpp -- quarvo.branchobj: its record and release. A held
 * branching object belongs to the Python object until it is stored or
 * handed to the optimizer.
 */
#include "bindBranchobj.h"

#include "../module/pyTypes.h"

namespace {

void branchobj_dealloc(PyObject *object)
{
    branchobj_s *self = reinterpret_cast<branchobj_s *>(object);
    if (self->handle != nullptr) QVRX_bo_destroy(self->handle);
    self->handle = nullptr;
    Py_CLEAR(self->problem);
    Py_TYPE(object)->tp_free(object);
}

} // namespace

PyTypeObject quarvo_branchobjType = [] {
    PyTypeObject t = qvr_type_record("quarvo.branchobj", sizeof(branchobj_s),
                                     "A branching object: the branches into which the search splits a node.");
    t.tp_flags |= Py_TPFLAGS_BASETYPE;
    t.tp_dealloc = branchobj_dealloc;
    return t;
}();
