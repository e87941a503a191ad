/*
 * idMaps.h -- the small containers keyed by object ids through which
 * problems map objects to the optimizer's rows, columns and sets, and the
 * module keeps the rarely used attributes of variables and constraints.
 * The maps of expressions' terms (modelLinmaps.h) and of a problem's user
 * functions (problemUserfuncMap.h) follow the same rules.
 *
 * All of them are plain functions with C linkage. They are not
 * synchronised: every caller holds the interpreter lock.
 *
 * Results are 0 for success and -1 for failure (an allocation refused, with
 * MemoryError set) unless a function says otherwise. Iteration steps return
 * 1 for an entry and 0 at the end (-1 with MemoryError when the cursor
 * cannot be allocated). A cursor cell is a caller's void * set to NULL
 * before the first step; a loop that stops early frees it with the
 * container's _iter_free. The entry under a running cursor must stay in
 * the container; other entries and other containers may change between
 * steps.
 *
 * Coefficients are compared with exact equality: only exactly 0 is
 * dropped, NaN and infinities are stored.
 */
#ifndef QUARVO_ID_MAPS_H
#define QUARVO_ID_MAPS_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <stdint.h>

struct rowcolmap;   /* object id -> row, column or set index */
struct indexset;    /* ordered set of variable ids */
struct boundmap;    /* id -> double, hashed */
struct namemap;     /* id -> name object, hashed */

extern "C" {

rowcolmap *rowcolmap_new(void);
int rowcolmap_get(rowcolmap *map, uint64_t id, int64_t *index); /* -1 when absent */
int rowcolmap_has(rowcolmap *map, uint64_t id);
int rowcolmap_next(rowcolmap *map, uint64_t *id, int64_t *index, void **cursor);
int rowcolmap_iter_free(void **cursor);
int rowcolmap_set(rowcolmap *map, uint64_t id, int64_t index);
int rowcolmap_del(rowcolmap *map, uint64_t id);
int rowcolmap_clear(rowcolmap *map);
int rowcolmap_copy(rowcolmap **out, rowcolmap *source);
int rowcolmap_free(rowcolmap **cell);

indexset *indexset_new(void);
int indexset_add(indexset *set, int64_t id);
int indexset_has(indexset *set, int64_t id);
int indexset_next(indexset *set, int64_t *id, void **cursor);
int indexset_iter_free(void **cursor);
int indexset_del(indexset *set, int64_t id);
int indexset_copy(indexset **out, indexset *source);
int indexset_free(indexset **cell);

/* The hash maps. A get is meant for a present id (the presence bits of the
 * packed words say so); an absent id, or a map already freed at module
 * teardown, reads 0.0 or NULL. has and del on a freed map do nothing. */
boundmap *boundmap_new(void);
double boundmap_get(boundmap *map, uint64_t id);
int boundmap_has(boundmap *map, uint64_t id);
int boundmap_set(boundmap *map, uint64_t id, double value);
int boundmap_del(boundmap *map, uint64_t id);
int boundmap_free(boundmap **cell);

namemap *namemap_new(void);
PyObject *namemap_get(namemap *map, uint64_t id); /* borrowed */
int namemap_has(namemap *map, uint64_t id);
/* Stores the pointer; the reference it stands for is the caller's to take. */
int namemap_set(namemap *map, uint64_t id, PyObject *name);
/* Removes the entry, then releases the stored name. */
int namemap_del(namemap *map, uint64_t id);
/* Frees the map; stored names are not released. */
int namemap_free(namemap **cell);

} // extern "C"

#endif
