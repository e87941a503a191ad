/*
 * problemFiles.cpp -- the whole problem read from and written to files,
 * copied, its objects found by index and their indices, and the switch of
 * its printing.
 *
 * A read replaces the problem's variables, constraints and SOS with new
 * objects built from what the optimizer read, position by position. The
 * objects are only replaced once the optimizer has read the file: a read
 * that fails, or whose arguments are refused, leaves the problem and its
 * objects as they were, so that the objects keep matching the optimizer's
 * rows and columns.
 */
#include "problemFiles.h"

#include <string.h>

#include <algorithm>
#include <string>

#include "../core/coreAllocator.h"
#include "../core/coreErrors.h"
#include "../core/coreExceptions.h"
#include "../core/coreNumpyApi.h"
#include "../core/coreWalk.h"
#include "../maps/idMaps.h"
#include "../model/modelConstraint.h"
#include "../model/modelSos.h"
#include "../model/modelVar.h"
#include "problemCall.h"
#include "problemCallbacks.h"
#include "problemConstraints.h"
#include "problemQuery.h"
#include "problemType.h"
#include "problemUserfunc.h"
#include "problemUserfuncMap.h"
#include "qvrx.h"

namespace {

/* Index arguments are walked this deep. */
constexpr int kIndexDepth = 31;
/* Names come from the optimizer this many at a time, fewer when their
 * length would make the block's buffer larger than kNameBytes. */
constexpr int kNameBlock = 256;
constexpr size_t kNameBytes = size_t(16) << 20;

// Python's bool derives from int, so True and False pass as well, which setOutputEnabled relies
// on; NumPy's integer scalars pass through the second test.
bool isIntegerObject(PyObject *o)
{
    return PyLong_Check(o) || PyArray_IsScalar(o, Integer);
}

/* The objects a read builds before they replace the problem's. */
struct Rebuilt {
    // The members are owned until install() takes them over and sets them to null. A build that
    // stops halfway is released by the destructor, and after an install nothing is left for it to
    // free.
    PyObject *vars = nullptr, *cons = nullptr, *sets = nullptr;
    rowcolmap *varmap = nullptr, *conmap = nullptr, *sosmap = nullptr;
    ~Rebuilt()
    {
        Py_XDECREF(vars);
        Py_XDECREF(cons);
        Py_XDECREF(sets);
        rowcolmap_free(&varmap);
        rowcolmap_free(&conmap);
        rowcolmap_free(&sosmap);
    }
};

/* The names of count rows, columns or sets, read in blocks; an entry that
 * is not valid UTF-8 is None. A new list, or NULL with an exception. */
PyObject *readNames(problem_s *p, int type, int count, int units)
{
    PyObject *names = PyList_New(count);
    if (names == nullptr) return nullptr;
    // The name length counts units of 8 characters, and each slot adds a byte for the terminator:
    // 2 units give slots of 17 bytes. A block holds 256 names until a slot exceeds 65536 bytes;
    // from there the 16 MiB limit reduces the number, but at least one name is read per call.
    const size_t slot = static_cast<size_t>(8) * static_cast<size_t>(std::max(units, 1)) + 1;
    const int block = static_cast<int>(std::max<size_t>(1, std::min<size_t>(kNameBlock, kNameBytes / slot)));
    qo_TempArray<char> buffer;
    if (count > 0 && qo_alloc(buffer.cell(), slot * static_cast<size_t>(block)) != 0) {
        Py_DECREF(names);
        return PyErr_NoMemory();
    }
    QVRXprob prob = p->prob;
    for (int first = 0; first < count; first += block) {
        const int last = std::min(count, first + block) - 1;
        // Cleared for each block, so a slot the library leaves untouched reads as an empty name
        // and not as one from the block before.
        memset(buffer.get(), 0, slot * static_cast<size_t>(block));
        // The range is inclusive at both ends. Dropping the list on failure is fine even with
        // entries still unset, since a list may be released with null items.
        if (!qo_released([&] { return QVRXgetnames(prob, type, buffer.get(), first, last); })) {
            Py_DECREF(names);
            return nullptr;
        }
        for (int k = first; k <= last; ++k) {
            char *text = buffer.get() + static_cast<size_t>(k - first) * slot;
            text[slot - 1] = '\0'; /* whatever the library wrote, each name ends in its slot */
            PyObject *name = PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(strlen(text)), nullptr);
            if (name == nullptr) {
                // The decoder's exception must not stay pending, because the read goes on. The
                // None left in its place tells the builders to keep the name that the new object
                // has by default.
                PyErr_Clear();
                name = Py_NewRef(Py_None);
            }
            // Hands the reference to the list, so name is not released here.
            PyList_SET_ITEM(names, k, name);
        }
    }
    return names;
}

// Maps the optimizer's column letter to the type number that set_var_type() stores; a letter
// without a case of its own gives 0.
int typeOfLetter(char c)
{
    switch (c) {
    case 'B': return 1;
    case 'I': return 2;
    case 'S': return 3;
    case 'R': return 4;
    case 'P': return 5;
    default: return 0;
    }
}

template <class T>
bool fetch(problem_s *p, int count, qo_TempArray<T> &array, int (*query)(QVRXprob, T[], int, int))
{
    // At least one element is allocated, so the array exists for an empty problem too. The query
    // is then skipped, because its inclusive last index would be -1.
    if (qo_alloc(array.cell(), static_cast<size_t>(std::max(count, 1))) != 0) {
        PyErr_NoMemory();
        return false;
    }
    QVRXprob prob = p->prob;
    return count == 0 || qo_released([&] { return query(prob, array.get(), 0, count - 1); });
}

// Puts the object at the end of the list and records index under its id. The two agree only if the
// callers pass 0, 1, 2 and so on without gaps, as their loops do. The list takes a reference of
// its own, so the caller still releases the one it holds.
int mapped(PyObject *list, rowcolmap *map, PyObject *object, uint64_t id, int index)
{
    if (PyList_Append(list, object) != 0) return -1;
    if (rowcolmap_set(map, id, index) != 0) {
        // Cleared so that the caller reports its own message about the read. The object already
        // appended goes away with the discarded Rebuilt.
        PyErr_Clear();
        return -1;
    }
    return 0;
}

// Creates one variable per column, in column order. Bounds, types and names are fetched for the
// whole problem first, so a failed query ends the build before any object exists.
int buildVariables(problem_s *p, int n, int units, Rebuilt &r)
{
    qo_TempArray<double> lb, ub;
    qo_TempArray<char> types;
    if (!fetch(p, n, lb, QVRXgetlb) || !fetch(p, n, ub, QVRXgetub) || !fetch(p, n, types, QVRXgetcoltype)) return -1;
    PyObject *names = readNames(p, QVRX_NAMES_COLUMNS, n, units);
    if (names == nullptr) return -1;
    int rc = 0;
    for (int j = 0; j < n && rc == 0; ++j) {
        PyObject *var = var_base();
        if (var == nullptr) {
            rc = -1;
            break;
        }
        uint64_t *word = &reinterpret_cast<var_s *>(var)->packed;
        set_var_type(word, typeOfLetter(types[static_cast<size_t>(j)]));
        PyObject *name = PyList_GET_ITEM(names, j);
        // The steps run left to right and stop at the first failure; mapped() comes last, so only
        // a completely filled variable enters the list. A column whose name is None skips the
        // naming step.
        if (set_var_lbound(word, lb[static_cast<size_t>(j)]) != 0 ||
            set_var_ubound(word, ub[static_cast<size_t>(j)]) != 0 || (name != Py_None && set_var_name(word, name) != 0) ||
            mapped(r.vars, r.varmap, var, var_id(var), j) != 0) {
            // An exception set by one of the steps is more precise and is kept; the general
            // message fills in where none was set.
            if (!PyErr_Occurred()) PyErr_SetString(qpy_model_exc, "Could not read problem");
            rc = -1;
        }
        // Gives up the loop's own reference on success and failure alike. A variable that reached
        // the list lives on through the list's reference.
        Py_DECREF(var);
    }
    Py_DECREF(names);
    return rc;
}

// Creates one constraint per row, in row order, and turns the row's type, right-hand side and
// range into a lower and an upper bound.
int buildConstraints(problem_s *p, int m, int units, Rebuilt &r)
{
    qo_TempArray<double> rhs, rng;
    qo_TempArray<char> types;
    if (!fetch(p, m, rhs, QVRXgetrhs) || !fetch(p, m, rng, QVRXgetrhsrange) || !fetch(p, m, types, QVRXgetrowtype))
        return -1;
    PyObject *names = readNames(p, QVRX_NAMES_ROWS, m, units);
    if (names == nullptr) return -1;
    int rc = 0;
    for (int i = 0; i < m && rc == 0; ++i) {
        PyObject *name = PyList_GET_ITEM(names, i);
        PyObject *con = qo_newRowConstraint(name != Py_None ? name : nullptr);
        if (con == nullptr) {
            rc = -1;
            break;
        }
        uint64_t *word = &reinterpret_cast<con_s *>(con)->packed;
        const double b = rhs[static_cast<size_t>(i)];
        int set = 0;
        // The right-hand side is the upper end of a range row: with 10 and a range of 4, the
        // bounds become 6 and 10. The L and G rows set one side only, and a type without a case
        // leaves both bounds as the new constraint has them. The | runs both setters and is
        // nonzero if either fails.
        switch (types[static_cast<size_t>(i)]) {
        case 'E': set = set_con_lbound(word, b) | set_con_ubound(word, b); break;
        case 'L': set = set_con_ubound(word, b); break;
        case 'G': set = set_con_lbound(word, b); break;
        case 'R': set = set_con_lbound(word, b - rng[static_cast<size_t>(i)]) | set_con_ubound(word, b); break;
        default: break;
        }
        if (set != 0 || mapped(r.cons, r.conmap, con, con_id(con), i) != 0) {
            if (!PyErr_Occurred()) PyErr_SetString(qpy_model_exc, "Cannot read constraint from problem");
            rc = -1;
        }
        Py_DECREF(con);
    }
    Py_DECREF(names);
    return rc;
}

// Creates one object per set with its name and its position; nothing else about the set is fetched
// from the optimizer here.
int buildSets(problem_s *p, int s, int units, Rebuilt &r)
{
    PyObject *names = readNames(p, QVRX_NAMES_SETS, s, units);
    if (names == nullptr) return -1;
    int rc = 0;
    for (int k = 0; k < s && rc == 0; ++k) {
        PyObject *set = sos_new(&quarvo_sosType);
        if (set == nullptr) {
            rc = -1;
            break;
        }
        sos_s *record = reinterpret_cast<sos_s *>(set);
        PyObject *name = PyList_GET_ITEM(names, k);
        // Releases the name the new object came with, if it has one, and takes a new reference to
        // the one read. A None leaves the object's own name in place.
        if (name != Py_None) Py_XSETREF(record->name, Py_NewRef(name));
        if (mapped(r.sets, r.sosmap, set, static_cast<uint64_t>(record->id), k) != 0) {
            if (!PyErr_Occurred()) PyErr_SetString(qpy_model_exc, "Cannot read SOS from problem");
            rc = -1;
        }
        Py_DECREF(set);
    }
    Py_DECREF(names);
    return rc;
}

/* The problem's lists and maps given up for the rebuilt ones. */
void install(problem_s *p, Rebuilt &r)
{
    // Py_XSETREF stores the new list before it releases the old one, so code that runs while the
    // old objects are destroyed already finds the new list in the problem.
    Py_XSETREF(p->varlist, r.vars);
    Py_XSETREF(p->conlist, r.cons);
    Py_XSETREF(p->soslist, r.sets);
    // The problem owns these references now; without the reset, the destructor of r would release
    // them a second time. The maps are reset below for the same reason.
    r.vars = r.cons = r.sets = nullptr;
    rowcolmap_free(&p->varmap);
    rowcolmap_free(&p->conmap);
    rowcolmap_free(&p->sosmap);
    p->varmap = r.varmap;
    p->conmap = r.conmap;
    p->sosmap = r.sosmap;
    r.varmap = r.conmap = r.sosmap = nullptr;
    // What was recorded about the previous problem goes with it: its user functions, the cached
    // constant column, the objective transfer positions and the nonlinear counts. The -1 in
    // nlattrcache makes the next formula that needs the constant column query it again.
    userfuncmap_free(&p->userfuncs);
    p->nlattrcache = -1;
    p->objtransfercol = -1;
    p->objtransferrow = -1;
    p->nlcount = 0;
    p->nlobjective = 0;
}

/* An empty Python side in place of objects that no longer match what the
 * optimizer holds after a read it could not mirror. */
void emptyPythonSide(problem_s *p)
{
    Rebuilt r;
    r.vars = PyList_New(0);
    r.cons = PyList_New(0);
    r.sets = PyList_New(0);
    r.varmap = rowcolmap_new();
    r.conmap = rowcolmap_new();
    r.sosmap = rowcolmap_new();
    // The lists must exist, because the index lookups read their size directly. A map may be null:
    // conv_column() and problem_getIndex() treat that as no entry found.
    if (r.vars != nullptr && r.cons != nullptr && r.sets != nullptr) install(p, r);
}

/* The objects of one of the problem's lists by index. */
struct Picker {
    PyObject *source;
    PyObject *result;
};

// Called for the items of a nested index argument. It checks one index and appends the object at
// that position to the result; an index given twice appends its object twice.
PyObject *appendItem(problem_s *, PyObject *item, void *data)
{
    Picker *pick = static_cast<Picker *>(data);
    if (!isIntegerObject(item)) {
        PyErr_SetString(qpy_model_exc, "Error in index list(s): must contain only integers");
        return nullptr;
    }
    const Py_ssize_t k = PyNumber_AsSsize_t(item, PyExc_IndexError);
    // -1 is both the error value and a possible index, so the pending exception decides. A genuine
    // -1 goes on to PyList_GetItem, which refuses negative positions with an IndexError, so
    // indices do not count from the end here.
    if (k == -1 && PyErr_Occurred()) return nullptr;
    PyObject *object = PyList_GetItem(pick->source, k);
    if (object == nullptr || PyList_Append(pick->result, object) != 0) return nullptr;
    return Py_None;
}

// Serves the three getters with one set of rules: no argument gives the whole list, an integer
// gives one object, a nested sequence or array gives a list of objects, and first with last gives
// an inclusive range.
PyObject *getObjectsByIndex(PyObject *self, PyObject *args, PyObject *kwds, PyObject *list)
{
    problem_s *p = reinterpret_cast<problem_s *>(self);
    if (checkProblemIsInitialized(p) != 0) return nullptr;
    static const char *const kw[] = {"index", "first", "last", nullptr};
    PyObject *index = nullptr, *firstObj = nullptr, *lastObj = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "|OOO", const_cast<char **>(kw), &index, &firstObj, &lastObj))
        return nullptr;
    const Py_ssize_t size = PyList_GET_SIZE(list);
    if (firstObj == nullptr && lastObj == nullptr) {
        // A copy, so that a caller who changes the returned list does not disturb the order that
        // ties the problem's list to the optimizer's positions.
        if (index == nullptr) return PyList_GetSlice(list, 0, size);
        if (isIntegerObject(index)) {
            const Py_ssize_t k = PyNumber_AsSsize_t(index, PyExc_IndexError);
            if (k == -1 && PyErr_Occurred()) return nullptr;
            // PyList_GetItem returns a borrowed reference, or null with an IndexError; Py_XNewRef
            // turns the first into an owned one and passes the null on.
            return Py_XNewRef(PyList_GetItem(list, k));
        }
        /* An array of indices is walked as the list of its items. */
        PyObject *walked = PyArray_Check(index) ? PyObject_CallMethod(index, "tolist", nullptr) : Py_NewRef(index);
        if (walked == nullptr) return nullptr;
        Picker pick = {list, PyList_New(0)};
        if (pick.result == nullptr) {
            Py_DECREF(walked);
            return nullptr;
        }
        // One bad index fails the whole call: the objects gathered so far are released with the
        // partial list.
        const bool walkedAll = walkNested(p, walked, appendItem, &pick, kIndexDepth) != nullptr;
        Py_DECREF(walked);
        if (!walkedAll) {
            if (!PyErr_Occurred()) PyErr_SetString(qpy_model_exc, "Error in index list(s): must contain only integers");
            Py_DECREF(pick.result);
            return nullptr;
        }
        return pick.result;
    }
    if (index != nullptr) {
        PyErr_SetString(qpy_model_exc, "Parameters 'first' and 'last' cannot be specified if 'index' is also specified");
        return nullptr;
    }
    // Both start at -1, so a bound that was left out, or is not an integer, ends in the same error
    // as a negative one.
    Py_ssize_t first = -1, last = -1;
    // With a null exception argument, a value too large for Py_ssize_t is clipped instead of
    // raising. A huge index thus fails the range test below, and a huge negative one fails the
    // sign test.
    if (firstObj != nullptr && isIntegerObject(firstObj)) first = PyNumber_AsSsize_t(firstObj, nullptr);
    if (lastObj != nullptr && isIntegerObject(lastObj)) last = PyNumber_AsSsize_t(lastObj, nullptr);
    if (first < 0 || last < 0) {
        PyErr_SetString(qpy_model_exc, "Parameters 'first' and 'last' must be both nonnegative when specified");
        return nullptr;
    }
    // last is inclusive: first 2 and last 4 give the three objects at 2, 3 and 4. Since last is
    // below size here, last + 1 cannot overflow. For an empty list each pair of bounds is out of
    // range.
    if (first >= size || last >= size) {
        PyErr_SetString(qpy_model_exc, "Parameters 'first' and 'last' are out of range");
        return nullptr;
    }
    /* first above last gives the empty list. */
    return PyList_GetSlice(list, first, std::max(first, last + 1));
}

} // namespace

PyObject *problem_read(PyObject *self, PyObject *args, PyObject *kwds)
{
    problem_s *p = reinterpret_cast<problem_s *>(self);
    static const char *const kw[] = {"filename", "options", nullptr};
    const char *filename = nullptr, *options = "";
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "s|s", const_cast<char **>(kw), &filename, &options))
        return nullptr;
    QVRXprob prob = p->prob;
    QSLPprob slp = p->slpprob;
    bool ok = qo_released([&] { return QVRXreadprob(prob, filename, options); });
    // The nonlinear reader gets its turn only when the first reader failed without a Python
    // exception pending; an exception raised meanwhile is reported as it is.
    if (!ok && slp != nullptr && !PyErr_Occurred()) {
        /* The optimizer's own error stays the one reported when the
         * nonlinear reader fails too. */
        ok = qo_released([&] { return QSLPreadprob(slp, filename, options); });
    }
    // Nothing on the Python side has been touched up to here, so this return keeps the old
    // objects.
    if (!ok) return qo_result(self, nullptr);

    /* The optimizer holds the file's problem from here on. */
    int n = 0, m = 0, s = 0, units = 1;
    Rebuilt r;
    r.vars = PyList_New(0);
    r.cons = PyList_New(0);
    r.sets = PyList_New(0);
    r.varmap = rowcolmap_new();
    r.conmap = rowcolmap_new();
    r.sosmap = rowcolmap_new();
    // The order of the chain matters: the containers must exist, then the counts and the name
    // length are read, and only then can the builders use them. The first failure skips everything
    // after it.
    ok = r.vars != nullptr && r.cons != nullptr && r.sets != nullptr && r.varmap != nullptr && r.conmap != nullptr &&
         r.sosmap != nullptr &&
         qo_released([&] {
             int rc = QVRXgetintattrib(prob, QVRX_IATTR_ORIGINALCOLS, &n);
             if (rc == 0) rc = QVRXgetintattrib(prob, QVRX_IATTR_ORIGINALROWS, &m);
             if (rc == 0) rc = QVRXgetintattrib(prob, QVRX_IATTR_ORIGINALSETS, &s);
             if (rc == 0) rc = QVRXgetintattrib(prob, QVRX_IATTR_NAMELENGTH, &units);
             return rc;
         }) &&
         buildVariables(p, n, units, r) == 0 && buildConstraints(p, m, units, r) == 0 && buildSets(p, s, units, r) == 0;
    if (!ok) {
        // The optimizer already holds the new problem, so keeping the old objects would pair them
        // with rows and columns that are not theirs.
        emptyPythonSide(p);
        return qo_result(self, nullptr);
    }
    install(p, r);
    // Has to follow install(), which sets nlcount to 0. With 2 user functions and 3 coefficients
    // the count becomes 5, and a count other than 0 makes problem_write() choose the nonlinear
    // writer.
    if (slp != nullptr) {
        int functions = 0, coefficients = 0;
        qo_released([&] {
            const int rc = QSLPgetintattrib(slp, QSLP_IATTR_USERFUNCTIONS, &functions);
            return rc != 0 ? rc : QSLPgetintattrib(slp, QSLP_IATTR_COEFFICIENTS, &coefficients);
        });
        p->nlcount = functions + coefficients;
    }
    Py_RETURN_NONE;
}

PyObject *problem_write(PyObject *self, PyObject *args, PyObject *kwds)
{
    problem_s *p = reinterpret_cast<problem_s *>(self);
    if (checkProblemIsInitialized(p) != 0) return nullptr;
    /* The writers print: a message handler may try to stop the
     * environment meanwhile. */
    const ProblemUse use(p);
    // The object use lasts until the function returns, so the problem stays marked as in use for
    // the whole write, including the error paths.
    if (!use) return nullptr;
    static const char *const kw[] = {"filename", "flags", nullptr};
    const char *filename = nullptr, *flags = "";
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "s|s", const_cast<char **>(kw), &filename, &flags)) return nullptr;
    QVRXprob prob = p->prob;
    QSLPprob slp = p->slpprob;
    // Nonlinear content, a nonlinear objective or a g in the flags selects the nonlinear writer.
    // Without a nonlinear problem this is refused before either writer is called, so no file is
    // started.
    const bool nonlinear = p->nlcount != 0 || p->nlobjective != 0 || strchr(flags, 'g') != nullptr;
    if (nonlinear && slp == nullptr) {
        PyErr_SetString(qpy_model_exc, "The nonlinear component is needed to write this problem");
        return nullptr;
    }
    const bool ok = qo_released([&] {
        return nonlinear ? QSLPwriteprob(slp, filename, flags) : QVRXwriteprob(prob, filename, flags);
    });
    if (!ok && nonlinear) return qo_nonlinearFailure(p);
    return qo_done(self, ok);
}

// Builds a complete new problem step by step. Each failure after its creation releases copyObject,
// and with it whatever the copy had received so far.
PyObject *problem_copy(PyObject *self, PyObject *)
{
    problem_s *p = reinterpret_cast<problem_s *>(self);
    if (checkProblemIsInitialized(p) != 0) return nullptr;
    const ProblemUse use(p);
    if (!use) return nullptr;
    /* A new problem with the module's controls and its message callbacks
     * registered, then the source's content and controls. */
    PyObject *copyObject = PyObject_CallNoArgs(reinterpret_cast<PyObject *>(&quarvo_problemType));
    if (copyObject == nullptr) return nullptr;
    problem_s *c = reinterpret_cast<problem_s *>(copyObject);
    QVRXprob src = p->prob, dst = c->prob;
    QSLPprob srcSlp = p->slpprob, dstSlp = c->slpprob;
    // The content is copied before the controls, and within each pair the linear part goes first.
    // The rc tests stop at the first failure so that its code is the one returned. The nonlinear
    // steps need a nonlinear problem on both sides.
    const bool ok = qo_released([&] {
        int rc = QVRXcopyprob(dst, src, "");
        if (rc == 0 && srcSlp != nullptr && dstSlp != nullptr) rc = QSLPcopyprob(dstSlp, srcSlp, "");
        if (rc == 0) rc = QVRXcopycontrols(dst, src);
        if (rc == 0 && srcSlp != nullptr && dstSlp != nullptr) rc = QSLPcopycontrols(dstSlp, srcSlp);
        return rc;
    });
    if (!ok) {
        /* The library keeps a failed copy's error with the target: the
         * source may be in use on another thread. */
        setQvrxErrIfNull(copyObject, nullptr);
        Py_DECREF(copyObject);
        return nullptr;
    }
    /* The same objects, in the same places, under the same ids. */
    for (PyObject **list : {&c->varlist, &c->conlist, &c->soslist}) {
        PyObject *source = list == &c->varlist ? p->varlist : list == &c->conlist ? p->conlist : p->soslist;
        // The slice is a list of its own holding the same objects: variables added to one problem
        // later do not appear in the other, while a variable present in both is one shared Python
        // object.
        PyObject *shared = PyList_GetSlice(source, 0, PyList_GET_SIZE(source));
        if (shared == nullptr) {
            Py_DECREF(copyObject);
            return nullptr;
        }
        Py_XSETREF(*list, shared);
    }
    // The maps are duplicated, not shared, because each problem frees its own. Shared objects keep
    // their ids, so the copied entries find them at the same positions.
    for (auto pair : {std::make_pair(&c->varmap, p->varmap), std::make_pair(&c->conmap, p->conmap),
                      std::make_pair(&c->sosmap, p->sosmap)}) {
        rowcolmap_free(pair.first);
        if (pair.second != nullptr && rowcolmap_copy(pair.first, pair.second) != 0) {
            if (!PyErr_Occurred()) PyErr_NoMemory();
            Py_DECREF(copyObject);
            return nullptr;
        }
    }
    /* Every registered callback is registered again for the copy. */
    if (py_copycallbacks(c, p) != 0) {
        Py_DECREF(copyObject);
        return nullptr;
    }
    /* The library's copy calls the user functions and hands back the job
     * objects of the source: the copy needs records of its own, and keeps
     * the jobs' objects alive itself. */
    if (srcSlp != nullptr && dstSlp != nullptr && copyUserFunctions(c, p) != 0) {
        Py_DECREF(copyObject);
        return nullptr;
    }
    // PyList_GetSlice cuts the upper limit down to the list's length, so this copies the whole
    // list. The copy gets its own references to the jobs' objects.
    if (p->msjobs != nullptr && (c->msjobs = PyList_GetSlice(p->msjobs, 0, PY_SSIZE_T_MAX)) == nullptr) {
        Py_DECREF(copyObject);
        return nullptr;
    }
    // The cached constant column and the transfer positions can be taken over as they are, because
    // the copy has its columns and rows in the same places as the source.
    c->outputenabled = p->outputenabled;
    c->nlattrcache = p->nlattrcache;
    c->nlcount = p->nlcount;
    c->nlobjective = p->nlobjective;
    c->objtransfercol = p->objtransfercol;
    c->objtransferrow = p->objtransferrow;
    return copyObject;
}

// Only the list pointer is read here; the helper checks that the problem is initialized before it
// looks into the list. The two getters below work the same way.
PyObject *problem_getVariable(PyObject *self, PyObject *args, PyObject *kwds)
{
    return getObjectsByIndex(self, args, kwds, reinterpret_cast<problem_s *>(self)->varlist);
}

PyObject *problem_getConstraint(PyObject *self, PyObject *args, PyObject *kwds)
{
    return getObjectsByIndex(self, args, kwds, reinterpret_cast<problem_s *>(self)->conlist);
}

PyObject *problem_getSOS(PyObject *self, PyObject *args, PyObject *kwds)
{
    return getObjectsByIndex(self, args, kwds, reinterpret_cast<problem_s *>(self)->soslist);
}

// The object's type selects the map, and its id is looked up there. The result is the position
// recorded when the object entered the map.
PyObject *problem_getIndex(PyObject *self, PyObject *obj)
{
    problem_s *p = reinterpret_cast<problem_s *>(self);
    if (checkProblemIsInitialized(p) != 0) return nullptr;
    rowcolmap *map = nullptr;
    uint64_t id = 0;
    if (PyObject_TypeCheck(obj, &quarvo_varType)) {
        map = p->varmap;
        id = var_id(obj);
    } else if (PyObject_TypeCheck(obj, &quarvo_constraintType)) {
        map = p->conmap;
        id = con_id(obj);
    } else if (PyObject_TypeCheck(obj, &quarvo_sosType)) {
        map = p->sosmap;
        id = static_cast<uint64_t>(reinterpret_cast<sos_s *>(obj)->id);
    }
    int64_t index = -1;
    // An object of another type leaves map null, and an object the problem does not hold has no
    // entry; both end in the same error. The clear removes whatever the lookup may have raised, so
    // one message is reported.
    if (map == nullptr || rowcolmap_get(map, id, &index) != 0 || index < 0) {
        PyErr_Clear();
        PyErr_SetString(qpy_model_exc, "Incorrect object(s) passed: need variable, constraint, or SOS");
        return nullptr;
    }
    return PyLong_FromLongLong(index);
}

PyObject *problem_getOutputEnabled(PyObject *self, PyObject *)
{
    problem_s *p = reinterpret_cast<problem_s *>(self);
    if (checkProblemIsInitialized(p) != 0) return nullptr;
    // The flag stands alone, so a relaxed load is enough: it reads a whole value while another
    // thread stores one, and orders no other data.
    return PyBool_FromLong(__atomic_load_n(&p->outputenabled, __ATOMIC_RELAXED));
}

PyObject *problem_setOutputEnabled(PyObject *self, PyObject *enabled)
{
    problem_s *p = reinterpret_cast<problem_s *>(self);
    if (checkProblemIsInitialized(p) != 0) return nullptr;
    if (!isIntegerObject(enabled)) {
        PyErr_SetString(qpy_model_exc, "Incorrect argument in setOutputEnabled: should be True or False");
        return nullptr;
    }
    // Integers other than 0 and 1 are accepted by their truth: 5 is stored as 1.
    const int truth = PyObject_IsTrue(enabled);
    if (truth < 0) return nullptr;
    __atomic_store_n(&p->outputenabled, truth ? 1 : 0, __ATOMIC_RELAXED);
    Py_RETURN_NONE;
}
