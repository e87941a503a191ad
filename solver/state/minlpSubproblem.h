/*
 * minlpSubproblem.h -- the user-data record of a mixed-integer node child.
 *
 * Every continuous problem that the classic tree solves at a node is a child
 * instance whose userParams is this record. The evaluation dispatch reads it
 * to replace the objective of the feasibility subproblems (NLP-F and the
 * feasibility pump) and to scale their Hessian, so the layout is shared.
 */
#ifndef MINLP_SUBPROBLEM_H
#define MINLP_SUBPROBLEM_H

#include <stdint.h>
#include <stdio.h>

#include "api/zelvio.h"

struct MINLP_node;
struct MINLP_linear_store;

struct MINLP_subproblem_record {
    /* Kind flags of the node when the child was made. */
    int32_t isNLP;
    int32_t isFeasNLP;     /* feasibility NLP with slacks, integers fixed ("NLP-F") */
    int32_t isFixedInt;
    int32_t isFeasPump;    /* feasibility-pump projection onto a rounded point */
    int32_t isMpec;
    /* The user problem (the parent instance). */
    int32_t userN;
    int32_t userM;
    int64_t userNnzJ;
    int64_t userNnzH;
    /* The child; its slack variables are userN .. subN-1. */
    int32_t subN;
    int32_t subM;
    int64_t subNnzJ;
    int64_t subNnzH;
    int32_t numGubRows;
    int64_t numGubElems;
    struct MINLP_node **node;                /* one-pointer cell owned by the record */
    ZLV_context *parentCtx;                  /* the user's instance */
    double *userX;
    double *userLambda;
    double *pumpTarget;                      /* rounded point, userN values (pump only) */
    struct MINLP_linear_store **storeA;      /* one-pointer cells owned by the record */
    struct MINLP_linear_store **storeB;
    int32_t debugOn;
    int32_t outSub;
    int32_t mipOutLevel;
    int32_t isRoot;
    FILE *debugFile;
    void *userParams;
};

#endif /* MINLP_SUBPROBLEM_H */
