/* kktBench.cpp -- times the interior-point KKT system on a 2-D grid
 * problem: n = g^2 variables with the 5-point Laplacian as Hessian, n/4
 * equality rows of three entries, n/4 inequality rows of two entries (one
 * slack each) and a lower bound on every variable (one bound row and slack
 * each). Formulation 1 keeps the bound rows (order 2.5 n, over a million
 * rows at g = 640), formulation 2 eliminates them (order 1.5 n).
 *
 * Per size and formulation: the KKT system's pattern set-up, assembly,
 * analysis, factorisation and solve (reduction, one solve, expansion),
 * the fill (entries of the factors) and the negative-eigenvalue count;
 * beside it the same assembled matrix factored directly through MUMPS with
 * the same METIS ordering and controls, so that the overhead of the system
 * and of the LDL^T layer under it shows.
 *
 *   kktBench [maxRows]      (default 1100000)
 */
#include "mumpsDirect.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "api/zlvContextLife.h"
#include "barrier/barrierLinsys.h"
#include "context/zlvTimers.h"
#include "linalg/zlvLdlt.h"
#include "linalg/zlvLdltBackend.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

/* The barrier state of the grid problem; the instance points into it. */
struct Grid {
    // P counts primal entries: n variables, then the inequality slacks, then the bound slacks. R
    // counts rows in the order equality, inequality, bound. For g = 64, n = 4096, P = 9216 and R =
    // 6144.
    int g = 0, n = 0, nEq = 0, nIneq = 0, nB = 0, P = 0, R = 0;
    std::vector<double> x, hess, jac, lambda, slackHess, slackRatio;
    std::vector<int32_t> hRows, hCols, jRow, jCol, boundVar, boundSide;

    // Appends to the vectors without clearing them, so it needs a freshly constructed Grid. The
    // context receives raw pointers into these vectors, which must neither grow nor be destroyed
    // until detach has run.
    void build(ZLV_context *ctx, int side)
    {
        g = side;
        n = g * g;
        nEq = n / 4;
        nIneq = n / 4;
        nB = n;
        P = n + nIneq + nB;
        R = nEq + nIneq + nB;
        for (int p = 0; p < n; p++) {
            // Only the diagonal and entries right of it are stored, with zero-based indices. The
            // off-diagonals of a full row sum to at most 4 in magnitude, so 4.01 keeps the Hessian
            // strictly diagonally dominant and hence positive definite.
            hRows.push_back(p), hCols.push_back(p), hess.push_back(4.01);
            // The last point of a grid line has no right neighbour: with g = 64, p = 63 is skipped
            // because 64 starts the next line.
            if ((p % g) + 1 < g) hRows.push_back(p), hCols.push_back(p + 1), hess.push_back(-1.0);
            if (p + g < n) hRows.push_back(p), hCols.push_back(p + g), hess.push_back(-1.0);
        }
        auto add = [&](int r, int c, double v) { jRow.push_back(r), jCol.push_back(c), jac.push_back(v); };
        // Row 0 gets columns 0, 5, 10 with values 0.5, 0.75, 1.0. The last row starts at column n
        // - 4, and the modulo wraps its other two to columns 1 and 6.
        for (int r = 0; r < nEq; r++)
            for (int t = 0; t < 3; t++) add(r, (4 * r + 5 * t) % n, 0.5 + 0.25 * ((r + t) % 5));
        const int64_t nnzEq = static_cast<int64_t>(jac.size());
        for (int r = 0; r < nIneq; r++) {
            add(nEq + r, (4 * r + 2) % n, 1.0);
            add(nEq + r, (4 * r + 3) % n, -0.5);
        }
        // Taken before the slack columns are added, so neither count includes them; only
        // barNnzBudget, the full length of jac, does.
        const int64_t nnzIneq = static_cast<int64_t>(jac.size()) - nnzEq;
        for (int j = 0; j < nB; j++) boundVar.push_back(j), boundSide.push_back(1), add(nEq + nIneq + j, j, 1.0);
        x.assign(static_cast<size_t>(P), 0.0);
        for (int i = 0; i < n; i++) x[static_cast<size_t>(i)] = 0.1 * (i % 7);
        // Slacks and multipliers start strictly positive (1 to 2 and 0.5 to 1.7), which keeps the
        // quotient s / z below finite.
        for (int k = 0; k < nIneq + nB; k++) x[static_cast<size_t>(n + k)] = 1.0 + 0.5 * (k % 3);
        lambda.assign(static_cast<size_t>(R), 0.0);
        for (int r = 0; r < R; r++) lambda[static_cast<size_t>(r)] = 0.5 + 0.3 * (r % 5);
        // The slack columns are scaled by the slack itself, hence -s and not -1. They come after
        // all structural entries, so the equality, inequality and bound entries stay contiguous at
        // the front of jac.
        for (int k = 0; k < nIneq; k++) add(nEq + k, n + k, -x[static_cast<size_t>(n + k)]);
        for (int j = 0; j < nB; j++) add(nEq + nIneq + j, n + nIneq + j, -x[static_cast<size_t>(n + nIneq + j)]);
        for (int k = 0; k < nIneq + nB; k++) {
            const int row = nEq + k; /* inequality rows, then the bound rows */
            const double s = x[static_cast<size_t>(n + k)], z = lambda[static_cast<size_t>(row)];
            // These match the scaled columns: eliminating a slack gives s^2 / (z s) = s / z. At g
            // = 64 and k = 1, s = 1.5 and z = 0.5, so the Hessian entry is 0.75 and the ratio 2.25
            // / 0.75 = 3.
            slackHess.push_back(z * s);
            slackRatio.push_back(s / z);
        }
        ZLV_barrier_state &b = ctx->bar;
        b = ZLV_barrier_state{};
        b.barNumVars = n;
        b.barPenaltyVarsEnd = n;
        b.barNumEqRows = nEq;
        b.barNumIneqRows = nIneq;
        b.barNumBoundRows = nB;
        b.barNumSlacks = nIneq + nB;
        b.barFirstFixedRow = nEq + nIneq;
        b.barNumRows = R;
        b.barNnzJeq = nnzEq;
        b.barNnzJineq = nnzIneq;
        b.barNnzBudget = static_cast<int64_t>(jac.size());
        // Pointers are taken only now, after the last push_back, since a later reallocation would
        // leave them dangling.
        b.barJac = jac.data();
        b.barJacRow = jRow.data();
        b.barJacCol = jCol.data();
        b.barBoundVar = boundVar.data();
        b.barBoundSide = boundSide.data();
        b.barLambda = lambda.data();
        b.barSlackHessDiag = slackHess.data();
        b.barSlackRatio = slackRatio.data();
        b.barMu = 0.1;
        ctx->barNumPrimal = P;
        ctx->barPrimalWork = x.data();
        ctx->pre_n = n;
        ctx->pre_m = nEq + nIneq;
        ctx->pre_nnzH = static_cast<int64_t>(hess.size());
        ctx->pre_hess = hess.data();
        ctx->pre_hessIndexRows = hRows.data();
        ctx->pre_hessIndexCols = hCols.data();
        ctx->hessoptInUse = 1;
        ctx->algorithmInUse = 1;
    }

    // The context outlives each Grid, so its pointers into the vectors are cleared here before the
    // vectors are destroyed.
    void detach(ZLV_context *ctx)
    {
        barrierKKTfree(ctx);
        barrierAUGfree(ctx);
        ctx->bar = ZLV_barrier_state{};
        ctx->barPrimalWork = nullptr;
        ctx->pre_hess = nullptr;
        ctx->pre_hessIndexRows = nullptr;
        ctx->pre_hessIndexCols = nullptr;
        ctx->pre_nnzH = 0;
    }
};

struct Times {
    // Times are in seconds. A neg of -1 and a NAN resid mean not measured; print shows the latter
    // as a dash.
    double setup = 0, assemble = 0, analyse = 0, factor = 0, refactor = 0, solve = 0;
    int64_t fill = 0, neg = -1;
    double resid = NAN;
    int status = 0;
};

/* The system's path; analysis and factorisation read from the timer slots
 * the system keeps with option debug 1. */
Times runSystem(ZLV_context *ctx, int formulation)
{
    Times t;
    ZLV_barrier_linsys &ls = ctx->lsys;
    ctx->linsolverInUse = ZLV_LINSOLVER_MA57;
    barrierResolveLinsolvers(ctx);
    // Set after the solvers are resolved and before sizing and set-up, which need to see the
    // formulation under test.
    ls.kkt.formulation = formulation;
    barrierLinsysStartRun(ctx);
    auto start = Clock::now();
    barrierKKTsizes(ctx);
    barrierKKTsetup(ctx);
    t.setup = seconds(start);
    // Replaces the back-end before the first factorisation, so that this path and runDirect both
    // factor with MUMPS.
    ls.kkt.ldlt->controls.backend = ZLV_LDLT_MUMPS;
    start = Clock::now();
    barrierKKTassemble(ctx, 1);
    t.assemble = seconds(start);
    ZLV_timer_block *tb = ctx->timers;
    // Cleared so that the slots hold the time of the next factor call alone: 17 is read as
    // analysis, 18 as factorisation.
    tb->wallTotal[17] = tb->wallTotal[18] = 0.0f;
    ctx->debug = 1;
    t.status = barrierKKTfactor(ctx, ctx->bar.barNumRows);
    t.analyse = tb->wallTotal[17];
    t.factor = tb->wallTotal[18];
    if (t.status == 0) {
        // The second round reuses the analysis, so only the factorisation slot is reset and read.
        tb->wallTotal[18] = 0.0f;
        barrierKKTassemble(ctx, 1);
        barrierKKTfactor(ctx, ctx->bar.barNumRows);
        t.refactor = tb->wallTotal[18];
    }
    ctx->debug = 0;
    t.fill = ls.kkt.factorEntries;
    t.neg = ls.kktNegEigenvalues;
    if (t.status == 0) {
        const int64_t N = static_cast<int64_t>(ctx->barNumPrimal) + ctx->bar.barNumRows;
        // The full right-hand side covers primal and dual parts, P + R entries, while w is one
        // allocation cut into three work arrays of the reduced order.
        std::vector<double> rhs(static_cast<size_t>(N), 1.0), outP(static_cast<size_t>(ctx->barNumPrimal)),
            outD(static_cast<size_t>(ctx->bar.barNumRows)), w(3 * static_cast<size_t>(ls.kkt.dim));
        start = Clock::now();
        t.status = barrierKKTsolve(ctx, outP.data(), outD.data(), rhs.data(), w.data(), w.data() + ls.kkt.dim,
                                   w.data() + 2 * ls.kkt.dim, 0, 0);
        t.solve = seconds(start);
        /* Residual of the reduced system for the reduced right-hand side. */
        std::vector<double> full(static_cast<size_t>(N), 1.0), red(static_cast<size_t>(ls.kkt.dim)),
            sol(static_cast<size_t>(ls.kkt.dim)), r(static_cast<size_t>(ls.kkt.dim));
        // The timed solve returns expanded steps, not the reduced solution, so the residual comes
        // from a separate untimed solve. That solve works in place, hence the copy of red into
        // sol.
        kktReduceRhs(ctx, full.data(), red.data());
        sol = red;
        ZLV_ldlt_result res;
        ldltSolve(ctx, ls.kkt.ldlt, sol.data(), &res);
        double nr = 0, nb = 0;
        kktResidual(ctx, red.data(), sol.data(), r.data());
        for (int32_t i = 0; i < ls.kkt.dim; i++) nr += r[static_cast<size_t>(i)] * r[static_cast<size_t>(i)],
                                                  nb += red[static_cast<size_t>(i)] * red[static_cast<size_t>(i)];
        // Relative to the right-hand side norm when that is at least 1, absolute below it, which
        // also avoids a division by zero.
        t.resid = std::sqrt(nr / std::max(nb, 1.0));
    }
    return t;
}

/* The assembled matrix through MUMPS's own interface, METIS ordering,
 * the system's pivot threshold and null-pivot control. */
Times runDirect(ZLV_context *ctx)
{
    // Reads the matrix that runSystem left assembled in the context, so it must run after
    // runSystem and before detach.
    const BarrierLinearSystem &sys = ctx->lsys.kkt;
    const int32_t n = sys.dim;
    const int64_t nnz = sys.nnz;
    Times t;
    DMUMPS_STRUC_C id;
    initMumpsLikeTheLayer(id);
    id.icntl[34] = 0; /* ICNTL(35) */
    id.cntl[0] = sys.pivotTol;
    // A negative CNTL(3) makes MUMPS take its magnitude as an absolute threshold instead of
    // scaling it by the matrix norm.
    id.cntl[2] = -sys.ldlt->controls.nullPivotTol;
    std::vector<int32_t> irn(static_cast<size_t>(nnz)), jcn(sys.colIndex, sys.colIndex + nnz),
        perm(static_cast<size_t>(n));
    auto start = Clock::now();
    // Expands the one-based row starts into one row index per entry: starts 1, 4 give entries 0 to
    // 2 the row 1. This and the ordering count as analysis time.
    for (int32_t i = 0; i < n; i++)
        for (int64_t p = sys.rowStarts[i] - 1; p < sys.rowStarts[i + 1] - 1; p++) irn[static_cast<size_t>(p)] = i + 1;
    // MUMPS's automatic choice is the fallback; the METIS permutation replaces it only when
    // ldltMetisOrder returns 0.
    id.icntl[6] = 7;
    if (ldltMetisOrder(ctx, n, nnz, irn.data(), jcn.data(), perm.data()) == 0) {
        id.icntl[6] = 1;
        id.perm_in = perm.data();
    }
    id.n = n;
    id.nnz = nnz;
    id.irn = irn.data();
    id.jcn = jcn.data();
    id.job = 1;
    dmumps_c(&id);
    t.analyse = seconds(start);
    bool ok = id.infog[0] >= 0;
    if (ok) {
        id.a = sys.values;
        start = Clock::now();
        for (;;) {
            id.job = 2;
            dmumps_c(&id);
            if (id.infog[0] != -8 && id.infog[0] != -9) break;
            // Codes -8 and -9 report too little workspace, so ICNTL(14), a percentage, grows and
            // the factorisation repeats: 20 becomes 50, then 88. The failed attempts count in the
            // factor time.
            id.icntl[13] = 25 + id.icntl[13] + (id.icntl[13] + 3) / 4;
        }
        t.factor = seconds(start);
        ok = id.infog[0] >= 0;
        if (ok) {
            start = Clock::now();
            id.job = 2;
            dmumps_c(&id);
            t.refactor = seconds(start);
        }
        // MUMPS reports large counts negated in millions: -12 means 12,000,000 entries.
        t.fill = id.infog[28] >= 0 ? id.infog[28] : -static_cast<int64_t>(id.infog[28]) * 1000000;
        t.neg = id.infog[11];
    }
    if (ok) {
        // MUMPS overwrites b with the solution. Only the bare solve is timed here, whereas the
        // system's time includes reduction and expansion.
        std::vector<double> b(static_cast<size_t>(n), 1.0);
        id.nrhs = 1;
        id.lrhs = n;
        id.rhs = b.data();
        start = Clock::now();
        id.job = 3;
        dmumps_c(&id);
        t.solve = seconds(start);
    }
    // Saved before the terminating call, which reuses the same structure and its status array.
    t.status = static_cast<int>(id.infog[0]);
    id.job = -2;
    dmumps_c(&id);
    return t;
}

void print(int formulation, const Grid &g, const BarrierLinearSystem &sys, const char *path, const Times &t)
{
    char resid[16] = "        -";
    if (!std::isnan(t.resid)) std::snprintf(resid, sizeof resid, "%9.1e", t.resid);
    std::printf("%2d %5d %9d %10lld  %-6s %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %12lld %8lld %s %s\n", formulation,
                g.g, sys.dim, static_cast<long long>(sys.nnz), path, t.setup, t.assemble, t.analyse, t.factor,
                t.refactor, t.solve, static_cast<long long>(t.fill), static_cast<long long>(t.neg), resid,
                t.status == 0 ? "" : "FAILED");
}

} // namespace

int main(int argc, char **argv)
{
    const int64_t maxRows = argc > 1 ? std::atoll(argv[1]) : 1100000;
    ZLV_context *ctx = ZLV_new();
    if (ctx == nullptr) return 1;
    std::printf("KKT system of a g x g grid problem (seconds): the system (set-up, assembly, analysis,\n"
                "factorisation, refactorisation, solve with reduction and expansion) beside the same\n"
                "matrix factored directly through MUMPS (METIS ordering, same controls)\n");
    std::printf("%2s %5s %9s %10s  %-6s %8s %8s %8s %8s %8s %8s %12s %8s %9s\n", "f", "g", "rows", "nnz", "path",
                "setup", "assemble", "analyse", "factor", "refactor", "solve", "factor nnz", "negEig", "residual");
    for (int side : {64, 128, 256, 512, 640}) {
        for (int formulation : {2, 1}) {
            // Multiplying before halving keeps the count exact: side 640 gives 1,024,000 rows for
            // formulation 1 and 614,400 for formulation 2.
            const int64_t rows = static_cast<int64_t>(side) * side * (formulation == 1 ? 5 : 3) / 2;
            // Skips instead of stopping because the row counts do not rise steadily: a limit of
            // 620,000 drops side 512 in formulation 1 (655,360) yet admits side 640 in formulation
            // 2.
            if (rows > maxRows) continue;
            Grid grid;
            grid.build(ctx, side);
            const Times sys = runSystem(ctx, formulation);
            print(formulation, grid, ctx->lsys.kkt, "system", sys);
            const Times direct = runDirect(ctx);
            print(formulation, grid, ctx->lsys.kkt, "direct", direct);
            std::fflush(stdout);
            grid.detach(ctx);
        }
    }
    ZLV_free(&ctx);
    return 0;
}
