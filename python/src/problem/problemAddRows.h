/*
 * problemAddRows.h -- the batch of rows that addConstraint fills: one set of
 * arrays for every row of a call, grown by doubling from 2048 entries and
 * given to the optimizer by flushConstraints.
 */
#ifndef QUARVO_PY_ADDROWS_H
#define QUARVO_PY_ADDROWS_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <stdint.h>

#include "problemConvert.h"

struct problem_s;

struct constraint_collect_s {
    int64_t rowcap, lincap, quadcap, nlcoefcap, tokencap, namecap;
    int32_t count;
    int64_t lintotal, quadtotal, nlcoeftotal, tokentotal, nameslen;
    int64_t *start;     /* count + 1 row starts into colind and coef */
    int64_t *quadcount; /* quadratic entries per row */
    int *formulastart;  /* per nonlinear coefficient, into the token arrays */
    int *colind;
    int *qcol1, *qcol2;
    int *nlrow, *nlcol;
    int *tokentype;
    double *coef;
    double *qcoef;
    double *nlfactor;
    double *tokenvalue;
    double *rhs, *range;
    char *names;
    char *rowtype;
    int64_t base;        /* the optimizer's row count when the batch started */
    qo_ObjectMark mark;  /* the problem's lists when the batch started */
};

/* An empty batch whose rows come after the problem's current rows: 0, or
 * -1 with an exception. */
int constraint_collect_start(problem_s *problem, constraint_collect_s *batch);
/* Gives the batch's rows to the optimizer and empties it for the rows
 * that follow them. On failure the rows and their constraints are taken
 * back: -1 with an exception. */
int flushConstraints(problem_s *problem, constraint_collect_s *batch);
/* Frees the arrays (the batch is not reset). */
void constraint_collect_free(constraint_collect_s *batch);

#endif
