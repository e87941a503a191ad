/* zvRun.cpp -- our side of the benchmark: the public API only, as a user
 * program would call it. */
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "benchTypes.h"

namespace ipmbench {
namespace {

/* Silent unless IPMBENCH_OURS_PRINT names an output level: then the log
 * goes to standard error. */
int quiet(const char *text, void *)
{
    if (std::getenv("IPMBENCH_OURS_PRINT") != nullptr) std::fputs(text, stderr);
    return 0;
}

// Codes fall into bands of a hundred. The exact tests for -400 and -410 must precede their band:
// -410 gives "iteration limit", -401 gives "limit".
const char *statusWord(int rc)
{
    if (rc == 0) return "optimal";
    if (rc <= -100 && rc > -200) return "feasible";
    if (rc <= -200 && rc > -300) return "infeasible";
    if (rc <= -300 && rc > -400) return "unbounded";
    if (rc == -400 || rc == -410) return "iteration limit";
    if (rc <= -400 && rc > -500) return "limit";
    if (rc == -600) return "no algorithm";
    return "failed";
}

/* Options, then the solve, timed alone. */
SolveResult run(ZLV_context *ctx, const Settings &s, int buildRc)
{
    SolveResult r;
    // A refused option is reported on standard error and the solve still goes ahead.
    auto set = [&](const char *name, const std::string &value) {
        if (ZV_set_char_param_by_name(ctx, name, value.c_str()) != 0)
            std::fprintf(stderr, "ipmBench: our solver refused option %s %s\n", name, value.c_str());
    };
    // A model that failed to build is never solved; its build code becomes the status.
    if (buildRc != 0) {
        r.status = buildRc;
        std::snprintf(r.statusText, sizeof r.statusText, "model refused (%d)", buildRc);
        return r;
    }
    char number[32];
    const char *level = std::getenv("IPMBENCH_OURS_PRINT");
    set("outlev", level != nullptr ? level : "0");
    set("algorithm", s.algorithm);
    set("gradopt", "1");
    set("hessopt", "1");
    // Seventeen significant digits carry a double through text unchanged. The one relative
    // tolerance serves both optimality and feasibility.
    std::snprintf(number, sizeof number, "%.17g", s.tol);
    set("opttol", number);
    set("feastol", number);
    std::snprintf(number, sizeof number, "%.17g", s.absFeas);
    set("feastol_abs", number);
    std::snprintf(number, sizeof number, "%.17g", s.absOpt);
    set("opttol_abs", number);
    set("maxit", std::to_string(s.maxit));
    // Applied last, so a --opt setting overrides the defaults above.
    for (const auto &[name, value] : s.extra) set(name.c_str(), value);

    // Reset and read enclose the solve call, so the count is that of this solve alone.
    resetFactorizationCount();
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = ZV_solve(ctx);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.factorizations = factorizationsSinceReset();
    r.status = rc;
    // Only 0 counts as solved; a "feasible" end such as -100 does not.
    r.solved = rc == 0;
    std::snprintf(r.statusText, sizeof r.statusText, "%s (%d)", statusWord(rc), rc);
    // The results are read from the context, so the callers free it only after run returns.
    ZV_get_number_iters(ctx, &r.iterations);
    ZV_get_number_FC_evals(ctx, &r.evaluations);
    r.cgIterations = ZLV_get_number_cg_iters(ctx);
    ZV_get_obj_value(ctx, &r.objective);
    return r;
}

} // namespace

SolveResult solveZv(const zvproblems::Problem &p, const Settings &s)
{
    ZLV_context *ctx = nullptr;
    if (ZV_new(&ctx) != 0) return SolveResult{};
    ZV_set_puts_callback(ctx, quiet, nullptr);
    // The model is built while run's arguments are evaluated, before options are set, and its
    // return code travels along as buildRc.
    SolveResult r = run(ctx, s, zvproblems::buildZv(ctx, p));
    ZV_free(&ctx);
    return r;
}

// The library's own reader loads the file here, so n and m are not filled in; runTable then takes
// them from Ipopt's result.
SolveResult solveZvMps(const std::string &path, const Settings &s)
{
    ZLV_context *ctx = nullptr;
    if (ZV_new(&ctx) != 0) return SolveResult{};
    ZV_set_puts_callback(ctx, quiet, nullptr);
    SolveResult r = run(ctx, s, ZV_load_mps_file(ctx, path.c_str()));
    ZV_free(&ctx);
    return r;
}

} // namespace ipmbench
