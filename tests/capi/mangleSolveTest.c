/*
 * Mangled MPS files, loaded and solved through the public header: none may
 * end the process, hang, or leave a sanitizer report, whatever the reader
 * lets through to the solver.
 *
 * The LP and MIP samples that CoinUtils ships are cut, edited and salted
 * with hostile numbers (1e25 and beyond, 1e-300, 2^31, huge bounds on
 * integer columns) by a generator with a fixed seed, so every run sees the
 * same files. Each case is loaded and solved in a child process with a
 * limit of 2 s of wall time on the solve: the parent counts what each child
 * returned and reports every child that died on a signal, exited on a
 * sanitizer report, or outlived its watchdog. A solve that says 0 must hand
 * back a finite point and objective.
 *
 *   mangleSolveTest                      the suite's slice: 120 cases over
 *                                        the small samples, 2 at a time
 *   mangleSolveTest --count 2000 --all --jobs 6
 *                                        the full run over every LP and MIP
 *                                        sample (best under the ASan build)
 *
 *   mangleSolveTest --self-test          plants faults in the children (an
 *                                        exit status of 1 after the case, a
 *                                        signal; under ASan a heap overflow
 *                                        and a leak) and checks that each is
 *                                        counted as a failure
 *
 * Other options: --seed N (default 20250611), --keep DIR (copy the files
 * that failed there), --verbose (one line per case).
 */
#define _POSIX_C_SOURCE 200809L
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zelvio.h"

#define SAMPLE_DIR "/usr/share/coin/Data/Sample"
#define MAX_JOBS 32
/* A solve that has not ended long after its 2 s limit is a hang; the
 * allowance is generous because the sanitizer builds run several times
 * slower and the machine is shared. */
#define WATCHDOG_SECONDS 180

/* The samples the full run mangles: every LP and MIP model of the
 * directory; the slice keeps to the small ones. */
static const char *const kAllSamples[] = {"afiro",  "brandy", "e226",      "finnis", "galenet", "galenetbnds",
                                          "hello",  "atm_5_10_1", "exmip1", "exmip1.5", "lseu", "nw460",
                                          "p0033",  "p0201",  "p0548",     "pack1",  "retail3", "scOneInt",
                                          "tp3",    "tp4",    "tp5",       "wedding_16"};
static const char *const kSmallSamples[] = {"afiro", "galenet", "hello", "exmip1", "exmip1.5", "nw460",
                                            "p0033", "pack1",   "scOneInt", "tp3", "tp4",    "tp5"};

/* ---- A small deterministic generator (no libc state) -------------------- */

static uint64_t rngState;

static uint32_t rnd(void)
{
    /* xorshift64* */
    rngState ^= rngState >> 12;
    rngState ^= rngState << 25;
    rngState ^= rngState >> 27;
    return (uint32_t)((rngState * 2685821657736338717ULL) >> 32);
}

static size_t below(size_t bound) { return bound == 0 ? 0 : (size_t)rnd() % bound; }

/* ---- Text as an array of lines ----------------------------------------- */

typedef struct {
    char **line;
    size_t count, cap;
} Lines;

static char *dupText(const char *s, size_t len)
{
    char *p = malloc(len + 1);
    if (p == NULL) abort();
    memcpy(p, s, len);
    p[len] = '\0';
    return p;
}

static void pushLine(Lines *t, char *s, size_t at)
{
    if (t->count == t->cap) {
        t->cap = t->cap ? 2 * t->cap : 256;
        t->line = realloc(t->line, t->cap * sizeof *t->line);
        if (t->line == NULL) abort();
    }
    memmove(t->line + at + 1, t->line + at, (t->count - at) * sizeof *t->line);
    t->line[at] = s;
    t->count++;
}

static void dropLine(Lines *t, size_t at)
{
    free(t->line[at]);
    memmove(t->line + at, t->line + at + 1, (t->count - at - 1) * sizeof *t->line);
    t->count--;
}

static void freeLines(Lines *t)
{
    for (size_t k = 0; k < t->count; k++) free(t->line[k]);
    free(t->line);
    memset(t, 0, sizeof *t);
}

static int readLines(const char *path, Lines *t)
{
    FILE *f = fopen(path, "rb");
    if (f == NULL) return -1;
    char buf[4096];
    while (fgets(buf, sizeof buf, f) != NULL) {
        size_t len = strcspn(buf, "\r\n");
        pushLine(t, dupText(buf, len), t->count);
    }
    fclose(f);
    return 0;
}

static void copyLines(const Lines *from, Lines *to)
{
    for (size_t k = 0; k < from->count; k++) pushLine(to, dupText(from->line[k], strlen(from->line[k])), to->count);
}

/* ---- Mangling ------------------------------------------------------------- */

static const char *const kHostile[] = {"1e25",  "-1e25", "1e30",   "-1e30",  "1e300", "-1e300", "1e20",
                                       "-1e20", "1e19",  "5e24",   "0",      "1e-300", "2147483648",
                                       "-2147483649", "1e10", "-1e10", "1.7976931348623157e308", "4e9"};
static const char *const kRowTypes[] = {"N", "L", "G", "E"};
static const char *const kBoundTypes[] = {"UP", "LO", "FX", "FR", "MI", "PL", "BV", "LI", "UI"};

static int isHeader(const char *s) { return s[0] != '\0' && s[0] != ' ' && s[0] != '\t' && s[0] != '*'; }

/* Field k of a line, as [start, end) offsets; 0 when there is none. */
static int field(const char *s, int k, size_t *start, size_t *end)
{
    size_t p = 0;
    for (int f = 0;; f++) {
        while (s[p] == ' ' || s[p] == '\t') p++;
        if (s[p] == '\0') return 0;
        size_t q = p;
        while (s[q] != '\0' && s[q] != ' ' && s[q] != '\t') q++;
        if (f == k) {
            *start = p;
            *end = q;
            return 1;
        }
        p = q;
    }
}

static int fieldCount(const char *s)
{
    size_t a, b;
    int k = 0;
    while (field(s, k, &a, &b)) k++;
    return k;
}

/* Replaces [start, end) of line `at` by text. */
static void splice(Lines *t, size_t at, size_t start, size_t end, const char *text)
{
    const char *s = t->line[at];
    size_t len = strlen(s), tl = strlen(text);
    char *n = malloc(len - (end - start) + tl + 1);
    if (n == NULL) abort();
    memcpy(n, s, start);
    memcpy(n + start, text, tl);
    memcpy(n + start + tl, s + end, len - end + 1);
    free(t->line[at]);
    t->line[at] = n;
}

static int isNumber(const char *s, size_t a, size_t b)
{
    char tmp[128];
    if (b - a == 0 || b - a >= sizeof tmp) return 0;
    memcpy(tmp, s + a, b - a);
    tmp[b - a] = '\0';
    char *endp;
    (void)strtod(tmp, &endp);
    return *endp == '\0' && (tmp[0] == '-' || tmp[0] == '+' || tmp[0] == '.' || (tmp[0] >= '0' && tmp[0] <= '9'));
}

/* A data line holding a number: its index and the number's field. */
static int pickNumber(const Lines *t, size_t *at, size_t *a, size_t *b)
{
    for (int tries = 0; tries < 200; tries++) {
        size_t k = below(t->count);
        const char *s = t->line[k];
        if (isHeader(s)) continue;
        int n = fieldCount(s);
        if (n < 2) continue;
        int f = 1 + (int)below((size_t)n - 1);
        size_t x, y;
        if (field(s, f, &x, &y) && isNumber(s, x, y)) {
            *at = k;
            *a = x;
            *b = y;
            return 1;
        }
    }
    return 0;
}

/* The line index of the section header `name`, or t->count. */
static size_t section(const Lines *t, const char *name)
{
    size_t len = strlen(name);
    for (size_t k = 0; k < t->count; k++)
        if (strncmp(t->line[k], name, len) == 0 && isHeader(t->line[k])) return k;
    return t->count;
}

/* Lines between a section header and the next header. */
static int pickInSection(const Lines *t, const char *name, size_t *at)
{
    size_t h = section(t, name);
    if (h == t->count) return 0;
    size_t e = h + 1;
    while (e < t->count && !isHeader(t->line[e])) e++;
    if (e == h + 1) return 0;
    *at = h + 1 + below(e - h - 1);
    return 1;
}

static void mangleOnce(Lines *t)
{
    size_t at, a, b;
    char buf[256];
    switch (below(12)) {
    case 0:
    case 1:
    case 2: /* a hostile number in place of one */
        if (pickNumber(t, &at, &a, &b)) splice(t, at, a, b, kHostile[below(sizeof kHostile / sizeof *kHostile)]);
        break;
    case 3: /* a number scaled by a power of ten, or its sign flipped */
        if (pickNumber(t, &at, &a, &b)) {
            double v = strtod(t->line[at] + a, NULL);
            v = below(3) == 0 ? -v : v * pow(10.0, (double)((int)below(61) - 30));
            snprintf(buf, sizeof buf, "%.17g", v);
            splice(t, at, a, b, buf);
        }
        break;
    case 4: /* another row type */
        if (pickInSection(t, "ROWS", &at) && field(t->line[at], 0, &a, &b))
            splice(t, at, a, b, kRowTypes[below(4)]);
        break;
    case 5: /* another bound type */
        if (pickInSection(t, "BOUNDS", &at) && field(t->line[at], 0, &a, &b))
            splice(t, at, a, b, kBoundTypes[below(sizeof kBoundTypes / sizeof *kBoundTypes)]);
        break;
    case 6: /* a new bound on a column that exists: huge, crossed or freeing */
        if (pickInSection(t, "COLUMNS", &at) && field(t->line[at], 0, &a, &b) && b - a < 100) {
            char col[128];
            memcpy(col, t->line[at] + a, b - a);
            col[b - a] = '\0';
            if (strstr(t->line[at], "MARKER") != NULL) break;
            size_t h = section(t, "BOUNDS");
            if (h == t->count) {
                size_t e = section(t, "ENDATA");
                pushLine(t, dupText("BOUNDS", 6), e);
                h = e;
            }
            const char *kind = kBoundTypes[below(sizeof kBoundTypes / sizeof *kBoundTypes)];
            snprintf(buf, sizeof buf, " %s BND %s %s", kind, col, kHostile[below(sizeof kHostile / sizeof *kHostile)]);
            pushLine(t, dupText(buf, strlen(buf)), h + 1);
        }
        break;
    case 7: /* a line dropped */
        if (t->count > 1) dropLine(t, below(t->count));
        break;
    case 8: /* a line repeated */
        if (t->count > 0) {
            at = below(t->count);
            pushLine(t, dupText(t->line[at], strlen(t->line[at])), below(t->count + 1));
        }
        break;
    case 9: /* two lines swapped */
        if (t->count > 1) {
            size_t i = below(t->count), j = below(t->count);
            char *s = t->line[i];
            t->line[i] = t->line[j];
            t->line[j] = s;
        }
        break;
    case 10: /* a byte changed */
        if (t->count > 0) {
            at = below(t->count);
            size_t len = strlen(t->line[at]);
            if (len > 0) t->line[at][below(len)] = (char)(32 + below(95));
        }
        break;
    default: /* the file cut short */
        if (t->count > 2) {
            size_t keep = 1 + below(t->count - 1);
            while (t->count > keep) dropLine(t, t->count - 1);
        }
        break;
    }
}

static int writeLines(const Lines *t, const char *path)
{
    FILE *f = fopen(path, "wb");
    if (f == NULL) return -1;
    for (size_t k = 0; k < t->count; k++) fprintf(f, "%s\n", t->line[k]);
    return fclose(f);
}

/* ---- One case in a child process ------------------------------------------ */

/* A child's exit status says how its case ended. No sanitizer uses these
 * values by default (ASan, UBSan and LSan exit with 1 after a report, TSan
 * with 66; an exitcode set in their options must stay clear of them), so
 * any other status, 0 and 1 included, is a failure. A report made at exit
 * (leaks) replaces the status the child gave, however the case went. */
enum { kSolved = 40, kLoadRefused = 41, kInconsistent = 42, kSetupFailed = 43 };

/* What the child writes to its pipe as its very last act, after the
 * instance is freed: a case without it did not end on its own terms. */
typedef struct {
    int status;
    int rc;
} Record;

/* Faults a child can be told to plant after its case, for the self-test:
 * each must be counted as a failure. */
enum { kPlantNone, kPlantReportAtExit, kPlantSignal, kPlantHeapOverflow, kPlantLeak };

#if defined(__SANITIZE_ADDRESS__)
#define HAVE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HAVE_ASAN 1
#endif
#endif

static void *volatile plantSink;

static void plantFault(int plant)
{
    switch (plant) {
    case kPlantSignal:
        raise(SIGSEGV);
        break;
#ifdef HAVE_ASAN
    case kPlantHeapOverflow: {
        char *volatile p = malloc(8);
        p[8] = 1; /* the report ends the child */
        free(p);
        break;
    }
    case kPlantLeak: /* reported when the child exits */
        plantSink = malloc(64);
        plantSink = NULL;
        break;
#endif
    default:
        break;
    }
}

/* The child: load, solve under a 2 s limit, read the point back. */
static void runChild(const char *path, int resultFd, int plant)
{
    alarm(WATCHDOG_SECONDS);
    /* The reports of planted faults are expected; they would only bury
     * the self-test's own lines. */
    int quiet = plant != kPlantNone ? open("/dev/null", O_WRONLY) : -1;
    if (quiet >= 0) {
        dup2(quiet, STDERR_FILENO);
        close(quiet);
    }
    ZLV_context *ctx = NULL;
    if (ZV_new(&ctx) != 0) exit(kSetupFailed);
    ZV_set_int_param_by_name(ctx, "outlev", 0);
    ZV_set_double_param_by_name(ctx, "maxtime_real", 2.0);
    ZV_set_double_param_by_name(ctx, "mip_maxtime_real", 2.0);
    Record rec = {kSolved, 0};
    if (ZV_load_mps_file(ctx, path) != 0) {
        rec.status = kLoadRefused;
    } else {
        rec.rc = ZV_solve(ctx);
        int n = 0;
        ZV_get_number_vars(ctx, &n);
        double *x = calloc((size_t)n + 1, sizeof *x);
        double obj = 0.0;
        if (x == NULL) exit(kSetupFailed);
        int got = ZV_get_var_primal_values_all(ctx, x);
        ZV_get_obj_value(ctx, &obj);
        if (rec.rc == 0) {
            int finite = got == 0 && isfinite(obj);
            for (int j = 0; j < n && finite; j++) finite = isfinite(x[j]);
            if (!finite) rec.status = kInconsistent;
        }
        free(x);
    }
    ZV_free(&ctx);
    plantFault(plant);
    if (write(resultFd, &rec, sizeof rec) != (ssize_t)sizeof rec) exit(kSetupFailed);
    if (plant == kPlantReportAtExit) _exit(1); /* as a leak report at exit does */
    exit(rec.status);
}

typedef struct {
    pid_t pid;
    int fd;
    int index;
    char path[512];
} Job;

typedef struct {
    int solved, refused, failed;
    int codes[1200]; /* counts by -rc, 0 .. 1199 */
} Tally;

/* Copies the file at from to the new file to; 0 on success. */
static int copyFile(const char *from, const char *to)
{
    FILE *in = fopen(from, "rb");
    if (in == NULL) return -1;
    FILE *out = fopen(to, "wb");
    if (out == NULL) {
        fclose(in);
        return -1;
    }
    char buf[8192];
    size_t got;
    int rc = 0;
    while ((got = fread(buf, 1, sizeof buf, in)) > 0)
        if (fwrite(buf, 1, got, out) != got) rc = -1;
    if (ferror(in)) rc = -1;
    fclose(in);
    if (fclose(out) != 0) rc = -1;
    return rc;
}

/* What went wrong with a child that ended with st and sent rec (got bytes
 * of it), or NULL when its case ended as it should. */
static const char *childFault(int st, const Record *rec, ssize_t got)
{
    if (WIFSIGNALED(st)) return WTERMSIG(st) == SIGALRM ? "hung (watchdog)" : strsignal(WTERMSIG(st));
    if (!WIFEXITED(st)) return "ended abnormally";
    const int status = WEXITSTATUS(st);
    if (status == kInconsistent && got == (ssize_t)sizeof *rec)
        return "returned 0 with a non-finite point or objective";
    if (status == kSetupFailed) return "could not set up its case";
    if ((status != kSolved && status != kLoadRefused) || got != (ssize_t)sizeof *rec || rec->status != status)
        return "exited with a status of its own choosing (a sanitizer report?)";
    return NULL;
}

static void finishJob(Job *job, Tally *tally, const char *keepDir, int verbose)
{
    int st = 0;
    while (waitpid(job->pid, &st, 0) < 0 && errno == EINTR) {
    }
    Record rec = {0, 0};
    ssize_t got = read(job->fd, &rec, sizeof rec);
    close(job->fd);
    const char *what = childFault(st, &rec, got);
    if (what != NULL) {
        tally->failed++;
        fprintf(stderr, "case %d: %s (status 0x%x)\n", job->index, what, st);
        if (keepDir != NULL) {
            char kept[1024];
            snprintf(kept, sizeof kept, "%s/case-%04d.mps", keepDir, job->index);
            if (copyFile(job->path, kept) != 0) fprintf(stderr, "could not keep %s as %s\n", job->path, kept);
        }
    } else if (rec.status == kLoadRefused) {
        tally->refused++;
        if (verbose) printf("case %d: refused\n", job->index);
    } else {
        tally->solved++;
        if (rec.rc <= 0 && rec.rc > -1200) tally->codes[-rec.rc]++;
        if (verbose) printf("case %d: rc %d\n", job->index, rec.rc);
    }
    unlink(job->path);
}

/* Mangles and solves count cases from the sources, jobs at a time, each
 * child planting the fault asked for; the outcome goes into tally. 0, or 2
 * when the run could not be set up. */
static int runCases(const Lines *sources, size_t numSources, int count, int jobs, int plant, const char *keepDir,
                    int verbose, uint64_t seed, Tally *tally)
{
    char dir[] = "/tmp/zlvMangleXXXXXX";
    if (mkdtemp(dir) == NULL) {
        perror("mkdtemp");
        return 2;
    }
    rngState = seed * 0x9E3779B97F4A7C15ULL + 1;
    memset(tally, 0, sizeof *tally);
    Job running[MAX_JOBS];
    int numRunning = 0;
    int rc = 0;
    /* stdout is flushed before each fork so that no child repeats it. */
    for (int c = 0; c < count && rc == 0; c++) {
        Lines text = {0};
        copyLines(&sources[(size_t)c % numSources], &text);
        int edits = 1 + (int)below(3);
        for (int e = 0; e < edits; e++) mangleOnce(&text);
        if (numRunning == jobs) {
            finishJob(&running[0], tally, keepDir, verbose);
            memmove(running, running + 1, (size_t)(numRunning - 1) * sizeof *running);
            numRunning--;
        }
        Job *job = &running[numRunning];
        job->index = c;
        snprintf(job->path, sizeof job->path, "%s/case-%04d.mps", dir, c);
        int wrote = writeLines(&text, job->path);
        freeLines(&text);
        int fds[2];
        if (wrote != 0 || pipe(fds) != 0) {
            perror(job->path);
            rc = 2;
            break;
        }
        fflush(stdout);
        fflush(stderr);
        pid_t pid = fork();
        if (pid < 0) {
            perror("fork");
            close(fds[0]);
            close(fds[1]);
            rc = 2;
            break;
        }
        if (pid == 0) {
            close(fds[0]);
            runChild(job->path, fds[1], plant);
        }
        close(fds[1]);
        job->pid = pid;
        job->fd = fds[0];
        numRunning++;
    }
    for (int k = 0; k < numRunning; k++) finishJob(&running[k], tally, keepDir, verbose);
    rmdir(dir);
    return rc;
}

/* The program's own check: a few cases with each fault planted in the
 * children must all count as failures, and the same cases without one as
 * none. 0 when every fault was seen. */
static int selfTest(const Lines *sources, size_t numSources)
{
    static const struct {
        int plant;
        const char *what;
    } plants[] = {{kPlantNone, "nothing planted"},
                  {kPlantReportAtExit, "exit status 1 after the case (a sanitizer report at exit)"},
                  {kPlantSignal, "SIGSEGV"},
#ifdef HAVE_ASAN
                  {kPlantHeapOverflow, "a heap overflow (AddressSanitizer)"},
                  {kPlantLeak, "a leak (LeakSanitizer)"},
#endif
    };
    const int count = 4;
    int bad = 0;
    for (size_t k = 0; k < sizeof plants / sizeof *plants; k++) {
        Tally tally;
        if (runCases(sources, numSources, count, 2, plants[k].plant, NULL, 0, 20250611, &tally) != 0) return 2;
        const int expected = plants[k].plant == kPlantNone ? 0 : count;
        const int ok = tally.failed == expected && tally.solved + tally.refused + tally.failed == count;
        printf("%s: %d of %d cases failed (%s)\n", plants[k].what, tally.failed, count, ok ? "as expected" : "WRONG");
        bad += !ok;
    }
    return bad == 0 ? 0 : 1;
}

int main(int argc, char **argv)
{
    int count = 120, jobs = 2, all = 0, verbose = 0, self = 0;
    uint64_t seed = 20250611;
    const char *keepDir = NULL;
    for (int k = 1; k < argc; k++) {
        if (strcmp(argv[k], "--count") == 0 && k + 1 < argc) count = atoi(argv[++k]);
        else if (strcmp(argv[k], "--jobs") == 0 && k + 1 < argc) jobs = atoi(argv[++k]);
        else if (strcmp(argv[k], "--seed") == 0 && k + 1 < argc) seed = strtoull(argv[++k], NULL, 10);
        else if (strcmp(argv[k], "--keep") == 0 && k + 1 < argc) keepDir = argv[++k];
        else if (strcmp(argv[k], "--all") == 0) all = 1;
        else if (strcmp(argv[k], "--verbose") == 0) verbose = 1;
        else if (strcmp(argv[k], "--self-test") == 0) self = 1;
        else {
            fprintf(stderr,
                    "usage: %s [--count N] [--jobs J] [--seed S] [--all] [--keep DIR] [--verbose] | --self-test\n",
                    argv[0]);
            return 2;
        }
    }
    if (jobs < 1) jobs = 1;
    if (jobs > MAX_JOBS) jobs = MAX_JOBS;

    const char *const *names = all ? kAllSamples : kSmallSamples;
    size_t numNames = all ? sizeof kAllSamples / sizeof *kAllSamples : sizeof kSmallSamples / sizeof *kSmallSamples;
    Lines sources[32];
    size_t numSources = 0;
    memset(sources, 0, sizeof sources);
    for (size_t k = 0; k < numNames; k++) {
        char path[512];
        snprintf(path, sizeof path, "%s/%s.mps", SAMPLE_DIR, names[k]);
        if (readLines(path, &sources[numSources]) == 0) numSources++;
    }
    if (numSources == 0) {
        printf("no samples in %s: nothing to do\n", SAMPLE_DIR);
        return 0;
    }

    int rc;
    if (self) {
        rc = selfTest(sources, numSources);
    } else {
        Tally tally;
        rc = runCases(sources, numSources, count, jobs, kPlantNone, keepDir, verbose, seed, &tally);
        printf("%d mangled files (seed %llu, %zu samples): %d solved, %d refused by the reader, %d failed\n", count,
               (unsigned long long)seed, numSources, tally.solved, tally.refused, tally.failed);
        printf("return codes:");
        for (int k = 0; k < 1200; k++)
            if (tally.codes[k] > 0) printf(" %d x%d", -k, tally.codes[k]);
        printf("\n");
        if (rc == 0 && tally.failed != 0) rc = 1;
    }
    for (size_t k = 0; k < numSources; k++) freeLines(&sources[k]);
    return rc;
}
