/*
 * qvrxMipBench -- the branch and bound of libqvrx on CoinUtils' sample
 * MIPs, beside the cbc program on the same files in the same run: the
 * objectives, our nodes, both times and their ratio.
 *
 *   qvrxMipBench [sample ...]     (default: the seven samples below)
 *
 * cbc runs with its default settings (cuts and heuristics on), so the
 * ratio says how far a plain search is from a full solver, not which one
 * is the better search.
 */
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qvrx.h"

namespace {

const char kSamples[] = "/usr/share/coin/Data/Sample/";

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

/* cbc's objective and wall time on the file, NaN when it is not there. */
void runCbc(const std::string &file, double &objective, double &time)
{
    objective = time = std::nan("");
    const std::string command = "cbc " + file + " -solve -quit 2>&1";
    const auto start = std::chrono::steady_clock::now();
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr)
        if (std::strncmp(line, "Objective value:", 16) == 0) objective = std::strtod(line + 16, nullptr);
    if (pclose(pipe) == 0) time = seconds(start);
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> names;
    for (int a = 1; a < argc; ++a) names.emplace_back(argv[a]);
    if (names.empty()) names = {"p0033", "p0201", "lseu", "exmip1", "tp3", "scOneInt", "atm_5_10_1"};
    if (QVRXinit(nullptr) != 0) return 1;
    std::printf("%-12s %16s %16s %9s %9s %9s %7s\n", "sample", "objective", "cbc", "nodes", "seconds", "cbc s",
                "ratio");
    for (const std::string &name : names) {
        if (!plainName(name)) {
            std::printf("%-12s not a sample name\n", name.c_str());
            continue;
        }
        const std::string file = kSamples + name + ".mps";
        QVRXprob prob = nullptr;
        if (QVRXcreateprob(&prob) != 0) break;
        QVRXsetintcontrol(prob, QVRX_ICTRL_OUTPUTLOG, 0);
        if (QVRXreadprob(prob, file.c_str(), "") != 0) {
            std::printf("%-12s cannot be read\n", name.c_str());
            QVRXdestroyprob(prob);
            continue;
        }
        QVRXsetdblcontrol(prob, QVRX_DCTRL_MIPRELSTOP, 0.0);
        const auto start = std::chrono::steady_clock::now();
        const int rc = QVRXmipoptimize(prob, "");
        const double ours = seconds(start);
        double objective = 0;
        int64_t nodes = 0;
        QVRXgetdblattrib(prob, QVRX_DATTR_MIPOBJVAL, &objective);
        QVRXgetintattrib64(prob, QVRX_IATTR_NODES, &nodes);
        QVRXdestroyprob(prob);
        double cbcObjective = 0, cbcTime = 0;
        runCbc(file, cbcObjective, cbcTime);
        std::printf("%-12s %16.8f %16.8f %9lld %9.3f %9.3f %7.1f%s\n", name.c_str(), objective, cbcObjective,
                    static_cast<long long>(nodes), ours, cbcTime, ours / cbcTime, rc != 0 ? "  (failed)" : "");
    }
    QVRXfree();
    return 0;
}
