/*
 * sampleMethodsTest.cpp -- the classic branch and bound and the hybrid
 * Quesada-Grossman method on the mixed-integer sample models of CoinUtils
 * (read with our MPS reader): each reaches the optimum that cbc reports for
 * the same file (tests/data/mip/cbcSolutions.txt, written by
 * scripts/mipReferenceSolutions.sh). Runs that take more than a few
 * seconds are left out: p0201 under the hybrid method, lseu and p0548.
 * p0033 under the branch and bound also guards the warm start of LP nodes
 * from the root's instance, which once ended it at 2418 (see MINLPcreate).
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "api/zelvio.h"
#include "cbcReference.h"

namespace {

bool referenceObjective(const std::string &name, double *obj)
{
    std::ifstream in(minlptest::cbcSolutionsFile());
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string first;
        ls >> first;
        if (first == name) return static_cast<bool>(ls >> *obj);
    }
    return false;
}

struct SampleCase {
    const char *name;
    int method;
};

class SampleMethods : public ::testing::TestWithParam<SampleCase> {};

TEST_P(SampleMethods, ReachCbcOptimum)
{
    const SampleCase &sc = GetParam();
    const std::string path = std::string(minlptest::kSampleDir) + sc.name + ".mps";
    if (!std::ifstream(path).good()) GTEST_SKIP() << path << " is not installed";
    double reference = 0.0;
    ASSERT_TRUE(referenceObjective(sc.name, &reference));
    ZLV_context *ctx = nullptr;
    ASSERT_EQ(ZV_new(&ctx), 0);
    ASSERT_EQ(ZV_set_int_param_by_name(ctx, "outlev", 0), 0);
    ASSERT_EQ(ZV_load_mps_file(ctx, path.c_str()), 0);
    ASSERT_EQ(ZV_set_int_param_by_name(ctx, "mip_method", sc.method), 0);
    const int rc = ZV_solve(ctx);
    double obj = NAN;
    /* A linear model is convex: an exhausted tree proves the incumbent
     * optimal, so the search ends with 0 however it ends. */
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ZV_get_mip_incumbent_obj(ctx, &obj), 0);
    /* The gap tolerances of the search: 1e-6 relative by default. */
    EXPECT_NEAR(obj, reference, 1e-5 * std::fabs(reference));
    ZV_free(&ctx);
}

INSTANTIATE_TEST_SUITE_P(CbcOptimum, SampleMethods,
                         ::testing::Values(SampleCase{"p0033", 4}, SampleCase{"p0033", 2}, SampleCase{"p0201", 4}),
                         [](const ::testing::TestParamInfo<SampleCase> &info) {
                             return std::string(info.param.name) + (info.param.method == 4 ? "_BB" : "_HQG");
                         });

} // namespace
