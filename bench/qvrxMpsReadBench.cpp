/*
 * qvrxMpsReadBench -- libqvrx's MPS reading beside clp's in the same run:
 * CoinUtils' CoinMpsIO::readMps (the file to the reader's arrays) and
 * ClpSimplex::readMps (the file to a Clp model, names kept), on the
 * generated models of mpsBenchModel.h and on the larger CoinUtils
 * samples. By default the models have 10^4, 10^5 and 10^6 rows with 4
 * nonzeros per column on average, and 10^5 rows with 10 (10^6 nonzeros).
 *
 * Ours is QVRXreadprob on a fresh problem: the whole read, from the file
 * to the problem store with its Clp model and names. The three alternate,
 * each file is read several times by each, and the best wall time of
 * each is kept; the ratios are ours over each of theirs.
 *
 *   qvrxMpsReadBench [--runs R] [--keep DIR] [size[xPERCOLUMN] ...]
 *
 * R: reads per reader and file (5; small files are read more often, up
 * to half a second each). --keep writes the generated files into DIR and
 * leaves them there (for bench/qvrxMpsReadPython.py, which times the
 * Python module's problem.read on them); else they go to a temporary
 * folder that is removed at the end.
 */
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <CoinMessageHandler.hpp>
#include <ClpSimplex.hpp>
#include <CoinMpsIO.hpp>

#include "mpsBenchModel.h"
#include "qvrx.h"

namespace {

const char *const kSamples = "/usr/share/coin/Data/Sample/";
/* The samples of 70 KB and more. */
const char *const kSampleFiles[] = {"wedding_16.mps", "retail3.mps", "atm_5_10_1.mps", "finnis.mps",
                                    "p0548.mps",      "e226.mps",    "p0201.mps",      "brandy.mps"};

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/* One read of ours; the size and nonzeros on the side. */
double readOurs(const std::string &path, int &rows, int &cols, int64_t &nz)
{
    QVRXprob prob = nullptr;
    if (QVRXcreateprob(&prob) != 0) return -1.0;
    QVRXsetintcontrol(prob, QVRX_ICTRL_OUTPUTLOG, 0);
    const double t0 = now();
    const int rc = QVRXreadprob(prob, path.c_str(), "");
    const double t = now() - t0;
    if (rc == 0) {
        QVRXgetintattrib(prob, QVRX_IATTR_ORIGINALROWS, &rows);
        QVRXgetintattrib(prob, QVRX_IATTR_ORIGINALCOLS, &cols);
        QVRXgetcols64(prob, nullptr, nullptr, nullptr, 0, &nz, 0, cols - 1);
    }
    QVRXdestroyprob(prob);
    return rc == 0 ? t : -1.0;
}

double readCoin(const std::string &path)
{
    CoinMpsIO io;
    io.messageHandler()->setLogLevel(0);
    const double t0 = now();
    const int rc = io.readMps(path.c_str(), "");
    const double t = now() - t0;
    return rc == 0 ? t : -1.0;
}

/* Clp's own read, names kept as ours keeps them. */
double readClp(const std::string &path)
{
    ClpSimplex lp;
    lp.setLogLevel(0);
    const double t0 = now();
    const int rc = lp.readMps(path.c_str(), true, false);
    const double t = now() - t0;
    return rc == 0 ? t : -1.0;
}

struct Row {
    std::string file;
    int rows = 0, cols = 0;
    int64_t nz = 0;
    double ours = 1e300, coin = 1e300, clp = 1e300;
    int runs = 0;
    bool ok = true;
};

Row bench(const std::string &path, const std::string &label, int runs)
{
    Row r;
    r.file = label;
    for (int k = 0; k < runs || (k < 200 && (r.ours + r.coin + r.clp) * k < 0.5); ++k) {
        const double a = readOurs(path, r.rows, r.cols, r.nz);
        const double b = readCoin(path);
        const double d = readClp(path);
        if (a < 0 || b < 0 || d < 0) {
            r.ok = false;
            return r;
        }
        r.ours = std::min(r.ours, a);
        r.coin = std::min(r.coin, b);
        r.clp = std::min(r.clp, d);
        r.runs = k + 1;
    }
    return r;
}

void print(const Row &r)
{
    if (!r.ok) {
        printf("%-22s  a reader failed\n", r.file.c_str());
        return;
    }
    printf("%-22s %9d %9d %10lld %5d %10.4f %10.4f %10.4f %7.2f %7.2f\n", r.file.c_str(), r.rows, r.cols,
           static_cast<long long>(r.nz), r.runs, r.ours, r.coin, r.clp, r.ours / r.coin, r.ours / r.clp);
    fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    int runs = 5;
    std::string keep;
    std::vector<std::pair<int, int>> sizes; /* rows, nonzeros per column (0: 3 to 5) */
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--runs") == 0 && k + 1 < argc) runs = std::max(1, std::atoi(argv[++k]));
        else if (std::strcmp(argv[k], "--keep") == 0 && k + 1 < argc) keep = argv[++k];
        else if (std::atoi(argv[k]) >= 10) {
            const char *x = std::strchr(argv[k], 'x');
            sizes.emplace_back(std::atoi(argv[k]), x != nullptr ? std::atoi(x + 1) : 0);
        }
        else {
            fprintf(stderr, "usage: %s [--runs R] [--keep DIR] [size ...]\n", argv[0]);
            return 2;
        }
    }
    if (sizes.empty()) sizes = {{10000, 0}, {100000, 0}, {100000, 10}, {1000000, 0}};
    if (QVRXinit(nullptr) != 0) {
        fprintf(stderr, "QVRXinit failed\n");
        return 1;
    }
    std::string dir = keep;
    if (dir.empty()) {
        char tmpl[] = "/tmp/qvrxMpsReadBench-XXXXXX";
        if (mkdtemp(tmpl) == nullptr) {
            perror("mkdtemp");
            return 1;
        }
        dir = tmpl;
    } else {
        std::filesystem::create_directories(dir);
    }
    printf("%-22s %9s %9s %10s %5s %10s %10s %10s %7s %7s\n", "file", "rows", "columns", "nonzeros", "runs",
           "ours [s]", "CoinMpsIO", "ClpSimplex", "/Coin", "/Clp");
    bool ok = true;
    for (const auto &size : sizes) {
        const std::string label =
            "gen" + std::to_string(size.first) + (size.second > 0 ? "x" + std::to_string(size.second) : "") + ".mps";
        const std::string path = dir + "/" + label;
        if (!mpsbench::writeModel(path.c_str(), size.first, size.second)) {
            fprintf(stderr, "cannot write %s\n", path.c_str());
            ok = false;
            continue;
        }
        const Row r = bench(path, label, runs);
        print(r);
        ok = ok && r.ok;
    }
    for (const char *file : kSampleFiles) {
        const std::string path = std::string(kSamples) + file;
        if (!std::filesystem::exists(path)) continue;
        const Row r = bench(path, file, runs);
        print(r);
        ok = ok && r.ok;
    }
    if (keep.empty()) std::filesystem::remove_all(dir);
    QVRXfree();
    return ok ? 0 : 1;
}
