/* minlpHeuristic.cpp -- the integer-feasibility heuristic: rounded points
 * with the cycle-breaking flip, the pulling subproblem (feasibility pump or
 * MPEC), and the fixed-integer NLP. */
#include "minlp/minlpHeuristic.h"

#include <cfloat>
#include <cmath>

#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "eval/zlvEvalDispatch.h"
#include "linalg/zlvErrorMeasures.h"
#include "linalg/zlvSort.h"
#include "linalg/zlvVector.h"
#include "minlp/minlpIncumbent.h"
#include "minlp/minlpNodeSub.h"

namespace {

// Searches for an integer-feasible point with a state machine whose position, current point and
// history of rounded points live in the heuristic record. HEURrun rounds the current point into
// the ring, lets HEURflip alter it if its integers were seen before, and tests it for feasibility.
// A good point goes straight to the NLP with fixed integers; otherwise a pulling subproblem yields
// the next current point, and the call returns so that the next one rounds again. HEURcreate must
// come first, and once state 7 is reached the search is over.
int32_t varType(const ZLV_context *ctx, int32_t j) { return ctx->app_xType != nullptr ? ctx->app_xType[j] : 0; }

// Types 1 and 2 count as integer; a model without a type array has no integer variables.
bool isIntegerVar(const ZLV_context *ctx, int32_t j)
{
    const int32_t t = varType(ctx, j);
    return t == 1 || t == 2;
}

/* Every integer variable to its nearest integer (ties down), inside the
 * variable's bounds; the others keep their values. */
void roundNearest(const ZLV_context *ctx, const double *p, double *out)
{
    for (int32_t i = 0; i < ctx->app_n; ++i) {
        out[i] = p[i];
        if (!isIntegerVar(ctx, i)) continue;
        int32_t r = 0;
        double v;
        // A value already within tolerance takes the integer found by the test, so floor and ceil
        // only handle the clearly fractional ones.
        if (isNearInteger(&r, ctx->mip_integer_tol, p[i]) == 1) {
            v = r;
        } else {
            const double fl = std::floor(p[i]), ce = std::ceil(p[i]);
            // The strict comparison sends ties down: 2.5 gives 2 and -2.5 gives -3, while 2.7
            // gives 3.
            v = ce - p[i] < p[i] - fl ? ce : fl;
        }
        // Clamping follows rounding, because rounding can leave the box: with bounds 0 and 3.2,
        // 3.2 itself is inside, but a relaxation value of 3.6 rounds to 4 and has to come back.
        v = std::max(v, ctx->app_xLoBnds[i]);
        out[i] = std::min(v, ctx->app_xUpBnds[i]);
    }
}

// Continuous variables are ignored, since two points with equal integers lead to the same
// fixed-integer problem. The tolerance is double epsilon, so only representation noise is
// forgiven.
bool sameIntegers(const ZLV_context *ctx, const double *a, const double *b)
{
    for (int32_t i = 0; i < ctx->app_n; ++i)
        if (isIntegerVar(ctx, i) && closeRelative(a[i], b[i], 2.220446049250313e-16) == 0) return false;
    return true;
}

// Moves to the finished state before reporting -2; a further HEURrun would then only reach the
// default case and return -1.
int fail(MINLP_heuristic_record *h)
{
    h->state = 7;
    return -2;
}

} // namespace

MINLP_heuristic_record *HEURcreate(ZLV_context *ctx, int32_t debugOn, FILE *debugFile, int32_t outLevel,
                                   int32_t objGoal, int32_t outSub, int32_t nodeFlag, int32_t numIntVars,
                                   int32_t numBinVars, int32_t resetPools)
{
    MINLP_heuristic_record *h = nullptr;
    allocRecord(ctx, &h);
    h->ctx = ctx;
    // HEURrun advances the position before using it, so -1 makes slot 0 the first one, and
    // HEURflip can tell that no rounded point exists yet.
    h->ringPos = -1;
    h->ringSize = HEUR_RING_SIZE;
    h->numIntVars = numIntVars;
    h->numBinVars = numBinVars;
    h->outLevel = outLevel;
    h->debugOn = debugOn;
    h->debugFile = debugFile;
    try {
        // Array lengths are kept at one or more, so a model without variables or constraints still
        // gets a real allocation.
        allocDoubleArray(ctx, &h->current, static_cast<uint64_t>(ctx->app_n > 0 ? ctx->app_n : 1));
        allocDoubleArray(ctx, &h->conValues, static_cast<uint64_t>(ctx->app_m > 0 ? ctx->app_m : 1));
        if (ctx->isLsq && ctx->numRsds > 0) allocDoubleArray(ctx, &h->resValues, static_cast<uint64_t>(ctx->numRsds));
        h->node = NODEalloc(ctx, -1, debugOn, debugFile, nodeFlag);
        NODEinit(ctx, h->node, nullptr, objGoal, outSub, resetPools);
    } catch (...) {
        // Releases whatever was built before the failure, pools included, and lets the exception
        // travel on.
        HEURfree(h, 1);
        throw;
    }
    return h;
}

// Accepts null. All ring slots are visited, although those the search never reached were never
// allocated. freePools is handed on to the node's release.
void HEURfree(MINLP_heuristic_record *h, int32_t freePools)
{
    if (h == nullptr) return;
    NODEfree(h->node, 1, freePools);
    freeDoubleArray(&h->current);
    for (int32_t s = 0; s < HEUR_RING_SIZE; ++s) freeDoubleArray(&h->ring[s]);
    freeDoubleArray(&h->conValues);
    freeDoubleArray(&h->resValues);
    freeRecord(&h);
}

// The node stays owned by the record and goes away with HEURfree.
MINLP_node *HEURgetNode(const MINLP_heuristic_record *h) { return h->node; }
int32_t HEURgetIteration(const MINLP_heuristic_record *h) { return h->iteration; }

// Changes the current ring slot in place, by exactly one unit in one integer variable. Returns 0
// without doing anything when there are no variables or no point has been rounded yet.
int32_t HEURflip(MINLP_heuristic_record *h, int32_t start)
{
    ZLV_context *ctx = h->ctx;
    const int32_t n = ctx->app_n;
    if (n <= 0 || h->ringPos < 0) return 0;
    double *rounded = h->ring[h->ringPos];
    NodeScratch<double> dist;
    NodeScratch<int32_t> order;
    allocDoubleArray(ctx, &dist.data, static_cast<uint64_t>(n));
    allocIntArray(ctx, &order.data, static_cast<uint64_t>(n));
    /* The distance to the neighbouring integer on the side the value leans
     * to (or the only side there is room on). */
    for (int32_t i = 0; i < n; ++i) {
        const double v = h->current[i], r = rounded[i];
        const double lo = ctx->app_xLoBnds[i], up = ctx->app_xUpBnds[i];
        // For a binary at 0.4 rounded to 0 there is no room below, so the distance is to 1, which
        // is 0.6. At 0.9 rounded to 1 there is no room above, and the distance to 0 is 0.9.
        if (lo > r - 1.0) dist[i] = std::fabs(v - (r + 1.0));
        else if (up < r + 1.0) dist[i] = std::fabs(v - (r - 1.0));
        else if (v >= r) dist[i] = std::fabs(v - (r + 1.0));
        else dist[i] = std::fabs(v - (r - 1.0));
        order[i] = i;
    }
    // order travels with the distances, so order[p] names the variable at sorted position p.
    // Continuous variables take up positions too and are skipped in the walk below.
    quickSortDoubleInt(dist.data, order.data, 0, n - 1);
    for (int32_t p = start < 0 ? 0 : start; p < n; ++p) {
        const int32_t i = order[p];
        if (!isIntegerVar(ctx, i)) continue;
        const double v = h->current[i], r = rounded[i];
        // A variable whose bounds leave no room for a full step on either side is passed over, so
        // fixed variables never flip.
        const bool below = ctx->app_xLoBnds[i] <= r - 1.0, above = ctx->app_xUpBnds[i] >= r + 1.0;
        // With room on both sides the flip goes towards the relaxation value: 1.6 rounded to 2
        // becomes 1, and 2.4 rounded to 2 becomes 3. With room on one side only, that side is
        // taken.
        if (below && (!above || v < r)) {
            rounded[i] = r - 1.0;
            return p + 1;
        }
        if (above && (!below || v >= r)) {
            rounded[i] = r + 1.0;
            return p + 1;
        }
    }
    return n;
}

int HEURrun(MINLP_heuristic_record *h, MINLP_solver_record *solver, MINLP_node *node, MINLP_linear_store *linStore,
            double *x, double *lambda, int evalStatus, double *obj, double *c, double *objGrad, double *jac,
            double *hess, double *hessVector, void *userParams, double *absFeasErr, double *relFeasErr,
            double *absOptErr, double *relOptErr)
{
    ZLV_context *ctx = h->ctx;
    const int32_t n = ctx->app_n;
    const bool lsq = ctx->isLsq && ctx->numRsds > 0;
    // States run on within one call until a case returns; the state kept in h decides where the
    // next call resumes.
    for (;;) {
        switch (h->state) {
        case 0:
            for (int32_t i = 0; i < n; ++i) h->current[i] = x[i];
            printMessage(ctx, "Zelvio searching for integer feasible point using heuristic\n");
            h->state = 1;
            break;
        case 1: {
            // After slot 99 the position wraps to 0 and the oldest rounded point is overwritten,
            // which bounds the memory for repeat detection.
            h->ringPos = (h->ringPos + 1) % HEUR_RING_SIZE;
            if (h->ring[h->ringPos] == nullptr)
                allocDoubleArray(ctx, &h->ring[h->ringPos], static_cast<uint64_t>(n > 0 ? n : 1));
            h->iteration++;
            double *rounded = h->ring[h->ringPos];
            roundNearest(ctx, h->current, rounded);
            if (h->iteration >= 2) {
                /* A rounded point seen before would repeat the same
                 * subproblem: move it off each earlier copy by one flip. */
                int32_t flipStart = 0;
                for (int32_t s = 0; s < HEUR_RING_SIZE; ++s) {
                    if (s == h->ringPos || h->ring[s] == nullptr) continue;
                    // Carrying flipStart forward makes a second flip in the same pass continue
                    // with later variables instead of undoing the first one.
                    if (sameIntegers(ctx, h->ring[s], rounded)) flipStart = HEURflip(h, flipStart);
                }
            }
            // The rounded point goes into x as well, because the evaluation, the feasibility test
            // and, on the short path, state 5 all read it from there.
            for (int32_t i = 0; i < n; ++i) x[i] = rounded[i];
            double *values = lsq ? h->resValues : h->conValues;
            if (callbackForFC(ctx, 1, x, lambda, &h->roundedObj, values, objGrad, jac, hess, hessVector, userParams) < 0)
                return fail(h);
            h->state = 2;
            break;
        }
        case 2: {
            double xErr = 0.0, cErr = 0.0;
            /* A least-squares model hands back residuals, not constraint
             * values: only the variable bounds can be judged here. */
            const int32_t m = lsq ? 0 : ctx->app_m;
            const double e = computeFeasError(ctx, n, m, x, ctx->app_xLoBnds, ctx->app_xUpBnds, h->conValues,
                                              ctx->app_cLoBnds, ctx->app_cUpBnds, &xErr, &cErr);
            if (h->debugOn && h->debugFile != nullptr) {
                fprintf(h->debugFile,
                        "Rounding heuristic solution computed a point where\n  f(x) = %24.16e, |c| = %16.8e\n",
                        h->roundedObj, e);
                fflush(h->debugFile);
            }
            // Good enough to skip the pulling subproblem. The optimality and relative errors set
            // here are placeholders, as no solve has produced them; state 6 passes the same
            // pointers to its solve.
            if (e <= 1e-4) {
                *absFeasErr = e;
                *absOptErr = 0.0;
                *relFeasErr = DBL_MAX;
                *relOptErr = DBL_MAX;
                NODEfreeSubproblem(node);
                h->state = 5;
            } else {
                h->state = 3;
            }
            break;
        }
        case 3: {
            if (MINLPcountSolve(solver, "Heuristic Subproblem") != 0) return fail(h);
            int built;
            // The pump takes precedence when both options are on. The MPEC form covers binaries
            // only, so one general integer variable rules it out, and with neither available the
            // heuristic fails.
            if (ctx->mip_heuristic_feaspump == 1)
                built = NODEinitFeasPump(ctx, linStore, solver->xLo, solver->xUp, h->current, h->ring[h->ringPos],
                                         node);
            else if (ctx->mip_heuristic_mpec == 1 && h->numIntVars == 0 && h->numBinVars > 0)
                built = NODEinitMPEC(ctx, linStore, solver->xLo, solver->xUp, node);
            else
                return fail(h);
            if (built != 1) return fail(h);
            h->state = 4;
            break;
        }
        case 4: {
            const int rc = MINLPsolveBookedNode(solver, node, x, lambda, evalStatus, obj, c, userParams, absFeasErr,
                                                relFeasErr, absOptErr, relOptErr);
            // Done before the return code is looked at, so even a failed solve moves the point
            // that the next iteration rounds.
            for (int32_t i = 0; i < n; ++i) h->current[i] = x[i];
            h->numFractional = MINLPcountFractionalIntVars(ctx, x);
            double measure = 0.0;
            if (ctx->mip_heuristic_feaspump == 1) {
                // In pump mode the objective serves as the distance from integrality, so a value
                // near 0 means the target has been reached.
                measure = std::fabs(*obj);
            } else if (ctx->mip_heuristic_mpec == 1) {
                for (int32_t i = 0; i < n; ++i)
                    if (varType(ctx, i) == 2) measure = std::max(measure, std::min(std::fabs(x[i]), std::fabs(1.0 - x[i])));
            }
            // Codes from -199 to 0 count as solved. Anything else gives up this iteration only,
            // with state 1 set for the next call.
            if (rc < -199 || rc > 0) {
                if (h->outLevel > 0)
                    printMessage(ctx, "   iter = %6d: Iinf = %6d, Infeasible\n", h->iteration, h->numFractional);
                NODEfreeSubproblem(node);
                h->state = 1;
                return -1;
            }
            if (measure <= 1e-4) {
                // Removes the remaining deviation of up to about 1e-4 before the integers are
                // fixed, and the node stores this cleaned point.
                roundNearest(ctx, h->current, x);
                NODEstoreRelaxation(x, node, *obj);
                NODEfreeSubproblem(node);
                h->state = 5;
                break;
            }
            if (h->outLevel > 0)
                printMessage(ctx, "   iter = %6d: Iinf = %6d, FeasError = %11.3e\n", h->iteration, h->numFractional,
                             std::max(*absFeasErr, measure));
            NODEfreeSubproblem(node);
            h->state = 1;
            return -1;
        }
        case 5: {
            if (MINLPcountSolve(solver, "Heuristic Fixed Int") != 0) return fail(h);
            NodeScratch<int32_t> ints;
            allocIntArray(ctx, &ints.data, static_cast<uint64_t>(n > 0 ? n : 1));
            // x holds rounded integers on both routes into this state, from state 2 or from state
            // 4.
            MINLProundIntegers(ctx, x, ints.data);
            NODEsetSubproblemReuse(node, 0);
            if (NODEinitAppFixedInt(ctx, linStore, solver->xLo, solver->xUp, ints.data, node) != 1) return fail(h);
            h->state = 6;
            break;
        }
        case 6: {
            const int rc = MINLPsolveBookedNode(solver, node, x, lambda, evalStatus, obj, c, userParams, absFeasErr,
                                                relFeasErr, absOptErr, relOptErr);
            NODEfreeSubproblem(node);
            // Codes below -499 end the heuristic for good, unlike the ones that follow, which only
            // cost an iteration.
            if (rc < -499) return fail(h);
            /* Limits and infeasibility, and a solve that has not finished
             * (a positive code), give no point this time. */
            if ((rc >= -499 && rc <= -403) || (rc >= -399 && rc <= -200) || rc > 0) {
                h->state = 1;
                return -1;
            }
            // What gets this far is -402 to -400 and -199 to 0, and both ranges are treated as a
            // usable point.
            if (h->outLevel > 0)
                printMessage(ctx, "*  iter = %6d: Iinf = %6d, FeasError = %11.3e, Obj = %11.3e\n", h->iteration,
                             h->numFractional, *absFeasErr, *obj);
            if (ctx->mip_heuristic_terminate == 1) {
                if (h->iteration == 1)
                    printMessage(ctx, "Zelvio found integer feasible point in 1 heuristic iteration\n");
                else
                    printMessage(ctx, "Zelvio found integer feasible point in %d heuristic iterations\n",
                                 h->iteration);
                h->state = 7;
            } else {
                // The search can go on after a success. If the point came straight from state 2,
                // current has not moved, so the next rounding repeats it and the ring comparison
                // forces a flip.
                h->state = 1;
            }
            return 0;
        }
        default:
            return -1;
        }
    }
}
