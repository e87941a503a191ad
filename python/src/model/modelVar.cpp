/*
 * modelVar.cpp -- the type quarvo.var: construction, attributes, release
 * and the methods shared with the other modelling types.
 */
#include <iterator>

#include "modelVar.h"
#include "../core/coreExceptions.h"
#include "../core/coreTypes.h"
#include "modelConstraint.h"
#include "modelLinterm.h"
#include "modelSlots.h"
#include "modelWord.h"

namespace {

const char *const kVarKeywords[] = {"name", "lb", "ub", "threshold", "vartype", nullptr};

/* A second initialisation gives the variable a fresh id, as the first one
 * does, and carries the values it already has over to that id: its codes
 * keep their values, and the map entries they stand for must follow. */
int var_init(PyObject *self, PyObject *args, PyObject *kwds)
{
    var_s *v = reinterpret_cast<var_s *>(self);
    /* Taken before the arguments are read: a failing call uses up its id. */
    const uint64_t id = var_take_ids(1);
    if (var_move_entries(&v->packed, id) != 0) return -1;

    PyObject *name = nullptr;
    double lb = 0.0, ub = QVR_INFINITY, threshold = -QVR_INFINITY;
    long vartype = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "|Odddl", const_cast<char **>(kVarKeywords), &name, &lb, &ub,
                                     &threshold, &vartype))
        return -1;
    if (lb > ub + 1e-6) {
        PyErr_SetString(qpy_model_exc, "Variable has empty feasible set: lower bound > upper bound");
        return -1;
    }
    if (vartype == 1) {
        if (lb < 0.0) lb = 0.0;
        if (ub > 1.0) ub = 1.0;
    }
    /* The name first, so that a refused bound (NaN) names its variable. */
    if (name != nullptr) {
        if (!PyUnicode_Check(name) && !PyBytes_Check(name)) {
            PyErr_SetString(qpy_model_exc, "Invalid variable name (must be a string)");
            return -1;
        }
        if (set_var_name(&v->packed, name) != 0) return -1;
    }
    if (lb != 0.0 && set_var_lbound(&v->packed, lb) != 0) return -1;
    if (ub != QVR_INFINITY && set_var_ubound(&v->packed, ub) != 0) return -1;
    if (threshold != -QVR_INFINITY && set_var_thold(&v->packed, threshold) != 0) return -1;
    if (vartype != 0) set_var_type(&v->packed, vartype);
    return 0;
}

void var_dealloc(PyObject *self)
{
    var_release_entries(&reinterpret_cast<var_s *>(self)->packed);
    Py_TYPE(self)->tp_free(self);
}

Py_hash_t var_hash(PyObject *self)
{
    return static_cast<Py_hash_t>(var_id(self));
}

PyObject *var_richcompare(PyObject *a, PyObject *b, int op)
{
    return make_constraint(a, b, op);
}

/* The attribute names that __dict__ lists, in this order. */
const char *const kAttributes[] = {"lb", "ub", "threshold", "vartype", "name"};

PyObject *var_getattro(PyObject *self, PyObject *name)
{
    const uint64_t packed = var_packed(self);
    if (qvr_attr_is(name, "lb")) return PyFloat_FromDouble(get_var_lbound(packed));
    if (qvr_attr_is(name, "ub")) return PyFloat_FromDouble(get_var_ubound(packed));
    if (qvr_attr_is(name, "threshold")) return PyFloat_FromDouble(get_var_thold(packed));
    if (qvr_attr_is(name, "vartype")) return PyLong_FromLong(get_var_type(packed));
    if (qvr_attr_is(name, "name")) {
        PyObject *n = get_var_name(packed);
        if (n == nullptr && !PyErr_Occurred()) PyErr_SetString(qpy_interf_exc, "Internal error in variable name");
        return n;
    }
    if (qvr_attr_is(name, "__dict__")) return qvr_none_dict(kAttributes, std::size(kAttributes));
    /* __class__ and NumPy's protocol names among them: NumPy finds none of
     * its names and treats a variable as an opaque object. */
    return PyObject_GenericGetAttr(self, name);
}

int var_setattro(PyObject *self, PyObject *name, PyObject *value)
{
    uint64_t *packed = &reinterpret_cast<var_s *>(self)->packed;
    if (value == nullptr && qvr_refuse_delete(name, kAttributes, std::size(kAttributes), "quarvo.var") != 0)
        return -1;
    if (qvr_attr_is(name, "lb")) return qvr_set_bound_attr(packed, value, set_var_lbound);
    if (qvr_attr_is(name, "ub")) return qvr_set_bound_attr(packed, value, set_var_ubound);
    if (qvr_attr_is(name, "threshold")) return qvr_set_bound_attr(packed, value, set_var_thold);
    if (qvr_attr_is(name, "vartype")) {
        const long t = PyLong_AsLong(value);
        if (t == -1 && PyErr_Occurred()) return -1;
        set_var_type(packed, t);
        return 0;
    }
    if (qvr_attr_is(name, "name")) return set_var_name(packed, value);
    PyErr_SetString(qpy_interf_exc, "Incorrect member name of type quarvo.var");
    return -1;
}

PyObject *var_extractLinear(PyObject *self, PyObject *)
{
    return Py_BuildValue("([O][d])", self, 1.0);
}

PyMethodDef var_methods[] = {
    {"extractLinear", var_extractLinear, METH_NOARGS,
     "Returns the linear part as a tuple (variables, coefficients): ([x], [1.0])."},
    {"extractQuadratic", qvr_no_quadratic, METH_NOARGS,
     "Returns the quadratic part as a tuple of three lists: for a variable, three empty lists."},
    {nullptr, nullptr, 0, nullptr},
};

PyNumberMethods var_number = qvr_number_methods(
    {var_add, var_sub, var_mul, var_div, var_pow, var_neg, var_abs, var_iadd, var_isub, var_imul, var_idiv, var_ipow});

} // namespace

PyTypeObject quarvo_varType = [] {
    PyTypeObject t = qvr_type_record(
        "quarvo.var", sizeof(var_s),
        "A decision variable: quarvo.var(name=None, lb=0, ub=infinity, threshold=-infinity, vartype=continuous).");
    t.tp_flags |= Py_TPFLAGS_BASETYPE;
    t.tp_new = var_new;
    t.tp_init = var_init;
    t.tp_dealloc = var_dealloc;
    t.tp_repr = var_str;
    t.tp_str = var_str;
    t.tp_hash = var_hash;
    t.tp_richcompare = var_richcompare;
    t.tp_getattro = var_getattro;
    t.tp_setattro = var_setattro;
    t.tp_as_number = &var_number;
    t.tp_methods = var_methods;
    return t;
}();

PyObject *var_new(PyTypeObject *type, PyObject *, PyObject *)
{
    /* The word starts at 0: no id until the initialiser runs. */
    return type->tp_alloc(type, 0);
}

PyObject *var_with_id(uint64_t id)
{
    PyObject *var = var_new(&quarvo_varType);
    if (var == nullptr) return nullptr;
    reinterpret_cast<var_s *>(var)->packed = id & QVR_VAR_ID_MASK;
    return var;
}

PyObject *var_base(void)
{
    return PyObject_CallNoArgs(reinterpret_cast<PyObject *>(&quarvo_varType));
}

PyObject *var_copy(PyObject *var, double factor)
{
    if (factor == 1.0) {
        Py_INCREF(var);
        return var;
    }
    if (factor == 0.0) return PyFloat_FromDouble(0.0);
    return linterm_fill(var, factor);
}

PyObject *var_str(PyObject *var)
{
    return get_var_name(var_packed(var));
}
