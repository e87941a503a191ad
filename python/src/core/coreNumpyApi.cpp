/*
 * coreNumpyApi.cpp -- binding the module to NumPy's C API at import, as NumPy's
 * own import procedure does: the two function tables from the capsules of
 * numpy.core._multiarray_umath, and the checks that the running NumPy is
 * the one this module was built against.
 */
#define QUARVO_NP_DEFINE_API
#include "coreNumpyApi.h"

namespace {

/* NumPy's import procedure reports the specific failure on stderr and then
 * raises one ImportError. */
int importFailed(const char *final)
{
    PyErr_Print();
    PyErr_SetString(PyExc_ImportError, final);
    return -1;
}

/* The pointer inside the named capsule of numpy.core._multiarray_umath, or
 * NULL with the specific error set. */
void *capsulePointer(const char *attribute, const char *importError)
{
    PyObject *umath = PyImport_ImportModule("numpy.core._multiarray_umath");
    if (umath == nullptr) {
        if (importError != nullptr) {
            PyErr_Clear();
            PyErr_SetString(PyExc_ImportError, importError);
        }
        return nullptr;
    }
    PyObject *capsule = PyObject_GetAttrString(umath, attribute);
    Py_DECREF(umath);
    if (capsule == nullptr) {
        PyErr_Clear();
        PyErr_Format(PyExc_AttributeError, "%s not found", attribute);
        return nullptr;
    }
    if (!PyCapsule_CheckExact(capsule)) {
        Py_DECREF(capsule);
        PyErr_Format(PyExc_RuntimeError, "%s is not PyCapsule object", attribute);
        return nullptr;
    }
    void *pointer = PyCapsule_GetPointer(capsule, nullptr);
    Py_DECREF(capsule);
    if (pointer == nullptr) {
        PyErr_Clear();
        PyErr_Format(PyExc_RuntimeError, "%s is NULL pointer", attribute);
    }
    return pointer;
}

int importArrayApi(void)
{
    const char *final = "numpy.core.multiarray failed to import";
    QUARVO_OPT_ARRAY_API = static_cast<void **>(capsulePointer("_ARRAY_API", nullptr));
    if (QUARVO_OPT_ARRAY_API == nullptr) return importFailed(final);
    if (PyArray_GetNDArrayCVersion() != 0x1000009) {
        PyErr_Format(PyExc_RuntimeError, "module compiled against ABI version 0x%x but this version of numpy is 0x%x",
                     0x1000009, PyArray_GetNDArrayCVersion());
        return importFailed(final);
    }
    if (PyArray_GetNDArrayCFeatureVersion() < 0xd) {
        PyErr_Format(PyExc_RuntimeError, "module compiled against API version 0x%x but this version of numpy is 0x%x",
                     0xd, PyArray_GetNDArrayCFeatureVersion());
        return importFailed(final);
    }
    const int endian = PyArray_GetEndianness();
    if (endian == NPY_CPU_UNKNOWN_ENDIAN) {
        PyErr_SetString(PyExc_RuntimeError, "FATAL: module compiled as unknown endian");
        return importFailed(final);
    }
    if (endian != NPY_CPU_LITTLE) {
        PyErr_SetString(PyExc_RuntimeError,
                        "FATAL: module compiled as little endian, but detected different endianness at runtime");
        return importFailed(final);
    }
    return 0;
}

int importUfuncApi(void)
{
    QUARVO_OPT_UFUNC_API = static_cast<void **>(
        capsulePointer("_UFUNC_API", "numpy.core._multiarray_umath failed to import"));
    if (QUARVO_OPT_UFUNC_API == nullptr) return importFailed("numpy.core.umath failed to import");
    return 0;
}

} // namespace

int setAltNumOps(void)
{
    PyObject *numpy = PyImport_ImportModule("numpy");
    if (numpy == nullptr) return -1;
    Py_DECREF(numpy);
    if (importArrayApi() != 0 || importUfuncApi() != 0) return -1;
    return 0;
}
