/* coverSampleTest.cpp -- knapsack covers, cliques and MIR cuts on the
 * mixed-integer sample models of CoinUtils, at the optimum of their LP
 * relaxation (solved by Clp). Every derived row and every separated cut must
 * hold at the optimal solution that cbc reports for the same model (kept in
 * tests/data/mip/cbcSolutions.txt by scripts/mipReferenceSolutions.sh). */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <ClpSimplex.hpp>
#include <CoinMpsIO.hpp>
#include <CoinPackedMatrix.hpp>

#include "api/zelvio.h"
#include "context/zlvMemory.h"
#include "context/zlvTimers.h"
#include "minlp/minlpClique.h"
#include "minlp/minlpCover.h"
#include "minlp/minlpMir.h"
#include "cbcReference.h"
#include "testSupport.h"

namespace {

// Checks the cut code on whole models: loadSample reads one into a Sample, solves its relaxation
// for lpX and takes a known integer optimum as optX. SampleCutsTest then lends the Sample's arrays
// to a fresh context by pointer, so they must stay unchanged in size until TearDown takes them
// back. The tests feed lpX to the separation rounds and check the resulting rows and cuts against
// optX; a cut that excludes optX is wrong. The reference point is itself checked against the model
// in a test of its own.
struct Sample {
    std::string name;
    int n = 0, m = 0;
    std::vector<double> xLo, xUp, rowLo, rowUp, jac, lpX, optX;
    std::vector<int32_t> xType, conType, jacCons, jacVars;
    double optObj = 0;
};

/* The reference line of one model: objective and nonzero columns. */
bool readReference(const std::string &name, const CoinMpsIO &mps, Sample *s)
{
    // A line holds the model name, the objective, then name=value pairs. A file that cannot be
    // opened yields no lines and ends in the same false as an unlisted model.
    std::ifstream in(minlptest::cbcSolutionsFile());
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string first;
        ls >> first;
        // The whole first token is compared, so a name that is a prefix of another does not match.
        if (first != name) continue;
        ls >> s->optObj;
        std::map<std::string, int> byName;
        for (int j = 0; j < s->n; j++) byName[mps.columnName(j)] = j;
        // Columns the line does not mention are zero at the optimum; s->n must be set before this
        // point.
        s->optX.assign(s->n, 0.0);
        std::string pair;
        while (ls >> pair) {
            size_t eq = pair.find('=');
            // Both at() calls throw on a column name the model lacks, so a reference line for a
            // different model stops the test instead of leaving a wrong point.
            s->optX.at(byName.at(pair.substr(0, eq))) = std::stod(pair.substr(eq + 1));
        }
        return true;
    }
    return false;
}

// Returns false if the model cannot be read, the relaxation is not solved to optimality or the
// reference is missing; SetUp turns each of these into a skip, not a failure.
bool loadSample(const std::string &name, Sample *s)
{
    const std::string path = minlptest::kSampleDir + name + ".mps";
    CoinMpsIO mps;
    mps.messageHandler()->setLogLevel(0);
    if (mps.readMps(path.c_str(), "") != 0) return false;
    s->name = name;
    s->n = mps.getNumCols();
    s->m = mps.getNumRows();
    s->xLo.assign(mps.getColLower(), mps.getColLower() + s->n);
    s->xUp.assign(mps.getColUpper(), mps.getColUpper() + s->n);
    s->rowLo.assign(mps.getRowLower(), mps.getRowLower() + s->m);
    s->rowUp.assign(mps.getRowUpper(), mps.getRowUpper() + s->m);
    for (int j = 0; j < s->n; j++) {
        bool integer = mps.isInteger(j);
        // Type 2 is an integer column with bounds exactly 0 and 1, type 1 any other integer
        // column, type 0 a continuous one. An integer column in [0, 5] therefore gets 1.
        s->xType.push_back(!integer ? 0 : (s->xLo[j] == 0 && s->xUp[j] == 1) ? 2 : 1);
    }
    /* CoinUtils marks absent bounds with its own infinity. */
    for (double *v : {s->xLo.data(), s->xUp.data()})
        for (int j = 0; j < s->n; j++) v[j] = std::max(-1e20, std::min(1e20, v[j]));
    // buildRows recognises an absent side by comparing with 1e20, so larger values must be clamped
    // to exactly that number first.
    for (double *v : {s->rowLo.data(), s->rowUp.data()})
        for (int i = 0; i < s->m; i++) v[i] = std::max(-1e20, std::min(1e20, v[i]));
    s->conType.assign(s->m, 1);
    const CoinPackedMatrix *byCol = mps.getMatrixByCol();
    // Entries are stored as parallel triplets (row, column, value) in column order; code that
    // needs whole rows has to regroup them, as buildRows does.
    for (int j = 0; j < s->n; j++)
        for (CoinBigIndex k = byCol->getVectorStarts()[j]; k < byCol->getVectorStarts()[j] + byCol->getVectorLengths()[j]; k++) {
            s->jacCons.push_back(byCol->getIndices()[k]);
            s->jacVars.push_back(j);
            s->jac.push_back(byCol->getElements()[k]);
        }
    ClpSimplex lp;
    lp.setLogLevel(0);
    if (lp.readMps(path.c_str()) != 0) return false;
    // The dual simplex ignores integrality, which makes the result the relaxation's optimum.
    // Status 0 means solved to optimality.
    lp.dual();
    if (lp.status() != 0) return false;
    s->lpX.assign(lp.primalColumnSolution(), lp.primalColumnSolution() + s->n);
    return readReference(name, mps, s);
}

class SampleCutsTest : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        // The skip returns from SetUp with ctx still null, which is why TearDown tests for it.
        if (!loadSample(GetParam(), &s)) GTEST_SKIP() << GetParam() << " not available";
        ctx = newCapturingContext(&out);
        ctx->app_n = s.n;
        ctx->app_m = s.m;
        ctx->app_xType = s.xType.data();
        ctx->app_xLoBnds = s.xLo.data();
        ctx->app_xUpBnds = s.xUp.data();
        ctx->app_conType = s.conType.data();
        ctx->app_cLoBnds = s.rowLo.data();
        ctx->app_cUpBnds = s.rowUp.data();
        ctx->app_nnzJ = (int64_t)s.jac.size();
        ctx->app_jacIndexCons = s.jacCons.data();
        ctx->app_jacIndexVars = s.jacVars.data();
        ctx->app_jac = s.jac.data();
        ctx->mip_maxtimecpu = 1e8;
        ctx->mip_maxtimereal = 1e8;
        ctx->mip_skipfactor = -1;
        startCpuTimer(ctx->timers, 2);
        startTimer(ctx->timers, 23);
        // Later tests compare these counters with the pool or store counts of a single round, so
        // they have to start fresh.
        for (MINLP_cut_stats &st : ctx->cutStats) CUTSresetStats(ctx, &st);
    }
    void TearDown() override
    {
        if (ctx == nullptr) return;
        /* The model arrays are the test's: hand none of them to the release. */
        ctx->app_xType = nullptr;
        ctx->app_xLoBnds = ctx->app_xUpBnds = ctx->app_cLoBnds = ctx->app_cUpBnds = ctx->app_jac = nullptr;
        ctx->app_conType = ctx->app_jacIndexCons = ctx->app_jacIndexVars = nullptr;
        ctx->app_n = ctx->app_m = 0;
        ctx->app_nnzJ = 0;
        ZLV_free(&ctx);
    }
    // Left-hand side of a sparse row at x; cols holds model column numbers that index x directly.
    double activity(int len, const int32_t *cols, const double *coefs, const std::vector<double> &x)
    {
        double a = 0;
        for (int k = 0; k < len; k++) a += coefs[k] * x[cols[k]];
        return a;
    }
    /* Every store row holds at the reference optimum. */
    void expectStoreRowsValid(MINLP_linear_store *store, int32_t type)
    {
        std::vector<double> act(LINCONSgetNumRows(store));
        LINCONSevaluate(store, s.optX.data(), act.data());
        // The row number is taken from the descriptor, not from the loop position, before
        // activities and bounds are looked up.
        for (int32_t d = 0; d < LINCONSgetNumDescriptors(store); d++) {
            const MINLP_row_descriptor *row = LINCONSgetRow(store, d);
            EXPECT_EQ(row->type, type);
            const int64_t i = LINCONSrowGetIndex(row);
            EXPECT_LE(act[i], LINCONSgetUpperBounds(store)[i] + 1e-9) << s.name << " row " << i;
            EXPECT_GE(act[i], LINCONSgetLowerBounds(store)[i] - 1e-9) << s.name << " row " << i;
        }
    }
    /* The model's rows in <= form, as the separation pass hands them on. */
    void buildRows(MINLP_candidate_rows *rows)
    {
        // A row with two finite sides becomes two candidates, and one with none is dropped. For
        // example 2x + 3y = 5 gives 2x + 3y <= 5 and then -2x - 3y <= -5.
        CUTSinitCandidateRows(rows);
        std::vector<std::vector<int32_t>> cols(s.m);
        std::vector<std::vector<double>> vals(s.m);
        for (size_t k = 0; k < s.jac.size(); k++) {
            cols[s.jacCons[k]].push_back(s.jacVars[k]);
            vals[s.jacCons[k]].push_back(s.jac[k]);
        }
        std::vector<int> src;
        std::vector<double> sign, up;
        for (int i = 0; i < s.m; i++) {
            if (s.rowUp[i] < 1e20) { src.push_back(i); sign.push_back(1); up.push_back(s.rowUp[i]); }
            if (s.rowLo[i] > -1e20) { src.push_back(i); sign.push_back(-1); up.push_back(-s.rowLo[i]); }
        }
        const int R = (int)src.size();
        // The arrays come from the context's allocators because CUTSfreeCandidateRows releases
        // them, not the test.
        allocIntArray(ctx, &rows->rowLength, R);
        allocDoubleArray(ctx, &rows->rowLower, R);
        allocDoubleArray(ctx, &rows->rowUpper, R);
        allocRecord(ctx, &rows->colIndices, R);
        allocRecord(ctx, &rows->coefs, R);
        rows->numRows = R;
        for (int r = 0; r < R; r++) {
            const int i = src[r], len = (int)cols[i].size();
            rows->rowLength[r] = len;
            rows->rowLower[r] = -1e20;
            rows->rowUpper[r] = up[r];
            // Two candidates from the same model row still get separate copies, since their
            // coefficients differ in sign.
            allocIntArray(ctx, &rows->colIndices[r], len);
            allocDoubleArray(ctx, &rows->coefs[r], len);
            for (int k = 0; k < len; k++) {
                rows->colIndices[r][k] = cols[i][k];
                rows->coefs[r][k] = sign[r] * vals[i][k];
            }
        }
    }
    Sample s;
    CapturedOutput out;
    ZLV_context *ctx = nullptr;
};

TEST_P(SampleCutsTest, ReferenceSolutionIsOptimalAndFeasible)
{
    /* The reference file agrees with the model: feasible, and its
     * objective is the one cbc reported. */
    std::vector<double> act(s.m, 0.0);
    for (size_t k = 0; k < s.jac.size(); k++) act[s.jacCons[k]] += s.jac[k] * s.optX[s.jacVars[k]];
    for (int i = 0; i < s.m; i++) {
        EXPECT_LE(act[i], s.rowUp[i] + 1e-9);
        EXPECT_GE(act[i], s.rowLo[i] - 1e-9);
    }
    // Sample does not keep the objective coefficients, so the model is read again for them.
    CoinMpsIO mps;
    mps.messageHandler()->setLogLevel(0);
    ASSERT_EQ(mps.readMps((minlptest::kSampleDir + s.name + ".mps").c_str(), ""), 0);
    double obj = 0;
    for (int j = 0; j < s.n; j++) obj += mps.getObjCoefficients()[j] * s.optX[j];
    // Looser than the row tolerance, as the reference objective is a number read back from text.
    EXPECT_NEAR(obj, s.optObj, 1e-6);
}

TEST_P(SampleCutsTest, RootCoversAndCliquesHoldAtTheOptimum)
{
    MINLP_linear_store *covers = LINCONScreate(s.n, s.m, ctx);
    int32_t examined = 0, added = 0;
    CUTSaddKnapsack(ctx, s.jac.data(), 0, nullptr, covers, &examined, &added);
    // Without this, a derivation that looked at no constraint would pass the checks below with an
    // empty store.
    EXPECT_GT(examined, 0);
    EXPECT_EQ(added, LINCONSgetNumRows(covers));
    EXPECT_EQ(ctx->cutStats[MINLP_FAMILY_KNAPSACK].derivedAtRoot, added);
    expectStoreRowsValid(covers, MINLP_CUT_KNAPSACK);

    MINLP_linear_store *cliques = LINCONScreate(s.n, s.m, ctx);
    int32_t cExamined = 0, cDerived = 0;
    CUTSderiveClique(ctx, s.jac.data(), 0, nullptr, cliques, &cExamined, &cDerived);
    /* Every row of these models with an entry is over binaries. */
    std::vector<int> hasEntry(s.m, 0);
    // Rows without entries are left out of the expected count; a row with several entries is still
    // marked once.
    for (int32_t i : s.jacCons) hasEntry[i] = 1;
    EXPECT_EQ(cExamined, (int32_t)std::count(hasEntry.begin(), hasEntry.end(), 1));
    EXPECT_EQ(cDerived, LINCONSgetNumRows(cliques));
    expectStoreRowsValid(cliques, MINLP_CUT_CLIQUE);
    /* A clique row: +-1 coefficients over binaries, bound at most 1 for the
     * plain ones. */
    for (int64_t e = 0; e < LINCONSgetNumNonzeros(cliques); e++) EXPECT_EQ(std::fabs(cliques->elemValue[e]), 1.0);
    RecordProperty("covers", added);
    RecordProperty("cliques", cDerived);
    std::printf("%s: %d knapsack rows from %d constraints, %d cliques from %d constraints\n", s.name.c_str(), added,
                examined, cDerived, cExamined);
    LINCONSfree(covers);
    LINCONSfree(cliques);
}

TEST_P(SampleCutsTest, SeparatedCutsCutOffTheLpOptimumAndKeepTheIntegerOptimum)
{
    MINLP_cut_pool *pool = poolCreate(ctx, nullptr, 2, 1024);
    // The three rounds share one pool and each family's count is the growth since the previous
    // call, so calls and subtractions must keep the same order. Pool sizes of 3, 8 and 10 after
    // the rounds would mean 3 covers, 5 MIR cuts and 2 clique cuts.
    CUTSaddLiftedKnapsack(ctx, ctx, s.lpX.data(), nullptr, nullptr, pool, nullptr, 1);
    const int32_t knapsackCuts = poolGetNumCuts(pool);
    MINLP_candidate_rows rows;
    buildRows(&rows);
    CUTSaddMir(ctx, ctx, s.lpX.data(), nullptr, nullptr, pool, &rows, 1);
    const int32_t mirCuts = poolGetNumCuts(pool) - knapsackCuts;
    CUTSaddClique(ctx, ctx, s.lpX.data(), nullptr, nullptr, pool, &rows, 1);
    const int32_t cliqueCuts = poolGetNumCuts(pool) - knapsackCuts - mirCuts;
    CUTSfreeCandidateRows(&rows);
    std::printf("%s: %d lifted covers, %d MIR cuts, %d clique cuts at the LP optimum\n", s.name.c_str(),
                knapsackCuts, mirCuts, cliqueCuts);
    EXPECT_EQ(ctx->cutStats[MINLP_FAMILY_KNAPSACK].cutsAdded, knapsackCuts);
    EXPECT_EQ(ctx->cutStats[MINLP_FAMILY_MIR].cutsAdded, mirCuts);
    EXPECT_EQ(ctx->cutStats[MINLP_FAMILY_CLIQUE].cutsAdded, cliqueCuts);
    EXPECT_LE(cliqueCuts, 10);
    // Ensures that the loop below has at least one cut to check.
    EXPECT_GT(knapsackCuts + mirCuts, 0);

    // The pointers are taken after the last round so that they describe the full pool. Cut c
    // occupies positions starts[c] up to but not including starts[c + 1].
    const int32_t *starts = poolGetCutStarts(pool), *cols = poolGetColIndices(pool), *types = poolGetCutTypes(pool);
    const double *coefs = poolGetCoefs(pool), *upper = poolGetUpperBounds(pool);
    for (int32_t c = 0; c < poolGetNumCuts(pool); c++) {
        const int len = starts[c + 1] - starts[c];
        const double atLp = activity(len, cols + starts[c], coefs + starts[c], s.lpX);
        const double atOpt = activity(len, cols + starts[c], coefs + starts[c], s.optX);
        // A cut must be violated at the relaxation's optimum by more than 0.001: with upper bound
        // 1, an activity of 1.2 passes and 1.0005 fails.
        EXPECT_GT(atLp - upper[c], 0.001) << s.name << " cut " << c << " type " << types[c];
        EXPECT_LE(atOpt, upper[c] + 1e-9) << s.name << " cut " << c << " type " << types[c] << " cuts off the optimum";
    }
    poolDestroy(&pool);
}

/* The pass's steps for a single constraint, row after row, give the
 * pass's lifted covers in the same order; a row that is not a knapsack
 * (every equality row among them) is refused with -1. */
TEST_P(SampleCutsTest, OneRowAtATimeGivesThePassCovers)
{
    MINLP_cut_pool *pass = poolCreate(ctx, nullptr, 2, 1024), *single = poolCreate(ctx, nullptr, 2, 1024);
    CUTSaddLiftedKnapsack(ctx, ctx, s.lpX.data(), nullptr, nullptr, pass, nullptr, 1);
    MINLP_knapsack_work w{};
    // One workspace sized for all columns serves every row, as no row can hold more distinct
    // columns than the model has.
    KNAPallocWork(ctx, &w, s.n);
    for (int32_t r = 0; r < s.m; r++) {
        const int rc = CUTSaddLiftedKnapsackRow(ctx, ctx, &w, r, s.lpX.data(), single);
        // An equality row must be refused; for other rows both 0 and -1 are accepted, because the
        // test does not work out itself which are knapsacks.
        if (s.rowLo[r] == s.rowUp[r]) EXPECT_EQ(rc, -1) << s.name << " row " << r;
        else EXPECT_TRUE(rc == 0 || rc == -1) << s.name << " row " << r;
    }
    KNAPfreeWork(&w);
    // A fatal check, since the loop indexes both pools with the same c; the length check below
    // protects k in the same way.
    ASSERT_EQ(poolGetNumCuts(single), poolGetNumCuts(pass));
    const int32_t *sa = poolGetCutStarts(pass), *sb = poolGetCutStarts(single);
    for (int32_t c = 0; c < poolGetNumCuts(pass); c++) {
        ASSERT_EQ(sb[c + 1] - sb[c], sa[c + 1] - sa[c]) << s.name << " cut " << c;
        for (int32_t k = 0; k < sa[c + 1] - sa[c]; k++) {
            // Compared without tolerance: both routes are expected to do the same arithmetic in
            // the same order.
            EXPECT_EQ(poolGetColIndices(single)[sb[c] + k], poolGetColIndices(pass)[sa[c] + k]);
            EXPECT_EQ(poolGetCoefs(single)[sb[c] + k], poolGetCoefs(pass)[sa[c] + k]);
        }
        EXPECT_EQ(poolGetCutUpperBound(single, c), poolGetCutUpperBound(pass, c));
        EXPECT_EQ(poolGetCutLowerBound(single, c), poolGetCutLowerBound(pass, c));
    }
    std::printf("%s: %d lifted covers one row at a time\n", s.name.c_str(), poolGetNumCuts(single));
    poolDestroy(&pass);
    poolDestroy(&single);
}

// Each name is the file name without .mps and the key of its reference line. Every TEST_P runs
// once per name and loads the model anew in SetUp.
INSTANTIATE_TEST_SUITE_P(Samples, SampleCutsTest, ::testing::Values("p0033", "p0201", "p0548", "lseu"));

} // namespace
