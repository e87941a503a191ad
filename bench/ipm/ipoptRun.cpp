/* ipoptRun.cpp -- the reference side of the benchmark: the same problem
 * record through Ipopt's C interface. Ipopt minimises the Lagrangian
 * obj_factor f + lambda'c, as the records do; it wants the lower triangle,
 * so the records' upper-triangle pairs are handed over swapped. A
 * maximisation is solved as the minimisation of -f. */
#include "benchTypes.h"

#ifdef ZLV_BENCH_HAVE_IPOPT

#include <IpStdCInterface.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace ipmbench {
namespace {

// Ipopt hands a pointer to this record back to each callback as the user data. It lives on
// solveIpopt's stack for the whole of IpoptSolve and does not own the problem it points to.
struct Session {
    const zvproblems::Problem *p;
    // -1 for a maximisation, otherwise 1. It multiplies f, its gradient and the objective's
    // Hessian factor alike, and once more the final objective: a maximum of 5 reaches Ipopt as -5
    // and is reported as 5 again.
    double sign;
    int evaluations = 0;
    int iterations = 0;
};

Session &of(UserDataPtr u) { return *static_cast<Session *>(u); }

Bool evalF(Index, Number *x, Bool, Number *obj, UserDataPtr u)
{
    Session &s = of(u);
    // Only objective calls are counted; constraint and derivative calls leave the count alone.
    ++s.evaluations;
    *obj = s.sign * s.p->f(x);
    return TRUE;
}

Bool evalGradF(Index n, Number *x, Bool, Number *g, UserDataPtr u)
{
    Session &s = of(u);
    s.p->grad(x, g);
    for (Index j = 0; j < n; ++j) g[j] *= s.sign;
    return TRUE;
}

Bool evalG(Index, Number *x, Bool, Index m, Number *g, UserDataPtr u)
{
    // With m = 0 the problem's c is never called.
    if (m > 0) of(u).p->c(x, g);
    return TRUE;
}

Bool evalJacG(Index, Number *x, Bool, Index, Index nele, Index *iRow, Index *jCol, Number *values, UserDataPtr u)
{
    const zvproblems::Problem &p = *of(u).p;
    // Ipopt asks for the pattern with a null values array and for numbers otherwise. Entry k of
    // the values belongs to the pair given as entry k of the pattern, so both branches must keep
    // the record's order.
    if (values == nullptr) {
        for (Index k = 0; k < nele; ++k) {
            iRow[k] = p.jacCons[k];
            jCol[k] = p.jacVars[k];
        }
    } else if (nele > 0) {
        p.jac(x, values);
    }
    return TRUE;
}

Bool evalH(Index, Number *x, Bool, Number objFactor, Index, Number *lambda, Bool, Index nele, Index *iRow,
           Index *jCol, Number *values, UserDataPtr u)
{
    Session &s = of(u);
    const zvproblems::Problem &p = *s.p;
    if (values == nullptr) {
        for (Index k = 0; k < nele; ++k) {
            // The pair (0, 3) goes out as row 3, column 0; the values need no reordering.
            iRow[k] = p.hessVars2[k];
            jCol[k] = p.hessVars1[k];
        }
    } else if (nele > 0) {
        // The sign touches the objective factor only. The constraints are not negated, so lambda
        // passes unchanged.
        p.hess(x, s.sign * objFactor, lambda, values);
    }
    return TRUE;
}

Bool intermediate(Index, Index iter, Number, Number, Number, Number, Number, Number, Number, Number, Index,
                  UserDataPtr u)
{
    // Each call overwrites the last, so the final iteration number remains after the solve.
    // Returning FALSE here would stop Ipopt.
    of(u).iterations = iter;
    return TRUE;
}

const char *statusWord(int rc)
{
    switch (rc) {
    case 0: return "optimal";
    case 1: return "acceptable";
    case 2: return "infeasible";
    case 3: return "step too small";
    case 4: return "diverging";
    case -1: return "iteration limit";
    case -2: return "restoration failed";
    case -3: return "step error";
    case -13: return "invalid number";
    default: return "failed";
    }
}

} // namespace

bool haveIpopt() { return true; }

SolveResult solveIpopt(const zvproblems::Problem &p, const Settings &st)
{
    SolveResult r;
    std::vector<double> xl(p.xLo), xu(p.xUp), gl(p.cLo), gu(p.cUp), x(p.x0);
    // The 0 after the two nonzero counts selects zero-based indices, as the records store them.
    IpoptProblem nlp = CreateIpoptProblem(p.n, xl.data(), xu.data(), p.m, gl.data(), gu.data(),
                                          static_cast<Index>(p.nnzJ()), static_cast<Index>(p.nnzH()), 0, evalF, evalG,
                                          evalGradF, evalJacG, evalH);
    if (nlp == nullptr) {
        std::snprintf(r.statusText, sizeof r.statusText, "not created");
        return r;
    }
    const char *printLevel = std::getenv("IPMBENCH_IPOPT_PRINT");
    AddIpoptIntOption(nlp, const_cast<char *>("print_level"), printLevel != nullptr ? std::atoi(printLevel) : 0);
    AddIpoptStrOption(nlp, const_cast<char *>("sb"), const_cast<char *>("yes"));
    AddIpoptNumOption(nlp, const_cast<char *>("tol"), st.tol);
    AddIpoptNumOption(nlp, const_cast<char *>("constr_viol_tol"), st.absFeas);
    AddIpoptNumOption(nlp, const_cast<char *>("dual_inf_tol"), st.absOpt);
    AddIpoptNumOption(nlp, const_cast<char *>("compl_inf_tol"), st.absOpt);
    // Zero switches off Ipopt's early stop at a merely acceptable point, so that tol decides.
    AddIpoptIntOption(nlp, const_cast<char *>("acceptable_iter"), 0);
    AddIpoptIntOption(nlp, const_cast<char *>("max_iter"), st.maxit);
    // These come after the fixed options, so a repeated name replaces the value set above. The
    // text picks the type: 6 goes as an integer, 1e-3 stops strtol at the e and goes as a real
    // number, and a word goes as a string.
    for (const auto &[name, value] : st.ipoptExtra) {
        char *end = nullptr;
        const long asInt = std::strtol(value.c_str(), &end, 10);
        char *key = const_cast<char *>(name.c_str());
        // An empty value also leaves end at the terminator, hence the second test; it is passed as
        // a string.
        if (*end == '\0' && !value.empty()) {
            AddIpoptIntOption(nlp, key, static_cast<Index>(asInt));
            continue;
        }
        const double asNumber = std::strtod(value.c_str(), &end);
        if (*end == '\0' && !value.empty()) AddIpoptNumOption(nlp, key, asNumber);
        else AddIpoptStrOption(nlp, key, const_cast<char *>(value.c_str()));
    }
    Session session{&p, p.goal == ZLV_OBJGOAL_MAXIMIZE ? -1.0 : 1.0};
    SetIntermediateCallback(nlp, intermediate);
    // The extra element keeps the arrays non-empty when the problem has no constraints.
    std::vector<double> g(static_cast<size_t>(p.m) + 1), multG(static_cast<size_t>(p.m) + 1), zl(p.n), zu(p.n);
    double obj = 0.0;
    resetFactorizationCount();
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = IpoptSolve(nlp, x.data(), g.data(), &obj, multG.data(), zl.data(), zu.data(), &session);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.factorizations = factorizationsSinceReset();
    FreeIpoptProblem(nlp);
    r.status = rc;
    // Ipopt's acceptable level counts as solved too.
    r.solved = rc == 0 || rc == 1;
    std::snprintf(r.statusText, sizeof r.statusText, "%s (%d)", statusWord(rc), rc);
    r.iterations = session.iterations;
    r.evaluations = session.evaluations;
    r.objective = session.sign * obj;
    // The result crosses a pipe as raw bytes, so it carries only a fixed head of x, which
    // printSolution shows.
    for (int j = 0; j < p.n && j < 16; ++j) r.xHead[j] = x[j];
    return r;
}

} // namespace ipmbench

#else

namespace ipmbench {

bool haveIpopt() { return false; }

// runTable checks haveIpopt() first, so this empty result stands only for a solve that was not
// run.
SolveResult solveIpopt(const zvproblems::Problem &, const Settings &) { return SolveResult{}; }

} // namespace ipmbench

#endif
