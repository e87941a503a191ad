/* gub_branching.cpp -- choice and split of a GUB. */
#include "treesearch/gub_branching.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zelvio {

BranchingDecisions gub_branching(ZLV_context &ctx, const GubTable &table)
{
    const bool use_priorities = ctx.numBranchPriorities > 0 && ctx.branchPriorities != nullptr;
    // Tightened bounds are used only when both arrays exist, so a range never mixes the two kinds.
    const bool tight = ctx.app_xLoTight != nullptr && ctx.app_xUpTight != nullptr;
    const double *lo = tight ? ctx.app_xLoTight : ctx.app_xLoBnds;
    const double *up = tight ? ctx.app_xUpTight : ctx.app_xUpBnds;
    const double tol = ctx.mip_integer_tol;
    auto is_open = [&](int j) { return up[j] - lo[j] >= 0.5; };
    auto is_fractional = [&](int j) { return std::fabs(ctx.app_x[j] - std::round(ctx.app_x[j])) > tol; };

    int best = -1;
    int64_t best_p = 0, best_f = 0, best_q = 0;
    int g_cursor = -1;
    for (int g = table.next_by_size(g_cursor); g != -1; g = table.next_by_size(g_cursor)) {
        if (!table.is_equality(g)) continue;
        int64_t f = 0, q = 0, p = 0;
        int cursor = -1;
        for (int j = table.next_var(g, cursor); j != -1; j = table.next_var(g, cursor)) {
            if (!is_open(j)) continue;
            f++;
            if (!is_fractional(j)) continue;
            q++;
            if (use_priorities) p = std::max<int64_t>(p, ctx.branchPriorities[j]);
        }
        // Two fractional variables let each child exclude the father's point, and four open ones
        // let each child fix at least two.
        if (q < 2 || f < 4) continue;
        // Priority decides first, then the open count, then the fractional count; a full tie keeps
        // the earlier GUB.
        const bool better = best < 0 || p > best_p || (p == best_p && f > best_f) ||
                            (p == best_p && f == best_f && q > best_q);
        if (better) {
            best = g;
            best_p = p;
            best_f = f;
            best_q = q;
        }
    }
    BranchingDecisions children;
    // An empty result tells the caller that no GUB qualified.
    if (best < 0) return children;

    std::vector<int64_t> first, second;
    int fractional_seen = 0;
    int cursor = -1;
    for (int j = table.next_var(best, cursor); j != -1; j = table.next_var(best, cursor)) {
        if (!is_open(j)) continue;
        // The first two fractional variables go to different groups, and the rest fill the shorter
        // one, the first on a tie. Open variables with values 0.5, 0, 0.5, 0 split into the first
        // and fourth against the second and third. Group sizes differ by at most one.
        if (is_fractional(j) && fractional_seen < 2) {
            (fractional_seen == 0 ? first : second).push_back(j);
            fractional_seen++;
            continue;
        }
        (first.size() > second.size() ? second : first).push_back(j);
    }
    children.push_back(std::make_unique<BranchingDecisionGub>(first));
    children.push_back(std::make_unique<BranchingDecisionGub>(second));
    return children;
}

} // namespace zelvio
