/*
 * nlText.cpp -- nonlinear coefficients as text: a formula written in
 * the usual infix form (numbers, column names, + - * / ^, parentheses,
 * the built-in functions and the user functions by name, each called as
 * name(arguments)) and read back the same way.
 */
#include <cmath>
#include <cstring>
#include <strings.h>

#include "nonlinear/nlProblem.h"
#include "state/qvrxStoreState.h"

namespace {

// Turns formula text into token pairs and stored tokens back into text. Going in, QSLPchgccoef
// runs Parser, whose methods descend from the loosest operator to the tightest and append each
// operator after its operands, then hands the tokens to QSLPchgcoef. Going out, write() replays
// the tokens on a stack of text pieces, for formulaText and QSLPgetccoef. Both directions must
// agree on operator precedence, on the reversed order of a call's arguments and on the table of
// built-in names, or a written formula would read back as another one.
struct Builtin {
    const char *name;
    int code;
};

// Searched by name in call() and by code in write(), so one entry serves reading and writing.
// Neither search stops at a hit, so names, compared without case, and codes must each be unique.
const Builtin kBuiltins[] = {
    {"log10", QSLP_IFUN_LOG10}, {"ln", QSLP_IFUN_LN},         {"exp", QSLP_IFUN_EXP},     {"abs", QSLP_IFUN_ABS},
    {"sqrt", QSLP_IFUN_SQRT},   {"sin", QSLP_IFUN_SIN},       {"cos", QSLP_IFUN_COS},     {"tan", QSLP_IFUN_TAN},
    {"arcsin", QSLP_IFUN_ARCSIN}, {"arccos", QSLP_IFUN_ARCCOS}, {"arctan", QSLP_IFUN_ARCTAN}, {"min", QSLP_IFUN_MIN},
    {"max", QSLP_IFUN_MAX},     {"pwl", QSLP_IFUN_PWL},       {"sign", QSLP_IFUN_SIGN},   {"erf", QSLP_IFUN_ERF},
    {"erfc", QSLP_IFUN_ERFC},
};

using Tokens = std::vector<std::pair<int, double>>;

/* Recursive descent over the text; tokens come out in reverse Polish
 * order, a function's arguments last first after its opening token. */
class Parser {
public:
    // Keeps the pointer, not a copy: the text must outlive the parser.
    Parser(qslp_problem &slp, const char *text) : slp_(slp), s_(text) {}
    // On false, why holds the message and out may hold the tokens read up to the failure.
    bool parse(Tokens &out, std::string &why)
    {
        if (!expression(out)) return why = error_, false;
        skip();
        // expression() stops at the first character it cannot continue with, so leftovers such as
        // the b in "a b" show up only here.
        if (*s_ != '\0') return why = std::string("unexpected text at \"") + s_ + "\"", false;
        out.emplace_back(QSLP_TOK_EOF, 0.0);
        return true;
    }

private:
    void skip()
    {
        while (*s_ == ' ' || *s_ == '\t') ++s_;
    }
    // Returns false so that callers can fail and return in one statement; each level then returns
    // at once, which keeps the first message.
    bool fail(const std::string &what)
    {
        error_ = what;
        return false;
    }
    // The loop groups to the left: "a - b - c" comes out as a b - c -, that is (a - b) - c.
    bool expression(Tokens &out)
    {
        if (!term(out)) return false;
        for (;;) {
            skip();
            if (*s_ != '+' && *s_ != '-') return true;
            const int op = *s_++ == '+' ? QSLP_OP_PLUS : QSLP_OP_MINUS;
            if (!term(out)) return false;
            out.emplace_back(QSLP_TOK_OP, op);
        }
    }
    bool term(Tokens &out)
    {
        if (!unary(out)) return false;
        for (;;) {
            skip();
            if (*s_ != '*' && *s_ != '/') return true;
            const int op = *s_++ == '*' ? QSLP_OP_MULTIPLY : QSLP_OP_DIVIDE;
            if (!unary(out)) return false;
            out.emplace_back(QSLP_TOK_OP, op);
        }
    }
    // A minus takes in a whole power, so "-a^2" gives a 2 ^ and then the negation: -(a^2).
    bool unary(Tokens &out)
    {
        skip();
        if (*s_ == '-') {
            ++s_;
            if (!unary(out)) return false;
            out.emplace_back(QSLP_TOK_OP, QSLP_OP_UMINUS);
            return true;
        }
        if (!primary(out)) return false;
        skip();
        if (*s_ != '^') return true;
        ++s_;
        // The exponent is read by unary(), not primary(): this admits "2^-3" and groups to the
        // right, so 2^3^2 is 2^9 = 512.
        if (!unary(out)) return false;
        out.emplace_back(QSLP_TOK_OP, QSLP_OP_EXPONENT);
        return true;
    }
    bool primary(Tokens &out)
    {
        skip();
        if (*s_ == '(') {
            ++s_;
            if (!expression(out)) return false;
            skip();
            if (*s_ != ')') return fail("a parenthesis is not closed");
            ++s_;
            return true;
        }
        // The test on the first character keeps strtod from taking a sign, or words such as "inf"
        // and "nan", which are read as names instead.
        if ((*s_ >= '0' && *s_ <= '9') || *s_ == '.') {
            char *end = nullptr;
            const double v = std::strtod(s_, &end);
            if (end == s_) return fail("a number cannot be read");
            s_ = end;
            out.emplace_back(QSLP_TOK_CON, v);
            return true;
        }
        const char *start = s_;
        while (*s_ != '\0' && std::strchr(" \t+-*/^(),", *s_) == nullptr) ++s_;
        // Nothing was consumed, so a delimiter or the end of the text stands where an operand must
        // be, as after the plus in "3+".
        if (s_ == start) return fail(std::string("unexpected text at \"") + start + "\"");
        const std::string name(start, s_);
        skip();
        // A parenthesis after the name, even past blanks, makes it a call; without one the name is
        // looked up as a column, even if a function shares it.
        if (*s_ == '(') return call(name, out);
        int index = -1;
        if (QVRXgetindex(slp_.prob, QVRX_NAMES_COLUMNS, name.c_str(), &index) != 0 || index < 0)
            return fail("\"" + name + "\" is not a column");
        out.emplace_back(QSLP_TOK_COL, index);
        return true;
    }
    bool call(const std::string &name, Tokens &out)
    {
        int type = 0, code = -1;
        // Built-in names match in any case and come first; a user function is searched for only
        // while type is still 0, and must match exactly.
        for (const Builtin &b : kBuiltins)
            if (strcasecmp(b.name, name.c_str()) == 0) type = QSLP_TOK_IFUN, code = b.code;
        for (size_t k = 0; type == 0 && k < slp_.functions.size(); ++k)
            if (slp_.functions[k].name == name) type = QSLP_TOK_FUN, code = static_cast<int>(k);
        if (type == 0) return fail("\"" + name + "\" is not a function");
        ++s_; /* the opening parenthesis */
        // Each argument gets its own token list because they are read first to last but must be
        // emitted last to first. Their number is not checked here.
        std::vector<Tokens> args;
        skip();
        if (*s_ != ')') {
            for (;;) {
                args.emplace_back();
                if (!expression(args.back())) return false;
                skip();
                // After a comma another argument must follow, so "f(a,)" fails in primary() at the
                // closing parenthesis.
                if (*s_ == ',') {
                    ++s_;
                    continue;
                }
                if (*s_ == ')') break;
                return fail("the arguments of " + name + " are not closed");
            }
        }
        ++s_;
        // "max(a, b)" comes out as the opening token, b, a, then the function's token.
        out.emplace_back(QSLP_TOK_RB, 0.0);
        for (auto a = args.rbegin(); a != args.rend(); ++a) out.insert(out.end(), a->begin(), a->end());
        out.emplace_back(type, code);
        return true;
    }
    qslp_problem &slp_;
    const char *s_;
    std::string error_;
};

/* The text of a well-formed formula: each value with its binding
 * strength, parentheses where a weaker one stands inside a stronger. */
std::string write(qslp_problem &slp, const qvrx::NlCoef &c)
{
    struct Part {
        std::string text;
        int strength; /* 1 sum, 2 product, 3 negation, 4 power, 5 atom */
    };
    // One entry per value not yet used by an operator or call; marks holds the stack's height at
    // each call still open, innermost last.
    std::vector<Part> stack;
    std::vector<size_t> marks;
    auto wrap = [](const Part &p, int need) { return p.strength < need ? "(" + p.text + ")" : p.text; };
    for (size_t k = 0; k < c.types.size(); ++k) {
        const double v = c.values[k];
        switch (c.types[k]) {
        case QSLP_TOK_CON: {
            char text[40];
            std::snprintf(text, sizeof text, "%.17g", v);
            // 17 significant digits bring the same double back. A negative constant ranks as a
            // negation, so that -2 squared is written "(-2) ^ 2" and not "-2 ^ 2", which reads as
            // -(2 ^ 2).
            stack.push_back({text, v < 0 ? 3 : 5});
            break;
        }
        case QSLP_TOK_COL: {
            const int j = static_cast<int>(v);
            int bytes = 0;
            // The first call, without a buffer, only asks for the size; the second fills the name
            // in.
            QVRXgetnamelist(slp.prob, QVRX_NAMES_COLUMNS, nullptr, 0, &bytes, j, j);
            std::string name(static_cast<size_t>(bytes > 0 ? bytes : 1), '\0');
            QVRXgetnamelist(slp.prob, QVRX_NAMES_COLUMNS, &name[0], bytes, &bytes, j, j);
            stack.push_back({name.c_str(), 5});
            break;
        }
        case QSLP_TOK_RB: marks.push_back(stack.size()); break;
        case QSLP_TOK_OP: {
            const int op = static_cast<int>(v);
            if (op == QSLP_OP_UMINUS) {
                stack.back() = {"-" + wrap(stack.back(), 3), 3};
                break;
            }
            // The right operand was pushed last, so it comes off first; the result then replaces
            // the left one in place.
            const Part b = stack.back();
            stack.pop_back();
            const Part a = stack.back();
            static const char *const symbols = "  ^*/+-"; /* by operator code */
            const int strength = op == QSLP_OP_EXPONENT ? 4 : op == QSLP_OP_PLUS || op == QSLP_OP_MINUS ? 1 : 2;
            /* Left operands bind at the operator's strength, right ones one
             * above for - / ^ (and a power's left operand one above, as ^
             * groups to the right). */
            const int left = op == QSLP_OP_EXPONENT ? 5 : strength;
            // With a - (b - c) the right side needs 2 but has 1, so it keeps its parentheses; in
            // (a - b) - c the left side needs only 1 and loses them.
            const int right = op == QSLP_OP_MINUS || op == QSLP_OP_DIVIDE ? strength + 1 : strength;
            stack.back() = {wrap(a, left) + " " + symbols[op] + " " + wrap(b, right), strength};
            break;
        }
        case QSLP_TOK_IFUN:
        case QSLP_TOK_FUN: {
            const size_t first = marks.back();
            marks.pop_back();
            std::string name;
            if (c.types[k] == QSLP_TOK_FUN) {
                name = slp.functions[static_cast<size_t>(v)].name;
            } else {
                for (const Builtin &b : kBuiltins)
                    if (b.code == static_cast<int>(v)) name = b.name;
            }
            std::string text = name + "(";
            // The arguments were pushed last first, so walking down from the top of the stack
            // restores the written order; the comma is left out after the lowest entry.
            for (size_t a = stack.size(); a-- > first;) text += stack[a].text + (a > first ? ", " : "");
            stack.resize(first);
            stack.push_back({text + ")", 5});
            break;
        }
        default: break;
        }
    }
    // A well-formed formula leaves exactly one entry, the whole text; a coefficient without tokens
    // gives an empty string.
    return stack.empty() ? std::string() : stack.back().text;
}

} // namespace

namespace qvrx {

std::string formulaText(qslp_problem &slp, const NlCoef &c)
{
    return write(slp, c);
}

} // namespace qvrx

extern "C" {

// Text that does not parse is refused before QSLPchgcoef is called, so the coefficient is not
// touched by it.
int QSLPchgccoef(QSLPprob slp, int row, int col, const double *p_factor, const char *formula)
{
    return qvrx::onNonlinearChange(slp, "QSLPchgccoef", [&](qvrx_problem &) {
        if (formula == nullptr) return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPchgccoef: no formula");
        Tokens tokens;
        std::string why;
        if (!Parser(*slp, formula).parse(tokens, why))
            return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPchgccoef: %s", why.c_str());
        // QSLPchgcoef takes types and values as parallel arrays without a count; the end token
        // parse() appends closes them.
        std::vector<int> types;
        std::vector<double> values;
        for (const auto &t : tokens) {
            types.push_back(t.first);
            values.push_back(t.second);
        }
        const int rc = QSLPchgcoef(slp, row, col, p_factor, 1, types.data(), values.data());
        if (rc != 0) {
            // The message is copied before failNonlinear reports a new one. The 13 characters of
            // "QSLPchgcoef: " are cut off, so the caller sees only the name of the function it
            // called.
            const std::string text = slp->error.text();
            const char *tail = text.compare(0, 13, "QSLPchgcoef: ") == 0 ? text.c_str() + 13 : text.c_str();
            return qvrx::failNonlinear(slp, rc, "QSLPchgccoef: %s", tail);
        }
        return 0;
    });
}

int QSLPgetccoef(QSLPprob slp, int row, int col, double *p_factor, char *formula, int maxbytes)
{
    /* Failures are negative; 1 says the text was cut to the buffer. */
    const int rc = qvrx::onNonlinear(slp, "QSLPgetccoef", [&](qvrx_problem &p) {
        // Stays null when no coefficient matches the row and column.
        const qvrx::NlCoef *cell = nullptr;
        for (const qvrx::NlCoef &c : p.nl.coefs)
            if (c.row == row && c.col == col) cell = &c;
        if (cell == nullptr)
            return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT,
                                       "QSLPgetccoef: row %d has no nonlinear coefficient in column %d", row, col);
        if (formula == nullptr || maxbytes < 1)
            return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPgetccoef: no buffer for the formula");
        if (p_factor != nullptr) *p_factor = cell->factor;
        const std::string text = write(*slp, *cell);
        qvrx::copyText(text, formula, maxbytes);
        // The size counts the terminating null: a text of 5 characters needs maxbytes of 6, and
        // with 5 the result is -1. The factor is already set by then.
        return text.size() + 1 > static_cast<size_t>(maxbytes) ? -1 : 0;
    });
    // Positive error codes change sign, which frees 1 for the cut text that the lambda marks with
    // -1; 0 passes through.
    return rc > 0 ? -rc : rc == -1 ? 1 : rc;
}

} /* extern "C" */
