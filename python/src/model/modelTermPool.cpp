/*
 * modelTermPool.cpp -- the free lists of linear and quadratic terms. A
 * product of arrays makes a term per element and releases the array of
 * them soon after; reusing the released blocks spares the object
 * allocator's work and the fresh memory it would touch. The lists keep at
 * most a bounded number of blocks, so that a large array's terms go back
 * to Python's allocator once the list is full.
 */
#include "modelTermPool.h"

#include <string.h>

namespace {

/* Blocks one pool keeps at most: the terms of a product of arrays of a
 * million elements (32 MB of linear terms, 48 MB of quadratic ones at
 * most). Fewer made a second build of that size take its terms from fresh
 * arenas of Python's allocator, whose page faults cost more than making
 * the terms: at 10^6 products 2.5 times the time of the reused blocks. */
constexpr size_t kPoolBound = size_t(1) << 20;

} // namespace

PyObject *qvr_term_alloc(qvr_term_pool *pool, PyTypeObject *exact, PyTypeObject *type)
{
    if (type != exact) return type->tp_alloc(type, 0);
    void *block = pool->head;
    if (block != nullptr) {
        memcpy(&pool->head, block, sizeof pool->head);
        --pool->count;
    } else {
        block = PyObject_Malloc(static_cast<size_t>(exact->tp_basicsize));
        if (block == nullptr) return PyErr_NoMemory();
    }
    const size_t header = sizeof(PyObject);
    memset(static_cast<char *>(block) + header, 0, static_cast<size_t>(exact->tp_basicsize) - header);
    return PyObject_Init(static_cast<PyObject *>(block), exact);
}

void qvr_term_free(qvr_term_pool *pool, PyTypeObject *exact, PyObject *o)
{
    if (Py_TYPE(o) != exact || pool->count >= kPoolBound) {
        Py_TYPE(o)->tp_free(o);
        return;
    }
    memcpy(o, &pool->head, sizeof pool->head);
    pool->head = o;
    ++pool->count;
}
