/*
 * minlpSeparate.h -- the common frame of the cut generators: the root
 * derivation into the linear-constraint store, one separation pass into a
 * cut pool, the candidate rows the generators work on, the cut buffers, the
 * routine that moves the violated cuts of a buffer into a pool, and the
 * automatic separation frequency.
 *
 * The generators themselves are reached through one table
 * (CUTSgetGenerators); an entry that is NULL is a family not built into
 * this version, and the frame skips it.
 *
 * Failures: every allocation goes through an instance (the node instance
 * for the per-pass arrays); running out of memory throws ZlvFailure
 * (context/zlvRecovery.h). The parallel tree search runs CUTSseparate on its
 * worker threads: the task that calls it catches the failure at its own
 * boundary and hands the status to the thread of the public entry, which
 * rethrows it there. Nothing here jumps across threads.
 */
#ifndef MINLP_SEPARATE_H
#define MINLP_SEPARATE_H

#include <stdint.h>
#include <stdio.h>

#include "context/zlvContext.h"
#include "minlp/minlpCutPool.h"
#include "minlp/minlpLinStore.h"
#include "state/minlpCutStats.h"

struct MINLP_candidate_rows {
    int32_t numRows;
    int32_t *rowLength;
    int32_t **colIndices;
    double **coefs;
    double *rowLower;
    double *rowUpper;
};

struct MINLP_cut_buffer {
    int32_t numRows;
    int32_t numElements;
    int32_t *lengths;
    int32_t *colIndices;
    int32_t *starts;
    double *coefs;
    double *spare;       /* filled by no routine of the library; released when set */
    double *rhs;
    char *senses;        /* 'L': sum coef x <= rhs */
    double *colUpper;
    double *colLower;
};

struct MINLP_int_cut_buffer {
    int32_t numRows;
    int32_t numElements;
    int32_t *lengths;
    int32_t *colIndices;
    int32_t *starts;
    int32_t *coefs;
    int32_t *spare;
    int32_t *rhs;
    char *senses;
    int32_t *colUpper;
    int32_t *colLower;
};

/* Generators: root derivations fill the store, separators the pool. */
typedef void MINLP_root_generator(ZLV_context *ctx, const double *jacValues, int32_t debug, FILE *debugFile,
                                  MINLP_linear_store *store, int32_t *examined, int32_t *derived);
typedef void MINLP_separator(ZLV_context *ctx, ZLV_context *nodeCtx, const double *x, const double *lambda,
                             void *extra, MINLP_cut_pool *pool, MINLP_candidate_rows *rows, int32_t pass);
typedef void MINLP_nlp_cut_transfer(ZLV_context *ctx, ZLV_context *nodeCtx, MINLP_cut_pool *pool);

struct MINLP_cut_generators {
    MINLP_root_generator *addKnapsack;       /* knapsack covers at the root */
    MINLP_root_generator *deriveClique;
    MINLP_root_generator *deriveZeroHalf;
    MINLP_separator *addLiftedKnapsack;
    MINLP_separator *addMir;
    MINLP_separator *addZeroHalf;
    MINLP_separator *addClique;
    MINLP_nlp_cut_transfer *addNlpMirCuts;
    MINLP_nlp_cut_transfer *addLiftProjectCuts;
};

/* The one generator table of the library. */
MINLP_cut_generators *CUTSgetGenerators(void);

void CUTSresetStats(ZLV_context *ctx, MINLP_cut_stats *stats);
int CUTSderiveRootCuts(int32_t n, int32_t m, ZLV_context *ctx, const double *jacValues, MINLP_linear_store *store,
                       int32_t debug, FILE *debugFile, int32_t *cutsActive);
int CUTSseparate(ZLV_context *ctx, ZLV_context *nodeCtx, int32_t isRoot, MINLP_cut_pool *pool, const double *x,
                 const double *lambda, void *extra, int32_t pass);

/* Candidate rows: mode 1 constraint rows, 2 pool cuts, 3 both. 0, or -1
 * when a time limit stopped the build (what was built stays in rows). */
void CUTSinitCandidateRows(MINLP_candidate_rows *rows);
void CUTSfreeCandidateRows(MINLP_candidate_rows *rows);
int CUTSbuildCandidateRows(ZLV_context *ctx, ZLV_context *nodeCtx, MINLP_candidate_rows *rows,
                           const MINLP_cut_pool *pool, const double *x, int32_t mode);
void CUTSrelaxCandidateRows(ZLV_context *ctx, ZLV_context *nodeCtx, MINLP_candidate_rows *rows, const double *x);
int CUTSrowIsUsable(ZLV_context *ctx, const MINLP_candidate_rows *rows, const double *x, int32_t r);

void CUTSaddViolatedCuts(ZLV_context *ctx, ZLV_context *nodeCtx, MINLP_cut_pool *pool, int32_t type,
                         const MINLP_cut_buffer *buffer, const double *x);
void CUTSaddRowToStore(ZLV_context *ctx, MINLP_linear_store *store, int32_t type, int32_t length,
                       int32_t rowIdxValue, const int32_t *colIndices, double rhs, const double *coefs);
void CUTSaddBufferToStore(ZLV_context *ctx, MINLP_linear_store *store, int32_t type,
                          const MINLP_cut_buffer *buffer);

void CUTSinitCutBuffer(MINLP_cut_buffer *buffer);
void CUTSinitIntCutBuffer(MINLP_int_cut_buffer *buffer);
void CUTSallocCutBuffer(ZLV_context *ctx, MINLP_cut_buffer *buffer, int32_t numRows, int32_t numElements,
                        int32_t numColumns);
void CUTSallocIntCutBuffer(ZLV_context *ctx, MINLP_int_cut_buffer *buffer, int32_t numRows, int32_t numElements,
                           int32_t numColumns);
void CUTSfreeCutBuffer(MINLP_cut_buffer *buffer);
void CUTSfreeIntCutBuffer(MINLP_int_cut_buffer *buffer);

int32_t CUTSnextFrequency(ZLV_context *ctx, const MINLP_cut_pool *pool, const double *x);
/* The steps every separation round of a family (MIR, clique, zero-half)
 * takes alike. Opening: the frequency gate, then, with no candidate rows, the
 * idle frequency (automatic mode); returns 1 when the round goes ahead, the
 * pass then counted. Idle: the idle frequency in automatic mode. Closing:
 * when found, the cuts of out go into pool (type) and the next frequency is
 * taken from the pool, else the round was idle. */
int CUTSopenFamilyRound(ZLV_context *ctx, MINLP_cut_stats *st, const MINLP_candidate_rows *rows, int32_t pass);
void CUTSidleFamilyRound(ZLV_context *ctx, MINLP_cut_stats *st);
void CUTScloseFamilyRound(ZLV_context *ctx, ZLV_context *nodeCtx, MINLP_cut_stats *st, MINLP_cut_pool *pool,
                          int32_t type, const MINLP_cut_buffer *out, const double *x, bool found);
/* Whether the MIP's CPU or wall-clock limit is reached; generators stop
 * their work there. */
bool CUTSmipTimeIsUp(ZLV_context *ctx);
/* Cut count of the pool and the mean normalised distance of its cuts from
 * their upper bounds at x (-1 for an empty pool). */
int32_t CUTSaverageCutDistance(const MINLP_cut_pool *pool, const double *x, double *average);
double CUTSgcdOfTwo(double a, double b);
double CUTSgcdOfValues(const double *values, int32_t count);

/* Integer and binary variables of the user problem, and those of them not
 * integral at x within mip_integer_tol. */
int32_t MINLPcountIntVars(const ZLV_context *ctx);
int32_t MINLPcountFractionalIntVars(const ZLV_context *ctx, const double *x);

/* The branch and bound keeps integer values in 32-bit integers. A
 * relaxation point whose integer or binary variable lies beyond
 * +-2147483647 cannot be branched on or fixed: when the variable has no
 * bound on that side (none finite within bndrange) the relaxation runs off
 * to infinity and the result is -300, the problem appears to be unbounded;
 * a finite bound beyond the range gives -514. 0 when every value is in
 * range. With report set, an ERROR line names the variable. */
int MINLPintegerRangeStatus(ZLV_context *ctx, const double *x, bool report);
/* Node-solve codes that end the whole search with that code: an unbounded
 * relaxation (-300, -301) or an integer value beyond the range (-514). */
inline bool MINLPendsSearch(int rc) { return rc == -300 || rc == -301 || rc == -514; }

#endif /* MINLP_SEPARATE_H */
