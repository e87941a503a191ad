/*
 * minlpLiftProject.cpp -- lift-and-project cuts: the cut-generating LP of
 * each candidate (up to three rounds, the later ones with outer
 * approximations of the convex nonlinear rows at the two term points) and
 * the run over the candidates.
 */
#include "minlp/minlpLiftProject.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <exception>
#include <vector>

#include "context/zlvMemory.h"
#include "context/zlvTimers.h"
#include "eval/zlvEvalDispatch.h"
#include "eval/zlvFiniteDiff.h"
#include "linalg/zlvVector.h"
#include "lpsolver/clpBridge.h"
#include "minlp/minlpNlpCuts.h"
#include "minlp/minlpNlpCutsLayout.h"
#include "presolve/presolveDriver.h"

using zlvclp::Clp_Simplex;

namespace {

constexpr double kEps = 2.220446049250313e-16;
constexpr double kInf = 1e30;         /* beyond Clp's infinity */
constexpr double kNearBound = 0.01;
/* A weight this close to 0 or 1 leaves a term point undefined. */
constexpr double kLambdaGuard = 1e-9;

/* Rows of the cut-generating LP, by rows (the LP solver gets them by
 * columns at the load and by rows when added). Columns: y_0 .. y_{n-1},
 * lambda (n), t (n + 1). */
struct LpRows {
    std::vector<int> start{0};
    std::vector<int> cols;
    std::vector<double> vals;
    std::vector<double> lower, upper;
    int count() const { return static_cast<int>(lower.size()); }
    void add(const std::vector<std::pair<int, double>> &entries, double lo, double up)
    {
        for (const auto &e : entries) {
            if (e.second == 0.0) continue;
            cols.push_back(e.first);
            vals.push_back(e.second);
        }
        start.push_back(static_cast<int>(cols.size()));
        lower.push_back(lo);
        upper.push_back(up);
    }
    double coef(int r, int col) const
    {
        for (int k = start[r]; k < start[r + 1]; ++k)
            if (cols[k] == col) return vals[k];
        return 0.0;
    }
};

/* The bound a variable with flag 0 is held at, and the sign that turns it
 * into a nonnegative distance from that bound (+1 lower, -1 upper). */
void heldBound(const ZLV_context *ctx, int32_t i, double x, double *bound, double *sign)
{
    const double lo = ctx->pre_xLoBnds[i], up = ctx->pre_xUpBnds[i];
    if (nlpCutsFiniteLower(ctx, lo) && std::fabs(x - lo) <= kNearBound) {
        *bound = lo;
        *sign = 1.0;
    } else {
        *bound = up;
        *sign = -1.0;
    }
}

/* One polyhedron row sum_i c_i x_i >= b (c over the internal variables, as
 * entries) becomes its even and odd LP rows. */
void addPair(const ZLV_context *ctx, LpRows *rows, const std::vector<std::pair<int, double>> &c, double b,
             double cx, const double *xStar, const int32_t *varFlags, bool equality, int32_t n)
{
    std::vector<std::pair<int, double>> even, odd;
    double lamEven = -b, lamOdd = b;
    for (const auto &e : c) {
        const int i = e.first;
        if (varFlags[i] == 0) {
            double bound = 0.0, sign = 1.0;
            heldBound(ctx, i, xStar[i], &bound, &sign);
            lamEven += e.second * bound;
            lamOdd -= e.second * bound;
            even.push_back({i, sign * e.second});
            odd.push_back({i, -sign * e.second});
        } else {
            even.push_back({i, e.second});
            odd.push_back({i, -e.second});
        }
    }
    even.push_back({n, lamEven});
    odd.push_back({n, lamOdd});
    const double oddLower = b - cx;
    if (equality) {
        rows->add(even, 0.0, 0.0);
        rows->add(odd, oddLower, oddLower);
    } else {
        even.push_back({n + 1, 1.0});
        odd.push_back({n + 1, 1.0});
        rows->add(even, 0.0, kInf);
        rows->add(odd, oddLower, kInf);
    }
}

/* Internal Jacobian by constraints (entries of pre_jac). */
struct JacRows {
    std::vector<int64_t> start;
    std::vector<int64_t> entry;
    explicit JacRows(const ZLV_context *ctx) : start(static_cast<size_t>(ctx->pre_m) + 1, 0)
    {
        for (int64_t k = 0; k < ctx->pre_nnzJ; ++k) start[static_cast<size_t>(ctx->pre_jacIndexCons[k]) + 1]++;
        for (int32_t i = 0; i < ctx->pre_m; ++i) start[i + 1] += start[i];
        entry.resize(static_cast<size_t>(start[ctx->pre_m]));
        std::vector<int64_t> fill(start.begin(), start.end() - 1);
        for (int64_t k = 0; k < ctx->pre_nnzJ; ++k) entry[fill[ctx->pre_jacIndexCons[k]]++] = k;
    }
};

/* Row bounds of an internal constraint in the barrier problem's terms. */
void conBounds(const ZLV_context *ctx, int32_t con, double *lo, double *up)
{
    const int32_t r = ctx->bar.barRowOfCon != nullptr ? ctx->bar.barRowOfCon[con] : -1;
    if (r >= 0 && r < ctx->bar.barFirstFixedRow && ctx->bar.barRowLo != nullptr) {
        *lo = ctx->bar.barRowLo[r];
        *up = ctx->bar.barRowUp[r];
    } else {
        *lo = ctx->pre_cLoBnds[con];
        *up = ctx->pre_cUpBnds[con];
    }
}

/* The initial LP: the disjunction, the active linear rows, the bounds of
 * the variables not held at a bound. */
void buildInitialRows(ZLV_context *ctx, int32_t j, double pi0, const double *xStar, const double *cStar,
                      const int32_t *varFlags, const int32_t *conFlags, LpRows *rows)
{
    const int32_t n = ctx->pre_n;
    rows->add({{j, -1.0}, {n, pi0}}, 0.0, kInf);
    rows->add({{j, -1.0}, {n, pi0 + 1.0}}, (pi0 + 1.0) - xStar[j], kInf);

    const JacRows jr(ctx);
    std::vector<std::pair<int, double>> c;
    for (int32_t con = 0; con < ctx->pre_m; ++con) {
        if (conFlags[con] != 1 || !nlpCutsConLinear(ctx, con)) continue;
        double lo = 0.0, up = 0.0;
        conBounds(ctx, con, &lo, &up);
        const bool hasLo = nlpCutsFiniteLower(ctx, lo), hasUp = nlpCutsFiniteUpper(ctx, up);
        if (!hasLo && !hasUp) continue;
        /* A row with two finite bounds enters as an equality only when the
         * bounds agree: fixing a range row at one side would cut off the
         * points inside the range. */
        const bool equality = hasLo && hasUp && closeRelative(lo, up, kEps);
        const double s = hasLo ? 1.0 : -1.0;
        c.clear();
        double ax = 0.0;
        for (int64_t k = jr.start[con]; k < jr.start[con + 1]; ++k) {
            const int64_t e = jr.entry[k];
            const int32_t i = ctx->pre_jacIndexVars[e];
            c.push_back({i, s * ctx->pre_jac[e]});
        }
        /* The row's value at x* with its constant: the constraint value. */
        ax = s * cStar[con];
        addPair(ctx, rows, c, hasLo ? lo : -up, ax, xStar, varFlags, equality, n);
    }
    for (int32_t i = 0; i < n; ++i) {
        if (varFlags[i] != 1 && varFlags[i] != 2) continue;
        const double lo = ctx->pre_xLoBnds[i], up = ctx->pre_xUpBnds[i];
        if (nlpCutsFiniteLower(ctx, lo)) addPair(ctx, rows, {{i, 1.0}}, lo, xStar[i], xStar, varFlags, false, n);
        if (nlpCutsFiniteUpper(ctx, up)) addPair(ctx, rows, {{i, -1.0}}, -up, -xStar[i], xStar, varFlags, false, n);
    }
}

/* Evaluates the model at an internal point (values and first derivatives
 * into the instance's arrays, mapped to the internal problem). 1 on
 * success. */
int evaluateAt(ZLV_context *ctx, const double *point)
{
    const int32_t state = ctx->solveState;
    std::memcpy(ctx->pre_x, point, sizeof(double) * static_cast<size_t>(ctx->pre_n));
    undoPresolve(ctx, ctx->presolveRecord);
    /* The presolve map takes the derivatives over only while the instance
     * is evaluating. Finite-difference derivatives come through the same
     * door as in the interior-point run. */
    ctx->solveState = ZLV_STATE_EVALUATING;
    int ok = callbackForFC(ctx, 1, ctx->app_x, nullptr, &ctx->app_obj, ctx->app_c, nullptr, nullptr, nullptr, nullptr,
                           ctx->userParams) >= 0;
    if (ok)
        ok = evaluateGA(ctx, ctx->app_x, nullptr, &ctx->app_obj, ctx->app_c, ctx->app_objGrad, ctx->app_jac, nullptr,
                        nullptr, nullptr, nullptr, nullptr, ctx->userParams) == 0;
    applyPresolve(ctx, ctx->presolveRecord);
    ctx->solveState = state;
    return ok ? 1 : 0;
}

/* Evaluates at p, and once more at p projected onto the variable bounds
 * when that fails. 1 on success. */
int evaluateOrProject(ZLV_context *ctx, double *p)
{
    const int32_t code = ctx->returnCode;
    if (evaluateAt(ctx, p)) return 1;
    ctx->returnCode = code;
    for (int32_t i = 0; i < ctx->pre_n; ++i) p[i] = std::min(std::max(p[i], ctx->pre_xLoBnds[i]), ctx->pre_xUpBnds[i]);
    const int ok = evaluateAt(ctx, p);
    ctx->returnCode = code;
    return ok;
}

/* One outer-approximation row of constraint con at the point p (evaluated:
 * pre_c and pre_jac hold its values), even (term 1) or odd (term 2). */
void addOuterRow(ZLV_context *ctx, const JacRows &jr, int32_t con, const double *p, const double *xStar,
                 const int32_t *varFlags, bool odd, LpRows *rows)
{
    const int32_t n = ctx->pre_n;
    double lo = 0.0, up = 0.0;
    conBounds(ctx, con, &lo, &up);
    const bool hasLo = nlpCutsFiniteLower(ctx, lo);
    const double s = hasLo ? 1.0 : -1.0;
    const double b = hasLo ? lo : -up;
    const double g = s * ctx->pre_c[con];
    double gradDotP = 0.0, gradDotStar = 0.0, held = 0.0;
    std::vector<std::pair<int, double>> e;
    for (int64_t k = jr.start[con]; k < jr.start[con + 1]; ++k) {
        const int64_t q = jr.entry[k];
        const int32_t i = ctx->pre_jacIndexVars[q];
        const double v = s * ctx->pre_jac[q];
        if (varFlags[i] == 0) {
            double bound = 0.0, sign = 1.0;
            heldBound(ctx, i, xStar[i], &bound, &sign);
            held += v * bound;
            e.push_back({i, odd ? -sign * v : sign * v});
            if (odd) {
                gradDotP += v * p[i];
                gradDotStar += v * xStar[i];
            }
        } else {
            e.push_back({i, odd ? -v : v});
            gradDotP += v * p[i];
            gradDotStar += v * xStar[i];
        }
    }
    const double constant = g - b - gradDotP;
    if (!odd) {
        e.push_back({n, constant + held});
        e.push_back({n + 1, 1.0});
        rows->add(e, 0.0, kInf);
    } else {
        e.push_back({n, -constant - held});
        e.push_back({n + 1, 1.0});
        rows->add(e, b - g + gradDotP - gradDotStar, kInf);
    }
}

/* The cut of the current LP solution into the instance's store. */
void storeCut(ZLV_context *ctx, const double *alpha, double beta)
{
    const int32_t appN = std::max(ctx->app_n, 1);
    double *row = nullptr;
    struct Release {
        double **p;
        ~Release() { freeDoubleArray(p); }
    } release{&row};
    allocDoubleArray(ctx, &row, static_cast<uint64_t>(ctx->pre_n) + 1);
    std::memcpy(row, alpha, sizeof(double) * static_cast<size_t>(ctx->pre_n));
    CUTSdropTinyCoefs(ctx, row);
    CUTSscatterToUserVars(ctx, row, ctx->liftProjectCoefs + static_cast<int64_t>(ctx->numLiftProjectCuts) * appN);
    ctx->liftProjectRhs[ctx->numLiftProjectCuts] = beta;
    ctx->numLiftProjectCuts++;
}

void setControls(ZLV_context *ctx, Clp_Simplex *model)
{
    const double limit = std::min(ctx->maxtime_real, ctx->maxtimecpu);
    const double used = ctx->timers != nullptr ? elapsedCpuTime(ctx->timers, 0) : 0.0;
    zlvclp::Clp_setMaximumSeconds(model, std::max(0.01, limit - used));
    zlvclp::Clp_setLogLevel(model, -1);
    zlvclp::Clp_setPrimalTolerance(model, 1e-12);
    zlvclp::Clp_setDualTolerance(model, 1e-12);
}

} // namespace

int32_t CUTSliftProjectTermPoints(int32_t n, const double *xStar, const double *y, double lambda, double *x0,
                                  double *x1)
{
    if (!(lambda > kLambdaGuard && 1.0 - lambda > kLambdaGuard)) return 0;
    for (int32_t i = 0; i < n; ++i) {
        x0[i] = y[i] / lambda;
        x1[i] = (xStar[i] - y[i]) / (1.0 - lambda);
    }
    return 1;
}

int32_t CUTSliftProjectInitialRows(ZLV_context *ctx, const int32_t *varFlags, const int32_t *conFlags)
{
    int32_t rows = 2;
    for (int32_t con = 0; con < ctx->pre_m; ++con) {
        if (conFlags[con] != 1 || !nlpCutsConLinear(ctx, con)) continue;
        double lo = 0.0, up = 0.0;
        conBounds(ctx, con, &lo, &up);
        if (nlpCutsFiniteLower(ctx, lo) || nlpCutsFiniteUpper(ctx, up)) rows += 2;
    }
    for (int32_t i = 0; i < ctx->pre_n; ++i) {
        if (varFlags[i] != 1 && varFlags[i] != 2) continue;
        if (nlpCutsFiniteLower(ctx, ctx->pre_xLoBnds[i])) rows += 2;
        if (nlpCutsFiniteUpper(ctx, ctx->pre_xUpBnds[i])) rows += 2;
    }
    return rows;
}

int32_t CUTSsolveLiftProjectLP(ZLV_context *ctx, int32_t j, double pi0, const double *xStar, const double *cStar,
                               const int32_t *types, const int32_t *varFlags, int32_t *warmStatuses,
                               const int32_t *conFlags)
{
    const int32_t n = ctx->pre_n;
    LpRows rows;
    buildInitialRows(ctx, j, pi0, xStar, cStar, varFlags, conFlags, &rows);
    const int initialRows = rows.count();

    std::vector<int> outer;
    for (int32_t con = 0; con < ctx->pre_m; ++con)
        if (conFlags[con] == 2 && !nlpCutsConLinear(ctx, con)) outer.push_back(con);

    /* Columns: y free (held at 0 for flag 0), lambda and t nonnegative,
     * objective t. The matrix by columns. */
    const int cols = n + 2;
    std::vector<double> colLo(static_cast<size_t>(cols)), colUp(static_cast<size_t>(cols)),
        obj(static_cast<size_t>(cols), 0.0);
    for (int32_t i = 0; i < n; ++i) {
        colLo[i] = varFlags[i] == 0 ? 0.0 : -kInf;
        colUp[i] = varFlags[i] == 0 ? 0.0 : kInf;
    }
    colLo[n] = 0.0;
    colUp[n] = kInf;
    colLo[n + 1] = 0.0;
    colUp[n + 1] = kInf;
    obj[n + 1] = 1.0;
    std::vector<int> cstart(static_cast<size_t>(cols) + 1, 0), cindex(rows.cols.size());
    std::vector<double> cvalue(rows.cols.size());
    for (int c : rows.cols) cstart[static_cast<size_t>(c) + 1]++;
    for (int c = 0; c < cols; ++c) cstart[c + 1] += cstart[c];
    {
        std::vector<int> fill(cstart.begin(), cstart.end() - 1);
        for (int r = 0; r < initialRows; ++r)
            for (int k = rows.start[r]; k < rows.start[r + 1]; ++k) {
                const int at = fill[rows.cols[k]]++;
                cindex[at] = r;
                cvalue[at] = rows.vals[k];
            }
    }

    Clp_Simplex *model = zlvclp::Clp_newModel();
    if (model == nullptr) return 1;
    struct ReleaseModel {
        Clp_Simplex *m;
        ~ReleaseModel() { zlvclp::Clp_deleteModel(m); }
    } releaseModel{model};
    if (zlvclp::Clp_loadProblem(model, cols, initialRows, cstart.data(), cindex.data(), cvalue.data(),
                                colLo.data(), colUp.data(), obj.data(), rows.lower.data(), rows.upper.data()) != 0)
        return 1;

    std::vector<double> alpha(static_cast<size_t>(n)), gamma(static_cast<size_t>(n)), x0(static_cast<size_t>(n)),
        x1(static_cast<size_t>(n));
    double previous = 0.0;
    const JacRows jr(ctx);
    for (int round = 1; round <= 3; ++round) {
        setControls(ctx, model);
        int status;
        if (round == 1) {
            for (int r = 0; r < initialRows; ++r)
                if (warmStatuses[r] != 0) zlvclp::Clp_setRowStatus(model, r, warmStatuses[r]);
            status = zlvclp::Clp_initialDualSolve(model);
        } else {
            status = zlvclp::Clp_dual(model, 0);
        }
        if (status != 0) return 1;
        const double objective = zlvclp::Clp_objectiveValue(model);
        const double improvement = round == 1 ? HUGE_VAL : objective - previous;
        previous = objective;
        const double *primal = zlvclp::Clp_primalColumnSolution(model);
        const double *pi = zlvclp::Clp_dualRowSolution(model);

        /* The cut from the duals: alpha and beta from the odd rows (the
         * second term), gamma from the even rows past the disjunction. */
        std::fill(alpha.begin(), alpha.end(), 0.0);
        std::fill(gamma.begin(), gamma.end(), 0.0);
        double beta = 0.0;
        for (int r = 0; r < rows.count(); ++r) {
            const bool oddRow = (r % 2) == 1;
            if (!oddRow && r < 2) continue;
            for (int k = rows.start[r]; k < rows.start[r + 1]; ++k) {
                const int c = rows.cols[k];
                if (c < n) {
                    if (oddRow) alpha[c] += pi[r] * rows.vals[k];
                    else gamma[c] -= pi[r] * rows.vals[k];
                } else if (c == n && oddRow) {
                    beta -= pi[r] * rows.vals[k];
                }
            }
        }
        for (int32_t i = 0; i < n; ++i)
            if (varFlags[i] == 0) alpha[i] = std::min(gamma[i], alpha[i]);
        const double p0 = pi[0], p1 = pi[1];
        if (p0 + p1 > 1e-8) {
            for (int32_t k = 0; k < n; ++k) {
                if (k == j || (types[k] != 1 && types[k] != 2)) continue;
                if (std::fabs(p0 + p1) <= 1.4901161193847656e-08) continue;
                const double m = (alpha[k] - gamma[k]) / (p0 + p1);
                alpha[k] = std::max(gamma[k] + std::floor(m) * p0, alpha[k] - std::ceil(m) * p1);
            }
        }
        for (int32_t i = 0; i < n; ++i) {
            if (varFlags[i] != 0) continue;
            const double lo = ctx->pre_xLoBnds[i], up = ctx->pre_xUpBnds[i];
            if (nlpCutsFiniteLower(ctx, lo) && std::fabs(xStar[i] - lo) <= kNearBound) {
                beta += alpha[i] * lo;
            } else if (std::fabs(xStar[i] - up) <= kNearBound) {
                beta -= alpha[i] * up;
                alpha[i] = -alpha[i];
            }
        }

        if (round > 2 || improvement < 0.001 || outer.empty()) {
            storeCut(ctx, alpha.data(), beta);
            return 0;
        }

        /* The term points; a weight at 0 or 1 leaves one of them undefined,
         * and the candidate gives no cut. */
        if (!CUTSliftProjectTermPoints(n, xStar, primal, primal[n], x0.data(), x1.data())) return 0;
        if (round == 1)
            for (int r = 0; r < initialRows; ++r) warmStatuses[r] = zlvclp::Clp_getRowStatus(model, r);

        /* A term point the model cannot be evaluated at, even projected
         * onto the bounds, ends the rounds with the cut of this solve. */
        LpRows added;
        LpRows evenRows, oddRows;
        if (!evaluateOrProject(ctx, x0.data())) {
            storeCut(ctx, alpha.data(), beta);
            return 0;
        }
        for (int con : outer) addOuterRow(ctx, jr, con, x0.data(), xStar, varFlags, false, &evenRows);
        if (!evaluateOrProject(ctx, x1.data())) {
            storeCut(ctx, alpha.data(), beta);
            return 0;
        }
        for (int con : outer) addOuterRow(ctx, jr, con, x1.data(), xStar, varFlags, true, &oddRows);
        for (size_t q = 0; q < outer.size(); ++q) {
            for (const LpRows *src : {&evenRows, &oddRows}) {
                const int r = static_cast<int>(q);
                std::vector<std::pair<int, double>> e;
                for (int k = src->start[r]; k < src->start[r + 1]; ++k) e.push_back({src->cols[k], src->vals[k]});
                added.add(e, src->lower[r], src->upper[r]);
                rows.add(e, src->lower[r], src->upper[r]);
            }
        }
        zlvclp::Clp_addRows(model, added.count(), added.lower.data(), added.upper.data(), added.start.data(),
                            added.cols.data(), added.vals.data());
    }
    return 0;
}

int32_t CUTScomputeLiftProject(ZLV_context *ctx)
{
    if (CUTSnlpProblemNotHandled(ctx)) return -3;
    for (int32_t i = 0; i < ctx->app_n; ++i)
        if (ctx->varRemoved != nullptr && ctx->varRemoved[i] != 0 &&
            (ctx->varRemovedReason == nullptr || (ctx->varRemovedReason[i] != 5 && ctx->varRemovedReason[i] != 9)))
            return -3;

    const int32_t n = ctx->pre_n, m = ctx->pre_m;
    const NlpCutLayout lay(ctx);
    /* The evaluation state the term points overwrite, restored at the end. */
    auto copyOf = [](const double *p, int64_t count) {
        return p != nullptr && count > 0 ? std::vector<double>(p, p + count) : std::vector<double>();
    };
    std::vector<double> savedX = copyOf(ctx->app_x, ctx->app_n), savedC = copyOf(ctx->app_c, ctx->app_m),
                        savedGrad = copyOf(ctx->app_objGrad, ctx->app_n), savedJac = copyOf(ctx->app_jac, ctx->app_nnzJ),
                        savedPreX = copyOf(ctx->pre_x, n);
    const double savedObj = ctx->app_obj;
    bool evaluated = false;
    struct Restore {
        ZLV_context *ctx;
        std::vector<double> *x, *c, *g, *j, *px;
        double obj;
        bool *evaluated;
        ~Restore() noexcept(false)
        {
            if (!*evaluated) return;
            if (!x->empty()) std::copy(x->begin(), x->end(), ctx->app_x);
            if (!c->empty()) std::copy(c->begin(), c->end(), ctx->app_c);
            if (!g->empty()) std::copy(g->begin(), g->end(), ctx->app_objGrad);
            if (!j->empty()) std::copy(j->begin(), j->end(), ctx->app_jac);
            ctx->app_obj = obj;
            const int32_t state = ctx->solveState;
            ctx->solveState = ZLV_STATE_EVALUATING;
            /* While a failure travels to the public entry, a second one in
             * the map must not end the process; otherwise it travels on. */
            if (std::uncaught_exceptions() > 0) {
                try {
                    applyPresolve(ctx, ctx->presolveRecord);
                } catch (...) {
                }
            } else {
                applyPresolve(ctx, ctx->presolveRecord);
            }
            ctx->solveState = state;
            if (!px->empty()) std::copy(px->begin(), px->end(), ctx->pre_x);
        }
    } restore{ctx, &savedX, &savedC, &savedGrad, &savedJac, &savedPreX, savedObj, &evaluated};

    if (ctx->xScaleFactors != nullptr || ctx->xScaleCenters != nullptr) return -1;
    std::vector<int32_t> types(static_cast<size_t>(n) + 1), candidates(static_cast<size_t>(n) + 1);
    const int32_t numCandidates = CUTSfindNlpCandidates(ctx, types.data(), candidates.data());
    if (numCandidates == 0) return -1;

    std::vector<int32_t> marks(static_cast<size_t>(lay.R) + 1), conFlags(static_cast<size_t>(m) + 1, 0);
    CUTSclassifyActiveRows(ctx, marks.data(), nullptr, 1);
    bool anyFlag = false;
    for (int32_t con = 0; con < m && ctx->bar.barRowOfCon != nullptr; ++con) {
        const int32_t r = ctx->bar.barRowOfCon[con];
        if (r >= 0 && r < ctx->bar.barFirstFixedRow) conFlags[con] = marks[r];
        anyFlag = anyFlag || conFlags[con] == 1 || conFlags[con] == 2;
    }
    if (!anyFlag) return 1;

    const double *z = ctx->barPrimalWork;
    std::vector<double> xStar(z, z + n);
    std::vector<int32_t> varFlags(static_cast<size_t>(n) + 1, 0);
    for (int32_t i = 0; i < n; ++i) {
        if (candidates[i]) varFlags[i] = 1;
        else if (std::fabs(xStar[i] - ctx->pre_xLoBnds[i]) > kNearBound &&
                 std::fabs(xStar[i] - ctx->pre_xUpBnds[i]) > kNearBound)
            varFlags[i] = 2;
    }

    const int32_t appN = std::max(ctx->app_n, 1);
    allocDoubleArray(ctx, &ctx->liftProjectCoefs, static_cast<uint64_t>(numCandidates) * appN);
    allocDoubleArray(ctx, &ctx->liftProjectRhs, static_cast<uint64_t>(numCandidates));
    ctx->numLiftProjectCuts = 0;

    /* The constraint values and Jacobian at x* itself: what the instance
     * holds after the run may belong to the last trial point. */
    evaluated = true;
    const int32_t code = ctx->returnCode;
    if (!evaluateAt(ctx, xStar.data())) {
        ctx->returnCode = code;
        return 1;
    }
    std::vector<double> cStar(ctx->pre_c, ctx->pre_c + m);
    std::vector<int32_t> warm(static_cast<size_t>(CUTSliftProjectInitialRows(ctx, varFlags.data(), conFlags.data())),
                              0);

    int32_t result = 0;
    for (int32_t j = 0; j < n; ++j) {
        if (!candidates[j]) continue;
        const double pi0 = types[j] == 2 ? 0.0 : std::floor(xStar[j]);
        result = CUTSsolveLiftProjectLP(ctx, j, pi0, xStar.data(), cStar.data(), types.data(), varFlags.data(),
                                        warm.data(), conFlags.data());
        if (result == 1) break;
    }
    return result;
}
