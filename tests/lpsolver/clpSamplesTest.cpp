/*
 * clpSamplesTest.cpp -- the sample LPs that come with CoinUtils, read by
 * CoinUtils' MPS reader, loaded and solved through the bridge, against what
 * the clp program reports for the same files (its binary solution file
 * carries the objective in full precision).
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

#include <CoinMessageHandler.hpp>
#include <CoinMpsIO.hpp>
#include <CoinPackedMatrix.hpp>

#include "lpsolver/clpBridge.h"
#include "testSupport.h"

using namespace zlvclp;

namespace {

const std::string kSampleDir = "/usr/share/coin/Data/Sample/";

struct ClpAnswer {
    bool optimal = false;
    bool infeasible = false;
    double objective = 0.0;
};

/* Runs the clp program on the file and reads its verdict and objective. */
ClpAnswer askClpProgram(const std::string &mps, const TempDir &dir)
{
    const std::string sol = dir.file("clp.sol"), log = dir.file("clp.log");
    std::remove(sol.c_str());
    const std::string command = "clp '" + mps + "' -dualS -saveS '" + sol + "' > '" + log + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    ClpAnswer answer;
    const std::string text = readFile(log);
    answer.optimal = text.find("Optimal objective") != std::string::npos;
    answer.infeasible = text.find("infeasible") != std::string::npos;
    if (answer.optimal) {
        /* Rows and columns (two ints), then the objective. */
        FILE *f = std::fopen(sol.c_str(), "rb");
        EXPECT_NE(f, nullptr);
        if (f != nullptr) {
            int sizes[2];
            EXPECT_EQ(std::fread(sizes, sizeof(int), 2, f), 2u);
            EXPECT_EQ(std::fread(&answer.objective, sizeof(double), 1, f), 1u);
            std::fclose(f);
        }
    }
    return answer;
}

/* The file as CoinUtils reads it, in the bridge's column form. */
struct SampleLp {
    int cols = 0, rows = 0;
    std::vector<int> start, index;
    std::vector<double> value, colLo, colUp, obj, rowLo, rowUp;
    double offset = 0.0;
};

bool readSample(const std::string &mps, SampleLp &lp)
{
    CoinMpsIO io;
    io.messageHandler()->setLogLevel(0);
    if (io.readMps(mps.c_str(), "") != 0) return false;
    lp.cols = io.getNumCols();
    lp.rows = io.getNumRows();
    const CoinPackedMatrix *a = io.getMatrixByCol();
    lp.start.push_back(0);
    for (int j = 0; j < lp.cols; ++j) {
        for (CoinBigIndex k = a->getVectorStarts()[j]; k < a->getVectorStarts()[j] + a->getVectorLengths()[j]; ++k) {
            lp.index.push_back(a->getIndices()[k]);
            lp.value.push_back(a->getElements()[k]);
        }
        lp.start.push_back(static_cast<int>(lp.index.size()));
    }
    lp.colLo.assign(io.getColLower(), io.getColLower() + lp.cols);
    lp.colUp.assign(io.getColUpper(), io.getColUpper() + lp.cols);
    lp.obj.assign(io.getObjCoefficients(), io.getObjCoefficients() + lp.cols);
    lp.rowLo.assign(io.getRowLower(), io.getRowLower() + lp.rows);
    lp.rowUp.assign(io.getRowUpper(), io.getRowUpper() + lp.rows);
    lp.offset = io.objectiveOffset();
    return true;
}

} // namespace

/* Every solve entry of the bridge reaches clp's objective to 1e-8
 * (relative); an infeasible file is reported primal infeasible. The
 * bridge's load carries no objective constant, which clp subtracts. */
TEST(ClpSamples, BridgeMatchesTheClpProgram)
{
    ASSERT_EQ(std::system("command -v clp > /dev/null 2>&1"), 0) << "the clp program (coinor-clp) is not on PATH";
    const char *files[] = {"afiro", "brandy", "e226", "finnis", "p0033", "p0201", "lseu", "exmip1", "tp4", "tp5",
                           "galenet"};
    TempDir dir;
    for (const char *name : files) {
        SCOPED_TRACE(name);
        const std::string mps = kSampleDir + name + ".mps";
        SampleLp lp;
        ASSERT_TRUE(readSample(mps, lp));
        const ClpAnswer clp = askClpProgram(mps, dir);
        ASSERT_TRUE(clp.optimal || clp.infeasible);
        for (int entry = 0; entry < 4; ++entry) {
            SCOPED_TRACE(entry);
            Clp_Simplex *h = Clp_newModel();
            ASSERT_NE(h, nullptr);
            Clp_setLogLevel(h, 0);
            ASSERT_EQ(Clp_loadProblem(h, lp.cols, lp.rows, lp.start.data(), lp.index.data(), lp.value.data(),
                                      lp.colLo.data(), lp.colUp.data(), lp.obj.data(), lp.rowLo.data(),
                                      lp.rowUp.data()),
                      0);
            const int rc = entry == 0   ? Clp_initialDualSolve(h)
                           : entry == 1 ? Clp_initialPrimalSolve(h)
                           : entry == 2 ? Clp_dual(h, 0)
                                        : Clp_primal(h, 0);
            EXPECT_GE(rc, 0);
            if (clp.optimal) {
                EXPECT_EQ(Clp_status(h), 0);
                const double ours = Clp_objectiveValue(h) - lp.offset;
                EXPECT_NEAR(ours, clp.objective, 1e-8 * std::fmax(1.0, std::fabs(clp.objective)));
            } else {
                EXPECT_EQ(Clp_status(h), 1);
            }
            Clp_deleteModel(h);
        }
    }
}

namespace {

void callersHandler(int) {}

} // namespace

/* The initial solves never take SIGINT from the caller: a watcher thread
 * reads the action while they run and sees only the caller's. */
TEST(ClpSamples, InitialSolvesLeaveTheCallersInterruptHandler)
{
    struct sigaction mine, before;
    std::memset(&mine, 0, sizeof mine);
    mine.sa_handler = callersHandler;
    sigemptyset(&mine.sa_mask);
    ASSERT_EQ(sigaction(SIGINT, &mine, &before), 0);
    std::atomic<bool> done{false};
    std::atomic<int> foreign{0};
    std::thread watcher([&] {
        while (!done.load()) {
            struct sigaction now;
            sigaction(SIGINT, nullptr, &now);
            if (now.sa_handler != callersHandler) ++foreign;
        }
    });
    SampleLp lp;
    ASSERT_TRUE(readSample(kSampleDir + "e226.mps", lp));
    for (int round = 0; round < 6; ++round) {
        Clp_Simplex *h = Clp_newModel();
        ASSERT_NE(h, nullptr);
        Clp_setLogLevel(h, 0);
        ASSERT_EQ(Clp_loadProblem(h, lp.cols, lp.rows, lp.start.data(), lp.index.data(), lp.value.data(),
                                  lp.colLo.data(), lp.colUp.data(), lp.obj.data(), lp.rowLo.data(), lp.rowUp.data()),
                  0);
        EXPECT_GE(round % 2 == 0 ? Clp_initialDualSolve(h) : Clp_initialPrimalSolve(h), 0);
        EXPECT_EQ(Clp_status(h), 0);
        Clp_deleteModel(h);
    }
    done = true;
    watcher.join();
    EXPECT_EQ(foreign.load(), 0);
    sigaction(SIGINT, &before, nullptr);
}
