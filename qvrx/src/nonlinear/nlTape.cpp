/*
 * nlTape.cpp -- the tape of a parsed formula and its derivatives.
 * Values follow the evaluator of nlFormulas.cpp operation by operation
 * (the same library functions in the same order, nlFormulaOps.h), so a
 * formula has one value whichever of the two computes it. The sweeps of
 * second derivatives take the small powers as products (within rounding
 * of pow), since there the values only carry the derivatives.
 */
#include "nonlinear/nlFormulaOps.h"
#include "nonlinear/nlFormulas.h"
#include "nonlinear/nlTape.h"
#include "nonlinear/nlTapeNumbers.h"
#include "nonlinear/nlTapeSweeps.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace {

using namespace qvrx::tapenumbers;
using namespace qvrx::tapesweeps;

enum { K_CON, K_COL, K_OP, K_IFUN, K_FUN };

/* The argument a minimum or maximum takes: the evaluator folds fmin/fmax
 * from the first, so the first of equal values wins. */
template <class T>
int chosen(int f, const T v[], int base, const int *args, int n)
{
    double r = value(v[args[0] - base]);
    for (int k = 0; k < n; ++k)
        r = f == QSLP_IFUN_MIN ? std::fmin(r, value(v[args[k] - base])) : std::fmax(r, value(v[args[k] - base]));
    for (int k = 0; k < n; ++k)
        if (value(v[args[k] - base]) == r) return k;
    return 0;
}

/* Central differences of f along each argument, into d[0 .. args.size());
 * the moved arguments in shifted, a copy of args kept with the tape. */
template <class F>
bool differences(const std::vector<double> &from, std::vector<double> &args, F &&f, double d[], std::string &why)
{
    args.assign(from.begin(), from.end());
    std::fill(d, d + args.size(), 0.0);
    for (size_t k = 0; k < args.size(); ++k) {
        const double a = args[k], h = 1e-6 * std::max(1.0, std::fabs(a));
        double up = 0.0, down = 0.0;
        args[k] = a + h;
        if (!f(args, up, why)) return false;
        args[k] = a - h;
        if (!f(args, down, why)) return false;
        args[k] = a;
        d[k] = (up - down) / (2.0 * h);
    }
    return true;
}

} // namespace

namespace qvrx {

FormulaWork::FormulaWork() : arrays_(std::make_unique<Arrays>()) {}
FormulaWork::~FormulaWork() = default;

namespace {
/* A number for each compiled program: tapes with one number (a tape and
 * its copies) have the same values at the same point. */
std::atomic<unsigned long long> programs{0};

/* The compile's own arrays, kept by the thread from one compile to the
 * next: a model compiles thousands of small formulas at its set-up. */
struct CompileScratch {
    std::vector<int> stack;
    std::vector<size_t> marks;
    std::vector<std::pair<int, double>> todo;
    std::vector<int> local; /* per column of the problem: its local index, -1 between compiles */
};
/* The thread's scratch, found once per compile: in the compile's loops
 * the compiler would look up the thread's storage again at every use. */
[[gnu::noinline]] CompileScratch &compileScratch()
{
    thread_local CompileScratch scratch;
    return scratch;
}
} // namespace

FormulaTape::FormulaTape() = default;
FormulaTape::~FormulaTape() = default;
FormulaTape::FormulaTape(FormulaTape &&) noexcept = default;
FormulaTape &FormulaTape::operator=(FormulaTape &&) noexcept = default;

FormulaTape::FormulaTape(const FormulaTape &other)
    : ops_(other.ops_), steps_(other.steps_), cols_(other.cols_), terms_(other.terms_), widestTerm_(other.widestTerm_),
      closedForm_(other.closedForm_), exact_(other.exact_), args_(other.args_), uses_(other.uses_),
      partialEntries_(other.partialEntries_), blockEntries_(other.blockEntries_), widestCall_(other.widestCall_),
      program_(other.program_)
{
}

FormulaTape &FormulaTape::operator=(const FormulaTape &other)
{
    if (this != &other) {
        FormulaTape copy(other);
        *this = std::move(copy);
    }
    return *this;
}

FormulaTape::Work &FormulaTape::work(FormulaWork *given) const
{
    if (given != nullptr) return *given->arrays_;
    if (!own_) own_ = std::make_unique<FormulaWork>();
    return *own_->arrays_;
}

bool FormulaTape::compile(const int types[], const double values[], int ncols, const FormulaFunctions *functions,
                          std::string &why, size_t tokens)
{
    ops_.clear();
    steps_.clear();
    args_.clear();
    cols_.clear();
    terms_.clear();
    uses_.clear();
    partialEntries_ = blockEntries_ = widestCall_ = widestTerm_ = 0;
    exact_ = true;
    closedForm_ = false;
    /* The work arrays of the last program are no use to this one. */
    own_.reset();
    program_ = ++programs;
    CompileScratch &scratch = compileScratch();
    std::vector<int> &stack = scratch.stack;
    std::vector<size_t> &marks = scratch.marks;
    stack.clear();
    marks.clear();
    /* An operation per token at most, and an argument per operation. */
    ops_.reserve(tokens);
    args_.reserve(tokens);
    int root = -1;
    for (size_t k = 0; root < 0; ++k) {
        const int t = types[k];
        const double v = values[k];
        size_t takes = 0;
        if (const char *fault = formulaTokenFault(t, v, ncols, functions, stack.size(), marks, takes)) {
            why = formulaTokenText(k, t, v, fault);
            /* Nothing half made stays to be evaluated. */
            ops_.clear();
            args_.clear();
            return false;
        }
        Op op;
        op.start = static_cast<int>(ops_.size());
        /* Arguments of a call: the first is on top of the stack. */
        auto takeArguments = [&]() {
            const size_t first = marks.back();
            marks.pop_back();
            op.first = static_cast<int>(args_.size());
            op.count = static_cast<int>(takes);
            for (size_t s = stack.size(); s-- > first;) args_.push_back(stack[s]);
            if (op.count > 0) op.start = ops_[static_cast<size_t>(stack[first])].start;
            stack.resize(first);
        };
        switch (t) {
        /* The one value left is the last operation made: nothing after
         * it consumed it. The tape ends at its root. */
        case QSLP_TOK_EOF: root = stack.back(); continue;
        case QSLP_TOK_CON:
            op.kind = K_CON;
            op.value = v;
            break;
        case QSLP_TOK_COL:
            op.kind = K_COL;
            op.value = v;
            break;
        case QSLP_TOK_RB: marks.push_back(stack.size()); continue;
        case QSLP_TOK_OP: {
            op.kind = K_OP;
            op.code = static_cast<int>(v);
            op.first = static_cast<int>(args_.size());
            op.count = static_cast<int>(takes);
            /* Operands in their written order: a, then b. */
            for (size_t s = stack.size() - takes; s < stack.size(); ++s) args_.push_back(stack[s]);
            op.start = ops_[static_cast<size_t>(stack[stack.size() - takes])].start;
            stack.resize(stack.size() - takes);
            break;
        }
        case QSLP_TOK_IFUN:
            op.kind = K_IFUN;
            op.code = static_cast<int>(v);
            takeArguments();
            break;
        case QSLP_TOK_FUN:
            op.kind = K_FUN;
            op.code = static_cast<int>(v);
            takeArguments();
            exact_ = false;
            break;
        }
        stack.push_back(static_cast<int>(ops_.size()));
        ops_.push_back(op);
    }
    size_t columnOps = 0, summands = 1;
    for (const Op &op : ops_) {
        if (op.kind == K_COL) ++columnOps;
        if (op.kind == K_OP && (op.code == QSLP_OP_PLUS || op.code == QSLP_OP_MINUS)) ++summands;
    }
    cols_.reserve(columnOps);
    uses_.reserve(columnOps);
    terms_.reserve(summands);
    /* The columns read, each once, ascending; a column operation's code
     * is its local index. Problems with not too many columns find the
     * local index through a table over all of them (left all -1 after),
     * others by bisection. */
    std::vector<int> &local = scratch.local;
    const bool table = ncols <= (1 << 22);
    if (table && local.size() < static_cast<size_t>(ncols)) local.resize(static_cast<size_t>(ncols), -1);
    struct Clear {
        std::vector<int> &local, &cols;
        bool table;
        ~Clear()
        {
            if (table)
                for (int j : cols) local[static_cast<size_t>(j)] = -1;
        }
    } clear{local, cols_, table};
    for (const Op &op : ops_) {
        if (op.kind != K_COL) continue;
        const int j = static_cast<int>(op.value);
        if (!table || local[static_cast<size_t>(j)] < 0) cols_.push_back(j);
        if (table) local[static_cast<size_t>(j)] = 0;
    }
    std::sort(cols_.begin(), cols_.end());
    cols_.erase(std::unique(cols_.begin(), cols_.end()), cols_.end());
    if (table)
        for (size_t c = 0; c < cols_.size(); ++c) local[static_cast<size_t>(cols_[c])] = static_cast<int>(c);
    for (Op &op : ops_) {
        if (op.kind == K_COL) {
            const int j = static_cast<int>(op.value);
            op.code = table ? local[static_cast<size_t>(j)]
                            : static_cast<int>(std::lower_bound(cols_.begin(), cols_.end(), j) - cols_.begin());
            uses_.push_back({static_cast<int>(&op - ops_.data()), op.code, -1});
        }
        if (op.kind == K_IFUN && op.code == QSLP_IFUN_PWL) {
            op.fixedPoints = true;
            for (int a = 1; a < op.count; ++a)
                if (ops_[static_cast<size_t>(args_[static_cast<size_t>(op.first + a)])].kind != K_CON)
                    op.fixedPoints = exact_ = false;
        }
        /* The calls' partial derivatives side by side in one array. */
        if (op.kind == K_FUN || (op.kind == K_IFUN && op.code == QSLP_IFUN_PWL)) {
            op.partial = static_cast<int>(partialEntries_);
            partialEntries_ += static_cast<size_t>(op.count);
            widestCall_ = std::max(widestCall_, static_cast<size_t>(op.count));
        }
    }
    /* The summands: through sums, differences, negations and constant
     * factors from the top. */
    std::vector<std::pair<int, double>> &todo = scratch.todo;
    todo.assign(1, {root, 1.0});
    /* Terms come left to right, so that each one's column operations
     * follow the last one's. */
    size_t cursor = 0;
    while (!todo.empty()) {
        const auto [i, f] = todo.back();
        todo.pop_back();
        const Op &op = ops_[static_cast<size_t>(i)];
        const int *a = args_.data() + op.first;
        if (op.kind == K_CON) continue;
        if (op.kind == K_OP) {
            if (op.code == QSLP_OP_PLUS || op.code == QSLP_OP_MINUS) {
                todo.push_back({a[1], op.code == QSLP_OP_MINUS ? -f : f});
                todo.push_back({a[0], f});
                continue;
            }
            if (op.code == QSLP_OP_UMINUS) {
                todo.push_back({a[0], -f});
                continue;
            }
            if (op.code == QSLP_OP_MULTIPLY) {
                const Op &l = ops_[static_cast<size_t>(a[0])], &r = ops_[static_cast<size_t>(a[1])];
                if (l.kind == K_CON) {
                    todo.push_back({a[1], f * l.value});
                    continue;
                }
                if (r.kind == K_CON) {
                    todo.push_back({a[0], f * r.value});
                    continue;
                }
            }
        }
        Term term;
        term.op = i;
        term.start = op.start;
        term.factor = f;
        /* Terms are disjoint subtrees, each a range of the tape: a column
         * operation has one place. */
        auto byOp = [](const ColumnUse &u, int at) { return u.op < at; };
        if (cursor > 0 && uses_[cursor - 1].op >= op.start)
            cursor = static_cast<size_t>(std::lower_bound(uses_.begin(), uses_.end(), op.start, byOp) - uses_.begin());
        while (cursor < uses_.size() && uses_[cursor].op < op.start) ++cursor;
        term.uses = cursor;
        while (cursor < uses_.size() && uses_[cursor].op <= i) ++cursor;
        term.usesEnd = cursor;
        for (size_t u = term.uses; u < term.usesEnd; ++u) term.cols.push_back(uses_[u].col);
        std::sort(term.cols.begin(), term.cols.end());
        term.cols.erase(std::unique(term.cols.begin(), term.cols.end()), term.cols.end());
        if (term.cols.empty()) continue;
        for (size_t u = term.uses; u < term.usesEnd; ++u)
            uses_[u].slot = static_cast<int>(std::lower_bound(term.cols.begin(), term.cols.end(), uses_[u].col) - term.cols.begin());
        widestTerm_ = std::max(widestTerm_, static_cast<size_t>(i - op.start + 1));
        term.width = static_cast<int>(term.cols.size());
        term.pair[0] = term.cols[0];
        term.pair[1] = term.cols.size() > 1 ? term.cols[1] : -1;
        term.firstColumn = cols_[static_cast<size_t>(term.cols[0])];
        term.closed = term.cols.size() <= 2;
        for (int s = op.start; s <= i && term.closed; ++s) {
            const Op &o = ops_[static_cast<size_t>(s)];
            if (o.kind == K_FUN || (o.kind == K_IFUN && o.code == QSLP_IFUN_PWL) ||
                (o.kind == K_OP && o.code == QSLP_OP_EXPONENT &&
                 ops_[static_cast<size_t>(args_[static_cast<size_t>(o.first + 1)])].kind != K_CON))
                term.closed = false;
        }
        term.block = blockEntries_;
        blockEntries_ += term.cols.size() * term.cols.size();
        terms_.push_back(std::move(term));
    }
    makeSteps();
    /* The terms left to right, each closed or one column. */
    closedForm_ = !steps_.empty();
    for (size_t t = 0; t < terms_.size() && closedForm_; ++t) {
        const Term &term = terms_[t];
        if (!term.closed && ops_[static_cast<size_t>(term.op)].kind != K_COL) closedForm_ = false;
        if (t > 0 && ops_[static_cast<size_t>(term.op)].start <= terms_[t - 1].op) closedForm_ = false;
    }
    return true;
}

bool FormulaTape::logOfColumn() const
{
    return ops_.size() == 2 && ops_[0].kind == K_COL && ops_[1].kind == K_IFUN && ops_[1].code == QSLP_IFUN_LN &&
           cols_.size() == 1 && (terms_.empty() || (terms_.size() == 1 && terms_[0].factor == 1.0));
}

void FormulaTape::makeSteps()
{
    steps_.clear();
    for (const Op &op : ops_)
        if (op.kind == K_FUN || (op.kind == K_IFUN && (op.code == QSLP_IFUN_PWL || op.code == QSLP_IFUN_MIN ||
                                                       op.code == QSLP_IFUN_MAX)))
            return;
    steps_.resize(ops_.size());
    for (size_t i = 0; i < ops_.size(); ++i) {
        const Op &op = ops_[i];
        const int *a = args_.data() + op.first;
        Step &s = steps_[i];
        switch (op.kind) {
        case K_CON: s.code = S_CON, s.c = op.value; break;
        case K_COL: s.code = S_COL, s.a = cols_[static_cast<size_t>(op.code)]; break;
        case K_OP:
            s.a = a[0];
            if (op.code == QSLP_OP_UMINUS) {
                s.code = S_NEG;
                break;
            }
            s.b = a[1];
            switch (op.code) {
            case QSLP_OP_PLUS: s.code = S_PLUS; break;
            case QSLP_OP_MINUS: s.code = S_MINUS; break;
            case QSLP_OP_MULTIPLY: s.code = S_TIMES; break;
            case QSLP_OP_DIVIDE: s.code = S_DIVIDE; break;
            default:
                if (ops_[static_cast<size_t>(a[1])].kind == K_CON) s.code = S_POWC, s.c = ops_[static_cast<size_t>(a[1])].value;
                else s.code = S_POW;
            }
            break;
        default: s.code = S_UNARY + op.code, s.a = a[0];
        }
    }
}

/* The values of a tape with steps. */
void FormulaTape::flatForward(const double x[], double v[]) const
{
    const Step *s = steps_.data();
    const size_t n = steps_.size();
    for (size_t i = 0; i < n; ++i) stepValue(s[i], x, v, i);
}

/* The adjoints of a tape with steps, as reverse() computes them. */
void FormulaTape::flatReverse(const double v[], double adj[]) const
{
    const Step *s = steps_.data();
    const size_t n = steps_.size();
    std::fill(adj, adj + n, 0.0);
    adj[n - 1] = 1.0;
    for (size_t i = n; i-- > 0;) {
        const Step &t = s[i];
        const double w = adj[i];
        if (w == 0.0) continue;
        switch (t.code) {
        case S_CON:
        case S_COL: break;
        case S_NEG: adj[t.a] += times(w, -1.0); break;
        case S_PLUS: adj[t.a] += w, adj[t.b] += w; break;
        case S_MINUS: adj[t.a] += w, adj[t.b] += times(w, -1.0); break;
        case S_TIMES: adj[t.a] += times(w, v[t.b]), adj[t.b] += times(w, v[t.a]); break;
        case S_DIVIDE: {
            const double inverse = 1.0 / v[t.b];
            adj[t.a] += times(w, inverse);
            adj[t.b] += times(w, -(v[i] * inverse));
            break;
        }
        case S_POWC:
            if (t.c != 0.0) adj[t.a] += times(w, t.c * power(v[t.a], t.c - 1.0));
            break;
        case S_POW: {
            const double a = v[t.a], b = v[t.b];
            if (b != 0.0) adj[t.a] += times(w, b * std::pow(a, b - 1.0));
            if (a > 0.0) adj[t.b] += times(w, v[i] * std::log(a));
            else if (a < 0.0) adj[t.b] += times(w, NAN);
            break;
        }
        default: adj[t.a] += times(w, unaryDerivative(t.code - S_UNARY, v[t.a], v[i]));
        }
    }
}

template <class T>
bool FormulaTape::forward(int from, int to, int base, const double x[], const FormulaFunctions *functions,
                          const int lane[], bool derivatives, T v[], double partials[], Work &w, std::string &why) const
{
    for (int i = from; i <= to; ++i) {
        const Op &op = ops_[static_cast<size_t>(i)];
        const int *a = args_.data() + op.first;
        T &r = v[i - base];
        auto arg = [&](int k) -> const T & { return v[a[k] - base]; };
        /* The value y of a call, moved along the tangent by its partial
         * derivatives d. */
        auto called = [&](double y, const double *d) {
            r = T(y);
            if constexpr (lanesOf<T> > 0) {
                for (int l = 0; l < lanesOf<T>; ++l) {
                    double t = 0.0;
                    for (int k = 0; k < op.count; ++k) t += times(d[k], arg(k).d[l]);
                    r.d[l] = t;
                }
            }
        };
        /* The arguments of a call as numbers, in the tape's own array. */
        auto callArguments = [&]() -> std::vector<double> & {
            w.args.resize(static_cast<size_t>(op.count));
            for (int k = 0; k < op.count; ++k) w.args[static_cast<size_t>(k)] = value(arg(k));
            return w.args;
        };
        switch (op.kind) {
        case K_CON: r = T(op.value); break;
        case K_COL: column(r, x[cols_[static_cast<size_t>(op.code)]], lane == nullptr ? -1 : lane[op.code]); break;
        case K_OP:
            if (op.code == QSLP_OP_UMINUS) r = -arg(0);
            else r = qvrx::formula::binaryValue(op.code, arg(0), arg(1), ops_[static_cast<size_t>(a[1])].kind == K_CON);
            break;
        case K_IFUN:
            if (op.code == QSLP_IFUN_MIN || op.code == QSLP_IFUN_MAX) {
                r = arg(chosen(op.code, v, base, a, op.count));
            } else if (op.code == QSLP_IFUN_PWL) {
                const std::vector<double> &args = callArguments();
                const bool slopeOnly = derivatives && op.fixedPoints;
                double y = 0.0, slope = 0.0;
                if (!qvrx::piecewiseLinear(args, y, why, slopeOnly ? &slope : nullptr)) return false;
                double *d = partials + op.partial;
                if (slopeOnly) {
                    std::fill(d, d + op.count, 0.0);
                    d[0] = slope;
                } else if (derivatives && !differences(args, w.shifted, [](const std::vector<double> &p, double &out, std::string &e) {
                               return qvrx::piecewiseLinear(p, out, e);
                           }, d, why)) {
                    return false;
                }
                called(y, d);
            } else {
                r = qvrx::formula::unaryValue(op.code, arg(0));
            }
            break;
        default: {
            const std::vector<double> &args = callArguments();
            double *d = partials + op.partial;
            double y = 0.0;
            if (!derivatives) {
                if (!functions->call(op.code, args.data(), y, why)) return false;
            } else {
                std::fill(d, d + op.count, 0.0);
                bool given = false;
                if (!functions->partials(op.code, args.data(), y, d, given, why)) return false;
                if (!given && op.count > 0 &&
                    !differences(args, w.shifted, [&](const std::vector<double> &p, double &out, std::string &e) {
                        return functions->call(op.code, p.data(), out, e);
                    }, d, why))
                    return false;
            }
            called(y, d);
        }
        }
    }
    return true;
}

template <class T>
void FormulaTape::reverse(int from, int to, int base, const T v[], const double partials[], T adj[]) const
{
    std::fill(adj + (from - base), adj + (to - base) + 1, T(0.0));
    adj[to - base] = T(1.0);
    for (int i = to; i >= from; --i) {
        const Op &op = ops_[static_cast<size_t>(i)];
        const T w = adj[i - base];
        if (vanishes(w)) continue;
        const int *a = args_.data() + op.first;
        auto add = [&](int k, const T &partial) { adj[a[k] - base] += product(w, partial); };
        auto at = [&](int k) -> const T & { return v[a[k] - base]; };
        switch (op.kind) {
        case K_CON:
        case K_COL: break;
        case K_OP:
            switch (op.code) {
            case QSLP_OP_UMINUS: add(0, T(-1.0)); break;
            case QSLP_OP_PLUS: add(0, T(1.0)); add(1, T(1.0)); break;
            case QSLP_OP_MINUS: add(0, T(1.0)); add(1, T(-1.0)); break;
            case QSLP_OP_MULTIPLY: add(0, at(1)); add(1, at(0)); break;
            case QSLP_OP_DIVIDE: {
                const T inverse = T(1.0) / at(1);
                add(0, inverse);
                add(1, -(v[i - base] * inverse));
                break;
            }
            default: { /* the exponent */
                using std::log, std::pow;
                if (ops_[static_cast<size_t>(a[1])].kind == K_CON) {
                    const double c = ops_[static_cast<size_t>(a[1])].value;
                    if (c != 0.0) add(0, T(c) * power(at(0), c - 1.0));
                } else {
                    if (value(at(1)) != 0.0) add(0, at(1) * pow(at(0), at(1) - T(1.0)));
                    if (value(at(0)) > 0.0) add(1, v[i - base] * log(at(0)));
                    else if (value(at(0)) < 0.0) add(1, T(NAN));
                }
            }
            }
            break;
        case K_IFUN:
            if (op.code == QSLP_IFUN_MIN || op.code == QSLP_IFUN_MAX) {
                add(chosen(op.code, v, base, a, op.count), T(1.0));
                break;
            }
            if (op.code != QSLP_IFUN_PWL) {
                add(0, unaryDerivative(op.code, at(0), v[i - base]));
                break;
            }
            [[fallthrough]];
        default:
            for (int k = 0; k < op.count; ++k) add(k, T(partials[op.partial + k]));
        }
    }
}

bool FormulaTape::gradient(const double x[], const FormulaFunctions *functions, double &value, double grad[],
                           std::string &why, FormulaWork *arrays) const
{
    if (ops_.empty()) return why = "the formula is not compiled", false;
    const int root = static_cast<int>(ops_.size()) - 1;
    Work &w = work(arrays);
    double *v = fitted(w.v, ops_.size());
    /* Never empty, so that a call's partial derivatives always have an address. */
    double *partials = fitted(w.partials, std::max<size_t>(partialEntries_, 1));
    /* User functions and broken lines may answer differently or give their
     * partial derivatives only when asked: their formulas are swept anew.
     * A point is the same by its bits, not as numbers: -0 and 0 differ
     * under a division. */
    const bool again = partialEntries_ == 0 && w.valued && w.program == program_ &&
                       std::equal(cols_.begin(), cols_.end(), w.at.begin(),
                                  [&](int j, const double &a) { return std::memcmp(&x[j], &a, sizeof a) == 0; });
    if (!again) {
        w.valued = false;
        if (!steps_.empty()) flatForward(x, v);
        else if (!forward(0, root, 0, x, functions, nullptr, grad != nullptr, v, partials, w, why)) return false;
        if (partialEntries_ == 0) {
            w.at.resize(cols_.size());
            for (size_t c = 0; c < cols_.size(); ++c) w.at[c] = x[cols_[c]];
            w.valued = true;
            w.program = program_;
        }
    }
    value = v[root];
    if (grad == nullptr) return true;
    std::fill(grad, grad + cols_.size(), 0.0);
    double *adj = fitted(w.adj, ops_.size());
    if (!steps_.empty()) flatReverse(v, adj);
    else reverse(0, root, 0, v, partials, adj);
    for (const ColumnUse &u : uses_) grad[u.col] += adj[u.op];
    return true;
}

template <int K>
const double *FormulaTape::closedTerm(const Term &term, const double x[], double blocks[], double grad[], Work &w) const
{
    const int from = term.start;
    Second<K> *v;
    if constexpr (K == 1) v = fitted(w.s1, widestTerm_);
    else v = fitted(w.s2, widestTerm_);
    /* With steps, the sweep reads them only. */
    if (!steps_.empty()) return closedSteps<K>(steps_.data(), term, x, blocks, grad, v);
    const int first = term.pair[0];
    bool finite = true;
    for (int i = from; i <= term.op; ++i) {
        const Op &op = ops_[static_cast<size_t>(i)];
        const int *a = args_.data() + op.first;
        Second<K> &r = v[i - from];
        switch (op.kind) {
        case K_CON: r = Second<K>(); r.v = op.value; break;
        case K_COL:
            r = Second<K>();
            r.v = x[cols_[static_cast<size_t>(op.code)]];
            r.g[op.code == first ? 0 : K - 1] = 1.0;
            break;
        case K_OP: {
            const Second<K> &p = v[a[0] - from];
            if (op.code == QSLP_OP_UMINUS) {
                chain(r, p, -p.v, -1.0, 0.0);
                break;
            }
            const Second<K> &q = v[a[1] - from];
            switch (op.code) {
            case QSLP_OP_PLUS:
            case QSLP_OP_MINUS: sumOf(r, p, q, op.code == QSLP_OP_PLUS); break;
            case QSLP_OP_MULTIPLY: multiply(r, p, q); break;
            case QSLP_OP_DIVIDE: finite = quotientOf(r, p, q) && finite; break;
            default: finite = powerOfConstant(r, p, q.v) && finite; /* a constant exponent */
            }
            break;
        }
        default: /* a built-in function of one argument, or a minimum or maximum */
            if (op.code == QSLP_IFUN_MIN || op.code == QSLP_IFUN_MAX) {
                r = v[a[chosen(op.code, v, from, a, op.count)] - from];
            } else {
                finite = unaryOf(r, v[a[0] - from], op.code) && finite;
            }
        }
    }
    return closedFinish<K>(term, v, finite, blocks, grad);
}

void FormulaTape::prefetch() const
{
    /* A small formula's arrays whole, a large one's start: its own reads
     * run in order from there. */
    constexpr size_t kLine = 64, kMost = 2048;
    const char *steps = reinterpret_cast<const char *>(steps_.data());
    const char *terms = reinterpret_cast<const char *>(terms_.data());
    const size_t stepBytes = std::min(kMost, steps_.size() * sizeof(Step)), termBytes = std::min(kMost, terms_.size() * sizeof(Term));
    for (size_t b = 0; b < stepBytes; b += kLine) __builtin_prefetch(steps + b);
    for (size_t b = 0; b < termBytes; b += kLine) __builtin_prefetch(terms + b);
}

bool FormulaTape::together(const double x[], double &value, double grad[], double blocks[], FormulaWork *arrays) const
{
    if (!closedForm_) return false;
    return togetherSteps(steps_.data(), steps_.size(), terms_.data(), terms_.size(), cols_.size(), widestTerm_, x,
                         value, grad, blocks, work(arrays));
}

bool FormulaTape::hessians(const double x[], const FormulaFunctions *functions, double blocks[], std::string &why,
                           double grad[], FormulaWork *arrays) const
{
    if (ops_.empty()) return why = "the formula is not compiled", false;
    if (grad != nullptr) std::fill(grad, grad + cols_.size(), 0.0);
    Work &w = work(arrays);
    double *partials = fitted(w.partials, std::max<size_t>(partialEntries_, 1));
    /* No column is followed between sweeps. */
    if (w.lane.size() < cols_.size()) w.lane.assign(cols_.size(), -1);
    int *lane = w.lane.data();
    /* Columns c0 .. c0 + L of a term in L lanes of one pair of sweeps; the
     * arrays hold the term's operations only, from its first. */
    auto sweep = [&]<int L>(const Term &term, size_t c0, std::vector<Lanes<L>> &values,
                             std::vector<Lanes<L>> &adjoints) {
        const size_t k = term.cols.size(), lanes = std::min<size_t>(L, k - c0);
        const int from = ops_[static_cast<size_t>(term.op)].start;
        Lanes<L> *v = fitted(values, widestTerm_), *adj = fitted(adjoints, widestTerm_);
        for (size_t l = 0; l < lanes; ++l) lane[term.cols[c0 + l]] = static_cast<int>(l);
        const bool swept = forward(from, term.op, from, x, functions, lane, true, v, partials, w, why);
        for (size_t l = 0; l < lanes; ++l) lane[term.cols[c0 + l]] = -1;
        if (!swept) return false;
        reverse(from, term.op, from, v, partials, adj);
        double *h = blocks + term.block;
        for (size_t e = term.uses; e < term.usesEnd; ++e) {
            const ColumnUse &u = uses_[e];
            const Lanes<L> &back = adj[u.op - from];
            for (size_t l = 0; l < lanes; ++l) h[static_cast<size_t>(u.slot) * k + c0 + l] += term.factor * back.d[l];
            /* The values of the sweep are the term's gradient, whichever
             * column it follows. */
            if (c0 == 0 && grad != nullptr) grad[u.col] += times(term.factor, back.v);
        }
        return true;
    };
    for (const Term &term : terms_) {
        const size_t k = static_cast<size_t>(term.width);
        std::fill(blocks + term.block, blocks + term.block + k * k, 0.0);
        /* A term that is one column (a linear summand) has no second
         * derivative and the gradient 1 there: what its sweep would give,
         * without it. */
        if (term.start == term.op) {
            if (grad != nullptr) grad[term.pair[0]] += times(term.factor, 1.0);
            continue;
        }
        if (term.closed &&
            (k == 1 ? closedTerm<1>(term, x, blocks, grad, w) : closedTerm<2>(term, x, blocks, grad, w)) != nullptr)
            continue;
        /* Calls answer once per sweep: a formula with calls takes one
         * column at a time, so that they are asked as often whatever the
         * term's width. */
        const int width = partialEntries_ > 0 || k == 1 ? 1 : k == 2 ? 2 : 4;
        for (size_t c0 = 0; c0 < k; c0 += static_cast<size_t>(width)) {
            const bool swept = width == 1   ? sweep.operator()<1>(term, c0, w.v1, w.adj1)
                               : width == 2 ? sweep.operator()<2>(term, c0, w.v2, w.adj2)
                                            : sweep.operator()<4>(term, c0, w.v4, w.adj4);
            if (!swept) return false;
        }
    }
    return true;
}

bool FormulaTape::hessians(const double x[], const FormulaFunctions *functions, std::vector<std::vector<double>> &blocks,
                           std::string &why, double grad[]) const
{
    double *flat = fitted(work(nullptr).blocks, std::max<size_t>(blockEntries_, 1));
    if (!hessians(x, functions, flat, why, grad)) return false;
    blocks.resize(terms_.size());
    for (size_t t = 0; t < terms_.size(); ++t) {
        const Term &term = terms_[t];
        const double *h = flat + term.block;
        blocks[t].assign(h, h + term.cols.size() * term.cols.size());
    }
    return true;
}

} // namespace qvrx
