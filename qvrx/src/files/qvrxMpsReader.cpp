/*
 * qvrxMpsReader.cpp -- the MPS reader: fixed or free files, whose fields
 * are separated by white space, so names may be of any length but hold no
 * blanks. Sections NAME, OBJSENSE, ROWS, COLUMNS (with integer markers),
 * RHS, RANGES, BOUNDS (UP LO FX FR MI PL BV LI UI SC SI), SOS, QUADOBJ or
 * QMATRIX and ENDATA; a second NAME after ENDATA continues the same
 * problem (a quadratic objective is often given that way). A CSECTION (a
 * cone) is refused: the library has no cones.
 *
 * The first N row is the objective; further N rows are free rows and are
 * kept. A RHS entry of the objective row is the store's column -1. An
 * integer column with no bounds has bounds 0 and infinity.
 *
 * The text is read in large blocks and split into lines and fields in
 * place; the matrix is packed as the columns come (their entries are
 * together), names go straight into the model. A name index is built
 * when the first look-up needs it, sized for every name given by then, so
 * that a section is indexed once; duplicates are found then and reported
 * at the line that repeats the name, before any error of a later line:
 * the verdict is always that of the first line at fault.
 */
#include <cmath>
#include <cstring>

#include "files/qvrxFileModel.h"
#include "state/qvrxStoreState.h"
#include "store/qvrxStore.h"

namespace qvrx {

namespace {

enum class Section { None, Name, ObjSense, Rows, Columns, Rhs, Ranges, Bounds, Sos, Quad, Ignored };

/* What separates fields: the C locale's white space. */
inline bool blank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

/* The lines of a stream, read in blocks of a megabyte: a line is a view
 * into the block, good until the next line is asked for. A line longer
 * than the block doubles it. A last line without its line end is a line;
 * the line end is '\n' alone (a '\r' before it is the caller's). */
class LineSource {
public:
    explicit LineSource(std::istream &in) : in_(in), buf_(kBlock) {}
    bool next(std::string_view &line);

private:
    static constexpr size_t kBlock = size_t(1) << 20;
    void refill();

    std::istream &in_;
    std::vector<char> buf_;
    size_t at_ = 0, end_ = 0, scanned_ = 0; /* scanned_: bytes after at_ known to hold no line end */
    bool eof_ = false;
};

bool LineSource::next(std::string_view &line)
{
    for (;;) {
        const char *from = buf_.data() + at_;
        const void *nl = std::memchr(from + scanned_, '\n', end_ - at_ - scanned_);
        if (nl != nullptr) {
            const char *stop = static_cast<const char *>(nl);
            line = std::string_view(from, static_cast<size_t>(stop - from));
            at_ += line.size() + 1;
            scanned_ = 0;
            return true;
        }
        scanned_ = end_ - at_;
        if (eof_) {
            if (at_ == end_) return false;
            line = std::string_view(from, end_ - at_);
            at_ = end_;
            scanned_ = 0;
            return true;
        }
        refill();
    }
}

void LineSource::refill()
{
    /* The unfinished line moves to the front; when it fills the block the
     * block doubles. */
    const size_t kept = end_ - at_;
    if (at_ > 0) {
        std::memmove(buf_.data(), buf_.data() + at_, kept);
        at_ = 0;
        end_ = kept;
    }
    if (end_ == buf_.size()) buf_.resize(buf_.size() * 2);
    in_.read(buf_.data() + end_, static_cast<std::streamsize>(buf_.size() - end_));
    const std::streamsize got = in_.gcount();
    end_ += static_cast<size_t>(got);
    if (got <= 0 || !in_) eof_ = true;
}

using Fields = std::vector<std::string_view>;

void split(std::string_view line, Fields &t)
{
    t.clear();
    const char *p = line.data(), *const e = p + line.size();
    for (;;) {
        while (p != e && blank(*p)) ++p;
        if (p == e) return;
        const char *s = p;
        while (p != e && !blank(*p)) ++p;
        t.emplace_back(s, static_cast<size_t>(p - s));
    }
}

uint64_t hashName(std::string_view name)
{
    const char *s = name.data();
    size_t n = name.size();
    uint64_t h = 0x9e3779b97f4a7c15ULL ^ n;
    while (n > 0) {
        uint64_t w = 0;
        const size_t k = n < 8 ? n : 8;
        std::memcpy(&w, s, k);
        h = (h ^ w) * 0xbf58476d1ce4e5b9ULL;
        h ^= h >> 31;
        s += k;
        n -= k;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

/* An index from names to their positions in a list of names (the model's
 * row or column names): open addressing over slots of a hash and a
 * position, at most half full. add() indexes the names appended since the
 * last call, sizing the table for all of them at once. */
class NameIndex {
public:
    explicit NameIndex(const std::vector<std::string> &names) : names_(names) {}
    /* Whether names were appended since the last add(). */
    bool behind() const { return count_ != names_.size(); }
    /* Indexes the new names in order; at a name already indexed it stops
     * and answers its position, else -1. */
    int64_t add();
    /* The position of name, or -1. */
    int find(std::string_view name) const;

private:
    struct Slot {
        uint32_t hash;
        int32_t pos; /* -1: empty */
    };
    void grow(size_t names);

    const std::vector<std::string> &names_;
    std::vector<Slot> slots_;
    size_t mask_ = 0, count_ = 0;
};

void NameIndex::grow(size_t names)
{
    size_t capacity = 16;
    while (capacity < 2 * names) capacity *= 2;
    if (capacity <= slots_.size()) return;
    std::vector<Slot> old(capacity, Slot{0, -1});
    old.swap(slots_);
    mask_ = capacity - 1;
    for (const Slot &s : old) {
        if (s.pos < 0) continue;
        size_t i = s.hash & mask_;
        while (slots_[i].pos >= 0) i = (i + 1) & mask_;
        slots_[i] = s;
    }
}

int64_t NameIndex::add()
{
    grow(names_.size());
    for (; count_ < names_.size(); ++count_) {
        const std::string &name = names_[count_];
        const uint32_t h = static_cast<uint32_t>(hashName(name));
        size_t i = h & mask_;
        for (; slots_[i].pos >= 0; i = (i + 1) & mask_)
            if (slots_[i].hash == h && names_[static_cast<size_t>(slots_[i].pos)] == name)
                return static_cast<int64_t>(count_);
        slots_[i] = Slot{h, static_cast<int32_t>(count_)};
    }
    return -1;
}

int NameIndex::find(std::string_view name) const
{
    if (slots_.empty()) return -1;
    const uint32_t h = static_cast<uint32_t>(hashName(name));
    for (size_t i = h & mask_; slots_[i].pos >= 0; i = (i + 1) & mask_)
        if (slots_[i].hash == h && names_[static_cast<size_t>(slots_[i].pos)] == name) return slots_[i].pos;
    return -1;
}

std::string text(std::string_view s)
{
    return std::string(s);
}

class MpsReader {
public:
    MpsReader(std::istream &in, FileModel &f) : lines_(in), f_(f), rowIndex_(f.rowNames), colIndex_(f.colNames) {}
    ReadError run();

private:
    /* A fault at the current line; false, for the handlers to return. A
     * fault of an earlier line (a duplicate found late) stays the verdict. */
    bool fail(const std::string &why) { return faultAt(lineNo_, why); }
    bool faultAt(int line, const std::string &why)
    {
        if (!failed_ || line <= faultLine_) {
            failed_ = true;
            faultLine_ = line;
            fault_ = why;
        }
        return false;
    }
    /* Indexes the names given since the last look-up; a duplicate is a
     * fault of the line that repeats it. */
    void indexRows();
    void indexColumns();
    int row(std::string_view name)
    {
        if (rowIndex_.behind()) indexRows();
        if (name == objName_) return -1;
        const int i = rowIndex_.find(name);
        return i >= 0 ? i : -2;
    }
    int column(std::string_view name)
    {
        if (colIndex_.behind()) indexColumns();
        return colIndex_.find(name);
    }
    int addColumn(std::string_view name);
    bool header(std::string_view line);
    bool objSense(std::string_view word);
    bool rowLine();
    bool columnLine();
    bool pairs(bool ranges);
    bool boundLine();
    bool sosLine();
    bool quadLine();
    void finish();

    LineSource lines_;
    FileModel &f_;
    Fields t_;
    Section section_ = Section::None;
    int lineNo_ = 0;
    bool failed_ = false;
    int faultLine_ = 0;
    std::string fault_;
    bool ended_ = false, sawName_ = false, integers_ = false, quadFull_ = false;
    int weighted_ = -1; /* whether the members of the last set have weights; -1 before its first */
    std::string objName_;
    NameIndex rowIndex_, colIndex_;
    std::vector<int> rowLine_, colLine_; /* the line that gave each row, each column */
    std::vector<char> lowerGiven_, ranged_;
    std::vector<double> rangeValue_;
};

void MpsReader::indexRows()
{
    const int64_t k = rowIndex_.add();
    if (k >= 0) faultAt(rowLine_[static_cast<size_t>(k)], "row " + f_.rowNames[static_cast<size_t>(k)] + " given twice");
}

void MpsReader::indexColumns()
{
    const int64_t k = colIndex_.add();
    if (k >= 0)
        faultAt(colLine_[static_cast<size_t>(k)],
                "the entries of column " + f_.colNames[static_cast<size_t>(k)] + " are not together");
}

int MpsReader::addColumn(std::string_view name)
{
    f_.colNames.emplace_back(name);
    f_.obj.push_back(0.0);
    f_.lb.push_back(0.0);
    f_.ub.push_back(kInfinity);
    f_.limit.push_back(0.0);
    f_.colType.push_back(integers_ ? 'I' : 'C');
    f_.start.push_back(static_cast<int64_t>(f_.index.size()));
    colLine_.push_back(lineNo_);
    lowerGiven_.push_back(0);
    return static_cast<int>(f_.colNames.size()) - 1;
}

bool MpsReader::objSense(std::string_view word)
{
    if (word == "MAX" || word == "MAXIMIZE") f_.objSense = -1;
    else if (word == "MIN" || word == "MINIMIZE") f_.objSense = 1;
    else return fail("unknown objective sense " + text(word));
    return true;
}

bool MpsReader::header(std::string_view line)
{
    const Fields &t = t_;
    const std::string_view k = t[0];
    if (k == "NAME") {
        section_ = Section::Name;
        if (!sawName_ && t.size() > 1) {
            /* The name is the rest of the line, without a trailing FREE. */
            const std::string whole(line);
            size_t at = whole.find_first_not_of(" \t", 4);
            std::string rest = at == std::string::npos ? "" : whole.substr(at);
            while (!rest.empty() && blank(rest.back())) rest.pop_back();
            if (rest.size() > 4 && rest.compare(rest.size() - 4, 4, "FREE") == 0 && blank(rest[rest.size() - 5]))
                rest.erase(rest.find_last_not_of(" \t", rest.size() - 5) + 1);
            f_.name = rest;
        }
        sawName_ = true;
        ended_ = false;
        return true;
    }
    if (ended_) return fail("a section after ENDATA");
    if (k == "OBJSENSE" || k == "OBJSENCE") {
        section_ = Section::ObjSense;
        if (t.size() > 1) return objSense(t[1]);
    } else if (k == "ROWS") section_ = Section::Rows;
    else if (k == "COLUMNS") section_ = Section::Columns;
    else if (k == "RHS") section_ = Section::Rhs;
    else if (k == "RANGES") section_ = Section::Ranges;
    else if (k == "BOUNDS") section_ = Section::Bounds;
    else if (k == "SOS") section_ = Section::Sos;
    else if (k == "QUADOBJ" || k == "QSECTION" || k == "QMATRIX") {
        section_ = Section::Quad;
        quadFull_ = k == "QMATRIX";
        if (k == "QSECTION" && t.size() > 1 && t[1] != objName_) section_ = Section::Ignored;
    } else if (k == "ENDATA") {
        ended_ = true;
        section_ = Section::None;
    } else if (k == "OBJNAME") {
        section_ = Section::Ignored;
    } else if (k == "CSECTION") {
        return fail("a CSECTION: cones are not supported by this library");
    } else {
        return fail("unknown section " + text(k));
    }
    return true;
}

bool MpsReader::rowLine()
{
    const Fields &t = t_;
    if (t.size() != 2) return fail("a row needs a type and a name");
    const std::string_view type = t[0], name = t[1];
    /* (strchr finds the terminator too: a NUL type is taken here and
     * refused by the load.) */
    if (type.size() != 1 || std::strchr("NLGE", type[0]) == nullptr) return fail("unknown row type " + text(type));
    if (name == objName_) return fail("row " + text(name) + " given twice");
    if (type[0] == 'N' && objName_.empty()) {
        /* Once per file: the rows before the objective are few, if any. */
        for (const std::string &r : f_.rowNames)
            if (r == name) return fail("row " + text(name) + " given twice");
        objName_ = name;
        return true;
    }
    f_.rowNames.emplace_back(name);
    f_.rowType.push_back(type[0]);
    f_.rhs.push_back(0.0);
    f_.range.push_back(0.0);
    rowLine_.push_back(lineNo_);
    ranged_.push_back(0);
    rangeValue_.push_back(0.0);
    return true;
}

bool MpsReader::columnLine()
{
    const Fields &t = t_;
    if (t.size() >= 3 && t[1] == "'MARKER'") {
        if (t[2] == "'INTORG'") integers_ = true;
        else if (t[2] == "'INTEND'") integers_ = false;
        else return fail("unknown marker " + text(t[2]));
        return true;
    }
    if (t.size() != 3 && t.size() != 5) return fail("a column line needs a name and one or two entries");
    /* A column's entries come together: a name other than the last
     * column's starts a new column (one given before is found when the
     * columns are indexed). */
    int j = static_cast<int>(f_.colNames.size()) - 1;
    if (j < 0 || f_.colNames[static_cast<size_t>(j)] != t[0]) j = addColumn(t[0]);
    for (size_t k = 1; k + 1 < t.size(); k += 2) {
        double v;
        if (!parseNumber(t[k + 1], v)) return fail("not a number: " + text(t[k + 1]));
        const int i = row(t[k]);
        if (i == -2) return fail("unknown row " + text(t[k]));
        if (i == -1) f_.obj[static_cast<size_t>(j)] += v;
        else if (v != 0.0) {
            f_.index.push_back(i);
            f_.value.push_back(v);
        }
    }
    return true;
}

/* RHS and RANGES: [set name] row value [row value]. */
bool MpsReader::pairs(bool ranges)
{
    const Fields &t = t_;
    const size_t first = t.size() % 2 == 1 ? 1 : 0;
    if (t.size() < 2 || t.size() > 5) return fail("a line needs one or two entries");
    for (size_t k = first; k + 1 < t.size(); k += 2) {
        double v;
        if (!parseNumber(t[k + 1], v)) return fail("not a number: " + text(t[k + 1]));
        const int i = row(t[k]);
        if (i == -2) return fail("unknown row " + text(t[k]));
        if (ranges) {
            if (i < 0) return fail("a range of the objective row");
            ranged_[static_cast<size_t>(i)] = 1;
            rangeValue_[static_cast<size_t>(i)] = v;
        } else if (i == -1) {
            f_.objStored = v;
        } else {
            f_.rhs[static_cast<size_t>(i)] = v;
        }
    }
    return true;
}

bool MpsReader::boundLine()
{
    const Fields &t = t_;
    const std::string_view type = t[0];
    const bool valueless = type == "FR" || type == "MI" || type == "PL" || type == "BV";
    /* type [set] column [value]; SC may leave its value out. */
    size_t col = 1;
    bool hasValue = !valueless;
    if (valueless) col = t.size() >= 3 ? 2 : 1;
    else if (t.size() == 4) col = 2;
    else if (t.size() == 3) {
        double probe;
        if (type == "SC" && !parseNumber(t[2], probe)) {
            col = 2;
            hasValue = false;
        } else {
            col = 1;
        }
    } else if (t.size() == 2 && type == "SC") {
        col = 1;
        hasValue = false;
    } else {
        return fail("a bound needs a type, a column and a value");
    }
    if (col >= t.size()) return fail("a bound without a column");
    const int j = column(t[col]);
    if (j < 0) return fail("unknown column " + text(t[col]));
    double v = 0.0;
    if (hasValue && (col + 1 >= t.size() || !parseNumber(t[col + 1], v))) return fail("a bound without its value");
    const size_t c = static_cast<size_t>(j);
    if (type == "UP" || type == "UI") {
        /* An old rule: a negative upper bound of a column whose lower bound
         * was not given makes the lower bound minus infinity. */
        if (v < 0.0 && f_.lb[c] == 0.0 && !lowerGiven_[c]) f_.lb[c] = -kInfinity;
        f_.ub[c] = v;
        if (type == "UI") f_.colType[c] = 'I';
    } else if (type == "LO" || type == "LI") {
        f_.lb[c] = v;
        lowerGiven_[c] = 1;
        if (type == "LI") f_.colType[c] = 'I';
    } else if (type == "FX") {
        f_.lb[c] = f_.ub[c] = v;
        lowerGiven_[c] = 1;
    } else if (type == "FR") {
        f_.lb[c] = -kInfinity;
        f_.ub[c] = kInfinity;
    } else if (type == "MI") {
        f_.lb[c] = -kInfinity;
        lowerGiven_[c] = 1;
    } else if (type == "PL") {
        f_.ub[c] = kInfinity;
    } else if (type == "BV") {
        f_.lb[c] = 0.0;
        f_.ub[c] = 1.0;
        f_.colType[c] = 'B';
    } else if (type == "SC" || type == "SI") {
        f_.ub[c] = hasValue ? v : kInfinity;
        f_.colType[c] = type == "SC" ? 'S' : 'R';
    } else {
        return fail("unknown bound type " + text(type));
    }
    return true;
}

bool MpsReader::sosLine()
{
    const Fields &t = t_;
    if (t[0] == "S1" || t[0] == "S2") {
        SosSet s;
        s.type = t[0][1];
        f_.sets.push_back(s);
        /* " S1 SOS name priority" as written here, or " S1 name". */
        f_.setNames.emplace_back(t.size() >= 3 && t[1] == "SOS" ? t[2] : t.size() >= 2 ? t[1] : std::string_view());
        weighted_ = -1;
        return true;
    }
    if (f_.sets.empty()) return fail("a set member before its set");
    if (t.size() != 1 && t.size() != 2) return fail("a set member needs a column and at most a weight");
    const int j = column(t[0]);
    if (j < 0) return fail("unknown column " + text(t[0]));
    SosSet &set = f_.sets.back();
    /* Members without a weight are ordered by their position in the set
     * (from 0), as CoinMpsIO orders them; in a set that weighs some members
     * that reader gives the others 0, which leaves no order, so such a set
     * is refused. */
    const int weighted = t.size() == 2 ? 1 : 0;
    if (weighted_ >= 0 && weighted != weighted_)
        return fail("set " + f_.setNames.back() + " gives weights to some of its members only");
    weighted_ = weighted;
    double w = static_cast<double>(set.cols.size());
    if (weighted != 0 && !parseNumber(t[1], w)) return fail("not a number: " + text(t[1]));
    set.cols.push_back(j);
    set.refs.push_back(w);
    return true;
}

bool MpsReader::quadLine()
{
    const Fields &t = t_;
    if (t.size() != 3) return fail("a quadratic entry needs two columns and a value");
    const int i = column(t[0]), j = column(t[1]);
    if (i < 0 || j < 0) return fail("unknown column in the quadratic objective");
    double v;
    if (!parseNumber(t[2], v)) return fail("not a number: " + text(t[2]));
    /* A full matrix gives each off-diagonal entry twice: one is kept. */
    if (quadFull_ && i > j) return true;
    addQuad(f_.qobj, i, j, v);
    return true;
}

void MpsReader::finish()
{
    const size_t m = f_.rowNames.size();
    for (size_t i = 0; i < m; ++i) {
        if (!ranged_[i]) continue;
        const double r = rangeValue_[i], b = f_.rhs[i];
        double lo = b, up = b;
        switch (f_.rowType[i]) {
        case 'L': lo = b - std::fabs(r); break;
        case 'G': up = b + std::fabs(r); break;
        case 'E': (r >= 0 ? up : lo) = b + r; break;
        default: continue;
        }
        f_.rowType[i] = 'R';
        f_.rhs[i] = up;
        f_.range[i] = up - lo;
    }
    for (size_t j = 0; j < f_.colNames.size(); ++j) {
        if (f_.colType[j] != 'S' && f_.colType[j] != 'R') continue;
        f_.limit[j] = f_.lb[j] > 0.0 ? f_.lb[j] : 0.0;
        f_.lb[j] = 0.0;
    }
    f_.start.push_back(static_cast<int64_t>(f_.index.size()));
}

ReadError MpsReader::run()
{
    std::string_view line;
    while (!failed_ && lines_.next(line)) {
        ++lineNo_;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == '*') continue;
        split(line, t_);
        if (t_.empty()) continue;
        if (!blank(line[0])) {
            header(line);
            continue;
        }
        switch (section_) {
        case Section::ObjSense: objSense(t_[0]); break;
        case Section::Rows: rowLine(); break;
        case Section::Columns: columnLine(); break;
        case Section::Rhs: pairs(false); break;
        case Section::Ranges: pairs(true); break;
        case Section::Bounds: boundLine(); break;
        case Section::Sos: sosLine(); break;
        case Section::Quad: quadLine(); break;
        case Section::Ignored: break;
        default: fail("a line outside any section"); break;
        }
    }
    /* A duplicate not yet looked for may lie before the line at fault. */
    indexRows();
    indexColumns();
    if (failed_) return "line " + std::to_string(faultLine_) + ": " + fault_;
    if (!sawName_ && f_.rowNames.empty() && f_.colNames.empty() && objName_.empty()) return "no MPS data";
    if (!ended_) return "no ENDATA";
    finish();
    return {};
}

} // namespace

ReadError readMps(std::istream &in, FileModel &f)
{
    return MpsReader(in, f).run();
}

} // namespace qvrx
