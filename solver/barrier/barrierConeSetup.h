/*
 * barrierConeSetup.h -- second-order cones among the constraints of the
 * internal problem: recognised from the model's L2-norm constraints and
 * from quadratic constraints of cone shape, then installed as cones for
 * the direct interior-point method or, when cones are not handled as such,
 * the L2-norm constraints reformulated as quadratics over added variables.
 * Also the per-solve set-up of the cone work data, the clean-up that gives
 * every changed constraint type and bound back, and the cone affine map.
 *
 * A cone vector is z = M x + c over the internal variables; cone i takes
 * entries coneStart[i] .. coneStart[i+1]-1 of the stacked vector, the
 * first one its head.
 */
#ifndef BARRIER_CONE_SETUP_H
#define BARRIER_CONE_SETUP_H

#include <stdint.h>

#include "context/zlvContext.h"

/* One recognised cone: z0 = headConst + sum headCoefs[k] x[headCols[k]],
 * z1[r] = tailConsts[r] + sum over tailRows[k] = r of tailCoefs[k]
 * x[tailCols[k]]. Kinds 0 (standard) and 2 (rotated, both from quadratic
 * constraints) own every array; kind 3 (L2 norm) owns headCols, tailCols
 * and headCoefs and borrows the rest from the model's L2-norm record. An
 * L2-norm record with a tail variable that presolve removed gets tail
 * arrays of its own, the variable's value folded into its coordinate's
 * constant; it is marked kind 1 while it owns them and is installed as a
 * kind-3 cone. */
struct SOConeRecord {
    int32_t kind;
    int32_t constraint;
    int32_t dimension;
    int32_t tailCount;
    int32_t headCount;
    int32_t *headCols;
    int32_t *tailCols;
    int32_t *tailRows;
    double *tailCoefs;
    double *tailConsts; /* dimension-1 entries, or NULL for zeros */
    double *headCoefs;
    double headConst;
};

/* The verdict on the quadratic terms of one constraint, before any index
 * mapping: terms (var1[k], var2[k], q[k]) with sum q x_i x_j, halved on the
 * diagonal; lowerBound(j) is the internal lower bound of variable j.
 * kind 0 standard (head the variable of the negative square), 2 rotated
 * (heads the two variables of the negative product), -1 not a cone. */
struct SOConeQuadShape {
    int32_t kind;
    int32_t negTerm;     /* index of the negative term */
    int32_t numSquares;  /* positive squares */
};
template <class LowerBound>
SOConeQuadShape classifyQuadraticCone(int64_t count, const int32_t *var1, const int32_t *var2, const double *q,
                                      const int32_t *skip, LowerBound &&lowerBound)
{
    SOConeQuadShape shape{-1, -1, 0};
    int32_t negatives = 0, kind = -1;
    for (int64_t k = 0; k < count; ++k) {
        if (skip != nullptr && skip[k] != 0) continue;
        const double c = q[k];
        if (c == 0.0) continue;
        if (var1[k] == var2[k]) {
            if (c > 0.0) {
                shape.numSquares++;
                continue;
            }
            if (!(lowerBound(var1[k]) >= 0.0)) return SOConeQuadShape{-1, -1, 0};
            kind = 0;
        } else {
            if (c > 0.0) return SOConeQuadShape{-1, -1, 0};
            if (!(lowerBound(var1[k]) >= 0.0) || !(lowerBound(var2[k]) >= 0.0)) return SOConeQuadShape{-1, -1, 0};
            kind = 2;
        }
        if (++negatives > 1) return SOConeQuadShape{-1, -1, 0};
        shape.negTerm = static_cast<int32_t>(k);
    }
    if (negatives == 0 || shape.numSquares == 0) return SOConeQuadShape{-1, -1, 0};
    shape.kind = kind;
    return shape;
}

/* Recognises the cones of the internal problem and installs them or
 * reformulates the L2-norm constraints. 0 done, -1 no model record (no
 * cones), -507 or -204 on bad L2-norm input (return code and solve state
 * set, message printed for -204). */
int identifySOConeCons(ZLV_context *ctx);
/* 1 when the quadratic terms of user constraint appCon form a cone (record
 * filled), else 0 (record untouched). */
int buildSOConeFromQuadratic(ZLV_context *ctx, int32_t appCon, SOConeRecord *record, const int32_t *varMap,
                             const int32_t *conMap);
void setupSOConeData(ZLV_context *ctx, int32_t count, SOConeRecord *records);
int reformulateSOConeCons(ZLV_context *ctx);
void initSOConeReformVars(ZLV_context *ctx, int randomStart);
void clearSOConeRecords(ZLV_context *ctx, SOConeRecord *records, int32_t count);
int initSOConeConsStuff(ZLV_context *ctx);
void SOConeWorkSize(ZLV_context *ctx);
/* out (conesTotalDim) = M x without the constants. */
void SOConeAffineMap(ZLV_context *ctx, const double *x, double *out);
int freeSOConeConsStuff(ZLV_context *ctx);
int freeSOConeReformulation(ZLV_context *ctx);

#endif /* BARRIER_CONE_SETUP_H */
