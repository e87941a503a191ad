/*
 * nlSlp.cpp -- one of the nonlinear component's two local solvers:
 * successive linear programming with a trust region.
 *
 * At the current point x each iteration solves, with Clp, the linear
 * program
 *     min  g'd + mu * sum_i w_i (p_i + q_i)
 *     lo_i - r_i(x) <= J_i d + p_i - q_i <= up_i - r_i(x),   p, q >= 0
 *     max(lb - x, -D s) <= d <= min(ub - x, D s)
 * where g is the objective's gradient, J the rows' Jacobian, D the trust
 * radius and s the columns' own step bounds. The elastic columns p and q
 * keep the program feasible; the step is taken when the l1 merit
 * f + mu * violation falls by at least a tenth of what the program
 * predicted, and the radius grows or shrinks with that agreement. The
 * penalty mu rises while the program keeps rows violated that it could
 * satisfy. Once the program has found the active rows, a Newton step on
 * them (with the exact sparse Hessian of the Lagrangian, its KKT system
 * solved by sparse LU) takes over, stopped at the
 * first inactive row it would cross and shortened along its direction at
 * feasible points; one that fails after carrying free columns past their
 * bounds is tried again with them on those bounds. The solve ends when the predicted gain is negligible at
 * a radius of at least one, when the radius has collapsed, or, locally
 * infeasible, when no linearised step lowers the violation of an
 * infeasible point. A feasible end is a solution only where the
 * first-order conditions hold, the projected gradient of the Lagrangian
 * within max(ctol, atol) relative (firstOrderError); short of them the run
 * goes on with the determined columns following their rows (follow_), as
 * it does when their step bounds leave it crawling, and stops unfinished
 * when it stalls again.
 *
 * The events it fires and their order are stated in qvrx.h. The choice
 * of the local solver for each run (this method or libzelvio1310,
 * nonlinear/nlZelvioBridge.cpp), the multistart pool and the entry are
 * nonlinear/nlSolve.cpp's; a problem with integer columns is searched by
 * nonlinear/nlTree.cpp, whose nodes are runs of the local solver.
 */
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "lp/qvrxLp.h"
#include "nonlinear/nlModel.h"
#include "nonlinear/nlProblem.h"
#include "nonlinear/nlSparseLu.h"
#include "problem/qvrxCallbacks.h"
#include "state/qvrxStoreState.h"
#include "store/qvrxValueScreen.h"

namespace {

using qvrx::NlpModel;
using qvrx::NlpPoint;
using qvrx::NlEvent;

/* A row whose linearisation reaches beyond this (a coefficient or a
 * distance to a side: exp(50 x) at x = 5 is 3.7e108, its slope 1.9e110)
 * is divided by its largest entry before Clp sees it. Clp takes nothing
 * from 1e20 on, and its tolerances are absolute long before that. */
constexpr double kRowScaleFrom = 1e10;
/* The most a scaled row's elastic may cost, relative to the largest
 * gradient entry: enough for an exact penalty of the scaled row, whose
 * multiplier is of the gradient's size, without the costs of 1e100 a
 * faithful conversion gives. */
constexpr double kScaledElasticCost = 1e8;
/* The largest cost the linear program is given: all are divided alike
 * above it, which leaves its solution as it is. */
constexpr double kLargestCost = 1e15;

/* The outcome of one linear program at a point. */
struct Step {
    std::vector<double> d, duals, djs;
    std::vector<double> scale; /* per row: the unit it was measured in (kRowScaleFrom) */
    double model = 0.0;   /* g'd + mu * weighted elastic sum */
    double elastic = 0.0; /* weighted elastic sum */
    bool heldBack = false; /* a determined column ends at its step bound */
    /* How near its side the linearised activity lin of row i counts as
     * at it: the simplex method's own accuracy, in the row's unit. */
    double tolerance(int i, double lin) const
    {
        const double s = scale[static_cast<size_t>(i)];
        return s != 1.0 ? 1e-7 * (s + std::fabs(lin)) : 1e-7 * (1.0 + std::fabs(lin));
    }
};

class Slp {
public:
    Slp(qvrx_problem &p, qslp_problem &slp, const qvrx::ColumnBounds *bounds = nullptr)
        : p_(p), slp_(slp), model_(p, slp)
    {
        if (bounds != nullptr)
            for (int j = 0; j < model_.cols(); ++j)
                model_.setBounds(j, bounds->lower[static_cast<size_t>(j)], bounds->upper[static_cast<size_t>(j)]);
        findDetermined();
    }
    /* One run from x0; the result goes to out. A nonzero status is a
     * failure with the nonlinear error set. */
    int run(std::vector<double> x0, qvrx::NlResult &out);
    int iterations = 0;

private:
    bool solveLp(const NlpPoint &pt, const std::vector<double> &g, const qvrx::Jacobian &jac, double radius,
                 double mu, Step &step) const;
    /* A column with a determining row: the row's coefficient of it, and
     * whether the row is linear in it (no formula or quadratic term of
     * the row involves it), the one case in which the row gives its value. */
    struct Determined {
        int col = 0, row = 0;
        double aij = 0.0;
        bool linear = false;
    };
    void findDetermined();
    /* Whether column j has a determining row that is linear in it. */
    bool isDetermined(int j) const
    {
        for (const Determined &dv : determined_)
            if (dv.col == j) return dv.linear;
        return false;
    }
    void cascade(NlpPoint &pt, double mu);
    bool settle(NlpPoint &pt) const;
    /* pins: per column 0, or the bound (-1 lower, 1 upper) the step keeps
     * it on; a failed step adds the free columns it carried past a bound
     * and sets repin. */
    bool newton(const NlpPoint &pt, const std::vector<double> &g, const qvrx::Jacobian &jac, const Step &lp, double mu,
                NlpPoint &trial, std::vector<signed char> &pins, bool &repin) const;
    /* newton(), tried again with the columns its failed steps carried
     * past their bounds pinned there, a few times. */
    bool newtonPinned(const NlpPoint &pt, const std::vector<double> &g, const qvrx::Jacobian &jac, const Step &lp,
                      double mu, NlpPoint &trial) const
    {
        std::vector<signed char> pins(static_cast<size_t>(model_.cols()), 0);
        for (int attempt = 0; attempt < kPinnedAttempts; ++attempt) {
            bool repin = false;
            if (newton(pt, g, jac, lp, mu, trial, pins, repin)) return true;
            if (!repin) break;
        }
        return false;
    }
    static constexpr int kPinnedAttempts = 4;
    std::vector<double> rowMultipliers(const std::vector<double> &g, const qvrx::Jacobian &jac,
                                       const std::vector<double> &duals) const;
    double merit(const NlpPoint &pt, double mu) const { return pt.f + mu * pt.violation; }
    /* The first-order error with the linear program's prices, or with
     * the prices the transfer columns state (rowMultipliers) where they
     * do better: the first-order conditions ask for some multipliers,
     * and the linear program's are the box's once it holds a transfer
     * column. */
    double stationarity(const NlpPoint &pt, const std::vector<double> &g, const qvrx::Jacobian &jac,
                        const std::vector<double> &duals, double atol) const
    {
        const double lp = firstOrderError(pt, g, jac, duals, atol);
        return lp == 0.0 ? lp : std::min(lp, firstOrderError(pt, g, jac, rowMultipliers(g, jac, duals), atol));
    }
    double firstOrderError(const NlpPoint &pt, const std::vector<double> &g, const qvrx::Jacobian &jac,
                           const std::vector<double> &duals, double atol) const;
    void finish(const NlpPoint &pt, const Step &last, int status, qvrx::NlResult &out) const;
    /* Bounds of a column, or sides of a row, that cross admit no point: the
     * problem is infeasible (the result at pt goes to out), as
     * libzelvio1310 finds it before its first iteration. False when none
     * cross. */
    bool crossedBounds(const NlpPoint &pt, qvrx::NlResult &out) const;
    qvrx_problem &p_;
    qslp_problem &slp_;
    NlpModel model_;
    std::vector<Determined> determined_; /* in the order of the columns */
    /* Set when the run stalls short of a first-order point, or crawls
     * with a determined column at its step bound: determined columns then
     * follow their rows in the linear program (solveLp), a rejected step
     * is tried again with them at their rows' values, and the Newton step
     * measures its curvature and its length without them. */
    bool follow_ = false;
};

bool Slp::solveLp(const NlpPoint &pt, const std::vector<double> &g, const qvrx::Jacobian &jac, double radius,
                  double mu, Step &step) const
{
    const int n = model_.cols(), m = model_.rows();
    const int total = n + 2 * m;
    std::vector<double> cl(static_cast<size_t>(total)), cu(static_cast<size_t>(total)), obj(static_cast<size_t>(total));
    auto entry = [](double v) { return std::isinf(v) ? std::copysign(DBL_MAX, v) : v; };
    double gmax = 1.0;
    for (int j = 0; j < n; ++j) {
        auto var = p_.nl.vars.find(j);
        double s = var != p_.nl.vars.end() && var->second.initstepbound > 0.0 ? var->second.initstepbound
                                                                              : qvrx::nlDblControl(slp_, QSLP_DCTRL_DEFAULTSTEPBOUND);
        if (!(s > 0.0)) s = 1.0;
        /* A column its row determines (the objective's transfer column)
         * follows the others and moves by their sum: the same bound on it
         * held the others back (Rosen-Suzuki stalled after 1000 steps). */
        if (var != p_.nl.vars.end() && var->second.detrow >= 0) s = 10.0 * s;
        const double x = pt.x[static_cast<size_t>(j)];
        cl[static_cast<size_t>(j)] = std::max(model_.lower(j) - x, -radius * s);
        cu[static_cast<size_t>(j)] = std::min(model_.upper(j) - x, radius * s);
        if (cl[static_cast<size_t>(j)] > cu[static_cast<size_t>(j)]) cl[static_cast<size_t>(j)] = cu[static_cast<size_t>(j)] = 0.0;
        obj[static_cast<size_t>(j)] = g[static_cast<size_t>(j)];
        gmax = std::max(gmax, std::fabs(g[static_cast<size_t>(j)]));
    }
    /* Once the run follows its rows (follow_), a determined column moves
     * as far as its row makes it when the others take their whole steps,
     * measured in a unit of that size, and its row holds at ten times the
     * multiplier that column needs: its own bound held the others back
     * (the objective's transfer column at exp(50 x) = 1e108 moves by 1e110
     * when x moves by one). */
    std::vector<double> unit(static_cast<size_t>(n), 1.0), holdCost(static_cast<size_t>(m), 0.0);
    if (follow_)
        for (const Determined &dv : determined_) {
            const auto &row = jac[static_cast<size_t>(dv.row)];
            const auto own = row.find(dv.col);
            if (!dv.linear || own == row.end() || own->second == 0.0) continue;
            double reach = 0.0;
            for (const auto &e : row)
                if (e.first != dv.col) {
                    const size_t k = static_cast<size_t>(e.first);
                    reach += std::fabs(entry(e.second)) * unit[k] * std::max(-cl[k], cu[k]);
                }
            /* Twice that: the column's bound is then not the one that
             * holds the step, and the row's multiplier is the one it needs. */
            reach *= 2.0 / std::fabs(own->second);
            const size_t j = static_cast<size_t>(dv.col);
            if (!(reach > std::max(-cl[j], cu[j])) || !(reach < COIN_DBL_MAX)) continue;
            const double x = pt.x[j];
            unit[j] = reach;
            cl[j] = std::max(model_.lower(dv.col) - x, -reach) / reach;
            cu[j] = std::min(model_.upper(dv.col) - x, reach) / reach;
            if (cl[j] > cu[j]) cl[j] = cu[j] = 0.0;
            obj[j] = g[j] * reach;
            holdCost[static_cast<size_t>(dv.row)] =
                std::max(holdCost[static_cast<size_t>(dv.row)], 10.0 * std::fabs(g[j] / own->second));
        }
    /* Each row's sides about its value at the point, and its scale: 1, or
     * its largest entry where that passes kRowScaleFrom. A scaled row's
     * elastics are measured in its own unit. */
    std::vector<double> rl(static_cast<size_t>(m)), ru(static_cast<size_t>(m)), scale(static_cast<size_t>(m), 1.0);
    for (int i = 0; i < m; ++i) {
        const double r = pt.r[static_cast<size_t>(i)];
        rl[static_cast<size_t>(i)] = model_.rowLower(i) > -COIN_DBL_MAX ? entry(model_.rowLower(i) - r) : -COIN_DBL_MAX;
        ru[static_cast<size_t>(i)] = model_.rowUpper(i) < COIN_DBL_MAX ? entry(model_.rowUpper(i) - r) : COIN_DBL_MAX;
        double big = 0.0;
        if (model_.rowLower(i) > -COIN_DBL_MAX) big = std::max(big, std::fabs(rl[static_cast<size_t>(i)]));
        if (model_.rowUpper(i) < COIN_DBL_MAX) big = std::max(big, std::fabs(ru[static_cast<size_t>(i)]));
        for (const auto &e : jac[static_cast<size_t>(i)]) big = std::max(big, std::fabs(entry(e.second)));
        if (!(big > kRowScaleFrom)) continue;
        double &si = scale[static_cast<size_t>(i)];
        si = big;
        if (model_.rowLower(i) > -COIN_DBL_MAX) rl[static_cast<size_t>(i)] /= si;
        if (model_.rowUpper(i) < COIN_DBL_MAX) ru[static_cast<size_t>(i)] /= si;
    }
    double largest = 0.0;
    for (int j = 0; j < n; ++j) largest = std::max(largest, std::fabs(obj[static_cast<size_t>(j)]));
    for (int i = 0; i < m; ++i) {
        double cost = mu * model_.weight(i);
        const double si = scale[static_cast<size_t>(i)];
        if (si != 1.0) cost = std::min(cost * si, std::max(cost, kScaledElasticCost * gmax));
        cost = std::max(cost, holdCost[static_cast<size_t>(i)] * si);
        largest = std::max(largest, cost);
        for (int k : {n + 2 * i, n + 2 * i + 1}) {
            cl[static_cast<size_t>(k)] = 0.0;
            cu[static_cast<size_t>(k)] = COIN_DBL_MAX;
            obj[static_cast<size_t>(k)] = cost;
        }
    }
    const double costScale = largest > kLargestCost ? largest / kLargestCost : 1.0;
    if (costScale != 1.0)
        for (double &c : obj) c /= costScale;
    /* Columns: the step, then each row's pair of elastics. */
    CoinPackedMatrix a(false, 0, 0);
    a.setDimensions(m, 0);
    std::vector<std::vector<std::pair<int, double>>> byCol(static_cast<size_t>(n));
    for (int i = 0; i < m; ++i)
        for (const auto &e : jac[static_cast<size_t>(i)])
            if (e.second != 0.0)
                byCol[static_cast<size_t>(e.first)].emplace_back(i, entry(e.second) * unit[static_cast<size_t>(e.first)] /
                                                                        scale[static_cast<size_t>(i)]);
    for (int j = 0; j < n; ++j) {
        std::vector<int> idx;
        std::vector<double> val;
        for (const auto &e : byCol[static_cast<size_t>(j)]) {
            idx.push_back(e.first);
            val.push_back(e.second);
        }
        a.appendCol(static_cast<int>(idx.size()), idx.data(), val.data());
    }
    for (int i = 0; i < m; ++i) {
        const double plus = 1.0, minus = -1.0;
        a.appendCol(1, &i, &plus);
        a.appendCol(1, &i, &minus);
    }
    ClpSimplex lp;
    lp.setLogLevel(0);
    lp.loadProblem(a, cl.data(), cu.data(), obj.data(), rl.data(), ru.data());
    qvrx::screenForClp(lp);
    lp.dual();
    if (lp.status() != 0) {
        lp.primal();
        if (lp.status() != 0) return false;
    }
    /* Back in the rows' and the objective's own units. */
    const double *sol = lp.getColSolution(), *price = lp.getRowPrice(), *reduced = lp.getReducedCost();
    /* A determined column at its step bound, not at a bound of its own,
     * with a price on it: that bound holds the step back. */
    step.heldBack = false;
    for (const Determined &dv : determined_) {
        const size_t j = static_cast<size_t>(dv.col);
        if (!dv.linear || unit[j] != 1.0) continue;
        const double x = pt.x[j], bound = std::max(-cl[j], cu[j]);
        const bool atTrust = (sol[j] <= cl[j] + 1e-9 * bound && cl[j] > model_.lower(dv.col) - x) ||
                             (sol[j] >= cu[j] - 1e-9 * bound && cu[j] < model_.upper(dv.col) - x);
        if (atTrust && std::fabs(reduced[j]) > 0.0) step.heldBack = true;
    }
    step.d.assign(sol, sol + n);
    for (int j = 0; j < n; ++j) step.d[static_cast<size_t>(j)] *= unit[static_cast<size_t>(j)];
    step.duals.resize(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i) step.duals[static_cast<size_t>(i)] = costScale * price[i] / scale[static_cast<size_t>(i)];
    step.djs.resize(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) step.djs[static_cast<size_t>(j)] = costScale * reduced[j] / unit[static_cast<size_t>(j)];
    step.scale = std::move(scale);
    step.elastic = 0.0;
    for (int i = 0; i < m; ++i)
        step.elastic += model_.weight(i) * step.scale[static_cast<size_t>(i)] * (sol[n + 2 * i] + sol[n + 2 * i + 1]);
    step.model = mu * step.elastic;
    for (int j = 0; j < n; ++j) step.model += g[static_cast<size_t>(j)] * step.d[static_cast<size_t>(j)];
    return true;
}

/* A column without bounds that has a cost and is read by one row alone
 * (the objective's transfer column) states that row's multiplier at any
 * first-order point: g_j - y_i J_ij = 0. The linear program's price of
 * the row is that only when its step leaves the column inside the trust
 * region; held by it, the price is set by the box, and a Hessian of the
 * Lagrangian weighted by it is off by the same factor (a transfer row
 * priced at 0.02 for 1 makes the Newton step fifty times too long). */
std::vector<double> Slp::rowMultipliers(const std::vector<double> &g, const qvrx::Jacobian &jac,
                                        const std::vector<double> &duals) const
{
    const int n = model_.cols(), m = model_.rows();
    std::vector<double> y(duals);
    y.resize(static_cast<size_t>(m), 0.0);
    std::vector<int> readers(static_cast<size_t>(n), 0), only(static_cast<size_t>(n), -1);
    for (int i = 0; i < m; ++i)
        for (const auto &e : jac[static_cast<size_t>(i)])
            if (e.second != 0.0) {
                ++readers[static_cast<size_t>(e.first)];
                only[static_cast<size_t>(e.first)] = i;
            }
    std::vector<char> set(static_cast<size_t>(m), 0);
    for (int j = 0; j < n; ++j) {
        const size_t sj = static_cast<size_t>(j);
        if (readers[sj] != 1 || g[sj] == 0.0 || model_.lower(j) > -COIN_DBL_MAX || model_.upper(j) < COIN_DBL_MAX) continue;
        const int i = only[sj];
        const double v = g[sj] / jac[static_cast<size_t>(i)].at(j);
        if (!std::isfinite(v)) continue;
        /* Two such columns of one row that disagree leave its price. */
        if (set[static_cast<size_t>(i)] == 0) {
            y[static_cast<size_t>(i)] = v;
            set[static_cast<size_t>(i)] = 1;
        } else if (set[static_cast<size_t>(i)] == 1 && std::fabs(y[static_cast<size_t>(i)] - v) > 1e-12 * std::fabs(v)) {
            y[static_cast<size_t>(i)] = duals.size() > static_cast<size_t>(i) ? duals[static_cast<size_t>(i)] : 0.0;
            set[static_cast<size_t>(i)] = 2;
        }
    }
    return y;
}

/* The relative rounding of the merit below which a Newton step's
 * promised gain cannot be measured: some thousands of terms summed. */
constexpr double kMeritRounding = 1e-12;

/* The rounds of a Newton step's working set (Slp::newton). */
constexpr int kWorkingSetRounds = 10;

/* The problem cannot change while it is optimised: its determining rows
 * are read once per run. */
void Slp::findDetermined()
{
    const CoinPackedMatrix *a = p_.lp->matrix();
    for (const auto &v : p_.nl.vars) {
        Determined d;
        d.col = v.first;
        d.row = v.second.detrow;
        if (d.row < 0 || d.col >= model_.cols()) continue;
        if (a != nullptr && d.col < a->getMajorDim()) {
            const CoinBigIndex s = a->getVectorStarts()[d.col];
            for (CoinBigIndex e = s; e < s + a->getVectorLengths()[d.col]; ++e)
                if (a->getIndices()[e] == d.row) d.aij += a->getElements()[e];
        }
        bool nonlinear = p_.qrows.count(d.row) != 0;
        for (const qvrx::NlCoef &c : p_.nl.coefs) {
            if (nonlinear) break;
            if (c.row != d.row) continue;
            if (c.col == d.col) nonlinear = true;
            for (size_t t = 0; t < c.types.size(); ++t)
                if (c.types[t] == QSLP_TOK_COL && static_cast<int>(c.values[t]) == d.col) nonlinear = true;
        }
        d.linear = d.aij != 0.0 && !nonlinear;
        determined_.push_back(d);
    }
}

/* Columns with a determining row take the value that satisfies it, when
 * the row is linear in them; a cascade that worsens the merit is undone. */
void Slp::cascade(NlpPoint &pt, double mu)
{
    if (determined_.empty()) return;
    qvrx::fireNonlinear<QSLPcbgeneric>(slp_, NlEvent::CascadeStart);
    NlpPoint trial = pt;
    for (const Determined &dv : determined_) {
        const int j = dv.col, i = dv.row;
        if (!dv.linear) {
            qvrx::fireNonlinear<QSLPcbcolumn>(slp_, NlEvent::CascadeVarFail, j);
            continue;
        }
        const double r = trial.r[static_cast<size_t>(i)];
        const double target = r < model_.rowLower(i) ? model_.rowLower(i) : r > model_.rowUpper(i) ? model_.rowUpper(i) : r;
        double value = trial.x[static_cast<size_t>(j)] + (target - r) / dv.aij;
        if (value < model_.lower(j) || value > model_.upper(j)) {
            double newValue = std::min(std::max(value, model_.lower(j)), model_.upper(j));
            const int status = value < model_.lower(j) ? 1 : 2;
            qvrx::fireNonlinear<QSLPcbdrcol>(slp_, NlEvent::DrCol, status, j, &newValue, value, model_.lower(j), model_.upper(j));
            qvrx::recordWriteback(p_, QVRX_TESTWB_DRCOL, newValue);
            value = std::min(std::max(newValue, model_.lower(j)), model_.upper(j));
        }
        if (qvrx::fireNonlinear<QSLPcbcolumn>(slp_, NlEvent::CascadeVar, j) != 0) continue;
        trial.x[static_cast<size_t>(j)] = value;
        std::string why;
        if (!model_.evaluate(trial, false, why)) trial = pt;
    }
    qvrx::fireNonlinear<QSLPcbgeneric>(slp_, NlEvent::CascadeEnd);
    if (merit(trial, mu) <= merit(pt, mu) + 1e-12 * (1.0 + std::fabs(merit(pt, mu)))) pt = trial;
}

bool Slp::settle(NlpPoint &pt) const
{
    std::string why;
    if (!model_.evaluate(pt, false, why)) return false;
    bool moved = false;
    for (const Determined &dv : determined_) {
        if (!dv.linear) continue;
        const int j = dv.col, i = dv.row;
        const double r = pt.r[static_cast<size_t>(i)];
        const double target = r < model_.rowLower(i) ? model_.rowLower(i) : r > model_.rowUpper(i) ? model_.rowUpper(i) : r;
        pt.x[static_cast<size_t>(j)] = std::min(std::max(pt.x[static_cast<size_t>(j)] + (target - r) / dv.aij, model_.lower(j)),
                                                model_.upper(j));
        moved = true;
    }
    return !moved || model_.evaluate(pt, false, why);
}

/* A Newton step on the rows and bounds the linear program holds active:
 * the equality-constrained quadratic model with the exact Hessian of the
 * Lagrangian (nonlinear/nlModelDerivatives.cpp), its KKT system over the
 * free columns and the active rows solved by sparse LU
 * (nonlinear/nlSparseLu.h), so that the step costs what the Hessian's and
 * the rows' entries cost, not the square of the columns. The linear
 * program's active set is a guess of the linear model's: a bound it
 * reaches where the curvature stops the column short (the quadratic
 * model's multiplier of the bound has the wrong sign) is let go, for a
 * few rounds; a column so freed that the step carries past its other
 * bound is put back on it when the step is tried. The step is
 * taken when it lowers the merit as its model predicts, with one
 * second-order correction for rows it bends away from. This turns the
 * linear convergence of the trust region into a fast one once the active
 * set is found. */
bool Slp::newton(const NlpPoint &pt, const std::vector<double> &g, const qvrx::Jacobian &jac, const Step &lp,
                 double mu, NlpPoint &trial, std::vector<signed char> &pins, bool &repin) const
{
    repin = false;
    const int n = model_.cols(), m = model_.rows();
    if (model_.nonlinearCols().empty()) return false;
    const qvrx::HessianPattern *pattern = model_.hessianPattern();
    if (pattern == nullptr) return false;
    /* The linear program's active set: the rows its step satisfies
     * without elastics at a side (side -1 lower, 1 upper, 2 both), the
     * columns it leaves at one of their own bounds (-1 lower, 1 upper). */
    std::vector<signed char> rowSide(static_cast<size_t>(m), 0), colSide(static_cast<size_t>(n), 0);
    for (int i = 0; i < m; ++i) {
        double lin = pt.r[static_cast<size_t>(i)];
        for (const auto &e : jac[static_cast<size_t>(i)]) lin += e.second * lp.d[static_cast<size_t>(e.first)];
        const double lo = model_.rowLower(i), up = model_.rowUpper(i);
        const double tol = lp.tolerance(i, lin);
        if (lo == up) rowSide[static_cast<size_t>(i)] = 2;
        else if (std::fabs(lin - lo) <= tol) rowSide[static_cast<size_t>(i)] = -1;
        else if (std::fabs(lin - up) <= tol) rowSide[static_cast<size_t>(i)] = 1;
    }
    auto nearBound = [&](int j, double to) {
        const double x = pt.x[static_cast<size_t>(j)], tol = 1e-9 * (1.0 + std::fabs(x));
        return to <= model_.lower(j) + tol ? -1 : to >= model_.upper(j) - tol ? 1 : 0;
    };
    for (int j = 0; j < n; ++j)
        colSide[static_cast<size_t>(j)] = static_cast<signed char>(nearBound(j, pt.x[static_cast<size_t>(j)] + lp.d[static_cast<size_t>(j)]));
    /* The Hessian of L = f - y'r, its lower triangle on the model's
     * pattern. A step tried again with pinned columns follows one that
     * failed: its Hessian is weighed by the prices the transfer columns
     * state (rowMultipliers), where the first takes the linear program's. */
    std::vector<double> h;
    std::string why;
    const bool retried = std::any_of(pins.begin(), pins.end(), [](signed char side) { return side != 0; });
    if (!model_.hessian(pt, retried ? rowMultipliers(g, jac, lp.duals) : lp.duals, h, why)) return false;
    const std::vector<int> &hr = pattern->row, &hc = pattern->col;
    /* H v over the whole of v. */
    auto times = [&](const std::vector<double> &v) {
        std::vector<double> out(static_cast<size_t>(n), 0.0);
        for (size_t e = 0; e < h.size(); ++e) {
            const size_t i = static_cast<size_t>(hr[e]), j = static_cast<size_t>(hc[e]);
            out[i] += h[e] * v[j];
            if (i != j) out[j] += h[e] * v[i];
        }
        return out;
    };
    auto curvatureOf = [&](const std::vector<double> &v) {
        double s = 0.0;
        for (size_t e = 0; e < h.size(); ++e) {
            const size_t i = static_cast<size_t>(hr[e]), j = static_cast<size_t>(hc[e]);
            s += (i == j ? 1.0 : 2.0) * h[e] * v[i] * v[j];
        }
        return s;
    };
    double gmax = 1.0;
    for (double v : g) gmax = std::max(gmax, std::fabs(v));
    /* The working set of the current round, and its system. */
    std::vector<int> freeCols, place(static_cast<size_t>(n), -1), rowsA;
    std::vector<double> target, fixedStep(static_cast<size_t>(n), 0.0);
    auto isFree = [&](int j) { return place[static_cast<size_t>(j)] >= 0; };
    std::vector<char> inRows(static_cast<size_t>(m), 0);
    auto isActive = [&](int i) { return inRows[static_cast<size_t>(i)] != 0; };
    std::vector<int> kktRow, kktCol;
    std::vector<double> kktValue;
    auto entry = [&](size_t r, size_t c, double v) {
        kktRow.push_back(static_cast<int>(r));
        kktCol.push_back(static_cast<int>(c));
        kktValue.push_back(v);
    };
    size_t nf = 0, na = 0, nk = 0;
    auto rowTargets = [&](const std::vector<double> &r, const std::vector<double> &dFixed, bool withFixed) {
        std::vector<double> rhs(na);
        for (size_t q = 0; q < na; ++q) {
            const int i = rowsA[q];
            double v = target[q] - r[static_cast<size_t>(i)];
            if (withFixed)
                for (const auto &e : jac[static_cast<size_t>(i)])
                    if (!isFree(e.first)) v -= e.second * dFixed[static_cast<size_t>(e.first)];
            rhs[q] = v;
        }
        return rhs;
    };
    qvrx::SparseLu lu;
    std::vector<double> d, w;
    /* The pinned columns stay on their bounds through the rounds. */
    std::vector<char> stopped(static_cast<size_t>(n), 0);
    for (int j = 0; j < n; ++j)
        if (const signed char side = pins[static_cast<size_t>(j)]; side != 0) {
            colSide[static_cast<size_t>(j)] = side;
            stopped[static_cast<size_t>(j)] = 1;
        }
    /* A step that fails after free columns crossed their bounds: cut back
     * to them when it was tried, it left the rows that read them off
     * their linearisation by the whole overshoot (a transfer row by the
     * change of the objective), and a projected direction need not
     * descend. Those columns are pinned for the caller's next try. */
    auto fail = [&]() {
        if (d.size() == static_cast<size_t>(n))
            for (int j = 0; j < n; ++j) {
                if (colSide[static_cast<size_t>(j)] != 0) continue;
                const double x = pt.x[static_cast<size_t>(j)], to = x + d[static_cast<size_t>(j)];
                const double over = 1e-9 * (1.0 + std::fabs(x));
                const int crossed = to < model_.lower(j) - over ? -1 : to > model_.upper(j) + over ? 1 : 0;
                if (crossed == 0) continue;
                pins[static_cast<size_t>(j)] = static_cast<signed char>(crossed);
                repin = true;
            }
        return false;
    };
    double shift = 0.0;
    for (int round = 0;; ++round) {
        freeCols.clear();
        rowsA.clear();
        target.clear();
        for (int j = 0; j < n; ++j) {
            const int side = colSide[static_cast<size_t>(j)];
            fixedStep[static_cast<size_t>(j)] = side < 0 ? model_.lower(j) - pt.x[static_cast<size_t>(j)]
                                                : side > 0 ? model_.upper(j) - pt.x[static_cast<size_t>(j)] : 0.0;
            place[static_cast<size_t>(j)] = side == 0 ? static_cast<int>(freeCols.size()) : -1;
            if (side == 0) freeCols.push_back(j);
        }
        for (int i = 0; i < m; ++i)
            if (const int side = rowSide[static_cast<size_t>(i)]; (inRows[static_cast<size_t>(i)] = side != 0)) {
                rowsA.push_back(i);
                target.push_back(side == 1 ? model_.rowUpper(i) : model_.rowLower(i));
            }
        nf = freeCols.size();
        na = rowsA.size();
        nk = nf + na;
        if (nf == 0 || na > nf) return false;
        double hscale = 1.0;
        for (size_t e = 0; e < h.size(); ++e)
            if (hr[e] == hc[e] && isFree(hr[e])) hscale = std::max(hscale, std::fabs(h[e]));
        /* KKT matrix over the free columns and active rows, as triplets; a
         * shift of the Hessian where it lacks curvature along the step. */
        kktRow.clear();
        kktCol.clear();
        kktValue.clear();
        for (size_t e = 0; e < h.size(); ++e) {
            const int i = hr[e], j = hc[e];
            if (!isFree(i) || !isFree(j) || h[e] == 0.0) continue;
            const size_t a = static_cast<size_t>(place[static_cast<size_t>(i)]), b = static_cast<size_t>(place[static_cast<size_t>(j)]);
            entry(a, b, h[e]);
            if (a != b) entry(b, a, h[e]);
        }
        for (size_t r = 0; r < na; ++r)
            for (const auto &e : jac[static_cast<size_t>(rowsA[r])])
                if (isFree(e.first) && e.second != 0.0) {
                    const size_t a = static_cast<size_t>(place[static_cast<size_t>(e.first)]);
                    entry(nf + r, a, e.second);
                    entry(a, nf + r, e.second);
                }
        const size_t base = kktValue.size();
        const std::vector<double> hFixed = times(fixedStep);
        d.clear();
        shift = 0.0;
        for (int attempt = 0; attempt < 5; ++attempt, shift = hscale * std::pow(10.0, 2 * attempt - 6)) {
            std::vector<double> rhs(nk, 0.0);
            for (size_t a = 0; a < nf; ++a) {
                const size_t j = static_cast<size_t>(freeCols[a]);
                rhs[a] = -g[j] - hFixed[j];
            }
            const std::vector<double> rt = rowTargets(pt.r, fixedStep, true);
            std::copy(rt.begin(), rt.end(), rhs.begin() + static_cast<long>(nf));
            kktRow.resize(base);
            kktCol.resize(base);
            kktValue.resize(base);
            if (shift != 0.0)
                for (size_t a = 0; a < nf; ++a) entry(a, a, shift);
            if (!lu.factor(static_cast<int>(nk), kktRow, kktCol, kktValue) || !lu.solve(rhs)) continue;
            d = fixedStep;
            std::vector<double> dFree(static_cast<size_t>(n), 0.0);
            for (size_t a = 0; a < nf; ++a) d[static_cast<size_t>(freeCols[a])] = dFree[static_cast<size_t>(freeCols[a])] = rhs[a];
            w.assign(rhs.begin() + static_cast<long>(nf), rhs.end());
            const double curvature = curvatureOf(dFree);
            /* Once determined columns follow their rows, their steps are
             * the rows' and no measure of the curvature: they are left out. */
            double norm = 0.0, others = 0.0;
            for (size_t a = 0; a < nf; ++a) {
                norm += rhs[a] * rhs[a];
                if (follow_ && !isDetermined(freeCols[a])) others += rhs[a] * rhs[a];
            }
            if (others > 0.0) norm = others;
            if (curvature + shift * norm > 1e-12 * hscale * norm) break;
            d.clear();
        }
        if (d.empty()) return false;
        if (round + 1 == kWorkingSetRounds) break;
        /* The quadratic model's multipliers at the step: the rows' are -w,
         * a fixed column's is its reduced gradient g + H d + J' w. */
        std::vector<double> reduced = times(d);
        for (int j = 0; j < n; ++j) reduced[static_cast<size_t>(j)] += g[static_cast<size_t>(j)];
        for (size_t q = 0; q < na; ++q)
            for (const auto &e : jac[static_cast<size_t>(rowsA[q])]) reduced[static_cast<size_t>(e.first)] += w[q] * e.second;
        const double tol = 1e-8 * gmax;
        int changes = 0;
        for (int j = 0; j < n; ++j) {
            signed char &side = colSide[static_cast<size_t>(j)];
            const double rj = reduced[static_cast<size_t>(j)];
            if (side != 0 && !stopped[static_cast<size_t>(j)] && ((side < 0 && rj < -tol) || (side > 0 && rj > tol))) {
                side = 0;
                ++changes;
            }
        }
        if (changes == 0) break;
    }
    /* The step stops at the first linearised row it would carry across a
     * side that holds at the point: those rows were not in the active set
     * the linear program found, and the next linear program takes them in. */
    double reach = 1.0;
    for (int i = 0; i < m; ++i) {
        if (isActive(i)) continue;
        double jd = 0.0;
        for (const auto &e : jac[static_cast<size_t>(i)]) jd += e.second * d[static_cast<size_t>(e.first)];
        const double r = pt.r[static_cast<size_t>(i)], lo = model_.rowLower(i), up = model_.rowUpper(i);
        if (jd > 0.0 && up < COIN_DBL_MAX && r <= up) reach = std::min(reach, (up - r) / jd);
        if (jd < 0.0 && lo > -COIN_DBL_MAX && r >= lo) reach = std::min(reach, (lo - r) / jd);
    }
    if (!(reach > 1e-12)) return fail();
    if (reach < 1.0)
        for (int j = 0; j < n; ++j) d[static_cast<size_t>(j)] = fixedStep[static_cast<size_t>(j)] +
                                                            reach * (d[static_cast<size_t>(j)] - fixedStep[static_cast<size_t>(j)]);
    /* What the quadratic model promises for the merit. */
    double gd = 0.0, linViolation = 0.0;
    for (int j = 0; j < n; ++j) gd += g[static_cast<size_t>(j)] * d[static_cast<size_t>(j)];
    const double dhd = curvatureOf(d);
    for (int i = 0; i < m; ++i) {
        double lin = pt.r[static_cast<size_t>(i)];
        for (const auto &e : jac[static_cast<size_t>(i)]) lin += e.second * d[static_cast<size_t>(e.first)];
        /* Within the accuracy of a scaled row, whose activity cancels
         * terms far larger than its sides, it holds. */
        const double slack = lp.scale[static_cast<size_t>(i)] != 1.0 ? lp.tolerance(i, lin) : 0.0;
        linViolation += model_.weight(i) * std::max({0.0, model_.rowLower(i) - lin - slack, lin - model_.rowUpper(i) - slack});
    }
    const double promised = -(gd + 0.5 * dhd) + mu * (pt.violation - linViolation);
    if (!(promised > 0.0)) return fail();
    auto attempt = [&](const std::vector<double> &x, NlpPoint &out) {
        out.x = x;
        for (int j = 0; j < n; ++j)
            out.x[static_cast<size_t>(j)] = std::min(std::max(out.x[static_cast<size_t>(j)], model_.lower(j)), model_.upper(j));
        std::string ignored;
        if (!model_.evaluate(out, false, ignored)) return false;
        /* A gain the merit's rounding hides (the last 1e-14 of a sum over
         * ten thousand columns) is judged by the merit not rising beyond
         * that rounding: the step still brings the gradient down. */
        const double rounding = kMeritRounding * (1.0 + std::fabs(merit(pt, mu)));
        const double drop = merit(pt, mu) - merit(out, mu);
        return drop >= 0.1 * promised || (promised <= rounding && drop >= -rounding);
    };
    std::vector<double> xn(pt.x);
    for (int j = 0; j < n; ++j) xn[static_cast<size_t>(j)] += d[static_cast<size_t>(j)];
    if (attempt(xn, trial)) return true;
    if (na == 0 || trial.r.size() != static_cast<size_t>(m)) return fail();
    /* Second-order correction: back onto the active rows from there, with
     * the factors of the step's own system. */
    std::vector<double> rhs(nk, 0.0);
    const std::vector<double> rt = rowTargets(trial.r, fixedStep, false);
    std::copy(rt.begin(), rt.end(), rhs.begin() + static_cast<long>(nf));
    if (lu.solve(rhs)) {
        std::vector<double> corrected(xn);
        for (size_t a = 0; a < nf; ++a) corrected[static_cast<size_t>(freeCols[a])] += rhs[a];
        if (attempt(corrected, trial)) return true;
    }
    /* A shorter step along the Newton direction, its determined columns
     * at the values their rows give, while the merit falls as the slope
     * promises: the full step overshoots where the curvature changes fast
     * (the valley of Rosenbrock's function), and the trust region of the
     * linear programs would crawl there. The halving goes on to 2^-30 of
     * the step: over many columns the Newton step of an indefinite
     * Hessian is long, and the linear programs' box, which every column
     * fills, is then held far smaller still by the curvature of the
     * objective's transfer row. */
    const double slope = -gd + mu * (pt.violation - linViolation);
    const double feasible = 1e-3 * (1.0 + std::fabs(pt.f));
    if (!(slope > 0.0) || pt.violation > feasible) return fail();
    for (double alpha = 0.5; alpha >= std::ldexp(1.0, -30); alpha *= 0.5) {
        trial.x = pt.x;
        for (int j = 0; j < n; ++j)
            trial.x[static_cast<size_t>(j)] = std::min(std::max(pt.x[static_cast<size_t>(j)] + alpha * d[static_cast<size_t>(j)],
                                                                model_.lower(j)), model_.upper(j));
        if (!settle(trial)) continue;
        if (trial.violation <= feasible && merit(pt, mu) - merit(trial, mu) >= 1e-4 * alpha * slope) return true;
    }
    return fail();
}

/* The first-order error at pt in the user's units, relative: the largest
 * component of the gradient of the Lagrangian f - y'r, projected on the
 * columns' bounds, each relative to the size of the terms it sums, and
 * of the products of each multiplier with its row's distance to the side
 * it pushes on, relative to the multiplier times the row's size. The
 * multipliers y are the linear program's; one of the wrong sign for its
 * row is left out, and shows as an error where it matters. A point at
 * which the trust region, not the problem, holds the step back has an
 * error of the order of one. */
double Slp::firstOrderError(const NlpPoint &pt, const std::vector<double> &g, const qvrx::Jacobian &jac,
                            const std::vector<double> &duals, double atol) const
{
    const int n = model_.cols(), m = model_.rows();
    std::vector<double> gl(g), size(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) size[static_cast<size_t>(j)] = 1.0 + std::fabs(g[static_cast<size_t>(j)]);
    double worst = 0.0;
    for (int i = 0; i < m && static_cast<size_t>(i) < duals.size(); ++i) {
        const double y = duals[static_cast<size_t>(i)];
        if (y == 0.0 || !std::isfinite(y)) continue;
        const double side = y > 0.0 ? model_.rowLower(i) : model_.rowUpper(i);
        if (!(std::fabs(side) < COIN_DBL_MAX)) continue;
        const double r = pt.r[static_cast<size_t>(i)];
        worst = std::max(worst, std::fabs(y * (r - side)) / (1.0 + std::fabs(y) * std::max(std::fabs(r), std::fabs(side))));
        for (const auto &e : jac[static_cast<size_t>(i)]) {
            gl[static_cast<size_t>(e.first)] -= y * e.second;
            size[static_cast<size_t>(e.first)] += std::fabs(y * e.second);
        }
    }
    for (int j = 0; j < n; ++j) {
        const double x = pt.x[static_cast<size_t>(j)], v = gl[static_cast<size_t>(j)];
        const double tol = std::max(atol, 1e-9 * (1.0 + std::fabs(x)));
        const bool atLower = x - model_.lower(j) <= tol, atUpper = model_.upper(j) - x <= tol;
        const double e = atLower && atUpper ? 0.0 : atLower ? std::max(0.0, -v) : atUpper ? std::max(0.0, v) : std::fabs(v);
        worst = std::max(worst, e / size[static_cast<size_t>(j)]);
    }
    return worst;
}

void Slp::finish(const NlpPoint &pt, const Step &last, int status, qvrx::NlResult &out) const
{
    const int n = model_.cols(), m = model_.rows();
    const double s = model_.sense();
    qvrx::resultAt(p_, pt, status, out);
    out.duals.assign(static_cast<size_t>(m), 0.0);
    out.djs.assign(static_cast<size_t>(n), 0.0);
    for (size_t i = 0; i < last.duals.size() && i < static_cast<size_t>(m); ++i) out.duals[i] = s * last.duals[i];
    for (size_t j = 0; j < last.djs.size() && j < static_cast<size_t>(n); ++j) out.djs[j] = s * last.djs[j];
}

bool Slp::crossedBounds(const NlpPoint &pt, qvrx::NlResult &out) const
{
    int col = -1, row = -1;
    double crossing = 0.0;
    for (int j = 0; j < model_.cols(); ++j)
        if (model_.lower(j) - model_.upper(j) > crossing) {
            crossing = model_.lower(j) - model_.upper(j);
            col = j;
        }
    for (int i = 0; i < model_.rows(); ++i)
        if (model_.rowLower(i) - model_.rowUpper(i) > crossing) {
            crossing = model_.rowLower(i) - model_.rowUpper(i);
            row = i;
            col = -1;
        }
    if (col < 0 && row < 0) return false;
    if (col >= 0)
        qvrx::printNonlinear(slp_, 1, 0, "Nonlinear optimisation found the problem infeasible: the bounds of column %d "
                             "cross (%g > %g)", col, model_.lower(col), model_.upper(col));
    else
        qvrx::printNonlinear(slp_, 1, 0, "Nonlinear optimisation found the problem infeasible: the sides of row %d "
                             "cross (%g > %g)", row, model_.rowLower(row), model_.rowUpper(row));
    finish(pt, Step(), QSLP_NLP_INFEASIBLE, out);
    out.violation = std::max(out.violation, crossing);
    return true;
}

/* The objective's size past which a feasible point shows the problem
 * unbounded (as the library's own objrange). */
constexpr double kObjectiveRange = 1e20;

int Slp::run(std::vector<double> x0, qvrx::NlResult &out)
{
    const int n = model_.cols();
    const double ctol = std::max(qvrx::nlDblControl(slp_, QSLP_DCTRL_CTOL), 1e-15);
    const double atol = std::max(qvrx::nlDblControl(slp_, QSLP_DCTRL_ATOL), 0.0);
    const int limit = std::max(qvrx::nlIntControl(slp_, QSLP_ICTRL_ITERLIMIT), 0);
    /* The largest first-order error, relative, of a solution. */
    const double optTol = std::max(atol, ctol);
    NlpPoint pt;
    pt.x = std::move(x0);
    for (int j = 0; j < n; ++j)
        pt.x[static_cast<size_t>(j)] = std::min(std::max(pt.x[static_cast<size_t>(j)], model_.lower(j)), model_.upper(j));
    std::string why;
    if (!model_.evaluate(pt, false, why))
        return qvrx::failNonlinear(&slp_, QVRX_ERR_SOLVER, "QSLPnlpoptimize: the start point cannot be evaluated: %s",
                                   why.c_str());
    if (crossedBounds(pt, out)) return 0;
    std::vector<double> g;
    qvrx::Jacobian jac;
    if (!model_.linearise(pt, g, jac, why))
        return qvrx::failNonlinear(&slp_, QVRX_ERR_SOLVER, "QSLPnlpoptimize: %s", why.c_str());
    double gmax = 1.0;
    for (double v : g) gmax = std::max(gmax, std::fabs(v));
    double mu = 10.0 * gmax, radius = 1.0;
    const double muMax = 1e9;
    Step step;
    int status = QSLP_NLP_UNFINISHED;
    for (int k = 1;; ++k) {
        if (k > limit) {
            qvrx::stopFor(p_, QVRX_STOP_ITERLIMIT);
            break;
        }
        if (qvrx::stopNow(p_)) break;
        /* A feasible point whose objective passes this far is taken for a
         * sign of an unbounded problem, before the objective overflows. */
        if (pt.maxViolation <= atol && pt.f <= -kObjectiveRange) {
            status = QSLP_NLP_UNBOUNDED;
            break;
        }
        ++iterations;
        if (qvrx::fireNonlinear<QSLPcbgeneric>(slp_, NlEvent::IterStart) != 0) {
            qvrx::stopFor(p_, QVRX_STOP_USER);
            break;
        }
        int ifrepeat = k;
        qvrx::fireNonlinear<QSLPcbpreupdatelinearization>(slp_, NlEvent::PreUpdateLinearization, &ifrepeat);
        qvrx::recordWriteback(p_, QVRX_TESTWB_IFREPEAT, ifrepeat);
        if (qvrx::stopNow(p_)) break;
        /* Every other iteration asks the user functions for derivatives at
         * the point as well. */
        if (k % 2 == 0 && !model_.evaluate(pt, true, why))
            return qvrx::failNonlinear(&slp_, QVRX_ERR_SOLVER, "QSLPnlpoptimize: %s", why.c_str());
        if (!model_.linearise(pt, g, jac, why))
            return qvrx::failNonlinear(&slp_, QVRX_ERR_SOLVER, "QSLPnlpoptimize: %s", why.c_str());
        if (!solveLp(pt, g, jac, radius, mu, step))
            return qvrx::failNonlinear(&slp_, QVRX_ERR_SOLVER, "QSLPnlpoptimize: the linear program of iteration %d failed", k);
        /* Steer the penalty: raise it while that lets the step satisfy
         * more of the linearised rows. */
        while (step.elastic > atol && mu < muMax) {
            Step stronger;
            if (!solveLp(pt, g, jac, radius, mu * 10.0, stronger)) break;
            if (stronger.elastic >= step.elastic - 1e-9 * (1.0 + step.elastic)) break;
            mu *= 10.0;
            step = std::move(stronger);
        }
        const double pred = mu * pt.violation - step.model;
        const double scale = 1.0 + std::fabs(merit(pt, mu));
        double dmax = 0.0;
        for (double v : step.d) dmax = std::max(dmax, std::fabs(v));
        bool done = false;
        const std::vector<double> before = pt.x;
        const double meritBefore = merit(pt, mu);
        Step feasibility;
        if (step.elastic > atol && pt.maxViolation > atol &&
            solveLp(pt, std::vector<double>(static_cast<size_t>(n), 0.0), jac, std::max(radius, 1.0), 1.0, feasibility) &&
            feasibility.elastic >= pt.violation - 1e-4 * std::max(1.0, pt.violation)) {
            /* No step of the linearisation lowers the violation by more
             * than a trace: the point is a stationary point of the
             * violation, and the problem locally infeasible there (the
             * objective alone would go on moving it along the rows for
             * ever). */
            done = true;
        } else if (pred <= ctol * scale) {
            /* Negligible at this radius: stationary when it is so at a
             * radius of one as well, or when the point meets the
             * first-order conditions (the gain at a radius of one is then
             * the curvature's, and the radius would go on growing and
             * shrinking about the point). */
            Step wide;
            if (radius >= 1.0 || (solveLp(pt, g, jac, 1.0, mu, wide) && mu * pt.violation - wide.model <= 1e2 * ctol * scale))
                done = true;
            else if (pt.maxViolation <= atol && stationarity(pt, g, jac, step.duals, atol) <= optTol)
                done = true;
            else {
                radius = std::min(1.0, 4.0 * radius);
                /* Violated rows where the merit is stationary: a point the
                 * objective and the penalty balance at, O(1 / mu) from
                 * where the violation is least; a larger penalty moves it
                 * on towards there. */
                if (pt.maxViolation > atol && mu < muMax) mu *= 10.0;
            }
        } else if (NlpPoint fast; newtonPinned(pt, g, jac, step, mu, fast)) {
            /* The radius grows to twice the Newton step; once determined
             * columns follow their rows, by the others' steps alone. */
            double moved = 0.0;
            for (int j = 0; j < n; ++j)
                if (!follow_ || !isDetermined(j))
                    moved = std::max(moved, std::fabs(fast.x[static_cast<size_t>(j)] - pt.x[static_cast<size_t>(j)]));
            pt = std::move(fast);
            cascade(pt, mu);
            radius = std::min(std::max(radius, 2.0 * moved), 1e6);
        } else {
            NlpPoint trial;
            trial.x = pt.x;
            for (int j = 0; j < n; ++j) trial.x[static_cast<size_t>(j)] += step.d[static_cast<size_t>(j)];
            const bool ok = model_.evaluate(trial, false, why);
            double ratio = ok ? (merit(pt, mu) - merit(trial, mu)) / pred : -1.0;
            /* The linearisation of a determining row is off by its
             * curvature along the step, by far more than the objective's
             * decrease once the determined column follows its row: the
             * same step with the determined columns at the values their
             * rows give may be the better one. */
            if (follow_ && ratio < 0.1 && ok && !determined_.empty()) {
                NlpPoint settled = trial;
                if (settle(settled)) {
                    const double again = (merit(pt, mu) - merit(settled, mu)) / pred;
                    if (again > ratio) {
                        ratio = again;
                        trial = std::move(settled);
                    }
                }
            }
            if (ratio >= 0.1) {
                pt = std::move(trial);
                cascade(pt, mu);
                if (ratio > 0.75 && dmax >= 0.5 * radius) radius = std::min(2.0 * radius, 1e6);
            } else {
                radius = 0.5 * std::min(radius, dmax > 0.0 ? dmax : radius);
            }
            if (radius < 1e-13) done = true;
        }
        /* A step taken while a determined column's step bound held the
         * others back, that lowered the merit by less than a millionth,
         * is a crawl (x by 1e-8 an iteration under exp(50 x) = 1e10):
         * from here the determined columns follow their rows. */
        if (!follow_ && step.heldBack && pt.x != before && meritBefore - merit(pt, mu) < 1e-6 * std::fabs(meritBefore))
            follow_ = true;
        for (int j : model_.nonlinearCols()) qvrx::fireNonlinear<QSLPcbcolumn>(slp_, NlEvent::IterVar, j);
        if (qvrx::fireNonlinear<QSLPcbgeneric>(slp_, NlEvent::IterEnd) != 0) {
            qvrx::stopFor(p_, QVRX_STOP_USER);
            break;
        }
        if (!done) continue;
        if (pt.maxViolation > atol) {
            status = QSLP_NLP_LOCALLY_INFEASIBLE;
            break;
        }
        /* The closure tests are relative to the merit's size and to the
         * trust region, neither of which makes a point optimal: a solution
         * is a point that meets the first-order conditions. Short of them
         * the run goes on once with its determined columns following
         * their rows, with the radius grown back, and after that stops
         * without a solution. */
        const double error = stationarity(pt, g, jac, step.duals, atol);
        if (error <= optTol) {
            status = QSLP_NLP_SOLUTION;
            break;
        }
        if (!follow_) {
            follow_ = true;
            radius = std::max(radius, 1.0);
            continue;
        }
        qvrx::printNonlinear(slp_, 3, 0, "Nonlinear optimisation stalled at a point that is not optimal: the error of "
                             "its first-order conditions is %.3g, above the tolerance %.3g", error, optTol);
        break;
    }
    if (!model_.unchanged()) return qvrx::failNonlinear(&slp_, QVRX_ERR_SOLVER, "QSLPnlpoptimize: %s", NlpModel::kChanged);
    qvrx::printNonlinear(slp_, 1, 0, "Nonlinear optimisation %s after %d iterations: objective %.12g, largest violation %.3g",
                status == QSLP_NLP_SOLUTION            ? "converged"
                : status == QSLP_NLP_LOCALLY_INFEASIBLE ? "stopped at an infeasible point"
                : status == QSLP_NLP_UNBOUNDED          ? "found the problem unbounded"
                                                       : "stopped",
                iterations, qvrx::objectiveAt(p_, pt.x.data()), pt.maxViolation);
    finish(pt, step, status, out);
    return 0;
}

} // namespace

namespace qvrx {

int runSlp(qvrx_problem &p, qslp_problem &slp, std::vector<double> x0, const ColumnBounds *bounds, NlResult &out,
           int &iterations)
{
    /* The bounds of a node, and the start, were made for the problem's
     * columns as they were. */
    const size_t n = static_cast<size_t>(p.lp->numberColumns());
    if (x0.size() != n || (bounds != nullptr && (bounds->lower.size() != n || bounds->upper.size() != n)))
        return failNonlinear(&slp, QVRX_ERR_SOLVER, "QSLPnlpoptimize: %s", NlpModel::kChanged);
    qvrx::printNonlinear(slp, 1, 10, "Nonlinear optimisation by successive linear programming");
    Slp run(p, slp, bounds);
    const int rc = run.run(std::move(x0), out);
    iterations += run.iterations;
    return rc;
}

} // namespace qvrx
