/*
 * verdictTableTest.cpp -- models whose verdict a reader can check by hand,
 * solved through ZV_solve with default options apart from the algorithm:
 * an infeasible quadratic model, four unbounded LPs, bounded LPs whose
 * optimum lies far out, a nonlinear ray with and without a wall at its end,
 * and mixed-integer
 * samples whose optimum an independent solver proved. Each row once came
 * back with a wrong verdict: "infeasible" for a feasible MIP, a pruned
 * tree's "explored" at a worse point, the iteration limit for an infeasible
 * or unbounded model, "infeasible" or "cannot be improved" for an unbounded
 * LP, "unbounded" for a bounded LP whose iterates ran far out, the
 * iteration limit for the quasi-Newton steps along a ray.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "api/zelvio.h"
#include "testSupport.h"

namespace {

constexpr double kInf = ZV_INFBOUND;

/* An instance that collects its output, freed at the end of the scope. */
struct VerdictRun {
    ZLV_context *ctx = nullptr;
    CapturedOutput out;
    int rc = 1;
    double obj = NAN;
    int iters = -1;
    VerdictRun()
    {
        EXPECT_EQ(ZV_new(&ctx), 0);
        ZV_set_puts_callback(ctx, &CapturedOutput::callback, &out);
    }
    ~VerdictRun() { ZV_free(&ctx); }
    void option(const char *name, int value) { EXPECT_EQ(ZV_set_int_param_by_name(ctx, name, value), 0) << name; }
    void solve()
    {
        rc = ZV_solve(ctx);
        ZV_get_obj_value(ctx, &obj);
        ZV_get_number_iters(ctx, &iters);
    }
};

/* min x + y  s.t.  x^2 + y^2 <= 1,  x + y >= 3: on the unit disc x + y is
 * at most sqrt(2), so no point meets both rows. */
void loadDiscAndHalfPlane(ZLV_context *ctx)
{
    const double c[2] = {1, 1}, lo[2] = {-kInf, -kInf}, up[2] = {kInf, kInf};
    const double cLo[2] = {-kInf, 3}, cUp[2] = {1, kInf};
    const int jRow[2] = {1, 1}, jCol[2] = {0, 1};
    const double jVal[2] = {1, 1};
    const int qRow[2] = {0, 0}, qCol[2] = {0, 1};
    const double qVal[2] = {1, 1};
    ASSERT_EQ(ZV_load_qcqp(ctx, 2, c, lo, up, 2, cLo, cUp, 2, jRow, jCol, jVal, 0, nullptr, nullptr, nullptr, 2, qRow,
                           qCol, qCol, qVal),
              0);
}

/* One-row LPs min -x0 - c1 x1 over x0 >= 0 and a row x0 + a1 x1. */
struct OneRowLp {
    const char *name;
    double c1;         /* objective coefficient of -x1 */
    double x1Lo, x1Up; /* bounds of x1 */
    double a1;         /* coefficient of x1 in the row */
    double rowLo, rowUp;
};

/* x0 - x1 <= 1, x >= 0: ray (1, 1). x0 - x1 <= 1 with x1 free: the same
 * ray. x0 + x1 >= 1, x >= 0: ray (1, 0). min -x0 - x1 with
 * -1.5 <= x0 - x1 <= 1.5, x >= 0: the ray (1, 1) is the only one, and at
 * x0 = x1 = 1e20 the row's value is lost to rounding. */
const OneRowLp kUnboundedLps[] = {
    {"x0 - x1 <= 1, x >= 0", 0.0, 0.0, kInf, -1.0, -kInf, 1.0},
    {"x0 - x1 <= 1, x1 free", 0.0, -kInf, kInf, -1.0, -kInf, 1.0},
    {"x0 + x1 >= 1, x >= 0", 0.0, 0.0, kInf, 1.0, 1.0, kInf},
    {"min -x0 - x1, -1.5 <= x0 - x1 <= 1.5, x >= 0", 1.0, 0.0, kInf, -1.0, -1.5, 1.5},
};

void loadOneRowLp(ZLV_context *ctx, const OneRowLp &lp)
{
    const double c[2] = {-1, -lp.c1}, lo[2] = {0, lp.x1Lo}, up[2] = {kInf, lp.x1Up};
    const double cLo[1] = {lp.rowLo}, cUp[1] = {lp.rowUp};
    const int jRow[2] = {0, 0}, jCol[2] = {0, 1};
    const double jVal[2] = {1, lp.a1};
    ASSERT_EQ(ZV_load_lp(ctx, 2, c, lo, up, 1, cLo, cUp, 2, jRow, jCol, jVal), 0);
}

/* The report claims an objective beyond objrange (1e20 by default) only
 * of an iterate that has one. */
void expectHonestUnboundedText(const VerdictRun &run)
{
    const bool claims = run.out.text.find("Iterate is feasible and objective") != std::string::npos;
    if (claims) {
        EXPECT_GT(std::fabs(run.obj), 1e20) << run.out.text;
    }
    if (run.rc == ZLV_RC_UNBOUNDED) {
        EXPECT_NE(run.out.text.find("EXIT: Problem appears to be unbounded."), std::string::npos) << run.out.text;
    }
}

TEST(Verdicts, DiscAndHalfPlaneIsInfeasibleUnderEveryAlgorithm)
{
    for (int algorithm = 0; algorithm <= 4; ++algorithm) {
        SCOPED_TRACE("algorithm " + std::to_string(algorithm));
        VerdictRun run;
        loadDiscAndHalfPlane(run.ctx);
        run.option("algorithm", algorithm);
        run.solve();
        EXPECT_LE(run.rc, ZLV_RC_INFEASIBLE) << run.out.text;
        EXPECT_GE(run.rc, ZLV_RC_INFEAS_VAR_BOUNDS) << run.out.text;
        /* Detected, not run into a limit. */
        EXPECT_LE(run.iters, 100);
    }
}

TEST(Verdicts, UnboundedLpsUnderEveryAlgorithm)
{
    for (const OneRowLp &lp : kUnboundedLps) {
        for (int algorithm = 0; algorithm <= 4; ++algorithm) {
            SCOPED_TRACE(std::string(lp.name) + ", algorithm " + std::to_string(algorithm));
            VerdictRun run;
            loadOneRowLp(run.ctx, lp);
            run.option("algorithm", algorithm);
            run.solve();
            EXPECT_TRUE(run.rc == ZLV_RC_UNBOUNDED || run.rc == ZLV_RC_UNBOUNDED_OR_INFEAS) << run.rc << "\n"
                                                                                             << run.out.text;
            EXPECT_LE(run.iters, 300);
            expectHonestUnboundedText(run);
        }
    }
}

/* min -x0 s.t. x1 - x0 >= 0, x1 - (1 - delta) x0 <= 1, x >= 0: the rows
 * meet at an angle of about delta, x0 <= 1 + (1 - delta) x0 gives
 * x0 <= 1 / delta, optimum -1 / delta. Within an LP solver's tolerance of
 * 1e-9 the direction (1, 1) passes for a ray once delta is smaller. */
void loadClosingRows(ZLV_context *ctx, double delta)
{
    const double c[2] = {-1, 0}, lo[2] = {0, 0}, up[2] = {kInf, kInf};
    const double cLo[2] = {0, -kInf}, cUp[2] = {kInf, 1};
    const int jRow[4] = {0, 0, 1, 1}, jCol[4] = {0, 1, 0, 1};
    const double jVal[4] = {-1, 1, -(1 - delta), 1};
    ASSERT_EQ(ZV_load_lp(ctx, 2, c, lo, up, 2, cLo, cUp, 4, jRow, jCol, jVal), 0);
}

/* min -x0 s.t. x0 - x1 <= U, 0 <= x1 <= 1, x0 >= 0: optimum -(U + 1) at
 * (U + 1, 1). No direction of the recession cone (d1 = 0, d0 <= d1) lowers
 * the objective. */
void loadRowBound(ZLV_context *ctx, double U)
{
    loadOneRowLp(ctx, {"", 0.0, 0.0, 1.0, -1.0, -kInf, U});
}

/* min -x0 + q x0^2 s.t. x0 - x1 <= 1, x >= 0: a QP whose objective falls
 * along (1, 1) until x0 = 1 / (2 q), optimum -1 / (4 q). */
void loadFarQp(ZLV_context *ctx, double q)
{
    const double c[2] = {-1, 0}, lo[2] = {0, 0}, up[2] = {kInf, kInf};
    const double cLo[1] = {-kInf}, cUp[1] = {1};
    const int jRow[2] = {0, 0}, jCol[2] = {0, 1};
    const double jVal[2] = {1, -1};
    const int hVar[1] = {0};
    const double hVal[1] = {q};
    ASSERT_EQ(ZV_load_qp(ctx, 2, c, lo, up, 1, cLo, cUp, 2, jRow, jCol, jVal, 1, hVar, hVar, hVal), 0);
}

/* Bounded problems whose optimum lies far out: the iterates run off to
 * 1e15 and beyond as those of an unbounded problem do. Every algorithm
 * ends at the optimum or with a code that gives no verdict (a point it
 * could not improve, a limit); where the interior point with direct steps
 * reaches the optimum, the row says so. */
struct FarOptimum {
    const char *name;
    void (*load)(ZLV_context *, double);
    double parameter;
    double optimum;
    /* Relative accuracy of an optimum: with rows at an angle of 1e-11 the
     * optimum moves by 1e11 for each unit the second row's bound moves, so
     * a point within 3e-6 of that row (a relative 3e-17 of its terms)
     * changes the objective by a relative 3e-6. */
    double accuracy;
    bool directOptimal;
};

const FarOptimum kFarOptima[] = {
    {"x0 - x1 <= 1e14", loadRowBound, 1e14, -(1e14 + 1.0), 1e-6, true},
    {"x0 - x1 <= 3e15", loadRowBound, 3e15, -(3e15 + 1.0), 1e-6, true},
    {"x0 - x1 <= 1e16", loadRowBound, 1e16, -(1e16 + 1.0), 1e-6, true},
    {"x0 - x1 <= 1e18", loadRowBound, 1e18, -(1e18 + 1.0), 1e-6, true},
    {"rows at an angle of 1e-9", loadClosingRows, 1e-9, -1e9, 1e-6, true},
    {"rows at an angle of 1e-11", loadClosingRows, 1e-11, -1e11, 1e-5, true},
    /* The direct steps creep along the ray at about 3000 per iteration. */
    {"QP -x0 + 1e-16 x0^2", loadFarQp, 1e-16, -2.5e15, 1e-6, false},
};

TEST(Verdicts, FarOptimaAreNeverCalledUnbounded)
{
    for (const FarOptimum &far : kFarOptima) {
        for (int algorithm = 0; algorithm <= 4; ++algorithm) {
            SCOPED_TRACE(std::string(far.name) + ", algorithm " + std::to_string(algorithm));
            VerdictRun run;
            far.load(run.ctx, far.parameter);
            run.option("algorithm", algorithm);
            /* Enough for the direct steps at 1e18 (1015 iterations). */
            run.option("maxit", 1200);
            run.solve();
            if (algorithm <= 1 && far.directOptimal) {
                EXPECT_EQ(run.rc, 0) << run.out.text;
            }
            /* Neither unbounded nor infeasible. */
            EXPECT_NE(run.rc, ZLV_RC_UNBOUNDED) << run.out.text;
            EXPECT_NE(run.rc, ZLV_RC_UNBOUNDED_OR_INFEAS) << run.out.text;
            EXPECT_NE(run.rc, ZLV_RC_INFEASIBLE) << run.out.text;
            EXPECT_FALSE(run.rc == ZLV_RC_INFEAS_CON_BOUNDS || run.rc == ZLV_RC_INFEAS_VAR_BOUNDS) << run.out.text;
            if (run.rc == 0 || run.rc == ZLV_RC_NEAR_OPTIMAL) {
                EXPECT_NEAR(run.obj, far.optimum, far.accuracy * std::fabs(far.optimum));
            }
        }
    }
}

/* min -x0 + w(x0)^2 + (x1 - 1)^2, -10 <= x1 <= 10, through routines with a
 * quasi-Newton Hessian. Without the wall (w = 0) the objective falls along
 * the ray (1, 0) and the BFGS steps keep one length for ever; with the wall
 * w(x0) = max(0, x0 - 1000) the same steps run into a minimum at
 * x0 = 1000.5 (-1 + 2 (x0 - 1000) = 0), objective -1000.5 + 0.25. */
struct RayModel {
    const char *name;
    bool wall;
    int code;
    double optimum; /* when the code is 0 */
};

double wallExcess(const RayModel *m, double x0) { return m->wall && x0 > 1000.0 ? x0 - 1000.0 : 0.0; }

int rayObjective(ZLV_context *, ZV_callback_record *, const ZV_eval_inputs *in, ZV_eval_outputs *out, void *user)
{
    const double *x = in->x, w = wallExcess(static_cast<const RayModel *>(user), x[0]);
    out->obj[0] = -x[0] + w * w + (x[1] - 1.0) * (x[1] - 1.0);
    return 0;
}

int rayGradient(ZLV_context *, ZV_callback_record *, const ZV_eval_inputs *in, ZV_eval_outputs *out, void *user)
{
    const double *x = in->x;
    out->objGrad[0] = -1.0 + 2.0 * wallExcess(static_cast<const RayModel *>(user), x[0]);
    out->objGrad[1] = 2.0 * (x[1] - 1.0);
    return 0;
}

const RayModel kRayModels[] = {
    {"linear ray", false, ZLV_RC_UNBOUNDED, 0.0},
    {"ray into a wall", true, 0, -1000.25},
};

TEST(Verdicts, QuasiNewtonRaysUnderEveryAlgorithm)
{
    for (const RayModel &model : kRayModels) {
        for (int algorithm = 0; algorithm <= 4; ++algorithm) {
            SCOPED_TRACE(std::string(model.name) + ", algorithm " + std::to_string(algorithm));
            VerdictRun run;
            ASSERT_EQ(ZV_add_vars(run.ctx, 2, nullptr), 0);
            ASSERT_EQ(ZV_set_var_lobnd(run.ctx, 1, -10.0), 0);
            ASSERT_EQ(ZV_set_var_upbnd(run.ctx, 1, 10.0), 0);
            ZV_callback_record *cb = nullptr;
            ASSERT_EQ(ZV_add_eval_callback_all(run.ctx, rayObjective, &cb), 0);
            ASSERT_EQ(ZV_set_cb_grad(run.ctx, cb, -1, nullptr, 0, nullptr, nullptr, rayGradient), 0);
            ASSERT_EQ(ZV_set_cb_user_params(run.ctx, cb, const_cast<RayModel *>(&model)), 0);
            run.option("hessopt", 2);
            run.option("algorithm", algorithm);
            run.solve();
            EXPECT_EQ(run.rc, model.code) << run.out.text;
            /* Seen, not run into the iteration limit. */
            EXPECT_LE(run.iters, 1000);
            if (model.code == 0) {
                EXPECT_NEAR(run.obj, model.optimum, 1e-6);
            }
            expectHonestUnboundedText(run);
        }
    }
}

/* Mixed-integer samples and the optimum cbc proves on the same file (with
 * nw460's general integers x7..x9 given the bounds our reader gives integer
 * columns without bounds, [0, +inf); cbc alone reads them as binaries and
 * proves -176). */
struct MipCase {
    const char *file;
    int method;
    int threads;
    double optimum;
};

const MipCase kMipCases[] = {
    /* The root of the parallel tree cut columns that the node presolve had
     * eliminated and called the node infeasible. */
    {"scOneInt.mps", 1, 1, 63.0},
    {"scOneInt.mps", 1, 4, 63.0},
    {"scOneInt.mps", 4, 1, 63.0},
    /* The classic tree's warm-started LP nodes mixed two scalings. */
    {"nw460.mps", 1, 1, -341.0},
    {"nw460.mps", 2, 1, -341.0},
    {"nw460.mps", 4, 1, -341.0},
};

TEST(Verdicts, MixedIntegerSamplesEndOptimalAtTheProvedOptimum)
{
    for (const MipCase &mc : kMipCases) {
        SCOPED_TRACE(std::string(mc.file) + " mip_method " + std::to_string(mc.method) + ", " +
                     std::to_string(mc.threads) + " threads");
        VerdictRun run;
        const std::string path = std::string("/usr/share/coin/Data/Sample/") + mc.file;
        ASSERT_EQ(ZV_load_mps_file(run.ctx, path.c_str()), 0);
        run.option("mip_method", mc.method);
        run.option("mip_numthreads", mc.threads);
        run.solve();
        /* A linear model is convex: an exhausted tree proves its incumbent. */
        EXPECT_EQ(run.rc, 0) << run.out.text;
        double incumbent = NAN;
        EXPECT_EQ(ZV_get_mip_incumbent_obj(run.ctx, &incumbent), 0);
        EXPECT_NEAR(incumbent, mc.optimum, 1e-6 * std::fabs(mc.optimum));
        EXPECT_NEAR(run.obj, mc.optimum, 1e-6 * std::fabs(mc.optimum));
    }
}

} // namespace
