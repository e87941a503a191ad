/*
 * modelNonlin.cpp -- the type quarvo.nonlinear: its operator table, node
 * creation, argument access, the text form and the copy.
 *
 * Nodes take part in garbage collection: a node can hold a user's own
 * list (max over a list) or a callable, either of which can come to hold
 * the node, and a long chain of nested nodes is released without one C
 * frame per level.
 */
#include "modelNonlin.h"
#include "../core/coreExceptions.h"
#include "../core/coreNumpyApi.h"
#include "../core/coreTypes.h"
#include "modelConstraint.h"
#include "modelGeneral.h"
#include "modelOperands.h"
#include "modelSlots.h"

// Builds, prints and copies the nodes of nonlinear expression trees. Creation functions check
// their operands and end in nonlin_node, which stores an operator code and the argument object.
// That code then indexes the tables below, so their rows must stay in the order of the QVR_NL_
// codes. Printing and copying walk the tree by recursion, the first under a depth budget, the
// second under Python's recursion limit. Functions that receive a node allow for a missing
// argument, because a fresh node has none and the garbage collector can take it away.
const qvr_nl_operator printToolArray[QVR_NL_COUNT] = {
    {"+", -1, 0},       {"-", 2, 0},      {"-", 1, -1},    {"*", -1, 0},     {"/", 2, 0},
    {"**", 2, 0},       {"exp", 1, -1},   {"log", 1, -1},  {"log10", 1, -1}, {"sin", 1, -1},
    {"cos", 1, -1},     {"tan", 1, -1},   {"asin", 1, -1}, {"acos", 1, -1},  {"atan", 1, -1},
    {"max", -1, -1},    {"min", -1, -1},  {"abs", 1, -1},  {"sign", 1, -1},  {"erf", 1, -1},
    {"erfc", 1, -1},    {"sqrt", 1, -1},  {"and", -1, -1}, {"or", -1, -1},   {"pwl", -1, -1},
    {"user", -1, -1},   {"user", -1, -1}, {"user", -1, -1},
};

// Codes 0 to 5 share 31, codes 6 to 24 share 12 and the three user codes share 11, so this value
// alone does not identify an operator; py_to_slp_fun has to be read at the same index.
const int py_to_slp_op[QVR_NL_COUNT] = {31, 31, 31, 31, 31, 31, 12, 12, 12, 12, 12, 12, 12, 12,
                                        12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 11, 11, 11};

// The values are not unique: min and and both give 33, max and or both give 34, and the user codes
// all give 0. An operator code therefore cannot be recovered from this table.
const int py_to_slp_fun[QVR_NL_COUNT] = {5,  6,  1,  3,  4,  2,  16, 15, 14, 27, 28, 29, 30, 31,
                                         32, 34, 33, 17, 46, 49, 50, 18, 33, 34, 35, 0,  0,  0};

namespace {

const char kInvalidUnary[] = "Invalid unary nonlinear expression";
const char kInvalidBinary[] = "Invalid binary nonlinear expression";
const char kInvalidNary[] = "Invalid n-ary nonlinear expression";
const char kCopyElement[] = "Invalid object being copied from argument list/tuple in a nonlinear expression";
const char kCopySingle[] = "Invalid object being copied from single argument in a nonlinear expression";

// Tells an argument list from a lone operand throughout the file. Only lists, tuples and their
// subclasses count, which is also what the PySequence_Fast_GET macros used after this test
// require.
bool isContainer(PyObject *o)
{
    return PyTuple_Check(o) || PyList_Check(o);
}

/* Replaces a modelling error of a failed copy by the node's own message;
 * other errors (memory, recursion) stand. */
PyObject *copyFailed(const char *message)
{
    // ModelError matches its subclasses too, and a failure that set no exception also gets the
    // message, so the caller's NULL is always accompanied by an error.
    if (!PyErr_Occurred() || PyErr_ExceptionMatches(qpy_model_exc)) {
        PyErr_Clear();
        PyErr_SetString(qpy_model_exc, message);
    }
    return nullptr;
}

/* A new node with the code and a copy of the argument: containers are new
 * containers of copies, except the callable of a user node. */
PyObject *copyNode(const nonlin_s *n)
{
    PyObject *args = n->args;
    if (args == nullptr) return copyFailed(kCopySingle);
    if (!isContainer(args)) {
        PyObject *copy = general_copy(args, 1.0);
        // nonlin_node takes over the copy even when it fails, so nothing is left to release here.
        return copy != nullptr ? nonlin_node(n->op, copy) : copyFailed(kCopySingle);
    }
    const bool tuple = PyTuple_Check(args);
    const Py_ssize_t size = PySequence_Fast_GET_SIZE(args);
    PyObject *copy = tuple ? PyTuple_New(size) : PyList_New(size);
    if (copy == nullptr) return nullptr;
    for (Py_ssize_t i = 0; i < size; ++i) {
        PyObject *item = PySequence_Fast_GET_ITEM(args, i);
        // Slot 0 of a user node is shared with an extra reference instead of going through
        // general_copy. Both branches yield a new reference, which the container then takes over.
        PyObject *c = i == 0 && qvr_nl_is_user(n->op) ? (Py_INCREF(item), item) : general_copy(item, 1.0);
        if (c == nullptr) {
            // Slots not yet filled are NULL, which the release of a list or tuple accepts, so a
            // partly built container can be dropped at any index.
            Py_DECREF(copy);
            return copyFailed(kCopyElement);
        }
        if (tuple)
            PyTuple_SET_ITEM(copy, i, c);
        else
            PyList_SET_ITEM(copy, i, c);
    }
    return nonlin_node(n->op, copy);
}

/* The product node [node, factor]; takes over the node's reference. */
PyObject *timesFactor(PyObject *node, double factor)
{
    PyObject *f = PyFloat_FromDouble(factor);
    // The factor ends up second because nonlin_instantiate_binary puts a number last. The new list
    // holds its own references, so both the float and the node are released below on success and
    // failure alike.
    PyObject *product = f != nullptr ? nonlin_instantiate_binary(QVR_NL_MULTIPLY, node, f) : nullptr;
    Py_XDECREF(f);
    Py_DECREF(node);
    return product;
}

/* factor times the copy of a product: the factor goes into a numeric
 * factor among the first two when there is one. Takes over the copy. */
PyObject *scaleProduct(PyObject *copy, double factor)
{
    // The argument must be a list that no one else holds, since it is edited in place; nonlin_copy
    // passes only a copy it has just made. For factor 2, [x, 3.0] becomes [x, 6.0], while [x, y]
    // becomes the new product [[x, y], 2.0].
    PyObject *list = qvr_nonlin(copy)->args;
    const Py_ssize_t size = PyList_GET_SIZE(list);
    // An empty product counts as 1, so the result is the factor itself as a plain float.
    if (size == 0) {
        Py_DECREF(copy);
        return PyFloat_FromDouble(factor);
    }
    if (size == 1) {
        PyObject *f = PyList_GET_ITEM(list, 0);
        if (isNumericScalar(f)) {
            // The value is read before the copy is released, because f is borrowed from the copy's
            // list. [4.0] with factor 2.5 gives the float 10.0, not a node.
            const double v = qvr_number_value(f) * factor;
            Py_DECREF(copy);
            return PyFloat_FromDouble(v);
        }
        // The operand needs its own reference before the copy goes, since the copy's list may be
        // its last holder. timesFactor then takes that reference over.
        Py_INCREF(f);
        Py_DECREF(copy);
        return timesFactor(f, factor);
    }
    // A product of two operands keeps its number at index 1. A number further back, as flattening
    // can leave it, is not searched for, and the product is wrapped instead.
    for (Py_ssize_t i = 0; i < 2; ++i) {
        PyObject *f = PyList_GET_ITEM(list, i);
        if (!isNumericScalar(f)) continue;
        PyObject *scaled = PyFloat_FromDouble(qvr_number_value(f) * factor);
        // PyList_SetItem takes over the scaled value even on failure and releases the factor it
        // replaces, so only the copy is left to drop.
        if (scaled == nullptr || PyList_SetItem(list, i, scaled) != 0) {
            Py_DECREF(copy);
            return nullptr;
        }
        return copy;
    }
    return timesFactor(copy, factor);
}

/* One piece of a text, formatted and appended to the pieces. */
int appendText(PyObject *pieces, PyObject *text)
{
    // A NULL text means that formatting failed with an exception set. Passing it on as -1 lets
    // callers nest the formatting call directly in the argument.
    if (text == nullptr) return -1;
    const int rc = PyList_Append(pieces, text);
    Py_DECREF(text);
    return rc;
}

// Collects the pieces in a list and joins them once. A sum over [x, y, 3.0] gives "(x", " + y", "
// + 3.0" and ")", hence "(x + y + 3.0)"; max over (x, y) gives "max (x, y)".
PyObject *naryText(const qvr_nl_operator &op, PyObject *args, int level)
{
    if (args == nullptr || !isContainer(args)) return qvr_model_error(kInvalidNary);
    const bool function = op.form != 0;
    const Py_ssize_t size = PySequence_Fast_GET_SIZE(args);
    PyObject *pieces = PyList_New(0);
    if (pieces == nullptr) return nullptr;
    // The opening bracket normally comes with the first item, so an empty container needs it
    // written here; the result is "()" or, for instance, "max ()".
    int rc = size == 0 ? appendText(pieces, function ? PyUnicode_FromFormat("%s (", op.name)
                                                     : PyUnicode_FromString("("))
                       : 0;
    for (Py_ssize_t i = 0; rc == 0 && i < size; ++i) {
        PyObject *item = nonlin_str_recurs(PySequence_Fast_GET_ITEM(args, i), level - 1);
        if (item == nullptr) {
            rc = -1;
            break;
        }
        PyObject *text = i == 0 ? (function ? PyUnicode_FromFormat("%s (%S", op.name, item)
                                            : PyUnicode_FromFormat("(%S", item))
                                : (function ? PyUnicode_FromFormat(", %S", item)
                                            : PyUnicode_FromFormat(" %s %S", op.name, item));
        Py_DECREF(item);
        rc = appendText(pieces, text);
    }
    if (rc == 0) rc = appendText(pieces, PyUnicode_FromString(")"));
    PyObject *joined = nullptr;
    if (rc == 0) {
        PyObject *empty = PyUnicode_FromString("");
        if (empty != nullptr) joined = PyUnicode_Join(empty, pieces);
        Py_XDECREF(empty);
    }
    Py_DECREF(pieces);
    return joined;
}

// The arity in the operator table picks the layout: "sin (x)" for one argument, "(x / y)" for two,
// and naryText for any number. Each argument is printed with one level less.
PyObject *nodeText(const nonlin_s *n, int level)
{
    // A fresh node has code -1, so the range check must come before the table lookup.
    if (n->op < 0 || n->op >= QVR_NL_COUNT) return qvr_model_error("Unknown nonlinear type");
    const qvr_nl_operator &op = printToolArray[n->op];
    if (op.arity == 1) {
        if (n->args == nullptr) return qvr_model_error(kInvalidUnary);
        PyObject *arg = nonlin_str_recurs(n->args, level - 1);
        if (arg == nullptr) return nullptr;
        PyObject *text = PyUnicode_FromFormat("%s (%S)", op.name, arg);
        Py_DECREF(arg);
        return text;
    }
    if (op.arity == 2) {
        if (n->args == nullptr || !PyTuple_Check(n->args) || PyTuple_GET_SIZE(n->args) != 2)
            return qvr_model_error(kInvalidBinary);
        PyObject *left = nonlin_str_recurs(PyTuple_GET_ITEM(n->args, 0), level - 1);
        // The right side is not attempted after the left has failed, so the first exception stands
        // and both releases below can meet NULL.
        PyObject *right = left != nullptr ? nonlin_str_recurs(PyTuple_GET_ITEM(n->args, 1), level - 1) : nullptr;
        PyObject *text = right != nullptr ? PyUnicode_FromFormat("(%S %s %S)", left, op.name, right) : nullptr;
        Py_XDECREF(left);
        Py_XDECREF(right);
        return text;
    }
    return naryText(op, n->args, level);
}

// Untracking comes first so that the collector cannot visit the node while its argument is being
// released. The trashcan macros postpone deeply nested releases, which is why the clearing and
// freeing must stay between them.
void nonlin_dealloc(PyObject *self)
{
    PyObject_GC_UnTrack(self);
    Py_TRASHCAN_BEGIN(self, nonlin_dealloc)
    Py_CLEAR(qvr_nonlin(self)->args);
    Py_TYPE(self)->tp_free(self);
    Py_TRASHCAN_END
}

// Reports the one reference a node owns. Any further object field added to nonlin_s must be
// visited here and cleared in nonlin_clear and nonlin_dealloc, or cycles through it would not be
// collected.
int nonlin_traverse(PyObject *self, visitproc visit, void *arg)
{
    Py_VISIT(qvr_nonlin(self)->args);
    return 0;
}

// Breaks a cycle by dropping the argument. Py_CLEAR sets the field to NULL before releasing the
// object, so code run by that release finds a node without argument and not a dangling pointer.
int nonlin_clear(PyObject *self)
{
    Py_CLEAR(qvr_nonlin(self)->args);
    return 0;
}

PyMethodDef nonlin_methods[] = {
    {"extractLinear", nonlin_extractLinear, METH_NOARGS,
     "Returns the linear part as a tuple (variables, coefficients): the terms that sums, differences,\n"
     "negations and products, quotients and powers by numbers carry to the top of the expression."},
    {"extractQuadratic", nonlin_extractQuadratic, METH_NOARGS,
     "Returns the quadratic part as a tuple (first variables, second variables, coefficients), found\n"
     "the way extractLinear finds the linear part."},
    {nullptr, nullptr, 0, nullptr},
};

// The functions are matched by position, and most share one signature, so two swapped entries
// would still compile. The type keeps a pointer to this table, which therefore must live as long
// as the type.
PyNumberMethods nonlin_number =
    qvr_number_methods({nonlin_add, nonlin_sub, nonlin_mul, nonlin_div, nonlin_pow, nonlin_neg, nonlin_abs,
                        nonlin_iadd, nonlin_isub, nonlin_imul, nonlin_idiv, nonlin_ipow});

} // namespace

PyTypeObject quarvo_nonlinType = [] {
    PyTypeObject t = qvr_type_record("quarvo.nonlinear", sizeof(nonlin_s),
                                     "A nonlinear expression: an operator applied to its arguments.");
    // The garbage collection flag, the traverse function and PyObject_GC_Del belong together: such
    // objects carry a collector header in front of them, which an ordinary free would not account
    // for.
    t.tp_flags |= Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC;
    t.tp_dealloc = nonlin_dealloc;
    t.tp_traverse = nonlin_traverse;
    t.tp_clear = nonlin_clear;
    t.tp_free = PyObject_GC_Del;
    t.tp_repr = nonlin_str;
    t.tp_str = nonlin_str;
    t.tp_richcompare = nonlin_cmp;
    t.tp_as_number = &nonlin_number;
    t.tp_methods = nonlin_methods;
    return t;
}();

PyObject *nonlin_new(PyTypeObject *type)
{
    PyObject *node = type->tp_alloc(type, 0);
    if (node != nullptr) {
        qvr_nonlin(node)->args = nullptr;
        // Code 0 means a sum, so zeroed memory would pass for a valid operator; -1 marks the node
        // as not yet filled.
        qvr_nonlin(node)->op = -1;
    }
    return node;
}

PyObject *nonlin_base(void)
{
    return nonlin_new(&quarvo_nonlinType);
}

// Does not check code or argument, so callers must have done so. Since a NULL argument passes
// straight through with its pending exception, the result of Py_BuildValue can be handed in
// directly.
PyObject *nonlin_node(int code, PyObject *args)
{
    if (args == nullptr) return nullptr;
    PyObject *node = nonlin_base();
    if (node == nullptr) {
        Py_DECREF(args);
        return nullptr;
    }
    qvr_nonlin(node)->args = args;
    qvr_nonlin(node)->op = code;
    return node;
}

PyObject *nonlin_create(int nary, int code, PyObject *obj)
{
    if (!nary) {
        // A node whose argument is a list or tuple is read as having many arguments, for example
        // by nonlin_arg_size and copyNode, so a container cannot serve as a single operand.
        if (isContainer(obj))
            return qvr_model_error(
                "Could not create a unary nonlinear expression: the argument must be a single expression");
        if (qvr_kind_of(obj) < 0 && !(qvr_nl_is_user(code) && PyCallable_Check(obj)))
            return qvr_model_error("Invalid object in unary operation");
    } else {
        if (!isContainer(obj))
            return qvr_model_error(
                "Could not create an n-ary nonlinear expression: the arguments must be in a list or tuple");
        const Py_ssize_t size = PySequence_Fast_GET_SIZE(obj);
        for (Py_ssize_t i = 0; i < size; ++i) {
            PyObject *item = PySequence_Fast_GET_ITEM(obj, i);
            // This test precedes the sequence test, so a callable that also behaves as a sequence
            // is still accepted in slot 0 of a user node.
            if (i == 0 && qvr_nl_is_user(code) && PyCallable_Check(item)) continue;
            if (PyArray_Check(item) || PySequence_Check(item) || qvr_kind_of(item) < 0)
                return qvr_model_error("Invalid object in n-ary operation");
        }
    }
    // nonlin_node takes over a reference, while the caller keeps its own.
    Py_INCREF(obj);
    return nonlin_node(code, obj);
}

PyObject *nonlin_instantiate_unary(int code, PyObject *operand)
{
    if (getExprType(operand) < 0) return nullptr;
    return nonlin_create(0, code, operand);
}

PyObject *nonlin_instantiate_nary(int code, PyObject *container)
{
    return nonlin_create(1, code, container);
}

// The four operators whose operands may be reordered get a list, which nonlin_inplace_generic can
// later extend. For the others the order matters and a tuple fixes it.
PyObject *nonlin_instantiate_binary(int code, PyObject *a, PyObject *b)
{
    if (getExprType(a) < 0 || getExprType(b) < 0) return nullptr;
    if (code == QVR_NL_SUM || code == QVR_NL_MULTIPLY || code == QVR_NL_AND || code == QVR_NL_OR) {
        /* A numeric operand goes last, where a sum keeps its constant. */
        const bool swap = isNumericScalar(a);
        // 2 * node is stored as [node, 2], where scaleProduct finds the number at index 1. With
        // two numbers the operands also change places, which leaves the value as it is.
        return nonlin_node(code, Py_BuildValue("[OO]", swap ? b : a, swap ? a : b));
    }
    return nonlin_node(code, Py_BuildValue("(OO)", a, b));
}

namespace {

/* The operand's own elements when it is a node with the code, else the
 * operand itself, appended to the list. */
int appendFlattened(PyObject *list, int code, PyObject *operand)
{
    // Only one level is opened: for a product, an operand [c, [d, e]] adds c and the inner product
    // node as they are. The elements are shared with the operand, not copied.
    if (qvr_is_nonlin(operand) && qvr_nonlin(operand)->op == code && qvr_nonlin(operand)->args != nullptr &&
        isContainer(qvr_nonlin(operand)->args)) {
        PyObject *args = qvr_nonlin(operand)->args;
        /* A slice assignment copies first, so a list may extend itself. */
        return PyList_SetSlice(list, PyList_GET_SIZE(list), PyList_GET_SIZE(list), args);
    }
    return PyList_Append(list, operand);
}

} // namespace

// Keeps the operands in the order given and, unlike nonlin_instantiate_binary, does not move a
// number to the end: 2 with the product [x, y] gives [2, x, y].
PyObject *nonlin_instantiate_binary_flatten(int code, PyObject *a, PyObject *b)
{
    if (getExprType(a) < 0 || getExprType(b) < 0) return nullptr;
    PyObject *list = PyList_New(0);
    if (list == nullptr) return nullptr;
    if (appendFlattened(list, code, a) != 0 || appendFlattened(list, code, b) != 0) {
        Py_DECREF(list);
        return nullptr;
    }
    return nonlin_node(code, list);
}

PyObject *nonlin_inplace_generic(int code, PyObject *a, PyObject *b)
{
    if (getExprType(a) < 0 || getExprType(b) < 0) return nullptr;
    // Only a list can be extended, so a node with the same code over a tuple takes the path that
    // builds a new node.
    if (!qvr_is_nonlin(a) || qvr_nonlin(a)->op != code || qvr_nonlin(a)->args == nullptr ||
        !PyList_Check(qvr_nonlin(a)->args))
        return nonlin_instantiate_binary_flatten(code, a, b);
    // Every holder of node a sees this change. When a and b are the same node, [x, y] becomes [x,
    // y, x, y].
    if (appendFlattened(qvr_nonlin(a)->args, code, b) != 0) return nullptr;
    // The in-place protocol expects a new reference even when the result is the left operand
    // itself.
    Py_INCREF(a);
    return a;
}

// A user node's callable is counted among its arguments; a fresh node counts 0 and a lone operand
// 1.
Py_ssize_t nonlin_arg_size(PyObject *obj)
{
    if (!qvr_is_nonlin(obj)) return -1;
    PyObject *args = qvr_nonlin(obj)->args;
    if (args == nullptr) return 0;
    return isContainer(args) ? PySequence_Fast_GET_SIZE(args) : 1;
}

// NULL has two meanings: with an exception the object is no node, without one there is no
// argument. Over [x, y] the walk gives x at index 0, y at index 1, then NULL at index 2.
PyObject *nonlin_arg_first(PyObject *obj, Py_ssize_t *index)
{
    if (!qvr_is_nonlin(obj))
        return qvr_model_error("Accessing first argument list of an object that is not a nonlinear expression");
    *index = 0;
    PyObject *args = qvr_nonlin(obj)->args;
    if (args == nullptr || !isContainer(args)) return args;
    return PySequence_Fast_GET_SIZE(args) > 0 ? PySequence_Fast_GET_ITEM(args, 0) : nullptr;
}

PyObject *nonlin_arg_next(PyObject *obj, Py_ssize_t *index)
{
    if (!qvr_is_nonlin(obj))
        return qvr_model_error("Accessing next argument list of an object that is not a nonlinear expression");
    // The cursor moves before the bounds check and keeps moving past the end. A lone operand was
    // already delivered by nonlin_arg_first, so this call gives NULL for it.
    ++*index;
    PyObject *args = qvr_nonlin(obj)->args;
    if (args == nullptr || !isContainer(args) || *index >= PySequence_Fast_GET_SIZE(args)) return nullptr;
    return PySequence_Fast_GET_ITEM(args, *index);
}

PyObject *nonlin_str_recurs(PyObject *obj, int level)
{
    if (obj == nullptr) return qvr_model_error(kInvalidUnary);
    // Numbers come before the level check, so they still print when the depth budget is used up.
    // The number itself is returned, and the callers' %S turns it into text.
    if (isNumericScalar(obj)) {
        Py_INCREF(obj);
        return obj;
    }
    if (level < 0) return PyUnicode_FromString("[MAX RECURS LEV]");
    if (qvr_is_nonlin(obj)) return nodeText(qvr_nonlin(obj), level);
    // A callable is printed as "user" only when it is not a modelling object or number. A user
    // node over (callable, x) thus reads "user (user, x)".
    if (qvr_kind_of(obj) < 0 && PyCallable_Check(obj)) return PyUnicode_FromString("user");
    return PyObject_Str(obj);
}

PyObject *nonlin_str(PyObject *obj)
{
    // Level 64 down to level 0 prints 65 nested nodes; below that, each argument that is not a
    // number becomes the marker text.
    PyObject *text = nonlin_str_recurs(obj, 64);
    // nonlin_str_recurs hands a number back unchanged, and a text function must return a str, so
    // that case is converted below.
    if (text == nullptr || PyUnicode_Check(text)) return text;
    PyObject *s = PyObject_Str(text);
    Py_DECREF(text);
    return s;
}

PyObject *nonlin_copy(PyObject *obj, double factor)
{
    if (!qvr_is_nonlin(obj)) return general_copy(obj, factor);
    const nonlin_s *n = qvr_nonlin(obj);
    // The factor moves through a negation: 3 times a copy of -(x) becomes x copied with factor -3,
    // without a minus node. With factor 1 the negation is copied as a node like any other.
    if (!(factor == 1.0) && n->op == QVR_NL_UMINUS) {
        if (n->args == nullptr) return copyFailed(kCopySingle);
        return general_copy(n->args, -factor);
    }
    /* Copying is the one walk over a whole tree without a depth budget. */
    if (Py_EnterRecursiveCall(" while copying a nonlinear expression")) return nullptr;
    PyObject *copy = copyNode(n);
    // Leaving comes before the result is checked, so the recursion count is balanced on failure
    // too.
    Py_LeaveRecursiveCall();
    if (copy == nullptr || factor == 1.0) return copy;
    // Only a product held in a list can take the factor in place. A product made over a tuple
    // keeps its tuple when copied, so it is wrapped as [copy, factor].
    if (n->op == QVR_NL_MULTIPLY && PyList_Check(qvr_nonlin(copy)->args)) return scaleProduct(copy, factor);
    return timesFactor(copy, factor);
}

// Always adds a node and simplifies nothing: negating a negation gives two nested minus nodes.
PyObject *nonlin_neg(PyObject *a)
{
    return nonlin_instantiate_unary(QVR_NL_UMINUS, a);
}

PyObject *nonlin_abs(PyObject *a)
{
    return nonlin_instantiate_unary(QVR_NL_ABS, a);
}

// All comparison operators go to make_constraint unchanged, so == between two nodes is not
// answered here by identity or by comparing their contents.
PyObject *nonlin_cmp(PyObject *a, PyObject *b, int op)
{
    return make_constraint(a, b, op);
}
