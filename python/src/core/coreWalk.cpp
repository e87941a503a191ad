/*
 * coreWalk.cpp -- the nested-argument walk.
 */
#include "coreWalk.h"

#include <string.h>

#include <initializer_list>

#include "coreExceptions.h"
#include "coreNumpyApi.h"
#include "coreRecord.h"
#include "coreStrings.h"

namespace {

// Takes nested arguments apart and hands the objects inside to a leaf function, losing one level
// of depth per container. walkNested chooses the route by type: arrays go through walkArray, or
// straight to walkElement when they hold one element, and other containers through walkItems.
// Elements that are themselves Python objects come back to walkNested, which closes the recursion.
// A null result ends the walk at every level; anything else lets it go on. materializeIterators is
// a separate step to run before an argument is walked more than once, because a walk uses
// iterators up.
const char kAggregateError[] = "Incorrect objects used in Sum, Dot, Prod, or aggregate functions";

bool isModellingDtype(int typenum)
{
    // These type numbers come from descriptors held in the record, so they cannot be case labels
    // in the switch of walkElement. A descriptor that is still null is skipped.
    for (PyObject *d : {qvr_py_env.npvar_descr, qvr_py_env.npexpr_descr, qvr_py_env.npconstraint_descr})
        if (d != nullptr && reinterpret_cast<PyArray_Descr *>(d)->type_num == typenum) return true;
    return false;
}

/* One element of an array, at its address. */
PyObject *walkElement(problem_s *self, PyArrayObject *array, char *at, qvr_walk_leaf leaf, void *data, int depth)
{
    const int typenum = PyArray_DESCR(array)->type_num;
    // The branches below copy raw bytes as native numbers, which would misread swapped data.
    if (PyArray_ISBYTESWAPPED(array)) {
        PyErr_SetString(qpy_model_exc, kAggregateError);
        return nullptr;
    }
    if (isModellingDtype(typenum)) {
        PyObject *object = PyArray_GETITEM(array, at);
        if (object == nullptr) return nullptr;
        // The leaf's result is passed on and never released by the walk, so a leaf should return a
        // borrowed object. It must also take its own reference to an item it keeps.
        PyObject *result = leaf(self, object, data);
        Py_DECREF(object);
        return result;
    }
    double value;
    switch (typenum) {
    case NPY_OBJECT: {
        PyObject *object;
        memcpy(&object, at, sizeof object);
        // An empty object slot leaves the switch and ends in the aggregate error.
        if (object == nullptr) break;
        /* Held: a leaf may store another object into the array. */
        Py_INCREF(object);
        // Depth is not reduced again: walkNested already took one level for the array.
        PyObject *result = walkNested(self, object, leaf, data, depth);
        Py_DECREF(object);
        return result;
    }
    case NPY_DOUBLE: memcpy(&value, at, sizeof value); goto number;
    case NPY_INT: {
        npy_int v;
        memcpy(&v, at, sizeof v);
        value = v;
        goto number;
    }
    case NPY_BOOL: value = *reinterpret_cast<npy_bool *>(at) ? 1.0 : 0.0; goto number;
    default: break;
    }
    PyErr_SetString(qpy_model_exc, kAggregateError);
    return nullptr;

number:
    PyObject *number = PyFloat_FromDouble(value);
    if (number == nullptr) return nullptr;
    PyObject *result = leaf(self, number, data);
    Py_DECREF(number);
    return result;
}

PyObject *walkArray(problem_s *self, PyArrayObject *array, qvr_walk_leaf leaf, void *data, int depth)
{
    // An empty array succeeds without a leaf call. It has to be caught here, since the iterator is
    // created without the flag that admits size zero.
    if (PyArray_SIZE(array) == 0) return Py_None;
    // REFS_OK admits object arrays. KEEPORDER follows the memory layout, so a Fortran-ordered 2x2
    // array is visited column by column, and leaves must not rely on index order.
    NpyIter *iter = NpyIter_New(array, NPY_ITER_READONLY | NPY_ITER_REFS_OK, NPY_KEEPORDER, NPY_NO_CASTING, nullptr);
    if (iter == nullptr) {
        PyErr_Clear();
        PyErr_SetString(qpy_model_exc, kAggregateError);
        return nullptr;
    }
    NpyIter_IterNextFunc *next = NpyIter_GetIterNext(iter, nullptr);
    char **at = NpyIter_GetDataPtrArray(iter);
    PyObject *result = next != nullptr ? Py_None : nullptr;
    if (next != nullptr) {
        // A new iterator already stands on the first element, so the element is walked before next
        // is called.
        do {
            result = walkElement(self, array, at[0], leaf, data, depth);
        } while (result != nullptr && next(iter));
    } else {
        PyErr_Clear();
        PyErr_SetString(qpy_model_exc, kAggregateError);
    }
    NpyIter_Deallocate(iter);
    return result != nullptr ? Py_None : nullptr;
}

/* The items of a tuple or list, each held while it is walked: a leaf may
 * change the list under the walk. */
PyObject *walkItems(problem_s *self, PyObject *fast, qvr_walk_leaf leaf, void *data, int depth)
{
    // The size is read again on every turn, so a list shortened by a leaf is not read past its
    // end.
    for (Py_ssize_t k = 0; k < PySequence_Fast_GET_SIZE(fast); ++k) {
        PyObject *item = Py_NewRef(PySequence_Fast_GET_ITEM(fast, k));
        PyObject *result = walkNested(self, item, leaf, data, depth);
        Py_DECREF(item);
        if (result == nullptr) return nullptr;
    }
    return Py_None;
}

} // namespace

PyObject *walkNested(problem_s *self, PyObject *obj, qvr_walk_leaf leaf, void *data, int depth)
{
    // With depth 1, [3] passes because 3 is met at 0, while [[3]] is refused because 3 is met at
    // -1.
    if (depth < 0) {
        PyErr_SetString(qpy_model_exc, "Maximum recursion (inclusion) level reached");
        return nullptr;
    }
    if (obj == nullptr) {
        PyErr_SetString(qpy_model_exc,
                        "Incorrect (nested) array/list/sequence passed. Perhaps this is a NumPy array containing a tuple?");
        return nullptr;
    }
    if (PyArray_Check(obj)) {
        PyArrayObject *array = reinterpret_cast<PyArrayObject *>(obj);
        if (PyArray_SIZE(array) == 1) {
            /* A copy of the one element, aligned, in the array's type. */
            PyArrayObject *flat = reinterpret_cast<PyArrayObject *>(
                PyArray_NewCopy(array, NPY_CORDER));
            if (flat == nullptr) return nullptr;
            PyObject *result = walkElement(self, flat, PyArray_BYTES(flat), leaf, data, depth - 1);
            Py_DECREF(flat);
            return result;
        }
        return walkArray(self, array, leaf, data, depth - 1);
    }
    // Must precede the sequence test: a str is a sequence of strs and would recurse until the
    // depth ran out.
    if (qvr_is_text(obj)) return leaf(self, obj, data);
    if (PyTuple_Check(obj) || PyList_Check(obj) || PySequence_Check(obj) || PyDict_Check(obj)) {
        PyObject *items = PyDict_Check(obj) ? PyDict_Values(obj) : PySequence_Fast(obj, "Cannot iterate over sequence");
        if (items == nullptr) return nullptr;
        PyObject *result = walkItems(self, items, leaf, data, depth - 1);
        Py_DECREF(items);
        return result;
    }
    if (PyIter_Check(obj)) {
        PyObject *item;
        while ((item = PyIter_Next(obj)) != nullptr) {
            PyObject *result = walkNested(self, item, leaf, data, depth - 1);
            Py_DECREF(item);
            if (result == nullptr) return nullptr;
        }
        // PyIter_Next gives null both at the end and on an error; only the pending exception tells
        // them apart.
        return PyErr_Occurred() ? nullptr : Py_None;
    }
    return leaf(self, obj, data);
}

PyObject *materializeIterators(PyObject *obj, int depth)
{
    if (depth < 0 || PyArray_Check(obj) || qvr_is_text(obj)) return Py_NewRef(obj);
    PyObject *items;
    bool changed = false;
    if (PyTuple_Check(obj) || PyList_Check(obj) || PySequence_Check(obj)) {
        // A fresh list, so replacing items below leaves the caller's container untouched.
        items = PySequence_List(obj);
    } else if (PyDict_Check(obj)) {
        items = PyDict_Values(obj);
    } else if (PyIter_Check(obj)) {
        items = PySequence_List(obj);
        // The iterator is consumed by now, so its list must be returned even if no item inside
        // changes.
        changed = true;
    } else {
        return Py_NewRef(obj);
    }
    if (items == nullptr) return nullptr;
    for (Py_ssize_t k = 0; k < PyList_GET_SIZE(items); ++k) {
        PyObject *item = PyList_GET_ITEM(items, k);
        PyObject *inner = materializeIterators(item, depth - 1);
        if (inner == nullptr) {
            Py_DECREF(items);
            return nullptr;
        }
        changed = changed || inner != item;
        // PyList_SetItem takes over inner and releases the old item, so the comparison has to come
        // first.
        PyList_SetItem(items, k, inner);
    }
    if (changed) return items;
    Py_DECREF(items);
    return Py_NewRef(obj);
}
