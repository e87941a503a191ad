/*
 * nlModel.h -- a problem with nonlinear coefficients seen as a smooth
 * program: min sense * objective(x) over lb <= x <= ub and
 * lo <= r(x) <= up, where r holds each row's linear, quadratic and
 * nonlinear parts. Values at a point (nonlinear/nlModel.cpp); the
 * gradient and Jacobian the linearisation needs and the Hessian of the
 * Lagrangian, from the formulas' tapes (nonlinear/nlModelDerivatives.cpp);
 * the runs of the local solvers on it and the search of a problem with
 * integer columns.
 */
#ifndef QVRX_NL_MODEL_H
#define QVRX_NL_MODEL_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "nonlinear/nlProblem.h"

namespace qvrx {

/* Values of the model at one point. */
struct NlpPoint {
    std::vector<double> x;
    double f = 0.0;            /* objective in the minimised sense */
    std::vector<double> r;     /* row activities */
    double violation = 0.0;    /* weighted sum of row violations */
    double maxViolation = 0.0; /* largest single violation (unweighted) */
};

/* A sparse Jacobian: per row, column -> value. */
using Jacobian = std::vector<std::map<int, double>>;

/* The places of the lower triangle (row >= col) of the Hessian of the
 * Lagrangian that can hold a nonzero, the same at every point: the pairs
 * of columns that meet in a quadratic term or inside one term of a
 * formula, and a formula's columns with the column it multiplies. */
struct HessianPattern {
    std::vector<int> row, col;
};

class NlpModel {
public:
    NlpModel(qvrx_problem &p, qslp_problem &slp);
    int cols() const { return n_; }
    int rows() const { return m_; }
    double sense() const { return sense_; }
    double lower(int j) const { return lb_[static_cast<size_t>(j)]; }
    double upper(int j) const { return ub_[static_cast<size_t>(j)]; }
    double rowLower(int i) const { return lo_[static_cast<size_t>(i)]; }
    double rowUpper(int i) const { return up_[static_cast<size_t>(i)]; }
    double weight(int i) const { return w_[static_cast<size_t>(i)]; }
    /* Narrows column j to [lo, up] (a node of the search). */
    void setBounds(int j, double lo, double up)
    {
        lb_[static_cast<size_t>(j)] = lo;
        ub_[static_cast<size_t>(j)] = up;
    }
    /* The columns that enter nonlinearly (formulas, their multipliers,
     * quadratic terms) together with the declared nonlinear variables. */
    const std::vector<int> &nonlinearCols() const { return nlCols_; }
    /* Whether the problem still has the rows, columns and coefficients the
     * model was made of: a callback may change it during the optimisation,
     * and every size here is the model's. */
    bool unchanged() const;
    static constexpr const char *kChanged = "the problem changed while it was being optimised";
    /* Evaluates at pt.x; false with the reason when a formula fails.
     * With deltas, user functions that give derivatives are asked for them. */
    bool evaluate(NlpPoint &pt, bool deltas, std::string &why) const;
    /* The same with the formulas' values at pt.x given, one per nonlinear
     * coefficient in the problem's order; false when the objective or a
     * row is not finite there. */
    bool evaluateWith(NlpPoint &pt, const std::vector<double> &values) const;
    /* The gradient of the minimised objective and the row Jacobian at pt:
     * the formulas' tapes, user functions giving their own derivatives
     * where they can; central differences stand in for a formula only
     * where its tape's derivative is not finite. */
    bool linearise(const NlpPoint &pt, std::vector<double> &g, Jacobian &jac, std::string &why) const;
    /* The pattern of hessian()'s values, made on first use; NULL when the
     * formulas do not compile, or when it would hold more than
     * kMaxHessianEntries places. */
    const HessianPattern *hessianPattern() const;
    static constexpr size_t kMaxHessianEntries = 4000000;
    /* The Hessian of the Lagrangian sense * objective - sum_i y_i r_i at
     * pt, one value per place of hessianPattern(): exact from the tapes;
     * for a formula whose tape has no exact second derivatives (a user
     * function, a broken line whose points move), central differences of
     * its exact gradient. Rows with y_i = 0 add nothing. False with the
     * reason (no pattern, or a formula that cannot be differentiated). */
    bool hessian(const NlpPoint &pt, const std::vector<double> &y, std::vector<double> &values, std::string &why) const;
    /* The row violations at pt (weighted sum and largest). */
    void violations(NlpPoint &pt) const;

private:
    bool formula(size_t k, const double x[], bool deltas, double &value, std::string &why) const;
    /* Fires the evaluation-error event of coefficient k (a nonzero result
     * stops a running optimisation). */
    void refuseCoefficient(size_t k) const;
    /* The tapes and the Hessian's places (nonlinear/nlModelDerivatives.cpp),
     * made on first use: a model that only evaluates needs neither. */
    struct Derivatives;
    bool prepare(std::string &why) const;
    mutable std::shared_ptr<Derivatives> derivs_;
    qvrx_problem &p_;
    qslp_problem &slp_;
    int n_, m_;
    double sense_;
    std::vector<double> lb_, ub_, lo_, up_, w_;
    /* Per coefficient k the columns its formula reads, ascending, in
     * reads_[readsFrom_[k] .. readsFrom_[k + 1]): one array for all, as a
     * model has thousands of small formulas. */
    std::vector<int> reads_;
    std::vector<size_t> readsFrom_;
    std::vector<int> nlCols_;
};

/* The result of a run that ends at pt, evaluated, with status: the point,
 * its objective as stated, its slacks (right-hand side less activity) and
 * largest violation. The multipliers are the local solver's to set. */
void resultAt(const qvrx_problem &p, const NlpPoint &pt, int status, NlResult &out);

/* Column bounds of one run in place of the problem's (a node of the search). */
struct ColumnBounds {
    std::vector<double> lower, upper;
};

/* One run of the successive linear programming from x0 (nonlinear/nlSlp.cpp),
 * within bounds (NULL: the problem's own); its iterations are added to
 * iterations. Nonzero: a failure, with the nonlinear error set. */
int runSlp(qvrx_problem &p, qslp_problem &slp, std::vector<double> x0, const ColumnBounds *bounds, NlResult &out,
           int &iterations);

struct ZelvioApi;
/* The same run on libzelvio1310 (nonlinear/nlZelvioBridge.cpp). */
int runZelvio(qvrx_problem &p, qslp_problem &slp, const ZelvioApi &zv, std::vector<double> x0,
              const ColumnBounds *bounds, NlResult &out, int &iterations);
/* One run of the local solver that zlv_solver picks: libzelvio1310, or
 * the successive linear programming when it is asked for or when the
 * library cannot be loaded (said once per optimisation;
 * nonlinear/nlLocal.cpp). */
int runLocal(qvrx_problem &p, qslp_problem &slp, std::vector<double> x0, const ColumnBounds *bounds, NlResult &out,
             int &iterations);

/* Constructs the nonlinear problem unless it is constructed: the construct
 * callback, then the state bit. A nonzero callback result refuses it
 * (nonlinear/nlActions.cpp). */
int constructNonlinear(QSLPprob slp, const char *fn);

/* The search of a problem with integer columns (nonlinear/nlTree.cpp). */
bool hasIntegerColumns(const qvrx_problem &p);
/* 0, or the failure for what the nonlinear optimisation does not solve. */
int checkNonlinearEntities(const qvrx_problem &p, qslp_problem &slp);
int searchNonlinearTree(qvrx_problem &p, qslp_problem &slp, const std::vector<double> &x0, NlResult &best,
                        int &iterations);

} // namespace qvrx

#endif /* QVRX_NL_MODEL_H */
