/*
 * qvrxBlasThreads.cpp -- the BLAS's thread count while solves run: each
 * solve asks for the count of its threads control, and the count in force
 * before the first of them comes back when the last one ends.
 *
 * Clp's LU factorisation hands its dense part to LAPACK, which is
 * OpenBLAS here. Left at its own count (one thread per processor),
 * OpenBLAS wakes its pool for each such call, and the pool spins between
 * calls: a dual simplex solve of a dense LP took twice its wall time in
 * CPU time, the half of it in sched_yield on threads the caller never
 * asked for. OpenBLAS's thread controls are found at run time, so that a
 * BLAS without them (the reference BLAS, another vendor's) changes
 * nothing. Its count is one for the whole process: while solves with
 * different counts overlap, the smallest of them is in force, so that no
 * solve runs on more threads than its control allows.
 */
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <set>

#include "lp/qvrxLp.h"
#include "problem/qvrxControls.h"

namespace {

using SetThreads = void (*)(int);
using GetInt = int (*)(void);

struct BlasControls {
    SetThreads set = nullptr;
    GetInt get = nullptr;
    GetInt processors = nullptr;
};

template <class F>
F symbol(void *scope, const char *name)
{
    return reinterpret_cast<F>(dlsym(scope, name));
}

BlasControls lookUp(void *scope)
{
    BlasControls b;
    b.set = symbol<SetThreads>(scope, "openblas_set_num_threads");
    b.get = symbol<GetInt>(scope, "openblas_get_num_threads");
    b.processors = symbol<GetInt>(scope, "openblas_get_num_procs");
    return b;
}

/* The BLAS Clp was linked with is among this library's dependencies, which
 * the default scope searches from here even when a program loaded this
 * library on its own (RTLD_LOCAL). Failing that, an OpenBLAS the process
 * already holds; none is ever loaded for this. */
BlasControls findControls()
{
    BlasControls b = lookUp(RTLD_DEFAULT);
    if (b.set != nullptr && b.get != nullptr) return b;
    /* RTLD_NOLOAD takes a reference to a library already there, which is
     * kept: the functions must stay valid. */
    if (void *lib = dlopen("libopenblas.so.0", RTLD_LAZY | RTLD_NOLOAD)) {
        b = lookUp(lib);
        if (b.set != nullptr && b.get != nullptr) return b;
    }
    return BlasControls();
}

const BlasControls &controls()
{
    static const BlasControls b = findControls();
    return b;
}

std::mutex gLock;
std::multiset<int> gRunning; /* the counts of the solves under way */
int gBefore = 0;             /* the count in force when the first of them began */

/* Called with gLock held. */
void applyCount()
{
    const BlasControls &b = controls();
    const int want = gRunning.empty() ? gBefore : *gRunning.begin();
    if (want >= 1 && b.get() != want) b.set(want);
}

} // namespace

namespace qvrx {

int blasThreadsFor(int64_t threads)
{
    /* Below 2 the control means one thread, as for the search; more BLAS
     * threads than processors only take turns on them. */
    const int64_t processors =
        controls().processors != nullptr ? std::max(1, controls().processors()) : std::max<int64_t>(threads, 1);
    return static_cast<int>(std::clamp<int64_t>(threads, 1, processors));
}

BlasThreadScope::BlasThreadScope(const qvrx_problem &p)
{
    if (controls().set == nullptr) return;
    count_ = blasThreadsFor(intControl(p, QVRX_ICTRL_THREADS));
    std::lock_guard<std::mutex> hold(gLock);
    if (gRunning.empty()) gBefore = controls().get();
    gRunning.insert(count_);
    applyCount();
}

BlasThreadScope::~BlasThreadScope()
{
    if (count_ == 0) return;
    std::lock_guard<std::mutex> hold(gLock);
    gRunning.erase(gRunning.find(count_));
    applyCount();
}

} // namespace qvrx
