/*
 * modelTermPool.h -- the allocation of linear and quadratic terms, which
 * element-wise products make and release by the million.
 */
#ifndef QUARVO_MODEL_TERM_POOL_H
#define QUARVO_MODEL_TERM_POOL_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <stddef.h>

/* Released objects of one exact type, kept for the next ones made. */
struct qvr_term_pool {
    void *head;   /* the first kept block; each holds the next one's address */
    size_t count; /* blocks kept */
};

/* A new object of type, its fields after the header zero: of the exact
 * term type a kept block or one from Python's object allocator, without
 * the generic allocation's work for a type neither collected nor of
 * variable size; of a subclass by its own allocation. NULL with
 * MemoryError. */
PyObject *qvr_term_alloc(qvr_term_pool *pool, PyTypeObject *exact, PyTypeObject *type);

/* Frees an object whose fields are already released: kept in the pool
 * when it is of the exact type and the pool has room, else freed by its
 * type. */
void qvr_term_free(qvr_term_pool *pool, PyTypeObject *exact, PyObject *o);

#endif
