/*
 * zlvOptionPrint.cpp -- printing and copying the options that differ from
 * their defaults.
 *
 * The printers and copiers keep their own order (the printed list is sorted
 * for the reader, the copy order is the one child contexts have always been
 * set up in), but everything about each option -- its field, type and
 * default -- comes from the option table.
 */
#include "options/zlvOptionPrint.h"

#include <cstring>

#include "context/zlvOutput.h"
#include "linalg/zlvVector.h"

namespace {

// Prints the options of a context that differ from their defaults, and replays such options onto
// another context through the setters. Printing walks lists of names and copying walks lists of
// ids; both resolve each entry to its row in the option table and share one test for "differs from
// default". The lists are split wherever a block depends on another option, such as the multistart
// or tuner settings, so the order of the calls in the print and copy functions is the order of the
// output and of the setter calls. No state is kept between calls.
constexpr double kMachineEpsilon = 2.220446049250313e-16;

/* How a printed line looks: "name:" padded to 25 columns, "name:" padded
 * to 24 with a two-column integer (so the sign of -1 takes column 25), or
 * the bare name padded to 25. */
enum LineStyle { kColon, kWide, kBare };

// An item holds only what the table does not know: its place in the list and its look. The table
// name is needed for the lookup even where another is shown, as with "feastolabs", which prints as
// "feastol_abs".
struct PrintItem {
    const char *name;          /* option name in the table */
    LineStyle style;
    const char *printed;       /* printed name when it differs, else NULL */
};

// Linear search with an exact, case-sensitive match, unlike the case-blind lookup of
// ZLV_get_param_id. Rows without a field are passed over because there would be no value to read,
// so they give NULL just as an unknown name does.
const ZlvOptionInfo *optionNamed(const char *name)
{
    for (int32_t i = 0; i < zlvNumOptionInfo; ++i) {
        const ZlvOptionInfo *e = &zlvOptionInfo[i];
        if (optionHasField(e) && std::strcmp(e->name, name) == 0) return e;
    }
    return nullptr;
}

// Takes the context as well as the row because one default depends on the kind of solve: in a node
// sub-solve, id 1023 at 1e-6 counts as unchanged, while the table's own default would be reported
// as a difference.
double defaultOf(const ZLV_context *ctx, const ZlvOptionInfo *info)
{
    /* Node sub-solves of the mixed-integer tree use a tighter absolute
     * feasibility tolerance. */
    if (info->apiId == 1023 && ctx->isMipNodeSolve) return 1e-6;
    return info->dflt;
}

// The value is read from the context by the row's type, so the list entry need not state a type.
// Of the styles, kWide alters integers only; a double or text with that style prints just like
// kColon.
void printLine(ZLV_context *ctx, const ZlvOptionInfo *info, LineStyle style, const char *printed)
{
    const char *name = printed != nullptr ? printed : info->name;
    // The colon belongs to the label, so it is counted in the padding. A label longer than 63
    // characters would be cut, and one longer than the padded width pushes its value to the right.
    char label[64];
    if (style == kBare) snprintf(label, sizeof label, "%s", name);
    else snprintf(label, sizeof label, "%s:", name);

    switch (info->type) {
    case ZLV_PARAM_INT:
        // A value of 1 prints as " 1", which puts the digit in column 26, the same column as in
        // the other styles; -1 then fills columns 25 and 26, so the digits still line up.
        if (style == kWide) printMessage(ctx, "%-24s%2d\n", label, *optionIntField(ctx, info));
        else printMessage(ctx, "%-25s%d\n", label, *optionIntField(ctx, info));
        break;
    case ZLV_PARAM_DOUBLE:
        // %g shows six significant digits, so a value can be listed as different and still look
        // like its default: 1.0000001e-06 prints as 1e-06. The list is for reading, not for
        // restoring exact values.
        printMessage(ctx, "%-25s%g\n", label, *optionDoubleField(ctx, info));
        break;
    default:
        // Texts are printed only after the difference test found them non-NULL. The two items
        // printed without that test, bar_initmu and ms_maxsolves, are numbers, so no NULL reaches
        // %s.
        printMessage(ctx, "%-25s%s\n", label, *optionTextField(ctx, info));
        break;
    }
}

/* Prints the item when its option differs from its default (or always). */
void printItem(ZLV_context *ctx, const PrintItem &item, bool always = false)
{
    const ZlvOptionInfo *info = optionNamed(item.name);
    // A list entry with no matching row, or whose row has no field, is skipped without a message.
    // After renaming an option in the table, change its name here too, or its line disappears from
    // the output.
    if (info == nullptr) return;
    if (always || optionDiffersFromDefault(ctx, info)) printLine(ctx, info, item.style, item.printed);
}

// Taking the array by reference lets N follow from the list itself, so entries can be added or
// removed without updating a length.
template <size_t N>
void printItems(ZLV_context *ctx, const PrintItem (&items)[N])
{
    for (const PrintItem &item : items) printItem(ctx, item);
}

/* ---- printOptions, in printed order, split where a block is conditional -- */

constexpr PrintItem kGeneralHead[] = {
    {"algorithm", kColon, nullptr},       {"act_lpalg", kColon, nullptr},
    {"act_lpdumpmps", kColon, nullptr},   {"act_lpfeastol", kBare, nullptr},
    {"act_lppenalty", kColon, nullptr},   {"act_lppresolve", kColon, nullptr},
    {"act_lpsolver", kColon, nullptr},    {"act_parametric", kColon, nullptr},
    {"act_qpalg", kColon, nullptr},       {"act_qppenalty", kWide, nullptr},
    {"bar_conic_enable", kWide, nullptr}, {"bar_directinterval", kWide, nullptr},
    {"bar_feasible", kColon, nullptr},    {"bar_feasmodetol", kColon, nullptr},
};
/* bar_initmu follows, printed when positive. */
constexpr PrintItem kGeneralBar[] = {
    {"bar_initpi_mpec", kColon, nullptr},   {"bar_initpt", kColon, nullptr},
    {"bar_initshifttol", kColon, nullptr},  {"bar_linsys", kWide, nullptr},
    {"bar_linsys_storage", kWide, nullptr}, {"bar_maxcorrectors", kWide, nullptr},
    {"bar_maxcrossit", kColon, nullptr},    {"bar_maxrefactor", kColon, nullptr},
    {"bar_mpec_heuristic", kColon, nullptr}, {"bar_murule", kColon, nullptr},
    {"bar_penaltycons", kWide, nullptr},    {"bar_penaltyrule", kColon, nullptr},
    {"bar_refinement", kColon, nullptr},    {"bar_relaxcons", kColon, nullptr},
    {"bar_slackboundpush", kBare, nullptr}, {"bar_switchobj", kColon, nullptr},
    {"bar_switchrule", kWide, nullptr},     {"bar_watchdog", kColon, nullptr},
    {"bfgs_scaling", kColon, nullptr},      {"blas_numthreads", kColon, nullptr},
    {"blasoption", kColon, nullptr},        {"blasoptionlib", kColon, nullptr},
    {"bndrange", kColon, nullptr},          {"cg_maxit", kWide, nullptr},
    {"cg_pmem", kColon, nullptr},           {"cg_precond", kColon, nullptr},
    {"cg_stoptol", kColon, nullptr},        {"concurrent_evals", kColon, nullptr},
    {"conic_numthreads", kColon, nullptr},  {"convex", kWide, nullptr},
};
/* cplexlibname follows when act_lpsolver is 2. */
constexpr PrintItem kGeneralMiddle[] = {
    {"cpuplatform", kWide, nullptr},         {"datacheck", kColon, nullptr},
    {"debug", kColon, nullptr},              {"delta", kColon, nullptr},
    {"derivcheck", kColon, nullptr},         {"derivcheck_terminate", kColon, nullptr},
    {"derivcheck_type", kColon, nullptr},    {"derivcheck_tol", kColon, nullptr},
    {"eval_fcga", kColon, nullptr},          {"feastol", kColon, nullptr},
    {"feastolabs", kColon, "feastol_abs"},
};
/* Printed only when gradients come from finite differences (gradopt 2, 3). */
constexpr PrintItem kFindiff[] = {
    {"findiff_estnoise", kColon, nullptr},
    {"findiff_numthreads", kColon, nullptr},
    {"findiff_relstepsize", kColon, nullptr},
    {"findiff_terminate", kColon, nullptr},
};
// Ends with ms_enable so that the multistart block, when printed, stands directly below the line
// of its switch.
constexpr PrintItem kGeneralLimits[] = {
    {"fstopval", kColon, nullptr},           {"ftol", kColon, nullptr},
    {"ftol_iters", kColon, nullptr},         {"gradopt", kColon, nullptr},
    {"hessopt", kColon, nullptr},            {"hessian_no_f", kColon, nullptr},
    {"honorbnds", kWide, nullptr},           {"infeastol", kColon, nullptr},
    {"infeastol_iters", kColon, nullptr},    {"initpenalty", kBare, nullptr},
    {"linesearch", kColon, nullptr},         {"linesearch_maxtrials", kColon, nullptr},
    {"linsolver", kColon, nullptr},          {"linsolver_inexact", kColon, nullptr},
    {"linsolver_inexacttol", kColon, nullptr}, {"linsolver_maxitref", kColon, nullptr},
    {"linsolver_numthreads", kColon, nullptr}, {"linsolver_ooc", kColon, nullptr},
    {"linsolver_pivottol", kColon, nullptr}, {"lmsize", kColon, nullptr},
    {"ma_maxtime_cpu", kColon, nullptr},     {"ma_maxtime_real", kColon, nullptr},
    {"ma_outsub", kColon, nullptr},          {"ma_terminate", kColon, nullptr},
    {"maxfevals", kColon, nullptr},          {"maxit", kColon, nullptr},
    {"maxtimecpu", kColon, "maxtime_cpu"},   {"maxtime_real", kColon, nullptr},
    {"ms_enable", kColon, nullptr},
};
/* The multistart block, only when ms_enable is 1; ms_maxsolves always. */
constexpr PrintItem kMultistartBefore[] = {
    {"ms_deterministic", kColon, nullptr},
    {"ms_maxbndrange", kColon, nullptr},
    {"ms_startptrange", kColon, nullptr},
    {"ms_seed", kColon, nullptr},
};
// Kept apart from its neighbours because it is printed even at its default, while the items before
// and after it still have to differ.
constexpr PrintItem kMultistartMaxsolves = {"ms_maxsolves", kColon, nullptr};
constexpr PrintItem kMultistartAfter[] = {
    {"ms_maxtime_cpu", kColon, nullptr}, {"ms_maxtime_real", kColon, nullptr},
    {"ms_num_to_save", kColon, nullptr}, {"ms_outsub", kColon, nullptr},
    {"ms_savetol", kColon, nullptr},     {"ms_terminate", kColon, nullptr},
    {"ms_numthreads", kColon, nullptr},
};
constexpr PrintItem kGeneralTail[] = {
    {"ncvx_qcqp_init", kWide, nullptr},     {"newpoint", kColon, nullptr},
    {"numthreads", kWide, nullptr},         {"objrange", kColon, nullptr},
    {"opttol", kColon, nullptr},            {"opttolabs", kColon, "opttol_abs"},
    {"out_csvinfo", kColon, nullptr},       {"out_csvname", kColon, nullptr},
    {"out_hints", kColon, nullptr},         {"out_jsoninfo", kColon, nullptr},
    {"out_jsonname", kColon, nullptr},      {"outappend", kColon, nullptr},
    {"outdir", kColon, nullptr},            {"outlev", kColon, nullptr},
    {"outmode", kColon, nullptr},           {"outname", kColon, nullptr},
    {"pre_redundancylevel", kColon, nullptr}, {"pre_improvecoefficients", kColon, nullptr},
    {"presolve", kColon, nullptr},          {"presolve_debug", kColon, "presolve_dbg"},
    {"presolve_initpt", kWide, nullptr},    {"presolve_level", kWide, nullptr},
    {"presolve_passes", kColon, nullptr},   {"presolve_tol", kColon, nullptr},
    {"presolveop_tighten", kWide, nullptr}, {"restarts", kWide, nullptr},
    {"restarts_maxit", kColon, nullptr},    {"scale", kColon, nullptr},
    {"soc", kColon, nullptr},               {"strat_warm_start", kColon, nullptr},
};
/* The tuner block, only when tuner is 1 (its own line always). */
constexpr PrintItem kTuner[] = {
    {"tuner_optionsfile", kColon, nullptr}, {"tuner_maxtime_cpu", kColon, nullptr},
    {"tuner_maxtime_real", kColon, nullptr}, {"tuner_outsub", kColon, nullptr},
    {"tuner_terminate", kColon, nullptr},
};
// Separate from the tail so that the tuner block and quarvolibname can come between
// "strat_warm_start" and "xtol".
constexpr PrintItem kGeneralEnd[] = {
    {"xtol", kColon, nullptr},
    {"xtol_iters", kColon, nullptr},
};

// Includes mip_numthreads, although the matching copy list leaves out its id 2048; printing and
// copying do not cover the same set.
constexpr PrintItem kMipItems[] = {
    {"mip_branchrule", kColon, nullptr},        {"mip_clique", kColon, nullptr},
    {"mip_cutting_plane", kColon, nullptr},     {"mip_cutfactor", kBare, nullptr},
    {"mip_cutoff", kBare, nullptr},             {"mip_debug", kColon, nullptr},
    {"mip_gub_branch", kColon, nullptr},        {"mip_heuristic", kWide, nullptr},
    {"mip_heuristic_diving", kWide, nullptr},   {"mip_heuristic_feaspump", kWide, nullptr},
    {"mip_heuristic_maxit", kColon, nullptr},   {"mip_heuristic_misqp", kWide, nullptr},
    {"mip_heuristic_mpec", kWide, nullptr},     {"mip_heuristic_lns", kWide, nullptr},
    {"mip_heuristic_strategy", kWide, nullptr}, {"mip_heuristic_terminate", kColon, nullptr},
    {"mip_implications", kColon, nullptr},      {"mip_integer_tol", kColon, nullptr},
    {"mip_intvar_strategy", kColon, nullptr},   {"mip_knapsack", kColon, nullptr},
    {"mip_liftproject", kBare, nullptr},        {"mip_lpalg", kColon, nullptr},
    {"mip_maxnodes", kColon, nullptr},          {"mip_maxsolves", kColon, nullptr},
    {"mip_maxtimecpu", kColon, "mip_maxtime_cpu"}, {"mip_maxtimereal", kColon, "mip_maxtime_real"},
    {"mip_method", kColon, nullptr},            {"mip_mir", kColon, nullptr},
    {"mip_multistart", kBare, nullptr},         {"mip_nodealg", kColon, nullptr},
    {"mip_numthreads", kColon, nullptr},        {"mip_opt_gap_abs", kColon, nullptr},
    {"mip_opt_gap_rel", kColon, nullptr},       {"mip_outinterval", kColon, nullptr},
    {"mip_outlevel", kColon, nullptr},          {"mip_outsub", kColon, nullptr},
    {"mip_pseudoinit", kColon, nullptr},        {"mip_relaxable", kColon, nullptr},
    {"mip_restart", kBare, nullptr},            {"mip_rootalg", kColon, nullptr},
    {"mip_rounding", kWide, nullptr},           {"mip_selectdir", kColon, nullptr},
    {"mip_selectrule", kColon, nullptr},        {"mip_strong_candlim", kColon, nullptr},
    {"mip_strong_level", kColon, nullptr},      {"mip_strong_maxit", kColon, nullptr},
    {"mip_terminate", kColon, nullptr},         {"mip_zerohalf", kColon, nullptr},
};

/* ---- Copy orders, by the ids of the setters ----------------------------- */

constexpr int kCopyHead[] = {
    1003, 1063, 1058, 1006, 1021, 1025, 1093, 1009, 1044, 1043, 1004, 1050, 1049, 1061,
    1104, 1107, 1108, 1109, 1110, 1111, 1128, 1113, 1114, 1120, 1115, 1116, 1118, 1042, 1045,
};
/* Then 1048 (act_lpsolver 2) and 1069 (act_lpsolver 3). */
constexpr int kCopyMiddle[] = {
    1031, 1020, 1022, 1023, 1007, 1008, 1062, 1002, 1056, 1124, 1057, 1083, 1084, 1076,
    1130, 1038, 1100, 1101, 1012, 1092, 1064, 1065, 1013, 1140, 1141, 1119, 1142, 1117,
    1039, 1085, 1014, 1024, 1040, 1033,
};
/* Only when ms_enable is 1; 1034 (ms_maxsolves) always within the block. */
constexpr int kCopyMultistart[] = {1035, 1055, 1066, 1034, 1036, 1037, 1051, 1052, 1054, 1078, 1068};
// The thread-count ids 1133 to 1138 are in none of the general copy lists; copyThreadOptions sets
// them. An id added here would be handed on by every copyOptions call.
constexpr int kCopyTail[] = {
    1001, 1097, 1098, 1099, 1102, 1026, 1112, 1123, 1132, 1027, 1028, 1046, 1047, 1105,
    1106, 4009, 1015, 1016, 1029, 1041, 1103, 4006, 1125, 4007, 1059, 1053, 1127, 1122,
    1121, 1060, 1080, 1088, 1081, 1082, 1086, 1090, 1091, 1087, 1096, 4008, 1089, 1017,
    4001, 1019, 1070, 1072, 1073, 1074, 1075, 1079, 1077, 1030, 1094, 1095, 1126, 1129,
    1131, 1139,
};
// Id 2048, the mixed-integer thread count, is left to copyThreadOptions.
constexpr int kCopyMip[] = {
    2001, 2018, 2019, 2032, 2023, 2033, 2039, 2040, 2041, 2049, 2042, 2045, 2002, 2003,
    2034, 2017, 2021, 2008, 2010, 2011, 2012, 2013, 2014, 2015, 2016, 2036, 2037, 2038,
    2046, 2050, 2047, 2043, 2035, 2044, 2020, 2027, 2028, 2029, 2026, 2030, 2031, 2006,
    2007, 2009, 2004, 2005,
};

/* Sets one option of dst to src's value through the setter of its type;
 * the setter's verdict is not needed (a refused value stays unchanged). */
void setFromSource(ZLV_context *src, ZLV_context *dst, const ZlvOptionInfo *info)
{
    // The value is read straight from src's field but written through the setter, so dst applies
    // its own checks. The accessor must match the type, since each returns a pointer to a
    // different kind of field.
    switch (info->type) {
    case ZLV_PARAM_INT: ZLV_set_int_param(dst, info->apiId, *optionIntField(src, info)); break;
    case ZLV_PARAM_DOUBLE: ZLV_set_double_param(dst, info->apiId, *optionDoubleField(src, info)); break;
    default: ZLV_set_char_param(dst, info->apiId, *optionTextField(src, info)); break;
    }
}

// Copies one option if it differs from its default, or regardless when always is set. Two ids have
// rules of their own, which are handled first and return before the general test, so always has no
// effect on them.
void copyId(ZLV_context *src, ZLV_context *dst, int id, bool always = false)
{
    const ZlvOptionInfo *info = findOptionByApiId(id);
    // This guard also covers the two special ids: without a row and a field they are not copied
    // either.
    if (info == nullptr || !optionHasField(info)) return;
    if (id == 1008) {
        /* The child repeats the Hessian mode the parent's last solve used. */
        if (src->hessoptInUse != 0) ZLV_set_int_param(dst, id, src->hessoptInUse);
        // Returns in both cases, so src's own setting for 1008 is never copied. With hessoptInUse
        // at 0, dst keeps the value it has.
        return;
    }
    if (id == 1023) {
        /* Compared with the general default, whatever kind src is; a
         * mixed-integer problem always hands its tolerance on. */
        const double value = src->feastolabs;
        // The shared test would use 1e-6 as the default when src is a node sub-solve, and its 1e-6
        // would then be held back, leaving dst on its own value. Against 1e-3 it counts as
        // different and is passed on. A src with isMip set passes on even 1e-3.
        if (src->isMip || closeRelative(value, 1e-3, kMachineEpsilon) == 0)
            ZLV_set_double_param(dst, id, value);
        return;
    }
    if (always || optionDiffersFromDefault(src, info)) setFromSource(src, dst, info);
}

template <size_t N>
void copyIds(ZLV_context *src, ZLV_context *dst, const int (&ids)[N])
{
    for (int id : ids) copyId(src, dst, id);
}

} // namespace

// Shared by the printers and copiers, so a change here alters both what is listed and what child
// contexts receive. The type selects the accessor, and the default may depend on ctx through
// defaultOf.
int optionDiffersFromDefault(ZLV_context *ctx, const ZlvOptionInfo *info)
{
    switch (info->type) {
    case ZLV_PARAM_INT:
        // The table holds defaults as doubles for integer options too, so the default is cast and
        // the comparison is made between integers.
        return *optionIntField(ctx, info) != static_cast<int32_t>(defaultOf(ctx, info));
    case ZLV_PARAM_DOUBLE:
        // A zero result means "not close". The tolerance is the double machine epsilon, so a
        // difference of mere rounding does not make an option count as changed.
        return closeRelative(*optionDoubleField(ctx, info), defaultOf(ctx, info), kMachineEpsilon) == 0;
    default:
        // The table default is not consulted for texts: unset means NULL, and a text that has been
        // set counts as different whatever it contains.
        return *optionTextField(ctx, info) != nullptr;
    }
}

// The conditions read the context's current values, not whether the controlling option differs
// from its default. Each call continues the printed order, so moving one moves its lines.
void printOptions(ZLV_context *ctx)
{
    printItems(ctx, kGeneralHead);
    // The sign test replaces the default test: a positive value is printed even if it equals the
    // default, and zero or a negative value is not printed.
    if (ctx->bar_initmu > 0.0) printItem(ctx, {"bar_initmu", kColon, nullptr}, true);
    printItems(ctx, kGeneralBar);
    // The condition only admits the item; the line still needs the library name to be set, since
    // no always flag is passed.
    if (ctx->act_lpsolver == 2) printItem(ctx, {"cplexlibname", kColon, nullptr});
    printItems(ctx, kGeneralMiddle);
    if (ctx->gradopt == 2 || ctx->gradopt == 3) printItems(ctx, kFindiff);
    printItems(ctx, kGeneralLimits);
    if (ctx->ms_enable == 1) {
        printItems(ctx, kMultistartBefore);
        printItem(ctx, kMultistartMaxsolves, true);
        printItems(ctx, kMultistartAfter);
    }
    printItems(ctx, kGeneralTail);
    if (ctx->tuner == 1) {
        // The branch has already fixed the value at 1, so it is written directly and without a
        // difference test. The label is spaced by hand to the same 25 columns that printLine uses.
        printMessage(ctx, "tuner:                   %d\n", 1);
        printItems(ctx, kTuner);
    }
    if (ctx->act_lpsolver == 3) printItem(ctx, {"quarvolibname", kColon, nullptr});
    printItems(ctx, kGeneralEnd);
}

// Does not check whether the problem has integer variables, so the caller decides when these lines
// are wanted.
void printMipOptions(ZLV_context *ctx)
{
    printItems(ctx, kMipItems);
}

// Options at their default in src are skipped, not reset in dst. If dst already holds a
// non-default value, say maxit 50 while src has the default, the 50 stays; dst matches src only if
// it starts from defaults.
void copyOptions(ZLV_context *src, ZLV_context *dst)
{
    copyIds(src, dst, kCopyHead);
    if (src->act_lpsolver == 2) copyId(src, dst, 1048);
    if (src->act_lpsolver == 3) copyId(src, dst, 1069);
    copyIds(src, dst, kCopyMiddle);
    if (src->ms_enable == 1) {
        // Id 1034 is forced so that dst receives src's ms_maxsolves even at its default; the other
        // ids in the block must differ.
        for (int id : kCopyMultistart) copyId(src, dst, id, id == 1034);
    }
    copyIds(src, dst, kCopyTail);
    // The mixed-integer options are included here, so a caller of copyOptions need not call
    // copyMipOptions as well.
    copyMipOptions(src, dst);
}

// Can be used alone when just the mixed-integer settings should be handed on. The same difference
// test applies, so values at their default leave dst as it is.
void copyMipOptions(ZLV_context *src, ZLV_context *dst)
{
    copyIds(src, dst, kCopyMip);
}

// Compares the fields with fixed values instead of asking the table, so a changed table default
// must be repeated here. With numthreads at 4 dst is set to 4; with -1 dst keeps its own count.
// The general count is set before the counts for single components.
void copyThreadOptions(ZLV_context *src, ZLV_context *dst)
{
    if (src->concurrent_evals != 1) ZLV_set_int_param(dst, 1134, src->concurrent_evals);
    if (src->numthreads != -1) ZLV_set_int_param(dst, 1133, src->numthreads);
    if (src->blas_numthreads != 0) ZLV_set_int_param(dst, 1135, src->blas_numthreads);
    if (src->linsolver_numthreads != 0) ZLV_set_int_param(dst, 1136, src->linsolver_numthreads);
    if (src->conic_numthreads != 0) ZLV_set_int_param(dst, 1138, src->conic_numthreads);
    if (src->ms_numthreads != 0) ZLV_set_int_param(dst, 1137, src->ms_numthreads);
    if (src->mip_numthreads != 0) ZLV_set_int_param(dst, 2048, src->mip_numthreads);
}
