/* problemCatalog.cpp -- the sets of problems, look-up by name, and the
 * table of clp's optima for the sample LP files. */
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "problemDense.h"

#ifndef ZLV_PROBLEMS_DIR
#error "ZLV_PROBLEMS_DIR names the folder of clpOptima.txt"
#endif

namespace zvproblems {

// Gathers problems from the family builders into lists and resolves names to problems, and
// separately parses a semicolon-separated table of LP optima. A name containing '@' is split into
// a scalable kind and a size; other names are searched for in the fixed-size list, which is built
// anew for the search. Both the look-up and the table reader report failure through their bool
// result.
std::vector<Problem> hockSchittkowski()
{
    std::vector<Problem> out;
    addHs01(out);
    addHs26(out);
    addHs42(out);
    addHs60(out);
    addHs100(out);
    addHs116(out);
    addTpProblems(out);
    return out;
}

std::vector<Problem> fixedSizeProblems()
{
    std::vector<Problem> out = hockSchittkowski();
    for (Problem &p : smallModels()) out.push_back(std::move(p));
    return out;
}

bool findProblem(const std::string &name, Problem *out)
{
    // "minsurf@10000" splits into "minsurf" and 10000. A name with '@' never falls through to the
    // fixed-size list.
    if (const size_t at = name.find('@'); at != std::string::npos) {
        const std::string kind = name.substr(0, at), size = name.substr(at + 1);
        char *end = nullptr;
        const long long n = std::strtoll(size.c_str(), &end, 10);
        bool known = false;
        for (const std::string &k : scalableKinds()) known = known || k == kind;
        // The empty test is needed because strtoll also ends at '\0' on "". Overflowing digits
        // saturate and so fail the range test; *out stays untouched.
        if (!known || size.empty() || *end != '\0' || n < 10 || n > 100000000) return false;
        *out = scalableProblem(kind, n);
        return true;
    }
    for (Problem &p : fixedSizeProblems())
        if (p.name == name) {
            *out = std::move(p);
            return true;
        }
    return false;
}

const char *sampleDataDir() { return "/usr/share/coin/Data/Sample"; }

std::string clpTablePath() { return std::string(ZLV_PROBLEMS_DIR) + "/clpOptima.txt"; }

namespace {

std::string trim(const std::string &s)
{
    // Stripping '\r' lets files with CRLF line ends parse.
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

bool wholeInt(const std::string &s, int *v)
{
    char *end = nullptr;
    const long x = std::strtol(s.c_str(), &end, 10);
    // "12x" fails because parsing stops at 'x'; *v is written only on success.
    if (s.empty() || *end != '\0' || x < 0 || x > 100000000) return false;
    *v = static_cast<int>(x);
    return true;
}

} // namespace

// Rows are appended to *rows without clearing it, and those read before a malformed line remain
// there.
bool readClpTable(const std::string &path, std::vector<ClpOptimum> *rows, std::string *error)
{
    std::ifstream in(path);
    if (!in) {
        *error = "cannot open " + path;
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Counts blank and comment lines too, so the error message gives the real position in the
        // file.
        ++number;
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string f; std::getline(split, f, ';');) fields.push_back(trim(f));
        ClpOptimum row;
        // The size test comes first and guards the indexing of fields.
        bool ok = fields.size() == 4 && !fields[0].empty() && wholeInt(fields[1], &row.rows) &&
                  wholeInt(fields[2], &row.columns);
        if (ok) {
            row.file = fields[0];
            if (fields[3] == "infeasible") {
                row.infeasible = true;
            } else {
                char *end = nullptr;
                row.objective = std::strtod(fields[3].c_str(), &end);
                // Rejects "inf", "nan" and overflowing numbers as well as trailing text.
                // Infeasible rows skip this and keep objective at NaN.
                ok = !fields[3].empty() && *end == '\0' && std::isfinite(row.objective);
            }
        }
        if (!ok) {
            *error = path + ":" + std::to_string(number) + ": expected 'file; rows; columns; objective'";
            return false;
        }
        rows->push_back(row);
    }
    return true;
}

} // namespace zvproblems
