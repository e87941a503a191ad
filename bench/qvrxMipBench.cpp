/*
 * qvrxMipBench -- the branch and bound of libqvrx beside the cbc program,
 * on the same files in the same run: CoinUtils' sample MIPs and integer
 * covering programs, with our status, objective, bound and nodes, both
 * times and their ratio, and the geometric mean of the ratios.
 *
 *   qvrxMipBench [--seconds S] [problem ...]
 *
 * problem: a sample's name (looked up in CoinUtils' sample directory and
 * its subdirectories, as .mps or .mps.gz), or coverN for the covering
 * program of N columns (qvrx/tests/qvrxCovering.h: row i is x_i + x_(i+1)
 * + x_(i+7) >= 1, indices mod N, each x an integer in [0, 10] with a cost
 * from 1 to 9 drawn from a fixed seed). The default list is p0033 p0201 lseu p0548 tp3 atm_5_10_1
 * cover1000 cover10000. Both solvers get S seconds (default 120) per
 * problem and prove optimality (our miprelstop 0; cbc's defaults). cbc
 * runs with its default settings, cuts and heuristics on, in its own
 * process: its times include starting and reading the file, ours reading
 * the file.
 */
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../qvrx/tests/qvrxCbcRun.h"
#include "../qvrx/tests/qvrxCovering.h"
#include "qvrx.h"

namespace {

const char kSamples[] = "/usr/share/coin/Data/Sample";

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool plainName(const std::string &name)
{
    for (char ch : name)
        if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_')) return false;
    return !name.empty();
}

/* The sample's file: name.mps or name.mps.gz in the sample directory or
 * one of its subdirectories; "" when there is none. */
std::string findSample(const std::string &name)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> dirs{kSamples};
    std::error_code ec;
    for (const fs::directory_entry &e : fs::directory_iterator(kSamples, ec))
        if (e.is_directory()) dirs.push_back(e.path());
    for (const fs::path &dir : dirs)
        for (const char *suffix : {".mps", ".mps.gz", ""}) {
            const fs::path file = dir / (name + suffix);
            if (fs::is_regular_file(file, ec)) return file.string();
        }
    return "";
}

/* The covering program of n columns written to file; false on failure. */
bool writeCovering(int n, const std::string &file)
{
    QVRXprob prob = nullptr;
    if (QVRXcreateprob(&prob) != 0) return false;
    const bool ok = qvrxLoadCovering(prob, n) == 0 && QVRXwriteprob(prob, file.c_str(), "") == 0;
    QVRXdestroyprob(prob);
    return ok;
}

struct Ours {
    bool read = false, optimal = false;
    double objective = NAN, bound = NAN, seconds = NAN;
    long long nodes = 0;
};

Ours solveOurs(const std::string &file, int limit)
{
    Ours r;
    QVRXprob prob = nullptr;
    if (QVRXcreateprob(&prob) != 0) return r;
    QVRXsetintcontrol(prob, QVRX_ICTRL_OUTPUTLOG, 0);
    const auto start = std::chrono::steady_clock::now();
    if (QVRXreadprob(prob, file.c_str(), "") == 0) {
        r.read = true;
        QVRXsetdblcontrol(prob, QVRX_DCTRL_MIPRELSTOP, 0.0);
        QVRXsetintcontrol(prob, QVRX_ICTRL_MAXTIME, limit);
        if (QVRXmipoptimize(prob, "") == 0) {
            r.seconds = seconds(start);
            int64_t status = 0, nodes = 0;
            QVRXgetintattrib64(prob, QVRX_IATTR_MIPSTATUS, &status);
            QVRXgetintattrib64(prob, QVRX_IATTR_NODES, &nodes);
            QVRXgetdblattrib(prob, QVRX_DATTR_MIPOBJVAL, &r.objective);
            QVRXgetdblattrib(prob, QVRX_DATTR_BESTBOUND, &r.bound);
            r.optimal = status == QVRX_MIP_OPTIMAL;
            r.nodes = nodes;
            if (status != QVRX_MIP_OPTIMAL && status != QVRX_MIP_SOLUTION) r.objective = NAN;
        }
    }
    QVRXdestroyprob(prob);
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    int limit = 120;
    std::vector<std::string> names;
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--seconds") == 0 && a + 1 < argc) limit = std::max(1, std::atoi(argv[++a]));
        else names.emplace_back(argv[a]);
    }
    if (names.empty())
        names = {"p0033", "p0201", "lseu", "p0548", "tp3", "atm_5_10_1", "cover1000", "cover10000"};
    if (QVRXinit(nullptr) != 0) return 1;
    char dir[] = "/tmp/qvrxmipbenchXXXXXX";
    if (::mkdtemp(dir) == nullptr) return 1;
    std::printf("%-11s %-7s %15s %15s %8s %9s | %-7s %15s %15s %9s | %7s\n", "problem", "ours", "objective", "bound",
                "nodes", "seconds", "cbc", "objective", "bound", "seconds", "ratio");
    double logSum[2] = {0, 0};
    int counted[2] = {0, 0};
    bool allProven = true, allAgree = true;
    for (const std::string &name : names) {
        if (!plainName(name)) {
            std::printf("%-11s not a problem name\n", name.c_str());
            continue;
        }
        std::string file;
        const bool covering = name.rfind("cover", 0) == 0 && name.size() > 5 &&
                              std::isdigit(static_cast<unsigned char>(name[5]));
        if (covering) {
            const int n = std::atoi(name.c_str() + 5);
            file = std::string(dir) + "/" + name + ".mps";
            if (n < 8 || !writeCovering(n, file)) {
                std::printf("%-11s cannot be made\n", name.c_str());
                continue;
            }
        } else {
            file = findSample(name);
            if (file.empty()) {
                std::printf("%-11s not found\n", name.c_str());
                continue;
            }
        }
        const Ours ours = solveOurs(file, limit);
        if (!ours.read) {
            std::printf("%-11s cannot be read\n", name.c_str());
            continue;
        }
        /* NaN when cbc is not there. */
        const CbcResult cbc = runCbc(file, limit);
        const double ratio = ours.seconds / cbc.seconds;
        /* cbc prints its bound only when it stops short. */
        const double cbcBound = cbc.optimal ? cbc.objective : cbc.bound;
        std::printf("%-11s %-7s %15.6f %15.6f %8lld %9.3f | %-7s %15.6f %15.6f %9.3f | %7.2f\n", name.c_str(),
                    ours.optimal ? "optimal" : "stopped", ours.objective, ours.bound, ours.nodes, ours.seconds,
                    cbc.optimal ? "optimal" : cbc.ran ? "stopped" : "absent", cbc.objective, cbcBound, cbc.seconds,
                    ratio);
        if (!ours.optimal) allProven = false;
        if (cbc.optimal && ours.optimal && !(std::fabs(ours.objective - cbc.objective) <= 1e-6 * (1 + std::fabs(cbc.objective))))
            allAgree = false;
        if (std::isfinite(ratio) && ratio > 0) {
            const int group = covering ? 1 : 0;
            logSum[group] += std::log(ratio);
            ++counted[group];
        }
    }
    const int all = counted[0] + counted[1];
    std::printf("\ngeometric mean of the time ratios: samples %.2f (%d), all %.2f (%d)\n",
                counted[0] ? std::exp(logSum[0] / counted[0]) : NAN, counted[0],
                all ? std::exp((logSum[0] + logSum[1]) / all) : NAN, all);
    std::printf("every problem proven by us: %s; every optimum both proved agrees: %s\n", allProven ? "yes" : "no",
                allAgree ? "yes" : "no");
    std::filesystem::remove_all(dir);
    QVRXfree();
    return 0;
}
