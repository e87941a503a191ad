/* Option-file writer: layout, value forms, and save-then-load round trips
 * over the whole option table. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "context/zlvContext.h"
#include "context/zlvMemory.h"
#include "options/zlvOptionFileReader.h"
#include "options/zlvOptionFileWriter.h"
#include "options/zlvOptions.h"
#include "testSupport.h"

namespace {

// Each test gets its own context, whose messages go to `out`, and its own temporary directory. The
// context is created with the address of `out`, so TearDown frees it while `out` still exists:
// gtest calls TearDown before it destroys the fixture's members.
class OptionFileWriter : public ::testing::Test {
protected:
    void SetUp() override { ctx = newCapturingContext(&out); }
    void TearDown() override { ZLV_free(&ctx); }

    // Saves the fixture's context and returns the file's bytes. Each call writes to the same path,
    // so a later save replaces the earlier one. The save is expected to succeed, so a test that
    // wants a refusal calls ZLV_save_param_file itself and checks the code.
    std::string save()
    {
        const std::string path = dir.file("saved.opt");
        EXPECT_EQ(ZLV_save_param_file(ctx, path.c_str()), 0);
        return readFile(path);
    }

    TempDir dir;
    CapturedOutput out;
    ZLV_context *ctx = nullptr;
};

// Compares whole lines, so the number of blanks between name and value counts too: a changed
// column width fails the layout tests just as a changed value does.
bool hasLine(const std::string &text, const std::string &line)
{
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l))
        if (l == line) return true;
    return false;
}

// Only the first start.size() characters are compared. A line shorter than `start` does not match,
// since compare() then works on the shorter text and reports a difference.
bool hasLineStarting(const std::string &text, const std::string &start)
{
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l))
        if (l.compare(0, start.size(), start) == 0) return true;
    return false;
}

/* The option entries a written file can carry: every table entry with a
 * field of its own (the par_ rows share theirs, setting 999 has no name). */
bool isSavedCandidate(const ZlvOptionInfo &info)
{
    return info.offset != ZLV_OPTION_NO_FIELD && info.kind != ZLV_OPTKIND_SHARED &&
           info.kind != ZLV_OPTKIND_HIDDEN;
}

/* Options the writer puts into a file, by table name, found through the
 * writer's own list and the reader's vocabulary. */
std::set<std::string> writtenTableNames()
{
    std::set<std::string> names;
    for (size_t i = 0; i < writtenOptionCount(); ++i) {
        const char *n = writtenOptionName(i);
        // The file may write an option under another name than the table's, so each written name
        // is looked up among the integer, the double and then the string names. The result is the
        // table's name, which is what the callers compare with. A name that none of the three
        // finds adds nothing to the set.
        const ZlvOptionInfo *info = nullptr;
        if (const ZlvIntName *in = findIntOptionName(n)) info = in->info;
        else if (const ZlvDoubleName *d = findDoubleOptionName(n)) info = d->info;
        else info = findStringOptionName(n);
        if (info != nullptr) names.insert(info->name);
    }
    /* Written after another line whenever they are set. */
    for (const char *n : {"blasoptionlib", "cplexlibname", "tuner_optionsfile", "quarvolibname"}) names.insert(n);
    return names;
}

TEST_F(OptionFileWriter, FreshContextLayout)
{
    // Checks a context in which no option was set, so the lines show defaults. Texts without a
    // value appear as commented lines with a dot, such as "#outname      .", while the four names
    // in the loop below must not start a line at all.
    const std::string text = save();
    // The title is 38 characters long, counting the line break before it and the one after it. The
    // start of the text is printed on failure.
    EXPECT_EQ(text.compare(0, 38, "\n# Orbalis Zelvio 13.1.0 Options file\n"), 0) << text.substr(0, 60);
    EXPECT_TRUE(hasLine(text, "algorithm    auto"));
    EXPECT_TRUE(hasLine(text, "honorbnds    auto"));
    EXPECT_TRUE(hasLine(text, "feastol      1e-06"));
    EXPECT_TRUE(hasLine(text, "cg_maxit     -1"));
    EXPECT_TRUE(hasLine(text, "restarts       -1"));
    EXPECT_TRUE(hasLine(text, "#outname      ."));
    EXPECT_TRUE(hasLine(text, "#outdir       ."));
    EXPECT_TRUE(hasLine(text, "#out_csvname  ."));
    for (const char *n : {"blasoptionlib", "cplexlibname", "quarvolibname", "tuner_optionsfile"})
        EXPECT_FALSE(hasLineStarting(text, n)) << n;
    /* Each option's documentation text stands above its line. */
    EXPECT_NE(text.find("#   initpt  =  2 = enforce bounds satisfaction of initial point\nhonorbnds    auto\n"),
              std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    // The file ends with an empty line, not just with the end of its last option line.
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n");

    /* One option line per entry of the writer's list. */
    size_t lines = 0;
    // An entry adds 1 when its line is found, plain or commented out, and 0 otherwise. The blank
    // after the name keeps "presolve" from being satisfied by the "presolve_level" line. Adding an
    // option to the writer's list means raising the 182 below.
    for (size_t i = 0; i < writtenOptionCount(); ++i) {
        const std::string name = writtenOptionName(i);
        lines += hasLineStarting(text, name + " ") || hasLineStarting(text, "#" + name + " ");
    }
    EXPECT_EQ(lines, 182u);
}

/* A saved file sends its reader to the option reference, and the reference
 * documents every option under the name the file writes it with. */
TEST_F(OptionFileWriter, TheFileNamesTheReferenceThatDocumentsEveryLine)
{
    const std::string text = save();
    // find() must return the length of the title, 38, which means that the reference line follows
    // the title directly.
    EXPECT_EQ(text.find("# Option reference: docs/options.md in the libzelvio1310 source tree\n"),
              std::string("\n# Orbalis Zelvio 13.1.0 Options file\n").size());
    // The check of the reference line has already run at this point. Only the comparison with the
    // source tree is skipped when the variable is unset or empty.
    const char *src = std::getenv("ZLV_TEST_SOURCE_DIR");
    if (src == nullptr || src[0] == '\0') GTEST_SKIP() << "ZLV_TEST_SOURCE_DIR not set";
    const std::string reference = readFile(std::string(src) + "/docs/options.md");
    ASSERT_FALSE(reference.empty());
    for (size_t i = 0; i < writtenOptionCount(); ++i) {
        const std::string name = writtenOptionName(i);
        // The name is searched with its backquotes, so a longer name that contains it does not
        // count as its documentation.
        EXPECT_NE(reference.find("`" + name + "`"), std::string::npos) << name;
    }
}

TEST_F(OptionFileWriter, ValueForms)
{
    // The fields are assigned directly, without the parameter setters, so the writer sees exactly
    // these values, whatever a setter would make of them.
    ctx->algorithm = 3;
    ctx->linsolver = 5;
    ctx->bar_penaltycons = 1;
    ctx->cpuplatform = 0;
    ctx->presolve_level = 0;
    ctx->bar_linsys_storage = 0;
    ctx->bar_linsys = -2;
    ctx->feastol = 0.1234567891;
    ctx->blasoptionlib = duplicateString(ctx, "/opt/blas/libblas.so");
    std::string text = save();
    EXPECT_TRUE(hasLine(text, "algorithm    active"));
    EXPECT_TRUE(hasLine(text, "linsolver    ma57"));
    /* The second "none" would read back as 0. */
    EXPECT_TRUE(hasLine(text, "bar_penaltycons   1"));
    /* Values whose word is empty are written as numbers the reader takes. */
    EXPECT_TRUE(hasLine(text, "cpuplatform       0"));
    EXPECT_TRUE(hasLine(text, "presolve_level  0"));
    EXPECT_TRUE(hasLine(text, "bar_linsys_storage     0"));
    EXPECT_TRUE(hasLine(text, "bar_linsys            -2"));
    char digits[64];
    // With the usual six digits this value would be written as 0.123457 and read back as a
    // different number, so the line must carry the 17-digit form. The expected text comes from
    // snprintf instead of being typed out here.
    snprintf(digits, sizeof digits, "%.17g", 0.1234567891);
    EXPECT_TRUE(hasLine(text, std::string("feastol      ") + digits)) << digits;
    EXPECT_NE(text.find("\nblasoption   intel\n\n# Location of the dynamic BLAS/LAPACK library.\n"
                        "blasoptionlib  /opt/blas/libblas.so\n"),
              std::string::npos);

    /* A number above the reader's maximum is still written as the number,
     * but the save says that the line will not read back. */
    ctx->algorithm = 9;
    ctx->out_csvinfo = 2;
    // Drops the messages of the calls above, so that the warnings found below come from the save
    // that is about to run.
    out.text.clear();
    const std::string path = dir.file("saved.opt");
    // The return code reports the refused values, yet the file is written all the same and is read
    // next. Both warnings are expected from this one save, so the writer must not stop at the
    // first value it refuses.
    EXPECT_EQ(ZLV_save_param_file(ctx, path.c_str()), -521);
    text = readFile(path);
    EXPECT_TRUE(hasLine(text, "algorithm    9"));
    EXPECT_TRUE(hasLine(text, "out_csvinfo 2"));
    EXPECT_NE(out.text.find("WARNING: Zelvio cannot save option 'out_csvinfo': an option file cannot set the value 2 "
                            "(maximum is 1).\n"),
              std::string::npos);
    EXPECT_NE(out.text.find("WARNING: Zelvio cannot save option 'algorithm': an option file cannot set the value 9 "
                            "(maximum is 5).\n         Reading the file back will refuse its line.\n"),
              std::string::npos)
        << out.text;
}

TEST_F(OptionFileWriter, DoublesReadBackExactly)
{
    char buffer[64];
    // The values cover the largest finite double, a very small negative number, fractions with no
    // exact binary form and a large round number.
    for (double v : {1e-6, 0.1, 1.0 / 3.0, 1.7976931348623157e308, -2.5e-300, 123456789.123, 1e20}) {
        formatOptionDouble(v, buffer, sizeof buffer);
        // The comparison is exact on purpose: a tolerance would hide a lost last digit, and the
        // round-trip tests below compare doubles exactly as well.
        EXPECT_EQ(std::strtod(buffer, nullptr), v) << buffer;
    }
    formatOptionDouble(1e-6, buffer, sizeof buffer);
    // Reading back exactly is not enough, because the text should be short where it can be. With
    // 17 digits this value would print as 9.9999999999999995e-07, which also reads back.
    EXPECT_STREQ(buffer, "1e-06");
}

TEST_F(OptionFileWriter, UnwritableFile)
{
    // The parent directories do not exist. The save must fail with a warning that names the path
    // and must not leave a file there.
    const std::string path = dir.file("no/such/dir/saved.opt");
    EXPECT_EQ(ZLV_save_param_file(ctx, path.c_str()), -505);
    EXPECT_NE(out.text.find("WARNING: Zelvio could not open file '" + path + "' for output.\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path));
    out.text.clear();
    // A directory as the target fails in the same way as a missing parent, with the same code and
    // warning.
    EXPECT_EQ(ZLV_save_param_file(ctx, dir.path().c_str()), -505);
    EXPECT_NE(out.text.find("WARNING: Zelvio could not open file '" + dir.path() + "' for output.\n"),
              std::string::npos);
    // A null context and a null stream have codes of their own, different from the -505 of a file
    // that cannot be opened.
    EXPECT_EQ(ZLV_save_param_file(nullptr, path.c_str()), -516);
    EXPECT_EQ(ZLV_save_param_filep(ctx, nullptr), -521);
}

/* A device that takes no data: the open succeeds, the writes fail (at the
 * latest when the buffer is flushed), and the save must say so. */
TEST_F(OptionFileWriter, AFullDeviceFailsTheSave)
{
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    EXPECT_EQ(ZLV_save_param_file(ctx, "/dev/full"), -505);
    EXPECT_NE(out.text.find("ERROR: Zelvio could not write file '/dev/full'.\n"), std::string::npos) << out.text;

    out.text.clear();
    // Same failure through the stream function, which has no path to put into its message. The
    // result is checked before fclose(), so the failed write has to be noticed inside the call and
    // not when the caller closes the stream.
    FILE *full = fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(ZLV_save_param_filep(ctx, full), -505);
    fclose(full);
    EXPECT_NE(out.text.find("ERROR: Zelvio could not write the options file.\n"), std::string::npos) << out.text;

    /* The same calls on a plain file succeed. */
    FILE *plain = fopen(dir.file("plain.opt").c_str(), "w");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(ZLV_save_param_filep(ctx, plain), 0);
    // The caller still owns the stream after the save. It is closed before the file is read, so
    // that buffered text reaches the disk.
    fclose(plain);
    // Both entry points must write the same bytes for the same context.
    EXPECT_EQ(readFile(dir.file("plain.opt")), save());
}

TEST_F(OptionFileWriter, OnlyTheDocumentedOptionsAreLeftOut)
{
    // Compares the option table with the writer. A table option that gets a field but no line in
    // the writer turns up in `leftOut` and fails the test until it is written or added to the list
    // below.
    const std::set<std::string> written = writtenTableNames();
    std::set<std::string> leftOut;
    for (int32_t i = 0; i < zlvNumOptionInfo; ++i)
        if (isSavedCandidate(zlvOptionInfo[i]) && !written.count(zlvOptionInfo[i].name))
            leftOut.insert(zlvOptionInfo[i].name);
    /* The settings without a table row; every table option is saved. */
    const std::set<std::string> documented = {"presolve_debug", "linsolver_inexact", "linsolver_inexacttol",
                                              "simplex_maxit",  "mip_skipfactor",    "mip_maxsepcons"};
    EXPECT_EQ(leftOut, documented);
}

/* ---- Save, load into a fresh instance, save again ----------------------- */

/* The option's value as text, for comparisons and the table. */
std::string optionValueText(ZLV_context *ctx, const char *name)
{
    // An unknown name gives a text instead of a failure, so a misspelt row shows up in the printed
    // table.
    const ZlvOptionInfo *info = findOptionByTableName(name);
    if (info == nullptr) return "(no option)";
    if (info->type == ZLV_PARAM_INT) return std::to_string(*optionIntField(ctx, info));
    if (info->type == ZLV_PARAM_DOUBLE) {
        char buffer[64];
        // 17 significant digits tell any two different doubles apart, so comparing these texts is
        // as strict as comparing the numbers.
        snprintf(buffer, sizeof buffer, "%.17g", *optionDoubleField(ctx, info));
        return buffer;
    }
    const char *text = *optionTextField(ctx, info);
    // The quotes keep an empty text, shown as "", apart from an option that was not set, shown as
    // (unset).
    return text != nullptr ? "\"" + std::string(text) + "\"" : "(unset)";
}

/* Shows a value with its tabs, line breaks and length visible. */
std::string shown(const std::string &value)
{
    std::string s;
    for (char c : value) {
        if (c == '\t') s += "\\t";
        else if (c == '\n') s += "\\n";
        else s += c;
    }
    // The length is that of the option's text: the two quotes are taken off, and a tab counts as
    // one character although it is shown as two. The 1010-character outname is therefore shown
    // with "(1010 chars)" between its first 18 and last 12 characters, quotes included.
    const size_t length = value.size() - (!value.empty() && value.front() == '"' ? 2 : 0);
    if (s.size() > 40) s = s.substr(0, 18) + "..(" + std::to_string(length) + " chars).." + s.substr(s.size() - 12);
    return s;
}

// Stores a text in the option's field without going through the parameter setters. The old text is
// freed first, since the field is overwritten. A failed ASSERT here leaves only this function, so
// the calling test goes on.
void setText(ZLV_context *ctx, const char *name, const std::string &text)
{
    const ZlvOptionInfo *info = findOptionByTableName(name);
    ASSERT_NE(info, nullptr);
    char **field = optionTextField(ctx, info);
    freeCharArray(field);
    *field = duplicateString(ctx, text.c_str());
}

struct RoundTripRow {
    const char *option;
    std::function<void(ZLV_context *)> set;
    int saveRc;           /* 0, or -521 when the save refuses the value */
    std::string message;  /* must appear in the save's output when refused */
    // A refused number still stands in the file, so loading fails with -521 too. A refused text is
    // left out of the file, so loading succeeds with 0.
    int loadRc;
    bool sameSecondSave;  /* the second save writes the same bytes */
};

// Each row sets one option in a source instance, saves it, loads the file into a target and saves
// that again. An accepted value must arrive unchanged. A refused one must be named in the save's
// message and leave the target as a fresh instance.
TEST_F(OptionFileWriter, SaveLoadSaveKeepsEveryValueOrSaysWhichItCannot)
{
    /* Blanks, tabs and '#' as they occur in real paths. */
    std::filesystem::create_directories(dir.file("out dir"));
    std::filesystem::create_directories(dir.file("two  blanks"));
    const std::string longText = "/data/" + std::string(1004, 'L');          /* 1010: fits after "outname" */
    const std::string tooLong = longText + "x";                             /* 1011 */
    // The limits differ because name, blanks and text share one line. For this option the 13
    // letters of the name, the two blanks after it and 1008 characters of text make 1023.
    const std::string longLib = "/opt/" + std::string(1003, 'B');            /* 1008: fits after "blasoptionlib" */
    const std::string longTuner = "/t/" + std::string(1002, 'T');            /* 1005 */
    // Nine words are the most a text can have in an option file, so this one passes and the row
    // that appends " w10" is refused.
    const std::string nine = "w1 w2 w3 w4 w5 w6 w7 w8 w9";
    auto byName = [](const char *name, const char *word) {
        // The setters run later, from the row loop, when this helper has already returned. They
        // must therefore capture by value, as a reference to the parameters would dangle.
        return [=](ZLV_context *c) { ASSERT_EQ(ZLV_set_char_param_by_name(c, name, word), 0); };
    };
    auto byId = [](int id, std::string text) {
        return [=](ZLV_context *c) { ASSERT_EQ(ZLV_set_char_param(c, id, text.c_str()), 0); };
    };
    // Writes the field through setText() and so has no return code to check, unlike the helpers
    // that call the public setters.
    auto direct = [](const char *name, std::string text) { return [=](ZLV_context *c) { setText(c, name, text); }; };
    auto number = [](int id, int value) { return [=](ZLV_context *c) { ASSERT_EQ(ZLV_set_int_param(c, id, value), 0); }; };
    // The text starts with the quote that closes the option's name, which cannotKeep() puts in
    // front of it.
    const std::string altered =
        "': an option file cannot keep its text (tabs, line breaks, leading, trailing or repeated blanks, a word "
        "beginning with '#', or more than 9 words).\n         The option is left out of the file.\n";
    auto cannotKeep = [&](const char *name) { return "WARNING: Zelvio cannot save option '" + std::string(name) + altered; };
    auto tooLongFor = [](const char *name, int most) {
        return "WARNING: Zelvio cannot save option '" + std::string(name) + "': its text is longer than " +
               std::to_string(most) + " characters, the most an option-file line holds for it.\n";
    };

    // Most refusals stand beside a close value that is accepted. "run#1.log" is kept because its
    // '#' lies inside a word, while "run #1.log" is refused because there the '#' begins one. The
    // long texts come in pairs that differ by one character.
    const std::vector<RoundTripRow> rows = {
        /* Words whose values lie above the reader's numeric maximum. */
        {"linsolver", byName("linsolver", "klu"), 0, "", 0, true},
        {"act_qpalg", byName("act_qpalg", "sqp"), 0, "", 0, true},
        {"act_qpalg", byName("act_qpalg", "multi"), 0, "", 0, true},
        {"mip_lpalg", byName("mip_lpalg", "sqp"), 0, "", 0, true},
        {"mip_lpalg", byName("mip_lpalg", "multi"), 0, "", 0, true},
        {"mip_cutting_plane", byName("mip_cutting_plane", "all"), 0, "", 0, true},
        {"presolve", byName("presolve", "expanded"), 0, "", 0, true},
        /* Numbers above the maximum that have no word. */
        {"algorithm", number(1003, 9), -521,
         "WARNING: Zelvio cannot save option 'algorithm': an option file cannot set the value 9 (maximum is 5).\n", -521,
         false},
        {"lmsize", number(1038, 101), -521,
         "WARNING: Zelvio cannot save option 'lmsize': an option file cannot set the value 101 (maximum is 100).\n",
         -521, false},
        /* Long texts: up to the line limit, and one character more. */
        {"outname", byId(1105, longText), 0, "", 0, true},
        {"outname", byId(1105, tooLong), -521, tooLongFor("outname", 1010), 0, true},
        {"blasoptionlib", byId(1045, longLib), 0, "", 0, true},
        {"blasoptionlib", byId(1045, longLib + "x"), -521, tooLongFor("blasoptionlib", 1008), 0, true},
        {"tuner_optionsfile", direct("tuner_optionsfile", longTuner), 0, "", 0, true},
        {"tuner_optionsfile", direct("tuner_optionsfile", longTuner + "x"), -521, tooLongFor("tuner_optionsfile", 1005),
         0, true},
        /* Blanks, tabs, line breaks and '#'. */
        {"cplexlibname", byId(1048, "/opt/my lib/libcplex.so"), 0, "", 0, true},
        {"cplexlibname", byId(1048, "/opt/lib\tcplex.so"), -521, cannotKeep("cplexlibname"), 0, true},
        {"quarvolibname", byId(1069, "/opt/two  blanks.so"), -521, cannotKeep("quarvolibname"), 0, true},
        {"out_csvname", byId(1106, "summary.csv "), -521, cannotKeep("out_csvname"), 0, true},
        {"outname", byId(1105, " lead.log"), -521, cannotKeep("outname"), 0, true},
        {"outname", byId(1105, "run#1.log"), 0, "", 0, true},
        {"outname", byId(1105, "run #1.log"), -521, cannotKeep("outname"), 0, true},
        {"outname", byId(1105, "two\nlines.log"), -521, cannotKeep("outname"), 0, true},
        {"outname", byId(1105, nine), 0, "", 0, true},
        {"outname", byId(1105, nine + " w10"), -521, cannotKeep("outname"), 0, true},
        {"outdir", byId(1047, dir.file("out dir") + "/"), 0, "", 0, true},
        {"outdir", byId(1047, dir.file("two  blanks") + "/"), -521, cannotKeep("outdir"), 0, true},
    };

    printf("%-18s %-34s %5s %5s  %-34s %s\n", "option", "set value", "save", "load", "loaded value", "second save");
    for (const auto &row : rows) {
        // The captures are declared before the contexts that write to them and outlive them, as
        // the contexts are freed at the end of the loop body.
        CapturedOutput sourceOut, targetOut, freshOut;
        ZLV_context *source = newCapturingContext(&sourceOut);
        ZLV_context *target = newCapturingContext(&targetOut);
        ZLV_context *fresh = newCapturingContext(&freshOut);
        row.set(source);
        // The value is read back from the source after the setter ran, so the comparison uses what
        // the instance really holds and not the argument in the row.
        const std::string setValue = optionValueText(source, row.option);
        SCOPED_TRACE(std::string(row.option) + " = " + shown(setValue));
        const std::string first = dir.file("first.opt"), second = dir.file("second.opt");

        // Setting the option may already have printed something. Clearing it makes the test for an
        // empty output below apply to the save alone.
        sourceOut.text.clear();
        EXPECT_EQ(ZLV_save_param_file(source, first.c_str()), row.saveRc) << sourceOut.text;
        if (!row.message.empty()) EXPECT_NE(sourceOut.text.find(row.message), std::string::npos) << sourceOut.text;
        else EXPECT_EQ(sourceOut.text, "");
        EXPECT_EQ(ZLV_load_param_file(target, first.c_str()), row.loadRc) << targetOut.text;
        const std::string loaded = optionValueText(target, row.option);
        /* Kept, or (refused) as in an instance that never saw the value. */
        EXPECT_EQ(loaded, row.saveRc == 0 ? setValue : optionValueText(fresh, row.option));
        // This save must succeed even in the refused rows, because the target only holds values
        // that came through the reader, or its defaults.
        EXPECT_EQ(ZLV_save_param_file(target, second.c_str()), 0);
        // After a refused text the files are equal, since both lack the option. After a refused
        // number they differ: the first holds "algorithm    9", while the target never took the 9
        // and writes its default.
        const bool same = readFile(first) == readFile(second);
        EXPECT_EQ(same, row.sameSecondSave);
        printf("%-18s %-34s %5d %5d  %-34s %s\n", row.option, shown(setValue).c_str(), row.saveRc == 0 ? 0 : row.saveRc,
               row.loadRc, shown(loaded).c_str(), same ? "identical" : "differs");
        ZLV_free(&source);
        ZLV_free(&target);
        ZLV_free(&fresh);
    }
}

/* Every value that has a reader word, for every integer line the writer
 * writes, set ten options at a time: each comes back as it was. The values
 * above the reader's numeric maximum are the ones a number would lose. */
TEST_F(OptionFileWriter, EveryWordedValueReadsBack)
{
    std::vector<std::pair<std::string, std::vector<int32_t>>> worded;
    for (size_t i = 0; i < writtenOptionCount(); ++i) {
        const char *name = writtenOptionName(i);
        if (findIntOptionName(name) == nullptr) continue;
        std::vector<int32_t> values;
        // Collects the values from -1 to 20 for which the writer has a word. Options without such
        // a word are dropped, as they are written as plain numbers.
        for (int32_t v = -1; v <= 20; ++v)
            if (intOptionWordFor(name, v) != nullptr) values.push_back(v);
        if (!values.empty()) worded.emplace_back(name, values);
    }
    // Without this check the test would pass with nothing tested if the word lookup stopped
    // finding anything.
    ASSERT_GT(worded.size(), 50u);

    std::set<std::pair<std::string, int32_t>> aboveMaximum;
    // Round n gives each option the n-th value of its list. An option with words for -1, 0 and 1
    // gets -1 in round 0 and 1 in round 2, and keeps its default from round 3 on. Ten rounds reach
    // lists of up to ten values.
    for (size_t round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        CapturedOutput sourceOut, targetOut;
        ZLV_context *source = newCapturingContext(&sourceOut);
        for (const auto &[name, values] : worded) {
            if (round >= values.size()) continue;
            const ZlvIntName *n = findIntOptionName(name.c_str());
            *optionIntField(source, n->info) = values[round];
            // Notes the values that the reader would refuse as plain numbers. Only a positive
            // maximum is taken as a limit here.
            if (n->maximum > 0 && values[round] > n->maximum) aboveMaximum.insert({name, values[round]});
        }
        const std::string path = dir.file("words.opt");
        ASSERT_EQ(ZLV_save_param_file(source, path.c_str()), 0) << sourceOut.text;
        ZLV_context *target = newCapturingContext(&targetOut);
        EXPECT_EQ(ZLV_load_param_file(target, path.c_str()), 0) << targetOut.text;
        // Options that this round did not set are compared too, so a line that disturbs another
        // option's value is noticed.
        for (const auto &[name, values] : worded) {
            const ZlvIntName *n = findIntOptionName(name.c_str());
            EXPECT_EQ(*optionIntField(target, n->info), *optionIntField(source, n->info)) << name;
        }
        ZLV_free(&source);
        ZLV_free(&target);
    }
    // These pairs depend on their words to survive a save. The exact list is checked, so a new
    // word above a maximum, or a changed maximum, has to be entered here.
    const std::set<std::pair<std::string, int32_t>> expected = {
        {"act_qpalg", 4}, {"act_qpalg", 5}, {"linsolver", 9}, {"mip_cutting_plane", 2},
        {"mip_lpalg", 4}, {"mip_lpalg", 5}, {"presolve", 2}};
    EXPECT_EQ(aboveMaximum, expected);
}

// The exponent gives the width of the range for doubles without a finite upper bound, from 1e-8 to
// 1e12, so that both tiny and huge values are drawn.
int pickExponent(std::mt19937 &rng) { return std::uniform_int_distribution<int>(-8, 12)(rng); }

/* A random value the validation keeps; doubles with full 17-digit mantissas. */
void setRandomLegalValue(ZLV_context *ctx, const ZlvOptionInfo &info, std::mt19937 &rng, const TempDir &dir)
{
    if (info.type == ZLV_PARAM_INT) {
        // The table's bounds apply only when checkOrder is set; otherwise the range is -5 to 995.
        // An infinite upper bound is replaced by lo + 1000, because converting infinity to int is
        // undefined. With lo = 0 and no upper limit the draw is from 0 to 1000, both ends
        // included.
        double lo = info.checkOrder != 0 ? info.lo : -5;
        double hi = info.checkOrder != 0 && std::isfinite(info.hi) ? info.hi : lo + 1000;
        std::uniform_int_distribution<int> pick(static_cast<int>(lo), static_cast<int>(hi));
        *optionIntField(ctx, &info) = pick(rng);
    } else if (info.type == ZLV_PARAM_DOUBLE) {
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        double lo = info.checkOrder != 0 ? info.lo : -1e3;
        double hi = info.checkOrder != 0 && std::isfinite(info.hi) ? info.hi : lo + std::pow(10.0, pickExponent(rng));
        *optionDoubleField(ctx, &info) = lo + unit(rng) * (hi - lo);
    } else {
        std::string text;
        const std::string name = info.name;
        // Two texts name things that really exist: outdir gets a directory that is created here,
        // with a slash at the end, and tuner_optionsfile a small file with one line in it.
        if (name == "outdir") {
            std::filesystem::create_directories(dir.file("out dir"));
            text = dir.file("out dir") + "/";
        } else if (name == "tuner_optionsfile") {
            text = dir.file("tuner.opt");
            std::ofstream(text) << "bar_murule 1 2\n";
        } else {
            // Gives, for example, "outname_417 two words": three words with single blanks and no
            // '#', a form that the writer can keep, so the save in the test is not refused.
            text = name + "_" + std::to_string(rng() % 100000) + " two words";
        }
        char **field = optionTextField(ctx, &info);
        freeCharArray(field);
        *field = duplicateString(ctx, text.c_str());
    }
}

TEST_F(OptionFileWriter, SaveThenLoadGivesTheSameOptions)
{
    const std::set<std::string> written = writtenTableNames();
    // The fixed seed makes a failing round come back on the next run. The distributions are left
    // to the standard library, so another library may draw other values.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        CapturedOutput sourceOut, targetOut, freshOut;
        ZLV_context *source = newCapturingContext(&sourceOut);
        // Options the writer leaves out are changed in the source as well. Only then does the
        // comparison with `fresh` below show that they did not travel through the file.
        for (int32_t i = 0; i < zlvNumOptionInfo; ++i)
            if (isSavedCandidate(zlvOptionInfo[i])) setRandomLegalValue(source, zlvOptionInfo[i], rng, dir);
        /* Every few rounds, the values whose words are empty. */
        if (round % 5 == 0) source->cpuplatform = source->presolve_level = source->bar_linsys_storage = 0;

        const std::string path = dir.file("round.opt");
        // Stops the test here on failure, since comparing a target loaded from a refused file
        // would only bury the cause under further errors.
        ASSERT_EQ(ZLV_save_param_file(source, path.c_str()), 0);
        ZLV_context *target = newCapturingContext(&targetOut);
        ZLV_context *fresh = newCapturingContext(&freshOut);
        EXPECT_EQ(ZLV_load_param_file(target, path.c_str()), 0) << targetOut.text;

        // Walks the whole table and not just the options written, so each candidate is compared
        // either with the source or with an untouched instance. Doubles must match exactly.
        for (int32_t i = 0; i < zlvNumOptionInfo; ++i) {
            const ZlvOptionInfo &info = zlvOptionInfo[i];
            if (!isSavedCandidate(info)) continue;
            SCOPED_TRACE(info.name);
            /* Options the writer leaves out keep the target's defaults. */
            ZLV_context *expected = written.count(info.name) ? source : fresh;
            if (info.type == ZLV_PARAM_INT)
                EXPECT_EQ(*optionIntField(target, &info), *optionIntField(expected, &info));
            else if (info.type == ZLV_PARAM_DOUBLE)
                EXPECT_EQ(*optionDoubleField(target, &info), *optionDoubleField(expected, &info));
            else {
                const char *a = *optionTextField(target, &info), *b = *optionTextField(expected, &info);
                EXPECT_STREQ(a != nullptr ? a : "(unset)", b != nullptr ? b : "(unset)");
            }
        }
        ZLV_free(&source);
        ZLV_free(&target);
        ZLV_free(&fresh);
    }
}

} // namespace
