/*
 * mapsHashTable.h -- the open-addressing table with robin-hood displacement
 * behind boundmap and namemap. An empty table owns no slot array; the first
 * insertion allocates 8 slots, each growth doubles the count, and a table
 * grows when it would pass 80 percent load. The table never shrinks.
 */
#ifndef QUARVO_MAPS_HASH_TABLE_H
#define QUARVO_MAPS_HASH_TABLE_H

#include <stddef.h>
#include <stdint.h>

#include <limits>
#include <stdexcept>

#include <tsl/robin_map.h>

/* Slot counts that are powers of two, 8 at least, doubling on growth. */
class IdGrowthPolicy {
public:
    static constexpr size_t kFirstSlots = 8;

    explicit IdGrowthPolicy(size_t &slots)
    {
        if (slots == 0) {
            mask_ = 0;
            return;
        }
        if (slots > max_bucket_count()) throw std::length_error("The hash table exceeds its maximum size.");
        size_t n = kFirstSlots;
        while (n < slots) n <<= 1;
        slots = n;
        mask_ = n - 1;
    }

    size_t bucket_for_hash(size_t hash) const noexcept { return hash & mask_; }

    size_t next_bucket_count() const
    {
        if (mask_ == 0) return kFirstSlots;
        if (mask_ + 1 > max_bucket_count() / 2) throw std::length_error("The hash table exceeds its maximum size.");
        return (mask_ + 1) * 2;
    }

    size_t max_bucket_count() const { return std::numeric_limits<size_t>::max() / 2 + 1; }

    void clear() noexcept { mask_ = 0; }

private:
    size_t mask_; /* slot count - 1; 0 while the table has no slots */
};

/* Ids are mostly consecutive, but the slot is taken from the low bits:
 * mixing spreads ids with a common stride over all slots as well. */
struct IdHash {
    size_t operator()(uint64_t id) const noexcept
    {
        uint64_t h = id;
        h ^= h >> 33;
        h *= UINT64_C(0xff51afd7ed558ccd);
        h ^= h >> 33;
        h *= UINT64_C(0xc4ceb9fe1a85ec53);
        h ^= h >> 33;
        return static_cast<size_t>(h);
    }
};

template <class Value>
using IdTable = tsl::robin_map<uint64_t, Value, IdHash, std::equal_to<uint64_t>,
                               std::allocator<std::pair<uint64_t, Value>>, false, IdGrowthPolicy>;

inline constexpr float kIdTableMaxLoad = 0.8f;

#endif
