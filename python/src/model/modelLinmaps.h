/*
 * modelLinmaps.h -- linmap and quadmap, the linear and quadratic parts of
 * expressions: containers keyed by variables, ordered by id, that hold one
 * reference to each variable they store. They follow the rules of the maps
 * in idMaps.h: plain functions with C linkage, unsynchronised, 0 or -1
 * with MemoryError, iteration through a caller's cursor cell, and exact
 * comparisons of coefficients.
 */
#ifndef QUARVO_MODEL_LINMAPS_H
#define QUARVO_MODEL_LINMAPS_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <stddef.h>
#include <stdint.h>

struct linmap;  /* variable (by id) -> coefficient; one reference per entry */
struct indexset;
struct quadmap; /* first variable (by id) -> linmap of partners */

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
/* Logs coef*x*y (x's id at most y's) to be merged later, as the inner map
 * of x made when absent and linmap_add on it would take it: a row stays
 * when its terms sum to 0, and a coefficient of 0 makes the row alone.
 * The merge records the ids of both variables in ids (NULL: nowhere),
 * which the caller reads only after a merge. A log grown far longer than
 * the map is merged by the append itself. Every other function merges
 * the log first; quadmap_settle merges it now (0, or -1 with MemoryError,
 * the unmerged terms dropped). */
int quadmap_append(quadmap *map, PyObject *x, PyObject *y, double coef, indexset *ids);
/* quadmap_append for each of up to n objects at `at`, stride bytes apart,
 * that are quadratic terms of the exact type (each a coef * var1 * var2),
 * up to the first object that is not one; terms of coefficient 0 log
 * nothing. The number of objects taken, or -1 with MemoryError. */
ptrdiff_t quadmap_append_terms(quadmap *map, const char *at, ptrdiff_t stride, size_t n, indexset *ids);
int quadmap_settle(quadmap *map);
/* Room in the log for that many more terms, for a caller that knows how
 * many it appends; nothing when the room cannot be had. */
void quadmap_reserve(quadmap *map, size_t terms);
/* Makes inner the map of x; a replaced inner map is not freed. */
int quadmap_set(quadmap *map, PyObject *x, linmap *inner);
int quadmap_del(quadmap *map, PyObject *x, PyObject *y);
int quadmap_copy(quadmap **out, quadmap *source);
int quadmap_free(quadmap **cell);

} // extern "C"

#endif
