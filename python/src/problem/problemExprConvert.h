/*
 * problemExprConvert.h -- one modelling expression of a problem in the
 * optimizer's terms: a constant, linear coefficients by column, quadratic
 * triplets and, for nonlinear content, formulas written as parsed token
 * arrays, each the coefficient of a column.
 *
 * A conversion either counts (the sizes the arrays need), writes into
 * arrays the caller sized by a count, or allocates its own arrays. The
 * writer checks every entry against the room it was given, so a count
 * that falls short (an expression changed between the two passes) is an
 * error, never a write past an array.
 */
#ifndef QUARVO_PROBLEM_EXPR_CONVERT_H
#define QUARVO_PROBLEM_EXPR_CONVERT_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <stdint.h>

struct problem_s;

enum qvr_conv_mode {
    QVR_CONV_COUNT = 0,    /* the counts only; no array is touched */
    QVR_CONV_INPLACE = 1,  /* into the caller's arrays, within the capacities given */
    QVR_CONV_ALLOCATE = 2, /* into arrays allocated here on the default heap (conv_result_free) */
};

/* Arrays, counts and (in place) capacities of one conversion. In place,
 * every array points at this expression's first entry; formula starts are
 * written as tokenbase plus the expression's own token offset, and the
 * starts array has room for formulas + 1 entries. */
struct conv_result {
    double constant;
    int64_t nlin, lincap;
    int *lincol;
    double *lincoef;
    int64_t nquad, quadcap;
    int *qcol1, *qcol2;
    double *qcoef;
    int64_t nformulas, formulacap;
    int *fcol;
    double *ffactor;
    int *fstart;
    int64_t ntokens, tokencap, tokenbase;
    int *ttype;
    double *tvalue;
};

/* Converts expr (a number, variable, linear or quadratic term, expression
 * or nonlinear node) for the problem. objective 1 for objectives (x*x
 * doubled, x*y kept), 0 for rows (x*x kept, x*y halved). 0, or -1 with
 * an exception; the arrays are then partly written and the counts
 * meaningless. */
int convertExpr(problem_s *problem, PyObject *expr, conv_result *out, int mode, int objective);
/* Refuses a conversion that holds a NaN (constant, coefficient, factor or
 * number of a formula): the optimizer would take it as a free row or an
 * objective of NaN. subject is the constraint converted, or NULL for an
 * objective. 0, or -1 with a ModelError that says which value. */
int conv_refuse_nan(problem_s *problem, const conv_result *out, PyObject *subject);
/* Frees the arrays of an allocating conversion. */
void conv_result_free(conv_result *out);

/* The capacity of the token arrays of an allocating conversion: the
 * smallest power of two that is at least 256 and at least n. */
int64_t conv_token_capacity(int64_t n);

#endif
