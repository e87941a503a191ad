/*
 * mapsIndex.cpp -- rowcolmap, the map from object ids to the optimizer's
 * row, column or set indices that each problem keeps, and indexset, the
 * ids of the variables of an expression's quadratic part. Both are ordered
 * by id (mapsOrdered.h) and hold no object references.
 */
#include "idMaps.h"
#include "mapCursor.h"
#include "mapsOrdered.h"

namespace {

/* Signed ids in the unsigned order of the container: the sign bit
 * flipped keeps negative ids before the others. */
constexpr uint64_t kSignBit = UINT64_C(1) << 63;

uint64_t keyOf(int64_t id)
{
    return static_cast<uint64_t>(id) ^ kSignBit;
}

int64_t idOf(uint64_t key)
{
    return static_cast<int64_t>(key ^ kSignBit);
}

struct Nothing {};

} // namespace

/* Objects join a problem mostly in the order they were made, so the map
 * is mostly a sorted vector that grows at its end. */
struct rowcolmap {
    IdOrdered<int64_t> m;
};

struct indexset {
    IdOrdered<Nothing> m;
};

namespace {

template <class T>
T *newContainer()
{
    T *c = new (std::nothrow) T;
    if (c == nullptr) PyErr_NoMemory();
    return c;
}

template <class T>
int copyContainer(T **out, T *source)
{
    *out = nullptr;
    T *copy = nullptr;
    if (mapGuard([&] { copy = new T(*source); }) != 0) return -1;
    *out = copy;
    return 0;
}

template <class T>
int freeContainer(T **cell)
{
    delete *cell;
    *cell = nullptr;
    return 0;
}

} // namespace

extern "C" {

rowcolmap *rowcolmap_new(void)
{
    return newContainer<rowcolmap>();
}

int rowcolmap_get(rowcolmap *map, uint64_t id, int64_t *index)
{
    const int64_t *v = map->m.find(id);
    if (v == nullptr) return -1;
    *index = *v;
    return 0;
}

int rowcolmap_has(rowcolmap *map, uint64_t id)
{
    return map->m.find(id) != nullptr ? 1 : 0;
}

int rowcolmap_next(rowcolmap *map, uint64_t *id, int64_t *index, void **cursor)
{
    int64_t *v;
    if (!map->m.step(cursor, id, &v)) return 0;
    *index = *v;
    return 1;
}

int rowcolmap_iter_free(void **cursor)
{
    /* The cell holds a position, not a block. */
    *cursor = nullptr;
    return 0;
}

int rowcolmap_set(rowcolmap *map, uint64_t id, int64_t index)
{
    int64_t *v = map->m.find(id);
    if (v != nullptr) {
        *v = index;
        return 0;
    }
    return mapGuard([&] { map->m.insert(id, index); });
}

int rowcolmap_del(rowcolmap *map, uint64_t id)
{
    int64_t gone;
    map->m.erase(id, &gone);
    return 0;
}

int rowcolmap_clear(rowcolmap *map)
{
    map->m.clear();
    return 0;
}

int rowcolmap_copy(rowcolmap **out, rowcolmap *source)
{
    return copyContainer(out, source);
}

int rowcolmap_free(rowcolmap **cell)
{
    return freeContainer(cell);
}

indexset *indexset_new(void)
{
    return newContainer<indexset>();
}

int indexset_add(indexset *set, int64_t id)
{
    if (set->m.find(keyOf(id)) != nullptr) return 0;
    return mapGuard([&] { set->m.insert(keyOf(id), Nothing{}); });
}

int indexset_has(indexset *set, int64_t id)
{
    return set->m.find(keyOf(id)) != nullptr ? 1 : 0;
}

int indexset_next(indexset *set, int64_t *id, void **cursor)
{
    uint64_t key;
    Nothing *none;
    if (!set->m.step(cursor, &key, &none)) return 0;
    *id = idOf(key);
    return 1;
}

int indexset_iter_free(void **cursor)
{
    /* The cell holds a position, not a block. */
    *cursor = nullptr;
    return 0;
}

int indexset_del(indexset *set, int64_t id)
{
    Nothing gone;
    set->m.erase(keyOf(id), &gone);
    return 0;
}

int indexset_copy(indexset **out, indexset *source)
{
    return copyContainer(out, source);
}

int indexset_free(indexset **cell)
{
    return freeContainer(cell);
}

} // extern "C"
