/* Cuts: normalisation, violation, dominance, text form and application to
 * an instance; the node cut pool's acceptance threshold and dominance; the
 * hash of its keys. */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "treesearch/cut.h"
#include "treesearch/node_cut_pool.h"
#include "treesearch/vector_hash.h"
#include "zelvio_test_support.h"

namespace zelvio_test {
namespace {

using zelvio::Cut;
using zelvio::CutPool;
constexpr double kInf = 1.7976931348623157e308;

std::shared_ptr<Cut> cut(double lower, double upper, std::vector<int32_t> indices, std::vector<double> values)
{
    return std::make_shared<Cut>(lower, upper, zelvio::kCutMixedIntegerRounding, indices, values);
}

TEST(Cut, Normalisation)
{
    struct Case {
        std::vector<double> values;
        std::vector<int64_t> norm;
    } cases[] = {
        {{-2, 4}, {500000000, -1000000000}},
        {{4, -2}, {1000000000, -500000000}},
        /* Truncated toward zero: the tiny first entry gives 0. */
        {{1e-20, 1}, {0, 1000000000}},
        {{3}, {1000000000}},
        {{-3}, {1000000000}},
        {{1, 3}, {333333333, 1000000000}},
        {{-1, 3}, {1000000000 / 3, -1000000000}},
        /* A cut without a non-zero coefficient has a norm of zeros. */
        {{0, 0}, {0, 0}},
    };
    for (const Case &c : cases) {
        std::vector<int32_t> indices(c.values.size());
        for (size_t k = 0; k < indices.size(); k++) indices[k] = static_cast<int32_t>(k);
        EXPECT_EQ(cut(-kInf, 1, indices, c.values)->get_norm(), c.norm) << c.values[0];
    }
    /* Scaling by any non-zero factor, negative included, keeps the norm. */
    EXPECT_EQ(cut(-kInf, 1, {0, 1, 2}, {0.5, -1.5, 2.25})->get_norm(),
              cut(-kInf, 1, {0, 1, 2}, {-2, 6, -9})->get_norm());
}

TEST(Cut, BadSizes)
{
    try {
        cut(0, 1, {0, 1, 2}, {1, 2});
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument &e) {
        EXPECT_EQ(std::string(e.what()), "In Cut constructor, vector 'variable_indices' is of size 3 and vector "
                                         "'values' is of size 2 while they should be of the same size.");
    }
    try {
        cut(0, 1, {}, {});
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument &e) {
        EXPECT_EQ(std::string(e.what()), "Try to construct an empty cut.");
    }
}

TEST(Cut, Violation)
{
    /* Activity 2*1 + 1*3 = 5 at x. */
    const double x[4] = {9, 3, 9, 1};
    struct Case {
        double lower, upper, violation;
    } cases[] = {{-kInf, 4, -1}, {6, kInf, 1}, {5, 5, 0}, {4, 6, 0}, {-kInf, kInf, 0}};
    for (const Case &c : cases) EXPECT_EQ(cut(c.lower, c.upper, {3, 1}, {2, 1})->violation(x), c.violation);
}

TEST(Cut, Dominance)
{
    struct Case {
        const char *name;
        std::shared_ptr<Cut> a, b;
        bool a_dominates_b, b_dominates_a;
    } cases[] = {
        {"x + y <= 1 against 2x + 2y <= 3: bounds compared as stored", cut(-kInf, 1, {0, 1}, {1, 1}),
         cut(-kInf, 3, {0, 1}, {2, 2}), true, false},
        {"x + y <= 1 against -x - y <= -1: equal norms, the smaller stored upper bound wins",
         cut(-kInf, 1, {0, 1}, {1, 1}), cut(-kInf, -1, {0, 1}, {-1, -1}), false, true},
        {"different coefficients", cut(-kInf, 1, {0, 1}, {1, 2}), cut(-kInf, 1, {0, 1}, {1, 1}), false, false},
        {"a cut dominates its equal", cut(0, 1, {0, 1}, {1, 1}), cut(0, 1, {0, 1}, {1, 1}), true, true},
        {"the tighter lower bound", cut(1, 5, {0}, {1}), cut(0, 5, {0}, {1}), true, false},
        {"a NaN bound compares false", cut(NAN, 5, {0}, {1}), cut(0, 5, {0}, {1}), false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.a->dominates(*c.b), c.a_dominates_b) << c.name;
        EXPECT_EQ(c.b->dominates(*c.a), c.b_dominates_a) << c.name;
    }
}

TEST(Cut, TextForm)
{
    std::ostringstream out;
    out << *cut(-1.5, 1e20, {3, 1}, {-2, 4});
    EXPECT_EQ(out.str(), "Lower bound -1.5 Upper bound 1e+20\nIndices: 3 1\nValues: -2 4\nNorm: 500000000 -1000000000");
}

TEST(Cut, AppliedToAnInstanceAndReadBack)
{
    ZvInstance z({0, 0, 0, 0}, {10, 10, 10, 10});
    Cut c(-2, 4.5, zelvio::kCutKnapsackCover, {3, 1}, {-2, 4});
    c.apply(*z.ctx);
    int m = 0;
    ASSERT_EQ(ZV_get_number_cons(z.ctx, &m), 0);
    ASSERT_EQ(m, 1);
    EXPECT_EQ(z.ctx->app_cLoBnds[0], -2);
    EXPECT_EQ(z.ctx->app_cUpBnds[0], 4.5);

    /* The row as the solve assembles it: column order. */
    ZLV_context &ctx = *z.ctx;
    std::vector<int64_t> start{0, 2};
    std::vector<int32_t> vars{1, 3};
    std::vector<double> values{4, -2};
    ctx.app_jacRowStart = start.data();
    ctx.app_jacIndexVars = vars.data();
    ctx.app_jac = values.data();
    Cut back(ctx, 0);
    ctx.app_jacRowStart = nullptr;
    ctx.app_jacIndexVars = nullptr;
    ctx.app_jac = nullptr;
    EXPECT_EQ(back.get_family(), zelvio::kCutConstraint);
    EXPECT_EQ(back.variable_indices, vars);
    EXPECT_EQ(back.values, values);
    EXPECT_EQ(back.get_lower(), -2);
    EXPECT_EQ(back.get_upper(), 4.5);
    EXPECT_EQ(back.get_norm(), (std::vector<int64_t>{1000000000, -500000000}));

    try {
        Cut missing(ctx, 5);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_EQ(std::string(e.what()), "Failed to create cut (ZV_get_jacobian_nnz_one)");
    }
}

TEST(Cut, ARefusedSetterStopsTheApplication)
{
    ZvInstance z({0, 0}, {1, 1});
    /* Variable 7 does not exist: the constraint is added, its terms are
     * refused. */
    Cut c(0, 1, zelvio::kCutClique, {0, 7}, {1, 1});
    try {
        c.apply(*z.ctx);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_EQ(std::string(e.what()), "Failed to apply cut (ZV_add_con_linear_struct_one).");
    }
    int m = 0;
    ASSERT_EQ(ZV_get_number_cons(z.ctx, &m), 0);
    EXPECT_EQ(m, 1) << "what was added before the failure stays";
}

/* The pool over a context whose point is x. */
struct PoolFixture {
    PlainProblem p;
    explicit PoolFixture(std::vector<double> x)
    {
        p.x = std::move(x);
        p.bind();
    }
};

TEST(CutPool, AcceptanceThreshold)
{
    /* x + y at (0.25, 0.25) is 0.5. */
    PoolFixture f({0.25, 0.25});
    struct Case {
        const char *name;
        double lower, upper;
        int result;
    } cases[] = {
        {"violated by 0.01 above", -kInf, 0.49, 0},
        {"violated by 0.01 below", 0.51, kInf, 0},
        {"violated by 0.0099", -kInf, 0.4901, -1},
        {"satisfied", -kInf, 0.5, -1},
    };
    for (const Case &c : cases) {
        CutPool pool(*f.p.record);
        EXPECT_EQ(pool.add_cut(cut(c.lower, c.upper, {0, 1}, {1, 1})), c.result) << c.name;
        EXPECT_EQ(pool.get_cuts().size(), c.result == -1 ? 0u : 1u) << c.name;
    }
}

TEST(CutPool, Dominance)
{
    /* Both x + y <= 1 and 2x + 2y <= 3 are violated by at least 0.01. */
    PoolFixture f({1, 1});
    auto tight = cut(-kInf, 1, {0, 1}, {1, 1});
    auto loose = cut(-kInf, 3, {0, 1}, {2, 2});
    {
        CutPool pool(*f.p.record);
        EXPECT_EQ(pool.add_cut(loose), 0);
        EXPECT_EQ(pool.add_cut(tight), 1);
        EXPECT_EQ(pool.get_cuts(), (std::vector<std::shared_ptr<Cut>>{tight}));
    }
    {
        CutPool pool(*f.p.record);
        EXPECT_EQ(pool.add_cut(tight), 0);
        EXPECT_EQ(pool.add_cut(loose), -2);
        EXPECT_EQ(pool.add_cut(tight), -2) << "a cut dominates itself";
        EXPECT_EQ(pool.get_cuts().size(), 1u);
    }
    {
        /* Other coefficients on the same variables: both stay in one
         * entry; a cut on other variables goes elsewhere. */
        CutPool pool(*f.p.record);
        auto other = cut(-kInf, 1, {0, 1}, {1, 2});
        auto elsewhere = cut(-kInf, 1, {1, 0}, {1, 1});
        EXPECT_EQ(pool.add_cut(tight), 0);
        EXPECT_EQ(pool.add_cut(other), 0);
        EXPECT_EQ(pool.add_cut(elsewhere), 0);
        EXPECT_EQ(pool.get_cuts().size(), 3u);
    }
    {
        /* One cut replaces several; the last stored one fills each gap.
         * At (2, 2) all four are violated. */
        PoolFixture g({2, 2});
        CutPool pool(*g.p.record);
        auto a = cut(0, 3, {0, 1}, {1, 1});
        auto b = cut(-kInf, 1, {0, 1}, {1, 2});
        auto c = cut(-1, 2, {0, 1}, {1, 1}); /* neither a nor c dominates the other */
        auto d = cut(0, 1.5, {0, 1}, {1, 1});
        for (const auto &k : {a, b, c}) pool.add_cut(k);
        EXPECT_EQ(pool.add_cut(d), 2);
        EXPECT_EQ(pool.get_cuts(), (std::vector<std::shared_ptr<Cut>>{b, d}));
    }
}

TEST(VectorHasher, HandComputedValues)
{
    /* {0, 1}: seed 2; with 0: 2 ^ (128 + 0 + 0x9e3779b9 + 0) = 0x9e377a3b.
     * With 1: seed << 6 = 0x8dde8ec0, seed >> 2 (keeping the sign) =
     * 0xe78dde8e; 0x8dde8ec0 + 0xe78dde8e + 0x9e3779b9 + 1 = 0x13a3e708
     * (mod 2^32); 0x9e377a3b ^ 0x13a3e708 = 0x8d949d33, which is
     * -1919640269 as a signed 32-bit value. A logical shift would give
     * another value. */
    struct Case {
        std::vector<int32_t> v;
        int64_t hash;
    } cases[] = {
        {{}, 0},
        {{5}, -1640531457},  /* 1 ^ (64 + 0 + 0x9e3779b9 + 5) = 0x9e3779ff */
        {{-1}, -1640531463}, /* 1 ^ (64 + 0x9e3779b9 - 1) = 0x9e3779f9 */
        {{0, 1}, -1919640269},
        {{3, 1}, -1919640073},
        {{1, 2, 3}, 1798002708},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(zelvio::VectorHasher::hash(c.v), c.hash);
        EXPECT_EQ(zelvio::VectorHasher()(c.v), static_cast<size_t>(c.hash)) << "sign-extended";
    }
}

} // namespace
} // namespace zelvio_test
