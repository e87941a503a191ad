/* barrierFeasibleTest.cpp -- feasible mode: once an iterate lies strictly
 * inside every bound and inequality, every later iterate stays strictly
 * feasible; the test of a point by its margins. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "barrier/barrierFeasible.h"
#include "barrierTestSupport.h"

using bartest::Instance;
using bartest::kInf;
using bartest::Problem;

namespace {

/* HS22: min (x0 - 2)^2 + (x1 - 1)^2 subject to x0 + x1 <= 2 and
 * x0^2 - x1 <= 0, from (2, 2), which violates the first row. Optimum 1 at
 * (1, 1) (Hock and Schittkowski 1981). */
Problem hs22()
{
    Problem p;
    p.name = "hs22";
    p.n = 2;
    p.m = 2;
    p.xLo = {-kInf, -kInf};
    p.xUp = {kInf, kInf};
    p.cLo = {-kInf, -kInf};
    p.cUp = {2, 0};
    p.x0 = {2, 2};
    p.jacCons = {0, 0, 1, 1};
    p.jacVars = {0, 1, 0, 1};
    p.hess1 = {0, 1};
    p.hess2 = {0, 1};
    p.f = [](const double *x) { return (x[0] - 2.0) * (x[0] - 2.0) + (x[1] - 1.0) * (x[1] - 1.0); };
    p.c = [](const double *x, double *c) {
        c[0] = x[0] + x[1];
        c[1] = x[0] * x[0] - x[1];
    };
    p.grad = [](const double *x, double *g) {
        g[0] = 2.0 * (x[0] - 2.0);
        g[1] = 2.0 * (x[1] - 1.0);
    };
    p.jac = [](const double *x, double *J) {
        J[0] = 1.0;
        J[1] = 1.0;
        J[2] = 2.0 * x[0];
        J[3] = -1.0;
    };
    p.hess = [](const double *, double s, const double *l, double *H) {
        H[0] = 2.0 * s + 2.0 * l[1];
        H[1] = 2.0 * s;
    };
    return p;
}

struct Recorder {
    std::vector<std::vector<double>> points;
};

int record(ZLV_context *, const double *x, const double *, void *userData)
{
    static_cast<Recorder *>(userData)->points.emplace_back(x, x + 2);
    return 0;
}

/* The largest violation of the two rows; negative inside. */
double slackOfRows(const std::vector<double> &x)
{
    return std::max(x[0] + x[1] - 2.0, x[0] * x[0] - x[1]);
}

/* bar_feasible 1 (stay) from an infeasible start under both algorithms: the
 * new-point routine sees every iterate; from the first one strictly inside
 * both rows on, every iterate is strictly inside, and the run reaches the
 * published optimum. */
TEST(BarrierFeasible, StaysFeasibleOnceFeasible)
{
    for (const char *algorithm : {"direct", "cg"}) {
        SCOPED_TRACE(algorithm);
        Instance inst(hs22());
        Recorder rec;
        ASSERT_EQ(ZV_set_char_param_by_name(inst.ctx, "algorithm", algorithm), 0);
        inst.intOption("bar_feasible", 1);
        for (const char *tol : {"opttol", "opttol_abs", "feastol", "feastol_abs"}) inst.doubleOption(tol, 1e-8);
        ASSERT_EQ(ZV_set_newpt_callback(inst.ctx, record, &rec), 0);
        ASSERT_EQ(ZV_solve(inst.ctx), 0) << inst.out.text;
        double obj = NAN;
        ZV_get_obj_value(inst.ctx, &obj);
        EXPECT_NEAR(obj, 1.0, 1e-6);
        ASSERT_FALSE(rec.points.empty());
        size_t first = rec.points.size();
        for (size_t k = 0; k < rec.points.size(); ++k)
            if (slackOfRows(rec.points[k]) < 0.0) {
                first = k;
                break;
            }
        ASSERT_LT(first, rec.points.size()) << "no strictly feasible iterate";
        printf("%s: %zu iterates, strictly feasible from iterate %zu on\n", algorithm, rec.points.size(), first + 1);
        for (size_t k = first; k < rec.points.size(); ++k)
            EXPECT_LT(slackOfRows(rec.points[k]), 0.0) << "iterate " << k << " of " << rec.points.size();
        EXPECT_EQ(inst.ctx->bar.barFeasModeOn, 1);
    }
}

/* The test of a point: strictly inside by the margin, or not; a penalty
 * variable at zero fails it; a fixed variable does not count. */
TEST(BarrierFeasible, TestOfAPointByItsMargins)
{
    Instance inst(bartest::rangesAndSides());
    inst.prepare();
    ASSERT_EQ(inst.init(), 0) << inst.out.text;
    ZLV_context *ctx = inst.ctx;
    const int32_t n = ctx->pre_n;
    std::vector<double> xLo(ctx->pre_xLoBnds, ctx->pre_xLoBnds + n), xUp(ctx->pre_xUpBnds, ctx->pre_xUpBnds + n);
    std::vector<double> x(ctx->barPrimalWork, ctx->barPrimalWork + ctx->barNumPrimal);
    std::vector<double> c(ctx->pre_c, ctx->pre_c + ctx->pre_m);
    int32_t out = -1, out2 = -1;
    /* The start (0.3, 1.2, 0.5, 0.5) is 0.8 inside its nearest free bound
     * (x1 <= 2), and the rows are inside by more than 0.1 except the
     * equality, which does not count. */
    feasibleModeTest(ctx, x.data(), xLo.data(), xUp.data(), c.data(), ctx->pre_cLoBnds, ctx->pre_cUpBnds, 0.1, 0.1,
                     0, &out, &out2);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(out2, 1);
    feasibleModeTest(ctx, x.data(), xLo.data(), xUp.data(), c.data(), ctx->pre_cLoBnds, ctx->pre_cUpBnds, 0.9, 0.1,
                     0, &out, &out2);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(out2, 0);
    /* Only the rows. */
    feasibleModeTest(ctx, x.data(), xLo.data(), xUp.data(), c.data(), ctx->pre_cLoBnds, ctx->pre_cUpBnds, 0.9, 0.1,
                     1, &out, &out2);
    EXPECT_EQ(out, 1);
}

} // namespace
