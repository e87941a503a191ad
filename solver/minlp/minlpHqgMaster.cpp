/* minlpHqgMaster.cpp -- the master LP of the hybrid Quesada-Grossman
 * method: the initial master, the outer-approximation rows and the
 * method's node-log line. */
#include <cfloat>
#include <cstdio>
#include <vector>

#include "minlp/minlpHqg.h"
#include "minlp/minlpMethodLog.h"

namespace {

/* Rows gathered for one LINCONSaddRows call (row indices relative). */
struct RowBatch {
    // One lo and one up entry per row; rows, cols and values hold one entry per nonzero, in
    // matching order. A row's bounds are pushed before its nonzeros.
    std::vector<double> lo, up, values;
    std::vector<int32_t> rows, cols;
    int32_t count() const { return static_cast<int32_t>(lo.size()); }
    // The nonzero goes to the row whose bounds were pushed last, hence count() - 1. Calling it
    // before any bound has been pushed would store row index -1.
    void add(int32_t col, double value)
    {
        rows.push_back(count() - 1);
        cols.push_back(col);
        values.push_back(value);
    }
    // An empty batch leaves the store untouched. The batch is not cleared, so a second flush would
    // add the same rows again.
    void flush(MINLP_linear_store *store) const
    {
        if (lo.empty()) return;
        LINCONSaddRows(count(), lo.data(), up.data(), static_cast<int64_t>(values.size()), rows.data(), cols.data(),
                       values.data(), store);
    }
};

/* eta >= f(x) + g (x' - x) when minimizing, eta <= ... when maximizing:
 * g x' - eta on the side r = g x - f(x). */
void objectiveRow(const ZLV_context *ctx, const double *x, const double *g, double f, RowBatch *b)
{
    // Example: minimizing f = x^2 at x = 3 gives g = 6 and r = 18 - 9 = 9, so the row reads 6 x' -
    // eta <= 9, which at x' = 3 is eta >= 9.
    const int32_t n = ctx->app_n;
    double r = 0.0;
    // Placeholder sides open the row so that add() finds its index; the real ones replace them
    // once r is known.
    b->lo.push_back(0.0);
    b->up.push_back(0.0);
    for (int32_t j = 0; j < n; ++j) {
        if (g[j] == 0.0) continue;
        r += g[j] * x[j];
        b->add(j, g[j]);
    }
    r -= f;
    // eta is column n, right after the model's variables, which is why the master is created with
    // n + 1 columns.
    b->add(n, -1.0);
    if (ctx->objGoal == 1) {
        b->lo.back() = r;
        b->up.back() = DBL_MAX;
    } else {
        b->lo.back() = -DBL_MAX;
        b->up.back() = r;
    }
}

/* cL <= c(x) + J(x)(x' - x) <= cU for constraint i. */
void constraintRow(const ZLV_context *ctx, int32_t i, const double *x, const double *c, const double *jac,
                   RowBatch *b)
{
    // Example: c = x^2 <= 1 at x = 2 has c = 4, slope 4 and s = 8, so the upper side is 1 - 4 + 8
    // = 5 and the row reads 4 x' <= 5.
    double s = 0.0;
    b->lo.push_back(0.0);
    b->up.push_back(0.0);
    // The Jacobian is a list of (row, column) entries in no assumed order, so each call scans all
    // of it for row i.
    for (int64_t k = 0; k < ctx->app_nnzJ; ++k) {
        if (ctx->app_jacIndexCons[k] != i) continue;
        const int32_t j = ctx->app_jacIndexVars[k];
        s += jac[k] * x[j];
        b->add(j, jac[k]);
    }
    const double cL = ctx->app_cLoBnds[i], cU = ctx->app_cUpBnds[i];
    // A side at or beyond bndrange counts as infinite and must not be shifted by c[i] and s, or it
    // would turn into an ordinary finite number.
    b->lo.back() = cL <= -ctx->bndrange ? -DBL_MAX : cL - c[i] + s;
    b->up.back() = cU >= ctx->bndrange ? DBL_MAX : cU - c[i] + s;
}

// Without a type array every constraint is taken as nonlinear and gets its rows from
// linearisation.
bool isLinearCon(const ZLV_context *ctx, int32_t i) { return ctx->app_conType != nullptr && ctx->app_conType[i] == 1; }

} // namespace

MINLP_linear_store *HQGbuildMaster(ZLV_context *ctx, MINLP_hqg_record *hqg, const double *x, const double *objGrad,
                                   const double *jac, double objValue)
{
    const int32_t n = ctx->app_n, m = ctx->app_m;
    MINLP_linear_store *master = LINCONScreate(n + 1, m, ctx);
    RowBatch b;
    // With objType 1 this single row stands for the objective for good, because
    // HQGaddLinearizations skips it. For other types column n has no row until that function adds
    // one.
    if (ctx->objType == 1) objectiveRow(ctx, x, objGrad, objValue, &b);
    /* The model's linear rows, their constants taken off the finite bounds. */
    std::vector<int32_t> linRow(static_cast<size_t>(m > 0 ? m : 1), -1);
    int32_t numLinear = 0;
    for (int32_t i = 0; i < m; ++i) {
        if (!isLinearCon(ctx, i)) continue;
        const double k = ctx->app_cConstants != nullptr ? ctx->app_cConstants[i] : 0.0;
        const double cL = ctx->app_cLoBnds[i], cU = ctx->app_cUpBnds[i];
        // Jacobian entries give only the part that multiplies x, so x + 3 <= 10 with constant 3
        // must enter as x <= 7.
        b.lo.push_back(cL > -ctx->bndrange ? cL - k : cL);
        b.up.push_back(cU < ctx->bndrange ? cU - k : cU);
        linRow[i] = b.count() - 1;
        numLinear++;
    }
    int64_t linearElems = 0;
    // One pass is enough here, since linRow gives the target row of each entry directly.
    for (int64_t k = 0; k < ctx->app_nnzJ; ++k) {
        const int32_t i = ctx->app_jacIndexCons[k];
        if (linRow[i] < 0) continue;
        b.rows.push_back(linRow[i]);
        b.cols.push_back(ctx->app_jacIndexVars[k]);
        b.values.push_back(jac[k]);
        linearElems++;
    }
    b.flush(master);
    // numLinear leaves out the objective row, so both counts describe the model's constraints
    // only.
    hqg->numNonlinCons = m - numLinear;
    hqg->numNonlinJac = static_cast<int32_t>(ctx->app_nnzJ - linearElems);
    if (hqg->debugOn == 1 && hqg->debugFile != nullptr)
        LINCONSdump(hqg->debugFile, master, "TBD here is the initial HQG master LP");
    return master;
}

// Appends tangent rows taken at x, so c, objGrad and jac must all have been evaluated at that same
// point. Nothing here checks whether an equal row is already in the master.
void HQGaddLinearizations(ZLV_context *ctx, MINLP_hqg_record *hqg, const double *x, const double *lambda,
                          const double *c, double objValue, const double *objGrad, const double *jac,
                          MINLP_linear_store *master)
{
    (void)hqg;
    RowBatch b;
    if (ctx->objType != 1) objectiveRow(ctx, x, objGrad, objValue, &b);
    for (int32_t i = 0; i < ctx->app_m; ++i) {
        // The first m entries of lambda belong to the constraints. A multiplier of exactly zero
        // means the row did not shape this solution, so it is left out to keep the master small.
        if (isLinearCon(ctx, i) || lambda[i] == 0.0) continue;
        constraintRow(ctx, i, x, c, jac, &b);
    }
    b.flush(master);
}

// Uses the violated nonlinear rows only, and no objective row. Each added row cuts off x itself:
// at x' = x its activity is s, while its upper side cU - c[i] + s is below s whenever c[i] > cU.
void HQGaddFeasLinearizations(ZLV_context *ctx, MINLP_hqg_record *hqg, const double *x, const double *c,
                              const double *jac, MINLP_linear_store *master)
{
    (void)hqg;
    RowBatch b;
    for (int32_t i = 0; i < ctx->app_m; ++i) {
        if (isLinearCon(ctx, i)) continue;
        // The comparison is strict and has no tolerance, so even a tiny violation adds a row.
        if (!(c[i] > ctx->app_cUpBnds[i] || c[i] < ctx->app_cLoBnds[i])) continue;
        constraintRow(ctx, i, x, c, jac, &b);
    }
    b.flush(master);
}

void HQGprintNodeLine(MINLP_hqg_record *hqg, int32_t iinf, int rc, int32_t kind, double value)
{
    MINLP_solver_record *rec = hqg->solver;
    const ZLV_context *ctx = hqg->ctx;
    if (ctx->mip_outlevel == 0) return;
    // Thinning of the log applies only to lines with a nonzero iinf; those with iinf 0 and the
    // final line are printed regardless.
    if (MINLPskipsLogLine(rec) && iinf != 0 && kind != 5) return;
    MinlpLogFields f;
    MINLPformatLogFields(rec, &f);
    const char *k = kind == 1 ? "pr" : kind == 2 ? " f" : kind == 3 ? "re" : kind == 4 ? "ri"
                  : (kind == 0 || kind == 5) ? "  " : "??";
    // Codes -199 to -100 still carry a usable value and are logged like success. With iinf above
    // 0, -205 prints INFEASIBLE, -300 UNBOUNDED and -410 FAILED -410.
    const bool failed = rc != 0 && !(rc >= -199 && rc <= -100);
    const bool infeasible = rc >= -299 && rc <= -200;
    char line[320];
    // This case comes before the test of failed, so before the first counted node the value is
    // printed whatever rc says.
    if (rec->numNodes == 0) {
        if (!f.timed) snprintf(line, sizeof line, "  %s        %14.6e %s  %s\n", f.counts, value, k, f.bounds);
        else snprintf(line, sizeof line, "  %s        %14.6e %s  %s %s\n", f.counts, value, k, f.bounds, f.timeText);
    } else if (failed && iinf <= 0) {
        MINLPformatFailedLine(line, sizeof line, f, rc, k);
    } else if (failed) {
        if (infeasible)
            snprintf(line, sizeof line, "  %s  %6d     INFEASIBLE  %s  %s %s\n", f.counts, iinf, k, f.bounds, f.timeText);
        else if (rc == -300)
            snprintf(line, sizeof line, "  %s  %6d      UNBOUNDED  %s  %s %s\n", f.counts, iinf, k, f.bounds, f.timeText);
        else
            snprintf(line, sizeof line, "  %s  %6d      FAILED %3d %s  %s %s\n", f.counts, iinf, rc, k, f.bounds,
                     f.timeText);
    } else if (iinf == -1) {
        MINLPformatValueLine(line, sizeof line, f, value, k);
    } else if (iinf <= 0) {
        MINLPformatFractionalLine(line, sizeof line, f, iinf, value, k);
    } else {
        // With a positive iinf the count takes the place of the objective, and value is not
        // printed.
        if (!f.timed) snprintf(line, sizeof line, "%c %s  %6d                 %s  %s\n", ' ', f.counts, iinf, k, f.bounds);
        else
            snprintf(line, sizeof line, "%c %s  %6d             %s  %s %s\n", ' ', f.counts, iinf, k, f.bounds,
                     f.timeText);
    }
    MINLPemitMethodLine(rec, line);
}
