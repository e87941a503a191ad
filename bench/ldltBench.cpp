/* ldltBench.cpp -- times the sparse LDL^T layer on the KKT matrices of a
 * 2-D grid problem: H the 5-point Laplacian of a g x g grid, g^2 / 2
 * constraint rows of three entries each, -1e-8 on their diagonal; order
 * 1.5 g^2, up to a million rows and more.
 *
 * The first table times the layer against the same factorization called
 * directly through MUMPS (same controls, same ordering), with METIS nested
 * dissection and with MUMPS's own ordering choice, and the layer with
 * SCOTCH on one thread: analysis, factorization
 * and solve times, the fill (entries of the factors), the inertia and the
 * relative residual of the solve. The second does the same for METIS and
 * SCOTCH on tridiagonal matrices. The third times the MUMPS and the dense
 * back-ends on small orders, where the dense one is chosen automatically.
 *
 * A fourth times the orderings on stars (one dense row).
 *
 *   ldltBench [maxRows [stars]]      (default 1100000; "stars": the fourth table only)
 */
#include "mumpsDirect.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "api/zlvContextLife.h"
#include "linalg/zlvLdltBackend.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

/* Mean seconds per call over at least one call and about budget seconds. */
template <class Fn>
double timed(double budget, Fn fn)
{
    const auto start = Clock::now();
    int calls = 0;
    double elapsed = 0.0;
    do {
        fn();
        calls++;
        elapsed = seconds(start);
    } while (elapsed < budget && calls < 100000);
    return elapsed / calls;
}

/* Upper triangle, 1-based compressed rows. */
struct Kkt {
    int32_t n = 0;
    std::vector<int64_t> rowStarts;
    std::vector<int32_t> cols;
    std::vector<double> vals;
    int64_t nnz() const { return static_cast<int64_t>(cols.size()); }
};

Kkt gridKkt(int g)
{
    const int nv = g * g, m = nv / 2;
    Kkt k;
    k.n = nv + m;
    k.rowStarts.push_back(1);
    /* Constraint row r touches variables base, base + 5, base + 10. */
    std::vector<std::vector<std::pair<int32_t, double>>> rowsOfVar(static_cast<size_t>(nv));
    for (int r = 0; r < m; r++) {
        const int base = static_cast<int>(static_cast<int64_t>(r) * nv / m);
        for (int t = 0; t < 3; t++)
            rowsOfVar[static_cast<size_t>((base + 5 * t) % nv)].push_back({nv + r + 1, 0.5 + 0.25 * ((r + t) % 5)});
    }
    for (int x = 0; x < g; x++)
        for (int y = 0; y < g; y++) {
            const int p = x * g + y;
            k.cols.push_back(p + 1);
            k.vals.push_back(4.0);
            if (y + 1 < g) k.cols.push_back(p + 2), k.vals.push_back(-1.0);
            if (x + 1 < g) k.cols.push_back(p + g + 1), k.vals.push_back(-1.0);
            for (const auto &e : rowsOfVar[static_cast<size_t>(p)]) k.cols.push_back(e.first), k.vals.push_back(e.second);
            k.rowStarts.push_back(k.nnz() + 1);
        }
    for (int r = 0; r < m; r++) {
        k.cols.push_back(nv + r + 1);
        k.vals.push_back(-1e-8);
        k.rowStarts.push_back(k.nnz() + 1);
    }
    return k;
}

/* The banded pattern of a chained problem without rows (the Hessian of
 * chained Rosenbrock plus barrier terms): tridiagonal, positive definite. */
Kkt chainKkt(int32_t n)
{
    Kkt k;
    k.n = n;
    k.rowStarts.push_back(1);
    for (int32_t i = 0; i < n; i++) {
        k.cols.push_back(i + 1);
        k.vals.push_back(400.0 + i % 7);
        if (i + 1 < n) k.cols.push_back(i + 2), k.vals.push_back(-40.0);
        k.rowStarts.push_back(k.nnz() + 1);
    }
    return k;
}

/* ||K x - b||_inf / ||b||_inf with K from its upper triangle. */
double residual(const Kkt &k, const std::vector<double> &x, const std::vector<double> &b)
{
    std::vector<double> r(b);
    for (int32_t i = 0; i < k.n; i++)
        for (int64_t p = k.rowStarts[i] - 1; p < k.rowStarts[i + 1] - 1; p++) {
            const int32_t j = k.cols[p] - 1;
            r[i] -= k.vals[p] * x[j];
            if (j != i) r[j] -= k.vals[p] * x[i];
        }
    double rn = 0.0, bn = 0.0;
    for (size_t i = 0; i < r.size(); i++) rn = std::fmax(rn, std::fabs(r[i])), bn = std::fmax(bn, std::fabs(b[i]));
    return rn / bn;
}

struct Row {
    double analyse = 0, factor = 0, refactor = 0, solve = 0, resid = 0;
    int64_t fill = 0, neg = -1, retries = 0, status = 0;
    bool ok = false;
};

void print(const Kkt &k, const char *path, const char *order, const Row &r)
{
    if (!r.ok) {
        std::printf("%9d %10lld  %-7s %-6s  failed with status %lld\n", k.n, static_cast<long long>(k.nnz()),
                    path, order, static_cast<long long>(r.status));
        return;
    }
    std::printf("%9d %10lld  %-7s %-6s %9.4f %9.4f %2lld %9.4f %9.5f %12lld %8lld %8.1e\n", k.n,
                static_cast<long long>(k.nnz()), path, order, r.analyse, r.factor,
                static_cast<long long>(r.retries), r.refactor, r.solve, static_cast<long long>(r.fill),
                static_cast<long long>(r.neg), r.resid);
}

Row runLayer(ZLV_context *ctx, const Kkt &k, int backend, int ordering, double budget)
{
    ZLV_ldlt_controls c;
    ldltDefaultControls(&c);
    c.backend = backend;
    c.ordering = ordering;
    ZLV_ldlt L;
    ZLV_ldlt_result res;
    ldltCreate(ctx, &L, &c);
    Row r;
    r.analyse = timed(budget, [&] { ldltAnalyse(ctx, &L, k.n, k.nnz(), k.rowStarts.data(), k.cols.data(), &res); });
    if (res.status >= 0) {
        /* The first factorization may grow the workspace (counted in "gr");
         * the time is that of the first one, as the barrier's first
         * iteration pays it. */
        const auto start = Clock::now();
        ldltFactor(ctx, &L, k.vals.data(), -1, &res);
        r.factor = seconds(start);
        r.retries = res.storageRetries;
        r.fill = res.factorEntries;
        r.neg = res.negEig;
        /* Later factorizations on the same analysis and workspace. */
        if (res.status >= 0) r.refactor = timed(budget, [&] { ldltFactor(ctx, &L, k.vals.data(), -1, &res); });
    }
    if (res.status >= 0) {
        const std::vector<double> b(static_cast<size_t>(k.n), 1.0);
        std::vector<double> x;
        r.solve = timed(budget, [&] { x = b; ldltSolve(ctx, &L, x.data(), &res); });
        r.resid = residual(k, x, b);
        r.ok = res.status >= 0;
    }
    r.status = res.status;
    ldltRelease(ctx, &L);
    return r;
}

/* The same factorization through MUMPS's own interface: the pattern
 * converted to coordinates and ordered inside the analysis time, as the
 * layer does, and nothing else. */
Row runDirect(ZLV_context *ctx, const Kkt &k, bool metis, double budget)
{
    DMUMPS_STRUC_C id;
    initMumpsLikeTheLayer(id);
    id.cntl[0] = 0.01;
    id.cntl[2] = -1e-20;
    std::vector<int32_t> irn, jcn, perm(static_cast<size_t>(k.n));
    Row r;
    r.analyse = timed(budget, [&] {
        irn.resize(static_cast<size_t>(k.nnz()));
        jcn = k.cols;
        for (int32_t i = 0; i < k.n; i++)
            for (int64_t p = k.rowStarts[i] - 1; p < k.rowStarts[i + 1] - 1; p++) irn[p] = i + 1;
        id.icntl[6] = 7;
        if (metis && ldltMetisOrder(ctx, k.n, k.nnz(), irn.data(), jcn.data(), perm.data()) == 0) {
            id.icntl[6] = 1;
            id.perm_in = perm.data();
        }
        id.n = k.n;
        id.nnz = k.nnz();
        id.irn = irn.data();
        id.jcn = jcn.data();
        id.job = 1;
        dmumps_c(&id);
    });
    bool ok = id.infog[0] >= 0;
    if (ok) {
        id.a = const_cast<double *>(k.vals.data());
        /* The layer's growth rule, so that both do the same work. */
        const auto start = Clock::now();
        for (;;) {
            id.job = 2;
            dmumps_c(&id);
            if (id.infog[0] != -8 && id.infog[0] != -9) break;
            id.icntl[13] = 25 + id.icntl[13] + (id.icntl[13] + 3) / 4;
            r.retries++;
        }
        r.factor = seconds(start);
        ok = id.infog[0] >= 0;
        if (ok) r.refactor = timed(budget, [&] { id.job = 2; dmumps_c(&id); });
        ok = ok && id.infog[0] >= 0;
        r.fill = id.infog[28] >= 0 ? id.infog[28] : -static_cast<int64_t>(id.infog[28]) * 1000000;
        r.neg = id.infog[11];
    }
    if (ok) {
        const std::vector<double> b(static_cast<size_t>(k.n), 1.0);
        std::vector<double> x;
        id.nrhs = 1;
        id.lrhs = k.n;
        r.solve = timed(budget, [&] {
            x = b;
            id.rhs = x.data();
            id.job = 3;
            dmumps_c(&id);
        });
        ok = id.infog[0] >= 0;
        r.resid = residual(k, x, b);
    }
    r.ok = ok;
    r.status = id.infog[0];
    id.job = -2;
    dmumps_c(&id);
    return r;
}

void largeSystems(ZLV_context *ctx, int64_t maxRows)
{
    std::printf("KKT of a g x g grid: layer vs direct MUMPS, METIS vs MUMPS's own ordering (seconds)\n"
                "factor: the first factorization, with \"gr\" workspace growths; refactor: the next ones\n");
    std::printf("%9s %10s  %-7s %-6s %9s %9s %2s %9s %9s %12s %8s %8s\n", "rows", "nnz", "path", "order",
                "analyse", "factor", "gr", "refactor", "solve", "factor nnz", "negEig", "residual");
    for (int g : {16, 32, 64, 128, 256, 512, 820, 1024}) {
        if (static_cast<int64_t>(g) * g * 3 / 2 > maxRows) break;
        const Kkt k = gridKkt(g);
        const double budget = k.n < 100000 ? 0.3 : 0.0;
        print(k, "layer", "metis", runLayer(ctx, k, ZLV_LDLT_MUMPS, ZLV_LDLT_ORDER_METIS, budget));
        print(k, "direct", "metis", runDirect(ctx, k, true, budget));
        print(k, "layer", "mumps", runLayer(ctx, k, ZLV_LDLT_MUMPS, ZLV_LDLT_ORDER_MUMPS, budget));
        print(k, "direct", "mumps", runDirect(ctx, k, false, budget));
        print(k, "layer", "scotch", runLayer(ctx, k, ZLV_LDLT_MUMPS, ZLV_LDLT_ORDER_SCOTCH, budget));
        std::fflush(stdout);
    }
}

/* Banded patterns: METIS leaves MUMPS about one tree node per row there,
 * SCOTCH hands it column blocks; the automatic choice takes SCOTCH from
 * ZLV_LDLT_SCOTCH_MIN_ROWS rows on. */
void chainSystems(ZLV_context *ctx, int64_t maxRows)
{
    std::printf("\nTridiagonal systems (chained problems without rows): METIS vs SCOTCH (seconds)\n");
    std::printf("%9s %10s  %-7s %-6s %9s %9s %2s %9s %9s %12s %8s %8s\n", "rows", "nnz", "path", "order",
                "analyse", "factor", "gr", "refactor", "solve", "factor nnz", "negEig", "residual");
    for (int32_t n : {10000, 100000, 1000000}) {
        if (n > maxRows) break;
        const Kkt k = chainKkt(n);
        const double budget = n < 100000 ? 0.3 : 0.0;
        print(k, "layer", "metis", runLayer(ctx, k, ZLV_LDLT_MUMPS, ZLV_LDLT_ORDER_METIS, budget));
        print(k, "layer", "scotch", runLayer(ctx, k, ZLV_LDLT_MUMPS, ZLV_LDLT_ORDER_SCOTCH, budget));
        std::fflush(stdout);
    }
}

/* The KKT matrix of one constraint over all variables: a diagonal bordered
 * by a dense row, a star. The dense row must be eliminated last. */
Kkt starKkt(int32_t n)
{
    Kkt k;
    k.n = n;
    k.rowStarts.push_back(1);
    for (int32_t i = 0; i < n; i++) {
        k.cols.push_back(i + 1);
        k.vals.push_back(i + 1 < n ? 2.0 + i % 5 : -1e-8);
        if (i + 1 < n) k.cols.push_back(n), k.vals.push_back(1.0);
        k.rowStarts.push_back(k.nnz() + 1);
    }
    return k;
}

void starSystems(ZLV_context *ctx, int64_t maxRows)
{
    std::printf("\nStars (one dense row): the automatic ordering, QAMD, AMD (to 10^5) and METIS (seconds)\n");
    std::printf("%9s %10s  %-7s %-6s %9s %9s %2s %9s %9s %12s %8s %8s\n", "rows", "nnz", "path", "order",
                "analyse", "factor", "gr", "refactor", "solve", "factor nnz", "negEig", "residual");
    for (int32_t n : {10000, 65537, 100000, 1000000}) {
        if (n > maxRows) break;
        const Kkt k = starKkt(n);
        const double budget = n < 100000 ? 0.3 : 0.0;
        print(k, "layer", "auto", runLayer(ctx, k, ZLV_LDLT_MUMPS, ZLV_LDLT_ORDER_AUTO, budget));
        print(k, "layer", "qamd", runLayer(ctx, k, ZLV_LDLT_MUMPS, ZLV_LDLT_ORDER_QAMD, budget));
        /* Plain AMD's analysis grows with the square of the dense row. */
        if (n <= 100000) print(k, "layer", "amd", runLayer(ctx, k, ZLV_LDLT_MUMPS, ZLV_LDLT_ORDER_AMD, budget));
        print(k, "layer", "metis", runLayer(ctx, k, ZLV_LDLT_MUMPS, ZLV_LDLT_ORDER_METIS, budget));
        std::fflush(stdout);
    }
}

/* Per call, in microseconds: an interior-point iteration factors once and
 * solves about twice; the analysis comes once per pattern. */
void smallSystems(ZLV_context *ctx)
{
    std::printf("\nSmall systems, layer per call (microseconds); step = factor + 2 solves\n");
    std::printf("%6s | %9s %9s %9s %9s | %9s %9s %9s %9s\n", "rows", "mumps ana", "factor", "solve",
                "step", "dense ana", "factor", "solve", "step");
    for (int g : {4, 6, 8, 10, 11, 12, 13, 14, 16, 18, 20}) {
        const Kkt k = gridKkt(g);
        const Row s = runLayer(ctx, k, ZLV_LDLT_MUMPS, ZLV_LDLT_ORDER_AUTO, 0.2);
        const Row d = runLayer(ctx, k, ZLV_LDLT_DENSE, ZLV_LDLT_ORDER_AUTO, 0.2);
        std::printf("%6d | %9.1f %9.1f %9.1f %9.1f | %9.1f %9.1f %9.1f %9.1f%s\n", k.n, 1e6 * s.analyse,
                    1e6 * s.refactor, 1e6 * s.solve, 1e6 * (s.refactor + 2 * s.solve), 1e6 * d.analyse,
                    1e6 * d.refactor, 1e6 * d.solve, 1e6 * (d.refactor + 2 * d.solve),
                    s.neg == d.neg ? "" : "  (inertia differs!)");
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char **argv)
{
    const int64_t maxRows = argc > 1 ? std::atoll(argv[1]) : 1100000;
    ZLV_context *ctx = ZLV_new();
    if (ctx == nullptr) return 1;
    if (argc > 2 && std::strcmp(argv[2], "stars") == 0) {
        starSystems(ctx, maxRows);
        ZLV_free(&ctx);
        return 0;
    }
    largeSystems(ctx, maxRows);
    chainSystems(ctx, maxRows);
    starSystems(ctx, maxRows);
    smallSystems(ctx);
    ZLV_free(&ctx);
    return 0;
}
