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
#include "mapsOrdered.h"

namespace {

// Copying a LinTerm leaves the reference count alone, so the functions below count the reference
// behind var by hand.
struct LinTerm {
    PyObject *var;
    double coef;
};

// Each comparison reads the id out of the variable itself, so a key must stay alive while the map
// can still compare it.
struct less_variable {
    bool operator()(PyObject *a, PyObject *b) const { return var_id(a) < var_id(b); }
};

using QuadEntries = std::map<PyObject *, linmap *, less_variable>;

} // namespace

struct linmap {
    IdOrdered<LinTerm> m;
};

// The coefficient of x * y sits in the inner map of x under y. The pair is not reordered here: (x,
// y) and (y, x) are separate entries. quadmap_free releases the inner maps along with the keys.
struct quadmap {
    QuadEntries m;
};

namespace {

/* Removes the entry of id, then releases the variable it held. */
void eraseLin(linmap *map, uint64_t id)
{
    // The variable is copied out first because its deallocation may run Python code, which must
    // find the entry already gone.
    LinTerm gone;
    if (map->m.erase(id, &gone)) Py_DECREF(gone.var);
}

// The id must be absent, so callers look it up first. The reference is taken after the insertion
// has succeeded, which leaves nothing to undo on -1.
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

// An absent variable gives -1 with no Python exception set and *coef untouched.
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

// *var is borrowed from the map. The cell starts as NULL and then holds the next id plus one: if
// ids 4 and 9 are stored, it holds 10 after the step that returns 4.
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
    // The test is exact: 1.5 plus -1.5 removes the entry, while a rounding residue stays as a
    // term. t is invalid after the removal.
    if (t->coef == 0.0) eraseLin(map, id);
    return 0;
}

// Zero is not stored: it removes an existing entry and adds none for an absent variable.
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
    // References are counted once the whole copy exists, so a failed allocation above has none to
    // give back.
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

// Counts products, not first variables: inner maps of 2 and 3 terms give 5.
uint64_t quadmap_size(quadmap *map)
{
    uint64_t n = 0;
    for (auto &entry : map->m) n += entry.second->m.size();
    return n;
}

// *inner still belongs to the map, and quadmap_add or quadmap_del deletes it when its last term
// goes.
int quadmap_get(quadmap *map, PyObject *x, linmap **inner)
{
    auto it = map->m.find(x);
    if (it == map->m.end()) return -1;
    *inner = it->second;
    return 0;
}

// Unlike linmap_next, the cell holds an allocated iterator to the next entry, so that entry must
// not be removed between steps. A caller that stops before 0 is returned has to call
// quadmap_iter_free. A failed cursor allocation gives -1.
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
        if (inner->m.size() == 0) {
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
    // x is already a key here but its reference is not yet taken, so a failure just removes the
    // entry and deletes the still empty inner map.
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
    // On success the new entry takes over inner; on -1 it stays with the caller.
    if (mapGuard([&] { map->m.emplace(x, inner); }) != 0) return -1;
    Py_INCREF(x);
    return 0;
}

int quadmap_del(quadmap *map, PyObject *x, PyObject *y)
{
    auto it = map->m.find(x);
    if (it == map->m.end()) return 0;
    linmap *inner = it->second;
    if (inner->m.find(var_id(y)) == nullptr) return 0;
    eraseLin(inner, var_id(y));
    if (inner->m.size() == 0) {
        // The reference to drop is that of the stored key, which may be another object than x with
        // the same id. It is read before the erase destroys the node.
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
        // The source is walked in ascending id, so the end is the right hint for each entry. inner
        // is non-null on failure just when the insertion failed, and then no map owns it yet.
        if (linmap_copy(&inner, entry.second) != 0 ||
            mapGuard([&] { copy->m.emplace_hint(copy->m.end(), entry.first, inner); }) != 0) {
            if (inner != nullptr) releaseLin(inner);
            // The entries copied so far hold their own references, so the ordinary free undoes
            // them.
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
    // Neither the walk nor the delete compares keys, so variables may be deallocated while their
    // pointers are still in the nodes.
    for (auto &entry : map->m) {
        releaseLin(entry.second);
        Py_DECREF(entry.first);
    }
    delete map;
    return 0;
}

} // extern "C"
