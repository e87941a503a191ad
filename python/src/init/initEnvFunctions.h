/*
 * initEnvFunctions.h -- the module functions that act on the optimizer's
 * environment as a whole.
 */
#ifndef QUARVO_PY_ENVFUNCTIONS_H
#define QUARVO_PY_ENVFUNCTIONS_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

/* Declares the Python-callable functions entered in the method table of initModule.cpp. Those with
   a kwds parameter are registered there as METH_VARARGS | METH_KEYWORDS, the others as
   METH_NOARGS; signature and flags must change together, because the casts on the keyword rows
   hide a mismatch from the compiler. */
PyObject *quarvomod_getversion(PyObject *self, PyObject *unused);
PyObject *quarvomod_getbanner(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *quarvomod_getlasterror(PyObject *self, PyObject *unused);
PyObject *quarvomod_getcheckedmode(PyObject *self, PyObject *unused);
PyObject *quarvomod_setcheckedmode(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *quarvomod_setarchconsistency(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *quarvomod_free(PyObject *self, PyObject *unused);
PyObject *quarvomod_setdefaults(PyObject *self, PyObject *unused);
PyObject *quarvomod_setdefaultcontrol(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *quarvomod__getcontrols(PyObject *self, PyObject *unused);

#endif
