/*
 * qvrxIisState.h -- the results of the last infeasibility analysis of a
 * problem: the irreducible infeasible subsystems found so far. Plain
 * data, held by value in the problem record; analysis/qvrxIis.cpp fills
 * it, and a new load of the problem forgets it.
 */
#ifndef QVRX_IIS_STATE_H
#define QVRX_IIS_STATE_H

#include <vector>

namespace qvrx {

/* One member of an infeasible subsystem: a row, or one bound ('L' or 'U')
 * of a column. A row's type is the side that takes part ('L', 'G' or 'E').
 * multiplier: the member's multiplier at the subsystem's point of least
 * violation; isolation -1 unknown, 1 when the rest of the problem is
 * feasible together with the member, 0 otherwise. */
struct IisMember {
    bool row = true;
    int index = 0;
    char type = 0;
    double multiplier = 0.0;
    char isolation = -1;
};

struct Iis {
    std::vector<IisMember> members; /* rows and bounds in the problem's order */
    bool irreducible = true;
    double sumInfeas = 0.0;         /* least total violation of the members */
    int numInfeas = 0;              /* members violated at that point */
};

/* The results of the last infeasibility analysis, of a problem of rows x
 * cols; exhausted when no further subsystem exists. */
struct IisStore {
    std::vector<Iis> found;
    bool started = false;
    bool exhausted = false;
    int rows = -1, cols = -1;
    double sumInfeas = 0.0; /* of the whole problem */
    int numInfeas = 0;
};

} // namespace qvrx

#endif /* QVRX_IIS_STATE_H */
