/*
 * presolveTighten.cpp -- bounds that the linear rows imply (operation kind
 * 9) and coefficient improvement of integer variables.
 *
 * A bound a row implies more tightly than the variable's own is kept as the
 * tight bound, and the presolved bound on that side is dropped for a
 * continuous variable: the row keeps the variable there, and the
 * algorithms see one bound fewer. An integer variable keeps the implied
 * bound instead. Postsolve moves a bound multiplier onto the row when the
 * variable ends up on the implied bound but away from its own.
 */
#include <algorithm>
#include <cmath>

#include "context/zlvMemory.h"
#include "context/zlvScopedArray.h"
#include "linalg/zlvVector.h"
#include "presolve/presolveReduce.h"
#include "presolve/presolveSupport.h"

namespace {

/* An activity as a finite part and the number of terms that are infinite. */
struct Activity {
    double finite = 0.0;
    int32_t infinite = 0;
};

/* The term of entry (j, a) at the tight bound that makes it smallest
 * (least) or largest; false when that bound is infinite. */
bool tightTerm(const ZLV_context *ctx, int32_t j, double a, bool least, double *term)
{
    const bool useLower = (a > 0.0) == least;
    const double b = useLower ? ctx->app_xLoTight[j] : ctx->app_xUpTight[j];
    if (useLower ? !presolveFiniteLower(ctx, b) : !presolveFiniteUpper(ctx, b)) return false;
    *term = a * b;
    return true;
}

void addTerm(Activity *act, bool finite, double term)
{
    if (finite) act->finite += term;
    else act->infinite++;
}

/* The activity without one term; false when it is infinite. */
bool without(const Activity &act, bool finite, double term, double *rest)
{
    if (act.infinite > (finite ? 0 : 1)) return false;
    *rest = finite ? act.finite - term : act.finite;
    return true;
}

void rowActivities(const ZLV_context *ctx, int32_t i, Activity *mn, Activity *mx)
{
    *mn = Activity{ctx->conConstant[i], 0};
    *mx = *mn;
    for (int64_t p = ctx->csrJacRowStart[i]; p < ctx->csrJacRowStart[i + 1]; ++p) {
        const int32_t j = ctx->csrJacVars[p];
        const double a = ctx->csrJacValues[p];
        if (a == 0.0) continue;
        double t = 0.0;
        const bool fmin = tightTerm(ctx, j, a, true, &t);
        addTerm(mn, fmin, t);
        const bool fmax = tightTerm(ctx, j, a, false, &t);
        addTerm(mx, fmax, t);
    }
}

/* Swaps the term of variable j in an activity from coefficient `from` to
 * `to`. */
void replaceTerm(const ZLV_context *ctx, int32_t j, double from, double to, bool least, Activity *act)
{
    double t = 0.0;
    if (tightTerm(ctx, j, from, least, &t)) act->finite -= t;
    else act->infinite--;
    const bool finite = tightTerm(ctx, j, to, least, &t);
    addTerm(act, finite, t);
}

/* Records a tightened side and relaxes the presolved bound on it. */
void recordBoundRelax(ZLV_context *ctx, ZLV_presolve_record *rec, int32_t j, int32_t side, int32_t i, double a)
{
    const double bound = side < 0 ? ctx->app_xLoTight[j] : ctx->app_xUpTight[j];
    const int32_t index = rec->numBoundRelaxes++;
    rec->boundRelaxes[index] = ZLV_presolve_bndrelax{j, side, i, a, bound};
    pushPresolveOp(rec->ops, ZLV_PRESOLVE_RELAX_BOUND, index, &rec->boundRelaxes[index]);
    const double inf = presolveInfinity(ctx);
    if (presolveRoundsVar(ctx, j)) {
        (side < 0 ? ctx->app_xLoPresolve[j] : ctx->app_xUpPresolve[j]) = bound;
    } else if (ctx->honorBnds == nullptr || ctx->honorBnds[j] != 1) {
        (side < 0 ? ctx->app_xLoPresolve[j] : ctx->app_xUpPresolve[j]) = side < 0 ? -inf : inf;
    }
}

/* Tightens entry p of row i from both finite sides of the row; returns the
 * number of changes, or -205 when the variable's tight bounds cross. */
int tightenEntry(ZLV_context *ctx, ZLV_presolve_record *rec, int32_t i, int64_t p, double cLo, double cUp,
                 Activity *mn, Activity *mx, int32_t limit)
{
    const int32_t j = ctx->csrJacVars[p];
    const double a = ctx->csrJacValues[p];
    if (closeRelative(a, 0.0, kPresolveZeroCoefTol) != 0 || std::fabs(a) < 1.0) return 0;
    double tMin = 0.0, tMax = 0.0, resMin = 0.0, resMax = 0.0;
    const bool fMin = tightTerm(ctx, j, a, true, &tMin), fMax = tightTerm(ctx, j, a, false, &tMax);
    if (!without(*mn, fMin, tMin, &resMin) || !without(*mx, fMax, tMax, &resMax)) return 0;
    int changes = 0, lastSide = 0;
    for (int s = 0; s < 2; ++s) {
        const bool fromUpper = s == 0;
        if (fromUpper ? !presolveFiniteUpper(ctx, cUp) : !presolveFiniteLower(ctx, cLo)) continue;
        if (rec->numBoundRelaxes >= limit) break;
        const double t = fromUpper ? (cUp - resMin) / a : (cLo - resMax) / a;
        const int side = tightenBoundFromRow(ctx, j, a, t, fromUpper == (a > 0.0));
        if (side == 0) continue;
        recordBoundRelax(ctx, rec, j, side, i, a);
        lastSide = side;
        ++changes;
        /* The new bound enters the activity it belongs to. */
        Activity *act = (side > 0) == (a > 0.0) ? mx : mn;
        const bool finite = (act == mn) ? fMin : fMax;
        const double old = (act == mn) ? tMin : tMax;
        if (finite) act->finite -= old;
        else act->infinite--;
        double now = 0.0;
        const bool nowFinite = tightTerm(ctx, j, a, act == mn, &now);
        addTerm(act, nowFinite, now);
    }
    double &lo = ctx->app_xLoTight[j];
    double &up = ctx->app_xUpTight[j];
    if (lastSide != 0 && lo > up) {
        if (closeRelative(lo, up, ctx->feastol) == 0) return reportCrossingBounds(ctx, rec, j, lo, up);
        if (lastSide > 0) up = lo;
        else lo = up;
    }
    return changes;
}

/* Position of each row-ordered entry in the user Jacobian (the row-ordered
 * copy is a stable sort of it by rows). */
void userPositions(ZLV_context *ctx, int64_t *pos)
{
    ZlvScopedInts fill;
    allocIntArray(ctx, &fill.p, presolveCount(ctx->app_m));
    std::fill(fill.p, fill.p + std::max(ctx->app_m, 1), 0);
    for (int64_t e = 0; e < ctx->app_nnzJ; ++e) {
        const int32_t i = ctx->app_jacIndexCons[e];
        pos[ctx->csrJacRowStart[i] + fill.p[i]++] = e;
    }
}

} // namespace

int tightenBoundFromRow(ZLV_context *ctx, int32_t j, double a, double t, bool upper)
{
    if (!(std::fabs(a) >= 1.0)) return 0;
    const bool rounds = presolveRoundsVar(ctx, j);
    if (upper) {
        if (rounds) t = std::floor(t + kPresolveTightenMargin);
        if (!(ctx->app_xUpTight[j] > t + kPresolveTightenMargin)) return 0;
        ctx->app_xUpTight[j] = t;
        return 1;
    }
    if (rounds) t = std::ceil(t - kPresolveTightenMargin);
    if (!(ctx->app_xLoTight[j] < t - kPresolveTightenMargin)) return 0;
    ctx->app_xLoTight[j] = t;
    return -1;
}

int tightenBoundsFromRows(ZLV_context *ctx, ZLV_presolve_record *rec, const double *cLoTight, const double *cUpTight)
{
    if (ctx->app_m == 0 || rec == nullptr || rec->boundRelaxes == nullptr) return 0;
    const int32_t limit = 2 * ctx->app_n;
    int changes = 0;
    for (int32_t i = 0; i < ctx->app_m && rec->numBoundRelaxes < limit; ++i) {
        if (ctx->app_conType[i] != 1 || ctx->conRemoved[i] != 0) continue;
        Activity mn, mx;
        rowActivities(ctx, i, &mn, &mx);
        for (int64_t p = ctx->csrJacRowStart[i]; p < ctx->csrJacRowStart[i + 1]; ++p) {
            const int code = tightenEntry(ctx, rec, i, p, cLoTight[i], cUpTight[i], &mn, &mx, limit);
            if (code < 0) return code;
            changes += code;
        }
    }
    return changes;
}

int improveCoefficient(double a, double lo, double up, double maxRest, double rhs, double tol, double *newA,
                       double *newRhs)
{
    if (a > tol && std::isfinite(up)) {
        const double d = rhs - (up - 1.0) * a - maxRest;
        if (d < tol) return 0;
        *newA = a - d;
        *newRhs = rhs - up * d;
        return 1;
    }
    if (a < -tol && std::isfinite(lo)) {
        const double d = rhs - (1.0 + lo) * a - maxRest;
        if (d < tol) return 0;
        *newA = a + d;
        *newRhs = rhs + lo * d;
        return 1;
    }
    return 0;
}

void pushCoefImprovement(ZLV_presolve_record *rec, int32_t elem, double coefChange, double upChange, double loChange)
{
    rec->coefImprovements[rec->numCoefImprovements++] = ZLV_presolve_coefimp{elem, coefChange, upChange, loChange};
}

int improveCoefficients(ZLV_context *ctx, ZLV_presolve_record *rec, double *effLo, double *effUp)
{
    if (rec == nullptr || rec->coefImprovements == nullptr || ctx->app_nnzJ <= 0) return 0;
    bool anyInteger = false;
    for (int32_t j = 0; j < ctx->app_n && !anyInteger; ++j) anyInteger = presolveRoundsVar(ctx, j);
    if (!anyInteger) return 0;
    ZlvScopedLongs pos;
    allocInt64Array(ctx, &pos.p, presolveCount(ctx->app_nnzJ));
    userPositions(ctx, pos.p);
    const double tol = ctx->presolve_tol;
    const int before = rec->numCoefImprovements;
    for (int32_t i = 0; i < ctx->app_m; ++i) {
        const int32_t cls = ctx->app_cBndClass[i];
        if (ctx->app_conType[i] != 1 || ctx->conRemoved[i] != 0 || cls == 3 || cls == 4) continue;
        Activity mn, mx;
        rowActivities(ctx, i, &mn, &mx);
        for (int64_t p = ctx->csrJacRowStart[i]; p < ctx->csrJacRowStart[i + 1]; ++p) {
            const int32_t j = ctx->csrJacVars[p];
            const double a0 = ctx->csrJacValues[p];
            if (!presolveRoundsVar(ctx, j) || a0 == 0.0) continue;
            const double lo = presolveFiniteLower(ctx, ctx->app_xLoTight[j]) ? ctx->app_xLoTight[j] : -INFINITY;
            const double up = presolveFiniteUpper(ctx, ctx->app_xUpTight[j]) ? ctx->app_xUpTight[j] : INFINITY;
            double tMin = 0.0, tMax = 0.0, restMax = 0.0, restMin = 0.0, na = a0, rhs = 0.0;
            const bool fMin = tightTerm(ctx, j, a0, true, &tMin), fMax = tightTerm(ctx, j, a0, false, &tMax);
            const bool hasRestMax = without(mx, fMax, tMax, &restMax);
            const bool hasRestMin = without(mn, fMin, tMin, &restMin);
            const double up0 = effUp[i], lo0 = effLo[i];
            double a = a0;
            /* The upper side as it stands, then the lower side negated. */
            if (presolveFiniteUpper(ctx, effUp[i]) && hasRestMax &&
                improveCoefficient(a, lo, up, restMax, effUp[i], tol, &na, &rhs) != 0) {
                a = na;
                effUp[i] = rhs;
            }
            if (presolveFiniteLower(ctx, effLo[i]) && hasRestMin &&
                improveCoefficient(-a, lo, up, -restMin, -effLo[i], tol, &na, &rhs) != 0) {
                a = -na;
                effLo[i] = -rhs;
            }
            if (a == a0) continue;
            pushCoefImprovement(rec, static_cast<int32_t>(pos.p[p]), a0 - a, up0 - effUp[i], lo0 - effLo[i]);
            /* The row's activities follow the new coefficient; the user's
             * Jacobian stays as it is (the transforms apply the change). */
            replaceTerm(ctx, j, a0, a, true, &mn);
            replaceTerm(ctx, j, a0, a, false, &mx);
        }
    }
    return rec->numCoefImprovements - before;
}
