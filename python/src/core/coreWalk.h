/*
 * coreWalk.h -- the walk over nested arguments: tuples, lists, other
 * sequences, dictionaries (their values), iterators and NumPy arrays, down
 * to the objects inside them, which are handed to a leaf function.
 */
#ifndef QUARVO_CORE_WALK_H
#define QUARVO_CORE_WALK_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

struct problem_s;

/* Called for each leaf; NULL stops the walk (with or without an exception). */
typedef PyObject *(*qvr_walk_leaf)(problem_s *self, PyObject *item, void *data);

/* Walks obj with the given depth (one level less per nesting; an object met
 * below 0 is refused). None (borrowed) when every leaf succeeded, else
 * NULL: the leaf's NULL, or an exception of the walk. */
PyObject *walkNested(problem_s *self, PyObject *obj, qvr_walk_leaf leaf, void *data, int depth);

/* obj with every iterator inside its tuples, lists, other sequences and
 * dictionary values replaced by the list of its items, so that walking it
 * consumes nothing; obj itself when it holds no iterator. A new reference,
 * or NULL. */
PyObject *materializeIterators(PyObject *obj, int depth);

#endif
