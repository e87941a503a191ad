/*
 * minlpPseudo.h -- pseudo-costs: per variable, how much the relaxation
 * objective changes per unit of distance when the variable is branched
 * down or up, learned from the solved nodes of the classic tree and from
 * strong branching, and the score with which branching ranks candidates.
 */
#ifndef MINLP_PSEUDO_H
#define MINLP_PSEUDO_H

#include <stdint.h>

#include "context/zlvContext.h"

struct MINLP_node;

struct MINLP_pseudo_costs {
    ZLV_context *ctx;
    int32_t initialised;
    double *downCost;      /* app_n entries each */
    double *upCost;
    double *downSum;
    double *upSum;
    int32_t *downCount;
    int32_t *upCount;
    double average;        /* mean observed cost; -1 before any observation */
};

MINLP_pseudo_costs *PSEUDOcreate(ZLV_context *ctx);
void PSEUDOfree(MINLP_pseudo_costs *pc);
/* Seeds both costs of every integer variable with |g_i|; -1 for the others. */
void PSEUDOinit(const double *g, MINLP_pseudo_costs *pc);
/* Learns from one solved node below a variable branch. */
void PSEUDOupdate(ZLV_context *ctx, MINLP_node *node, MINLP_pseudo_costs *pc);
/* One measured unit cost; direction 1 down, 2 up. */
void PSEUDOset(ZLV_context *ctx, int32_t var, int32_t direction, MINLP_pseudo_costs *pc, double unitCost);
int32_t PSEUDOgetCount(const MINLP_pseudo_costs *pc, int32_t var, int32_t direction);
/* 2 min(d, u) + max(d, u) with d = downDistance downCost, u = upDistance upCost. */
double PSEUDOscore(const MINLP_pseudo_costs *pc, int32_t var, double upDistance, double downDistance);

#endif /* MINLP_PSEUDO_H */
