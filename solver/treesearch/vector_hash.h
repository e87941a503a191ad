/* vector_hash.h -- the hash of a vector of variable indices.
 *
 * The seed starts at the length and mixes in each element in order with
 * 32-bit wrap-around and a sign-preserving right shift; the final seed is
 * sign-extended. The arithmetic is fixed (rather than left to the standard
 * library's hash) because the iteration order of the node cut pool, and with
 * it the order in which a node adds its cuts, follows from it: the same cuts
 * must give the same order on every machine. */
#ifndef TREESEARCH_VECTOR_HASH_H
#define TREESEARCH_VECTOR_HASH_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelvio {

class VectorHasher {
public:
    /* The hash as a signed 64-bit value. */
    static int64_t hash(const std::vector<int32_t> &v);
    size_t operator()(const std::vector<int32_t> &v) const { return static_cast<size_t>(hash(v)); }
};

} // namespace zelvio

#endif /* TREESEARCH_VECTOR_HASH_H */
