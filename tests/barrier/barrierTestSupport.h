/*
 * barrierTestSupport.h -- small nonlinear problems built through the
 * modelling API with one evaluation routine (values, first derivatives,
 * Hessian and Hessian-vector products written out by hand), prepared by a
 * real ZV_solve (which stops where the interior-point method would start)
 * and then handed to the barrier initialisation directly.
 */
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "api/zelvio.h"
#include "barrier/barrierInit.h"
#include "context/zlvContext.h"
#include "context/zlvRecovery.h"
#include "presolve/presolveDriver.h"
#include "testSupport.h"

namespace bartest {

constexpr double kInf = ZV_INFBOUND;

/* A problem: bounds, start, the Jacobian pattern and the upper-triangle
 * Hessian pattern, and the functions. hess gets sigma and the constraint
 * multipliers and writes the Hessian of sigma f + sum lambda_i c_i in
 * pattern order. */
struct Problem {
    std::string name;
    int n = 0, m = 0;
    int goal = 0; /* 0 minimize, 1 maximize */
    std::vector<double> xLo, xUp, cLo, cUp, x0;
    std::vector<int> jacCons, jacVars, hess1, hess2;
    std::vector<std::string> conNames;
    std::vector<int> cc1, cc2; /* complementarity pairs */
    std::function<double(const double *)> f;
    std::function<void(const double *, double *)> c;
    std::function<void(const double *, double *)> grad;
    std::function<void(const double *, double *)> jac;
    std::function<void(const double *, double, const double *, double *)> hess;
    /* A least-squares model instead: residuals with their Jacobian pattern. */
    int numRsds = 0;
    std::vector<int> rsdRows, rsdVars;
    std::function<void(const double *, double *)> rsd;
    std::function<void(const double *, double *)> rsdJac;
    /* Build from linear structure (coefficients: the derivatives at x0)
     * instead of an evaluation routine. */
    bool linearStructure = false;
    /* Faults a test can switch on. */
    double objectiveValueOverride = NAN; /* returned as f when not NaN */
    int nanGradient = -1;                /* this gradient entry is NaN */
    int nanJacobian = -1;                /* this Jacobian entry is NaN */
    int gradientCalls = 0;
};

/* Hock-Schittkowski 71: x0 x3 (x0 + x1 + x2) + x2, x0 x1 x2 x3 >= 25,
 * sum x^2 = 40, 1 <= x <= 5, start (1, 5, 5, 1). */
Problem hs71();
/* Ranges and sides: a two-sided row, an upper-bounded row, an equality, a
 * free variable, an upper-bounded one, a boxed one and a fixed one. */
Problem rangesAndSides();
/* A complementarity pair (x0, x1 >= 0) next to an inequality. */
Problem complementarityPair();
/* min x0 + x1 (an LP) subject to x0 + 2 x1 >= 1, x >= 0. */
Problem smallLp();
/* n variables, sum (x_i - 1)^2, no constraints, 0 <= x <= 3. */
Problem boxedSquares(int n);
/* min x0 + x1 subject to x0^2 + x1^2 <= 1 and x0 + x1 >= 3: the disk and
 * the line have no common point. */
Problem diskAndLine();
/* Three linear residuals in two boxed variables (Gauss-Newton is exact). */
Problem linearResiduals();

/* A modelling-API instance of a Problem, solved once so that the solve
 * driver builds the internal problem, then ready for barrier calls. */
class Instance {
public:
    explicit Instance(Problem p);
    ~Instance();
    Instance(const Instance &) = delete;
    Instance &operator=(const Instance &) = delete;

    void intOption(const char *name, int value);
    void doubleOption(const char *name, double value);
    /* ZV_solve up to where the algorithm would run, and the transforms of
     * the run; the code ZV_solve returned. */
    int prepare();
    /* barrierInitialize under the recovery guard. */
    int init();
    /* Any body under the recovery guard. */
    int guarded(const std::function<int()> &body);

    ZLV_context *ctx = nullptr;
    Problem problem;
    CapturedOutput out;
};

/* The barrier Jacobian as a dense row-major R x P matrix. */
std::vector<double> denseJacobian(const ZLV_context *ctx, const double *jac);
/* A point near the barrier iterate (variables moved inside their bounds,
 * slacks positive), the same for every call with the same seed. */
std::vector<double> nearbyPoint(const ZLV_context *ctx, unsigned seed);

} // namespace bartest
