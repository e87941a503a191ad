/*
 * zlvOptionsDoc.cpp -- writes docs/options.md, the option reference, from
 * the option table: every option's name, id, type, default, range or value
 * words and the first sentence of its documentation text, grouped by what
 * the option governs. The build writes the page into the build tree; a test
 * compares it with the copy kept in the sources.
 *
 *   zlvOptionsDoc <output file>
 */
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "options/zlvOptionFileReader.h"
#include "options/zlvOptionFileWriter.h"
#include "options/zlvOptions.h"

namespace {

struct Section {
    const char *title;
    const char *intro;
    std::vector<const ZlvOptionInfo *> options;
};

enum SectionIndex {
    kGeneral,
    kBarrier,
    kActiveSet,
    kCg,
    kDerivatives,
    kLinearAlgebra,
    kPresolve,
    kMultistart,
    kMultiAlg,
    kTuner,
    kMip,
    kThreads,
    kOutput,
    kSettings,
    kNumSections
};

bool startsWith(const char *s, const char *prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

bool oneOf(const char *s, std::initializer_list<const char *> names)
{
    for (const char *n : names)
        if (std::strcmp(s, n) == 0) return true;
    return false;
}

int sectionOf(const ZlvOptionInfo &e)
{
    const char *n = e.name;
    if (e.kind == ZLV_OPTKIND_SETTING) return kSettings;
    if (startsWith(n, "par_") ||
        oneOf(n, {"numthreads", "concurrent_evals", "blas_numthreads", "linsolver_numthreads", "ms_numthreads",
                  "conic_numthreads", "mip_numthreads", "findiff_numthreads"}))
        return kThreads;
    if (oneOf(n, {"gradopt", "hessopt", "hessian_no_f", "lmsize", "bfgs_scaling", "eval_fcga"}) ||
        startsWith(n, "derivcheck") || startsWith(n, "findiff_"))
        return kDerivatives;
    if (startsWith(n, "linsolver") || startsWith(n, "blasoption") || oneOf(n, {"cpuplatform"})) return kLinearAlgebra;
    if (startsWith(n, "presolve") || startsWith(n, "pre_") || oneOf(n, {"scale", "ncvx_qcqp_init"})) return kPresolve;
    if (startsWith(n, "out") || oneOf(n, {"newpoint", "debug"})) return kOutput;
    if (startsWith(n, "bar_")) return kBarrier;
    if (startsWith(n, "act_") || oneOf(n, {"cplexlibname", "quarvolibname"})) return kActiveSet;
    if (startsWith(n, "cg_")) return kCg;
    if (startsWith(n, "ms_")) return kMultistart;
    if (startsWith(n, "ma_")) return kMultiAlg;
    if (startsWith(n, "tuner")) return kTuner;
    if (startsWith(n, "mip_")) return kMip;
    return kGeneral;
}

std::vector<Section> emptySections()
{
    std::vector<Section> s(kNumSections);
    s[kGeneral] = {"General: algorithm, tolerances and limits", nullptr, {}};
    s[kBarrier] = {"Interior-point method", "Used by `algorithm` 1 (direct steps) and 2 (CG steps).", {}};
    s[kActiveSet] = {"Active-set and SQP methods", "Used by `algorithm` 3 (active set) and 4 (SQP), and by crossover.", {}};
    s[kCg] = {"Conjugate-gradient steps", nullptr, {}};
    s[kDerivatives] = {"Derivatives", nullptr, {}};
    s[kLinearAlgebra] = {"Linear algebra", nullptr, {}};
    s[kPresolve] = {"Presolve and scaling", nullptr, {}};
    s[kMultistart] = {"Multistart", "Used with `ms_enable` 1.", {}};
    s[kMultiAlg] = {"Multi-algorithm run", "Used with `algorithm` 5.", {}};
    s[kTuner] = {"Option tuner", "Used with `tuner` 1.", {}};
    s[kMip] = {"Mixed-integer solving", "Used when the model has integer or binary variables.", {}};
    s[kThreads] = {"Threads",
                   "With `concurrent_evals` 1 the evaluation routines may be called from several threads at once; "
                   "see \"Threads\" in `zelvio.h`. The `par_` names are older names of the thread options: they "
                   "set the same values and print a deprecation warning.",
                   {}};
    s[kOutput] = {"Output", nullptr, {}};
    s[kSettings] = {"Settings without a table row",
                    "These have an id and a value but no row of their own in the table; the by-id functions "
                    "take them.",
                    {}};
    return s;
}

/* A markdown table cell: no bar, no line break. */
std::string cell(std::string text)
{
    std::string out;
    for (char c : text) {
        if (c == '|') out += "\\|";
        else if (c == '\n') out += ' ';
        else out += c;
    }
    return out;
}

/* The leading sentence lines of a documentation text ("# ..."), joined;
 * the lines that list values ("#   ...") are left out. */
std::string meaningOf(const char *doc)
{
    std::string meaning;
    const char *line = doc;
    while (line != nullptr && *line != '\0') {
        const char *end = std::strchr(line, '\n');
        std::string text(line, end != nullptr ? static_cast<size_t>(end - line) : std::strlen(line));
        if (text.rfind("#   ", 0) == 0 || text.rfind("# ", 0) != 0) break;
        if (!meaning.empty()) meaning += ' ';
        meaning += text.substr(2);
        line = end != nullptr ? end + 1 : nullptr;
    }
    return meaning;
}

std::string number(double v)
{
    if (v >= DBL_MAX) return "largest double";
    if (v <= -DBL_MAX) return "-largest double";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

/* The value words an option file and the by-name setter take, as "value
 * word" pairs. A word two values share reads as the lower one: it is listed
 * there only. */
std::string wordsOf(const ZlvOptionInfo &e)
{
    std::string words;
    const ZlvIntName *n = findIntOptionName(e.name);
    if (n == nullptr || n->words == nullptr) return words;
    for (int32_t k = 0; n->words[k] != nullptr; ++k) {
        if (n->words[k][0] == '\0') continue;
        int32_t value = 0;
        if (!optionWordValue(e.name, n->words[k], &value) || value != n->firstValue + k) continue;
        if (!words.empty()) words += ", ";
        words += std::to_string(value) + " `" + n->words[k] + "`";
    }
    return words;
}

/* The option whose value a par_ name sets. */
const ZlvOptionInfo *ownerOf(const ZlvOptionInfo &shared)
{
    for (int32_t i = 0; i < zlvNumOptionInfo; ++i)
        if (zlvOptionInfo[i].kind == ZLV_OPTKIND_ROW && zlvOptionInfo[i].offset == shared.offset)
            return &zlvOptionInfo[i];
    return &shared;
}

std::string rangeOf(const ZlvOptionInfo &e)
{
    std::string range;
    if (e.type == ZLV_PARAM_STRING) return "text";
    if (e.kind == ZLV_OPTKIND_SHARED) return std::string("as `") + ownerOf(e)->name + "`";
    if (e.checkOrder != 0) {
        if (std::isfinite(e.hi)) range = number(e.lo) + " to " + number(e.hi);
        else range = "at least " + number(e.lo);
    } else {
        range = e.type == ZLV_PARAM_INT ? "any integer" : "any number";
    }
    const std::string words = e.type == ZLV_PARAM_INT ? wordsOf(e) : "";
    return words.empty() ? range : range + ": " + words;
}

std::string defaultOf(const ZlvOptionInfo &e)
{
    if (e.type == ZLV_PARAM_STRING) return "unset";
    if (e.type == ZLV_PARAM_DOUBLE) return number(e.dflt);
    const int32_t v = static_cast<int32_t>(e.dflt);
    const char *word = optionValueWord(e.name, v);
    return word != nullptr ? std::to_string(v) + " (`" + word + "`)" : std::to_string(v);
}

/* The names option files and the by-name functions use for the option
 * when its own name is not among them (maxtime_cpu for maxtimecpu). */
std::string fileSpelling(const ZlvOptionInfo &e, const std::vector<ZlvVocabularyName> &names)
{
    std::string others;
    for (const auto &v : names) {
        if (v.info != &e) continue;
        if (sameOptionName(v.name, e.name)) return "";
        if (!others.empty()) others += ", ";
        others += std::string("`") + v.name + "`";
    }
    return others;
}

/* The name a saved option file writes the option under when that is not its
 * own, though files take both (feastol_abs for feastolabs); else "". */
std::string savedSpelling(const ZlvOptionInfo &e, const std::vector<ZlvVocabularyName> &names)
{
    for (size_t i = 0; i < writtenOptionCount(); ++i) {
        const char *written = writtenOptionName(i);
        if (sameOptionName(written, e.name)) continue;
        for (const auto &v : names)
            if (v.info == &e && sameOptionName(v.name, written)) return std::string("`") + written + "`";
    }
    return "";
}

const char *typeOf(const ZlvOptionInfo &e)
{
    return e.type == ZLV_PARAM_INT ? "int" : e.type == ZLV_PARAM_DOUBLE ? "double" : "text";
}

void writeTable(FILE *f, const Section &s, const std::vector<ZlvVocabularyName> &names)
{
    std::fprintf(f, "\n## %s\n\n", s.title);
    if (s.intro != nullptr) std::fprintf(f, "%s\n\n", s.intro);
    std::fprintf(f, "| Option | Id | Type | Default | Range or words | Meaning |\n");
    std::fprintf(f, "|---|---|---|---|---|---|\n");
    for (const ZlvOptionInfo *e : s.options) {
        std::string meaning = meaningOf(e->doc);
        const std::string spelling = fileSpelling(*e, names);
        const std::string saved = spelling.empty() ? savedSpelling(*e, names) : "";
        if (!spelling.empty()) meaning += " In option files and by name: " + spelling + ".";
        else if (!saved.empty()) meaning += " Saved option files write it as " + saved + ", a name files also take.";
        else if (findIntOptionName(e->name) == nullptr && findDoubleOptionName(e->name) == nullptr &&
                 findStringOptionName(e->name) == nullptr)
            meaning += " Not known to option files; set it by id.";
        std::fprintf(f, "| `%s` | %d | %s | %s | %s | %s |\n", e->name, e->apiId, typeOf(*e),
                     cell(defaultOf(*e)).c_str(), cell(rangeOf(*e)).c_str(), cell(meaning).c_str());
    }
}

int writePage(FILE *f)
{
    std::vector<Section> sections = emptySections();
    std::vector<const ZlvOptionInfo *> unsettable;
    for (int32_t i = 0; i < zlvNumOptionInfo; ++i) {
        const ZlvOptionInfo &e = zlvOptionInfo[i];
        if (e.kind == ZLV_OPTKIND_HIDDEN) continue;
        if (!optionHasField(&e)) {
            unsettable.push_back(&e);
            continue;
        }
        sections[sectionOf(e)].options.push_back(&e);
    }
    for (Section &s : sections) {
        std::stable_sort(s.options.begin(), s.options.end(),
                         [](const ZlvOptionInfo *a, const ZlvOptionInfo *b) { return a->apiId < b->apiId; });
    }
    const std::vector<ZlvVocabularyName> names = optionFileNames();

    std::fputs("# Options of libzelvio1310\n\n"
               "<!-- Written by docs/zlvOptionsDoc.cpp from the option table "
               "(solver/state/zlvOptionTable.def); do not edit by hand. After changing the table run\n"
               "     cmake --build build --target update_options_doc -->\n\n"
               "Every option has a name and an id. Set options by name with `ZV_set_char_param_by_name` "
               "(value words as listed below, or numbers), `ZV_set_int_param_by_name` or "
               "`ZV_set_double_param_by_name`, by id with `ZV_set_int_param`, `ZV_set_double_param` or "
               "`ZV_set_char_param`, or in an option file read by `ZV_load_param_file` (one `name value` line "
               "per option, `#` starts a comment; `ZV_save_param_file` writes one). Names are compared without "
               "regard to case. Values outside an option's range are repaired, with a warning, when the next "
               "solve starts. The codes each function returns are stated in `zelvio.h`.\n\n"
               "A few options are spelled differently in option files and by the by-name functions; the "
               "Meaning column gives that spelling. The metadata functions (`ZV_get_param_name`, "
               "`ZV_get_param_doc`, ...) also take the ids 3007 to 3010 for the options listed here as 4006 "
               "to 4009.\n",
               f);
    for (const Section &s : sections)
        if (!s.options.empty()) writeTable(f, s, names);
    if (!unsettable.empty()) {
        std::fputs("\n## Documented but not settable\n\nThe table documents these, but no function sets them "
                   "in this version, and the name lookup gives them no id:\n\n",
                   f);
        for (const ZlvOptionInfo *e : unsettable) std::fprintf(f, "- `%s`: %s\n", e->name, meaningOf(e->doc).c_str());
    }
    return std::ferror(f) ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
    }
    FILE *f = std::fopen(argv[1], "w");
    if (f == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const int rc = writePage(f);
    return std::fclose(f) == 0 ? rc : 1;
}
