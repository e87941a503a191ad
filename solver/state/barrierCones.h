/*
 * barrierCones.h -- the second-order cone data of the interior-point
 * method: the cones installed after presolve (their affine maps from the
 * internal variables, their work vectors), the L2-norm constraints
 * reformulated as quadratics over added variables, and the Jacobian term
 * lists the error measures read.
 *
 * Plain data; the cone set-up (barrierConeSetup.cpp) fills it and frees it
 * (freeSOConeConsStuff, freeSOConeReformulation), and everything is zero or
 * NULL while no cone is installed or reformulated. The counts numCones,
 * numConesReformulated and numConesIdentified live in ZLV_context; the
 * sizes conesTotalDim, numReformVars, coneMapNnz and reformMapNnz in the
 * barrier state beside the other block sizes.
 */
#ifndef BARRIER_CONES_H
#define BARRIER_CONES_H

#include <stdint.h>

struct ZLV_cone_terms {
    int64_t count;    /* number of terms */
    int32_t *vars;    /* variable index of each term */
    double *coefs;    /* coefficient of each term */
    int64_t *multPos; /* cone multiplier position after the n + m ordinary multipliers */
};

/* A cone z = (z0, z1) lies in the cone when z0 >= ||z1||; every cone vector
 * is an affine function of the internal variables, and all cones are
 * stacked into one vector of conesTotalDim entries (cone i from
 * coneStart[i]). */
struct ZLV_cone_data {
    int64_t coneBlockNnz;    /* KKT entries of the cone blocks */
    int32_t coneParallel;    /* the cone loops run in parallel */
    int32_t coneThreads;
    int32_t coneBlasThreads; /* BLAS threads while a parallel cone loop runs: 1 */
    int32_t coneLowRank;     /* cone blocks in the expanded low-rank form */
    int32_t coneLineSearchFlag;
    int32_t *coneKind;       /* numCones: 0 standard, 2 rotated (quadratic), 3 L2 norm */
    int32_t *coneCon;        /* numCones: internal constraint */
    int32_t *coneDim;        /* numCones */
    int32_t *coneStart;      /* numCones + 1 */
    int32_t *coneMapCol;     /* coneMapNnz: internal variable */
    int32_t *coneMapRow;     /* coneMapNnz: stacked row */
    int32_t *conToCone;      /* pre_m: cone of each internal constraint, -1 for none */
    int32_t *coneHeadBoundFreed; /* pre_n: zero lower bound dropped for a cone head */
    double *coneMapCoef;     /* coneMapNnz */
    double *coneConst;       /* conesTotalDim */
    double *coneIdentity;    /* conesTotalDim: 1 at each head */
    double *coneSlack;       /* view of the cone block of the barrier iterate */
    double *coneDual;        /* view of the cone block of the multipliers */
    double *coneSlackSqrt;   /* conesTotalDim: s^(1/2) */
    double *coneScaling;     /* conesTotalDim: scaling point w */
    double *coneScalingDet;  /* numCones: det(w) */
    double *coneScalingSqrt; /* conesTotalDim: w^(1/2) */

    /* L2-norm constraints reformulated as quadratics over added variables. */
    int32_t *reformCon;      /* numConesReformulated: internal constraint */
    int32_t *reformAppCon;   /* numConesReformulated: user constraint */
    int32_t *reformDim;      /* numConesReformulated: nCoords + 1 */
    int32_t *reformStart;    /* numConesReformulated + 1 */
    int32_t *reformMapCol;   /* reformMapNnz */
    int32_t *reformMapRow;   /* reformMapNnz: added variable the entry defines */
    int32_t *conToReform;    /* pre_m, -1 for none */
    double *reformMapCoef;   /* reformMapNnz */
    double *reformConst;     /* numReformVars */
};

#endif /* BARRIER_CONES_H */
