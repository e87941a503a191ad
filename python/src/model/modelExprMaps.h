/*
 * modelExprMaps.h -- walking and amending the maps of an expression, for
 * the expression's own sources and the types that build expressions.
 * Walks stop at the first failure with its exception set.
 */
#ifndef QUARVO_MODEL_EXPR_MAPS_H
#define QUARVO_MODEL_EXPR_MAPS_H

#include "modelExpression.h"
#include "modelLinmaps.h"

/* f(key, value) for each entry of an ordered map, through its cursor
 * protocol; f returns 0 to go on, -1 to stop with its failure. 0 at the
 * end, -1 on failure. A NULL map has no entries. */
template <class Map, class Key, class Value, class F>
int qvr_walk(Map *map, int (*next)(Map *, Key *, Value *, void **), int (*release)(void **), F f)
{
    if (map == nullptr) return 0;
    void *cursor = nullptr;
    Key key;
    Value value;
    int step;
    while ((step = next(map, &key, &value, &cursor)) == 1) {
        if (f(key, value) != 0) {
            release(&cursor);
            return -1;
        }
    }
    return step;
}

/* f(variable, coefficient) for each entry in id order. */
template <class F>
int qvr_each_lin(linmap *map, F f)
{
    return qvr_walk(map, linmap_next, linmap_iter_free, f);
}

/* f(first variable, inner map) for each outer entry in id order. */
template <class F>
int qvr_each_quad(quadmap *map, F f)
{
    return qvr_walk(map, quadmap_next, quadmap_iter_free, f);
}

/* f(first, second, coefficient) for each quadratic term. */
template <class F>
int qvr_each_quad_term(quadmap *map, F f)
{
    return qvr_each_quad(map, [&](PyObject *x, linmap *inner) {
        return qvr_each_lin(inner, [&](PyObject *y, double c) { return f(x, y, c); });
    });
}

/* The failure of an amending step: a pending exception (MemoryError from
 * a map) stands, otherwise ModelError with the message. Returns -1. */
int qvr_amend_failed(const char *message);

/* Creates the linear map, or the quadratic map with its id set, when
 * absent; 0, or -1 with MemoryError. */
int qvr_ensure_lin(expression_s *e);
int qvr_ensure_quad(expression_s *e);

/* The inner map of x, created empty when absent; x's id is recorded. NULL
 * with MemoryError. The quadratic map must be present. */
linmap *qvr_inner_map(expression_s *e, PyObject *x);

/* Adds c * x * y to the present quadratic map, x and y in either order;
 * records both ids; a sum of exactly 0 erases the term, while its inner
 * map stays. The term waits in the map's log until the map is read
 * (quadmap_append). 0, or -1 with MemoryError. */
int qvr_add_quad(expression_s *e, PyObject *x, PyObject *y, double c);

/* Merges c * (linear and quadratic parts of src) into e in place. src
 * must not be e. 0, or -1 with the message of the failing part. */
int qvr_merge_scaled(expression_s *e, expression_s *src, double c, const char *linFailure, const char *quadFailure);

/* True when the map holds at least one entry (one term for quad). */
bool qvr_lin_has_entries(linmap *map);
bool qvr_quad_has_terms(quadmap *map);

#endif
