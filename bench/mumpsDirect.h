/* mumpsDirect.h -- a MUMPS instance set up the way our LDL^T layer sets up
 * its own (symmetric indefinite, sequential, silent, no scaling and no
 * refinement, null-pivot detection), for the benchmarks that time MUMPS
 * called directly beside the layer. Each benchmark adds what differs. */
#pragma once

#include <dmumps_c.h>

#include <cstring>

inline void initMumpsLikeTheLayer(DMUMPS_STRUC_C &id)
{
    std::memset(&id, 0, sizeof id);
    id.par = 1;
    id.sym = 2;
    id.comm_fortran = -987654;
    id.job = -1;
    dmumps_c(&id);
    id.icntl[0] = id.icntl[1] = id.icntl[2] = -1;
    id.icntl[3] = 0;
    id.icntl[7] = 0;  /* ICNTL(8): no scaling */
    id.icntl[9] = 0;  /* ICNTL(10): no refinement */
    id.icntl[12] = 1; /* ICNTL(13) */
    id.icntl[23] = 1; /* ICNTL(24): null pivots detected */
    id.icntl[27] = 1; /* ICNTL(28) */
}
