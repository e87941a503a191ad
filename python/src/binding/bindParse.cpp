/*
 * bindParse.cpp -- parsing with two generations of keyword names, and the
 * missing-argument messages.
 */
#include "bindParse.h"

#include <stdarg.h>
#include <new>
#include <string>

#include "../module/pyRecord.h"

// Parses call arguments into the caller's C cells through CPython's own parser, and raises the
// error that names missing arguments. The first parser tries the current keyword names and, if
// that fails and a legacy list is given, the older names; the second takes keywords only. The two
// message builders differ in how the names reach them, and both finish in setMissingArgs, which
// limits the length and raises.
int qo_ParseTupleAndKeywords(PyObject *args, PyObject *kwds, const char *format, const char *const *kwlist,
                             const char *const *kwlist_legacy, ...)
{
    va_list cells;
    va_start(cells, kwlist_legacy);
    va_list again;
    // The first parse consumes cells, so the second attempt needs its own copy, taken before any
    // argument is read.
    va_copy(again, cells);
    /* CPython 3.11 declares the keyword list without const. */
    int ok = PyArg_VaParseTupleAndKeywords(args, kwds, format, const_cast<char **>(kwlist), cells);
    va_end(cells);
    if (!ok && kwlist_legacy != nullptr) {
        PyObject *type, *value, *traceback;
        PyErr_Fetch(&type, &value, &traceback);
        ok = PyArg_VaParseTupleAndKeywords(args, kwds, format, const_cast<char **>(kwlist_legacy), again);
        if (ok) {
            Py_XDECREF(type);
            Py_XDECREF(value);
            Py_XDECREF(traceback);
        } else {
            // With both lists refused, the error reported is the one from the current names.
            PyErr_Clear();
            PyErr_Restore(type, value, traceback);
        }
    }
    va_end(again);
    return ok;
}

int parseKeywordArgs(PyObject *kwargs, const char *format, const char *const *kwlist, ...)
{
    // No keywords counts as success and leaves the cells untouched, so callers must preset their
    // defaults.
    if (kwargs == nullptr) return 1;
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
        // If a two-byte character fills bytes 254 and 255, text[255] is a continuation byte; end
        // steps back to 254 and the whole character is dropped.
        size_t end = limit;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        text.resize(end);
    }
    PyErr_SetString(qpy_interf_exc, text.c_str());
}

} // namespace

void qo_PyErr_MissingArgs(const char *first, ...)
{
    va_list names;
    va_start(names, first);
    try {
        // The names must end with a null pointer, since nothing else stops the loop.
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
        // Names 2 and 3 come from start 2, end 4: end is exclusive.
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
