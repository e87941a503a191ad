/*
 * zvMPSnames.cpp -- the MPS reader's name map (row or column name to index).
 *
 * Every lookup of a COLUMNS, RHS, RANGES or BOUNDS line goes through here, so
 * the layout aims at few cache misses: a slot holds 32 bits of the hash
 * beside the position of the name, so a probe that meets another name is
 * settled without touching the names, and the names themselves lie packed in
 * one block in the order they were added, which also hands them to the
 * name-setting calls in index order without a table of pointers.
 */
#include <cstring>

#include "api/zvMPSreader.h"
#include "context/zlvMemory.h"

namespace zvmps {

namespace {

constexpr uint64_t kFirstSlots = 1024;
constexpr uint64_t kFirstText = uint64_t(1) << 16;

/* djb2, then a multiply-xorshift finish: djb2's low bits depend on the last
 * characters only, and names that differ only early would share them. */
inline uint64_t hashName(std::string_view name)
{
    uint64_t h = 5381;
    for (unsigned char c : name) h = h * 33 + c;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return h;
}

inline uint32_t slotTag(uint64_t slot) { return static_cast<uint32_t>(slot >> 32); }
inline uint64_t slotEntry(uint64_t slot) { return ((slot & 0xffffffffULL) - 1) * 4; }

} // namespace

MpsNameMap::~MpsNameMap() { clear(); }

void MpsNameMap::clear()
{
    void *slots = slots_;
    freeBytes(&slots);
    slots_ = nullptr;
    freeCharArray(&text_);
    mask_ = 0;
    textUsed_ = textSize_ = 0;
    count_ = 0;
}

void MpsNameMap::grow()
{
    const uint64_t size = slots_ == nullptr ? kFirstSlots : (mask_ + 1) * 2;
    void *fresh = nullptr;
    allocBytes(ctx_, &fresh, size * sizeof(uint64_t));
    uint64_t *grown = static_cast<uint64_t *>(fresh);
    const uint64_t mask = size - 1;
    if (slots_ != nullptr) {
        for (uint64_t k = 0; k <= mask_; k++) {
            const uint64_t slot = slots_[k];
            if (slot == 0) continue;
            uint64_t at = slotTag(slot) & mask;
            while (grown[at] != 0) at = (at + 1) & mask;
            grown[at] = slot;
        }
    }
    void *old = slots_;
    freeBytes(&old);
    slots_ = grown;
    mask_ = mask;
}

void MpsNameMap::add(std::string_view name)
{
    /* Keep the table at most four fifths full. */
    if (slots_ == nullptr || static_cast<uint64_t>(count_ + 1) * 5 > (mask_ + 1) * 4) grow();

    const size_t len = name.size() < kMaxFieldLength ? name.size() : kMaxFieldLength;
    const uint64_t need = entrySize(len);
    if (textUsed_ + need > textSize_) {
        uint64_t size = textSize_ == 0 ? kFirstText : textSize_ * 2;
        while (size < textUsed_ + need) size *= 2;
        allocCharArray(ctx_, &text_, size);
        textSize_ = size;
    }
    /* A slot keeps the position in 32 bits of 4-byte units. */
    if (textUsed_ / 4 + 1 > 0xffffffffULL) reportOutOfMemory(ctx_);
    const uint64_t entry = textUsed_;
    const int32_t index = static_cast<int32_t>(count_);
    std::memcpy(text_ + entry, &index, 4);
    text_[entry + 4] = static_cast<char>(len);
    std::memcpy(text_ + entry + 5, name.data(), len);
    std::memset(text_ + entry + 5 + len, 0, need - 5 - len);
    textUsed_ += need;

    const uint64_t h = hashName(name.substr(0, len));
    const uint32_t tag = static_cast<uint32_t>(h >> 32);
    const uint64_t slot = (static_cast<uint64_t>(tag) << 32) | (entry / 4 + 1);
    uint64_t at = tag & mask_;
    while (slots_[at] != 0) {
        const uint64_t other = slots_[at];
        if (slotTag(other) == tag) {
            const uint64_t e = slotEntry(other);
            if (static_cast<unsigned char>(text_[e + 4]) == len && std::memcmp(text_ + e + 5, name.data(), len) == 0)
                break; /* the same name again: it now means the new index */
        }
        at = (at + 1) & mask_;
    }
    slots_[at] = slot;
    count_++;
}

int64_t MpsNameMap::find(std::string_view name) const
{
    if (slots_ == nullptr || name.size() > kMaxFieldLength) return -1;
    const uint64_t h = hashName(name);
    const uint32_t tag = static_cast<uint32_t>(h >> 32);
    const size_t len = name.size();
    for (uint64_t at = tag & mask_;; at = (at + 1) & mask_) {
        const uint64_t slot = slots_[at];
        if (slot == 0) return -1;
        if (slotTag(slot) != tag) continue;
        const uint64_t e = slotEntry(slot);
        if (static_cast<unsigned char>(text_[e + 4]) == len && std::memcmp(text_ + e + 5, name.data(), len) == 0) {
            int32_t index;
            std::memcpy(&index, text_ + e, 4);
            return index;
        }
    }
}

} // namespace zvmps
