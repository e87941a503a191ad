/* minlpChildOutput.cpp -- the print function of a node child. */
#include "minlp/minlpChildOutput.h"

#include <cstdio>

#include "context/zlvOutput.h"
#include "state/minlpSubproblem.h"

// Passes child text on to up to two places: the parent's message routine, for the root child at
// output level 3, and the debug file, flushed after each write. A null record or text prints
// nothing.
int minlpCallbackPuts(const char *text, void *record)
{
    const MINLP_subproblem_record *rec = static_cast<const MINLP_subproblem_record *>(record);
    if (rec == nullptr || text == nullptr) return 0;
    if (rec->mipOutLevel == 3 && rec->isRoot && rec->parentCtx != nullptr) printMessage(rec->parentCtx, "%s", text);
    if (rec->debugOn && rec->debugFile != nullptr && rec->outSub != 0) {
        fputs(text, rec->debugFile);
        fflush(rec->debugFile);
    }
    return 0;
}
