/*
 * modelExprTest.cpp -- the C functions of expressions, the generic
 * operators and constraints that Python reaches only through other paths:
 * copies with a factor, the amending operations, the in-place sum, the
 * generic dispatch over None, numbers, arrays and modelling kinds, the body
 * split of comparisons, and the constraint's map entries.
 */
#include <math.h>

#include <string>

#include "core/coreExceptions.h"
#include "core/coreRecord.h"
#include "embeddedSupport.h"
#include "maps/idMaps.h"
#include "model/modelCompare.h"
#include "model/modelConstraint.h"
#include "model/modelExpression.h"
#include "model/modelGeneral.h"
#include "model/modelLinmaps.h"
#include "model/modelNonlin.h"
#include "model/modelOperands.h"
#include "model/modelVar.h"

namespace {

/* Whether a result is a nonlinear node. Takes the reference. */
bool isNonlinear(PyObject *o)
{
    // The kind is read before the release because the release may free the object. A NULL result
    // counts as not nonlinear, so a failed operation fails the caller's expectation instead of
    // crashing here.
    const bool node = o != nullptr && qvr_is_nonlin(o);
    Py_XDECREF(o);
    return node;
}

} // namespace

TEST(GenericOperators, NoneNumbersContainersAndTheMostGeneralKind)
{
    // References follow one pattern in these tests: objects from s[...] are borrowed and not
    // released, those from s.eval are released at the end, and text() takes over the result it is
    // given, so no release follows it.
    Scope s;
    PyObject *x = s["x"];
    PyObject *e = s.eval("x + 2*y + 1");
    PyObject *two = PyFloat_FromDouble(2.0), *one = PyLong_FromLong(1), *none = Py_None;

    /* None first: a copy of the second operand with the table's factor. */
    PyObject *r = general_add(none, x);
    // With factor 1 the copy of a variable is the variable itself, so the pointers are equal. An
    // expression in the same position gives a new object, as the general_iadd case below checks.
    EXPECT_EQ(r, x);
    Py_XDECREF(r);
    // None acts as 0 on the left of a difference, so the factor is -1. For a product the factor is
    // 1, and None * e reads as e.
    EXPECT_EQ(text(general_sub(none, x)), "-1*x");
    EXPECT_EQ(text(general_isub(none, x)), "-1*x");
    EXPECT_EQ(text(general_mul(none, e)), "1 + x +2 y");
    r = general_iadd(none, e);
    EXPECT_NE(r, e);                       /* never the caller's own expression */
    EXPECT_EQ(text(r), "1 + x +2 y");
    /* None second: the first operand itself. */
    const Py_ssize_t refs = Py_REFCNT(e);
    // The result is e again with one more reference, which the caller has to release like that of
    // a new object.
    r = general_add(e, none);
    EXPECT_EQ(r, e);
    EXPECT_EQ(Py_REFCNT(e), refs + 1);
    Py_XDECREF(r);
    /* Where None is not special, the implementation or Python refuses it. */
    EXPECT_EQ(text(general_div(none, two)),
              "<TypeError: unsupported operand type(s) for /: 'NoneType' and 'float'>");
    // The right operand decides which error appears. With a float no modelling kind is involved
    // and Python raises its TypeError; with an expression the expression code runs and rejects
    // None itself.
    EXPECT_EQ(text(general_div(none, e)), "<ModelError: Invalid object in operation: <None>>");
    EXPECT_EQ(text(general_ipow(e, none)), "<ModelError: Invalid object in operation: <None>>");

    /* The most general kind decides, whichever side it is on. */
    EXPECT_EQ(text(general_mul(two, x)), "2*x");
    // x * (x + 2y + 1) is still of degree two, so the result stays an expression with quadratic
    // terms. Both operand orders must print the same text.
    EXPECT_EQ(text(general_mul(x, e)), "  x + x**2 +2 x*y");
    EXPECT_EQ(text(general_mul(e, x)), "  x + x**2 +2 x*y");
    // The constants cancel, 1 - 1 = 0, and a zero constant is not printed.
    EXPECT_EQ(text(general_sub(one, e)), " - x -2 y");
    EXPECT_EQ(text(general_pow(e, two)), "1 +2 x +4 y + x**2 +4 x*y +4 y**2");
    PyObject *q = s.eval("x*y");
    // x*y times an expression with linear terms reaches degree three, which an expression cannot
    // hold, so the result is a nonlinear node. Dividing x*y by x goes the other way and reduces to
    // y.
    EXPECT_TRUE(isNonlinear(general_mul(q, e)));
    EXPECT_EQ(text(general_div(q, x)), "y");
    Py_DECREF(q);

    /* Neither operand of a modelling kind: Python's own operators. */
    PyObject *t = PyBool_FromLong(1), *f = PyBool_FromLong(0);
    r = general_add(one, one);
    EXPECT_EQ(PyLong_AsLong(r), 2);
    Py_XDECREF(r);
    r = general_and(t, f);
    // Python's True & False is the False singleton, so comparing pointers is enough.
    EXPECT_EQ(r, Py_False);
    Py_XDECREF(r);
    EXPECT_TRUE(isNonlinear(general_and(x, one)));
    EXPECT_TRUE(isNonlinear(general_ior(one, e)));
    r = general_or(none, x);
    EXPECT_EQ(r, x);
    Py_XDECREF(r);

    /* Arrays and sequences go to Python's operators, NumPy element-wise. */
    PyObject *a = s.eval("np.array([1.0, 0.0])");
    // NumPy applies the operator to each element: 1.0*x collapses to x and 0.0*x to the number
    // 0.0. In the sum, x + 1.0 becomes an expression while x + 0.0 stays x.
    EXPECT_EQ(text(general_mul(a, x)), "[x 0.0]");
    EXPECT_EQ(text(general_add(x, a)), "[1 + x   x]");
    Py_DECREF(a);

    Py_DECREF(t);
    Py_DECREF(f);
    Py_DECREF(e);
    Py_DECREF(two);
    Py_DECREF(one);
}

TEST(GenericOperators, InPlaceFormsChangeOnlyExpressions)
{
    Scope s;
    PyObject *x = s["x"], *y = s["y"];
    PyObject *e = s.eval("x + 1");
    PyObject *two = PyLong_FromLong(2);
    // Only an expression on the left is updated in place. The call returns that same object with a
    // new reference, so r is released while e stays usable and already holds the added y.
    PyObject *r = general_iadd(e, y);
    EXPECT_EQ(r, e);
    Py_XDECREF(r);
    EXPECT_EQ(text(PyObject_Str(e)), "1 + x + y");
    r = general_imul(two, e);                  /* a number times an expression: new */
    EXPECT_NE(r, e);
    EXPECT_EQ(text(r), "2 +2 x +2 y");
    r = general_imul(e, two);                  /* the expression scaled in place */
    EXPECT_EQ(r, e);
    Py_XDECREF(r);
    EXPECT_EQ(text(PyObject_Str(e)), "2 +2 x +2 y");
    /* Variables and terms are never changed: a new result. */
    r = general_iadd(x, y);
    EXPECT_EQ(text(r), "  x + y");
    // A quotient by a variable does not fit an expression, so even the in-place form gives a node
    // here instead of returning e.
    EXPECT_TRUE(isNonlinear(general_idiv(e, x)));
    Py_DECREF(e);
    Py_DECREF(two);
}

TEST(GenericOperators, Copies)
{
    Scope s;
    PyObject *list = s.eval("[1, 2]");
    PyObject *r = general_copy(list, 1.0);
    EXPECT_NE(r, list);
    EXPECT_EQ(PyObject_RichCompareBool(r, list, Py_EQ), 1);
    Py_XDECREF(r);
    // Any factor but 1 sends a list to Python's multiplication, which rejects a float, so a list
    // can be copied but not scaled.
    EXPECT_EQ(text(general_copy(list, 2.0)),
              "<TypeError: can't multiply sequence by non-int of type 'float'>");
    PyObject *array = s.eval("np.array([1.5, -2.0])");
    r = general_copy(array, 2.0);
    EXPECT_EQ(text(PyObject_Str(r)), "[ 3. -4.]");
    EXPECT_EQ(text(PyObject_Str(array)), "[ 1.5 -2. ]");
    Py_XDECREF(r);
    PyObject *three = PyLong_FromLong(3);
    r = general_copy(three, 1.0);
    // A number with factor 1 is returned as the same object. With another factor a new number is
    // made: 3 * -0.5 = -1.5.
    EXPECT_EQ(r, three);
    Py_XDECREF(r);
    EXPECT_EQ(text(general_copy(three, -0.5)), "-1.5");
    PyObject *other = s.eval("object()");
    EXPECT_EQ(text(general_copy(other, 1.0)), "<ModelError: Invalid object being copied>");
    /* A factor of 0 keeps each kind's own zero. */
    PyObject *q = s.eval("2*x*y"), *e = s.eval("x + 1");
    // The term keeps its variables with coefficient 0, the variable turns into the float 0.0, and
    // the expression becomes an empty expression that prints as 0.
    EXPECT_EQ(text(general_copy(q, 0.0)), "0*x*y");
    EXPECT_EQ(text(general_copy(s["x"], 0.0)), "0.0");
    EXPECT_EQ(text(general_copy(e, 0.0)), "0");
    EXPECT_EQ(text(general_sqr(e)), "1 +2 x + x**2");
    EXPECT_EQ(text(general_sqr(three)), "9.0");
    EXPECT_EQ(text(general_neg(e)), "-1 - x");
    EXPECT_EQ(text(general_neg(array)), "[-1.5  2. ]");
    for (PyObject *o : {list, array, three, other, q, e}) Py_DECREF(o);
}

TEST(ExpressionCopy, FactorsAndMapStates)
{
    Scope s;
    PyObject *other = s.eval("object()");
    /* Factor 0: an empty expression whatever the object; otherwise an
     * object of no modelling kind is NULL with no exception. */
    EXPECT_EQ(text(expression_copy(other, 0.0)), "0");
    // Callers must test for NULL and raise their own error, since PyErr_Occurred tells them
    // nothing here.
    EXPECT_EQ(expression_copy(other, 2.0), nullptr);
    EXPECT_FALSE(PyErr_Occurred());
    Py_DECREF(other);

    PyObject *e = s.eval("3 + 2*x + x*y");
    // f is 1 + 4.44e-16, different from 1 but inside the tolerance. The constant is still
    // multiplied by f, while the map coefficients are copied unscaled, so 2.0 stays exactly 2.0.
    // With 1 + 2e-15 the coefficients are scaled as well.
    const double f = 1.0 + 4.0 * 2.220446049250313e-16 / 2.0; /* within 1e-15 of 1 */
    ASSERT_NE(f, 1.0);
    PyObject *c = expression_copy(e, f);
    EXPECT_EQ(qvr_expr(c)->constant, 3.0 * f);
    double coef = 0;
    linmap_get(qvr_expr(c)->lin, s["x"], &coef);
    EXPECT_EQ(coef, 2.0);
    Py_DECREF(c);
    c = expression_copy(e, 1.0 + 2e-15);
    linmap_get(qvr_expr(c)->lin, s["x"], &coef);
    EXPECT_EQ(coef, 2.0 * (1.0 + 2e-15));
    Py_DECREF(c);

    /* Absent and present-but-empty maps. */
    PyObject *empty = expression_base();
    int kind = -1;
    double value = -1;
    EXPECT_EQ(isObjectConst(empty, &kind, &value), 1);
    EXPECT_EQ(kind, QVR_KIND_EXPRESSION);
    EXPECT_EQ(value, 0.0);
    // Cancelling x leaves a linear map with no entries. isObjectConst goes by whether a map is
    // present, not by its size, so it answers 0 here although only the constant 1 remains.
    PyObject *cancelled = s.eval("(x + 1) - x");
    EXPECT_EQ(isObjectConst(cancelled, nullptr, nullptr), 0);
    EXPECT_NE(qvr_expr(cancelled)->lin, nullptr);
    Py_DECREF(cancelled);

    /* The quadratic amendments: ordered by id, accumulating, ids kept. */
    PyObject *x = s["x"], *y = s["y"], *z = s["z"];
    // Setting 0 on an absent term must not allocate the map, which would make the expression stop
    // counting as constant.
    EXPECT_EQ(expression_setQuadTerm(empty, x, y, 0.0), 0);
    EXPECT_EQ(qvr_expr(empty)->quad, nullptr);
    EXPECT_EQ(expression_addToQuadTerm(empty, y, x, 2.0), 0);
    // For quadratic terms set accumulates just as add does: 2 + 1 + 2 = 5. The pairs (x, y) and
    // (y, x) are one term, stored under x. The linear set further down overwrites instead.
    EXPECT_EQ(expression_setQuadTerm(empty, x, y, 1.0), 0);
    EXPECT_EQ(expression_setQuadTerm(empty, y, x, 2.0), 0);
    EXPECT_EQ(text(PyObject_Str(empty)), " 5 x*y");
    linmap *inner = nullptr;
    EXPECT_EQ(quadmap_get(qvr_expr(empty)->quad, x, &inner), 0);
    EXPECT_EQ(expression_addToQuadTerm(empty, z, y, 1.0), 0);
    EXPECT_EQ(expression_addToQuadTerm(empty, y, z, -1.0), 0);
    /* Added terms wait in the map's log; their ids reach quadvars with the merge. */
    ASSERT_EQ(quadmap_settle(qvr_expr(empty)->quad), 0);
    // z is expected here although its only term, y*z, cancelled with 1 - 1. An id in quadvars
    // therefore does not prove that a term with that variable remains.
    for (PyObject *v : {x, y, z})
        EXPECT_EQ(indexset_has(qvr_expr(empty)->quadvars, static_cast<int64_t>(var_id(v))), 1);
    EXPECT_EQ(text(PyObject_Str(empty)), " 5 x*y");
    /* Linear amendments: set overwrites, add accumulates, 0 erases. */
    EXPECT_EQ(expression_setLinTerm(empty, z, 0.0), 0);
    EXPECT_EQ(qvr_expr(empty)->lin, nullptr);
    EXPECT_EQ(expression_addToLinTerm(empty, z, 1.5), 0);
    EXPECT_EQ(expression_setLinTerm(empty, z, 4.0), 0);
    EXPECT_EQ(expression_addToLinTerm(empty, z, -4.0), 0);
    EXPECT_EQ(linmap_size(qvr_expr(empty)->lin), 0u);
    Py_DECREF(empty);
    Py_DECREF(e);
}

TEST(ExpressionArithmetic, IncrementalSumRows)
{
    Scope s;
    PyObject *x = s["x"];
    PyObject *e = s.eval("x + 1");
    PyObject *three = PyFloat_FromDouble(3.0), *other = s.eval("object()");
    struct Case {
        PyObject *a, *b;
        double c;
        const char *result;
    };
    // Each row is a + c*b, with None on the left read as 0. For example 3 + (-1)*(x + 1) gives 2 -
    // x. No row has an expression as a, so e is still x + 1 after the loop.
    const Case cases[] = {
        {Py_None, x, -2.0, " -2 x"},
        {Py_None, e, 1.0, "1 + x"},
        {three, three, -1.0, "0.0"},
        {three, x, 1.0, "3 + x"},
        {three, e, -1.0, "2 - x"},
        {x, three, -1.0, "-3 + x"},              /* Python's sum with c*v */
        {x, x, 1.0, " 2 x"},
        {x, e, 1.0, "1 +2 x"},
        {x, other, 1.0, "<ModelError: Invalid object in operation>"},
        {three, other, 1.0, "<ModelError: Invalid object in operation>"},
    };
    for (const Case &c : cases) EXPECT_EQ(text(expression_incremental_alg_sum(c.a, c.b, c.c)), c.result);
    /* An expression on the left is updated and returned. */
    PyObject *r = expression_incremental_alg_sum(e, x, 2.0);
    EXPECT_EQ(r, e);
    Py_XDECREF(r);
    // Both operands are the same object, so the update must cope with reading the maps it is
    // changing: 1 + 3x minus itself leaves 0.
    r = expression_incremental_alg_sum(e, e, -1.0);
    EXPECT_EQ(r, e);
    Py_XDECREF(r);
    EXPECT_EQ(text(PyObject_Str(e)), "0");
    Py_DECREF(three);
    Py_DECREF(other);
    Py_DECREF(e);
}

TEST(ExpressionArithmetic, ScaleInPlaceTakesTheCallersReference)
{
    Scope s;
    PyObject *e = s.eval("1e-300*x + 2*y + 1");
    const Py_ssize_t refs = Py_REFCNT(e);
    // The call consumes one reference to e, so an extra one is taken first to keep e alive for the
    // checks that follow.
    Py_INCREF(e);
    // 1e-300 * 1e-300 is too small for a double and becomes 0, so x's entry has to vanish instead
    // of staying with coefficient 0. The given reference comes back as r, which explains refs + 1.
    PyObject *r = expression_scale_inplace(e, 1e-300);    /* x's coefficient underflows */
    EXPECT_EQ(r, e);
    EXPECT_EQ(Py_REFCNT(e), refs + 1);
    EXPECT_EQ(text(r), "1e-300 +2e-300 y");
    EXPECT_EQ(qvr_expr(e)->constant, 1e-300);
    Py_INCREF(e);
    // With factor 0 the result is the number 0.0 and not e. The reference passed in is released,
    // so the count falls back to refs.
    r = expression_scale_inplace(e, 0.0);
    EXPECT_EQ(Py_REFCNT(e), refs);
    EXPECT_EQ(text(r), "0.0");
    Py_DECREF(e);
}

TEST(Comparisons, NumbersArraysAndOperatorCodes)
{
    Scope s;
    PyObject *two = PyLong_FromLong(2), *five = PyFloat_FromDouble(5.0);
    PyObject *c = make_constraint(two, five, Py_LE);
    ASSERT_NE(c, nullptr);
    // Both sides are numbers, so the body is empty and the constant moves to the bound: 2 <= 5
    // becomes 0 <= 5 - 2 = 3. The open side reads as -1e20.
    EXPECT_EQ(text(PyObject_Str(reinterpret_cast<con_s *>(c)->body)), "0");
    EXPECT_EQ(get_con_ubound(reinterpret_cast<con_s *>(c)->packed), 3.0);
    EXPECT_EQ(get_con_lbound(reinterpret_cast<con_s *>(c)->packed), -1e20);
    Py_DECREF(c);
    PyObject *a = s.eval("np.array([1.0, 2.0])"), *b = s.eval("np.array([3.0])");
    EXPECT_EQ(make_constraint(a, b, Py_LE), nullptr);
    EXPECT_EQ(takeError(qpy_interf_exc), "Ill-defined constraint array");
    PyObject *e = s.eval("x + 1");
    // Python's comparison codes run from 0 to 5, so 6 and 7 lie just past them. An array operand
    // must not bypass the check of the code.
    EXPECT_EQ(text(make_constraint(e, five, 6)),
              "<ModelError: Invalid constraint: unrecognized comparison operator>");
    EXPECT_EQ(text(make_constraint(e, a, 7)),
              "<ModelError: Invalid constraint: unrecognized comparison operator>");
    EXPECT_EQ(text(make_constraint(e, a, Py_NE)),
              "<ModelError: Invalid constraint: cannot enforce f(x) != 0, f(x) > 0, or f(x) < 0>");
    for (PyObject *o : {two, five, a, b, e}) Py_DECREF(o);
}

namespace {

// Builds a node directly, without the operators that might simplify it. The node takes over the
// caller's reference to args, so a caller that still needs args must take another.
PyObject *node(int op, PyObject *args)
{
    PyObject *n = quarvo_nonlinType.tp_alloc(&quarvo_nonlinType, 0);
    reinterpret_cast<nonlin_s *>(n)->op = op;
    reinterpret_cast<nonlin_s *>(n)->args = args;
    return n;
}

} // namespace

TEST(Comparisons, ConstantPartOfNonlinearBodies)
{
    Scope s;
    PyObject *x = s["x"];
    /* A sum whose last term is a number: the bound takes it, from a new
     * node, so the node and list others hold stay as they are. */
    PyObject *list = s.eval("[x, 2*y, 5]");
    PyObject *sum = node(QVR_NL_SUM, list);
    Py_INCREF(list);
    PyObject *body = sum;
    // The split may replace body and release the reference it held. This extra reference keeps sum
    // valid for the comparisons afterwards.
    Py_INCREF(body);
    double v = 0;
    // Starting from true shows that the call writes the flag even when nothing is mirrored.
    bool mirrored = true;
    ASSERT_EQ(qvr_split_constraint_body(&body, &v, &mirrored), 0);
    EXPECT_EQ(v, -5.0);
    EXPECT_FALSE(mirrored);
    ASSERT_NE(body, sum);
    EXPECT_EQ(reinterpret_cast<nonlin_s *>(body)->op, QVR_NL_SUM);
    EXPECT_EQ(text(PyObject_Str(reinterpret_cast<nonlin_s *>(body)->args)), "[x, 2*y]");
    EXPECT_EQ(PyList_GET_SIZE(list), 3);
    EXPECT_EQ(reinterpret_cast<nonlin_s *>(sum)->args, list);
    Py_DECREF(body);

    struct Case {
        const char *args;
        double v;
        bool mirrored;
        const char *body;
    };
    // v is what the bounds move by once the constant leaves the body: x - 4 <= 0 becomes x <= 4.
    // In 4.5 - x <= 0 the variable has a minus sign, so it becomes x >= 4.5, and mirrored tells
    // the caller to swap the two sides.
    const Case minus[] = {
        {"(x, 4)", 4.0, false, "x"},
        {"(4.5, x)", 4.5, true, "x"},
        {"(x, y)", 0.0, false, "<node>"},
    };
    for (const Case &c : minus) {
        PyObject *n = node(QVR_NL_MINUS, s.eval(c.args));
        // The only reference to n goes in through body. If the split replaces body, n may already
        // be freed, so it is compared as an address and never read.
        body = n;
        ASSERT_EQ(qvr_split_constraint_body(&body, &v, &mirrored), 0);
        EXPECT_EQ(v, c.v) << c.args;
        EXPECT_EQ(mirrored, c.mirrored) << c.args;
        if (body == n)
            EXPECT_STREQ(c.body, "<node>");
        else
            EXPECT_EQ(text(PyObject_Str(body)), c.body) << c.args;
        Py_DECREF(body);
    }
    /* A one-term sum, or another operator: no constant part. */
    for (PyObject *n : {node(QVR_NL_SUM, s.eval("[5]")), node(QVR_NL_ABS, s.eval("x"))}) {
        // Taking the 5 out of a one-term sum would leave a sum with no terms, so the body stays as
        // it is and v is 0.
        body = n;
        ASSERT_EQ(qvr_split_constraint_body(&body, &v, &mirrored), 0);
        EXPECT_EQ(body, n);
        EXPECT_EQ(v, 0.0);
        Py_DECREF(body);
    }
    body = s.eval("'text'");
    EXPECT_EQ(qvr_split_constraint_body(&body, &v, &mirrored), -1);
    EXPECT_EQ(takeError(qpy_model_exc), "Invalid constraint body");
    // After a failure the caller still owns body and has to release it.
    Py_DECREF(body);
    /* An expression difference someone else holds is copied first. */
    PyObject *e = s.eval("x + 3");
    body = e;
    Py_INCREF(body);
    // e and body share one object here. Zeroing the constant in place would change e too, so body
    // gets a copy with constant 0, e keeps 3, and v is -3.
    ASSERT_EQ(qvr_split_constraint_body(&body, &v, &mirrored), 0);
    EXPECT_NE(body, e);
    EXPECT_EQ(v, -3.0);
    EXPECT_EQ(qvr_expr(e)->constant, 3.0);
    EXPECT_EQ(qvr_expr(body)->constant, 0.0);
    Py_DECREF(body);
    Py_DECREF(e);
    Py_DECREF(sum);
    Py_DECREF(list);
    (void)x;
}

TEST(ConstraintWord, BoundCodesAndMapEntriesFollowTheConstraint)
{
    Scope s;
    // Lists which of the shared maps hold an entry for an id, so one string comparison also
    // catches entries that should be gone.
    auto has = [](uint64_t id) {
        std::string t;
        if (boundmap_has(qvr_py_env.con_lb, id)) t += "lb ";
        if (boundmap_has(qvr_py_env.con_ub, id)) t += "ub ";
        if (namemap_has(qvr_py_env.con_names, id)) t += "name ";
        return t;
    };
    PyObject *c = s.eval("q.constraint(body=x, lb=3.5, ub=7.25, name='n')");
    ASSERT_NE(c, nullptr);
    const uint64_t first = con_id(c);
    EXPECT_EQ(has(first), "lb ub name ");
    struct Case {
        double set, read;
        uint64_t lbCode, ubCode;
    };
    // Each value is set as both bounds. Code 0 means no bound on that side, 1 means 0.0, 2 means
    // 1.0, and 3 means the value is in the map. So -1e30 is no bound as a lower bound but a stored
    // value as an upper one, and 1e30 is the reverse.
    const Case cases[] = {
        {-1e30, -1e20, 0, 3}, {1e30, 1e30, 3, 0}, {0.0, 0.0, 1, 1}, {-0.0, 0.0, 1, 1},
        {1.0, 1.0, 2, 2},     {2.5, 2.5, 3, 3},
    };
    // The setters get only this word, yet they update the maps and name the constraint in errors,
    // so the id is read from the word as well. The pointer is valid only while c lives.
    uint64_t *packed = &reinterpret_cast<con_s *>(c)->packed;
    for (const Case &k : cases) {
        ASSERT_EQ(set_con_lbound(packed, k.set), 0);
        ASSERT_EQ(set_con_ubound(packed, k.set), 0);
        EXPECT_EQ((*packed >> QVR_CON_LB_SHIFT) & 3, k.lbCode) << k.set;
        EXPECT_EQ((*packed >> QVR_CON_UB_SHIFT) & 3, k.ubCode) << k.set;
        // An entry exists exactly while the code is 3. Going from 1e30 to 0.0 checks that the old
        // lower bound's entry is erased and not left behind.
        EXPECT_EQ(boundmap_has(qvr_py_env.con_lb, first), k.lbCode == 3 ? 1 : 0) << k.set;
        EXPECT_EQ(boundmap_has(qvr_py_env.con_ub, first), k.ubCode == 3 ? 1 : 0) << k.set;
        const double lb = get_con_lbound(*packed);
        EXPECT_TRUE(lb == (k.read < -1e20 ? -1e20 : k.read) || (isnan(lb) && isnan(k.read))) << k.set;
    }
    // The upper bound is still 2.5 from the last case; the setter does not compare the two bounds.
    ASSERT_EQ(set_con_lbound(packed, 3.5), 0);
    /* NaN is refused and leaves the word and the map as they were. */
    const uint64_t before = *packed;
    EXPECT_EQ(set_con_lbound(packed, NAN), -1);
    EXPECT_EQ(takeError(qpy_model_exc), "Invalid lower bound of constraint n: NaN is not a bound");
    EXPECT_EQ(set_con_ubound(packed, NAN), -1);
    EXPECT_EQ(takeError(qpy_model_exc), "Invalid upper bound of constraint n: NaN is not a bound");
    EXPECT_EQ(*packed, before);
    EXPECT_EQ(get_con_lbound(*packed), 3.5);
    /* A second initialisation: a new id, the bounds' entries gone with
     * the old one, the name moved along. */
    PyObject *r = PyObject_CallMethod(c, "__init__", nullptr);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(takeError(qpy_model_exc).find("Arguments required"), 0u);
    const uint64_t second = con_id(c);
    EXPECT_GT(second, first);
    EXPECT_EQ(has(first), "");
    EXPECT_EQ(has(second), "name ");
    Py_DECREF(c);
    // Destroying the constraint removes its remaining map entry, so nothing stays in the shared
    // maps under a dead id.
    EXPECT_EQ(has(second), "");
}
