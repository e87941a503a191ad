/*
 * npVars.cpp -- quarvo.vars(): variables over the product of index sets,
 * with consecutive ids taken as one block, in a NumPy array (integer
 * dimensions only) or a dictionary keyed by index tuples.
 */
#include <stdio.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "../core/coreExceptions.h"
#include "../core/coreNumpyApi.h"
#include "../core/coreParse.h"
#include "../core/coreRecord.h"
#include "../core/coreStrings.h"
#include "../model/modelOperands.h"
#include "../model/modelVar.h"
#include "npAggregates.h"

namespace {

const int kMaxNameLength = 2499;
const char kNoMemory[] = "No memory to create variables. Consider restricting one or more index "
                         "sets/lists/ranges in the index argument to quarvo.vars()";
const char kNoVariables[] = "Not enough memory to create variables with quarvo.vars()";
const char kNoResult[] = "Could not create variables. Consider restricting one or more index "
                         "sets/lists/ranges in the index argument to quarvo.vars()";

struct Options {
    const char *prefix; /* NULL: no names */
    double lb, ub, threshold;
    int vartype;
};

/* One index argument: k integers (0 to k-1) or the elements of a list,
 * other sequence or set, with the text of each position once made. */
struct Index {
    bool integer = false;
    Py_ssize_t size = 0;
    PyObject *items = nullptr; /* a list or tuple of the elements; NULL for integers */
    std::vector<std::string> texts;
    std::vector<bool> made;

    ~Index() { Py_XDECREF(items); }
    Index() = default;
    Index(Index &&o) noexcept
        : integer(o.integer), size(o.size), items(o.items), texts(std::move(o.texts)), made(std::move(o.made))
    {
        o.items = nullptr;
    }
    Index(const Index &) = delete;
    Index &operator=(const Index &) = delete;

    /* The element at a position: a new reference. */
    PyObject *element(Py_ssize_t pos) const
    {
        return integer ? PyLong_FromSsize_t(pos) : Py_NewRef(PySequence_Fast_GET_ITEM(items, pos));
    }
};

int modelError(const char *message)
{
    PyErr_SetString(qpy_model_exc, message);
    return -1;
}

PyObject *noResult(const char *message)
{
    modelError(message);
    return nullptr;
}

bool isInteger(PyObject *o)
{
    return PyLong_Check(o) || npIsIntegerScalar(o);
}

/* The index argument number `number` (from 1) read into index. */
int readIndex(PyObject *arg, int number, Index &index)
{
    if (PyList_Check(arg) || PySequence_Check(arg)) {
        index.items = PySequence_Fast(arg, "Cannot iterate over sequence");
        if (index.items == nullptr) return -1;
        index.size = PySequence_Fast_GET_SIZE(index.items);
        PyObject *distinct = PySet_New(index.items);
        if (distinct == nullptr) return -1;
        const Py_ssize_t n = PySet_GET_SIZE(distinct);
        Py_DECREF(distinct);
        if (n != index.size) {
            PyErr_Format(qpy_model_exc,
                         "Duplicate item in argument %d: each argument to quarvo.vars() must contain unique elements",
                         number);
            return -1;
        }
    } else if (PyAnySet_Check(arg)) {
        /* Its elements in the order one iteration gives, kept for the
         * whole call: code run for a name cannot change what is walked. */
        index.items = PySequence_List(arg);
        if (index.items == nullptr) return -1;
        index.size = PyList_GET_SIZE(index.items);
    } else if (isInteger(arg)) {
        const Py_ssize_t k = PyNumber_AsSsize_t(arg, PyExc_OverflowError);
        if (k == -1 && PyErr_Occurred()) return -1;
        if (k < 1)
            return modelError("Invalid index: integer argument to quarvo.vars() must be positive (it is "
                              "equivalent to range(k))");
        index.integer = true;
        index.size = k;
    } else {
        return modelError("Invalid index: a call to quarvo.vars() must have a tuple of lists, sets, iterable "
                          "objects, or integer numbers as its arguments");
    }
    if (index.size == 0) return modelError("Invalid index: empty dimension in creation of variables");
    return 0;
}

/* The text of an element in a name: integers as integers, other numbers
 * as %g, text as itself, anything else as str() gives it. */
int elementText(const Index &index, Py_ssize_t pos, std::string &text)
{
    if (index.integer) {
        text = std::to_string(pos);
        return 0;
    }
    PyObject *e = PySequence_Fast_GET_ITEM(index.items, pos);
    if (PyBool_Check(e)) {
        text = e == Py_True ? "1" : "0";
        return 0;
    }
    if (isInteger(e)) {
        int overflow = 0;
        PyObject *i = PyNumber_Index(e);
        const long v = i != nullptr ? PyLong_AsLongAndOverflow(i, &overflow) : -1;
        Py_XDECREF(i);
        if (i != nullptr && overflow == 0 && !(v == -1 && PyErr_Occurred())) {
            text = std::to_string(v);
            return 0;
        }
        PyErr_Clear(); /* beyond a long: str() gives the same digits */
    } else if (isNumericScalar(e)) {
        char buffer[64];
        snprintf(buffer, sizeof buffer, "%g", qvr_number_value(e));
        text = buffer;
        return 0;
    } else if (qvr_is_text(e)) {
        PyObject *holder = nullptr;
        const char *s = pyStrToStr(e, nullptr, &holder);
        if (s == nullptr) {
            Py_XDECREF(holder);
            PyErr_Clear();
            return modelError("Bad index tuple in vars()");
        }
        text = s;
        Py_XDECREF(holder);
        return 0;
    }
    PyObject *s = PyObject_Str(e);
    const char *t = s != nullptr ? PyUnicode_AsUTF8(s) : nullptr;
    if (t == nullptr) {
        Py_XDECREF(s);
        PyErr_Clear();
        return modelError("Element of index tuple in vars() cannot be represented");
    }
    text = t;
    Py_DECREF(s);
    return 0;
}

/* prefix(t1,t2,...) for the positions, as a new str; NULL with an
 * exception (MemoryError when text cannot grow). */
PyObject *variableName(const char *prefix, std::vector<Index> &indices, const std::vector<Py_ssize_t> &pos) noexcept
try {
    std::string name(prefix);
    name += '(';
    for (size_t k = 0; k < indices.size(); ++k) {
        Index &index = indices[k];
        if (!index.made[pos[k]]) {
            if (elementText(index, pos[k], index.texts[pos[k]]) != 0) return nullptr;
            index.made[pos[k]] = true;
        }
        if (k > 0) name += ',';
        name += index.texts[pos[k]];
    }
    name += ')';
    if (name.size() > static_cast<size_t>(kMaxNameLength)) {
        PyErr_Format(qpy_model_exc, "Variable names cannot exceed %d characters", kMaxNameLength);
        return nullptr;
    }
    return PyUnicode_DecodeUTF8(name.data(), static_cast<Py_ssize_t>(name.size()), "replace");
} catch (const std::bad_alloc &) {
    return PyErr_NoMemory();
}

/* A variable with the id and the options, made as quarvo.var makes one. */
PyObject *newVariable(uint64_t id, const Options &o)
{
    PyObject *v = var_with_id(id);
    if (v == nullptr) return nullptr;
    uint64_t *word = &reinterpret_cast<var_s *>(v)->packed;
    if ((o.lb != 0.0 && set_var_lbound(word, o.lb) != 0) || (o.ub != QVR_INFINITY && set_var_ubound(word, o.ub) != 0) ||
        (o.threshold != -QVR_INFINITY && set_var_thold(word, o.threshold) != 0)) {
        Py_DECREF(v);
        return nullptr;
    }
    set_var_type(word, o.vartype);
    return v;
}

/* The dictionary key of the positions: the element itself for one index,
 * else the tuple of elements. */
PyObject *keyOf(const std::vector<Index> &indices, const std::vector<Py_ssize_t> &pos)
{
    if (indices.size() == 1) return indices[0].element(pos[0]);
    PyObject *key = PyTuple_New(static_cast<Py_ssize_t>(indices.size()));
    for (size_t k = 0; key != nullptr && k < indices.size(); ++k) {
        PyObject *e = indices[k].element(pos[k]);
        if (e == nullptr) Py_CLEAR(key);
        else PyTuple_SET_ITEM(key, static_cast<Py_ssize_t>(k), e);
    }
    return key;
}

/* The memory failures of the call as its own messages. */
PyObject *failed(PyObject *partial, const char *ifNoMemory)
{
    Py_XDECREF(partial);
    if (PyErr_ExceptionMatches(PyExc_MemoryError)) {
        PyErr_Clear();
        modelError(ifNoMemory);
    }
    return nullptr;
}

PyObject *createVariables(std::vector<Index> &indices, const Options &o)
{
    npy_intp total = 1;
    bool allIntegers = true;
    std::vector<npy_intp> dims;
    for (const Index &index : indices) {
        if (__builtin_mul_overflow(total, static_cast<npy_intp>(index.size), &total) ||
            total > PY_SSIZE_T_MAX / static_cast<npy_intp>(sizeof(PyObject *)))
            return noResult(kNoMemory);
        allIntegers = allIntegers && index.integer;
        dims.push_back(index.size);
    }
    if (o.prefix != nullptr)
        for (Index &index : indices) {
            index.texts.resize(static_cast<size_t>(index.size));
            index.made.assign(static_cast<size_t>(index.size), false);
        }
    /* Taken even when the call fails later. */
    const uint64_t first = var_take_ids(static_cast<uint64_t>(total));

    PyObject *result;
    if (allIntegers) {
        PyArray_Descr *descr = reinterpret_cast<PyArray_Descr *>(Py_NewRef(qvr_py_env.npvar_descr));
        result = PyArray_NewFromDescr(&PyArray_Type, descr, static_cast<int>(dims.size()), dims.data(), nullptr,
                                      nullptr, 0, nullptr);
    } else {
        result = PyDict_New();
    }
    if (result == nullptr) return failed(nullptr, kNoResult);
    /* A fresh array of object references is zero-filled and C-ordered:
     * the variables go in row by row, and a failure releases those made. */
    char *slot = allIntegers ? PyArray_BYTES(reinterpret_cast<PyArrayObject *>(result)) : nullptr;
    std::vector<Py_ssize_t> pos(indices.size(), 0);
    for (npy_intp t = 0; t < total; ++t) {
        PyObject *v = newVariable(first + static_cast<uint64_t>(t), o);
        if (v == nullptr) return failed(result, kNoVariables);
        if (o.prefix != nullptr) {
            PyObject *name = variableName(o.prefix, indices, pos);
            const int rc = name != nullptr ? set_var_name(&reinterpret_cast<var_s *>(v)->packed, name) : -1;
            Py_XDECREF(name);
            if (rc != 0) {
                Py_DECREF(v);
                return failed(result, kNoVariables);
            }
        }
        if (allIntegers) {
            memcpy(slot, &v, sizeof v);
            slot += sizeof v;
        } else {
            PyObject *key = keyOf(indices, pos);
            const int rc = key != nullptr ? PyDict_SetItem(result, key, v) : -1;
            Py_XDECREF(key);
            Py_DECREF(v);
            if (rc != 0) return failed(result, kNoResult);
        }
        /* The last index changes fastest. */
        for (size_t k = indices.size(); k-- > 0;) {
            if (++pos[k] < indices[k].size) break;
            pos[k] = 0;
        }
    }
    return result;
}

} // namespace

PyObject *quarvomod_vars(PyObject *, PyObject *args, PyObject *kwargs)
{
    static const char *const keywords[] = {"name", "lb", "ub", "threshold", "vartype", nullptr};
    Options o = {nullptr, 0.0, QVR_INFINITY, -QVR_INFINITY, 0};
    if (!parseKeywordArgs(kwargs, "|$zdddi", keywords, &o.prefix, &o.lb, &o.ub, &o.threshold, &o.vartype))
        return nullptr;
    if (o.lb > o.ub + 1e-6) return noResult("Variables have empty feasible set: lower bound > upper bound");
    if (o.prefix != nullptr && strlen(o.prefix) > static_cast<size_t>(kMaxNameLength)) {
        PyErr_Format(qpy_model_exc, "Variable names cannot exceed %d characters", kMaxNameLength);
        return nullptr;
    }
    if (o.prefix != nullptr && o.prefix[0] == '\0') o.prefix = nullptr;
    const Py_ssize_t n = PyTuple_GET_SIZE(args);
    if (n == 0) return PyObject_Call(reinterpret_cast<PyObject *>(&quarvo_varType), args, kwargs);
    if (o.vartype == 1) {
        if (o.lb < 0.0) o.lb = 0.0;
        if (o.ub > 1.0) o.ub = 1.0;
    }
    try {
        std::vector<Index> indices(static_cast<size_t>(n));
        for (Py_ssize_t k = 0; k < n; ++k)
            if (readIndex(PyTuple_GET_ITEM(args, k), static_cast<int>(k + 1), indices[static_cast<size_t>(k)]) != 0)
                return nullptr;
        return createVariables(indices, o);
    } catch (const std::bad_alloc &) {
        return noResult(kNoMemory);
    }
}
