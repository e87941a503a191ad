/*
 * problemConstraints.cpp -- fresh constraints for new rows: the constraint
 * type makes them, and a name given with the row is kept on the object too.
 */
#include "problemConstraints.h"

#include "../model/modelConstraint.h"

PyObject *qo_newRowConstraint(PyObject *name)
{
    PyObject *con = constraint_base();
    if (con == nullptr || name == nullptr) return con;
    if (set_con_name(&reinterpret_cast<con_s *>(con)->packed, name) != 0) Py_CLEAR(con);
    return con;
}

uint64_t qo_constraintId(PyObject *constraint)
{
    return con_id(constraint);
}
