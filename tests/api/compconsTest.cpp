/* compconsTest.cpp -- complementarity pairs and their data, constraint names. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "api/zelvio.h"
#include "api/zvModel.h"
#include "zvTableSupport.h"

namespace {

/* Six variables in three pairs (0,1), (2,3), (4,5). */
void threePairs(ZLV_context *ctx)
{
    // ASSERT_* ends only the function it stands in, which must return void. A failure here
    // therefore stops this helper but not the test that called it. The variables have to come
    // first, since ZV_set_compcons() answers -515 on an instance without any.
    ASSERT_EQ(ZV_add_vars(ctx, 6, nullptr), 0);
    // Pair k joins variables 2k and 2k+1, so pair numbers and variable numbers differ: pair 1 is
    // (2,3). Valid pair indices run from 0 to 2, which makes 3 the smallest index the tables can
    // use as too large.
    const int types[3] = {0, 0, 0}, first[3] = {0, 2, 4}, second[3] = {1, 3, 5};
    ASSERT_EQ(ZV_set_compcons(ctx, 3, types, first, second), 0);
}

// Builds the expected outcomes shared by both pair array setters. The messages differ only in the
// function name and in the name of the value parameter, so these two strings are spliced into
// common texts. They must match the library's spelling exactly.
std::vector<ZvCaseRow> pairSetterRows(const std::string &name, const std::string &valueName)
{
    // Two rows expect the same code -526, a missing model of pairs and a negative count, so only
    // the text tells them apart. The text of the first is just the opening line of a two-line
    // message; the test of a setter called before the pairs compares both lines. In the index rows
    // the last number is the index the message quotes.
    return {
        {ZV_CASE_NULL_INSTANCE, -516, "Fatal: " + name + "() passed NULL for zelvio context pointer.", false},
        {ZV_CASE_DEAD, -515, "", true},
        /* Without the model there are no pairs to work on. */
        {ZV_CASE_BEFORE_ADD, -526, "ERROR: There are currently no complementarity constraints in the model.", true},
        {ZV_CASE_NEGATIVE_COUNT, -526,
         "ERROR: The number of complementarity constraints passed to " + name + "() must be non-negative.", true},
        {ZV_CASE_NULL_INDEX, -517, "ERROR: Parameter indexCompCons passed to " + name + "() is NULL.", true},
        {ZV_CASE_NULL_VALUES, -517, "ERROR: Parameter " + valueName + " passed to " + name + "() is NULL.", true},
        {ZV_CASE_BAD_INDEX_AT_K, -510, "ERROR: Complementarity constraint index -1 outside of range.", true, true, 2, -1},
        {ZV_CASE_BAD_INDEX_AT_K, -510, "ERROR: Complementarity constraint index 3 outside of range.", true, true, 1, 3},
        {ZV_CASE_ACCEPTED, 0, "", false},
    };
}

// Runs one table of rows over the tolerance setter and the scaling setter. Each descriptor joins a
// setup function, the call under test, a reader for one stored entry, three values to store, a
// non-finite value and, last, what an untouched entry reads as.
TEST(ZvCompcons, PairSettersFollowTheEntryRules)
{
    // The reader turns a missing tolerance array into 0.0, the same default the last field
    // carries. Without that test it would follow a null pointer whenever no tolerance had been
    // stored yet.
    const ZvArrayFunction<double> feastols{
        "ZV_set_compcon_feastols", threePairs, ZV_set_compcon_feastols,
        [](ZLV_context *ctx, int k) { return ctx->app_ccFeasTols ? ctx->app_ccFeasTols[k] : 0.0; },
        {1e-6, 1e-7, 1e-8}, NAN, 0.0};
    runZvCases(feastols, pairSetterRows("ZV_set_compcon_feastols", "ccFeasTols"));

    // An untouched factor reads as 1.0, not 0.0. The stored values 2, 4 and 8 all differ from that
    // default, so an entry that was not written cannot pass for a written one.
    const ZvArrayFunction<double> scalings{
        "ZV_set_compcon_scalings", threePairs, ZV_set_compcon_scalings,
        [](ZLV_context *ctx, int k) { return ctx->ccScaleFactors ? ctx->ccScaleFactors[k] : 1.0; },
        {2.0, 4.0, 8.0}, NAN, 1.0};
    runZvCases(scalings, pairSetterRows("ZV_set_compcon_scalings", "ccScaleFactors"));
}

// Walks one instance through its whole life with pairs: registration, a refused second
// registration, data for the full set, then changes to single entries. The call with too many
// entries has to come last because it makes the instance dead.
TEST(ZvCompcons, PairsAreRegisteredOnceWithTheirData)
{
    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    threePairs(ctx);
    // Starting at -1 makes a getter that returns 0 without writing fail the next check.
    int nCC = -1;
    EXPECT_EQ(ZV_get_number_compcons(ctx, &nCC), 0);
    EXPECT_EQ(nCC, 3);
    EXPECT_EQ(ctx->app_ccIndexList1[1], 2);
    EXPECT_EQ(ctx->app_ccIndexList2[2], 5);

    /* Once only: the first call's pairs stay and the instance lives on. */
    const int types[1] = {0}, a[1] = {0}, b[1] = {1};
    // Pair (0,1) is already registered, so this call also breaks the rule that a variable appears
    // once. The answer is -515 and not -510, which shows that the call-once test comes before the
    // index tests.
    EXPECT_EQ(ZV_set_compcons(ctx, 1, types, a, b), -515);
    EXPECT_EQ(inst.out.text, "ERROR: Can only call ZV_set_compcons once to set all complementarities.\n");
    EXPECT_EQ(ctx->app_numCompCons, 3);
    EXPECT_EQ(ctx->dead, 0);

    // A zero means different things in the two arrays. Tolerance 0.0 is stored as given and prints
    // nothing, while factor 0.0 is turned down with a warning and the entry stays at 1.0. Both
    // calls still return 0.
    const double tols[3] = {1e-4, 0.0, 1e-6};
    const double scales[3] = {2.0, 0.0, 5.0};
    const char *names[3] = {"ab", "c", "defg"};
    // The captured text accumulates over calls. Without clearing it, the refusal printed by the
    // second registration would stand in front of the expected warning.
    inst.out.text.clear();
    ASSERT_EQ(ZV_set_compcon_feastols_all(ctx, tols), 0);
    ASSERT_EQ(ZV_set_compcon_scalings_all(ctx, scales), 0);
    EXPECT_EQ(inst.out.text, "WARNING: ccScaleFactors[1] corresponding to complementarity constraint 1\n"
                             "         is non-positive.  The default scaling will be used.\n");
    ASSERT_EQ(ZV_set_compcon_names_all(ctx, names), 0);
    // The new name is longer than the "c" it replaces, so the stored text needs more room than
    // before. The names of pairs 0 and 2 must come through unchanged.
    ASSERT_EQ(ZV_set_compcon_name(ctx, 1, "longer name"), 0);
    ASSERT_EQ(ZV_set_compcon_feastol(ctx, 2, 3e-5), 0);
    ASSERT_EQ(ZV_set_compcon_scaling(ctx, 0, 9.0), 0);

    EXPECT_EQ(ctx->feasTolsSet, 1);
    EXPECT_EQ(ctx->conScalingsSet, 1);
    EXPECT_EQ(ctx->namesSet, 1);
    // The expected values combine the full arrays with the single changes. Tolerance 2 went from
    // 1e-6 to 3e-5, factor 0 from 2.0 to 9.0, and factor 1 is the default that the refused 0.0
    // left in place.
    const double wantTols[3] = {1e-4, 0.0, 3e-5};
    const double wantScales[3] = {9.0, 1.0, 5.0};
    const char *wantNames[3] = {"ab", "longer name", "defg"};
    for (int k = 0; k < 3; ++k) {
        // Exact comparison is right here, because the values are stored and read back without
        // arithmetic.
        EXPECT_EQ(ctx->app_ccFeasTols[k], wantTols[k]) << k;
        EXPECT_EQ(ctx->ccScaleFactors[k], wantScales[k]) << k;
        EXPECT_STREQ(ctx->ccNames[k], wantNames[k]) << k;
    }
    EXPECT_EQ(ctx->dead, 0);

    /* More entries than pairs. */
    inst.out.text.clear();
    // The four indices are valid one by one and only 0 repeats, so it is the count, 4 against 3
    // pairs, that has to cause the refusal.
    const int four[4] = {0, 1, 2, 0};
    const double fourTols[4] = {1, 1, 1, 1};
    EXPECT_EQ(ZV_set_compcon_feastols(ctx, 4, four, fourTols), -526);
    EXPECT_EQ(inst.out.text, "ERROR: The number of complementarity constraints passed to ZV_set_compcon_feastols()\n"
                             "       exceeds the number of complementarity constraints in the model.\n");
    EXPECT_EQ(ctx->dead, 1);
}

// Two variables exist, so the missing pairs are the only reason to refuse. The singular setter is
// called, yet the message names the plural ZV_set_compcon_feastols(), so a change to the message
// must keep both entry points in mind.
TEST(ZvCompcons, PairSetterBeforeThePairsNamesTheMissingCall)
{
    ZvTestInstance inst;
    ASSERT_EQ(ZV_add_vars(inst.ctx, 2, nullptr), 0);
    EXPECT_EQ(ZV_set_compcon_feastol(inst.ctx, 0, 1e-3), -526);
    EXPECT_EQ(inst.out.text, "ERROR: There are currently no complementarity constraints in the model.\n"
                             "       First call ZV_set_compcons() before calling ZV_set_compcon_feastols().\n");
}

/* Refusals of the pair checks print and return, but leave the instance
 * usable; refusals of the count and the arrays make it dead. */
TEST(ZvCompcons, SetCompconsRefusals)
{
    struct Case {
        const char *what;
        // The count is held apart from the vectors so that a row can pass -1, or 0 with a null
        // array, whatever the vectors contain.
        int nCC;
        std::vector<int> types, first, second;
        int nullArg; /* 0 none, 1 ccTypes, 2 indexComps1, 3 indexComps2 */
        int code;
        std::string text;
        // Besides the state of the instance, this decides two more checks in the loop: which
        // returnCode is expected and whether a second declaration is tried.
        bool dead;
    };
    const Case cases[] = {
        {"zero pairs", 0, {}, {}, {}, 1, 0, "", false},
        {"negative count", -1, {0}, {0}, {1}, 0, -526,
         "ERROR: The number of complementarity constraints passed to ZV_set_compcons() must be non-negative.\n", true},
        {"null types", 1, {0}, {0}, {1}, 1, -517, "ERROR: Parameter ccTypes passed to ZV_set_compcons() is NULL.\n", true},
        {"null first", 1, {0}, {0}, {1}, 2, -517, "ERROR: Parameter indexComps1 passed to ZV_set_compcons() is NULL.\n", true},
        {"null second", 1, {0}, {0}, {1}, 3, -517, "ERROR: Parameter indexComps2 passed to ZV_set_compcons() is NULL.\n", true},
        {"bad type", 2, {0, 1}, {0, 2}, {1, 3}, 0, -515,
         "ERROR: The current version of Zelvio only supports complementarity constraints\n"
         "       of type ZV_CCTYPE_VAR (two non-negative variables). ccTypes[1] is\n"
         "       marked as an invalid type.\n", false},
        {"negative first", 2, {0, 0}, {0, -4}, {1, 3}, 0, -510,
         "ERROR: A negative variable index was passed to ZV_set_compcons().\n       indexComps1[1]=-4.\n", false},
        {"negative second", 1, {0}, {0}, {-1}, 0, -510,
         "ERROR: A negative variable index was passed to ZV_set_compcons().\n       indexComps2[0]=-1.\n", false},
        {"first too large", 1, {0}, {6}, {1}, 0, -510,
         "ERROR: Variable index passed to ZV_set_compcons() is out of bounds.\n"
         "       indexComps1[0]=6 (must be less than 6).\n", false},
        {"second too large", 1, {0}, {0}, {9}, 0, -510,
         "ERROR: Variable index passed to ZV_set_compcons() is out of bounds.\n"
         "       indexComps2[0]=9 (must be less than 6).\n", false},
        {"pair with itself", 1, {0}, {3}, {3}, 0, -510,
         "ERROR: Zelvio only allows a variable to appear once in a complementarity constraint.\n"
         "Variable 3 appears more than once.  Please reformulate.\n", false},
        {"shared variable", 2, {0, 0}, {0, 2}, {1, 0}, 0, -510,
         "ERROR: Zelvio only allows a variable to appear once in a complementarity constraint.\n"
         "Variable 0 appears more than once.  Please reformulate.\n", false},
    };
    // Each row needs its own instance. A dead one would answer -515 to whatever follows, and the
    // declaration at the end of a row would block the next row as a second call.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ZvTestInstance inst;
        ZLV_context *ctx = inst.ctx;
        // Six variables make 0 to 5 the valid indices. The row with 6 tests the limit itself, and
        // the messages quote it as "must be less than 6".
        ASSERT_EQ(ZV_add_vars(ctx, 6, nullptr), 0);
        // The row of zero pairs passes a null type array and is still accepted, so a count of 0 is
        // settled before the arrays are looked at.
        const int rc = ZV_set_compcons(ctx, c.nCC, c.nullArg == 1 ? nullptr : c.types.data(),
                                       c.nullArg == 2 ? nullptr : c.first.data(),
                                       c.nullArg == 3 ? nullptr : c.second.data());
        EXPECT_EQ(rc, c.code);
        EXPECT_EQ(inst.out.text, c.text);
        EXPECT_EQ(ctx->dead, c.dead ? 1 : 0);
        // The stored code follows the dead flag, not the returned code. "bad type" returns -515
        // but leaves returnCode at 0, while "null types" returns -517 and stores it as well.
        EXPECT_EQ(ctx->returnCode, c.dead ? c.code : 0);
        EXPECT_EQ(ctx->app_numCompCons, 0);
        if (!c.dead) {
            /* Nothing was registered: a correct declaration still works. */
            const int t[1] = {0}, a[1] = {3}, b[1] = {0};
            // The pair (3,0) uses variables from the refused rows "pair with itself" and "shared
            // variable". A mark left on either would turn this call down as a duplicate. After the
            // row of zero pairs it also shows that such a call does not use up the single one
            // allowed.
            EXPECT_EQ(ZV_set_compcons(ctx, 1, t, a, b), 0);
            EXPECT_EQ(ctx->app_numCompCons, 1);
        }
    }
}

// Each refusal about call order gets an instance of its own, so that no earlier failure can be the
// cause of the code seen.
TEST(ZvCompcons, SetCompconsCallOrder)
{
    const int t[1] = {0}, a[1] = {0}, b[1] = {1};
    ZvTestInstance noVars;
    EXPECT_EQ(ZV_set_compcons(noVars.ctx, 1, t, a, b), -515);
    EXPECT_EQ(noVars.firstLine(), "ERROR: ZV_add_var*() must be called before ZV_set_compcons().");

    ZvTestInstance solved;
    ASSERT_EQ(ZV_add_vars(solved.ctx, 2, nullptr), 0);
    // Setting the state by hand stands for a finished solve, so the test needs no solver run to
    // reach the refusal.
    solved.ctx->modelState = -1;
    EXPECT_EQ(ZV_set_compcons(solved.ctx, 1, t, a, b), -515);
    EXPECT_EQ(solved.firstLine(), "ERROR: ZV_set_compcons() cannot be called to modify the existing problem");

    /* More pairs than variables: refused by the registration itself. */
    ZvTestInstance few;
    ASSERT_EQ(ZV_add_vars(few.ctx, 1, nullptr), 0);
    // Both pairs are (0,0), which would be refused with -510 as duplicates. The code -507 shows
    // that the count, 2 pairs for 1 variable, is tested first.
    const int t2[2] = {0, 0}, z[2] = {0, 0};
    EXPECT_EQ(ZV_set_compcons(few.ctx, 2, t2, z, z), -507);

    int nCC = 0;
    // Without an instance there is no captured output to write to, so the message goes to stderr.
    // Only one capture can be open at a time, so it has to be ended before another starts.
    testing::internal::CaptureStderr();
    EXPECT_EQ(ZV_get_number_compcons(nullptr, &nCC), -516);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Fatal: ZV_get_number_compcons() passed NULL for zelvio context pointer.\n");
    EXPECT_EQ(ZV_get_number_compcons(few.ctx, nullptr), -517);
    EXPECT_EQ(ZV_get_number_compcons(few.ctx, &nCC), 0);
    EXPECT_EQ(nCC, 0);
}

/* ---- Constraint names ---------------------------------------------------------- */

void threeConstraints(ZLV_context *ctx)
{
    // Constraint indices run from 0 to 2 in the name tests that follow. No variables are needed
    // for this call.
    ASSERT_EQ(ZV_add_cons(ctx, 3, nullptr), 0);
}

// Follows names through a set and get cycle: no names at all, two of three set, then one replaced
// by a longer text. The buffers a, b and c belong to constraints 0, 1 and 2.
TEST(ZvConNames, NamesAreCopiedAndReadBack)
{
    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    threeConstraints(ctx);
    char a[16], b[16], c[16];
    char *bufs[3] = {a, b, c};
    std::memset(a, 'X', sizeof a);
    /* Never named: nothing is written. */
    EXPECT_EQ(ZV_get_con_names_all(ctx, 16, bufs), 0);
    EXPECT_EQ(a[0], 'X');

    std::string owned = "balance";
    // The indices are out of order on purpose: constraint 2 gets "balance" and constraint 0 gets
    // "cap". A setter that ignored them would leave the names in the wrong buffers below.
    const int idx[2] = {2, 0};
    const char *names[2] = {owned.c_str(), "cap"};
    ASSERT_EQ(ZV_set_con_names(ctx, 2, idx, names), 0);
    // Both words have seven letters, so the string can reuse its storage. A setter that had kept
    // only the pointer would then read "changed".
    owned = "changed";
    EXPECT_EQ(ctx->namesSet, 1);
    EXPECT_STREQ(ctx->conNames[2], "balance") << "the instance keeps its own copy";

    /* Constraint 1 was never named: it reads as the empty text. */
    std::memset(b, 'X', sizeof b);
    EXPECT_EQ(ZV_get_con_names_all(ctx, 16, bufs), 0);
    EXPECT_STREQ(a, "cap");
    EXPECT_STREQ(b, "");
    EXPECT_STREQ(c, "balance");

    // The new name has 18 characters and needs 19 bytes with its terminator. Size 16 is too small
    // for it and 32 is enough.
    ASSERT_EQ(ZV_set_con_name(ctx, 0, "a much longer name"), 0);
    EXPECT_EQ(ZV_get_con_name(ctx, 0, 16, a), -526);
    char big[32];
    EXPECT_EQ(ZV_get_con_name(ctx, 0, 32, big), 0);
    EXPECT_STREQ(big, "a much longer name");
}

// The size passed to the getter counts the terminator. "abcd" needs 5 bytes and just fits into 5,
// while "abcde" needs 6 and is refused without touching the buffer.
TEST(ZvConNames, BufferSizeIsRespectedExactly)
{
    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    threeConstraints(ctx);
    const char *names[3] = {"abcd", "abcde", ""};
    ASSERT_EQ(ZV_set_con_names_all(ctx, names), 0);

    // The array is larger than the size passed in, so a write one step too far lands on a '#' that
    // the test can inspect.
    char area[8];
    std::memset(area, '#', sizeof area);
    EXPECT_EQ(ZV_get_con_name(ctx, 0, 5, area), 0);
    EXPECT_STREQ(area, "abcd");
    EXPECT_EQ(area[5], '#') << "nothing is written past the buffer";

    std::memset(area, '#', sizeof area);
    inst.out.text.clear();
    EXPECT_EQ(ZV_get_con_name(ctx, 1, 5, area), -526);
    EXPECT_EQ(inst.out.text, "ERROR: Length of constraint name abcde is greater than buffer size 5\n");
    EXPECT_EQ(area[0], '#');
    EXPECT_EQ(ctx->dead, 0);
    // A refused getter records its code in the instance but does not make it dead, so the calls
    // below still get real answers.
    EXPECT_EQ(ctx->returnCode, -526);

    EXPECT_EQ(ZV_get_con_name(ctx, 2, 1, area), 0);
    EXPECT_EQ(area[0], '\0');
    EXPECT_EQ(ZV_get_con_name(ctx, 2, 0, area), -526) << "no room even for the terminator";
    // A negative size counts as too small. Taken as an unsigned number it would look huge and let
    // the copy go ahead.
    EXPECT_EQ(ZV_get_con_name(ctx, 0, -3, area), -526);

    /* Entries before the failing one are written. */
    char first[8], second[8];
    char *bufs[2] = {first, second};
    const int idx[2] = {0, 1};
    EXPECT_EQ(ZV_get_con_names(ctx, 2, idx, 5, bufs), -526);
    EXPECT_STREQ(first, "abcd");
}

TEST(ZvConNames, NullEntriesAreRefusedNotReadThrough)
{
    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    threeConstraints(ctx);
    const char *names[2] = {"ok", nullptr};
    const int idx[2] = {0, 1};
    EXPECT_EQ(ZV_set_con_names(ctx, 2, idx, names), -517);
    EXPECT_EQ(inst.out.text, "ERROR: Parameter cNames[1] passed to ZV_set_con_names() is NULL.\n");
    EXPECT_EQ(ctx->dead, 1);
    // The name table already exists when the null entry is found, but it is still empty. "ok"
    // stands before the null and was not stored, so the entries are checked before the first one
    // is copied.
    ASSERT_NE(ctx->conNames, nullptr);
    EXPECT_EQ(ctx->conNames[0], nullptr) << "refused before any name was stored";

    // The refused setter made the first instance dead, so the getter half needs a new one. The
    // same mistake in a getter leaves the instance alive.
    ZvTestInstance get;
    threeConstraints(get.ctx);
    // One name has to exist first. With none set, the getter writes nothing and the null buffer
    // would have no part to play.
    ASSERT_EQ(ZV_set_con_name(get.ctx, 1, "n1"), 0);
    char buf[8];
    char *bufs[2] = {buf, nullptr};
    EXPECT_EQ(ZV_get_con_names(get.ctx, 2, idx, 8, bufs), -517);
    EXPECT_EQ(get.firstLine(), "ERROR: Parameter cNames[1] passed to ZV_get_con_names() is NULL.");
    EXPECT_EQ(get.ctx->dead, 0);
}

/* Names given only to pairs leave the constraint name table absent. */
TEST(ZvConNames, OnlyPairNamesSetReadsEmptyConstraintNames)
{
    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    threePairs(ctx);
    threeConstraints(ctx);
    ASSERT_EQ(ZV_set_compcon_name(ctx, 0, "pair"), 0);
    ASSERT_EQ(ctx->conNames, nullptr);
    // The text "zz" separates two outcomes. An instance with no names at all leaves the buffer
    // alone, while here the pair's name counts as names being set and the buffer must become
    // empty.
    char buf[4] = "zz";
    EXPECT_EQ(ZV_get_con_name(ctx, 2, 4, buf), 0);
    EXPECT_STREQ(buf, "");
}

TEST(ZvConNames, GetterChecks)
{
    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    threeConstraints(ctx);
    char buf[8];
    char *bufs[4] = {buf, buf, buf, buf};
    const int idx[4] = {0, 1, 2, 0};
    struct Case {
        int nC;
        const int *idx;
        char **bufs;
        int code;
        std::string first;
    } cases[] = {
        {0, nullptr, nullptr, 0, ""},
        {-1, idx, bufs, -526, "ERROR: The number of contraints passed to ZV_get_con_names() must be non-negative."},
        {4, idx, bufs, -526, "ERROR: The number of constraints passed to ZV_get_con_names() must not exceed 3."},
        {1, nullptr, bufs, -517, "ERROR: Parameter indexCons passed to ZV_get_con_names() is NULL."},
        {1, idx, nullptr, -517, "ERROR: Parameter cNames passed to ZV_get_con_names() is NULL."},
    };
    // The rows share one instance, which works only because these getter refusals do not make it
    // dead. The last check in the loop keeps watch over that.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.first);
        inst.out.text.clear();
        EXPECT_EQ(ZV_get_con_names(ctx, c.nC, c.idx, 8, c.bufs), c.code);
        EXPECT_EQ(inst.firstLine(), c.first);
        EXPECT_EQ(ctx->dead, 0);
    }
    // No name was set while the rows above ran, so the count and array checks apply even when
    // there is nothing to read. The name set here gives the index check a table to work with; 3 is
    // the first index past the end.
    ASSERT_EQ(ZV_set_con_name(ctx, 0, "x"), 0);
    const int bad[1] = {3};
    EXPECT_EQ(ZV_get_con_names(ctx, 1, bad, 8, bufs), -510);
    EXPECT_EQ(ctx->dead, 0);

    ZvTestInstance noCons;
    EXPECT_EQ(ZV_set_con_name(noCons.ctx, 0, "x"), -515);
    EXPECT_EQ(noCons.firstLine(), "ERROR: ZV_add_con*() must be called before ZV_set_con_names().");
}

} // namespace
