/*
 * coreAllocator.h -- the allocator record through which every temporary C
 * array of the module is allocated, resized and freed, and its default heap.
 */
#ifndef QUARVO_CORE_ALLOCATOR_H
#define QUARVO_CORE_ALLOCATOR_H

#include <stddef.h>

struct qo_MemoryAllocator_Ops {
    int (*alloc)(void *user, size_t size, void **p_block);    /* 0, or nonzero with *p_block NULL */
    int (*realloc)(void *user, void **p_block, size_t size);  /* 0, or nonzero with *p_block unchanged */
    int (*free)(void *user, void **p_block);                  /* releases and sets NULL; 0 */
    int (*unused)(void *user);
};

struct qo_MemoryAllocator {
    const qo_MemoryAllocator_Ops *ops;
    void *user;
};

extern qo_MemoryAllocator qo_MemoryAllocator_DefaultHeap_s;
extern qo_MemoryAllocator *const qo_MemoryAllocator_DefaultHeap;

int qo_MemoryAllocator_Alloc_Untyped(qo_MemoryAllocator *heap, size_t size, void **p_block);
int qo_MemoryAllocator_Realloc_Untyped(qo_MemoryAllocator *heap, void **p_block, size_t size);
/* A cell holding NULL is left alone, so freeing one cell twice is harmless. */
int qo_MemoryAllocator_Free_Untyped(qo_MemoryAllocator *heap, void **p_block);

/* Typed forms of the three operations on the default heap. */
template <class T>
int qo_alloc(T **p, size_t count)
{
    void *block = nullptr;
    const int rc = qo_MemoryAllocator_Alloc_Untyped(qo_MemoryAllocator_DefaultHeap, count * sizeof(T), &block);
    *p = static_cast<T *>(block);
    return rc;
}

template <class T>
int qo_realloc(T **p, size_t count)
{
    void *block = *p;
    const int rc = qo_MemoryAllocator_Realloc_Untyped(qo_MemoryAllocator_DefaultHeap, &block, count * sizeof(T));
    *p = static_cast<T *>(block);
    return rc;
}

template <class T>
int qo_free(T **p)
{
    void *block = *p;
    const int rc = qo_MemoryAllocator_Free_Untyped(qo_MemoryAllocator_DefaultHeap, &block);
    *p = static_cast<T *>(block);
    return rc;
}

/* A temporary array of a method body: freed on the default heap when the
 * body leaves, whichever way it leaves. */
template <class T>
class qo_TempArray {
public:
    qo_TempArray() = default;
    ~qo_TempArray() { qo_free(&p_); }
    qo_TempArray(const qo_TempArray &) = delete;
    qo_TempArray &operator=(const qo_TempArray &) = delete;
    T **cell() { return &p_; }
    T *get() const { return p_; }
    T &operator[](size_t k) const { return p_[k]; }

private:
    T *p_ = nullptr;
};

#endif
