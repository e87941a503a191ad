/* zlvKrylov.cpp -- MINRES and SQMR. */
#include "linalg/zlvKrylov.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "linalg/zlvBlas.h"
#include "linalg/zlvSparse.h"
#include "linalg/zlvVector.h"

namespace {

/* The rounding level MINRES measures its tests against. */
constexpr double kMinresEps = 2.22e-16;

/* A block of work vectors freed on every way out. */
struct WorkBlock {
    double *p = nullptr;
    // At least one element is requested, so an empty system still asks for a block of nonzero
    // size.
    WorkBlock(ZLV_context *ctx, uint64_t count) { allocDoubleArray(ctx, &p, count > 0 ? count : 1); }
    ~WorkBlock() { freeDoubleArray(&p); }
    // A copy would hold the same p, and both destructors would free it.
    WorkBlock(const WorkBlock &) = delete;
    WorkBlock &operator=(const WorkBlock &) = delete;
};

/* y = A x for the symmetric matrix in compressed rows. */
struct CsrOperator {
    // Borrows the caller's arrays, which must outlive the operator. The casts below only fit the
    // non-const pointer fields of ZLV_csr_matrix.
    ZLV_csr_matrix A;
    CsrOperator(int32_t n, const double *values, const int32_t *cols, const int64_t *rowStarts)
    {
        A.nRows = n;
        A.nCols = n;
        A.rowStart = const_cast<int64_t *>(rowStarts);
        A.colIndex = const_cast<int32_t *>(cols);
        A.values = const_cast<double *>(values);
    }
    void apply(ZLV_context *ctx, const double *x, double *y) const { multiplyCsrVec(ctx, 0, &A, x, y); }
};

/* res = b - A x; returns its norm. */
double trueResidual(ZLV_context *ctx, const CsrOperator &op, int32_t n, const double *b,
                    const double *x, double *res)
{
    // res first holds A x and is then overwritten in place, so it must not overlap b or x.
    op.apply(ctx, x, res);
    for (int32_t i = 0; i < n; i++) res[i] = b[i] - res[i];
    return zlvDnrm2(ctx, n, res, 1);
}

bool sqmrConverged(const ZLV_sqmr_control *c, double rnorm, double tnorm)
{
    // Both tests are absolute, not relative to b. A positive rtol selects rnorm; the default rtol
    // of -1e-6 selects tnorm < 1e-6 instead.
    return c->rtol > 0.0 ? rnorm < c->rtol : tnorm < c->ttol;
}

/* One pass from the current x; returns its result. */
int sqmrPass(ZLV_context *ctx, ZLV_sqmr_control *c, const CsrOperator &op, int32_t n,
             const double *b, double *x, double *work)
{
    // Splits work into five vectors of length n: for n = 10 they start at 0, 10, 20, 30 and 40.
    // The 64-bit products keep the larger offsets from overflowing an int32_t.
    double *r = work, *q = work + n, *t = work + 2 * static_cast<int64_t>(n);
    double *d = work + 3 * static_cast<int64_t>(n), *res = work + 4 * static_cast<int64_t>(n);

    // The residual is formed anew from x, so a starting guess is honoured and a pass after a
    // breakdown continues from the x reached so far.
    double tau = trueResidual(ctx, op, n, b, x, r);
    if (c->printlevel >= 5)
        for (int32_t i = 0; i < n; i++) printMessage(ctx, "SQMR r[%d] = %23.16e\n", i, r[i]);
    if (c->printlevel > 1) printMessage(ctx, "SQMR: rnorm = tnorm = %e\n", tau);
    c->rnorm = tau;
    c->tnorm = tau;
    // While the tolerance in use is positive, a zero residual ends here, before theta would divide
    // by tau = 0.
    if (sqmrConverged(c, tau, tau)) return ZLV_SQMR_CONVERGED;

    zlvDcopy(ctx, n, r, 1, q, 1);
    double rho = zlvDdot(ctx, n, r, 1, q, 1);
    fillDoubleVector(ctx, n, 0.0, d, 1);
    double thetaOld = 0.0, beta = 0.0;
    for (;;) {
        // iter is reset in sqmr and not here, so the limit covers the steps of all passes
        // together.
        if (c->iter > c->max_iter) return ZLV_SQMR_ITERATION_LIMIT;
        op.apply(ctx, q, t);
        const double sigma = zlvDdot(ctx, n, q, 1, t, 1);
        // Tested before the division by sigma and before x changes, so this breakdown leaves x as
        // the last finished step left it.
        if (std::fabs(sigma) < c->sigma_tiny) {
            if (c->printlevel > 0) printMessage(ctx, "SQMR: sigma = %e below sigma_tiny = %e\n", sigma, c->sigma_tiny);
            c->sigma_breakdowns += 1;
            return ZLV_SQMR_SIGMA_BREAKDOWN;
        }
        const double alpha = rho / sigma;
        zlvDaxpy(ctx, n, -alpha, t, 1, r, 1);
        const double rNorm = zlvDnrm2(ctx, n, r, 1);
        // Quasi-minimal residual smoothing: with tau = 1 and rNorm = 0.75, theta is 0.75, cc is
        // 0.8 and tau drops to 0.6. The new tau exceeds neither the old one nor rNorm.
        const double theta = rNorm / tau;
        const double cc = 1.0 / std::sqrt(1.0 + theta * theta);
        tau = tau * theta * cc;
        const double c2 = cc * cc;
        // thetaOld is still the previous step's theta here. It is 0 in the first step of a pass,
        // which leaves d = c2 alpha q.
        zlvDscal(ctx, n, c2 * thetaOld * thetaOld, d, 1);
        zlvDaxpy(ctx, n, c2 * alpha, q, 1, d, 1);
        zlvDaxpy(ctx, n, 1.0, d, 1, x, 1);
        if (c->printlevel > 3)
            for (int32_t i = 0; i < n; i++) printMessage(ctx, "SQMR x[%d] = %23.16e\n", i, x[i]);

        // The true residual costs a second product with A per step, so it is formed only when rtol
        // decides convergence; otherwise rnorm is reported as 0.
        c->rnorm = c->rtol > 0.0 ? trueResidual(ctx, op, n, b, x, res) : 0.0;
        // r follows the steps alpha q while x moves along the smoothed d, so tnorm is in general
        // not the norm of b - A x.
        c->tnorm = rNorm;
        if (c->printlevel > 1)
            printMessage(ctx,
                         "SQMR: iter=%4d tau=%9.2e rho=%9.2e sigma=%9.2e alpha=%9.2e beta=%9.2e theta=%9.2e rnorm=%9.2e tnorm=%9.2e\n",
                         c->iter, tau, rho, sigma, alpha, beta, theta, c->rnorm, c->tnorm);
        // Convergence is tested before rho, so a tiny rho at an accepted solution does not count
        // as a breakdown.
        if (sqmrConverged(c, c->rnorm, c->tnorm)) return ZLV_SQMR_CONVERGED;
        // Guards the division by rho in beta. Unlike the sigma test it comes after the update of
        // x, so that step is kept.
        if (std::fabs(rho) < c->rho_tiny) {
            if (c->printlevel > 0) printMessage(ctx, "SQMR: rho = %e below rho_tiny = %e\n", rho, c->rho_tiny);
            c->rho_breakdowns += 1;
            return ZLV_SQMR_RHO_BREAKDOWN;
        }
        const double rhoNew = zlvDdot(ctx, n, r, 1, r, 1);
        beta = rhoNew / rho;
        zlvDscal(ctx, n, beta, q, 1);
        zlvDaxpy(ctx, n, 1.0, r, 1, q, 1);
        rho = rhoNew;
        thetaOld = theta;
        c->iter += 1;
    }
}

} // namespace

// Solves (A - shift I) x = b from x = 0. Each pass extends the Lanczos tridiagonal matrix by a
// column, reduces it with one plane rotation and moves x along w, so only a few vectors are kept.
// The caller supplies all work vectors, each of length n.
int minres(ZLV_context *ctx, const int32_t *n, const double *b, double *r1, double *r2,
           double *v, double *w, double *w1, double *w2, double *x, double *y,
           const int64_t *nnz, const double *values, const int32_t *rowIndices,
           const int32_t *colIndices, const int32_t *checkSymmetry, const int32_t *precondition,
           const double *shift, const int32_t *itnlim, const double *rtol, int32_t *istop,
           int32_t *itn, double *Anorm, double *Acond, double *rnorm, double *ynorm)
{
    /* The symmetry test would compare products the routine has not formed
     * at that point; A is symmetric by construction (one triangle), so the
     * flag has nothing to check. */
    (void)checkSymmetry;
    const int32_t N = *n;
    ZLV_coo_matrix A;
    A.nnz = *nnz;
    A.rowIndex = const_cast<int32_t *>(rowIndices);
    A.colIndex = const_cast<int32_t *>(colIndices);
    A.values = const_cast<double *>(values);

    fillDoubleVector(ctx, N, 0.0, x, 1);
    *istop = ZLV_MINRES_X_ZERO;
    *itn = 0;
    *Anorm = 0.0;
    *Acond = 0.0;
    *rnorm = 0.0;
    *ynorm = 0.0;
    if (*precondition != 0) {
        std::fputs("MINRES Preconditioner not implemented yet!", stdout);
        std::fflush(stdout);
        *istop = ZLV_MINRES_NO_PRECONDITIONER;
        return 0;
    }

    zlvDcopy(ctx, N, b, 1, y, 1);
    zlvDcopy(ctx, N, b, 1, r1, 1);
    double beta1 = zlvDdot(ctx, N, b, 1, b, 1);
    if (beta1 < 0.0) {
        *istop = ZLV_MINRES_NEGATIVE_BETA1;
        return 0;
    }
    // A zero b is solved by the zero x already set, and the scaling by 1 / beta below would divide
    // by zero.
    if (beta1 == 0.0) return 0;
    beta1 = std::sqrt(beta1);

    double oldb = 0.0, beta = beta1, dbar = 0.0, epsln = 0.0, phibar = beta1;
    double rhs1 = beta1, rhs2 = 0.0, tnorm2 = 0.0, gmax = 0.0, gmin = DBL_MAX;
    // These values make the first rotation neutral: with dbar = 0 the first pass gets delta = 0
    // and gbar = alfa.
    double cs = -1.0, sn = 0.0;
    fillDoubleVector(ctx, N, 0.0, w, 1);
    fillDoubleVector(ctx, N, 0.0, w2, 1);
    zlvDcopy(ctx, N, r1, 1, r2, 1);

    for (;;) {
        *itn += 1;
        // The loop needs ZLV_MINRES_X_ZERO to be 0, since any other value ends it. Reasons set
        // further down take effect here.
        if (*istop != 0) break;

        /* Lanczos step: v = y / beta, y = (A - shift I) v minus the two
         * previous directions. */
        zlvDcopy(ctx, N, y, 1, v, 1);
        zlvDscal(ctx, N, 1.0 / beta, v, 1);
        multiplyCooSymVec(ctx, 0, N, &A, v, y);
        zlvDaxpy(ctx, N, -*shift, v, 1, y, 1);
        // Skipped in the first pass, where there is no older direction and oldb is still 0.
        if (*itn >= 2) zlvDaxpy(ctx, N, -beta / oldb, r1, 1, y, 1);
        const double alfa = zlvDdot(ctx, N, v, 1, y, 1);
        // r2 is the unscaled v, so alfa / beta times r2 removes alfa v. The two copies after it
        // must run in this order, or r1 would lose the previous vector.
        zlvDaxpy(ctx, N, -alfa / beta, r2, 1, y, 1);
        zlvDcopy(ctx, N, r2, 1, r1, 1);
        zlvDcopy(ctx, N, y, 1, r2, 1);
        oldb = beta;
        // r2 was just copied from y, so this is the squared norm of y until the root is taken.
        beta = zlvDdot(ctx, N, r2, 1, y, 1);
        if (beta < 0.0) {
            *istop = ZLV_MINRES_NEGATIVE_BETA;
            break;
        }
        beta = std::sqrt(beta);
        tnorm2 += alfa * alfa + oldb * oldb + beta * beta;
        // The step is still completed, so x gets its update; the later tests are then skipped
        // because istop is already set.
        if (*itn == 1 && beta / beta1 <= 10.0 * kMinresEps) *istop = ZLV_MINRES_BETA2_ZERO;

        /* Previous rotation, then the next one. */
        const double oldeps = epsln;
        const double delta = cs * dbar + sn * alfa;
        const double gbar = sn * dbar - cs * alfa;
        epsln = sn * beta;
        dbar = -cs * beta;
        /* A zero gamma (alfa = beta = 0) would put infinities into x. */
        const double gamma = std::fmax(std::sqrt(gbar * gbar + beta * beta), kMinresEps);
        // With gbar = 3 and beta = 4, gamma is 5, cs 0.6 and sn 0.8: x takes 0.6 of phibar along w
        // and 0.8 remains as the residual estimate.
        cs = gbar / gamma;
        sn = beta / gamma;
        const double phi = cs * phibar;
        phibar = sn * phibar;

        /* w = (v - oldeps w1 - delta w2) / gamma, x += phi w. */
        const double denom = 1.0 / gamma;
        // The older directions shift down before w is overwritten; reversing the two copies would
        // lose w2.
        zlvDcopy(ctx, N, w2, 1, w1, 1);
        zlvDcopy(ctx, N, w, 1, w2, 1);
        for (int32_t i = 0; i < N; i++) w[i] = (v[i] - oldeps * w1[i] - delta * w2[i]) * denom;
        zlvDaxpy(ctx, N, phi, w, 1, x, 1);

        gmax = std::fmax(gmax, gamma);
        gmin = std::fmin(gmin, gamma);
        const double z = rhs1 / gamma;
        rhs1 = rhs2 - delta * z;
        rhs2 = -epsln * z;

        *Anorm = std::sqrt(tnorm2);
        *ynorm = zlvDnrm2(ctx, N, x, 1);
        // epsx is the rounding level of a product of size Anorm times ynorm; epsr scales the
        // caller's rtol in the same way, so rtol is relative to that product and not to b.
        const double epsx = *Anorm * *ynorm * kMinresEps;
        const double epsr = *Anorm * *ynorm * *rtol;
        *rnorm = phibar;
        *Acond = gmax / gmin;

        /* Later tests take precedence over earlier ones. */
        if (*istop == 0) {
            if (*itn >= *itnlim) *istop = ZLV_MINRES_ITERATION_LIMIT;
            // The limit is about 4.5e14, a tenth of the reciprocal of the rounding level.
            if (*Acond >= 0.1 / kMinresEps) *istop = ZLV_MINRES_ILL_CONDITIONED;
            if (epsx >= beta1) *istop = ZLV_MINRES_BETA1_SMALL;
            if (*rnorm <= epsx) *istop = ZLV_MINRES_EPS;
            if (*rnorm <= epsr) *istop = ZLV_MINRES_RTOL;
        }
    }
    return 0;
}

void setSqmrDefaults(ZLV_sqmr_control *control)
{
    control->printlevel = 0;
    control->max_iter = 1000;
    // A negative rtol turns the true residual test off, which saves its extra product in each
    // step.
    control->rtol = -1e-6;
    control->ttol = 1e-6;
    control->sigma_tiny = 1e-20;
    control->rho_tiny = 1e-20;
    control->max_sigma_breakdowns = 3;
    control->max_rho_breakdowns = 3;
}

int sqmr(ZLV_context *ctx, ZLV_sqmr_control *control, int32_t n, const double *values,
         const int32_t *colIndices, const int64_t *rowStarts, const double *b, double *x)
{
    control->iter = 0;
    control->sigma_breakdowns = 0;
    control->rho_breakdowns = 0;
    const uint64_t len = static_cast<uint64_t>(n > 0 ? n : 0);
    WorkBlock work(ctx, 5 * len);
    const CsrOperator op(n, values, colIndices, rowStarts);
    for (;;) {
        // Each repeat reuses the work block but rebuilds r, q and d from the current x, dropping
        // the direction that broke down.
        const int result = sqmrPass(ctx, control, op, n, b, x, work.p);
        const bool breakdown = result == ZLV_SQMR_SIGMA_BREAKDOWN || result == ZLV_SQMR_RHO_BREAKDOWN;
        // With the default limits of 3, two breakdowns of a kind are followed by a new pass and
        // the third is returned to the caller.
        if (breakdown && control->sigma_breakdowns < control->max_sigma_breakdowns &&
            control->rho_breakdowns < control->max_rho_breakdowns)
            continue;
        return result;
    }
}
