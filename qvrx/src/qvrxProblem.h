/*
 * qvrxProblem.h -- the problem record of libqvrx and what its source files
 * share. A problem owns one ClpSimplex, its controls and the quadratic
 * objective it was given.
 */
#ifndef QVRX_PROBLEM_H
#define QVRX_PROBLEM_H

#include <cstdint>
#include <memory>
#include <vector>

#include "ClpSimplex.hpp"
#include "qvrx.h"

struct QvrxControls {
    int64_t iterLimit = 2147483647;
    int64_t presolve = 1;
    int64_t maxTime = 0;       /* 0: no limit */
    int64_t defaultAlg = 1;
    int64_t outputLog = 1;
    double feasTol = 1e-6;
    double optimalityTol = 1e-6;
};

struct QvrxQuadEntry {
    int row, col;
    double value;
};

struct qvrx_problem {
    std::unique_ptr<ClpSimplex> lp;
    QvrxControls controls;
    std::vector<QvrxQuadEntry> quad;
    std::vector<char> rowType;  /* per row: 'E', 'G', 'L' or 'R' */
    std::vector<double> range;  /* per row: the range of an 'R' row */
    bool freshLoad = true;      /* no optimisation since the last load */
    int status = QVRX_LP_UNSTARTED;
    int64_t iterations = 0;
    double objective = 0.0;
};

namespace qvrx {

constexpr double kInfinity = 1e20;

/* A bound value of the interface as Clp takes it. */
double toClp(double v);
/* Row bounds of a row of type t with right-hand side rhs and range r. */
void rowBounds(char t, double rhs, double r, double &lo, double &up);
/* 0 when the library is initialised, else 2. */
int checkInitialised();
/* Argument checks are on unless QVRXsetcheckedmode(0). */
bool checking();
/* Every call runs through this: a Clp exception or an allocation failure
 * becomes code 4 or 3, never an exception through the C interface. */
template <class F>
int guarded(F &&body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return 3;
    } catch (...) {
        return 4;
    }
}

} // namespace qvrx

#endif /* QVRX_PROBLEM_H */
