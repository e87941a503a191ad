/*
 * modelConstraint.h -- quarvo.constraint: lb <= body <= ub, with the id,
 * the bound codes and a name flag in one packed word; bounds the codes
 * cannot express and names live in the module's global maps for exactly
 * as long as the constraint.
 *
 *   bits  0-56  id
 *   bits 57-58  lower-bound code: 0 -> -1e20, 1 -> 0.0, 2 -> 1.0, 3 -> map
 *   bit     59  the lower-bound map holds an entry for the id
 *   bits 60-61  upper-bound code: 0 -> 1e20, 1 -> 0.0, 2 -> 1.0, 3 -> map
 *   bit     62  the upper-bound map holds an entry
 *   bit     63  the name map holds the name (else "R<id>")
 *
 * An all-zero code field is a free row.
 */
#ifndef QUARVO_MODEL_CONSTRAINT_H
#define QUARVO_MODEL_CONSTRAINT_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <stdint.h>

struct con_s {
    PyObject_HEAD
    uint64_t packed;
    PyObject *body; /* owned; NULL before construction has completed */
};

extern PyTypeObject quarvo_constraintType;

inline constexpr uint64_t QVR_CON_ID_MASK = (UINT64_C(1) << 57) - 1;
inline constexpr int QVR_CON_LB_SHIFT = 57;
inline constexpr uint64_t QVR_CON_LB_INMAP = UINT64_C(1) << 59;
inline constexpr int QVR_CON_UB_SHIFT = 60;
inline constexpr uint64_t QVR_CON_UB_INMAP = UINT64_C(1) << 62;
inline constexpr uint64_t QVR_CON_NAME_INMAP = UINT64_C(1) << 63;

inline bool qvr_is_constraint(PyObject *o)
{
    return PyObject_TypeCheck(o, &quarvo_constraintType);
}

inline uint64_t con_id(PyObject *con)
{
    return reinterpret_cast<con_s *>(con)->packed & QVR_CON_ID_MASK;
}

double get_con_lbound(uint64_t packed);
double get_con_ubound(uint64_t packed);
/* 0, or -1 with MemoryError and the word unchanged. */
int set_con_lbound(uint64_t *packed, double value);
int set_con_ubound(uint64_t *packed, double value);
/* A new reference to the stored name, or a new str "R<id>". */
PyObject *get_con_name(uint64_t packed);
/* Any object is stored; 0, or -1 with MemoryError. */
int set_con_name(uint64_t *packed, PyObject *name);

/* A constraint of the type with a fresh id, free bounds, the default name
 * and no body. */
PyObject *constraint_new(PyTypeObject *type, PyObject *args = nullptr, PyObject *kwds = nullptr);
PyObject *constraint_base(void);
PyObject *constraint_str(PyObject *self);
PyObject *constraint_copy(PyObject *self, PyObject *unused = nullptr);

/* lhs op rhs (op a Python comparison code) as a quarvo.constraint, or the
 * element-wise result of a NumPy array's comparison. */
PyObject *make_constraint(PyObject *lhs, PyObject *rhs, int op);

#endif
