/*
 * qvrxNonlinearStore.cpp -- the nonlinear part of the store (coefficients
 * with their formulas, the per-row status and weights, distribution
 * factors, the nonlinear variables' records) after rows or columns are
 * deleted: store/qvrxRowsCols.cpp renumbers it with the rest, and refuses
 * a deletion of a column a formula reads.
 */
#include <map>
#include <utility>
#include <vector>

#include "problem/qvrxProblem.h"
#include "store/qvrxStore.h"

namespace qvrx {

// Keeps the nonlinear data in step with renumbered rows and columns. Both drop functions take
// newIndex, which maps each old index to its new one, or to a negative value if it is deleted.
// They compact the coefficient list in place and rebuild the maps whose keys change.
// checkNonlinearCols has to pass before dropNonlinearCols runs, because the latter rewrites the
// column tokens inside formulas without testing for deleted ones.
void dropNonlinearRows(qvrx_problem &p, const std::vector<int> &newIndex)
{
    keepEntries(p.nl.rowStatus, newIndex);
    keepEntries(p.nl.rowWeight, newIndex);
    // The key is (column, row). Map keys can't be altered in place, so the surviving factors go
    // into a fresh map.
    std::map<std::pair<int, int>, double> dfs;
    for (const auto &d : p.nl.dfs)
        if (newIndex[static_cast<size_t>(d.first.second)] >= 0)
            dfs[{d.first.first, newIndex[static_cast<size_t>(d.first.second)]}] = d.second;
    p.nl.dfs.swap(dfs);
    size_t next = 0;
    for (size_t k = 0; k < p.nl.coefs.size(); ++k) {
        NlCoef &c = p.nl.coefs[k];
        if (newIndex[static_cast<size_t>(c.row)] < 0) continue;
        c.row = newIndex[static_cast<size_t>(c.row)];
        // next never runs ahead of k, so no unread entry is overwritten; the test avoids moving an
        // element onto itself.
        if (next != k) p.nl.coefs[next] = std::move(c);
        ++next;
    }
    p.nl.coefs.resize(next);
    for (auto &v : p.nl.vars)
        if (v.second.detrow >= 0) v.second.detrow = newIndex[static_cast<size_t>(v.second.detrow)];
}

int checkNonlinearCols(const Call &c, const std::vector<int> &newIndex)
{
    // This looks at every coefficient, even one whose own column or row is going away, so a
    // formula in a deleted column still blocks the deletion of a column it reads.
    for (const NlCoef &coef : c.p.nl.coefs)
        for (size_t k = 0; k < coef.types.size(); ++k)
            if (coef.types[k] == QSLP_TOK_COL && newIndex[static_cast<size_t>(coef.values[k])] < 0)
                return c.fail(QVRX_ERR_ARGUMENT, "column %d is read by the nonlinear formula of row %d",
                              static_cast<int>(coef.values[k]), coef.row);
    return 0;
}

void dropNonlinearCols(qvrx_problem &p, const std::vector<int> &newIndex)
{
    size_t next = 0;
    for (size_t k = 0; k < p.nl.coefs.size(); ++k) {
        NlCoef &c = p.nl.coefs[k];
        // A negative col belongs to no column, so such a coefficient survives any column deletion
        // and keeps its value.
        if (c.col >= 0 && newIndex[static_cast<size_t>(c.col)] < 0) continue;
        if (c.col >= 0) c.col = newIndex[static_cast<size_t>(c.col)];
        // Formulas store column numbers as token values. With newIndex {0, -1, 1}, a token for
        // column 2 becomes 1; tokens of other types keep their values.
        for (size_t t = 0; t < c.types.size(); ++t)
            if (c.types[t] == QSLP_TOK_COL) c.values[t] = newIndex[static_cast<size_t>(c.values[t])];
        if (next != k) p.nl.coefs[next] = std::move(c);
        ++next;
    }
    p.nl.coefs.resize(next);
    std::map<std::pair<int, int>, double> dfs;
    for (const auto &d : p.nl.dfs)
        if (newIndex[static_cast<size_t>(d.first.first)] >= 0)
            dfs[{newIndex[static_cast<size_t>(d.first.first)], d.first.second}] = d.second;
    p.nl.dfs.swap(dfs);
    // The records are keyed by column, so they are rebuilt under the new numbers and those of
    // deleted columns fall away.
    std::map<int, NlVar> vars;
    for (auto &v : p.nl.vars)
        if (newIndex[static_cast<size_t>(v.first)] >= 0) vars[newIndex[static_cast<size_t>(v.first)]] = v.second;
    p.nl.vars.swap(vars);
}

} // namespace qvrx
