/* testSupport.h -- helpers shared by the test programs. */
#pragma once

#include <string>
#include <vector>

#include "context/zlvContext.h"

/* Collects everything an instance prints through its print callback. */
struct CapturedOutput {
    std::string text;
    std::vector<std::string> messages;
    static int callback(const char *message, void *userData);
};

/* A fresh instance whose print callback appends to `out`. */
ZLV_context *newCapturingContext(CapturedOutput *out);

/* A fresh temporary directory, removed with its files by the destructor. */
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
private:
    std::string path_;
};

/* Whether the run asks OpenBLAS for a kernel of its choosing
 * (OPENBLAS_CORETYPE set, as the test registrations do where the processor
 * has AVX2). The iteration counts, the lists of problems that take CG
 * steps and which inexact-Hessian runs certify their optimum to 1e-8 or
 * stop just short of it are those of that kernel; the runs on the
 * processor's own kernels (label native-blas) hold the outcomes only. */
bool blasKernelFixed();

/* Whole contents of a file ("" when it cannot be read). */
std::string readFile(const std::string &path);

/* A semicolon-separated file as Python's csv module reads it (Debian's
 * /usr/bin/python3, delimiter ';'): one vector of fields per line. Every
 * line must end in a separator, which the script checks and drops; a
 * failure of the script fails the running test. The script is written
 * into `dir`. */
using CsvRows = std::vector<std::vector<std::string>>;
CsvRows parseCsvWithPython(const TempDir &dir, const std::string &csvPath);
/* The field of `column` (named in the first line) in line `row`. */
std::string csvField(const CsvRows &rows, size_t row, const std::string &column);

/* Hock-Schittkowski problem 71 as the legacy loader takes it:
 *   minimize x0 x3 (x0 + x1 + x2) + x2
 *   subject to x0 x1 x2 x3 >= 25, x0^2 + x1^2 + x2^2 + x3^2 = 40, 1 <= x <= 5,
 * start (1, 5, 5, 1); the Jacobian given as all 8 (constraint, variable)
 * pairs, the Hessian as the 10 entries of the upper triangle. Tests edit the
 * arrays to build faulty variants. */
struct Hs71Problem {
    int n = 4, objGoal = 0, objType = 0, m = 2;
    std::vector<double> xLo{1, 1, 1, 1}, xUp{5, 5, 5, 5};
    std::vector<int> cType{0, 2};
    std::vector<double> cLo{25, 40}, cUp{1e20, 40};
    int nnzJ = 8;
    std::vector<int> jacVars{0, 1, 2, 3, 0, 1, 2, 3}, jacCons{0, 0, 0, 0, 1, 1, 1, 1};
    int nnzH = 10;
    std::vector<int> hessRows{0, 0, 0, 0, 1, 1, 1, 2, 2, 3}, hessCols{0, 1, 2, 3, 1, 2, 3, 2, 3, 3};
    std::vector<double> x0{1, 5, 5, 1};
    /* ZLV_init_problem with these arrays (an empty array is passed as NULL). */
    int load(ZLV_context *ctx);
};
