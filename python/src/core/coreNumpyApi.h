/*
 * coreNumpyApi.h -- NumPy's C API, reached through the function tables that
 * module initialisation takes from NumPy's capsules (NumPy is not linked).
 * Every source that calls NumPy includes this header instead of NumPy's own.
 */
#ifndef QUARVO_CORE_NUMPY_API_H
#define QUARVO_CORE_NUMPY_API_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#define PY_ARRAY_UNIQUE_SYMBOL QUARVO_OPT_ARRAY_API
#define PY_UFUNC_UNIQUE_SYMBOL QUARVO_OPT_UFUNC_API
#ifndef QUARVO_NP_DEFINE_API
#define NO_IMPORT_ARRAY
#define NO_IMPORT_UFUNC
#endif
#include <numpy/arrayobject.h>
#include <numpy/ufuncobject.h>

/* Binds the module to NumPy's array and ufunc interfaces; 0, or -1 with
 * ImportError after the specific error was printed. */
int setAltNumOps(void);

/* A NumPy scalar of a signed integer type (int8 to int64): what numbers,
 * flags and priorities take. */
inline bool npIsSignedIntScalar(PyObject *object)
{
    return PyArray_IsScalar(object, SignedInteger);
}

/* A NumPy scalar of an integer type, signed or unsigned (int8 to int64,
 * uint8 to uint64; not bool). Its value is read through __index__, which
 * gives the exact integer: a uint64 beyond the signed range stays itself.
 * What indices take. */
inline bool npIsIntegerScalar(PyObject *object)
{
    return PyArray_IsScalar(object, Integer);
}

/* The array itself, or a copy in the machine's byte order, for readers of
 * its elements as the machine's numbers. A new reference, or NULL. */
inline PyArrayObject *npInMachineOrder(PyObject *array)
{
    PyArrayObject *a = reinterpret_cast<PyArrayObject *>(array);
    if (!PyArray_ISBYTESWAPPED(a)) return reinterpret_cast<PyArrayObject *>(Py_NewRef(array));
    PyArray_Descr *native = PyArray_DescrNewByteorder(PyArray_DESCR(a), NPY_NATIVE);
    if (native == nullptr) return nullptr;
    return reinterpret_cast<PyArrayObject *>(PyArray_FromArray(a, native, NPY_ARRAY_DEFAULT));
}

#endif
