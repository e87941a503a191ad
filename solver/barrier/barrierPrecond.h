/*
 * barrierPrecond.h -- the preconditioner of the projected CG iteration of
 * the tangential step (option cg_precond 1): an incomplete Cholesky factor L
 * of M = H + A_I' Sigma A_I over the variables (H the Hessian of the
 * internal Lagrangian, A_I the variable entries of the inequality and bound
 * rows, Sigma = diag(lambda / s) of those rows), and the projection onto
 * the equality rows E (equality and fixed-variable rows) through the dense
 * matrix G = E (L L')^-1 E', factored by QR with column pivoting.
 *
 * Applied to (r_x, r_s) it gives (z, A_I z / s) with z = (L L')^-1 (rho -
 * E' y), rho = r_x + (A_I / s)' r_s and y the minimum-norm solution of
 * G y = E (L L')^-1 rho; projected CG does the application.
 *
 * The preconditioner needs the variables of the internal problem first in
 * every primal vector with the slacks right after them, so it is off for a
 * barrier problem with cones, cone reformulations, penalty or relaxation
 * variables, and while the run solves the feasibility problem.
 */
#ifndef BARRIER_PRECOND_H
#define BARRIER_PRECOND_H

#include <stdint.h>

#include "context/zlvContext.h"

struct ZLV_cg_preconditioner;

/* 1 when projected CG of this run is to be preconditioned. */
int32_t preconditionerActive(const ZLV_context *ctx);
/* The patterns of the run (after the barrier Jacobian's structure exists).
 * 0, or the nonzero status of a sparse kernel (negative: invalid
 * structure). */
int preconditionerSetup(ZLV_context *ctx);
/* The values of M, its incomplete factor and the equality block at the
 * current iterate (barX, barLambda, pre_hess); sets barPrecondFactored. */
void preconditionerFactor(ZLV_context *ctx);
/* v (eqRows) = the minimum-norm solution y of G y = v. */
void preconditionerQRsolve(ZLV_context *ctx, double *v);
/* The record projected CG reads; 0 (and nothing filled) when the factors of
 * the current iterate cannot be used. */
int32_t preconditionerRecord(ZLV_context *ctx, struct ZLV_cg_preconditioner *out);
/* Releases every array of the preconditioner. */
void preconditionerFree(ZLV_context *ctx);

#endif /* BARRIER_PRECOND_H */
