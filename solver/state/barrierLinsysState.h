/*
 * barrierLinsysState.h -- the interior-point linear systems kept in the
 * instance (ctx->lsys): the KKT and augmented (AUG) systems with their
 * sparse factorizations, and the inertia and regularisation bookkeeping.
 *
 * Plain data only: arrays are raw pointers grown and freed with the
 * instance's allocation helpers and released by releaseBarrierWorkspace
 * (barrierAUGfree, barrierKKTfree). The operations are declared in
 * barrier/barrierLinsys.h.
 */
#ifndef BARRIER_LINSYS_STATE_H
#define BARRIER_LINSYS_STATE_H

#include <stdint.h>

struct ZLV_ldlt;

/* One sparse symmetric indefinite system of the interior-point method: its
 * block form, its solver, the upper triangle by rows and the factorization.
 * Every sparse solver kind is served by one LDL^T layer (linalg/zlvLdlt.h);
 * the fields below that depend on the kind are the ones whose effect the
 * layer can reproduce (pivoting mode, pivot threshold, static pivots). */
struct BarrierLinearSystem {
    int32_t formulation;   /* block form: 1 slacks, 2 bounds, 3 ineqs (kktFormulation, augFormulation) */
    int32_t linsolver;     /* LinearSolverKind of this system (kktLinsolver, augLinsolver) */
    int32_t dim;           /* order of the matrix */
    int64_t nnz;           /* stored entries: the diagonal and the upper triangle */
    int32_t needsAnalysis; /* the next factorization analyses the pattern first */
    int32_t *rowCounts;    /* dim: fill counters while the pattern and the values are written */
    int64_t *rowStarts;    /* dim + 1: 1-based row starts */
    int32_t *colIndex;     /* nnz: 1-based column of each entry */
    int64_t *sortOrder;    /* nnz, kind 6 only: for each position of a row, the position within
                            * the row of the entry that belongs there when the row is sorted
                            * by column (rows already in order keep the identity) */
    double *values;        /* nnz: values in pattern order */
    int32_t diagonal;      /* the matrix is its diagonal alone (the AUG system of a problem whose
                            * only rows are bounds, eliminated): values[i] is row i's entry, and
                            * neither the pattern arrays nor the layer's coordinates exist */

    /* The factorization and the controls of the kind that act on it. */
    struct ZLV_ldlt *ldlt;     /* the layer's record; created at set-up */
    int32_t noPivoting;        /* kind 5 on an LP or QP: pivots in order until a breakdown */
    double pivotTol;           /* threshold of partial pivoting (option linsolver_pivottol) */
    double staticPivot;        /* > 0: static pivoting with this threshold (kind 5 storage retries) */
    int32_t storageRetries;    /* kind 5: workspace growths since set-up */
    int32_t analysed;          /* holds an analysis of the current pattern */
    int32_t factored;          /* holds factors of its current values (cleared by every assembly) */
    int32_t factorStatus;      /* status of the last analysis or factorization (ZLV_LDLT_* codes) */
    int32_t rankDeficient;     /* last factorization: null pivots found */
    int32_t singular;          /* last factorization: numerically singular, no factors */
    int32_t signFailure;       /* last factorization: no-pivoting breakdown */
    int64_t negEigenvalues;    /* last factorization: negative eigenvalues (ZLV_LDLT_NEG_UNKNOWN) */
    int64_t nullPivots;
    int64_t perturbedPivots;
    int64_t factorEntries;     /* last factorization: entries of the factors (the fill) */
    int32_t callbackInitialised; /* phase 0 of the user's routine ran: phase 4 is owed */
    int32_t callbackDeclined;    /* the user's routine declined the analysis of this pattern */

    /* KKT only. */
    int64_t *diagPos;       /* barNumVars: 0-based position of each variable row's diagonal */
    double *boundRowGain;   /* eliminated rows: the amount each adds to its variable's diagonal */
    double *boundRowRhs;    /* formulation 3: the eliminated rows' reduced right-hand sides (written by the solve) */
    double *elimProductValues; /* formulation 3: values of A_E^T D A_E (pattern of the barrier state) */
    int64_t *hessPos;       /* formulation 3: 0-based position of each internal Hessian entry */
    int64_t *productPos;    /* formulation 3: 0-based position of each product entry */
    int32_t *addedDiag;     /* formulation 3: variable rows whose union pattern has no diagonal */

    /* AUG only. */
    double *slackScale;     /* formulations 2, 3: 1/s^2 of each eliminated row */
    double *savedRhs;       /* formulation 3: reduced right-hand side of each eliminated row */

    /* Scratch of dim entries: the refined solution the KKT solve sums up,
     * and the user routine's (or the row sort's) vector. */
    double *refineSum;
    double *solveWork;
    int32_t *nullRows;      /* rows of the last factorization's null pivots */
};

struct ZLV_barrier_linsys {
    int32_t initialized;        /* the systems of the current run exist */
    struct BarrierLinearSystem kkt;
    struct BarrierLinearSystem aug;

    int32_t kktAssembledForAug; /* the KKT instance is assembled and factored for the AUG use */
    int32_t augSolveInaccurate; /* a refined AUG solve in formulation 2 stayed above 1e-4 */
    int32_t kktSolveInaccurate; /* a refined KKT solve in formulation 2 or 3 stayed above 1e-4 */

    /* Regularisation and inertia bookkeeping (cleared at the start of every run). */
    int32_t regularize_kkt;     /* singular KKT factorisations regularised, plus refinement steps */
    int32_t regularize_aug;     /* the same for the AUG use */
    int32_t kktRegularizing;    /* a factor call is re-assembling after a singular matrix */
    int32_t augRegularizing;
    int32_t kktSingularRun;     /* singular factorisations met again while regularising */
    int64_t kktNegEigenvalues;  /* negative eigenvalues of the last KKT factorisation */
    int32_t maxNegPivots;       /* negative pivots a factorisation without pivoting may produce */
    double barPertH;            /* primal perturbation of the Hessian block */
    double barRegKkt;           /* dual regularisation of the KKT use */
    double barRegAug;           /* dual regularisation of the AUG use (equality rows) */
    double regvalue;            /* regularisation of the non-equality rows (0 in feasible mode) */
    double kktPivotPerturbation; /* smallest diagonal magnitude of the variable rows (kind 6) */
    int64_t factorPeakStorage;  /* largest factorization storage seen (bytes) */

    /* Limited-memory BFGS correction of the KKT solves (hessoptInUse 6):
     * the capacitance matrix with its pivots and the two blocks of
     * 2 lmsize x (barNumPrimal + barNumRows) doubles. */
    int32_t lbfgsReady;         /* the correction belongs to the current factorization */
    int32_t lbfgsK;             /* pairs in the correction */
    int32_t lbfgsLd;            /* leading dimension 2 lmsize */
    int32_t lbfgsN;             /* barNumPrimal + barNumRows */
    double *lbfgsF;
    double *lbfgsZt;
    double *lbfgsV;
    double *lbfgsRhs;
    double *lbfgsWork;          /* three vectors of the KKT order for the correction's solves */
    int32_t *lbfgsPivots;

    /* Formulation 3: the eliminated rows E as compressed rows (E's rows in
     * barrier order, their variable entries in Jacobian order) and the
     * pattern of the upper triangle of A_E^T A_E; both systems read them. */
    int32_t elimBuilt;
    int32_t elimRows;           /* rows of E */
    int64_t elimEntries;        /* variable entries of E */
    int64_t *elimStart;         /* elimRows + 1, 0-based */
    int64_t *elimCols;          /* elimEntries: variable of each entry */
    int64_t *elimJacPos;        /* elimEntries: the entry's position in barJac */
    int32_t *elimRowOf;         /* elimRows: the barrier row of each row of E */
    double *elimVals;           /* elimEntries: values of the current product */
    double *elimWeights;        /* elimRows: weights of the current product */
    int64_t productNnz;         /* entries of the product's upper triangle */
    int32_t *productRow;        /* productNnz, 0-based, row <= column */
    int32_t *productCol;

    /* Placement of the complementarity pairs' Hessian terms in the KKT
     * matrix (mapComplementarityPairs, api/zlvComplementarity.h). */
    int64_t *ccHessPos;         /* numCompCons: position of each pair's entry in the Hessian block */
    int32_t *ccHessPair;        /* pre_nnzH: the pair each internal Hessian entry belongs to, or -1 */
    int64_t ccHessAppended;     /* Hessian entries appended for pairs */
};

#endif /* BARRIER_LINSYS_STATE_H */
