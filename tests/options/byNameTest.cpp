/* Setting and getting options by name: each function's name list, aliases,
 * deprecated and removed names, return codes, and the release text. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "context/zlvContext.h"
#include "options/zlvOptionFileReader.h"
#include "options/zlvOptions.h"
#include "testSupport.h"

namespace {

// Checks setting and reading options by name against a solver instance whose messages are
// captured. A typical test passes a name and a value, then compares three things: the return code,
// the context field the value should reach, and the text printed. Calls within a test share one
// instance, so fields and captured text carry over from step to step. Later tests walk the option
// table to catch names the lists miss, and measure the return codes against the table in the
// public header.
class ByName : public ::testing::Test {
protected:
    // The instance is handed the address of out. TearDown frees it before the fixture's members
    // are destroyed, so the capture outlives the instance.
    void SetUp() override { ctx = newCapturingContext(&out); }
    void TearDown() override { ZLV_free(&ctx); }
    // Searches all text since the last clear, so an older message can satisfy it. Tests clear
    // out.text first where absence or freshness matters.
    bool printed(const std::string &m) const { return out.text.find(m) != std::string::npos; }

    TempDir dir;
    CapturedOutput out;
    ZLV_context *ctx = nullptr;
};

TEST_F(ByName, CharSetterTakesTheFileVocabulary)
{
    // Both the option name and the word given as value match whatever their case; the word
    // "Direct" is stored as 1.
    EXPECT_EQ(ZLV_set_char_param_by_name(ctx, "ALGORITHM", "Direct"), 0);
    EXPECT_EQ(ctx->algorithm, 1);

    // A refused value returns 1 and leaves the field alone: algorithm still holds the 1 set just
    // before.
    EXPECT_EQ(ZLV_set_char_param_by_name(ctx, "algorithm", "9"), 1);
    EXPECT_EQ(ctx->algorithm, 1);
    EXPECT_TRUE(printed("ZLV_set_param finds value 9 for 'algorithm' out of range (maximum is 5)\n"));

    EXPECT_EQ(ZLV_set_char_param_by_name(ctx, "algorithm", "fastest"), 1);
    EXPECT_TRUE(printed("ZLV_set_param detects syntax error for 'algorithm'\n"));
    // Each kind of option rejects unreadable text with its own message, though the code is 1
    // throughout: a word option reports a syntax error, an integer option a bad value, and a
    // double option an unreadable parameter.
    EXPECT_EQ(ZLV_set_char_param_by_name(ctx, "maxit", "many"), 1);
    EXPECT_TRUE(printed("ZLV_set_param detects bad option value 'many' for option 'maxit'.\n"
                        "The value for this option setting should be a simple number.\n"));
    EXPECT_EQ(ZLV_set_char_param_by_name(ctx, "feastol", "tiny"), 1);
    EXPECT_TRUE(printed("Required numerical parameter not understood for feastol, line -1\n"));
    EXPECT_EQ(ZLV_set_char_param_by_name(ctx, "nosuch", "1"), 1);
    EXPECT_TRUE(printed("ZLV_set_param found unknown token 'nosuch'\n"));
    // A NULL value is reported as a missing argument with code 1, unlike a NULL context, which has
    // its own code -516.
    EXPECT_EQ(ZLV_set_char_param_by_name(ctx, "maxit", nullptr), 1);
    EXPECT_TRUE(printed("ZLV_set_param missing argument for 'maxit'\n"));

    /* The value is one token: a text may hold blanks. */
    EXPECT_EQ(ZLV_set_char_param_by_name(ctx, "outname", "my  run.log"), 0);
    EXPECT_STREQ(ctx->outname, "my  run.log");
    EXPECT_EQ(ZLV_set_char_param_by_name(ctx, "feastol_abs", "0.5"), 0);
    EXPECT_EQ(ctx->feastolabs, 0.5);

    /* Removed names warn and count as set, as in option files. */
    out.text.clear();
    // The 3 does not reach the replacement option: the call returns 0, but outlev reads 2
    // afterwards.
    EXPECT_EQ(ZLV_set_char_param_by_name(ctx, "iprint", "3"), 0);
    EXPECT_TRUE(printed("WARNING:  Option 'iprint' deprecated, please use 'outlev'.\n"));
    EXPECT_EQ(ctx->outlev, 2);
}

TEST_F(ByName, CharSetterCallingRules)
{
    EXPECT_EQ(ZLV_set_char_param_by_name(nullptr, "maxit", "1"), -516);
    // The flag is set by hand to put the instance in the state of a running solve; no solve takes
    // place here.
    ctx->solving = 1;
    EXPECT_EQ(ZLV_set_char_param_by_name(ctx, "maxit", "1"), -515);
    EXPECT_TRUE(printed("WARNING: Cannot call ZLV_set_char_param_by_name while solving.\n"));
    EXPECT_EQ(ZLV_set_int_param_by_name(ctx, "maxit", 1), -515);
    EXPECT_TRUE(printed("WARNING: Cannot call ZLV_set_int_param_by_name while solving.\n"));
    EXPECT_EQ(ZLV_set_double_param_by_name(ctx, "feastol", 1), -515);
    EXPECT_TRUE(printed("WARNING: Cannot call ZLV_set_double_param_by_name while solving.\n"));
    // Cleared before dead is set, so the refusals below can only come from dead. They share the
    // code -515 but must print nothing.
    ctx->solving = 0;
    ctx->dead = 1;
    out.text.clear();
    EXPECT_EQ(ZLV_set_char_param_by_name(ctx, "maxit", "1"), -515);
    EXPECT_EQ(ZLV_set_int_param_by_name(ctx, "maxit", 1), -515);
    EXPECT_EQ(ZLV_set_double_param_by_name(ctx, "feastol", 1), -515);
    EXPECT_EQ(ZLV_set_param_by_name(ctx, "maxit", 1), -515);
    EXPECT_EQ(out.text, "");
    // Several refused calls tried to store 1; a zero here shows that none of them wrote before
    // refusing.
    EXPECT_EQ(ctx->maxit, 0);
}

TEST_F(ByName, TunerOptionsFileGoesToTheTunerLoader)
{
    // A file that does not exist gives the loader's own code -505, not the 1 that a bad value
    // gives elsewhere.
    EXPECT_EQ(ZLV_set_char_param_by_name(ctx, "tuner_optionsfile", dir.file("none.opt").c_str()), -505);
    const std::string path = dir.file("tuner.opt");
    std::ofstream(path) << "bar_murule 1 2 3\n";
    EXPECT_EQ(ZLV_set_char_param_by_name(ctx, "Tuner_OptionsFile", path.c_str()), 0);
    // The count is of options, not values: the one line "bar_murule 1 2 3" counts as 1.
    EXPECT_EQ(ctx->tunerOptionCount, 1);
    EXPECT_STREQ(ctx->tuner_optionsfile, path.c_str());
}

TEST_F(ByName, IntSetterGoesThroughTheText)
{
    // An integer is accepted for options of other types: 1 becomes 1.0 in a double option, and 42
    // becomes the text "42" in outname below.
    EXPECT_EQ(ZLV_set_int_param_by_name(ctx, "feastol", 1), 0);
    EXPECT_EQ(ctx->feastol, 1.0);
    EXPECT_EQ(ZLV_set_int_param_by_name(ctx, "outname", 42), 0);
    EXPECT_STREQ(ctx->outname, "42");
    EXPECT_EQ(ZLV_set_int_param_by_name(ctx, "lpsolver", 2), 0);
    EXPECT_EQ(ctx->act_lpsolver, 2);
    // An out-of-range value and an unknown name both return 1 here, so the code alone does not
    // tell them apart.
    EXPECT_EQ(ZLV_set_int_param_by_name(ctx, "lmsize", 101), 1);
    EXPECT_EQ(ZLV_set_int_param_by_name(ctx, "nosuch", 1), 1);
    EXPECT_EQ(ZLV_set_int_param_by_name(ctx, "shiftinit", 1), 0);
    // The smallest 32-bit integer must survive the trip through text with its sign and all its
    // digits. It is written as a difference because 2147483648 does not fit an int, so negating it
    // would not give an int constant.
    EXPECT_EQ(ZV_set_int_param_by_name(ctx, "maxit", -2147483647 - 1), 0);
    EXPECT_EQ(ctx->maxit, -2147483647 - 1);
}

TEST_F(ByName, DoubleSetterListAndCodes)
{
    // Here the option name and the field name differ: mu is stored in bar_initmu, and maxtime_cpu
    // below in maxtimecpu.
    EXPECT_EQ(ZLV_set_double_param_by_name(ctx, "mu", 0.5), 0);
    EXPECT_EQ(ctx->bar_initmu, 0.5);
    EXPECT_EQ(ZLV_set_double_param_by_name(ctx, "maxtime_cpu", 7), 0);
    EXPECT_EQ(ctx->maxtimecpu, 7.0);
    /* No range check: validation repairs before a solve. */
    EXPECT_EQ(ZLV_set_double_param_by_name(ctx, "feastol", -5), 0);
    EXPECT_EQ(ctx->feastol, -5.0);
    EXPECT_EQ(ZLV_set_double_param_by_name(ctx, "mip_integral_gap_abs", 0.25), 0);
    EXPECT_EQ(ctx->mip_opt_gap_abs, 0.25);
    EXPECT_TRUE(printed("WARNING:  Option 'mip_integral_gap_abs' deprecated, please use 'mip_opt_gap_abs'.\n"));
    out.text.clear();
    // Names outside the double list return -521 without a message, even when they name a field or
    // an integer option. The text was cleared just above so that the empty check covers the whole
    // loop.
    for (const char *unknown : {"maxtimecpu", "linsolver_inexacttol", "mip_heuristic_maxtimecpu", "maxit", "nosuch"})
        EXPECT_EQ(ZLV_set_double_param_by_name(ctx, unknown, 1), -521) << unknown;
    EXPECT_EQ(out.text, "");
    EXPECT_EQ(ZLV_set_double_param_by_name(nullptr, "feastol", 1), -516);
}

TEST_F(ByName, GenericSetterChoosesThePath)
{
    // Fractions are cut toward zero for integer options: 99.7 gives 99, and -1.5 below gives -1
    // where rounding down would give -2.
    EXPECT_EQ(ZLV_set_param_by_name(ctx, "maxit", 99.7), 0);
    EXPECT_EQ(ctx->maxit, 99);
    EXPECT_EQ(ZLV_set_param_by_name(ctx, "numthreads", -1.5), 0);
    EXPECT_EQ(ctx->numthreads, -1);
    EXPECT_EQ(ZLV_set_param_by_name(ctx, "pivot", 0.1), 0);
    EXPECT_EQ(ctx->linsolver_pivottol, 0.1);
    // The double list spells this option maxtime_cpu, so the field's own name is unknown here,
    // while the next call succeeds.
    EXPECT_EQ(ZLV_set_param_by_name(ctx, "maxtimecpu", 5), -521);
    EXPECT_EQ(ZLV_set_param_by_name(ctx, "maxtime_cpu", 5), 0);
    EXPECT_EQ(ctx->maxtimecpu, 5.0);
    EXPECT_EQ(ZLV_set_param_by_name(ctx, "pre_redundancylevel", 2), 0);
    EXPECT_EQ(ctx->pre_redundancylevel, 2);
    EXPECT_EQ(ZLV_set_param_by_name(ctx, "mip_integral_gap_rel", 0.5), 0);
    EXPECT_EQ(ctx->mip_opt_gap_rel, 0.5);

    out.text.clear();
    EXPECT_EQ(ZLV_set_param_by_name(ctx, "maxcgit", 5), 0);
    EXPECT_EQ(ctx->cg_maxit, 5);
    EXPECT_FALSE(printed("maxcgit")); /* forwarded as cg_maxit */
    EXPECT_EQ(ZLV_set_param_by_name(ctx, "par_numthreads", 3), 0);
    EXPECT_EQ(ctx->numthreads, 3);
    EXPECT_TRUE(printed("WARNING:  Option 'par_numthreads' deprecated, please use 'numthreads'.\n"));
    EXPECT_EQ(ZLV_set_param_by_name(ctx, "mip_heuristic", 2), 0);
    EXPECT_EQ(ctx->mip_heuristic, 2);
    EXPECT_TRUE(printed("WARNING:  Option 'mip_heuristic' deprecated, please use 'mip_heuristic_strategy'.\n"));

    // This name returns 1 with the unknown-token message, whereas nosuch below returns -521.
    // Callers testing for an unknown name must expect both codes.
    EXPECT_EQ(ZLV_set_param_by_name(ctx, "mip_heuristic_rins", 1), 1);
    EXPECT_TRUE(printed("ZLV_set_param found unknown token 'mip_heuristic_rins'\n"));
    // The removed name warns but still fails here, while the integer setter above accepts it with
    // 0.
    EXPECT_EQ(ZLV_set_param_by_name(ctx, "shiftinit", 1), -521);
    EXPECT_TRUE(printed("WARNING:  Option 'shiftinit' deprecated, please use 'honorbnds'.\n"));
    EXPECT_EQ(ZLV_set_param_by_name(ctx, "nosuch", 1), -521);

    /* Values no 32-bit integer holds are refused, not wrapped. */
    EXPECT_EQ(ZLV_set_param_by_name(ctx, "maxit", 1e12), -521);
    EXPECT_EQ(ZLV_set_param_by_name(ctx, "maxit", NAN), -521);
    EXPECT_EQ(ctx->maxit, 99);
    EXPECT_EQ(ZLV_set_param_by_name(nullptr, "maxit", 1), -516);
}

TEST_F(ByName, IntGetterListAndCodes)
{
    // The odd start value 77 makes a write visible: after a failing call, 0 can only come from the
    // getter, not from an untouched variable.
    int v = 77;
    ctx->pre_improvecoefficients = 1;
    EXPECT_EQ(ZLV_get_int_param_by_name(ctx, "pre_improvecoefficients", &v), 0);
    EXPECT_EQ(v, 1);
    ctx->numthreads = 6;
    EXPECT_EQ(ZLV_get_int_param_by_name(ctx, "par_numthreads", &v), 0);
    EXPECT_EQ(v, 6);
    EXPECT_TRUE(printed("WARNING:  Option 'par_numthreads' deprecated, please use 'numthreads'.\n"));
    // The getter knows this option only as presolve_dbg; the field's own name, presolve_debug, is
    // among the refused names below.
    ctx->presolve_debug = 2;
    EXPECT_EQ(ZLV_get_int_param_by_name(ctx, "presolve_dbg", &v), 0);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(ZLV_get_int_param_by_name(ctx, "MaxCrossIt", &v), 0);
    EXPECT_EQ(v, ctx->bar_maxcrossit);

    v = 77;
    EXPECT_EQ(ZLV_get_int_param_by_name(ctx, "shiftinit", &v), -521);
    EXPECT_EQ(v, 0);
    /* Names this list does not hold, although files know them. */
    for (const char *unknown : {"presolve_debug", "lpsolver", "linsolver_inexact", "mip_heuristic_rins", "feastol"}) {
        v = 77;
        EXPECT_EQ(ZLV_get_int_param_by_name(ctx, unknown, &v), -521) << unknown;
        EXPECT_EQ(v, 0);
    }
    v = 77;
    // Even without a context the output is set to 0, so a caller that ignores the code does not
    // read an old value.
    EXPECT_EQ(ZLV_get_int_param_by_name(nullptr, "maxit", &v), -516);
    EXPECT_EQ(v, 0);
}

TEST_F(ByName, DoubleGetterListAndCodes)
{
    // The two start values differ from each other and from 0.125, so both spellings must really
    // write their output.
    double a = 1, b = 2;
    ctx->feastolabs = 0.125;
    EXPECT_EQ(ZLV_get_double_param_by_name(ctx, "feastolabs", &a), 0);
    EXPECT_EQ(ZLV_get_double_param_by_name(ctx, "feastol_abs", &b), 0);
    EXPECT_EQ(a, 0.125);
    EXPECT_EQ(b, 0.125);
    ctx->mip_opt_gap_rel = 0.5;
    EXPECT_EQ(ZLV_get_double_param_by_name(ctx, "mip_integral_gap_rel", &a), 0);
    EXPECT_EQ(a, 0.5);
    EXPECT_TRUE(printed("WARNING:  Option 'mip_integral_gap_rel' deprecated, please use 'mip_opt_gap_rel'.\n"));
    a = 9;
    EXPECT_EQ(ZLV_get_double_param_by_name(ctx, "nosuch", &a), -521);
    EXPECT_EQ(a, 0.0);
    // An integer option is unknown to the double getter; it is not converted.
    EXPECT_EQ(ZV_get_double_param_by_name(ctx, "maxit", &a), -521);
}

/* The lists, walked over the option table: every integer option with an id
 * reads by name; every double option with a field does, except the four the
 * double list spells otherwise or leaves out. */
TEST_F(ByName, ListsCoverTheOptionTable)
{
    const std::set<std::string> notInDoubleList = {"maxtimecpu", "mip_maxtimecpu", "mip_maxtimereal",
                                                   "linsolver_inexacttol"};
    for (int32_t i = 0; i < zlvNumOptionInfo; ++i) {
        const ZlvOptionInfo &info = zlvOptionInfo[i];
        // Entries without a field have nothing to compare with, and hidden ones are left out of
        // the walk.
        if (info.offset == ZLV_OPTION_NO_FIELD || info.kind == ZLV_OPTKIND_HIDDEN) continue;
        SCOPED_TRACE(info.name);
        const bool hasTableId = info.kind != ZLV_OPTKIND_SETTING;
        if (info.type == ZLV_PARAM_INT) {
            int v = 12345;
            // The || binds before the ?:, so an option reads with 0 if it has a table id or is
            // simplex_maxit, the one exception among the entries of the SETTING kind. Any other
            // integer option must give -521.
            const int expectedRc = hasTableId || std::string(info.name) == "simplex_maxit" ? 0 : -521;
            EXPECT_EQ(ZLV_get_int_param_by_name(ctx, info.name, &v), expectedRc);
            if (expectedRc == 0) {
                EXPECT_EQ(v, *optionIntField(ctx, &info));
                /* The setters take the option's own value back. */
                EXPECT_EQ(ZLV_set_int_param_by_name(ctx, info.name, v), 0);
                EXPECT_EQ(ZLV_set_param_by_name(ctx, info.name, v), 0);
                EXPECT_EQ(*optionIntField(ctx, &info), v);
            }
        } else if (info.type == ZLV_PARAM_DOUBLE) {
            double v = 0;
            const bool known = !notInDoubleList.count(info.name);
            EXPECT_EQ(ZLV_get_double_param_by_name(ctx, info.name, &v), known ? 0 : -521);
            if (known) {
                EXPECT_EQ(v, *optionDoubleField(ctx, &info));
                // The same 0.75 goes into every listed double option whatever its range, which
                // works because this setter does no range check. It has an exact binary form, so
                // the equality test is exact.
                EXPECT_EQ(ZLV_set_double_param_by_name(ctx, info.name, 0.75), 0);
                EXPECT_EQ(*optionDoubleField(ctx, &info), 0.75);
            }
        } else if (std::string(info.name) != "tuner_optionsfile" && std::string(info.name) != "outdir") {
            EXPECT_EQ(ZLV_set_char_param_by_name(ctx, info.name, "some text"), 0);
            EXPECT_STREQ(*optionTextField(ctx, &info), "some text");
        }
    }
}

TEST(ByNameRelease, WritesAtMostLengthBytes)
{
    char buffer[32];
    memset(buffer, '*', sizeof buffer);
    // The length includes the terminator: the text has 13 characters, so 14 just holds it. A
    // length of 7 leaves six letters and the terminator, and byte 7 keeps its star.
    ZLV_get_release(14, buffer);
    EXPECT_STREQ(buffer, "Zelvio 13.1.0");
    memset(buffer, '*', sizeof buffer);
    ZLV_get_release(7, buffer);
    EXPECT_STREQ(buffer, "Zelvio");
    EXPECT_EQ(buffer[7], '*');
    memset(buffer, '*', sizeof buffer);
    ZLV_get_release(1, buffer);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], '*');
    memset(buffer, '*', sizeof buffer);
    // Zero and negative lengths leave no room even for a terminator, so the buffer must stay
    // untouched. The ZV_ form below reports length 0 as -521.
    ZLV_get_release(0, buffer);
    ZLV_get_release(-3, buffer);
    EXPECT_EQ(buffer[0], '*');
    EXPECT_EQ(ZV_get_release(0, buffer), -521);
    EXPECT_EQ(buffer[0], '*');
    EXPECT_EQ(ZV_get_release(100, buffer), 0);
    EXPECT_STREQ(buffer, "Zelvio 13.1.0");
}

} // namespace

namespace {

/* The public header, read from the source tree. */
std::string publicHeader()
{
    // An empty variable counts as unset and falls through to the search beside this source.
    if (const char *src = std::getenv("ZLV_TEST_SOURCE_DIR"); src != nullptr && src[0] != '\0')
        return readFile(std::string(src) + "/solver/api/zelvio.h");
    /* Run by hand: the header lies beside this source, whose path the
     * compiler gave relative to the build tree, the parent of this
     * program's folder. */
    std::filesystem::path here = __FILE__;
    if (here.is_relative()) {
        std::error_code ec;
        // If the link cannot be read, the error goes into ec and the result is an empty path,
        // which leaves the relative path as it was instead of throwing.
        here = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / here;
    }
    return readFile((here.parent_path() / "../../solver/api/zelvio.h").string());
}

/* The rows of the header's table of by-name codes: function name -> the
 * five columns as written ("-": the case does not apply). */
std::map<std::string, std::vector<std::string>> headerCodeTable()
{
    std::map<std::string, std::vector<std::string>> rows;
    std::istringstream in(publicHeader());
    // The whole line must match: the comment star, three blanks, a ZLV_ name and exactly five
    // columns with nothing after them. Prose that mentions a function is skipped, but so is a row
    // with a trailing blank or a sixth column.
    static const std::regex row(R"(^ \*   (ZLV_\w+_by_name) +(\S+) +(\S+) +(\S+) +(\S+) +(\S+)$)");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_match(line, m, row)) rows[m[1]] = {m[2], m[3], m[4], m[5], m[6]};
    }
    return rows;
}

/* One by-name function under both prefixes. Each call gets a fresh
 * instance, so that one case cannot change what the next one sees. */
struct ByNameFunction {
    // The ZLV_ spelling, used as the key into the header's table. The test also looks for "_get_"
    // in it to recognise getters.
    const char *name;
    /* The call with an option name (NULL allowed) and a value, as text and
     * as number; -999 where the case does not apply. */
    std::function<int(ZLV_context *, const char *, const char *, double, bool zv)> call;
};

// Returns the code as text, so that -521 becomes "-521" and an inapplicable case "-", ready to
// compare with the header's columns as written.
std::string codeOf(const ByNameFunction &f, const char *option, const char *text, double value, bool zv)
{
    CapturedOutput quiet;
    ZLV_context *ctx = newCapturingContext(&quiet);
    const int rc = f.call(ctx, option, text, value, zv);
    ZLV_free(&ctx);
    return rc == -999 ? "-" : std::to_string(rc);
}

} // namespace

/* The table beside the by-name functions in the public header is what they
 * return, for the ZLV_ and the ZV_ forms alike. */
TEST(ByNameHeader, TableOfCodesIsWhatTheFunctionsReturn)
{
    const auto table = headerCodeTable();
    // Each of the six functions below must also find its row, so a count of six leaves no room for
    // a row that nothing checks.
    ASSERT_EQ(table.size(), 6u) << "the header's table of by-name codes was not found";
    const ByNameFunction functions[] = {
        {"ZLV_set_char_param_by_name",
         [](ZLV_context *c, const char *n, const char *t, double, bool zv) {
             return zv ? ZV_set_char_param_by_name(c, n, t) : ZLV_set_char_param_by_name(c, n, t);
         }},
        {"ZLV_set_int_param_by_name",
         [](ZLV_context *c, const char *n, const char *t, double v, bool zv) {
             // The word has no numeric form, so the numeric setters sit this column out.
             if (t != nullptr && std::strcmp(t, "no_such_word") == 0) return -999;
             const int i = static_cast<int>(v);
             return zv ? ZV_set_int_param_by_name(c, n, i) : ZLV_set_int_param_by_name(c, n, i);
         }},
        {"ZLV_set_double_param_by_name",
         [](ZLV_context *c, const char *n, const char *t, double v, bool zv) {
             // The double setter also skips both algorithm columns, because algorithm is not a
             // double option. Of the value columns only feastol -1 remains.
             if ((t != nullptr && std::strcmp(t, "no_such_word") == 0) || (n != nullptr && !std::strcmp(n, "algorithm")))
                 return -999;
             return zv ? ZV_set_double_param_by_name(c, n, v) : ZLV_set_double_param_by_name(c, n, v);
         }},
        {"ZLV_set_param_by_name",
         [](ZLV_context *c, const char *n, const char *t, double v, bool zv) {
             if (t != nullptr && std::strcmp(t, "no_such_word") == 0) return -999;
             return zv ? ZV_set_param_by_name(c, n, v) : ZLV_set_param_by_name(c, n, v);
         }},
        {"ZLV_get_int_param_by_name",
         [](ZLV_context *c, const char *n, const char *t, double, bool zv) {
             if (t != nullptr) return -999;
             // Only a valid target is needed here; the value read is not compared, just the code.
             int out = 7;
             return zv ? ZV_get_int_param_by_name(c, n, &out) : ZLV_get_int_param_by_name(c, n, &out);
         }},
        {"ZLV_get_double_param_by_name",
         [](ZLV_context *c, const char *n, const char *t, double, bool zv) {
             if (t != nullptr) return -999;
             double out = 7;
             return zv ? ZV_get_double_param_by_name(c, n, &out) : ZLV_get_double_param_by_name(c, n, &out);
         }},
    };
    /* The columns: unknown name, NULL name, a word the option lacks,
     * algorithm 9 (above its range 0..5), feastol -1 (below its range).
     * A getter takes no value: its cases with a value do not apply. */
    struct Column {
        const char *option;
        const char *text; /* NULL: a getter's case */
        double value;
    };
    // These two cases suit getters as well, so their text is NULL; setters get "1" in its place,
    // matching the number 1.0.
    const Column unknown{"no_such_option", nullptr, 1.0}, null{nullptr, nullptr, 1.0};
    const Column word{"algorithm", "no_such_word", 0.0}, above{"algorithm", "9", 9.0}, below{"feastol", "-1", -1.0};
    for (const ByNameFunction &f : functions) {
        SCOPED_TRACE(f.name);
        ASSERT_TRUE(table.count(f.name));
        const bool getter = std::strstr(f.name, "_get_") != nullptr;
        for (const bool zv : {false, true}) {
            SCOPED_TRACE(zv ? "ZV_ form" : "ZLV_ form");
            std::vector<std::string> measured;
            // The order must follow the header's columns, because the results are compared by
            // position.
            for (const Column &c : {unknown, null, word, above, below}) {
                const bool settersOnly = c.text != nullptr;
                const char *text = c.text != nullptr ? c.text : (getter ? nullptr : "1");
                if (getter && settersOnly) measured.push_back("-");
                else measured.push_back(codeOf(f, c.option, text, c.value, zv));
            }
            // Both prefixes are held to the same row, so a ZV_ form with a different code fails
            // here. The lookup cannot throw, since the row's presence was asserted above.
            EXPECT_EQ(measured, table.at(f.name));
        }
    }
}
