/* benchTypes.h -- what ipmBench's runners share: the settings both solvers
 * get, and one solve's outcome as a plain record (it crosses a pipe from
 * the child process that ran the solve). */
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "problemSet.h"

namespace ipmbench {

/* Stopping rules, set alike on both solvers:
 *   tol     relative (scaled) KKT error: our opttol and feastol, Ipopt's tol
 *   absFeas absolute constraint violation: our feastol_abs, Ipopt's
 *           constr_viol_tol
 *   absOpt  absolute optimality error: our opttol_abs, Ipopt's dual_inf_tol
 *           and compl_inf_tol
 *   maxit   iteration limit: our maxit, Ipopt's max_iter
 * Both use exact first and second derivatives (our gradopt 1, hessopt 1;
 * Ipopt's hessian_approximation exact). Ipopt's "acceptable" termination is
 * switched off (acceptable_iter 0): we have no looser second test. */
struct Settings {
    double tol = 1e-8;
    double absFeas = 1e-6;
    double absOpt = 1e-4;
    int maxit = 3000;
    std::string algorithm = "direct";                       /* our option algorithm */
    std::vector<std::pair<std::string, std::string>> extra; /* more of our options */
    std::vector<std::pair<std::string, std::string>> ipoptExtra; /* more of Ipopt's options */
};

struct SolveResult {
    int ran = 0;              /* 1 when the child reported back */
    int solved = 0;           /* 1 when the status means a (locally) optimal point */
    int status = 0;           /* the solver's own return code */
    char statusText[48] = {};
    int iterations = -1;
    int evaluations = -1;     /* objective/constraint value evaluations */
    int cgIterations = -1;    /* CG iterations of our solver (steps the direct method refused) */
    int factorizations = -1;  /* successful MUMPS factorizations of the solve (mumpsCount.cpp) */
    double seconds = -1.0;    /* wall time of the solve call alone */
    double objective = 0.0;
    long peakKb = -1;         /* peak resident memory of the child */
    long modelKb = -1;        /* resident memory once the model was built */
    int n = 0;                /* sizes of the model the child built */
    int m = 0;
    double xHead[16] = {};    /* the first (up to 16) entries of the solution */
};

/* Successful MUMPS factorizations since the last reset, ours and Ipopt's
 * alike (mumpsCount.cpp). */
void resetFactorizationCount();
int factorizationsSinceReset();

/* Runs work() in a forked child and returns its record with the child's
 * peak memory; a child that dies is reported as not run, with the signal. */
SolveResult inChild(const std::function<SolveResult()> &work);

/* Our solver through ZV_new / ZV_solve, on a problem record or an MPS file. */
SolveResult solveZv(const zvproblems::Problem &p, const Settings &s);
SolveResult solveZvMps(const std::string &path, const Settings &s);

/* Ipopt through its C interface; false from haveIpopt() when the program
 * was built without it. */
bool haveIpopt();
SolveResult solveIpopt(const zvproblems::Problem &p, const Settings &s);

/* An LP file as a problem record, read with CoinUtils' own reader (not
 * ours), so that Ipopt sees the file as an independent program reads it. */
bool haveMpsReader();
bool mpsToProblem(const std::string &path, zvproblems::Problem *p, std::string *error);

/* Peak and current resident memory of this process, in kB. */
long peakRssKb();

} // namespace ipmbench
