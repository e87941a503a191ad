/*
 * qvrxCallFrame.cpp -- what every call on a problem goes through: the
 * failures it records on the problem, the exceptions it turns into
 * failures, the checks of its usual arguments, and the refusals of a
 * change while the problem is optimised or changed on another thread, or
 * of a whole read of a model another thread optimises.
 */
#include <exception>
#include <limits>
#include <new>
#include <thread>

#include "CoinError.hpp"
#include "problem/qvrxProblem.h"

namespace {

/* The refusal of a query that copies or factorises p's whole model (c's
 * problem, or the source of a copy) while an optimisation of p works on it
 * on another thread: 0 when the query may go on. */
int refuseWholeReadDuringSolve(const qvrx::Call &c, const qvrx_problem &p)
{
    if (!p.run.solving.load() || p.run.solver.load() == std::this_thread::get_id()) return 0;
    return c.fail(QVRX_ERR_ARGUMENT,
                  "the problem is being optimised on another thread; its model cannot be copied or factorised until "
                  "the optimisation returns");
}

} // namespace

namespace qvrx {

int failProblem(QVRXprob prob, int code, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    recordFailure(prob != nullptr ? &prob->error : nullptr, code, fmt, ap);
    va_end(ap);
    return code;
}

int Call::fail(int code, const char *fmt, ...) const
{
    va_list ap;
    va_start(ap, fmt);
    std::string text;
    try {
        text = std::string(fn) + ": " + formatText(fmt, ap);
    } catch (...) {
        text = "out of memory";
    }
    va_end(ap);
    return failProblem(&p, code, "%s", text.c_str());
}

int failException(const Call &c)
{
    try {
        throw;
    } catch (const std::bad_alloc &) {
        return c.fail(QVRX_ERR_MEMORY, "out of memory");
    } catch (const CoinError &e) {
        return c.fail(QVRX_ERR_SOLVER, "%s", e.message().c_str());
    } catch (const std::exception &e) {
        return c.fail(QVRX_ERR_SOLVER, "%s", e.what());
    } catch (...) {
        return c.fail(QVRX_ERR_SOLVER, "internal error");
    }
}

int Call::needArray(const void *a, int64_t n, const char *what) const
{
    if (n > 0 && a == nullptr) return fail(QVRX_ERR_ARGUMENT, "%s is NULL", what);
    return 0;
}

int Call::checkCol(int j) const
{
    if (j < 0 || j >= cols())
        return fail(QVRX_ERR_ARGUMENT, "column %d is out of range (the problem has %d columns)", j, cols());
    return 0;
}

int Call::checkRow(int i) const
{
    if (i < 0 || i >= rows())
        return fail(QVRX_ERR_ARGUMENT, "row %d is out of range (the problem has %d rows)", i, rows());
    return 0;
}

int Call::checkCols(int n, const int idx[], bool allowMinusOne) const
{
    if (n < 0) return fail(QVRX_ERR_ARGUMENT, "negative count %d", n);
    if (int rc = needArray(idx, n, "the column index array")) return rc;
    for (int k = 0; k < n; ++k) {
        if (allowMinusOne && idx[k] == -1) continue;
        if (int rc = checkCol(idx[k])) return rc;
    }
    return 0;
}

int Call::checkRows(int n, const int idx[]) const
{
    if (n < 0) return fail(QVRX_ERR_ARGUMENT, "negative count %d", n);
    if (int rc = needArray(idx, n, "the row index array")) return rc;
    for (int k = 0; k < n; ++k)
        if (int rc = checkRow(idx[k])) return rc;
    return 0;
}

int Call::checkRange(int first, int last, int count, const char *what) const
{
    if (first < 0 || last >= count || first > last + 1)
        return fail(QVRX_ERR_ARGUMENT, "the range %d..%d of %ss is outside 0..%d", first, last, what, count - 1);
    return 0;
}

SolveState::SolveState()
{
    for (double &v : writeback) v = std::numeric_limits<double>::quiet_NaN();
}

bool beingOptimised(const qvrx_problem &p)
{
    if (p.run.solving.load()) return true;
    return p.run.master != nullptr && p.run.master->run.solving.load();
}

int refuseWhileOptimised(const Call &c)
{
    if (!beingOptimised(c.p)) return 0;
    return c.fail(QVRX_ERR_ARGUMENT, "the problem is being optimised; it cannot be changed until the optimisation returns");
}

int refuseChangedElsewhere(const Call &c)
{
    return c.fail(QVRX_ERR_ARGUMENT, "the problem is in use on another thread (a change, a copy or a whole read of its model); one change at a time");
}

int lockForWholeRead(const Call &c, qvrx_problem &p, std::unique_lock<std::recursive_mutex> &hold)
{
    if (int rc = refuseWholeReadDuringSolve(c, p)) return rc;
    /* The optimisation's own thread waits: the lock's other holders then
     * are changes on their way to a refusal. */
    if (p.run.solving.load() && p.run.solver.load() == std::this_thread::get_id()) {
        hold = std::unique_lock<std::recursive_mutex>(p.run.store);
        return 0;
    }
    hold = std::unique_lock<std::recursive_mutex>(p.run.store, std::try_to_lock);
    if (hold.owns_lock()) {
        /* An optimisation may have started between the check and the
         * lock: it marks itself under the lock, so it shows now. */
        if (int rc = refuseWholeReadDuringSolve(c, p)) {
            hold.unlock();
            return rc;
        }
        return 0;
    }
    return c.fail(QVRX_ERR_ARGUMENT, "the problem is in use on another thread (a change, a copy or a whole read of its model); it cannot be read whole now");
}

} // namespace qvrx
