/*
 * presolveNcvx.h -- the start point of a non-convex QP or QCQP from an
 * auxiliary model (computeNcvxQcqpStart, declared in presolveDriver.h):
 * the child model, the reformulation of product and square terms that it
 * uses, and the eigenvalue convexification of quadratic rows.
 *
 * The child has the parent's variables, constraints, bounds and linear
 * structure; the convex quadratic parts stay; the others are replaced as
 * option ncvx_qcqp_init asks: new variables w for products and squares tied
 * by bounds, envelope rows or penalty rows (presolveNcvxTerms.cpp), or a
 * convex relaxation Q+ plus cone rows for the negative eigenvalues
 * (presolveNcvxEigen.cpp). Quadratic coefficients are read in the model's
 * stored (Hessian) form: a square c x^2 is stored as 2c; every term handed
 * to the child's model API carries its user coefficient.
 */
#ifndef PRESOLVE_NCVX_H
#define PRESOLVE_NCVX_H

#include <stdint.h>

#include "context/zlvContext.h"

struct ZV_quadratic_structure;

/* What the parts of the build share: the strategy, the convexity flags,
 * the scalars of the problem and the child's running counts. */
struct NcvxBuild {
    ZLV_context *ctx;
    ZLV_context *child;
    int32_t strategy;            /* ncvxQcqpInitInUse: -1 auto, 1 linear, 2 hybrid, 3 penalty, 4 cvxquad */
    int32_t objConvex;           /* 1: the objective counts as convex */
    int32_t objConvexified;      /* 1: convexified by eigenvalues */
    int32_t *conFlags;           /* app_m convexity flags (1 convex, 0 not), or NULL without the information */
    int32_t *conConvexified;     /* app_m: 1 when convexified by eigenvalues */
    double objScale;             /* largest objective coefficient magnitude, 1 without terms */
    double boxRadius;            /* sum of max(|lo|,|up|)^2 over boxed variables, else bndrange */
    int32_t numVars;             /* the child's variables so far */
    int32_t numCons;             /* the child's constraints so far */
};

struct NcvxAuxPrint;
/* The auxiliary model of the parent for strategy `strategy`: bounds,
 * linear structure, kept, convexified and reformulated quadratic parts,
 * objective goal, tolerances and iteration limit, all stated; not solved.
 * print is the record of the child's print callback and must outlive the
 * child. NULL when no model can be made (legacy API, strategy 0, child not
 * created). Free it with ZV_free. */
ZLV_context *buildNcvxAuxModel(ZLV_context *ctx, int32_t strategy, struct NcvxAuxPrint *print);

/* Fills the per-constraint convexity flags still negative (app_m entries)
 * and returns how many flags are 1; work1 and work2 hold app_n entries. */
int completeConQuadConvexity(ZLV_context *ctx, int32_t *flags, int32_t *work1, int32_t *work2);

/* The auxiliary instance's print callback: writes only to an open file of
 * the record (which stays closed), so the auxiliary solve prints nothing. */
struct NcvxAuxPrint {
    ZLV_context *parent;
    FILE *file;
    int32_t outmode;
};
int ncvxAuxPutsCallback(const char *text, void *record);

/* ---- Reformulation of product and square terms -------------------------- */

/* Marks in drop (one per objective term) the terms whose replacement would
 * be unbounded in the direction the objective pushes it; the count. */
int64_t markUnboundedObjTerms(ZLV_context *ctx, int32_t *drop);
/* Marks in keep (one per term) the square terms of open rows whose sign is
 * convex for their row; the count. */
int64_t markConvexSquares(ZLV_context *ctx, int32_t *keep, int32_t objConvex, const int32_t *conFlags,
                          int32_t objConvexified, const int32_t *conConvexified);
/* Kind 1 -> 2 for the constraint terms one of whose variables has an
 * infinite bound, or for all of them; the count of kind-2 terms made. */
int64_t markPenaltyRowsInfinite(ZLV_context *ctx, int32_t *kinds);
int64_t markPenaltyRowsAll(ZLV_context *ctx, int32_t *kinds);
/* Envelope rows of the kind-1 product terms. */
int64_t countMcCormickRows(ZLV_context *ctx, const int32_t *kinds);
/* The replaced terms into the child (new variables, their bounds, envelope
 * and penalty rows, the parent's linear structure with the new entries),
 * given the replacement kind of every term; advances the child's counts. */
void buildTermReformulation(NcvxBuild *b, const int32_t *kinds);
/* Marking, counting and the whole reformulation of the open rows' terms,
 * with the kept squares (every strategy but linear). */
void reformulateTerms(NcvxBuild *b);
/* Each term with a keep mark to its row as a quadratic term. */
void addKeptSquares(ZLV_context *ctx, ZLV_context *child, const int32_t *keep);

/* ---- Eigenvalue convexification ----------------------------------------- */

/* 1 when the objective was convexified into the child (its positive part
 * and one cone per negative eigenvalue), else 0 and nothing was added. */
int convexifyObjective(double R, double q, ZLV_context *ctx, ZLV_context *child, int32_t objConvex,
                       int64_t termLimit, int32_t *numVars, int32_t *numCons);
/* The same for constraint r. */
int convexifyConstraint(double R, double q, ZLV_context *ctx, ZLV_context *child, int32_t r, int32_t *numVars,
                        int32_t *numCons);
/* Cone variables and rows of one row: k negative eigenvalues lambda (first
 * k of the ascending list) with their eigenvectors (column-major, d per
 * vector) on the variables g; target -1 for the objective. */
void addEigenCones(double R, double q, ZLV_context *ctx, ZLV_context *child, int32_t k, int32_t d,
                   int32_t firstVar, int32_t firstRow, const double *lambda, const double *vectors, double sigma,
                   int32_t target, const int32_t *g);

/* ---- Shared reads of the parent ------------------------------------------ */

/* Strictly inside +-bndrange. */
bool ncvxFinite(const ZLV_context *ctx, double v);
/* The user coefficient of term k (half the stored value for a square). */
double ncvxUserCoef(const struct ZV_quadratic_structure *q, int64_t k);

#endif /* PRESOLVE_NCVX_H */
