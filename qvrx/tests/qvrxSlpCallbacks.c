/* Plain C callbacks of the nonlinear tests, compiled as C against qvrx.h alone. */
#include "qvrxSlpCallbacks.h"

#include <string.h>

/* Records what the nonlinear component passes to its callbacks, so that a test can compare the
   order of events and the values afterwards. Registration hands one log to each callback as its
   data pointer; the log also holds the settings that steer them, so it must outlive the
   registration and start zeroed. The distance function and the problem-changing callback work the
   same way on structs of their own, which carry both the instruction and the outcome. */
double qvrxTestDistance(const double *values, void *object)
{
    QvrxTestFunction *f = (QvrxTestFunction *)object;
    const double dx = values[0] - 1.0, dy = values[1] - 2.0;
    if (++f->calls == f->failAt) QSLPsetfunctionerror(f->report);
    return dx * dx + dy * dy;
}

static void append(QvrxTestSlpEvents *log, const char *name)
{
    size_t n = strlen(log->seq), k = strlen(name);
    /* Room for the name, its space and the terminator, or the name is left out whole: with 2040
       characters in the 2048 byte buffer, "slpend" gives 2040 + 6 + 2 = 2048 and is dropped. */
    if (n + k + 2 < sizeof log->seq) {
        memcpy(log->seq + n, name, k);
        log->seq[n + k] = ' ';
        log->seq[n + k + 1] = '\0';
    }
}

static QvrxTestSlpEvents *events(void *data)
{
    return (QvrxTestSlpEvents *)data;
}

static int construct(QSLPprob slp, void *data)
{
    (void)slp;
    append(events(data), "construct");
    return events(data)->constructResult;
}

static int destroy(QSLPprob slp, void *data)
{
    (void)slp;
    append(events(data), "destroy");
    return 0;
}

static int slpstart(QSLPprob slp, void *data)
{
    (void)slp;
    append(events(data), "slpstart");
    return 0;
}

static int slpend(QSLPprob slp, void *data)
{
    (void)slp;
    append(events(data), "slpend");
    return 0;
}

static int slpnode(QSLPprob slp, void *data)
{
    (void)slp;
    append(events(data), "slpnode");
    return 0;
}

static int prenode(QSLPprob slp, void *data, int *p_infeasible)
{
    QvrxTestSlpEvents *log = events(data);
    (void)slp;
    append(log, "prenode");
    /* The count rises before the comparison, so dropAtPrenode 2 drops the second node; otherwise
       the flag keeps the value it came with. */
    if (++log->prenodes == log->dropAtPrenode) *p_infeasible = 1;
    return 0;
}

static int optnode(QSLPprob slp, void *data, int *p_infeasible)
{
    (void)slp;
    (void)p_infeasible;
    append(events(data), "optnode");
    return 0;
}

static int intsol(QSLPprob slp, void *data)
{
    QvrxTestSlpEvents *log = events(data);
    double x[64];
    int cols = 0;
    append(log, "intsol");
    /* The column count is checked before the solution is read, since x holds 64 values and two are
       used; if a check fails, incumbent keeps its earlier values. */
    if (QSLPgetintattrib(slp, QSLP_IATTR_COLS, &cols) == 0 && cols >= 2 && cols <= 64 &&
        QSLPgetslpsol(slp, x, NULL, NULL, NULL) == 0) {
        log->incumbent[0] = x[0];
        log->incumbent[1] = x[1];
    }
    return log->intsolResult;
}

static int coefevalerror(QSLPprob slp, void *data, int row, int col)
{
    QvrxTestSlpEvents *log = events(data);
    (void)slp;
    ++log->evalErrors;
    log->errorRow = row;
    log->errorCol = col;
    return 0;
}

int qvrxTestRegisterSlp(QSLPprob slp, QvrxTestSlpEvents *log)
{
    /* Results are or-ed, so a failure does not stop the later registrations; nonzero says only
       that at least one failed. */
    int rc = 0;
    rc |= QSLPsetcbconstruct(slp, construct, log);
    rc |= QSLPsetcbdestroy(slp, destroy, log);
    rc |= QSLPsetcbslpstart(slp, slpstart, log);
    rc |= QSLPsetcbslpend(slp, slpend, log);
    rc |= QSLPsetcbslpnode(slp, slpnode, log);
    rc |= QSLPsetcbprenode(slp, prenode, log);
    rc |= QSLPsetcboptnode(slp, optnode, log);
    rc |= QSLPsetcbintsol(slp, intsol, log);
    rc |= QSLPsetcbcoefevalerror(slp, coefevalerror, log);
    return rc;
}

int qvrxTestChangeProblem(QSLPprob slp, void *data)
{
    QvrxTestChange *t = (QvrxTestChange *)data;
    void *handle = NULL;
    QVRXprob prob;
    int rows = 0;
    /* Both offsets are 0: the added row or column has no entries. */
    const int64_t start[] = {0, 0};
    const double zero = 0.0, inf = QVRX_INFINITY;
    if (QSLPgetptrattrib(slp, QSLP_PATTR_QVRXPROB, &handle) != 0) return 1;
    prob = (QVRXprob)handle;
    switch (t->change) {
    case 1: t->rc = QVRXaddrows64(prob, 1, 0, "N", &zero, NULL, start, NULL, NULL); break;
    case 2:
        if (QVRXgetintattrib(prob, QVRX_IATTR_ROWS, &rows) != 0 || rows == 0) return 1;
        --rows;
        t->rc = QVRXdelrows(prob, 1, &rows);
        break;
    case 3: t->rc = QVRXaddcols64(prob, 1, 0, &zero, start, NULL, NULL, &zero, &inf); break;
    /* rows is still 0 here, so it serves as row index and column index alike. */
    case 4: t->rc = QSLPdelcoefs(slp, 1, &rows, &rows); break;
    default: t->rc = QVRXdestroyprob(prob); break;
    }
    /* Only change 4 goes through the nonlinear handle, so its error text is read from there. */
    if (t->rc != 0 && t->change == 4) {
        int code = 0;
        QSLPgetlasterror(slp, &code, t->error);
    } else if (t->rc != 0) {
        QVRXgetlasterror(prob, t->error);
    }
    return 0;
}

void qvrxTestSlpMessage(QSLPprob slp, void *data, const char *msg, int len, int msgtype)
{
    (void)slp;
    qvrxTestLogLine((QvrxTestLog *)data, msg, len, msgtype);
}
