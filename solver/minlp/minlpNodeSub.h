/*
 * minlpNodeSub.h -- the build of a node's child instance, shared by the
 * seven subproblem builders.
 *
 * A builder describes its child as one layout: the user's variables and
 * rows, its own extra variables, rows and elements, the GUB rows of the
 * decisions on the chain and the rows of a linear store (or the cut rows
 * of a relaxation). NODEbuildChild then loads that layout through the
 * modelling API or through the older loader, so that both routes give the
 * child the same sizes and the same values at every point.
 */
#ifndef MINLP_NODE_SUB_H
#define MINLP_NODE_SUB_H

#include <stdint.h>

#include "context/zlvContext.h"
#include "context/zlvMemory.h"
#include "minlp/minlpNode.h"

struct MINLP_linear_store;

/* An array drawn through the instance's allocators and released when the
 * holder goes out of scope (also when a failure unwinds through it). */
template <class T>
struct NodeScratch {
    T *data = nullptr;
    ~NodeScratch();
    T &operator[](int64_t k) { return data[k]; }
};
template <>
inline NodeScratch<double>::~NodeScratch() { freeDoubleArray(&data); }
template <>
inline NodeScratch<int32_t>::~NodeScratch() { freeIntArray(&data); }

enum NodeSubKind {
    NODE_SUB_RELAX = 0,
    NODE_SUB_HQG = 1,
    NODE_SUB_FIXED = 2,
    NODE_SUB_FEAS = 3,
    NODE_SUB_SBRANCH = 4,
    NODE_SUB_PUMP = 5,
    NODE_SUB_MPEC = 6
};

struct NodeSubLayout {
    int kind;
    const char *builderName;
    int32_t isRoot;
    int32_t userRows;             /* m, or 0 for the HQG master */
    int64_t userElems;            /* nnzJ, or 0 for the HQG master */
    int32_t numExtraVars;
    int32_t numExtraRows;
    int64_t numExtraElems;
    int32_t numGubRows;
    int64_t numGubElems;
    int32_t numTailRows;          /* store B rows, or the cut rows of a relaxation */
    int64_t numTailElems;
    int32_t numHeadRows;          /* store A rows (HQG master) */
    int64_t numHeadElems;
    int32_t subN, subM;
    int64_t subNnzJ, subNnzH;
    int objGoal, objType;
    /* Filled by the builder after NODEinitSubproblem. */
    NodeScratch<double> xLo, xUp;                  /* subN */
    NodeScratch<int32_t> cType;                    /* subM */
    NodeScratch<double> cLo, cUp;                  /* subM */
    NodeScratch<int32_t> jacRow, jacCol;           /* subNnzJ */
    NodeScratch<double> jacVal;                    /* subNnzJ: values of the elements after the user's */
    NodeScratch<double> x0;                        /* subN */
    NodeScratch<double> lambda0;                   /* subM + subN */
    int32_t haveX0;
    int32_t haveLambda0;
    MINLP_linear_store *storeA;
    MINLP_linear_store *storeB;
    /* MPEC pairs added after the load. */
    int32_t numPairs;
    NodeScratch<int32_t> pairs1, pairs2;
};

/* Allocates the arrays of the layout for its sizes. */
void NODEallocLayout(ZLV_context *ctx, NodeSubLayout *L);
/* Writes the GUB rows and elements of the chain at the given offsets. */
void NODEappendGubRows(const MINLP_node *node, int32_t rowOffset, int64_t elemOffset, NodeSubLayout *L);
/* Sizes of the GUB rows of the chain. */
void NODEcountGubRows(const MINLP_node *node, int32_t *rows, int64_t *elems);
/* Loads the layout into the node's fresh child on its route; 1 or a
 * negative status (reported with the builder's message on the legacy
 * route when debugging). */
int NODEloadLayout(ZLV_context *ctx, MINLP_node *node, NodeSubLayout *L);
/* The restart of a reused child with new bounds and start point; fromStatuses
 * gives the node whose stored statuses are copied (NULL: none). */
int NODErestartChild(ZLV_context *ctx, MINLP_node *node, const double *lo, const double *up, const double *x0,
                     const double *lambda0, int32_t subN, int32_t subM, const MINLP_node *fromStatuses);

#endif /* MINLP_NODE_SUB_H */
