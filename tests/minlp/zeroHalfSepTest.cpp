/* zeroHalfSepTest.cpp -- the 0-1/2 separator: parity system, odd cycles,
 * tabu search; every cut checked against all integer points of the
 * fixture by enumeration. */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "api/zelvio.h"
#include "context/zlvMemory.h"
#include "context/zlvRecovery.h"
#include "minlp/minlpZeroHalfSep.h"
#include "testSupport.h"

namespace {

struct Cut {
    std::vector<int32_t> cols, vals;
    int32_t rhs;
    char sense;
    double violation(const std::vector<double> &x) const
    {
        double v = -rhs;
        for (size_t k = 0; k < cols.size(); ++k) v += vals[k] * x[cols[k]];
        return v;
    }
};

/* Integer rows a x (sense) b over bounded integer columns, a point x. */
struct System {
    std::vector<int32_t> beg, cnt, ind, val, lb, ub, rhs;
    std::vector<char> sense;
    std::vector<double> x;
    void addRow(std::vector<std::pair<int32_t, int32_t>> terms, char s, int32_t b)
    {
        beg.push_back(static_cast<int32_t>(ind.size()));
        cnt.push_back(static_cast<int32_t>(terms.size()));
        for (auto &t : terms) ind.push_back(t.first), val.push_back(t.second);
        sense.push_back(s);
        rhs.push_back(b);
    }
    void columns(int n, int32_t l, int32_t u, double at)
    {
        lb.assign(n, l);
        ub.assign(n, u);
        x.assign(n, at);
    }
    int32_t rows() const { return static_cast<int32_t>(beg.size()); }
    int32_t cols() const { return static_cast<int32_t>(lb.size()); }
    ZHALF_ilp ilp() const
    {
        return ZHALF_ilp{rows(), cols(), static_cast<int32_t>(ind.size()), beg.data(), cnt.data(), ind.data(),
                         val.data(), lb.data(), ub.data(), rhs.data(), sense.data(), x.data()};
    }
    bool feasible(const std::vector<int32_t> &p) const
    {
        for (int32_t i = 0; i < rows(); ++i) {
            long s = 0;
            for (int32_t k = beg[i]; k < beg[i] + cnt[i]; ++k) s += static_cast<long>(val[k]) * p[ind[k]];
            if ((sense[i] == 'L' && s > rhs[i]) || (sense[i] == 'G' && s < rhs[i]) || (sense[i] == 'E' && s != rhs[i]))
                return false;
        }
        return true;
    }
    /* Every integer point within the bounds that satisfies the rows. */
    void forEachPoint(const std::function<void(const std::vector<int32_t> &)> &visit) const
    {
        std::vector<int32_t> p(lb);
        for (;;) {
            if (feasible(p)) visit(p);
            int32_t j = 0;
            while (j < cols() && ++p[j] > ub[j]) p[j] = lb[j], ++j;
            if (j == cols()) return;
        }
    }
};

struct ZeroHalfSep : ::testing::Test {
    CapturedOutput out;
    ZLV_context *ctx = nullptr;
    void SetUp() override { ctx = newCapturingContext(&out); }
    void TearDown() override { ZLV_free(&ctx); }

    int separate(const System &s, std::vector<Cut> &cuts)
    {
        int32_t cnum = 0, cnz = 0, *cbeg = nullptr, *ccnt = nullptr, *cind = nullptr, *cval = nullptr,
                *crhs = nullptr;
        char *csense = nullptr;
        const int rc = ZHALFseparate(ctx, s.rows(), s.cols(), static_cast<int32_t>(s.ind.size()), s.beg.data(),
                                     s.cnt.data(), s.ind.data(), s.val.data(), s.lb.data(), s.ub.data(),
                                     s.rhs.data(), s.sense.data(), s.x.data(), 0, &cnum, &cnz, &cbeg, &ccnt, &cind,
                                     &cval, &crhs, &csense);
        cuts.clear();
        for (int32_t k = 0; k < (rc == 1 ? cnum : 0); ++k) {
            Cut c{{cind + cbeg[k], cind + cbeg[k] + ccnt[k]}, {cval + cbeg[k], cval + cbeg[k] + ccnt[k]}, crhs[k],
                  csense[k]};
            cuts.push_back(c);
        }
        for (int32_t **p : {&cbeg, &ccnt, &cind, &cval, &crhs}) freeIntArray(p);
        freeCharArray(&csense);
        return rc;
    }

    /* Every cut holds at every integer point of the system. */
    void expectValid(const System &s, const std::vector<Cut> &cuts)
    {
        s.forEachPoint([&](const std::vector<int32_t> &p) {
            for (const Cut &c : cuts) {
                long lhs = 0;
                for (size_t k = 0; k < c.cols.size(); ++k) lhs += static_cast<long>(c.vals[k]) * p[c.cols[k]];
                ASSERT_LE(lhs, c.rhs);
            }
        });
    }
};

System triangle(double at)
{
    System s;
    s.columns(3, 0, 1, at);
    s.addRow({{0, 1}, {1, 1}}, 'L', 1);
    s.addRow({{1, 1}, {2, 1}}, 'L', 1);
    s.addRow({{0, 1}, {2, 1}}, 'L', 1);
    return s;
}

bool hasCut(const std::vector<Cut> &cuts, const std::vector<int32_t> &cols, const std::vector<int32_t> &vals,
            int32_t rhs)
{
    for (const Cut &c : cuts)
        if (c.cols == cols && c.vals == vals && c.rhs == rhs && c.sense == 'L') return true;
    return false;
}

} // namespace

TEST_F(ZeroHalfSep, TriangleAndFiveCycle)
{
    System t = triangle(0.5);
    std::vector<Cut> cuts;
    ASSERT_EQ(separate(t, cuts), 1);
    ASSERT_TRUE(hasCut(cuts, {0, 1, 2}, {1, 1, 1}, 1));
    EXPECT_DOUBLE_EQ(cuts[0].violation(t.x), 0.5);
    expectValid(t, cuts);

    System c5;
    c5.columns(5, 0, 1, 0.5);
    for (int32_t i = 0; i < 5; ++i) c5.addRow({{i, 1}, {(i + 1) % 5, 1}}, 'L', 1);
    ASSERT_EQ(separate(c5, cuts), 1);
    EXPECT_TRUE(hasCut(cuts, {0, 1, 2, 3, 4}, {1, 1, 1, 1, 1}, 2));
    expectValid(c5, cuts);
}

/* A row that says 0 <= 0 has no divisor: it is left out, and neither the
 * build nor the cut changes. */
TEST_F(ZeroHalfSep, AllZeroRowIsSkipped)
{
    System t = triangle(0.5);
    t.addRow({{0, 0}, {1, 0}}, 'L', 0);
    t.addRow({}, 'E', 0);
    const ZHALF_ilp ilp = t.ilp();
    ZHALF_parity_ilp p{};
    ASSERT_EQ(ZHALFbuildParitySystem(ctx, &ilp, &p), 0);
    EXPECT_EQ(p.row_to_delete[3], 1);
    EXPECT_EQ(p.row_to_delete[4], 1);
    EXPECT_EQ(p.mtcnt[3], 0);
    EXPECT_EQ(p.gcd[3], 1);
    ZHALFfreeParitySystem(&p);
    std::vector<Cut> cuts;
    ASSERT_EQ(separate(t, cuts), 1);
    EXPECT_TRUE(hasCut(cuts, {0, 1, 2}, {1, 1, 1}, 1));
}

TEST_F(ZeroHalfSep, ParityOfColumns)
{
    /* x0 = 0.4 in [0, 1]: both weakenings; x2 at its odd upper bound
     * leaves the graph and flips the parity of the row x0 + x1 + x2 <= 2. */
    System s;
    s.columns(3, 0, 1, 0.4);
    s.x[1] = 0.3;
    s.x[2] = 1.0;
    s.addRow({{0, 1}, {1, 1}, {2, 1}}, 'L', 2);
    const ZHALF_ilp ilp = s.ilp();
    ZHALF_parity_ilp p{};
    ASSERT_EQ(ZHALFbuildParitySystem(ctx, &ilp, &p), 0);
    EXPECT_EQ(p.possible_weak[0], 2);
    EXPECT_EQ(p.type_even_weak[0], 0);
    EXPECT_DOUBLE_EQ(p.loss_even_weak[0], 0.4);
    EXPECT_EQ(p.type_odd_weak[0], 1);
    EXPECT_DOUBLE_EQ(p.loss_odd_weak[0], 0.6);
    EXPECT_EQ(p.col_to_delete[2], 1);
    EXPECT_EQ(p.possible_weak[2], 1);
    EXPECT_EQ(p.mrhs[0], 1);
    EXPECT_EQ(p.mtcnt[0], 2);
    EXPECT_EQ(p.mnz, 2);
    ZHALFfreeParitySystem(&p);
}

/* Rows with the same odd support and parity: the smaller slack stays, on a
 * tie the later row. x = (0.5, 0.5, 0.75): row A x0 + x1 + 2 x2 <= 3 has
 * slack 0.5, row B x0 + x1 <= 1 slack 0. */
TEST_F(ZeroHalfSep, DuplicateRows)
{
    struct Case {
        const char *order;
        std::vector<int16_t> deleted;
    } cases[] = {{"AB", {1, 0}}, {"BA", {0, 1}}, {"BB", {1, 0}}};
    for (const Case &c : cases) {
        System s;
        s.columns(3, 0, 1, 0.5);
        s.x[2] = 0.75;
        for (const char *r = c.order; *r; ++r) {
            if (*r == 'A') s.addRow({{0, 1}, {1, 1}, {2, 2}}, 'L', 3);
            else s.addRow({{0, 1}, {1, 1}}, 'L', 1);
        }
        const ZHALF_ilp ilp = s.ilp();
        ZHALF_parity_ilp p{};
        ASSERT_EQ(ZHALFbuildParitySystem(ctx, &ilp, &p), 0);
        EXPECT_EQ(std::vector<int16_t>(p.row_to_delete, p.row_to_delete + 2), c.deleted) << c.order;
        ZHALFfreeParitySystem(&p);
    }
}

TEST_F(ZeroHalfSep, EntryOutcomes)
{
    std::vector<Cut> cuts;
    /* Only even reduced coefficients: nothing to separate. */
    System even;
    even.columns(2, 0, 3, 0.5);
    even.addRow({{0, 2}, {1, 4}}, 'L', 4);
    EXPECT_EQ(separate(even, cuts), 0);
    /* An equality missed by 2e-6. */
    System eq;
    eq.columns(2, 0, 1, 0.5);
    eq.x[1] = 0.5 + 2e-6;
    eq.addRow({{0, 1}, {1, 1}}, 'E', 1);
    EXPECT_EQ(separate(eq, cuts), -1);
    /* One row cannot move in the tabu search and gives no cycle cut. */
    System one;
    one.columns(2, 0, 1, 0.5);
    one.addRow({{0, 1}, {1, 1}}, 'L', 1);
    EXPECT_EQ(separate(one, cuts), 0);
}

/* The cut x0 + x1 + x2 <= 1 violated by exactly 0.0011 is not taken; by
 * 0.0012 it is. */
TEST_F(ZeroHalfSep, ViolationThreshold)
{
    std::vector<Cut> cuts;
    System t = triangle(0.5);
    t.x[2] = 0.0011;
    EXPECT_EQ(separate(t, cuts), 0);
    t.x[2] = 0.0012;
    ASSERT_EQ(separate(t, cuts), 1);
    EXPECT_TRUE(hasCut(cuts, {0, 1, 2}, {1, 1, 1}, 1));
}

/* 110 disjoint triangles offer 110 distinct violated cuts: 100 come back. */
TEST_F(ZeroHalfSep, HundredCutCap)
{
    System s;
    s.columns(330, 0, 1, 0.5);
    for (int32_t t = 0; t < 110; ++t) {
        const int32_t a = 3 * t;
        s.addRow({{a, 1}, {a + 1, 1}}, 'L', 1);
        s.addRow({{a + 1, 1}, {a + 2, 1}}, 'L', 1);
        s.addRow({{a, 1}, {a + 2, 1}}, 'L', 1);
    }
    std::vector<Cut> cuts;
    ASSERT_EQ(separate(s, cuts), 1);
    EXPECT_EQ(cuts.size(), 100u);
    for (const Cut &c : cuts) EXPECT_DOUBLE_EQ(c.violation(s.x), 0.5);
}

/* The tabu search on its own: four rows let a subset of three combine the
 * triangle. */
TEST_F(ZeroHalfSep, TabuFindsTriangle)
{
    System t = triangle(0.5);
    t.addRow({{0, 1}, {1, 1}, {2, 1}}, 'L', 3);
    const ZHALF_ilp ilp = t.ilp();
    ZHALF_parity_ilp p{};
    ASSERT_EQ(ZHALFbuildParitySystem(ctx, &ilp, &p), 0);
    ZHALF_cut_list *list = ZHALFtabuSearch(ctx, &p, &ilp);
    std::vector<Cut> cuts;
    for (int32_t k = 0; k < list->cnum; ++k) {
        const ZHALF_cut *c = list->list[k];
        cuts.push_back(Cut{{c->cind, c->cind + c->n_of_vars}, {c->cval, c->cval + c->n_of_vars}, c->crhs, c->csense});
        EXPECT_GT(c->violation, 0.0011);
    }
    ZHALFfreeCutList(&list);
    ZHALFfreeParitySystem(&p);
    EXPECT_TRUE(hasCut(cuts, {0, 1, 2}, {1, 1, 1}, 1));
    expectValid(t, cuts);
}

/* Random small systems at fractional points that satisfy their rows with
 * little slack: whatever either search returns must be violated there and
 * hold at every integer point. */
TEST_F(ZeroHalfSep, RandomSystemsGiveValidCuts)
{
    std::mt19937 rng(7);
    int withCuts = 0, fromTabu = 0;
    for (int round = 0; round < 400; ++round) {
        System s;
        const int n = 3 + static_cast<int>(rng() % 4);
        s.columns(n, 0, 1 + static_cast<int32_t>(rng() % 2), 0.0);
        for (int j = 0; j < n; ++j) s.x[j] = s.ub[j] * static_cast<double>(rng() % 5) / 4.0;
        const int m = 2 + static_cast<int>(rng() % 6);
        for (int i = 0; i < m; ++i) {
            std::vector<std::pair<int32_t, int32_t>> terms;
            double ax = 0.0;
            for (int32_t j = 0; j < n; ++j) {
                if (rng() % 3 == 0) continue;
                const int32_t a = static_cast<int32_t>(rng() % 7) - 2;
                terms.push_back({j, a});
                ax += a * s.x[j];
            }
            const bool ge = rng() % 4 == 0;
            const int32_t b = ge ? static_cast<int32_t>(std::floor(ax)) : static_cast<int32_t>(std::ceil(ax));
            s.addRow(terms, ge ? 'G' : 'L', b);
        }
        std::vector<Cut> cuts;
        const int rc = separate(s, cuts);
        ASSERT_GE(rc, 0) << "round " << round;
        if (rc == 1) {
            ++withCuts;
            /* Which search found them: the tabu search runs only when the
             * cycles give nothing. */
            const ZHALF_ilp ilp = s.ilp();
            ZHALF_parity_ilp p{};
            ASSERT_EQ(ZHALFbuildParitySystem(ctx, &ilp, &p), 0);
            ZHALF_cut_list *basic = ZHALFbasicSeparation(ctx, &p, &ilp);
            fromTabu += basic->cnum == 0;
            ZHALFfreeCutList(&basic);
            ZHALFfreeParitySystem(&p);
        }
        for (const Cut &c : cuts) EXPECT_GT(c.violation(s.x), 0.0011) << "round " << round;
        expectValid(s, cuts);
    }
    EXPECT_GT(withCuts, 20);
    EXPECT_GT(fromTabu, 0);
}

/* Running out of memory anywhere in either search leaves through the
 * failure and leaks nothing (the sanitizer build checks the latter). */
TEST_F(ZeroHalfSep, OutOfMemoryReleasesEverything)
{
    System t = triangle(0.5);
    System one;
    one.columns(2, 0, 1, 0.5);
    one.addRow({{0, 1}, {1, 1}}, 'L', 1);
    for (const System *s : {&t, &one}) {
        int failures = 0;
        for (int64_t k = 0; k < 100000; ++k) {
            std::vector<Cut> cuts;
            zlvTestFailAllocationAfter(k);
            try {
                separate(*s, cuts);
                zlvTestFailAllocationAfter(-1);
                break;
            } catch (const ZlvFailure &) {
                zlvTestFailAllocationAfter(-1);
                ++failures;
            }
        }
        EXPECT_GT(failures, 10);
    }
}
