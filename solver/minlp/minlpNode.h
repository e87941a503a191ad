/*
 * minlpNode.h -- the node of the classic search tree, its continuous
 * subproblems and their solves.
 *
 * A node holds its links, status and bound, a stored relaxation, its
 * branching decision (a variable or a GUB constraint) with the fixings and
 * extra bounds the decision implies, the kind of the subproblem it carries,
 * that subproblem's child instance with its result arrays, and two cut
 * pools. The bounds a subproblem sees are the root bounds intersected with
 * the own bounds of every node on the chain to the root.
 */
#ifndef MINLP_NODE_H
#define MINLP_NODE_H

#include <stdint.h>
#include <stdio.h>

#include "context/zlvContext.h"

struct MINLP_cut_pool;
struct MINLP_gub_record;
struct MINLP_linear_store;
struct MINLP_subproblem_record;

/* Node status values. 2 to 5 are final. */
enum {
    NODE_STATUS_NONE = 0,
    NODE_STATUS_BRANCHED = 1,
    NODE_STATUS_INTEGER = 2,
    NODE_STATUS_BOUND = 3,
    NODE_STATUS_INFEASIBLE = 4,
    NODE_STATUS_ERROR = 5
};

struct MINLP_node {
    int32_t id;
    int32_t isUnused;
    MINLP_node *parent;
    MINLP_node *child1;
    MINLP_node *child2;
    MINLP_node *child3;
    int32_t status;
    int32_t level;
    int32_t hasRelaxation;
    double relaxObj;
    double *relaxX;
    int32_t *relaxVarStatus;
    int32_t *relaxConStatus;
    int32_t relaxNumVars;
    int32_t relaxNumCons;
    int32_t objGoal;
    int32_t hasBound;
    double bound;
    int32_t childStatus1;
    int32_t childStatus2;
    int32_t childStatus3;
    double childBound1;
    double childBound2;
    double childBound3;
    int32_t nBranchDecType;   /* 0 none, 1 variable, 2 GUB, 3 nothing to branch on */
    int32_t branchVar;
    int32_t branchChild;
    double branchLo;
    double branchUp;
    int32_t gubIndex;
    int32_t gubCon;
    int32_t gubNumZero;
    int32_t *gubZeroVars;
    int32_t gubNumOne;
    int32_t *gubOneVars;
    int32_t numFixed;
    int32_t fixedCapacity;
    int32_t *fixedVars;
    double *fixedValues;
    int32_t numExtraBounds;
    int32_t extraCapacity;
    int32_t *extraBoundVars;
    int32_t *extraBoundKinds;  /* 1 lower, 2 upper */
    double *extraBoundValues;
    int32_t isNLP;             /* 1 NLP, 0 HQG master LP, -1 no subproblem yet */
    int32_t isFeasNLP;
    int32_t isFixedInt;
    int32_t isFeasPump;
    int32_t isSBranch;
    int32_t isMpec;
    int32_t hasIntPoint;
    double *intPoint;
    int32_t reuseSubproblem;
    int32_t debugOn;
    int32_t outSub;
    FILE *debugFile;
    int32_t nodeFlag;          /* the mixed-integer problem is linear */
    MINLP_subproblem_record *subRecord;
    ZLV_context *subCtx;
    double *subX;
    double *subLambda;
    double *subC;
    double *subObjGrad;
    double *subJac;
    double *subHess;
    double *subHessVec;
    double *userX;
    double *userLambda;
    double *pumpTarget;
    MINLP_cut_pool *localPool;
    MINLP_cut_pool *globalPool;
    int32_t numUserCons;
    int32_t numGlobalCuts;
    int32_t numPoolCuts;
    int32_t numLocalCuts;
    double divingScore;
    /* The instance the node belongs to (allocations and the user problem). */
    ZLV_context *ctx;
};

/* ---- Life cycle (minlpNode.cpp) ------------------------------------------ */
MINLP_node *NODEalloc(ZLV_context *ctx, int32_t id, int32_t debugOn, FILE *debugFile, int32_t nodeFlag);
void NODEinit(ZLV_context *ctx, MINLP_node *node, MINLP_node *parent, int32_t objGoal, int32_t outSub,
              int32_t resetPools);
void NODEreset(MINLP_node *node, int32_t freePools);
void NODEfree(MINLP_node *node, int32_t freeSubproblem, int32_t freePools);
void NODEfreeSubproblem(MINLP_node *node);
void NODEattachSubproblem(ZLV_context *subCtx, MINLP_subproblem_record *record, double *subX, double *subLambda,
                          double *subC, double *subObjGrad, double *subJac, double *subHess, double *subHessVec,
                          double *userX, double *userLambda, MINLP_node *node);
void NODEdetachSubproblem(ZLV_context *ctx, MINLP_node *node, int32_t makeGlobalPool);

/* ---- Status and bound ------------------------------------------------------ */
void NODEsetStatus(int32_t status, MINLP_node *node, int32_t freePools);
double NODEgetBound(const MINLP_node *node);
void NODEsetBound(MINLP_node *node, double value);
void NODEsetBoundWorst(MINLP_node *node);
int NODEpropagateBound(MINLP_node *node);

/* ---- Decisions and the chain (minlpNodeBranch.cpp) ------------------------- */
void NODEsetVarBranch(MINLP_node *node, ZLV_context *ctx, int32_t var, int32_t childTag, const double *xLo,
                      const double *xUp, double lo, double up, const MINLP_gub_record *gubs);
void NODEsetGubBranch(MINLP_node *node, ZLV_context *ctx, int32_t gub, int32_t con, int32_t nZero,
                      const int32_t *zeroVars, int32_t nOne, const int32_t *oneVars);
void NODEaddVarBound(MINLP_node *node, ZLV_context *ctx, int32_t var, int32_t kind, double value);
void NODEmarkNoBranch(MINLP_node *node);
/* Own bounds of one node (no chain); infinite when the node imposes none. */
double NODEownLowerBound(const MINLP_node *node, int32_t var);
double NODEownUpperBound(const MINLP_node *node, int32_t var);
int NODEmentionsVar(const MINLP_node *node, int32_t var);
double NODEgetVarLowerBound(const MINLP_node *node, const double *xLo, int32_t var);
double NODEgetVarUpperBound(const MINLP_node *node, const double *xUp, int32_t var);
int NODEisVarFixed(const MINLP_node *node, int32_t var);
int NODEgetGubSide(const MINLP_node *node, int32_t gub, int32_t var);
/* Writes the chain bounds of every variable into lo and up (n entries),
 * starting from what they hold. */
void NODEapplyChainBounds(const MINLP_node *node, int32_t n, double *lo, double *up);
/* Number of GUB decisions on the chain from node to the root. */
int32_t NODEcountGubDecisions(const MINLP_node *node);

/* ---- Relaxation, integer point and accessors ------------------------------- */
void NODEstoreRelaxation(const double *x, MINLP_node *node, double obj);
int NODEgetRelaxationX(const MINLP_node *node, double *x);
double NODEgetRelaxationObj(const MINLP_node *node);
void NODEstoreIntegerPoint(const double *x, ZLV_context *ctx, MINLP_node *node);
int NODEsameIntegerPoint(const double *x, ZLV_context *ctx, const MINLP_node *node);

int32_t NODEgetId(const MINLP_node *node);
int32_t NODEisUnused(const MINLP_node *node);
int32_t NODEgetStatus(const MINLP_node *node);
int32_t NODEgetLevel(const MINLP_node *node);
MINLP_node *NODEgetParent(const MINLP_node *node);
MINLP_node *NODEgetChild1(const MINLP_node *node);
MINLP_node *NODEgetChild2(const MINLP_node *node);
MINLP_node *NODEgetChild3(const MINLP_node *node);
void NODEsetChild1(MINLP_node *child, MINLP_node *parent);
void NODEsetChild2(MINLP_node *child, MINLP_node *parent);
void NODEsetChild3(MINLP_node *child, MINLP_node *parent);
int NODEisRoot(const MINLP_node *node);
MINLP_node *NODEgetRoot(MINLP_node *node);
int32_t NODEgetBranchVar(const MINLP_node *node);
int32_t NODEgetBranchChild(const MINLP_node *node);
double NODEgetBranchLower(const MINLP_node *node);
double NODEgetBranchUpper(const MINLP_node *node);
ZLV_context *NODEgetSubproblem(const MINLP_node *node, MINLP_subproblem_record **record, double **subX,
                               double **subLambda, double **subC, double **subObjGrad, double **subJac,
                               double **subHess, double **subHessVec, double **userX, double **userLambda);
void NODEsetSubproblemReuse(MINLP_node *node, int32_t flag);
ZLV_context *NODEgetSubproblemContext(const MINLP_node *node);
MINLP_subproblem_record *NODEgetSubproblemRecord(const MINLP_node *node);
double *NODEgetSubproblemX(const MINLP_node *node);
void NODEsetDivingScore(MINLP_node *node, double score);
double NODEgetDivingScore(const MINLP_node *node);
double NODEgetChildPrimalValue(const MINLP_node *node, int32_t var);
int NODEcompareScores(const void *a, const void *b);
void NODEprintDimensions(const MINLP_node *node);

/* ---- Cut pools and the dump (minlpNodeCuts.cpp) ---------------------------- */
MINLP_cut_pool *NODEcreateLocalCutPool(ZLV_context *ctx, MINLP_node *node, int32_t p);
MINLP_cut_pool *NODEcreateGlobalCutPool(ZLV_context *ctx, MINLP_node *node, int32_t p);
void NODEfreeLocalCutPool(MINLP_node *node);
MINLP_cut_pool *NODEgetLocalCutPool(const MINLP_node *node);
MINLP_cut_pool *NODEgetGlobalCutPool(const MINLP_node *node);
int32_t NODEcountLocalPoolCuts(const MINLP_node *node);
int32_t NODEcountGlobalPoolCuts(const MINLP_node *node);
void NODEsetNumGlobalCuts(MINLP_node *node, int32_t v);
int32_t NODEgetNumGlobalCuts(const MINLP_node *node);
void NODEsetNumPoolCuts(MINLP_node *node, int32_t v);
int32_t NODEgetNumPoolCuts(const MINLP_node *node);
void NODEsetNumLocalCuts(MINLP_node *node, int32_t v);
int32_t NODEgetNumLocalCuts(const MINLP_node *node);
int32_t *NODEgetVarTypes(const MINLP_node *node);
int32_t NODEgetNumUserCons(const MINLP_node *node);
void NODEloadAncestorCuts(ZLV_context *ctx, MINLP_cut_pool *target, MINLP_node *node, const double *x);
void NODEfindEqualCut(MINLP_cut_pool *pool, int32_t n, int32_t *isNew, int32_t *isTighter, int32_t *index,
                      int32_t len, double lo, double up, const int32_t *cols, const double *coefs, int64_t key);
void NODEdump(FILE *file, const MINLP_node *node, const char *title);

/* ---- Subproblem builders (minlpNodeSub*.cpp): 1 or a negative status ------ */
int NODEinitAppRelaxation(ZLV_context *ctx, MINLP_linear_store *store, const double *xLo, const double *xUp,
                          MINLP_node *node, int32_t loadCuts);
int NODEinitHQGRelaxation(ZLV_context *ctx, MINLP_linear_store *storeA, MINLP_linear_store *storeB,
                          const double *xLo, const double *xUp, MINLP_node *node);
int NODEinitAppFixedInt(ZLV_context *ctx, MINLP_linear_store *store, const double *xLo, const double *xUp,
                        const int32_t *intValues, MINLP_node *node);
int NODEinitFeasFixedInt(ZLV_context *ctx, MINLP_linear_store *store, const double *xLo, const double *xUp,
                         const int32_t *intValues, MINLP_node *node);
int NODEinitSBranch(ZLV_context *ctx, MINLP_linear_store *store, double *xLo, double *xUp, MINLP_node *node);
/* Strong branching on the node's solved relaxation child: the child is
 * restarted with lo and up (its own bounds, one of them moved) from the
 * node's stored point and statuses, so that a branch differs from the node
 * by that bound alone. */
int NODErestartSBranch(ZLV_context *ctx, const double *lo, const double *up, MINLP_node *node);
int NODEinitFeasPump(ZLV_context *ctx, MINLP_linear_store *store, const double *xLo, const double *xUp,
                     const double *x0, const double *target, MINLP_node *node);
int NODEinitMPEC(ZLV_context *ctx, MINLP_linear_store *store, const double *xLo, const double *xUp,
                 MINLP_node *node);
int NODEinitSubproblem(ZLV_context *ctx, int32_t subN, int32_t subM, int64_t subNnzJ, int64_t subNnzH,
                       int32_t isRoot, MINLP_node *node);
int NODEinitLegacyProblem(ZLV_context *ctx, ZLV_context *child, int32_t subN, int objGoal, int objType,
                          double *xLo, double *xUp, int32_t subM, int32_t *cType, double *cLo, double *cUp,
                          int64_t subNnzJ, int32_t *jacIndexVars, int32_t *jacIndexCons, int64_t subNnzH,
                          int32_t *hessIndexRows, int32_t *hessIndexCols, double *x0, double *lambda0);
void NODEcountPoolRows(ZLV_context *ctx, MINLP_cut_pool *pool, int32_t scope, int32_t limit, int32_t *rows,
                       int64_t *elems, int32_t *rows2, int64_t *elems2, int32_t *used);

/* ---- Solve, node callback and diving (minlpNodeSolve.cpp, minlpDive.cpp) -- */
int NODEsolveRelaxation(MINLP_node *node, double *x, double *lambda, int evalStatus, double *obj, double *c,
                        void *userParams, int32_t *lpIters, double *absFeasErr, double *relFeasErr,
                        double *absOptErr, double *relOptErr, float *evalTime);
void NODEprintSubproblemStats(const MINLP_node *node, FILE *file);
int NODEcallNodeCallback(ZLV_context *ctx, MINLP_node *node, void *userParams);
int NODEdiveTest(ZLV_context *ctx, MINLP_node *node);
int NODEdive(ZLV_context *ctx, MINLP_node *node, double *x, double *lambda, double *obj, double *c,
             double *absFeasErr, double *relFeasErr, double *absOptErr, double *relOptErr, float *evalTime);

#endif /* MINLP_NODE_H */
