/*
 * zlvTunerOptions.h -- snapshots of a context's options for the option tuner.
 *
 * A TunerOptionSet holds one field per option value, texts as its own
 * copies. storeTunerOptionSet and applyTunerOptionSet are generated from the
 * one field list below, so each field is written by one and read by the
 * other and applying a record just stored leaves the context unchanged.
 */
#ifndef ZLV_TUNER_OPTIONS_H
#define ZLV_TUNER_OPTIONS_H

#include <stdint.h>

#include "context/zlvContext.h"

/* The fields of the record, in order: I integer, D double, S text. Each
 * names the ZLV_context field it copies. */
#define ZLV_TUNER_OPTION_FIELDS(I, D, S)                                                       \
    I(algorithm) I(bar_directinterval) I(bar_feasible) D(bar_feasmodetol) D(bar_initmu)        \
    D(bar_initpi_mpec) D(bar_slackboundpush) D(initpenalty) D(act_lpfeastol)                   \
    I(act_parametric) I(act_lpdumpmps) I(act_lpalg) I(act_lppresolve) I(act_lppenalty)         \
    I(act_qppenalty) D(cg_stoptol) I(cg_pmem) I(cg_precond) I(bar_initpt) D(bar_initshifttol)  \
    I(bar_maxcorrectors) I(bar_maxcrossit) I(restarts) I(restarts_maxit) I(bar_maxrefactor)    \
    I(bar_mpec_heuristic) I(bar_murule) I(bar_penaltycons) I(bar_penaltyrule)                  \
    I(bar_refinement) I(bar_switchrule) I(bar_switchobj) I(bar_watchdog) I(blasoption)         \
    S(blasoptionlib) D(bndrange) I(bar_conic_enable) I(convex) S(cplexlibname)                 \
    I(cpuplatform) I(datacheck) I(out_csvinfo) I(out_jsoninfo) I(debug) D(delta)               \
    I(derivcheck) I(derivcheck_terminate) I(derivcheck_type) D(derivcheck_tol) I(eval_fcga)    \
    D(feastol) D(feastolabs) I(findiff_estnoise) I(findiff_numthreads)                         \
    D(findiff_relstepsize) I(findiff_terminate) D(ftol) I(ftol_iters) D(fstopval)              \
    I(gradopt) I(hessian_no_f) I(hessopt) I(honorbnds) D(infeastol) I(infeastol_iters)         \
    I(linesearch) I(linesearch_maxtrials) I(linsolver) I(linsolver_inexact)                    \
    D(linsolver_inexacttol) I(linsolver_maxitref) I(linsolver_ooc) I(lmsize)                   \
    I(act_lpsolver) I(act_qpalg) D(ma_maxtime_cpu) D(ma_maxtime_real) I(ma_outsub)             \
    I(ma_terminate) I(cg_maxit) I(maxfevals) I(maxit) D(maxtimecpu) D(maxtime_real)            \
    I(mip_branchrule) I(mip_debug) I(mip_gub_branch) I(mip_heuristic) I(mip_heuristic_maxit)   \
    I(mip_heuristic_terminate) I(mip_heuristic_strategy) I(mip_heuristic_feaspump)            \
    I(mip_heuristic_mpec) I(mip_heuristic_misqp) I(mip_heuristic_diving) I(mip_heuristic_lns)  \
    I(mip_implications) D(mip_integer_tol) D(mip_opt_gap_abs) D(mip_opt_gap_rel)               \
    I(mip_knapsack) I(mip_zerohalf) I(mip_mir) I(mip_clique) I(mip_multistart) I(mip_restart)  \
    I(mip_liftproject) I(mip_cutting_plane) D(mip_cutfactor) D(mip_cutoff) I(mip_lpalg)        \
    I(mip_maxsepcons) I(mip_maxnodes) I(mip_maxsolves) D(mip_maxtimecpu) D(mip_maxtimereal)    \
    I(mip_method) I(mip_nodealg) I(mip_numthreads) I(mip_outinterval) I(mip_outlevel)          \
    I(mip_outsub) I(mip_pseudoinit) I(mip_rootalg) I(mip_rounding) I(mip_selectrule)           \
    I(mip_selectdir) I(mip_skipfactor) I(mip_strong_candlim) I(mip_strong_level)               \
    I(mip_strong_maxit) I(mip_terminate) I(ms_deterministic) D(ms_maxbndrange)                 \
    I(ms_maxsolves) D(ms_maxtime_cpu) D(ms_maxtime_real) I(ms_outsub) I(ms_num_to_save)        \
    D(ms_savetol) I(ms_seed) D(ms_startptrange) I(ms_terminate) I(ms_enable) I(newpoint)       \
    D(objrange) D(opttol) D(opttolabs) I(outappend) S(outdir) S(outname) S(out_csvname)        \
    S(out_jsonname) I(out_hints) I(outlev) I(outmode) I(blas_numthreads)                       \
    I(linsolver_numthreads) I(conic_numthreads) I(ms_numthreads) I(concurrent_evals)          \
    I(numthreads) D(linsolver_pivottol) I(pre_redundancylevel) I(presolveop_tighten)           \
    I(pre_improvecoefficients) I(presolve) I(presolve_debug) I(presolve_initpt)                \
    I(presolve_level) I(presolve_passes) D(presolve_tol) I(bar_relaxcons) I(scale) I(soc)      \
    I(strat_warm_start) I(tuner) S(tuner_optionsfile) D(tuner_maxtime_cpu)                     \
    D(tuner_maxtime_real) I(tuner_outsub) I(tuner_terminate) S(quarvolibname) D(xtol)          \
    I(xtol_iters) I(bar_linsys) I(bar_linsys_storage) I(bfgs_scaling) I(ncvx_qcqp_init)

struct TunerOptionSet {
#define ZLV_TUNER_INT_FIELD(name) int32_t name;
#define ZLV_TUNER_DOUBLE_FIELD(name) double name;
#define ZLV_TUNER_TEXT_FIELD(name) char *name;
    ZLV_TUNER_OPTION_FIELDS(ZLV_TUNER_INT_FIELD, ZLV_TUNER_DOUBLE_FIELD, ZLV_TUNER_TEXT_FIELD)
#undef ZLV_TUNER_INT_FIELD
#undef ZLV_TUNER_DOUBLE_FIELD
#undef ZLV_TUNER_TEXT_FIELD
};

/* A zero-filled record (numbers 0, texts unset). */
TunerOptionSet *newTunerOptionSet(ZLV_context *ctx);
/* Frees the record and its texts; leaves NULL behind. */
void freeTunerOptionSet(TunerOptionSet **set);

void storeTunerOptionSet(ZLV_context *ctx, TunerOptionSet *set);
void applyTunerOptionSet(ZLV_context *ctx, const TunerOptionSet *set);
void printTunerOptionSet(ZLV_context *ctx, const TunerOptionSet *set);

/* 2: tunable over the default range *low..*high; 1: tunable with listed
 * values only; 0: not a tuning option. Both out-values are first set to -1. */
int getTunerOptionRange(ZLV_context *ctx, const char *name, int *low, int *high);

/* Names of the record's fields, for tests that walk the option table. */
int tunerOptionSetHasField(const char *fieldName);

#endif /* ZLV_TUNER_OPTIONS_H */
