/*
 * coreStrings.cpp -- string helpers used throughout the module.
 */
#include "coreStrings.h"

#include <string.h>

#include "coreAllocator.h"
#include "coreExceptions.h"

namespace {

/* The text and length of a str or bytes object, with a temporary ASCII
 * bytes object in *temp when the UTF-8 form cannot be had. */
const char *textOf(PyObject *object, Py_ssize_t *length, PyObject **temp)
{
    *temp = nullptr;
    if (PyUnicode_Check(object)) {
        const char *text = PyUnicode_AsUTF8AndSize(object, length);
        if (text != nullptr) return text;
        PyObject *type, *value, *traceback;
        // The UTF-8 error is set aside so that the ASCII attempt starts with no exception pending.
        // It is released on both paths: after a second failure the ASCII error is the one that
        // stays.
        PyErr_Fetch(&type, &value, &traceback);
        PyObject *ascii = PyUnicode_AsASCIIString(object);
        if (ascii == nullptr) {
            Py_XDECREF(type);
            Py_XDECREF(value);
            Py_XDECREF(traceback);
            return nullptr;
        }
        Py_XDECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(traceback);
        *temp = ascii;
        *length = PyBytes_GET_SIZE(ascii);
        // This pointer reaches into the temporary object, so it is valid only while the caller
        // holds *temp.
        return PyBytes_AS_STRING(ascii);
    }
    /* For anything but bytes this raises the interpreter's own TypeError. */
    char *text = nullptr;
    // Because a length cell is passed, bytes with a NUL inside are accepted here. Callers that
    // need one C string have to compare lengths themselves.
    if (PyBytes_AsStringAndSize(object, &text, length) != 0) return nullptr;
    return text;
}

} // namespace

const char *pyStrToStr(PyObject *object, char **buffer, PyObject **holder)
{
    // Cleared before anything can fail, so a caller may release the holder on every path.
    if (holder != nullptr) *holder = nullptr;
    if (object == nullptr) return nullptr;
    Py_ssize_t length = 0;
    PyObject *temp = nullptr;
    const char *text = textOf(object, &length, &temp);
    if (text == nullptr) return nullptr;
    if (buffer != nullptr) {
        // Room for the closing NUL as well: "abc" has length 3 and takes 4 bytes, all copied by
        // the memcpy below.
        const size_t size = static_cast<size_t>(length) + 1;
        const int rc = *buffer == nullptr ? qo_alloc(buffer, size) : qo_realloc(buffer, size);
        if (rc != 0) {
            // The holder has not received the temporary object yet, so it must be released here.
            Py_XDECREF(temp);
            PyErr_NoMemory();
            return nullptr;
        }
        memcpy(*buffer, text, size);
    }
    if (temp != nullptr) {
        if (holder != nullptr) {
            *holder = temp;
        } else if (buffer != nullptr) {
            /* The copy stands on its own; the temporary object can go. */
            Py_DECREF(temp);
        } else {
            /* ASCII is a part of UTF-8, so the UTF-8 form failed for want
             * of memory only; without a holder the temporary text could
             * not outlive this call. */
            Py_DECREF(temp);
            PyErr_NoMemory();
            return nullptr;
        }
    }
    // The buffer copy outlives the object. Without a buffer the text belongs to the object or to
    // *holder and lasts only as long as that does.
    return buffer != nullptr ? *buffer : text;
}

const char *pyStrToCText(PyObject *object, PyObject **holder)
{
    const char *text = pyStrToStr(object, nullptr, holder);
    // strlen stops at the first NUL, so a three-byte text with a NUL in the middle gives 1 against
    // 3 and is refused. A null text goes straight back with whatever error it has.
    if (text == nullptr || static_cast<Py_ssize_t>(strlen(text)) == pyStrLen(object)) return text;
    // The holder cell is written without a test, so callers must pass one.
    Py_CLEAR(*holder);
    PyErr_SetString(PyExc_ValueError, "embedded null character");
    return nullptr;
}

Py_ssize_t pyStrLen(PyObject *object)
{
    // Tested before textOf, which would raise TypeError for other objects instead of giving 0.
    if (object == nullptr || !(PyUnicode_Check(object) || PyBytes_Check(object))) return 0;
    Py_ssize_t length = 0;
    PyObject *temp = nullptr;
    if (textOf(object, &length, &temp) == nullptr) return -1;
    Py_XDECREF(temp);
    return length;
}

int to_lowercase_all(const char *text, char *buffer, const char **result)
{
    const size_t length = strlen(text);
    // A name of exactly 1024 bytes passes and, with its NUL, fills the 1025 bytes callers provide.
    if (length > QVR_MAX_NAME_LENGTH) {
        PyErr_SetString(qpy_model_exc, "Control or attribute name is too long");
        return -1;
    }
    // Only ASCII letters decide the case; digits and underscores are neutral. "LP_2" becomes
    // "lp_2", "lp_2" is kept and "Lp_2" is refused.
    bool lower = false, upper = false;
    for (const char *c = text; *c != '\0'; ++c) {
        lower = lower || (*c >= 'a' && *c <= 'z');
        upper = upper || (*c >= 'A' && *c <= 'Z');
    }
    if (lower && upper) {
        PyErr_SetString(qpy_model_exc, "Control or attribute is neither all-lower nor all-upper case");
        return -1;
    }
    // The buffer stays unwritten here, so *result lives only as long as text.
    if (!upper) {
        *result = text;
        return 0;
    }
    // Runs up to and including k == length, which copies the NUL.
    for (size_t k = 0; k <= length; ++k)
        buffer[k] = (text[k] >= 'A' && text[k] <= 'Z') ? static_cast<char>(text[k] - 'A' + 'a') : text[k];
    *result = buffer;
    return 0;
}

int PyDict_SetItemString_LowerCaseKey(PyObject *dict, const char *text, PyObject *value)
{
    char buffer[QVR_MAX_NAME_LENGTH + 1];
    const char *key = nullptr;
    if (to_lowercase_all(text, buffer, &key) != 0) return -1;
    // The key may lie in the stack buffer; the dictionary call makes its own string object from it
    // before this function returns.
    return PyDict_SetItemString(dict, key, value);
}

namespace {

/* A name with a NUL inside would be read as its part before the NUL. */
bool hasInnerNul(PyObject *name, const char *text)
{
    return static_cast<Py_ssize_t>(strlen(text)) != pyStrLen(name);
}

} // namespace

int PyDict_SetItem_LowerCaseKey(PyObject *dict, PyObject *name, PyObject *value)
{
    PyObject *holder = nullptr;
    const char *text = pyStrToStr(name, nullptr, &holder);
    if (text != nullptr && hasInnerNul(name, text)) {
        PyErr_SetString(qpy_model_exc, "Control or attribute name contains a NUL character");
        text = nullptr;
    }
    const int rc = text != nullptr ? PyDict_SetItemString_LowerCaseKey(dict, text, value) : -1;
    // Released only after the dictionary call, since text may point into this object.
    Py_XDECREF(holder);
    return rc;
}

PyObject *PyDict_GetItemString_LowerCaseKey(PyObject *dict, const char *text)
{
    char buffer[QVR_MAX_NAME_LENGTH + 1];
    const char *key = nullptr;
    if (to_lowercase_all(text, buffer, &key) != 0) return nullptr;
    return PyDict_GetItemString(dict, key);
}

PyObject *PyDict_GetItem_LowerCaseKey(PyObject *dict, PyObject *name)
{
    if (name == nullptr || !(PyUnicode_Check(name) || PyBytes_Check(name))) return nullptr;
    PyObject *holder = nullptr;
    const char *text = pyStrToStr(name, nullptr, &holder);
    // The object setter refuses names with an inner NUL, so such a name is treated here as not
    // present, without an exception of its own.
    PyObject *value = text != nullptr && !hasInnerNul(name, text) ? PyDict_GetItemString_LowerCaseKey(dict, text) : nullptr;
    Py_XDECREF(holder);
    return value;
}
