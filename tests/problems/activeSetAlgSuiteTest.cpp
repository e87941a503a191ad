/* activeSetAlgSuiteTest.cpp -- the active-set method (algorithm 3) on the
 * Hock-Schittkowski collection under every Hessian option, each run held
 * to the published optimum, and on the LP and QP models of the CoinUtils
 * sample directory, held to clp's optimum; the evaluation limit and an
 * infeasible problem end with their codes.
 *
 * The listed gaps end as the list says, so that the list shrinks rather
 * than hides a new failure. Under the inexact Hessians (hessopt 2 to 6)
 * the last steps near the optimum are as good as the objective's rounding
 * lets the line search tell them apart (hs037: f = -3456, gradients of
 * 288, optimality errors of 2e-8 to 2e-6 from one step to the next), so
 * whether such a run certifies 1e-8 or stops just short of it (-100 to
 * -103) turns on the rounding of the kernels: that list is held under the
 * fixed BLAS kernel (blasKernelFixed), the published optimum under every
 * kernel. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "problemSet.h"
#include "suiteRun.h"
#include "testSupport.h"

using namespace zvproblems;

namespace {

enum class Gap {
    /* Ends optimal (0) at another local minimiser of the problem: HS2
     * 4.941229, HS16 23.144661 (from the start point pushed onto x0 =
     * -0.5), HS33 -4 at (0, 0, 2), HS108 -0.5 or -0.674981. */
    OtherLocalOptimum,
    /* No KKT point at the optimum (HS13): ends near it, with any code. */
    NoKktPoint,
    /* Stops with -100 .. -103 at the published objective (to 1e-6) but
     * short of the 1e-8 tolerances: the quasi-Newton Hessians, and HS116
     * with exact second derivatives. */
    StopsShortAtOptimum,
    /* Stops elsewhere: a limit or an evaluation error (see the table). */
    StopsElsewhere,
};

struct KnownGap {
    const char *problem;
    int hessopt; /* 0: under every option */
    Gap gap;
    double value; /* OtherLocalOptimum: the objective; StopsElsewhere: the code */
};

const KnownGap kGaps[] = {
    {"hs002", 0, Gap::OtherLocalOptimum, 4.941229351},
    {"hs013", 0, Gap::NoKktPoint, 0},
    {"hs016", 0, Gap::OtherLocalOptimum, 23.14466094},
    {"hs033", 0, Gap::OtherLocalOptimum, -4.0},
    {"hs116", 1, Gap::StopsShortAtOptimum, 0},
    {"hs048", 6, Gap::StopsShortAtOptimum, 0},
    {"hs100", 2, Gap::StopsShortAtOptimum, 0},
    {"hs100", 6, Gap::StopsShortAtOptimum, 0},
    {"hs108", 2, Gap::OtherLocalOptimum, -0.5},
    {"hs108", 3, Gap::OtherLocalOptimum, -0.6749814346},
    {"hs108", 4, Gap::OtherLocalOptimum, -0.5},
    {"hs108", 6, Gap::OtherLocalOptimum, -0.5},
    {"hs112", 2, Gap::StopsShortAtOptimum, 0},
    {"hs112", 6, Gap::StopsShortAtOptimum, 0},
    {"hs116", 2, Gap::StopsShortAtOptimum, 0},
    {"hs116", 3, Gap::StopsShortAtOptimum, 0},
    {"hs116", 6, Gap::StopsShortAtOptimum, 0},
    /* Objectives scaled down for a steep start (HS38 by 8.3e-3, HS64 by
     * 6.9e-4, HS119 by 6.6e-2): these quasi-Newton runs end with the scaled
     * error within 1e-8 but the error in the user's units above it, which
     * the optimality test, made in the user's units too, does not
     * certify. */
    {"hs064", 2, Gap::StopsShortAtOptimum, 0},
    {"hs038", 4, Gap::StopsShortAtOptimum, 0},
    {"hs064", 4, Gap::StopsShortAtOptimum, 0},
    {"hs119", 4, Gap::StopsShortAtOptimum, 0},
    {"hs038", 6, Gap::StopsShortAtOptimum, 0},
    /* SR1 on the badly scaled HS106: the iteration limit. */
    {"hs106", 3, Gap::StopsElsewhere, -410},
    /* Finite-difference Hessian-vector products leave the domain of HS112's
     * logarithms. */
    {"hs112", 4, Gap::StopsElsewhere, -502},
};

const KnownGap *knownGap(const std::string &problem, int hessopt)
{
    for (const KnownGap &g : kGaps)
        if (problem == g.problem && (g.hessopt == 0 || g.hessopt == hessopt)) return &g;
    return nullptr;
}

struct ActiveRun : SuiteRun {
    /* tight false: the tolerances left at their defaults. */
    void solve(const SuiteOptions &options, bool tight = true) { SuiteRun::solve("active", options, tight); }
};

class ActiveSetHockSchittkowski : public ::testing::TestWithParam<int> {};

TEST_P(ActiveSetHockSchittkowski, PublishedOptimumUnderTheHessianOption)
{
    const int hessopt = GetParam();
    const bool shortList = hessopt == 1 || blasKernelFixed();
    /* At the published optimum, certified or stopped just short of it. */
    auto atOptimum = [](const SuiteRun &run, const Problem &p) {
        EXPECT_TRUE(run.rc == 0 || (run.rc <= -100 && run.rc >= -103)) << run.rc << run.out.text;
        EXPECT_TRUE(agreesWith(run.obj, p.fstar, 1e-6)) << run.obj << " vs published " << p.fstar;
    };
    int solved = 0, gaps = 0;
    for (const Problem &p : hockSchittkowski()) {
        SCOPED_TRACE(p.name);
        ActiveRun run;
        ASSERT_EQ(buildZv(run.ctx, p), 0);
        run.solve({{"hessopt", std::to_string(hessopt)}});
        const KnownGap *gap = knownGap(p.name, hessopt);
        if (gap == nullptr) {
            if (shortList) expectPublishedOptimum(run, p.fstar);
            else atOptimum(run, p);
            ++solved;
            continue;
        }
        ++gaps;
        switch (gap->gap) {
        case Gap::OtherLocalOptimum:
            expectOptimumAt(run, gap->value);
            break;
        case Gap::NoKktPoint:
            EXPECT_LT(std::fabs(run.obj - p.fstar), 2e-2) << run.obj;
            break;
        case Gap::StopsShortAtOptimum:
            if (shortList) {
                EXPECT_LE(run.rc, -100);
                EXPECT_GE(run.rc, -103);
                EXPECT_TRUE(agreesWith(run.obj, p.fstar, 1e-6)) << run.obj << " vs published " << p.fstar;
            } else {
                atOptimum(run, p);
            }
            break;
        case Gap::StopsElsewhere:
            EXPECT_EQ(run.rc, static_cast<int>(gap->value)) << run.out.text;
            break;
        }
    }
    printf("hessopt %d: %d problems at the published optimum, %d listed gaps\n", hessopt, solved, gaps);
}

INSTANTIATE_TEST_SUITE_P(HessianOptions, ActiveSetHockSchittkowski, ::testing::Values(1, 2, 3, 4, 5, 6));

/* The sample models as the modelling API's MPS reader reads them, with
 * presolve on and off, against clp's optimum. */
TEST(ActiveSetSampleModels, ClpOptimum)
{
    /* The reader takes share2qp's QUADOBJ section, which clp's program
     * does not: the table's value is the LP alone. The QP read this way is
     * nonconvex; reference: the local optimum reached from the origin,
     * -400.922549914 (the interior-point suite holds the same value). */
    const double share2qpQp = -400.922549914;
    std::vector<ClpOptimum> rows;
    std::string error;
    ASSERT_TRUE(readClpTable(clpTablePath(), &rows, &error)) << error;
    for (const ClpOptimum &row : rows) {
        for (int presolve : {1, 0}) {
            SCOPED_TRACE(row.file + (presolve ? " presolved" : " not presolved"));
            ActiveRun run;
            ASSERT_EQ(ZV_load_mps_file(run.ctx, (std::string(sampleDataDir()) + "/" + row.file).c_str()), 0);
            run.solve({{"presolve", std::to_string(presolve)}});
            printf("%s presolve %d: rc %d obj %.12g (clp %.12g) iterations %d\n", row.file.c_str(), presolve, run.rc,
                   run.obj, row.objective, run.iterations);
            if (row.infeasible) {
                EXPECT_LE(run.rc, -200);
                EXPECT_GE(run.rc, -205);
                continue;
            }
            const double reference = row.file == "share2qp.mps" ? share2qpQp : row.objective;
            EXPECT_EQ(run.rc, 0) << run.out.text;
            EXPECT_TRUE(agreesWith(run.obj, reference, 1e-6)) << run.obj << " vs " << reference;
        }
    }
}

Problem disjointRows()
{
    /* x0^2 + x1^2 <= 1 and x0 + x1 >= 3 have no common point. */
    Problem p;
    p.name = "disjoint";
    p.n = 2;
    p.m = 2;
    p.xLo = {-10, -10};
    p.xUp = {10, 10};
    p.cLo = {-1e20, 3};
    p.cUp = {1, 1e20};
    p.x0 = {0.5, 0.5};
    p.jacCons = {0, 0, 1, 1};
    p.jacVars = {0, 1, 0, 1};
    p.hessVars1 = {0, 1};
    p.hessVars2 = {0, 1};
    p.f = [](const double *x) { return x[0] * x[0] + 2 * x[1] * x[1]; };
    p.c = [](const double *x, double *c) {
        c[0] = x[0] * x[0] + x[1] * x[1];
        c[1] = x[0] + x[1];
    };
    p.grad = [](const double *x, double *g) {
        g[0] = 2 * x[0];
        g[1] = 4 * x[1];
    };
    p.jac = [](const double *x, double *J) {
        J[0] = 2 * x[0];
        J[1] = 2 * x[1];
        J[2] = 1;
        J[3] = 1;
    };
    p.hess = [](const double *, double s, const double *l, double *H) {
        H[0] = 2 * s + 2 * l[0];
        H[1] = 4 * s + 2 * l[0];
    };
    return p;
}

TEST(ActiveSetLimits, InfeasibleProblemEndsInTheInfeasibleFamily)
{
    const Problem p = disjointRows();
    ActiveRun run;
    ASSERT_EQ(buildZv(run.ctx, p), 0);
    run.solve({}, false);
    EXPECT_LE(run.rc, -200) << run.out.text;
    EXPECT_GE(run.rc, -205) << run.out.text;
}

TEST(ActiveSetLimits, EvaluationLimitReturnsTheLastAcceptedIterate)
{
    struct Case {
        const char *problem;
        int maxfevals;
    };
    /* HS71 and HS106 start infeasible (-412 early on), HS38 has bounds only
     * and a feasible start (-402). */
    const Case cases[] = {{"hs071", 3}, {"hs071", 6}, {"hs038", 5}, {"hs106", 12}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.problem) + " maxfevals " + std::to_string(c.maxfevals));
        Problem p;
        ASSERT_TRUE(findProblem(c.problem, &p));
        ActiveRun run;
        ASSERT_EQ(buildZv(run.ctx, p), 0);
        run.solve({{"maxfevals", std::to_string(c.maxfevals)}, {"presolve", "0"}});
        EXPECT_TRUE(run.rc == -402 || run.rc == -412) << run.rc << run.out.text;
        printf("%s maxfevals %d: rc %d obj %.10g\n", c.problem, c.maxfevals, run.rc, run.obj);
        /* The point handed back is an iterate, not a rejected trial point:
         * its objective is the one reported. */
        std::vector<double> x(static_cast<size_t>(p.n)), lambda(static_cast<size_t>(p.n + p.m));
        int status = 0;
        double obj = 0;
        ASSERT_EQ(ZV_get_solution(run.ctx, &status, &obj, x.data(), lambda.data()), 0);
        EXPECT_NEAR(p.f(x.data()), obj, 1e-9 * std::max(1.0, std::fabs(obj)));
        std::vector<double> cons(static_cast<size_t>(p.m));
        p.c(x.data(), cons.data());
        double viol = 0;
        for (int i = 0; i < p.m; ++i) viol = std::max({viol, p.cLo[i] - cons[i], cons[i] - p.cUp[i]});
        for (int j = 0; j < p.n; ++j) viol = std::max({viol, p.xLo[j] - x[j], x[j] - p.xUp[j]});
        EXPECT_EQ(run.rc == -402, viol <= 1e-8) << viol;
    }
}

} // namespace
