/*
 * zlvOptionFileWriter.cpp -- the option-file writer.
 *
 * The writer uses the reader's names and value words, and checks each value
 * against the reader's rules before it writes it: a value whose word is
 * empty is written as a number, a value above the reader's numeric maximum
 * as its word, and doubles carry as many digits as it takes to read back
 * the same value. What no line can carry (a number above the maximum
 * without a word, a text the reader would cut or change) is reported and
 * the save returns -521, so that saving and loading never changes an
 * option silently. It takes no lock; an application that saves while
 * another thread changes options orders the calls itself.
 */
#include "options/zlvOptionFileWriter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "context/zlvCheck.h"
#include "context/zlvOutput.h"
#include "context/zlvRecovery.h"
#include "options/zlvOptionFileReader.h"
#include "options/zlvOptions.h"

namespace {

/* Result of a file that cannot be opened or written. */
constexpr int kFileFailed = -505;

enum Form {
    kDouble, /* "%g" (or more digits where "%g" would not read back) */
    kInt,    /* "%d" */
    kInt2,   /* "%2d" */
    kWord,   /* the value word for lo..hi (or above the reader's maximum), else "%d" */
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
    {"out_jsoninfo", 6, kWord, 0, 1, 0},
    {"out_jsonname", 1, kText, 0, 0, 0},
    {"outappend", 4, kWord, 0, 1, 0},
    {"outdir", 7, kText, 0, 0, 0},
    {"outlev", 7, kWord, 0, 6, 0},
    {"outmode", 6, kWord, 0, 2, 0},
    {"outname", 6, kText, 0, 0, 0},
    {"pre_improvecoefficients", 1, kWord, 0, 1, 0},
    {"pre_redundancylevel", 1, kWord, 0, 3, 0},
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
static_assert(sizeof kLines / sizeof kLines[0] == 182, "the writer writes 182 option lines");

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

/* Longest line the reader takes, its newline aside. */
constexpr size_t kMaxLineLength = ZLV_OPTION_LINE_SIZE - 1;

enum TextFit { kTextFits, kTextTooLong, kTextAltered };

/* Whether the line reads back with exactly text as its value. The reader
 * cuts a line into at most ten tokens at blanks, tabs and line breaks, stops
 * at a token that begins with '#' and joins the words with single blanks.
 * No quoting is added: every character of a value already means itself in
 * the files written so far, so a quote or escape rule would change them. */
TextFit checkTextLine(const std::string &line, const char *text)
{
    if (line.size() > kMaxLineLength) return kTextTooLong;
    std::string scratch = line;
    const char *tokens[ZLV_OPTION_MAX_TOKENS];
    const int count = tokenizeOptionLine(scratch.data(), tokens, ZLV_OPTION_MAX_TOKENS);
    if (count < 2) return kTextAltered;
    std::string joined;
    for (int i = 1; i < count; ++i) {
        if (i > 1) joined += ' ';
        joined += tokens[i];
    }
    return joined == text ? kTextFits : kTextAltered;
}

/* Counts the options a save could not write as they are. */
struct SaveState {
    int unsaved = 0;
};

/* True when "lead text" reads back as text; otherwise says why the option
 * is left out, and the caller writes it as if it were unset. */
bool textLineFits(ZLV_context *ctx, SaveState &state, const char *option, const std::string &lead, const char *text)
{
    switch (checkTextLine(lead + text, text)) {
    case kTextFits:
        return true;
    case kTextTooLong:
        printMessage(ctx,
                     "WARNING: Zelvio cannot save option '%s': its text is longer than %d characters, the most "
                     "an option-file line holds for it.\n",
                     option, static_cast<int>(kMaxLineLength - lead.size()));
        break;
    case kTextAltered:
        printMessage(ctx,
                     "WARNING: Zelvio cannot save option '%s': an option file cannot keep its text (tabs, line "
                     "breaks, leading, trailing or repeated blanks, a word beginning with '#', or more than 9 "
                     "words).\n",
                     option);
        break;
    }
    printMessage(ctx, "         The option is left out of the file.\n");
    state.unsaved++;
    return false;
}

/* Writes an integer option line: the value's word where the list asks for
 * one, and also above the reader's numeric maximum ("klu", "sqp", "multi",
 * "all", "expanded"), where a number would be refused; else the number. */
void writeIntLine(ZLV_context *ctx, FILE *file, SaveState &state, const Line &line, int32_t v)
{
    const ZlvIntName *n = findIntOptionName(line.name);
    const bool aboveMaximum = n != nullptr && n->maximum > 0 && v > n->maximum;
    const bool wordForm = line.form == kWord || line.form == kWord2;
    /* An empty word would leave the name alone on its line, and a word two
     * values share reads back as the lower one: intOptionWordFor gives only
     * words that read back as v. */
    const char *word = nullptr;
    if (wordForm && ((v >= line.lo && v <= line.hi) || aboveMaximum)) word = intOptionWordFor(line.name, v);
    if (word != nullptr) {
        fprintf(file, "%s%*s%s\n", line.name, line.blanks, "", word);
        return;
    }
    if (line.form == kWord2) fprintf(file, "%s%*s%2d\n", line.name, line.altBlanks, "", v);
    else if (line.form == kInt2) fprintf(file, "%s%*s%2d\n", line.name, line.blanks, "", v);
    else fprintf(file, "%s%*s%d\n", line.name, line.blanks, "", v);

    char number[16];
    snprintf(number, sizeof number, "%d", v);
    int32_t readBack = 0;
    if (intOptionTextValue(line.name, number, &readBack) && readBack == v) return;
    printMessage(ctx,
                 "WARNING: Zelvio cannot save option '%s': an option file cannot set the value %d (maximum is %d).\n",
                 line.name, v, n != nullptr ? n->maximum : 0);
    printMessage(ctx, "         Reading the file back will refuse its line.\n");
    state.unsaved++;
}

void writeLine(ZLV_context *ctx, FILE *file, SaveState &state, const Line &line)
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
        const std::string lead = std::string(line.name) + std::string(static_cast<size_t>(line.blanks), ' ');
        if (text != nullptr && textLineFits(ctx, state, line.name, lead, text))
            fprintf(file, "%s%s\n", lead.c_str(), text);
        else
            fprintf(file, "#%s%*s.\n", line.name, line.blanks, ""); /* the placeholder the reader skips */
        return;
    }
    case kInt:
    case kInt2:
    case kWord:
    case kWord2:
        writeIntLine(ctx, file, state, line, *optionIntField(ctx, info));
        return;
    }
}

void writeTrailingText(ZLV_context *ctx, FILE *file, SaveState &state, const char *after)
{
    for (const auto &t : kTrailing) {
        if (strcmp(t.after, after) != 0) continue;
        const ZlvOptionInfo *info = findStringOptionName(t.option);
        const char *text = info != nullptr ? *optionTextField(ctx, info) : nullptr;
        /* A text that does not fit is left out, as when it is unset. */
        if (text != nullptr && textLineFits(ctx, state, t.option, t.lead, text))
            fprintf(file, "\n%s\n%s%s\n", t.comment, t.lead, text);
    }
}

/* The whole file; 0, or -521 when some option could not be written so that
 * it reads back as it is. */
int writeOptionFile(ZLV_context *ctx, FILE *file)
{
    SaveState state;
    char release[14];
    ZLV_get_release(sizeof release, release);
    fprintf(file, "\n# Orbalis %s Options file\n", release);
    fprintf(file, "# Option reference: docs/options.md in the libzelvio1310 source tree\n");
    for (const auto &line : kLines) {
        writeLine(ctx, file, state, line);
        writeTrailingText(ctx, file, state, line.name);
    }
    fputc('\n', file);
    return state.unsaved > 0 ? ZLV_RC_BAD_PARAMINPUT : 0;
}

struct FileCloser {
    FILE *file;
    ~FileCloser()
    {
        if (file != nullptr) fclose(file);
    }
};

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
        const int rc = writeOptionFile(ctx, file);
        /* Buffered text meets a full disk only when it is flushed. */
        if (fflush(file) != 0 || ferror(file)) {
            printMessage(ctx, "ERROR: Zelvio could not write the options file.\n");
            return kFileFailed;
        }
        return rc;
    });
}

int ZLV_save_param_file(ZLV_context *ctx, const char *path)
{
    if (checkContext(ctx, 0, "ZLV_save_param_file")) return ZLV_RC_BAD_CONTEXT;
    return zlvGuard(ctx, [&] {
        FileCloser closer{path != nullptr ? fopen(path, "w") : nullptr};
        if (closer.file == nullptr) {
            printMessage(ctx, "WARNING: Zelvio could not open file '%s' for output.\n", path != nullptr ? path : "");
            return kFileFailed;
        }
        const int rc = writeOptionFile(ctx, closer.file);
        /* A full disk shows at the flush inside fclose as often as in a
         * write before it; either way the file does not hold the options. */
        const bool writeFailed = ferror(closer.file) != 0;
        const bool closeFailed = fclose(closer.file) != 0;
        closer.file = nullptr;
        if (writeFailed || closeFailed) {
            printMessage(ctx, "ERROR: Zelvio could not write file '%s'.\n", path);
            return kFileFailed;
        }
        return rc;
    });
}

int ZV_save_param_file(ZLV_context *ctx, const char *path) { return ZLV_save_param_file(ctx, path); }

} // extern "C"
