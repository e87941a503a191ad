/*
 * modelSlots.cpp -- the parts of the modelling types' protocols that are
 * alike for all of them.
 */
#include "modelSlots.h"

#include "modelNonlin.h"
#include "modelOperands.h"

PyNumberMethods qvr_number_methods(const qvr_arith_slots &s)
{
    PyNumberMethods n;
    memset(&n, 0, sizeof n);
    n.nb_add = s.add;
    n.nb_subtract = s.sub;
    n.nb_multiply = s.mul;
    n.nb_true_divide = s.div;
    n.nb_power = s.pow;
    n.nb_negative = s.neg;
    n.nb_absolute = s.abs;
    n.nb_inplace_add = s.iadd;
    n.nb_inplace_subtract = s.isub;
    n.nb_inplace_multiply = s.imul;
    n.nb_inplace_true_divide = s.idiv;
    n.nb_inplace_power = s.ipow;
    n.nb_and = nonlin_and;
    n.nb_or = nonlin_or;
    n.nb_inplace_and = nonlin_iand;
    n.nb_inplace_or = nonlin_ior;
    return n;
}

int qvr_model_types_ready(void)
{
    /* A NumPy scalar compares with an object it does not know by making an
     * array of it and comparing element by element, which would turn
     * 3.0 <= x into the truth value of a constraint. A priority above a
     * scalar's makes the scalar give the comparison (and arithmetic) back
     * to the modelling type, while arrays, whose priority is higher still,
     * keep working element by element. */
    PyTypeObject *const types[] = {&quarvo_varType, &quarvo_lintermType, &quarvo_quadtermType,
                                   &quarvo_expressionType, &quarvo_nonlinType};
    PyObject *priority = PyFloat_FromDouble(-1.0);
    if (priority == nullptr) return -1;
    int rc = 0;
    for (PyTypeObject *t : types) {
        if (PyDict_SetItemString(t->tp_dict, "__array_priority__", priority) != 0) {
            rc = -1;
            break;
        }
        PyType_Modified(t);
    }
    Py_DECREF(priority);
    return rc;
}

PyObject *qvr_no_quadratic(PyObject *, PyObject *)
{
    return Py_BuildValue("([][][])");
}

namespace {

bool numberEquals(PyObject *b, double value)
{
    return isNumericScalar(b) && qvr_number_value(b) == value;
}

const char kVectorExponent[] = "Cannot obtain a power with a vector as an exponent";

} // namespace

PyObject *qvr_inplace_add(PyObject *a, PyObject *b, binaryfunc add)
{
    if (qvr_is_array_or_sequence(b)) return qvr_array_add(b, a);
    return numberEquals(b, 0.0) ? qvr_same(a) : add(a, b);
}

PyObject *qvr_inplace_sub(PyObject *a, PyObject *b, binaryfunc sub)
{
    if (qvr_is_array_or_sequence(b)) return qvr_array_sub(b, a);
    return numberEquals(b, 0.0) ? qvr_same(a) : sub(a, b);
}

PyObject *qvr_inplace_mul(PyObject *a, PyObject *b, binaryfunc mul)
{
    if (qvr_is_array_or_sequence(b)) return qvr_array_mul(b, a);
    return numberEquals(b, 1.0) ? qvr_same(a) : mul(a, b);
}

PyObject *qvr_inplace_div(PyObject *a, PyObject *b, binaryfunc div)
{
    if (qvr_is_array_or_sequence(b)) return qvr_array_div(b, a);
    double c;
    if (isObjectConst(b, nullptr, &c)) {
        if (c == 1.0) return qvr_same(a);
        if (c == 0.0) return qvr_model_error("Division by zero");
    }
    return div(a, b);
}

PyObject *qvr_inplace_pow(PyObject *a, PyObject *b, PyObject *modulus, ternaryfunc pow)
{
    if (qvr_is_array_or_sequence(b)) return qvr_model_error(kVectorExponent);
    if (numberEquals(b, 1.0)) return qvr_same(a);
    if (numberEquals(b, 0.0)) return PyFloat_FromDouble(1.0);
    return pow(a, b, modulus);
}
