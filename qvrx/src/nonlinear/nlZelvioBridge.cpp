/*
 * nlZelvioBridge.cpp -- the bridge to libzelvio1310, the second local
 * solver: one run of the nonlinear optimisation on it, the problem as the
 * library's model (bounds, linear and
 * quadratic rows and objective as its own structure, the formulas of the
 * nonlinear coefficients through one evaluation callback with their exact
 * derivatives), the local solver's controls as its options, and its
 * solution back as the nonlinear result.
 *
 * A row that only defines a free column standing in the objective (the
 * objective moved into a row, as a modelling layer writes a nonlinear
 * objective: f(x) - t = 0, minimise t) is put back into the objective for
 * the library: an interior point cannot steer a linear objective over a
 * free column it may move without bound while the row is violated. The
 * column then follows from its row, and the row's multiplier from the
 * column's objective coefficient. Such a row is not the library's: it gets
 * the other rows only, so that nothing it says about a row (an empty row
 * it ignores) concerns a row the user did not write.
 *
 * A problem without columns is its constants: the library takes no model
 * without variables, and the run evaluates it without the library.
 *
 * Multipliers come back in this library's sign convention (the one of
 * QVRXgetlpsol): at a solution grad f - sum_i duals_i grad r_i = djs, f the
 * objective as stated, whichever its sense. The library's own multipliers
 * satisfy grad f + sum_i lambda_i grad c_i + mu = 0, so duals = -lambda and
 * djs = -mu.
 */
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>

#include "lp/qvrxLp.h"
#include "nonlinear/nlModel.h"
#include "nonlinear/nlProblem.h"
#include "nonlinear/nlTape.h"
#include "nonlinear/nlZelvio.h"
#include "state/qvrxStoreState.h"

namespace {

using qvrx::NlEvent;

/* Beyond this many Hessian entries the library's quasi-Newton Hessian
 * takes the place of the exact one. */
constexpr size_t kMaxHessianEntries = 4000000;
constexpr int kCrossoverIterations = 1000;
/* How many formulas ahead an evaluation asks for the arrays it will read. */
constexpr size_t kAhead = 4;

double bound(double v)
{
    return qvrx::isFinite(v) ? v : v < 0 ? -ZV_INFBOUND : ZV_INFBOUND;
}

/* The nonlinear status of a return code of the library: a limit, a stop
 * and "unbounded or infeasible" leave the solve unfinished. */
int statusOf(int rc)
{
    if (rc == ZLV_RC_OPTIMAL) return QSLP_NLP_SOLUTION;
    if (rc == ZLV_RC_INFEAS_CON_BOUNDS || rc == ZLV_RC_INFEAS_VAR_BOUNDS) return QSLP_NLP_INFEASIBLE;
    if (rc <= ZLV_RC_INFEASIBLE && rc > ZLV_RC_UNBOUNDED) return QSLP_NLP_LOCALLY_INFEASIBLE;
    if (rc == ZLV_RC_UNBOUNDED) return QSLP_NLP_UNBOUNDED;
    return QSLP_NLP_UNFINISHED;
}

/* Entries numbered by pairs of indices: open addressing over the pairs as
 * 64-bit keys, made at twice the pairs it is expected to hold (and
 * doubled should it hold more), so that the many pairs of a model's
 * formulas cost no allocation each. */
class PairIndex {
public:
    explicit PairIndex(size_t expected) { make(2 * expected + 2); }
    /* The number of the pair (a, b), both at least 0; a new pair gets
     * fresh, and fresh says so by staying what it was given. */
    int find(int a, int b, int fresh)
    {
        const uint64_t key = static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32 | static_cast<uint32_t>(b);
        size_t h = slot(key);
        if (keys_[h] == key) return values_[h];
        if (2 * (held_ + 1) > keys_.size()) {
            grow();
            h = slot(key);
        }
        keys_[h] = key;
        values_[h] = fresh;
        ++held_;
        return fresh;
    }

private:
    static constexpr uint64_t kEmpty = ~static_cast<uint64_t>(0);
    void make(size_t least)
    {
        size_t room = 16;
        int bits = 4;
        while (room < least) room <<= 1, ++bits;
        keys_.assign(room, kEmpty);
        values_.assign(room, -1);
        shift_ = 64 - bits;
    }
    /* The place of key, or the empty one where it would go. */
    size_t slot(uint64_t key) const
    {
        const size_t mask = keys_.size() - 1;
        size_t h = static_cast<size_t>((key * 0x9E3779B97F4A7C15ULL) >> shift_);
        while (keys_[h] != key && keys_[h] != kEmpty) h = (h + 1) & mask;
        return h;
    }
    void grow()
    {
        std::vector<uint64_t> keys = std::move(keys_);
        std::vector<int> values = std::move(values_);
        make(2 * keys.size());
        for (size_t e = 0; e < keys.size(); ++e)
            if (keys[e] != kEmpty) {
                const size_t h = slot(keys[e]);
                keys_[h] = keys[e];
                values_[h] = values[e];
            }
    }
    std::vector<uint64_t> keys_;
    std::vector<int> values_;
    size_t held_ = 0;
    int shift_ = 60;
};

class ZelvioRun {
public:
    ZelvioRun(qvrx_problem &p, qslp_problem &slp, const qvrx::ZelvioApi &zv, const qvrx::ColumnBounds *bounds)
        : p_(p), slp_(slp), zv_(zv), model_(p, slp), functions_(slp, true)
    {
        if (bounds != nullptr)
            for (int j = 0; j < model_.cols(); ++j)
                model_.setBounds(j, bounds->lower[static_cast<size_t>(j)], bounds->upper[static_cast<size_t>(j)]);
    }
    ~ZelvioRun()
    {
        if (ctx_ != nullptr) zv_.ZV_free(&ctx_);
    }
    ZelvioRun(const ZelvioRun &) = delete;
    ZelvioRun &operator=(const ZelvioRun &) = delete;

    int run(std::vector<double> x0, qvrx::NlResult &out, int &iterations);

    static int evaluate(ZLV_context *, ZV_callback_record *, const ZV_eval_inputs *in, ZV_eval_outputs *out,
                        void *self) noexcept;
    static int newPoint(ZLV_context *, const double *, const double *, void *self) noexcept;
    static int puts(const char *text, void *self) noexcept;

private:
    struct Coef {
        int row = 0, col = -1;
        double factor = 1.0;
        bool objective = false;              /* its row went into the objective, with factor there */
        size_t ncols = 0;                    /* the tape's columns */
        /* Its places in the run's arrays of entries (jacTo_, hessTo_ and
         * hessFrom_, crossTo_ and crossScale_), which an evaluation reads
         * end to end rather than from the tapes of thousands of formulas. */
        size_t jac = 0;                      /* per tape column: its Jacobian (objective gradient) entry */
        int jacCol = -1;                     /* the entry of (row, col) */
        size_t hess = 0, hessEnd = 0;        /* term by term, the entry of each pair (a <= b) of its columns */
        size_t cross = 0;                    /* per tape column: the entry of (column, col) */
        size_t keptBlocks = 0, keptGrad = 0; /* where its kept blocks and gradient start */
        size_t packed = 0;                   /* its number in closed_, for a tape of closed form */
        /* Last, so that the numbers above share the record's first lines. */
        qvrx::FormulaTape tape;
    };
    /* What the requests read of a formula, one record of one cache line
     * each in the order of coefs_: a request visits thousands of them, and
     * the numbers in the records of the tapes lie lines apart. */
    struct Hot {
        double factor = 1.0;
        int lib = -1;  /* the library's row, -1 for the objective */
        int pos = -1;  /* its place among the callback's rows */
        int col = -1;
        uint32_t ncols = 0, jac = 0;
        int jacCol = -1;
        uint32_t hess = 0, hessEnd = 0, cross = 0;
        uint32_t keptBlocks = 0, keptGrad = 0;
        uint32_t packed = 0; /* its number in closed_; for a single term, the term's among the swept */
        bool objective = false;
        bool closed = false; /* packed in closed_, and its blocks kept with its values */
        bool single = false; /* one swept term over all its columns: read from the sweep */
        /* The formula is ln of the column it multiplies: x ln x takes
         * ln x + 1 and 1/x for its derivatives, each rounded once. */
        bool selfLog = false;
    };
    /* A row put back into the objective: the column it defines. */
    struct Transfer {
        int row = -1, col = -1;
        double coef = 0.0;   /* the column's coefficient in its row */
        double weight = 0.0; /* the column's objective coefficient over coef */
    };
    int fail(int code, const char *what);
    int constantRun(qvrx::NlResult &out);
    void findTransfers();
    void numberLibraryRows();
    bool build(std::vector<double> &x0, std::string &why);
    bool startHolds(const std::vector<double> &x0, std::string &why);
    /* The point's values; the formulas are evaluated by their tapes
     * unless the last value request was at pt.x. False with the reason
     * as NlpModel::evaluate() gives it. */
    bool pointAt(qvrx::NlpPoint &pt, std::string &why);
    /* The one pass of a formula of closed form at x (exact second
     * derivatives only): 1 with its value in f and the value and
     * derivatives finite, 0 with something not finite, -1 where the pass
     * does not apply. */
    int closedPass(const qvrx::FormulaTape &tape, const double x[], double &f);
    bool finiteAt(const Coef &k, const std::vector<double> &x);
    void repairStart(std::vector<double> &x0);
    bool setOption(const char *name, int value);
    bool setOption(const char *name, double value);
    int evaluateRequest(const ZV_eval_inputs &in, ZV_eval_outputs &out);
    bool hessian(const double x[], const double lambda[], double sigma, std::string &why);
    /* The failure of coefficient k at a point: the callback, and the
     * code the library gets. */
    int refused(const Coef &c, const std::string &why);
    void flushOutput();

    qvrx_problem &p_;
    qslp_problem &slp_;
    const qvrx::ZelvioApi &zv_;
    qvrx::NlpModel model_;
    qvrx::NlFunctions functions_;
    ZLV_context *ctx_ = nullptr;
    std::vector<Coef> coefs_;
    std::vector<Hot> hot_; /* per coefficient, made at the end of build() */
    std::vector<int> rowPos_; /* per row: its place among the callback's rows, -1 for none */
    std::vector<Transfer> transfers_;
    std::vector<int> transferOfRow_, transferOfCol_; /* -1, or the index in transfers_ */
    std::vector<int> libRow_; /* per row: the library's row, -1 for a row put back into the objective */
    int libRows_ = 0;
    std::vector<int> hess1_, hess2_;
    std::vector<int> jacTo_, hessTo_, crossTo_;
    std::vector<size_t> hessFrom_; /* the place of hessTo_'s entry in the formula's Hessian blocks */
    std::vector<double> crossScale_;
    /* The arrays of every evaluation, sized in build(): the library asks
     * for the same derivatives at each iteration, and arrays made afresh
     * there cost more than the formulas. */
    std::vector<double> grad_;   /* one formula's gradient over its columns */
    std::vector<double> blocks_; /* one formula's Hessian blocks, end to end */
    std::vector<double> h_;      /* the Hessian of the Lagrangian over hess1_, hess2_ */
    qvrx::FormulaWork work_;     /* the sweeps' arrays, for every formula */
    /* The library asks for the values at a point and then, once it takes
     * the point, for the gradients there: a value request of formulas
     * without calls takes the gradients in the same sweeps and keeps them
     * (objective gradient and Jacobian as the library lays them out), so
     * that the gradient request at the same point is a copy. */
    bool speculate_ = false;
    bool kept_ = false;
    std::vector<double> keptAt_, keptObjGrad_, keptJac_;
    /* A formula of closed form gives its Hessian blocks in the sweeps of
     * its value and gradient: the value request keeps them with its
     * gradient over the tape's columns (blocksKept_ per formula), and the
     * Hessian request at the same point weighs them instead of sweeping
     * again. */
    bool keepBlocks_ = false;
    std::vector<double> keptBlocks_, keptGrads_;
    std::vector<char> blocksKept_;
    /* The tapes of closed form packed in the order of coefs_, which the
     * value request reads from one end to the other. */
    qvrx::ClosedTapes closed_;
    /* Each formula's value at the point of the last value request that
     * evaluated them all (valuesAt_), for the point the library returns:
     * it was the point of its last request. Kept only for formulas
     * without calls, whose values do not depend on the request. */
    bool valuesKnown_ = false;
    std::vector<double> values_, valuesAt_;
    std::vector<char> startFinite_; /* per formula: value and derivatives finite at the start */
    /* Formulas that call user functions or broken lines: the start and
     * the end are then evaluated by the model, as the successive linear
     * programming evaluates them. */
    bool calls_ = false;
    bool exact_ = true;
    bool stopped_ = false;
    std::string lastFailure_;
    std::string pending_; /* output not yet ended by a newline */
};

int ZelvioRun::puts(const char *text, void *self) noexcept
{
    auto &run = *static_cast<ZelvioRun *>(self);
    if (text == nullptr) return 0;
    try {
        run.pending_ += text;
        size_t from = 0;
        for (size_t nl = run.pending_.find('\n'); nl != std::string::npos; nl = run.pending_.find('\n', from)) {
            qvrx::printNonlinear(run.slp_, 1, 0, "%s", run.pending_.substr(from, nl - from).c_str());
            from = nl + 1;
        }
        run.pending_.erase(0, from);
    } catch (...) {
        /* A line that cannot be kept is lost; the solve goes on. */
        run.pending_.clear();
    }
    return 0;
}

void ZelvioRun::flushOutput()
{
    if (!pending_.empty()) qvrx::printNonlinear(slp_, 1, 0, "%s", pending_.c_str());
    pending_.clear();
}

bool ZelvioRun::setOption(const char *name, int value)
{
    return zv_.ZV_set_int_param_by_name(ctx_, name, value) == 0;
}

bool ZelvioRun::setOption(const char *name, double value)
{
    return zv_.ZV_set_double_param_by_name(ctx_, name, value) == 0;
}

int ZelvioRun::closedPass(const qvrx::FormulaTape &tape, const double x[], double &f)
{
    grad_.resize(std::max(grad_.size(), tape.columns().size()));
    blocks_.resize(std::max(blocks_.size(), tape.blockEntries()));
    if (!exact_ || !tape.closedForm() || !tape.together(x, f, grad_.data(), blocks_.data(), &work_)) return -1;
    bool finite = std::isfinite(f);
    for (size_t a = 0; a < tape.columns().size(); ++a) finite = finite && std::isfinite(grad_[a]);
    for (size_t e = 0; e < tape.blockEntries(); ++e) finite = finite && std::isfinite(blocks_[e]);
    return finite ? 1 : 0;
}

bool ZelvioRun::finiteAt(const Coef &k, const std::vector<double> &x)
{
    std::string ignored;
    double f = 0.0;
    /* One pass where the formula has the form, which finds the point
     * finite or leaves it to the sweeps. */
    if (closedPass(k.tape, x.data(), f) == 1) return true;
    /* A formula that cannot be evaluated there is the library's to refuse. */
    if (!k.tape.gradient(x.data(), &functions_, f, grad_.data(), ignored, &work_)) return true;
    for (size_t a = 0; a < k.tape.columns().size(); ++a)
        if (!std::isfinite(grad_[a])) return false;
    if (!exact_) return std::isfinite(f);
    if (!k.tape.hessians(x.data(), &functions_, blocks_.data(), ignored, nullptr, &work_)) return true;
    for (size_t e = 0; e < k.tape.blockEntries(); ++e)
        if (!std::isfinite(blocks_[e])) return false;
    return std::isfinite(f);
}

bool ZelvioRun::pointAt(qvrx::NlpPoint &pt, std::string &why)
{
    if (!calls_ && model_.unchanged() && values_.size() == coefs_.size()) {
        const size_t n = pt.x.size();
        if (!valuesKnown_ || valuesAt_.size() != n || std::memcmp(pt.x.data(), valuesAt_.data(), n * sizeof(double)) != 0) {
            std::string ignored;
            valuesKnown_ = true;
            for (size_t c = 0; c < coefs_.size() && valuesKnown_; ++c) {
                ++slp_.evaluations.formulas;
                valuesKnown_ = coefs_[c].tape.gradient(pt.x.data(), &functions_, values_[c], nullptr, ignored, &work_) &&
                               std::isfinite(values_[c]);
            }
            valuesAt_ = pt.x;
        }
        if (valuesKnown_ && model_.evaluateWith(pt, values_)) return true;
    }
    /* A formula that fails there: the model tells which and why, and
     * fires the evaluation error's event. */
    return model_.evaluate(pt, false, why);
}

/* The start point's values, as the successive linear programming finds
 * them: a start the formulas cannot be evaluated at fails the run. The
 * formulas of closed form take their one pass here, which also finds
 * their derivatives finite for repairStart(). */
bool ZelvioRun::startHolds(const std::vector<double> &x0, std::string &why)
{
    qvrx::NlpPoint start;
    start.x = x0;
    if (!calls_) {
        values_.assign(coefs_.size(), 0.0);
        startFinite_.assign(coefs_.size(), 0);
        grad_.resize(std::max<size_t>(grad_.size(), 1));
        blocks_.resize(std::max<size_t>(blocks_.size(), 1));
        std::string ignored;
        bool all = true;
        for (size_t c = 0; c < coefs_.size() && all; ++c) {
            const qvrx::FormulaTape &tape = coefs_[c].tape;
            double &f = values_[c];
            ++slp_.evaluations.formulas;
            if (const int pass = closedPass(tape, x0.data(), f); pass >= 0) {
                startFinite_[c] = pass == 1;
                all = std::isfinite(f);
                continue;
            }
            all = tape.gradient(x0.data(), &functions_, f, nullptr, ignored, &work_) && std::isfinite(f);
        }
        if (all && model_.evaluateWith(start, values_)) return true;
        std::fill(startFinite_.begin(), startFinite_.end(), 0);
    }
    if (model_.evaluate(start, false, why)) return true;
    why = "the start point cannot be evaluated: " + why;
    return false;
}

/* A start point where a formula's derivatives are infinite (the norm
 * sqrt(x^2 + y^2) at the origin) gives the library no first step: the
 * columns of such a formula move a little into their bounds. */
void ZelvioRun::repairStart(std::vector<double> &x0)
{
    for (int round = 0; round < 3; ++round) {
        bool moved = false;
        for (size_t c = 0; c < coefs_.size(); ++c) {
            const Coef &k = coefs_[c];
            /* The start's check swept the formulas of closed form there. */
            if (round == 0 && !moved && c < startFinite_.size() && startFinite_[c]) continue;
            if (finiteAt(k, x0)) continue;
            for (int j : k.tape.columns()) {
                double &v = x0[static_cast<size_t>(j)];
                const double step = 1e-4 * std::max(1.0, std::fabs(v)) * (round + 1);
                if (v + step <= model_.upper(j)) v += step;
                else if (v - step >= model_.lower(j)) v -= step;
            }
            qvrx::printNonlinear(slp_, 3, 0, "The derivatives of row %d are not finite at the start point: its columns "
                                             "start a little away from it", k.row);
            moved = true;
        }
        if (!moved) return;
    }
}

void ZelvioRun::findTransfers()
{
    const int n = model_.cols(), m = model_.rows();
    transferOfRow_.assign(static_cast<size_t>(m), -1);
    transferOfCol_.assign(static_cast<size_t>(n), -1);
    const CoinPackedMatrix *a = p_.lp->matrix();
    if (a == nullptr) return;
    /* Columns that enter otherwise than linearly cannot be taken out. */
    std::vector<char> nonlinear(static_cast<size_t>(n), 0);
    for (const qvrx::NlCoef &c : p_.nl.coefs) {
        if (c.col >= 0) nonlinear[static_cast<size_t>(c.col)] = 1;
        for (size_t t = 0; t < c.types.size(); ++t)
            if (c.types[t] == QSLP_TOK_COL) nonlinear[static_cast<size_t>(c.values[t])] = 1;
    }
    for (const auto &e : p_.qobj) nonlinear[static_cast<size_t>(e.first.first)] = nonlinear[static_cast<size_t>(e.first.second)] = 1;
    for (const auto &row : p_.qrows)
        for (const auto &e : row.second)
            nonlinear[static_cast<size_t>(e.first.first)] = nonlinear[static_cast<size_t>(e.first.second)] = 1;
    for (int j = 0; j < std::min(n, a->getMajorDim()); ++j) {
        const double c = p_.lp->getObjCoefficients()[j];
        if (c == 0.0 || nonlinear[static_cast<size_t>(j)] || qvrx::isFinite(model_.lower(j)) ||
            qvrx::isFinite(model_.upper(j)) || (j < static_cast<int>(p_.colType.size()) && p_.colType[static_cast<size_t>(j)] != 'C'))
            continue;
        int row = -1, count = 0;
        double coef = 0.0;
        const CoinBigIndex s = a->getVectorStarts()[j];
        for (CoinBigIndex e = s; e < s + a->getVectorLengths()[j]; ++e) {
            if (a->getElements()[e] == 0.0) continue;
            ++count;
            row = a->getIndices()[e];
            coef = a->getElements()[e];
        }
        if (count != 1 || transferOfRow_[static_cast<size_t>(row)] >= 0) continue;
        const double lo = model_.rowLower(row), up = model_.rowUpper(row);
        if (lo != up || !qvrx::isFinite(lo)) continue;
        transferOfRow_[static_cast<size_t>(row)] = transferOfCol_[static_cast<size_t>(j)] = static_cast<int>(transfers_.size());
        transfers_.push_back({row, j, coef, c / coef});
    }
}

void ZelvioRun::numberLibraryRows()
{
    const int m = model_.rows();
    libRow_.assign(static_cast<size_t>(m), -1);
    libRows_ = 0;
    for (int i = 0; i < m; ++i)
        if (transferOfRow_[static_cast<size_t>(i)] < 0) libRow_[static_cast<size_t>(i)] = libRows_++;
}

bool ZelvioRun::build(std::vector<double> &x0, std::string &why)
{
    const int n = model_.cols(), m = model_.rows();
    const auto &z = zv_;
    auto check = [&](int rc, const char *what) {
        if (rc != 0) why = std::string(what) + " failed with code " + std::to_string(rc);
        return rc == 0;
    };
    if (!check(z.ZV_new(&ctx_), "ZV_new")) return false;
    if (!check(z.ZV_set_puts_callback(ctx_, &ZelvioRun::puts, this), "ZV_set_puts_callback")) return false;

    /* The formulas, compiled; the second derivatives are exact unless a
     * formula calls a user function. */
    findTransfers();
    numberLibraryRows();
    rowPos_.assign(static_cast<size_t>(m), -1);
    std::vector<int> cbRows;
    bool objectiveFormulas = false;
    coefs_.reserve(p_.nl.coefs.size());
    for (const qvrx::NlCoef &c : p_.nl.coefs) {
        /* Compiled in its place: a tape is many arrays, not moved again. */
        Coef &k = coefs_.emplace_back();
        k.row = c.row;
        k.col = c.col;
        k.factor = c.factor;
        if (!k.tape.compile(c.types.data(), c.values.data(), n, &functions_, why, c.types.size())) {
            /* A start the formulas cannot be evaluated at is told first. */
            qvrx::NlpPoint start;
            start.x = x0;
            if (!model_.evaluate(start, false, why)) return why = "the start point cannot be evaluated: " + why, false;
            why = "row " + std::to_string(c.row) + ", column " + std::to_string(c.col) + ": " + why;
            return false;
        }
        exact_ = exact_ && k.tape.exactSecond();
        calls_ = calls_ || k.tape.calls();
        if (const int t = transferOfRow_[static_cast<size_t>(c.row)]; t >= 0) {
            /* c't with t = (rhs - rest) / a: the row's terms times -c/a. */
            k.objective = true;
            k.factor = -transfers_[static_cast<size_t>(t)].weight * c.factor;
            objectiveFormulas = true;
        } else if (rowPos_[static_cast<size_t>(c.row)] < 0) {
            rowPos_[static_cast<size_t>(c.row)] = 0;
            cbRows.push_back(c.row);
        }
    }
    std::sort(cbRows.begin(), cbRows.end());
    for (size_t k = 0; k < cbRows.size(); ++k) rowPos_[static_cast<size_t>(cbRows[k])] = static_cast<int>(k);
    if (!startHolds(x0, why)) return false;
    repairStart(x0);

    /* Options: the local solver's controls, and what this library needs
     * of every run: one thread, evaluations one at a time (the formulas
     * may call user functions that are not reentrant), and a crossover
     * after the interior point, which puts the columns and rows it holds
     * at a bound exactly there (an integer column at its integer). */
    const int algorithm = qvrx::nlIntControl(slp_, QSLP_ICTRL_ZLV_ALGORITHM);
    const int maxit = qvrx::nlIntControl(slp_, QSLP_ICTRL_ZLV_MAXIT);
    const double feastol = qvrx::nlDblControl(slp_, QSLP_DCTRL_ZLV_FEASTOL), opttol = qvrx::nlDblControl(slp_, QSLP_DCTRL_ZLV_OPTTOL);
    const int outlev = qvrx::nlIntControl(slp_, QSLP_ICTRL_ZLV_OUTLEV);
    if (!setOption("outlev", outlev) || !setOption("algorithm", algorithm) || !setOption("maxit", maxit) ||
        !setOption("feastol", feastol) || !setOption("feastol_abs", feastol) || !setOption("opttol", opttol) ||
        !setOption("opttol_abs", opttol) || !setOption("numthreads", 1) || !setOption("bar_maxcrossit", kCrossoverIterations) ||
        !setOption("concurrent_evals", 0) || (qvrx::archConsistent() && !setOption("blasoption", 0))) {
        why = "a local solver control is out of its range (zlv_algorithm " + std::to_string(algorithm) + ", zlv_maxit " +
              std::to_string(maxit) + ", zlv_outlev " + std::to_string(outlev) + ")";
        return false;
    }

    /* Columns. */
    if (n > 0) {
        std::vector<double> lo(static_cast<size_t>(n)), up(static_cast<size_t>(n));
        for (int j = 0; j < n; ++j) {
            lo[static_cast<size_t>(j)] = bound(model_.lower(j));
            up[static_cast<size_t>(j)] = bound(model_.upper(j));
            /* A column whose row went into the objective stands still. */
            if (transferOfCol_[static_cast<size_t>(j)] >= 0) {
                if (!std::isfinite(x0[static_cast<size_t>(j)])) x0[static_cast<size_t>(j)] = 0.0;
                lo[static_cast<size_t>(j)] = up[static_cast<size_t>(j)] = x0[static_cast<size_t>(j)];
            }
        }
        if (!check(z.ZV_add_vars(ctx_, n, nullptr), "ZV_add_vars") ||
            !check(z.ZV_set_var_lobnds_all(ctx_, lo.data()), "ZV_set_var_lobnds_all") ||
            !check(z.ZV_set_var_upbnds_all(ctx_, up.data()), "ZV_set_var_upbnds_all") ||
            !check(z.ZV_set_var_primal_init_values_all(ctx_, x0.data()), "ZV_set_var_primal_init_values_all"))
            return false;
    }
    /* Rows: bounds, linear part, quadratic part (x'Qx, the upper triangle
     * stored, an off-diagonal entry counting twice), in the library's
     * numbering; used marks the rows that get any of them. */
    std::vector<char> used(static_cast<size_t>(libRows_), 0);
    if (libRows_ > 0) {
        std::vector<double> lo, up;
        lo.reserve(static_cast<size_t>(libRows_));
        up.reserve(static_cast<size_t>(libRows_));
        for (int i = 0; i < m; ++i) {
            if (libRow_[static_cast<size_t>(i)] < 0) continue;
            lo.push_back(bound(model_.rowLower(i)));
            up.push_back(bound(model_.rowUpper(i)));
        }
        if (!check(z.ZV_add_cons(ctx_, libRows_, nullptr), "ZV_add_cons") ||
            !check(z.ZV_set_con_lobnds_all(ctx_, lo.data()), "ZV_set_con_lobnds_all") ||
            !check(z.ZV_set_con_upbnds_all(ctx_, up.data()), "ZV_set_con_upbnds_all"))
            return false;
        std::vector<int> rows, cols;
        std::vector<double> vals;
        if (const CoinPackedMatrix *a = p_.lp->matrix()) {
            for (int j = 0; j < std::min(a->getMajorDim(), n); ++j) {
                const CoinBigIndex s = a->getVectorStarts()[j];
                for (CoinBigIndex e = s; e < s + a->getVectorLengths()[j]; ++e) {
                    const int row = libRow_[static_cast<size_t>(a->getIndices()[e])];
                    if (a->getElements()[e] == 0.0 || row < 0) continue;
                    used[static_cast<size_t>(row)] = 1;
                    rows.push_back(row);
                    cols.push_back(j);
                    vals.push_back(a->getElements()[e]);
                }
            }
        }
        if (!vals.empty() &&
            !check(z.ZV_add_con_linear_struct(ctx_, static_cast<int64_t>(vals.size()), rows.data(), cols.data(),
                                              vals.data()),
                   "ZV_add_con_linear_struct"))
            return false;
        rows.clear();
        cols.clear();
        vals.clear();
        std::vector<int> cols2;
        for (const auto &row : p_.qrows)
            for (const auto &e : row.second) {
                const int lib = libRow_[static_cast<size_t>(row.first)];
                if (e.second == 0.0 || lib < 0) continue;
                used[static_cast<size_t>(lib)] = 1;
                rows.push_back(lib);
                cols.push_back(e.first.first);
                cols2.push_back(e.first.second);
                vals.push_back((e.first.first == e.first.second ? 1.0 : 2.0) * e.second);
            }
        if (!vals.empty() &&
            !check(z.ZV_add_con_quadratic_struct(ctx_, static_cast<int64_t>(vals.size()), rows.data(), cols.data(),
                                                 cols2.data(), vals.data()),
                   "ZV_add_con_quadratic_struct"))
            return false;
    }
    /* The objective: c'x + 1/2 x'Qx plus its constant, in its sense. */
    {
        std::vector<double> c(p_.lp->getObjCoefficients(), p_.lp->getObjCoefficients() + n);
        double constant = -p_.objStored;
        std::vector<int> cols, cols2;
        std::vector<double> vals;
        for (const Transfer &t : transfers_) {
            c[static_cast<size_t>(t.col)] = 0.0;
            constant += t.weight * model_.rowLower(t.row);
        }
        if (const CoinPackedMatrix *a = transfers_.empty() ? nullptr : p_.lp->matrix()) {
            for (int j = 0; j < std::min(a->getMajorDim(), n); ++j) {
                if (transferOfCol_[static_cast<size_t>(j)] >= 0) continue;
                const CoinBigIndex s = a->getVectorStarts()[j];
                for (CoinBigIndex e = s; e < s + a->getVectorLengths()[j]; ++e)
                    if (const int t = transferOfRow_[static_cast<size_t>(a->getIndices()[e])]; t >= 0)
                        c[static_cast<size_t>(j)] -= transfers_[static_cast<size_t>(t)].weight * a->getElements()[e];
            }
        }
        for (int j = 0; j < n; ++j) {
            if (c[static_cast<size_t>(j)] == 0.0) continue;
            cols.push_back(j);
            vals.push_back(c[static_cast<size_t>(j)]);
        }
        if (!vals.empty() &&
            !check(z.ZV_add_obj_linear_struct(ctx_, static_cast<int>(vals.size()), cols.data(), vals.data()),
                   "ZV_add_obj_linear_struct"))
            return false;
        cols.clear();
        vals.clear();
        for (const auto &e : p_.qobj) {
            if (e.second == 0.0) continue;
            cols.push_back(e.first.first);
            cols2.push_back(e.first.second);
            vals.push_back((e.first.first == e.first.second ? 0.5 : 1.0) * e.second);
        }
        for (const auto &row : p_.qrows) {
            const int t = transferOfRow_[static_cast<size_t>(row.first)];
            if (t < 0) continue;
            for (const auto &e : row.second) {
                if (e.second == 0.0) continue;
                cols.push_back(e.first.first);
                cols2.push_back(e.first.second);
                vals.push_back(-transfers_[static_cast<size_t>(t)].weight * (e.first.first == e.first.second ? 1.0 : 2.0) * e.second);
            }
        }
        if (!vals.empty() &&
            !check(z.ZV_add_obj_quadratic_struct(ctx_, static_cast<int64_t>(vals.size()), cols.data(), cols2.data(),
                                                 vals.data()),
                   "ZV_add_obj_quadratic_struct"))
            return false;
        if (constant != 0.0 && !check(z.ZV_add_obj_constant(ctx_, constant), "ZV_add_obj_constant")) return false;
        if (!check(z.ZV_set_obj_goal(ctx_, model_.sense() < 0 ? ZLV_OBJGOAL_MAXIMIZE : ZLV_OBJGOAL_MINIMIZE),
                   "ZV_set_obj_goal"))
            return false;
    }

    /* The formulas' rows through one callback: the Jacobian pattern of
     * each row (the columns its formulas read, and the columns they
     * multiply), and the Hessian pattern of the pairs inside each term. */
    if (!coefs_.empty()) {
        /* Entries numbered in the order they first appear; pairs found
         * by hashing, as there are as many as the formulas have terms. */
        size_t jacs = 0, pairs = 0;
        for (const Coef &k : coefs_) {
            jacs += k.tape.columns().size() + 1;
            if (!exact_) continue;
            for (const qvrx::FormulaTape::Term &t : k.tape.terms()) pairs += t.cols.size() * (t.cols.size() + 1) / 2;
            if (k.col >= 0) pairs += k.tape.columns().size();
        }
        PairIndex jacIndex(jacs), hessIndex(std::min(pairs, kMaxHessianEntries + 1));
        std::vector<int> gradIndex(static_cast<size_t>(n), -1);
        std::vector<int> jacRows, jacCols, gradCols;
        auto gradEntry = [&](int col) {
            int &entry = gradIndex[static_cast<size_t>(col)];
            if (entry < 0) {
                entry = static_cast<int>(gradCols.size());
                gradCols.push_back(col);
            }
            return entry;
        };
        auto jacEntry = [&](int row, int col) {
            const int fresh = static_cast<int>(jacRows.size()), entry = jacIndex.find(row, col, fresh);
            if (entry == fresh) {
                jacRows.push_back(row);
                jacCols.push_back(col);
            }
            return entry;
        };
        auto hessEntry = [&](int a, int b) {
            const int lo = std::min(a, b), hi = std::max(a, b);
            const int fresh = static_cast<int>(hess1_.size()), entry = hessIndex.find(lo, hi, fresh);
            if (entry == fresh) {
                hess1_.push_back(lo);
                hess2_.push_back(hi);
            }
            return entry;
        };
        for (Coef &k : coefs_) {
            const std::vector<int> &cols = k.tape.columns();
            const int row = k.objective ? -1 : libRow_[static_cast<size_t>(k.row)];
            k.ncols = cols.size();
            k.jac = jacTo_.size();
            for (int col : cols) jacTo_.push_back(k.objective ? gradEntry(col) : jacEntry(row, col));
            if (k.col >= 0) k.jacCol = k.objective ? gradEntry(k.col) : jacEntry(row, k.col);
        }
        if (exact_) {
            for (Coef &k : coefs_) {
                const std::vector<int> &cols = k.tape.columns();
                k.hess = hessTo_.size();
                for (const qvrx::FormulaTape::Term &t : k.tape.terms()) {
                    const size_t kt = t.cols.size();
                    for (size_t a = 0; a < kt; ++a)
                        for (size_t b = a; b < kt; ++b) {
                            hessTo_.push_back(hessEntry(cols[static_cast<size_t>(t.cols[a])], cols[static_cast<size_t>(t.cols[b])]));
                            hessFrom_.push_back(t.block + a * kt + b);
                        }
                    if (hess1_.size() > kMaxHessianEntries) break;
                }
                k.hessEnd = hessTo_.size();
                k.cross = crossTo_.size();
                if (k.col >= 0)
                    for (int col : cols) {
                        crossTo_.push_back(hessEntry(col, k.col));
                        crossScale_.push_back(col == k.col ? 2.0 : 1.0);
                    }
                if (hess1_.size() > kMaxHessianEntries) {
                    exact_ = false;
                    break;
                }
            }
            if (!exact_) {
                hess1_.clear();
                hess2_.clear();
            }
        }
        size_t widest = 0, blocks = 0;
        for (const Coef &k : coefs_) {
            widest = std::max(widest, k.tape.columns().size());
            blocks = std::max(blocks, k.tape.blockEntries());
        }
        /* Never empty, so that data() is an address. */
        grad_.assign(std::max<size_t>(widest, 1), 0.0);
        blocks_.assign(std::max<size_t>(blocks, 1), 0.0);
        h_.assign(hess1_.size(), 0.0);
        speculate_ = std::none_of(coefs_.begin(), coefs_.end(), [](const Coef &k) { return k.tape.calls(); });
        keptObjGrad_.assign(std::max<size_t>(gradCols.size(), 1), 0.0);
        keptJac_.assign(std::max<size_t>(jacRows.size(), 1), 0.0);
        keptAt_.assign(static_cast<size_t>(n), 0.0);
        keepBlocks_ = speculate_ && exact_;
        if (keepBlocks_) {
            size_t blockRoom = 0, gradRoom = 0;
            for (Coef &k : coefs_) {
                if (!k.tape.closedForm()) continue;
                k.keptBlocks = blockRoom;
                k.keptGrad = gradRoom;
                blockRoom += k.tape.blockEntries();
                gradRoom += k.tape.columns().size();
            }
            for (const Coef &k : coefs_) closed_.reserve(k.tape);
            closed_.allocate();
            for (Coef &k : coefs_)
                if (k.tape.closedForm()) k.packed = closed_.add(k.tape);
            keptBlocks_.assign(std::max<size_t>(blockRoom, 1), 0.0);
            keptGrads_.assign(std::max<size_t>(gradRoom, 1), 0.0);
            blocksKept_.assign(coefs_.size(), 0);
        }
        const size_t most = std::numeric_limits<uint32_t>::max();
        if (jacTo_.size() > most || hessTo_.size() > most || crossTo_.size() > most || keptBlocks_.size() > most ||
            keptGrads_.size() > most || coefs_.size() > most)
            return why = "the formulas have more derivative entries than the bridge numbers", false;
        hot_.resize(coefs_.size());
        for (size_t c = 0; c < coefs_.size(); ++c) {
            const Coef &k = coefs_[c];
            Hot &h = hot_[c];
            h.factor = k.factor;
            h.lib = k.objective ? -1 : libRow_[static_cast<size_t>(k.row)];
            h.pos = k.objective ? -1 : rowPos_[static_cast<size_t>(k.row)];
            h.col = k.col;
            h.ncols = static_cast<uint32_t>(k.ncols);
            h.jac = static_cast<uint32_t>(k.jac);
            h.jacCol = k.jacCol;
            h.hess = static_cast<uint32_t>(k.hess);
            h.hessEnd = static_cast<uint32_t>(k.hessEnd);
            h.cross = static_cast<uint32_t>(k.cross);
            h.keptBlocks = static_cast<uint32_t>(k.keptBlocks);
            h.keptGrad = static_cast<uint32_t>(k.keptGrad);
            h.packed = static_cast<uint32_t>(k.packed);
            if (const int term = keepBlocks_ && k.tape.closedForm() ? closed_.single(k.packed) : -1; term >= 0) {
                h.single = true;
                h.packed = static_cast<uint32_t>(term);
            }
            h.objective = k.objective;
            h.closed = keepBlocks_ && k.tape.closedForm();
            h.selfLog = k.col >= 0 && k.tape.logOfColumn() && k.tape.columns()[0] == k.col && k.hess < k.hessEnd;
        }
        std::vector<int> libCbRows;
        for (int row : cbRows) {
            libCbRows.push_back(libRow_[static_cast<size_t>(row)]);
            used[static_cast<size_t>(libCbRows.back())] = 1;
        }
        ZV_callback_record *cb = nullptr;
        if (!check(z.ZV_add_eval_callback(ctx_, objectiveFormulas ? 1 : 0, static_cast<int>(libCbRows.size()),
                                          libCbRows.data(), &ZelvioRun::evaluate, &cb),
                   "ZV_add_eval_callback") ||
            !check(z.ZV_set_cb_user_params(ctx_, cb, this), "ZV_set_cb_user_params") ||
            !check(z.ZV_set_cb_grad(ctx_, cb, static_cast<int>(gradCols.size()), gradCols.data(),
                                    static_cast<int64_t>(jacRows.size()), jacRows.data(), jacCols.data(),
                                    &ZelvioRun::evaluate),
                   "ZV_set_cb_grad"))
            return false;
        if (exact_ && !check(z.ZV_set_cb_hess(ctx_, cb, static_cast<int64_t>(hess1_.size()), hess1_.data(),
                                              hess2_.data(), &ZelvioRun::evaluate),
                             "ZV_set_cb_hess"))
            return false;
    }
    /* A row of the user's without any term is one the library tells of and
     * ignores: it names it by the user's number where the numbers differ. */
    for (int i = 0; i < m; ++i) {
        const int lib = libRow_[static_cast<size_t>(i)];
        if (lib < 0 || lib == i || used[static_cast<size_t>(lib)]) continue;
        const std::string name = "c[" + std::to_string(i) + "]";
        if (!check(z.ZV_set_con_name(ctx_, lib, name.c_str()), "ZV_set_con_name")) return false;
    }
    /* Exact second derivatives, or the library's quasi-Newton Hessian
     * (limited memory for many columns) where a user function has none. */
    if (!setOption("hessopt", exact_ ? 1 : n > 2000 ? 6 : 2)) return why = "the Hessian option was refused", false;
    if (!check(z.ZV_set_newpt_callback(ctx_, &ZelvioRun::newPoint, this), "ZV_set_newpt_callback")) return false;
    return true;
}

int ZelvioRun::refused(const Coef &c, const std::string &why)
{
    lastFailure_ = "row " + std::to_string(c.row) + ", column " + std::to_string(c.col) + ": " + why;
    /* The point is refused whatever the callback says; nonzero stops. */
    if (qvrx::fireNonlinear<QSLPcbcoefevalerror>(slp_, NlEvent::CoefEvalError, c.row, c.col) != 0) {
        qvrx::stopFor(p_, QVRX_STOP_USER);
        stopped_ = true;
        return ZLV_RC_USER_TERMINATION;
    }
    return ZLV_RC_EVAL_ERR;
}

bool ZelvioRun::hessian(const double x[], const double lambda[], double sigma, std::string &why)
{
    std::fill(h_.begin(), h_.end(), 0.0);
    const bool atKept = keepBlocks_ && kept_ && std::memcmp(x, keptAt_.data(), keptAt_.size() * sizeof(double)) == 0;
    for (size_t c = 0; c < hot_.size(); ++c) {
        const Hot &k = hot_[c];
        const double w = (k.objective ? sigma : lambda[k.lib]) * k.factor;
        if (w == 0.0) continue;
        const double mult = k.col >= 0 ? x[k.col] : 1.0;
        const size_t ncols = k.ncols;
        if (k.selfLog) {
            /* d2(x ln x) = 1/x, where the product rule gives
             * x (-(1/x)^2) + 2 (1/x); not finite at x = 0, as that. */
            ++slp_.evaluations.hessians;
            h_[static_cast<size_t>(hessTo_[k.hess])] += w / mult;
            continue;
        }
        const bool known = atKept && blocksKept_[c];
        double *grad = known ? keptGrads_.data() + k.keptGrad : grad_.data();
        double *blocks = known ? keptBlocks_.data() + k.keptBlocks : blocks_.data();
        if (k.col >= 0 && !known) std::fill(grad, grad + ncols, 0.0);
        if (mult != 0.0) {
            ++slp_.evaluations.hessians;
            if (!known && !coefs_[c].tape.hessians(x, &functions_, blocks, why, k.col >= 0 ? grad : nullptr, &work_))
                return false;
            for (size_t e = k.hess; e < k.hessEnd; ++e)
                h_[static_cast<size_t>(hessTo_[e])] += w * mult * blocks[hessFrom_[e]];
        }
        if (k.col >= 0) {
            /* d2(f x_c): grad f e_c' + e_c grad f', twice on the diagonal;
             * the sweeps of the Hessian gave grad f unless it was skipped. */
            double f = 0.0;
            if (mult == 0.0 && !known && !coefs_[c].tape.gradient(x, &functions_, f, grad, why, &work_)) return false;
            for (size_t a = 0; a < ncols; ++a)
                h_[static_cast<size_t>(crossTo_[k.cross + a])] += w * crossScale_[k.cross + a] * grad[a];
        }
    }
    for (double v : h_)
        if (!std::isfinite(v)) return why = "a second derivative is not finite", false;
    return true;
}

int ZelvioRun::evaluateRequest(const ZV_eval_inputs &in, ZV_eval_outputs &out)
{
    if (qvrx::stopNow(p_)) {
        stopped_ = true;
        return ZLV_RC_USER_TERMINATION;
    }
    const double *x = in.x;
    std::string why;
    switch (in.type) {
    case ZV_EVALFC:
    case ZV_EVALGA:
    case ZV_EVALFCGA: {
        const bool wantGrad = out.jac != nullptr || out.objGrad != nullptr;
        const size_t n = keptAt_.size();
        if (in.type == ZV_EVALGA && kept_ && std::memcmp(x, keptAt_.data(), n * sizeof(double)) == 0) {
            slp_.evaluations.formulas += coefs_.size();
            slp_.evaluations.gradients += coefs_.size();
            /* The library's arrays have at least one entry, as the kept ones. */
            if (out.objGrad != nullptr) std::copy(keptObjGrad_.begin(), keptObjGrad_.end(), out.objGrad);
            if (out.jac != nullptr) std::copy(keptJac_.begin(), keptJac_.end(), out.jac);
            return 0;
        }
        /* Gradients taken along with the values, kept for a later request. */
        const bool keep = !wantGrad && speculate_;
        double *objGrad = keep ? keptObjGrad_.data() : out.objGrad, *jac = keep ? keptJac_.data() : out.jac;
        bool finiteGrad = true;
        kept_ = false;
        valuesKnown_ = false;
        const bool record = !calls_ && values_.size() == hot_.size();
        if (keep) {
            std::fill(keptObjGrad_.begin(), keptObjGrad_.end(), 0.0);
            std::fill(keptJac_.begin(), keptJac_.end(), 0.0);
            /* The closed terms of all formulas first, those of one shape
             * side by side; each formula's pass below takes them. */
            if (keepBlocks_) closed_.sweep(x);
        }
        for (size_t c = 0; c < hot_.size(); ++c) {
            const Hot &k = hot_[c];
            double f = 0.0;
            ++slp_.evaluations.formulas;
            if (wantGrad) ++slp_.evaluations.gradients;
            /* The Hessian blocks along, where the formula gives them. */
            double *grad = grad_.data();
            bool together = false;
            if (keep && k.single) {
                /* What together() gives for the tape of one term, from
                 * the sweep straight into the kept arrays. */
                const qvrx::ClosedTapes::SweptTerm &r = closed_.swept(static_cast<int>(k.packed));
                together = r.finite;
                blocksKept_[c] = together;
                if (together) {
                    grad = keptGrads_.data() + k.keptGrad;
                    double *h = keptBlocks_.data() + k.keptBlocks;
                    f = r.v;
                    grad[0] = 0.0 + r.factor * r.g[0];
                    h[0] = r.factor * r.h[0];
                    if (k.ncols == 2) {
                        grad[1] = 0.0 + r.factor * r.g[1];
                        h[1] = h[2] = r.factor * r.h[1];
                        h[3] = r.factor * r.h[2];
                    }
                }
            } else if (keep && k.closed) {
                if (k.packed + kAhead < closed_.size()) closed_.prefetch(k.packed + kAhead);
                together = closed_.together(k.packed, x, f, keptGrads_.data() + k.keptGrad,
                                            keptBlocks_.data() + k.keptBlocks, work_, true);
                blocksKept_[c] = together;
                if (together) grad = keptGrads_.data() + k.keptGrad;
            } else if (keepBlocks_) {
                blocksKept_[c] = 0;
            }
            if (!together && !coefs_[c].tape.gradient(x, &functions_, f, wantGrad || keep ? grad : nullptr, why, &work_))
                return refused(coefs_[c], why);
            if (!std::isfinite(f)) return refused(coefs_[c], "the value is not finite");
            if (record) values_[c] = f;
            const double mult = k.col >= 0 ? x[k.col] : 1.0;
            if (k.objective) {
                if (out.obj != nullptr) *out.obj += k.factor * f * mult;
            } else if (out.c != nullptr) {
                out.c[k.pos] += k.factor * f * mult;
            }
            double *d = k.objective ? objGrad : jac;
            if ((!wantGrad && !keep) || d == nullptr || !finiteGrad) continue;
            if (k.selfLog) {
                /* The product rule's x (1/x) + ln x rounds apart from
                 * ln x + 1, and the library's end game turns on the
                 * difference. */
                d[k.jacCol] += k.factor * (f + 1.0);
                continue;
            }
            for (size_t a = 0; a < k.ncols; ++a) {
                if (!std::isfinite(grad[a])) {
                    /* Refused when the gradient is asked for, not before. */
                    if (keep) {
                        finiteGrad = false;
                        break;
                    }
                    return refused(coefs_[c], "a derivative is not finite");
                }
                d[jacTo_[k.jac + a]] += k.factor * mult * grad[a];
            }
            if (k.col >= 0 && finiteGrad) d[k.jacCol] += k.factor * f;
        }
        if (keep && finiteGrad) {
            std::copy(x, x + n, keptAt_.begin());
            kept_ = true;
        }
        if (record) {
            valuesAt_.assign(x, x + n);
            valuesKnown_ = true;
        }
        return 0;
    }
    case ZV_EVALH:
    case ZV_EVALH_NO_F:
    case ZV_EVALHV:
    case ZV_EVALHV_NO_F: {
        /* Without exact second derivatives the run keeps no Hessian
         * structure to fill: the library approximates it and never asks. */
        if (!exact_) return ZLV_RC_CALLBACK_ERR;
        const double sigma = in.type == ZV_EVALH || in.type == ZV_EVALHV ? (in.sigma != nullptr ? *in.sigma : 1.0) : 0.0;
        if (!hessian(x, in.lambda, sigma, why)) {
            lastFailure_ = why;
            return ZLV_RC_EVAL_ERR;
        }
        if (in.type == ZV_EVALH || in.type == ZV_EVALH_NO_F) {
            if (out.hess != nullptr) std::copy(h_.begin(), h_.end(), out.hess);
            return 0;
        }
        if (out.hessVec == nullptr || in.vec == nullptr) return ZLV_RC_CALLBACK_ERR;
        for (size_t e = 0; e < h_.size(); ++e) {
            const int a = hess1_[e], b = hess2_[e];
            out.hessVec[a] += h_[e] * in.vec[b];
            if (a != b) out.hessVec[b] += h_[e] * in.vec[a];
        }
        return 0;
    }
    default: return ZLV_RC_CALLBACK_ERR;
    }
}

int ZelvioRun::evaluate(ZLV_context *, ZV_callback_record *, const ZV_eval_inputs *in, ZV_eval_outputs *out,
                        void *self) noexcept
{
    auto &run = *static_cast<ZelvioRun *>(self);
    if (in == nullptr || out == nullptr) return ZLV_RC_CALLBACK_ERR;
    try {
        return run.evaluateRequest(*in, *out);
    } catch (...) {
        run.lastFailure_ = "out of memory in an evaluation";
        return ZLV_RC_CALLBACK_ERR;
    }
}

/* The library's iterations are the run's: per accepted point iterstart,
 * itervar per nonlinear column and iterend, either of which stops it with
 * a nonzero result. */
int ZelvioRun::newPoint(ZLV_context *, const double *, const double *, void *self) noexcept
{
    auto &run = *static_cast<ZelvioRun *>(self);
    try {
        if (qvrx::fireNonlinear<QSLPcbgeneric>(run.slp_, NlEvent::IterStart) != 0) qvrx::stopFor(run.p_, QVRX_STOP_USER);
        for (int j : run.model_.nonlinearCols()) qvrx::fireNonlinear<QSLPcbcolumn>(run.slp_, NlEvent::IterVar, j);
        if (qvrx::fireNonlinear<QSLPcbgeneric>(run.slp_, NlEvent::IterEnd) != 0) qvrx::stopFor(run.p_, QVRX_STOP_USER);
        if (qvrx::stopNow(run.p_)) {
            run.stopped_ = true;
            return ZLV_RC_USER_TERMINATION;
        }
        return 0;
    } catch (...) {
        return ZLV_RC_CALLBACK_ERR;
    }
}

int ZelvioRun::fail(int code, const char *what)
{
    return qvrx::failNonlinear(&slp_, code, "QSLPnlpoptimize: the local solver libzelvio1310: %s", what);
}

/* Without columns every row and the objective are constants: the point
 * is the empty one, a solution when every row holds within zlv_feastol. */
int ZelvioRun::constantRun(qvrx::NlResult &out)
{
    qvrx::NlpPoint pt;
    std::string why;
    if (!model_.evaluate(pt, false, why))
        return fail(QVRX_ERR_SOLVER, ("the constants cannot be evaluated: " + why).c_str());
    const bool holds = pt.maxViolation <= qvrx::nlDblControl(slp_, QSLP_DCTRL_ZLV_FEASTOL);
    const int nlp = holds ? QSLP_NLP_SOLUTION : QSLP_NLP_INFEASIBLE;
    qvrx::resultAt(p_, pt, nlp, out);
    out.duals.assign(static_cast<size_t>(model_.rows()), 0.0);
    out.djs.clear();
    qvrx::printNonlinear(slp_, 1, 0,
                         "Nonlinear optimisation without columns: %d constant rows, %s: objective %.12g, largest "
                         "violation %.3g",
                         model_.rows(), holds ? "a solution" : "infeasible", out.objective, pt.maxViolation);
    return 0;
}

int ZelvioRun::run(std::vector<double> x0, qvrx::NlResult &out, int &iterations)
{
    const int n = model_.cols(), m = model_.rows();
    if (n == 0) return constantRun(out);
    for (int j = 0; j < n; ++j)
        x0[static_cast<size_t>(j)] = std::min(std::max(x0[static_cast<size_t>(j)], model_.lower(j)), model_.upper(j));
    std::string why;
    /* build() fails a start the formulas cannot be evaluated at, as the
     * successive linear programming does. */
    if (!build(x0, why)) return fail(QVRX_ERR_SOLVER, why.c_str());
    qvrx::printNonlinear(slp_, 1, 10, "Nonlinear optimisation by %s: %d rows, %d columns, %zu nonlinear coefficients, %s",
                         zv_.release.c_str(), m, n, coefs_.size(),
                         exact_ ? "exact second derivatives" : "quasi-Newton second derivatives");
    const int rc = zv_.ZV_solve(ctx_);
    flushOutput();
    int its = 0;
    zv_.ZV_get_number_iters(ctx_, &its);
    iterations += std::max(its, 0);
    if (!model_.unchanged()) return fail(QVRX_ERR_SOLVER, qvrx::NlpModel::kChanged);
    if (rc == ZLV_RC_OUT_OF_MEMORY) return fail(QVRX_ERR_MEMORY, "out of memory");
    const bool evaluationStop = rc == ZLV_RC_EVAL_ERR || rc == ZLV_RC_CALLBACK_ERR;
    if (rc <= ZLV_RC_CALLBACK_ERR && rc != ZLV_RC_USER_TERMINATION && !evaluationStop) {
        char text[96];
        std::snprintf(text, sizeof text, "the solve failed with code %d", rc);
        return fail(QVRX_ERR_SOLVER, text);
    }
    std::vector<double> x(static_cast<size_t>(n)), lambda(static_cast<size_t>(libRows_ + n));
    int status = 0;
    double objective = 0.0;
    zv_.ZV_get_solution(ctx_, &status, &objective, x.data(), lambda.data());
    qvrx::NlpPoint pt;
    pt.x = x;
    /* The point the library returns is the one of its last value request,
     * whose formulas' values the run kept. A column whose row went into
     * the objective: the value its row gives, which no formula reads. */
    bool moved = false;
    if (!transfers_.empty() && pointAt(pt, why)) {
        for (const Transfer &t : transfers_) {
            x[static_cast<size_t>(t.col)] += (model_.rowLower(t.row) - pt.r[static_cast<size_t>(t.row)]) / t.coef;
        }
        pt.x = x;
        moved = valuesKnown_;
    }
    if (!(moved && model_.evaluateWith(pt, values_)) && !pointAt(pt, why)) {
        /* The library stopped where the formulas cannot be evaluated: the
         * start point, when it took no step. */
        if (its == 0) return fail(QVRX_ERR_SOLVER, ("the start point cannot be evaluated: " + why).c_str());
        return fail(QVRX_ERR_SOLVER, ("its last point cannot be evaluated: " + why).c_str());
    }
    if (evaluationStop && its == 0 && !stopped_)
        return fail(QVRX_ERR_SOLVER, ("the start point cannot be evaluated: " + lastFailure_).c_str());
    int nlp = statusOf(rc);
    if (stopped_) nlp = QSLP_NLP_UNFINISHED;
    qvrx::resultAt(p_, pt, nlp, out);
    out.duals.assign(static_cast<size_t>(m), 0.0);
    out.djs.assign(static_cast<size_t>(n), 0.0);
    for (int i = 0; i < m; ++i)
        if (const int lib = libRow_[static_cast<size_t>(i)]; lib >= 0) out.duals[static_cast<size_t>(i)] = -lambda[static_cast<size_t>(lib)];
    for (int j = 0; j < n; ++j) out.djs[static_cast<size_t>(j)] = -lambda[static_cast<size_t>(libRows_ + j)];
    /* c_t - y a_t = 0 in the column that stood still. */
    for (const Transfer &t : transfers_) {
        out.duals[static_cast<size_t>(t.row)] = t.weight;
        out.djs[static_cast<size_t>(t.col)] = 0.0;
    }
    qvrx::printNonlinear(slp_, 1, 0, "Nonlinear optimisation %s (code %d) after %d iterations: objective %.12g, largest violation %.3g%s%s",
                         nlp == QSLP_NLP_SOLUTION              ? "converged"
                         : nlp == QSLP_NLP_LOCALLY_INFEASIBLE ? "stopped at an infeasible point"
                         : nlp == QSLP_NLP_INFEASIBLE          ? "found the problem infeasible"
                         : nlp == QSLP_NLP_UNBOUNDED           ? "found the problem unbounded"
                                                               : "stopped",
                         rc, its, out.objective, pt.maxViolation, lastFailure_.empty() ? "" : "; ",
                         lastFailure_.c_str());
    return 0;
}

} // namespace

namespace qvrx {

int runZelvio(qvrx_problem &p, qslp_problem &slp, const ZelvioApi &zv, std::vector<double> x0,
              const ColumnBounds *bounds, NlResult &out, int &iterations)
{
    const size_t n = static_cast<size_t>(p.lp->numberColumns());
    if (x0.size() != n || (bounds != nullptr && (bounds->lower.size() != n || bounds->upper.size() != n)))
        return failNonlinear(&slp, QVRX_ERR_SOLVER, "QSLPnlpoptimize: %s", NlpModel::kChanged);
    ZelvioRun run(p, slp, zv, bounds);
    return run.run(std::move(x0), out, iterations);
}

} // namespace qvrx
