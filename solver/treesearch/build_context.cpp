/* build_context.cpp -- the child solver instance of a node (or of a
 * heuristic sub-problem), and the callbacks of its sub-solves that move the
 * task's targeted time stamp with the solver's progress.
 *
 * Moving the target by the number of solver iterations, never by the clock,
 * is what keeps a long node solve from holding the whole search back while
 * leaving the schedule independent of thread speed. */
#include <ClpEventHandler.hpp>
#include <ClpSimplex.hpp>
#include <algorithm>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <vector>

#include "api/zelvio.h"
#include "child/zlvChild.h"
#include "context/zlvMemory.h"
#include "context/zlvTimers.h"
#include "lpsolver/clpBridge.h"
#include "treesearch/subtree_task_nlpbb.h"

namespace zelvio {
namespace {

enum OptionId {
    kAlgorithm = 1003,
    kCgMaxit = 1013,
    kOutlev = 1015,
    kMaxtimeCpu = 1024,
    kBarMaxcrossit = 1039,
    kMaxtimeReal = 1040,
    kBarRefinement = 1079,
    kFtol = 1090,
    kMipDebug = 2013,
    kMipNumthreads = 2048,
    kJsonInfo = 4008
};

int print_to_stdout(const char *text, void *)
{
    std::fputs(text, stdout);
    return 0;
}

MachineGlobalData &machine(BuildContextUserParams &params)
{
    return static_cast<MachineGlobalData &>(*params.global_data);
}

/* Asks the task's scheduler to move the task's target one time stamp on
 * every period-th call (period 0: every call; negative: never). */
void advance(BuildContextUserParams &params, int64_t period)
{
    params.call_counter += 1;
    if (period < 0) return;
    if (period == 0 || params.call_counter % period == 0)
        params.global_data->change_targeted_time_stamp(*params.task, 1);
}

void call_user_newpoint(ZLV_context &main)
{
    if (main.newptCallback == nullptr) return;
    auto *callback = reinterpret_cast<ZV_newpt_callback *>(main.newptCallback);
    callback(&main, nullptr, nullptr, main.newptUserData);
}

MachineGlobalData::TimeStampData &starting_data(BuildContextUserParams &params)
{
    return static_cast<MachineGlobalData::TimeStampData &>(params.global_data->get_starting_time_stamp_data(*params.task));
}

class EventHandler : public ClpEventHandler {
public:
    EventHandler(BuildContextUserParams &params) : params_(&params) {}
    EventHandler(const EventHandler &other) = default;
    int event(Event) override
    {
        treesearch::AbstractMachineGlobalData &global = *params_->global_data;
        if (global.is_stop_requested() || global.is_interrupted()) return 0;
        const MachineGlobalData::TimeStampData &d = starting_data(*params_);
        int64_t q = 0;
        if (d.statistics.lp_solves > 0) q = d.statistics.lp_iterations / d.statistics.lp_solves;
        advance(*params_, 2 * q);
        call_user_newpoint(machine(*params_).get_main_context());
        return -1;
    }
    ClpEventHandler *clone() const override { return new EventHandler(*this); }

private:
    BuildContextUserParams *params_;
};

} // namespace

int newpoint_callback(ZLV_context *, const double *, const double *, void *user_params)
{
    auto &params = *static_cast<BuildContextUserParams *>(user_params);
    treesearch::AbstractMachineGlobalData &global = *params.global_data;
    if (global.is_stop_requested() || global.is_interrupted()) return -504;
    advance(params, starting_data(params).iterations_per_time_stamp);
    call_user_newpoint(machine(params).get_main_context());
    return 0;
}

void install_event_handler(ZLV_context *ctx, int, int, void *user_params)
{
    if (ctx->slqpClpLp == nullptr || ctx->slqpClpLp->model == nullptr) return;
    EventHandler handler(*static_cast<BuildContextUserParams *>(user_params));
    ctx->slqpClpLp->model->passInEventHandler(&handler);
}

ZLV_context *build_context(BuildContextUserParams &user_params, NodeNLPBB *node, void *child_user_data)
{
    MachineGlobalData &global = machine(user_params);
    ZLV_context &main = global.get_main_context();
    const int lp = main.isLP != 0 ? 1 : 0;
    ZLV_context *ctx = newModelContext(print_to_stdout, child_user_data, ZLV_KIND_MIP_NODE);
    if (ctx == nullptr) throw std::bad_alloc();
    try {
        ZLV_context &problem = global.get_problem_source();
        if (node == nullptr || (!node->father && node->context_ == nullptr)) {
            copyProblemToContext(&problem, ctx, 1, lp);
        } else if (node->context_ != nullptr) {
            copyProblemToContext(node->context_, ctx, 1, lp);
        } else {
            std::vector<NodeNLPBB *> chain;
            NodeNLPBB *ancestor = node;
            while (ancestor != nullptr && ancestor->context_ == nullptr) {
                chain.push_back(ancestor);
                ancestor = ancestor->father_node();
            }
            copyProblemToContext(ancestor != nullptr ? ancestor->context_ : &problem, ctx, 1, lp);
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                if ((*it)->decision_) (*it)->decision_->apply(*ctx);
                for (const std::shared_ptr<Cut> &cut : (*it)->cuts_) cut->apply(*ctx);
            }
        }

        /* Everything below indexes the node's arrays by the main problem's
         * variables: a copy that did not take the problem is an error, not a
         * context to solve. */
        if (ctx->app_n != main.app_n || ctx->app_xType == nullptr)
            throw std::runtime_error("Failed to copy the problem into a node context.");
        const int32_t n = ctx->app_n;
        if (ctx->mipVarTypes == nullptr) allocIntArray(ctx, &ctx->mipVarTypes, static_cast<uint64_t>(std::max(n, 1)));
        for (int32_t j = 0; j < n && j < main.app_n; ++j) {
            ctx->app_xType[j] = main.app_xType[j];
            ctx->mipVarTypes[j] = main.app_xType[j];
            if (main.app_xType[j] == 1 || main.app_xType[j] == 2) ZV_set_var_honorbnd(ctx, j, 1);
        }
        ctx->isMipRootNode = 0;
        ctx->isMipNodeSolve = 1;
        ctx->mipNodeFlag = 0;
        if (lp) {
            ZV_set_int_param(ctx, kAlgorithm, main.mip_lpalg);
            ctx->mipNodeFlag = 1;
        } else {
            ZV_set_int_param(ctx, kAlgorithm, main.mip_nodealg);
        }
        /* A node below the root asks for a warm restart of the LP state, so
         * that the re-solves of this context (cut passes, and the children
         * that reuse it) start from the model and basis of the solve before.
         * Its first solve has nothing to restart from and is prepared in
         * full. */
        if (lp && node != nullptr && (node->context_ != nullptr || node->father)) ctx->firstSolveState = 2;
        ZV_set_int_param(ctx, kBarRefinement, 1);
        ZV_set_int_param(ctx, kBarMaxcrossit, lp ? 5 : 1);
        ZV_set_double_param(ctx, kFtol, 1e-8);
        if (main.mipVarTypes == nullptr && (node == nullptr || (!node->father && node->context_ == nullptr))) {
            ZV_set_double_param(ctx, kFtol, 1e-15);
            ZV_set_int_param(ctx, kAlgorithm, main.mip_rootalg);
            ctx->isMipRootNode = 1;
        }
        ZV_set_int_param(ctx, kMipNumthreads, 1);
        ZV_set_int_param(ctx, kCgMaxit, 10);
        ZV_set_int_param(ctx, kOutlev, 0);
        ZV_set_int_param(ctx, kJsonInfo, 0);
        /* A child that runs a search of its own (a sub-MIP heuristic) must
         * not cut off and rewrite the debug files of this search. */
        ZV_set_int_param(ctx, kMipDebug, 0);
        if (main.mip_maxtimereal > 0) {
            const double used = main.timers != nullptr ? elapsedRealTime(main.timers, kMipWallTimerSlot) : 0.0;
            ZV_set_double_param(ctx, kMaxtimeReal, std::max(main.mip_maxtimereal - used, 0.001));
        }
        if (main.mip_maxtimecpu > 0) {
            const double used = main.timers != nullptr ? elapsedCpuTime(main.timers, kMipCpuTimerSlot) : 0.0;
            ZV_set_double_param(ctx, kMaxtimeCpu, std::max(main.mip_maxtimecpu - used, 0.001));
        }
        if (main.isLP == 1 && ctx->algorithm == 3) {
            ctx->clpSolveHook = install_event_handler;
            ctx->clpSolveHookData = &user_params;
            ctx->newptCallback = nullptr;
            ctx->newptUserData = nullptr;
        } else {
            ZV_set_newpt_callback(ctx, newpoint_callback, &user_params);
            ctx->clpSolveHook = nullptr;
            ctx->clpSolveHookData = nullptr;
        }
    } catch (...) {
        ZV_free(&ctx);
        throw;
    }
    return ctx;
}

} // namespace zelvio
