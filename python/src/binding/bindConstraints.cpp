/*
 * bindConstraints.cpp -- fresh constraints for new rows. With the
 * constraint type's own header the type makes them; until that type has
 * its constructor, the record is filled here with the same word layout
 * (id in bits 0-56, all codes zero: a free row), and names stay with the
 * optimizer's rows only.
 */
#include "bindConstraints.h"

#if __has_include("../model/modelConstraint.h")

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

#else

#include "../module/pyRecord.h"
#include "../module/pyTypes.h"

namespace {

struct row_con_s {
    PyObject_HEAD
    uint64_t packed;
    PyObject *body;
};

constexpr uint64_t kIdMask = (UINT64_C(1) << 57) - 1;

} // namespace

PyObject *qo_newRowConstraint(PyObject *)
{
    PyObject *con = quarvo_constraintType.tp_alloc(&quarvo_constraintType, 0);
    if (con == nullptr) return nullptr;
    QvrLock hold(QVR_MUTEX_CONID);
    reinterpret_cast<row_con_s *>(con)->packed = qvr_py_env.next_conid++ & kIdMask;
    return con;
}

uint64_t qo_constraintId(PyObject *constraint)
{
    return reinterpret_cast<row_con_s *>(constraint)->packed & kIdMask;
}

#endif
