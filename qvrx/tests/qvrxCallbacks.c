/* Plain C callbacks of the tests, compiled as C against qvrx.h alone. */
#include "qvrxCallbacks.h"

#include <string.h>

static void keep(char *to, const char *msg)
{
    size_t n = strlen(msg);
    if (n >= QVRX_MAXMESSAGELENGTH) n = QVRX_MAXMESSAGELENGTH - 1;
    memcpy(to, msg, n);
    to[n] = '\0';
}

void qvrxTestMessage(QVRXprob prob, void *data, const char *msg, int len, int msgtype)
{
    QvrxTestLog *log = (QvrxTestLog *)data;
    log->prob = prob;
    if (msg == NULL) {
        ++log->flushes;
        return;
    }
    if ((int)strlen(msg) != len) return; /* the length must describe the text */
    ++log->lines;
    log->lastType = msgtype;
    keep(log->last, msg);
}

void qvrxTestTagged(QVRXprob prob, void *data, const char *msg, int len, int msgtype)
{
    QvrxTestTag *t = (QvrxTestTag *)data;
    size_t n = strlen(t->log->order);
    (void)prob;
    (void)len;
    (void)msgtype;
    if (msg != NULL && n + 1 < sizeof t->log->order) {
        t->log->order[n] = t->tag;
        t->log->order[n + 1] = '\0';
    }
}

int qvrxTestGlobal(const void *object, void *context, void *thread, const char *msg, int msgtype, int msgcode)
{
    QvrxTestGlobalLog *log = (QvrxTestGlobalLog *)context;
    (void)msgtype;
    if (msg == NULL) {
        ++log->flushes;
        return 0;
    }
    ++log->lines;
    log->object = object;
    log->thread = thread;
    log->code = msgcode;
    keep(log->last, msg);
    return 0;
}

int qvrxTestFromC(char *name, int maxbytes)
{
    const int *ids = NULL, *flags = NULL;
    const char *const *names = NULL;
    int rc = QVRXgetcalist_c(&ids, &names, &flags);
    if (rc != 0) return rc;
    strncpy(name, names[0], (size_t)maxbytes - 1);
    name[maxbytes - 1] = '\0';
    return 0;
}
