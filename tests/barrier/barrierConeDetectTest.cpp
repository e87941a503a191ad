/*
 * barrierConeDetectTest.cpp -- which constraints are second-order cones:
 * the shape test of quadratic terms on a table of inputs, the whole
 * recognition after presolve (bounds, constants, linear terms, sides)
 * through ZV_solve's identification line, the refusal of an L2-norm
 * constraint whose induced upper bound is negative, and the clean-up that
 * gives a freed head bound back; the installed blocks (dense or low-rank
 * form) and the scaling of the cone vectors.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "api/zelvio.h"
#include "barrier/barrierConeSetup.h"
#include "barrier/barrierInit.h"
#include "coneTestModels.h"
#include "context/zlvRecovery.h"
#include "driver/zlvSolveServices.h"
#include "presolve/presolveDriver.h"

namespace {

using conetest::Model;

/* Terms as stored: q x_i x_j, halved on the diagonal. */
struct ShapeCase {
    const char *name;
    std::vector<int32_t> v1, v2;
    std::vector<double> q;
    std::vector<double> lower; /* lower bound per variable */
    int32_t kind;              /* -1 not a cone */
    int32_t squares;
};

TEST(BarrierConeDetect, QuadraticShapes)
{
    const double inf = ZV_INFBOUND;
    const ShapeCase cases[] = {
        {"x1^2 + x2^2 - x0^2, x0 >= 0", {1, 2, 0}, {1, 2, 0}, {2, 2, -2}, {0, -inf, -inf}, 0, 2},
        {"head lower bound -1", {1, 2, 0}, {1, 2, 0}, {2, 2, -2}, {-1, -inf, -inf}, -1, 0},
        {"head lower bound 0.5", {1, 2, 0}, {1, 2, 0}, {2, 2, -2}, {0.5, -inf, -inf}, 0, 2},
        {"two negative squares", {1, 2, 0}, {1, 2, 0}, {2, -2, -2}, {0, 0, 0}, -1, 0},
        {"no positive square", {0}, {0}, {-2}, {0}, -1, 0},
        {"no negative term", {1, 2}, {1, 2}, {2, 2}, {0, 0, 0}, -1, 0},
        {"positive product", {1, 0}, {1, 2}, {2, 1}, {0, 0, 0}, -1, 0},
        {"x2^2 - 2 x0 x1, x0, x1 >= 0", {2, 0}, {2, 1}, {2, -2}, {0, 0, -inf}, 2, 1},
        {"rotated, x1 free", {2, 0}, {2, 1}, {2, -2}, {0, -inf, -inf}, -1, 0},
        {"square and product both negative", {2, 0, 0}, {2, 1, 0}, {2, -2, -2}, {0, 0, 0}, -1, 0},
        {"zero coefficients ignored", {1, 2, 0, 1}, {1, 2, 0, 2}, {2, 0, -2, 0}, {0, 0, 0}, 0, 1},
    };
    for (const ShapeCase &c : cases) {
        SCOPED_TRACE(c.name);
        const SOConeQuadShape s =
            classifyQuadraticCone(static_cast<int64_t>(c.q.size()), c.v1.data(), c.v2.data(), c.q.data(), nullptr,
                                  [&](int32_t j) { return c.lower[static_cast<size_t>(j)]; });
        EXPECT_EQ(s.kind, c.kind);
        if (c.kind >= 0) {
            EXPECT_EQ(s.numSquares, c.squares);
        }
    }
}

/* x1^2 + x2^2 - x0^2 <= 0 with the changes of one case, minimising x0
 * with x1 + x2 = 1 beside it. */
struct ModelCase {
    const char *name;
    std::function<void(Model &)> change;
    bool cone;
};

TEST(BarrierConeDetect, RecognitionAfterPresolve)
{
    const ModelCase cases[] = {
        {"the cone itself", [](Model &) {}, true},
        {"head bound -1", [](Model &m) { ASSERT_EQ(ZV_set_var_lobnd(m.ctx, 0, -1.0), 0); }, false},
        {"a linear term", [](Model &m) { ASSERT_EQ(ZV_add_con_linear_term(m.ctx, 0, 1, 0.5), 0); }, false},
        {"a constant", [](Model &m) { ASSERT_EQ(ZV_add_con_constant(m.ctx, 0, -0.5), 0); }, false},
        {"upper bound 1", [](Model &m) { ASSERT_EQ(ZV_set_con_upbnd(m.ctx, 0, 1.0), 0); }, false},
        /* A two-sided row reaches the barrier split into its two sides;
         * the upper one is the cone. */
        {"finite lower bound, split", [](Model &m) { ASSERT_EQ(ZV_set_con_lobnd(m.ctx, 0, -10.0), 0); }, true},
    };
    for (const ModelCase &c : cases) {
        SCOPED_TRACE(c.name);
        Model m;
        m.vars(3);
        m.cons(2);
        ASSERT_EQ(ZV_set_var_lobnd(m.ctx, 0, 0.0), 0);
        ASSERT_EQ(ZV_add_obj_linear_term(m.ctx, 0, 1.0), 0);
        const int a[] = {1, 2, 0};
        const double q[] = {1.0, 1.0, -1.0};
        ASSERT_EQ(ZV_add_con_quadratic_struct_one(m.ctx, 3, 0, a, a, q), 0);
        ASSERT_EQ(ZV_set_con_upbnd(m.ctx, 0, 0.0), 0);
        const int v12[] = {1, 2};
        const double ones[] = {1.0, 1.0};
        ASSERT_EQ(ZV_add_con_linear_struct_one(m.ctx, 2, 1, v12, ones), 0);
        ASSERT_EQ(ZV_set_con_eqbnd(m.ctx, 1, 1.0), 0);
        c.change(m);
        m.intOption("bar_conic_enable", 1);
        m.intOption("maxit", 3);
        m.solve();
        const bool identified = m.out.text.find("second order cone constraint") != std::string::npos;
        EXPECT_EQ(identified, c.cone) << m.out.text;
        /* A dropped zero head bound is back after the solve. */
        double lo = NAN;
        ASSERT_EQ(ZV_get_var_lobnd(m.ctx, 0, &lo), 0);
        EXPECT_EQ(lo, c.name == std::string("head bound -1") ? -1.0 : 0.0);
    }
}

TEST(BarrierConeDetect, NegativeInducedUpperBound)
{
    /* ||x|| <= -1 has no point: refused with -204 and the message, and the
     * instance stays usable. */
    {
        Model m;
        m.vars(2);
        m.cons(1);
        ASSERT_EQ(ZV_set_con_upbnd(m.ctx, 0, -1.0), 0);
        const int coords[] = {0, 1}, vars[] = {0, 1};
        const double ones[] = {1.0, 1.0};
        ASSERT_EQ(ZV_add_con_L2norm(m.ctx, 0, 2, 2, coords, vars, ones, nullptr), 0);
        ASSERT_EQ(ZV_add_obj_linear_term(m.ctx, 0, 1.0), 0);
        for (int conic : {1, 0}) {
            m.out.text.clear();
            m.intOption("bar_conic_enable", conic);
            EXPECT_EQ(m.solve(), -204) << m.out.text;
            EXPECT_NE(m.out.text.find("\nERROR: Constraint c[0] contains an L2 norm term with\n"
                                      "       a negative induced upper bound.\n"),
                      std::string::npos)
                << m.out.text;
        }
        /* Still usable: the bound corrected, the solve goes through. */
        ASSERT_EQ(ZV_set_con_upbnd(m.ctx, 0, 1.0), 0);
        EXPECT_EQ(m.solve(), 0) << m.out.text;
        EXPECT_NEAR(m.objective(), -1.0, 1e-5);
    }
    /* ||x|| + y <= -1 is accepted: the head is -1 - y. */
    {
        Model m;
        m.vars(3);
        m.cons(1);
        ASSERT_EQ(ZV_set_con_upbnd(m.ctx, 0, -1.0), 0);
        ASSERT_EQ(ZV_add_con_linear_term(m.ctx, 0, 2, 1.0), 0);
        const int coords[] = {0, 1}, vars[] = {0, 1};
        const double ones[] = {1.0, 1.0};
        ASSERT_EQ(ZV_add_con_L2norm(m.ctx, 0, 2, 2, coords, vars, ones, nullptr), 0);
        /* max y: y = -1 at x = 0. */
        ASSERT_EQ(ZV_add_obj_linear_term(m.ctx, 2, -1.0), 0);
        EXPECT_EQ(m.solve(), 0) << m.out.text;
        EXPECT_NEAR(m.objective(), 1.0, 1e-6);
    }
}

} // namespace


namespace {

/* ZV_solve up to the start of the interior-point run (a processor-time
 * limit that has passed ends it at once), then a fresh barrier
 * initialisation whose cone data the test reads. */
int initialiseOnly(Model &m)
{
    const double limit = m.ctx->maxtimecpu;
    m.ctx->maxtimecpu = 1e-300;
    ZV_solve(m.ctx);
    m.ctx->maxtimecpu = limit;
    return zlvGuard(m.ctx, [&] {
        releaseBarrierWorkspace(m.ctx);
        m.ctx->solveState = ZLV_STATE_RUNNING;
        m.ctx->returnCode = 0;
        applyPresolve(m.ctx, m.ctx->presolveRecord);
        return barrierInitialize(m.ctx);
    });
}

/* N standard cones x_{di+1}^2 + ... + x_{di+d-1}^2 - x_{di}^2 <= 0 of
 * dimension d, heads >= 0, min sum of heads. */
void manyCones(Model &m, int N, int d)
{
    m.vars(N * d);
    m.cons(N);
    for (int i = 0; i < N; ++i) {
        ASSERT_EQ(ZV_set_var_lobnd(m.ctx, d * i, 0.0), 0);
        ASSERT_EQ(ZV_set_var_lobnd(m.ctx, d * i + 1, 1.0), 0);
        ASSERT_EQ(ZV_add_obj_linear_term(m.ctx, d * i, 1.0), 0);
        for (int k = 1; k < d; ++k) ASSERT_EQ(ZV_add_con_quadratic_term(m.ctx, i, d * i + k, d * i + k, 1.0), 0);
        ASSERT_EQ(ZV_add_con_quadratic_term(m.ctx, i, d * i, d * i, -1.0), 0);
        ASSERT_EQ(ZV_set_con_upbnd(m.ctx, i, 0.0), 0);
    }
    m.intOption("bar_conic_enable", 1);
    m.intOption("presolve", 0);
}

TEST(BarrierConeDetect, InstalledBlocksAndBounds)
{
    {
        /* 100 cones of dimension 3: dense blocks of 6 entries each. */
        Model m;
        manyCones(m, 100, 3);
        ASSERT_EQ(initialiseOnly(m), 0) << m.out.text;
        const ZLV_barrier_state &b = m.ctx->bar;
        EXPECT_EQ(m.ctx->numCones, 100);
        EXPECT_EQ(b.conesTotalDim, 300);
        EXPECT_EQ(b.cone.coneLowRank, 0);
        EXPECT_EQ(b.cone.coneBlockNnz, 600);
        /* Heads lost their zero lower bound for the run; x1's bound 1 stays. */
        EXPECT_LT(m.ctx->pre_xLoBnds[0], -1e300);
        EXPECT_EQ(m.ctx->pre_xLoBnds[1], 1.0);
        EXPECT_EQ(b.cone.coneHeadBoundFreed[0], 1);
        /* Every cone starts at s = z = e. */
        for (int i = 0; i < 100; ++i) EXPECT_EQ(b.cone.coneDual[b.cone.coneStart[i]], 1.0);
    }
    {
        /* Cones of dimension 4 and more: the low-rank form. */
        Model m;
        manyCones(m, 10, 5);
        ASSERT_EQ(initialiseOnly(m), 0) << m.out.text;
        const ZLV_barrier_state &b = m.ctx->bar;
        EXPECT_EQ(b.cone.coneLowRank, 1);
        EXPECT_EQ(b.cone.coneBlockNnz, 3 * 10 + 2 * 50);
    }
}

/* A scaled quadratic cone row carries the factor s in its value, so its cone
 * vector carries sqrt(s); an L2-norm row is linear in its cone vector,
 * which carries s. */
TEST(BarrierConeDetect, ScaledConeVectors)
{
    Model m;
    m.vars(5);
    m.cons(2);
    ASSERT_EQ(ZV_set_var_lobnd(m.ctx, 0, 0.0), 0);
    const int a[] = {1, 2, 0};
    const double q[] = {1.0, 1.0, -1.0};
    ASSERT_EQ(ZV_add_con_quadratic_struct_one(m.ctx, 3, 0, a, a, q), 0);
    ASSERT_EQ(ZV_set_con_upbnd(m.ctx, 0, 0.0), 0);
    /* ||(3 x3, x4 - 1)|| <= 2 - x0 */
    ASSERT_EQ(ZV_add_con_linear_term(m.ctx, 1, 0, 1.0), 0);
    ASSERT_EQ(ZV_set_con_upbnd(m.ctx, 1, 2.0), 0);
    const int coords[] = {0, 1}, vars[] = {3, 4};
    const double coefs[] = {3.0, 1.0}, consts[] = {0.0, -1.0};
    ASSERT_EQ(ZV_add_con_L2norm(m.ctx, 1, 2, 2, coords, vars, coefs, consts), 0);
    ASSERT_EQ(ZV_add_obj_linear_term(m.ctx, 0, 1.0), 0);
    const int both[] = {0, 1};
    const double factors[] = {4.0, 4.0};
    ASSERT_EQ(ZV_set_con_scalings(m.ctx, 2, both, factors), 0);
    m.intOption("bar_conic_enable", 1);
    m.intOption("presolve", 0);
    ASSERT_EQ(initialiseOnly(m), 0) << m.out.text;
    const ZLV_context *ctx = m.ctx;
    const ZLV_cone_data &cd = ctx->bar.cone;
    ASSERT_EQ(ctx->numCones, 2);
    ASSERT_NE(ctx->pre_cScaleFactors, nullptr);
    /* The L2-norm cones come first (constraint 1), then the quadratic
     * ones (constraint 0); each cone's map run is its head, then its tail. */
    ASSERT_EQ(cd.conToCone[1], 0);
    ASSERT_EQ(cd.conToCone[0], 1);
    const double sL = ctx->pre_cScaleFactors[1], sQ = ctx->pre_cScaleFactors[0];
    EXPECT_EQ(sL, 4.0);
    EXPECT_EQ(sQ, 4.0);
    /* Cone 0 (L2): head 2 - x0, tails 3 x3 and x4 - 1, times sL. */
    EXPECT_DOUBLE_EQ(cd.coneConst[cd.coneStart[0]], 2.0 * sL);
    EXPECT_DOUBLE_EQ(cd.coneConst[cd.coneStart[0] + 2], -1.0 * sL);
    EXPECT_DOUBLE_EQ(cd.coneMapCoef[0], -1.0 * sL);
    EXPECT_DOUBLE_EQ(cd.coneMapCoef[1], 3.0 * sL);
    EXPECT_DOUBLE_EQ(cd.coneMapCoef[2], 1.0 * sL);
    /* Cone 1 (quadratic): head x0 and tails x1, x2, each 1, times sqrt(sQ). */
    for (int64_t k = 3; k < 6; ++k) EXPECT_DOUBLE_EQ(cd.coneMapCoef[k], std::sqrt(sQ)) << k;
    EXPECT_EQ(cd.coneConst[cd.coneStart[1]], 0.0);
}

} // namespace
