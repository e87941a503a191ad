/*
 * nlTape.h -- exact derivatives of a parsed formula. The token
 * program is compiled once into a tape of operations in evaluation order;
 * the gradient comes from one reverse sweep, the Hessian from reverse
 * sweeps over dual numbers (a forward tangent along one column each, up
 * to four columns of a term side by side in one pair of sweeps).
 *
 * A formula that is a sum of terms (the sums and differences at its top,
 * constant factors folded) is differentiated term by term, so a Hessian
 * holds only the pairs of columns that meet inside one term: a row of
 * many separable terms keeps a diagonal Hessian. A term of one or two
 * columns without calls takes its gradient and Hessian from one forward
 * sweep of values carrying both (closed terms), and a formula made of
 * such terms and linear summands gives value, gradient and Hessian in
 * one pass (together()), which a solver that asks for the Hessian at the
 * point of its last values keeps.
 *
 * A run that evaluates thousands of small formulas of closed form at
 * every request packs their steps and terms into one block (ClosedTapes),
 * laid out in the order it visits them: the request then reads one run
 * of memory from start to end, not two or three heap blocks per formula
 * scattered wherever each tape was compiled. Its closed terms of one
 * shape (the same steps over other columns and numbers: the thousands of
 * x ln(x) or Rosenbrock terms of one model) are swept together, step by
 * step over a few dozen terms at once, before the formulas' passes, which
 * then read only their steps between the terms.
 *
 * User functions give their own first derivatives when they can, else
 * central differences stand in; their second derivatives are not known,
 * and a formula that calls one says so (exactSecond), so that the solver
 * approximates the Hessian instead.
 *
 * The work arrays of the sweeps (values, adjoints, the calls' partial
 * derivatives) are made once and reused by every later evaluation: a
 * local solver evaluates the same formulas at every iteration, and fresh
 * arrays there cost more than the sweeps themselves (page faults on every
 * large one). A caller passes arrays of its own (FormulaWork), shared by
 * all its tapes; else a tape keeps its own, sized at its first evaluation
 * after a compile. So a tape is evaluated by one thread at a time; a copy
 * has work arrays of its own.
 */
#ifndef QVRX_NL_TAPE_H
#define QVRX_NL_TAPE_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "nonlinear/nlFormulas.h"

namespace qvrx {

/* The work arrays of tape evaluations (values, adjoints, the calls'
 * partial derivatives), for any number of tapes one after the other: a
 * run that evaluates many formulas at every iteration keeps one, so that
 * the arrays are made once, sized for the largest, and stay in the cache
 * from one formula to the next. One thread at a time. */
class FormulaWork {
public:
    FormulaWork();
    ~FormulaWork();
    FormulaWork(const FormulaWork &) = delete;
    FormulaWork &operator=(const FormulaWork &) = delete;

private:
    friend class FormulaTape;
    friend class ClosedTapes;
    struct Arrays;
    std::unique_ptr<Arrays> arrays_;
};

/* A term's local columns, ascending: up to four kept in place, more in
 * the heap, so that the thousands of small terms of a model cost no
 * allocation each. */
class TermColumns {
public:
    size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    int operator[](size_t i) const { return data()[i]; }
    const int *begin() const { return data(); }
    const int *end() const { return data() + n_; }
    int *begin() { return data(); }
    int *end() { return data() + n_; }
    void push_back(int c)
    {
        if (n_ < kInPlace) {
            in_[n_++] = c;
            return;
        }
        if (n_ == kInPlace) heap_.assign(in_, in_ + kInPlace);
        heap_.push_back(c);
        ++n_;
    }
    /* Drops the columns from `from` to the end. */
    void erase(const int *from, const int *)
    {
        const size_t keep = static_cast<size_t>(from - begin());
        if (n_ > kInPlace && keep <= kInPlace) {
            for (size_t i = 0; i < keep; ++i) in_[i] = heap_[i];
            heap_.clear();
        } else if (n_ > kInPlace) {
            heap_.resize(keep);
        }
        n_ = keep;
    }

private:
    static constexpr size_t kInPlace = 4;
    const int *data() const { return n_ > kInPlace ? heap_.data() : in_; }
    int *data() { return n_ > kInPlace ? heap_.data() : in_; }
    int in_[kInPlace] = {};
    size_t n_ = 0;
    std::vector<int> heap_;
};

class FormulaTape {
public:
    /* One operation: a number, a column, an operator or a function call on
     * the results of earlier operations (args_[first .. first + count)). */
    struct Op {
        double value = 0.0; /* the number */
        int code = 0;      /* operator, function or local column index */
        int first = 0, count = 0;
        int start = 0;     /* the first operation of the subtree this one closes */
        int partial = 0;   /* a call: the first of its partial derivatives in the work arrays */
        signed char kind = 0;
        bool fixedPoints = false; /* a broken line whose points are numbers: only its x moves */
    };
    /* A column operation: where it is, its local column, and its place in
     * the cols of the term it is in (-1 outside terms). The sweeps read
     * their columns' adjoints from this list, not from the whole tape. */
    struct ColumnUse {
        int op = 0, col = 0, slot = -1;
    };
    /* A summand of the formula: the subtree closed by op, times factor. */
    struct Term {
        int op = 0;
        int start = 0;         /* the first operation of its subtree */
        double factor = 1.0;
        size_t block = 0;      /* the first entry of its Hessian block in the blocks laid end to end */
        /* Its width and first two columns (local, and the first's index in
         * x), held here so that the sweeps of closed terms read the term
         * alone and not its cols as well. */
        int width = 0, pair[2] = {-1, -1}, firstColumn = -1;
        /* One or two columns and only operations whose second derivatives
         * have a closed form (no calls, no powers with a moving exponent):
         * its Hessian block comes from one forward sweep. */
        bool closed = false;
        TermColumns cols; /* local column indices it reads, ascending */
        size_t uses = 0, usesEnd = 0; /* its column operations in the tape's list of them */
    };

    FormulaTape();
    ~FormulaTape();
    FormulaTape(const FormulaTape &other);
    FormulaTape &operator=(const FormulaTape &other);
    FormulaTape(FormulaTape &&) noexcept;
    FormulaTape &operator=(FormulaTape &&) noexcept;

    /* Compiles a formula (end token included); false with the reason when
     * it is not well formed. tokens, when not 0, is the length of the
     * arrays: the tape is then made at its size at once, not grown. */
    bool compile(const int types[], const double values[], int ncols, const FormulaFunctions *functions,
                 std::string &why, size_t tokens = 0);
    /* The columns the formula reads, ascending; local index k is columns()[k]. */
    const std::vector<int> &columns() const { return cols_; }
    const std::vector<Term> &terms() const { return terms_; }
    /* Whether hessian() is exact (no user function, no broken line with
     * points that move). */
    bool exactSecond() const { return exact_; }
    /* Whether it calls user functions or broken lines, which are asked
     * for partial derivatives only with a gradient: its value may then
     * depend on whether a gradient is asked for. */
    bool calls() const { return partialEntries_ > 0; }
    /* Value, and the gradient over columns() when grad is not NULL; false
     * with the reason when the formula cannot be evaluated there. */
    bool gradient(const double x[], const FormulaFunctions *functions, double &value, double grad[],
                  std::string &why, FormulaWork *arrays = nullptr) const;
    /* The Hessian block of each term (times its factor) over its cols,
     * row-major |cols| x |cols|, in the order of terms(); false with the
     * reason. With grad not NULL, also the gradient over columns(), which
     * the same sweeps hold (term by term, times the factor after: it may
     * differ from gradient()'s in the last bits). */
    bool hessians(const double x[], const FormulaFunctions *functions, std::vector<std::vector<double>> &blocks,
                  std::string &why, double grad[] = nullptr) const;
    /* The same blocks laid end to end in blocks[0 .. blockEntries()), term
     * t's from terms()[t].block: what a caller that keeps one array for
     * every evaluation takes. */
    bool hessians(const double x[], const FormulaFunctions *functions, double blocks[], std::string &why,
                  double grad[] = nullptr, FormulaWork *arrays = nullptr) const;
    size_t blockEntries() const { return blockEntries_; }
    /* Whether every term is one column or closed and the tape has steps:
     * then together() can give everything in one pass. */
    bool closedForm() const { return closedForm_; }
    /* Whether the formula is the natural logarithm of its one column and
     * nothing else: the column times it, x ln x, has derivatives that a
     * caller writes as ln x + 1 and 1/x. */
    bool logOfColumn() const;
    /* Value, gradient over columns() and the Hessian blocks (as hessians()
     * lays them out) in one forward sweep per term and one over the
     * operations between the terms: the value is gradient()'s to the last
     * bit, the derivatives agree with the others' within rounding. False,
     * with nothing useful written, when the tape is not of closed form or
     * a derivative is not finite there: gradient() and hessians() then
     * decide the point. */
    bool together(const double x[], double &value, double grad[], double blocks[], FormulaWork *arrays = nullptr) const;
    /* Asks the processor to bring in the arrays together() reads, ahead
     * of the evaluation: a caller that runs thousands of small formulas
     * one after the other names the next ones while it evaluates this. */
    void prefetch() const;

private:
    friend class ClosedTapes;
    using Work = FormulaWork::Arrays;
    /* The arrays given, or the tape's own, made at its first evaluation
     * without arrays of the caller's. */
    Work &work(FormulaWork *given) const;
    /* Values of operations from .. to into v[i - base]; with derivatives
     * (always along tangents, T of the lanes, column j followed in lane
     * lane[j]) the calls' partial derivatives as well (into partials at
     * each call's Op::partial), else each call is made once for its value. */
    template <class T>
    bool forward(int from, int to, int base, const double x[], const FormulaFunctions *functions, const int lane[],
                 bool derivatives, T v[], double partials[], Work &w, std::string &why) const;
    template <class T>
    void reverse(int from, int to, int base, const T v[], const double partials[], T adj[]) const;
    /* A closed term's gradient and Hessian (added to grad, written to its
     * block) in one forward sweep (K its columns), and its value (in the
     * work arrays); NULL where a derivative is not finite, which the
     * sweeps over dual numbers then decide. */
    template <int K>
    const double *closedTerm(const Term &term, const double x[], double blocks[], double grad[], Work &w) const;

    /* The same operations as ops_, one step each, for a tape without
     * calls, minima or maxima: the operation in one code and its operands
     * in place, so that the gradient's sweeps read one small record per
     * operation and branch once on it. */
    struct Step {
        double c = 0.0; /* the number, or a power's constant exponent */
        int a = 0, b = 0; /* the operands' steps; a column's index in x */
        int code = 0;
    };
    void makeSteps();
    void flatForward(const double x[], double v[]) const;
    void flatReverse(const double v[], double adj[]) const;

    /* What together() reads first, side by side. */
    std::vector<Op> ops_;
    std::vector<Step> steps_; /* empty unless the tape has the form */
    std::vector<int> cols_;
    std::vector<Term> terms_;
    size_t widestTerm_ = 0;     /* the most operations of one term */
    bool closedForm_ = false;
    bool exact_ = true;
    std::vector<int> args_;
    std::vector<ColumnUse> uses_; /* in the order of the tape */
    size_t partialEntries_ = 0; /* the calls' partial derivatives, all calls together */
    size_t blockEntries_ = 0;
    size_t widestCall_ = 0;     /* the most arguments of one call */
    unsigned long long program_ = 0; /* the number of the program compiled */
    mutable std::unique_ptr<FormulaWork> own_;
};

/* The tapes of closed form of a run, their steps and terms packed into
 * one allocation in the order they are added (the order a request visits
 * them), each tape's terms beside its steps; freed at once. together()
 * gives what FormulaTape::together() gives for the tape added, to the
 * last bit: it runs the same sweeps over the packed copy. */
class ClosedTapes {
public:
    ClosedTapes();
    ~ClosedTapes();
    ClosedTapes(const ClosedTapes &) = delete;
    ClosedTapes &operator=(const ClosedTapes &) = delete;
    /* Counts a tape of closed form in (its bytes); false for another tape. */
    bool reserve(const FormulaTape &tape);
    /* Makes the block for what reserve() counted; then add() the same
     * tapes in the same order. */
    void allocate();
    /* Copies a tape reserve() counted into the block: its number. */
    size_t add(const FormulaTape &tape);
    size_t size() const { return places_.size(); }
    /* With swept, the terms' sweeps are those of the last sweep(), which
     * must have been at x: the results are the same to the last bit. */
    bool together(size_t tape, const double x[], double &value, double grad[], double blocks[],
                  FormulaWork &arrays, bool swept = false) const;
    /* The second-order sweeps of the closed terms of every tape added, at
     * x: terms of one shape (the same steps on other columns and
     * constants, as a model's thousands of x ln(x) or Rosenbrock terms)
     * side by side, step by step over a few dozen of them at once, not
     * one term after the other through every step's dispatch. */
    void sweep(const double x[]);
    /* A term as sweep() leaves it: its value, gradient and Hessian (entry
     * (i, j), i <= j, at i + j) over its one or two columns, unscaled,
     * whether every one of them and every factor of the chain rule is
     * finite, and the term's factor. One cache line. */
    struct SweptTerm {
        double v = 0.0;
        double g[2] = {};
        double h[3] = {};
        double factor = 1.0;
        bool finite = false;
    };
    /* A tape that is one swept term over all its columns and nothing
     * else: its term's number among the swept; -1 for another tape.
     * together() gives such a tape's value as r.v, its gradient as
     * 0 + r.factor * r.g and its block as r.factor * r.h laid out in full. */
    int single(size_t tape) const;
    const SweptTerm &swept(int term) const { return sweptTerms_[static_cast<size_t>(term)]; }
    /* Asks the processor for tape's bytes ahead of its evaluation. */
    void prefetch(size_t tape) const;

private:
    struct Head;
    struct Term;
    struct Batches;
    static void shareSteps(FormulaTape::Step steps[], int from, int to);
    /* Files a term of the packed steps with the terms of its shape: its
     * number among the swept ones, or -1 for a term swept on its own. */
    int batch(const Term &term, const FormulaTape::Step steps[]);
    std::unique_ptr<Batches> batches_;
    std::vector<SweptTerm> sweptTerms_; /* per numbered term, from the last sweep() */
    std::unique_ptr<unsigned char[]> block_;
    size_t bytes_ = 0, used_ = 0;
    size_t terms_ = 0; /* the terms of the tapes reserve() counted */
    std::vector<size_t> places_; /* per tape: where its head is in the block */
};

} // namespace qvrx

#endif /* QVRX_NL_TAPE_H */
