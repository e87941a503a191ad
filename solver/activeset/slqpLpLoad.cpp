/*
 * slqpLpLoad.cpp -- the outside LP libraries: opening the file, looking up
 * the functions into the context's table, and the objects of a run.
 *
 * A library is opened lazily (RTLD_LAZY) and looked up function by function
 * in the table's order; the first missing function ends the load with the
 * loader's own text and -501. Such a library is closed again, so the group
 * stays unloaded and a later call tries afresh without piling up handles.
 */
#include "activeset/slqpLpLoad.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvRecovery.h"

namespace {

// Tried from first to last, so the highest version that opens is taken. Bare names leave the
// directory to the loader's search path. The failure text in loadCplexLib spells out the same list
// and has to be kept in step with it.
const char *const kCplexNames[] = {
    "libcplex12100.so", "libcplex1290.so", "libcplex1280.so", "libcplex1271.so", "libcplex1270.so",
    "libcplex1263.so",  "libcplex1262.so", "libcplex1261.so", "libcplex1260.so", "libcplex125.so",
    "libcplex124.so",   "libcplex123.so",  "libcplex122.so",  "libcplex121.so",  "libcplex120.so",
    "libcplex112.so",   "libcplex111.so",  "libcplex110.so",  "libcplex102.so",  "libcplex101.so",
    "libcplex100.so",   "libcplex91.so",   "libcplex90.so",   "libcplex80.so"};

// Used when no library name is set, and also as the fallback when the named one does not open.
const char kQuarvoDefaultName[] = "libqvrx.so";

/* The loader's text of its last failure, kept in a bounded copy (the next
 * loader call may overwrite its own buffer). */
struct LoaderError {
    char text[1024] = "";
    void take()
    {
        // dlerror hands out the pending message and clears it, so it must be read once, directly
        // after the failed call. A text longer than 1023 characters is cut.
        const char *why = dlerror();
        snprintf(text, sizeof text, "%s", why != nullptr ? why : "unknown error");
    }
};

// Ends a load for good: the state is set to finished before zlvFail leaves with the LP solver
// error. As it does not return, code after a call to it may rely on an open handle or a complete
// table.
[[noreturn]] void failLoad(ZLV_context *ctx)
{
    ctx->solveState = ZLV_STATE_FINISHED;
    zlvFail(ctx, ZLV_RC_LP_SOLVER_ERR);
}

/* Opens the option's file as it is given. The name is worked on in a
 * bounded copy; one that does not fit is refused, never cut short. */
void *openNamed(const char *option, LoaderError &error)
{
    char name[kSlqpLpLibNameMax + 1];
    // The scan stops at the buffer size, so an overlong option is never read further. A length
    // equal to the buffer size means that no room is left for the terminator; a name of exactly
    // kSlqpLpLibNameMax characters still fits.
    const size_t length = strnlen(option, sizeof name);
    if (length >= sizeof name) {
        snprintf(error.text, sizeof error.text, "%s", "file name too long");
        return nullptr;
    }
    // The extra byte carries the terminator along.
    memcpy(name, option, length + 1);
    void *handle = dlopen(name, RTLD_LAZY);
    if (handle == nullptr) error.take();
    return handle;
}

// A null pointer and an empty string both count as no name given.
bool optionSet(const char *option)
{
    return option != nullptr && option[0] != '\0';
}

/* Stores a looked-up address in a table entry of any function type. */
template <class Fn>
void storeEntry(Fn *field, void *address)
{
    // dlsym returns a data pointer, and C++ does not guarantee a direct cast to a function
    // pointer. Copying the bytes avoids the cast but requires equal sizes, which is checked at
    // compile time.
    static_assert(sizeof(Fn) == sizeof(void *), "function pointers must fit a data pointer");
    memcpy(field, &address, sizeof address);
}

/* Looks each (entry, name) up in order; false after the first miss, whose
 * loader text has been printed. */
struct Lookup {
    ZLV_context *ctx;
    void *handle;
    bool ok = true;
    template <class Fn>
    void operator()(Fn *field, const char *symbol)
    {
        // After a miss the remaining lookups do nothing, so the callers can list all symbols
        // without testing each, and just one message is printed.
        if (!ok) return;
        // Clears any older error first. A null address alone does not prove a failure, so the
        // message read after dlsym decides, and a stale one would be taken for a miss.
        dlerror();
        void *address = dlsym(handle, symbol);
        const char *why = dlerror();
        if (why != nullptr) {
            char text[1024];
            snprintf(text, sizeof text, "%s", why);
            printMessage(ctx, "%s\n", text);
            ok = false;
            return;
        }
        storeEntry(field, address);
    }
};

// Fills the table entry by entry, so after a miss the earlier entries already point into the
// library. The caller has to clear the table before closing the handle. A function added to the
// table needs its line here, or its entry stays unset.
bool lookUpCplex(ZLV_context *ctx, void *handle, SlqpCplexFunctions &f)
{
    Lookup l{ctx, handle};
    l(&f.CPXLcloseCPLEX, "CPXLcloseCPLEX");
    l(&f.CPXLfreeprob, "CPXLfreeprob");
    l(&f.CPXLopenCPLEX, "CPXLopenCPLEX");
    l(&f.CPXLgeterrorstring, "CPXLgeterrorstring");
    l(&f.CPXLcreateprob, "CPXLcreateprob");
    l(&f.CPXLsetintparam, "CPXLsetintparam");
    l(&f.CPXLsetdblparam, "CPXLsetdblparam");
    l(&f.CPXLlpopt, "CPXLlpopt");
    l(&f.CPXLsolution, "CPXLsolution");
    l(&f.CPXLgetitcnt, "CPXLgetitcnt");
    l(&f.CPXLgetbase, "CPXLgetbase");
    l(&f.CPXLgetstat, "CPXLgetstat");
    l(&f.CPXLcopylp, "CPXLcopylp");
    l(&f.CPXLchgcoeflist, "CPXLchgcoeflist");
    l(&f.CPXLchgobj, "CPXLchgobj");
    l(&f.CPXLchgrhs, "CPXLchgrhs");
    l(&f.CPXLchgbds, "CPXLchgbds");
    l(&f.CPXLgetx, "CPXLgetx");
    l(&f.CPXLdelsetcols, "CPXLdelsetcols");
    return l.ok;
}

// Same scheme as lookUpCplex: true only if every symbol was found, and a partly filled table
// otherwise.
bool lookUpQuarvo(ZLV_context *ctx, void *handle, SlqpQuarvoFunctions &f)
{
    Lookup l{ctx, handle};
    l(&f.QVRXloadlp64, "QVRXloadlp64");
    l(&f.QVRXloadqp64, "QVRXloadqp64");
    l(&f.QVRXchgmcoef64, "QVRXchgmcoef64");
    l(&f.QVRXsetintcontrol64, "QVRXsetintcontrol64");
    l(&f.QVRXgetintattrib64, "QVRXgetintattrib64");
    l(&f.QVRXchgmqobj64, "QVRXchgmqobj64");
    l(&f.QVRXcreateprob, "QVRXcreateprob");
    l(&f.QVRXdestroyprob, "QVRXdestroyprob");
    l(&f.QVRXinit, "QVRXinit");
    l(&f.QVRXfree, "QVRXfree");
    l(&f.QVRXcopyprob, "QVRXcopyprob");
    l(&f.QVRXcopycontrols, "QVRXcopycontrols");
    l(&f.QVRXlpoptimize, "QVRXlpoptimize");
    l(&f.QVRXgetdblattrib, "QVRXgetdblattrib");
    l(&f.QVRXgetlpsol, "QVRXgetlpsol");
    l(&f.QVRXsetdblcontrol, "QVRXsetdblcontrol");
    l(&f.QVRXsetcheckedmode, "QVRXsetcheckedmode");
    l(&f.QVRXgetbasis, "QVRXgetbasis");
    l(&f.QVRXloadbasis, "QVRXloadbasis");
    l(&f.QVRXchgobj, "QVRXchgobj");
    l(&f.QVRXchgbounds, "QVRXchgbounds");
    l(&f.QVRXchgrhs, "QVRXchgrhs");
    /* The coefficient-change entry takes the 32-bit variant in the end. */
    l(&f.QVRXchgmcoef, "QVRXchgmcoef");
    l(&f.QVRXgetqobj, "QVRXgetqobj");
    l(&f.QVRXdelcols, "QVRXdelcols");
    return l.ok;
}

} // namespace

// Makes the function table ready or does not return. The library is opened once per context: after
// a success later calls return at once, so a changed cplexlibname has no effect any more.
void loadCplexLib(ZLV_context *ctx)
{
    LPSolverFunctions &t = ctx->lpFunctions;
    if (t.cplexLoaded) return;

    LoaderError namedError, lastError;
    const bool named = optionSet(ctx->cplexlibname);
    // A named library is tried first; if it does not open, the search goes on through the built-in
    // names, so the run may use a different file from the one named.
    void *handle = named ? openNamed(ctx->cplexlibname, namedError) : nullptr;
    for (const char *name : kCplexNames) {
        // Tested before each attempt, so neither a named library nor a first hit is followed by
        // another dlopen.
        if (handle != nullptr) break;
        handle = dlopen(name, RTLD_LAZY);
        if (handle == nullptr) lastError.take();
    }
    if (handle == nullptr) {
        printMessage(ctx, "\n");
        // With a name given, the user sees why that file failed, not the errors of the fallbacks.
        // Without one, the text of the last attempt is shown, followed by the names tried.
        if (named) {
            printMessage(ctx, "ERROR: Failed to load CPLEX library '%s', error '%s'.\n", ctx->cplexlibname,
                         namedError.text);
        } else {
            printMessage(ctx, "ERROR: Failed to load CPLEX library, error '%s'.\n", lastError.text);
            printMessage(ctx, "       Tried libcplex12100.so, \n");
            printMessage(ctx, "             libcplex1290.so, libcplex1280.so, libcplex1271.so, libcplex1270.so, \n");
            printMessage(ctx, "             libcplex1263.so, libcplex1262.so, libcplex1261.so, libcplex1260.so, \n");
            printMessage(ctx, "             libcplex125.so,  libcplex124.so,  libcplex123.so, \n");
            printMessage(ctx, "             libcplex122.so,  libcplex121.so,  libcplex120.so,  libcplex112.so, \n");
            printMessage(ctx, "             libcplex111.so,  libcplex110.so,  libcplex102.so,  libcplex101.so, \n");
            printMessage(ctx, "             libcplex100.so,  libcplex91.so,   libcplex90.so,   libcplex80.so\n");
        }
        failLoad(ctx);
    }
    if (!lookUpCplex(ctx, handle, t.cplex)) {
        // The entries found so far point into the library about to be closed, so they are wiped
        // before dlclose.
        t.cplex = SlqpCplexFunctions{};
        dlclose(handle);
        failLoad(ctx);
    }
    // Handle and flag are set only once the table is complete. slqpReleaseOutsideLpModels relies
    // on the flag before it calls through the table.
    t.cplexLibrary = handle;
    t.cplexLoaded = 1;
}

// Works as loadCplexLib does, with a single built-in name to fall back on.
void loadQuarvoLib(ZLV_context *ctx)
{
    LPSolverFunctions &t = ctx->lpFunctions;
    if (t.quarvoLoaded) return;

    LoaderError namedError, defaultError;
    const bool named = optionSet(ctx->quarvolibname);
    void *handle = named ? openNamed(ctx->quarvolibname, namedError) : nullptr;
    // Reached both without a name and after a named file failed; in the latter case the default's
    // own error is recorded but the message reports the named one.
    if (handle == nullptr) {
        handle = dlopen(kQuarvoDefaultName, RTLD_LAZY);
        if (handle == nullptr) defaultError.take();
    }
    if (handle == nullptr) {
        printMessage(ctx, "\n");
        if (named) {
            printMessage(ctx, "ERROR: Failed to load QUARVO library '%s', error '%s'.\n", ctx->quarvolibname,
                         namedError.text);
        } else {
            printMessage(ctx, "ERROR: Failed to load QUARVO library, error '%s'.\n", defaultError.text);
            printMessage(ctx, "       Tried libqvrx.so\n");
        }
        failLoad(ctx);
    }
    if (!lookUpQuarvo(ctx, handle, t.quarvo)) {
        // Cleared before closing, so no entry is left pointing into an unloaded library.
        t.quarvo = SlqpQuarvoFunctions{};
        dlclose(handle);
        failLoad(ctx);
    }
    t.quarvoLibrary = handle;
    t.quarvoLoaded = 1;
}

// Writes the identity list up to the larger size: 5 columns and 3 rows give 0 to 4. The count must
// not exceed the larger of slqpNumLpCols and slqpNumLpRows for which allocWorkArrays sized the
// array.
void slqpFillLpIndexWork(ZLV_context *ctx, int32_t cols, int32_t rows)
{
    const int32_t count = std::max(cols, rows);
    for (int32_t i = 0; i < count; ++i) ctx->slqpLpIndexWork[i] = i;
}

namespace {

void allocWorkArrays(ZLV_context *ctx)
{
    const ZLV_slqp_state &s = ctx->slqp;
    // At least one entry is requested even for an LP without columns or rows, and the maximum is
    // taken before the cast so that a negative count cannot become a huge unsigned one.
    const uint64_t cols = static_cast<uint64_t>(std::max(s.slqpNumLpCols, 1));
    const uint64_t rows = static_cast<uint64_t>(std::max(s.slqpNumLpRows, 1));
    /* The multiplier LP has N2 = mAS + 3n columns; its change calls never
     * use the index list, but one list serves both LPs' sizes. */
    allocIntArray(ctx, &ctx->slqpLpIndexWork, std::max(cols, rows));
    allocCharArray(ctx, &ctx->slqpLpSenseWork, rows);
    // Sized by pre_n for the bound markers of the variables; slqpSolveLP2cplex also uses it for
    // its pre_n row senses.
    allocCharArray(ctx, &ctx->slqpLpBoundWork, static_cast<uint64_t>(std::max(ctx->pre_n, 1)));
}

// Called when opening an environment failed, so the message is looked up with a null environment,
// which this function accepts. The suffix tells the second environment from the first.
void printCplexOpenError(ZLV_context *ctx, int status, const char *which)
{
    if (ctx->outlev < 1) return;
    char text[1024];
    // Zeroing beforehand and terminating afterwards keep the text printable even if the library
    // writes nothing or fills the buffer.
    memset(text, 0, sizeof text);
    ctx->lpFunctions.cplex.CPXLgeterrorstring(nullptr, status, text);
    text[sizeof text - 1] = '\0';
    fprintf(stderr, "\nCould not open CPLEX environment%s.\n", which);
    fprintf(stderr, "%s", text);
}

// Builds two separate environments with one problem each, one for the subproblem and one for the
// multiplier LP. On a false return the objects made so far stay in the context, where the next
// release finds them.
bool createCplex(ZLV_context *ctx)
{
    loadCplexLib(ctx);
    const SlqpCplexFunctions &f = ctx->lpFunctions.cplex;
    // Drops the models and work arrays of an earlier run before their pointers are overwritten;
    // otherwise those objects would be lost while still allocated.
    slqpReleaseOutsideLpModels(ctx);
    int status = 0;
    ctx->slqpCplexEnv = f.CPXLopenCPLEX(&status);
    if (ctx->slqpCplexEnv == nullptr) {
        printCplexOpenError(ctx, status, "");
        return false;
    }
    ctx->slqpCplexLp = f.CPXLcreateprob(ctx->slqpCplexEnv, &status, "cplexlp");
    if (ctx->slqpCplexLp == nullptr) {
        if (ctx->outlev >= 1) fprintf(stderr, "Failed to create CPLEX model.\n");
        return false;
    }
    allocWorkArrays(ctx);
    ctx->slqpCplexEnv2 = f.CPXLopenCPLEX(&status);
    if (ctx->slqpCplexEnv2 == nullptr) {
        printCplexOpenError(ctx, status, "2");
        return false;
    }
    ctx->slqpCplexLp2 = f.CPXLcreateprob(ctx->slqpCplexEnv2, &status, "cplexlp2");
    if (ctx->slqpCplexLp2 == nullptr) {
        if (ctx->outlev >= 1) fprintf(stderr, "Failed to create CPLEX model2.\n");
        return false;
    }
    return true;
}

// A warm restart keeps the two existing problems and only sets up the work arrays; both must
// exist, or everything is rebuilt. The rebuild goes in a fixed order: load, release, initialise,
// first problem, second problem.
bool createQuarvo(ZLV_context *ctx, bool warmRestart)
{
    if (warmRestart && ctx->slqpQuarvoProb != nullptr && ctx->slqpQuarvoProb2 != nullptr) {
        allocWorkArrays(ctx);
        return true;
    }
    loadQuarvoLib(ctx);
    const SlqpQuarvoFunctions &f = ctx->lpFunctions.quarvo;
    // Has to come before QVRXinit: releasing an old first problem also calls QVRXfree, which would
    // otherwise undo the new initialisation.
    slqpReleaseOutsideLpModels(ctx);
    /* One initialisation per first problem: the release frees the library
     * once for it. */
    if (f.QVRXinit(nullptr) != 0) {
        if (ctx->outlev > 0) fprintf(stderr, "Failed to create QUARVO model.\n");
        return false;
    }
    if (f.QVRXcreateprob(&ctx->slqpQuarvoProb) != 0 || ctx->slqpQuarvoProb == nullptr) {
        /* Without a first problem the release would not free the library. */
        ctx->slqpQuarvoProb = nullptr;
        f.QVRXfree();
        if (ctx->outlev > 0) fprintf(stderr, "Failed to create QUARVO model.\n");
        return false;
    }
    allocWorkArrays(ctx);
    if (f.QVRXcreateprob(&ctx->slqpQuarvoProb2) != 0 || ctx->slqpQuarvoProb2 == nullptr) {
        // The first problem is kept in the context, so the next release destroys it and balances
        // QVRXinit with its QVRXfree.
        ctx->slqpQuarvoProb2 = nullptr;
        if (ctx->outlev > 0) fprintf(stderr, "Failed to create QUARVO model2.\n");
        return false;
    }
    return true;
}

} // namespace

// Solver 2 is rebuilt on each call regardless of warmRestart, solver 3 may reuse its problems, and
// other values need no outside objects and succeed at once. False means that an object could not
// be created; a library that cannot be loaded leaves through failLoad instead.
bool slqpCreateOutsideLpModels(ZLV_context *ctx, bool warmRestart)
{
    if (ctx->act_lpsolver == 2) return createCplex(ctx);
    if (ctx->act_lpsolver == 3) return createQuarvo(ctx, warmRestart);
    return true;
}

// Frees the objects of both libraries whichever solver is selected now, so a switch of
// act_lpsolver leaves nothing behind. The libraries stay open and their tables filled, ready for
// the next creation.
void slqpReleaseOutsideLpModels(ZLV_context *ctx)
{
    const LPSolverFunctions &t = ctx->lpFunctions;
    freeIntArray(&ctx->slqpLpIndexWork);
    freeCharArray(&ctx->slqpLpSenseWork);
    freeCharArray(&ctx->slqpLpBoundWork);
    // Without a loaded library the table has no functions to call. Each problem is freed before
    // the environment it belongs to, since CPXLfreeprob still needs that environment.
    if (t.cplexLoaded) {
        const SlqpCplexFunctions &f = t.cplex;
        if (ctx->slqpCplexLp != nullptr) f.CPXLfreeprob(ctx->slqpCplexEnv, &ctx->slqpCplexLp);
        if (ctx->slqpCplexEnv != nullptr) f.CPXLcloseCPLEX(&ctx->slqpCplexEnv);
        if (ctx->slqpCplexLp2 != nullptr) f.CPXLfreeprob(ctx->slqpCplexEnv2, &ctx->slqpCplexLp2);
        if (ctx->slqpCplexEnv2 != nullptr) f.CPXLcloseCPLEX(&ctx->slqpCplexEnv2);
    }
    if (t.quarvoLoaded) {
        const SlqpQuarvoFunctions &f = t.quarvo;
        if (ctx->slqpQuarvoProb2 != nullptr) f.QVRXdestroyprob(ctx->slqpQuarvoProb2);
        // The first problem stands for the one QVRXinit, so the library is freed only if it
        // existed, and only after both problems are destroyed.
        const bool first = ctx->slqpQuarvoProb != nullptr;
        if (first) f.QVRXdestroyprob(ctx->slqpQuarvoProb);
        if (first) f.QVRXfree();
    }
    // QVRXdestroyprob gets the handle by value and cannot reset the field. Clearing all handles
    // here keeps a repeated release from destroying them twice and makes createQuarvo's warm
    // restart test fail as it must.
    ctx->slqpCplexLp = ctx->slqpCplexLp2 = nullptr;
    ctx->slqpCplexEnv = ctx->slqpCplexEnv2 = nullptr;
    ctx->slqpQuarvoProb = ctx->slqpQuarvoProb2 = nullptr;
}
