/* mpsReadBench.cpp -- our MPS reader against CoinUtils' CoinMpsIO::readMps.
 *
 * Writes a large sparse model (by default 200,000 rows and 200,000 columns,
 * 3 to 5 nonzeros per column, every bound type, integer blocks, RHS and
 * RANGES) into a temporary file, then reads it several times with each
 * reader, each read in a forked child so that the peak resident memory of
 * one reader never shows in the other's figure. Prints the best wall time
 * and the peak of each, and the ratios ours / CoinUtils'. The peak is the
 * child's maximum resident set (wait4's ru_maxrss); "above start" subtracts
 * what the child held when it began, i.e. the program and its libraries;
 * "model" is the heap still in use once the read has returned, before the
 * instance (or the CoinMpsIO object) is released: what the model itself
 * occupies, as against what the read needed on the way.
 *
 * Usage: mpsReadBench [size [runs [file]]]  -- size rows and columns (200000),
 * runs per reader (3), and a path to keep the generated file at. */
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/zelvio.h"
#include "mpsBenchModel.h"

#ifdef ZLV_BENCH_HAVE_COINUTILS
#include <CoinMessageHandler.hpp>
#include <CoinMpsIO.hpp>
#endif

namespace {

/* One measured read, as the child reports it through the pipe. */
struct Sample {
    double seconds;
    int status;
    long startKb; /* resident set when the child began */
    long heldKb;  /* heap in use once the model is read, before it is released */
};

long residentKb()
{
    FILE *f = fopen("/proc/self/status", "r");
    if (f == nullptr) return 0;
    char line[256];
    long kb = 0;
    while (fgets(line, sizeof line, f) != nullptr)
        if (std::strncmp(line, "VmRSS:", 6) == 0) kb = std::atol(line + 6);
    fclose(f);
    return kb;
}

int quiet(const char *, void *) { return 0; }

long heapInUseKb()
{
    const struct mallinfo2 mi = mallinfo2();
    return static_cast<long>((mi.uordblks + mi.hblkhd) / 1024);
}

int readOurs(const char *path, long &heldKb)
{
    ZLV_context *ctx = nullptr;
    if (ZV_new(&ctx) != 0) return -1;
    ZV_set_puts_callback(ctx, &quiet, nullptr);
    const int status = ZV_load_mps_file(ctx, path);
    heldKb = heapInUseKb();
    ZV_free(&ctx);
    return status;
}

#ifdef ZLV_BENCH_HAVE_COINUTILS
int readCoin(const char *path, long &heldKb)
{
    CoinMpsIO mps;
    mps.messageHandler()->setLogLevel(0);
    const int status = mps.readMps(path, "");
    heldKb = heapInUseKb();
    return status;
}
#endif

/* Runs read(path) in a child; the peak comes from wait4's rusage of that
 * very child, so nothing of another run is mixed in. */
bool measure(int (*read)(const char *, long &), const char *path, Sample &s, long &peakKb)
{
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        Sample out{};
        out.startKb = residentKb();
        const long heapAtStart = heapInUseKb();
        const auto t0 = std::chrono::steady_clock::now();
        out.status = read(path, out.heldKb);
        out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        out.heldKb -= heapAtStart;
        const ssize_t w = write(fds[1], &out, sizeof out);
        _exit(w == static_cast<ssize_t>(sizeof out) ? 0 : 1);
    }
    close(fds[1]);
    const ssize_t got = ::read(fds[0], &s, sizeof s);
    close(fds[0]);
    int wstatus = 0;
    struct rusage ru {};
    if (wait4(pid, &wstatus, 0, &ru) != pid) return false;
    peakKb = ru.ru_maxrss;
    return got == static_cast<ssize_t>(sizeof s) && WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
}

struct Result {
    double seconds = 1e300;
    long peakKb = 0, startKb = 0, heldKb = 0;
    int status = 0;
};

bool run(const char *name, int (*read)(const char *, long &), const char *path, int runs, Result &r)
{
    for (int k = 0; k < runs; k++) {
        Sample s{};
        long peak = 0;
        if (!measure(read, path, s, peak)) {
            fprintf(stderr, "%s: the measuring child failed\n", name);
            return false;
        }
        r.seconds = std::min(r.seconds, s.seconds);
        r.peakKb = std::max(r.peakKb, peak);
        r.startKb = s.startKb;
        r.heldKb = s.heldKb;
        r.status = s.status;
        printf("  %-10s run %d: %7.3f s, peak %8.1f MiB (status %d)\n", name, k + 1, s.seconds, peak / 1024.0,
               s.status);
        fflush(stdout);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const int size = argc > 1 ? std::atoi(argv[1]) : 200000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::string path;
    bool keep = argc > 3;
    if (keep) {
        path = argv[3];
    } else {
        char tmpl[] = "/tmp/mpsReadBench-XXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd < 0) {
            perror("mkstemp");
            return 1;
        }
        close(fd);
        path = tmpl;
    }
    if (size < 10 || !mpsbench::writeModel(path.c_str(), size)) {
        fprintf(stderr, "cannot write the model (size %d) to %s\n", size, path.c_str());
        return 1;
    }
    printf("model: %d rows, %d columns, file %s\n", size, size, path.c_str());
    fflush(stdout);

    Result ours;
    bool ok = run("ours", &readOurs, path.c_str(), runs, ours);
#ifdef ZLV_BENCH_HAVE_COINUTILS
    Result coin;
    ok = ok && run("CoinUtils", &readCoin, path.c_str(), runs, coin);
#endif
    if (!keep) unlink(path.c_str());
    if (!ok) return 1;

    printf("\n%-10s %10s %12s %14s %14s %8s\n", "reader", "time [s]", "peak [MiB]", "above start", "model [MiB]",
           "status");
    printf("%-10s %10.3f %12.1f %14.1f %14.1f %8d\n", "ours", ours.seconds, ours.peakKb / 1024.0,
           (ours.peakKb - ours.startKb) / 1024.0, ours.heldKb / 1024.0, ours.status);
#ifdef ZLV_BENCH_HAVE_COINUTILS
    printf("%-10s %10.3f %12.1f %14.1f %14.1f %8d\n", "CoinUtils", coin.seconds, coin.peakKb / 1024.0,
           (coin.peakKb - coin.startKb) / 1024.0, coin.heldKb / 1024.0, coin.status);
    printf("\nratio ours / CoinUtils: time %.2f, peak %.2f, peak above start %.2f, model held %.2f\n",
           ours.seconds / coin.seconds, static_cast<double>(ours.peakKb) / coin.peakKb,
           static_cast<double>(ours.peakKb - ours.startKb) / std::max(1L, coin.peakKb - coin.startKb),
           static_cast<double>(ours.heldKb) / std::max(1L, coin.heldKb));
#else
    printf("\nCoinUtils was not found at build time: no comparison.\n");
#endif
    return ours.status == 0 ? 0 : 1;
}
