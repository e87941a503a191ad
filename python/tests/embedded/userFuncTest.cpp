/*
 * userFuncTest.cpp -- user functions: one registration per callable and
 * argument count, the three derivative modes as the nonlinear solve calls
 * them, and no call while an earlier failure's exception is pending.
 */
#include <string>

#include "embeddedSupport.h"
#include "problem/problemUserfuncMap.h"
#include "model/modelNonlin.h"
#include "problem/problemUserfunc.h"
#include "problem/problemType.h"
#include "qvrx.h"

namespace {

/* min t s.t. t = f(x, y) over x, y in [-5, 5]: columns x, y, t. */
class UserProblem {
public:
    // Creates the problem under the name p in the scope, where the Python expressions of the tests
    // find it too. The object keeps its own reference, so a later UserProblem may rebind p. The
    // scope is held by reference and must outlive this object.
    explicit UserProblem(Scope &scope) : scope_(scope)
    {
        Py_XDECREF(scope.eval("globals().__setitem__('p', q.problem())"));
        problem_ = Py_XNewRef(scope["p"]);
        EXPECT_NE(problem_, nullptr);
        // One equality row with right side 0 and a single entry, -1 in column 2, so it reads -t =
        // 0 until add brings in the formula and makes it f(x, y) - t = 0. Only t has an objective
        // coefficient.
        Py_XDECREF(scope.eval("p.loadproblem('user', 'E', [0], None, [0, 0, 1], [0, 0, 0, 1], None, [0], [-1.0], "
                              "[-5, -5, -1e20], [5, 5, 1e20])"));
        EXPECT_FALSE(PyErr_Occurred()) << takeError(nullptr);
    }
    ~UserProblem() { Py_XDECREF(problem_); }
    problem_s *get() { return reinterpret_cast<problem_s *>(problem_); }
    /* Registers f (a name in the scope) on (x, y) with the mode's code and
     * makes t = f(x, y) row 0; the index. */
    int32_t add(const char *f, int code)
    {
        // The tuple is the callable followed by one element per argument, so the function is
        // registered for two arguments.
        PyObject *args = scope_.eval((std::string("(") + f + ", 0.0, 0.0)").c_str());
        int index = -1;
        EXPECT_EQ(createUserFunction(get(), args, &index, code), 0) << takeError(nullptr);
        Py_XDECREF(args);
        const int row = 0, col = -1, start[] = {0, 5};
        const double one = 1.0;
        // The call is written back to front: column 1 (y) comes before column 0 (x), and the
        // function follows its arguments. Each type pairs with the entry of values at the same
        // place, where the function's entry is its index.
        const int types[] = {QSLP_TOK_RB, QSLP_TOK_COL, QSLP_TOK_COL, QSLP_TOK_FUN, QSLP_TOK_EOF};
        const double values[] = {0, 1, 0, static_cast<double>(index), 0};
        EXPECT_EQ(QSLPaddcoefs(get()->slpprob, 1, &row, &col, &one, start, 1, types, values), 0);
        return index;
    }
    // Solves with the interpreter lock released, since the user functions take it themselves when
    // the solve calls them. Returns the library's code; after a failure the exception is still
    // pending for the caller to take.
    int solve()
    {
        int rc;
        // The first macro opens a block that the second closes, so rc has to be declared before
        // it.
        Py_BEGIN_ALLOW_THREADS rc = QSLPnlpoptimize(get()->slpprob, "");
        Py_END_ALLOW_THREADS return rc;
    }
    // The values of x, y and t, in column order; the null pointers leave out the other results.
    std::vector<double> x()
    {
        std::vector<double> v(3);
        EXPECT_EQ(QSLPgetslpsol(get()->slpprob, v.data(), nullptr, nullptr, nullptr), 0);
        return v;
    }

private:
    Scope &scope_;
    PyObject *problem_ = nullptr;
};

/* The calls a Python function received, by argument count. */
long calls(Scope &scope, const char *expression)
{
    // A Python bool converts as 1 or 0, so conditions can be asked for as well as counts. A failed
    // evaluation gives -1, which no count can be.
    PyObject *n = scope.eval(expression);
    const long v = n != nullptr ? PyLong_AsLong(n) : -1;
    Py_XDECREF(n);
    return v;
}

// eval takes only expressions, so the source is wrapped in exec, with globals() to put its
// definitions into the scope. The source must not contain three single quotes in a row. The
// function returns void because ASSERT_NE requires it.
void define(Scope &scope, const char *source)
{
    PyObject *r = scope.eval((std::string("exec('''") + source + "''', globals())").c_str());
    ASSERT_NE(r, nullptr) << takeError(nullptr);
    Py_DECREF(r);
}

// The three functions compute the same (a - 1)^2 + (b - 2)^2, which is smallest at (1, 2), inside
// the bounds, so each mode must reach the same point.
TEST(UserFunctions, EachModeSolvesAndIsCalledAsItAsks)
{
    Scope scope;
    // seen records the number of arguments per call. With four, v[2] and v[3] are the deltas: a
    // delta of 0 for the first argument means its derivative is not wanted, and None takes its
    // place.
    define(scope, "seen = []\n"
                  "def never(a, b):\n"
                  "    seen.append(2)\n"
                  "    return (a - 1) ** 2 + (b - 2) ** 2\n"
                  "def always(a, b):\n"
                  "    seen.append(2)\n"
                  "    return ((a - 1) ** 2 + (b - 2) ** 2, 2 * (a - 1), 2 * (b - 2))\n"
                  "def ondemand(*v):\n"
                  "    seen.append(len(v))\n"
                  "    a, b = v[0], v[1]\n"
                  "    if len(v) == 2: return (a - 1) ** 2 + (b - 2) ** 2\n"
                  "    return ((a - 1) ** 2 + (b - 2) ** 2, None if v[2] == 0 else 2 * (a - 1), 2 * (b - 2))\n");
    const struct {
        const char *f;
        int code;
    } modes[] = {{"never", QVR_NL_USER}, {"always", QVR_NL_USER_DERIV}, {"ondemand", QVR_NL_USER_ONDEMAND}};
    for (const auto &m : modes) {
        SCOPED_TRACE(m.f);
        // The list is shared by all three modes, so counts from the one before must go first.
        Py_XDECREF(scope.eval("seen.clear()"));
        UserProblem p(scope);
        p.add(m.f, m.code);
        ASSERT_EQ(p.solve(), 0) << takeError(nullptr);
        EXPECT_FALSE(PyErr_Occurred());
        const std::vector<double> x = p.x();
        EXPECT_NEAR(x[0], 1.0, 1e-6);
        EXPECT_NEAR(x[1], 2.0, 1e-6);
        EXPECT_GT(calls(scope, "len(seen)"), 0);
        /* On demand: with deltas twice the arguments, else the arguments. */
        EXPECT_EQ(calls(scope, "seen.count(4) > 0"), m.code == QVR_NL_USER_ONDEMAND ? 1 : 0);
        EXPECT_GT(calls(scope, "seen.count(2)"), 0);
    }
}

TEST(UserFunctions, OneRegistrationPerCallableAndArgumentCount)
{
    Scope scope;
    UserProblem p(scope);
    // abs takes one argument, not two, but nothing is solved here, so it is registered and never
    // called.
    const int32_t first = p.add("abs", QVR_NL_USER);
    // The different mode does not make a second registration: callable and argument count alone
    // decide, and the library goes on counting one function.
    EXPECT_EQ(p.add("abs", QVR_NL_USER_DERIV), first);
    int n = 0;
    ASSERT_EQ(QSLPgetintattrib(p.get()->slpprob, QSLP_IATTR_USERFUNCTIONS, &n), 0);
    EXPECT_EQ(n, 1);
    PyObject *notCallable = scope.eval("(3, 0.0)");
    int index = -1;
    EXPECT_EQ(createUserFunction(p.get(), notCallable, &index, QVR_NL_USER), -1);
    EXPECT_EQ(takeError(nullptr), "<ModelError: Invalid user function, must specify at least one argument (the user "
                                  "function itself)>");
    Py_DECREF(notCallable);
    /* Not through the problem a callback receives: its map goes with it. */
    PyObject *args = scope.eval("(abs, 0.0)");
    // Marks the problem as one handed to a callback. The mark is taken off again straight after
    // the call, before the problem is released.
    p.get()->shortlived = 1;
    EXPECT_EQ(createUserFunction(p.get(), args, &index, QVR_NL_USER), -1);
    p.get()->shortlived = 0;
    EXPECT_EQ(takeError(nullptr), "<ModelError: User functions cannot be added through the problem a callback "
                                  "receives: it lives only for that call>");
    Py_DECREF(args);
}

// An exception belongs to the thread it was raised on. The problem keeps it in cbexception until
// the solve returns, and the method raises it on the calling thread.
TEST(UserFunctions, AFailureOnAThreadOfTheLibraryIsTheSolves)
{
    Scope scope;
    define(scope, "count = [0]\n"
                  "def failing(a, b):\n"
                  "    count[0] += 1\n"
                  "    raise ValueError('on a thread of the library')\n");
    UserProblem p(scope);
    p.add("failing", QVR_NL_USER);
    Py_XDECREF(scope.eval("p.setControl('testthread', 1)"));
    /* Through the method, which raises what the problem kept. */
    PyObject *r = scope.eval("p.nlpoptimize()");
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(takeError(nullptr), "<ValueError: on a thread of the library>");
    // The callable ran once: after the first failure the solve made no further call to it.
    EXPECT_EQ(calls(scope, "count[0]"), 1);
    // The kept exception was handed over, so it cannot turn up again in a later solve.
    EXPECT_EQ(p.get()->cbexception, nullptr);
}

TEST(UserFunctions, ATupleIsNeededWhenDerivativesAreAsked)
{
    Scope scope;
    define(scope, "def plain(a, b):\n    return a * b\n");
    UserProblem p(scope);
    const int index = p.add("plain", QVR_NL_USER_DERIV);
    userfunc_s *record = userfuncmap_get(p.get()->userfuncs, scope["plain"], 2);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->index, index);
    // The point is a = 2, b = 3; the deltas ask for the derivative by a and not for the one by b.
    const double values[] = {2, 3}, deltas[] = {1, 0};
    // The -7 values show afterwards which derivatives were written.
    double value = 0, derivs[2] = {-7, -7};
    // Without deltas no derivatives are wanted, so a plain number is enough: 2 * 3 = 6.
    EXPECT_EQ(qpy_generic_user_function_with_derivative(values, nullptr, &value, nullptr, record), 0);
    EXPECT_EQ(value, 6.0);
    // The same plain number is refused once deltas are given; 1 reports the failure and the
    // exception is pending.
    EXPECT_EQ(qpy_generic_user_function_with_derivative(values, deltas, &value, derivs, record), 1);
    EXPECT_EQ(takeError(nullptr), "<ModelError: User function must return a tuple containing result and all derivatives>");
    /* A placeholder where the delta is 0 leaves the library's value. */
    define(scope, "def partial(a, b):\n    return (a * b, b, None)\n");
    p.add("partial", QVR_NL_USER_DERIV);
    record = userfuncmap_get(p.get()->userfuncs, scope["partial"], 2);
    EXPECT_EQ(qpy_generic_user_function_with_derivative(values, deltas, &value, derivs, record), 0);
    // The derivative of a * b by a is b, here 3. The second entry of the tuple is None, so its -7
    // stays.
    EXPECT_EQ(derivs[0], 3.0);
    EXPECT_EQ(derivs[1], -7.0);
}

TEST(UserFunctions, NoCallWhileAnEarlierFailureIsPending)
{
    Scope scope;
    define(scope, "count = [0]\n"
                  "def failing(a, b):\n"
                  "    count[0] += 1\n"
                  "    raise ValueError('bad point')\n");
    UserProblem p(scope);
    p.add("failing", QVR_NL_USER);
    userfunc_s *record = userfuncmap_get(p.get()->userfuncs, scope["failing"], 2);
    ASSERT_NE(record, nullptr);
    const double values[] = {1, 2};
    // This function returns the value itself and has no code for failure, so a failed call gives
    // 0.0 and leaves the exception pending.
    EXPECT_EQ(qpy_generic_user_function_no_derivative(values, record), 0.0);
    EXPECT_TRUE(PyErr_Occurred());
    // The pending exception is noticed first and the callable is not run. Running it again would
    // bring the count to 2 and could replace the first error.
    EXPECT_EQ(qpy_generic_user_function_no_derivative(values, record), 0.0);
    EXPECT_EQ(takeError(nullptr), "<ValueError: bad point>");
    EXPECT_EQ(calls(scope, "count[0]"), 1);
    /* Through a solve: the solve fails and the callable ran once. */
    Py_XDECREF(scope.eval("count.__setitem__(0, 0)"));
    EXPECT_NE(p.solve(), 0);
    EXPECT_EQ(takeError(nullptr), "<ValueError: bad point>");
    EXPECT_EQ(calls(scope, "count[0]"), 1);
}

} // namespace
