/*
 * qvrxMipNodeQueue.cpp -- node selection of the branch and bound: the open
 * nodes, ordered by the order they came (depth first) and by their bounds
 * and depths, with the next node of a dive in front of them. The search
 * (mip/qvrxMipTree.cpp) decides when a dive ends and which node it takes
 * up then: the best bound, or by turns the least depth.
 */
#include <algorithm>
#include <iterator>
#include <map>
#include <tuple>
#include <utility>

#include "mip/qvrxMipSearch.h"

namespace qvrx {
namespace mip {

void NodeQueue::push(Node node)
{
    const int64_t at = pushed_++;
    byBound_.emplace(keyOf(node), at);
    byDepth_.emplace(depthKeyOf(node), at);
    nodes_.emplace(at, std::move(node));
}

void NodeQueue::dive(Node node)
{
    if (hasDive_) push(std::move(dive_));
    dive_ = std::move(node);
    hasDive_ = true;
}

Node NodeQueue::take(std::map<int64_t, Node>::iterator at)
{
    Node node = std::move(at->second);
    byBound_.erase(keyOf(node));
    byDepth_.erase(depthKeyOf(node));
    nodes_.erase(at);
    return node;
}

int NodeQueue::nextDepth() const
{
    if (hasDive_) return dive_.depth;
    if (depthFirst_) return nodes_.rbegin()->second.depth;
    return nodes_.at(byBound_.begin()->second).depth;
}

Node NodeQueue::pop()
{
    if (hasDive_) {
        hasDive_ = false;
        return std::move(dive_);
    }
    if (depthFirst_) return take(std::prev(nodes_.end()));
    return take(nodes_.find(byBound_.begin()->second));
}

Node NodeQueue::popBest()
{
    if (hasDive_) {
        hasDive_ = false;
        push(std::move(dive_));
    }
    return take(nodes_.find(byBound_.begin()->second));
}

Node NodeQueue::popShallowest()
{
    if (hasDive_) {
        hasDive_ = false;
        push(std::move(dive_));
    }
    return take(nodes_.find(byDepth_.begin()->second));
}

double NodeQueue::minBound() const
{
    double b = hasDive_ ? dive_.bound : kInf;
    if (!byBound_.empty()) b = std::min(b, std::get<0>(byBound_.begin()->first));
    return b;
}

} // namespace mip
} // namespace qvrx
