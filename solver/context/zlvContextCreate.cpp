/* zlvContextCreate.cpp -- creation of solver instances and their release. */
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "context/zlvCheck.h"
#include "context/zlvContextLife.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvRecovery.h"
#include "context/zlvTimers.h"
#include "context/zlvVendorShim.h"
#include "driver/zlvSolveServices.h"
#include "linalg/zlvBlas.h"
#include "options/zlvOptions.h"
#include "presolve/presolveRecord.h"

// Builds solver instances, tears them down and resets their per-solve part. Both constructors
// start from one allocator that returns a zeroed record with its header, mutex and timer block;
// they then load default parameters and, under the mutex, reset the resolved choices and mark the
// instance idle. Flags set at creation tell public instances from children, and ZLV_free reads one
// of them to decide about buffers shared between instances. Release runs under the instance mutex
// until the record itself has to go.
static_assert(std::is_trivially_copyable_v<ZLV_context>,
              "the instance record is zeroed and swept bytewise; it must stay a plain record");
static_assert(offsetof(ZLV_context, checksum) + sizeof(int32_t) <= sizeof(ZLV_context),
              "checksum must be the last field");

namespace {

const char *const kOutOfMemoryText = "Out of memory -- cannot create Zelvio solver instance.";

// The callback text carries its own newline, while puts appends one, so both routes print a single
// full line.
void reportCreateFailure(ZLV_puts *putsCallback, void *userData)
{
    if (putsCallback != nullptr) {
        putsCallback("Out of memory -- cannot create Zelvio solver instance.\n", userData);
    } else {
        puts(kOutOfMemoryText);
    }
}

/* Steps 1 to 5 shared by every constructor: the zeroed record, the header,
 * the mutex and the timer block. NULL when memory runs out. */
ZLV_context *allocateInstance(ZLV_puts *putsCallback, void *userData)
{
    // Zeroed memory matters beyond the defaults: pointers start null and flags start at 0, so the
    // constructors set only what differs.
    ZLV_context *ctx = static_cast<ZLV_context *>(std::calloc(1, sizeof(ZLV_context)));
    if (ctx == nullptr) {
        reportCreateFailure(putsCallback, userData);
        return nullptr;
    }
    ctx->putsCallback = putsCallback;
    ctx->magic = ZLV_CONTEXT_MAGIC;
    ctx->userParams = userData;
    ctx->tunerCombinationCount = 1; /* an empty tuner list has one combination */
    pthread_mutex_init(&ctx->mutex, nullptr);
    /* An instance without its timer block would fail at the first solve;
     * treat that as failed creation. */
    ctx->timers = static_cast<ZLV_timer_block *>(std::calloc(1, sizeof(ZLV_timer_block)));
    if (ctx->timers == nullptr) {
        reportCreateFailure(putsCallback, userData);
        // Undoes the steps above by hand, since the caller gets no record that it could pass to
        // ZLV_free.
        pthread_mutex_destroy(&ctx->mutex);
        ctx->magic = 0;
        std::free(ctx);
        return nullptr;
    }
    return ctx;
}

void freeOptionStrings(ZLV_context *ctx)
{
    freeCharArray(&ctx->cplexlibname);
    freeCharArray(&ctx->quarvolibname);
    freeCharArray(&ctx->blasoptionlib);
    freeCharArray(&ctx->tuner_optionsfile);
}

// A T ** does not convert to void **, so the pointer travels through a local void * and the
// caller's own pointer is cleared separately.
template <class T>
void freeOpaque(T **p)
{
    void *v = *p;
    freeBytes(&v);
    *p = nullptr;
}

// The count must match the list: with 3, entries 0, 1 and 2 are freed and then the table. A count
// of 0 frees just the table, and a null list is skipped.
void freeNameList(char ***names, int32_t count)
{
    if (*names == nullptr) return;
    for (int32_t i = 0; i < count; ++i) freeCharArray(&(*names)[i]);
    freeOpaque(names);
}

} // namespace

// status may be null; otherwise it receives 0 or ZLV_RC_OUT_OF_MEMORY. The defaults are set before
// the mutex is taken.
ZLV_context *createContext(ZLV_puts *putsCallback, void *userData, int reserved, int *status)
{
    (void)reserved;
    ZLV_context *ctx = allocateInstance(putsCallback, userData);
    if (ctx == nullptr) {
        if (status) *status = ZLV_RC_OUT_OF_MEMORY;
        return nullptr;
    }
    if (status) *status = 0;
    ZLV_reset_params_to_defaults(ctx);
    {
        ZlvLock lock(ctx);
        resetResolvedChoices(ctx);
        ctx->solveState = ZLV_STATE_IDLE;
        ctx->isNewApiCreate = 1;
    }
    return ctx;
}

ZLV_context *ZLV_new(void) { return createContext(nullptr, nullptr, 0, nullptr); }

ZLV_context *ZLV_new_puts(ZLV_puts *putsCallback, void *userData)
{
    return createContext(putsCallback, userData, 0, nullptr);
}

// The kind flag is in place before the defaults are loaded. An unknown kind still yields an
// instance, with no kind flag set. isNewApiCreate stays 0, which makes ZLV_free leave the vendor
// buffers alone.
ZLV_context *createSubContext(ZLV_puts *putsCallback, void *userData, int kind)
{
    ZLV_context *ctx = allocateInstance(putsCallback, userData);
    if (ctx == nullptr) return nullptr;
    {
        ZlvLock lock(ctx);
        switch (kind) {
        case ZLV_KIND_MIP_NODE: ctx->isMipNodeSolve = 1; break;
        case ZLV_KIND_MULTISTART: ctx->isMsSolve = 1; break;
        case ZLV_KIND_MULTIALG: ctx->isMaSolve = 1; break;
        case ZLV_KIND_TUNER: ctx->isTunerSolve = 1; break;
        case ZLV_KIND_QP_SUB: ctx->isQpSubSolve = 1; break;
        case ZLV_KIND_MIP_MODEL: ctx->isMipModelSolve = 1; break;
        case ZLV_KIND_NCVX_INIT: ctx->isNcvxInitSolve = 1; break;
        default: break;
        }
    }
    ZLV_reset_params_to_defaults(ctx);
    {
        ZlvLock lock(ctx);
        resetResolvedChoices(ctx);
        ctx->solveState = ZLV_STATE_IDLE;
    }
    return ctx;
}

// On success the caller's handle becomes null; on either error return it is left as it was.
int ZLV_free(ZLV_context **handle)
{
    if (handle == nullptr) {
        puts("WARNING: ZV_free()/ZLV_free() was passed a NULL handle (pointer to pointer).");
        return ZLV_RC_BAD_CONTEXT;
    }
    ZLV_context *ctx = *handle;
    if (checkContext(ctx, 1, "ZLV_free")) return ZLV_RC_BAD_CONTEXT;

    pthread_mutex_lock(&ctx->mutex);
    releaseSolveWorkspace(ctx);
    closeCsvFile(ctx);
    closeLogFile(ctx);

    freeOptionStrings(ctx);
    freeBlasLibrary(&ctx->blasTable);
    ctx->blasLoaded = 0;
    releaseSubsystemState(ctx);
    freeOpaque(&ctx->cpuInfo);

    freeDoubleArray(&ctx->pre_xLoBnds);
    freeDoubleArray(&ctx->barPrimalWork);
    if (ctx->presolveRecord != nullptr) freePresolveRecord(ctx, ctx->presolveRecord);
    ctx->presolveRecord = nullptr;

    if (ctx->problemLoaded == 1) {
        freeDoubleArray(&ctx->app_x);
        freeDoubleArray(&ctx->app_lambda);
    }
    // app_n and app_m must still hold the lengths of the name lists at this point.
    freeNameList(&ctx->varNames, ctx->app_n);
    freeNameList(&ctx->conNames, ctx->app_m);

    /* Children leave the vendor buffers to their parent, which still uses them. */
    if (ctx->isNewApiCreate) zlvVendorFreeBuffers();
    std::free(ctx->timers);
    ctx->timers = nullptr;
    freeCharArray(&ctx->outname);
    freeCharArray(&ctx->outdir);
    freeCharArray(&ctx->out_csvname);
    freeCharArray(&ctx->out_jsonname);

    // POSIX leaves destroying a locked mutex undefined, so the unlock comes first.
    pthread_mutex_unlock(&ctx->mutex);
    pthread_mutex_destroy(&ctx->mutex);
    /* Clearing the magic number makes a stale copy of the handle fail the
     * entry check for as long as the memory is not reused. */
    ctx->magic = 0;
    std::free(ctx);
    *handle = nullptr;
    return 0;
}

// Clears from perSolveAreaStart up to, but not including, checksum: offsets 400 and 1000 would
// mean 600 bytes. Field order in the record therefore decides what is reset. Nothing is freed and
// no lock is taken here, so an owned pointer inside the range must be released beforehand.
void resetSolveState(ZLV_context *ctx)
{
    char *begin = reinterpret_cast<char *>(&ctx->perSolveAreaStart);
    char *end = reinterpret_cast<char *>(&ctx->checksum);
    std::memset(begin, 0, static_cast<size_t>(end - begin));
}

void setRestartMode(ZLV_context *ctx, int value)
{
    ZlvLock lock(ctx);
    ctx->firstSolveState = value;
}
