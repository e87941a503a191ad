/*
 * npDtypes.cpp -- the three NumPy data types whose elements are references
 * to variables, expressions and constraints, and the casts among npvar,
 * npexpr and NumPy's object type.
 *
 * NumPy accepts a reference-counted user data type only as a record with
 * its fields fixed at registration, so each type is a copy of the object
 * descriptor that claims one object field at offset 0. NumPy's own
 * reference handling (fills, copies) goes through that field, except for
 * the release of an array's elements (npRelease.cpp), and the module's
 * readers (the nested walk, evaluate) read the element as the object
 * stored at the element's address.
 */
#include <string.h>

#include "npDtypes.h"
#include "../core/coreAllocator.h"
#include "../core/coreNumpyApi.h"
#include "../core/coreRecord.h"
#include "../model/modelConstraint.h"
#include "../model/modelExpression.h"
#include "../model/modelOperands.h"
#include "npRelease.h"

namespace {

PyObject *loadElement(const void *at)
{
    PyObject *o;
    memcpy(&o, at, sizeof o);
    return o;
}

void storeElement(void *at, PyObject *o)
{
    memcpy(at, &o, sizeof o);
}

/* The stored object itself. An element that never received one (a fresh
 * array, an output no product reached) reads as None, as it does in
 * NumPy's object arrays, instead of a failure without an exception. */
PyObject *npy_object_getitem(void *at, void *)
{
    PyObject *o = loadElement(at);
    return Py_NewRef(o != nullptr ? o : Py_None);
}

/* Any object is stored as it is; the element's previous object is released
 * after the new one is in place (it may be the same object). */
int npy_object_setitem(PyObject *value, void *at, void *)
{
    PyObject *old = loadElement(at);
    storeElement(at, Py_NewRef(value));
    Py_XDECREF(old);
    return 0;
}

void npy_copyswapn(void *dst, npy_intp dstride, void *src, npy_intp sstride, npy_intp n, int, void *)
{
    if (src == nullptr) return;
    char *d = static_cast<char *>(dst);
    const char *s = static_cast<const char *>(src);
    for (npy_intp k = 0; k < n; ++k, d += dstride, s += sstride) {
        PyObject *o = loadElement(s), *old = loadElement(d);
        Py_XINCREF(o);
        storeElement(d, o);
        Py_XDECREF(old);
    }
}

/* One element, as NumPy's indexing copies them. */
void npy_copyswap(void *dst, void *src, int, void *)
{
    if (src == nullptr) return;
    PyObject *o = loadElement(src), *old = loadElement(dst);
    Py_XINCREF(o);
    storeElement(dst, o);
    Py_XDECREF(old);
}

npy_bool npy_true_nonzero(void *, void *)
{
    return NPY_TRUE;
}

/* An expression is true when its constant is not 0 (NaN included) or it
 * has a linear or quadratic map, even an emptied one. An npexpr array also
 * holds what the element-wise operators give, floats among them (x - x is
 * 0.0): those count by their value, an empty element as false, and any
 * other object by its truth (a failure there stays pending for NumPy). */
npy_bool npy_expression_nonzero(void *at, void *)
{
    PyObject *o = loadElement(at);
    if (o == nullptr) return NPY_FALSE;
    if (qvr_is_expression(o)) {
        const expression_s *e = qvr_expr(o);
        return e->constant != 0.0 || e->lin != nullptr || e->quad != nullptr;
    }
    if (isNumericScalar(o)) return qvr_number_value(o) != 0.0;
    const int truth = PyObject_IsTrue(o);
    return truth > 0;
}

/* The element objects themselves pass. NumPy calls a cast between two of
 * the module's types straight on the destination array (a[...] = b), so
 * what the destination held is released; its own buffers are zero-filled
 * for these types, so an element is always empty or an object. */
void npy_object_cast(void *from, void *to, npy_intp n, void *, void *)
{
    npy_copyswapn(to, sizeof(PyObject *), from, sizeof(PyObject *), n, 0, nullptr);
}

struct DtypeEntry {
    char typechar;
    PyTypeObject *scalar;
    const char *field;
    PyArray_NonzeroFunc *nonzero;
    PyObject **target;
};

/* A copy of the object descriptor made into the one-field record of the
 * kind, registered with NumPy; its reference goes to the target field of
 * the module record. 0, or -1 (with NumPy's error, or none when the
 * function block cannot be allocated). */
int register_object_dtype(const DtypeEntry &kind)
{
    PyArray_ArrFuncs *funcs = nullptr;
    if (qo_alloc(&funcs, 1) != 0 || funcs == nullptr) return -1;
    memset(funcs, 0, sizeof *funcs);
    PyArray_InitArrFuncs(funcs);
    funcs->getitem = npy_object_getitem;
    funcs->setitem = npy_object_setitem;
    funcs->copyswapn = npy_copyswapn;
    funcs->copyswap = npy_copyswap;
    funcs->nonzero = kind.nonzero;

    PyArray_Descr *object = PyArray_DescrFromType(NPY_OBJECT);
    if (object == nullptr) return -1;
    PyArray_Descr *descr = PyArray_DescrNew(object);
    PyObject *fields = PyDict_New();
    PyObject *entry = Py_BuildValue("(Oi)", object, 0);
    PyObject *names = Py_BuildValue("(s)", kind.field);
    Py_DECREF(object);
    if (descr == nullptr || fields == nullptr || entry == nullptr || names == nullptr ||
        PyDict_SetItemString(fields, kind.field, entry) != 0) {
        Py_XDECREF(descr);
        Py_XDECREF(fields);
        Py_XDECREF(entry);
        Py_XDECREF(names);
        return -1;
    }
    Py_DECREF(entry);
    descr->type = kind.typechar;
    Py_INCREF(kind.scalar);
    Py_XSETREF(descr->typeobj, kind.scalar);
    descr->f = funcs;
    Py_XSETREF(descr->fields, fields);
    Py_XSETREF(descr->names, names);
    /* The record owns the descriptor from here on, whatever happens. */
    *kind.target = reinterpret_cast<PyObject *>(descr);
    return PyArray_RegisterDataType(descr) < 0 ? -1 : 0;
}

int typeNumber(PyObject *descr)
{
    return reinterpret_cast<PyArray_Descr *>(descr)->type_num;
}

/* The safe casts among npvar, npexpr and object, both ways: the element
 * objects themselves pass. Constraint arrays take part in none. */
int registerCasts(void)
{
    PyArray_Descr *object = PyArray_DescrFromType(NPY_OBJECT);
    if (object == nullptr) return -1;
    PyArray_Descr *const members[] = {reinterpret_cast<PyArray_Descr *>(qvr_py_env.npvar_descr),
                                      reinterpret_cast<PyArray_Descr *>(qvr_py_env.npexpr_descr), object};
    int rc = 0;
    for (PyArray_Descr *from : members) {
        for (PyArray_Descr *to : members) {
            if (from == to) continue;
            if (PyArray_RegisterCastFunc(from, to->type_num, npy_object_cast) != 0 ||
                PyArray_RegisterCanCast(from, to->type_num, NPY_NOSCALAR) != 0) {
                rc = -1;
                break;
            }
        }
        if (rc != 0) break;
    }
    Py_DECREF(object);
    return rc;
}

} // namespace

bool qvr_np_is_object_dtype(int typenum, bool constraints)
{
    PyObject *const descrs[] = {qvr_py_env.npvar_descr, qvr_py_env.npexpr_descr,
                                constraints ? qvr_py_env.npconstraint_descr : nullptr};
    for (PyObject *d : descrs)
        if (d != nullptr && typeNumber(d) == typenum) return true;
    return false;
}

bool qvr_np_is_module_descr(const PyArray_Descr *descr)
{
    /* The three types, and copies of them, share the functions of one
     * kind; NumPy's own types and records never hold these. */
    return descr != nullptr && descr->type_num >= NPY_USERDEF && descr->f != nullptr &&
           descr->f->getitem == npy_object_getitem && descr->elsize == sizeof(PyObject *);
}

int qvr_np_register_dtypes(void)
{
    /* NumPy numbers user types in this order. */
    const DtypeEntry kinds[] = {
        {'c', &quarvo_constraintType, "constraint", npy_true_nonzero, &qvr_py_env.npconstraint_descr},
        {'v', &quarvo_varType, "variable", npy_true_nonzero, &qvr_py_env.npvar_descr},
        {'e', &quarvo_expressionType, "expression", npy_expression_nonzero, &qvr_py_env.npexpr_descr},
    };
    for (const DtypeEntry &kind : kinds)
        if (register_object_dtype(kind) != 0) return -1;
    if (registerCasts() != 0) return -1;
    qvr_np_install_release();
    return qvr_np_register_loops(typeNumber(qvr_py_env.npvar_descr), typeNumber(qvr_py_env.npexpr_descr),
                                 typeNumber(qvr_py_env.npconstraint_descr));
}
