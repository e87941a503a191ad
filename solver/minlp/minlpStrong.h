/*
 * minlpStrong.h -- strong branching at a node of the classic branch and
 * bound: both branches of promising fractional variables are solved, each
 * measured objective change becomes a pseudo-cost observation, an
 * infeasible child tightens the node's own bound, and two infeasible
 * children of one variable make the node infeasible.
 *
 * Use at a node: SBinit once (0: nothing to do), SBstep until it returns
 * -1, then SBrestoreX; SBnodeInfeasible finishes the node as infeasible,
 * SBboundChanged puts it back on the tree to be solved again, otherwise the
 * node is branched.
 */
#ifndef MINLP_STRONG_H
#define MINLP_STRONG_H

#include <stdint.h>
#include <stdio.h>

#include "context/zlvContext.h"
#include "minlp/minlpDriver.h"
#include "minlp/minlpLinStore.h"
#include "minlp/minlpNode.h"
#include "minlp/minlpPseudo.h"

struct MINLP_strong_branching {
    ZLV_context *ctx;
    int32_t state;          /* 0 next candidate, 1 building, 2 built, 3 finished */
    int32_t debugOn;
    FILE *debugFile;
    double nodeObj;
    double *x;              /* the node's relaxation point (app_n) */
    int32_t boundChanged;
    int32_t nodeInfeasible;
    double *scores;         /* 2 app_n: entry 2i the down branch of i, 2i+1 the up branch */
    int32_t *candVar;
    int32_t *candDir;       /* 1 down, 2 up */
    int32_t *order;         /* entries by ascending score */
    int32_t position;       /* next position of order to try, counting down */
    int32_t maxIterations;
    int32_t numTried;
    int32_t maxCandidates;
    int32_t noImprove;
    int32_t noImproveLimit;
    double bestScore;
    /* The bounds the node's relaxation child was solved with (its app_n
     * variables), when that child is still the node's relaxation: the
     * branches restart it with one bound moved. */
    int32_t onRelaxation;
    double *lo;
    double *up;
};

MINLP_strong_branching *SBcreate(ZLV_context *ctx, int32_t debugOn, FILE *debugFile);
void SBfree(MINLP_strong_branching *sb);
/* 0 when the node has no stored relaxation point, else 1. */
int SBinit(MINLP_pseudo_costs *pc, MINLP_node *node, MINLP_strong_branching *sb);
/* Tries one candidate: 0 while candidates remain, -1 when strong branching
 * of this node has ended. Every child solve is counted and booked on
 * solver (MINLPcountSolve, MINLPbookNodeSolve); x, lambda, obj and c
 * receive the child's solution (SBrestoreX gives x back). */
int SBstep(MINLP_strong_branching *sb, MINLP_solver_record *solver, MINLP_pseudo_costs *pc, MINLP_node *node,
           MINLP_linear_store *linStore, double *x, double *lambda, int evalStatus, double *obj, double *c,
           double *objGrad, double *jac, double *hess, double *hessVector, void *userParams);
void SBrestoreX(const MINLP_strong_branching *sb, double *x);
/* Gives the node's relaxation child its own bounds and point back after the
 * branches, so that the cuts separated at the node afterwards hold for the
 * node and not for the last branch tried. */
void SBrestoreRelaxation(const MINLP_strong_branching *sb, MINLP_node *node);
int SBboundChanged(const MINLP_strong_branching *sb);
int SBnodeInfeasible(const MINLP_strong_branching *sb);

#endif /* MINLP_STRONG_H */
