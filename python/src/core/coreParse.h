/*
 * coreParse.h -- argument parsing of the optimizer-bound methods: the
 * current keyword names or, failing those, the older ones; and the messages
 * for required arguments given as None.
 */
#ifndef QUARVO_CORE_PARSE_H
#define QUARVO_CORE_PARSE_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

/* Parses with the current keyword list and, when that fails and a legacy
 * list is given, once more with the legacy list; when both fail the error of
 * the first parse stands. Both lists have the same length and order, and a
 * name the two share must sit at the same position in both (the cells a
 * failed first parse wrote are not reset). Nonzero on success. */
int qo_ParseTupleAndKeywords(PyObject *args, PyObject *kwds, const char *format, const char *const *kwlist,
                             const char *const *kwlist_legacy, ...);

/* Parses a keyword dictionary alone (with no positional arguments) against
 * the format and keyword list; a NULL dictionary succeeds and leaves the
 * cells alone. Nonzero on success, 0 with the interpreter's TypeError. */
int parseKeywordArgs(PyObject *kwargs, const char *format, const char *const *kwlist, ...);

/* After a failed parse with format and kwlist (and legacy, or NULL),
 * replaces the pending error with InterfaceError "<message>: <reason>",
 * the reason naming the argument: the first argument given whose value its
 * format code does not take ('i' an integer that fits 32 bits, 'd' a real
 * number, 's' a string), else the parser's own text, which names a missing
 * argument or an unknown keyword. Returns NULL, for the caller to return. */
PyObject *qo_ArgumentError(const char *message, PyObject *args, PyObject *kwds, const char *format,
                           const char *const *kwlist, const char *const *kwlist_legacy);
/* InterfaceError "<message>: argument '<name>' must be <need>, not <type
 * of value>" (value NULL: "... is required"). Returns NULL. */
PyObject *qo_BadArgument(const char *message, const char *name, const char *need, PyObject *value);

/* InterfaceError "Must provide argument(s) a, b, ...": the names up to a
 * terminating NULL. */
void qo_PyErr_MissingArgs(const char *first, ...);
/* The same for names[start] .. names[end - 1]. */
void qo_PyErr_MissingArgsRange(const char *const *names, int start, int end);

#endif
