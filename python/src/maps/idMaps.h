/*
 * idMaps.h -- the small containers keyed by object ids (or by variables,
 * ordered by id) through which the modelling layer stores linear and
 * quadratic terms, maps objects to the optimizer's rows, columns and sets,
 * and keeps the rarely used attributes of variables and constraints.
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

struct linmap;      /* variable (by id) -> coefficient; one reference per entry */
struct quadmap;     /* first variable (by id) -> linmap of partners */
struct rowcolmap;   /* object id -> row, column or set index */
struct indexset;    /* ordered set of variable ids */
struct boundmap;    /* id -> double, hashed */
struct namemap;     /* id -> name object, hashed */
struct userfuncmap; /* callable (by address, several entries each) -> userfunc_s */

/* A user function registered with one problem's nonlinear problem. The map
 * reads only the callable and the argument count. */
struct userfunc_s {
    void *slpprob;     /* the nonlinear problem that evaluation errors go to */
    PyObject *function;
    int32_t nargs;     /* arguments after the callable */
    int32_t index;     /* the library's index of the function */
    struct problem_s *problem; /* its owner, which keeps an exception raised on a thread of the library */
    int32_t code;      /* the node's operator code, which chose the derivative mode */
};

extern "C" {

/* linmap: variables are borrowed on input, outputs are borrowed. */
linmap *linmap_new(void);
uint64_t linmap_size(linmap *map);
int linmap_get(linmap *map, PyObject *var, double *coef); /* -1 when absent, nothing set */
int linmap_has(linmap *map, PyObject *var);
int linmap_next(linmap *map, PyObject **var, double *coef, void **cursor);
int linmap_iter_free(void **cursor);
int linmap_add(linmap *map, PyObject *var, double coef);
int linmap_set(linmap *map, PyObject *var, double coef);
int linmap_del(linmap *map, PyObject *var);
int linmap_copy(linmap **out, linmap *source);
int linmap_free(linmap **cell);

/* quadmap: the entry (x -> inner) with inner entry (y -> c) is c*x*y; the
 * callers put the variable with the smaller id first. */
quadmap *quadmap_new(void);
uint64_t quadmap_size(quadmap *map);
int quadmap_get(quadmap *map, PyObject *x, linmap **inner); /* -1 when absent */
int quadmap_next(quadmap *map, PyObject **x, linmap **inner, void **cursor);
int quadmap_iter_free(void **cursor);
int quadmap_add(quadmap *map, PyObject *x, PyObject *y, double coef);
/* Makes inner the map of x; a replaced inner map is not freed. */
int quadmap_set(quadmap *map, PyObject *x, linmap *inner);
int quadmap_del(quadmap *map, PyObject *x, PyObject *y);
int quadmap_copy(quadmap **out, quadmap *source);
int quadmap_free(quadmap **cell);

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

userfuncmap *userfuncmap_new(void);
/* The first record (in insertion order) of that callable with nargs. */
userfunc_s *userfuncmap_get(userfuncmap *map, PyObject *callable, int32_t nargs);
/* Takes a reference to the record's callable and owns the record, which is
 * on the default heap. */
int userfuncmap_add(userfuncmap *map, userfunc_s *record);
/* The records one by one, as linmap_next does (borrowed). */
int userfuncmap_next(userfuncmap *map, userfunc_s **record, void **cursor);
int userfuncmap_iter_free(void **cursor);
int userfuncmap_free(userfuncmap **cell);

} // extern "C"

#endif
