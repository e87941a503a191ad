/*
 * Hostile input, re-entry, stop requests, unbounded integer programs,
 * interrupts, time limits and failing callbacks, through the public header
 * only. Every case runs in a child process with a watchdog: a case that
 * ends the process (an assertion inside a library, a signal) or hangs fails
 * instead of taking the test program with it. Inside a child a failed check
 * prints its line and becomes the child's exit status.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>
#include <unistd.h>

#include "api/zelvio.h"
#include "testSupport.h"

namespace {

#define REQUIRE(cond)                                                              \
    do {                                                                           \
        if (!(cond)) {                                                             \
            std::fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
            return __LINE__ % 250 + 1;                                             \
        }                                                                          \
    } while (0)

/* Runs body() in a child process that must exit with 0 within the
 * watchdog's seconds (the allowance covers the sanitizer builds). */
void isolated(const std::string &what, const std::function<int()> &body, unsigned watchdog = 300)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            alarm(watchdog);
            std::fflush(stdout);
            _exit(body());
        },
        ::testing::ExitedWithCode(0), "")
        << what;
}

bool near(double a, double b, double rel = 1e-9) { return std::fabs(a - b) <= rel * (1.0 + std::fabs(b)); }

void setInt(ZLV_context *ctx, const char *name, int value) { ZV_set_int_param_by_name(ctx, name, value); }
void setDouble(ZLV_context *ctx, const char *name, double value) { ZV_set_double_param_by_name(ctx, name, value); }

/* ---- Hock-Schittkowski problem 71 through callbacks ------------------------
 *   minimize x0 x3 (x0 + x1 + x2) + x2
 *   s.t. x0 x1 x2 x3 >= 25, x0^2 + x1^2 + x2^2 + x3^2 = 40, 1 <= x <= 5,
 * optimum 17.0140173 (published). The gradient routine can be told to fail
 * at its k-th call: a NaN entry, or a negative result. */
struct Hs71Faults {
    int gradCalls = 0;
    int failAt = 0;     /* 0: never */
    int failResult = 0; /* 0: a NaN entry; else the routine's result */
    int funcCalls = 0;
    double delay = 0.0; /* seconds each evaluation takes */
};

void sleepFor(double seconds)
{
    if (seconds <= 0.0) return;
    timespec t{static_cast<time_t>(seconds), static_cast<long>((seconds - std::floor(seconds)) * 1e9)};
    while (nanosleep(&t, &t) != 0) {
    }
}

double hs71Objective(const double *x) { return x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2]; }

double hs71FeasError(const double *x)
{
    double e = std::max(0.0, 25.0 - x[0] * x[1] * x[2] * x[3]);
    e = std::max(e, std::fabs(x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3] - 40.0));
    for (int j = 0; j < 4; ++j) e = std::max({e, 1.0 - x[j], x[j] - 5.0});
    return e;
}

int hs71Func(ZLV_context *, ZV_callback_record *, const ZV_eval_inputs *in, ZV_eval_outputs *out, void *user)
{
    auto *f = static_cast<Hs71Faults *>(user);
    f->funcCalls++;
    sleepFor(f->delay);
    const double *x = in->x;
    out->obj[0] = hs71Objective(x);
    out->c[0] = x[0] * x[1] * x[2] * x[3];
    out->c[1] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3];
    return 0;
}

int hs71Grad(ZLV_context *, ZV_callback_record *, const ZV_eval_inputs *in, ZV_eval_outputs *out, void *user)
{
    auto *f = static_cast<Hs71Faults *>(user);
    sleepFor(f->delay);
    const double *x = in->x;
    double *g = out->objGrad, *J = out->jac;
    g[0] = x[3] * (2.0 * x[0] + x[1] + x[2]);
    g[1] = x[0] * x[3];
    g[2] = x[0] * x[3] + 1.0;
    g[3] = x[0] * (x[0] + x[1] + x[2]);
    J[0] = x[1] * x[2] * x[3];
    J[1] = x[0] * x[2] * x[3];
    J[2] = x[0] * x[1] * x[3];
    J[3] = x[0] * x[1] * x[2];
    for (int j = 0; j < 4; ++j) J[4 + j] = 2.0 * x[j];
    if (++f->gradCalls == f->failAt) {
        if (f->failResult == 0) g[1] = NAN;
        else return f->failResult;
    }
    return 0;
}

ZLV_context *hs71(Hs71Faults *faults, int algorithm)
{
    ZLV_context *ctx = nullptr;
    ZV_new(&ctx);
    ZV_add_vars(ctx, 4, nullptr);
    ZV_add_cons(ctx, 2, nullptr);
    const double lo[4] = {1, 1, 1, 1}, up[4] = {5, 5, 5, 5}, x0[4] = {1, 5, 5, 1};
    ZV_set_var_lobnds_all(ctx, lo);
    ZV_set_var_upbnds_all(ctx, up);
    ZV_set_var_primal_init_values_all(ctx, x0);
    ZV_set_con_lobnd(ctx, 0, 25.0);
    ZV_set_con_lobnd(ctx, 1, 40.0);
    ZV_set_con_upbnd(ctx, 1, 40.0);
    ZV_callback_record *cb = nullptr;
    ZV_add_eval_callback_all(ctx, hs71Func, &cb);
    ZV_set_cb_grad(ctx, cb, -1, nullptr, -2, nullptr, nullptr, hs71Grad);
    ZV_set_cb_user_params(ctx, cb, faults);
    setInt(ctx, "hessopt", 2);
    setInt(ctx, "algorithm", algorithm);
    setInt(ctx, "outlev", 0);
    return ctx;
}

/* The point the instance hands back is one point with its own numbers. */
int consistentHs71Point(ZLV_context *ctx)
{
    double x[4], obj = 0.0, feas = 0.0;
    REQUIRE(ZV_get_var_primal_values_all(ctx, x) == 0);
    REQUIRE(ZV_get_obj_value(ctx, &obj) == 0);
    REQUIRE(ZV_get_abs_feas_error(ctx, &feas) == 0);
    for (int j = 0; j < 4; ++j) REQUIRE(x[j] >= 1.0 && x[j] <= 5.0);
    REQUIRE(near(obj, hs71Objective(x)));
    REQUIRE(std::fabs(feas - hs71FeasError(x)) <= 1e-9 * (1.0 + feas));
    return 0;
}

/* A solve of the instance reaches the published optimum; the instance is
 * freed. */
int solvesToTheOptimumAndFrees(ZLV_context *ctx)
{
    REQUIRE(ZV_solve(ctx) == 0);
    double obj = 0.0;
    REQUIRE(ZV_get_obj_value(ctx, &obj) == 0);
    REQUIRE(std::fabs(obj - 17.0140173) < 1e-5);
    REQUIRE(ZV_free(&ctx) == 0);
    return 0;
}

/* ---- Values beyond the LP solver's limits --------------------------------- */

TEST(FaultPaths, ValuesBeyondTheLpSolversLimitsNeverEndTheProcess)
{
    /* min 1e30 x0 + x1, x0 + x1 >= 1, 0 <= x <= 10, on the active set's LP
     * subproblems with nothing that would rescale the objective. */
    isolated("objective 1e30 under algorithm 3", [] {
        ZLV_context *ctx = nullptr;
        ZV_new(&ctx);
        const double obj[2] = {1e30, 1.0}, lo[2] = {0, 0}, up[2] = {10, 10}, cLo[1] = {1.0}, cUp[1] = {1e300};
        const int rows[2] = {0, 0}, cols[2] = {0, 1};
        const double a[2] = {1.0, 1.0};
        REQUIRE(ZV_load_lp(ctx, 2, obj, lo, up, 1, cLo, cUp, 2, rows, cols, a) == 0);
        setInt(ctx, "algorithm", 3);
        setInt(ctx, "presolve", 0);
        setInt(ctx, "scale", 0);
        setInt(ctx, "outlev", 0);
        const int rc = ZV_solve(ctx);
        /* The subproblems are refused, so no optimum can be claimed. */
        REQUIRE(rc <= -100);
        double x[2], f = 0.0;
        REQUIRE(ZV_get_var_primal_values_all(ctx, x) == 0);
        REQUIRE(ZV_get_obj_value(ctx, &f) == 0);
        REQUIRE(near(f, 1e30 * x[0] + x[1]));
        REQUIRE(ZV_free(&ctx) == 0);
        return 0;
    });

    /* scOneInt with one objective coefficient made -1e300, under the
     * default mixed-integer method (the tree's node LPs). */
    isolated("mangled scOneInt under the default MIP method", [] {
        std::string text = readFile("/usr/share/coin/Data/Sample/scOneInt.mps");
        if (text.empty()) return 0; /* the sample is not installed */
        const std::string from = "obj             24.000";
        const size_t at = text.find(from);
        REQUIRE(at != std::string::npos);
        text.replace(at, from.size(), "obj             -1e300");
        TempDir dir;
        const std::string path = dir.file("objective-beyond-lp-limit.mps");
        FILE *f = std::fopen(path.c_str(), "w");
        REQUIRE(f != nullptr);
        std::fputs(text.c_str(), f);
        std::fclose(f);
        ZLV_context *ctx = nullptr;
        ZV_new(&ctx);
        REQUIRE(ZV_load_mps_file(ctx, path.c_str()) == 0);
        setInt(ctx, "outlev", 0);
        setDouble(ctx, "mip_maxtime_real", 60.0);
        const int rc = ZV_solve(ctx);
        REQUIRE(rc <= -100);
        REQUIRE(ZV_free(&ctx) == 0);
        return 0;
    });
}

/* ---- Re-entry: calls that take the instance lock, from a running solve ----- */

/* Each makes one call that would take the lock the running solve holds. */
int reenterFree(ZLV_context *ctx)
{
    ZLV_context *handle = ctx;
    const int zv = ZV_free(&handle);
    if (handle != ctx) return 1;
    const int zlv = ZLV_free(&handle);
    if (handle != ctx) return 1;
    return zv == zlv ? zv : 1;
}

int reenterLoad(ZLV_context *ctx)
{
    double lo[1] = {0}, up[1] = {1};
    return ZLV_init_problem(ctx, 1, 0, 0, lo, up, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr,
                            nullptr, nullptr, nullptr);
}

int reenterLsqLoad(ZLV_context *ctx)
{
    double lo[1] = {0}, up[1] = {1};
    int vars[1] = {0}, rsds[1] = {0};
    return ZLV_lsq_init_problem(ctx, 1, lo, up, 1, nullptr, 1, vars, rsds, nullptr, nullptr);
}

int reenterMipLoad(ZLV_context *ctx)
{
    double lo[1] = {0}, up[1] = {1};
    int types[1] = {1};
    return ZLV_mip_init_problem(ctx, 1, 0, 0, 0, types, lo, up, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                                nullptr, 0, nullptr, nullptr, nullptr, nullptr);
}

int reenterOptionStream(ZLV_context *ctx)
{
    FILE *f = std::tmpfile();
    if (f == nullptr) return 1;
    std::fputs("outlev 0\n", f);
    std::rewind(f);
    int tuner = 0;
    const int rc = ZLV_load_param_filep(ctx, f, 0, &tuner);
    std::fclose(f);
    return rc;
}

struct Reentry {
    int (*call)(ZLV_context *);
    int result = 1;
};

int reenteringFunc(ZLV_context *ctx, ZV_callback_record *, const ZV_eval_inputs *in, ZV_eval_outputs *out,
                   void *user)
{
    auto *r = static_cast<Reentry *>(user);
    if (r->result == 1) r->result = r->call(ctx);
    const double *x = in->x;
    out->obj[0] = (x[0] - 1.0) * (x[0] - 1.0) + (x[1] - 2.0) * (x[1] - 2.0);
    return 0;
}

TEST(FaultPaths, CallsThatWouldTakeTheLockAreRefusedDuringTheSolve)
{
    const struct {
        const char *name;
        int (*call)(ZLV_context *);
    } calls[] = {{"ZV_free / ZLV_free", reenterFree},
                 {"ZLV_init_problem", reenterLoad},
                 {"ZLV_lsq_init_problem", reenterLsqLoad},
                 {"ZLV_mip_init_problem", reenterMipLoad},
                 {"ZLV_load_param_filep", reenterOptionStream}};
    for (const auto &c : calls) {
        isolated(c.name, [&c] {
            Reentry reentry{c.call};
            ZLV_context *ctx = nullptr;
            ZV_new(&ctx);
            ZV_add_vars(ctx, 2, nullptr);
            ZV_callback_record *cb = nullptr;
            ZV_add_eval_callback_all(ctx, reenteringFunc, &cb);
            ZV_set_cb_user_params(ctx, cb, &reentry);
            setInt(ctx, "outlev", 0);
            /* The solve goes on, untouched, to the minimiser (1, 2). */
            REQUIRE(ZV_solve(ctx) == 0);
            REQUIRE(reentry.result == ZLV_RC_BAD_CALL);
            double x[2];
            REQUIRE(ZV_get_var_primal_values_all(ctx, x) == 0);
            REQUIRE(std::fabs(x[0] - 1.0) < 1e-5 && std::fabs(x[1] - 2.0) < 1e-5);
            REQUIRE(ZV_free(&ctx) == 0);
            REQUIRE(ctx == nullptr);
            return 0;
        });
    }
}

/* ---- A stop request from the new-point routine ----------------------------- */

struct NewPointStop {
    int calls = 0;
    int stopAt = 0; /* 0: never */
    double x[4] = {};
};

int stopAtNewPoint(ZLV_context *, const double *x, const double *, void *user)
{
    auto *s = static_cast<NewPointStop *>(user);
    s->calls++;
    for (int j = 0; j < 4; ++j) s->x[j] = x[j];
    return s->calls == s->stopAt ? ZLV_RC_USER_TERMINATION : 0;
}

/* A stop request at the routine's k-th call, for k = 1 and later calls: the
 * run of the same instance without a request says how many calls there
 * are to meet. */
TEST(FaultPaths, NewPointStopEndsEveryMethod)
{
    for (int algorithm = 1; algorithm <= 4; ++algorithm) {
        for (int newpoint : {0, 3}) {
            for (int stopAt : {1, 2, 4, 7}) {
                isolated("algorithm " + std::to_string(algorithm) + ", newpoint " + std::to_string(newpoint) +
                             ", stop at call " + std::to_string(stopAt),
                         [algorithm, newpoint, stopAt] {
                             Hs71Faults faults;
                             NewPointStop count;
                             ZLV_context *ctx = hs71(&faults, algorithm);
                             setInt(ctx, "newpoint", newpoint);
                             REQUIRE(ZV_set_newpt_callback(ctx, stopAtNewPoint, &count) == 0);
                             REQUIRE(ZV_solve(ctx) == 0);
                             REQUIRE(ZV_free(&ctx) == 0);

                             NewPointStop stop;
                             stop.stopAt = stopAt;
                             ctx = hs71(&faults, algorithm);
                             setInt(ctx, "newpoint", newpoint);
                             REQUIRE(ZV_set_newpt_callback(ctx, stopAtNewPoint, &stop) == 0);
                             const int rc = ZV_solve(ctx);
                             if (stopAt > count.calls) {
                                 /* The run converged before the call. */
                                 REQUIRE(rc == 0);
                                 REQUIRE(stop.calls == count.calls);
                             } else {
                                 /* One request, honoured at once, at the point it saw. */
                                 REQUIRE(rc == ZLV_RC_USER_TERMINATION);
                                 REQUIRE(stop.calls == stopAt);
                                 double x[4];
                                 REQUIRE(ZV_get_var_primal_values_all(ctx, x) == 0);
                                 for (int j = 0; j < 4; ++j) REQUIRE(x[j] == stop.x[j]);
                             }
                             if (int bad = consistentHs71Point(ctx)) return bad;
                             REQUIRE(ZV_free(&ctx) == 0);
                             return 0;
                         });
            }
        }
    }
}

/* ---- Unbounded integer programs ------------------------------------------- */

int unboundedObjective(ZLV_context *, ZV_callback_record *, const ZV_eval_inputs *in, ZV_eval_outputs *out, void *)
{
    const double *x = in->x;
    out->obj[0] = -x[0] + (x[1] - 1.0) * (x[1] - 1.0);
    return 0;
}

int unboundedGradient(ZLV_context *, ZV_callback_record *, const ZV_eval_inputs *in, ZV_eval_outputs *out, void *)
{
    out->objGrad[0] = -1.0;
    out->objGrad[1] = 2.0 * (in->x[1] - 1.0);
    return 0;
}

/* No value of an integer variable may reach the caller clamped into 32 bits. */
int noClampedValues(ZLV_context *ctx, int n)
{
    std::vector<double> x(static_cast<size_t>(n));
    REQUIRE(ZV_get_var_primal_values_all(ctx, x.data()) == 0);
    for (double v : x) REQUIRE(std::isfinite(v) && std::fabs(v) != 2147483647.0 && std::fabs(v) != 2147483648.0);
    return 0;
}

/* Solves under one mixed-integer method and checks the code; no value
 * reaches the caller clamped. */
int solveExpecting(ZLV_context *ctx, int n, int method, const std::vector<int> &codes)
{
    setInt(ctx, "mip_method", method);
    setInt(ctx, "outlev", 0);
    setDouble(ctx, "mip_maxtime_real", 120.0);
    const int rc = ZV_solve(ctx);
    bool expected = false;
    for (int code : codes) expected = expected || rc == code;
    if (!expected) std::fprintf(stderr, "code %d\n", rc);
    REQUIRE(expected);
    if (int bad = noClampedValues(ctx, n)) return bad;
    REQUIRE(ZV_free(&ctx) == 0);
    return 0;
}

/* min -x0 - x1, x0 - x1 <= 1.5, x >= 0 integer: (k + 1, k) is feasible for
 * every k. */
ZLV_context *unboundedMilp()
{
    ZLV_context *ctx = nullptr;
    ZV_new(&ctx);
    const double obj[2] = {-1, -1}, lo[2] = {0, 0}, cUp[1] = {1.5};
    const int rows[2] = {0, 0}, cols[2] = {0, 1};
    const double a[2] = {1.0, -1.0};
    ZV_load_lp(ctx, 2, obj, lo, nullptr, 1, nullptr, cUp, 2, rows, cols, a);
    const int types[2] = {1, 1};
    ZV_set_var_types_all(ctx, types);
    return ctx;
}

/* min -x0 + (x1 - 1)^2 through a routine, x0 integer without bounds,
 * -10 <= x1 <= 10. */
ZLV_context *unboundedMinlp()
{
    ZLV_context *ctx = nullptr;
    ZV_new(&ctx);
    ZV_add_vars(ctx, 2, nullptr);
    ZV_set_var_type(ctx, 0, 1);
    ZV_set_var_lobnd(ctx, 1, -10.0);
    ZV_set_var_upbnd(ctx, 1, 10.0);
    ZV_callback_record *cb = nullptr;
    ZV_add_eval_callback_all(ctx, unboundedObjective, &cb);
    ZV_set_cb_grad(ctx, cb, -1, nullptr, 0, nullptr, nullptr, unboundedGradient);
    setInt(ctx, "hessopt", 2);
    return ctx;
}

/* min -x, 0 <= x <= 1e12 integer: the optimum 1e12 lies beyond the integer
 * values the branch and bound keeps, which it says instead of answering
 * 2147483647. */
ZLV_context *integerBeyond32Bits()
{
    ZLV_context *ctx = nullptr;
    ZV_new(&ctx);
    const double obj[1] = {-1}, lo[1] = {0}, up[1] = {1e12};
    ZV_load_lp(ctx, 1, obj, lo, up, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    ZV_set_var_type(ctx, 0, 1);
    return ctx;
}

TEST(FaultPaths, UnboundedIntegerProgramsEndUnbounded)
{
    struct Row {
        const char *what;
        ZLV_context *(*build)();
        int n;
        std::vector<int> methods;
        std::vector<int> codes;
    };
    /* The MINLP's relaxations take quasi-Newton steps of one length along
     * the ray: the classic branch and bound (mip_method 4) once took a
     * relaxation stopped after 100 such steps for a bound and called the
     * first integer point optimal, and the mixed-integer SQP (3) ended
     * "converged" after its restarts. */
    const Row rows[] = {
        {"unbounded MILP", unboundedMilp, 2, {1, 2, 3, 4}, {ZLV_RC_UNBOUNDED, ZLV_RC_UNBOUNDED_OR_INFEAS}},
        {"unbounded MINLP", unboundedMinlp, 2, {1, 2, 3, 4}, {ZLV_RC_UNBOUNDED, ZLV_RC_UNBOUNDED_OR_INFEAS}},
        {"integer bound beyond 32 bits", integerBeyond32Bits, 1, {1, 2, 4}, {ZLV_RC_BAD_VAR_BOUND}},
    };
    for (const Row &row : rows) {
        for (int method : row.methods) {
            isolated(std::string(row.what) + ", mip_method " + std::to_string(method),
                     [&row, method] { return solveExpecting(row.build(), row.n, method, row.codes); });
        }
    }
    /* Unlike the -514 of a model refused before the solve, the integer
     * range's leaves the instance usable: with the bound mended, the next
     * solve finds the optimum x = 100. */
    for (int method : {1, 2, 4}) {
        isolated("a re-solve after the integer range's -514, mip_method " + std::to_string(method), [method] {
            ZLV_context *ctx = integerBeyond32Bits();
            setInt(ctx, "mip_method", method);
            setInt(ctx, "outlev", 0);
            REQUIRE(ZV_solve(ctx) == ZLV_RC_BAD_VAR_BOUND);
            REQUIRE(ZV_set_var_upbnd(ctx, 0, 100.0) == 0);
            REQUIRE(ZV_solve(ctx) == 0);
            double x = 0.0;
            REQUIRE(ZV_get_var_primal_values_all(ctx, &x) == 0);
            REQUIRE(std::fabs(x - 100.0) < 1e-6);
            REQUIRE(ZV_free(&ctx) == 0);
            return 0;
        });
    }
}

/* ---- An interrupt stops the search it meets, not the later ones ------------ */

/* A small knapsack: max 5 x0 + 4 x1 + 3 x2 + 7 x3, 2 x0 + 3 x1 + x2 + 4 x3
 * <= 6, binaries; optimum 12 at (1, 0, 0, 1) or (1, 1, 1, 0). */
ZLV_context *knapsack()
{
    ZLV_context *ctx = nullptr;
    ZV_new(&ctx);
    const double obj[4] = {5, 4, 3, 7}, cUp[1] = {6};
    const int rows[4] = {0, 0, 0, 0}, cols[4] = {0, 1, 2, 3};
    const double a[4] = {2, 3, 1, 4};
    ZV_load_lp(ctx, 4, obj, nullptr, nullptr, 1, nullptr, cUp, 4, rows, cols, a);
    ZV_set_obj_goal(ctx, 1);
    const int types[4] = {2, 2, 2, 2};
    ZV_set_var_types_all(ctx, types);
    setInt(ctx, "mip_method", 1);
    setInt(ctx, "outlev", 0);
    return ctx;
}

int interruptOnce(ZLV_context *, const double *, const double *, void *user)
{
    int *raised = static_cast<int *>(user);
    if ((*raised)++ == 0) std::raise(SIGINT);
    return 0;
}

TEST(FaultPaths, InterruptStopsOnlyTheSearchItMeets)
{
    isolated("Ctrl-C during one search, then another search", [] {
        int raised = 0;
        ZLV_context *first = knapsack();
        REQUIRE(ZV_set_mip_node_callback(first, interruptOnce, &raised) == 0);
        REQUIRE(ZV_solve(first) == ZLV_RC_USER_TERMINATION);
        REQUIRE(raised >= 1);
        REQUIRE(ZV_free(&first) == 0);

        ZLV_context *second = knapsack();
        REQUIRE(ZV_solve(second) == 0);
        double obj = 0.0;
        int nodes = 0;
        REQUIRE(ZV_get_obj_value(second, &obj) == 0);
        REQUIRE(ZV_get_mip_number_nodes(second, &nodes) == 0);
        REQUIRE(std::fabs(obj - 12.0) < 1e-6);
        REQUIRE(nodes > 0);
        REQUIRE(ZV_free(&second) == 0);
        return 0;
    });
}

/* ---- Time limits ------------------------------------------------------------ */

/* 200 binaries, min sum_i w_i (x_i - t_i)^2 + 0.1 s^2 + sin(s), s a signed
 * sum of the x_i: the mixed-integer SQP runs many iterations. */
constexpr int kBinaries = 200;

double target(int i) { return 0.3 + 0.4 * std::fmod(i * 0.618, 1.0); }
double signedSum(const double *x)
{
    double s = 0.0;
    for (int i = 0; i < kBinaries; ++i) s += (i % 3 != 0 ? 1.0 : -1.0) * x[i];
    return s;
}

int binariesFunc(ZLV_context *, ZV_callback_record *, const ZV_eval_inputs *in, ZV_eval_outputs *out, void *)
{
    const double *x = in->x;
    double f = 0.0;
    for (int i = 0; i < kBinaries; ++i) f += (1 + i % 7) * (x[i] - target(i)) * (x[i] - target(i));
    const double s = signedSum(x);
    out->obj[0] = f + 0.1 * s * s + std::sin(s);
    return 0;
}

int binariesGrad(ZLV_context *, ZV_callback_record *, const ZV_eval_inputs *in, ZV_eval_outputs *out, void *)
{
    const double *x = in->x;
    const double s = signedSum(x);
    for (int i = 0; i < kBinaries; ++i)
        out->objGrad[i] = 2.0 * (1 + i % 7) * (x[i] - target(i)) + (0.2 * s + std::cos(s)) * (i % 3 != 0 ? 1.0 : -1.0);
    return 0;
}

/* The 200-binary model under the mixed-integer SQP, quietly. */
ZLV_context *binariesUnderMisqp()
{
    ZLV_context *ctx = nullptr;
    ZV_new(&ctx);
    ZV_add_vars(ctx, kBinaries, nullptr);
    std::vector<int> types(kBinaries, 2);
    ZV_set_var_types_all(ctx, types.data());
    ZV_callback_record *cb = nullptr;
    ZV_add_eval_callback_all(ctx, binariesFunc, &cb);
    ZV_set_cb_grad(ctx, cb, -1, nullptr, 0, nullptr, nullptr, binariesGrad);
    setInt(ctx, "hessopt", 2);
    setInt(ctx, "mip_method", 3);
    setInt(ctx, "outlev", 0);
    return ctx;
}

TEST(FaultPaths, TimeLimitsAreHonoured)
{
    /* The mixed-integer SQP runs under the tighter of maxtime_real and
     * mip_maxtime_real: a limit of a millisecond ends it on time. */
    isolated("mixed-integer SQP under maxtime_real", [] {
        ZLV_context *ctx = binariesUnderMisqp();
        setDouble(ctx, "maxtime_real", 1e-3);
        const int rc = ZV_solve(ctx);
        REQUIRE(rc == ZLV_RC_TIME_LIMIT_FEAS || rc == ZLV_RC_TIME_LIMIT_INFEAS);
        REQUIRE(ZV_free(&ctx) == 0);
        return 0;
    });

    /* The same with the mixed-integer limits the tighter: the solve ends on
     * them, and the user's own limits read back as they were set. */
    isolated("mixed-integer SQP under mip_maxtime_real", [] {
        ZLV_context *ctx = binariesUnderMisqp();
        setDouble(ctx, "maxtime_real", 500.0);
        setDouble(ctx, "maxtime_cpu", 400.0);
        setDouble(ctx, "mip_maxtime_real", 1e-3);
        setDouble(ctx, "mip_maxtime_cpu", 1e-3);
        const int rc = ZV_solve(ctx);
        REQUIRE(rc == ZLV_RC_TIME_LIMIT_FEAS || rc == ZLV_RC_TIME_LIMIT_INFEAS);
        double real = 0.0, cpu = 0.0;
        REQUIRE(ZV_get_double_param_by_name(ctx, "maxtime_real", &real) == 0);
        REQUIRE(ZV_get_double_param_by_name(ctx, "maxtime_cpu", &cpu) == 0);
        REQUIRE(real == 500.0 && cpu == 400.0);
        REQUIRE(ZV_free(&ctx) == 0);
        return 0;
    });

    /* Evaluations of 0.2 s under a limit of 0.5 s: the solve evaluates the
     * start point and stops before the evaluation that could not end in
     * time; it used to go on through the algorithm's own first evaluations
     * (five or more of them). Slower evaluations only mean fewer. */
    for (int algorithm = 1; algorithm <= 4; ++algorithm) {
        isolated("slow evaluations, algorithm " + std::to_string(algorithm), [algorithm] {
            Hs71Faults faults;
            faults.delay = 0.2;
            ZLV_context *ctx = hs71(&faults, algorithm);
            setInt(ctx, "presolve", 0);
            setDouble(ctx, "maxtime_real", 0.5);
            const int rc = ZV_solve(ctx);
            REQUIRE(rc == ZLV_RC_TIME_LIMIT_FEAS || rc == ZLV_RC_TIME_LIMIT_INFEAS);
            REQUIRE(faults.funcCalls + faults.gradCalls <= 3);
            if (int bad = consistentHs71Point(ctx)) return bad;
            REQUIRE(ZV_free(&ctx) == 0);
            return 0;
        });
    }

    /* With and without presolve (which evaluates the start point's
     * gradient first), no evaluation starts that cannot end in time, the
     * first of its kind included (it is judged by the function
     * evaluations): 0.35 s evaluations under a limit of 0.6 s allow the
     * start point's values alone, 0.3 s ones under 0.75 s the values and
     * the gradient. The interior-point methods once also evaluated the
     * start point moved into the bounds and ended an evaluation late, and
     * a first gradient used to start whatever the time left. */
    const struct {
        double delay, limit;
        int evaluations;
    } slow[] = {{0.35, 0.6, 1}, {0.3, 0.75, 2}};
    for (const auto &row : slow) {
        for (int algorithm = 1; algorithm <= 4; ++algorithm) {
            for (int presolve : {0, 1}) {
                char what[120];
                std::snprintf(what, sizeof what, "%.2f s evaluations under %.2f s, algorithm %d, presolve %d",
                              row.delay, row.limit, algorithm, presolve);
                isolated(what, [row, algorithm, presolve] {
                    Hs71Faults faults;
                    faults.delay = row.delay;
                    ZLV_context *ctx = hs71(&faults, algorithm);
                    setInt(ctx, "presolve", presolve);
                    setDouble(ctx, "maxtime_real", row.limit);
                    timespec start{}, end{};
                    clock_gettime(CLOCK_MONOTONIC, &start);
                    const int rc = ZV_solve(ctx);
                    clock_gettime(CLOCK_MONOTONIC, &end);
                    const double elapsed =
                        static_cast<double>(end.tv_sec - start.tv_sec) + 1e-9 * (end.tv_nsec - start.tv_nsec);
                    std::fprintf(stderr, "%d evaluations, %.3f s\n", faults.funcCalls + faults.gradCalls, elapsed);
                    REQUIRE(rc == ZLV_RC_TIME_LIMIT_FEAS || rc == ZLV_RC_TIME_LIMIT_INFEAS);
                    REQUIRE(faults.funcCalls + faults.gradCalls == row.evaluations);
                    REQUIRE(elapsed < row.limit + 0.15);
                    if (int bad = consistentHs71Point(ctx)) return bad;
                    REQUIRE(ZV_free(&ctx) == 0);
                    return 0;
                });
            }
        }
    }
}

/* ---- Failing callbacks: the point handed back and the instance after ------- */

TEST(FaultPaths, FailedSolvesHandBackOnePointWithItsOwnNumbers)
{
    struct Row {
        int failAt, failResult;
        int interiorCode, activeSetCode; /* algorithms 1 and 2; 3 and 4 */
    };
    const Row rows[] = {
        /* A NaN gradient entry at the third call: the interior-point
         * methods end on it, the active-set and SQP methods step back from
         * the trial point and go on to the optimum. */
        {3, 0, ZLV_RC_EVAL_ERR, 0},
        /* ... at the first call, at the start point: every method ends. */
        {1, 0, ZLV_RC_EVAL_ERR, ZLV_RC_EVAL_ERR},
        /* A failing gradient routine ends every method. */
        {1, -1, ZLV_RC_CALLBACK_ERR, ZLV_RC_CALLBACK_ERR},
        {2, -1, ZLV_RC_CALLBACK_ERR, ZLV_RC_CALLBACK_ERR},
    };
    for (int algorithm = 1; algorithm <= 4; ++algorithm) {
        for (const Row &row : rows) {
            const std::string what = "algorithm " + std::to_string(algorithm) + ", call " +
                                     std::to_string(row.failAt) + ", result " + std::to_string(row.failResult);
            isolated(what, [algorithm, row] {
                Hs71Faults faults;
                faults.failAt = row.failAt;
                faults.failResult = row.failResult;
                ZLV_context *ctx = hs71(&faults, algorithm);
                setInt(ctx, "presolve", 0);
                const int rc = ZV_solve(ctx);
                const int code = algorithm <= 2 ? row.interiorCode : row.activeSetCode;
                if (rc != code) std::fprintf(stderr, "code %d\n", rc);
                REQUIRE(rc == code);
                if (int bad = consistentHs71Point(ctx)) return bad;
                if (rc == 0) {
                    double obj = 0.0;
                    REQUIRE(ZV_get_obj_value(ctx, &obj) == 0);
                    REQUIRE(std::fabs(obj - 17.0140173) < 1e-5);
                }
                /* The instance stays usable: with the routine mended, the
                 * next solve reaches the published optimum. */
                faults.failAt = 0;
                return solvesToTheOptimumAndFrees(ctx);
            });
        }
    }
}

/* Crossed bounds are refused (-205, -204) without ending the instance. */
TEST(FaultPaths, CrossedBoundsLeaveTheInstanceUsable)
{
    isolated("crossed variable and constraint bounds", [] {
        Hs71Faults faults;
        ZLV_context *ctx = hs71(&faults, 1);
        REQUIRE(ZV_set_var_lobnd(ctx, 2, 6.0) == 0);
        REQUIRE(ZV_solve(ctx) == ZLV_RC_INFEAS_VAR_BOUNDS);
        REQUIRE(ZV_set_var_lobnd(ctx, 2, 1.0) == 0);
        REQUIRE(ZV_set_con_upbnd(ctx, 0, 20.0) == 0);
        REQUIRE(ZV_solve(ctx) == ZLV_RC_INFEAS_CON_BOUNDS);
        REQUIRE(ZV_set_con_upbnd(ctx, 0, 1e300) == 0);
        return solvesToTheOptimumAndFrees(ctx);
    });
}

}  // namespace
