/*
 * minlpModel.h -- the integer-variable strategy model: when integer
 * variables carry the strategy "relax" (1) or "mpec" (2), globally through
 * mip_intvar_strategy or one by one, the mixed-integer solve builds a
 * transformed copy of the model in a second instance (kind 6), solves it
 * and copies the results back. A relaxed variable becomes continuous with
 * its bounds; a transformed binary x_j gets a partner y in [0, 1], the row
 * x_j + y = 1 and the complementarity pair (x_j, y). New variables and
 * rows come after the parent's, so the parent's indices keep their
 * meaning.
 */
#ifndef MINLP_MODEL_H
#define MINLP_MODEL_H

#include <stdint.h>

#include "context/zlvContext.h"

/* User data of the child's callbacks. Each evaluation maps the child's
 * vectors into scratch of its own, so concurrent evaluations of the child
 * (parallel finite differences, concurrent_evals) never share one. */
struct MINLP_model_callback_data {
    int32_t n, m;           /* parent sizes */
    int64_t nnzJ, nnzH;
    int32_t nChild, mChild; /* child sizes */
    int64_t nnzJChild, nnzHChild;
    ZLV_context *parent;
    const int32_t *kinds;   /* per parent variable: 0 unchanged, 1 relaxed, 2 transformed */
    const int32_t *partner; /* per transformed binary t: its parent index j */
    int32_t numTransformed;
    void *parentUserParams; /* the parent's legacy user data */
};

struct MINLP_model_record {
    ZLV_context *ctx;                    /* the parent */
    MINLP_model_callback_data *cbData;
    ZLV_context *child;
    double *childX;                      /* n' */
    double *childLambda;                 /* m' + n' */
    double *childC;                      /* m' */
    double *childObjGrad;                /* n' */
    double *childJac;                    /* nnzJ' */
    double *childHess;                   /* nnzH */
    double *childHessVec;                /* n' */
    int32_t *kinds;                      /* n */
    int32_t *partner;                    /* k */
};

MINLP_model_record *MODELcreate(ZLV_context *parent);
/* 0, -503 when memory ran out, -600 for any other failure. */
int MODELbuild(ZLV_context *parent, MINLP_model_record *record);
/* Solves the child, copies its results into the parent and into x (n),
 * lambda (m + n) and obj (each may be NULL); the child's code. */
int MODELsolve(MINLP_model_record *record, double *x, double *lambda, double *obj, void *userParams);
/* Releases the child and every array of the record; the record stays. */
void MODELfree(MINLP_model_record *record);
void MODELdestroy(MINLP_model_record *record);

/* The whole strategy path of ZLV_mip_solve: create, build, solve, free. */
int MODELrunStrategySolve(ZLV_context *parent, double *x, double *lambda, double *obj, void *userParams);

/* The child's callbacks (legacy signatures; the callback data as user
 * data) and its print function. */
int modelCallbackFC(int request, int n, int m, int64_t nnzJ, int64_t nnzH, const double *x, const double *lambda,
                    double *obj, double *c, double *objGrad, double *jac, double *hess, double *hessVec, void *data);
int modelCallbackGA(int request, int n, int m, int64_t nnzJ, int64_t nnzH, const double *x, const double *lambda,
                    double *obj, double *c, double *objGrad, double *jac, double *hess, double *hessVec, void *data);
int modelCallbackH(int request, int n, int m, int64_t nnzJ, int64_t nnzH, const double *x, const double *lambda,
                   double *obj, double *c, double *objGrad, double *jac, double *hess, double *hessVec, void *data);
int modelCallbackNewPoint(ZLV_context *child, int n, int m, int64_t nnzJ, const double *x, const double *lambda,
                          double obj, const double *c, const double *objGrad, const double *jac, void *data);
int modelCallbackMipNode(int request, int n, int m, int64_t nnzJ, int64_t nnzH, const double *x, const double *lambda,
                         double *obj, double *c, double *objGrad, double *jac, double *hess, double *hessVec,
                         void *data);
int modelCallbackPuts(const char *text, void *data);

#endif /* MINLP_MODEL_H */
