/*
 * minlpBench.cpp -- the mixed-integer suite of tests/support/minlpSuite.h
 * under the classic branch and bound (mip_method 4) and the hybrid
 * Quesada-Grossman method (mip_method 2): per instance and method the
 * status, the objective, the nodes, the subproblem solves and the time.
 *
 * The reference optimum comes from enumerating every integer assignment
 * and solving the continuous problem that remains with our solver; where
 * Ipopt is installed the same continuous problems are solved with Ipopt too,
 * as an independent check of that reference.
 *
 *   minlpBench [repeats]
 */
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "minlpSuite.h"

#ifdef ZLV_BENCH_HAVE_IPOPT
#include "minlpIpopt.h"
#endif

namespace {

using minlpsuite::Model;

struct MethodRun {
    int rc = 0;
    double obj = NAN;
    int nodes = 0;
    int solves = 0;
    double seconds = 0.0;
};

MethodRun runMethod(const Model &p, int method)
{
    MethodRun r;
    minlpsuite::Instance inst;
    if (minlpsuite::build(p, inst) != 0) {
        r.rc = -1;
        return r;
    }
    ZV_set_int_param_by_name(inst.ctx, "mip_method", method);
    const auto t0 = std::chrono::steady_clock::now();
    r.rc = ZV_solve(inst.ctx);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ZV_get_mip_incumbent_obj(inst.ctx, &r.obj);
    ZV_get_mip_number_nodes(inst.ctx, &r.nodes);
    ZV_get_mip_number_solves(inst.ctx, &r.solves);
    return r;
}

#ifdef ZLV_BENCH_HAVE_IPOPT

/* Best objective over every integer assignment, solved by Ipopt;
 * *failures counts solves that ended neither solved nor infeasible. */
double ipoptReference(const Model &p, int *failures)
{
    const std::vector<int> ints = minlpsuite::integerVars(p);
    std::vector<double> fix = minlpsuite::firstAssignment(p, ints);
    double best = HUGE_VAL;
    for (;;) {
        std::vector<double> lo = p.xLo, up = p.xUp, x = p.x0;
        /* Integer variables fixed through equal bounds. */
        for (int j : ints) lo[j] = up[j] = x[j] = fix[j];
        IpoptProblem nlp = minlpipopt::createProblem(p, lo, up, 1e-9);
        if (nlp != nullptr) {
            double obj = 0.0;
            const int rc = minlpipopt::solve(nlp, p, x, &obj);
            FreeIpoptProblem(nlp);
            if ((rc == 0 || rc == 1) && minlpsuite::maxViolation(p, x.data()) <= 1e-6) best = std::fmin(best, obj);
            else if (rc != 2) ++*failures;
        } else {
            ++*failures;
        }
        if (!minlpsuite::nextAssignment(p, ints, fix)) break;
    }
    return best;
}

#endif

void printObjective(double v)
{
    if (std::isfinite(v) && std::fabs(v) < 1e300) std::printf(" %14.8f", v);
    else std::printf(" %14s", "none");
}

} // namespace

int main(int argc, char **argv)
{
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    std::printf("%-17s %14s %14s  %-6s %7s %14s %6s %7s %10s\n", "instance", "enumerated", "ipopt", "method", "status",
                "objective", "nodes", "solves", "seconds");
    int mismatches = 0;
    for (const Model &p : minlpsuite::suite()) {
        const minlpsuite::Reference ref = minlpsuite::referenceOptimum(p);
        double ipopt = NAN;
#ifdef ZLV_BENCH_HAVE_IPOPT
        int ipFailures = 0;
        ipopt = ipoptReference(p, &ipFailures);
        if (ipFailures > 0) std::printf("# %s: %d Ipopt solves failed\n", p.name.c_str(), ipFailures);
        if (ref.feasible != std::isfinite(ipopt) ||
            (ref.feasible && std::fabs(ipopt - ref.obj) > 1e-5 * (1.0 + std::fabs(ref.obj)))) {
            std::printf("# %s: Ipopt's enumeration disagrees with ours\n", p.name.c_str());
            ++mismatches;
        }
#endif
        for (int method : {4, 2}) {
            MethodRun best;
            for (int r = 0; r < repeats; ++r) {
                const MethodRun run = runMethod(p, method);
                if (r == 0 || run.seconds < best.seconds) best = run;
            }
            std::printf("%-17s", p.name.c_str());
            printObjective(ref.feasible ? ref.obj : NAN);
            printObjective(ipopt);
            std::printf("  %-6s %7d", method == 4 ? "BB" : "HQG", best.rc);
            printObjective(best.obj);
            std::printf(" %6d %7d %10.4f\n", best.nodes, best.solves, best.seconds);
            const bool reached = ref.feasible ? std::fabs(best.obj - ref.obj) <= 1e-5 * (1.0 + std::fabs(ref.obj))
                                              : best.rc == ZLV_RC_MIP_EXHAUSTED_INFEAS || (best.rc <= -200 && best.rc >= -299);
            if (!reached) ++mismatches;
        }
    }
    std::printf("%s\n", mismatches == 0 ? "all optima reached" : "MISMATCHES found");
    return mismatches == 0 ? 0 : 1;
}
