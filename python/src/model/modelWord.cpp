/*
 * modelWord.cpp -- bounds and names of packed words, kept in step with
 * the global maps.
 */
#include "modelWord.h"

#include <charconv>
#include <cmath>

#include "../core/coreExceptions.h"
#include "../core/coreRecord.h"
#include "../maps/idMaps.h"

// Keeps bounds and names of objects in one 64-bit word each, using the word's id bits as the key
// into global maps for what the word cannot hold. Writers change the map before the word, so a
// failed insertion returns with the word untouched. The remaining helpers serve attribute access:
// matching names, refusing deletion and converting a Python value before a setter gets it.
double qvr_read_bound(uint64_t packed, const qvr_bound_field &f)
{
    const uint64_t code = (packed >> f.shift) & QVR_WORD_CODE_MASK;
    // Codes 0 to 2 index the coded values directly; code 3 needs the map, keyed by the id bits
    // alone.
    return code < 3 ? f.coded[code] : boundmap_get(f.map, packed & f.idMask);
}

int qvr_write_bound(uint64_t *packed, const qvr_bound_field &f, uint64_t code, double value)
{
    // With shift 4, storing code 1 over a mapped value clears bits 4 and 5 and the presence bit,
    // then leaves 01 in the pair. For code 3 an OR is enough, since it sets every bit of the
    // field.
    const uint64_t field = (QVR_WORD_CODE_MASK << f.shift) | f.inMap;
    const uint64_t id = *packed & f.idMask;
    if (code == 3) {
        if (boundmap_set(f.map, id, value) != 0) return -1;
        *packed |= field;
        return 0;
    }
    if (*packed & f.inMap) boundmap_del(f.map, id);
    *packed = (*packed & ~field) | (code << f.shift);
    return 0;
}

int qvr_refuse_nan(uint64_t packed, PyObject *(*nameOf)(uint64_t), const char *kind, const char *what,
                   double value)
{
    if (!std::isnan(value)) return 0;
    PyObject *name = nameOf(packed);
    if (name == nullptr) return -1;
    PyErr_Format(qpy_model_exc, "Invalid %s of %s %S: NaN is not a bound", what, kind, name);
    Py_DECREF(name);
    return -1;
}

PyObject *qvr_read_name(uint64_t packed, uint64_t bit, namemap *map, uint64_t id)
{
    if (!(packed & bit)) return nullptr;
    PyObject *name = namemap_get(map, id);
    Py_XINCREF(name);
    return name;
}

size_t qvr_default_name(char prefix, uint64_t id, char buffer[QVR_DEFAULT_NAME_BYTES])
{
    buffer[0] = prefix;
    /* 20 digits at most: the buffer always holds the result. */
    char *end = std::to_chars(buffer + 1, buffer + QVR_DEFAULT_NAME_BYTES - 1, id).ptr;
    *end = '\0';
    return static_cast<size_t>(end - buffer);
}

int qvr_write_name(uint64_t *packed, uint64_t bit, namemap *map, uint64_t id, PyObject *name)
{
    // Fetched before the entry is overwritten, as the pointer could not be found afterwards. The
    // new name is counted before the old one is released, so storing the same object again cannot
    // free it.
    PyObject *old = (*packed & bit) ? namemap_get(map, id) : nullptr;
    if (namemap_set(map, id, name) != 0) return -1;
    Py_INCREF(name);
    *packed |= bit;
    /* The map no longer holds the old name; releasing it may run code. */
    Py_XDECREF(old);
    return 0;
}

int qvr_move_name(namemap *map, uint64_t from, uint64_t to)
{
    PyObject *name = namemap_get(map, from);
    if (namemap_set(map, to, name) != 0) return -1;
    /* The reference the entry stands for moves with it. */
    Py_XINCREF(name);
    namemap_del(map, from);
    return 0;
}

bool qvr_attr_is(PyObject *name, const char *text)
{
    return PyUnicode_Check(name) && PyUnicode_CompareWithASCIIString(name, text) == 0;
}

PyObject *qvr_none_dict(const char *const *names, size_t count)
{
    PyObject *d = PyDict_New();
    // A failed insertion clears d, which ends the loop and returns NULL with the exception set.
    for (size_t k = 0; d != nullptr && k < count; ++k)
        if (PyDict_SetItemString(d, names[k], Py_None) != 0) Py_CLEAR(d);
    return d;
}

int qvr_refuse_delete(PyObject *name, const char *const *names, size_t count, const char *type)
{
    for (size_t k = 0; k < count; ++k) {
        if (qvr_attr_is(name, names[k])) {
            PyErr_Format(PyExc_AttributeError, "Attribute %s of %s cannot be deleted", names[k], type);
            return -1;
        }
    }
    return 0;
}

int qvr_set_bound_attr(uint64_t *packed, PyObject *value, int (*setter)(uint64_t *, double))
{
    const double v = PyFloat_AsDouble(value);
    // -1.0 is also a legitimate bound, so only a pending exception marks a failed conversion.
    if (v == -1.0 && PyErr_Occurred()) return -1;
    return setter(packed, v);
}
