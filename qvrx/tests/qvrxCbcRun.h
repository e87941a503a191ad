/* The cbc program (Debian coinor-cbc) on an MPS file, at its default
 * settings (with a wall-clock time limit when seconds > 0): the independent
 * reference of the mixed-integer tests and of bench/qvrxMipBench. It is
 * started without a shell, the file as one argument, so no file name can
 * change the command. */
#ifndef QVRX_TEST_CBC_RUN_H
#define QVRX_TEST_CBC_RUN_H

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern char **environ;

struct CbcResult {
    bool ran = false;          /* cbc started and ended normally */
    bool optimal = false;      /* "Result - Optimal solution found" */
    double objective = NAN;    /* "Objective value:" */
    double bound = NAN;        /* "Lower bound:" (cbc prints it when stopped short) */
    double seconds = NAN;      /* wall time of the whole run */
};

inline CbcResult runCbc(const std::string &file, int seconds = 0)
{
    CbcResult r;
    /* cbc would take a name starting with '-' for one of its options. */
    if (file.empty() || file[0] == '-') return r;
    int out[2];
    if (pipe(out) != 0) return r;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    /* The limit counts wall-clock time, as libqvrx's does (cbc's default
     * counts processor time, which on a loaded machine runs far longer). */
    std::string name = "cbc", mode = "-timeMode", elapsed = "elapsed", sec = "-sec", limit = std::to_string(seconds),
                solve = "-solve", quit = "-quit", path = file;
    char *plain[] = {name.data(), path.data(), solve.data(), quit.data(), nullptr};
    char *timed[] = {name.data(), path.data(), mode.data(), elapsed.data(), sec.data(), limit.data(), solve.data(),
                     quit.data(), nullptr};
    char **argv = seconds > 0 ? timed : plain;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "cbc", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return r;
    }
    FILE *in = fdopen(out[0], "r");
    char line[1024];
    while (in != nullptr && std::fgets(line, sizeof line, in) != nullptr) {
        if (std::strncmp(line, "Result - Optimal solution found", 31) == 0) r.optimal = true;
        if (std::strncmp(line, "Objective value:", 16) == 0) r.objective = std::strtod(line + 16, nullptr);
        if (std::strncmp(line, "Lower bound:", 12) == 0) r.bound = std::strtod(line + 12, nullptr);
    }
    if (in != nullptr) std::fclose(in);
    else close(out[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        r.ran = true;
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return r;
}

#endif
