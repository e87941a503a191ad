/*
 * npRelease.cpp -- the release of arrays of the module's data types.
 *
 * NumPy releases the elements of an array whose data type holds references
 * field by field, with a parse of the field's entry for every element,
 * unless the type is NumPy's own object type, whose elements it releases
 * in one plain loop. The module's types are one-field records over an
 * object at offset 0 (NumPy accepts no other reference-counted user type),
 * so that releasing a million of them took some 25 times as long as
 * releasing the same object array. Their elements are exactly object
 * references, so an array of them that owns its data goes to NumPy's
 * deallocation with the object descriptor in place of its own: the array
 * is unreachable by then, and only the release reads the descriptor. An
 * array that still writes back into another (WRITEBACKIFCOPY) keeps its
 * own, since that copy casts by it.
 */
#include "npRelease.h"

#include "../core/coreNumpyApi.h"
#include "../model/modelPrefetch.h"
#include "npDtypes.h"

namespace {

destructor numpyDealloc = nullptr;
PyArray_Descr *objectDescr = nullptr; /* held for the life of the process */

/* Elements ahead that the release asks for: a release does little more
 * per element than wait for the object and its variables. */
constexpr npy_intp kReleaseAhead = 48;

/* Lets go of the elements of a contiguous block in memory order, each
 * cleared before its reference goes, so that NumPy's own pass after it
 * finds nothing left. Every element at or after the one being released
 * is still held by the block, so reading ahead reads live objects. */
void releaseElements(PyObject **elements, npy_intp n)
{
    for (npy_intp k = 0; k < n; ++k) {
        qvr_prefetch_ahead(reinterpret_cast<const char *>(elements + k), sizeof *elements, k, n, kReleaseAhead);
        PyObject *o = elements[k];
        elements[k] = nullptr;
        Py_XDECREF(o);
    }
}

void arrayDealloc(PyObject *self)
{
    PyArrayObject_fields *fa = reinterpret_cast<PyArrayObject_fields *>(self);
    if ((fa->flags & NPY_ARRAY_OWNDATA) != 0 && (fa->flags & NPY_ARRAY_WRITEBACKIFCOPY) == 0 && fa->data != nullptr &&
        qvr_np_is_module_descr(fa->descr)) {
        PyArrayObject *a = reinterpret_cast<PyArrayObject *>(self);
        if (PyArray_ISONESEGMENT(a) && PyArray_ITEMSIZE(a) == static_cast<int>(sizeof(PyObject *)))
            releaseElements(reinterpret_cast<PyObject **>(fa->data), PyArray_SIZE(a));
        Py_INCREF(objectDescr);
        Py_SETREF(fa->descr, objectDescr);
    }
    numpyDealloc(self);
}

} // namespace

void qvr_np_install_release(void)
{
    /* A second initialisation of the module finds its own function there. */
    if (PyArray_Type.tp_dealloc == arrayDealloc) return;
    objectDescr = PyArray_DescrFromType(NPY_OBJECT);
    if (objectDescr == nullptr) {
        PyErr_Clear(); /* NumPy's own release stays, slower but right */
        return;
    }
    numpyDealloc = PyArray_Type.tp_dealloc;
    PyArray_Type.tp_dealloc = arrayDealloc;
}
