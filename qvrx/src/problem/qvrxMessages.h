/*
 * qvrxMessages.h -- everything the library prints goes through print():
 * the problem's message callbacks and log file, then the global message
 * handlers (problem/qvrxMessages.cpp). A nonlinear problem's lines take
 * the same way, to its own message callback in place of the problem's
 * (nonlinear/nlProblem.h: printNonlinear).
 */
#ifndef QVRX_MESSAGES_H
#define QVRX_MESSAGES_H

#include <cstdarg>

#include "core/qvrxCore.h"

namespace qvrx {

/* Print one line of the problem (prob may be NULL for the environment):
 * the problem's callbacks and log file, then the global handlers. */
void print(QVRXprob prob, int msgtype, int msgcode, const char *fmt, ...) QVRX_PRINTF(4, 5);
void flush(QVRXprob prob);

/* Where the lines of a nonlinear problem go in place of the problem's
 * message callbacks: its own message callback f, when one is set. */
struct LineReceiver {
    QSLPprob slp;
    QSLPcbmessage f;
    void *data;
};
/* print() and flush() with the receiver to (NULL: the problem's own
 * callbacks). */
void printLine(QVRXprob prob, const LineReceiver *to, int msgtype, int msgcode, const char *fmt, va_list ap);
void flushLine(QVRXprob prob, const LineReceiver *to);

} // namespace qvrx

#endif /* QVRX_MESSAGES_H */
