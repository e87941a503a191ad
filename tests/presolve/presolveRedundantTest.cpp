/*
 * presolveRedundantTest.cpp -- redundant-constraint detection on small
 * linear models whose redundant rows can be seen by eye: parallel rows,
 * rows implied through a two-row LP, equality rows that must stay, the
 * private random stream and the LP time limit.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include "presolve/presolveRecord.h"
#include "presolve/presolveRedundant.h"
#include "presolve/presolveRedundantPasses.h"
#include "presolveTestSupport.h"

namespace {

struct Row {
    std::vector<int> vars;
    std::vector<double> vals;
    double lo, up;
};

/* n variables in [0, 10], a zero objective, the given linear rows. */
Hs71Problem linearRows(int n, const std::vector<Row> &rows)
{
    Hs71Problem p = emptyProblem(n, static_cast<int>(rows.size()));
    p.xLo.assign(n, 0.0);
    p.xUp.assign(n, 10.0);
    for (size_t i = 0; i < rows.size(); ++i) {
        p.cLo[i] = rows[i].lo;
        p.cUp[i] = rows[i].up;
        for (int v : rows[i].vars) addEntry(p, static_cast<int>(i), v);
    }
    return p;
}

struct Finding {
    int con, side;
    bool operator==(const Finding &o) const { return con == o.con && side == o.side; }
};

/* A loaded model brought to where presolve calls the detection: Jacobian
 * values evaluated, internal problem and record made. */
struct RedundancyFixture {
    PresolveFixture f;
    ZLV_presolve_record *record = nullptr;
    int32_t found = -1;

    RedundancyFixture(const std::vector<Row> &rows, int level, int n = 2) : f(linearRows(n, rows))
    {
        ZLV_context *ctx = f.ctx;
        ctx->pre_redundancylevel = level;
        int64_t e = 0;
        for (const Row &r : rows)
            for (double v : r.vals) ctx->app_jac[e++] = v;
        f.run([&] {
            initInternalProblem(ctx, 0);
            ctx->presolveRecord = record = newPresolveRecord(ctx);
        });
    }
    int detect()
    {
        return zlvGuard(f.ctx, [&] {
            found = detectRedundantConstraints(f.ctx, record);
            return 0;
        });
    }
    std::vector<Finding> findings() const
    {
        std::vector<Finding> out;
        for (int32_t e = 0; e < record->numLpRedundantRows; ++e)
            out.push_back({record->lpRedundantRows[2 * e], record->lpRedundantRows[2 * e + 1]});
        return out;
    }
    std::vector<int> removed() const
    {
        std::vector<int> out;
        for (int32_t i = 0; i < f.ctx->app_m; ++i) {
            if (f.ctx->conRemoved[i] == 0) continue;
            EXPECT_EQ(f.ctx->conRemovedReason[i], ZLV_PRESOLVE_REASON_LP_REDUNDANT);
            out.push_back(i);
        }
        return out;
    }
};

std::string messagesFor(const std::vector<int> &cons)
{
    std::string text;
    for (int c : cons) text += "Zelvio presolve detected redundant constraint c[" + std::to_string(c) + "].\n";
    return text;
}

constexpr double kNone = 1e20;

} // namespace

/* Parallel rows at level 1: the looser one goes, with the side that is
 * implied; a row that is not parallel stays; a range is compared only
 * with a range. */
TEST(RedundantConstraints, ParallelRows)
{
    const Row other{{0, 1}, {1, -1}, -kNone, 1}; /* x - y <= 1: never implied here */
    struct Case {
        const char *name;
        Row p, q;
        std::vector<Finding> findings;
    } cases[] = {
        {"copies", {{0, 1}, {1, 1}, -kNone, 4}, {{0, 1}, {2, 2}, -kNone, 8}, {{1, 1}}},
        {"second looser", {{0, 1}, {1, 1}, -kNone, 3}, {{0, 1}, {2, 2}, -kNone, 8}, {{1, 1}}},
        {"first looser", {{0, 1}, {1, 1}, -kNone, 5}, {{0, 1}, {2, 2}, -kNone, 8}, {{0, 1}}},
        {"lower sides", {{0, 1}, {1, 1}, 1, kNone}, {{0, 1}, {3, 3}, 6, kNone}, {{0, -1}}},
        {"wider range second", {{0, 1}, {1, 1}, 1, 3}, {{0, 1}, {1, 1}, 0, 5}, {{1, 0}}},
        {"wider range first", {{0, 1}, {1, 1}, 0, 5}, {{0, 1}, {2, 2}, 2, 6}, {{0, 0}}},
        {"range and one side", {{0, 1}, {1, 1}, 0, 5}, {{0, 1}, {1, 1}, -kNone, 8}, {}},
        {"other signs", {{0, 1}, {1, 1}, -kNone, 4}, {{0, 1}, {-1, -1}, -8, kNone}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RedundancyFixture t({c.p, c.q, other}, 1);
        ASSERT_EQ(t.detect(), 0);
        EXPECT_EQ(t.findings(), c.findings);
        EXPECT_EQ(t.found, static_cast<int32_t>(c.findings.size()));
        std::vector<int> gone;
        for (const Finding &x : c.findings) gone.push_back(x.con);
        EXPECT_EQ(t.removed(), gone);
        EXPECT_EQ(t.f.out.text, messagesFor(gone));
    }
}

/* With names set the message names the constraint. */
TEST(RedundantConstraints, MessageUsesTheName)
{
    RedundancyFixture t({{{0, 1}, {1, 1}, -kNone, 4}, {{0, 1}, {2, 2}, -kNone, 8}}, 1);
    char x[] = "x", y[] = "y", cap[] = "cap", cap2[] = "cap 2 %s";
    char *vars[] = {x, y}, *cons[] = {cap, cap2};
    ASSERT_EQ(ZLV_set_names(t.f.ctx, nullptr, vars, cons), 0);
    t.f.out.text.clear();
    ASSERT_EQ(t.detect(), 0);
    EXPECT_EQ(t.f.out.text, "Zelvio presolve detected redundant constraint cap 2 %s.\n");
}

/* x + 2y <= 10 is implied by x + y <= 4 over x, y >= 0 (at most 8), which
 * only the LP pass of levels 2 and 3 sees; 2x + y <= 7 is implied by
 * neither (x + y <= 4 lets it reach 8). */
TEST(RedundantConstraints, LpPassFromLevelTwo)
{
    const std::vector<Row> rows = {{{0, 1}, {1, 2}, -kNone, 10}, {{0, 1}, {1, 1}, -kNone, 4},
                                   {{0, 1}, {2, 1}, -kNone, 7}};
    for (int level : {1, 2, 3}) {
        SCOPED_TRACE(level);
        RedundancyFixture t(rows, level);
        ASSERT_EQ(t.detect(), 0);
        if (level == 1) {
            EXPECT_TRUE(t.findings().empty());
            EXPECT_TRUE(t.removed().empty());
            EXPECT_EQ(t.f.out.text, "");
        } else {
            EXPECT_EQ(t.findings(), (std::vector<Finding>{{0, 1}}));
            EXPECT_EQ(t.removed(), std::vector<int>{0});
            EXPECT_EQ(t.f.out.text, messagesFor({0}));
        }
    }
    /* A lower side: x + 2y >= 0.5 follows from x + y >= 1 (x + 2y >= 1). */
    RedundancyFixture t({{{0, 1}, {1, 2}, 0.5, kNone}, {{0, 1}, {1, 1}, 1, kNone}}, 2);
    ASSERT_EQ(t.detect(), 0);
    EXPECT_EQ(t.findings(), (std::vector<Finding>{{0, -1}}));
    EXPECT_EQ(t.removed(), std::vector<int>{0});
}

/* An equality row goes only when both its sides were found implied.
 * x + 2y = 10 cannot be met under x + y <= 4: the LP proves its upper side
 * implied, and dropping the whole row would hide the infeasibility. Two
 * parallel equalities with different right-hand sides likewise stay; a
 * third and second copy of an equality go (each found for both sides, so
 * reported twice, which needs more entries than there are rows). */
TEST(RedundantConstraints, EqualityRowsNeedBothSides)
{
    RedundancyFixture lp({{{0, 1}, {1, 2}, 10, 10}, {{0, 1}, {1, 1}, -kNone, 4}}, 2);
    ASSERT_EQ(lp.detect(), 0);
    EXPECT_EQ(lp.findings(), (std::vector<Finding>{{0, 1}}));
    EXPECT_TRUE(lp.removed().empty());
    EXPECT_EQ(lp.f.out.text, "");

    RedundancyFixture clash({{{0, 1}, {1, 1}, 4, 4}, {{0, 1}, {2, 2}, 10, 10}}, 1);
    ASSERT_EQ(clash.detect(), 0);
    EXPECT_EQ(clash.findings(), (std::vector<Finding>{{0, -1}, {1, 1}}));
    EXPECT_TRUE(clash.removed().empty());

    const Row eq{{0, 1}, {1, 1}, 4, 4};
    RedundancyFixture copies({eq, eq, eq}, 1);
    ASSERT_EQ(copies.detect(), 0);
    EXPECT_EQ(copies.findings(), (std::vector<Finding>{{1, -1}, {1, 1}, {2, -1}, {2, 1}}));
    EXPECT_EQ(copies.removed(), (std::vector<int>{1, 2}));
    EXPECT_EQ(copies.f.out.text, messagesFor({1, 1, 2, 2}));
}

/* Rows already removed take part in nothing; a row whose largest
 * coefficient is 0 has no hash (hashCut says so, and returns -1, which must
 * not pick a chain) and is left alone. */
TEST(RedundantConstraints, RemovedRowsAndHashlessRows)
{
    RedundancyFixture t({{{0, 1}, {1, 1}, -kNone, 4}, {{0, 1}, {2, 2}, -kNone, 8}, {{0, 1}, {3, 3}, -kNone, 12}}, 1);
    t.f.ctx->conRemoved[0] = 1;
    ASSERT_EQ(t.detect(), 0);
    EXPECT_EQ(t.findings(), (std::vector<Finding>{{2, 1}}));

    RedundancyFixture zero({{{0, 1}, {-1, 0}, -kNone, 4}, {{0, 1}, {-2, 0}, -kNone, 8}}, 1);
    ASSERT_EQ(zero.detect(), 0);
    EXPECT_TRUE(zero.findings().empty());
    EXPECT_EQ(zero.f.out.text, "ERROR : Max value in cut data is 0.\nERROR : Max value in cut data is 0.\n");
}

/* The signatures come from a private copy of the C library's generator:
 * the same numbers srand(0) gives, without moving the process's own
 * stream, and the same choices in every run. */
TEST(RedundantConstraints, PrivateRandomStream)
{
    for (unsigned seed : {0u, 1u, 42u, 2147483647u}) {
        SCOPED_TRACE(seed);
        ZLV_rand_stream stream;
        seedRandStream(&stream, seed);
        std::srand(seed);
        for (int k = 0; k < 1000; ++k) ASSERT_EQ(nextRandStream(&stream), std::rand()) << k;
    }
    int32_t seeds[10];
    redundancySeeds(10, seeds);
    std::srand(0);
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(seeds[k], static_cast<int32_t>(10u * static_cast<uint32_t>(std::rand()) + 32u)) << k;

    /* Thirty rows in several bunches of parallel copies: two runs, with the
     * process's generator in different states, make the same findings, and
     * neither moves that generator. */
    std::vector<Row> rows;
    for (int i = 0; i < 30; ++i) {
        const int a = i % 6, b = (i % 6 + 1 + i % 3) % 8;
        rows.push_back({{std::min(a, b), std::max(a, b)}, {1.0 + i % 4, 1.0 + i % 4}, -kNone, 5.0 + i % 7});
    }
    std::vector<Finding> first;
    for (unsigned seed : {7u, 12345u}) {
        std::srand(seed);
        const int expected = std::rand();
        std::srand(seed);
        RedundancyFixture t(rows, 2, 8);
        ASSERT_EQ(t.detect(), 0);
        EXPECT_EQ(std::rand(), expected);
        if (first.empty()) {
            first = t.findings();
            EXPECT_FALSE(first.empty());
        } else {
            EXPECT_EQ(t.findings(), first);
        }
    }
}

/* Each two-row LP runs under the time limit: with no time at all the solve
 * stops, and a stopped solve proves nothing. */
TEST(RedundantConstraints, LpTimeLimitStopsAndProvesNothing)
{
    RedundancyFixture t({{{0, 1}, {1, 2}, -kNone, 10}, {{0, 1}, {1, 1}, -kNone, 4}}, 2);
    ZLV_context *ctx = t.f.ctx;
    std::vector<int32_t> marks(2, 0);
    ZLV_redundancy_scan scan{ctx, t.record, marks.data(), 1e20};
    for (double seconds : {kRedundantLpSeconds, 0.0}) {
        SCOPED_TRACE(seconds);
        ZLV_redundancy_lp lp{};
        bool infeasible = false;
        t.f.run([&] {
            openRedundancyLp(ctx, &lp, 2, seconds);
            /* x + 2y >= 10 + eps under x + y <= 4 */
            infeasible = testRowPairByLP(&scan, &lp, 0, 10 + kRedundantEps, 1e20, 1, -1e20, 4);
            EXPECT_EQ(zlvclp::Clp_getNumRows(lp.model), 0); /* the two rows are gone again */
            closeRedundancyLp(&lp);
        });
        EXPECT_EQ(infeasible, seconds > 0);
    }
    /* A pair whose variables do not fit in the LP's columns is not tried. */
    ZLV_redundancy_lp small{};
    t.f.run([&] {
        openRedundancyLp(ctx, &small, 1, kRedundantLpSeconds);
        EXPECT_FALSE(testRowPairByLP(&scan, &small, 0, 10 + kRedundantEps, 1e20, 1, -1e20, 4));
        closeRedundancyLp(&small);
    });
}

/* Through presolve: at level 2 the implied row leaves the internal
 * problem, reported by the detection and counted in the summary. */
TEST(RedundantConstraints, PresolveDropsTheImpliedRow)
{
    const std::vector<Row> rows = {{{0, 1}, {1, 2}, -kNone, 10}, {{0, 1}, {1, 1}, -kNone, 4},
                                   {{0, 1}, {2, 1}, -kNone, 7}};
    PresolveFixture f(linearRows(2, rows));
    ZLV_context *ctx = f.ctx;
    const double jac[] = {1, 2, 1, 1, 2, 1};
    for (int e = 0; e < 6; ++e) ctx->app_jac[e] = jac[e];
    ctx->pre_redundancylevel = 2;
    ctx->presolveLevelInUse = 2;
    ctx->presolveTightenInUse = 0;
    ASSERT_EQ(f.analyze(), 1);
    EXPECT_EQ(ctx->conRemoved[0], 1);
    EXPECT_EQ(ctx->conRemovedReason[0], ZLV_PRESOLVE_REASON_LP_REDUNDANT);
    EXPECT_EQ(ctx->pre_m, 2);
    EXPECT_NE(f.out.text.find(messagesFor({0}) + "Zelvio presolve eliminated 0 variables and 1 constraint.\n"),
              std::string::npos)
        << f.out.text;
}
