/* zlvOutput.cpp -- the single output routine, the log file and output files.
 *
 * Every message of the library passes through printMessage, which decides
 * per instance whether it is printed and where it goes: to the user's print
 * callback, or to the screen, the log file or both (outmode). The routines
 * here keep no state of their own; everything lives in the context. */
#include "context/zlvOutput.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <dirent.h>

#include "context/zlvCheck.h"
#include "context/zlvMemory.h"

namespace {

const char kDefaultLogName[] = "zelvio.log";
const char kNewPointName[] = "zelvio_newpoint.log";

/* The print callback may be replaced from another thread while a solve is
 * printing (ZLV_set_puts_callback takes no lock), so the pointer is always
 * read and written atomically. */
ZLV_puts *loadPutsCallback(const ZLV_context *ctx)
{
    return __atomic_load_n(&ctx->putsCallback, __ATOMIC_ACQUIRE);
}

int smaller(int a, int b) { return a < b ? a : b; }

/* The release text of the point log's header line. */
void releaseText(char *buffer, size_t length)
{
    ZLV_get_release(static_cast<int>(length), buffer);
}

} // namespace

int printMessage(ZLV_context *ctx, const char *format, ...)
{
    if (ctx->outlev == 0) return 0;

    va_list ap;
    va_start(ap, format);

    ZLV_puts *callback = loadPutsCallback(ctx);
    if (callback != nullptr) {
        /* A fixed stack buffer: the callback path never allocates, and a
         * longer text is cut after its first ZLV_PRINT_BUFFER_SIZE characters. */
        char buffer[ZLV_PRINT_BUFFER_SIZE + 1];
        buffer[0] = '\0';
        vsnprintf(buffer, sizeof buffer, format, ap);
        va_end(ap);
        /* Messages can come from the worker threads of a parallel evaluation;
         * the application's print routine sees them one at a time. Recursive,
         * so a routine that prints through the library again does not block. */
        static std::recursive_mutex callbackMutex;
        std::lock_guard<std::recursive_mutex> serial(callbackMutex);
        return callback(buffer, ctx->isNewApi ? ctx->putsUserData : ctx->userParams);
    }

    /* Screen and log receive the whole text, however long. */
    const int mode = ctx->outmode;
    FILE *log = ctx->logFile;
    int result = 0;
    if (mode != 0) {
        if (log != nullptr) {
            va_list copy;
            va_copy(copy, ap);
            result = smaller(result, vfprintf(log, format, copy));
            va_end(copy);
        }
        if (mode == 1) {
            va_end(ap);
            if (log != nullptr) fflush(log);
            return result;
        }
    }
    result = smaller(result, vfprintf(stdout, format, ap));
    va_end(ap);
    if (mode != 0 && log != nullptr) fflush(log);
    fflush(stdout);
    return result;
}

FILE *openOutputFile(ZLV_context *ctx, const char *name, int followOutappend, int append)
{
    /* The path is sized from its parts: no option value can overrun it. */
    const size_t dirLength = ctx->outdir != nullptr ? strlen(ctx->outdir) : 0;
    const size_t nameLength = strlen(name);
    char *path = nullptr;
    allocCharArray(ctx, &path, static_cast<uint64_t>(dirLength) + nameLength + 1);
    if (dirLength > 0) memcpy(path, ctx->outdir, dirLength);
    memcpy(path + dirLength, name, nameLength + 1);

    const int appending = followOutappend == 1 ? ctx->outappend == 1 : append == 1;
    FILE *file = fopen(path, appending ? "a" : "w");
    if (file == nullptr) fprintf(stderr, "Error opening %s.\n", path);
    freeCharArray(&path);

    /* Successive runs appended to one debug file are kept apart by a rule. */
    if (file != nullptr && appending && strncmp(name, "zdbg_", 5) == 0) {
        char rule[70];
        memset(rule, '=', sizeof rule);
        fputc('\n', file);
        fwrite(rule, 1, sizeof rule, file);
        fputc('\n', file);
    }
    return file;
}

void openLogFile(ZLV_context *ctx)
{
    if (ctx->outmode != 1 && ctx->outmode != 2) return;
    if (ctx->outlev == 0 || loadPutsCallback(ctx) != nullptr || ctx->logFile != nullptr) return;

    const char *name = ctx->outname != nullptr ? ctx->outname : kDefaultLogName;
    ctx->logFile = openOutputFile(ctx, name, 1, 0);
    if (ctx->logFile != nullptr) return;

    /* A log that cannot be opened never stops the library: fall back to the screen. */
    if (ctx->outname != nullptr)
        fprintf(stderr, "WARNING: Could not open file %s.\n", ctx->outname);
    else
        fprintf(stderr, "WARNING: Could not open file zelvio.log.\n");
    fprintf(stderr, "         Output will be sent to the screen (outmode=%d).\n", 0);
    ctx->outmode = 0;
}

void closeLogFile(ZLV_context *ctx)
{
    if (ctx->logFile != nullptr) {
        fclose(ctx->logFile);
        ctx->logFile = nullptr;
    }
}

void checkOutputDirectory(ZLV_context *ctx)
{
    char *dir = ctx->outdir;
    if (dir == nullptr) return;
    if (strcmp(dir, ".") == 0 || strcmp(dir, "./") == 0) {
        freeCharArray(&ctx->outdir);
        return;
    }

    DIR *handle = opendir(dir);
    if (handle != nullptr) {
        closedir(handle);
        const size_t length = strlen(dir);
        if (length == 0 || dir[length - 1] != '/') {
            /* Files are named by plain concatenation, so the directory must
             * end in a separator. */
            allocCharArray(ctx, &ctx->outdir, static_cast<uint64_t>(length) + 2);
            ctx->outdir[length] = '/';
            ctx->outdir[length + 1] = '\0';
        }
        return;
    }

    const int error = errno;
    printMessage(ctx, "WARNING: Could not find outdir '%s'.\n", dir);
    switch (error) {
    case ENOENT: printMessage(ctx, "         Unix error = ENOENT (no such entry).\n"); break;
    case ENOTDIR: printMessage(ctx, "         Unix error = ENOTDIR (not a directory).\n"); break;
    case EACCES: printMessage(ctx, "         Unix error = EACCES (access denied).\n"); break;
    default: printMessage(ctx, "         Unix error = %d\n", error); break;
    }
    printMessage(ctx, "         Output files will be in the current directory.\n");
    freeCharArray(&ctx->outdir);
}

void writeNewPoint(ZLV_context *ctx)
{
    const int saveAll = ctx->newpoint == 2;
    FILE *file = openOutputFile(ctx, kNewPointName, 0, saveAll);
    if (file == nullptr) {
        /* Reported once, at the first iteration; the solve goes on. */
        if (ctx->numIters == 0)
            printMessage(ctx, "WARNING: Could not open '%s' for writing\n", kNewPointName);
        return;
    }

    const int n = ctx->app_n;
    const int m = ctx->app_m;
    if (saveAll && ctx->numIters == 0) {
        char release[14];
        releaseText(release, sizeof release);
        fprintf(file, "%s, n=%d, m=%d\n", release, n, m);
    }
    fprintf(file, "Iter=%d, obj=%19.11e\n", ctx->numIters, ctx->app_obj);
    for (int i = 0; i < n; ++i) {
        if (ctx->varNames != nullptr && ctx->varNames[i] != nullptr)
            fprintf(file, "%15s=%19.11e\n", ctx->varNames[i], ctx->app_x[i]);
        else
            fprintf(file, "X[%d]=%19.11e\n", i, ctx->app_x[i]);
    }
    for (int i = 0; i < n + m; ++i) fprintf(file, "L[%d]=%19.11e\n", i, ctx->app_lambda[i]);
    fclose(file);
}

int ZLV_set_puts_callback(ZLV_context *ctx, ZLV_puts *putsCallback)
{
    if (checkContext(ctx, 0, "ZLV_set_puts_callback") != 0) return ZLV_RC_BAD_CONTEXT;
    /* Accepted during a solve and from the solve's own callbacks, so it takes
     * no lock and runs no recovery guard (which would touch shared state);
     * storing one pointer cannot fail. */
    __atomic_store_n(&ctx->putsCallback, putsCallback, __ATOMIC_RELEASE);
    return 0;
}
