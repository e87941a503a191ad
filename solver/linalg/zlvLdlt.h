/*
 * zlvLdlt.h -- sparse symmetric indefinite LDL^T factorization with inertia.
 *
 * One layer serves every sparse `linsolver` kind of the barrier systems. It
 * has two back-ends: MUMPS (sequential; threshold pivoting with 1x1 and 2x2
 * pivots, an analysis reused by every factorization of one pattern, its own
 * orderings, SCOTCH on one thread, or METIS nested dissection handed in as
 * a user ordering) and a
 * dense one on LAPACK's Bunch-Kaufman factorization (dsytrf) for tiny
 * systems, where MUMPS pays tens of microseconds per call whatever the size;
 * a pattern without off-diagonal entries is its own factorization.
 *
 * The matrix is given by its upper triangle (diagonal included) in
 * compressed rows, 1-based: row i (1..n) holds the positions rowStarts[i-1]
 * .. rowStarts[i]-1, each with its column colIndex[pos-1] >= i. A position
 * may repeat within a row; its values are summed. The values follow the
 * pattern's order.
 *
 * Order of use:
 *     ldltCreate -> ldltAnalyse(pattern) -> { ldltFactor(values) -> ldltSolve* }*
 *                -> [ldltAnalyse(new pattern) -> ...] -> ldltRelease
 * ldltSetControls may come between any two calls: pivoting, static pivots
 * and the null-pivot threshold act from the next factorization, the back-end
 * and the ordering from the next analysis.
 *
 * Factor validity. The record knows whether it holds factors of the matrix
 * last handed to ldltFactor. An analysis discards the factors; a factor call
 * discards them on entry and keeps new ones only when it succeeds;
 * ldltMarkStale discards them when the caller is about to change the values.
 * A solve without valid factors fails with ZLV_LDLT_ERR_STATE and leaves the
 * right-hand side alone.
 *
 * Inertia. After a successful factorization (status >= 0) negEig is the
 * number of negative pivots, which by Sylvester's law is the number of
 * negative eigenvalues of the matrix, and nullPivots the number of pivots
 * treated as zero (rank deficiency); with static pivots (perturbedPivots >
 * 0) the count is that of the perturbed matrix. Every failed call leaves
 * negEig at ZLV_LDLT_NEG_UNKNOWN, larger than any count, so that a caller's
 * test "negEig <= maxNeg" can never pass on a failure.
 *
 * Failures: statuses below are returned and kept in the result. Allocation
 * failures of the layer's own arrays leave through the instance's recovery
 * path (-503, zlvRecovery.h) and leave the record releasable; an allocation
 * failure inside MUMPS comes back as outOfMemory for the caller to report.
 *
 * Threads. MUMPS keeps process-wide state (module variables, its instance
 * table): two instances factoring at once in different threads crash or
 * corrupt each other. METIS swaps process-wide signal handlers around every
 * ordering. So every call into MUMPS or METIS holds one process-wide mutex;
 * the dense back-end runs without it. Records themselves are not shared
 * between threads.
 */
#ifndef ZLV_LDLT_H
#define ZLV_LDLT_H

#include <stdint.h>

#include "context/zlvContext.h"

/* Back-ends (controls.backend; the record keeps the resolved one). */
enum {
    ZLV_LDLT_AUTO = 0,    /* diagonal for a pattern without off-diagonal entries, else
                           * dense up to controls.denseMaxDim, else bordered for a pattern
                           * with a few dense rows, else MUMPS */
    ZLV_LDLT_MUMPS = 1,
    ZLV_LDLT_DENSE = 2,
    ZLV_LDLT_DIAGONAL = 3, /* chosen automatically only: the factors are the diagonal */
    ZLV_LDLT_BORDERED = 4  /* chosen automatically only: up to ZLV_LDLT_MAX_BORDER dense rows
                            * taken out, the rest factored by its own back-end, the dense
                            * rows through their Schur complement (falls back to MUMPS on
                            * the whole matrix when the rest is singular) */
};

/* Most dense rows the bordered back-end takes out: each costs one solve
 * with the rest at every factorization and n entries of storage. */
#define ZLV_LDLT_MAX_BORDER 8

/* Orderings of the MUMPS back-end (controls.ordering). */
enum {
    ZLV_LDLT_ORDER_AUTO = 0,   /* the layer's choice: METIS below ZLV_LDLT_SCOTCH_MIN_ROWS rows,
                                * SCOTCH from there on */
    ZLV_LDLT_ORDER_METIS = 1,  /* METIS nested dissection, handed in as a user ordering */
    ZLV_LDLT_ORDER_MUMPS = 2,  /* MUMPS's own automatic choice (AMD, AMF, QAMD, PORD, SCOTCH);
                                * its SCOTCH runs threaded and orders the same matrix
                                * differently from run to run (so would the iterates) */
    ZLV_LDLT_ORDER_SCOTCH = 3, /* SCOTCH called by MUMPS, on one thread: reproducible */
    ZLV_LDLT_ORDER_QAMD = 4,   /* MUMPS's minimum degree that orders quasi-dense rows last */
    ZLV_LDLT_ORDER_AMD = 5     /* MUMPS's approximate minimum degree */
};

/* The automatic ordering and the analysis's forecast. A row of the pattern
 * is dense when it has more than max(16, 10 sqrt(n)) neighbours (a budget
 * or normalisation row over all variables makes the KKT matrix a star).
 * SCOTCH through MUMPS orders such a graph badly or not at all: on a star
 * of 10^5 rows it forecasts a front of 91,226 and 4.2e9 factor entries
 * when the hub is the last row, and crashes inside SCOTCH when it is the
 * first. Minimum degree takes the dense rows out and orders them last
 * (fronts of 2). So from ZLV_LDLT_SCOTCH_MIN_ROWS rows on, a pattern with
 * dense rows is ordered by QAMD, and SCOTCH (asked for, or MUMPS's own
 * choice, which may be SCOTCH) gives way to QAMD on such a pattern at any
 * order. Whatever the choice, an analysis whose forecast exceeds
 * controls.fillLimit times the entries of the matrix (or the machine's
 * memory) is tried again with the other orderings, and the one with the
 * smallest forecast is kept; a factorization that runs out of memory, or of
 * workspace after every growth, is analysed and tried once more with an
 * ordering not yet tried whose forecast is smaller, before it reports the
 * failure. */
#define ZLV_LDLT_FILL_LIMIT 40.0

/* From this order on the automatic ordering is SCOTCH. MUMPS builds its
 * tree from a user ordering without merging small nodes, so on banded
 * patterns METIS leaves about one tree node per row, and MUMPS's cost per
 * node then dominates: on a tridiagonal matrix of 10^6 rows a
 * factorization and a solve take 1.76 s and 0.95 s after METIS, 0.48 s and
 * 0.14 s after SCOTCH, whose column blocks MUMPS takes over (82,469 nodes,
 * three times the fill). On the grid KKT matrices of bench/ldltBench
 * SCOTCH factors 10-18% faster for 5% more fill. Below this order MUMPS
 * itself prefers other orderings, and METIS serves as well. */
#define ZLV_LDLT_SCOTCH_MIN_ROWS 10000

/* Statuses: 0 success, > 0 success with a warning, < 0 failure. */
enum {
    ZLV_LDLT_OK = 0,
    ZLV_LDLT_WARNING = 1,          /* factors valid; rank deficient or a back-end warning */
    ZLV_LDLT_ERR_INPUT = -1,       /* invalid pattern or arguments (details in debug output) */
    ZLV_LDLT_ERR_STATE = -2,       /* factor without an analysis, solve without valid factors */
    ZLV_LDLT_ERR_VALUES = -3,      /* a matrix value is NaN or infinite */
    ZLV_LDLT_ERR_SINGULAR = -4,    /* numerically singular: no factors */
    ZLV_LDLT_ERR_SIGN = -5,        /* no pivoting: a zero or null pivot, or too many negative ones */
    ZLV_LDLT_ERR_MEMORY = -6,      /* the back-end could not allocate */
    ZLV_LDLT_ERR_STORAGE = -7,     /* the back-end's workspace stayed too small after every retry */
    ZLV_LDLT_ERR_FATAL = -8        /* any other back-end error */
};

/* negEig of every failed call (and of an analysis, which counts nothing). */
#define ZLV_LDLT_NEG_UNKNOWN INT64_MAX

/* Default largest order the automatic choice gives to the dense back-end.
 * Measured with bench/ldltBench: one factorization and two solves cost the
 * same on both back-ends at 216 to 253 rows (4 or 1 BLAS threads). */
#define ZLV_LDLT_DENSE_MAX_DIM 240

/* Largest order the dense back-end accepts: LAPACK's 32-bit indices must
 * reach every one of the n * n entries. */
#define ZLV_LDLT_DENSE_LIMIT 46340

/* The dense back-end reads only nullPivotTol: it always pivots the
 * Bunch-Kaufman way (fixed threshold, never a sign failure), has no static
 * pivots and no workspace to grow. */
struct ZLV_ldlt_controls {
    int32_t backend;          /* ZLV_LDLT_AUTO / MUMPS / DENSE */
    int32_t denseMaxDim;      /* ZLV_LDLT_AUTO: dense when n <= this */
    int32_t ordering;         /* ZLV_LDLT_ORDER_* */
    int32_t noPivoting;       /* 1: pivots in order, no threshold test (MUMPS CNTL(1) = 0) */
    double pivotTol;          /* threshold partial pivoting u, in [0, 0.5] (MUMPS CNTL(1));
                               * 0 also takes the pivots in order, but a zero pivot is then
                               * a singular matrix, not a sign failure */
    double staticPivot;       /* > 0: static pivoting with this threshold (MUMPS CNTL(4)); <= 0: off */
    double nullPivotTol;      /* a pivot whose row has no entry above this (absolute) is null */
    int32_t workspacePercent; /* MUMPS ICNTL(14), extra workspace in percent; < 0: MUMPS's default */
    int32_t memoryLimitMb;    /* MUMPS ICNTL(23), working memory cap in MB; 0: none */
    int32_t maxStorageRetries; /* workspace growths allowed in one factor call */
    double fillLimit;         /* forecast factor entries per matrix entry beyond which the
                               * other orderings are tried (ZLV_LDLT_FILL_LIMIT) */
    int32_t border;           /* ZLV_LDLT_AUTO may take dense rows out (1, the default) */
};

struct ZLV_ldlt_result {
    int32_t status;           /* ZLV_LDLT_* */
    int32_t outOfMemory;      /* the back-end ran out of memory: report -503 */
    int32_t fatal;            /* unrecoverable (bad input, storage, back-end error): report -522 */
    int32_t rankDeficient;    /* null pivots found; factors valid, negEig counts the others */
    int32_t singular;         /* numerically singular, no factors */
    int32_t signFailure;      /* no-pivoting mode failed: switch pivoting on and factor again */
    int32_t storageRetries;   /* workspace growths in this call */
    int64_t negEig;           /* negative eigenvalues, or ZLV_LDLT_NEG_UNKNOWN */
    int64_t nullPivots;
    int64_t perturbedPivots;  /* pivots changed by static pivoting (inertia then approximate) */
    int64_t factorEntries;    /* entries of the factors (analysis: the forecast) */
    int64_t peakStorage;      /* bytes the back-end used at its peak (analysis: the forecast) */
    int64_t backendInfo[2];   /* raw back-end status: MUMPS INFOG(1), INFOG(2); LAPACK info, 0 */
};

/* States of the record. */
enum {
    ZLV_LDLT_EMPTY = 0,       /* no pattern */
    ZLV_LDLT_ANALYSED = 1,    /* a pattern and its analysis, no valid factors */
    ZLV_LDLT_FACTORED = 2     /* valid factors of the last factored values */
};

struct ZLV_ldlt_mumps;
struct ZLV_ldlt_dense;
struct ZLV_ldlt_diagonal;
struct ZLV_ldlt_border;

struct ZLV_ldlt {
    struct ZLV_ldlt_controls controls;
    int32_t state;            /* ZLV_LDLT_EMPTY / ANALYSED / FACTORED */
    int32_t backend;          /* resolved back-end of the current pattern (0 when empty) */
    int32_t orderingUsed;     /* ordering of the current analysis (ZLV_LDLT_ORDER_*, never AUTO) */
    int64_t denseRows;        /* dense rows of the current pattern (from ZLV_LDLT_SCOTCH_MIN_ROWS
                               * rows on or for a sparse back-end) */
    int32_t n;
    int64_t nnz;
    uint64_t patternId;       /* grows with every successful analysis */
    uint64_t factorPatternId; /* patternId the valid factors belong to */
    int64_t analyseCount;     /* successful analyses since creation */
    int64_t factorCount;      /* successful factorizations since creation */
    int64_t solveCount;       /* successful solves since creation */
    int64_t storageRetries;   /* workspace growths since creation */
    /* The pattern as coordinates (1-based, row <= column), the form the
     * back-ends read at every factorization (MUMPS its IRN and JCN); none
     * for a diagonal whose row i is position i. */
    int32_t *rowOf;
    int32_t *colOf;
    struct ZLV_ldlt_mumps *mumps;
    struct ZLV_ldlt_dense *dense;
    struct ZLV_ldlt_diagonal *diagonal;
    struct ZLV_ldlt_border *border;
};

/* Defaults: automatic back-end and ordering, threshold pivoting with
 * u = 0.01, no static pivots, null pivots below 1e-20, MUMPS's own
 * workspace estimate, no memory cap, 8 workspace growths per factor call,
 * other orderings tried beyond ZLV_LDLT_FILL_LIMIT. */
void ldltDefaultControls(struct ZLV_ldlt_controls *controls);

/* An empty record with the given controls (defaults when NULL), on a fresh
 * or released record. Allocates nothing; the back-end comes with the first
 * analysis. */
void ldltCreate(ZLV_context *ctx, struct ZLV_ldlt *L, const struct ZLV_ldlt_controls *controls);

/* Replaces the controls (see the order of use for when they act). */
void ldltSetControls(ZLV_context *ctx, struct ZLV_ldlt *L, const struct ZLV_ldlt_controls *controls);

/* Checks and keeps the pattern, chooses the back-end, orders and analyses.
 * Discards any factors. On failure the record is empty. Returns the status. */
int ldltAnalyse(ZLV_context *ctx, struct ZLV_ldlt *L, int32_t n, int64_t nnz,
                const int64_t *rowStarts, const int32_t *colIndex, struct ZLV_ldlt_result *res);

/* The same for the pattern of n rows that hold their diagonal alone, row i
 * at position i, given without arrays: the diagonal back-end, whatever
 * controls.backend says, and no copy of a pattern. */
int ldltAnalyseDiagonal(ZLV_context *ctx, struct ZLV_ldlt *L, int32_t n, struct ZLV_ldlt_result *res);

/* Factors the values (nnz of them, pattern order) with the current analysis.
 * maxNegPivots (< 0: no limit) matters only without pivoting: more negative
 * pivots than that report a sign failure, as does a zero or null pivot.
 * The values are read during the call only. Returns the status. */
int ldltFactor(ZLV_context *ctx, struct ZLV_ldlt *L, const double *values, int64_t maxNegPivots,
               struct ZLV_ldlt_result *res);

/* Solves in place for one right-hand side of n entries. On failure rhs is
 * untouched (ZLV_LDLT_ERR_STATE) or holds no solution. Returns the status. */
int ldltSolve(ZLV_context *ctx, struct ZLV_ldlt *L, double *rhs, struct ZLV_ldlt_result *res);

/* The same for nrhs right-hand sides stored by columns, leading dimension ld >= n. */
int ldltSolveMany(ZLV_context *ctx, struct ZLV_ldlt *L, int32_t nrhs, double *rhs, int64_t ld,
                  struct ZLV_ldlt_result *res);

/* Rows (0-based, of the matrix as given) whose pivots the last successful
 * factorization treated as null, at most `capacity` of them written to
 * `rows`. Returns how many there are (0 without valid factors). */
int64_t ldltNullPivotRows(const struct ZLV_ldlt *L, int32_t *rows, int64_t capacity);

/* The caller is about to change the values: the factors no longer belong
 * to the matrix. The analysis stays. */
void ldltMarkStale(struct ZLV_ldlt *L);

/* Frees the back-end and the pattern; the record is empty again and keeps
 * its controls and counters. Idempotent. */
void ldltRelease(ZLV_context *ctx, struct ZLV_ldlt *L);

#endif /* ZLV_LDLT_H */
