/* node_cut_pool.cpp -- acceptance and dominance of the cuts of one pass. */
#include "treesearch/node_cut_pool.h"

#include <cmath>

namespace zelvio {

CutPool::CutPool(ZLV_context &ctx) : context_(&ctx), cuts_(10)
{
    cuts_.max_load_factor(1.0f);
}

int CutPool::add_cut(const std::shared_ptr<Cut> &cut)
{
    const double v = cut->violation(context_->app_x);
    if (std::fabs(v) < kMinViolation) return -1;
    std::vector<std::shared_ptr<Cut>> &list = cuts_[cut->variable_indices];
    int removed = 0;
    size_t k = 0;
    while (k < list.size()) {
        if (list[k]->dominates(*cut)) return -2;
        if (cut->dominates(*list[k])) {
            /* The last cut takes the free place, which is examined again. */
            list[k] = list.back();
            list.pop_back();
            removed++;
            continue;
        }
        k++;
    }
    list.push_back(cut);
    return removed;
}

std::vector<std::shared_ptr<Cut>> CutPool::get_cuts() const
{
    std::vector<std::shared_ptr<Cut>> all;
    for (const auto &entry : cuts_)
        for (const auto &cut : entry.second) all.push_back(cut);
    return all;
}

} // namespace zelvio
