/* blasTestBackends.h -- instances set up for each BLAS back-end, and the
 * comparisons the back-end tests share. */
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "context/zlvMemory.h"
#include "linalg/zlvBlas.h"
#include "testSupport.h"

namespace blastest {

/* Full path of one of the test plug-ins (libzv_testblas.so, ...): under
 * the build tree named by ZLV_TEST_BINARY_DIR, or else beside the test
 * program, which lives in the same tests/ folder of the build tree. */
inline std::string pluginPath(const char *file)
{
    if (const char *dir = std::getenv("ZLV_TEST_BINARY_DIR"); dir != nullptr && dir[0] != '\0')
        return std::string(dir) + "/tests/plugins/" + file;
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return exe.parent_path().string() + "/plugins/" + file;
}

/* Replaces the instance's blasoptionlib text (as the option setters do). */
inline void setLibrary(ZLV_context *ctx, const std::string &name)
{
    freeCharArray(&ctx->blasoptionlib);
    ctx->blasoptionlib = duplicateString(ctx, name.c_str());
    ctx->blasLoaded = 0;
}

inline void setUpBackend(ZLV_context *ctx)
{
    loadBlasLibrary(ctx, &ctx->blasoption, ctx->blasoptionlib, &ctx->blasLoaded, &ctx->blasTable);
}

/* Number of ZV_ calls the instance's loaded test plug-in has served. */
inline int pluginCalls(ZLV_context *ctx)
{
    if (ctx->blasTable == nullptr || ctx->blasTable->handle == nullptr) return -1;
    auto fn = reinterpret_cast<int (*)(void)>(dlsym(ctx->blasTable->handle, "zvtest_blas_calls"));
    return fn != nullptr ? fn() : -1;
}

/* Releases the loaded library (if any) and the instance. */
inline void freeInstance(ZLV_context *&ctx)
{
    if (ctx == nullptr) return;
    ctx->debug = 0; /* ZLV_free releases the loaded library itself */
    ZLV_free(&ctx);
}

/* Deterministic data in [-1, 1]. */
inline std::vector<double> randomVector(size_t len, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(len);
    for (double &d : v) d = dist(gen);
    return v;
}

/* Storage length of a vector of n elements with increment inc. */
inline size_t span(int n, int inc)
{
    if (n < 1) return 1;
    return 1 + static_cast<size_t>(n - 1) * static_cast<size_t>(inc < 0 ? -inc : inc);
}

constexpr double kRelTol = 1e-14;

/* Normwise relative closeness: every entry within kRelTol of the largest
 * reference magnitude (at least `floor`). */
inline ::testing::AssertionResult closeVectors(const std::vector<double> &ref,
                                               const std::vector<double> &got, double floor = 0.0)
{
    if (ref.size() != got.size()) return ::testing::AssertionFailure() << "sizes differ";
    double scale = floor;
    for (double v : ref)
        if (std::isfinite(v)) scale = std::fmax(scale, std::fabs(v));
    for (size_t i = 0; i < ref.size(); i++) {
        /* Non-finite values must match exactly (NaN matches NaN). */
        const bool finite = std::isfinite(ref[i]) && std::isfinite(got[i]);
        if (!finite && (ref[i] == got[i] || (std::isnan(ref[i]) && std::isnan(got[i])))) continue;
        if (!finite || !(std::fabs(ref[i] - got[i]) <= kRelTol * scale))
            return ::testing::AssertionFailure()
                   << "entry " << i << ": " << ref[i] << " vs " << got[i] << " (scale " << scale
                   << ")";
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult closeScalars(double ref, double got, double scale)
{
    if (std::isfinite(ref) && std::isfinite(got) && std::isfinite(scale) &&
        std::fabs(ref - got) <= kRelTol * std::fmax(scale, 1e-300))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << ref << " vs " << got << " (scale " << scale << ")";
}

/* A well-conditioned n x n matrix stored by columns with leading dimension
 * ld: diagonal in [2, 3], other entries small. Used for the triangular
 * solves, so that the back-ends' rounding differences stay tiny. */
inline std::vector<double> triangularFriendly(int n, int ld, unsigned seed)
{
    std::vector<double> a = randomVector(static_cast<size_t>(ld) * (n > 0 ? n : 1), seed);
    for (int j = 0; j < n; j++)
        for (int i = 0; i < ld; i++) {
            double &v = a[static_cast<size_t>(j) * ld + i];
            v = (i == j) ? 2.5 + 0.5 * v : v / (n + 1);
        }
    return a;
}

/* Three instances, one per back-end: the own loops, the linked CBLAS and the
 * test plug-in over the reference BLAS. */
class Backends : public ::testing::Test {
protected:
    static constexpr int kCount = 3;
    ZLV_context *ctx[kCount] = {nullptr, nullptr, nullptr};
    CapturedOutput out[kCount];
    const char *name[kCount] = {"internal", "linked", "plug-in"};

    void SetUp() override
    {
        for (int b = 0; b < kCount; b++) {
            ctx[b] = newCapturingContext(&out[b]);
            ASSERT_NE(ctx[b], nullptr);
        }
        ctx[0]->blasoption = 0;
        ctx[1]->blasoption = 1;
        ctx[2]->blasoption = 2;
        setLibrary(ctx[2], pluginPath("libzv_testblas.so"));
        for (int b = 0; b < kCount; b++) setUpBackend(ctx[b]);
        ASSERT_EQ(ctx[1]->blasoption, 1);
        ASSERT_EQ(ctx[2]->blasoption, 2) << out[2].text;
        ASSERT_NE(ctx[2]->blasTable->dgemm, nullptr);
        pluginBefore = pluginCalls(ctx[2]);
    }
    void TearDown() override
    {
        for (int b = 0; b < kCount; b++) {
            EXPECT_EQ(out[b].text, "") << name[b];
            freeInstance(ctx[b]);
        }
    }
    /* The plug-in instance must really have reached the library. */
    void expectPluginUsed() { EXPECT_GT(pluginCalls(ctx[2]), pluginBefore); }

    /* Runs op on a copy of `input` for every back-end and compares the
     * results of the linked CBLAS and the plug-in with the own loops'. The
     * data lie in [-1, 1], so the tolerance is relative to at least 1: a
     * result that cancels to a small number is compared on the scale of
     * the terms it came from, not its own. */
    template <class Op>
    void expectAgreement(const std::vector<double> &input, Op op)
    {
        std::vector<double> ref = input;
        op(ctx[0], ref.data());
        for (int b = 1; b < kCount; b++) {
            std::vector<double> got = input;
            op(ctx[b], got.data());
            EXPECT_TRUE(closeVectors(ref, got, 1.0)) << name[b];
        }
    }

    int pluginBefore = 0;
};

/* One instance on the own loops (blasoption 0) that captures what it prints. */
class OwnLoops : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx = newCapturingContext(&out);
        ctx->blasoption = 0;
    }
    void TearDown() override { freeInstance(ctx); }
    ZLV_context *ctx = nullptr;
    CapturedOutput out;
};

} // namespace blastest
