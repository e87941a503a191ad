/*
 * qvrxMipBench -- the branch and bound of libqvrx on CoinUtils' sample
 * MIPs, beside the cbc program on the same files in the same run: the
 * objectives, our nodes, both times and their ratio.
 *
 *   qvrxMipBench [sample ...]     (default: the seven samples below)
 *
 * cbc runs with its default settings (cuts and heuristics on), so the
 * ratio says how far a plain search is from a full solver, not which one
 * is the better search. On exmip1 and scOneInt cbc reads integer columns
 * without bounds as [0, 1] (ours are [0, inf)); the optima are the same.
 */
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../qvrx/tests/qvrxCbcRun.h"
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
        /* NaN when cbc is not there. */
        const CbcResult cbc = runCbc(file);
        std::printf("%-12s %16.8f %16.8f %9lld %9.3f %9.3f %7.1f%s\n", name.c_str(), objective, cbc.objective,
                    static_cast<long long>(nodes), ours, cbc.seconds, ours / cbc.seconds, rc != 0 ? "  (failed)" : "");
    }
    QVRXfree();
    return 0;
}
