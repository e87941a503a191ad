/*
 * zlvTunerReport.cpp -- what the option tuner prints and writes: the start
 * messages and table headers, one row per solved combination, the stop
 * message, the final report with the best solve's settings, and the
 * statistics per tested option value, on the instance's output and in the
 * summary files "zelvio_tuner_summary.log" and "zelvio_tuner_summary.csv".
 *
 * Text for the instance goes through printMessage; the summary files are
 * written directly. Option names come from a tuner file, so they are always
 * arguments, never formats.
 */
#include <strings.h>

#include <cstdarg>
#include <cstring>

#include "context/zlvOutput.h"
#include "context/zlvTimers.h"
#include "driver/zlvTuner.h"
#include "options/zlvOptionFileReader.h"

namespace {

// Formats the tuner's progress and results from the option list in the context, the result of a
// single solve and the statistics in the run record. The files opened by tunerOpenSummaryFiles get
// their headers from tunerPrintStart, their rows from tunerPrintSolveLine and their closing
// statistics from tunerPrintFinish, so the calls have to come in that order. Either file pointer
// may be NULL, which drops that file's text and leaves the rest as it is. tunerIsTreeRun chooses
// between two column layouts, and a header, its rule and its rows must agree on that choice.
constexpr int kTunerCpuSlot = 4, kTunerWallSlot = 37;

// The widths follow the row formats in tunerPrintSolveLine, so a change there needs one here too.
// A tree row takes 8+2+6+2+14+2+13+2+10+1+10+1+10 = 81 characters, the length of kTreeRule; a row
// of the other layout takes 77, the length of kRule.
const char kTreeHeader[] = "  Solve   Status    Objective       Relaxation    Obj. gap    #Nodes    Real Time";
const char kTreeRule[] = "--------  ------ ---------------  -------------  ---------- ---------- ----------";
const char kHeader[] = "  Solve   Status   Objective      FeasError   OptError  #FuncEvals  Real Time";
const char kRule[] = "--------  ------ --------------  ----------  ---------- ---------- ----------";
const char kEndRule[] = "\n===============================================================================\n";
const char kStatsRule[] = "---------------------------------------------------------------------------------------\n";
// The mixed-integer table has its own rule because its rows carry a feasible percentage as well:
// two blanks and nine characters more than a continuous row.
const char kMipStatsRule[] =
    "--------------------------------------------------------------------------------------------------\n";

// Test values are stored as double for both kinds, so the kind decides whether a report prints the
// number itself or its cast to int.
bool isDoubleEntry(const ZLV_context *ctx, int j) { return ctx->tunerOptionKinds[j] == ZLV_LINE_KIND_DOUBLE; }

/* The continuous statistics block; printTo prints on the instance (and
 * leaves out linsolver 1) when file is NULL, else writes the file. */
void statisticsBlock(ZLV_context *ctx, ZLV_tuner_state *s, FILE *file)
{
    // One generic lambda serves both destinations, so the table on the instance and the one in the
    // log cannot drift apart. Fixed text is passed as an argument of "%s", which keeps it out of
    // the format position.
    auto out = [&](const char *format, auto... args) {
        if (file == nullptr) printMessage(ctx, format, args...);
        else std::fprintf(file, format, args...);
    };
    out("%s", "Summary Statistics\n");
    out("%s", kStatsRule);
    out("%s", "                                            Percent     Average     Average     Average\n");
    out("%s", "    Option Name          Value      #Runs   Optimal      #Iters  #FuncEvals        Time\n");
    for (int j = 0; j < ctx->tunerOptionCount; ++j) {
        out("%s", "--------------------  ----------  --------  -------  ----------  ----------  ----------\n");
        const char *name = ctx->tunerOptionNames[j];
        for (int64_t v = 0; v < ctx->tunerValueCounts[j]; ++v) {
            const TunerValueStats *st = tunerStats(s, j, v);
            // tunerSkipsEntry rejects linsolver 1 under any algorithm, so this value never
            // collects a run. The log still lists it, with 0 runs and dashes.
            if (file == nullptr && strcasecmp(name, "linsolver") == 0 && static_cast<int>(st->value) == 1) continue;
            if (isDoubleEntry(ctx, j)) out("%20s  %10.2e", name, st->value);
            else out("%20s  %10d", name, static_cast<int>(st->value));
            out("  %8d", st->numRuns);
            // Without runs the percentage would be 0/0, so dashes fill the column. With 8 runs of
            // which 6 were optimal it prints 75.00.
            if (st->numRuns < 1) out("%s", "   ------");
            else out("  %7.2f", 100.0 * st->numOptimal / st->numRuns);
            // The divisor is numOptimal and not numRuns because tunerUpdateBest adds time,
            // iterations and evaluations for optimal solves alone in this kind of run. Three
            // optimal solves of 2, 3 and 4 seconds give 3.000, however many others failed.
            if (st->numOptimal > 0) {
                out("  %10.1f", st->sumIters / st->numOptimal);
                out("  %10.1f", st->sumFuncEvals / st->numOptimal);
                out("  %10.3f\n", st->sumTime / st->numOptimal);
            } else {
                out("%s", "      ------      ------      ------\n");
            }
        }
    }
    out("%s", kStatsRule);
}

void statisticsCsv(ZLV_context *ctx, ZLV_tuner_state *s, FILE *csv)
{
    // Returning here also keeps NULL away from the fflush at the end, which would otherwise flush
    // all open output streams.
    if (csv == nullptr) return;
    std::fprintf(csv, "\nSummary Statistics\n");
    std::fprintf(csv, "Option Name,Value,#Runs,Percent Optimal,Average #Iters,Average #FuncEvals,Average Time\n");
    for (int j = 0; j < ctx->tunerOptionCount; ++j) {
        for (int64_t v = 0; v < ctx->tunerValueCounts[j]; ++v) {
            const TunerValueStats *st = tunerStats(s, j, v);
            if (isDoubleEntry(ctx, j)) std::fprintf(csv, "%s,%10.2e,", ctx->tunerOptionNames[j], st->value);
            else std::fprintf(csv, "%s,%d,", ctx->tunerOptionNames[j], static_cast<int>(st->value));
            std::fprintf(csv, "%d,", st->numRuns);
            // Absent numbers become empty fields, so a row keeps its seven columns: this comma
            // closes the percentage, and the ",," below stands for the three averages.
            if (st->numRuns < 1) std::fprintf(csv, ",");
            else std::fprintf(csv, "%7.2f,", 100.0 * st->numOptimal / st->numRuns);
            if (st->numOptimal > 0)
                std::fprintf(csv, "%10.1f,%10.1f,%10.3f\n", st->sumIters / st->numOptimal,
                             st->sumFuncEvals / st->numOptimal, st->sumTime / st->numOptimal);
            else
                std::fprintf(csv, ",,\n");
        }
    }
    std::fflush(csv);
}

// Prints the stored option set, not the options of the instance. tunerSetup fills that set from
// the instance and tunerUpdateBest replaces it whenever a child solve becomes the best, so it
// belongs to the solve number printed just before.
void settings(ZLV_context *ctx, ZLV_tuner_state *s)
{
    printMessage(ctx, "Tuner non-default option settings for this solve are:\n");
    printTunerOptionSet(ctx, s->bestOptions);
}

} // namespace

void tunerFilePrintf(FILE *file, const char *format, ...)
{
    // The test comes before va_start, so a list that was started always reaches va_end. It lets
    // callers write to an optional file without a test of their own.
    if (file == nullptr) return;
    va_list ap;
    va_start(ap, format);
    std::vfprintf(file, format, ap);
    va_end(ap);
}

void tunerOpenSummaryFiles(ZLV_context *ctx, FILE **summaryLog, FILE **summaryCsv)
{
    static const char kLogName[] = "zelvio_tuner_summary.log";
    static const char kCsvName[] = "zelvio_tuner_summary.csv";
    *summaryLog = openOutputFile(ctx, kLogName, 1, 0);
    // A file that cannot be opened is reported and its pointer stays NULL; the tuning run goes on,
    // and the other file is still tried.
    if (*summaryLog == nullptr) printMessage(ctx, "*** Could not open '%s' for output.\n", kLogName);
    tunerFilePrintf(*summaryLog, "Zelvio Tuner Summary\n--------------------\n\n");
    *summaryCsv = openOutputFile(ctx, kCsvName, 1, 0);
    if (*summaryCsv == nullptr) printMessage(ctx, "*** Could not open '%s' for output.\n", kCsvName);
    tunerFilePrintf(*summaryCsv, "Zelvio Tuner Summary\n\n");
}

void tunerPrintStart(ZLV_context *ctx, int numThreads, FILE *summaryLog, FILE *summaryCsv)
{
    const bool tree = tunerIsTreeRun(ctx);
    // A tuner file can be loaded while the name field is NULL, so an empty string stands in for
    // "%s".
    if (ctx->tunerFileLoaded)
        printMessage(ctx, "\nZelvio Tuner using options file %s to tune.\n",
                     ctx->tuner_optionsfile != nullptr ? ctx->tuner_optionsfile : "");
    else
        printMessage(ctx, "\nZelvio Tuner using default tuning options.\n");
    // The number is an upper bound because tunerApplyCombination skips combinations that differ
    // from the one before only in entries the algorithm does not use.
    printMessage(ctx, "Zelvio Tuner will explore up to %lld option combinations.\n",
                 static_cast<long long>(ctx->tunerCombinationCount));
    if (numThreads == 1) printMessage(ctx, "Zelvio running Tuner with 1 thread.\n\n");
    else printMessage(ctx, "Zelvio running Tuner in parallel with %i threads.\n\n", numThreads);
    printMessage(ctx, "%s\n%s\n", tree ? kTreeHeader : kHeader, tree ? kTreeRule : kRule);

    if (summaryLog != nullptr) {
        std::fprintf(summaryLog, "%s | ", tree ? kTreeHeader : kHeader);
        for (int j = 0; j < ctx->tunerOptionCount; ++j) {
            const char *name = ctx->tunerOptionNames[j];
            // An option column is 12 characters and a blank, as in the value rows. Short names are
            // right-aligned, so "bar_murule" gets two leading blanks; longer ones are cut to 12,
            // so "bar_switchrule" becomes "bar_switchru".
            if (std::strlen(name) <= 10) std::fprintf(summaryLog, "%12s ", name);
            else std::fprintf(summaryLog, "%.12s ", name);
        }
        std::fprintf(summaryLog, "\n%s | ", tree ? kTreeRule : kRule);
        for (int j = 0; j < ctx->tunerOptionCount; ++j) std::fprintf(summaryLog, "------------ ");
        std::fprintf(summaryLog, "\n");
        std::fflush(summaryLog);
    }
    if (summaryCsv != nullptr) {
        // Both variants end in a comma and a comma also follows each option name, so the header
        // line closes with one. The data rows do the same, which keeps the column counts equal.
        std::fprintf(summaryCsv, "%s", tree ? "Solve,Status,Objective,Relaxation,IntGap,#Nodes,Realtime,"
                                            : "Solve,Status,Objective,FeasError,OptError,#FuncEvals,Real Time,");
        for (int j = 0; j < ctx->tunerOptionCount; ++j) std::fprintf(summaryCsv, "%s,", ctx->tunerOptionNames[j]);
        std::fprintf(summaryCsv, "\n");
        std::fflush(summaryCsv);
    }
}

void tunerPrintSolveLine(ZLV_context *ctx, int64_t k, const TunerSolveResult &r, FILE *summaryLog,
                         FILE *summaryCsv)
{
    // Combinations count from 0 but are shown from 1. This is the same numbering as solveNumber,
    // so the number in the final report can be looked up in the table.
    const long long number = static_cast<long long>(k + 1);
    const bool tree = tunerIsTreeRun(ctx);
    const unsigned evals = static_cast<unsigned>(r.funcEvals);
    // The row is written without a newline because the log appends the option values to the same
    // line. The instance's copy below uses the same formats with a newline, so the two have to be
    // changed together.
    auto row = [&](FILE *file) {
        if (tree)
            tunerFilePrintf(file, "%8lld  %6d  %14.6e  %13.6e  %10.3e %10d %10.3f", number, r.status, r.obj,
                            r.relaxBound, r.relGap, r.nodes, r.realTime);
        else
            tunerFilePrintf(file, "%8lld  %6d %14.6e %11.3e %11.3e %10u %10.3f", number, r.status, r.obj,
                            r.absFeasError, r.absOptError, evals, r.realTime);
    };
    if (tree)
        printMessage(ctx, "%8lld  %6d  %14.6e  %13.6e  %10.3e %10d %10.3f\n", number, r.status, r.obj, r.relaxBound,
                     r.relGap, r.nodes, r.realTime);
    else
        printMessage(ctx, "%8lld  %6d %14.6e %11.3e %11.3e %10u %10.3f\n", number, r.status, r.obj, r.absFeasError,
                     r.absOptError, evals, r.realTime);
    if (summaryLog != nullptr) {
        row(summaryLog);
        for (int j = 0; j < ctx->tunerOptionCount; ++j) {
            // The value is worked out again from k, not read from the child. It is therefore the
            // listed value even where tunerSkipsEntry kept it from being set, such as a bar_
            // option in a row solved with algorithm 3.
            const double v = ctx->tunerValues[j][tunerValueIndex(ctx, j, k)];
            if (isDoubleEntry(ctx, j)) std::fprintf(summaryLog, "%12.2e ", v);
            else std::fprintf(summaryLog, "%12d ", static_cast<int>(v));
        }
        std::fprintf(summaryLog, "\n");
        // Flushing after each row hands the finished results to the system at once, so they can be
        // read while later combinations are still being solved.
        std::fflush(summaryLog);
    }
    if (summaryCsv != nullptr) {
        if (tree)
            std::fprintf(summaryCsv, "%lld,%d,%14.6e,%14.6e,%11.3e,%u,%10.3f,", number, r.status, r.obj, r.relaxBound,
                         r.relGap, static_cast<unsigned>(r.nodes), r.realTime);
        else
            std::fprintf(summaryCsv, "%lld,%d,%14.6e,%11.3e,%11.3e,%u,%10.3f,", number, r.status, r.obj,
                         r.absFeasError, r.absOptError, evals, r.realTime);
        // The values follow in list order, the order in which tunerPrintStart wrote the names;
        // another order here would put them under the wrong titles.
        for (int j = 0; j < ctx->tunerOptionCount; ++j) {
            const double v = ctx->tunerValues[j][tunerValueIndex(ctx, j, k)];
            if (isDoubleEntry(ctx, j)) std::fprintf(summaryCsv, "%12.2e,", v);
            else std::fprintf(summaryCsv, "%d,", static_cast<int>(v));
        }
        std::fprintf(summaryCsv, "\n");
        std::fflush(summaryCsv);
    }
}

void tunerPrintFinish(ZLV_context *ctx, ZLV_tuner_state *s, int reason, FILE *summaryLog, FILE *summaryCsv)
{
    // Indexed by reason, so the order must match the numbers tunerCheckFinish assigns: 0 first
    // completed, 1 optimal, 2 feasible, 3 all completed, 4 time limit.
    static const char *const kStops[] = {
        "Tuner stopping after first completed solve.\n", "Tuner stopping, found local optimal solution.\n",
        "Tuner stopping, found feasible solution estimate.\n", "Tuner stopping, all solves have completed.\n",
        "Tuner stopping, reached time limit.\n"};
    if (ctx->outlev > 1) printMessage(ctx, "%s", kStops[reason]);
    printMessage(ctx, "Tuner total time (secs) =  %12.5f (%10.3f CPU time)\n",
                 static_cast<double>(elapsedRealTime(ctx->timers, kTunerWallSlot)),
                 static_cast<double>(elapsedCpuTime(ctx->timers, kTunerCpuSlot)));

    const long long best = static_cast<long long>(s->best.solveNumber);
    const bool tree = tunerIsTreeRun(ctx);
    const int terminate = ctx->tuner_terminate;
    // The report depends on tuner_terminate and on what was found, not on reason. A run under
    // tuner_terminate 0 that hits the time limit after an optimal solve thus still reports its
    // best solve and statistics.
    if (terminate == 3 && s->numCompleted >= 1) {
        printMessage(ctx, "\nThe first completed optimization was performed by Solve %lld\n", best);
        settings(ctx, s);
    } else if (terminate == 1 && s->best.optimalFound) {
        printMessage(ctx, "\nThe first locally optimal solution was found by Solve %lld\n", best);
        settings(ctx, s);
    } else if (terminate == 2 && s->best.feasibleFound && !tree) {
        printMessage(ctx, "\nThe first feasible solution estimate was found by Solve %lld\n", best);
        settings(ctx, s);
    } else if (terminate == 0 && tree && s->best.feasibleFound) {
        tunerPrintMipSummary(ctx, s, summaryCsv);
    } else if (terminate == 0 && !tree && s->best.optimalFound) {
        // Runs with mip_method 3 come here as well, since tunerIsTreeRun is false for them and
        // their statistics are gathered in the continuous form.
        printMessage(ctx, "\nThe fastest locally optimal solution was found by Solve %lld\n", best);
        settings(ctx, s);
        printMessage(ctx, "\n");
        statisticsBlock(ctx, s, nullptr);
        if (summaryLog != nullptr) {
            std::fprintf(summaryLog, "\n");
            statisticsBlock(ctx, s, summaryLog);
            std::fflush(summaryLog);
        }
        statisticsCsv(ctx, s, summaryCsv);
    } else {
        printMessage(ctx, "\nTuner was unable to find a locally optimal solution.\n");
    }
    printMessage(ctx, "%s", kEndRule);
}

// Builds the table on the instance and the CSV rows side by side in one loop, so each number is
// formatted twice with its own width. tunerPrintFinish calls it after a feasible solution was
// found, so the first message has to choose just between "optimal" and "feasible".
void tunerPrintMipSummary(ZLV_context *ctx, ZLV_tuner_state *s, FILE *csv)
{
    printMessage(ctx, "\nThe fastest locally %s solution was found by Solve %lld\n",
                 s->best.optimalFound ? "optimal" : "feasible", static_cast<long long>(s->best.solveNumber));
    settings(ctx, s);
    printMessage(ctx, "\n");
    printMessage(ctx, "Summary Statistics\n");
    printMessage(ctx, "%s", kMipStatsRule);
    printMessage(ctx, "                                            Percent    Percent     Average     Average     Average\n");
    printMessage(ctx, "    Option Name          Value      #Runs   Optimal   Feasible      ObjGap      #Nodes        Time\n");
    tunerFilePrintf(csv, "OptionName,Value,#Runs,PercentOptimal,PercentFeasible,AveIntGap,AveNumNodes,AveTime\n");
    for (int j = 0; j < ctx->tunerOptionCount; ++j) {
        printMessage(ctx, "--------------------  ----------  --------  -------  ---------  ----------  ----------  ----------\n");
        const char *name = ctx->tunerOptionNames[j];
        for (int64_t v = 0; v < ctx->tunerValueCounts[j]; ++v) {
            const TunerValueStats *st = tunerStats(s, j, v);
            if (isDoubleEntry(ctx, j)) {
                printMessage(ctx, "%20s  %10.2e", name, st->value);
                tunerFilePrintf(csv, "%s,%10.2e,", name, st->value);
            } else {
                printMessage(ctx, "%20s  %10d", name, static_cast<int>(st->value));
                tunerFilePrintf(csv, "%s,%d,", name, static_cast<int>(st->value));
            }
            printMessage(ctx, "  %8d", st->numRuns);
            tunerFilePrintf(csv, "%d,", st->numRuns);
            // Zero runs would make both percentages 0/0. The CSV gets 0 in their place, so its
            // rows keep eight fields in this case too.
            if (st->numRuns < 1) {
                printMessage(ctx, "   ------");
                tunerFilePrintf(csv, "0,");
                printMessage(ctx, "      ------");
                tunerFilePrintf(csv, "0,");
            } else {
                // Optimal solves are also counted as feasible in a tree run, so this percentage
                // cannot exceed the next one. With 8 runs, 6 feasible and 4 optimal, the table
                // shows 50.00 and 75.00.
                printMessage(ctx, "  %7.2f", 100.0 * st->numOptimal / st->numRuns);
                tunerFilePrintf(csv, "%7.2f,", 100.0 * st->numOptimal / st->numRuns);
                printMessage(ctx, "  %9.2f", 100.0 * st->numFeasible / st->numRuns);
                tunerFilePrintf(csv, "%9.4f,", 100.0 * st->numFeasible / st->numRuns);
            }
            // Gap, nodes and time are summed over feasible solves in a tree run, hence this
            // divisor. It is a double, so the integer node sum is not truncated: 7 nodes over 2
            // solves give 3.5.
            if (st->numFeasible > 0) {
                printMessage(ctx, "  %10.3f", st->sumRelGap / st->numFeasible);
                tunerFilePrintf(csv, "%10.3f,", st->sumRelGap / st->numFeasible);
                printMessage(ctx, "  %10.1f", st->sumNodes / st->numFeasible);
                tunerFilePrintf(csv, "%10.3f,", st->sumNodes / st->numFeasible);
                printMessage(ctx, "  %10.3f\n", st->sumTime / st->numFeasible);
                tunerFilePrintf(csv, "%10.3f\n", st->sumTime / st->numFeasible);
            } else {
                // With no feasible solve there is no gap to average, so the table shows "inf" and
                // the CSV "NA", which cannot be mistaken for a gap of 0.
                printMessage(ctx, " %10s", "inf");
                tunerFilePrintf(csv, "NA,");
                printMessage(ctx, "      ------");
                tunerFilePrintf(csv, "0,");
                printMessage(ctx, "      ------\n");
                tunerFilePrintf(csv, "0\n");
            }
        }
    }
    // The test is needed because fflush on NULL flushes all open output streams, not none.
    if (csv != nullptr) std::fflush(csv);
    printMessage(ctx, "%s", kMipStatsRule);
}
