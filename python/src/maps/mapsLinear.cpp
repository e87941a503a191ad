/*
 * mapsLinear.cpp -- linmap and quadmap: the linear and quadratic parts of
 * expressions, kept in ascending variable id so that terms are printed,
 * extracted and handed to the optimizer in one fixed order. Two objects
 * with one id are one key. Every entry holds a reference to the variable
 * it keys; an entry is always out of its map before that reference goes,
 * since releasing a variable runs its deallocation.
 */
#include <map>

#include "../model/modelVar.h"
#include "idMaps.h"
#include "mapCursor.h"

namespace {

struct less_variable {
    bool operator()(PyObject *a, PyObject *b) const { return var_id(a) < var_id(b); }
};

using LinEntries = std::map<PyObject *, double, less_variable>;
using QuadEntries = std::map<PyObject *, linmap *, less_variable>;

} // namespace

struct linmap {
    LinEntries m;
};

struct quadmap {
    QuadEntries m;
};

namespace {

/* Removes the entry, then releases the variable it held. */
void eraseLin(linmap *map, LinEntries::iterator it)
{
    PyObject *var = it->first;
    map->m.erase(it);
    Py_DECREF(var);
}

int insertLin(linmap *map, PyObject *var, double coef)
{
    if (mapGuard([&] { map->m.emplace(var, coef); }) != 0) return -1;
    Py_INCREF(var);
    return 0;
}

/* Releases every entry of a map no one else can reach any more. */
void releaseLin(linmap *map)
{
    for (auto &entry : map->m) Py_DECREF(entry.first);
    delete map;
}

} // namespace

extern "C" {

linmap *linmap_new(void)
{
    linmap *map = new (std::nothrow) linmap;
    if (map == nullptr) PyErr_NoMemory();
    return map;
}

uint64_t linmap_size(linmap *map)
{
    return map->m.size();
}

int linmap_get(linmap *map, PyObject *var, double *coef)
{
    auto it = map->m.find(var);
    if (it == map->m.end()) return -1;
    *coef = it->second;
    return 0;
}

int linmap_has(linmap *map, PyObject *var)
{
    return map->m.count(var) != 0 ? 1 : 0;
}

int linmap_next(linmap *map, PyObject **var, double *coef, void **cursor)
{
    return MapCursor<LinEntries>::step(map->m, cursor, [&](const LinEntries::value_type &e) {
        *var = e.first;
        *coef = e.second;
    });
}

int linmap_iter_free(void **cursor)
{
    return MapCursor<LinEntries>::release(cursor);
}

int linmap_add(linmap *map, PyObject *var, double coef)
{
    if (coef == 0.0) return 0;
    auto it = map->m.find(var);
    if (it == map->m.end()) return insertLin(map, var, coef);
    it->second += coef;
    if (it->second == 0.0) eraseLin(map, it);
    return 0;
}

int linmap_set(linmap *map, PyObject *var, double coef)
{
    auto it = map->m.find(var);
    if (it == map->m.end()) return coef == 0.0 ? 0 : insertLin(map, var, coef);
    if (coef == 0.0)
        eraseLin(map, it);
    else
        it->second = coef;
    return 0;
}

int linmap_del(linmap *map, PyObject *var)
{
    auto it = map->m.find(var);
    if (it != map->m.end()) eraseLin(map, it);
    return 0;
}

int linmap_copy(linmap **out, linmap *source)
{
    *out = nullptr;
    linmap *copy = linmap_new();
    if (copy == nullptr) return -1;
    if (mapGuard([&] { copy->m = source->m; }) != 0) {
        delete copy;
        return -1;
    }
    for (auto &entry : copy->m) Py_INCREF(entry.first);
    *out = copy;
    return 0;
}

int linmap_free(linmap **cell)
{
    linmap *map = *cell;
    *cell = nullptr;
    if (map != nullptr) releaseLin(map);
    return 0;
}

quadmap *quadmap_new(void)
{
    quadmap *map = new (std::nothrow) quadmap;
    if (map == nullptr) PyErr_NoMemory();
    return map;
}

uint64_t quadmap_size(quadmap *map)
{
    uint64_t n = 0;
    for (auto &entry : map->m) n += entry.second->m.size();
    return n;
}

int quadmap_get(quadmap *map, PyObject *x, linmap **inner)
{
    auto it = map->m.find(x);
    if (it == map->m.end()) return -1;
    *inner = it->second;
    return 0;
}

int quadmap_next(quadmap *map, PyObject **x, linmap **inner, void **cursor)
{
    return MapCursor<QuadEntries>::step(map->m, cursor, [&](const QuadEntries::value_type &e) {
        *x = e.first;
        *inner = e.second;
    });
}

int quadmap_iter_free(void **cursor)
{
    return MapCursor<QuadEntries>::release(cursor);
}

int quadmap_add(quadmap *map, PyObject *x, PyObject *y, double coef)
{
    if (coef == 0.0) return 0;
    auto it = map->m.find(x);
    if (it != map->m.end()) {
        linmap *inner = it->second;
        if (linmap_add(inner, y, coef) != 0) return -1;
        if (inner->m.empty()) {
            map->m.erase(it);
            delete inner;
            Py_DECREF(x);
        }
        return 0;
    }
    linmap *inner = linmap_new();
    if (inner == nullptr) return -1;
    if (mapGuard([&] { map->m.emplace(x, inner); }) != 0) {
        delete inner;
        return -1;
    }
    if (insertLin(inner, y, coef) != 0) {
        map->m.erase(x);
        delete inner;
        return -1;
    }
    Py_INCREF(x);
    return 0;
}

int quadmap_set(quadmap *map, PyObject *x, linmap *inner)
{
    auto it = map->m.find(x);
    if (it != map->m.end()) {
        it->second = inner;
        return 0;
    }
    if (mapGuard([&] { map->m.emplace(x, inner); }) != 0) return -1;
    Py_INCREF(x);
    return 0;
}

int quadmap_del(quadmap *map, PyObject *x, PyObject *y)
{
    auto it = map->m.find(x);
    if (it == map->m.end()) return 0;
    linmap *inner = it->second;
    auto term = inner->m.find(y);
    if (term == inner->m.end()) return 0;
    eraseLin(inner, term);
    if (inner->m.empty()) {
        PyObject *first = it->first;
        map->m.erase(it);
        delete inner;
        Py_DECREF(first);
    }
    return 0;
}

int quadmap_copy(quadmap **out, quadmap *source)
{
    *out = nullptr;
    quadmap *copy = quadmap_new();
    if (copy == nullptr) return -1;
    for (auto &entry : source->m) {
        linmap *inner = nullptr;
        if (linmap_copy(&inner, entry.second) != 0 ||
            mapGuard([&] { copy->m.emplace_hint(copy->m.end(), entry.first, inner); }) != 0) {
            if (inner != nullptr) releaseLin(inner);
            quadmap_free(&copy);
            return -1;
        }
        Py_INCREF(entry.first);
    }
    *out = copy;
    return 0;
}

int quadmap_free(quadmap **cell)
{
    quadmap *map = *cell;
    *cell = nullptr;
    if (map == nullptr) return 0;
    for (auto &entry : map->m) {
        releaseLin(entry.second);
        Py_DECREF(entry.first);
    }
    delete map;
    return 0;
}

} // extern "C"
