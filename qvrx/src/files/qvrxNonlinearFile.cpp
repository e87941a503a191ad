/*
 * qvrxNonlinearFile.cpp -- a problem with nonlinear coefficients in a file
 * of this library's own: the nonlinear part as text, then the problem's
 * save text (MPS text, names, sense, controls, basis) as QVRXsave writes
 * it (qvrxSaveFile.cpp).
 *
 * Layout: "QSLPFILE 1", "NLCONTROLS n" with n lines "i d len text", "COEFS
 * n" with n lines "row col factor len formula" (the formula as infix text,
 * columns and user functions by name), "VARS n" with n lines "col detrow
 * initvalue initstepbound", "WEIGHTS m" with the rows' penalty weights,
 * "PROBLEM", the save text, "END".
 *
 * QSLPwriteprob and QSLPsaveas write the file named, exactly (the flag
 * "l", LP text, is refused: it cannot hold formulas; other flags are
 * ignored); QSLPsave
 * writes "<problem name>.svx" and QSLPrestore reads "<probname>.svx".
 * QSLPreadprob takes the problem and its nonlinear part but keeps the
 * controls; QSLPrestore takes the controls as well. User functions cannot
 * be stored: a formula that calls one reads only where a function of that
 * name is registered. The file's layout and its problem text are checked
 * before the problem changes; the nonlinear part needs the new problem's
 * columns and is checked after: when it fails, the problem holds the
 * linear part alone and the call says why.
 */
#include <cstring>
#include <fstream>
#include <sstream>

#include "files/qvrxFileModel.h"
#include "nonlinear/nlProblem.h"
#include "problem/qvrxProblem.h"

namespace {

struct SavedCoef {
    int row = 0, col = -1;
    double factor = 1.0;
    std::string text;
};

struct SavedNonlinear {
    std::vector<qvrx::ControlValue> controls;
    std::vector<SavedCoef> coefs;
    std::vector<std::pair<int, qvrx::NlVar>> vars;
    std::vector<double> weights;
};

constexpr size_t kMaxCount = size_t(1) << 28;
constexpr size_t kMaxFormula = size_t(1) << 24;

bool readDouble(std::istream &in, double &v)
{
    std::string word;
    return in >> word && qvrx::parseNumber(word, v);
}

int writeNonlinear(QSLPprob slp, const qvrx::Call &c, std::ostream &out)
{
    const qvrx_problem &p = c.p;
    out.precision(17);
    out << "QSLPFILE 1\nNLCONTROLS " << slp->controls.size() << '\n';
    for (const qvrx::ControlValue &v : slp->controls) {
        out << v.i << ' ' << qvrx::numberText(v.d) << ' ';
        qvrx::writeText(out, v.s);
    }
    out << "COEFS " << p.nl.coefs.size() << '\n';
    for (const qvrx::NlCoef &k : p.nl.coefs) {
        out << k.row << ' ' << k.col << ' ' << qvrx::numberText(k.factor) << ' ';
        qvrx::writeText(out, qvrx::formulaText(*slp, k));
    }
    out << "VARS " << p.nl.vars.size() << '\n';
    for (const auto &v : p.nl.vars)
        out << v.first << ' ' << v.second.detrow << ' ' << qvrx::numberText(v.second.initvalue) << ' '
            << qvrx::numberText(v.second.initstepbound) << '\n';
    out << "WEIGHTS " << p.nl.rowWeight.size() << '\n';
    for (double w : p.nl.rowWeight) out << qvrx::numberText(w) << '\n';
    out << "PROBLEM\n";
    if (int rc = qvrx::saveText(c, out)) return rc;
    out << "END\n";
    return 0;
}

bool parseNonlinear(std::istream &in, SavedNonlinear &s)
{
    std::string version;
    size_t n = 0;
    if (!qvrx::expect(in, "QSLPFILE") || !(in >> version) || version != "1") return false;
    if (!qvrx::expect(in, "NLCONTROLS") || !(in >> n) || n > 100000) return false;
    s.controls.resize(n);
    for (qvrx::ControlValue &v : s.controls)
        if (!(in >> v.i) || !readDouble(in, v.d) || !qvrx::readText(in, v.s, 1u << 20)) return false;
    if (!qvrx::expect(in, "COEFS") || !(in >> n) || n > kMaxCount) return false;
    s.coefs.resize(n);
    for (SavedCoef &k : s.coefs)
        if (!(in >> k.row >> k.col) || !readDouble(in, k.factor) || !qvrx::readText(in, k.text, kMaxFormula))
            return false;
    if (!qvrx::expect(in, "VARS") || !(in >> n) || n > kMaxCount) return false;
    s.vars.resize(n);
    for (auto &v : s.vars)
        if (!(in >> v.first >> v.second.detrow) || !readDouble(in, v.second.initvalue) ||
            !readDouble(in, v.second.initstepbound))
            return false;
    if (!qvrx::expect(in, "WEIGHTS") || !(in >> n) || n > kMaxCount) return false;
    s.weights.resize(n);
    for (double &w : s.weights)
        if (!readDouble(in, w)) return false;
    return qvrx::expect(in, "PROBLEM") && in.get() == '\n';
}

/* The failure of a QVRX-level step, moved to the nonlinear handle. */
int relay(QSLPprob slp, const char *fn, int rc)
{
    const std::string text = slp->prob->error.text();
    return qvrx::failNonlinear(slp, rc, "%s: %s", fn, text.c_str());
}

int writeFile(QSLPprob slp, const char *fn, const std::string &path)
{
    qvrx::Call c{*slp->prob, fn};
    std::ostringstream out;
    if (int rc = writeNonlinear(slp, c, out)) return relay(slp, fn, rc);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << out.str();
    file.close();
    if (!file) return qvrx::failNonlinear(slp, QVRX_ERR_FILE, "%s: cannot write \"%s\"", fn, path.c_str());
    return 0;
}

int readFile(QSLPprob slp, const char *fn, const std::string &path, bool controls)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) return qvrx::failNonlinear(slp, QVRX_ERR_FILE, "%s: cannot read \"%s\"", fn, path.c_str());
    SavedNonlinear s;
    if (!parseNonlinear(file, s))
        return qvrx::failNonlinear(slp, QVRX_ERR_FILE, "%s: \"%s\" is not a nonlinear problem file of this library", fn,
                                   path.c_str());
    if (controls && s.controls.size() != slp->controls.size())
        return qvrx::failNonlinear(slp, QVRX_ERR_FILE, "%s: \"%s\" holds %zu nonlinear controls where this library has %zu",
                                   fn, path.c_str(), s.controls.size(), slp->controls.size());
    /* The problem text is checked whole before it replaces the problem. */
    std::ostringstream rest;
    rest << file.rdbuf();
    std::string text = rest.str();
    const size_t end = text.rfind("END");
    if (end == std::string::npos || text.find_first_not_of(" \t\r\n", end + 3) != std::string::npos)
        return qvrx::failNonlinear(slp, QVRX_ERR_FILE, "%s: \"%s\" is cut short", fn, path.c_str());
    text.resize(end);
    qvrx_problem &p = *slp->prob;
    std::istringstream problem(text);
    qvrx::Call c{p, fn};
    if (int rc = qvrx::restoreText(c, problem, path, controls)) return relay(slp, fn, rc);
    const int m = c.rows(), n = c.cols();
    for (const auto &v : s.vars)
        if (v.first < 0 || v.first >= n || v.second.detrow < -1 || v.second.detrow >= m)
            return qvrx::failNonlinear(slp, QVRX_ERR_FILE, "%s: \"%s\" names column %d or row %d outside the problem",
                                       fn, path.c_str(), v.first, v.second.detrow);
    if (s.weights.size() != static_cast<size_t>(m))
        return qvrx::failNonlinear(slp, QVRX_ERR_FILE, "%s: \"%s\" holds %zu row weights for %d rows", fn, path.c_str(),
                                   s.weights.size(), m);
    for (size_t k = 0; k < s.coefs.size(); ++k) {
        const SavedCoef &cf = s.coefs[k];
        if (QSLPchgccoef(slp, cf.row, cf.col, &cf.factor, cf.text.c_str()) != 0) {
            const std::string why = slp->error.text();
            p.nl.coefs.clear();
            return qvrx::failNonlinear(slp, QVRX_ERR_FILE,
                                       "%s: \"%s\": nonlinear coefficient %zu (row %d, column %d): %s; the problem "
                                       "holds its linear part only",
                                       fn, path.c_str(), k + 1, cf.row, cf.col, why.c_str());
        }
    }
    for (const auto &v : s.vars) {
        qvrx::NlVar &var = p.nl.vars[v.first];
        var.detrow = v.second.detrow;
        var.initvalue = v.second.initvalue;
        var.initstepbound = v.second.initstepbound;
    }
    p.nl.rowWeight = s.weights;
    if (controls) slp->controls = s.controls;
    slp->result = qvrx::NlResult();
    return 0;
}

std::string savePath(QSLPprob slp, const char *probname)
{
    const std::string name = probname != nullptr && probname[0] != '\0' ? probname : slp->prob->name;
    return name.empty() ? name : name + ".svx";
}

} // namespace

extern "C" {

int QSLPwriteprob(QSLPprob slp, const char *filename, const char *flags)
{
    return qvrx::onNonlinear(slp, "QSLPwriteprob", [&](qvrx_problem &) {
        if (filename == nullptr || filename[0] == '\0')
            return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPwriteprob: no file name");
        /* Asked for LP text, which cannot hold the formulas: refused rather
         * than written in another format under the name given. */
        if (flags != nullptr && std::strchr(flags, 'l') != nullptr)
            return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT,
                                       "QSLPwriteprob: the LP format cannot hold nonlinear coefficients; without the "
                                       "flag l the problem is written in this library's own nonlinear format");
        return writeFile(slp, "QSLPwriteprob", filename);
    });
}

int QSLPreadprob(QSLPprob slp, const char *filename, const char *)
{
    return qvrx::onNonlinearChange(slp, "QSLPreadprob", [&](qvrx_problem &) {
        if (filename == nullptr || filename[0] == '\0')
            return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPreadprob: no file name");
        return readFile(slp, "QSLPreadprob", filename, false);
    });
}

int QSLPsave(QSLPprob slp)
{
    return qvrx::onNonlinear(slp, "QSLPsave", [&](qvrx_problem &) {
        const std::string path = savePath(slp, nullptr);
        if (path.empty()) return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPsave: the problem has no name");
        return writeFile(slp, "QSLPsave", path);
    });
}

int QSLPsaveas(QSLPprob slp, const char *filename)
{
    return qvrx::onNonlinear(slp, "QSLPsaveas", [&](qvrx_problem &) {
        if (filename == nullptr || filename[0] == '\0')
            return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPsaveas: no file name");
        return writeFile(slp, "QSLPsaveas", filename);
    });
}

int QSLPrestore(QSLPprob slp, const char *probname)
{
    return qvrx::onNonlinearChange(slp, "QSLPrestore", [&](qvrx_problem &) {
        const std::string path = savePath(slp, probname);
        if (path.empty()) return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPrestore: no problem name");
        return readFile(slp, "QSLPrestore", path, true);
    });
}

int QSLPwriteslxsol(QSLPprob slp, const char *filename, const char *)
{
    return qvrx::onNonlinear(slp, "QSLPwriteslxsol", [&](qvrx_problem &p) {
        qvrx::Call c{p, "QSLPwriteslxsol"};
        std::vector<double> x(static_cast<size_t>(c.cols()));
        if (!qvrx::nlSolution(*slp, x.data(), nullptr, nullptr, nullptr))
            return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPwriteslxsol: there is no nonlinear solution");
        const std::string path = filename != nullptr && filename[0] != '\0' ? std::string(filename) : p.name + ".slx";
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << qvrx::slxText(c, x);
        file.close();
        if (!file) return qvrx::failNonlinear(slp, QVRX_ERR_FILE, "QSLPwriteslxsol: cannot write \"%s\"", path.c_str());
        return 0;
    });
}

} /* extern "C" */
