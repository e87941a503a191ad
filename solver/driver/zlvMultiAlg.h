/*
 * zlvMultiAlg.h -- the multi-algorithm run (algorithm 5): the four
 * algorithms side by side on child instances, the best result kept.
 */
#ifndef ZLV_MULTI_ALG_H
#define ZLV_MULTI_ALG_H

#include "context/zlvContext.h"
#include "driver/zlvRunBest.h"

struct ZLV_ma_state {
    int32_t active;
    int32_t solvesStarted;
    int32_t solvesCompleted;
    ZLV_run_best best;
    int32_t iters, minorIters, cgIters, fcEvals, gaEvals, hEvals, hvEvals;
    float childEvalTime;
};

/* Records one finished solve; 1 when it became the best. */
int maUpdateBest(ZLV_context *ctx, ZLV_context *child, int status, const double *x, const double *lambda,
                 const double *c, double obj, double absFeasError, double relFeasError, double absOptError,
                 double relOptError, ZLV_ma_state *state);
/* 1 when the run is over and its best result is in the instance. */
int maFinish(ZLV_context *ctx, ZLV_ma_state *state);
/* The run: the instance's returnCode, with maState NULL and solveState 5. */
int multiAlgSolve(ZLV_context *ctx, int evalStatus, const double *obj);

#endif /* ZLV_MULTI_ALG_H */
