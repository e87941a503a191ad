/*
 * zlvChild.h -- child instances of the parallel runs (option tuner,
 * multi-algorithm run, multistart): how they are made, how the parent's
 * problem is copied into them, and what ties a running child to its parent
 * (the stop request, the run's time limits, the child's own log file).
 */
#ifndef ZLV_CHILD_H
#define ZLV_CHILD_H

#include <cstdio>

#include "context/zlvContext.h"

/* The solve and the two releases of an instance, which a child needs from
 * the driver above this floor. The driver registers them when the library
 * is loaded (ZV_solve, ZV_free and ZLV_free); children reach them only
 * through the three calls below, so this floor includes nothing above it. */
struct ZLV_child_entries {
    int (*solve)(ZLV_context *child);       /* ZV_solve */
    int (*freeModel)(ZLV_context **child);  /* ZV_free */
    int (*freeLegacy)(ZLV_context **child); /* ZLV_free */
};
void registerChildEntries(const ZLV_child_entries *entries);
/* ZV_solve, ZV_free and ZLV_free of the child through the registered
 * entries; ZLV_RC_INTERNAL_ERROR (and the child left as it is) when none
 * are registered, which no build of the library allows. */
int childSolve(ZLV_context *child);
int childFreeModel(ZLV_context **child);
int childFreeLegacy(ZLV_context **child);

/* One record per child, the user data of its print callback and its
 * userParams: every forwarder and the dispatch's child gate reach the
 * parent through the first field. */
struct ZLV_run_child {
    ZLV_context *parent;
    int32_t debugCopy;
    int32_t outlevCopy;
    FILE *logFile; /* the child's own log while one of its solves runs, else NULL */
};
typedef ZLV_run_child ZLV_tuner_child;
typedef ZLV_run_child ZLV_ma_child;
typedef ZLV_run_child ZLV_ms_child;

/* A child instance of the modelling API of the given kind, printing through
 * printFn(text, printData) (NULL: no print callback); NULL on failure. */
ZLV_context *newModelContext(ZLV_puts *printFn, void *printData, int kind);
/* Copies the loaded problem of src, with its options, into the fresh child
 * dst. With keepIntegrality 0 the child solves the continuous relaxation.
 * A legacy src goes through the older loaders into a child of
 * createSubContext, and becomes a modelling-API model with forwarding
 * routines in a child of newModelContext. Always 0; allocation failures go
 * to the entry armed on src, other failures are left in dst's returnCode
 * (a modelling-API child is then dead). */
int copyProblemToContext(ZLV_context *src, ZLV_context *dst, int keepIntegrality, int copyInternal);
/* The array copier behind copyProblemToContext for modelling-API models. */
int copyProblemArrays(ZLV_context *src, ZLV_context *dst, int keepIntegrality, int copyInternal);
/* The guide points of src (numGuidePoints points of app_n values) into
 * dst, allocated through src; nothing when src has none. */
void copyGuidePoints(ZLV_context *src, ZLV_context *dst);

/* The time tests of the three runs on the parent: 0 while the run's limits
 * hold, else -401 (a child solve of the run ended feasible) or -411, with
 * the parent's childStopRequested set. This floor registers them with the
 * evaluation dispatch below, whose child gate applies them. */
int tunerCheckTimeLimit(ZLV_context *parent);
int maCheckTimeLimit(ZLV_context *parent);
int msCheckTimeLimit(ZLV_context *parent);

/* Print forwarders: a child's text goes to its own log file only. */
int tunerCallbackPuts(const char *text, void *childRecord);
int maCallbackPuts(const char *text, void *childRecord);
int msCallbackPuts(const char *text, void *childRecord);

/* The stop request of the running run, read and set from any thread. */
int childStopIsSet(const ZLV_context *parent);
void setChildStop(ZLV_context *parent);
void clearChildStop(ZLV_context *parent);
/* The feasible flags of the runs, set once a child solve ends feasible. */
void setRunFlag(int32_t *flag);
int runFlagIsSet(const int32_t *flag);

/* The option values of a child before each of its solves: the parent's
 * options over the defaults, the thread options that copyOptions leaves
 * out, each of the child's own time limits capped by what is left of the
 * run (cpuLimit and wallLimit against the parent's timer slots), and the
 * features a child never runs switched off. */
void prepareChildOptions(ZLV_context *parent, ZLV_context *child, double runCpuLimit, int cpuSlot,
                         double runWallLimit, int wallSlot);
/* Puts the parent's start point back into a modelling-API child that has
 * solved before. */
void restoreChildStartPoint(ZLV_context *parent, ZLV_context *child);
/* Opens the child's log file "<prefix>_<number>.log" when the run's log
 * option asks for it; on failure prints "*** Could not open '<fallback>'
 * for output." and turns the run's logs off (the caller holds the run's
 * section that guards the log option). */
void openChildLog(ZLV_context *parent, ZLV_run_child *record, const char *prefix, long long number,
                  int32_t *logOption, const char *fallbackName);
void closeChildLog(ZLV_run_child *record);

/* The three runs that solve children. */
enum { ZLV_RUN_TUNER = 0, ZLV_RUN_MULTIALG = 1, ZLV_RUN_MULTISTART = 2 };

/* The child of a run: through newModelContext for a modelling-API parent,
 * else createSubContext, the problem copied (keepIntegrality as the run
 * says) and, for a legacy parent, the forwarders installed. Its print
 * callback is the run's print forwarder with record as user data. NULL
 * when the child cannot be made; nothing is left allocated then. */
ZLV_context *createRunChild(ZLV_context *parent, ZLV_run_child *record, int run, int keepIntegrality);
/* Frees a child of either kind (ZV_free or ZLV_free); NULL is ignored. */
void freeRunChild(ZLV_context **child);
/* The legacy part of copyProblemToContext: the child is loaded through the
 * older loaders and setters; a failure is left in the child's returnCode. */
int copyLegacyProblemToContext(ZLV_context *src, ZLV_context *dst, int keepIntegrality);
/* The one evaluation record of a modelling-API child of a legacy instance
 * src (the tree search's children): the objective and every user
 * constraint with the user's patterns, its routines calling the user's
 * routines of src with src's userParams. 0, or the first failing ZV_
 * call's code. */
int installLegacyEvalRecord(ZLV_context *src, ZLV_context *dst);
/* Puts the run's forwarders into the legacy slots of the child for each
 * routine the parent has: 0, or the first failing setter's code. */
int installLegacyForwarders(ZLV_context *parent, ZLV_context *child, int run);

/* The forwarders of the three runs (legacy children only). The FC, GA and
 * H forms fill the 64-bit evaluation slots, NLSR and NLSJ the 64-bit
 * least-squares slots, NewPoint the 64-bit new-point slot; the crit forms
 * serialise the call into user code. */
#define ZLV_DECLARE_FORWARDERS(prefix)                                                                            \
    ZLV_callback64 prefix##CallbackFC, prefix##CallbackFCcrit, prefix##CallbackGA, prefix##CallbackGAcrit,          \
        prefix##CallbackH, prefix##CallbackHcrit;                                                                   \
    ZLV_lsq_callback64 prefix##CallbackNLSR, prefix##CallbackNLSRcrit, prefix##CallbackNLSJ,                        \
        prefix##CallbackNLSJcrit;                                                                                   \
    ZLV_newpt_callback64 prefix##CallbackNewPoint;
ZLV_DECLARE_FORWARDERS(tuner)
ZLV_DECLARE_FORWARDERS(ma)
ZLV_DECLARE_FORWARDERS(ms)
#undef ZLV_DECLARE_FORWARDERS

/* The per-thread steps the three runs share. startRunChild fills a fresh
 * record for parent and makes the thread's child through createRunChild
 * (NULL when it cannot be made). allocRunVectors sizes x, lambda and c of
 * a run by runSizes (at least one entry each). endRunChild frees what a
 * thread owns: the three vectors, the child, its log and its record. */
ZLV_context *startRunChild(ZLV_context *parent, ZLV_run_child **record, int run, int keepIntegrality);
void allocRunVectors(ZLV_context *ctx, double **x, double **lambda, double **c);
void endRunChild(ZLV_context **child, ZLV_run_child **record, double **x, double **lambda, double **c);
/* Ends a run on the parent: the stop request set and the solve finished. */
void stopChildRun(ZLV_context *parent);

/* Adds a finished child solve's major, minor and CG iterations, function,
 * gradient, Hessian and Hessian-vector evaluations and evaluation time to
 * the run's sums (the caller holds the run's statistics section). */
void addChildCounts(ZLV_context *child, int32_t *iters, int32_t *minorIters, int32_t *cgIters, int32_t *fcEvals,
                    int32_t *gaEvals, int32_t *hEvals, int32_t *hvEvals, float *evalTime);

/* After a child solve: its absolute and relative feasibility and
 * optimality errors, and its constraint (or residual) values copied into
 * c when there are any. */
void readChildResult(ZLV_context *parent, ZLV_context *child, double *c, double *absFeas, double *relFeas,
                     double *absOpt, double *relOpt);

/* Sizes of the result vectors of a run: n, m and the multiplier count. */
struct ZlvRunSizes {
    int32_t n;
    int32_t m;
    int64_t numLambda;
    bool lsq;
};
ZlvRunSizes runSizes(const ZLV_context *ctx);

#endif /* ZLV_CHILD_H */
