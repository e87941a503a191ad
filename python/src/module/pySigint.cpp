/*
 * pySigint.cpp -- the nesting of SIGINT actions around solves. The depth
 * and the saved action are only touched with the interpreter lock held,
 * which serialises every thread that starts or ends a solve.
 */
#include "pySigint.h"

#include <signal.h>
#include <string.h>

namespace {

int gDepth = 0;
struct sigaction gSaved;
bool gHaveSaved = false;

} // namespace

int setSigIntHandler(void)
{
    if (gDepth == 0) {
        struct sigaction byDefault;
        memset(&byDefault, 0, sizeof byDefault);
        byDefault.sa_handler = SIG_DFL;
        sigemptyset(&byDefault.sa_mask);
        byDefault.sa_flags = 0;
        gHaveSaved = sigaction(SIGINT, &byDefault, &gSaved) == 0;
    }
    return ++gDepth;
}

void resetSigIntHandler(void)
{
    if (gDepth <= 0) return;
    if (--gDepth == 0 && gHaveSaved) sigaction(SIGINT, &gSaved, nullptr);
}
