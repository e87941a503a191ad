/*
 * roundingTest.cpp -- the rounding heuristic: the directions taken from the
 * nearly active rows, the clamp into the bounds, and what mip_rounding does
 * with a rounded point by its feasibility error (accept it, reject it, or
 * solve the NLP with the integers fixed, whose optimum the test knows).
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "minlp/minlpIncumbent.h"
#include "minlp/minlpLinStore.h"
#include "minlp/minlpRounding.h"
#include "minlpTestSupport.h"

using namespace minlptest;

namespace {

/* x0 integer in [0, 5], x1 continuous in [0, 10]; min x0 + x1 with
 *   r0:  L <= x0 + x1 <= 3      r1:  -10 <= -x0 <= 10
 * From the relaxation point (2.5, 0.5) the rounding goes down to x0 = 2
 * (r0 is at its upper bound), which leaves r0 short of L by L - 2.5. With
 * x0 fixed at 2 the NLP's optimum is x1 = L - 2, objective L. */
struct RoundFixture : ::testing::Test {
    LinearMip p;
    ZLV_context *ctx = nullptr;
    MINLP_solver_record *rec = nullptr;
    MINLP_rounding_record *rd = nullptr;
    MINLP_node *node = nullptr;
    MINLP_linear_store *store = nullptr;

    void load(double L)
    {
        p.n = 2;
        p.xType = {1, 0};
        p.xLo = {0, 0};
        p.xUp = {5, 10};
        p.addRow({{0, 1.0}, {1, 1.0}}, L, 3.0);
        p.addRow({{0, -1.0}}, -10.0, 10.0);
        ctx = loadLinearMip(p, {2.5, 0.5});
        ctx->mip_nodealg = 1;
        rec = MINLPcreate(ctx, 1, 1);
        rd = ROUNDcreate(ctx, 0, nullptr);
        node = NODEalloc(ctx, -1, 0, nullptr, 0);
        NODEinit(ctx, node, nullptr, 0, 0, 0);
        store = LINCONScreate(2, 2, ctx);
    }
    void TearDown() override
    {
        LINCONSfree(store);
        NODEfree(node, 1, 1);
        ROUNDfree(rd);
        MINLPfree(rec);
        ZLV_free(&ctx);
    }
};

} // namespace

TEST_F(RoundFixture, DirectionsFromNearlyActiveRows)
{
    load(0.0);
    const double jac[] = {1.0, 1.0, -1.0};
    struct Case {
        double x0, c0, c1, upper, expected;
        const char *why;
    } cases[] = {
        {2.5, 3.0, -2.5, 5, 2, "r0 at its upper bound, positive entry: down"},
        {2.5, 1.5, -2.5, 5, 2, "no row nearly active: the nearer, down on the tie"},
        {2.5, 0.0, -2.5, 5, 3, "r0 at its lower bound: up"},
        {2.5, 1.5, 9.95, 5, 3, "r1 near its upper bound with a negative entry: up"},
        {2.6, 1.5, -2.6, 5, 3, "no row nearly active: the nearer"},
        {2.995, 3.0, -2.995, 5, 3, "within 0.01 of an integer whatever the score"},
        {2.000000001, 0.0, -2.0, 5, 2, "integral within mip_integer_tol"},
        {2.5, 0.0, -2.5, 2.2, 2.2, "clamped into the variable's bounds"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.why);
        ctx->app_xUpBnds[0] = k.upper;
        const double saved[] = {k.x0, 0.7};
        ROUNDstart(saved, rd);
        const double c[] = {k.c0, k.c1};
        double x[2] = {-1.0, -1.0};
        ROUNDcompute(rd, c, jac, x);
        EXPECT_DOUBLE_EQ(x[0], k.expected);
        EXPECT_DOUBLE_EQ(x[1], 0.7);
        ROUNDrestore(rd, x);
        EXPECT_DOUBLE_EQ(x[0], k.x0);
    }
    ctx->app_xUpBnds[0] = 5;
    const double frac[] = {2.5, 0.7};
    ROUNDstart(frac, rd);
    EXPECT_EQ(rd->numFractional, 1);
}

namespace {

struct RunCase {
    double err;      /* feasibility error of the rounded point */
    int mode;        /* mip_rounding */
    int rc;          /* expected result */
    int solvesNlp;   /* expected count of fixed-integer solves */
};

} // namespace

class RoundRun : public RoundFixture, public ::testing::WithParamInterface<RunCase> {};

TEST_P(RoundRun, AcceptRejectOrSolveByModeAndError)
{
    const RunCase k = GetParam();
    load(2.5 + k.err);
    ctx->mip_rounding = k.mode;
    std::vector<double> x = {2.5, 0.5}, lambda(4, 0.0), c(2), objGrad(2), jac(3);
    double obj = 0.0, errs[4] = {-1, -1, -1, -1};
    ROUNDstart(x.data(), rd);
    const int rc = ROUNDrun(rd, rec, node, store, x.data(), lambda.data(), 0, &obj, c.data(), objGrad.data(),
                            jac.data(), nullptr, nullptr, &p, &errs[0], &errs[1], &errs[2], &errs[3]);
    EXPECT_EQ(rc, k.rc);
    EXPECT_EQ(rec->numSolves, k.solvesNlp);
    if (rc == 0) {
        EXPECT_NEAR(x[0], 2.0, 1e-9);
        /* Accepted as it is, or the fixed-integer optimum x1 = L - 2. */
        const double x1 = k.solvesNlp ? 0.5 + k.err : 0.5;
        EXPECT_NEAR(x[1], x1, 1e-6);
        EXPECT_NEAR(obj, 2.0 + x1, 1e-6);
        EXPECT_LE(errs[0], 1e-6);
        if (!k.solvesNlp) {
            EXPECT_DOUBLE_EQ(errs[2], 0.0);
            EXPECT_DOUBLE_EQ(errs[1], DBL_MAX);
            EXPECT_DOUBLE_EQ(errs[3], DBL_MAX);
        }
    }
    /* One attempt per start. */
    EXPECT_EQ(ROUNDrun(rd, rec, node, store, x.data(), lambda.data(), 0, &obj, c.data(), objGrad.data(), jac.data(),
                       nullptr, nullptr, &p, &errs[0], &errs[1], &errs[2], &errs[3]),
              -1);
    ROUNDrestore(rd, x.data());
    EXPECT_DOUBLE_EQ(x[0], 2.5);
}

INSTANTIATE_TEST_SUITE_P(Modes, RoundRun,
                         ::testing::Values(RunCase{0.0, 2, 0, 0}, RunCase{0.0, 3, 0, 0}, RunCase{0.0, 4, 0, 0},
                                           RunCase{0.0, 1, 0, 1}, RunCase{1e-6, 2, -1, 0}, RunCase{1e-6, 3, 0, 1},
                                           RunCase{1e-6, 4, 0, 1}, RunCase{1e-6, 1, 0, 1}, RunCase{1e-3, 2, -1, 0},
                                           RunCase{1e-3, 3, -1, 0}, RunCase{1e-3, 4, 0, 1}, RunCase{1e-3, 1, -1, 0},
                                           RunCase{0.0, 0, -1, 0}));
