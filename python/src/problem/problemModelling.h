/*
 * problemModelling.h -- the modelling methods of quarvo.problem: adding and
 * deleting variables, constraints, SOS and indicators, objectives, and the
 * solution and status queries; with what they share.
 *
 * Every add and delete keeps one rule: position i of the problem's list of
 * variables, constraints or SOS holds the object of column, row or set i,
 * and the kind's map takes the object's id to i. Rows and columns that
 * carry a nonlinear objective are in the lists too, as objects of their
 * own, so the rule holds across them.
 */
#ifndef QUARVO_PROBLEM_MODELLING_H
#define QUARVO_PROBLEM_MODELLING_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <stdint.h>

#include <vector>

struct namemap;

struct problem_s;

/* The methods, as the method table calls them. */
PyObject *problem_addVariable(PyObject *self, PyObject *args);
PyObject *problem_addConstraint(PyObject *self, PyObject *args);
PyObject *problem_addSOS(PyObject *self, PyObject *args);
PyObject *problem_addIndicator(PyObject *self, PyObject *args);
PyObject *problem_delVariable(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *problem_delConstraint(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *problem_delSOS(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *problem_setObjective(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *problem_addObjective(PyObject *self, PyObject *args, PyObject *kwds);
/* The actions the change methods above name when they are refused
 * (qvr_changed of problemType.h). */
inline constexpr char qvr_change_addVariable[] = "add variables to";
inline constexpr char qvr_change_addConstraint[] = "add constraints to";
inline constexpr char qvr_change_addSOS[] = "add SOS to";
inline constexpr char qvr_change_addIndicator[] = "add indicators to";
inline constexpr char qvr_change_delete[] = "delete objects of";
inline constexpr char qvr_change_setObjective[] = "set the objective of";
inline constexpr char qvr_change_addObjective[] = "add an objective to";
PyObject *problem_getObjVal(PyObject *self, PyObject *unused);
PyObject *problem_getSolution(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *problem_getDual(PyObject *self, PyObject *args);
PyObject *problem_getSlack(PyObject *self, PyObject *args);
PyObject *problem_getRCost(PyObject *self, PyObject *args);
PyObject *problem_getProbStatus(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *problem_getProbStatusString(PyObject *self, PyObject *args, PyObject *kwds);

/* The problem's solution, from the source the queries use, into values
 * (sized by the caller from the same source): 0, or -1 with an exception. */
int problem_spec_getSolution(problem_s *problem, double *values);

/* The walk depth of each argument of an add method. */
inline constexpr int QVR_ADD_DEPTH = 32;

/* The row type, right-hand side and range of a constraint from its bounds;
 * rhs is added to (the caller stores the negated constant of the body
 * there first). */
void getRhsSense(PyObject *constraint, char *rowtype, double *rhs, double *range);
/* -1 with ModelError "Variable is not initialized" for a variable of id 0. */
int checkVarIsInitialized(PyObject *var);
/* Ascending order of two int values, for qsort. */
int compareInt(const void *a, const void *b);

/* The lists and maps of one kind. */
enum qvr_list_kind { QVR_LIST_ROWS = 0, QVR_LIST_COLUMNS = 1, QVR_LIST_SETS = 2 };
/* After the optimizer deleted the given positions (sorted, unique) of a
 * kind: their objects leave the list and the map, every later object
 * moves down, and the nonlinear objective's row or column index with
 * them. 0, or -1 with ModelError "Cannot delete item from problem". */
int qvr_forget_positions(problem_s *problem, int kind, const std::vector<int> &positions);

/* The name of a variable or constraint as the optimizer takes it: the
 * name object's text, refused when it is not text or holds a NUL. A
 * pointer into *holder's buffer or the object, valid while the holder
 * lives; NULL with an exception. */
const char *qvr_object_name(PyObject *name, const char *notText, PyObject **holder, Py_ssize_t *length);
/* The text an object is named by in the optimizer: its own name (the
 * name bit of its word says it has one; *holder keeps the text alive, to
 * be released by the caller), or its default name, prefix and id, written
 * into buffer without making an object for it. NULL with an exception. */
const char *qvr_name_text(uint64_t packed, uint64_t bit, namemap *map, uint64_t id, char prefix, const char *notText,
                          char *buffer, PyObject **holder, Py_ssize_t *length);

/* The nonlinear component is there for this problem. */
bool qvr_nonlinear_available(problem_s *problem);

#endif
