/* The CSV summary file, read back by an independent CSV parser. */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "context/zlvMemory.h"
#include "report/zlvCsv.h"
#include "report/zlvFinalReport.h"
#include "report/zlvReport.h"
#include "testSupport.h"

namespace {

// Runs the final report on small contexts set up by hand and checks the CSV file it leaves behind,
// parsed by Python rather than by the library. CsvFixture owns a temporary directory, the captured
// messages and a loaded context; its solve plays one run through open, header, report and close
// without optimising anything, so the result fields are what a test stored in the context or
// passed in. The two name lists here fix the column names and their order: a new, renamed or moved
// column must be changed here too.
const char kFixedColumns[] =
    "zlv_version os minimize pb_type pb_obj pb_n pb_m pb_nbb pb_nba pb_nbba pb_nfixed pb_nfree "
    "pb_bin pb_int pb_mleq pb_mqeq pb_mnleq pb_mlineq pb_qineq pb_mnlineq pb_mrange pb_mcomps "
    "pb_nnzJ pb_nnzH pb_nres pb_nnzResJ pb_size pb_densJ pb_densH slv_rc slv_obj slv_feas "
    "slv_absfeas slv_relfeas slv_absopt slv_relopt slv_niter slv_ncg slv_feval slv_gradeval "
    "slv_hesseval slv_hessveceval slv_nodes slv_realtime slv_cputime slv_evaltime";

/* The option columns in id order (bar_initshifttol as the table spells it). */
const char kOptionColumns[] =
    "newpoint honorbnds algorithm bar_murule bar_feasible gradopt hessopt bar_initpt act_lpsolver "
    "cg_maxit maxit outlev outmode scale soc delta bar_feasmodetol feastol feastolabs maxtimecpu "
    "bar_initmu objrange opttol opttolabs linsolver_pivottol xtol debug ms_enable ms_maxsolves "
    "ms_maxbndrange ms_maxtime_cpu ms_maxtime_real lmsize bar_maxcrossit maxtime_real cg_precond "
    "blasoption bar_maxrefactor linesearch_maxtrials outappend bar_penaltyrule bar_penaltycons "
    "ms_num_to_save ms_savetol ms_terminate ms_startptrange infeastol linsolver bar_directinterval "
    "presolve presolve_tol bar_switchrule hessian_no_f ma_terminate ma_maxtime_cpu ma_maxtime_real "
    "ms_seed ma_outsub ms_outsub tuner tuner_maxtime_cpu tuner_maxtime_real tuner_outsub "
    "tuner_terminate linsolver_ooc bar_relaxcons ms_deterministic bar_refinement derivcheck "
    "derivcheck_type derivcheck_tol maxfevals fstopval datacheck derivcheck_terminate bar_watchdog "
    "ftol ftol_iters act_qpalg bar_initpi_mpec xtol_iters linesearch out_csvinfo initpenalty "
    "act_lpfeastol cg_stoptol restarts restarts_maxit bar_slackboundpush cg_pmem bar_switchobj "
    "act_parametric act_lpdumpmps act_lpalg act_lppresolve act_lppenalty bndrange bar_conic_enable "
    "convex out_hints eval_fcga bar_maxcorrectors strat_warm_start findiff_terminate cpuplatform "
    "presolve_passes presolve_level findiff_relstepsize infeastol_iters presolveop_tighten "
    "bar_linsys presolve_initpt act_qppenalty bar_linsys_storage linsolver_maxitref bfgs_scaling "
    "bar_initshifttol numthreads concurrent_evals blas_numthreads linsolver_numthreads "
    "ms_numthreads conic_numthreads ncvx_qcqp_init findiff_estnoise findiff_numthreads "
    "bar_mpec_heuristic mip_method mip_branchrule mip_selectrule mip_opt_gap_abs mip_opt_gap_rel "
    "mip_maxtimecpu mip_maxtimereal mip_maxsolves mip_integer_tol mip_outlevel mip_outinterval "
    "mip_outsub mip_debug mip_implications mip_gub_branch mip_knapsack mip_rounding mip_rootalg "
    "mip_lpalg mip_terminate mip_maxnodes mip_heuristic mip_heuristic_maxit mip_pseudoinit "
    "mip_strong_maxit mip_strong_candlim mip_strong_level mip_intvar_strategy mip_relaxable "
    "mip_nodealg mip_heuristic_terminate mip_selectdir mip_cutfactor mip_zerohalf mip_mir "
    "mip_clique mip_heuristic_strategy mip_heuristic_feaspump mip_heuristic_mpec "
    "mip_heuristic_diving mip_cutting_plane mip_cutoff mip_heuristic_lns mip_multistart "
    "mip_liftproject mip_numthreads mip_heuristic_misqp mip_restart par_numthreads "
    "par_concurrent_evals par_blasnumthreads par_lsnumthreads par_msnumthreads";

// Splits at white space, so a space must end each line of the column lists but the last: adjacent
// string literals are joined as they stand, and without it two names would merge into one.
std::vector<std::string> words(const std::string &text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

/* A loaded problem of three variables and no constraints, reporting into a
 * CSV file in a fresh directory. */
struct CsvFixture {
    // Members are destroyed after the destructor body, so the context freed there goes before the
    // capture buffer and the directory it reports into.
    TempDir dir;
    CapturedOutput out;
    ZLV_context *ctx = nullptr;
    CsvFixture()
    {
        ctx = newCapturingContext(&out);
        // One variable of each bound kind: bounded on both sides, bounded below only, and free.
        // This gives the counts of 1 expected for pb_nbba, pb_nbb and pb_nfree.
        double lo[] = {0.0, 0.0, -ZLV_INFBOUND};
        double up[] = {1.0, ZLV_INFBOUND, ZLV_INFBOUND};
        int hr[] = {0, 1}, hc[] = {0, 1};
        EXPECT_EQ(ZLV_init_problem(ctx, 3, 0, 0, lo, up, 0, nullptr, nullptr, nullptr, 0, nullptr,
                                   nullptr, 2, hr, hc, nullptr, nullptr),
                  0);
        EXPECT_EQ(ZLV_set_char_param(ctx, 1047, dir.path().c_str()), 0);
        ctx->out_csvinfo = 1;
        // Drops whatever the setup printed, so that a test can compare the messages of the solve
        // exactly.
        out.text.clear();
    }
    ~CsvFixture() { ZLV_free(&ctx); }
    std::string csvPath() const { return dir.file("zelvio_solve.csv"); }

    /* One solve as the driver frames it: open, header, report, close. */
    void solve(int rc, double objective)
    {
        openCsvInfoFile(ctx);
        writeCsvHeader(ctx);
        // Each error is passed with its scale: the optimality error 2e-7 with scale 2.0 gives the
        // relative error 1e-7 that the first test reads back as slv_relopt.
        printFinal(ctx, 1, rc, 0, 0, nullptr, objective, 1e-9, 1.0, 2e-7, 2.0, nullptr, nullptr, 0);
        closeCsvInfoFile(ctx);
    }
};

TEST(CsvSummary, HeaderAndRowParseWithTheColumnsOfTheFormat)
{
    CsvFixture f;
    f.ctx->outlev = 0; /* the row is written even when nothing is printed */
    // The two values differ so that the row reveals which one opt_algorithm is taken from.
    f.ctx->algorithm = 0;
    f.ctx->algorithmInUse = 2;
    f.ctx->solFeasible = 1;
    f.ctx->numIters = 17;
    f.solve(0, -1.25);
    EXPECT_EQ(f.out.text, "");
    EXPECT_EQ(f.ctx->csvFile, nullptr);

    const CsvRows rows = parseCsvWithPython(f.dir, f.csvPath());
    ASSERT_EQ(rows.size(), 2u);
    std::vector<std::string> expected = words(kFixedColumns);
    for (const std::string &name : words(kOptionColumns)) expected.push_back("opt_" + name);
    // Guards the lists above: 46 fixed and 180 option names, 226 in all. A dropped space or name
    // stops the test here, before the long comparison of rows[0].
    ASSERT_EQ(expected.size(), 46u + 180u);
    EXPECT_EQ(rows[0], expected);
    EXPECT_EQ(rows[1].size(), rows[0].size());

    EXPECT_EQ(csvField(rows, 1, "zlv_version"), "13.1.0");
    EXPECT_EQ(csvField(rows, 1, "os"), "linux");
    EXPECT_EQ(csvField(rows, 1, "minimize"), "1");
    EXPECT_EQ(csvField(rows, 1, "pb_type"), "nlp");
    EXPECT_EQ(csvField(rows, 1, "pb_n"), "3");
    EXPECT_EQ(csvField(rows, 1, "pb_m"), "0");
    EXPECT_EQ(csvField(rows, 1, "pb_nbba"), "1");
    EXPECT_EQ(csvField(rows, 1, "pb_nbb"), "1");
    EXPECT_EQ(csvField(rows, 1, "pb_nfree"), "1");
    EXPECT_EQ(csvField(rows, 1, "pb_nres"), "0");
    EXPECT_EQ(csvField(rows, 1, "pb_nnzResJ"), "0");
    EXPECT_EQ(csvField(rows, 1, "pb_size"), "3");
    /* No constraints: a density of 0, not a division by zero. */
    EXPECT_EQ(std::stod(csvField(rows, 1, "pb_densJ")), 0.0);
    // Two stored entries out of the 3 * 4 / 2 = 6 in one triangle of a symmetric 3 by 3 matrix.
    EXPECT_NEAR(std::stod(csvField(rows, 1, "pb_densH")), 2.0 / 6.0, 1e-5);
    EXPECT_EQ(csvField(rows, 1, "slv_rc"), "0");
    EXPECT_EQ(std::stod(csvField(rows, 1, "slv_obj")), -1.25);
    EXPECT_EQ(csvField(rows, 1, "slv_feas"), "1");
    EXPECT_EQ(std::stod(csvField(rows, 1, "slv_relopt")), 1e-7);
    EXPECT_EQ(csvField(rows, 1, "slv_niter"), "17");
    EXPECT_EQ(csvField(rows, 1, "slv_nodes"), "0");
    /* Automatic settings show the choice the solve made. */
    EXPECT_EQ(csvField(rows, 1, "opt_algorithm"), "2");
    EXPECT_EQ(std::stod(csvField(rows, 1, "opt_feastol")), f.ctx->feastol);
    EXPECT_EQ(csvField(rows, 1, "opt_outlev"), "0");
}

TEST(CsvSummary, StatisticsDescribeTheSolvedProblemEvenWhenNotPrinted)
{
    CsvFixture f;
    f.ctx->outlev = 0;
    /* Left over from another problem: must not reach the row. */
    f.ctx->numVarsFixed = 99;
    // With no constraints and no fixed variable both counts must be taken afresh as 0, although
    // outlev 0 prints no statistics.
    f.ctx->numConsRange = 42;
    f.solve(-400, 0.0);
    const CsvRows rows = parseCsvWithPython(f.dir, f.csvPath());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(csvField(rows, 1, "pb_nfixed"), "0");
    EXPECT_EQ(csvField(rows, 1, "pb_mrange"), "0");
    EXPECT_EQ(csvField(rows, 1, "pb_nbba"), "1");
}

TEST(CsvSummary, SecondSolveAppendsOrOverwritesAsOutappendSays)
{
    for (int append : {0, 1}) {
        // A new fixture for each mode brings a new directory, so the second pass does not append
        // to the file of the first.
        CsvFixture f;
        f.ctx->outlev = 0;
        f.ctx->outappend = append;
        f.solve(-400, 1.0);
        f.solve(-401, 2.0);
        const CsvRows rows = parseCsvWithPython(f.dir, f.csvPath());
        if (append) {
            // Appending repeats the header: header, row, header, row. The second result is thus
            // rows[3], where slv_rc stands at index 29 of the fixed columns.
            ASSERT_EQ(rows.size(), 4u);
            EXPECT_EQ(rows[2], rows[0]);
            EXPECT_EQ(csvField(rows, 1, "slv_rc"), "-400");
            EXPECT_EQ(rows[3].at(29), "-401");
        } else {
            // Overwriting leaves one header and the row of the second solve.
            ASSERT_EQ(rows.size(), 2u);
            EXPECT_EQ(csvField(rows, 1, "slv_rc"), "-401");
        }
        for (const auto &row : rows) EXPECT_EQ(row.size(), 226u);
    }
}

TEST(CsvSummary, NothingWithoutTheOptionAndAMessageWhenTheFileCannotBeOpened)
{
    CsvFixture f;
    // The whole sequence runs with the option off, so each of its calls has to cope without a
    // file.
    f.ctx->out_csvinfo = 0;
    f.ctx->outlev = 0;
    f.solve(0, 0.0);
    EXPECT_FALSE(exists(f.csvPath()));

    f.ctx->outlev = 2;
    f.ctx->out_csvinfo = 1;
    // The subdirectory does not exist in the fresh directory, so the open fails. One message goes
    // to stderr, and another, quoting the name as the option gave it, to the captured output.
    ASSERT_EQ(ZLV_set_char_param(f.ctx, 1106, "missing/summary.csv"), 0);
    testing::internal::CaptureStderr();
    openCsvInfoFile(f.ctx);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(f.ctx->csvFile, nullptr);
    EXPECT_NE(err.find("Error opening "), std::string::npos);
    EXPECT_EQ(f.out.text, "*** Could not open 'missing/summary.csv' for output.\n");
    writeCsvHeader(f.ctx); /* no file: nothing happens */

    // The same context must recover once the name is usable; a relative name lands in the
    // fixture's directory.
    ASSERT_EQ(ZLV_set_char_param(f.ctx, 1106, "runs.csv"), 0);
    f.ctx->outlev = 0;
    f.solve(0, 0.0);
    EXPECT_TRUE(exists(f.dir.file("runs.csv")));
}

TEST(CsvSummary, LeastSquaresMaximizationAndChildRowsInTheParentsFile)
{
    CsvFixture parent;
    parent.ctx->outlev = 0;
    // The parent opens the file, writes the header, and closes only after the child has reported;
    // the child opens nothing itself.
    openCsvInfoFile(parent.ctx);
    writeCsvHeader(parent.ctx);

    CapturedOutput childOut;
    ZLV_context *child = newCapturingContext(&childOut);
    double lo[] = {0.0, 0.0}, up[] = {1.0, 1.0};
    // Three Jacobian entries as pairs of variable and residual: (0,0), (1,1) and (0,2), for two
    // variables and three residuals.
    int jv[] = {0, 1, 0}, jr[] = {0, 1, 2};
    ASSERT_EQ(ZLV_lsq_init_problem(child, 2, lo, up, 3, nullptr, 3, jv, jr, nullptr, nullptr), 0);
    child->objGoal = 1;
    child->outlev = 0;
    child->isMsSolve = 1;
    ZLV_context *parentHandle = parent.ctx;
    // The child's row finds its way to the parent's file through this address of the parent's
    // handle. parentHandle is a local variable and must stay alive until printFinal returns.
    child->userParams = &parentHandle;

    printFinal(child, 1, -502, 0, 0, nullptr, 0.0, 0.0, 1.0, 0.0, 1.0, nullptr, nullptr, 0);
    child->userParams = nullptr;
    ZLV_free(&child);
    closeCsvInfoFile(parent.ctx);

    const CsvRows rows = parseCsvWithPython(parent.dir, parent.csvPath());
    // The parent never reports a result, so the one row after the header is the child's.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(csvField(rows, 1, "pb_type"), "lsq");
    EXPECT_EQ(csvField(rows, 1, "minimize"), "-1");
    EXPECT_EQ(csvField(rows, 1, "pb_n"), "2");
    EXPECT_EQ(csvField(rows, 1, "pb_nres"), "3");
    EXPECT_EQ(csvField(rows, 1, "pb_nnzResJ"), "3");
    EXPECT_EQ(csvField(rows, 1, "slv_rc"), "-502");
}

TEST(CsvSummary, IntegerProblemsReportNodesAndTheIncumbent)
{
    CsvFixture f;
    f.ctx->outlev = 0;
    f.ctx->isMip = 1;
    // Allocated through the context, since the test leaves the array for ZLV_free. Entry 2 is not
    // set here, and the expected counts need it to be neither binary nor integer.
    allocIntArray(f.ctx, &f.ctx->app_xType, 3);
    f.ctx->app_xType[0] = 2;
    f.ctx->app_xType[1] = 1;
    f.ctx->mipNumNodes = 12;
    f.ctx->solFeasible = 1;
    f.solve(-406, 3.0);
    const CsvRows rows = parseCsvWithPython(f.dir, f.csvPath());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(csvField(rows, 1, "pb_type"), "minlp");
    EXPECT_EQ(csvField(rows, 1, "pb_bin"), "1");
    EXPECT_EQ(csvField(rows, 1, "pb_int"), "1");
    EXPECT_EQ(csvField(rows, 1, "slv_nodes"), "12");
    /* No mixed-integer incumbent exists yet, whatever solFeasible says. */
    EXPECT_EQ(csvField(rows, 1, "slv_feas"), "0");
}

} // namespace
