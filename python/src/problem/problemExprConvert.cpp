/*
 * problemExprConvert.cpp -- the top of an expression's conversion: its
 * constant, linear and quadratic parts by column, and the split of a
 * nonlinear sum or difference into those parts and one formula per nonlinear
 * operand.
 *
 * An allocating conversion counts first and then writes into arrays of
 * exactly the counted size, so it shares the writer, and its checks, with
 * the batches that size their arrays by counting.
 */
#include "problemExprConvert.h"

#include <cmath>
#include <map>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "../core/coreAllocator.h"
#include "../core/coreExceptions.h"
#include "../maps/idMaps.h"
#include "../model/modelExprMaps.h"
#include "../model/modelExpression.h"
#include "../model/modelLinmaps.h"
#include "../model/modelLinterm.h"
#include "../model/modelNonlin.h"
#include "../model/modelOperands.h"
#include "../model/modelQuadterm.h"
#include "../model/modelVar.h"
#include "problemExprConvertInternal.h"
#include "problemType.h"
#include "qvrx.h"

namespace {

// Returns -1 with the exception set, so a caller can raise and leave in one statement.
int modelError(const char *message)
{
    PyErr_SetString(qpy_model_exc, message);
    return -1;
}

/* ---- Counting -------------------------------------------------------------- */

void countPart(conv_result *o, PyObject *obj, int kind)
{
    // The counts are sizes for the arrays, not the final number of entries: a term with
    // coefficient 0 is counted here though the writer drops it, and columns shared by several
    // operands are counted once per operand. Numbers need no room, since they go into the
    // constant.
    switch (kind) {
    case QVR_KIND_VAR:
    case QVR_KIND_LINTERM: ++o->nlin; break;
    case QVR_KIND_QUADTERM: ++o->nquad; break;
    case QVR_KIND_EXPRESSION: {
        expression_s *e = qvr_expr(obj);
        if (e->lin != nullptr) o->nlin += static_cast<int64_t>(linmap_size(e->lin));
        if (e->quad != nullptr) o->nquad += static_cast<int64_t>(quadmap_size(e->quad));
        break;
    }
    default: break;
    }
}

// Reserves one token more per formula than conv_token_count reports. Two formulas of 3 and 5
// tokens give nformulas 2 and ntokens 10.
int countFormula(conv_result *o, PyObject *node)
{
    int64_t tokens = 0;
    if (conv_token_count(node, QVR_FORMULA_DEPTH, &tokens) != 0) return -1;
    ++o->nformulas;
    o->ntokens += tokens + 1;
    return 0;
}

/* ---- Linear and quadratic parts ------------------------------------------------ */

struct Parts {
    conv_state *s;
    conv_result *o;
    double f; /* the factor of the object being added */

    // Appends one linear entry, scaled by the current factor: 3*x as the right operand of a
    // difference has f = -1 and is stored as -3. The room is checked before anything is written,
    // so a full array stays untouched.
    int lin(int col, double coef)
    {
        if (o->nlin >= o->lincap) return conv_overflow();
        o->lincol[o->nlin] = col;
        o->lincoef[o->nlin] = f * coef;
        ++o->nlin;
        return 0;
    }

    /* c * x * y with x, y at the given columns: halved when the columns
     * differ, doubled in an objective. */
    int quad(int cx, int cy, double c, bool differ)
    {
        // For 6*x*y a row stores 3 and an objective 6; for 6*x*x a row stores 6 and an objective
        // 12.
        double v = differ ? c / 2 : c;
        if (s->objective) v *= 2;
        // A zero takes no entry and needs no room. A NaN compares unequal to 0 and is stored,
        // which lets conv_refuse_nan find it later.
        if (v == 0.0) return 0;
        if (o->nquad >= o->quadcap) return conv_overflow();
        o->qcol1[o->nquad] = cx;
        o->qcol2[o->nquad] = cy;
        o->qcoef[o->nquad] = f * v;
        ++o->nquad;
        return 0;
    }

    // The caller supplies the message because the wording depends on where the variable stands;
    // the result of conv_missing_column is passed on as it is.
    int column(PyObject *var, const char *missing, int *col)
    {
        if (conv_column(s->problem, var, col) == 0) return 0;
        return conv_missing_column(s, var, missing);
    }

    int expression(expression_s *e)
    {
        // Added rather than assigned, since several operands of a sum can each bring a constant.
        o->constant += f * e->constant;
        int rc = qvr_each_lin(e->lin, [&](PyObject *v, double c) {
            int col;
            if (column(v, "Variable in linear part of constraint has not been added to problem yet", &col) != 0)
                return -1;
            // The zero test comes after the column lookup, so a variable unknown to the problem is
            // reported even when its coefficient is 0.
            return c == 0.0 ? 0 : lin(col, c);
        });
        if (rc != 0 || e->quad == nullptr) return rc;
        /* The ids of logged terms reach quadvars with the merge. */
        if (quadmap_settle(e->quad) != 0) return -1;
        static const char missing[] = "Variable in quadratic part of constraint has not been added to problem yet";
        /* Every id of the quadratic part is looked up once, in ascending
         * order; where the ids lie close together their columns go into a
         * table by id, so that each term finds its column without a search
         * of the problem's map. */
        std::vector<int> table;
        int64_t low = 0;
        try {
            // Pairs of variable id and column, in the order the index set yields them.
            std::vector<std::pair<int64_t, int>> found;
            void *cursor = nullptr;
            int64_t id, index;
            int step;
            while ((step = indexset_next(e->quadvars, &id, &cursor)) == 1) {
                if (s->problem->varmap == nullptr ||
                    rowcolmap_get(s->problem->varmap, static_cast<uint64_t>(id), &index) != 0) {
                    // Leaving the loop early means the cursor has to be released here.
                    indexset_iter_free(&cursor);
                    return conv_missing_column(s, nullptr, missing);
                }
                found.emplace_back(id, static_cast<int>(index));
            }
            if (step < 0) return -1;
            // The width of the id range, taken from the first and last pair; this relies on the
            // ascending order of the ids.
            const uint64_t span = found.empty() ? 0 : static_cast<uint64_t>(found.back().first - found.front().first);
            // The bound keeps the table in proportion to the number of variables: 1000 ids get a
            // table only while their span is below 8096. Widely scattered ids leave the table
            // empty.
            if (!found.empty() && span < 4 * static_cast<uint64_t>(found.size()) + 4096) {
                low = found.front().first;
                // Ids 10, 12 and 15 give low 10 and six slots, of which 0, 2 and 5 receive
                // columns. The others keep -1, which marks an id that was not found in the set.
                table.assign(static_cast<size_t>(span) + 1, -1);
                for (const auto &f : found) table[static_cast<size_t>(f.first - low)] = f.second;
            }
        } catch (const std::bad_alloc &) {
            PyErr_NoMemory();
            return -1;
        }
        // Falls back to the problem's map when the id lies outside the table or its slot holds -1.
        // With an empty table every lookup takes that path, so the result does not depend on
        // whether the table was built.
        auto columnOf = [&](PyObject *v, int *col) {
            const int64_t k = static_cast<int64_t>(var_id(v)) - low;
            if (k >= 0 && static_cast<size_t>(k) < table.size() && table[static_cast<size_t>(k)] >= 0) {
                *col = table[static_cast<size_t>(k)];
                return 0;
            }
            return column(v, missing, col);
        };
        /* The first variable's column once for all its partners. */
        return qvr_each_quad(e->quad, [&](PyObject *x, linmap *inner) {
            // A variable with no partners left yields no entry, so its column is not looked up.
            if (linmap_size(inner) == 0) return 0;
            int cx;
            if (columnOf(x, &cx) != 0) return -1;
            return qvr_each_lin(inner, [&](PyObject *y, double c) {
                int cy;
                if (columnOf(y, &cy) != 0) return -1;
                return c == 0.0 ? 0 : quad(cx, cy, c, cx != cy);
            });
        });
    }

    // Writes one object that is not nonlinear, multiplied by factor. The kind must be the one
    // qvr_kind_of or getExprType gave for this object, because the casts below rely on it.
    int add(PyObject *obj, int kind, double factor)
    {
        // Set before any entry is written, because lin, quad and expression all scale by it.
        f = factor;
        switch (kind) {
        case QVR_KIND_NUMBER: o->constant += f * qvr_number_value(obj); return 0;
        case QVR_KIND_VAR: {
            int col;
            if (column(obj, "Variable in linear term defining constraint has not been added to problem yet", &col) != 0)
                return -1;
            return lin(col, 1.0);
        }
        case QVR_KIND_LINTERM: {
            const linterm_s *t = reinterpret_cast<const linterm_s *>(obj);
            int col;
            if (column(t->var, "Variable in linear term defining constraint has not been added to problem yet",
                       &col) != 0)
                return -1;
            return t->coef == 0.0 ? 0 : lin(col, t->coef);
        }
        case QVR_KIND_QUADTERM: {
            const quadterm_s *q = reinterpret_cast<const quadterm_s *>(obj);
            static const char missing[] =
                "Variable in quadratic term defining constraint has not been added to problem yet";
            int cx, cy;
            if (column(q->var1, missing, &cx) != 0 || column(q->var2, missing, &cy) != 0) return -1;
            // Whether the term is a square is decided by the variables' ids here, while the terms
            // of an expression compare columns.
            return quad(cx, cy, q->coef, var_id(q->var1) != var_id(q->var2));
        }
        case QVR_KIND_EXPRESSION: return expression(qvr_expr(obj));
        default: return 0;
        }
    }
};

/* Entries of one column, or of one pair of columns, that came from
 * separate operands of a sum are summed into the first of them: the
 * optimizer takes one coefficient per cell. */
void mergeDuplicates(conv_result *o)
{
    // Maps a column to its slot in the compacted arrays. The compaction works in place because
    // kept never passes k. Columns 4, 7, 4 with coefficients 1, 2, 3 become 4, 7 with 4, 2, and
    // nlin drops to 2. A sum that cancels to 0 keeps its entry.
    std::unordered_map<int, int64_t> seen;
    int64_t kept = 0;
    for (int64_t k = 0; k < o->nlin; ++k) {
        auto at = seen.emplace(o->lincol[k], kept);
        if (!at.second) {
            o->lincoef[at.first->second] += o->lincoef[k];
            continue;
        }
        o->lincol[kept] = o->lincol[k];
        o->lincoef[kept] = o->lincoef[k];
        ++kept;
    }
    o->nlin = kept;
    // The key puts the smaller column first, so (2, 5) and (5, 2) count as the same cell.
    std::map<std::pair<int, int>, int64_t> pairs;
    kept = 0;
    for (int64_t k = 0; k < o->nquad; ++k) {
        const int a = o->qcol1[k], b = o->qcol2[k];
        auto at = pairs.emplace(a <= b ? std::make_pair(a, b) : std::make_pair(b, a), kept);
        if (!at.second) {
            o->qcoef[at.first->second] += o->qcoef[k];
            continue;
        }
        // The pair is stored in the order of its first occurrence, not in the order of the key.
        o->qcol1[kept] = a;
        o->qcol2[kept] = b;
        o->qcoef[kept] = o->qcoef[k];
        ++kept;
    }
    o->nquad = kept;
}

/* ---- The top --------------------------------------------------------------- */

struct Top {
    conv_state *s;
    conv_result *o;
    // Built from s and o, so it has to be declared after them. The factor 1.0 is only a start
    // value that add replaces.
    Parts parts{s, o, 1.0};
    // Operands handled by part, meaning all but the formulas. Only when there are two or more can
    // separate operands share a column.
    int linearSources = 0;

    int formula(PyObject *node, double sign)
    {
        // The sign is left out when counting, as it does not change the size of a formula.
        return s->writing ? conv_write_formula(s, node, sign) : countFormula(o, node);
    }

    int part(PyObject *obj, int kind, double factor)
    {
        ++linearSources;
        if (!s->writing) {
            countPart(o, obj, kind);
            return 0;
        }
        return parts.add(obj, kind, factor);
    }

    /* One operand of a top sum or difference. */
    int element(PyObject *e, double sign, const char *invalid)
    {
        // A nonlinear operand becomes one formula as a whole; a sum nested inside it is not split
        // again here.
        const int kind = qvr_kind_of(e);
        if (kind == QVR_KIND_NONLIN) return formula(e, sign);
        if (kind < 0) return modelError(invalid);
        return part(e, kind, sign);
    }

    int sum(PyObject *args)
    {
        if (!PyList_Check(args)) return modelError("Erroneous type for argument of sum");
        const char *invalid = s->writing || s->prepass ? "Invalid expression in nonlinear sum" : "Invalid expression";
        // The size is read again on each round and the element is held by its own reference, so a
        // list that changes during a conversion neither frees the element in use nor leads the
        // index past its end.
        for (Py_ssize_t k = 0; k < PyList_GET_SIZE(args); ++k) {
            PyObject *e = Py_NewRef(PyList_GET_ITEM(args, k));
            const int rc = element(e, 1.0, invalid);
            Py_DECREF(e);
            if (rc != 0) return -1;
        }
        return 0;
    }

    int difference(PyObject *args)
    {
        if (!PyTuple_Check(args) || PyTuple_GET_SIZE(args) != 2)
            return modelError("Erroneous type for argument of difference expression");
        PyObject *a = PyTuple_GET_ITEM(args, 0), *b = PyTuple_GET_ITEM(args, 1);
        // Both operands are checked before the first is converted, so an invalid right side is
        // refused before the left one is counted or written.
        if (qvr_kind_of(a) < 0 || qvr_kind_of(b) < 0) return modelError("Invalid expression");
        if (element(a, 1.0, "Invalid expression") != 0) return -1;
        // For x - (3*y + 2) this gives y the coefficient -3 and the constant -2.
        return element(b, -1.0, "Invalid expression");
    }

    // Chooses between three routes: a plain object goes to part, a nonlinear sum or difference is
    // split into its operands, and any other nonlinear node becomes a single formula with factor
    // 1.
    int run(PyObject *expr)
    {
        if (expr == nullptr) return modelError("Cannot convert expression");
        const int kind = s->writing || s->prepass ? getExprType(expr) : qvr_kind_of(expr);
        // After getExprType the -1 is passed on without setting a message here; after qvr_kind_of
        // the message is set here.
        if (kind < 0) return s->writing || s->prepass ? -1 : modelError("Invalid expression");
        if (kind != QVR_KIND_NONLIN) return part(expr, kind, 1.0);
        PyObject *args = qvr_nonlin(expr)->args;
        const int op = qvr_nonlin(expr)->op;
        if (args == nullptr || (op != QVR_NL_SUM && op != QVR_NL_MINUS)) return formula(expr, 1.0);
        // Keeps the operand container alive while its elements are converted, even if the node
        // lets go of it meanwhile.
        Py_INCREF(args);
        int rc = op == QVR_NL_SUM ? sum(args) : difference(args);
        Py_DECREF(args);
        // Merging needs written arrays, so a counting pass skips it and may report more entries
        // than the writer finally leaves.
        if (rc == 0 && s->writing && linearSources > 1) mergeDuplicates(o);
        return rc;
    }
};

// Leaves array pointers, capacities and tokenbase alone, because an in-place caller has set them
// beforehand.
void resetCounts(conv_result *o)
{
    o->constant = 0.0;
    o->nlin = o->nquad = o->nformulas = o->ntokens = 0;
}

template <class T>
bool allocate(T **array, int64_t n)
{
    // A size of 0 succeeds without allocating and leaves the pointer null.
    return n <= 0 || qo_alloc(array, static_cast<size_t>(n)) == 0;
}

// Runs the same traversal twice, first to count and then to write. The result was zeroed first, so
// freeing after a failure at any stage meets only null pointers or arrays allocated here.
int allocating(problem_s *problem, PyObject *expr, conv_result *out, int objective)
{
    *out = conv_result();
    conv_result count = conv_result();
    conv_state pre = {problem, &count, false, objective, true};
    if (Top{&pre, &count}.run(expr) != 0) return -1;
    const int64_t tokens = count.ntokens > 0 ? conv_token_capacity(count.ntokens) : 0;
    // The chain stops at the first allocation that fails. The starts array gets one entry more
    // than there are formulas, and none at all without formulas.
    bool ok = allocate(&out->lincol, count.nlin) && allocate(&out->lincoef, count.nlin) &&
              allocate(&out->qcol1, count.nquad) && allocate(&out->qcol2, count.nquad) &&
              allocate(&out->qcoef, count.nquad) && allocate(&out->fcol, count.nformulas) &&
              allocate(&out->ffactor, count.nformulas) &&
              allocate(&out->fstart, count.nformulas > 0 ? count.nformulas + 1 : 0) &&
              allocate(&out->ttype, tokens) && allocate(&out->tvalue, tokens);
    if (!ok) {
        conv_result_free(out);
        PyErr_NoMemory();
        return -1;
    }
    // The capacities are the limits the writer checks against; without them the zeroed result
    // would refuse its first entry.
    out->lincap = count.nlin;
    out->quadcap = count.nquad;
    out->formulacap = count.nformulas;
    out->tokencap = tokens;
    if (out->fstart != nullptr) out->fstart[0] = 0;
    conv_state s = {problem, out, true, objective, false};
    if (Top{&s, out}.run(expr) == 0) return 0;
    conv_result_free(out);
    return -1;
}

} // namespace

int64_t conv_token_capacity(int64_t n)
{
    // For n = 0 or 256 the result is 256; for 257 it is 512.
    int64_t cap = 256;
    while (cap < n) cap *= 2;
    return cap;
}

// The standard containers used underneath can throw; the exception is turned into a Python
// MemoryError here so that it does not reach callers that expect a return code.
int convertExpr(problem_s *problem, PyObject *expr, conv_result *out, int mode, int objective)
{
    try {
        if (mode == QVR_CONV_ALLOCATE) return allocating(problem, expr, out, objective);
        resetCounts(out);
        conv_state s = {problem, out, mode == QVR_CONV_INPLACE, objective, false};
        return Top{&s, out}.run(expr);
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
        return -1;
    }
}

namespace {

/* The name of the problem's variable at a column, or "column <j>". */
PyObject *columnName(problem_s *problem, int col)
{
    // Returns a new reference, or NULL if the name cannot be made. The bounds test lets a column
    // without a list entry still be named by its number.
    if (problem->varlist != nullptr && col >= 0 && col < PyList_GET_SIZE(problem->varlist))
        return PyObject_Str(PyList_GET_ITEM(problem->varlist, col));
    return PyUnicode_FromFormat("column %d", col);
}

// Takes over the reference to detail and releases it on every path, so callers pass a fresh one
// and do not touch it again. Without a detail the message ends at what.
int nanError(PyObject *subject, const char *what, PyObject *detail)
{
    PyObject *where = subject != nullptr ? PyUnicode_FromFormat("constraint %S", subject)
                                         : PyUnicode_FromString("objective");
    if (where != nullptr) {
        if (detail != nullptr)
            PyErr_Format(qpy_model_exc, "Invalid %U: %s %U is NaN", where, what, detail);
        else
            PyErr_Format(qpy_model_exc, "Invalid %U: %s is NaN", where, what);
    }
    Py_XDECREF(where);
    Py_XDECREF(detail);
    return -1;
}

} // namespace

// Checks the constant, linear, quadratic, factor and token values in that order and reports the
// first NaN found. It reads the arrays up to the counts, so it needs a conversion that has been
// written, not merely counted.
int conv_refuse_nan(problem_s *problem, const conv_result *o, PyObject *subject)
{
    if (std::isnan(o->constant)) return nanError(subject, "its constant", nullptr);
    for (int64_t k = 0; k < o->nlin; ++k)
        if (std::isnan(o->lincoef[k])) return nanError(subject, "the coefficient of", columnName(problem, o->lincol[k]));
    for (int64_t k = 0; k < o->nquad; ++k) {
        if (!std::isnan(o->qcoef[k])) continue;
        // The second name is made only if the first succeeded, and the pair only if both did.
        PyObject *a = columnName(problem, o->qcol1[k]), *b = a != nullptr ? columnName(problem, o->qcol2[k]) : nullptr;
        PyObject *pair = b != nullptr ? PyUnicode_FromFormat("%U*%U", a, b) : nullptr;
        Py_XDECREF(a);
        Py_XDECREF(b);
        return nanError(subject, "the coefficient of", pair);
    }
    for (int64_t k = 0; k < o->nformulas; ++k)
        if (std::isnan(o->ffactor[k])) return nanError(subject, "a factor of its nonlinear part", nullptr);
    // Only constant tokens are tested; the values of other token types are not looked at.
    for (int64_t k = 0; k < o->ntokens; ++k)
        if (o->ttype[k] == QSLP_TOK_CON && std::isnan(o->tvalue[k]))
            return nanError(subject, "a number in its nonlinear part", nullptr);
    return 0;
}

// Not for in-place results, whose pointers refer to positions inside the caller's own arrays.
void conv_result_free(conv_result *out)
{
    qo_free(&out->lincol);
    qo_free(&out->lincoef);
    qo_free(&out->qcol1);
    qo_free(&out->qcol2);
    qo_free(&out->qcoef);
    qo_free(&out->fcol);
    qo_free(&out->ffactor);
    qo_free(&out->fstart);
    qo_free(&out->ttype);
    qo_free(&out->tvalue);
}
