/*
 * nodeEvalThreadsTest.cpp -- parallel finite-difference gradients of an
 * older-API node child: four threads evaluate the child at once, each
 * forwarding to the user's routine through the parent. With
 * concurrent_evals 1 the forwarded calls run side by side, each mapping the
 * multipliers into scratch of its own; with 0 they are serialised. Either
 * way the differences must match the exact derivatives. Part of the
 * ThreadSanitizer build.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "context/zlvRecovery.h"
#include "eval/zlvFiniteDiff.h"
#include "nodeTestSupport.h"

using namespace nodetest;

namespace {

/* Exact Jacobian of the NLP-F child at n2 in its element order: the user's
 * entries, the slacks' +-1, the two GUB rows' ones, the store row's ones. */
std::vector<double> exactJacobian(const std::vector<double> &x, int64_t nnz)
{
    std::vector<double> jac(static_cast<size_t>(nnz), 1.0);
    double g[kN];
    grad(0, kN, kM, kNnzJ, kNnzH, x.data(), nullptr, nullptr, nullptr, g, jac.data(), nullptr, nullptr, nullptr);
    const double slacks[] = {-1, 1, -1, -1, 1, -1, 1};
    for (int k = 0; k < 7; ++k) jac[static_cast<size_t>(kNnzJ + k)] = slacks[k];
    return jac;
}

void differenceChild(int concurrent)
{
    CapturedOutput out;
    ZLV_context *parent = legacyParent(&out, false);
    parent->gradopt = 2;
    parent->concurrent_evals = concurrent;
    parent->findiff_numthreads = 4;
    {
        Chain chain(parent);
        MINLP_linear_store *store = LINCONScreate(kN, kM, parent);
        const int rows[] = {0, 0}, cols[] = {3, 4};
        const double ones[] = {1.0, 1.0}, lo[] = {0.0}, up[] = {9.0};
        LINCONSaddRows(1, lo, up, 2, rows, cols, ones, store);
        const int intValues[] = {0, 1, 0, 2, 0};
        ASSERT_EQ(NODEinitFeasFixedInt(parent, store, chain.xLo.data(), chain.xUp.data(), intValues, chain.n2), 1);
        ZLV_context *child = chain.n2->subCtx;
        MINLP_subproblem_record *rec = chain.n2->subRecord;
        ASSERT_EQ(child->findiff_numthreads, 4);
        const int n = child->app_n;
        const int64_t nnz = child->app_nnzJ;
        std::vector<double> x(static_cast<size_t>(n));
        for (int j = 0; j < n; ++j) x[j] = j < kN ? kX0[j] + 1.0 : 0.1 * (j - kN + 1);
        const std::vector<double> exact = exactJacobian(x, nnz);
        for (int round = 0; round < 10; ++round) {
            std::vector<double> g(static_cast<size_t>(n), -1.0), jac(static_cast<size_t>(nnz), 0.0);
            const int rc = zlvGuard(child, [&] {
                EXPECT_EQ(callbackForFC(child, 1, x.data(), nullptr, &child->app_obj, child->app_c, nullptr, nullptr,
                                        nullptr, nullptr, rec),
                          0);
                double obj = 0.0;
                return evaluateGA(child, x.data(), nullptr, &obj, child->app_c, g.data(), jac.data(), nullptr,
                                  nullptr, nullptr, nullptr, nullptr, rec);
            });
            ASSERT_GE(rc, 0);
            /* The distance objective: 0 on the user's variables, 1 on the slacks. */
            for (int j = 0; j < n; ++j) EXPECT_NEAR(g[j], j < kN ? 0.0 : 1.0, 1e-6) << "variable " << j;
            for (int64_t k = 0; k < nnz; ++k) EXPECT_NEAR(jac[k], exact[k], 1e-5) << "entry " << k;
        }
        LINCONSfree(store);
    }
    ZLV_free(&parent);
}

} // namespace

TEST(NodeChildThreads, ConcurrentForwardedDifferencesMatchExactDerivatives) { differenceChild(1); }

TEST(NodeChildThreads, SerialisedForwardedDifferencesMatchExactDerivatives) { differenceChild(0); }
