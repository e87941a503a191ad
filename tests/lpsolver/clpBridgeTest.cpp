/*
 * clpBridgeTest.cpp -- the LP solver bridge on a small LP whose answer is
 * worked out by hand:
 *
 *   minimize -x0 - 2 x1   s.t.  r0: x0 + x1 <= 4,  r1: x0 + 3 x1 <= 6,
 *                                0 <= x0, x1 <= 10
 *
 * Optimum x = (3, 1), objective -5, row duals (-0.5, -0.5), reduced costs 0.
 * Changes are checked against the same LP loaded afresh with the change
 * made, so each function is seen to do what a full load would.
 */
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <ClpEventHandler.hpp>
#include <ClpSimplex.hpp>
#include <CoinError.hpp>

#include "lpsolver/clpBridge.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using namespace zlvclp;

namespace {

struct Lp {
    std::vector<int> start{0, 2, 4}, index{0, 1, 0, 1};
    std::vector<double> value{1, 1, 1, 3};
    std::vector<double> colLo{0, 0}, colUp{10, 10}, obj{-1, -2};
    std::vector<double> rowLo{-1e30, -1e30}, rowUp{4, 6};
    int cols() const { return static_cast<int>(colLo.size()); }
    int rows() const { return static_cast<int>(rowLo.size()); }
};

/* A handle that deletes itself. */
struct Model {
    Clp_Simplex *h = Clp_newModel();
    Model() { Clp_setLogLevel(h, 0); }
    explicit Model(Clp_Simplex *handle) : h(handle) {}
    ~Model() { Clp_deleteModel(h); }
    Model(const Model &) = delete;
    Model &operator=(const Model &) = delete;
    int load(const Lp &lp)
    {
        return Clp_loadProblem(h, lp.cols(), lp.rows(), lp.start.data(), lp.index.data(), lp.value.data(),
                               lp.colLo.data(), lp.colUp.data(), lp.obj.data(), lp.rowLo.data(), lp.rowUp.data());
    }
};

/* Objective of lp loaded afresh and solved from scratch. */
double freshObjective(const Lp &lp, int *status = nullptr)
{
    Model m;
    EXPECT_EQ(m.load(lp), 0);
    Clp_initialDualSolve(m.h);
    if (status != nullptr) *status = Clp_status(m.h);
    return Clp_objectiveValue(m.h);
}

using Solve = std::function<int(Clp_Simplex *)>;
const std::vector<std::pair<std::string, Solve>> kSolves = {
    {"initialDual", [](Clp_Simplex *h) { return Clp_initialDualSolve(h); }},
    {"initialPrimal", [](Clp_Simplex *h) { return Clp_initialPrimalSolve(h); }},
    {"dual", [](Clp_Simplex *h) { return Clp_dual(h, 0); }},
    {"primal", [](Clp_Simplex *h) { return Clp_primal(h, 0); }},
};

} // namespace

/* Each solve entry finds the optimum from a fresh load and reports it
 * through the result getters; the load itself reports 0. */
TEST(ClpBridge, EverySolveEntryFindsTheOptimum)
{
    for (const auto &[name, solve] : kSolves) {
        SCOPED_TRACE(name);
        Model m;
        ASSERT_NE(m.h, nullptr);
        ASSERT_EQ(m.load(Lp{}), 0);
        EXPECT_EQ(solve(m.h), 0);
        EXPECT_EQ(Clp_status(m.h), 0);
        EXPECT_NEAR(Clp_objectiveValue(m.h), -5.0, 1e-12);
        EXPECT_GT(Clp_getIterationCount(m.h), 0);
        const double *x = Clp_primalColumnSolution(m.h), *y = Clp_dualRowSolution(m.h);
        const double *d = Clp_dualColumnSolution(m.h);
        EXPECT_NEAR(x[0], 3.0, 1e-12);
        EXPECT_NEAR(x[1], 1.0, 1e-12);
        EXPECT_NEAR(y[0], -0.5, 1e-12);
        EXPECT_NEAR(y[1], -0.5, 1e-12);
        EXPECT_NEAR(d[0], 0.0, 1e-12);
        EXPECT_NEAR(d[1], 0.0, 1e-12);
        EXPECT_EQ(Clp_getNumRows(m.h), 2);
        EXPECT_EQ(Clp_getNumElements(m.h), 4);
        /* The getters hand out the model's own arrays. */
        EXPECT_EQ(x, m.h->model->primalColumnSolution());
    }
}

/* Problem status: infeasible, dual infeasible (unbounded), and stopped on
 * the iteration or the time limit. */
TEST(ClpBridge, StatusCodes)
{
    Lp infeasible;
    infeasible.rowLo[0] = 25; /* x0 + x1 >= 25 with both at most 10 */
    infeasible.rowUp[0] = 1e30;
    Lp unbounded;
    unbounded.colUp = {1e30, 1e30};
    unbounded.rowUp = {1e30, 1e30};
    struct Case {
        const char *name;
        Lp lp;
        std::function<void(Clp_Simplex *)> setUp;
        int status;
    } cases[] = {
        {"infeasible", infeasible, {}, 1},
        {"unbounded", unbounded, {}, 2},
        {"iteration limit", Lp{}, [](Clp_Simplex *h) { Clp_setMaximumIterations(h, 0); }, 3},
        {"time limit", Lp{}, [](Clp_Simplex *h) { Clp_setMaximumSeconds(h, 0.0); }, 3},
    };
    for (const Case &c : cases) {
        for (const auto &[name, solve] : kSolves) {
            SCOPED_TRACE(std::string(c.name) + " " + name);
            Model m;
            ASSERT_EQ(m.load(c.lp), 0);
            if (c.setUp) c.setUp(m.h);
            solve(m.h);
            EXPECT_EQ(Clp_status(m.h), c.status);
        }
    }
}

/* Limits and tolerances keep their old value where Clp refuses the new
 * one; a negative time limit removes the limit. */
TEST(ClpBridge, ControlsKeepRefusedValues)
{
    Model m;
    ClpSimplex *model = m.h->model;
    Clp_setPrimalTolerance(m.h, 1e-9);
    Clp_setDualTolerance(m.h, 1e-10);
    for (double refused : {0.0, -1.0, 1e10}) {
        Clp_setPrimalTolerance(m.h, refused);
        Clp_setDualTolerance(m.h, refused);
    }
    EXPECT_EQ(model->primalTolerance(), 1e-9);
    EXPECT_EQ(model->dualTolerance(), 1e-10);
    Clp_setMaximumIterations(m.h, 7);
    Clp_setMaximumIterations(m.h, -1);
    EXPECT_EQ(model->maximumIterations(), 7);
    Clp_setMaximumSeconds(m.h, 5.0);
    /* A deadline in processor time: 5 s after what the process has used,
     * which may still round to nothing in a fresh test process. */
    EXPECT_GE(model->maximumSeconds(), 5.0);
    Clp_setMaximumSeconds(m.h, -1.0);
    EXPECT_EQ(model->maximumSeconds(), -1.0);
    Clp_setLogLevel(m.h, 3);
    EXPECT_EQ(model->logLevel(), 3);
}

/* Bound, objective and direction changes on a solved model, re-solved
 * warm, give what a fresh load of the changed LP gives. */
TEST(ClpBridge, ChangesMatchAFreshLoad)
{
    struct Change {
        const char *name;
        std::function<void(Lp &)> edit;
        std::function<void(Clp_Simplex *, const Lp &)> apply;
    } changes[] = {
        {"objective", [](Lp &lp) { lp.obj = {-2, -1}; },
         [](Clp_Simplex *h, const Lp &lp) { Clp_chgObjCoefficients(h, lp.obj.data()); }},
        {"column lower", [](Lp &lp) { lp.colLo = {0, 1.5}; },
         [](Clp_Simplex *h, const Lp &lp) { Clp_chgColumnLower(h, lp.colLo.data()); }},
        {"column upper", [](Lp &lp) { lp.colUp = {2, 10}; },
         [](Clp_Simplex *h, const Lp &lp) { Clp_chgColumnUpper(h, lp.colUp.data()); }},
        {"row lower", [](Lp &lp) { lp.rowLo = {-1e30, 5.5}; },
         [](Clp_Simplex *h, const Lp &lp) { Clp_chgRowLower(h, lp.rowLo.data()); }},
        {"row upper", [](Lp &lp) { lp.rowUp = {3, 6}; },
         [](Clp_Simplex *h, const Lp &lp) { Clp_chgRowUpper(h, lp.rowUp.data()); }},
    };
    for (const Change &c : changes) {
        for (const auto &[name, solve] : kSolves) {
            SCOPED_TRACE(std::string(c.name) + " " + name);
            Model m;
            ASSERT_EQ(m.load(Lp{}), 0);
            Clp_initialDualSolve(m.h);
            Lp changed;
            c.edit(changed);
            c.apply(m.h, changed);
            solve(m.h);
            int status = -1;
            const double expected = freshObjective(changed, &status);
            EXPECT_EQ(Clp_status(m.h), status);
            EXPECT_NEAR(Clp_objectiveValue(m.h), expected, 1e-10);
        }
    }
    /* Beyond 1e20 a bound is infinite to Clp. */
    Model m;
    ASSERT_EQ(m.load(Lp{}), 0);
    const double up[2] = {1e21, 1e20};
    Clp_chgColumnUpper(m.h, up);
    EXPECT_EQ(m.h->model->columnUpper()[0], COIN_DBL_MAX);
    EXPECT_EQ(m.h->model->columnUpper()[1], 1e20);
}

/* Maximizing reports the objective's own value; direction 0 ignores the
 * objective and only seeks a feasible point. */
TEST(ClpBridge, ObjectiveSense)
{
    Model m;
    Lp lp;
    lp.obj = {1, 2};
    ASSERT_EQ(m.load(lp), 0);
    Clp_setObjSense(m.h, -1.0);
    Clp_initialPrimalSolve(m.h);
    EXPECT_EQ(Clp_status(m.h), 0);
    EXPECT_NEAR(Clp_objectiveValue(m.h), 5.0, 1e-12);
    Clp_setObjSense(m.h, 0.0);
    Clp_initialPrimalSolve(m.h);
    EXPECT_EQ(Clp_status(m.h), 0);
    const double *x = Clp_primalColumnSolution(m.h);
    EXPECT_LE(x[0] + x[1], 4.0 + 1e-9);
    EXPECT_LE(x[0] + 3 * x[1], 6.0 + 1e-9);
}

/* Rows and columns added and deleted: x0 <= 2 moves the optimum to
 * (2, 4/3); deleting it again restores -5; a third column joins r0. */
TEST(ClpBridge, AddAndDeleteRowsAndColumns)
{
    Model m;
    ASSERT_EQ(m.load(Lp{}), 0);
    const double lo[1] = {-1e30}, up[1] = {2};
    const int starts[2] = {0, 1}, cols[1] = {0};
    const double vals[1] = {1};
    Clp_addRows(m.h, 1, lo, up, starts, cols, vals);
    EXPECT_EQ(Clp_getNumRows(m.h), 3);
    EXPECT_EQ(Clp_getNumElements(m.h), 5);
    Clp_dual(m.h, 0);
    EXPECT_NEAR(Clp_objectiveValue(m.h), -2.0 - 8.0 / 3.0, 1e-12);

    const int which[1] = {2};
    Clp_deleteRows(m.h, 1, which);
    EXPECT_EQ(Clp_getNumRows(m.h), 2);
    Clp_primal(m.h, 0);
    EXPECT_NEAR(Clp_objectiveValue(m.h), -5.0, 1e-12);

    const double cLo[1] = {0}, cUp[1] = {1}, cObj[1] = {-3};
    const int cStarts[2] = {0, 1}, cRows[1] = {0};
    const double cVals[1] = {1};
    Clp_addColumns(m.h, 1, cLo, cUp, cObj, cStarts, cRows, cVals);
    Clp_primal(m.h, 0);
    Lp wider;
    wider.start = {0, 2, 4, 5};
    wider.index = {0, 1, 0, 1, 0};
    wider.value = {1, 1, 1, 3, 1};
    wider.colLo = {0, 0, 0};
    wider.colUp = {10, 10, 1};
    wider.obj = {-1, -2, -3};
    EXPECT_NEAR(Clp_objectiveValue(m.h), freshObjective(wider), 1e-12);
}

/* Statuses live in the low three bits of the entries, columns first; a
 * code at a bound moves the value there, basic and superbasic leave it,
 * anything outside 0..5 changes nothing. */
TEST(ClpBridge, BasisStatuses)
{
    Model m;
    ASSERT_EQ(m.load(Lp{}), 0);
    Clp_initialDualSolve(m.h);
    ClpSimplex *model = m.h->model;
    unsigned char *status = model->statusArray();
    EXPECT_EQ(Clp_getRowStatus(m.h, 0), status[2] & 7); /* entry numberColumns + 0 */
    EXPECT_EQ(Clp_getColumnStatus(m.h, 1), status[1] & 7);

    struct Case {
        int code;
        bool moves;     /* the value is put at a bound */
        bool atUpper;
        bool changes;   /* the status changes at all */
    } cases[] = {{0, false, false, true}, {1, false, false, true}, {2, true, true, true}, {3, true, false, true},
                 {4, false, false, true}, {5, true, false, true}, {6, false, false, false},
                 {-1, false, false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        Clp_initialDualSolve(m.h);
        status[0] |= 32; /* a flag bit above the status bits stays */
        const unsigned char before0 = status[0], before3 = status[3];
        const double x0 = model->primalColumnSolution()[0], r1 = model->primalRowSolution()[1];
        Clp_setColumnStatus(m.h, 0, c.code);
        Clp_setRowStatus(m.h, 1, c.code);
        if (c.changes) {
            EXPECT_EQ(status[0], (before0 & ~7) | c.code);
            EXPECT_EQ(status[3], (before3 & ~7) | c.code);
            EXPECT_EQ(Clp_getColumnStatus(m.h, 0), c.code);
            EXPECT_EQ(Clp_getRowStatus(m.h, 1), c.code);
        } else {
            EXPECT_EQ(status[0], before0);
            EXPECT_EQ(status[3], before3);
        }
        const double xExpected = !c.moves ? x0 : c.atUpper ? 10.0 : 0.0;
        const double rExpected = !c.moves ? r1 : c.atUpper ? 6.0 : -COIN_DBL_MAX;
        EXPECT_EQ(model->primalColumnSolution()[0], xExpected);
        EXPECT_EQ(model->primalRowSolution()[1], rExpected);
    }
    /* A model built column by column has no status array yet: its statuses
     * start as Clp's slack basis instead of a read through null. */
    Model fresh;
    const double lo[1] = {0}, up[1] = {1};
    const int starts[2] = {0, 0};
    Clp_addColumns(fresh.h, 1, lo, up, nullptr, starts, nullptr, nullptr);
    EXPECT_EQ(fresh.h->model->statusArray(), nullptr);
    Clp_setColumnStatus(fresh.h, 0, 2);
    EXPECT_EQ(Clp_getColumnStatus(fresh.h, 0), 2);
    EXPECT_EQ(Clp_primalColumnSolution(fresh.h)[0], 1.0);
}

/* Setting the column values copies them into the model. */
TEST(ClpBridge, SetColumnSolution)
{
    Model m;
    ASSERT_EQ(m.load(Lp{}), 0);
    const double x[2] = {1.25, 0.5};
    Clp_setColSolution(m.h, x);
    EXPECT_EQ(Clp_primalColumnSolution(m.h)[0], 1.25);
    EXPECT_EQ(Clp_primalColumnSolution(m.h)[1], 0.5);
    Model empty;
    Clp_setColSolution(empty.h, x); /* no columns: nothing to copy into */
}

/* A copy solves like its source, keeps its scaling, and lives on its own. */
TEST(ClpBridge, CopyIsIndependent)
{
    Model source;
    ASSERT_EQ(source.load(Lp{}), 0);
    Clp_initialDualSolve(source.h);
    Model copy(Clp_copyModel(source.h));
    ASSERT_NE(copy.h, nullptr);
    EXPECT_EQ(copy.h->handler, nullptr);
    EXPECT_EQ(copy.h->model->scalingFlag(), source.h->model->scalingFlag());
    const double obj[2] = {-2, -1};
    Clp_chgObjCoefficients(source.h, obj);
    Clp_deleteModel(source.h);
    source.h = Clp_newModel();
    Clp_primal(copy.h, 0);
    EXPECT_EQ(Clp_status(copy.h), 0);
    EXPECT_NEAR(Clp_objectiveValue(copy.h), -5.0, 1e-12);
}

/* The matrix is replaced in place: the solve then sees the new matrix,
 * while dimensions, bounds and statuses stay. Zero starts leave an empty
 * matrix of the same shape. */
TEST(ClpBridge, ReplaceMatrix)
{
    Model m;
    ASSERT_EQ(m.load(Lp{}), 0);
    Clp_initialDualSolve(m.h);
    Lp replaced;
    replaced.value = {2, 1, 1, 1};
    std::vector<unsigned char> statuses(m.h->model->statusArray(), m.h->model->statusArray() + 4);
    ASSERT_EQ(Clp_replaceMatrix(m.h, 2, 2, replaced.start.data(), replaced.index.data(), replaced.value.data()), 0);
    EXPECT_EQ(std::vector<unsigned char>(m.h->model->statusArray(), m.h->model->statusArray() + 4), statuses);
    EXPECT_EQ(m.h->model->columnUpper()[1], 10.0);
    EXPECT_EQ(Clp_getNumElements(m.h), 4);
    for (const auto &[name, solve] : kSolves) {
        SCOPED_TRACE(name);
        solve(m.h);
        EXPECT_EQ(Clp_status(m.h), 0);
        EXPECT_NEAR(Clp_objectiveValue(m.h), freshObjective(replaced), 1e-12);
    }
    const int zeros[3] = {0, 0, 0};
    ASSERT_EQ(Clp_replaceMatrix(m.h, 2, 2, zeros, nullptr, nullptr), 0);
    EXPECT_EQ(Clp_getNumElements(m.h), 0);
    EXPECT_EQ(Clp_getNumRows(m.h), 2);
    Clp_initialDualSolve(m.h); /* rows without entries: x at its best bounds */
    EXPECT_NEAR(Clp_objectiveValue(m.h), -30.0, 1e-12);
    /* A model that never had a matrix has no elements. */
    Model empty;
    EXPECT_EQ(Clp_getNumElements(empty.h), 0);
}

namespace {

/* Throws from inside Clp's simplex loops, as an event handler may. */
class ThrowingHandler : public ClpEventHandler {
public:
    explicit ThrowingHandler(int kind) : kind_(kind) {}
    ThrowingHandler(const ThrowingHandler &other) = default;
    ClpEventHandler *clone() const override { return new ThrowingHandler(*this); }
    int event(Event) override
    {
        if (kind_ == 0) throw std::bad_alloc();
        if (kind_ == 1) throw CoinError("thrown by the test", "event", "ThrowingHandler");
        throw std::runtime_error("thrown by the test");
    }
private:
    int kind_;
};

/* Clp's solve from scratch keeps a few blocks in locals that an exception
 * passing through it never frees; that loss is Clp's, not the bridge's, so
 * the leak checker is told to look away while it happens. */
struct ClpLeaksAllowed {
#if defined(__SANITIZE_ADDRESS__)
    ClpLeaksAllowed() { __lsan_disable(); }
    ~ClpLeaksAllowed() { __lsan_enable(); }
#endif
};

} // namespace

/* No exception leaves the bridge: memory exhaustion is -99, anything else
 * -100, and the model can still be deleted afterwards. */
TEST(ClpBridge, ExceptionsBecomeCodes)
{
    const int expected[] = {kClpOutOfMemory, kClpException, kClpException};
    for (int kind = 0; kind < 3; ++kind) {
        for (const auto &[name, solve] : kSolves) {
            SCOPED_TRACE(std::to_string(kind) + " " + name);
            Model m;
            ASSERT_EQ(m.load(Lp{}), 0);
            ThrowingHandler handler(kind);
            m.h->model->passInEventHandler(&handler);
            std::optional<ClpLeaksAllowed> allowed;
            if (name.rfind("initial", 0) == 0) allowed.emplace();
            EXPECT_EQ(solve(m.h), expected[kind]);
        }
    }
    /* A load whose sizes cannot be allocated. */
    Model m;
    Lp lp;
    EXPECT_EQ(Clp_loadProblem(m.h, -1, 2, lp.start.data(), lp.index.data(), lp.value.data(), lp.colLo.data(),
                              lp.colUp.data(), lp.obj.data(), lp.rowLo.data(), lp.rowUp.data()),
              kClpOutOfMemory);
}

/* Handles: a new one is empty with no message handler; deleting NULL is
 * harmless. */
TEST(ClpBridge, NewAndDelete)
{
    Clp_Simplex *h = Clp_newModel();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->handler, nullptr);
    EXPECT_EQ(Clp_getNumRows(h), 0);
    Clp_deleteModel(h);
    Clp_deleteModel(nullptr);
}
