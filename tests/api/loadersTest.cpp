/* loadersTest.cpp -- the one-call LP, QP and QCQP loaders against the
 * sequence of ZV_ calls they stand for. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/zelvio.h"
#include "api/zvLinearStruct.h"
#include "api/zvModel.h"
#include "api/zvQuadStruct.h"
#include "testSupport.h"
#include "zvTableSupport.h"

namespace {

// Loads the same small problem twice, once through a one-call loader and once through single ZV_
// calls, and requires both instances to end up equal. Qcqp holds the input arrays,
// loadBySequence() feeds them to the single calls, and snapshot() copies the resulting model into
// a ModelSnapshot whose equality operator decides. The remaining tests pin what missing bound
// arrays turn into, and which code, message and instance state a refused load leaves. kBig, the
// largest finite double, is the value an unbounded side reads back as.
constexpr double kBig = 1.7976931348623157e308;

/* Everything a model-building call can leave behind, read through the
 * getters where they exist and from the model record otherwise. */
struct ModelSnapshot {
    // None of these starting values is a result the tests expect, so a member that stays unset
    // does not pass for a real one.
    int n = -1, m = -1, objGoal = -1, objType = -9;
    std::vector<double> xLo, xUp, cLo, cUp;
    std::vector<int> cTypes;
    std::vector<int> objVars;
    std::vector<double> objCoefs;
    // Parallel arrays: position k in each of them describes the same Jacobian entry.
    std::vector<int> jacCons, jacVars, jacSource;
    std::vector<double> jacValues;
    std::vector<int> hessVars1, hessVars2, hessSource, hessWork;
    std::vector<double> hessValues;
    int64_t quadTerms = -1;

    // Compares member by member, and vectors by length and element order, so the same entries
    // stored in another order count as a difference. Doubles must match exactly, without a
    // tolerance.
    bool operator==(const ModelSnapshot &) const = default;
};

// Copies the elements, so a snapshot does not depend on the instance's arrays afterwards. A null
// pointer gives an empty vector whatever the count, which makes an array that was not allocated
// equal to one with no entries.
template <class T>
std::vector<T> slice(const T *p, int64_t count)
{
    return p == nullptr ? std::vector<T>() : std::vector<T>(p, p + count);
}

// Needs a live instance, because the getters refuse a dead one. The two counts are read first
// since they size the vectors that the later getters write into.
ModelSnapshot snapshot(ZLV_context *ctx)
{
    ModelSnapshot s;
    EXPECT_EQ(ZV_get_number_vars(ctx, &s.n), 0);
    EXPECT_EQ(ZV_get_number_cons(ctx, &s.m), 0);
    s.xLo.resize(static_cast<size_t>(s.n));
    s.xUp.resize(static_cast<size_t>(s.n));
    s.cLo.resize(static_cast<size_t>(s.m));
    s.cUp.resize(static_cast<size_t>(s.m));
    s.cTypes.resize(static_cast<size_t>(s.m));
    if (s.n > 0) {
        EXPECT_EQ(ZV_get_var_lobnds_all(ctx, s.xLo.data()), 0);
        EXPECT_EQ(ZV_get_var_upbnds_all(ctx, s.xUp.data()), 0);
    }
    // Skipped without constraints, where data() of the empty vectors may be null.
    if (s.m > 0) {
        EXPECT_EQ(ZV_get_con_lobnds_all(ctx, s.cLo.data()), 0);
        EXPECT_EQ(ZV_get_con_upbnds_all(ctx, s.cUp.data()), 0);
        EXPECT_EQ(ZV_get_con_types_all(ctx, s.cTypes.data()), 0);
    }
    s.objGoal = ctx->objGoal;
    s.objType = ctx->objType;
    const ZV_model_record *model = ctx->model;
    const ZV_linear_structure *lin = model->linStruct;
    s.objVars = slice(lin->objVars, lin->objTermCount);
    s.objCoefs = slice(lin->objCoefs, lin->objTermCount);
    // One count covers all four Jacobian arrays, so they are cut to the same length.
    const int64_t nj = model->jacEntryCount;
    s.jacCons = slice(model->jacEntryCons, nj);
    s.jacVars = slice(model->jacEntryVars, nj);
    s.jacSource = slice(model->jacEntrySource, nj);
    s.jacValues = slice(model->jacEntryValues, nj);
    const int64_t nh = model->hessEntryCount;
    s.hessVars1 = slice(model->hessEntryVars1, nh);
    s.hessVars2 = slice(model->hessEntryVars2, nh);
    s.hessSource = slice(model->hessEntrySource, nh);
    s.hessWork = slice(model->hessEntryWork, nh);
    s.hessValues = slice(model->hessEntryValues, nh);
    // Objective and constraint terms share this total: the full QCQP gives 2 + 1 = 3.
    s.quadTerms = model->quadStruct->numTerms;
    return s;
}

/* A small QCQP:
 *   minimize   x0 - 2 x1 + 0.5 x2 + 2 x0^2 + x0 x1
 *   subject to 1 <= x0 + x1,   x2 * 3 + 1.5 x1^2 in [0, 4]
 *              0 <= x0 <= 10, -1 <= x1 <= 5, -2 <= x2 <= 2 */
struct Qcqp {
    int n = 3, m = 2;
    std::vector<double> obj{1.0, -2.0, 0.5};
    std::vector<double> xLo{0.0, -1.0, -2.0}, xUp{10.0, 5.0, 2.0};
    // The kBig upper bound leaves the first constraint one-sided, matching 1 <= x0 + x1.
    std::vector<double> cLo{1.0, 0.0}, cUp{kBig, 4.0};
    // Coordinate form, one entry per position: (0, 0, 1.0) and (0, 1, 1.0) make x0 + x1 in
    // constraint 0, and (1, 2, 3.0) makes 3 x2 in constraint 1.
    std::vector<int> jc{0, 0, 1}, jv{0, 1, 2};
    std::vector<double> ja{1.0, 1.0, 3.0};
    // Pairs of variables with a coefficient: (0, 0, 2.0) is 2 x0^2 and (0, 1, 1.0) is x0 x1. The
    // diagonal coefficient is the one in the formula, not twice it.
    std::vector<int> h1{0, 0}, h2{0, 1};
    std::vector<double> ha{2.0, 1.0};
    // Quadratic constraint terms carry the constraint index as well: constraint 1 gets 1.5 x1 *
    // x1.
    std::vector<int> qc{1}, q1{1}, q2{1};
    std::vector<double> qa{1.5};
};

/* What ZV_load_qcqp stands for, call by call. */
void loadBySequence(ZLV_context *ctx, const Qcqp &p, bool withObjQuad, bool withConQuad)
{
    // Variables and constraints come first because the bounds and terms below refer to them by
    // index. A failing ASSERT_ leaves only this function; the caller carries on, with the test
    // already marked as failed.
    ASSERT_EQ(ZV_add_vars(ctx, p.n, nullptr), 0);
    ASSERT_EQ(ZV_add_cons(ctx, p.m, nullptr), 0);
    ASSERT_EQ(ZV_set_obj_goal(ctx, 0), 0);
    ASSERT_EQ(ZV_set_var_lobnds_all(ctx, p.xLo.data()), 0);
    ASSERT_EQ(ZV_set_var_upbnds_all(ctx, p.xUp.data()), 0);
    ASSERT_EQ(ZV_set_con_lobnds_all(ctx, p.cLo.data()), 0);
    ASSERT_EQ(ZV_set_con_upbnds_all(ctx, p.cUp.data()), 0);
    // The objective array is dense while the call takes index and value pairs, so every variable
    // is listed. p.n must not exceed the three entries here.
    const int all[] = {0, 1, 2};
    ASSERT_EQ(ZV_add_obj_linear_struct(ctx, p.n, all, p.obj.data()), 0);
    // The literal counts 3, 2 and 1 in these calls are the lengths of the arrays in Qcqp. Adding a
    // term there means changing the count here and in the loader calls of the tests.
    ASSERT_EQ(ZV_add_con_linear_struct(ctx, 3, p.jc.data(), p.jv.data(), p.ja.data()), 0);
    if (withObjQuad) {
        ASSERT_EQ(ZV_add_obj_quadratic_struct(ctx, 2, p.h1.data(), p.h2.data(), p.ha.data()), 0);
    }
    if (withConQuad) {
        ASSERT_EQ(ZV_add_con_quadratic_struct(ctx, 1, p.qc.data(), p.q1.data(), p.q2.data(), p.qa.data()), 0);
    }
}

} // namespace

TEST(ZvLoaders, EachLoaderBuildsTheModelOfItsCallSequence)
{
    const Qcqp p;
    // The name picks the loader to call; the flags pick the matching single calls and the expected
    // term count and constraint type.
    struct Case {
        const char *loader;
        bool objQuad, conQuad;
    };
    for (const Case &c : {Case{"ZV_load_lp", false, false}, Case{"ZV_load_qp", true, false},
                          Case{"ZV_load_qcqp", true, true}}) {
        SCOPED_TRACE(c.loader);
        // Fresh instances for each case, since a loader accepts only a model without variables or
        // constraints.
        ZvTestInstance loaded, built;
        int rc = 0;
        const std::string name = c.loader;
        if (name == "ZV_load_lp")
            rc = ZV_load_lp(loaded.ctx, p.n, p.obj.data(), p.xLo.data(), p.xUp.data(), p.m, p.cLo.data(),
                            p.cUp.data(), 3, p.jc.data(), p.jv.data(), p.ja.data());
        else if (name == "ZV_load_qp")
            rc = ZV_load_qp(loaded.ctx, p.n, p.obj.data(), p.xLo.data(), p.xUp.data(), p.m, p.cLo.data(),
                            p.cUp.data(), 3, p.jc.data(), p.jv.data(), p.ja.data(), 2, p.h1.data(), p.h2.data(),
                            p.ha.data());
        else
            rc = ZV_load_qcqp(loaded.ctx, p.n, p.obj.data(), p.xLo.data(), p.xUp.data(), p.m, p.cLo.data(),
                              p.cUp.data(), 3, p.jc.data(), p.jv.data(), p.ja.data(), 2, p.h1.data(), p.h2.data(),
                              p.ha.data(), 1, p.qc.data(), p.q1.data(), p.q2.data(), p.qa.data());
        ASSERT_EQ(rc, 0);
        loadBySequence(built.ctx, p, c.objQuad, c.conQuad);
        const ModelSnapshot a = snapshot(loaded.ctx);
        const ModelSnapshot b = snapshot(built.ctx);
        // A failure here does not tell which member differs; the checks below narrow it down. They
        // also catch the case where both ways build the same wrong model.
        EXPECT_TRUE(a == b);
        /* And the model is the one written above, read independently. */
        EXPECT_EQ(a.n, 3);
        EXPECT_EQ(a.xUp, std::vector<double>({10.0, 5.0, 2.0}));
        EXPECT_EQ(a.cLo, std::vector<double>({1.0, 0.0}));
        EXPECT_EQ(a.objVars, std::vector<int>({0, 1, 2}));
        EXPECT_EQ(a.objCoefs, std::vector<double>({1.0, -2.0, 0.5}));
        EXPECT_EQ(a.objGoal, 0);
        // Gives 0 for the LP, 2 for the QP and 3 for the QCQP.
        EXPECT_EQ(a.quadTerms, (c.objQuad ? 2 : 0) + (c.conQuad ? 1 : 0));
        // Constraint 1 is the one that receives 1.5 x1^2, so its type goes from 1 to 2 only in the
        // QCQP case.
        EXPECT_EQ(a.cTypes[1], c.conQuad ? 2 : 1);
        EXPECT_EQ(loaded.out.text, built.out.text);
    }
}

// A quadratic count of 0 lets all three quadratic arrays be null. Both calls also omit the lower
// bounds of variables and constraints, so the comparison covers defaults as well.
TEST(ZvLoaders, QpWithoutQuadraticTermsIsTheLp)
{
    const Qcqp p;
    ZvTestInstance lp, qp;
    ASSERT_EQ(ZV_load_lp(lp.ctx, p.n, p.obj.data(), nullptr, p.xUp.data(), p.m, nullptr, p.cUp.data(), 3,
                         p.jc.data(), p.jv.data(), p.ja.data()),
              0);
    ASSERT_EQ(ZV_load_qp(qp.ctx, p.n, p.obj.data(), nullptr, p.xUp.data(), p.m, nullptr, p.cUp.data(), 3,
                         p.jc.data(), p.jv.data(), p.ja.data(), 0, nullptr, nullptr, nullptr),
              0);
    const ModelSnapshot a = snapshot(lp.ctx);
    EXPECT_TRUE(a == snapshot(qp.ctx));
    EXPECT_EQ(a.xLo, std::vector<double>(3, -kBig)) << "missing lower bounds stay infinite";
    EXPECT_EQ(a.cLo, std::vector<double>(2, -kBig));
}

// With no constraints, both constraint bound arrays may be null; the same call with one constraint
// and no bound array is refused with -507 in the next test.
TEST(ZvLoaders, SmallestLp)
{
    ZvTestInstance inst;
    const double obj[] = {3.0, -1.0};
    ASSERT_EQ(ZV_load_lp(inst.ctx, 2, obj, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr), 0);
    const ModelSnapshot s = snapshot(inst.ctx);
    EXPECT_EQ(s.n, 2);
    EXPECT_EQ(s.m, 0);
    EXPECT_EQ(s.xLo, std::vector<double>({-kBig, -kBig}));
    EXPECT_EQ(s.xUp, std::vector<double>({kBig, kBig}));
    EXPECT_EQ(s.objGoal, 0);
    EXPECT_EQ(s.objVars, std::vector<int>({0, 1}));
    EXPECT_EQ(s.objCoefs, std::vector<double>({3.0, -1.0}));
    EXPECT_EQ(s.objType, 1) << "linear objective";
    EXPECT_TRUE(s.jacCons.empty());
}

// Each block makes its own instance, because several of these refusals mark the instance dead and
// would mask the next one.
TEST(ZvLoaders, Refusals)
{
    const double obj[] = {1.0, 1.0};
    const double up[] = {1.0};
    {
        SCOPED_TRACE("constraints without any bound array");
        ZvTestInstance inst;
        EXPECT_EQ(ZV_load_lp(inst.ctx, 2, obj, nullptr, nullptr, 1, nullptr, nullptr, 0, nullptr, nullptr, nullptr),
                  -507);
        EXPECT_EQ(inst.out.text, "");
        EXPECT_EQ(inst.ctx->dead, 1);
        EXPECT_EQ(inst.ctx->returnCode, -507);
        EXPECT_EQ(inst.ctx->solveState, 5);
        EXPECT_EQ(inst.ctx->app_n, 2) << "the variables added before stay";
        EXPECT_EQ(inst.ctx->app_m, 0);
    }
    {
        SCOPED_TRACE("a second load");
        ZvTestInstance inst;
        ASSERT_EQ(ZV_load_lp(inst.ctx, 2, obj, nullptr, nullptr, 1, nullptr, up, 0, nullptr, nullptr, nullptr), 0);
        // Drops anything the first load printed, so the comparison below sees the second call's
        // message alone.
        inst.out.text.clear();
        EXPECT_EQ(ZV_load_qp(inst.ctx, 2, obj, nullptr, nullptr, 1, nullptr, up, 0, nullptr, nullptr, nullptr, 0,
                             nullptr, nullptr, nullptr),
                  -515);
        EXPECT_EQ(inst.out.text, "ERROR: The function ZV_load_qp() can only be called on a newly created model.\n"
                                 "       This model already has variables or constraints.\n");
        EXPECT_EQ(inst.ctx->dead, 0) << "the instance stays usable";
        EXPECT_EQ(inst.ctx->returnCode, 0);
        // A setter that succeeds shows that this refusal, unlike the others on a ZvTestInstance
        // here, did not kill the instance.
        EXPECT_EQ(ZV_set_var_lobnd(inst.ctx, 0, -3.0), 0);
    }
    {
        SCOPED_TRACE("after a solve");
        ZvTestInstance inst;
        // Puts the instance in the state after a solve without running one. The model is still
        // empty, so the refusal cannot come from existing variables.
        inst.ctx->modelState = -1;
        EXPECT_EQ(ZV_load_lp(inst.ctx, 2, obj, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr),
                  -515);
        EXPECT_EQ(inst.out.text, "ERROR: ZV_load_lp() cannot be called to modify the existing problem\n"
                                 "       after a solve.\n");
        EXPECT_EQ(inst.ctx->dead, 1);
    }
    {
        SCOPED_TRACE("a refusal of a called function ends the load");
        ZvTestInstance inst;
        // Variable 7 does not exist in a model with two variables, so the load fails at the linear
        // constraint terms, after bounds and objective have gone in.
        const int jc[] = {0}, jv[] = {7};
        const double ja[] = {1.0};
        EXPECT_EQ(ZV_load_qcqp(inst.ctx, 2, obj, nullptr, nullptr, 1, nullptr, up, 1, jc, jv, ja, 0, nullptr, nullptr,
                               nullptr, 0, nullptr, nullptr, nullptr, nullptr),
                  -528);
        // Only the first line is compared; the message continues with the valid range.
        EXPECT_EQ(inst.firstLine(), "ERROR: Variable index 7 outside of range.");
        EXPECT_EQ(inst.ctx->dead, 1);
        /* The getters refuse a dead instance, so the fields are read directly. */
        EXPECT_EQ(inst.ctx->app_cUpBnds[0], 1.0) << "what was loaded stays";
        const ZV_linear_structure *lin = inst.ctx->model->linStruct;
        EXPECT_EQ(slice(lin->objCoefs, lin->objTermCount), std::vector<double>({1.0, 1.0}));
    }
    {
        SCOPED_TRACE("a legacy instance");
        CapturedOutput out;
        // Created without a ZV_new call, which is what the loader objects to. No ZvTestInstance
        // owns it, so it is freed by hand below.
        ZLV_context *ctx = newCapturingContext(&out);
        EXPECT_EQ(ZV_load_lp(ctx, 2, obj, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr), -515);
        EXPECT_EQ(out.text, "ERROR: ZV_new*() must be called before calling ZV_load_lp().\n");
        EXPECT_EQ(ZLV_free(&ctx), 0);
    }
    // Without a context there is no instance state to inspect, so the return code is the whole
    // result.
    EXPECT_EQ(ZV_load_lp(nullptr, 2, obj, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr), -516);
}
