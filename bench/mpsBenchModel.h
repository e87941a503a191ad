/* mpsBenchModel.h -- the large sparse MPS model that the MPS reading
 * benchmarks (mpsReadBench.cpp, qvrxMpsReadBench.cpp) write and read:
 * size rows and size columns, 3 to 5 nonzeros per column (or perColumn - 2
 * to perColumn + 2), every bound type, integer blocks, RHS and RANGES, in
 * the fixed layout. The same arguments give the same file. */
#ifndef ZLV_BENCH_MPS_MODEL_H
#define ZLV_BENCH_MPS_MODEL_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace mpsbench {

/* A small deterministic generator, so every run reads the same file. */
struct Rng {
    uint64_t s;
    uint32_t next()
    {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(s >> 33);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
};

/* Coefficients the way model generators write them: small integers, short
 * decimals and full-precision values. */
inline void formatValue(Rng &rng, char *buf, size_t size)
{
    const int kind = rng.below(3);
    const double sign = rng.below(4) == 0 ? -1.0 : 1.0;
    if (kind == 0) snprintf(buf, size, "%d", static_cast<int>(sign) * (1 + rng.below(50)));
    else if (kind == 1) snprintf(buf, size, "%.3f", sign * rng.below(100000) / 1000.0);
    else snprintf(buf, size, "%.12g", sign * (rng.next() / 4294967296.0) * 1000.0);
}

inline bool writeModel(const char *path, int size, int perColumn = 0)
{
    FILE *f = fopen(path, "w");
    if (f == nullptr) return false;
    Rng rng{20240611};
    const int rows = size, cols = size;
    static const char rowTypes[] = {'L', 'G', 'E', 'L', 'G'};
    char a[64], b[64];

    fprintf(f, "NAME          MPSBENCH\nROWS\n N  COST\n");
    for (int i = 0; i < rows; i++) fprintf(f, " %c  R%07d\n", rowTypes[i % 5], i);

    fprintf(f, "COLUMNS\n");
    bool inInteger = false;
    std::vector<int> picked;
    for (int j = 0; j < cols; j++) {
        /* Every fifth block of 100 columns is integer. */
        const bool integer = (j / 100) % 5 == 0;
        if (integer != inInteger) {
            fprintf(f, "    MARKER                 'MARKER'                 '%s'\n", integer ? "INTORG" : "INTEND");
            inInteger = integer;
        }
        /* The entries: the objective for most columns, then 3 to 5 rows. */
        std::vector<std::pair<std::string, std::string>> entries;
        if (rng.below(5) != 0) {
            formatValue(rng, a, sizeof a);
            entries.emplace_back("COST", a);
        }
        int nz = perColumn > 2 ? perColumn - 2 + rng.below(5) : 3 + rng.below(3);
        if (nz > rows) nz = rows;
        picked.clear();
        while (static_cast<int>(picked.size()) < nz) {
            /* Mostly near the diagonal, as in staged models, some anywhere. */
            int i = rng.below(4) == 0 ? rng.below(rows) : (j + rng.below(200)) % rows;
            if (std::find(picked.begin(), picked.end(), i) != picked.end()) continue;
            picked.push_back(i);
            snprintf(b, sizeof b, "R%07d", i);
            formatValue(rng, a, sizeof a);
            entries.emplace_back(b, a);
        }
        for (size_t k = 0; k < entries.size(); k += 2) {
            fprintf(f, "    C%07d  %-8s  %12s", j, entries[k].first.c_str(), entries[k].second.c_str());
            if (k + 1 < entries.size())
                fprintf(f, "   %-8s  %12s", entries[k + 1].first.c_str(), entries[k + 1].second.c_str());
            fputc('\n', f);
        }
    }
    if (inInteger) fprintf(f, "    MARKER                 'MARKER'                 'INTEND'\n");

    fprintf(f, "RHS\n");
    for (int i = 0; i < rows; i += 2) {
        formatValue(rng, a, sizeof a);
        if (i + 1 < rows && rng.below(2) == 0) {
            formatValue(rng, b, sizeof b);
            fprintf(f, "    RHS       R%07d  %12s   R%07d  %12s\n", i, a, i + 1, b);
        } else {
            fprintf(f, "    RHS       R%07d  %12s\n", i, a);
        }
    }
    fprintf(f, "RANGES\n");
    for (int i = 3; i < rows; i += 10) fprintf(f, "    RNG       R%07d  %d\n", i, 1 + rng.below(20));

    fprintf(f, "BOUNDS\n");
    for (int j = 0; j < cols; j++) {
        const bool integer = (j / 100) % 5 == 0;
        const int v = 1 + rng.below(100);
        if (integer) {
            switch (j % 6) {
            case 0: fprintf(f, " UP BND       C%07d  %d\n", j, v); break;
            case 1: fprintf(f, " BV BND       C%07d\n", j); break;
            case 2: fprintf(f, " LI BND       C%07d  %d\n UI BND       C%07d  %d\n", j, -v, j, v); break;
            default: break; /* integer without a bound line */
            }
            continue;
        }
        switch (j % 10) {
        case 0: fprintf(f, " UP BND       C%07d  %d.5\n", j, v); break;
        case 1: fprintf(f, " LO BND       C%07d  -%d\n UP BND       C%07d  %d\n", j, v, j, v); break;
        case 2: fprintf(f, " FX BND       C%07d  %d.25\n", j, v); break;
        case 3: fprintf(f, " FR BND       C%07d\n", j); break;
        case 4: fprintf(f, " MI BND       C%07d\n UP BND       C%07d  %d\n", j, j, v); break;
        case 5: fprintf(f, " LO BND       C%07d  %d\n PL BND       C%07d\n", j, v, j); break;
        default: break;
        }
    }
    fprintf(f, "ENDATA\n");
    return fclose(f) == 0;
}

} // namespace mpsbench

#endif
