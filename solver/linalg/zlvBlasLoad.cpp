/* zlvBlasLoad.cpp -- set-up and release of the BLAS back-end of an instance.
 *
 * The set-up runs once per instance (at its first solve, and again after
 * blasoptionlib changes). Only blasoption 2 opens anything: the library named
 * by blasoptionlib, whose ZV_ entry points fill the instance's table. No
 * outcome of the set-up stops a solve; what cannot be had falls back to the
 * facade's own loops with a warning. */
#include <dlfcn.h>
#include <string.h>

#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "linalg/zlvBlas.h"

namespace {

const char kChangingOption[] = "         Changing blasoption to %d.\n";

/* The table's entries are function pointers of different types; they are
 * stored through a void* view of each member, which has the same size and
 * representation on every platform that has dlsym. */
template <class Fn>
void storeEntry(Fn *field, void *address)
{
    static_assert(sizeof(Fn) == sizeof(void *), "function pointers must fit a data pointer");
    memcpy(field, &address, sizeof address);
}

} // namespace

int loadBlasFunctions(ZLV_context *ctx, int /*kind*/, const char *libraryName,
                      ZLV_blas_table *table)
{
    int complete = 1;
    void *handle = table->handle;
    auto lookup = [&](auto *field, const char *symbol, bool required) {
        void *address = dlsym(handle, symbol);
        storeEntry(field, address);
        if (address == nullptr && required) {
            if (ctx->debug == 2)
                printMessage(ctx, "--- Debug: failed to find '%s' in '%s'\n", symbol, libraryName);
            complete = 0;
        }
    };
    /* Every lookup is made even after a failure, so that each routine the
     * library does offer is used. ZV_idamax is looked up but never required:
     * the facade always finds the largest entry itself. */
    lookup(&table->dasum, "ZV_dasum", true);
    lookup(&table->daxpy, "ZV_daxpy", true);
    lookup(&table->dcopy, "ZV_dcopy", true);
    lookup(&table->ddot, "ZV_ddot", true);
    lookup(&table->dnrm2, "ZV_dnrm2", true);
    lookup(&table->dscal, "ZV_dscal", true);
    lookup(&table->dswap, "ZV_dswap", true);
    lookup(&table->idamax, "ZV_idamax", false);
    lookup(&table->dgemv, "ZV_dgemv", true);
    lookup(&table->dtpsv, "ZV_dtpsv", true);
    lookup(&table->dtrmv, "ZV_dtrmv", true);
    lookup(&table->dger, "ZV_dger", true);
    lookup(&table->dspmv, "ZV_dspmv", true);
    lookup(&table->dsbmv, "ZV_dsbmv", true);
    lookup(&table->dgemm, "ZV_dgemm", true);
    lookup(&table->dtrmm, "ZV_dtrmm", true);
    lookup(&table->dtrsm, "ZV_dtrsm", true);
    lookup(&table->dsyrk, "ZV_dsyrk", true);
    return complete;
}

void freeBlasLibrary(ZLV_blas_table **blasTable)
{
    if (blasTable == nullptr || *blasTable == nullptr) return;
    if ((*blasTable)->handle != nullptr) dlclose((*blasTable)->handle);
    (*blasTable)->handle = nullptr;
    freeRecord(blasTable);
}

void loadBlasLibrary(ZLV_context *ctx, int32_t *blasoption, const char *blasoptionlib,
                     int32_t *blasLoaded, ZLV_blas_table **blasTable)
{
    if (*blasLoaded == 1) return;
    *blasLoaded = 1;
    freeBlasLibrary(blasTable);

    if (*blasoption == 4) {
        printMessage(ctx, "WARNING: Apple Accelerate not available on this platform (blasoption=%d).\n", 4);
        printMessage(ctx, kChangingOption, 1);
        *blasoption = 1;
    } else if (*blasoption == 9) {
        printMessage(ctx, "WARNING: CUBLAS not available on this platform (blasoption=%d).\n", 9);
        printMessage(ctx, kChangingOption, 0);
        *blasoption = 0;
    }
    /* Values outside the table (the setter by id does not test the range)
     * are left alone here: the dispatch serves them with the own loops. */
    if (*blasoption != 2) return;

    allocRecord(ctx, blasTable);
    ZLV_blas_table *table = *blasTable;

    if (blasoptionlib == nullptr || blasoptionlib[0] == '\0') {
        printMessage(ctx, "WARNING: Option blasoption=%d but blasoptionlib not specified.\n", 2);
        printMessage(ctx, kChangingOption, 0);
        *blasoption = 0;
        return;
    }

    /* The name is worked on in a bounded copy; a name that does not fit is
     * refused like a library that cannot be opened, never cut short (a cut
     * name could open some other file). */
    char name[ZLV_BLAS_LIBNAME_MAX + 1];
    const size_t length = strnlen(blasoptionlib, sizeof name);
    const bool tooLong = length >= sizeof name;
    if (!tooLong) memcpy(name, blasoptionlib, length + 1);

    if (!tooLong) {
        if (ctx->debug == 2) printMessage(ctx, "--- Debug: dynamically loading library '%s'\n", name);
        table->handle = dlopen(name, RTLD_NOW);
    }
    if (table->handle == nullptr) {
        if (!tooLong && ctx->debug == 2) {
            const char *why = dlerror();
            printMessage(ctx, "--- Debug: dlerror(): %s\n", why != nullptr ? why : "");
        }
        printMessage(ctx, "WARNING: Failed to load BLAS library '%s'.\n", blasoptionlib);
        printMessage(ctx, kChangingOption, 0);
        *blasoption = 0;
        return;
    }

    if (ctx->debug == 2) printMessage(ctx, "--- Debug: loaded '%s'\n", name);
    if (loadBlasFunctions(ctx, 2, name, table) == 0) {
        printMessage(ctx, "WARNING: Failed to load all BLAS functions in library '%s'.\n", name);
        printMessage(ctx, "         Missing BLAS functions will use Zelvio internal BLAS.\n");
    }
}
