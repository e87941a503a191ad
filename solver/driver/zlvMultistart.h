/*
 * zlvMultistart.h -- the parallel multistart: its run record, the recording
 * of each child solve with the best-result rule, the finishing test, the
 * start-point generator and the run itself.
 */
#ifndef ZLV_MULTISTART_H
#define ZLV_MULTISTART_H

#include "context/zlvContext.h"
#include "driver/zlvMsRepository.h"
#include "driver/zlvRunBest.h"

/* A finished solve waiting for its turn at the repository (ms_deterministic
 * 1): solves are offered in the order of their numbers, so the points kept
 * do not depend on which thread finished first. */
struct ZLV_ms_pending {
    int32_t solveNumber;
    int32_t feasible;
    int32_t status;
    double obj, feasErrAbs, feasErrRel, optErrAbs, optErrRel;
    double *x;
    double *lambda;
    ZLV_ms_pending *next;
};

struct ZLV_ms_state {
    int32_t active;
    int32_t solvesStarted;
    int32_t solvesCompleted;
    double *startX;
    /* The best result; with ms_deterministic 1 a tie goes to the lower
     * solve number, so the result does not depend on which thread finished
     * first. */
    ZLV_run_best best;
    int32_t lastStartPointStatus;
    double lastStartPointObj;
    int32_t evalFailures;
    int32_t evalFailureLimit;
    int32_t iters, minorIters, cgIters, fcEvals, gaEvals, hEvals, hvEvals;
    float startPointEvalTime;
    float childEvalTime;
    ZLV_ms_repository *repository;
    /* The multistart-process callback failed: the run reports -500 even
     * when it also ends for another reason. */
    int32_t processCallbackFailed;
    /* Solves recorded out of number order, sorted by number, and the number
     * the repository takes next (ms_deterministic 1). */
    ZLV_ms_pending *pending;
    int32_t nextRepositoryNumber;
};

/* The sizes of a multistart's vectors (least squares: residuals as m). */
void msCreateState(ZLV_context *ctx, ZLV_ms_state **state);
void msFreeState(ZLV_context *ctx, ZLV_ms_state **state);
/* Records one finished child solve (caller holds the best-result section).
 * solveNumber is the number of the solve in the run. */
void msUpdateBest(ZLV_context *ctx, ZLV_context *child, int status, const double *x, const double *lambda,
                  const double *c, double obj, double absFeasError, double relFeasError, double absOptError,
                  double relOptError, ZLV_ms_state *state, int32_t solveNumber);
/* Offers every solve still waiting for its turn to the repository, in
 * number order (after the run's team has ended). */
void msFlushRepository(ZLV_context *ctx, ZLV_ms_state *state);
/* 1 when the run is over (the best result is in the instance), else 0. */
int msFinish(ZLV_context *ctx, ZLV_ms_state *state);
/* Draws the start point of one solve into x (n entries) from *seed. */
void msGenerateStartPoint(ZLV_context *ctx, ZLV_ms_state *state, int32_t failures, int32_t *seed, double *x);

/* Threads of the nested regions of outer thread t when the instance's T
 * threads are shared among an outer team of M. */
int msInnerThreads(int T, int M, int t);

/* The run: the instance's returnCode at the end, with msState NULL and
 * solveState 5. */
int parallelMultiStart(ZLV_context *ctx, int evalStatus, const double *obj);

#endif /* ZLV_MULTISTART_H */
