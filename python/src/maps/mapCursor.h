/*
 * mapCursor.h -- the cursor of the ordered containers: a small heap block
 * holding the iterator of the next entry, kept in the caller's cell for as
 * long as an iteration runs.
 */
#ifndef QUARVO_MAP_CURSOR_H
#define QUARVO_MAP_CURSOR_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <new>
#include <stdexcept>

template <class Container>
struct MapCursor {
    using Iterator = typename Container::iterator;

    /* One step: 1 with the entry handed to emit, 0 at the end (the cursor
     * is freed and the cell cleared), -1 when no cursor can be had. */
    template <class Emit>
    static int step(Container &c, void **cell, Emit emit)
    {
        Iterator *cursor = static_cast<Iterator *>(*cell);
        if (cursor == nullptr) {
            if (c.begin() == c.end()) return 0;
            cursor = new (std::nothrow) Iterator(c.begin());
            if (cursor == nullptr) {
                PyErr_NoMemory();
                return -1;
            }
            *cell = cursor;
        }
        if (*cursor == c.end()) {
            release(cell);
            return 0;
        }
        emit(**cursor);
        ++*cursor;
        return 1;
    }

    static int release(void **cell)
    {
        if (*cell != nullptr) {
            delete static_cast<Iterator *>(*cell);
            *cell = nullptr;
        }
        return 0;
    }
};

/* Runs an insertion that may throw; -1 with MemoryError when it does, so
 * that a refused allocation reaches the caller instead of ending the
 * process. The standard containers leave themselves as they were. */
template <class F>
int mapGuard(F f)
{
    try {
        f();
        return 0;
    } catch (const std::bad_alloc &) {
    } catch (const std::length_error &) {
    }
    PyErr_NoMemory();
    return -1;
}

#endif
