/*
 * problemExprConvertInternal.h -- what the two halves of the conversion
 * share: the state of one conversion and the formula writer that the top
 * level calls.
 */
#ifndef QUARVO_PROBLEM_EXPR_CONVERT_INTERNAL_H
#define QUARVO_PROBLEM_EXPR_CONVERT_INTERNAL_H

#include "problemExprConvert.h"

/* Nesting allowed in a formula: a node at the top has this depth, each
 * argument one less, and nothing is written below 1. */
inline constexpr int QVR_FORMULA_DEPTH = 64;

struct conv_state {
    problem_s *problem;
    conv_result *out;
    bool writing;   /* false: counting */
    int objective;  /* 1: objective form */
    bool prepass;   /* counting ahead of a conversion: the conversion's messages */
};

/* The column of a variable of the problem: 0, or -1 (no exception) when
 * the problem has no column for it. */
int conv_column(problem_s *problem, PyObject *var, int *column);

/* The failure for a variable without a column: the text missing, said of
 * an objective when the conversion is one's, with the variable's name
 * (var may be NULL when only its id is known). */
int conv_missing_column(const conv_state *s, PyObject *var, const char *missing);

/* An upper bound of the tokens a formula of obj writes (its end token not
 * included): 0, or -1 with an exception. Nested nodes are followed to the
 * formula depth, as the writer follows them. */
int conv_token_count(PyObject *obj, int depth, int64_t *count);

/* Writes one formula of the nonlinear node into the next formula entry:
 * its column, its factor times sign, its tokens and its end. 0, or -1
 * with an exception. */
int conv_write_formula(conv_state *s, PyObject *node, double sign);

/* The failure of a write past the room a count gave. */
int conv_overflow(void);

#endif
