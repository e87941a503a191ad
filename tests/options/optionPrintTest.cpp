/* Printing the options that differ from their defaults, and copying them
 * into a child context. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "api/zlvContextLife.h"
#include "options/zlvOptionPrint.h"
#include "testSupport.h"

namespace {

// Builds a context, applies the set-up and returns what one of the two printers writes: the
// general list, or the mixed-integer list when mip is true. The capture object is declared before
// the context and outlives it, because the context's output goes into it until ZLV_free.
std::string printed(const std::function<void(ZLV_context *)> &setup, bool mip = false)
{
    CapturedOutput out;
    ZLV_context *ctx = newCapturingContext(&out);
    setup(ctx);
    // Drops anything the set-up itself caused to be written, for instance by a setter, so the
    // returned text comes from the printer and from the freeing of the context alone.
    out.text.clear();
    if (mip) printMipOptions(ctx);
    else printOptions(ctx);
    ZLV_free(&ctx);
    return out.text;
}

// Both printers have to stay silent on a fresh context; the other cases rely on this, since they
// expect nothing but the lines of the options they touch.
TEST(OptionPrint, FreshContextPrintsNothing)
{
    EXPECT_EQ(printed([](ZLV_context *) {}), "");
    EXPECT_EQ(printed([](ZLV_context *) {}, true), "");
}

// A node context starts with feastolabs 1e-6, where an ordinary one starts with 1e-3. A printer
// that compared with the ordinary default would print a line for a fresh node.
TEST(OptionPrint, NodeSubSolveComparesFeastolAbsWithItsOwnDefault)
{
    CapturedOutput out;
    ZLV_context *node = createSubContext(&CapturedOutput::callback, &out, ZLV_KIND_MIP_NODE);
    printOptions(node);
    EXPECT_EQ(out.text, "");
    // 1e-3 is the ordinary default, so it is the one value that shows which default is used: a
    // node has to report it, an ordinary context would not.
    node->feastolabs = 1e-3;
    printOptions(node);
    EXPECT_EQ(out.text, "feastol_abs:             0.001\n");
    ZLV_free(&node);
}

// Pins the exact text, down to the padding. Integers are right-aligned and end in column 26, so 2
// starts there and 12 starts in column 25; doubles and texts start in column 26. Some names are
// printed without a colon, and some differ from the field name, such as feastol_abs for
// feastolabs.
TEST(OptionPrint, LinesFollowTheLayoutOfEachOption)
{
    struct Case {
        std::function<void(ZLV_context *)> setup;
        // The complete expected output; an empty string means that the setting must not be
        // reported.
        std::string lines;
    };
    // Several rows test conditions rather than layout. The library names appear only with the
    // matching act_lpsolver, 2 for cplexlibname and 3 for quarvolibname; findiff_terminate appears
    // with gradopt 2 but not 1. With ms_enable 1, ms_maxsolves is printed even at its default 0,
    // while ms_seed alone prints nothing. A feastol one representable step above 1e-6 counts as
    // the default. Line order does not follow assignment order: xtol_iters is set first, yet
    // algorithm is printed first.
    const std::vector<Case> table = {
        {[](ZLV_context *c) { c->algorithm = 2; }, "algorithm:               2\n"},
        {[](ZLV_context *c) { c->honorbnds = 1; }, "honorbnds:               1\n"},
        {[](ZLV_context *c) { c->convex = 0; }, "convex:                  0\n"},
        {[](ZLV_context *c) { c->act_qppenalty = 0; }, "act_qppenalty:           0\n"},
        {[](ZLV_context *c) { c->bar_switchrule = 12; }, "bar_switchrule:         12\n"},
        {[](ZLV_context *c) { c->feastol = 1e-8; }, "feastol:                 1e-08\n"},
        {[](ZLV_context *c) { c->feastolabs = 0.5; }, "feastol_abs:             0.5\n"},
        {[](ZLV_context *c) { c->maxtimecpu = 30; }, "maxtime_cpu:             30\n"},
        {[](ZLV_context *c) { c->opttolabs = 2e-3; }, "opttol_abs:              0.002\n"},
        {[](ZLV_context *c) { c->presolve_debug = 1; }, "presolve_dbg:            1\n"},
        {[](ZLV_context *c) { c->act_lpfeastol = 1e-5; }, "act_lpfeastol            1e-05\n"},
        {[](ZLV_context *c) { c->bar_slackboundpush = 0.25; }, "bar_slackboundpush       0.25\n"},
        {[](ZLV_context *c) { c->initpenalty = 3; }, "initpenalty              3\n"},
        {[](ZLV_context *c) { c->bar_initmu = -5; }, ""},
        {[](ZLV_context *c) { c->bar_initmu = 0.5; }, "bar_initmu:              0.5\n"},
        {[](ZLV_context *c) { ZLV_set_char_param(c, 1105, "run.log"); }, "outname:                 run.log\n"},
        {[](ZLV_context *c) { ZLV_set_char_param(c, 1048, "libx.so"); }, ""},
        {[](ZLV_context *c) { ZLV_set_char_param(c, 1048, "libx.so"); c->act_lpsolver = 2; },
         "act_lpsolver:            2\ncplexlibname:            libx.so\n"},
        {[](ZLV_context *c) { ZLV_set_char_param(c, 1069, "libq.so"); c->act_lpsolver = 3; },
         "act_lpsolver:            3\nquarvolibname:           libq.so\n"},
        {[](ZLV_context *c) { c->gradopt = 2; c->findiff_terminate = 0; },
         "findiff_terminate:       0\ngradopt:                 2\n"},
        {[](ZLV_context *c) { c->gradopt = 1; c->findiff_terminate = 0; }, ""},
        {[](ZLV_context *c) { c->ms_enable = 1; },
         "ms_enable:               1\nms_maxsolves:            0\n"},
        {[](ZLV_context *c) { c->ms_seed = 4; }, ""},
        {[](ZLV_context *c) { c->tuner = 1; }, "tuner:                   1\n"},
        {[](ZLV_context *c) { c->feastol = std::nextafter(1e-6, 1.0); }, ""},
        {[](ZLV_context *c) { c->xtol_iters = 3; c->algorithm = 1; },
         "algorithm:               1\nxtol_iters:              3\n"},
    };
    // Every case runs in a context of its own, so no setting leaks into the next one; the index in
    // the message identifies the failing row.
    for (size_t i = 0; i < table.size(); ++i) {
        std::string expected = table[i].lines;
        EXPECT_EQ(printed(table[i].setup), expected) << "case " << i;
    }
}

TEST(OptionPrint, MixedIntegerLines)
{
    // The fields are set in a different order from the expected lines, so the output order has to
    // come from the printer. mip_restart shows that 0 is printed when it is not the default.
    EXPECT_EQ(printed([](ZLV_context *c) {
                  c->mip_cutoff = 7.5;
                  c->mip_mir = 1;
                  c->mip_rounding = 3;
                  c->mip_maxtimecpu = 60;
                  c->mip_restart = 0;
              }, true),
              "mip_cutoff               7.5\n"
              "mip_maxtime_cpu:         60\n"
              "mip_mir:                 1\n"
              "mip_restart              0\n"
              "mip_rounding:            3\n");
}

/* A value unlike the option's default, for every type. */
void setNonDefault(ZLV_context *ctx, const ZlvOptionInfo *info, const std::string &dir)
{
    switch (info->type) {
    // The value is written straight into the field, so no setter can clamp or refuse it. The copy
    // test depends on the step of one: it turns act_lpsolver from 1 to 2 and ms_enable from 0 to
    // 1.
    case ZLV_PARAM_INT:
        *optionIntField(ctx, info) = static_cast<int32_t>(info->dflt) + 1;
        break;
    // Half of zero would be the default again, hence the fixed 0.5 for that case. Otherwise
    // halving moves the value far beyond rounding distance, for example 1e-6 to 5e-7, so the copy
    // cannot take it for a default.
    case ZLV_PARAM_DOUBLE:
        *optionDoubleField(ctx, info) = info->dflt == 0.0 ? 0.5 : info->dflt * 0.5;
        break;
    default: {
        // Id 1047 gets the existing temporary directory with a trailing slash. The other texts are
        // built from the option's own name, so a copy into the wrong text field shows up in the
        // comparison.
        std::string text = info->apiId == 1047 ? dir + "/" : std::string("t_") + info->name;
        ZLV_set_char_param(ctx, info->apiId, text.c_str());
        break;
    }
    }
}

// Numbers must match exactly, without a tolerance, because a copy has no reason to round.
bool sameValue(ZLV_context *a, ZLV_context *b, const ZlvOptionInfo *info)
{
    switch (info->type) {
    case ZLV_PARAM_INT: return *optionIntField(a, info) == *optionIntField(b, info);
    case ZLV_PARAM_DOUBLE: return *optionDoubleField(a, info) == *optionDoubleField(b, info);
    default: {
        const char *x = *optionTextField(a, info), *y = *optionTextField(b, info);
        // Texts are compared by content, not by address. Null equals only null, so an unset text
        // and an empty one count as different.
        return (x == nullptr && y == nullptr) || (x != nullptr && y != nullptr && std::strcmp(x, y) == 0);
    }
    }
}

// Uses three contexts: src holds non-default values, dst receives the copy, and fresh shows what
// an option looks like when nothing was copied into it.
TEST(OptionCopy, EveryOptionReachesTheChildExceptTheListedOnes)
{
    TempDir dir;
    CapturedOutput out;
    ZLV_context *src = newCapturingContext(&out);
    ZLV_context *dst = newCapturingContext(&out);
    ZLV_context *fresh = newCapturingContext(&out);

    for (int32_t i = 0; i < zlvNumOptionInfo; ++i) {
        const ZlvOptionInfo *info = &zlvOptionInfo[i];
        if (!optionHasField(info) || info->kind == ZLV_OPTKIND_HIDDEN || info->kind == ZLV_OPTKIND_SHARED) continue;
        if (info->apiId == 1071) continue; /* naming a tuner file loads it */
        setNonDefault(src, info, dir.path());
    }
    /* The Hessian mode handed on is the one the last solve used. */
    src->hessoptInUse = 6;
    // These two values open the gates for cplexlibname and for the multistart options. If they
    // were not set, the copy would rightly leave those options out and the walk below would report
    // misleading failures.
    ASSERT_EQ(src->act_lpsolver, 2);
    ASSERT_EQ(src->ms_enable, 1);

    copyOptions(src, dst);

    const std::set<int> leftOut = {1067, 1071, 2022, 1133, 1134, 1135, 1136, 1137, 1138, 2048,
                                   4004, 4005, 999,
                                   1069 /* quarvolibname: only with act_lpsolver 3 */};
    int compared = 0;
    for (int32_t i = 0; i < zlvNumOptionInfo; ++i) {
        const ZlvOptionInfo *info = &zlvOptionInfo[i];
        // Unlike the first walk this one also visits hidden rows, which were left at their initial
        // values in src.
        if (!optionHasField(info) || info->kind == ZLV_OPTKIND_SHARED) continue;
        // src->hessopt was set to 1 by the first walk, so finding 6 in dst proves that the mode in
        // use was taken instead of the option.
        if (info->apiId == 1008) {
            EXPECT_EQ(dst->hessopt, 6);
        } else if (leftOut.count(info->apiId)) {
            EXPECT_TRUE(sameValue(dst, fresh, info)) << info->name << " must not be copied";
        } else {
            EXPECT_TRUE(sameValue(dst, src, info)) << info->name << " was not copied";
            compared++;
        }
    }
    EXPECT_GT(compared, 150); /* the walk really reached the table */

    /* The thread counts travel separately. */
    EXPECT_EQ(dst->numthreads, -1);
    copyThreadOptions(src, dst);
    // The same ids were required to be untouched after copyOptions; now they have to match the
    // source.
    for (int id : {1133, 1134, 1135, 1136, 1137, 1138, 2048})
        EXPECT_TRUE(sameValue(dst, src, findOptionByApiId(id))) << id;

    ZLV_free(&src);
    ZLV_free(&dst);
    ZLV_free(&fresh);
}

TEST(OptionCopy, DefaultsAndNearDefaultsStayBehind)
{
    CapturedOutput out;
    ZLV_context *src = newCapturingContext(&out);
    ZLV_context *dst = newCapturingContext(&out);
    /* The destination holds other values; a default in the source must not
     * overwrite them, nor must a value within rounding of the default. */
    dst->maxit = 77;
    // Neither the default nor the source's value, so an unwanted overwrite cannot go unnoticed.
    dst->feastol = 3e-5;
    // The closest double above 1e-6. An exact comparison with the default would call it changed
    // and copy it over the 3e-5.
    src->feastol = std::nextafter(1e-6, 1.0);
    ZLV_set_char_param(src, 1048, "libc.so"); /* act_lpsolver stays 1 */
    src->ms_maxsolves = 9;                    /* ms_enable stays 0 */
    src->hessopt = 3;                         /* no solve yet: hessoptInUse 0 */
    src->isMip = 1;                           /* feastolabs always travels */
    // 1e-3 is the ordinary default, which for another option would be a reason to stay behind;
    // here it has to replace the 0.25.
    src->feastolabs = 1e-3;
    dst->feastolabs = 0.25;
    copyOptions(src, dst);
    EXPECT_EQ(dst->maxit, 77);
    EXPECT_EQ(dst->feastol, 3e-5);
    EXPECT_EQ(dst->cplexlibname, nullptr);
    EXPECT_EQ(dst->ms_maxsolves, 0);
    EXPECT_EQ(dst->hessopt, 0);
    EXPECT_EQ(dst->feastolabs, 1e-3);

    /* ms_maxsolves travels with an enabled multistart even at its default. */
    src->ms_enable = 1;
    src->ms_maxsolves = 0;
    dst->ms_maxsolves = 5;
    copyOptions(src, dst);
    EXPECT_EQ(dst->ms_maxsolves, 0);
    ZLV_free(&src);
    ZLV_free(&dst);
}

// The value 8 differs from the initial -1, so copyOptions leaving it behind is a rule about thread
// counts and not the skipping of defaults.
TEST(OptionCopy, ThreadOptionsAloneCarryTheThreadCounts)
{
    CapturedOutput out;
    ZLV_context *src = newCapturingContext(&out);
    ZLV_context *dst = newCapturingContext(&out);
    src->numthreads = 8;
    copyOptions(src, dst);
    EXPECT_EQ(dst->numthreads, -1);
    copyThreadOptions(src, dst);
    EXPECT_EQ(dst->numthreads, 8);
    ZLV_free(&src);
    ZLV_free(&dst);
}

} // namespace
