/*
 * qvrxLibrary.cpp -- the library's life (counted initialisations, the
 * checked mode) and the problems' life (create, destroy, copy).
 */
#include <mutex>

#include "qvrxProblem.h"

namespace {

// Guards the two variables below; the functions here that read or write them hold it, so callers
// may sit on different threads.
std::mutex gLock;
int gInitCount = 0;
int gChecked = 1;

} // namespace

namespace qvrx {

double toClp(double v)
{
    // Anything at or beyond 1e20 in size becomes Clp's own infinity, so 5e20 means no bound rather
    // than a huge finite one.
    if (v >= kInfinity) return COIN_DBL_MAX;
    if (v <= -kInfinity) return -COIN_DBL_MAX;
    return v;
}

int checkInitialised()
{
    std::lock_guard<std::mutex> hold(gLock);
    return gInitCount > 0 ? 0 : 2;
}

bool checking()
{
    std::lock_guard<std::mutex> hold(gLock);
    return gChecked != 0;
}

} // namespace qvrx

extern "C" {

int QVRXinit(const char *)
{
    std::lock_guard<std::mutex> hold(gLock);
    ++gInitCount;
    return 0;
}

int QVRXfree(void)
{
    std::lock_guard<std::mutex> hold(gLock);
    // An unmatched free reports 2 and leaves the count at zero instead of letting it go negative.
    if (gInitCount == 0) return 2;
    --gInitCount;
    return 0;
}

int QVRXsetcheckedmode(int mode)
{
    std::lock_guard<std::mutex> hold(gLock);
    gChecked = mode != 0 ? 1 : 0;
    return 0;
}

int QVRXcreateprob(QVRXprob *prob)
{
    if (prob == nullptr) return 1;
    *prob = nullptr;
    if (int rc = qvrx::checkInitialised()) return rc;
    return qvrx::guarded([&] {
        // The handle is given out only once the solver exists; an exception before that frees the
        // record and leaves *prob null.
        auto p = std::make_unique<qvrx_problem>();
        p->lp = std::make_unique<ClpSimplex>();
        p->lp->setLogLevel(0);
        *prob = p.release();
        return 0;
    });
}

int QVRXdestroyprob(QVRXprob prob)
{
    if (prob == nullptr) return 1;
    delete prob;
    return 0;
}

int QVRXcopyprob(QVRXprob dst, QVRXprob src, const char *)
{
    if (dst == nullptr || src == nullptr) return 1;
    if (dst == src) return 0;
    return qvrx::guarded([&] {
        // The solver is cloned before dst changes, so an exception from the clone leaves dst as it
        // was. Controls stay dst's own; QVRXcopycontrols copies those.
        auto copy = std::make_unique<ClpSimplex>(*src->lp);
        dst->lp = std::move(copy);
        dst->quad = src->quad;
        dst->rowType = src->rowType;
        dst->range = src->range;
        dst->freshLoad = src->freshLoad;
        dst->status = src->status;
        dst->iterations = src->iterations;
        dst->objective = src->objective;
        return 0;
    });
}

int QVRXcopycontrols(QVRXprob dst, QVRXprob src)
{
    if (dst == nullptr || src == nullptr) return 1;
    dst->controls = src->controls;
    return 0;
}

} /* extern "C" */
