/* optionTableTest.cpp -- the option table, its id map and the metadata functions. */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "options/zlvOptions.h"
#include "testSupport.h"

namespace {

// Gives each test a context whose messages are collected in out, so a test can check both a return
// code and the text printed along with it. TearDown frees the context while out still exists.
class OptionTable : public ::testing::Test {
protected:
    void SetUp() override { ctx = newCapturingContext(&out); ASSERT_NE(ctx, nullptr); }
    void TearDown() override { ZLV_free(&ctx); }
    std::string name(int id)
    {
        char buf[128];
        // The marker stands for any failure, including a name too long for the buffer, and lets
        // callers walk a range of ids and skip the gaps.
        if (ZLV_get_param_name(ctx, id, buf, sizeof buf) != 0) return "<none>";
        return buf;
    }
    CapturedOutput out;
    ZLV_context *ctx = nullptr;
};

/* Ids inside the three groups that have no table row. */
const std::set<int> kIdsWithoutRow = {1005, 1010, 1011, 1018, 1032, 1053, 1083, 1084, 2024, 2025};
/* Ids without a row that the metadata functions still describe: settings
 * that the setters take (the first three are also names the lookup
 * knows), and the setter ids of the last four rows. */
const std::set<int> kDescribedWithoutMapEntry = {1053, 1083, 1084, 4001, 4004, 4005, 4006, 4007, 4008, 4009};

// The three ranges hold 142, 50 and 10 ids, 202 together. Ten of them have no row, which leaves
// the 192 used in the count below.
bool inGroups(int id)
{
    return (id >= 1001 && id <= 1142) || (id >= 2001 && id <= 2050) || (id >= 3001 && id <= 3010);
}

// Scans well past the groups on both sides, so an id that is described by mistake between or
// outside them is found too.
TEST_F(OptionTable, EveryIdOfTheGroupsHasItsRowExceptTheListedOnes)
{
    int described = 0;
    for (int id = 900; id <= 5000; ++id) {
        char buf[64];
        int rc = ZLV_get_param_name(ctx, id, buf, sizeof buf);
        // 1053, 1083 and 1084 are in both sets: they have no row of their own in the group, yet
        // the functions describe them, so the second condition has to win.
        bool expectRow = (inGroups(id) && !kIdsWithoutRow.count(id)) || kDescribedWithoutMapEntry.count(id);
        EXPECT_EQ(rc, expectRow ? 0 : ZLV_RC_BAD_PARAMINPUT) << "id " << id;
        described += (rc == 0);
    }
    // 202 group ids less 10 without a row, plus the 10 described separately. The total guards
    // against an id being dropped from the table and from the expectation at the same time.
    EXPECT_EQ(described, 192 + 10);
    EXPECT_TRUE(out.text.empty()) << "metadata functions print nothing";
}

TEST_F(OptionTable, NamesAreUniqueAndFollowTheGroupPrefixes)
{
    std::set<std::string> names;
    // insert reports false for a name already in the set, so a duplicate fails at its second
    // occurrence.
    for (int row = 0; row < ZLV_NUM_PARAM_ROWS; ++row) {
        EXPECT_TRUE(names.insert(paramNames[row]).second) << paramNames[row];
    }
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    for (int id = 2001; id <= 2050; ++id)
        if (!kIdsWithoutRow.count(id)) { EXPECT_EQ(name(id).rfind("mip_", 0), 0u) << id; }
    // Stops at 3006, because the four ids after it have names without the par_ prefix, such as
    // out_jsoninfo.
    for (int id = 3001; id <= 3006; ++id) EXPECT_EQ(name(id).rfind("par_", 0), 0u) << id;
    /* The two rows without an id lie between 2023 and 2026. */
    EXPECT_STREQ(paramNames[157], "mip_heuristic_maxtimecpu");
    // With rows in id order the indices can be worked out: 134 rows for 1001 to 1142 are 0 to 133,
    // and 2001 to 2023 take 134 to 156. The two extra rows are then 157 and 158, 2026 to 2050 take
    // 159 to 183, and 3001 to 3010 end at 193.
    EXPECT_STREQ(paramNames[158], "mip_heuristic_maxtimereal");
    EXPECT_STREQ(paramNames[193], "out_jsonname");
}

/* name -> id -> name for every row; the last four rows come back under
 * their setter ids, which the metadata functions describe as well. The
 * two rows without a field give no id: no by-id function would take it. */
TEST_F(OptionTable, NameIdRoundTrip)
{
    for (int mapId = 1000; mapId <= 3010; ++mapId) {
        std::string n = name(mapId);
        if (n == "<none>") continue;
        int id = -7;
        ASSERT_EQ(ZLV_get_param_id(ctx, n.c_str(), &id), 0) << n;
        // Moves the last four ids to their setter ids: 3007 becomes 4006 and 3010 becomes 4009.
        int expected = (mapId >= 3007) ? mapId - 3007 + 4006 : mapId;
        EXPECT_EQ(id, expected) << n;
        EXPECT_EQ(name(id), n);
    }
    // The same shift seen from the other side, 3007 + 999 = 4006: both ids of a pair must give one
    // name.
    for (int id = 3007; id <= 3010; ++id) EXPECT_EQ(name(id), name(id + 999));
    EXPECT_EQ(name(3009), "out_jsoninfo");
    int id = 0;
    EXPECT_EQ(ZLV_get_param_id(ctx, "out_jsoninfo", &id), 0);
    EXPECT_EQ(id, 4008);
    // A recognisable value, to show that the two failing lookups do not write to the
    // out-parameter.
    id = -1;
    EXPECT_EQ(ZLV_get_param_id(ctx, "mip_heuristic_maxtimecpu", &id), ZLV_RC_BAD_PARAMINPUT);
    EXPECT_EQ(ZLV_get_param_id(ctx, "mip_heuristic_maxtimereal", &id), ZLV_RC_BAD_PARAMINPUT);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(name(2024), "<none>");
}

// Covers the kinds of names the lookup distinguishes. Aliases resolve silently. Three old mip
// names resolve with a warning. Five removed names only warn and give no id, since the replacement
// is a different option to be chosen by the user. Unknown names fail without a message. Case is
// ignored, and 'Shiftinit' is reported in lower case, but a trailing space is not trimmed.
TEST_F(OptionTable, LookupAliasesDeprecationsAndRemovals)
{
    struct Case {
        const char *name;
        int rc;
        int id; /* -1: out-parameter unchanged */
        const char *printed;
    } cases[] = {
        {"ALGORITHM", 0, 1003, ""},
        {"aLg", 0, 1003, ""},
        {"barrule", 0, 1004, ""},
        {"feasible", 0, 1006, ""},
        {"lpsolver", 0, 1012, ""},
        {"maxcgit", 0, 1013, ""},
        {"feasmodetol", 0, 1021, ""},
        {"mu", 0, 1025, ""},
        {"pivot", 0, 1029, ""},
        {"multistart", 0, 1033, ""},
        {"maxcrossit", 0, 1039, ""},
        {"presolve_dbg", 0, 1053, ""},
        {"presolve_debug", 0, 1053, ""},
        {"linsolver_inexact", 0, 1083, ""},
        {"linsolver_inexacttol", 0, 1084, ""},
        {"blasoption", 0, 1042, ""},
        {"bar_initshifttol", 0, 1132, ""},
        {"par_numthreads", 0, 3001, ""},
        {"mip_integral_gap_abs", 0, 2004,
         "WARNING:  Option 'mip_integral_gap_abs' deprecated, please use 'mip_opt_gap_abs'.\n"},
        {"mip_integral_gap_rel", 0, 2005,
         "WARNING:  Option 'mip_integral_gap_rel' deprecated, please use 'mip_opt_gap_rel'.\n"},
        {"mip_heuristic", 0, 2022,
         "WARNING:  Option 'mip_heuristic' deprecated, please use 'mip_heuristic_strategy'.\n"},
        {"direct", ZLV_RC_BAD_PARAMINPUT, -1, "WARNING:  Option 'direct' deprecated, please use 'algorithm'.\n"},
        {"iprint", ZLV_RC_BAD_PARAMINPUT, -1, "WARNING:  Option 'iprint' deprecated, please use 'outlev'.\n"},
        {"nout", ZLV_RC_BAD_PARAMINPUT, -1, "WARNING:  Option 'nout' deprecated, please use 'outmode'.\n"},
        {"Shiftinit", ZLV_RC_BAD_PARAMINPUT, -1, "WARNING:  Option 'shiftinit' deprecated, please use 'honorbnds'.\n"},
        {"initpt", ZLV_RC_BAD_PARAMINPUT, -1, "WARNING:  Option 'initpt' deprecated, please use 'bar_initpt'.\n"},
        /* Spellings of the file reader only, and settings it alone knows. */
        {"feastol_abs", ZLV_RC_BAD_PARAMINPUT, -1, ""},
        {"maxtime_cpu", ZLV_RC_BAD_PARAMINPUT, -1, ""},
        {"simplex_maxit", ZLV_RC_BAD_PARAMINPUT, -1, ""},
        {"mip_maxsepcons", ZLV_RC_BAD_PARAMINPUT, -1, ""},
        {"algorithm ", ZLV_RC_BAD_PARAMINPUT, -1, ""},
        {"", ZLV_RC_BAD_PARAMINPUT, -1, ""},
    };
    for (const Case &c : cases) {
        // Text and id are reset for each case, so neither a warning nor an id from the previous
        // name can satisfy the checks.
        out.text.clear();
        int id = -1;
        EXPECT_EQ(ZLV_get_param_id(ctx, c.name, &id), c.rc) << c.name;
        EXPECT_EQ(id, c.id) << c.name;
        EXPECT_EQ(out.text, c.printed) << c.name;
    }
    /* The deprecation warning comes at every call. */
    out.messages.clear();
    int id;
    ZLV_get_param_id(ctx, "mip_heuristic", &id);
    ZLV_get_param_id(ctx, "mip_heuristic", &id);
    // Counts messages instead of comparing text: one per call, so the warning is not limited to
    // the first use.
    EXPECT_EQ(out.messages.size(), 2u);
}

TEST_F(OptionTable, NameAndDocBuffersMustHoldTheTerminator)
{
    char buf[10];
    std::memset(buf, 'x', sizeof buf);
    // "algorithm" has 9 characters, so 10 is the smallest size that holds it with its terminator
    // and 9 is the largest that must fail.
    EXPECT_EQ(ZLV_get_param_name(ctx, 1003, buf, 10), 0);
    EXPECT_STREQ(buf, "algorithm");
    // The successful call overwrote the buffer; refilling it is what makes the untouched check
    // below meaningful.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(ZLV_get_param_name(ctx, 1003, buf, 9), ZLV_RC_BAD_PARAMINPUT);
    EXPECT_EQ(ZLV_get_param_name(ctx, 1003, buf, 0), ZLV_RC_BAD_PARAMINPUT);
    EXPECT_EQ(buf[0], 'x') << "buffer untouched on failure";

    char doc[1000];
    ASSERT_EQ(ZLV_get_param_doc(ctx, 1002, doc, sizeof doc), 0);
    EXPECT_STREQ(doc, "# Whether to enforce satisfaction of simple bounds at all iterations.\n"
                      "#   auto    = -1 = setting determined automatically by Zelvio\n"
                      "#   no      =  0 = allow iterations to violate the bounds\n"
                      "#   always  =  1 = enforce bounds satisfaction of all iterates\n"
                      "#   initpt  =  2 = enforce bounds satisfaction of initial point\n");
    ASSERT_EQ(ZLV_get_param_doc(ctx, 1034, doc, sizeof doc), 0);
    EXPECT_STREQ(doc, "# How many Zelvio solutions to compute if multistart is enabled.\n"
                      "#   choose any positive integer, or\n"
                      "#   0 = Zelvio sets it to min{200,10*n}\n");
    ASSERT_EQ(ZLV_get_param_doc(ctx, 1021, doc, sizeof doc), 0);
    EXPECT_STREQ(doc, "# Specifies the tolerance for entering the stay feasible mode\n"
                      "# (only valid when bar_feasible = stay or bar_feasible = get_stay).\n");
    // The length is taken from the table, so the boundary check stays right when the text is
    // edited: len leaves no room for the terminator, len + 1 is just enough.
    size_t len = std::strlen(paramDocs[paramRowOfId(1002)]);
    EXPECT_EQ(ZLV_get_param_doc(ctx, 1002, doc, static_cast<unsigned>(len)), ZLV_RC_BAD_PARAMINPUT);
    EXPECT_EQ(ZLV_get_param_doc(ctx, 1002, doc, static_cast<unsigned>(len + 1)), 0);
}

/* The writer puts each text above its option line, so every text must be
 * comment lines only, and it must fit the writer's 1000-character buffer. */
TEST_F(OptionTable, DocumentationTextsAreCommentLines)
{
    for (int row = 0; row < ZLV_NUM_PARAM_ROWS; ++row) {
        std::string doc = paramDocs[row];
        ASSERT_FALSE(doc.empty()) << paramNames[row];
        // At most 999 characters, which leaves one for the terminator.
        EXPECT_LT(doc.size(), 1000u) << paramNames[row];
        EXPECT_EQ(doc.back(), '\n') << paramNames[row];
        size_t start = 0;
        while (start < doc.size()) {
            EXPECT_EQ(doc.compare(start, 2, "# "), 0) << paramNames[row] << " at " << start;
            // Moves to the character after the next newline. The final newline brings start
            // exactly to the text's size, which ends the loop.
            start = doc.find('\n', start) + 1;
        }
        /* Every named value has its line "name = value =". */
        for (int k = 0; k < paramNumValues[row]; ++k) {
            std::string word = paramValueNames[row][k];
            // Skips slots without a name and slots holding a sentence, such as the one saying that
            // option 0 is invalid; neither has a line in the text.
            if (word.empty() || word.find(' ') != std::string::npos) continue;
            // The trailing space keeps a short word from matching the start of a longer one, as
            // "no" would match "none".
            EXPECT_NE(doc.find("#   " + word + " "), std::string::npos) << paramNames[row] << " " << word;
        }
    }
}

TEST_F(OptionTable, TypesCountsAndValueNames)
{
    // Type 0 is an integer option, 1 a double and 2 a text. -1 is the test's own mark for ids that
    // have to be refused with the out-parameter left at 99.
    struct TypeCase { int id, type; } types[] = {
        {1045, 2}, {1022, 1}, {1003, 0}, {2004, 1}, {3010, 2}, {1031, 0}, {2024, -1}, {4006, 0}, {1053, 0},
        {1084, 1}, {999, -1}, {3009, 0},
    };
    for (auto c : types) {
        int t = 99;
        int rc = ZLV_get_param_type(ctx, c.id, &t);
        if (c.type < 0) {
            EXPECT_EQ(rc, ZLV_RC_BAD_PARAMINPUT) << c.id;
            EXPECT_EQ(t, 99);
        } else {
            EXPECT_EQ(rc, 0) << c.id;
            EXPECT_EQ(t, c.type) << c.id;
        }
    }
    // The count is the number of slots, including a slot 0 that stands for an invalid value: 1007
    // accepts 1 to 5 and has 6. An option that takes a free number, such as 1013, has none.
    struct CountCase { int id, count; } counts[] = {
        {1003, 6}, {1008, 8}, {1057, 9}, {1088, 3}, {1013, 0}, {1007, 6}, {2001, 4},
        {2002, 4}, {2017, 6}, {2022, 6}, {2037, 4}, {2033, 3}, {1092, 6}, {1120, 7},
    };
    for (auto c : counts) {
        int n = -1;
        EXPECT_EQ(ZLV_get_num_param_values(ctx, c.id, &n), 0) << c.id;
        EXPECT_EQ(n, c.count) << c.id;
    }
    // A slot is a position, not an option value: slot 0 of 1002 is "auto", whose value is -1. An
    // empty word is a successful answer, as for 1092 slot 4. Slot 0 of 1013 also succeeds with an
    // empty word although its count is 0.
    struct ValueCase { int id, slot; const char *word; } values[] = {
        {1002, 0, "auto"},
        {1007, 0, "valid option values are 1-5, option 0 is invalid."},
        {1007, 1, "exact"},
        {1008, 7, "gauss_newton"},
        {1119, 1, "errest"},
        {1120, 1, ""},
        {2037, 3, "nlp"},
        {1050, 1, "none"},
        {1050, 2, "none"},
        {1061, 2, "never"},
        {1092, 4, ""},
        {1092, 5, "multi"},
        {1012, 0, "valid option values are 1-3, option 0 is invalid."},
        {2033, 0, "valid option values are 1-2, option 0 is invalid."},
        {1013, 0, ""},
        {3007, 3, "aggressive"},
    };
    for (auto c : values) {
        char buf[80] = "untouched";
        EXPECT_EQ(ZLV_get_param_value_doc(ctx, c.id, c.slot, buf, sizeof buf), 0) << c.id << "/" << c.slot;
        EXPECT_STREQ(buf, c.word) << c.id << "/" << c.slot;
    }
    char buf[8] = "keep";
    // 1003 has slots 0 to 5, so 6 is the first one out of range. The later calls try a negative
    // slot, slot 1 of an option without values, and the largest int, which must not upset the
    // index calculation.
    EXPECT_EQ(ZLV_get_param_value_doc(ctx, 1003, 6, buf, sizeof buf), ZLV_RC_BAD_PARAMINPUT);
    EXPECT_EQ(ZLV_get_param_value_doc(ctx, 1003, -1, buf, sizeof buf), ZLV_RC_BAD_PARAMINPUT);
    EXPECT_EQ(ZLV_get_param_value_doc(ctx, 1013, 1, buf, sizeof buf), ZLV_RC_BAD_PARAMINPUT);
    EXPECT_EQ(ZLV_get_param_value_doc(ctx, 1003, 0x7fffffff, buf, sizeof buf), ZLV_RC_BAD_PARAMINPUT);
    // The slot is valid here but its sentence needs more than 8 bytes. This and the refusals above
    // must leave the buffer as it was.
    EXPECT_EQ(ZLV_get_param_value_doc(ctx, 1007, 0, buf, sizeof buf), ZLV_RC_BAD_PARAMINPUT) << "does not fit";
    EXPECT_STREQ(buf, "keep");
}

TEST_F(OptionTable, BadContextGivesMinus516AndZvFormsForward)
{
    char buf[32];
    int v = 0;
    EXPECT_EQ(ZLV_get_param_name(nullptr, 1003, buf, sizeof buf), ZLV_RC_BAD_CONTEXT);
    EXPECT_EQ(ZLV_get_param_doc(nullptr, 1003, buf, sizeof buf), ZLV_RC_BAD_CONTEXT);
    EXPECT_EQ(ZLV_get_param_type(nullptr, 1003, &v), ZLV_RC_BAD_CONTEXT);
    EXPECT_EQ(ZLV_get_num_param_values(nullptr, 1003, &v), ZLV_RC_BAD_CONTEXT);
    EXPECT_EQ(ZLV_get_param_value_doc(nullptr, 1003, 0, buf, sizeof buf), ZLV_RC_BAD_CONTEXT);
    EXPECT_EQ(ZLV_get_param_id(nullptr, "alg", &v), ZLV_RC_BAD_CONTEXT);

    // The ZV_ forms have to give the same results and codes as the ZLV_ forms, including the
    // refusals for an id without a row, a removed name and a null context.
    EXPECT_EQ(ZV_get_param_name(ctx, 3001, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "par_numthreads");
    EXPECT_EQ(ZV_get_param_doc(ctx, 1005, buf, sizeof buf), ZLV_RC_BAD_PARAMINPUT);
    EXPECT_EQ(ZV_get_param_type(ctx, 1045, &v), 0);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(ZV_get_num_param_values(ctx, 1057, &v), 0);
    EXPECT_EQ(v, 9);
    EXPECT_EQ(ZV_get_param_value_doc(ctx, 1057, 6, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "mklpardiso");
    EXPECT_EQ(ZV_get_param_id(ctx, "shiftinit", &v), ZLV_RC_BAD_PARAMINPUT);
    EXPECT_EQ(ZV_get_param_id(nullptr, "alg", &v), ZLV_RC_BAD_CONTEXT);
}

/* The metadata is read-only: it works while a solve runs, on a dead instance
 * and without touching the mutex. */
TEST_F(OptionTable, MetadataNeedsNoLock)
{
    ctx->solving = 1;
    ctx->dead = 1;
    // The test holds the mutex itself, so with a non-recursive mutex a call that tried to lock it
    // would block here instead of returning an error.
    pthread_mutex_lock(&ctx->mutex);
    char buf[32];
    int v;
    EXPECT_EQ(ZLV_get_param_name(ctx, 1003, buf, sizeof buf), 0);
    EXPECT_EQ(ZLV_get_param_id(ctx, "alg", &v), 0);
    pthread_mutex_unlock(&ctx->mutex);
    // Both flags are cleared again so that TearDown frees the context in its ordinary state.
    ctx->solving = 0;
    ctx->dead = 0;
}

} // namespace
