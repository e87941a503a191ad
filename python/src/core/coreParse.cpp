/*
 * coreParse.cpp -- parsing with two generations of keyword names, and the
 * missing-argument messages.
 */
#include "coreParse.h"

#include <limits.h>
#include <stdarg.h>
#include <new>
#include <string>

#include "coreExceptions.h"

// Parses arguments into C cells under current or legacy keyword names, and turns failures into
// qpy_interf_exc errors that say which argument is at fault. After a failed parse,
// qo_ArgumentError takes the pending exception's text, then walks the format again beside the
// arguments: argumentAt finds each value and unfit judges it. It must run while the parser's
// exception is still pending, or that text is lost. The remaining functions raise for one known
// bad argument or for a list of missing ones.
int qo_ParseTupleAndKeywords(PyObject *args, PyObject *kwds, const char *format, const char *const *kwlist,
                             const char *const *kwlist_legacy, ...)
{
    va_list cells;
    va_start(cells, kwlist_legacy);
    va_list again;
    // Copied before the first parse, because reading a va_list uses it up.
    va_copy(again, cells);
    /* CPython 3.11 declares the keyword list without const. */
    int ok = PyArg_VaParseTupleAndKeywords(args, kwds, format, const_cast<char **>(kwlist), cells);
    va_end(cells);
    if (!ok && kwlist_legacy != nullptr) {
        PyObject *type, *value, *traceback;
        // The first error is set aside so that the retry starts with no exception pending; it is
        // dropped if the legacy names fit and put back if they do not.
        PyErr_Fetch(&type, &value, &traceback);
        ok = PyArg_VaParseTupleAndKeywords(args, kwds, format, const_cast<char **>(kwlist_legacy), again);
        if (ok) {
            Py_XDECREF(type);
            Py_XDECREF(value);
            Py_XDECREF(traceback);
        } else {
            PyErr_Clear();
            PyErr_Restore(type, value, traceback);
        }
    }
    va_end(again);
    return ok;
}

int parseKeywordArgs(PyObject *kwargs, const char *format, const char *const *kwlist, ...)
{
    // The cells keep what the caller put in them, as they do for an optional argument that is not
    // given.
    if (kwargs == nullptr) return 1;
    // The parser insists on a tuple of positional arguments, so an empty one stands in.
    PyObject *none = PyTuple_New(0);
    if (none == nullptr) return 0;
    va_list cells;
    va_start(cells, kwlist);
    const int ok = PyArg_VaParseTupleAndKeywords(none, kwargs, format, const_cast<char **>(kwlist), cells);
    va_end(cells);
    Py_DECREF(none);
    return ok;
}

namespace {

/* The messages fit a 256-byte buffer: cut at 255 bytes, never inside a
 * UTF-8 character, so the text always decodes. */
void setMissingArgs(std::string text)
{
    const size_t limit = 255;
    if (text.size() > limit) {
        // The loop looks at the first byte to be cut: while it is a continuation byte, the cut
        // would split a character, so it moves back to that character's lead byte.
        size_t end = limit;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        text.resize(end);
    }
    PyErr_SetString(qpy_interf_exc, text.c_str());
}

} // namespace

namespace {

/* The text of the pending exception, which is cleared; "" when none. */
std::string takeErrorText()
{
    if (!PyErr_Occurred()) return std::string();
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    // A fetched value may be missing or not yet an exception instance; normalizing makes one whose
    // str() is the message.
    PyErr_NormalizeException(&type, &value, &traceback);
    std::string text;
    if (PyObject *str = value != nullptr ? PyObject_Str(value) : nullptr) {
        // The UTF-8 buffer belongs to str, so it is copied before the reference is released.
        if (const char *utf8 = PyUnicode_AsUTF8(str)) text = utf8;
        Py_DECREF(str);
    }
    // Drops an error raised by str() or the conversion itself; the text is then empty.
    PyErr_Clear();
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    return text;
}

/* What a format code needs that value is not ("" when it takes it). */
const char *unfit(char code, PyObject *value)
{
    switch (code) {
    case 'i': {
        // Floats have no __index__ and are refused here, even 2.0.
        if (!PyIndex_Check(value)) return "an integer";
        PyObject *index = PyNumber_Index(value);
        if (index == nullptr) {
            PyErr_Clear();
            return "an integer";
        }
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(index, &overflow);
        Py_DECREF(index);
        if (v == -1 && PyErr_Occurred()) PyErr_Clear();
        // 2147483648 fits a long long with overflow 0 but exceeds INT_MAX; 2 to the power 70 sets
        // overflow instead. Both get the 32-bit wording.
        return overflow != 0 || v < INT_MIN || v > INT_MAX ? "an integer that fits 32 bits" : "";
    }
    case 'd':
        return PyFloat_Check(value) || PyIndex_Check(value) || (Py_TYPE(value)->tp_as_number != nullptr &&
                                                                Py_TYPE(value)->tp_as_number->nb_float != nullptr)
                   ? ""
                   : "a real number";
    case 's': return PyUnicode_Check(value) ? "" : "a string";
    // Other codes are not judged, so the parser's own text stands for them.
    default: return "";
    }
}

/* The argument at format position k: positional, or by either keyword. */
PyObject *argumentAt(PyObject *args, PyObject *kwds, Py_ssize_t k, const char *const *kwlist,
                     const char *const *legacy, const char **name)
{
    *name = kwlist[k];
    // Both lookups return borrowed references. A positional value is reported under its current
    // name.
    if (args != nullptr && k < PyTuple_GET_SIZE(args)) return PyTuple_GET_ITEM(args, k);
    if (kwds == nullptr) return nullptr;
    if (PyObject *v = PyDict_GetItemString(kwds, kwlist[k])) return v;
    // The legacy list runs parallel to kwlist, with entry k naming the same argument.
    if (legacy != nullptr && legacy[k] != nullptr) {
        *name = legacy[k];
        return PyDict_GetItemString(kwds, legacy[k]);
    }
    return nullptr;
}

} // namespace

// Raises message followed by the best reason found, and returns NULL so that a caller can return
// the result directly. The first unfit argument replaces the parser's text: with message "Bad
// call" and a str given for the 'i' argument n, the error reads "Bad call: argument 'n' must be an
// integer, not str".
PyObject *qo_ArgumentError(const char *message, PyObject *args, PyObject *kwds, const char *format,
                           const char *const *kwlist, const char *const *kwlist_legacy)
{
    try {
        std::string reason = takeErrorText();
        Py_ssize_t k = 0;
        // Each character except '|' advances k by one, so the format must use one-character codes.
        // For "s|id", s, i and d pair with names 0, 1 and 2.
        for (const char *f = format; *f != '\0' && kwlist[k] != nullptr; ++f) {
            if (*f == '|') continue;
            const char *name = nullptr;
            PyObject *value = argumentAt(args, kwds, k++, kwlist, kwlist_legacy, &name);
            // An argument that was not given is skipped; a missing required one is left to the
            // parser's text.
            if (value == nullptr) continue;
            const char *need = unfit(*f, value);
            if (*need == '\0') continue;
            reason = std::string("argument '") + name + "' must be " + need + ", not " + Py_TYPE(value)->tp_name;
            break;
        }
        if (reason.empty()) {
            PyErr_SetString(qpy_interf_exc, message);
        } else {
            PyErr_Format(qpy_interf_exc, "%s: %s", message, reason.c_str());
        }
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
    }
    return nullptr;
}

// Replaces any pending exception. A NULL value means the argument was absent, and need is then not
// used.
PyObject *qo_BadArgument(const char *message, const char *name, const char *need, PyObject *value)
{
    PyErr_Clear();
    if (value == nullptr)
        PyErr_Format(qpy_interf_exc, "%s: argument '%s' is required", message, name);
    else
        PyErr_Format(qpy_interf_exc, "%s: argument '%s' must be %s, not %.200s", message, name, need,
                     Py_TYPE(value)->tp_name);
    return nullptr;
}

void qo_PyErr_MissingArgs(const char *first, ...)
{
    va_list names;
    va_start(names, first);
    try {
        // Reading the second name early decides between singular and plural; the list must end
        // with a null pointer.
        const char *second = va_arg(names, const char *);
        std::string text = second == nullptr ? "Must provide argument " : "Must provide arguments ";
        text += first;
        for (const char *name = second; name != nullptr; name = va_arg(names, const char *)) {
            text += ", ";
            text += name;
        }
        setMissingArgs(std::move(text));
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
    }
    va_end(names);
}

void qo_PyErr_MissingArgsRange(const char *const *names, int start, int end)
{
    try {
        // Start 1 and end 2 give the singular and names[1] alone; an empty range gives the plural
        // with no names.
        std::string text = end - start == 1 ? "Must provide argument" : "Must provide arguments";
        for (int k = start; k < end; ++k) {
            text += k == start ? " " : ", ";
            text += names[k];
        }
        setMissingArgs(std::move(text));
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
    }
}
