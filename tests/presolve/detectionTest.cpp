/*
 * detectionTest.cpp -- problems presolve proves infeasible or unbounded,
 * through ZV_solve: the code the solve ends with, the message block, and
 * the report ZV_get_presolve_error gives. Presolve decides all of them
 * before any algorithm runs.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "api/zelvio.h"
#include "presolveTestSupport.h"

namespace {

constexpr double kZvInf = ZV_INFBOUND;

// An LP with its matrix as triplets: entry k puts coefs[k] in row cons[k] and column vars[k]. The
// loader takes the number of variables from c, of rows from cLo and of entries from coefs, so the
// other vectors must have matching lengths.
struct LpModel {
    std::vector<double> c, xLo, xUp, cLo, cUp;
    std::vector<int> cons, vars;
    std::vector<double> coefs;
};

struct LpInstance {
    ZLV_context *ctx = nullptr;
    CapturedOutput out;
    // Uses EXPECT because the fatal ASSERT macros return from the function, which a constructor
    // does not allow; a failed load is reported and the test goes on.
    explicit LpInstance(const LpModel &lp)
    {
        EXPECT_EQ(ZV_new(&ctx), 0);
        // Installed before the load so that its output is captured too. The context keeps the
        // address of out, so this object must stay where it is while the context lives.
        ctx->putsCallback = &CapturedOutput::callback;
        ctx->putsUserData = &out;
        const int n = static_cast<int>(lp.c.size()), m = static_cast<int>(lp.cLo.size());
        EXPECT_EQ(ZV_load_lp(ctx, n, lp.c.data(), lp.xLo.data(), lp.xUp.data(), m, m > 0 ? lp.cLo.data() : nullptr,
                             m > 0 ? lp.cUp.data() : nullptr, static_cast<int64_t>(lp.coefs.size()),
                             lp.cons.empty() ? nullptr : lp.cons.data(), lp.vars.empty() ? nullptr : lp.vars.data(),
                             lp.coefs.empty() ? nullptr : lp.coefs.data()),
                  0);
    }
    ~LpInstance() { ZV_free(&ctx); }
    // A copy would free the same context a second time, and its output would still go to the first
    // object's buffer.
    LpInstance(const LpInstance &) = delete;
    LpInstance &operator=(const LpInstance &) = delete;
};

std::string e24(double v)
{
    // The width is part of the expected text: e24(2) is 20 characters of number behind 4 blanks. A
    // finite double needs at most 22 characters in this format, so the buffer is large enough.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%24.14e", v);
    return buf;
}

/* The failure table: each model, what the solve ends with, the message
 * block (consecutive lines) and the report of the getter. */
TEST(PresolveDetection, FailuresEndTheSolveWithTheirReport)
{
    // lines must appear one after another in the output. kind is 1 when index names a variable and
    // 3 when it names a constraint. amount is the size of the violation, or 0 for an unbounded
    // variable.
    struct Row {
        const char *name;
        LpModel lp;
        std::function<void(ZLV_context *)> extra;
        int code;
        std::vector<std::string> lines;
        int kind, index;
        double amount;
    };
    // One-element lists, since each call sets a single pair: pair1 with pair2 joins x1 and x2,
    // pair1x0 with pair2 joins x0 and x2, and pair3 with pair4 joins x2 and x3.
    const int pair1[] = {1}, pair2[] = {2}, pair1x0[] = {0}, pair3[] = {2}, pair4[] = {3}, ccType[] = {ZV_CCTYPE_VAR};
    // -204 is a row that cannot hold, -205 crossed variable bounds. In the first model x0 and x1
    // are fixed at 1, so row 0 has the value 2 against a lower bound of 5, an amount of 3. An
    // unbounded variable gives -300 when nothing but simple bounds remains to be satisfied, and
    // -301 when a row or a complementarity pair leaves feasibility open.
    const std::vector<Row> rows = {
        {"row of fixed variables below its bound",
         {{0, 0, 1}, {1, 1, 0}, {1, 1, 10}, {5, 1}, {5, kZvInf}, {0, 0, 1}, {0, 1, 2}, {1, 1, 1}},
         nullptr, -204,
         {"ERROR: Infeasible constraint deduced from presolve.",
          "       Deduced constraint value: c[0] = " + e24(2),
          "       violates the constraint lower bound = " + e24(5)},
         3, 0, 3.0},
        {"row of fixed variables above its bound",
         {{0, 0, 1}, {1, 1, 0}, {1, 1, 10}, {-kZvInf, 1}, {1, kZvInf}, {0, 0, 1}, {0, 1, 2}, {1, 1, 1}},
         nullptr, -204,
         {"ERROR: Infeasible constraint deduced from presolve.",
          "       Deduced constraint value: c[0] = " + e24(2),
          "       violates the constraint upper bound = " + e24(1)},
         3, 0, 1.0},
        {"row whose smallest activity exceeds its upper bound, named",
         {{1, 1}, {1, 1}, {10, 10}, {-kZvInf}, {1}, {0, 0}, {0, 1}, {1, 1}},
         [](ZLV_context *ctx) { ASSERT_EQ(ZV_set_con_name(ctx, 0, "cap"), 0); }, -204,
         {"Zelvio presolver has deduced that constraint cap cannot be satisfied."}, 3, 0, 1.0},
        {"singleton row above the variable's upper bound",
         {{1, 1}, {0, 0}, {3, 10}, {5, 1}, {kZvInf, kZvInf}, {0, 1, 1}, {0, 0, 1}, {1, 1, 1}},
         nullptr, -205,
         {"ERROR: Infeasible variable bound deduced from presolve.", "       Variable: x[0]",
          "       deduced upper bound = " + e24(3) + " is less than",
          "       deduced lower bound = " + e24(5)},
         1, 0, 2.0},
        /* x0 + x1 <= 2 and x0 - x1 >= 3 over [0, 10]: each row alone has
         * room, and only the bounds the first row implies (x0 <= 2) meet
         * the second (x0 >= 3 + x1 >= 3). */
        {"bounds implied by two rows cross",
         {{0, 0}, {0, 0}, {10, 10}, {-kZvInf, 3}, {2, kZvInf}, {0, 0, 1, 1}, {0, 1, 0, 1}, {1, 1, 1, -1}},
         nullptr, -205,
         {"ERROR: Infeasible variable bound deduced from presolve.", "       Variable: x[0]",
          "       deduced upper bound = " + e24(2) + " is less than",
          "       deduced lower bound = " + e24(3)},
         1, 0, 1.0},
        /* Presolve level 1 with a complementarity pair runs the doubleton
         * equations without the activity test of the rows: x0 + x1 = 2 with
         * x0 in [5, 10] puts x1 in [-8, -3], below its bounds [0, 1]. */
        {"doubleton equation crosses the kept variable's bounds",
         {{0, 0, 1, 1}, {5, 0, 0, 0}, {10, 1, kZvInf, kZvInf}, {2}, {2}, {0, 0}, {0, 1}, {1, 1}},
         [&](ZLV_context *ctx) {
             // The pair x2, x3 takes no part in the equation; it is there to select the route
             // described above. The amount is the gap between the kept lower bound 0 and the
             // implied upper bound 2 - 5 = -3.
             ASSERT_EQ(ZV_set_compcons(ctx, 1, ccType, pair3, pair4), 0);
             ASSERT_EQ(ZV_set_int_param_by_name(ctx, "presolve_level", 1), 0);
         },
         -205,
         {"ERROR: Infeasible variable bound deduced from presolve.", "       Variable: x[1]",
          "       deduced upper bound = " + e24(-3) + " is less than",
          "       deduced lower bound = " + e24(0)},
         1, 1, 3.0},
        /* The same route for a complementarity doubleton: x0 (paired with
         * x2) = 1e7 + 4 - x1 with x1 in [-1, -1 + 1e-9] is 1e7 + 5 within
         * the fixing tolerance, above x0's upper bound 1e7. */
        {"complementarity doubleton fixes its variable above its bound",
         {{0, 0, 1}, {0, -1, 0}, {1e7, -1 + 1e-9, kZvInf}, {1e7 + 4}, {1e7 + 4}, {0, 0}, {0, 1}, {1, 1}},
         [&](ZLV_context *ctx) {
             // The expected amount of this row is written as the same floating-point expression,
             // not as 5: near 1e7 doubles are about 1.9e-9 apart, so the difference comes out
             // slightly below 5, by far more than EXPECT_DOUBLE_EQ tolerates.
             ASSERT_EQ(ZV_set_compcons(ctx, 1, ccType, pair1x0, pair2), 0);
             ASSERT_EQ(ZV_set_int_param_by_name(ctx, "presolve_level", 1), 0);
         },
         -205,
         {"ERROR: Infeasible variable bound deduced from presolve.", "       Variable: x[0]",
          "       deduced lower bound = " + e24(1e7 + 4 - (-1 + 1e-9)) + " is greater than",
          "       upper bound = " + e24(1e7)},
         1, 0, 1e7 + 4 - (-1 + 1e-9) - 1e7},
        {"no constraints, objective unbounded below",
         {{0, 1}, {0, -kZvInf}, {1, kZvInf}, {}, {}, {}, {}, {}},
         nullptr, -300,
         {"ERROR: Unbounded variable deduced from presolve.",
          "       Variable x[1] appearing linearly in the objective is unbounded."},
         1, 1, 0.0},
        {"no constraints, with a complementarity pair",
         {{1, 0, 0}, {-kZvInf, 0, 0}, {kZvInf, kZvInf, kZvInf}, {}, {}, {}, {}, {}},
         [&](ZLV_context *ctx) { ASSERT_EQ(ZV_set_compcons(ctx, 1, ccType, pair1, pair2), 0); }, -301,
         {"ERROR: Unbounded variable deduced from presolve.",
          "       Variable x[0] appearing linearly in the objective is unbounded.",
          "       Problem is unbounded if feasible."},
         1, 0, 0.0},
        {"variable in no constraint, named",
         {{0, 0, -1}, {0, 0, 0}, {10, 10, kZvInf}, {1}, {kZvInf}, {0, 0}, {0, 1}, {1, 1}},
         [](ZLV_context *ctx) { ASSERT_EQ(ZV_set_var_name(ctx, 2, "spare"), 0); }, -301,
         {"ERROR: Unbounded variable deduced from presolve.",
          "       Variable spare appearing linearly in the objective is unbounded.",
          "       Problem is unbounded if feasible."},
         1, 2, 0.0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        LpInstance s(row.lp);
        // Names, pairs and options need the loaded model and must be in place before the solve; an
        // empty function means the row needs none.
        if (row.extra) row.extra(s.ctx);
        EXPECT_EQ(ZV_solve(s.ctx), row.code) << s.out.text;
        EXPECT_EQ(s.ctx->returnCode, row.code);
        std::string block;
        // Joined into one string, so that the search also proves the order of the lines and that
        // nothing stands between them.
        for (const std::string &line : row.lines) block += line + "\n";
        EXPECT_NE(s.out.text.find(block), std::string::npos) << s.out.text;
        // The summary belongs to a presolve that succeeded, so a failed one must not print it.
        EXPECT_EQ(s.out.text.find("Zelvio presolve eliminated"), std::string::npos);
        int kind = 0, index = 0, error = 0;
        // Starts at a value no row expects, so the 0 of the unbounded cases shows that the getter
        // really wrote it.
        double amount = -1;
        EXPECT_EQ(ZV_get_presolve_error(s.ctx, &kind, &index, &error, &amount), 1);
        EXPECT_EQ(kind, row.kind);
        EXPECT_EQ(index, row.index);
        EXPECT_EQ(error, row.code);
        EXPECT_DOUBLE_EQ(amount, row.amount);
    }
}

} // namespace
