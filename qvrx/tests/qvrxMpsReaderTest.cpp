/* The MPS reader against CoinUtils' CoinMpsIO on every sample model: the
 * same rows, columns, names, bounds, types, right-hand sides and ranges,
 * except where the two conventions for integer columns differ. Also sets
 * whose members have no weight, and cones, which this library refuses. */
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <CoinMpsIO.hpp>

#include "qvrxSnapshot.h"

namespace {

/* A bound as both readers mean it: beyond either infinity is infinite. */
double bound(double v)
{
    return v >= QVRX_INFINITY ? INFINITY : v <= -QVRX_INFINITY ? -INFINITY : v;
}

bool same(double a, double b)
{
    a = bound(a);
    b = bound(b);
    if (a == b) return true;
    return std::isfinite(a) && std::isfinite(b) && std::fabs(a - b) <= 1e-12 * std::max(1.0, std::fabs(a));
}

/* The differences between our reading and CoinMpsIO's, one line each; an
 * integer column that CoinMpsIO reads as [0, 1] and we as [0, inf) counts
 * in markerColumns instead. */
struct Comparison {
    std::vector<std::string> differences;
    int markerColumns = 0;
    void differ(const std::string &what) { differences.push_back(what); }
};

Comparison compare(const Snapshot &ours, const CoinMpsIO &io)
{
    Comparison c;
    const int m = io.getNumRows(), n = io.getNumCols();
    if (ours.rows != m || ours.cols != n) {
        c.differ("size " + std::to_string(ours.rows) + "x" + std::to_string(ours.cols) + " vs " + std::to_string(m) +
                 "x" + std::to_string(n));
        return c;
    }
    for (int i = 0; i < m; ++i) {
        const std::string name = io.rowName(i);
        if (ours.rowNames[i] != name) c.differ("row " + std::to_string(i) + " name " + ours.rowNames[i]);
        const char sense = io.getRowSense()[i];
        if (ours.rowTypes[i] != sense) c.differ("row " + name + " type " + ours.rowTypes[i] + " vs " + sense);
        if (sense != 'N' && !same(ours.rhs[i], io.getRightHandSide()[i])) c.differ("row " + name + " rhs");
        if (sense == 'R' && !same(ours.rng[i], io.getRowRange()[i])) c.differ("row " + name + " range");
    }
    for (int j = 0; j < n; ++j) {
        const std::string name = io.columnName(j);
        if (ours.colNames[j] != name) c.differ("column " + std::to_string(j) + " name " + ours.colNames[j]);
        const bool integer = ours.colTypes[j] == 'I' || ours.colTypes[j] == 'B';
        const int theirs = io.isIntegerOrSemiContinuous(j);
        if (integer != (theirs == 1) || (ours.colTypes[j] == 'S') != (theirs == 2))
            c.differ("column " + name + " type " + ours.colTypes[j]);
        if (!same(ours.obj[j], io.getObjCoefficients()[j])) c.differ("column " + name + " objective");
        const double lo = io.getColLower()[j], up = io.getColUpper()[j];
        if (!same(ours.lb[j], lo)) c.differ("column " + name + " lower bound");
        if (!same(ours.ub[j], up)) {
            if (integer && lo == 0.0 && up == 1.0 && bound(ours.ub[j]) == INFINITY) ++c.markerColumns;
            else c.differ("column " + name + " upper bound");
        }
    }
    return c;
}

TEST_F(QvrxProblem, MpsSamplesReadAsCoinMpsIoReadsThemButForTheIntegerConvention)
{
    std::vector<std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(kSamples))
        if (entry.path().extension() == ".mps") files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 20u);
    /* Integer columns between MARKER lines without a bound line: [0, inf)
     * here, as in the solver library's reader; CoinMpsIO (so clp and cbc)
     * reads [0, 1]. These are the samples where that changes the model. */
    const std::set<std::string> markerFiles = {"exmip1.5.mps", "exmip1.mps", "nw460.mps", "pack1.mps",
                                               "scOneInt.mps"};
    /* Cones are refused here; CoinMpsIO's readMps skips the section. */
    const std::set<std::string> coneFiles = {"conic.mps", "spec_sections.mps"};
    std::set<std::string> sawMarkers, sawCones;
    for (const std::string &file : files) {
        SCOPED_TRACE(file);
        const std::string path = kSamples + file;
        CoinMpsIO io;
        io.messageHandler()->setLogLevel(0);
        ASSERT_EQ(io.readMps(path.c_str(), ""), 0);
        if (QVRXreadprob(prob, path.c_str(), "") != 0) {
            EXPECT_NE(error().find("cones are not supported by this library"), std::string::npos) << error();
            sawCones.insert(file);
            continue;
        }
        const Comparison c = compare(snapshot(prob), io);
        std::ostringstream all;
        for (const std::string &d : c.differences) all << d << "\n";
        EXPECT_TRUE(c.differences.empty()) << all.str();
        if (c.markerColumns > 0) sawMarkers.insert(file);
    }
    EXPECT_EQ(sawMarkers, markerFiles);
    EXPECT_EQ(sawCones, coneFiles);
}

TEST_F(QvrxProblem, SetMembersWithoutAWeightTakeTheirPosition)
{
    /* The members of set1 have no weights: 0, 1, 2 by position, as
     * CoinMpsIO reads them; set2 keeps its own. */
    const std::string file = std::string(QVRX_TEST_DATA) + "/mps-sos-member-without-weight.mps";
    ASSERT_EQ(QVRXreadprob(prob, file.c_str(), ""), 0) << error();
    int nentities = -1, nsets = -1;
    char types[2];
    int64_t start[3];
    int cols[5];
    double refs[5];
    ASSERT_EQ(QVRXgetmipentities64(prob, &nentities, &nsets, nullptr, nullptr, nullptr, types, start, cols, refs), 0)
        << error();
    ASSERT_EQ(nsets, 2);
    ASSERT_EQ(start[2], 5);
    EXPECT_EQ(std::string(types, 2), "12");
    EXPECT_EQ(std::vector<int>(cols, cols + 5), (std::vector<int>{0, 1, 2, 2, 3}));
    EXPECT_EQ(std::vector<double>(refs, refs + 5), (std::vector<double>{0, 1, 2, 20, 40}));
    EXPECT_EQ(names(QVRX_NAMES_SETS, 0, 1), (std::vector<std::string>{"set1", "set2"}));
    CoinMpsIO io;
    io.messageHandler()->setLogLevel(0);
    int theirSets = 0;
    CoinSet **sets = nullptr;
    ASSERT_EQ(io.readMps(file.c_str(), "", theirSets, sets), 0);
    std::vector<double> theirs;
    for (int k = 0; k < theirSets; ++k) {
        theirs.insert(theirs.end(), sets[k]->weights(), sets[k]->weights() + sets[k]->numberEntries());
        delete sets[k];
    }
    delete[] sets;
    EXPECT_EQ(theirs, std::vector<double>(refs, refs + 5));

    /* A set that weighs some members only gives no order (CoinMpsIO would
     * weigh the others 0): refused. */
    char dir[] = "/tmp/qvrxsosXXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string mixed = std::string(dir) + "/mixed.mps";
    std::ofstream(mixed) << "NAME mixed\nROWS\n N obj\nCOLUMNS\n x obj 1\n y obj 1\nSOS\n S1 SOS s 1\n x\n y 2\nENDATA\n";
    EXPECT_NE(QVRXreadprob(prob, mixed.c_str(), ""), 0);
    EXPECT_NE(error().find("line 10: set s gives weights to some of its members only"), std::string::npos) << error();
    std::filesystem::remove_all(dir);
}

} // namespace
