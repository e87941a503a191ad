/* Tuner option sets (snapshot, restore, print, tuning ranges) and tuner
 * option files. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <string>

#include "context/zlvContext.h"
#include "context/zlvMemory.h"
#include "options/zlvOptionFileReader.h"
#include "options/zlvOptions.h"
#include "options/zlvTunerOptions.h"
#include "testSupport.h"

namespace {

// The tests drive a tuner option set through its whole life: store copies the option fields of a
// context into the set, apply writes them back, and print lists the values that differ from their
// defaults. A second fixture then feeds small text files to the loader and inspects the list of
// names, values and strides it leaves in the context. Both fixtures capture the context's messages
// in out, so refusals and warnings are compared as exact text. A set has to be stored before it is
// printed or applied, and the store() helper creates it on first use.
class TunerOptions : public ::testing::Test {
protected:
    void SetUp() override { ctx = newCapturingContext(&out); }
    void TearDown() override
    {
        // The set is released while the context it was created from still exists. It is null here
        // in tests that never call store(), such as TuningRanges.
        freeTunerOptionSet(&set);
        ZLV_free(&ctx);
    }
    // Clearing the captured text first makes the result hold this one print, so a test can call it
    // repeatedly and compare the full string.
    std::string printed()
    {
        out.text.clear();
        printTunerOptionSet(ctx, set);
        return out.text;
    }
    // A second call overwrites the existing set instead of allocating another, so tests can change
    // options and store again without a leak.
    void store()
    {
        if (set == nullptr) set = newTunerOptionSet(ctx);
        storeTunerOptionSet(ctx, set);
    }

    CapturedOutput out;
    ZLV_context *ctx = nullptr;
    TunerOptionSet *set = nullptr;
};

TEST_F(TunerOptions, StoreAndApplyAreInverses)
{
    store();
    // Both fields move away from the values just stored, so the expectations below can pass only
    // if apply writes them back: outlev goes 2, 5, 2 and act_qpalg 0, 2, 0.
    ctx->outlev = 5;
    ctx->act_qpalg = 2;
    applyTunerOptionSet(ctx, set);
    EXPECT_EQ(ctx->outlev, 2);
    EXPECT_EQ(ctx->act_qpalg, 0);
}

/* Walks the option table: every option the record covers comes back after
 * store, change, apply; the record holds its own text copies. */
TEST_F(TunerOptions, RecordCoversTheTableExceptTheListedOptions)
{
    // For these names tunerOptionSetHasField must answer 0. A table option missing from both the
    // record and this list fails the check in the loop, so a new option has to be placed in one of
    // them.
    const std::set<std::string> notInRecord = {"mip_intvar_strategy", "mip_relaxable", "simplex_maxit"};
    // The fixed seed gives the same values on each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    // A second context keeps the expected numbers, because ctx itself is reset before the
    // comparison.
    ZLV_context *original = newCapturingContext(&out);
    for (int32_t i = 0; i < zlvNumOptionInfo; ++i) {
        const ZlvOptionInfo &info = zlvOptionInfo[i];
        // An option without a field has no storage to write to. The same three conditions guard
        // the second loop, so nothing is compared there that was not set here.
        if (info.offset == ZLV_OPTION_NO_FIELD || info.kind == ZLV_OPTKIND_SHARED || info.kind == ZLV_OPTKIND_HIDDEN)
            continue;
        EXPECT_EQ(tunerOptionSetHasField(info.name), notInRecord.count(info.name) ? 0 : 1) << info.name;
        // Values go straight into the field, without regard to the option's permitted range:
        // integers fall in 0 to 49, doubles in 0 to 999/7, about 142.7. The comparison can be
        // exact because the value is copied, not recomputed.
        if (info.type == ZLV_PARAM_INT) *optionIntField(ctx, &info) = static_cast<int32_t>(rng() % 50);
        else if (info.type == ZLV_PARAM_DOUBLE) *optionDoubleField(ctx, &info) = (rng() % 1000) / 7.0;
        else {
            char **f = optionTextField(ctx, &info);
            // The old text is freed before the pointer is overwritten, or it would leak.
            freeCharArray(f);
            *f = duplicateString(ctx, (std::string(info.name) + "-text").c_str());
        }
        /* The copy the test compares against. */
        if (info.type == ZLV_PARAM_INT) *optionIntField(original, &info) = *optionIntField(ctx, &info);
        else if (info.type == ZLV_PARAM_DOUBLE) *optionDoubleField(original, &info) = *optionDoubleField(ctx, &info);
    }
    store();
    // The reset has to come between store and apply. Without it the fields would still hold the
    // random values and the test would pass even if apply did nothing.
    ZLV_reset_params_to_defaults(ctx);
    applyTunerOptionSet(ctx, set);
    for (int32_t i = 0; i < zlvNumOptionInfo; ++i) {
        const ZlvOptionInfo &info = zlvOptionInfo[i];
        // The three unrecorded options are skipped as well: the reset changed them and the set has
        // no copy to bring back.
        if (info.offset == ZLV_OPTION_NO_FIELD || info.kind == ZLV_OPTKIND_SHARED || info.kind == ZLV_OPTKIND_HIDDEN ||
            notInRecord.count(info.name))
            continue;
        SCOPED_TRACE(info.name);
        if (info.type == ZLV_PARAM_INT) EXPECT_EQ(*optionIntField(ctx, &info), *optionIntField(original, &info));
        else if (info.type == ZLV_PARAM_DOUBLE)
            EXPECT_EQ(*optionDoubleField(ctx, &info), *optionDoubleField(original, &info));
        else {
            // Building a std::string from a null pointer is undefined, so a lost text has to end
            // the test here.
            ASSERT_NE(*optionTextField(ctx, &info), nullptr);
            // Texts were not copied into original; the expected one is rebuilt from the option
            // name.
            EXPECT_EQ(std::string(*optionTextField(ctx, &info)), std::string(info.name) + "-text");
        }
    }
    ZLV_free(&original);
}

TEST_F(TunerOptions, RecordKeepsItsOwnTexts)
{
    ctx->outname = duplicateString(ctx, "first.log");
    store();
    freeCharArray(&ctx->outname);
    ctx->outname = duplicateString(ctx, "second.log");
    // The context's first text has been freed by now, so a set that shared the pointer would be
    // reading released memory.
    EXPECT_STREQ(set->outname, "first.log");
    applyTunerOptionSet(ctx, set);
    EXPECT_STREQ(ctx->outname, "first.log");
    // Equal text at different addresses shows that apply duplicates too. Sharing one buffer would
    // lead to a double free when the context and the set are both torn down.
    EXPECT_NE(ctx->outname, set->outname);
}

TEST_F(TunerOptions, PrintShowsOnlyDifferencesInItsLayouts)
{
    store();
    // With each option at its default there is nothing to report.
    EXPECT_EQ(printed(), "");

    ctx->infeastol_iters = 50;
    ctx->gradopt = 1;
    // This 0 stays silent while gradopt is 1, yet it is listed in the next print, after gradopt
    // has become 2. Whether a line appears can therefore depend on another option.
    ctx->findiff_terminate = 0;
    store();
    EXPECT_EQ(printed(), "");

    ctx->gradopt = 2;
    ctx->honorbnds = 1;
    ctx->algorithm = 3;
    ctx->feastolabs = 0.5;
    ctx->mip_cutfactor = 2;
    ctx->mip_heuristic_lns = 2;
    ctx->mip_branchrule = 1;
    ctx->pre_improvecoefficients = 1;
    ctx->mip_numthreads = 4;
    ctx->presolve_debug = 1;
    // The negative value leaves no line in the expected text, whereas 0.5 further down does.
    ctx->bar_initmu = -5;
    store();
    // The lines follow the printer's own order, not the order of the assignments above. Some
    // labels differ from the field names (feastol_abs, presolve_dbg), and column widths and number
    // formats vary between entries, so the literal spacing matters.
    EXPECT_EQ(printed(),
              "algorithm:            3\n"
              "feastol_abs:          0.5\n"
              "findiff_terminate:    0\n"
              "gradopt:              2\n"
              "honorbnds:            1\n"
              "pre_improvecoefficients:   1\n"
              "presolve_dbg:         1\n"
              "mip_branchrule:          1\n"
              "mip_cutfactor:           2.00000\n"
              "mip_heuristic_lns:       2\n"
              "mip_numthreads:       4\n");

    // Going back to defaults keeps the earlier changes out of the second print.
    ZLV_reset_params_to_defaults(ctx);
    ctx->bar_initmu = 0.5;
    ctx->tuner = 1;
    // Switching this on also brings out ms_maxsolves with its value 0, which the test never set.
    // The library path set below is not printed at all.
    ctx->ms_enable = 1;
    ctx->cplexlibname = duplicateString(ctx, "/opt/cplex.so");
    store();
    EXPECT_EQ(printed(),
              "bar_initmu:           0.5\n"
              "ms_enable:            1\n"
              "ms_maxsolves:         0\n"
              "tuner:                1\n");
}

TEST_F(TunerOptions, FeastolabsDefaultDependsOnTheNodeKind)
{
    ctx->feastolabs = 1e-3;
    store();
    EXPECT_EQ(printed(), "");
    // The set is not stored again, so the different result shows that printing reads this flag
    // from the live context. The value 0.001 passes as the default for an ordinary solve but
    // counts as a difference in a node solve.
    ctx->isMipNodeSolve = 1;
    EXPECT_EQ(printed(), "feastol_abs:          0.001\n");
}

TEST_F(TunerOptions, TuningRanges)
{
    int low = 0, high = 0;
    // The result 2 means that low and high hold a default range. The capital letter shows that
    // names are matched without regard to case.
    EXPECT_EQ(getTunerOptionRange(ctx, "Algorithm", &low, &high), 2);
    EXPECT_EQ(low, 1);
    EXPECT_EQ(high, 4);
    // The result 1 means the option can be tuned but has no default range, so both bounds come
    // back as -1 and a tuner file must list values itself.
    EXPECT_EQ(getTunerOptionRange(ctx, "feastol_abs", &low, &high), 1);
    EXPECT_EQ(low, -1);
    EXPECT_EQ(high, -1);
    // The result 0 means not tunable. The spelling counts: feastol_abs is accepted above,
    // feastolabs is not.
    EXPECT_EQ(getTunerOptionRange(ctx, "feastolabs", &low, &high), 0);
    EXPECT_EQ(getTunerOptionRange(ctx, "outlev", &low, &high), 0);
    EXPECT_EQ(getTunerOptionRange(ctx, "hessopt", &low, &high), 0);
    // The same name goes from refused to the range 1 to 6 once this flag is set, so the answer
    // depends on the context as well as on the name.
    ctx->isNewApi = 1;
    EXPECT_EQ(getTunerOptionRange(ctx, "hessopt", &low, &high), 2);
    EXPECT_EQ(low, 1);
    EXPECT_EQ(high, 6);
    EXPECT_EQ(getTunerOptionRange(ctx, "lmsize", &low, &high), 2);
    EXPECT_EQ(high, 100);
    EXPECT_EQ(getTunerOptionRange(ctx, "linsolver", &low, &high), 2);
    EXPECT_EQ(low, 2);
    EXPECT_EQ(high, 8);
}

/* ---- Tuner option files ------------------------------------------------ */

class TunerFile : public ::testing::Test {
protected:
    void SetUp() override { ctx = newCapturingContext(&out); }
    void TearDown() override { ZLV_free(&ctx); }
    // The temporary stream is destroyed at the end of its statement, which flushes and closes the
    // file before the path is handed out. Reusing the default name replaces the earlier content,
    // so a test that needs two files at once passes its own names.
    std::string write(const std::string &content, const std::string &name = "tuner.opt")
    {
        const std::string path = dir.file(name);
        std::ofstream(path) << content;
        return path;
    }
    int load(const std::string &content) { return ZLV_load_tuner_file(ctx, write(content).c_str()); }
    // This searches everything captured since the text was last cleared, including output of
    // earlier loads in the same test.
    bool printed(const std::string &m) const { return out.text.find(m) != std::string::npos; }

    TempDir dir;
    CapturedOutput out;
    ZLV_context *ctx = nullptr;
};

TEST_F(TunerFile, AlgorithmComesLastAndCombinationsMultiply)
{
    // The file names algorithm first, yet the list below holds it in the last slot.
    const std::string path = write("algorithm\nbar_murule 1 2 3\n");
    EXPECT_EQ(ZLV_load_tuner_file(ctx, path.c_str()), 0);
    ASSERT_EQ(ctx->tunerOptionCount, 2);
    EXPECT_STREQ(ctx->tunerOptionNames[0], "bar_murule");
    // A stride is the product of the value counts before it: 1 for the first entry, then 3 for
    // algorithm after the three bar_murule values. With 4 algorithms the total is 3 * 4 = 12.
    EXPECT_EQ(ctx->tunerStrides[0], 1);
    EXPECT_EQ(ctx->tunerValueCounts[0], 3);
    // Kind 1 marks an integer option; feastol in the next test gets kind 2 for a real one. The
    // values are held as doubles in both cases.
    EXPECT_EQ(ctx->tunerOptionKinds[0], 1);
    EXPECT_EQ(ctx->tunerValues[0][2], 3.0);
    EXPECT_STREQ(ctx->tunerOptionNames[1], "algorithm");
    EXPECT_EQ(ctx->tunerStrides[1], 3);
    EXPECT_EQ(ctx->tunerValueCounts[1], 4);
    // No values were written for algorithm, so its default range 1 to 4 is expanded into a list.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ctx->tunerValues[1][i], i + 1.0);
    EXPECT_EQ(ctx->tunerCombinationCount, 12);
    EXPECT_EQ(ctx->tunerMaxValueCount, 4);
    EXPECT_EQ(ctx->tunerAlgorithmListed, 1);
    EXPECT_EQ(ctx->tunerFileLoaded, 1);
    EXPECT_STREQ(ctx->tuner_optionsfile, path.c_str());
    /* Reading the file leaves the options as they were. */
    EXPECT_EQ(ctx->bar_murule, 0);
    EXPECT_EQ(ctx->algorithm, 0);
}

TEST_F(TunerFile, DuplicatesAndRepeatedAlgorithm)
{
    // The two repeats are treated in opposite ways: the second feastol line is dropped with a
    // warning, while the second algorithm line replaces the first. That leaves 2 * 1 = 2
    // combinations.
    EXPECT_EQ(load("feastol 1e-6 1e-8\nFEASTOL 1e-4\nalgorithm 1 2\nalgorithm 3\n"), 0);
    ASSERT_EQ(ctx->tunerOptionCount, 2);
    EXPECT_EQ(ctx->tunerValueCounts[0], 2);
    EXPECT_EQ(ctx->tunerOptionKinds[0], 2);
    EXPECT_TRUE(printed("Tuning option 'FEASTOL' has been set multiple times in the Tuner options file.\n"
                        "Only the first setting will be used.\n"));
    EXPECT_STREQ(ctx->tunerOptionNames[1], "algorithm");
    EXPECT_EQ(ctx->tunerValueCounts[1], 1);
    EXPECT_EQ(ctx->tunerValues[1][0], 3.0);
    EXPECT_EQ(ctx->tunerCombinationCount, 2);
}

TEST_F(TunerFile, LinesThatCannotBeTunedAreSkippedWithoutError)
{
    // Each line is skipped for its own reason, and none of them turns the return value into an
    // error.
    EXPECT_EQ(load("outlev 3\nfeastol\noutname x.log\nlmsize\nfeastolabs 0.1 0.2\n"), 0);
    EXPECT_EQ(ctx->tunerOptionCount, 0);
    // The count of an empty list is 1, the empty product, so the first entry taken can simply
    // multiply it.
    EXPECT_EQ(ctx->tunerCombinationCount, 1);
    EXPECT_EQ(ctx->tunerAlgorithmListed, 0);
    EXPECT_TRUE(printed("Zelvio Tuner ignoring option 'outlev', which is not a valid tuning option.\n"));
    EXPECT_TRUE(printed("Zelvio Tuner ignoring option 'feastol', which has no tuning value settings.\n"));
    EXPECT_TRUE(printed("Character type option 'outname' defined in Tuner options file will be ignored.\n"));
    EXPECT_TRUE(printed(
        "Zelvio Tuner ignoring option 'lmsize', which is only valid for the LBFGS Hessian option.\n"));
    EXPECT_TRUE(printed("Zelvio Tuner ignoring option 'feastolabs', which is not a valid tuning option.\n"));
    // The file asked for 3 and for x.log; ignored lines must not reach the live options either.
    EXPECT_EQ(ctx->outlev, 2);
    EXPECT_EQ(ctx->outname, nullptr);
}

TEST_F(TunerFile, LmsizeNeedsLbfgs)
{
    // With this Hessian option lmsize is accepted, and its range 1 to 100 is expanded so that
    // index i holds i + 1.
    ctx->hessopt = 6;
    EXPECT_EQ(load("lmsize\n"), 0);
    ASSERT_EQ(ctx->tunerOptionCount, 1);
    EXPECT_EQ(ctx->tunerValueCounts[0], 100);
    EXPECT_EQ(ctx->tunerValues[0][0], 1.0);
    EXPECT_EQ(ctx->tunerValues[0][99], 100.0);
    EXPECT_EQ(ctx->tunerMaxValueCount, 100);
}

TEST_F(TunerFile, RefusedLinesCountAsErrors)
{
    // One value out of range drops the whole bar_murule entry, including its valid 1. Reading goes
    // on to the last line, and the error code is returned at the end.
    EXPECT_EQ(load("bar_murule 9 1\nnosuch 1 2\nbar_feasible 1 2\n"), -521);
    EXPECT_TRUE(printed("ZLV_load_tuner_file finds value 9 for 'bar_murule' out of range (maximum is 6), line 1\n"));
    EXPECT_TRUE(printed("ZLV_load_param_file found unknown token 'nosuch', line 2\n"));
    ASSERT_EQ(ctx->tunerOptionCount, 1);
    EXPECT_STREQ(ctx->tunerOptionNames[0], "bar_feasible");
}

/* Every tunable name without values: the product of the default ranges is
 * far beyond 64 bits, so entries are refused before the count overflows. */
TEST_F(TunerFile, CombinationCountNeverOverflows)
{
    // Needed for lmsize to be accepted; otherwise its line would be skipped.
    ctx->hessopt = 6;
    std::string content;
    for (const char *name :
         {"mip_rootalg", "bar_murule", "findiff_terminate", "bar_mpec_heuristic", "bar_refinement", "act_lppresolve",
          "act_qppenalty", "bar_conic_enable", "convex", "linsolver_inexact", "cg_precond", "presolve", "scale",
          "mip_multistart", "mip_restart", "mip_liftproject", "mip_cutting_plane", "mip_gub_branch",
          "mip_heuristic_feaspump", "mip_heuristic_mpec", "mip_heuristic_misqp", "mip_heuristic_diving",
          "mip_implications", "mip_selectdir", "presolveop_tighten", "pre_improvecoefficients", "findiff_estnoise",
          "bar_switchobj", "act_parametric", "honorbnds", "linsolver_ooc", "presolve_initpt", "soc", "mip_mir",
          "bar_feasible", "bar_relaxcons", "act_lpalg", "linesearch", "mip_clique", "mip_heuristic_strategy",
          "mip_heuristic_lns", "mip_knapsack", "mip_zerohalf", "pre_redundancylevel", "bar_initpt",
          "bar_penaltycons", "bar_switchrule", "act_lppenalty", "act_lpsolver", "lpsolver", "act_qpalg",
          "mip_branchrule", "mip_lpalg", "mip_selectrule", "bar_linsys", "bar_penaltyrule", "presolve_level",
          "mip_heuristic_terminate", "mip_method", "mip_pseudoinit", "bar_linsys_storage", "bfgs_scaling",
          "cpuplatform", "mip_nodealg", "blasoption", "mip_heuristic", "mip_rounding", "ncvx_qcqp_init",
          "linsolver", "lmsize", "algorithm"})
        content += std::string(name) + "\n";
    EXPECT_EQ(load(content), -521);
    // The number in the message is 2^63 - 1, the largest int64_t.
    EXPECT_TRUE(printed("the number of option combinations would exceed 9223372036854775807.\n")) << out.text;

    /* What was taken is consistent: strides are the running products. */
    int64_t product = 1;
    // The product is rebuilt independently and cannot overflow here, since the loader turned away
    // entries that would have passed the limit.
    for (int k = 0; k < ctx->tunerOptionCount; ++k) {
        EXPECT_EQ(ctx->tunerStrides[k], product);
        product *= ctx->tunerValueCounts[k];
    }
    EXPECT_EQ(ctx->tunerCombinationCount, product);
    // Guards against a loader that gives up too early and would satisfy the checks above with a
    // nearly empty list.
    EXPECT_GT(ctx->tunerOptionCount, 20);
}

TEST_F(TunerFile, AFullListRefusesFurtherEntries)
{
    /* The list resets on every file; the open-file reader appends to it. */
    ctx->tunerOptionCount = ZLV_TUNER_MAX_OPTIONS - 1;
    // Just the counter was raised, to one below the limit, so bar_murule takes the last slot and
    // soc finds the list full.
    ctx->tunerCombinationCount = 1;
    FILE *f = fopen(write("bar_murule 1 2\nsoc 0 1\n").c_str(), "r");
    ASSERT_NE(f, nullptr);
    int named = 0;
    // The open-file reader reports a refused entry as -1, where the calls that take a path return
    // -521.
    EXPECT_EQ(ZLV_load_param_filep(ctx, f, 1, &named), -1);
    fclose(f);
    EXPECT_EQ(ctx->tunerOptionCount, ZLV_TUNER_MAX_OPTIONS);
    EXPECT_STREQ(ctx->tunerOptionNames[ZLV_TUNER_MAX_OPTIONS - 1], "bar_murule");
    EXPECT_TRUE(printed("Zelvio Tuner cannot take option 'soc': a Tuner options file lists at most 150 options.\n"));
}

TEST_F(TunerFile, OptionFileNamesATunerFile)
{
    const std::string tuner = write("bar_murule 1 2\n", "t.opt");
    const std::string withTuner = write("tuner 1\ntuner_optionsfile " + tuner + "\n", "a.opt");
    EXPECT_EQ(ZLV_load_param_file(ctx, withTuner.c_str()), 0);
    EXPECT_EQ(ctx->tunerFileLoaded, 1);
    EXPECT_EQ(ctx->tunerOptionCount, 1);

    CapturedOutput out2;
    // A fresh context, so its load flag and list owe nothing to the first half of the test.
    ZLV_context *other = newCapturingContext(&out2);
    const std::string withoutTuner = write("tuner 0\ntuner_optionsfile " + tuner + "\n", "b.opt");
    EXPECT_EQ(ZLV_load_param_file(other, withoutTuner.c_str()), 0);
    EXPECT_EQ(other->tunerFileLoaded, 0);
    // With tuner 0 the path is remembered but the file is not read.
    EXPECT_STREQ(other->tuner_optionsfile, tuner.c_str());

    /* A named tuner file that cannot be read fails the option file. */
    const std::string missing = write("tuner 1\ntuner_optionsfile " + dir.file("none.opt") + "\n", "c.opt");
    // Loading a missing tuner file directly gives -505; reached through an option file, the
    // failure becomes -521.
    EXPECT_EQ(ZLV_load_param_file(other, missing.c_str()), -521);
    EXPECT_NE(out2.text.find("WARNING: Zelvio could not open file '" + dir.file("none.opt") + "' for input.\n"),
              std::string::npos);
    ZLV_free(&other);
}

/* A tuner file that is a directory cannot be read: no half list stays
 * behind, and an option file that names it fails. */
TEST_F(TunerFile, ADirectoryIsNotATunerFile)
{
    // A good list is loaded first so that the checks below can tell a cleared list from one that
    // was never filled.
    ASSERT_EQ(load("bar_murule 1 2\n"), 0);
    ASSERT_EQ(ctx->tunerOptionCount, 1);
    // Lowered by hand, because the successful load raised it and the test must see that the failed
    // one does not.
    ctx->tunerFileLoaded = 0;
    out.text.clear();
    // On Linux a directory can be opened for reading and the failure comes with the first read,
    // hence the "could not read" text instead of "could not open".
    EXPECT_EQ(ZLV_load_tuner_file(ctx, dir.path().c_str()), -505);
    EXPECT_TRUE(printed("WARNING: Zelvio could not read file '" + dir.path() + "'.\n")) << out.text;
    EXPECT_EQ(ctx->tunerOptionCount, 0);
    EXPECT_EQ(ctx->tunerCombinationCount, 1);
    EXPECT_EQ(ctx->tunerFileLoaded, 0);

    const std::string named = write("tuner 1\ntuner_optionsfile " + dir.path() + "\n", "a.opt");
    EXPECT_EQ(ZLV_load_param_file(ctx, named.c_str()), -521);
}

/* Every allocation of an option file that chains a tuner file, failed in
 * turn: the load returns -503 (never -521, which would send the user
 * looking for a bad line), the instance stays usable, and the sanitizer
 * build checks that nothing leaks. */
TEST_F(TunerFile, OutOfMemoryAnywhereInAChainedLoadReturns503)
{
    // The outname line is ignored in a tuner file, so three entries remain: bar_murule, feastol
    // and algorithm.
    const std::string tuner = write("outname tuned.log\nbar_murule 1 2 3\nfeastol 1e-3 1e-4\nalgorithm\n", "t.opt");
    const std::string options =
        write("outname run.log\ntuner 1\ntuner_optionsfile " + tuner + "\nblasoptionlib /opt/blas.so\n", "o.opt");
    int failures = 0, inTunerFile = 0;
    int64_t k = 0;
    // The bound keeps the loop finite if the load should never succeed.
    for (; k < 500; ++k) {
        CapturedOutput caseOut;
        ZLV_context *c = newCapturingContext(&caseOut);
        // Armed after the context exists, so its own construction is not counted. With k = 0 the
        // first allocation of the load fails, and each pass moves the failure one further.
        zlvTestFailAllocationAfter(k);
        const int rc = ZLV_load_param_file(c, options.c_str());
        // Disarmed at once, or the reload below could fail as well.
        zlvTestFailAllocationAfter(-1);
        // The first success means k has passed the last allocation of the load, so every point
        // before it has been tried.
        if (rc == 0) {
            EXPECT_EQ(c->tunerOptionCount, 3);
            ZLV_free(&c);
            break;
        }
        ++failures;
        EXPECT_EQ(rc, -503) << "allocation " << k << "\n" << caseOut.text;
        EXPECT_NE(caseOut.text.find("ERROR: Not enough memory.\n"), std::string::npos);
        /* The whole option file was read: the failure hit the tuner file. */
        if (c->tuner == 1 && c->blasoptionlib != nullptr) ++inTunerFile;
        // The same context loads the same files again. A count of 3 shows that no entries from the
        // failed attempt were kept.
        EXPECT_EQ(ZLV_load_param_file(c, options.c_str()), 0) << "allocation " << k;
        EXPECT_EQ(c->tunerOptionCount, 3);
        ZLV_free(&c);
    }
    printf("chained load: %d allocation points failed, %d of them in the tuner file, all -503; "
           "allocation %lld succeeds\n",
           failures, inTunerFile, static_cast<long long>(k));
    EXPECT_LT(k, 500);
    EXPECT_GT(inTunerFile, 3);
    // Some failures must also have hit the option file itself, so both stages of the chain were
    // exercised.
    EXPECT_GT(failures, inTunerFile);
}

TEST_F(TunerFile, CallingRules)
{
    EXPECT_EQ(ZLV_load_tuner_file(ctx, dir.file("none.opt").c_str()), -505);
    const std::string path = write("bar_murule 1 2\n");
    ctx->solving = 1;
    EXPECT_EQ(ZLV_load_tuner_file(ctx, path.c_str()), -515);
    EXPECT_TRUE(printed("WARNING: Cannot call ZLV_load_tuner_file while solving.\n"));
    // Cleared first, so that the next -515 can come only from the dead flag.
    ctx->solving = 0;
    ctx->dead = 1;
    EXPECT_EQ(ZLV_load_tuner_file(ctx, path.c_str()), -515);
    ctx->dead = 0;
    EXPECT_EQ(ZLV_load_tuner_file(nullptr, path.c_str()), -516);
    // The second entry name behaves like the first, and the context still works after the
    // refusals.
    EXPECT_EQ(ZV_load_tuner_file(ctx, path.c_str()), 0);
}

/* The snapshot's text copies can fail to allocate: the entry reports -503,
 * frees what it took and leaves the instance usable. */
TEST_F(TunerFile, OutOfMemoryDuringTheSnapshot)
{
    ctx->blasoptionlib = duplicateString(ctx, "/opt/blas.so");
    ctx->outname = duplicateString(ctx, "run.log");
    const std::string path = write("bar_murule 1 2\n");
    // Set after the texts and the file are in place, so the two allocations allowed through are
    // spent inside the load and the third fails.
    zlvTestFailAllocationAfter(2);
    const int rc = ZLV_load_tuner_file(ctx, path.c_str());
    zlvTestFailAllocationAfter(-1);
    EXPECT_EQ(rc, -503);
    // The failed load must leave the caller's own text in place.
    EXPECT_STREQ(ctx->blasoptionlib, "/opt/blas.so");
    EXPECT_EQ(ZLV_load_tuner_file(ctx, path.c_str()), 0);
    EXPECT_EQ(ctx->tunerOptionCount, 1);
}

} // namespace
