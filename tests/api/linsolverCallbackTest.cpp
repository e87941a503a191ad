/* linsolverCallbackTest.cpp -- the contract with an application's own
 * linear solver: phases, the 0-based view of the caller's 1-based matrix
 * (and its restoration), the checks of the answers. */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "api/zelvio.h"
#include "eval/zlvLinsolverCallback.h"
#include "testSupport.h"

namespace {

/* A small dense solver behind the callback: phase 2 factorizes the
 * symmetric matrix (upper triangle in 0-based compressed rows) by LDL^T
 * without pivoting and counts the negative pivots; phase 3 solves. */
struct DenseSolver {
    // Set by load, so factorize and solve are meaningful only after a phase 2 request.
    int n = 0;
    std::vector<double> a;  /* full matrix, row-major */
    std::vector<double> ld; /* L below the diagonal, D on it */
    // Shallow copies: the pointers inside still refer to the arrays of the call, so after the call
    // the tests check them for null and read only the rhs of an array that is still alive.
    std::vector<ZV_linsolver_request> requests;
    // Deep copies, because the arrays the request points to are 1-based again once the call has
    // returned.
    std::vector<std::vector<int64_t>> rowStartsSeen;
    std::vector<std::vector<int>> indexColsSeen;
    // Returned by denseCallback in every phase, after the work is done; a nonzero value therefore
    // simulates a routine that reports failure although its answers were written.
    int rc = 0;
    // Turned off to leave a result field untouched, so that a test sees what the library makes of
    // a missing answer.
    bool writeNegeig = true, writeSolution = true;

    // Expects 0-based rows: row i occupies entries rowStarts[i] up to, but not including,
    // rowStarts[i + 1]. Clearing first matters, since entries absent from the pattern must read as
    // zero.
    void load(const ZV_linsolver_request *rq)
    {
        n = rq->n;
        a.assign(static_cast<size_t>(n * n), 0.0);
        for (int i = 0; i < n; i++)
            for (int64_t k = rq->rowStarts[i]; k < rq->rowStarts[i + 1]; k++) {
                const int j = rq->indexCols[k];
                // One stored entry fills both triangles; factorize and solve then read only the
                // lower one.
                a[i * n + j] = a[j * n + i] = rq->values[k];
            }
    }
    // Matrix3 gives the pivots 4, -3 - 0.25 * 1 = -3.25 and 5 + 4 / 3.25, about 6.23. One is
    // negative, which matches the one negative eigenvalue of the matrix.
    int factorize()
    {
        ld = a;
        int negative = 0;
        for (int k = 0; k < n; k++) {
            for (int i = k + 1; i < n; i++) {
                const double l = ld[i * n + k] / ld[k * n + k];
                for (int j = k + 1; j <= i; j++) ld[i * n + j] -= l * ld[j * n + k];
                ld[i * n + k] = l;
            }
            negative += ld[k * n + k] < 0;
        }
        return negative;
    }
    // Solves with L, then D, then the transpose of L. For the right-hand side (6, 1, 19) the
    // forward pass gives (6, -0.5, 18.69), the division by the pivots (1.5, 0.154, 3) and the
    // backward pass (1, 2, 3).
    void solve(const double *rhs, double *x) const
    {
        for (int i = 0; i < n; i++) {
            x[i] = rhs[i];
            for (int j = 0; j < i; j++) x[i] -= ld[i * n + j] * x[j];
        }
        for (int i = 0; i < n; i++) x[i] /= ld[i * n + i];
        // Runs from the last row up, because x[i] needs the final values of all later unknowns. L
        // transposed is read as ld[j * n + i].
        for (int i = n - 1; i >= 0; i--)
            for (int j = i + 1; j < n; j++) x[i] -= ld[j * n + i] * x[j];
    }
};

// Records the request before acting on it, so that calls which end in a failure can be inspected
// too. Phases other than 2 and 3 are only recorded.
int denseCallback(ZLV_context *, const ZV_linsolver_request *rq, ZV_linsolver_result *res, void *userData)
{
    auto *s = static_cast<DenseSolver *>(userData);
    s->requests.push_back(*rq);
    if (rq->rowStarts != nullptr) {
        // There are n + 1 row starts, and in the 0-based view the last one equals the number of
        // entries, which gives the length of indexCols below.
        s->rowStartsSeen.emplace_back(rq->rowStarts, rq->rowStarts + rq->n + 1);
        s->indexColsSeen.emplace_back(rq->indexCols, rq->indexCols + rq->rowStarts[rq->n]);
    }
    if (rq->phase == 2) {
        s->load(rq);
        const int negative = s->factorize();
        if (s->writeNegeig) res->negeig = negative;
    }
    if (rq->phase == 3 && s->writeSolution) s->solve(rq->rhs, res->solution);
    return s->rc;
}

// The context keeps pointers to out and solver, so an instance must stay where it was built. The
// destructor body frees the context before those members are destroyed.
struct LinsolverInstance {
    CapturedOutput out;
    ZLV_context *ctx = nullptr;
    DenseSolver solver;
    explicit LinsolverInstance(bool withRoutine = true)
    {
        EXPECT_EQ(ZV_new(&ctx), 0);
        ctx->putsCallback = &CapturedOutput::callback;
        ctx->putsUserData = &out;
        if (withRoutine) {
            EXPECT_EQ(ZV_set_linsolver_callback(ctx, denseCallback, &solver), 0);
        }
        // Set by hand because these tests call callbackForLinsolver directly and run no solve. The
        // value decides whether a missing negeig is an error.
        ctx->algorithmInUse = 2;
    }
    ~LinsolverInstance() { ZV_free(&ctx); }
};

/* [[4, 1, 0], [1, -3, 2], [0, 2, 5]]: one negative eigenvalue; A (1, 2, 3)
 * = (6, 1, 19). Upper triangle, 1-based compressed rows. */
struct Matrix3 {
    // The differences 2, 2 and 1 are the entries per row; the last start is the entry count plus
    // one.
    std::vector<int64_t> rowStarts{1, 3, 5, 6};
    std::vector<int> indexCols{1, 2, 2, 3, 3};
    std::vector<double> values{4, 1, -3, 2, 5};
};

} // namespace

TEST(LinsolverCallback, RoutineSolvesAnIndefiniteSystemThroughAllPhases)
{
    LinsolverInstance inst;
    Matrix3 m;
    // Reference for the check that the shift to 0-based indices is undone after each call.
    const Matrix3 original;
    const std::vector<double> rhs{6, 1, 19};
    std::vector<double> x(3, 0.0);
    int negeig = -7;
    // Ascending order is required: phase 3 uses the factor that DenseSolver kept from phase 2.
    for (int phase = 0; phase <= 4; phase++) {
        SCOPED_TRACE(phase);
        // Phases 0 and 4 carry no matrix, so sizes are 0 and pointers null; the values join the
        // pattern only from phase 2 on.
        const bool matrix = phase >= 1 && phase <= 3;
        const int rc = callbackForLinsolver(inst.ctx, 1, phase, matrix ? 3 : 0, matrix ? 2 : 0,
                                            matrix ? m.indexCols.data() : nullptr,
                                            matrix ? m.rowStarts.data() : nullptr,
                                            phase >= 2 && phase <= 3 ? m.values.data() : nullptr,
                                            phase == 3 ? rhs.data() : nullptr, &negeig, x.data());
        EXPECT_EQ(rc, 0);
        const ZV_linsolver_request &rq = inst.solver.requests.back();
        EXPECT_EQ(rq.phase, phase);
        EXPECT_EQ(rq.linsysID, 1);
        EXPECT_EQ(rq.threadID, 0);
        EXPECT_EQ(rq.n, matrix ? 3 : 0);
        // Chosen different from n, so that a mix-up of the two sizes would show.
        EXPECT_EQ(rq.nLeading, matrix ? 2 : 0);
        EXPECT_EQ(rq.rowStarts != nullptr, matrix);
        EXPECT_EQ(rq.values != nullptr, phase == 2 || phase == 3);
        EXPECT_EQ(rq.rhs != nullptr, phase == 3);
        /* The caller's arrays are 1-based again after every call. */
        EXPECT_EQ(m.rowStarts, original.rowStarts);
        EXPECT_EQ(m.indexCols, original.indexCols);
    }
    // Also shows that the calls after phase 2 left the count alone.
    EXPECT_EQ(negeig, 1);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(x[i], i + 1.0, 1e-14);
    /* The routine saw the matrix 0-based. */
    EXPECT_EQ(inst.solver.rowStartsSeen.at(0), (std::vector<int64_t>{0, 2, 4, 5}));
    // Index 0 is the phase 1 call, the first that brought a matrix.
    EXPECT_EQ(inst.solver.indexColsSeen.at(0), (std::vector<int>{0, 1, 1, 2, 2}));
    EXPECT_EQ(inst.out.text, "");
}

// Each case makes one checked call on a fresh instance. A routine's -522 passes through in phase 1
// with a warning, while in phase 2 it becomes -500, yet the count of 1 is still handed back.
TEST(LinsolverCallback, AnswersAndFailuresByPhase)
{
    struct Case {
        const char *name;
        int phase, algorithm, routineRc;
        bool withRoutine, writeNegeig, writeSolution;
        // The return value of callbackForLinsolver, and the content of the caller's negeig
        // variable afterwards.
        int result, negeig;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"phase 1 declines", 1, 2, -522, true, true, true, -522, -9,
         {"WARNING: User routine for linsolver_callback returned -522.\n",
          "         Using Zelvio internal linear solver for this system.\n"}},
        {"phase 2 may not decline", 2, 2, -522, true, true, true, -500, 1,
         {"ERROR: User routine for linsolver_callback returned -522.\n"}},
        {"negeig left unset, CG algorithm", 2, 2, 0, true, false, true, 0, 0, {}},
        {"negeig left unset, direct algorithm", 2, 1, 0, true, false, true, -500, 0,
         {"ERROR: User routine for linsolver callback requires\n",
          "       non-negative 'negeig' value for factorization phase\n", "       when using algorithm=1.\n"}},
        {"no routine registered", 2, 2, 0, false, true, true, -500, -9,
         {"ERROR: User routine for linsolver callback undefined.\n"}},
        {"solution left unwritten", 3, 2, 0, true, true, false, 0, -9, {}},
        {"failed solve still hands back its answer", 3, 2, -1, true, true, true, -500, -9,
         {"ERROR: User routine for linsolver_callback returned -1.\n"}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        LinsolverInstance inst(k.withRoutine);
        inst.ctx->algorithmInUse = k.algorithm;
        inst.solver.rc = k.routineRc;
        inst.solver.writeNegeig = k.writeNegeig;
        inst.solver.writeSolution = k.writeSolution;
        Matrix3 m;
        const Matrix3 original;
        if (k.phase == 3) { /* the solver needs its factor first */
            int ignored = 0;
            std::vector<double> unused(3);
            // The preparing factorization must succeed; the return code under test is put back
            // before the checked call.
            inst.solver.rc = 0;
            if (k.withRoutine) {
                ASSERT_EQ(callbackForLinsolver(inst.ctx, 0, 2, 3, 3, m.indexCols.data(), m.rowStarts.data(),
                                               m.values.data(), nullptr, &ignored, unused.data()), 0);
            }
            inst.solver.rc = k.routineRc;
            // Messages of the preparing call must not count towards the expected lines.
            inst.out.text.clear();
            inst.out.messages.clear();
        }
        const std::vector<double> rhs{6, 1, 19};
        std::vector<double> x(3, -1.0);
        // A marker that no factorization can produce: -9 afterwards means the variable was not
        // written, 0 or more means it was.
        int negeig = -9;
        EXPECT_EQ(callbackForLinsolver(inst.ctx, 0, k.phase, 3, 3, m.indexCols.data(), m.rowStarts.data(),
                                       m.values.data(), rhs.data(), &negeig, x.data()),
                  k.result);
        EXPECT_EQ(inst.out.messages, k.lines);
        EXPECT_EQ(negeig, k.negeig);
        EXPECT_EQ(m.rowStarts, original.rowStarts);
        EXPECT_EQ(m.indexCols, original.indexCols);
        if (k.phase == 3) {
            if (k.writeSolution) {
                for (int i = 0; i < 3; i++) EXPECT_NEAR(x[i], i + 1.0, 1e-14);
            } else {
                // The caller's -1 entries are gone: an unwritten solution comes back as zeros, not
                // as old content.
                EXPECT_EQ(x, std::vector<double>(3, 0.0));
            }
        }
    }
}

TEST(LinsolverCallback, OneByOneSystemSeenZeroBased)
{
    LinsolverInstance inst;
    std::vector<int64_t> rowStarts{1, 2};
    std::vector<int> indexCols{1};
    const double values[1] = {2.0}, rhs[1] = {3.0};
    double x = 0;
    int negeig = -1;
    // Phase 2 is called without a right-hand side or solution, and phase 3 below without a place
    // for negeig.
    ASSERT_EQ(callbackForLinsolver(inst.ctx, 0, 2, 1, 1, indexCols.data(), rowStarts.data(), values, nullptr, &negeig,
                                   nullptr), 0);
    ASSERT_EQ(callbackForLinsolver(inst.ctx, 0, 3, 1, 1, indexCols.data(), rowStarts.data(), values, rhs, nullptr,
                                   &x), 0);
    EXPECT_EQ(inst.solver.rowStartsSeen.back(), (std::vector<int64_t>{0, 1}));
    EXPECT_EQ(inst.solver.indexColsSeen.back(), (std::vector<int>{0}));
    EXPECT_EQ(rowStarts, (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(indexCols, (std::vector<int>{1}));
    EXPECT_EQ(negeig, 0);
    // Exact comparison is fine here, since 3 / 2 has an exact binary representation.
    EXPECT_EQ(x, 1.5);
    EXPECT_EQ(inst.solver.requests.back().rhs[0], 3.0);
}
