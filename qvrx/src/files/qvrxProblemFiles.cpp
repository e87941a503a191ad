/*
 * qvrxProblemFiles.cpp -- problem files: the problem store to and from
 * the MPS and LP formats (qvrxMpsReader.cpp and qvrxMpsFile.cpp,
 * qvrxLpFile.cpp) through a FileModel. A file keeps names of any length,
 * bounds, column types (semi-continuous and semi-integer columns with
 * their thresholds), ranges, sets, the objective's constant and, in MPS
 * files, the quadratic objective and free rows. What a format cannot
 * hold is refused on writing rather than silently dropped, except free
 * rows in LP files, which the format cannot state and which are left out
 * with a message.
 *
 * A name the format cannot hold as it is (blanks, operator characters, a
 * duplicate, an empty name) is replaced by a default name of its kind that
 * no other entry has, each replacement with a message; the other names
 * stay. A maximisation is written as one (OBJSENSE MAX, Maximize), so that
 * reading the file gives the problem back. A failed read leaves the
 * problem as it was.
 */
#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unordered_set>

#include "files/qvrxFileModel.h"
#include "problem/qvrxMessages.h"
#include "problem/qvrxProblem.h"
#include "store/qvrxStore.h"
#include "store/qvrxValueScreen.h"

namespace {

bool exists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

/* The file itself, or with the format's extension added when it has none. */
std::string resolve(const char *filename, const char *extension)
{
    std::string path = filename;
    if (exists(path)) return path;
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        std::string withExt = path + extension;
        if (exists(withExt)) return withExt;
    }
    return path;
}

} // namespace

namespace qvrx {

namespace {

/* The LP reader's lists of entries per column as the packed matrix. */
void packColumns(FileModel &f)
{
    const size_t n = f.colNames.size();
    size_t nz = 0;
    for (size_t j = 0; j < n && j < f.columns.size(); ++j) nz += f.columns[j].size();
    f.start.assign(n + 1, 0);
    f.index.clear();
    f.value.clear();
    f.index.reserve(nz);
    f.value.reserve(nz);
    for (size_t j = 0; j < n; ++j) {
        f.start[j] = static_cast<int64_t>(f.index.size());
        if (j >= f.columns.size()) continue;
        for (const auto &e : f.columns[j]) {
            f.index.push_back(e.first);
            f.value.push_back(e.second);
        }
    }
    f.start[n] = static_cast<int64_t>(f.index.size());
    std::vector<std::vector<std::pair<int, double>>>().swap(f.columns);
}

/* Each column's entries in the order of their rows, the entries of one
 * row in one column summed (in the file's order), in place. */
void sortColumns(FileModel &f)
{
    const size_t n = f.start.size() - 1;
    std::vector<std::pair<int, double>> scratch;
    int64_t to = 0;
    for (size_t j = 0; j < n; ++j) {
        const int64_t from = f.start[j], end = f.start[j + 1];
        f.start[j] = to;
        bool sorted = true;
        for (int64_t e = from + 1; e < end && sorted; ++e) sorted = f.index[e - 1] < f.index[e];
        if (sorted) {
            for (int64_t e = from; e < end; ++e, ++to) {
                f.index[to] = f.index[e];
                f.value[to] = f.value[e];
            }
            continue;
        }
        scratch.clear();
        for (int64_t e = from; e < end; ++e) scratch.emplace_back(f.index[e], f.value[e]);
        std::stable_sort(scratch.begin(), scratch.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        const int64_t first = to;
        for (const auto &e : scratch) {
            if (to > first && f.index[to - 1] == e.first) {
                f.value[to - 1] += e.second;
            } else {
                f.index[to] = e.first;
                f.value[to] = e.second;
                ++to;
            }
        }
    }
    f.start[n] = to;
    f.index.resize(static_cast<size_t>(to));
    f.value.resize(static_cast<size_t>(to));
}

} // namespace

int installModel(const Call &c, FileModel &f)
{
    const int n = static_cast<int>(f.colNames.size()), m = static_cast<int>(f.rowNames.size());
    if (f.start.size() != static_cast<size_t>(n) + 1) packColumns(f);
    sortColumns(f);
    for (const qvrx::SosSet &s : f.sets)
        for (int j : s.cols)
            if (j < 0 || j >= n) return c.fail(QVRX_ERR_FILE, "a set of the file names column %d, outside 0..%d", j, n - 1);
    /* Checked before the load, which replaces what the problem held. */
    if (int rc = qvrx::checkCoefficient(c, f.objStored, "the objective's constant", 0)) return rc;
    long long q = 0;
    for (const auto &e : f.qobj)
        if (int rc = qvrx::checkCoefficient(c, e.second, "quadratic objective entry", q++)) return rc;
    if (int rc = qvrx::checkValues(c, static_cast<int64_t>(f.limit.size()), f.limit.data(), "the limit of column"))
        return rc;
    qvrx::LinearData d{n, m, f.rowType.data(), f.rhs.data(), f.range.data(), f.obj.data(), f.start.data(), nullptr,
                       f.index.data(), f.value.data(), f.lb.data(), f.ub.data()};
    if (int rc = qvrx::loadLinear(c, f.name.c_str(), d)) return rc;
    qvrx_problem &p = c.p;
    p.objStored = f.objStored;
    p.lp->setObjectiveOffset(f.objStored);
    p.colType = std::move(f.colType);
    p.colLimit = std::move(f.limit);
    p.colNames.assign(std::move(f.colNames));
    p.rowNames.assign(std::move(f.rowNames));
    p.sets = std::move(f.sets);
    p.setNames.resize(p.sets.size());
    for (size_t s = 0; s < p.sets.size() && s < f.setNames.size(); ++s) p.setNames.set(static_cast<int>(s), f.setNames[s]);
    for (const auto &e : f.qobj) qvrx::setQuad(p.qobj, e.first.first, e.first.second, e.second);
    p.objSense = f.objSense;
    p.lp->setOptimizationDirection(f.objSense);
    return 0;
}

} // namespace qvrx

namespace {

/* One name the file holds in place of the entry's own. */
struct Replacement {
    size_t index;
    std::string own, written;
};

/* Names of one kind that a file can hold: each entry's own name (or its
 * default name), except that a name the format cannot hold, or one an
 * earlier entry already has, is replaced by a default name no entry has
 * ("C3", else "C3_1", "C3_2", ...). The replacements are returned. */
std::vector<Replacement> fileNames(const qvrx::NameTable &table, size_t count, char prefix,
                                   bool (*valid)(const std::string &), std::vector<std::string> &out)
{
    std::unordered_set<std::string> seen;
    std::vector<size_t> bad;
    out.clear();
    for (size_t k = 0; k < count; ++k) {
        const std::string &own = k < table.names.size() ? table.names[k] : std::string();
        out.push_back(own.empty() ? std::string(1, prefix) + std::to_string(k + 1) : own);
        if (!valid(out.back()) || !seen.insert(out.back()).second) bad.push_back(k);
    }
    std::vector<Replacement> replaced;
    for (size_t k : bad) {
        const std::string base = std::string(1, prefix) + std::to_string(k + 1);
        std::string name = base;
        for (size_t n = 1; seen.count(name) != 0 || !valid(name); ++n) name = base + "_" + std::to_string(n);
        seen.insert(name);
        replaced.push_back({k, out[k], name});
        out[k] = name;
    }
    return replaced;
}

/* Each replaced name, said at the default output level; a long list ends
 * with the count of the rest. */
void reportReplacements(qvrx_problem &p, const char *kind, const char *format, const std::vector<Replacement> &r)
{
    constexpr size_t kShown = 20;
    for (size_t k = 0; k < r.size() && k < kShown; ++k)
        qvrx::print(&p, 3, 3, "The %s file cannot hold the name \"%s\" of %s %zu: it is written as %s.", format,
                    r[k].own.c_str(), kind, r[k].index, r[k].written.c_str());
    if (r.size() > kShown)
        qvrx::print(&p, 3, 3, "The names of %zu further %ss are replaced in the %s file.", r.size() - kShown, kind,
                    format);
}

/* The file's model of the problem. keepSense: a maximisation stays one;
 * else (the save file's text) it is the minimisation of the negation. */
int prepare(const qvrx::Call &c, bool lpFormat, qvrx::FileModel &f, bool keepSense)
{
    qvrx_problem &p = c.p;
    const int n = c.cols(), m = c.rows();
    if (!p.qrows.empty()) return c.fail(QVRX_ERR_ARGUMENT, "quadratic rows cannot be written to a file by this library");
    if (lpFormat && !p.qobj.empty()) return c.fail(QVRX_ERR_ARGUMENT, "a quadratic objective cannot be written in LP format");
    if (!p.objectives.empty()) return c.fail(QVRX_ERR_ARGUMENT, "further objectives cannot be written to a file");
    for (int i = 0; i < m; ++i)
        if (p.indicatorCol[i] >= 0) return c.fail(QVRX_ERR_ARGUMENT, "indicator rows cannot be written to a file");
    for (int j = 0; j < n; ++j)
        if (p.colType[j] == 'P')
            return c.fail(QVRX_ERR_ARGUMENT, "column %d of type '%c' cannot be written to a file", j, p.colType[j]);
    bool (*valid)(const std::string &) = lpFormat ? qvrx::lpName : qvrx::mpsName;
    const char *format = lpFormat ? "LP" : "MPS";
    reportReplacements(p, "column", format, fileNames(p.colNames, static_cast<size_t>(n), 'C', valid, f.colNames));
    reportReplacements(p, "row", format, fileNames(p.rowNames, static_cast<size_t>(m), 'R', valid, f.rowNames));
    reportReplacements(p, "set", format, fileNames(p.setNames, p.sets.size(), 'S', valid, f.setNames));
    f.name = p.name;
    for (char &ch : f.name)
        if (ch == '\n' || ch == '\r') ch = ' ';
    f.objSense = keepSense ? p.objSense : 1;
    const double sign = keepSense ? 1.0 : p.objSense;
    f.objStored = p.objStored * sign;
    f.obj.assign(p.lp->getObjCoefficients(), p.lp->getObjCoefficients() + n);
    for (double &v : f.obj) v *= sign;
    f.lb.resize(static_cast<size_t>(n));
    f.ub.resize(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) {
        f.lb[j] = qvrx::fromClp(p.lp->getColLower()[j]);
        f.ub[j] = qvrx::fromClp(p.lp->getColUpper()[j]);
    }
    f.colType = p.colType;
    f.limit = p.colLimit;
    f.columns.assign(static_cast<size_t>(n), {});
    const CoinPackedMatrix *a = p.lp->matrix();
    for (int j = 0; a != nullptr && j < n && j < a->getMajorDim(); ++j)
        for (CoinBigIndex e = a->getVectorStarts()[j]; e < a->getVectorStarts()[j] + a->getVectorLengths()[j]; ++e)
            if (a->getElements()[e] != 0.0) f.columns[j].emplace_back(a->getIndices()[e], a->getElements()[e]);
    f.rowType = p.rowType;
    f.rhs = p.rhs;
    f.range = p.range;
    f.sets = p.sets;
    for (const auto &e : p.qobj) f.qobj.set(e.first.first, e.first.second, e.second * sign);
    return 0;
}

/* The LP format has no free rows: they are left out of the file. */
void dropFreeRows(const qvrx::Call &c, qvrx::FileModel &f)
{
    std::vector<int> drop;
    for (size_t i = 0; i < f.rowType.size(); ++i)
        if (f.rowType[i] == 'N') drop.push_back(static_cast<int>(i));
    if (drop.empty()) return;
    qvrx::print(&c.p, 3, 6, "%zu free rows are left out of the LP file.", drop.size());
    const std::vector<int> newIndex = qvrx::renumbering(static_cast<int>(f.rowType.size()), drop);
    qvrx::keepEntries(f.rowType, newIndex);
    qvrx::keepEntries(f.rhs, newIndex);
    qvrx::keepEntries(f.range, newIndex);
    qvrx::keepEntries(f.rowNames, newIndex);
    for (auto &col : f.columns) {
        size_t next = 0;
        for (const auto &e : col)
            if (newIndex[static_cast<size_t>(e.first)] >= 0) col[next++] = {newIndex[static_cast<size_t>(e.first)], e.second};
        col.resize(next);
    }
}

} // namespace

namespace qvrx {

/* The problem as an MPS text, for the save file. */
int problemText(const Call &c, std::ostream &out)
{
    FileModel f;
    if (int rc = prepare(c, false, f, false)) return rc;
    writeMps(out, f);
    return 0;
}

} // namespace qvrx

extern "C" {

int QVRXreadprob(QVRXprob prob, const char *filename, const char *flags)
{
    return qvrx::change(prob, "QVRXreadprob", [&](const qvrx::Call &c) {
        if (filename == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "no file name");
        const bool lp = flags != nullptr && std::strchr(flags, 'l') != nullptr;
        const std::string path = resolve(filename, lp ? ".lp" : ".mps");
        const char *kind = lp ? "LP" : "MPS";
        std::ifstream in(path, std::ios::binary);
        if (!exists(path) || !in) return c.fail(QVRX_ERR_FILE, "cannot read the %s file \"%s\"", kind, path.c_str());
        qvrx::FileModel f;
        const qvrx::ReadError e = lp ? qvrx::readLp(in, f) : qvrx::readMps(in, f);
        if (!e.empty()) return c.fail(QVRX_ERR_FILE, "the %s file \"%s\": %s", kind, path.c_str(), e.c_str());
        if (int rc = qvrx::installModel(c, f)) return rc;
        qvrx::print(prob, 1, 4, "Problem \"%s\" read from %s: %d rows, %d columns, %zu sets", c.p.name.c_str(),
                    path.c_str(), c.rows(), c.cols(), c.p.sets.size());
        qvrx::flush(prob);
        return 0;
    });
}

int QVRXwriteprob(QVRXprob prob, const char *filename, const char *flags)
{
    return qvrx::run(prob, "QVRXwriteprob", [&](const qvrx::Call &c) {
        if (filename == nullptr || filename[0] == '\0') return c.fail(QVRX_ERR_ARGUMENT, "no file name");
        std::unique_lock<std::recursive_mutex> whole;
        if (int rc = qvrx::lockForWholeRead(c, c.p, whole)) return rc;
        const bool lp = flags != nullptr && std::strchr(flags, 'l') != nullptr;
        qvrx::FileModel f;
        if (int rc = prepare(c, lp, f, true)) return rc;
        std::ostringstream text;
        if (lp) {
            dropFreeRows(c, f);
            qvrx::writeLp(text, f);
        } else {
            /* Readers of the fixed layout (CoinUtils', so the clp and cbc
             * programs) split the lines by columns unless the NAME line
             * ends in FREE after a name: a problem without a name the
             * file can hold (one read from an LP file that has none) is
             * written under the default name. */
            if (!qvrx::mpsName(f.name)) {
                if (f.name.empty())
                    qvrx::print(prob, 3, 3, "The problem has no name: the MPS file names it noname.");
                else
                    qvrx::print(prob, 3, 3, "The MPS file cannot hold the problem's name \"%s\": it is written as noname.",
                                f.name.c_str());
                f.name = "noname";
            }
            qvrx::writeMps(text, f);
        }
        /* The file named, and nothing else, is written. */
        std::ofstream out(filename, std::ios::binary | std::ios::trunc);
        out << text.str();
        out.close();
        if (!out) return c.fail(QVRX_ERR_FILE, "cannot write the %s file \"%s\"", lp ? "LP" : "MPS", filename);
        qvrx::print(prob, 1, 5, "Problem \"%s\" written to %s", c.p.name.c_str(), filename);
        qvrx::flush(prob);
        return 0;
    });
}

} /* extern "C" */
