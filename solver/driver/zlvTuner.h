/*
 * zlvTuner.h -- the option tuner (tuner 1): the same problem solved once
 * for each combination of test values of a list of options, on child
 * instances that run in parallel, the best result kept as if it had come
 * from one solve; with its reports and summary files.
 *
 * The list of options comes from a loaded tuner option file or, without
 * one, from a default list built per run (tunerOptionCount entries in the
 * context's tuner fields). Combination k gives entry j the value with index
 * (k / tunerStrides[j]) % tunerValueCounts[j]: the first entry varies
 * fastest.
 */
#ifndef ZLV_TUNER_H
#define ZLV_TUNER_H

#include <cstdio>

#include "context/zlvContext.h"
#include "driver/zlvRunBest.h"
#include "options/zlvTunerOptions.h"

/* One test value of one entry with the statistics of the solves run with
 * it; all statistics start at 0 for every run. */
struct TunerValueStats {
    double value;
    double sumTime;
    double sumFuncEvals;
    double sumIters;
    double numOptimal;
    double numFeasible;
    double sumRelGap;
    int32_t numRuns;
    int32_t sumNodes;
};

struct ZLV_tuner_state {
    int32_t status; /* 1 running; 2 finished: no further combination is solved */
    int64_t numCombinations;
    int64_t numCompleted;
    ZLV_run_best best;
    TunerOptionSet *bestOptions;
    /* Sums over all child solves: major, minor and CG iterations, function,
     * gradient, Hessian and Hessian-vector evaluations. */
    int32_t totals[7];
    float totalEvalTime;
    double bestRelaxBound, bestAbsGap, bestRelGap;
    int32_t bestNodes, bestSubSolves;
    /* ZLV_TUNER_MAX_VALUES per entry of the option list. */
    TunerValueStats *stats;
};

/* The results of one finished child solve, as the tuner records them. */
struct TunerSolveResult {
    int64_t solveNumber;
    int algorithm;
    int status;
    double obj;
    double absFeasError, relFeasError, absOptError, relOptError;
    double cpuTime, realTime;
    int32_t funcEvals;
    int32_t iters;
    /* Mixed-integer tree runs. */
    int32_t nodes;
    int32_t subSolves;
    double relGap, absGap, relaxBound;
};

/* The run: the instance's returnCode, with tunerState NULL and solveState 5.
 * evalStatus goes to the children's legacy solves; *obj starts each
 * thread's objective value. */
int tunerSolve(ZLV_context *ctx, int evalStatus, const double *obj);

/* Allocates and initialises the run record and, unless a tuner file was
 * loaded, builds the default option list: 0, or -1 after the overflow error
 * (returnCode -525). */
int tunerSetup(ZLV_context *ctx, ZLV_tuner_state **state);
void tunerFreeState(ZLV_tuner_state **state);
/* 0 to solve combination k (from 0) on the child, 1 to skip it; the
 * combination's algorithm goes to *algorithm. */
int tunerApplyCombination(ZLV_context *parent, ZLV_context *child, ZLV_tuner_state *state, int64_t k,
                          int *algorithm);
/* Records one finished child solve (the caller holds the best-result
 * section). */
void tunerUpdateBest(ZLV_context *parent, ZLV_context *child, const TunerSolveResult &r, const double *x,
                     const double *lambda, const double *c, ZLV_tuner_state *state);
/* 0 to go on; 1 when the run is over: the stop has been reported and the
 * best result copied into the instance. */
int tunerCheckFinish(ZLV_context *ctx, ZLV_tuner_state *state, FILE *summaryLog, FILE *summaryCsv);

/* A mixed-integer problem solved by a tree method (mip_method not 3). */
bool tunerIsTreeRun(const ZLV_context *ctx);
/* Index of the value entry j takes in combination k. */
int64_t tunerValueIndex(const ZLV_context *ctx, int j, int64_t k);
/* The entry does not apply to the algorithm (the bar_, act_ and linsolver
 * rules); withHessopt adds the hessopt rule of applying a combination. */
bool tunerSkipsEntry(const ZLV_context *ctx, int j, int algorithm, double value, bool withHessopt);
TunerValueStats *tunerStats(ZLV_tuner_state *state, int j, int64_t valueIndex);

/* ---- Reports (zlvTunerReport.cpp) ------------------------------------ */
/* Formatted output to a file; nothing when file is NULL. */
void tunerFilePrintf(FILE *file, const char *format, ...) __attribute__((format(printf, 2, 3)));
/* Opens the two summary files with their first lines. */
void tunerOpenSummaryFiles(ZLV_context *ctx, FILE **summaryLog, FILE **summaryCsv);
/* Start messages, the table header and the summary files' headers. */
void tunerPrintStart(ZLV_context *ctx, int numThreads, FILE *summaryLog, FILE *summaryCsv);
/* One solved combination: the table row and the summary files' rows. */
void tunerPrintSolveLine(ZLV_context *ctx, int64_t k, const TunerSolveResult &r, FILE *summaryLog,
                         FILE *summaryCsv);
/* Stop message (reason 0..4 as tunerCheckFinish found it), total time and
 * the final report. */
void tunerPrintFinish(ZLV_context *ctx, ZLV_tuner_state *state, int reason, FILE *summaryLog, FILE *summaryCsv);
/* The final report of a tree run under tuner_terminate 0. */
void tunerPrintMipSummary(ZLV_context *ctx, ZLV_tuner_state *state, FILE *summaryCsv);

#endif /* ZLV_TUNER_H */
