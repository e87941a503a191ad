/* The rounding rules on the examples of their design: trivial, directed,
 * nearest, line-search, pseudo-random and constraint-based completion, and
 * the composite rules; the constraint-based step on an instance whose
 * functions come from callbacks. */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "context/zlvMemory.h"
#include "context/zlvRecovery.h"
#include "testSupport.h"
#include "treesearch/rounding.h"
#include "zelvio_test_support.h"

namespace zelvio_test {
namespace {

using Point = std::vector<double>;
constexpr int C = 0, I = 1, B = 2;

PlainProblem problem(std::vector<int32_t> type, Point lo, Point up, Point x = {})
{
    PlainProblem p;
    p.type = std::move(type);
    p.lo = std::move(lo);
    p.up = std::move(up);
    p.x = x.empty() ? Point(p.type.size(), 0.0) : std::move(x);
    p.bind();
    return p;
}

TEST(Rounding, TagsOfTheCodes)
{
    const char *tags[] = {"TRV0", "TRV1", "TRVL", "TRVU", "DRDG", "URDG", "FRDG", "CRDG",
                          "LRDG", "PRDG", "GRDG", "RRDG", "FCRD", "FRRD", "LFCR"};
    for (int code = 0; code <= 14; code++) EXPECT_EQ(zelvio::rounding_rule_tag(code), tags[code]);
    EXPECT_EQ(zelvio::rounding_rule_tag(15), "");
    EXPECT_EQ(zelvio::rounding_rule_tag(-1), "");
}

TEST(Rounding, TrivialRulesOnIntegerBounds)
{
    /* Integer [3, 7], [-5, -2], [-4, 6]; a continuous [0.5, 2.5] (integer
     * bounds 0 and 3); bounds 2.3 and 7.5 rounded outward; bounds within
     * the tolerance of an integer count as that integer. */
    PlainProblem p = problem({I, I, I, C, I, I}, {3, -5, -4, 0.5, 2.3, 2.999999999},
                             {7, -2, 6, 2.5, 7.5, 5.000000001});
    const ZLV_context &ctx = *p.record;
    EXPECT_EQ(zelvio::round_trivial_zero(ctx), (Point{3, -2, 0, 0, 2, 3}));
    EXPECT_EQ(zelvio::round_trivial_one(ctx), (Point{3, -2, 1, 1, 2, 3}));
    EXPECT_EQ(zelvio::round_trivial_lower(ctx), (Point{3, -5, -4, 0, 2, 3}));
    EXPECT_EQ(zelvio::round_trivial_upper(ctx), (Point{7, -2, 6, 3, 8, 5}));
}

TEST(Rounding, DirectedRounding)
{
    struct Case {
        int type;
        double x, down, up;
    } cases[] = {
        {I, 2.6, 3, 3},                 /* F = 2 below L = 3 */
        {I, 10.4, 10, 10},              /* C = 11 above U = 10 */
        {I, 7.9999999999, 7, 8},        /* no tolerance in the last step */
        {I, 7.2, 7, 8},
        {I, 5, 5, 5},
        {I, 1.2, 2, 2},                 /* one unit toward the bound, not onto it */
        {C, 2.6, 2.6, 2.6},             /* continuous: unchanged */
    };
    for (const Case &c : cases) {
        PlainProblem p = problem({c.type}, {3}, {10});
        const double x[1] = {c.x};
        EXPECT_EQ(zelvio::round_down(*p.record, x), Point{c.down}) << c.x;
        EXPECT_EQ(zelvio::round_up(*p.record, x), Point{c.up}) << c.x;
    }
}

TEST(Rounding, NearestWithSnapping)
{
    PlainProblem p = problem({I, I, I, C, I, I}, {-10, -10, -10, 0, 3, 3}, {10, 10, 10, 1, 10, 10});
    const Point x{2.5, -2.5, 3.49, 7.7, 1.2, 12.9};
    /* Halves away from zero; the continuous value kept even outside its
     * bounds; integral variables below and above their bounds snapped one
     * unit toward them (F + 1 = 2, C - 1 = 12). */
    EXPECT_EQ(zelvio::round_nearest(*p.record, x.data()), (Point{3, -3, 3, 7.7, 2, 12}));
}

TEST(Rounding, LineSearch)
{
    PlainProblem p = problem({I, I, I, B}, {0, 0, 0, 0}, {10, 10, 10, 1});
    const Point x{1.3, 1.3, 1.5, 0.999999999};
    const Point r{2, 1, 1.5, 0};
    /* On away from the reference: r > x floors, r < x ceils (with the
     * tolerance), equal rounds. */
    EXPECT_EQ(zelvio::round_line_search(*p.record, x.data(), r.data()), (Point{1, 2, 2, 1}));
}

TEST(Rounding, PseudoRandomCompletion)
{
    struct Case {
        const char *name;
        std::vector<int32_t> type;
        Point x;
        Point expected;
    } cases[] = {
        /* Open 1 and 2: S = 3 floors variable 1; S = 4 ceils variable 2. */
        {"open variables 1 and 2", {C, I, I}, {0.7, 1.5, 2.5}, {0.7, 1, 3}},
        /* Open 0, 2, 3: S = 5 floors 0; S = 5 floors 2; S = 7 floors 3. */
        {"open variables 0, 2 and 3", {I, C, I, I}, {1.5, 9.9, 2.5, 3.5}, {1, 9.9, 2, 3}},
        /* Within the tolerance: ceil(x - tol) and floor(x + tol) agree. */
        {"near-integral values", {I, I}, {2.000000001, 3.999999999}, {2, 4}},
    };
    for (const Case &c : cases) {
        PlainProblem p = problem(c.type, Point(c.x.size(), -100), Point(c.x.size(), 100));
        EXPECT_EQ(zelvio::round_pseudo_random(*p.record, c.x.data()), c.expected) << c.name;
    }
    /* Rule 13 first fixes 4.15 at 4 (variable 0), which then no longer
     * counts: open 1 and 2 as in the first case. */
    PlainProblem p = problem({I, I, I}, {-100, -100, -100}, {100, 100, 100});
    const Point x{4.15, 1.5, 2.5};
    EXPECT_EQ(zelvio::round_fix_then_pseudo_random(*p.record, x.data()), (Point{4, 1, 3}));
}

TEST(Rounding, NoVariables)
{
    PlainProblem p = problem({}, {}, {});
    ZLV_context &ctx = *p.record;
    const double *none = nullptr;
    for (const Point &v :
         {zelvio::round_trivial_zero(ctx), zelvio::round_trivial_one(ctx), zelvio::round_trivial_lower(ctx),
          zelvio::round_trivial_upper(ctx), zelvio::round_down(ctx, none), zelvio::round_up(ctx, none),
          zelvio::round_nearest(ctx, none), zelvio::round_line_search(ctx, none, none),
          zelvio::round_pseudo_random(ctx, none), zelvio::round_fix_then_pseudo_random(ctx, none)})
        EXPECT_TRUE(v.empty());
}

/* A legacy instance with linear rows given by callbacks: row i is
 * sum_j a[i][j] x_j; the objective is 0. */
struct LinearRows {
    std::vector<std::vector<double>> a;
    int function_rc = 0;
    int gradient_calls = 0;
    CapturedOutput out;
    ZLV_context *ctx = nullptr;

    static int function(int, int n, int m, int, int, const double *x, const double *, double *obj, double *c,
                        double *, double *, double *, double *, void *user)
    {
        auto *self = static_cast<LinearRows *>(user);
        *obj = 0;
        for (int i = 0; i < m; i++) {
            c[i] = 0;
            for (int j = 0; j < n; j++) c[i] += self->a[i][j] * x[j];
        }
        return self->function_rc;
    }
    static int gradient(int, int n, int m, int, int, const double *, const double *, double *, double *,
                        double *objGrad, double *jac, double *, double *, void *user)
    {
        auto *self = static_cast<LinearRows *>(user);
        self->gradient_calls++;
        for (int j = 0; j < n; j++) objGrad[j] = 0;
        for (int i = 0, k = 0; i < m; i++)
            for (int j = 0; j < n; j++) jac[k++] = self->a[i][j];
        return 0;
    }

    /* Dense rows; every variable integer on [-100, 100]. */
    LinearRows(std::vector<std::vector<double>> rows, Point c_lo, Point c_up, std::vector<int> types = {})
        : a(std::move(rows))
    {
        const int m = static_cast<int>(a.size());
        const int n = static_cast<int>(a[0].size());
        Point lo(n, -100), up(n, 100);
        std::vector<int> c_type(m, 0), jac_vars, jac_cons;
        for (int i = 0; i < m; i++)
            for (int j = 0; j < n; j++) {
                jac_cons.push_back(i);
                jac_vars.push_back(j);
            }
        ctx = newCapturingContext(&out);
        ctx->outlev = 0;
        EXPECT_EQ(ZLV_init_problem(ctx, n, 0, 0, lo.data(), up.data(), m, c_type.data(), c_lo.data(), c_up.data(),
                                   n * m, jac_vars.data(), jac_cons.data(), 0, nullptr, nullptr, nullptr, nullptr),
                  0);
        EXPECT_EQ(ZLV_set_func_callback(ctx, function), 0);
        EXPECT_EQ(ZLV_set_grad_callback(ctx, gradient), 0);
        ctx->gradopt = 1;
        ctx->userParams = this;
        zlvGuard(ctx, [&] {
            allocIntArray(ctx, &ctx->app_xType, static_cast<uint64_t>(n));
            return 0;
        });
        for (int j = 0; j < n; j++) ctx->app_xType[j] = types.empty() ? I : types[j];
    }
    ~LinearRows() { ZLV_free(&ctx); }
};

TEST(Rounding, ConstraintActivityCompletion)
{
    struct Case {
        const char *name;
        std::vector<std::vector<double>> rows;
        Point c_lo, c_up, x, expected;
    } cases[] = {
        /* c = 2.8 below 3: both scores 1/sqrt 2 > 0, both ceil. */
        {"below a lower bound", {{1, 1}}, {3}, {1e20}, {1.4, 1.4}, {2, 2}},
        /* 2.9 - 2.8 = 0.1 > 0.01 * 2.9: not near-active, nearest. */
        {"not near its upper bound", {{1, 1}}, {-1e20}, {2.9}, {1.4, 1.4}, {1, 1}},
        /* 2.82 - 2.8 = 0.02 <= 0.0282: near-active, both floor. */
        {"near its upper bound", {{1, 1}}, {-1e20}, {2.82}, {1.4, 1.6}, {1, 1}},
        /* The two terms of an active equality cancel: nearest. */
        {"an active equality", {{1, 1}}, {2.8}, {2.8}, {1.4, 1.4}, {1, 1}},
        /* Row with coefficient -1 on variable 1 at its lower bound: pushes
         * variable 0 up and variable 1 down. */
        {"signs of the coefficients", {{1, -1}}, {0}, {1e20}, {1.4, 1.4}, {2, 1}},
        /* Rows with only zero coefficients add nothing. */
        {"a zero row", {{0, 0}}, {3}, {1e20}, {1.4, 1.6}, {1, 2}},
    };
    for (const Case &c : cases) {
        LinearRows rows(c.rows, c.c_lo, c.c_up);
        EXPECT_EQ(zelvio::round_constraint_based(*rows.ctx, c.x.data()), c.expected) << c.name;
    }
}

TEST(Rounding, CompositeRulesWithTheConstraintStep)
{
    /* One row x0 + x1 + x2 >= 10, near-active at every point below. */
    {
        /* Rule 12: 4.15 is fixed at 4 by the near-integer step; 4.5 and the
         * continuous 0.6 are left to the row, which ceils 4.5. */
        LinearRows rows({{1, 1, 1}}, {10}, {1e20}, {I, I, C});
        const Point x{4.15, 4.5, 0.6};
        EXPECT_EQ(zelvio::round_fix_then_constraint_based(*rows.ctx, x.data()), (Point{4, 5, 0.6}));
    }
    {
        /* Rule 14, reference (1, 5, 0): variable 0 moved 0.3 from the
         * reference (skipped by the line search, too far for the
         * near-integer step, ceiled by the row); variable 1 moved 2.6 away
         * (floored on away from the reference); variable 2 moved 3.1
         * (ceiled away from it) */
        LinearRows rows({{1, 1, 1}}, {10}, {1e20});
        const Point x{1.3, 2.4, 3.1};
        const Point r{1.0, 5.0, 0.0};
        EXPECT_EQ(zelvio::round_line_fix_constraint(*rows.ctx, x.data(), r.data()), (Point{2, 2, 4}));
    }
}

TEST(Rounding, AFailedEvaluationLeavesTheOpenVariablesAtZero)
{
    LinearRows rows({{1, 1}}, {3}, {1e20});
    rows.function_rc = -502; /* an evaluation error */
    const Point x{1.4, 2.0};
    zelvio::RoundingState state(2);
    zelvio::snap_to_integer_bounds(*rows.ctx, x.data(), state);
    EXPECT_EQ(zelvio::round_open_by_constraints(*rows.ctx, x.data(), state), -502);
    EXPECT_EQ(state.fixed, (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(rows.gradient_calls, 0) << "no derivatives after a failed evaluation";
    EXPECT_EQ(zelvio::round_constraint_based(*rows.ctx, x.data()), (Point{0, 0}));
    /* The near-integer step has fixed 2.0 before the failure. */
    EXPECT_EQ(zelvio::round_fix_then_constraint_based(*rows.ctx, x.data()), (Point{0, 2}));
}

} // namespace
} // namespace zelvio_test
