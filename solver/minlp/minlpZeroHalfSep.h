/*
 * minlpZeroHalfSep.h -- the 0-1/2 separator: for a system of integer rows
 * with integer bounds at a fractional point it finds 0-1/2 Chvatal-Gomory
 * cuts (sum of a row subset, odd coefficients weakened by bounds, halved).
 *
 * Three stages: the parity system (minlpParity.cpp), the shortest odd
 * cycle search (minlpOddCycle.cpp) and, when that finds nothing, a tabu
 * search over row subsets (minlpTabu.cpp). Everything lives for one call
 * and is allocated through the instance given, so running out of memory
 * throws ZlvFailure; the records are released by their guards on the way
 * out. No state is shared between calls, so several tree-search workers
 * may separate at once.
 */
#ifndef MINLP_ZERO_HALF_SEP_H
#define MINLP_ZERO_HALF_SEP_H

#include <stdint.h>

#include "context/zlvContext.h"

enum { ZHALF_MAX_CUTS = 100 };

/* The caller's system, not copied. */
struct ZHALF_ilp {
    int32_t mr, mc, mnz;
    const int32_t *mtbeg, *mtcnt, *mtind, *mtval;
    const int32_t *vlb, *vub;
    const int32_t *mrhs;
    const char *msense;
    const double *xstar;
};

struct ZHALF_parity_ilp {
    int32_t mr, mc, mnz;
    int32_t *mtbeg, *mtcnt, *mtind;
    int16_t *mrhs;
    double *xstar;
    double *slack;
    int16_t *row_to_delete;
    int16_t *col_to_delete;
    int32_t *gcd;
    int16_t *possible_weak;
    int16_t *type_even_weak, *type_odd_weak;
    double *loss_even_weak, *loss_odd_weak;
    double *min_loss_by_weak;
};

struct ZHALF_weakening {
    int32_t nvar;
    int32_t *var;
    int16_t *type; /* 0 lower bound, 1 upper bound */
};

struct ZHALF_cut {
    int32_t n_of_constr;
    int32_t *constr_list;
    int16_t *in_constr_list;
    int32_t n_of_vars;
    int32_t *cind;
    int32_t *cval;
    int32_t crhs;
    char csense;
    double violation;
};

struct ZHALF_cut_list {
    int32_t cnum;
    ZHALF_cut **list;
};

/* Entry: 1 with cuts in the output arrays (allocated through ctx, released
 * by the caller), 0 without, -1 when xstar violates a row by more than
 * 1e-6. aggressive has no effect. */
int ZHALFseparate(ZLV_context *ctx, int32_t mr, int32_t mc, int32_t mnz, const int32_t *mtbeg, const int32_t *mtcnt,
                  const int32_t *mtind, const int32_t *mtval, const int32_t *vlb, const int32_t *vub,
                  const int32_t *mrhs, const char *msense, const double *xstar, int32_t aggressive, int32_t *cnum,
                  int32_t *cnzcnt, int32_t **cbeg, int32_t **ccnt, int32_t **cind, int32_t **cval, int32_t **crhs,
                  char **csense);

/* Parity system: 0, or -1 when the point violates a row. A row whose
 * coefficients and right-hand side are all zero has no divisor: it is
 * kept out (deleted, gcd 1), as it says nothing. */
int ZHALFbuildParitySystem(ZLV_context *ctx, const ZHALF_ilp *ilp, ZHALF_parity_ilp *parity);
void ZHALFfreeParitySystem(ZHALF_parity_ilp *parity);

/* Cut records and the list of at most 100 of them. */
ZHALF_cut_list *ZHALFnewCutList(ZLV_context *ctx);
void ZHALFfreeCut(ZHALF_cut **cut);
void ZHALFfreeCutList(ZHALF_cut_list **list);
/* Appends cut unless an equal one is listed (then cut is released):
 * 1 appended, 0 dropped. */
int ZHALFaddCutToList(ZHALF_cut_list *list, ZHALF_cut **cut);
/* A cut of the nonzero entries of a dense coefficient vector over mc
 * columns, with the rows combined; sense 'L'. */
ZHALF_cut *ZHALFnewCut(ZLV_context *ctx, int32_t mc, int32_t mr, const int32_t *coef, int32_t rhs,
                       int32_t numRows, const int32_t *rows, double violation);

void ZHALFfreeWeakening(ZHALF_weakening **w);
/* Cheapest bounds that make the listed odd coefficients even, tracked for
 * an even and an odd resulting right-hand side: 2 both, 1 odd only, 0 even
 * only, -1 none. A weakening pointer may be NULL when it is not wanted. */
int ZHALFbestWeakening(ZLV_context *ctx, int32_t count, const int32_t *columns, int32_t oddParity,
                       double *evenTotal, double *oddTotal, double slack, ZHALF_weakening **evenWeakening,
                       ZHALF_weakening **oddWeakening, int32_t oddOnly, int32_t earlyExit,
                       const ZHALF_parity_ilp *parity);

/* Sum of the reduced rows (minus for 'G') into coef[mc] and rhs: 1, or 0
 * when checkSlack is set and the slacks add up to more than 0.9999. */
int ZHALFcombineRows(int32_t count, const int32_t *rows, int32_t *coef, int32_t *rhs, int32_t checkSlack,
                     const ZHALF_parity_ilp *parity, const ZHALF_ilp *ilp);
/* Weakens the odd coefficients and halves: 1 with the cut in coef and rhs
 * and its expected violation, 0 no violated cut, -1 (error set) when the
 * weakened sum is not of the expected form. */
int ZHALFweakenAndHalve(ZLV_context *ctx, int32_t *coef, int32_t *rhs, double *violation, int32_t earlyExit,
                        int32_t *error, const ZHALF_parity_ilp *parity, const ZHALF_ilp *ilp);

/* The odd cycle search; its list may be empty. */
ZHALF_cut_list *ZHALFbasicSeparation(ZLV_context *ctx, const ZHALF_parity_ilp *parity, const ZHALF_ilp *ilp);
/* The tabu search over row subsets; at most 100 moves. */
ZHALF_cut_list *ZHALFtabuSearch(ZLV_context *ctx, const ZHALF_parity_ilp *parity, const ZHALF_ilp *ilp);

#endif /* MINLP_ZERO_HALF_SEP_H */
