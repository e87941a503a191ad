/*
 * qvrxDirectives.cpp -- what a caller hands the MIP search about columns
 * and rows beyond the model itself: branching directives (priority,
 * preferred direction, pseudo costs), with their file; delayed rows, model
 * cuts and the rows and columns presolve must keep. This library keeps
 * them with the problem (renumbered when rows or columns are deleted) and
 * hands them back; its own search does not act on them.
 *
 * The directive file has one directive per line: the column's name, its
 * priority, its direction (U up, D down, N none) and its up and down
 * pseudo costs, separated by blanks; lines starting with '*' are comments.
 */
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "problem/qvrxProblem.h"
#include "store/qvrxStore.h"

namespace {

// Accepts just these three upper-case letters; a lower-case 'u' is refused. The array loader and
// the file reader share this test, so both take the same set.
bool validDirection(char d)
{
    return d == 'U' || d == 'D' || d == 'N';
}

/* Sets the directive of column col, adding one when it has none. */
qvrx::Directive &directiveOf(std::vector<qvrx::Directive> &dirs, int col)
{
    // A linear scan keeps the list in the order in which columns first appear and holds one entry
    // per column. Each lookup costs time proportional to the list, so loading many columns grows
    // quadratically.
    for (qvrx::Directive &d : dirs)
        if (d.col == col) return d;
    // The returned reference points into the vector, and the next push_back may move its storage.
    // Callers must finish with it before they call this function again.
    dirs.push_back(qvrx::Directive());
    dirs.back().col = col;
    return dirs.back();
}

// Replaces the whole directive list. The new list is built aside and moved in at the end, so a
// refusal halfway leaves the old one in place. When a column is repeated, the later entry
// overwrites the earlier one in its first place: columns {3, 5, 3} with priorities {10, 20, 30}
// give column 3 priority 30, then column 5 priority 20.
int loadDirs(const qvrx::Call &c, int ndirs, const int colind[], const int priority[], const char branchdir[],
             const double uppseudo[], const double downpseudo[])
{
    if (ndirs < 0) return c.fail(QVRX_ERR_ARGUMENT, "the number of directives is negative");
    if (int rc = c.checkCols(ndirs, colind)) return rc;
    std::vector<qvrx::Directive> dirs;
    for (int k = 0; k < ndirs; ++k) {
        qvrx::Directive &d = directiveOf(dirs, colind[k]);
        // Each attribute array may be NULL on its own; the field then keeps the value a fresh
        // Directive starts with.
        if (priority != nullptr) d.priority = priority[k];
        if (branchdir != nullptr) {
            if (!validDirection(branchdir[k]))
                return c.fail(QVRX_ERR_ARGUMENT, "directive %d: direction '%c' is not U, D or N", k, branchdir[k]);
            d.dir = branchdir[k];
        }
        if (uppseudo != nullptr) d.up = uppseudo[k];
        if (downpseudo != nullptr) d.down = downpseudo[k];
        // Tested once both costs are in place. Infinite costs pass; only NaN is refused.
        if (std::isnan(d.up) || std::isnan(d.down))
            return c.fail(QVRX_ERR_ARGUMENT, "directive %d: a pseudo cost is NaN", k);
    }
    c.p.dirs = std::move(dirs);
    return 0;
}

/* A sorted set of row (or column) indices, checked. */
int indexSet(const qvrx::Call &c, int n, const int idx[], bool rows, std::vector<int> &out)
{
    // Callers get their output changed only after both checks have passed, so a refused list
    // leaves out as it was.
    if (n < 0) return c.fail(QVRX_ERR_ARGUMENT, "the count is negative");
    if (int rc = rows ? c.checkRows(n, idx) : c.checkCols(n, idx)) return rc;
    out = qvrx::sortedUnique(n, idx);
    return 0;
}

std::string columnName(const qvrx_problem &p, int j)
{
    return p.colNames.nameOr(static_cast<size_t>(j), 'C');
}

// Applies a deletion to an index set. newIndex maps each old index to its new one, with a negative
// value for a deleted entry. With newIndex {0, -1, 1, 2, -1}, the set {1, 3, 4} becomes {2}: 1 and
// 4 are gone and 3 moved to 2. Order is kept, so a sorted set stays sorted as long as survivors
// keep their relative order.
void renumberSet(std::vector<int> &set, const std::vector<int> &newIndex)
{
    std::vector<int> kept;
    for (int i : set)
        if (i >= 0 && static_cast<size_t>(i) < newIndex.size() && newIndex[static_cast<size_t>(i)] >= 0)
            kept.push_back(newIndex[static_cast<size_t>(i)]);
    set = std::move(kept);
}

} // namespace

namespace qvrx {

// A stored row set left out here would go on naming rows by their old numbers after a deletion.
// newIndex must be indexed by the row numbers from before it.
void renumberRowSets(qvrx_problem &p, const std::vector<int> &newIndex)
{
    renumberSet(p.delayedRows, newIndex);
    renumberSet(p.modelCuts, newIndex);
    renumberSet(p.secureRows, newIndex);
}

// Does for columns what renumberRowSets does for rows. A directive goes away with its column, and
// the surviving directives keep their relative order.
void renumberColumnSets(qvrx_problem &p, const std::vector<int> &newIndex)
{
    renumberSet(p.secureCols, newIndex);
    std::vector<Directive> kept;
    for (Directive &d : p.dirs)
        if (static_cast<size_t>(d.col) < newIndex.size() && newIndex[static_cast<size_t>(d.col)] >= 0) {
            // Changed in place and then copied; the old list is replaced just below, so the
            // half-renumbered entries are not seen by anyone.
            d.col = newIndex[static_cast<size_t>(d.col)];
            kept.push_back(d);
        }
    p.dirs = std::move(kept);
}

} // namespace qvrx

extern "C" {

int QVRXloaddirs(QVRXprob prob, int ndirs, const int colind[], const int priority[], const char branchdir[],
                 const double uppseudo[], const double downpseudo[])
{
    return qvrx::change(prob, "QVRXloaddirs", [&](const qvrx::Call &c) {
        return loadDirs(c, ndirs, colind, priority, branchdir, uppseudo, downpseudo);
    });
}

int QVRXloadpresolvedirs(QVRXprob prob, int ndirs, const int colind[], const int priority[], const char branchdir[],
                         const double uppseudo[], const double downpseudo[])
{
    /* No problem stays presolved between calls: its columns are the
     * problem's own. */
    return qvrx::change(prob, "QVRXloadpresolvedirs", [&](const qvrx::Call &c) {
        return loadDirs(c, ndirs, colind, priority, branchdir, uppseudo, downpseudo);
    });
}

// No array size is passed in, so a caller can first ask with NULL arrays for the count and then
// size the arrays by it. Entries come in list order, which need not be column order.
int QVRXgetdirs(QVRXprob prob, int *p_ndirs, int colind[], int priority[], char branchdir[], double uppseudo[],
                double downpseudo[])
{
    return qvrx::run(prob, "QVRXgetdirs", [&](const qvrx::Call &c) {
        const std::vector<qvrx::Directive> &dirs = c.p.dirs;
        for (size_t k = 0; k < dirs.size(); ++k) {
            if (colind != nullptr) colind[k] = dirs[k].col;
            if (priority != nullptr) priority[k] = dirs[k].priority;
            if (branchdir != nullptr) branchdir[k] = dirs[k].dir;
            if (uppseudo != nullptr) uppseudo[k] = dirs[k].up;
            if (downpseudo != nullptr) downpseudo[k] = dirs[k].down;
        }
        if (p_ndirs != nullptr) *p_ndirs = static_cast<int>(dirs.size());
        return 0;
    });
}

int QVRXloadbranchdirs(QVRXprob prob, int ncols, const int colind[], const int dir[])
{
    /* The preferred direction of each column (above 0 up, below 0 down, 0 or
     * no array none), kept beside the other directives. */
    return qvrx::change(prob, "QVRXloadbranchdirs", [&](const qvrx::Call &c) {
        if (ncols < 0) return c.fail(QVRX_ERR_ARGUMENT, "the number of columns is negative");
        if (int rc = c.checkCols(ncols, colind)) return rc;
        // Starts from a copy of the present list, unlike QVRXloaddirs. Columns not named keep
        // their directives, and named ones keep their priority and pseudo costs.
        std::vector<qvrx::Directive> dirs = c.p.dirs;
        for (int k = 0; k < ncols; ++k) {
            // Only the sign counts: {5, -2, 0} gives U, D, N.
            const int d = dir != nullptr ? dir[k] : 0;
            directiveOf(dirs, colind[k]).dir = d > 0 ? 'U' : d < 0 ? 'D' : 'N';
        }
        c.p.dirs = std::move(dirs);
        return 0;
    });
}

int QVRXreaddirs(QVRXprob prob, const char *filename)
{
    return qvrx::change(prob, "QVRXreaddirs", [&](const qvrx::Call &c) {
        if (filename == nullptr || filename[0] == '\0') return c.fail(QVRX_ERR_ARGUMENT, "no file name");
        std::ifstream f(filename);
        if (!f) return c.fail(QVRX_ERR_FILE, "cannot open %s", filename);
        std::vector<qvrx::Directive> dirs;
        std::string line;
        // Counts every line, comments and blank ones included, so that the number in a message is
        // the line's place in the file.
        for (int number = 1; std::getline(f, line); ++number) {
            std::istringstream in(line);
            std::string name, dir, extra;
            // A blank line yields no first word and is skipped. Leading blanks are passed over, so
            // an indented '*' starts a comment too.
            if (!(in >> name) || name[0] == '*') continue;
            qvrx::Directive d;
            // The direction is read as a word, so "UP" is refused by its length instead of leaving
            // a stray P for the next field. A sixth word on the line is an error as well. "x1 10 U
            // 0.5 2" passes.
            if (!(in >> d.priority >> dir >> d.up >> d.down) || dir.size() != 1 || !validDirection(dir[0]) ||
                (in >> extra) || std::isnan(d.up) || std::isnan(d.down))
                return c.fail(QVRX_ERR_FILE, "%s line %d: expected a column name, a priority, U, D or N and two "
                                             "pseudo costs",
                              filename, number);
            d.dir = dir[0];
            int col = -1;
            // The result is judged by col, which starts at -1, and not by the return code.
            QVRXgetindex(&c.p, QVRX_NAMES_COLUMNS, name.c_str(), &col);
            if (col < 0) return c.fail(QVRX_ERR_FILE, "%s line %d: no column is named %s", filename, number, name.c_str());
            d.col = col;
            // Replaces the entire entry, so when a column appears on two lines the later line
            // wins.
            directiveOf(dirs, col) = d;
        }
        // getline stops both at the end of the file and on a read error; bad() tells them apart,
        // so a partly read file does not replace the list.
        if (f.bad()) return c.fail(QVRX_ERR_FILE, "reading %s failed", filename);
        c.p.dirs = std::move(dirs);
        return 0;
    });
}

int QVRXwritedirs(QVRXprob prob, const char *filename)
{
    return qvrx::run(prob, "QVRXwritedirs", [&](const qvrx::Call &c) {
        if (filename == nullptr || filename[0] == '\0') return c.fail(QVRX_ERR_ARGUMENT, "no file name");
        std::ofstream f(filename);
        if (!f) return c.fail(QVRX_ERR_FILE, "cannot open %s for writing", filename);
        f << "* Directives of " << c.p.name << ": column priority direction up-pseudo-cost down-pseudo-cost\n";
        char costs[80];
        for (const qvrx::Directive &d : c.p.dirs) {
            // Seventeen significant digits are enough for a double to be read back unchanged. Each
            // number takes at most 24 characters, so the pair needs 50 with the blank and the
            // terminator.
            std::snprintf(costs, sizeof costs, "%.17g %.17g", d.up, d.down);
            f << columnName(c.p, d.col) << ' ' << d.priority << ' ' << d.dir << ' ' << costs << '\n';
        }
        // Closing flushes the buffered text, so a failure such as a full disk shows in the stream
        // state tested next.
        f.close();
        if (!f) return c.fail(QVRX_ERR_FILE, "writing %s failed", filename);
        return 0;
    });
}

// Replaces the earlier set instead of adding to it. The order and repeats of the caller's list are
// lost: {4, 1, 4} is stored as {1, 4}.
int QVRXloaddelayedrows(QVRXprob prob, int nrows, const int rowind[])
{
    return qvrx::change(prob, "QVRXloaddelayedrows", [&](const qvrx::Call &c) {
        std::vector<int> rows;
        if (int rc = indexSet(c, nrows, rowind, true, rows)) return rc;
        c.p.delayedRows = std::move(rows);
        return 0;
    });
}

// Replaces the earlier set as well. Nothing here compares it with the delayed rows, so a row may
// stand in both.
int QVRXloadmodelcuts(QVRXprob prob, int nrows, const int rowind[])
{
    return qvrx::change(prob, "QVRXloadmodelcuts", [&](const qvrx::Call &c) {
        std::vector<int> rows;
        if (int rc = indexSet(c, nrows, rowind, true, rows)) return rc;
        c.p.modelCuts = std::move(rows);
        return 0;
    });
}

int QVRXloadsecurevecs(QVRXprob prob, int nrows, int ncols, const int rowind[], const int colind[])
{
    /* A count of -1 (or a NULL array) leaves that kind as it was. */
    return qvrx::change(prob, "QVRXloadsecurevecs", [&](const qvrx::Call &c) {
        // Works on copies and installs both at the end, so a bad column list also leaves the
        // secure rows unchanged. A count of 0 with an array given is not the same as -1: it
        // empties that kind.
        std::vector<int> rows = c.p.secureRows, cols = c.p.secureCols;
        if (nrows >= 0 && rowind != nullptr)
            if (int rc = indexSet(c, nrows, rowind, true, rows)) return rc;
        if (ncols >= 0 && colind != nullptr)
            if (int rc = indexSet(c, ncols, colind, false, cols)) return rc;
        c.p.secureRows = std::move(rows);
        c.p.secureCols = std::move(cols);
        return 0;
    });
}

} /* extern "C" */
