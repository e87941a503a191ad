/*
 * qvrxCore.h -- what every part of libqvrx stands on, knowing no problem:
 * the interface's infinity, failure texts (cut at 511 bytes) and the
 * last-error records objects keep, failures recorded in the global
 * environment, and the library's life (initialisation, checked mode, the
 * architecture-consistency switch, the registry of live objects).
 * core/qvrxLibrary.cpp holds it all.
 */
#ifndef QVRX_CORE_H
#define QVRX_CORE_H

#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qvrx.h"

#if defined(__GNUC__)
#define QVRX_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define QVRX_PRINTF(f, a)
#endif

namespace qvrx {

constexpr double kInfinity = QVRX_INFINITY;

/* Whether a bound or value is finite: Clp's own infinities are beyond
 * QVRX_INFINITY too. */
inline bool isFinite(double v)
{
    return v > -kInfinity && v < kInfinity;
}

/* The last error of one object: its code and its text (at most 511 bytes),
 * kept per thread. Threads that share an object each read back their own
 * last failure: a failure on one thread never replaces, or races with, the
 * text another thread is about to read. A thread with no failure of its
 * own on the object reads the newest of any thread's. */
class ErrorRecord {
public:
    ErrorRecord() = default;
    /* A copy holds the newest failure only; a move takes every thread's. */
    ErrorRecord(const ErrorRecord &other);
    ErrorRecord &operator=(const ErrorRecord &other);
    ErrorRecord(ErrorRecord &&other);
    ErrorRecord &operator=(ErrorRecord &&other);
    void set(int code, const std::string &text);
    int code() const;
    std::string text() const;
    /* Both at once, of the same failure. */
    void get(int &code, std::string &text) const;
    /* The newest failure recorded by thread from becomes this thread's
     * own: for work that ran on a thread of its own for the caller. */
    void adopt(std::thread::id from);

private:
    struct Entry {
        std::thread::id thread;
        uint64_t order = 0;
        int code = 0;
        std::string text;
    };
    const Entry *current() const;
    mutable std::mutex lock_;
    std::vector<Entry> entries_;
    uint64_t next_ = 0;
};

/* ---- Errors --------------------------------------------------------------- */
/* Format a text (cut at 511 bytes, never inside a UTF-8 character). */
std::string formatText(const char *fmt, va_list ap);
std::string cutText(std::string text);
/* Record the failure in the global environment; return code. */
int failGlobal(int code, const char *fmt, ...) QVRX_PRINTF(2, 3);
/* The same, and in rec too when it is not NULL: what the failures of each
 * kind of object (failProblem, failNonlinear, failBranch) come to. */
int recordFailure(ErrorRecord *rec, int code, const char *fmt, va_list ap);
/* The newest failure thread from recorded in rec and in the global
 * environment becomes this thread's in both. */
void adoptFailure(ErrorRecord &rec, std::thread::id from);
/* Copy a record's text into a caller's buffer of maxbytes bytes. */
void copyText(const std::string &text, char *buffer, int maxbytes);

/* ---- The library ---------------------------------------------------------- */
int checkInitialised();   /* 0 when initialised, else QVRX_ERR_NOTINIT */
bool checking();          /* QVRXsetcheckedmode(0) turns the value checks off */
bool archConsistent();    /* QVRX_ge_setarchconsistency(1) */
enum class Kind { Problem, Nonlinear, Branch };
void registerObject(const void *object, Kind kind);
void forgetObject(const void *object);

} // namespace qvrx

#endif /* QVRX_CORE_H */
