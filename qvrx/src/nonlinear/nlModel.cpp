/*
 * nlModel.cpp -- the smooth model of a problem with nonlinear
 * coefficients: its bounds and sides, its values and violations at a
 * point, and the result of a run at a point. Its derivatives are
 * nonlinear/nlModelDerivatives.cpp's.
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

// Copies the bounds, sides and row weights of the linear program into arrays of the model's own,
// with infinite ones replaced by plus or minus COIN_DBL_MAX, and lists the columns that enter
// nonlinearly. A point is then valued in a fixed order: objective and row activities first, each
// formula's term added to its row, and violations last, from the finished activities. evaluate()
// works the formulas out and evaluateWith() is handed their values, but both use the same
// assembly. The sizes are fixed at construction while coefficients are read from the problem at
// each evaluation, so evaluate() first checks that the counts still agree.
double clpBound(double v, double infinite)
{
    return isFinite(v) ? v : infinite;
}

} // namespace

NlpModel::NlpModel(qvrx_problem &p, qslp_problem &slp)
    : p_(p), slp_(slp), n_(p.lp->numberColumns()), m_(p.lp->numberRows()), sense_(p.objSense < 0 ? -1.0 : 1.0)
{
    const ClpSimplex &lp = *p.lp;
    lb_.reserve(static_cast<size_t>(n_));
    ub_.reserve(static_cast<size_t>(n_));
    lo_.reserve(static_cast<size_t>(m_));
    up_.reserve(static_cast<size_t>(m_));
    w_.reserve(static_cast<size_t>(m_));
    for (int j = 0; j < n_; ++j) {
        lb_.push_back(clpBound(lp.getColLower()[j], -COIN_DBL_MAX));
        ub_.push_back(clpBound(lp.getColUpper()[j], COIN_DBL_MAX));
    }
    for (int i = 0; i < m_; ++i) {
        lo_.push_back(clpBound(lp.getRowLower()[i], -COIN_DBL_MAX));
        up_.push_back(clpBound(lp.getRowUpper()[i], COIN_DBL_MAX));
        // The weights may cover fewer rows than the model has; a row without one, or with one that
        // is not positive, weighs 1.
        const double wt = i < static_cast<int>(p.nl.rowWeight.size()) ? p.nl.rowWeight[static_cast<size_t>(i)] : 0.0;
        w_.push_back(wt > 0.0 ? wt : 1.0);
    }
    // Flags rather than a list, so that a column entering in several ways appears once in nlCols_,
    // which comes out ascending.
    std::vector<char> nl(static_cast<size_t>(n_), 0);
    readsFrom_.reserve(p.nl.coefs.size() + 1);
    readsFrom_.push_back(0);
    for (const NlCoef &c : p.nl.coefs) {
        // Kept as an offset, not an iterator, because the push_back calls below may move the
        // array.
        const auto from = reads_.end() - reads_.begin();
        for (size_t t = 0; t < c.types.size(); ++t)
            if (c.types[t] == QSLP_TOK_COL) reads_.push_back(static_cast<int>(c.values[t]));
        // unique() drops adjacent repeats only, hence the sort: a formula reading columns 4, 1, 4
        // leaves 1, 4.
        std::sort(reads_.begin() + from, reads_.end());
        reads_.erase(std::unique(reads_.begin() + from, reads_.end()), reads_.end());
        for (auto j = reads_.begin() + from; j != reads_.end(); ++j) nl[static_cast<size_t>(*j)] = 1;
        // A formula times x_c is nonlinear in x_c too; a negative col means the formula stands
        // alone in its row.
        if (c.col >= 0) nl[static_cast<size_t>(c.col)] = 1;
        readsFrom_.push_back(reads_.size());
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
    refuseCoefficient(k);
    return false;
}

void NlpModel::refuseCoefficient(size_t k) const
{
    const NlCoef &c = p_.nl.coefs[k];
    /* The point stays refused whatever the callback says; nonzero stops a
     * running optimisation as well. */
    if (fireNonlinear<QSLPcbcoefevalerror>(slp_, NlEvent::CoefEvalError, c.row, c.col) != 0 && p_.run.solving.load())
        stopFor(p_, QVRX_STOP_USER);
}

void NlpModel::violations(NlpPoint &pt) const
{
    pt.violation = pt.maxViolation = 0.0;
    for (int i = 0; i < m_; ++i) {
        const double r = pt.r[static_cast<size_t>(i)];
        // With sides 2 and 5, weight 3 and activity 7, v is 2: it adds 6 to the weighted sum and
        // offers 2 to the maximum. An infinite side gives a hugely negative difference and so no
        // violation.
        const double v = std::max({0.0, lo_[static_cast<size_t>(i)] - r, r - up_[static_cast<size_t>(i)]});
        pt.violation += w_[static_cast<size_t>(i)] * v;
        pt.maxViolation = std::max(pt.maxViolation, v);
    }
}

bool NlpModel::unchanged() const
{
    // readsFrom_ holds one start per coefficient and a closing end, hence the + 1.
    return p_.lp->numberRows() == m_ && p_.lp->numberColumns() == n_ && p_.nl.coefs.size() + 1 == readsFrom_.size();
}

namespace {

/* The objective, the rows and their violations at pt.x, each formula's
 * value from valueOf(k, v, why): false with the reason when it fails or a
 * sum is not finite. The sums go in the problem's order, to the last bit
 * whoever gives the values. */
template <class ValueOf>
bool assemblePoint(const NlpModel &model, const qvrx_problem &p, double sense, NlpPoint &pt, ValueOf valueOf,
                   std::string &why)
{
    const double *x = pt.x.data();
    pt.f = sense * objectiveAt(p, x);
    // Must come before the loop, which adds the formulas' terms to what is in pt.r.
    rowActivities(p, x, pt.r);
    for (size_t k = 0; k < p.nl.coefs.size(); ++k) {
        const NlCoef &c = p.nl.coefs[k];
        double v = 0.0;
        if (!valueOf(k, v, why)) {
            why = "row " + std::to_string(c.row) + ", column " + std::to_string(c.col) + ": " + why;
            return false;
        }
        // With factor 2, formula value 3 and x_c = 5 the row gains 30; without a column it gains
        // 6.
        pt.r[static_cast<size_t>(c.row)] += c.factor * v * (c.col >= 0 ? x[c.col] : 1.0);
    }
    // These tests must precede violations(): std::max there would pass over a NaN and the row
    // would look satisfied.
    if (!std::isfinite(pt.f)) return why = "the objective is not finite", false;
    for (double r : pt.r)
        if (!std::isfinite(r)) return why = "a row activity is not finite", false;
    model.violations(pt);
    return true;
}

} // namespace

bool NlpModel::evaluate(NlpPoint &pt, bool deltas, std::string &why) const
{
    if (!unchanged()) return why = kChanged, false;
    const double *x = pt.x.data();
    return assemblePoint(
        *this, p_, sense_, pt, [&](size_t k, double &v, std::string &w) { return formula(k, x, deltas, v, w); }, why);
}

bool NlpModel::evaluateWith(NlpPoint &pt, const std::vector<double> &values) const
{
    std::string ignored;
    return assemblePoint(
        *this, p_, sense_, pt,
        [&](size_t k, double &v, std::string &) {
            v = values[k];
            return true;
        },
        ignored);
}

void resultAt(const qvrx_problem &p, const NlpPoint &pt, int status, NlResult &out)
{
    out.present = true;
    out.nlpStatus = status;
    // Taken afresh in the problem's own sense, since pt.f carries the sign of the minimised one.
    out.objective = objectiveAt(p, pt.x.data()) + 0.0; /* no -0 from an empty objective */
    out.violation = pt.maxViolation;
    out.x = pt.x;
    out.slack.assign(pt.r.size(), 0.0);
    for (size_t i = 0; i < pt.r.size(); ++i) out.slack[i] = p.rhs[i] - pt.r[i];
}

} // namespace qvrx
