/* nlpbb_samples_test.cpp -- the parallel branch and bound on the
 * mixed-integer samples shipped with CoinUtils, against the optima of an
 * independent solver (tests/data/mip/cbcSolutions.txt). p0201 and p0548
 * take longer than a test should (p0201 some seconds per solve, p0548 far
 * more); bench/bbBench runs them. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "nlpbb_run.h"

namespace {

std::string reference_file()
{
    const char *src = std::getenv("ZLV_TEST_SOURCE_DIR");
    if (src != nullptr) return std::string(src) + "/tests/data/mip/cbcSolutions.txt";
    const std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/../data/mip/cbcSolutions.txt";
}

/* The optimum recorded for `name`, or NaN. */
double reference_optimum(const std::string &name)
{
    std::ifstream in(reference_file());
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string first;
        double obj = 0.0;
        if (ls >> first >> obj && first == name) return obj;
    }
    return std::nan("");
}

class NlpbbSamples : public ::testing::TestWithParam<const char *> {};

TEST_P(NlpbbSamples, ReachesTheReferenceOptimumDeterministically)
{
    const std::string name = GetParam();
    const double optimum = reference_optimum(name);
    ASSERT_FALSE(std::isnan(optimum));
    const std::string path = "/usr/share/coin/Data/Sample/" + name + ".mps";
    double first_obj = std::nan("");
    for (int threads : {1, 2, 4, 8}) {
        const nlpbb_test::RunResult a = nlpbb_test::run_mps(path, threads);
        const nlpbb_test::RunResult b = nlpbb_test::run_mps(path, threads);
        const std::string what = name + " threads " + std::to_string(threads);
        EXPECT_EQ(a.rc, 0) << what << "\n" << a.output;
        EXPECT_NEAR(a.obj, optimum, 1e-6 * std::fabs(optimum)) << what;
        EXPECT_EQ(a.rc, b.rc) << what;
        EXPECT_EQ(a.obj, b.obj) << what;
        EXPECT_EQ(a.x, b.x) << what;
        EXPECT_EQ(a.nodes, b.nodes) << what;
        EXPECT_EQ(a.node_log, b.node_log) << what;
        for (double v : a.x) {
            EXPECT_NEAR(v, std::round(v), 1e-6) << what;
        }
        if (std::isnan(first_obj)) first_obj = a.obj;
        EXPECT_NEAR(a.obj, first_obj, 1e-9 * std::fabs(optimum)) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, NlpbbSamples, ::testing::Values("p0033", "lseu"));

} // namespace
