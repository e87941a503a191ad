/*
 * problemSet.h -- a collection of standard nonlinear test problems with
 * published optima, shared by tests/problems and bench/ipmBench.
 *
 * Every problem is one plain record: sizes, bounds (the modelling API's
 * +-ZV_INFBOUND for a missing bound), the start point, the optimum with
 * its literature source, and evaluation routines for the objective, the
 * constraints, the dense objective gradient, the sparse Jacobian and the
 * sparse Hessian of the Lagrangian
 *
 *     sigma * f(x) + sum_i lambda_i c_i(x)
 *
 * in the upper triangle (hessVars1[k] <= hessVars2[k]), the triangle the
 * modelling API stores. The routines are hand-written derivatives; the
 * tests check them against central differences, and the benchmark checks
 * the optima against an independent solver.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "api/zelvio.h"

namespace zvproblems {

constexpr double kInf = ZV_INFBOUND;

/* Objective kinds and constraint kinds, after the classification letters
 * of Hock and Schittkowski (1981): a problem's tag is the two letters. */
enum class ObjKind : char { Constant = 'C', Linear = 'L', Quadratic = 'Q', Polynomial = 'P', General = 'G' };
enum class ConKind : char { None = 'U', Bounds = 'B', Linear = 'L', Quadratic = 'Q', Polynomial = 'P', General = 'G' };

using ObjFn = std::function<double(const double *x)>;
using ConFn = std::function<void(const double *x, double *c)>;
using GradFn = std::function<void(const double *x, double *g)>;
using JacFn = std::function<void(const double *x, double *jac)>;
using HessFn = std::function<void(const double *x, double sigma, const double *lambda, double *hess)>;

struct Problem {
    std::string name;   /* "hs071", "tp256", "lp-wyndor", "rosenbrock-b" */
    std::string source; /* where the optimum is published */
    std::string note;   /* what makes the problem special (degenerate, ...) */
    ObjKind objKind = ObjKind::General;
    ConKind conKind = ConKind::None;
    int n = 0;
    int m = 0;
    int goal = ZLV_OBJGOAL_MINIMIZE;
    std::vector<double> xLo, xUp, cLo, cUp, x0;
    double fstar = NAN;        /* published optimal objective; NaN: none */
    std::vector<double> xstar; /* published solution (empty: not recorded) */
    /* Other local optima a local method may reach from x0 (nonconvex
     * problems), and whether no constraint qualification holds at x*: a
     * solver that ends elsewhere on such a problem is not wrong. */
    std::vector<double> localOptima;
    bool degenerate = false;
    std::vector<int> jacCons, jacVars;     /* Jacobian pattern */
    std::vector<int> hessVars1, hessVars2; /* upper-triangle Hessian pattern */
    ObjFn f;
    ConFn c;       /* m values */
    GradFn grad;   /* n values, dense */
    JacFn jac;     /* jacCons.size() values in pattern order */
    HessFn hess;   /* hessVars1.size() values in pattern order */

    std::string tag() const { return std::string{static_cast<char>(objKind), static_cast<char>(conKind)}; }
    int64_t nnzJ() const { return static_cast<int64_t>(jacCons.size()); }
    int64_t nnzH() const { return static_cast<int64_t>(hessVars1.size()); }
};

/* The Hock-Schittkowski problems (1981) and a few of Schittkowski's "More
 * Test Examples" (1987). */
std::vector<Problem> hockSchittkowski();
/* Small LP, QP and QCQP models with optima derived by hand. */
std::vector<Problem> smallModels();
/* Both of the above: every fixed-size problem. */
std::vector<Problem> fixedSizeProblems();

/* Scalable problems of n variables (n rounded to the problem's grid):
 *   "rosenbrock"  chained Rosenbrock with bounds
 *   "minsurf"     2-D minimal surface over an obstacle
 *   "bandqp"      sparse convex QP with banded constraints
 *   "denserow"    separable quartic with one budget row over all variables
 *   "optcontrol"  the Rayleigh optimal-control problem (n/3 - 1 intervals)
 *   "optcontrolbox" the same with the control bound |u| <= 1
 *   "phasefield"  1-D Ginzburg-Landau energy with a mass constraint
 *   "denseqp"     convex QP with a dense 2000 x 2000 Hessian block
 * Their optima are not published: compare with the reference solver. */
std::vector<std::string> scalableKinds();
Problem scalableProblem(const std::string &kind, int64_t n);

/* A fixed-size problem by name, or a scalable one as "kind@n"
 * ("minsurf@10000"); false when there is none. */
bool findProblem(const std::string &name, Problem *out);

/* Builds the problem into an empty modelling-API instance: variables,
 * bounds, start point, constraints, goal, and one evaluation record with
 * the dense gradient, the Jacobian and Hessian patterns and the routines.
 * The record's user data points at p, which must outlive the instance.
 * Returns 0 or the first failing code. */
int buildZv(ZLV_context *ctx, const Problem &p, ZV_callback_record **record = nullptr);

/* |f - fstar| within tol relative to max(1, |fstar|). */
inline bool agreesWith(double f, double fstar, double tol)
{
    return std::fabs(f - fstar) <= tol * std::max(1.0, std::fabs(fstar));
}

/* ---- LP models of the CoinUtils sample directory, with clp's optima ---- */
struct ClpOptimum {
    std::string file;   /* file name inside the sample directory */
    int rows = 0;       /* constraint rows as clp counts them */
    int columns = 0;
    bool infeasible = false;
    double objective = NAN; /* clp's optimal objective */
};

/* The sample directory and the table of clp's optima (clpOptima.txt beside
 * this header). */
const char *sampleDataDir();
std::string clpTablePath();
/* Reads the table; false with a message in *error on a malformed row. */
bool readClpTable(const std::string &path, std::vector<ClpOptimum> *rows, std::string *error);

} // namespace zvproblems
