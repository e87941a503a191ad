/*
 * nlModelDerivatives.cpp -- the derivatives of the smooth model
 * (nonlinear/nlModel.h): every formula compiled once into its tape
 * (nonlinear/nlTape.h); the gradient of the minimised objective and the
 * rows' Jacobian from one reverse sweep per formula; the Hessian of the
 * Lagrangian on a sparse pattern fixed for the model, from the tapes'
 * term-by-term second sweeps, so that separable formulas keep a diagonal
 * Hessian whatever the number of columns.
 */
#include "lp/qvrxLp.h"
#include "nonlinear/nlModel.h"
#include "nonlinear/nlProblem.h"
#include "nonlinear/nlTape.h"
#include "state/qvrxStoreState.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

namespace qvrx {

namespace {

/* The user functions as the derivatives call them: values through the
 * nonlinear problem's own NlFunctions; a function of type
 * QSLP_USERFUNC_DELTA is asked for its partial derivatives with deltas
 * of 1e-6 relative (at least 1e-6) per argument, the step a function that
 * differences itself may take. */
class DerivativeFunctions : public FormulaFunctions {
public:
    // The false asks values_ for plain values without deltas; derivatives are requested in
    // partials() only.
    explicit DerivativeFunctions(qslp_problem &slp) : slp_(slp), values_(slp, false) {}
    int count() const override { return values_.count(); }
    int arguments(int index) const override { return values_.arguments(index); }
    bool call(int index, const double args[], double &value, std::string &why) const override
    {
        return values_.call(index, args, value, why);
    }
    bool partials(int index, const double args[], double &value, double derivs[], bool &given,
                  std::string &why) const override
    {
        const UserFunction &u = slp_.functions[static_cast<size_t>(index)];
        given = false;
        // A function of another type, or one without arguments, yields its value alone and given
        // stays false.
        if (u.type != QSLP_USERFUNC_DELTA || u.nin == 0) return call(index, args, value, why);
        if (!functionUsable(slp_, u, why)) return false;
        ++slp_.evaluations.functions;
        std::vector<double> deltas(static_cast<size_t>(u.nin));
        for (int k = 0; k < u.nin; ++k) {
            // An argument of 2000 gets a delta of 0.002, one of 0.5 gets 1e-6.
            deltas[static_cast<size_t>(k)] = 1e-6 * std::max(1.0, std::fabs(args[k]));
            // Zeroed first, so a partial the function leaves unset reads as 0 and not as whatever
            // the caller's array held.
            derivs[k] = 0.0;
        }
        // An error left by an earlier call would otherwise be charged to this one.
        clearFunctionError();
        const int rc = reinterpret_cast<QSLPuserfunc_delta>(u.f)(args, deltas.data(), &value, derivs, u.object);
        // takeFunctionError() stands first so that the error is taken whatever rc is.
        if (takeFunctionError() || rc != 0) return why = "user function " + u.name + " reported an error", false;
        if (!std::isfinite(value)) return why = "user function " + u.name + " gave a value that is not finite", false;
        for (int k = 0; k < u.nin; ++k)
            if (!std::isfinite(derivs[k]))
                return why = "user function " + u.name + " gave a derivative that is not finite", false;
        // Set only after every check has passed, so a failure leaves given false.
        given = true;
        return true;
    }

private:
    qslp_problem &slp_;
    NlFunctions values_;
};

bool allFinite(const std::vector<double> &v)
{
    for (double e : v)
        if (!std::isfinite(e)) return false;
    return true;
}

} // namespace

// What linearise() and hessian() share between calls: the compiled tapes and, once asked for, the
// Hessian's places. Nothing here depends on the bounds, so setBounds() leaves it valid.
struct NlpModel::Derivatives {
    explicit Derivatives(qslp_problem &slp) : functions(slp) {}
    struct Coef {
        FormulaTape tape;
        /* Per term: the place of each pair a <= b of its columns. */
        std::vector<std::vector<int>> termSlots;
        /* Per tape column: the place of (that column, the coefficient's
         * column), for a coefficient that multiplies a column. */
        std::vector<int> crossSlots;
        /* A tape without exact second derivatives: per tape column, the
         * tape columns it meets inside a term (itself included) with the
         * place of the pair. */
        std::vector<std::vector<std::pair<int, int>>> neighbours;
    };
    DerivativeFunctions functions;
    std::vector<Coef> coefs;
    // Two flags, so that a pattern found too large is remembered and not built again.
    bool patternMade = false, patternFits = false;
    HessianPattern pattern;
    // From the key of a column pair to its index in pattern.row and pattern.col.
    std::unordered_map<uint64_t, int> places;

    static uint64_t key(int i, int j)
    {
        // The larger index goes in the high half, so (2, 5) and (5, 2) share one key and one place
        // in the lower triangle.
        if (i < j) std::swap(i, j);
        return (static_cast<uint64_t>(static_cast<uint32_t>(i)) << 32) | static_cast<uint32_t>(j);
    }
    int place(int i, int j)
    {
        // The next free index is only a candidate: emplace keeps the old one when the pair is
        // known, and the pattern grows only for a new pair.
        const auto found = places.emplace(key(i, j), static_cast<int>(pattern.row.size()));
        if (found.second) {
            pattern.row.push_back(std::max(i, j));
            pattern.col.push_back(std::min(i, j));
        }
        return found.first->second;
    }
    // Looks up without adding, unlike place(), so the pattern keeps the size the values were
    // allocated for; -1 when the pair has no place.
    int find(int i, int j) const
    {
        const auto it = places.find(key(i, j));
        return it == places.end() ? -1 : it->second;
    }
};

bool NlpModel::prepare(std::string &why) const
{
    if (derivs_ != nullptr) return true;
    // Built aside and stored only once every formula has compiled: after a failure derivs_ is
    // still null, and a later call starts again.
    auto d = std::make_shared<Derivatives>(slp_);
    d->coefs.resize(p_.nl.coefs.size());
    for (size_t k = 0; k < p_.nl.coefs.size(); ++k) {
        const NlCoef &c = p_.nl.coefs[k];
        if (!d->coefs[k].tape.compile(c.types.data(), c.values.data(), n_, &d->functions, why, c.types.size())) {
            why = "row " + std::to_string(c.row) + ", column " + std::to_string(c.col) + ": " + why;
            return false;
        }
    }
    derivs_ = std::move(d);
    return true;
}

bool NlpModel::linearise(const NlpPoint &pt, std::vector<double> &g, Jacobian &jac, std::string &why) const
{
    if (!unchanged()) return why = kChanged, false;
    if (!prepare(why)) return false;
    const ClpSimplex &lp = *p_.lp;
    const double *x = pt.x.data();
    g.assign(static_cast<size_t>(n_), 0.0);
    for (int j = 0; j < n_; ++j) g[static_cast<size_t>(j)] = lp.getObjCoefficients()[j];
    for (const auto &e : p_.qobj) {
        const int i = e.first.first, j = e.first.second;
        if (i == j) {
            // A diagonal objective entry stands for (1/2) q x_i^2, so its slope is q x_i: q = 4 at
            // x_i = 3 gives 12. A mixed entry q x_i x_j gives each column q times the other.
            g[static_cast<size_t>(i)] += e.second * x[i];
        } else {
            g[static_cast<size_t>(i)] += e.second * x[j];
            g[static_cast<size_t>(j)] += e.second * x[i];
        }
    }
    // Applied after the quadratic part, so that the linear and quadratic slopes both change sign
    // for a maximisation.
    for (double &v : g) v *= sense_;

    jac.assign(static_cast<size_t>(m_), {});
    if (const CoinPackedMatrix *a = lp.matrix()) {
        for (int j = 0; j < std::min(a->getMajorDim(), n_); ++j) {
            // Each column is walked by start and length, as a packed matrix may have gaps between
            // its columns.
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
                // Rows carry no half: a diagonal entry is q x_i^2, with slope 2 q x_i (24 for q =
                // 4 at x_i = 3), and a mixed one is 2 q x_i x_j.
                r[i] += 2.0 * e.second * x[i];
            } else {
                r[i] += 2.0 * e.second * x[j];
                r[j] += 2.0 * e.second * x[i];
            }
        }

    std::vector<double> xs, grad;
    for (size_t k = 0; k < p_.nl.coefs.size(); ++k) {
        const NlCoef &c = p_.nl.coefs[k];
        const FormulaTape &tape = derivs_->coefs[k].tape;
        auto &r = jac[static_cast<size_t>(c.row)];
        // The term is factor * f(x) * x_c. By the product rule x_c receives factor * f, and each
        // column the formula reads receives factor * x_c times its partial.
        const double mult = c.col >= 0 ? x[c.col] : 1.0;
        ++slp_.evaluations.formulas;
        ++slp_.evaluations.gradients;
        grad.assign(tape.columns().size(), 0.0);
        double f0 = 0.0;
        // With a multiplier of 0 only the value is needed, so no gradient is asked for; an
        // infinite partial times 0 would otherwise put a NaN in the row.
        if (!tape.gradient(x, &derivs_->functions, f0, mult != 0.0 ? grad.data() : nullptr, why)) {
            refuseCoefficient(k);
            return false;
        }
        // Added, not assigned: the formula may read x_c itself, and then both parts of the product
        // rule meet in this entry.
        if (c.col >= 0) r[c.col] += c.factor * f0;
        if (mult == 0.0) continue;
        if (allFinite(grad)) {
            for (size_t a = 0; a < grad.size(); ++a) r[tape.columns()[a]] += c.factor * mult * grad[a];
            continue;
        }
        /* Where the exact derivative is infinite (sqrt(x) at 0), a
         * difference gives the linear program a finite slope to work with:
         * central, or one-sided where the formula is defined on one side
         * only. */
        if (xs.empty()) xs = pt.x;
        // All the columns the formula reads are differenced, not just those with an infinite
        // partial; nothing of grad has been added to the row by now, so no slope counts twice.
        for (size_t e = readsFrom_[k]; e < readsFrom_[k + 1]; ++e) {
            const int s = reads_[e];
            // For sqrt(x) at 0 the step is 6e-6. The lower side has no finite value, so the slope
            // is (sqrt(6e-6) - 0) / 6e-6, about 408.
            const double h = 6e-6 * std::max(1.0, std::fabs(x[s]));
            double up = 0.0, down = 0.0;
            std::string ignored;
            xs[static_cast<size_t>(s)] = x[s] + h;
            // formula() counts each trial and fires the evaluation-error event for a side that
            // fails, even when the other side then serves.
            const bool okUp = formula(k, xs.data(), false, up, ignored) && std::isfinite(up);
            xs[static_cast<size_t>(s)] = x[s] - h;
            const bool okDown = formula(k, xs.data(), false, down, ignored) && std::isfinite(down);
            // Put back before the next column, as xs is one copy of the point shared by all the
            // formulas.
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

const HessianPattern *NlpModel::hessianPattern() const
{
    std::string ignored;
    if (!unchanged() || !prepare(ignored)) return nullptr;
    Derivatives &d = *derivs_;
    if (d.patternMade) return d.patternFits ? &d.pattern : nullptr;
    // Set before the work, so the pattern is built at most once whatever the outcome.
    d.patternMade = true;
    // Tested inside the loops as well as at the end, so that a formula with very many column pairs
    // stops growing the pattern soon after the limit. Slots left incomplete by this do no harm, as
    // the whole pattern is then given up.
    auto fits = [&]() { return d.pattern.row.size() <= kMaxHessianEntries; };
    for (const auto &e : p_.qobj) d.place(e.first.first, e.first.second);
    for (const auto &row : p_.qrows)
        for (const auto &e : row.second) d.place(e.first.first, e.first.second);
    for (size_t k = 0; k < d.coefs.size() && fits(); ++k) {
        Derivatives::Coef &dc = d.coefs[k];
        const int col = p_.nl.coefs[k].col;
        const std::vector<int> &cols = dc.tape.columns();
        const bool exact = dc.tape.exactSecond();
        if (!exact) dc.neighbours.assign(cols.size(), {});
        for (const FormulaTape::Term &t : dc.tape.terms()) {
            std::vector<int> slots;
            for (size_t a = 0; a < t.cols.size() && fits(); ++a)
                for (size_t b = a; b < t.cols.size(); ++b) {
                    const int la = t.cols[a], lb = t.cols[b];
                    const int s = d.place(cols[static_cast<size_t>(la)], cols[static_cast<size_t>(lb)]);
                    // The order is part of the contract with hessian(), which walks the pairs the
                    // same way: for three columns (0,0), (0,1), (0,2), (1,1), (1,2), (2,2).
                    slots.push_back(s);
                    if (exact) continue;
                    dc.neighbours[static_cast<size_t>(la)].emplace_back(lb, s);
                    // A mixed pair is entered under both columns, because hessian() differences
                    // each and takes half from either; a diagonal one is entered once.
                    if (la != lb) dc.neighbours[static_cast<size_t>(lb)].emplace_back(la, s);
                }
            dc.termSlots.push_back(std::move(slots));
        }
        /* A pair that meets in two terms is one place: differenced once. */
        for (auto &nb : dc.neighbours) {
            std::sort(nb.begin(), nb.end());
            nb.erase(std::unique(nb.begin(), nb.end()), nb.end());
        }
        // One place per tape column, in tape order. Where the formula reads the column it
        // multiplies, that place is on the diagonal.
        if (col >= 0)
            for (int j : cols) dc.crossSlots.push_back(d.place(j, col));
    }
    d.patternFits = fits();
    if (!d.patternFits) {
        // Frees what was collected; patternMade stays true, so later calls return NULL at once.
        d.pattern = HessianPattern();
        d.places.clear();
    }
    return d.patternFits ? &d.pattern : nullptr;
}

bool NlpModel::hessian(const NlpPoint &pt, const std::vector<double> &y, std::vector<double> &values,
                       std::string &why) const
{
    if (!unchanged()) return why = kChanged, false;
    const HessianPattern *pattern = hessianPattern();
    if (pattern == nullptr) return why = "the Hessian of the Lagrangian has too many entries", false;
    const Derivatives &d = *derivs_;
    values.assign(pattern->row.size(), 0.0);
    const double *x = pt.x.data();
    // Rows beyond the end of y count as having multiplier 0.
    auto multiplier = [&](int row) { return static_cast<size_t>(row) < y.size() ? y[static_cast<size_t>(row)] : 0.0; };
    /* The objective's quadratic part, (1/2) q x_i^2 and q x_i x_j; a
     * quadratic row's, q x_i^2 and 2 q x_i x_j. */
    for (const auto &e : p_.qobj) {
        const int s = d.find(e.first.first, e.first.second);
        // unchanged() does not count quadratic terms, so one added since the pattern was made
        // shows up here, as a pair without a place.
        if (s < 0) return why = kChanged, false;
        values[static_cast<size_t>(s)] += sense_ * e.second;
    }
    for (const auto &row : p_.qrows) {
        const double yi = multiplier(row.first);
        if (yi == 0.0) continue;
        for (const auto &e : row.second) {
            const int s = d.find(e.first.first, e.first.second);
            if (s < 0) return why = kChanged, false;
            // Both q x_i^2 and 2 q x_i x_j have second derivative 2 q, so one line serves both: q
            // = 3 with y_i = 2 adds -12.
            values[static_cast<size_t>(s)] -= yi * 2.0 * e.second;
        }
    }
    std::vector<std::vector<double>> blocks;
    std::vector<double> grad, gu, gd, xs;
    for (size_t k = 0; k < d.coefs.size(); ++k) {
        const NlCoef &c = p_.nl.coefs[k];
        const Derivatives::Coef &dc = d.coefs[k];
        const FormulaTape &tape = dc.tape;
        const double yi = multiplier(c.row);
        if (yi == 0.0) continue;
        /* -y_i factor (f(x) x_c): its own Hessian times x_c, and
         * grad f e_c' + e_c grad f' (twice on the diagonal). */
        const double w = -yi * c.factor, mult = c.col >= 0 ? x[c.col] : 1.0;
        const size_t kc = tape.columns().size();
        grad.assign(kc, 0.0);
        bool haveGrad = false;
        // When x_c is 0 the formula's own Hessian drops out, and only the cross terms further down
        // remain.
        if (mult != 0.0 && tape.exactSecond()) {
            ++slp_.evaluations.hessians;
            // The gradient comes along when there is a multiplied column, which saves a separate
            // sweep for the cross terms.
            if (!tape.hessians(x, &d.functions, blocks, why, c.col >= 0 ? grad.data() : nullptr)) return false;
            haveGrad = c.col >= 0;
            for (size_t t = 0; t < blocks.size(); ++t) {
                const std::vector<double> &b = blocks[t];
                const size_t kt = tape.terms()[t].cols.size();
                // Runs through termSlots in the order hessianPattern() filled it; i and j must
                // keep nesting as they do there.
                size_t e = 0;
                for (size_t i = 0; i < kt; ++i)
                    for (size_t j = i; j < kt; ++j)
                        values[static_cast<size_t>(dc.termSlots[t][e++])] +=
                            w * mult * (i == j ? b[i * kt + i] : 0.5 * (b[i * kt + j] + b[j * kt + i]));
            }
        }
        // The gradient is still missing when x_c is 0 or the tape has no exact second derivatives.
        // The cross terms need it, and the differences below use it in place of a side that fails.
        if (!haveGrad && (c.col >= 0 || (mult != 0.0 && !tape.exactSecond()))) {
            double f = 0.0;
            ++slp_.evaluations.gradients;
            if (!tape.gradient(x, &d.functions, f, grad.data(), why)) return false;
            if (!allFinite(grad)) return why = "a derivative is not finite", false;
        }
        if (mult != 0.0 && !tape.exactSecond()) {
            /* Central differences of the exact gradient, column by column,
             * into the places the terms give; a pair of two columns takes
             * half from each. */
            ++slp_.evaluations.hessians;
            if (xs.empty()) xs = pt.x;
            for (size_t a = 0; a < kc; ++a) {
                // A column that meets no other inside a term, nor itself, has no second derivative
                // to find and costs no sweeps.
                const auto &nb = dc.neighbours[a];
                if (nb.empty()) continue;
                const int j = tape.columns()[a];
                const double h = 1e-5 * std::max(1.0, std::fabs(x[j]));
                double f = 0.0;
                std::string ignored;
                gu.assign(kc, 0.0);
                gd.assign(kc, 0.0);
                xs[static_cast<size_t>(j)] = x[j] + h;
                const bool up = tape.gradient(xs.data(), &d.functions, f, gu.data(), ignored) && allFinite(gu);
                xs[static_cast<size_t>(j)] = x[j] - h;
                const bool down = tape.gradient(xs.data(), &d.functions, f, gd.data(), ignored) && allFinite(gd);
                // Restored at once, as the next columns and formulas start from the same copy.
                xs[static_cast<size_t>(j)] = x[j];
                slp_.evaluations.gradients += 2;
                if (!up && !down)
                    return why = "the formula of row " + std::to_string(c.row) + " cannot be differentiated twice", false;
                // If only the upper side works, gd becomes the gradient at the point itself and
                // the quotient is (gu - grad) / h; the lower side alone is the mirror image. The
                // span must shrink to h with it, or the result would be halved.
                const double span = up && down ? 2.0 * h : h;
                if (!up) gu = grad;
                if (!down) gd = grad;
                for (const auto &e : nb) {
                    const double v = (gu[static_cast<size_t>(e.first)] - gd[static_cast<size_t>(e.first)]) / span;
                    // A mixed pair is reached from both its columns: estimates of 2.0 and 2.2 make
                    // 2.1, which also keeps the result symmetric.
                    values[static_cast<size_t>(e.second)] += w * mult * (e.first == static_cast<int>(a) ? v : 0.5 * v);
                }
            }
        }
        // Take f = x_c^2, so that the term is x_c^3, at x_c = 2. The formula's own Hessian gave 2
        // * 2 = 4, and this adds 2 * 4 = 8 on the diagonal: 12, which is 6 x_c. For any other
        // column the partial enters once.
        if (c.col >= 0)
            for (size_t a = 0; a < kc; ++a)
                values[static_cast<size_t>(dc.crossSlots[a])] += w * (tape.columns()[a] == c.col ? 2.0 : 1.0) * grad[a];
    }
    // Catches what has not been tested on the way, such as a gradient returned by hessians() or a
    // sum that overflowed.
    for (double v : values)
        if (!std::isfinite(v)) return why = "a second derivative is not finite", false;
    return true;
}

} // namespace qvrx
