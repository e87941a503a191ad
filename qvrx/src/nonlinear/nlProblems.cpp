/*
 * nlProblems.cpp -- the nonlinear component as far as a program needs it
 * at start-up: its counted initialisation, nonlinear problems on problems
 * and their copies, their controls and attributes with the two name lists,
 * the last solution, and the message callback.
 */
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <set>

#include "nonlinear/nlProblem.h"
#include "problem/qvrxProblem.h"

namespace {

// Nonlinear problems are created, copied and destroyed here, and their controls, attributes and
// last solution are read and set through C entry points. Two static tables drive this: controlOf()
// turns a control id into a position in the problem's own vector of values, and attributeCode()
// checks an attribute's type before attribute() computes it from the live problem or its last
// result. QSLPinit() has to be called before QSLPcreateprob(). One lock covers the initialisation
// count, the serial counter and the set of living serials, which functionUsable() consults for
// functions shared between copies.
std::mutex gNlLock;
// Counts calls of QSLPinit() less those of QSLPfree(): after two of the first and one of the
// second it is 1, and problems can still be created. It never falls below 0, because QSLPfree()
// refuses at 0.
int gNlInitCount = 0;
/* The serials of the nonlinear problems that exist (under gNlLock). */
uint64_t gNlSerials = 0;
// A serial enters in QSLPcreateprob() and leaves in QSLPdestroyprob(). Serials rather than
// addresses are kept because a new record may get the address of a deleted one, while its serial
// differs.
std::set<uint64_t> gNlLive;

// The control bit is what separates controls from attributes: controlEntries() collects the
// entries that have it, and attributeCode() passes over them.
constexpr int CI = QSLP_CODE_CONTROL | QSLP_CODE_INT, CD = QSLP_CODE_CONTROL | QSLP_CODE_DOUBLE;
constexpr int AI = QSLP_CODE_INT, AD = QSLP_CODE_DOUBLE, AS = QSLP_CODE_STRING;

// One row of a name list. The code decides which of the two defaults counts: an integer control
// starts from intDefault and a double control from dblDefault, the other staying 0. Attributes are
// computed on request, so their defaults are not used.
struct NlEntry {
    int id;
    const char *name;
    int code;
    int intDefault;
    double dblDefault;
};

/* Both lists start with an entry to skip and end at an empty name. */
const NlEntry kNlList[] = {
    {0, "qslp", QSLP_CODE_SKIP, 0, 0},
    {QSLP_DCTRL_OBJSENSE, "qslp_objsense", CD, 0, 1.0},
    {QSLP_ICTRL_POSTSOLVE, "qslp_postsolve", CI, 0, 0},
    {QSLP_ICTRL_ECHO, "qslp_echo", CI, 1, 0},
    {QSLP_ICTRL_ITERLIMIT, "qslp_iterlimit", CI, 1000, 0},
    {QSLP_DCTRL_CTOL, "qslp_ctol", CD, 0, 1e-9},
    {QSLP_DCTRL_ATOL, "qslp_atol", CD, 0, 1e-6},
    {QSLP_DCTRL_DEFAULTSTEPBOUND, "qslp_defaultstepbound", CD, 0, 1.0},
    {QSLP_ICTRL_MSSEED, "qslp_msseed", CI, 1, 0},
    {QSLP_IATTR_ITER, "qslp_iter", AI, 0, 0},
    {QSLP_IATTR_MSJOBS, "qslp_msjobs", AI, 0, 0},
    {QSLP_DATTR_VALIDATIONINDEX, "qslp_validationindex", AD, 0, 0},
    {QSLP_IATTR_ROWS, "qslp_rows", AI, 0, 0},
    {QSLP_IATTR_COLS, "qslp_cols", AI, 0, 0},
    {QSLP_IATTR_CONSTANTCOL, "qslp_constantcol", AI, 0, 0},
    {QSLP_IATTR_COEFFICIENTS, "qslp_coefficients", AI, 0, 0},
    {QSLP_IATTR_USERFUNCTIONS, "qslp_userfunctions", AI, 0, 0},
    {QSLP_IATTR_NLPSTATUS, "qslp_nlpstatus", AI, 0, 0},
    {QSLP_IATTR_STATUS, "qslp_status", AI, 0, 0},
    {QSLP_DATTR_OBJVAL, "qslp_objval", AD, 0, 0},
    {QSLP_SATTR_VERSION, "qslp_version", AS, 0, 0},
    {0, "", 0, 0, 0},
};
/* The controls of the local solver the nonlinear component runs. */
const NlEntry kLocalList[] = {
    {0, "zlv", QSLP_CODE_SKIP, 0, 0},
    {QSLP_ICTRL_ZLV_SOLVER, "zlv_solver", CI, QSLP_LOCALSOLVER_AUTO, 0},
    {QSLP_ICTRL_ZLV_ALGORITHM, "zlv_algorithm", CI, 0, 0},
    {QSLP_ICTRL_ZLV_MAXIT, "zlv_maxit", CI, 0, 0},
    {QSLP_DCTRL_ZLV_FEASTOL, "zlv_feastol", CD, 0, 1e-6},
    {QSLP_DCTRL_ZLV_OPTTOL, "zlv_opttol", CD, 0, 1e-6},
    {QSLP_ICTRL_ZLV_OUTLEV, "zlv_outlev", CI, 2, 0},
    {0, "", 0, 0, 0},
};

/* The ranges of the local solver's controls, those of the library's own
 * options they reach: a value outside is refused where it is set, so that
 * a solve never runs on a tolerance that lets every point pass (infinity)
 * or none (0), nor on an option the library would repair on its own. The
 * tolerances go to both the relative and the absolute tolerance of the
 * library, and stay within (0, 1] like the problem's feastol. */
struct LocalRange {
    // The ends are doubles for integer controls too, since localControlInRange() serves both
    // setters. A double holds every 32-bit int exactly, so INT_MAX as the upper end refuses no
    // positive iteration count.
    int id;
    double lo;
    bool loOpen; /* the lower end itself is outside */
    // The upper end is inside the range for each control, so it needs no flag like loOpen.
    double hi;
    // Completes the sentence localControlInRange() builds after "is out of its range:", so it has
    // to be changed together with the ends.
    const char *range;
};
const LocalRange kLocalRanges[] = {
    {QSLP_ICTRL_ZLV_SOLVER, QSLP_LOCALSOLVER_AUTO, false, QSLP_LOCALSOLVER_ZELVIO,
     "-1 (automatic), 0 (successive linear programming) or 1 (libzelvio1310)"},
    {QSLP_ICTRL_ZLV_ALGORITHM, 0, false, 5, "an algorithm from 0 (automatic) to 5"},
    {QSLP_ICTRL_ZLV_MAXIT, 0, false, INT_MAX, "0 (the library's own limit) or a positive iteration count"},
    {QSLP_DCTRL_ZLV_FEASTOL, 0, true, 1, "a tolerance in (0, 1]"},
    {QSLP_DCTRL_ZLV_OPTTOL, 0, true, 1, "a tolerance in (0, 1]"},
    {QSLP_ICTRL_ZLV_OUTLEV, 0, false, 6, "an output level from 0 to 6"},
};

// Turns a table of N rows into three parallel arrays, the form the list calls hand out. N is
// deduced from the table, so a row added there needs no count changed here.
template <size_t N>
struct NameLists {
    int ids[N];
    const char *names[N];
    int flags[N];
    explicit NameLists(const NlEntry (&list)[N])
    {
        // The leading skip entry and the empty name at the end are copied as well: a caller gets
        // no length and finds the end of the arrays by that empty name.
        for (size_t k = 0; k < N; ++k) {
            ids[k] = list[k].id;
            names[k] = list[k].name;
            flags[k] = list[k].code;
        }
    }
};
// Defined below the tables they copy, as objects of one file are initialised in the order they are
// written. They last as long as the process, so the pointers given out by QSLPgetcalist() and
// QSLPgetZLVcalist() need no freeing.
const NameLists<sizeof kNlList / sizeof kNlList[0]> kNlLists(kNlList);
const NameLists<sizeof kLocalList / sizeof kLocalList[0]> kLocalLists(kLocalList);

/* The controls of both lists, in one order: the store of a nonlinear problem. */
std::vector<const NlEntry *> controlEntries()
{
    // The position in this vector is the index into qslp_problem::controls. The first list gives
    // positions 0 to 7 and the local solver's gives 8 to 13, so the iteration limit of the local
    // solver, third in its list, is at 10. The entries point into the static tables and stay
    // valid.
    std::vector<const NlEntry *> v;
    for (const NlEntry &e : kNlList)
        if (e.code & QSLP_CODE_CONTROL) v.push_back(&e);
    for (const NlEntry &e : kLocalList)
        if (e.code & QSLP_CODE_CONTROL) v.push_back(&e);
    return v;
}

const std::vector<const NlEntry *> &controls()
{
    // Built once, on the first call, and the language makes that initialisation thread-safe. Later
    // calls share the same order, which keeps the positions of all nonlinear problems alike.
    static const std::vector<const NlEntry *> list = controlEntries();
    return list;
}

// Finds the position of a control for the getters and setters. On success index is set and 0
// returned; on failure index is left alone and the error is recorded in slp, so callers must
// return the code before they use index.
int controlOf(QSLPprob slp, const char *fn, int id, int type, int &index)
{
    const auto &list = controls();
    for (size_t k = 0; k < list.size(); ++k) {
        if (list[k]->id != id) continue;
        // The type is tested as a bit of the code. Asking for an integer control through a double
        // call therefore fails with the control's name, instead of reading the unused field of its
        // value.
        if (!(list[k]->code & type))
            return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "%s: control %d (%s) is not of the type asked for", fn,
                                       id, list[k]->name);
        index = static_cast<int>(k);
        return 0;
    }
    // Attribute ids end here too, since controls() leaves them out.
    return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "%s: %d is not a nonlinear control", fn, id);
}

// With no nonlinear problem to record the failure in, it goes to the global environment.
int noHandle(const char *fn)
{
    return qvrx::failGlobal(QVRX_ERR_ARGUMENT, "%s: the nonlinear problem handle is NULL", fn);
}

// Writes exactly one of i, d and s, according to the id, and leaves the other two as they were.
// The caller must have checked the type with attributeCode() first, or it could return a variable
// that was never filled.
int attribute(QSLPprob slp, const char *fn, int id, int64_t &i, double &d, std::string &s)
{
    QVRXprob p = slp->prob;
    switch (id) {
    // Sizes are read from the model at the time of the call, whereas the status, objective,
    // iterations and violation below come from the stored result and do not follow later changes
    // of the model.
    case QSLP_IATTR_ROWS: i = p->lp->numberRows(); return 0;
    case QSLP_IATTR_COLS: i = p->lp->numberColumns(); return 0;
    case QSLP_IATTR_CONSTANTCOL: i = -1; return 0;
    case QSLP_IATTR_COEFFICIENTS: i = static_cast<int64_t>(p->nl.coefs.size()); return 0;
    case QSLP_IATTR_USERFUNCTIONS: i = static_cast<int64_t>(slp->functions.size()); return 0;
    case QSLP_IATTR_NLPSTATUS: i = slp->result.nlpStatus; return 0;
    case QSLP_IATTR_STATUS: i = slp->status; return 0;
    case QSLP_IATTR_ITER: i = slp->result.iterations; return 0;
    case QSLP_IATTR_MSJOBS: i = slp->result.jobs; return 0;
    case QSLP_DATTR_OBJVAL: d = slp->result.objective; return 0;
    case QSLP_DATTR_VALIDATIONINDEX: d = slp->result.violation; return 0;
    case QSLP_SATTR_VERSION: {
        char version[QVRX_VERSIONLENGTH];
        QVRXgetversion(version);
        s = version;
        return 0;
    }
    default: return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "%s: %d is not a nonlinear attribute", fn, id);
    }
}

// Returns 0 for a control, for the skip entry and for an unknown id. The getters test the result
// with a type bit, so 0 fails each of their tests without a separate case.
int attributeCode(int id)
{
    for (const NlEntry &e : kNlList)
        if (e.id == id && !(e.code & (QSLP_CODE_CONTROL | QSLP_CODE_SKIP))) return e.code;
    return 0;
}

} // namespace

namespace qvrx {

bool localControlInRange(int id, double value, std::string &why)
{
    // Each control has at most one range, so the first match decides. With a tolerance of 0 the
    // open lower end asks for 0 > 0 and refuses it, while 1 passes as value <= hi. An iteration
    // limit of 0 passes, as its lower end is closed and 0 >= 0 holds.
    for (const LocalRange &r : kLocalRanges) {
        if (r.id != id) continue;
        const bool above = r.loOpen ? value > r.lo : value >= r.lo;
        if (above && value <= r.hi) return true;
        const char *name = "";
        // The range table holds no names, so the name for the message is looked up in the list of
        // the local solver's controls.
        for (const NlEntry &e : kLocalList)
            if (e.id == id) name = e.name;
        char text[256];
        std::snprintf(text, sizeof text, "the local solver's control %s %.17g is out of its range: %s", name, value,
                      r.range);
        why = text;
        return false;
    }
    // Ids without a range end here, so true does not mean that the id is a control; the setters
    // establish that with controlOf() beforehand.
    return true;
}

bool functionUsable(const qslp_problem &slp, const UserFunction &u, std::string &why)
{
    // A function the problem registered itself needs no lookup, since slp exists while it is in
    // use. A copy made by QSLPcopyprob() keeps the owner: if problem 3 registered a function and
    // problem 5 received it, the lookup below asks whether 3 is still living.
    if (u.owner == slp.serial) return true;
    std::lock_guard<std::mutex> hold(gNlLock);
    if (gNlLive.count(u.owner) != 0) return true;
    why = "user function " + u.name +
          " was shared with a nonlinear problem that no longer exists (QSLP_USERFUNC_REPLACE gives it an object of "
          "this problem)";
    return false;
}

void setNonlinearDefaults(std::vector<ControlValue> &values)
{
    const auto &list = controls();
    // Sizes the vector to controls(), which makes each position found by controlOf() valid for it.
    // Values set earlier are discarded, text included.
    values.assign(list.size(), ControlValue());
    for (size_t k = 0; k < list.size(); ++k) {
        values[k].i = list[k]->intDefault;
        values[k].d = list[k]->dblDefault;
    }
}

} // namespace qvrx

namespace qvrx {

int nlIntControl(const qslp_problem &slp, int id)
{
    // The getter writes only on success, so this 0 is what an unknown id or one of another type
    // yields. Such a call also records an error in slp, although the handle is passed in as const;
    // the cast is there because the public getter takes a plain handle.
    int v = 0;
    QSLPgetintcontrol(const_cast<QSLPprob>(&slp), id, &v);
    return v;
}

double nlDblControl(const qslp_problem &slp, int id)
{
    double v = 0.0;
    QSLPgetdblcontrol(const_cast<QSLPprob>(&slp), id, &v);
    return v;
}

bool nlSolution(const qslp_problem &slp, double x[], double slack[], double duals[], double djs[])
{
    const NlResult &r = slp.result;
    // A result is refused once the model has changed size: with a solution of 3 columns and a
    // fourth added since, 3 differs from 4 and no array is touched. A change that keeps both sizes
    // is not noticed here.
    if (!r.present || r.x.size() != static_cast<size_t>(slp.prob->lp->numberColumns()) ||
        r.slack.size() != static_cast<size_t>(slp.prob->lp->numberRows()))
        return false;
    auto out = [](const std::vector<double> &v, double *to) {
        // An empty vector copies nothing, so the caller's array then keeps its former contents
        // even though the call returns true.
        if (to != nullptr && !v.empty()) std::memcpy(to, v.data(), sizeof(double) * v.size());
    };
    out(r.x, x);
    out(r.slack, slack);
    out(r.duals, duals);
    out(r.djs, djs);
    return true;
}

} // namespace qvrx

extern "C" {

int QSLPinit(void)
{
    /* A test of a program that must run without the nonlinear component
     * can make it absent through this variable (its value is the result). */
    if (const char *forced = std::getenv("QVRX_TEST_QSLPINIT")) {
        // Text that is not a number gives 0 from atoi(), which counts as no forced failure, and
        // the initialisation goes on.
        const int rc = std::atoi(forced);
        if (rc != 0) return qvrx::failGlobal(rc, "QSLPinit: the nonlinear component is not available");
    }
    std::lock_guard<std::mutex> hold(gNlLock);
    ++gNlInitCount;
    return 0;
}

int QSLPfree(void)
{
    // Only the count goes down. Nonlinear problems that exist are left as they are and still have
    // to be destroyed by their owner.
    std::lock_guard<std::mutex> hold(gNlLock);
    if (gNlInitCount == 0) return qvrx::failGlobal(QVRX_ERR_NOTINIT, "QSLPfree: the nonlinear component is not initialised");
    --gNlInitCount;
    return 0;
}

int QSLPcreateprob(QSLPprob *slpprob, QVRXprob *prob)
{
    if (slpprob == nullptr || prob == nullptr || *prob == nullptr)
        return qvrx::failGlobal(QVRX_ERR_ARGUMENT, "QSLPcreateprob: no result cell or no problem");
    *slpprob = nullptr;
    {
        // The lock is held for the check alone and taken again for the serial. std::mutex is not
        // recursive, so the two blocks must not be nested.
        std::lock_guard<std::mutex> hold(gNlLock);
        if (gNlInitCount == 0)
            return qvrx::failGlobal(QVRX_ERR_NOTINIT, "QSLPcreateprob: the nonlinear component is not initialised");
    }
    try {
        auto s = std::make_unique<qslp_problem>();
        s->prob = *prob;
        {
            std::lock_guard<std::mutex> hold(gNlLock);
            // Incremented before use, so the first serial is 1 and 0, the default owner of a
            // UserFunction, never belongs to a living problem.
            s->serial = ++gNlSerials;
            gNlLive.insert(s->serial);
        }
        qvrx::setNonlinearDefaults(s->controls);
        // The unique_ptr still owns the record during this call. If it throws, the record is freed
        // and the caller's cell keeps the NULL written at the start; ownership passes to the
        // caller only with release(), after the last step that can throw.
        qvrx::registerObject(s.get(), qvrx::Kind::Nonlinear);
        (*prob)->nonlinear = s.get();
        *slpprob = s.release();
        return 0;
    } catch (...) {
        return qvrx::failGlobal(QVRX_ERR_MEMORY, "QSLPcreateprob: out of memory");
    }
}

int QSLPdestroyprob(QSLPprob slpprob)
{
    if (slpprob == nullptr) return noHandle("QSLPdestroyprob");
    /* As QVRXdestroyprob: a change is a call under way, and nothing is
     * waited for, since that call may be waiting for this caller. */
    if (slpprob->prob != nullptr &&
        (qvrx::beingOptimised(*slpprob->prob) || slpprob->prob->run.calls.load() > 0))
        return qvrx::failNonlinear(slpprob, QVRX_ERR_ARGUMENT,
                                   "QSLPdestroyprob: the problem is being optimised or changed; it cannot be "
                                   "destroyed until that returns");
    /* The last moment the callback can still look at the problem. */
    qvrx::fireNonlinear<QSLPcbgeneric>(*slpprob, qvrx::NlEvent::Destroy);
    // Follows the Destroy callback, which may still use the handle, and comes before the delete,
    // so that the registry holds no entry for freed memory.
    qvrx::forgetObject(slpprob);
    {
        std::lock_guard<std::mutex> hold(gNlLock);
        // From here on functionUsable() refuses this problem's functions to the copies that share
        // them, before the objects behind them may go away.
        gNlLive.erase(slpprob->serial);
    }
    // The link is cleared only if it still leads to this record, so that another nonlinear problem
    // attached to the same problem keeps its place. The underlying problem itself is not
    // destroyed.
    if (slpprob->prob != nullptr && slpprob->prob->nonlinear == slpprob) slpprob->prob->nonlinear = nullptr;
    delete slpprob;
    return 0;
}

int QSLPcopyprob(QSLPprob dst, QSLPprob src, const char *name)
{
    if (dst == nullptr || src == nullptr) return noHandle("QSLPcopyprob");
    // A copy onto itself succeeds without doing anything, and the name is ignored in that case.
    if (dst == src) return 0;
    if (dst->prob != nullptr && qvrx::beingOptimised(*dst->prob))
        return qvrx::refusedWhileOptimised(dst, "QSLPcopyprob");
    try {
        /* Everything is copied aside first, so that a failure leaves dst as
         * it was; the moves at the end cannot fail. */
        std::vector<qvrx::UserFunction> functions = src->functions;
        // The controls and callbacks of src are not among the things copied: dst keeps its own,
        // and QSLPcopycontrols() transfers the controls.
        std::vector<qvrx::TolSet> tolsets = src->tolsets;
        std::vector<qvrx::MsJob> jobs = src->jobs;
        qvrx::NlResult result = src->result;
        // Two nonlinear problems on the same problem already share its model and coefficients, so
        // only the nonlinear records are copied then.
        const int rc = dst->prob == src->prob ? 0 : QVRXcopyprob(dst->prob, src->prob, name);
        if (rc != 0) {
            char text[QVRX_MAXMESSAGELENGTH];
            QVRXgetlasterror(dst->prob, text);
            // The failure was recorded in the underlying problem; it is repeated here so that
            // QSLPgetlasterror() on dst finds it. The text goes through "%s" because a percent
            // sign in it, say from a name, would otherwise be read as a format.
            return qvrx::failNonlinear(dst, rc, "%s", text);
        }
        dst->functions = std::move(functions);
        dst->tolsets = std::move(tolsets);
        dst->jobs = std::move(jobs);
        dst->result = std::move(result);
        dst->status = src->status;
        // QVRXcopyprob() was given the name when it ran. On a shared problem it did not run, so a
        // name that is not empty is set here.
        if (dst->prob == src->prob && name != nullptr && name[0] != '\0') return QVRXsetprobname(dst->prob, name);
        return 0;
    } catch (...) {
        return qvrx::failNonlinear(dst, QVRX_ERR_MEMORY, "QSLPcopyprob: out of memory");
    }
}

int QSLPcopycontrols(QSLPprob dst, QSLPprob src)
{
    if (dst == nullptr || src == nullptr) return noHandle("QSLPcopycontrols");
    /* The text controls would change under the optimisation's reads. */
    if (dst->prob != nullptr && qvrx::beingOptimised(*dst->prob))
        return qvrx::refusedWhileOptimised(dst, "QSLPcopycontrols");
    try {
        // Positions agree between the two vectors because setNonlinearDefaults() laid out both
        // from the same list.
        dst->controls = src->controls;
        return 0;
    } catch (...) {
        return qvrx::failNonlinear(dst, QVRX_ERR_MEMORY, "QSLPcopycontrols: out of memory");
    }
}

int QSLPgetlasterror(QSLPprob slpprob, int *code, char *errmsg)
{
    if (slpprob == nullptr) return noHandle("QSLPgetlasterror");
    int found = 0;
    std::string text;
    slpprob->error.get(found, text);
    // The code is optional: a caller that wants only the text may pass NULL for it.
    if (code != nullptr) *code = found;
    qvrx::copyText(text, errmsg, QVRX_MAXMESSAGELENGTH);
    return 0;
}

int QSLPgetcalist(const int **ids, const char *const **names, const int **flags)
{
    if (ids == nullptr || names == nullptr || flags == nullptr)
        return qvrx::failGlobal(QVRX_ERR_ARGUMENT, "QSLPgetcalist: no result cell");
    *ids = kNlLists.ids;
    *names = kNlLists.names;
    *flags = kNlLists.flags;
    return 0;
}

int QSLPgetZLVcalist(const int **ids, const char *const **names, const int **flags)
{
    if (ids == nullptr || names == nullptr || flags == nullptr)
        return qvrx::failGlobal(QVRX_ERR_ARGUMENT, "QSLPgetZLVcalist: no result cell");
    *ids = kLocalLists.ids;
    *names = kLocalLists.names;
    *flags = kLocalLists.flags;
    return 0;
}

int QSLPcontrolcode(const char *name, int *code)
{
    if (name == nullptr || code == nullptr) return qvrx::failGlobal(QVRX_ERR_ARGUMENT, "QSLPcontrolcode: no name or no result cell");
    for (const NlEntry *list : {kNlList, kLocalList}) {
        // Stops at the empty name, so an empty string given as name matches nothing. The test on e
        // != list keeps the heading entry from being found. Case is ignored: "ZLV_MAXIT" finds
        // zlv_maxit, in the second list.
        for (const NlEntry *e = list; e == list || e->name[0] != '\0'; ++e) {
            if (e != list && strcasecmp(e->name, name) == 0) {
                *code = e->code;
                return 0;
            }
        }
    }
    *code = 0;
    return qvrx::failGlobal(QVRX_ERR_ARGUMENT, "QSLPcontrolcode: there is no control or attribute named \"%s\"", name);
}

int QSLPgetintcontrol(QSLPprob slp, int id, int *value)
{
    if (slp == nullptr) return noHandle("QSLPgetintcontrol");
    int k = 0;
    if (value == nullptr) return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPgetintcontrol: no result cell");
    if (int rc = controlOf(slp, "QSLPgetintcontrol", id, QSLP_CODE_INT, k)) return rc;
    *value = static_cast<int>(slp->controls[k].i);
    return 0;
}

int QSLPgetdblcontrol(QSLPprob slp, int id, double *value)
{
    if (slp == nullptr) return noHandle("QSLPgetdblcontrol");
    int k = 0;
    if (value == nullptr) return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPgetdblcontrol: no result cell");
    if (int rc = controlOf(slp, "QSLPgetdblcontrol", id, QSLP_CODE_DOUBLE, k)) return rc;
    *value = slp->controls[k].d;
    return 0;
}

int QSLPgetstrcontrol(QSLPprob slp, int id, char *value)
{
    if (slp == nullptr) return noHandle("QSLPgetstrcontrol");
    int k = 0;
    if (value == nullptr) return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPgetstrcontrol: no buffer");
    if (int rc = controlOf(slp, "QSLPgetstrcontrol", id, QSLP_CODE_STRING, k)) return rc;
    qvrx::copyText(slp->controls[k].s, value, QVRX_MAXSTRINGLENGTH);
    return 0;
}

int QSLPsetintcontrol(QSLPprob slp, int id, int value)
{
    if (slp == nullptr) return noHandle("QSLPsetintcontrol");
    int k = 0;
    if (int rc = controlOf(slp, "QSLPsetintcontrol", id, QSLP_CODE_INT, k)) return rc;
    std::string why;
    // Checked before the store, so a refused value leaves the former one in force.
    if (!qvrx::localControlInRange(id, value, why))
        return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPsetintcontrol: %s", why.c_str());
    slp->controls[k].i = value;
    return 0;
}

int QSLPsetdblcontrol(QSLPprob slp, int id, double value)
{
    if (slp == nullptr) return noHandle("QSLPsetdblcontrol");
    int k = 0;
    if (int rc = controlOf(slp, "QSLPsetdblcontrol", id, QSLP_CODE_DOUBLE, k)) return rc;
    // Has to come before the range check, which passes ids without a range unseen: a NaN for such
    // a control would otherwise be stored.
    if (std::isnan(value))
        return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPsetdblcontrol: the value of control %d is not a number", id);
    if (id == QSLP_DCTRL_OBJSENSE && value != 1.0 && value != -1.0)
        return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPsetdblcontrol: the sense %g is neither 1 nor -1", value);
    std::string why;
    if (!qvrx::localControlInRange(id, value, why))
        return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPsetdblcontrol: %s", why.c_str());
    slp->controls[k].d = value;
    return 0;
}

int QSLPsetstrcontrol(QSLPprob slp, int id, const char *value)
{
    if (slp == nullptr) return noHandle("QSLPsetstrcontrol");
    int k = 0;
    if (int rc = controlOf(slp, "QSLPsetstrcontrol", id, QSLP_CODE_STRING, k)) return rc;
    // The length must be below the limit, not equal to it, as the terminating zero takes one place
    // in the buffer of that size which QSLPgetstrcontrol() fills.
    if (value == nullptr || std::strlen(value) >= QVRX_MAXSTRINGLENGTH)
        return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPsetstrcontrol: no value or a value too long");
    // Assigning a string may free the characters a running optimisation is reading. The numeric
    // setters replace a plain number and have no such refusal.
    if (slp->prob != nullptr && qvrx::beingOptimised(*slp->prob)) return qvrx::refusedWhileOptimised(slp, "QSLPsetstrcontrol");
    slp->controls[k].s = value;
    return 0;
}

int QSLPgetintattrib(QSLPprob slp, int id, int *value)
{
    if (slp == nullptr) return noHandle("QSLPgetintattrib");
    if (value == nullptr || !(attributeCode(id) & QSLP_CODE_INT))
        return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPgetintattrib: %d is not an integer attribute", id);
    // attribute() needs all three result variables; the type test above ensures that i is the one
    // it fills.
    int64_t i = 0;
    double d = 0;
    std::string s;
    if (int rc = attribute(slp, "QSLPgetintattrib", id, i, d, s)) return rc;
    *value = static_cast<int>(i);
    return 0;
}

int QSLPgetdblattrib(QSLPprob slp, int id, double *value)
{
    if (slp == nullptr) return noHandle("QSLPgetdblattrib");
    if (value == nullptr || !(attributeCode(id) & QSLP_CODE_DOUBLE))
        return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPgetdblattrib: %d is not a double attribute", id);
    int64_t i = 0;
    std::string s;
    // The caller's cell is passed as the double result itself, so it is written directly and needs
    // no copy afterwards.
    return attribute(slp, "QSLPgetdblattrib", id, i, *value, s);
}

int QSLPgetstrattrib(QSLPprob slp, int id, char *value)
{
    if (slp == nullptr) return noHandle("QSLPgetstrattrib");
    if (value == nullptr || !(attributeCode(id) & QSLP_CODE_STRING))
        return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPgetstrattrib: %d is not a string attribute", id);
    int64_t i = 0;
    double d = 0;
    std::string s;
    if (int rc = attribute(slp, "QSLPgetstrattrib", id, i, d, s)) return rc;
    qvrx::copyText(s, value, QVRX_MAXSTRINGLENGTH);
    return 0;
}

int QSLPgetptrattrib(QSLPprob slp, int id, void **value)
{
    if (slp == nullptr) return noHandle("QSLPgetptrattrib");
    // This id is in neither list, so it is compared directly instead of going through
    // attributeCode().
    if (value == nullptr || id != QSLP_PATTR_QVRXPROB)
        return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPgetptrattrib: %d is not a pointer attribute", id);
    *value = slp->prob;
    return 0;
}

int QSLPsetcbmessage(QSLPprob slp, QSLPcbmessage f, void *data)
{
    if (slp == nullptr) return noHandle("QSLPsetcbmessage");
    // A NULL f removes the callback, after which printNonlinear() sends its lines to the problem's
    // own message callback.
    slp->message = f;
    slp->messageData = data;
    return 0;
}

} /* extern "C" */
