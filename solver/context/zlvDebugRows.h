/* zlvDebugRows.h -- the debug file sets and the per-iteration rows the
 * algorithms fill for them (kept by value in the instance record). */
#ifndef ZLV_DEBUG_ROWS_H
#define ZLV_DEBUG_ROWS_H

#include <stdint.h>
#include <stdio.h>

/* The interior-point set: summ, step, barrier, normal, tang, direct, profile. */
struct fpdebugIP {
    FILE *summ;
    FILE *step;
    FILE *barrier;
    FILE *normal;
    FILE *tang;
    FILE *direct;
    FILE *profile;
};

/* The active-set set: summ, step, lp, eqp, actset, profile. */
struct fpdebugAS {
    FILE *summ;
    FILE *step;
    FILE *lp;
    FILE *eqp;
    FILE *actset;
    FILE *profile;
};

/* Values of one interior-point iteration as the debug tables show them. */
struct ZLV_barrier_debug_row {
    int32_t outcome;        /* step result: 1 and 4 accepted, 2 rejected, else error */
    double objective;       /* internal objective; mapped to the user's value */
    double barrierObjective;
    double dualFeas, comp;
    double minComp, maxComp, aveComp;
    double maxLmbda, minLmbG, minSlack, maxSlack;
    int32_t cgIters;
    double mu, theta;
    int32_t termCounter;    /* '*' marker from 2 on */
    int32_t watchdog;       /* 'W' marker */
    double delta, stepNorm;
    int32_t hasNormalStep;  /* the step has a normal component */
    double normalNorm, normalScaledNorm;
    int32_t hasSoc;
    double socNorm, alphaS, alphaLS;
    int32_t numBacktracks, numCorrections;
    double pertH, regKKT, regAUG;
    double penaltyValue; /* largest penalty variable, or the complementarity sum */
    double piObj, piCon, nuLow, nu, aRed, aCred, pRed, pCred, penErr;
    double vNorm, vCNorm, vINorm, vNNorm, cred, cNorm, cAvNorm;
    int32_t normalKind, tangKind;
    /* profile counters */
    int32_t numAvProducts, numATvProducts, numATAProducts, numHvProducts;
    int32_t augFormCount, augSolveCount, kktFormCount, kktSolveCount;
    int32_t majorFixedIters, minorFixedIters, restorationIters, hessianPerturbations;
};

/* Values of one active-set iteration as the debug tables show them. */
struct ZLV_activeset_debug_row {
    int32_t accepted;
    double objective;
    double dualFeas, comp;
    int32_t cgIters;
    double ared, pred, dNorm, lambdaNorm, nu;
    int32_t lastDigit;
    double deltaLP, alphaLP, dLPNorm, dNNorm, deltaEQP, alphaEQP, dEQPNorm, delta, dSOCNorm, tauPLP;
    int32_t stepKind, cgStep, fFlag;
    int32_t misqpMode;
    double deltaC, deltaI, dINorm;
    int32_t restartedFromBetterX, rescaledHessian, relaxedMiqpAndRounded;
    double lpObj, lpInfeas;
    int32_t numLP, numQP, lpIters, lpStatus;
    double eqpObj, eqpTol;
    int32_t numEQP, eqpCgIters, eqpSize, eqpStatus;
    double tauEQP;
    int32_t eqpCgKind, newViol;
    double maxViol, distViol;
    int32_t numWork, numEq, numIneq, numBnds, numTR, changesWork, changesTR;
    int32_t numDeg, numDegEq, numDegIn, numDegBd, bndEqTR;
    /* profile counters */
    int32_t lpSolveCount, eqpSolveCount, iqpSolveCount;
    int32_t totalIqpSubproblems, totalIqpIters, totalLpSubproblems, totalLpIters;
    int32_t extraLpSolvesPenalty, extraLpItersPenalty, extraLpSolvesCauchy, extraLpItersCauchy;
};

#endif /* ZLV_DEBUG_ROWS_H */
