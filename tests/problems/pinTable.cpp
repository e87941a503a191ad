/* pinTable.cpp -- reading the pin files. */
#include "pinTable.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace {

// Turns the text of a pin file into rows, and the stem of its name into the option value it stands
// for. parsePins goes line by line: it cuts the comment, splits at semicolons, checks the fields
// and appends a row only when they all hold. The first bad line ends the parse; rows appended
// before it stay in *rows, which is not cleared at the start either.
std::string trim(const std::string &s)
{
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

// Splits each word at its first '=', so a value may contain another one: a=b=c gives a and b=c. An
// empty field fails because no option was read, while '-' succeeds with none.
bool readOptions(const std::string &field, PinRow *row)
{
    if (field == "-") return true;
    std::istringstream words(field);
    for (std::string w; words >> w;) {
        const size_t eq = w.find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 == w.size()) return false;
        row->options.emplace_back(w.substr(0, eq), w.substr(eq + 1));
    }
    return !row->options.empty();
}

} // namespace

bool parsePins(std::istream &in, std::vector<PinRow> *rows, std::string *error)
{
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
        const size_t hash = text.find('#');
        if (hash != std::string::npos) text.erase(hash);
        text = trim(text);
        if (text.empty()) continue;
        std::vector<std::string> f;
        std::stringstream split(text);
        // No empty part follows a final semicolon: 'hs071; -; 9;' gives three fields and is
        // refused for its count.
        for (std::string part; std::getline(split, part, ';');) f.push_back(trim(part));
        PinRow row;
        row.line = line;
        const char *why = nullptr;
        char *end = nullptr;
        if (f.size() != 4) {
            why = "expected 'problem; options; iterations; objective'";
        } else if (f[0].empty()) {
            why = "no problem";
        } else if (!readOptions(f[1], &row)) {
            why = "options must be '-' or NAME=VALUE words";
        } else {
            row.problem = f[0];
            const long it = std::strtol(f[2].c_str(), &end, 10);
            // strtol reads an empty field as 0 and leaves end at the terminator, hence the
            // separate test. A number too large for long saturates and fails the upper limit, so
            // an accepted count fits an int.
            if (f[2].empty() || *end != '\0' || it < 0 || it > 1000000) why = "iterations must be a count";
            row.iterations = static_cast<int>(it);
            row.objective = std::strtod(f[3].c_str(), &end);
            // A complaint about the iterations is kept. strtod also reads nan and inf, which
            // isfinite refuses.
            if (why == nullptr && (f[3].empty() || *end != '\0' || !std::isfinite(row.objective)))
                why = "objective must be a finite number";
        }
        if (why != nullptr) {
            *error = "line " + std::to_string(line) + ": " + why;
            return false;
        }
        rows->push_back(row);
    }
    return true;
}

const char *algorithmOfPinFile(const std::string &stem)
{
    static const std::pair<const char *, const char *> kFiles[] = {
        {"interior_direct", "direct"}, {"interior_cg", "cg"}, {"active_set", "active"}, {"sqp", "sqp"}};
    for (const auto &[file, algorithm] : kFiles)
        if (stem == file) return algorithm;
    return nullptr;
}
