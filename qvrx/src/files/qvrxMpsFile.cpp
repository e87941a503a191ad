/*
 * qvrxMpsFile.cpp -- what the file formats share (the file model's
 * appends, numbers as the writers print them, names an MPS file can hold)
 * and the MPS writer, which writes the free layout with a NAME line ending
 * in FREE: names of any length without blanks, numbers written exactly.
 * The reader is qvrxMpsReader.cpp.
 */
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

bool parseNumber(std::string_view token, double &v)
{
    if (token.empty()) return false;
    const char *first = token.data(), *last = first + token.size();
    /* from_chars takes what strtod takes and rounds as it does, but for a
     * leading '+', hexadecimal numbers and values beyond the range, which
     * strtod then decides (on a copy: the token need not end in a NUL). */
    const std::from_chars_result r = std::from_chars(first, last, v);
    if (r.ec != std::errc() || r.ptr != last) {
        std::string copy(token);
        char *end = nullptr;
        v = std::strtod(copy.c_str(), &end);
        if (end != copy.c_str() + copy.size()) return false;
    }
    if (std::isnan(v)) return false;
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
