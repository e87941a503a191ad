/*
 * problemInfo.h -- a problem's controls and attributes: reading them by name or
 * id, setting controls, the controls of each objective, and the two status
 * attributes as members of the package's enumerations.
 */
#ifndef QUARVO_PROBLEM_INFO_H
#define QUARVO_PROBLEM_INFO_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

struct problem_s;

/* Types of the name tables' entries (id, type, source). */
enum { QVR_INFO_INT = 1, QVR_INFO_DOUBLE = 2, QVR_INFO_STRING = 3 };

/* The id, type and source of a table entry; -1 when the entry is not a
 * tuple of three integers. */
int qvr_table_entry(PyObject *entry, int *id, int *type, int *source);

/* The query behind getAttrib and getControl: no arguments, the whole
 * table as a dictionary; one name or id, its value; a list, tuple or
 * iterator, or several arguments, a dictionary. index -1 for the problem,
 * else an objective's. A new reference, or NULL. */
PyObject *problem_getInfo(problem_s *self, PyObject *args, int iscontrol, int index);
/* One value; a new reference, or NULL. A problem without an optimizer
 * handle is refused as not initialized, whatever the control's source. */
PyObject *problem_getInfo_single(problem_s *self, int id, int type, int iscontrol, int source, int index);
/* Sets one control after checking the value's type: 0; -1 with an exception
 * when the module refused it (a problem without an optimizer handle as not
 * initialized, first); or the library's nonzero status. */
int problem_setControl_single(problem_s *self, int id, int type, int source, PyObject *value);
/* 0 when the value fits a control of the type, else -1 with ModelError
 * naming the control (id and source as in the name tables). */
int check_setCtrl(int id, int type, int source, PyObject *value);
/* The type (1, 2, 3) of an id from the optimizer's list; -1 with an
 * exception for an unknown id or type. */
int getControlTypeById(int id);
/* Takes over the reference to value: the status attributes 1053 and 1394
 * become members of quarvo.enums' SolStatus and SolveStatus. */
PyObject *int_attrib_to_enum(int id, PyObject *value);

/* Methods of quarvo.problem. */
PyObject *problem_getAttrib(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *problem_getControl(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *problem_setControl(PyObject *self, PyObject *args, PyObject *kwds);

#endif
