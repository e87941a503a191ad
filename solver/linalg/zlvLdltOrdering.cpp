/* zlvLdltOrdering.cpp -- METIS nested dissection of a symmetric pattern,
 * in the form MUMPS takes as a user ordering, and the dense rows that steer
 * the choice of ordering. The pattern arrives as the
 * layer keeps it: coordinates of the upper triangle, grouped by row in
 * increasing row order, 1-based. */
#include <metis.h>

#include <algorithm>
#include <cmath>

#include "context/zlvMemory.h"
#include "linalg/zlvLdltBackend.h"

static_assert(sizeof(idx_t) == sizeof(int32_t), "METIS must be built with 32-bit indices");

namespace {

/* The arrays of one ordering, freed on every way out. */
struct Graph {
    int32_t *mark = nullptr;
    int32_t *xadj = nullptr;
    int32_t *adjncy = nullptr;
    int32_t *fill = nullptr;
    int32_t *perm = nullptr;
    int32_t *iperm = nullptr;
    ~Graph()
    {
        freeIntArray(&mark);
        freeIntArray(&xadj);
        freeIntArray(&adjncy);
        freeIntArray(&fill);
        freeIntArray(&perm);
        freeIntArray(&iperm);
    }
};

/* Calls visit(i, j) once for every distinct off-diagonal pair i < j
 * (0-based) of the pattern. A repeated position would give METIS a
 * multigraph, so repeats within a row are skipped by a row stamp. */
template <class Visit>
void forEachEdge(int64_t nnz, const int32_t *rowOf, const int32_t *colOf, int32_t *mark, Visit visit)
{
    for (int64_t p = 0; p < nnz; p++) {
        const int32_t i = rowOf[p] - 1, j = colOf[p] - 1;
        if (i == j || mark[j] == i) continue;
        mark[j] = i;
        visit(i, j);
    }
}

} // namespace

int ldltMetisOrder(ZLV_context *ctx, int32_t n, int64_t nnz, const int32_t *rowOf,
                   const int32_t *colOf, int32_t *perm)
{
    if (n <= 2) {
        for (int32_t i = 0; i < n; i++) perm[i] = i + 1;
        return 0;
    }
    Graph g;
    allocIntArray(ctx, &g.mark, static_cast<uint64_t>(n));
    allocIntArray(ctx, &g.xadj, static_cast<uint64_t>(n) + 1);
    for (int32_t i = 0; i < n; i++) g.mark[i] = -1;
    /* Degrees first; the adjacency lists both directions of every edge and
     * its length must fit METIS's 32-bit indices. */
    int64_t edges = 0;
    forEachEdge(nnz, rowOf, colOf, g.mark, [&](int32_t i, int32_t j) {
        g.xadj[i + 1]++;
        g.xadj[j + 1]++;
        edges++;
    });
    if (2 * edges > INT32_MAX) return -1;
    for (int32_t i = 0; i < n; i++) g.xadj[i + 1] += g.xadj[i];

    allocIntArray(ctx, &g.adjncy, static_cast<uint64_t>(2 * edges));
    allocIntArray(ctx, &g.fill, static_cast<uint64_t>(n));
    for (int32_t i = 0; i < n; i++) {
        g.mark[i] = -1;
        g.fill[i] = g.xadj[i];
    }
    forEachEdge(nnz, rowOf, colOf, g.mark, [&](int32_t i, int32_t j) {
        g.adjncy[g.fill[i]++] = j;
        g.adjncy[g.fill[j]++] = i;
    });

    allocIntArray(ctx, &g.perm, static_cast<uint64_t>(n));
    allocIntArray(ctx, &g.iperm, static_cast<uint64_t>(n));
    idx_t options[METIS_NOPTIONS];
    METIS_SetDefaultOptions(options);
    options[METIS_OPTION_NUMBERING] = 0;
    idx_t nv = n;
    int rc;
    {
        std::lock_guard<std::mutex> lock(ldltLibraryMutex());
        rc = METIS_NodeND(&nv, g.xadj, g.adjncy, nullptr, options, g.perm, g.iperm);
    }
    if (rc != METIS_OK) return -1;
    /* METIS: row i of the permuted matrix is row perm[i] of the original,
     * so variable j is eliminated at position iperm[j]. */
    for (int32_t j = 0; j < n; j++) perm[j] = g.iperm[j] + 1;
    return 0;
}

int64_t ldltDenseRows(ZLV_context *ctx, int32_t n, int64_t nnz, const int32_t *rowOf, const int32_t *colOf,
                      int32_t *rows, int64_t capacity)
{
    const double limit = std::max(16.0, 10.0 * std::sqrt(static_cast<double>(n)));
    /* No row can be dense with fewer edges than the limit. */
    if (n <= 16 || static_cast<double>(nnz) <= limit) return 0;
    Graph g;
    allocIntArray(ctx, &g.mark, static_cast<uint64_t>(n));
    allocIntArray(ctx, &g.xadj, static_cast<uint64_t>(n));
    for (int32_t i = 0; i < n; i++) g.mark[i] = -1;
    forEachEdge(nnz, rowOf, colOf, g.mark, [&](int32_t i, int32_t j) {
        g.xadj[i]++;
        g.xadj[j]++;
    });
    int64_t dense = 0;
    for (int32_t i = 0; i < n; i++)
        if (g.xadj[i] > limit) {
            if (dense < capacity) rows[dense] = i;
            dense++;
        }
    return dense;
}
