/*
 * barrierState.h -- the interior-point method's state in the instance
 * (ctx->bar): iterate, slacks, multipliers, sizes and layout of the barrier
 * problem, barrier parameter, phase and step bookkeeping.
 *
 * Plain data only: arrays are raw pointers grown and freed with the
 * instance's allocation helpers and released by releaseBarrierWorkspace
 * (freeBarrierMemory).
 *
 * A few values of the method live directly in ZLV_context because other
 * subsystems read them there; they are not repeated here:
 *   barNumPrimal      primal unknowns of the barrier problem
 *   barPrimalWork     the primal iterate x (barNumPrimal entries)
 *   barSwitchState    state of the switch to the feasibility problem (1 .. 5)
 *   barPenaltyActive  penalty variables exist (penalised constraints)
 *   barObjWeight      weight of the objective while constraints are penalised
 *   barObjDropped     the run solves the feasibility problem (objective dropped)
 *   barMuPow04        barrier parameter to the power 0.4
 *   barStalled        the barrier-parameter rule fell back to the monotone rule
 *   barStartPointStep slack shifting of the first iterates is active
 *   barItersInState2/3 accepted iterations in switch states 2 and 3
 *   kktServesAsAug    the KKT system answers the augmented-system requests
 *   restartRequested  the solve driver is to run the method again
 *   ccPenalty, ccPenaltyGrad, ccSum  complementarity penalty, its gradient
 *                     (pre_n) and the complementarity sum at the iterate
 *   stepRadius        merit penalty parameter in force
 * and the quasi-Newton data of the internal problem (keepPrevDerivs,
 * prevObjGrad, prevJac, gradNew, gradOld, lbfgs, S, Y, middleFactor).
 * The two linear systems, their solvers, formulations, regularisation and
 * the placement of the complementarity Hessian terms are ctx->lsys
 * (barrierLinsysState.h).
 *
 * Primal layout (P = barNumPrimal): the barNumVars variables (pre_n
 * internal ones, then penalty, relaxation and cone-reformulation
 * variables), the barNumIneqRows inequality slacks, the conesTotalDim cone
 * entries, the barNumBoundRows bound slacks. Row layout (R = barNumRows):
 * equality rows, inequality rows, cone rows, reformulation rows
 * (barFirstFixedRow ends them), fixed-variable rows, bound rows. Slacks
 * move in ratio form: a step entry d turns slack s into s (1 + d).
 */
#ifndef BARRIER_STATE_H
#define BARRIER_STATE_H

#include <stdint.h>

#include "state/barrierCones.h"
#include "state/barrierPrecondState.h"

struct ZLV_qr_factors;

#define ZLV_BAR_NUM_WORK 6     /* barWork vectors (P entries) */
#define ZLV_BAR_NUM_ROW_WORK 5 /* barRowWork vectors (R entries) */
#define ZLV_BAR_NUM_FULL_WORK 4 /* barFullWork vectors (P + R entries) */

struct ZLV_barrier_state {
    int32_t initialized; /* the barrier arrays of the current run exist */
    /* The solve driver clears restartRequested before it runs the method
     * again, so the end of a run that asked for it notes it here, and the
     * next initialisation takes the note into isRerun. */
    int32_t rerunPending;
    int32_t isRerun;     /* this run follows another run of the same solve */

    /* ---- Sizes and layout ------------------------------------------------- */
    int32_t barNumVars;         /* pre_n + penalty + relaxation + reformulation variables */
    int32_t barPenaltyVarsEnd;  /* pre_n + barNumPenaltyVars */
    int32_t barNumEqRows;
    int32_t barNumIneqRows;     /* inequality rows with one slack each (cones excluded) */
    int32_t barNumFixedRows;
    int32_t barNumBoundRows;
    int32_t barNumSlacks;       /* barNumIneqRows + barNumBoundRows */
    int32_t barFirstFixedRow;   /* rows of the general constraints */
    int32_t barNumRows;
    int32_t barNumTrueRows;     /* rows of the problem without penalty and relaxation */
    int32_t barPenaltySlackStart; /* first penalty slack within the slack block */
    int64_t barNnzJeq;          /* internal Jacobian entries of equality rows */
    int64_t barNnzJineq;        /* internal Jacobian entries of inequality rows */
    int64_t barNnzBudget;       /* entries of the barrier Jacobian */

    /* Cone counts; the cone set-up fills them, zero without cones. */
    int32_t conesTotalDim;
    int32_t numReformVars;
    int64_t coneMapNnz;
    int64_t reformMapNnz;
    int32_t isSOCP;
    struct ZLV_cone_data cone;  /* installed and reformulated cones (barrierCones.h) */

    /* ---- Bound data and index maps ---------------------------------------- */
    double *barVarLo;           /* barNumVars */
    double *barVarUp;
    double *barRowLo;           /* barFirstFixedRow */
    double *barRowUp;
    int32_t *barRowSide;        /* R: 1 when the row is measured from its upper bound */
    int32_t *barRowOfCon;       /* pre_m: barrier row of each internal constraint */
    int32_t *barFixedVar;       /* barNumFixedRows: variable of each fixed-variable row */
    double *barFixedValue;
    int32_t *barBoundVar;       /* barNumBoundRows: variable, side (1 lower), bound */
    int32_t *barBoundSide;
    double *barBoundValue;

    /* ---- Penalised and relaxed constraints --------------------------------- */
    int32_t *barPenalisedCons;  /* pre_m: penalised internal constraints in order */
    int32_t barNumPenalisedCons;
    int32_t barNumPenalisedEq;
    int32_t barNumPenalisedIneq;
    int32_t barNumPenaltyVars;
    double penaltyParam;
    double penaltyParamMax;
    double penaltyParamMaxMip;
    int32_t penaltyIncreaseRequest;
    int32_t getFeasibleFirst;
    int32_t barRelaxOn;
    int32_t barNumRelaxVars;
    int32_t relaxVarsAtStart;
    double relaxSlackInit;
    double ineqRelaxAmount;

    /* ---- Switch to the feasibility problem (set up here, run by the switch) */
    int32_t switchEnabled;
    int32_t switchThreshold;
    int32_t switchesToFeas;
    int32_t switchCount;
    int32_t switchStallCount;
    int32_t proximalTermActive;
    int32_t savedAugFormulation;
    int32_t savedKktFormulation;
    double savedStepRadius;
    double savedBarNuLow;
    double switchProxScale;
    double switchProxWeight;
    double *switchRefX;         /* pre_n, owned by the switch */
    double *switchProxDiag;     /* pre_n, owned by the switch */
    double *switchProxDiff;     /* pre_n work vector */
    double *trueResidual;       /* barNumTrueRows, with switching */

    /* ---- Iterate, steps, rows, multipliers (barX is ctx->barPrimalWork) ---- */
    double *xTrial;             /* P */
    double *barGrad;
    double *barStep;
    double *barSocStep;
    double *barHessStep;
    double *barNormalStep;
    double *barTangentialStep;
    double *barModelGrad;
    double *barWork[ZLV_BAR_NUM_WORK];
    double *barC;               /* R */
    double *cTrial;
    double *barRowDist;
    double *barLambda;
    double *barLambdaTrial;
    double *barLambdaBest;
    double *barLambdaLS;
    double *barLambdaStep;
    double *barSocLambdaStep;   /* R, algorithm 1 */
    double *jacRowSqNorms;
    double *residualSquares;    /* R, with slacks or cones */
    double *barRowWork[ZLV_BAR_NUM_ROW_WORK];
    double *barFullWork[ZLV_BAR_NUM_FULL_WORK]; /* P + R */
    double *barSlackAlphas;     /* barNumSlacks */
    double *barSlackHessDiag;   /* barNumSlacks: z s of each slack */
    double *barSlackRatio;      /* barNumSlacks: s / z */
    double *qnStep;             /* barNumVars, with a quasi-Newton Hessian */

    /* CG-step arrays (made on the first CG step). */
    double *barNewtonStepSaved;
    double *barTangSaved;
    double *barNewtonStep;
    double *barCauchyStep;
    double *barDoglegPoint;
    double *barTangInner;

    /* Watchdog copies (bar_watchdog on). */
    double *watchdogX;          /* P */
    double *watchdogGrad;
    double *watchdogHessStep;
    double *watchdogLambda;     /* R */
    double *watchdogC;

    /* Progress filter lists. */
    int32_t progressCapacity;
    double *progressFeasList;
    double *progressObjList;

    /* ---- Jacobian ----------------------------------------------------------- */
    double *barJac;             /* barNnzBudget values in structure order */
    int32_t *barJacRow;         /* barNnzBudget */
    int32_t *barJacCol;
    double objGradNorm;
    double initObjGradNorm;

    /* Rows eliminated by linear-system formulation 3 (every bound row and
     * the short inequality rows); the linear systems build the compressed
     * copy of these rows and the pattern of A_E^T A_E from this selection. */
    int32_t elimRowCount;
    int64_t elimNnz;            /* variable entries of the eliminated rows */
    int32_t *elimRowFlag;       /* R: 1 for an eliminated row */
    int32_t *elimRowRank;       /* R: eliminated rows up to and including each row */

    /* ---- Hessian ------------------------------------------------------------ */
    int32_t *barNoHessDiag;     /* barNumVars: no diagonal entry in the internal Hessian */
    int32_t barNumNoHessDiag;
    double hessVecFdStep;
    double *savedObjGrad;       /* pre_n, Hessian mode 4 */
    double *perturbedObjGrad;   /* pre_n, Hessian mode 4 */
    /* Dense QR solver (linsolverInUse 3): factors of J^T, reduced Hessian. */
    struct ZLV_qr_factors *qrFactors;
    int32_t reducedHessCapacity;
    double *reducedHess;
    double *reducedHessFactor;

    /* ---- Complementarity pairs --------------------------------------------- */
    double compSum;
    double compTerm;
    double *compSumGrad;        /* P, with switching */
    double *compPenaltyGradPrev; /* pre_n, with a quasi-Newton Hessian */

    /* ---- Loop state ---------------------------------------------------------- */
    int32_t barPhase;
    int32_t barIterOutcome;
    int32_t barLastOutcome;
    int32_t barStepType;
    int32_t lastStepKind;
    int32_t barDirectStep;
    int32_t barDirectRetry;
    int32_t barTangentialUsesKkt;
    int32_t barTangentialKktUsed;
    int32_t barNumCorrections;
    int32_t barNumCorrectionsShown;
    int32_t barNumBacktracks;
    int32_t barCgIters;
    int32_t barAugFactored;
    int32_t barPrecondFactored;
    int32_t barCgArraysReady;
    int32_t barReuseNormalStep;
    int32_t barLastRejected;
    int32_t barRejectCount;
    int32_t barAltNormalStep;
    int32_t barItersSinceMu;
    int32_t barAcceptedSinceMu;
    int32_t barLinePending;
    int32_t barNewPointDone;
    int32_t barRefineCount;
    int32_t barMuUpdate;
    int32_t barForceErrorEval;
    int32_t barSwitchNow;
    int32_t barWatchdog;
    int32_t barStepAccepted;
    int32_t barMeritFlag;
    int32_t barSocUsed;
    int32_t barRestartNow;
    int32_t barConverged;
    int32_t barCgStepRun;
    int32_t barSmallAlphaRun;
    int32_t barWatchdogRun;
    int32_t watchdogCount;
    int32_t barFeasModeAllowed;
    int32_t barFeasModeOn;
    int32_t barFeasPointFound;
    int32_t barFeasModeMsgShown;
    int32_t barStalledCount;
    int32_t barConvexWrongInertia;
    int32_t barAdaptiveMuStep;
    int32_t barNumViolated;     /* inequality and bound rows not strictly inside */
    int32_t lastCgIters;
    int32_t cgItersThisLine;
    int32_t barRunIters;
    double barNormalStepNormSq;
    double barDelta;
    double barDeltaUsed;
    double barMu;
    double barMuPrev;
    double barMuStep;
    double barMuMin;
    double barTau;
    double barAlphaLS;
    double barAlphaS;
    double stepNorm2;
    double barStepLen;
    double stepLenXNorm2;
    double barObj;
    double objTrial;
    double barFval;
    double fvalTrial;
    double barCNorm;
    double barCNormPrev;
    double barXNorm2;
    double barObjValue;
    double barResidualNorm;
    double barRowNormRef;
    double barNuLow;
    double barNuHigh;
    double slackFloor;
    double feasErrorSum;
    double initFeasError;
    double minFeasError;
    double kktErrorMeasure;

    /* ---- Direct step, barrier parameter, merit function, slack reset ------ */
    /* Perturbation history of the inertia correction: the perturbation the
     * last direct step ended with and whether its inertia was right. */
    double barPertHPrev;
    int32_t barInertiaOk;
    int32_t barRefactorCount;   /* inertia-correcting refactorisations of the solve */
    int32_t barProjTrouble;     /* set by the CG preconditioner when a projection failed */
    double barMuTarget;         /* target barrier parameter of the correctors */
    double barAlphaP;           /* primal and dual step lengths to the boundary */
    double barAlphaD;
    /* Error measures the barrier-parameter rules read; the termination test
     * writes them and counts the forced decreases. */
    int32_t forcedMuDecreaseCount;
    int32_t feasibleFound;      /* some iterate of the solve was feasible */
    double barStationarityError;
    double optStationarityError;
    double optComplError;
    /* Barrier parameter saved by the switch at the switch and at the return. */
    double savedBarMu;
    double savedBarMuBack;
    /* Merit function phi = barrier objective + barNu ||c|| and line search. */
    double barNu;
    double barPredRed;
    double barPredConRed;
    double barPredObjRed;
    double barMeritRatio;       /* directional derivative of phi per unit step */
    double barMerit;
    double barMeritTrial;
    double barActRed;
    double barActRedRaw;        /* penalty rule 2: the reduction before it is raised to barActRedLow */
    double barActObjRed;
    double barActConRed;
    double barActRedLow;
    double barActRedHigh;
    double barRatio;
    double barRatioRaw;         /* penalty rule 2: the ratios of barActRedRaw, barActRedHigh */
    double barRatioHigh;        /* and barActRedLow, for the update after acceptance */
    double barRatioLow;
    double barCNormTrial;
    double feasErrorSumTrial;   /* bound violations of the trial point, for the log */
    double watchdogObj;         /* merit reference saved by the watchdog */
    double watchdogCNorm;
    int32_t barLsIterFlag;
    int32_t barSmallStepAccepts;
    int32_t barSmallStepAccepted;
    int32_t negligibleRatioCount; /* ratios forced to 1 because both reductions were negligible */
    int32_t nuLowRunLength;     /* trials good only under barNuLow while ||c|| grows */
    double nuLowConIncrease;    /* and the growth of ||c|| they accumulated */
    double residualNormSq;      /* sum of residualSquares of the trial point */

    /* ---- Termination test (reset at the start of each solve) -------------- */
    /* The counters of small steps and objective changes under the
     * finite-difference tolerances are ctx->fdStallCount1 and 2, which the
     * finite-difference termination test reads. */
    int32_t feasIterCount;      /* consecutive evaluations at a feasible point */
    int32_t xtolIterCount;      /* consecutive accepted small steps */
    int32_t ftolIterCount;      /* consecutive accepted small objective changes */
    int32_t infeasStallCount;   /* consecutive infeasible evaluations without progress */
    int32_t infeasStationaryCount; /* infeasible stationary points seen in the solve */
    int32_t noProgressCount;    /* progress filter: evaluations without progress */
    int32_t progressCount;      /* progress filter: pairs in the lists */
    int32_t barMultiplierChoice; /* 0 least squares, 1 best, 2 iterate, 5 none */
    int32_t prevSolFeasible;
    int32_t barSubproblemSolved;
    double internalFeasError;
    double internalFeasBeyondRounding; /* internalFeasError less the rounding of each row's value */
    double prevAbsFeasError;
    double prevAbsOptError;
    double barComplError;
    double barSubproblemError;
    double feasProblemStatError;
    double feasProblemResidual;
    double kktErrorMeasurePrev;
    double barComplMeasure;     /* complementarity pairs: largest min(x_i, x_j) */
    double jtResidualNorm2;     /* ||J^T c||_2 of the infeasibility test */
    double weightedResidualMax; /* max (1 + ||row i||^2) |c_i| */
    double objHistoryMax;
    double objHistory[100];     /* internal objective of the last evaluations, newest first */
    /* Statistics of the debug tables: accepted and all iterations under the
     * monotone fallback, accepted iterations in switch state 3. */
    int32_t stalledIters;
    int32_t stalledMinorIters;
    int32_t feasPhaseItersStat;

    /* ---- CG step: normal step, tangential step, trust region, second-order
     * correction and the CG preconditioner (barrierNormalStep.h,
     * barrierTangentialStep.h, barrierSOC.h, barrierPrecond.h) ---------- */
    int32_t barNormalStepKind;  /* how the normal step was made (1 ZERO ... 10 Ntr) */
    double barLinResNorm;       /* ||c + J v|| after the normal step */
    double barBorderedResNorm0; /* complementarity pairs: the bordered violation at v = 0 */
    double barBorderedResNorm;  /* and after the bordered normal step */
    int32_t barTangKind;        /* how projected CG ended for the tangential step */
    int32_t barSocRejected;     /* the second-order correction must not be used */
    int32_t barInBoundsStrict;  /* the corrected trial point keeps the honoured bounds */
    int32_t barCgSolveFailed;   /* a linear solve of this CG step failed (no step is taken) */
    struct CgPreconditioner precond;

    /* ---- Feasible mode, the switch to the feasibility problem, the penalty
     * update, restarts and the watchdog (barrierFeasible.h, barrierSwitch.h,
     * barrierPenalty.h, barrierRestart.h). The switch's saved points live
     * across the runs of a solve and are released at its end. */
    int32_t barFeasVarsInside;  /* the last feasible-mode test found every variable strictly inside */
    int32_t switchAllocDone;    /* switchRefX, switchFeasX (and the proximal arrays) exist */
    int32_t switchRefLen;       /* entries of switchRefX: barNumPrimal of the optimality problem */
    int32_t switchFeasLen;      /* entries of switchFeasX: barNumPrimal of the feasibility problem */
    int32_t switchRefNumVars;   /* barNumVars of the layout switchRefX has */
    int32_t switchFeasNumVars;  /* barNumVars of the layout switchFeasX has */
    int32_t relaxVarsAtSwitchBack;
    int32_t savedBarFeasibleInUse;
    int32_t savedBarPenaltyconsInUse;
    int32_t savedBarMuruleInUse;
    int32_t savedBarRelaxcons;
    double switchFeasErrorAtSwitch;
    double trueLinResNorm;
    double trueResNormPrev;
    double internalFeasHistory[3];
    double *switchFeasX;
    int32_t feasModeUpdates;
    double feasModeSavedRadius;
    double feasModeSavedMu;
    double penaltyViolHistory[100];
    int32_t restartCount;
    int32_t restartStallCount;
    int32_t watchdogStepType;
    double watchdogAlphaP;
    double watchdogDelta;
    double watchdogNu;
    double watchdogPertHPrev;
    double watchdogStepNorm;
};

#endif /* BARRIER_STATE_H */
