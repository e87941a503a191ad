/* Plain C callbacks of the tests, compiled as C against qvrx.h alone. */
#include "qvrxCallbacks.h"

#include <string.h>

/* Records what the library passes to its callbacks in plain structures that a test reads
   afterwards. The message callbacks count lines and flushes and keep the latest text through keep.
   The branch and bound callbacks all go through note, which appends the registration's tag to one
   shared QvrxTestEvents, remembers the first handle and thread of a slot and can interrupt the
   solve. The callbacks find their tag and log through the data pointer, so both must outlive the
   registrations that use them. */
static void keep(char *to, const char *msg)
{
    size_t n = strlen(msg);
    /* A text that would fill the buffer is cut to one byte less, so the terminator still fits. */
    if (n >= QVRX_MAXMESSAGELENGTH) n = QVRX_MAXMESSAGELENGTH - 1;
    memcpy(to, msg, n);
    to[n] = '\0';
}

void qvrxTestLogLine(QvrxTestLog *log, const char *msg, int len, int msgtype)
{
    /* NULL marks a flush and is handled first, because strlen must not see it. */
    if (msg == NULL) {
        ++log->flushes;
        return;
    }
    if ((int)strlen(msg) != len) return; /* the length must describe the text */
    ++log->lines;
    log->lastType = msgtype;
    keep(log->last, msg);
}

void qvrxTestMessage(QVRXprob prob, void *data, const char *msg, int len, int msgtype)
{
    QvrxTestLog *log = (QvrxTestLog *)data;
    /* Stored before the line is judged, so a flush or a refused line updates it too. */
    log->prob = prob;
    qvrxTestLogLine(log, msg, len, msgtype);
}

void qvrxTestTagged(QVRXprob prob, void *data, const char *msg, int len, int msgtype)
{
    QvrxTestTag *t = (QvrxTestTag *)data;
    size_t n = strlen(t->log->order);
    (void)prob;
    (void)len;
    (void)msgtype;
    /* With 64 bytes the last accepted tag goes to index 62 and its terminator to 63; later tags
       are dropped. */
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
    /* strncpy leaves no terminator when the name fills the room, hence the line below. maxbytes
       must be at least 1. */
    strncpy(name, names[0], (size_t)maxbytes - 1);
    name[maxbytes - 1] = '\0';
    return 0;
}

void *qvrxTestThread(void)
{
    /* Only the address matters: threads alive at the same time have different markers. */
    static _Thread_local char marker;
    return &marker;
}

/* slot picks the entry of handles and threads, 0 to 2; -1 records the tag alone. */
static void note(QVRXprob prob, void *data, int slot)
{
    QvrxTestEventTag *t = (QvrxTestEventTag *)data;
    QvrxTestEvents *log = t->log;
    size_t n = strlen(log->seq), k = strlen(t->tag);
    /* Room for tag, space and terminator: "prenode" at n = 0 takes bytes 0 to 6, then 7 and 8. A
       tag that does not fit is left out whole, yet its event still counts. */
    if (n + k + 2 < sizeof log->seq) {
        memcpy(log->seq + n, t->tag, k);
        log->seq[n + k] = ' ';
        log->seq[n + k + 1] = '\0';
    }
    /* An empty handle means the slot is unused, so the log must start zeroed. */
    if (slot >= 0 && log->handles[slot] == NULL) {
        log->handles[slot] = prob;
        log->threads[slot] = qvrxTestThread();
    }
    /* The count is at least 1 here, so an interruptAt of 0 never interrupts. */
    if (++log->events == log->interruptAt) QVRXinterrupt(prob, QVRX_STOP_USER);
}

static void prenode(QVRXprob p, void *d, int *inf) { (void)inf; note(p, d, 1); }
static void nodelpsolved(QVRXprob p, void *d) { note(p, d, 1); }
static void optnode(QVRXprob p, void *d, int *inf) { (void)inf; note(p, d, 1); }
static void infnode(QVRXprob p, void *d) { note(p, d, 1); }
static void nodecutoff(QVRXprob p, void *d, int node) { (void)node; note(p, d, 1); }
static int cutlog(QVRXprob p, void *d) { note(p, d, 1); return 0; }
static void preintsol(QVRXprob p, void *d, int soltype, int *reject, double *cutoff)
{
    (void)cutoff;
    note(p, d, 1);
    /* Any other soltype, say 5, goes to entry 2, which keeps the index inside the array. */
    ++((QvrxTestEventTag *)d)->log->soltypes[soltype == 0 ? 0 : soltype == 1 ? 1 : 2];
    *reject = ((QvrxTestEventTag *)d)->log->preintsolReject;
}
void qvrxTestIntsol(QVRXprob p, void *d) { note(p, d, 1); }
void qvrxTestUsersolnotify(QVRXprob p, void *d, const char *solname, int status)
{
    (void)solname;
    (void)status;
    note(p, d, -1);
}
static int miplog(QVRXprob p, void *d) { note(p, d, 1); return ((QvrxTestEventTag *)d)->log->miplogResult; }
static void chgbranchobject(QVRXprob p, void *d, QVRXbranchobj own, QVRXbranchobj *replacement)
{
    (void)own;
    QvrxTestEvents *log = ((QvrxTestEventTag *)d)->log;
    note(p, d, 1);
    *replacement = log->replacement;
    log->replacement = NULL; /* the library has it now */
}
static void newnode(QVRXprob p, void *d, int parent, int node, int branch)
{
    (void)parent;
    (void)node;
    (void)branch;
    note(p, d, 1);
}
static void mipthread(QVRXprob p, void *d, QVRXprob worker)
{
    /* Slot 0 gets the handle the callback was called on; the worker goes to threadprob, where the
       latest call wins. */
    note(p, d, 0);
    ((QvrxTestEventTag *)d)->log->threadprob = worker;
}
static void destroymt(QVRXprob p, void *d) { note(p, d, 2); }

int qvrxTestRegisterAll(QVRXprob prob, QvrxTestEventTag tags[], QvrxTestEvents *log)
{
    static const char *const names[QVRX_TEST_EVENT_KINDS] = {
        "prenode", "nodelpsolved", "optnode", "infnode", "nodecutoff", "cutlog", "preintsol",
        "intsol",  "miplog",       "chgbranchobject", "newnode", "mipthread", "destroymt"};
    int rc = 0, k;
    /* names[k] must stay in step with the registration that is given &tags[k] below. */
    for (k = 0; k < QVRX_TEST_EVENT_KINDS; ++k) {
        tags[k].tag = names[k];
        tags[k].log = log;
    }
    /* A failure does not stop the later registrations. The result is 0 only if all succeeded;
       otherwise the codes are merged bit by bit and may match no single status. */
    rc |= QVRXaddcbprenode(prob, prenode, &tags[0], 0);
    rc |= QVRXaddcbnodelpsolved(prob, nodelpsolved, &tags[1], 0);
    rc |= QVRXaddcboptnode(prob, optnode, &tags[2], 0);
    rc |= QVRXaddcbinfnode(prob, infnode, &tags[3], 0);
    rc |= QVRXaddcbnodecutoff(prob, nodecutoff, &tags[4], 0);
    rc |= QVRXaddcbcutlog(prob, cutlog, &tags[5], 0);
    rc |= QVRXaddcbpreintsol(prob, preintsol, &tags[6], 0);
    rc |= QVRXaddcbintsol(prob, qvrxTestIntsol, &tags[7], 0);
    rc |= QVRXaddcbmiplog(prob, miplog, &tags[8], 0);
    rc |= QVRXaddcbchgbranchobject(prob, chgbranchobject, &tags[9], 0);
    rc |= QVRXaddcbnewnode(prob, newnode, &tags[10], 0);
    rc |= QVRXaddcbmipthread(prob, mipthread, &tags[11], 0);
    rc |= QVRXaddcbdestroymt(prob, destroymt, &tags[12], 0);
    return rc;
}

int qvrxTestSolveBranch(QVRXprob prob, void *data, int branch)
{
    static const char *const names[] = {"branch0", "branch1", "branch2", "branch3"};
    QvrxTestEventTag t;
    /* The mask keeps the index in 0 to 3: branch 5 is recorded as "branch1". */
    t.tag = names[branch & 3];
    t.log = (QvrxTestEvents *)data;
    note(prob, &t, -1);
    return 0;
}
