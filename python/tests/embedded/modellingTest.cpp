/*
 * modellingTest.cpp -- expressions converted for a problem (their rows,
 * quadratic triplets and parsed formulas), checked against the token
 * tables, against a formula evaluator written here and against the
 * module's own evaluation of the tree; the row batch of addConstraint when
 * its arrays cannot grow; what the optimizer receives for rows and names.
 */
#include <math.h>
#include <string.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/coreAllocator.h"
#include "embeddedSupport.h"
#include "maps/idMaps.h"
#include "model/modelConstraint.h"
#include "model/modelNonlin.h"
#include "problem/problemExprConvert.h"
#include "problem/problemType.h"
#include "qvrx.h"

namespace {

using Token = std::pair<int, double>;

// One nonlinear term: its value is factor * tokens(x) * x[col]. valueOf takes a negative col as
// having no column, so that last factor becomes 1.
struct Formula {
    int col;
    double factor;
    std::vector<Token> tokens;
};

// A copy of a conversion in containers that compare with ==. It shares no memory with the
// conv_result it came from, so it stays valid after conv_result_free.
struct Converted {
    double constant = 0.0;
    std::vector<std::pair<int, double>> lin;
    std::vector<std::tuple<int, int, double>> quad;
    std::vector<Formula> formulas;
};

/* A problem with the scope's x, y and z as columns 0, 1 and 2, bound to
 * the name p in the scope. */
problem_s *problemOf(Scope &scope)
{
    // Item assignment returns None, so the "or" goes on to addVariable, and the argument order
    // there fixes the column numbers that the expected values below rely on.
    PyObject *r = scope.eval("globals().__setitem__('p', q.problem()) or p.addVariable(x, y, z)");
    EXPECT_NE(r, nullptr) << takeError(PyExc_Exception);
    Py_XDECREF(r);
    return reinterpret_cast<problem_s *>(scope["p"]);
}

Converted collect(const conv_result &o)
{
    // Copies all arrays out of the result and leaves the result itself untouched; whoever made it
    // still has to release it.
    Converted c;
    c.constant = o.constant;
    for (int64_t k = 0; k < o.nlin; ++k) c.lin.emplace_back(o.lincol[k], o.lincoef[k]);
    for (int64_t k = 0; k < o.nquad; ++k) c.quad.emplace_back(o.qcol1[k], o.qcol2[k], o.qcoef[k]);
    for (int64_t k = 0; k < o.nformulas; ++k) {
        Formula f{o.fcol[k], o.ffactor[k], {}};
        // Formula k owns the tokens from fstart[k] up to, not including, fstart[k + 1]. The start
        // array therefore holds one entry more than there are formulas.
        for (int t = o.fstart[k]; t < o.fstart[k + 1]; ++t) f.tokens.emplace_back(o.ttype[t], o.tvalue[t]);
        c.formulas.push_back(f);
    }
    return c;
}

/* The allocating conversion of a Python expression of the scope. */
Converted convert(Scope &scope, problem_s *p, const char *source, int objective)
{
    PyObject *e = scope.eval(source);
    // EXPECT rather than ASSERT, because a fatal assertion returns from the function without a
    // value and this one has to return a Converted.
    EXPECT_NE(e, nullptr) << source << ": " << takeError(PyExc_Exception);
    conv_result o = conv_result();
    const int rc = convertExpr(p, e, &o, QVR_CONV_ALLOCATE, objective);
    EXPECT_EQ(rc, 0) << source << ": " << takeError(PyExc_Exception);
    // After a failed conversion the arrays are not read. The caller gets an empty Converted, so
    // its own checks on sizes and terms fail too.
    Converted c = rc == 0 ? collect(o) : Converted();
    conv_result_free(&o);
    Py_XDECREF(e);
    return c;
}

// Formulas are written in postfix order. The opening token comes before the arguments of a
// function, the function token after them, and the end token closes the formula.
const Token kEnd{QSLP_TOK_EOF, 0};
const Token kOpen{QSLP_TOK_RB, 0};
// The column index is carried in the double half of the token, as are the function and operator
// codes below; evaluateTokens casts it back to int before indexing.
Token col(int c)
{
    return {QSLP_TOK_COL, c};
}
Token fun(int f)
{
    return {QSLP_TOK_IFUN, f};
}
Token op(int o)
{
    return {QSLP_TOK_OP, o};
}

// Compares token lists exactly, so a change in operand order or bracketing fails here even when
// the value of the formula stays the same.
TEST(Conversion, FormulasFollowTheTokenTables)
{
    Scope scope;
    problem_s *p = problemOf(scope);
    int constantCol = 0;
    // The column given to a formula that multiplies no variable is asked of the library, so the
    // expected values do not hard-code it.
    ASSERT_EQ(QSLPgetintattrib(p->slpprob, QSLP_IATTR_CONSTANTCOL, &constantCol), 0);
    /* The node the model builds for 2*sin(y)*cos(y) is nested; this one is
     * flat, as a product a caller may build. */
    PyObject *flat = nonlin_node(QVR_NL_MULTIPLY, scope.eval("[2, q.sin(y), q.cos(y)]"));
    ASSERT_NE(flat, nullptr);
    // Expressions are built from source text, so the hand-made node has to be reachable by a name
    // in the module. The dictionary takes its own reference, which is why ours is dropped right
    // after.
    PyDict_SetItemString(PyModule_GetDict(quarvolibModule()), "_flat_product", flat);
    Py_DECREF(flat);
    // Reading a case: x * q.sin(y) gives column 0, factor 1 and the tokens "open, column 1, sin,
    // end", that is 1 * sin(y) * x. In the last case the minus signs become unary operators inside
    // the formula and the factor stays 1; it takes numeric operands of a top product, such as the
    // 2 of the flat one.
    struct Case {
        const char *source;
        int col;
        double factor;
        std::vector<Token> tokens;
    } cases[] = {
        {"q.sin(x)", constantCol, 1.0, {kOpen, col(0), fun(QSLP_IFUN_SIN), kEnd}},
        /* The first variable of a product at the top is the column. */
        {"x * q.sin(y)", 0, 1.0, {kOpen, col(1), fun(QSLP_IFUN_SIN), kEnd}},
        /* Numbers of a product at the top go into the factor. */
        {"q._flat_product",
         constantCol,
         2.0,
         {kOpen, col(1), fun(QSLP_IFUN_SIN), kOpen, col(1), fun(QSLP_IFUN_COS), op(QSLP_OP_MULTIPLY), kEnd}},
        /* Four operands of a sum as a balanced tree: a b + c d + +. */
        {"q.exp(q.sin(x) + q.cos(x) + q.sin(y) + q.cos(y))",
         constantCol,
         1.0,
         {kOpen, kOpen, col(0), fun(QSLP_IFUN_SIN), kOpen, col(0), fun(QSLP_IFUN_COS), op(QSLP_OP_PLUS), kOpen, col(1),
          fun(QSLP_IFUN_SIN), kOpen, col(1), fun(QSLP_IFUN_COS), op(QSLP_OP_PLUS), op(QSLP_OP_PLUS),
          fun(QSLP_IFUN_EXP), kEnd}},
        /* Two arguments of a binary operator take no opening token; max does. */
        {"q.sin(x) ** 2", constantCol, 1.0, {kOpen, col(0), fun(QSLP_IFUN_SIN), {QSLP_TOK_CON, 2}, op(QSLP_OP_EXPONENT), kEnd}},
        {"q.sin(q.max(x, 3*y))",
         constantCol,
         1.0,
         {kOpen, kOpen, col(0), {QSLP_TOK_CON, 3}, col(1), op(QSLP_OP_MULTIPLY), fun(QSLP_IFUN_MAX), fun(QSLP_IFUN_SIN), kEnd}},
        {"-q.sin(-1 * x)", constantCol, 1.0, {kOpen, col(0), op(QSLP_OP_UMINUS), fun(QSLP_IFUN_SIN), op(QSLP_OP_UMINUS), kEnd}},
    };
    // Each source is converted as a row (objective 0) and must give a single formula. Column and
    // factor are compared apart from the tokens, since a number or variable moved out of the
    // formula shows up there.
    for (const Case &c : cases) {
        const Converted got = convert(scope, p, c.source, 0);
        ASSERT_EQ(got.formulas.size(), 1u) << c.source;
        // Nothing may leak into the linear or quadratic part, or the term would be counted twice.
        EXPECT_TRUE(got.lin.empty() && got.quad.empty()) << c.source;
        EXPECT_EQ(got.formulas[0].col, c.col) << c.source;
        EXPECT_EQ(got.formulas[0].factor, c.factor) << c.source;
        EXPECT_EQ(got.formulas[0].tokens, c.tokens) << c.source;
    }
    // The module outlives this test, so the helper name is taken out again.
    PyDict_DelItemString(PyModule_GetDict(quarvolibModule()), "_flat_product");
}

// Pins down where each part of an expression goes: constant, linear cells, quadratic triplets or
// formulas, with the scaling that rows and objectives expect.
TEST(Conversion, HalvingRulesAndTheSplitOfSumsAndDifferences)
{
    Scope scope;
    problem_s *p = problemOf(scope);
    using Triplet = std::tuple<int, int, double>;
    /* Rows keep x*x and halve x*y; objectives double x*x and keep x*y. */
    EXPECT_EQ(convert(scope, p, "2*x*y", 0).quad, std::vector<Triplet>({{0, 1, 1.0}}));
    // The same product gives 1.0 in a row, where the entry counts for both (0, 1) and (1, 0), and
    // 2.0 in an objective.
    EXPECT_EQ(convert(scope, p, "2*x*y", 1).quad, std::vector<Triplet>({{0, 1, 2.0}}));
    EXPECT_EQ(convert(scope, p, "3*x**2", 0).quad, std::vector<Triplet>({{0, 0, 3.0}}));
    // The objective is read with a half on its diagonal, so 3*x**2 is stored as 6: 6 / 2 = 3.
    EXPECT_EQ(convert(scope, p, "3*x**2", 1).quad, std::vector<Triplet>({{0, 0, 6.0}}));
    // One expression with all the polynomial parts: 4*x*z is halved to 2 at (0, 2), y*y stays 1 at
    // (1, 1), -2*z is linear and 7 is the constant.
    const Converted e = convert(scope, p, "4*x*z + y*y - 2*z + 7", 0);
    EXPECT_EQ(e.constant, 7.0);
    EXPECT_EQ(e.lin, (std::vector<std::pair<int, double>>{{2, -2.0}}));
    EXPECT_EQ(e.quad, std::vector<Triplet>({{0, 2, 2.0}, {1, 1, 1.0}}));

    // A difference with a nonlinear left side: the minus sign goes into the linear coefficient, -2
    // for y, and the formula keeps factor 1.
    const Converted a = convert(scope, p, "q.sin(x) - 2*y", 0);
    EXPECT_EQ(a.lin, (std::vector<std::pair<int, double>>{{1, -2.0}}));
    ASSERT_EQ(a.formulas.size(), 1u);
    EXPECT_EQ(a.formulas[0].factor, 1.0);
    /* The model writes 2*y - sin(x) as a sum with a negation; a difference
     * node, as a caller may build it, negates the factor of its formula. */
    PyObject *difference = nonlin_node(QVR_NL_MINUS, scope.eval("(2*y, q.sin(x))"));
    ASSERT_NE(difference, nullptr);
    // Published under a module name for the same reason as the flat product above, and removed
    // once it has been converted.
    PyDict_SetItemString(PyModule_GetDict(quarvolibModule()), "_difference", difference);
    Py_DECREF(difference);
    const Converted b = convert(scope, p, "q._difference", 0);
    PyDict_DelItemString(PyModule_GetDict(quarvolibModule()), "_difference");
    EXPECT_EQ(b.lin, (std::vector<std::pair<int, double>>{{1, 2.0}}));
    ASSERT_EQ(b.formulas.size(), 1u);
    EXPECT_EQ(b.formulas[0].factor, -1.0);
    /* Terms of one column from separate operands of a sum share one cell. */
    const Converted s = convert(scope, p, "q.sin(x) + 2*y + q.cos(z) + 3*y + x*y + y*x + 5", 0);
    EXPECT_EQ(s.constant, 5.0);
    // 2*y and 3*y are added into one entry, 2 + 3 = 5, although the nonlinear cos(z) stands
    // between them.
    EXPECT_EQ(s.lin, (std::vector<std::pair<int, double>>{{1, 5.0}}));
    // x*y and y*x fall on the same pair of columns, smaller index first: together 2*x*y, which a
    // row stores as 1.
    EXPECT_EQ(s.quad, std::vector<Triplet>({{0, 1, 1.0}}));
    // Formulas are not merged; sin(x) and cos(z) stay two separate entries.
    EXPECT_EQ(s.formulas.size(), 2u);
}

// The wording of the error depends on the shape of the expression around the missing variable, so
// the table has a source for each wording.
TEST(Conversion, ErrorsDepthAndMissingColumns)
{
    Scope scope;
    problem_s *p = problemOf(scope);
    // w exists as a variable but is not added to p, so it has no column there.
    PyObject *w = scope.eval("globals().__setitem__('w', q.var(name='w'))");
    Py_XDECREF(w);
    struct Case {
        const char *source;
        const char *message;
    } cases[] = {
        {"w + x", "Variable in linear part of constraint has not been added to problem yet: w"},
        {"w", "Variable in linear term defining constraint has not been added to problem yet: w"},
        {"3*w", "Variable in linear term defining constraint has not been added to problem yet: w"},
        {"w*x", "Variable in quadratic term defining constraint has not been added to problem yet: w"},
        {"w*x + 1", "Variable in quadratic part of constraint has not been added to problem yet"},
        {"q.sin(w)", "Variable in nonlinear part of constraint has not been added to problem yet: w"},
        {"q.sin(2*w)", "Variable in nonlinear expression has not been added to problem yet: w"},
        {"w * q.sin(x)", "Variable in nonlinear term not added to problem yet: w"},
        {"q.user(3, x)", "First argument of a user() operator must be the function itself"},
    };
    // The same result record is used for the counting pass and then for the allocating one; only
    // the second needs the column of w and has to fail.
    for (const Case &c : cases) {
        PyObject *e = scope.eval(c.source);
        ASSERT_NE(e, nullptr) << c.source << ": " << takeError(PyExc_Exception);
        conv_result o = conv_result();
        /* Counting does not look columns up. */
        if (strncmp(c.source, "q.user", 6) != 0) {
            // The user() source is left out of this check because its error concerns the argument
            // of the operator, not a missing column.
            EXPECT_EQ(convertExpr(p, e, &o, QVR_CONV_COUNT, 0), 0) << c.source;
        }
        EXPECT_EQ(convertExpr(p, e, &o, QVR_CONV_ALLOCATE, 0), -1) << c.source;
        // With no expected type given, takeError returns the exception type together with the
        // message, so this also checks that a ModelError was raised.
        EXPECT_EQ(takeError(nullptr), std::string("<ModelError: ") + c.message + ">") << c.source;
        Py_DECREF(e);
    }
    /* An objective's conversion says so. */
    PyObject *e = scope.eval("w*x + 1");
    conv_result o = conv_result();
    EXPECT_EQ(convertExpr(p, e, &o, QVR_CONV_ALLOCATE, 1), -1);
    EXPECT_EQ(takeError(nullptr),
              "<ModelError: Variable in quadratic part of objective has not been added to problem yet>");
    Py_DECREF(e);
    /* 63 functions around a variable convert; 64 reach the depth limit. */
    for (int n : {63, 64}) {
        // The first list element sets d to x and each of the n steps wraps d in another sin. The
        // list is not empty, so "and d" yields the finished expression.
        const std::string source = "[globals().__setitem__('d', x)] + [globals().__setitem__('d', q.sin(d)) for _ in range(" +
                                   std::to_string(n) + ")] and d";
        PyObject *e = scope.eval(source.c_str());
        ASSERT_NE(e, nullptr) << takeError(PyExc_Exception);
        conv_result o = conv_result();
        EXPECT_EQ(convertExpr(p, e, &o, QVR_CONV_ALLOCATE, 0), n == 63 ? 0 : -1);
        if (n == 63) {
            // 63 opening tokens, 63 function tokens, one column and the end token: 2 * 63 + 2 =
            // 128.
            EXPECT_EQ(o.ntokens, 2 * 63 + 2);
        } else {
            EXPECT_EQ(takeError(nullptr), "<ModelError: The expression tree depth reached the maximum limit, please "
                                          "reformulate or simplify the expression>");
        }
        // Released on both paths; the record of the conversion that hit the limit is handed to
        // conv_result_free as well.
        conv_result_free(&o);
        Py_DECREF(e);
    }
}

/* ---- Random trees ------------------------------------------------------------ */

/* A parsed formula's value for the column values x, written from the token
 * tables alone. */
double evaluateTokens(const std::vector<Token> &tokens, const double *x)
{
    // Values wait on one stack while the other remembers how high it was at each opening token,
    // which tells a function how many arguments are its own.
    std::vector<double> stack;
    // Example for sin(max(x, 3*y)) at x = 0.7, y = -1.3: two openings at height 0, then the values
    // 0.7 and -3.9. Max takes both and leaves 0.7, and sin takes that single value from the outer
    // opening.
    std::vector<size_t> opens;
    for (const Token &t : tokens) {
        switch (t.first) {
        case QSLP_TOK_CON: stack.push_back(t.second); break;
        case QSLP_TOK_COL: stack.push_back(x[static_cast<int>(t.second)]); break;
        case QSLP_TOK_RB: opens.push_back(stack.size()); break;
        case QSLP_TOK_EOF: break;
        case QSLP_TOK_OP: {
            const int o = static_cast<int>(t.second);
            if (o == QSLP_OP_UMINUS) {
                stack.back() = -stack.back();
                break;
            }
            // The top of the stack is the right operand. Swapping the two would go unnoticed for
            // sums and products but break differences, quotients and powers.
            const double b = stack.back();
            stack.pop_back();
            double &a = stack.back();
            // The result overwrites the left operand in place. An operator other than the four
            // named here is taken as a power, so sin(x) ** 2 ends as pow(sin(x), 2).
            a = o == QSLP_OP_PLUS       ? a + b
                : o == QSLP_OP_MINUS    ? a - b
                : o == QSLP_OP_MULTIPLY ? a * b
                : o == QSLP_OP_DIVIDE   ? a / b
                                        : pow(a, b);
            break;
        }
        case QSLP_TOK_IFUN: {
            const size_t first = opens.back();
            opens.pop_back();
            // The arguments are copied before the stack is cut back to the height at the opening
            // token; the function's value then takes their place.
            std::vector<double> args(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
            stack.resize(first);
            // A function without arguments yields NAN instead of reading past the stack.
            double v = args.empty() ? NAN : args[0];
            // Only max and min look at all the arguments; for the others the loop changes nothing
            // and v remains the first one.
            for (double a : args) {
                if (t.second == QSLP_IFUN_MAX) v = fmax(v, a);
                if (t.second == QSLP_IFUN_MIN) v = fmin(v, a);
            }
            switch (static_cast<int>(t.second)) {
            case QSLP_IFUN_SIN: v = sin(v); break;
            case QSLP_IFUN_COS: v = cos(v); break;
            case QSLP_IFUN_EXP: v = exp(v); break;
            case QSLP_IFUN_ABS: v = fabs(v); break;
            case QSLP_IFUN_ARCTAN: v = atan(v); break;
            // Max and min end up here with their value already worked out by the loop.
            default: break;
            }
            stack.push_back(v);
            break;
        }
        // An unknown token type is recorded as a failure, and NAN makes a later comparison of the
        // value fail too.
        default: ADD_FAILURE() << "token type " << t.first; return NAN;
        }
    }
    // A well-formed formula leaves exactly its own value and no opening token without a function.
    EXPECT_EQ(stack.size(), 1u);
    EXPECT_TRUE(opens.empty());
    return stack.empty() ? NAN : stack.back();
}

/* The value of a converted row (objective 0) or objective (1). */
double valueOf(const Converted &c, const double *x, int objective)
{
    // Puts the converted parts back together as one number. For 2*x*y at x = 0.7, y = -1.3 a row
    // holds 1.0 and gives 2 * 1.0 * -0.91, an objective holds 2.0 and gives 1 * 2.0 * -0.91; both
    // are -1.82.
    double v = c.constant;
    for (const auto &l : c.lin) v += l.second * x[l.first];
    for (const auto &[i, j, q] : c.quad) {
        /* Rows: an entry (i, j) stands for 2 q x_i x_j; objectives: for
         * q x_i x_j, and (i, i) for q/2 x_i^2. */
        if (objective == 0) v += (i == j ? 1.0 : 2.0) * q * x[i] * x[j];
        else v += (i == j ? 0.5 : 1.0) * q * x[i] * x[j];
    }
    for (const Formula &f : c.formulas) v += f.factor * evaluateTokens(f.tokens, x) * (f.col < 0 ? 1.0 : x[f.col]);
    return v;
}

// Builds a random expression of depth at most d; each call of a() draws a new subtree. The divisor
// 2 + cos(...) is at least 1 and exp is applied only to a sine, so neither divides by zero nor
// overflows. Leaves may be plain numbers or 0.0 * x. A function added here also needs a case in
// evaluateTokens. The text goes into a ''' literal, so it must not contain ''' itself, and a
// backslash would be read as an escape.
const char kTreeSource[] = R"(
import random
def tree(r, d):
    if d == 0 or r.random() < 0.2:
        v = r.choice([x, y, z])
        return [v, r.uniform(-2, 2), r.uniform(0.5, 2) * v, r.uniform(-1, 1) * v * r.choice([x, y, z]),
                1.5 * x + 2 * y * z - 0.5, 0.0 * x][r.randrange(6)]
    a = lambda: tree(r, d - 1)
    k = r.randrange(13)
    if k == 0: return q.sin(a())
    if k == 1: return q.cos(a())
    if k == 2: return q.exp(q.sin(a()))
    if k == 3: return q.abs(a())
    if k == 4: return q.atan(a())
    if k == 5: return q.max(a(), a(), a())
    if k == 6: return q.min(a(), a())
    if k == 7: return sum((a() for _ in range(r.randrange(2, 9))), 0)
    if k == 8: return a() * a() * a()
    if k == 9: return a() - a()
    if k == 10: return a() / (2 + q.cos(a()))
    if k == 11: return q.sin(a()) ** 2
    return -a()
)";

// Three independent results have to agree for each tree: the module's evaluate, the row conversion
// and the objective conversion. The two-pass protocol is checked along the way: count, provide
// arrays, convert in place.
TEST(Conversion, RandomTreesCountAtLeastWhatTheyWriteAndKeepTheirValue)
{
    Scope scope;
    problem_s *p = problemOf(scope);
    Py_XDECREF(scope.eval(("exec(" + std::string("'''") + kTreeSource + "''', globals())").c_str()));
    // A fixed seed makes the run repeatable. It needs the exec before it, which puts random and
    // tree into the globals.
    PyObject *r = scope.eval("globals().__setitem__('rng', random.Random(20261218))");
    ASSERT_NE(r, nullptr) << takeError(PyExc_Exception);
    Py_DECREF(r);
    // Must hold the same values as the solution dictionary passed to evaluate below, in column
    // order x, y, z.
    const double point[3] = {0.7, -1.3, 1.9};
    for (int k = 0; k < 400; ++k) {
        PyObject *e = scope.eval("globals().__setitem__('t', tree(rng, rng.randrange(1, 7))) or t");
        ASSERT_NE(e, nullptr) << takeError(PyExc_Exception);
        PyObject *v = scope.eval("q.evaluate(t, solution={x: 0.7, y: -1.3, z: 1.9})");
        ASSERT_NE(v, nullptr) << str(e) << ": " << takeError(PyExc_Exception);
        const double expected = PyFloat_AsDouble(v);
        Py_DECREF(v);
        for (int objective : {0, 1}) {
            // The counting pass gives the capacities for the pass that writes, so a count that is
            // too low would leave that pass short of room.
            conv_result count = conv_result();
            ASSERT_EQ(convertExpr(p, e, &count, QVR_CONV_COUNT, objective), 0) << str(e) << takeError(nullptr);
            /* Arrays of exactly the counted sizes, as a batch gives them,
             * with room around them that nothing may touch. */
            const int64_t pad = 4;
            // The marker -7 fills the integer arrays, so a write past the counted size can be
            // seen. fstart gets one more entry for the end of the last formula.
            std::vector<int> lincol(count.nlin + pad, -7), q1(count.nquad + pad, -7), q2(count.nquad + pad, -7),
                fcol(count.nformulas + pad, -7), fstart(count.nformulas + 1 + pad, -7), ttype(count.ntokens + pad, -7);
            std::vector<double> lincoef(count.nlin + pad), qcoef(count.nquad + pad), ffactor(count.nformulas + pad),
                tvalue(count.ntokens + pad);
            conv_result o = conv_result();
            // The capacities are the bare counts without the padding, so the converter is not told
            // of the extra room.
            o.lincol = lincol.data(), o.lincoef = lincoef.data(), o.lincap = count.nlin;
            o.qcol1 = q1.data(), o.qcol2 = q2.data(), o.qcoef = qcoef.data(), o.quadcap = count.nquad;
            o.fcol = fcol.data(), o.ffactor = ffactor.data(), o.fstart = fstart.data(), o.formulacap = count.nformulas;
            o.ttype = ttype.data(), o.tvalue = tvalue.data(), o.tokencap = count.ntokens;
            ASSERT_EQ(convertExpr(p, e, &o, QVR_CONV_INPLACE, objective), 0) << str(e) << takeError(nullptr);
            // For tokens, linear and quadratic entries the count is an upper bound; the number of
            // formulas has to match exactly.
            EXPECT_LE(o.ntokens, count.ntokens) << str(e);
            EXPECT_LE(o.nlin, count.nlin);
            EXPECT_LE(o.nquad, count.nquad);
            EXPECT_EQ(o.nformulas, count.nformulas);
            for (int64_t t = count.ntokens; t < count.ntokens + pad; ++t) EXPECT_EQ(ttype[t], -7) << str(e);
            // The arrays belong to the vectors above, so this record is not passed to
            // conv_result_free.
            const double got = valueOf(collect(o), point, objective);
            // The tolerance grows with the value: about 1e-9 near zero, and 1.001e-6 for an
            // expected value of 1000.
            EXPECT_NEAR(got, expected, 1e-9 * (1 + fabs(expected))) << str(e) << " objective " << objective;
        }
        Py_DECREF(e);
    }
}

/* ---- The row batch ------------------------------------------------------------ */

/* The default heap, refusing every block above a size (bytes) while set. */
size_t g_limit = 0;
// Lets a test prove that the limit was really hit; without a refusal the fallback path would not
// have run.
int g_refused = 0;
// The table that was in place before the limit. The three functions below forward to it, so it has
// to be set before they are installed.
const qo_MemoryAllocator_Ops *g_realOps = nullptr;

// A limit of 0 switches the check off. A refusal clears *p and returns nonzero, so the caller does
// not see a stale pointer.
int limitedAlloc(void *user, size_t size, void **p)
{
    if (g_limit != 0 && size > g_limit) {
        ++g_refused;
        *p = nullptr;
        return -1;
    }
    return g_realOps->alloc(user, size, p);
}
// A refusal leaves *p as it is, in the manner of realloc: the old block stays valid and owned by
// the caller, so the rows already gathered in it can still be sent.
int limitedRealloc(void *user, void **p, size_t size)
{
    if (g_limit != 0 && size > g_limit) {
        ++g_refused;
        return -1;
    }
    return g_realOps->realloc(user, p, size);
}
// Not subject to the limit, since blocks have to be released whatever their size.
int limitedFree(void *user, void **p)
{
    return g_realOps->free(user, p);
}

// Installs the limited functions for the lifetime of the object. Only one may exist at a time: a
// second would record the first one's table as the real one, and the functions would then call
// themselves without end.
class LimitedHeap {
public:
    explicit LimitedHeap(size_t limit)
    {
        g_realOps = qo_MemoryAllocator_DefaultHeap_s.ops;
        // Starts from a full copy of the real table and replaces three entries, so whatever else
        // the table holds keeps working.
        ops_ = *g_realOps;
        ops_.alloc = limitedAlloc;
        ops_.realloc = limitedRealloc;
        ops_.free = limitedFree;
        qo_MemoryAllocator_DefaultHeap_s.ops = &ops_;
        g_limit = limit;
        g_refused = 0;
    }
    ~LimitedHeap()
    {
        g_limit = 0;
        qo_MemoryAllocator_DefaultHeap_s.ops = g_realOps;
    }

private:
    // The default heap points at this member while the object lives, so it must not move or go
    // away before the destructor restores the real table.
    qo_MemoryAllocator_Ops ops_;
};

// 3000 rows do not fit into arrays held at 2048 entries, so the batch has to be sent in pieces.
// The result must look as if it had gone in one.
TEST(RowBatch, ArraysThatCannotGrowSendTheRowsSoFarAndGoOn)
{
    Scope scope;
    problem_s *p = problemOf(scope);
    // Row k carries k as its coefficient of y, its right-hand side and its name, so a lost,
    // repeated or shifted row is recognised by its numbers.
    PyObject *cons = scope.eval("[q.constraint(x + k * y + q.sin(z) <= k, name='c%d' % k) for k in range(3000)]");
    ASSERT_NE(cons, nullptr) << takeError(PyExc_Exception);
    PyObject *args = PyTuple_Pack(1, cons);
    PyObject *r;
    {
        /* 2048 doubles: the first capacity of every group, never more. */
        LimitedHeap heap(2048 * sizeof(double));
        PyObject *add = PyObject_GetAttrString(reinterpret_cast<PyObject *>(p), "addConstraint");
        r = PyObject_Call(add, args, nullptr);
        Py_DECREF(add);
        // Without at least one refusal the arrays were never stopped from growing and the test
        // would show nothing.
        EXPECT_GT(g_refused, 0);
    }
    ASSERT_NE(r, nullptr) << takeError(PyExc_Exception);
    Py_DECREF(r);
    int rows = 0, coefs = 0;
    ASSERT_EQ(QVRXgetintattrib(p->prob, QVRX_IATTR_ORIGINALROWS, &rows), 0);
    ASSERT_EQ(rows, 3000);
    ASSERT_EQ(QSLPgetintattrib(p->slpprob, QSLP_IATTR_COEFFICIENTS, &coefs), 0);
    // One nonlinear coefficient per row, from the sin(z) term.
    EXPECT_EQ(coefs, 3000);
    std::vector<double> rhs(3000);
    ASSERT_EQ(QVRXgetrhs(p->prob, rhs.data(), 0, 2999), 0);
    EXPECT_EQ(PyList_GET_SIZE(p->conlist), 3000);
    // Checks across the points where the batch was split that the optimizer's rows, conlist and
    // conmap all use the same numbering.
    for (int k = 0; k < 3000; ++k) {
        ASSERT_EQ(rhs[static_cast<size_t>(k)], k);
        PyObject *c = PyList_GET_ITEM(cons, k);
        int64_t row = -1;
        ASSERT_EQ(rowcolmap_get(p->conmap, con_id(c), &row), 0);
        ASSERT_EQ(row, k);
        ASSERT_EQ(PyList_GET_ITEM(p->conlist, k), c);
        double coef = 0.0;
        ASSERT_EQ(QVRXgetcoef(p->prob, k, 1, &coef), 0);
        ASSERT_EQ(coef, k == 0 ? 0.0 : k);
        double nl = 0.0;
        // The formula was stored under column -1 of the row; here only the success of the lookup
        // counts, the value is not compared.
        ASSERT_EQ(QSLPevaluatecoef(p->slpprob, k, -1, &nl), 0) << "row " << k;
    }
    char name[16] = {};
    // The last row was sent in a late piece, so its name shows that names follow their rows there
    // too.
    ASSERT_EQ(QVRXgetnames(p->prob, QVRX_NAMES_ROWS, name, 2999, 2999), 0);
    EXPECT_STREQ(name, "c2999");
    Py_DECREF(args);
    Py_DECREF(cons);
}

// The limit of one byte makes the very first arrays fail. The call has to raise MemoryError and
// leave both the optimizer and conlist without rows.
TEST(RowBatch, ABatchThatCannotStartLeavesNothingBehind)
{
    Scope scope;
    problem_s *p = problemOf(scope);
    PyObject *r;
    {
        LimitedHeap heap(1);
        r = scope.eval("p.addConstraint(x <= 1, y <= 2)");
    }
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(takeError(PyExc_MemoryError), "");
    int rows = -1;
    ASSERT_EQ(QVRXgetintattrib(p->prob, QVRX_IATTR_ORIGINALROWS, &rows), 0);
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(PyList_GET_SIZE(p->conlist), 0);
    // The same call with the real heap back in place succeeds, so the failed one left the problem
    // usable.
    r = scope.eval("p.addConstraint(x <= 1, y <= 2)");
    ASSERT_NE(r, nullptr) << takeError(PyExc_Exception);
    Py_DECREF(r);
    EXPECT_EQ(PyList_GET_SIZE(p->conlist), 2);
}

TEST(RowBatch, RowTypesBoundsQuadraticsAndNamesReachTheOptimizer)
{
    Scope scope;
    problem_s *p = problemOf(scope);
    PyObject *r = scope.eval(
        "p.addConstraint(x == 1, q.constraint(body=x, lb=-q.infinity, ub=q.infinity), "
        "q.constraint(body=x + 3, lb=2, ub=5), 2*y >= 4, x + y <= 6, 2*x*y + 3*x**2 <= 1)");
    ASSERT_NE(r, nullptr) << takeError(PyExc_Exception);
    Py_DECREF(r);
    // Six row types plus a terminating zero, so the array can be read as a string.
    char types[7] = {};
    double rhs[6], range[6];
    ASSERT_EQ(QVRXgetrowtype(p->prob, types, 0, 5), 0);
    ASSERT_EQ(QVRXgetrhs(p->prob, rhs, 0, 5), 0);
    ASSERT_EQ(QVRXgetrhsrange(p->prob, range, 0, 5), 0);
    // In order: equality, free row, range, greater-equal and two less-equal rows. The constant in
    // x + 3 moves to the other side, so 2 <= x + 3 <= 5 becomes -1 <= x <= 2, with right-hand side
    // 2 and range 3.
    EXPECT_EQ(std::string(types), "ENRGLL");
    EXPECT_EQ(std::vector<double>(rhs, rhs + 6), (std::vector<double>{1, 0, 2, 4, 6, 1}));
    EXPECT_EQ(range[2], 3.0);
    /* The row's stored entry (i, j) stands for 2 q x_i x_j. */
    double xy = 0, xx = 0;
    ASSERT_EQ(QVRXgetqrowcoeff(p->prob, 5, 0, 1, &xy), 0);
    ASSERT_EQ(QVRXgetqrowcoeff(p->prob, 5, 0, 0, &xx), 0);
    // 2*x*y is halved to 1 in the row while 3*x**2 keeps its 3; the objective below holds 2 and 6
    // for the same terms.
    EXPECT_EQ(xy, 1.0);
    EXPECT_EQ(xx, 3.0);
    r = scope.eval("p.setObjective(2*x*y + 3*x**2 + 4*x)");
    ASSERT_NE(r, nullptr) << takeError(PyExc_Exception);
    Py_DECREF(r);
    double oxy = 0, oxx = 0;
    ASSERT_EQ(QVRXgetqobj(p->prob, 0, 1, &oxy), 0);
    ASSERT_EQ(QVRXgetqobj(p->prob, 0, 0, &oxx), 0);
    EXPECT_EQ(oxy, 2.0);
    EXPECT_EQ(oxx, 6.0);
    /* Variable names reach the optimizer cut to 150 bytes, on a character
     * boundary. */
    r = scope.eval("p.addVariable(q.var(name='a' * 200), q.var(name='\\u00e9' * 100))");
    ASSERT_NE(r, nullptr) << takeError(PyExc_Exception);
    Py_DECREF(r);
    int units = 0;
    ASSERT_EQ(QVRXgetintattrib(p->prob, QVRX_IATTR_NAMELENGTH, &units), 0);
    // The name length is reported in units of 8 bytes, so each name takes 8 * units bytes plus its
    // terminating zero.
    const size_t slot = 8 * static_cast<size_t>(units) + 1;
    std::vector<char> names(2 * slot, '\0');
    // x, y and z are columns 0 to 2, so the two new variables are 3 and 4.
    ASSERT_EQ(QVRXgetnames(p->prob, QVRX_NAMES_COLUMNS, names.data(), 3, 4), 0);
    EXPECT_EQ(std::string(names.data()), std::string(150, 'a'));
    std::string accented;
    // The accented letter takes two bytes in UTF-8, so 150 bytes hold 75 of the 100 letters.
    for (int k = 0; k < 75; ++k) accented += "\xc3\xa9";
    EXPECT_EQ(std::string(names.data() + slot), accented);
}

} // namespace

namespace {

/* The modelling methods end to end, in this program so that the
 * sanitizer builds run them too: every statement must run and every
 * assertion hold. */
TEST(ModellingMethods, AddDeleteObjectivesAndQueriesRunClean)
{
    // The order of the script matters: later statements use only variables that survive
    // delVariable, and the slack query names rows past the deleted ones. The objective changes
    // from nonlinear to quadratic to linear, so each call has to clear what the one before left.
    // An AssertionError raised inside a try is not caught by the except clauses there and ends the
    // script.
    Scope scope;
    static const char source[] = R"(
p = q.problem()
v = [q.var(lb=k, ub=k, name='v%d' % k) for k in range(6)]
b = q.var(vartype=q.binary, name='b')
p.addVariable(v, b)
rows = [q.constraint(v[k] <= 10, name='r%d' % k) for k in range(6)]
p.addConstraint(rows, {'nl': q.sin(v[0]) + v[1] <= 50})
p.addSOS(q.sos(v[:3], [1, 2, 3]), q.sos([3, 4], [1, 2], type=2))
p.addIndicator((b == 1, v[2] + v[3] <= 9), (b == 0, v[4] <= 8))
for bad in [(b == 3, v[2] <= 1), (2 * b == 2, v[2] <= 1)]:
    try:
        p.addIndicator(*bad)
        raise AssertionError(bad)
    except q.ModelError:
        pass
p.setObjective(q.exp(v[1]) + 2 * v[2])
p.addVariable(q.var(name='late'))
p.setObjective(v[1] * v[2] + v[3])
p.delVariable([v[5], v[4]])
p.delConstraint(first=0, last=1)
p.delSOS(0)
p.setObjective(v[0] + v[1], sense=q.maximize)
p.addObjective(v[2], priority=1)
for query in [lambda: p.getSolution(v[3], flatten=True), p.getSolution, lambda: p.getSlack(rows[2:]), p.getObjVal]:
    try:
        query()
        raise AssertionError('a query before any solve answered')
    except q.SolverError as e:
        assert 'no solution available (problem status nlp_unstarted' in str(e), str(e)
assert p.getProbStatusString() == 'nlp_unstarted'
)";
    // The script is pasted into a ''' literal, so it must not contain ''' or a backslash escape.
    // An exception in it makes eval return null, and the message is printed by the assertion.
    PyObject *r = scope.eval(("exec(" + std::string("'''") + source + "''', globals())").c_str());
    ASSERT_NE(r, nullptr) << takeError(PyExc_Exception);
    Py_DECREF(r);
}

} // namespace
