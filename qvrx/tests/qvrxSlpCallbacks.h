/* Plain C callbacks and user functions of the nonlinear tests
 * (qvrxSlpCallbacks.c): they record what the nonlinear component hands
 * them. */
#ifndef QVRX_TEST_SLP_CALLBACKS_H
#define QVRX_TEST_SLP_CALLBACKS_H

#include "qvrxCallbacks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The object of qvrxTestDistance: its calls are counted, and the call
 * numbered failAt (from 1; 0 never) reports a failure through the handle
 * report. */
typedef struct {
    int calls;
    int failAt;
    QSLPprob report;
} QvrxTestFunction;

/* A user function of type QSLP_USERFUNC_SIMPLE: (x - 1)^2 + (y - 2)^2 for
 * the arguments (x, y); object: a QvrxTestFunction. */
double qvrxTestDistance(const double *values, void *object);

/* The events of a nonlinear optimisation: each appends its name and a
 * space to seq. */
typedef struct {
    char seq[2048];
    int prenodes;
    int dropAtPrenode;    /* this prenode (from 1) drops its node */
    int constructResult;  /* what construct returns */
    int intsolResult;     /* what intsol returns */
    double incumbent[2];  /* columns 0 and 1 of the solution intsol read last */
    int evalErrors;       /* coefevalerror calls, and the last one's cell */
    int errorRow, errorCol;
} QvrxTestSlpEvents;

/* Registers construct, destroy, slpstart, slpend, slpnode, prenode,
 * optnode, intsol and coefevalerror with log as their data. */
int qvrxTestRegisterSlp(QSLPprob slp, QvrxTestSlpEvents *log);

/* An iterend callback that tries to change the problem under the
 * optimisation: change 1 adds a row, 2 deletes the last row, 3 adds a
 * column, 4 deletes a nonlinear coefficient, 5 destroys the problem. It
 * keeps the call's result and error text and lets the optimisation go on. */
typedef struct {
    int change;
    int rc;
    char error[QVRX_MAXMESSAGELENGTH];
} QvrxTestChange;
int qvrxTestChangeProblem(QSLPprob slp, void *data);

/* A message callback of a nonlinear problem; data: a QvrxTestLog. */
void qvrxTestSlpMessage(QSLPprob slp, void *data, const char *msg, int len, int msgtype);

#ifdef __cplusplus
}
#endif

#endif
