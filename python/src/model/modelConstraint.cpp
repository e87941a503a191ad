/*
 * modelConstraint.cpp -- the type quarvo.constraint: its packed word and
 * map entries, construction from keywords, attributes, copy and release.
 */
#include "modelConstraint.h"

#include <structmember.h>

#include <cmath>
#include <iterator>

#include "../core/coreExceptions.h"
#include "../core/coreNumpyApi.h"
#include "../core/coreRecord.h"
#include "../core/coreTypes.h"
#include "../maps/idMaps.h"
#include "modelGeneral.h"
#include "modelOperands.h"
#include "modelVar.h"
#include "modelWord.h"

namespace {

inline con_s *con(PyObject *o)
{
    return reinterpret_cast<con_s *>(o);
}

inline uint64_t idOf(uint64_t packed)
{
    return packed & QVR_CON_ID_MASK;
}

qvr_bound_field lowerField()
{
    return {QVR_CON_LB_SHIFT, QVR_CON_LB_INMAP, qvr_py_env.con_lb, {-QVR_INFINITY, 0.0, 1.0}, QVR_CON_ID_MASK};
}

qvr_bound_field upperField()
{
    return {QVR_CON_UB_SHIFT, QVR_CON_UB_INMAP, qvr_py_env.con_ub, {QVR_INFINITY, 0.0, 1.0}, QVR_CON_ID_MASK};
}

uint64_t takeConId()
{
    QvrLock hold(QVR_MUTEX_CONID);
    return qvr_py_env.next_conid++;
}

void releaseEntries(uint64_t *packed)
{
    const uint64_t id = idOf(*packed);
    const uint64_t word = *packed;
    *packed &= ~(QVR_CON_LB_INMAP | QVR_CON_UB_INMAP | QVR_CON_NAME_INMAP);
    if (word & QVR_CON_LB_INMAP) boundmap_del(qvr_py_env.con_lb, id);
    if (word & QVR_CON_UB_INMAP) boundmap_del(qvr_py_env.con_ub, id);
    if (word & QVR_CON_NAME_INMAP) namemap_del(qvr_py_env.con_names, id);
}

/* A second initialisation starts over as the first one does: a fresh id,
 * no body, a free row. The bounds' map entries go with the old id; a name
 * the constraint already has follows it to the new id, so that no
 * presence bit claims an entry the new id does not have. */
int restart(con_s *c)
{
    const uint64_t id = takeConId() & QVR_CON_ID_MASK;
    Py_CLEAR(c->body);
    set_con_lbound(&c->packed, -QVR_INFINITY);
    set_con_ubound(&c->packed, QVR_INFINITY);
    const uint64_t old = idOf(c->packed);
    if ((c->packed & QVR_CON_NAME_INMAP) && qvr_move_name(qvr_py_env.con_names, old, id) != 0) return -1;
    c->packed = (c->packed & ~QVR_CON_ID_MASK) | id;
    return 0;
}

const char kInvalidBody[] = "Invalid expression passed as body of constraint";
const char kNoArguments[] =
    "Arguments required for quarvo.constraint(): constraint OR {body, lb and/or ub} OR {body,sense,rhs}.";
const char kRhsAndBounds[] = "Cannot create constraint by specifying both rhs AND lb/ub.";

/* The element of an array at index 0 in every dimension, through the
 * array's own item getter. */
PyObject *firstElement(PyArrayObject *array)
{
    if (PyArray_SIZE(array) == 0)
        return qvr_model_error("Empty NumPy array passed as body of constraint");
    const int ndim = PyArray_NDIM(array);
    npy_intp *index = static_cast<npy_intp *>(PyMem_Calloc(ndim > 0 ? ndim : 1, sizeof(npy_intp)));
    if (index == nullptr) return qvr_model_error("Cannot allocate memory to retrieve element of NumPy array");
    PyObject *item = PyArray_GETITEM(array, static_cast<char *>(PyArray_GetPtr(array, index)));
    PyMem_Free(index);
    return item;
}

/* The body to store: an array's first element, or the object itself; it
 * must be a number or a modelling object. */
PyObject *checkedBody(PyObject *body)
{
    PyObject *candidate = PyArray_Check(body) ? firstElement(reinterpret_cast<PyArrayObject *>(body))
                                              : (Py_INCREF(body), body);
    if (candidate == nullptr) return nullptr;
    if (getExprType(candidate) < 0) {
        Py_DECREF(candidate);
        PyErr_Clear();
        return qvr_model_error(kInvalidBody);
    }
    return candidate;
}

const char *const kConKeywords[] = {"constraint", "body", "lb", "ub", "sense", "rhs", "name", nullptr};

/* What the keywords set, once they are consistent. */
int applyArguments(con_s *c, PyObject *body, bool hasLb, bool hasUb, long sense, bool hasRhs, double rhs)
{
    if (body == nullptr) {
        PyErr_SetString(qpy_model_exc, kNoArguments);
        return -1;
    }
    if (sense != 0) {
        if (hasRhs && (hasLb || hasUb)) {
            PyErr_SetString(qpy_model_exc, kRhsAndBounds);
            return -1;
        }
        c->body = body;
        if (!hasRhs) return 0;
        switch (sense) {
        case 1: return set_con_ubound(&c->packed, rhs);
        case 2: return set_con_lbound(&c->packed, rhs);
        case 3: return set_con_lbound(&c->packed, rhs) != 0 ? -1 : set_con_ubound(&c->packed, rhs);
        /* A range needs both ends, so rhs alone leaves it free, as any
         * other sense does. */
        default: return 0;
        }
    }
    if (!hasLb && !hasUb) {
        PyErr_SetString(qpy_model_exc, kNoArguments);
        return -1;
    }
    if (hasRhs) {
        PyErr_SetString(qpy_model_exc, kRhsAndBounds);
        return -1;
    }
    c->body = body;
    return 0;
}

int constraint_init(PyObject *self, PyObject *args, PyObject *kwds)
{
    con_s *c = con(self);
    /* Taken before the arguments are read: a failing call uses up its id. */
    if (restart(c) != 0) return -1;
    PyObject *source = nullptr, *body = nullptr, *name = nullptr;
    double lb = -2e20, ub = 2e20, rhs = -2e20;
    long sense = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "|OOddldO", const_cast<char **>(kConKeywords), &source, &body, &lb,
                                     &ub, &sense, &rhs, &name))
        return -1;
    if (name != nullptr && set_con_name(&c->packed, name) != 0) return -1;
    if (lb > ub + 1e-6) {
        PyErr_SetString(qpy_model_exc, "Constraint defined infeasible: lower bound > upper bound");
        return -1;
    }
    const bool hasLb = lb != -2e20, hasUb = ub != 2e20, hasRhs = rhs != -2e20;
    if (hasLb && set_con_lbound(&c->packed, lb) != 0) return -1;
    if (hasUb && set_con_ubound(&c->packed, ub) != 0) return -1;
    PyObject *checked = nullptr;
    if (body != nullptr && (checked = checkedBody(body)) == nullptr) return -1;
    if (source != nullptr) {
        Py_XDECREF(checked);
        if (!Py_IS_TYPE(source, &quarvo_constraintType)) {
            PyErr_SetString(qpy_model_exc, "Attempt to generate an empty constraint failed. Consider using "
                                           "quarvo.constraint(body=..., sense=..., rhs=...) instead.");
            return -1;
        }
        Py_XINCREF(con(source)->body);
        c->body = con(source)->body;
        const uint64_t word = con(source)->packed;
        if (set_con_lbound(&c->packed, get_con_lbound(word)) != 0) return -1;
        return set_con_ubound(&c->packed, get_con_ubound(word));
    }
    /* From here on the constraint owns the checked body once it stores it. */
    const int rc = applyArguments(c, checked, hasLb, hasUb, sense, hasRhs, rhs);
    if (c->body != checked) Py_XDECREF(checked);
    return rc;
}

void constraint_dealloc(PyObject *self)
{
    Py_CLEAR(con(self)->body);
    releaseEntries(&con(self)->packed);
    Py_TYPE(self)->tp_free(self);
}

/* The attribute names that __dict__ lists, in this order; the first three
 * cannot be deleted. */
const char *const kAttributes[] = {"lb", "ub", "name", "body", "copy"};

PyObject *constraint_getattro(PyObject *self, PyObject *name)
{
    const uint64_t packed = con(self)->packed;
    if (qvr_attr_is(name, "lb")) return PyFloat_FromDouble(get_con_lbound(packed));
    if (qvr_attr_is(name, "ub")) return PyFloat_FromDouble(get_con_ubound(packed));
    if (qvr_attr_is(name, "name")) return get_con_name(packed);
    if (qvr_attr_is(name, "__dict__")) return qvr_none_dict(kAttributes, std::size(kAttributes));
    return PyObject_GenericGetAttr(self, name);
}

int constraint_setattro(PyObject *self, PyObject *name, PyObject *value)
{
    uint64_t *packed = &con(self)->packed;
    if (value == nullptr && qvr_refuse_delete(name, kAttributes, 3, "quarvo.constraint") != 0) return -1;
    if (qvr_attr_is(name, "lb")) return qvr_set_bound_attr(packed, value, set_con_lbound);
    if (qvr_attr_is(name, "ub")) return qvr_set_bound_attr(packed, value, set_con_ubound);
    if (qvr_attr_is(name, "name")) return set_con_name(packed, value);
    return PyObject_GenericSetAttr(self, name, value);
}

/* A comparison chain such as 1 <= x - y <= 4 is Python's
 * (1 <= x - y) and (x - y <= 4): it keeps only the last constraint when
 * the first one counts as true. Having no truth value, a constraint turns
 * that lost bound into an error. */
int constraint_bool(PyObject *self)
{
    PyErr_Format(qpy_model_exc,
                 "A constraint has no truth value (constraint %S): a chained comparison such as 1 <= x - y <= 4 "
                 "would keep only its last part; write quarvo.constraint(body=..., lb=..., ub=...) for a range, "
                 "e.g. quarvo.constraint(body=x - y, lb=1, ub=4)",
                 self);
    return -1;
}

PyNumberMethods constraint_number = [] {
    PyNumberMethods n = {};
    n.nb_bool = constraint_bool;
    return n;
}();

PyMethodDef constraint_methods[] = {
    {"copy", constraint_copy, METH_NOARGS,
     "Returns a new constraint with a new id, the same bounds, a copy of the body and the name "
     "R<id>_copy_<name>."},
    {nullptr, nullptr, 0, nullptr},
};

PyMemberDef constraint_members[] = {
    {"body", T_OBJECT, offsetof(con_s, body), 0, "The body of the constraint: lb <= body <= ub."},
    {nullptr, 0, 0, 0, nullptr},
};

} // namespace

PyTypeObject quarvo_constraintType = [] {
    PyTypeObject t = qvr_type_record("quarvo.constraint", sizeof(con_s),
                                     "A constraint lb <= body <= ub: quarvo.constraint(constraint=None, body=None, "
                                     "lb=-infinity, ub=infinity, sense=None, rhs=None, name=None).");
    t.tp_flags |= Py_TPFLAGS_BASETYPE;
    t.tp_new = constraint_new;
    t.tp_init = constraint_init;
    t.tp_dealloc = constraint_dealloc;
    t.tp_repr = constraint_str;
    t.tp_str = constraint_str;
    t.tp_getattro = constraint_getattro;
    t.tp_setattro = constraint_setattro;
    t.tp_methods = constraint_methods;
    t.tp_members = constraint_members;
    t.tp_as_number = &constraint_number;
    return t;
}();

double get_con_lbound(uint64_t packed)
{
    return qvr_read_bound(packed, lowerField());
}

double get_con_ubound(uint64_t packed)
{
    return qvr_read_bound(packed, upperField());
}

/* A NaN bound fails every test of the row-type table, so the row would
 * become free: refused, saying which. */
static int refuseNan(uint64_t packed, const char *what, double value)
{
    return qvr_refuse_nan(packed, get_con_name, "constraint", what, value);
}

int set_con_lbound(uint64_t *packed, double value)
{
    if (refuseNan(*packed, "lower bound", value) != 0) return -1;
    const uint64_t code = value <= -QVR_INFINITY ? 0 : value == 0.0 ? 1 : value == 1.0 ? 2 : 3;
    return qvr_write_bound(packed, lowerField(), code, value);
}

int set_con_ubound(uint64_t *packed, double value)
{
    if (refuseNan(*packed, "upper bound", value) != 0) return -1;
    const uint64_t code = value >= QVR_INFINITY ? 0 : value == 0.0 ? 1 : value == 1.0 ? 2 : 3;
    return qvr_write_bound(packed, upperField(), code, value);
}

PyObject *get_con_name(uint64_t packed)
{
    PyObject *name = qvr_read_name(packed, QVR_CON_NAME_INMAP, qvr_py_env.con_names, idOf(packed));
    if (name != nullptr) return name;
    char text[QVR_DEFAULT_NAME_BYTES];
    const size_t length = qvr_default_name('R', idOf(packed), text);
    return PyUnicode_FromStringAndSize(text, static_cast<Py_ssize_t>(length));
}

int set_con_name(uint64_t *packed, PyObject *name)
{
    return qvr_write_name(packed, QVR_CON_NAME_INMAP, qvr_py_env.con_names, idOf(*packed), name);
}

PyObject *constraint_new(PyTypeObject *type, PyObject *, PyObject *)
{
    PyObject *self = type->tp_alloc(type, 0);
    if (self != nullptr) con(self)->packed = takeConId() & QVR_CON_ID_MASK;
    return self;
}

PyObject *constraint_base(void)
{
    return constraint_new(&quarvo_constraintType);
}

PyObject *constraint_str(PyObject *self)
{
    return get_con_name(con(self)->packed);
}

PyObject *constraint_copy(PyObject *self, PyObject *)
{
    const con_s *source = con(self);
    PyObject *copy = constraint_base();
    if (copy == nullptr) return nullptr;
    con_s *c = con(copy);
    PyObject *name = get_con_name(source->packed);
    PyObject *copyName = name != nullptr ? PyUnicode_FromFormat("R%llu_copy_%S",
                                                                static_cast<unsigned long long>(idOf(source->packed)),
                                                                name)
                                         : nullptr;
    Py_XDECREF(name);
    if (copyName == nullptr || set_con_lbound(&c->packed, get_con_lbound(source->packed)) != 0 ||
        set_con_ubound(&c->packed, get_con_ubound(source->packed)) != 0 ||
        set_con_name(&c->packed, copyName) != 0 ||
        (source->body != nullptr && (c->body = general_copy(source->body, 1.0)) == nullptr)) {
        Py_XDECREF(copyName);
        Py_DECREF(copy);
        return nullptr;
    }
    Py_DECREF(copyName);
    return copy;
}
