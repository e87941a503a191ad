/*
 * modelLinmaps.cpp -- linmap and quadmap: the linear and quadratic parts of
 * expressions, kept in ascending variable id so that terms are printed,
 * extracted and handed to the optimizer in one fixed order. Two objects
 * with one id are one key. Every entry holds a reference to the variable
 * it keys; an entry is always out of its map before that reference goes,
 * since releasing a variable runs its deallocation.
 *
 * Terms that build a quadratic map in bulk (a sum of many products) are
 * appended to the map's log, with references to their variables, and
 * merged into the map at once: the log is sorted by (first id, second id)
 * with its order kept within a pair, so that every term's additions are
 * replayed in the order made, and the rows and partners that are new are
 * laid down in ascending id, where the ordered containers stay flat
 * vectors. Every other quadmap function merges the log first.
 */
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "modelVar.h"
#include "modelLinmaps.h"
#include "modelPrefetch.h"
#include "modelQuadterm.h"
#include "../maps/idMaps.h"
#include "../maps/mapCursor.h"
#include "../maps/mapsOrdered.h"

namespace {

struct LinTerm {
    PyObject *var;
    double coef;
};

/* An outer entry: the first variable of its terms and their partners. */
struct QuadRow {
    PyObject *first;
    linmap *inner;
};

} // namespace

struct linmap {
    IdOrdered<LinTerm> m;
};

/* A term waiting in a quadmap's log, with a reference to each variable;
 * the ids are those of the moment it was logged, as a map's key is. */
struct QuadLogged {
    uint64_t xid, yid;
    PyObject *x, *y;
    double coef;
};

/* A log this long is merged as it grows, when it is also twice as long as
 * the map was at the last such merge: terms repeated on few pairs keep the
 * storage near the map's own, and each merge costs at most a few terms'
 * worth of the ones it takes in. */
constexpr size_t kLogMergeFrom = size_t(1) << 20;

/* The ids' extent in a log, kept as terms are logged so that the merge
 * needs no pass of its own for it. */
struct IdSpan {
    uint64_t x0 = UINT64_MAX, x1 = 0, y0 = UINT64_MAX, y1 = 0;
    void add(uint64_t xid, uint64_t yid)
    {
        x0 = std::min(x0, xid);
        x1 = std::max(x1, xid);
        y0 = std::min(y0, yid);
        y1 = std::max(y1, yid);
    }
};

struct quadmap {
    IdOrdered<QuadRow> m;
    std::vector<QuadLogged> log;
    IdSpan span; /* of the log */
    indexset *ids = nullptr; /* where the merge records the ids of the logged terms */
    size_t mergeAt = kLogMergeFrom;
};

namespace {

/* Removes the entry of id, then releases the variable it held. */
void eraseLin(linmap *map, uint64_t id)
{
    LinTerm gone;
    if (map->m.erase(id, &gone)) Py_DECREF(gone.var);
}

int insertLin(linmap *map, PyObject *var, double coef)
{
    if (mapGuard([&] { map->m.insert(var_id(var), LinTerm{var, coef}); }) != 0) return -1;
    Py_INCREF(var);
    return 0;
}

/* Releases every entry of a map no one else can reach any more. */
void releaseLin(linmap *map)
{
    map->m.forEach([](uint64_t, const LinTerm &t) { Py_DECREF(t.var); });
    delete map;
}

/* Removes the outer entry of id with its (empty) inner map, then releases
 * the variable the entry holds: the stored one, which another object of
 * the same id passed by the caller is not. */
void eraseRow(quadmap *map, uint64_t id)
{
    QuadRow gone;
    if (!map->m.erase(id, &gone)) return;
    releaseLin(gone.inner);
    Py_DECREF(gone.first);
}

/* ---- The log of a quadmap ------------------------------------------------ */


/* Asks the kernel to back a large buffer (the log, the merge's sorted
 * terms) with huge pages where it allows them on request: a log of a
 * million terms otherwise takes some ten thousand page faults each time it
 * is filled, which cost as much as filling it. A hint only. */
void adviseLarge(void *p, size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr size_t kPage = 4096, kFrom = size_t(8) << 20;
    if (p == nullptr || bytes < kFrom) return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kPage - 1);
    if (end > begin) (void)madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

/* A logged term as the merge reads it: its partner with the partner's id,
 * and its coefficient. */
struct Placed {
    uint64_t yid;
    PyObject *y;
    double coef;
};

/* The ids a merge records into the expression's set, in ascending order,
 * in which the set stays flat. Where the ids lie close together (each
 * term has xid <= yid, so they lie in [x0, y1]) by a mark per id, made as
 * the merge goes through each row while its terms are in the caches;
 * otherwise by sorting them. */
struct IdMarks {
    bool dense = false;
    uint64_t x0 = 0;
    std::vector<unsigned char> seen;

    /* Throws std::bad_alloc. */
    IdMarks(const IdSpan &span, size_t terms)
    {
        const uint64_t room = 4 * static_cast<uint64_t>(terms) + 4096;
        dense = span.y1 - span.x0 < room;
        if (!dense) return;
        x0 = span.x0;
        seen.assign(static_cast<size_t>(span.y1 - span.x0) + 1, 0);
    }

    void row(uint64_t xid, const Placed *b, const Placed *e)
    {
        if (!dense) return;
        seen[xid - x0] = 1;
        for (const Placed *k = b; k != e; ++k) seen[k->yid - x0] = 1;
    }

    /* Into the set: the marks, or the log's ids sorted. 0, or -1 with
     * MemoryError. */
    int record(const std::vector<QuadLogged> &log, indexset *set) const
    {
        if (dense) {
            for (size_t k = 0; k < seen.size(); ++k)
                if (seen[k] && indexset_add(set, static_cast<int64_t>(x0 + k)) != 0) return -1;
            return 0;
        }
        std::vector<uint64_t> ids;
        if (mapGuard([&] {
                ids.reserve(2 * log.size());
                for (const QuadLogged &t : log) {
                    ids.push_back(t.xid);
                    ids.push_back(t.yid);
                }
                std::sort(ids.begin(), ids.end());
                ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
            }) != 0)
            return -1;
        for (uint64_t id : ids)
            if (indexset_add(set, static_cast<int64_t>(id)) != 0) return -1;
        return 0;
    }
};

/* The log in the order of the merge: rows of one first id in ascending id,
 * each with the variable its first logged term named (which makes a new
 * row) and the end of its terms, and the terms of each row by yid, those
 * of one pair in the order logged.
 *
 * The log's references pass to the merge's records: each placed term
 * holds the one to its partner, and a row the ones to its first variable
 * of all its terms, where every term of the log names its row's first
 * variable as that very object (sameX). A reference the map keeps is then
 * handed over instead of taken anew and the log's let go, which spares
 * two visits to each variable at random places. */
struct MergeOrder {
    struct Row {
        uint64_t xid;
        PyObject *x;
        size_t end;
        bool held; /* by the merge: the last of the row's references to x */
    };
    std::vector<Row> rows;
    std::unique_ptr<Placed[]> terms;
    size_t room = 0; /* records terms holds */
    bool placed = false; /* terms holds every logged term and its partner's reference */
    bool sameX = true;
};

/* The largest log and the largest array of placed terms the merges have
 * let go, kept for the next ones up to a bound: a program builds
 * expressions of one size again and again, and a fresh buffer of a
 * million terms costs page faults that take as long as filling it. The
 * module runs under the interpreter's lock, so one pair serves all. */
constexpr size_t kSpareBytes = size_t(64) << 20;
std::vector<QuadLogged> spareLog;   /* empty; its capacity is what is kept */
std::unique_ptr<Placed[]> sparePlaced;
size_t sparePlacedRoom = 0;

/* Keeps a log's storage for the next merge when it is larger than the
 * one kept and within the bound; what it replaces is freed. */
void keepLog(std::vector<QuadLogged> &log)
{
    log.clear();
    if (log.capacity() > spareLog.capacity() && log.capacity() * sizeof(QuadLogged) <= kSpareBytes)
        spareLog.swap(log);
}

void keepPlaced(MergeOrder &order)
{
    if (order.room > sparePlacedRoom && order.room * sizeof(Placed) <= kSpareBytes) {
        sparePlaced = std::move(order.terms);
        sparePlacedRoom = order.room;
    }
}

/* Sorts [b, e) stably by merging its ascending runs, pairwise, when they
 * are few, as a row's are when its terms come from a few sweeps over
 * ascending ids; by a stable sort otherwise. Throws std::bad_alloc. */
template <class T, class Less>
void sortRuns(T *b, T *e, Less less)
{
    std::vector<T *> runs{b};
    for (T *k = b + 1; k != e; ++k) {
        if (less(*k, *(k - 1))) {
            if (runs.size() == 8) {
                std::stable_sort(b, e, less);
                return;
            }
            runs.push_back(k);
        }
    }
    runs.push_back(e);
    /* runs holds the boundaries: run k is [runs[k], runs[k + 1]). */
    while (runs.size() > 2) {
        const size_t count = runs.size() - 1;
        std::vector<T *> merged;
        for (size_t k = 0; k < count; k += 2) {
            if (k + 1 < count) std::inplace_merge(runs[k], runs[k + 1], runs[k + 2], less);
            merged.push_back(runs[k]);
        }
        merged.push_back(e);
        runs.swap(merged);
    }
}

/* Puts each logged term's partner, its id and coefficient at its row's
 * next place in terms, in the order logged: places[r] is the next place
 * of row r = xid - x0 (< width). Up to some 10^5 rows the rows' write
 * positions stay in the last-level cache and one pass is fastest (at 10^5
 * rows half the time of two). Where the rows are more, first into a
 * buffer grouped by the low bits of the row, then from there to the
 * places: two stable passes each of which writes to about the square root
 * of the rows' number of places at a time, which stay in the caches where
 * one pass to all rows at once would miss on nearly every write. Throws
 * std::bad_alloc. */
void scatterByRow(const std::vector<QuadLogged> &log, uint64_t x0, size_t width, Placed *terms, size_t *places)
{
    constexpr size_t kDirect = size_t(1) << 17;
    const size_t n = log.size();
    if (width <= kDirect) {
        /* The next place of the row of the term far ahead, and the place
         * the term half as far ahead goes to, are asked for before they
         * are needed: both lie at random places. */
        constexpr size_t kFar = 16, kNear = 8;
        const QuadLogged *t = log.data();
        for (size_t k = 0; k < n; ++k) {
            if (k + kFar < n) __builtin_prefetch(&places[t[k + kFar].xid - x0]);
            if (k + kNear < n) __builtin_prefetch(&terms[places[t[k + kNear].xid - x0]], 1);
            terms[places[static_cast<size_t>(t[k].xid - x0)]++] = Placed{t[k].yid, t[k].y, t[k].coef};
        }
        return;
    }
    struct Keyed {
        Placed term;
        size_t row;
    };
    int bits = 0;
    while ((size_t(1) << bits) < width) ++bits;
    const int low = bits / 2;
    const size_t lowMask = (size_t(1) << low) - 1;
    std::vector<size_t> at((size_t(1) << low) + 1, 0);
    for (const QuadLogged &t : log) ++at[(static_cast<size_t>(t.xid - x0) & lowMask) + 1];
    for (size_t d = 1; d < at.size(); ++d) at[d] += at[d - 1];
    std::unique_ptr<Keyed[]> buffer(new Keyed[log.size()]);
    adviseLarge(buffer.get(), log.size() * sizeof(Keyed));
    for (const QuadLogged &t : log) {
        const size_t r = static_cast<size_t>(t.xid - x0);
        buffer[at[r & lowMask]++] = Keyed{Placed{t.yid, t.y, t.coef}, r};
    }
    /* The second pass takes the terms one low digit at a time, and the
     * rows of one low digit are only width >> low many. */
    for (size_t k = 0; k < log.size(); ++k) terms[places[buffer[k].row]++] = buffer[k].term;
}

/* The order of the log's terms: grouped by xid, by a counting sort where
 * the first ids lie close together, as a model's do (ids count up as
 * variables are made), by a stable comparison sort otherwise, and by
 * neither where the log is grouped already; each group in the order
 * logged (sortRow orders it by yid). Only the partner, its id and the
 * coefficient move, which keeps the records small where they are
 * scattered. Throws std::bad_alloc. */
void orderLog(std::vector<QuadLogged> &log, const IdSpan &span, MergeOrder &order)
{
    const size_t n = log.size();
    if (sparePlacedRoom >= n) {
        order.terms = std::move(sparePlaced);
        order.room = sparePlacedRoom;
        sparePlacedRoom = 0;
    } else {
        order.terms.reset(new Placed[n]); /* not cleared: every record is written */
        order.room = n;
        adviseLarge(order.terms.get(), n * sizeof(Placed));
    }
    Placed *terms = order.terms.get();
    auto byX = [](const QuadLogged &a, const QuadLogged &b) { return a.xid < b.xid; };
    const bool grouped = std::is_sorted(log.begin(), log.end(), byX);
    if (!grouped && span.x1 - span.x0 < 4 * static_cast<uint64_t>(n) + 4096) {
        /* Each row's count, then its next place, apart from the variable
         * of its first term: the places are what the scatter reads and
         * writes for every term, and alone they take half the room. */
        const size_t width = static_cast<size_t>(span.x1 - span.x0) + 1;
        std::vector<size_t> places(width, 0);
        std::vector<PyObject *> first(width, nullptr);
        size_t rows = 0;
        bool sameX = true;
        for (const QuadLogged &t : log) {
            const size_t r = static_cast<size_t>(t.xid - span.x0);
            if (places[r]++ == 0) {
                first[r] = t.x;
                ++rows;
            } else {
                sameX &= first[r] == t.x;
            }
        }
        order.sameX = sameX;
        order.rows.reserve(rows);
        size_t at = 0;
        for (size_t r = 0; r < width; ++r) {
            const size_t count = places[r];
            if (count == 0) continue;
            places[r] = at;
            at += count;
            order.rows.push_back(MergeOrder::Row{span.x0 + r, first[r], at, false});
        }
        scatterByRow(log, span.x0, width, terms, places.data());
    } else {
        if (!grouped) std::stable_sort(log.begin(), log.end(), byX);
        for (size_t k = 0; k < n; ++k) {
            if (k == 0 || log[k].xid != log[k - 1].xid) order.rows.push_back(MergeOrder::Row{log[k].xid, log[k].x, 0, false});
            order.rows.back().end = k + 1;
            order.sameX &= order.rows.back().x == log[k].x;
            terms[k] = Placed{log[k].yid, log[k].y, log[k].coef};
        }
    }
    order.placed = true;
}

/* The terms of one row by yid, those of one pair in the order logged: by
 * insertion where the row is short. The merge sorts each row just before
 * it goes through the row's terms, which are then in the caches. Throws
 * std::bad_alloc. */
void sortRow(Placed *b, Placed *e)
{
    auto byY = [](const Placed &p, const Placed &q) { return p.yid < q.yid; };
    if (e - b < 2) return;
    if (e - b <= 32) {
        /* Insertion, which takes a row in order in one comparison per
         * term. */
        for (Placed *k = b + 1; k != e; ++k) {
            const Placed v = *k;
            Placed *m = k;
            for (; m != b && byY(v, *(m - 1)); --m) *m = *(m - 1);
            *m = v;
        }
    } else if (!std::is_sorted(b, e, byY)) {
        sortRuns(b, e, byY);
    }
}

/* The terms of one pair (the records first..last, in the order logged)
 * onto the inner map's entry of their yid, as linmap_add would apply them
 * one by one. The references the map lets go are put in released, for the
 * caller to let go once the merge is over. */
int replayPair(linmap *inner, const Placed *first, const Placed *last, std::vector<PyObject *> &released)
{
    const uint64_t yid = first->yid;
    LinTerm *t = inner->m.find(yid);
    bool present = t != nullptr;
    PyObject *var = present ? t->var : nullptr;
    double coef = present ? t->coef : 0.0;
    for (const Placed *e = first; e != last; ++e) {
        if (e->coef == 0.0) continue;
        if (!present) {
            var = e->y;
            coef = e->coef;
            present = true;
        } else {
            coef += e->coef;
            if (coef == 0.0) present = false;
        }
    }
    if (t != nullptr) {
        if (present && var == t->var) {
            t->coef = coef;
            return 0;
        }
        /* The entry leaves, or another object of the same id came back
         * after the term left. */
        if (mapGuard([&] { released.push_back(t->var); }) != 0) return -1;
        if (present) {
            Py_INCREF(var);
            t->var = var;
            t->coef = coef;
        } else {
            LinTerm gone;
            inner->m.erase(yid, &gone);
        }
        return 0;
    }
    if (!present) return 0;
    if (mapGuard([&] { inner->m.insert(yid, LinTerm{var, coef}); }) != 0) return -1;
    Py_INCREF(var);
    return 0;
}

/* Terms ahead whose partner the merge asks the memory for before it takes
 * a reference to it: the partners of a row lie at random places. */
constexpr size_t kAhead = 16;

/* The terms of a row the merge has just made, onto its empty inner map:
 * each pair's terms replayed as replayPair would onto an absent entry,
 * the entries appended in the ascending yid they come in, within the
 * room reserved for all of them. Each entry takes the reference of the
 * record its variable came from, which is then emptied, as are the
 * records of the same pair and object (their references go at once: the
 * entry holds one); taken counts the records emptied. */
void fillNewRow(linmap *inner, Placed *first, Placed *last, size_t &taken)
{
    for (Placed *k = first; k != last;) {
        const uint64_t yid = k->yid;
        Placed *pair = k, *from = nullptr;
        double coef = 0.0;
        for (; k != last && k->yid == yid; ++k) {
            if (k->coef == 0.0) continue;
            if (from == nullptr) {
                from = k;
                coef = k->coef;
            } else if ((coef += k->coef) == 0.0) {
                from = nullptr;
            }
        }
        if (from == nullptr) continue;
        PyObject *var = from->y;
        LinTerm &entry = inner->m.appendReserved(yid);
        entry.var = var;
        entry.coef = coef;
        from->y = nullptr;
        ++taken;
        for (Placed *d = pair; d != k; ++d) {
            if (d->y != var) continue;
            d->y = nullptr;
            ++taken;
            Py_DECREF(var);
        }
    }
}

/* Merges the log into the map: for each first variable its row, made when
 * absent with the variable of its first logged term, then each pair. 0, or
 * -1 with MemoryError, when the terms not yet merged are dropped. No
 * reference goes before the map is whole again, since releasing a
 * variable may run code, except those of which the map or the merge
 * still holds another to the same object. */
int settle(quadmap *map)
{
    if (map->log.empty()) return 0;
    std::vector<QuadLogged> log;
    log.swap(map->log);
    const IdSpan span = map->span;
    map->span = IdSpan{};
    std::vector<PyObject *> released;
    std::unique_ptr<IdMarks> marks;
    MergeOrder order;
    int rc = mapGuard([&] {
        orderLog(log, span, order);
        if (map->ids != nullptr) marks = std::make_unique<IdMarks>(span, log.size());
    });
    Placed *terms = order.terms.get();
    const size_t count = log.size();
    /* Where the rows hold the log's references to their first variables
     * (rowsHoldX), the rows from settled on hold all of theirs yet, and
     * one before it its last where it is held. */
    const bool rowsHoldX = order.placed && order.sameX;
    size_t settled = 0, taken = 0;
    size_t g = 0;
    for (size_t r = 0; rc == 0 && r < order.rows.size(); ++r) {
        MergeOrder::Row &row = order.rows[r];
        const size_t end = row.end;
        if (mapGuard([&] { sortRow(terms + g, terms + end); }) != 0) {
            rc = -1;
            break;
        }
        if (marks) marks->row(row.xid, terms + g, terms + end);
        if (rowsHoldX) {
            /* All but one of the row's references to its variable go
             * now; the last passes to a row made here, or goes later. */
            for (size_t k = g + 1; k < end; ++k) Py_DECREF(row.x);
            settled = r + 1;
            row.held = true;
        }
        linmap *inner = nullptr;
        bool made = false;
        if (QuadRow *q = map->m.find(row.xid)) {
            inner = q->inner;
            if (row.held && q->first == row.x) {
                Py_DECREF(row.x); /* the map's row holds its own */
                row.held = false;
            }
        } else {
            made = true;
            if ((inner = linmap_new()) == nullptr) {
                rc = -1;
                break;
            }
            /* Room for every partner the row's terms name. */
            if (mapGuard([&] {
                    inner->m.reserve(end - g);
                    map->m.insert(row.xid, QuadRow{row.x, inner});
                }) != 0) {
                delete inner;
                rc = -1;
                break;
            }
            if (rowsHoldX)
                row.held = false;
            else
                Py_INCREF(row.x);
        }
        if (made) {
            fillNewRow(inner, terms + g, terms + end, taken);
            g = end;
            if (inner->m.size() == 0) {
                /* Its terms cancelled: no row, as when they come one by
                 * one. Its variable's reference goes with the others. */
                QuadRow gone;
                map->m.erase(row.xid, &gone);
                releaseLin(gone.inner);
                if (rowsHoldX)
                    row.held = true;
                else
                    Py_DECREF(row.x); /* the log holds another */
            }
            continue;
        }
        for (size_t k = g; rc == 0 && k < end;) {
            if (k + kAhead < count) __builtin_prefetch(terms[k + kAhead].y);
            size_t pairEnd = k + 1;
            while (pairEnd < end && terms[pairEnd].yid == terms[k].yid) ++pairEnd;
            rc = replayPair(inner, terms + k, terms + pairEnd, released);
            k = pairEnd;
        }
        g = end;
        if (rc == 0 && inner->m.size() == 0) {
            /* Emptied, as a row is by terms one by one: it goes, and its
             * variable's reference once the map is whole again. */
            QuadRow *q = map->m.find(row.xid);
            if (mapGuard([&] { released.push_back(q->first); }) == 0) {
                QuadRow gone;
                map->m.erase(row.xid, &gone);
                releaseLin(gone.inner);
            }
        }
    }
    /* The ids of what was merged, even when a row could not be. */
    if (marks) {
        const int recorded = marks->record(log, map->ids);
        if (rc == 0) rc = recorded;
    }
    /* What the merge's records, or the log, still hold. */
    if (order.placed) {
        if (taken < count)
            for (size_t k = 0; k < count; ++k) Py_XDECREF(terms[k].y);
    } else {
        for (const QuadLogged &t : log) Py_DECREF(t.y);
    }
    if (rowsHoldX) {
        size_t from = 0;
        for (size_t r = 0; r < order.rows.size(); ++r) {
            const MergeOrder::Row &row = order.rows[r];
            if (r >= settled) {
                for (size_t k = from; k < row.end; ++k) Py_DECREF(row.x);
            } else if (row.held) {
                Py_DECREF(row.x);
            }
            from = row.end;
        }
    } else {
        for (const QuadLogged &t : log) Py_DECREF(t.x);
    }
    for (PyObject *o : released) Py_DECREF(o);
    keepLog(log);
    keepPlaced(order);
    return rc;
}

/* Logs coef * x * y, x's id at most y's, and merges the log when it has
 * grown far longer than the map (see kLogMergeFrom). 0, or -1 with
 * MemoryError. */
int logTerm(quadmap *map, PyObject *x, PyObject *y, double coef)
{
    const uint64_t xid = var_id(x), yid = var_id(y);
    if (mapGuard([&] { map->log.push_back(QuadLogged{xid, yid, x, y, coef}); }) != 0) return -1;
    map->span.add(xid, yid);
    Py_INCREF(x);
    Py_INCREF(y);
    if (map->log.size() < map->mergeAt) return 0;
    if (settle(map) != 0) return -1;
    size_t terms = 0;
    map->m.forEach([&](uint64_t, const QuadRow &r) { terms += r.inner->m.size(); });
    map->mergeAt = std::max(kLogMergeFrom, 2 * terms);
    return 0;
}

} // namespace

extern "C" {

linmap *linmap_new(void)
{
    linmap *map = new (std::nothrow) linmap;
    if (map == nullptr) PyErr_NoMemory();
    return map;
}

uint64_t linmap_size(linmap *map)
{
    return map->m.size();
}

int linmap_get(linmap *map, PyObject *var, double *coef)
{
    const LinTerm *t = map->m.find(var_id(var));
    if (t == nullptr) return -1;
    *coef = t->coef;
    return 0;
}

int linmap_has(linmap *map, PyObject *var)
{
    return map->m.find(var_id(var)) != nullptr ? 1 : 0;
}

int linmap_next(linmap *map, PyObject **var, double *coef, void **cursor)
{
    uint64_t id;
    LinTerm *t;
    if (!map->m.step(cursor, &id, &t)) return 0;
    *var = t->var;
    *coef = t->coef;
    return 1;
}

int linmap_iter_free(void **cursor)
{
    /* The cell holds a position, not a block. */
    *cursor = nullptr;
    return 0;
}

int linmap_add(linmap *map, PyObject *var, double coef)
{
    if (coef == 0.0) return 0;
    const uint64_t id = var_id(var);
    LinTerm *t = map->m.find(id);
    if (t == nullptr) return insertLin(map, var, coef);
    t->coef += coef;
    if (t->coef == 0.0) eraseLin(map, id);
    return 0;
}

int linmap_set(linmap *map, PyObject *var, double coef)
{
    const uint64_t id = var_id(var);
    LinTerm *t = map->m.find(id);
    if (t == nullptr) return coef == 0.0 ? 0 : insertLin(map, var, coef);
    if (coef == 0.0)
        eraseLin(map, id);
    else
        t->coef = coef;
    return 0;
}

int linmap_del(linmap *map, PyObject *var)
{
    eraseLin(map, var_id(var));
    return 0;
}

int linmap_copy(linmap **out, linmap *source)
{
    *out = nullptr;
    linmap *copy = nullptr;
    if (mapGuard([&] { copy = new linmap{source->m}; }) != 0) return -1;
    copy->m.forEach([](uint64_t, const LinTerm &t) { Py_INCREF(t.var); });
    *out = copy;
    return 0;
}

int linmap_free(linmap **cell)
{
    linmap *map = *cell;
    *cell = nullptr;
    if (map != nullptr) releaseLin(map);
    return 0;
}

quadmap *quadmap_new(void)
{
    quadmap *map = new (std::nothrow) quadmap;
    if (map == nullptr) PyErr_NoMemory();
    return map;
}

uint64_t quadmap_size(quadmap *map)
{
    settle(map);
    uint64_t n = 0;
    map->m.forEach([&](uint64_t, const QuadRow &r) { n += r.inner->m.size(); });
    return n;
}

int quadmap_get(quadmap *map, PyObject *x, linmap **inner)
{
    if (settle(map) != 0) return -1;
    const QuadRow *r = map->m.find(var_id(x));
    if (r == nullptr) return -1;
    *inner = r->inner;
    return 0;
}

int quadmap_next(quadmap *map, PyObject **x, linmap **inner, void **cursor)
{
    if (settle(map) != 0) return -1;
    uint64_t id;
    QuadRow *r;
    if (!map->m.step(cursor, &id, &r)) return 0;
    *x = r->first;
    *inner = r->inner;
    return 1;
}

int quadmap_iter_free(void **cursor)
{
    /* The cell holds a position, not a block. */
    *cursor = nullptr;
    return 0;
}

int quadmap_append(quadmap *map, PyObject *x, PyObject *y, double coef, indexset *ids)
{
    map->ids = ids;
    return logTerm(map, x, y, coef);
}

/* Elements ahead that the log's loop asks for: it does only a few
 * nanoseconds' work per term. */
constexpr Py_ssize_t kLogAhead = 64;

ptrdiff_t quadmap_append_terms(quadmap *map, const char *at, ptrdiff_t stride, size_t n, indexset *ids)
{
    map->ids = ids;
    size_t k = 0;
    for (; k < n; ++k, at += stride) {
        qvr_prefetch_ahead(at, stride, static_cast<Py_ssize_t>(k), static_cast<Py_ssize_t>(n), kLogAhead);
        PyObject *o;
        memcpy(&o, at, sizeof o);
        if (o == nullptr || !Py_IS_TYPE(o, &quarvo_quadtermType)) break;
        const quadterm_s *t = reinterpret_cast<const quadterm_s *>(o);
        if (t->coef == 0.0) continue;
        const bool swap = var_id(t->var2) < var_id(t->var1);
        if (logTerm(map, swap ? t->var2 : t->var1, swap ? t->var1 : t->var2, t->coef) != 0) return -1;
    }
    return static_cast<ptrdiff_t>(k);
}

void quadmap_reserve(quadmap *map, size_t terms)
{
    /* A hint only: the log grows as it must when there is no room. */
    const size_t want = std::min(map->log.size() + terms, map->mergeAt);
    try {
        if (want > map->log.capacity()) {
            if (spareLog.capacity() >= want) {
                /* The kept storage, with the terms logged so far (a sum
                 * logs its first term before it knows how many come). */
                spareLog.assign(map->log.begin(), map->log.end());
                map->log.swap(spareLog);
                spareLog.clear(); /* its copies of the references moved */
                return;
            }
            map->log.reserve(want);
            adviseLarge(map->log.data(), map->log.capacity() * sizeof(QuadLogged));
        }
    } catch (const std::bad_alloc &) {
    } catch (const std::length_error &) {
    }
}

int quadmap_settle(quadmap *map)
{
    return settle(map);
}

int quadmap_add(quadmap *map, PyObject *x, PyObject *y, double coef)
{
    if (settle(map) != 0) return -1;
    if (coef == 0.0) return 0;
    const uint64_t id = var_id(x);
    if (QuadRow *r = map->m.find(id)) {
        linmap *inner = r->inner;
        if (linmap_add(inner, y, coef) != 0) return -1;
        if (inner->m.size() == 0) eraseRow(map, id);
        return 0;
    }
    linmap *inner = linmap_new();
    if (inner == nullptr) return -1;
    if (insertLin(inner, y, coef) != 0) {
        delete inner;
        return -1;
    }
    if (mapGuard([&] { map->m.insert(id, QuadRow{x, inner}); }) != 0) {
        releaseLin(inner);
        return -1;
    }
    Py_INCREF(x);
    return 0;
}

int quadmap_set(quadmap *map, PyObject *x, linmap *inner)
{
    if (settle(map) != 0) return -1;
    const uint64_t id = var_id(x);
    if (QuadRow *r = map->m.find(id)) {
        r->inner = inner;
        return 0;
    }
    if (mapGuard([&] { map->m.insert(id, QuadRow{x, inner}); }) != 0) return -1;
    Py_INCREF(x);
    return 0;
}

int quadmap_del(quadmap *map, PyObject *x, PyObject *y)
{
    if (settle(map) != 0) return -1;
    const uint64_t id = var_id(x);
    QuadRow *r = map->m.find(id);
    if (r == nullptr) return 0;
    linmap *inner = r->inner;
    if (inner->m.find(var_id(y)) == nullptr) return 0;
    eraseLin(inner, var_id(y));
    if (inner->m.size() == 0) eraseRow(map, id);
    return 0;
}

int quadmap_copy(quadmap **out, quadmap *source)
{
    *out = nullptr;
    if (settle(source) != 0) return -1;
    quadmap *copy = quadmap_new();
    if (copy == nullptr) return -1;
    int rc = 0;
    source->m.forEach([&](uint64_t id, const QuadRow &r) {
        if (rc != 0) return;
        linmap *inner = nullptr;
        if (linmap_copy(&inner, r.inner) != 0 ||
            mapGuard([&] { copy->m.insert(id, QuadRow{r.first, inner}); }) != 0) {
            if (inner != nullptr) releaseLin(inner);
            rc = -1;
            return;
        }
        Py_INCREF(r.first);
    });
    if (rc != 0) {
        quadmap_free(&copy);
        return -1;
    }
    *out = copy;
    return 0;
}

int quadmap_free(quadmap **cell)
{
    quadmap *map = *cell;
    *cell = nullptr;
    if (map == nullptr) return 0;
    for (const QuadLogged &t : map->log) {
        Py_DECREF(t.x);
        Py_DECREF(t.y);
    }
    map->log.clear();
    map->m.forEach([](uint64_t, const QuadRow &r) {
        releaseLin(r.inner);
        Py_DECREF(r.first);
    });
    delete map;
    return 0;
}

} // extern "C"
