/*
 * nlModel.cpp -- values, gradient and Jacobian of a problem with
 * nonlinear coefficients. Formulas are differentiated by central
 * differences, except a formula that is one call of a user function on
 * columns, whose function gives its own derivatives when it can.
 */
#include "lp/qvrxLp.h"
#include "nonlinear/nlFormulas.h"
#include "nonlinear/nlModel.h"
#include "nonlinear/nlProblem.h"
#include "state/qvrxStoreState.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace qvrx {

namespace {

double clpBound(double v, double infinite)
{
    return isFinite(v) ? v : infinite;
}

} // namespace

NlpModel::NlpModel(qvrx_problem &p, qslp_problem &slp)
    : p_(p), slp_(slp), n_(p.lp->numberColumns()), m_(p.lp->numberRows()), sense_(p.objSense < 0 ? -1.0 : 1.0)
{
    const ClpSimplex &lp = *p.lp;
    for (int j = 0; j < n_; ++j) {
        lb_.push_back(clpBound(lp.getColLower()[j], -COIN_DBL_MAX));
        ub_.push_back(clpBound(lp.getColUpper()[j], COIN_DBL_MAX));
    }
    for (int i = 0; i < m_; ++i) {
        lo_.push_back(clpBound(lp.getRowLower()[i], -COIN_DBL_MAX));
        up_.push_back(clpBound(lp.getRowUpper()[i], COIN_DBL_MAX));
        const double wt = i < static_cast<int>(p.nl.rowWeight.size()) ? p.nl.rowWeight[static_cast<size_t>(i)] : 0.0;
        w_.push_back(wt > 0.0 ? wt : 1.0);
    }
    std::vector<char> nl(static_cast<size_t>(n_), 0);
    for (const NlCoef &c : p.nl.coefs) {
        std::vector<int> reads;
        for (size_t t = 0; t < c.types.size(); ++t)
            if (c.types[t] == QSLP_TOK_COL) reads.push_back(static_cast<int>(c.values[t]));
        std::sort(reads.begin(), reads.end());
        reads.erase(std::unique(reads.begin(), reads.end()), reads.end());
        for (int j : reads) nl[static_cast<size_t>(j)] = 1;
        if (c.col >= 0) nl[static_cast<size_t>(c.col)] = 1;
        reads_.push_back(std::move(reads));
    }
    for (const auto &e : p.qobj) nl[static_cast<size_t>(e.first.first)] = nl[static_cast<size_t>(e.first.second)] = 1;
    for (const auto &row : p.qrows)
        for (const auto &e : row.second) nl[static_cast<size_t>(e.first.first)] = nl[static_cast<size_t>(e.first.second)] = 1;
    for (const auto &v : p.nl.vars)
        if (v.first < n_) nl[static_cast<size_t>(v.first)] = 1;
    for (int j = 0; j < n_; ++j)
        if (nl[static_cast<size_t>(j)]) nlCols_.push_back(j);
}

bool NlpModel::formula(size_t k, const double x[], bool deltas, double &value, std::string &why) const
{
    const NlCoef &c = p_.nl.coefs[k];
    const NlFunctions functions(slp_, deltas);
    ++slp_.evaluations.formulas;
    if (evaluateFormula(c.types.data(), c.values.data(), x, n_, &functions, value, why)) return true;
    /* The point stays refused whatever the callback says; nonzero stops a
     * running optimisation as well. */
    if (fireNonlinear<QSLPcbcoefevalerror>(slp_, NlEvent::CoefEvalError, c.row, c.col) != 0 && p_.run.solving.load())
        stopFor(p_, QVRX_STOP_USER);
    return false;
}

void NlpModel::violations(NlpPoint &pt) const
{
    pt.violation = pt.maxViolation = 0.0;
    for (int i = 0; i < m_; ++i) {
        const double r = pt.r[static_cast<size_t>(i)];
        const double v = std::max({0.0, lo_[static_cast<size_t>(i)] - r, r - up_[static_cast<size_t>(i)]});
        pt.violation += w_[static_cast<size_t>(i)] * v;
        pt.maxViolation = std::max(pt.maxViolation, v);
    }
}

bool NlpModel::unchanged() const
{
    return p_.lp->numberRows() == m_ && p_.lp->numberColumns() == n_ && p_.nl.coefs.size() == reads_.size();
}

bool NlpModel::evaluate(NlpPoint &pt, bool deltas, std::string &why) const
{
    if (!unchanged()) return why = kChanged, false;
    const double *x = pt.x.data();
    pt.f = sense_ * objectiveAt(p_, x);
    rowActivities(p_, x, pt.r);
    for (size_t k = 0; k < p_.nl.coefs.size(); ++k) {
        const NlCoef &c = p_.nl.coefs[k];
        double v = 0.0;
        if (!formula(k, x, deltas, v, why)) {
            why = "row " + std::to_string(c.row) + ", column " + std::to_string(c.col) + ": " + why;
            return false;
        }
        pt.r[static_cast<size_t>(c.row)] += c.factor * v * (c.col >= 0 ? x[c.col] : 1.0);
    }
    if (!std::isfinite(pt.f)) return why = "the objective is not finite", false;
    for (double r : pt.r)
        if (!std::isfinite(r)) return why = "a row activity is not finite", false;
    violations(pt);
    return true;
}

bool NlpModel::linearise(const NlpPoint &pt, std::vector<double> &g, Jacobian &jac, std::string &why) const
{
    if (!unchanged()) return why = kChanged, false;
    const ClpSimplex &lp = *p_.lp;
    const double *x = pt.x.data();
    g.assign(static_cast<size_t>(n_), 0.0);
    for (int j = 0; j < n_; ++j) g[static_cast<size_t>(j)] = lp.getObjCoefficients()[j];
    for (const auto &e : p_.qobj) {
        const int i = e.first.first, j = e.first.second;
        if (i == j) {
            g[static_cast<size_t>(i)] += e.second * x[i];
        } else {
            g[static_cast<size_t>(i)] += e.second * x[j];
            g[static_cast<size_t>(j)] += e.second * x[i];
        }
    }
    for (double &v : g) v *= sense_;

    jac.assign(static_cast<size_t>(m_), {});
    if (const CoinPackedMatrix *a = lp.matrix()) {
        for (int j = 0; j < std::min(a->getMajorDim(), n_); ++j) {
            const CoinBigIndex s = a->getVectorStarts()[j];
            for (CoinBigIndex e = s; e < s + a->getVectorLengths()[j]; ++e)
                jac[static_cast<size_t>(a->getIndices()[e])][j] += a->getElements()[e];
        }
    }
    for (const auto &row : p_.qrows)
        for (const auto &e : row.second) {
            const int i = e.first.first, j = e.first.second;
            auto &r = jac[static_cast<size_t>(row.first)];
            if (i == j) {
                r[i] += 2.0 * e.second * x[i];
            } else {
                r[i] += 2.0 * e.second * x[j];
                r[j] += 2.0 * e.second * x[i];
            }
        }

    std::vector<double> xs(pt.x);
    for (size_t k = 0; k < p_.nl.coefs.size(); ++k) {
        const NlCoef &c = p_.nl.coefs[k];
        auto &r = jac[static_cast<size_t>(c.row)];
        const double mult = c.col >= 0 ? x[c.col] : 1.0;
        ++slp_.evaluations.gradients;
        double f0 = 0.0;
        if (!formula(k, x, false, f0, why)) return false;
        if (c.col >= 0) r[c.col] += c.factor * f0;
        if (mult == 0.0) continue;
        /* One call of a function that gives derivatives, on columns only:
         * ask it. */
        const std::vector<int> &reads = reads_[k];
        const size_t nt = c.types.size();
        if (nt >= 3 && c.types[0] == QSLP_TOK_RB && c.types[nt - 2] == QSLP_TOK_FUN) {
            const int fi = static_cast<int>(c.values[nt - 2]);
            const UserFunction &u = slp_.functions[static_cast<size_t>(fi)];
            bool columnsOnly = u.type == QSLP_USERFUNC_DELTA && static_cast<size_t>(u.nin) == nt - 3;
            if (!functionUsable(slp_, u, why)) return false;
            for (size_t t = 1; columnsOnly && t + 2 < nt; ++t) columnsOnly = c.types[t] == QSLP_TOK_COL;
            if (columnsOnly) {
                /* Arguments are written last first. */
                std::vector<double> args, deltas(static_cast<size_t>(u.nin)), derivs(static_cast<size_t>(u.nin), 0.0);
                for (size_t t = nt - 3; t >= 1; --t) args.push_back(x[static_cast<int>(c.values[t])]);
                for (size_t a = 0; a < args.size(); ++a) deltas[a] = 1e-6 * std::max(1.0, std::fabs(args[a]));
                double value = 0.0;
                clearFunctionError();
                const int rc = reinterpret_cast<QSLPuserfunc_delta>(u.f)(args.data(), deltas.data(), &value,
                                                                          derivs.data(), u.object);
                if (takeFunctionError() || rc != 0)
                    return why = "user function " + u.name + " reported an error", false;
                for (size_t a = 0; a < args.size(); ++a) {
                    const int col = static_cast<int>(c.values[nt - 3 - a]);
                    r[col] += c.factor * mult * derivs[a];
                }
                continue;
            }
        }
        for (int s : reads) {
            const double h = 6e-6 * std::max(1.0, std::fabs(x[s]));
            double up = 0.0, down = 0.0;
            std::string ignored;
            xs[static_cast<size_t>(s)] = x[s] + h;
            const bool okUp = formula(k, xs.data(), false, up, ignored) && std::isfinite(up);
            xs[static_cast<size_t>(s)] = x[s] - h;
            const bool okDown = formula(k, xs.data(), false, down, ignored) && std::isfinite(down);
            xs[static_cast<size_t>(s)] = x[s];
            double d = 0.0;
            if (okUp && okDown)
                d = (up - down) / (2.0 * h);
            else if (okUp)
                d = (up - f0) / h;
            else if (okDown)
                d = (f0 - down) / h;
            else
                return why = "the formula of row " + std::to_string(c.row) + " cannot be differentiated", false;
            r[s] += c.factor * mult * d;
        }
    }
    return true;
}

void resultAt(const qvrx_problem &p, const NlpPoint &pt, int status, NlResult &out)
{
    out.present = true;
    out.nlpStatus = status;
    out.objective = objectiveAt(p, pt.x.data()) + 0.0; /* no -0 from an empty objective */
    out.violation = pt.maxViolation;
    out.x = pt.x;
    out.slack.assign(pt.r.size(), 0.0);
    for (size_t i = 0; i < pt.r.size(); ++i) out.slack[i] = p.rhs[i] - pt.r[i];
}

} // namespace qvrx
