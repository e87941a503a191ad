/*
 * zlvContext.h -- the solver instance record and the internal status codes.
 *
 * One ZLV_context per instance, allocated zero-filled in one block. Its
 * groups lie in a fixed order: everything that must survive from one solve
 * to the next lies before the per-solve area, which resetSolveState() zeroes
 * in one sweep. Subsystems add their own fields to the group they belong to.
 */
#ifndef ZLV_CONTEXT_H
#define ZLV_CONTEXT_H

#include <pthread.h>
#include <stdint.h>
#include <stdio.h>

#include "api/zelvio.h"

#define ZLV_CONTEXT_MAGIC 0x4aec329a

/* Child-instance kinds of createSubContext(). */
enum {
    ZLV_KIND_MIP_NODE = 1,
    ZLV_KIND_MULTISTART = 2,
    ZLV_KIND_MULTIALG = 3,
    ZLV_KIND_TUNER = 4,
    ZLV_KIND_QP_SUB = 5,
    ZLV_KIND_MIP_MODEL = 6,
    ZLV_KIND_NCVX_INIT = 7
};

/* Solve states kept in solveState. */
enum {
    ZLV_STATE_IDLE = 0,
    ZLV_STATE_EVALUATING = 2,
    ZLV_STATE_RUNNING = 4,
    ZLV_STATE_FINISHED = 5
};

struct ZLV_timer_block;
struct ZLV_cpu_info;
struct ZLV_blas_table;
struct ZLV_presolve_record;
struct ZV_model_record;
struct ZLV_ma_state;
struct ZLV_ms_state;
struct ZLV_tuner_state;

/* Legacy evaluation callbacks are kept as untyped pointers here; the
 * evaluation layer casts them to their registered prototypes. */
typedef void (*ZLV_any_callback)(void);

struct ZLV_context {
    /* ---- 1. Header ----------------------------------------------------- */
    int32_t magic;
    int32_t isNewApiCreate;
    int32_t isMip;
    int32_t isMipNodeSolve;
    int32_t isMipModelSolve;
    int32_t isMsSolve;
    int32_t isMaSolve;
    int32_t isTunerSolve;
    int32_t isQpSubSolve;
    int32_t isNcvxInitSolve;
    int32_t problemLoaded;
    int32_t isLsq;
    int32_t noXInit;
    int32_t noLambdaInit;
    int32_t solving;
    int32_t iteratedToInfeasible;
    int32_t boundsChanged;
    int32_t solvePhase;
    int32_t compConsAdded;
    int32_t dead;
    int32_t quietInfo;
    int32_t firstSolveState;
    int32_t tunerFileLoaded;
    int32_t satisfactorySolution;

    /* ---- 2. Option values, in option-table order ------------------------ */
#define ZLV_OPTION_FIELD(type, name) type name;
#include "options/zlvOptionFields.inc"
#undef ZLV_OPTION_FIELD

    /* ---- 3. Resolved choices of the current solve ----------------------- */
    int32_t algorithmInUse;
    int32_t hessoptInUse;
    int32_t honorbndsInUse;
    int32_t maxitInUse;
    int32_t barMuruleInUse;
    int32_t barInitptInUse;
    int32_t linsolverInUse;
    int32_t barLinsysInUse;
    int32_t barFeasibleInUse;
    int32_t barPenaltyconsInUse;
    double stepRadius;

    /* ---- 4. The instance mutex ------------------------------------------ */
    pthread_mutex_t mutex;

    /* ---- 5. Debug option and the hidden setting 999 --------------------- */
    int32_t debug;
    int32_t hiddenOption999;

    /* ---- 6. Legacy callbacks -------------------------------------------- */
    ZLV_any_callback funcCallback;
    ZLV_any_callback funcCallback64;
    ZLV_any_callback gradCallback;
    ZLV_any_callback gradCallback64;
    ZLV_any_callback hessCallback;
    ZLV_any_callback hessCallback64;
    ZLV_any_callback legacyNewptCallback;
    ZLV_any_callback newptCallback32;
    ZLV_any_callback newptCallback64;
    ZLV_any_callback mipNodeCallback;
    ZLV_any_callback mipNodeCallback64;
    ZLV_any_callback msProcessCallback;
    ZLV_any_callback msProcessCallback64;
    ZLV_any_callback msInitptCallback;
    ZLV_any_callback lsqResCallbackNvec;
    ZLV_any_callback lsqJacCallbackNvec;
    ZLV_any_callback lsqResCallback;
    ZLV_any_callback lsqJacCallback;
    ZLV_any_callback lsqResCallback64;
    ZLV_any_callback lsqJacCallback64;

    /* ---- 7. Print callback and user data -------------------------------- */
    /* Replaced without the lock while a solve may be printing: read and
     * written atomically so a reader never sees a torn pointer. */
    ZLV_puts *putsCallback;
    void *putsUserData;
    ZLV_any_callback newptCallback;
    void *newptUserData;
    ZLV_any_callback linsolverCallback;
    void *userParams;

    /* ---- 8. Recovery point ---------------------------------------------- */
    /* Depth of armed public entries on this instance (see zlvRecovery.h). */
    int32_t recoveryDepth;

    /* ---- 9. Files, run records, random state ---------------------------- */
    FILE *logFile;
    FILE *csvFile;
    struct ZLV_ma_state *maState;
    struct ZLV_ms_state *msState;
    struct ZLV_tuner_state *tunerState;
    uint32_t randomState;

    /* ---- 10. Modelling API ---------------------------------------------- */
    int32_t isNewApi;
    struct ZV_model_record *model;

    /* ---- 11. User problem (app_) ---------------------------------------- */
    int32_t app_n;
    int32_t app_m;
    double *app_x;
    double *app_lambda;
    double app_obj;
    char **varNames;
    char **conNames;

    /* ---- 12. Internal problem (pre_) ------------------------------------ */
    int32_t pre_n;
    int32_t pre_m;
    double *pre_xLoBnds;
    int32_t isLP;
    int32_t isQP;
    int32_t isQCQP;
    int32_t isConvex;
    int32_t isUnconstrained;
    int32_t hasCompCons;
    struct ZLV_presolve_record *presolveRecord;

    /* ---- 13. Tuner option sets ------------------------------------------ */

    /* ---- 14. Statistics of the last solve ------------------------------- */
    int32_t numIters;

    /* ---- 15. Timers, BLAS, processor and threads ------------------------ */
    struct ZLV_timer_block *timers;
    int32_t blasLoaded;
    struct ZLV_blas_table *blasTable;
    struct ZLV_cpu_info *cpuInfo;
    int32_t numThreadsInUse;
    int32_t threadsInitialized;

    /* ---- 16. Per-solve area: zeroed by resetSolveState() ----------------- */
    int32_t perSolveAreaStart; /* marks the first byte of the area */
    int32_t returnCode;
    int32_t solveState;
    int32_t kktServesAsAug;
    int32_t barNumPrimal;
    double *barPrimalWork;

    /* Stored checksum of the record (debug level "execution"); the last
     * field, and kept across solves. */
    int32_t checksum;
};

#endif /* ZLV_CONTEXT_H */
