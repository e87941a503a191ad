/*
 * qvrx.h -- the functions exported by libqvrx, our own optimizer library
 * over Clp that stands where the active-set method (and later the Python
 * module) expects the outside optimizer library.
 *
 * Conventions of every function: 0 on success, nonzero on failure (1 bad
 * argument or handle, 2 library not initialised, 3 out of memory, 4 the
 * solver failed), unless stated. Problems exist only between QVRXinit and
 * the matching QVRXfree; the library counts its initialisations, so
 * several users in one process can each init and free it.
 *
 * A problem is: minimise obj.x (+ 1/2 x'Qx for a quadratic load) subject
 * to rows of type 'E' (= rhs), 'G' (>= rhs), 'L' (<= rhs) or 'R' (rhs <=
 * row <= rhs + range), and column bounds. Values at or beyond 1e20 in
 * magnitude are infinite. Columns are given by 64-bit starts, 32-bit
 * counts and 32-bit row indices, all counted from 0.
 */
#ifndef QVRX_H
#define QVRX_H

#include <stdint.h>

#if defined(__GNUC__)
#define QVRX_API __attribute__((visibility("default")))
#else
#define QVRX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qvrx_problem *QVRXprob;

/* ---- Integer controls ---------------------------------------------------- */
#define QVRX_ICTRL_ITERLIMIT 8007   /* simplex iteration limit */
#define QVRX_ICTRL_PRESOLVE 8011    /* 1 on, 0 off (recorded) */
#define QVRX_ICTRL_MAXTIME 8020     /* time limit in seconds; a negative value counts as its magnitude */
#define QVRX_ICTRL_DEFAULTALG 8023  /* 1 automatic, 2 dual, 3 primal, 4 barrier (recorded) */
#define QVRX_ICTRL_OUTPUTLOG 8035   /* 0 silent (recorded) */
/* ---- Double controls ------------------------------------------------------ */
#define QVRX_DCTRL_FEASTOL 7003     /* primal feasibility tolerance */
#define QVRX_DCTRL_OPTIMALITYTOL 7006 /* dual (optimality) tolerance */
/* ---- Attributes ----------------------------------------------------------- */
#define QVRX_IATTR_SIMPLEXITER 1009 /* iterations of the last optimisation */
#define QVRX_IATTR_LPSTATUS 1010    /* QVRX_LP_... below */
#define QVRX_IATTR_COLS 1011        /* columns of the problem */
#define QVRX_IATTR_ROWS 1012        /* rows of the problem */
#define QVRX_DATTR_LPOBJVAL 2001    /* objective value of the last optimisation */
/* ---- LP status -------------------------------------------------------------- */
#define QVRX_LP_UNSTARTED 0
#define QVRX_LP_OPTIMAL 1
#define QVRX_LP_INFEAS 2
#define QVRX_LP_CUTOFF 3
#define QVRX_LP_UNFINISHED 4        /* iteration or time limit */
#define QVRX_LP_UNBOUNDED 5
#define QVRX_LP_ERROR 6
/* ---- Basis status ----------------------------------------------------------- */
/* Columns: 0 at lower bound, 1 basic, 2 at upper bound, 3 superbasic.
 * Rows: 0 at lower bound, 1 basic, 2 at upper bound, 3 superbasic. */

/* ---- Library ---------------------------------------------------------------- */
QVRX_API int QVRXinit(const char *path);       /* path is ignored; may be NULL */
QVRX_API int QVRXfree(void);
QVRX_API int QVRXsetcheckedmode(int mode);     /* 0 skips argument checks of the problem data */

/* ---- Problems ----------------------------------------------------------------- */
QVRX_API int QVRXcreateprob(QVRXprob *prob);
QVRX_API int QVRXdestroyprob(QVRXprob prob);
/* dst becomes a copy of src's data, basis and solution (not its controls). */
QVRX_API int QVRXcopyprob(QVRXprob dst, QVRXprob src, const char *name);
QVRX_API int QVRXcopycontrols(QVRXprob dst, QVRXprob src);

/* ---- Loading ------------------------------------------------------------------ */
QVRX_API int QVRXloadlp64(QVRXprob prob, const char *name, int ncols, int nrows, const char rowtype[],
                          const double rhs[], const double range[], const double obj[], const int64_t start[],
                          const int collen[], const int rowind[], const double val[], const double lb[],
                          const double ub[]);
/* As QVRXloadlp64, plus Q given by nq entries of one triangle (qrow <= qcol
 * or the reverse; an off-diagonal entry stands for both of its places).
 * This library keeps Q (QVRXgetqobj) but optimises the linear part only. */
QVRX_API int QVRXloadqp64(QVRXprob prob, const char *name, int ncols, int nrows, const char rowtype[],
                          const double rhs[], const double range[], const double obj[], const int64_t start[],
                          const int collen[], const int rowind[], const double val[], const double lb[],
                          const double ub[], int64_t nq, const int qrow[], const int qcol[], const double qval[]);
/* The Q entry of (i, j) in *value (0 when there is none). */
QVRX_API int QVRXgetqobj(QVRXprob prob, int i, int j, double *value);
/* Replaces the listed Q entries (one triangle, as loaded). */
QVRX_API int QVRXchgmqobj64(QVRXprob prob, int64_t n, const int rows[], const int cols[], const double vals[]);

/* ---- Changes -------------------------------------------------------------------- */
QVRX_API int QVRXchgobj(QVRXprob prob, int n, const int idx[], const double vals[]);
/* lu[k]: 'L' lower, 'U' upper, 'B' both. */
QVRX_API int QVRXchgbounds(QVRXprob prob, int n, const int idx[], const char lu[], const double vals[]);
QVRX_API int QVRXchgrhs(QVRXprob prob, int n, const int idx[], const double vals[]);
QVRX_API int QVRXchgmcoef(QVRXprob prob, int n, const int rows[], const int cols[], const double vals[]);
QVRX_API int QVRXchgmcoef64(QVRXprob prob, int64_t n, const int rows[], const int cols[], const double vals[]);
QVRX_API int QVRXdelcols(QVRXprob prob, int n, const int idx[]);

/* ---- Controls and attributes --------------------------------------------------- */
QVRX_API int QVRXsetintcontrol64(QVRXprob prob, int control, int64_t value);
QVRX_API int QVRXsetdblcontrol(QVRXprob prob, int control, double value);
QVRX_API int QVRXgetintattrib64(QVRXprob prob, int attrib, int64_t *value);
QVRX_API int QVRXgetdblattrib(QVRXprob prob, int attrib, double *value);

/* ---- Solving and results ---------------------------------------------------------- */
/* flags: "p" primal simplex, "d" dual simplex, "b" barrier (served by the
 * dual simplex here), "" the default algorithm. An LP outcome (infeasible,
 * unbounded, limit) is an LP status, not a failure. */
QVRX_API int QVRXlpoptimize(QVRXprob prob, const char *flags);
/* Any array may be NULL. slack = rhs - row activity. */
QVRX_API int QVRXgetlpsol(QVRXprob prob, double x[], double slack[], double duals[], double dj[]);
QVRX_API int QVRXgetbasis(QVRXprob prob, int rowstat[], int colstat[]);
QVRX_API int QVRXloadbasis(QVRXprob prob, const int rowstat[], const int colstat[]);

#ifdef __cplusplus
}
#endif

#endif /* QVRX_H */
