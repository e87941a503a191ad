/*
 * qvrxCallbacks.cpp -- the callbacks of a problem: registration in calling
 * order (descending priority, then registration order), removal, and the
 * firing the optimisations use. A registration may come from another
 * thread, or from a callback, while an optimisation fires: the lists are
 * read and changed under the problem's events lock, never held during a
 * call. The cells a callback's values are written back to, for the test
 * hook.
 */
#include <algorithm>

#include "problem/qvrxCallbacks.h"
#include "problem/qvrxControls.h"
#include "problem/qvrxProblem.h"

namespace {

// Keeps a problem's callback lists in calling order and lets them change while they are being
// fired. The exported pairs generated at the end pass a kind and a type-erased function to the add
// and remove helpers, which edit one list under the events lock. Firing takes a copy of that list,
// then asks before each call whether the entry is still there, so a removal takes effect at once
// while an addition waits for the next event. The order number given at registration is the
// identity that links the copy to the live list.
int addRegistration(QVRXprob prob, const char *fn, qvrx::CbKind kind, void (*f)(void), void *data, int priority)
{
    return qvrx::run(prob, fn, [&](const qvrx::Call &c) {
        if (f == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "no callback");
        if (qvrx::intControl(c.p, QVRX_ICTRL_TESTREFUSECB) == 1)
            return c.fail(QVRX_ERR_ARGUMENT, "the registration is refused (testrefusecallbacks is set)");
        qvrx::Events &e = c.p.events;
        std::lock_guard<std::mutex> hold(e.lock);
        auto &list = e.lists[kind];
        // The number is drawn under the lock and never reused within the problem, so the same
        // function and data registered twice stay two distinct entries.
        const qvrx::Registration r{f, data, priority, e.registrations++};
        // The strict comparison puts a newcomer behind its equals: with priorities 5, 3, 3 in the
        // list, a new 3 goes to the end and a new 4 goes between the 5 and the first 3.
        auto at = std::find_if(list.begin(), list.end(),
                               [&](const qvrx::Registration &x) { return x.priority < priority; });
        list.insert(at, r);
        return 0;
    });
}

/* NULL for the function or the data matches every registration. */
int removeRegistration(QVRXprob prob, const char *fn, qvrx::CbKind kind, void (*f)(void), void *data)
{
    return qvrx::run(prob, fn, [&](const qvrx::Call &c) {
        qvrx::Events &e = c.p.events;
        std::lock_guard<std::mutex> hold(e.lock);
        auto &list = e.lists[kind];
        // With both arguments NULL the whole list of this kind is emptied. When nothing matches,
        // the call still succeeds.
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const qvrx::Registration &r) {
                                      return (f == nullptr || r.f == f) && (data == nullptr || r.data == data);
                                  }),
                   list.end());
        return 0;
    });
}

} // namespace

namespace qvrx {

Events::~Events()
{
    // This body runs before the members are destroyed, so the stored objects still exist while
    // they are being forgotten.
    for (auto &bo : stored) forgetObject(bo.get());
}

std::vector<Registration> registrations(qvrx_problem &p, CbKind kind)
{
    std::lock_guard<std::mutex> hold(p.events.lock);
    // The copy is complete before the lock is released, so the caller can walk it while other
    // threads or the callbacks themselves edit the list.
    return p.events.lists[kind];
}

bool stillRegistered(qvrx_problem &p, CbKind kind, const Registration &r)
{
    std::lock_guard<std::mutex> hold(p.events.lock);
    const auto &list = p.events.lists[kind];
    // Comparing order rather than function and data means that an entry removed and added again
    // during an event counts as new and is not called from the old copy.
    return std::any_of(list.begin(), list.end(), [&](const Registration &x) { return x.order == r.order; });
}

int fireInt(qvrx_problem &p, CbKind kind, QVRXprob h)
{
    int result = 0;
    for (const Registration &r : registrations(p, kind)) {
        // The lock is taken and released inside this check. The mutex is not recursive, so holding
        // it over the call would block a callback that adds or removes registrations.
        if (!stillRegistered(p, kind, r)) continue;
        // The function was stored under a generic pointer type and must be cast back to its real
        // signature before it is called.
        const int v = reinterpret_cast<int (*)(QVRXprob, void *)>(r.f)(h, r.data);
        recordWriteback(p, QVRX_TESTWB_RESULT, v);
        // A nonzero value does not stop the loop: results 2, 0, 5, 0 call all four and return 5,
        // while the last value recorded is 0.
        if (v != 0) result = v;
    }
    return result;
}

void recordWriteback(qvrx_problem &p, int cell, double value)
{
    // Cell 0 and cells outside the array are ignored without a failure.
    if (cell > 0 && cell < QVRX_TESTWB_COUNT) p.run.writeback[cell] = value;
}

} // namespace qvrx

extern "C" {

// Each use defines an add and a remove function whose error prefix is built from the same word:
// bariteration gives QVRXaddcbbariteration and QVRXremovecbbariteration. The typed pointer
// QVRXcb##kind lets the C compiler check the caller's function before the cast erases its type.
#define QVRX_CALLBACK_BODIES(kind, KIND)                                                                         \
    int QVRXaddcb##kind(QVRXprob prob, QVRXcb##kind f, void *data, int priority)                                 \
    {                                                                                                            \
        return addRegistration(prob, "QVRXaddcb" #kind, qvrx::KIND, reinterpret_cast<void (*)(void)>(f), data,    \
                               priority);                                                                        \
    }                                                                                                            \
    int QVRXremovecb##kind(QVRXprob prob, QVRXcb##kind f, void *data)                                            \
    {                                                                                                            \
        return removeRegistration(prob, "QVRXremovecb" #kind, qvrx::KIND, reinterpret_cast<void (*)(void)>(f),   \
                                  data);                                                                         \
    }
QVRX_CALLBACK_BODIES(bariteration, CB_BARITERATION)
QVRX_CALLBACK_BODIES(barlog, CB_BARLOG)
QVRX_CALLBACK_BODIES(chgbranchobject, CB_CHGBRANCHOBJECT)
QVRX_CALLBACK_BODIES(cutlog, CB_CUTLOG)
QVRX_CALLBACK_BODIES(destroymt, CB_DESTROYMT)
QVRX_CALLBACK_BODIES(gapnotify, CB_GAPNOTIFY)
QVRX_CALLBACK_BODIES(miplog, CB_MIPLOG)
QVRX_CALLBACK_BODIES(infnode, CB_INFNODE)
QVRX_CALLBACK_BODIES(intsol, CB_INTSOL)
QVRX_CALLBACK_BODIES(lplog, CB_LPLOG)
QVRX_CALLBACK_BODIES(mipthread, CB_MIPTHREAD)
QVRX_CALLBACK_BODIES(newnode, CB_NEWNODE)
QVRX_CALLBACK_BODIES(nodecutoff, CB_NODECUTOFF)
QVRX_CALLBACK_BODIES(nodelpsolved, CB_NODELPSOLVED)
QVRX_CALLBACK_BODIES(optnode, CB_OPTNODE)
QVRX_CALLBACK_BODIES(preintsol, CB_PREINTSOL)
QVRX_CALLBACK_BODIES(prenode, CB_PRENODE)
QVRX_CALLBACK_BODIES(usersolnotify, CB_USERSOLNOTIFY)
QVRX_CALLBACK_BODIES(checktime, CB_CHECKTIME)
#undef QVRX_CALLBACK_BODIES

} /* extern "C" */
