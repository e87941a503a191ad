/* bbBench.cpp -- the parallel NLP branch and bound (mip_method 1) on the
 * larger mixed-integer samples shipped with CoinUtils: nodes, wall time
 * and speed-up over one thread for 1, 2, 4 and 8 threads; then the classic
 * branch and bound (mip_method 4) on the same model, its time over the
 * parallel method's at one thread and at its best thread count. The classic
 * run stops at mip_maxtime_real, 600 s unless given.
 *
 *   bbBench [model ...] [option=value ...]
 *   bbBench first [model ...] [option=value ...]
 *
 * The second form compares, on one thread, the nodes processed when the
 * first incumbent appeared without and with the heuristic tasks (feasibility
 * pump, MPEC, the five diving rules, RENS, RINS, local branching, mutation).
 *
 * Models are names in /usr/share/coin/Data/Sample (default: p0033 p0201
 * lseu p0548) or paths to MPS files; options are set by name on every run
 * (integer when the value has no '.', else double). */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "api/zelvio.h"

namespace {

struct Run {
    int rc = 0;
    double obj = 0.0;
    int nodes = 0;
    double seconds = 0.0;
};

/* Options by name: integer when the value has neither '.' nor 'e', else
 * double. */
void set_options(ZLV_context *ctx, const std::vector<std::pair<std::string, std::string>> &options)
{
    for (const auto &o : options) {
        if (o.second.find('.') == std::string::npos && o.second.find('e') == std::string::npos)
            ZV_set_int_param_by_name(ctx, o.first.c_str(), std::atoi(o.second.c_str()));
        else
            ZV_set_double_param_by_name(ctx, o.first.c_str(), std::atof(o.second.c_str()));
    }
}

/* The timed solve of a loaded model into r; the context is freed. */
void solve_and_free(ZLV_context *ctx, Run &r)
{
    const auto start = std::chrono::steady_clock::now();
    r.rc = ZV_solve(ctx);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ZV_get_obj_value(ctx, &r.obj);
    ZV_get_mip_number_nodes(ctx, &r.nodes);
    ZV_free(&ctx);
}

Run solve(const std::string &path, int threads, const std::vector<std::pair<std::string, std::string>> &options,
          int method = 1)
{
    Run r;
    ZLV_context *ctx = nullptr;
    if (ZV_new(&ctx) != 0) return r;
    ZV_set_int_param_by_name(ctx, "outlev", 0);
    if (ZV_load_mps_file(ctx, path.c_str()) != 0) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        ZV_free(&ctx);
        r.rc = 1;
        return r;
    }
    ZV_set_int_param_by_name(ctx, "mip_method", method);
    ZV_set_int_param_by_name(ctx, "mip_numthreads", threads);
    if (method == 4) ZV_set_double_param_by_name(ctx, "mip_maxtime_real", 600.0);
    set_options(ctx, options);
    solve_and_free(ctx, r);
    return r;
}

/* Nodes processed at the first logged time stamp that had an incumbent. */
int first_incumbent_callback(ZLV_context *ctx, const double *, const double *, void *user)
{
    int &first = *static_cast<int *>(user);
    double obj = 0.0;
    if (first < 0 && ZV_get_mip_incumbent_obj(ctx, &obj) == 0) ZV_get_mip_number_nodes(ctx, &first);
    return 0;
}

int first_incumbent(const std::string &path, bool heuristics, std::vector<std::pair<std::string, std::string>> options,
                    Run &r)
{
    const char *value = heuristics ? "1" : "0";
    options.insert(options.begin(), {{"mip_heuristic_feaspump", value}, {"mip_heuristic_mpec", value},
                                     {"mip_heuristic_diving", heuristics ? "31" : "0"},
                                     {"mip_heuristic_lns", heuristics ? "15" : "0"}});
    int first = -1;
    ZLV_context *ctx = nullptr;
    if (ZV_new(&ctx) != 0) return -1;
    ZV_set_int_param_by_name(ctx, "outlev", 0);
    if (ZV_load_mps_file(ctx, path.c_str()) != 0) {
        ZV_free(&ctx);
        r.rc = 1;
        return -1;
    }
    ZV_set_int_param_by_name(ctx, "mip_method", 1);
    ZV_set_int_param_by_name(ctx, "mip_numthreads", 1);
    set_options(ctx, options);
    ZV_set_mip_node_callback(ctx, first_incumbent_callback, &first);
    solve_and_free(ctx, r);
    return first;
}

int compare_first_incumbent(const std::vector<std::string> &models,
                            const std::vector<std::pair<std::string, std::string>> &options)
{
    std::printf("%-10s %-10s %6s %16s %9s %12s %10s\n", "model", "heuristics", "rc", "objective", "nodes",
                "first inc.", "time (s)");
    for (const std::string &m : models) {
        const std::string path = m.find('/') == std::string::npos ? "/usr/share/coin/Data/Sample/" + m + ".mps" : m;
        for (bool heuristics : {false, true}) {
            Run r;
            const int first = first_incumbent(path, heuristics, options, r);
            std::printf("%-10s %-10s %6d %16.8g %9d %12d %10.3f\n", m.c_str(), heuristics ? "on" : "off", r.rc, r.obj,
                        r.nodes, first, r.seconds);
            std::fflush(stdout);
        }
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const bool first_mode = argc > 1 && std::strcmp(argv[1], "first") == 0;
    if (first_mode) {
        --argc;
        ++argv;
    }
    std::vector<std::string> models;
    std::vector<std::pair<std::string, std::string>> options;
    for (int i = 1; i < argc; ++i) {
        const char *eq = std::strchr(argv[i], '=');
        if (eq != nullptr) options.emplace_back(std::string(argv[i], static_cast<size_t>(eq - argv[i])), std::string(eq + 1));
        else models.emplace_back(argv[i]);
    }
    if (models.empty()) models = {"p0033", "p0201", "lseu", "p0548"};
    if (first_mode) return compare_first_incumbent(models, options);
    std::printf("%-10s %7s %6s %16s %9s %10s %8s\n", "model", "threads", "rc", "objective", "nodes", "time (s)",
                "speed-up");
    for (const std::string &m : models) {
        const std::string path = m.find('/') == std::string::npos ? "/usr/share/coin/Data/Sample/" + m + ".mps" : m;
        double base = 0.0, best = 0.0;
        for (int threads : {1, 2, 4, 8}) {
            const Run r = solve(path, threads, options);
            if (threads == 1) base = best = r.seconds;
            best = std::min(best, r.seconds);
            std::printf("%-10s %7d %6d %16.8g %9d %10.3f %8.2f\n", m.c_str(), threads, r.rc, r.obj, r.nodes,
                        r.seconds, r.seconds > 0.0 ? base / r.seconds : 0.0);
            std::fflush(stdout);
        }
        const Run c = solve(path, 1, options, 4);
        std::printf("%-10s %7s %6d %16.8g %9d %10.3f   classic/parallel: %.1fx at 1 thread, %.1fx at the best\n",
                    m.c_str(), "classic", c.rc, c.obj, c.nodes, c.seconds, base > 0.0 ? c.seconds / base : 0.0,
                    best > 0.0 ? c.seconds / best : 0.0);
        std::fflush(stdout);
    }
    return 0;
}
