/*
 * qvrxControls.cpp -- the one table of controls and attributes, from which
 * the name lists, the lookups by name and the defaults all come, and the
 * control getters and setters of a problem.
 */
#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>

#include "problem/qvrxControls.h"
#include "problem/qvrxMessages.h"
#include "problem/qvrxProblem.h"

namespace {

// Describes every control and attribute in one constant table and serves the problem's control
// values from it. A row's position is also the index of its value in the problem's controls
// vector, so a lookup by id gives both the description and the storage slot. The getters and
// setters first resolve the id and check its type, then touch one field of that slot. Defaults
// must have filled the vector before a value is read or set, since nothing here grows it on
// demand.
constexpr int I = QVRX_CAFLAG_INT, D = QVRX_CAFLAG_DOUBLE, S = QVRX_CAFLAG_STRING, C = QVRX_CAFLAG_CONTROL;

// The columns are id, name, flags, and the integer, double and string defaults. A row needs one
// type flag, and C marks it as a control; without C it is found only by the attribute lookups.
// Only the default matching the type matters, so lpiterlimit uses INT_MAX and ignores its 0 in the
// double column.
const qvrx::CaEntry kTable[] = {
    /* Controls */
    {QVRX_DCTRL_FEASTOL, "feastol", C | D, 0, 1e-6, nullptr},
    {QVRX_DCTRL_OPTIMALITYTOL, "optimalitytol", C | D, 0, 1e-6, nullptr},
    {QVRX_DCTRL_MIPTOL, "miptol", C | D, 0, 5e-6, nullptr},
    {QVRX_DCTRL_MIPRELSTOP, "miprelstop", C | D, 0, 1e-4, nullptr},
    {QVRX_DCTRL_MIPABSSTOP, "mipabsstop", C | D, 0, 0.0, nullptr},
    {QVRX_ICTRL_LPITERLIMIT, "lpiterlimit", C | I, INT_MAX, 0, nullptr},
    {QVRX_ICTRL_PRESOLVE, "presolve", C | I, 1, 0, nullptr},
    {QVRX_ICTRL_MAXTIME, "maxtime", C | I, 0, 0, nullptr},
    {QVRX_ICTRL_MAXNODE, "maxnode", C | I, INT32_MAX, 0, nullptr},
    {QVRX_ICTRL_MAXMIPSOL, "maxmipsol", C | I, 0, 0, nullptr},
    {QVRX_ICTRL_DEFAULTALG, "defaultalg", C | I, 1, 0, nullptr},
    {QVRX_ICTRL_OUTPUTLOG, "outputlog", C | I, 1, 0, nullptr},
    {QVRX_ICTRL_CROSSOVER, "crossover", C | I, 1, 0, nullptr},
    {QVRX_ICTRL_THREADS, "threads", C | I, 1, 0, nullptr},
    {QVRX_SCTRL_OUTPUTPREFIX, "outputprefix", C | S, 0, 0, ""},
    {QVRX_ICTRL_TESTSLEEP, "testsleep", C | I, 0, 0, nullptr},
    {QVRX_ICTRL_TESTTHREAD, "testthread", C | I, 0, 0, nullptr},
    {QVRX_ICTRL_TESTWRITEBACK, "testwriteback", C | I, QVRX_TESTWB_RESULT, 0, nullptr},
    {QVRX_ICTRL_TESTREFUSECB, "testrefusecallbacks", C | I, 0, 0, nullptr},
    {QVRX_ICTRL_TESTREFERENCE, "testreference", C | I, 0, 0, nullptr},
    {QVRX_ICTRL_TESTHEURISTICS, "testheuristics", C | I, 0, 0, nullptr},
    {QVRX_ICTRL_TESTCOLDCHECK, "testcoldcheck", C | I, 0, 0, nullptr},
    /* Attributes */
    {QVRX_IATTR_ROWS, "currentrows", I, 0, 0, nullptr},
    {QVRX_IATTR_SETS, "currentsets", I, 0, 0, nullptr},
    {QVRX_IATTR_SETMEMBERS, "setmembers", I, 0, 0, nullptr},
    {QVRX_IATTR_ELEMS, "elems", I, 0, 0, nullptr},
    {QVRX_IATTR_SIMPLEXITER, "simplexiter", I, 0, 0, nullptr},
    {QVRX_IATTR_LPSTATUS, "lpstatus", I, 0, 0, nullptr},
    {QVRX_IATTR_MIPSTATUS, "mipstatus", I, 0, 0, nullptr},
    {QVRX_IATTR_COLS, "currentcols", I, 0, 0, nullptr},
    {QVRX_IATTR_SPAREROWS, "sparerows", I, 0, 0, nullptr},
    {QVRX_IATTR_NAMELENGTH, "namelength", I, 0, 0, nullptr},
    {QVRX_IATTR_QELEMS, "qelems", I, 0, 0, nullptr},
    {QVRX_IATTR_QCONSTRAINTS, "qconstraints", I, 0, 0, nullptr},
    {QVRX_IATTR_MIPENTS, "mipents", I, 0, 0, nullptr},
    {QVRX_IATTR_INDICATORS, "indicators", I, 0, 0, nullptr},
    {QVRX_IATTR_SOLSTATUS, "solstatus", I, 0, 0, nullptr},
    {QVRX_IATTR_ORIGINALROWS, "rows", I, 0, 0, nullptr},
    {QVRX_IATTR_PROBNAMELENGTH, "probnamelength", I, 0, 0, nullptr},
    {QVRX_IATTR_ORIGINALSETS, "sets", I, 0, 0, nullptr},
    {QVRX_IATTR_ORIGINALCOLS, "cols", I, 0, 0, nullptr},
    {QVRX_IATTR_GENCONS, "gencons", I, 0, 0, nullptr},
    {QVRX_IATTR_PWLCONS, "pwlcons", I, 0, 0, nullptr},
    {QVRX_IATTR_SOLVESTATUS, "solvestatus", I, 0, 0, nullptr},
    {QVRX_IATTR_OBJECTIVES, "objectives", I, 0, 0, nullptr},
    {QVRX_IATTR_OBJNZS, "objnzs", I, 0, 0, nullptr},
    {QVRX_IATTR_SOLVEDOBJS, "solvedobjs", I, 0, 0, nullptr},
    {QVRX_IATTR_STOPSTATUS, "stopstatus", I, 0, 0, nullptr},
    {QVRX_IATTR_NODES, "nodes", I, 0, 0, nullptr},
    {QVRX_IATTR_MIPSOLS, "mipsols", I, 0, 0, nullptr},
    {QVRX_DATTR_LPOBJVAL, "lpobjval", D, 0, 0, nullptr},
    {QVRX_DATTR_MIPOBJVAL, "mipobjval", D, 0, 0, nullptr},
    {QVRX_DATTR_BESTBOUND, "bestbound", D, 0, 0, nullptr},
    {QVRX_DATTR_OBJSENSE, "objsense", D, 0, 0, nullptr},
    {QVRX_DATTR_TESTWRITEBACK, "testwritebackvalue", D, 0, 0, nullptr},
    {QVRX_SATTR_PROBNAME, "probname", S, 0, 0, nullptr},
    {QVRX_SATTR_VERSION, "version", S, 0, 0, nullptr},
};
constexpr size_t kTableSize = sizeof kTable / sizeof kTable[0];

/* The name lists: parallel arrays ending at id 0 and a NULL name. */
struct Lists {
    // The extra element in each array holds the end mark, which lets a C caller walk the lists
    // without being told their length.
    int ids[kTableSize + 1];
    const char *names[kTableSize + 1];
    int flags[kTableSize + 1];
    Lists()
    {
        for (size_t k = 0; k < kTableSize; ++k) {
            ids[k] = kTable[k].id;
            names[k] = kTable[k].name;
            flags[k] = kTable[k].flags;
        }
        ids[kTableSize] = 0;
        names[kTableSize] = nullptr;
        flags[kTableSize] = 0;
    }
};
// Built once, after kTable in the same file, and never changed, so the pointers handed out by the
// list functions stay valid without being freed by the caller.
const Lists kLists;

// The control bit plays no part here: C | D gives QVRX_TYPE_DOUBLE just as D alone does.
int typeOf(int flags)
{
    if (flags & QVRX_CAFLAG_INT) return QVRX_TYPE_INT;
    if (flags & QVRX_CAFLAG_DOUBLE) return QVRX_TYPE_DOUBLE;
    if (flags & QVRX_CAFLAG_STRING) return QVRX_TYPE_STRING;
    return QVRX_TYPE_NOTDEFINED;
}

bool sameName(const char *a, const char *b)
{
    // Letter case is ignored. The casts are needed because tolower is undefined for negative char
    // values other than EOF, which bytes above 127 can be where char is signed.
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    // The loop ends when either name ends, so the names are equal only if both have: "rows"
    // against "rowsx" compares the terminator with 'x' and fails.
    return *a == *b;
}

/* The control of this id with the wanted type, or a failure. */
int control(const qvrx::Call &c, int id, int flag, int &index)
{
    // The index is written even when the call then fails, as -1 or as the slot of a control of
    // another type, so callers may use it only after a return of 0.
    index = qvrx::controlIndex(id);
    if (index < 0) return c.fail(QVRX_ERR_ARGUMENT, "%d is not a control", id);
    // Nothing is converted between types: asking for feastol as an integer is a failure, not a
    // rounded value.
    if (!(kTable[index].flags & flag))
        return c.fail(QVRX_ERR_ARGUMENT, "control %d (%s) is not of the type asked for", id, kTable[index].name);
    return 0;
}

int info(QVRXprob prob, const char *fn, const char *name, int *id, int *type, bool isControl)
{
    return qvrx::run(prob, fn, [&](const qvrx::Call &c) {
        if (name == nullptr || id == nullptr || type == nullptr)
            return c.fail(QVRX_ERR_ARGUMENT, "no name or no result cell");
        *id = 0;
        *type = QVRX_TYPE_NOTDEFINED;
        // Both result cells were cleared just before, so an unknown name leaves id 0 and an
        // undefined type instead of whatever the caller had there. A name of the other sort, such
        // as "rows" looked up as a control, also counts as unknown.
        const qvrx::CaEntry *e = qvrx::findByName(name, isControl);
        if (e == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "there is no %s named \"%s\"", isControl ? "control" : "attribute", name);
        *id = e->id;
        *type = typeOf(e->flags);
        return 0;
    });
}

} // namespace

namespace qvrx {

const CaEntry *findControl(int id)
{
    const int k = controlIndex(id);
    return k >= 0 ? &kTable[k] : nullptr;
}

// Rows flagged as controls are skipped even when their id matches, so a control is never returned
// as an attribute.
const CaEntry *findAttribute(int id)
{
    for (const CaEntry &e : kTable)
        if (e.id == id && !(e.flags & QVRX_CAFLAG_CONTROL)) return &e;
    return nullptr;
}

// The first row of the wanted sort whose name matches is returned, or NULL. The name must not be
// NULL, which info checks before calling.
const CaEntry *findByName(const char *name, bool isControl)
{
    for (const CaEntry &e : kTable)
        if (((e.flags & QVRX_CAFLAG_CONTROL) != 0) == isControl && sameName(e.name, name)) return &e;
    return nullptr;
}

// The result indexes both kTable and a problem's controls vector. Attributes give -1 here although
// they have rows of their own.
int controlIndex(int id)
{
    for (size_t k = 0; k < kTableSize; ++k)
        if (kTable[k].id == id && (kTable[k].flags & QVRX_CAFLAG_CONTROL)) return static_cast<int>(k);
    return -1;
}

void setControlDefaults(std::vector<ControlValue> &values)
{
    // Attribute rows get a slot too. It stays unused, but it keeps the vector's indices equal to
    // the table's, so no second mapping is needed.
    values.assign(kTableSize, ControlValue());
    for (size_t k = 0; k < kTableSize; ++k) {
        values[k].i = kTable[k].intDefault;
        values[k].d = kTable[k].dblDefault;
        // Rows without a string default hold a null pointer, which must not be assigned to a
        // std::string; their text stays empty from the assign above.
        if (kTable[k].strDefault != nullptr) values[k].s = kTable[k].strDefault;
    }
}

// Meant for ids known to be integer controls. An unknown id would turn the index -1 into a huge
// unsigned one, and a control of another type yields its unused integer field, so feastol would
// read as 0.
int64_t intControl(const qvrx_problem &p, int id)
{
    return p.controls[static_cast<size_t>(controlIndex(id))].i;
}

double dblControl(const qvrx_problem &p, int id)
{
    return p.controls[static_cast<size_t>(controlIndex(id))].d;
}

// The reference points into the problem's own storage, so it follows later changes of the control
// and must not be kept beyond the life of the vector's elements.
const std::string &strControl(const qvrx_problem &p, int id)
{
    return p.controls[static_cast<size_t>(controlIndex(id))].s;
}

} // namespace qvrx

extern "C" {

// No problem is involved, so a missing result cell is recorded as a global failure. The three
// arrays are shared, not copied, and cover controls and attributes alike.
int QVRXgetcalist_c(const int **ids, const char *const **names, const int **flags)
{
    if (ids == nullptr || names == nullptr || flags == nullptr)
        return qvrx::failGlobal(QVRX_ERR_ARGUMENT, "QVRXgetcalist_c: no result cell");
    *ids = kLists.ids;
    *names = kLists.names;
    *flags = kLists.flags;
    return 0;
}

// The third result is the same flags array that QVRXgetcalist_c gives: its entries are QVRX_CAFLAG
// bits, with the control bit included, not the QVRX_TYPE codes of the lookups by name.
int QVRXgetcalist_d(const int **ids, const char *const **names, const int **types)
{
    if (ids == nullptr || names == nullptr || types == nullptr)
        return qvrx::failGlobal(QVRX_ERR_ARGUMENT, "QVRXgetcalist_d: no result cell");
    *ids = kLists.ids;
    *names = kLists.names;
    *types = kLists.flags;
    return 0;
}

int QVRXgetcontrolinfo(QVRXprob prob, const char *name, int *id, int *type)
{
    return info(prob, "QVRXgetcontrolinfo", name, id, type, true);
}

int QVRXgetattribinfo(QVRXprob prob, const char *name, int *id, int *type)
{
    return info(prob, "QVRXgetattribinfo", name, id, type, false);
}

int QVRXgetintcontrol64(QVRXprob prob, int id, int64_t *value)
{
    return qvrx::run(prob, "QVRXgetintcontrol64", [&](const qvrx::Call &c) {
        int k = 0;
        if (value == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "no result cell");
        if (int rc = control(c, id, QVRX_CAFLAG_INT, k)) return rc;
        *value = c.p.controls[k].i;
        return 0;
    });
}

int QVRXgetintcontrol(QVRXprob prob, int id, int *value)
{
    return qvrx::run(prob, "QVRXgetintcontrol", [&](const qvrx::Call &c) {
        int k = 0;
        if (value == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "no result cell");
        if (int rc = control(c, id, QVRX_CAFLAG_INT, k)) return rc;
        const int64_t v = c.p.controls[k].i;
        // Values are stored in 64 bits, so one set through the 64-bit setter may not fit:
        // 3000000000 is refused here instead of being cut to a wrong int, and the caller's cell is
        // left alone.
        if (v < INT_MIN || v > INT_MAX)
            return c.fail(QVRX_ERR_ARGUMENT, "the value of control %d needs the 64-bit getter", id);
        *value = static_cast<int>(v);
        return 0;
    });
}

int QVRXgetdblcontrol(QVRXprob prob, int id, double *value)
{
    return qvrx::run(prob, "QVRXgetdblcontrol", [&](const qvrx::Call &c) {
        int k = 0;
        if (value == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "no result cell");
        if (int rc = control(c, id, QVRX_CAFLAG_DOUBLE, k)) return rc;
        *value = c.p.controls[k].d;
        return 0;
    });
}

int QVRXgetstringcontrol(QVRXprob prob, int id, char *value, int maxbytes, int *nbytes)
{
    return qvrx::run(prob, "QVRXgetstringcontrol", [&](const qvrx::Call &c) {
        int k = 0;
        if (int rc = control(c, id, QVRX_CAFLAG_STRING, k)) return rc;
        const std::string &s = c.p.controls[k].s;
        // The size includes the terminator, so "abc" reports 4. It is the full size whatever
        // maxbytes is, which lets a caller find out how large a buffer the text needs.
        if (nbytes != nullptr) *nbytes = static_cast<int>(s.size()) + 1;
        qvrx::copyText(s, value, maxbytes);
        return 0;
    });
}

int QVRXgetstrcontrol(QVRXprob prob, int id, char *value)
{
    // This check comes before any call frame exists, so the failure is recorded directly and
    // carries the function name in its text.
    if (value == nullptr) return qvrx::failProblem(prob, QVRX_ERR_ARGUMENT, "QVRXgetstrcontrol: no buffer");
    // The caller's buffer must hold QVRX_MAXSTRINGLENGTH bytes. QVRXsetstrcontrol accepts at most
    // one byte less, so a value set there fits with its terminator.
    return QVRXgetstringcontrol(prob, id, value, QVRX_MAXSTRINGLENGTH, nullptr);
}

int QVRXsetintcontrol64(QVRXprob prob, int id, int64_t value)
{
    return qvrx::run(prob, "QVRXsetintcontrol64", [&](const qvrx::Call &c) {
        int k = 0;
        if (int rc = control(c, id, QVRX_CAFLAG_INT, k)) return rc;
        // Any 64-bit value is stored as given, with no range applied to the individual control.
        c.p.controls[k].i = value;
        return 0;
    });
}

int QVRXsetintcontrol(QVRXprob prob, int id, int value)
{
    // Widening an int loses nothing, so the type check and the store are left to the 64-bit
    // setter.
    return QVRXsetintcontrol64(prob, id, value);
}

int QVRXsetdblcontrol(QVRXprob prob, int id, double value)
{
    return qvrx::run(prob, "QVRXsetdblcontrol", [&](const qvrx::Call &c) {
        int k = 0;
        if (int rc = control(c, id, QVRX_CAFLAG_DOUBLE, k)) return rc;
        // This applies to every double control and comes first, so the range checks below deal
        // only with ordered values.
        if (std::isnan(value))
            return c.fail(QVRX_ERR_ARGUMENT, "the value of control %d (%s) is not a number", id, kTable[k].name);
        // Zero is refused as well as negative values. Together with the upper limit below, these
        // two tolerances are kept in (0, 1], so 1e-9 and 1 pass while 0 and 1.5 fail.
        if ((id == QVRX_DCTRL_FEASTOL || id == QVRX_DCTRL_OPTIMALITYTOL) && !(value > 0.0))
            return c.fail(QVRX_ERR_ARGUMENT, "the tolerance %g of control %d (%s) is not positive", value, id,
                          kTable[k].name);
        /* A tolerance beyond 1 lets anything pass (the LP solver ignores it,
         * the checks of this library do not); an integrality tolerance of
         * 0.5 or more makes every value integral. */
        if ((id == QVRX_DCTRL_FEASTOL || id == QVRX_DCTRL_OPTIMALITYTOL) && !(value <= 1.0))
            return c.fail(QVRX_ERR_ARGUMENT, "the tolerance %g of control %d (%s) is above 1", value, id, kTable[k].name);
        // Unlike the two tolerances above, zero is allowed here and demands exact integrality;
        // 0.49 passes and 0.5 does not.
        if (id == QVRX_DCTRL_MIPTOL && !(value >= 0.0 && value < 0.5))
            return c.fail(QVRX_ERR_ARGUMENT, "the integrality tolerance %g of control %d (%s) is outside [0, 0.5)", value,
                          id, kTable[k].name);
        // Reached only after all checks, so a refused value leaves the earlier one in force. The
        // other double controls, such as miprelstop, accept any number, negative and infinite ones
        // included.
        c.p.controls[k].d = value;
        return 0;
    });
}

int QVRXsetstrcontrol(QVRXprob prob, int id, const char *value)
{
    return qvrx::change(prob, "QVRXsetstrcontrol", [&](const qvrx::Call &c) {
        int k = 0;
        if (int rc = control(c, id, QVRX_CAFLAG_STRING, k)) return rc;
        if (value == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "no value given");
        // One byte is reserved for the terminator: a text of exactly QVRX_MAXSTRINGLENGTH bytes is
        // already refused. Nothing is truncated; the old value stays.
        if (std::strlen(value) >= QVRX_MAXSTRINGLENGTH)
            return c.fail(QVRX_ERR_ARGUMENT, "the value of control %d is longer than %d bytes", id,
                          QVRX_MAXSTRINGLENGTH - 1);
        c.p.controls[k].s = value;
        return 0;
    });
}

int QVRXsetdefaultcontrol(QVRXprob prob, int id)
{
    return qvrx::change(prob, "QVRXsetdefaultcontrol", [&](const qvrx::Call &c) {
        const int k = qvrx::controlIndex(id);
        if (k < 0) return c.fail(QVRX_ERR_ARGUMENT, "%d is not a control", id);
        std::vector<qvrx::ControlValue> defaults;
        qvrx::setControlDefaults(defaults);
        // The whole slot is replaced from a freshly built default set, so this path needs no case
        // for the control's type and cannot drift from what QVRXsetdefaults gives.
        c.p.controls[k] = defaults[k];
        return 0;
    });
}

int QVRXsetdefaults(QVRXprob prob)
{
    return qvrx::change(prob, "QVRXsetdefaults", [&](const qvrx::Call &c) {
        // The vector is refilled in place, which drops every value set so far, the test controls
        // included.
        qvrx::setControlDefaults(c.p.controls);
        return 0;
    });
}

// Lists only the controls that differ from their defaults, in table order. With nothing but
// maxtime set to 60 it prints the single line "maxtime = 60", and with nothing changed it prints
// no line.
int QVRXdumpcontrols(QVRXprob prob)
{
    return qvrx::run(prob, "QVRXdumpcontrols", [&](const qvrx::Call &c) {
        std::vector<qvrx::ControlValue> defaults;
        qvrx::setControlDefaults(defaults);
        for (size_t k = 0; k < kTableSize; ++k) {
            const qvrx::CaEntry &e = kTable[k];
            if (!(e.flags & QVRX_CAFLAG_CONTROL)) continue;
            const qvrx::ControlValue &v = c.p.controls[k], &d = defaults[k];
            if (e.flags & QVRX_CAFLAG_INT) {
                // The cast matches %lld on platforms where int64_t is long instead of long long.
                if (v.i != d.i) qvrx::print(prob, 1, 1, "%s = %lld", e.name, static_cast<long long>(v.i));
            } else if (e.flags & QVRX_CAFLAG_DOUBLE) {
                // Exact comparison is right here, as an untouched value is a bitwise copy of the
                // table's default. Seventeen significant digits are enough to read the same double
                // back.
                if (v.d != d.d) qvrx::print(prob, 1, 1, "%s = %.17g", e.name, v.d);
            } else if (v.s != d.s) {
                // The text is passed as an argument and not as the format, so a percent sign in it
                // is printed as it stands.
                qvrx::print(prob, 1, 1, "%s = %s", e.name, v.s.c_str());
            }
        }
        qvrx::flush(prob);
        return 0;
    });
}

} /* extern "C" */
