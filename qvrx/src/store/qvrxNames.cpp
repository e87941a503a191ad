/*
 * qvrxNames.cpp -- names of rows, columns and sets. An entry without a name
 * of its own answers with its default name (R1, C1, S1, counted from 1).
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "problem/qvrxProblem.h"
#include "store/qvrxStore.h"

namespace {

// Translates between entry indices and names for three tables that share one code path. Each entry
// point first has kindOf turn the type code into a table, a current entry count and a prefix
// letter, and then checks its index range against that count. Writing goes through addNames,
// reading through nameOf, which lets the table supply the default when an entry has no own name.
// QVRXgetnames sizes its fixed-width slots with nameLengthUnits, while QVRXgetnamelist packs the
// names end to end.
struct NameKind {
    qvrx::NameTable *table;
    int count;
    char prefix;
};

int kindOf(const qvrx::Call &c, int type, NameKind &k)
{
    qvrx_problem &p = c.p;
    switch (type) {
    case QVRX_NAMES_ROWS: k = {&p.rowNames, c.rows(), 'R'}; return 0;
    case QVRX_NAMES_COLUMNS: k = {&p.colNames, c.cols(), 'C'}; return 0;
    case QVRX_NAMES_SETS: k = {&p.setNames, static_cast<int>(p.sets.size()), 'S'}; return 0;
    default: return c.fail(QVRX_ERR_ARGUMENT, "the name type %d is not 1 (rows), 2 (columns) or 3 (sets)", type);
    }
}

std::string nameOf(const NameKind &k, int i)
{
    return k.table->nameOr(static_cast<size_t>(i), k.prefix);
}

// The buffer holds last - first + 1 names back to back, each ended by its own zero byte, so a
// missing terminator would send strlen past the end.
int addNames(const qvrx::Call &c, int type, const char names[], int first, int last)
{
    NameKind k;
    if (int rc = kindOf(c, type, k)) return rc;
    if (int rc = c.checkRange(first, last, k.count, type == QVRX_NAMES_ROWS ? "row" : type == QVRX_NAMES_SETS ? "set" : "column"))
        return rc;
    if (int rc = c.needArray(names, last - first + 1, "the name buffer")) return rc;
    const char *at = names;
    for (int i = first; i <= last; ++i) {
        const size_t len = std::strlen(at);
        k.table->set(i, std::string(at, len));
        // Steps over the name and its terminator: for "ab\0c\0" the second name starts at offset
        // 3.
        at += len + 1;
    }
    return 0;
}

} // namespace

namespace qvrx {

/* The longest name of the problem, default names included, in units of 8. */
int nameLengthUnits(qvrx_problem &p)
{
    size_t longest = 0;
    const NameKind kinds[] = {{&p.rowNames, p.lp->numberRows(), 'R'},
                          {&p.colNames, p.lp->numberColumns(), 'C'},
                          {&p.setNames, static_cast<int>(p.sets.size()), 'S'}};
    for (const NameKind &k : kinds) {
        longest = std::max(longest, k.table->longest());
        // The last entry has the longest default name, one prefix letter plus its digits: 120 rows
        // give R120, 4 characters. An empty kind has no default names to count.
        if (k.count > 0) longest = std::max(longest, 1 + std::to_string(k.count).size());
    }
    // Rounds up to whole units and gives at least 1: a longest name of 10 characters yields (10 +
    // 7) / 8 = 2.
    return static_cast<int>(std::max<size_t>(1, (longest + 7) / 8));
}

} // namespace qvrx

extern "C" {

int QVRXaddnames(QVRXprob prob, int type, const char names[], int first, int last)
{
    return qvrx::change(prob, "QVRXaddnames", [&](const qvrx::Call &c) { return addNames(c, type, names, first, last); });
}

int QVRXaddsetnames(QVRXprob prob, const char names[], int first, int last)
{
    return qvrx::change(prob, "QVRXaddsetnames",
                     [&](const qvrx::Call &c) { return addNames(c, QVRX_NAMES_SETS, names, first, last); });
}

int QVRXgetindex(QVRXprob prob, int type, const char *name, int *index)
{
    return qvrx::run(prob, "QVRXgetindex", [&](const qvrx::Call &c) {
        if (name == nullptr || index == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "no name or no result cell");
        NameKind k;
        if (int rc = kindOf(c, type, k)) return rc;
        *index = k.table->find(name);
        // Own names win: an entry explicitly called R5 is found before the default name of the
        // fifth row is considered. If neither matches, the negative result stays in the cell and
        // the call still returns 0.
        if (*index >= 0) return 0;
        /* A default name answers for an entry without a name of its own. */
        if (name[0] == k.prefix && name[1] >= '1' && name[1] <= '9') {
            char *end = nullptr;
            const long n = std::strtol(name + 1, &end, 10);
            // "C12" gives index 11, provided there are at least 12 columns and that one has no own
            // name. Trailing characters, as in "C12x", rule the match out, and so does the leading
            // zero of "C012" in the test above.
            if (*end == '\0' && n >= 1 && n <= k.count && !k.table->hasOwn(static_cast<size_t>(n - 1)))
                *index = static_cast<int>(n - 1);
        }
        return 0;
    });
}

int QVRXgetnames(QVRXprob prob, int type, char names[], int first, int last)
{
    return qvrx::run(prob, "QVRXgetnames", [&](const qvrx::Call &c) {
        NameKind k;
        if (int rc = kindOf(c, type, k)) return rc;
        if (int rc = c.checkRange(first, last, k.count, "name")) return rc;
        if (int rc = c.needArray(names, last - first + 1, "the name buffer")) return rc;
        // Slots are equally wide, with one byte for the terminator: 2 units make a stride of 17,
        // so the third name requested starts at byte 34. The caller's buffer must hold that stride
        // times the number of names.
        const size_t stride = 8 * static_cast<size_t>(qvrx::nameLengthUnits(c.p)) + 1;
        for (int i = first; i <= last; ++i) {
            const std::string n = nameOf(k, i);
            std::memcpy(names + stride * static_cast<size_t>(i - first), n.c_str(), n.size() + 1);
        }
        return 0;
    });
}

int QVRXgetnamelist(QVRXprob prob, int type, char names[], int maxbytes, int *nbytes, int first, int last)
{
    return qvrx::run(prob, "QVRXgetnamelist", [&](const qvrx::Call &c) {
        NameKind k;
        if (int rc = kindOf(c, type, k)) return rc;
        if (int rc = c.checkRange(first, last, k.count, "name")) return rc;
        size_t needed = 0;
        for (int i = first; i <= last; ++i) needed += nameOf(k, i).size() + 1;
        // Written before the size test, so the caller learns the required bytes even when the
        // buffer is refused; with a null buffer the call is a pure size query. R1 and R2 need 6
        // bytes, terminators included.
        if (nbytes != nullptr) *nbytes = static_cast<int>(needed);
        if (names == nullptr) return 0;
        if (maxbytes < 0 || needed > static_cast<size_t>(maxbytes))
            return c.fail(QVRX_ERR_ARGUMENT, "the buffer of %d bytes is too small for the %zu bytes of the names",
                          maxbytes, needed);
        char *at = names;
        for (int i = first; i <= last; ++i) {
            const std::string n = nameOf(k, i);
            std::memcpy(at, n.c_str(), n.size() + 1);
            at += n.size() + 1;
        }
        return 0;
    });
}

} /* extern "C" */
