/* coverLiftingTest.cpp -- lifted cover inequalities checked by enumerating
 * every 0-1 point of small knapsacks. */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "api/zelvio.h"
#include "minlp/minlpLifting.h"
#include "testSupport.h"

namespace {

struct Knap {
    std::vector<int32_t> vars;
    std::vector<double> w;
    double b;
};

/* max sum coef[t] * x[vars[t]] over 0-1 points of the knapsack that obey
 * the fixings (var -> value); -1 when no point is feasible. */
double enumerateMax(const Knap &k, const std::vector<int32_t> &tv, const std::vector<double> &tc,
                    const std::vector<std::pair<int32_t, int>> &fix)
{
    const size_t n = k.vars.size();
    double best = -1;
    for (unsigned mask = 0; mask < (1u << n); mask++) {
        double w = 0;
        bool ok = true;
        for (size_t i = 0; i < n; i++) {
            int xi = (mask >> i) & 1;
            for (auto &f : fix)
                if (f.first == k.vars[i] && f.second != xi) ok = false;
            if (xi) w += k.w[i];
        }
        if (!ok || w > k.b) continue;
        double s = 0;
        for (size_t t = 0; t < tv.size(); t++) {
            size_t i = std::find(k.vars.begin(), k.vars.end(), tv[t]) - k.vars.begin();
            if ((mask >> i) & 1) s += tc[t];
        }
        best = std::max(best, s);
    }
    return best;
}

class CoverLiftingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx = newCapturingContext(&out);
        KNAPallocWork(ctx, &work, 16);
    }
    void TearDown() override
    {
        KNAPfreeWork(&work);
        ZLV_free(&ctx);
    }
    CapturedOutput out;
    ZLV_context *ctx = nullptr;
    MINLP_knapsack_work work{};
};

TEST_F(CoverLiftingTest, LiftedCoefficientsAreValidAndMaximal)
{
    std::mt19937 rng(131);
    std::uniform_int_distribution<int> wd(1, 30);
    std::uniform_real_distribution<double> xd(0.0, 1.0);
    int lifted = 0, downLifted = 0;
    for (int rep = 0; rep < 300; rep++) {
        Knap k;
        const int n = 3 + rep % 8;
        double total = 0;
        for (int i = 0; i < n; i++) {
            k.vars.push_back(10 + 2 * i);  /* variable indices are not positions */
            k.w.push_back(wd(rng));
            total += k.w.back();
        }
        std::sort(k.w.begin(), k.w.end());
        k.b = std::floor(total * (0.3 + 0.4 * xd(rng)));
        std::vector<double> x(40, 0.0);
        for (int v : k.vars) x[v] = xd(rng);

        /* A minimal cover: the heaviest items, smallest first, until over b. */
        std::vector<int32_t> cv;
        std::vector<double> cc;
        double sum = 0;
        for (int i = n - 1; i >= 0 && sum <= k.b; i--) {
            cv.push_back(k.vars[i]);
            cc.push_back(1.0);
            sum += k.w[i];
        }
        if (sum <= k.b) continue;
        const double rhs = (double)cv.size() - 1;

        std::vector<int32_t> uv(16), dv(16);
        std::vector<double> uc(16), dc(16);
        double uRhs = 0, dRhs = 0;
        int32_t uCount = 0, dCount = 0;
        LIFTupLift(&work, ctx, n, k.vars.data(), k.w.data(), (int32_t)cv.size(), k.b, rhs, cv.data(), cc.data(),
                   x.data(), &uRhs, &uCount, uv.data(), uc.data());
        ASSERT_EQ(uRhs, rhs);
        ASSERT_GE(uCount, (int32_t)cv.size());
        std::vector<int32_t> tv(uv.begin(), uv.begin() + uCount);
        std::vector<double> tc(uc.begin(), uc.begin() + uCount);
        ASSERT_LE(enumerateMax(k, tv, tc, {}), uRhs) << "up-lifted cut invalid, rep " << rep;
        /* Each entered term got the largest coefficient the terms before
         * it allowed: rhs - max{earlier terms : its variable at 1}. */
        for (int32_t t = (int32_t)cv.size(); t < uCount; t++) {
            std::vector<int32_t> pv(uv.begin(), uv.begin() + t);
            std::vector<double> pc(uc.begin(), uc.begin() + t);
            std::vector<std::pair<int32_t, int>> fix{{uv[t], 1}};
            for (int v : k.vars)
                if (std::find(uv.begin(), uv.begin() + t + 1, v) == uv.begin() + t + 1) fix.push_back({v, 0});
            EXPECT_EQ(uc[t], rhs - enumerateMax(k, pv, pc, fix)) << "rep " << rep << " term " << t;
            lifted++;
        }
        /* Items that did not enter could not have entered with a positive
         * coefficient over the final terms. */
        for (int v : k.vars) {
            if (std::find(tv.begin(), tv.end(), v) != tv.end()) continue;
            std::vector<std::pair<int32_t, int>> fix{{v, 1}};
            double m = enumerateMax(k, tv, tc, fix);
            EXPECT_TRUE(m < 0 || rhs - m <= 0) << "rep " << rep;
        }

        int rc = LIFTdownLift(&work, ctx, n, k.vars.data(), k.w.data(), uCount, k.b, uRhs, uv.data(), uc.data(),
                              x.data(), &dRhs, &dCount, dv.data(), dc.data());
        ASSERT_EQ(rc, 0);
        std::vector<int32_t> fv(dv.begin(), dv.begin() + dCount);
        std::vector<double> fc(dc.begin(), dc.begin() + dCount);
        ASSERT_LE(enumerateMax(k, fv, fc, {}), dRhs) << "down-lifted cut invalid, rep " << rep;
        /* The fixed term is lifted back last and tight: some feasible
         * point with it at 0 meets the final right-hand side. */
        int32_t fixed = work.fixedVar[0];
        if (dCount > 0 && dv[dCount - 1] == fixed) {
            std::vector<int32_t> ov(dv.begin(), dv.begin() + dCount - 1);
            std::vector<double> oc(dc.begin(), dc.begin() + dCount - 1);
            EXPECT_EQ(enumerateMax(k, ov, oc, {{fixed, 0}}), dRhs) << "rep " << rep;
            downLifted++;
        }
    }
    EXPECT_GT(lifted, 50);
    EXPECT_GT(downLifted, 50);
}

TEST_F(CoverLiftingTest, EdgeCases)
{
    std::vector<double> x(8, 0.5);
    /* A single item heavier than the capacity: cover xt0 <= 0. Nothing
     * enters (rhs 0), and down-lifting leaves no term. */
    std::vector<int32_t> iv{0, 1}, tv{1}, ov(4);
    std::vector<double> iw{2, 9}, tc{1}, oc(4);
    double oRhs = -5;
    int32_t oCount = -1;
    LIFTupLift(&work, ctx, 2, iv.data(), iw.data(), 1, 5.0, 0.0, tv.data(), tc.data(), x.data(), &oRhs, &oCount,
               ov.data(), oc.data());
    EXPECT_EQ(oCount, 1);
    EXPECT_EQ(oRhs, 0.0);
    std::vector<int32_t> dv(4);
    std::vector<double> dc(4);
    double dRhs = 0;
    int32_t dCount = 0;
    EXPECT_EQ(LIFTdownLift(&work, ctx, 2, iv.data(), iw.data(), oCount, 5.0, oRhs, ov.data(), oc.data(), x.data(),
                           &dRhs, &dCount, dv.data(), dc.data()),
              0);
    EXPECT_EQ(dCount, 0);
    /* No terms: down-lifting refuses and leaves the outputs alone. */
    dCount = 7;
    EXPECT_EQ(LIFTdownLift(&work, ctx, 2, iv.data(), iw.data(), 0, 5.0, 0.0, ov.data(), oc.data(), x.data(), &dRhs,
                           &dCount, dv.data(), dc.data()),
              -1);
    EXPECT_EQ(dCount, 7);
    /* With no terms a candidate's coefficient is the right-hand side. */
    LIFTupLift(&work, ctx, 1, iv.data(), iw.data(), 0, 5.0, 2.0, tv.data(), tc.data(), x.data(), &oRhs, &oCount,
               ov.data(), oc.data());
    ASSERT_EQ(oCount, 1);
    EXPECT_EQ(oc[0], 2.0);
}

} // namespace
