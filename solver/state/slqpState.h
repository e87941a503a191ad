/*
 * slqpState.h -- the active-set (and SQP) method's state in the instance
 * (ctx->slqp): the row layout of the active-set form, the iterate, the
 * model and step arrays, the LP subproblem, and the scalars of a run.
 *
 * Plain data only. Arrays are raw pointers grown with the instance's
 * allocation helpers by slqpAllocate and freed by slqpReleaseArrays (part of
 * releaseActiveSetWorkspace). The record has two areas:
 *   - the layout area, from the top to slqpRunAreaStart: array pointers,
 *     sizes and the few flags that outlive a run (a warm restart keeps the
 *     layout and the LP model);
 *   - the run area, from slqpRunAreaStart to the end: every scalar,
 *     counter and flag of one run; slqpInitialize zeroes it before it sets
 *     the start values, so a field added there starts each run at 0.
 *
 * Values of the method that live directly in ZLV_context because other
 * subsystems read them there are not repeated here:
 *   stepRadius          the penalty parameter nu of the l1 merit function
 *                       (shared with the interior-point method)
 *   crossoverActive     the run is crossover after the interior point
 *   preCrossoverCode    return code of the interior-point run before it
 *   lastEvalOk          0 when the last evaluation gave a value that is
 *                       not finite
 *   slqpClpLp, slqpClpLp2  the LP subproblem's and the multiplier LP's
 *                       models on the built-in LP solver
 *   slqpNumMultipliers, slqpDebug (the debug-table row), debugAS (the six
 *                       debug files)
 *
 * Row layout (mAS = slqpNumRows rows): the mE = numEqCons equality rows in
 * constraint order, then one inequality row per finite side of each
 * inequality constraint (c - cl >= 0, cu - c >= 0; a range constraint gives
 * two adjacent rows, lower side first), then one row -xa xb >= 0 per
 * complementarity pair. Indices of the row-form Jacobian count from 1.
 *
 * LP subproblem (columns: the n step components, then the elastic columns
 * p (-1) and q (+1) of each penalised equality row, then t (+1) of each
 * penalised inequality row; rows: the mAS rows). Simplex statuses, columns
 * then rows: 0 at lower bound, 1 at upper bound, 2 between, 3 basic.
 */
#ifndef SLQP_STATE_H
#define SLQP_STATE_H

#include <stdint.h>

/* What changed in the LP since its last solve (LpUpdateKind). */
enum {
    SLQP_LP_LOAD = 0,        /* load the whole LP */
    SLQP_LP_OBJ_BOUNDS = 1,  /* objective and column bounds */
    SLQP_LP_OBJ = 2,         /* objective only */
    SLQP_LP_ALL_VALUES = 3   /* objective, row and column bounds, matrix values */
};

/* LP results in slqpLpStatus. */
enum {
    SLQP_LP_OPTIMAL = 0,
    SLQP_LP_UNBOUNDED_CLP = 1, /* built-in solver: unbounded */
    SLQP_LP_LIMIT = 2,         /* iteration or time limit */
    SLQP_LP_ERROR = 3,         /* solver error or abnormal stop */
    SLQP_LP_INFEASIBLE = 4,
    SLQP_LP_UNBOUNDED = 5      /* outside libraries: unbounded */
};

struct ZLV_slqp_state {
    /* ==== Layout area: kept from one run to the next =========================== */

    /* ---- Dimensions and row layout ---------------------------------------- */
    int32_t slqpNumRows;          /* mAS */
    int32_t slqpNumIneqRows;      /* mI */
    int32_t slqpLpPenaltyMode;    /* 0 no elastic columns, 1 every row, 2 nonlinear rows */
    int32_t slqpNumPenalizedEq;   /* rows with two elastic columns */
    int32_t slqpNumPenalizedIneq; /* rows with one elastic column */
    int32_t slqpNumLpCols;
    int32_t slqpNumLpRows;
    int32_t slqpQpPenalty;        /* the SQP variant keeps the elastic form */
    int32_t slqpLayoutRun;        /* run the layout was fixed for: 1 crossover, 3 active set, 4 SQP */
    int32_t slqpNumMissingDiag;   /* SQP variant: variables without a diagonal Hessian entry */
    int32_t slqpLinsolver;        /* sparse solver of the AUG and KKT systems */
    int32_t slqpDenseDim;         /* dense QR option: max(n, mAS) */
    int64_t slqpJacNnz;           /* row-form Jacobian entries */
    int64_t slqpRangeJacNnz;      /* internal Jacobian entries of range constraints */
    int64_t slqpLpNnz;            /* LP matrix entries */
    /* Sizes of the AUG and KKT systems (order slqpKktDim = mAS + 2n). */
    int64_t slqpKktDim;
    int64_t slqpAugNnz;
    int64_t slqpAugNnzAlloc;
    int64_t slqpKktNnzAlloc;
    int64_t slqpAugKeepLen;       /* ma27 / ma57 keep lengths */
    int64_t slqpKktKeepLen;
    int64_t slqpIworkLen;         /* integer work of both systems */
    int64_t slqpAugFactLen;
    int64_t slqpKktFactLen;
    int64_t slqpAugIfactLen;
    int64_t slqpKktIfactLen;
    int64_t slqpDenseWorkLen;

    /* An LP has been solved on the current LP model; survives a warm restart. */
    int32_t slqpLpModelSolved;
    /* The next LP solve must load the whole LP; set when a model is made or
     * recreated, cleared by a full load. */
    int32_t slqpLpReload;
    /* Simplex iteration limit of the LP solves; below 1 the size rule. */
    int32_t lpMaxIters;

    /* ---- Row maps and the row-form Jacobian --------------------------------- */
    int32_t *slqpRowCon;          /* mAS: internal constraint of each row, -1 for a pair row */
    int32_t *slqpConRow;          /* m: first row of each constraint, from 1 */
    int32_t *slqpJacRowsOne;      /* slqpJacNnz, by column, from 1 */
    int32_t *slqpJacColsOne;
    double *slqpJacValues;
    int64_t *slqpJacColStarts;    /* n + 1, from 1 */
    int32_t *slqpJacColCounts;    /* n */
    int32_t *slqpJacRowCounts;    /* mAS */
    int32_t *slqpColWork;         /* max(n, mAS): fill counters while entries are placed */

    /* ---- Iterate, model and step -------------------------------------------- */
    double *slqpX;                /* n */
    double *slqpX0;
    double *slqpXTrial;
    double *slqpConValues;        /* mAS */
    double *slqpConValuesTrial;
    double *slqpGrad;             /* n */
    double *slqpLambda;           /* mAS + n: rows, then bounds */
    double *slqpMultUser;         /* m + n: internal layout */
    double *slqpMultLp;
    double *slqpMultLsq;
    double *slqpStep;             /* n */
    double *slqpNormalStep;
    double *slqpCauchyPoint;
    double *slqpEqpStep;
    double *slqpEqpDir;
    double *slqpEqpPoint;
    double *slqpSocStep;
    double *slqpModelGrad;
    double *slqpModelGradNormal;
    double *slqpLinConAtNormal;   /* mAS */
    double *slqpLinConAtCauchy;
    double *slqpLinConWork;       /* max(mAS, n) */
    int32_t *slqpWorkRows;        /* mAS: working-set position, from 1, or 0 */
    int32_t *slqpViolated;        /* mAS */
    int32_t *slqpBoundWorkSet;    /* n: -1 lower, 1 upper, +-2 fixed, 0 none */
    int32_t *slqpBoundAtLpRadius; /* n: -1/+1 the step column ended on the trust box, else 0 */
    double *slqpLpRowActivity;    /* mAS: c + J d_LP */
    int32_t *slqpMissingDiag;     /* n */
    double *slqpSavedGrad;        /* n, with keepPrevDerivs */
    double *slqpSavedJac;         /* pre_nnzJ, with keepPrevDerivs */
    double *slqpBestXMisqp;       /* app_n, MISQP only */
    double *slqpBestCMisqp;       /* app_m, MISQP only */
    double *slqpRangeWork;        /* n: range values of the multiplier LP on CPLEX */
    double *slqpQnWork;           /* 3n: work of the quasi-Newton update */
    double *slqpRowNorms;         /* mAS: sum of |Jacobian entries| per row (crossover start) */

    /* ---- Working-set Jacobian and its dense QR (linsolver 3) ----------------- */
    int32_t *slqpWorkJacRows;     /* working position, from 1 */
    int32_t *slqpWorkJacCols;     /* variable, from 1 */
    double *slqpWorkJacValues;
    double *slqpWorkJacDense;     /* n x slqpDenseDim: the factor */
    double *slqpWorkQrQ;          /* n x n */
    int32_t *slqpWorkQrPivots;    /* slqpDenseDim */
    int32_t *slqpWorkQrInvPerm;   /* slqpDenseDim */
    double *slqpWorkQrTau;        /* slqpDenseDim */
    double *slqpWorkQrWork;       /* slqpDenseWorkLen */

    /* ---- LP subproblem (also the storage of the multiplier LP) --------------- */
    double *slqpLpObj;
    double *slqpLpColLo;
    double *slqpLpColUp;
    double *slqpLpRowLo;
    double *slqpLpRowUp;
    int32_t *slqpLpColCounts;
    int64_t *slqpLpColStarts;     /* columns + 1, from 0 */
    int32_t *slqpLpRowIndex;      /* from 0 */
    int32_t *slqpLpColIndex;      /* from 0 */
    double *slqpLpValues;
    int64_t *slqpLpColCursor;
    double *slqpLpX;              /* primal values: step, then elastic columns */
    double *slqpLpRowDuals;       /* rows + 1 */
    double *slqpLpRedCosts;
    int32_t *slqpBasisStatus;     /* columns, then rows */

    /* ---- AUG and KKT systems (slqpLinsys.h) ------------------------------------ */
    /* The sparse LDL^T layer's records of the two systems, made by their
     * first factorisation and released with the arrays. */
    struct ZLV_ldlt *slqpAugLdlt;
    struct ZLV_ldlt *slqpKktLdlt;
    /* Assembled matrices as coordinates of the upper triangle (row <= column;
     * from 1, or from 0 for a KKT Hessian block asked for 0-based). */
    int32_t *slqpAugRowIdx;
    int32_t *slqpAugColIdx;
    double *slqpAugVals;
    int32_t *slqpKktRowIdx;
    int32_t *slqpKktColIdx;
    double *slqpKktVals;
    /* Compressed rows handed to the layer at a factorisation (shared). */
    int64_t *slqpSysRowStarts;
    int32_t *slqpSysCols;
    double *slqpSysVals;
    /* Refinement: right-hand side, accumulated and best solution (3 x order),
     * and the right-hand side and solution of the multiplier estimate. */
    double *slqpSysWork;
    double *slqpLsqWork;
    /* Work of the step models: three vectors of n and two of mAS entries. */
    double *slqpStepWork;
    double *slqpRowWork;
    /* The EQP step, the trust-region LP step and the main loop:
     * working-set multipliers of the EQP (n + mAS), its estimate in the
     * active-set layout (mAS + n), the direct solve's right-hand side
     * (order), the projected CG's vectors (10 of n + mAS + 1), the kept LP
     * solutions and statuses of the steering loop and the parametric search,
     * and the new-violation flags (mAS). */
    double *slqpEqpWorkMult;
    double *slqpEqpMult;
    double *slqpEqpRhs;
    double *slqpCgWork;
    double *slqpLpXSaved;
    double *slqpLpXInRadius;
    int32_t *slqpBasisSaved;
    int32_t *slqpBasisInRadius;
    int32_t *slqpNewViolFlags;
    double *slqpLoopWork;         /* the main loop's own vectors (Hd, Jd, two of mAS) */
    /* Regularisation count of the KKT system: it only rises within a run
     * and is not reset by the initialisation. */
    int32_t regularize_kkt;

    /* ==== Run area: zeroed by slqpInitialize ==================================== */
    int32_t slqpRunAreaStart;     /* marks the first byte of the area */

    int32_t slqpUseQpStep;        /* SQP variant with the QP step */
    int32_t slqpMisqpMode;
    int32_t slqpTerminated;
    int32_t crossoverIters;
    int32_t crossoverFailed;

    /* ---- Scalars of the iteration ------------------------------------------- */
    double slqpPenaltyAtIterStart;
    double slqpPenaltyMax;
    double slqpTrustRadius;       /* Delta */
    double slqpLpTrustRadius;
    double slqpLpRadiusRatio;
    double slqpIntTrustRadius;
    double slqpIntTrustRadiusUsed;
    double slqpActiveTol;
    double slqpObjCurrent;
    double slqpObjTrial;
    double slqpObjIterate;
    double slqpInfeasCurrent;
    double slqpInfeasTrial;
    double slqpPredictedReduction;
    double slqpActualReduction;
    double slqpReductionRatio;
    double slqpStepNorm;
    double slqpStepNormInf;
    double slqpXNorm;
    double slqpMultNorm;
    double slqpSocNorm;
    double slqpAlphaLp;
    double slqpModelAtZero;       /* q(0) = nu theta */
    double slqpQuadModelLp;       /* quadratic model at the Cauchy point */
    double slqpLinModelLp;        /* linear model at the last trial of a model line search */
    double slqpAlphaEqp;
    double slqpTauEqp;
    double slqpTauPlp;
    double slqpLpStepNorm;
    double slqpLpStepNorm2;
    double slqpCauchyStepNorm;
    double slqpNormalStepNorm;
    double slqpEqpStepNorm;
    double slqpLpTrustRadiusUsed;
    double slqpEqpTrustRadiusUsed;
    double slqpTrustRadiusUsed;
    double slqpDualFeas;
    double slqpComplementarity;
    double slqpGradMax;
    double slqpGradMax0;
    double slqpMaxViol;
    double slqpDistViol;
    double slqpIntStepNorm;
    double slqpBestObjMisqp;
    double slqpRelaxRefObj;
    double slqpRegValue;
    /* Nested QP of the SQP variant: entries of the KKT Hessian block at the
     * head of the QP Hessian, and the diagonal shift's bookkeeping. */
    int64_t slqpQpHessBaseNnz;
    int32_t slqpQpRegIncreases;
    int32_t slqpQpRegDecreased;
    /* Start values for the LP, Cauchy and EQP steps. */
    int32_t slqpParamMaxSolves;
    int32_t slqpParamDirection;
    double slqpLsDecreaseFactor;
    double slqpLpStepScale;
    double slqpEqpFraction;
    double slqpLpRadiusMin;
    int32_t slqpLastStepKind;
    double slqpHessShift;
    double slqpHessShiftLast;
    double slqpPenaltyStepRatio;

    /* ---- Counters and flags ---------------------------------------------------- */
    int32_t slqpStepAccepted;
    int32_t slqpStepType;
    int32_t slqpIqpStep;
    int32_t slqpIqpActive;
    int32_t slqpPrevIqpStep;
    int32_t slqpSkipLp;
    int32_t slqpTrialPending;
    int32_t slqpTrySoc;
    int32_t slqpEqpComputed;
    int32_t slqpLineSearchCount;
    int32_t slqpNewViol;
    int32_t slqpNumEqpSolves;
    int32_t slqpCgItersIter;
    int32_t slqpNumWorking;
    int32_t slqpNumWorkingEq;
    int32_t slqpNumWorkingIneq;
    int32_t slqpNumWorkingBnds;
    int32_t slqpWorkSetChanges;   /* rows and bounds that entered or left in the last update */
    int32_t slqpNumDegenerate;    /* rows and bounds outside the working set with residual <= 1e-6 */
    int32_t slqpMultSource;
    int32_t slqpPenaltyIncrease;
    int32_t slqpPenaltyLowStreak;
    int32_t slqpPenaltyDecreases;
    int32_t slqpMaxPenaltyDecreases;
    int32_t slqpTryGradUpdate;
    int32_t slqpTryFinalLp;
    int32_t slqpParametric;
    int32_t slqpRestartFromBetterX;
    int32_t slqpNumRestarts;
    int32_t slqpRescaleHessian;
    int32_t slqpNumHessRescales;
    int32_t slqpRelaxAndRound;
    int32_t slqpNumRelaxRounds;

    /* ---- Evaluations ------------------------------------------------------------ */
    double fdHessVecStep;         /* h of the last finite-difference Hessian-vector product */
    int64_t slqpJacNnzCurrent;
    int64_t slqpWorkJacNnz;
    int32_t slqpWorkQrRank;
    double slqpWorkQrRankTol;

    /* ---- AUG and KKT systems ------------------------------------------------- */
    int32_t slqpSysDim;           /* order of the assembled AUG system (n' + m_w) */
    int32_t slqpKktOrder;         /* order of the assembled KKT system (n + m_w, or n) */
    int64_t slqpAugNnzUsed;
    int64_t slqpKktNnzUsed;
    int64_t slqpKktHessNnz;       /* Hessian block entries of the KKT matrix (added diagonal included) */
    int32_t regularize_aug;       /* regularisation count of the AUG system; above 2 every assembly */
    int32_t augRegPending;        /* set while a system is assembled again after a singular factor */
    int32_t kktRegPending;
    int32_t cgIllConditioned;     /* projected CG met ill-conditioning (the main loop counts it) */
    int32_t slqpAugReduced;       /* the assembled AUG has the reduced mixed-integer form */
    int32_t slqpAugFactored;      /* valid factors of the assembled AUG matrix */
    int32_t slqpKktFactored;
    int32_t slqpAugSingular;      /* the last AUG factorisation was singular (after any retry) */
    int32_t slqpKktSingular;
    int64_t slqpKktNegEig;        /* negative eigenvalues of the last KKT factorisation */
    int32_t slqpKktBase;          /* index base of the assembled KKT matrix (0 or 1) */
    int32_t slqpKktHessOnly;      /* the assembled KKT matrix is its Hessian block alone */

    /* ---- LP subproblem bookkeeping and results -------------------------------- */
    int32_t slqpLpPhase;          /* 1 normal, 2 feasibility */
    int32_t slqpLpSolveCount;     /* solves since the last build */
    int32_t slqpSteerSolves;      /* solves of the steering loop since the last build */
    int32_t slqpLpSolveInIter;    /* solve number within the parametric search */
    int32_t slqpNumIqpSolves;
    int32_t slqpIqpStatus;
    int32_t slqpSteerCase;
    int32_t slqpLpNoInfeasProgress;
    int32_t slqpParamActive;
    int32_t slqpLpResolve;
    double slqpInfeasAtBuild;
    double slqpMaxInfeasDecrease;
    /* Constraint data that the built-in solver's +-9.99e14 clamp moved in
     * the LP held now: rows whose -c lay below the clamp, step columns whose
     * shifted variable bound lay beyond it (a clamped radius is not
     * counted: the box stays a box). */
    int32_t slqpLpClampedRows;
    int32_t slqpLpClampedCols;
    int32_t slqpLpStatus;
    int32_t slqpLpIters;          /* simplex iterations of the last solve */
    int32_t slqpLpUnbounded;
    double slqpLpObjValue;
    /* Run statistics (mirrored into the debug row for the profile file). */
    int32_t numLpSubproblems;
    int32_t numLpIters;
    int32_t numExtraLpPenalty;
    int32_t numExtraLpPenaltyIters;
    int32_t numExtraLpCauchy;
    int32_t numExtraLpCauchyIters;
    int32_t numIqpSubproblems;
    int32_t numIqpIters;

    /* ---- EQP step, merit function, trust-region LP step ------------------------ */
    int32_t slqpEqpFailed;        /* the direct EQP found no admissible shift */
    int32_t numEqpSubproblems;
    int32_t slqpCgExit;
    int32_t slqpStepLinFeasible;  /* the step leaves the linearised rows within 1e-6 */
    int32_t slqpLpLinFeasible;
    double slqpQuadModelEqp;
    double slqpEqpTrustRadius;
    double slqpMeritCurrent;
    double slqpMeritTrial;
    double slqpLpInfeas;
    double slqpLpInfeasDecrease;
    double slqpLpObjDecrease;
    double slqpFirstLpInfeas;
    double slqpBestLpInfeas;
    double slqpFeasLpInfeas;
    double slqpLpRadiusLow;
    double slqpLpRadiusMid;
    double slqpLpRadiusHigh;
    double slqpParamBestModel;
    double slqpParamBestTau;
    double slqpParamBestRadius;
    double slqpParamInRadiusModel;
    double slqpParamInRadiusTau;
    double slqpParamInRadiusRadius;

    /* ---- Termination tests and the main loop ------------------------------------ */
    int32_t xtolCount;
    int32_t ftolCount;
    int32_t prevSolFeasible;
    int32_t feasibleStreak;
    int32_t slqpTinyStepAccepts;  /* steps taken as ratio 1 for |pred|, |ared| < 2.22e-15 */
    int32_t slqpSmallRatioAccepts;
    int32_t slqpForcedAccept;
    int32_t slqpItersSinceRestart;
    int32_t slqpCgItersSinceAccept;
    int32_t slqpCgItersRun;
    int32_t slqpLinePending;      /* the last iteration's line is not printed yet */
    int32_t slqpObjHistoryLen;
    double feasErrorInternal;
    double objHistoryMax;
    double slqpMeritSlope;        /* along the first trial step of the iteration */
    double slqpMeritAtX;
    double slqpMeritFirstTrial;
    double slqpPrevObjUser;       /* user objective of the previous iterate */
    double objHistory[100];       /* objective of the last accepted iterates, newest first */
};

#endif /* SLQP_STATE_H */
