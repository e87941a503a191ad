/*
 * zlvTunerOptions.cpp -- tuner option sets: snapshot, restore, print, and
 * the tuning ranges that the tuner-file reader asks for.
 *
 * None of these functions locks or validates: their callers own the context
 * (the tuner) or have made sure it is not solving (ZLV_load_tuner_file).
 */
#include "options/zlvTunerOptions.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "linalg/zlvVector.h"
#include "options/zlvOptionFileReader.h"
#include "options/zlvOptions.h"

namespace {

/* Copies a text into an owned copy (NULL stays NULL), freeing the old one
 * only after the new copy exists. */
void copyOwnedText(ZLV_context *ctx, char **destination, const char *source)
{
    // The new text is built completely before the destination is touched, so the call still works
    // when source and *destination are the same pointer. *destination must already be NULL or a
    // text this module may free; an uninitialised pointer would be handed to freeCharArray.
    char *copy = nullptr;
    if (source != nullptr) {
        const size_t length = strlen(source);
        // The extra byte holds the terminating zero, which the memcpy below carries over with the
        // text: "abc" has length 3, so 4 bytes are allocated and 4 are copied.
        allocCharArray(ctx, &copy, static_cast<uint64_t>(length) + 1);
        memcpy(copy, source, length + 1);
    }
    freeCharArray(destination);
    *destination = copy;
}

// The tag tells printItem which C type lies at a field's offset: kInt is an int32_t, kDouble a
// double and kText a char pointer. These must stay in step with the member types that
// TunerOptionSet declares.
enum FieldType { kInt, kDouble, kText };

// One entry describes one member of TunerOptionSet, so that code holding only a field's name can
// reach its value through the byte offset.
struct RecordField {
    const char *name;
    FieldType type;
    size_t offset;
};

// The table is expanded from the same field list as the struct, so a field added to that list gets
// its name, type and offset here without further work. Printing is separate: a new field stays
// silent until it also has a row in kPrintItems.
constexpr RecordField kRecordFields[] = {
#define ZLV_I(name) {#name, kInt, offsetof(TunerOptionSet, name)},
#define ZLV_D(name) {#name, kDouble, offsetof(TunerOptionSet, name)},
#define ZLV_S(name) {#name, kText, offsetof(TunerOptionSet, name)},
    ZLV_TUNER_OPTION_FIELDS(ZLV_I, ZLV_D, ZLV_S)
#undef ZLV_I
#undef ZLV_D
#undef ZLV_S
};

// Linear search with an exact, case-sensitive comparison. The name must not be NULL, since it goes
// straight to strcmp; an unknown name gives NULL. The result points into the static table, so the
// caller must not free it.
const RecordField *recordField(const char *name)
{
    for (const auto &f : kRecordFields)
        if (strcmp(f.name, name) == 0) return &f;
    return nullptr;
}

/* ---- Printing ---------------------------------------------------------- */

enum Layout {
    kGeneral,      /* "name:" padded to 22, then the value */
    kGeneralWide,  /* "name:" padded to 21, then "%2d" */
    kMip,          /* "name:" padded to 25 */
    kMipWide,      /* "name:" padded to 24, then "%2d" */
    kMipFixed,     /* "name:" padded to 25, "%.5f", printed when not exactly default */
    kPositive,     /* general layout, printed when above 0 */
    kLiteral       /* the label is written as it stands */
};

// The group decides whether an item is considered at all, and it is tested before the item's value
// is compared with its default. The conditions are read from the option set being printed, not
// from the context.
enum Group {
    kAlways,
    kCplex,    /* act_lpsolver 2 */
    kFindiff,  /* gradopt 2 or 3 */
    kMs,       /* ms_enable 1 */
    kMsAlways, /* ms_enable 1, printed whatever its value */
    kTuner,    /* tuner 1 */
    kQuarvo    /* act_lpsolver 3 */
};

// One printable option. The field name is the key for two lookups, the record field and the option
// table, so it must be spelled as both know it; a label that should read differently belongs in
// the second member.
struct PrintItem {
    const char *field;
    const char *printed; /* NULL: the field name; for kLiteral the whole label */
    // Besides the label width, the layout can change the test for printing: kMipFixed compares
    // exactly with the default, and kPositive ignores the default and asks only for a value above
    // 0.
    Layout layout;
    Group group;
};

// Row order is output order. Fields of the record without a row here, such as maxtime_real, are
// stored and restored but never printed. The kTuner rows must stay together, because
// printTunerOptionSet writes the "tuner:" line just before the first of them.
constexpr PrintItem kPrintItems[] = {
    {"algorithm", nullptr, kGeneral, kAlways},
    {"act_lpalg", nullptr, kGeneral, kAlways},
    {"act_lpfeastol", nullptr, kGeneral, kAlways},
    {"act_lppenalty", nullptr, kGeneral, kAlways},
    {"act_lppresolve", nullptr, kGeneral, kAlways},
    {"act_lpsolver", nullptr, kGeneral, kAlways},
    {"act_parametric", nullptr, kGeneral, kAlways},
    {"act_qpalg", nullptr, kGeneral, kAlways},
    {"act_qppenalty", nullptr, kGeneralWide, kAlways},
    {"bar_conic_enable", nullptr, kGeneralWide, kAlways},
    {"bar_directinterval", nullptr, kGeneralWide, kAlways},
    {"bar_feasible", nullptr, kGeneral, kAlways},
    {"bar_feasmodetol", nullptr, kGeneral, kAlways},
    {"bar_initmu", nullptr, kPositive, kAlways},
    {"bar_initpi_mpec", nullptr, kGeneral, kAlways},
    {"bar_initpt", nullptr, kGeneral, kAlways},
    {"bar_initshifttol", nullptr, kGeneral, kAlways},
    {"bar_linsys", nullptr, kGeneralWide, kAlways},
    {"bar_linsys_storage", nullptr, kGeneralWide, kAlways},
    {"bar_maxcorrectors", nullptr, kGeneralWide, kAlways},
    {"bar_maxcrossit", nullptr, kGeneral, kAlways},
    {"bar_maxrefactor", nullptr, kGeneral, kAlways},
    {"bar_mpec_heuristic", nullptr, kGeneral, kAlways},
    {"bar_murule", nullptr, kGeneral, kAlways},
    {"bar_penaltycons", nullptr, kGeneralWide, kAlways},
    {"bar_penaltyrule", nullptr, kGeneral, kAlways},
    {"bar_refinement", nullptr, kGeneral, kAlways},
    {"bar_relaxcons", nullptr, kGeneral, kAlways},
    {"bar_slackboundpush", nullptr, kGeneral, kAlways},
    {"bar_switchobj", nullptr, kGeneral, kAlways},
    {"bar_switchrule", nullptr, kGeneralWide, kAlways},
    {"bfgs_scaling", nullptr, kGeneral, kAlways},
    {"blas_numthreads", nullptr, kGeneral, kAlways},
    {"blasoption", nullptr, kGeneral, kAlways},
    {"blasoptionlib", nullptr, kGeneral, kAlways},
    {"bndrange", nullptr, kGeneral, kAlways},
    {"cg_maxit", nullptr, kGeneral, kAlways},
    {"cg_pmem", nullptr, kGeneral, kAlways},
    {"cg_precond", nullptr, kGeneral, kAlways},
    {"cg_stoptol", nullptr, kGeneral, kAlways},
    {"concurrent_evals", nullptr, kGeneral, kAlways},
    {"conic_numthreads", nullptr, kGeneral, kAlways},
    {"convex", nullptr, kGeneralWide, kAlways},
    {"cplexlibname", nullptr, kGeneral, kCplex},
    {"cpuplatform", nullptr, kGeneralWide, kAlways},
    {"debug", nullptr, kGeneral, kAlways},
    {"delta", nullptr, kGeneral, kAlways},
    {"eval_fcga", nullptr, kGeneral, kAlways},
    {"feastol", nullptr, kGeneral, kAlways},
    {"feastolabs", "feastol_abs", kGeneral, kAlways},
    {"findiff_estnoise", nullptr, kGeneral, kFindiff},
    {"findiff_numthreads", nullptr, kGeneral, kFindiff},
    {"findiff_relstepsize", nullptr, kGeneral, kFindiff},
    {"findiff_terminate", nullptr, kGeneral, kFindiff},
    {"gradopt", nullptr, kGeneral, kAlways},
    {"hessopt", nullptr, kGeneral, kAlways},
    {"hessian_no_f", nullptr, kGeneral, kAlways},
    {"honorbnds", nullptr, kGeneralWide, kAlways},
    {"infeastol", nullptr, kGeneral, kAlways},
    {"infeastol_iters", nullptr, kGeneral, kAlways},
    {"initpenalty", nullptr, kGeneral, kAlways},
    {"linesearch", nullptr, kGeneral, kAlways},
    {"linesearch_maxtrials", nullptr, kGeneral, kAlways},
    {"linsolver", nullptr, kGeneral, kAlways},
    {"linsolver_inexact", nullptr, kGeneral, kAlways},
    {"linsolver_inexacttol", nullptr, kGeneral, kAlways},
    {"linsolver_maxitref", nullptr, kGeneral, kAlways},
    {"linsolver_numthreads", nullptr, kGeneral, kAlways},
    {"linsolver_ooc", nullptr, kGeneral, kAlways},
    {"linsolver_pivottol", nullptr, kGeneral, kAlways},
    {"lmsize", nullptr, kGeneral, kAlways},
    {"ma_maxtime_cpu", nullptr, kGeneral, kAlways},
    {"ma_maxtime_real", nullptr, kGeneral, kAlways},
    {"ma_outsub", nullptr, kGeneral, kAlways},
    {"ma_terminate", nullptr, kGeneral, kAlways},
    {"maxfevals", nullptr, kGeneral, kAlways},
    {"maxit", nullptr, kGeneral, kAlways},
    {"ms_enable", nullptr, kGeneral, kAlways},
    {"ms_deterministic", nullptr, kGeneral, kMs},
    {"ms_maxbndrange", nullptr, kGeneral, kMs},
    {"ms_startptrange", nullptr, kGeneral, kMs},
    {"ms_seed", nullptr, kGeneral, kMs},
    {"ms_maxsolves", nullptr, kGeneral, kMsAlways},
    {"ms_maxtime_cpu", nullptr, kGeneral, kMs},
    {"ms_maxtime_real", nullptr, kGeneral, kMs},
    {"ms_num_to_save", nullptr, kGeneral, kMs},
    {"ms_outsub", nullptr, kGeneral, kMs},
    {"ms_savetol", nullptr, kGeneral, kMs},
    {"ms_terminate", nullptr, kGeneral, kMs},
    {"ms_numthreads", nullptr, kGeneral, kMs},
    {"ncvx_qcqp_init", nullptr, kGeneralWide, kAlways},
    {"newpoint", nullptr, kGeneral, kAlways},
    {"numthreads", nullptr, kGeneralWide, kAlways},
    {"objrange", nullptr, kGeneral, kAlways},
    {"opttol", nullptr, kGeneral, kAlways},
    {"opttolabs", "opttol_abs", kGeneral, kAlways},
    {"out_hints", nullptr, kGeneral, kAlways},
    {"outappend", nullptr, kGeneral, kAlways},
    {"outdir", nullptr, kGeneral, kAlways},
    {"outlev", nullptr, kGeneral, kAlways},
    {"outmode", nullptr, kGeneral, kAlways},
    {"outname", nullptr, kGeneral, kAlways},
    {"pre_redundancylevel", nullptr, kGeneral, kAlways},
    {"pre_improvecoefficients", "pre_improvecoefficients:   ", kLiteral, kAlways},
    {"presolve", nullptr, kGeneral, kAlways},
    {"presolve_debug", "presolve_dbg", kGeneral, kAlways},
    {"presolve_initpt", nullptr, kGeneralWide, kAlways},
    {"presolve_level", nullptr, kGeneralWide, kAlways},
    {"presolve_passes", nullptr, kGeneral, kAlways},
    {"presolve_tol", nullptr, kGeneral, kAlways},
    {"presolveop_tighten", nullptr, kGeneralWide, kAlways},
    {"restarts", nullptr, kGeneralWide, kAlways},
    {"restarts_maxit", nullptr, kGeneral, kAlways},
    {"scale", nullptr, kGeneral, kAlways},
    {"soc", nullptr, kGeneral, kAlways},
    {"strat_warm_start", nullptr, kGeneral, kAlways},
    {"tuner_maxtime_cpu", nullptr, kGeneral, kTuner},
    {"tuner_maxtime_real", nullptr, kGeneral, kTuner},
    {"tuner_outsub", nullptr, kGeneral, kTuner},
    {"tuner_terminate", nullptr, kGeneral, kTuner},
    {"quarvolibname", nullptr, kGeneral, kQuarvo},
    {"xtol", nullptr, kGeneral, kAlways},
    {"mip_branchrule", nullptr, kMip, kAlways},
    {"mip_clique", nullptr, kMip, kAlways},
    {"mip_cutting_plane", nullptr, kMip, kAlways},
    {"mip_cutfactor", nullptr, kMipFixed, kAlways},
    {"mip_cutoff", nullptr, kMipFixed, kAlways},
    {"mip_gub_branch", nullptr, kMip, kAlways},
    {"mip_heuristic", nullptr, kMip, kAlways},
    {"mip_heuristic_diving", nullptr, kMipWide, kAlways},
    {"mip_heuristic_feaspump", nullptr, kMipWide, kAlways},
    {"mip_heuristic_maxit", nullptr, kMip, kAlways},
    {"mip_heuristic_misqp", nullptr, kMipWide, kAlways},
    {"mip_heuristic_mpec", nullptr, kMipWide, kAlways},
    {"mip_heuristic_lns", nullptr, kMipWide, kAlways},
    {"mip_heuristic_strategy", nullptr, kMipWide, kAlways},
    {"mip_heuristic_terminate", nullptr, kMip, kAlways},
    {"mip_implications", nullptr, kMip, kAlways},
    {"mip_integer_tol", nullptr, kMipFixed, kAlways},
    {"mip_knapsack", nullptr, kMip, kAlways},
    {"mip_liftproject", nullptr, kMip, kAlways},
    {"mip_lpalg", nullptr, kMip, kAlways},
    {"mip_maxnodes", nullptr, kMip, kAlways},
    {"mip_maxsolves", nullptr, kMip, kAlways},
    {"mip_method", nullptr, kMip, kAlways},
    {"mip_mir", nullptr, kMip, kAlways},
    {"mip_multistart", nullptr, kMip, kAlways},
    {"mip_nodealg", nullptr, kMip, kAlways},
    {"mip_numthreads", nullptr, kGeneral, kAlways},
    {"mip_pseudoinit", nullptr, kMip, kAlways},
    {"mip_restart", nullptr, kMip, kAlways},
    {"mip_rootalg", nullptr, kMip, kAlways},
    {"mip_rounding", nullptr, kMip, kAlways},
    {"mip_selectdir", nullptr, kMip, kAlways},
    {"mip_selectrule", nullptr, kMip, kAlways},
    {"mip_zerohalf", nullptr, kMip, kAlways},
};

// Tells whether the set's own switches make a group relevant. With gradopt 1, for instance, the
// findiff rows are left out even if their values differ from the defaults.
bool groupApplies(const TunerOptionSet *set, Group group)
{
    switch (group) {
    case kAlways: return true;
    case kCplex: return set->act_lpsolver == 2;
    case kFindiff: return set->gradopt == 2 || set->gradopt == 3;
    case kMs:
    // Both multistart groups share this condition; they differ only in printItem, where kMsAlways
    // skips the comparison with the default.
    case kMsAlways: return set->ms_enable == 1;
    case kTuner: return set->tuner == 1;
    case kQuarvo: return set->act_lpsolver == 3;
    }
    // Each enumerator has returned by now, so only a value outside the enumeration gets here, and
    // it prints nothing.
    return false;
}

// Gives the value an option is compared with when deciding whether it was changed. Integer options
// get a double too; printItem converts it back.
double defaultOf(const ZLV_context *ctx, const ZlvOptionInfo *info)
{
    // The default of feastolabs depends on the context, so the table value cannot be used. A value
    // of 1e-3 is left out of the print for an ordinary solve, but is printed when isMipNodeSolve
    // is set, where the default is 1e-6.
    if (strcmp(info->name, "feastolabs") == 0) return ctx->isMipNodeSolve ? 1e-6 : 1e-3;
    return info->dflt;
}

// Prints one option, normally only when it differs from its default. The value comes from the set;
// the context supplies the output channel and the context-dependent default. The caller must
// already have checked the item's group.
void printItem(ZLV_context *ctx, const TunerOptionSet *set, const PrintItem &item)
{
    const RecordField *field = recordField(item.field);
    const ZlvOptionInfo *info = findOptionByTableName(item.field);
    // An item whose name is missing from either table is skipped without a message, so a
    // misspelled row in kPrintItems shows up only as a line that never appears.
    if (field == nullptr || info == nullptr) return;
    const char *base = reinterpret_cast<const char *>(set) + field->offset;
    const double dflt = defaultOf(ctx, info);
    // This lifts the default comparison for integers and for ordinary doubles; the kPositive and
    // kMipFixed tests and the text case do not look at it.
    const bool always = item.group == kMsAlways;

    char label[64];
    const char *printed = item.printed != nullptr ? item.printed : item.field;
    int width = 22;
    // The wide layouts give up one column of padding and get it back from "%2d", so digits line up
    // with the other rows: 1 is written as a blank and the digit after 21 columns, and -1 puts its
    // sign in that extra column.
    if (item.layout == kGeneralWide) width = 21;
    else if (item.layout == kMip || item.layout == kMipFixed) width = 25;
    else if (item.layout == kMipWide) width = 24;
    // A literal label brings its own colon and blanks. The padded form would not do for
    // pre_improvecoefficients: with its colon the name takes 24 characters, more than the 22 of
    // the general layout, so the value would follow the colon directly.
    if (item.layout == kLiteral) snprintf(label, sizeof label, "%s", printed);
    else {
        char named[48];
        snprintf(named, sizeof named, "%s:", printed);
        // The colon is joined to the name first so that the padding falls after it. The width is a
        // minimum: a longer name is not cut to it, it merely loses the blanks.
        snprintf(label, sizeof label, "%-*s", width, named);
    }

    switch (field->type) {
    case kInt: {
        const int32_t v = *reinterpret_cast<const int32_t *>(base);
        // Defaults are kept as doubles for all option types, hence the conversion before the
        // integer comparison.
        if (!always && v == static_cast<int32_t>(dflt)) return;
        if (item.layout == kGeneralWide || item.layout == kMipWide) printMessage(ctx, "%s%2d\n", label, v);
        else printMessage(ctx, "%s%d\n", label, v);
        return;
    }
    case kDouble: {
        const double v = *reinterpret_cast<const double *>(base);
        if (item.layout == kPositive) {
            if (v > 0) printMessage(ctx, "%s%g\n", label, v);
            return;
        }
        if (item.layout == kMipFixed) {
            if (v != dflt) printMessage(ctx, "%s%.5f\n", label, v);
            return;
        }
        // A nonzero result means the two values agree. The tolerance is the machine epsilon of a
        // double, so a difference of rounding size still counts as the default.
        if (!always && closeRelative(v, dflt, 2.220446049250313e-16) != 0) return;
        printMessage(ctx, "%s%g\n", label, v);
        return;
    }
    case kText: {
        const char *v = *reinterpret_cast<char *const *>(base);
        // Texts are not compared with a default: one that is set is printed, and only NULL
        // suppresses the line.
        if (v != nullptr) printMessage(ctx, "%s%s\n", label, v);
        return;
    }
    }
}

/* ---- Tuning ranges ----------------------------------------------------- */

struct TuningName {
    const char *name;
    // The value getTunerOptionRange returns for this name, 2 or 1. The bounds that follow matter
    // only for 2; rows with 1 carry zeros that are never handed out.
    int result;
    int low, high;
};

// Names here are those a tuner file may use, which are not always record fields: feastol_abs is
// listed although the field is feastolabs, and lpsolver stands beside act_lpsolver with the same
// range. The first match wins, so a name should appear once.
constexpr TuningName kTuningNames[] = {
    {"algorithm", 2, 1, 4}, {"mip_rootalg", 2, 1, 4}, {"bar_murule", 2, 1, 6},
    {"hessopt", 2, 1, 6}, /* modelling API contexts only, see below */
    {"findiff_terminate", 2, 0, 1}, {"bar_mpec_heuristic", 2, 0, 1}, {"bar_refinement", 2, 0, 1},
    {"act_lppresolve", 2, 0, 1}, {"act_qppenalty", 2, 0, 1}, {"bar_conic_enable", 2, 0, 1},
    {"convex", 2, 0, 1}, {"linsolver_inexact", 2, 0, 1}, {"cg_precond", 2, 0, 1},
    {"presolve", 2, 0, 1}, {"scale", 2, 0, 1}, {"mip_multistart", 2, 0, 1},
    {"mip_restart", 2, 0, 1}, {"mip_liftproject", 2, 0, 1}, {"mip_cutting_plane", 2, 0, 1},
    {"mip_gub_branch", 2, 0, 1}, {"mip_heuristic_feaspump", 2, 0, 1},
    {"mip_heuristic_mpec", 2, 0, 1}, {"mip_heuristic_misqp", 2, 0, 1},
    {"mip_heuristic_diving", 2, 0, 1}, {"mip_heuristic_rins", 2, 0, 1},
    {"mip_implications", 2, 0, 1}, {"mip_selectdir", 2, 0, 1}, {"presolveop_tighten", 2, 0, 1},
    {"pre_improvecoefficients", 2, 0, 1},
    {"findiff_estnoise", 2, 0, 2}, {"bar_switchobj", 2, 0, 2}, {"act_parametric", 2, 0, 2},
    {"honorbnds", 2, 0, 2}, {"linsolver_ooc", 2, 0, 2}, {"presolve_initpt", 2, 0, 2},
    {"soc", 2, 0, 2}, {"mip_mir", 2, 0, 2},
    {"bar_feasible", 2, 0, 3}, {"bar_relaxcons", 2, 0, 3}, {"act_lpalg", 2, 0, 3},
    {"linesearch", 2, 0, 3}, {"mip_clique", 2, 0, 3}, {"mip_heuristic_strategy", 2, 0, 3},
    {"mip_heuristic_lns", 2, 0, 3}, {"mip_knapsack", 2, 0, 3}, {"mip_zerohalf", 2, 0, 3},
    {"pre_redundancylevel", 2, 0, 3},
    {"bar_initpt", 2, 1, 3}, {"bar_penaltycons", 2, 1, 3}, {"bar_switchrule", 2, 1, 3},
    {"act_lppenalty", 2, 1, 3}, {"act_lpsolver", 2, 1, 3}, {"lpsolver", 2, 1, 3},
    {"act_qpalg", 2, 1, 3}, {"mip_branchrule", 2, 1, 3}, {"mip_lpalg", 2, 1, 3},
    {"mip_selectrule", 2, 1, 3}, {"bar_linsys", 2, 1, 3},
    {"bar_penaltyrule", 2, 1, 2}, {"presolve_level", 2, 1, 2}, {"mip_heuristic_terminate", 2, 1, 2},
    {"mip_method", 2, 1, 2}, {"mip_pseudoinit", 2, 1, 2}, {"bar_linsys_storage", 2, 1, 2},
    {"bfgs_scaling", 2, 1, 2},
    {"cpuplatform", 2, 1, 5}, {"mip_nodealg", 2, 1, 5},
    {"blasoption", 2, 0, 4}, {"mip_heuristic", 2, 0, 4}, {"mip_rounding", 2, 0, 4},
    {"ncvx_qcqp_init", 2, 0, 4},
    {"linsolver", 2, 2, 8},
    {"lmsize", 2, 1, 100},
    {"findiff_numthreads", 1, 0, 0}, {"findiff_relstepsize", 1, 0, 0},
    {"bar_initshifttol", 1, 0, 0}, {"bar_directinterval", 1, 0, 0}, {"bar_feasmodetol", 1, 0, 0},
    {"bar_initmu", 1, 0, 0}, {"linesearch_maxtrials", 1, 0, 0}, {"bar_maxcorrectors", 1, 0, 0},
    {"bar_maxcrossit", 1, 0, 0}, {"bar_maxrefactor", 1, 0, 0}, {"delta", 1, 0, 0},
    {"feastol", 1, 0, 0}, {"feastol_abs", 1, 0, 0}, {"linsolver_inexacttol", 1, 0, 0},
    {"linsolver_maxitref", 1, 0, 0}, {"restarts", 1, 0, 0}, {"restarts_maxit", 1, 0, 0},
    {"cg_maxit", 1, 0, 0}, {"cg_pmem", 1, 0, 0}, {"cg_stoptol", 1, 0, 0}, {"objrange", 1, 0, 0},
    {"bndrange", 1, 0, 0}, {"opttol", 1, 0, 0}, {"opttol_abs", 1, 0, 0},
    {"par_blasnumthreads", 1, 0, 0}, {"par_lsnumthreads", 1, 0, 0},
    {"par_conicnumthreads", 1, 0, 0}, {"par_concurrent_evals", 1, 0, 0},
    {"par_numthreads", 1, 0, 0}, {"blas_numthreads", 1, 0, 0}, {"linsolver_numthreads", 1, 0, 0},
    {"conic_numthreads", 1, 0, 0}, {"concurrent_evals", 1, 0, 0}, {"numthreads", 1, 0, 0},
    {"mip_numthreads", 1, 0, 0}, {"linsolver_pivottol", 1, 0, 0}, {"presolve_passes", 1, 0, 0},
    {"presolve_tol", 1, 0, 0}, {"xtol", 1, 0, 0}, {"mip_cutfactor", 1, 0, 0},
    {"mip_cutoff", 1, 0, 0}, {"mip_heuristic_maxit", 1, 0, 0}, {"mip_integer_tol", 1, 0, 0},
    {"mip_maxnodes", 1, 0, 0}, {"mip_maxsolves", 1, 0, 0},
};

} // namespace

// The zero fill matters to storeTunerOptionSet, which frees the old text of each text field before
// replacing it; NULL pointers make the first store into a new record valid. The caller owns the
// record and releases it with freeTunerOptionSet.
TunerOptionSet *newTunerOptionSet(ZLV_context *ctx)
{
    TunerOptionSet *set = nullptr;
    allocRecord(ctx, &set);
    return set;
}

void freeTunerOptionSet(TunerOptionSet **set)
{
    // Both a NULL argument and an already released record are accepted, so a second call on the
    // same variable does nothing.
    if (set == nullptr || *set == nullptr) return;
    TunerOptionSet *s = *set;
#define ZLV_I(name)
#define ZLV_D(name)
// Texts go before the record, because the record holds the pointers to them. Number fields expand
// to nothing.
#define ZLV_S(name) freeCharArray(&s->name);
    ZLV_TUNER_OPTION_FIELDS(ZLV_I, ZLV_D, ZLV_S)
#undef ZLV_I
#undef ZLV_D
#undef ZLV_S
    freeRecord(set);
}

// Overwrites the whole record with the context's present values. The record must come from
// newTunerOptionSet or hold an earlier snapshot, and it can be reused, since texts from that
// snapshot are released on the way.
void storeTunerOptionSet(ZLV_context *ctx, TunerOptionSet *set)
{
#define ZLV_I(name) set->name = ctx->name;
#define ZLV_D(name) set->name = ctx->name;
// A plain pointer assignment would leave record and context owning one text, and whichever was
// freed first would leave the other dangling. The copy also keeps the snapshot fixed when the
// context's text changes later.
#define ZLV_S(name) copyOwnedText(ctx, &set->name, ctx->name);
    ZLV_TUNER_OPTION_FIELDS(ZLV_I, ZLV_D, ZLV_S)
#undef ZLV_I
#undef ZLV_D
#undef ZLV_S
}

// Writes every listed field back into the context, including those the caller did not mean to
// change, so a set should start from a store rather than from a new zero-filled record.
void applyTunerOptionSet(ZLV_context *ctx, const TunerOptionSet *set)
{
#define ZLV_I(name) ctx->name = set->name;
#define ZLV_D(name) ctx->name = set->name;
// The set keeps its own texts and can be applied again. The context's former texts are freed, even
// where the content is equal, so pointers taken from these context fields earlier are no longer
// valid.
#define ZLV_S(name) copyOwnedText(ctx, &ctx->name, set->name);
    ZLV_TUNER_OPTION_FIELDS(ZLV_I, ZLV_D, ZLV_S)
#undef ZLV_I
#undef ZLV_D
#undef ZLV_S
}

// Walks the print table once, filtering by group and then by value. A set in which everything is
// at its default can still give output, for example ms_maxsolves when ms_enable is 1.
void printTunerOptionSet(ZLV_context *ctx, const TunerOptionSet *set)
{
    bool tunerLinePrinted = false;
    for (const auto &item : kPrintItems) {
        // The check comes before the group test, so the block's line is written even when all the
        // tuner limits below it are at their defaults. The flag is raised at the first kTuner row
        // whatever the tuner value, which keeps the line from being repeated.
        if (item.group == kTuner && !tunerLinePrinted) {
            /* The tuner block opens with its own line whenever it is printed. */
            if (set->tuner == 1) printMessage(ctx, "%-22s%d\n", "tuner:", 1);
            tunerLinePrinted = true;
        }
        if (!groupApplies(set, item.group)) continue;
        printItem(ctx, set, item);
    }
}

// Looks a name up for the tuner-file reader. bar_murule returns 2 with the range 1 to 6, delta
// returns 1 and leaves both bounds at -1, and an unknown name returns 0. Neither out-pointer may
// be NULL, as both are written before the name is looked at.
int getTunerOptionRange(ZLV_context *ctx, const char *name, int *low, int *high)
{
    *low = -1;
    *high = -1;
    if (name == nullptr) return 0;
    for (const auto &t : kTuningNames) {
        if (!sameOptionName(t.name, name)) continue;
        // For a context outside the modelling API, hessopt is reported as not tunable. The return
        // precedes the assignment of the bounds, so the caller sees -1 for both, just as for an
        // unknown name.
        if (t.result == 2 && strcmp(t.name, "hessopt") == 0 && !ctx->isNewApi) return 0;
        if (t.result == 2) {
            *low = t.low;
            *high = t.high;
        }
        return t.result;
    }
    return 0;
}

// Expects the field's own spelling, so feastolabs is found and feastol_abs is not. The name must
// not be NULL.
int tunerOptionSetHasField(const char *fieldName)
{
    return recordField(fieldName) != nullptr ? 1 : 0;
}
