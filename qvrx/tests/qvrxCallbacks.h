/* Plain C callbacks of the tests (qvrxCallbacks.c): they record what the
 * library hands them. */
#ifndef QVRX_TEST_CALLBACKS_H
#define QVRX_TEST_CALLBACKS_H

#include "qvrx.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    int lines;
    int flushes;
    int lastType;
    QVRXprob prob;
    char last[QVRX_MAXMESSAGELENGTH];
    char order[64]; /* tags of the callbacks in the order they ran */
} QvrxTestLog;

typedef struct {
    char tag;
    QvrxTestLog *log;
} QvrxTestTag;

/* Counts a line (or, for NULL, a flush) into the log and keeps its text;
 * a line whose length does not describe its text is not counted. */
void qvrxTestLogLine(QvrxTestLog *log, const char *msg, int len, int msgtype);
/* data: a QvrxTestLog. */
void qvrxTestMessage(QVRXprob prob, void *data, const char *msg, int len, int msgtype);
/* data: a QvrxTestTag; appends the tag to its log's order on every line. */
void qvrxTestTagged(QVRXprob prob, void *data, const char *msg, int len, int msgtype);

typedef struct {
    int lines;
    int flushes;
    const void *object;
    void *thread;
    int code;
    char last[QVRX_MAXMESSAGELENGTH];
} QvrxTestGlobalLog;

/* context: a QvrxTestGlobalLog. */
int qvrxTestGlobal(const void *object, void *context, void *thread, const char *msg, int msgtype, int msgcode);

/* The events of a solve, in order: each registration appends its tag and
 * a space. At event number interruptAt (counted from 1) the callback
 * interrupts the solve with reason QVRX_STOP_USER. */
typedef struct {
    char seq[1 << 16];
    int events;
    int interruptAt;
    QVRXprob handles[4]; /* the handle of the first mipthread (0), node event (1), destroymt (2) */
    QVRXprob threadprob; /* what mipthread handed over */
    void *threads[3];    /* qvrxTestThread() of the same three callbacks */
    int preintsolReject; /* what preintsol writes into *p_reject */
    int soltypes[3];     /* preintsol's soltype: 0, 1 and anything else, counted */
    int miplogResult;    /* what miplog returns */
    QVRXbranchobj replacement; /* what the next chgbranchobject hands back, or NULL */
} QvrxTestEvents;

typedef struct {
    const char *tag;
    QvrxTestEvents *log;
} QvrxTestEventTag;

/* An identifier of the calling thread. */
void *qvrxTestThread(void);
/* Registers the callback of every kind of the branch and bound on prob
 * with the tags' data (the tag of a kind is its name): tags must hold
 * QVRX_TEST_EVENT_KINDS entries. */
#define QVRX_TEST_EVENT_KINDS 13
int qvrxTestRegisterAll(QVRXprob prob, QvrxTestEventTag tags[], QvrxTestEvents *log);
/* The intsol callback alone, for registrations of one's own. */
void qvrxTestIntsol(QVRXprob prob, void *data);
/* A usersolnotify callback: appends its tag (data: a QvrxTestEventTag). */
void qvrxTestUsersolnotify(QVRXprob prob, void *data, const char *solname, int status);
/* A solvebranch callback: appends "branch<k> ". */
int qvrxTestSolveBranch(QVRXprob prob, void *data, int branch);

/* The header compiled as C: the name of a fresh problem's first control. */
int qvrxTestFromC(char *name, int maxbytes);

#ifdef __cplusplus
}
#endif

#endif
