/*
 * qvrxSolutionFiles.cpp -- bases and solutions in files of this library's
 * own formats, each written to the file named (or, without a name, to
 * "<problem name>" with the kind's extension) and read back by its reader.
 *
 * - Basis (".bss"): "QVRXBASIS rows columns", then one line per row
 *   "R name status" and per column "C name status" (QVRX_BASIS_...),
 *   "END". The reader takes the statuses by position and checks the counts.
 * - Binary solution (".sol"): "QVRXSOL1", rows and columns as 64-bit
 *   integers, then x, slack, duals and reduced costs as doubles. The
 *   reader loads it as the LP solution (QVRXloadlpsol).
 * - Text solution (".slx"): "NAME name", one line " C column value" per
 *   column, "ENDATA". The reader hands the values to the next MIP search
 *   (QVRXaddmipsol); a column it does not know fails the read.
 * - Printed solution (".prt") and CSV solution (".csv"): written only.
 *
 * The solution written is the MIP incumbent when there is one, else the
 * LP solution.
 */
#include <cstring>
#include <fstream>
#include <sstream>

#include "files/qvrxFileModel.h"
#include "problem/qvrxProblem.h"

namespace {

// A given name is used as it stands, with no extension added: "out" stays "out", while NULL or ""
// for problem "plan" gives "plan.sol" when the extension is ".sol".
std::string target(const qvrx::Call &c, const char *filename, const char *extension)
{
    if (filename != nullptr && filename[0] != '\0') return filename;
    return c.p.name + extension;
}

// Callers pass the finished text, so an error while composing it never truncates an existing file.
// The stream is tested after close to include a failed flush; what names the kind of file in the
// message.
int writeFile(const qvrx::Call &c, const std::string &path, const std::string &text, const char *what)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) return c.fail(QVRX_ERR_FILE, "cannot write the %s file \"%s\"", what, path.c_str());
    return 0;
}

std::string name(qvrx::NameTable &t, int k, char prefix)
{
    return t.nameOr(static_cast<size_t>(k), prefix);
}

/* The solution to write: x, slack, duals and reduced costs. */
qvrx::Vectors solution(QVRXprob prob, const qvrx::Call &c)
{
    const size_t n = static_cast<size_t>(c.cols()), m = static_cast<size_t>(c.rows());
    qvrx::Vectors v;
    v.x.resize(n);
    v.slack.resize(m);
    // The MIP branch below fills x and slack alone, so these zeros are what the files show as
    // duals and reduced costs of an incumbent.
    v.duals.assign(m, 0.0);
    v.djs.assign(n, 0.0);
    // An incumbent whose length differs from the present column count does not fit the problem,
    // and the LP solution is taken instead.
    if (!c.p.mipX.empty() && c.p.mipX.size() == n) QVRXgetmipsol(prob, v.x.data(), v.slack.data());
    else QVRXgetlpsol(prob, v.x.data(), v.slack.data(), v.duals.data(), v.djs.data());
    return v;
}

} // namespace

namespace qvrx {

// Stops at the shorter of the column count and x, so a short x gives lines for the leading columns
// and no read past its end.
std::string slxText(const Call &c, const std::vector<double> &x)
{
    std::ostringstream out;
    out << "NAME " << c.p.name << '\n';
    for (int j = 0; j < c.cols() && static_cast<size_t>(j) < x.size(); ++j)
        out << " C " << name(c.p.colNames, j, 'C') << ' ' << numberText(x[static_cast<size_t>(j)]) << '\n';
    out << "ENDATA\n";
    return out.str();
}

} // namespace qvrx

extern "C" {

int QVRXwritebasis(QVRXprob prob, const char *filename, const char *)
{
    return qvrx::run(prob, "QVRXwritebasis", [&](const qvrx::Call &c) {
        std::vector<int> rowstat(static_cast<size_t>(c.rows())), colstat(static_cast<size_t>(c.cols()));
        // The statuses come translated from Clp's numbers to the QVRX_BASIS_ codes, the form
        // QVRXloadbasis takes back.
        if (int rc = QVRXgetbasis(prob, rowstat.data(), colstat.data())) return rc;
        std::ostringstream out;
        out << "QVRXBASIS " << c.rows() << ' ' << c.cols() << '\n';
        for (int i = 0; i < c.rows(); ++i) out << "R " << name(c.p.rowNames, i, 'R') << ' ' << rowstat[static_cast<size_t>(i)] << '\n';
        for (int j = 0; j < c.cols(); ++j) out << "C " << name(c.p.colNames, j, 'C') << ' ' << colstat[static_cast<size_t>(j)] << '\n';
        out << "END\n";
        return writeFile(c, target(c, filename, ".bss"), out.str(), "basis");
    });
}

// Collects the statuses in two arrays and loads them in one call after END was seen, so a broken
// file leaves the current basis in place. The names in the file are read past, not compared.
int QVRXreadbasis(QVRXprob prob, const char *filename, const char *)
{
    return qvrx::change(prob, "QVRXreadbasis", [&](const qvrx::Call &c) {
        const std::string path = target(c, filename, ".bss");
        std::ifstream in(path, std::ios::binary);
        if (!in) return c.fail(QVRX_ERR_FILE, "cannot read the basis file \"%s\"", path.c_str());
        std::string word;
        // No problem has -1 rows or columns, so these starting values cannot pass for real counts.
        long long m = -1, n = -1;
        if (!(in >> word >> m >> n) || word != "QVRXBASIS")
            return c.fail(QVRX_ERR_FILE, "\"%s\" is not a basis file of this library", path.c_str());
        // Checked before the counts size the arrays, which also rules out negative or huge values
        // from a broken file.
        if (m != c.rows() || n != c.cols())
            return c.fail(QVRX_ERR_FILE, "the basis in \"%s\" is for %lld rows and %lld columns", path.c_str(), m, n);
        std::vector<int> rowstat(static_cast<size_t>(m)), colstat(static_cast<size_t>(n));
        std::string kind, entry;
        // One counter runs over rows and then columns: with 2 rows and 3 columns, k = 0 and 1 fill
        // rowstat, and k = 2 to 4 fill colstat[0] to colstat[2].
        for (long long k = 0; k < m + n; ++k) {
            int status = -1;
            if (!(in >> kind >> entry >> status) || kind != (k < m ? "R" : "C"))
                return c.fail(QVRX_ERR_FILE, "entry %lld of the basis file \"%s\" is broken", k + 1, path.c_str());
            (k < m ? rowstat[static_cast<size_t>(k)] : colstat[static_cast<size_t>(k - m)]) = status;
        }
        if (!(in >> word) || word != "END") return c.fail(QVRX_ERR_FILE, "the basis file \"%s\" has no END", path.c_str());
        // The range of the statuses is not tested in this reader; QVRXloadbasis refuses values
        // outside 0..3 before it sets one.
        return QVRXloadbasis(prob, rowstat.data(), colstat.data());
    });
}

// The file has 8 + 16 + 8 * (2 * rows + 2 * columns) bytes: 104 for 2 rows and 3 columns. Numbers
// are stored as they lie in memory, so a reader needs the same byte order.
int QVRXwritebinsol(QVRXprob prob, const char *filename, const char *)
{
    return qvrx::run(prob, "QVRXwritebinsol", [&](const qvrx::Call &c) {
        const qvrx::Vectors v = solution(prob, c);
        // Eight characters go into the file, without a terminating zero; QVRXreadbinsol compares
        // exactly eight.
        std::string text = "QVRXSOL1";
        const int64_t counts[2] = {c.rows(), c.cols()};
        text.append(reinterpret_cast<const char *>(counts), sizeof counts);
        for (const std::vector<double> *part : {&v.x, &v.slack, &v.duals, &v.djs})
            text.append(reinterpret_cast<const char *>(part->data()), part->size() * sizeof(double));
        return writeFile(c, target(c, filename, ".sol"), text, "solution");
    });
}

int QVRXreadbinsol(QVRXprob prob, const char *filename, const char *)
{
    return qvrx::change(prob, "QVRXreadbinsol", [&](const qvrx::Call &c) {
        const std::string path = target(c, filename, ".sol");
        std::ifstream in(path, std::ios::binary);
        char magic[8] = {0};
        int64_t counts[2] = {-1, -1};
        // The conditions run in order: the counts are read once the file has opened and its first
        // eight bytes match.
        if (!in || !in.read(magic, 8) || std::memcmp(magic, "QVRXSOL1", 8) != 0 ||
            !in.read(reinterpret_cast<char *>(counts), sizeof counts))
            return c.fail(QVRX_ERR_FILE, "\"%s\" is not a solution file of this library", path.c_str());
        // Comparing with the problem first means that the vectors below are sized by counts known
        // to be right, not by whatever the file holds.
        if (counts[0] != c.rows() || counts[1] != c.cols())
            return c.fail(QVRX_ERR_FILE, "the solution in \"%s\" is for %lld rows and %lld columns", path.c_str(),
                          static_cast<long long>(counts[0]), static_cast<long long>(counts[1]));
        const size_t m = static_cast<size_t>(counts[0]), n = static_cast<size_t>(counts[1]);
        std::vector<double> x(n), slack(m), duals(m), djs(n);
        // The order x, slack, duals, reduced costs must stay that of QVRXwritebinsol, as nothing
        // in the file marks the parts. Empty parts are skipped: a problem without rows has no
        // slacks or duals to read.
        for (std::vector<double> *part : {&x, &slack, &duals, &djs})
            if (!part->empty() && !in.read(reinterpret_cast<char *>(part->data()), static_cast<std::streamsize>(part->size() * sizeof(double))))
                return c.fail(QVRX_ERR_FILE, "the solution file \"%s\" is cut short", path.c_str());
        int status = 0;
        return QVRXloadlpsol(prob, x.data(), slack.data(), duals.data(), djs.data(), &status);
    });
}

int QVRXwriteslxsol(QVRXprob prob, const char *filename, const char *)
{
    return qvrx::run(prob, "QVRXwriteslxsol", [&](const qvrx::Call &c) {
        const qvrx::Vectors v = solution(prob, c);
        return writeFile(c, target(c, filename, ".slx"), qvrx::slxText(c, v.x), "solution");
    });
}

// Gathers column indices and values first and calls QVRXaddmipsol once, after ENDATA, so a broken
// or cut file adds nothing. Columns absent from the file are simply not passed on.
int QVRXreadslxsol(QVRXprob prob, const char *filename, const char *)
{
    return qvrx::change(prob, "QVRXreadslxsol", [&](const qvrx::Call &c) {
        const std::string path = target(c, filename, ".slx");
        std::ifstream in(path, std::ios::binary);
        if (!in) return c.fail(QVRX_ERR_FILE, "cannot read the solution file \"%s\"", path.c_str());
        std::string line, solName;
        std::vector<int> cols;
        std::vector<double> values;
        bool ended = false;
        int lineNo = 0;
        while (std::getline(in, line)) {
            // Blank lines are counted too, so the number in a message is the line's position in
            // the file.
            ++lineNo;
            std::istringstream fields(line);
            std::string kind, col, value;
            if (!(fields >> kind)) continue;
            if (kind == "NAME") {
                // Takes the rest of the line, so "NAME my plan" gives the solution name "my plan".
                std::getline(fields >> std::ws, solName);
                continue;
            }
            if (kind == "ENDATA") {
                ended = true;
                // Whatever follows ENDATA is not read.
                break;
            }
            double v = 0.0;
            // The value is read as a word and must be accepted by parseNumber; a missing field or
            // another line kind ends the read with the same message.
            if (kind != "C" || !(fields >> col >> value) || !qvrx::parseNumber(value, v))
                return c.fail(QVRX_ERR_FILE, "line %d of \"%s\" is broken", lineNo, path.c_str());
            int j = -1;
            if (QVRXgetindex(prob, QVRX_NAMES_COLUMNS, col.c_str(), &j) != 0 || j < 0) return c.fail(QVRX_ERR_FILE, "line %d of \"%s\" names no column", lineNo, path.c_str());
            // The two vectors grow together, entry k of one belonging to entry k of the other. A
            // column listed twice is passed on twice.
            cols.push_back(j);
            values.push_back(v);
        }
        if (!ended) return c.fail(QVRX_ERR_FILE, "the solution file \"%s\" has no ENDATA", path.c_str());
        return QVRXaddmipsol(prob, static_cast<int>(cols.size()), values.data(), cols.data(), solName.c_str());
    });
}

int QVRXwriteprtsol(QVRXprob prob, const char *filename, const char *)
{
    return qvrx::run(prob, "QVRXwriteprtsol", [&](const qvrx::Call &c) {
        const qvrx::Vectors v = solution(prob, c);
        std::ostringstream out;
        out << "Problem " << c.p.name << "\n\nRows\n";
        // Room enough for the fixed part: a %17.10g field of a finite double takes at most 17
        // characters, so a row line needs 58. Names can be longer and go to the stream directly.
        char line[128];
        for (int i = 0; i < c.rows(); ++i) {
            const size_t k = static_cast<size_t>(i);
            // The fields are type, activity, slack and dual. The activity follows from the slack:
            // a right-hand side of 10 with slack 4 gives 6.
            std::snprintf(line, sizeof line, " %c %17.10g %17.10g %17.10g  ", c.p.rowType[k],
                          c.p.rhs[k] - v.slack[k], v.slack[k], v.duals[k]);
            out << line << name(c.p.rowNames, i, 'R') << '\n';
        }
        out << "\nColumns\n";
        for (int j = 0; j < c.cols(); ++j) {
            const size_t k = static_cast<size_t>(j);
            // Columns have one number fewer than rows: the value and the reduced cost.
            std::snprintf(line, sizeof line, " %c %17.10g %17.10g  ", c.p.colType[k], v.x[k], v.djs[k]);
            out << line << name(c.p.colNames, j, 'C') << '\n';
        }
        return writeFile(c, target(c, filename, ".prt"), out.str(), "printed solution");
    });
}

// Rows and columns share one table of six fields, with indices from 0. The fifth field is the
// slack for a row and the reduced cost for a column.
int QVRXwritesol(QVRXprob prob, const char *filename, const char *)
{
    return qvrx::run(prob, "QVRXwritesol", [&](const qvrx::Call &c) {
        const qvrx::Vectors v = solution(prob, c);
        std::ostringstream out;
        out << "kind,index,name,value,slack or reduced cost,dual\n";
        // Names are put in quotes because they may contain commas; a quote inside is doubled, so
        // a"b is written as "a""b".
        auto quoted = [](const std::string &s) {
            std::string q = "\"";
            for (char ch : s) q += ch == '"' ? std::string("\"\"") : std::string(1, ch);
            return q + "\"";
        };
        for (int i = 0; i < c.rows(); ++i) {
            const size_t k = static_cast<size_t>(i);
            out << "R," << i << ',' << quoted(name(c.p.rowNames, i, 'R')) << ',' << qvrx::numberText(c.p.rhs[k] - v.slack[k])
                << ',' << qvrx::numberText(v.slack[k]) << ',' << qvrx::numberText(v.duals[k]) << '\n';
        }
        for (int j = 0; j < c.cols(); ++j) {
            const size_t k = static_cast<size_t>(j);
            // The closing comma leaves the dual field empty, which keeps six fields on a column's
            // line as in the header.
            out << "C," << j << ',' << quoted(name(c.p.colNames, j, 'C')) << ',' << qvrx::numberText(v.x[k]) << ','
                << qvrx::numberText(v.djs[k]) << ",\n";
        }
        return writeFile(c, target(c, filename, ".csv"), out.str(), "CSV solution");
    });
}

} /* extern "C" */
