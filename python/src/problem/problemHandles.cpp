/*
 * problemHandles.cpp -- the three opaque handle types. The optimizer keeps
 * ownership of what they point to: nothing is released when they die, and
 * every wrap makes a new object.
 */
#include "problemHandles.h"

#include "../core/coreExceptions.h"
#include "../core/coreTypes.h"

namespace {

// Builds three small Python types around a bare pointer, with functions to wrap a pointer and to
// get it back. handleType fills what the type records have in common, wrap stores a pointer in a
// new object, and unwrap checks the type before it reads the field. The create functions call
// tp_alloc directly and so pass by tp_new and tp_init, which serve objects made from Python.
PyObject *poolcut_new(PyTypeObject *type, PyObject *, PyObject *)
{
    return type->tp_alloc(type, 0);
}

// Leaves a cut made by Python code with a null handle. poolcut_create does not come through here,
// so the handle it stores is kept.
int poolcut_init(PyObject *self, PyObject *, PyObject *)
{
    reinterpret_cast<poolcut_s *>(self)->cut = nullptr;
    return 0;
}

// This type sets no tp_init of its own: tp_alloc fills the memory with zeros, which leaves obj
// null.
PyObject *qvrxobject_new(PyTypeObject *type, PyObject *, PyObject *)
{
    return type->tp_alloc(type, 0);
}

PyObject *voidstar_new(PyTypeObject *type, PyObject *, PyObject *)
{
    return type->tp_alloc(type, 0);
}

// Calls tp_free of the object's actual type, which may be a Python subclass.
void handle_dealloc(PyObject *self)
{
    Py_TYPE(self)->tp_free(self);
}

// Py_TPFLAGS_BASETYPE lets Python code derive from these types, which is why unwrap accepts
// subclasses too.
PyTypeObject handleType(const char *name, Py_ssize_t size, const char *doc, newfunc create)
{
    PyTypeObject t = qvr_type_record(name, size, doc);
    t.tp_flags |= Py_TPFLAGS_BASETYPE;
    t.tp_new = create;
    t.tp_dealloc = handle_dealloc;
    return t;
}

// Pointer is a template parameter because obj is a const void * and the other two fields are void
// *; the const_cast brings them to one output type. On a wrong type, out is left untouched.
template <class Record, class Pointer>
int unwrap(PyObject *object, PyTypeObject *type, Pointer Record::*field, void **out)
{
    if (!PyObject_TypeCheck(object, type)) {
        PyErr_Format(qpy_interf_exc, "Expected a %s object, found %R", type->tp_name, object);
        return -1;
    }
    *out = const_cast<void *>(reinterpret_cast<Record *>(object)->*field);
    return 0;
}

// Takes only void * fields, so qvrxobject_create stores its const pointer itself. If the
// allocation fails, the null result is passed on with the exception set.
template <class Record>
PyObject *wrap(PyTypeObject *type, void *Record::*field, void *pointer)
{
    PyObject *object = type->tp_alloc(type, 0);
    if (object != nullptr) reinterpret_cast<Record *>(object)->*field = pointer;
    return object;
}

} // namespace

// The lambda adds tp_init to the common record before the global is initialised from it.
PyTypeObject quarvo_poolcutType = [] {
    PyTypeObject t = handleType("quarvo.poolcut", sizeof(poolcut_s),
                                "A cut of the optimizer's cut pool.\n\nSynopsis:\n    c = quarvo.poolcut()",
                                poolcut_new);
    t.tp_init = poolcut_init;
    return t;
}();

PyTypeObject quarvo_qvrxobjectType =
    handleType("quarvo.qvrxobject", sizeof(qvrxobject_s),
               "An internal class: an object of the optimizer handed to a callback. Users do not create it.",
               qvrxobject_new);

PyTypeObject quarvo_voidstarType =
    handleType("quarvo.generic", sizeof(voidstar_s),
               "An internal class: an opaque pointer passed between the optimizer and a program. Users do not "
               "create it.",
               voidstar_new);

PyObject *poolcut_create(void *cut)
{
    return wrap(&quarvo_poolcutType, &poolcut_s::cut, cut);
}

PyObject *qvrxobject_create(const void *handle)
{
    PyObject *object = quarvo_qvrxobjectType.tp_alloc(&quarvo_qvrxobjectType, 0);
    if (object != nullptr) reinterpret_cast<qvrxobject_s *>(object)->obj = handle;
    return object;
}

PyObject *voidstar_create(void *pointer)
{
    return wrap(&quarvo_voidstarType, &voidstar_s::ptr, pointer);
}

int poolcut_getcut(PyObject *object, void **out)
{
    return unwrap(object, &quarvo_poolcutType, &poolcut_s::cut, out);
}

int qvrxobject_getobj(PyObject *object, void **out)
{
    return unwrap(object, &quarvo_qvrxobjectType, &qvrxobject_s::obj, out);
}

int voidstar_getobj(PyObject *object, void **out)
{
    return unwrap(object, &quarvo_voidstarType, &voidstar_s::ptr, out);
}
