/*
 * slqpLpTables.h -- the function tables of the two outside LP libraries
 * that the active-set method can load at run time (act_lpsolver 2 and 3),
 * and the objects it makes through them.
 *
 * Neither library is linked: each is opened with the dynamic loader on
 * first need and every function the method calls is looked up by name into
 * the context's table (slqpLpLoad.cpp). The argument lists below are those
 * the call sites pass; problem and environment handles stay opaque.
 */
#ifndef SLQP_LP_TABLES_H
#define SLQP_LP_TABLES_H

#include <stdint.h>

/* Opaque handles of the first library: an environment and a problem. */
typedef struct SlqpCpxEnvRec *SlqpCpxEnv;
typedef struct SlqpCpxLpRec *SlqpCpxLp;
/* Opaque problem handle of the second library. */
typedef struct SlqpQvrxProbRec *SlqpQvrxProb;

/* The first library's group, in lookup order. */
struct SlqpCplexFunctions {
    int (*CPXLcloseCPLEX)(SlqpCpxEnv *env);
    int (*CPXLfreeprob)(SlqpCpxEnv env, SlqpCpxLp *lp);
    SlqpCpxEnv (*CPXLopenCPLEX)(int *status);
    const char *(*CPXLgeterrorstring)(SlqpCpxEnv env, int status, char *buffer);
    SlqpCpxLp (*CPXLcreateprob)(SlqpCpxEnv env, int *status, const char *name);
    int (*CPXLsetintparam)(SlqpCpxEnv env, int param, int value);
    int (*CPXLsetdblparam)(SlqpCpxEnv env, int param, double value);
    int (*CPXLlpopt)(SlqpCpxEnv env, SlqpCpxLp lp);
    int (*CPXLsolution)(SlqpCpxEnv env, SlqpCpxLp lp, int *stat, double *obj, double *x, double *pi,
                        double *slack, double *dj);
    int64_t (*CPXLgetitcnt)(SlqpCpxEnv env, SlqpCpxLp lp);
    int (*CPXLgetbase)(SlqpCpxEnv env, SlqpCpxLp lp, int *cstat, int *rstat);
    int (*CPXLgetstat)(SlqpCpxEnv env, SlqpCpxLp lp);
    int (*CPXLcopylp)(SlqpCpxEnv env, SlqpCpxLp lp, int ncols, int nrows, int objsense, const double *obj,
                      const double *rhs, const char *sense, const int64_t *matbeg, const int *matcnt,
                      const int *matind, const double *matval, const double *lb, const double *ub,
                      const double *rngval);
    int (*CPXLchgcoeflist)(SlqpCpxEnv env, SlqpCpxLp lp, int64_t n, const int *rows, const int *cols,
                           const double *vals);
    int (*CPXLchgobj)(SlqpCpxEnv env, SlqpCpxLp lp, int n, const int *idx, const double *vals);
    int (*CPXLchgrhs)(SlqpCpxEnv env, SlqpCpxLp lp, int n, const int *idx, const double *vals);
    int (*CPXLchgbds)(SlqpCpxEnv env, SlqpCpxLp lp, int n, const int *idx, const char *lu, const double *vals);
    int (*CPXLgetx)(SlqpCpxEnv env, SlqpCpxLp lp, double *x, int begin, int end);
    int (*CPXLdelsetcols)(SlqpCpxEnv env, SlqpCpxLp lp, int *delstat);
};

/* The second library's group, in lookup order. QVRXchgmcoef64,
 * QVRXchgmqobj64, QVRXloadbasis and QVRXgetqobj are looked up (the library
 * must have them) but never called; the coefficient-change entry ends up
 * holding QVRXchgmcoef. */
struct SlqpQuarvoFunctions {
    int (*QVRXloadlp64)(SlqpQvrxProb prob, const char *name, int ncols, int nrows, const char *rowtype,
                        const double *rhs, const double *range, const double *obj, const int64_t *start,
                        const int *collen, const int *rowind, const double *val, const double *lb,
                        const double *ub);
    int (*QVRXloadqp64)(SlqpQvrxProb prob, const char *name, int ncols, int nrows, const char *rowtype,
                        const double *rhs, const double *range, const double *obj, const int64_t *start,
                        const int *collen, const int *rowind, const double *val, const double *lb,
                        const double *ub, int64_t nq, const int *qrow, const int *qcol, const double *qval);
    void *QVRXchgmcoef64;
    int (*QVRXsetintcontrol64)(SlqpQvrxProb prob, int control, int64_t value);
    int (*QVRXgetintattrib64)(SlqpQvrxProb prob, int attrib, int64_t *value);
    void *QVRXchgmqobj64;
    int (*QVRXcreateprob)(SlqpQvrxProb *prob);
    int (*QVRXdestroyprob)(SlqpQvrxProb prob);
    int (*QVRXinit)(const char *path);
    int (*QVRXfree)(void);
    int (*QVRXcopyprob)(SlqpQvrxProb dst, SlqpQvrxProb src, const char *name);
    int (*QVRXcopycontrols)(SlqpQvrxProb dst, SlqpQvrxProb src);
    int (*QVRXlpoptimize)(SlqpQvrxProb prob, const char *flags);
    int (*QVRXgetdblattrib)(SlqpQvrxProb prob, int attrib, double *value);
    int (*QVRXgetlpsol)(SlqpQvrxProb prob, double *x, double *slack, double *duals, double *dj);
    int (*QVRXsetdblcontrol)(SlqpQvrxProb prob, int control, double value);
    int (*QVRXsetcheckedmode)(int mode);
    int (*QVRXgetbasis)(SlqpQvrxProb prob, int *rowstat, int *colstat);
    void *QVRXloadbasis;
    int (*QVRXchgobj)(SlqpQvrxProb prob, int n, const int *idx, const double *vals);
    int (*QVRXchgbounds)(SlqpQvrxProb prob, int n, const int *idx, const char *lu, const double *vals);
    int (*QVRXchgrhs)(SlqpQvrxProb prob, int n, const int *idx, const double *vals);
    int (*QVRXchgmcoef)(SlqpQvrxProb prob, int n, const int *rows, const int *cols, const double *vals);
    void *QVRXgetqobj;
    int (*QVRXdelcols)(SlqpQvrxProb prob, int n, const int *idx);
};

/* One per context: each context loads its own table on first need. A group
 * counts as loaded only once every one of its functions was found. A loaded
 * library stays open for the life of the process (its functions sit in the
 * table); one that lacks a function is closed again at once. */
struct LPSolverFunctions {
    int32_t cplexLoaded;
    int32_t quarvoLoaded;
    void *cplexLibrary;
    void *quarvoLibrary;
    struct SlqpCplexFunctions cplex;
    struct SlqpQuarvoFunctions quarvo;
};

#endif /* SLQP_LP_TABLES_H */
