/*
 * npAggregates.cpp -- Sum, Prod, And, Or and Dot: one fold over a
 * collection in any form Python code makes one, from None, with the
 * in-place generic operation (the tensor product for Dot). Sum adds into
 * one expression in place once it has one.
 */
#include "npAggregates.h"

#include <string.h>

#include "../core/coreExceptions.h"
#include "../core/coreNumpyApi.h"
#include "../core/coreParse.h"
#include "../model/modelExprMaps.h"
#include "../model/modelExpression.h"
#include "../model/modelGeneral.h"
#include "../model/modelLinterm.h"
#include "../model/modelOperands.h"
#include "../model/modelQuadterm.h"
#include "../model/modelVar.h"
#include "npDot.h"
#include "npDtypes.h"
#include "npQuadForm.h"

namespace {

/* Kinds of elements the fast path of Sum adds in place. */
enum SumKind { SUM_LINTERM, SUM_VAR, SUM_QUADTERM, SUM_EXPRESSION, SUM_NUMBER, SUM_KINDS };

bool isSumKind(int kind, PyObject *o)
{
    switch (kind) {
    case SUM_LINTERM: return qvr_is_linterm(o);
    case SUM_VAR: return qvr_is_var(o);
    case SUM_QUADTERM: return qvr_is_quadterm(o);
    case SUM_EXPRESSION: return qvr_is_expression(o);
    default: return isNumericScalar(o) != 0;
    }
}

struct Fold;
/* One step: the new accumulator from the old one (a reference the step
 * does not take) and the element; NULL with an exception. */
using Step = PyObject *(*)(Fold &fold, PyObject *acc, PyObject *element, bool last);

struct Fold {
    Step step;
    binaryfunc operation; /* Prod, And, Or */
    PyObject *out;        /* Dot: for the last element; NULL for none */
    /* Sum: the kinds in the order they are tried, with their hit counts,
     * and whether the accumulator is an expression of the fold's own. */
    int order[SUM_KINDS] = {SUM_LINTERM, SUM_VAR, SUM_QUADTERM, SUM_EXPRESSION, SUM_NUMBER};
    uint64_t hits[SUM_KINDS] = {0, 0, 0, 0, 0};
    bool fast = false;
    /* Sum over an array: its number of elements, room for whose terms the
     * quadratic log takes at the first quadratic term; then 0. */
    size_t reserve = 0;
};

PyObject *genericStep(Fold &fold, PyObject *acc, PyObject *element, bool)
{
    return fold.operation(acc, element);
}

PyObject *dotStep(Fold &fold, PyObject *acc, PyObject *element, bool last)
{
    return tensor_mult(acc, element, last ? fold.out : nullptr);
}

/* Adds an element of the kind into the expression acc in place. */
int addInPlace(PyObject *acc, int kind, PyObject *e)
{
    switch (kind) {
    case SUM_NUMBER: qvr_expr(acc)->constant += qvr_number_value(e); return 0;
    case SUM_VAR: return expression_addToLinTerm(acc, e, 1.0);
    case SUM_LINTERM: {
        const linterm_s *t = reinterpret_cast<linterm_s *>(e);
        return expression_addToLinTerm(acc, t->var, t->coef);
    }
    case SUM_QUADTERM: {
        const quadterm_s *t = reinterpret_cast<quadterm_s *>(e);
        return expression_addToQuadTerm(acc, t->var1, t->var2, t->coef);
    }
    default: {
        PyObject *r = expression_iadd(acc, e);
        if (r == nullptr) return -1;
        Py_DECREF(r); /* acc itself: the sum of two expressions is made in place */
        return 0;
    }
    }
}

/* The kind at position i has one more hit: it moves in front of the run of
 * kinds just before it that have fewer hits. */
void promote(Fold &fold, int i)
{
    const uint64_t count = ++fold.hits[fold.order[i]];
    int j = i;
    while (j > 0 && fold.hits[fold.order[j - 1]] < count) --j;
    if (j != i) {
        const int t = fold.order[i];
        fold.order[i] = fold.order[j];
        fold.order[j] = t;
    }
}

PyObject *sumStep(Fold &fold, PyObject *acc, PyObject *element, bool)
{
    if (fold.fast) {
        for (int i = 0; i < SUM_KINDS; ++i) {
            if (!isSumKind(fold.order[i], element)) continue;
            if (addInPlace(acc, fold.order[i], element) != 0) return nullptr;
            if (fold.order[i] == SUM_QUADTERM && fold.reserve != 0) {
                quadmap_reserve(qvr_expr(acc)->quad, fold.reserve);
                fold.reserve = 0;
            }
            promote(fold, i);
            return Py_NewRef(acc);
        }
        fold.fast = false;
    }
    PyObject *result = general_iadd(acc, element);
    if (result != nullptr && qvr_is_expression(result)) {
        /* Added into in place from here on: it must be the fold's own. */
        if (Py_REFCNT(result) > 1) Py_SETREF(result, expression_copy(result, 1.0));
        fold.fast = result != nullptr;
    }
    return result;
}

/* Walks the elements of a collection, each with whether it is the last. */
class Walker {
public:
    explicit Walker(Fold &fold) : fold_(fold), acc_(Py_NewRef(Py_None)) {}
    ~Walker() { Py_XDECREF(acc_); }
    Walker(const Walker &) = delete;
    Walker &operator=(const Walker &) = delete;

    /* The accumulator, taken by the caller; NULL when the walk failed. */
    PyObject *take()
    {
        PyObject *a = acc_;
        acc_ = nullptr;
        return a;
    }

    int collection(PyObject *c)
    {
        if (PyDict_Check(c)) {
            PyObject *values = PyDict_Values(c);
            if (values == nullptr) return -1;
            const int rc = items(values);
            Py_DECREF(values);
            return rc;
        }
        if (PyTuple_Check(c) || PyList_Check(c)) return items(c);
        if (PyArray_Check(c)) {
            /* A float64 array of the other byte order is still float64. */
            PyArrayObject *a = npInMachineOrder(c);
            if (a == nullptr) return -1;
            const int rc = array(a);
            Py_DECREF(a);
            return rc;
        }
        if (PySequence_Check(c)) {
            PyObject *fast = PySequence_Fast(c, "Cannot iterate over sequence");
            if (fast == nullptr) return -1;
            const int rc = items(fast);
            Py_DECREF(fast);
            return rc;
        }
        if (PyIter_Check(c)) return iterator(c);
        if (c != Py_None && qvr_kind_of(c) < 0) {
            PyErr_SetString(qpy_model_exc, "Invalid object in Sum or Prod operators");
            return -1;
        }
        return element(c, true);
    }

private:
    int element(PyObject *e, bool last)
    {
        if (e == Py_None) return 0;
        PyObject *next = fold_.step(fold_, acc_, e, last);
        if (next == nullptr) return -1;
        Py_SETREF(acc_, next);
        return 0;
    }

    /* A list or tuple: read by index, each item held while it is used (an
     * operation may run code that changes the list). */
    int items(PyObject *seq)
    {
        const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
        if (n < 0) {
            PyErr_SetString(qpy_model_exc, "Invalid sequence of objects");
            return -1;
        }
        for (Py_ssize_t k = 0; k < PySequence_Fast_GET_SIZE(seq); ++k) {
            PyObject *item = Py_NewRef(PySequence_Fast_GET_ITEM(seq, k));
            const int rc = element(item, k == PySequence_Fast_GET_SIZE(seq) - 1);
            Py_DECREF(item);
            if (rc != 0) return -1;
        }
        return 0;
    }

    /* Items of an iterator, one read ahead to know the last. */
    int iterator(PyObject *it)
    {
        PyObject *current = PyIter_Next(it);
        while (current != nullptr) {
            PyObject *ahead = PyIter_Next(it);
            if (ahead == nullptr && PyErr_Occurred()) {
                Py_DECREF(current);
                return -1;
            }
            const int rc = element(current, ahead == nullptr);
            Py_DECREF(current);
            if (rc != 0) {
                Py_XDECREF(ahead);
                return -1;
            }
            current = ahead;
        }
        return PyErr_Occurred() ? -1 : 0;
    }

    /* Elements in memory order: objects of object, npvar and npexpr arrays
     * themselves, float64, int32 and bool elements as floats. */
    int array(PyArrayObject *a)
    {
        const int typenum = PyArray_DESCR(a)->type_num;
        const bool objects = typenum == NPY_OBJECT || qvr_np_is_object_dtype(typenum, false);
        if (!objects && typenum != NPY_DOUBLE && typenum != NPY_INT && typenum != NPY_BOOL) {
            PyErr_SetString(qpy_model_exc, "Incorrect objects used in Sum, Dot, Prod, or aggregate functions");
            return -1;
        }
        const npy_intp size = PyArray_SIZE(a);
        if (size == 0) return 0;
        fold_.reserve = static_cast<size_t>(size);
        NpyIter *iter = NpyIter_New(a, NPY_ITER_READONLY | NPY_ITER_REFS_OK | NPY_ITER_EXTERNAL_LOOP, NPY_KEEPORDER,
                                    NPY_NO_CASTING, nullptr);
        if (iter == nullptr) return -1;
        NpyIter_IterNextFunc *next = NpyIter_GetIterNext(iter, nullptr);
        int rc = next != nullptr ? 0 : -1;
        char **at = NpyIter_GetDataPtrArray(iter);
        const npy_intp *stride = NpyIter_GetInnerStrideArray(iter);
        const npy_intp *count = NpyIter_GetInnerLoopSizePtr(iter);
        npy_intp k = 0;
        while (rc == 0) {
            const char *p = at[0];
            const npy_intp inner = *count;
            for (npy_intp i = 0; rc == 0 && i < inner;) {
                const npy_intp quick = objects ? quadraticRun(p, stride[0], inner - i) : 0;
                if (quick != 0) {
                    if (quick < 0) rc = -1;
                    else {
                        i += quick;
                        k += quick;
                        p += quick * stride[0];
                    }
                    continue;
                }
                PyObject *e = arrayElement(typenum, objects, p);
                rc = e != nullptr ? element(e, k == size - 1) : -1;
                Py_XDECREF(e);
                ++i;
                ++k;
                p += stride[0];
            }
            if (rc != 0 || k >= size) break;
            if (!next(iter)) rc = -1;
        }
        NpyIter_Deallocate(iter);
        return rc;
    }

    /* A quadratic term Sum adds into its own expression, as its step
     * would, without the step's dispatch: what an array of products holds
     * by the million. 1 when added, 0 for any other element or fold,
     * which takes the step, -1 with the exception of a failed addition. */
    int quadraticTerm(const char *at)
    {
        if (fold_.step != sumStep || !fold_.fast) return 0;
        PyObject *o;
        memcpy(&o, at, sizeof o);
        if (o == nullptr || !Py_IS_TYPE(o, &quarvo_quadtermType)) return 0;
        const quadterm_s *t = reinterpret_cast<const quadterm_s *>(o);
        if (expression_addToQuadTerm(acc_, t->var1, t->var2, t->coef) != 0) return -1;
        if (fold_.reserve != 0) {
            quadmap_reserve(qvr_expr(acc_)->quad, fold_.reserve);
            fold_.reserve = 0;
        }
        return 1;
    }

    /* The run of quadratic terms of up to n elements from at on, each
     * added as quadraticTerm adds it: the number taken (0 for an element
     * or a fold the run does not take), or -1 with the exception of a
     * failed addition. Terms go one by one until the expression has its
     * quadratic map, which the first nonzero one makes, then in bulk. */
    npy_intp quadraticRun(const char *at, npy_intp stride, npy_intp n)
    {
        npy_intp taken = 0;
        while (taken < n && (fold_.step != sumStep || !fold_.fast || qvr_expr(acc_)->quad == nullptr)) {
            const int one = quadraticTerm(at + taken * stride);
            if (one <= 0) return one < 0 ? -1 : taken;
            ++taken;
        }
        if (taken == n) return taken;
        expression_s *e = qvr_expr(acc_);
        if (fold_.reserve != 0) {
            quadmap_reserve(e->quad, fold_.reserve);
            fold_.reserve = 0;
        }
        const ptrdiff_t more =
            quadmap_append_terms(e->quad, at + taken * stride, stride, static_cast<size_t>(n - taken), e->quadvars);
        if (more < 0) return qvr_amend_failed("Cannot amend quadratic expression");
        return taken + more;
    }

    static PyObject *arrayElement(int typenum, bool objects, const char *at)
    {
        if (objects) {
            PyObject *o;
            memcpy(&o, at, sizeof o);
            return Py_NewRef(o != nullptr ? o : Py_None);
        }
        double v;
        if (typenum == NPY_DOUBLE) {
            memcpy(&v, at, sizeof v);
        } else if (typenum == NPY_INT) {
            npy_int i;
            memcpy(&i, at, sizeof i);
            v = i;
        } else {
            v = *reinterpret_cast<const npy_bool *>(at) ? 1.0 : 0.0;
        }
        return PyFloat_FromDouble(v);
    }

    Fold &fold_;
    PyObject *acc_;
};

/* The fold over the arguments: one argument is the collection, several
 * are. The accumulator (None when there was no element), or NULL. */
PyObject *fold(Fold &f, PyObject *args)
{
    Walker walker(f);
    PyObject *collection = PyTuple_GET_SIZE(args) == 1 ? PyTuple_GET_ITEM(args, 0) : args;
    if (walker.collection(collection) != 0) return nullptr;
    return walker.take();
}

/* The accumulator, or for no element the value empty() makes: made only
 * then, so that a fold with a result leaves nothing behind. */
template <class Make>
PyObject *resultOr(PyObject *acc, Make &&empty)
{
    if (acc != Py_None) return acc;
    Py_DECREF(acc);
    return empty();
}

PyObject *zero()
{
    return PyFloat_FromDouble(0.0);
}

PyObject *trueObject()
{
    return Py_NewRef(Py_True);
}

int settleOne(PyObject *o)
{
    return o != nullptr && qvr_is_expression(o) && qvr_expr(o)->quad != nullptr ? quadmap_settle(qvr_expr(o)->quad)
                                                                                 : 0;
}

/* Every expression among the elements of an array of objects. */
int settleElements(PyArrayObject *a)
{
    if (!qvr_np_is_object_dtype(PyArray_DESCR(a)->type_num, false)) return 0;
    return eachElement(
        a,
        [](char *p) {
            PyObject *o;
            memcpy(&o, p, sizeof o);
            return settleOne(o);
        },
        false);
}

/* The fold's result with the quadratic terms added in place, which wait
 * in the maps' logs, merged (those of the expressions in an array Dot
 * gives too): here a failure can still be the fold's. NULL (the result
 * released) with the exception. */
PyObject *settled(PyObject *acc)
{
    if (acc == nullptr) return nullptr;
    const int rc = PyArray_Check(acc) ? settleElements(reinterpret_cast<PyArrayObject *>(acc)) : settleOne(acc);
    if (rc != 0) Py_CLEAR(acc);
    return acc;
}

PyObject *logicalFold(PyObject *args, binaryfunc operation)
{
    Fold f{genericStep, operation, nullptr};
    PyObject *acc = fold(f, args);
    return acc != nullptr ? resultOr(acc, trueObject) : nullptr;
}

} // namespace

PyObject *quarvomod_Sum(PyObject *, PyObject *args)
{
    Fold f{sumStep, nullptr, nullptr};
    PyObject *acc = fold(f, args);
    if (acc == nullptr) return nullptr;
    if (settled(acc) == nullptr) return nullptr;
    if (acc != Py_None && !isNumericScalar(acc)) return acc;
    PyObject *e = expression_base();
    if (e != nullptr && acc != Py_None) qvr_expr(e)->constant = qvr_number_value(acc);
    Py_DECREF(acc);
    return e;
}

PyObject *quarvomod_Prod(PyObject *, PyObject *args)
{
    Fold f{genericStep, general_imul, nullptr};
    PyObject *acc = fold(f, args);
    return acc != nullptr ? resultOr(acc, zero) : nullptr;
}

PyObject *quarvomod_And(PyObject *, PyObject *args)
{
    return logicalFold(args, general_iand);
}

PyObject *quarvomod_Or(PyObject *, PyObject *args)
{
    return logicalFold(args, general_ior);
}

PyObject *quarvomod_Dot(PyObject *, PyObject *args, PyObject *kwargs)
{
    static const char *const keywords[] = {"out", nullptr};
    PyObject *out = nullptr;
    if (!parseKeywordArgs(kwargs, "|O", keywords, &out)) return nullptr;
    if ((out == nullptr || out == Py_None) && PyTuple_GET_SIZE(args) == 3) {
        PyObject *form;
        if (qvr_dot_quadratic_form(PyTuple_GET_ITEM(args, 0), PyTuple_GET_ITEM(args, 1), PyTuple_GET_ITEM(args, 2),
                                   &form) != 0)
            return form;
    }
    Fold f{dotStep, nullptr, out == Py_None ? nullptr : out};
    PyObject *acc = settled(fold(f, args));
    return acc != nullptr ? resultOr(acc, zero) : nullptr;
}
