/*
 * zlvOptionFileWriter.cpp -- the option-file writer.
 *
 * The writer uses the reader's names and value words, so every line it
 * writes is one the reader takes: a value whose word is empty is written as
 * a number, and doubles carry as many digits as it takes to read back the
 * same value. It takes no lock; an application that saves while another
 * thread changes options orders the calls itself.
 */
#include "options/zlvOptionFileWriter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "context/zlvCheck.h"
#include "context/zlvOutput.h"
#include "context/zlvRecovery.h"
#include "options/zlvOptionFileReader.h"
#include "options/zlvOptions.h"

namespace {

constexpr int kCannotOpen = -505;

enum Form {
    kDouble, /* "%g" (or more digits where "%g" would not read back) */
    kInt,    /* "%d" */
    kInt2,   /* "%2d" */
    kWord,   /* the value word for lo..hi, else "%d" */
    kWord2,  /* the value word for lo..hi, else "%2d" after altBlanks blanks */
    kText    /* a string option; a commented line while unset */
};

struct Line {
    const char *name; /* as written: the reader's spelling */
    int blanks;
    Form form;
    int lo, hi;
    int altBlanks;
};

constexpr Line kLines[] = {
    {"algorithm", 4, kWord, 0, 5, 0},
    {"act_lpalg", 4, kWord, 0, 3, 0},
    {"act_lpdumpmps", 5, kWord, 0, 1, 0},
    {"act_lpfeastol", 3, kDouble, 0, 0, 0},
    {"act_lppenalty", 4, kWord, 0, 3, 0},
    {"act_lppresolve", 3, kWord, 0, 1, 0},
    {"act_lpsolver", 1, kWord, 1, 3, 0},
    {"act_parametric", 4, kWord, 0, 2, 0},
    {"act_qpalg", 4, kWord, 0, 3, 0},
    {"act_qppenalty", 4, kWord, -1, 1, 0},
    {"bar_conic_enable", 2, kWord, -1, 1, 0},
    {"bar_directinterval", 2, kInt, 0, 0, 0},
    {"bar_feasible", 1, kWord, 0, 3, 0},
    {"bar_feasmodetol", 2, kDouble, 0, 0, 0},
    {"bar_initmu", 3, kDouble, 0, 0, 0},
    {"bar_initpi_mpec", 2, kDouble, 0, 0, 0},
    {"bar_initpt", 3, kWord, 0, 3, 0},
    {"bar_initshifttol", 3, kDouble, 0, 0, 0},
    {"bar_linsys", 13, kWord2, -1, 3, 12},
    {"bar_linsys_storage", 5, kWord, -1, 2, 0},
    {"bar_maxcorrectors", 2, kInt, 0, 0, 0},
    {"bar_maxcrossit", 3, kInt, 0, 0, 0},
    {"bar_maxrefactor", 2, kInt, 0, 0, 0},
    {"bar_mpec_heuristic", 5, kWord, 0, 1, 0},
    {"bar_murule", 3, kWord, 0, 6, 0},
    {"bar_penaltycons", 3, kWord, -1, 3, 0},
    {"bar_penaltyrule", 3, kWord, 0, 2, 0},
    {"bar_refinement", 4, kWord, 0, 1, 0},
    {"bar_relaxcons", 5, kWord, 0, 3, 0},
    {"bar_slackboundpush", 2, kDouble, 0, 0, 0},
    {"bar_switchobj", 5, kWord, 0, 2, 0},
    {"bar_switchrule", 4, kWord, -1, 3, 0},
    {"bar_watchdog", 6, kWord, 0, 1, 0},
    {"bfgs_scaling", 5, kWord, 0, 2, 0},
    {"blas_numthreads", 2, kInt, 0, 0, 0},
    {"blasoption", 3, kWord, 0, 4, 0},
    {"bndrange", 5, kDouble, 0, 0, 0},
    {"cg_maxit", 5, kInt2, 0, 0, 0},
    {"cg_pmem", 7, kInt, 0, 0, 0},
    {"cg_precond", 4, kInt, 0, 0, 0},
    {"cg_stoptol", 4, kDouble, 0, 0, 0},
    {"concurrent_evals", 2, kWord, 0, 1, 0},
    {"conic_numthreads", 2, kInt, 0, 0, 0},
    {"convex", 12, kWord, -1, 1, 0},
    {"cpuplatform", 7, kWord2, -1, 5, 6},
    {"datacheck", 4, kWord, 0, 1, 0},
    {"debug", 8, kWord, 0, 2, 0},
    {"delta", 8, kDouble, 0, 0, 0},
    {"derivcheck", 3, kWord, 0, 1, 0},
    {"derivcheck_terminate", 1, kWord, 1, 2, 0},
    {"derivcheck_tol", 1, kDouble, 0, 0, 0},
    {"derivcheck_type", 1, kWord, 1, 2, 0},
    {"eval_fcga", 9, kWord, 0, 1, 0},
    {"feastol", 6, kDouble, 0, 0, 0},
    {"feastol_abs", 2, kDouble, 0, 0, 0},
    {"findiff_estnoise", 2, kWord, 0, 2, 0},
    {"findiff_numthreads", 1, kInt, 0, 0, 0},
    {"findiff_relstepsize", 1, kDouble, 0, 0, 0},
    {"findiff_terminate", 1, kWord, 0, 1, 0},
    {"fstopval", 5, kDouble, 0, 0, 0},
    {"ftol", 9, kDouble, 0, 0, 0},
    {"ftol_iters", 3, kInt, 0, 0, 0},
    {"gradopt", 6, kWord, 1, 5, 0},
    {"hessian_no_f", 1, kWord, 0, 1, 0},
    {"hessopt", 6, kWord, 0, 6, 0},
    {"honorbnds", 4, kWord, -1, 2, 0},
    {"infeastol", 4, kDouble, 0, 0, 0},
    {"infeastol_iters", 3, kInt, 0, 0, 0},
    {"initpenalty", 2, kDouble, 0, 0, 0},
    {"linesearch", 3, kWord, 0, 3, 0},
    {"linesearch_maxtrials", 2, kInt, 0, 0, 0},
    {"linsolver", 4, kWord, 0, 8, 0},
    {"linsolver_maxitref", 1, kInt, 0, 0, 0},
    {"linsolver_numthreads", 1, kInt, 0, 0, 0},
    {"linsolver_ooc", 1, kWord, 0, 2, 0},
    {"linsolver_pivottol", 1, kDouble, 0, 0, 0},
    {"lmsize", 7, kInt, 0, 0, 0},
    {"ma_maxtime_cpu", 2, kDouble, 0, 0, 0},
    {"ma_maxtime_real", 1, kDouble, 0, 0, 0},
    {"ma_outsub", 1, kInt, 0, 0, 0},
    {"ma_terminate", 1, kWord, 0, 3, 0},
    {"maxfevals", 4, kInt, 0, 0, 0},
    {"maxit", 8, kInt, 0, 0, 0},
    {"maxtime_cpu", 2, kDouble, 0, 0, 0},
    {"maxtime_real", 1, kDouble, 0, 0, 0},
    {"mip_branchrule", 1, kWord, 0, 2, 0},
    {"mip_clique", 3, kWord, 0, 3, 0},
    {"mip_cutfactor", 1, kDouble, 0, 0, 0},
    {"mip_cutoff", 1, kDouble, 0, 0, 0},
    {"mip_cutting_plane", 3, kWord, 0, 1, 0},
    {"mip_debug", 1, kWord, 0, 1, 0},
    {"mip_gub_branch", 1, kWord, 0, 1, 0},
    {"mip_heuristic", 1, kWord, -1, 4, 0},
    {"mip_heuristic_diving", 1, kInt, 0, 0, 0},
    {"mip_heuristic_feaspump", 1, kWord, -1, 1, 0},
    {"mip_heuristic_lns", 1, kInt, 0, 0, 0},
    {"mip_heuristic_maxit", 1, kInt, 0, 0, 0},
    {"mip_heuristic_misqp", 1, kWord, -1, 1, 0},
    {"mip_heuristic_mpec", 1, kWord, -1, 1, 0},
    {"mip_heuristic_strategy", 1, kWord, -1, 3, 0},
    {"mip_heuristic_terminate", 1, kWord, 1, 1, 0},
    {"mip_implications", 1, kWord, 0, 1, 0},
    {"mip_integer_tol", 1, kDouble, 0, 0, 0},
    {"mip_intvar_strategy", 1, kWord, 0, 2, 0},
    {"mip_knapsack", 1, kWord, 0, 3, 0},
    {"mip_liftproject", 3, kWord, 0, 1, 0},
    {"mip_lpalg", 1, kWord, 0, 3, 0},
    {"mip_maxnodes", 1, kInt, 0, 0, 0},
    {"mip_maxsolves", 1, kInt, 0, 0, 0},
    {"mip_maxtime_cpu", 1, kDouble, 0, 0, 0},
    {"mip_maxtime_real", 1, kDouble, 0, 0, 0},
    {"mip_method", 1, kWord, 0, 3, 0},
    {"mip_mir", 6, kWord, -1, 2, 0},
    {"mip_multistart", 4, kWord, 0, 1, 0},
    {"mip_nodealg", 1, kWord, 0, 5, 0},
    {"mip_numthreads", 1, kInt, 0, 0, 0},
    {"mip_opt_gap_abs", 6, kDouble, 0, 0, 0},
    {"mip_opt_gap_rel", 6, kDouble, 0, 0, 0},
    {"mip_outinterval", 1, kInt, 0, 0, 0},
    {"mip_outlevel", 1, kWord, 0, 3, 0},
    {"mip_outsub", 1, kInt, 0, 0, 0},
    {"mip_pseudoinit", 1, kWord, 0, 2, 0},
    {"mip_relaxable", 2, kWord, 0, 1, 0},
    {"mip_restart", 7, kWord, 0, 1, 0},
    {"mip_rootalg", 1, kWord, 0, 5, 0},
    {"mip_rounding", 1, kWord, -1, 4, 0},
    {"mip_selectdir", 1, kWord, 0, 1, 0},
    {"mip_selectrule", 1, kWord, 0, 3, 0},
    {"mip_strong_candlim", 1, kInt, 0, 0, 0},
    {"mip_strong_level", 1, kInt, 0, 0, 0},
    {"mip_strong_maxit", 1, kInt, 0, 0, 0},
    {"mip_terminate", 1, kWord, 0, 1, 0},
    {"mip_zerohalf", 1, kWord, 0, 3, 0},
    {"ms_deterministic", 2, kWord, 0, 1, 0},
    {"ms_enable", 4, kWord, 0, 1, 0},
    {"ms_maxbndrange", 1, kDouble, 0, 0, 0},
    {"ms_maxsolves", 1, kInt, 0, 0, 0},
    {"ms_maxtime_cpu", 2, kDouble, 0, 0, 0},
    {"ms_maxtime_real", 1, kDouble, 0, 0, 0},
    {"ms_num_to_save", 1, kInt, 0, 0, 0},
    {"ms_numthreads", 1, kInt, 0, 0, 0},
    {"ms_outsub", 1, kInt, 0, 0, 0},
    {"ms_savetol", 1, kDouble, 0, 0, 0},
    {"ms_seed", 1, kInt, 0, 0, 0},
    {"ms_startptrange", 1, kDouble, 0, 0, 0},
    {"ms_terminate", 1, kWord, 0, 3, 0},
    {"ncvx_qcqp_init", 9, kWord, -1, 4, 0},
    {"newpoint", 5, kWord, 0, 3, 0},
    {"numthreads", 1, kInt, 0, 0, 0},
    {"objrange", 5, kDouble, 0, 0, 0},
    {"opttol", 7, kDouble, 0, 0, 0},
    {"opttol_abs", 3, kDouble, 0, 0, 0},
    {"out_csvinfo", 1, kWord, 0, 1, 0},
    {"out_csvname", 2, kText, 0, 0, 0},
    {"out_hints", 9, kWord, 0, 1, 0},
    {"outappend", 4, kWord, 0, 1, 0},
    {"outdir", 7, kText, 0, 0, 0},
    {"outlev", 7, kWord, 0, 6, 0},
    {"outmode", 6, kWord, 0, 2, 0},
    {"outname", 6, kText, 0, 0, 0},
    {"presolve", 5, kWord, 0, 1, 0},
    {"presolve_initpt", 2, kWord2, -1, 2, 1},
    {"presolve_level", 2, kWord2, -1, 2, 1},
    {"presolve_passes", 1, kInt, 0, 0, 0},
    {"presolve_tol", 1, kDouble, 0, 0, 0},
    {"presolveop_tighten", 5, kWord, -1, 1, 0},
    {"restarts", 7, kInt2, 0, 0, 0},
    {"restarts_maxit", 2, kInt, 0, 0, 0},
    {"scale", 8, kWord, 0, 3, 0},
    {"soc", 10, kWord, 0, 2, 0},
    {"strat_warm_start", 2, kWord, 0, 1, 0},
    {"tuner", 8, kWord, 0, 1, 0},
    {"tuner_maxtime_cpu", 2, kDouble, 0, 0, 0},
    {"tuner_maxtime_real", 2, kDouble, 0, 0, 0},
    {"tuner_outsub", 1, kInt, 0, 0, 0},
    {"tuner_terminate", 1, kWord, 0, 3, 0},
    {"xtol", 9, kDouble, 0, 0, 0},
    {"xtol_iters", 3, kInt, 0, 0, 0},
};
static_assert(sizeof kLines / sizeof kLines[0] == 178, "the writer writes 178 option lines");

/* String options written after another option's line when they are set. */
struct TrailingText {
    const char *after;
    const char *option;
    const char *comment;
    const char *lead; /* name and blanks as written */
};

constexpr TrailingText kTrailing[] = {
    {"blasoption", "blasoptionlib", "# Location of the dynamic BLAS/LAPACK library.", "blasoptionlib  "},
    {"convex", "cplexlibname", "# Location of the CPLEX library used as the LP solver.", "cplexlibname "},
    {"tuner", "tuner_optionsfile", "# Location of the Tuner options file.", "tuner_optionsfile "},
    {"tuner_terminate", "quarvolibname", "# Location of the QUARVO library used as the LP solver.",
     "quarvolibname "},
};

const ZlvOptionInfo *optionOfLine(const Line &line)
{
    if (line.form == kDouble) {
        const ZlvDoubleName *d = findDoubleOptionName(line.name);
        return d != nullptr ? d->info : nullptr;
    }
    if (line.form == kText) return findStringOptionName(line.name);
    const ZlvIntName *n = findIntOptionName(line.name);
    return n != nullptr ? n->info : nullptr;
}

void writeLine(ZLV_context *ctx, FILE *file, const Line &line)
{
    const ZlvOptionInfo *info = optionOfLine(line);
    if (info == nullptr) return;
    fputc('\n', file);
    if (info->row >= 0 && paramDocs[info->row] != nullptr) fputs(paramDocs[info->row], file);

    switch (line.form) {
    case kDouble: {
        char value[64];
        formatOptionDouble(*optionDoubleField(ctx, info), value, sizeof value);
        fprintf(file, "%s%*s%s\n", line.name, line.blanks, "", value);
        return;
    }
    case kText: {
        const char *text = *optionTextField(ctx, info);
        if (text != nullptr) fprintf(file, "%s%*s%s\n", line.name, line.blanks, "", text);
        else fprintf(file, "#%s%*s.\n", line.name, line.blanks, "");
        return;
    }
    case kInt:
        fprintf(file, "%s%*s%d\n", line.name, line.blanks, "", *optionIntField(ctx, info));
        return;
    case kInt2:
        fprintf(file, "%s%*s%2d\n", line.name, line.blanks, "", *optionIntField(ctx, info));
        return;
    case kWord:
    case kWord2: {
        const int32_t v = *optionIntField(ctx, info);
        /* An empty word would leave the name alone on its line, which the
         * reader refuses, and a word two values share reads back as the
         * lower one: such values are written as numbers. */
        const char *word = (v >= line.lo && v <= line.hi) ? optionValueWord(line.name, v) : nullptr;
        int32_t readBack = 0;
        if (word != nullptr && (!optionWordValue(line.name, word, &readBack) || readBack != v)) word = nullptr;
        if (word != nullptr) fprintf(file, "%s%*s%s\n", line.name, line.blanks, "", word);
        else if (line.form == kWord2) fprintf(file, "%s%*s%2d\n", line.name, line.altBlanks, "", v);
        else fprintf(file, "%s%*s%d\n", line.name, line.blanks, "", v);
        return;
    }
    }
}

void writeTrailingText(ZLV_context *ctx, FILE *file, const char *after)
{
    for (const auto &t : kTrailing) {
        if (strcmp(t.after, after) != 0) continue;
        const ZlvOptionInfo *info = findStringOptionName(t.option);
        const char *text = info != nullptr ? *optionTextField(ctx, info) : nullptr;
        if (text != nullptr) fprintf(file, "\n%s\n%s%s\n", t.comment, t.lead, text);
    }
}

} // namespace

size_t writtenOptionCount() { return sizeof kLines / sizeof kLines[0]; }

const char *writtenOptionName(size_t index) { return index < writtenOptionCount() ? kLines[index].name : nullptr; }

void formatOptionDouble(double value, char *buffer, size_t size)
{
    snprintf(buffer, size, "%g", value);
    if (std::isnan(value) || std::strtod(buffer, nullptr) == value) return;
    snprintf(buffer, size, "%.17g", value);
}

extern "C" {

int ZLV_save_param_filep(ZLV_context *ctx, FILE *file)
{
    if (checkContext(ctx, 0, "ZLV_save_param_filep")) return ZLV_RC_BAD_CONTEXT;
    return zlvGuard(ctx, [&] {
        if (file == nullptr) return ZLV_RC_BAD_PARAMINPUT;
        char release[14];
        ZLV_get_release(sizeof release, release);
        fprintf(file, "\n# Orbalis %s Options file\n", release);
        fprintf(file, "# https://docs.orbalis.example/zelvio/13.1.0/options\n");
        for (const auto &line : kLines) {
            writeLine(ctx, file, line);
            writeTrailingText(ctx, file, line.name);
        }
        fputc('\n', file);
        return 0;
    });
}

int ZLV_save_param_file(ZLV_context *ctx, const char *path)
{
    if (checkContext(ctx, 0, "ZLV_save_param_file")) return ZLV_RC_BAD_CONTEXT;
    return zlvGuard(ctx, [&] {
        FILE *file = path != nullptr ? fopen(path, "w") : nullptr;
        if (file == nullptr) {
            printMessage(ctx, "WARNING: Zelvio could not open file '%s' for output.\n", path != nullptr ? path : "");
            return kCannotOpen;
        }
        const int rc = ZLV_save_param_filep(ctx, file);
        fclose(file);
        return rc;
    });
}

int ZV_save_param_file(ZLV_context *ctx, const char *path) { return ZLV_save_param_file(ctx, path); }

} // extern "C"
