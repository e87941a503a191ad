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

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>


namespace {

using namespace qvrx::tapenumbers;

enum { K_CON, K_COL, K_OP, K_IFUN, K_FUN };

/* The codes of FormulaTape::Step: a built-in function of one argument is
 * S_UNARY plus its QSLP_IFUN_ number. */
enum { S_CON, S_COL, S_NEG, S_PLUS, S_MINUS, S_TIMES, S_DIVIDE, S_POWC, S_POW, S_SAME, S_UNARY };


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

/* The value of step i, as forward() computes it. */
template <class S>
[[gnu::always_inline]] inline void stepValue(const S &t, const double x[], double v[], size_t i)
{
    switch (t.code) {
    case S_CON: v[i] = t.c; break;
    case S_COL: v[i] = x[t.a]; break;
    case S_NEG: v[i] = -v[t.a]; break;
    case S_PLUS: v[i] = v[t.a] + v[t.b]; break;
    case S_MINUS: v[i] = v[t.a] - v[t.b]; break;
    case S_TIMES: v[i] = v[t.a] * v[t.b]; break;
    case S_DIVIDE: v[i] = v[t.a] / v[t.b]; break;
    case S_POWC: v[i] = std::pow(v[t.a], t.c); break;
    case S_POW: v[i] = std::pow(v[t.a], v[t.b]); break;
    default: v[i] = qvrx::formula::unaryValue(t.code - S_UNARY, v[t.a]);
    }
}

/* Makes a work array the size a sweep needs: once per compile, the later
 * calls find it sized. */
template <class T>
T *fitted(std::vector<T> &a, size_t n)
{
    if (a.size() < n) a.resize(n);
    return a.data();
}

} // namespace

namespace qvrx {

struct FormulaWork::Arrays {
    std::vector<double> v, adj;   /* values and adjoints of the gradient's sweeps */
    /* The Hessian's, along 1, 2 or 4 directions at once, over one term's
     * operations; and per column the lane that follows it (-1 for none). */
    std::vector<Lanes<1>> v1, adj1;
    std::vector<Lanes<2>> v2, adj2;
    std::vector<Lanes<4>> v4, adj4;
    std::vector<Second<1>> s1; /* the closed terms' forward sweeps */
    std::vector<Second<2>> s2;
    std::vector<int> lane;
    std::vector<double> partials; /* the calls' partial derivatives, at Op::partial */
    std::vector<double> args, shifted; /* one call's arguments, and those differences move */
    std::vector<double> blocks;   /* the term blocks end to end, for the form with one vector per term */
    /* The columns' values v was last swept at, when valued: the library
     * asks for the value and then the gradient at one point, and a
     * formula without calls has the same values there. */
    std::vector<double> at;
    bool valued = false;
    unsigned long long program = 0; /* the program of the tape that swept v */
};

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

namespace {

/* A closed term's gradient and Hessian from its sweep's values v (the
 * term's operations from its first): into its block and grad, times its
 * factor; NULL where a derivative is not finite. */
/* A term's gradient g and Hessian (upper triangle, entry (i, j) at
 * i + j) scaled by its factor: the block whole, the gradient added. */
template <int K, class TermT>
void spreadTerm(const TermT &term, const double g[], const double hUpper[], double blocks[], double grad[])
{
    double *h = blocks + term.block;
    for (size_t i = 0; i < K; ++i)
        for (size_t j = 0; j < K; ++j) h[i * K + j] = term.factor * hUpper[i + j];
    if (grad != nullptr)
        for (size_t i = 0; i < K; ++i) grad[term.pair[i]] += term.factor * g[i];
}

template <int K, class TermT>
const double *closedFinish(const TermT &term, const Second<K> v[], bool finite, double blocks[], double grad[])
{
    const int from = term.start;
    const Second<K> &root = v[term.op - from];
    for (int e = 0; e < K; ++e) finite = finite && std::isfinite(root.g[e]);
    for (int e = 0; e < K * (K + 1) / 2; ++e) finite = finite && std::isfinite(root.h[e]);
    if (!finite) return nullptr;
    spreadTerm<K>(term, root.g, root.h, blocks, grad);
    return &root.v;
}

/* The sweep of a closed term over a tape's steps (S FormulaTape::Step,
 * TermT a term record with its start, op, pair, firstColumn, factor and
 * block): the tape's own terms and the packed ones take the same one. */
template <int K, class S, class TermT>
const double *closedSteps(const S *steps, const TermT &term, const double x[], double blocks[], double grad[],
                          Second<K> v[])
{
    const int from = term.start;
    /* Whether every factor of the chain rule is finite: an infinite one
     * times a vanishing inner derivative is the dual sweeps' to settle. */
    bool finite = true;
    const int firstColumn = term.firstColumn;
    for (int i = from; i <= term.op; ++i) {
        const S &t = steps[i];
        Second<K> &r = v[i - from];
        switch (t.code) {
        case S_CON: r = Second<K>(), r.v = t.c; break;
        case S_COL:
            r = Second<K>(), r.v = x[t.a];
            r.g[t.a == firstColumn ? 0 : K - 1] = 1.0;
            break;
        case S_NEG: chain(r, v[t.a - from], -v[t.a - from].v, -1.0, 0.0); break;
        case S_PLUS:
        case S_MINUS: sumOf(r, v[t.a - from], v[t.b - from], t.code == S_PLUS); break;
        case S_TIMES: multiply(r, v[t.a - from], v[t.b - from]); break;
        case S_DIVIDE: finite = quotientOf(r, v[t.a - from], v[t.b - from]) && finite; break;
        case S_POWC: finite = powerOfConstant(r, v[t.a - from], t.c) && finite; break;
        case S_POW: /* a moving exponent: not a closed term */
            r = Second<K>();
            finite = false;
            break;
        case S_SAME: break; /* its value is an earlier step's, which its users read */
        default: finite = unaryOf(r, v[t.a - from], t.code - S_UNARY) && finite;
        }
    }
    return closedFinish<K>(term, v, finite, blocks, grad);
}

} // namespace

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

namespace {

using Swept = ClosedTapes::SweptTerm;

/* closedFinish() from a batch's sweep of the term. */
template <int K, class TermT>
const double *sweptFinish(const TermT &term, const Swept &r, double blocks[], double grad[])
{
    if (!r.finite) return nullptr;
    spreadTerm<K>(term, r.g, r.h, blocks, grad);
    return &r.v;
}

/* Value, gradient and Hessian blocks of a tape of closed form from its n
 * steps and its terms (nterms, in the order of the tape), ncols its
 * columns and widest the most operations of one term; W the work arrays.
 * With swept, a term numbered among the batches' (TermT::swept) takes its
 * sweep from there. False, with nothing useful written, where a
 * derivative is not finite. */
template <class S, class TermT, class W>
bool togetherSteps(const S *steps, size_t n, const TermT *terms, size_t nterms, size_t ncols, size_t widest,
                   const double x[], double &value, double grad[], double blocks[], W &w,
                   const Swept *swept = nullptr)
{
    double *v = fitted(w.v, n);
    /* The values below come from this sweep, not the gradient's. */
    w.valued = false;
    std::fill(grad, grad + ncols, 0.0);
    /* The steps between the terms one by one; each term at its first
     * step, by its own sweep. */
    size_t t = 0, next = nterms == 0 ? n : static_cast<size_t>(terms[0].start);
    for (size_t i = 0; i < n;) {
        if (i < next) {
            stepValue(steps[i], x, v, i);
            ++i;
            continue;
        }
        const TermT &term = terms[t];
        if (term.start == term.op) { /* one column */
            v[term.op] = x[steps[term.op].a];
            blocks[term.block] = 0.0;
            grad[term.pair[0]] += times(term.factor, 1.0);
        } else {
            const Swept *done = nullptr;
            if constexpr (requires { term.swept; })
                if (swept != nullptr && term.swept >= 0) done = swept + term.swept;
            const double *top = done != nullptr ? (term.pair[1] < 0 ? sweptFinish<1>(term, *done, blocks, grad)
                                                                    : sweptFinish<2>(term, *done, blocks, grad))
                                : term.pair[1] < 0 ? closedSteps<1>(steps, term, x, blocks, grad, fitted(w.s1, widest))
                                                 : closedSteps<2>(steps, term, x, blocks, grad, fitted(w.s2, widest));
            if (top == nullptr) return false;
            v[term.op] = *top;
        }
        i = static_cast<size_t>(term.op) + 1;
        next = ++t < nterms ? static_cast<size_t>(terms[t].start) : n;
    }
    value = v[n - 1];
    return true;
}

} // namespace

bool FormulaTape::together(const double x[], double &value, double grad[], double blocks[], FormulaWork *arrays) const
{
    if (!closedForm_) return false;
    return togetherSteps(steps_.data(), steps_.size(), terms_.data(), terms_.size(), cols_.size(), widestTerm_, x,
                         value, grad, blocks, work(arrays));
}

/* A tape in the block: its head, then its steps, then its terms, each
 * part at a multiple of 8 bytes. */
struct ClosedTapes::Head {
    uint32_t steps = 0, terms = 0, cols = 0, widest = 0;
    size_t bytes = 0; /* the whole tape's, head included */
};
/* What together() reads of a term, and no more. */
struct ClosedTapes::Term {
    double factor = 1.0;
    int start = 0, op = 0, block = 0;
    int pair[2] = {-1, -1};
    int firstColumn = -1;
    int swept = -1; /* its number among the batches' terms, -1 for none */
};

namespace {

/* The closed terms of one shape: the steps of the first, with operands
 * counted from the term's first step, a column's a its lane and a
 * number's b its place among the term's numbers; per member its number
 * among the swept terms, its columns in x and its numbers. */
struct BatchStep {
    double c = 0.0;
    int a = 0, b = 0, code = 0;
    int unused = 0; /* no padding: shapes compare as bytes */
};
static_assert(sizeof(BatchStep) == sizeof(double) + 4 * sizeof(int));
struct ShapeBatch {
    int width = 1;
    std::vector<BatchStep> steps;
    size_t numbers = 0;
    std::vector<int> terms, columns;
    std::vector<double> values;
};

/* Terms a batch sweeps side by side: their values stay in the first
 * level of the cache for terms of a few dozen steps. */
constexpr size_t kSide = 32;
/* The longest term a batch takes: the arrays grow with its steps. */
constexpr int kLongestBatched = 64;
/* The terms of a formula of many terms, whose terms the batches take. */
constexpr size_t kManyTerms = 32;

/* closedSteps() for every member of b, step by step over kSide members
 * at a time, each member through the same operations in the same order:
 * the same numbers to the last bit. v has room for kSide values per step. */
template <int K>
void sweepShape(const ShapeBatch &b, const double x[], Swept out[], Second<K> v[])
{
    const size_t length = b.steps.size(), members = b.terms.size();
    bool finite[kSide];
    for (size_t m0 = 0; m0 < members; m0 += kSide) {
        const size_t n = std::min(kSide, members - m0);
        const int *cols = b.columns.data() + m0 * K;
        const double *numbers = b.values.data() + m0 * b.numbers;
        for (size_t m = 0; m < n; ++m) finite[m] = true;
        for (size_t i = 0; i < length; ++i) {
            const BatchStep &t = b.steps[i];
            Second<K> *r = v + i * kSide;
            const Second<K> *p = v + static_cast<size_t>(t.a) * kSide, *q = v + static_cast<size_t>(t.b) * kSide;
            switch (t.code) {
            case S_CON:
                for (size_t m = 0; m < n; ++m) r[m] = Second<K>(), r[m].v = numbers[m * b.numbers + static_cast<size_t>(t.b)];
                break;
            case S_COL:
                for (size_t m = 0; m < n; ++m) {
                    r[m] = Second<K>(), r[m].v = x[cols[m * K + static_cast<size_t>(t.a)]];
                    r[m].g[t.a] = 1.0;
                }
                break;
            case S_NEG:
                for (size_t m = 0; m < n; ++m) chain(r[m], p[m], -p[m].v, -1.0, 0.0);
                break;
            case S_PLUS:
            case S_MINUS:
                for (size_t m = 0; m < n; ++m) sumOf(r[m], p[m], q[m], t.code == S_PLUS);
                break;
            case S_TIMES:
                for (size_t m = 0; m < n; ++m) multiply(r[m], p[m], q[m]);
                break;
            case S_DIVIDE:
                for (size_t m = 0; m < n; ++m) finite[m] = quotientOf(r[m], p[m], q[m]) && finite[m];
                break;
            case S_POWC:
                for (size_t m = 0; m < n; ++m) finite[m] = powerOfConstant(r[m], p[m], t.c) && finite[m];
                break;
            case S_SAME: break;
            default: {
                const int f = t.code - S_UNARY;
                for (size_t m = 0; m < n; ++m) finite[m] = unaryOf(r[m], p[m], f) && finite[m];
            }
            }
        }
        const Second<K> *root = v + (length - 1) * kSide;
        for (size_t m = 0; m < n; ++m) {
            Swept &o = out[b.terms[m0 + m]];
            bool ok = finite[m];
            for (int e = 0; e < K; ++e) ok = ok && std::isfinite(root[m].g[e]);
            for (int e = 0; e < K * (K + 1) / 2; ++e) ok = ok && std::isfinite(root[m].h[e]);
            o.finite = ok;
            o.v = root[m].v;
            for (int e = 0; e < K; ++e) o.g[e] = root[m].g[e];
            for (int e = 0; e < K * (K + 1) / 2; ++e) o.h[e] = root[m].h[e];
        }
    }
}

} // namespace

/* The steps of a tape that lie between its terms, in their order, with
 * their operands renumbered among these: a term stands in as one step
 * (S_TERM, a its number in the tape). A tape whose terms are all swept
 * runs these only, not reading the terms' steps again. */
constexpr int S_TERM = -1;
struct RestStep {
    double c = 0.0;
    int a = 0, b = 0, code = 0;
};

/* togetherSteps() over a tape's rest steps (n of them), its terms swept. */
template <class TermT, class W>
bool restTogether(const RestStep *rest, size_t n, const TermT *terms, size_t ncols, const double x[], double &value,
                  double grad[], double blocks[], W &w, const Swept *swept)
{
    double *v = fitted(w.v, n);
    w.valued = false;
    std::fill(grad, grad + ncols, 0.0);
    for (size_t i = 0; i < n; ++i) {
        const RestStep &t = rest[i];
        if (t.code != S_TERM) {
            stepValue(t, x, v, i);
            continue;
        }
        const TermT &term = terms[t.a];
        if (term.start == term.op) { /* one column, x[b] */
            v[i] = x[t.b];
            blocks[term.block] = 0.0;
            grad[term.pair[0]] += times(term.factor, 1.0);
            continue;
        }
        const Swept &done = swept[term.swept];
        const double *top = term.pair[1] < 0 ? sweptFinish<1>(term, done, blocks, grad)
                                             : sweptFinish<2>(term, done, blocks, grad);
        if (top == nullptr) return false;
        v[i] = *top;
    }
    value = v[n - 1];
    return true;
}

struct ClosedTapes::Batches {
    std::vector<ShapeBatch> list;
    /* Per tape the first of its rest steps and the end, equal when its
     * terms are not all swept. */
    std::vector<RestStep> rest;
    std::vector<size_t> restFrom, restTo;
    std::unordered_map<std::string, size_t> shapes; /* a shape's key: its place in list */
    std::vector<Second<1>> s1;
    std::vector<Second<2>> s2;
    /* What add() and batch() take apart a tape and a term in. */
    std::string key;
    size_t last = static_cast<size_t>(-1); /* the shape of the last term filed */
    std::vector<double> numbers;
    std::vector<BatchStep> steps;
    std::vector<int> place;
};

ClosedTapes::ClosedTapes() : batches_(std::make_unique<Batches>()) {}
ClosedTapes::~ClosedTapes() = default;

namespace {

constexpr size_t roundUp(size_t bytes)
{
    return (bytes + 7) / 8 * 8;
}

} // namespace

namespace {

/* Whether a step reads earlier steps as its operands a and b. */
bool readsA(int code)
{
    return code != S_CON && code != S_COL && code != S_SAME;
}
bool readsB(int code)
{
    return code == S_PLUS || code == S_MINUS || code == S_TIMES || code == S_DIVIDE || code == S_POWC || code == S_POW;
}

} // namespace

/* The steps of a closed term from..to that repeat an earlier one of the
 * term (the same operation on the same operands: a square written as a
 * product of two copies, a column read twice) become S_SAME, and their
 * users read the first. The term's forward sweep then computes each value
 * once; every value it computes is the one it computed before, to the
 * last bit, as the same operation on the same numbers. Long terms keep
 * their steps: the search is quadratic in the term's length. */
void ClosedTapes::shareSteps(FormulaTape::Step steps[], int from, int to)
{
    constexpr int kLongest = 64;
    if (to - from < 2 || to - from >= kLongest) return;
    int first[kLongest];
    for (int i = from; i <= to; ++i) {
        FormulaTape::Step &s = steps[i];
        if (readsA(s.code)) s.a = first[s.a - from];
        if (readsB(s.code)) s.b = first[s.b - from];
        first[i - from] = i;
        for (int j = from; j < i; ++j) {
            const FormulaTape::Step &e = steps[j];
            if (e.code == s.code && e.a == s.a && e.b == s.b && std::memcmp(&e.c, &s.c, sizeof s.c) == 0) {
                first[i - from] = j;
                s.code = S_SAME;
                break;
            }
        }
    }
}

int ClosedTapes::batch(const Term &term, const FormulaTape::Step steps[])
{
    const int from = term.start, to = term.op;
    if (to - from < 1 || to - from >= kLongestBatched) return -1;
    const int k = term.pair[1] < 0 ? 1 : 2;
    Batches &all = *batches_;
    int cols[2] = {term.firstColumn, -1};
    /* The term's shape and numbers in the scratch arrays, which keep
     * their room from one term to the next. */
    std::vector<double> &numbers = all.numbers;
    std::vector<BatchStep> &shape = all.steps;
    numbers.clear();
    shape.clear();
    for (int i = from; i <= to; ++i) {
        const FormulaTape::Step &t = steps[i];
        if (t.code == S_POW) return -1;
        BatchStep s;
        s.code = t.code;
        if (t.code == S_CON) {
            s.b = static_cast<int>(numbers.size());
            numbers.push_back(t.c);
        } else if (t.code == S_COL) {
            s.a = t.a == term.firstColumn ? 0 : k - 1;
            if (s.a == 1 && cols[1] < 0) cols[1] = t.a;
            else if (s.a == 1 && cols[1] != t.a) return -1;
        } else {
            if (readsA(t.code)) s.a = t.a - from;
            if (readsB(t.code)) s.b = t.b - from;
            if (t.code == S_POWC) s.c = t.c;
        }
        shape.push_back(s);
    }
    if (cols[1] < 0) cols[1] = cols[0];
    /* A model's terms of one shape mostly come one after the other: the
     * last shape is tried before the table. */
    const size_t bytes = shape.size() * sizeof(BatchStep);
    const bool same = all.last < all.list.size() && all.list[all.last].width == k &&
                      all.list[all.last].steps.size() == shape.size() &&
                      std::memcmp(all.list[all.last].steps.data(), shape.data(), bytes) == 0;
    if (!same) {
        std::string &key = all.key;
        key.assign(1, static_cast<char>(k));
        key.append(reinterpret_cast<const char *>(shape.data()), bytes);
        const auto [place, fresh] = all.shapes.try_emplace(key, all.list.size());
        if (fresh) {
            ShapeBatch &b = all.list.emplace_back();
            b.width = k;
            b.steps = shape;
            b.numbers = numbers.size();
        }
        all.last = place->second;
    }
    ShapeBatch &b = all.list[all.last];
    const int number = static_cast<int>(sweptTerms_.size());
    sweptTerms_.emplace_back().factor = term.factor;
    b.terms.push_back(number);
    b.columns.insert(b.columns.end(), cols, cols + k);
    b.values.insert(b.values.end(), numbers.begin(), numbers.end());
    return number;
}

int ClosedTapes::single(size_t tape) const
{
    const Batches &all = *batches_;
    if (all.restTo[tape] != all.restFrom[tape] + 1) return -1;
    const unsigned char *at = block_.get() + places_[tape];
    const Head &head = *reinterpret_cast<const Head *>(at);
    const auto *terms = reinterpret_cast<const Term *>(at + roundUp(sizeof(Head)) +
                                                       roundUp(head.steps * sizeof(FormulaTape::Step)));
    const Term &t = terms[0];
    const uint32_t width = t.pair[1] < 0 ? 1 : 2;
    if (head.terms != 1 || t.swept < 0 || t.block != 0 || width != head.cols || t.pair[0] != 0 ||
        (width == 2 && t.pair[1] != 1))
        return -1;
    return t.swept;
}

void ClosedTapes::sweep(const double x[])
{
    Batches &all = *batches_;
    for (const ShapeBatch &b : all.list) {
        const size_t room = b.steps.size() * kSide;
        if (b.width == 1) sweepShape<1>(b, x, sweptTerms_.data(), fitted(all.s1, room));
        else sweepShape<2>(b, x, sweptTerms_.data(), fitted(all.s2, room));
    }
}

bool ClosedTapes::reserve(const FormulaTape &tape)
{
    if (!tape.closedForm()) return false;
    bytes_ += roundUp(sizeof(Head)) + roundUp(tape.steps_.size() * sizeof(FormulaTape::Step)) +
              roundUp(tape.terms_.size() * sizeof(Term));
    terms_ += tape.terms_.size();
    return true;
}

void ClosedTapes::allocate()
{
    block_.reset(new unsigned char[std::max<size_t>(bytes_, 1)]);
    used_ = 0;
    places_.clear();
    batches_ = std::make_unique<Batches>();
    sweptTerms_.clear();
    sweptTerms_.reserve(terms_);
}

size_t ClosedTapes::add(const FormulaTape &tape)
{
    unsigned char *at = block_.get() + used_;
    const size_t stepBytes = roundUp(tape.steps_.size() * sizeof(FormulaTape::Step));
    const size_t termBytes = roundUp(tape.terms_.size() * sizeof(Term));
    Head *head = new (at) Head;
    head->steps = static_cast<uint32_t>(tape.steps_.size());
    head->terms = static_cast<uint32_t>(tape.terms_.size());
    head->cols = static_cast<uint32_t>(tape.cols_.size());
    head->widest = static_cast<uint32_t>(tape.widestTerm_);
    head->bytes = roundUp(sizeof(Head)) + stepBytes + termBytes;
    FormulaTape::Step *steps = reinterpret_cast<FormulaTape::Step *>(at + roundUp(sizeof(Head)));
    for (size_t i = 0; i < tape.steps_.size(); ++i) new (steps + i) FormulaTape::Step(tape.steps_[i]);
    Term *terms = reinterpret_cast<Term *>(at + roundUp(sizeof(Head)) + stepBytes);
    for (const FormulaTape::Term &term : tape.terms_) shareSteps(steps, term.start, term.op);
    /* The batches pay for a formula of one term, which a request then
     * reads straight from the sweep, and for a formula of many terms,
     * whose own pass would dispatch every step of each; a formula of a
     * few small terms keeps them in its own pass, in the cache. */
    const bool one = tape.terms_.size() == 1 && tape.terms_[0].start == 0 &&
                     static_cast<size_t>(tape.terms_[0].op) + 1 == tape.steps_.size();
    const bool batched = one || tape.terms_.size() >= kManyTerms;
    for (size_t t = 0; t < tape.terms_.size(); ++t) {
        const FormulaTape::Term &from = tape.terms_[t];
        Term *to = new (terms + t) Term;
        to->factor = from.factor;
        to->start = from.start;
        to->op = from.op;
        to->block = static_cast<int>(from.block);
        to->pair[0] = from.pair[0];
        to->pair[1] = from.pair[1];
        to->firstColumn = from.firstColumn;
        to->swept = batched ? batch(*to, steps) : -1;
    }
    /* Its rest steps, when every term is swept or one column. */
    Batches &all = *batches_;
    const size_t restFrom = all.rest.size();
    bool swept = true;
    for (size_t t = 0; t < tape.terms_.size(); ++t) swept = swept && (terms[t].start == terms[t].op || terms[t].swept >= 0);
    if (swept && !tape.steps_.empty()) {
        std::vector<int> &place = all.place;
        place.assign(tape.steps_.size(), -1);
        size_t t = 0;
        for (size_t i = 0; i < tape.steps_.size();) {
            RestStep r;
            if (t < tape.terms_.size() && static_cast<size_t>(terms[t].start) == i) {
                r.code = S_TERM;
                r.a = static_cast<int>(t);
                r.b = steps[terms[t].op].a;
                i = static_cast<size_t>(terms[t].op);
                ++t;
            } else {
                const FormulaTape::Step &from = steps[i];
                r.c = from.c;
                r.code = from.code;
                r.a = readsA(from.code) ? place[static_cast<size_t>(from.a)] : from.a;
                r.b = readsB(from.code) ? place[static_cast<size_t>(from.b)] : from.b;
            }
            place[i] = static_cast<int>(all.rest.size() - restFrom);
            all.rest.push_back(r);
            ++i;
        }
    }
    all.restFrom.push_back(restFrom);
    all.restTo.push_back(all.rest.size());
    places_.push_back(used_);
    used_ += head->bytes;
    return places_.size() - 1;
}

bool ClosedTapes::together(size_t tape, const double x[], double &value, double grad[], double blocks[],
                           FormulaWork &arrays, bool swept) const
{
    const unsigned char *at = block_.get() + places_[tape];
    const Head &head = *reinterpret_cast<const Head *>(at);
    const auto *steps = reinterpret_cast<const FormulaTape::Step *>(at + roundUp(sizeof(Head)));
    const auto *terms = reinterpret_cast<const Term *>(at + roundUp(sizeof(Head)) +
                                                       roundUp(head.steps * sizeof(FormulaTape::Step)));
    const Batches &all = *batches_;
    if (swept && all.restFrom[tape] < all.restTo[tape])
        return restTogether(all.rest.data() + all.restFrom[tape], all.restTo[tape] - all.restFrom[tape], terms,
                            head.cols, x, value, grad, blocks, *arrays.arrays_, sweptTerms_.data());
    return togetherSteps(steps, head.steps, terms, head.terms, head.cols, head.widest, x, value, grad, blocks,
                         *arrays.arrays_, swept ? sweptTerms_.data() : nullptr);
}

void ClosedTapes::prefetch(size_t tape) const
{
    constexpr size_t kLine = 64, kMost = 2048;
    const unsigned char *at = block_.get() + places_[tape];
    const size_t bytes = std::min(kMost, reinterpret_cast<const Head *>(at)->bytes);
    for (size_t b = 0; b < bytes; b += kLine) __builtin_prefetch(at + b);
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
