/*
 * coreAllocator.cpp -- the default heap: the C allocator behind the
 * allocator record. Failures are reported by the result only; the caller
 * decides which Python error they become.
 */
#include "coreAllocator.h"

#include <stdlib.h>

namespace {

// Puts malloc, realloc and free behind a table of function pointers, and forwards the untyped
// calls to the table of whichever heap is passed in. Blocks travel through the caller's cell,
// while the return value only tells success (0) from failure.
int qo_DefaultHeap_Alloc(void *, size_t size, void **p_block)
{
    *p_block = malloc(size);
    // malloc(0) may return NULL, which is not a failure.
    return (*p_block == nullptr && size != 0) ? -1 : 0;
}

int qo_DefaultHeap_Realloc(void *, void **p_block, size_t size)
{
    void *block = realloc(*p_block, size);
    // A failed realloc leaves the old block allocated, so the cell must keep pointing to it.
    if (block == nullptr && size != 0) return -1;
    *p_block = block;
    return 0;
}

int qo_DefaultHeap_Free(void *, void **p_block)
{
    free(*p_block);
    *p_block = nullptr;
    return 0;
}

int qo_DefaultHeap_AlwaysOne(void *)
{
    return 1;
}

const qo_MemoryAllocator_Ops kDefaultHeapOps = {qo_DefaultHeap_Alloc, qo_DefaultHeap_Realloc, qo_DefaultHeap_Free,
                                                qo_DefaultHeap_AlwaysOne};

} // namespace

qo_MemoryAllocator qo_MemoryAllocator_DefaultHeap_s = {&kDefaultHeapOps, nullptr};
qo_MemoryAllocator *const qo_MemoryAllocator_DefaultHeap = &qo_MemoryAllocator_DefaultHeap_s;

int qo_MemoryAllocator_Alloc_Untyped(qo_MemoryAllocator *heap, size_t size, void **p_block)
{
    return heap->ops->alloc(heap->user, size, p_block);
}

int qo_MemoryAllocator_Realloc_Untyped(qo_MemoryAllocator *heap, void **p_block, size_t size)
{
    return heap->ops->realloc(heap->user, p_block, size);
}

int qo_MemoryAllocator_Free_Untyped(qo_MemoryAllocator *heap, void **p_block)
{
    // An empty cell never reaches the heap's own free.
    if (*p_block == nullptr) return 0;
    return heap->ops->free(heap->user, p_block);
}
