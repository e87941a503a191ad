/*
 * qvrxFiles.cpp -- problem files: MPS through CoinUtils' CoinMpsIO and LP
 * through CoinLpIO, with names, bounds, column types, ranges, sets and
 * (MPS only) the quadratic objective. What a format cannot hold is refused
 * on writing rather than silently dropped.
 *
 * The LP writer splits a range row into "name" (<= rhs) and "name_low"
 * (>= rhs - range); the reader joins such a pair back into one range row,
 * so that a problem keeps its rows through a file. Free rows ('N') are
 * written to MPS files, whose readers drop them (CoinMpsIO does), and left
 * out of LP files, which cannot state them. An LP file orders its columns
 * by their first appearance, so a problem read from one may have its
 * columns in another order than the problem that wrote it.
 */
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "CoinLpIO.hpp"
#include "CoinMpsIO.hpp"
#include "CoinPackedMatrix.hpp"
#include "qvrxInternal.h"

namespace {

/* A problem as a file gives it, before it replaces the problem's data. */
struct FileModel {
    std::string name;
    CoinPackedMatrix matrix; /* column-ordered */
    std::vector<double> lb, ub, obj;
    std::vector<char> rowType, colType;
    std::vector<double> rhs, range, limit;
    std::vector<std::string> rowNames, colNames;
    double objStored = 0.0;
    std::vector<qvrx::SosSet> sets;
    std::vector<std::pair<std::pair<int, int>, double>> qobj;
};

bool exists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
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

void takeSets(FileModel &f, int numberSets, CoinSet **sets)
{
    for (int s = 0; s < numberSets; ++s) {
        qvrx::SosSet set;
        set.type = sets[s]->setType() == 2 ? '2' : '1';
        const int n = sets[s]->numberEntries();
        set.cols.assign(sets[s]->which(), sets[s]->which() + n);
        set.refs.assign(sets[s]->weights(), sets[s]->weights() + n);
        f.sets.push_back(std::move(set));
    }
}

int readMps(const qvrx::Call &c, const std::string &path, FileModel &f)
{
    CoinMpsIO m;
    m.messageHandler()->setLogLevel(0);
    int numberSets = 0;
    CoinSet **sets = nullptr;
    const int errors = m.readMps(path.c_str(), "", numberSets, sets);
    struct Release {
        int n;
        CoinSet **s;
        ~Release()
        {
            for (int k = 0; k < n; ++k) delete s[k];
            delete[] s;
        }
    } release{numberSets, sets};
    if (errors < 0) return c.fail(QVRX_ERR_FILE, "cannot read the MPS file \"%s\"", path.c_str());
    if (errors > 0) return c.fail(QVRX_ERR_FILE, "the MPS file \"%s\" has %d errors", path.c_str(), errors);
    const int n = m.getNumCols(), rows = m.getNumRows();
    f.name = m.getProblemName();
    f.matrix = *m.getMatrixByCol();
    f.lb.assign(m.getColLower(), m.getColLower() + n);
    f.ub.assign(m.getColUpper(), m.getColUpper() + n);
    f.obj.assign(m.getObjCoefficients(), m.getObjCoefficients() + n);
    f.rowType.assign(m.getRowSense(), m.getRowSense() + rows);
    f.rhs.assign(m.getRightHandSide(), m.getRightHandSide() + rows);
    f.range.assign(m.getRowRange(), m.getRowRange() + rows);
    f.objStored = m.objectiveOffset();
    f.colType.assign(static_cast<size_t>(n), 'C');
    f.limit.assign(static_cast<size_t>(n), 0.0);
    for (int j = 0; j < n; ++j) {
        switch (m.isIntegerOrSemiContinuous(j)) {
        case 1: f.colType[j] = 'I'; break;
        case 2:
        case 3:
            /* x = 0 or limit <= x <= ub: the file's lower bound is the limit. */
            f.colType[j] = m.isIntegerOrSemiContinuous(j) == 2 ? 'S' : 'R';
            f.limit[j] = f.lb[j] > 0 ? f.lb[j] : 0.0;
            f.lb[j] = 0.0;
            break;
        default: break;
        }
        f.colNames.emplace_back(m.columnName(j));
    }
    for (int i = 0; i < rows; ++i) f.rowNames.emplace_back(m.rowName(i));
    takeSets(f, numberSets, sets);
    /* A quadratic objective follows the linear part, also after an ENDATA
     * (a second NAME and QUADOBJ section); without one the reader says so
     * with a negative result. */
    if (m.reader()->whichSection() != COIN_EOF_SECTION) {
        CoinBigIndex *start = nullptr;
        int *column = nullptr;
        double *element = nullptr;
        /* The attempt meets the end of most files: CoinUtils would report
         * that on stderr even at log level 0. */
        m.messageHandler()->setLogLevel(-1);
        const int rc = m.readQuadraticMps(nullptr, start, column, element, 0);
        if (rc == 0) {
            for (int j = 0; j < n; ++j)
                for (CoinBigIndex k = start[j]; k < start[j + 1]; ++k) f.qobj.push_back({{column[k], j}, element[k]});
        }
        delete[] start;
        delete[] column;
        delete[] element;
        if (rc > 0) return c.fail(QVRX_ERR_FILE, "the quadratic objective of \"%s\" has %d errors", path.c_str(), rc);
    }
    return 0;
}

/* Join each "name" (<=) and "name_low" (>=) pair with equal rows into one
 * range row: the inverse of the LP writer's split. */
void joinRanges(FileModel &f)
{
    std::vector<int> drop;
    CoinPackedMatrix byRow;
    byRow.reverseOrderedCopyOf(f.matrix);
    std::unordered_map<std::string, int> index;
    for (size_t i = 0; i < f.rowNames.size(); ++i) index.emplace(f.rowNames[i], static_cast<int>(i));
    for (size_t i = 0; i < f.rowNames.size(); ++i) {
        const std::string &low = f.rowNames[i];
        if (low.size() <= 4 || low.compare(low.size() - 4, 4, "_low") != 0 || f.rowType[i] != 'G') continue;
        auto it = index.find(low.substr(0, low.size() - 4));
        if (it == index.end() || f.rowType[it->second] != 'L') continue;
        const int up = it->second;
        if (!(byRow.getVector(up) == byRow.getVector(static_cast<int>(i)))) continue;
        if (f.rhs[i] > f.rhs[up]) continue;
        f.rowType[up] = 'R';
        f.range[up] = f.rhs[up] - f.rhs[i];
        drop.push_back(static_cast<int>(i));
    }
    if (drop.empty()) return;
    f.matrix.deleteRows(static_cast<int>(drop.size()), drop.data());
    const std::vector<int> newIndex = qvrx::renumbering(static_cast<int>(f.rowNames.size()), drop);
    qvrx::keepEntries(f.rowType, newIndex);
    qvrx::keepEntries(f.rhs, newIndex);
    qvrx::keepEntries(f.range, newIndex);
    qvrx::keepEntries(f.rowNames, newIndex);
}

int readLp(const qvrx::Call &c, const std::string &path, FileModel &f)
{
    if (!exists(path)) return c.fail(QVRX_ERR_FILE, "cannot read the LP file \"%s\"", path.c_str());
    CoinLpIO r;
    r.messageHandler()->setLogLevel(0);
    r.readLp(path.c_str());
    const int n = r.getNumCols(), rows = r.getNumRows();
    f.name = r.getProblemName();
    f.matrix = *r.getMatrixByCol();
    f.lb.assign(r.getColLower(), r.getColLower() + n);
    f.ub.assign(r.getColUpper(), r.getColUpper() + n);
    f.obj.assign(r.getObjCoefficients(), r.getObjCoefficients() + n);
    f.rowType.assign(r.getRowSense(), r.getRowSense() + rows);
    f.rhs.assign(r.getRightHandSide(), r.getRightHandSide() + rows);
    f.range.assign(r.getRowRange(), r.getRowRange() + rows);
    f.objStored = -r.objectiveOffset(); /* the LP file states the constant itself */
    f.colType.assign(static_cast<size_t>(n), 'C');
    f.limit.assign(static_cast<size_t>(n), 0.0);
    for (int j = 0; j < n; ++j) {
        if (r.isInteger(j)) f.colType[j] = 'I';
        f.colNames.emplace_back(r.columnName(j));
    }
    for (int i = 0; i < rows; ++i) f.rowNames.emplace_back(r.rowName(i));
    takeSets(f, r.numberSets(), r.setInformation());
    joinRanges(f);
    return 0;
}

int install(const qvrx::Call &c, FileModel &f)
{
    const int n = f.matrix.getNumCols(), m = f.matrix.getNumRows();
    if (!f.matrix.isColOrdered()) f.matrix.reverseOrdering();
    std::vector<int64_t> start(static_cast<size_t>(n) + 1, 0);
    std::vector<int> length(static_cast<size_t>(n), 0);
    for (int j = 0; j < n; ++j) {
        start[j] = f.matrix.getVectorStarts()[j];
        length[j] = f.matrix.getVectorLengths()[j];
    }
    std::vector<double> lb(f.lb), ub(f.ub);
    for (double &v : lb) v = qvrx::fromClp(v);
    for (double &v : ub) v = qvrx::fromClp(v);
    qvrx::LinearData d{n, m, f.rowType.data(), f.rhs.data(), f.range.data(), f.obj.data(), start.data(),
                       length.data(), f.matrix.getIndices(), f.matrix.getElements(), lb.data(), ub.data()};
    /* Set members outside the columns would be refused; check before the
     * problem changes. */
    for (const qvrx::SosSet &s : f.sets)
        for (int j : s.cols)
            if (j < 0 || j >= n) return c.fail(QVRX_ERR_FILE, "a set of the file names column %d, outside 0..%d", j, n - 1);
    if (int rc = qvrx::loadLinear(c, f.name.c_str(), d)) return rc;
    qvrx_problem &p = c.p;
    p.objStored = f.objStored;
    p.lp->setObjectiveOffset(f.objStored);
    p.colType = f.colType;
    p.colLimit = f.limit;
    for (int j = 0; j < n; ++j) p.colNames.set(j, f.colNames[j]);
    for (int i = 0; i < m; ++i) p.rowNames.set(i, f.rowNames[i]);
    p.sets = std::move(f.sets);
    p.setNames.resize(p.sets.size());
    for (const auto &e : f.qobj) qvrx::setQuad(p.qobj, e.first.first, e.first.second, e.second);
    return 0;
}

/* ---- Writing ------------------------------------------------------------- */
struct Outgoing {
    CoinPackedMatrix matrix;
    std::vector<double> lb, ub, obj, rowLo, rowUp;
    std::vector<char> integer;
    std::vector<std::string> rowNames, colNames;
    std::vector<CoinSosSet> sets;
    double constant = 0.0;
};

int prepare(const qvrx::Call &c, bool lpFormat, Outgoing &o)
{
    qvrx_problem &p = c.p;
    const int n = c.cols(), m = c.rows();
    if (!p.qrows.empty()) return c.fail(QVRX_ERR_ARGUMENT, "quadratic rows cannot be written to a file by this library");
    if (lpFormat && !p.qobj.empty()) return c.fail(QVRX_ERR_ARGUMENT, "a quadratic objective cannot be written in LP format");
    if (!p.objectives.empty()) return c.fail(QVRX_ERR_ARGUMENT, "further objectives cannot be written to a file");
    for (int i = 0; i < m; ++i)
        if (p.indicatorCol[i] >= 0) return c.fail(QVRX_ERR_ARGUMENT, "indicator rows cannot be written to a file");
    for (int j = 0; j < n; ++j)
        if (p.colType[j] == 'S' || p.colType[j] == 'R' || p.colType[j] == 'P')
            return c.fail(QVRX_ERR_ARGUMENT, "column %d of type '%c' cannot be written to a file", j, p.colType[j]);
    /* The matrix without the zeros Clp keeps in place. */
    std::vector<CoinBigIndex> starts(static_cast<size_t>(n) + 1, 0);
    std::vector<int> ind;
    std::vector<double> val;
    const CoinPackedMatrix *a = p.lp->matrix();
    for (int j = 0; j < n; ++j) {
        starts[j] = static_cast<CoinBigIndex>(ind.size());
        if (a != nullptr && j < a->getMajorDim())
            for (CoinBigIndex e = a->getVectorStarts()[j]; e < a->getVectorStarts()[j] + a->getVectorLengths()[j]; ++e)
                if (a->getElements()[e] != 0.0) {
                    ind.push_back(a->getIndices()[e]);
                    val.push_back(a->getElements()[e]);
                }
    }
    starts[n] = static_cast<CoinBigIndex>(ind.size());
    o.matrix = CoinPackedMatrix(true, m, n, starts[n], val.data(), ind.data(), starts.data(), nullptr);
    /* A maximisation is written as the minimisation of the negated objective. */
    const double sign = p.objSense;
    o.obj.assign(p.lp->getObjCoefficients(), p.lp->getObjCoefficients() + n);
    for (double &v : o.obj) v *= sign;
    o.constant = -p.objStored * sign;
    o.lb.assign(p.lp->getColLower(), p.lp->getColLower() + n);
    o.ub.assign(p.lp->getColUpper(), p.lp->getColUpper() + n);
    o.rowLo.assign(static_cast<size_t>(m), 0.0);
    o.rowUp.assign(static_cast<size_t>(m), 0.0);
    for (int i = 0; i < m; ++i) qvrx::rowBounds(p.rowType[i], p.rhs[i], p.range[i], o.rowLo[i], o.rowUp[i]);
    o.integer.assign(static_cast<size_t>(n), 0);
    for (int j = 0; j < n; ++j) o.integer[j] = p.colType[j] == 'I' || p.colType[j] == 'B' ? 1 : 0;
    for (int i = 0; i < m; ++i) {
        const std::string &own = p.rowNames.names[i];
        o.rowNames.push_back(own.empty() ? "R" + std::to_string(i + 1) : own);
    }
    for (int j = 0; j < n; ++j) {
        const std::string &own = p.colNames.names[j];
        o.colNames.push_back(own.empty() ? "C" + std::to_string(j + 1) : own);
    }
    for (const qvrx::SosSet &s : p.sets)
        o.sets.emplace_back(static_cast<int>(s.cols.size()), s.cols.data(), s.refs.data(), s.type == '2' ? 2 : 1);
    if (p.objSense < 0) qvrx::print(&p, 3, 2, "The maximisation is written as the minimisation of the negated objective.");
    return 0;
}

int writeMps(const qvrx::Call &c, const char *filename, Outgoing &o)
{
    CoinMpsIO m;
    m.messageHandler()->setLogLevel(0);
    m.setMpsData(o.matrix, COIN_DBL_MAX, o.lb.data(), o.ub.data(), o.obj.data(), o.integer.data(), o.rowLo.data(),
                 o.rowUp.data(), o.colNames, o.rowNames);
    m.setProblemName(c.p.name.c_str());
    m.setObjectiveOffset(-o.constant);
    std::unique_ptr<CoinPackedMatrix> quad;
    if (!c.p.qobj.empty()) {
        /* Column j holds the entries (i, j), i <= j, of the upper triangle. */
        std::vector<int> rows, cols;
        std::vector<double> vals;
        for (const auto &e : c.p.qobj) {
            rows.push_back(e.first.first);
            cols.push_back(e.first.second);
            vals.push_back(e.second * c.p.objSense);
        }
        quad = std::make_unique<CoinPackedMatrix>(true, rows.data(), cols.data(), vals.data(),
                                                  static_cast<CoinBigIndex>(vals.size()));
        quad->setDimensions(c.cols(), c.cols());
    }
    const int rc = m.writeMps(filename, 0, 1, 2, quad.get(), static_cast<int>(o.sets.size()),
                              o.sets.empty() ? nullptr : o.sets.data());
    if (rc != 0) return c.fail(QVRX_ERR_FILE, "cannot write the MPS file \"%s\"", filename);
    return 0;
}

/* CoinLpIO's writer can put the objective's constant and the next section
 * keyword on one line when the constant ends a full line of terms, which
 * its own reader then refuses; the keyword is moved to a line of its own. */
int startSectionsOnTheirOwnLines(const qvrx::Call &c, const char *filename)
{
    std::string text;
    {
        std::ifstream in(filename, std::ios::binary);
        if (!in) return c.fail(QVRX_ERR_FILE, "cannot read back the LP file \"%s\"", filename);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string keyword = "Subject To";
    const size_t at = text.find(keyword);
    if (at == std::string::npos || at == 0 || text[at - 1] == '\n') return 0;
    text.insert(at, "\n");
    std::ofstream out(filename, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) return c.fail(QVRX_ERR_FILE, "cannot write the LP file \"%s\"", filename);
    return 0;
}

/* The LP format has no free rows: they are left out of the file. */
void dropFreeRows(const qvrx::Call &c, Outgoing &o)
{
    std::vector<int> drop;
    for (int i = 0; i < c.rows(); ++i)
        if (c.p.rowType[i] == 'N') drop.push_back(i);
    if (drop.empty()) return;
    qvrx::print(&c.p, 3, 6, "%zu free rows are left out of the LP file.", drop.size());
    o.matrix.deleteRows(static_cast<int>(drop.size()), drop.data());
    const std::vector<int> newIndex = qvrx::renumbering(c.rows(), drop);
    qvrx::keepEntries(o.rowLo, newIndex);
    qvrx::keepEntries(o.rowUp, newIndex);
    qvrx::keepEntries(o.rowNames, newIndex);
}

int writeLp(const qvrx::Call &c, const char *filename, Outgoing &o)
{
    dropFreeRows(c, o);
    CoinLpIO w;
    w.messageHandler()->setLogLevel(0);
    w.setLpDataWithoutRowAndColNames(o.matrix, o.lb.data(), o.ub.data(), o.obj.data(), o.integer.data(),
                                     o.rowLo.data(), o.rowUp.data());
    std::vector<const char *> rn, cn;
    for (const std::string &s : o.rowNames) rn.push_back(s.c_str());
    rn.push_back("obj");
    for (const std::string &s : o.colNames) cn.push_back(s.c_str());
    /* Names the format cannot hold make the writer fall back to its own
     * (x0, x1, ... and cons0, cons1, ...). CoinLpIO's reader also fails on
     * names that start with '.', which its writer lets through, so only
     * names that start with a letter or '_' are kept. */
    auto leading = [](const std::vector<const char *> &v) {
        for (const char *s : v)
            if (!(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
        return true;
    };
    if (leading(rn) && leading(cn) && w.are_invalid_names(rn.data(), static_cast<int>(rn.size()), true) == 0 &&
        w.are_invalid_names(cn.data(), static_cast<int>(cn.size()), false) == 0)
        w.setLpDataRowAndColNames(rn.data(), cn.data());
    else {
        w.setDefaultRowNames();
        w.setDefaultColNames();
        qvrx::print(&c.p, 3, 3, "Names that the LP format cannot hold are replaced by default names.");
    }
    w.setObjectiveOffset(o.constant);
    w.setProblemName(c.p.name.c_str());
    if (!o.sets.empty()) w.loadSOS(static_cast<int>(o.sets.size()), o.sets.data());
    const int rc = w.writeLp(filename, 1e-15, 10, 15, true);
    if (rc != 0) return c.fail(QVRX_ERR_FILE, "cannot write the LP file \"%s\"", filename);
    return startSectionsOnTheirOwnLines(c, filename);
}

} // namespace

extern "C" {

int QVRXreadprob(QVRXprob prob, const char *filename, const char *flags)
{
    return qvrx::run(prob, "QVRXreadprob", [&](const qvrx::Call &c) {
        if (filename == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "no file name");
        const bool lp = flags != nullptr && std::strchr(flags, 'l') != nullptr;
        const std::string path = resolve(filename, lp ? ".lp" : ".mps");
        FileModel f;
        if (int rc = lp ? readLp(c, path, f) : readMps(c, path, f)) return rc;
        if (int rc = install(c, f)) return rc;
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
        const bool lp = flags != nullptr && std::strchr(flags, 'l') != nullptr;
        Outgoing o;
        if (int rc = prepare(c, lp, o)) return rc;
        if (int rc = lp ? writeLp(c, filename, o) : writeMps(c, filename, o)) return rc;
        qvrx::print(prob, 1, 5, "Problem \"%s\" written to %s", c.p.name.c_str(), filename);
        qvrx::flush(prob);
        return 0;
    });
}

} /* extern "C" */
