/* zlvDebugFiles.cpp -- debug tables of the interior-point and active-set methods. */
#include "report/zlvDebugFiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "report/zlvReport.h"
#include "context/zlvRelease.h"
#include "linalg/zlvThreads.h"
#include "context/zlvTimers.h"

namespace {

const char *const kRelease = ZLV_RELEASE_TEXT;
const char *const kDashes39 = "---------------------------------------";

// Gates both the openers and the closers. With debug other than 1, or outlev 0 or below, opening
// counts as success without creating anything, and closing returns at once.
bool debugFilesWanted(const ZLV_context *ctx) { return ctx->debug == 1 && ctx->outlev > 0; }

/* Opens the named files in order into `slots`; on the first failure sets
 * -505 and leaves the rest unopened. `skip` marks slots not to open. */
bool openSet(ZLV_context *ctx, FILE **slots, const char *const *names, const bool *skip, int count)
{
    // Files opened before a failure stay open in their slots, and the caller's closing function
    // releases them. Skipped slots are not written here, so they have to be null already for
    // flushAll and closeAll to pass over them.
    for (int i = 0; i < count; ++i) {
        if (skip[i]) continue;
        slots[i] = openOutputFile(ctx, names[i], 1, 0);
        if (slots[i] == nullptr) {
            ctx->returnCode = -505;
            return false;
        }
    }
    return true;
}

// Puts the compile date of this source file and the gcc version at the top of the profile table.
// The flush puts the line on disk at the start, since the rest of that table is written only when
// the set is closed.
void writeBuildLine(FILE *f)
{
    fprintf(f, "Built %s for Linux (x86_64 64-bit), gcc %d.%d\n", __DATE__, __GNUC__, __GNUC_MINOR__);
    fflush(f);
}

// Obtains raw bytes for a set of file slots and casts them to Record. No constructor runs, so
// Record has to remain a plain struct of pointers and simple values. On failure *record is left
// untouched and the context carries the out-of-memory code.
template <class Record>
bool allocateSet(ZLV_context *ctx, Record **record)
{
    void *block = nullptr;
    // An exception from the allocator is turned into a null block, so both ways of failing end in
    // the same message and return code, and nothing propagates out of the openers.
    try {
        allocBytes(ctx, &block, sizeof(Record));
    } catch (...) {
        block = nullptr;
    }
    if (block == nullptr) {
        fprintf(stderr, "Error allocating space for fpdebug struct.\n");
        ctx->returnCode = ZLV_RC_OUT_OF_MEMORY;
        return false;
    }
    *record = static_cast<Record *>(block);
    return true;
}

// Each slot is cleared after fclose, so a second pass over the same slots does nothing. The slots
// live inside the record, which means this has to run before the record is freed.
void closeAll(FILE **slots, int count)
{
    for (int i = 0; i < count; ++i) {
        if (slots[i] != nullptr) {
            fclose(slots[i]);
            slots[i] = nullptr;
        }
    }
}

// Kinds count from 1, so the table is read at kind - 1: kind 4 gives "Ccut" and kind 10 gives "Ntr
// ". Anything outside 1 to 10 gives "UNKN" instead of reading past the table. Labels are padded to
// four characters to fit the type column.
const char *normalKindLabel(int kind)
{
    static const char *const labels[] = {"ZERO", "Z-  ", "C   ", "Ccut", "C-  ", "I   ", "Icut", "N   ", "Ncut", "Ntr "};
    return (kind >= 1 && kind <= 10) ? labels[kind - 1] : "UNKN";
}

// Shared by the tangential table and the EQP table. Kind 7 has no label of its own and prints
// "UNKN", like any other value not listed.
const char *cgKindLabel(int kind)
{
    switch (kind) {
    case 1: return "ZERO";
    case 2: return "EXCT";
    case 3: return "NCRV";
    case 4: return "TRGN";
    case 5: return "MXIT";
    case 6: return "ILCD";
    case 8: return "MXTM";
    default: return "UNKN";
    }
}

// The same kind number reads differently depending on cgStep: kind 3 is "CGSOC" when it is nonzero
// and "DSOC " when it is zero. Kinds 5 and 6 have labels only in the second group, where 4 and 6
// share "DLS  ". All labels are five characters wide, matching the type column of the step table.
const char *stepKindLabel(int kind, int cgStep)
{
    if (cgStep) {
        switch (kind) {
        case 1: return "CGNWT";
        case 2: return "CGCHY";
        case 3: return "CGSOC";
        case 4: return "CGLS ";
        default: return "UNK  ";
        }
    }
    switch (kind) {
    case 1: return "DNWT ";
    case 2: return "DCHY ";
    case 3: return "DSOC ";
    case 5: return "DIQP ";
    case 4:
    case 6: return "DLS  ";
    default: return "UNK  ";
    }
}

// Outcomes 1 and 4 both count as accepted. printBarrierDebugIteration repeats that test to decide
// whether a row shows its iteration number, so a new accepting outcome has to be added in both
// places.
const char *barrierResult(int outcome)
{
    if (outcome == 1 || outcome == 4) return "Acc";
    if (outcome == 2) return "Rej";
    return "Err";
}

// Uses decimal megabytes and drops the fraction: 2,500,000 bytes are shown as 2.
size_t residentMegabytes() { return static_cast<size_t>(residentMemoryBytes() / 1000000); }

/* ---- Interior-point headers ------------------------------------------------ */

void ipSummHeader(const ZLV_context *ctx, FILE *f)
{
    // The widths of the dashes follow the row formats in printBarrierDebugIteration: a %9.2e field
    // stands under nine dashes and one space separates the columns. Changing a field width means
    // changing the header and the row together.
    fputs("  Iter    Res    Objective   PrimFeas  DualFeas    Comp     minComp   maxComp   aveComp", f);
    fputs("  maxLmbda  minLmb_g  minSlack/ maxSlack   CGits      mu    Memory", f);
    // The theta column exists only for this hessopt value. The row writer makes the same test
    // before printing theta, and the two conditions must agree or the row no longer matches its
    // header.
    if (ctx->hessoptInUse == 6) fputs("    theta", f);
    fputs("\n", f);
    fputs("--------  --- ------------- --------- --------- --------- --------- --------- ---------", f);
    fputs(" --------- --------- ---------/--------- -------- --------- ------", f);
    if (ctx->hessoptInUse == 6) fputs("  --------", f);
    fputs("\n", f);
}

void ipStepHeader(FILE *f)
{
    fputs("  Iter    Res    Objective   PrimFeas  DualFeas    Comp  ", f);
    fputs("    Delta   ||step||    ||v||    ||Zu||    ||SOC||   alphaS    alphaLS #bk #cr   pertH   regKKT  regAUG\n", f);
    fputs("--------  --- ------------- --------- --------- ---------", f);
    fputs(" --------- --------- --------- --------- --------- --------- --------- --- ---  ------- ------- -------\n", f);
}

void ipBarrierHeader(FILE *f)
{
    fputs("                 Barrier      Barrier   Barrier   Barrier\n", f);
    fputs("  Iter    Res   Objective    PrimFeas  DualFeas     Comp ", f);
    fputs("   pi_obj    pi_con    nu_low      nu       a_red     a_cred      p_red     p_cred       mu      penErr\n", f);
    fputs("--------  --- ------------- --------- --------- ---------", f);
    fputs(" --------- --------- --------- --------- ---------- ---------- ---------- ---------- --------- ---------\n", f);
}

void ipNormalHeader(FILE *f)
{
    fputs("  Iter    Res    ||v||    ||vC||    ||vI||    ||vN||     cred     ||c||  ||c+Av|| type\n", f);
    fputs("--------  --- --------- --------- --------- --------- --------- -------- -------- ----\n", f);
}

void ipTangHeader(FILE *f)
{
    fputs("                 Barrier      Barrier\n", f);
    fputs("  Iter    Res   Objective    PrimFeas    CGits type\n", f);
    fputs("--------  --- ------------- --------- -------- ----\n", f);
}

/* ---- Active-set headers ------------------------------------------------------ */

void asSummHeader(FILE *f)
{
    fputs("  Iter    Res    Objective   PrimFeas  DualFeas    Comp     CGits ", f);
    fputs("     ared       pred     ||d||   ||lmbda||     nu\n", f);
    fputs("--------  --- ------------- --------- --------- --------- --------", f);
    fputs(" ---------- ---------- --------- --------- ---------\n", f);
}

// Chooses between two layouts. The misqp one is complete in itself and ignores start. In the
// other, start leaves out the final type column, because the start row describes a point that no
// step has led to yet.
void asStepHeader(FILE *f, bool start, bool misqp)
{
    fputs("  Iter    Res    Objective   PrimFeas", f);
    if (misqp) {
        fputs("   DeltaC    DeltaI    ||d||     ||dI||   ||dSOC||\n", f);
        fputs("--------  --- ------------- ---------", f);
        fputs(" --------- --------- --------- --------- ---------\n", f);
        return;
    }
    fputs("   DeltaLP   alphaLP   ||dLP||   ||dN||   DeltaEQP  alphaEQP  ||dEQP||", f);
    fputs(start ? "    Delta     ||d||   ||dSOC||   tauPLP\n" : "    Delta     ||d||   ||dSOC||   tauPLP  type\n", f);
    fputs("--------  --- ------------- ---------", f);
    fputs(" --------- --------- --------- --------- --------- --------- ---------", f);
    fputs(start ? " --------- --------- --------- ---------\n" : " --------- --------- --------- --------- -----\n", f);
}

void asLpHeader(FILE *f)
{
    fputs("  Iter    Res    LPobj    LPinfeas   DeltaLP  ||dLP||  #LP #QP LPits status\n", f);
    fputs("--------  --- ---------- --------- --------- --------- --- --- ----- ------\n", f);
}

void asEqpHeader(FILE *f)
{
    fputs("  Iter    Res    EQPobj   DeltaEQP  ||dEQP||     tol  ", f);
    fputs(" #EQP CGits relCG status   tauEQP  type newViol  maxViol   distViol  alphaEQP\n", f);
    fputs("--------  --- ---------- --------- --------- ---------", f);
    fputs(" ---- ----- ----- ------ --------- ---- ------- --------- --------- ---------\n", f);
}

// The vertical bar in the rule line is also part of the row format. It separates the first seven
// counts from the last five.
void asActsetHeader(FILE *f)
{
    fputs("  Iter     #work    #eq    #ineq   #bnds    #TR ", f);
    fputs(" #ch(wk) #ch(TR)    #deg   #degEq  #degIn  #degBd  bnd=TR\n", f);
    fputs("--------  ------  ------  ------  ------  ------", f);
    fputs(" ------- ------- | ------  ------  ------  ------  ------\n", f);
}

// Called at the end of every start and iteration printout, so rows already written survive if the
// process dies later in the solve. Slots that were never opened are null and are passed over.
void flushAll(FILE **slots, int count)
{
    for (int i = 0; i < count; ++i)
        if (slots[i] != nullptr) fflush(slots[i]);
}

// Both branches write ten characters, eight for the number and two spaces, so the columns after it
// line up. A row without a number is thus a trial that was not accepted.
void writeIterationNumber(FILE *f, bool accepted, int iteration)
{
    if (accepted) fprintf(f, "%8d  ", iteration);
    else fputs("          ", f);
}

// Callers convert their counts to float first, which avoids integer division: 3 of 12 gives 0.25.
float share(float part, float whole) { return part / whole; }

} // namespace

/* ---- Opening and closing ----------------------------------------------------- */

int openBarrierDebugFiles(ZLV_context *ctx)
{
    // Returns 1 when the set is open or not wanted, and 0 when something failed, in which case
    // ctx->returnCode has been set by allocateSet or openSet.
    if (!debugFilesWanted(ctx)) return 1;
    fpdebugIP *files = nullptr;
    if (!allocateSet(ctx, &files)) return 0;
    // The record is attached to the context before any file is opened. If openSet then fails
    // partway, closeBarrierDebugFiles can still find the record and close the files that did open.
    ctx->debugIP = files;
    static const char *const names[] = {"zdbg_summIP.log",   "zdbg_stepIP.log", "zdbg_barrierIP.log",
                                        "zdbg_normalIP.log", "zdbg_tangIP.log", "zdbg_directIP.log",
                                        "zdbg_profileIP.log"};
    // The entries run parallel to names. Only the sixth, zdbg_directIP.log, is conditional: it is
    // opened when algorithmInUse is 1.
    const bool skip[] = {false, false, false, false, false, ctx->algorithmInUse != 1, false};
    // The record is treated as an array of seven FILE pointers starting at summ. Its members must
    // therefore be adjacent and in the same order as names, with profile last. Adding a table
    // means updating the struct, both arrays and each count of 7 passed to openSet, flushAll and
    // closeAll.
    if (!openSet(ctx, &files->summ, names, skip, 7)) return 0;
    writeBuildLine(files->profile);
    return 1;
}

// Follows the same contract as openBarrierDebugFiles: 1 for open or not wanted, 0 with
// ctx->returnCode set on failure. The record is likewise attached before the files are opened, so
// a partly opened set can be closed.
int openActiveSetDebugFiles(ZLV_context *ctx)
{
    if (!debugFilesWanted(ctx)) return 1;
    fpdebugAS *files = nullptr;
    if (!allocateSet(ctx, &files)) return 0;
    ctx->debugAS = files;
    static const char *const names[] = {"zdbg_summAS.log", "zdbg_stepAS.log",   "zdbg_lpAS.log",
                                        "zdbg_eqpAS.log",  "zdbg_actsetAS.log", "zdbg_profileAS.log"};
    const bool skip[] = {false, false, false, false, false, false};
    // Here the adjacent slots number six, from summ to profile, and none is skipped. The count
    // must match the one used when flushing and closing this set.
    if (!openSet(ctx, &files->summ, names, skip, 6)) return 0;
    writeBuildLine(files->profile);
    return 1;
}

// Part of both closing reports. Without CPU data only the heading and a blank line are printed, so
// the timing section that follows starts in the same way.
void printCpuInformation(ZLV_context *, const ZLV_cpu_info *info, FILE *f)
{
    static const char *const branches[] = {"off", "auto", "compatible", "SSE2", "SSE3", "SSSE3", "SSE41",
                                           "SSE42", "AVX", "AVX2", "AVX512_MIC", "AVX512", "AVX512_MIC_E1",
                                           "AVX512_E1"};
    fprintf(f, "CPU information\n%s\n", kDashes39);
    if (info == nullptr) {
        fputs("\n", f);
        return;
    }
    fprintf(f, "vendor: %s\n", info->vendor);
    fprintf(f, "model:  %s\n", info->model);
    // The vendor flags get a line only when set, while the instruction-set flags below are printed
    // whether they are 0 or 1.
    if (info->isIntel) fprintf(f, "isIntel: %d\n", info->isIntel);
    if (info->isAMD) fprintf(f, "isAMD:   %d\n", info->isAMD);
    fprintf(f, "Number of processors = %d\n", info->numProcessors);
    fprintf(f, "Hyper threaded: %d\n", info->hyperThreaded);
    fprintf(f, "SSE:    %d\n", info->sse);
    fprintf(f, "SSE2:   %d\n", info->sse2);
    fprintf(f, "SSE3:   %d\n", info->sse3);
    fprintf(f, "SSE41:  %d\n", info->sse41);
    fprintf(f, "SSE42:  %d\n", info->sse42);
    fprintf(f, "AVX:    %d\n", info->avx);
    fprintf(f, "AVX2:   %d\n", info->avx2);
    int code = info->mklBranch;
    // Branch codes count from 1, so code 10 reads entry 9 and prints "branch: AVX2 (10)". Codes
    // outside 1 to 14 are printed as a bare number, which keeps the lookup inside the table.
    if (code >= 1 && code <= 14) fprintf(f, "branch: %s (%d)\n", branches[code - 1], code);
    else fprintf(f, "branch: %d\n", code);
    fputs("\n", f);
}

// Prints the timing lines common to both algorithms; each closing function adds its own lines
// after them. ctx->timers must be set, since it is read without a test.
void printTimingSummary(ZLV_context *ctx, FILE *f)
{
    ZLV_timer_block *t = ctx->timers;
    const float total = elapsedRealTime(t, 0);
    // Percentages are relative to the real time read once above, so all lines of this summary
    // share one base. With a total of 8 seconds, 2 seconds of evaluation print as 25.0%.
    auto pct = [total](float x) { return 100.0f * x / total; };
    fprintf(f, "Total solution time (real) ............ %12.5f  (CPU time = %8.3f)\n", total, elapsedCpuTime(t, 0));
    fprintf(f, "Total evaluation time ................. %12.5f           (%4.1f%% real time)\n", t->wallTotal[5],
            pct(t->wallTotal[5]));
    fprintf(f, "  Function/constraint eval time/count . %12.5f /%7d  (%4.1f%% )\n", t->wallTotal[2], ctx->numFCevals,
            pct(t->wallTotal[2]));
    fprintf(f, "  Gradient/Jacobian eval time/count ... %12.5f / %6d  (%4.1f%% )\n", t->wallTotal[3], ctx->numGAevals,
            pct(t->wallTotal[3]));
    // Hessian and Hessian-vector evaluations share timer slot 4. A kind with a zero count prints
    // zeros, so the time is not credited to it. When both counts are positive, both lines show the
    // same combined time and their percentages must not be added.
    if (ctx->numHevals > 0)
        fprintf(f, "  Hessian evaluation time/count ....... %12.5f / %6d  (%4.1f%% )\n", t->wallTotal[4],
                ctx->numHevals, pct(t->wallTotal[4]));
    else
        fprintf(f, "  Hessian evaluation time/count ....... %12.5f / %6d  (%4.1f%% )\n", 0.0, ctx->numHevals, 0.0);
    if (ctx->numHVevals > 0)
        fprintf(f, "  Hessian-vector eval time/count ...... %12.5f / %6d  (%4.1f%% )\n", t->wallTotal[4],
                ctx->numHVevals, pct(t->wallTotal[4]));
    else
        fprintf(f, "  Hessian-vector eval time/count ...... %12.5f / %6d  (%4.1f%% )\n", 0.0, ctx->numHVevals, 0.0);
    // This line and the load time further down appear only for contexts with isNewApi set, so
    // anything that parses the report has to treat them as optional.
    if (ctx->isNewApi) fprintf(f, "Internal evaluation time .............. %12.5f\n", t->wallTotal[46]);
    fprintf(f, "Total BLAS calls time/count ........... %12.5f /%d  (%4.1f%% )\n", t->wallTotal[8], ctx->numBlasCalls,
            pct(t->wallTotal[8]));
    fprintf(f, "Total LINPACK calls time/count ........ %12.5f /%7d  (%4.1f%% )\n", t->wallTotal[9],
            ctx->numLinpackCalls, pct(t->wallTotal[9]));
    fprintf(f, "Presolve time ......................... %12.5f /         (%4.1f%% )\n", t->wallTotal[39],
            pct(t->wallTotal[39]));
    if (ctx->isNewApi) fprintf(f, "Load time ............................. %12.5f\n", t->wallTotal[45]);
    fprintf(f, "Setup time ............................ %12.5f\n", t->wallTotal[10]);
    fflush(f);
}

// Writes the closing report into the profile table, then closes the seven files, then frees the
// record that holds them. The report reads the timers, counters and CPU data of the context, so it
// has to run while those still exist.
void closeBarrierDebugFiles(ZLV_context *ctx)
{
    if (!debugFilesWanted(ctx) || ctx->debugIP == nullptr) return;
    fpdebugIP *files = ctx->debugIP;
    FILE *f = files->profile;
    // profile is the last slot to be opened, so a set whose opening stopped early has none. The
    // report is then skipped, but the files that did open are still closed below.
    if (f != nullptr) {
        const ZLV_timer_block *t = ctx->timers;
        const ZLV_barrier_debug_row &r = ctx->barDebug;
        fprintf(f, "%s (Barrier Algorithm)\n\n", kRelease);
        printCpuInformation(ctx, ctx->cpuInfo, f);
        fprintf(f, "Timing information\n%s\n", kDashes39);
        printTimingSummary(ctx, f);
        fprintf(f, "Time solving Normal subproblem ........ %12.5f\n", t->wallTotal[11]);
        fprintf(f, "Time solving Tangential subproblem .... %12.5f\n", t->wallTotal[12]);
        fprintf(f, "Time computing LS multipliers ......... %12.5f\n", t->wallTotal[13]);
        // Counts in this block come from two places: those in barDebug are kept for the debug
        // tables, while the analyze and factorization counts are fields of the context itself.
        fprintf(f, "Av Product time/count ................. %12.5f / %6d\n", t->wallTotal[34], r.numAvProducts);
        fprintf(f, "ATv Product time/count ................ %12.5f / %6d\n", t->wallTotal[35], r.numATvProducts);
        fprintf(f, "ATA Product time/count ................ %12.5f / %6d\n", t->wallTotal[40], r.numATAProducts);
        fprintf(f, "Hv Product time/count ................. %12.5f / %6d\n", t->wallTotal[36], r.numHvProducts);
        fprintf(f, "AUG Form time/count ................... %12.5f / %6d\n", t->wallTotal[48], r.augFormCount);
        fprintf(f, "AUG Analyze time/count ................ %12.5f / %6d\n", t->wallTotal[14], ctx->augAnalyzeCount);
        fprintf(f, "AUG Factorization time/count .......... %12.5f / %6d\n", t->wallTotal[15], ctx->augFactorCount);
        fprintf(f, "AUG Backsolve time/count .............. %12.5f / %6d\n", t->wallTotal[16], r.augSolveCount);
        fprintf(f, "KKT Form time/count ................... %12.5f / %6d\n", t->wallTotal[49], r.kktFormCount);
        fprintf(f, "KKT Analyze time/count ................ %12.5f / %6d\n", t->wallTotal[17], ctx->kktAnalyzeCount);
        fprintf(f, "KKT Factorization time/count .......... %12.5f / %6d\n", t->wallTotal[18], ctx->kktFactorCount);
        fprintf(f, "KKT Backsolve time/count .............. %12.5f / %6d\n", t->wallTotal[19], r.kktSolveCount);
        /* The shares are ratios, printed under the "%" label as they always
         * were; a run without iterations prints not-a-number. */
        fprintf(f, "\nCounters\n%s\n", kDashes39);
        fprintf(f, "# Major Iterations (barrier) ...........%10d\n", ctx->numIters);
        fprintf(f, "# Minor Iterations (barrier) ...........%10d\n", ctx->numMinorIters);
        fprintf(f, "# Major Fixed Iterations (barrier) .....%10d\n", r.majorFixedIters);
        fprintf(f, "# Minor Fixed Iterations (barrier) .....%10d\n", r.minorFixedIters);
        // Major counts are divided by numIters and minor counts by numMinorIters. The restoration
        // share further down uses numIters as well.
        fprintf(f, "%% Major Fixed Iterations (barrier) .....%6.2f\n",
                share(static_cast<float>(r.majorFixedIters), static_cast<float>(ctx->numIters)));
        fprintf(f, "%% Minor Fixed Iterations (barrier) .....%6.2f\n",
                share(static_cast<float>(r.minorFixedIters), static_cast<float>(ctx->numMinorIters)));
        fprintf(f, "# Restoration Iterations (barrier) .....%10d\n", r.restorationIters);
        fprintf(f, "%% Restoration Iterations (barrier) .....%6.2f\n",
                share(static_cast<float>(r.restorationIters), static_cast<float>(ctx->numIters)));
        fprintf(f, "# Hessian Perturbations (barrier) ......%10d\n", r.hessianPerturbations);
        fprintf(f, "%s\n", kDashes39);
        fflush(f);
    }
    closeAll(&files->summ, 7);
    freeRecord(&ctx->debugIP);
}

// Mirrors closeBarrierDebugFiles, with a second closing block for the LP table. The two reports
// are guarded separately, so one is still written when the other file is not open.
void closeActiveSetDebugFiles(ZLV_context *ctx)
{
    if (!debugFilesWanted(ctx) || ctx->debugAS == nullptr) return;
    fpdebugAS *files = ctx->debugAS;
    const ZLV_activeset_debug_row &r = ctx->slqpDebug;
    if (FILE *f = files->profile) {
        const ZLV_timer_block *t = ctx->timers;
        fprintf(f, "%s (Active-Set Algorithm)\n\n", kRelease);
        printCpuInformation(ctx, ctx->cpuInfo, f);
        fprintf(f, "Timing information\n%s\n", kDashes39);
        // Read separately from the total inside printTimingSummary. The LP, EQP and IQP
        // percentages below use this value.
        const float total = elapsedRealTime(ctx->timers, 0);
        printTimingSummary(ctx, f);
        fprintf(f, "LP solve time/count ................... %12.5f / %6d  (%4.1f%% )\n", t->wallTotal[20],
                r.lpSolveCount, 100.0f * t->wallTotal[20] / total);
        fprintf(f, "EQP solve time/count .................. %12.5f / %6d  (%4.1f%% )\n", t->wallTotal[21],
                r.eqpSolveCount, 100.0f * t->wallTotal[21] / total);
        fprintf(f, "IQP solve time/count .................. %12.5f / %6d  (%4.1f%% )\n", t->wallTotal[38],
                r.iqpSolveCount, 100.0f * t->wallTotal[38] / total);
        // These two lines read timer slots 14 and 15 and the aug counters of the context, the same
        // sources as the AUG Analyze and AUG Factorization lines of the barrier report.
        fprintf(f, "Analyze time/count (MA27AD) ........... %12.5f / %6d\n", t->wallTotal[14], ctx->augAnalyzeCount);
        fprintf(f, "Factorization time/count (MA27BD) ..... %12.5f / %6d\n", t->wallTotal[15], ctx->augFactorCount);
        fprintf(f, "Time computing LS multipliers ......... %12.5f\n", t->wallTotal[13]);
        fprintf(f, "Line search time ...................... %12.5f\n", t->wallTotal[22]);
        fprintf(f, "%s\n", kDashes39);
        fflush(f);
    }
    if (FILE *f = files->lp) {
        const char *dashes53 = "-----------------------------------------------------";
        float all = static_cast<float>(r.totalLpIters);
        // Both shares are fractions of all LP iterations: 50 extra iterations out of 200 give
        // 0.25. A run without LP iterations gets 0 instead of a division by zero.
        float penaltyShare = r.totalLpIters > 0 ? static_cast<float>(r.extraLpItersPenalty) / all : 0.0f;
        float cauchyShare = r.totalLpIters > 0 ? static_cast<float>(r.extraLpItersCauchy) / all : 0.0f;
        fprintf(f, "\n%s\n", dashes53);
        fprintf(f, "Total IQP subproblems               %8d\n", r.totalIqpSubproblems);
        fprintf(f, "Total IQP iterations                %8d\n", r.totalIqpIters);
        fprintf(f, "Total LP subproblems                %8d\n", r.totalLpSubproblems);
        fprintf(f, "Total LP iterations                 %8d\n", r.totalLpIters);
        fprintf(f, "Extra LP solves (penalty)           %8d\n", r.extraLpSolvesPenalty);
        fprintf(f, "Extra LP iters  (penalty) / percent %8d / %6.2f\n", r.extraLpItersPenalty, penaltyShare);
        fprintf(f, "Extra LP solves (cauchy)            %8d\n", r.extraLpSolvesCauchy);
        fprintf(f, "Extra LP iters  (cauchy)  / percent %8d / %6.2f\n", r.extraLpItersCauchy, cauchyShare);
        fprintf(f, "%s\n", dashes53);
        fflush(f);
    }
    closeAll(&files->summ, 6);
    freeRecord(&ctx->debugAS);
}

/* ---- Start lines -------------------------------------------------------------- */

void printBarrierDebugStart(ZLV_context *ctx, fpdebugIP *files, int count, int iteration, const double *vector,
                            double objective, double feasError, double value2, double value3, double value4,
                            double barrierObjective)
{
    // A null set means no debug tables were opened, so callers need not test for it themselves.
    // Each table is then checked on its own, because single slots can be empty too.
    if (files == nullptr) return;
    // Only objective is converted by userObjective. barrierObjective is printed as received, and
    // the iteration rows treat their two objectives in the same way.
    objective = userObjective(ctx, objective);
    double largest = 0.0;
    // Takes the largest absolute entry, so {-3, 2} gives 3, and a count of 0 gives 0 without
    // reading the vector. A NaN entry does not show up, because std::max keeps its first argument
    // when the comparison is false. The barrier and tangential tables print the result in their
    // PrimFeas column.
    for (int i = 0; i < count; ++i) largest = std::max(largest, std::fabs(vector[i]));

    if (FILE *f = files->summ) {
        fprintf(f, "%s (Barrier Algorithm)\nSummary information\n\n", kRelease);
        ipSummHeader(ctx, f);
        fprintf(f, "%8d  --- %13.5e %9.2e  \t\t\t\t\t\t\t\t\t\t\t\t         %9.2e ", iteration, objective, feasError,
                value2);
        fprintf(f, "%6zu\n", residentMegabytes());
    }
    if (FILE *f = files->step) {
        fprintf(f, "%s (Barrier Algorithm)\nStep information\n\n", kRelease);
        ipStepHeader(f);
        // The blank run spans the DualFeas and Comp columns, which have no value yet, so that
        // value3 lands under Delta.
        fprintf(f, "%8d  --- %13.5e %9.2e                     %9.2e\n", iteration, objective, feasError, value3);
    }
    if (FILE *f = files->barrier) {
        fprintf(f, "%s (Barrier Algorithm)\nBarrier subproblem information\n\n", kRelease);
        ipBarrierHeader(f);
        fprintf(f, "%8d  --- %13.5e %9.2e  \t\t\t\t\t\t        %9.2e \t\t\t\t              %9.2e %9.2e\n", iteration,
                barrierObjective, largest, value4, value2, ctx->barDebug.penaltyValue);
    }
    if (FILE *f = files->normal) {
        fprintf(f, "%s (Barrier Algorithm)\nNormal subproblem information\n\n", kRelease);
        ipNormalHeader(f);
        // No normal step has been computed at the start point, so the row holds just the iteration
        // number and the dashes.
        fprintf(f, "%8d  ---\n", iteration);
    }
    if (FILE *f = files->tang) {
        fprintf(f, "%s (Barrier Algorithm)\nTangential subproblem information\n\n", kRelease);
        ipTangHeader(f);
        fprintf(f, "%8d  --- %13.5e %9.2e\n", iteration, barrierObjective, largest);
    }
    flushAll(&files->summ, 7);
}

// Writes the title and header of five tables; profile gets no rows until closing. Only the summary
// and step tables get a row for the start point, since the LP, EQP and active-set columns describe
// subproblems.
void printActiveSetDebugStart(ZLV_context *ctx, fpdebugAS *files, int iteration, double objective, double feasError,
                              double value)
{
    if (files == nullptr) return;
    objective = userObjective(ctx, objective);
    const bool misqp = ctx->slqpDebug.misqpMode != 0;
    if (FILE *f = files->summ) {
        fprintf(f, "%s (Active-Set Algorithm)\nSummary information\n\n", kRelease);
        asSummHeader(f);
        fprintf(f, "%8d  --- %13.5e %9.2e  \t\t\t\t\t\t\t\t\t     %9.2e\n", iteration, objective, feasError, value);
    }
    if (FILE *f = files->step) {
        fprintf(f, "%s (Active-Set Algorithm)\nStep information\n\n", kRelease);
        // The layout follows misqpMode as it stands at this moment. The iteration printout reads
        // the flag again for its rows and repeated headers.
        asStepHeader(f, true, misqp);
        fprintf(f, "%8d  --- %13.5e %9.2e\n", iteration, objective, feasError);
    }
    if (FILE *f = files->lp) {
        fprintf(f, "%s (Active-Set Algorithm)\nLP subproblem information\n\n", kRelease);
        asLpHeader(f);
    }
    if (FILE *f = files->eqp) {
        fprintf(f, "%s (Active-Set Algorithm)\nEQP subproblem information\n\n", kRelease);
        asEqpHeader(f);
    }
    if (FILE *f = files->actset) {
        fprintf(f, "%s (Active-Set Algorithm)\nActive Set information\n\n", kRelease);
        asActsetHeader(f);
    }
    flushAll(&files->summ, 6);
}

/* ---- Iteration lines ------------------------------------------------------------ */

void printBarrierDebugIteration(ZLV_context *ctx, fpdebugIP *files)
{
    if (files == nullptr) return;
    const ZLV_barrier_debug_row &r = ctx->barDebug;
    // With outlev above 2 the headers return at every twentieth minor iteration: at 40 they are
    // printed again, at 41 they are not. A count of 0 also qualifies.
    const bool repeatHeader = ctx->numMinorIters % 20 == 0 && ctx->outlev > 2;
    const bool accepted = r.outcome == 1 || r.outcome == 4;
    const char *res = barrierResult(r.outcome);
    const double objective = userObjective(ctx, r.objective);
    const char *watch = r.watchdog == 1 ? "W" : " ";

    if (FILE *f = files->summ) {
        if (repeatHeader) ipSummHeader(ctx, f);
        writeIterationNumber(f, accepted, ctx->numIters);
        fprintf(f, "%3s %13.5e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e/%9.2e %8d %9.2e ", res, objective,
                ctx->absFeasError, r.dualFeas, r.comp, r.minComp, r.maxComp, r.aveComp, r.maxLmbda, r.minLmbG,
                r.minSlack, r.maxSlack, r.cgIters, r.mu);
        fprintf(f, "%6zu ", residentMegabytes());
        if (ctx->hessoptInUse == 6) fprintf(f, "%9.2e", r.theta);
        // Three one-character flags close the row without a header of their own: "*" once
        // termCounter reaches 2, "F" when barSwitchState is 3 and "W" for the watchdog. Unset
        // flags print a blank, so each keeps its position.
        fprintf(f, "%1s %1s %1s\n", r.termCounter >= 2 ? "*" : " ", ctx->barSwitchState == 3 ? "F" : " ", watch);
    }
    if (FILE *f = files->step) {
        if (repeatHeader) ipStepHeader(f);
        writeIterationNumber(f, accepted, ctx->numIters);
        fprintf(f, "%3s %13.5e %9.2e %9.2e %9.2e %9.2e %9.2e", res, objective, ctx->absFeasError, r.dualFeas, r.comp,
                r.delta, r.stepNorm);
        // The dashes fill 20 characters, exactly the width of the two numbers they replace, so the
        // columns to the right stay in place. They also distinguish a step that was not computed
        // from one with norm zero.
        if (r.hasNormalStep) fprintf(f, " %9.2e %9.2e", r.normalNorm, r.normalScaledNorm);
        else fputs("  --------  --------", f);
        // Only the SOC norm depends on this flag. The step lengths, counts and regularization
        // values are printed either way, so both formats must keep the same fields after it.
        if (r.hasSoc)
            fprintf(f, " %9.2e %9.2e %9.2e %3d %3d  %7.1e %7.1e %7.1e\n", r.socNorm, r.alphaS, r.alphaLS,
                    r.numBacktracks, r.numCorrections, r.pertH, r.regKKT, r.regAUG);
        else
            fprintf(f, "  -------- %9.2e %9.2e %3d %3d  %7.1e %7.1e %7.1e\n", r.alphaS, r.alphaLS, r.numBacktracks,
                    r.numCorrections, r.pertH, r.regKKT, r.regAUG);
    }
    if (FILE *f = files->barrier) {
        if (repeatHeader) ipBarrierHeader(f);
        writeIterationNumber(f, accepted, ctx->numIters);
        fprintf(f, "%3s %13.5e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %10.2e %10.2e %10.2e %10.2e %9.2e %9.2e %1s\n",
                res, r.barrierObjective, ctx->absFeasError, r.dualFeas, r.comp, r.piObj, r.piCon, r.nuLow, r.nu,
                r.aRed, r.aCred, r.pRed, r.pCred, r.mu, r.penErr, watch);
    }
    if (FILE *f = files->normal) {
        if (repeatHeader) ipNormalHeader(f);
        writeIterationNumber(f, accepted, ctx->numIters);
        // Without a normal step this table shows zeros and the label "UNKN", unlike the step
        // table, which shows dashes. The stored norms are not read in that case.
        if (r.hasNormalStep)
            fprintf(f, "%3s %9.2e %9.2e %9.2e %9.2e %9.2e %8.2e %8.2e %4s\n", res, r.vNorm, r.vCNorm, r.vINorm,
                    r.vNNorm, r.cred, r.cNorm, r.cAvNorm, normalKindLabel(r.normalKind));
        else
            fprintf(f, "%3s %9.2e %9.2e %9.2e %9.2e %9.2e %8.2e %8.2e %4s\n", res, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0,
                    "UNKN");
    }
    if (FILE *f = files->tang) {
        if (repeatHeader) ipTangHeader(f);
        writeIterationNumber(f, accepted, ctx->numIters);
        fprintf(f, "%3s %13.5e %9.2e %8d %4s\n", res, r.barrierObjective, ctx->absFeasError, r.cgIters,
                cgKindLabel(r.tangKind));
    }
    flushAll(&files->summ, 7);
}

// Counterpart of printBarrierDebugIteration for the six active-set tables, fed from slqpDebug. The
// result here has two states, "Acc" or "Rej", taken from the accepted field.
void printActiveSetDebugIteration(ZLV_context *ctx, fpdebugAS *files)
{
    if (files == nullptr) return;
    const ZLV_activeset_debug_row &r = ctx->slqpDebug;
    const bool repeatHeader = ctx->numMinorIters % 20 == 0 && ctx->outlev > 2;
    const bool accepted = r.accepted != 0;
    const char *res = accepted ? "Acc" : "Rej";
    const double objective = userObjective(ctx, r.objective);

    if (FILE *f = files->summ) {
        if (repeatHeader) asSummHeader(f);
        writeIterationNumber(f, accepted, ctx->numIters);
        fprintf(f, "%3s %13.5e %9.2e %9.2e %9.2e %8d %10.2e %10.2e %9.2e %9.2e %9.2e %1d\n", res, objective,
                ctx->absFeasError, r.dualFeas, r.comp, r.cgIters, r.ared, r.pred, r.dNorm, r.lambdaNorm, r.nu,
                r.lastDigit);
    }
    if (FILE *f = files->step) {
        // The same misqpMode flag selects the header and the row format below, which keeps a
        // repeated header in agreement with the row that follows it.
        if (repeatHeader) asStepHeader(f, false, r.misqpMode != 0);
        writeIterationNumber(f, accepted, ctx->numIters);
        if (r.misqpMode) {
            fprintf(f, "%3s %13.5e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e\n", res, objective, ctx->absFeasError,
                    r.deltaC, r.deltaI, r.dNorm, r.dINorm, r.dSOCNorm);
            // The row is already ended, so the note stands on a line of its own. At most one is
            // printed and the first match wins: a step that both restarted and rescaled shows only
            // the restart note.
            if (r.restartedFromBetterX) fputs("*Restart from better X\n", f);
            else if (r.rescaledHessian) fputs("*Rescale Hessian\n", f);
            else if (r.relaxedMiqpAndRounded) fputs("*Relax MIQP and Round\n", f);
        } else {
            fprintf(f, "%3s %13.5e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %5s", res,
                    objective, ctx->absFeasError, r.deltaLP, r.alphaLP, r.dLPNorm, r.dNNorm, r.deltaEQP, r.alphaEQP,
                    r.dEQPNorm, r.delta, r.dNorm, r.dSOCNorm, r.tauPLP, stepKindLabel(r.stepKind, r.cgStep));
            // The line is still open at this point, so the flag can follow the step label before
            // the newline ends the row.
            if (r.fFlag) fputs(" F", f);
            fputs("\n", f);
        }
    }
    if (FILE *f = files->lp) {
        if (repeatHeader) asLpHeader(f);
        writeIterationNumber(f, accepted, ctx->numIters);
        fprintf(f, "%3s %10.2e %9.2e %9.2e %9.2e %3d %3d %5d    %3d\n", res, r.lpObj, r.lpInfeas, r.deltaLP,
                r.dLPNorm, r.numLP, r.numQP, r.lpIters, r.lpStatus);
    }
    if (FILE *f = files->eqp) {
        if (repeatHeader) asEqpHeader(f);
        writeIterationNumber(f, accepted, ctx->numIters);
        // Relates CG iterations to the size of the EQP: 5 iterations with size 20 give 0.25, and
        // an empty EQP gives 0. The numerator is cgIters, the count shown in the summary table,
        // whereas the CGits column just before it prints eqpCgIters.
        double relCG = r.eqpSize != 0 ? static_cast<double>(r.cgIters) / r.eqpSize : 0.0;
        fprintf(f, "%3s %10.2e %9.2e %9.2e %9.2e %4d %5d %5.2f     %2d %9.2e %4s %7d %9.2e %9.2e %9.2e\n", res,
                r.eqpObj, r.deltaEQP, r.dEQPNorm, r.eqpTol, r.numEQP, r.eqpCgIters, relCG, r.eqpStatus, r.tauEQP,
                cgKindLabel(r.eqpCgKind), r.newViol, r.maxViol, r.distViol, r.alphaEQP);
    }
    if (FILE *f = files->actset) {
        if (repeatHeader) asActsetHeader(f);
        writeIterationNumber(f, accepted, ctx->numIters);
        fprintf(f, "%6d  %6d  %6d  %6d  %6d  %6d  %6d | %6d  %6d  %6d  %6d  %6d\n", r.numWork, r.numEq, r.numIneq,
                r.numBnds, r.numTR, r.changesWork, r.changesTR, r.numDeg, r.numDegEq, r.numDegIn, r.numDegBd,
                r.bndEqTR);
    }
    flushAll(&files->summ, 6);
}
