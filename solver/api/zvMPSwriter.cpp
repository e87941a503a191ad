/*
 * zvMPSwriter.cpp -- writes a ZV_ model as an MPS file that the reader of
 * zvMPSreader.cpp (and other free-format MPS readers) read back as the same
 * model.
 *
 * Beyond the plain sections the file keeps what a naive dump would lose:
 * every variable gets a COLUMNS line (an objective entry of 0 when it has no
 * term), so variables keep their indices; integer variables sit inside
 * 'INTORG'/'INTEND' markers and state an infinite upper bound, so integrality
 * survives every bound rule; a row with two different finite bounds gets a
 * RANGES entry; a free-below variable gets MI and its UP line; constraint
 * constants move into the row bounds and the objective constant into the
 * RHS of the objective row; numbers carry 17 significant digits, enough to
 * read back the same double. Every field is followed by at least one blank,
 * so long names never run into the next field. The quadratic sections
 * follow BOUNDS, the place other readers expect them.
 *
 * Names are written as stored unless the reader would take them for
 * something else: an empty name, one longer than a field may be, one with a
 * character the reader splits fields at, a row called 'MARKER' (the reader
 * takes such a COLUMNS line for an integer marker), or a second use of a
 * name (the reader keeps one row or column per name). Such a name, like a
 * missing one, becomes C<i> or X<j>, with _1, _2, ... appended when that is
 * taken. The objective row is OBJ unless a row is called so; then it is the
 * first of OBJ_1, OBJ_2, ... that no row uses.
 */
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "api/zelvio.h"
#include "api/zvCallbacks.h"
#include "api/zvEntry.h"
#include "api/zvL2norm.h"
#include "api/zvLinearStruct.h"
#include "api/zvMPSreader.h"
#include "api/zvModel.h"
#include "api/zvQuadStruct.h"
#include "context/zlvOutput.h"
#include "context/zlvRecovery.h"

namespace {

constexpr double kInf = DBL_MAX;
constexpr int kFileFailed = -505;

struct FileCloser {
    void operator()(FILE *f) const { fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

struct LinearTerm {
    int32_t row;  /* constraint index */
    int32_t col;
    double value;
};

struct QuadTerm {
    int32_t owner; /* -1 objective, else the constraint index */
    int32_t a;     /* a <= b */
    int32_t b;
    double h;      /* stored value: twice the coefficient when a == b */
};

/* The model as the next solve would see it. The entry lists change layout
 * once a solve has assembled them (their arrays then hold only the linear
 * and quadratic entries while the counts still include the callback
 * entries, and changes made since are only recorded), so each list is read
 * in the layout it has now and never past what its arrays hold. */
struct ModelView {
    std::vector<std::pair<int32_t, double>> objTerms; /* (variable, coefficient) in order */
    std::vector<LinearTerm> conTerms;
    std::vector<QuadTerm> quadTerms;
    double objConstant = 0.0;
};

void readLinearTerms(const ZLV_context *ctx, const ZV_model_record *model, ModelView &view)
{
    const ZV_linear_structure *s = model->linStruct;
    const int32_t n = ctx->app_n;

    /* Objective: terms of the last solve whose variable was deleted since
     * are gone at the next solve; terms added since stay. */
    std::vector<char> objDeleted(static_cast<size_t>(n), 0);
    for (int64_t d = 0; d < s->objDelCount; d++) {
        const int32_t j = s->objDelVars[d];
        if (j >= 0 && j < n) objDeleted[static_cast<size_t>(j)] = 1;
    }
    for (int64_t k = 0; k < s->objTermCount; k++) {
        const int32_t j = s->objVars[k];
        if (k < s->objCountAtSolve && objDeleted[static_cast<size_t>(j)]) continue;
        view.objTerms.emplace_back(j, s->objCoefs[k]);
    }

    if (!s->jacobianBuilt) {
        /* Never assembled: the list is in call order, the linear terms
         * among the entries of callback patterns. */
        for (int64_t e = 0; e < model->jacEntryCount; e++) {
            if (model->jacEntrySource != nullptr && model->jacEntrySource[e] != 1) continue;
            view.conTerms.push_back({model->jacEntryCons[e], model->jacEntryVars[e], model->jacEntryValues[e]});
        }
        return;
    }
    /* Assembled: the terms of the last solve lead the list; pairs deleted
     * since are gone at the next solve. Terms added since sit at the end,
     * from jacEntryCountSolved on. */
    std::vector<std::pair<int32_t, int32_t>> deleted;
    for (int64_t d = 0; d < s->conDelCount; d++) deleted.emplace_back(s->conDelCons[d], s->conDelVars[d]);
    std::sort(deleted.begin(), deleted.end());
    for (int64_t e = 0; e < s->conCountAtSolve; e++) {
        const std::pair<int32_t, int32_t> pair(model->jacEntryCons[e], model->jacEntryVars[e]);
        if (std::binary_search(deleted.begin(), deleted.end(), pair)) continue;
        view.conTerms.push_back({pair.first, pair.second, model->jacEntryValues[e]});
    }
    for (int64_t e = model->jacEntryCountSolved; e < model->jacEntryCount; e++)
        view.conTerms.push_back({model->jacEntryCons[e], model->jacEntryVars[e], model->jacEntryValues[e]});
}

void readQuadTerms(const ZV_model_record *model, ModelView &view)
{
    const ZV_quadratic_structure *q = model->quadStruct;
    if (q->hessianBuilt) {
        /* Sorted and merged: the list holds exactly the quadratic terms. */
        for (int64_t t = 0; t < q->numTerms; t++)
            view.quadTerms.push_back({model->hessEntryWork[t], model->hessEntryVars1[t], model->hessEntryVars2[t],
                                      model->hessEntryValues[t]});
        return;
    }
    for (int64_t e = 0; e < model->hessEntryCount; e++) {
        if (model->hessEntrySource != nullptr && model->hessEntrySource[e] != 2) continue;
        view.quadTerms.push_back({model->hessEntryWork[e], model->hessEntryVars1[e], model->hessEntryVars2[e],
                                  model->hessEntryValues[e]});
    }
}

/* Constants as the next solve applies them: deletions first, then additions. */
double objectiveConstant(const ZV_model_record *model)
{
    const double base = *model->objConstantDeleted ? 0.0 : *model->objConstant;
    return base + *model->objConstantDelta;
}

double constraintConstant(const ZLV_context *ctx, const ZV_model_record *model, int32_t i)
{
    double k = ctx->app_cConstants != nullptr ? ctx->app_cConstants[i] : 0.0;
    if (model->conConstantDeleted != nullptr && model->conConstantDeleted[i]) k = 0.0;
    if (model->conConstantDelta != nullptr) k += model->conConstantDelta[i];
    return k;
}

/* A bound of the row without its constant: lo <= k + a'x <= up is
 * lo - k <= a'x <= up - k. Infinite bounds stay infinite. */
double shifted(double bound, double k)
{
    if (k == 0.0 || bound == -kInf || bound == kInf) return bound;
    return std::clamp(bound - k, -kInf, kInf);
}

/* A ranged row is read back as [rhs, rhs + |R|] (G) or [rhs - |R|, rhs]
 * (L). up - lo rounded is not always the R that gives back the other bound
 * exactly; a few neighbouring doubles are tried in both forms. When none
 * fits (possible when the range is much wider than the bounds), the G form
 * with up - lo is the closest the format allows. */
void rangedRow(double lo, double up, char &type, double &rhs, double &range)
{
    const double r0 = std::min(up - lo, kInf);
    std::vector<double> candidates{r0};
    double below = r0, above = r0;
    for (int k = 0; k < 4; k++) {
        below = std::nextafter(below, 0.0);
        above = std::nextafter(above, kInf);
        candidates.push_back(below);
        candidates.push_back(above);
    }
    for (double R : candidates) {
        if (lo + R == up) {
            type = 'G', rhs = lo, range = R;
            return;
        }
    }
    for (double R : candidates) {
        if (up - R == lo) {
            type = 'L', rhs = up, range = R;
            return;
        }
    }
    type = 'G', rhs = lo, range = r0;
}

/* ---- Names ---------------------------------------------------------------- */

/* A stored name that reads back as itself in its place in the file. Rows
 * also stand in the second field of COLUMNS lines, where 'MARKER' makes the
 * line an integer marker; columns never stand there. */
bool readsBack(const char *name, bool row)
{
    const size_t length = strlen(name);
    if (length == 0 || length > zvmps::kMaxFieldLength) return false;
    for (size_t k = 0; k < length; k++) {
        if (zvmps::isSeparator(name[k])) return false;
    }
    return !(row && strcmp(name, "'MARKER'") == 0);
}

/* The names of one kind (rows or columns) as written, each used once. The
 * stored names that read back keep their bytes, the first use of a name
 * winning; the others, and the missing ones, are generated from the prefix
 * and the index, with a suffix when a kept name already has that form.
 * Returns how many stored names were replaced. */
int settleNames(char *const *stored, int32_t count, bool row, const char *prefix, std::vector<std::string> &out,
                std::unordered_set<std::string> &taken)
{
    out.assign(static_cast<size_t>(count), std::string());
    std::vector<char> generate(static_cast<size_t>(count), 1);
    int replaced = 0;
    for (int32_t i = 0; stored != nullptr && i < count; i++) {
        if (stored[i] == nullptr) continue;
        if (readsBack(stored[i], row) && taken.insert(stored[i]).second) {
            out[i] = stored[i];
            generate[i] = 0;
        } else {
            replaced++;
        }
    }
    for (int32_t i = 0; i < count; i++) {
        if (!generate[i]) continue;
        const std::string base = prefix + std::to_string(i);
        std::string name = base;
        for (int k = 1; !taken.insert(name).second; k++) name = base + "_" + std::to_string(k);
        out[i] = std::move(name);
    }
    return replaced;
}

struct WrittenNames {
    std::vector<std::string> vars;
    std::vector<std::string> cons;
    std::string objRow;
};

void settleAllNames(ZLV_context *ctx, WrittenNames &names)
{
    const bool set = ctx->namesSet != 0;
    std::unordered_set<std::string> conTaken, varTaken;
    const int cons = settleNames(set ? ctx->conNames : nullptr, ctx->app_m, true, "C", names.cons, conTaken);
    const int vars = settleNames(set ? ctx->varNames : nullptr, ctx->app_n, false, "X", names.vars, varTaken);
    /* Every row named like the objective row would read back as part of it. */
    names.objRow = "OBJ";
    for (int k = 1; conTaken.count(names.objRow) != 0; k++) names.objRow = "OBJ_" + std::to_string(k);
    if (cons > 0 || vars > 0)
        printMessage(ctx,
                     "WARNING: Replaced %d constraint and %d variable names in the MPS file that would not read "
                     "back (empty, longer than 127 characters, containing white space, repeated or 'MARKER').\n",
                     cons, vars);
}

/* What the model holds beyond linear and quadratic structure: the file has
 * no form for it, so the model read back differs there. */
void warnUnwrittenParts(ZLV_context *ctx, const ZV_model_record *model)
{
    const int32_t m = ctx->app_m;
    bool objective = false;
    int cons = 0;
    std::vector<char> seen(static_cast<size_t>(m), 0);
    for (int32_t k = 0; model->callbacks != nullptr && k < model->numCallbacks; k++) {
        const ZV_callback_record *cb = model->callbacks[k];
        if (cb == nullptr) continue;
        if (cb->evalObj) objective = true;
        for (int32_t c = 0; cb->indexCons != nullptr && c < cb->nC; c++) {
            const int32_t i = cb->indexCons[c];
            if (i < 0 || i >= m || seen[i]) continue;
            seen[i] = 1;
            cons++;
        }
    }
    if (objective) printMessage(ctx, "WARNING: The MPS file leaves out the callback part of the objective.\n");
    if (cons > 0) printMessage(ctx, "WARNING: The MPS file leaves out the callback parts of %d constraint(s).\n", cons);

    int normCons = 0;
    std::fill(seen.begin(), seen.end(), 0);
    for (int32_t k = 0; model->l2normRecords != nullptr && k < model->numL2norm; k++) {
        const ZV_l2norm_record *r = model->l2normRecords[k];
        if (r == nullptr || r->indexCon < 0 || r->indexCon >= m || seen[r->indexCon]) continue;
        seen[r->indexCon] = 1;
        normCons++;
    }
    if (normCons > 0)
        printMessage(ctx, "WARNING: The MPS file leaves out the L2-norm terms of %d constraint(s).\n", normCons);
    if (ctx->app_numCompCons > 0)
        printMessage(ctx, "WARNING: The MPS file leaves out %d complementarity constraint(s).\n",
                     ctx->app_numCompCons);
    if (model->numRsds > 0)
        printMessage(ctx, "WARNING: The MPS file leaves out %d residual(s) (the least-squares objective).\n",
                     model->numRsds);
}

class Writer {
public:
    Writer(ZLV_context *ctx, FILE *f) : ctx_(ctx), f_(f), model_(ctx->model) {}

    void write(const char *filename)
    {
        const int32_t n = ctx_->app_n;
        const int32_t m = ctx_->app_m;
        settleAllNames(ctx_, names_);
        warnUnwrittenParts(ctx_, model_);
        readLinearTerms(ctx_, model_, view_);
        readQuadTerms(model_, view_);
        view_.objConstant = objectiveConstant(model_);

        /* Row bounds without their constants, and how each row is written. */
        std::vector<double> lo(static_cast<size_t>(m)), up(static_cast<size_t>(m)), rhs(static_cast<size_t>(m)),
            range(static_cast<size_t>(m), 0.0);
        std::vector<char> type(static_cast<size_t>(m)), ranged(static_cast<size_t>(m), 0);
        bool anyRange = false;
        for (int32_t i = 0; i < m; i++) {
            const double k = constraintConstant(ctx_, model_, i);
            lo[i] = shifted(ctx_->app_cLoBnds[i], k);
            up[i] = shifted(ctx_->app_cUpBnds[i], k);
            if (lo[i] == up[i]) type[i] = 'E', rhs[i] = lo[i];
            else if (lo[i] == -kInf) type[i] = 'L', rhs[i] = up[i];
            else if (up[i] == kInf) type[i] = 'G', rhs[i] = lo[i];
            else {
                rangedRow(lo[i], up[i], type[i], rhs[i], range[i]);
                ranged[i] = 1;
                anyRange = true;
            }
        }

        fprintf(f_, "*   DUMP LP SUBPROBLEM IN MPS FORMAT\n");
        fprintf(f_, "NAME          %s\n", shownFileName(filename).c_str());
        if (ctx_->objGoal == 1) fprintf(f_, "OBJSENSE\n    MAX\n");

        fprintf(f_, "ROWS\n N  %s\n", names_.objRow.c_str());
        for (int32_t i = 0; i < m; i++) fprintf(f_, " %c  %s\n", type[i], conName(i).c_str());

        writeColumns(n);

        fprintf(f_, "RHS\n");
        for (int32_t i = 0; i < m; i++) {
            fprintf(f_, "    RHS       ");
            field(conName(i));
            number(rhs[i]);
        }
        if (view_.objConstant != 0.0) {
            /* The reader takes a value on the objective row as minus the constant. */
            fprintf(f_, "    RHS       ");
            field(names_.objRow);
            number(-view_.objConstant);
        }
        if (anyRange) {
            fprintf(f_, "RANGES\n");
            for (int32_t i = 0; i < m; i++) {
                if (!ranged[i]) continue;
                fprintf(f_, "    RNG       ");
                field(conName(i));
                number(range[i]);
            }
        }
        writeBounds(n);
        /* Quadratic sections come last, where readers of the quadratic
         * extension of the format look for them. */
        writeQuadratic(m);
        fprintf(f_, "ENDATA\n");
    }

private:
    ZLV_context *ctx_;
    FILE *f_;
    ZV_model_record *model_;
    ModelView view_;
    WrittenNames names_;

    const std::string &varName(int32_t j) const { return names_.vars[static_cast<size_t>(j)]; }
    const std::string &conName(int32_t i) const { return names_.cons[static_cast<size_t>(i)]; }

    /* The NAME line carries the file name for information only: it is kept
     * to one line of readable length. */
    static std::string shownFileName(const char *filename)
    {
        std::string name(filename);
        if (name.size() > 400) name.erase(0, name.size() - 400);
        for (char &c : name) {
            if (static_cast<unsigned char>(c) < 0x20) c = '_';
        }
        return name;
    }

    /* Left-aligned in 10 columns and always followed by a blank. */
    void field(const std::string &text) { fprintf(f_, "%-9s ", text.c_str()); }
    void number(double v) { fprintf(f_, "%.17g\n", v); }

    void marker(const char *which) { fprintf(f_, "    MARKER    'MARKER'                 '%s'\n", which); }

    void writeColumns(int32_t n)
    {
        /* Objective terms and constraint terms, each grouped by variable
         * (counting sort, stable within a variable). */
        std::vector<int64_t> objStart(static_cast<size_t>(n) + 1, 0), conStart(static_cast<size_t>(n) + 1, 0);
        for (const auto &t : view_.objTerms) objStart[static_cast<size_t>(t.first) + 1]++;
        for (const LinearTerm &t : view_.conTerms) conStart[static_cast<size_t>(t.col) + 1]++;
        for (int32_t j = 0; j < n; j++) {
            objStart[j + 1] += objStart[j];
            conStart[j + 1] += conStart[j];
        }
        std::vector<size_t> objOrder(view_.objTerms.size()), conOrder(view_.conTerms.size());
        {
            std::vector<int64_t> next(objStart.begin(), objStart.end() - 1);
            for (size_t k = 0; k < view_.objTerms.size(); k++) objOrder[next[view_.objTerms[k].first]++] = k;
            next.assign(conStart.begin(), conStart.end() - 1);
            for (size_t k = 0; k < view_.conTerms.size(); k++) conOrder[next[view_.conTerms[k].col]++] = k;
        }

        fprintf(f_, "COLUMNS\n");
        bool inInteger = false;
        for (int32_t j = 0; j < n; j++) {
            const bool integer = ctx_->app_xType[j] == 1 || ctx_->app_xType[j] == 2;
            if (integer != inInteger) {
                marker(integer ? "INTORG" : "INTEND");
                inInteger = integer;
            }
            const std::string name = varName(j);
            const bool anyTerm = objStart[j + 1] > objStart[j] || conStart[j + 1] > conStart[j];
            for (int64_t k = objStart[j]; k < objStart[j + 1]; k++) {
                fprintf(f_, "    ");
                field(name);
                field(names_.objRow);
                number(view_.objTerms[objOrder[k]].second);
            }
            if (!anyTerm) {
                /* Declares the variable, so that every later one keeps its index. */
                fprintf(f_, "    ");
                field(name);
                field(names_.objRow);
                number(0.0);
            }
            for (int64_t k = conStart[j]; k < conStart[j + 1]; k++) {
                const LinearTerm &t = view_.conTerms[conOrder[k]];
                fprintf(f_, "    ");
                field(name);
                field(conName(t.row));
                number(t.value);
            }
        }
        if (inInteger) marker("INTEND");
    }

    void writeQuadratic(int32_t m)
    {
        bool anyObj = false;
        std::vector<int64_t> start(static_cast<size_t>(m) + 1, 0);
        for (const QuadTerm &t : view_.quadTerms) {
            if (t.owner < 0) anyObj = true;
            else start[static_cast<size_t>(t.owner) + 1]++;
        }
        if (anyObj) {
            /* The stored value: twice the coefficient of a square, which the
             * reader halves. */
            fprintf(f_, "QUADOBJ\n");
            for (const QuadTerm &t : view_.quadTerms) {
                if (t.owner >= 0) continue;
                fprintf(f_, "    ");
                field(varName(t.a));
                field(varName(t.b));
                number(t.h);
            }
        }
        for (int32_t i = 0; i < m; i++) start[i + 1] += start[i];
        std::vector<size_t> order(view_.quadTerms.size());
        std::vector<int64_t> next(start.begin(), start.end() - 1);
        for (size_t k = 0; k < view_.quadTerms.size(); k++) {
            if (view_.quadTerms[k].owner >= 0) order[next[view_.quadTerms[k].owner]++] = k;
        }
        for (int32_t i = 0; i < m; i++) {
            if (start[i + 1] == start[i]) continue;
            /* Each line holds the term's coefficient, read without halving. */
            fprintf(f_, "QCMATRIX %s\n", conName(i).c_str());
            for (int64_t k = start[i]; k < start[i + 1]; k++) {
                const QuadTerm &t = view_.quadTerms[order[k]];
                fprintf(f_, "    ");
                field(varName(t.a));
                field(varName(t.b));
                number(t.a == t.b ? t.h / 2.0 : t.h);
            }
        }
    }

    void bound(const char *kind, int32_t j)
    {
        fprintf(f_, " %s BND       %s\n", kind, varName(j).c_str());
    }

    void bound(const char *kind, int32_t j, double value)
    {
        fprintf(f_, " %s BND       ", kind);
        field(varName(j));
        number(value);
    }

    void writeBounds(int32_t n)
    {
        fprintf(f_, "BOUNDS\n");
        for (int32_t j = 0; j < n; j++) {
            const double lo = ctx_->app_xLoBnds[j];
            const double up = ctx_->app_xUpBnds[j];
            const int32_t t = ctx_->app_xType[j];
            if (lo == -kInf && up == kInf) {
                bound("FR", j);
            } else if (lo == -kInf) {
                /* MI alone leaves the upper bound to the reader's convention
                 * (0 for ours, unchanged for others): state it. */
                bound("MI", j);
                bound("UP", j, up);
            } else if (lo == up) {
                bound("FX", j, lo);
            } else if (t == 2 && lo == 0.0 && up == 1.0) {
                bound("BV", j);
            } else if (t == 1 || t == 2) {
                if (lo != 0.0) bound("LI", j, lo);
                if (up < kInf) bound("UI", j, up);
                /* Some readers give an integer without bounds the upper bound 1. */
                else bound("PL", j);
            } else {
                if (lo != 0.0) bound("LO", j, lo);
                if (up < kInf) bound("UP", j, up);
            }
        }
    }
};

} // namespace

int ZV_write_mps_file(ZLV_context *ctx, const char *filename)
{
    /* Context check, dead instance, an instance of the older API (which has
     * no model record), and a call from inside the instance's own solve. */
    const ZvRules rules{"ZV_write_mps_file"};
    const int rc = zvEnter(ctx, rules);
    if (rc != 0) return rc;
    /* The lock keeps setters from changing the model halfway through. */
    return zvLocked(ctx, [&] {
        if (filename == nullptr) {
            printMessage(ctx, "*** Could not open '%s' for output.\n", "(null)");
            return kFileFailed;
        }
        FilePtr file(openOutputFile(ctx, filename, 1, 0));
        if (!file) {
            printMessage(ctx, "*** Could not open '%s' for output.\n", filename);
            return kFileFailed;
        }
        Writer(ctx, file.get()).write(filename);
        const bool writeFailed = ferror(file.get()) != 0;
        if (fclose(file.release()) != 0 || writeFailed) {
            printMessage(ctx, "*** Could not write '%s'.\n", filename);
            return kFileFailed;
        }
        return 0;
    });
}
