/* nlpbb_run.cpp -- solving test models with the parallel branch and bound. */
#include "nlpbb_run.h"

#include <gtest/gtest.h>
#include <sstream>

#include "context/zlvContext.h"

namespace nlpbb_test {
namespace {

// Solves a mixed-integer model with set options and gathers what the tests compare into a
// RunResult. run_model and run_mps each obtain a context and pass it to run_instance, which
// captures the printed text, solves, reads the results back and cuts the node log out of that
// text. Two such results can then go to expect_same_run.
int capture(const char *text, void *user)
{
    static_cast<std::string *>(user)->append(text);
    return 0;
}

} // namespace

void expect_same_run(const RunResult &a, const RunResult &b, const std::string &what)
{
    EXPECT_EQ(a.rc, b.rc) << what;
    // Exact comparison, with no tolerance: a difference in the last bit already fails.
    EXPECT_EQ(a.obj, b.obj) << what;
    EXPECT_EQ(a.x, b.x) << what;
    EXPECT_EQ(a.nodes, b.nodes) << what;
    EXPECT_EQ(a.bound, b.bound) << what;
    EXPECT_EQ(a.node_log, b.node_log) << what;
}

std::vector<std::string> node_log_lines(const std::string &output, bool with_time)
{
    std::vector<std::string> lines;
    std::istringstream in(output);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!inside) {
            // The rule line itself is not kept; output without one gives an empty log.
            inside = line.rfind("   ---------------", 0) == 0;
            continue;
        }
        if (line.empty()) break;
        // Times vary between runs and would break the exact comparison; lines under ten characters
        // stay whole.
        if (with_time && line.size() >= 10) line.resize(line.size() - 10);
        lines.push_back(line);
    }
    return lines;
}

RunResult run_instance(ZLV_context *ctx, int threads, const std::vector<Option> &options)
{
    RunResult r;
    ZV_set_puts_callback(ctx, capture, &r.output);
    EXPECT_EQ(ZV_set_int_param_by_name(ctx, "outlev", 1), 0);
    EXPECT_EQ(ZV_set_int_param_by_name(ctx, "mip_method", 1), 0);
    EXPECT_EQ(ZV_set_int_param_by_name(ctx, "mip_numthreads", threads), 0);
    // Applied after the three settings above, so an option can replace them. Without is_double the
    // value is truncated: 0.5 is passed as 0.
    for (const Option &o : options) {
        const int rc = o.is_double ? ZV_set_double_param_by_name(ctx, o.name.c_str(), o.value)
                                   : ZV_set_int_param_by_name(ctx, o.name.c_str(), static_cast<int>(o.value));
        EXPECT_EQ(rc, 0) << o.name;
    }
    int n = 0;
    ZV_get_number_vars(ctx, &n);
    r.x.assign(static_cast<size_t>(n), 0.0);
    r.rc = ZV_solve(ctx);
    ZV_get_obj_value(ctx, &r.obj);
    ZV_get_var_primal_values_all(ctx, r.x.data());
    r.have_incumbent = ctx->mipHaveIncumbent;
    ZV_get_mip_number_nodes(ctx, &r.nodes);
    ZV_get_mip_relaxation_bnd(ctx, &r.bound);
    // Read after the options are applied, since this level decides whether the time column is cut.
    int level = 2;
    ZV_get_int_param_by_name(ctx, "mip_outlevel", &level);
    r.node_log = node_log_lines(r.output, level >= 2);
    return r;
}

RunResult run_model(const minlpsuite::Model &model, int threads, const std::vector<Option> &options)
{
    minlpsuite::Instance inst;
    EXPECT_EQ(minlpsuite::build(model, inst), 0) << model.name;
    return run_instance(inst.ctx, threads, options);
}

RunResult run_mps(const std::string &path, int threads, const std::vector<Option> &options)
{
    ZLV_context *ctx = nullptr;
    EXPECT_EQ(ZV_new(&ctx), 0);
    // Quiet while loading, as no capture is installed yet; run_instance raises outlev to 1.
    ZV_set_int_param_by_name(ctx, "outlev", 0);
    EXPECT_EQ(ZV_load_mps_file(ctx, path.c_str()), 0) << path;
    RunResult r = run_instance(ctx, threads, options);
    ZV_free(&ctx);
    return r;
}

} // namespace nlpbb_test
