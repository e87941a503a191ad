/*
 * nlClosedTapes.cpp -- the packed copies of a run's tapes of closed form:
 * one block in the order the value request reads them, the steps a term
 * repeats computed once, and the terms of one shape swept side by side.
 */
#include "nonlinear/nlTape.h"
#include "nonlinear/nlTapeSweeps.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

namespace qvrx {

using namespace qvrx::tapesweeps;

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

} // namespace qvrx
