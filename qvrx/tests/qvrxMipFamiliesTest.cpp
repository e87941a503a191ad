/* The generated instances of bench/qvrxMipBench (bench/mipFamilies.h):
 * each family's file is the same text on every run and on every machine
 * (the bench's own list is pinned by checksum), reads back into libqvrx
 * with the counts the generator states, and has a cbc optimum within the
 * generator's own feasible point and bound; first-fit decreasing and the
 * bin packing bound worked by hand, and first-fit decreasing's count
 * matching cbc's optimum; and the bench's HiGHS runner reading the files
 * as cbc does. */
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "../../bench/highsMipRun.h"
#include "../../bench/mipFamilies.h"
#include "qvrxCbcRun.h"
#include "qvrxFixture.h"

namespace {

/* FNV-1a, 64 bits. */
uint64_t checksum(const std::string &text)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char ch : text) h = (h ^ ch) * 0x100000001b3ull;
    return h;
}

class MipFamilies : public QvrxProblem {
protected:
    void SetUp() override
    {
        QvrxProblem::SetUp();
        ASSERT_NE(::mkdtemp(dir), nullptr);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(dir);
        QvrxProblem::TearDown();
    }
    std::string write(const MipInstance &in)
    {
        const std::string file = std::string(dir) + "/" + in.name + ".mps";
        std::ofstream(file) << in.mps;
        return file;
    }
    char dir[32] = "/tmp/qvrxfamiliesXXXXXX";
};

/* One small instance of each family. */
const char *const kSmall[] = {"mknap3x20", "cfl4x12", "setcover30x90", "binpack12", "gap3x12", "lotsize3x6"};

TEST_F(MipFamilies, EachFamilyRepeatsItsFileAndReadsBack)
{
    for (const char *name : kSmall) {
        SCOPED_TRACE(name);
        MipInstance a, b;
        ASSERT_TRUE(mipMakeInstance(name, &a));
        ASSERT_TRUE(mipMakeInstance(name, &b));
        EXPECT_EQ(a.name, name);
        EXPECT_EQ(a.mps, b.mps);
        ASSERT_GT(a.rows, 0);
        ASSERT_GT(a.integers, 0);
        ASSERT_EQ(QVRXreadprob(prob, write(a).c_str(), ""), 0) << error();
        EXPECT_EQ(attr(QVRX_IATTR_ORIGINALROWS), a.rows);
        const int n = static_cast<int>(attr(QVRX_IATTR_ORIGINALCOLS));
        ASSERT_EQ(n, a.cols);
        /* Integer columns are binary, as written, for every reader. */
        std::vector<char> types(static_cast<size_t>(n));
        std::vector<double> lb(static_cast<size_t>(n)), ub(static_cast<size_t>(n));
        ASSERT_EQ(QVRXgetcoltype(prob, types.data(), 0, n - 1), 0);
        ASSERT_EQ(QVRXgetlb(prob, lb.data(), 0, n - 1), 0);
        ASSERT_EQ(QVRXgetub(prob, ub.data(), 0, n - 1), 0);
        int integers = 0;
        for (int j = 0; j < n; ++j)
            if (types[j] == 'I') {
                ++integers;
                EXPECT_EQ(lb[j], 0.0);
                EXPECT_EQ(ub[j], 1.0);
            }
        EXPECT_EQ(integers, a.integers);
    }
    /* Sizes change the instance; names that are no instance are refused. */
    MipInstance x, y;
    ASSERT_TRUE(mipMakeInstance("gap3x12", &x));
    ASSERT_TRUE(mipMakeInstance("gap3x13", &y));
    EXPECT_NE(x.mps, y.mps);
    for (const char *bad : {"gap3", "gap3x", "gapx3", "binpack3x4", "binpack", "mknap0x5", "setcover1x9", "cfl3x4y",
                            "lotsize99999999x2", "unknown12"})
        EXPECT_FALSE(mipMakeInstance(bad, &x)) << bad;
}

TEST_F(MipFamilies, TheBenchListIsTheSameOnEveryMachine)
{
    /* The checksums of the files the bench's figures come from: a change
     * to a generator, its seeds or its arithmetic makes other instances,
     * and figures taken before it no longer compare. */
    const std::pair<const char *, uint64_t> pinned[] = {
        {"mknap1x1000", 0xda51270864f03425ull},
        {"mknap5x100", 0x088927a8df796b7full},
        {"mknap10x100", 0x9c179124584cf3a9ull},
        {"mknap10x250", 0xb3c5d8613447f933ull},
        {"cfl10x50", 0x416ebc0fbf3276f5ull},
        {"cfl20x80", 0x8be8ea2b00b891d5ull},
        {"cfl30x150", 0xb0fa224803e584f2ull},
        {"setcover200x1000", 0xec29cc2081e6e549ull},
        {"setcover300x3000", 0xf81ef303a466ae33ull},
        {"setcover400x4000", 0x4207f21157162978ull},
        {"binpack16", 0xe1cf71b1cac8ef36ull},
        {"binpack24", 0xabb8795b8fb5802eull},
        {"binpack32", 0x9177e20412634a5cull},
        {"gap5x20", 0xa874502a5d960fd1ull},
        {"gap8x25", 0x85f467101093efc2ull},
        {"gap5x40", 0xb3596c6be3d3007aull},
        {"gap10x40", 0x8847cf0139ebae2full},
        {"lotsize6x10", 0xb632ae26b4043364ull},
        {"lotsize10x15", 0xf9eb47c0c3d88dd9ull},
        {"lotsize15x20", 0x9f4006380e675b96ull},
        {"lotsize20x30", 0xcf687b651b4cd10aull},
    };
    std::vector<std::string> listed;
    for (const std::string &family : mipFamilies())
        for (const std::string &name : mipFamilyNames(family)) listed.push_back(name);
    ASSERT_EQ(listed.size(), std::size(pinned));
    for (size_t k = 0; k < listed.size(); ++k) {
        SCOPED_TRACE(listed[k]);
        EXPECT_EQ(listed[k], pinned[k].first);
        MipInstance in;
        ASSERT_TRUE(mipMakeInstance(listed[k], &in));
        EXPECT_EQ(checksum(in.mps), pinned[k].second) << std::hex << checksum(in.mps);
    }
}

TEST_F(MipFamilies, CbcsOptimaLieWithinTheGeneratorsPointAndBound)
{
    /* The generator's point is feasible, so no optimum lies above its
     * objective; bin packing's bound is valid, so none lies below. */
    for (const char *name : kSmall) {
        SCOPED_TRACE(name);
        MipInstance in;
        ASSERT_TRUE(mipMakeInstance(name, &in));
        ASSERT_TRUE(std::isfinite(in.upper));
        const CbcResult cbc = runCbc(write(in));
        ASSERT_TRUE(cbc.ran && cbc.optimal);
        EXPECT_LE(cbc.objective, in.upper + 1e-6 * (1 + std::fabs(in.upper)));
        if (std::isfinite(in.lower)) {
            EXPECT_GE(cbc.objective, in.lower - 1e-9);
        }
    }
}

/* The lines of the search's log that start with prefix. */
struct LogLines {
    const char *prefix;
    int count;
};
void countLines(QVRXprob, void *data, const char *msg, int, int)
{
    LogLines *lines = static_cast<LogLines *>(data);
    if (msg != nullptr && std::strncmp(msg, lines->prefix, std::strlen(lines->prefix)) == 0) ++lines->count;
}

TEST_F(MipFamilies, CutsAtNodesKeepEveryReferenceOfTheirSubtree)
{
    /* Lot sizing (flow covers and rounding cuts from the setup bounds)
     * and assignment (covers of the capacity rows): the search makes cuts
     * at nodes below the root, and still proves cbc's optimum. A cut made
     * from a node's bounds holds only below it; one that reached other
     * nodes would cut off points there. With the optimum and the first
     * solution the search finds (elsewhere in the tree) as references
     * (QVRX_ICTRL_TESTREFERENCE) every cut made at a node that holds one,
     * and every node bound there, is checked against it: none may cut one
     * off, and the tree stays the same; the restarted node LPs agree with
     * fresh solves (QVRX_ICTRL_TESTCOLDCHECK). */
    for (const char *name : {"lotsize6x10", "gap5x20"}) {
        SCOPED_TRACE(name);
        MipInstance in;
        ASSERT_TRUE(mipMakeInstance(name, &in));
        const std::string file = write(in);
        const CbcResult cbc = runCbc(file);
        ASSERT_TRUE(cbc.ran && cbc.optimal);
        LogLines lines{"Node cuts:", 0};
        ASSERT_EQ(QVRXaddcbmessage(prob, countLines, &lines, 0), 0);
        auto load = [&] {
            ASSERT_EQ(QVRXreadprob(prob, file.c_str(), ""), 0) << error();
            ASSERT_EQ(QVRXsetdblcontrol(prob, QVRX_DCTRL_MIPRELSTOP, 0.0), 0);
        };
        auto optimize = [&] {
            int solve = -1, sol = -1;
            ASSERT_EQ(QVRXoptimize(prob, "", &solve, &sol), 0) << error();
            EXPECT_EQ(solve, QVRX_SOLVESTATUS_COMPLETED);
            EXPECT_EQ(sol, QVRX_SOLSTATUS_OPTIMAL);
        };
        load();
        optimize();
        EXPECT_EQ(lines.count, 1);
        const double objective = dbl(QVRX_DATTR_MIPOBJVAL);
        /* cbc prints eight decimals. */
        EXPECT_NEAR(objective, cbc.objective, 1e-6 * (1 + std::fabs(cbc.objective)));
        EXPECT_NEAR(dbl(QVRX_DATTR_BESTBOUND), objective, 1e-6 * (1 + std::fabs(objective)));
        const int64_t nodes = attr(QVRX_IATTR_NODES);
        std::vector<double> x(static_cast<size_t>(attr(QVRX_IATTR_ORIGINALCOLS)));
        ASSERT_EQ(QVRXgetmipsol(prob, x.data(), nullptr), 0) << error();
        load();
        ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_MAXMIPSOL, 1), 0);
        int solve = -1, sol = -1;
        ASSERT_EQ(QVRXoptimize(prob, "", &solve, &sol), 0) << error();
        ASSERT_EQ(sol, QVRX_SOLSTATUS_FEASIBLE);
        std::vector<double> first(x.size());
        ASSERT_EQ(QVRXgetmipsol(prob, first.data(), nullptr), 0) << error();
        EXPECT_GT(dbl(QVRX_DATTR_MIPOBJVAL), objective + 1e-6 * (1 + std::fabs(objective)));
        ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_MAXMIPSOL, 0), 0);

        load();
        for (const std::vector<double> *r : {&x, &first}) {
            int status = -1;
            ASSERT_EQ(QVRXloadmipsol(prob, r->data(), &status), 0);
            ASSERT_EQ(status, 0);
        }
        ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_TESTREFERENCE, 1), 0);
        ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_TESTCOLDCHECK, 1), 0);
        lines.count = 0;
        optimize();
        EXPECT_EQ(attr(QVRX_IATTR_NODES), nodes);
        EXPECT_EQ(lines.count, 1);
        ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_TESTWRITEBACK, QVRX_TESTWB_REFERENCECHECKS), 0);
        EXPECT_GT(dbl(QVRX_DATTR_TESTWRITEBACK), 0.0);
        ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_TESTWRITEBACK, QVRX_TESTWB_REFERENCELOSSES), 0);
        EXPECT_EQ(dbl(QVRX_DATTR_TESTWRITEBACK), 0.0);
        ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_TESTWRITEBACK, QVRX_TESTWB_COLDCHECKS), 0);
        EXPECT_GT(dbl(QVRX_DATTR_TESTWRITEBACK), 0.0);
        ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_TESTWRITEBACK, QVRX_TESTWB_COLDMISMATCHES), 0);
        EXPECT_EQ(dbl(QVRX_DATTR_TESTWRITEBACK), 0.0);
        ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_TESTREFERENCE, 0), 0);
        ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_TESTCOLDCHECK, 0), 0);
        ASSERT_EQ(QVRXremovecbmessage(prob, countLines, &lines), 0);
    }
}

TEST_F(MipFamilies, FirstFitDecreasingAndTheBinPackingBound)
{
    struct Case {
        std::vector<int> sizes;
        int capacity, ffd, bound;
    };
    const Case cases[] = {
        /* 60 60 | 50 50 40 | 40: three bins where 60 50 40 twice fills two. */
        {{40, 60, 50, 40, 60, 50}, 150, 3, 2},
        /* Four items above half the capacity need four bins whatever the rest. */
        {{80, 80, 80, 80, 20, 20}, 150, 4, 4},
        /* The summed sizes ask for four bins; at threshold 51 no 60 shares
         * a 100's bin, and the three 60s need two more: five. */
        {{100, 60, 100, 60, 100, 60}, 150, 5, 5},
        {{150, 150}, 150, 2, 2},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(mipFirstFitDecreasing(c.sizes, c.capacity), c.ffd);
        EXPECT_EQ(mipBinPackingLowerBound(c.sizes, c.capacity), c.bound);
    }
}

TEST_F(MipFamilies, FirstFitDecreasingIsCbcsOptimumOnSmallBinPackings)
{
    /* binpack20: its bound is first-fit decreasing's count, so that count
     * is the optimum; binpack16: first-fit decreasing uses one bin more
     * than the optimum, which cbc finds at the bound. */
    for (const auto &[name, optimum] : {std::make_pair("binpack20", 9.0), std::make_pair("binpack16", 6.0)}) {
        SCOPED_TRACE(name);
        MipInstance in;
        ASSERT_TRUE(mipMakeInstance(name, &in));
        const CbcResult cbc = runCbc(write(in));
        ASSERT_TRUE(cbc.ran && cbc.optimal);
        EXPECT_NEAR(cbc.objective, optimum, 1e-9);
        EXPECT_EQ(in.lower, optimum);
        EXPECT_EQ(in.upper == optimum, std::string(name) == "binpack20");
    }
}

/* Each kind of range and bound the runner reads, in blocks of one column
 * each whose optimum that range or bound decides: x1 <= 6 by the range of
 * a G row (-6), x2 >= 5.5 by that of an L row (5.5), x3 <= 7 and x4 >= 0
 * by positive and negative ranges of E rows (-7, 0), y1 >= -2 by LI (-2),
 * y2 <= 5 by UI (-5), the integer y4 with 2 y4 <= 7 (-3), y5 <= 4 by UP
 * (-4), z >= -4 by its row after MI (-4), w >= -2.5 by its row after FR
 * (-2.5), v = 0.5 by FX (0.5) and the binary b with 2 b <= 1.5 (0): the
 * optimum is -27.5. */
const char kRangesAndBounds[] = R"(NAME          RANGES
ROWS
 N  obj
 G  ga
 L  la
 E  ea
 E  eb
 L  ma
 G  za
 G  wa
 L  ba
COLUMNS
    x1        obj                 -1   ga                   1
    x2        obj                  1   la                   1
    x3        obj                 -1   ea                   1
    x4        obj                  1   eb                   1
    MARKER    'MARKER'                 'INTORG'
    y1        obj                  1
    y2        obj                 -1
    y4        obj                 -1   ma                   2
    y5        obj                 -1
    MARKER    'MARKER'                 'INTEND'
    z         obj                  1   za                   1
    w         obj                  1   wa                   1
    v         obj                  1
    b         obj                 -1   ba                   2
RHS
    rhs       ga                   1   la                  10
    rhs       ea                   4   eb                   2
    rhs       ma                   7   za                  -4
    rhs       wa                -2.5   ba                 1.5
RANGES
    rng       ga                   5   la                 4.5
    rng       ea                   3   eb                  -2
BOUNDS
 UP bnd       x1                  10
 LI bnd       y1                  -2
 UI bnd       y2                   5
 UP bnd       y4                  10
 UP bnd       y5                   4
 MI bnd       z
 UP bnd       z                    3
 FR bnd       w
 FX bnd       v                  0.5
 BV bnd       b
ENDATA
)";

TEST_F(MipFamilies, HighsRunnerReadsTheFilesAsCbcDoes)
{
    const std::string fixture = std::string(dir) + "/ranges.mps";
    std::ofstream(fixture) << kRangesAndBounds;
    MipInstance lot;
    ASSERT_TRUE(mipMakeInstance("lotsize3x6", &lot));
    const std::pair<std::string, double> files[] = {
        {fixture, -27.5}, {write(lot), NAN}, {kSamples + "p0033.mps", 3089}};
    for (const auto &[file, optimum] : files) {
        SCOPED_TRACE(file);
        const HighsMipResult highs = runHighsMip(std::string(QVRX_BENCH_DIR) + "/highsMipRun.py", file, 60);
        if (highs.absent) GTEST_SKIP() << "no /usr/bin/python3 with scipy.optimize.milp";
        ASSERT_TRUE(highs.ran && highs.optimal);
        const CbcResult cbc = runCbc(file);
        ASSERT_TRUE(cbc.ran && cbc.optimal);
        EXPECT_NEAR(highs.objective, cbc.objective, 1e-7 * (1 + std::fabs(cbc.objective)));
        EXPECT_EQ(highs.bound, highs.objective);
        if (std::isfinite(optimum)) {
            EXPECT_NEAR(cbc.objective, optimum, 1e-9);
        }
    }
    /* A file the runner cannot read is a failure, not a result. */
    const std::string broken = std::string(dir) + "/broken.mps";
    std::ofstream(broken) << "NAME x\nROWS\n N obj\n L r\nCOLUMNS\n    x obj 1 q 1\nENDATA\n";
    const HighsMipResult bad = runHighsMip(std::string(QVRX_BENCH_DIR) + "/highsMipRun.py", broken, 10);
    EXPECT_FALSE(bad.absent);
    EXPECT_FALSE(bad.ran);
}

} // namespace
