/*
 * zlvOptionTable.cpp -- the metadata columns, the id map and the option
 * descriptors, all expanded from zlvOptionTable.def.
 *
 * The compile-time checks at the end keep the derived data honest: a row
 * added to the table without an id, with a clashing id or with a validation
 * slot taken twice fails the build instead of a test.
 */
#include "options/zlvOptions.h"

#include <cmath>
#include <iterator>
#include <limits>

// Strips the brackets of the values column. The list is bracketed so that it travels as one macro
// argument: ("a", "b") becomes "a", "b" here, and an empty () leaves just the leading empty text.
#define ZLV_UNPAREN(...) __VA_ARGS__

#define ZLV_TYPECODE_INT ZLV_PARAM_INT
#define ZLV_TYPECODE_DBL ZLV_PARAM_DOUBLE
#define ZLV_TYPECODE_STR ZLV_PARAM_STRING

/* Expands x only for entries that are table rows. */
#define ZLV_ROWONLY_ROW(x) x,
#define ZLV_ROWONLY_EXT(x) x,
#define ZLV_ROWONLY_SHARED(x) x,
#define ZLV_ROWONLY_NOID(x) x,
// The comma belongs to the expansions above, so these two kinds leave no empty element behind and
// the row numbers of all columns stay in step.
#define ZLV_ROWONLY_SETTING(x)
#define ZLV_ROWONLY_HIDDEN(x)

namespace {

/* Value names of every entry, behind one empty text so that an option
 * without named values still has its empty slot 0. */
#define ZLV_OPTION(kind, mapId, apiId, name, field, type, dflt, first, values, check, doc) \
    constexpr const char *valueNames_##name[] = {"", ZLV_UNPAREN values};
#include "state/zlvOptionTable.def"
#undef ZLV_OPTION

constexpr int32_t rowMapIds[] = {
#define ZLV_OPTION(kind, mapId, ...) ZLV_ROWONLY_##kind(mapId)
#include "state/zlvOptionTable.def"
#undef ZLV_OPTION
};
static_assert(std::size(rowMapIds) == ZLV_NUM_PARAM_ROWS, "the option table has 194 rows");

// Inverts rowMapIds, with id 1000 at index 0 and id 3010 at index 2010. Every slot starts at -1
// because 0 is a real row. An id outside the range, such as -1, is skipped and its row cannot be
// reached through the map.
constexpr std::array<int32_t, ZLV_PARAM_ID_MAP_SIZE> buildIdMap()
{
    std::array<int32_t, ZLV_PARAM_ID_MAP_SIZE> map{};
    for (auto &r : map) r = -1;
    for (int32_t row = 0; row < ZLV_NUM_PARAM_ROWS; ++row) {
        int32_t id = rowMapIds[row];
        if (id >= ZLV_PARAM_ID_MIN && id <= ZLV_PARAM_ID_MAX) map[id - ZLV_PARAM_ID_MIN] = row;
    }
    return map;
}

} // namespace

const char *const paramNames[ZLV_NUM_PARAM_ROWS] = {
#define ZLV_OPTION(kind, mapId, apiId, name, ...) ZLV_ROWONLY_##kind(#name)
#include "state/zlvOptionTable.def"
#undef ZLV_OPTION
};

const char *const paramDocs[ZLV_NUM_PARAM_ROWS] = {
#define ZLV_OPTION(kind, mapId, apiId, name, field, type, dflt, first, values, check, doc) \
    ZLV_ROWONLY_##kind(doc)
#include "state/zlvOptionTable.def"
#undef ZLV_OPTION
};

const int32_t paramTypes[ZLV_NUM_PARAM_ROWS] = {
#define ZLV_OPTION(kind, mapId, apiId, name, field, type, ...) ZLV_ROWONLY_##kind(ZLV_TYPECODE_##type)
#include "state/zlvOptionTable.def"
#undef ZLV_OPTION
};

// Takes off the leading empty text: three value names make an array of four and a count of 3, and
// no names a count of 0.
const int32_t paramNumValues[ZLV_NUM_PARAM_ROWS] = {
#define ZLV_OPTION(kind, mapId, apiId, name, ...) \
    ZLV_ROWONLY_##kind(static_cast<int32_t>(std::size(valueNames_##name) - 1))
#include "state/zlvOptionTable.def"
#undef ZLV_OPTION
};

// Steps over the leading empty text when names follow, so slot 0 is the first real name. Without
// names the pointer stays on the empty text, and slot 0 can still be read.
const char *const *const paramValueNames[ZLV_NUM_PARAM_ROWS] = {
#define ZLV_OPTION(kind, mapId, apiId, name, ...) \
    ZLV_ROWONLY_##kind(std::size(valueNames_##name) > 1 ? valueNames_##name + 1 : valueNames_##name)
#include "state/zlvOptionTable.def"
#undef ZLV_OPTION
};

namespace {
// Kept constexpr so that countMappedIds can read it during compilation; paramIdToRow is the same
// map under the name the header declares.
constexpr std::array<int32_t, ZLV_PARAM_ID_MAP_SIZE> kIdMap = buildIdMap();
}
const std::array<int32_t, ZLV_PARAM_ID_MAP_SIZE> paramIdToRow = kIdMap;

int32_t paramRowOfId(int id)
{
    // The range test must come before the subtraction is used as an index. An id inside the range
    // but without a row gives -1 as well, from the map itself.
    if (id < ZLV_PARAM_ID_MIN || id > ZLV_PARAM_ID_MAX) return -1;
    return kIdMap[id - ZLV_PARAM_ID_MIN];
}

/* ---- Descriptors -------------------------------------------------------- */

#define ZLV_OFFSET_ROW(field) offsetof(ZLV_context, field)
#define ZLV_OFFSET_EXT(field) offsetof(ZLV_context, field)
#define ZLV_OFFSET_SHARED(field) offsetof(ZLV_context, field)
#define ZLV_OFFSET_SETTING(field) offsetof(ZLV_context, field)
#define ZLV_OFFSET_HIDDEN(field) offsetof(ZLV_context, field)
// Drops its argument, so a row of this kind need not name a member of ZLV_context.
#define ZLV_OFFSET_NOID(field) ZLV_OPTION_NO_FIELD

#define ZLV_NOHI std::numeric_limits<double>::infinity()
// Each of these forms yields seven values, checkOrder to printedAbove, in the order ZlvOptionInfo
// declares them; a change of that order must be repeated here.
#define NOCHK 0, 0.0, 0.0, 0.0, 0.0, nullptr, nullptr
#define CHK(order, lo, hi, below, above) order, lo, hi, below, above, nullptr, nullptr
#define CHKN(order, lo, hi, below, above, printed) order, lo, hi, below, above, printed, printed
#define CHKN2(order, lo, hi, below, above, printedBelow, printedAbove) \
    order, lo, hi, below, above, printedBelow, printedAbove

namespace {

// Must accept the same kinds as the ZLV_ROWONLY_ macros that expand to something, or the rows
// numbered in buildOptionInfo would no longer match the metadata columns.
constexpr bool isRowKind(int32_t kind)
{
    return kind == ZLV_OPTKIND_ROW || kind == ZLV_OPTKIND_EXT || kind == ZLV_OPTKIND_SHARED ||
           kind == ZLV_OPTKIND_NOID;
}

constexpr int32_t kNumOptionInfo = 0
#define ZLV_OPTION(...) +1
#include "state/zlvOptionTable.def"
#undef ZLV_OPTION
    ;

constexpr std::array<ZlvOptionInfo, kNumOptionInfo> buildOptionInfo()
{
    std::array<ZlvOptionInfo, kNumOptionInfo> info = {{
#define ZLV_OPTION(kind, mapId, apiId, name, field, type, dflt, first, values, check, doc)         \
    {ZLV_OPTKIND_##kind, mapId, apiId, #name, ZLV_TYPECODE_##type, ZLV_OFFSET_##kind(field), \
     static_cast<double>(dflt), first, check, -1, doc},
#include "state/zlvOptionTable.def"
#undef ZLV_OPTION
    }};
    // Entries start with row -1 and a second pass numbers those that are rows. A setting between
    // rows 4 and 5 keeps -1 and uses up no number.
    int32_t row = 0;
    for (auto &e : info)
        if (isRowKind(e.kind)) e.row = row++;
    return info;
}

constexpr std::array<ZlvOptionInfo, kNumOptionInfo> optionInfo = buildOptionInfo();

/* ---- Compile-time checks of the table ---- */

constexpr bool apiIdsAreUnique()
{
    for (int32_t i = 0; i < kNumOptionInfo; ++i)
        for (int32_t j = i + 1; j < kNumOptionInfo; ++j)
            if (optionInfo[i].apiId == optionInfo[j].apiId) return false;
    return true;
}
static_assert(apiIdsAreUnique(), "every option id names one option");

// Also catches two rows with the same id: the later one overwrites the earlier in buildIdMap, and
// the count falls by one.
constexpr int32_t countMappedIds()
{
    int32_t n = 0;
    for (int32_t v : kIdMap) n += (v >= 0);
    return n;
}
static_assert(countMappedIds() == 192, "192 ids have a row");

/* Every validation slot is taken exactly once: 1..167, and 1001..1011 for
 * the multistart checks. */
constexpr bool checkOrdersAreComplete()
{
    for (int32_t order = 1; order <= 1011; ++order) {
        if (order > 167 && order < 1001) continue;
        int32_t n = 0;
        for (const auto &e : optionInfo) n += (e.checkOrder == order);
        if (n != 1) return false;
    }
    // The loop above cannot see an order outside both ranges, so this one refuses it, along with a
    // validated option that is text or has no field.
    for (const auto &e : optionInfo)
        if (e.checkOrder != 0 && (e.checkOrder < 1 || (e.checkOrder > 167 && e.checkOrder < 1001) ||
                                  e.checkOrder > 1011 || e.type == ZLV_PARAM_STRING ||
                                  e.offset == ZLV_OPTION_NO_FIELD))
            return false;
    return true;
}
static_assert(checkOrdersAreComplete(), "validation slots 1..167 and 1001..1011 are each taken once");

} // namespace

const ZlvOptionInfo *const zlvOptionInfo = optionInfo.data();
const int32_t zlvNumOptionInfo = kNumOptionInfo;

const ZlvOptionInfo *findOptionByApiId(int id)
{
    for (const auto &e : optionInfo)
        if (e.apiId == id) return &e;
    return nullptr;
}

const ZlvOptionInfo *findOptionForMetadata(int id)
{
    const int32_t row = paramRowOfId(id);
    for (const auto &e : optionInfo) {
        // An id found in the map is matched by row alone, so the map wins over an entry whose
        // apiId happens to be the same number.
        if (row >= 0 ? e.row == row : e.apiId == id) {
            if (row < 0 && (e.kind == ZLV_OPTKIND_NOID || e.kind == ZLV_OPTKIND_HIDDEN)) return nullptr;
            return &e;
        }
    }
    return nullptr;
}
