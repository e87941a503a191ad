/*
 * problemUserfuncMap.h -- the record of a user function registered with one
 * problem, and userfuncmap, the map of a problem's records by callable
 * (by address, several records each). It follows the rules of the maps in
 * idMaps.h.
 */
#ifndef QUARVO_PROBLEM_USERFUNC_MAP_H
#define QUARVO_PROBLEM_USERFUNC_MAP_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <stdint.h>

struct problem_s;
struct userfuncmap;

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

userfuncmap *userfuncmap_new(void);
/* The first record (in insertion order) of that callable with nargs. */
userfunc_s *userfuncmap_get(userfuncmap *map, PyObject *callable, int32_t nargs);
/* Takes a reference to the record's callable and owns the record, which is
 * on the default heap. */
int userfuncmap_add(userfuncmap *map, userfunc_s *record);
/* The records one by one, as the other maps step (borrowed). */
int userfuncmap_next(userfuncmap *map, userfunc_s **record, void **cursor);
int userfuncmap_iter_free(void **cursor);
int userfuncmap_free(userfuncmap **cell);

} // extern "C"

#endif
