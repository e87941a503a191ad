/*
 * modelLinmaps.cpp -- linmap and quadmap: the linear and quadratic parts of
 * expressions, kept in ascending variable id so that terms are printed,
 * extracted and handed to the optimizer in one fixed order. Two objects
 * with one id are one key. Every entry holds a reference to the variable
 * it keys; an entry is always out of its map before that reference goes,
 * since releasing a variable runs its deallocation.
 */
#include "modelVar.h"
#include "modelLinmaps.h"
#include "../maps/mapCursor.h"
#include "../maps/mapsOrdered.h"

namespace {

struct LinTerm {
    PyObject *var;
    double coef;
};

/* An outer entry: the first variable of its terms and their partners. */
struct QuadRow {
    PyObject *first;
    linmap *inner;
};

} // namespace

struct linmap {
    IdOrdered<LinTerm> m;
};

struct quadmap {
    IdOrdered<QuadRow> m;
};

namespace {

/* Removes the entry of id, then releases the variable it held. */
void eraseLin(linmap *map, uint64_t id)
{
    LinTerm gone;
    if (map->m.erase(id, &gone)) Py_DECREF(gone.var);
}

int insertLin(linmap *map, PyObject *var, double coef)
{
    if (mapGuard([&] { map->m.insert(var_id(var), LinTerm{var, coef}); }) != 0) return -1;
    Py_INCREF(var);
    return 0;
}

/* Releases every entry of a map no one else can reach any more. */
void releaseLin(linmap *map)
{
    map->m.forEach([](uint64_t, const LinTerm &t) { Py_DECREF(t.var); });
    delete map;
}

/* Removes the outer entry of id with its (empty) inner map, then releases
 * the variable the entry holds: the stored one, which another object of
 * the same id passed by the caller is not. */
void eraseRow(quadmap *map, uint64_t id)
{
    QuadRow gone;
    if (!map->m.erase(id, &gone)) return;
    releaseLin(gone.inner);
    Py_DECREF(gone.first);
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
    const LinTerm *t = map->m.find(var_id(var));
    if (t == nullptr) return -1;
    *coef = t->coef;
    return 0;
}

int linmap_has(linmap *map, PyObject *var)
{
    return map->m.find(var_id(var)) != nullptr ? 1 : 0;
}

int linmap_next(linmap *map, PyObject **var, double *coef, void **cursor)
{
    uint64_t id;
    LinTerm *t;
    if (!map->m.step(cursor, &id, &t)) return 0;
    *var = t->var;
    *coef = t->coef;
    return 1;
}

int linmap_iter_free(void **cursor)
{
    /* The cell holds a position, not a block. */
    *cursor = nullptr;
    return 0;
}

int linmap_add(linmap *map, PyObject *var, double coef)
{
    if (coef == 0.0) return 0;
    const uint64_t id = var_id(var);
    LinTerm *t = map->m.find(id);
    if (t == nullptr) return insertLin(map, var, coef);
    t->coef += coef;
    if (t->coef == 0.0) eraseLin(map, id);
    return 0;
}

int linmap_set(linmap *map, PyObject *var, double coef)
{
    const uint64_t id = var_id(var);
    LinTerm *t = map->m.find(id);
    if (t == nullptr) return coef == 0.0 ? 0 : insertLin(map, var, coef);
    if (coef == 0.0)
        eraseLin(map, id);
    else
        t->coef = coef;
    return 0;
}

int linmap_del(linmap *map, PyObject *var)
{
    eraseLin(map, var_id(var));
    return 0;
}

int linmap_copy(linmap **out, linmap *source)
{
    *out = nullptr;
    linmap *copy = nullptr;
    if (mapGuard([&] { copy = new linmap{source->m}; }) != 0) return -1;
    copy->m.forEach([](uint64_t, const LinTerm &t) { Py_INCREF(t.var); });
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
    map->m.forEach([&](uint64_t, const QuadRow &r) { n += r.inner->m.size(); });
    return n;
}

int quadmap_get(quadmap *map, PyObject *x, linmap **inner)
{
    const QuadRow *r = map->m.find(var_id(x));
    if (r == nullptr) return -1;
    *inner = r->inner;
    return 0;
}

int quadmap_next(quadmap *map, PyObject **x, linmap **inner, void **cursor)
{
    uint64_t id;
    QuadRow *r;
    if (!map->m.step(cursor, &id, &r)) return 0;
    *x = r->first;
    *inner = r->inner;
    return 1;
}

int quadmap_iter_free(void **cursor)
{
    /* The cell holds a position, not a block. */
    *cursor = nullptr;
    return 0;
}

int quadmap_add(quadmap *map, PyObject *x, PyObject *y, double coef)
{
    if (coef == 0.0) return 0;
    const uint64_t id = var_id(x);
    if (QuadRow *r = map->m.find(id)) {
        linmap *inner = r->inner;
        if (linmap_add(inner, y, coef) != 0) return -1;
        if (inner->m.size() == 0) eraseRow(map, id);
        return 0;
    }
    linmap *inner = linmap_new();
    if (inner == nullptr) return -1;
    if (insertLin(inner, y, coef) != 0) {
        delete inner;
        return -1;
    }
    if (mapGuard([&] { map->m.insert(id, QuadRow{x, inner}); }) != 0) {
        releaseLin(inner);
        return -1;
    }
    Py_INCREF(x);
    return 0;
}

int quadmap_set(quadmap *map, PyObject *x, linmap *inner)
{
    const uint64_t id = var_id(x);
    if (QuadRow *r = map->m.find(id)) {
        r->inner = inner;
        return 0;
    }
    if (mapGuard([&] { map->m.insert(id, QuadRow{x, inner}); }) != 0) return -1;
    Py_INCREF(x);
    return 0;
}

int quadmap_del(quadmap *map, PyObject *x, PyObject *y)
{
    const uint64_t id = var_id(x);
    QuadRow *r = map->m.find(id);
    if (r == nullptr) return 0;
    linmap *inner = r->inner;
    if (inner->m.find(var_id(y)) == nullptr) return 0;
    eraseLin(inner, var_id(y));
    if (inner->m.size() == 0) eraseRow(map, id);
    return 0;
}

int quadmap_copy(quadmap **out, quadmap *source)
{
    *out = nullptr;
    quadmap *copy = quadmap_new();
    if (copy == nullptr) return -1;
    int rc = 0;
    source->m.forEach([&](uint64_t id, const QuadRow &r) {
        if (rc != 0) return;
        linmap *inner = nullptr;
        if (linmap_copy(&inner, r.inner) != 0 ||
            mapGuard([&] { copy->m.insert(id, QuadRow{r.first, inner}); }) != 0) {
            if (inner != nullptr) releaseLin(inner);
            rc = -1;
            return;
        }
        Py_INCREF(r.first);
    });
    if (rc != 0) {
        quadmap_free(&copy);
        return -1;
    }
    *out = copy;
    return 0;
}

int quadmap_free(quadmap **cell)
{
    quadmap *map = *cell;
    *cell = nullptr;
    if (map == nullptr) return 0;
    map->m.forEach([](uint64_t, const QuadRow &r) {
        releaseLin(r.inner);
        Py_DECREF(r.first);
    });
    delete map;
    return 0;
}

} // extern "C"
