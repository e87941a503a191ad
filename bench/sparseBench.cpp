/* sparseBench.cpp -- times the sparse products and the A^T D A layer on
 * random sparse matrices of up to a million entries. Beside each result it
 * prints the time of a plain loop doing the same floating-point work over
 * contiguous data (no index indirection), the floor the product can hope
 * for.
 *
 *   sparseBench [maxNnz]      (default 1000000)
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "api/zlvContextLife.h"
#include "linalg/zlvSparse.h"

namespace {

using Clock = std::chrono::steady_clock;

/* Keeps results alive so the compiler cannot drop the plain loops. */
volatile double sink = 0.0;

/* Seconds per call: repeats fn until about 0.3 s have passed. */
template <class Fn>
double timePerCall(Fn fn)
{
    fn(); /* warm the caches and the allocator */
    int calls = 0;
    const auto start = Clock::now();
    double elapsed = 0.0;
    do {
        fn();
        calls++;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < 0.3);
    return elapsed / calls;
}

/* A random m x n matrix with perRow entries in each row, columns ascending
 * within a row (0-based compressed rows), and its coordinate copy. */
struct Matrix {
    int32_t m = 0, n = 0;
    std::vector<int64_t> rowStart, col64;
    std::vector<int32_t> row32, col32;
    std::vector<double> values;
};
Matrix randomMatrix(int32_t m, int32_t n, int32_t perRow, bool upper, std::mt19937 &rng)
{
    Matrix a;
    a.m = m, a.n = n;
    std::uniform_real_distribution<double> val(-1.0, 1.0);
    a.rowStart.push_back(0);
    std::vector<int32_t> cols;
    for (int32_t i = 0; i < m; i++) {
        const int32_t lo = upper ? i : 0;
        std::uniform_int_distribution<int32_t> colOf(lo, n - 1);
        cols.clear();
        cols.push_back(upper ? i : colOf(rng));
        while (static_cast<int32_t>(cols.size()) < std::min(perRow, n - lo)) {
            const int32_t c = colOf(rng);
            bool seen = false;
            for (int32_t d : cols) seen = seen || d == c;
            if (!seen) cols.push_back(c);
        }
        std::sort(cols.begin(), cols.end());
        for (int32_t c : cols) {
            a.row32.push_back(i);
            a.col32.push_back(c);
            a.col64.push_back(c);
            a.values.push_back(val(rng));
        }
        a.rowStart.push_back(static_cast<int64_t>(a.values.size()));
    }
    return a;
}

void report(const char *what, int64_t nnz, double ours, double plain)
{
    std::printf("  %-34s nnz %8lld  %10.3f ms   plain loop %9.3f ms   ratio %5.2f\n", what,
                static_cast<long long>(nnz), ours * 1e3, plain * 1e3, plain > 0 ? ours / plain : 0.0);
}

void benchProducts(ZLV_context *ctx, int64_t nnz, std::mt19937 &rng)
{
    const int32_t perRow = 10;
    const int32_t m = static_cast<int32_t>(nnz / perRow);
    Matrix A = randomMatrix(m, m, perRow, false, rng);
    Matrix H = randomMatrix(m, m, perRow, true, rng);
    const int64_t nA = static_cast<int64_t>(A.values.size()), nH = static_cast<int64_t>(H.values.size());
    std::vector<double> x(m, 0.5), y(m), dense(static_cast<size_t>(nA), 0.25);

    ZLV_csr64_matrix A64{m, m, nA, A.rowStart.data(), A.col64.data(), A.values.data(), nullptr};
    ZLV_csr64_matrix H64{m, m, nH, H.rowStart.data(), H.col64.data(), H.values.data(), nullptr};
    ZLV_coo_matrix Acoo{nA, A.row32.data(), A.col32.data(), A.values.data()};
    ZLV_coo_matrix Hcoo{nH, H.row32.data(), H.col32.data(), H.values.data()};

    /* The floor: one multiply-add per stored entry over contiguous arrays
     * (twice per off-diagonal entry for the symmetric product). */
    const double plain = timePerCall([&] {
        double s = 0.0;
        for (int64_t p = 0; p < nA; p++) s += A.values[p] * dense[p];
        sink = s;
    });
    const double plainSym = timePerCall([&] {
        double s = 0.0, t = 0.0;
        for (int64_t p = 0; p < nH; p++) {
            s += H.values[p] * dense[p];
            t += H.values[p] * dense[nH - 1 - p];
        }
        sink = s + t;
    });

    report("csr64 A x", nA, timePerCall([&] { multiplyCsrVec64(ctx, 0, 0, &A64, x.data(), y.data()); }), plain);
    report("csr64 A^T x", nA, timePerCall([&] { multiplyCsrTransVec64(ctx, 0, 0, &A64, x.data(), y.data()); }),
           plain);
    report("csr64 H x (upper triangle)", nH,
           timePerCall([&] { multiplyCsrSymVec64(ctx, 0, 0, &H64, x.data(), y.data()); }), plainSym);
    report("coo A x", nA, timePerCall([&] { multiplyCooVec(ctx, 0, m, &Acoo, x.data(), y.data()); }), plain);
    report("coo A^T x", nA, timePerCall([&] { multiplyCooTransVec(ctx, 0, m, m, &Acoo, x.data(), y.data()); }),
           plain);
    report("coo H x (upper triangle)", nH,
           timePerCall([&] { multiplyCooSymVec(ctx, 0, m, &Hcoo, x.data(), y.data()); }), plainSym);
}

/* A^T D A of a least-squares-shaped Jacobian: many short rows over fewer
 * columns. The plain loop does the same multiply-adds: for every row, each
 * pair of its entries p <= q, without scattering into C. */
void benchAtda(ZLV_context *ctx, int64_t nnz, std::mt19937 &rng)
{
    const int32_t perRow = 8;
    const int32_t m = static_cast<int32_t>(nnz / perRow), n = std::max<int32_t>(perRow, m / 5);
    Matrix J = randomMatrix(m, n, perRow, false, rng);
    const int64_t nJ = static_cast<int64_t>(J.values.size());
    ZLV_csr64_matrix A{m, n, nJ, J.rowStart.data(), J.col64.data(), J.values.data(), nullptr};
    std::vector<double> d(m, 1.5);

    int64_t nnzC = 0;
    const double count = timePerCall([&] { countATANonzeros(ctx, &A, &nnzC); });
    std::vector<int32_t> rows(static_cast<size_t>(nnzC)), cols(static_cast<size_t>(nnzC));
    std::vector<double> vals(static_cast<size_t>(nnzC));
    ZLV_coo_matrix C{nnzC, rows.data(), cols.data(), vals.data()};
    const double pattern = timePerCall([&] { multiplyATDA(ctx, 0, &A, d.data(), &C); });
    const double values = timePerCall([&] { multiplyATDA(ctx, 1, &A, d.data(), &C); });
    const double plain = timePerCall([&] {
        double s = 0.0;
        for (int32_t i = 0; i < m; i++) {
            const double w = d[i];
            for (int64_t p = J.rowStart[i]; p < J.rowStart[i + 1]; p++) {
                const double a = J.values[p] * w;
                for (int64_t q = p; q < J.rowStart[i + 1]; q++) s += a * J.values[q];
            }
        }
        sink = s;
    });
    std::printf("  A^T D A of %d x %d, %lld entries -> %lld entries in the upper triangle\n", m, n,
                static_cast<long long>(nJ), static_cast<long long>(nnzC));
    report("A^T A pattern count", nJ, count, plain);
    report("A^T D A pattern", nJ, pattern, plain);
    report("A^T D A values", nJ, values, plain);
}

} // namespace

int main(int argc, char **argv)
{
    const int64_t maxNnz = argc > 1 ? std::atoll(argv[1]) : 1000000;
    ZLV_context *ctx = ZLV_new();
    if (ctx == nullptr) return 1;
    std::mt19937 rng(1);
    for (int64_t nnz = 10000; nnz <= maxNnz; nnz *= 10) {
        std::printf("nnz about %lld\n", static_cast<long long>(nnz));
        benchProducts(ctx, nnz, rng);
        benchAtda(ctx, nnz, rng);
    }
    ZLV_free(&ctx);
    return 0;
}
