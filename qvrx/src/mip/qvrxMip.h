/*
 * qvrxMip.h -- the MIP optimisation of libqvrx (mip/qvrxMipSolve.cpp), the
 * solve of a problem whose function constraints are written out
 * (mip/qvrxMipFunctionRows.cpp), what the optimisation hands the branch
 * and bound and what it gets back, and what the search's callbacks reach:
 * branching objects and the node's cuts (mip/qvrxMipBranchObjects.cpp,
 * mip/qvrxMipCutManager.cpp).
 *
 * The search is deterministic: the same problem and controls give the
 * same nodes in the same order, whatever the machine's load or the thread
 * count (mip/qvrxMipTree.cpp tells how it searches). All objective values
 * here are of the minimisation (sense times the objective).
 */
#ifndef QVRX_MIP_H
#define QVRX_MIP_H

#include <memory>
#include <vector>

#include "ClpSimplex.hpp"
#include "problem/qvrxProblem.h"

namespace qvrx {

/* QVRXmipoptimize's work, also QVRXoptimize's for a problem with entities. */
int optimizeMip(const Call &c, const char *flags);
/* The MIP solve of the copy in which the problem's piecewise-linear and
 * general constraints are written out. */
int optimizeWrittenOut(const Call &c, const char *flags);

struct MipSearch {
    /* In: the relaxation's column bounds at the root (entities relaxed). */
    std::vector<double> lower, upper;
    /* Gap that ends a subtree: a node whose bound is within it of the
     * incumbent cannot hold a better enough solution. objectiveStep > 0
     * when every solution's objective is a multiple of it. */
    double absGap = 0.0, relGap = 0.0, objectiveStep = 0.0;
    /* In: feasible solutions the search checks itself against (the test
     * hook QVRX_ICTRL_TESTREFERENCE). */
    std::vector<std::vector<double>> references;
    /* In: the search is a heuristic's sub-MIP, which starts none of its
     * own. */
    bool nested = false;
    /* In and out: the incumbent (empty: none) and its objective. */
    std::vector<double> incumbent;
    double incumbentObjective = 0.0;
    /* Out. */
    int rootStatus = QVRX_LP_UNSTARTED;   /* LP status of the root relaxation */
    double rootObjective = 0.0;
    std::vector<double> rootX, rootDuals, rootDjs, rootActivity;
    std::vector<unsigned char> rootBasis;
    int64_t nodes = 0;
    int solutions = 0;                    /* improving solutions: the caller's and the search's */
    double gapTargets[4] = {-1.0, -1.0, -1.0, -1.0}; /* what the last gapnotify left */
    double bestBound = 0.0;
    bool finished = false;                /* every node was searched or pruned */
    bool exact = true;                    /* no node was dropped for numerical trouble */
    int64_t iterations = 0;
};

/* Record the failure in the branching object (NULL: the global
 * environment only); return code. */
int failBranch(QVRXbranchobj bo, int code, const char *fmt, ...) QVRX_PRINTF(3, 4);
/* A branching object of the library (id: its node) on prob, and the end
 * of any branching object. */
std::unique_ptr<qvrx_branchobj> makeBranchObject(QVRXprob prob, int id);
void destroyBranchObject(QVRXbranchobj bo);

/* A new node (or optimisation) on p: no node cuts, branch cuts, branch
 * bounds or node solution. */
void leaveNode(qvrx_problem &p);
/* The node's LP solution, which the cut queries use. */
void nodeSolution(qvrx_problem &p, const double *x, int n);

/* The events of a MIP log line (miplog, gapnotify with an incumbent,
 * checktime) with handle; false when a callback stops the search. */
bool mipLogEvents(qvrx_problem &p, QVRXprob handle, MipSearch &s);

/* The search on work, a copy of the problem's model (with the quadratic
 * objective when there is one); its callbacks get handle (p, or a worker's
 * copy of p). */
void searchTree(qvrx_problem &p, ClpSimplex &work, MipSearch &s, QVRXprob handle);

} // namespace qvrx

#endif
