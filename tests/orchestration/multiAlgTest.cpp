/* multiAlgTest.cpp -- the multi-algorithm run: its table and the rule that
 * picks the best of the algorithms' results. */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "driver/zlvMultiAlg.h"
#include "orchestrationFixture.h"

namespace {

TEST(MultiAlg, CamelPrintsTableAndReturnsOptimalRun)
{
    TempDir dir;
    CapturedOutput out;
    ZLV_context *ctx = orch::newCamel(&out, dir.path());
    ZV_set_int_param_by_name(ctx, "algorithm", 5);
    ZV_set_int_param_by_name(ctx, "ma_terminate", 0);
    const int rc = ZV_solve(ctx);
    EXPECT_EQ(rc, 0);
    double obj = 0, x[2];
    int st = 0;
    ZV_get_solution(ctx, &st, &obj, x, nullptr);
    /* From (1.5, 1) the local methods reach a local minimum of the camel. */
    const bool localMin = std::fabs(obj + 1.0316284535) < 1e-6 || std::fabs(obj + 0.2154638244) < 1e-6 ||
                          std::fabs(obj - 2.1042503103) < 1e-6;
    EXPECT_TRUE(localMin) << obj;
    EXPECT_NE(out.text.find("   Alg      Status    Objective      FeasError   OptError   Real Time\n"),
              std::string::npos);
    EXPECT_NE(out.text.find("Multiple algorithms stopping, all solves have completed.\n"), std::string::npos);
    ZV_free(&ctx);
}

/* The best-result rule on hand-made results, one row per recorded solve in
 * order: optimal beats feasible, feasible beats infeasible, the least
 * infeasible wins among infeasible ones, ties keep the earlier. */
struct RuleCase {
    const char *name;
    int goal;
    std::vector<std::tuple<int, double, double>> solves; /* status, objective, abs feasibility error */
    int bestIndex;
};

TEST(MultiAlg, BestResultRuleTable)
{
    const std::vector<RuleCase> cases = {
        {"optimal replaces feasible with better objective", 0, {{-100, 5.0, 0}, {0, 4.0, 0}}, 1},
        {"optimal replaces feasible with worse objective", 0, {{-100, 3.0, 0}, {0, 4.0, 0}}, 1},
        {"feasible no longer replaces an optimal best", 0, {{0, 4.0, 0}, {-100, 1.0, 0}}, 0},
        {"better optimal replaces optimal", 0, {{0, 4.0, 0}, {0, 2.0, 0}}, 1},
        {"maximise keeps the larger", 1, {{0, 4.0, 0}, {0, 2.0, 0}}, 0},
        {"least infeasible wins", 0, {{-200, 1.0, 0.5}, {-200, 9.0, 0.1}, {-202, 0.0, 0.3}}, 1},
        {"tie keeps the earlier", 0, {{0, 4.0, 0}, {0, 4.0, 0}}, 0},
    };
    for (const RuleCase &tc : cases) {
        ZLV_context *ctx = nullptr;
        ZV_new(&ctx);
        ZV_add_vars(ctx, 1, nullptr);
        ctx->objGoal = tc.goal;
        ZLV_ma_state st{};
        double bx[1] = {0}, bl[1] = {0}, bc[1] = {0}, bg[1] = {0};
        st.best.x = bx;
        st.best.lambda = bl;
        st.best.c = bc;
        st.best.objGrad = bg;
        st.best.absFeasError = std::numeric_limits<double>::max();
        int best = -1;
        for (size_t k = 0; k < tc.solves.size(); ++k) {
            const auto &[status, obj, feas] = tc.solves[k];
            const double x[1] = {static_cast<double>(k)}, lambda[1] = {0}, c[1] = {0};
            if (maUpdateBest(ctx, ctx, status, x, lambda, c, obj, feas, feas, 0, 0, &st)) best = static_cast<int>(k);
        }
        EXPECT_EQ(best, tc.bestIndex) << tc.name;
        EXPECT_EQ(bx[0], tc.bestIndex) << tc.name;
        ZV_free(&ctx);
    }
}

} // namespace
