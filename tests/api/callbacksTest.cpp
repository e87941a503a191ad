/* callbacksTest.cpp -- evaluation callback records, their patterns in the
 * model's entry lists, their refusals, and the instance-wide routines. */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "api/zelvio.h"
#include "api/zvAssembly.h"
#include "api/zvCallbacks.h"
#include "api/zvModel.h"
#include "context/zlvMemory.h"
#include "testSupport.h"
#include "zvStructTestSupport.h"
#include "zvTableSupport.h"

namespace {

using Pairs = std::vector<std::pair<int, int>>;

// A second routine with the same signature as unusedEvalCallback. Tests pass it where two stored
// pointers must be told apart, such as the evaluation routine and the gradient routine of one
// record, so a value written to the wrong field shows up as a different address.
int otherEvalCallback(ZLV_context *, ZV_callback_record *, const ZV_eval_inputs *, ZV_eval_outputs *, void *)
{
    return 0;
}

/* Entries [from, from + count) of the model's Jacobian list as pairs. */
Pairs jacEntries(const ZV_model_record *model, int64_t from, int64_t count)
{
    // The range is not checked here, so a caller must ask for entries the list already holds.
    // Pairs come back in stored order, which lets a test detect sorting or regrouping as well as
    // wrong indices.
    Pairs p;
    for (int64_t k = from; k < from + count; ++k) p.emplace_back(model->jacEntryCons[k], model->jacEntryVars[k]);
    return p;
}

// Hessian counterpart of jacEntries. The first variable of a stored entry comes first in the pair,
// so a test can see whether an entry given as (2, 0) was turned into (0, 2).
Pairs hessEntries(const ZV_model_record *model, int64_t from, int64_t count)
{
    Pairs p;
    for (int64_t k = from; k < from + count; ++k) p.emplace_back(model->hessEntryVars1[k], model->hessEntryVars2[k]);
    return p;
}

// Residual counterpart of jacEntries, giving (residual, variable) pairs in stored order. The
// caller again has to keep from + count within the list.
Pairs rsdJacEntries(const ZV_model_record *model, int64_t from, int64_t count)
{
    Pairs p;
    for (int64_t k = from; k < from + count; ++k) p.emplace_back(model->rsdJacEntryRsds[k], model->rsdJacEntryVars[k]);
    return p;
}

/* An instance with n variables, m constraints and r residuals (r < 0: none added). */
struct CbInstance : StructInstance {
    // Residuals are added after the base class has set up variables and constraints. With r = 0
    // ZV_add_rsds() is still called with a count of zero, which is a different state from r = -1,
    // where it is not called at all.
    CbInstance(int n, int m, int r = -1) : StructInstance(n, m)
    {
        if (r >= 0) {
            // At least one element is kept even for r = 0, because data() of an empty vector may
            // be NULL and the call should receive a real array.
            std::vector<int> idx(static_cast<size_t>(r > 0 ? r : 1));
            // A non-fatal EXPECT is needed because the fatal ASSERT macros return from the
            // enclosing function and cannot be used in a constructor. A failure here is reported,
            // but the test body still runs.
            EXPECT_EQ(ZV_add_rsds(ctx, r, idx.data()), 0);
        }
    }
    // When the output has no newline, find() gives npos and substr() returns the whole text, so an
    // unfinished line or an empty output can still be compared.
    std::string firstLine() const { return out.text.substr(0, out.text.find('\n')); }
};

} // namespace

/* ---- Registration --------------------------------------------------------- */

TEST(ZvCallbacks, ObjectiveOnlyRecordByBothForms)
{
    CbInstance inst(3, 2);
    ZV_callback_record *a = nullptr, *b = nullptr;
    // An objective-only record can be made in two ways: evalObj 1 with an empty, NULL constraint
    // list, or index -1 in the _one form. The loop below holds both records to the same contents.
    ASSERT_EQ(ZV_add_eval_callback(inst.ctx, 1, 0, nullptr, unusedEvalCallback, &a), 0);
    ASSERT_EQ(ZV_add_eval_callback_one(inst.ctx, -1, unusedEvalCallback, &b), 0);
    for (ZV_callback_record *cb : {a, b}) {
        ASSERT_NE(cb, nullptr);
        EXPECT_EQ(cb->evalObj, 1);
        EXPECT_EQ(cb->nC, 0);
        EXPECT_EQ(cb->hasConList, 0);
        EXPECT_EQ(cb->funcCallback, &unusedEvalCallback);
    }
    // The index of a record is its position in the model's callbacks array, so it follows the
    // order of registration: the first call gets 0 and the second gets 1.
    EXPECT_EQ(a->index, 0);
    EXPECT_EQ(b->index, 1);
    ASSERT_EQ(inst.model()->numCallbacks, 2);
    EXPECT_EQ(inst.model()->callbacks[0], a);
    EXPECT_EQ(inst.model()->callbacks[1], b);
    EXPECT_EQ(inst.ctx->objType, 0) << "an objective callback makes the objective general";
    EXPECT_EQ(inst.ctx->app_conType[0], -1) << "constraints untouched";
}

// A constraint record stores its list exactly as given and switches the listed constraints from
// type -1 to 0, while the objective type stays -1 as long as no record evaluates the objective.
// The list is a permutation so that a sorted copy would fail the comparison.
TEST(ZvCallbacks, ConstraintListKeepsUserOrderAndMakesConstraintsGeneral)
{
    CbInstance inst(2, 4);
    const int cons[] = {3, 0, 2, 1};
    ZV_callback_record *cb = nullptr;
    ASSERT_EQ(ZV_add_eval_callback(inst.ctx, 0, 4, cons, unusedEvalCallback, &cb), 0);
    EXPECT_EQ(std::vector<int>(cb->indexCons, cb->indexCons + cb->nC), std::vector<int>({3, 0, 2, 1}));
    EXPECT_EQ(cb->hasConList, 1);
    EXPECT_EQ(cb->evalObj, 0);
    EXPECT_EQ(inst.ctx->objType, -1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(inst.ctx->app_conType[i], 0);

    // Constraint 2 already belongs to the first record, yet a second record may list it too.
    // Repeats are refused within one list, not across records, and the _all form below overlaps
    // both earlier records in the same way.
    ZV_callback_record *one = nullptr;
    ASSERT_EQ(ZV_add_eval_callback_one(inst.ctx, 2, unusedEvalCallback, &one), 0);
    EXPECT_EQ(one->nC, 1);
    EXPECT_EQ(one->indexCons[0], 2);
    EXPECT_EQ(one->evalObj, 0);

    ZV_callback_record *all = nullptr;
    ASSERT_EQ(ZV_add_eval_callback_all(inst.ctx, unusedEvalCallback, &all), 0);
    EXPECT_EQ(all->evalObj, 1);
    EXPECT_EQ(std::vector<int>(all->indexCons, all->indexCons + all->nC), std::vector<int>({0, 1, 2, 3}));

    // Starting from -1 makes sure the 4 read below was written by the getter and is not a
    // leftover.
    int nC = -1;
    EXPECT_EQ(ZV_get_cb_number_cons(inst.ctx, cb, &nC), 0);
    EXPECT_EQ(nC, 4);
}

// Residual records use the same scheme as constraint records but their own fields: indexRsds, nR
// and rsdCallback in place of indexCons, nC and funcCallback. The objective is not claimed, so
// evalObj stays 0.
TEST(ZvCallbacks, ResidualListsClaimTheResiduals)
{
    CbInstance inst(2, -1, 3);
    ZV_callback_record *cb = nullptr, *one = nullptr;
    const int rsds[] = {2, 0};
    ASSERT_EQ(ZV_add_lsq_eval_callback(inst.ctx, 2, rsds, unusedEvalCallback, &cb), 0);
    ASSERT_EQ(ZV_add_lsq_eval_callback_one(inst.ctx, 1, otherEvalCallback, &one), 0);
    EXPECT_EQ(std::vector<int>(cb->indexRsds, cb->indexRsds + cb->nR), std::vector<int>({2, 0}));
    EXPECT_EQ(cb->evalObj, 0);
    EXPECT_EQ(cb->rsdCallback, &unusedEvalCallback);
    EXPECT_EQ(one->rsdCallback, &otherEvalCallback);
    // The two records together cover all three residuals: the first lists 2 and 0, the second
    // lists 1. Each flag must therefore have become 0.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(inst.ctx->rsdEvalFlags[i], 0) << "residual " << i;
    int nR = 0;
    EXPECT_EQ(ZV_get_cb_number_rsds(inst.ctx, cb, &nR), 0);
    EXPECT_EQ(nR, 2);
}

/* ---- Patterns in the merged entry lists --------------------------------------- */

TEST(ZvCallbacks, DenseJacobianFormsAppendAfterExistingEntries)
{
    // Form -2 lists the block row by row and form -3 column by column. Both take the rows in the
    // order of the record, 4 before 1, so a change that sorted the constraints would alter both
    // expected lists. Two constraints over three variables give 6 pairs.
    struct Case {
        int64_t form;
        Pairs expected;
    };
    /* A record of constraints 4 and 1 (in that order) over n = 3. */
    const Case cases[] = {
        {-2, {{4, 0}, {4, 1}, {4, 2}, {1, 0}, {1, 1}, {1, 2}}},
        {-3, {{4, 0}, {1, 0}, {4, 1}, {1, 1}, {4, 2}, {1, 2}}},
    };
    for (const Case &c : cases) {
        // Both cases run the same assertions, so the form is added to each failure message to tell
        // them apart.
        SCOPED_TRACE(c.form);
        CbInstance inst(3, 5);
        /* One linear term first, so the callback entries start at list index 1. */
        ASSERT_EQ(ZV_add_con_linear_term(inst.ctx, 0, 2, 7.0), 0);
        const int64_t c0 = inst.model()->jacEntryCount;
        ASSERT_EQ(c0, 1);
        const int cons[] = {4, 1};
        ZV_callback_record *cb = nullptr;
        ASSERT_EQ(ZV_add_eval_callback(inst.ctx, 0, 2, cons, unusedEvalCallback, &cb), 0);
        // nV 0 with a NULL array declares no objective gradient, which fits a record whose evalObj
        // is 0. The gradient routine differs from the evaluation routine so that the check on
        // gradCallback below means something.
        ASSERT_EQ(ZV_set_cb_grad(inst.ctx, cb, 0, nullptr, c.form, nullptr, nullptr, otherEvalCallback), 0);

        const ZV_model_record *model = inst.model();
        ASSERT_EQ(model->jacEntryCount, c0 + 6);
        EXPECT_EQ(jacEntries(model, c0, 6), c.expected);
        for (int64_t k = 0; k < 6; ++k) {
            // jacListIndex holds positions in the model's whole entry list, not numbers within the
            // record. With the linear term at position 0, the six callback entries sit at
            // positions 1 to 6.
            EXPECT_EQ(cb->jacListIndex[k], c0 + k);
            EXPECT_EQ(model->jacEntrySource[c0 + k], ZV_SOURCE_CALLBACK);
            EXPECT_EQ(model->jacEntryValues[c0 + k], 0.0);
        }
        EXPECT_EQ(jacEntries(model, 0, 1), Pairs({{0, 2}})) << "the linear entry is kept";
        EXPECT_EQ(model->jacEntryValues[0], 7.0);
        int64_t nnzJ = 0;
        EXPECT_EQ(ZV_get_cb_jacobian_nnz(inst.ctx, cb, &nnzJ), 0);
        EXPECT_EQ(nnzJ, 6);
        EXPECT_EQ(cb->gradPatternSet, 1);
        EXPECT_EQ(cb->gradCallback, &otherEvalCallback);
    }
}

// Index arrays passed explicitly are kept in the caller's order, for the objective gradient as
// well as the Jacobian. The second half shows that a record's dense forms are sized by that record
// alone: with no constraints of its own it adds nothing to the Jacobian list.
TEST(ZvCallbacks, SparseJacobianAndObjectivePatterns)
{
    CbInstance inst(4, 3);
    const int cons[] = {2, 0};
    ZV_callback_record *cb = nullptr;
    ASSERT_EQ(ZV_add_eval_callback(inst.ctx, 1, 2, cons, unusedEvalCallback, &cb), 0);
    const int objVars[] = {3, 1};
    // Constraint 0 appears twice with different variables, which is legal because the pairs (0, 3)
    // and (0, 0) differ. The constraints are also not grouped, so the stored list shows that no
    // regrouping takes place.
    const int jacCons[] = {0, 2, 0};
    const int jacVars[] = {3, 0, 0};
    ASSERT_EQ(ZV_set_cb_grad(inst.ctx, cb, 2, objVars, 3, jacCons, jacVars, nullptr), 0);
    EXPECT_EQ(std::vector<int>(cb->objGradIndexVars, cb->objGradIndexVars + cb->nV), std::vector<int>({3, 1}));
    EXPECT_EQ(jacEntries(inst.model(), 0, 3), Pairs({{0, 3}, {2, 0}, {0, 0}}));
    int nV = 0;
    EXPECT_EQ(ZV_get_cb_objgrad_nnz(inst.ctx, cb, &nV), 0);
    EXPECT_EQ(nV, 2);

    /* nV -1 means every variable, in increasing order. */
    ZV_callback_record *dense = nullptr;
    ASSERT_EQ(ZV_add_eval_callback_one(inst.ctx, -1, unusedEvalCallback, &dense), 0);
    ASSERT_EQ(ZV_set_cb_grad(inst.ctx, dense, -1, nullptr, -2, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(std::vector<int>(dense->objGradIndexVars, dense->objGradIndexVars + dense->nV),
              std::vector<int>({0, 1, 2, 3}));
    EXPECT_EQ(dense->nnzJ, 0) << "no constraints: the dense Jacobian form declares nothing";
    // The three entries come from the first record. The dense call of the second record must
    // neither add to them nor replace them.
    EXPECT_EQ(inst.model()->jacEntryCount, 3);
}

// Hessian patterns always land in the upper triangle, whether generated by a dense form or given
// pair by pair. Each record remembers in hessPos where its pairs went in the shared list.
TEST(ZvCallbacks, DenseHessianFormsAndPairOrder)
{
    // Form -2 walks the upper triangle by rows, and form -3 by columns. For n = 3 both give 3 * 4
    // / 2 = 6 pairs, and they first differ at the third pair: (0, 2) by rows, (1, 1) by columns.
    struct Case {
        int64_t form;
        Pairs expected;
    };
    const Case cases[] = {
        {-2, {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}}},
        {-3, {{0, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}, {2, 2}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.form);
        CbInstance inst(3, 0);
        ZV_callback_record *cb = nullptr;
        ASSERT_EQ(ZV_add_eval_callback_one(inst.ctx, -1, unusedEvalCallback, &cb), 0);
        ASSERT_EQ(ZV_set_cb_hess(inst.ctx, cb, c.form, nullptr, nullptr, otherEvalCallback), 0);
        EXPECT_EQ(hessEntries(inst.model(), 0, 6), c.expected);
        EXPECT_EQ(inst.model()->hessEntryCount, 6);
        for (int64_t k = 0; k < 6; ++k) {
            // The list was empty before the call, so the positions run from 0. The second part of
            // the test covers a list that already holds a term.
            EXPECT_EQ(cb->hessPos[k], k);
            EXPECT_EQ(inst.model()->hessEntrySource[k], ZV_SOURCE_CALLBACK);
        }
        EXPECT_EQ(cb->hessCallback, &otherEvalCallback);
    }

    /* A pair given lower-triangle is stored upper-triangle; entries go after
     * the quadratic terms already in the list. */
    CbInstance inst(4, 0);
    ASSERT_EQ(ZV_add_obj_quadratic_term(inst.ctx, 1, 1, 2.0), 0);
    // The start position is read back instead of assumed, so the checks below hold however many
    // entries the quadratic term takes.
    const int64_t c0 = inst.model()->hessEntryCount;
    ZV_callback_record *cb = nullptr;
    ASSERT_EQ(ZV_add_eval_callback_one(inst.ctx, -1, unusedEvalCallback, &cb), 0);
    // The first pair is (2, 0), below the diagonal, and must be stored as (0, 2). The second, (3,
    // 3), lies on the diagonal and has nothing to swap.
    const int v1[] = {2, 3};
    const int v2[] = {0, 3};
    ASSERT_EQ(ZV_set_cb_hess(inst.ctx, cb, 2, v1, v2, nullptr), 0);
    EXPECT_EQ(hessEntries(inst.model(), c0, 2), Pairs({{0, 2}, {3, 3}}));
    EXPECT_EQ(cb->hessPos[0], c0);

    /* The dense upper triangle of n = 4 has 10 entries. */
    ZV_callback_record *dense = nullptr;
    ASSERT_EQ(ZV_add_eval_callback_one(inst.ctx, -1, unusedEvalCallback, &dense), 0);
    ASSERT_EQ(ZV_set_cb_hess(inst.ctx, dense, -2, nullptr, nullptr, nullptr), 0);
    int64_t nnzH = 0;
    // The getter reports the pairs of the record it is given, not the length of the shared list,
    // which by now also holds the quadratic term and the two pairs of the first record.
    EXPECT_EQ(ZV_get_cb_hessian_nnz(inst.ctx, dense, &nnzH), 0);
    EXPECT_EQ(nnzH, 10);
}

// Dense residual Jacobians follow the same two orders as the constraint Jacobian: -2 by residual,
// -3 by variable, with residuals taken in the record's order 2, 0. Two residuals over two
// variables give 4 pairs.
TEST(ZvCallbacks, DenseResidualJacobianForms)
{
    struct Case {
        int64_t form;
        Pairs expected;
    };
    const Case cases[] = {
        {-2, {{2, 0}, {2, 1}, {0, 0}, {0, 1}}},
        {-3, {{2, 0}, {0, 0}, {2, 1}, {0, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.form);
        CbInstance inst(2, -1, 3);
        const int rsds[] = {2, 0};
        ZV_callback_record *cb = nullptr;
        ASSERT_EQ(ZV_add_lsq_eval_callback(inst.ctx, 2, rsds, unusedEvalCallback, &cb), 0);
        ASSERT_EQ(ZV_set_cb_rsd_jac(inst.ctx, cb, c.form, nullptr, nullptr, otherEvalCallback), 0);
        EXPECT_EQ(rsdJacEntries(inst.model(), 0, 4), c.expected);
        EXPECT_EQ(inst.model()->rsdJacEntryCount, 4);
        EXPECT_EQ(inst.model()->rsdJacEntrySource[3], ZV_SOURCE_CALLBACK);
        int64_t nnz = 0;
        EXPECT_EQ(ZV_get_cb_rsd_jacobian_nnz(inst.ctx, cb, &nnz), 0);
        EXPECT_EQ(nnz, 4);
        // The list started empty, so the last of the four pairs is at position 3, and the record's
        // own position array must agree with the list.
        EXPECT_EQ(cb->rsdJacPos[3], 3);
        EXPECT_EQ(cb->rsdJacCallback, &otherEvalCallback);
    }
}

// Assembly merges list entries that share a constraint and a variable, then tells each record
// where its entries ended up. A record therefore has two kinds of position: jacListIndex into the
// unmerged list and, after assembly, jacPos into the merged matrix.
TEST(ZvCallbacks, AssemblyGivesCallbackEntriesTheirSlots)
{
    /* A linear term on (0, 0) and a callback entry on the same pair share
     * one assembled slot; the callback's other entry gets its own. */
    CbInstance inst(2, 1);
    ASSERT_EQ(ZV_add_con_linear_term(inst.ctx, 0, 0, 3.0), 0);
    const int cons[] = {0};
    ZV_callback_record *cb = nullptr;
    ASSERT_EQ(ZV_add_eval_callback(inst.ctx, 0, 1, cons, unusedEvalCallback, &cb), 0);
    // The callback gives (0, 1) before (0, 0), so its first entry does not share the linear term's
    // slot and its second one does. A mapping that assumed matching order would swap the two
    // slots.
    const int jc[] = {0, 0};
    const int jv[] = {1, 0};
    ASSERT_EQ(ZV_set_cb_grad(inst.ctx, cb, 0, nullptr, 2, jc, jv, nullptr), 0);
    ASSERT_EQ(inst.assemble(), 0);
    // Three list entries, one linear and two from the callback, reduce to two distinct pairs.
    ASSERT_EQ(inst.ctx->app_nnzJ, 2);
    ASSERT_NE(cb->jacPos, nullptr);
    EXPECT_EQ(cb->jacPos[0], inst.jacSlot(0, 1));
    EXPECT_EQ(cb->jacPos[1], inst.jacSlot(0, 0));
}

// A pattern for something the record does not evaluate is dropped with a warning and the call
// still returns 0, unlike the refusals further down, which leave the instance dead.
TEST(ZvCallbacks, WarningsForPatternsOutsideTheRecord)
{
    CbInstance inst(3, 2);
    const int cons[] = {1};
    ZV_callback_record *cb = nullptr;
    ASSERT_EQ(ZV_add_eval_callback(inst.ctx, 0, 1, cons, unusedEvalCallback, &cb), 0);
    inst.out.text.clear();
    // Five entries exceed n = 3 and repeat variables 0 and 1, which would be refused in a record
    // that evaluates the objective. Getting the warning instead shows that the evalObj test comes
    // before the checks on the list.
    const int vars[] = {0, 1, 2, 0, 1};
    ASSERT_EQ(ZV_set_cb_grad(inst.ctx, cb, 5, vars, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(inst.out.text,
              "WARNING: The objective function is not part of the callback in ZV_set_cb_grad() (evalObj is FALSE),\n"
              "         however nV is positive.  The objective gradient sparsity pattern will be ignored.\n");
    EXPECT_EQ(cb->nV, 0);
    EXPECT_EQ(cb->objGradIndexVars, nullptr);

    ZV_callback_record *obj = nullptr;
    ASSERT_EQ(ZV_add_eval_callback_one(inst.ctx, -1, unusedEvalCallback, &obj), 0);
    inst.out.text.clear();
    // The pair (0, 0) is valid for this model, so the record's empty constraint list is the sole
    // reason it is ignored and the entry list stays at 0.
    const int jc[] = {0};
    const int jv[] = {0};
    ASSERT_EQ(ZV_set_cb_grad(inst.ctx, obj, 0, nullptr, 1, jc, jv, nullptr), 0);
    EXPECT_EQ(inst.firstLine(),
              "WARNING: The constraints are not part of the callback in ZV_set_cb_grad() (nC <= 0),");
    EXPECT_EQ(inst.model()->jacEntryCount, 0);
    EXPECT_EQ(inst.ctx->dead, 0);
}

// Once a pattern is declared, a further call with zero counts leaves the pattern alone and swaps
// the routine. This is the allowed counterpart of the "declared twice" refusals, where the second
// call brings a pattern of its own.
TEST(ZvCallbacks, EmptyRepeatReplacesOnlyTheRoutine)
{
    CbInstance inst(2, 1);
    ZV_callback_record *cb = nullptr;
    ASSERT_EQ(ZV_add_eval_callback_all(inst.ctx, unusedEvalCallback, &cb), 0);
    ASSERT_EQ(ZV_set_cb_grad(inst.ctx, cb, -1, nullptr, -2, nullptr, nullptr, unusedEvalCallback), 0);
    ASSERT_EQ(ZV_set_cb_grad(inst.ctx, cb, 0, nullptr, 0, nullptr, nullptr, otherEvalCallback), 0);
    EXPECT_EQ(cb->gradCallback, &otherEvalCallback);
    // The counts are those of the first declarations: one constraint over two variables gives 2
    // Jacobian entries, and the upper triangle for n = 2 gives 2 * 3 / 2 = 3 Hessian pairs.
    EXPECT_EQ(cb->nnzJ, 2);
    ASSERT_EQ(ZV_set_cb_hess(inst.ctx, cb, -2, nullptr, nullptr, unusedEvalCallback), 0);
    ASSERT_EQ(ZV_set_cb_hess(inst.ctx, cb, 0, nullptr, nullptr, otherEvalCallback), 0);
    EXPECT_EQ(cb->hessCallback, &otherEvalCallback);
    EXPECT_EQ(cb->nnzH, 3);
}

/* ---- Refusals --------------------------------------------------------------------- */

namespace {

/* One refused call: the instance it needs, the call, and what must follow. */
struct Refusal {
    const char *what;
    int n, m, r;  /* model sizes (m or r < 0: never added) */
    std::function<int(ZLV_context *, ZV_callback_record *)> call; /* gets the instance's first record or NULL */
    // Expected twice: as the return value of the call and as the returnCode left in the instance.
    int code;
    std::string firstLine;
    // When left empty, the second line is not compared at all, so a case without it makes no
    // statement about further output.
    std::string secondLine = "";
    bool makeRecord = true;       /* add a record of the objective and constraints 0..m-1 (or residuals) first */
    bool afterSolve = false;      /* modelState -1 before the call */
};

// Runs one case on an instance of its own, which is necessary because a refusal leaves the
// instance dead and would make the next case fail with -515. After checking the code and the text,
// it confirms that the instance really is unusable from then on.
void runRefusal(const Refusal &c)
{
    SCOPED_TRACE(c.what);
    CbInstance inst(c.n, c.m, c.r);
    ZV_callback_record *cb = nullptr;
    if (c.makeRecord) {
        // The residual form is chosen by the case's r, so a case with r >= 0 gets a record listing
        // all residuals and the others get one with the objective and all constraints.
        if (c.r >= 0) {
            ASSERT_EQ(ZV_add_lsq_eval_callback_all(inst.ctx, unusedEvalCallback, &cb), 0);
        } else {
            ASSERT_EQ(ZV_add_eval_callback_all(inst.ctx, unusedEvalCallback, &cb), 0);
        }
    }
    // This has to come after the record is made, because adding a record in this state is itself
    // refused with -515.
    if (c.afterSolve) inst.ctx->modelState = -1;
    inst.out.text.clear();
    EXPECT_EQ(c.call(inst.ctx, cb), c.code);
    const std::string &text = inst.out.text;
    const size_t eol = text.find('\n');
    // If nothing was printed, eol is npos and the comparison is made with an empty string, so a
    // missing message fails against a non-empty expected line.
    EXPECT_EQ(text.substr(0, eol), c.firstLine);
    if (!c.secondLine.empty() && eol != std::string::npos) {
        // The second line starts just after the first newline and ends before the next one. For
        // "AB\nCDE\n" eol is 2 and the next newline is at 6, so the length is 6 - 2 - 1 = 3,
        // giving "CDE".
        EXPECT_EQ(text.substr(eol + 1, text.find('\n', eol + 1) - eol - 1), c.secondLine);
    }
    EXPECT_EQ(inst.ctx->dead, 1);
    EXPECT_EQ(inst.ctx->returnCode, c.code);
    EXPECT_EQ(inst.ctx->solveState, 5);
    /* Once dead, a correct call is refused silently. */
    inst.out.text.clear();
    ZV_callback_record *later = nullptr;
    // The answer is -515 whatever code the first refusal gave, because the dead state is tested
    // before the arguments, which are valid here.
    EXPECT_EQ(ZV_add_eval_callback_one(inst.ctx, -1, unusedEvalCallback, &later), -515);
    EXPECT_EQ(inst.out.text, "");
}

// Shared index arrays for the refusal tables. They have namespace scope because some cases keep
// just the pointer until the call is made. The names do not limit their use: kCons01 and kCons00
// also serve as residual lists, and kVars0 is a valid index when one element is used and a repeat
// when two are.
const int kCons01[] = {0, 1};
const int kCons00[] = {0, 0};
const int kVars0[] = {0, 0};
const int kVars9[] = {9};

} // namespace

// Refusals of the add functions. Apart from the first entry, the cases set makeRecord to false, so
// the refused call is the first one to add a record. The codes depend on the kind of index: -510
// for constraints and -532 for residuals, with -526 for counts and -517 for NULL arguments.
TEST(ZvCallbacks, AddRefusals)
{
    const Refusal cases[] = {
        {"before ZV_add_vars", -1, -1, -1, nullptr, 0, ""},
        {"after a solve", 2, 2, -1,
         [](ZLV_context *ctx, ZV_callback_record *) {
             return ZV_add_eval_callback(ctx, 1, 0, nullptr, unusedEvalCallback, nullptr);
         },
         -515, "ERROR: ZV_add_eval_callback() cannot be called to modify the existing problem", "       after a solve.",
         false, true},
        {"negative nC", 2, 2, -1,
         [](ZLV_context *ctx, ZV_callback_record *) {
             return ZV_add_eval_callback(ctx, 1, -1, kCons01, unusedEvalCallback, nullptr);
         },
         -526, "ERROR: The number of elements nC passed to ZV_add_eval_callback() must be non-negative.", "", false},
        {"nC above m", 2, 2, -1,
         [](ZLV_context *ctx, ZV_callback_record *) {
             return ZV_add_eval_callback(ctx, 1, 3, kCons01, unusedEvalCallback, nullptr);
         },
         -526, "ERROR: The number of elements nC passed to ZV_add_eval_callback() cannot be greater than 2.", "", false},
        {"NULL indexCons", 2, 2, -1,
         [](ZLV_context *ctx, ZV_callback_record *) {
             return ZV_add_eval_callback(ctx, 1, 1, nullptr, unusedEvalCallback, nullptr);
         },
         -517, "ERROR: Parameter indexCons passed to ZV_add_eval_callback() is NULL.", "", false},
        {"constraint out of range", 2, 2, -1,
         [](ZLV_context *ctx, ZV_callback_record *) {
             // Index 1 is valid and 2 equals m, the first value out of range. The bad index sits
             // in the second element, so the check must go beyond the start of the list.
             const int cons[] = {1, 2};
             return ZV_add_eval_callback(ctx, 0, 2, cons, unusedEvalCallback, nullptr);
         },
         -510, "ERROR: Constraint index 2 outside of range.", "       The index should be less than 2 and non-negative.",
         false},
        {"repeated constraint", 2, 2, -1,
         [](ZLV_context *ctx, ZV_callback_record *) {
             return ZV_add_eval_callback(ctx, 0, 2, kCons00, unusedEvalCallback, nullptr);
         },
         -510, "ERROR: Constraint index 0 is specified more than once",
         "       in the array indexCons passed to ZV_add_eval_callback().", false},
        {"NULL funcCallback", 2, 2, -1,
         [](ZLV_context *ctx, ZV_callback_record *) { return ZV_add_eval_callback(ctx, 1, 2, kCons01, nullptr, nullptr); },
         -517, "ERROR: Function callback pointer funcCallback passed to ZV_add_eval_callback() is NULL.", "", false},
        {"_one index below -1", 2, 2, -1,
         [](ZLV_context *ctx, ZV_callback_record *) {
             // In the _one form -1 stands for the objective, so -2 is the first value refused at
             // the lower end.
             return ZV_add_eval_callback_one(ctx, -2, unusedEvalCallback, nullptr);
         },
         -510, "ERROR: Index -2 passed to ZV_add_eval_callback_one() outside of range.",
         "       The index should be less than 2 and greater than or equal to -1.", false},
        {"lsq before ZV_add_rsds", 2, -1, -1,
         [](ZLV_context *ctx, ZV_callback_record *) {
             // The instance has variables but r is -1, so ZV_add_rsds() was not called and the
             // order of calls is what gets refused, not the size of a list.
             return ZV_add_lsq_eval_callback_all(ctx, unusedEvalCallback, nullptr);
         },
         -515, "ERROR: ZV_add_rsd*() must be called before ZV_add_lsq_eval_callback_all().", "", false},
        {"lsq nR above numRsds", 2, -1, 1,
         [](ZLV_context *ctx, ZV_callback_record *) {
             return ZV_add_lsq_eval_callback(ctx, 2, kCons01, unusedEvalCallback, nullptr);
         },
         -526, "ERROR: The number of elements nR passed to ZV_add_lsq_eval_callback() cannot be greater than 1.", "",
         false},
        {"lsq repeated residual", 2, -1, 2,
         [](ZLV_context *ctx, ZV_callback_record *) {
             return ZV_add_lsq_eval_callback(ctx, 2, kCons00, unusedEvalCallback, nullptr);
         },
         -532, "ERROR: Residual index 0 is specified more than once",
         "       in the array indexRsds passed to ZV_add_lsq_eval_callback().", false},
        {"lsq NULL rsdCallback", 2, -1, 2,
         [](ZLV_context *ctx, ZV_callback_record *) { return ZV_add_lsq_eval_callback(ctx, 2, kCons01, nullptr, nullptr); },
         -517, "ERROR: Function callback pointer rsdCallback passed to ZV_add_lsq_eval_callback() is NULL.", "", false},
        {"lsq _one index out of range", 2, -1, 2,
         [](ZLV_context *ctx, ZV_callback_record *) {
             // Residual indices have no special value like the -1 of the constraint form, so the
             // range in the message starts at 0. Index 2 equals the number of residuals and is the
             // first one too large.
             return ZV_add_lsq_eval_callback_one(ctx, 2, unusedEvalCallback, nullptr);
         },
         -532, "ERROR: Index 2 passed to ZV_add_lsq_eval_callback_one() outside of range.",
         "       The index should be less than 2 and non-negative.", false},
    };
    for (const Refusal &c : cases) {
        // An empty call marks the case that needs an instance without variables. It is handled
        // here on a bare ZvTestInstance, and the code and text in its table entry are not read.
        if (c.call == nullptr) {
            /* ZV_add_vars never called. */
            ZvTestInstance inst;
            EXPECT_EQ(ZV_add_eval_callback(inst.ctx, 1, 0, nullptr, unusedEvalCallback, nullptr), -515);
            EXPECT_EQ(inst.firstLine(), "ERROR: ZV_add_var*() must be called before ZV_add_eval_callback().");
            EXPECT_EQ(inst.ctx->dead, 1);
            continue;
        }
        runRefusal(c);
    }
}

// A refused add is not undone completely: the record exists, is counted and is returned through
// the output pointer, but it has no list and no routine. Code that walks the callbacks array must
// therefore cope with a record whose funcCallback is NULL.
TEST(ZvCallbacks, RefusedAddKeepsTheRecordButCountsNoPartialList)
{
    CbInstance inst(2, 3);
    ZV_callback_record *cb = nullptr;
    // The first two elements, 2 and 0, pass and are claimed before the repeated 2 is found at
    // position 2. Constraint 1 is not listed and keeps its type -1.
    const int cons[] = {2, 0, 2};
    EXPECT_EQ(ZV_add_eval_callback(inst.ctx, 0, 3, cons, unusedEvalCallback, &cb), -510);
    ASSERT_NE(cb, nullptr) << "the record is created before the list is checked";
    EXPECT_EQ(inst.model()->numCallbacks, 1);
    EXPECT_EQ(cb->nC, 0);
    EXPECT_EQ(cb->hasConList, 0);
    EXPECT_EQ(cb->funcCallback, nullptr);
    EXPECT_EQ(inst.ctx->app_conType[2], 0) << "accepted constraints before the refusal stay claimed";
    EXPECT_EQ(inst.ctx->app_conType[1], -1);
}

// Refusals of the three pattern functions for the gradient, the Hessian and the residual Jacobian.
// Unless a case says otherwise, it works on the full record made by runRefusal(), so a refusal
// comes from the pattern arguments and not from what the record covers.
TEST(ZvCallbacks, PatternRefusals)
{
    // Builds a call from plain arguments to keep the table short. The returned lambda copies the
    // pointers, not the arrays, so the arrays must still exist when runRefusal() makes the call.
    // Cases with local arrays declare them inside their own lambda for this reason.
    const auto grad = [](int nV, const int *vars, int64_t nnzJ, const int *jc, const int *jv) {
        return [=](ZLV_context *ctx, ZV_callback_record *cb) {
            return ZV_set_cb_grad(ctx, cb, nV, vars, nnzJ, jc, jv, nullptr);
        };
    };
    const Refusal cases[] = {
        {"grad NULL record", 3, 2, -1,
         [](ZLV_context *ctx, ZV_callback_record *) {
             return ZV_set_cb_grad(ctx, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr);
         },
         -517, "ERROR: Callback structure cb passed to ZV_set_cb_grad() is NULL.",
         "       First call ZV_add_eval_callback() to define a callback structure."},
        {"grad after a solve", 3, 2, -1, grad(0, nullptr, 0, nullptr, nullptr), -515,
         "ERROR: ZV_set_cb_grad() cannot be called to modify the existing problem", "       after a solve.", true, true},
        {"nV not -1 and negative", 3, 2, -1, grad(-2, kVars0, 0, nullptr, nullptr), -526,
         "ERROR: The number of elements nV passed to ZV_set_cb_grad() must be non-negative."},
        {"nV above n", 3, 2, -1, grad(4, kVars0, 0, nullptr, nullptr), -526,
         "ERROR: The number of elements nV passed to ZV_set_cb_grad() cannot be greater than 3."},
        {"NULL objGradIndexVars", 3, 2, -1, grad(1, nullptr, 0, nullptr, nullptr), -517,
         "ERROR: Parameter objGradIndexVars passed to ZV_set_cb_grad() is NULL."},
        {"objective variable out of range", 3, 2, -1, grad(1, kVars9, 0, nullptr, nullptr), -528,
         "ERROR: Variable index 9 outside of range.", "       The index should be less than 3 and non-negative."},
        {"objective variable repeated", 3, 2, -1, grad(2, kVars0, 0, nullptr, nullptr), -528,
         "ERROR: Variable index 0 is specified more than once",
         "       in the array objGradIndexVars passed to ZV_set_cb_grad()."},
        {"negative nnzJ", 3, 2, -1, grad(0, nullptr, -1, kCons01, kVars0), -526,
         "ERROR: The number of nonzero elements nnzJ passed to ZV_set_cb_grad() must be non-negative."},
        {"NULL jacIndexCons", 3, 2, -1, grad(0, nullptr, 1, nullptr, kVars0), -517,
         "ERROR: Parameter jacIndexCons passed to ZV_set_cb_grad() is NULL, but nnzJ is positive"},
        {"NULL jacIndexVars", 3, 2, -1, grad(0, nullptr, 1, kCons01, nullptr), -517,
         "ERROR: Parameter jacIndexVars passed to ZV_set_cb_grad() is NULL, but nnzJ is positive"},
        {"Jacobian variable out of range", 3, 2, -1, grad(0, nullptr, 2, kCons01, kVars9), -528,
         "ERROR: Variable index 9 for sparse Jacobian element 0 outside of range.",
         "       The index should be less than 3 and non-negative."},
        {"Jacobian constraint out of range", 3, 2, -1,
         [](ZLV_context *ctx, ZV_callback_record *cb) {
             // Element 0 is the valid pair (0, 0), so the message must name element 1, the
             // position of the bad index 5.
             const int jc[] = {0, 5};
             const int jv[] = {0, 1};
             return ZV_set_cb_grad(ctx, cb, 0, nullptr, 2, jc, jv, nullptr);
         },
         -510, "ERROR: Constraint index 5 for sparse Jacobian element 1 outside of range.",
         "       The index should be less than 2 and non-negative."},
        {"Jacobian constraint not in the record", 3, 3, -1,
         [](ZLV_context *ctx, ZV_callback_record *) {
             ZV_callback_record *cb = nullptr;
             // The model has constraints 0 to 2 but this record lists just 2. The pair (2, 0) is
             // accepted, then constraint 1 is refused although it exists in the model. The lambda
             // makes its own record because the one from runRefusal() would list every constraint.
             const int cons[] = {2};
             ZV_add_eval_callback(ctx, 0, 1, cons, unusedEvalCallback, &cb);
             const int jc[] = {2, 1};
             const int jv[] = {0, 1};
             return ZV_set_cb_grad(ctx, cb, 0, nullptr, 2, jc, jv, nullptr);
         },
         -510, "ERROR: Constraint index 1 for sparse Jacobian element 1 was not set",
         "       as part of the callback through parameter indexCons passed to ZV_add_eval_callback().", false},
        {"grad declared twice", 3, 2, -1,
         [](ZLV_context *ctx, ZV_callback_record *cb) {
             // The first call declares an objective gradient and no Jacobian, yet a Jacobian in a
             // second call is still refused. Both parts belong to one declaration and have to be
             // passed together.
             ZV_set_cb_grad(ctx, cb, -1, nullptr, 0, nullptr, nullptr, nullptr);
             return ZV_set_cb_grad(ctx, cb, 0, nullptr, -2, nullptr, nullptr, nullptr);
         },
         -515, "ERROR: ZV_set_cb_grad() has already been called for this callback structure,",
         "       and should only be called once."},
        {"hess NULL record", 3, 2, -1,
         [](ZLV_context *ctx, ZV_callback_record *) { return ZV_set_cb_hess(ctx, nullptr, 0, nullptr, nullptr, nullptr); },
         -517, "ERROR: Callback structure cb passed to ZV_set_cb_hess() is NULL.",
         "       First call ZV_add_eval_callback() to define a callback structure."},
        {"negative nnzH", 3, 2, -1,
         [](ZLV_context *ctx, ZV_callback_record *cb) { return ZV_set_cb_hess(ctx, cb, -1, kVars0, kVars0, nullptr); },
         -526, "ERROR: The number of nonzero elements nnzH passed to ZV_set_cb_hess() must be non-negative."},
        {"NULL hessIndexVars2", 3, 2, -1,
         [](ZLV_context *ctx, ZV_callback_record *cb) { return ZV_set_cb_hess(ctx, cb, 1, kVars0, nullptr, nullptr); },
         -517, "ERROR: Parameter hessIndexVars2 passed to ZV_set_cb_hess() is NULL, but nnzH is positive."},
        {"Hessian variable out of range", 3, 2, -1,
         [](ZLV_context *ctx, ZV_callback_record *cb) {
             // The pair (0, 1) is valid, and the second pair has its bad index in the second
             // array. The message names both the array and the position, hessIndexVars2[1].
             const int v1[] = {0, 1};
             const int v2[] = {1, 7};
             return ZV_set_cb_hess(ctx, cb, 2, v1, v2, nullptr);
         },
         -528, "ERROR: Variable index 7 in hessIndexVars2[1] outside of range.",
         "       The index should be less than 3 and non-negative."},
        {"hess declared twice", 3, 2, -1,
         [](ZLV_context *ctx, ZV_callback_record *cb) {
             ZV_set_cb_hess(ctx, cb, -2, nullptr, nullptr, nullptr);
             return ZV_set_cb_hess(ctx, cb, 1, kVars0, kVars0, nullptr);
         },
         -515, "ERROR: ZV_set_cb_hess() has already been called for this callback structure,"},
        {"rsd_jac NULL record", 3, -1, 2,
         [](ZLV_context *ctx, ZV_callback_record *) { return ZV_set_cb_rsd_jac(ctx, nullptr, 0, nullptr, nullptr, nullptr); },
         -517, "ERROR: Callback structure cb passed to ZV_set_cb_rsd_jac() is NULL.",
         "       First call ZV_add_lsq_eval_callback() to define a callback structure."},
        {"rsd_jac NULL jacIndexRsds", 3, -1, 2,
         [](ZLV_context *ctx, ZV_callback_record *cb) { return ZV_set_cb_rsd_jac(ctx, cb, 1, nullptr, kVars0, nullptr); },
         -517, "ERROR: Parameter jacIndexRsds passed to ZV_set_cb_rsd_jac() is NULL, but nnzJ is positive."},
        {"rsd_jac residual not in the record", 3, -1, 2,
         [](ZLV_context *ctx, ZV_callback_record *) {
             ZV_callback_record *cb = nullptr;
             // Residual 0 exists in the model but is not in this record, which lists residual 1.
             // That gives the "was not set" message rather than the "outside of range" one.
             const int rsds[] = {1};
             ZV_add_lsq_eval_callback(ctx, 1, rsds, unusedEvalCallback, &cb);
             return ZV_set_cb_rsd_jac(ctx, cb, 2, kVars0, kVars0, nullptr);
         },
         -532, "ERROR: Residual index 0 for sparse Jacobian element 0 was not set",
         "       as part of the callback through parameter indexRsds passed to ZV_add_lsq_eval_callback().", false},
        {"rsd_jac residual out of range", 3, -1, 2,
         [](ZLV_context *ctx, ZV_callback_record *cb) {
             const int rsds[] = {2};
             return ZV_set_cb_rsd_jac(ctx, cb, 1, rsds, kVars0, nullptr);
         },
         -532, "ERROR: Residual index 2 for sparse Jacobian element 0 outside of range."},
    };
    for (const Refusal &c : cases) runRefusal(c);
}

// A pattern refused halfway leaves the model's list and the record's nnzJ at their old counts.
// Only the mark that a declaration was made remains.
TEST(ZvCallbacks, RefusedPatternLeavesListsCountedAsBefore)
{
    CbInstance inst(3, 2);
    ZV_callback_record *cb = nullptr;
    ASSERT_EQ(ZV_add_eval_callback_all(inst.ctx, unusedEvalCallback, &cb), 0);
    // The pairs (0, 0) and (1, 1) are valid, and the third has variable 5 with n = 3. The two good
    // pairs must not be counted once the third is refused.
    const int jc[] = {0, 1, 1};
    const int jv[] = {0, 1, 5};
    EXPECT_EQ(ZV_set_cb_grad(inst.ctx, cb, 0, nullptr, 3, jc, jv, otherEvalCallback), -528);
    EXPECT_EQ(inst.model()->jacEntryCount, 0);
    EXPECT_EQ(cb->nnzJ, 0);
    EXPECT_EQ(cb->gradPatternSet, 1) << "a failed declaration still counts as made";
    // The routine is stored only when the pattern is accepted, so the otherEvalCallback passed in
    // the refused call must not appear in the record.
    EXPECT_EQ(cb->gradCallback, nullptr);
}

// The settings of a record differ from its patterns in one way: they may still be changed after a
// solve. The table covers the refused values, and the code after it covers the accepted ones.
TEST(ZvCallbacks, SettingRefusalsAndGradopt)
{
    const Refusal cases[] = {
        {"gradopt 6", 2, 1, -1,
         [](ZLV_context *ctx, ZV_callback_record *cb) { return ZV_set_cb_gradopt(ctx, cb, 6); }, -521,
         "ERROR: Value gradopt=6 passed to ZV_set_cb_gradopt() is invalid."},
        {"gradopt -1", 2, 1, -1,
         [](ZLV_context *ctx, ZV_callback_record *cb) { return ZV_set_cb_gradopt(ctx, cb, -1); }, -521,
         "ERROR: Value gradopt=-1 passed to ZV_set_cb_gradopt() is invalid."},
        {"gradopt NULL record", 2, 1, -1,
         [](ZLV_context *ctx, ZV_callback_record *) { return ZV_set_cb_gradopt(ctx, nullptr, 1); }, -517,
         "ERROR: Callback structure cb passed to ZV_set_cb_gradopt() is NULL."},
        {"user params NULL record", 2, 1, -1,
         [](ZLV_context *ctx, ZV_callback_record *) { return ZV_set_cb_user_params(ctx, nullptr, ctx); }, -517,
         "ERROR: Callback structure cb passed to ZV_set_cb_user_params() is NULL."},
        {"relstepsizes nV above n", 2, 1, -1,
         [](ZLV_context *ctx, ZV_callback_record *cb) {
             const double steps[] = {1e-6, 1e-6, 1e-6};
             return ZV_set_cb_relstepsizes(ctx, cb, 3, kVars0, steps);
         },
         -526, "ERROR: The number of elements nV passed to ZV_set_cb_relstepsizes() cannot be greater than 2."},
        {"relstepsizes repeated variable", 2, 1, -1,
         [](ZLV_context *ctx, ZV_callback_record *cb) {
             const double steps[] = {1e-6, 1e-6};
             return ZV_set_cb_relstepsizes(ctx, cb, 2, kVars0, steps);
         },
         -528, "ERROR: Variable index 0 is specified more than once",
         "       in the array indexVars passed to ZV_set_cb_relstepsizes()."},
    };
    for (const Refusal &c : cases) runRefusal(c);

    /* Valid modes, including 0 (back to "not set"), are stored, also after a solve. */
    CbInstance inst(2, 1);
    ZV_callback_record *cb = nullptr;
    ASSERT_EQ(ZV_add_eval_callback_all(inst.ctx, unusedEvalCallback, &cb), 0);
    inst.ctx->modelState = -1;
    // Modes 5 and 0 are the ends of the accepted range, matching the refused 6 and -1 in the
    // table. Ending with 0 shows that a mode set earlier can be taken back.
    for (int mode : {5, 1, 0}) {
        EXPECT_EQ(ZV_set_cb_gradopt(inst.ctx, cb, mode), 0);
        EXPECT_EQ(cb->gradopt, mode);
    }
    int data = 0;
    EXPECT_EQ(ZV_set_cb_user_params(inst.ctx, cb, &data), 0);
    EXPECT_EQ(cb->userParams, &data);
    inst.out.text.clear();
    // NULL is a permitted value here: it draws a warning but is still stored, replacing the
    // earlier pointer, and the instance stays alive.
    EXPECT_EQ(ZV_set_cb_user_params(inst.ctx, cb, nullptr), 0);
    EXPECT_EQ(inst.out.text, "WARNING: userParams structure passed to ZV_set_cb_user_params() is NULL.\n");
    EXPECT_EQ(cb->userParams, nullptr);
    EXPECT_EQ(inst.ctx->dead, 0);
}

// Runs the shared table of array-function cases on the relative step sizes. The helper functions
// know nothing about callback records, so the lambdas below hide the record argument by looking it
// up in the model.
TEST(ZvCallbacks, RelStepSizesFollowTheUniformRules)
{
    // Returns NULL when there is no instance, no model or no record yet, because the table also
    // includes a NULL instance and a call before any variables exist. In those cases the call must
    // be refused before the missing record matters.
    const auto firstRecord = [](ZLV_context *ctx) -> ZV_callback_record * {
        return ctx != nullptr && ctx->model != nullptr && ctx->model->numCallbacks > 0 ? ctx->model->callbacks[0]
                                                                                        : nullptr;
    };
    ZvArrayFunction<double> steps{
        "ZV_set_cb_relstepsizes",
        [](ZLV_context *ctx) {
            // Four variables make 0 to 3 the valid indices, so the -1 and 4 used in the bad-index
            // cases lie just outside at either end.
            ZV_add_vars(ctx, 4, nullptr);
            ZV_add_eval_callback_one(ctx, -1, unusedEvalCallback, nullptr);
        },
        [&](ZLV_context *ctx, int n, const int *i, const double *v) {
            return ZV_set_cb_relstepsizes(ctx, firstRecord(ctx), n, i, v);
        },
        [&](ZLV_context *ctx, int j) {
            ZV_callback_record *cb = firstRecord(ctx);
            // The step array does not exist until a step has been set, so a missing array is read
            // as 0.0, the value an unset step has.
            return cb != nullptr && cb->xRelStepSizes != nullptr ? cb->xRelStepSizes[j] : 0.0;
        },
        {1e-3, 2e-3, 3e-3, 4e-3}, NAN, 0.0};
    const std::string name = "ZV_set_cb_relstepsizes";
    runZvCases(steps, {
        {ZV_CASE_NULL_INSTANCE, -516, "Fatal: " + name + "() passed NULL for zelvio context pointer.", false},
        {ZV_CASE_DEAD, -515, "", true},
        {ZV_CASE_BEFORE_ADD, -515, "ERROR: ZV_add_var*() must be called before " + name + "().", true},
        {ZV_CASE_NEGATIVE_COUNT, -526, "ERROR: The number of elements nV passed to " + name + "() must be non-negative.",
         true},
        {ZV_CASE_NULL_INDEX, -517, "ERROR: Parameter indexVars passed to " + name + "() is NULL.", true},
        {ZV_CASE_NULL_VALUES, -517, "ERROR: Parameter xRelStepSizes passed to " + name + "() is NULL.", true},
        {ZV_CASE_BAD_INDEX_AT_K, -528, "ERROR: Variable index -1 outside of range.", true, true, 2, -1},
        {ZV_CASE_BAD_INDEX_AT_K, -528, "ERROR: Variable index 4 outside of range.", true, true, 1, 4},
        {ZV_CASE_NONFINITE_AT_K, -521, "ERROR: Parameter xRelStepSizes[2] corresponding to variable 2.", true, true},
        {ZV_CASE_ACCEPTED, 0, "", false},
    });

    /* nV 0 is accepted before the record is even looked at. */
    CbInstance inst(3, 0);
    // The record is NULL as well, which would otherwise be refused with -517, so the return value
    // 0 proves that the empty count is handled first.
    EXPECT_EQ(ZV_set_cb_relstepsizes(inst.ctx, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(inst.ctx->dead, 0);
}

// The single form creates the array for all variables and leaves the others at 0, the _all form
// overwrites every step, and adding variables lengthens the arrays of existing records while
// keeping their contents.
TEST(ZvCallbacks, RelStepSizeFormsAndNewVariables)
{
    CbInstance inst(3, 0);
    ZV_callback_record *cb = nullptr;
    ASSERT_EQ(ZV_add_eval_callback_one(inst.ctx, -1, unusedEvalCallback, &cb), 0);
    ASSERT_EQ(ZV_set_cb_relstepsize(inst.ctx, cb, 1, 1e-4), 0);
    ASSERT_NE(cb->xRelStepSizes, nullptr);
    EXPECT_EQ(std::vector<double>(cb->xRelStepSizes, cb->xRelStepSizes + 3), std::vector<double>({0.0, 1e-4, 0.0}));
    const double all[] = {1e-5, 2e-5, 3e-5};
    ASSERT_EQ(ZV_set_cb_relstepsizes_all(inst.ctx, cb, all), 0);
    EXPECT_EQ(std::vector<double>(cb->xRelStepSizes, cb->xRelStepSizes + 3), std::vector<double>({1e-5, 2e-5, 3e-5}));

    /* Variables added later enter with step 0 and, in the variable mask, 1. */
    allocIntArray(inst.ctx, &cb->fdVarMask, 3);
    // The model grows from 3 to 5 variables. Without the extension, a loop over the new n would
    // read two elements past the end of both arrays.
    ASSERT_EQ(ZV_add_vars(inst.ctx, 2, nullptr), 0);
    EXPECT_EQ(std::vector<double>(cb->xRelStepSizes, cb->xRelStepSizes + 5),
              std::vector<double>({1e-5, 2e-5, 3e-5, 0.0, 0.0}));
    EXPECT_EQ(std::vector<int>(cb->fdVarMask, cb->fdVarMask + 5), std::vector<int>({0, 0, 0, 1, 1}));
}

// Unlike the setters, the size getters report an error through their return value and the printed
// text alone. They leave returnCode and the dead flag as they were, so a wrong query does not
// spoil the instance.
TEST(ZvCallbacks, SizeGettersRefuseWithoutSideEffects)
{
    CbInstance inst(2, 1);
    const int before = inst.ctx->returnCode;
    int nC = 0;
    int64_t nnz = 0;
    inst.out.text.clear();
    EXPECT_EQ(ZV_get_cb_number_cons(inst.ctx, nullptr, &nC), -517);
    EXPECT_EQ(inst.out.text, "ERROR: Callback structure cb passed to ZV_get_cb_number_cons() is NULL.\n");
    EXPECT_EQ(ZV_get_cb_hessian_nnz(inst.ctx, nullptr, &nnz), -517);
    // With both the instance and the record NULL, the answer is -516 and not -517, so the instance
    // is checked first.
    EXPECT_EQ(ZV_get_cb_jacobian_nnz(nullptr, nullptr, &nnz), -516);
    EXPECT_EQ(inst.ctx->dead, 0);
    EXPECT_EQ(inst.ctx->returnCode, before);
}

/* ---- Record copy and release ----------------------------------------------------------- */

TEST(ZvCallbacks, ModelCopyDuplicatesEveryRecord)
{
    CbInstance src(3, 2);
    ZV_callback_record *cb = nullptr;
    ASSERT_EQ(ZV_add_eval_callback_all(src.ctx, unusedEvalCallback, &cb), 0);
    // Every kind of array a copy has to handle is filled here and in the next calls: 3 gradient
    // variables, 2 * 3 = 6 Jacobian entries, 3 * 4 / 2 = 6 Hessian pairs and the step sizes.
    ASSERT_EQ(ZV_set_cb_grad(src.ctx, cb, -1, nullptr, -3, nullptr, nullptr, otherEvalCallback), 0);
    ASSERT_EQ(ZV_set_cb_hess(src.ctx, cb, -2, nullptr, nullptr, otherEvalCallback), 0);
    ASSERT_EQ(ZV_set_cb_relstepsize(src.ctx, cb, 2, 0.5), 0);
    ASSERT_EQ(ZV_set_cb_gradopt(src.ctx, cb, 3), 0);
    int data = 0;
    ASSERT_EQ(ZV_set_cb_user_params(src.ctx, cb, &data), 0);

    CbInstance dst(3, 2);
    ASSERT_EQ(copyModelRecord(src.ctx, src.model(), dst.model()), 0);
    ASSERT_EQ(dst.model()->numCallbacks, 1);
    const ZV_callback_record *copy = dst.model()->callbacks[0];
    ASSERT_NE(copy, cb);
    EXPECT_EQ(copy->index, 0);
    EXPECT_EQ(copy->evalObj, 1);
    EXPECT_EQ(copy->gradopt, 3);
    // The user pointer is copied as it is, so both records refer to the same object, which belongs
    // to the caller. The index and step arrays, in contrast, must be separate allocations with
    // equal contents.
    EXPECT_EQ(copy->userParams, &data);
    EXPECT_EQ(copy->funcCallback, &unusedEvalCallback);
    EXPECT_EQ(copy->gradCallback, &otherEvalCallback);
    EXPECT_EQ(copy->hessCallback, &otherEvalCallback);
    EXPECT_EQ(copy->gradPatternSet, 1);
    EXPECT_EQ(copy->hessPatternSet, 1);
    ASSERT_EQ(copy->nC, 2);
    EXPECT_NE(copy->indexCons, cb->indexCons);
    EXPECT_EQ(std::vector<int>(copy->indexCons, copy->indexCons + 2), std::vector<int>({0, 1}));
    ASSERT_EQ(copy->nV, 3);
    EXPECT_EQ(std::vector<int>(copy->objGradIndexVars, copy->objGradIndexVars + 3), std::vector<int>({0, 1, 2}));
    ASSERT_EQ(copy->nnzJ, 6);
    EXPECT_NE(copy->jacListIndex, cb->jacListIndex);
    // The positions are compared with the source and not with fixed numbers, since they must stay
    // valid in the copied entry list, which keeps the same order.
    EXPECT_EQ(std::vector<int64_t>(copy->jacListIndex, copy->jacListIndex + 6),
              std::vector<int64_t>(cb->jacListIndex, cb->jacListIndex + 6));
    ASSERT_EQ(copy->nnzH, 6);
    EXPECT_EQ(std::vector<int64_t>(copy->hessPos, copy->hessPos + 6),
              std::vector<int64_t>(cb->hessPos, cb->hessPos + 6));
    ASSERT_NE(copy->xRelStepSizes, nullptr);
    EXPECT_NE(copy->xRelStepSizes, cb->xRelStepSizes);
    EXPECT_EQ(copy->xRelStepSizes[2], 0.5);
    EXPECT_EQ(copy->fdVarMask, nullptr) << "absent arrays stay absent";
    /* Both instances are freed by their destructors; the sanitizer build
     * catches a shared or double-freed array. */
}

// When the record itself cannot be allocated, the output pointer is set to NULL, the count is
// unchanged and the instance lock is released. This differs from a refused list, where the new
// record stays in the model.
TEST(ZvCallbacks, OutOfMemoryWhileAddingKeepsEarlierRecords)
{
    CbInstance inst(2, 1);
    ZV_callback_record *first = nullptr;
    ASSERT_EQ(ZV_add_eval_callback_one(inst.ctx, -1, unusedEvalCallback, &first), 0);
    // A non-NULL starting value shows that the failing call itself clears the pointer. The address
    // is just a marker and is not dereferenced.
    ZV_callback_record *second = reinterpret_cast<ZV_callback_record *>(&inst);
    // The count 0 makes the very next allocation fail. The matching call with -1 switches this off
    // again before the checks, so that later allocations are not affected.
    zlvTestFailAllocationAfter(0);
    const int rc = ZV_add_eval_callback_one(inst.ctx, 0, unusedEvalCallback, &second);
    zlvTestFailAllocationAfter(-1);
    EXPECT_EQ(rc, -517);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(inst.out.text.find("ERROR: Unable to create callback pointer in ZV_add_eval_callback().\n"),
              std::string::npos);
    ASSERT_EQ(inst.model()->numCallbacks, 1);
    EXPECT_EQ(inst.model()->callbacks[0], first);
    // A trylock gives 0 only when nobody holds the mutex, and it then takes the lock, so the
    // unlock on the next line is needed before the instance is torn down.
    EXPECT_EQ(pthread_mutex_trylock(&inst.ctx->mutex), 0) << "the lock was released";
    pthread_mutex_unlock(&inst.ctx->mutex);
}

// A failed allocation during a pattern declaration leaves the earlier entries readable and
// unchanged. It also does not count as a declaration, unlike a refused pattern, so the same call
// can be repeated.
TEST(ZvCallbacks, OutOfMemoryInAPatternKeepsTheLists)
{
    CbInstance inst(3, 2);
    ASSERT_EQ(ZV_add_con_linear_term(inst.ctx, 1, 2, 4.0), 0);
    ZV_callback_record *cb = nullptr;
    ASSERT_EQ(ZV_add_eval_callback_all(inst.ctx, unusedEvalCallback, &cb), 0);
    // Two allocations succeed before one fails, so the failure strikes while the arrays are partly
    // prepared. That is where a list could be lost or left with a wrong count.
    zlvTestFailAllocationAfter(2);
    const int rc = ZV_set_cb_grad(inst.ctx, cb, 0, nullptr, -2, nullptr, nullptr, nullptr);
    zlvTestFailAllocationAfter(-1);
    EXPECT_EQ(rc, -503);
    EXPECT_EQ(inst.ctx->dead, 0) << "running out of memory does not make the instance dead";
    ASSERT_EQ(inst.model()->jacEntryCount, 1);
    ASSERT_NE(inst.model()->jacEntryCons, nullptr);
    EXPECT_EQ(jacEntries(inst.model(), 0, 1), Pairs({{1, 2}}));
    EXPECT_EQ(inst.model()->jacEntryValues[0], 4.0);
    /* The declaration can be made once memory is back. */
    EXPECT_EQ(ZV_set_cb_grad(inst.ctx, cb, 0, nullptr, -2, nullptr, nullptr, nullptr), 0);
    // The one linear entry plus 2 constraints * 3 variables gives 7. A leftover from the failed
    // attempt would make the count larger.
    EXPECT_EQ(inst.model()->jacEntryCount, 7);
}

/* ---- Instance-wide routines ----------------------------------------------------------------- */

namespace {
// Do-nothing routines for the instance-wide slots. The signature of newpt fits three of them: new
// point, MIP node and multistart process.
int newpt(ZLV_context *, const double *, const double *, void *) { return 0; }
int msInit(ZLV_context *, int, double *, double *, void *) { return 0; }
int linsolver(ZLV_context *, const ZV_linsolver_request *, ZV_linsolver_result *, void *) { return 0; }
} // namespace

// These routines belong to the instance and not to a record, and each slot has a user pointer of
// its own. Passing NULL removes a routine, and for the new-point slot the test also checks that
// the user pointer is cleared.
TEST(ZvCallbacks, InstanceWideRoutinesAreStoredAndCleared)
{
    CbInstance inst(1, 0);
    ZLV_context *ctx = inst.ctx;
    // Five separate objects give five different addresses. Three slots receive the same routine,
    // so the user pointers are what reveals a mix-up between those slots.
    int d1 = 0, d2 = 0, d3 = 0, d4 = 0, d5 = 0;
    ASSERT_EQ(ZV_set_newpt_callback(ctx, newpt, &d1), 0);
    ASSERT_EQ(ZV_set_mip_node_callback(ctx, newpt, &d2), 0);
    ASSERT_EQ(ZV_set_ms_process_callback(ctx, newpt, &d3), 0);
    ASSERT_EQ(ZV_set_ms_initpt_callback(ctx, msInit, &d4), 0);
    ASSERT_EQ(ZV_set_linsolver_callback(ctx, linsolver, &d5), 0);
    EXPECT_EQ(reinterpret_cast<void *>(ctx->newptCallback), reinterpret_cast<void *>(&newpt));
    EXPECT_EQ(ctx->newptUserData, &d1);
    EXPECT_EQ(reinterpret_cast<void *>(ctx->zvMipNodeCallback), reinterpret_cast<void *>(&newpt));
    EXPECT_EQ(ctx->mipNodeUserData, &d2);
    EXPECT_EQ(reinterpret_cast<void *>(ctx->zvMsProcessCallback), reinterpret_cast<void *>(&newpt));
    EXPECT_EQ(ctx->msProcessUserData, &d3);
    EXPECT_EQ(reinterpret_cast<void *>(ctx->zvMsInitptCallback), reinterpret_cast<void *>(&msInit));
    EXPECT_EQ(ctx->msInitptUserData, &d4);
    EXPECT_EQ(reinterpret_cast<void *>(ctx->linsolverCallback), reinterpret_cast<void *>(&linsolver));
    EXPECT_EQ(ctx->linsolverUserData, &d5);
    EXPECT_EQ(ctx->mipNodeCallback, nullptr) << "the legacy slot is not touched";

    ASSERT_EQ(ZV_set_newpt_callback(ctx, nullptr, nullptr), 0);
    ASSERT_EQ(ZV_set_linsolver_callback(ctx, nullptr, nullptr), 0);
    EXPECT_EQ(ctx->newptCallback, nullptr);
    EXPECT_EQ(ctx->newptUserData, nullptr);
    EXPECT_EQ(ctx->linsolverCallback, nullptr);
}

// The instance-wide setters are refused during a solve or on a dead instance. A refusal during a
// solve prints a message and returns -515 but does not make the instance dead, unlike the refusals
// of the model-building functions.
TEST(ZvCallbacks, PrintRoutineTakesItsOwnDataAndIsRefusedWhileSolving)
{
    CbInstance inst(1, 0);
    CapturedOutput other;
    ASSERT_EQ(ZV_set_puts_callback(inst.ctx, &CapturedOutput::callback, &other), 0);
    /* A refused call prints through the new routine. */
    EXPECT_EQ(ZV_set_cb_gradopt(inst.ctx, nullptr, 1), -517);
    EXPECT_EQ(other.text, "ERROR: Callback structure cb passed to ZV_set_cb_gradopt() is NULL.\n");
    // The original capture must stay empty: output moves to the new routine and its data, and is
    // not sent to both.
    EXPECT_EQ(inst.out.text, "");

    CbInstance solving(1, 0);
    // The flag is set by hand to stand for a running solve, since these checks read just this
    // field and no solver is needed.
    solving.ctx->solving = 1;
    EXPECT_EQ(ZV_set_puts_callback(solving.ctx, nullptr, nullptr), -515);
    EXPECT_EQ(ZV_set_newpt_callback(solving.ctx, newpt, nullptr), -515);
    EXPECT_EQ(solving.printed(), "ERROR: Cannot call ZV_set_puts_callback while solving.\n"
                                 "ERROR: Cannot call ZV_set_newpt_callback while solving.\n");
    EXPECT_EQ(solving.ctx->putsUserData, &solving.out) << "nothing changed";
    EXPECT_EQ(solving.ctx->dead, 0);
    // The flag is cleared so that the next refusal can come only from the dead state and not from
    // the solve that was simulated above.
    solving.ctx->solving = 0;

    solving.ctx->dead = 1;
    EXPECT_EQ(ZV_set_ms_initpt_callback(solving.ctx, msInit, nullptr), -515);
    EXPECT_EQ(solving.ctx->zvMsInitptCallback, nullptr);
    EXPECT_EQ(ZV_set_puts_callback(nullptr, nullptr, nullptr), -516);
}
