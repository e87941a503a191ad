/*
 * qvrxMessages.cpp -- everything the library prints goes through print():
 * the problem's message callbacks and log file, then the global message
 * handlers. Callbacks run on the thread that prints, with no lock of the
 * library held, so they may print, register or remove in turn. A nonlinear
 * problem's lines go to its own message callback when it has one.
 */
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "problem/qvrxControls.h"
#include "problem/qvrxMessages.h"
#include "problem/qvrxProblem.h"

namespace {

// One global registration. The pair of f and context is what removal matches on, and priority
// fixes the place in gHandlers.
struct GlobalHandler {
    QVRXcbmsghandler f;
    void *context;
    int priority;
    uint64_t order;
};

// Guards gHandlers and gRegistrations. It is not recursive, so it must not be held while a handler
// runs: a handler that registers or removes would lock it again.
std::mutex gHandlersLock;
std::vector<GlobalHandler> gHandlers;
uint64_t gRegistrations = 0;

/* An identifier of the printing thread: the address of a per-thread byte. */
void *threadId()
{
    // Each live thread has its own copy, so the addresses of two running threads differ. Only the
    // address matters; the byte is never read or written.
    static thread_local char marker;
    return &marker;
}

// Returns a copy, so the lock is released before the first handler is called. A handler removed
// meanwhile by another thread can therefore still receive a line whose copy was taken earlier.
std::vector<GlobalHandler> globalHandlers()
{
    std::lock_guard<std::mutex> hold(gHandlersLock);
    return gHandlers;
}

void toGlobal(const void *object, const char *msg, int msgtype, int msgcode)
{
    for (const GlobalHandler &h : globalHandlers()) h.f(object, h.context, threadId(), msg, msgtype, msgcode);
}

// The output control outranks the status of single codes: at 0 it silences them all. A code
// without an entry in the status map is on.
bool silenced(const qvrx_problem &p, int msgcode)
{
    if (qvrx::intControl(p, QVRX_ICTRL_OUTPUTLOG) == 0) return true;
    auto it = p.messages.status.find(msgcode);
    return it != p.messages.status.end() && it->second == 0;
}

template <class T>
void insertByPriority(std::vector<T> &list, T entry)
{
    // Stops at the first entry of strictly lower priority, so the list runs from high to low and
    // equals keep their order of registration. Adding a 3 to 5, 3, 1 gives 5, 3, 3, 1 with the new
    // one third; with no lower entry it goes last.
    auto at = std::find_if(list.begin(), list.end(), [&](const T &e) { return e.priority < entry.priority; });
    list.insert(at, entry);
}

/* A line of prob (msg NULL: a request to flush), to the nonlinear
 * problem's message callback when it has one, else to the problem's. */
void toReceivers(qvrx_problem &p, const qvrx::LineReceiver *to, const char *msg, int msgtype)
{
    const int len = msg != nullptr ? static_cast<int>(std::strlen(msg)) : 0;
    // The nonlinear callback replaces the problem's own callbacks for this line; it does not run
    // in addition to them.
    if (to != nullptr && to->f != nullptr) {
        to->f(to->slp, to->data, msg, len, msgtype);
        return;
    }
    // Loops over a copy, since a callback may add or remove callbacks, which would invalidate
    // iterators into the live list.
    const std::vector<qvrx::MessageCallback> callbacks = p.messages.callbacks;
    for (const qvrx::MessageCallback &m : callbacks) m.f(&p, m.data, msg, len, msgtype);
}

} // namespace

namespace qvrx {

void printLine(QVRXprob prob, const LineReceiver *to, int msgtype, int msgcode, const char *fmt, va_list ap)
{
    // Also catches what a callback throws; the receivers after it, the log and the global handlers
    // then miss this line.
    try {
        std::string text = qvrx::formatText(fmt, ap);
        // Without a problem there are no controls to ask, so the line gets no prefix, cannot be
        // silenced and reaches the global handlers only.
        if (prob == nullptr) {
            toGlobal(nullptr, text.c_str(), msgtype, msgcode);
            return;
        }
        // Returning here keeps a silenced line from the log and the global handlers too, not just
        // from the problem's callbacks.
        if (silenced(*prob, msgcode)) return;
        text = qvrx::strControl(*prob, QVRX_SCTRL_OUTPUTPREFIX) + text;
        toReceivers(*prob, to, text.c_str(), msgtype);
        // Only the log gets a line end; callbacks and handlers receive the bare text.
        if (prob->messages.log) std::fprintf(prob->messages.log.get(), "%s\n", text.c_str());
        toGlobal(prob, text.c_str(), msgtype, msgcode);
    } catch (...) {
        /* Printing never makes a call fail. */
    }
}

void flushLine(QVRXprob prob, const LineReceiver *to)
{
    try {
        if (prob != nullptr) {
            // A flush counts as message code 0, so switching that code off also stops flushes.
            if (silenced(*prob, 0)) return;
            toReceivers(*prob, to, nullptr, 0);
            if (prob->messages.log) std::fflush(prob->messages.log.get());
        }
        toGlobal(prob, nullptr, 0, 0);
    } catch (...) {
    }
}

void print(QVRXprob prob, int msgtype, int msgcode, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    printLine(prob, nullptr, msgtype, msgcode, fmt, ap);
    va_end(ap);
}

void flush(QVRXprob prob)
{
    flushLine(prob, nullptr);
}

} // namespace qvrx

extern "C" {

int QVRX_ge_addcbmsghandler(QVRXcbmsghandler msghandler, void *context, int priority)
{
    if (msghandler == nullptr) return qvrx::failGlobal(QVRX_ERR_ARGUMENT, "QVRX_ge_addcbmsghandler: no handler");
    try {
        // The guard lives inside the try block, so the lock is already released when the catch
        // block reports the failure.
        std::lock_guard<std::mutex> hold(gHandlersLock);
        insertByPriority(gHandlers, GlobalHandler{msghandler, context, priority, gRegistrations++});
        return 0;
    } catch (...) {
        return qvrx::failGlobal(QVRX_ERR_MEMORY, "QVRX_ge_addcbmsghandler: out of memory");
    }
}

int QVRX_ge_removecbmsghandler(QVRXcbmsghandler msghandler, void *context)
{
    std::lock_guard<std::mutex> hold(gHandlersLock);
    gHandlers.erase(std::remove_if(gHandlers.begin(), gHandlers.end(),
                                   [&](const GlobalHandler &h) {
                                       // A null argument matches everything: a handler with a null
                                       // context removes all its registrations, and two nulls
                                       // empty the list. Matching nothing still returns 0.
                                       return (msghandler == nullptr || h.f == msghandler) &&
                                              (context == nullptr || h.context == context);
                                   }),
                    gHandlers.end());
    return 0;
}

int QVRXaddcbmessage(QVRXprob prob, QVRXcbmessage message, void *data, int priority)
{
    return qvrx::run(prob, "QVRXaddcbmessage", [&](const qvrx::Call &c) {
        if (message == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "no callback");
        qvrx::Messages &m = c.p.messages;
        insertByPriority(m.callbacks, qvrx::MessageCallback{message, data, priority, m.registrations++});
        return 0;
    });
}

int QVRXremovecbmessage(QVRXprob prob, QVRXcbmessage message, void *data)
{
    return qvrx::run(prob, "QVRXremovecbmessage", [&](const qvrx::Call &c) {
        auto &list = c.p.messages.callbacks;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const qvrx::MessageCallback &e) {
                                      // Null works as a wildcard here as well, so two nulls remove
                                      // every callback of this problem.
                                      return (message == nullptr || e.f == message) &&
                                             (data == nullptr || e.data == data);
                                  }),
                   list.end());
        return 0;
    });
}

int QVRXgetmessagestatus(QVRXprob prob, int msgcode, int *status)
{
    return qvrx::run(prob, "QVRXgetmessagestatus", [&](const qvrx::Call &c) {
        if (status == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "no result cell");
        // Reports the code's own status only; it can be 1 while the output control silences
        // everything.
        auto it = c.p.messages.status.find(msgcode);
        *status = it != c.p.messages.status.end() ? it->second : 1;
        return 0;
    });
}

int QVRXsetmessagestatus(QVRXprob prob, int msgcode, int status)
{
    return qvrx::change(prob, "QVRXsetmessagestatus", [&](const qvrx::Call &c) {
        if (status != 0 && status != 1) return c.fail(QVRX_ERR_ARGUMENT, "the status %d is neither 0 nor 1", status);
        // Switching on erases the entry instead of storing 1, so the map holds only the codes that
        // are off.
        if (status == 1) c.p.messages.status.erase(msgcode);
        else c.p.messages.status[msgcode] = 0;
        return 0;
    });
}

int QVRXsetlogfile(QVRXprob prob, const char *filename)
{
    return qvrx::change(prob, "QVRXsetlogfile", [&](const qvrx::Call &c) {
        if (filename == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "no file name");
        // The old log is given up before the new one is opened: an empty name thus ends logging,
        // and a failed open leaves the problem with no log.
        c.p.messages.log.reset();
        if (filename[0] == '\0') return 0;
        // Append mode keeps what the file already holds, so naming the same file again continues
        // it.
        std::FILE *f = std::fopen(filename, "a");
        if (f == nullptr) return c.fail(QVRX_ERR_FILE, "cannot open the log file \"%s\": %s", filename, std::strerror(errno));
        c.p.messages.log.reset(f);
        return 0;
    });
}

} /* extern "C" */
