/* zlvCsv.cpp -- the semicolon-separated summary file of finished solves.
 *
 * Every field, the last one included, is followed by ";"; nothing is quoted.
 * The option columns are derived from the option table: every integer or
 * double option with an id from 1001 to 3005, in id order. */
#include "report/zlvCsv.h"

#include <cstdio>
#include <vector>

#include "context/zlvOutput.h"
#include "context/zlvTimers.h"
#include "options/zlvOptions.h"
#include "report/zlvReport.h"

namespace {

const char kDefaultCsvName[] = "zelvio_solve.csv";

const char kFixedHeader[] =
    "zlv_version;os;minimize;pb_type;pb_obj;pb_n;pb_m;pb_nbb;pb_nba;pb_nbba;pb_nfixed;pb_nfree;"
    "pb_bin;pb_int;pb_mleq;pb_mqeq;pb_mnleq;pb_mlineq;pb_qineq;pb_mnlineq;pb_mrange;pb_mcomps;"
    "pb_nnzJ;pb_nnzH;pb_nres;pb_nnzResJ;pb_size;pb_densJ;pb_densH;slv_rc;slv_obj;slv_feas;"
    "slv_absfeas;slv_relfeas;slv_absopt;slv_relopt;slv_niter;slv_ncg;slv_feval;slv_gradeval;"
    "slv_hesseval;slv_hessveceval;slv_nodes;slv_realtime;slv_cputime;slv_evaltime;";

constexpr int kFirstColumnId = 1001;
constexpr int kLastColumnId = 3005;

/* The options that get a column: those with a table row whose name leads
 * back to the same option, and whose value is a number. */
const std::vector<const ZlvOptionInfo *> &optionColumns()
{
    static const std::vector<const ZlvOptionInfo *> columns = [] {
        std::vector<const ZlvOptionInfo *> list;
        for (int id = kFirstColumnId; id <= kLastColumnId; ++id) {
            const int32_t row = paramRowOfId(id);
            if (row < 0) continue;
            const ZlvOptionInfo *info = nullptr;
            for (int32_t i = 0; i < zlvNumOptionInfo && info == nullptr; ++i)
                if (zlvOptionInfo[i].row == row) info = &zlvOptionInfo[i];
            if (info == nullptr || !optionHasField(info)) continue;
            if (info->type != ZLV_PARAM_INT && info->type != ZLV_PARAM_DOUBLE) continue;
            list.push_back(info);
        }
        return list;
    }();
    return columns;
}

/* For these options the row shows the value the solve resolved from an
 * automatic setting, not the setting itself. */
int32_t intValueInUse(ZLV_context *ctx, const ZlvOptionInfo *info)
{
    switch (info->apiId) {
    case 1003: return ctx->algorithmInUse;
    case 1004: return ctx->barMuruleInUse;
    case 1009: return ctx->barInitptInUse;
    case 1014: return ctx->maxitInUse;
    case 1049: return ctx->barPenaltyruleInUse;
    case 1050: return ctx->barPenaltyconsInUse;
    case 1057: return ctx->linsolverInUse;
    case 1061: return ctx->barSwitchruleInUse;
    case 1092: return ctx->actQpalgInUse;
    case 1094: return ctx->xtol_iters;
    case 1095: return ctx->linesearchInUse;
    default: return *optionIntField(ctx, info);
    }
}

const char *problemTypeName(const ZLV_context *ctx)
{
    if (ctx->isLsq) return "lsq";
    if (ctx->isLP) return "lp";
    if (ctx->isQP) return "qp";
    if (ctx->isQCQP) return "qcqp";
    if (ctx->numBinVars + ctx->numIntVars > 0) return "minlp";
    return "nlp";
}

/* Densities of the Jacobian and Hessian patterns. An empty denominator (no
 * constraints or no variables) has density 0, not a division by zero. */
double jacobianDensity(const ZLV_context *ctx)
{
    const double m = static_cast<float>(ctx->app_m);
    const double n = static_cast<float>(ctx->app_n);
    if (m <= 0.0 || n <= 0.0) return 0.0;
    return static_cast<double>(static_cast<float>(ctx->app_nnzJ)) / (m * n);
}

double hessianDensity(const ZLV_context *ctx)
{
    const double n = static_cast<float>(ctx->app_n);
    if (n <= 0.0) return 0.0;
    return static_cast<double>(static_cast<float>(ctx->app_nnzH)) / (0.5 * n * (n + 1.0));
}

} // namespace

void openCsvInfoFile(ZLV_context *ctx)
{
    if (ctx->out_csvinfo == 0 || ctx->csvFile != nullptr) return;
    /* The file summarises the solves the caller asked for. The sub-solves
     * of a mixed-integer search, the nested QPs of the SQP method and the
     * start-point model of a non-convex QP inherit the caller's options, but
     * their rows would replace or bury the row of the caller's solve. */
    if (ctx->isMipNodeSolve || ctx->isQpSubSolve || ctx->isNcvxInitSolve) return;
    const char *name = ctx->out_csvname != nullptr ? ctx->out_csvname : kDefaultCsvName;
    ctx->csvFile = openOutputFile(ctx, name, 1, 0);
    if (ctx->csvFile == nullptr) printMessage(ctx, "*** Could not open '%s' for output.\n", name);
}

void writeCsvHeader(ZLV_context *ctx)
{
    FILE *file = ctx->csvFile;
    if (file == nullptr) return;
    fputs(kFixedHeader, file);
    for (const ZlvOptionInfo *info : optionColumns()) fprintf(file, "opt_%s;", info->name);
    fputc('\n', file);
    fflush(file);
}

void writeCsvRow(ZLV_context *csvCtx, ZLV_context *ctx, int returnCode, double objective,
                 double feasError, double relFeasError, double optError, double relOptError)
{
    FILE *f = csvCtx->csvFile;
    if (f == nullptr) return;

    /* The statistics describe the problem that was solved, whether or not
     * its characteristics were printed. */
    computeProblemStatistics(ctx);
    const bool integerVars = ctx->numBinVars + ctx->numIntVars > 0;

    fprintf(f, "%s;", ZLV_VERSION_STRING);
    fputs("linux;", f);
    fputs(ctx->objGoal == 1 ? "-1;" : "1;", f);
    fprintf(f, "%s;", problemTypeName(ctx));
    fprintf(f, "%d;", ctx->objType);
    fprintf(f, "%d;%d;", ctx->app_n, ctx->app_m);
    fprintf(f, "%d;%d;%d;%d;%d;%d;%d;", ctx->numVarsLoBnd, ctx->numVarsUpBnd, ctx->numVarsBothBnd,
            ctx->numVarsFixed, ctx->numVarsFree, ctx->numBinVars, ctx->numIntVars);
    fprintf(f, "%d;%d;%d;%d;%d;%d;%d;%d;", ctx->numConsLinEq, ctx->numConsQuadEq, ctx->numConsNonlinEq,
            ctx->numConsLinIneq, ctx->numConsQuadIneq, ctx->numConsNonlinIneq, ctx->numConsRange,
            ctx->app_numCompCons);
    fprintf(f, "%lld;%lld;", static_cast<long long>(ctx->app_nnzJ), static_cast<long long>(ctx->app_nnzH));
    if (ctx->isLsq) fprintf(f, "%d;%lld;", ctx->numRsds, static_cast<long long>(ctx->nnzRsdJac));
    else fputs("0;0;", f);
    fprintf(f, "%d;", ctx->app_n + ctx->app_m);
    fprintf(f, "%12.5f;%12.5f;", jacobianDensity(ctx), hessianDensity(ctx));
    fprintf(f, "%d;", returnCode);
    fprintf(f, "%22.14e;", objective);

    /* A mixed-integer solve is feasible when it holds an incumbent: the
     * field that ZV_get_mip_incumbent_obj answers from. */
    const int feasible = integerVars ? (ctx->mipHaveIncumbent != 0 ? 1 : 0) : ctx->solFeasible;
    fprintf(f, "%d;", feasible);
    fprintf(f, "%8.2e;%8.2e;", feasError, relFeasError);
    fprintf(f, "%8.2e;%8.2e;", optError, relOptError);
    fprintf(f, "%d;", ctx->numIters);
    fprintf(f, "%d;", ctx->numCGiters);
    fprintf(f, "%d;%d;%d;%d;", ctx->numFCevals, ctx->numGAevals, ctx->numHevals, ctx->numHVevals);
    fprintf(f, "%d;", integerVars ? ctx->mipNumNodes : 0);

    float realTime = 0.0f, cpuTime = 0.0f, evalTime = 0.0f;
    if (ctx->timers != nullptr) {
        realTime = elapsedRealTime(ctx->timers, 0);
        cpuTime = elapsedCpuTime(ctx->timers, 0);
        evalTime = ctx->timers->wallTotal[5];
    }
    fprintf(f, "%12.5f;%10.3f;%12.5f;", realTime, cpuTime, evalTime);

    for (const ZlvOptionInfo *info : optionColumns()) {
        if (info->type == ZLV_PARAM_INT) fprintf(f, "%d;", intValueInUse(ctx, info));
        else fprintf(f, "%e;", *optionDoubleField(ctx, info));
    }
    fputc('\n', f);
    fflush(f);
}

void closeCsvInfoFile(ZLV_context *ctx)
{
    if (ctx->csvFile != nullptr) {
        fclose(ctx->csvFile);
        ctx->csvFile = nullptr;
    }
}
