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
#include "context/zlvDebugRows.h"
#include "state/barrierCones.h"
#include "state/barrierLinsysState.h"
#include "state/barrierState.h"
#include "state/minlpCutStats.h"
#include "state/minlpUserOptions.h"
#include "state/slqpLpTables.h"
#include "state/slqpState.h"

#define ZLV_CONTEXT_MAGIC 0x4aec329a

/* Capacity of the tuner option list (group 13). */
#define ZLV_TUNER_MAX_OPTIONS 150
#define ZLV_TUNER_NAME_SIZE 50
#define ZLV_TUNER_MAX_VALUES 100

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
struct ZLV_lbfgs_memory;
struct MINLP_solver_record;
struct MINLP_gub_record;
struct ZLV_eval_section;
struct cJSON;
namespace zlvclp { struct Clp_Simplex; } /* lpsolver/clpBridge.h */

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
#include "state/zlvOptionFields.inc"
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
    int32_t ncvxQcqpInitInUse;
    int32_t barPenaltyruleInUse;
    int32_t barSwitchruleInUse;
    int32_t actQpalgInUse;
    int32_t linesearchInUse;
    int32_t barMaxcorrectorsInUse;
    int32_t barDirectintervalInUse;
    double barInitmuInUse;
    double barSlackboundpushInUse;
    int32_t restartsInUse;
    int32_t presolveLevelInUse;    /* presolve_level, -1 resolved (0 with presolve off) */
    int32_t presolveTightenInUse;  /* presolveop_tighten, -1 resolved (0 with presolve off) */
    int32_t presolveInitptInUse;   /* presolve_initpt, -1 resolved */

    /* ---- 4. The instance mutex ------------------------------------------ */
    pthread_mutex_t mutex;
    /* The section that calls the user's routines one at a time, and the
     * instance whose section this one uses (NULL: its own; a child of a
     * parallel run: its parent's). See context/zlvEvalSection.h. */
    struct ZLV_eval_section *evalSection;
    struct ZLV_context *evalFamily;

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
    /* The remaining routines of the modelling API with their own user data.
     * The legacy slots of group 6 already hold the plain names, so these
     * carry a zv prefix. */
    ZLV_any_callback zvMipNodeCallback;
    void *mipNodeUserData;
    ZLV_any_callback zvMsProcessCallback;
    void *msProcessUserData;
    ZLV_any_callback zvMsInitptCallback;
    void *msInitptUserData;
    void *linsolverUserData;

    /* ---- 8. Recovery point ---------------------------------------------- */
    /* Depth of armed public entries on this instance (see zlvRecovery.h). */
    int32_t recoveryDepth;

    /* ---- 9. Files, run records, random state ---------------------------- */
    FILE *logFile;
    FILE *csvFile;
    struct ZLV_ma_state *maState;
    struct ZLV_ms_state *msState;
    struct ZLV_tuner_state *tunerState;
    struct fpdebugIP *debugIP; /* interior-point debug files, open for one run */
    struct fpdebugAS *debugAS; /* active-set debug files, open for one run */
    int32_t randomState;
    /* 1 asks every child of the running tuner, multi-algorithm or multistart
     * run to stop; children of several threads read it, so it is accessed
     * atomically (std::atomic_ref). */
    int32_t childStopRequested;
    /* A child solve of the running tuner or multi-algorithm run ended
     * feasible: a time limit then reports -401 rather than -411. */
    int32_t tunerFeasibleFound;
    int32_t maFeasibleFound;

    /* ---- 10. Modelling API ---------------------------------------------- */
    int32_t isNewApi;
    struct ZV_model_record *model;
    int32_t modelState;        /* 0 never solved, -1 solved and unchanged, 1 linear structure changed since */
    int32_t hasIntVars;        /* the model has an integer or binary variable (set with isMip) */
    int32_t solvedN;           /* n, m and app_nnzJ at the end of the last solve */
    int32_t solvedM;
    int64_t solvedNnzJ;
    struct cJSON *jsonRoot;    /* JSON run report of the running ZV_solve, or NULL */
    void *parentNodeData;      /* user data of a tree-node child, passed on to its children */
    /* Simplex statuses (0 lower, 1 upper, 2 between, 3 basic) of the
     * model's variables and rows, kept from one solve of the model to the
     * next; NULL until the solve entry allocates them. */
    int32_t *lpBasisVars;
    int32_t *lpBasisRows;

    /* ---- 11. User problem (app_) ---------------------------------------- */
    int32_t app_n;
    int32_t app_m;
    double *app_x;
    double *app_lambda;
    double app_obj;
    char **varNames;
    char **conNames;
    int32_t app_numCompCons;   /* complementarity pairs of the user problem */
    int32_t *app_ccIndexList1;
    int32_t *app_ccIndexList2;
    int32_t *app_ccPartner;    /* per variable its pair partner, -1 for none */
    /* Filled by the legacy loaders (zlvLoad.cpp). */
    int32_t objGoal;           /* 0 minimize, 1 maximize */
    int32_t objType;           /* -1 constant, 0 general, 1 linear, 2 quadratic */
    int32_t objFnType;         /* mixed-integer loads: 0, 1 or 2 */
    int32_t *app_xType;        /* 0 continuous, 1 integer, 2 binary */
    double *app_xLoBnds;
    double *app_xUpBnds;
    double *app_objGrad;
    double *app_c;
    double *app_cConstants;
    int32_t *app_conType;      /* 0 general, 1 linear, 2 quadratic */
    int32_t *app_cFnType;
    double *app_cLoBnds;
    double *app_cUpBnds;
    int64_t app_nnzJ;
    int32_t *app_jacIndexVars;
    int32_t *app_jacIndexCons;
    double *app_jac;
    int32_t *app_jacRowCounts; /* modelling API: assembled entries per constraint (m) */
    int64_t *app_jacRowStart;  /* modelling API: row starts of the assembled Jacobian (m + 1) */
    double *app_hessVector;
    int64_t app_nnzH;
    int32_t *app_hessIndexRows;
    int32_t *app_hessIndexCols;
    double *app_hess;
    int32_t *app_xInitFlags;
    double *app_xLambdaInit;   /* modelling API: the user's bound-multiplier start values (n) */
    int32_t *app_cBndClass;    /* bound classes 0..4 (classifyBounds) */
    int32_t *app_xBndClass;
    int32_t numConsTwoSided;
    int64_t nnzJacTwoSided;
    int32_t numConsLinear;
    double *app_xLoOrig;       /* variable bounds as they stood after the load */
    double *app_xUpOrig;
    double *app_xLoTight;      /* tightest variable bounds known: the user's, tightened by presolve */
    double *app_xUpTight;
    double *fdConWork;
    int32_t *fdConIndex;
    /* First derivatives delivered with the function values (eval_fcga):
     * app_n and app_nnzJ doubles, allocated by the solve entry. */
    double *fcgaGradCache;
    double *fcgaJacCache;
    int32_t *conStatus;
    int32_t *varStatus;
    int32_t *app_xMarks;
    /* Least-squares models. */
    int32_t lsq_n;
    int32_t numRsds;
    int64_t nnzRsdJac;
    double *rsdValues;
    double *rsdConstants;      /* modelling API: constant term of each residual */
    int32_t *rsdEvalFlags;     /* modelling API: -1 constant, 0 callback, 1 linear */
    double *rsdJac;
    int64_t *rsdJacIndexRsds;
    int64_t *rsdJacIndexVars;
    double *fdRsdWork;
    int32_t *fdRsdIndex;
    /* Finite-difference record of the termination test: allocated by the
     * solve, kept until the solve workspace is released. */
    double *fdLagValues;       /* (n + 1) per callback record: Lagrangian shares at x + h e_j, then at x */
    double *fdSteps;           /* n per callback record: forward step of each variable */
    double *fdPointX;          /* n: x of the last finite-difference gradient */
    double *fdPointLambda;     /* m: constraint multipliers at that point */
    double *fdErrorBounds;     /* n: error bound of each gradient entry */
    int32_t fdThreadsReported; /* the thread count of the difference loop was printed once */
    /* Derivative check: work arrays and the reverse-communication state. */
    double *derivCheckCon;
    double *derivCheckGrad;
    double *derivCheckJac;
    int32_t derivCheckState;   /* 0 idle, 1 to 3 while a check waits for the caller */
    int32_t derivCheckVar;     /* variable in progress */
    double derivCheckObj;      /* objective at the reference point */
    double derivCheckSavedX;   /* unperturbed value of the variable in progress */
    double derivCheckStep;     /* divisor of the difference */
    /* Optional per-variable and per-constraint data (zlvSetters.cpp). */
    double *app_xRelStepSizes;
    int32_t feasTolsSet;
    double *app_cFeasTols;
    double *app_xFeasTols;
    double *app_ccFeasTols;
    int32_t varScalingsSet;
    double *xScaleFactors;
    double *xScaleCenters;
    int32_t conScalingsSet;
    double *cScaleFactors;
    double *ccScaleFactors;
    int32_t objScalingSet;
    double objScaleFactor;
    char *objName;
    int32_t namesSet;
    int32_t linearVarsSet;
    int32_t *linearVars;
    int32_t honorBndsSet;
    int32_t *honorBnds;
    char **ccNames;            /* app_numCompCons entries, or absent */
    /* Mixed-integer data of the modelling API. */
    double *app_xInitial;      /* saved start point */
    int32_t *branchPriorities;
    int32_t numBranchPriorities;
    int32_t *mipIntStrategies; /* -1 none */
    int32_t numIntStrategyRelax;
    int32_t numIntStrategyMpec;
    int32_t *mipVarTypes;      /* variable types kept by the mixed-integer code, or absent */
    /* Problem statistics of the characteristics block (zlvReport.cpp). */
    int32_t numVarsLoBnd;
    int32_t numVarsUpBnd;
    int32_t numVarsBothBnd;
    int32_t numVarsFixed;
    int32_t numVarsFree;
    int32_t numConsLinEq;
    int32_t numConsLinIneq;
    int32_t numConsQuadEq;
    int32_t numConsQuadIneq;
    int32_t numConsNonlinEq;
    int32_t numConsNonlinIneq;
    int32_t numConsNonlinEqAll;
    int32_t numConsNonlinIneqAll;
    int32_t numConsEq;
    int32_t numConsRange;
    int32_t numConsNonlinRange;
    int32_t numIntVars;
    int32_t numBinVars;

    /* ---- 12. Internal problem (pre_) ------------------------------------ */
    int32_t pre_n;
    int32_t pre_m;
    double *pre_xLoBnds;
    int32_t isLP;
    int32_t isQP;
    int32_t isQCQP;
    int32_t isConvex;
    int32_t isUnconstrained;      /* no constraints and no finite bounds */
    int32_t isBoundConstrained;   /* no constraints, some finite bounds */
    int32_t isLinearLsq;          /* least squares with only constant or linear residuals */
    int32_t excessEqualities;     /* equality rows and fixed variables outnumber the variables */
    int32_t pre_numFiniteBounds;  /* finite variable bound sides of the internal problem */
    int32_t pre_numFixedVars;     /* variables of the internal problem fixed by their bounds */
    int32_t hasComplementarity;
    int32_t numCompCons;       /* complementarity pairs of the internal problem */
    int32_t *ccIndexList1;
    int32_t *ccIndexList2;
    int32_t pre_objType;       /* -1 constant, 1 linear, 2 quadratic, else general */
    double pre_obj;
    double *pre_x;
    double *pre_objGrad;
    double *pre_xUpBnds;
    double *pre_cLoBnds;
    double *pre_cUpBnds;
    int32_t *pre_conType;      /* -1 constant, 0 general, 1 linear, 2 quadratic, 3 conic */
    int64_t pre_nnzJ;
    double *pre_jac;           /* pre_nnzJ Jacobian values of the internal problem */
    int32_t *pre_jacIndexCons; /* pre_nnzJ row and column of each pre_jac entry (0-based) */
    int32_t *pre_jacIndexVars;
    int32_t pre_numRsds;
    int64_t *pre_rsdJacRowStart; /* pre_numRsds + 1 starts of the internal residual Jacobian */
    int32_t *varRemoved;       /* per user variable: 0 kept by presolve */
    int32_t *varRemovedReason; /* per user variable: why presolve removed it (1 to 3: fixed at its lower bound) */
    double *pre_cScaleFactors; /* pre_m constraint factors, then the objective's */
    int32_t numEqCons;         /* equality and inequality rows of the internal problem */
    int32_t numIneqCons;
    int64_t pre_nnzH;
    double *pre_hess;          /* internal Hessian values (quasi-Newton approximation) */
    int32_t *pre_hessIndexRows; /* pre_nnzH row and column of each pre_hess entry */
    int32_t *pre_hessIndexCols;
    int32_t gnByProducts;      /* Gauss-Newton Hessian applied as products only */
    /* Compressed rows of the residual Jacobian kept by the Gauss-Newton
     * set-up for the value refreshes (zlvGaussNewton.h). */
    int64_t *gnJacRowStart;    /* numRsds + 1 */
    int32_t *gnJacCols;        /* nnzRsdJac */
    int64_t *gnJacCols64;      /* nnzRsdJac */
    int64_t *gnJacPerm;        /* nnzRsdJac: coordinate entry of each position */
    double *gnJacValues;       /* nnzRsdJac */
    double *pre_lambda;        /* internal multipliers: pre_m constraints, then pre_n bounds */
    /* The rest of the internal problem as presolve builds it (presolve/).
     * pre_conType above is the function type of each internal row; conType
     * here is its bound class (0 free, 1 lower, 2 upper, 3 both, 4 equal;
     * the cone set-up adds 5 and 6). */
    double *pre_c;               /* pre_m constraint values */
    int32_t *conType;            /* pre_m bound classes of the internal rows */
    int32_t *pre_xBndClass;      /* pre_n bound classes of the internal variables */
    int32_t pre_numFreeVars;
    int32_t *pre_xType;          /* pre_n: 0 continuous, 1 integer, 2 binary */
    int32_t pre_numContVars;
    int32_t pre_numIntVars;
    int32_t pre_numBinVars;
    int32_t *pre_honorBnds;      /* pre_n honour-bounds flags */
    int32_t *pre_linearVars;     /* pre_n: the user declared the variable linear */
    double *pre_hessVector;      /* pre_n Hessian-vector product */
    int64_t *pre_hessRowStart;   /* pre_n + 1 row starts: the internal Hessian is stored row by row */
    int64_t *pre_hessIndexCols64; /* pre_nnzH columns as 64-bit integers */
    int32_t pre_splitConStart;   /* first appended second row of a split range row */
    int64_t pre_splitJacStart;   /* position in pre_jac of the first entry of those rows */
    int32_t *pre_splitPartner;   /* pre_m: the other row of a split range row, -1 for none */
    double *pre_rsdJac;          /* internal residual Jacobian by residual rows (product form) */
    int32_t *pre_rsdJacVars;
    double *pre_xScaleFactors;   /* pre_n user variable factors and centres, or NULL */
    double *pre_xScaleCenters;
    double *pre_cUserScaleFactors; /* pre_m user constraint factors, or NULL */
    int32_t scaleFactorsReady;   /* the factors of this solve are chosen */
    int32_t pre_xBndsScaled;     /* pre_xLoBnds/pre_xUpBnds hold scaled values */
    int32_t pre_cBndsScaled;     /* pre_cLoBnds/pre_cUpBnds hold scaled values */
    double *pre_cIterate;        /* pre_m and pre_m + pre_n: the algorithms' copies of the */
    double *pre_lambdaIterate;   /* constraint values and multipliers of their last iterate */
    int32_t numLinEqCons;        /* internal rows by kind (linear: function type -1 or 1) */
    int32_t numNonlinEqCons;
    int32_t numLinIneqCons;
    int32_t numNonlinIneqCons;
    int32_t numRangeCons;
    int32_t allConsLinear;
    int64_t pre_nnzJeq;          /* internal Jacobian entries in equality rows */
    int64_t pre_nnzJineq;        /* and in inequality rows */
    int32_t quadObjLinCons;      /* quadratic objective, every row linear or constant */
    int32_t consConvex;          /* 1 only together with a proven or declared isConvex 1 */
    int32_t objQuadConvex;       /* -1 until the convexity test decides */
    int32_t *conQuadConvex;      /* per-row results of the convexity test, or NULL */
    /* Presolve's working state, by user index. */
    double *app_xLoPresolve;     /* bounds of the presolved problem */
    double *app_xUpPresolve;
    double *app_cLoTight;        /* constraint bounds tightened by activity */
    double *app_cUpTight;
    int32_t *conRemoved;
    int32_t *conRemovedReason;
    int32_t *compRemoved;        /* per complementarity pair */
    int32_t *conIsRange;         /* 1: the range row is split into two internal rows */
    double *conConstant;         /* constant term of each constraint */
    int32_t conConstantsSet;
    double *csrJacValues;        /* the user Jacobian in row order */
    int32_t *csrJacVars;
    int64_t *csrJacRowStart;     /* app_m + 1 */
    int32_t *csrJacRowLen;       /* app_m fill counters */
    int32_t *linearOnlyVars;     /* 1: the variable appears only linearly */
    int32_t *app_xMaxConType;    /* per variable the "most nonlinear" row type it appears in */
    int32_t *varUserToInternal;  /* internal index or -1 */
    int32_t *conUserToInternal;
    int64_t *jacElemToInternal;  /* internal position of each user Jacobian entry or -1 */
    int32_t *varRemovedBefore;   /* removed variables up to and including each index */
    int32_t *conRemovedBefore;
    int32_t presolveMarkedCons;  /* user constraints the removal marks cover */
    int32_t presolveDone;        /* this model is presolved (cleared with the solve flags) */
    int32_t presolveRedo;
    /* Quasi-Newton state of the internal problem (hessoptInUse 2, 3, 6),
     * allocated by the solve set-up and kept across a warm re-solve. */
    int32_t keepPrevDerivs;    /* a quasi-Newton Hessian is in use: previous derivatives are kept */
    double *prevObjGrad;       /* pre_n: objective gradient at the previous iterate */
    double *prevJac;           /* pre_nnzJ: Jacobian values at the previous iterate */
    double *gradNew;           /* pre_n: Lagrangian gradient at the new iterate */
    double *gradOld;           /* pre_n: Lagrangian gradient at the previous iterate */
    int32_t numRows;           /* pre_n with limited-memory BFGS, else 1 */
    int32_t ldm;               /* 2 lmsize with limited-memory BFGS, else 1 */
    double *S;                 /* pre_n lmsize: limited-memory steps */
    double *Y;                 /* pre_n lmsize: limited-memory gradient changes */
    double *middleFactor;      /* ldm^2: factor of the limited-memory middle matrix */
    struct ZLV_lbfgs_memory *lbfgs; /* limited-memory counters, scale and small matrices (zlvQuasiNewton.h) */
    /* Mixed-integer results. */
    int32_t mipHaveIncumbent;
    double mipAbsGap;
    double mipRelGap;
    double *mipIncumbentX;
    double mipIncumbentObj;
    double mipRelaxBound;
    double mipLastNodeObj;
    int32_t mipNumSolves;
    int32_t isMipRootNode;        /* this node child solves the root node */
    /* The running mixed-integer solve (minlp/): its driver record and GUB
     * table live from the set-up to the end of the solve. */
    struct MINLP_solver_record *minlpSolver;
    struct MINLP_gub_record *gubs;
    struct MINLP_cut_stats cutStats[MINLP_NUM_CUT_FAMILIES];
    double mipImproveTolAbs;      /* opttolabs and opttol at the start of the solve */
    double mipImproveTolRel;
    int32_t mipMaxCuts;           /* cuts appended to a node subproblem at most */
    int32_t nlpMirRequested;      /* the root NLP solve derives NLP-MIR cuts */
    int32_t liftProjectRequested; /* ... and lift-and-project cuts */
    int32_t nlpMirStatus;         /* those cuts were already moved into a pool */
    int32_t liftProjectStatus;
    /* Cuts derived from this instance's node relaxation (minlpNlpCuts.h):
     * one dense row of app_n coefficients per cut, sum coef x <= rhs. */
    int32_t numNlpMirCuts;
    int32_t numLiftProjectCuts;
    double *nlpMirCoefs;
    double *nlpMirRhs;
    double *liftProjectCoefs;
    double *liftProjectRhs;
    int32_t mipUserOptions[MINLP_NUM_USER_OPTIONS]; /* the user's values of the automatic options */
    int32_t mipNodeFlag;          /* node child of a linear mixed-integer problem (read by presolve) */
    double *guidePoints;          /* numGuidePoints points of app_n values: the diving child's guide */
    int32_t numGuidePoints;
    /* What the solve driver knows of the start point (kept outside the
     * per-solve area: the driver sets them before the single solve clears it). */
    int32_t x0EvalLevel;          /* 0 nothing valid, 1 values, 3 values and first derivatives */
    int32_t x0EvalStatus;         /* result of the first evaluation */
    int32_t x0ReEvalStatus;       /* result of the evaluation of the rebuilt start point */
    double initialObj;
    double initialFeasError;
    /* Best point found so far (user problem sizes); the arrays are
     * allocated by the solve driver and freed with the instance. */
    double bestFeasError;
    double bestOptError;
    double bestObj;
    double *bestX;       /* app_n */
    double *bestLambda;  /* app_m + app_n */
    double *bestC;       /* app_m */
    double *bestObjGrad; /* app_n */
    double *bestJac;     /* app_nnzJ */
    int32_t bestPointSaved; /* saveBestPoint ran in the current solve (cleared as a solve starts) */
    /* The single solve evaluates (from its start point on, through the
     * algorithms): each evaluation first passes the time gate of the
     * dispatch. timeGateStopped: that gate or a child's gate ended the run,
     * possibly in the middle of an iteration. */
    int32_t timeGateArmed;
    int32_t timeGateStopped;
    /* The straight run of feasible iterates along which the objective has
     * fallen at one steady rate (zlvRayProbe.h): its first and last points
     * (app_n each, made at first use, freed with the instance), their user
     * objectives under minimisation, the rate, the length walked, the
     * steps, the run length of the next probe (0: the first), the largest
     * magnitude an iterate must pass before a diverging iterate is probed
     * again, whether a linear problem's recession cone was searched, and
     * whether a probe found a feasible point beyond objrange or a ray.
     * Reset as an algorithm starts. */
    double *rayStartX;
    double *rayPrevX;
    double rayStartObj;
    double rayPrevObj;
    double raySlope;
    double rayLength;
    int32_t raySteps;
    int32_t rayNextProbe;
    double rayNextDiverging;
    int32_t rayHavePrev;
    int32_t rayConeSearched;
    int32_t rayFoundUnbounded;
    struct ZLV_presolve_record *presolveRecord;
    /* The interior-point method and its linear systems (kept between the
     * iterations of a solve, released with the solve workspace). */
    struct ZLV_barrier_state bar;
    struct ZLV_barrier_linsys lsys;
    /* The active-set method's layout, arrays and run state (slqpState.h). */
    struct ZLV_slqp_state slqp;
    /* The active set's models on the built-in LP solver: the LP subproblem
     * and the multiplier LP. Made by the active-set initialisation, deleted
     * with the solve workspace (releaseActiveSetWorkspace). */
    zlvclp::Clp_Simplex *slqpClpLp;
    zlvclp::Clp_Simplex *slqpClpLp2;
    /* The outside LP libraries (act_lpsolver 2 and 3): the function tables
     * of this context, and the objects made through them for the LP
     * subproblem and the multiplier LP, with three work arrays that exist
     * only while such a library is the LP solver. Made by the active-set
     * initialisation, released with the solve workspace. */
    struct LPSolverFunctions lpFunctions;
    SlqpCpxEnv slqpCplexEnv;
    SlqpCpxLp slqpCplexLp;
    SlqpCpxEnv slqpCplexEnv2;
    SlqpCpxLp slqpCplexLp2;
    SlqpQvrxProb slqpQuarvoProb;
    SlqpQvrxProb slqpQuarvoProb2;
    int32_t *slqpLpIndexWork; /* max(LP columns, LP rows): 0, 1, 2, ... */
    char *slqpLpSenseWork;    /* LP rows: row senses */
    char *slqpLpBoundWork;    /* max(pre_n, rows of the multiplier LP): bound letters, senses */
    /* Set by the tree search's node sub-solve: called with (context, 0, 0,
     * clpSolveHookData) before each solve of slqpClpLp to attach its stop
     * handler; NULL otherwise. */
    void (*clpSolveHook)(struct ZLV_context *ctx, int a, int b, void *data);
    void *clpSolveHookData;

    /* ---- 13. Tuner option sets ------------------------------------------ */
    /* The tuner option list read from a tuner option file. Combination c
     * gives entry k the value index (c / tunerStrides[k]) % tunerValueCounts[k]. */
    int32_t tunerOptionCount;
    int32_t tunerMaxValueCount;
    int32_t tunerAlgorithmListed;
    int64_t tunerCombinationCount;
    int64_t tunerValueCounts[ZLV_TUNER_MAX_OPTIONS];
    int64_t tunerStrides[ZLV_TUNER_MAX_OPTIONS];
    int64_t tunerOptionKinds[ZLV_TUNER_MAX_OPTIONS];
    char tunerOptionNames[ZLV_TUNER_MAX_OPTIONS][ZLV_TUNER_NAME_SIZE];
    double tunerValues[ZLV_TUNER_MAX_OPTIONS][ZLV_TUNER_MAX_VALUES];

    /* ---- 14. Statistics of the last solve ------------------------------- */
    /* numFCevals follows numIters: the iteration log reads the pair as one
     * two-entry counter array. */
    int32_t numIters;
    int32_t numFCevals;
    int32_t numBlasCalls; /* BLAS facade calls while debug is 1 */
    int32_t numLinpackCalls; /* LINPACK kernel calls while debug is 1 */
    int32_t numAvProducts;   /* sparse products while debug is 1: A x, */
    int32_t numATvProducts;  /* A^T x, */
    int32_t numHvProducts;   /* symmetric H x */
    int32_t numATAProducts;  /* and A^T D A */
    int32_t numMinorIters;
    int32_t numCGiters;
    int32_t numGAevals;
    int32_t numHevals;
    int32_t numHVevals;
    /* Function evaluations requested by the algorithm (no finite
     * differences of user gradients) and Gauss-Newton formations. Like the
     * other evaluation counters they may be bumped from parallel evaluation
     * threads: written through std::atomic_ref only. */
    int32_t algFCevals;
    int32_t gnHessEvals;
    int32_t augAnalyzeCount;
    int32_t augFactorCount;
    int32_t kktAnalyzeCount;
    int32_t kktFactorCount;
    int32_t mipNumNodes;
    /* Totals of the LP node solves of the NLP branch and bound (active set
     * on an LP), beside mipNumSolves for the other node solves. */
    int32_t lpNumSolves;
    int32_t lpNumIters;

    /* ---- 15. Timers, BLAS, processor and threads ------------------------ */
    struct ZLV_timer_block *timers;
    int32_t blasLoaded;
    struct ZLV_blas_table *blasTable;
    struct ZLV_cpu_info *cpuInfo;
    int32_t numThreadsInUse;
    int32_t blasThreadsLarge; /* BLAS threads for work large enough to use them (MUMPS's large
                               * fronts); 0: the count in force */
    int32_t threadsInitialized;

    /* ---- 16. Per-solve area: zeroed by resetSolveState() ----------------- */
    int32_t perSolveAreaStart; /* marks the first byte of the area */
    int32_t returnCode;
    int32_t solveState;
    int32_t kktServesAsAug;
    int32_t barNumPrimal;
    double *barPrimalWork;
    int32_t barSwitchState;
    /* Values of the current iteration for the debug tables. */
    struct ZLV_barrier_debug_row barDebug;
    struct ZLV_activeset_debug_row slqpDebug;
    /* Complementarity penalty of the interior-point method. */
    double ccPenalty;
    int32_t ccStallCount;
    double ccGradThreshold;
    double ccGradFloor;
    double ccSum;
    double ccSumPrev;
    double ccMaxMin;
    double ccPenaltyValue;
    double *ccPenaltyGrad;
    /* Interior-point progress values read by the penalty update. */
    int32_t barObjDropped;
    double barMuPow04;
    int32_t barStalled;
    double barGradMeasure;
    double barFeasErrorNoCc;
    /* Interior-point state read by the quasi-Newton update and projected CG. */
    int32_t barPenaltyActive;      /* the penalty reformulation has added variables */
    double barObjWeight;           /* weight of the objective in the penalty reformulation */
    int32_t barItersInState2;      /* iterations completed in switch state 2, and in state 3 */
    int32_t barItersInState3;
    int32_t barStartPointStep;     /* set while the start point of bar_initpt strategy 1 is computed */
    /* Projected CG (zlvProjectedCG.h). */
    int32_t cgSingleIteration;     /* set by the tangential step: return after one interior step */
    int32_t cgTrouble;             /* numerical trouble seen; set by projected CG, never cleared there */
    double cgRho;                  /* numerator of the next step length */
    double cgRhoPrev;              /* previous r^T z, denominator of beta */
    double cgStopTol;              /* absolute stopping tolerance of the run */
    /* Feasibility tolerance in use and the result of the last solve. */
    double feasTolInUse;
    double absFeasError;       /* final errors of the last solve, and their scales */
    double feasErrorScale;
    double absOptError;
    double optErrorScale;
    double userOptError;       /* absOptError's point measured in the user's units (scaling taken out) */
    /* Second-order cones of the interior-point linear systems. */
    int32_t numCones;             /* cones handled natively (conType 5) */
    int32_t numConesReformulated; /* cones reformulated (conType 6) */
    struct ZLV_cone_terms coneTerms;
    struct ZLV_cone_terms reformConeTerms;
    int32_t solFeasible;
    int32_t lastEvalOk;            /* 0 after the last function evaluation hit an evaluation error */
    int32_t slqpNumMultipliers;
    int32_t msFeasibleFound;       /* the multistart found a feasible point */
    int32_t stoppedOnFinDiffError; /* stopped on the finite-difference error test */
    /* Objective noise estimate and the finite-difference termination test;
     * the solve sets the bound to 2^-52 and the scale to 1 before it starts. */
    double objNoiseBound;
    double objNoiseScale;
    int32_t objNoiseIter;
    int32_t fdTermActive;
    int32_t fdBoundsReady;
    int32_t fdStallCount1;
    int32_t fdStallCount2;
    int32_t numConesIdentified;    /* second-order cones identified after presolve */
    /* Algorithm sequence of the single solve. */
    int32_t crossoverActive;       /* the active-set method runs as crossover */
    int32_t preCrossoverCode;      /* return code of the interior-point run crossover follows */
    double crossoverPrimalNorm;    /* largest |x| of the interior-point iterate when crossover started */
    int32_t restartRequested;      /* an algorithm asks the loop to start again */
    int32_t satisfiedThisSolve;    /* the per-solve satisfied flag */
    int32_t printFinalStats;       /* an algorithm started: the final report prints its statistics */

    /* Stored checksum of the record (debug level "execution"); the last
     * field, and kept across solves. */
    int32_t checksum;
};

#endif /* ZLV_CONTEXT_H */
