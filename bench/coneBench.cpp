/* coneBench.cpp -- scalable second-order-cone programs solved by the
 * interior-point method with the cones handled as cones (bar_conic_enable
 * 1) and reformulated as quadratics (0), printing iterations, times and
 * their ratios.
 *
 *   coneBench [--sizes 1000,10000,100000] [--only weber,project,portfolio]
 *             [--threads T] [--mode both|on|off] [--verbose] [--opt NAME=INT]...
 *
 * Problems (N the size):
 *   weber      min sum_i t_i s.t. ||x - p_i|| <= t_i: N cones of dimension 3
 *              coupled through the one point x (the Fermat-Weber point);
 *   project    min sum_i t_i s.t. ||y_i - p_i|| <= t_i, ||y_i|| <= 1: 2N
 *              independent cones, the sites projected onto the unit disk;
 *   portfolio  max mu'x s.t. 1'x = 1, ||(F'x, d.x)|| <= 0.2, x >= 0 with
 *              N assets and 10 factors: one cone of dimension N + 11.
 * --threads sets conic_numthreads for the runs with cones. */
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "api/zelvio.h"

namespace {

struct Run {
    int rc = 0, iters = 0;
    double obj = NAN, seconds = 0.0;
};

/* A fixed pseudo-random sequence, the same on every machine. */
struct Lcg {
    unsigned long long s = 12345;
    double next()
    {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(s >> 11) / 9007199254740992.0;
    }
};

bool verbose = false;
std::vector<std::pair<std::string, int>> extraOptions;

int quiet(const char *text, void *)
{
    if (verbose) std::fputs(text, stdout);
    return 0;
}

ZLV_context *fresh(int n, int m)
{
    ZLV_context *ctx = nullptr;
    if (ZV_new(&ctx) != 0) return nullptr;
    ZV_set_puts_callback(ctx, quiet, nullptr);
    std::vector<int> idx(static_cast<size_t>(std::max(n, m)) + 1);
    ZV_add_vars(ctx, n, idx.data());
    if (m > 0) ZV_add_cons(ctx, m, idx.data());
    std::vector<double> lo(static_cast<size_t>(n), -ZV_INFBOUND);
    ZV_set_var_lobnds_all(ctx, lo.data());
    return ctx;
}

/* ||(x0 - a, x1 - b)|| - t <= 0 as constraint i. */
void distance(ZLV_context *ctx, int i, int x0, int x1, double a, double b, int t)
{
    const int coords[] = {0, 1}, cols[] = {x0, x1};
    const double ones[] = {1.0, 1.0}, shift[] = {-a, -b};
    ZV_add_con_linear_term(ctx, i, t, -1.0);
    ZV_set_con_upbnd(ctx, i, 0.0);
    ZV_add_con_L2norm(ctx, i, 2, 2, coords, cols, ones, shift);
}

ZLV_context *weber(long long N)
{
    const int n = static_cast<int>(N) + 2, m = static_cast<int>(N);
    ZLV_context *ctx = fresh(n, m);
    Lcg r;
    for (int i = 0; i < m; ++i) {
        ZV_add_obj_linear_term(ctx, 2 + i, 1.0);
        distance(ctx, i, 0, 1, 10.0 * r.next(), 10.0 * r.next(), 2 + i);
    }
    return ctx;
}

ZLV_context *project(long long N)
{
    /* Variables: y_i (2 each), then t_i. */
    const int P = static_cast<int>(N), n = 3 * P, m = 2 * P;
    ZLV_context *ctx = fresh(n, m);
    Lcg r;
    for (int i = 0; i < P; ++i) {
        const int t = 2 * P + i;
        ZV_add_obj_linear_term(ctx, t, 1.0);
        distance(ctx, i, 2 * i, 2 * i + 1, 4.0 * r.next() - 2.0, 4.0 * r.next() - 2.0, t);
        const int coords[] = {0, 1}, cols[] = {2 * i, 2 * i + 1};
        const double ones[] = {1.0, 1.0};
        ZV_set_con_upbnd(ctx, P + i, 1.0);
        ZV_add_con_L2norm(ctx, P + i, 2, 2, coords, cols, ones, nullptr);
    }
    return ctx;
}

ZLV_context *portfolio(long long N)
{
    const int n = static_cast<int>(N), k = 10;
    ZLV_context *ctx = fresh(n, 2);
    Lcg r;
    std::vector<double> zero(static_cast<size_t>(n), 0.0);
    ZV_set_var_lobnds_all(ctx, zero.data());
    std::vector<int> vars(static_cast<size_t>(n));
    std::vector<double> ones(static_cast<size_t>(n), 1.0), negMu(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) {
        vars[static_cast<size_t>(j)] = j;
        negMu[static_cast<size_t>(j)] = -(0.05 + 0.1 * r.next());
    }
    ZV_add_obj_linear_struct(ctx, n, vars.data(), negMu.data());
    ZV_add_con_linear_struct_one(ctx, n, 0, vars.data(), ones.data());
    ZV_set_con_eqbnd(ctx, 0, 1.0);
    std::vector<int> coords, cols;
    std::vector<double> coefs;
    for (int j = 0; j < n; ++j) {
        for (int f = 0; f < k; ++f) {
            coords.push_back(f);
            cols.push_back(j);
            coefs.push_back(0.2 * r.next() - 0.1);
        }
        coords.push_back(k + j);
        cols.push_back(j);
        coefs.push_back(0.1 + 0.2 * r.next());
    }
    ZV_set_con_upbnd(ctx, 1, 0.2);
    ZV_add_con_L2norm(ctx, 1, k + n, static_cast<int64_t>(coefs.size()), coords.data(), cols.data(), coefs.data(),
                      nullptr);
    return ctx;
}

Run solve(ZLV_context *(*build)(long long), long long N, int conic, int threads)
{
    Run run;
    ZLV_context *ctx = build(N);
    if (ctx == nullptr) {
        run.rc = -503;
        return run;
    }
    ZV_set_int_param_by_name(ctx, "bar_conic_enable", conic);
    ZV_set_int_param_by_name(ctx, "algorithm", 1);
    if (conic == 1 && threads > 0) ZV_set_int_param_by_name(ctx, "conic_numthreads", threads);
    for (const auto &o : extraOptions) ZV_set_int_param_by_name(ctx, o.first.c_str(), o.second);
    const auto start = std::chrono::steady_clock::now();
    run.rc = ZV_solve(ctx);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ZV_get_number_iters(ctx, &run.iters);
    ZV_get_obj_value(ctx, &run.obj);
    ZV_free(&ctx);
    return run;
}

std::vector<std::string> split(const char *text)
{
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty()) out.push_back(item);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<long long> sizes = {1000, 10000, 100000};
    std::vector<std::string> only = {"weber", "project", "portfolio"};
    int threads = 0;
    std::string mode = "both";
    for (int a = 1; a < argc; ++a) {
        if (!std::strcmp(argv[a], "--sizes") && a + 1 < argc) {
            sizes.clear();
            for (const std::string &s : split(argv[++a])) sizes.push_back(std::atoll(s.c_str()));
        } else if (!std::strcmp(argv[a], "--only") && a + 1 < argc) {
            only = split(argv[++a]);
        } else if (!std::strcmp(argv[a], "--threads") && a + 1 < argc) {
            threads = std::atoi(argv[++a]);
        } else if (!std::strcmp(argv[a], "--opt") && a + 1 < argc) {
            const std::string kv = argv[++a];
            const size_t eq = kv.find('=');
            if (eq == std::string::npos) return 2;
            extraOptions.emplace_back(kv.substr(0, eq), std::atoi(kv.c_str() + eq + 1));
        } else if (!std::strcmp(argv[a], "--verbose")) {
            verbose = true;
        } else if (!std::strcmp(argv[a], "--mode") && a + 1 < argc) {
            mode = argv[++a];
        } else {
            std::fprintf(stderr, "usage: %s [--sizes N,...] [--only weber,project,portfolio] [--threads T] [--mode both|on|off] [--verbose] [--opt NAME=INT]...\n",
                         argv[0]);
            return 2;
        }
    }
    struct Kind {
        const char *name;
        ZLV_context *(*build)(long long);
    };
    const Kind kinds[] = {{"weber", weber}, {"project", project}, {"portfolio", portfolio}};
    std::printf("%-10s %8s | %5s %6s %10s %18s | %5s %6s %10s %18s | %7s %7s\n", "problem", "size", "rc", "iters",
                "secs", "objective (cones)", "rc", "iters", "secs", "objective (quad)", "it/it", "t/t");
    for (const Kind &k : kinds) {
        bool wanted = false;
        for (const std::string &o : only) wanted |= o == k.name;
        if (!wanted) continue;
        for (long long N : sizes) {
            Run on, off;
            if (mode != "off") on = solve(k.build, N, 1, threads);
            if (mode != "on") off = solve(k.build, N, 0, 0);
            std::printf("%-10s %8lld | %5d %6d %10.3f %18.10e | %5d %6d %10.3f %18.10e | %7.2f %7.2f\n", k.name, N,
                        on.rc, on.iters, on.seconds, on.obj, off.rc, off.iters, off.seconds, off.obj,
                        off.iters > 0 ? static_cast<double>(on.iters) / off.iters : NAN,
                        off.seconds > 0 ? on.seconds / off.seconds : NAN);
            std::fflush(stdout);
        }
    }
    return 0;
}
