/*
 * modelTermPool.h -- the allocation of linear and quadratic terms, which
 * element-wise products make and release by the million.
 */
#ifndef QUARVO_MODEL_TERM_POOL_H
#define QUARVO_MODEL_TERM_POOL_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <stddef.h>

struct qvr_term_chunk;

/* The blocks of one exact term type: carved from chunks of one huge page
 * each, the chunks with room in a list, a few emptied chunks kept for the
 * next ones. */
struct qvr_term_pool {
    qvr_term_chunk *open;  /* chunks with free or untouched blocks */
    qvr_term_chunk *spare; /* empty chunks kept, chained by their next */
    size_t spares;
};

/* A new object of type, its fields after the header zero: of the exact
 * term type a block of the pool, without the generic allocation's work
 * for a type neither collected nor of variable size; of a subclass by its
 * own allocation. NULL with MemoryError. */
PyObject *qvr_term_alloc(qvr_term_pool *pool, PyTypeObject *exact, PyTypeObject *type);

/* Frees an object whose fields are already released: its block back to
 * its chunk when it came from the pool, else freed by its type. */
void qvr_term_free(qvr_term_pool *pool, PyTypeObject *exact, PyObject *o);

#endif
