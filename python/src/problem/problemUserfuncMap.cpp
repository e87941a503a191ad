/*
 * problemUserfuncMap.cpp -- userfuncmap, the user functions registered with one
 * problem: several records per callable (one per argument count), kept in
 * insertion order among equal callables. Each entry holds a reference to
 * its callable and owns its record, which lives on the default heap.
 */
#include <map>

#include "../core/coreAllocator.h"
#include "problemUserfuncMap.h"
#include "../maps/mapCursor.h"

namespace {
using UserfuncEntries = std::multimap<PyObject *, userfunc_s *>;
}

struct userfuncmap {
    UserfuncEntries m;
};

extern "C" {

userfuncmap *userfuncmap_new(void)
{
    userfuncmap *map = new (std::nothrow) userfuncmap;
    if (map == nullptr) PyErr_NoMemory();
    return map;
}

userfunc_s *userfuncmap_get(userfuncmap *map, PyObject *callable, int32_t nargs)
{
    auto range = map->m.equal_range(callable);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second->nargs == nargs) return it->second;
    return nullptr;
}

int userfuncmap_add(userfuncmap *map, userfunc_s *record)
{
    if (mapGuard([&] { map->m.emplace(record->function, record); }) != 0) return -1;
    Py_INCREF(record->function);
    return 0;
}

int userfuncmap_next(userfuncmap *map, userfunc_s **record, void **cursor)
{
    return MapCursor<UserfuncEntries>::step(map->m, cursor,
                                            [&](const UserfuncEntries::value_type &e) { *record = e.second; });
}

int userfuncmap_iter_free(void **cursor)
{
    return MapCursor<UserfuncEntries>::release(cursor);
}

int userfuncmap_free(userfuncmap **cell)
{
    userfuncmap *map = *cell;
    if (map == nullptr) return 0;
    *cell = nullptr;
    for (auto &entry : map->m) {
        userfunc_s *record = entry.second;
        qo_free(&record);
        Py_DECREF(entry.first);
    }
    delete map;
    return 0;
}

} // extern "C"
