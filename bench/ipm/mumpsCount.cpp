/* mumpsCount.cpp -- numerical factorizations counted where both solvers
 * meet MUMPS: this program's dmumps_c stands before the library's for our
 * solver and for Ipopt's, counts the calls that factor (JOB 2, 4, 5, 6)
 * and hands every call on unchanged. Factorizations by our other back-ends
 * (the diagonal of a star's AUG system, LAPACK on small dense systems) do
 * not pass here and are not counted. */
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include <dmumps_c.h>

#include "benchTypes.h"

namespace {

long long factorizationCount = 0;

using MumpsEntry = void (*)(DMUMPS_STRUC_C *);

MumpsEntry libraryEntry()
{
    static MumpsEntry entry = nullptr;
    if (entry == nullptr) {
        entry = reinterpret_cast<MumpsEntry>(dlsym(RTLD_NEXT, "dmumps_c"));
        if (entry == nullptr) {
            std::fprintf(stderr, "ipmBench: no dmumps_c after this program's: %s\n", dlerror());
            std::abort();
        }
    }
    return entry;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void dmumps_c(DMUMPS_STRUC_C *id)
{
    const int job = id->job;
    libraryEntry()(id);
    if ((job == 2 || job == 4 || job == 5 || job == 6) && id->info[0] >= 0) ++factorizationCount;
}

namespace ipmbench {

void resetFactorizationCount()
{
    factorizationCount = 0;
}

int factorizationsSinceReset()
{
    return static_cast<int>(factorizationCount);
}

} // namespace ipmbench
