/*
 * childCopyTest.cpp -- copyProblemToContext carries the guide points of the
 * source (the reference points of a diving run's nested search) into the
 * child, for each source and child kind: a modelling-API model, an older-API
 * instance into a modelling-API child and into an older-API child; a copy of
 * a copy keeps them too, as the nested search copies its problem twice
 * (into its problem copy, then into every node context). The copies belong
 * to the child and go with it (the sanitizer build checks the release).
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "api/zlvContextLife.h"
#include "child/zlvChild.h"
#include "context/zlvContext.h"
#include "context/zlvMemory.h"
#include "../driver/driverTestSupport.h"

using namespace drivertest;

namespace {

/* min x0 + x1 s.t. x0 + x1 >= 1, 0 <= x <= 2: optimum 1. */
ZLV_context *newModelLp()
{
    ZLV_context *ctx = nullptr;
    if (ZV_new(&ctx) != 0) return nullptr;
    const double obj[2] = {1.0, 1.0};
    const double lo[2] = {0.0, 0.0};
    const double up[2] = {2.0, 2.0};
    const double cLo[1] = {1.0};
    const double cUp[1] = {ZV_INFBOUND};
    const int rows[] = {0, 0};
    const int cols[] = {0, 1};
    const double coefs[] = {1.0, 1.0};
    ZV_set_int_param_by_name(ctx, "outlev", 0);
    if (ZV_load_lp(ctx, 2, obj, lo, up, 1, cLo, cUp, 2, rows, cols, coefs) != 0) ZV_free(&ctx);
    return ctx;
}

/* numPoints points of the source's n values, each entry distinct. */
std::vector<double> setGuidePoints(ZLV_context *ctx, int32_t numPoints)
{
    std::vector<double> points(static_cast<size_t>(numPoints) * ctx->app_n);
    for (size_t k = 0; k < points.size(); ++k) points[k] = 0.25 * static_cast<double>(k) - 1.0;
    allocDoubleArray(ctx, &ctx->guidePoints, points.size());
    std::copy(points.begin(), points.end(), ctx->guidePoints);
    ctx->numGuidePoints = numPoints;
    return points;
}

void expectGuidePoints(const ZLV_context *src, const ZLV_context *dst, const std::vector<double> &points)
{
    ASSERT_EQ(dst->numGuidePoints, static_cast<int32_t>(points.size() / std::max(src->app_n, 1)));
    ASSERT_NE(dst->guidePoints, nullptr);
    EXPECT_NE(dst->guidePoints, src->guidePoints);
    EXPECT_EQ(std::vector<double>(dst->guidePoints, dst->guidePoints + points.size()), points);
}

void freeChild(ZLV_context **child)
{
    if (*child != nullptr && (*child)->isNewApi) ZV_free(child);
    else ZLV_free(child);
}

struct CopyCase {
    const char *name;
    bool legacySource;
    bool modelChild;
    int32_t numPoints;
};

} // namespace

TEST(ChildCopy, GuidePointsTravelWithTheProblem)
{
    const std::vector<CopyCase> cases = {
        {"modelling API into modelling API, two points", false, true, 2},
        {"modelling API, no points", false, true, 0},
        {"older API into modelling API", true, true, 1},
        {"older API into older API", true, false, 3},
        {"older API, no points", true, false, 0},
    };
    for (const CopyCase &c : cases) {
        SCOPED_TRACE(c.name);
        ZLV_context *model = nullptr;
        std::unique_ptr<LegacyHs71> legacy;
        if (c.legacySource) legacy = std::make_unique<LegacyHs71>();
        else model = newModelLp();
        ZLV_context *src = c.legacySource ? legacy->ctx : model;
        ASSERT_NE(src, nullptr);
        const std::vector<double> points = c.numPoints > 0 ? setGuidePoints(src, c.numPoints) : std::vector<double>();

        ZLV_context *child = c.modelChild ? newModelContext(nullptr, nullptr, ZLV_KIND_MIP_NODE)
                                          : createSubContext(nullptr, nullptr, ZLV_KIND_MIP_NODE);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(copyProblemToContext(src, child, 1, 1), 0);
        EXPECT_EQ(child->returnCode, 0);
        EXPECT_EQ(child->app_n, src->app_n);
        if (c.numPoints == 0) {
            EXPECT_EQ(child->guidePoints, nullptr);
            EXPECT_EQ(child->numGuidePoints, 0);
        } else {
            expectGuidePoints(src, child, points);
        }

        /* The nested search copies once more, into each node context. */
        if (c.modelChild) {
            ZLV_context *node = newModelContext(nullptr, nullptr, ZLV_KIND_MIP_NODE);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(copyProblemToContext(child, node, 1, 1), 0);
            if (c.numPoints > 0) expectGuidePoints(child, node, points);
            else EXPECT_EQ(node->guidePoints, nullptr);
            ZV_free(&node);
        }
        freeChild(&child);
        if (model != nullptr) ZV_free(&model);
    }
}

/* The copy of an older-API instance into a modelling-API child, which the
 * tree search solves, still solves to the source's optimum with the guide
 * points aboard: HS71 from the infeasible start, 17.0140173. */
TEST(ChildCopy, OlderApiCopyWithGuidePointsSolves)
{
    LegacyHs71 s(kInfeasibleStart);
    s.setInt("outlev", 0);
    setGuidePoints(s.ctx, 1);
    ZLV_context *child = newModelContext(nullptr, nullptr, ZLV_KIND_MIP_NODE);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(copyProblemToContext(s.ctx, child, 0, 0), 0);
    ASSERT_EQ(child->dead, 0);
    EXPECT_EQ(child->numGuidePoints, 1);
    EXPECT_EQ(ZV_solve(child), 0);
    double obj = 0.0;
    EXPECT_EQ(ZV_get_obj_value(child, &obj), 0);
    EXPECT_NEAR(obj, 17.0140173, 1e-5);
    ZV_free(&child);
}
