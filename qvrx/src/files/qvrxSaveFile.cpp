/*
 * qvrxSaveFile.cpp -- the problem's state saved to a file and restored from
 * it: the problem (as an MPS text), its own names, the objective sense,
 * every control and the basis. QVRXsave writes "<problem name>.svf",
 * QVRXsaveas the file named; QVRXrestore reads "<probname>.svf" (the
 * problem's own name when probname is empty). What the MPS text cannot
 * hold (indicators, quadratic rows, further objectives, partially integer
 * columns) is refused on saving; solutions are not saved.
 *
 * Layout: "QVRXSAVE 1", "SENSE s", "CONTROLS n" with n lines "i d len
 * text", "NAMES kind n" with n lines "len name" for rows, columns and
 * sets, "BASIS m n" with the Clp statuses of the rows then the columns,
 * "MPS bytes" followed by that many bytes, "END".
 */
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "files/qvrxFileModel.h"
#include "problem/qvrxMessages.h"
#include "problem/qvrxProblem.h"
#include "store/qvrxStore.h"

namespace qvrx {

// The byte count in front lets the text hold blanks and line breaks without any escaping: "my row"
// becomes "6 my row", and an empty string becomes "0 " and the line end.
void writeText(std::ostream &out, const std::string &s)
{
    out << s.size() << ' ' << s << '\n';
}

// Reverses writeText. The length is compared with limit before s is sized, so a broken count fails
// here instead of asking for a huge allocation. On false, s may hold part of the text.
bool readText(std::istream &in, std::string &s, size_t limit)
{
    size_t len = 0;
    // The extraction skips blanks before the number, but get() takes exactly one separator, so a
    // text that starts with blanks keeps them.
    if (!(in >> len) || in.get() != ' ' || len > limit) return false;
    s.assign(len, '\0');
    // The line end after the counted bytes confirms that the length matched the text; a count that
    // is too small or too large normally fails here.
    return (len == 0 || in.read(&s[0], static_cast<std::streamsize>(len))) && in.get() == '\n';
}

// The extraction skips blanks and line ends first, so callers need not consume the end of the
// previous line. A stream at its end gives false.
bool expect(std::istream &in, const char *word)
{
    std::string w;
    return in >> w && w == word;
}

} // namespace qvrx

namespace {

using qvrx::expect;
using qvrx::writeText;

// Applies a limit of 1048576 bytes to a control's text or a name. The qualified call picks the
// three-argument version in qvrx.
bool readText(std::istream &in, std::string &s)
{
    return qvrx::readText(in, s, 1u << 20);
}

} // namespace

namespace qvrx {

// Writes the sections in the order parse reads them, so a change here needs the same change there.
// The MPS text is made first: a problem it cannot hold returns its error before out receives
// anything.
int saveText(const Call &c, std::ostream &out)
{
    qvrx_problem &p = c.p;
    std::ostringstream mps;
    if (int rc = qvrx::problemText(c, mps)) return rc;
    // Seventeen significant digits are enough for a double to come back from strtod with the same
    // value.
    out.precision(17);
    out << "QVRXSAVE 1\nSENSE " << p.objSense << "\nCONTROLS " << p.controls.size() << "\n";
    for (const qvrx::ControlValue &v : p.controls) {
        out << v.i << ' ' << v.d << ' ';
        writeText(out, v.s);
    }
    const qvrx::NameTable *tables[] = {&p.rowNames, &p.colNames, &p.setNames};
    // The counts come from the problem, not from the name tables, because a table can be shorter
    // than the rows, columns or sets it names.
    const size_t counts[] = {static_cast<size_t>(c.rows()), static_cast<size_t>(c.cols()), p.sets.size()};
    for (int k = 0; k < 3; ++k) {
        out << "NAMES " << k + 1 << ' ' << counts[k] << '\n';
        // An entry beyond the table is written as an empty name. With 3 rows and 1 name there are
        // still 3 lines, which keeps the count equal to the row count that restoreText demands.
        for (size_t e = 0; e < counts[k]; ++e) writeText(out, e < tables[k]->names.size() ? tables[k]->names[e] : "");
    }
    const ClpSimplex &lp = *p.lp;
    out << "BASIS " << c.rows() << ' ' << c.cols() << '\n';
    // These are Clp's own status numbers, not the QVRX_BASIS_ codes of the basis file; the two
    // must not be mixed.
    for (int i = 0; i < c.rows(); ++i) out << static_cast<int>(lp.getRowStatus(i)) << (i + 1 < c.rows() ? " " : "");
    out << '\n';
    for (int j = 0; j < c.cols(); ++j) out << static_cast<int>(lp.getColumnStatus(j)) << (j + 1 < c.cols() ? " " : "");
    out << '\n';
    const std::string text = mps.str();
    // The reader takes exactly this many bytes, so the MPS text may contain anything, even a line
    // "END".
    out << "MPS " << text.size() << '\n' << text << "END\n";
    return 0;
}

} // namespace qvrx

namespace {

// The whole text is built in memory before the file is opened, so a problem that is refused leaves
// an earlier save file as it was.
int save(const qvrx::Call &c, const std::string &path)
{
    std::unique_lock<std::recursive_mutex> whole;
    if (int rc = qvrx::lockForWholeRead(c, c.p, whole)) return rc;
    std::ostringstream out;
    if (int rc = qvrx::saveText(c, out)) return rc;
    // Binary mode keeps line ends unchanged; otherwise the byte count of the MPS part could be
    // wrong on platforms that translate them.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << out.str();
    file.close();
    // Tested after close, so that a failure to open, to write or to flush the last bytes is
    // reported.
    if (!file) return c.fail(QVRX_ERR_FILE, "cannot write the save file \"%s\"", path.c_str());
    qvrx::print(&c.p, 1, 7, "Problem \"%s\" saved to %s", c.p.name.c_str(), path.c_str());
    qvrx::flush(&c.p);
    return 0;
}

// Holds what parse read until restoreText has checked it; names[0], [1] and [2] are those of rows,
// columns and sets.
struct Saved {
    int sense = 1;
    std::vector<qvrx::ControlValue> controls;
    std::vector<std::string> names[3];
    std::vector<int> rowStatus, colStatus;
    std::string mps;
};

// Stops at the first thing out of place and may leave s half filled. Counts are bounded before
// they size a vector. Whether the parts agree with each other is left to restoreText.
bool parse(std::istream &in, Saved &s)
{
    std::string version;
    size_t n = 0;
    if (!expect(in, "QVRXSAVE") || !(in >> version) || version != "1") return false;
    if (!expect(in, "SENSE") || !(in >> s.sense) || (s.sense != 1 && s.sense != -1)) return false;
    if (!expect(in, "CONTROLS") || !(in >> n) || n > 100000) return false;
    s.controls.resize(n);
    for (qvrx::ControlValue &v : s.controls) {
        std::string d;
        if (!(in >> v.i >> d)) return false;
        char *end = nullptr;
        // Read as a word and converted by strtod, which also takes "inf". The end must be the
        // word's end, so "1.5x" is refused.
        v.d = std::strtod(d.c_str(), &end);
        if (end != d.c_str() + d.size() || !readText(in, v.s)) return false;
    }
    for (int k = 0; k < 3; ++k) {
        int kind = 0;
        if (!expect(in, "NAMES") || !(in >> kind >> n) || kind != k + 1 || n > (1u << 28)) return false;
        s.names[k].resize(n);
        for (std::string &name : s.names[k])
            if (!readText(in, name)) return false;
    }
    size_t m = 0;
    if (!expect(in, "BASIS") || !(in >> m >> n) || m > (1u << 28) || n > (1u << 28)) return false;
    s.rowStatus.resize(m);
    s.colStatus.resize(n);
    for (int &v : s.rowStatus)
        if (!(in >> v) || v < 0 || v > 5) return false;
    for (int &v : s.colStatus)
        if (!(in >> v) || v < 0 || v > 5) return false;
    size_t bytes = 0;
    // Exactly one line end is consumed, so the next byte is the first of the MPS text.
    if (!expect(in, "MPS") || !(in >> bytes) || in.get() != '\n' || bytes > (size_t(1) << 34)) return false;
    s.mps.assign(bytes, '\0');
    if (bytes > 0 && !in.read(&s.mps[0], static_cast<std::streamsize>(bytes))) return false;
    return expect(in, "END");
}

} // namespace

namespace qvrx {

// Counterpart of saveText. With controls false the problem keeps its own control values, though
// their number must still match; path serves the messages.
int restoreText(const Call &c, std::istream &file, const std::string &path, bool controls)
{
    qvrx_problem &p = c.p;
    Saved s;
    if (!parse(file, s)) return c.fail(QVRX_ERR_FILE, "\"%s\" is not a save file of this library", path.c_str());
    if (s.controls.size() != p.controls.size())
        return c.fail(QVRX_ERR_FILE, "\"%s\" holds %zu controls where this library has %zu", path.c_str(),
                      s.controls.size(), p.controls.size());
    /* Everything is checked against the text before the problem changes. */
    qvrx::FileModel f;
    std::istringstream mps(s.mps);
    const qvrx::ReadError e = qvrx::readMps(mps, f);
    if (!e.empty()) return c.fail(QVRX_ERR_FILE, "the problem in \"%s\": %s", path.c_str(), e.c_str());
    const size_t m = f.rowNames.size(), n = f.colNames.size();
    // The loops below index the name tables and Clp's rows and columns by these sizes, so a
    // surplus entry would address something that does not exist.
    if (s.rowStatus.size() != m || s.colStatus.size() != n || s.names[0].size() != m || s.names[1].size() != n ||
        s.names[2].size() != f.sets.size())
        return c.fail(QVRX_ERR_FILE, "the parts of \"%s\" do not agree", path.c_str());
    // The first change to the problem. Names, sense and statuses follow because they apply to the
    // model installed here.
    if (int rc = qvrx::installModel(c, f)) return rc;
    qvrx::NameTable *tables[] = {&p.rowNames, &p.colNames, &p.setNames};
    for (int k = 0; k < 3; ++k)
        for (size_t e = 0; e < s.names[k].size(); ++e) tables[k]->set(static_cast<int>(e), s.names[k][e]);
    if (s.sense < 0) {
        /* The text holds a maximisation as the minimisation of its negation. */
        ClpSimplex &lp = *p.lp;
        // Linear, quadratic and constant parts must change sign together: maximising 3x was saved
        // as minimising -3x, and the negation gives 3 back.
        for (int j = 0; j < c.cols(); ++j) lp.setObjectiveCoefficient(j, -lp.getObjCoefficients()[j]);
        for (auto &e : p.qobj) e.second = -e.second;
        // Clp holds its own copy of the quadratic terms, so the negated ones have to be loaded
        // again.
        if (!p.qobj.empty()) qvrx::loadQuadraticObjective(lp, p.qobj);
        p.objStored = -p.objStored;
        lp.setObjectiveOffset(p.objStored);
        p.objSense = -1;
        lp.setOptimizationDirection(-1);
    }
    if (controls) p.controls = s.controls;
    for (size_t i = 0; i < m; ++i) p.lp->setRowStatus(static_cast<int>(i), static_cast<ClpSimplex::Status>(s.rowStatus[i]));
    for (size_t j = 0; j < n; ++j) p.lp->setColumnStatus(static_cast<int>(j), static_cast<ClpSimplex::Status>(s.colStatus[j]));
    // Cleared as QVRXloadbasis does after setting statuses, since the problem now has a given
    // basis.
    p.freshLoad = false;
    return 0;
}

} // namespace qvrx

namespace {

int restore(const qvrx::Call &c, const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) return c.fail(QVRX_ERR_FILE, "cannot read the save file \"%s\"", path.c_str());
    if (int rc = qvrx::restoreText(c, file, path, true)) return rc;
    qvrx::print(&c.p, 1, 8, "Problem \"%s\" restored from %s", c.p.name.c_str(), path.c_str());
    qvrx::flush(&c.p);
    return 0;
}

} // namespace

extern "C" {

int QVRXsave(QVRXprob prob)
{
    return qvrx::run(prob, "QVRXsave", [&](const qvrx::Call &c) {
        if (c.p.name.empty()) return c.fail(QVRX_ERR_ARGUMENT, "the problem has no name to save it under");
        return save(c, c.p.name + ".svf");
    });
}

int QVRXsaveas(QVRXprob prob, const char *filename)
{
    return qvrx::run(prob, "QVRXsaveas", [&](const qvrx::Call &c) {
        if (filename == nullptr || filename[0] == '\0') return c.fail(QVRX_ERR_ARGUMENT, "no file name");
        return save(c, filename);
    });
}

// The extension is added to whatever name is given: "plan" reads "plan.svf". A file written by
// QVRXsaveas is therefore reachable here when its name ends in ".svf". The last parameter is
// ignored.
int QVRXrestore(QVRXprob prob, const char *probname, const char *)
{
    return qvrx::change(prob, "QVRXrestore", [&](const qvrx::Call &c) {
        const std::string name = probname != nullptr && probname[0] != '\0' ? probname : c.p.name;
        if (name.empty()) return c.fail(QVRX_ERR_ARGUMENT, "no problem name to restore");
        return restore(c, name + ".svf");
    });
}

} /* extern "C" */
