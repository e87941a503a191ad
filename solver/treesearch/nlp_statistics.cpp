/* nlp_statistics.cpp -- statistics of child solves and their totals. */
#include "treesearch/nlp_statistics.h"

#include <stdexcept>
#include <string>

#include "api/zelvio.h"
#include "context/zlvTimers.h"

namespace zelvio {
namespace {

/* Wall slots of the evaluation times. */
constexpr int kFcSlot = 2;
constexpr int kGaSlot = 3;
constexpr int kHSlot = 4;
constexpr int kEvalTotalSlot = 5;

// Turns a nonzero return code into an exception that names the getter, so a failed query stops the
// construction of the record.
void check(int rc, const char *getter)
{
    if (rc != 0)
        throw std::runtime_error(std::string("Error in ZelvioNlpStatistics; function: '") + getter + "'; nRC: '" +
                                 std::to_string(rc) + "'.'");
}

// Without a timer block the time counts as zero, which also sends the constructor to its fallback
// for the solve time.
double accumulated(const ZLV_context &kc, int slot)
{
    return kc.timers == nullptr ? 0.0 : static_cast<double>(kc.timers->wallTotal[slot]);
}

// The getter fills a plain int, which is widened to 64 bits so that totals over many solves have
// room to grow.
int64_t count(ZLV_context &kc, int (*getter)(ZLV_context *, int *), const char *name)
{
    int value = 0;
    check(getter(&kc, &value), name);
    return value;
}

} // namespace

ZelvioNlpStatistics::ZelvioNlpStatistics(ZLV_context &kc)
{
    // The sub-solve timer takes precedence; the general solve time is queried only when that slot
    // holds nothing positive.
    const double sub_solve_time = accumulated(kc, kSubSolveTimerSlot);
    if (sub_solve_time > 0.0) {
        solve_time = sub_solve_time;
    } else {
        double seconds = 0.0;
        check(ZV_get_solve_time_real(&kc, &seconds), "ZV_get_solve_time_real");
        solve_time += seconds;
    }
    // Exactly one of the two solve counters rises by one. A linear problem solved by an algorithm
    // other than 3 is counted with the nonlinear solves.
    if (kc.isLP == 1 && kc.algorithmInUse == 3) {
        /* The active set counts the simplex iterations of its LP solves. */
        lp_iterations += kc.slqp.numLpIters;
        lp_solves += 1;
    } else {
        int iterations = 0;
        // The return code is not checked here, unlike for the evaluation counts; the variable
        // starts at zero for that reading.
        ZV_get_number_iters(&kc, &iterations);
        nlp_iterations += iterations;
        nlp_solves += 1;
    }
    fc_evals += count(kc, ZV_get_number_FC_evals, "ZV_get_number_FC_evals");
    fc_time += accumulated(kc, kFcSlot);
    ga_evals += count(kc, ZV_get_number_GA_evals, "ZV_get_number_GA_evals");
    ga_time += accumulated(kc, kGaSlot);
    h_evals += count(kc, ZV_get_number_H_evals, "ZV_get_number_H_evals");
    h_time += accumulated(kc, kHSlot);
    hv_evals += count(kc, ZV_get_number_HV_evals, "ZV_get_number_HV_evals");
}

// Adds field by field. The times are floating-point sums, so their last digits can depend on the
// order in which records are added.
ZelvioNlpStatistics &ZelvioNlpStatistics::operator+=(const ZelvioNlpStatistics &other)
{
    nlp_solves += other.nlp_solves;
    nlp_iterations += other.nlp_iterations;
    lp_solves += other.lp_solves;
    lp_iterations += other.lp_iterations;
    solve_time += other.solve_time;
    fc_evals += other.fc_evals;
    fc_time += other.fc_time;
    ga_evals += other.ga_evals;
    ga_time += other.ga_time;
    h_evals += other.h_evals;
    h_time += other.h_time;
    hv_evals += other.hv_evals;
    return *this;
}

// Overwrites the context's counters instead of adding to them, so this object must already hold
// the full totals. The 64-bit counts are narrowed to 32 bits.
void ZelvioNlpStatistics::copy_to_context(ZLV_context &ctx) const
{
    ctx.mipNumSolves = static_cast<int32_t>(nlp_solves);
    ctx.numIters = static_cast<int32_t>(nlp_iterations);
    ctx.lpNumSolves = static_cast<int32_t>(lp_solves);
    ctx.lpNumIters = static_cast<int32_t>(lp_iterations);
    ctx.numFCevals = static_cast<int32_t>(fc_evals);
    ctx.numGAevals = static_cast<int32_t>(ga_evals);
    ctx.numHevals = static_cast<int32_t>(h_evals);
    ctx.numHVevals = static_cast<int32_t>(hv_evals);
    // This field receives the sum of the four evaluation counts: 10, 5, 3 and 2 give 20.
    ctx.numMinorIters = static_cast<int32_t>(fc_evals + ga_evals + h_evals + hv_evals);
    if (ctx.timers == nullptr) return;
    float *total = ctx.timers->wallTotal;
    total[kSubSolveTimerSlot] = static_cast<float>(solve_time);
    total[kFcSlot] = static_cast<float>(fc_time);
    total[kGaSlot] = static_cast<float>(ga_time);
    total[kHSlot] = static_cast<float>(h_time);
    // The total is summed in double precision and narrowed once. Hessian-vector products have a
    // count but no separate time to add.
    total[kEvalTotalSlot] = static_cast<float>(fc_time + ga_time + h_time);
}

} // namespace zelvio
