/*
 * qvrxCallbacks.h -- the callbacks a problem's optimisations fire: the
 * registrations of one kind in calling order, and their calls
 * (problem/qvrxCallbacks.cpp), with the cells the test hook reads their
 * values back from.
 */
#ifndef QVRX_CALLBACKS_H
#define QVRX_CALLBACKS_H

#include <vector>

#include "problem/qvrxProblem.h"

namespace qvrx {

/* The registrations of one kind as they stand, in calling order. */
std::vector<Registration> registrations(qvrx_problem &p, CbKind kind);
/* Whether a registration is still in place: one removed by an earlier
 * callback of the same event is not called. */
bool stillRegistered(qvrx_problem &p, CbKind kind, const Registration &r);
/* Calls every registration of a kind of p's with the handle h (p itself,
 * or a worker's copy) and the further arguments. */
template <class F, class... A>
void fire(qvrx_problem &p, CbKind kind, QVRXprob h, A... args)
{
    for (const Registration &r : registrations(p, kind))
        if (stillRegistered(p, kind, r)) reinterpret_cast<F>(r.f)(h, r.data, args...);
}
/* The same for the kinds that return an int: the last nonzero result, else
 * 0; every result is written back for the test hook. */
int fireInt(qvrx_problem &p, CbKind kind, QVRXprob h);
/* A callback's value written back, for the test hook. */
void recordWriteback(qvrx_problem &p, int cell, double value);

} // namespace qvrx

#endif /* QVRX_CALLBACKS_H */
