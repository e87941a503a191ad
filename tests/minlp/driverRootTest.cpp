/*
 * driverRootTest.cpp -- the root of the classic tree in the mixed-integer
 * driver: an integral root relaxation ends the solve at once, an integral
 * feasible start point is the first incumbent, a convex problem with an
 * infeasible root relaxation ends there, and the debug file receives the
 * tree dump of a finished search.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "minlpSuite.h"
#include "testSupport.h"

namespace {

using minlpsuite::Model;

int captureText(const char *text, void *user)
{
    static_cast<std::string *>(user)->append(text);
    return 0;
}

struct Outcome {
    int rc = 0;
    int nodes = 0;
    int solves = 0;
    double obj = NAN;
    std::string output;
};

Outcome run(const Model &p, int method, std::vector<std::pair<const char *, int>> options,
            const char *outdir = nullptr)
{
    Outcome o;
    minlpsuite::Instance inst;
    EXPECT_EQ(minlpsuite::build(p, inst), 0);
    EXPECT_EQ(ZV_set_int_param_by_name(inst.ctx, "outlev", 2), 0);
    EXPECT_EQ(ZV_set_puts_callback(inst.ctx, captureText, &o.output), 0);
    EXPECT_EQ(ZV_set_int_param_by_name(inst.ctx, "mip_method", method), 0);
    if (outdir != nullptr) {
        EXPECT_EQ(ZV_set_char_param_by_name(inst.ctx, "outdir", outdir), 0);
    }
    for (auto &opt : options) EXPECT_EQ(ZV_set_int_param_by_name(inst.ctx, opt.first, opt.second), 0) << opt.first;
    o.rc = ZV_solve(inst.ctx);
    ZV_get_mip_number_nodes(inst.ctx, &o.nodes);
    ZV_get_mip_number_solves(inst.ctx, &o.solves);
    ZV_get_mip_incumbent_obj(inst.ctx, &o.obj);
    return o;
}

/* min (y - 2)^2 + (x - 0.5)^2 + y, y integer in [0, 5], x in [0, 1]: the
 * relaxation's optimum y = 1.5 is fractional; with the linear term -y
 * instead of +y it is y = 2.5; with no linear term, y = 2 is integral. */
Model bowl(double linearY, double yStart)
{
    Model p;
    p.name = "bowl";
    const int y = p.var(1, 0, 5, yStart), x = p.var(0, 0, 1, 0.2);
    p.quad = {{-1, y, y, 1.0}, {-1, x, x, 1.0}};
    p.lin = {{-1, y, -4.0 + linearY}, {-1, x, -1.0}};
    p.objConstant = 4.25;
    return p;
}

/* An integral root relaxation: the driver solves the root's fixed-integer
 * problem and ends with 0 after one node, whose log line is marked '*'. */
TEST(MinlpDriverRoot, IntegralRootEndsAfterOneNode)
{
    for (int method : {4, 2}) {
        SCOPED_TRACE(method);
        const Outcome o = run(bowl(0.0, 2.5), method, {});
        EXPECT_EQ(o.rc, 0);
        EXPECT_EQ(o.nodes, 1);
        EXPECT_EQ(o.solves, 2); /* root relaxation, root fixed-integer problem */
        EXPECT_NEAR(o.obj, 0.0, 1e-7);
        EXPECT_NE(o.output.find("\n*      1       0       0"), std::string::npos) << o.output;
        EXPECT_EQ(o.output.find("Zelvio using"), std::string::npos);
    }
}

/* An integral, feasible start point is the first incumbent (its fixed
 * problem is the first solve); with mip_maxsolves 1 the count of the root
 * relaxation then ends the solve with -405. */
TEST(MinlpDriverRoot, IntegralStartPointIsTheFirstIncumbent)
{
    for (int method : {4, 2}) {
        SCOPED_TRACE(method);
        const Outcome o = run(bowl(1.0, 1.0), method, {{"mip_maxsolves", 1}});
        EXPECT_EQ(o.rc, -405);
        EXPECT_EQ(o.solves, 1);
        EXPECT_NEAR(o.obj, 2.0, 1e-6); /* y = 1, x = 0.5: 1 + 0 + 1 */
        EXPECT_NE(o.output.find("EXIT: Subproblem solve limit reached. Integer feasible point found."),
                  std::string::npos);
    }
}

/* A convex problem whose root relaxation is infeasible ends there with the
 * relaxation's infeasible code. */
TEST(MinlpDriverRoot, InfeasibleConvexRootEndsTheSolve)
{
    Model p;
    p.name = "infeasibleRoot";
    const int y = p.var(1, 0, 1, 0), x = p.var(0, 0, 1, 0);
    p.quad = {{-1, x, x, 1.0}};
    const int r = p.row(3.0, minlpsuite::kInf);
    p.lin = {{r, x, 1.0}, {r, y, 1.0}};
    for (int method : {4, 2}) {
        SCOPED_TRACE(method);
        const Outcome o = run(p, method, {{"mip_heuristic_feaspump", 0}, {"mip_heuristic_mpec", 0}});
        EXPECT_LE(o.rc, -200);
        EXPECT_GE(o.rc, -299);
        EXPECT_EQ(o.nodes, 1);
        EXPECT_NE(o.output.find("EXIT: Problem appears to be infeasible."), std::string::npos) << o.output;
    }
}

/* mip_debug 1: the finished search leaves its tree dump and the timing
 * block in zdbg_mip.log. */
TEST(MinlpDriverRoot, DebugFileHoldsTheFinishedTree)
{
    for (int method : {4, 2}) {
        SCOPED_TRACE(method);
        TempDir dir;
        const Outcome o = run(minlpsuite::sepQuad(), method, {{"mip_debug", 1}}, dir.path().c_str());
        EXPECT_EQ(o.rc, 0);
        const std::string log = readFile(dir.file("zdbg_mip.log"));
        EXPECT_NE(log.find("Finished optimizing"), std::string::npos);
        EXPECT_NE(log.find("Stopping because optimality gap is small enough.\n"), std::string::npos);
        EXPECT_NE(log.find("Timing information for MINLP"), std::string::npos);
    }
}

} // namespace
