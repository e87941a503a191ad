/*
 * slqpQp.cpp -- the QP of the SQP variant in a child instance: the QP
 * Hessian arrays, the child with its options, the model loaded through the
 * modelling API, the solve and the results in the active set's signs.
 *
 * The child and its data record are held by guards from the moment they
 * exist, so that every return (and an out-of-memory failure of the parent
 * that unwinds through here) releases both.
 */
#include "activeset/slqpQp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "activeset/slqpMisqp.h"
#include "child/zlvChild.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvScopedArray.h"
#include "context/zlvTimers.h"
#include "options/zlvOptionPrint.h"
#include "state/minlpUserOptions.h"
#include "state/slqpState.h"

namespace {

constexpr double kQpInfinity = 1e20;
// Small positive curvature for the variables appended to the QP, so that the Hessian has a
// diagonal entry for each of them.
constexpr double kExtraDiagonal = 1e-8;

// Keeps allocation counts positive when a problem has no rows, variables or entries.
uint64_t atLeastOne(int64_t count)
{
    return count > 0 ? static_cast<uint64_t>(count) : 1u;
}

/* Owns the child and the data record until the scope ends. */
struct QpInstance {
    ZLV_qp_subproblem *record = nullptr;
    ZLV_context *child = nullptr;
    QpInstance() = default;
    // A copy would release the same child and record a second time.
    QpInstance(const QpInstance &) = delete;
    QpInstance &operator=(const QpInstance &) = delete;
    ~QpInstance()
    {
        // The child goes first: its callbacks and its output function were given the record as
        // user data, so the record must outlive it.
        if (child != nullptr) childFreeModel(&child);
        std::free(record);
    }
};

void setInt(ZLV_context *child, const char *name, int value)
{
    ZV_set_int_param_by_name(child, name, value);
}

void setDouble(ZLV_context *child, const char *name, double value)
{
    ZV_set_double_param_by_name(child, name, value);
}

/* The child's time limits: what is left of the parent's. */
void childTimeLimits(ZLV_context *parent, ZLV_context *child)
{
    // Without timers nothing counts as used, and the child gets the parent's full limits.
    double cpuUsed = 0.0, wallUsed = 0.0;
    if (parent->timers != nullptr) {
        cpuUsed = elapsedCpuTime(parent->timers, 0);
        wallUsed = elapsedRealTime(parent->timers, 0);
    }
    // With a limit of 100 and 30 used, 70 remain. The outer minimum keeps a negative elapsed
    // reading from raising the limit above the parent's.
    const double cpu = std::min(parent->maxtimecpu, parent->maxtimecpu - cpuUsed);
    const double wall = std::min(parent->maxtime_real, parent->maxtime_real - wallUsed);
    /* A limit already spent still leaves the child a moment to report. */
    setDouble(child, "maxtime_cpu", std::max(cpu, 1e-3));
    // The MIP limit is also capped by the time that remains: a limit of 50 stays 50 with 70 left,
    // but becomes 20 with 20 left.
    setDouble(child, "mip_maxtime_cpu", std::max(std::min(parent->mip_maxtimecpu, cpu), 1e-3));
    setDouble(child, "maxtime_real", std::max(wall, 1e-3));
    setDouble(child, "mip_maxtime_real", std::max(std::min(parent->mip_maxtimereal, wall), 1e-3));
}

/* The mixed-integer SQP mode: the child solves the QP as a MIQP. */
void childMipOptions(ZLV_context *parent, ZLV_context *child)
{
    copyMipOptions(parent, child);
    setInt(child, "mip_numthreads", parent->mip_numthreads);
    struct Saved {
        const char *name;
        int slot;
    };
    static const Saved kSaved[] = {{"mip_branchrule", MINLP_USER_BRANCHRULE},
                                   {"mip_selectrule", MINLP_USER_SELECTRULE},
                                   {"mip_rounding", MINLP_USER_ROUNDING},
                                   {"mip_rootalg", MINLP_USER_ROOTALG},
                                   {"mip_lpalg", MINLP_USER_LPALG},
                                   {"mip_nodealg", MINLP_USER_NODEALG},
                                   {"mip_heuristic", MINLP_USER_HEURISTIC},
                                   {"mip_pseudoinit", MINLP_USER_PSEUDOINIT},
                                   {"mip_mir", MINLP_USER_MIR},
                                   {"mip_heuristic_strategy", MINLP_USER_HEUR_STRATEGY},
                                   {"mip_heuristic_feaspump", MINLP_USER_HEUR_FEASPUMP},
                                   {"mip_heuristic_mpec", MINLP_USER_HEUR_MPEC},
                                   {"mip_heuristic_diving", MINLP_USER_HEUR_DIVING},
                                   {"mip_heuristic_lns", MINLP_USER_HEUR_LNS},
                                   {"mip_outinterval", MINLP_USER_OUTINTERVAL}};
    // This runs after copyMipOptions so that the values kept in mipUserOptions win over anything
    // copied for these names.
    for (const Saved &o : kSaved) setInt(child, o.name, parent->mipUserOptions[o.slot]);
    // These are switched off after the copies above, so no setting of the parent for them reaches
    // the nested solve.
    for (const char *name : {"mip_outlevel", "mip_debug", "mip_outsub", "mip_terminate", "mip_multistart", "ms_enable",
                             "mip_heuristic_misqp"})
        setInt(child, name, 0);
    setInt(child, "mip_method", 1);
    setInt(child, "mip_relaxable", 1);
    // The node limit of one QP is at most 10000: a parent limit of 500 stays 500, 50000 becomes
    // 10000, and 0 or less also gives 10000.
    setInt(child, "mip_maxnodes", parent->mip_maxnodes > 0 ? std::min(parent->mip_maxnodes, 10000) : 10000);
}

// Options must be set before the model is loaded, because slqpQpLoadModel reads the child's
// hessopt to mark linear variables. The mixed-integer options come last and so override the
// general ones.
void childOptions(ZLV_context *parent, ZLV_context *child, int32_t m)
{
    const ZLV_slqp_state &s = parent->slqp;
    child->threadsInitialized = 1;
    setInt(child, "blasoption", parent->blasoption);
    setInt(child, "linsolver", parent->linsolver);
    setInt(child, "numthreads", parent->numthreads);
    setInt(child, "blas_numthreads", parent->blas_numthreads);
    setInt(child, "linsolver_numthreads", parent->linsolver_numthreads);
    childTimeLimits(parent, child);

    setInt(child, "outlev", 4);
    setInt(child, "datacheck", 0);
    setInt(child, "derivcheck", 0);
    setInt(child, "hessian_no_f", 1);
    setInt(child, "algorithm", parent->actQpalgInUse);
    // Only with the value 1 does linearMarks trust the Hessian pattern. A parent running with 6
    // gives the child 5, and then no variable of a QP is marked as linear.
    setInt(child, "hessopt", parent->hessoptInUse == 6 ? 5 : 1);
    setDouble(child, "feastol", 1e-8);
    setDouble(child, "feastol_abs", 1e-8);
    const double err = std::max(parent->absFeasError, parent->absOptError);
    // The QP is solved about ten times tighter than the parent's current error, within [1e-8,
    // 1e-6]. An error of 1e-3 gives 1e-6, 3e-7 gives 3e-8, and 1e-9 gives 1e-8.
    setDouble(child, "opttol_abs", std::max(1e-8, std::min(1e-6, 0.1 * err)));
    setInt(child, "scale", 0);
    setInt(child, "bar_refinement", 1);
    setInt(child, "maxit", 100);
    setInt(child, "bar_maxcrossit", 1);
    setInt(child, "bar_linsys", m > 0 ? 1 : 2);
    if (s.slqpQpPenalty) setInt(child, "bar_switchrule", 0);
    setInt(child, "convex", 0);
    setInt(child, "newpoint", 3);
    /* With convex 0 the child counts as a non-convex QP, and its set-up
     * would replace the zero step by the point of an auxiliary model. That
     * model sees only the bounds and rows (the Hessian reaches the child
     * through callbacks), so its point is merely feasible, far from the
     * step the SQP iteration needs, and on a non-convex QP it leads the
     * child to another local solution. The QP starts from x. */
    setInt(child, "ncvx_qcqp_init", 0);
    // The warm-start settings apply from the second SQP iteration on. The first iteration and the
    // mixed-integer mode do without them.
    if (!s.slqpMisqpMode && parent->numIters >= 1) {
        setInt(child, "honorbnds", 0);
        setInt(child, "bar_initpt", 2);
        setInt(child, "strat_warm_start", 1);
    }
    if (s.slqpMisqpMode) childMipOptions(parent, child);
}

/* Variable properties: 1 for a variable that appears only linearly. */
void linearMarks(int objType, int hessopt, int32_t n, int64_t nnzH, const int32_t *hRows, const int32_t *hCols,
                 int *marks)
{
    // An LP marks every variable. A QP starts with all marks set and clears those found in the
    // pattern: for n = 3 and entries (0,0) and (2,0) only variable 1 stays marked. Without a
    // usable pattern no variable is marked, which claims nothing. Values are not looked at, so a
    // stored zero also clears a mark.
    const bool pattern = objType == 2 && hessopt == 1;
    for (int32_t j = 0; j < n; ++j) marks[j] = objType == 1 || pattern ? 1 : 0;
    if (!pattern) return;
    for (int64_t k = 0; k < nnzH; ++k) {
        // Indices outside the n variables are skipped, since they would write beyond marks.
        if (hRows[k] >= 0 && hRows[k] < n) marks[hRows[k]] = 0;
        if (hCols[k] >= 0 && hCols[k] < n) marks[hCols[k]] = 0;
    }
}

/* Bounds into [-1e20, 1e20], the modelling API's infinite range. */
void clipInto(int32_t count, const double *lo, const double *up, double *loOut, double *upOut)
{
    for (int32_t k = 0; k < count; ++k) {
        loOut[k] = std::max(lo[k], -kQpInfinity);
        upOut[k] = std::min(up[k], kQpInfinity);
    }
}

} // namespace

// Form 1 copies the entries as coordinates and appends the extra diagonal; rowStartsOut is then
// unused. Any other form expands one stored triangle into full rows by counting, summing and
// placing. The input must hold each off-diagonal pair once, since its mirror is added here. The
// full form therefore needs room for two entries per off-diagonal pair, which is more than
// nnzTotal.
void slqpQpHessian(ZLV_context *ctx, int form, int32_t firstExtra, int64_t nnzBase, const int32_t *rows,
                   const int32_t *cols, const int64_t *csrCols, const double *values, int32_t n, int64_t nnzTotal,
                   int32_t *rowsOut, int32_t *colsOut, int64_t *rowStartsOut, double *valuesOut)
{
    // One extra diagonal entry per appended variable: nnzTotal 12, nnzBase 10 and firstExtra 5 add
    // (5,5) and (6,6).
    const int64_t extra = nnzTotal - nnzBase;
    /* The second index of entry k: PARDISO's assembly keeps compressed
     * rows only, the others keep coordinates. */
    auto second = [&](int64_t k) {
        // The compressed rows store 64-bit columns; the low 32 bits are the index.
        return ctx->slqp.slqpLinsolver == 6 && csrCols != nullptr ? static_cast<int32_t>(csrCols[k] & 0xffffffff)
                                                                 : cols[k];
    };
    if (form == 1) {
        for (int64_t k = 0; k < nnzBase; ++k) {
            rowsOut[k] = rows[k];
            colsOut[k] = second(k);
            valuesOut[k] = values[k];
        }
        for (int64_t i = 0; i < extra; ++i) {
            rowsOut[nnzBase + i] = colsOut[nnzBase + i] = firstExtra + static_cast<int32_t>(i);
            valuesOut[nnzBase + i] = kExtraDiagonal;
        }
        return;
    }
    /* Form 2: full compressed rows. */
    ZlvScopedLongs fill;
    allocInt64Array(ctx, &fill.p, atLeastOne(static_cast<int64_t>(n) + 1));
    for (int32_t i = 0; i <= n; ++i) rowStartsOut[i] = 0;
    // Counts go one place ahead, so that the running sum turns them into row starts. For n = 2
    // with entries (0,0) and (1,0) the counts are 0, 2, 1 and the starts become 0, 2, 3.
    for (int64_t k = 0; k < nnzBase; ++k) {
        const int32_t r = rows[k], c = second(k);
        rowStartsOut[r + 1]++;
        if (r != c) rowStartsOut[c + 1]++;
    }
    for (int64_t i = 0; i < extra; ++i) rowStartsOut[firstExtra + i + 1]++;
    for (int32_t i = 0; i < n; ++i) rowStartsOut[i + 1] += rowStartsOut[i];
    // A separate write position per row leaves rowStartsOut intact while the entries are placed.
    for (int32_t i = 0; i < n; ++i) fill.p[i] = rowStartsOut[i];
    // Entries land in order of arrival, so the columns within a row are not necessarily sorted.
    auto place = [&](int32_t r, int32_t c, double v) {
        const int64_t p = fill.p[r]++;
        colsOut[p] = c;
        valuesOut[p] = v;
    };
    // This loop must visit exactly the entries counted above, mirrors included. A difference would
    // make one row run into the next.
    for (int64_t k = 0; k < nnzBase; ++k) {
        const int32_t r = rows[k], c = second(k);
        place(r, c, values[k]);
        if (r != c) place(c, r, values[k]);
    }
    for (int64_t i = 0; i < extra; ++i) {
        const int32_t j = firstExtra + static_cast<int32_t>(i);
        place(j, j, kExtraDiagonal);
    }
}

// Fills the record with pointers to the caller's arrays, not copies, so these arrays must stay
// alive and unmoved as long as the child may call back. Both results are written as soon as they
// exist: on a return of 0 the record may already be set, and the caller's guard releases it.
// Returns 1 when the child is ready for slqpQpLoadModel.
int slqpQpCreateInstance(ZLV_context *parent, ZLV_qp_subproblem **record, ZLV_context **child, int32_t n,
                         int32_t m, const double *g, int64_t nnzA, const int32_t *aVars, const int32_t *aRows,
                         const double *aValues, int64_t nnzH, const int32_t *hRows, const int32_t *hCols,
                         double *hValues)
{
    *record = static_cast<ZLV_qp_subproblem *>(std::calloc(1, sizeof(ZLV_qp_subproblem)));
    if (*record == nullptr) return 0;
    ZLV_qp_subproblem &r = **record;
    r.parent = parent;
    r.debug = parent->debug;
    r.outlev = parent->outlev;
    r.n = n;
    r.m = m;
    r.g = g;
    r.nnzA = nnzA;
    r.aVars = aVars;
    r.aRows = aRows;
    r.aValues = aValues;
    r.nnzH = nnzH;
    r.hRows = hRows;
    r.hCols = hCols;
    r.hValues = hValues;
    *child = newModelContext(callbackPuts, *record, ZLV_KIND_QP_SUB);
    if (*child == nullptr) return 0;
    childOptions(parent, *child, m);
    return 1;
}

// Each call runs only while rc is still 0, so the first failing code is returned and nothing more
// is loaded. Variables come before their bounds and types, and rows before their linear structure,
// because later calls refer to them by index.
int slqpQpLoadModel(ZLV_context *child, ZLV_qp_subproblem *record, int objType, int32_t n, const double *xLo,
                    const double *xUp, int32_t m, const double *rowLo, const double *rowUp, int64_t nnzA,
                    const int32_t *aVars, const int32_t *aRows, int64_t nnzH, const int32_t *hRows,
                    const int32_t *hCols, const double *x)
{
    ZLV_context *parent = record->parent;
    ZlvScopedInts marks;
    allocIntArray(child, &marks.p, atLeastOne(n));
    int rc = ZV_add_vars(child, n, nullptr);
    if (rc == 0) rc = ZV_set_var_lobnds_all(child, xLo);
    if (rc == 0) rc = ZV_set_var_upbnds_all(child, xUp);
    if (rc == 0) {
        // In the feasibility phase objType is 1, so all variables are marked linear and the empty
        // pattern does not matter.
        linearMarks(objType, child->hessopt, n, nnzH, hRows, hCols, marks.p);
        rc = ZV_set_var_properties_all(child, marks.p);
    }
    if (rc == 0) rc = ZV_set_var_primal_init_values_all(child, x);
    if (rc == 0 && m > 0) rc = ZV_add_cons(child, m, nullptr);
    if (rc == 0 && m > 0) rc = ZV_set_con_lobnds_all(child, rowLo);
    if (rc == 0 && m > 0) rc = ZV_set_con_upbnds_all(child, rowUp);
    if (rc == 0) rc = ZV_set_obj_goal(child, ZLV_OBJGOAL_MINIMIZE);
    const ZLV_slqp_state &s = parent->slqp;
    // During a relax-and-round step no types are set, so the child solves a continuous QP and
    // slqpSolveQP rounds its result.
    if (rc == 0 && s.slqpMisqpMode && !s.slqpRelaxAndRound) {
        // The QP may have more variables than the internal problem. Those from pre_n on are
        // continuous, as are all variables when pre_xType is null.
        for (int32_t j = 0; j < n; ++j)
            marks.p[j] = j < parent->pre_n && parent->pre_xType != nullptr ? parent->pre_xType[j] : 0;
        rc = ZV_set_var_types_all(child, marks.p);
    }
    if (rc == 0 && nnzA > 0) rc = ZV_add_con_linear_struct(child, nnzA, aRows, aVars, record->aValues);
    ZV_callback_record *cb = nullptr;
    // The callback covers the objective and no constraints, as the rows are linear and already
    // loaded. The record is its user data, through which the callbacks reach the QP's arrays.
    if (rc == 0) rc = ZV_add_eval_callback(child, 1, 0, nullptr, callbackEvalFC, &cb);
    if (rc == 0) rc = ZV_set_cb_user_params(child, cb, record);
    if (rc == 0) rc = ZV_set_cb_grad(child, cb, -1, nullptr, 0, nullptr, nullptr, callbackEvalGA);
    if (rc == 0) rc = ZV_set_cb_hess(child, cb, nnzH, hRows, hCols, callbackEvalH);
    if (rc == 0) rc = ZV_set_newpt_callback(child, callbackNewPoint, record);
    // The objective reaches the child only through callbacks, so its type, 1 for an LP and 2 for a
    // QP, is written directly once the whole model has loaded.
    if (rc == 0) child->objType = objType;
    return rc;
}

// Builds the child, loads clipped copies of the bounds, solves, and copies the result back. On
// entry x is the start point, on return the solution. A return before the solve leaves x and the
// other outputs untouched. The guard frees child and record on each path out, after the results
// have been copied.
int slqpSolveQP(ZLV_context *ctx, int choice, int32_t n, const double *g, const double *xLo, const double *xUp,
                int32_t m, const double *rowLo, const double *rowUp, int64_t nnzA, const int32_t *aVars,
                const int32_t *aRows, const double *aValues, int64_t nnzH, const int32_t *hRows,
                const int32_t *hCols, double *hValues, int32_t *statusOut, int32_t *itersOut, double *x,
                double *rowMultOut, double *boundMultOut)
{
    ZLV_slqp_state &s = ctx->slqp;
    s.slqpQpRegIncreases = 0;
    s.slqpQpRegDecreased = 1;
    if (choice == SLQP_QP_OUTSIDE) {
        /* Not in this build; the run must not take its untouched outputs
         * for a solution. */
        printMessage(ctx, "qpOASES SOLVER not enabled.\n");
        return ZLV_RC_INTERNAL_ERROR;
    }
    if (choice != SLQP_QP_CHILD) {
        printMessage(ctx, "BAD QP SOLVER!\n");
        return -1;
    }

    /* In the feasibility phase the QP is an LP: no Hessian at all. */
    const bool feasibility = s.slqpLpPhase == 2;
    const int objType = feasibility ? 1 : 2;
    // The same count goes to the record and to the loaded model, so that both agree there are no
    // Hessian entries in the feasibility phase.
    const int64_t nnzLoaded = feasibility ? 0 : nnzH;
    QpInstance qp;
    if (!slqpQpCreateInstance(ctx, &qp.record, &qp.child, n, m, g, nnzA, aVars, aRows, aValues, nnzLoaded, hRows,
                              hCols, hValues))
        return ZLV_RC_INTERNAL_ERROR;

    ZlvScopedDoubles bounds, lambda;
    // One block holds four arrays: lower and upper variable bounds, then lower and upper row
    // bounds. For n = 3 and m = 2 they start at 0, 3, 6 and 8 of 10 entries. The caller's bounds
    // stay unchanged.
    allocDoubleArray(ctx, &bounds.p, atLeastOne(2 * (static_cast<int64_t>(n) + m)));
    allocDoubleArray(ctx, &lambda.p, atLeastOne(static_cast<int64_t>(n) + m));
    double *lo = bounds.p, *up = lo + n, *rlo = up + n, *rup = rlo + m;
    clipInto(n, xLo, xUp, lo, up);
    clipInto(m, rowLo, rowUp, rlo, rup);

    const int load = slqpQpLoadModel(qp.child, qp.record, objType, n, lo, up, m, rlo, rup, nnzA, aVars, aRows,
                                     nnzLoaded, hRows, hCols, x);
    if (load != 0) return load;

    const int rc = childSolve(qp.child);
    int status = 0;
    double obj = 0.0;
    // The solve code does not stop the reading of the results, so the caller must judge them by
    // the returned rc.
    ZV_get_solution(qp.child, &status, &obj, x, lambda.p);
    const bool intMode = s.slqpMisqpMode && !s.slqpRelaxAndRound;
    // In integer mode *itersOut is not written and the caller's value stands.
    if (!intMode) {
        int iters = 0;
        ZV_get_number_iters(qp.child, &iters);
        *itersOut = iters;
    }
    // This also runs for a relaxed step, which only here becomes integral. In integer mode it
    // removes what the solver's integrality tolerance leaves, such as 2.9999999 for 3. Only the
    // first pre_n variables have types.
    if (s.slqpMisqpMode)
        roundIntegerVars(ctx, 1, std::min(n, ctx->pre_n), ctx->pre_xType, lo, up, x);
    // The child returns m row multipliers followed by n bound multipliers. The active set uses the
    // opposite sign, so a child value of -2 becomes 2.
    for (int32_t i = 0; i < m; ++i) rowMultOut[i] = -lambda.p[i];
    for (int32_t j = 0; j < n; ++j) boundMultOut[j] = -lambda.p[m + j];
    // All n + m positions get the same status. Which bounds or rows hold the step cannot be read
    // from statusOut, only from the multipliers.
    for (int64_t k = 0; k < static_cast<int64_t>(n) + m; ++k) statusOut[k] = 3;
    return rc;
}
