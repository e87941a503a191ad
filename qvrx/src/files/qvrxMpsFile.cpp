/*
 * qvrxMpsFile.cpp -- MPS files, fixed or free: fields are separated by
 * white space, so names may be of any length but hold no blanks. Sections
 * NAME, OBJSENSE, ROWS, COLUMNS (with integer markers), RHS, RANGES,
 * BOUNDS (UP LO FX FR MI PL BV LI UI SC SI), SOS, QUADOBJ or QMATRIX and
 * ENDATA; a second NAME after ENDATA continues the same problem (a
 * quadratic objective is often given that way). A CSECTION (a cone) is
 * refused: the library has no cones.
 *
 * The first N row is the objective; further N rows are free rows and are
 * kept. A RHS entry of the objective row is the store's column -1. An
 * integer column with no bounds has bounds 0 and infinity.
 */
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <unordered_map>

#include "files/qvrxFileModel.h"
#include "state/qvrxStoreState.h"
#include "store/qvrxStore.h"

namespace qvrx {

int FileModel::addColumn(const std::string &colName)
{
    colNames.push_back(colName);
    obj.push_back(0.0);
    lb.push_back(0.0);
    ub.push_back(kInfinity);
    limit.push_back(0.0);
    colType.push_back('C');
    columns.emplace_back();
    return static_cast<int>(colNames.size()) - 1;
}

int FileModel::addRow(const std::string &rowName, char type)
{
    rowNames.push_back(rowName);
    rowType.push_back(type);
    rhs.push_back(0.0);
    range.push_back(0.0);
    return static_cast<int>(rowNames.size()) - 1;
}

std::string numberText(double v)
{
    if (v >= kInfinity) return "1e+30";
    if (v <= -kInfinity) return "-1e+30";
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

bool parseNumber(const std::string &token, double &v)
{
    if (token.empty()) return false;
    char *end = nullptr;
    v = std::strtod(token.c_str(), &end);
    if (end != token.c_str() + token.size() || std::isnan(v)) return false;
    if (v >= kInfinity) v = kInfinity;
    if (v <= -kInfinity) v = -kInfinity;
    return true;
}

bool mpsName(const std::string &name)
{
    if (name.empty() || name[0] == '*' || name[0] == '$') return false;
    for (char ch : name)
        if (static_cast<unsigned char>(ch) <= ' ' || ch == '\'') return false;
    return true;
}

namespace {

enum class Section { None, Name, ObjSense, Rows, Columns, Rhs, Ranges, Bounds, Sos, Quad, Ignored };

std::vector<std::string> fields(const std::string &line)
{
    std::vector<std::string> out;
    std::istringstream s(line);
    std::string t;
    while (s >> t) out.push_back(t);
    return out;
}

class MpsReader {
public:
    MpsReader(std::istream &in, FileModel &f) : in_(in), f_(f) {}
    ReadError run();

private:
    ReadError fail(const std::string &why) const
    {
        return "line " + std::to_string(lineNo_) + ": " + why;
    }
    int row(const std::string &name) const
    {
        auto it = rows_.find(name);
        return it == rows_.end() ? -2 : it->second;
    }
    int column(const std::string &name) const
    {
        auto it = cols_.find(name);
        return it == cols_.end() ? -1 : it->second;
    }
    ReadError header(const std::vector<std::string> &t, const std::string &line);
    ReadError rowLine(const std::vector<std::string> &t);
    ReadError columnLine(const std::vector<std::string> &t);
    ReadError pairs(const std::vector<std::string> &t, bool ranges);
    ReadError boundLine(const std::vector<std::string> &t);
    ReadError sosLine(const std::vector<std::string> &t);
    ReadError quadLine(const std::vector<std::string> &t);
    void finish();

    std::istream &in_;
    FileModel &f_;
    Section section_ = Section::None;
    int lineNo_ = 0;
    bool ended_ = false, sawName_ = false, integers_ = false, quadFull_ = false;
    int weighted_ = -1; /* whether the members of the last set have weights; -1 before its first */
    std::string objName_;
    std::unordered_map<std::string, int> rows_, cols_; /* objective row: -1 */
    std::vector<char> lowerGiven_, ranged_;
    std::vector<double> rangeValue_;
};

ReadError MpsReader::header(const std::vector<std::string> &t, const std::string &line)
{
    const std::string &k = t[0];
    if (k == "NAME") {
        section_ = Section::Name;
        if (!sawName_ && t.size() > 1) {
            /* The name is the rest of the line, without a trailing FREE. */
            size_t at = line.find_first_not_of(" \t", 4);
            std::string rest = at == std::string::npos ? "" : line.substr(at);
            while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back()))) rest.pop_back();
            if (rest.size() >= 4 && rest.compare(rest.size() - 4, 4, "FREE") == 0 && rest.size() > 4 &&
                std::isspace(static_cast<unsigned char>(rest[rest.size() - 5])))
                rest.erase(rest.find_last_not_of(" \t", rest.size() - 5) + 1);
            f_.name = rest;
        }
        sawName_ = true;
        ended_ = false;
        return {};
    }
    if (ended_) return fail("a section after ENDATA");
    if (k == "OBJSENSE" || k == "OBJSENCE") {
        section_ = Section::ObjSense;
        if (t.size() > 1) {
            if (t[1] == "MAX" || t[1] == "MAXIMIZE") f_.objSense = -1;
            else if (t[1] == "MIN" || t[1] == "MINIMIZE") f_.objSense = 1;
            else return fail("unknown objective sense " + t[1]);
        }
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
        return fail("unknown section " + k);
    }
    return {};
}

ReadError MpsReader::rowLine(const std::vector<std::string> &t)
{
    if (t.size() != 2) return fail("a row needs a type and a name");
    const std::string &type = t[0];
    if (type.size() != 1 || std::strchr("NLGE", type[0]) == nullptr) return fail("unknown row type " + type);
    if (rows_.count(t[1]) != 0) return fail("row " + t[1] + " given twice");
    if (type[0] == 'N' && objName_.empty()) {
        objName_ = t[1];
        rows_[t[1]] = -1;
        return {};
    }
    rows_[t[1]] = f_.addRow(t[1], type[0]);
    return {};
}

ReadError MpsReader::columnLine(const std::vector<std::string> &t)
{
    if (t.size() >= 3 && t[1] == "'MARKER'") {
        if (t[2] == "'INTORG'") integers_ = true;
        else if (t[2] == "'INTEND'") integers_ = false;
        else return fail("unknown marker " + t[2]);
        return {};
    }
    if (t.size() != 3 && t.size() != 5) return fail("a column line needs a name and one or two entries");
    int j = column(t[0]);
    if (j < 0) {
        j = f_.addColumn(t[0]);
        cols_[t[0]] = j;
        if (integers_) f_.colType[j] = 'I';
    } else if (j != static_cast<int>(f_.colNames.size()) - 1) {
        return fail("the entries of column " + t[0] + " are not together");
    }
    for (size_t k = 1; k + 1 < t.size(); k += 2) {
        double v;
        if (!parseNumber(t[k + 1], v)) return fail("not a number: " + t[k + 1]);
        const int i = row(t[k]);
        if (i == -2) return fail("unknown row " + t[k]);
        if (i == -1) f_.obj[j] += v;
        else if (v != 0.0) f_.columns[j].emplace_back(i, v);
    }
    return {};
}

/* RHS and RANGES: [set name] row value [row value]. */
ReadError MpsReader::pairs(const std::vector<std::string> &t, bool ranges)
{
    const size_t first = t.size() % 2 == 1 ? 1 : 0;
    if (t.size() < 2 || t.size() > 5) return fail("a line needs one or two entries");
    for (size_t k = first; k + 1 < t.size(); k += 2) {
        double v;
        if (!parseNumber(t[k + 1], v)) return fail("not a number: " + t[k + 1]);
        const int i = row(t[k]);
        if (i == -2) return fail("unknown row " + t[k]);
        if (ranges) {
            if (i < 0) return fail("a range of the objective row");
            ranged_[i] = 1;
            rangeValue_[i] = v;
        } else if (i == -1) {
            f_.objStored = v;
        } else {
            f_.rhs[i] = v;
        }
    }
    return {};
}

ReadError MpsReader::boundLine(const std::vector<std::string> &t)
{
    if (t.empty()) return {};
    const std::string &type = t[0];
    static const char *const noValue[] = {"FR", "MI", "PL", "BV"};
    bool valueless = false;
    for (const char *n : noValue)
        if (type == n) valueless = true;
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
    if (j < 0) return fail("unknown column " + t[col]);
    double v = 0.0;
    if (hasValue && (col + 1 >= t.size() || !parseNumber(t[col + 1], v))) return fail("a bound without its value");
    if (type == "UP" || type == "UI") {
        /* An old rule: a negative upper bound of a column whose lower bound
         * was not given makes the lower bound minus infinity. */
        if (v < 0.0 && f_.lb[j] == 0.0 && !lowerGiven_[j]) f_.lb[j] = -kInfinity;
        f_.ub[j] = v;
        if (type == "UI") f_.colType[j] = 'I';
    } else if (type == "LO" || type == "LI") {
        f_.lb[j] = v;
        lowerGiven_[j] = 1;
        if (type == "LI") f_.colType[j] = 'I';
    } else if (type == "FX") {
        f_.lb[j] = f_.ub[j] = v;
        lowerGiven_[j] = 1;
    } else if (type == "FR") {
        f_.lb[j] = -kInfinity;
        f_.ub[j] = kInfinity;
    } else if (type == "MI") {
        f_.lb[j] = -kInfinity;
        lowerGiven_[j] = 1;
    } else if (type == "PL") {
        f_.ub[j] = kInfinity;
    } else if (type == "BV") {
        f_.lb[j] = 0.0;
        f_.ub[j] = 1.0;
        f_.colType[j] = 'B';
    } else if (type == "SC" || type == "SI") {
        f_.ub[j] = hasValue ? v : kInfinity;
        f_.colType[j] = type == "SC" ? 'S' : 'R';
    } else {
        return fail("unknown bound type " + type);
    }
    return {};
}

ReadError MpsReader::sosLine(const std::vector<std::string> &t)
{
    if (t[0] == "S1" || t[0] == "S2") {
        SosSet s;
        s.type = t[0][1];
        f_.sets.push_back(s);
        /* " S1 SOS name priority" as written here, or " S1 name". */
        f_.setNames.push_back(t.size() >= 3 && t[1] == "SOS" ? t[2] : t.size() >= 2 ? t[1] : "");
        weighted_ = -1;
        return {};
    }
    if (f_.sets.empty()) return fail("a set member before its set");
    if (t.size() != 1 && t.size() != 2) return fail("a set member needs a column and at most a weight");
    const int j = column(t[0]);
    if (j < 0) return fail("unknown column " + t[0]);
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
    if (weighted != 0 && !parseNumber(t[1], w)) return fail("not a number: " + t[1]);
    set.cols.push_back(j);
    set.refs.push_back(w);
    return {};
}

ReadError MpsReader::quadLine(const std::vector<std::string> &t)
{
    if (t.size() != 3) return fail("a quadratic entry needs two columns and a value");
    const int i = column(t[0]), j = column(t[1]);
    if (i < 0 || j < 0) return fail("unknown column in the quadratic objective");
    double v;
    if (!parseNumber(t[2], v)) return fail("not a number: " + t[2]);
    /* A full matrix gives each off-diagonal entry twice: one is kept. */
    if (quadFull_ && i > j) return {};
    addQuad(f_.qobj, i, j, v);
    return {};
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
}

ReadError MpsReader::run()
{
    std::string line;
    while (std::getline(in_, line)) {
        ++lineNo_;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '*') continue;
        const std::vector<std::string> t = fields(line);
        if (t.empty()) continue;
        if (!std::isspace(static_cast<unsigned char>(line[0]))) {
            if (ReadError e = header(t, line); !e.empty()) return e;
            if (section_ == Section::Columns || section_ == Section::Rhs) {
                ranged_.resize(f_.rowNames.size(), 0);
                rangeValue_.resize(f_.rowNames.size(), 0.0);
            }
            continue;
        }
        ReadError e;
        switch (section_) {
        case Section::ObjSense:
            if (t[0] == "MAX" || t[0] == "MAXIMIZE") f_.objSense = -1;
            else if (t[0] == "MIN" || t[0] == "MINIMIZE") f_.objSense = 1;
            else e = fail("unknown objective sense " + t[0]);
            break;
        case Section::Rows: e = rowLine(t); break;
        case Section::Columns:
            e = columnLine(t);
            lowerGiven_.resize(f_.colNames.size(), 0);
            break;
        case Section::Rhs: e = pairs(t, false); break;
        case Section::Ranges: e = pairs(t, true); break;
        case Section::Bounds: e = boundLine(t); break;
        case Section::Sos: e = sosLine(t); break;
        case Section::Quad: e = quadLine(t); break;
        case Section::Ignored: break;
        default: e = fail("a line outside any section"); break;
        }
        if (!e.empty()) return e;
    }
    if (!sawName_ && f_.rowNames.empty() && f_.colNames.empty() && objName_.empty()) return "no MPS data";
    if (!ended_) return "no ENDATA";
    ranged_.resize(f_.rowNames.size(), 0);
    rangeValue_.resize(f_.rowNames.size(), 0.0);
    finish();
    return {};
}

std::string uniqueObjectiveName(const FileModel &f)
{
    std::string name = "OBJ";
    for (int k = 1;; ++k) {
        bool taken = false;
        for (const std::string &r : f.rowNames)
            if (r == name) taken = true;
        if (!taken) return name;
        name = "OBJ" + std::to_string(k);
    }
}

} // namespace

ReadError readMps(std::istream &in, FileModel &f)
{
    return MpsReader(in, f).run();
}

void writeMps(std::ostream &out, const FileModel &f)
{
    const std::string objName = uniqueObjectiveName(f);
    /* FREE tells readers of the fixed layout that fields are separated by
     * blanks (names longer than 8 characters, numbers written exactly). */
    out << "NAME " << (mpsName(f.name) ? f.name + " FREE" : std::string()) << "\n";
    if (f.objSense < 0) out << "OBJSENSE\n    MAX\n";
    out << "ROWS\n N  " << objName << "\n";
    for (size_t i = 0; i < f.rowNames.size(); ++i)
        out << " " << (f.rowType[i] == 'R' ? 'E' : f.rowType[i]) << "  " << f.rowNames[i] << "\n";
    out << "COLUMNS\n";
    bool inInt = false;
    for (size_t j = 0; j < f.colNames.size(); ++j) {
        const bool integer = f.colType[j] == 'I';
        if (integer != inInt) {
            out << "    MARKER 'MARKER' " << (integer ? "'INTORG'" : "'INTEND'") << "\n";
            inInt = integer;
        }
        const std::string &c = f.colNames[j];
        /* Every column appears, so that the order of columns is kept. */
        if (f.obj[j] != 0.0 || f.columns[j].empty()) out << "    " << c << " " << objName << " " << numberText(f.obj[j]) << "\n";
        for (const auto &e : f.columns[j]) out << "    " << c << " " << f.rowNames[e.first] << " " << numberText(e.second) << "\n";
    }
    if (inInt) out << "    MARKER 'MARKER' 'INTEND'\n";
    out << "RHS\n";
    if (f.objStored != 0.0) out << "    RHS " << objName << " " << numberText(f.objStored) << "\n";
    for (size_t i = 0; i < f.rowNames.size(); ++i)
        if (f.rhs[i] != 0.0 && f.rowType[i] != 'N') out << "    RHS " << f.rowNames[i] << " " << numberText(f.rhs[i]) << "\n";
    bool rangesHeader = false;
    for (size_t i = 0; i < f.rowNames.size(); ++i) {
        if (f.rowType[i] != 'R') continue;
        if (!rangesHeader) out << "RANGES\n";
        rangesHeader = true;
        /* An E row with a negative range spans rhs + range .. rhs. */
        out << "    RNG " << f.rowNames[i] << " " << numberText(-f.range[i]) << "\n";
    }
    out << "BOUNDS\n";
    for (size_t j = 0; j < f.colNames.size(); ++j) {
        const std::string &c = f.colNames[j];
        const double lo = f.lb[j], up = f.ub[j];
        const char t = f.colType[j];
        if (t == 'S' || t == 'R') {
            out << " " << (t == 'S' ? "SC" : "SI") << " BND " << c << " " << numberText(up) << "\n";
            const double threshold = std::max(lo, f.limit[j]);
            if (threshold != 0.0) out << " LO BND " << c << " " << numberText(threshold) << "\n";
            continue;
        }
        if (t == 'B') {
            out << " BV BND " << c << "\n";
            if (lo != 0.0) out << " LO BND " << c << " " << numberText(lo) << "\n";
            if (up != 1.0) out << " UP BND " << c << " " << numberText(up) << "\n";
            continue;
        }
        if (lo == up) {
            out << " FX BND " << c << " " << numberText(lo) << "\n";
            continue;
        }
        if (lo <= -kInfinity && up >= kInfinity) {
            out << " FR BND " << c << "\n";
            continue;
        }
        if (lo <= -kInfinity) out << " MI BND " << c << "\n";
        /* A zero lower bound is stated when a negative upper bound follows. */
        else if (lo != 0.0 || up < 0.0) out << " LO BND " << c << " " << numberText(lo) << "\n";
        if (up < kInfinity) out << " UP BND " << c << " " << numberText(up) << "\n";
        /* Readers that give integer columns without bounds the upper
         * bound 1 are told that there is none. */
        else if (t == 'I') out << " PL BND " << c << "\n";
    }
    if (!f.sets.empty()) {
        out << "SOS\n";
        for (size_t s = 0; s < f.sets.size(); ++s) {
            out << " S" << f.sets[s].type << " SOS " << f.setNames[s] << " 1\n";
            for (size_t k = 0; k < f.sets[s].cols.size(); ++k)
                out << "    " << f.colNames[f.sets[s].cols[k]] << " " << numberText(f.sets[s].refs[k]) << "\n";
        }
    }
    if (!f.qobj.empty()) {
        out << "QUADOBJ\n";
        for (const auto &e : f.qobj)
            out << "    " << f.colNames[e.first.first] << " " << f.colNames[e.first.second] << " " << numberText(e.second) << "\n";
    }
    out << "ENDATA\n";
}

} // namespace qvrx
