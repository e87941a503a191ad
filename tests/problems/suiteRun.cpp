/* suiteRun.cpp -- the solve the suite tests share, and their checks of an
 * optimal end. */
#include "suiteRun.h"

#include <gtest/gtest.h>

#include "problemSet.h"

namespace {

// Drives one solve and keeps its return code, iteration count and objective in the SuiteRun; the
// two expect functions then judge the code and the objective. The problem must be loaded into ctx
// before solve is called.
const char *const kTight[][2] = {
    {"opttol", "1e-8"}, {"opttol_abs", "1e-8"}, {"feastol", "1e-8"}, {"feastol_abs", "1e-8"}};

} // namespace

SuiteRun::SuiteRun()
{
    // EXPECT, since an ASSERT cannot return from a constructor.
    EXPECT_EQ(ZV_new(&ctx), 0);
}

SuiteRun::~SuiteRun()
{
    ZV_free(&ctx);
}

void SuiteRun::option(const std::string &name, const std::string &value)
{
    EXPECT_EQ(ZV_set_char_param_by_name(ctx, name.c_str(), value.c_str()), 0) << name << "=" << value;
}

void SuiteRun::solve(const char *algorithm, const SuiteOptions &options, bool tight)
{
    // Capturing starts before the first option is set, so that out.text, printed when rc is not 0,
    // would also hold messages from that stage.
    ZV_set_puts_callback(ctx, &CapturedOutput::callback, &out);
    option("outlev", "1");
    option("algorithm", algorithm);
    if (tight)
        for (const auto &kv : kTight) option(kv[0], kv[1]);
    for (const auto &[name, value] : options) option(name, value);
    rc = ZV_solve(ctx);
    ZV_get_number_iters(ctx, &iterations);
    ZV_get_obj_value(ctx, &obj);
}

void expectPublishedOptimum(const SuiteRun &run, double fstar)
{
    EXPECT_EQ(run.rc, 0) << run.out.text;
    EXPECT_TRUE(zvproblems::agreesWith(run.obj, fstar, 1e-6)) << run.obj << " vs published " << fstar;
}

void expectOptimumAt(const SuiteRun &run, double value)
{
    EXPECT_EQ(run.rc, 0) << run.out.text;
    EXPECT_TRUE(zvproblems::agreesWith(run.obj, value, 1e-6)) << run.obj;
}
