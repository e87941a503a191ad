/* coneBench.cpp -- scalable second-order-cone programs solved by the
 * interior-point method with the cones handled as cones (bar_conic_enable
 * 1) and reformulated as quadratics (0), and, where it is installed, by
 * Ipopt on a smooth form of the same problem: each cone ||A x + b|| <= t
 * as ||w||^2 <= t^2 with t >= 0 and w = A x + b in rows of their own (so
 * that the Hessian stays diagonal). Prints iterations, times and ratios.
 *
 *   coneBench [--sizes 1000,10000,100000] [--only weber,project,portfolio]
 *             [--threads T] [--mode both|on|off] [--no-ipopt] [--verbose] [--opt NAME=VALUE]...
 *
 * Problems (N the size):
 *   weber      min sum_i t_i s.t. ||x - p_i|| <= t_i: N cones of dimension 3
 *              coupled through the one point x (the Fermat-Weber point);
 *   project    min sum_i t_i s.t. ||y_i - p_i|| <= t_i, ||y_i|| <= 1: 2N
 *              independent cones, the sites projected onto the unit disk;
 *   portfolio  max mu'x s.t. 1'x = 1, ||(F'x, d.x)|| <= 0.2, x >= 0 with
 *              N assets and 10 factors: one cone of dimension N + 11.
 * --threads sets conic_numthreads for the runs with cones. Every run stops
 * by the rules of bench/ipmBench (relative tolerances 1e-8, absolute
 * feasibility 1e-6, absolute optimality 1e-4); --opt adds our options. */
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <algorithm>
#include <memory>

#include "api/zelvio.h"
#include "ipm/benchTypes.h"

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
std::vector<std::pair<std::string, double>> extraOptions;

int quiet(const char *text, void *)
{
    if (verbose) std::fputs(text, stdout);
    return 0;
}

/* A second-order-cone program: min c'x over lo <= x, linear rows, and
 * cones ||(sum_j A_kj x_j + shift_k)_k|| <= x_t (t >= 0) or <= bound (t < 0). */
struct Cone {
    int dim = 0;
    std::vector<int> coords, cols;
    std::vector<double> coefs, shift; /* shift: dim entries or none */
    int t = -1;
    double bound = 0.0;
};

struct LinearRow {
    std::vector<int> cols;
    std::vector<double> coefs;
    double lo = -ZV_INFBOUND, up = ZV_INFBOUND;
};

struct Socp {
    int n = 0;
    std::vector<double> lo, c;
    std::vector<Cone> cones;
    std::vector<LinearRow> rows;
    explicit Socp(int vars) : n(vars), lo(static_cast<size_t>(vars), -ZV_INFBOUND), c(static_cast<size_t>(vars), 0.0) {}
};

/* The cones first (constraint i is cone i), then the rows. */
ZLV_context *toZv(const Socp &s)
{
    ZLV_context *ctx = nullptr;
    if (ZV_new(&ctx) != 0) return nullptr;
    ZV_set_puts_callback(ctx, quiet, nullptr);
    const int m = static_cast<int>(s.cones.size() + s.rows.size());
    std::vector<int> idx(static_cast<size_t>(std::max(s.n, m)) + 1);
    ZV_add_vars(ctx, s.n, idx.data());
    if (m > 0) ZV_add_cons(ctx, m, idx.data());
    ZV_set_var_lobnds_all(ctx, s.lo.data());
    std::vector<int> vars;
    std::vector<double> coefs;
    for (int j = 0; j < s.n; ++j)
        if (s.c[static_cast<size_t>(j)] != 0.0) {
            vars.push_back(j);
            coefs.push_back(s.c[static_cast<size_t>(j)]);
        }
    ZV_add_obj_linear_struct(ctx, static_cast<int>(vars.size()), vars.data(), coefs.data());
    int i = 0;
    for (const Cone &k : s.cones) {
        if (k.t >= 0) ZV_add_con_linear_term(ctx, i, k.t, -1.0);
        ZV_set_con_upbnd(ctx, i, k.t >= 0 ? 0.0 : k.bound);
        ZV_add_con_L2norm(ctx, i, k.dim, static_cast<int64_t>(k.coefs.size()), k.coords.data(), k.cols.data(),
                          k.coefs.data(), k.shift.empty() ? nullptr : k.shift.data());
        ++i;
    }
    for (const LinearRow &r : s.rows) {
        ZV_add_con_linear_struct_one(ctx, static_cast<int>(r.cols.size()), i, r.cols.data(), r.coefs.data());
        if (r.lo == r.up) {
            ZV_set_con_eqbnd(ctx, i, r.lo);
        } else {
            if (r.lo > -ZV_INFBOUND) ZV_set_con_lobnd(ctx, i, r.lo);
            if (r.up < ZV_INFBOUND) ZV_set_con_upbnd(ctx, i, r.up);
        }
        ++i;
    }
    return ctx;
}

/* ||(x0 - a, x1 - b)|| <= x_t. */
Cone distance(int x0, int x1, double a, double b, int t)
{
    Cone k;
    k.dim = 2;
    k.coords = {0, 1};
    k.cols = {x0, x1};
    k.coefs = {1.0, 1.0};
    k.shift = {-a, -b};
    k.t = t;
    return k;
}

Socp weber(long long N)
{
    const int m = static_cast<int>(N);
    Socp s(m + 2);
    Lcg r;
    for (int i = 0; i < m; ++i) {
        s.c[static_cast<size_t>(2 + i)] = 1.0;
        const double a = 10.0 * r.next(), b = 10.0 * r.next();
        s.cones.push_back(distance(0, 1, a, b, 2 + i));
    }
    return s;
}

Socp project(long long N)
{
    /* Variables: y_i (2 each), then t_i; the distance cones, then the unit disks. */
    const int P = static_cast<int>(N);
    Socp s(3 * P);
    Lcg r;
    std::vector<Cone> disks;
    for (int i = 0; i < P; ++i) {
        const int t = 2 * P + i;
        s.c[static_cast<size_t>(t)] = 1.0;
        const double a = 4.0 * r.next() - 2.0, b = 4.0 * r.next() - 2.0;
        s.cones.push_back(distance(2 * i, 2 * i + 1, a, b, t));
        Cone d;
        d.dim = 2;
        d.coords = {0, 1};
        d.cols = {2 * i, 2 * i + 1};
        d.coefs = {1.0, 1.0};
        d.bound = 1.0;
        disks.push_back(d);
    }
    s.cones.insert(s.cones.end(), disks.begin(), disks.end());
    return s;
}

Socp portfolio(long long N)
{
    const int n = static_cast<int>(N), k = 10;
    Socp s(n);
    Lcg r;
    LinearRow budget;
    for (int j = 0; j < n; ++j) {
        s.lo[static_cast<size_t>(j)] = 0.0;
        s.c[static_cast<size_t>(j)] = -(0.05 + 0.1 * r.next());
        budget.cols.push_back(j);
        budget.coefs.push_back(1.0);
    }
    budget.lo = budget.up = 1.0;
    Cone risk;
    risk.dim = k + n;
    risk.bound = 0.2;
    for (int j = 0; j < n; ++j) {
        for (int f = 0; f < k; ++f) {
            risk.coords.push_back(f);
            risk.cols.push_back(j);
            risk.coefs.push_back(0.2 * r.next() - 0.1);
        }
        risk.coords.push_back(k + j);
        risk.cols.push_back(j);
        risk.coefs.push_back(0.1 + 0.2 * r.next());
    }
    s.cones.push_back(risk);
    s.rows.push_back(budget);
    return s;
}

#ifdef ZLV_BENCH_HAVE_IPOPT
/* The smooth form for Ipopt: one variable w per cone coordinate and a row
 * w - sum_j A_kj x_j = shift_k; the cone as sum_k w_k^2 - x_t^2 <= 0 with
 * x_t >= 0, or sum_k w_k^2 <= bound^2. */
zvproblems::Problem toIpopt(const Socp &s)
{
    struct Layout {
        std::vector<int> firstW;   /* per cone: its first w variable */
        std::vector<double> cost;  /* objective over all variables */
        std::vector<Cone> cones;
        int n = 0;
    };
    auto L = std::make_shared<Layout>();
    zvproblems::Problem p;
    p.name = "socp";
    int n = s.n;
    for (const Cone &k : s.cones) {
        L->firstW.push_back(n);
        L->cones.push_back(k);
        n += k.dim;
    }
    L->n = n;
    L->cost.assign(static_cast<size_t>(n), 0.0);
    std::copy(s.c.begin(), s.c.end(), L->cost.begin());
    p.n = n;
    p.xLo.assign(static_cast<size_t>(n), -1e20);
    p.xUp.assign(static_cast<size_t>(n), 1e20);
    p.x0.assign(static_cast<size_t>(n), 0.0);
    for (int j = 0; j < s.n; ++j)
        if (s.lo[static_cast<size_t>(j)] > -ZV_INFBOUND) p.xLo[static_cast<size_t>(j)] = s.lo[static_cast<size_t>(j)];
    /* Rows: the cones, the coordinate definitions, the linear rows. */
    std::vector<std::vector<std::pair<int, double>>> lin; /* linear rows, with their bounds below */
    for (size_t q = 0; q < s.cones.size(); ++q) {
        const Cone &k = s.cones[q];
        if (k.t >= 0) p.xLo[static_cast<size_t>(k.t)] = 0.0;
        p.cLo.push_back(-1e20);
        p.cUp.push_back(k.t >= 0 ? 0.0 : k.bound * k.bound);
        for (int d = 0; d < k.dim; ++d) {
            p.jacCons.push_back(static_cast<int>(q));
            p.jacVars.push_back(L->firstW[q] + d);
            p.hessVars1.push_back(L->firstW[q] + d);
            p.hessVars2.push_back(L->firstW[q] + d);
        }
        if (k.t >= 0) {
            p.jacCons.push_back(static_cast<int>(q));
            p.jacVars.push_back(k.t);
            p.hessVars1.push_back(k.t);
            p.hessVars2.push_back(k.t);
        }
    }
    for (size_t q = 0; q < s.cones.size(); ++q) {
        const Cone &k = s.cones[q];
        std::vector<std::vector<std::pair<int, double>>> rows(static_cast<size_t>(k.dim));
        for (size_t e = 0; e < k.coefs.size(); ++e)
            rows[static_cast<size_t>(k.coords[e])].push_back({k.cols[e], -k.coefs[e]});
        for (int d = 0; d < k.dim; ++d) {
            rows[static_cast<size_t>(d)].push_back({L->firstW[q] + d, 1.0});
            const double sh = k.shift.empty() ? 0.0 : k.shift[static_cast<size_t>(d)];
            p.cLo.push_back(sh);
            p.cUp.push_back(sh);
            lin.push_back(rows[static_cast<size_t>(d)]);
        }
    }
    for (const LinearRow &r : s.rows) {
        std::vector<std::pair<int, double>> row;
        for (size_t e = 0; e < r.cols.size(); ++e) row.push_back({r.cols[e], r.coefs[e]});
        p.cLo.push_back(r.lo > -ZV_INFBOUND ? r.lo : -1e20);
        p.cUp.push_back(r.up < ZV_INFBOUND ? r.up : 1e20);
        lin.push_back(row);
    }
    const int numCones = static_cast<int>(s.cones.size());
    auto linRows = std::make_shared<std::vector<std::vector<std::pair<int, double>>>>(lin);
    for (size_t i = 0; i < lin.size(); ++i)
        for (const auto &e : lin[i]) {
            p.jacCons.push_back(numCones + static_cast<int>(i));
            p.jacVars.push_back(e.first);
        }
    p.m = numCones + static_cast<int>(lin.size());
    p.f = [L](const double *x) {
        double f = 0.0;
        for (int j = 0; j < L->n; ++j) f += L->cost[static_cast<size_t>(j)] * x[j];
        return f;
    };
    p.grad = [L](const double *, double *g) { std::copy(L->cost.begin(), L->cost.end(), g); };
    p.c = [L, linRows, numCones](const double *x, double *c) {
        for (int q = 0; q < numCones; ++q) {
            const Cone &k = L->cones[static_cast<size_t>(q)];
            double v = 0.0;
            for (int d = 0; d < k.dim; ++d) v += x[L->firstW[static_cast<size_t>(q)] + d] * x[L->firstW[static_cast<size_t>(q)] + d];
            if (k.t >= 0) v -= x[k.t] * x[k.t];
            c[q] = v;
        }
        for (size_t i = 0; i < linRows->size(); ++i) {
            double v = 0.0;
            for (const auto &e : (*linRows)[i]) v += e.second * x[e.first];
            c[numCones + static_cast<int>(i)] = v;
        }
    };
    p.jac = [L, linRows, numCones](const double *x, double *v) {
        size_t pos = 0;
        for (int q = 0; q < numCones; ++q) {
            const Cone &k = L->cones[static_cast<size_t>(q)];
            for (int d = 0; d < k.dim; ++d) v[pos++] = 2.0 * x[L->firstW[static_cast<size_t>(q)] + d];
            if (k.t >= 0) v[pos++] = -2.0 * x[k.t];
        }
        for (const auto &row : *linRows)
            for (const auto &e : row) v[pos++] = e.second;
    };
    p.hess = [L, numCones](const double *, double, const double *lambda, double *h) {
        size_t pos = 0;
        for (int q = 0; q < numCones; ++q) {
            const Cone &k = L->cones[static_cast<size_t>(q)];
            for (int d = 0; d < k.dim; ++d) h[pos++] = 2.0 * lambda[q];
            if (k.t >= 0) h[pos++] = -2.0 * lambda[q];
        }
    };
    return p;
}
#endif

Run solve(const Socp &socp, int conic, int threads)
{
    Run run;
    ZLV_context *ctx = toZv(socp);
    if (ctx == nullptr) {
        run.rc = -503;
        return run;
    }
    ZV_set_int_param_by_name(ctx, "bar_conic_enable", conic);
    ZV_set_int_param_by_name(ctx, "algorithm", 1);
    /* The stopping rules of bench/ipmBench, which Ipopt gets too. */
    const ipmbench::Settings st;
    ZV_set_param_by_name(ctx, "opttol", st.tol);
    ZV_set_param_by_name(ctx, "feastol", st.tol);
    ZV_set_param_by_name(ctx, "feastol_abs", st.absFeas);
    ZV_set_param_by_name(ctx, "opttol_abs", st.absOpt);
    if (conic == 1 && threads > 0) ZV_set_int_param_by_name(ctx, "conic_numthreads", threads);
    for (const auto &o : extraOptions) ZV_set_param_by_name(ctx, o.first.c_str(), o.second);
    const auto start = std::chrono::steady_clock::now();
    run.rc = ZV_solve(ctx);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ZV_get_number_iters(ctx, &run.iters);
    ZV_get_obj_value(ctx, &run.obj);
    ZV_free(&ctx);
    return run;
}

Run solveWithIpopt(const Socp &socp)
{
    Run run;
#ifdef ZLV_BENCH_HAVE_IPOPT
    const ipmbench::SolveResult r = ipmbench::solveIpopt(toIpopt(socp), ipmbench::Settings{});
    run.rc = r.status;
    run.iters = r.iterations;
    run.obj = r.objective;
    run.seconds = r.seconds;
#else
    (void)socp;
#endif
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
    bool withIpopt = ipmbench::haveIpopt();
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
            extraOptions.emplace_back(kv.substr(0, eq), std::atof(kv.c_str() + eq + 1));
        } else if (!std::strcmp(argv[a], "--no-ipopt")) {
            withIpopt = false;
        } else if (!std::strcmp(argv[a], "--verbose")) {
            verbose = true;
        } else if (!std::strcmp(argv[a], "--mode") && a + 1 < argc) {
            mode = argv[++a];
        } else {
            std::fprintf(stderr, "usage: %s [--sizes N,...] [--only weber,project,portfolio] [--threads T] [--mode both|on|off] [--no-ipopt] [--verbose] [--opt NAME=VALUE]...\n",
                         argv[0]);
            return 2;
        }
    }
    struct Kind {
        const char *name;
        Socp (*build)(long long);
    };
    const Kind kinds[] = {{"weber", weber}, {"project", project}, {"portfolio", portfolio}};
    std::printf("%-10s %8s | %5s %6s %10s %18s | %5s %6s %10s %18s | %5s %6s %10s %18s | %7s %7s %7s %7s\n",
                "problem", "size", "rc", "iters", "secs", "objective (cones)", "rc", "iters", "secs",
                "objective (quad)", "rc", "iters", "secs", "objective (Ipopt)", "it/it", "t/t", "it/Ip", "t/Ip");
    for (const Kind &k : kinds) {
        bool wanted = false;
        for (const std::string &o : only) wanted |= o == k.name;
        if (!wanted) continue;
        for (long long N : sizes) {
            const Socp socp = k.build(N);
            Run on, off, ip;
            if (mode != "off") on = solve(socp, 1, threads);
            if (mode != "on") off = solve(socp, 0, 0);
            if (withIpopt) ip = solveWithIpopt(socp);
            auto ratio = [](double a, double b) { return b > 0 ? a / b : NAN; };
            std::printf("%-10s %8lld | %5d %6d %10.3f %18.10e | %5d %6d %10.3f %18.10e | %5d %6d %10.3f %18.10e | "
                        "%7.2f %7.2f %7.2f %7.2f\n",
                        k.name, N, on.rc, on.iters, on.seconds, on.obj, off.rc, off.iters, off.seconds, off.obj, ip.rc,
                        ip.iters, ip.seconds, ip.obj, ratio(on.iters, off.iters), ratio(on.seconds, off.seconds),
                        ratio(on.iters, ip.iters), ratio(on.seconds, ip.seconds));
            std::fflush(stdout);
        }
    }
    return 0;
}
