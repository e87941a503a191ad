/* The outside LP libraries of the active-set method (act_lpsolver 2 and 3)
 * on the test stand-ins over Clp: the same models solved on each library
 * give the built-in solver's results; the loader's failures end the solve
 * with -501 after its lines; a library whose calls fail is never taken as
 * having solved the LP. */
#include <dlfcn.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "activeset/slqpLp.h"
#include "activeset/slqpLpLoad.h"
#include "slqpTestSupport.h"
#include "state/slqpState.h"

using namespace slqptest;

namespace {

struct Outcome {
    int rc = 0;
    int iters = 0;
    double obj = 0.0;
    std::vector<double> x, lambda;
    std::string text;
};

struct Setting {
    const char *name;
    int value;
};

const char *libraryOf(int lpsolver)
{
    return lpsolver == 2 ? ZV_TEST_CPLEX_PATH : ZV_TEST_QVRX_PATH;
}

void useLibrary(Instance &inst, int lpsolver, const char *path)
{
    inst.intOption("act_lpsolver", lpsolver);
    if (lpsolver == 2) inst.textOption("cplexlibname", path);
    if (lpsolver == 3) inst.textOption("quarvolibname", path);
}

Outcome solve(const std::string &name, int lpsolver, const std::vector<Setting> &settings)
{
    Instance inst(collectionProblem(name));
    for (const Setting &s : settings) inst.intOption(s.name, s.value);
    if (lpsolver != 1) useLibrary(inst, lpsolver, libraryOf(lpsolver));
    Outcome o;
    o.rc = ZV_solve(inst.ctx);
    const int n = inst.problem.n, m = inst.problem.m;
    o.x.assign(n, 0.0);
    o.lambda.assign(n + m, 0.0);
    int status = 0;
    EXPECT_EQ(ZV_get_solution(inst.ctx, &status, &o.obj, o.x.data(), o.lambda.data()), 0);
    EXPECT_EQ(ZV_get_number_iters(inst.ctx, &o.iters), 0);
    o.text = inst.out.text;
    return o;
}

struct SameResultCase {
    const char *problem;
    std::vector<Setting> settings;
};

class OutsideLpSameResults : public ::testing::TestWithParam<SameResultCase> {};

TEST_P(OutsideLpSameResults, LibrariesTwoAndThreeGiveTheBuiltInResult)
{
    const SameResultCase &c = GetParam();
    const Outcome builtIn = solve(c.problem, 1, c.settings);
    ASSERT_EQ(builtIn.rc, 0) << builtIn.text;
    for (int lpsolver : {2, 3}) {
        SCOPED_TRACE(lpsolver);
        const Outcome o = solve(c.problem, lpsolver, c.settings);
        EXPECT_EQ(o.rc, builtIn.rc) << o.text;
        EXPECT_EQ(o.iters, builtIn.iters);
        EXPECT_NEAR(o.obj, builtIn.obj, 1e-9 * std::max(1.0, std::fabs(builtIn.obj)));
        for (size_t j = 0; j < o.x.size(); ++j) EXPECT_NEAR(o.x[j], builtIn.x[j], 1e-8) << j;
        for (size_t k = 0; k < o.lambda.size(); ++k) EXPECT_NEAR(o.lambda[k], builtIn.lambda[k], 1e-7) << k;
        EXPECT_EQ(o.text.find("LP library call"), std::string::npos) << o.text;
    }
}

/* Inequalities and bounds (HS43, HS71), linear and nonlinear rows with the
 * dynamic switch that deletes the linear rows' elastic columns in place
 * (HS106, act_lppenalty 3), linear rows only in mode 2 (HS15 has none:
 * every row hard), an LP (no elastic columns, no trust box), and the
 * primal simplex throughout (act_lpalg 1). */
const SameResultCase kSameResultCases[] = {
    {"hs071", {{"hessopt", 1}}},
    {"hs043", {{"hessopt", 1}}},
    {"hs106", {{"hessopt", 1}, {"act_lppenalty", 3}}},
    {"hs106", {{"hessopt", 1}, {"act_lppenalty", 2}}},
    {"hs015", {{"hessopt", 1}, {"act_lppenalty", 2}}},
    {"lp-wyndor", {}},
    {"hs071", {{"hessopt", 1}, {"act_lpalg", 1}}},
};
INSTANTIATE_TEST_SUITE_P(Table, OutsideLpSameResults, ::testing::ValuesIn(kSameResultCases));

/* Lines of the captured output that are not empty. */
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

/* min x0^2 + x1^2 + x2^2  s.t.  x0 + x1 + x2 >= 1, x0 - x1 = 0 (linear, met
 * at the start) and x0^2 + x2^2 >= 0.5 (quadratic), from (1, 1, 1). */
void linearAndQuadraticRows(ZLV_context *ctx)
{
    int idx[3];
    ASSERT_EQ(ZV_add_vars(ctx, 3, idx), 0);
    ASSERT_EQ(ZV_add_cons(ctx, 3, idx), 0);
    const double lo[] = {1, 0, 0.5}, up[] = {ZV_INFBOUND, 0, ZV_INFBOUND}, x0[] = {1, 1, 1};
    ZV_set_con_lobnds_all(ctx, lo);
    ZV_set_con_upbnds_all(ctx, up);
    ZV_set_var_primal_init_values_all(ctx, x0);
    const int cons[] = {0, 0, 0, 1, 1}, vars[] = {0, 1, 2, 0, 1};
    const double coefs[] = {1, 1, 1, 1, -1};
    ASSERT_EQ(ZV_add_con_linear_struct(ctx, 5, cons, vars, coefs), 0);
    for (int j = 0; j < 3; ++j) ZV_add_obj_quadratic_term(ctx, j, j, 1.0);
    ZV_add_con_quadratic_term(ctx, 2, 0, 0, 1.0);
    ZV_add_con_quadratic_term(ctx, 2, 2, 2, 1.0);
}

TEST(OutsideLpSwitch, LinearRowsLoseTheirElasticColumnsInTheLibrarysModel)
{
    /* Under the dynamic rule the LP stops penalising the linear rows once
     * they hold: the library's model then has the mode-2 columns exactly
     * (n + one for the quadratic inequality row), and every library gives
     * the built-in solver's solution. */
    std::vector<double> x1;
    int iters1 = 0;
    for (int lpsolver : {1, 2, 3}) {
        SCOPED_TRACE(lpsolver);
        Instance inst(linearAndQuadraticRows);
        inst.intOption("hessopt", 1);
        inst.intOption("act_lppenalty", 3);
        inst.intOption("presolve", 0);       /* the linear rows stay rows */
        inst.intOption("ncvx_qcqp_init", 0); /* and the start point (1, 1, 1) meets them */
        if (lpsolver != 1) useLibrary(inst, lpsolver, libraryOf(lpsolver));
        ASSERT_EQ(ZV_solve(inst.ctx), 0) << inst.out.text;
        const ZLV_slqp_state &s = inst.ctx->slqp;
        ASSERT_EQ(s.slqpLpPenaltyMode, 2) << inst.out.text;
        EXPECT_EQ(s.slqpNumLpCols, 3 + 1);
        std::vector<double> x(inst.ctx->app_x, inst.ctx->app_x + 3);
        int iters = 0;
        ZV_get_number_iters(inst.ctx, &iters);
        if (lpsolver == 1) {
            x1 = x;
            iters1 = iters;
        } else {
            EXPECT_EQ(iters, iters1);
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(x[j], x1[j], 1e-9);
        }
        if (lpsolver == 3) {
            ASSERT_NE(inst.ctx->slqpQuarvoProb, nullptr);
            int64_t cols = -1;
            ASSERT_EQ(inst.ctx->lpFunctions.quarvo.QVRXgetintattrib64(inst.ctx->slqpQuarvoProb, 1214, &cols), 0);
            EXPECT_EQ(cols, s.slqpNumLpCols);
        }
    }
}

TEST(OutsideLpMultipliers, MultiplierLpGivesTheBuiltInMultipliers)
{
    /* The multiplier LP at the start point of HS71 and of the model with
     * linear and quadratic rows, on each library: the multipliers and the
     * bound sides are the built-in solver's. */
    struct Case {
        const char *what;
        std::function<Instance *()> make;
    } cases[] = {
        {"hs071", [] { return new Instance(collectionProblem("hs071")); }},
        {"linear and quadratic rows", [] { return new Instance(linearAndQuadraticRows); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> lambda1;
        std::vector<int32_t> sides1;
        for (int lpsolver : {1, 2, 3}) {
            SCOPED_TRACE(lpsolver);
            std::unique_ptr<Instance> inst(c.make());
            inst->intOption("hessopt", 1);
            inst->intOption("ncvx_qcqp_init", 0);
            if (lpsolver != 1) useLibrary(*inst, lpsolver, libraryOf(lpsolver));
            inst->prepare();
            ASSERT_EQ(inst->init(), 1) << inst->out.text;
            ZLV_slqp_state &s = inst->ctx->slqp;
            const int32_t m = s.slqpNumRows, n = inst->ctx->pre_n;
            std::fill(s.slqpLambda, s.slqpLambda + m + n, 123.0);
            ASSERT_EQ(inst->guarded([&] {
                slqpSolveLP2(inst->ctx, s.slqpRangeWork);
                return 0;
            }),
                      0);
            std::vector<double> lambda(s.slqpLambda, s.slqpLambda + m + n);
            std::vector<int32_t> sides(s.slqpBoundWorkSet, s.slqpBoundWorkSet + n);
            for (double l : lambda) EXPECT_NE(l, 123.0); /* every multiplier came from the LP */
            if (lpsolver == 1) {
                lambda1 = lambda;
                sides1 = sides;
                continue;
            }
            EXPECT_EQ(sides, sides1);
            for (size_t k = 0; k < lambda.size(); ++k) EXPECT_NEAR(lambda[k], lambda1[k], 1e-9) << k;
            EXPECT_EQ(inst->out.text.find("LP library call"), std::string::npos) << inst->out.text;
        }
    }
}

TEST(OutsideLpLoad, LibraryLackingOneFunctionEndsWithMinus501AfterTheLoaderLine)
{
    struct Case {
        int lpsolver;
        const char *path;
        const char *missing;
    } cases[] = {{2, ZV_TEST_CPLEX_NOGETX_PATH, "CPXLgetx"}, {3, ZV_TEST_QVRX_NOLOADBASIS_PATH, "QVRXloadbasis"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.missing);
        Instance inst(collectionProblem("hs071"));
        useLibrary(inst, c.lpsolver, c.path);
        inst.intOption("outlev", 0);
        inst.out.text.clear();
        /* outlev 0 prints nothing, the code still says why. */
        EXPECT_EQ(ZV_solve(inst.ctx), ZLV_RC_LP_SOLVER_ERR);
        EXPECT_EQ(inst.out.text, "");
        inst.intOption("outlev", 1);
        inst.out.text.clear();
        EXPECT_EQ(ZV_solve(inst.ctx), ZLV_RC_LP_SOLVER_ERR);
        const std::vector<std::string> all = lines(inst.out.text);
        size_t at = all.size();
        for (size_t k = 0; k < all.size(); ++k)
            if (all[k].find(c.missing) != std::string::npos) at = k;
        ASSERT_LT(at, all.size()) << inst.out.text;
        /* The loader's own text is the one line the load prints; the group
         * stays unloaded, so the second solve looked it up again. */
        EXPECT_NE(all[at].find("undefined symbol"), std::string::npos) << all[at];
        EXPECT_EQ(inst.ctx->lpFunctions.cplexLoaded + inst.ctx->lpFunctions.quarvoLoaded, 0);
        EXPECT_EQ(inst.out.text.find("ERROR: Failed to load"), std::string::npos);
    }
}

TEST(OutsideLpLoad, FilesThatCannotBeOpenedPrintTheLoaderLines)
{
    /* The second library: this program's library path holds a fallback of
     * the first (see MissingNamedFileFallsBackToTheFirstNameThatOpens), and
     * the CPLEX lines differ from these only in their text. */
    struct Case {
        int lpsolver;
        std::string name;
        std::vector<std::string> expected; /* lines after the empty one, in order */
    };
    const std::string hostile = "/nonexistent/%s%n%d.so";
    const std::string tooLong = "/tmp/" + std::string(kSlqpLpLibNameMax + 10, 'a') + ".so";
    const Case cases[] = {
        {3, hostile, {"ERROR: Failed to load QUARVO library '" + hostile + "', error '" + hostile}},
        {3, "", {"ERROR: Failed to load QUARVO library, error 'libqvrx.so", "       Tried libqvrx.so"}},
        /* The line is cut at the output routine's 1024 characters. */
        {3, tooLong, {"ERROR: Failed to load QUARVO library '" + tooLong.substr(0, 900)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.substr(0, 40));
        Instance inst(collectionProblem("hs071"));
        useLibrary(inst, c.lpsolver, c.name.c_str());
        inst.out.text.clear();
        EXPECT_EQ(ZV_solve(inst.ctx), ZLV_RC_LP_SOLVER_ERR);
        const std::string &t = inst.out.text;
        size_t at = t.find("\nERROR: Failed to load");
        ASSERT_NE(at, std::string::npos) << t;
        for (const std::string &line : c.expected) {
            const size_t next = t.find(line, at);
            EXPECT_NE(next, std::string::npos) << line << "\n" << t;
            if (next != std::string::npos) at = next;
        }
    }
}

TEST(OutsideLpLoad, MissingNamedFileFallsBackToTheFirstNameThatOpens)
{
    /* libcplex1260.so (a copy of the test stand-in) lies on this program's
     * library path, none of the eight names before it does: the load takes
     * it without a word. */
#ifdef __SANITIZE_ADDRESS__
    /* The address sanitizer's dlopen wrapper becomes the caller whose
     * library path the loader searches, so this program's is not. */
    GTEST_SKIP() << "bare names are searched on the sanitizer runtime's path";
#endif
    for (const char *name : {"/nonexistent/libcplex.so", ""}) {
        SCOPED_TRACE(name);
        Instance inst(collectionProblem("hs071"));
        inst.intOption("hessopt", 1);
        useLibrary(inst, 2, name);
        inst.out.text.clear();
        ASSERT_EQ(ZV_solve(inst.ctx), 0) << inst.out.text;
        EXPECT_EQ(inst.out.text.find("Failed to load"), std::string::npos);
        Dl_info info{};
        ASSERT_NE(dladdr(reinterpret_cast<void *>(inst.ctx->lpFunctions.cplex.CPXLlpopt), &info), 0);
        EXPECT_NE(std::string(info.dli_fname).find("cplexFallback/libcplex1260.so"), std::string::npos)
            << info.dli_fname;
    }
}

TEST(OutsideLpLoad, SecondSolveKeepsTheLoadedTable)
{
    for (int lpsolver : {2, 3}) {
        Instance inst(collectionProblem("hs071"));
        inst.intOption("hessopt", 1);
        useLibrary(inst, lpsolver, libraryOf(lpsolver));
        ASSERT_EQ(ZV_solve(inst.ctx), 0) << inst.out.text;
        const LPSolverFunctions first = inst.ctx->lpFunctions;
        EXPECT_EQ(first.cplexLoaded + first.quarvoLoaded, 1);
        /* Even a name that no longer opens is not looked at again. */
        useLibrary(inst, lpsolver, "/nonexistent/lib.so");
        ASSERT_EQ(ZV_solve(inst.ctx), 0) << inst.out.text;
        EXPECT_EQ(inst.ctx->lpFunctions.cplexLibrary, first.cplexLibrary);
        EXPECT_EQ(inst.ctx->lpFunctions.quarvoLibrary, first.quarvoLibrary);
    }
}

TEST(OutsideLpLoad, EveryInitialisationOfTheLibraryIsFreedAgain)
{
    (void)solve("hs071", 3, {{"hessopt", 1}});
    /* The same file as the solver loaded: its counter is shared. */
    void *h = dlopen(ZV_TEST_QVRX_PATH, RTLD_LAZY);
    ASSERT_NE(h, nullptr);
    using CreateFn = int (*)(void **);
    auto create = reinterpret_cast<CreateFn>(dlsym(h, "QVRXcreateprob"));
    ASSERT_NE(create, nullptr);
    void *prob = nullptr;
    EXPECT_EQ(create(&prob), 2); /* not initialised */
    dlclose(h);
}

TEST(OutsideLpLoad, FailingLibraryCallsAreNeverASolvedLp)
{
    /* Every optimisation of this library fails with code 1001: each LP
     * solve is reported and counts as a solver error (status 3), never as
     * an LP solution. The method may still reach a point that passes its
     * own first-order tests without LP steps; then that point must be the
     * true solution. */
    Instance inst(collectionProblem("hs071"));
    inst.intOption("hessopt", 1);
    useLibrary(inst, 2, ZV_TEST_CPLEX_BADOPT_PATH);
    const int rc = ZV_solve(inst.ctx);
    EXPECT_NE(inst.out.text.find("WARNING: LP library call CPXLlpopt failed with code 1001; the LP solve counts as "
                                 "failed.\n"),
              std::string::npos)
        << inst.out.text;
    EXPECT_EQ(inst.ctx->slqp.slqpLpStatus, SLQP_LP_ERROR);
    EXPECT_EQ(inst.ctx->slqp.slqpLpObjValue, 0.0);
    if (rc == 0) {
        double obj = 0;
        int status = 0;
        std::vector<double> x(4);
        ASSERT_EQ(ZV_get_solution(inst.ctx, &status, &obj, x.data(), nullptr), 0);
        EXPECT_NEAR(obj, inst.problem.fstar, 1e-6 * inst.problem.fstar);
    }
}

} // namespace
