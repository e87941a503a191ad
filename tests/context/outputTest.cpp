/* The output routine, the log file, output files and the point log. */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "testSupport.h"

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

/* A print callback that records what it receives and answers 7, so that
 * the caller can see the callback's result come back. */
struct Sink {
    std::string text;
    int calls = 0;
    // The function is static so that its address fits a plain callback pointer. The object arrives
    // through userData, so a wrong user pointer shows up as a call on the wrong sink.
    static int callback(const char *message, void *userData)
    {
        auto *sink = static_cast<Sink *>(userData);
        sink->text += message;
        sink->calls++;
        return 7;
    }
};

bool fileExists(const std::string &path)
{
    struct stat st;
    // This is true for anything that exists under the path, directories included.
    return stat(path.c_str(), &st) == 0;
}

void writeText(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "w");
    // A failed ASSERT leaves only this helper, and the calling test goes on. It also requires the
    // function to return void.
    ASSERT_NE(f, nullptr);
    fputs(text.c_str(), f);
    fclose(f);
}

std::string replaceDir(std::string text, const std::string &dir)
{
    const std::string token = "{dir}";
    // Each search starts again from the front, so every token is replaced. This ends only as long
    // as the directory does not itself contain the token. With /tmp/a, "{dir}/missing" becomes
    // "/tmp/a/missing".
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token))
        text.replace(at, token.size(), dir);
    return text;
}

std::string withOutdir(ZLV_context *ctx, const std::string &dir)
{
    // The instance gets its own copy, because checkOutputDirectory may replace or drop the name.
    ctx->outdir = duplicateString(ctx, dir.c_str());
    checkOutputDirectory(ctx);
    // A null outdir stands for the current directory. It is turned into an empty string here
    // because a std::string must not be built from a null pointer.
    return ctx->outdir ? ctx->outdir : "";
}

// The temporary directory is known only at run time, so the expected text keeps the token and the
// test fills it in with replaceDir.
const char kNoDirWarning[] = "WARNING: Could not find outdir '{dir}/missing'.\n"
                             "         Unix error = ENOENT (no such entry).\n"
                             "         Output files will be in the current directory.\n";
const char kNotDirWarning[] = "WARNING: Could not find outdir '{dir}/plain'.\n"
                              "         Unix error = ENOTDIR (not a directory).\n"
                              "         Output files will be in the current directory.\n";

// One row sets up the output settings and states where a single message must end up. The three
// destinations (screen, log, callback) are judged independently, so a message that also reaches a
// wrong place fails the row.
struct RoutingCase {
    const char *what;
    int outlev, outmode, outappend;
    const char *outdir;   /* "{dir}" is a fresh temporary directory */
    const char *outname;  /* nullptr: the default name */
    bool useCallback;
    bool newApi;          /* callback user data from putsUserData, not userParams */
    bool longMessage;     /* 1,500 characters instead of a short line */
    const char *oldLog;   /* log contents before the log is opened; nullptr: no file */
    const char *warning;  /* printed by the outdir check before the message */
    bool toScreen;
    const char *logKept;  /* expected log prefix; nullptr: the log must not exist */
    bool toLog;
    int callbackChars;    /* -1: the callback must not be called */
    int result;
};

// The short message is "hello|42" with a newline, which gives the 9 characters expected from the
// callback. In the callback rows with outlev 2 the result is the sink's own 7, and both screen and
// log stay untouched whatever outmode says.
const RoutingCase kRoutingCases[] = {
    {"outlev 0 prints nothing", 0, 2, 0, "{dir}", nullptr, false, false, false, nullptr, "", false, nullptr, false, -1, 0},
    {"outlev 0 reaches no callback", 0, 0, 0, "{dir}", nullptr, true, false, false, nullptr, "", false, nullptr, false, -1, 0},
    {"screen", 2, 0, 0, "{dir}", nullptr, false, false, false, nullptr, "", true, nullptr, false, -1, 0},
    {"file", 2, 1, 0, "{dir}", nullptr, false, false, false, nullptr, "", false, "", true, -1, 0},
    {"both", 2, 2, 0, "{dir}", nullptr, false, false, false, nullptr, "", true, "", true, -1, 0},
    {"long text reaches screen and log whole", 2, 2, 0, "{dir}", nullptr, false, false, true, nullptr, "", true, "", true, -1, 0},
    {"callback gets the first 1024 characters", 2, 2, 0, "{dir}", nullptr, true, false, true, nullptr, "", false, nullptr, false, 1024, 7},
    {"callback with file mode opens no log", 2, 1, 0, "{dir}", nullptr, true, false, false, nullptr, "", false, nullptr, false, 9, 7},
    {"new-API callback gets putsUserData", 2, 0, 0, "{dir}", nullptr, true, true, false, nullptr, "", false, nullptr, false, 9, 7},
    {"outappend 1 appends", 2, 1, 1, "{dir}", nullptr, false, false, false, "old\n", "", false, "old\n", true, -1, 0},
    {"outappend 0 truncates", 2, 1, 0, "{dir}", nullptr, false, false, false, "old\n", "", false, "", true, -1, 0},
    {"outname names the log", 2, 1, 0, "{dir}", "run.log", false, false, false, nullptr, "", false, "", true, -1, 0},
    {"missing outdir warns", 2, 0, 0, "{dir}/missing", nullptr, false, false, false, nullptr, kNoDirWarning, true, nullptr, false, -1, 0},
    {"outdir naming a file warns", 2, 0, 0, "{dir}/plain", nullptr, false, false, false, nullptr, kNotDirWarning, true, nullptr, false, -1, 0},
};

} // namespace

TEST(Output, PrintMessageRouting)
{
    for (const RoutingCase &c : kRoutingCases) {
        SCOPED_TRACE(c.what);
        // Each row gets a fresh directory, so no log from an earlier row can satisfy or upset its
        // checks.
        TempDir dir;
        // This regular file is what the row with outdir "{dir}/plain" points at, to trigger the
        // not-a-directory warning.
        writeText(dir.file("plain"), "not a directory\n");
        const std::string logName = c.outname ? c.outname : "zelvio.log";
        if (c.oldLog) writeText(dir.file(logName), c.oldLog);

        // The decoy is stored in the user pointer that must not be used for the row's API kind.
        // Any call that lands there exposes a mix-up of putsUserData and userParams.
        Sink sink, decoy;
        ZLV_context *ctx = ZLV_new();
        ASSERT_NE(ctx, nullptr);
        ctx->outlev = 2; /* the outdir warning is printed at a visible level */
        ctx->outmode = 0;
        if (c.useCallback) {
            ctx->isNewApi = c.newApi ? 1 : 0;
            ctx->putsUserData = c.newApi ? &sink : &decoy;
            ctx->userParams = c.newApi ? &decoy : &sink;
            ASSERT_EQ(ZLV_set_puts_callback(ctx, &Sink::callback), 0);
        }

        // Capturing starts before the directory is checked, because the outdir warning goes to the
        // screen and belongs to the expected text.
        CaptureStdout();
        withOutdir(ctx, replaceDir(c.outdir, dir.path()));
        if (c.outname) ctx->outname = duplicateString(ctx, c.outname);
        // The row's own settings are applied only after the directory check, and before
        // openLogFile, which needs them to decide whether to open a log and whether to append.
        ctx->outlev = c.outlev;
        ctx->outmode = c.outmode;
        ctx->outappend = c.outappend;
        openLogFile(ctx);
        const std::string body = c.longMessage ? std::string(1500, 'x') : std::string("hello");
        const int result = printMessage(ctx, "%s|%d\n", body.c_str(), 42);
        const std::string screen = GetCapturedStdout();
        // The log is closed before it is read, so that buffered text has reached the file.
        closeLogFile(ctx);
        const std::string text = body + "|42\n";

        EXPECT_EQ(result, c.result);
        // The warning comes first and the message second, the order in which they were printed.
        EXPECT_EQ(screen, replaceDir(c.warning, dir.path()) + (c.toScreen ? text : ""));
        if (c.logKept) {
            ASSERT_TRUE(fileExists(dir.file(logName)));
            EXPECT_EQ(readFile(dir.file(logName)), std::string(c.logKept) + (c.toLog ? text : ""));
        } else if (!c.oldLog) {
            EXPECT_FALSE(fileExists(dir.file(logName)));
        }
        if (c.callbackChars < 0) {
            EXPECT_EQ(sink.calls, 0);
        } else {
            EXPECT_EQ(sink.calls, 1);
            // For the long case the text is 1500 + 4 = 1504 characters, and the callback must see
            // exactly the first 1024 in one call, without the ending.
            EXPECT_EQ(sink.text, text.substr(0, static_cast<size_t>(c.callbackChars)));
        }
        EXPECT_EQ(decoy.calls, 0);
        EXPECT_EQ(ZLV_free(&ctx), 0);
    }
}

TEST(Output, CheckOutputDirectoryNormalisesTheName)
{
    TempDir dir;
    // Both spellings of the current directory reduce to nothing, while a real directory ends in
    // exactly one slash whether or not it was given with one. File names can then be appended
    // directly.
    struct {
        std::string given, expected;
    } cases[] = {
        {".", ""},
        {"./", ""},
        {dir.path(), dir.path() + "/"},
        {dir.path() + "/", dir.path() + "/"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.given);
        CapturedOutput out;
        ZLV_context *ctx = newCapturingContext(&out);
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(withOutdir(ctx, c.given), c.expected);
        // withOutdir returns an empty string both for a null and for an empty name, so the null
        // pointer has to be checked separately.
        EXPECT_EQ(c.expected.empty(), ctx->outdir == nullptr);
        EXPECT_EQ(out.text, "");
        ZLV_free(&ctx);
    }
}

/* A callback present when the log would have opened, then removed: file
 * mode sends text nowhere until the log is opened again. */
TEST(Output, RemovedCallbackLeavesFileModeSilentUntilLogOpens)
{
    TempDir dir;
    Sink sink;
    // With a callback installed from the start, openLogFile leaves logFile null even though
    // outmode asks for a file.
    ZLV_context *ctx = ZLV_new_puts(&Sink::callback, &sink);
    ASSERT_NE(ctx, nullptr);
    withOutdir(ctx, dir.path());
    ctx->outmode = 1;
    openLogFile(ctx);
    EXPECT_EQ(ctx->logFile, nullptr);
    EXPECT_EQ(ZLV_set_puts_callback(ctx, nullptr), 0);

    CaptureStdout();
    // The callback is gone and no log is open, so in file mode the text is dropped and the result
    // is 0. It must not spill onto the screen.
    EXPECT_EQ(printMessage(ctx, "lost\n"), 0);
    // Opening again without a callback now creates the log, so only the second message is found in
    // it.
    openLogFile(ctx);
    printMessage(ctx, "kept\n");
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(sink.calls, 0);
    closeLogFile(ctx);
    EXPECT_EQ(readFile(dir.file("zelvio.log")), "kept\n");
    EXPECT_EQ(ZLV_free(&ctx), 0);

    // The setter checks its handle like the other entries and names itself in the message.
    CaptureStderr();
    EXPECT_EQ(ZLV_set_puts_callback(nullptr, &Sink::callback), ZLV_RC_BAD_CONTEXT);
    EXPECT_EQ(GetCapturedStderr(), "Fatal: ZLV_set_puts_callback() passed NULL for zelvio context pointer.\n");
}

/* A log that cannot be created falls back to the screen; names with
 * conversion characters are printed literally on the way. */
TEST(Output, UnopenableLogFallsBackToScreen)
{
    TempDir dir;
    ZLV_context *ctx = ZLV_new();
    ASSERT_NE(ctx, nullptr);
    const std::string outdir = withOutdir(ctx, dir.path());
    // The subdirectory does not exist, so the file cannot be created. The name would do harm if it
    // were ever used as a format: %s would read and %n would write through arguments that were
    // never passed.
    ctx->outname = duplicateString(ctx, "nosuchdir/%s%n.log");
    ctx->outmode = 2;

    CaptureStderr();
    // The path is reported in full by the failed open, and the warning after it repeats only the
    // name as the user gave it.
    openLogFile(ctx);
    EXPECT_EQ(GetCapturedStderr(), "Error opening " + outdir + "nosuchdir/%s%n.log.\n"
                                   "WARNING: Could not open file nosuchdir/%s%n.log.\n"
                                   "         Output will be sent to the screen (outmode=0).\n");
    // The mode is changed in the instance itself, from 2 to 0, so later messages go to the screen
    // without another attempt to open the log.
    EXPECT_EQ(ctx->outmode, 0);
    EXPECT_EQ(ctx->logFile, nullptr);
    CaptureStdout();
    printMessage(ctx, "still here\n");
    EXPECT_EQ(GetCapturedStdout(), "still here\n");

    /* Without outname the warning names the default log. */
    freeCharArray(&ctx->outname);
    // The old names are released before the new one is stored, since duplicateString allocates a
    // fresh copy.
    freeCharArray(&ctx->outdir);
    // The missing directory is set directly, because checkOutputDirectory would warn and fall back
    // to the current directory, and the open would then not fail.
    ctx->outdir = duplicateString(ctx, (dir.path() + "/nosuchdir/").c_str());
    ctx->outmode = 1;
    CaptureStderr();
    openLogFile(ctx);
    EXPECT_EQ(GetCapturedStderr(), "Error opening " + dir.path() + "/nosuchdir/zelvio.log.\n"
                                   "WARNING: Could not open file zelvio.log.\n"
                                   "         Output will be sent to the screen (outmode=0).\n");
    EXPECT_EQ(ZLV_free(&ctx), 0);
}

TEST(Output, OpenOutputFileTakesLongDirectoriesAndLiteralNames)
{
    TempDir dir;
    ZLV_context *ctx = ZLV_new();
    ASSERT_NE(ctx, nullptr);

    /* About 3.5 KB of directory that still names the temporary directory. */
    std::string longDir = dir.path() + "/";
    while (longDir.size() < 3500) longDir += "./";
    // Every "./" leaves the meaning of the path unchanged, so a name of about 3500 characters
    // still leads to the temporary directory. A path cut short in a small buffer would miss the
    // file.
    ctx->outdir = duplicateString(ctx, longDir.c_str());
    FILE *f = openOutputFile(ctx, "odd%s%n.txt", 0, 0);
    ASSERT_NE(f, nullptr);
    fputs("data\n", f);
    fclose(f);
    // Reading the file back under its literal name proves that the conversion characters were not
    // interpreted.
    EXPECT_EQ(readFile(dir.file("odd%s%n.txt")), "data\n");

    /* Longer than any path the system accepts: refused, reported whole. */
    std::string hugeDir = dir.path() + "/";
    while (hugeDir.size() < 12000) hugeDir += "./";
    freeCharArray(&ctx->outdir);
    ctx->outdir = duplicateString(ctx, hugeDir.c_str());
    CaptureStderr();
    EXPECT_EQ(openOutputFile(ctx, "x%s.txt", 0, 0), nullptr);
    // The expected message holds all of the 12,000 or so characters, so a message cut to a fixed
    // length would fail.
    EXPECT_EQ(GetCapturedStderr(), "Error opening " + hugeDir + "x%s.txt.\n");

    /* No directory: the name alone, relative to the current directory. */
    freeCharArray(&ctx->outdir);
    // With outdir null nothing may be put in front of the name, not even a slash, and the message
    // shows the path that was tried.
    CaptureStderr();
    EXPECT_EQ(openOutputFile(ctx, "no-such-dir-here/a.txt", 0, 1), nullptr);
    EXPECT_EQ(GetCapturedStderr(), "Error opening no-such-dir-here/a.txt.\n");
    EXPECT_EQ(ZLV_free(&ctx), 0);
}

TEST(Output, OpenOutputFileModesAndDebugSeparator)
{
    const std::string rule = "\n" + std::string(70, '=') + "\n";
    // With followOutappend 1 the instance's outappend decides and the append argument is ignored;
    // with 0 it is the reverse. The first four rows set the two against each other to show this.
    // The separator needs both appending and a debug log name, and "zdbg" alone does not count as
    // one.
    struct {
        const char *name;
        int followOutappend, append, outappend;
        bool appends, separated;
    } cases[] = {
        {"zdbg_barrier.log", 1, 0, 1, true, true},
        {"zdbg_barrier.log", 1, 1, 0, false, false},
        {"zdbg_barrier.log", 0, 1, 0, true, true},
        {"zdbg_barrier.log", 0, 0, 1, false, false},
        {"plain.log", 1, 0, 1, true, false},
        {"zdbg", 0, 1, 0, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " follow=" + std::to_string(c.followOutappend) +
                     " append=" + std::to_string(c.append) + " outappend=" + std::to_string(c.outappend));
        TempDir dir;
        ZLV_context *ctx = ZLV_new();
        ASSERT_NE(ctx, nullptr);
        withOutdir(ctx, dir.path());
        ctx->outappend = c.outappend;
        // Two runs are needed to tell the modes apart: appending keeps both texts, truncating
        // keeps only the second.
        for (const char *run : {"run1\n", "run2\n"}) {
            FILE *f = openOutputFile(ctx, c.name, c.followOutappend, c.append);
            ASSERT_NE(f, nullptr);
            fputs(run, f);
            fclose(f);
        }
        const std::string sep = c.separated ? rule : "";
        // The separator stands before each run, including the first one in a new file.
        EXPECT_EQ(readFile(dir.file(c.name)), c.appends ? sep + "run1\n" + sep + "run2\n" : "run2\n");
        EXPECT_EQ(ZLV_free(&ctx), 0);
    }
}

// The fixture lends its own arrays to an instance as the current point, so a test only picks the
// newpoint mode, writes points with writeAt and compares the file with log(). Warnings are
// collected in out, because the instance prints through a capturing callback.
class NewPointTest : public testing::Test {
protected:
    void SetUp() override
    {
        ctx = newCapturingContext(&out);
        ASSERT_NE(ctx, nullptr);
        withOutdir(ctx, dir.path());
        ctx->outappend = 1; /* must play no part */
        ctx->app_n = 2;
        ctx->app_m = 1;
        ctx->app_x = x;
        ctx->app_lambda = lambda;
    }
    void TearDown() override
    {
        // The arrays and names belong to the fixture or to the test body, so they are detached
        // before the release. Otherwise the instance would be left holding pointers to memory it
        // did not allocate.
        ctx->app_x = nullptr;
        ctx->app_lambda = nullptr;
        ctx->varNames = nullptr;
        ZLV_free(&ctx);
    }
    void writeAt(int iter, double obj)
    {
        ctx->numIters = iter;
        ctx->app_obj = obj;
        // The first variable follows the iteration number, so each block in the file shows which
        // point it came from, while the second stays at -2.5.
        x[0] = iter;
        writeNewPoint(ctx);
    }
    std::string log() { return readFile(dir.file("zelvio_newpoint.log")); }

    TempDir dir;
    CapturedOutput out;
    ZLV_context *ctx = nullptr;
    double x[2] = {0.0, -2.5};
    // There are app_n + app_m = 2 + 1 = 3 multipliers, which is why the point log runs up to L[2].
    double lambda[3] = {1.0, 0.0, 3.25};
};

// This is the block for writeAt(1, 1.5). Numbers have 11 decimals and fill 19 columns, so a minus
// sign takes the place of one leading blank.
const char kBlock1[] = "Iter=1, obj=  1.50000000000e+00\n"
                       "X[0]=  1.00000000000e+00\n"
                       "X[1]= -2.50000000000e+00\n"
                       "L[0]=  1.00000000000e+00\n"
                       "L[1]=  0.00000000000e+00\n"
                       "L[2]=  3.25000000000e+00\n";

TEST_F(NewPointTest, SaveOneKeepsOnlyTheLatestPoint)
{
    ctx->newpoint = 1;
    writeAt(0, 9.0);
    writeAt(1, 1.5);
    // The second point replaces the first although outappend is 1, and this mode writes no header
    // line.
    EXPECT_EQ(log(), kBlock1);
}

TEST_F(NewPointTest, SaveAllAppendsWithHeaderAtIterationZero)
{
    // In this mode points accumulate, and every iteration 0 writes the header again, so a second
    // solve in the same file can be told from the first.
    ctx->newpoint = 2;
    writeAt(0, 9.0);
    writeAt(1, 1.5);
    writeAt(0, 9.0); /* a second solve */
    const std::string block0 = "Iter=0, obj=  9.00000000000e+00\n"
                               "X[0]=  0.00000000000e+00\n"
                               "X[1]= -2.50000000000e+00\n"
                               "L[0]=  1.00000000000e+00\n"
                               "L[1]=  0.00000000000e+00\n"
                               "L[2]=  3.25000000000e+00\n";
    const std::string header = "Zelvio 13.1.0, n=2, m=1\n";
    EXPECT_EQ(log(), header + block0 + kBlock1 + header + block0);
}

TEST_F(NewPointTest, UnnamedVariableAmongNamedOnesIsWrittenByIndex)
{
    char a[] = "alpha";
    // A null entry means that the variable has no name, and it must be written as X[0] rather than
    // passed to the formatting as a string.
    char *names[] = {nullptr, a};
    ctx->varNames = names;
    ctx->newpoint = 1;
    writeAt(1, 1.5);
    // Names are right-aligned in 15 columns: ten blanks and the five letters of alpha. The index
    // form is not padded.
    EXPECT_NE(log().find("X[0]=  1.00000000000e+00\n          alpha= -2.50000000000e+00\n"), std::string::npos);
}

TEST_F(NewPointTest, NamedVariablesAndUnwritableLog)
{
    // The second name consists of conversion characters and must appear in the file as it is,
    // padded by 11 blanks to the same 15 columns.
    char a[] = "alpha", b[] = "%s%n";
    char *names[] = {a, b};
    ctx->varNames = names;
    ctx->newpoint = 1;
    writeAt(1, 1.5);
    EXPECT_EQ(log(), "Iter=1, obj=  1.50000000000e+00\n"
                     "          alpha=  1.00000000000e+00\n"
                     "           %s%n= -2.50000000000e+00\n"
                     "L[0]=  1.00000000000e+00\n"
                     "L[1]=  0.00000000000e+00\n"
                     "L[2]=  3.25000000000e+00\n");

    /* The warning comes once, at iteration 0. */
    freeCharArray(&ctx->outdir);
    // Nothing exists under this directory, so both writes below fail to open the file.
    ctx->outdir = duplicateString(ctx, (dir.path() + "/gone/").c_str());
    CaptureStderr();
    writeAt(0, 1.0);
    writeAt(1, 1.0);
    // The open error on stderr is captured only to keep it out of the test's output. What counts
    // is the callback text, which must hold one warning for the two failed writes.
    GetCapturedStderr();
    EXPECT_EQ(out.text, "WARNING: Could not open 'zelvio_newpoint.log' for writing\n");
}
