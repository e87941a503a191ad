/*
 * zlvMsRepository.h -- the multistart's repository of distinct feasible
 * points and its file "zelvio_mspoints.log".
 *
 * Not thread-safe: the multistart inserts only inside its best-result
 * section.
 */
#ifndef ZLV_MS_REPOSITORY_H
#define ZLV_MS_REPOSITORY_H

#include "context/zlvContext.h"

struct ZLV_ms_repository {
    int32_t capacity;  /* most points kept; lowered to count when memory runs out */
    double tolerance;  /* distinctness tolerance */
    int32_t writeFile; /* 1: rewrite the file after every insertion */
    int32_t objGoal;   /* 0 minimise, 1 maximise, else objectives are not compared */
    int32_t numVars;
    int32_t numCons;
    int32_t numLambda; /* entries of each stored multiplier vector */
    int32_t count;
    double *obj;
    double *feasErrAbs;
    double *feasErrRel;
    double *optErrAbs;
    double *optErrRel;
    int32_t *status;
    int32_t *localSolveNumber;
    int32_t *written;
    double **x;
    double **lambda;
};

/* NULL when capacity < 0, numVars < 1 or numCons < 0. numLambda is the
 * length of the multiplier vectors the caller offers (numVars + numCons,
 * or numVars for a least-squares model, which has no constraints). */
ZLV_ms_repository *msRepositoryCreate(ZLV_context *ctx, int32_t capacity, int32_t writeFile, int32_t objGoal,
                                      int32_t numVars, int32_t numCons, double tolerance, int32_t numLambda);
void msRepositoryInsert(ZLV_ms_repository *repo, ZLV_context *ctx, const double *x, const double *lambda,
                        int32_t status, int32_t solveNumber, double obj, double feasErrAbs, double feasErrRel,
                        double optErrAbs, double optErrRel);
void msRepositoryWrite(ZLV_ms_repository *repo, ZLV_context *ctx);
void msRepositoryFree(ZLV_ms_repository *repo);

#endif /* ZLV_MS_REPOSITORY_H */
