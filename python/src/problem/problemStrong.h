/*
 * problemStrong.h -- the arguments and results strongbranch and
 * strongbranchcb share: bound changes on columns, and one objective value
 * and status per change.
 */
#ifndef QUARVO_PROBLEM_STRONG_H
#define QUARVO_PROBLEM_STRONG_H

#include "../core/coreAllocator.h"
#include "../core/coreParse.h"
#include "problemCall.h"
#include "problemConvert.h"
#include "problemType.h"

struct qo_StrongBranching {
    int64_t n = -1;
    qo_TempArray<int> cols, statuses;
    qo_TempArray<char> types;
    qo_TempArray<double> values, objs;

    /* The bound changes, of one length, and room for their results: 0, or
     * -1 with an exception. */
    int convert(problem_s *p, const char *colname, PyObject *colind, PyObject *bndtype, PyObject *bndval)
    {
        /* Without the columns the results have no length. */
        if (qo_none(colind)) {
            qo_PyErr_MissingArgs(colname, nullptr);
            return -1;
        }
        if (qo_convert(p, &n, colind, cols, QO_COL) != 0 || qo_convert(p, &n, bndtype, types, QO_CHAR) != 0 ||
            qo_convert(p, &n, bndval, values, QO_DOUBLE) != 0)
            return -1;
        const size_t room = static_cast<size_t>(n > 0 ? n : 1);
        if (qo_alloc(objs.cell(), room) != 0 || qo_alloc(statuses.cell(), room) != 0) {
            PyErr_NoMemory();
            return -1;
        }
        return 0;
    }
    int count() const { return static_cast<int>(n > 0 ? n : 0); }
    /* The results into the caller's lists: 0, or -1 with an exception. */
    int fill(problem_s *p, PyObject *objval, PyObject *status)
    {
        return conv_arr2obj(p, count(), objs.get(), objval, QO_DOUBLE) == 0 &&
                       conv_arr2obj(p, count(), statuses.get(), status, QO_INT32) == 0
                   ? 0
                   : -1;
    }
};

#endif
