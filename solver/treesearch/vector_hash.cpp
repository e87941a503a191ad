/* vector_hash.cpp -- the hash of a vector of variable indices. */
#include "treesearch/vector_hash.h"

namespace zelvio {

int64_t VectorHasher::hash(const std::vector<int32_t> &v)
{
    /* Unsigned arithmetic gives the wrap-around without signed overflow;
     * the right shift works on the signed value so that it keeps the sign. */
    uint32_t seed = static_cast<uint32_t>(v.size());
    for (int32_t element : v) {
        const uint32_t shifted_right = static_cast<uint32_t>(static_cast<int32_t>(seed) >> 2);
        seed ^= (seed << 6) + shifted_right + 0x9e3779b9u + static_cast<uint32_t>(element);
    }
    return static_cast<int64_t>(static_cast<int32_t>(seed));
}

} // namespace zelvio
