/*
 * Supports the solver tests by capturing a context's messages in memory, providing scratch
 * directories, loading a small problem and reading written files back. CSV output is parsed by
 * Python's csv module in a child process, and csvField then looks up values in the resulting rows.
 * The CSV helpers report trouble as non-fatal test failures and still return, so a caller may go
 * on with empty or partial data.
 */
#include "testSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

// userData must be the CapturedOutput registered by newCapturingContext. It is held as a bare
// pointer, so that object has to stay alive for as long as the context can print. Each message is
// kept twice, joined in text and separately in messages.
int CapturedOutput::callback(const char *message, void *userData)
{
    auto *out = static_cast<CapturedOutput *>(userData);
    out->text += message;
    out->messages.emplace_back(message);
    return 0;
}

ZLV_context *newCapturingContext(CapturedOutput *out)
{
    return ZLV_new_puts(&CapturedOutput::callback, out);
}

TempDir::TempDir()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "zlvtest-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, hence the writable buffer, and returns a
    // pointer into it; path_ takes a copy. A failure leaves path_ empty.
    char *made = mkdtemp(tmpl.data());
    path_ = made ? made : "";
}

TempDir::~TempDir()
{
    // An empty path means no directory was made. The error_code overload keeps a failed removal
    // from throwing out of the destructor.
    if (!path_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
}

bool blasKernelFixed()
{
    const char *kernel = std::getenv("OPENBLAS_CORETYPE");
    // A variable that is set but empty counts as not set.
    return kernel != nullptr && kernel[0] != '\0';
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives the same result as an empty one.
    if (!in) return "";
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

namespace {
// data() of an empty vector need not be null, so absent arrays are turned into null explicitly.
template <class T>
T *dataOrNull(std::vector<T> &v) { return v.empty() ? nullptr : v.data(); }
} // namespace

// The counts n, m, nnzJ and nnzH are passed as stored, not taken from the vector lengths, so a
// test that edits a vector must keep them in step.
int Hs71Problem::load(ZLV_context *ctx)
{
    return ZLV_init_problem(ctx, n, objGoal, objType, dataOrNull(xLo), dataOrNull(xUp), m,
                            dataOrNull(cType), dataOrNull(cLo), dataOrNull(cUp), nnzJ,
                            dataOrNull(jacVars), dataOrNull(jacCons), nnzH, dataOrNull(hessRows),
                            dataOrNull(hessCols), dataOrNull(x0), nullptr);
}

CsvRows parseCsvWithPython(const TempDir &dir, const std::string &csvPath)
{
    CsvRows rows;
    /* The paths reach the shell in single quotes. */
    if (csvPath.find('\'') != std::string::npos || dir.path().find('\'') != std::string::npos) {
        ADD_FAILURE() << "path with a quote: " << csvPath;
        return rows;
    }
    const std::string script = dir.file("parse_csv.py");
    // The temporary stream closes at the end of this statement, so the script is complete before
    // Python starts. A line "a;b;" is read as a, b and an empty last field, and printed as a and b
    // joined by a tab.
    std::ofstream(script) << "import csv, sys\n"
                             "with open(sys.argv[1], newline='') as f:\n"
                             "    for row in csv.reader(f, delimiter=';'):\n"
                             "        assert row[-1] == '', 'line does not end in a separator'\n"
                             "        print('\\t'.join(row[:-1]))\n";
    const std::string command = "/usr/bin/python3 '" + script + "' '" + csvPath + "'";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return rows;
    }
    std::string line;
    // ch is an int so that EOF stays distinct from every byte value.
    for (int ch; (ch = fgetc(pipe)) != EOF;) {
        if (ch != '\n') {
            line += static_cast<char>(ch);
            continue;
        }
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        // The piece after the last tab is added here, so empty fields survive and an empty line
        // yields one empty field.
        fields.push_back(line.substr(start));
        rows.push_back(fields);
        line.clear();
    }
    // A failed assertion in the script shows up as a non-zero exit status; rows read before it are
    // still returned.
    EXPECT_EQ(pclose(pipe), 0) << "the parser rejected " << csvPath;
    return rows;
}

std::string csvField(const CsvRows &rows, size_t row, const std::string &column)
{
    if (rows.empty() || row >= rows.size()) {
        ADD_FAILURE() << "no line " << row;
        return "";
    }
    const std::vector<std::string> &header = rows[0];
    // Row 0 is the header. The first matching name wins, and a row too short to reach the column
    // ends in the failure below.
    for (size_t i = 0; i < header.size() && i < rows[row].size(); ++i)
        if (header[i] == column) return rows[row][i];
    ADD_FAILURE() << "no column " << column;
    return "";
}
