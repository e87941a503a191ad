/* cut.h -- one linear inequality of the NLP branch and bound,
 *   lower <= sum values[k] * x[variable_indices[k]] <= upper,
 * over the variables of the user's problem.
 *
 * Cuts come from the separation of the mixed-integer code and from the root
 * rows of the linear-constraint store. Nodes keep the cuts added to their
 * problems so that a descendant's context can be rebuilt, so a cut is shared
 * and never changed after construction.
 *
 * Every cut computes its normalised coefficients once: the coefficients
 * scaled to a largest magnitude of 1e9 with a non-negative first entry,
 * truncated to integers. Two cuts whose coefficients differ by a positive or
 * negative factor (to nine digits) thus have equal norms, which is what the
 * node cut pool compares to find dominated cuts. The bounds are not scaled
 * with them. */
#ifndef TREESEARCH_CUT_H
#define TREESEARCH_CUT_H

#include <cstdint>
#include <iosfwd>
#include <vector>

#include "context/zlvContext.h"

namespace zelvio {

/* Family codes. */
enum CutFamily : int32_t {
    kCutConstraint = 0,
    kCutOther = 1,
    kCutKnapsackCover = 2,
    kCutClique = 3,
    kCutMixedIntegerRounding = 4,
    kCutZeroHalf = 5,
    kCutPoolType4 = 6,
    kCutLiftAndProject = 7,
    kCutNone = 8
};

/* The family of a cut of the mixed-integer code's cut type (2 to 7, as the
 * separation pool and the linear-constraint store write them); kCutNone for
 * any other type. */
int32_t cut_family_of_type(int32_t type);

class Cut {
public:
    /* Throws std::invalid_argument for vectors of different lengths or
     * empty ones. */
    Cut(double lower, double upper, int32_t family, const std::vector<int32_t> &variable_indices,
        const std::vector<double> &values);
    /* The constraint constraint_index of ctx as a cut of family 0 (its
     * Jacobian row and bounds); throws std::runtime_error when a getter
     * refuses. */
    Cut(ZLV_context &ctx, int32_t constraint_index);

    /* At the full primal point x: lower - a (> 0) below the lower bound,
     * upper - a (< 0) above the upper bound, else 0. */
    double violation(const double *x) const;
    /* Adds the cut to ctx as a new linear constraint; throws
     * std::runtime_error naming the refused call. The constraints added
     * before a failure stay. */
    void apply(ZLV_context &ctx) const;
    /* Equal norms and bounds at least as tight as other's, compared as
     * stored. */
    bool dominates(const Cut &other) const;

    int32_t get_family() const { return family_; }
    double get_lower() const { return lower_; }
    double get_upper() const { return upper_; }
    const std::vector<int64_t> &get_norm() const { return norm_; }

    std::vector<int32_t> variable_indices;
    std::vector<double> values;

private:
    void normalise();

    int32_t family_;
    double lower_;
    double upper_;
    std::vector<int64_t> norm_;
};

std::ostream &operator<<(std::ostream &out, const Cut &cut);

} // namespace zelvio

#endif /* TREESEARCH_CUT_H */
