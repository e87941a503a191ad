/* knapsackTest.cpp -- the exact 0-1 knapsack solver against a dynamic
 * program over the capacity and against enumeration. */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

#include "api/zelvio.h"
#include "context/zlvRecovery.h"
#include "minlp/minlpKnapsack.h"
#include "testSupport.h"

namespace {

struct Instance {
    std::vector<long> p, w;
    long c;
};

/* Textbook dynamic program over integer capacities: best[r] = best profit
 * within weight r. */
long dpOptimum(const Instance &in)
{
    std::vector<long> best(in.c + 1, 0);
    for (size_t i = 0; i < in.p.size(); i++)
        for (long r = in.c; r >= in.w[i]; r--) best[r] = std::max(best[r], best[r - in.w[i]] + in.p[i]);
    return best[in.c];
}

long bruteOptimum(const Instance &in)
{
    const size_t n = in.p.size();
    long best = 0;
    for (unsigned long mask = 0; mask < (1ul << n); mask++) {
        long p = 0, w = 0;
        for (size_t i = 0; i < n; i++)
            if (mask & (1ul << i)) { p += in.p[i]; w += in.w[i]; }
        if (w <= in.c) best = std::max(best, p);
    }
    return best;
}

enum Family { Uncorrelated, StronglyCorrelated, SubsetSum };

Instance makeInstance(std::mt19937 &rng, Family fam, int n, long range)
{
    std::uniform_int_distribution<long> d(1, range);
    Instance in;
    long total = 0;
    for (int i = 0; i < n; i++) {
        long w = d(rng);
        long p = fam == Uncorrelated ? d(rng) : fam == StronglyCorrelated ? w + range / 10 : w;
        in.w.push_back(w);
        in.p.push_back(p);
        total += w;
    }
    in.c = std::max<long>(1, total / 2);
    return in;
}

std::vector<KNAP_item> toItems(const Instance &in, double scale = 1.0)
{
    std::vector<KNAP_item> items;
    for (size_t i = 0; i < in.p.size(); i++)
        items.push_back({(double)in.p[i], (double)in.w[i] * scale, -1, (int32_t)i});
    return items;
}

/* Instances whose path through the search matters are drawn from this
 * generator rather than from the library's distributions, so that they are
 * the same everywhere. */
struct Lcg {
    uint64_t s;
    long next(long range)
    {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return 1 + (long)((s >> 33) % (uint64_t)range);
    }
};

class KnapsackTest : public ::testing::Test {
protected:
    void SetUp() override { ctx = newCapturingContext(&out); }
    void TearDown() override { ZLV_free(&ctx); }
    /* Solves with the solution vector and checks that the flags describe a
     * feasible subset worth the returned optimum, with tags intact. Weights
     * and capacity are multiplied by scale; the capacity gets a relative
     * 1e-13 more, well inside the fitting tolerance, so that a scaled choice
     * fits exactly when the integer one does. */
    int64_t solveChecked(const Instance &in, double scale = 1.0)
    {
        const double cap = scale == 1.0 ? (double)in.c : (double)in.c * scale * (1 + 1e-13);
        std::vector<KNAP_item> items = toItems(in, scale);
        int64_t z = KNAPsolve(ctx, items.data(), (int32_t)items.size(), 1, 1, cap, -1, 1e10);
        EXPECT_EQ(flagsValue(in, items, scale), z);
        /* The optimum alone, without the solution vector, agrees; so does
         * the search bounded by the Dantzig bound (upper 0), and the one
         * the nested solves make: lower opt - 1, upper opt. */
        std::vector<KNAP_item> again = toItems(in, scale);
        EXPECT_EQ(KNAPsolve(ctx, again.data(), (int32_t)again.size(), 0, 1, cap, -1, 1e10), z);
        again = toItems(in, scale);
        EXPECT_EQ(KNAPsolve(ctx, again.data(), (int32_t)again.size(), 1, 1, cap, -1, 0), z);
        EXPECT_EQ(flagsValue(in, again, scale), z);
        again = toItems(in, scale);
        EXPECT_EQ(KNAPsolve(ctx, again.data(), (int32_t)again.size(), 1, 1, cap, (double)z - 1, (double)z), z);
        EXPECT_EQ(flagsValue(in, again, scale), z);
        return z;
    }
    /* Profit of the flagged items; checks the tags, the flags and the fit. */
    long flagsValue(const Instance &in, const std::vector<KNAP_item> &items, double scale)
    {
        std::vector<int> seen(in.p.size(), 0);
        long p = 0, w = 0;
        for (const KNAP_item &it : items) {
            EXPECT_EQ(it.profit, (double)in.p[it.var]);
            EXPECT_EQ(it.weight, (double)in.w[it.var] * scale);
            seen[it.var]++;
            EXPECT_TRUE(it.flag == 0 || it.flag == 1);
            if (it.flag == 1) { p += in.p[it.var]; w += in.w[it.var]; }
        }
        for (int s : seen) EXPECT_EQ(s, 1);
        EXPECT_LE(w, in.c);
        return p;
    }
    CapturedOutput out;
    ZLV_context *ctx = nullptr;
};

TEST_F(KnapsackTest, RandomFamiliesMatchDynamicProgramAndEnumeration)
{
    std::mt19937 rng(29);
    for (Family fam : {Uncorrelated, StronglyCorrelated, SubsetSum}) {
        for (int rep = 0; rep < 40; rep++) {
            Instance small = makeInstance(rng, fam, 1 + rep % 16, rep % 2 ? 20 : 1000);
            long ref = dpOptimum(small);
            ASSERT_EQ(ref, bruteOptimum(small));
            ASSERT_EQ(solveChecked(small), ref) << "family " << fam << " rep " << rep;
        }
        /* Larger ones, also with real-valued weights: the sums of states
         * and of the flagged items then differ in their last bits. */
        for (int n : {70, 150, 400}) {
            Instance big = makeInstance(rng, fam, n, 1000);
            const long ref = dpOptimum(big);
            ASSERT_EQ(solveChecked(big), ref) << "family " << fam << " n " << n;
            ASSERT_EQ(solveChecked(big, 0.37), ref) << "family " << fam << " n " << n << " scaled";
        }
    }
}

TEST_F(KnapsackTest, EdgeRows)
{
    std::vector<KNAP_item> none;
    EXPECT_EQ(KNAPsolve(ctx, none.data(), 0, 1, 1, 0.0, -1, 1e10), -1);   /* capacity 0 */
    EXPECT_EQ(KNAPsolve(ctx, none.data(), 0, 1, 1, 5.0, -1, 1e10), 0);

    std::vector<KNAP_item> items{{3, 1, -1, 0}, {4, 2, -1, 1}};
    EXPECT_EQ(KNAPsolve(ctx, items.data(), 2, 1, 1, -1.0, -1, 1e10), -1);
    EXPECT_EQ(items[0].flag, -1);

    /* Everything fits: all in, the profit sum. */
    items = {{3, 1, -1, 0}, {4, 2, -1, 1}};
    EXPECT_EQ(KNAPsolve(ctx, items.data(), 2, 1, 1, 3.0, -1, 1e10), 7);
    EXPECT_EQ(items[0].flag + items[1].flag, 2);

    /* A negative profit refuses the whole problem. */
    items = {{3, 1, -1, 0}, {-0.001, 2, -1, 1}};
    EXPECT_EQ(KNAPsolve(ctx, items.data(), 2, 1, 1, 3.0, -1, 1e10), -1);

    /* Profit 0 stays out although it fits; weight 0 with a profit is in. */
    items = {{0, 1, -1, 0}, {5, 0, -1, 1}, {4, 3, -1, 2}, {4, 3, -1, 3}};
    EXPECT_EQ(KNAPsolve(ctx, items.data(), 4, 1, 1, 4.0, -1, 1e10), 9);
    for (const KNAP_item &it : items) {
        if (it.var == 0) { EXPECT_EQ(it.flag, 0); }
        if (it.var == 1) { EXPECT_EQ(it.flag, 1); }
    }

    /* Ties in efficiency: the optimum does not depend on the order given. */
    std::vector<KNAP_item> tie{{2, 2, -1, 0}, {3, 3, -1, 1}, {4, 4, -1, 2}, {5, 5, -1, 3}};
    for (int perm = 0; perm < 6; perm++) {
        std::vector<KNAP_item> t = tie;
        std::rotate(t.begin(), t.begin() + perm % 4, t.end());
        if (perm >= 4) std::reverse(t.begin(), t.end());
        EXPECT_EQ(KNAPsolve(ctx, t.data(), 4, 1, 1, 8.0, -1, 1e10), 8);
    }

    /* An item heavier than the capacity by a relative 1e-12 still takes
     * part; alone it does not fit exactly, so the weight check refuses it. */
    items = {{10, 5.0 * (1 + 1e-12), -1, 0}, {1, 4, -1, 1}, {1, 4, -1, 2}};
    EXPECT_EQ(KNAPsolve(ctx, items.data(), 3, 1, 1, 5.0, -1, 1e10), -1);
    /* One heavier by 1e-9 is taken out first. */
    items = {{10, 5.0 * (1 + 1e-9), -1, 0}, {1, 4, -1, 1}, {1, 4, -1, 2}};
    EXPECT_EQ(KNAPsolve(ctx, items.data(), 3, 1, 1, 5.0, -1, 1e10), 1);

    /* The upper bound stops the search once reached. */
    items = {{6e9, 1, -1, 0}, {6e9, 1, -1, 1}, {1, 1, -1, 2}};
    EXPECT_EQ(KNAPsolve(ctx, items.data(), 3, 0, 1, 2.0, -1, 1e10), (int64_t)1.2e10);
    /* A lower bound that nothing beats is returned. */
    items = {{3, 2, -1, 0}, {3, 2, -1, 1}, {1, 1, -1, 2}};
    EXPECT_EQ(KNAPsolve(ctx, items.data(), 3, 1, 1, 3.0, 10, 1e10), 10);
}

/* Instances on which a late part of the algorithm decides the answer: the
 * heuristic (state set past 10,000) finds the optimum by adding an item
 * outside the core, and a later partial sort moves that item before the
 * flags are set; with an inverse strongly correlated family the core grows
 * past the 64 items of the solution vectors, and the flags of the items
 * before them come from the nested solve. */
TEST_F(KnapsackTest, HeuristicAndNestedSolveDefineTheFlags)
{
    struct Row {
        const char *what;
        uint64_t seed;
        int n;
        long range;
        bool inverse;
    } rows[] = {
        {"strongly correlated, heuristic", 2, 320, 1000, false},
        {"inverse strongly correlated, nested solve", 3, 1500, 100, true},
    };
    for (const Row &r : rows) {
        Lcg g{r.seed};
        Instance in;
        long total = 0;
        for (int i = 0; i < r.n; i++) {
            long w = g.next(r.range);
            in.p.push_back(r.inverse ? w : w + r.range / 10);
            in.w.push_back(r.inverse ? w + r.range / 10 : w);
            total += in.w.back();
        }
        in.c = total / 2;
        EXPECT_EQ(solveChecked(in), dpOptimum(in)) << r.what;
    }
}

/* Even weights, odd capacity, profit = weight: every state's LP bound is c,
 * above any reachable value, so only the divisibility of the weights (all
 * sums are even, so c - 1 bounds them) ends the search; without it the
 * state set overflows. Flags worth c - 1 prove the optimum. */
TEST_F(KnapsackTest, DivisibilityBoundEndsEvenSubsetSum)
{
    Lcg g{42};
    std::vector<KNAP_item> items;
    long total = 0;
    for (int i = 0; i < 100; i++) {
        const long w = 2 * g.next(20000);
        items.push_back({(double)w, (double)w, -1, i});
        total += w;
    }
    const long c = (total / 2) | 1;
    EXPECT_EQ(KNAPsolve(ctx, items.data(), 100, 1, 1, (double)c, -1, 1e10), c - 1);
    long sum = 0;
    for (const KNAP_item &it : items)
        if (it.flag == 1) sum += (long)it.weight;
    EXPECT_EQ(sum, c - 1);
}

/* Solves on different contexts run at once on separate threads, as the
 * separation passes of the tree search do: no solve sees another's state. */
TEST_F(KnapsackTest, ConcurrentSolvesOnSeparateContexts)
{
    std::mt19937 rng(5);
    std::vector<Instance> instances;
    std::vector<long> refs;
    for (int k = 0; k < 4; k++) {
        instances.push_back(makeInstance(rng, k % 2 ? StronglyCorrelated : Uncorrelated, 300, 1000));
        refs.push_back(dpOptimum(instances.back()));
    }
    std::vector<int64_t> got(4, -2);
    std::vector<int> rcs(4, 1);
    std::vector<std::thread> workers;
    for (int k = 0; k < 4; k++) {
        workers.emplace_back([&, k]() {
            CapturedOutput o;
            ZLV_context *c = newCapturingContext(&o);
            rcs[k] = zlvGuard(c, [&]() -> int {
                for (int rep = 0; rep < 10; rep++) {
                    std::vector<KNAP_item> items = toItems(instances[k]);
                    got[k] = KNAPsolve(c, items.data(), (int32_t)items.size(), 1, 1, (double)instances[k].c, -1, 1e10);
                    if (got[k] != refs[k]) break;
                }
                return 0;
            });
            ZLV_free(&c);
        });
    }
    for (std::thread &t : workers) t.join();
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(rcs[k], 0) << "thread " << k;
        EXPECT_EQ(got[k], refs[k]) << "thread " << k;
    }
}

/* Real-valued subset sums leave no state dominated and no bound to prune
 * with: the state set overflows, and the failure ends the entry that runs
 * the solve with -600. */
TEST_F(KnapsackTest, StateOverflowEndsTheEntryWithInternalError)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> d(1.0, 2.0);
    std::vector<KNAP_item> items;
    double total = 0;
    for (int i = 0; i < 26; i++) {
        double w = d(rng);
        items.push_back({w, w, -1, i});
        total += w;
    }
    int rc = zlvGuard(ctx, [&]() -> int {
        KNAPsolve(ctx, items.data(), (int32_t)items.size(), 1, 1, total / 2, -1, 1e10);
        return 0;
    });
    EXPECT_EQ(rc, -600);
    EXPECT_EQ(ctx->returnCode, -600);
    EXPECT_EQ(ctx->solveState, ZLV_STATE_FINISHED);
}

/* The failure travels on the thread that raised it: a worker collects it at
 * its own boundary and the armed thread rethrows it, as a tree-search task
 * does with a separation pass. */
TEST_F(KnapsackTest, FailureOnWorkerThreadReachesTheArmedEntry)
{
    ZlvParallelFailure failure;
    int rc = zlvGuard(ctx, [&]() -> int {
        std::thread worker([&]() {
            try {
                KNAPerror(ctx, "wrong backtrack");
            } catch (...) {
                failure.capture();
            }
        });
        worker.join();
        failure.rethrow(ctx);
        return 0;
    });
    EXPECT_EQ(rc, -600);
}

} // namespace
