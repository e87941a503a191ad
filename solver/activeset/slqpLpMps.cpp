/*
 * slqpLpMps.cpp -- the LP subproblem as an MPS file, written before a solve
 * when act_lpdumpmps is 1, for inspecting what the back-end was given.
 *
 * The layout follows the fixed MPS columns (name field of 10 characters
 * from column 5, row names in 15-24 and 40-49, values "%12g" in 25-36 and
 * 50-61). Rows are "C<i>", columns "X<j>", both from 0. An index from
 * 1000000 on makes its name wider than the field and pushes the following
 * fields to the right: such files are for free-format readers, which split
 * at blanks (the names never contain one). Values are written with six
 * significant digits, and infinite bounds as the large numbers they are
 * stored as.
 */
#include <cstdio>

#include "activeset/slqpLp.h"
#include "context/zlvOutput.h"
#include "state/slqpState.h"

namespace {

struct MpsWriter {
    FILE *f;
    char name[32];

    const char *field(char prefix, int64_t index)
    {
        slqpMpsNameField(prefix, index, name, static_cast<int>(sizeof name));
        return name;
    }
};

} // namespace

int slqpMpsNameField(char prefix, int64_t index, char *out, int size)
{
    int pad = 3;
    if (index < 10) pad = 8;
    else if (index < 100) pad = 7;
    else if (index < 1000) pad = 6;
    else if (index < 10000) pad = 5;
    else if (index <= 99999) pad = 4;
    return std::snprintf(out, static_cast<size_t>(size), "%c%lld%*s", prefix, static_cast<long long>(index), pad, "");
}

void slqpWriteLPmps(ZLV_context *ctx)
{
    const ZLV_slqp_state &s = ctx->slqp;
    /* Three counters: the name is bounded by their widths whatever outdir
     * holds; openOutputFile joins the two with a buffer of their size. */
    char fileName[64];
    std::snprintf(fileName, sizeof fileName, "LP_%d_%d_%d.mps", ctx->numIters + 1, s.slqpLpSolveCount + 1,
                  s.slqpLpSolveInIter);
    FILE *f = openOutputFile(ctx, fileName, 1, 0);
    if (f == nullptr) {
        printMessage(ctx, "*** Could not open '%s' for output.\n", fileName);
        return;
    }
    MpsWriter w{f, {}};
    const int32_t n = s.slqpNumLpCols;
    const int32_t m = s.slqpNumLpRows;

    std::fputs("*   DUMP LP SUBPROBLEM IN MPS FORMAT\n", f);
    std::fputs("*   5         15        25             40        50\n", f);
    std::fprintf(f, "NAME          %s\n", fileName);
    std::fputs("ROWS\n", f);
    std::fputs(" N  OBJ\n", f);
    for (int32_t i = 0; i < m; ++i) std::fprintf(f, i < ctx->numEqCons ? " E  C%d\n" : " G  C%d\n", i);

    std::fputs("COLUMNS\n", f);
    for (int32_t j = 0; j < n; ++j) {
        char column[32];
        slqpMpsNameField('X', j, column, static_cast<int>(sizeof column));
        /* The objective first, then the nonzeros, two entries a line. */
        std::fprintf(f, "    %sOBJ       %12g", column, s.slqpLpObj[j]);
        int onLine = 1;
        for (int64_t k = s.slqpLpColStarts[j]; k < s.slqpLpColStarts[j + 1]; ++k) {
            const char *row = w.field('C', s.slqpLpRowIndex[k]);
            if (onLine == 2) {
                std::fprintf(f, "\n    %s%s%12g", column, row, s.slqpLpValues[k]);
                onLine = 1;
            } else {
                std::fprintf(f, "   %s%12g", row, s.slqpLpValues[k]);
                onLine = 2;
            }
        }
        std::fputc('\n', f);
    }

    std::fputs("RHS\n", f);
    for (int32_t i = 0; i < m; ++i) {
        const char *row = w.field('C', i);
        if (i % 2 == 0) std::fprintf(f, "    RHS       %s%12g", row, s.slqpLpRowLo[i]);
        else std::fprintf(f, "   %s%12g\n", row, s.slqpLpRowLo[i]);
    }
    if (m % 2 == 1) std::fputc('\n', f);

    std::fputs("BOUNDS\n", f);
    for (int32_t j = 0; j < n; ++j) {
        const char *column = w.field('X', j);
        std::fprintf(f, " LO BND       %s%12g\n", column, s.slqpLpColLo[j]);
        if (j < ctx->pre_n) std::fprintf(f, " UP BND       %s%12g\n", column, s.slqpLpColUp[j]);
    }
    std::fputs("ENDATA\n", f);
    std::fclose(f);
}
