/*
 * initEnvironment.h -- the optimizer's environment, started when first needed
 * and stopped by free() or when the module goes, and the tables of the
 * optimizer's control and attribute names.
 */
#ifndef QUARVO_INIT_ENVIRONMENT_H
#define QUARVO_INIT_ENVIRONMENT_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

/* 0 when the environment is started (already or now); -1 with an exception. */
int turnQVRXon(void);
/* Releases one start (one true) or every start; 0. A release that ends the
 * environment leaves every live problem without its optimizer handles. */
int turnQVRXoff(int one);

/* Fills the controls and attributes tables and the module's control
 * defaults; started says whether the caller started the environment. 0, or
 * nonzero with an exception. */
int ctrl_attr_fill_typeobj(int started);
/* Classifies one entry of a name list of the given source (0 the
 * optimizer's, 1 and 2 the nonlinear layer's): *is_control, and *type 1
 * integer, 2 double, 3 string, 0 to skip. */
void getParType(int source, int flags, int id, const char *name, int *is_control, int *type);
/* When the tables are still empty: fills them (started as above) and sets
 * the nonlinear postsolve for every problem created from now on. 0, or -1
 * with an exception. */
int fillTablesOnce(int started);

#endif
