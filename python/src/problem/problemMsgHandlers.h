/*
 * problemMsgHandlers.h -- the user's global message handlers: Python callables
 * that receive every message of the optimizer's global environment. The
 * optimizer may call the handler from any of its threads; it takes the
 * interpreter lock itself.
 */
#ifndef QUARVO_PROBLEM_MSG_HANDLERS_H
#define QUARVO_PROBLEM_MSG_HANDLERS_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

/* The C handler behind every user handler of addcbmsghandler; the context
 * is the handler's [callable, data] entry. */
int wrapper_msghandler(const void *object, void *context, void *thread, const char *msg, int msgtype,
                       int msgcode);

/* Module functions. */
PyObject *quarvomod_addcbmsghandler(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *quarvomod_removecbmsghandler(PyObject *self, PyObject *args, PyObject *kwds);

#endif
