/*
 * qvrxLpFile.cpp -- LP files: an objective (Minimize or Maximize),
 * Subject To with rows "name: expression op value" or, for a range row,
 * "name: low <= expression <= high", Bounds, Generals, Binaries,
 * Semi-continuous, SOS and End. Section keywords stand alone on their
 * lines; statements may run over several lines; '\' starts a comment.
 *
 * The writer lists every column in the objective, zero coefficients
 * included, so that a reader meets the columns in their order. A
 * semi-continuous column's bounds are its threshold and its upper bound.
 */
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <sstream>
#include <unordered_map>

#include "core/qvrxCore.h"
#include "files/qvrxFileModel.h"
#include "state/qvrxStoreState.h"

namespace qvrx {

namespace {

// None holds until the first keyword line; only blank or comment text may stand there.
enum class Section { None, Objective, Rows, Bounds, Generals, Binaries, Semis, Sos, End };

std::string lower(std::string s)
{
    for (char &ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

// Compares the whole line, without regard to case, so a keyword followed by anything else on its
// line is ordinary text. sense is set by the objective keywords alone, and s is left unset when
// the result is false.
bool keyword(const std::string &text, Section &s, int &sense)
{
    const std::string k = lower(text);
    static const char *const mins[] = {"minimize", "minimise", "minimum", "min"};
    static const char *const maxs[] = {"maximize", "maximise", "maximum", "max"};
    for (const char *m : mins)
        if (k == m) {
            s = Section::Objective;
            sense = 1;
            return true;
        }
    for (const char *m : maxs)
        if (k == m) {
            s = Section::Objective;
            sense = -1;
            return true;
        }
    if (k == "subject to" || k == "such that" || k == "st" || k == "s.t." || k == "st." || k == "subject to:") s = Section::Rows;
    else if (k == "bounds" || k == "bound") s = Section::Bounds;
    else if (k == "generals" || k == "general" || k == "gen" || k == "integers" || k == "integer") s = Section::Generals;
    else if (k == "binaries" || k == "binary" || k == "bin") s = Section::Binaries;
    else if (k == "semi-continuous" || k == "semis" || k == "semi") s = Section::Semis;
    else if (k == "sos") s = Section::Sos;
    else if (k == "end") s = Section::End;
    else return false;
    return true;
}

// Names that would not come back as names: a keyword alone on a line opens a section, inf and
// infinity become numbers, and free after a column in Bounds removes its bounds.
bool reserved(const std::string &name)
{
    Section s;
    int sense;
    const std::string k = lower(name);
    return keyword(name, s, sense) || k == "inf" || k == "infinity" || k == "free" || k == "subject" || k == "such";
}

const char kOperators[] = "+-*/^<>=:[]\\";

// The comparison with a blank comes first because strchr also finds the terminating zero of
// kOperators. The unsigned cast lets the bytes of UTF-8 characters through as parts of a name.
bool nameChar(char ch)
{
    return static_cast<unsigned char>(ch) > ' ' && std::strchr(kOperators, ch) == nullptr;
}

// value counts for a Number only; an Op keeps its one or two characters in text.
struct Token {
    enum Kind { Name, Number, Op } kind;
    std::string text;
    double value = 0.0;
};

/* The tokens of one statement text. */
bool tokenize(const std::string &s, std::vector<Token> &out, std::string &why)
{
    size_t k = 0;
    while (k < s.size()) {
        const char ch = s[k];
        // Everything up to the blank counts as space, control characters and line ends included,
        // which is why a statement may run over several lines.
        if (static_cast<unsigned char>(ch) <= ' ') {
            ++k;
            continue;
        }
        if (std::isdigit(static_cast<unsigned char>(ch)) || ch == '.') {
            size_t e = k;
            while (e < s.size() && (std::isdigit(static_cast<unsigned char>(s[e])) || s[e] == '.')) ++e;
            // An e belongs to the number only when digits follow, with or without a sign: "2e3" is
            // 2000, while "2ex" is the number 2 and the name ex. Signs before a number are tokens
            // of their own.
            if (e < s.size() && (s[e] == 'e' || s[e] == 'E')) {
                size_t x = e + 1;
                if (x < s.size() && (s[x] == '+' || s[x] == '-')) ++x;
                if (x < s.size() && std::isdigit(static_cast<unsigned char>(s[x]))) {
                    e = x;
                    while (e < s.size() && std::isdigit(static_cast<unsigned char>(s[e]))) ++e;
                }
            }
            Token t{Token::Number, s.substr(k, e - k)};
            if (!parseNumber(t.text, t.value)) {
                why = "not a number: " + t.text;
                return false;
            }
            out.push_back(t);
            k = e;
            continue;
        }
        if (std::strchr(kOperators, ch) != nullptr) {
            std::string op(1, ch);
            if (k + 1 < s.size()) {
                const char next = s[k + 1];
                // Both spellings, "<=" and "=<", become one token here, and so does "::", which
                // lets sos() tell a set's type from a member's single colon.
                if ((ch == '<' || ch == '>' || ch == '=') && (next == '=' || next == '<' || next == '>')) op += next;
                else if (ch == ':' && next == ':') op += next;
            }
            if (op == "[" || op == "]" || op == "*" || op == "^" || op == "/") {
                why = "quadratic terms are not read from LP files";
                return false;
            }
            out.push_back(Token{Token::Op, op});
            k += op.size();
            continue;
        }
        size_t e = k;
        while (e < s.size() && nameChar(s[e])) ++e;
        Token t{Token::Name, s.substr(k, e - k)};
        const std::string l = lower(t.text);
        // Infinity becomes a Number token, so signedNumber() reads "-inf" like any other signed
        // value.
        if (l == "inf" || l == "infinity") {
            t.kind = Token::Number;
            t.value = kInfinity;
        }
        out.push_back(t);
        k = e;
    }
    return true;
}

// The answer is the row type that the relation gives when the expression stands on its left; a
// strict sign means the same as its "or equal" form. Zero stands for any other token.
char relation(const Token &t)
{
    if (t.kind != Token::Op) return 0;
    if (t.text == "<=" || t.text == "=<" || t.text == "<") return 'L';
    if (t.text == ">=" || t.text == "=>" || t.text == ">") return 'G';
    if (t.text == "=") return 'E';
    return 0;
}

// Parses one file into f_. read() collects a section's text, has it split into t_, and calls the
// method for that section, which walks t_ by index. The column lists are kept as flags until the
// whole file is read, since a column may stand in several of them.
class LpReader {
public:
    explicit LpReader(FileModel &f) : f_(f) {}
    ReadError read(std::istream &in);

private:
    // The first mention of a name in any section creates its column, so column order is the order
    // of first mention. The map knows only columns made through this method.
    int column(const std::string &name)
    {
        auto it = cols_.find(name);
        if (it != cols_.end()) return it->second;
        const int j = f_.addColumn(name);
        cols_[name] = j;
        return j;
    }
    // False beyond the last token, so callers may look ahead without checking the length
    // themselves.
    bool at(size_t k, Token::Kind kind) const { return k < t_.size() && t_[k].kind == kind; }
    bool op(size_t k, const char *text) const { return at(k, Token::Op) && t_[k].text == text; }
    /* [sign] number at k; moves k past it. */
    bool signedNumber(size_t &k, double &v) const;
    /* After "value op": whether an expression follows (a range row) rather
     * than the right-hand side of a row whose expression is a constant. */
    bool rangeForm(size_t k) const
    {
        double v;
        if (!signedNumber(k, v)) return true;
        // A name after the number continues an expression unless a colon follows it. In "0 <= 4
        // c2: x >= 1" the 4 ends the first row, because c2 is the label of the next; in "0 <= 4 x
        // <= 8" the 4 is a coefficient.
        return at(k, Token::Name) && !op(k + 1, ":");
    }
    /* Terms until a relation or the end; constants summed apart. */
    bool expression(size_t &k, std::vector<std::pair<int, double>> &terms, double &constant);
    ReadError objective();
    ReadError rows();
    ReadError bounds();
    ReadError names(Section s);
    ReadError sos();

    FileModel &f_;
    std::vector<Token> t_;
    std::unordered_map<std::string, int> cols_;
    std::vector<char> integer_, semi_, binary_;
    std::string why_;
};

// Signs may pile up, two minus signs making a plus. k and v change only on success, so callers can
// try this form and fall back to another from the same place.
bool LpReader::signedNumber(size_t &k, double &v) const
{
    size_t at = k;
    double sign = 1.0;
    while (op(at, "+") || op(at, "-")) {
        if (t_[at].text == "-") sign = -sign;
        ++at;
    }
    if (!this->at(at, Token::Number)) return false;
    v = sign * t_[at].value;
    k = at + 1;
    return true;
}

// Adds to terms and constant, which the caller sets up: "- 2 x + 3" gives the term (x, -2) and
// adds 3 to constant. A column named twice gives two terms, which the callers sum. On failure the
// reason is left in why_.
bool LpReader::expression(size_t &k, std::vector<std::pair<int, double>> &terms, double &constant)
{
    while (k < t_.size() && relation(t_[k]) == 0) {
        double sign = 1.0;
        bool any = false;
        while (op(k, "+") || op(k, "-")) {
            if (t_[k].text == "-") sign = -sign;
            ++k;
            any = true;
        }
        // A name without a number before it has coefficient 1, and a number without a name after
        // it goes to the constant.
        double coef = 1.0;
        bool number = false;
        if (at(k, Token::Number)) {
            coef = t_[k].value;
            number = true;
            ++k;
        }
        if (at(k, Token::Name)) {
            terms.emplace_back(column(t_[k].text), sign * coef);
            ++k;
        } else if (number) {
            constant += sign * coef;
        } else if (any || k < t_.size()) {
            if (k < t_.size() && relation(t_[k]) != 0) break;
            why_ = k < t_.size() ? "unexpected '" + t_[k].text + "'" : "an expression ends in a sign";
            return false;
        }
    }
    return true;
}

// A label before the objective is skipped and not kept. An empty objective is accepted and leaves
// the coefficients as they are.
ReadError LpReader::objective()
{
    size_t k = 0;
    if (at(0, Token::Name) && op(1, ":")) k = 2;
    std::vector<std::pair<int, double>> terms;
    double constant = 0.0;
    if (!expression(k, terms, constant)) return "objective: " + why_;
    if (k != t_.size()) return "objective: unexpected '" + t_[k].text + "'";
    // Adding rather than assigning sums repeated columns: "x + 2 x" gives 3.
    for (const auto &e : terms) f_.obj[e.first] += e.second;
    // The store keeps the constant negated, so "x + 5" leaves -5 here.
    f_.objStored = -constant;
    return {};
}

// Rows follow one another without a separator: each ends with the number after its last relation,
// and the next token starts a new row. A row without a label is added under an empty name.
ReadError LpReader::rows()
{
    size_t k = 0;
    while (k < t_.size()) {
        std::string name;
        if (at(k, Token::Name) && op(k + 1, ":")) {
            name = t_[k].text;
            k += 2;
        }
        std::vector<std::pair<int, double>> terms;
        double constant = 0.0, low = -kInfinity, high = kInfinity, v = 0.0;
        size_t probe = k;
        char type = 0;
        // The range form is tried on probe, so that k still stands at the row's start if it does
        // not fit. A row such as "0 <= 4" then goes to the other branch, where its left side is
        // read as a constant.
        if (signedNumber(probe, v) && probe < t_.size() && relation(t_[probe]) != 0 && rangeForm(probe + 1)) {
            /* low <= expression <= high (or high >= expression >= low). */
            const char first = relation(t_[probe]);
            k = probe + 1;
            if (!expression(k, terms, constant)) return "row " + name + ": " + why_;
            // Both relations must point the same way, and an equality cannot form a range.
            if (k >= t_.size() || relation(t_[k]) != first || first == 'E') return "row " + name + ": a range needs two like relations";
            ++k;
            double w;
            if (!signedNumber(k, w)) return "row " + name + ": a range without its second value";
            // With 'L' the first value is the lower end, with 'G' the upper. The expression's
            // constant then moves to both ends: "2 <= x + 1 <= 6" becomes low 1 and high 5.
            low = first == 'L' ? v : w;
            high = first == 'L' ? w : v;
            low -= constant;
            high -= constant;
            type = 'R';
        } else {
            if (!expression(k, terms, constant)) return "row " + name + ": " + why_;
            if (k >= t_.size()) return "row " + name + ": no relation";
            type = relation(t_[k]);
            ++k;
            if (!signedNumber(k, v)) return "row " + name + ": no right-hand side";
            // The constant on the left moves to the right-hand side: "x + 3 <= 10" is stored with
            // 7.
            v -= constant;
        }
        const int i = f_.addRow(name, type);
        if (type == 'R') {
            // A range with an infinite end, or with equal ends, is stored as the simpler row type
            // it amounts to.
            if (low <= -kInfinity && high >= kInfinity) f_.rowType[i] = 'N';
            else if (low <= -kInfinity) f_.rowType[i] = 'L';
            else if (high >= kInfinity) f_.rowType[i] = 'G';
            else if (low == high) f_.rowType[i] = 'E';
            // A true range keeps its upper end as right-hand side and its width as range: low 1
            // and high 5 give 5 and 4. writeLp() gets the lower end back by subtracting.
            f_.rhs[i] = f_.rowType[i] == 'G' ? low : high;
            if (f_.rowType[i] == 'R') f_.range[i] = high - low;
        } else {
            f_.rhs[i] = v;
        }
        for (const auto &e : terms) {
            auto &col = f_.columns[e.first];
            // Entries are appended row by row, so an earlier entry of this row can only be the
            // column's last one. Looking there is enough to merge repeats: "x + x <= 4" stores a
            // single coefficient 2.
            if (!col.empty() && col.back().first == i) col.back().second += e.second;
            else col.emplace_back(i, e.second);
        }
    }
    return {};
}

// Two forms are told apart by their first token: a number starts "value op name", a name starts
// "name op value" or "name free". Bounds are assigned as met, so a later one for the same end
// replaces the earlier.
ReadError LpReader::bounds()
{
    size_t k = 0;
    while (k < t_.size()) {
        double v = 0.0, w = 0.0;
        size_t probe = k;
        if (signedNumber(probe, v)) {
            /* value op name [op value] */
            const char first = probe < t_.size() ? relation(t_[probe]) : 0;
            if (first == 0 || !at(probe + 1, Token::Name)) return "bounds: unexpected tokens";
            const int j = column(t_[probe + 1].text);
            k = probe + 2;
            // The value stands on the left here, so the sense is reversed: "2 <= x" sets the lower
            // bound, while "x <= 2" further down sets the upper.
            if (first == 'L') f_.lb[j] = v;
            else if (first == 'G') f_.ub[j] = v;
            else f_.lb[j] = f_.ub[j] = v;
            // A second relation belongs to this bound only when it repeats the first, as in "0 <=
            // x <= 4", and it sets the opposite end.
            if (k < t_.size() && relation(t_[k]) != 0 && relation(t_[k]) == first) {
                ++k;
                if (!signedNumber(k, w)) return "bounds: a bound without its value";
                if (first == 'L') f_.ub[j] = w;
                else f_.lb[j] = w;
            }
            continue;
        }
        if (!at(k, Token::Name)) return "bounds: unexpected '" + t_[k].text + "'";
        const int j = column(t_[k].text);
        ++k;
        if (at(k, Token::Name) && lower(t_[k].text) == "free") {
            f_.lb[j] = -kInfinity;
            f_.ub[j] = kInfinity;
            ++k;
            continue;
        }
        const char rel = k < t_.size() ? relation(t_[k]) : 0;
        ++k;
        if (rel == 0 || !signedNumber(k, v)) return "bounds: a bound of " + f_.colNames[j] + " without its value";
        if (rel == 'L') f_.ub[j] = v;
        else if (rel == 'G') f_.lb[j] = v;
        else f_.lb[j] = f_.ub[j] = v;
    }
    return {};
}

// Only marks the columns; read() turns the marks into column types once all sections and bounds
// are known.
ReadError LpReader::names(Section s)
{
    for (const Token &t : t_) {
        if (t.kind != Token::Name) return "a list of columns holds '" + t.text + "'";
        const size_t j = static_cast<size_t>(column(t.text));
        // column() may just have added a column, so the flags must grow before j is used as an
        // index.
        integer_.resize(f_.colNames.size(), 0);
        semi_.resize(f_.colNames.size(), 0);
        binary_.resize(f_.colNames.size(), 0);
        (s == Section::Generals ? integer_ : s == Section::Binaries ? binary_ : semi_)[j] = 1;
    }
    return {};
}

// Reads sets such as "name: S1:: x:1 y:2". A member belongs to the set opened last, and the number
// after its colon becomes its reference value.
ReadError LpReader::sos()
{
    size_t k = 0;
    while (k < t_.size()) {
        std::string name;
        // Four tokens are needed to know a set's label: a member "x:1" also starts with a name and
        // a colon, but only a label is followed by a type and "::". Skipping two tokens leaves k
        // at the type.
        if (at(k, Token::Name) && op(k + 1, ":") && at(k + 2, Token::Name) && op(k + 3, "::")) {
            name = t_[k].text;
            k += 2;
        }
        if (at(k, Token::Name) && op(k + 1, "::")) {
            const std::string type = lower(t_[k].text);
            if (type != "s1" && type != "s2") return "sos: unknown set type " + t_[k].text;
            SosSet set;
            // The second character of the type, '1' or '2', is what the store keeps.
            set.type = type[1];
            f_.sets.push_back(set);
            // Pushed even when empty, so that setNames and sets keep the same index.
            f_.setNames.push_back(name);
            k += 2;
            continue;
        }
        if (f_.sets.empty()) return "sos: a member before its set";
        if (!at(k, Token::Name) || !op(k + 1, ":")) return "sos: a member needs a column and a weight";
        const int j = column(t_[k].text);
        k += 2;
        double w;
        if (!signedNumber(k, w)) return "sos: a member without its weight";
        f_.sets.back().cols.push_back(j);
        f_.sets.back().refs.push_back(w);
    }
    return {};
}

ReadError LpReader::read(std::istream &in)
{
    Section section = Section::None;
    std::string text, line;
    int lineNo = 0, startLine = 0;
    bool sawObjective = false;
    // Parses the text gathered so far under the section still in force, then empties it. A token
    // error names the line where the section's text began, any other error the line reached when
    // the section ended.
    auto flush = [&]() -> ReadError {
        t_.clear();
        if (!tokenize(text, t_, why_)) return "line " + std::to_string(startLine) + ": " + why_;
        text.clear();
        ReadError e;
        switch (section) {
        case Section::None:
            if (!t_.empty()) e = "text before the objective";
            break;
        case Section::Objective: e = objective(); break;
        case Section::Rows: e = rows(); break;
        case Section::Bounds: e = bounds(); break;
        case Section::Generals:
        case Section::Binaries:
        case Section::Semis: e = names(section); break;
        case Section::Sos: e = sos(); break;
        case Section::End: break;
        }
        return e.empty() ? e : "section ending at line " + std::to_string(lineNo) + ": " + e;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        const size_t comment = line.find('\\');
        if (comment != std::string::npos) {
            /* The writer's own comment gives the problem's name. */
            static const std::string kName = "\\ Problem name: ";
            // Only a comment at the very start of its line counts, and the first one that gives a
            // name wins.
            if (comment == 0 && line.compare(0, kName.size(), kName) == 0 && f_.name.empty()) {
                f_.name = line.substr(kName.size());
                while (!f_.name.empty() && (f_.name.back() == '\r' || f_.name.back() == ' ')) f_.name.pop_back();
            }
            line.erase(comment);
        }
        size_t a = line.find_first_not_of(" \t\r");
        size_t b = line.find_last_not_of(" \t\r");
        const std::string trimmed = a == std::string::npos ? "" : line.substr(a, b - a + 1);
        /* "subject to" may be spelt with any blanks between its words. */
        std::string squeezed;
        for (char ch : trimmed)
            if (!(ch == ' ' && !squeezed.empty() && squeezed.back() == ' ')) squeezed += ch == '\t' ? ' ' : ch;
        Section next;
        int sense = 1;
        if (keyword(squeezed, next, sense)) {
            // The old section must be parsed before section changes, or its text would be read by
            // the wrong method.
            if (ReadError e = flush(); !e.empty()) return e;
            if (next == Section::Objective) {
                if (sawObjective) return "line " + std::to_string(lineNo) + ": a second objective";
                sawObjective = true;
                f_.objSense = sense;
            }
            section = next;
            startLine = lineNo + 1;
            // Whatever follows End is left unread in the stream.
            if (section == Section::End) break;
            continue;
        }
        if (section == Section::End) break;
        text += trimmed;
        // The line end keeps the last word of one line apart from the first of the next.
        text += '\n';
    }
    // After End there is nothing left to parse. In a file that stops without it, this reports an
    // error in the last section ahead of the missing End.
    if (ReadError e = flush(); !e.empty()) return e;
    if (!sawObjective) return "no objective section";
    if (section != Section::End) return "no End";
    const size_t n = f_.colNames.size();
    // Columns created after the last list, or in files without lists, have no flags yet.
    integer_.resize(n, 0);
    semi_.resize(n, 0);
    binary_.resize(n, 0);
    for (size_t j = 0; j < n; ++j) {
        // Binary wins over the other lists. Its bounds are cut to 0 and 1 rather than replaced, so
        // a binary fixed by "x = 1" stays fixed, and 0 to 5 becomes 0 to 1.
        if (binary_[j]) {
            f_.colType[j] = 'B';
            f_.lb[j] = std::max(f_.lb[j], 0.0);
            f_.ub[j] = std::min(f_.ub[j], 1.0);
        } else if (semi_[j]) {
            // Being in Generals as well makes the column semi-integer. The lower bound read from
            // Bounds is really the threshold: "2 <= x <= 10" ends as limit 2, lower bound 0 and
            // upper bound 10. Without a positive lower bound the threshold is 0.
            f_.colType[j] = integer_[j] ? 'R' : 'S';
            f_.limit[j] = f_.lb[j] > 0.0 ? f_.lb[j] : 0.0;
            f_.lb[j] = 0.0;
        } else if (integer_[j]) {
            f_.colType[j] = 'I';
        }
    }
    return {};
}

void term(std::ostream &out, double coef, const std::string &name, bool first)
{
    if (coef < 0) out << (first ? "-" : " - ") << numberText(-coef) << " " << name;
    else out << (first ? "" : " + ") << numberText(coef) << " " << name;
}

// Picks a form that bounds() reads back: "x free" with no finite end, "x = 3" for equal ends, and
// otherwise both ends, with an infinite one spelt inf or -inf.
void bound(std::ostream &out, const std::string &name, double lo, double up)
{
    auto text = [](double v) { return v >= kInfinity ? std::string("inf") : v <= -kInfinity ? std::string("-inf") : numberText(v); };
    if (lo <= -kInfinity && up >= kInfinity) out << " " << name << " free\n";
    else if (lo == up) out << " " << name << " = " << numberText(lo) << "\n";
    else out << " " << text(lo) << " <= " << name << " <= " << text(up) << "\n";
}

// The header waits for the first column picked, so a section without columns is left out.
void columnList(std::ostream &out, const char *header, const FileModel &f, bool (*pick)(char))
{
    bool any = false;
    for (size_t j = 0; j < f.colNames.size(); ++j) {
        if (!pick(f.colType[j])) continue;
        if (!any) out << header << "\n";
        any = true;
        out << " " << f.colNames[j] << "\n";
    }
}

} // namespace

// True when tokenize() would give the name back as one Name token and nothing in the format claims
// the word. A leading digit or dot would start a number instead.
bool lpName(const std::string &name)
{
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0])) || name[0] == '.') return false;
    for (char ch : name)
        if (!nameChar(ch)) return false;
    return !reserved(name);
}

// Takes a new reader for each call, whose column map starts empty, so f should hold no columns
// yet. After an error f may be partly filled.
ReadError readLp(std::istream &in, FileModel &f)
{
    return LpReader(f).read(in);
}

// Reads the matrix from columns, one list per column, not from the packed form. Names go out as
// they stand, so the caller must first replace those lpName() refuses.
void writeLp(std::ostream &out, const FileModel &f)
{
    const size_t n = f.colNames.size();
    // Cut at the first line end, since the rest would fall outside the comment and be read as part
    // of the file.
    out << "\\ Problem name: " << f.name.substr(0, f.name.find('\n')) << "\n";
    out << (f.objSense < 0 ? "Maximize\n" : "Minimize\n") << " obj:";
    for (size_t j = 0; j < n; ++j) term(out, f.obj[j], f.colNames[j], false);
    // The stored value is the negated constant, so a positive one is subtracted: 5 is written " -
    // 5", which the reader turns back into 5.
    if (f.objStored != 0.0) out << (f.objStored > 0 ? " - " : " + ") << numberText(std::fabs(f.objStored));
    out << "\nSubject To\n";
    // The model holds entries by column but the file needs them by row, so they are regrouped
    // first; within a row the terms follow column order.
    std::vector<std::vector<std::pair<int, double>>> rows(f.rowNames.size());
    for (size_t j = 0; j < n; ++j)
        for (const auto &e : f.columns[j]) rows[static_cast<size_t>(e.first)].emplace_back(static_cast<int>(j), e.second);
    for (size_t i = 0; i < rows.size(); ++i) {
        const char t = f.rowType[i];
        out << " " << f.rowNames[i] << ":";
        if (t == 'R') out << " " << numberText(f.rhs[i] - f.range[i]) << " <=";
        bool first = true;
        for (const auto &e : rows[i]) {
            out << " ";
            term(out, e.second, f.colNames[static_cast<size_t>(e.first)], first);
            first = false;
        }
        /* A row without entries still needs a term. */
        if (rows[i].empty()) out << (n > 0 ? " 0 " + f.colNames[0] : std::string(" 0"));
        out << (t == 'L' || t == 'R' ? " <= " : t == 'G' ? " >= " : " = ") << numberText(f.rhs[i]) << "\n";
    }
    out << "Bounds\n";
    for (size_t j = 0; j < n; ++j) {
        const char t = f.colType[j];
        const double lo = f.lb[j], up = f.ub[j];
        // The threshold goes out in the place of the lower bound, where the reader looks for it.
        // Other columns get a line only when their bounds differ from 0 to infinity, or from 0 to
        // 1 for a binary.
        if (t == 'S' || t == 'R') bound(out, f.colNames[j], std::max(lo, f.limit[j]), up);
        else if (t == 'B' ? (lo != 0.0 || up != 1.0) : (lo != 0.0 || up < kInfinity)) bound(out, f.colNames[j], lo, up);
    }
    // A semi-integer column is listed here and under Semi-continuous; the reader needs both to
    // make it 'R' again.
    columnList(out, "Generals", f, [](char t) { return t == 'I' || t == 'R'; });
    columnList(out, "Binaries", f, [](char t) { return t == 'B'; });
    columnList(out, "Semi-continuous", f, [](char t) { return t == 'S' || t == 'R'; });
    if (!f.sets.empty()) {
        out << "SOS\n";
        for (size_t s = 0; s < f.sets.size(); ++s) {
            out << " " << f.setNames[s] << ": S" << f.sets[s].type << "::";
            for (size_t k = 0; k < f.sets[s].cols.size(); ++k)
                out << " " << f.colNames[static_cast<size_t>(f.sets[s].cols[k])] << ":" << numberText(f.sets[s].refs[k]);
            out << "\n";
        }
    }
    out << "End\n";
}

} // namespace qvrx
