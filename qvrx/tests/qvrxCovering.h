/* The integer covering programs of the MIP tests and of bench/qvrxMipBench:
 * n columns and n rows, row i being x_i + x_(i+1) + x_(i+7) >= 1 (indices
 * mod n), each x an integer in [0, 10] whose cost, from 1 to 9, comes from
 * a fixed seed (splitmix64, the same on every machine). */
#ifndef QVRX_TEST_COVERING_H
#define QVRX_TEST_COVERING_H

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "qvrx.h"

inline uint64_t qvrxCoveringRandom(uint64_t &state)
{
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

/* Loads the covering program of n columns (n >= 8) into prob; 0 or the
 * failing call's status. */
inline int qvrxLoadCovering(QVRXprob prob, int n)
{
    if (n < 8) return QVRX_ERR_ARGUMENT;
    uint64_t state = 20240611;
    std::vector<double> cost(static_cast<size_t>(n)), lb(static_cast<size_t>(n), 0.0), ub(static_cast<size_t>(n), 10.0);
    for (int j = 0; j < n; ++j) cost[j] = static_cast<double>(1 + qvrxCoveringRandom(state) % 9);
    /* Column j is in rows j, j - 1 and j - 7 (mod n). */
    std::vector<int64_t> start(1, 0);
    std::vector<int> rows;
    for (int j = 0; j < n; ++j) {
        int in[3] = {j, (j - 1 + n) % n, (j - 7 + n) % n};
        std::sort(in, in + 3);
        rows.insert(rows.end(), in, in + 3);
        start.push_back(static_cast<int64_t>(rows.size()));
    }
    const std::vector<double> coef(rows.size(), 1.0), rhs(static_cast<size_t>(n), 1.0);
    const std::string sense(static_cast<size_t>(n), 'G'), types(static_cast<size_t>(n), 'I');
    std::vector<int> cols(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) cols[j] = j;
    const std::string name = "cover" + std::to_string(n);
    if (int rc = QVRXloadlp64(prob, name.c_str(), n, n, sense.c_str(), rhs.data(), nullptr, cost.data(), start.data(),
                              nullptr, rows.data(), coef.data(), lb.data(), ub.data()))
        return rc;
    return QVRXchgcoltype(prob, n, cols.data(), types.c_str());
}

#endif
