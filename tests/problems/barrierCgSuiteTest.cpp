/* barrierCgSuiteTest.cpp -- the interior-point method with CG steps
 * (algorithm cg: trust-region normal and tangential steps) on the
 * Hock-Schittkowski collection, with the exact Hessian, with the
 * incomplete-Cholesky preconditioner, and with the quasi-Newton and
 * Hessian-product modes; the direct algorithm with the quasi-Newton modes
 * (its rejected or failed direct steps fall back to CG steps). Each run is
 * held to the published optimum to 1e-6 relative.
 *
 * The exceptions are listed with the configuration and the reason; a
 * listed run must still end the way the list says, so that the list
 * shrinks rather than hides a new failure. Under the quasi-Newton and
 * Hessian-product modes, whether a run certifies its optimum to 1e-8 or
 * stops just short of it (-100 to -103) turns on the rounding of the
 * kernels: the list of those is held under the fixed BLAS kernel
 * (blasKernelFixed), the published optimum under every kernel. */
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "problemSet.h"
#include "suiteRun.h"
#include "testSupport.h"

using namespace zvproblems;

namespace {

using Options = std::vector<std::pair<std::string, std::string>>;

struct Config {
    const char *name;
    const char *algorithm;
    Options options;
};

enum class Gap {
    OtherLocalOptimum,   /* a local minimiser the problem records (or the published one) */
    NoKktPoint,          /* the optimum is not a KKT point: the run stops near it */
    OptimumNotCertified, /* the published optimum, ended with -100 to -103 instead of 0 */
    Elsewhere,           /* a quasi-Newton run that ends at the recorded code and objective */
};

struct KnownGap {
    const char *problem;
    const char *config; /* nullptr: every configuration */
    Gap gap;
    double value;       /* the local optimum, or the recorded objective of Elsewhere */
    int rc;             /* the recorded code of Elsewhere */
    const char *why;
};

/* HS15's second KKT point, x = (0.5, 2), f = 360.3797676 (a local minimiser
 * on the bound x0 <= 0.5): a quasi-Newton Hessian, which starts from the
 * identity, steers the first steps toward it; the exact Hessian does not. */
constexpr double kHs15Local = 360.37976755;
/* HS108's local solution at f = -0.6749814 (Hock and Schittkowski's list of
 * local solutions). */
constexpr double kHs108Local = -0.674981442;

const KnownGap kGaps[] = {
    {"hs002", nullptr, Gap::OtherLocalOptimum, 4.941229317, 0, "from x0 the descent leads to the local minimiser"},
    {"hs013", nullptr, Gap::NoKktPoint, 1.0, 0, "the constraint qualification fails at the optimum"},
    {"hs015", "hessopt 6", Gap::OtherLocalOptimum, kHs15Local, 0, "L-BFGS"},
    {"hs108", "hessopt 6", Gap::OtherLocalOptimum, kHs108Local, 0, "L-BFGS"},
    {"hs108", "cg_precond 1", Gap::OtherLocalOptimum, kHs108Local, 0,
     "the preconditioned first steps take another path"},
    /* With the preconditioner the tangential steps near these solutions
     * become negligible before the multiplier estimate is accurate to 1e-8:
     * the point is the optimum, the run says it cannot certify it. */
    {"hs009", "cg_precond 1", Gap::OptimumNotCertified, 0, 0, "preconditioned CG stalls at the optimum"},
    {"hs052", "cg_precond 1", Gap::OptimumNotCertified, 0, 0, "preconditioned CG stalls at the optimum"},
    /* Hessian-vector products by finite differences: the last digits of
     * the products stop the run on the relative-change test. */
    {"hs112", "hessopt 4", Gap::OptimumNotCertified, 0, 0, "finite-difference products"},
    /* The dense quasi-Newton updates of the direct algorithm carry no
     * curvature of the constraints' negative directions: on these
     * nonconvex problems they reach another KKT point (HS15's, HS47's with
     * its cubic term, HS33's at f = 2), cannot get back to
     * feasibility within the iteration limit (HS61 under SR1), or stop on
     * the relative-change test at the optimum. */
    {"hs015", "direct hessopt 2", Gap::OtherLocalOptimum, kHs15Local, 0, "BFGS"},
    {"hs015", "direct hessopt 3", Gap::OtherLocalOptimum, kHs15Local, 0, "SR1"},
    {"hs015", "direct hessopt 6", Gap::OtherLocalOptimum, kHs15Local, 0, "L-BFGS"},
    {"hs047", "direct hessopt 2", Gap::Elsewhere, -0.0267141826939, 0, "BFGS"},
    {"hs047", "direct hessopt 3", Gap::Elsewhere, -0.0267141826939, 0, "SR1"},
    {"hs047", "direct hessopt 6", Gap::Elsewhere, -0.0267141826939, 0, "L-BFGS"},
    /* HS33's degenerate KKT point (2, 0, 2), f = 2 (f falls along it only
     * to third order): which of the two the L-BFGS path reaches turns on
     * the multiplier candidate each iteration keeps. */
    {"hs033", "direct hessopt 6", Gap::OtherLocalOptimum, 2.0, 0, "L-BFGS"},
    {"hs061", "direct hessopt 3", Gap::Elsewhere, -40.0341785742, -410, "SR1"},
    {"hs108", "direct hessopt 2", Gap::OptimumNotCertified, 0, 0, "BFGS"},
    {"hs108", "direct hessopt 3", Gap::OtherLocalOptimum, kHs108Local, 0, "SR1"},
    {"hs112", "direct hessopt 6", Gap::OptimumNotCertified, 0, 0, "L-BFGS"},
    /* Objectives scaled down for a steep start (HS38 by 8.3e-3, HS49 by
     * 0.39, HS64 by 6.9e-4, HS119 by 6.6e-2, TP211 by 4.2e-2), and HS116's
     * rows: these runs end with the scaled error within 1e-8 but the error
     * in the user's units (HS116: the complementarity of rows whose scale
     * factors are far from 1) above it, which the optimality test, made in
     * the user's units too, does not certify. */
    {"hs116", "cg_precond 1", Gap::OptimumNotCertified, 0, 0, "preconditioned CG stalls at the optimum"},
    {"hs038", "hessopt 4", Gap::OptimumNotCertified, 0, 0, "finite-difference products"},
    {"hs119", "hessopt 4", Gap::OptimumNotCertified, 0, 0, "finite-difference products"},
    {"hs049", "hessopt 6", Gap::OptimumNotCertified, 0, 0, "L-BFGS"},
    {"hs064", "hessopt 6", Gap::OptimumNotCertified, 0, 0, "L-BFGS"},
    {"hs038", "direct hessopt 6", Gap::OptimumNotCertified, 0, 0, "L-BFGS"},
    {"tp211", "direct hessopt 6", Gap::OptimumNotCertified, 0, 0, "L-BFGS"},
};

/* The codes of a feasible point not certified optimal: -100 (near the
 * optimum), -101 (steps below xtol), -102 (no progress), -103 (objective
 * changes below ftol). */
bool stoppedShort(int rc)
{
    return rc <= -100 && rc >= -103;
}

const KnownGap *knownGap(const std::string &problem, const std::string &config)
{
    for (const KnownGap &g : kGaps)
        if (problem == g.problem && (g.config == nullptr || config == g.config)) return &g;
    return nullptr;
}

struct CgRun : SuiteRun {
    void solve(const Config &c) { SuiteRun::solve(c.algorithm, c.options); }
};

class CgSuite : public ::testing::TestWithParam<Config> {};

TEST_P(CgSuite, PublishedOptimum)
{
    const Config &c = GetParam();
    bool inexactHessian = false;
    for (const auto &[name, value] : c.options)
        inexactHessian = inexactHessian || (name == "hessopt" && value != "1");
    const bool certifiedList = !inexactHessian || blasKernelFixed();
    int solved = 0, gaps = 0;
    for (const Problem &p : hockSchittkowski()) {
        SCOPED_TRACE(p.name + " under " + c.name);
        CgRun run;
        ASSERT_EQ(buildZv(run.ctx, p), 0);
        run.solve(c);
        EXPECT_EQ(run.out.text.find("not available"), std::string::npos) << run.out.text;
        const KnownGap *gap = knownGap(p.name, c.name);
        if (gap == nullptr && !certifiedList) {
            EXPECT_TRUE(run.rc == 0 || stoppedShort(run.rc)) << run.rc << run.out.text;
            EXPECT_TRUE(agreesWith(run.obj, p.fstar, 1e-6)) << run.obj << " vs published " << p.fstar;
            ++solved;
            continue;
        }
        if (gap == nullptr) {
            expectPublishedOptimum(run, p.fstar);
            ++solved;
            continue;
        }
        ++gaps;
        switch (gap->gap) {
        case Gap::OtherLocalOptimum:
            EXPECT_EQ(run.rc, 0) << run.out.text;
            EXPECT_TRUE(agreesWith(run.obj, gap->value, 1e-6) || agreesWith(run.obj, p.fstar, 1e-6))
                << run.obj << " vs local " << gap->value;
            break;
        case Gap::Elsewhere:
            EXPECT_EQ(run.rc, gap->rc) << run.out.text;
            EXPECT_TRUE(agreesWith(run.obj, gap->value, 1e-6)) << run.obj << " vs recorded " << gap->value;
            break;
        case Gap::NoKktPoint:
            EXPECT_LT(std::fabs(run.obj - p.fstar), 1e-2) << run.obj;
            break;
        case Gap::OptimumNotCertified:
            EXPECT_TRUE(run.rc == 0 || stoppedShort(run.rc)) << run.rc;
            EXPECT_TRUE(agreesWith(run.obj, p.fstar, 1e-6)) << run.obj << " vs published " << p.fstar;
            break;
        }
    }
    printf("%s: %d problems at the published optimum, %d listed exceptions\n", c.name, solved, gaps);
}

const Config kConfigs[] = {
    {"cg", "cg", {}},
    {"cg_precond 0", "cg", {{"cg_precond", "0"}}},
    {"cg_precond 1", "cg", {{"cg_precond", "1"}}},
    {"hessopt 4", "cg", {{"hessopt", "4"}}},
    {"hessopt 5", "cg", {{"hessopt", "5"}}},
    {"hessopt 6", "cg", {{"hessopt", "6"}}},
    {"direct hessopt 2", "direct", {{"hessopt", "2"}}},
    {"direct hessopt 3", "direct", {{"hessopt", "3"}}},
    {"direct hessopt 6", "direct", {{"hessopt", "6"}}},
};

std::string configName(const ::testing::TestParamInfo<Config> &info)
{
    std::string s = info.param.name;
    for (char &ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(Configurations, CgSuite, ::testing::ValuesIn(kConfigs), configName);

} // namespace
