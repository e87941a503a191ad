/* Set-up and release of the BLAS back-end, and the choice of back-end that
 * every facade call makes. */
#include "blasTestBackends.h"
#include "context/zlvOutput.h"

using namespace blastest;

namespace {

// Exercises the life of the dynamically loaded BLAS table: opening a library, resolving its
// entries, falling back when something is missing, and release. Each test gets a fresh instance
// whose printed text lands in a capture buffer, so warnings can be compared exactly. The usual
// path is to store a library name, which clears blasLoaded, run the set-up, then inspect
// blasoption and blasTable. Which back-end served a facade call is told by the plug-in's own call
// counter, read before and after the call. Tests that reuse an instance must clear blasLoaded
// before the set-up runs again.
class BlasLoad : public ::testing::Test {
protected:
    void SetUp() override { ctx = newCapturingContext(&out); }
    void TearDown() override { freeInstance(ctx); }

    /* Runs the set-up with blasoption 2 and the given library text. */
    void loadLibrary(const std::string &name, int debug = 0)
    {
        // Set on each call because a failed load leaves blasoption at 0, and a test may load
        // several names in a row.
        ctx->blasoption = 2;
        ctx->debug = debug;
        setLibrary(ctx, name);
        setUpBackend(ctx);
        // Debug output and call counting are wanted for the set-up only; later facade calls in a
        // test start with debug off.
        ctx->debug = 0;
    }

    ZLV_context *ctx = nullptr;
    CapturedOutput out;
};

const char kChanging0[] = "         Changing blasoption to 0.\n";

TEST_F(BlasLoad, CompletePlugInServesEveryRoutineButIdamax)
{
    loadLibrary(pluginPath("libzv_testblas.so"));
    EXPECT_EQ(out.text, "");
    EXPECT_EQ(ctx->blasoption, 2);
    EXPECT_EQ(ctx->blasLoaded, 1);
    ASSERT_NE(ctx->blasTable, nullptr);
    const ZLV_blas_table &t = *ctx->blasTable;
    const bool present[] = {t.handle != nullptr, t.dasum != nullptr, t.daxpy != nullptr,
                            t.dcopy != nullptr,  t.ddot != nullptr,  t.dnrm2 != nullptr,
                            t.dscal != nullptr,  t.dswap != nullptr, t.idamax != nullptr,
                            t.dgemv != nullptr,  t.dtpsv != nullptr, t.dtrmv != nullptr,
                            t.dger != nullptr,   t.dspmv != nullptr, t.dsbmv != nullptr,
                            t.dgemm != nullptr,  t.dtrmm != nullptr, t.dtrsm != nullptr,
                            t.dsyrk != nullptr};
    // The failing entry is reported by its position in the list above, counting from 0 for the
    // handle; 8, for example, is idamax.
    for (size_t i = 0; i < sizeof present / sizeof present[0]; i++)
        EXPECT_TRUE(present[i]) << "entry " << i;

    const std::vector<double> x = {1, 2, 3};
    const int before = pluginCalls(ctx);
    // 1 + 4 + 9 = 14, and the counter moves by one, so the plug-in computed it.
    EXPECT_EQ(zlvDdot(ctx, 3, x.data(), 1, x.data(), 1), 14.0);
    EXPECT_EQ(pluginCalls(ctx), before + 1);
    // The result is a zero-based index: the largest entry, 3, sits at position 2. The counter then
    // stays put although the table does hold an idamax entry, so this routine does not go through
    // the table.
    EXPECT_EQ(zlvIdamax(ctx, 3, x.data(), 1), 2);
    EXPECT_EQ(pluginCalls(ctx), before + 1);
}

TEST_F(BlasLoad, ReleasingTheInstanceClosesTheLoadedLibrary)
{
    loadLibrary(pluginPath("libzv_testblas.so"));
    ASSERT_NE(ctx->blasTable, nullptr);
    /* The table and the library go with the instance; the sanitizer build
     * reports the table as a leak otherwise. */
    EXPECT_EQ(ZLV_free(&ctx), 0);
    // The null pointer also matters to TearDown, which returns early on it instead of releasing
    // the instance twice.
    EXPECT_EQ(ctx, nullptr);
}

TEST_F(BlasLoad, MissingOptionalEntryIsSilent)
{
    // Debug level 2 prints a "failed to find" line for a missing required entry, so silence at
    // this level shows that idamax is treated as optional.
    loadLibrary(pluginPath("libzv_noidamax.so"), 2);
    EXPECT_EQ(out.text.find("WARNING"), std::string::npos) << out.text;
    EXPECT_EQ(out.text.find("failed to find"), std::string::npos) << out.text;
    EXPECT_EQ(ctx->blasoption, 2);
    EXPECT_EQ(ctx->blasTable->idamax, nullptr);
    EXPECT_NE(ctx->blasTable->dgemm, nullptr);
    EXPECT_NE(ctx->blasTable->dsyrk, nullptr);
}

TEST_F(BlasLoad, MissingRequiredEntryFallsBackForThatRoutineOnly)
{
    const std::string lib = pluginPath("libzv_nodgemm.so");
    loadLibrary(lib, 2);
    // Compared message by message, which fixes the order too: the missing entry is named before
    // the summary warning.
    EXPECT_EQ(out.messages,
              (std::vector<std::string>{
                  "--- Debug: dynamically loading library '" + lib + "'\n",
                  "--- Debug: loaded '" + lib + "'\n",
                  "--- Debug: failed to find 'ZV_dgemm' in '" + lib + "'\n",
                  "WARNING: Failed to load all BLAS functions in library '" + lib + "'.\n",
                  "         Missing BLAS functions will use Zelvio internal BLAS.\n",
              }));
    EXPECT_EQ(ctx->blasoption, 2);
    EXPECT_EQ(ctx->blasTable->dgemm, nullptr);

    const int two = 2;
    const double one = 1.0, zero = 0.0;
    // Read by columns this is [1 2; 3 4], whose square is [7 10; 15 22], stored as 7, 15, 10, 22.
    const std::vector<double> A = {1, 3, 2, 4};
    std::vector<double> C(4, 0.0);
    const int before = pluginCalls(ctx);
    zlvDgemm(ctx, 1, 1, &two, &two, &two, &one, A.data(), &two, A.data(), &two, &zero, C.data(), &two);
    EXPECT_EQ(C, (std::vector<double>{7, 15, 10, 22}));
    EXPECT_EQ(pluginCalls(ctx), before);
    // A routine the library does have still goes to the plug-in, so the fallback is decided for
    // each routine and not for the whole table.
    zlvDsyrk(ctx, 1, 1, &two, &two, &one, A.data(), &two, &zero, C.data(), &two);
    EXPECT_EQ(pluginCalls(ctx), before + 1);
}

TEST_F(BlasLoad, MissingRequiredEntryWarnsWithoutDebugLines)
{
    const std::string lib = pluginPath("libzv_nodgemm.so");
    loadLibrary(lib);
    EXPECT_EQ(out.text, "WARNING: Failed to load all BLAS functions in library '" + lib +
                            "'.\n         Missing BLAS functions will use Zelvio internal BLAS.\n");
}

TEST_F(BlasLoad, UnopenableLibraryChangesOptionToZero)
{
    TempDir dir;
    const std::string lib = dir.file("no-such-blas.so");
    loadLibrary(lib, 2);
    // An assertion rather than an expectation, because the lines below index the four messages.
    ASSERT_EQ(out.messages.size(), 4u) << out.text;
    EXPECT_EQ(out.messages[0], "--- Debug: dynamically loading library '" + lib + "'\n");
    // rfind with start 0 is a prefix test. The rest of the line is the dynamic loader's wording,
    // so only the library name is looked for in it.
    EXPECT_EQ(out.messages[1].rfind("--- Debug: dlerror(): ", 0), 0u);
    EXPECT_NE(out.messages[1].find("no-such-blas.so"), std::string::npos);
    EXPECT_EQ(out.messages[2], "WARNING: Failed to load BLAS library '" + lib + "'.\n");
    EXPECT_EQ(out.messages[3], kChanging0);
    EXPECT_EQ(ctx->blasoption, 0);
    EXPECT_EQ(ctx->blasLoaded, 1);

    /* The set-up runs once: a second call prints nothing. */
    out.text.clear();
    // blasLoaded is deliberately left at 1. If the set-up ran again, option 2 with the same bad
    // name would print the warnings a second time.
    ctx->blasoption = 2;
    setUpBackend(ctx);
    EXPECT_EQ(out.text, "");
}

/* The name is bounded: one character over the limit is refused even though
 * the file it names exists (extra slashes keep the path valid). */
TEST_F(BlasLoad, OverLongNameIsRefused)
{
    const std::string dir = pluginPath("");
    auto padded = [&](size_t length) {
        const std::string file = "libzv_testblas.so";
        // The slashes fill the gap between directory and file so that the whole path has exactly
        // the requested length. That length must be at least the two parts together, since the
        // subtraction is unsigned.
        return dir + std::string(length - dir.size() - file.size(), '/') + file;
    };
    const std::string atLimit = padded(ZLV_BLAS_LIBNAME_MAX);
    loadLibrary(atLimit);
    EXPECT_EQ(out.text, "");
    EXPECT_EQ(ctx->blasoption, 2);
    EXPECT_NE(ctx->blasTable->dgemm, nullptr);

    out.text.clear();
    const std::string over = padded(ZLV_BLAS_LIBNAME_MAX + 1);
    loadLibrary(over);
    /* The print callback receives at most its buffer's worth of the line. */
    const std::string warning = "WARNING: Failed to load BLAS library '" + over + "'.\n";
    // When the warning is longer than the buffer its tail, newline included, is cut off, and the
    // next message follows directly. A shorter warning is left whole by substr.
    EXPECT_EQ(out.text, warning.substr(0, ZLV_PRINT_BUFFER_SIZE) + kChanging0);
    EXPECT_EQ(ctx->blasoption, 0);
    ASSERT_NE(ctx->blasTable, nullptr);
    // The table exists but has no handle, so the library loaded at the limit above is no longer
    // attached.
    EXPECT_EQ(ctx->blasTable->handle, nullptr);

    out.text.clear();
    loadLibrary(std::string(100000, 'x'));
    EXPECT_EQ(ctx->blasoption, 0);
    EXPECT_NE(out.text.find("WARNING: Failed to load BLAS library 'xxxx"), std::string::npos);
}

TEST_F(BlasLoad, LibraryNotSpecified)
{
    // The cast gives both list elements the same type; a bare nullptr beside a string literal
    // would not deduce.
    for (const char *text : {static_cast<const char *>(nullptr), ""}) {
        out.text.clear();
        ctx->blasoption = 2;
        freeCharArray(&ctx->blasoptionlib);
        if (text != nullptr) ctx->blasoptionlib = duplicateString(ctx, text);
        // Cleared by hand because setLibrary takes a std::string and cannot express the null case;
        // without it the second pass would skip the set-up.
        ctx->blasLoaded = 0;
        setUpBackend(ctx);
        EXPECT_EQ(out.text, std::string("WARNING: Option blasoption=2 but blasoptionlib not specified.\n") + kChanging0);
        EXPECT_EQ(ctx->blasoption, 0);
        ASSERT_NE(ctx->blasTable, nullptr); /* the empty table stays until released */
        EXPECT_EQ(ctx->blasTable->handle, nullptr);
    }
    freeBlasLibrary(&ctx->blasTable);
    EXPECT_EQ(ctx->blasTable, nullptr);
    freeBlasLibrary(&ctx->blasTable); /* nothing left: harmless */
}

TEST_F(BlasLoad, UnavailableBackEndsAreRepaired)
{
    // Each row gives the option requested, the option left after the set-up and the exact text
    // printed. An empty text means the option is accepted as it is.
    struct Row {
        int option, after;
        std::string text;
    } rows[] = {
        {4, 1, "WARNING: Apple Accelerate not available on this platform (blasoption=4).\n"
               "         Changing blasoption to 1.\n"},
        {9, 0, "WARNING: CUBLAS not available on this platform (blasoption=9).\n"
               "         Changing blasoption to 0.\n"},
        {3, 3, ""},
        {1, 1, ""},
        {0, 0, ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.option);
        out.text.clear();
        ctx->blasoption = r.option;
        ctx->blasLoaded = 0;
        setUpBackend(ctx);
        EXPECT_EQ(out.text, r.text);
        EXPECT_EQ(ctx->blasoption, r.after);
        // None of these options opens a library, so no table is created, not even an empty one.
        EXPECT_EQ(ctx->blasTable, nullptr);
    }
}

TEST_F(BlasLoad, NewLibraryNameReplacesTheEarlierLibrary)
{
    loadLibrary(pluginPath("libzv_testblas.so"));
    ASSERT_EQ(ctx->blasoption, 2) << out.text;
    EXPECT_NE(ctx->blasTable->dgemm, nullptr);

    /* Until the next set-up every call takes the own loops. */
    setLibrary(ctx, pluginPath("libzv_nodgemm.so"));
    const std::vector<double> x = {1, 2};
    // The earlier table is still attached here, so its counter can be read; only blasLoaded has
    // gone back to 0.
    const int before = pluginCalls(ctx);
    zlvDdot(ctx, 2, x.data(), 1, x.data(), 1);
    EXPECT_EQ(pluginCalls(ctx), before);

    setUpBackend(ctx);
    ASSERT_NE(ctx->blasTable, nullptr);
    EXPECT_NE(ctx->blasTable->handle, nullptr);
    // The first library had dgemm and the second lacks it, so a null entry proves that the table
    // was rebuilt and not kept.
    EXPECT_EQ(ctx->blasTable->dgemm, nullptr);
    EXPECT_NE(out.text.find("libzv_nodgemm.so"), std::string::npos);
}

/* The option is read on every call; the set-up is not repeated. */
TEST_F(BlasLoad, DispatchFollowsTheCurrentOption)
{
    loadLibrary(pluginPath("libzv_testblas.so"));
    ASSERT_EQ(ctx->blasoption, 2) << out.text;
    const std::vector<double> x = {1, 2, 3};
    std::vector<double> y = {1, 1, 1};
    // Holds the expected count: it is incremented in the check wherever the plug-in should have
    // served the call, and left alone elsewhere.
    int calls = pluginCalls(ctx);

    ctx->blasoption = 4; /* scaling goes on to the table, the rest to the linked CBLAS */
    zlvDscal(ctx, 3, 2.0, y.data(), 1);
    EXPECT_EQ(pluginCalls(ctx), ++calls);
    zlvDscal64(ctx, 3, 2.0, y.data(), 1);
    EXPECT_EQ(pluginCalls(ctx), ++calls);
    // The two scalings took y from 1 to 2 to 4, so the product is 4 * (1 + 2 + 3) = 24.
    EXPECT_EQ(zlvDdot(ctx, 3, x.data(), 1, y.data(), 1), 24.0);
    EXPECT_EQ(pluginCalls(ctx), calls);

    ctx->blasoption = 3; /* any other value reaches the table this set-up built */
    zlvDdot(ctx, 3, x.data(), 1, y.data(), 1);
    EXPECT_EQ(pluginCalls(ctx), ++calls);

    ctx->blasoption = 1;
    zlvDscal(ctx, 3, 0.5, y.data(), 1);
    EXPECT_EQ(pluginCalls(ctx), calls);
    // 4 * 0.5 = 2: the scaling took place, yet the counter did not move, so the linked library did
    // it.
    EXPECT_EQ(y, (std::vector<double>{2, 2, 2}));

    ctx->blasoption = 0;
    zlvDdot(ctx, 3, x.data(), 1, y.data(), 1);
    EXPECT_EQ(pluginCalls(ctx), calls);
    EXPECT_EQ(out.text, "");
}

/* Before the first set-up even blasoption 1 runs the own loops, whose
 * argument tests print; afterwards the linked library judges arguments. */
TEST_F(BlasLoad, OwnLoopsUntilTheFirstSetUp)
{
    ctx->blasoption = 1;
    const int two = 2, one = 1, neg = -1;
    const double a1 = 1.0, b0 = 0.0;
    std::vector<double> v(8, 1.0);
    // The order -1 is the fourth argument after the context, which is the 4 in the message.
    zlvDtrmv(ctx, 1, 1, 2, &neg, v.data(), &two, v.data(), &one);
    EXPECT_EQ(out.text, "WARNING:  Bad parameter for dtrmv: 4\n");

    setUpBackend(ctx);
    out.text.clear();
    testing::internal::CaptureStderr(); /* the library's own complaint */
    zlvDtrmv(ctx, 1, 1, 2, &neg, v.data(), &two, v.data(), &one);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.text, "");
    // Neither refused call may have touched the data; the product below also relies on these ones.
    EXPECT_EQ(v, std::vector<double>(8, 1.0));

    std::vector<double> y = {5, 5};
    zlvDgemv(ctx, 1, &two, &two, &a1, v.data(), &two, v.data(), &one, &b0, y.data(), &one);
    // Each row gives 1 * 1 + 1 * 1 = 2, and the zero factor discards the old 5s.
    EXPECT_EQ(y, (std::vector<double>{2, 2}));
}

TEST_F(BlasLoad, DebugOneCountsEveryBackEnd)
{
    loadLibrary(pluginPath("libzv_testblas.so"));
    ctx->debug = 1;
    const std::vector<double> x = {1, 2, 3};
    for (int option : {0, 1, 2}) {
        ctx->blasoption = option;
        zlvDnrm2(ctx, 3, x.data(), 1);
    }
    // A call with no elements is not counted, so the total stays at the three calls of the loop.
    zlvDnrm2(ctx, 0, x.data(), 1);
    EXPECT_EQ(ctx->numBlasCalls, 3);
}

} // namespace
