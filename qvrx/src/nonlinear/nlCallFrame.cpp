/*
 * nlCallFrame.cpp -- what every call on a nonlinear problem shares: the
 * failures it records on the nonlinear problem, its lines (to its own
 * message callback when it has one, else the problem's), the refusal of a
 * change while the problem is optimised, the values it refuses where it
 * stores them and before a nonlinear solver starts, and the forgetting of
 * its last result, which the store's clearResults() calls through the
 * registration below.
 */
#include <cmath>
#include <cstdarg>
#include <string>

#include "nonlinear/nlProblem.h"
#include "problem/qvrxMessages.h"
#include "store/qvrxStore.h"
#include "store/qvrxValueScreen.h"

namespace {

void forgetResult(qslp_problem &slp)
{
    /* Every answer describes the last optimisation that ran, so a new one
     * forgets what the nonlinear component found before. */
    slp.result = qvrx::NlResult();
}

[[maybe_unused]] const bool kForgetRegistered = (qvrx::registerNonlinearForget(forgetResult), true);

} // namespace

namespace qvrx {

int failNonlinear(QSLPprob slp, int code, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    recordFailure(slp != nullptr ? &slp->error : nullptr, code, fmt, ap);
    va_end(ap);
    return code;
}

void printNonlinear(qslp_problem &slp, int msgtype, int msgcode, const char *fmt, ...)
{
    const LineReceiver to{&slp, slp.message, slp.messageData};
    va_list ap;
    va_start(ap, fmt);
    printLine(slp.prob, &to, msgtype, msgcode, fmt, ap);
    va_end(ap);
}

void flushNonlinear(qslp_problem &slp)
{
    const LineReceiver to{&slp, slp.message, slp.messageData};
    flushLine(slp.prob, &to);
}

int refusedWhileOptimised(QSLPprob slp, const char *fn)
{
    return failNonlinear(slp, QVRX_ERR_ARGUMENT,
                         "%s: the problem is being optimised; it cannot be changed until the optimisation returns", fn);
}

int checkNonlinearValues(QSLPprob slp, const char *fn, int64_t n, const double v[], const char *what)
{
    if (v == nullptr) return 0;
    for (int64_t k = 0; k < n; ++k)
        if (std::isnan(v[k]) && checking())
            return failNonlinear(slp, QVRX_ERR_ARGUMENT, "%s: %s %lld is not a number", fn, what, static_cast<long long>(k));
    return 0;
}

std::string nonlinearRefusal(const qvrx_problem &p, const qslp_problem &slp)
{
    std::string why = nonlinearStoreRefusal(p);
    if (!why.empty()) return why;
    for (size_t k = 0; k < slp.jobs.size(); ++k) {
        const MsJob &job = slp.jobs[k];
        for (size_t v = 0; v < job.ivvals.size(); ++v)
            if (std::isnan(job.ivvals[v]))
                return textOf("start value %zu of multistart job %zu (%s) is not a number", v, k,
                              job.description.c_str());
        for (size_t v = 0; v < job.dblVals.size(); ++v)
            if (std::isnan(job.dblVals[v]))
                return textOf("control value %zu of multistart job %zu (%s) is not a number", v, k,
                              job.description.c_str());
    }
    return std::string();
}

} // namespace qvrx
