/* treesearch_test_support.h -- small tasks and a scheduler with windows into
 * its state, shared by the tree-search tests. */
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "treesearch/abstract_machine_global_data.h"

namespace treesearch_test {

using treesearch::AbstractMachineGlobalData;
using treesearch::AbstractTask;

/* A scheduler whose trace is silent unless asked for, and whose fields tests
 * may read. */
class TestScheduler : public AbstractMachineGlobalData {
public:
    explicit TestScheduler(const Settings &settings, bool trace = false)
        : AbstractMachineGlobalData(settings), trace_(trace) {}

    static Settings settings(int64_t threads, int64_t tasks_per_time_stamp = 8, const std::string &gantt = "",
                             double time_limit = std::numeric_limits<double>::infinity());

    void log_time_stamp() override;
    void request_stop() { stop_requested_ = true; }
    /* Makes the record of a time stamp outside a run. */
    AbstractTimeStampData &make_record(int64_t time_stamp);

    const std::vector<GanttTask> &rows() const { return gantt_tasks_; }
    const std::vector<std::pair<int64_t, double>> &time_stamp_changes() const { return time_stamp_changes_; }
    int64_t current_time_stamp() const { return current_time_stamp_; }
    int64_t finished_tasks() const { return number_of_finished_tasks_; }
    size_t records() const { return time_stamp_datas_.size(); }
    int64_t log_calls() const { return log_calls_; }

private:
    bool trace_;
    int64_t log_calls_ = 0;
};

/* A task whose body and properties are given by the test. */
class ScriptedTask : public AbstractTask {
public:
    using Body = std::function<void(ScriptedTask &)>;

    ScriptedTask(AbstractMachineGlobalData &global_data, int64_t duration, Body body = nullptr)
        : AbstractTask(global_data), duration(duration), body(std::move(body)) {}

    int64_t get_duration() const override { return duration; }
    std::vector<double> get_priority() const override { return priority; }
    std::string get_extra_info() const override { return extra; }
    void run() override { if (body) body(*this); }
    /* For ordering tests that build genealogies by hand. */
    void set_node(std::shared_ptr<TaskNode> node) { node_ = std::move(node); }

    int64_t duration;
    Body body;
    std::vector<double> priority;
    std::string extra;
};

std::unique_ptr<ScriptedTask> scripted(AbstractMachineGlobalData &global_data, int64_t duration,
                                       ScriptedTask::Body body = nullptr);

/* What task bodies saw, written from several workers. */
class Journal {
public:
    void add(const std::string &entry);
    std::vector<std::string> entries() const;
    bool contains(const std::string &entry) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

/* A one-shot event between tasks on different workers. wait() gives up
 * after a long while so that a scheduler that serialises what it should
 * overlap fails the test instead of hanging it. */
class Event {
public:
    void set();
    bool wait();

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool set_ = false;
};

/* Gantt rows as "TASK;TIME_STAMP;TARGETED_TIME_STAMP", in start order. */
std::vector<std::string> timeline(const TestScheduler &scheduler);

} // namespace treesearch_test
