/*
 * minlpDriverStates.h -- the parts of MINLPrun that run on the classic tree:
 * the root (states 3 to 7, minlpDriverRoot.cpp) and the method set-up and
 * run (states 8 and 9, minlpDriverMethod.cpp). Internal to the driver.
 */
#ifndef MINLP_DRIVER_STATES_H
#define MINLP_DRIVER_STATES_H

#include "context/zlvMemory.h"
#include "driver/zlvSolvePrepare.h"
#include "minlp/minlpDriver.h"

/* MINLPrun's arguments, handed on unchanged to every node solve: the
 * caller's solve arguments and its user data; BBrun and HQGrun keep theirs,
 * the same evaluation arrays, in this record too. */
struct MINLP_run_args : ZlvSolveArgs {
    void *userParams;
};

/* What one node solve of BBrun or HQGrun reports besides its return code. */
struct MINLP_node_solve_out {
    int32_t lpIters = 0;
    float evalTime = 0.0f;
    double absFeas = 0.0, relFeas = 0.0, absOpt = 0.0, relOpt = 0.0;
};

/* The timer slots on which the root and the classic tree methods time
 * their parts (with debugging on). */
enum {
    MINLP_TIMER_SUBPROBLEMS = 24,
    MINLP_TIMER_ROOT = 25,
    MINLP_TIMER_RELAXATION = 26,
    MINLP_TIMER_FIXED_INT = 27,
    MINLP_TIMER_MASTER = 28,
    MINLP_TIMER_FEAS = 29,
    MINLP_TIMER_HEURISTIC = 30,
    MINLP_TIMER_ROUNDING = 31,
    MINLP_TIMER_STRONG = 32
};

/* More MINLPrun states (minlpDriver.h has the others). */
enum {
    MINLP_STATE_ROOT_SOLVE = 4,
    MINLP_STATE_ROOT_FIXED_SETUP = 5,
    MINLP_STATE_ROOT_FIXED_SOLVE = 6,
    MINLP_STATE_HEURISTICS = 7
};

/* An integer value per variable (MINLProundIntegers), through the
 * instance's allocator. */
struct NodeIntValues {
    int32_t *data = nullptr;
    explicit NodeIntValues(ZLV_context *ctx)
    {
        allocIntArray(ctx, &data, static_cast<uint64_t>(ctx->app_n > 0 ? ctx->app_n : 1));
    }
    ~NodeIntValues() { freeIntArray(&data); }
    NodeIntValues(const NodeIntValues &) = delete;
    NodeIntValues &operator=(const NodeIntValues &) = delete;
};

/* States 3 to 7. Returns 1 when the run goes on to the method set-up
 * (state 8), else the run's result with the state set. */
int MINLPrunRoot(MINLP_solver_record *rec, const MINLP_run_args *a);

/* States 8 (tree methods only) and 9: the run's result. */
int MINLPsetupTreeMethod(MINLP_solver_record *rec, const MINLP_run_args *a);
int MINLPrunTreeMethod(MINLP_solver_record *rec, const MINLP_run_args *a);

/* One separation round at the root's solution into its global pool; the
 * root's three cut counts are recorded. Returns CUTSseparate's result, or
 * -1 when the root has no pool or no child instance. */
int MINLPseparateAtRoot(MINLP_solver_record *rec);

/* The release of what the tree methods own (called by MINLPfree). */
void MINLPfreeTreeMethods(MINLP_solver_record *rec);

#endif /* MINLP_DRIVER_STATES_H */
