/* ipmBench.cpp -- our solvers beside Ipopt, problem by problem, on the same
 * models with the same stopping rules (see Settings in ipm/benchTypes.h for
 * the mapping of the options): the interior-point method (direct, cg), the
 * active-set method (active) and its SQP variant (sqp).
 *
 *   ipmBench [--set fixed|hs|models|mps|scalable|large|all] [--only NAME,...]
 *            [--kinds rosenbrock,minsurf,bandqp] [--sizes 1000,10000,...]
 *            [--tol T] [--abs-feas A] [--abs-opt A] [--maxit N]
 *            [--algorithm direct|cg|active|sqp|direct,cg,active,sqp] [--opt NAME=VALUE]...
 *            [--ipopt-opt NAME=VALUE]... [--no-ours] [--no-ipopt]
 *   ipmBench --check [--set ...]
 *
 * Every solve runs in a forked child: the time is that of the solve call
 * alone, the memory the child's peak resident set. --check runs Ipopt only
 * and compares its optimum with the published one (or clp's, for the LP
 * files) to 1e-6 relative; the exit status is 1 when any disagrees. Each
 * table ends with the count of problems where both solvers end optimal at
 * the same objective (1e-6 relative), and the medians of our iteration and
 * time ratios over those problems.
 *
 * --set large is the set of large and hard problems: one budget row over
 * 10^4, 10^5 and 10^6 variables (a star-shaped KKT pattern), chained
 * Rosenbrock at 10^6 (memory), the Rayleigh optimal-control problem at two
 * sizes, free and with its control bound (an indefinite Hessian; the bounded
 * one needs more Hessian perturbation than a fixed count of one or two
 * retries gives: with --opt bar_maxrefactor=2 it refuses direct steps) and
 * the 1-D phase field at 10^4 (both). Its
 * rows add our CG iterations (a direct step refused falls back to CG) and
 * both solvers' MUMPS factorizations per iteration (ours, then Ipopt's;
 * mumpsCount.cpp counts them).
 * Ipopt's MUMPS orders the dense row with its default ordering and runs out
 * of memory from about 7e4 variables on; --ipopt-opt mumps_pivot_order=6
 * (QAMD) gives it an ordering that works there, for a second table.
 *
 * Environment: IPMBENCH_NO_FORK=1 runs every solve in this process (for a
 * profiler or heap tracer); IPMBENCH_OURS_PRINT=LEVEL and
 * IPMBENCH_IPOPT_PRINT=LEVEL print the solvers' logs. */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "ipm/benchTypes.h"

using namespace ipmbench;
using zvproblems::Problem;

namespace {

struct Task {
    std::string label;
    std::string problem; /* a name findProblem knows, or empty for an LP file */
    std::string mpsPath;
    double reference = NAN; /* published optimum or clp's; NaN: none */
    bool referenceInfeasible = false;
    std::vector<double> localOptima; /* other local optima, reachable from x0 */
    bool degenerate = false;
};

struct Options {
    std::string set = "fixed";
    std::vector<std::string> only, kinds = zvproblems::scalableKinds();
    std::vector<long long> sizes = {1000, 10000};
    Settings settings;
    bool check = false, ours = true, ipopt = true;
};

std::vector<std::string> splitList(const std::string &text)
{
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty()) out.push_back(item);
    return out;
}

[[noreturn]] void usage(const char *why)
{
    std::fprintf(stderr, "ipmBench: %s\nsee the comment at the top of bench/ipmBench.cpp\n", why);
    std::exit(2);
}

Options parse(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(("missing value after " + a).c_str());
            return argv[++i];
        };
        if (a == "--set") o.set = value();
        else if (a == "--only") o.only = splitList(value());
        else if (a == "--kinds") o.kinds = splitList(value());
        else if (a == "--sizes") {
            o.sizes.clear();
            for (const std::string &s : splitList(value())) o.sizes.push_back(std::atoll(s.c_str()));
        } else if (a == "--tol") o.settings.tol = std::atof(value().c_str());
        else if (a == "--abs-feas") o.settings.absFeas = std::atof(value().c_str());
        else if (a == "--abs-opt") o.settings.absOpt = std::atof(value().c_str());
        else if (a == "--maxit") o.settings.maxit = std::atoi(value().c_str());
        else if (a == "--algorithm") o.settings.algorithm = value();
        else if (a == "--opt") {
            const std::string kv = value();
            const size_t eq = kv.find('=');
            if (eq == std::string::npos) usage("--opt takes NAME=VALUE");
            o.settings.extra.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
        } else if (a == "--ipopt-opt") {
            const std::string kv = value();
            const size_t eq = kv.find('=');
            if (eq == std::string::npos) usage("--ipopt-opt takes NAME=VALUE");
            o.settings.ipoptExtra.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
        } else if (a == "--check") o.check = true;
        else if (a == "--no-ours") o.ours = false;
        else if (a == "--no-ipopt") o.ipopt = false;
        else usage(("unknown argument " + a).c_str());
    }
    if (o.check) o.ours = false;
    return o;
}

bool wanted(const Options &o, const std::string &label)
{
    if (o.only.empty()) return true;
    for (const std::string &s : o.only)
        if (s == label) return true;
    return false;
}

std::vector<Task> tasks(const Options &o)
{
    std::vector<Task> out;
    const bool all = o.set == "all", fixed = o.set == "fixed" || all;
    auto add = [&](const std::vector<Problem> &ps) {
        for (const Problem &p : ps)
            if (wanted(o, p.name)) out.push_back({p.name, p.name, "", p.fstar, false, p.localOptima, p.degenerate});
    };
    if (fixed || o.set == "hs") add(zvproblems::hockSchittkowski());
    if (fixed || o.set == "models") add(zvproblems::smallModels());
    if (fixed || o.set == "mps") {
        std::vector<zvproblems::ClpOptimum> rows;
        std::string error;
        if (!zvproblems::readClpTable(zvproblems::clpTablePath(), &rows, &error)) usage(error.c_str());
        for (const auto &r : rows)
            if (wanted(o, r.file)) {
                Task t{r.file, "", std::string(zvproblems::sampleDataDir()) + "/" + r.file, r.objective,
                       r.infeasible, {}, false};
                /* clp's program stops at share2qp's first ENDATA and reports
                 * the LP; both solvers here read the QUADOBJ section after it
                 * (see ipm/mpsModel.cpp), a nonconvex QP. Reference: the
                 * local optimum both reach from the origin; clp's QP method
                 * on the same model ends at another one. */
                if (r.file == "share2qp.mps") {
                    t.reference = -400.922549914;
                    t.localOptima = {-400.9170115};
                }
                out.push_back(t);
            }
    }
    if (o.set == "large")
        for (const char *name : {"denserow@10000", "denserow@100000", "denserow@1000000", "rosenbrock@1000000",
                                 "optcontrol@1700", "optcontrol@17000", "optcontrolbox@1700", "optcontrolbox@17000",
                                 "phasefield@10000"})
            if (wanted(o, name)) out.push_back({name, name, "", NAN, false, {}, false});
    if (all || o.set == "scalable")
        for (const std::string &kind : o.kinds)
            for (long long n : o.sizes) {
                const std::string name = kind + "@" + std::to_string(n);
                if (wanted(o, name) || wanted(o, kind)) out.push_back({name, name, "", NAN, false, {}, false});
            }
    if (out.empty()) usage("no problem selected");
    return out;
}

/* Builds the task's model in the calling (child) process. */
bool makeProblem(const Task &t, Problem *p, std::string *error)
{
    if (!t.mpsPath.empty()) return mpsToProblem(t.mpsPath, p, error);
    if (zvproblems::findProblem(t.problem, p)) return true;
    *error = "unknown problem " + t.problem;
    return false;
}

SolveResult runOurs(const Task &t, const Settings &s)
{
    return inChild([&] {
        if (!t.mpsPath.empty()) {
            SolveResult r = solveZvMps(t.mpsPath, s);
            return r;
        }
        Problem p;
        std::string error;
        if (!makeProblem(t, &p, &error)) return SolveResult{};
        const long model = peakRssKb();
        SolveResult r = solveZv(p, s);
        r.modelKb = model;
        r.n = p.n;
        r.m = p.m;
        return r;
    });
}

SolveResult runIpopt(const Task &t, const Settings &s)
{
    return inChild([&] {
        Problem p;
        std::string error;
        SolveResult r;
        if (!makeProblem(t, &p, &error)) {
            std::snprintf(r.statusText, sizeof r.statusText, "%.40s", error.c_str());
            return r;
        }
        const long model = peakRssKb();
        r = solveIpopt(p, s);
        r.modelKb = model;
        r.n = p.n;
        r.m = p.m;
        return r;
    });
}

std::string number(double v, const char *fmt)
{
    char b[48];
    std::snprintf(b, sizeof b, fmt, v);
    return b;
}

std::string count(int v) { return v < 0 ? "-" : std::to_string(v); }

std::string memory(const SolveResult &r)
{
    if (r.peakKb < 0) return "-";
    return number(r.peakKb / 1024.0, "%.0f");
}

/* Whether a result matches the reference: the optimum to 1e-6 relative,
 * or infeasibility where clp found the file infeasible; "local" for another
 * local optimum the problem records, "degenerate" for any end on a problem
 * without a KKT point. Only DIFF counts as a disagreement. */
const char *verdict(const Task &t, const SolveResult &r)
{
    if (!r.ran) return "-";
    if (t.referenceInfeasible) return r.status == 2 || (r.status <= -200 && r.status > -300) ? "ok" : "DIFF";
    if (std::isnan(t.reference)) return "";
    if (r.solved && zvproblems::agreesWith(r.objective, t.reference, 1e-6)) return "ok";
    for (double local : t.localOptima)
        if (r.solved && zvproblems::agreesWith(r.objective, local, 1e-6)) return "local";
    return t.degenerate ? "degenerate" : "DIFF";
}

void printSide(const SolveResult &r, bool enabled)
{
    if (!enabled) {
        std::printf(" | %5s %6s %9s %17s %-22s %6s", "", "", "", "", "(not run)", "");
        return;
    }
    std::printf(" | %5s %6s %9s %17s %-22.22s %6s", count(r.iterations).c_str(), count(r.evaluations).c_str(),
                r.seconds >= 0 ? number(r.seconds, "%.4f").c_str() : "-",
                r.ran && (r.solved || r.iterations > 0) ? number(r.objective, "%.10g").c_str() : "-",
                r.ran ? r.statusText : r.statusText[0] ? r.statusText : "not run", memory(r).c_str());
}

/* Where Ipopt and the reference disagree: the point Ipopt found beside the
 * published one, to tell a local solution from a mistyped fixture. */
void printSolution(const Task &t, const SolveResult &r)
{
    Problem p;
    if (t.problem.empty() || !zvproblems::findProblem(t.problem, &p) || !r.ran) return;
    std::printf("#   Ipopt x:");
    for (int j = 0; j < p.n && j < 16; ++j) std::printf(" %.10g", r.xHead[j]);
    std::printf("\n");
    if (p.xstar.empty()) return;
    std::printf("#   published x*:");
    for (int j = 0; j < p.n && j < 16; ++j) std::printf(" %.10g", p.xstar[j]);
    std::printf("\n");
}

std::string ratio(double a, double b, bool valid) { return valid && b > 0 ? number(a / b, "%.2f") : "-"; }

double median(std::vector<double> v)
{
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    const size_t h = v.size() / 2;
    return v.size() % 2 == 1 ? v[h] : 0.5 * (v[h - 1] + v[h]);
}

/* MUMPS factorizations per iteration (an iteration 0 that stops at once
 * still factors once). */
std::string perIteration(const SolveResult &r)
{
    if (!r.ran || r.factorizations < 0 || r.iterations < 0) return "-";
    return number(static_cast<double>(r.factorizations) / std::max(r.iterations, 1), "%.2f");
}

} // namespace

/* One table: every task under the algorithm of o.settings. */
int runTable(const Options &o)
{
    if (o.ipopt && !haveIpopt())
        std::printf("# built without Ipopt: the reference columns stay empty\n");
    const Settings &s = o.settings;
    std::printf("# tolerances: relative %.1e, absolute feasibility %.1e, absolute optimality %.1e, maxit %d;"
                " our algorithm %s\n",
                s.tol, s.absFeas, s.absOpt, s.maxit, s.algorithm.c_str());
    std::printf("# columns per solver: iterations, evaluations of f/c, wall seconds of the solve, objective, status,"
                " peak MB; ref: published optimum (or clp's)\n");
    std::printf("%-20s %8s %8s %17s | %-70s | %-70s | %-39s | %s\n", "", "", "", "",
                ("ours (algorithm " + s.algorithm + ")").c_str(), "Ipopt", "ours/Ipopt", "vs ref");
    std::printf("%-20s %8s %8s %17s", "problem", "n", "m", "ref");
    for (int side = 0; side < 2; ++side)
        std::printf(" | %5s %6s %9s %17s %-22s %6s", "it", "ev", "time", "objective", "status", "MB");
    std::printf(" | %6s %6s %6s %6s %11s | %s\n", "it", "time", "MB", "our cg", "fac/it o/I", "ours Ipopt");
    int disagreements = 0, compared = 0, agreed = 0;
    std::vector<double> iterRatios, timeRatios;
    for (const Task &t : tasks(o)) {
        const SolveResult ours = o.ours ? runOurs(t, s) : SolveResult{};
        const SolveResult ref = o.ipopt && haveIpopt() ? runIpopt(t, s) : SolveResult{};
        const int n = ours.n > 0 ? ours.n : ref.n, m = ours.n > 0 ? ours.m : ref.m;
        std::printf("%-20.20s %8d %8d %17s", t.label.c_str(), n, m,
                    t.referenceInfeasible ? "infeasible" : std::isnan(t.reference) ? "-" : number(t.reference, "%.10g").c_str());
        printSide(ours, o.ours);
        printSide(ref, o.ipopt && haveIpopt());
        const bool comparable = ours.solved && ref.solved;
        if (o.ours && o.ipopt && haveIpopt()) {
            ++compared;
            if (comparable && zvproblems::agreesWith(ours.objective, ref.objective, 1e-6)) {
                ++agreed;
                if (ref.iterations > 0) iterRatios.push_back(static_cast<double>(ours.iterations) / ref.iterations);
                if (ref.seconds > 0) timeRatios.push_back(ours.seconds / ref.seconds);
            }
        }
        std::printf(" | %6s %6s %6s %6s %11s", ratio(ours.iterations, ref.iterations, comparable).c_str(),
                    ratio(ours.seconds, ref.seconds, comparable).c_str(),
                    ratio(static_cast<double>(ours.peakKb), static_cast<double>(ref.peakKb), ours.ran && ref.ran).c_str(),
                    count(ours.cgIterations).c_str(), (perIteration(ours) + "/" + perIteration(ref)).c_str());
        const std::string v = verdict(t, ref);
        if (o.check && v == "DIFF") ++disagreements;
        std::printf(" | %-4s %s\n", o.ours ? verdict(t, ours) : "", v.c_str());
        if (o.check && (v == "DIFF" || !o.only.empty())) printSolution(t, ref);
        std::fflush(stdout);
    }
    if (o.check) std::printf("# %d problem(s) where Ipopt and the reference disagree\n", disagreements);
    if (compared > 0)
        std::printf("# algorithm %s: %d of %d problems optimal in both at the same objective; median ours/Ipopt"
                    " iterations %.2f, time %.2f\n",
                    s.algorithm.c_str(), agreed, compared, median(iterRatios), median(timeRatios));
    return disagreements > 0 ? 1 : 0;
}

/* --algorithm takes a list (direct,cg,active,sqp): one table per algorithm, so that
 * they can be compared with each other and with Ipopt. */
int main(int argc, char **argv)
{
    const Options o = parse(argc, argv);
    int status = 0;
    for (const std::string &algorithm : splitList(o.settings.algorithm)) {
        Options one = o;
        one.settings.algorithm = algorithm;
        status = std::max(status, runTable(one));
    }
    return status;
}
