/*
 * qvrxSolveFrame.cpp -- what every optimisation shares: one optimisation
 * per problem at a time (and the watch of a refusal for that reason),
 * interrupts from any thread, SIGINT turned into an interrupt while solves
 * run, the time limit, the BLAS's thread count, the stop checks Clp asks
 * at each iteration, and the test hooks (a sleep before the solve, a
 * thread of the solve's own). The refusals of changes and of whole reads
 * during a solve are the call frame's (problem/qvrxCallFrame.cpp).
 */
#include <signal.h>

#include <cmath>
#include <exception>
#include <limits>
#include <thread>

#include "ClpEventHandler.hpp"
#include "lp/qvrxLp.h"
#include "problem/qvrxControls.h"
#include "problem/qvrxMessages.h"
#include "problem/qvrxProblem.h"
#include "store/qvrxValueScreen.h"

namespace {

/* Clp asks at every iteration whether to go on. */
class StopEvents : public ClpEventHandler {
public:
    explicit StopEvents(qvrx_problem &p) : p_(&p) {}
    int event(Event whichEvent) override
    {
        if (whichEvent == endOfIteration && qvrx::stopNow(*p_)) return 0;
        return -1;
    }
    ClpEventHandler *clone() const override { return new StopEvents(*this); }

private:
    qvrx_problem *p_;
};

/* SIGINT while optimisations run. The handler only counts: a lock-free
 * atomic increment is all it may safely do. Each solve compares the count
 * with the one it saw when it started. */
std::atomic<uint64_t> gSigints{0};
static_assert(std::atomic<uint64_t>::is_always_lock_free, "the SIGINT count must be lock-free");

extern "C" void onSigint(int)
{
    gSigints.fetch_add(1, std::memory_order_relaxed);
}

std::mutex gSigLock;
int gSigDepth = 0;          /* optimisations running in the process */
bool gSigInstalled = false; /* our handler is in place */
struct sigaction gSigSaved;

/* Installs the handler when the first optimisation of the process starts
 * and puts the previous action back when the last one ends. A process that
 * ignores SIGINT keeps ignoring it; a handler someone else installed in the
 * meantime is left in place. */
class SigintScope {
public:
    SigintScope()
    {
        std::lock_guard<std::mutex> hold(gSigLock);
        if (gSigDepth++ > 0) return;
        struct sigaction current;
        if (sigaction(SIGINT, nullptr, &current) != 0) return;
        if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) return;
        struct sigaction ours;
        ours.sa_handler = onSigint;
        sigemptyset(&ours.sa_mask);
        ours.sa_flags = SA_RESTART;
        if (sigaction(SIGINT, &ours, nullptr) != 0) return;
        gSigSaved = current;
        gSigInstalled = true;
    }
    ~SigintScope()
    {
        std::lock_guard<std::mutex> hold(gSigLock);
        if (--gSigDepth > 0 || !gSigInstalled) return;
        gSigInstalled = false;
        struct sigaction current;
        if (sigaction(SIGINT, nullptr, &current) != 0) return;
        if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != onSigint) return;
        sigaction(SIGINT, &gSigSaved, nullptr);
    }
    SigintScope(const SigintScope &) = delete;
    SigintScope &operator=(const SigintScope &) = delete;
};

/* Marks the problem as being solved for the lifetime of the scope. The
 * mark is set under the store lock: while a change is under way, on any
 * thread (the optimisation may have been started from a callback of that
 * change), the optimisation is refused. */
class SolvingScope {
public:
    explicit SolvingScope(qvrx_problem &p) : p_(p)
    {
        /* Tried, never waited for: the holder may be waiting for a
         * callback, and that one for this caller. */
        std::unique_lock<std::recursive_mutex> hold(p.run.store, std::try_to_lock);
        elsewhere_ = !hold.owns_lock();
        changing_ = elsewhere_ || p.run.changing > 0;
        owner_ = !changing_ && !p.run.solving.exchange(true);
    }
    ~SolvingScope()
    {
        if (owner_) p_.run.solving.store(false);
    }
    bool owner() const { return owner_; }
    bool changing() const { return changing_; }
    /* The store is held by another thread (the recursive lock is only
     * refused to others). */
    bool elsewhere() const { return elsewhere_; }
    SolvingScope(const SolvingScope &) = delete;
    SolvingScope &operator=(const SolvingScope &) = delete;

private:
    qvrx_problem &p_;
    bool owner_ = false;
    bool changing_ = false;
    bool elsewhere_ = false;
};

/* The innermost RefusalWatch of the thread. */
thread_local qvrx::RefusalWatch *tWatch = nullptr;

/* The test hook's wait, one millisecond at a time so that an interrupt ends
 * it at once. */
void testSleep(qvrx_problem &p)
{
    const int64_t ms = qvrx::intControl(p, QVRX_ICTRL_TESTSLEEP);
    if (ms <= 0) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until && !qvrx::stopNow(p))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace

namespace qvrx {

RefusalWatch::RefusalWatch(const qvrx_problem &p) : p_(p), outer_(tWatch)
{
    tWatch = this;
}

RefusalWatch::~RefusalWatch()
{
    tWatch = outer_;
}

void RefusalWatch::mark(const qvrx_problem &p)
{
    if (tWatch != nullptr && &tWatch->p_ == &p) tWatch->refused_ = true;
}

bool stopNow(qvrx_problem &p)
{
    if (p.run.stopped) return true;
    if (p.run.interrupted.load(std::memory_order_acquire)) {
        p.stopStatus = p.run.reason.load(std::memory_order_relaxed);
    } else if (gSigints.load(std::memory_order_relaxed) != p.run.sigintMark) {
        p.stopStatus = QVRX_STOP_CTRLC;
    } else {
        if (p.run.maxSeconds == 0.0 || solveSeconds(p) < p.run.maxSeconds) return false;
        p.stopStatus = QVRX_STOP_TIMELIMIT;
    }
    p.run.stopped = true;
    return true;
}

void stopFor(qvrx_problem &p, int reason)
{
    if (p.run.stopped) return;
    p.stopStatus = reason;
    p.run.stopped = true;
}

double solveSeconds(const qvrx_problem &p)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - p.run.started).count();
}

EventScope::EventScope(ClpSimplex &lp, qvrx_problem &p) : lp_(lp)
{
    /* Every solve of the problem's data passes here first. */
    screenForClp(lp);
    StopEvents events(p);
    lp_.passInEventHandler(&events);
}

EventScope::~EventScope()
{
    /* A copy of the model must never carry a pointer to this problem. */
    ClpEventHandler plain;
    lp_.passInEventHandler(&plain);
}

int runSolve(const Call &c, const char *opening, const std::function<int()> &body)
{
    qvrx_problem &p = c.p;
    if (p.run.master != nullptr) return c.fail(QVRX_ERR_ARGUMENT, "a worker's copy of a problem is not optimised on its own");
    SolvingScope solving(p);
    if (solving.changing()) {
        if (solving.elsewhere()) RefusalWatch::mark(p);
        return c.fail(QVRX_ERR_ARGUMENT, "the problem is being changed; it cannot be optimised meanwhile");
    }
    if (!solving.owner()) {
        RefusalWatch::mark(p);
        return c.fail(QVRX_ERR_ARGUMENT, "the problem is being optimised already");
    }
    /* Every pending row and column reaches Clp here, on the calling
     * thread, so that no thread hands any over while the solve runs. */
    p.lp.commit();
    /* Unchecked mode stored whatever it was given: nothing of it that a
     * solver cannot take goes further. */
    if (int rc = screenStore(c)) return rc;
    p.run.interrupted.store(false);
    p.run.reason.store(0);
    p.run.stopped = false;
    p.stopStatus = 0;
    /* The count is read before the handler goes in: a SIGINT the moment
     * it is in place must stop this solve, not become its starting mark. */
    p.run.sigintMark = gSigints.load();
    SigintScope sigint;
    /* For the whole solve, on every thread it runs on (the search's
     * worker, the test hook's thread): the count is the process's. */
    BlasThreadScope blas(p);
    p.run.started = std::chrono::steady_clock::now();
    p.run.maxSeconds = std::fabs(static_cast<double>(intControl(p, QVRX_ICTRL_MAXTIME)));

    int rc = 0;
    std::exception_ptr failure;
    auto work = [&] {
        p.run.solver.store(std::this_thread::get_id());
        try {
            if (opening != nullptr) print(&p, 1, 10, "%s", opening);
            testSleep(p);
            rc = body();
        } catch (...) {
            failure = std::current_exception();
        }
        p.run.solver.store(std::thread::id());
    };
    if (intControl(p, QVRX_ICTRL_TESTTHREAD) == 1) {
        std::thread worker(work);
        const std::thread::id id = worker.get_id();
        worker.join();
        /* The failure the optimisation recorded there is the caller's. */
        if (rc != 0) adoptFailure(p.error, id);
    } else {
        work();
    }
    flush(&p);
    if (failure) std::rethrow_exception(failure);
    return rc;
}

} // namespace qvrx

extern "C" {

int QVRXinterrupt(QVRXprob prob, int reason)
{
    /* No lock and no store beyond the two atomics: this is called from
     * other threads and from callbacks while the solve runs. */
    if (prob == nullptr) return qvrx::failGlobal(QVRX_ERR_ARGUMENT, "QVRXinterrupt: the problem handle is NULL");
    prob = &qvrx::owner(*prob);
    prob->run.reason.store(reason, std::memory_order_relaxed);
    prob->run.interrupted.store(true, std::memory_order_release);
    return 0;
}

} /* extern "C" */
