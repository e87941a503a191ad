/*
 * minlpBranch.h -- branching of the classic tree: the choice of the branch
 * at a node whose relaxation is fractional (GUB branching, priorities, the
 * guided rule, pseudo-cost scores, most fractional) and the children it
 * puts on the tree's active stack.
 */
#ifndef MINLP_BRANCH_H
#define MINLP_BRANCH_H

#include <stdint.h>

#include "minlp/minlpDriver.h"
#include "minlp/minlpNode.h"

/* Creates the node's children and pushes them; 0 (also when no child was
 * possible). */
int MINLPbranch(MINLP_solver_record *rec, const double *x, MINLP_node *node);
/* 1 when it created two GUB children, else 0. */
int MINLPbranchOnGub(MINLP_solver_record *rec, const double *x, MINLP_node *node);
/* The children of a branch on variable j at value v: two-way, or three-way
 * under mip_branchrule 4. */
void MINLPcreateChildren(MINLP_solver_record *rec, int32_t j, MINLP_node *node, double v);
/* Sum over the guide points of |p_j - v|, or |rootX_j - v| without any. */
double MINLPguideDistance(const MINLP_solver_record *rec, int32_t j, double v);

#endif /* MINLP_BRANCH_H */
