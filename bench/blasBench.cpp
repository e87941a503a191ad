/* blasBench.cpp -- cost of the BLAS facade over direct CBLAS calls.
 *
 * Times zlvDgemm, zlvDgemv and zlvDdot with blasoption 1 (the linked CBLAS)
 * against the same cblas_ calls made directly, at several sizes, and prints
 * the ratio facade/direct. Usage: blasBench [seconds per size and routine]. */
#include <cblas.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "api/zelvio.h"
#include "context/zlvContext.h"
#include "linalg/zlvBlas.h"

namespace {

double budget = 1.0;

/* Seconds per call of each of two calls: runs them in turn several times,
 * each run repeating the call until it has used its share of the budget,
 * and keeps the best run of each, so that a passing load on the machine
 * hurts both sides alike. */
struct Pair {
    double first, second;
};

double oneRun(const std::function<void()> &call, double seconds)
{
    using Clock = std::chrono::steady_clock;
    long reps = 0;
    const auto start = Clock::now();
    double elapsed = 0.0;
    do {
        call();
        reps++;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < seconds);
    return elapsed / reps;
}

Pair timePerCall(const std::function<void()> &a, const std::function<void()> &b)
{
    const int runs = 5;
    Pair best = {1e300, 1e300};
    for (int run = 0; run < runs; run++) {
        best.first = std::min(best.first, oneRun(a, budget / (2 * runs)));
        best.second = std::min(best.second, oneRun(b, budget / (2 * runs)));
    }
    return best;
}

void report(const char *routine, int n, double facade, double direct)
{
    std::printf("%-6s n=%5d   facade %12.3e s   direct %12.3e s   ratio %6.3f\n", routine, n,
                facade, direct, facade / direct);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1) budget = std::atof(argv[1]) > 0 ? std::atof(argv[1]) : budget;

    ZLV_context *ctx = ZLV_new();
    if (ctx == nullptr) return 1;
    ctx->outlev = 0;
    ctx->blasoption = 1;
    loadBlasLibrary(ctx, &ctx->blasoption, ctx->blasoptionlib, &ctx->blasLoaded, &ctx->blasTable);

    for (int n : {10, 100, 1000, 100000}) {
        std::vector<double> x(n, 1.0 / 3.0), y(n, 0.25);
        volatile double sink = 0.0;
        const Pair t = timePerCall([&] { sink = sink + zlvDdot(ctx, n, x.data(), 1, y.data(), 1); },
                                   [&] { sink = sink + cblas_ddot(n, x.data(), 1, y.data(), 1); });
        report("ddot", n, t.first, t.second);
    }
    for (int n : {10, 100, 1000, 3000}) {
        std::vector<double> A(static_cast<size_t>(n) * n, 0.5), x(n, 1.0), y(n, 0.0);
        const double alpha = 1.0, beta = 0.0;
        const int one = 1;
        const Pair t = timePerCall(
            [&] { zlvDgemv(ctx, 1, &n, &n, &alpha, A.data(), &n, x.data(), &one, &beta, y.data(), &one); },
            [&] {
                cblas_dgemv(CblasColMajor, CblasNoTrans, n, n, alpha, A.data(), n, x.data(), 1, beta,
                            y.data(), 1);
            });
        report("dgemv", n, t.first, t.second);
    }
    for (int n : {10, 100, 300, 1000}) {
        std::vector<double> A(static_cast<size_t>(n) * n, 0.5), B(A), C(A.size(), 0.0);
        const double alpha = 1.0, beta = 0.0;
        const Pair t = timePerCall(
            [&] { zlvDgemm(ctx, 1, 1, &n, &n, &n, &alpha, A.data(), &n, B.data(), &n, &beta, C.data(), &n); },
            [&] {
                cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, n, n, n, alpha, A.data(), n,
                            B.data(), n, beta, C.data(), n);
            });
        report("dgemm", n, t.first, t.second);
    }

    freeBlasLibrary(&ctx->blasTable);
    ZLV_free(&ctx);
    return 0;
}
