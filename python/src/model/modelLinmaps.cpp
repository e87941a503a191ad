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
#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

#include "modelVar.h"
#include "modelLinmaps.h"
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

struct quadmap {
    IdOrdered<QuadRow> m;
    std::vector<QuadLogged> log;
    indexset *ids = nullptr; /* where the merge records the ids of the logged terms */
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

int bitWidth(uint64_t v)
{
    int b = 0;
    for (; v != 0; v >>= 1) ++b;
    return b;
}

/* The ids' extent in a log. */
struct IdSpan {
    uint64_t x0 = UINT64_MAX, x1 = 0, y0 = UINT64_MAX, y1 = 0;
    explicit IdSpan(const std::vector<QuadLogged> &log)
    {
        for (const QuadLogged &t : log) {
            x0 = std::min(x0, t.xid);
            x1 = std::max(x1, t.xid);
            y0 = std::min(y0, t.yid);
            y1 = std::max(y1, t.yid);
        }
    }
};

/* What the merge learns of the log in its order: the object of each first
 * id's first term, which makes the row of a new first id, and every id,
 * which goes to the map's id set. Throws std::bad_alloc. */
class LogIds {
public:
    LogIds(const std::vector<QuadLogged> &log, const IdSpan &span) : x0_(span.x0)
    {
        const uint64_t room = 4 * static_cast<uint64_t>(log.size()) + 4096;
        dense_ = span.x1 - span.x0 < room && span.y1 - span.x0 < 4 * room; /* xid <= yid */
        if (dense_) {
            first_.assign(static_cast<size_t>(span.x1 - x0_) + 1, nullptr);
            seen_.assign(static_cast<size_t>(span.y1 - x0_) + 1, false);
            for (const QuadLogged &t : log) {
                PyObject *&f = first_[static_cast<size_t>(t.xid - x0_)];
                if (f == nullptr) f = t.x;
                seen_[static_cast<size_t>(t.xid - x0_)] = seen_[static_cast<size_t>(t.yid - x0_)] = true;
            }
        } else {
            ids_.reserve(2 * log.size());
            for (const QuadLogged &t : log) {
                sparse_.emplace(t.xid, t.x); /* the first stays */
                ids_.push_back(t.xid);
                ids_.push_back(t.yid);
            }
            std::sort(ids_.begin(), ids_.end());
            ids_.erase(std::unique(ids_.begin(), ids_.end()), ids_.end());
        }
    }

    /* xid is one of the log's. */
    PyObject *firstOf(uint64_t xid) const
    {
        if (dense_) return first_[static_cast<size_t>(xid - x0_)];
        auto it = sparse_.find(xid);
        return it != sparse_.end() ? it->second : nullptr;
    }

    /* Every id into the set in ascending order, in which it stays flat. */
    int record(indexset *set) const
    {
        if (dense_) {
            for (size_t k = 0; k < seen_.size(); ++k)
                if (seen_[k] && indexset_add(set, static_cast<int64_t>(x0_ + k)) != 0) return -1;
            return 0;
        }
        for (uint64_t id : ids_)
            if (indexset_add(set, static_cast<int64_t>(id)) != 0) return -1;
        return 0;
    }

private:
    uint64_t x0_;
    bool dense_ = false;
    std::vector<PyObject *> first_;
    std::vector<bool> seen_;
    std::unordered_map<uint64_t, PyObject *> sparse_;
    std::vector<uint64_t> ids_;
};

constexpr int kDigit = 11;

/* One pass of a least-significant-digit radix sort of v by the digit of
 * key(e) at shift, through scratch; stable. */
template <class T, class Key>
void radixPass(std::vector<T> &v, std::vector<T> &scratch, int shift, Key key)
{
    constexpr uint64_t kMask = (uint64_t(1) << kDigit) - 1;
    std::vector<size_t> at(kMask + 2, 0);
    for (const T &e : v) ++at[((key(e) >> shift) & kMask) + 1];
    for (size_t d = 0; d <= kMask; ++d) at[d + 1] += at[d];
    for (const T &e : v) scratch[at[(key(e) >> shift) & kMask]++] = e;
    v.swap(scratch);
}

/* The log's positions sorted by (xid, yid), stably: the terms of one pair
 * keep the order logged. A radix sort over one key of both ids, packed
 * with the position into 64 bits where both fit; by comparison for a
 * short log or ids too far apart for one key. Throws std::bad_alloc. */
std::vector<size_t> logOrder(const std::vector<QuadLogged> &log, const IdSpan &span)
{
    const size_t n = log.size();
    std::vector<size_t> order(n);
    for (size_t k = 0; k < n; ++k) order[k] = k;
    auto before = [&](size_t a, size_t b) {
        return log[a].xid < log[b].xid || (log[a].xid == log[b].xid && log[a].yid < log[b].yid);
    };
    if (std::is_sorted(order.begin(), order.end(), before)) return order;
    const int bx = bitWidth(span.x1 - span.x0), by = bitWidth(span.y1 - span.y0);
    if (bx + by > 64 || n < 256) {
        std::stable_sort(order.begin(), order.end(), before);
        return order;
    }
    auto keyOf = [&](const QuadLogged &t) { return ((t.xid - span.x0) << by) | (t.yid - span.y0); };
    if (bx + by <= 32 && n <= UINT32_MAX) {
        /* The key in the high half, the position in the low one. */
        std::vector<uint64_t> a(n), scratch(n);
        for (size_t k = 0; k < n; ++k) a[k] = (keyOf(log[k]) << 32) | k;
        for (int shift = 32; shift < 32 + bx + by; shift += kDigit)
            radixPass(a, scratch, shift, [](uint64_t e) { return e; });
        for (size_t k = 0; k < n; ++k) order[k] = static_cast<size_t>(a[k] & UINT32_MAX);
        return order;
    }
    struct Keyed {
        uint64_t key;
        size_t at;
    };
    std::vector<Keyed> a(n), scratch(n);
    for (size_t k = 0; k < n; ++k) a[k] = Keyed{keyOf(log[k]), k};
    for (int shift = 0; shift < bx + by; shift += kDigit)
        radixPass(a, scratch, shift, [](const Keyed &e) { return e.key; });
    for (size_t k = 0; k < n; ++k) order[k] = a[k].at;
    return order;
}

/* The terms of one pair (positions first..last of the log, in the order
 * logged) onto the inner map's entry of their yid, as linmap_add would
 * apply them one by one. The references the map lets go are put in
 * released, for the caller to let go once the merge is over. */
int replayPair(linmap *inner, const std::vector<QuadLogged> &log, const size_t *first, const size_t *last,
               std::vector<PyObject *> &released)
{
    const uint64_t yid = log[*first].yid;
    LinTerm *t = inner->m.find(yid);
    bool present = t != nullptr;
    PyObject *var = present ? t->var : nullptr;
    double coef = present ? t->coef : 0.0;
    for (const size_t *k = first; k != last; ++k) {
        const QuadLogged &e = log[*k];
        if (e.coef == 0.0) continue;
        if (!present) {
            var = e.y;
            coef = e.coef;
            present = true;
        } else {
            coef += e.coef;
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

/* Merges the log into the map: for each first variable its row, made when
 * absent with the variable of its first logged term, then each pair. 0, or
 * -1 with MemoryError, when the terms not yet merged are dropped. No
 * reference goes before the map is whole again, since releasing a
 * variable may run code. */
int settle(quadmap *map)
{
    if (map->log.empty()) return 0;
    std::vector<QuadLogged> log;
    log.swap(map->log);
    std::unique_ptr<LogIds> ids;
    std::vector<size_t> order;
    std::vector<PyObject *> released;
    int rc = mapGuard([&] {
        const IdSpan span(log);
        ids = std::make_unique<LogIds>(log, span);
        order = logOrder(log, span);
    });
    if (rc == 0 && map->ids != nullptr) rc = ids->record(map->ids);
    for (size_t g = 0; rc == 0 && g < order.size();) {
        const uint64_t xid = log[order[g]].xid;
        size_t end = g + 1;
        while (end < order.size() && log[order[end]].xid == xid) ++end;
        linmap *inner = nullptr;
        if (QuadRow *r = map->m.find(xid)) {
            inner = r->inner;
        } else {
            if ((inner = linmap_new()) == nullptr) {
                rc = -1;
                break;
            }
            PyObject *x = ids->firstOf(xid);
            if (mapGuard([&] { map->m.insert(xid, QuadRow{x, inner}); }) != 0) {
                delete inner;
                rc = -1;
                break;
            }
            Py_INCREF(x);
        }
        for (size_t k = g; rc == 0 && k < end;) {
            size_t pairEnd = k + 1;
            while (pairEnd < end && log[order[pairEnd]].yid == log[order[k]].yid) ++pairEnd;
            rc = replayPair(inner, log, order.data() + k, order.data() + pairEnd, released);
            k = pairEnd;
        }
        g = end;
    }
    for (const QuadLogged &t : log) {
        Py_DECREF(t.x);
        Py_DECREF(t.y);
    }
    for (PyObject *o : released) Py_DECREF(o);
    return rc;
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
    if (mapGuard([&] { map->log.push_back(QuadLogged{var_id(x), var_id(y), x, y, coef}); }) != 0) return -1;
    Py_INCREF(x);
    Py_INCREF(y);
    return 0;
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
