/*
 * problemConvert.cpp -- single indices and whole sequences into the
 * optimizer's arrays, and arrays back into the caller's lists.
 *
 * Integers are checked against the width they are stored in: a value cut
 * to 32 bits would silently address another row or column. Names the
 * optimizer does not know are refused for the same reason (it answers -1,
 * which some of its functions read as the objective's constant). Handles
 * are read only from objects of their own type.
 */
#include "problemConvert.h"

#include <limits.h>
#include <math.h>
#include <string.h>

#include <type_traits>

#include "../core/coreAllocator.h"
#include "../core/coreErrors.h"
#include "../core/coreExceptions.h"
#include "../core/coreNumpyApi.h"
#include "../core/coreStrings.h"
#include "../maps/idMaps.h"
#include "../model/modelConstraint.h"
#include "../model/modelSos.h"
#include "../model/modelVar.h"
#include "problemConstraints.h"
#include "problemHandles.h"
#include "problemType.h"
#include "qvrx.h"

// Returns 0 with fits false, and no exception, for an integer beyond 64 bits, so that each caller
// can raise its own message. -1 means an exception is set. value counts only when the result is 0
// and fits is true.
int qo_integerValue(PyObject *o, long long *value, bool *fits)
{
    // PyNumber_Index takes Python ints and NumPy integer scalars but refuses floats, so 2.7 is
    // never cut to 2. It gives a new reference, released below once the value is out.
    PyObject *index = PyNumber_Index(o);
    if (index == nullptr) return -1;
    int overflow = 0;
    *value = PyLong_AsLongLongAndOverflow(index, &overflow);
    Py_DECREF(index);
    // A result of -1 is ambiguous: it can be the number itself, a failure or an overflow. For
    // 2**70 overflow becomes 1 and no exception is pending, so the test passes on and fits turns
    // false.
    if (*value == -1 && PyErr_Occurred()) return -1;
    *fits = overflow == 0;
    return 0;
}

namespace {

bool isInteger(PyObject *o)
{
    // PyLong_Check also accepts bool, a subclass of int, so True counts as 1.
    return PyLong_Check(o) || npIsIntegerScalar(o);
}

// Looks up the index of a constraint, variable or SOS by its id. A map that does not exist yet is
// treated like a map without the id. absent is the whole message format and must hold one %S for
// the object.
int mapped(rowcolmap *map, uint64_t id, int *out, const char *absent, PyObject *object)
{
    int64_t index = -1;
    if (map == nullptr || rowcolmap_get(map, id, &index) != 0) {
        PyErr_Format(qpy_model_exc, absent, object);
        return -1;
    }
    *out = static_cast<int>(index);
    return 0;
}

int lookupName(PyObject *value, problem_s *problem, int *out, int kind)
{
    PyObject *holder = nullptr;
    const char *text = pyStrToCText(value, &holder);
    if (text == nullptr) return -1;
    const int type = kind == QO_ROW ? QVRX_NAMES_ROWS : kind == QO_SET ? QVRX_NAMES_SETS : QVRX_NAMES_COLUMNS;
    int index = -1, rc;
    {
        // The problem pointer is read while the GIL is still held; inside this block no Python
        // object may be touched.
        QVRXprob prob = problem->prob;
        qo_GilReleased nogil;
        rc = QVRXgetindex(prob, type, text, &index);
    }
    // holder goes only after the lookup, because text may point into the object it keeps.
    Py_XDECREF(holder);
    if (rc != 0 || PyErr_Occurred()) {
        setQvrxErrIfNull(reinterpret_cast<PyObject *>(problem), nullptr);
        return -1;
    }
    // An unknown name is not a failed call: rc is 0 and only the negative index tells, so it needs
    // this test and an exception of its own.
    if (index < 0) {
        PyErr_Format(qpy_interf_exc,
                     kind == QO_ROW ? "No row named %R" : kind == QO_SET ? "No set named %R" : "No column named %R",
                     value);
        return -1;
    }
    *out = index;
    return 0;
}

size_t elementSize(int kind)
{
    switch (kind) {
    case QO_INT64: return sizeof(int64_t);
    case QO_DOUBLE: return sizeof(double);
    case QO_CHAR:
    case QO_CHARCODE: return 1;
    case QO_STRING: return sizeof(char *);
    case QO_CUT:
    case QO_OBJECT: return sizeof(void *);
    // Row and column indices and 32-bit integers are all stored as int. The sizes here must agree
    // with the casts in convertItem, which writes element k at the offset they imply.
    default: return sizeof(int);
    }
}

int notAnInteger(Py_ssize_t k, PyObject *item)
{
    PyErr_Format(qpy_interf_exc, "Element %zd of the sequence is not an integer: %R", k, item);
    return -1;
}

int outOfRange(Py_ssize_t k, PyObject *item, const char *what)
{
    PyErr_Format(qpy_interf_exc, "Element %zd of the sequence does not fit %s: %R", k, what, item);
    return -1;
}

/* An integer element within [low, high]. */
int integerItem(Py_ssize_t k, PyObject *item, long long low, long long high, const char *what, long long *value)
{
    if (!isInteger(item)) return notAnInteger(k, item);
    bool fits = true;
    if (qo_integerValue(item, value, &fits) != 0) return -1;
    // fits is tested first, because value means nothing after an overflow. With the 32-bit bounds
    // 2147483647 passes and 2147483648 is refused.
    if (!fits || *value < low || *value > high) return outOfRange(k, item, what);
    return 0;
}

int charItem(Py_ssize_t k, PyObject *item, char *out)
{
    if (!PyUnicode_Check(item) || PyUnicode_GET_LENGTH(item) != 1) {
        PyErr_Format(PyExc_TypeError, "Element %zd of the sequence is not a one-character string: %R", k, item);
        return -1;
    }
    const Py_UCS4 code = PyUnicode_READ_CHAR(item, 0);
    // A code point up to 0xFF is stored as that single byte: "é" (0xE9) fits, while "€" (0x20AC)
    // is refused. No encoding is applied.
    if (code > 0xFF) return outOfRange(k, item, "one byte");
    *out = static_cast<char>(code);
    return 0;
}

int stringItem(Py_ssize_t k, PyObject *item, char **out)
{
    if (!qvr_is_text(item)) {
        PyErr_Format(PyExc_TypeError, "Element %zd of the sequence is not a string: %R", k, item);
        return -1;
    }
    char *copy = nullptr;
    if (pyStrToStr(item, &copy, nullptr) == nullptr) return -1;
    // C code would read the copy only up to its first null byte. For "a\0b" strlen gives 1 against
    // a length of 3, so the copy is freed and the string refused rather than passed on shortened.
    if (static_cast<Py_ssize_t>(strlen(copy)) != pyStrLen(item)) {
        qo_free(&copy);
        PyErr_SetString(PyExc_ValueError, "embedded null character");
        return -1;
    }
    *out = copy;
    return 0;
}

// Reads the raw pointer out of a quarvo.poolcut or quarvo.qvrxobject. The exception of the failed
// read is replaced by one that names the element's position.
int handleItem(Py_ssize_t k, PyObject *item, int kind, void **out)
{
    const int rc = kind == QO_CUT ? poolcut_getcut(item, out) : qvrxobject_getobj(item, out);
    if (rc == 0) return 0;
    PyErr_Clear();
    PyErr_Format(qpy_interf_exc, "Element %zd of the sequence is not a %s: %R", k,
                 kind == QO_CUT ? "quarvo.poolcut" : "quarvo.qvrxobject", item);
    return -1;
}

/* Item k of a conversion into its place in the array. */
int convertItem(problem_s *problem, PyObject *item, void *array, Py_ssize_t k, int kind)
{
    long long v = 0;
    switch (kind) {
    case QO_ROW:
    // Rows and columns may be given as indices, names or objects, even mixed in one sequence;
    // ObjInt2int settles each item by itself.
    case QO_COL: return ObjInt2int(item, problem, static_cast<int *>(array) + k, kind);
    case QO_INT32:
        if (integerItem(k, item, INT_MIN, INT_MAX, "a 32-bit integer", &v) != 0) return -1;
        static_cast<int *>(array)[k] = static_cast<int>(v);
        return 0;
    case QO_INT64:
        if (integerItem(k, item, LLONG_MIN, LLONG_MAX, "a 64-bit integer", &v) != 0) return -1;
        static_cast<int64_t *>(array)[k] = static_cast<int64_t>(v);
        return 0;
    case QO_DOUBLE: {
        const double d = PyFloat_AsDouble(item);
        // PyFloat_AsDouble returns -1.0 on failure too, so only a pending exception tells an error
        // from a genuine -1.0.
        if (d == -1.0 && PyErr_Occurred()) return -1;
        static_cast<double *>(array)[k] = d;
        return 0;
    }
    case QO_CHAR: return charItem(k, item, static_cast<char *>(array) + k);
    case QO_CHARCODE:
        // Signed and unsigned spellings of a byte are both taken: 200 and -56 store the same bits,
        // 0xC8.
        if (integerItem(k, item, -128, 255, "one byte", &v) != 0) return -1;
        static_cast<char *>(array)[k] = static_cast<char>(v);
        return 0;
    case QO_STRING: return stringItem(k, item, static_cast<char **>(array) + k);
    default: return handleItem(k, item, kind, static_cast<void **>(array) + k);
    }
}

int mismatch(int64_t expected, int64_t found)
{
    PyErr_Format(qpy_interf_exc, "Mismatched lengths in arguments: expected %lld, found %lld",
                 static_cast<long long>(expected), static_cast<long long>(found));
    return -1;
}

/* A failed conversion frees what it made. */
int discard(void **block, int64_t converted, int kind)
{
    // Only string elements own memory of their own. converted counts the finished elements, and
    // the one that failed is not among them: stringItem frees its copy before it reports an error.
    // Returns -1 so that callers can return the result directly.
    if (kind == QO_STRING) {
        char **strings = static_cast<char **>(*block);
        for (int64_t k = 0; k < converted; ++k) qo_free(&strings[k]);
    }
    qo_free(block);
    return -1;
}

int fromSequence(problem_s *problem, int64_t *length, PyObject *object, void **out, int kind)
{
    // For a list or tuple this is the object itself, not a copy, so the caller's own list is read
    // below. Other sequences are first gathered into a new list.
    PyObject *fast = PySequence_Fast(object, "Unable to scan sequence");
    if (fast == nullptr) return -1;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(fast);
    if (n > INT_MAX) {
        Py_DECREF(fast);
        PyErr_Format(qpy_interf_exc, "A sequence of %zd items is too long", n);
        return -1;
    }
    // A negative length means not known yet: the first array converted sets it and later ones must
    // match. Starting from -1, a list of 3 makes it 3, and a following list of 2 is then refused
    // as a mismatch.
    if (length != nullptr && *length >= 0 && *length != n) {
        Py_DECREF(fast);
        return mismatch(*length, n);
    }
    const size_t size = elementSize(kind);
    void *block = nullptr;
    /* Room for one element at least: an empty sequence still gives an
     * array, unlike None. */
    if (qo_MemoryAllocator_Alloc_Untyped(qo_MemoryAllocator_DefaultHeap, size * static_cast<size_t>(n > 0 ? n : 1),
                                         &block) != 0) {
        Py_DECREF(fast);
        PyErr_NoMemory();
        return -1;
    }
    Py_ssize_t k = 0;
    for (; k < n; ++k) {
        /* Converting an item may run Python code that changes a list. */
        if (k >= PySequence_Fast_GET_SIZE(fast)) {
            PyErr_SetString(qpy_interf_exc, "The sequence changed size while it was read");
            break;
        }
        // The item is held during its conversion, since Python code run by it could remove the
        // item from the list and drop the last other reference.
        PyObject *item = Py_NewRef(PySequence_Fast_GET_ITEM(fast, k));
        const int rc = convertItem(problem, item, block, k, kind);
        Py_DECREF(item);
        if (rc != 0) break;
    }
    Py_DECREF(fast);
    // Leaving the loop early is the sign of failure, with the exception already set. Elements 0 to
    // k - 1 are complete and are what discard has to free.
    if (k < n) return discard(&block, k, kind);
    if (length != nullptr) *length = n;
    *out = block;
    return 0;
}

/* ---- NumPy arrays read in place ---------------------------------------------
 * A one-dimensional array of a plain ndarray whose elements already are
 * numbers of a kind's type is read straight from its buffer (any stride),
 * without a scalar object per element. Each reader gives what the element
 * by element road gives for the same array; an element that road would
 * refuse (out of range, an empty string) sends the whole array down it, so
 * that the refusal and its message stay the same. */

template <class T>
T elementAt(const char *data, npy_intp stride, npy_intp k)
{
    T v;
    // stride is in bytes and may be negative, as in a reversed view, where data points at the last
    // element in memory. Copying the bytes also serves elements that are not aligned for their
    // type, which a cast pointer could not read portably.
    memcpy(&v, data + stride * k, sizeof v);
    return v;
}

/* Each reader with out NULL reads nothing and tells whether the array's
 * element type is one it takes. */

/* Integers of any width, signed or unsigned, into an integer array within
 * [low, high] (low <= 0 <= high). An unsigned element is compared as
 * itself: a uint64 above the signed range is out of range, never a
 * negative number. */
template <class Out>
bool readIntegers(PyArrayObject *a, Out *out, long long low, long long high)
{
    const char *data = static_cast<const char *>(PyArray_DATA(a));
    const npy_intp n = PyArray_DIM(a, 0), stride = PyArray_STRIDE(a, 0);
    // The argument of copy serves only for its type, which selects the element type to read; its
    // value is unused. A false result may leave out partly filled, so the caller must drop the
    // block.
    auto copy = [&](auto sample) {
        using In = decltype(sample);
        if (out == nullptr) return true;
        for (npy_intp k = 0; k < n; ++k) {
            const In v = elementAt<In>(data, stride, k);
            if constexpr (std::is_unsigned_v<In>) {
                // low needs no test here, since an unsigned value cannot be below a bound of zero
                // or less.
                if (static_cast<unsigned long long>(v) > static_cast<unsigned long long>(high)) return false;
            } else {
                if (static_cast<long long>(v) < low || static_cast<long long>(v) > high) return false;
            }
            out[k] = static_cast<Out>(v);
        }
        return true;
    };
    switch (PyArray_TYPE(a)) {
    case NPY_BYTE: return copy(npy_byte());
    case NPY_SHORT: return copy(npy_short());
    case NPY_INT: return copy(npy_int());
    case NPY_LONG: return copy(npy_long());
    case NPY_LONGLONG: return copy(npy_longlong());
    case NPY_UBYTE: return copy(npy_ubyte());
    case NPY_USHORT: return copy(npy_ushort());
    case NPY_UINT: return copy(npy_uint());
    case NPY_ULONG: return copy(npy_ulong());
    case NPY_ULONGLONG: return copy(npy_ulonglong());
    default: return false;
    }
}

/* Floating-point numbers of 32 or 64 bits into doubles (exact). */
bool readDoubles(PyArrayObject *a, double *out)
{
    const char *data = static_cast<const char *>(PyArray_DATA(a));
    const npy_intp n = PyArray_DIM(a, 0), stride = PyArray_STRIDE(a, 0);
    switch (PyArray_TYPE(a)) {
    case NPY_DOUBLE:
        for (npy_intp k = 0; out != nullptr && k < n; ++k) out[k] = elementAt<double>(data, stride, k);
        return true;
    case NPY_FLOAT:
        for (npy_intp k = 0; out != nullptr && k < n; ++k) out[k] = elementAt<float>(data, stride, k);
        return true;
    default: return false;
    }
}

/* One-character strings (a str array of one code point per element) into
 * bytes, for code points 1 to 255. */
bool readCharacters(PyArrayObject *a, char *out)
{
    // The item size is that of the array's type, not of its longest string: a U2 array takes 8
    // bytes per element and is left to the other road even if each string has one character.
    if (PyArray_TYPE(a) != NPY_UNICODE || PyArray_ITEMSIZE(a) != static_cast<npy_intp>(sizeof(npy_ucs4))) return false;
    if (out == nullptr) return true;
    const char *data = static_cast<const char *>(PyArray_DATA(a));
    const npy_intp n = PyArray_DIM(a, 0), stride = PyArray_STRIDE(a, 0);
    for (npy_intp k = 0; k < n; ++k) {
        const npy_ucs4 code = elementAt<npy_ucs4>(data, stride, k);
        // NumPy pads short strings with null code points, so 0 here stands for an empty string.
        // That element reaches charItem as a string of length 0 and gets its error there.
        if (code == 0 || code > 0xFF) return false;
        out[k] = static_cast<char>(code);
    }
    return true;
}

bool readInPlace(PyArrayObject *a, void *block, int kind)
{
    switch (kind) {
    case QO_ROW:
    case QO_COL:
    case QO_INT32: return readIntegers(a, static_cast<int *>(block), INT_MIN, INT_MAX);
    case QO_INT64: return readIntegers(a, static_cast<int64_t *>(block), LLONG_MIN, LLONG_MAX);
    case QO_DOUBLE: return readDoubles(a, static_cast<double *>(block));
    case QO_CHAR: return readCharacters(a, static_cast<char *>(block));
    // Character codes, strings and handles have no reader and are converted item by item.
    default: return false;
    }
}

/* 1 when the array was read into *out, 0 when it takes the element by
 * element road, -1 with an exception. */
int fromArray(int64_t *length, PyObject *object, void **out, int kind)
{
    // Subclasses of ndarray may change how their elements are read, so only the exact type is
    // taken from its buffer.
    if (!PyArray_CheckExact(object)) return 0;
    PyArrayObject *a = reinterpret_cast<PyArrayObject *>(object);
    // Arrays of zero or several dimensions and arrays in foreign byte order go down the element by
    // element road, which raises any error they deserve.
    if (PyArray_NDIM(a) != 1 || PyArray_ISBYTESWAPPED(a)) return 0;
    const npy_intp n = PyArray_DIM(a, 0);
    if (n > INT_MAX) {
        PyErr_Format(qpy_interf_exc, "A sequence of %zd items is too long", static_cast<Py_ssize_t>(n));
        return -1;
    }
    if (length != nullptr && *length >= 0 && *length != n) return mismatch(*length, n);
    /* An element type no reader takes goes down the other road without a
     * block made for it. */
    if (!readInPlace(a, nullptr, kind)) return 0;
    void *block = nullptr;
    /* Room for one element at least, as for any sequence. */
    if (qo_MemoryAllocator_Alloc_Untyped(qo_MemoryAllocator_DefaultHeap,
                                         elementSize(kind) * static_cast<size_t>(n > 0 ? n : 1), &block) != 0) {
        PyErr_NoMemory();
        return -1;
    }
    // The type was accepted but an element's value was not. Returning 0 without an exception lets
    // fromSequence read the array again and report the exact position.
    if (!readInPlace(a, block, kind)) {
        qo_free(&block);
        return 0;
    }
    if (length != nullptr) *length = n;
    *out = block;
    return 1;
}

int fromIterator(problem_s *problem, int64_t *length, PyObject *iterator, void **out, int kind)
{
    const size_t size = elementSize(kind);
    // An iterator does not tell its length, so the block starts at 256 elements and doubles: the
    // 257th item makes it 512. Doubling stops before room passes INT_MAX, which keeps the count
    // within an int.
    int64_t room = 256, count = 0;
    void *block = nullptr;
    if (qo_MemoryAllocator_Alloc_Untyped(qo_MemoryAllocator_DefaultHeap, size * static_cast<size_t>(room), &block) !=
        0) {
        PyErr_NoMemory();
        return -1;
    }
    PyObject *item;
    while ((item = PyIter_Next(iterator)) != nullptr) {
        if (count == room) {
            room *= 2;
            if (room > INT_MAX ||
                qo_MemoryAllocator_Realloc_Untyped(qo_MemoryAllocator_DefaultHeap, &block,
                                                   size * static_cast<size_t>(room)) != 0) {
                // The item just fetched is not yet converted, so it is released here, and count
                // still covers exactly the elements discard must free.
                Py_DECREF(item);
                PyErr_NoMemory();
                return discard(&block, count, kind);
            }
        }
        const int rc = convertItem(problem, item, block, count, kind);
        Py_DECREF(item);
        if (rc != 0) return discard(&block, count, kind);
        ++count;
    }
    // PyIter_Next returns NULL both at the end and when the iterator raised; without this test an
    // interrupted iteration would pass for a shorter sequence.
    if (PyErr_Occurred()) return discard(&block, count, kind);
    /* Arrays converted before this one have the length already: a
     * different count would make the optimizer read past their end. */
    if (length != nullptr && *length >= 0 && *length != count) {
        mismatch(*length, count);
        return discard(&block, count, kind);
    }
    if (count > 0) {
        const double bits = log(static_cast<double>(count + 1)) * 1.4426950408889634;
        if (bits + 0.5 > ceil(bits))
            qo_MemoryAllocator_Realloc_Untyped(qo_MemoryAllocator_DefaultHeap, &block, size * static_cast<size_t>(count));
    }
    if (length != nullptr) *length = count;
    *out = block;
    return 0;
}

} // namespace

int isNpyLongScalar(PyObject *object)
{
    // True only for NumPy's scalar of the C type long. Where long has 64 bits, an int32 scalar
    // gives 0.
    return PyArray_IsScalar(object, Long) ? 1 : 0;
}

// Turns an index, a name or an object into an optimizer index. An integer is checked only for its
// width and otherwise passed as it is, negative values included. Objects must match the kind asked
// for: a variable where a row is wanted ends in the error at the bottom.
int ObjInt2int(PyObject *value, problem_s *problem, int *out, int kind)
{
    if (isInteger(value)) {
        long long v = 0;
        bool fits = true;
        if (qo_integerValue(value, &v, &fits) != 0) return -1;
        if (!fits || v < INT_MIN || v > INT_MAX) {
            PyErr_Format(qpy_interf_exc, "Index %R does not fit a 32-bit integer", value);
            return -1;
        }
        *out = static_cast<int>(v);
        return 0;
    }
    if (qvr_is_text(value)) return lookupName(value, problem, out, kind);
    // The type must match exactly, because the id is read straight from the object's own record;
    // an instance of a subclass is refused.
    if (kind == QO_COL && Py_IS_TYPE(value, &quarvo_varType))
        return mapped(problem->varmap, var_id(value), out, "Variable %S not in problem", value);
    if (kind == QO_ROW && Py_IS_TYPE(value, &quarvo_constraintType))
        return mapped(problem->conmap, qo_constraintId(value), out, "Constraint %S not in problem", value);
    if (kind == QO_SET && Py_IS_TYPE(value, &quarvo_sosType))
        return mapped(problem->sosmap, static_cast<uint64_t>(reinterpret_cast<sos_s *>(value)->id), out,
                      "SOS %S not in problem", value);
    PyErr_Format(qpy_model_exc,
                 kind == QO_ROW   ? "Invalid constraint object %S"
                 : kind == QO_COL ? "Invalid variable object %S"
                                  : "Invalid SOS object %S",
                 value);
    return -1;
}

int conv_obj2arr(problem_s *problem, int64_t *length, PyObject *object, void **out, int kind)
{
    *out = nullptr;
    // None leaves out NULL and the length untouched, which keeps an omitted argument distinct from
    // an empty sequence, for which out is a real block.
    if (object == nullptr || object == Py_None) return 0;
    // convertItem treats an unlisted kind as a handle, so kinds it cannot convert must stop here.
    // Sets are converted singly by ObjInt2int, and the combined row and column kind exists only on
    // the way back to Python.
    if (kind == QO_SET || kind == QO_ROWCOL || kind < QO_ROW || kind > QO_OBJECT) {
        PyErr_SetString(qpy_interf_exc, "Invalid sequence of objects");
        return -1;
    }
    // The order of these tests matters: iterators can be read only once and have a reader of their
    // own, and arrays get their fast road before the general sequence test would claim them.
    if (PyList_Check(object) || PyTuple_Check(object)) return fromSequence(problem, length, object, out, kind);
    if (PyIter_Check(object)) return fromIterator(problem, length, object, out, kind);
    if (PyArray_Check(object)) {
        const int read = fromArray(length, object, out, kind);
        if (read != 0) return read < 0 ? -1 : 0;
    }
    // A str is a sequence too, so "LGE" converted as characters gives the three bytes L, G and E.
    // Sets and dictionaries are not sequences and are refused.
    if (PySequence_Check(object)) return fromSequence(problem, length, object, out, kind);
    PyErr_SetString(qpy_interf_exc, "Invalid sequence of objects");
    return -1;
}

// Frees an array of strings made by conv_obj2arr. length must be the count that conversion stored;
// an array left NULL by None is accepted. The strings go first, since their pointers live in the
// block.
void conv_free_strings(char ***array, int64_t length)
{
    if (*array == nullptr) return;
    for (int64_t k = 0; k < length; ++k) qo_free(&(*array)[k]);
    qo_free(array);
}

PyObject *convSeqToRowCol(problem_s *problem, int index)
{
    int rows = 0, spare = 0, rc;
    {
        QVRXprob prob = problem->prob;
        qo_GilReleased nogil;
        rc = QVRXgetintattrib(prob, QVRX_IATTR_ROWS, &rows);
        if (rc == 0) rc = QVRXgetintattrib(prob, QVRX_IATTR_SPAREROWS, &spare);
    }
    if (rc != 0) return nullptr;
    // The combined numbering runs through the rows, then the spare rows, then the columns. With 3
    // rows and 2 spare rows, index 1 is conlist[1], index 5 is varlist[0] and index 7 is
    // varlist[2].
    const bool row = index < rows + spare;
    PyObject *item = PyList_GetItem(row ? problem->conlist : problem->varlist, row ? index : index - rows - spare);
    // PyList_GetItem lends its reference, so one is added for the caller. An index outside the
    // list gives NULL with an IndexError set.
    return Py_XNewRef(item);
}

namespace {

// Makes a new reference for element k, or returns NULL. NULL may come without an exception, as for
// a missing string; conv_arr2obj then raises a general one.
PyObject *element(problem_s *problem, const void *array, int64_t k, int kind)
{
    switch (kind) {
    case QO_ROW: {
        const int i = static_cast<const int *>(array)[k];
        if (i < 0) return PyLong_FromLong(-1);
        // A row beyond the constraint list has no object to return and is given as its plain
        // index. Columns differ: an index outside varlist is an error.
        if (i < PyList_GET_SIZE(problem->conlist)) return Py_NewRef(PyList_GET_ITEM(problem->conlist, i));
        return PyLong_FromLong(i);
    }
    case QO_COL: {
        const int j = static_cast<const int *>(array)[k];
        if (j < 0) return PyLong_FromLong(-1);
        return Py_XNewRef(PyList_GetItem(problem->varlist, j));
    }
    case QO_INT32: return PyLong_FromLong(static_cast<const int *>(array)[k]);
    case QO_INT64: return PyLong_FromLongLong(static_cast<const int64_t *>(array)[k]);
    case QO_DOUBLE: return PyFloat_FromDouble(static_cast<const double *>(array)[k]);
    case QO_CHAR:
        /* The byte as a code point of 0 to 255, as the input conversion
         * reads one-byte characters. */
        return PyUnicode_FromFormat("%c", static_cast<int>(static_cast<const unsigned char *>(array)[k]));
    case QO_CHARCODE: return PyUnicode_FromFormat("%d", static_cast<int>(static_cast<const signed char *>(array)[k]));
    case QO_STRING: {
        const char *text = static_cast<char *const *>(array)[k];
        if (text == nullptr) return nullptr;
        // Bytes that are not valid UTF-8 become replacement characters, so an odd name does not
        // fail the whole result.
        return PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(strlen(text)), "replace");
    }
    case QO_CUT: return poolcut_create(static_cast<void *const *>(array)[k]);
    case QO_OBJECT: return qvrxobject_create(static_cast<void *const *>(array)[k]);
    case QO_ROWCOL: {
        const int i = static_cast<const int *>(array)[k];
        if (i < 0) return PyLong_FromLong(-1);
        return convSeqToRowCol(problem, i);
    }
    default: return nullptr;
    }
}

} // namespace

// Fills the caller's list in place, so that every reference to it sees the result. With 3 results,
// a list of 5 loses its last 2 items and has 3 replaced; a list of 1 has 1 replaced and 2
// appended. A failure midway leaves the items already written.
int conv_arr2obj(problem_s *problem, int64_t length, const void *array, PyObject *target, int kind)
{
    if (array == nullptr || target == nullptr || target == Py_None) return 0;
    if (!PyList_Check(target)) {
        PyErr_SetString(qpy_model_exc, "Unexpected argument to conv_arr2obj");
        return -1;
    }
    if (length < 0) length = 0;
    if (PyList_GET_SIZE(target) > length &&
        PyList_SetSlice(target, static_cast<Py_ssize_t>(length), PyList_GET_SIZE(target), nullptr) != 0)
        return -1;
    for (int64_t k = 0; k < length; ++k) {
        PyObject *item = element(problem, array, k, kind);
        if (item == nullptr) {
            if (!PyErr_Occurred()) PyErr_Format(qpy_interf_exc, "Wrong item returned from API call, type %d", kind);
            return -1;
        }
        int rc;
        // The size is read anew each time, because replacing an item can destroy the old one and
        // so run Python code that changes the list.
        if (k < PyList_GET_SIZE(target)) {
            rc = PyList_SetItem(target, static_cast<Py_ssize_t>(k), item);
        } else {
            rc = PyList_Append(target, item);
            // PyList_Append takes its own reference while PyList_SetItem takes over the one given,
            // even when it fails, so only this branch releases the item.
            Py_DECREF(item);
        }
        if (rc != 0) return -1;
    }
    return 0;
}
