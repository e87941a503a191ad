/*
 * qvrxStoreState.h -- the store's records of a problem's parts that Clp
 * has no place for: further objectives, special ordered sets, quadratic
 * maps, piecewise-linear and general constraints, branching directives and
 * the nonlinear coefficients and variables. Plain data, held by value in
 * the problem record (problem/qvrxProblem.h); the store's functions
 * (store/qvrxStore.h) keep them in step with the rows and columns.
 */
#ifndef QVRX_STORE_STATE_H
#define QVRX_STORE_STATE_H

#include <map>
#include <utility>
#include <vector>

#include "state/qvrxQuadMatrix.h"

namespace qvrx {

struct Objective {
    std::vector<double> coef; /* objectives 1..: per column (objective 0 is in Clp) */
    int priority = 0;
    double weight = 1.0;
    double abstol = 0.0;
    double reltol = 0.0;
    double rhs = 0.0; /* the constant (objective 0 keeps it as the stored column -1) */
};

struct SosSet {
    char type = '1';
    std::vector<int> cols;
    std::vector<double> refs;
};

/* Upper triangle (i <= j) of a symmetric matrix. */
using QuadMap = QuadMatrix;

/* One nonlinear coefficient: factor * formula (parsed tokens, the end
 * token included) in row, multiplying column col (-1: standing alone). */
struct NlCoef {
    int row = 0;
    int col = -1;
    double factor = 1.0;
    std::vector<int> types;
    std::vector<double> values;
};

/* What the nonlinear component records about a column it treats as its
 * own variable. */
struct NlVar {
    int detrow = -1;
    double initstepbound = 0.0, stepbound = 0.0, penalty = 0.0, damp = 0.0, initvalue = 0.0, value = 0.0;
    int tolset = 0, history = 0, converged = 0, vartype = 0;
    int seqnum = 0, deltatype = 0, cascadeLimit = 0;
    double deltavalue = 0.0;
};

/* The nonlinear part of a problem, kept in step with its rows and columns. */
struct NonlinearStore {
    std::vector<NlCoef> coefs;     /* in the order added */
    std::vector<int> rowStatus;    /* per row */
    std::map<int, NlVar> vars;     /* column -> its record */
    std::vector<double> rowWeight; /* per row: the penalty weight of its errors, 0 for the default */
    std::map<std::pair<int, int>, double> dfs; /* (column, row) -> distribution factor */
};

/* A branching directive of one column. */
struct Directive {
    int col = 0;
    int priority = 0;
    char dir = 'N'; /* U up, D down, N none */
    double up = 0.0, down = 0.0; /* pseudo costs */
};

/* A piecewise-linear constraint: res follows col along (x, y). */
struct PwlCons {
    int col = 0, res = 0;
    std::vector<double> x, y;
};

/* A general constraint: res is the QVRX_GENCONS_ kind of cols and vals. */
struct GenCons {
    int type = 0;
    int res = 0;
    std::vector<int> cols;
    std::vector<double> vals;
};

} // namespace qvrx

#endif /* QVRX_STORE_STATE_H */
