/*
 * npLoops.cpp -- element-wise ufunc loops over arrays of modelling objects:
 * NumPy's arithmetic, logical and comparison operators on npvar and npexpr
 * arrays (and float64 arrays beside them) apply the module's generic
 * operators, or its constraint builder, to each element. Arithmetic gives
 * npexpr arrays, comparisons npconstraint arrays.
 *
 * A loop stops at the first element whose operation fails and leaves that
 * exception pending; NumPy sees it when the loop returns and fails the
 * call. Elements not reached keep what they held. Every loop releases what
 * an output element held before, so an out= array loses nothing.
 */
#include <string.h>

#include "../model/modelConstraint.h"
#include "../model/modelGeneral.h"
#include "../model/modelLinterm.h"
#include "../model/modelPrefetch.h"
#include "../model/modelQuadterm.h"
#include "../model/modelVar.h"
#include "../core/coreNumpyApi.h"
#include "npDtypes.h"

namespace {

PyObject *loadElement(const char *at)
{
    PyObject *o;
    memcpy(&o, at, sizeof o);
    return o;
}

/* The object of an element; an empty one stands for None, as in NumPy's
 * object arrays. Borrowed. */
PyObject *operandAt(const char *at)
{
    PyObject *o = loadElement(at);
    return o != nullptr ? o : Py_None;
}

/* Puts a new reference into an output element and releases what it held. */
void storeResult(char *at, PyObject *result)
{
    PyObject *old = loadElement(at);
    memcpy(at, &result, sizeof result);
    Py_XDECREF(old);
}

/* The Python float of a float64 operand, kept while consecutive elements
 * hold the same value (a NaN never compares equal, so it is made anew). */
class FloatOperand {
public:
    ~FloatOperand() { Py_XDECREF(cached_); }
    FloatOperand() = default;
    FloatOperand(const FloatOperand &) = delete;
    FloatOperand &operator=(const FloatOperand &) = delete;
    /* Borrowed; NULL with MemoryError. */
    PyObject *at(const char *element)
    {
        double v;
        memcpy(&v, element, sizeof v);
        if (cached_ == nullptr || !(v == value_)) {
            Py_CLEAR(cached_);
            cached_ = PyFloat_FromDouble(v);
            value_ = v;
        }
        return cached_;
    }

private:
    PyObject *cached_ = nullptr;
    double value_ = 0.0;
};

enum Side { FLOAT64, OBJECT };

/* One operand of a binary loop. */
template <Side S>
struct Operand;

template <>
struct Operand<FLOAT64> {
    FloatOperand value;
    PyObject *at(const char *element) { return value.at(element); }
};

template <>
struct Operand<OBJECT> {
    PyObject *at(const char *element) { return operandAt(element); }
};

template <binaryfunc Op, Side A, Side B>
void binaryLoop(char **args, npy_intp const *dimensions, npy_intp const *steps, void *)
{
    Operand<A> first;
    Operand<B> second;
    const char *a = args[0], *b = args[1];
    char *out = args[2];
    for (npy_intp k = 0; k < dimensions[0]; ++k, a += steps[0], b += steps[1], out += steps[2]) {
        PyObject *x = first.at(a);
        PyObject *y = x != nullptr ? second.at(b) : nullptr;
        PyObject *result = y != nullptr ? Op(x, y) : nullptr;
        if (result == nullptr) return;
        storeResult(out, result);
    }
}

/* The products that build linear and quadratic terms in bulk, made here
 * as the generic operator makes them but without its dispatch or a float
 * object per element: a variable or linear term times a variable or linear
 * term (not two terms), and a number times a variable, a linear term or a
 * quadratic term. NULL for any other pair, which takes the generic road;
 * NULL with an exception when a term cannot be made. */
PyObject *bulkProduct(PyObject *x, PyObject *y)
{
    const bool xVar = Py_IS_TYPE(x, &quarvo_varType), yVar = Py_IS_TYPE(y, &quarvo_varType);
    if (xVar && yVar) return quadterm_fill(x, y, 1.0);
    /* The term's variable goes first; the quadratic term orders the pair. */
    if (yVar && Py_IS_TYPE(x, &quarvo_lintermType)) {
        const linterm_s *t = reinterpret_cast<const linterm_s *>(x);
        return quadterm_fill(t->var, y, t->coef);
    }
    if (xVar && Py_IS_TYPE(y, &quarvo_lintermType)) {
        const linterm_s *t = reinterpret_cast<const linterm_s *>(y);
        return quadterm_fill(t->var, x, t->coef);
    }
    return nullptr;
}

PyObject *scaledTerm(PyObject *o, const char *element)
{
    double v;
    memcpy(&v, element, sizeof v);
    if (Py_IS_TYPE(o, &quarvo_quadtermType)) {
        const quadterm_s *t = reinterpret_cast<const quadterm_s *>(o);
        return quadterm_fill(t->var1, t->var2, v * t->coef);
    }
    if (Py_IS_TYPE(o, &quarvo_lintermType)) {
        const linterm_s *t = reinterpret_cast<const linterm_s *>(o);
        return linterm_fill(t->var, v * t->coef);
    }
    if (Py_IS_TYPE(o, &quarvo_varType)) {
        if (v == 0.0) return PyFloat_FromDouble(0.0);
        return v == 1.0 ? Py_NewRef(o) : linterm_fill(o, v);
    }
    return nullptr;
}

/* binaryLoop for multiply, with the bulk products first. */
template <Side A, Side B>
void multiplyLoop(char **args, npy_intp const *dimensions, npy_intp const *steps, void *)
{
    Operand<A> first;
    Operand<B> second;
    const char *a = args[0], *b = args[1];
    char *out = args[2];
    const npy_intp n = dimensions[0];
    for (npy_intp k = 0; k < n; ++k, a += steps[0], b += steps[1], out += steps[2]) {
        if constexpr (A == OBJECT) qvr_prefetch_ahead(a, steps[0], k, n);
        if constexpr (B == OBJECT) qvr_prefetch_ahead(b, steps[1], k, n);
        PyObject *result = nullptr;
        if constexpr (A == OBJECT && B == OBJECT) {
            result = bulkProduct(operandAt(a), operandAt(b));
        } else if constexpr (A == FLOAT64) {
            result = scaledTerm(operandAt(b), a);
        } else {
            result = scaledTerm(operandAt(a), b);
        }
        if (result == nullptr) {
            if (PyErr_Occurred()) return;
            PyObject *x = first.at(a);
            PyObject *y = x != nullptr ? second.at(b) : nullptr;
            result = y != nullptr ? general_mul(x, y) : nullptr;
            if (result == nullptr) return;
        }
        storeResult(out, result);
    }
}

template <unaryfunc Op>
void unaryLoop(char **args, npy_intp const *dimensions, npy_intp const *steps, void *)
{
    const char *a = args[0];
    char *out = args[1];
    for (npy_intp k = 0; k < dimensions[0]; ++k, a += steps[0], out += steps[1]) {
        PyObject *result = Op(operandAt(a));
        if (result == nullptr) return;
        storeResult(out, result);
    }
}

template <int Code>
PyObject *compare(PyObject *lhs, PyObject *rhs)
{
    return make_constraint(lhs, rhs, Code);
}

/* The three forms of one operation: float64 first, object first, two
 * objects. */
struct Forms {
    PyUFuncGenericFunction fo, of, oo;
};

template <binaryfunc Op>
constexpr Forms forms()
{
    return {binaryLoop<Op, FLOAT64, OBJECT>, binaryLoop<Op, OBJECT, FLOAT64>, binaryLoop<Op, OBJECT, OBJECT>};
}

/* Operand and result classes of the table. */
enum { T_FLOAT64 = 0, T_VAR = 1, T_EXPR = 2, T_CONSTRAINT = 3, T_NONE = -1 };

struct LoopEntry {
    int firstLow, firstHigh;
    int secondLow, secondHigh; /* T_NONE, T_NONE for a unary ufunc */
    int result;
    const char *names[4];      /* ended by NULL */
    PyUFuncGenericFunction loops[4];
};

constexpr Forms kLe = forms<compare<Py_LE>>(), kEq = forms<compare<Py_EQ>>(), kGe = forms<compare<Py_GE>>();
constexpr Forms kAdd = forms<general_add>(), kSub = forms<general_sub>();
constexpr Forms kMul = {multiplyLoop<FLOAT64, OBJECT>, multiplyLoop<OBJECT, FLOAT64>, multiplyLoop<OBJECT, OBJECT>};
constexpr Forms kDiv = forms<general_div>(), kPow = forms<general_pow>();
constexpr Forms kAnd = forms<general_and>(), kOr = forms<general_or>();

/* The registrations, in order; a first index of -1 ends the table. "V, E"
 * stands for npvar to npexpr. */
const LoopEntry kLoopTable[] = {
    {T_VAR, T_EXPR, T_FLOAT64, T_FLOAT64, T_CONSTRAINT, {"less_equal", "equal", "greater_equal"}, {kLe.of, kEq.of, kGe.of}},
    {T_FLOAT64, T_FLOAT64, T_VAR, T_EXPR, T_CONSTRAINT, {"less_equal", "equal", "greater_equal"}, {kLe.fo, kEq.fo, kGe.fo}},
    {T_VAR, T_EXPR, T_VAR, T_EXPR, T_CONSTRAINT, {"less_equal", "equal", "greater_equal"}, {kLe.oo, kEq.oo, kGe.oo}},
    {T_FLOAT64, T_FLOAT64, T_VAR, T_EXPR, T_EXPR, {"add", "subtract"}, {kAdd.fo, kSub.fo}},
    {T_VAR, T_EXPR, T_FLOAT64, T_FLOAT64, T_EXPR, {"add", "subtract"}, {kAdd.of, kSub.of}},
    {T_VAR, T_EXPR, T_VAR, T_EXPR, T_EXPR, {"add", "subtract"}, {kAdd.oo, kSub.oo}},
    {T_VAR, T_EXPR, T_NONE, T_NONE, T_EXPR, {"negative"}, {unaryLoop<general_neg>}},
    {T_FLOAT64, T_FLOAT64, T_VAR, T_EXPR, T_EXPR, {"multiply"}, {kMul.fo}},
    {T_VAR, T_EXPR, T_FLOAT64, T_FLOAT64, T_EXPR, {"multiply"}, {kMul.of}},
    {T_VAR, T_EXPR, T_VAR, T_EXPR, T_EXPR, {"multiply"}, {kMul.oo}},
    {T_VAR, T_EXPR, T_FLOAT64, T_FLOAT64, T_EXPR, {"divide", "true_divide"}, {kDiv.of, kDiv.of}},
    {T_FLOAT64, T_FLOAT64, T_VAR, T_EXPR, T_EXPR, {"divide", "true_divide"}, {kDiv.fo, kDiv.fo}},
    {T_VAR, T_EXPR, T_VAR, T_EXPR, T_EXPR, {"divide", "true_divide"}, {kDiv.oo, kDiv.oo}},
    {T_VAR, T_EXPR, T_FLOAT64, T_FLOAT64, T_EXPR, {"power"}, {kPow.of}},
    {T_FLOAT64, T_FLOAT64, T_VAR, T_EXPR, T_EXPR, {"power"}, {kPow.fo}},
    {T_VAR, T_EXPR, T_VAR, T_EXPR, T_EXPR, {"power"}, {kPow.oo}},
    {T_VAR, T_EXPR, T_NONE, T_NONE, T_EXPR, {"square"}, {unaryLoop<general_sqr>}},
    {T_FLOAT64, T_FLOAT64, T_VAR, T_EXPR, T_EXPR, {"bitwise_and"}, {kAnd.fo}},
    {T_VAR, T_EXPR, T_FLOAT64, T_FLOAT64, T_EXPR, {"bitwise_and"}, {kAnd.of}},
    {T_VAR, T_EXPR, T_VAR, T_EXPR, T_EXPR, {"bitwise_and"}, {kAnd.oo}},
    {T_FLOAT64, T_FLOAT64, T_VAR, T_EXPR, T_EXPR, {"bitwise_or"}, {kOr.fo}},
    {T_VAR, T_EXPR, T_FLOAT64, T_FLOAT64, T_EXPR, {"bitwise_or"}, {kOr.of}},
    {T_VAR, T_EXPR, T_VAR, T_EXPR, T_EXPR, {"bitwise_or"}, {kOr.oo}},
    {T_NONE, T_NONE, T_NONE, T_NONE, T_NONE, {nullptr}, {nullptr}},
};

/* The ufunc of that name in NumPy; a new reference, or NULL with an error
 * when NumPy has no such ufunc. */
PyUFuncObject *ufuncNamed(PyObject *numpy, const char *name)
{
    PyObject *u = PyObject_GetAttrString(numpy, name);
    if (u == nullptr) return nullptr;
    if (!PyObject_TypeCheck(u, &PyUFunc_Type)) {
        PyErr_Format(PyExc_TypeError, "numpy.%s is not a ufunc", name);
        Py_DECREF(u);
        return nullptr;
    }
    return reinterpret_cast<PyUFuncObject *>(u);
}

int registerEntry(PyObject *numpy, const LoopEntry &entry, const int (&typenum)[4])
{
    const bool unary = entry.secondLow == T_NONE;
    for (int n = 0; entry.names[n] != nullptr; ++n) {
        PyUFuncObject *ufunc = ufuncNamed(numpy, entry.names[n]);
        if (ufunc == nullptr) return -1;
        int rc = 0;
        for (int i = entry.firstLow; i <= entry.firstHigh && rc == 0; ++i) {
            for (int j = entry.secondLow; j <= entry.secondHigh && rc == 0; ++j) {
                const int user = typenum[i > j ? i : j];
                const int binary[3] = {typenum[i], j >= 0 ? typenum[j] : 0, typenum[entry.result]};
                const int single[2] = {typenum[i], typenum[entry.result]};
                rc = PyUFunc_RegisterLoopForType(ufunc, user, entry.loops[n], unary ? single : binary, nullptr);
            }
        }
        Py_DECREF(ufunc);
        if (rc != 0) return -1;
    }
    return 0;
}

} // namespace

int qvr_np_register_loops(int npvar, int npexpr, int npconstraint)
{
    PyObject *numpy = PyImport_ImportModule("numpy");
    if (numpy == nullptr) return -1;
    const int typenum[4] = {NPY_DOUBLE, npvar, npexpr, npconstraint};
    int rc = 0;
    for (const LoopEntry *e = kLoopTable; e->firstLow != T_NONE && rc == 0; ++e) rc = registerEntry(numpy, *e, typenum);
    Py_DECREF(numpy);
    return rc;
}
