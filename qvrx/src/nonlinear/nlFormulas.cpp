/*
 * nlFormulas.cpp -- the nonlinear coefficients of a problem: parsed
 * formulas stored per row and column, checked when they are added (the
 * shape rule every reader applies) and evaluated at the current point or
 * at any; the nonlinear component's per-row status and per-column
 * variable records; its solution and the state actions that undo a
 * construction or a presolve. The store keeps the coefficients in step
 * with deleted rows and columns (store/qvrxNonlinearStore.cpp).
 */
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "nonlinear/nlFormulaOps.h"
#include "nonlinear/nlFormulas.h"
#include "nonlinear/nlProblem.h"
#include "state/qvrxStoreState.h"

namespace {

// There is no problem object here to hold the message, so it goes through failGlobal instead of
// failNonlinear.
int noHandle(const char *fn)
{
    return qvrx::failGlobal(QVRX_ERR_ARGUMENT, "%s: the nonlinear problem handle is NULL", fn);
}

using qvrx::onNonlinear;

// The codes listed here must match the cases of unaryValue. Its default branch returns erfc, so a
// code accepted here without a case of its own there would be computed as erfc without any error.
bool unaryFunction(int code)
{
    switch (code) {
    case QSLP_IFUN_LOG10:
    case QSLP_IFUN_LN:
    case QSLP_IFUN_EXP:
    case QSLP_IFUN_ABS:
    case QSLP_IFUN_SQRT:
    case QSLP_IFUN_SIN:
    case QSLP_IFUN_COS:
    case QSLP_IFUN_TAN:
    case QSLP_IFUN_ARCSIN:
    case QSLP_IFUN_ARCCOS:
    case QSLP_IFUN_ARCTAN:
    case QSLP_IFUN_SIGN:
    case QSLP_IFUN_ERF:
    case QSLP_IFUN_ERFC: return true;
    default: return false;
    }
}

/* Runs a formula: checks its shape (evaluate false) or computes its value
 * at x. Values on the stack; marks where function argument lists open. */
bool runFormula(const int types[], const double values[], const double x[], int ncols, bool evaluate,
                const qvrx::FormulaFunctions *functions, double &result, size_t &length, std::string &why)
{
    // The tokens are in postfix order. For 2 * x0 + 1 at x0 = 3 the stack goes 2, then 2 3, then
    // 6, then 6 1, then 7. The end token hands back 7 with a length of 6, as the end token itself
    // is counted.
    std::vector<double> stack;
    std::vector<size_t> marks;
    // The loop has no bound of its own: it ends at the end token or at the first fault, so a
    // formula must carry its end token.
    for (size_t k = 0;; ++k) {
        const int t = types[k];
        const double v = values[k];
        size_t takes = 0;
        // This test comes before the stack is touched. The cases below call back() and pop_back()
        // without looking, because operands and open marks are known to be there once it has
        // passed.
        if (const char *fault = qvrx::formulaTokenFault(t, v, ncols, functions, stack.size(), marks, takes)) {
            why = qvrx::formulaTokenText(k, t, v, fault);
            return false;
        }
        switch (t) {
        case QSLP_TOK_EOF:
            result = stack.back();
            length = k + 1;
            return true;
        case QSLP_TOK_CON: stack.push_back(v); break;
        // While only the shape is checked a column counts as 0.0. The number is a placeholder, and
        // what the arithmetic makes of it is discarded by the checking callers.
        case QSLP_TOK_COL: stack.push_back(evaluate && x != nullptr ? x[static_cast<int>(v)] : 0.0); break;
        // The mark is the depth before the first argument, so the depth at the function token less
        // the mark is the number of arguments.
        case QSLP_TOK_RB: marks.push_back(stack.size()); break;
        case QSLP_TOK_OP: {
            const int op = static_cast<int>(v);
            if (op == QSLP_OP_UMINUS) {
                stack.back() = -stack.back();
            } else {
                // The right operand was pushed last and comes off first: the tokens 5, 2, minus
                // give 5 - 2 = 3. The result overwrites the left operand in place.
                const double b = stack.back();
                stack.pop_back();
                // On doubles value(b) is b itself, so the last argument makes no difference to the
                // result here; it matters to number types that carry derivatives.
                stack.back() = qvrx::formula::binaryValue(op, stack.back(), b, false);
            }
            break;
        }
        case QSLP_TOK_IFUN:
        case QSLP_TOK_FUN: {
            const int f = static_cast<int>(v);
            const size_t first = marks.back();
            marks.pop_back();
            /* Arguments were written last first: the first is on top. */
            std::vector<double> args(stack.rbegin(), stack.rbegin() + static_cast<long>(takes));
            // A check pushes this zero for user and piecewise linear functions, which keeps the
            // depth right without calling them.
            double r = 0.0;
            if (t == QSLP_TOK_FUN) {
                // The pointer needs no test of its own, since formulaTokenFault refuses a user
                // function token when functions is null. User code is not run while a formula is
                // only checked.
                if (evaluate && !functions->call(f, args.data(), r, why)) return false;
            } else if (f == QSLP_IFUN_MIN || f == QSLP_IFUN_MAX) {
                r = args[0];
                // fmin and fmax return the other operand when one is NaN, so the minimum of 3 and
                // NaN is 3. The result is NaN only if the arguments all are.
                for (double a : args) r = f == QSLP_IFUN_MIN ? std::fmin(r, a) : std::fmax(r, a);
            } else if (f == QSLP_IFUN_PWL) {
                // Skipped in a check because the placeholders could fail it: two points whose
                // positions are columns would both lie at 0 and look vertical.
                if (evaluate && !qvrx::piecewiseLinear(args, r, why)) return false;
            } else {
                r = qvrx::formula::unaryValue(f, args[0]);
            }
            // Drops all the arguments at once and leaves one value in their place. For the minimum
            // of 4 and 7 the mark is 0 and the depth 2; the stack shrinks to 0 entries, then holds
            // just 4.
            stack.resize(first);
            stack.push_back(r);
            break;
        }
        }
    }
}

} // namespace

namespace qvrx {

// Returns null for a token that fits, otherwise the reason it does not. It only reads the depth
// and the marks; the caller does the pushing and popping. On success takes tells how many stack
// entries an operator or function uses, and it stays 0 for the other tokens.
const char *formulaTokenFault(int type, double value, int ncols, const FormulaFunctions *functions, size_t depth,
                              const std::vector<size_t> &marks, size_t &takes)
{
    takes = 0;
    /* A code is read as an int only once it is known to be one. */
    const bool whole = std::fabs(value) < 2147483647.0 && value == std::floor(value);
    switch (type) {
    case QSLP_TOK_EOF:
        // An open mark at the end means that an argument list was begun but no function token
        // consumed it.
        if (!marks.empty()) return "a function's argument list is not closed";
        if (depth != 1) return "the formula does not leave exactly one value";
        return nullptr;
    case QSLP_TOK_CON:
    // A constant may have any value, and the value of an RB token is not looked at.
    case QSLP_TOK_RB: return nullptr;
    case QSLP_TOK_COL:
        // Written as a negated range so that NaN, for which both comparisons are false, is refused
        // too. With 3 columns the values 0, 1 and 2 pass, while 1.5 fails the test for a whole
        // number.
        if (!(value >= 0 && value < ncols) || !whole) return "not a column of the problem";
        return nullptr;
    case QSLP_TOK_OP: {
        // Any whole number between the two codes passes, so the operator codes must stay
        // contiguous with UMINUS lowest and MINUS highest.
        if (!whole || value < QSLP_OP_UMINUS || value > QSLP_OP_MINUS) return "not an operator";
        takes = static_cast<int>(value) == QSLP_OP_UMINUS ? 1 : 2;
        // An operator inside an argument list may not reach below the list's mark. For constant 1,
        // RB, constant 2, plus, the depth is 2 and the mark 1; the plus would need a depth of 3
        // and is refused, although two values are on the stack.
        const size_t floor = marks.empty() ? 0 : marks.back();
        if (depth < floor + takes) return "the operator lacks operands";
        return nullptr;
    }
    case QSLP_TOK_IFUN: {
        if (!whole) return "not a function";
        if (marks.empty()) return "the function has no argument list";
        const int f = static_cast<int>(value);
        // The difference cannot go below zero: operators stop at the mark, and an inner function
        // shrinks the stack only to its own mark, which is no lower, before pushing its value.
        takes = depth - marks.back();
        if (unaryFunction(f)) {
            if (takes != 1) return "the function takes one argument";
        } else if (f == QSLP_IFUN_MIN || f == QSLP_IFUN_MAX) {
            if (takes == 0) return "the function needs an argument";
        } else if (f == QSLP_IFUN_PWL) {
            // The arguments are one position and then pairs, so the count is odd: 5 for two
            // points, 7 for three. piecewiseLinear relies on having at least two points.
            if (takes < 5 || takes % 2 == 0) return "a piecewise linear function needs a value and two points or more";
        } else {
            return "not a function of this library";
        }
        return nullptr;
    }
    case QSLP_TOK_FUN: {
        // The range is tested before the value is turned into an int and used as an index. A null
        // functions means that no user function is accepted.
        if (functions == nullptr || !whole || value < 0 || value >= functions->count())
            return "there is no user function of that index";
        if (marks.empty()) return "the function has no argument list";
        takes = depth - marks.back();
        if (static_cast<int>(takes) != functions->arguments(static_cast<int>(value)))
            return "the user function takes another number of arguments";
        return nullptr;
    }
    // Other token types end here, which is why the switch in runFormula has no default case.
    default: return "not a token of a parsed formula";
    }
}

// k counts from 0 at the start of the formula, not of the array it lies in. A text longer than the
// buffer is cut off by snprintf.
std::string formulaTokenText(size_t k, int type, double value, const char *fault)
{
    char text[160];
    std::snprintf(text, sizeof text, "token %zu (type %d, value %g): %s", k, type, value, fault);
    return text;
}

} // namespace qvrx

namespace {

/* The point at which formulas are evaluated: the current solution of the
 * problem's columns, zeros before there is one. */
std::vector<double> currentPoint(const qslp_problem &slp)
{
    const qvrx_problem &p = *slp.prob;
    const int n = p.lp->numberColumns();
    // A stored result is used only while it has one entry per column. After columns are added or
    // deleted the sizes differ, and the linear solution or zeros take over.
    if (slp.result.present && slp.result.x.size() == static_cast<size_t>(n)) return slp.result.x;
    std::vector<double> x(static_cast<size_t>(n), 0.0);
    if (const double *s = p.lp->getColSolution()) std::memcpy(x.data(), s, sizeof(double) * x.size());
    return x;
}

// Scans in storage order and returns the first match. The pointer goes into the vector, so it must
// not be kept across an insertion or an erasure.
qvrx::NlCoef *findCoef(qvrx_problem &p, int row, int col)
{
    for (qvrx::NlCoef &c : p.nl.coefs)
        if (c.row == row && c.col == col) return &c;
    return nullptr;
}

/* a := a + b, both tokens with their end token. In place: a run of terms
 * added to one coefficient costs their length, not the square of it. */
void addInto(qvrx::NlCoef &a, const qvrx::NlCoef &b)
{
    // Equal factors can stay outside the sum: 2f + 2g is kept as factor 2 with the tokens f g +.
    // Unequal ones move into the formula: 2f + 3g becomes f 2 * g 3 * + with factor 1.
    const bool same = a.factor == b.factor;
    // Appends a constant and a multiplication, which scales whatever value the tokens before them
    // leave on the stack.
    auto scale = [&](double factor) {
        a.types.insert(a.types.end(), {QSLP_TOK_CON, QSLP_TOK_OP});
        a.values.insert(a.values.end(), {factor, static_cast<double>(QSLP_OP_MULTIPLY)});
    };
    // The end token has to go first, since evaluation would stop at it and ignore the appended
    // terms. A new one is written after the final plus.
    a.types.pop_back();
    a.values.pop_back();
    if (!same) scale(a.factor);
    // The range is read from b while a grows, so b must be a different object from a. Its end
    // token is left out.
    a.types.insert(a.types.end(), b.types.begin(), b.types.end() - 1);
    a.values.insert(a.values.end(), b.values.begin(), b.values.end() - 1);
    if (!same) scale(b.factor);
    a.types.insert(a.types.end(), {QSLP_TOK_OP, QSLP_TOK_EOF});
    a.values.insert(a.values.end(), {static_cast<double>(QSLP_OP_PLUS), 0.0});
    // Set only after both scalings, as the old factor was still needed for the first term.
    if (!same) a.factor = 1.0;
}

int addCoefficients(QSLPprob slp, const char *fn, int n, const int rows[], const int cols[], const double factor[],
                    const int start[], int parsed, const int types[], const double values[])
{
    return qvrx::onNonlinearChange(slp, fn, [&](qvrx_problem &p) {
        if (n < 0) return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "%s: negative count", fn);
        if (n == 0) return 0;
        if (parsed != 1)
            return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "%s: only parsed formulas are taken", fn);
        if (rows == nullptr || cols == nullptr || start == nullptr || types == nullptr || values == nullptr)
            return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "%s: an array is NULL", fn);
        const int nrows = p.lp->numberRows(), ncols = p.lp->numberColumns();
        // The whole batch is checked and collected here before the store is touched, so one bad
        // formula leaves the existing coefficients as they were.
        std::vector<qvrx::NlCoef> added(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) {
            if (rows[k] < 0 || rows[k] >= nrows)
                return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "%s: coefficient %d is in row %d, outside 0..%d", fn,
                                           k, rows[k], nrows - 1);
            // Column -1 is accepted as a cell of its own in the row, although it is no column of
            // the problem.
            if (cols[k] < -1 || cols[k] >= ncols)
                return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "%s: coefficient %d is in column %d, outside -1..%d",
                                           fn, k, cols[k], ncols - 1);
            if (start[k] < 0) return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "%s: formula %d starts before 0", fn, k);
            double unused = 0.0;
            size_t length = 0;
            std::string why;
            const qvrx::NlFunctions functions(*slp);
            // Only the start of each formula is given; its end is found by this check, which
            // returns the length up to and including the end token.
            if (!runFormula(types + start[k], values + start[k], nullptr, ncols, false, &functions, unused, length, why))
                return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "%s: formula %d: %s", fn, k, why.c_str());
            qvrx::NlCoef &c = added[static_cast<size_t>(k)];
            c.row = rows[k];
            c.col = cols[k];
            // Without a factor array each formula counts once.
            c.factor = factor != nullptr ? factor[k] : 1.0;
            if (qvrx::checking() && !std::isfinite(c.factor))
                return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "%s: the factor of coefficient %d is not finite", fn, k);
            // The tokens are copied, so the caller's arrays are not needed after the call.
            c.types.assign(types + start[k], types + start[k] + length);
            c.values.assign(values + start[k], values + start[k] + length);
        }
        // For a few coefficients a scan each is cheaper than building a map of all the stored
        // ones. Both ways give the same store: if a batch names the same cell twice, the first
        // entry is appended and the second is added to it.
        if (added.size() <= 8) {
            for (qvrx::NlCoef &c : added) {
                if (qvrx::NlCoef *old = findCoef(p, c.row, c.col))
                    addInto(*old, c);
                else
                    p.nl.coefs.push_back(std::move(c));
            }
            return 0;
        }
        /* The coefficients by their cell, the first of each as findCoef
         * finds it, so that many added at once cost no scan each. */
        auto cell = [](int row, int col) {
            // The row fills the upper 32 bits and the column the lower. The cast to uint32_t keeps
            // column -1 from spreading its sign over the row: row 2, column -1 gives
            // 0x00000002FFFFFFFF.
            return (static_cast<uint64_t>(static_cast<uint32_t>(row)) << 32) | static_cast<uint32_t>(col);
        };
        std::unordered_map<uint64_t, size_t> at;
        at.reserve(p.nl.coefs.size() + added.size());
        // emplace does not replace an existing key, so the lowest index of a cell is the one kept.
        for (size_t i = 0; i < p.nl.coefs.size(); ++i) at.emplace(cell(p.nl.coefs[i].row, p.nl.coefs[i].col), i);
        for (qvrx::NlCoef &c : added) {
            // Offers the index the coefficient would get if appended. If the cell is already known
            // nothing is inserted and the stored index is used. The map holds indices, not
            // pointers, because push_back may move the vector's elements.
            const auto found = at.emplace(cell(c.row, c.col), p.nl.coefs.size());
            if (!found.second)
                addInto(p.nl.coefs[found.first->second], c);
            else
                p.nl.coefs.push_back(std::move(c));
        }
        return 0;
    });
}

// Looks a record up without creating one, unlike the subscript used in QSLPchgvar.
qvrx::NlVar *nlVar(qvrx_problem &p, int col)
{
    auto it = p.nl.vars.find(col);
    return it == p.nl.vars.end() ? nullptr : &it->second;
}

// Output cells are optional: a null one is skipped, so a caller can ask for just the values it
// wants.
template <class T>
void putIf(T *cell, const T &value)
{
    if (cell != nullptr) *cell = value;
}

// A null input leaves the stored value unchanged, which lets one call change a single field.
template <class T>
void takeIf(const T *given, T &value)
{
    if (given != nullptr) value = *given;
}

} // namespace

namespace qvrx {

// The arguments are x and then the points in ascending order of position. For x = 2.5 and the
// points (1,10), (2,20), (4,0) the search stops at point 3; the slope is (0 - 20) / (4 - 2) = -10
// and the value -10 * 0.5 + 20 = 15. Beyond the ends the first or last segment is extended.
bool piecewiseLinear(const std::vector<double> &args, double &value, std::string &why, double *slope)
{
    const size_t n = (args.size() - 1) / 2;
    const double x = args[0];
    // Points are numbered from 1, so point i lies at args[2i - 1] and args[2i], after x in
    // args[0].
    auto px = [&](size_t i) { return args[2 * i - 1]; };
    auto py = [&](size_t i) { return args[2 * i]; };
    /* The segment that ends at point i. */
    auto line = [&](size_t i) {
        const double s = (py(i) - py(i - 1)) / (px(i) - px(i - 1));
        if (slope != nullptr) *slope = s;
        return s * (x - px(i - 1)) + py(i - 1);
    };
    // Stops at the first point strictly right of x. Where two points share a position the function
    // jumps, and x on the jump takes the later one: with (1,0), (2,5), (2,8), (3,9) and x = 2 the
    // search ends at point 4 and the value is 8.
    size_t i = 1;
    while (i <= n && !(px(i) > x)) ++i;
    if (i == 1) {
        // Left of all points the first segment is extended backwards, which needs its two points
        // at different positions to have a slope.
        if (px(1) == px(2)) return why = "a piecewise linear function is vertical at its first point", false;
        value = line(2);
    } else if (i <= n) {
        // Here x is at or right of point i - 1 and left of point i, so the positions differ and
        // the division in line has a nonzero divisor.
        value = line(i);
    } else if (px(n - 1) == px(n)) {
        // A vertical last segment cannot be extended to the right, but exactly at its position the
        // last point still gives a value. The slope is reported as 0 there.
        if (x != px(n)) return why = "a piecewise linear function is vertical at its last point", false;
        value = py(n);
        if (slope != nullptr) *slope = 0.0;
    } else {
        value = line(n);
    }
    return true;
}

// value is written only when the end token is reached, so after a failure it still holds what the
// caller had in it.
bool evaluateFormula(const int types[], const double values[], const double x[], int ncols,
                     const FormulaFunctions *functions, double &value, std::string &why)
{
    size_t length = 0;
    return runFormula(types, values, x, ncols, x != nullptr, functions, value, length, why);
}

// Zero is free to mean a fault, because the shortest valid formula has two tokens, a value and the
// end token. On a fault why holds the reason.
size_t checkFormula(const int types[], const double values[], int ncols, const FormulaFunctions *functions,
                    std::string &why)
{
    size_t length = 0;
    double unused = 0.0;
    return runFormula(types, values, nullptr, ncols, false, functions, unused, length, why) ? length : 0;
}

} // namespace qvrx

extern "C" {

int QSLPaddcoefs(QSLPprob slp, int ncoefs, const int rowind[], const int colind[], const double factor[],
                 const int formulastart[], int parsed, const int type[], const double value[])
{
    return addCoefficients(slp, "QSLPaddcoefs", ncoefs, rowind, colind, factor, formulastart, parsed, type, value);
}

// All pairs are looked up before any is erased, so an unknown pair leaves the store unchanged. A
// pair listed twice passes the lookup, and its second turn finds nothing to erase.
int QSLPdelcoefs(QSLPprob slp, int ncoefs, const int rowind[], const int colind[])
{
    return qvrx::onNonlinearChange(slp, "QSLPdelcoefs", [&](qvrx_problem &p) {
        if (ncoefs < 0 || (ncoefs > 0 && (rowind == nullptr || colind == nullptr)))
            return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPdelcoefs: a negative count or a NULL array");
        for (int k = 0; k < ncoefs; ++k)
            if (findCoef(p, rowind[k], colind[k]) == nullptr)
                return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT,
                                           "QSLPdelcoefs: row %d has no nonlinear coefficient in column %d", rowind[k],
                                           colind[k]);
        for (int k = 0; k < ncoefs; ++k) {
            auto &v = p.nl.coefs;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (it->row != rowind[k] || it->col != colind[k]) continue;
                v.erase(it);
                // The erasure invalidates the iterator, so the loop must be left at once.
                break;
            }
        }
        return 0;
    });
}

int QSLPgetcoefs(QSLPprob slp, int *p_ncoefs, int rowind[], int colind[])
{
    return onNonlinear(slp, "QSLPgetcoefs", [&](qvrx_problem &p) {
        if (p_ncoefs == nullptr) return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPgetcoefs: no count cell");
        *p_ncoefs = static_cast<int>(p.nl.coefs.size());
        // Either array may be null. A call with both null gives the count, which is the room each
        // array needs in a second call.
        for (size_t k = 0; k < p.nl.coefs.size(); ++k) {
            if (rowind != nullptr) rowind[k] = p.nl.coefs[k].row;
            if (colind != nullptr) colind[k] = p.nl.coefs[k].col;
        }
        return 0;
    });
}

int QSLPgetcoefformula(QSLPprob slp, int row, int col, double *p_factor, int parsed, int maxtypes, int *p_ntypes,
                       int type[], double value[])
{
    return onNonlinear(slp, "QSLPgetcoefformula", [&](qvrx_problem &p) {
        if (parsed != 1)
            return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPgetcoefformula: only parsed formulas are given");
        const qvrx::NlCoef *c = findCoef(p, row, col);
        if (c == nullptr)
            return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT,
                                       "QSLPgetcoefformula: row %d has no nonlinear coefficient in column %d", row, col);
        // The count includes the end token.
        const int n = static_cast<int>(c->types.size());
        putIf(p_factor, c->factor);
        // Written before the room is checked, so a caller whose arrays are too short still learns
        // the size to allocate.
        putIf(p_ntypes, n);
        if (type == nullptr && value == nullptr) return 0;
        if (maxtypes < n)
            return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT,
                                       "QSLPgetcoefformula: the formula has %d tokens, the arrays room for %d", n,
                                       maxtypes);
        for (int k = 0; k < n; ++k) {
            if (type != nullptr) type[k] = c->types[static_cast<size_t>(k)];
            if (value != nullptr) value[k] = c->values[static_cast<size_t>(k)];
        }
        return 0;
    });
}

int QSLPevaluatecoef(QSLPprob slp, int row, int col, double *p_value)
{
    return onNonlinear(slp, "QSLPevaluatecoef", [&](qvrx_problem &p) {
        const qvrx::NlCoef *c = findCoef(p, row, col);
        if (c == nullptr || p_value == nullptr)
            return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT,
                                       "QSLPevaluatecoef: row %d has no nonlinear coefficient in column %d", row, col);
        const std::vector<double> x = currentPoint(*slp);
        std::string why;
        double f = 0.0;
        const qvrx::NlFunctions functions(*slp);
        // The length of the point is passed as the number of columns, so a column token that
        // passes the check has an entry in x.
        if (!qvrx::evaluateFormula(c->types.data(), c->values.data(), x.data(), static_cast<int>(x.size()), &functions,
                                   f, why))
            return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPevaluatecoef: %s", why.c_str());
        *p_value = c->factor * f;
        return 0;
    });
}

// Evaluates tokens straight from the caller; they need not belong to a stored coefficient, and no
// factor is applied.
int QSLPevaluateformula(QSLPprob slp, int parsed, const int type[], const double value[], double *p_value)
{
    return onNonlinear(slp, "QSLPevaluateformula", [&](qvrx_problem &) {
        if (parsed != 1 || type == nullptr || value == nullptr || p_value == nullptr)
            return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT,
                                       "QSLPevaluateformula: a parsed formula and a result cell are needed");
        const std::vector<double> x = currentPoint(*slp);
        std::string why;
        const qvrx::NlFunctions functions(*slp);
        // The result goes directly into the caller's cell, which is left untouched if the formula
        // fails.
        if (!qvrx::evaluateFormula(type, value, x.data(), static_cast<int>(x.size()), &functions, *p_value, why))
            return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPevaluateformula: %s", why.c_str());
        return 0;
    });
}

int QSLPchgrowstatus(QSLPprob slp, int row, const int *p_status)
{
    return qvrx::onNonlinearChange(slp, "QSLPchgrowstatus", [&](qvrx_problem &p) {
        if (row < 0 || row >= p.lp->numberRows())
            return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPchgrowstatus: row %d is out of range", row);
        // With a null p_status the call succeeds and changes nothing.
        takeIf(p_status, p.nl.rowStatus[static_cast<size_t>(row)]);
        return 0;
    });
}

int QSLPgetrowstatus(QSLPprob slp, int row, int *p_status)
{
    return onNonlinear(slp, "QSLPgetrowstatus", [&](qvrx_problem &p) {
        if (row < 0 || row >= p.lp->numberRows() || p_status == nullptr)
            return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPgetrowstatus: row %d is out of range", row);
        *p_status = p.nl.rowStatus[static_cast<size_t>(row)];
        return 0;
    });
}

int QSLPchgvar(QSLPprob slp, int col, const int *p_detrow, const double *p_initstepbound, const double *p_stepbound,
               const double *p_penalty, const double *p_damp, const double *p_initvalue, const double *p_value,
               const int *p_tolset, const int *p_history, const int *p_converged, const int *p_vartype)
{
    return qvrx::onNonlinearChange(slp, "QSLPchgvar", [&](qvrx_problem &p) {
        if (col < 0 || col >= p.lp->numberColumns())
            return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPchgvar: column %d is out of range", col);
        // A determining row of -1 is accepted beside the rows of the problem.
        if (p_detrow != nullptr && (*p_detrow < -1 || *p_detrow >= p.lp->numberRows()))
            return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPchgvar: determining row %d is out of range",
                                       *p_detrow);
        // These checks must stay ahead of the subscript into vars, which inserts a record for a
        // new column; a refused call would otherwise turn the column into a nonlinear variable.
        for (const double *d : {p_initstepbound, p_stepbound, p_penalty, p_damp, p_initvalue, p_value})
            if (int rc = qvrx::checkNonlinearValues(slp, "QSLPchgvar", 1, d, "a value")) return rc;
        /* A column becomes a variable of the nonlinear component when it is
         * first changed. */
        qvrx::NlVar &v = p.nl.vars[col];
        takeIf(p_detrow, v.detrow);
        takeIf(p_initstepbound, v.initstepbound);
        takeIf(p_stepbound, v.stepbound);
        takeIf(p_penalty, v.penalty);
        takeIf(p_damp, v.damp);
        takeIf(p_initvalue, v.initvalue);
        takeIf(p_value, v.value);
        takeIf(p_tolset, v.tolset);
        takeIf(p_history, v.history);
        takeIf(p_converged, v.converged);
        takeIf(p_vartype, v.vartype);
        return 0;
    });
}

int QSLPgetvar(QSLPprob slp, int col, int *p_detrow, double *p_initstepbound, double *p_stepbound, double *p_penalty,
               double *p_damp, double *p_initvalue, double *p_value, int *p_tolset, int *p_history, int *p_converged,
               int *p_vartype, int *p_delta, int *p_penaltydelta, int *p_updaterow, double *p_oldvalue)
{
    return onNonlinear(slp, "QSLPgetvar", [&](qvrx_problem &p) {
        // A column without a record and an index outside the problem both give null here, so they
        // share one error.
        const qvrx::NlVar *v = nlVar(p, col);
        if (v == nullptr)
            return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPgetvar: column %d is not a nonlinear variable", col);
        putIf(p_detrow, v->detrow);
        putIf(p_initstepbound, v->initstepbound);
        putIf(p_stepbound, v->stepbound);
        putIf(p_penalty, v->penalty);
        putIf(p_damp, v->damp);
        putIf(p_initvalue, v->initvalue);
        putIf(p_value, v->value);
        putIf(p_tolset, v->tolset);
        putIf(p_history, v->history);
        putIf(p_converged, v->converged);
        putIf(p_vartype, v->vartype);
        /* Records of the iterations, which no solve keeps yet. */
        putIf(p_delta, -1);
        putIf(p_penaltydelta, -1);
        putIf(p_updaterow, -1);
        // Reports the current value, the same number as p_value.
        putIf(p_oldvalue, v->value);
        return 0;
    });
}

// Removes only the records: the columns stay in the linear problem and their nonlinear
// coefficients are not touched.
int QSLPdelvars(QSLPprob slp, int ncols, const int colind[])
{
    return qvrx::onNonlinearChange(slp, "QSLPdelvars", [&](qvrx_problem &p) {
        if (ncols < 0 || (ncols > 0 && colind == nullptr))
            return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPdelvars: a negative count or a NULL array");
        for (int k = 0; k < ncols; ++k)
            if (nlVar(p, colind[k]) == nullptr)
                return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPdelvars: column %d is not a nonlinear variable",
                                           colind[k]);
        // Erasing by key ignores a column that is already gone, so a duplicate in the list does no
        // harm.
        for (int k = 0; k < ncols; ++k) p.nl.vars.erase(colind[k]);
        return 0;
    });
}

int QSLPgetslpsol(QSLPprob slp, double x[], double slack[], double duals[], double djs[])
{
    if (slp == nullptr) return noHandle("QSLPgetslpsol");
    // Answers come from the nonlinear result first. The linear solution is used only if no
    // nonlinear optimisation was started; after one that has nothing to give, the call fails
    // rather than return a point from another source.
    if (qvrx::nlSolution(*slp, x, slack, duals, djs)) return 0;
    if (slp->result.nlpStatus != QSLP_NLP_UNSTARTED)
        return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT,
                                   slp->result.present
                                       ? "QSLPgetslpsol: the nonlinear solution is of a problem with other rows or columns"
                                       : "QSLPgetslpsol: the last nonlinear optimisation found no solution");
    /* The current point is the last linear solution until the nonlinear
     * component solves. */
    const int rc = QVRXgetlpsol(slp->prob, x, slack, duals, djs);
    // The linear call left its message on the linear problem. It is copied to the nonlinear one,
    // where a caller of this function looks for it, under the same return code.
    if (rc != 0) {
        char text[QVRX_MAXMESSAGELENGTH];
        QVRXgetlasterror(slp->prob, text);
        return qvrx::failNonlinear(slp, rc, "QSLPgetslpsol: %s", text);
    }
    return 0;
}

// Clears the one status bit and leaves the others, the coefficients and the variable records
// alone. Repeating the call has no further effect.
int QSLPunconstruct(QSLPprob slp)
{
    if (slp == nullptr) return noHandle("QSLPunconstruct");
    slp->status &= ~QSLP_STATUS_CONSTRUCTED;
    return 0;
}

// Works like QSLPunconstruct on the presolve bit: only the status changes, and no solution values
// are altered.
int QSLPpostsolve(QSLPprob slp)
{
    if (slp == nullptr) return noHandle("QSLPpostsolve");
    slp->status &= ~QSLP_STATUS_PRESOLVED;
    return 0;
}

} /* extern "C" */
