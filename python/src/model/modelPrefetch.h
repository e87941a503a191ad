/*
 * modelPrefetch.h -- requests to the memory ahead of loops over arrays of
 * terms. The variables that the terms of a product over index arrays hold
 * lie at random places, and the terms such a loop makes push them out of
 * the caches, so that without a request ahead every element would wait for
 * memory in turn. A loop asks for the object of the element far ahead, and
 * for the variables of the term of the element half as far ahead, whose
 * block the first request has brought in by then.
 */
#ifndef QUARVO_MODEL_PREFETCH_H
#define QUARVO_MODEL_PREFETCH_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <string.h>

#include "modelLinterm.h"
#include "modelQuadterm.h"

/* Elements ahead: far enough to cover a miss to memory at the few tens of
 * nanoseconds such loops take per element. */
inline constexpr Py_ssize_t QVR_PREFETCH_AHEAD = 16;

/* Asks for the variables of a linear or quadratic term; nothing for any
 * other object or none. */
inline void qvr_prefetch_term_vars(PyObject *o)
{
    if (o == nullptr) return;
    if (Py_IS_TYPE(o, &quarvo_lintermType)) {
        __builtin_prefetch(reinterpret_cast<const linterm_s *>(o)->var);
    } else if (Py_IS_TYPE(o, &quarvo_quadtermType)) {
        const quadterm_s *t = reinterpret_cast<const quadterm_s *>(o);
        __builtin_prefetch(t->var1);
        __builtin_prefetch(t->var2);
    }
}

/* The requests for the element at position k of a loop over n object
 * elements from `at`, stride bytes apart, ahead elements ahead: a loop
 * that does little per element asks further ahead. */
inline void qvr_prefetch_ahead(const char *at, Py_ssize_t stride, Py_ssize_t k, Py_ssize_t n,
                               Py_ssize_t ahead = QVR_PREFETCH_AHEAD)
{
    PyObject *o;
    if (k + ahead < n) {
        memcpy(&o, at + ahead * stride, sizeof o);
        __builtin_prefetch(o);
    }
    if (k + ahead / 2 < n) {
        memcpy(&o, at + (ahead / 2) * stride, sizeof o);
        qvr_prefetch_term_vars(o);
    }
}

#endif
