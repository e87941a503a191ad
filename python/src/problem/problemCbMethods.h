/*
 * problemCbMethods.h -- the methods of quarvo.problem that register and remove
 * callbacks, the cut manager and the other methods meant for use inside a
 * callback: their bodies, forwarders and method table rows.
 */
#ifndef QUARVO_PROBLEM_CB_METHODS_H
#define QUARVO_PROBLEM_CB_METHODS_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "problemCallbacks.h"
#include "problemForward.h"

/* Builds the docstring of one addcb method at compile time: #kind turns the kind into text and the
   adjacent literals join into a single string, so no comma may stand between them. For miplog the
   synopsis reads p.addcbmiplog(callback, data=None, priority=0). The argument names and defaults
   are plain text here, so a change to the parsing in addCallback has to be repeated by hand. */
#define QVR_ADD_DOC(kind)                                                                                    \
    "Purpose:\n    Adds a callable called at the optimizer's " #kind " events: callback(prob, data, ...).\n\n" \
    "Synopsis:\n    p.addcb" #kind "(callback, data=None, priority=0)"
/* Both arguments are shown with None as default, while removeCallbacks starts them at NULL; the
   two mean the same to the matching. It follows that data=None cannot pick out just the entries
   registered without data: it matches entries with any data. */
#define QVR_REMOVE_DOC(kind)                                                                                 \
    "Purpose:\n    Removes " #kind " callbacks: those of the callable and data given (None matches any).\n\n" \
    "Synopsis:\n    p.removecb" #kind "(callback=None, data=None)"
/* Used for the nonlinear kinds, whose layer keeps one callback per kind, hence "Sets" and not
   "Adds". The synopsis lists a priority because these methods share the argument parsing of
   addCallback, but only registrations with the optimizer hand it on. */
#define QVR_SET_DOC(kind)                                                                                    \
    "Purpose:\n    Sets the callable called at the nonlinear solve's " #kind " events.\n\n"                  \
    "Synopsis:\n    p.setcb" #kind "(callback, data=None, priority=0)"

/* Bodies QVRX_PY_<name> and forwarders QVRX_PY_wrapper_<name> of the
 * adding, removing and setting methods. */
#define QVR_DECLARE_CB(slot, kind)                                                                            \
    PyObject *QVRX_PY_addcb##kind(PyObject *, PyObject *, PyObject *);                                       \
    PyObject *QVRX_PY_wrapper_addcb##kind(PyObject *, PyObject *, PyObject *);                               \
    PyObject *QVRX_PY_removecb##kind(PyObject *, PyObject *, PyObject *);                                    \
    PyObject *QVRX_PY_wrapper_removecb##kind(PyObject *, PyObject *, PyObject *);
/* Takes three parameters because QVR_NONLINEAR_KINDS passes three; the trampoline is dropped, as a
   declaration has no use for it. Each prototype ends in its own semicolon, since the kind lists
   put nothing between their entries. The three objects are self, the positional arguments and the
   keywords. */
#define QVR_DECLARE_SET(slot, kind, trampoline)                                                              \
    PyObject *QVRX_PY_setcb##kind(PyObject *, PyObject *, PyObject *);                                       \
    PyObject *QVRX_PY_wrapper_setcb##kind(PyObject *, PyObject *, PyObject *);
/* Expands to four prototypes for each of the 20 optimizer kinds and two for each of the 22
   nonlinear ones, 124 in all. The same two lists produce the definitions in problemCbMethods.cpp
   and the method table rows below, so a kind added to a list gets its prototypes, bodies,
   forwarders and rows together. The kinds message, intsol, optnode and prenode stand in both lists
   under different slots; the prefixes addcb and setcb keep their names apart, as with addcbmessage
   for slot 10 and setcbmessage for slot 38. */
QVR_OPTIMIZER_KINDS(QVR_DECLARE_CB)
QVR_NONLINEAR_KINDS(QVR_DECLARE_SET)
#undef QVR_DECLARE_CB
#undef QVR_DECLARE_SET

/* The cut manager and callback-time methods. */
#define QVRX_PY_CUT_METHODS(X) \
    X(loadcuts, loadcuts, "Purpose:\n    Loads cuts of the cut pool into the node.\n\nSynopsis:\n    p.loadcuts(coltype, interp, cutind)") \
    X(delcpcuts, delcpcuts, "Purpose:\n    Deletes cuts from the cut pool.\n\nSynopsis:\n    p.delcpcuts(cuttype, interp, cutind)") \
    X(delcuts, delcuts, "Purpose:\n    Deletes cuts from the node.\n\nSynopsis:\n    p.delcuts(basis, cuttype, interp, delta, cutind)") \
    X(setbranchcuts, setbranchcuts, "Purpose:\n    Names the cuts for the branches of the node.\n\nSynopsis:\n    p.setbranchcuts(cutind)") \
    X(storebounds, storebounds, "Purpose:\n    Stores bound changes for setbranchbounds.\n\nSynopsis:\n    bounds = p.storebounds(colind, bndtype, bndval)") \
    X(setbranchbounds, setbranchbounds, "Purpose:\n    Gives the node's branches the stored bounds.\n\nSynopsis:\n    p.setbranchbounds(bounds)") \
    X(storecuts, storecuts, "Purpose:\n    Stores cuts in the cut pool; fills cutind with them.\n\nSynopsis:\n    p.storecuts(nodups, cuttype, rowtype, rhs, start, cutind, colind, cutcoef)") \
    X(addcuts, addcuts, "Purpose:\n    Adds cuts to the node.\n\nSynopsis:\n    p.addcuts(cuttype, rowtype, rhs, start, colind, cutcoef)") \
    X(getcutlist, getcutlist, "Purpose:\n    Fills cutind with the node's cuts.\n\nSynopsis:\n    p.getcutlist(cuttype, interp, maxcuts, cutind)") \
    X(getcpcutlist, getcpcutlist, "Purpose:\n    Fills cutind and viol with the pool's cuts the node violates by delta; returns their number.\n\nSynopsis:\n    n = p.getcpcutlist(cuttype, interp, delta, maxcuts, cutind, viol)") \
    X(getcpcuts, getcpcuts, "Purpose:\n    Fills the lists with the contents of pool cuts.\n\nSynopsis:\n    p.getcpcuts(rowind, maxcoefs, cuttype, rowtype, start, colind, cutcoef, rhs)") \
    X(getcutmap, getcutmap, "Purpose:\n    Fills cutmap with the rows of the cuts in the node.\n\nSynopsis:\n    p.getcutmap(cutind, cutmap)") \
    X(getcutslack, getcutslack, "Purpose:\n    Returns the slack of a cut at the node.\n\nSynopsis:\n    slack = p.getcutslack(cutind)") \
    X(strongbranchcb, strongbranchcb, "Purpose:\n    Strong branching that calls callback(prob, data, branch) after each branch.\n\nSynopsis:\n    p.strongbranchcb(colind, bndtype, bndval, iterlim, objval, status, callback, data)") \
    X(copycallbacks, copycallbacks, "Purpose:\n    Registers the callbacks of another problem on this one.\n\nSynopsis:\n    p.copycallbacks(src)")

#define QVR_DECLARE_CUT(pyname, name, doc)                                                                   \
    PyObject *QVRX_PY_##name(PyObject *, PyObject *, PyObject *);                                            \
    PyObject *QVRX_PY_wrapper_##name(PyObject *, PyObject *, PyObject *);
QVRX_PY_CUT_METHODS(QVR_DECLARE_CUT)
#undef QVR_DECLARE_CUT

/* The rows of all these methods in the problem's method table (with
 * QVRX_PY_METHOD of problemForward.h). */
#define QVR_CB_ROWS(slot, kind)                                                                              \
    QVRX_PY_METHOD("addcb" #kind, addcb##kind, QVR_ADD_DOC(kind)),                                           \
        QVRX_PY_METHOD("removecb" #kind, removecb##kind, QVR_REMOVE_DOC(kind)),
#define QVR_SET_ROWS(slot, kind, trampoline) QVRX_PY_METHOD("setcb" #kind, setcb##kind, QVR_SET_DOC(kind)),
#define QVR_CUT_ROWS(pyname, name, doc) QVRX_PY_METHOD(#pyname, name, doc),
#define QVRX_PY_CALLBACK_ROWS                                                                                \
    QVR_OPTIMIZER_KINDS(QVR_CB_ROWS) QVR_NONLINEAR_KINDS(QVR_SET_ROWS) QVRX_PY_CUT_METHODS(QVR_CUT_ROWS)

#endif
