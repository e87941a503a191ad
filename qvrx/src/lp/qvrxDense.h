/*
 * qvrxDense.h -- dense linear systems by elimination, for the small
 * systems of an active set: the exact finish of a convex QP
 * (lp/qvrxQpPolish.cpp) and the Newton steps of the successive linear
 * programming (nonlinear/nlSlp.cpp). lp/qvrxDense.cpp holds it.
 */
#ifndef QVRX_DENSE_H
#define QVRX_DENSE_H

#include <cstddef>
#include <vector>

namespace qvrx {

/* How solveDense() judges a pivot and finishes: a pivot no larger than
 * 1e-13 times the largest entry of K, or than 1e-13 times floor when that
 * is larger, makes the system singular (floor 0: a test relative to K
 * alone); refine adds one step of refinement against the residual. */
struct DenseSolve {
    double floor = 0.0;
    bool refine = true;
};

/* Solves K z = b in place (K dense, row-major, n x n) by elimination with
 * partial pivoting; false when K is singular, or the solution is not
 * finite. */
bool solveDense(const std::vector<double> &K, std::vector<double> &b, size_t n, DenseSolve how = DenseSolve());

} // namespace qvrx

#endif /* QVRX_DENSE_H */
