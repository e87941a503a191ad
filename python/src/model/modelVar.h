/*
 * modelVar.h -- quarvo.var: a decision variable held in one packed 64-bit
 * word. Values the word's codes cannot express (a lower bound of 3.5, a
 * threshold, a name) live in the global hash maps of the module record,
 * keyed by the variable's id, for exactly as long as the variable lives.
 *
 *   bits  0-51  id (0: the object never ran its initialiser)
 *   bits 52-53  lower-bound code: 0 -> 0.0, 1 -> -1e20, 2 -> 1.0, 3 -> map
 *   bit     54  the lower-bound map holds an entry for the id
 *   bits 55-56  upper-bound code: 0 -> 1e20, 1 -> 0.0, 2 -> 1.0, 3 -> map
 *   bit     57  the upper-bound map holds an entry
 *   bit     58  the threshold map holds the threshold (else -1e20)
 *   bit     59  the name map holds the name (else "C<id>")
 *   bits 60-62  variable type, 0 continuous to 5 partially integer
 *   bit     63  reserved, 0
 *
 * An all-zero word is a continuous variable in [0, infinity) with no
 * threshold and the default name, so most variables touch no map.
 */
#ifndef QUARVO_MODEL_VAR_H
#define QUARVO_MODEL_VAR_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <stdint.h>

struct var_s {
    PyObject_HEAD
    uint64_t packed;
};

extern PyTypeObject quarvo_varType;

/* The module's infinity: bounds at or beyond it are infinite. */
inline constexpr double QVR_INFINITY = 1.0e20;

inline constexpr int QVR_VAR_ID_BITS = 52;
inline constexpr uint64_t QVR_VAR_ID_MASK = (UINT64_C(1) << QVR_VAR_ID_BITS) - 1;
inline constexpr int QVR_VAR_LB_SHIFT = 52;
inline constexpr uint64_t QVR_VAR_LB_INMAP = UINT64_C(1) << 54;
inline constexpr int QVR_VAR_UB_SHIFT = 55;
inline constexpr uint64_t QVR_VAR_UB_INMAP = UINT64_C(1) << 57;
inline constexpr uint64_t QVR_VAR_THOLD_INMAP = UINT64_C(1) << 58;
inline constexpr uint64_t QVR_VAR_NAME_INMAP = UINT64_C(1) << 59;
inline constexpr int QVR_VAR_TYPE_SHIFT = 60;
inline constexpr uint64_t QVR_VAR_TYPE_MASK = 7;

inline bool qvr_is_var(PyObject *o)
{
    return o != nullptr && PyObject_TypeCheck(o, &quarvo_varType);
}

inline uint64_t var_packed(PyObject *var)
{
    return reinterpret_cast<var_s *>(var)->packed;
}

inline uint64_t var_id(PyObject *var)
{
    return var_packed(var) & QVR_VAR_ID_MASK;
}

/* Accessors of the bare word, for code that builds variables in bulk. */
double get_var_lbound(uint64_t packed);
double get_var_ubound(uint64_t packed);
double get_var_thold(uint64_t packed);
int get_var_type(uint64_t packed);
/* A new reference to the stored name, or a new str "C<id>". */
PyObject *get_var_name(uint64_t packed);

/* The setters change the word and the id's map entries together; 0, or -1
 * with MemoryError and the word unchanged when a map cannot grow. */
int set_var_lbound(uint64_t *packed, double value);
int set_var_ubound(uint64_t *packed, double value);
int set_var_thold(uint64_t *packed, double value);
void set_var_type(uint64_t *packed, long type);
int set_var_name(uint64_t *packed, PyObject *name);
/* Removes every map entry the word claims and clears its presence bits. */
void var_release_entries(uint64_t *packed);
/* Gives the variable a new id and moves the map entries the word claims
 * to it; 0, or -1 with MemoryError and the word unchanged. */
int var_move_entries(uint64_t *packed, uint64_t new_id);
/* Takes the next n variable ids as one block; returns the first. */
uint64_t var_take_ids(uint64_t n);

PyObject *var_new(PyTypeObject *type, PyObject *args = nullptr, PyObject *kwds = nullptr);
/* A quarvo.var of the given id (taken by the caller, in a block of
 * var_take_ids), everything else at its default, without the initialiser
 * running: for a caller that makes many variables. NULL with MemoryError. */
PyObject *var_with_id(uint64_t id);
/* A new variable with all defaults, as quarvo.var() makes it. */
PyObject *var_base(void);
/* factor * var: the variable itself for 1, the float 0.0 for 0. */
PyObject *var_copy(PyObject *var, double factor);
PyObject *var_str(PyObject *var);

PyObject *var_add(PyObject *a, PyObject *b);
PyObject *var_sub(PyObject *a, PyObject *b);
PyObject *var_mul(PyObject *a, PyObject *b);
PyObject *var_div(PyObject *a, PyObject *b);
PyObject *var_pow(PyObject *a, PyObject *b, PyObject *modulus);
PyObject *var_neg(PyObject *a);
PyObject *var_abs(PyObject *a);
PyObject *var_iadd(PyObject *a, PyObject *b);
PyObject *var_isub(PyObject *a, PyObject *b);
PyObject *var_imul(PyObject *a, PyObject *b);
PyObject *var_idiv(PyObject *a, PyObject *b);
PyObject *var_ipow(PyObject *a, PyObject *b, PyObject *modulus);

#endif
