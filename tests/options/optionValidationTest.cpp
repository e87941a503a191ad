/* optionValidationTest.cpp -- defaults, range repair and the combination checks. */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "api/zlvContextLife.h"
#include "options/zlvOptions.h"
#include "state/zvModelRecord.h"
#include "testSupport.h"

namespace {

// The first line of each repair message; a "Changing" line follows it. Two repairs therefore print
// this text twice, which the multi-repair tests below spell out.
const char *const kIllegal = "WARNING:  Detected an illegal value for a user option.\n";

// Lets a test set any numeric option by id, run a check and compare both the text and the
// resulting values. The checks fall into two stages: checkUserOptions repairs the options
// themselves, while checkOptionCombinations works largely on the InUse copies, which a test has to
// fill first through copyWorkingCopies.
class OptionValidation : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx = newCapturingContext(&out);
        ASSERT_NE(ctx, nullptr);
        ctx->putsUserData = &out; /* where output goes once a test marks the instance isNewApi */
    }
    void TearDown() override
    {
        // One test points model at a record on its own stack, which no longer exists when TearDown
        // runs. The pointer has to be cleared before ZLV_free sees the context.
        ctx->model = nullptr;
        ZLV_free(&ctx);
    }
    /* Writes a field directly, bypassing the setters' own clamps. */
    void put(int id, double value)
    {
        const ZlvOptionInfo *e = findOptionByApiId(id);
        ASSERT_NE(e, nullptr) << id;
        // Values arrive as double for both types; for an integer option the cast drops any
        // fraction.
        if (e->type == ZLV_PARAM_INT) *optionIntField(ctx, e) = static_cast<int32_t>(value);
        else *optionDoubleField(ctx, e) = value;
    }
    double get(int id)
    {
        // The id must belong to a numeric option in the table, as the entry is used without a
        // check. An int32_t fits a double exactly, so callers can compare results with ==.
        const ZlvOptionInfo *e = findOptionByApiId(id);
        return e->type == ZLV_PARAM_INT ? *optionIntField(ctx, e) : *optionDoubleField(ctx, e);
    }
    /* What the per-solve set-up does before the combination checks. */
    void copyWorkingCopies()
    {
        // The combination checks read and change these copies, so a test that alters an option has
        // to call this again before the next check.
        ctx->algorithmInUse = ctx->algorithm;
        ctx->hessoptInUse = ctx->hessopt;
        ctx->honorbndsInUse = ctx->honorbnds;
        ctx->linsolverInUse = ctx->linsolver;
        ctx->barFeasibleInUse = ctx->bar_feasible;
        ctx->barPenaltyconsInUse = ctx->bar_penaltycons;
    }
    CapturedOutput out;
    ZLV_context *ctx = nullptr;
};

/* Defaults as the option lists give them, read through the public getters. */
TEST_F(OptionValidation, FreshInstanceHoldsTheListedDefaults)
{
    struct IntDefault { int id, value; } ints[] = {
        {1001, 0}, {1002, -1}, {1003, 0}, {1007, 1}, {1012, 1}, {1013, -1}, {1015, 2}, {1017, 1},
        {1019, 1}, {1031, 0}, {1038, 10}, {1042, 1}, {1044, 3}, {1050, -1}, {1053, 0}, {1063, 1},
        {1077, 2}, {1078, 1}, {1081, 1}, {1083, 0}, {1085, -1}, {1088, 1}, {1091, 5}, {1092, 0},
        {1103, 10}, {1104, 1}, {1107, 1}, {1111, 1}, {1115, 1}, {1119, 1}, {1120, -1}, {1121, 10},
        {1124, 50}, {1130, 2}, {1133, -1}, {1134, 1}, {1139, -1}, {2010, 2}, {2014, 1}, {2016, 1},
        {2022, -1}, {2023, 100}, {2027, 1000}, {2028, 128}, {2029, 10}, {2031, 1}, {2033, 1},
        {2042, -1}, {2045, -1}, {2050, 1}, {3001, -1}, {3002, 1}, {4001, 0}, {4004, -1},
        {4005, 10000}, {4006, 0}, {4007, 0}, {4008, 0},
    };
    for (auto d : ints) {
        // A value that is no option's default: a getter that returned 0 without writing anything
        // would be caught.
        int v = -12345;
        EXPECT_EQ(ZLV_get_int_param(ctx, d.id, &v), 0) << d.id;
        EXPECT_EQ(v, d.value) << d.id;
    }
    // Compared exactly, since a default is a constant that no arithmetic has touched.
    // 1.7976931348623157e308 is the largest finite double, which serves as "no limit".
    struct DoubleDefault { int id; double value; } doubles[] = {
        {1020, 1.0}, {1021, 1e-4}, {1022, 1e-6}, {1023, 1e-3}, {1024, 1e8}, {1025, -1.0},
        {1026, 1e20}, {1027, 1e-6}, {1028, 1e-3}, {1029, 1e-8}, {1030, 1e-12}, {1035, 1000.0},
        {1055, 1e20}, {1056, 1e-8}, {1084, 1e-3}, {1086, 1.7976931348623157e308}, {1090, 1e-15},
        {1093, 0.0}, {1097, 10.0}, {1099, 0.01}, {1102, -1.0}, {1112, 1e20}, {1123, 0.0},
        {1132, 1e-4}, {2004, 1e-6}, {2005, 1e-4}, {2009, 1e-8}, {2035, 1.0},
        {2044, 1.7976931348623157e308},
    };
    for (auto d : doubles) {
        double v = -12345;
        EXPECT_EQ(ZLV_get_double_param(ctx, d.id, &v), 0) << d.id;
        EXPECT_EQ(v, d.value) << d.id;
    }
    // Unset text options are null rather than empty.
    for (char *text : {ctx->blasoptionlib, ctx->outdir, ctx->cplexlibname, ctx->quarvolibname,
                       ctx->tuner_optionsfile, ctx->outname, ctx->out_csvname, ctx->out_jsonname})
        EXPECT_EQ(text, nullptr);
}

// The default of feastolabs is not one constant: a node context gets 1e-6, a multistart context
// 1e-3.
TEST_F(OptionValidation, FeastolabsDefaultDependsOnTheKind)
{
    ZLV_context *node = createSubContext(nullptr, nullptr, ZLV_KIND_MIP_NODE);
    ZLV_context *ms = createSubContext(nullptr, nullptr, ZLV_KIND_MULTISTART);
    ASSERT_NE(node, nullptr);
    ASSERT_NE(ms, nullptr);
    EXPECT_EQ(node->feastolabs, 1e-6);
    EXPECT_EQ(ms->feastolabs, 1e-3);
    // The reset has to consult the kind as well; restoring the general 1e-3 would loosen the
    // tolerance of a node.
    node->feastolabs = 5;
    EXPECT_EQ(ZLV_reset_params_to_defaults(node), 0);
    EXPECT_EQ(node->feastolabs, 1e-6);
    ZLV_free(&node);
    ZLV_free(&ms);
}

/* Every default is legal: validation leaves it alone and says nothing, and
 * the defaults fit each other. */
TEST_F(OptionValidation, DefaultsPassValidationUnchanged)
{
    std::vector<double> before;
    for (int32_t i = 0; i < zlvNumOptionInfo; ++i) {
        const ZlvOptionInfo &e = zlvOptionInfo[i];
        // A checkOrder of 0 marks a row that takes no part in the range checks. The second walk
        // uses the same filter and order, so k pairs each option with its earlier value.
        if (e.checkOrder != 0) before.push_back(get(e.apiId));
    }
    ctx->ms_enable = 1; /* so that the multistart checks run too */
    checkUserOptions(ctx);
    // Back to its default before the comparison, because ms_enable is itself one of the checked
    // options.
    ctx->ms_enable = 0;
    // Has to come before the combination checks, which look at the working copies instead of the
    // options.
    copyWorkingCopies();
    checkOptionCombinations(ctx);
    checkMipMirOption(ctx);
    EXPECT_EQ(out.text, "");
    size_t k = 0;
    for (int32_t i = 0; i < zlvNumOptionInfo; ++i) {
        const ZlvOptionInfo &e = zlvOptionInfo[i];
        if (e.checkOrder != 0) { EXPECT_EQ(get(e.apiId), before[k++]) << e.name; }
    }
    // The working copies have to come through unchanged too: the automatic choices, both 0, must
    // not be replaced by a concrete one.
    EXPECT_EQ(ctx->algorithmInUse, 0);
    EXPECT_EQ(ctx->hessoptInUse, 0);
}

/* The repair table: each row sets one option, validates, and expects the
 * exact warning (or silence) and the value afterwards. */
TEST_F(OptionValidation, RepairTable)
{
    const double nan = std::nan("");
    // There is more than one kind of repair. Some options fall back to their default, as algorithm
    // 6 becomes 0. Others move to the nearest limit: lmsize, with default 10, goes from 500 to 100
    // and from 0 to 1. Others mix the two: linsolver_inexacttol goes from 2 to the limit 1, but
    // from -1 to its default 1e-3. A new option needs a row for each side of its range.
    struct Repair {
        int id;
        // Rows with equal values pin the legal side of a boundary, such as 0.5 for
        // linsolver_pivottol next to the repaired 0.7, or -1 for bar_maxcorrectors next to -5. The
        // expected texts are literal, including the two spellings 'bfgs_Scaling' for a value above
        // the range and 'bfgs_scaling' for one below.
        double value, expected;
        const char *changing; /* the "Changing" line; NULL: legal, no output */
    } cases[] = {
        {1003, -1, 0, "          Changing 'algorithm' from -1 to 0.\n"},
        {1003, 6, 0, "          Changing 'algorithm' from 6 to 0.\n"},
        {1003, 5, 5, nullptr},
        {1015, 9, 2, "          Changing 'outlev' from 9 to 2.\n"},
        {1015, 6, 6, nullptr},
        {1038, 0, 1, "          Changing 'lmsize' from 0 to 1.\n"},
        {1038, 500, 100, "          Changing 'lmsize' from 500 to 100.\n"},
        {1038, 100, 100, nullptr},
        {1029, -1, 0, "          Changing 'linsolver_pivottol' from -1 to 0.\n"},
        {1029, 0.7, 0.5, "          Changing 'linsolver_pivottol' from 0.7 to 0.5.\n"},
        {1029, 0.5, 0.5, nullptr},
        {1020, 0, 1e-14, "          Changing 'delta' from 0 to 1e-14.\n"},
        {2009, 2, 1e-8, "          Changing 'mip_integer_tol' from 2 to 1e-08.\n"},
        {1117, -5, 0, "          Changing 'bar_maxcorrectors' from -5 to 0.\n"},
        {1117, -1, -1, nullptr},
        {2004, -0.5, -0.5, nullptr},
        {2004, -2, 1e-6, "          Changing 'mip_opt_gap_abs' from -2 to 1e-06.\n"},
        {1024, -1, 1e8, "          Changing 'maxtime_cpu' from -1 to 1e+08.\n"},
        {1131, 5, 0, "          Changing 'bfgs_Scaling' from 5 to 0.\n"},
        {1131, -1, 0, "          Changing 'bfgs_scaling' from -1 to 0.\n"},
        {1133, -4, -1, "          Changing 'par_numthreads' from -4 to -1.\n"},
        {1134, 2, 1, "          Changing 'par_concurrent_evals' from 2 to 1.\n"},
        {1138, -1, 0, "          Changing 'par_conicnumthreads' from -1 to 0.\n"},
        {1023, -1, 0, "          Changing 'feastol_abs' from -1 to 0.\n"},
        {1028, -1e-3, 0, "          Changing 'opttol_abs' from -0.001 to 0.\n"},
        {2007, -5, 1e8, "          Changing 'mip_maxtime_real' from -5 to 1e+08.\n"},
        {1053, 3, 0, "          Changing 'presolve_debug' from 3 to 0.\n"},
        {1083, -1, 0, "          Changing 'linsolver_inexact' from -1 to 0.\n"},
        {1084, 2, 1, "          Changing 'linsolver_inexacttol' from 2 to 1.\n"},
        {1084, -1, 1e-3, "          Changing 'linsolver_inexacttol' from -1 to 0.001.\n"},
        {4001, -1, 0, "          Changing 'simplex_maxit' from -1 to 0.\n"},
        {4004, -2, -1, "          Changing 'mip_skipfactor' from -2 to -1.\n"},
        {4005, -1, 10000, "          Changing 'mip_maxsepcons' from -1 to 10000.\n"},
        {1002, 3, -1, "          Changing 'honorbnds' from 3 to -1.\n"},
        {1007, 0, 1, "          Changing 'gradopt' from 0 to 1.\n"},
        {1031, 3, 0, "          Changing 'debug' from 3 to 0.\n"},
        {4008, 2, 0, "          Changing 'out_jsoninfo' from 2 to 0.\n"},
        {4006, 4, 0, "          Changing 'pre_redundancylevel' from 4 to 0.\n"},
        {1124, 0, 50, "          Changing 'infeastol_iters' from 0 to 50.\n"},
        {1026, -1, 1e20, "          Changing 'objrange' from -1 to 1e+20.\n"},
        {1092, 4, 0, "          Changing 'act_qpalg' from 4 to 0.\n"},
        {2042, 32, -1, "          Changing 'mip_heuristic_diving' from 32 to -1.\n"},
        {1042, 5, 1, "          Changing 'blasoption' from 5 to 1.\n"},
        {1012, 0, 1, "          Changing 'act_lpsolver' from 0 to 1.\n"},
        {1104, 3, 1, "          Changing 'bar_switchobj' from 3 to 1.\n"},
        {2035, -1, 1, "          Changing 'mip_cutfactor' from -1 to 1.\n"},
        {1006, 4, 4, nullptr},
        {2002, 8, 8, nullptr},
        {2001, 4, 4, nullptr},
        {1022, nan, nan, nullptr},
        {1066, -3, -3, nullptr}, /* ms_seed: checked only with ms_enable 1 */
        {1085, -100, -100, nullptr},
        {1025, -5, -5, nullptr},
        {1102, -5, -5, nullptr},
        {2044, -1e300, -1e300, nullptr},
    };
    for (const Repair &c : cases) {
        // Starts every row from the defaults, so the row's option is the only one that can be out
        // of range and the expected text can be complete.
        ASSERT_EQ(ZLV_reset_params_to_defaults(ctx), 0);
        // Uses put and not a setter, as a setter's own clamp could correct the value before the
        // check sees it.
        put(c.id, c.value);
        out.text.clear();
        checkUserOptions(ctx);
        std::string expected = c.changing ? std::string(kIllegal) + c.changing : "";
        EXPECT_EQ(out.text, expected) << "id " << c.id << " value " << c.value;
        // NaN compares unequal to everything, itself included, so the feastol row needs its own
        // test.
        if (std::isnan(c.expected)) { EXPECT_TRUE(std::isnan(get(c.id))) << c.id; }
        else { EXPECT_EQ(get(c.id), c.expected) << "id " << c.id << " value " << c.value; }
    }
}

TEST_F(OptionValidation, RepairsRunInTableOrderAndSilentlyWhenQuiet)
{
    // The three bad values are set in the reverse of their check order, so the messages can come
    // out as algorithm, outlev, ncvx_qcqp_init only if the table decides the order.
    ctx->ncvx_qcqp_init = 9;  /* check 167 */
    ctx->outlev = 9;          /* check 6 */
    ctx->algorithm = 7;       /* check 1 */
    checkUserOptions(ctx);
    // outlev is itself among the repaired options: 9 becomes 2 halfway through, and the later
    // message is still printed.
    EXPECT_EQ(out.text, std::string(kIllegal) + "          Changing 'algorithm' from 7 to 0.\n" + kIllegal +
                            "          Changing 'outlev' from 9 to 2.\n" + kIllegal +
                            "          Changing 'ncvx_qcqp_init' from 9 to -1.\n");

    out.text.clear();
    // With outlev 0 no warning may appear, but the solver must still not run with lmsize 0.
    ctx->outlev = 0;
    ctx->lmsize = 0;
    checkUserOptions(ctx);
    EXPECT_EQ(out.text, "");
    EXPECT_EQ(ctx->lmsize, 1) << "repairs happen even when nothing is printed";
}

// A single solve may not have more time than the run that contains it. The solve limit becomes the
// smaller of the two: min(500, 100) = 100 for CPU time and min(20, 10) = 10 for real time. This is
// an adjustment of legal values, so no warning is printed.
TEST_F(OptionValidation, SolveTimesAreCappedByTheRunsTheyBelongTo)
{
    ctx->maxtimecpu = 500;
    ctx->ma_maxtime_cpu = 100;
    ctx->maxtime_real = 20;
    ctx->tuner_maxtime_real = 10;
    checkUserOptions(ctx);
    EXPECT_EQ(out.text, "");
    EXPECT_EQ(ctx->maxtimecpu, 100);
    EXPECT_EQ(ctx->maxtime_real, 10);

    /* The multistart limits count only with multistart on. */
    ctx->ms_maxtime_cpu = 50;
    // The 50 is smaller than the current 100 but has no effect until ms_enable is 1; the same call
    // then lowers the limit to 50.
    checkUserOptions(ctx);
    EXPECT_EQ(ctx->maxtimecpu, 100);
    ctx->ms_enable = 1;
    checkUserOptions(ctx);
    EXPECT_EQ(ctx->maxtimecpu, 50);
    EXPECT_EQ(out.text, "");
}

// ms_enable is repaired before the decision whether to check the other multistart options. An
// illegal 2 becomes 0 and thereby switches those checks off.
TEST_F(OptionValidation, MultistartChecksRunOnlyWithMultistartOn)
{
    ctx->ms_seed = -3;
    ctx->ms_terminate = 7;
    ctx->ms_enable = 2; /* repaired to 0 first: the multistart checks are skipped */
    checkUserOptions(ctx);
    EXPECT_EQ(out.text, std::string(kIllegal) + "          Changing 'ms_enable' from 2 to 0.\n");
    // The bad seed stays in place without a message. It is found by the next validation, once
    // multistart is on.
    EXPECT_EQ(ctx->ms_seed, -3);

    out.text.clear();
    ctx->ms_enable = 1;
    checkUserOptions(ctx);
    EXPECT_EQ(out.text, std::string(kIllegal) + "          Changing 'ms_seed' from -3 to 0.\n" + kIllegal +
                            "          Changing 'ms_terminate' from 7 to 0.\n");
}

// The context is not marked isNewApi, which makes bndrange an unsupported option here. The three
// parts run on one context, so each inherits the options and corrections of the part before.
TEST_F(OptionValidation, CombinationsOfTheLegacyInterface)
{
    ctx->bndrange = 1e10;
    ctx->algorithm = 1;
    ctx->hessopt = 4;
    copyWorkingCopies();
    checkOptionCombinations(ctx);
    EXPECT_EQ(out.text, "WARNING: Option bndrange=1.000000e+10 is not valid for this Zelvio interface.\n"
                        "         Use ZLV_INFBOUND=1e20 to set infinite bounds (bndrange value will be ignored).\n"
                        "WARNING: Option hessopt=4 not valid for Interior/Direct algorithm.\n"
                        "         Switching to Interior/CG algorithm.\n");
    EXPECT_EQ(ctx->bndrange, 1e20);
    // Product Hessians, hessopt 4, do not go with algorithm 1, so the solve uses 2. Only the
    // working copy changes, whereas bndrange is corrected in the option itself.
    EXPECT_EQ(ctx->algorithmInUse, 2);
    EXPECT_EQ(ctx->algorithm, 1) << "the user's choice survives for the next solve";

    /* Finite-difference gradients: hessopt 4 becomes L-BFGS, no derivative check. */
    out.text.clear();
    // Algorithm 3 keeps the Interior/Direct warning out of this part. bndrange is 1e20 since the
    // first check, so its warning does not come back either.
    ctx->algorithm = 3;
    ctx->gradopt = 2;
    ctx->derivcheck = 1;
    copyWorkingCopies();
    checkOptionCombinations(ctx);
    EXPECT_EQ(out.text, "WARNING: Option hessopt=4 not valid when using finite difference gradients.\n"
                        "         Changing hessopt to 6 (LBFGS).\n"
                        "WARNING: Unable to perform a derivative check when using finite difference gradients.\n"
                        "         No derivative check will be performed.\n");
    EXPECT_EQ(ctx->hessoptInUse, 6);
    EXPECT_EQ(ctx->hessopt, 4);
    // derivcheck has no working copy in these checks; the option itself is switched off and stays
    // off for later solves.
    EXPECT_EQ(ctx->derivcheck, 0);

    /* A value that is not a number differs from 1e20 too. */
    out.text.clear();
    // NaN is neither smaller nor larger than 1e20, so an ordering test would let it through; it
    // takes a test for inequality to replace it.
    ctx->bndrange = std::nan("");
    ctx->gradopt = 1;
    ctx->hessopt = 0;
    copyWorkingCopies();
    checkOptionCombinations(ctx);
    EXPECT_EQ(ctx->bndrange, 1e20);
}

// Here the facts about gradients and structure come from the model record instead of from gradopt.
TEST_F(OptionValidation, CombinationsOfTheModellingInterface)
{
    // Zero-initialised, so the features a part does not set count as absent. The record lives on
    // the stack, which is why TearDown detaches it.
    ZV_model_record model{};
    model.numL2norm = 2;
    model.hasExactGrads = 1;
    // From here on output goes through putsUserData, which SetUp has pointed at the same capture
    // object.
    ctx->isNewApi = 1;
    ctx->model = &model;
    ctx->bndrange = 1e10; /* allowed under the modelling interface */
    ctx->algorithm = 4;
    ctx->hessopt = 5;
    copyWorkingCopies();
    checkOptionCombinations(ctx);
    // The L2 norm structure decides both choices, the algorithm first: 4 becomes 1 and hessopt 5
    // becomes 6. bndrange 1e10 causes neither a warning nor a change.
    EXPECT_EQ(out.text, "WARNING: This model has L2 norm (e.g. conic) structure.\n"
                        "         Switching to Interior/Direct algorithm.\n"
                        "WARNING: Option hessopt=5 not valid for model with L2 norm structure.\n"
                        "         Changing hessopt to 6 (LBFGS).\n");
    EXPECT_EQ(ctx->algorithmInUse, 1);
    EXPECT_EQ(ctx->hessoptInUse, 6);
    EXPECT_EQ(ctx->bndrange, 1e10);

    /* eval_fcga with product Hessians; central differences with honorbnds. */
    out.text.clear();
    // Without the L2 norm terms the structure rules no longer apply, and the options below are
    // judged on their own.
    model.numL2norm = 0;
    model.hasExactGrads = 0;
    model.fdKinds = 2;
    ctx->eval_fcga = 1;
    // Algorithm 2 accepts hessopt 4, so the change to 6 can be due to eval_fcga alone.
    ctx->algorithm = 2;
    ctx->hessopt = 4;
    ctx->honorbnds = 1;
    copyWorkingCopies();
    checkOptionCombinations(ctx);
    // The honorbnds message is advice: central differences evaluate on both sides of a point and
    // may step over a bound, but the check does not alter the option here as far as the text
    // announces.
    EXPECT_EQ(out.text, "WARNING: Option hessopt=4 not valid when eval_fcga=1.\n"
                        "         Changing hessopt to 6 (LBFGS).\n"
                        "WARNING: Option honorbnds not guaranteed when using central difference gradients.\n"
                        "         Use exact gradients or forward differences to ensure feasibility.\n");
    EXPECT_EQ(ctx->hessoptInUse, 6);
}

// Shows three different outcomes of a warning: the option itself is changed (linsolver_ooc), just
// the working copy is changed (linsolver), or nothing is (bar_feasible).
TEST_F(OptionValidation, CombinationWarningsThatChangeNothingOrOnlyCopies)
{
    ctx->algorithm = 3;
    ctx->linsolver_ooc = 1;
    ctx->bar_feasible = 1;
    ctx->linsolver = 7;
    ctx->linsolver_inexact = 1;
    // Four multistart options differ from their defaults while ms_enable is 0, so each one gets a
    // reminder that it has no effect.
    ctx->ms_maxsolves = 5;
    ctx->ms_maxbndrange = 10;
    ctx->ms_startptrange = 10;
    ctx->ms_seed = 4;
    copyWorkingCopies();
    checkOptionCombinations(ctx);
    // The order matters for linsolver_inexact: its message names linsolver=0 although the user
    // chose 7, because it reads the working copy after the switch to automatic.
    EXPECT_EQ(out.text, "WARNING: Option linsolver_ooc=1 not valid for Active-Set algorithms.\n"
                        "         Setting linsolver_ooc=0.\n"
                        "WARNING: Option bar_feasible not valid for Active-Set algorithms.\n"
                        "WARNING: Option linsolver=7 not available for Active-Set algorithms.\n"
                        "         Switching to linsolver=AUTO.\n"
                        "WARNING: Option linsolver_inexact=1 is not active for linsolver=0.\n"
                        "WARNING: Option ms_maxsolves was set, but option ms_enable='no'.\n"
                        "WARNING: Option ms_maxbndrange was set, but option ms_enable='no'.\n"
                        "WARNING: Option ms_startptrange was set, but option ms_enable='no'.\n"
                        "WARNING: Option ms_seed was set, but option ms_enable='no'.\n");
    EXPECT_EQ(ctx->linsolver_ooc, 0);
    EXPECT_EQ(ctx->linsolverInUse, 0);
    EXPECT_EQ(ctx->linsolver, 7);
    EXPECT_EQ(ctx->barFeasibleInUse, 1);

    /* bar_feasible get needs penalized constraints; finite differences warn. */
    out.text.clear();
    ctx->algorithm = 1;
    ctx->linsolver = 0;
    ctx->linsolver_inexact = 0;
    ctx->bar_feasible = 3;
    // The option stays 0 and the copy becomes 2, since bar_feasible 3 needs all constraints
    // penalized.
    ctx->bar_penaltycons = 0;
    ctx->gradopt = 2;
    // The four multistart values from above are still set; turning multistart on is what silences
    // their reminders.
    ctx->ms_enable = 1;
    copyWorkingCopies();
    checkOptionCombinations(ctx);
    EXPECT_EQ(out.text,
              "WARNING: Option bar_feasible=3 not guaranteed when using finite difference gradients.\n"
              "         Use exact gradients to ensure feasibility stays satisfied.\n"
              "WARNING: Option bar_feasible=3 requires bar_penaltycons=2 (all).\n"
              "         Changing bar_penaltycons to 2.\n");
    EXPECT_EQ(ctx->barPenaltyconsInUse, 2);
    EXPECT_EQ(ctx->bar_penaltycons, 0);
}

// Debugging without any output makes no sense, so debug is switched off. With outlev 0 this has to
// happen without a message, which is why the text is checked as well.
TEST_F(OptionValidation, DebugNeedsOutput)
{
    ctx->outlev = 0;
    ctx->debug = 1;
    copyWorkingCopies();
    checkOptionCombinations(ctx);
    EXPECT_EQ(ctx->debug, 0);
    EXPECT_EQ(out.text, "");
}

// mip_mir 2 survives with mip_method 0 and mip_rootalg 0, 1 or 5. Root algorithms 2, 3 and 4 lower
// it to 1, and so does mip_method 3 even with the accepted root algorithm 1.
TEST_F(OptionValidation, MipMirNlpNeedsAnInteriorPointRoot)
{
    struct Case { int method, rootalg, mirAfter; } cases[] = {
        {0, 1, 2}, {0, 0, 2}, {0, 5, 2}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}, {3, 1, 1},
    };
    for (auto c : cases) {
        out.text.clear();
        // Set again for every case, because the check may have lowered it to 1 in the case before.
        ctx->mip_mir = 2;
        ctx->mip_method = c.method;
        ctx->mip_rootalg = c.rootalg;
        checkMipMirOption(ctx);
        EXPECT_EQ(ctx->mip_mir, c.mirAfter) << c.method << "/" << c.rootalg;
        EXPECT_EQ(out.text, c.mirAfter == 1 ? "WARNING: Option mip_mir=2 requires mip_rootalg=1.\n"
                                              "         Changing mip_mir to 1.\n"
                                            : "");
    }
}

// Sets one option of each type, a thread count, id 999 and a working copy, then resets. The last
// two have to keep their values, which marks the limits of what a reset covers.
TEST_F(OptionValidation, ResetRestoresDefaultsAndReleasesTexts)
{
    ASSERT_EQ(ZLV_set_char_param(ctx, 1105, "run.log"), 0);
    ASSERT_EQ(ZLV_set_int_param(ctx, 1003, 4), 0);
    ASSERT_EQ(ZLV_set_int_param(ctx, 3003, 7), 0);
    ASSERT_EQ(ZLV_set_double_param(ctx, 1022, 0.5), 0);
    ASSERT_EQ(ZLV_set_int_param(ctx, 999, 3), 0);
    ctx->algorithmInUse = 4;
    // Goes through the ZV_ form, while the null check at the end uses the ZLV_ form, so both entry
    // points are exercised.
    EXPECT_EQ(ZV_reset_params_to_defaults(ctx), 0);
    EXPECT_EQ(ctx->outname, nullptr);
    EXPECT_EQ(ctx->algorithm, 0);
    EXPECT_EQ(ctx->blas_numthreads, 0);
    EXPECT_EQ(ctx->feastol, 1e-6);
    EXPECT_EQ(ctx->hiddenOption999, 3) << "setting 999 is not reset";
    EXPECT_EQ(ctx->algorithmInUse, 4) << "working copies are not options";
    EXPECT_EQ(ZLV_reset_params_to_defaults(nullptr), ZLV_RC_BAD_CONTEXT);
}

/* From a callback the solve holds the mutex: a reset is refused, not hung. */
TEST_F(OptionValidation, ResetIsRefusedWhileSolving)
{
    ctx->algorithm = 3;
    // Recreates the state seen from inside a callback: the flag is set and the mutex is taken. The
    // reset has to look at the flag before it tries to lock.
    ctx->solving = 1;
    pthread_mutex_lock(&ctx->mutex);
    EXPECT_EQ(ZLV_reset_params_to_defaults(ctx), ZLV_RC_BAD_CALL);
    // Unlock and clear the flag before TearDown, which frees the context and its mutex.
    pthread_mutex_unlock(&ctx->mutex);
    ctx->solving = 0;
    EXPECT_EQ(out.text, "WARNING: Cannot call ZLV_reset_params_to_defaults while solving.\n");
    // The refusal has to come before anything is changed, so the user's value is still there.
    EXPECT_EQ(ctx->algorithm, 3);
}

} // namespace
