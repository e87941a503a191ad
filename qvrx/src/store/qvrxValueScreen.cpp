/*
 * qvrxValueScreen.cpp -- what a value may be where the problem stores it,
 * and the screen of a Clp model before the simplex method sees it.
 *
 * Clp takes every magnitude from 1e20 on as infinite, and it does not
 * survive values beyond that where it needs finite ones: an objective
 * coefficient of 1e25 or more (after its own scaling) fails an assertion
 * that ends the process, also in release builds, and so do lower bounds at
 * plus infinity, upper bounds at minus infinity and NaN anywhere. The store
 * refuses such values where they come in (in checked mode); the screen
 * catches whatever reaches a model otherwise (unchecked mode, values an
 * algorithm derives), so that the optimisation fails instead of the process.
 *
 * In unchecked mode the store keeps what it is given, and every
 * optimisation screens the whole store before any solver starts: the Clp
 * model, the quadratic and entity data and, for the nonlinear solvers, the
 * nonlinear data they read directly (which no Clp screen sees). The
 * refusal names the value and where it is.
 */
#include <cmath>
#include <cstdarg>
#include <stdexcept>

#include "ClpQuadraticObjective.hpp"
#include "problem/qvrxProblem.h"
#include "store/qvrxStore.h"
#include "store/qvrxValueScreen.h"

namespace qvrx {

bool boundOk(char type, double v)
{
    if (std::isnan(v)) return false;
    return !((type != 'U' && v >= kInfinity) || (type != 'L' && v <= -kInfinity));
}

int checkCoefficient(const Call &c, double v, const char *what, long long k)
{
    if (isFinite(v) || !checking()) return 0;
    if (std::isnan(v)) return c.fail(QVRX_ERR_ARGUMENT, "%s %lld is not a number", what, k);
    return c.fail(QVRX_ERR_ARGUMENT, "%s %lld (%g) is infinite; it must lie strictly between -%g and %g",
                  what, k, v, kInfinity, kInfinity);
}

int checkCoefficients(const Call &c, int64_t n, const double v[], const char *what)
{
    if (v == nullptr) return 0;
    for (int64_t k = 0; k < n; ++k)
        if (int rc = checkCoefficient(c, v[k], what, static_cast<long long>(k))) return rc;
    return 0;
}

int checkValue(const Call &c, double v, const char *what, long long k)
{
    if (!std::isnan(v) || !checking()) return 0;
    return c.fail(QVRX_ERR_ARGUMENT, "%s %lld is not a number", what, k);
}

int checkValues(const Call &c, int64_t n, const double v[], const char *what)
{
    if (v == nullptr) return 0;
    for (int64_t k = 0; k < n; ++k)
        if (int rc = checkValue(c, v[k], what, static_cast<long long>(k))) return rc;
    return 0;
}

int checkBound(const Call &c, char type, double v, long long k)
{
    if (boundOk(type, v) || !checking()) return 0;
    return refuseBound(c, type, v, k);
}

int refuseBound(const Call &c, char type, double v, long long k)
{
    if (boundOk(type, v)) return 0;
    if (std::isnan(v)) return c.fail(QVRX_ERR_ARGUMENT, "bound %lld is not a number", k);
    if (type != 'U' && v >= kInfinity)
        return c.fail(QVRX_ERR_ARGUMENT, "bound %lld: a lower bound of %g (plus infinity) admits no value", k, v);
    if (type != 'L' && v <= -kInfinity)
        return c.fail(QVRX_ERR_ARGUMENT, "bound %lld: an upper bound of %g (minus infinity) admits no value", k, v);
    return 0;
}

int checkColumnBounds(const Call &c, int n, const double lb[], const double ub[])
{
    for (int j = 0; j < n; ++j) {
        if (lb != nullptr)
            if (int rc = checkBound(c, 'L', lb[j], j)) return rc;
        if (ub != nullptr)
            if (int rc = checkBound(c, 'U', ub[j], j)) return rc;
    }
    return 0;
}

int checkRowSide(const Call &c, char type, double rhs, double range, long long row)
{
    double lo = 0.0, up = 0.0;
    rowBounds(type, rhs, type == 'R' ? range : 0.0, lo, up);
    const bool ok = !std::isnan(rhs) && !(type == 'R' && std::isnan(range)) && lo < kInfinity && up > -kInfinity;
    if (ok || !checking()) return 0;
    if (std::isnan(rhs)) return c.fail(QVRX_ERR_ARGUMENT, "the right-hand side of row %lld is not a number", row);
    if (type == 'R' && std::isnan(range)) return c.fail(QVRX_ERR_ARGUMENT, "the range of row %lld is not a number", row);
    if (!(lo < kInfinity) || !(up > -kInfinity))
        return c.fail(QVRX_ERR_ARGUMENT, "row %lld of type '%c' with the right-hand side %g admits no point", row, type,
                      rhs);
    return 0;
}

int checkRowSides(const Call &c, int n, const char type[], const double rhs[], const double range[], int first)
{
    for (int i = 0; i < n; ++i)
        if (int rc = checkRowSide(c, type[i], rhs != nullptr ? rhs[i] : 0.0, range != nullptr ? range[i] : 0.0,
                                  static_cast<long long>(first) + i))
            return rc;
    return 0;
}

std::string textOf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string text = formatText(fmt, ap);
    va_end(ap);
    return text;
}

namespace {

/* A coefficient that is not a number or is infinite (what checked mode
 * refuses), in the words of that refusal; "" for a finite one. Its name
 * comes from name(), called only for a refusal: a store of 10^5
 * coefficients is screened at every solve. */
template <class Name>
std::string coefficientRefusal(double v, Name name)
{
    if (isFinite(v)) return std::string();
    const std::string what = name();
    if (std::isnan(v)) return what + " is not a number";
    return textOf("%s (%g) is infinite; it must lie strictly between -%g and %g", what.c_str(), v, kInfinity,
                  kInfinity);
}

} // namespace

std::string clpRefusal(const ClpSimplex &lp)
{
    const int n = lp.numberColumns(), m = lp.numberRows();
    const double *obj = lp.objective(), *cl = lp.columnLower(), *cu = lp.columnUpper();
    const double *rl = lp.rowLower(), *ru = lp.rowUpper();
    for (int j = 0; j < n; ++j) {
        if (obj != nullptr && !isFinite(obj[j]))
            return textOf("the objective coefficient of column %d (%g) is beyond what the LP solver takes", j, obj[j]);
        if (std::isnan(cl[j])) return textOf("the lower bound of column %d is not a number", j);
        if (std::isnan(cu[j])) return textOf("the upper bound of column %d is not a number", j);
        if (!(cl[j] < kInfinity) || !(cu[j] > -kInfinity))
            return textOf("the bounds of column %d (%g, %g) admit no value", j, cl[j], cu[j]);
    }
    for (int i = 0; i < m; ++i) {
        if (std::isnan(rl[i]) || std::isnan(ru[i])) return textOf("a side of row %d is not a number", i);
        if (!(rl[i] < kInfinity) || !(ru[i] > -kInfinity))
            return textOf("the sides of row %d (%g, %g) admit no point", i, rl[i], ru[i]);
    }
    if (!std::isfinite(lp.objectiveOffset())) return "the objective's constant is not finite";
    const CoinPackedMatrix *matrix = lp.matrix();
    if (matrix != nullptr) {
        const double *elements = matrix->getElements();
        const int *indices = matrix->getIndices();
        const CoinBigIndex *starts = matrix->getVectorStarts();
        const int *lengths = matrix->getVectorLengths();
        const bool byColumn = matrix->isColOrdered();
        for (int v = 0; v < matrix->getMajorDim(); ++v)
            for (CoinBigIndex k = starts[v]; k < starts[v] + lengths[v]; ++k)
                if (!isFinite(elements[k]))
                    return textOf("the matrix coefficient of row %d, column %d (%g) is beyond what the LP solver takes",
                                  byColumn ? indices[k] : v, byColumn ? v : indices[k], elements[k]);
    }
    const auto *quadratic = dynamic_cast<const ClpQuadraticObjective *>(lp.objectiveAsObject());
    if (quadratic != nullptr && quadratic->quadraticObjective() != nullptr) {
        const CoinPackedMatrix *q = quadratic->quadraticObjective();
        const double *elements = q->getElements();
        const int *indices = q->getIndices();
        const CoinBigIndex *starts = q->getVectorStarts();
        const int *lengths = q->getVectorLengths();
        for (int v = 0; v < q->getMajorDim(); ++v)
            for (CoinBigIndex k = starts[v]; k < starts[v] + lengths[v]; ++k)
                if (!isFinite(elements[k]))
                    return textOf("the quadratic objective coefficient of columns %d and %d (%g) is beyond what the LP "
                                  "solver takes", v, indices[k], elements[k]);
    }
    return std::string();
}

std::string storeRefusal(const qvrx_problem &p)
{
    /* A side that is not a number is named by its right-hand side or
     * range, as checked mode names it. */
    for (size_t i = 0; i < p.rowType.size() && i < p.rhs.size(); ++i) {
        if (std::isnan(p.rhs[i])) return textOf("the right-hand side of row %zu is not a number", i);
        if (p.rowType[i] == 'R' && i < p.range.size() && std::isnan(p.range[i]))
            return textOf("the range of row %zu is not a number", i);
    }
    std::string why = clpRefusal(*p.lp);
    if (!why.empty()) return why;
    if (!std::isfinite(p.objStored)) return "the objective's constant is not finite";
    for (const auto &e : p.qobj) {
        why = coefficientRefusal(e.second, [&] {
            return textOf("the quadratic objective coefficient of columns %d and %d", e.first.first, e.first.second);
        });
        if (!why.empty()) return why;
    }
    for (size_t j = 0; j < p.colType.size() && j < p.colLimit.size(); ++j) {
        const char t = p.colType[j];
        if (t != 'C' && t != 'I' && t != 'B' && std::isnan(p.colLimit[j]))
            return textOf("the limit of column %zu is not a number", j);
    }
    for (size_t s = 0; s < p.sets.size(); ++s)
        for (size_t k = 0; k < p.sets[s].refs.size(); ++k)
            if (std::isnan(p.sets[s].refs[k])) return textOf("reference value %zu of set %zu is not a number", k, s);
    return std::string();
}

int screenStore(const Call &c)
{
    const std::string why = storeRefusal(c.p);
    return why.empty() ? 0 : c.fail(QVRX_ERR_SOLVER, "%s", why.c_str());
}

std::string nonlinearStoreRefusal(const qvrx_problem &p)
{
    for (const auto &row : p.qrows)
        for (const auto &e : row.second) {
            const std::string why = coefficientRefusal(e.second, [&] {
                return textOf("the quadratic coefficient of row %d, columns %d and %d", row.first, e.first.first,
                              e.first.second);
            });
            if (!why.empty()) return why;
        }
    for (const NlCoef &c : p.nl.coefs) {
        if (!std::isfinite(c.factor))
            return textOf("the factor of the nonlinear coefficient of row %d, column %d (%g) is not finite", c.row,
                          c.col, c.factor);
        for (size_t t = 0; t < c.values.size(); ++t)
            if (std::isnan(c.values[t]))
                return textOf("token %zu of the formula of row %d, column %d is not a number", t, c.row, c.col);
    }
    for (const auto &v : p.nl.vars) {
        const NlVar &s = v.second;
        if (std::isnan(s.initvalue)) return textOf("the initial value of column %d is not a number", v.first);
        if (std::isnan(s.initstepbound) || std::isnan(s.stepbound))
            return textOf("the step bound of column %d is not a number", v.first);
    }
    for (const auto &d : p.nl.dfs)
        if (std::isnan(d.second))
            return textOf("the distribution factor of column %d in row %d is not a number", d.first.first,
                          d.first.second);
    return std::string();
}

void screenForClp(const ClpSimplex &lp)
{
    const std::string why = clpRefusal(lp);
    if (!why.empty()) throw std::invalid_argument(why);
}

} // namespace qvrx
