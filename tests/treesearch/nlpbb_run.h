/* nlpbb_run.h -- one solve of a mixed-integer model with the parallel
 * branch and bound (mip_method 1), and what the tests compare between runs:
 * the return code, the result point bit for bit, and the node log. */
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "api/zelvio.h"
#include "minlpSuite.h"

namespace nlpbb_test {

struct RunResult {
    int rc = 1;
    double obj = 0.0;
    std::vector<double> x;
    int have_incumbent = 0;
    int nodes = -1;
    double bound = 0.0;
    std::string output;
    /* The node log lines without their time column. */
    std::vector<std::string> node_log;
};

/* Options set by name before the solve (mip_method 1 and the thread count
 * are set by run()). */
struct Option {
    std::string name;
    double value;
    bool is_double = false;
};

/* Expects two runs to agree to the bit: return code, objective, point,
 * node count, bound and node log; what names the case in a failure. */
void expect_same_run(const RunResult &a, const RunResult &b, const std::string &what);

/* The node log from a captured output: the lines after the header's rule up
 * to the first empty line, each cut before its time column (the last ten
 * characters) when with_time is set. */
std::vector<std::string> node_log_lines(const std::string &output, bool with_time);

/* Builds through `build` (which fills ctx), sets the options, solves. */
RunResult run_instance(ZLV_context *ctx, int threads, const std::vector<Option> &options);
RunResult run_model(const minlpsuite::Model &model, int threads, const std::vector<Option> &options = {});
/* An MPS sample of /usr/share/coin/Data/Sample. */
RunResult run_mps(const std::string &path, int threads, const std::vector<Option> &options = {});

} // namespace nlpbb_test
