/*
 * nonlinTest.cpp -- the C functions of nonlinear expressions that Python
 * reaches only through other paths: node creation and argument access,
 * the copy with a factor, the accumulation a + c*b, the derivative codes
 * of user nodes, and evaluation against a problem's columns.
 */
#include <string>

#include "core/coreExceptions.h"
#include "embeddedSupport.h"
#include "maps/idMaps.h"
#include "model/modelFunctions.h"
#include "model/modelGeneral.h"
#include "model/modelNonlin.h"
#include "model/modelVar.h"
#include "problem/problemEvaluate.h"
#include "problem/problemType.h"
#include "qvrx.h"

namespace {

// Hands back the args field itself with no new reference, so the tests compare or index the result
// but never release it.
PyObject *argsOf(PyObject *node)
{
    return qvr_nonlin(node)->args;
}

} // namespace

// A null result is expected together with a Python error, which text shows in angle brackets. An
// object handed to text is not released again here, while one read with str still is.
TEST(NonlinearNodes, CreationAndArguments)
{
    Scope s;
    PyObject *x = s["x"];
    PyObject *list = s.eval("[x, 2]"), *tuple = s.eval("(x, [1])"), *empty = PyTuple_New(0);
    // The first argument chooses the form: 0 takes one bare operand, 1 takes a list or tuple of
    // them. A list given for the unary form is therefore refused as a whole, before its items
    // matter.
    EXPECT_EQ(text(nonlin_create(0, QVR_NL_SIN, list)),
              "<ModelError: Could not create a unary nonlinear expression: the argument must be a single expression>");
    EXPECT_EQ(text(nonlin_create(1, QVR_NL_MAX, x)),
              "<ModelError: Could not create an n-ary nonlinear expression: the arguments must be in a list or "
              "tuple>");
    // The tuple itself is acceptable here; it is the list inside it that is no valid operand.
    EXPECT_EQ(text(nonlin_create(1, QVR_NL_MAX, tuple)), "<ModelError: Invalid object in n-ary operation>");
    PyObject *len = PyDict_GetItemString(PyEval_GetBuiltins(), "len");
    // A user node made in the unary form keeps the callable directly as its args, not wrapped in a
    // tuple.
    PyObject *unary = nonlin_create(0, QVR_NL_USER, len);
    ASSERT_NE(unary, nullptr);
    EXPECT_EQ(argsOf(unary), len);
    Py_DECREF(unary);
    EXPECT_EQ(text(nonlin_create(1, QVR_NL_USER, empty)), "user ()");
    PyObject *word = PyUnicode_FromString("word");
    EXPECT_EQ(text(nonlin_instantiate_unary(QVR_NL_SIN, word)), "<ModelError: Invalid object in operation: <word>>");
    EXPECT_EQ(text(nonlin_create(0, QVR_NL_SIN, word)), "<ModelError: Invalid object in unary operation>");

    /* A numeric operand goes last in lists, not in pairs. */
    PyObject *three = PyLong_FromLong(3);
    PyObject *sine = s.eval("q.sin(x)");
    PyObject *sum = nonlin_instantiate_binary(QVR_NL_SUM, three, sine);
    ASSERT_NE(sum, nullptr);
    EXPECT_TRUE(PyList_Check(argsOf(sum)));
    EXPECT_EQ(PyList_GET_ITEM(argsOf(sum), 0), sine);
    EXPECT_EQ(str(sum), "(sin (x) + 3)");
    // Order carries meaning in a division, so the pair keeps 3 before x; moving the number last
    // would turn 3 / x into x / 3.
    PyObject *quotient = nonlin_instantiate_binary(QVR_NL_DIVIDE, three, x);
    EXPECT_TRUE(PyTuple_Check(argsOf(quotient)));
    EXPECT_EQ(str(quotient), "(3 / x)");

    /* Argument access: a cursor over a container, one step over a single
     * argument, nothing without an error at the end. */
    Py_ssize_t i = -1;
    // A size of -1 marks an object that is not a node, which keeps it apart from a node with few
    // arguments. A bare argument counts as 1.
    EXPECT_EQ(nonlin_arg_size(x), -1);
    EXPECT_EQ(nonlin_arg_size(sum), 2);
    EXPECT_EQ(nonlin_arg_size(sine), 1);
    EXPECT_EQ(nonlin_arg_first(sum, &i), sine);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(nonlin_arg_next(sum, &i), three);
    // Null stands both for the end and for a failure, so a caller has to ask PyErr_Occurred to
    // tell them apart. Here the cursor has passed index 1 of a list of two.
    EXPECT_EQ(nonlin_arg_next(sum, &i), nullptr);
    EXPECT_FALSE(PyErr_Occurred());
    EXPECT_EQ(nonlin_arg_first(sine, &i), x);
    EXPECT_EQ(nonlin_arg_next(sine, &i), nullptr);
    EXPECT_FALSE(PyErr_Occurred());
    EXPECT_EQ(nonlin_arg_first(x, &i), nullptr);
    EXPECT_EQ(takeError(qpy_model_exc),
              "Accessing first argument list of an object that is not a nonlinear expression");
    EXPECT_EQ(nonlin_arg_next(three, &i), nullptr);
    EXPECT_EQ(takeError(qpy_model_exc),
              "Accessing next argument list of an object that is not a nonlinear expression");

    /* max over several arguments holds their tuple itself. */
    PyObject *pair = s.eval("(x, y)");
    PyObject *m = quarvomod_max(nullptr, pair);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(argsOf(m), pair);
    EXPECT_EQ(qvr_nonlin(m)->op, QVR_NL_MAX);
    // x and len are left out because both are borrowed, from the scope and from the builtins
    // dictionary.
    for (PyObject *o : {list, tuple, empty, word, three, sine, sum, quotient, pair, m}) Py_DECREF(o);
}

TEST(NonlinearNodes, UserDerivativeModes)
{
    Scope s;
    struct Case {
        const char *keywords;
        int code;
    };
    // None and False behave like 'never', and 1 and True like 'always'. The on-demand mode is
    // reached here by its word.
    const Case cases[] = {
        {"{}", QVR_NL_USER},
        {"{'derivatives': 'never'}", QVR_NL_USER},
        {"{'derivatives': ''}", QVR_NL_USER},
        {"{'derivatives': None}", QVR_NL_USER},
        {"{'derivatives': False}", QVR_NL_USER},
        {"{'derivatives': 'always'}", QVR_NL_USER_DERIV},
        {"{'derivatives': 1}", QVR_NL_USER_DERIV},
        {"{'derivatives': True}", QVR_NL_USER_DERIV},
        {"{'derivatives': 'ondemand'}", QVR_NL_USER_ONDEMAND},
    };
    PyObject *args = s.eval("(abs, x, y)");
    for (const Case &c : cases) {
        PyObject *kwargs = s.eval(c.keywords);
        // An empty dictionary is passed as null, which is what CPython gives a C function called
        // without keywords, so the first row covers that path.
        PyObject *node = quarvomod_user(nullptr, args, PyDict_Size(kwargs) ? kwargs : nullptr);
        ASSERT_NE(node, nullptr) << c.keywords;
        EXPECT_EQ(qvr_nonlin(node)->op, c.code) << c.keywords;
        EXPECT_EQ(argsOf(node), args);          /* the positional tuple itself */
        Py_DECREF(node);
        Py_DECREF(kwargs);
    }
    Py_DECREF(args);
}

TEST(NonlinearNodes, CopyWithAFactor)
{
    Scope s;
    struct Case {
        const char *node;
        double factor;
        const char *result;
    };
    /* Only the first two factors of a product take the factor. */
    const Case cases[] = {
        {"q.sin(x) * x * 2.0", 3.0, "((sin (x) * x) * 6.0)"},
        {"q.sin(x) * 2.0", 3.0, "(sin (x) * 6.0)"},
        {"2.0 * q.sin(x) * x", 3.0, "(((sin (x) * 2.0) * x) * 3.0)"},
        {"q.sin(x)", 2.0, "(sin (x) * 2.0)"},
        {"-q.sin(x)", 5.0, "(sin (x) * -5.0)"},
        {"q.max(x, 2*y)", 1.0, "max (x, 2*y)"},
    };
    for (const Case &c : cases) {
        PyObject *n = s.eval(c.node);
        ASSERT_NE(n, nullptr) << c.node;
        PyObject *copy = nonlin_copy(n, c.factor);
        // Even a factor of 1.0 must give a new object, so that changing the copy cannot reach the
        // source.
        EXPECT_NE(copy, n);
        EXPECT_EQ(text(copy), c.result) << c.node;
        Py_DECREF(n);
    }
    /* Products by their lists, as operators never build them. */
    auto product = [&](const char *list) {
        // The node is filled by hand, and the reference to the list from eval passes to it, so
        // callers release the node alone.
        PyObject *node = nonlin_base();
        qvr_nonlin(node)->op = QVR_NL_MULTIPLY;
        qvr_nonlin(node)->args = s.eval(list);
        return node;
    };
    // Here 2.0 is in third place and is not looked at, so it is not folded into 6.0. The copied
    // product becomes the first item of a new list, with 3.0 after it.
    PyObject *p = product("[x, q.sin(x), 2.0]");
    PyObject *c = nonlin_copy(p, 3.0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(str(argsOf(c)), "[(x * sin (x) * 2.0), 3.0]");
    Py_DECREF(c);
    Py_DECREF(p);
    // An empty product counts as 1, so scaling it leaves the bare number 3.0. A single number
    // folds to 2.0 * 3.0 = 6.0, and a single node gains the factor as a second operand.
    const std::pair<const char *, const char *> products[] = {
        {"[x, 2.0]", "(x * 6.0)"}, {"[2.0]", "6.0"}, {"[]", "3.0"}, {"[q.sin(x)]", "(sin (x) * 3.0)"}};
    for (const auto &k : products) {
        p = product(k.first);
        EXPECT_EQ(text(nonlin_copy(p, 3.0)), k.second) << k.first;
        Py_DECREF(p);
    }
    /* The negation of a variable scaled is a term, not a node. */
    PyObject *negation = nonlin_instantiate_unary(QVR_NL_UMINUS, s["x"]);
    EXPECT_EQ(text(nonlin_copy(negation, 5.0)), "-5*x");
    Py_DECREF(negation);
    /* A copy shares numbers, variables and a user node's callable, and
     * copies what can change. */
    PyObject *u = s.eval("q.user(abs, x, x + 1)");
    c = nonlin_copy(u, 1.0);
    ASSERT_NE(c, nullptr);
    // Index 0 is abs and index 1 is x; the expression x + 1 at index 2 can be altered in place, so
    // it must be a separate object.
    for (Py_ssize_t i : {0, 1}) EXPECT_EQ(PyTuple_GET_ITEM(argsOf(c), i), PyTuple_GET_ITEM(argsOf(u), i));
    EXPECT_NE(PyTuple_GET_ITEM(argsOf(c), 2), PyTuple_GET_ITEM(argsOf(u), 2));
    EXPECT_EQ(str(c), str(u));
    Py_DECREF(c);
    Py_DECREF(u);
}

// The calls compute a + c*b. Where an operand itself comes back it carries its own reference, so
// the result is released as well as the operand.
TEST(NonlinearArithmetic, IncrementalSumRows)
{
    Scope s;
    PyObject *x = s["x"];
    PyObject *sine = s.eval("q.sin(x)"), *zero = PyLong_FromLong(0), *three = PyLong_FromLong(3);
    // With c = 0 the second operand drops out and a is returned unchanged.
    PyObject *r = nonlin_incremental_alg_sum(sine, x, 0.0);
    EXPECT_EQ(r, sine);
    Py_XDECREF(r);
    r = nonlin_incremental_alg_sum(zero, sine, 1.0);
    EXPECT_EQ(r, sine);
    Py_XDECREF(r);
    // Adding zero on the right is not the mirror of adding it on the left: the value is still
    // sin(x), but in a new object.
    r = nonlin_incremental_alg_sum(sine, zero, 1.0);
    EXPECT_NE(r, sine);
    EXPECT_EQ(text(r), "sin (x)");
    // None as the left side acts as an empty start, so the result is the scaled operand alone.
    EXPECT_EQ(text(nonlin_incremental_alg_sum(Py_None, sine, 2.0)), "(sin (x) * 2.0)");
    EXPECT_EQ(text(nonlin_incremental_alg_sum(zero, sine, -1.0)), "(sin (x) * -1.0)");
    EXPECT_EQ(text(nonlin_incremental_alg_sum(three, s["y"], 2.0)), "3 +2 y");
    EXPECT_EQ(text(nonlin_incremental_alg_sum(x, sine, 0.5)), "(x + (sin (x) * 0.5))");
    PyObject *minus3 = s.eval("q.sin(x) + (-3)");
    // The constants 3 and -3 cancel and vanish from the list, leaving a sum of one term, hence the
    // extra parentheses. The next check makes sure this happened in a copy and not in the operand.
    EXPECT_EQ(text(nonlin_incremental_alg_sum(three, minus3, 1.0)), "(sin (x))");
    EXPECT_EQ(str(minus3), "(sin (x) + -3)");
    /* An expression on the left takes a variable or term in place. */
    PyObject *e = s.eval("x + 1");
    r = nonlin_incremental_alg_sum(e, s.eval("2*y"), 1.0);
    EXPECT_EQ(r, e);
    Py_XDECREF(r);
    EXPECT_EQ(str(e), "1 + x +2 y");
    /* An expression meeting a sum: the result is a new sum, and the
     * expression stays what it was. */
    PyObject *n = s.eval("q.cos(y) + y");
    r = general_iadd(e, n);
    // The linear parts join into one expression inside the sum: 2 y from e and y from n make 3 y,
    // next to 1 + x.
    EXPECT_EQ(text(r), "(cos (y) + 1 + x +3 y)");
    EXPECT_EQ(str(e), "1 + x +2 y");
    EXPECT_EQ(str(n), "(cos (y) + y)");
    for (PyObject *o : {sine, zero, three, minus3, e, n}) Py_DECREF(o);
}

TEST(Evaluation, ColumnsOfAProblem)
{
    Scope s;
    PyObject *p = s.eval("q.problem()");
    ASSERT_NE(p, nullptr);
    problem_s *problem = reinterpret_cast<problem_s *>(p);
    const double zeros[2] = {0.0, 0.0}, lb[2] = {0.0, 0.0}, ub[2] = {1e20, 1e20};
    // The columns have no matrix coefficients, so each start is 0 and the index and value arrays
    // can be null. The array has one entry more than there are columns, for the end of the last
    // one.
    const int64_t start[3] = {0, 0, 0};
    ASSERT_EQ(QVRXaddcols64(problem->prob, 2, 0, zeros, start, nullptr, nullptr, lb, ub), 0);
    // Names follow one another, each ended by a null character; the literal supplies the last one.
    // Column 0 becomes a and column 1 becomes b.
    const char names[] = "a\0b";
    ASSERT_EQ(QVRXaddnames(problem->prob, QVRX_NAMES_COLUMNS, names, 0, 1), 0);
    int columns = 0;
    ASSERT_EQ(qvr_problem_column_count(problem, &columns), 0);
    EXPECT_EQ(columns, 2);
    // Only y is tied to a column. x stays unmapped on purpose, so that evaluating it below must
    // fail.
    ASSERT_EQ(rowcolmap_set(problem->varmap, var_id(s["y"]), 1), 0);

    const double values[2] = {1.5, 2.5};
    // The context holds plain pointers to the problem and to the values, so both have to outlive
    // every call that uses it.
    evaluation_context context = {problem, values, 2, nullptr, 1};
    double v = 0.0;
    PyObject *e = s.eval("2*y*y + y");
    ASSERT_EQ(evaluate_object(e, &context, 64, &v), 0);
    // y reads values[1], giving 12.5 + 2.5 = 15. These numbers are exact in binary, so plain
    // equality will do.
    EXPECT_EQ(v, 2 * 2.5 * 2.5 + 2.5);
    EXPECT_EQ(evaluate_object(s["x"], &context, 64, &v), -1);
    EXPECT_EQ(takeError(qpy_model_exc), "Object does not belong to problem or cannot be identified within expression");

    /* The solution query also takes column indices and names. */
    PyObject *args = s.eval("(0, 'b', np.int32(1), [y, b'a'])");
    // Index 0 gives 1.5, while 'b' and the NumPy integer 1 both lead to column 1 and 2.5. The
    // inner list keeps its shape, and a name may be bytes too.
    EXPECT_EQ(text(scan_args_expressions(args, &context, QVR_EVAL_SOLUTION)), "(1.5, 2.5, 2.5, [2.5, 1.5])");
    Py_DECREF(args);
    // Valid indices are 0 and 1, and -1 does not count from the end as in Python. 2**70 exceeds 64
    // bits, yet the message shows it in full. A name with an embedded null would end early as a C
    // string and read as a, an existing column, so it is refused outright.
    const std::pair<const char *, const char *> refused[] = {
        {"(2,)", "<InterfaceError: Call to quarvo.problem.getSolution() contains an out-of-range index"
         ": column 2, the problem has 2 columns>"},
        {"(-1,)", "<InterfaceError: Call to quarvo.problem.getSolution() contains an out-of-range index"
         ": column -1, the problem has 2 columns>"},
        {"(2**70,)", "<InterfaceError: Call to quarvo.problem.getSolution() contains an out-of-range index"
         ": column 1180591620717411303424, the problem has 2 columns>"},
        {"('a\\0b',)", "<ValueError: embedded null character>"},
        /* The library answers an unknown name with a negative index. */
        {"('nosuchname',)", "<InterfaceError: Call to quarvo.problem.getSolution() contains an out-of-range index"
         ": no column is named 'nosuchname'>"},
    };
    for (const auto &k : refused) {
        args = s.eval(k.first);
        EXPECT_EQ(text(scan_args_expressions(args, &context, QVR_EVAL_SOLUTION)), k.second) << k.first;
        Py_DECREF(args);
    }
    Py_DECREF(e);
    Py_DECREF(p);
}
