/*
 * nlTapeSweeps.h -- what the tapes of closed form and their packed copies
 * (nlTape.cpp, nlClosedTapes.cpp) share: the work arrays of a thread's
 * sweeps, the codes of the compact steps and their values, and the
 * second-order sweep of a closed term with its one pass over a tape, so
 * that both give a formula the same bits.
 */
#ifndef QVRX_NL_TAPE_SWEEPS_H
#define QVRX_NL_TAPE_SWEEPS_H

#include "nonlinear/nlFormulaOps.h"
#include "nonlinear/nlTape.h"
#include "nonlinear/nlTapeNumbers.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace qvrx {

/* The work arrays of a thread's sweeps, shared by its tapes. */
struct FormulaWork::Arrays {
    std::vector<double> v, adj;   /* values and adjoints of the gradient's sweeps */
    /* The Hessian's, along 1, 2 or 4 directions at once, over one term's
     * operations; and per column the lane that follows it (-1 for none). */
    std::vector<tapenumbers::Lanes<1>> v1, adj1;
    std::vector<tapenumbers::Lanes<2>> v2, adj2;
    std::vector<tapenumbers::Lanes<4>> v4, adj4;
    std::vector<tapenumbers::Second<1>> s1; /* the closed terms' forward sweeps */
    std::vector<tapenumbers::Second<2>> s2;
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

} // namespace qvrx

namespace qvrx::tapesweeps {

using namespace qvrx::tapenumbers;

/* The codes of FormulaTape::Step: a built-in function of one argument is
 * S_UNARY plus its QSLP_IFUN_ number. */
enum { S_CON, S_COL, S_NEG, S_PLUS, S_MINUS, S_TIMES, S_DIVIDE, S_POWC, S_POW, S_SAME, S_UNARY };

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

/* A closed term's gradient and Hessian from its sweep's values v (the
 * term's operations from its first): into its block and grad, times its
 * factor; NULL where a derivative is not finite. */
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

} // namespace qvrx::tapesweeps

#endif
