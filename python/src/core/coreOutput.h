/*
 * coreOutput.h -- the optimizer's messages on their way to sys.stdout, and
 * the module's output switch. The optimizer may call these from any of its
 * threads; each takes the interpreter lock itself.
 */
#ifndef QUARVO_CORE_OUTPUT_H
#define QUARVO_CORE_OUTPUT_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

/* Registered in the global environment at its start: prints the messages
 * that belong to no problem (a problem prints its own). */
int qvr_py_print(const void *object, void *context, void *thread, const char *msg, int msgtype, int msgcode);
/* Writes one line to sys.stdout while output is enabled; 0. */
int qvr_py_print_general(const char *text);
/* Flushes sys.stdout while output is enabled. */
void qvr_py_flush_stdout(void);

/* Module functions. */
PyObject *quarvomod_getOutputEnabled(PyObject *self, PyObject *unused);
PyObject *quarvomod_setOutputEnabled(PyObject *self, PyObject *enabled);

#endif
