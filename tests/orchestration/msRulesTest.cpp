/* msRulesTest.cpp -- the multistart's pieces against closed-form
 * expectations: the repository (capacity, replacement, copy detection),
 * the best-result rule, the start-point generator with a fixed seed, and
 * the thread shares. */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "driver/zlvMultistart.h"
#include "linalg/zlvVector.h"
#include "orchestrationFixture.h"

namespace {

// Drives the multistart's helpers directly, without running a solve. The repository tests insert
// points by hand and judge the result from the points file or the stored count, with this parser
// returning the objectives in file order. The best-result test feeds finished solves one by one
// into a fresh state, since the outcome depends on their order. The start-point test replays the
// generator's draws from a second seed, and the last test compares thread shares with a table.
std::vector<double> fileObjectives(const std::string &text)
{
    std::vector<double> objs;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("obj = ", 0) == 0) objs.push_back(std::stod(line.substr(6)));
    return objs;
}

// The destructor body runs before the members are destroyed, so the context is freed while its
// output directory object still exists. A test has to free its repository itself, before the
// fixture leaves scope.
struct RepoFixture {
    TempDir dir;
    ZLV_context *ctx = nullptr;
    RepoFixture()
    {
        ZV_new(&ctx);
        ZV_set_char_param_by_name(ctx, "outdir", dir.path().c_str());
    }
    ~RepoFixture() { ZV_free(&ctx); }
    // Reads the file afresh on each call, so a test can look at it between two inserts while the
    // repository is still open.
    std::string file() const { return readFile(dir.file("zelvio_mspoints.log")); }
};

TEST(MsRepository, CapacityReplacementByObjectiveAndFeasibilityError)
{
    RepoFixture f;
    // The capacity is 2 and the copy tolerance 1e-6. The points inserted below lie at least 1
    // apart in x, so none is taken for a copy of another.
    ZLV_ms_repository *r = msRepositoryCreate(f.ctx, 2, 1, 0, 1, 0, 1e-6, 1);
    ASSERT_NE(r, nullptr);
    const double lambda[1] = {0};
    double x[1] = {1};
    msRepositoryInsert(r, f.ctx, x, lambda, 0, 1, 5.0, 1e-3, 1e-3, 0, 0);
    x[0] = 2;
    msRepositoryInsert(r, f.ctx, x, lambda, 0, 2, 3.0, 1e-3, 1e-3, 0, 0);
    x[0] = 3;
    // The repository is full with objectives 5 and 3. The new 4 beats the worst of them, so 5 is
    // dropped and the file lists 3, 4 in ascending order.
    msRepositoryInsert(r, f.ctx, x, lambda, 0, 3, 4.0, 1e-3, 1e-3, 0, 0);
    EXPECT_EQ(fileObjectives(f.file()), (std::vector<double>{3.0, 4.0}));
    x[0] = 4;
    // 6 is worse than both stored objectives, so a full repository turns it away.
    msRepositoryInsert(r, f.ctx, x, lambda, 0, 4, 6.0, 1e-3, 1e-3, 0, 0);
    EXPECT_EQ(fileObjectives(f.file()), (std::vector<double>{3.0, 4.0}));
    /* Same objective 4, lower feasibility error: replaces the stored 4. */
    x[0] = 5;
    msRepositoryInsert(r, f.ctx, x, lambda, 0, 5, 4.0, 1e-5, 1e-5, 0, 0);
    const std::string text = f.file();
    EXPECT_EQ(fileObjectives(text), (std::vector<double>{3.0, 4.0}));
    // The objectives read 3, 4 both before and after this insert, so only x shows the exchange:
    // the point at 5 is present and the one at 3, which held the old 4, is gone.
    EXPECT_NE(text.find("x[0] =   5.0000000000000000e+00\n"), std::string::npos);
    EXPECT_EQ(text.find("x[0] =   3.0000000000000000e+00\n"), std::string::npos);
    EXPECT_NE(text.find("objGoal = MINIMIZE\n"), std::string::npos);
    msRepositoryFree(r);
}

TEST(MsRepository, CopyDetectionWithToleranceZeroAndNaN)
{
    struct Case {
        const char *name;
        double tol;
        double second;
        size_t stored;
    };
    // Both inserts use objective 2 and the same errors, so x alone decides. With tolerance 1e-6, a
    // shift of 9e-7 is a copy and one of 2e-6 is not.
    const Case cases[] = {
        {"tolerance 0, bitwise equal: copy", 0.0, 1.0, 1},
        {"tolerance 0, one ulp apart: distinct", 0.0, std::nextafter(1.0, 2.0), 2},
        {"tolerance 0, NaN never a copy", 0.0, NAN, 2},
        {"default tolerance, NaN never a copy", 1e-6, NAN, 2},
        {"default tolerance, within 1e-6: copy", 1e-6, 1.0 + 9e-7, 1},
        {"default tolerance, beyond 1e-6: distinct", 1e-6, 1.0 + 2e-6, 2},
    };
    for (const Case &tc : cases) {
        RepoFixture f;
        // Four slots for two points: a count of 1 can only come from copy detection, not from lack
        // of room.
        ZLV_ms_repository *r = msRepositoryCreate(f.ctx, 4, 1, 0, 1, 0, tc.tol, 1);
        const double lambda[1] = {0};
        double x[1] = {1.0};
        msRepositoryInsert(r, f.ctx, x, lambda, 0, 1, 2.0, 0, 0, 0, 0);
        x[0] = tc.second;
        msRepositoryInsert(r, f.ctx, x, lambda, 0, 2, 2.0, 0, 0, 0, 0);
        EXPECT_EQ(static_cast<size_t>(r->count), tc.stored) << tc.name;
        msRepositoryFree(r);
    }
}

TEST(MsRepository, NothingStoredOrWrittenWithCapacityZero)
{
    RepoFixture f;
    ZLV_ms_repository *r = msRepositoryCreate(f.ctx, 0, 1, 0, 1, 0, 1e-6, 1);
    const double x[1] = {1}, lambda[1] = {0};
    msRepositoryInsert(r, f.ctx, x, lambda, 0, 1, 2.0, 0, 0, 0, 0);
    EXPECT_EQ(r->count, 0);
    EXPECT_EQ(f.file(), "");
    msRepositoryFree(r);
    // Zero is a valid capacity that yields a repository ignoring inserts, whereas a negative one
    // yields no repository at all.
    EXPECT_EQ(msRepositoryCreate(f.ctx, -1, 1, 0, 1, 0, 1e-6, 1), nullptr);
}

/* The multistart's best result, on hand-made results recorded in order:
 * the first is best; while nothing is feasible the lower feasibility error
 * wins; among feasible ones only the objective counts (an optimal result
 * with a worse objective does not replace a feasible one, which is where
 * the multistart differs from the multi-algorithm run); with
 * ms_deterministic 1 equal results go to the lower solve number. */
TEST(MsBest, BestResultRuleTable)
{
    struct Solve {
        int status;
        double obj, feas;
        int32_t number;
    };
    struct Case {
        const char *name;
        int goal, deterministic;
        std::vector<Solve> solves;
        int bestIndex; /* into solves */
        // Counts the feasible results recorded, whether or not they became the best.
        int feasibleCount;
    };
    // In the last row the solves numbered 3, 2, 4 tie at error 0.5: 2 replaces 3, then 4 fails to
    // replace 2, so index 1 stays best. Their objectives 1, 2, 0 play no part while nothing is
    // feasible.
    const std::vector<Case> cases = {
        {"least infeasible wins", 0, 0, {{-200, 1, 0.5, 1}, {-200, 9, 0.1, 2}, {-202, 0, 0.3, 3}}, 1, 0},
        {"feasible beats infeasible", 0, 0, {{-200, 1, 0.5, 1}, {-100, 9, 0, 2}}, 1, 1},
        {"optimal with a worse objective stays out", 0, 0, {{-100, 3, 0, 1}, {0, 4, 0, 2}}, 0, 2},
        {"feasible with a better objective replaces optimal", 0, 0, {{0, 4, 0, 1}, {-400, 2, 0, 2}}, 1, 2},
        {"maximise keeps the larger", 1, 0, {{0, 4, 0, 1}, {-100, 5, 0, 2}, {0, 4.5, 0, 3}}, 1, 3},
        {"small feasibility error with a failure status is feasible", 0, 0, {{0, 1, 0, 1}, {-600, 0.5, 1e-12, 2}},
         1, 2},
        {"equal objectives keep the earlier", 0, 0, {{0, 4, 0, 2}, {0, 4, 0, 1}}, 0, 2},
        {"reproducible: equal objectives go to the lower number", 0, 1, {{0, 4, 0, 2}, {0, 4, 0, 1}}, 1, 2},
        {"reproducible: equal infeasibility goes to the lower number", 0, 1,
         {{-200, 1, 0.5, 3}, {-200, 2, 0.5, 2}, {-200, 0, 0.5, 4}}, 1, 0},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        ZLV_context *ctx = nullptr;
        ZV_new(&ctx);
        ZV_add_vars(ctx, 1, nullptr);
        ctx->objGoal = tc.goal;
        ctx->ms_deterministic = tc.deterministic;
        ctx->ms_num_to_save = 0;
        ZLV_ms_state *s = nullptr;
        msCreateState(ctx, &s);
        for (size_t k = 0; k < tc.solves.size(); ++k) {
            const Solve &v = tc.solves[k];
            // x carries the index of the solve, so best.x[0] tells after the loop whose point was
            // kept.
            const double x[1] = {static_cast<double>(k)}, lambda[1] = {0}, c[1] = {0};
            msUpdateBest(ctx, ctx, v.status, x, lambda, c, v.obj, v.feas, v.feas, 0, 0, s, v.number);
        }
        const Solve &best = tc.solves[static_cast<size_t>(tc.bestIndex)];
        EXPECT_EQ(s->best.x[0], tc.bestIndex);
        EXPECT_EQ(s->best.obj, best.obj);
        EXPECT_EQ(s->best.status, best.status);
        EXPECT_EQ(s->best.solveNumber, best.number);
        EXPECT_EQ(s->best.numFeasible, tc.feasibleCount);
        EXPECT_EQ(s->solvesCompleted, static_cast<int32_t>(tc.solves.size()));
        msFreeState(ctx, &s);
        ZV_free(&ctx);
    }
}

/* Start points with a fixed seed, compared with the same draws made by
 * hand: equal bounds take no draw, a finite box is uniform, an infinite
 * side is drawn within ms_maxbndrange around the start and clamped. */
TEST(MsStartPoints, RulesWithFixedSeed)
{
    ZLV_context *ctx = nullptr;
    ZV_new(&ctx);
    ZV_add_vars(ctx, 4, nullptr);
    // One variable per bound rule: fixed, boxed, bounded below only, and free.
    const double lo[4] = {2.0, -1.0, 0.0, -ZV_INFBOUND}, up[4] = {2.0, 3.0, ZV_INFBOUND, ZV_INFBOUND};
    ZV_set_var_lobnds_all(ctx, lo);
    ZV_set_var_upbnds_all(ctx, up);
    ctx->bndrange = 1e20;
    ctx->ms_maxbndrange = 10.0;
    ctx->ms_startptrange = 1e20;
    ctx->ms_deterministic = 1;
    // The state is built by hand on local arrays, so it must not be passed to msFreeState.
    ZLV_ms_state st{};
    double startX[4] = {2.0, 0.0, 1.0, 5.0}, bestX[4] = {0, 0, 0, 0};
    st.startX = startX;
    st.best.x = bestX;
    st.evalFailureLimit = 3;
    // Two equal seeds: the generator advances one, the hand-made draws the other.
    int32_t seed = 11, check = 11;
    double x[4];
    for (int round = 0; round < 5; ++round) {
        msGenerateStartPoint(ctx, &st, 0, &seed, x);
        EXPECT_EQ(x[0], 2.0);
        const double r1 = randomUniform(&check);
        EXPECT_DOUBLE_EQ(x[1], -1.0 + r1 * 4.0);
        const double r2 = randomUniform(&check);
        // Below the start the width is twice the distance to the bound, capped at 10; above it,
        // the full 10. So r2 = 0.25 gives 1 - 0.25 * 2 = 0.5, and r2 = 0.75 gives 1 + 0.25 * 10 =
        // 3.5.
        const double w2 = r2 < 0.5 ? std::min(2.0 * (1.0 - 0.0), 10.0) : 10.0;
        EXPECT_DOUBLE_EQ(x[2], std::max(0.0, 1.0 + (r2 - 0.5) * w2));
        const double r3 = randomUniform(&check);
        EXPECT_DOUBLE_EQ(x[3], 5.0 + (r3 - 0.5) * 10.0);
    }
    // Equal seeds after five rounds show that the generator took exactly three draws a round, none
    // for the fixed variable.
    EXPECT_EQ(seed, check);
    ZV_free(&ctx);
}

TEST(MsThreads, SharesOfTheInstanceThreads)
{
    struct Case {
        int T, M;
        std::vector<int> shares;
    };
    // The remainder goes to the lowest thread indices: 10 over 4 is 2 each with 2 left over, hence
    // 3, 3, 2, 2. No share falls below 1.
    const Case cases[] = {
        {8, 4, {2, 2, 2, 2}}, {7, 3, {3, 2, 2}}, {10, 4, {3, 3, 2, 2}}, {2, 4, {1, 1, 1, 1}}, {1, 1, {1}},
    };
    for (const Case &tc : cases) {
        int total = 0;
        for (int t = 0; t < tc.M; ++t) {
            EXPECT_EQ(msInnerThreads(tc.T, tc.M, t), tc.shares[t]) << tc.T << "/" << tc.M << " t=" << t;
            total += msInnerThreads(tc.T, tc.M, t);
        }
        // With fewer threads than solvers the minimum of 1 makes the sum exceed T (2 over 4 adds
        // up to 4), so the total is checked only otherwise.
        if (tc.T >= tc.M) {
            EXPECT_EQ(total, tc.T);
        }
    }
}

} // namespace
