/* SciPy's HiGHS on an MPS file through bench/highsMipRun.py, run by
 * /usr/bin/python3 in a process of its own (without a shell, the file as
 * one argument) with one BLAS thread, its one line read back: the second
 * reference of bench/qvrxMipBench and of the tests of its runner. */
#ifndef ZLV_BENCH_HIGHS_MIP_RUN_H
#define ZLV_BENCH_HIGHS_MIP_RUN_H

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

struct HighsMipResult {
    bool absent = true;     /* no Python, no runner, or SciPy without milp */
    bool ran = false;       /* the runner read the file and printed its results */
    bool optimal = false;   /* milp's status 0 (gap 0) */
    double objective = NAN; /* NaN without a point */
    double bound = NAN;     /* milp's dual bound; the objective when optimal */
    double seconds = NAN;   /* reading and solving, as the runner times them */
};

inline HighsMipResult runHighsMip(const std::string &script, const std::string &file, int seconds)
{
    static const char python[] = "/usr/bin/python3";
    HighsMipResult r;
    if (::access(python, X_OK) != 0 || ::access(script.c_str(), R_OK) != 0) return r;
    int out[2];
    if (pipe(out) != 0) return r;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string program = python, path = script, model = file, sec = std::to_string(seconds);
    char *argv[] = {program.data(), path.data(), model.data(), sec.data(), nullptr};
    /* NumPy's BLAS would otherwise start threads of its own. */
    std::vector<std::string> env{"OMP_NUM_THREADS=1", "OPENBLAS_NUM_THREADS=1"};
    for (char **e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "OMP_NUM_THREADS=", 16) != 0 && std::strncmp(*e, "OPENBLAS_NUM_THREADS=", 21) != 0)
            env.emplace_back(*e);
    std::vector<char *> envp;
    for (std::string &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, python, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return r;
    }
    FILE *in = fdopen(out[0], "r");
    char line[512];
    std::string last;
    while (in != nullptr && std::fgets(line, sizeof line, in) != nullptr)
        if (std::strncmp(line, "highs ", 6) == 0) last = line;
    if (in != nullptr) std::fclose(in);
    else close(out[0]);
    int status = 0;
    const bool exited = waitpid(pid, &status, 0) == pid && WIFEXITED(status);
    char word[16] = "";
    double objective = NAN, bound = NAN, gap = NAN, solve = NAN;
    long long nodes = 0;
    if (!exited || std::sscanf(last.c_str(), "highs %15s", word) != 1 || std::strcmp(word, "absent") == 0) return r;
    r.absent = false;
    if (std::sscanf(last.c_str(), "highs %15s %lf %lf %lf %lld %lf", word, &objective, &bound, &gap, &nodes,
                    &solve) != 6)
        return r;
    r.ran = true;
    r.optimal = std::strcmp(word, "optimal") == 0;
    r.objective = objective;
    r.bound = r.optimal ? objective : bound;
    r.seconds = solve;
    return r;
}

#endif
