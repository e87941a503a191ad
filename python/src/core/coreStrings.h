/*
 * coreStrings.h -- text of str and bytes objects as C strings, and the case
 * rule of control and attribute names.
 */
#ifndef QUARVO_CORE_STRINGS_H
#define QUARVO_CORE_STRINGS_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

/* The text of a str (UTF-8; its ASCII bytes when that fails) or of a bytes
 * object; NULL with the conversion error set for anything else, and NULL
 * for a NULL object. With a buffer cell the text is also copied, NUL
 * included, into that block of the default heap, grown to the length + 1;
 * the caller frees it. When the text lives in a temporary bytes object,
 * that object is handed back in *holder (when holder is given) for the
 * caller to release after use. A successful call leaves no error pending. */
const char *pyStrToStr(PyObject *object, char **buffer, PyObject **holder);
/* pyStrToStr without a buffer for text that goes to C as one string (a
 * name): NULL with ValueError "embedded null character" when the text
 * holds a NUL, which would end it early. */
const char *pyStrToCText(PyObject *object, PyObject **holder);
/* A str or bytes object: text as the module reads names. */
inline bool qvr_is_text(PyObject *object)
{
    return PyUnicode_Check(object) || PyBytes_Check(object);
}

/* The byte length of the same text; 0 for other objects; -1 when the ASCII
 * conversion fails. */
Py_ssize_t pyStrLen(PyObject *object);

/* Longest control or attribute name accepted. */
#define QVR_MAX_NAME_LENGTH 1024
/* A control or attribute name in all lower case is its own key (*result is
 * text); one in all upper case is lowered into buffer (at least
 * QVR_MAX_NAME_LENGTH + 1 bytes). 0, or -1 with ModelError for a longer name
 * or one in mixed case. */
int to_lowercase_all(const char *text, char *buffer, const char **result);

/* Dictionaries keyed by control and attribute names, under the lower-case
 * key. The setters give 0, or -1 when the name is refused or is not text
 * (the error pending). The getters give the stored value, borrowed, or NULL:
 * with an error pending when the name is refused, with none when it is not
 * text or not present. */
int PyDict_SetItemString_LowerCaseKey(PyObject *dict, const char *text, PyObject *value);
int PyDict_SetItem_LowerCaseKey(PyObject *dict, PyObject *name, PyObject *value);
PyObject *PyDict_GetItemString_LowerCaseKey(PyObject *dict, const char *text);
PyObject *PyDict_GetItem_LowerCaseKey(PyObject *dict, PyObject *name);

#endif
