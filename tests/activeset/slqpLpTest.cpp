/*
 * slqpLpTest.cpp -- the LP subproblem: the column bounds of every case
 * (trust box, shifted variable bounds, clamp of the built-in solver, no box
 * for an LP and for the QP step, integer radius of MISQP), the update kinds
 * the dispatcher hands to the built-in model, and the retry sequence of an
 * infeasible LP with hard linear rows (read back from the MPS dumps).
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <ClpSimplex.hpp>
#include <CoinMessageHandler.hpp>
#include <CoinMpsIO.hpp>

#include "activeset/slqpLp.h"
#include "lpsolver/clpBridge.h"
#include "slqpTestSupport.h"
#include "state/slqpState.h"

using namespace slqptest;

namespace {

constexpr double kBig = 1e20;

/* One variable per row of the table, in a hand-made internal problem. */
struct BoundCase {
    const char *what;
    double lo, up;
    int32_t cls;   /* bound class */
    int32_t type;  /* 0 continuous, 1 integer */
    double x;
};

struct BoundsFixture {
    CapturedOutput out;
    ZLV_context *ctx = nullptr;
    std::vector<double> lo, up, x;
    std::vector<int32_t> cls, type;
    std::vector<double> colLo = std::vector<double>(16), colUp = std::vector<double>(16);

    explicit BoundsFixture(const std::vector<BoundCase> &cases)
    {
        ctx = newCapturingContext(&out);
        for (const BoundCase &c : cases) {
            lo.push_back(c.lo);
            up.push_back(c.up);
            x.push_back(c.x);
            cls.push_back(c.cls);
            type.push_back(c.type);
        }
        ctx->pre_n = static_cast<int32_t>(cases.size());
        ctx->pre_xLoBnds = lo.data();
        ctx->pre_xUpBnds = up.data();
        ctx->pre_xBndClass = cls.data();
        ctx->pre_xType = type.data();
    }
    ~BoundsFixture()
    {
        ctx->pre_xLoBnds = ctx->pre_xUpBnds = nullptr;
        ctx->pre_xBndClass = ctx->pre_xType = nullptr;
        ctx->pre_n = 0;
        std::memset(static_cast<void *>(&ctx->slqp), 0, sizeof ctx->slqp);
        ZLV_free(&ctx);
    }
    void bounds(double r, int32_t solver, int32_t mode, int32_t iqp)
    {
        slqpLpColumnBounds(ctx, ctx->pre_n, x.data(), r, colLo.data(), colUp.data(), solver, mode, iqp);
    }
};

const std::vector<BoundCase> kCases = {
    {"free", -kBig, kBig, 0, 0, 0.0},
    {"beyond the upper bound", -kBig, 1.0, 2, 0, 3.0},  /* x - r > u: fixed at the lower end */
    {"boxed", -1.0, 2.0, 3, 1, 0.5},
    {"lower only", -2.0, kBig, 1, 0, -1.75},
    {"fixed", 4.0, 4.0, 4, 0, 4.0},
};

} // namespace

/* The trust box met with the shifted bounds, per solver and radius. */
TEST(ActiveSetLpBounds, TrustBoxCases)
{
    struct Expect {
        const char *what;
        bool isLP;
        int32_t iqp, misqp;
        double r;
        int32_t solver;
        std::vector<double> lo, up;
    } table[] = {
        {"box r = 0.5", false, 0, 0, 0.5, 1,
         {-0.5, -0.5, -0.5, -0.25, 0.0}, {0.5, -0.5, 0.5, 0.5, 0.0}},
        {"box r = 1e16 on the built-in solver: clamped", false, 0, 0, 1e16, 1,
         {-9.99e14, -9.99e14, -1.5, -0.25, 0.0}, {9.99e14, -2.0, 1.5, 9.99e14, 0.0}},
        {"box r = 1e16 on an outside solver: not clamped", false, 0, 0, 1e16, 2,
         {-1e16, -1e16, -1.5, -0.25, 0.0}, {1e16, -2.0, 1.5, 1e16, 0.0}},
        {"an LP: the shifted bounds alone, DBL_MAX as infinity", true, 0, 0, 0.5, 1,
         {-DBL_MAX, -DBL_MAX, -1.5, -0.25, 0.0}, {DBL_MAX, -2.0, 1.5, DBL_MAX, 0.0}},
        {"an LP on an outside solver: 1e20 as infinity", true, 0, 0, 0.5, 3,
         {-1e20, -1e20, -1.5, -0.25, 0.0}, {1e20, -2.0, 1.5, 1e20, 0.0}},
        {"the QP step: no box", false, 1, 0, 0.5, 1,
         {-DBL_MAX, -DBL_MAX, -1.5, -0.25, 0.0}, {DBL_MAX, -2.0, 1.5, DBL_MAX, 0.0}},
        {"the MISQP QP step: integer radius 1, continuous radius 0.25", false, 1, 1, 0.5, 1,
         {-0.25, -0.25, -1.0, -0.25, 0.0}, {0.25, -0.25, 1.0, 0.25, 0.0}},
    };
    for (const Expect &e : table) {
        SCOPED_TRACE(e.what);
        BoundsFixture f(kCases);
        f.ctx->isLP = e.isLP;
        f.ctx->slqp.slqpMisqpMode = e.misqp;
        f.ctx->slqp.slqpIntTrustRadius = 1.0;
        f.ctx->slqp.slqpTrustRadius = 0.25;
        f.bounds(e.r, e.solver, 0, e.iqp);
        for (size_t j = 0; j < kCases.size(); ++j) {
            SCOPED_TRACE(kCases[j].what);
            EXPECT_DOUBLE_EQ(f.colLo[j], e.lo[j]);
            EXPECT_DOUBLE_EQ(f.colUp[j], e.up[j]);
        }
    }
}

/* Elastic columns get [0, inf) in modes 1 and 2 and are not touched in
 * mode 0. */
TEST(ActiveSetLpBounds, ElasticColumns)
{
    for (int32_t mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        BoundsFixture f({kCases[0]});
        f.ctx->slqp.slqpNumLpCols = 4;
        std::fill(f.colLo.begin(), f.colLo.end(), -7.0);
        std::fill(f.colUp.begin(), f.colUp.end(), -7.0);
        f.bounds(1.0, 1, mode, 0);
        for (int j = 1; j < 4; ++j) {
            EXPECT_DOUBLE_EQ(f.colLo[static_cast<size_t>(j)], mode == 0 ? -7.0 : 0.0);
            EXPECT_DOUBLE_EQ(f.colUp[static_cast<size_t>(j)], mode == 0 ? -7.0 : DBL_MAX);
        }
    }
}

/* The update kind decides what reaches the model: kind 1 objective and
 * column bounds, kind 2 the objective, kind 3 also row bounds and matrix
 * values; a reload loads everything. */
TEST(ActiveSetLpDispatch, UpdateKindsReachTheModel)
{
    Instance inst(collectionProblem("hs071"));
    inst.prepare();
    ASSERT_EQ(inst.init(), 1) << inst.out.text;
    ZLV_context *ctx = inst.ctx;
    ZLV_slqp_state &s = ctx->slqp;
    ASSERT_EQ(inst.buildAndSolveLp(), 0);
    EXPECT_EQ(s.slqpLpReload, 0);

    struct Step {
        const char *what;
        int32_t steer, inIter, accepted, reload, prevIqp;
        bool objective, columns, rows, matrix;
    } steps[] = {
        {"first solve of the steering loop after a rejected step: kind 1", 1, 1, 0, 0, 0, true, true, false, false},
        {"first solve after an accepted step: kind 3", 1, 1, 1, 0, 0, true, true, true, true},
        {"a later steering solve: kind 2", 2, 1, 1, 0, 0, true, false, false, false},
        {"a parametric re-solve: kind 1", 2, 2, 1, 0, 0, true, true, false, false},
        {"after a QP step: kind 3", 2, 2, 1, 0, 1, true, true, true, true},
        {"a reload: kind 0", 2, 2, 1, 1, 0, true, true, true, true},
    };
    double shift = 0.0;
    for (const Step &st : steps) {
        SCOPED_TRACE(st.what);
        shift += 0.125;
        s.slqpSteerSolves = st.steer;
        s.slqpLpSolveInIter = st.inIter;
        s.slqpStepAccepted = st.accepted;
        s.slqpLpReload = st.reload;
        s.slqpPrevIqpStep = st.prevIqp;
        /* New data everywhere in the arrays, then see what the model took. */
        for (int32_t j = 0; j < ctx->pre_n; ++j) {
            s.slqpGrad[j] = 1.0 + shift + j;
            s.slqpLpColLo[j] = -0.5 - shift;
            s.slqpLpColUp[j] = 0.5 + shift;
        }
        for (int32_t i = 0; i < s.slqpNumRows; ++i) s.slqpLpRowLo[i] = -shift;
        s.slqpLpRowUp[0] = -shift;
        s.slqpLpValues[0] = 3.0 + shift;
        ASSERT_EQ(inst.guarded([&] { return slqpSolveLp(ctx); }), 0);
        const ClpSimplex *model = ctx->slqpClpLp->model;
        EXPECT_EQ(model->getObjCoefficients()[0] == 1.0 + shift, st.objective);
        EXPECT_EQ(model->getColLower()[0] == -0.5 - shift, st.columns);
        EXPECT_EQ(model->getRowLower()[1] == -shift, st.rows);
        EXPECT_EQ(model->matrix()->getElements()[0] == 3.0 + shift, st.matrix);
        EXPECT_EQ(s.slqpLpReload, 0);
    }
    EXPECT_EQ(s.numLpSubproblems, 7);
    EXPECT_EQ(s.numExtraLpPenalty, 4);
    EXPECT_EQ(s.numExtraLpCauchy, 3);
    EXPECT_EQ(ctx->slqpDebug.extraLpSolvesCauchy, 3);
}

/* Mode 2 with only linear rows has no elastic column; an infeasible LP is
 * solved again with the radius times 1000 (at least 1) until it passes
 * 1e12. The radius of each solve is read back from its dump. */
TEST(ActiveSetLpDispatch, InfeasibleHardRowsRetrySequence)
{
    struct Case {
        double delta; /* LP radius 0.8 delta */
        std::vector<double> radii;
    } cases[] = {
        {0.625, {0.5, 500.0, 5e5, 5e8, 5e11, 5e14}},
        {0.001, {0.0008, 1.0, 1000.0, 1e6, 1e9, 1e12}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.delta);
        /* min x0^2 + x1^2, x0 + x1 >= 1, x0 + x1 <= -1: a QP given by its
         * structure, so both rows are linear. */
        auto build = [](ZLV_context *ctx) {
            const double inf = zvproblems::kInf;
            const double lo[] = {-inf, -inf}, up[] = {inf, inf}, x0[] = {0.0, 0.0};
            const double clo[] = {1.0, -inf}, cup[] = {inf, -1.0};
            ASSERT_EQ(ZV_add_vars(ctx, 2, nullptr), 0);
            ASSERT_EQ(ZV_set_var_lobnds_all(ctx, lo), 0);
            ASSERT_EQ(ZV_set_var_upbnds_all(ctx, up), 0);
            ASSERT_EQ(ZV_set_var_primal_init_values_all(ctx, x0), 0);
            ASSERT_EQ(ZV_add_cons(ctx, 2, nullptr), 0);
            ASSERT_EQ(ZV_set_con_lobnds_all(ctx, clo), 0);
            ASSERT_EQ(ZV_set_con_upbnds_all(ctx, cup), 0);
            const int cons[] = {0, 0, 1, 1}, vars[] = {0, 1, 0, 1};
            const double ones[] = {1.0, 1.0, 1.0, 1.0};
            ASSERT_EQ(ZV_add_con_linear_struct(ctx, 4, cons, vars, ones), 0);
            const int q[] = {0, 1};
            ASSERT_EQ(ZV_add_obj_quadratic_struct(ctx, 2, q, q, ones), 0);
        };
        TempDir dir;
        Instance inst(build);
        inst.intOption("presolve", 0);
        inst.intOption("act_lppenalty", 2);
        inst.intOption("act_lpdumpmps", 1);
        inst.doubleOption("delta", c.delta);
        inst.textOption("outdir", dir.path().c_str());
        inst.prepare();
        ASSERT_EQ(inst.init(), 1) << inst.out.text;
        ZLV_context *ctx = inst.ctx;
        ZLV_slqp_state &s = ctx->slqp;
        EXPECT_EQ(s.slqpLpPenaltyMode, 2);
        EXPECT_EQ(s.slqpNumLpCols, 2);
        ASSERT_EQ(inst.guarded([&] {
            slqpBuildLp(ctx, 2);
            return slqpSolveLp(ctx);
        }),
                  0);
        EXPECT_EQ(s.slqpLpStatus, SLQP_LP_INFEASIBLE);
        EXPECT_EQ(s.numLpSubproblems, static_cast<int32_t>(c.radii.size()));
        EXPECT_DOUBLE_EQ(s.slqpLpTrustRadius, c.radii.back());
        for (size_t k = 0; k < c.radii.size(); ++k) {
            SCOPED_TRACE(k);
            const std::string file = dir.file("LP_1_" + std::to_string(k + 1) + "_1.mps");
            CoinMpsIO io;
            io.messageHandler()->setLogLevel(0);
            ASSERT_EQ(io.readMps(file.c_str(), ""), 0);
            EXPECT_NEAR(io.getColUpper()[0], c.radii[k], 1e-5 * c.radii[k]);
            EXPECT_NEAR(io.getColLower()[1], -c.radii[k], 1e-5 * c.radii[k]);
        }
    }
}
