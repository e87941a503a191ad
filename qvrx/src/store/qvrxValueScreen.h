/*
 * qvrxValueScreen.h -- what a value may be where the problem stores it,
 * and the screen of the store and of a Clp model before a solver sees
 * them (store/qvrxValueScreen.cpp tells why).
 */
#ifndef QVRX_VALUE_SCREEN_H
#define QVRX_VALUE_SCREEN_H

#include <cstdint>
#include <string>

#include "ClpSimplex.hpp"
#include "problem/qvrxProblem.h"

namespace qvrx {

/* Each returns 0 or the refusal recorded on c (nothing is refused in
 * unchecked mode); k names the item in the text. A coefficient (objective,
 * matrix, quadratic, cut) is a number strictly between -1e20 and 1e20
 * (isFinite); a value is any number; a bound is a number, a lower bound
 * ('L') not plus infinity and an upper bound ('U') not minus infinity ('B'
 * both); a row side is a right-hand side (and range) that some point
 * meets. */
bool boundOk(char type, double v);
int checkCoefficient(const Call &c, double v, const char *what, long long k);
int checkCoefficients(const Call &c, int64_t n, const double v[], const char *what);
int checkValue(const Call &c, double v, const char *what, long long k);
int checkValues(const Call &c, int64_t n, const double v[], const char *what);
int checkBound(const Call &c, char type, double v, long long k);
/* checkBound() whatever the mode: for a bound a solve is about to apply. */
int refuseBound(const Call &c, char type, double v, long long k);
int checkColumnBounds(const Call &c, int n, const double lb[], const double ub[]);
int checkRowSide(const Call &c, char type, double rhs, double range, long long row);
/* first: the index of the first row in the texts. */
int checkRowSides(const Call &c, int n, const char type[], const double rhs[], const double range[], int first);
/* What in a Clp model the simplex method cannot take ("" for nothing), and
 * the same as an exception before a solve: Clp ends the process on such
 * values. */
std::string clpRefusal(const ClpSimplex &lp);
void screenForClp(const ClpSimplex &lp);
/* What of the problem's store no solver may be given ("" for nothing):
 * the Clp model as clpRefusal() sees it, rows by their right-hand sides
 * and ranges, the objective's constant and quadratic terms, the limits of
 * semi-continuous and partially integer columns and the reference values
 * of sets. Whatever the mode, each optimisation refuses such a store
 * (screenStore(), QVRX_ERR_SOLVER) before a solver sees any of it. */
std::string storeRefusal(const qvrx_problem &p);
int screenStore(const Call &c);
/* The same for what the nonlinear solvers read of the store beside the
 * Clp model: quadratic rows, nonlinear coefficients, nonlinear variables
 * and distribution factors (the nonlinear component adds its multistart
 * jobs: nonlinearRefusal()). */
std::string nonlinearStoreRefusal(const qvrx_problem &p);
/* A refusal's text, formatted. */
std::string textOf(const char *fmt, ...) QVRX_PRINTF(1, 2);

} // namespace qvrx

#endif /* QVRX_VALUE_SCREEN_H */
