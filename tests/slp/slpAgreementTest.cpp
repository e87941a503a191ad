/* slpAgreementTest.cpp -- libqvrx's successive linear programming and
 * libzelvio1310's own solve on the same Hock-Schittkowski models: both must
 * reach the published optimum, and agree with each other to 1e-6. */
#include <gtest/gtest.h>

#include "slpModels.h"
#include "testSupport.h"

using namespace zvproblems;
using namespace slpmodels;

namespace {

struct ZvResult {
    int rc = -1;
    double objective = NAN;
    std::vector<double> x;
    std::string output;
};

ZvResult solveWithZelvio(const Problem &p)
{
    ZvResult r;
    CapturedOutput out;
    ZLV_context *ctx = nullptr;
    EXPECT_EQ(ZV_new(&ctx), 0);
    ZV_set_puts_callback(ctx, &CapturedOutput::callback, &out);
    EXPECT_EQ(buildZv(ctx, p), 0);
    for (const char *opt : {"opttol", "opttol_abs", "feastol", "feastol_abs"})
        EXPECT_EQ(ZV_set_char_param_by_name(ctx, opt, "1e-9"), 0) << opt;
    EXPECT_EQ(ZV_set_char_param_by_name(ctx, "outlev", "0"), 0);
    r.rc = ZV_solve(ctx);
    ZV_get_obj_value(ctx, &r.objective);
    r.x.assign(static_cast<size_t>(p.n), NAN);
    ZV_get_var_primal_values_all(ctx, r.x.data());
    r.output = out.text;
    ZV_free(&ctx);
    return r;
}

TEST(SlpAgreement, SameOptimumAsTheSolverLibraryAndTheLiterature)
{
    for (const TextModel &t : textModels()) {
        SCOPED_TRACE(t.name);
        Problem p;
        ASSERT_TRUE(findProblem(t.name, &p));
        const ZvResult zv = solveWithZelvio(p);
        ASSERT_EQ(zv.rc, 0) << zv.output;
        SlpInstance slp;
        ASSERT_TRUE(slp.build(p, t)) << slp.error;
        ASSERT_TRUE(slp.solve()) << slp.error;
        EXPECT_EQ(slp.status(), QSLP_NLP_SOLUTION);
        const double f = slp.objective();
        EXPECT_TRUE(agreesWith(f, zv.objective, 1e-6)) << "slp " << f << " vs " << zv.objective;
        EXPECT_TRUE(agreesWith(f, p.fstar, 1e-6)) << "slp " << f << " vs published " << p.fstar;
        EXPECT_TRUE(agreesWith(zv.objective, p.fstar, 1e-6)) << zv.objective << " vs published " << p.fstar;
        /* The objective reported is f at the point reported. */
        const std::vector<double> x = slp.x(p.n);
        EXPECT_NEAR(p.f(x.data()), f, 1e-6 * std::max(1.0, std::fabs(f)));
        std::vector<double> c(static_cast<size_t>(p.m));
        if (p.m > 0) p.c(x.data(), c.data());
        for (int i = 0; i < p.m; ++i) {
            EXPECT_GE(c[static_cast<size_t>(i)], p.cLo[static_cast<size_t>(i)] - 1e-6) << "row " << i;
            EXPECT_LE(c[static_cast<size_t>(i)], p.cUp[static_cast<size_t>(i)] + 1e-6) << "row " << i;
        }
    }
}

/* A formula that does not parse is refused when the model is built, with
 * the reason, before any solve. */
TEST(SlpAgreement, UnreadableFormulaIsRefused)
{
    Problem p;
    ASSERT_TRUE(findProblem("hs006", &p));
    const TextModel bad{"hs006", "(1 - x1^2", {"10 * (x2 - x9)"}};
    SlpInstance slp;
    EXPECT_FALSE(slp.build(p, bad));
    EXPECT_NE(slp.error.find("row 0"), std::string::npos) << slp.error;
}

} // namespace
