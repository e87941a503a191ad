/*
 * qvrxMipState.h -- what a problem keeps for its MIP search and what the
 * search's callbacks hand it: solutions for the next search, cuts (the
 * pool and the node's own), stored bounds and branching objects with
 * their branches. Plain data, held by the problem record
 * (problem/qvrxProblem.h, its events); mip/ works on it.
 */
#ifndef QVRX_MIP_STATE_H
#define QVRX_MIP_STATE_H

#include <string>
#include <vector>

#include "core/qvrxCore.h"

namespace qvrx {

/* A solution given to the branch and bound: values of some columns. */
struct StartSolution {
    std::string name;
    std::vector<int> cols;
    std::vector<double> values;
};

/* Bounds that QVRXstorebounds keeps for QVRXsetbranchbounds. */
struct StoredBounds {
    std::vector<int> cols;
    std::vector<char> types;
    std::vector<double> values;
};

} // namespace qvrx

/* A cut of the pool; node-only cuts (QVRXaddcuts64) are not in the pool but
 * live as long as it. */
struct qvrx_cut {
    int type = 0;
    char rowtype = 'L';
    double rhs = 0.0;
    std::vector<int> cols;
    std::vector<double> coefs;
    bool inPool = true;
};

/* One branch: bounds ('L', 'U', 'B'), rows in compressed form, cuts. */
struct qvrx_branch {
    std::vector<char> btype;
    std::vector<int> bcol;
    std::vector<double> bval;
    std::vector<char> rtype;
    std::vector<double> rhs;
    std::vector<int> rstart{0};
    std::vector<int> rcol;
    std::vector<double> rcoef;
    std::vector<QVRXcut> cuts;
};

struct qvrx_branchobj {
    QVRXprob prob = nullptr;
    int isOriginal = 1;
    int id = -1;          /* the node of the library's own object, -1 for one made by QVRX_bo_create */
    int preferred = -1;
    std::vector<qvrx_branch> branches;
    qvrx::ErrorRecord error;
};

#endif /* QVRX_MIP_STATE_H */
