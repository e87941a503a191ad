/*
 * minlpRelaxBench.cpp -- the integer-variable strategy "relax" on the
 * mixed-integer suite of tests/support/minlpSuite.h: each model is solved
 * by the library with mip_intvar_strategy 1, and its continuous relaxation
 * (same bounds, integrality dropped) by Ipopt when it is installed, as an
 * independent reference. Prints one row per model and a last line with the
 * number of disagreements; the exit code is 1 when there is one.
 */
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "minlpSuite.h"

#ifdef ZLV_BENCH_HAVE_IPOPT
#include "minlpIpopt.h"
#endif

namespace {

using minlpsuite::Model;

struct Ours {
    int rc = 0;
    double obj = NAN;
    double seconds = 0.0;
};

Ours solveRelaxed(const Model &p)
{
    Ours r;
    minlpsuite::Instance inst;
    if ((r.rc = minlpsuite::build(p, inst)) != 0) return r;
    ZV_set_int_param_by_name(inst.ctx, "mip_intvar_strategy", 1);
    const auto t0 = std::chrono::steady_clock::now();
    r.rc = ZV_solve(inst.ctx);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    int status = 0;
    std::vector<double> x(static_cast<size_t>(p.n));
    ZV_get_solution(inst.ctx, &status, &r.obj, x.data(), nullptr);
    return r;
}

#ifdef ZLV_BENCH_HAVE_IPOPT

/* The continuous relaxation by Ipopt: NAN when it did not solve. */
double ipoptRelaxation(const Model &p)
{
    std::vector<double> x = p.x0;
    IpoptProblem nlp = minlpipopt::createProblem(p, p.xLo, p.xUp, 1e-10);
    if (nlp == nullptr) return NAN;
    double obj = NAN;
    const int rc = minlpipopt::solve(nlp, p, x, &obj);
    FreeIpoptProblem(nlp);
    return rc == 0 || rc == 1 ? obj : NAN;
}

#endif

} // namespace

int main()
{
    int disagreements = 0;
    std::printf("%-10s %5s %16s %16s %10s %9s\n", "model", "rc", "relax (ours)", "Ipopt", "|diff|", "seconds");
    for (const Model &p : minlpsuite::suite()) {
        const Ours ours = solveRelaxed(p);
        double ref = NAN;
#ifdef ZLV_BENCH_HAVE_IPOPT
        ref = ipoptRelaxation(p);
#endif
        const double diff = std::fabs(ours.obj - ref);
        const bool agree = std::isnan(ref) || (ours.rc == 0 && diff <= 1e-6 * (1.0 + std::fabs(ref)));
        if (!agree) ++disagreements;
        std::printf("%-10s %5d %16.9g %16.9g %10.2e %9.4f%s\n", p.name.c_str(), ours.rc, ours.obj, ref, diff,
                    ours.seconds, agree ? "" : "  DISAGREE");
    }
#ifndef ZLV_BENCH_HAVE_IPOPT
    std::printf("# Ipopt not installed: no reference column\n");
#endif
    std::printf("# disagreements: %d\n", disagreements);
    return disagreements == 0 ? 0 : 1;
}
