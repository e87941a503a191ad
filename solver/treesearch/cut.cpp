/* cut.cpp -- construction, violation, dominance and application of cuts. */
#include "treesearch/cut.h"

#include <cmath>
#include <ostream>
#include <stdexcept>
#include <string>

#include "api/zelvio.h"

namespace zelvio {

Cut::Cut(double lower, double upper, int32_t family, const std::vector<int32_t> &variable_indices,
         const std::vector<double> &values)
    : variable_indices(variable_indices), values(values), family_(family), lower_(lower), upper_(upper)
{
    // Inside this body the two vector names mean the parameters, which hide the members of the
    // same name. The members are already copies of them, so checking one pair checks both.
    if (variable_indices.size() != values.size())
        throw std::invalid_argument("In Cut constructor, vector 'variable_indices' is of size " +
                                    std::to_string(variable_indices.size()) + " and vector 'values' is of size " +
                                    std::to_string(values.size()) +
                                    " while they should be of the same size.");
    if (variable_indices.empty()) throw std::invalid_argument("Try to construct an empty cut.");
    normalise();
}

Cut::Cut(ZLV_context &ctx, int32_t constraint_index) : family_(kCutConstraint), lower_(0.0), upper_(0.0)
{
    // The row is read in two steps: the count sizes both vectors, and only then can the second
    // getter write into them. A negative count is taken as zero. Unlike the other constructor,
    // this one accepts an empty row, whose norm is then empty too.
    int count = 0;
    if (ZV_get_jacobian_nnz_one(&ctx, constraint_index, &count) != 0)
        throw std::runtime_error("Failed to create cut (ZV_get_jacobian_nnz_one)");
    const size_t size = count > 0 ? static_cast<size_t>(count) : 0;
    variable_indices.resize(size);
    values.resize(size);
    if (ZV_get_jacobian_values_one(&ctx, constraint_index, variable_indices.data(), values.data()) != 0)
        throw std::runtime_error("Failed to create cut (ZV_get_jacobian_values_one)");
    lower_ = ctx.app_cLoBnds[constraint_index];
    upper_ = ctx.app_cUpBnds[constraint_index];
    normalise();
}

int32_t cut_family_of_type(int32_t type)
{
    // The two numberings agree only in part: type 3 becomes family 5 and type 5 becomes family 3,
    // so a type must go through this switch and never be cast.
    switch (type) {
    case 2: return kCutKnapsackCover;
    case 3: return kCutZeroHalf;
    case 4: return kCutPoolType4;
    case 5: return kCutClique;
    case 6: return kCutMixedIntegerRounding;
    case 7: return kCutLiftAndProject;
    default: return kCutNone;
    }
}

void Cut::normalise()
{
    norm_.assign(values.size(), 0);
    if (values.empty()) return;
    double largest = 0.0;
    for (double v : values) largest = std::fmax(largest, std::fabs(v));
    // The sign of the first entry decides whether the whole row is flipped. Values {-2, 4} have
    // largest magnitude 4 and sign -1, which gives the norm {500000000, -1000000000}; {1, -2}
    // gives the same.
    const double sign = values[0] >= 0.0 ? 1.0 : -1.0;
    for (size_t k = 0; k < values.size(); k++) {
        const double scaled = (values[k] * (sign * 1e9)) / largest;
        /* Only a cut without any non-zero coefficient gets here with no
         * number; its norm is all zeros rather than an undefined
         * conversion. */
        norm_[k] = std::isfinite(scaled) ? static_cast<int64_t>(scaled) : 0;
    }
}

// Works on the unscaled coefficients, so the size of the result depends on the cut's scaling. With
// bounds [1, 3], coefficient 2 and x = 2.5, the activity is 5 and the result -2.
double Cut::violation(const double *x) const
{
    double activity = 0.0;
    for (size_t k = 0; k < values.size(); k++) activity += values[k] * x[variable_indices[k]];
    if (activity < lower_) return lower_ - activity;
    if (activity > upper_) return upper_ - activity;
    return 0.0;
}

void Cut::apply(ZLV_context &ctx) const
{
    // The row must exist first, because ZV_add_con supplies the index that the other three calls
    // use. The stored values and bounds go in, not the norm.
    int index = -1;
    if (ZV_add_con(&ctx, &index) != 0) throw std::runtime_error("Failed to apply cut (ZV_add_con).");
    if (ZV_add_con_linear_struct_one(&ctx, static_cast<int64_t>(values.size()), index, variable_indices.data(),
                                     values.data()) != 0)
        throw std::runtime_error("Failed to apply cut (ZV_add_con_linear_struct_one).");
    if (ZV_set_con_lobnd(&ctx, index, lower_) != 0)
        throw std::runtime_error("Failed to apply cut (ZV_set_con_lobnd).");
    if (ZV_set_con_upbnd(&ctx, index, upper_) != 0)
        throw std::runtime_error("Failed to apply cut (ZV_set_con_upbnd).");
}

bool Cut::dominates(const Cut &other) const
{
    return norm_ == other.norm_ && other.lower_ <= lower_ && upper_ <= other.upper_;
}

std::ostream &operator<<(std::ostream &out, const Cut &cut)
{
    // The last line is left without a newline, so the caller ends it.
    out << "Lower bound " << cut.get_lower() << " Upper bound " << cut.get_upper() << "\n";
    out << "Indices:";
    for (int32_t j : cut.variable_indices) out << " " << j;
    out << "\nValues:";
    for (double v : cut.values) out << " " << v;
    out << "\nNorm:";
    for (int64_t v : cut.get_norm()) out << " " << v;
    return out;
}

} // namespace zelvio
