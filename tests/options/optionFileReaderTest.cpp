/* Option-file reader: line format, vocabulary, value words, maxima and the
 * messages of refused lines. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "context/zlvContext.h"
#include "options/zlvOptionFileReader.h"
#include "testSupport.h"

namespace {

// Writes small option files and checks what loading them returns, stores and prints. The long case
// table gives every case its own context, while the later tests use the fixture's context, or one
// without a print callback, for rules that depend on state such as a finished legacy load, a
// running solve or an open log. The last tests pass open streams to ZLV_load_param_filep, where a
// refused line gives -1 instead of the -521 of the by-path call, and run the tokenizer by itself.
// Throughout, a refused line leaves its option alone and reading goes on with the next line.
class OptionFileReader : public ::testing::Test {
protected:
    void SetUp() override { ctx = newCapturingContext(&out); }
    void TearDown() override { ZLV_free(&ctx); }

    // Each call replaces the earlier file of the same name, so a test can load several contents
    // one after another.
    std::string write(const std::string &content, const std::string &name = "options.opt")
    {
        const std::string path = dir.file(name);
        // Binary mode keeps carriage returns and a missing final newline exactly as the case gives
        // them. The unnamed stream is destroyed at the end of the statement, which flushes and
        // closes the file before anyone reads it.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // The temporary string from write lives until the whole expression ends, so its c_str() stays
    // valid during the load.
    int load(const std::string &content) { return ZLV_load_param_file(ctx, write(content).c_str()); }

    TempDir dir;
    CapturedOutput out;
    ZLV_context *ctx = nullptr;
};

// One file and what loading it must do. rc speaks for the whole file: a single refused line makes
// it -521 even when other lines were stored. check may be null where the messages say enough.
struct ReaderCase {
    const char *title;
    std::string content;
    int rc;
    std::function<void(ZLV_context *)> check;
    std::vector<std::string> messages; /* each must appear in the output */
    std::vector<std::string> absent;   /* none of these may appear */
};

const char kErr1[] = "ERROR: Zelvio option '%s', was not set correctly.\n";
const char kErr2[] = "       This option will be ignored if the optimization continues.\n";

// Fills the option name into the first of the two lines that follow a refused line. snprintf cuts
// at 255 characters, which is ample for the short names used here.
std::string errorLine(const char *name)
{
    char buffer[256];
    snprintf(buffer, sizeof buffer, kErr1, name);
    return buffer;
}

TEST_F(OptionFileReader, CaseTable)
{
    // Behind "outname " this makes a line of at least 1108 characters, past the limit of 1023. The
    // case that just fits uses 8 + 1015 = 1023, so the line ending does not count towards the
    // limit.
    const std::string longPath(1100, 'p');
    // The two large integers are chosen for what cutting to 32 bits would do: 4294967297 is 2^32 +
    // 1 and would load as 1, and -4294967296 would load as 0. The range check must therefore see
    // the full number.
    const std::vector<ReaderCase> cases = {
        {"only comments and empty lines", "# a comment\n\n   \t\n  # indented comment\n", 0,
         [](ZLV_context *c) { EXPECT_EQ(c->algorithm, 0); EXPECT_EQ(c->outlev, 2); }, {}, {"ERROR"}},
        {"a token beginning with # ends the line", "algorithm direct #5 maxit 3\n", 0,
         [](ZLV_context *c) { EXPECT_EQ(c->algorithm, 1); EXPECT_EQ(c->maxit, 0); }, {}, {}},
        {"# inside a token is part of it", "algorithm#5\n", -521,
         [](ZLV_context *c) { EXPECT_EQ(c->algorithm, 0); },
         {"ZLV_load_param_file found unknown token 'algorithm#5', line 1\n", errorLine("algorithm#5"), kErr2}, {}},
        {"names and words ignore case", "ALGORITHM AcTiVe\n", 0,
         [](ZLV_context *c) { EXPECT_EQ(c->algorithm, 3); }, {}, {}},
        {"above the maximum", "algorithm 7\n", -521, [](ZLV_context *c) { EXPECT_EQ(c->algorithm, 0); },
         {"ZLV_load_param_file finds value 7 for 'algorithm' out of range (maximum is 5), line 1\n",
          errorLine("algorithm")},
         {}},
        {"hexadecimal", "algorithm 0x3\n", 0, [](ZLV_context *c) { EXPECT_EQ(c->algorithm, 3); }, {}, {}},
        {"octal 010 is 8 and refused", "algorithm 010\n", -521, [](ZLV_context *c) { EXPECT_EQ(c->algorithm, 0); },
         {"ZLV_load_param_file finds value 8 for 'algorithm' out of range (maximum is 5), line 1\n"}, {}},
        {"characters after the number are ignored", "maxit 5abc\n", 0,
         [](ZLV_context *c) { EXPECT_EQ(c->maxit, 5); }, {}, {}},
        {"first value -1 shifts the words", "honorbnds auto\nbar_penaltycons none\ncpuplatform avx\n", 0,
         [](ZLV_context *c) {
             // When a word list starts at -1, its first word loads -1 and its second loads 0.
             // Using the bare position would store 0 for auto, which is a different setting.
             EXPECT_EQ(c->honorbnds, -1);
             EXPECT_EQ(c->bar_penaltycons, 0);
             EXPECT_EQ(c->cpuplatform, 3);
         },
         {}, {}},
        {"no minimum: validation repairs later", "outlev -4\n", 0,
         [](ZLV_context *c) { EXPECT_EQ(c->outlev, -4); }, {}, {}},
        {"outmode maximum is 90", "outmode 90\n", 0, [](ZLV_context *c) { EXPECT_EQ(c->outmode, 90); }, {}, {}},
        {"two numbers for a double", "feastol 1e-3 2e-3\n", -521,
         [](ZLV_context *c) { EXPECT_EQ(c->feastol, 1e-6); }, {"Extra tokens for feastol, line 1\n"}, {}},
        {"a word for a double", "feastol small\n", -521, [](ZLV_context *c) { EXPECT_EQ(c->feastol, 1e-6); },
         {"Required numerical parameter not understood for feastol, line 1\n", errorLine("feastol")}, {}},
        {"presolve basic without a message", "presolve basic\n", 0,
         [](ZLV_context *c) { EXPECT_EQ(c->presolve, 1); }, {}, {"presolve"}},
        {"presolve 2 refused", "presolve 2\n", -521, [](ZLV_context *c) { EXPECT_EQ(c->presolve, 1); },
         {"ZLV_load_param_file finds value 2 for 'presolve' out of range (maximum is 1), line 1\n"}, {}},
        {"presolve unknown word", "presolve some\n", -521, [](ZLV_context *c) { EXPECT_EQ(c->presolve, 1); },
         {"ZLV_load_param_file detects syntax error for 'presolve', line 1\n"}, {}},
        {"reader-only words", "mip_outlevel root\ncg_precond chol\nlinsolver klu\nact_qpalg sqp\n", 0,
         [](ZLV_context *c) {
             // The words accepted in a file are a vocabulary of their own. chol loads 1 for
             // cg_precond here, while the next case shows that the table's word none is refused.
             EXPECT_EQ(c->mip_outlevel, 3);
             EXPECT_EQ(c->cg_precond, 1);
             EXPECT_EQ(c->linsolver, 9);
             EXPECT_EQ(c->act_qpalg, 4);
         },
         {}, {}},
        {"the table word none of cg_precond is not a file word", "cg_precond none\n", -521, nullptr,
         {"ZLV_load_param_file detects syntax error for 'cg_precond', line 1\n"}, {}},
        {"a word for an option without words", "maxit many\n", -521, nullptr,
         {"ZLV_load_param_file detects bad option value 'many' for option 'maxit'.\n",
          "The value for this option setting should be a simple number.\n"},
         {}},
        {"missing argument", "\n\nmaxit\n", -521, nullptr,
         {"ZLV_load_param_file missing argument for 'maxit', line 3\n"}, {}},
        {"twelve words for a number", "maxit 1 2 3 4 5 6 7 8 9 10 11\n", -521,
         [](ZLV_context *c) { EXPECT_EQ(c->maxit, 0); },
         {"ZLV_load_param_file found extra tokens for 'maxit', line 1\n"}, {}},
        {"twelve words for a text keep ten tokens", "outname w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11\n", 0,
         [](ZLV_context *c) { EXPECT_STREQ(c->outname, "w1 w2 w3 w4 w5 w6 w7 w8 w9"); }, {}, {}},
        {"unknown name", "nosuchoption 1\nmaxit 4\n", -521, [](ZLV_context *c) { EXPECT_EQ(c->maxit, 4); },
         {"ZLV_load_param_file found unknown token 'nosuchoption', line 1\n", errorLine("nosuchoption"), kErr2},
         {}},
        {"table spelling of a renamed double is unknown", "maxtimecpu 5\n", -521, nullptr,
         {"found unknown token 'maxtimecpu'"}, {}},
        {"renamed spellings", "maxtime_cpu 5\nfeastol_abs 0.25\nmu 0.5\npivot 0.125\n", 0,
         [](ZLV_context *c) {
             // File name and field name differ for these: maxtime_cpu fills maxtimecpu and mu
             // fills bar_initmu. The case before shows that the field's spelling maxtimecpu is not
             // accepted in a file.
             EXPECT_EQ(c->maxtimecpu, 5.0);
             EXPECT_EQ(c->feastolabs, 0.25);
             EXPECT_EQ(c->bar_initmu, 0.5);
             EXPECT_EQ(c->linsolver_pivottol, 0.125);
         },
         {}, {}},
        {"integer beyond 32 bits", "maxit 4294967297\n", -521, [](ZLV_context *c) { EXPECT_EQ(c->maxit, 0); },
         {"ZLV_load_param_file finds value 4294967297 for 'maxit' out of range (maximum is 2147483647), line 1\n"},
         {}},
        {"negative beyond 32 bits", "maxfevals -4294967296\n", -521,
         [](ZLV_context *c) { EXPECT_EQ(c->maxfevals, -1); }, {"finds value -4294967296 for 'maxfevals'"}, {}},
        {"over-long line is refused whole, not split",
         "outname " + longPath + " algorithm 5\nmaxit 7\n", -521,
         [](ZLV_context *c) {
             EXPECT_EQ(c->outname, nullptr);
             // "algorithm 5" stands behind the limit on the same line. If the reader took the rest
             // of a long line as a new line, this field would be 5.
             EXPECT_EQ(c->algorithm, 0);
             EXPECT_EQ(c->maxit, 7);
         },
         {"ZLV_load_param_file found a line longer than 1023 characters, line 1\n", errorLine("outname")}, {}},
        {"a line of 1023 characters is taken", "outname " + std::string(1015, 'q') + "\r\n", 0,
         [](ZLV_context *c) { EXPECT_EQ(strlen(c->outname), 1015u); }, {}, {}},
        {"removed names warn and count as set", "direct 1\n", 0, nullptr,
         {"WARNING:  Option 'direct' deprecated, please use 'algorithm'.\n"}, {}},
        {"deprecated spellings warn and set the new option", "maxcgit 5\npar_numthreads 4\nmip_integral_gap_abs 0.5\n", 0,
         [](ZLV_context *c) {
             // A deprecated name is a success with a warning: the result stays 0 and the value
             // goes to the field of the new name.
             EXPECT_EQ(c->cg_maxit, 5);
             EXPECT_EQ(c->numthreads, 4);
             EXPECT_EQ(c->mip_opt_gap_abs, 0.5);
         },
         {"WARNING:  Option 'maxcgit' deprecated, please use 'cg_maxit'.\n",
          "WARNING:  Option 'par_numthreads' deprecated, please use 'numthreads'.\n",
          "WARNING:  Option 'mip_integral_gap_abs' deprecated, please use 'mip_opt_gap_abs'.\n"},
         {}},
        {"settings known only to files", "presolve_dbg 2\nsimplex_maxit 9\nlinsolver_inexact yes\n", 0,
         [](ZLV_context *c) {
             // The file spells this option presolve_dbg; the field's own name is refused in the
             // next case.
             EXPECT_EQ(c->presolve_debug, 2);
             EXPECT_EQ(c->simplex_maxit, 9);
             EXPECT_EQ(c->linsolver_inexact, 1);
         },
         {}, {}},
        {"presolve_debug is not a file name", "presolve_debug 1\n", -521, nullptr, {"unknown token 'presolve_debug'"},
         {}},
        {"a word stands for the value of its slot", "derivcheck_type central\nderivcheck_terminate always\n", 0,
         [](ZLV_context *c) {
             EXPECT_EQ(c->derivcheck_type, 2);
             EXPECT_EQ(c->derivcheck_terminate, 2);
         },
         {}, {}},
        {"legal values above the highest word load",
         "bar_feasible 4\nmip_branchrule 8\nmip_terminate 2\nmip_heuristic_lns 31\n", 0,
         [](ZLV_context *c) {
             // The upper limit belongs to the option and not to its list of words, so numbers that
             // no word stands for still load. The alias feasible has a limit of its own, 1,
             // although bar_feasible takes 4.
             EXPECT_EQ(c->bar_feasible, 4);
             EXPECT_EQ(c->mip_branchrule, 8);
             EXPECT_EQ(c->mip_terminate, 2);
             EXPECT_EQ(c->mip_heuristic_lns, 31);
         },
         {}, {}},
        {"the alias feasible keeps its own words", "feasible 2\n", -521, nullptr,
         {"finds value 2 for 'feasible' out of range (maximum is 1)"}, {}},
        {"no final newline and CRLF", "maxit 3\r\nalgorithm cg", 0,
         [](ZLV_context *c) {
             EXPECT_EQ(c->maxit, 3);
             // This line ends with the file and not with a newline, and it must be taken all the
             // same.
             EXPECT_EQ(c->algorithm, 2);
         },
         {}, {}},
        {"a refused line changes nothing and reading goes on", "maxit 3\nlmsize 101\nlmsize 20\n", -521,
         [](ZLV_context *c) {
             EXPECT_EQ(c->maxit, 3);
             // The last line is good and is stored, but the result still reports the refused line
             // before it.
             EXPECT_EQ(c->lmsize, 20);
         },
         {"finds value 101 for 'lmsize' out of range (maximum is 100), line 2\n"}, {}},
        {"string option without a value", "outname\n", -521, nullptr, {"Argument for outname missing, line 1\n"}, {}},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        // Every case gets its own output and context, so the defaults hold at its start and no
        // message of an earlier case can satisfy it. The output is declared before the context
        // that prints into it and outlives it.
        CapturedOutput caseOut;
        ZLV_context *fresh = newCapturingContext(&caseOut);
        EXPECT_EQ(ZLV_load_param_file(fresh, write(c.content).c_str()), c.rc);
        // A std::function made from nullptr is empty and tests false; calling it would throw.
        if (c.check) c.check(fresh);
        // Messages are searched as substrings, so a case may give just the telling part of a line.
        for (const auto &m : c.messages)
            EXPECT_NE(caseOut.text.find(m), std::string::npos) << m << "\nin:\n" << caseOut.text;
        for (const auto &m : c.absent) EXPECT_EQ(caseOut.text.find(m), std::string::npos) << m;
        ZLV_free(&fresh);
    }
}

// The reader splits the value into words and puts it together again, so two blanks, a tab and a
// blank between a and b come out as one blank.
TEST_F(OptionFileReader, OutdirJoinsWordsWithSingleBlanks)
{
    const std::string sub = dir.file("a b");
    // Created under the single-blank spelling, the name that the joined words must give.
    std::filesystem::create_directory(sub);
    EXPECT_EQ(load("outdir " + dir.path() + "/a  \t b\n"), 0);
    ASSERT_NE(ctx->outdir, nullptr);
    // The stored directory ends in a slash that the file did not contain.
    EXPECT_EQ(std::string(ctx->outdir), sub + "/");
}

TEST_F(OptionFileReader, OutmodeFileOpensTheLog)
{
    // The fixture's context captures its output through a callback, so this test needs a plain one
    // whose output may go to a log file.
    ZLV_context *plain = ZLV_new();
    ASSERT_NE(plain, nullptr);
    plain->outlev = 0; /* keep the test quiet until the log is open */
    // The level is 0 until the second line raises it, and nothing is logged at 0. Since no outname
    // is given, the log appears in outdir as zelvio.log.
    const std::string path = write("outdir " + dir.path() + "\noutlev 1\noutmode file\n");
    EXPECT_EQ(ZLV_load_param_file(plain, path.c_str()), 0);
    EXPECT_EQ(plain->outmode, 1);
    EXPECT_NE(plain->logFile, nullptr);
    ZLV_free(&plain);
    EXPECT_TRUE(std::filesystem::exists(dir.file("zelvio.log")));
}

// The reader follows the same rule as the by-id setters: the lines are skipped with a warning and
// the load still returns 0. With isNewApi set, the same line is stored and bfgs loads 2.
TEST_F(OptionFileReader, DerivativeModesAfterALegacyLoad)
{
    ctx->problemLoaded = 1;
    EXPECT_EQ(load("hessopt bfgs\ngradopt 2\n"), 0);
    EXPECT_EQ(ctx->hessopt, 0);
    EXPECT_EQ(ctx->gradopt, 1);
    EXPECT_NE(out.text.find("WARNING:  Cannot change 'hessopt' after calling ZLV_init_problem.\n"), std::string::npos);
    EXPECT_NE(out.text.find("WARNING:  Cannot change 'gradopt' after calling ZLV_init_problem.\n"), std::string::npos);
    ctx->isNewApi = 1;
    EXPECT_EQ(load("hessopt bfgs\n"), 0);
    EXPECT_EQ(ctx->hessopt, 2);
}

TEST_F(OptionFileReader, BlasOptionsClearTheLoadedFlag)
{
    ctx->blasLoaded = 1;
    EXPECT_EQ(load("blasoption dynamic\n"), 0);
    EXPECT_EQ(ctx->blasLoaded, 0);
    // The first load cleared the flag, so it is raised again to show that the library path clears
    // it independently.
    ctx->blasLoaded = 1;
    EXPECT_EQ(load("blasoptionlib /opt/lib/libblas.so\n"), 0);
    EXPECT_EQ(ctx->blasLoaded, 0);
    EXPECT_STREQ(ctx->blasoptionlib, "/opt/lib/libblas.so");
}

// Each way to fail has its own code: -505 for a file that cannot be opened, -515 for a call at the
// wrong time and -516 for a null context.
TEST_F(OptionFileReader, FileErrorsAndCallingRules)
{
    EXPECT_EQ(ZLV_load_param_file(ctx, dir.file("missing.opt").c_str()), -505);
    EXPECT_NE(out.text.find("ERROR: Zelvio could not open file '" + dir.file("missing.opt") + "' for input.\n"),
              std::string::npos);

    const std::string path = write("maxit 3\n");
    ctx->solving = 1;
    EXPECT_EQ(ZLV_load_param_file(ctx, path.c_str()), -515);
    EXPECT_NE(out.text.find("ERROR: Cannot call ZLV_load_param_file while solving.\n"), std::string::npos);
    ctx->solving = 0;
    ctx->dead = 1;
    // Emptied so that the next check sees the dead instance alone, which is refused without the
    // message that a solving one prints.
    out.text.clear();
    EXPECT_EQ(ZLV_load_param_file(ctx, path.c_str()), -515);
    EXPECT_EQ(out.text, "");
    ctx->dead = 0;
    EXPECT_EQ(ZLV_load_param_file(nullptr, path.c_str()), -516);
    // With both flags cleared, the ZV_ entry loads the very file that was refused above, so the
    // refusals came from the state and not from the content.
    EXPECT_EQ(ZV_load_param_file(ctx, path.c_str()), 0);
    EXPECT_EQ(ctx->maxit, 3);
}

/* A stream that hands out its text and then fails, as a disk or a network
 * file system can halfway through a file. */
struct FailingSource {
    std::string text;
    size_t at = 0;
};

// Read callback for fopencookie. It returns the number of bytes copied, and at the end of the text
// -1 instead of 0, because stdio takes 0 for a normal end of file and -1 for an error.
ssize_t readThenFail(void *cookie, char *buffer, size_t size)
{
    auto *source = static_cast<FailingSource *>(cookie);
    if (source->at >= source->text.size()) {
        errno = EIO;
        return -1;
    }
    // stdio may ask for less than the whole text, so the position is kept in at between calls. The
    // 21 bytes used below go out in one call if the buffer holds them, and the call after that
    // fails.
    const size_t n = std::min(size, source->text.size() - source->at);
    memcpy(buffer, source->text.data() + source->at, n);
    source->at += n;
    return static_cast<ssize_t>(n);
}

/* A directory opens for reading on this system but yields no data: it must
 * not pass for an empty option file. */
TEST_F(OptionFileReader, ReadFailuresAreNotEmptyFiles)
{
    EXPECT_EQ(ZLV_load_param_file(ctx, dir.path().c_str()), -505);
    EXPECT_NE(out.text.find("ERROR: Zelvio could not read file '" + dir.path() + "'.\n"), std::string::npos)
        << out.text;

    // On Linux opening a directory for reading succeeds and the error comes with the first read,
    // so checking fopen alone would not notice it.
    FILE *directory = fopen(dir.path().c_str(), "r");
    ASSERT_NE(directory, nullptr);
    // The 7 is a marker: the reader must set named to 0 even when it fails.
    int named = 7;
    EXPECT_EQ(ZLV_load_param_filep(ctx, directory, 0, &named), -505);
    EXPECT_EQ(named, 0);
    fclose(directory);

    /* The lines before the failure are taken (they were read), but the
     * result says the file was not read to its end. */
    FailingSource source{"maxit 3\nalgorithm cg\n"};
    // The stream keeps a pointer to source, which must therefore outlive it. Only reading is
    // supplied; the callbacks for writing, seeking and closing are null.
    FILE *failing = fopencookie(&source, "r", cookie_io_functions_t{readThenFail, nullptr, nullptr, nullptr});
    ASSERT_NE(failing, nullptr);
    EXPECT_EQ(ZLV_load_param_filep(ctx, failing, 0, &named), -505);
    fclose(failing);
    EXPECT_EQ(ctx->maxit, 3);
    EXPECT_EQ(ctx->algorithm, 2);
    /* The lock was released. */
    EXPECT_EQ(ZLV_set_int_param_by_name(ctx, "maxit", 4), 0);
}

// The stream version returns -1 for a refused line, and the good line before it is kept.
TEST_F(OptionFileReader, OpenFileReaderReportsRefusedLinesAsMinusOne)
{
    FILE *f = fopen(write("maxit 3\nnosuch 1\n").c_str(), "r");
    ASSERT_NE(f, nullptr);
    int named = 7;
    EXPECT_EQ(ZLV_load_param_filep(ctx, f, 0, &named), -1);
    EXPECT_EQ(named, 0);
    // The caller opened the stream and closes it; the reader leaves it open.
    fclose(f);
    EXPECT_EQ(ctx->maxit, 3);
    /* The mutex was released: another entry can take it. */
    EXPECT_EQ(ZLV_set_int_param_by_name(ctx, "maxit", 4), 0);
}

TEST(OptionFileTokens, TokenizerCutsAtSeparatorsAndComments)
{
    // The lines are char arrays and not literals, as the tokens come back as separate strings cut
    // out of the line. Leading blanks and the CRLF at the end produce no empty tokens.
    char line[] = " \talgorithm\t direct\r\n";
    const char *tokens[10];
    ASSERT_EQ(tokenizeOptionLine(line, tokens, 10), 2);
    EXPECT_STREQ(tokens[0], "algorithm");
    EXPECT_STREQ(tokens[1], "direct");

    // A # opens a comment only at the start of a token, so the one in /a#b stays and the one after
    // the blank ends the line.
    char comment[] = "outdir /a#b #rest of line";
    ASSERT_EQ(tokenizeOptionLine(comment, tokens, 10), 2);
    EXPECT_STREQ(tokens[1], "/a#b");

    char many[] = "a b c d e f g h i j k l";
    // Twelve words with room for ten give a count of 10, and k and l are dropped. This is why an
    // outname line with eleven words keeps nine of them: the option name takes the first place.
    EXPECT_EQ(tokenizeOptionLine(many, tokens, 10), 10);
    EXPECT_STREQ(tokens[9], "j");
}

} // namespace
