/*
 * problemEvaluate.cpp -- evaluation of modelling objects: the walk over the
 * arguments and their containers, and the value of a variable, term or
 * expression. Nonlinear nodes are evaluated in modelEvalNonlin.cpp.
 */
#include "problemEvaluate.h"

#include <string.h>

#include "../core/coreAllocator.h"
#include "../core/coreErrors.h"
#include "../core/coreExceptions.h"
#include "../core/coreNumpyApi.h"
#include "../core/coreParse.h"
#include "../core/coreRecord.h"
#include "../maps/idMaps.h"
#include "../model/modelExprMaps.h"
#include "../model/modelExpression.h"
#include "../model/modelLinmaps.h"
#include "../model/modelLinterm.h"
#include "../model/modelNonlin.h"
#include "../model/modelOperands.h"
#include "../model/modelQuadterm.h"
#include "../model/modelVar.h"
#include "problemConvert.h"
#include "problemModelling.h"
#include "problemType.h"
#include "qvrx.h"

// Defined in problemEvalNonlin.cpp. It and evaluate_object call each other, and the depth that
// goes down by one per level of arguments is what ends the recursion.
int qvr_evaluate_node(PyObject *node, evaluation_context *context, int depth, double *value);

namespace {

const char kDepth[] = "Evaluation of expression exceeded recursion depth limit";

int depthExceeded()
{
    PyErr_SetString(PyExc_RuntimeError, kDepth);
    return -1;
}

// Finds a variable's value in one of two places: by column position in the array of values, or
// with the variable itself as the key of the user's dictionary.
int variableValue(PyObject *x, evaluation_context *context, double *value)
{
    if (context->array_mode) {
        int64_t index = -1;
        problem_s *p = context->problem;
        // The order matters: the problem and its map are tested before the lookup uses them, and
        // the index is checked against the length of the array before it is used to read from it.
        if (p == nullptr || p->varmap == nullptr || rowcolmap_get(p->varmap, var_id(x), &index) != 0 || index < 0 ||
            index >= context->count) {
            PyErr_SetString(qpy_model_exc, "Object does not belong to problem or cannot be identified within expression");
            return -1;
        }
        *value = context->values[index];
        return 0;
    }
    // The entry is a borrowed reference. Null without an exception means that the key is missing;
    // if the lookup itself failed, its own exception is kept.
    PyObject *entry = PyDict_GetItemWithError(context->dictionary, x);
    if (entry == nullptr) {
        if (!PyErr_Occurred()) PyErr_SetString(qpy_model_exc, "Variable has no value");
        return -1;
    }
    *value = PyFloat_AsDouble(entry);
    // -1.0 is also a legal value, so it counts as a failure only when an exception is set.
    return *value == -1.0 && PyErr_Occurred() ? -1 : 0;
}

// Adds up the constant, the linear terms and the quadratic terms. For 3 + 2x + 4xy with x = 2 and
// y = 5 the total goes from 3 to 7 to 47.
int expressionValue(expression_s *e, evaluation_context *context, double *value)
{
    double total = e->constant;
    int rc = qvr_each_lin(e->lin, [&](PyObject *v, double c) {
        double x;
        if (variableValue(v, context, &x) != 0) return -1;
        total += x * c;
        return 0;
    });
    if (rc != 0) return -1;
    // The quadratic part is a map of maps: a first variable leads to the linear map of its
    // partners and coefficients. The value of the first variable is looked up once and serves for
    // its whole inner map.
    rc = qvr_each_quad(e->quad, [&](PyObject *u, linmap *inner) {
        double xu;
        if (variableValue(u, context, &xu) != 0) return -1;
        return qvr_each_lin(inner, [&](PyObject *w, double c) {
            // In a square both variables are the same, so the value already found is used again.
            // With x = 3 and coefficient 2 this adds 3 * 2 * 3 = 18.
            double xw = xu;
            if (var_id(w) != var_id(u) && variableValue(w, context, &xw) != 0) return -1;
            total += xu * c * xw;
            return 0;
        });
    });
    if (rc != 0) return -1;
    *value = total;
    return 0;
}

// Takes over the reference to a half-built result and drops it, so callers can give up in one
// statement. The exception must already be set.
PyObject *evaluationFailed(PyObject *partial)
{
    Py_XDECREF(partial);
    return nullptr;
}

/* A new list or tuple of the values of the items of a list or tuple. */
PyObject *evaluateItems(PyObject *items, bool tuple, evaluation_context *context, int mode, int depth)
{
    const Py_ssize_t size = PySequence_Fast_GET_SIZE(items);
    PyObject *result = tuple ? PyTuple_New(size) : PyList_New(size);
    if (result == nullptr) return nullptr;
    for (Py_ssize_t i = 0; i < size; ++i) {
        // An item may be a container itself, which is why this goes back to evaluate_argument, one
        // level deeper. The result has the same nesting as the input.
        PyObject *v = evaluate_argument(PySequence_Fast_GET_ITEM(items, i), context, mode, depth - 1);
        // The slots not yet filled are null, which lists and tuples accept when they are freed.
        if (v == nullptr) return evaluationFailed(result);
        // Both macros take over the reference to v, so it must not be released here.
        if (tuple)
            PyTuple_SET_ITEM(result, i, v);
        else
            PyList_SET_ITEM(result, i, v);
    }
    return result;
}

// Gives a new dictionary with the same keys, in which the items are replaced by their values; the
// input is left unchanged.
PyObject *evaluateDict(PyObject *dict, evaluation_context *context, int mode, int depth)
{
    PyObject *result = PyDict_New();
    if (result == nullptr) return nullptr;
    Py_ssize_t pos = 0;
    PyObject *key, *item;
    while (PyDict_Next(dict, &pos, &key, &item)) {
        /* The walk may run Python code (a user function); hold what it
         * reads while it does. */
        Py_INCREF(key);
        Py_INCREF(item);
        PyObject *v = evaluate_argument(item, context, mode, depth - 1);
        // Unlike the list and tuple macros, PyDict_SetItem takes references of its own, so v is
        // released below on success as well as on failure.
        const int rc = v != nullptr ? PyDict_SetItem(result, key, v) : -1;
        Py_DECREF(key);
        Py_DECREF(item);
        Py_XDECREF(v);
        if (rc != 0) return evaluationFailed(result);
    }
    return result;
}

// Judges by the scalar type behind the dtype, not by the elements. An array of plain float64 is
// refused, while an object array that holds floats is accepted.
bool isEvaluableArray(PyArrayObject *array)
{
    PyTypeObject *scalar = PyArray_DESCR(array)->typeobj;
    return scalar == &PyObjectArrType_Type || scalar == &quarvo_varType || scalar == &quarvo_lintermType ||
           scalar == &quarvo_quadtermType || scalar == &quarvo_expressionType || scalar == &quarvo_nonlinType;
}

/* A new float64 array of the shape, filled in the array's memory order. */
PyObject *evaluateArray(PyArrayObject *array, evaluation_context *context, int depth)
{
    if (!isEvaluableArray(array)) {
        PyErr_SetString(qpy_interf_exc, "quarvo.evaluate() requires one or more Python objects;\nNumPy arrays must be "
                                        "of dtype quarvo.npvar, quarvo.npexpr, or quarvo.npconstraint.");
        return nullptr;
    }
    // The null second operand, together with NPY_ITER_ALLOCATE, makes the iterator create the
    // result array itself; the second entry of types makes it float64.
    PyArrayObject *operands[2] = {array, nullptr};
    npy_uint32 flags[2] = {NPY_ITER_READONLY, NPY_ITER_WRITEONLY | NPY_ITER_ALLOCATE};
    PyArray_Descr *types[2] = {nullptr, PyArray_DescrFromType(NPY_DOUBLE)};
    if (types[1] == nullptr) return nullptr;
    // NPY_ITER_REFS_OK is needed because the elements are object references, and
    // NPY_ITER_ZEROSIZE_OK lets an empty array through. No external loop is asked for, so one step
    // of the iterator is one element.
    NpyIter *iter = NpyIter_MultiNew(2, operands, NPY_ITER_REFS_OK | NPY_ITER_ZEROSIZE_OK, NPY_KEEPORDER,
                                     NPY_NO_CASTING, flags, types);
    // The iterator does not take over this reference, so it is released whether or not the
    // iterator was created.
    Py_DECREF(types[1]);
    if (iter == nullptr) return nullptr;
    PyObject *result = reinterpret_cast<PyObject *>(NpyIter_GetOperandArray(iter)[1]);
    // The array was borrowed from the iterator; without a reference of our own it would go away
    // when the iterator is deallocated.
    Py_INCREF(result);
    int rc = 0;
    // The loop reads an element before it first advances, so an empty array must skip it. The
    // result is then an empty array, not an error.
    if (NpyIter_GetIterSize(iter) > 0) {
        NpyIter_IterNextFunc *next = NpyIter_GetIterNext(iter, nullptr);
        char **data = NpyIter_GetDataPtrArray(iter);
        if (next == nullptr) rc = -1;
        while (rc == 0) {
            /* Elements are object references, in object arrays and in the
             * module's own data types alike. */
            PyObject *element;
            memcpy(&element, data[0], sizeof element);
            double v;
            if (evaluate_object(element, context, depth - 1, &v) != 0) {
                rc = -1;
                break;
            }
            memcpy(data[1], &v, sizeof v);
            if (!next(iter)) break;
        }
    }
    if (NpyIter_Deallocate(iter) != NPY_SUCCEED) rc = -1;
    // Covers failures in the loop and in the deallocation alike, so a partly filled array is not
    // returned.
    if (rc != 0) Py_CLEAR(result);
    return result;
}

// Python's bool is a kind of int, so True passes as an index too.
bool isIndex(PyObject *obj)
{
    return PyLong_Check(obj) || npIsIntegerScalar(obj);
}

/* values[column] of the problem for a column index or name. */
PyObject *columnValue(PyObject *obj, evaluation_context *context, int columns)
{
    problem_s *p = context->problem;
    long long index = -1;
    if (isIndex(obj)) {
        int overflow = 0;
        PyObject *i = PyNumber_Index(obj);
        if (i == nullptr) return nullptr;
        // A number too large for 64 bits sets overflow and raises nothing. It is turned into -1
        // below, so 10**30 ends in the same out-of-range message as other bad indices.
        index = PyLong_AsLongLongAndOverflow(i, &overflow);
        Py_DECREF(i);
        if (index == -1 && PyErr_Occurred()) return nullptr;
        if (overflow != 0) index = -1;
    } else {
        Py_ssize_t size = 0;
        // For a str this call fills size; for bytes the next line does. Both lengths are in bytes,
        // as the comparison with strlen needs.
        const char *name = PyBytes_Check(obj) ? PyBytes_AS_STRING(obj) : PyUnicode_AsUTF8AndSize(obj, &size);
        if (PyBytes_Check(obj)) size = PyBytes_GET_SIZE(obj);
        if (name == nullptr) return nullptr;
        /* The library reads the name up to its first NUL. */
        if (strlen(name) != static_cast<size_t>(size)) {
            PyErr_SetString(PyExc_ValueError, "embedded null character");
            return nullptr;
        }
        // Starts out of range, so if the lookup reports success but leaves it negative, the test
        // below raises the error that names the column.
        int column = -1;
        if (QVRXgetindex(p->prob, QVRX_NAMES_COLUMNS, name, &column) != 0) {
            setQvrxErrIfNull(reinterpret_cast<PyObject *>(p), nullptr);
            return nullptr;
        }
        index = column;
    }
    // The index must fit both the problem and the array of values. With 5 columns 0 to 4 are
    // accepted, and -1 does not count from the end.
    if (index < 0 || index >= columns || index >= context->count) {
        /* Say which name or index: a user with many columns cannot guess. */
        if (isIndex(obj))
            PyErr_Format(qpy_interf_exc,
                         "Call to quarvo.problem.getSolution() contains an out-of-range index: column %R, the "
                         "problem has %d columns",
                         obj, columns);
        else
            PyErr_Format(qpy_interf_exc,
                         "Call to quarvo.problem.getSolution() contains an out-of-range index: no column is named %R",
                         obj);
        return nullptr;
    }
    return PyFloat_FromDouble(context->values[index]);
}

// Only a first filter. Strings pass as sequences, and evaluate_argument decides by its mode
// whether they are allowed.
bool isEvaluable(PyObject *obj)
{
    return PyTuple_Check(obj) || PyList_Check(obj) || PyDict_Check(obj) || PyArray_Check(obj) ||
           PySequence_Check(obj) || qvr_kind_of(obj) >= 0;
}

} // namespace

// Asks the nonlinear solver when the problem has nonlinear parts and that solver's object exists,
// and the optimizer otherwise. Gives 0 with count filled, or -1 with an exception.
int qvr_problem_column_count(problem_s *p, int *count)
{
    if (checkProblemIsInitialized(p) != 0) return -1;
    int rc;
    if ((p->nlcount != 0 || p->nlobjective != 0) && qvr_nl_state() != QVR_NL_ABSENT && p->slpprob != nullptr)
        rc = QSLPgetintattrib(p->slpprob, QSLP_IATTR_COLS, count);
    else
        rc = QVRXgetintattrib(p->prob, QVRX_IATTR_ORIGINALCOLS, count);
    if (rc == 0) return 0;
    setQvrxErrIfNull(reinterpret_cast<PyObject *>(p), nullptr);
    return -1;
}

// Gives the value of a single modelling object as a double; containers are refused. The value may
// be used only when the result is 0. At depth 1 a number or variable can still be evaluated, at 0
// nothing can.
int evaluate_object(PyObject *obj, evaluation_context *context, int depth, double *value)
{
    if (depth <= 0) return depthExceeded();
    switch (qvr_kind_of(obj)) {
    case QVR_KIND_NUMBER: *value = qvr_number_value(obj); return 0;
    case QVR_KIND_VAR: return variableValue(obj, context, value);
    case QVR_KIND_LINTERM: {
        const linterm_s *t = reinterpret_cast<const linterm_s *>(obj);
        double x;
        if (variableValue(t->var, context, &x) != 0) return -1;
        *value = t->coef * x;
        return 0;
    }
    case QVR_KIND_QUADTERM: {
        const quadterm_s *q = reinterpret_cast<const quadterm_s *>(obj);
        double x, y;
        if (variableValue(q->var1, context, &x) != 0) return -1;
        y = x;
        // For a square the second lookup is skipped and y keeps the value of x.
        if (var_id(q->var2) != var_id(q->var1) && variableValue(q->var2, context, &y) != 0) return -1;
        *value = q->coef * x * y;
        return 0;
    }
    case QVR_KIND_EXPRESSION: return expressionValue(qvr_expr(obj), context, value);
    // The depth is passed on unchanged, because the node lowers it itself when it evaluates its
    // arguments.
    case QVR_KIND_NONLIN: return qvr_evaluate_node(obj, context, depth, value);
    default: break;
    }
    PyErr_SetString(qpy_model_exc, "Evaluation of object of incorrect type");
    return -1;
}

// Returns a new reference shaped like the argument: tuples, lists and dictionaries keep their
// type, arrays become float64 arrays, other sequences become lists, and single objects become
// floats.
PyObject *evaluate_argument(PyObject *obj, evaluation_context *context, int mode, int depth)
{
    if (!isEvaluable(obj)) {
        PyErr_SetString(PyExc_RuntimeError, "Cannot evaluate object");
        return nullptr;
    }
    if (depth <= 0) {
        depthExceeded();
        return nullptr;
    }
    int columns = 0;
    // In this mode an index or name is checked against the number of columns. The count is taken
    // again at each level of nesting, since it is not part of the context.
    if (mode == QVR_EVAL_SOLUTION && qvr_problem_column_count(context->problem, &columns) != 0) return nullptr;
    if (PyTuple_Check(obj)) return evaluateItems(obj, true, context, mode, depth);
    if (PyDict_Check(obj)) return evaluateDict(obj, context, mode, depth);
    // Must come before the general sequence test, which an array would also pass and which would
    // turn it into a list.
    if (PyArray_Check(obj)) return evaluateArray(reinterpret_cast<PyArrayObject *>(obj), context, depth);
    if (PyList_Check(obj)) return evaluateItems(obj, false, context, mode, depth);
    // Text is kept out of the sequence branch: a string consists of strings of length one, so the
    // recursion would go on until the depth ran out.
    const bool text = PyUnicode_Check(obj) || PyBytes_Check(obj);
    if (!text && PySequence_Check(obj)) {
        PyObject *items = PySequence_Fast(obj, "Cannot evaluate type of sequence");
        if (items == nullptr) return nullptr;
        PyObject *result = evaluateItems(items, false, context, mode, depth);
        Py_DECREF(items);
        return result;
    }
    if (text && mode != QVR_EVAL_SOLUTION) {
        PyErr_SetString(qpy_interf_exc, "Call to quarvo.evaluate cannot contain strings as arguments");
        return nullptr;
    }
    // In this mode an integer is a column number and not a constant: 3 gives the value of column
    // 3, while in the other mode it evaluates to 3.0.
    if (mode == QVR_EVAL_SOLUTION && (text || isIndex(obj))) return columnValue(obj, context, columns);
    double value;
    if (evaluate_object(obj, context, depth, &value) != 0) return nullptr;
    return PyFloat_FromDouble(value);
}

// One argument gives its bare value, several give a tuple in the same order. Each argument starts
// with its own allowance of 64 levels.
PyObject *scan_args_expressions(PyObject *args, evaluation_context *context, int mode)
{
    const Py_ssize_t size = PyTuple_GET_SIZE(args);
    // Returns null without setting an exception, so the caller has to deal with an empty argument
    // list itself.
    if (size == 0) return nullptr;
    if (size == 1) return evaluate_argument(PyTuple_GET_ITEM(args, 0), context, mode, 64);
    PyObject *result = PyTuple_New(size);
    if (result == nullptr) return nullptr;
    for (Py_ssize_t i = 0; i < size; ++i) {
        PyObject *v = evaluate_argument(PyTuple_GET_ITEM(args, i), context, mode, 64);
        if (v == nullptr) return evaluationFailed(result);
        PyTuple_SET_ITEM(result, i, v);
    }
    return result;
}

// The positional arguments are the objects to evaluate; problem and solution can be given by
// keyword only. The work is to pick the source of the variables' values, then to let
// scan_args_expressions do the walk.
PyObject *quarvomod_evaluate(PyObject *, PyObject *args, PyObject *kwargs)
{
    static const char *const keywords[] = {"problem", "solution", nullptr};
    PyObject *problem = Py_None, *solution = Py_None;
    if (!parseKeywordArgs(kwargs, "|OO", keywords, &problem, &solution)) return nullptr;
    if (problem == Py_None && solution == Py_None) {
        PyErr_SetString(qpy_interf_exc, "quarvo.evaluate() requires at least one of the two arguments \"solution\" "
                                        "and \"problem\".\nSee the documentation of quarvo.evaluate for details.");
        return nullptr;
    }
    if (problem != Py_None && !PyObject_TypeCheck(problem, &quarvo_problemType)) {
        PyErr_SetString(qpy_interf_exc, "Argument \"problem\" must be an quarvo.problem object");
        return nullptr;
    }
    problem_s *p = problem != Py_None ? reinterpret_cast<problem_s *>(problem) : nullptr;
    int columns = 0;
    // This also runs when the values come from a dictionary, so a problem that is not initialized
    // is refused in that case too.
    if (p != nullptr && qvr_problem_column_count(p, &columns) != 0) return nullptr;
    // Starts in dictionary mode with no source of values; the branches below set either the
    // dictionary or the array with its length.
    evaluation_context context = {p, nullptr, 0, nullptr, 0};
    qo_TempArray<double> values;
    if (PyDict_Check(solution)) {
        context.dictionary = solution;
    } else if (solution == Py_None || PyList_Check(solution) || PyArray_Check(solution)) {
        if (p == nullptr) {
            PyErr_SetString(qpy_interf_exc,
                            "Argument \"problem\" is necessary when passing a list or NumPy array of variable values");
            return nullptr;
        }
        // Starting from the number of columns and not from -1 means the length is already fixed:
        // with 4 columns a list of 3 values is refused.
        int64_t length = columns;
        if (solution == Py_None) {
            // At least one element is requested, so a problem without columns does not ask for an
            // allocation of size zero.
            if (qo_alloc(values.cell(), static_cast<size_t>(columns > 0 ? columns : 1)) != 0) return PyErr_NoMemory();
            if (problem_spec_getSolution(p, values.get()) != 0) return nullptr;
        } else if (qo_convert(p, &length, solution, values, QO_DOUBLE) != 0) {
            return nullptr;
        }
        // The context only borrows this pointer. The array belongs to values, which must stay in
        // scope until the evaluation below has finished.
        context.values = values.get();
        context.count = columns;
        context.array_mode = 1;
    } else {
        PyErr_SetString(qpy_interf_exc, "Argument \"solution\" must be a dictionary, a list, or a one-dimensional "
                                        "NumPy array.\nSee the documentation for quarvo.evaluate");
        return nullptr;
    }
    /* Nothing to evaluate is the caller's error, not the library's. */
    if (PyTuple_GET_SIZE(args) == 0) {
        PyErr_SetString(qpy_interf_exc, "quarvo.evaluate() requires at least one object to evaluate");
        return nullptr;
    }
    PyObject *result = scan_args_expressions(args, &context, QVR_EVAL_OBJECTS);
    setQvrxErrIfNull(problem != Py_None ? problem : nullptr, result);
    return result;
}
