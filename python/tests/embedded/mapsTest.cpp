/*
 * mapsTest.cpp -- the id-keyed containers: exact-zero rules, the
 * references their entries hold, the cursor protocol, copies, and the
 * growth of the hash tables.
 */
#include <math.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "core/coreAllocator.h"
#include "embeddedSupport.h"
#include "maps/idMaps.h"
#include "model/modelLinmaps.h"
#include "problem/problemUserfuncMap.h"
#include "maps/mapsHashTable.h"
#include "model/modelVar.h"

namespace {

/* A variable object whose id is set by hand (ids order the maps). */
PyObject *varWithId(uint64_t id)
{
    PyObject *v = var_new(&quarvo_varType);
    reinterpret_cast<var_s *>(v)->packed = id;
    return v;
}

struct Term {
    uint64_t id;
    double coef;
    bool operator==(const Term &o) const { return id == o.id && (coef == o.coef || (isnan(coef) && isnan(o.coef))); }
};

std::vector<Term> termsOf(linmap *m)
{
    std::vector<Term> out;
    void *cursor = nullptr;
    PyObject *v;
    double c;
    while (linmap_next(m, &v, &c, &cursor) == 1) out.push_back({var_id(v), c});
    EXPECT_EQ(cursor, nullptr);
    return out;
}

TEST(Linmap, ExactZeroRulesAndReferences)
{
    PyObject *x = varWithId(7), *y = varWithId(3);
    const Py_ssize_t rx = Py_REFCNT(x);
    linmap *m = linmap_new();

    /* Adding c and then -c leaves nothing, and no reference behind. */
    EXPECT_EQ(linmap_add(m, x, 2.5), 0);
    EXPECT_EQ(Py_REFCNT(x), rx + 1);
    EXPECT_EQ(linmap_add(m, x, -2.5), 0);
    EXPECT_EQ(linmap_size(m), 0u);
    EXPECT_EQ(Py_REFCNT(x), rx);

    /* Zero never creates an entry; setting zero removes one. */
    linmap_add(m, x, 0.0);
    linmap_set(m, x, 0.0);
    EXPECT_EQ(linmap_has(m, x), 0);
    linmap_set(m, x, 4.0);
    linmap_set(m, x, 0.0);
    EXPECT_EQ(linmap_has(m, x), 0);
    EXPECT_EQ(Py_REFCNT(x), rx);

    /* NaN is stored and survives additions; -0.0 counts as zero. */
    linmap_add(m, x, NAN);
    linmap_add(m, x, 1.0);
    linmap_add(m, x, -0.0);
    double c = 0;
    ASSERT_EQ(linmap_get(m, x, &c), 0);
    EXPECT_TRUE(isnan(c));
    linmap_set(m, y, 1.0);
    linmap_set(m, y, -1.0);
    EXPECT_EQ((termsOf(m)), (std::vector<Term>{{3, -1.0}, {7, NAN}}));

    /* Another object with the same id is the same key. */
    PyObject *x2 = varWithId(7);
    linmap_set(m, x2, 5.0);
    EXPECT_EQ(linmap_size(m), 2u);
    ASSERT_EQ(linmap_get(m, x, &c), 0);
    EXPECT_EQ(c, 5.0);
    PyObject *absent = varWithId(99);
    EXPECT_EQ(linmap_get(m, absent, &c), -1);
    Py_DECREF(absent);

    linmap_del(m, x2);
    linmap_del(m, x2); /* absent: nothing changes */
    EXPECT_EQ(Py_REFCNT(x), rx);
    linmap_free(&m);
    EXPECT_EQ(m, nullptr);
    Py_DECREF(x);
    Py_DECREF(x2);
    Py_DECREF(y);
}

TEST(Linmap, CursorAndCopies)
{
    std::vector<PyObject *> vars;
    linmap *m = linmap_new();
    void *cursor = nullptr;
    PyObject *v;
    double c;
    /* An empty map: the first step ends and leaves the cell NULL. */
    EXPECT_EQ(linmap_next(m, &v, &c, &cursor), 0);
    EXPECT_EQ(cursor, nullptr);

    for (uint64_t id : {5, 1, 9, 3}) {
        vars.push_back(varWithId(id));
        linmap_add(m, vars.back(), static_cast<double>(id));
    }
    /* Entries come in ascending id; the one just visited may go. */
    std::vector<uint64_t> seen;
    while (linmap_next(m, &v, &c, &cursor) == 1) {
        seen.push_back(var_id(v));
        if (var_id(v) == 3) linmap_del(m, v);
    }
    EXPECT_EQ(seen, (std::vector<uint64_t>{1, 3, 5, 9}));
    EXPECT_EQ(linmap_size(m), 3u);

    /* A loop that stops early frees its cursor. */
    ASSERT_EQ(linmap_next(m, &v, &c, &cursor), 1);
    EXPECT_NE(cursor, nullptr);
    linmap_iter_free(&cursor);
    EXPECT_EQ(cursor, nullptr);
    linmap_iter_free(&cursor);

    /* A copy holds its own references and is independent. */
    const Py_ssize_t r1 = Py_REFCNT(vars[1]);
    linmap *copy = nullptr;
    ASSERT_EQ(linmap_copy(&copy, m), 0);
    EXPECT_EQ(Py_REFCNT(vars[1]), r1 + 1);
    linmap_set(copy, vars[1], 0.0);
    linmap_add(m, vars[0], 1.0);
    EXPECT_EQ((termsOf(m)), (std::vector<Term>{{1, 1.0}, {5, 6.0}, {9, 9.0}}));
    EXPECT_EQ((termsOf(copy)), (std::vector<Term>{{5, 5.0}, {9, 9.0}}));
    linmap_free(&copy);
    linmap_free(&m);
    EXPECT_EQ(Py_REFCNT(vars[1]), r1 - 1);
    for (PyObject *o : vars) Py_DECREF(o);
}

/* The maps keep a sorted vector while entries arrive in ascending id and
 * become trees otherwise: every pattern of use must answer as an ordered
 * map does. Each phase is checked against std::map. */
TEST(Linmap, AnswersAsAnOrderedMapWhateverTheOrderOfUse)
{
    const int n = 300;
    std::vector<PyObject *> vars;
    for (int k = 0; k < n; ++k) vars.push_back(varWithId(static_cast<uint64_t>(1000 + 3 * k)));
    std::vector<Py_ssize_t> refs;
    for (PyObject *v : vars) refs.push_back(Py_REFCNT(v));
    std::mt19937 random(5);
    std::vector<int> shuffled(n);
    for (int k = 0; k < n; ++k) shuffled[static_cast<size_t>(k)] = k;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    std::vector<int> ascending = shuffled, descending = shuffled;
    std::sort(ascending.begin(), ascending.end());
    std::sort(descending.rbegin(), descending.rend());

    struct Phase {
        const char *what;
        std::vector<int> order;
        double coef; /* added to each variable of the order, 0: deleted */
    };
    const std::vector<Phase> phases = {
        {"ascending", ascending, 1.0},   {"descending again", descending, 2.0},
        {"cancelled every other", {}, 0.0}, {"shuffled", shuffled, 0.5},
        {"deleted a third", {}, -1.0},
    };
    linmap *m = linmap_new();
    std::map<uint64_t, double> oracle;
    for (const Phase &ph : phases) {
        SCOPED_TRACE(ph.what);
        if (ph.coef == 0.0) {
            /* Adding the negative cancels to exactly 0: the entry goes. */
            for (int k = 0; k < n; k += 2) {
                double c = 0;
                if (linmap_get(m, vars[static_cast<size_t>(k)], &c) != 0) continue;
                linmap_add(m, vars[static_cast<size_t>(k)], -c);
                oracle.erase(var_id(vars[static_cast<size_t>(k)]));
            }
        } else if (ph.coef < 0.0) {
            for (int k = 1; k < n; k += 3) {
                linmap_del(m, vars[static_cast<size_t>(k)]);
                oracle.erase(var_id(vars[static_cast<size_t>(k)]));
            }
        } else {
            for (int k : ph.order) {
                linmap_add(m, vars[static_cast<size_t>(k)], ph.coef);
                oracle[var_id(vars[static_cast<size_t>(k)])] += ph.coef;
            }
        }
        std::vector<Term> want;
        for (const auto &e : oracle) want.push_back({e.first, e.second});
        EXPECT_EQ(termsOf(m), want);
        EXPECT_EQ(linmap_size(m), oracle.size());
        for (int k = 0; k < n; k += 7) {
            double c = -1;
            const bool present = oracle.count(var_id(vars[static_cast<size_t>(k)])) != 0;
            EXPECT_EQ(linmap_has(m, vars[static_cast<size_t>(k)]), present ? 1 : 0);
            EXPECT_EQ(linmap_get(m, vars[static_cast<size_t>(k)], &c), present ? 0 : -1);
        }
        /* A copy is ordered and holds its own references. */
        linmap *copy = nullptr;
        ASSERT_EQ(linmap_copy(&copy, m), 0);
        EXPECT_EQ(termsOf(copy), want);
        linmap_free(&copy);
    }
    linmap_free(&m);
    for (size_t k = 0; k < vars.size(); ++k) {
        EXPECT_EQ(Py_REFCNT(vars[k]), refs[k]);
        Py_DECREF(vars[k]);
    }
}

TEST(Linmap, ACursorSurvivesChangesBetweenItsSteps)
{
    /* Small maps (sorted vectors) and large ones (trees, after an entry out
     * of order): the entry a step would give next may go, entries may come
     * behind and ahead of the cursor; those ahead are visited, those
     * behind are not. */
    for (int n : {10, 200}) {
        SCOPED_TRACE(n);
        std::vector<PyObject *> vars;
        for (int k = 0; k <= 2 * n + 2; ++k) vars.push_back(varWithId(static_cast<uint64_t>(k + 1)));
        linmap *m = linmap_new();
        for (int k = 2; k <= 2 * n; k += 2) linmap_set(m, vars[static_cast<size_t>(k)], k); /* even ids + 1 */
        linmap_set(m, vars[0], 0.0 + 1);                                                  /* out of order */
        std::vector<uint64_t> seen;
        void *cursor = nullptr;
        PyObject *v;
        double c;
        while (linmap_next(m, &v, &c, &cursor) == 1) {
            const uint64_t id = var_id(v);
            seen.push_back(id);
            const size_t k = static_cast<size_t>(id - 1);
            if (k == 4) linmap_del(m, vars[6]);     /* the next one goes */
            if (k == 8) linmap_set(m, vars[1], 1);  /* behind: not visited */
            if (k == 8) linmap_set(m, vars[11], 1); /* ahead: visited */
        }
        EXPECT_EQ(cursor, nullptr);
        std::vector<uint64_t> want = {1};
        for (int k = 2; k <= 2 * n; k += 2) {
            if (k == 6) continue;
            want.push_back(static_cast<uint64_t>(k + 1));
            if (k == 10) want.push_back(12);
        }
        EXPECT_EQ(seen, want);
        linmap_free(&m);
        for (PyObject *o : vars) Py_DECREF(o);
    }
}

TEST(Rowcolmap, AnswersAsAnOrderedMapWhateverTheOrderOfUse)
{
    /* Ids in descending order, then every other one deleted, then set
     * again: the entries in ascending id each time, as std::map keeps
     * them. */
    const uint64_t n = 5000;
    rowcolmap *m = rowcolmap_new();
    std::map<uint64_t, int64_t> oracle;
    auto check = [&] {
        std::vector<std::pair<uint64_t, int64_t>> seen;
        void *cursor = nullptr;
        uint64_t id;
        int64_t index;
        while (rowcolmap_next(m, &id, &index, &cursor) == 1) seen.emplace_back(id, index);
        EXPECT_EQ(seen, (std::vector<std::pair<uint64_t, int64_t>>(oracle.begin(), oracle.end())));
        for (uint64_t k = 0; k <= n + 1; k += 97) {
            int64_t index = -1;
            const bool present = oracle.count(k) != 0;
            EXPECT_EQ(rowcolmap_has(m, k), present ? 1 : 0);
            EXPECT_EQ(rowcolmap_get(m, k, &index), present ? 0 : -1);
            if (present) {
                EXPECT_EQ(index, oracle[k]);
            }
        }
    };
    for (uint64_t k = n; k >= 1; --k) {
        rowcolmap_set(m, k, static_cast<int64_t>(n - k));
        oracle[k] = static_cast<int64_t>(n - k);
    }
    check();
    for (uint64_t k = 1; k <= n; k += 2) {
        rowcolmap_del(m, k);
        oracle.erase(k);
    }
    check();
    for (uint64_t k = 1; k <= n; k += 4) {
        rowcolmap_set(m, k, -static_cast<int64_t>(k));
        oracle[k] = -static_cast<int64_t>(k);
    }
    check();
    rowcolmap *copy = nullptr;
    ASSERT_EQ(rowcolmap_copy(&copy, m), 0);
    std::swap(copy, m);
    check();
    rowcolmap_free(&copy);
    rowcolmap_free(&m);
}

TEST(Quadmap, TermsSizesAndReferences)
{
    PyObject *x = varWithId(1), *y = varWithId(2), *z = varWithId(3);
    const Py_ssize_t rx = Py_REFCNT(x), ry = Py_REFCNT(y), rz = Py_REFCNT(z);
    quadmap *q = quadmap_new();
    quadmap_add(q, x, y, 1.0);
    quadmap_add(q, x, z, 2.0);
    quadmap_add(q, y, y, 3.0);
    quadmap_add(q, x, x, 0.0); /* nothing */
    EXPECT_EQ(quadmap_size(q), 3u);
    /* x keys one outer entry and partners nothing; y keys one and is the
     * partner of two terms. */
    EXPECT_EQ(Py_REFCNT(x), rx + 1);
    EXPECT_EQ(Py_REFCNT(y), ry + 3);

    quadmap *copy = nullptr;
    ASSERT_EQ(quadmap_copy(&copy, q), 0);
    EXPECT_EQ(Py_REFCNT(y), ry + 6);

    /* Cancelling both terms of x removes its outer entry. */
    quadmap_add(q, x, y, -1.0);
    quadmap_add(q, x, z, -2.0);
    linmap *inner = nullptr;
    EXPECT_EQ(quadmap_get(q, x, &inner), -1);
    EXPECT_EQ(quadmap_size(q), 1u);
    EXPECT_EQ(Py_REFCNT(x), rx + 1); /* the copy's */
    quadmap_del(q, x, z);            /* absent: nothing */
    quadmap_del(q, y, y);
    EXPECT_EQ(quadmap_size(q), 0u);

    /* The copy still has all three, in id order. */
    EXPECT_EQ(quadmap_size(copy), 3u);
    std::vector<uint64_t> firsts;
    void *cursor = nullptr;
    PyObject *first;
    while (quadmap_next(copy, &first, &inner, &cursor) == 1) firsts.push_back(var_id(first));
    EXPECT_EQ(firsts, (std::vector<uint64_t>{1, 2}));

    quadmap_free(&copy);
    quadmap_free(&q);
    EXPECT_EQ(Py_REFCNT(x), rx);
    EXPECT_EQ(Py_REFCNT(y), ry);
    EXPECT_EQ(Py_REFCNT(z), rz);
    Py_DECREF(x);
    Py_DECREF(y);
    Py_DECREF(z);
}

TEST(Quadmap, SquareTermHoldsTwoReferences)
{
    PyObject *x = varWithId(4);
    const Py_ssize_t rx = Py_REFCNT(x);
    quadmap *q = quadmap_new();
    quadmap_add(q, x, x, 1.5);
    EXPECT_EQ(Py_REFCNT(x), rx + 2);
    quadmap_add(q, x, x, -1.5);
    EXPECT_EQ(Py_REFCNT(x), rx);
    /* An inner map handed over with set belongs to the map from then on. */
    linmap *inner = linmap_new();
    linmap_add(inner, x, 2.0);
    quadmap_set(q, x, inner);
    EXPECT_EQ(quadmap_size(q), 1u);
    quadmap_free(&q);
    EXPECT_EQ(Py_REFCNT(x), rx);
    Py_DECREF(x);
}

TEST(Quadmap, ACancelledTermReleasesTheVariablesItsEntriesHold)
{
    /* Another object of the same id is the same key: cancelling through it
     * releases the objects the entries hold, not the one passed. */
    PyObject *x = varWithId(4), *y = varWithId(6), *x2 = varWithId(4), *y2 = varWithId(6);
    const Py_ssize_t rx = Py_REFCNT(x), ry = Py_REFCNT(y), rx2 = Py_REFCNT(x2), ry2 = Py_REFCNT(y2);
    quadmap *q = quadmap_new();
    quadmap_add(q, x, y, 2.0);
    quadmap_add(q, x2, y2, -2.0);
    EXPECT_EQ(quadmap_size(q), 0u);
    EXPECT_EQ((std::vector<Py_ssize_t>{Py_REFCNT(x), Py_REFCNT(y), Py_REFCNT(x2), Py_REFCNT(y2)}),
              (std::vector<Py_ssize_t>{rx, ry, rx2, ry2}));
    quadmap_add(q, x, y, 1.0);
    quadmap_del(q, x2, y2);
    EXPECT_EQ((std::vector<Py_ssize_t>{Py_REFCNT(x), Py_REFCNT(y), Py_REFCNT(x2), Py_REFCNT(y2)}),
              (std::vector<Py_ssize_t>{rx, ry, rx2, ry2}));
    quadmap_free(&q);
    for (PyObject *o : {x, y, x2, y2}) Py_DECREF(o);
}

TEST(RowcolmapAndIndexset, EntriesOrderAndCopies)
{
    rowcolmap *m = rowcolmap_new();
    rowcolmap_set(m, 30, 2);
    rowcolmap_set(m, 10, 0);
    rowcolmap_set(m, 30, 5); /* overwrites */
    rowcolmap_del(m, 99);    /* absent: nothing */
    int64_t index = -1;
    ASSERT_EQ(rowcolmap_get(m, 30, &index), 0);
    EXPECT_EQ(index, 5);
    EXPECT_EQ(rowcolmap_get(m, 20, &index), -1);
    rowcolmap *copy = nullptr;
    ASSERT_EQ(rowcolmap_copy(&copy, m), 0);
    rowcolmap_clear(m);
    EXPECT_EQ(rowcolmap_has(m, 10), 0);
    std::vector<std::pair<uint64_t, int64_t>> seen;
    void *cursor = nullptr;
    uint64_t id;
    while (rowcolmap_next(copy, &id, &index, &cursor) == 1) seen.push_back({id, index});
    EXPECT_EQ(seen, (std::vector<std::pair<uint64_t, int64_t>>{{10, 0}, {30, 5}}));
    rowcolmap_free(&copy);
    rowcolmap_free(&m);
    rowcolmap_free(&m); /* a NULL cell is allowed */

    indexset *s = indexset_new();
    for (int64_t k : {8, -2, 8, 5}) indexset_add(s, k);
    indexset_del(s, 100);
    indexset *sc = nullptr;
    ASSERT_EQ(indexset_copy(&sc, s), 0);
    indexset_del(s, 5);
    EXPECT_EQ(indexset_has(s, 5), 0);
    std::vector<int64_t> ids;
    int64_t k;
    while (indexset_next(sc, &k, &cursor) == 1) ids.push_back(k);
    EXPECT_EQ(ids, (std::vector<int64_t>{-2, 5, 8}));
    indexset_free(&sc);
    indexset_free(&s);
    indexset_free(&s);
}

TEST(HashMaps, GrowFromNoSlotsToEightThenDouble)
{
    IdTable<double> t;
    t.max_load_factor(kIdTableMaxLoad);
    EXPECT_EQ(t.bucket_count(), 0u);
    std::vector<size_t> slots;
    for (uint64_t id = 1; id <= 26; ++id) {
        t.insert({id, 0.5});
        slots.push_back(t.bucket_count());
    }
    /* 80 percent of 8 is 6 entries, of 16 is 12, of 32 is 25. */
    for (size_t n = 1; n <= 26; ++n) {
        const size_t expect = n <= 6 ? 8 : n <= 12 ? 16 : n <= 25 ? 32 : 64;
        EXPECT_EQ(slots[n - 1], expect) << n << " entries";
    }
}

TEST(HashMaps, ManyIdsInsertedAndEveryOtherDeleted)
{
    boundmap *b = boundmap_new();
    for (uint64_t id = 0; id <= 100000; ++id) ASSERT_EQ(boundmap_set(b, id, id * 0.5), 0);
    for (uint64_t id = 0; id <= 100000; id += 2) boundmap_del(b, id);
    for (uint64_t id = 0; id <= 100000; ++id) {
        ASSERT_EQ(boundmap_has(b, id), static_cast<int>(id % 2)) << id;
        if (id % 2) {
            ASSERT_EQ(boundmap_get(b, id), id * 0.5) << id;
        }
    }
    boundmap_set(b, 1, NAN);
    EXPECT_TRUE(isnan(boundmap_get(b, 1)));
    boundmap_del(b, 424242); /* absent: nothing */
    boundmap_free(&b);
    EXPECT_EQ(b, nullptr);
    boundmap_free(&b);
    /* A freed map (as after module teardown) reads as empty. */
    EXPECT_EQ(boundmap_has(b, 1), 0);
    EXPECT_EQ(boundmap_get(b, 1), 0.0);
    EXPECT_EQ(boundmap_del(b, 1), 0);
    EXPECT_EQ(boundmap_set(b, 1, 2.0), -1);
    EXPECT_NE(takeError(PyExc_RuntimeError), "<no exception>");
}

TEST(HashMaps, NamesKeepTheReferenceTheCallerGave)
{
    namemap *m = namemap_new();
    PyObject *a = PyUnicode_FromString("alpha"), *b = PyUnicode_FromString("beta");
    const Py_ssize_t ra = Py_REFCNT(a), rb = Py_REFCNT(b);
    /* set takes nothing ... */
    Py_INCREF(a);
    namemap_set(m, 5, a);
    Py_INCREF(b);
    namemap_set(m, 6, b);
    EXPECT_EQ(namemap_get(m, 5), a);
    EXPECT_EQ(namemap_has(m, 7), 0);
    EXPECT_EQ(namemap_get(m, 7), nullptr);
    /* ... del and free release. */
    namemap_del(m, 5);
    EXPECT_EQ(Py_REFCNT(a), ra);
    EXPECT_EQ(namemap_has(m, 5), 0);
    namemap_free(&m);
    EXPECT_EQ(Py_REFCNT(b), rb);
    EXPECT_EQ(m, nullptr);
    Py_DECREF(a);
    Py_DECREF(b);
}

TEST(Userfuncmap, RecordsByCallableAndArgumentCount)
{
    PyObject *f = PyDict_New(), *g = PyDict_New(); /* any objects serve as keys */
    const Py_ssize_t rf = Py_REFCNT(f);
    userfuncmap *m = userfuncmap_new();
    userfunc_s *records[3];
    const int32_t nargs[3] = {1, 2, 1};
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(qo_alloc(&records[k], 1), 0);
        *records[k] = userfunc_s{nullptr, f, nargs[k], k, nullptr, 0};
        ASSERT_EQ(userfuncmap_add(m, records[k]), 0);
    }
    EXPECT_EQ(Py_REFCNT(f), rf + 3);
    EXPECT_EQ(userfuncmap_get(m, f, 1), records[0]); /* the first of the two */
    EXPECT_EQ(userfuncmap_get(m, f, 2), records[1]);
    EXPECT_EQ(userfuncmap_get(m, f, 3), nullptr);
    EXPECT_EQ(userfuncmap_get(m, g, 1), nullptr);
    userfuncmap_free(&m);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(Py_REFCNT(f), rf);
    userfuncmap_free(&m);
    Py_DECREF(f);
    Py_DECREF(g);
}

} // namespace
