/*
 * modelTermPool.cpp -- the blocks of linear and quadratic terms. A product
 * of arrays makes a term per element and releases the array of them soon
 * after. Terms come from chunks of one huge page each (2 MiB, aligned to
 * their size, backed by a huge page where the kernel grants one on
 * request): a million new terms then take a few dozen page faults, where
 * the object allocator's small arenas took tens of thousands, which cost
 * more than making the terms. A released block goes back to its chunk; a
 * chunk whose blocks are all back is returned to the system, but for a
 * few empty chunks per type kept for the next terms, so that memory
 * follows the terms alive. The module runs under the interpreter's lock, which
 * guards the pools and the table of chunks.
 */
#include "modelTermPool.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <vector>

#include <sys/mman.h>

/* The head of a chunk, at its start; its blocks follow. */
struct qvr_term_chunk {
    qvr_term_chunk *prev, *next; /* in the pool's open list while listed */
    void *free;                  /* released blocks, each holding the next one's address */
    char *bump;                  /* the first block never handed out */
    char *end;                   /* the end of the blocks */
    size_t live;                 /* blocks handed out and not yet back */
    bool listed;
};

namespace {

constexpr size_t kChunkBytes = size_t(2) << 20;
constexpr uintptr_t kChunkMask = ~(static_cast<uintptr_t>(kChunkBytes) - 1);
constexpr size_t kHeadBytes = (sizeof(qvr_term_chunk) + 63) & ~size_t(63);
/* Empty chunks a pool keeps, 48 MB of them: the terms of a product of
 * 10^6 elements (16 chunks of linear or 24 of quadratic terms), made again
 * and again, come from kept chunks, where each fresh chunk costs a fault,
 * the clearing of a huge page and at times the kernel's compaction to
 * find one, which made such builds half as fast again and uneven. */
constexpr size_t kSpareChunks = 24;

/* Every chunk's start, in ascending order: a block belongs to a chunk when
 * its address rounded down to the chunk size is one of them. Blocks that
 * are not (a term made before a chunk could be had) go back by their
 * type. The last chunk found is remembered: an array's terms are released
 * in the order they were made, chunk after chunk. */
std::vector<uintptr_t> chunks;
uintptr_t lastChunk = 0;

bool isChunk(uintptr_t base)
{
    if (base == lastChunk && base != 0) return true;
    auto it = std::lower_bound(chunks.begin(), chunks.end(), base);
    if (it == chunks.end() || *it != base) return false;
    lastChunk = base;
    return true;
}

/* A term's block size: its type's, in whole 16-byte units as the object
 * allocator aligns them. */
size_t blockBytes(PyTypeObject *exact)
{
    return (static_cast<size_t>(exact->tp_basicsize) + 15) & ~size_t(15);
}

void resetChunk(qvr_term_chunk *c, size_t bytes)
{
    char *first = reinterpret_cast<char *>(c) + kHeadBytes;
    c->prev = c->next = nullptr;
    c->free = nullptr;
    c->bump = first;
    c->end = first + (kChunkBytes - kHeadBytes) / bytes * bytes;
    c->live = 0;
    c->listed = false;
}

/* A new chunk from the system, aligned to its size; NULL when there is
 * none to be had. */
qvr_term_chunk *newChunk(size_t bytes)
{
    /* Twice the size, trimmed to the aligned middle. */
    void *m = mmap(nullptr, 2 * kChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    const uintptr_t raw = reinterpret_cast<uintptr_t>(m);
    const uintptr_t base = (raw + kChunkBytes - 1) & kChunkMask;
    if (base > raw) munmap(m, base - raw);
    const uintptr_t tail = raw + 2 * kChunkBytes - (base + kChunkBytes);
    if (tail > 0) munmap(reinterpret_cast<void *>(base + kChunkBytes), tail);
    void *chunk = reinterpret_cast<void *>(base);
#if defined(MADV_HUGEPAGE)
    (void)madvise(chunk, kChunkBytes, MADV_HUGEPAGE); /* a hint only */
#endif
    try {
        chunks.insert(std::lower_bound(chunks.begin(), chunks.end(), base), base);
    } catch (const std::bad_alloc &) {
        munmap(chunk, kChunkBytes);
        return nullptr;
    }
    qvr_term_chunk *c = static_cast<qvr_term_chunk *>(chunk);
    resetChunk(c, bytes);
    return c;
}

void releaseChunk(qvr_term_chunk *c)
{
    const uintptr_t base = reinterpret_cast<uintptr_t>(c);
    auto it = std::lower_bound(chunks.begin(), chunks.end(), base);
    if (it != chunks.end() && *it == base) chunks.erase(it);
    if (lastChunk == base) lastChunk = 0;
    munmap(c, kChunkBytes);
}

void listChunk(qvr_term_pool *pool, qvr_term_chunk *c)
{
    c->prev = nullptr;
    c->next = pool->open;
    if (pool->open != nullptr) pool->open->prev = c;
    pool->open = c;
    c->listed = true;
}

void unlistChunk(qvr_term_pool *pool, qvr_term_chunk *c)
{
    if (c->prev != nullptr) c->prev->next = c->next;
    else pool->open = c->next;
    if (c->next != nullptr) c->next->prev = c->prev;
    c->prev = c->next = nullptr;
    c->listed = false;
}

/* A block of the pool's open chunks, or of the spare or a new chunk; NULL
 * when no chunk can be had. */
void *takeBlock(qvr_term_pool *pool, size_t bytes)
{
    qvr_term_chunk *c = pool->open;
    while (c != nullptr) {
        void *block = c->free;
        if (block != nullptr) {
            memcpy(&c->free, block, sizeof c->free);
        } else if (c->end - c->bump >= static_cast<ptrdiff_t>(bytes)) {
            block = c->bump;
            c->bump += bytes;
        } else {
            qvr_term_chunk *next = c->next;
            unlistChunk(pool, c); /* full: listed again when a block comes back */
            c = next;
            continue;
        }
        ++c->live;
        return block;
    }
    c = pool->spare;
    if (c != nullptr) {
        pool->spare = c->next;
        --pool->spares;
        c->next = nullptr;
    } else if ((c = newChunk(bytes)) == nullptr) {
        return nullptr;
    }
    listChunk(pool, c);
    void *block = c->bump;
    c->bump += bytes;
    ++c->live;
    return block;
}

} // namespace

PyObject *qvr_term_alloc(qvr_term_pool *pool, PyTypeObject *exact, PyTypeObject *type)
{
    if (type != exact) return type->tp_alloc(type, 0);
    void *block = takeBlock(pool, blockBytes(exact));
    if (block == nullptr) {
        /* No chunk: the object allocator's block, which goes back by the
         * type's own free. */
        block = PyObject_Malloc(static_cast<size_t>(exact->tp_basicsize));
        if (block == nullptr) return PyErr_NoMemory();
    }
    const size_t header = sizeof(PyObject);
    memset(static_cast<char *>(block) + header, 0, static_cast<size_t>(exact->tp_basicsize) - header);
    return PyObject_Init(static_cast<PyObject *>(block), exact);
}

void qvr_term_free(qvr_term_pool *pool, PyTypeObject *exact, PyObject *o)
{
    const uintptr_t base = reinterpret_cast<uintptr_t>(o) & kChunkMask;
    if (Py_TYPE(o) != exact || !isChunk(base)) {
        Py_TYPE(o)->tp_free(o);
        return;
    }
    qvr_term_chunk *c = reinterpret_cast<qvr_term_chunk *>(base);
    memcpy(o, &c->free, sizeof c->free);
    c->free = o;
    if (--c->live == 0) {
        if (c->listed) unlistChunk(pool, c);
        if (pool->spares < kSpareChunks) {
            resetChunk(c, blockBytes(exact));
            c->next = pool->spare;
            pool->spare = c;
            ++pool->spares;
        } else {
            releaseChunk(c);
        }
        return;
    }
    if (!c->listed) listChunk(pool, c);
}
