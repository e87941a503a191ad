/* minlpNodeLog.cpp -- the node log of the classic tree methods, on screen
 * and framed in the mixed-integer debug file. */
#include <cstdio>

#include "context/zlvOutput.h"
#include "context/zlvTimers.h"
#include "minlp/minlpIncumbent.h"

namespace {

// Index passed to elapsedRealTime for the time column, which only the levels other than 1 print.
constexpr int kMipWallTimer = 23;
const char *const kRule = "----------------------------------------------------------------------------\n";

// Writes one record to the debug file as a rule, two heading lines, the text, a rule and an empty
// line, so each record can be read alone. The text must bring its own newline, since fputs adds
// none. Nothing is written without an open file or a positive debug level.
void debugFramed(MINLP_solver_record *rec, const char *line)
{
    FILE *f = rec->debugFile;
    if (rec->debugLevel <= 0 || f == nullptr) return;
    fputs(kRule, f);
    fputs("   Node    Left    Iinf     Objective         Best relaxatn  Best incumbent\n", f);
    fputs("  ------  ------  ------  --------------     --------------  --------------\n", f);
    fputs(line, f);
    fputs(kRule, f);
    fputc('\n', f);
    // Flushing per record keeps the last lines in the file when the process ends abnormally.
    fflush(f);
}

// Formats one row and sends the same text to the screen and the debug file. Level 1 gives wide
// columns without time; other nonzero levels give narrow columns with the elapsed time. Level 0
// leaves both outputs untouched.
void printLine(MINLP_solver_record *rec, int32_t outLevel, char marker, int32_t numFrac, double obj, bool gapCheck)
{
    if (outLevel == 0) return;
    ZLV_context *ctx = rec->ctx;
    char counts[32], bounds[64], line[256];
    snprintf(counts, sizeof counts, "%6d  %6d", rec->numNodes, 0);
    const char *blank = "  ";
    const double root = MINLPgetRootBound(rec);
    if (outLevel == 1) {
        // Without an incumbent, 16 blanks stand in for the two separating spaces and the 14-wide
        // number.
        if (rec->haveIncumbent) snprintf(bounds, sizeof bounds, "%14.6e  %14.6e", root, rec->incumbentObj);
        else snprintf(bounds, sizeof bounds, "%14.6e                ", root);
        snprintf(line, sizeof line, "%c %s  %6d  %14.6e %s  %s\n", marker, counts, numFrac, obj, blank, bounds);
    } else {
        // The 13 blanks of the other case equal 2 + 10 + 1 characters here, so the time that
        // follows stays in its column.
        if (rec->haveIncumbent) snprintf(bounds, sizeof bounds, "%10.2e  %10.2e ", root, rec->incumbentObj);
        else snprintf(bounds, sizeof bounds, "%10.2e             ", root);
        const double t = ctx->timers != nullptr ? elapsedRealTime(ctx->timers, kMipWallTimer) : 0.0;
        snprintf(line, sizeof line, "%c %s  %6d  %10.2e %s  %s %10.3f\n", marker, counts, numFrac, obj, blank, bounds,
                 t);
    }
    printMessage(ctx, "%s", line);
    debugFramed(rec, line);
    // A slightly negative gap passes: with mip_opt_gap_abs = 1e-4, a gap of -5e-5 is silent and
    // -2e-4 warns.
    if (gapCheck && MINLPgetAbsGap(rec) < -ctx->mip_opt_gap_abs) {
        const char *warning = "  WARNING -- optimality gap is negative\n";
        printMessage(ctx, "%s", warning);
        debugFramed(rec, warning);
    }
}

} // namespace

// The headings must agree with the column widths in printLine, so a change to one needs the other.
void MINLPprintHeader(ZLV_context *ctx, int32_t outLevel)
{
    if (outLevel == 0) return;
    printMessage(ctx, "\n");
    // Method 3 has an iteration table of its own and returns before the node table. Its time
    // column is left out at levels 1 and 2, while the node table leaves it out at level 1 only.
    if (ctx->mip_method == 3) {
        if (outLevel == 1 || outLevel == 2) {
            printMessage(ctx, "                                              Best\n");
            printMessage(ctx, "   Iter    fCount    Objective  FeasError   Incumbent  ||Step||  ||StepI||\n");
            printMessage(ctx, "  ------  --------  ----------  ---------  ----------  --------  ---------\n");
        } else {
            printMessage(ctx, "                                              Best                          Cumulative\n");
            printMessage(ctx, "   Iter    fCount    Objective  FeasError   Incumbent  ||Step||  ||StepI||   Real Time\n");
            printMessage(ctx, "  ------  --------  ----------  ---------  ----------  --------  ---------  ----------\n");
        }
        return;
    }
    if (outLevel == 1) {
        printMessage(ctx, "   Node    Left    Iinf     Objective         Best Relaxatn  Best Incumbent\n");
        printMessage(ctx, "  ------  ------  ------  --------------     --------------  --------------\n");
    } else {
        printMessage(ctx, "                                            Best        Best     Cumulative\n");
        printMessage(ctx, "   Node    Left    Iinf    Objective     Relaxation   Incumbent   Real Time\n");
        printMessage(ctx, "  ------  ------  ------  ----------     ----------  ----------  ----------\n");
    }
}

// A star marks a node with no fractional integer variables.
void MINLPprintNodeLine(MINLP_solver_record *rec, int32_t outLevel, int32_t numFrac, double obj)
{
    printLine(rec, outLevel, numFrac == 0 ? '*' : ' ', numFrac, obj, true);
}

void MINLPprintFinalLine(MINLP_solver_record *rec, int32_t outLevel, double obj)
{
    printLine(rec, outLevel, '*', 0, obj, true);
}

// Has no level test, so the caller decides whether to print. Passing the text through "%s" keeps
// percent signs in it literal.
void MINLPprintNodeText(MINLP_solver_record *rec, const char *line)
{
    printMessage(rec->ctx, "%s", line);
    debugFramed(rec, line);
}
