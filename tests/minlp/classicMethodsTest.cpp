/*
 * classicMethodsTest.cpp -- the classic NLP branch and bound (mip_method 4)
 * and the hybrid Quesada-Grossman method (mip_method 2) end to end through
 * ZV_solve: the suite of tests/support/minlpSuite.h against its optima
 * found by enumeration, with cuts off and with every cut family on, and the
 * limits and early ends (mip_maxnodes, mip_terminate).
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "minlpSuite.h"
#include "minlpSuiteLegacy.h"
#include "testSupport.h"

namespace {

using minlpsuite::Model;

struct Option {
    const char *name;
    int value;
};

const std::vector<Option> kCutsOff = {{"mip_knapsack", 0}, {"mip_zerohalf", 0},    {"mip_clique", 0},
                                      {"mip_mir", 0},      {"mip_liftproject", 0}, {"mip_cutting_plane", 0}};
/* Every family at the root and in the tree with the root cut loop, once
 * with the rounding cuts of the linear rows and once with those read from
 * the NLP relaxation. */
const std::vector<Option> kCutsOn = {{"mip_knapsack", 3}, {"mip_zerohalf", 3},    {"mip_clique", 3},
                                         {"mip_mir", 1},      {"mip_liftproject", 1}, {"mip_cutting_plane", 1}};
const std::vector<Option> kCutsOnNlp = {{"mip_knapsack", 3}, {"mip_zerohalf", 3},    {"mip_clique", 3},
                                          {"mip_mir", 2},      {"mip_liftproject", 1}, {"mip_cutting_plane", 1}};

struct SolveRun {
    int rc = 0;
    double obj = NAN;
    int nodes = 0;
    int solves = 0;
    std::vector<double> x;
    std::string output;
};

int captureText(const char *text, void *user)
{
    static_cast<std::string *>(user)->append(text);
    return 0;
}

SolveRun solve(const Model &p, int method, const std::vector<Option> &options, bool capture = false)
{
    SolveRun run;
    minlpsuite::Instance inst;
    EXPECT_EQ(minlpsuite::build(p, inst), 0);
    ZLV_context *ctx = inst.ctx;
    EXPECT_EQ(ZV_set_int_param_by_name(ctx, "mip_method", method), 0);
    for (const Option &o : options) EXPECT_EQ(ZV_set_int_param_by_name(ctx, o.name, o.value), 0) << o.name;
    if (capture) {
        EXPECT_EQ(ZV_set_int_param_by_name(ctx, "outlev", 2), 0);
        EXPECT_EQ(ZV_set_puts_callback(ctx, captureText, &run.output), 0);
    }
    run.rc = ZV_solve(ctx);
    run.x.assign(static_cast<size_t>(p.n), NAN);
    ZV_get_mip_incumbent_obj(ctx, &run.obj);
    ZV_get_mip_incumbent_x(ctx, run.x.data());
    ZV_get_mip_number_nodes(ctx, &run.nodes);
    ZV_get_mip_number_solves(ctx, &run.solves);
    return run;
}

/* The run found the reference optimum: a finished search (gap closed or
 * tree exhausted), an incumbent with the reference objective that is
 * integral and meets every row and bound. */
void expectOptimum(const Model &p, const minlpsuite::Reference &ref, const SolveRun &run)
{
    if (!ref.feasible) {
        /* Either the tree runs out of nodes, or (cuts at the root) the
         * root relaxation of the convex problem is already infeasible. */
        EXPECT_TRUE(run.rc == ZLV_RC_MIP_EXHAUSTED_INFEAS || (run.rc <= -200 && run.rc >= -299)) << "rc " << run.rc;
        return;
    }
    EXPECT_TRUE(run.rc == 0 || run.rc == ZLV_RC_MIP_EXHAUSTED_FEAS) << "rc " << run.rc;
    EXPECT_NEAR(run.obj, ref.obj, 1e-5 * (1.0 + std::fabs(ref.obj)));
    EXPECT_LE(minlpsuite::maxViolation(p, run.x.data()), 1e-5);
    for (int j = 0; j < p.n; ++j) {
        if (p.xType[j] != 0) {
            EXPECT_NEAR(run.x[j], std::round(run.x[j]), 1e-6) << "x" << j;
        }
    }
    EXPECT_GE(run.nodes, 1);
    EXPECT_GE(run.solves, 1);
}

/* The total of the final report's "# of cuts" line, 0 without one. */
int cutCount(const std::string &output)
{
    const std::string key = "# of cuts                           =";
    const size_t at = output.find(key);
    return at == std::string::npos ? 0 : std::atoi(output.c_str() + at + key.size());
}

class SuiteMethods : public ::testing::TestWithParam<int> {};

/* Both methods reach the enumerated optimum of every model of the suite
 * with cuts off and with every cut family on: cuts never change the
 * optimum. */
TEST_P(SuiteMethods, ReachEnumeratedOptimum)
{
    const int method = GetParam();
    int cutsMade = 0;
    for (const Model &p : minlpsuite::suite()) {
        const minlpsuite::Reference ref = minlpsuite::referenceOptimum(p);
        ASSERT_EQ(ref.failures, 0) << p.name;
        const std::vector<std::pair<const char *, const std::vector<Option> *>> configs = {
            {"cuts off", &kCutsOff}, {"every cut family", &kCutsOn}, {"every family, NLP-based MIR", &kCutsOnNlp}};
        for (const auto &config : configs) {
            SCOPED_TRACE(p.name + std::string(", ") + config.first);
            const SolveRun run = solve(p, method, *config.second, true);
            expectOptimum(p, ref, run);
            if (config.second != &kCutsOff) cutsMade += cutCount(run.output);
        }
    }
    /* The families did find cuts on the suite, so the runs above checked
     * something. */
    EXPECT_GT(cutsMade, 0);
}

INSTANTIATE_TEST_SUITE_P(ClassicMethods, SuiteMethods, ::testing::Values(4, 2),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return info.param == 4 ? std::string("BranchAndBound") : std::string("HybridQG");
                         });

/* A knapsack of twelve binaries beside a continuous variable with a
 * quadratic cost: enough nodes for the limits to bite. */
Model wideKnapsack()
{
    Model p;
    p.name = "wideKnapsack";
    const double profit[] = {9, 7, 8, 6, 11, 5, 10, 4, 12, 3, 7, 6};
    const double weight[] = {5, 4, 6, 3, 7, 2, 6, 3, 8, 2, 5, 4};
    const int cap = p.row(-minlpsuite::kInf, 23.5);
    for (int i = 0; i < 12; ++i) {
        const int b = p.var(2, 0, 1, 0);
        p.lin.push_back({-1, b, -profit[i]});
        p.lin.push_back({cap, b, weight[i]});
    }
    const int x = p.var(0, 0, 6, 0);
    p.quad.push_back({-1, x, x, 0.7});
    p.lin.push_back({-1, x, -3.1});
    p.lin.push_back({cap, x, 1.0});
    return p;
}

/* Without the start heuristics and rounding the tree has to find its
 * points itself. */
const std::vector<Option> kPlainSearch = {{"mip_heuristic_feaspump", 0}, {"mip_heuristic_mpec", 0},
                                          {"mip_rounding", 0}};

std::vector<Option> with(std::vector<Option> base, Option extra)
{
    base.push_back(extra);
    return base;
}

bool hasIncumbent(const SolveRun &run) { return std::isfinite(run.obj) && std::fabs(run.obj) < 1e300; }

/* mip_maxnodes 1: both methods stop at their first selection with the
 * node-limit code, -406 with an incumbent and -416 without; the final
 * report names the exit. */
TEST(ClassicMethodLimits, NodeLimitOne)
{
    const Model p = minlpsuite::sepQuad();
    for (int method : {4, 2}) {
        for (const auto &options : {kPlainSearch, std::vector<Option>{}}) {
            const SolveRun run = solve(p, method, with(options, {"mip_maxnodes", 1}), true);
            SCOPED_TRACE(method);
            EXPECT_EQ(run.rc, hasIncumbent(run) ? ZLV_RC_MIP_NODE_LIMIT_FEAS : ZLV_RC_MIP_NODE_LIMIT_INFEAS);
            EXPECT_EQ(run.nodes, 1);
            EXPECT_NE(run.output.find("Final Statistics for MIP"), std::string::npos) << run.output;
            EXPECT_NE(run.output.find("# of nodes processed                =        1\n"), std::string::npos);
        }
    }
}

/* mip_terminate 1: the search ends at its first integer feasible point
 * with -404; the point is integral, feasible and no better than the
 * optimum. */
TEST(ClassicMethodLimits, TerminateAtFirstFeasiblePoint)
{
    for (const Model &p : {minlpsuite::sepQuad(), wideKnapsack()}) {
        const minlpsuite::Reference ref = minlpsuite::referenceOptimum(p);
        for (int method : {4, 2}) {
            SCOPED_TRACE(p.name + " method " + std::to_string(method));
            const SolveRun run = solve(p, method, with(kPlainSearch, {"mip_terminate", 1}), true);
            EXPECT_EQ(run.rc, -404);
            ASSERT_TRUE(hasIncumbent(run));
            EXPECT_GE(run.obj, ref.obj - 1e-6 * (1.0 + std::fabs(ref.obj)));
            EXPECT_LE(minlpsuite::maxViolation(p, run.x.data()), 1e-5);
            EXPECT_NE(run.output.find("EXIT: Terminating at first integer feasible point."), std::string::npos);
        }
    }
}

/* mip_terminate 2 (classic branch and bound): the search stops at the
 * selection after twice as many nodes as it had processed at its first
 * leaf (an even node count) with the node-limit code, where the full
 * search of the same model runs to its end. Nodes in diving mode are
 * branched without being solved, so the count can exceed the full
 * search's. */
TEST(ClassicMethodLimits, TerminateTwoBoundsTheSearch)
{
    const Model p = wideKnapsack();
    const SolveRun full = solve(p, 4, kPlainSearch);
    const SolveRun budget = solve(p, 4, with(kPlainSearch, {"mip_terminate", 2}));
    EXPECT_TRUE(full.rc == 0 || full.rc == ZLV_RC_MIP_EXHAUSTED_FEAS) << full.rc;
    EXPECT_EQ(budget.rc, hasIncumbent(budget) ? ZLV_RC_MIP_NODE_LIMIT_FEAS : ZLV_RC_MIP_NODE_LIMIT_INFEAS);
    EXPECT_EQ(budget.nodes % 2, 0) << budget.nodes;
    EXPECT_GE(budget.nodes, 2);
}

/* mip_strong_level bounds full strong branching (rule 3), not the
 * initialisation of pseudo-costs by strong branching (rule 2 with
 * mip_pseudoinit 2), which tries only directions nothing is known about
 * and runs at every level: there the level changes nothing, while rule 3
 * below the root solves more branches with a deeper level. */
TEST(ClassicMethodLimits, StrongLevelBoundsOnlyFullStrongBranching)
{
    const Model p = wideKnapsack();
    const minlpsuite::Reference ref = minlpsuite::referenceOptimum(p);
    auto solves = [&](int rule, int level) {
        const SolveRun run = solve(p, 4,
                                   with(with(with(kPlainSearch, {"mip_branchrule", rule}), {"mip_pseudoinit", 2}),
                                        {"mip_strong_level", level}));
        EXPECT_TRUE(run.rc == 0 || run.rc == ZLV_RC_MIP_EXHAUSTED_FEAS) << run.rc;
        EXPECT_NEAR(run.obj, ref.obj, 1e-5 * (1.0 + std::fabs(ref.obj)));
        return run.solves;
    };
    EXPECT_EQ(solves(2, 0), solves(2, 100));
    EXPECT_LT(solves(3, 0), solves(3, 100));
}

/* A tree that runs out of nodes proves its incumbent optimal only for a
 * problem known to be convex: then the search ends with 0 and its bound is
 * the incumbent's value; otherwise with -403 and the bound it reached.
 * expo's exp terms reach the solver through a callback, so only the
 * properties the user gives make it convex; both gap tolerances are 0, so
 * the gap test does not end the search first. */
TEST(ClassicMethodLimits, ExhaustedTreeProvesOptimalityOnlyWhenConvex)
{
    const Model p = minlpsuite::expo();
    const minlpsuite::Reference ref = minlpsuite::referenceOptimum(p);
    ASSERT_TRUE(ref.feasible);
    for (const bool convex : {true, false}) {
        SCOPED_TRACE(convex ? "marked convex" : "convexity unknown");
        minlpsuite::Instance inst;
        ASSERT_EQ(minlpsuite::build(p, inst), 0);
        ZLV_context *ctx = inst.ctx;
        ASSERT_EQ(ZV_set_int_param_by_name(ctx, "mip_method", 4), 0);
        ASSERT_EQ(ZV_set_double_param_by_name(ctx, "mip_opt_gap_abs", 0.0), 0);
        ASSERT_EQ(ZV_set_double_param_by_name(ctx, "mip_opt_gap_rel", 0.0), 0);
        if (convex) {
            ASSERT_EQ(ZV_set_obj_property(ctx, 1), 0);
            for (int i = 0; i < p.m(); ++i) ASSERT_EQ(ZV_set_con_property(ctx, i, 1), 0);
        }
        const int rc = ZV_solve(ctx);
        double obj = NAN, bound = NAN;
        ZV_get_mip_incumbent_obj(ctx, &obj);
        ZV_get_mip_relaxation_bnd(ctx, &bound);
        EXPECT_EQ(rc, convex ? 0 : ZLV_RC_MIP_EXHAUSTED_FEAS);
        EXPECT_NEAR(obj, ref.obj, 1e-5 * (1.0 + std::fabs(ref.obj)));
        /* Unknown convexity keeps the tree's own bound, which a gap of 0
         * did not let meet the incumbent. */
        if (convex) EXPECT_EQ(bound, obj);
        else EXPECT_NE(bound, obj);
    }
}

/* A time limit already spent when the search starts: every method ends
 * with the time-limit code, -401 with an incumbent and -411 without. */
TEST(ClassicMethodLimits, TimeLimit)
{
    const Model p = wideKnapsack();
    for (int method : {4, 2}) {
        SCOPED_TRACE(method);
        minlpsuite::Instance inst;
        ASSERT_EQ(minlpsuite::build(p, inst), 0);
        ASSERT_EQ(ZV_set_int_param_by_name(inst.ctx, "mip_method", method), 0);
        ASSERT_EQ(ZV_set_double_param_by_name(inst.ctx, "mip_maxtime_real", 1e-12), 0);
        const int rc = ZV_solve(inst.ctx);
        double obj = NAN;
        ZV_get_mip_incumbent_obj(inst.ctx, &obj);
        const bool incumbent = std::fabs(obj) < 1e300;
        EXPECT_EQ(rc, incumbent ? ZLV_RC_TIME_LIMIT_FEAS : ZLV_RC_TIME_LIMIT_INFEAS);
    }
}

/* ---- The same models through the older API ---------------------------- */

using minlpsuite::LegacyModel;
using minlpsuite::loadLegacy;

/* The older API's node children evaluate through the forwarding
 * callbacks: both methods reach the enumerated optimum there too. */
TEST(ClassicMethodsLegacyApi, ReachEnumeratedOptimum)
{
    for (const Model &p : minlpsuite::suite()) {
        const minlpsuite::Reference ref = minlpsuite::referenceOptimum(p);
        for (int method : {4, 2}) {
            SCOPED_TRACE(p.name + " method " + std::to_string(method));
            LegacyModel lm;
            ZLV_context *ctx = loadLegacy(p, lm);
            ASSERT_EQ(ZLV_set_int_param_by_name(ctx, "mip_method", method), 0);
            std::vector<double> x(static_cast<size_t>(p.n)), lambda(static_cast<size_t>(p.n + p.m()));
            double obj = 0.0;
            const int rc = ZLV_mip_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, &lm);
            if (!ref.feasible) {
                EXPECT_TRUE(rc == ZLV_RC_MIP_EXHAUSTED_INFEAS || (rc <= -200 && rc >= -299)) << rc;
            } else {
                EXPECT_TRUE(rc == 0 || rc == ZLV_RC_MIP_EXHAUSTED_FEAS) << rc;
                EXPECT_NEAR(obj, ref.obj, 1e-5 * (1.0 + std::fabs(ref.obj)));
                EXPECT_NEAR(ZLV_get_mip_incumbent_obj(ctx), ref.obj, 1e-5 * (1.0 + std::fabs(ref.obj)));
                EXPECT_LE(minlpsuite::maxViolation(p, x.data()), 1e-5);
            }
            ZLV_free(&ctx);
        }
    }
}

/* A linear model through the older API without a Hessian routine: the
 * first node solve finds each child an LP and uses its exact (zero)
 * Hessian, and the warm re-solves of the reused child must not be turned
 * away for the routine it never needed (they were, and the search ended
 * -600 after three nodes). min sum x over ten binaries that cover two rows;
 * the optimum is found here by enumeration. */
const double kCoverA[] = {9, 7, 8, 6, 11, 5, 10, 4, 12, 3};
const double kCoverB[] = {3, 6, 2, 5, 4, 7, 3, 6, 2, 5};
constexpr int kCoverN = 10;

int coverFunc(int, int n, int, int, int, const double *x, const double *, double *obj, double *c, double *,
              double *, double *, double *, void *)
{
    *obj = 0.0;
    c[0] = c[1] = 0.0;
    for (int j = 0; j < n; ++j) {
        *obj += x[j];
        c[0] += kCoverA[j] * x[j];
        c[1] += kCoverB[j] * x[j];
    }
    return 0;
}

int coverGrad(int, int n, int, int, int, const double *, const double *, double *, double *, double *objGrad,
              double *jac, double *, double *, void *)
{
    for (int j = 0; j < n; ++j) {
        objGrad[j] = 1.0;
        jac[j] = kCoverA[j];
        jac[n + j] = kCoverB[j];
    }
    return 0;
}

TEST(ClassicMethodsLegacyApi, LinearRowsWithoutAHessianRoutine)
{
    const int n = kCoverN;
    int best = n + 1;
    for (int mask = 0; mask < (1 << n); ++mask) {
        double sa = 0.0, sb = 0.0;
        for (int j = 0; j < n; ++j) {
            if ((mask >> j & 1) == 0) continue;
            sa += kCoverA[j];
            sb += kCoverB[j];
        }
        if (sa >= 27.5 && sb >= 17.5) best = std::min(best, __builtin_popcount(static_cast<unsigned>(mask)));
    }
    ASSERT_LE(best, n);

    ZLV_context *ctx = ZLV_new();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(ZLV_set_int_param_by_name(ctx, "outlev", 0), 0);
    ASSERT_EQ(ZLV_set_int_param_by_name(ctx, "hessopt", 2), 0);
    std::vector<int> xType(n, 2), jacVars, jacCons;
    std::vector<double> xLo(n, 0.0), xUp(n, 1.0), x(n, 0.0), lambda(n + 2, 0.0);
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < n; ++j) {
            jacVars.push_back(j);
            jacCons.push_back(i);
        }
    }
    int cType[] = {1, 1}, fnType[] = {1, 1};
    double cLo[] = {27.5, 17.5}, cUp[] = {1e20, 1e20};
    ASSERT_EQ(ZLV_mip_init_problem(ctx, n, 0, 1, 1, xType.data(), xLo.data(), xUp.data(), 2, cType, fnType, cLo,
                                   cUp, 2 * n, jacVars.data(), jacCons.data(), 0, nullptr, nullptr, x.data(), nullptr),
              0);
    ASSERT_EQ(ZLV_set_func_callback(ctx, coverFunc), 0);
    ASSERT_EQ(ZLV_set_grad_callback(ctx, coverGrad), 0);
    ASSERT_EQ(ZLV_set_int_param_by_name(ctx, "mip_method", 4), 0);
    ASSERT_EQ(ZLV_set_int_param_by_name(ctx, "mip_rounding", 0), 0);
    double obj = 0.0;
    const int rc =
        ZLV_mip_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(rc, 0);
    EXPECT_NEAR(obj, best, 1e-6);
    EXPECT_GT(ZLV_get_mip_num_nodes(ctx), 3);
    ZLV_free(&ctx);
}

} // namespace
