/*
 * modelVarWord.cpp -- reading and writing the packed word of a variable
 * together with its entries in the global maps: a presence bit is set
 * exactly while the map holds an entry for the id.
 */
#include <cmath>

#include "../maps/idMaps.h"
#include "../core/coreRecord.h"
#include "modelVar.h"
#include "modelWord.h"

namespace {

inline uint64_t idOf(uint64_t packed)
{
    return packed & QVR_VAR_ID_MASK;
}

qvr_bound_field lowerField()
{
    return {QVR_VAR_LB_SHIFT, QVR_VAR_LB_INMAP, qvr_py_env.var_lb, {0.0, -QVR_INFINITY, 1.0}, QVR_VAR_ID_MASK};
}

qvr_bound_field upperField()
{
    return {QVR_VAR_UB_SHIFT, QVR_VAR_UB_INMAP, qvr_py_env.var_ub, {QVR_INFINITY, 0.0, 1.0}, QVR_VAR_ID_MASK};
}

} // namespace

double get_var_lbound(uint64_t packed)
{
    return qvr_read_bound(packed, lowerField());
}

double get_var_ubound(uint64_t packed)
{
    return qvr_read_bound(packed, upperField());
}

double get_var_thold(uint64_t packed)
{
    return (packed & QVR_VAR_THOLD_INMAP) ? boundmap_get(qvr_py_env.var_threshold, idOf(packed)) : -QVR_INFINITY;
}

int get_var_type(uint64_t packed)
{
    return static_cast<int>((packed >> QVR_VAR_TYPE_SHIFT) & QVR_VAR_TYPE_MASK);
}

PyObject *get_var_name(uint64_t packed)
{
    PyObject *name = qvr_read_name(packed, QVR_VAR_NAME_INMAP, qvr_py_env.var_names, idOf(packed));
    if (name != nullptr) return name;
    char text[QVR_DEFAULT_NAME_BYTES];
    const size_t length = qvr_default_name('C', idOf(packed), text);
    return PyUnicode_FromStringAndSize(text, static_cast<Py_ssize_t>(length));
}

/* A NaN bound or threshold fails every test a solver makes of it, so the
 * variable would be taken as free: refused, saying which. */
static int refuseNan(uint64_t packed, const char *what, double value)
{
    return qvr_refuse_nan(packed, get_var_name, "variable", what, value);
}

int set_var_lbound(uint64_t *packed, double value)
{
    if (refuseNan(*packed, "lower bound", value) != 0) return -1;
    const uint64_t code = value == 0.0 ? 0 : value <= -QVR_INFINITY ? 1 : value == 1.0 ? 2 : 3;
    return qvr_write_bound(packed, lowerField(), code, value);
}

int set_var_ubound(uint64_t *packed, double value)
{
    if (refuseNan(*packed, "upper bound", value) != 0) return -1;
    const uint64_t code = value >= QVR_INFINITY ? 0 : value == 0.0 ? 1 : value == 1.0 ? 2 : 3;
    return qvr_write_bound(packed, upperField(), code, value);
}

int set_var_thold(uint64_t *packed, double value)
{
    /* Minus infinity is "no new threshold": the current one stays. */
    if (value == -QVR_INFINITY) return 0;
    if (refuseNan(*packed, "threshold", value) != 0) return -1;
    if (boundmap_set(qvr_py_env.var_threshold, idOf(*packed), value) != 0) return -1;
    *packed |= QVR_VAR_THOLD_INMAP;
    return 0;
}

void set_var_type(uint64_t *packed, long type)
{
    *packed = (*packed & ~(QVR_VAR_TYPE_MASK << QVR_VAR_TYPE_SHIFT)) |
              ((static_cast<uint64_t>(type) & QVR_VAR_TYPE_MASK) << QVR_VAR_TYPE_SHIFT);
}

int set_var_name(uint64_t *packed, PyObject *name)
{
    return qvr_write_name(packed, QVR_VAR_NAME_INMAP, qvr_py_env.var_names, idOf(*packed), name);
}

void var_release_entries(uint64_t *packed)
{
    const uint64_t id = idOf(*packed);
    const uint64_t word = *packed;
    *packed &= ~(QVR_VAR_LB_INMAP | QVR_VAR_UB_INMAP | QVR_VAR_THOLD_INMAP | QVR_VAR_NAME_INMAP);
    if (word & QVR_VAR_LB_INMAP) boundmap_del(qvr_py_env.var_lb, id);
    if (word & QVR_VAR_UB_INMAP) boundmap_del(qvr_py_env.var_ub, id);
    if (word & QVR_VAR_THOLD_INMAP) boundmap_del(qvr_py_env.var_threshold, id);
    if (word & QVR_VAR_NAME_INMAP) namemap_del(qvr_py_env.var_names, id);
}

int var_move_entries(uint64_t *packed, uint64_t new_id)
{
    const uint64_t old_id = idOf(*packed);
    const uint64_t word = *packed;
    boundmap *bounds[] = {qvr_py_env.var_lb, qvr_py_env.var_ub, qvr_py_env.var_threshold};
    const uint64_t bits[] = {QVR_VAR_LB_INMAP, QVR_VAR_UB_INMAP, QVR_VAR_THOLD_INMAP};
    /* The new id is fresh: it has no entries until this copies them, so a
     * failure only has to take back what it copied. */
    int copied = 0;
    bool failed = false;
    for (; copied < 3 && !failed; ++copied)
        if ((word & bits[copied]) && boundmap_set(bounds[copied], new_id, boundmap_get(bounds[copied], old_id)) != 0)
            failed = true;
    if (!failed && (word & QVR_VAR_NAME_INMAP) && qvr_move_name(qvr_py_env.var_names, old_id, new_id) != 0)
        failed = true;
    if (failed) {
        for (int k = 0; k < copied; ++k) boundmap_del(bounds[k], new_id);
        return -1;
    }
    for (int k = 0; k < 3; ++k)
        if (word & bits[k]) boundmap_del(bounds[k], old_id);
    *packed = (word & ~QVR_VAR_ID_MASK) | (new_id & QVR_VAR_ID_MASK);
    return 0;
}

uint64_t var_take_ids(uint64_t n)
{
    QvrLock hold(QVR_MUTEX_VARID);
    const uint64_t first = qvr_py_env.next_varid;
    qvr_py_env.next_varid += n;
    return first;
}
