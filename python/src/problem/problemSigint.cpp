/*
 * problemSigint.cpp -- the nesting of solves. The depth is only touched with
 * the interpreter lock held, which serialises every thread that starts or
 * ends a solve.
 *
 * The action of SIGINT is left as it is: a default action installed here
 * for the length of a solve would end the process whenever a signal landed
 * outside the optimizer's own handler (which it installs only inside each
 * optimisation), losing the user's session.
 */
#include "problemSigint.h"

namespace {

int gDepth = 0;

} // namespace

int setSigIntHandler(void)
{
    return ++gDepth;
}

void resetSigIntHandler(void)
{
    if (gDepth > 0) --gDepth;
}

int qvr_solves_under_way(void)
{
    return gDepth;
}
