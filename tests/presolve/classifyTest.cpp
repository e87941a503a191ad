/* classifyTest.cpp -- the class of the internal problem (LP, QP, QCQP,
 * unconstrained, bound constrained, complementarity), its counts, the
 * convexity it may claim, and the problem definition printed at
 * presolve_debug 2. */
#include <cmath>
#include <functional>
#include <string>

#include "presolveTestSupport.h"

namespace {

/* x0 >= 0, 0 <= x1 <= 1, x2 = 2; x0 + x1 = 1 and x0 - x1 >= 0, the second
 * row of type rowType; objective of type objType. */
Hs71Problem twoRows(int objType, int rowType)
{
    // Shared by most rows of the table, so their counts agree: x0's lower bound and x1's two
    // bounds make 3 finite bounds, x2 counts as fixed instead, and no variable is free. Row 0 has
    // equal bounds and is the equality. Row 1 is the inequality, and rowType moves it between
    // linear (1) and nonlinear (0 or 2).
    Hs71Problem p = emptyProblem(3, 2);
    p.objType = objType;
    p.xLo = {0, 0, 2};
    p.xUp = {kInf, 1, 2};
    p.cType = {1, rowType};
    p.cLo = {1, 0};
    p.cUp = {1, kInf};
    addEntry(p, 0, 0);
    addEntry(p, 0, 1);
    addEntry(p, 1, 0);
    addEntry(p, 1, 1);
    return p;
}

// Both variables are free unless bounded is set, which gives x1 the upper bound 3: the free count
// then goes from 2 to 1 and the finite bounds from 0 to 1.
Hs71Problem noRows(int objType, bool bounded)
{
    Hs71Problem p = emptyProblem(2, 0);
    p.objType = objType;
    if (bounded) p.xUp[1] = 3;
    return p;
}

// The table fills this by position, so a member inserted in the middle would shift the meaning of
// the values in each row. isConvex takes three values: 1 for convex, 0 for not established, and -1
// for ruled out, by declaration or by complementarity.
struct Expected {
    int isLP, isQP, isQCQP, isUnconstrained, isBoundConstrained, hasComplementarity;
    int isConvex, consConvex, allConsLinear;
    int linEq, nonlinEq, linIneq, nonlinIneq;
    int fixed, finiteBounds, free, excess;
};

TEST(Classification, ProblemClassesCountsAndConvexity)
{
    struct Row {
        const char *name;
        std::function<Hs71Problem()> problem;
        // -1 leaves convexity undeclared, 0 declares the model non-convex and 1 declares it
        // convex. The LP is classed convex without a declaration, while a complementarity pair
        // turns even a declared 1 into isConvex -1.
        int convex;
        bool pairs;
        Expected e;
    } rows[] = {
        {"LP", [] { return twoRows(1, 1); }, -1, false, {1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 1, 0, 1, 3, 0, 0}},
        {"QP, no test has decided", [] { return twoRows(2, 1); }, -1, false,
         {0, 1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 0, 1, 3, 0, 0}},
        {"QP declared convex", [] { return twoRows(2, 1); }, 1, false, {0, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 1, 0, 1, 3, 0, 0}},
        {"QP declared non-convex", [] { return twoRows(2, 1); }, 0, false,
         {0, 1, 0, 0, 0, 0, -1, 0, 1, 1, 0, 1, 0, 1, 3, 0, 0}},
        {"QCQP", [] { return twoRows(1, 2); }, -1, false, {0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 3, 0, 0}},
        {"general row", [] { return twoRows(1, 0); }, -1, false, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 3, 0, 0}},
        {"general objective", [] { return twoRows(0, 1); }, -1, false,
         {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 0, 1, 3, 0, 0}},
        {"LP with complementarity, declared convex", [] { return twoRows(1, 1); }, 1, true,
         {0, 0, 0, 0, 0, 1, -1, 0, 1, 1, 0, 1, 0, 1, 3, 0, 0}},
        {"unconstrained", [] { return noRows(1, false); }, -1, false, {0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 2, 0}},
        {"bound-constrained QP", [] { return noRows(2, true); }, -1, false,
         {0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 0}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        PresolveFixture f(row.problem());
        ZLV_context *ctx = f.ctx;
        // Must be set before analyze, like the pair below, because the classification runs inside
        // that call.
        ctx->convex = row.convex;
        if (row.pairs) {
            const int a[] = {0}, b[] = {1};
            ASSERT_EQ(ZLV_set_compcons(ctx, 1, a, b), 0);
        }
        ASSERT_EQ(f.analyze(), 1);
        const Expected &e = row.e;
        EXPECT_EQ(ctx->isLP, e.isLP);
        EXPECT_EQ(ctx->isQP, e.isQP);
        EXPECT_EQ(ctx->isQCQP, e.isQCQP);
        EXPECT_EQ(ctx->isUnconstrained, e.isUnconstrained);
        EXPECT_EQ(ctx->isBoundConstrained, e.isBoundConstrained);
        EXPECT_EQ(ctx->hasComplementarity, e.hasComplementarity);
        EXPECT_EQ(ctx->isConvex, e.isConvex);
        EXPECT_EQ(ctx->consConvex, e.consConvex);
        // Stays -1 in each row, also where convexity is declared: a declaration settles isConvex
        // without marking the objective's quadratic part as tested.
        EXPECT_EQ(ctx->objQuadConvex, -1);
        EXPECT_EQ(ctx->allConsLinear, e.allConsLinear);
        EXPECT_EQ(ctx->numLinEqCons, e.linEq);
        EXPECT_EQ(ctx->numNonlinEqCons, e.nonlinEq);
        EXPECT_EQ(ctx->numLinIneqCons, e.linIneq);
        EXPECT_EQ(ctx->numNonlinIneqCons, e.nonlinIneq);
        EXPECT_EQ(ctx->numEqCons, e.linEq + e.nonlinEq);
        EXPECT_EQ(ctx->numIneqCons, e.linIneq + e.nonlinIneq);
        EXPECT_EQ(ctx->pre_numFixedVars, e.fixed);
        EXPECT_EQ(ctx->pre_numFiniteBounds, e.finiteBounds);
        EXPECT_EQ(ctx->pre_numFreeVars, e.free);
        EXPECT_EQ(ctx->excessEqualities, e.excess);
        // The models from noRows have no conType entries to look at. Here each row holds two
        // Jacobian entries, so equalities and inequalities get 2 each. Type 4 stands for equal
        // bounds and 1 for a lower bound alone.
        if (ctx->pre_m == 2) {
            EXPECT_EQ(ctx->pre_nnzJeq, 2);
            EXPECT_EQ(ctx->pre_nnzJineq, 2);
            EXPECT_EQ(ctx->conType[0], 4);
            EXPECT_EQ(ctx->conType[1], 1);
        }
    }
}

/* Equality rows and fixed variables together outnumbering the variables. */
TEST(Classification, ExcessEqualities)
{
    Hs71Problem p = twoRows(1, 1);
    p.cUp[1] = 0; /* the second row becomes an equality */
    PresolveFixture f(p);
    ASSERT_EQ(f.analyze(), 1);
    EXPECT_EQ(f.ctx->numEqCons, 2);
    EXPECT_EQ(f.ctx->pre_numFixedVars, 1);
    EXPECT_EQ(f.ctx->excessEqualities, 0); /* 2 + 1 is not more than 3 */
    // Fixes x1 directly in the internal bounds and classifies again, since a second analyze would
    // return at once for a model already presolved.
    f.ctx->pre_xLoBnds[1] = f.ctx->pre_xUpBnds[1] = 0.5;
    f.run([&] { classifyInternalProblem(f.ctx); });
    EXPECT_EQ(f.ctx->excessEqualities, 1); /* 2 + 2 > 3 */
}

/* Bounds at exactly +-bndrange count as infinite; bounds a relative
 * 4.44e-16 apart count as fixed, a little more apart as two bounds. */
TEST(Classification, VariableBoundClassesAtTheirEdges)
{
    PresolveFixture f(noRows(1, false));
    ASSERT_EQ(f.analyze(), 1);
    ZLV_context *ctx = f.ctx;
    // Classes are 0 for no finite bound, 1 lower, 2 upper, 3 two distinct bounds and 4 fixed.
    // nextafter gives a gap of 2.2e-16, within the tolerance, while 1 + 1e-15 is stored about
    // 1.1e-15 above 1 and exceeds it. The last row's lower bound lies about 1e5 inside -1e20,
    // which is enough to make it finite.
    struct Row {
        double lo, up;
        int cls;
    } rows[] = {
        {-1e20, 1e20, 0},
        {-1e20, 5, 2},
        {-4, 1e20, 1},
        {1, std::nextafter(1.0, 2.0), 4},
        {1, 1 + 1e-15, 3},
        {-1e20 * (1 - 1e-15), 1e20, 1},
    };
    for (const Row &row : rows) {
        ctx->pre_xLoBnds[0] = row.lo;
        ctx->pre_xUpBnds[0] = row.up;
        f.run([&] { classifyVarBounds(ctx); });
        EXPECT_EQ(ctx->pre_xBndClass[0], row.cls) << row.lo << " " << row.up;
    }
}

/* presolve_debug 2 prints the user problem before presolve works on it. */
TEST(Classification, ProblemDefinitionAtPresolveDebug2)
{
    Hs71Problem p = emptyProblem(3, 3);
    p.objGoal = 1;
    p.objType = 2;
    p.xLo = {0, -2.5, -kInf};
    p.xUp = {4, kInf, kInf};
    p.cType = {1, 2, 0};
    p.cLo = {1, 0, 5};
    p.cUp = {3, kInf, kInf};
    addEntry(p, 0, 0);
    addEntry(p, 1, 1);
    addEntry(p, 2, 2);
    p.nnzH = 1;
    p.hessRows = {0};
    p.hessCols = {0};
    PresolveFixture f(p);
    // The row is loaded with lower bound 0 and loses it here. The printed definition still counts
    // it among the 3 constraints and shows 1e20 as its upper bound, whereas the summary after it
    // reports 1 constraint eliminated.
    makeRowFree(f.ctx, 1);
    const int a[] = {0}, b[] = {1};
    ASSERT_EQ(ZLV_set_compcons(f.ctx, 1, a, b), 0);
    // The comparison below covers the whole captured text, so anything printed before this point
    // has to go.
    f.out.text.clear();
    f.ctx->presolve_debug = 2;
    ASSERT_EQ(f.analyze(), 1);
    EXPECT_EQ(f.out.text, "--- -- Application problem definition --\n"
                          "--- ------------------------------------\n"
                          "--- Maximize, objType=Q\n"
                          "--- 3 vars:  1 free, 1 lo bnd, 0 up bnd, 1 both bnds\n"
                          "---     0.00000000000e+00 <= x[       0] <=   4.00000000000e+00\n"
                          "---    -2.50000000000e+00 <= x[       1]\n"
                          "---                          x[       2]\n"
                          "--- 3 constraints\n"
                          "---   (L)   1.00000000000e+00 <= c[       0] <=   3.00000000000e+00\n"
                          "---   (Q)                        c[       1] <=   1.00000000000e+20\n"
                          "---   (G)   5.00000000000e+00 <= c[       2]\n"
                          "--- 3 Jacobian nonzeroes\n"
                          "--- 1 Hessian nonzeroes (hessopt=1)\n"
                          "--- 1 complementarity constraints\n"
                          "---   0 <= x[       0] comp x[       1] >= 0\n"
                          "--- \n"
                          "Zelvio presolve eliminated 0 variables and 1 constraint.\n"
                          "\n");

    /* With names the names take the place of the indices. */
    char objName[] = "profit", v0[] = "x0", v1[] = "y", v2[] = "z", c0[] = "cap", c1[] = "q", c2[] = "g";
    char *varNames[] = {v0, v1, v2}, *conNames[] = {c0, c1, c2};
    ASSERT_EQ(ZLV_set_names(f.ctx, objName, varNames, conNames), 0);
    f.out.text.clear();
    // Without this reset analyze would take the model as presolved and return before printing the
    // definition again.
    f.ctx->presolveDone = 0;
    ASSERT_EQ(f.analyze(), 1);
    const std::string &text = f.out.text;
    EXPECT_NE(text.find("--- Maximize, objName=profit, objType=Q\n"), std::string::npos) << text;
    // Names are right-aligned in 15 columns where the indexed form takes 11, so the text after
    // them shifts to the right.
    EXPECT_NE(text.find("---     0.00000000000e+00 <=              x0 <=   4.00000000000e+00\n"), std::string::npos);
    EXPECT_NE(text.find("---   (Q)                                      q <=   1.00000000000e+20\n"),
              std::string::npos);
    EXPECT_NE(text.find("---   0 <=              x0 comp               y >= 0\n"), std::string::npos);
}

} // namespace
