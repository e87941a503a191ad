/* childRun.cpp -- one solve per forked child: the peak memory of a child is
 * that solve's alone, and a solver that crashes or leaks cannot disturb the
 * next row of the table. */
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "benchTypes.h"

extern "C" int openblas_get_num_threads(void);
extern "C" void openblas_set_num_threads(int numThreads);

namespace ipmbench {
namespace {

/* A forked child inherits OpenBLAS's thread count but none of its worker
 * threads: the first thread-count call of either solver starts them again,
 * and each spins some 60 ms before it sleeps (14 workers burn 0.8 s of CPU,
 * which on a busy machine the solve loses). A program that does not fork
 * pays that once, when the library loads. So the child starts the workers
 * before the timed solve and lets them fall asleep, and neither solver is
 * charged with a cost of the harness. */
void settleBlasWorkers()
{
    openblas_set_num_threads(openblas_get_num_threads());
    usleep(150000);
}

} // namespace

long peakRssKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

SolveResult inChild(const std::function<SolveResult()> &work)
{
    /* IPMBENCH_NO_FORK: in this process, for a profiler or heap tracer
     * that follows one process only (the peak is then the process's). */
    if (std::getenv("IPMBENCH_NO_FORK") != nullptr) {
        SolveResult mine = work();
        mine.ran = 1;
        mine.peakKb = peakRssKb();
        return mine;
    }
    int fd[2];
    SolveResult r;
    if (pipe(fd) != 0) {
        std::snprintf(r.statusText, sizeof r.statusText, "pipe failed");
        return r;
    }
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fd[0]);
        settleBlasWorkers();
        SolveResult mine = work();
        mine.ran = 1;
        mine.peakKb = peakRssKb();
        const ssize_t written = write(fd[1], &mine, sizeof mine);
        _exit(written == static_cast<ssize_t>(sizeof mine) ? 0 : 1);
    }
    close(fd[1]);
    if (pid < 0) {
        close(fd[0]);
        std::snprintf(r.statusText, sizeof r.statusText, "fork failed");
        return r;
    }
    SolveResult got;
    size_t have = 0;
    while (have < sizeof got) {
        const ssize_t k = read(fd[0], reinterpret_cast<char *>(&got) + have, sizeof got - have);
        if (k <= 0) break;
        have += static_cast<size_t>(k);
    }
    close(fd[0]);
    int wstatus = 0;
    rusage usage{};
    wait4(pid, &wstatus, 0, &usage);
    if (have == sizeof got) return got;
    if (WIFSIGNALED(wstatus)) std::snprintf(r.statusText, sizeof r.statusText, "crashed (signal %d)", WTERMSIG(wstatus));
    else std::snprintf(r.statusText, sizeof r.statusText, "no result (exit %d)", WEXITSTATUS(wstatus));
    r.peakKb = usage.ru_maxrss;
    return r;
}

} // namespace ipmbench
