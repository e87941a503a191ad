/*
 * slqpQp.h -- the inequality-constrained QP of the SQP variant, solved by a
 * child instance of the solver through the library's own modelling API.
 *
 * The QP has the LP subproblem's columns (step, then elastic columns), its
 * rows and bounds, the LP objective as linear term and the KKT Hessian
 * block as quadratic term. The child evaluates 1/2 x'Hx + g'x through the
 * callbacks below; its new-point callback shifts the Hessian's diagonal
 * while it iterates, so that it works on a convex QP. The child lives for
 * one QP solve and is released on every path out of slqpSolveQP.
 */
#ifndef SLQP_QP_H
#define SLQP_QP_H

#include <stdint.h>

#include "api/zelvio.h"
#include "context/zlvContext.h"

/* The user data of the child's callbacks. */
struct ZLV_qp_subproblem {
    ZLV_context *parent;
    int32_t debug;
    int32_t outlev;
    int32_t n;          /* QP variables */
    int32_t m;          /* QP rows */
    const double *g;    /* linear term, n */
    int64_t nnzA;
    const int32_t *aVars;
    const int32_t *aRows;
    const double *aValues;
    int64_t nnzH;       /* one triangle, 0-based coordinates */
    const int32_t *hRows;
    const int32_t *hCols;
    double *hValues;    /* the diagonal shift is written here */
};

/* QP solver choices of slqpSolveQP. */
enum { SLQP_QP_CHILD = 1, SLQP_QP_OUTSIDE = 2 };

/* Solves the QP from x (overwritten by the solution). Row multipliers (m)
 * and bound multipliers (n) come back with the active set's sign, every
 * status (n + m) as 3, the child's iterations in *itersOut. Returns the
 * child's ZV_solve code; -600 when the child could not be made (outputs
 * untouched); -1 for an unknown choice. The outside QP solver (choice 2) is
 * not in this build: it says so and returns -600, outputs untouched. */
int slqpSolveQP(ZLV_context *ctx, int choice, int32_t n, const double *g, const double *xLo, const double *xUp,
                int32_t m, const double *rowLo, const double *rowUp, int64_t nnzA, const int32_t *aVars,
                const int32_t *aRows, const double *aValues, int64_t nnzH, const int32_t *hRows,
                const int32_t *hCols, double *hValues, int32_t *statusOut, int32_t *itersOut, double *x,
                double *rowMultOut, double *boundMultOut);

/* The QP Hessian from the KKT Hessian block (nnzBase entries of rows,
 * cols / csrCols, values), with a 1e-8 diagonal entry for each column from
 * firstExtra to n - 1 (nnzTotal entries in all). form 1: coordinates into
 * rowsOut, colsOut, valuesOut; form 2: full compressed rows (each
 * off-diagonal entry in both rows) into rowStartsOut (n + 1), colsOut,
 * valuesOut, which need room for 2 nnzTotal entries. */
void slqpQpHessian(ZLV_context *ctx, int form, int32_t firstExtra, int64_t nnzBase, const int32_t *rows,
                   const int32_t *cols, const int64_t *csrCols, const double *values, int32_t n, int64_t nnzTotal,
                   int32_t *rowsOut, int32_t *colsOut, int64_t *rowStartsOut, double *valuesOut);

/* The data record (*record, calloc'ed) and the child (*child) with its
 * options. 1, or 0 when either could not be made (whatever was made is
 * left in the slots for the caller to release). */
int slqpQpCreateInstance(ZLV_context *parent, ZLV_qp_subproblem **record, ZLV_context **child, int32_t n,
                         int32_t m, const double *g, int64_t nnzA, const int32_t *aVars, const int32_t *aRows,
                         const double *aValues, int64_t nnzH, const int32_t *hRows, const int32_t *hCols,
                         double *hValues);

/* Loads the QP into the child: 0, or the first failing ZV_ call's code. */
int slqpQpLoadModel(ZLV_context *child, ZLV_qp_subproblem *record, int objType, int32_t n, const double *xLo,
                    const double *xUp, int32_t m, const double *rowLo, const double *rowUp, int64_t nnzA,
                    const int32_t *aVars, const int32_t *aRows, int64_t nnzH, const int32_t *hRows,
                    const int32_t *hCols, const double *x);

/* The child's callbacks and print function (which drops every message). */
ZV_eval_callback callbackEvalFC;
ZV_eval_callback callbackEvalGA;
ZV_eval_callback callbackEvalH;
ZV_newpt_callback callbackNewPoint;
int callbackPuts(const char *text, void *userData);

/* The IQP path of the LP dispatcher: the QP of the current LP solved into
 * the LP result fields, then the descent test. 1 when the QP step is the
 * step of the iteration, 0 to fall back to the LP. */
int slqpSolveIqpStep(ZLV_context *ctx, int kind);

#endif /* SLQP_QP_H */
