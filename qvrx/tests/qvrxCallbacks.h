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

/* The header compiled as C: the name of a fresh problem's first control. */
int qvrxTestFromC(char *name, int maxbytes);

#ifdef __cplusplus
}
#endif

#endif
