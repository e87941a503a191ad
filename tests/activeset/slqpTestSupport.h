/*
 * slqpTestSupport.h -- problems for the active-set tests and their
 * instances: a modelling-API instance of a problem, solved once with the
 * active-set algorithm chosen so that the solve driver builds and
 * classifies the internal problem and evaluates the start point (the
 * method itself is not in this build and ends the solve at once), then
 * handed to the active-set functions directly.
 */
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api/zelvio.h"
#include "context/zlvContext.h"
#include "problemSet.h"
#include "testSupport.h"

namespace slqptest {

/* Four variables (free, boxed, lower-bounded, upper-bounded) and four
 * constraints: a nonlinear equality, a linear lower-bounded row, a
 * nonlinear upper-bounded row and a nonlinear range row. */
zvproblems::Problem mixedRows();
/* Three variables with the pair x0 x1 = 0 (both >= 0) and one inequality. */
zvproblems::Problem complementarityPair();
/* A problem of the collection by name. */
zvproblems::Problem collectionProblem(const std::string &name);

class Instance {
public:
    explicit Instance(zvproblems::Problem p, std::vector<int> cc1 = {}, std::vector<int> cc2 = {});
    /* A model built by the caller through the ZV_ API. */
    explicit Instance(const std::function<void(ZLV_context *)> &build);
    ~Instance();
    Instance(const Instance &) = delete;
    Instance &operator=(const Instance &) = delete;

    void intOption(const char *name, int value);
    void doubleOption(const char *name, double value);
    void textOption(const char *name, const char *value);
    /* ZV_solve up to the algorithm, then the transforms of a run. Returns
     * the code of ZV_solve. */
    int prepare();
    /* slqpInitialize under the recovery guard. */
    int init();
    /* Any body under the recovery guard (what a public entry arms). */
    int guarded(const std::function<int()> &body);
    /* The LP of the current penalty mode built and solved, under the guard;
     * what the guard returned. */
    int buildAndSolveLp();

    ZLV_context *ctx = nullptr;
    zvproblems::Problem problem;
    CapturedOutput out;
};

/* The gradient of the active-set Lagrangian f - sum lambda_r r(x) at x,
 * from the problem's own routines in user numbering. */
std::vector<double> lagrangianGradientOfRows(const zvproblems::Problem &p, const ZLV_context *ctx,
                                             const std::vector<double> &x, const std::vector<double> &rowLambda);
/* The internal multipliers (f + sum lambda_k c_k) that give the same
 * Lagrangian as the row multipliers: -lambda_r for a lower side or an
 * equality row, +lambda_r for an upper side. */
std::vector<double> internalMultipliers(const ZLV_context *ctx, const std::vector<double> &rowLambda);

/* The Hessian of the active-set Lagrangian f - sum lambda_r r(x) applied
 * to v by central differences of its gradient, formed from the problem's
 * own routines in user numbering (no presolve in between). */
std::vector<double> lagrangianHessVecByDifferences(const zvproblems::Problem &p, const ZLV_context *ctx,
                                                   const std::vector<double> &x, const std::vector<double> &rowLambda,
                                                   const std::vector<double> &v);

} // namespace slqptest
