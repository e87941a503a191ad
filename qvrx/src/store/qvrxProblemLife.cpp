/*
 * qvrxProblemLife.cpp -- the problems' life: creating one (an empty store
 * with default controls), destroying it once no call reads it, copying a
 * problem's store and results into another, the controls' copy, the last
 * error and the name; and the scratch problems the library makes for one
 * call.
 */
#include <cstring>
#include <memory>
#include <string>

#include "problem/qvrxControls.h"
#include "problem/qvrxProblem.h"
#include "store/qvrxStore.h"

extern "C" {

int QVRXcreateprob(QVRXprob *prob)
{
    if (prob == nullptr) return qvrx::failGlobal(QVRX_ERR_ARGUMENT, "QVRXcreateprob: no result cell");
    *prob = nullptr;
    if (int rc = qvrx::checkInitialised())
        return qvrx::failGlobal(rc, "QVRXcreateprob: the library is not initialised");
    try {
        auto p = std::make_unique<qvrx_problem>();
        qvrx::clearStore(*p);
        qvrx::setControlDefaults(p->controls);
        qvrx::registerObject(p.get(), qvrx::Kind::Problem);
        *prob = p.release();
        return 0;
    } catch (...) {
        return qvrx::failGlobal(QVRX_ERR_MEMORY, "QVRXcreateprob: out of memory");
    }
}

int QVRXdestroyprob(QVRXprob prob)
{
    if (prob == nullptr) return qvrx::failGlobal(QVRX_ERR_ARGUMENT, "QVRXdestroyprob: the problem handle is NULL");
    /* The optimisation, or a call on any thread (every change is one),
     * still reads it. Nothing is waited for: the call under way may be
     * waiting for a callback, and that one for this caller. */
    if (qvrx::beingOptimised(*prob) || prob->run.calls.load() > 0)
        return qvrx::failProblem(prob, QVRX_ERR_ARGUMENT,
                                 "QVRXdestroyprob: the problem is being optimised, changed or used by a call under "
                                 "way; it cannot be destroyed until that returns");
    qvrx::forgetObject(prob);
    delete prob;
    return 0;
}

} /* extern "C" */

namespace qvrx {

ScratchProblem::~ScratchProblem()
{
    if (q_ != nullptr) QVRXdestroyprob(q_);
}

int ScratchProblem::create(const Call &c, const char *what, const qvrx_problem *from, const char *name)
{
    int rc = QVRXcreateprob(&q_);
    if (rc == 0 && from != nullptr) rc = QVRXcopyprob(q_, const_cast<qvrx_problem *>(from), name != nullptr ? name : "");
    return rc == 0 ? 0 : fail(c, what, rc);
}

int ScratchProblem::fail(const Call &c, const char *what, int rc) const
{
    char text[QVRX_MAXMESSAGELENGTH];
    text[0] = '\0';
    if (q_ != nullptr) QVRXgetlasterror(q_, text);
    return c.fail(rc, "%s: %s", what, text);
}

} // namespace qvrx

extern "C" {

int QVRXcopyprob(QVRXprob dst, QVRXprob src, const char *name)
{
    if (src == nullptr) return qvrx::failGlobal(QVRX_ERR_ARGUMENT, "QVRXcopyprob: the source handle is NULL");
    return qvrx::change(dst, "QVRXcopyprob", [&](const qvrx::Call &c) {
        qvrx_problem &d = c.p;
        if (&d == src) return 0;
        std::unique_lock<std::recursive_mutex> whole;
        if (int rc = qvrx::lockForWholeRead(c, *src, whole)) return rc;
        /* Build the copy aside so that a failure leaves dst as it was; dst
         * keeps its own controls, messages and last error. */
        qvrx_problem copy;
        copy.lp = std::make_unique<ClpSimplex>(*src->lp);
        copy.name = name != nullptr && name[0] != '\0' ? std::string(name) : d.name;
        copy.rowType = src->rowType;
        copy.rhs = src->rhs;
        copy.range = src->range;
        copy.colType = src->colType;
        copy.colLimit = src->colLimit;
        copy.indicatorCol = src->indicatorCol;
        copy.indicatorComp = src->indicatorComp;
        copy.objStored = src->objStored;
        copy.objSense = src->objSense;
        copy.objective0 = src->objective0;
        copy.objectives = src->objectives;
        copy.qobj = src->qobj;
        copy.qrows = src->qrows;
        copy.sets = src->sets;
        copy.pwls = src->pwls;
        copy.gencons = src->gencons;
        copy.dirs = src->dirs;
        copy.delayedRows = src->delayedRows;
        copy.modelCuts = src->modelCuts;
        copy.secureRows = src->secureRows;
        copy.secureCols = src->secureCols;
        copy.tunerMethod = src->tunerMethod;
        copy.nl = src->nl;
        copy.rowNames = src->rowNames;
        copy.colNames = src->colNames;
        copy.setNames = src->setNames;
        copy.freshLoad = src->freshLoad;
        copy.lpStatus = src->lpStatus;
        copy.mipStatus = src->mipStatus;
        copy.solveStatus = src->solveStatus;
        copy.solStatus = src->solStatus;
        copy.iterations = src->iterations;
        copy.lpObjective = src->lpObjective;
        copy.mipObjective = src->mipObjective;
        copy.stopStatus = src->stopStatus;
        copy.lpMethod = src->lpMethod;
        copy.unboundedSequence = src->unboundedSequence;
        copy.barrier = src->barrier;
        copy.barrierStatus = src->barrierStatus;
        copy.primalRay = src->primalRay;
        copy.dualRay = src->dualRay;
        copy.raysChecked = src->raysChecked;
        copy.mipX = src->mipX;
        copy.bestBound = src->bestBound;
        copy.nodes = src->nodes;
        copy.mipSols = src->mipSols;
        copy.starts = src->starts;
        copy.controls = std::move(d.controls);
        copy.messages = std::move(d.messages);
        copy.error = std::move(d.error); /* every thread's last failure */
        /* Losing the link would solve a nonlinear copy as a linear one. */
        copy.nonlinear = d.nonlinear;
        d = std::move(copy);
        return 0;
    });
}

int QVRXcopycontrols(QVRXprob dst, QVRXprob src)
{
    if (src == nullptr) return qvrx::failGlobal(QVRX_ERR_ARGUMENT, "QVRXcopycontrols: the source handle is NULL");
    return qvrx::change(dst, "QVRXcopycontrols", [&](const qvrx::Call &c) {
        if (&c.p != src) c.p.controls = src->controls;
        return 0;
    });
}

int QVRXgetlasterror(QVRXprob prob, char *errmsg)
{
    if (prob == nullptr) return qvrx::failGlobal(QVRX_ERR_ARGUMENT, "QVRXgetlasterror: the problem handle is NULL");
    if (errmsg == nullptr) return qvrx::failProblem(prob, QVRX_ERR_ARGUMENT, "QVRXgetlasterror: no buffer");
    qvrx::copyText(prob->error.text(), errmsg, QVRX_MAXMESSAGELENGTH);
    return 0;
}

int QVRXsetprobname(QVRXprob prob, const char *probname)
{
    return qvrx::change(prob, "QVRXsetprobname", [&](const qvrx::Call &c) {
        if (probname == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "no name given");
        c.p.name = probname;
        return 0;
    });
}

int QVRXgetprobname(QVRXprob prob, char *name)
{
    return qvrx::run(prob, "QVRXgetprobname", [&](const qvrx::Call &c) {
        if (name == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "no buffer");
        std::memcpy(name, c.p.name.c_str(), c.p.name.size() + 1);
        return 0;
    });
}

} /* extern "C" */
