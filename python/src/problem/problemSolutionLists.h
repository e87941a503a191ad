/*
 * problemSolutionLists.h -- the four lists of a solution (x, slack, duals,
 * djs) that the solution methods fill in place.
 */
#ifndef QUARVO_PROBLEM_SOLUTION_LISTS_H
#define QUARVO_PROBLEM_SOLUTION_LISTS_H

#include "../core/coreAllocator.h"
#include "problemConvert.h"
#include "problemType.h"

inline const char *const kSolKeywords[] = {"x", "slack", "duals", "djs", nullptr};
inline const char *const kSolLegacy[] = {"x", "slack", "dual", "dj", nullptr};

/* The four vectors of a solution: x and djs per column, slack and duals
 * per row. A list left out gets no array; None gets one, filled and
 * dropped. */
struct SolutionLists {
    PyObject *list[4] = {nullptr, nullptr, nullptr, nullptr};
    qo_TempArray<double> array[4];

    bool allocate(int64_t rows, int64_t cols)
    {
        for (int k = 0; k < 4; ++k) {
            const int64_t n = k == 0 || k == 3 ? cols : rows;
            if (list[k] != nullptr && qo_alloc(array[k].cell(), static_cast<size_t>(n > 0 ? n : 1)) != 0) {
                PyErr_NoMemory();
                return false;
            }
        }
        return true;
    }
    bool fill(problem_s *p, int64_t rows, int64_t cols)
    {
        for (int k = 0; k < 4; ++k)
            if (conv_arr2obj(p, k == 0 || k == 3 ? cols : rows, array[k].get(), list[k], QO_DOUBLE) != 0) return false;
        return true;
    }
};

#endif
