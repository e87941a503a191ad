/* buildTest.cpp -- every problem of the collection becomes a modelling-API
 * instance with its sizes, bounds, start point and derivative patterns, and
 * the solve accepts the model (whatever the algorithm then does with it). */
#include <gtest/gtest.h>

#include "problemSet.h"
#include "testSupport.h"

using namespace zvproblems;

namespace {

/* A modelling-API instance whose messages are kept, not printed. */
struct QuietInstance {
    CapturedOutput out;
    ZLV_context *ctx = nullptr;
    QuietInstance()
    {
        EXPECT_EQ(ZV_new(&ctx), 0);
        EXPECT_EQ(ZV_set_puts_callback(ctx, &CapturedOutput::callback, &out), 0);
    }
    ~QuietInstance() { ZV_free(&ctx); }
    QuietInstance(const QuietInstance &) = delete;
    QuietInstance &operator=(const QuietInstance &) = delete;
};

std::vector<std::string> buildCases()
{
    std::vector<std::string> names;
    for (const Problem &p : fixedSizeProblems()) names.push_back(p.name);
    for (const std::string &kind : scalableKinds()) names.push_back(kind + "@1000");
    return names;
}

class Build : public ::testing::TestWithParam<std::string> {};

TEST_P(Build, InstanceHasTheProblemsSizesBoundsAndPatterns)
{
    Problem p;
    ASSERT_TRUE(findProblem(GetParam(), &p));
    QuietInstance inst;
    ZV_callback_record *cb = nullptr;
    ASSERT_EQ(buildZv(inst.ctx, p, &cb), 0) << inst.out.text;

    int n = -1, m = -1, cbCons = -1, nV = -1;
    int64_t nnzJ = -1, nnzH = -1;
    EXPECT_EQ(ZV_get_number_vars(inst.ctx, &n), 0);
    EXPECT_EQ(ZV_get_number_cons(inst.ctx, &m), 0);
    EXPECT_EQ(n, p.n);
    EXPECT_EQ(m, p.m);
    EXPECT_EQ(ZV_get_cb_number_cons(inst.ctx, cb, &cbCons), 0);
    EXPECT_EQ(ZV_get_cb_objgrad_nnz(inst.ctx, cb, &nV), 0);
    EXPECT_EQ(ZV_get_cb_jacobian_nnz(inst.ctx, cb, &nnzJ), 0);
    EXPECT_EQ(ZV_get_cb_hessian_nnz(inst.ctx, cb, &nnzH), 0);
    EXPECT_EQ(cbCons, p.m);
    EXPECT_EQ(nV, p.n);
    EXPECT_EQ(nnzJ, p.nnzJ());
    EXPECT_EQ(nnzH, p.nnzH());

    std::vector<double> lo(p.n), up(p.n);
    ASSERT_EQ(ZV_get_var_lobnds_all(inst.ctx, lo.data()), 0);
    ASSERT_EQ(ZV_get_var_upbnds_all(inst.ctx, up.data()), 0);
    EXPECT_EQ(lo, p.xLo);
    EXPECT_EQ(up, p.xUp);
    if (p.m > 0) {
        std::vector<double> clo(p.m), cup(p.m);
        ASSERT_EQ(ZV_get_con_lobnds_all(inst.ctx, clo.data()), 0);
        ASSERT_EQ(ZV_get_con_upbnds_all(inst.ctx, cup.data()), 0);
        EXPECT_EQ(clo, p.cLo);
        EXPECT_EQ(cup, p.cUp);
    }
    /* Before a solve the primal getter reads the start values. */
    std::vector<double> x(p.n);
    ASSERT_EQ(ZV_get_var_primal_values_all(inst.ctx, x.data()), 0);
    EXPECT_EQ(x, p.x0);
}

/* ZV_solve checks the model before any algorithm runs; a refusal here (a
 * repeated Hessian entry, crossed bounds, a missing routine) would be a
 * fault of the collection, not of the algorithm. Three iterations at most:
 * this is about acceptance, not about solving. */
TEST_P(Build, SolveAcceptsTheModel)
{
    Problem p;
    ASSERT_TRUE(findProblem(GetParam(), &p));
    QuietInstance inst;
    ASSERT_EQ(buildZv(inst.ctx, p), 0) << inst.out.text;
    ASSERT_EQ(ZV_set_char_param_by_name(inst.ctx, "maxit", "3"), 0);
    ASSERT_EQ(ZV_set_char_param_by_name(inst.ctx, "outlev", "0"), 0);
    const int rc = ZV_solve(inst.ctx);
    for (int refused : {-204, -205, -500, -507, -508, -509, -510, -511, -512, -513, -514, -515, -521, -529})
        EXPECT_NE(rc, refused) << inst.out.text;
}

std::string caseName(const ::testing::TestParamInfo<std::string> &info)
{
    std::string s = info.param;
    for (char &ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(Collection, Build, ::testing::ValuesIn(buildCases()), caseName);

} // namespace
