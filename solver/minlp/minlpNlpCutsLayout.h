/*
 * minlpNlpCutsLayout.h -- the final barrier problem as the NLP-relaxation
 * cuts read it (internal to minlpNlpCuts*, minlpKktMir*, minlpLiftProject*).
 *
 * The generators only run on barrier problems without cones, penalty,
 * relaxation or fixed variables, so the primal unknowns are the pre_n
 * internal variables, one slack per inequality row, then one per bound
 * row; the rows are the equality rows, the inequality rows, then the bound
 * rows (barrierState.h). A row's residual is its distance to its bound
 * minus its slack; the barrier Jacobian holds the slack entries in ratio
 * form (-s), which the cut formulas never read: a slack enters every
 * linearised row with the coefficient -1.
 */
#ifndef MINLP_NLP_CUTS_LAYOUT_H
#define MINLP_NLP_CUTS_LAYOUT_H

#include <stdint.h>

#include "context/zlvContext.h"

struct NlpCutLayout {
    int32_t n;           /* internal variables */
    int32_t nVars;       /* barNumVars (= n here) */
    int32_t nEq;         /* equality rows */
    int32_t nIneq;       /* inequality rows */
    int32_t firstBound;  /* first bound row */
    int32_t nBound;      /* bound rows */
    int32_t R;           /* barrier rows */
    int32_t P;           /* primal unknowns */
    int32_t firstBoundSlack;

    explicit NlpCutLayout(const ZLV_context *ctx)
    {
        const ZLV_barrier_state &b = ctx->bar;
        n = ctx->pre_n;
        nVars = b.barNumVars;
        nEq = b.barNumEqRows;
        nIneq = b.barNumIneqRows;
        firstBound = b.barFirstFixedRow + b.barNumFixedRows;
        nBound = b.barNumBoundRows;
        R = b.barNumRows;
        P = ctx->barNumPrimal;
        firstBoundSlack = nVars + nIneq + b.conesTotalDim;
    }
    bool isEqRow(int32_t r) const { return r < nEq; }
    bool isIneqRow(int32_t r) const { return r >= nEq && r < nEq + nIneq; }
    bool isBoundRow(int32_t r) const { return r >= firstBound && r < firstBound + nBound; }
    /* Primal column of the slack of row r, -1 for a row without slack. */
    int32_t slackOfRow(int32_t r) const
    {
        if (isIneqRow(r)) return nVars + (r - nEq);
        if (isBoundRow(r)) return firstBoundSlack + (r - firstBound);
        return -1;
    }
    /* Row of a slack column, -1 for a column that is no slack. */
    int32_t rowOfSlack(int32_t c) const
    {
        if (c >= nVars && c < nVars + nIneq) return nEq + (c - nVars);
        if (c >= firstBoundSlack && c < firstBoundSlack + nBound) return firstBound + (c - firstBoundSlack);
        return -1;
    }
};

/* Internal constraint of each general barrier row (rowCon, R entries; -1
 * for bound rows and rows without a constraint). */
void nlpCutsRowConstraints(ZLV_context *ctx, int32_t *rowCon);
/* Whether the internal problem counts as convex for the cuts. */
bool nlpCutsProblemConvex(const ZLV_context *ctx);
/* Whether an internal constraint is linear (constant rows included). */
bool nlpCutsConLinear(const ZLV_context *ctx, int32_t con);
/* A bound of magnitude at or beyond bndrange is infinite. */
bool nlpCutsFiniteLower(const ZLV_context *ctx, double lo);
bool nlpCutsFiniteUpper(const ZLV_context *ctx, double up);

#endif /* MINLP_NLP_CUTS_LAYOUT_H */
