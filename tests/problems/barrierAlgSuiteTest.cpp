/* barrierAlgSuiteTest.cpp -- the interior-point method with direct steps
 * on the Hock-Schittkowski collection under every barrier-parameter rule,
 * each run held to the published optimum, and on the LP and QP models of
 * the CoinUtils sample directory, held to clp's optimum.
 *
 * The problems listed as needing the CG step are those where a direct
 * step fails or is rejected and the CG step takes over; they must take CG
 * steps and reach the published optimum through them, and a problem not
 * listed must not take any. The other listed problems end as the list
 * says, so that the list shrinks rather than hides a new failure. Which
 * problems take CG steps turns on the rounding of the factorizations: the
 * CG-step list is held under the fixed BLAS kernel only (blasKernelFixed),
 * the optima under every kernel. */
#include <gtest/gtest.h>

#include <algorithm>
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
    NeedsCgStep,       /* a direct step fails or is rejected: the CG step would take over */
    OtherLocalOptimum, /* ends at another local minimiser the problem records */
    StallsNearOptimum, /* the run ends near the optimum without reaching it: HS13 has
                        * no KKT point at the optimum; HS46 starts feasible, its first
                        * steps lose feasibility and raise the merit penalty to 812,
                        * which then refuses the full steps (also when corrected to
                        * second order) and leaves short CG steps toward a degenerate
                        * solution */
};

struct KnownGap {
    const char *problem;
    int rule; /* 0: under every rule */
    Gap gap;
};

const KnownGap kGaps[] = {
    {"hs002", 0, Gap::OtherLocalOptimum},
    {"hs007", 0, Gap::NeedsCgStep},
    {"hs013", 0, Gap::StallsNearOptimum},
    {"hs015", 0, Gap::NeedsCgStep},
    {"hs027", 0, Gap::NeedsCgStep},
    {"hs029", 0, Gap::NeedsCgStep},
    {"hs037", 0, Gap::NeedsCgStep},
    {"hs044", 0, Gap::NeedsCgStep},
    {"hs046", 0, Gap::StallsNearOptimum},
    {"hs047", 0, Gap::NeedsCgStep},
    {"hs061", 0, Gap::NeedsCgStep},
    {"hs100", 0, Gap::NeedsCgStep},
    {"hs024", 1, Gap::NeedsCgStep},
    {"hs024", 4, Gap::NeedsCgStep},
    {"hs024", 5, Gap::NeedsCgStep},
    {"hs108", 3, Gap::NeedsCgStep},
    {"hs108", 5, Gap::OtherLocalOptimum},
    {"hs019", 5, Gap::NeedsCgStep},
    {"hs081", 5, Gap::NeedsCgStep},
    {"hs116", 5, Gap::NeedsCgStep},
    {"hs081", 6, Gap::NeedsCgStep},
};

const KnownGap *knownGap(const std::string &problem, int rule)
{
    for (const KnownGap &g : kGaps)
        if (problem == g.problem && (g.rule == 0 || g.rule == rule)) return &g;
    return nullptr;
}

/* One solve through the public interface, its messages kept. */
struct DirectRun : SuiteRun {
    int cgIterations = -1;
    void solve(const SuiteOptions &options)
    {
        SuiteRun::solve("direct", options);
        ZV_get_number_cg_iters(ctx, &cgIterations);
    }
};

bool agreesWithOneOf(double f, const std::vector<double> &values)
{
    for (double v : values)
        if (agreesWith(f, v, 1e-6)) return true;
    return false;
}

class HockSchittkowski : public ::testing::TestWithParam<int> {};

TEST_P(HockSchittkowski, PublishedOptimumUnderTheBarrierRule)
{
    const int rule = GetParam();
    const bool cgList = blasKernelFixed();
    int solved = 0, gaps = 0;
    for (const Problem &p : hockSchittkowski()) {
        SCOPED_TRACE(p.name);
        DirectRun run;
        ASSERT_EQ(buildZv(run.ctx, p), 0);
        run.solve({{"bar_murule", std::to_string(rule)}});
        const KnownGap *gap = knownGap(p.name, rule);
        if (gap == nullptr) {
            EXPECT_EQ(run.rc, 0) << run.out.text;
            EXPECT_TRUE(agreesWith(run.obj, p.fstar, 1e-6)) << run.obj << " vs published " << p.fstar;
            if (cgList) {
                EXPECT_EQ(run.cgIterations, 0) << "takes CG steps: list it as needing them";
            }
            ++solved;
        } else if (gap->gap == Gap::NeedsCgStep) {
            /* The CG step takes over where the direct step fails. */
            if (cgList) {
                EXPECT_GT(run.cgIterations, 0) << "takes no CG step any more: take it off the list";
            }
            EXPECT_EQ(run.rc, 0) << run.out.text;
            EXPECT_TRUE(agreesWith(run.obj, p.fstar, 1e-6)) << run.obj << " vs published " << p.fstar;
            ++gaps;
        } else if (gap->gap == Gap::StallsNearOptimum) {
            EXPECT_LT(std::fabs(run.obj - p.fstar), 1e-2) << run.obj;
            ++gaps;
        } else {
            EXPECT_EQ(run.rc, 0) << run.out.text;
            EXPECT_TRUE(agreesWithOneOf(run.obj, p.localOptima)) << run.obj;
            ++gaps;
        }
    }
    printf("bar_murule %d: %d problems at the published optimum, %d listed gaps\n", rule, solved, gaps);
}

INSTANTIATE_TEST_SUITE_P(Rules, HockSchittkowski, ::testing::Values(1, 2, 3, 4, 5, 6));

/* The sample models as the modelling API's MPS reader reads them, with
 * presolve on (the default) and off. Reference: clp's optimum from the
 * table, with the exceptions noted below. */
TEST(SampleModels, ClpOptimum)
{
    struct Exception {
        const char *file;
        int presolve; /* -1: both settings */
        const char *what;
    };
    /* The reader takes share2qp's QUADOBJ section (after its first ENDATA),
     * which clp's program does not: the table's value is the LP alone. The
     * file lists both triangles and every listed entry is a term (v/2 x_i^2
     * on the diagonal, v x_i x_j off it), so each off-diagonal term counts
     * twice and the QP is nonconvex. Reference: the local optimum reached
     * from the origin, -400.922549914 by Ipopt on the model CoinUtils'
     * reader builds with the same rule (bench/ipm/mpsModel.cpp); clp's QP
     * method on that model ends at another one, -400.9170115, above it. */
    const double share2qpQp = -400.922549914;
    /* finnis: rows whose entries reach 4e3 at values of 1e4 and more; an
     * absolute row error of 1e-8 is below what its factorizations resolve
     * (the run circles at 1e-8..5e-8). It gets the absolute tolerances of
     * bench/ipmBench, with the relative ones still at 1e-8. */
    const Exception exceptions[] = {
        {"finnis.mps", -1, "absolute tolerances 1e-6 (feasibility) and 1e-4 (optimality)"},
    };
    std::vector<ClpOptimum> rows;
    std::string error;
    ASSERT_TRUE(readClpTable(clpTablePath(), &rows, &error)) << error;
    for (const ClpOptimum &row : rows) {
        for (int presolve : {1, 0}) {
            SCOPED_TRACE(row.file + (presolve ? " presolved" : " not presolved"));
            DirectRun run;
            ASSERT_EQ(ZV_load_mps_file(run.ctx, (std::string(sampleDataDir()) + "/" + row.file).c_str()), 0);
            const Exception *ex = nullptr;
            for (const Exception &e : exceptions)
                if (row.file == e.file && (e.presolve < 0 || e.presolve == presolve)) ex = &e;
            SuiteOptions options = {{"presolve", std::to_string(presolve)}};
            if (ex != nullptr) {
                printf("%s (presolve %d): %s\n", row.file.c_str(), presolve, ex->what);
                options.push_back({"feastol_abs", "1e-6"});
                options.push_back({"opttol_abs", "1e-4"});
            }
            run.solve(options);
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

/* Every LP and QP sample through ZV_load_mps_file and ZV_solve with the
 * default options (presolve on, as by default, and off): it ends optimal
 * at clp's optimum to 1e-6 relative, or infeasible where clp says so.
 * - finnis used to end with 0 at 175290.96, 1.4% above clp's optimum:
 *   variables of 1e7 whose cost is 1e-5 had a barrier curvature below the
 *   factorization's null-pivot test, their pivots were fixed as null and
 *   their steps pinned them there, while the Lagrangian gradient met the
 *   tolerance.
 * - e226 ended with 0 at -11.63652 and finnis at 172791.40: the duality gap
 *   of an LP was held to 1e-3 of the objective only.
 * The reference of share2qp is the QP the reader builds (see ClpOptimum). */
TEST(SampleModels, DefaultOptionsReachClpOptimum)
{
    const double share2qpQp = -400.922549914;
    std::vector<ClpOptimum> rows;
    std::string error;
    ASSERT_TRUE(readClpTable(clpTablePath(), &rows, &error)) << error;
    for (const ClpOptimum &row : rows) {
        for (int presolve : {1, 0}) {
            SCOPED_TRACE(row.file + (presolve ? " presolved" : " not presolved"));
            ZLV_context *ctx = nullptr;
            ASSERT_EQ(ZV_new(&ctx), 0);
            CapturedOutput out;
            ZV_set_puts_callback(ctx, &CapturedOutput::callback, &out);
            ASSERT_EQ(ZV_load_mps_file(ctx, (std::string(sampleDataDir()) + "/" + row.file).c_str()), 0);
            if (presolve == 0) {
                EXPECT_EQ(ZV_set_int_param_by_name(ctx, "presolve", 0), 0);
            }
            const int rc = ZV_solve(ctx);
            double obj = NAN;
            ZV_get_obj_value(ctx, &obj);
            ZV_free(&ctx);
            if (row.infeasible) {
                EXPECT_LE(rc, ZLV_RC_INFEASIBLE);
                EXPECT_GE(rc, ZLV_RC_INFEAS_VAR_BOUNDS);
                continue;
            }
            const double reference = row.file == "share2qp.mps" ? share2qpQp : row.objective;
            EXPECT_EQ(rc, 0) << out.text;
            EXPECT_TRUE(agreesWith(obj, reference, 1e-6)) << obj << " vs " << reference;
        }
    }
}

} // namespace
