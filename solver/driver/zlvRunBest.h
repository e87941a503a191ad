/*
 * zlvRunBest.h -- the best result of a run that solves the same problem on
 * child instances (the multistart, the multi-algorithm run and the option
 * tuner): its record, the judgement of a finished child solve, the rule
 * that decides whether the solve becomes the best, and the copy of the best
 * result into the instance when the run ends.
 *
 * The three runs share the rule and differ only in what decides among
 * feasible results (ZlvBestRule): the multistart takes the better
 * objective; the multi-algorithm run and the tuner take a locally optimal
 * result before a merely feasible one, and among optimal ones the better
 * objective, respectively the shorter wall-clock time. While nothing is
 * feasible the lower absolute feasibility error wins; the first solve
 * recorded is always the best so far. The caller holds the run's
 * best-result section around every call that changes the record.
 */
#ifndef ZLV_RUN_BEST_H
#define ZLV_RUN_BEST_H

#include <stdint.h>

#include "context/zlvContext.h"

struct ZLV_run_best {
    int32_t status;
    double obj;
    double *x;       /* n (least squares: the variables of the residuals) */
    double *lambda;  /* the multipliers */
    double *c;       /* m constraint (or residual) values */
    double *objGrad; /* n */
    double absFeasError;
    double feasErrorScale;
    double absOptError;
    double optErrorScale;
    int64_t solveNumber; /* the number of the solve in the run */
    double cpuTime, realTime;
    int64_t numFeasible; /* solves recorded as feasible */
    int32_t feasibleFound;
    int32_t optimalFound;
};

/* One finished child solve as the run records it. */
struct ZlvRunOutcome {
    int status;
    double obj;
    const double *x, *lambda, *c; /* c may be NULL when there are no constraints */
    double absFeasError, relFeasError, absOptError, relOptError;
    int64_t solveNumber;
    double cpuTime, realTime;
};

enum ZlvBestOrder {
    ZLV_BEST_BY_OBJECTIVE,           /* among feasible results the better objective */
    ZLV_BEST_OPTIMAL_THEN_OBJECTIVE, /* optimal before feasible; among optimal ones the better objective */
    ZLV_BEST_OPTIMAL_THEN_TIME       /* optimal before feasible; among optimal ones the faster */
};

struct ZlvBestRule {
    const char *runName; /* in the debug lines: "multistart", "multiple algorithms", "tuner" */
    ZlvBestOrder order;
    bool lowerNumberWinsTies; /* equal results: the lower solve number wins (reproducible runs) */
    bool statusAlone;         /* feasible by the status only, not by a small feasibility error */
    bool feasibleIsOptimal;   /* every feasible result counts as optimal */
    int32_t *feasibleFlag;    /* the run's flag in the instance, set once a solve is feasible */
};

struct ZlvRunVerdict {
    bool feasible;
    bool optimal;
};

/* The record before the first solve: the worst objective for the goal, no
 * feasibility or optimality, the given status; the four vectors sized by
 * runSizes (at least one entry each). */
void runBestInit(ZLV_context *ctx, ZLV_run_best *best, int32_t status);
void runBestFree(ZLV_run_best *best);

/* Feasible: a status that promises a feasible point (0 to -199, -300, -400
 * to -409) or, unless the rule goes by the status alone, an absolute
 * feasibility error within the child's tolerances; optimal: feasible with
 * status 0 (or any feasible one when the rule says so). */
ZlvRunVerdict runBestVerdict(const ZLV_context *child, const ZlvRunOutcome &outcome, const ZlvBestRule &rule);

/* Records the solve with its verdict; first says that it is the first
 * solve of the run. A new best keeps the solve's result and the child's
 * objective gradient. Updates the counts and the found flags (and the
 * rule's flag in the instance); true when the solve became the best. */
bool runBestUpdate(ZLV_context *ctx, ZLV_context *child, ZLV_run_best *best, const ZlvRunOutcome &outcome,
                   ZlvRunVerdict verdict, bool first, const ZlvBestRule &rule);

/* A run stopped by its time limit: a best status other than 0 becomes -401
 * when some solve of the run was feasible (feasibleFlag), else -411. */
void runBestTimeLimit(ZLV_run_best *best, const int32_t *feasibleFlag);

/* The best result into the instance: returnCode, objective, x, the
 * multipliers, the constraint (least squares: residual) values, the
 * objective gradient and the error measures. */
void runBestToInstance(ZLV_context *ctx, const ZLV_run_best *best);

#endif /* ZLV_RUN_BEST_H */
