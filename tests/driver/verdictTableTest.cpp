/*
 * verdictTableTest.cpp -- models whose verdict a reader can check by hand,
 * solved through ZV_solve with default options apart from the algorithm:
 * an infeasible quadratic model, three unbounded LPs, and mixed-integer
 * samples whose optimum an independent solver proved. Each row once came
 * back with a wrong verdict: "infeasible" for a feasible MIP, a pruned
 * tree's "explored" at a worse point, the iteration limit for an infeasible
 * or unbounded model, "infeasible" or "cannot be improved" for an unbounded
 * LP.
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

/* One-row LPs min -x0 with an unbounded ray. */
struct UnboundedLp {
    const char *name;
    double x1Lo;  /* lower bound of x1 (x0 >= 0 always) */
    double a1;    /* coefficient of x1 in the row */
    double rowLo, rowUp;
};

/* x0 - x1 <= 1, x >= 0: ray (1, 1). x0 - x1 <= 1 with x1 free: the same
 * ray. x0 + x1 >= 1, x >= 0: ray (1, 0). */
const UnboundedLp kUnboundedLps[] = {
    {"x0 - x1 <= 1, x >= 0", 0.0, -1.0, -kInf, 1.0},
    {"x0 - x1 <= 1, x1 free", -kInf, -1.0, -kInf, 1.0},
    {"x0 + x1 >= 1, x >= 0", 0.0, 1.0, 1.0, kInf},
};

void loadUnboundedLp(ZLV_context *ctx, const UnboundedLp &lp)
{
    const double c[2] = {-1, 0}, lo[2] = {0, lp.x1Lo}, up[2] = {kInf, kInf};
    const double cLo[1] = {lp.rowLo}, cUp[1] = {lp.rowUp};
    const int jRow[2] = {0, 0}, jCol[2] = {0, 1};
    const double jVal[2] = {1, lp.a1};
    ASSERT_EQ(ZV_load_lp(ctx, 2, c, lo, up, 1, cLo, cUp, 2, jRow, jCol, jVal), 0);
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
    for (const UnboundedLp &lp : kUnboundedLps) {
        for (int algorithm = 0; algorithm <= 4; ++algorithm) {
            SCOPED_TRACE(std::string(lp.name) + ", algorithm " + std::to_string(algorithm));
            VerdictRun run;
            loadUnboundedLp(run.ctx, lp);
            run.option("algorithm", algorithm);
            run.solve();
            EXPECT_TRUE(run.rc == ZLV_RC_UNBOUNDED || run.rc == ZLV_RC_UNBOUNDED_OR_INFEAS) << run.rc << "\n"
                                                                                             << run.out.text;
            EXPECT_LE(run.iters, 300);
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
