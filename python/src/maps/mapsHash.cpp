/*
 * mapsHash.cpp -- boundmap and namemap, the module's global id-keyed hash
 * maps that hold the attributes of variables and constraints that differ
 * from the coded defaults of their packed words.
 *
 * Objects can outlive the module's teardown, which frees these maps and
 * leaves NULL in the record: reading, testing and deleting then treat the
 * map as empty, so that a late deallocation does no harm.
 */
#include <Python.h>

#include "idMaps.h"
#include "mapCursor.h"
#include "mapsHashTable.h"

struct boundmap {
    IdTable<double> t;
};

struct namemap {
    IdTable<PyObject *> t;
};

namespace {

template <class Map>
Map *newHashMap()
{
    Map *map = new (std::nothrow) Map;
    if (map == nullptr) {
        PyErr_NoMemory();
        return nullptr;
    }
    map->t.max_load_factor(kIdTableMaxLoad);
    return map;
}

template <class Map, class Value>
Value lookup(Map *map, uint64_t id, Value absent)
{
    if (map == nullptr) return absent;
    auto it = map->t.find(id);
    return it == map->t.end() ? absent : it->second;
}

template <class Map, class Value>
int store(Map *map, uint64_t id, Value value)
{
    if (map == nullptr) {
        PyErr_SetString(PyExc_RuntimeError, "The module has been released");
        return -1;
    }
    return mapGuard([&] { map->t.insert_or_assign(id, value); });
}

template <class Map>
int contains(Map *map, uint64_t id)
{
    return map != nullptr && map->t.count(id) != 0 ? 1 : 0;
}

} // namespace

extern "C" {

boundmap *boundmap_new(void)
{
    return newHashMap<boundmap>();
}

double boundmap_get(boundmap *map, uint64_t id)
{
    return lookup(map, id, 0.0);
}

int boundmap_has(boundmap *map, uint64_t id)
{
    return contains(map, id);
}

int boundmap_set(boundmap *map, uint64_t id, double value)
{
    return store(map, id, value);
}

int boundmap_del(boundmap *map, uint64_t id)
{
    if (map != nullptr) map->t.erase(id);
    return 0;
}

int boundmap_free(boundmap **cell)
{
    delete *cell;
    *cell = nullptr;
    return 0;
}

namemap *namemap_new(void)
{
    return newHashMap<namemap>();
}

PyObject *namemap_get(namemap *map, uint64_t id)
{
    return lookup(map, id, static_cast<PyObject *>(nullptr));
}

int namemap_has(namemap *map, uint64_t id)
{
    return contains(map, id);
}

int namemap_set(namemap *map, uint64_t id, PyObject *name)
{
    return store(map, id, name);
}

int namemap_del(namemap *map, uint64_t id)
{
    if (map == nullptr) return 0;
    auto it = map->t.find(id);
    if (it == map->t.end()) return 0;
    PyObject *name = it->second;
    map->t.erase(it);
    Py_XDECREF(name);
    return 0;
}

int namemap_free(namemap **cell)
{
    /* The map holds a reference to each stored name: they go with it. */
    if (*cell != nullptr)
        for (const auto &entry : (*cell)->t) Py_XDECREF(entry.second);
    delete *cell;
    *cell = nullptr;
    return 0;
}

} // extern "C"
