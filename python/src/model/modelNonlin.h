/*
 * modelNonlin.h -- quarvo.nonlinear: a node of an expression tree, an
 * operator code and its argument (the operand itself for one argument, a
 * (left, right) tuple for two, a list or tuple for any number). The other
 * modelling types hand every result that is neither constant, linear nor
 * quadratic to the functions below.
 *
 * A node holds references to its operands, and to the very list or tuple
 * it was made from: nothing is copied when a node is made. The in-place
 * operators edit the left node's own list; an object held inside a node
 * (the linear part at the end of a sum, the denominator of a division) is
 * changed in place only while that node is its one holder, so that no
 * expression a user still holds changes under an operation on another.
 */
#ifndef QUARVO_MODEL_NONLIN_H
#define QUARVO_MODEL_NONLIN_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <stdint.h>

struct nonlin_s {
    PyObject_HEAD
    PyObject *args; /* owned; NULL in a fresh node */
    int32_t op;     /* -1 in a fresh node */
};

extern PyTypeObject quarvo_nonlinType;

inline nonlin_s *qvr_nonlin(PyObject *o)
{
    return reinterpret_cast<nonlin_s *>(o);
}

/* Operator codes. */
enum {
    QVR_NL_SUM = 0,       /* list of terms */
    QVR_NL_MINUS = 1,     /* (left, right) */
    QVR_NL_UMINUS = 2,    /* operand */
    QVR_NL_MULTIPLY = 3,  /* list of factors */
    QVR_NL_DIVIDE = 4,    /* (numerator, denominator) */
    QVR_NL_POWER = 5,     /* (base, exponent) */
    QVR_NL_EXP = 6,
    QVR_NL_LOG = 7,
    QVR_NL_LOG10 = 8,
    QVR_NL_SIN = 9,
    QVR_NL_COS = 10,
    QVR_NL_TAN = 11,
    QVR_NL_ASIN = 12,
    QVR_NL_ACOS = 13,
    QVR_NL_ATAN = 14,
    QVR_NL_MAX = 15,      /* tuple or list */
    QVR_NL_MIN = 16,      /* tuple or list */
    QVR_NL_ABS = 17,
    QVR_NL_SIGN = 18,
    QVR_NL_ERF = 19,
    QVR_NL_ERFC = 20,
    QVR_NL_SQRT = 21,
    QVR_NL_AND = 22,      /* list */
    QVR_NL_OR = 23,       /* list */
    QVR_NL_PWL = 24,      /* [variable, x1, y1, ..., xn, yn] */
    QVR_NL_USER = 25,     /* (callable, arguments...): no derivatives */
    QVR_NL_USER_DERIV = 26,    /* derivatives always */
    QVR_NL_USER_ONDEMAND = 27, /* derivatives on demand */
    QVR_NL_COUNT = 28,
};

inline bool qvr_nl_is_user(int code)
{
    return code >= QVR_NL_USER && code <= QVR_NL_USER_ONDEMAND;
}

/* One row of the operator table: the printed name, the number of
 * arguments (-1: any) and the print form (0 infix, -1 function). */
struct qvr_nl_operator {
    const char *name;
    int arity;
    int form;
};

/* Indexed by operator code: the table, and the nonlinear library's token
 * type and operator or function code of each operator. */
extern const qvr_nl_operator printToolArray[QVR_NL_COUNT];
extern const int py_to_slp_op[QVR_NL_COUNT];
extern const int py_to_slp_fun[QVR_NL_COUNT];

/* A fresh node (no argument, code -1) of the type; of the nonlinear type. */
PyObject *nonlin_new(PyTypeObject *type);
PyObject *nonlin_base(void);
/* A node with the code over the argument, whose reference it takes over
 * (also on failure); NULL for a NULL argument. */
PyObject *nonlin_node(int code, PyObject *args);

/* The common builder. nary clear: a node over one operand, which must be
 * classified (or callable, for the user codes). nary set: a node over the
 * list or tuple itself, each element classified and none a container
 * (element 0 of a user node may be any callable). */
PyObject *nonlin_create(int nary, int code, PyObject *obj);
/* nonlin_create over one operand, classified first: an unclassified one
 * fails with the classification's error. */
PyObject *nonlin_instantiate_unary(int code, PyObject *operand);
/* nonlin_create(1, code, container). */
PyObject *nonlin_instantiate_nary(int code, PyObject *container);
/* A node over two operands: a new list [a, b] for sums, products, and and
 * or (a number always last), the tuple (a, b) otherwise. */
PyObject *nonlin_instantiate_binary(int code, PyObject *a, PyObject *b);
/* A node over a new list of a's and b's elements, an operand carrying the
 * same code giving its elements instead of itself. */
PyObject *nonlin_instantiate_binary_flatten(int code, PyObject *a, PyObject *b);
/* The in-place form of the former: a node a with the code is extended. */
PyObject *nonlin_inplace_generic(int code, PyObject *a, PyObject *b);

/* -1 for anything but a node; else the number of its arguments. */
Py_ssize_t nonlin_arg_size(PyObject *obj);
/* Borrowed arguments in order; the cursor is the caller's. first sets it
 * to 0; next returns NULL without an exception at the end. */
PyObject *nonlin_arg_first(PyObject *obj, Py_ssize_t *index);
PyObject *nonlin_arg_next(PyObject *obj, Py_ssize_t *index);

/* The text of a node; nonlin_str_recurs may return a number itself. */
PyObject *nonlin_str(PyObject *obj);
PyObject *nonlin_str_recurs(PyObject *obj, int level);

/* factor times a copy of the node. */
PyObject *nonlin_copy(PyObject *node, double factor);

PyObject *nonlin_add(PyObject *a, PyObject *b);
PyObject *nonlin_sub(PyObject *a, PyObject *b);
PyObject *nonlin_mul(PyObject *a, PyObject *b);
PyObject *nonlin_div(PyObject *a, PyObject *b);
PyObject *nonlin_pow(PyObject *a, PyObject *b, PyObject *modulus);
PyObject *nonlin_neg(PyObject *a);
PyObject *nonlin_abs(PyObject *a);
PyObject *nonlin_iadd(PyObject *a, PyObject *b);
PyObject *nonlin_isub(PyObject *a, PyObject *b);
PyObject *nonlin_imul(PyObject *a, PyObject *b);
PyObject *nonlin_idiv(PyObject *a, PyObject *b);
PyObject *nonlin_ipow(PyObject *a, PyObject *b, PyObject *modulus);
PyObject *nonlin_cmp(PyObject *a, PyObject *b, int op);
/* a + factor * b as a new object. */
PyObject *nonlin_alg_sum(PyObject *a, PyObject *b, double factor);
/* a + factor * b, accumulated in a when a is a sum node or an expression. */
PyObject *nonlin_incremental_alg_sum(PyObject *a, PyObject *b, double factor);
PyObject *nonlin_and(PyObject *a, PyObject *b);
PyObject *nonlin_or(PyObject *a, PyObject *b);
PyObject *nonlin_iand(PyObject *a, PyObject *b);
PyObject *nonlin_ior(PyObject *a, PyObject *b);

/* The methods extractLinear and extractQuadratic. */
PyObject *nonlin_extractLinear(PyObject *self, PyObject *unused);
PyObject *nonlin_extractQuadratic(PyObject *self, PyObject *unused);

#endif
