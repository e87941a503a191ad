/*
 * zlvOptionVocabulary.cpp -- the names and value words that option files,
 * tuner files and the by-name setters understand.
 *
 * The integer vocabulary is derived from the option table (every integer
 * option with an id, its value names and first value); only the spellings
 * and words that differ from the table are listed here. A value name that
 * holds a blank (the "option 0 is invalid" placeholders) can never be one
 * token of a line, so it only holds its slot and is never matched.
 */
#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

#include "options/zlvOptionFileReader.h"

namespace {

// One further spelling of an option. Its entry shares the option's descriptor, and so its field,
// but has its own words, maximum and warning.
struct Alias {
    const char *name;
    const char *option; /* table name of the option it sets */
    const char *warning;
};

/* Names beyond the table's own: settings without a row that files know,
 * short spellings, and the deprecated par_ names (which are table rows but
 * warn in files). */
constexpr Alias kIntAliases[] = {
    {"presolve_dbg", "presolve_debug", nullptr},
    {"linsolver_inexact", "linsolver_inexact", nullptr},
    {"simplex_maxit", "simplex_maxit", nullptr},
    {"mip_skipfactor", "mip_skipfactor", nullptr},
    {"mip_maxsepcons", "mip_maxsepcons", nullptr},
    {"maxcgit", "cg_maxit", "WARNING:  Option 'maxcgit' deprecated, please use 'cg_maxit'.\n"},
    {"maxcrossit", "bar_maxcrossit", nullptr},
    {"feasible", "bar_feasible", nullptr},
    {"barrule", "bar_murule", nullptr},
    {"multistart", "ms_enable", nullptr},
    {"lpsolver", "act_lpsolver", nullptr},
};

// These names are table rows already, so buildVocabulary adds them in its pass over the table and
// takes just the warning from here.
constexpr Alias kParWarnings[] = {
    {"par_numthreads", "numthreads",
     "WARNING:  Option 'par_numthreads' deprecated, please use 'numthreads'.\n"},
    {"par_blasnumthreads", "blas_numthreads",
     "WARNING:  Option 'par_blasnumthreads' deprecated, please use 'blas_numthreads'.\n"},
    {"par_lsnumthreads", "linsolver_numthreads",
     "WARNING:  Option 'par_lsnumthreads' deprecated, please use 'linsolver_numthreads'.\n"},
    {"par_conicnumthreads", "conic_numthreads",
     "WARNING:  Option 'par_conicnumthreads' deprecated, please use 'conic_numthreads'.\n"},
    {"par_msnumthreads", "ms_numthreads",
     "WARNING:  Option 'par_msnumthreads' deprecated, please use 'ms_numthreads'.\n"},
    {"par_concurrent_evals", "concurrent_evals",
     "WARNING:  Option 'par_concurrent_evals' deprecated, please use 'concurrent_evals'.\n"},
};

/* Word lists that differ from the table's value names. */
struct WordOverride {
    // Compared with the vocabulary name, not the table name: the entry for "feasible" changes that
    // alias and leaves "bar_feasible" with its table words.
    const char *name;
    std::vector<const char *> words; /* empty: numbers only */
};

// The position of a word gives its value, the option's first value plus the index. The empty word
// in cpuplatform therefore has to stay: it keeps "compat" at first value + 2.
const WordOverride kWordOverrides[] = {
    {"cg_precond", {"no", "chol"}},
    {"cpuplatform", {"auto", "", "compat", "sse2", "avx", "avx2", "avx512"}},
    {"linsolver", {"auto", "internal", "hybrid", "qr", "ma27", "ma57", "mklpardiso", "ma97", "ma86", "klu"}},
    {"act_qpalg", {"auto", "direct", "cg", "active", "sqp", "multi"}},
    {"mip_outlevel", {"none", "iters", "iterstime", "root"}},
    {"ma_outsub", {}},
    {"ms_outsub", {}},
    {"tuner_outsub", {}},
    {"mip_outsub", {}},
    {"presolve_dbg", {}},
    {"linsolver_inexact", {"no", "yes"}},
    {"feasible", {"no", "yes"}},
};

/* Maxima that are not the value of the highest word (0: none). */
struct Maximum {
    // Replaces the maximum derived from the words, which can be lower than their last slot:
    // act_qpalg has six words but gets 3. addIntName may still raise it to the option's legal
    // limit.
    const char *name;
    int32_t maximum;
};

constexpr Maximum kMaxima[] = {
    {"outmode", 90}, {"debug", 999}, {"linsolver", 8}, {"act_qpalg", 3}, {"mip_lpalg", 3},
    {"mip_method", 4}, {"mip_cutting_plane", 1}, {"presolve", 1}, {"lmsize", 100},
    {"mip_heuristic_diving", 31}, {"mip_heuristic_lns", 3}, {"tuner_outsub", 2},
    {"mip_outsub", 2}, {"ma_outsub", 1}, {"ms_outsub", 1},
};

struct SpecialName {
    const char *name;
    int32_t special;
};

constexpr SpecialName kSpecials[] = {
    {"hessopt", ZLV_NAME_HESSOPT}, {"gradopt", ZLV_NAME_GRADOPT},
    {"outmode", ZLV_NAME_OUTMODE}, {"outlev", ZLV_NAME_OUTLEV},
    {"blasoption", ZLV_NAME_BLASOPTION}, {"presolve", ZLV_NAME_PRESOLVE},
};

// Maps a spelling of the reader to a table name. Several spellings may lead to one descriptor, as
// "mu" and "bar_initmu" do.
struct DoubleSpelling {
    const char *name;
    const char *option;
    const char *warning;
};

/* The 48 double names, in the order of the reader's list. */
constexpr DoubleSpelling kDoubleNames[] = {
    {"feastol", "feastol", nullptr},
    {"opttol", "opttol", nullptr},
    {"feastol_abs", "feastolabs", nullptr},
    {"feastolabs", "feastolabs", nullptr},
    {"opttol_abs", "opttolabs", nullptr},
    {"opttolabs", "opttolabs", nullptr},
    {"infeastol", "infeastol", nullptr},
    {"delta", "delta", nullptr},
    {"linsolver_pivottol", "linsolver_pivottol", nullptr},
    {"pivot", "linsolver_pivottol", nullptr},
    {"bar_initmu", "bar_initmu", nullptr},
    {"mu", "bar_initmu", nullptr},
    {"bar_initpi_mpec", "bar_initpi_mpec", nullptr},
    {"initpenalty", "initpenalty", nullptr},
    {"act_lpfeastol", "act_lpfeastol", nullptr},
    {"cg_stoptol", "cg_stoptol", nullptr},
    {"bar_slackboundpush", "bar_slackboundpush", nullptr},
    {"xtol", "xtol", nullptr},
    {"objrange", "objrange", nullptr},
    {"bndrange", "bndrange", nullptr},
    {"findiff_relstepsize", "findiff_relstepsize", nullptr},
    {"bar_initshifttol", "bar_initshifttol", nullptr},
    {"feasmodetol", "bar_feasmodetol", nullptr},
    {"bar_feasmodetol", "bar_feasmodetol", nullptr},
    {"ma_maxtime_cpu", "ma_maxtime_cpu", nullptr},
    {"ma_maxtime_real", "ma_maxtime_real", nullptr},
    {"maxtime_cpu", "maxtimecpu", nullptr},
    {"maxtime_real", "maxtime_real", nullptr},
    {"mip_maxtime_cpu", "mip_maxtimecpu", nullptr},
    {"mip_maxtime_real", "mip_maxtimereal", nullptr},
    {"mip_integer_tol", "mip_integer_tol", nullptr},
    {"mip_integral_gap_abs", "mip_opt_gap_abs",
     "WARNING:  Option 'mip_integral_gap_abs' deprecated, please use 'mip_opt_gap_abs'.\n"},
    {"mip_integral_gap_rel", "mip_opt_gap_rel",
     "WARNING:  Option 'mip_integral_gap_rel' deprecated, please use 'mip_opt_gap_rel'.\n"},
    {"mip_opt_gap_abs", "mip_opt_gap_abs", nullptr},
    {"mip_opt_gap_rel", "mip_opt_gap_rel", nullptr},
    {"ms_maxbndrange", "ms_maxbndrange", nullptr},
    {"ms_startptrange", "ms_startptrange", nullptr},
    {"ms_maxtime_cpu", "ms_maxtime_cpu", nullptr},
    {"ms_maxtime_real", "ms_maxtime_real", nullptr},
    {"ms_savetol", "ms_savetol", nullptr},
    {"presolve_tol", "presolve_tol", nullptr},
    {"derivcheck_tol", "derivcheck_tol", nullptr},
    {"fstopval", "fstopval", nullptr},
    {"ftol", "ftol", nullptr},
    {"tuner_maxtime_cpu", "tuner_maxtime_cpu", nullptr},
    {"tuner_maxtime_real", "tuner_maxtime_real", nullptr},
    {"mip_cutfactor", "mip_cutfactor", nullptr},
    {"mip_cutoff", "mip_cutoff", nullptr},
};
// Counts spellings only. An entry whose table name is not found passes this check and is then left
// out by buildVocabulary.
static_assert(sizeof kDoubleNames / sizeof kDoubleNames[0] == 48, "the reader knows 48 double names");

// Text options have no aliases here, so each entry must be the table name itself.
constexpr const char *kStringNames[] = {
    "cplexlibname", "quarvolibname", "blasoptionlib", "outdir",
    "outname",      "out_csvname",   "out_jsonname",  "tuner_optionsfile",
};

// These names lead to no descriptor, just to a warning; findByNameInt asks for them before it
// looks at the table.
struct Removed {
    const char *name;
    const char *warning;
};

constexpr Removed kRemoved[] = {
    {"direct", "WARNING:  Option 'direct' deprecated, please use 'algorithm'.\n"},
    {"iprint", "WARNING:  Option 'iprint' deprecated, please use 'outlev'.\n"},
    {"nout", "WARNING:  Option 'nout' deprecated, please use 'outmode'.\n"},
    {"shiftinit", "WARNING:  Option 'shiftinit' deprecated, please use 'honorbnds'.\n"},
    {"initpt", "WARNING:  Option 'initpt' deprecated, please use 'bar_initpt'.\n"},
};

struct Vocabulary {
    // Table options come first and aliases after them, and a search takes the first match, so a
    // table name wins over an equal alias.
    std::vector<ZlvIntName> ints;
    // The words pointers in ints lead into these lists, so a list must not change once it is
    // stored. Appending to a deque leaves the earlier lists where they are.
    std::deque<std::vector<const char *>> wordLists; /* stable addresses */
    std::vector<ZlvDoubleName> doubles;
    std::vector<const ZlvOptionInfo *> strings;
};

// Stores a copy that ends in a null pointer, the form every reader of n.words relies on: {"no",
// "chol"} becomes "no", "chol", null. No words give a null list, which means the option takes
// numbers only.
const char *const *storeWords(Vocabulary &v, const std::vector<const char *> &words)
{
    if (words.empty()) return nullptr;
    v.wordLists.emplace_back(words);
    // Has to come before data() is taken, because growing the vector can move its buffer.
    v.wordLists.back().push_back(nullptr);
    return v.wordLists.back().data();
}

/* The table's value names of an option, placeholders reduced to empty words. */
std::vector<const char *> tableWords(const ZlvOptionInfo *info)
{
    std::vector<const char *> words;
    // A setting has row -1 and no metadata columns to index. It gets words only through
    // kWordOverrides.
    if (info->row < 0) return words;
    const int32_t count = paramNumValues[info->row];
    for (int32_t k = 0; k < count; ++k) {
        const char *w = paramValueNames[info->row][k];
        words.push_back(std::strchr(w, ' ') != nullptr ? "" : w);
    }
    return words;
}

/* The value of the highest non-empty word, or 0 when there is none. */
int32_t highestWordValue(const char *const *words, int32_t first)
{
    // The result is 0 both for no words and for a highest value of 0. With first value 1 and the
    // words "a", "", "b" it is 3, since the empty slot still counts as a position.
    int32_t highest = 0;
    if (words == nullptr) return 0;
    for (int32_t k = 0; words[k] != nullptr; ++k)
        if (words[k][0] != '\0') highest = first + k;
    return highest;
}

// Adds one name to the integer list. The order of the steps matters: the words must be settled
// before the maximum is derived from them, and the fixed and legal limits then adjust that
// maximum.
void addIntName(Vocabulary &v, const char *name, const ZlvOptionInfo *info, const char *warning)
{
    ZlvIntName n{};
    n.name = name;
    n.info = info;
    n.firstValue = info->firstValue;
    n.warning = warning;

    std::vector<const char *> words = tableWords(info);
    for (const auto &o : kWordOverrides)
        if (std::strcmp(o.name, name) == 0) words = o.words;
    n.words = storeWords(v, words);

    n.maximum = highestWordValue(n.words, n.firstValue);
    // A fixed maximum replaces the derived one before the legal limit is compared. If it is 3 and
    // the option's legal limit is 5, the option's own name ends with 5, while an alias keeps 3. A
    // maximum of 0 stays 0.
    for (const auto &m : kMaxima)
        if (std::strcmp(m.name, name) == 0) n.maximum = m.maximum;
    /* A value that validation keeps must also load from a file, or a saved
     * option file would not read back: under the option's own name the
     * maximum is at least its legal upper limit. */
    if (std::strcmp(name, info->name) == 0 && n.maximum > 0 && info->checkOrder != 0 &&
        std::isfinite(info->hi) && info->hi > n.maximum)
        n.maximum = static_cast<int32_t>(info->hi);

    // Other names keep special at 0, from the value initialisation of n.
    for (const auto &s : kSpecials)
        if (std::strcmp(s.name, name) == 0) n.special = s.special;
    v.ints.push_back(n);
}

// Collects the lists in one go from the option table and the arrays above. It must not call the
// find functions that go through vocabulary(), since the static there is still being built;
// findOptionByTableName reads the table directly.
Vocabulary buildVocabulary()
{
    Vocabulary v;
    for (int32_t i = 0; i < zlvNumOptionInfo; ++i) {
        const ZlvOptionInfo *info = &zlvOptionInfo[i];
        if (info->type != ZLV_PARAM_INT || info->offset == ZLV_OPTION_NO_FIELD) continue;
        // Settings without a row are left out here and enter only when kIntAliases lists them.
        if (info->kind != ZLV_OPTKIND_ROW && info->kind != ZLV_OPTKIND_EXT &&
            info->kind != ZLV_OPTKIND_SHARED)
            continue;
        const char *warning = nullptr;
        for (const auto &p : kParWarnings)
            if (std::strcmp(p.name, info->name) == 0) warning = p.warning;
        addIntName(v, info->name, info, warning);
    }
    for (const auto &a : kIntAliases) {
        // An alias whose table name is not found is skipped without a message, and the name is
        // then unknown to the reader.
        const ZlvOptionInfo *info = findOptionByTableName(a.option);
        if (info != nullptr) addIntName(v, a.name, info, a.warning);
    }
    for (const auto &d : kDoubleNames) {
        const ZlvOptionInfo *info = findOptionByTableName(d.option);
        if (info != nullptr) v.doubles.push_back({d.name, info, d.warning});
    }
    for (const char *s : kStringNames) {
        const ZlvOptionInfo *info = findOptionByTableName(s);
        if (info != nullptr) v.strings.push_back(info);
    }
    return v;
}

const Vocabulary &vocabulary()
{
    // Built on the first call, which C++ makes safe against concurrent callers, and unchanged
    // afterwards. The entry pointers handed out by the find functions thus stay valid while the
    // program runs.
    static const Vocabulary v = buildVocabulary();
    return v;
}

} // namespace

bool sameOptionName(const char *a, const char *b)
{
    // A null name equals nothing, not even another null, so the searches below return no match for
    // it.
    if (a == nullptr || b == nullptr) return false;
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
        // Folds A to Z by hand, so the result does not depend on the locale.
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
        if (ca != cb) return false;
        // Both characters are equal at this point, so both texts end together. "mu" against "mu2"
        // has already failed above, on the terminator against '2'.
        if (ca == '\0') return true;
    }
}

// Searches entries of every kind, including those without a field, so a caller has to check type
// and offset before it touches the context.
const ZlvOptionInfo *findOptionByTableName(const char *name)
{
    for (int32_t i = 0; i < zlvNumOptionInfo; ++i)
        if (sameOptionName(zlvOptionInfo[i].name, name)) return &zlvOptionInfo[i];
    return nullptr;
}

const ZlvIntName *findIntOptionName(const char *name)
{
    for (const auto &n : vocabulary().ints)
        if (sameOptionName(n.name, name)) return &n;
    return nullptr;
}

// The descriptor may carry another name than the one asked for: "opttol_abs" leads to the option
// named "opttolabs".
const ZlvDoubleName *findDoubleOptionName(const char *name)
{
    for (const auto &d : vocabulary().doubles)
        if (sameOptionName(d.name, name)) return &d;
    return nullptr;
}

const ZlvOptionInfo *findStringOptionName(const char *name)
{
    for (const ZlvOptionInfo *info : vocabulary().strings)
        if (sameOptionName(info->name, name)) return info;
    return nullptr;
}

// Lists aliases as well, so one descriptor can appear under several names. Integer names come
// first, then doubles, then text options; the names in kRemoved are not added.
std::vector<ZlvVocabularyName> optionFileNames()
{
    std::vector<ZlvVocabularyName> names;
    for (const auto &n : vocabulary().ints) names.push_back({n.name, n.info});
    for (const auto &d : vocabulary().doubles) names.push_back({d.name, d.info});
    for (const ZlvOptionInfo *info : vocabulary().strings) names.push_back({info->name, info});
    return names;
}

const char *removedOptionWarning(const char *name)
{
    for (const auto &r : kRemoved)
        if (sameOptionName(r.name, name)) return r.warning;
    return nullptr;
}

const char *optionValueWord(const char *name, int32_t value)
{
    const ZlvIntName *n = findIntOptionName(name);
    if (n == nullptr || n->words == nullptr) return nullptr;
    // Computed in 64 bits because the difference may not fit 32: value 2147483647 with first value
    // -1 gives slot 2147483648.
    const int64_t slot = static_cast<int64_t>(value) - n->firstValue;
    if (slot < 0) return nullptr;
    // The length of the list is not stored, so the loop walks to the null end instead of indexing.
    // A slot past the end gives null, and so does an empty word such as slot 1 of cpuplatform.
    for (int64_t k = 0; n->words[k] != nullptr; ++k)
        if (k == slot) return n->words[k][0] != '\0' ? n->words[k] : nullptr;
    return nullptr;
}

// The reverse of optionValueWord, ignoring case: "SSE2" for cpuplatform is slot 3 and gives first
// value + 3. The result is written only on a match, so after false the caller's variable is as
// before; value itself must not be null.
bool optionWordValue(const char *name, const char *word, int32_t *value)
{
    const ZlvIntName *n = findIntOptionName(name);
    if (n == nullptr || n->words == nullptr || word == nullptr) return false;
    for (int32_t k = 0; n->words[k] != nullptr; ++k) {
        // Skipping empty slots keeps an empty word from matching a placeholder.
        if (n->words[k][0] != '\0' && sameOptionName(n->words[k], word)) {
            *value = n->firstValue + k;
            return true;
        }
    }
    return false;
}
