/* optionByIdTest.cpp -- setting and reading options by id. */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "context/zlvMemory.h"
#include "options/zlvOptionFileReader.h"
#include "options/zlvOptionFileWriter.h"
#include "options/zlvOptions.h"
#include "testSupport.h"

namespace {

// Drives the by-id setters and getters of a context and checks return codes, stored fields and
// printed text together. Each fixture test gets a fresh context whose messages land in out, so a
// refused call can be compared with its exact wording. Two tests walk all options through the
// metadata and the name lookup; the others take single rules, such as clamping, deprecation,
// refusal while solving and failed allocation. Tests that set state fields by hand, such as
// solving, dead or magic, put them back before TearDown frees the context.
class OptionById : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx = newCapturingContext(&out);
        // A fatal failure in SetUp makes gtest skip the test body, so the tests use ctx without
        // checking it again.
        ASSERT_NE(ctx, nullptr);
        ctx->putsUserData = &out; /* where output goes once a test marks the instance isNewApi */
    }
    void TearDown() override { ZLV_free(&ctx); }
    // TearDown runs before the members are destroyed, so text printed while the context is being
    // freed still has a place to go.
    CapturedOutput out;
    ZLV_context *ctx = nullptr;
};

/* The id that setters use for a metadata id. */
int setterId(int mapId) { return (mapId >= 3007 && mapId <= 3010) ? mapId - 3007 + 4006 : mapId; }

/* Walks the table through the public metadata: every option reachable by
 * its type's setter and getter, refused by the others, and no two ids
 * writing one field unless they are a par_ pair. */
TEST_F(OptionById, EveryRowIsWiredToItsSetterAndGetter)
{
    std::map<int, int> written; /* setter id -> value written */
    // Every numeric id gets its own number, from 101 up, so two ids that write one field show up
    // as a wrong number in the second loop. The setters are expected to take these numbers even
    // for options whose option-file maximum is far smaller.
    int value = 100;
    for (int mapId = 1001; mapId <= 3010; ++mapId) {
        int type;
        // Ids without metadata are gaps in the numbering and are skipped; the size check at the
        // end notices if rows go missing.
        if (ZLV_get_param_type(ctx, mapId, &type) != 0) continue;
        // For example, metadata id 3009 is set and read through 4008, and 1015 stays 1015.
        int id = setterId(mapId);
        int iv;
        double dv;
        if (type == ZLV_PARAM_INT) {
            ASSERT_EQ(ZLV_set_int_param(ctx, id, ++value), 0) << id;
            written[id] = value;
            EXPECT_EQ(ZLV_set_double_param(ctx, id, 1.0), ZLV_RC_BAD_PARAMINPUT) << id;
            EXPECT_EQ(ZLV_get_double_param(ctx, id, &dv), ZLV_RC_BAD_PARAMINPUT) << id;
        } else if (type == ZLV_PARAM_DOUBLE) {
            // The quarter is exact in binary, so the read-back can compare with EXPECT_EQ. The map
            // keeps just the whole part: 137.25 is remembered as 137.
            ASSERT_EQ(ZLV_set_double_param(ctx, id, ++value + 0.25), 0) << id;
            written[id] = value;
            EXPECT_EQ(ZLV_set_int_param(ctx, id, 1), ZLV_RC_BAD_PARAMINPUT) << id;
            EXPECT_EQ(ZLV_get_int_param(ctx, id, &iv), ZLV_RC_BAD_PARAMINPUT) << id;
        } else {
            // Id 1071 passes its text to the tuner-file loader, so the expected result is whatever
            // a direct call returns for the same name. The other text options are expected to
            // accept "x".
            EXPECT_EQ(ZLV_set_char_param(ctx, id, "x"), id == 1071 ? ZLV_load_tuner_file(ctx, "x") : 0) << id;
            EXPECT_EQ(ZLV_set_int_param(ctx, id, 1), ZLV_RC_BAD_PARAMINPUT) << id;
            EXPECT_EQ(ZLV_get_int_param(ctx, id, &iv), ZLV_RC_BAD_PARAMINPUT) << id;
        }
        // The text setter answers a numeric id with -2, not with the ZLV_RC_BAD_PARAMINPUT that
        // the numeric functions use.
        if (type != ZLV_PARAM_STRING) { EXPECT_EQ(ZLV_set_char_param(ctx, id, "x"), -2) << id; }
    }
    /* Read back after all writes: a write through another id would show
     * here. Each par_ id was written after its twin, so both read its value;
     * outlev and outmode are clamped by their setter. */
    const std::map<int, int> twinOfPar = {{1133, 3001}, {1134, 3002}, {1135, 3003},
                                          {1136, 3004}, {1137, 3005}, {1138, 3006}};
    for (auto [id, v] : written) {
        // Ids were written in ascending order, so 3001 overwrote what 1133 had stored, and 1133
        // must now read the number remembered under 3001. Had the twin not been written,
        // operator[] would add a zero entry and the size check below would fail as well.
        int expected = twinOfPar.count(id) ? written[twinOfPar.at(id)] : v;
        // The cut to 6 holds because outlev was not 0 before the write; from 0 a larger number
        // would have been kept, as OutlevAndOutmodeAreClamped shows.
        if (id == 1015) expected = 6;
        if (id == 1016) expected = 2;
        int iv;
        double dv;
        // The map does not record the type. The int getter refuses a double id, and that refusal
        // selects the double branch.
        if (ZLV_get_int_param(ctx, id, &iv) == 0) {
            EXPECT_EQ(iv, expected) << id;
        } else {
            ASSERT_EQ(ZLV_get_double_param(ctx, id, &dv), 0) << id;
            EXPECT_EQ(dv, expected + 0.25) << id;
        }
    }
    /* The 192 rows with an id but the 8 text options, and the three
     * settings without a row that the name lookup names (1053, 1083, 1084). */
    EXPECT_EQ(written.size(), 192u - 8u + 3u);
}

// Exact table names of the text options that the saved-file check of the next test leaves out.
bool isLibraryPath(const std::string &name)
{
    return name == "blasoptionlib" || name == "cplexlibname" || name == "quarvolibname" ||
           name == "tuner_optionsfile";
}

/* Whatever id the name lookup gives, every by-id function of the option's
 * type takes it, and a saved option file carries the option: a caller can
 * go from a name to the option's documentation, value and file line. */
TEST_F(OptionById, EveryIdTheLookupGivesIsTakenByEveryByIdFunction)
{
    /* The options a saved file sets, through the names it writes them under. */
    std::set<const ZlvOptionInfo *> saved;
    for (size_t i = 0; i < writtenOptionCount(); ++i) {
        const char *written = writtenOptionName(i);
        const ZlvIntName *n = findIntOptionName(written);
        const ZlvDoubleName *d = findDoubleOptionName(written);
        // A written name is tried as int, then double, then text. The set holds pointers to the
        // option records, so membership below is a comparison by address with what
        // findOptionByApiId returns.
        saved.insert(n != nullptr ? n->info : d != nullptr ? d->info : findStringOptionName(written));
    }
    // Other spellings are tried beside the table names; mu, for instance, is the name under which
    // an option file sets bar_initmu.
    std::vector<std::string> names{"alg", "barrule", "feasible", "lpsolver", "maxcgit", "feasmodetol", "mu",
                                   "pivot", "multistart", "maxcrossit", "presolve_dbg", "linsolver_inexacttol"};
    for (int32_t i = 0; i < zlvNumOptionInfo; ++i) names.push_back(zlvOptionInfo[i].name);
    int looked = 0;
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        int id = 0;
        // Not every name has an id; those without one are passed over and not counted in looked.
        if (ZV_get_param_id(ctx, name.c_str(), &id) != 0) continue;
        ++looked;
        char text[2048];
        int type = -1, count = -1, iv = 0;
        double dv = 0.0;
        EXPECT_EQ(ZV_get_param_name(ctx, id, text, sizeof text), 0);
        EXPECT_EQ(ZV_get_param_doc(ctx, id, text, sizeof text), 0);
        EXPECT_GT(std::strlen(text), 0u) << "every option documents itself";
        // The type chooses the getter and setter below, so the test cannot go on without it.
        ASSERT_EQ(ZV_get_param_type(ctx, id, &type), 0);
        EXPECT_EQ(ZV_get_num_param_values(ctx, id, &count), 0);
        // Index 0 is asked of every option found, so value documentation has to answer for plain
        // numbers and texts too, not just for options with a list of words.
        EXPECT_EQ(ZV_get_param_value_doc(ctx, id, 0, text, sizeof text), 0);
        if (type == ZLV_PARAM_INT) {
            ASSERT_EQ(ZV_get_int_param(ctx, id, &iv), 0);
            // Writing back the value just read tests that the setter takes the id without moving
            // the option to a new value.
            EXPECT_EQ(ZV_set_int_param(ctx, id, iv), 0);
        } else if (type == ZLV_PARAM_DOUBLE) {
            ASSERT_EQ(ZV_get_double_param(ctx, id, &dv), 0);
            EXPECT_EQ(ZV_set_double_param(ctx, id, dv), 0);
        } else {
            EXPECT_EQ(ZV_set_char_param(ctx, id, "x.txt"), id == 1071 ? ZLV_load_tuner_file(ctx, "x.txt") : 0);
        }
        /* Table options are saved (the par_ names under the options they
         * share a field with, the library paths only once they are set);
         * settings without a row are not. */
        const ZlvOptionInfo *info = findOptionByApiId(id);
        ASSERT_NE(info, nullptr);
        if (info->row >= 0 && info->kind != ZLV_OPTKIND_SHARED && !isLibraryPath(info->name)) {
            EXPECT_TRUE(saved.count(info)) << info->name;
        }
    }
    // Since names without an id are skipped, this floor keeps the test from passing with hardly
    // any option looked at.
    EXPECT_GT(looked, 190);
}

// Checked in both directions: 3001 is written and read as 1133, then 1138 is written and read as
// 3006. By id neither spelling warns, whereas par_numthreads in an option file does.
TEST_F(OptionById, ParNamesShareTheirFields)
{
    int v = 0;
    ASSERT_EQ(ZLV_set_int_param(ctx, 3001, 4), 0);
    EXPECT_EQ(ZLV_get_int_param(ctx, 1133, &v), 0);
    EXPECT_EQ(v, 4);
    ASSERT_EQ(ZLV_set_int_param(ctx, 1138, 3), 0);
    EXPECT_EQ(ZLV_get_int_param(ctx, 3006, &v), 0);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(out.text, "");
}

// Calls all four numeric functions on each id. An id of another type gets the same -521 and the
// same "Unknown parameter" text as an id that does not exist, so a caller cannot tell the two
// apart.
TEST_F(OptionById, UnknownIdsAndTypeMismatches)
{
    struct Case {
        int id;
        int setInt, getInt, setDouble, getDouble;
    } cases[] = {
        /* id   setInt  getInt  setDouble getDouble */
        {3009, -521, -521, -521, -521},   /* table id of out_jsoninfo: setters use 4008 */
        {3007, -521, -521, -521, -521},
        {4008, 0, 0, -521, -521},
        {2024, -521, -521, -521, -521},   /* looked up, but no field */
        {1005, -521, -521, -521, -521},
        {5000, -521, -521, -521, -521},
        {-1, -521, -521, -521, -521},
        {999, 0, -521, -521, -521},
        {1053, 0, 0, -521, -521},
        {1084, -521, -521, 0, 0},
        {4001, 0, 0, -521, -521},
        {4004, 0, 0, -521, -521},
        {4005, 0, 0, -521, -521},
        {1022, -521, -521, 0, 0},
        {1045, -521, -521, -521, -521},
    };
    for (const Case &c : cases) {
        // 77 is a marker: a getter that refuses must leave the caller's variable as it was.
        int iv = 77;
        double dv = 77;
        out.text.clear();
        EXPECT_EQ(ZLV_set_int_param(ctx, c.id, 1), c.setInt) << c.id;
        EXPECT_EQ(ZLV_get_int_param(ctx, c.id, &iv), c.getInt) << c.id;
        if (c.getInt != 0) { EXPECT_EQ(iv, 77) << c.id; }
        EXPECT_EQ(ZLV_set_double_param(ctx, c.id, 1.0), c.setDouble) << c.id;
        EXPECT_EQ(ZLV_get_double_param(ctx, c.id, &dv), c.getDouble) << c.id;
        if (c.getDouble != 0) { EXPECT_EQ(dv, 77) << c.id; }
        // Each nonzero code stands for one printed line, in the order of the calls above. The row
        // for 4008 therefore expects two lines, one from the double setter and one from the double
        // getter.
        std::string expected;
        if (c.setInt) expected += "ZLV_set_int_param() Unknown parameter " + std::to_string(c.id) + "\n";
        if (c.getInt) expected += "ZLV_get_int_param() Unknown parameter " + std::to_string(c.id) + "\n";
        if (c.setDouble) expected += "ZLV_set_double_param() Unknown parameter " + std::to_string(c.id) + "\n";
        if (c.getDouble) expected += "ZLV_get_double_param() Unknown parameter " + std::to_string(c.id) + "\n";
        EXPECT_EQ(out.text, expected) << c.id;
    }
    // Id 999 can be set but not read by id, so the field itself has to show that the 1 from its
    // row arrived.
    EXPECT_EQ(ctx->hiddenOption999, 1);
}

// The option is gone, yet its id is still recognised: both calls warn with the name of its
// replacement and fail. Unlike the getter for an unknown id, this one overwrites the caller's
// variable, with -1.
TEST_F(OptionById, RemovedShiftinitReleasesTheLock)
{
    int v = 5;
    EXPECT_EQ(ZLV_set_int_param(ctx, 1018, 1), ZLV_RC_BAD_PARAMINPUT);
    EXPECT_EQ(ZLV_get_int_param(ctx, 1018, &v), ZLV_RC_BAD_PARAMINPUT);
    EXPECT_EQ(v, -1);
    const char *warning = "WARNING:  Option 'shiftinit' deprecated, please use 'honorbnds'.\n";
    EXPECT_EQ(out.text, std::string(warning) + warning);
    // trylock returns at once instead of waiting, so an early return that kept the mutex makes the
    // test fail rather than hang.
    ASSERT_EQ(pthread_mutex_trylock(&ctx->mutex), 0) << "mutex released";
    pthread_mutex_unlock(&ctx->mutex);
    EXPECT_EQ(ZLV_set_int_param(ctx, 1003, 2), 0);
}

// The upper limit depends on the level before the call: 9 set from level 2 is stored as 6, but set
// from level 0 it stays 9. Negative levels become 0 from either start.
TEST_F(OptionById, OutlevAndOutmodeAreClamped)
{
    struct Case { int from, set, stored; } outlevCases[] = {
        {2, 9, 6}, {2, 4, 4}, {0, 9, 9}, {0, 0, 0}, {2, -3, 0}, {0, -3, 0}, {5, 6, 6},
    };
    for (auto c : outlevCases) {
        // The starting level is put straight into the field, so that the setter's own clamping has
        // no part in it.
        ctx->outlev = c.from;
        EXPECT_EQ(ZLV_set_int_param(ctx, 1015, c.set), 0);
        EXPECT_EQ(ctx->outlev, c.stored) << c.from << " -> " << c.set;
    }
    struct ModeCase { int set, stored; } modeCases[] = {{7, 2}, {-1, 0}, {1, 1}, {2, 2}, {0, 0}};
    ctx->outlev = 0; /* keep the log closed */
    for (auto c : modeCases) {
        EXPECT_EQ(ZLV_set_int_param(ctx, 1016, c.set), 0);
        EXPECT_EQ(ctx->outmode, c.stored) << c.set;
    }
}

/* Raising outlev from 0 opens the log that outmode asks for. */
TEST(OptionByIdLog, RaisingOutlevFromZeroOpensTheLog)
{
    TempDir dir;
    ZLV_context *ctx = ZLV_new(); /* no print callback: output may go to the log */
    ASSERT_NE(ctx, nullptr);
    // Directory and file name go in first, because the log is created from both at the moment it
    // opens.
    ASSERT_EQ(ZLV_set_char_param(ctx, 1047, dir.path().c_str()), 0);
    ASSERT_EQ(ZLV_set_char_param(ctx, 1105, "run.log"), 0);
    ASSERT_EQ(ZLV_set_int_param(ctx, 1015, 0), 0);
    // Asking for the log at level 0 must not open it; the later rise to level 5 does.
    ASSERT_EQ(ZLV_set_int_param(ctx, 1016, 1), 0);
    EXPECT_EQ(ctx->logFile, nullptr) << "nothing to log at level 0";
    ASSERT_EQ(ZLV_set_int_param(ctx, 1015, 5), 0);
    EXPECT_NE(ctx->logFile, nullptr);
    EXPECT_EQ(ctx->outlev, 5);
    ZLV_free(&ctx);
    EXPECT_TRUE(std::filesystem::exists(dir.file("run.log")));
}

// After a legacy load the setters still return 0 but keep the old modes, so the warning is the one
// sign that nothing changed.
TEST_F(OptionById, DerivativeModesAreFixedByALegacyLoad)
{
    ctx->problemLoaded = 1;
    EXPECT_EQ(ZLV_set_int_param(ctx, 1007, 3), 0);
    EXPECT_EQ(ZLV_set_int_param(ctx, 1008, 2), 0);
    EXPECT_EQ(ctx->gradopt, 1);
    EXPECT_EQ(ctx->hessopt, 0);
    EXPECT_EQ(out.text, "WARNING:  Cannot change 'gradopt' after calling ZLV_init_problem.\n"
                        "WARNING:  Cannot change 'hessopt' after calling ZLV_init_problem.\n");
    /* Not for the modelling interface, nor for child solves. */
    ctx->isNewApi = 1;
    EXPECT_EQ(ZLV_set_int_param(ctx, 1007, 3), 0);
    EXPECT_EQ(ctx->gradopt, 3);
    ctx->isNewApi = 0;
    ctx->isTunerSolve = 1;
    EXPECT_EQ(ZLV_set_int_param(ctx, 1008, 2), 0);
    EXPECT_EQ(ctx->hessopt, 2);
    ctx->isTunerSolve = 0;
    ctx->problemLoaded = 0;
}

// Unlike the removed shiftinit, this option still stores its value; the warning comes on top of a
// successful call.
TEST_F(OptionById, DeprecatedMipHeuristicStillSets)
{
    EXPECT_EQ(ZLV_set_int_param(ctx, 2022, 3), 0);
    EXPECT_EQ(ctx->mip_heuristic, 3);
    EXPECT_EQ(out.text, "WARNING:  Option 'mip_heuristic' deprecated, please use 'mip_heuristic_strategy'.\n");
}

TEST_F(OptionById, SettersRefuseWhileSolvingExceptForRunChildren)
{
    // The flag alone stands in for a running solve; no solver is started.
    ctx->solving = 1;
    EXPECT_EQ(ZLV_set_int_param(ctx, 1003, 2), ZLV_RC_BAD_CALL);
    EXPECT_EQ(ZLV_set_double_param(ctx, 1022, 0.5), ZLV_RC_BAD_CALL);
    EXPECT_EQ(ZLV_set_char_param(ctx, 1105, "x.log"), ZLV_RC_BAD_CALL);
    EXPECT_EQ(out.text, "WARNING: Cannot call ZLV_set_int_param while solving.\n"
                        "WARNING: Cannot call ZLV_set_double_param while solving.\n"
                        "WARNING: Cannot call ZLV_set_char_param while solving.\n");
    EXPECT_EQ(ctx->algorithm, 0);
    EXPECT_EQ(ctx->outname, nullptr);
    /* Getters work during a solve, when the solve holds the mutex. */
    pthread_mutex_lock(&ctx->mutex);
    int v;
    EXPECT_EQ(ZLV_get_int_param(ctx, 1003, &v), 0);
    // The solving check has to come before the lock. Taken the other way round, this call would
    // wait for the mutex that the test itself is holding.
    EXPECT_EQ(ZLV_set_char_param(ctx, 1105, "x.log"), ZLV_RC_BAD_CALL) << "refused, not hung";
    pthread_mutex_unlock(&ctx->mutex);

    // Each of the three child flags is tried alone, and each must lift the refusal by itself while
    // solving is still 1. The mutex was given back first, because setters that pass the check go
    // on to take it.
    for (int32_t ZLV_context::*kind : {&ZLV_context::isMsSolve, &ZLV_context::isMaSolve, &ZLV_context::isTunerSolve}) {
        ctx->*kind = 1;
        EXPECT_EQ(ZLV_set_int_param(ctx, 1003, 2), 0);
        EXPECT_EQ(ZLV_set_double_param(ctx, 1022, 0.5), 0);
        ctx->*kind = 0;
    }
    ctx->solving = 0;
}

// A dead instance refuses its setters silently, where a solving one prints a warning. The getters
// still answer.
TEST_F(OptionById, DeadInstance)
{
    ctx->dead = 1;
    out.text.clear();
    EXPECT_EQ(ZLV_set_int_param(ctx, 1003, 2), ZLV_RC_BAD_CALL);
    EXPECT_EQ(ZLV_set_double_param(ctx, 1022, 0.5), ZLV_RC_BAD_CALL);
    EXPECT_EQ(ZV_set_int_param(ctx, 1003, 2), ZLV_RC_BAD_CALL);
    EXPECT_EQ(ZV_set_double_param(ctx, 1022, 0.5), ZLV_RC_BAD_CALL);
    EXPECT_EQ(out.text, "") << "refused without a message";
    int v;
    double d;
    EXPECT_EQ(ZLV_get_int_param(ctx, 1003, &v), 0);
    EXPECT_EQ(ZLV_get_double_param(ctx, 1022, &d), 0);
    ctx->dead = 0;
}

TEST_F(OptionById, BadContext)
{
    int v;
    double d;
    EXPECT_EQ(ZLV_set_int_param(nullptr, 1003, 1), ZLV_RC_BAD_CONTEXT);
    EXPECT_EQ(ZLV_set_double_param(nullptr, 1022, 1), ZLV_RC_BAD_CONTEXT);
    EXPECT_EQ(ZLV_set_char_param(nullptr, 1105, "x"), ZLV_RC_BAD_CONTEXT);
    EXPECT_EQ(ZLV_get_int_param(nullptr, 1003, &v), ZLV_RC_BAD_CONTEXT);
    EXPECT_EQ(ZLV_get_double_param(nullptr, 1022, &d), ZLV_RC_BAD_CONTEXT);
    EXPECT_EQ(ZV_get_double_param(nullptr, 1022, &d), ZLV_RC_BAD_CONTEXT);
    // The context counts as valid by its magic number, so the right one must be back before
    // TearDown passes the context to ZLV_free.
    int32_t magic = ctx->magic;
    ctx->magic = 1;
    EXPECT_EQ(ZLV_set_int_param(ctx, 1003, 1), ZLV_RC_BAD_CONTEXT);
    ctx->magic = magic;
}

TEST_F(OptionById, TextOptions)
{
    char text[] = "first.dll";
    EXPECT_EQ(ZLV_set_char_param(ctx, 1045, text), 0);
    // Changing the caller's buffer after the call would show through if the setter had kept the
    // pointer.
    text[0] = 'X';
    EXPECT_STREQ(ctx->blasoptionlib, "first.dll") << "the setter keeps its own copy";
    // Raised by hand to show that naming another library resets it.
    ctx->blasLoaded = 1;
    EXPECT_EQ(ZV_set_char_param(ctx, 1045, "second.so"), 0);
    EXPECT_STREQ(ctx->blasoptionlib, "second.so");
    EXPECT_EQ(ctx->blasLoaded, 0);

    // Null and empty text are both refused with -1, and the field stays null.
    EXPECT_EQ(ZLV_set_char_param(ctx, 1106, nullptr), -1);
    EXPECT_EQ(ZLV_set_char_param(ctx, 1106, ""), -1);
    EXPECT_EQ(ctx->out_csvname, nullptr);
    // 3010 is the metadata id; the setter knows this option as 4009, that is 3010 - 3007 + 4006.
    EXPECT_EQ(ZLV_set_char_param(ctx, 3010, "report.json"), -2);
    EXPECT_EQ(ZLV_set_char_param(ctx, 4009, "report.json"), 0);
    EXPECT_STREQ(ctx->out_jsonname, "report.json");
    EXPECT_EQ(ZLV_set_char_param(ctx, 1003, "x"), -2);
    // None of the refusals above printed anything; the text setter reports a bad id or text by its
    // return code alone.
    EXPECT_EQ(out.text, "");

    // Pointers to members tie each id to its field, so one loop can check that a text with blanks
    // is stored whole.
    struct Text { int id; char *ZLV_context::*field; } texts[] = {
        {1048, &ZLV_context::cplexlibname}, {1069, &ZLV_context::quarvolibname},
        {1105, &ZLV_context::outname},      {1106, &ZLV_context::out_csvname},
    };
    for (auto t : texts) {
        EXPECT_EQ(ZLV_set_char_param(ctx, t.id, "name with blanks"), 0);
        EXPECT_STREQ(ctx->*t.field, "name with blanks");
    }
}

TEST_F(OptionById, OutdirIsCheckedWhenSet)
{
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    ASSERT_EQ(ZLV_set_char_param(ctx, 1047, dir.path().c_str()), 0);
    ASSERT_NE(ctx->outdir, nullptr);
    // rfind with position 0 tests for a prefix, because the stored directory may carry a closing
    // slash that the given path lacks.
    EXPECT_EQ(std::string(ctx->outdir).rfind(dir.path(), 0), 0u);
    EXPECT_EQ(ZLV_set_char_param(ctx, 1047, ""), -1);
    EXPECT_NE(ctx->outdir, nullptr) << "an empty text leaves outdir alone";
}

/* A failed copy returns -503 through the armed entry and keeps the old text. */
TEST_F(OptionById, OutOfMemoryInTheTextSetter)
{
    ASSERT_EQ(ZLV_set_char_param(ctx, 1105, "old.log"), 0);
    zlvTestFailAllocationAfter(0);
    // The result is kept in rc and checked after the failure is switched off, so the checks
    // themselves run with normal allocation.
    int rc = ZLV_set_char_param(ctx, 1105, "new.log");
    zlvTestFailAllocationAfter(-1);
    EXPECT_EQ(rc, ZLV_RC_OUT_OF_MEMORY);
    EXPECT_STREQ(ctx->outname, "old.log");
    EXPECT_NE(out.text.find("ERROR: Not enough memory.\n"), std::string::npos);
    ASSERT_EQ(pthread_mutex_trylock(&ctx->mutex), 0) << "mutex released";
    pthread_mutex_unlock(&ctx->mutex);
    // The same call succeeds once memory is available, so the failed attempt left the context
    // usable.
    EXPECT_EQ(ZLV_set_char_param(ctx, 1105, "new.log"), 0);
    EXPECT_STREQ(ctx->outname, "new.log");
}

TEST_F(OptionById, TunerOptionsFileGoesToTheLoader)
{
    TempDir dir;
    std::string missing = dir.file("no-such-tuner-file.opt");
    int viaSetter = ZLV_set_char_param(ctx, 1071, missing.c_str());
    out.text.clear();
    EXPECT_EQ(viaSetter, ZLV_load_tuner_file(ctx, missing.c_str()));
    // Without this, the comparison above would also hold if both calls had wrongly accepted a
    // missing file.
    EXPECT_NE(viaSetter, 0);
}

} // namespace
