/* treesearch_test_support.cpp -- helpers of the tree-search tests. */
#include "treesearch_test_support.h"

namespace treesearch_test {

// Supplies the scheduler hooks, scripted tasks and recorders with which tests drive a run and look
// at it afterwards. Task bodies write to a Journal and signal through an Event, each guarded by
// its own mutex. timeline() reads the scheduler's rows without a lock, so call it once run() has
// returned.
AbstractMachineGlobalData::Settings TestScheduler::settings(int64_t threads, int64_t tasks_per_time_stamp,
                                                            const std::string &gantt, double time_limit)
{
    Settings s;
    s.number_of_threads = threads;
    s.number_of_tasks_per_time_stamp = tasks_per_time_stamp;
    s.gantt_base_name = gantt;
    s.time_limit = time_limit;
    return s;
}

void TestScheduler::log_time_stamp()
{
    // Counted even when the trace is silent, so tests can check the number of calls without
    // output.
    log_calls_ += 1;
    if (trace_) AbstractMachineGlobalData::log_time_stamp();
}

AbstractMachineGlobalData::AbstractTimeStampData &TestScheduler::make_record(int64_t time_stamp)
{
    // The lookup creates a missing slot; an existing record of that time stamp is replaced.
    auto &slot = time_stamp_datas_[time_stamp];
    slot = make_time_stamp_data();
    return *slot;
}

std::unique_ptr<ScriptedTask> scripted(AbstractMachineGlobalData &global_data, int64_t duration,
                                       ScriptedTask::Body body)
{
    return std::make_unique<ScriptedTask>(global_data, duration, std::move(body));
}

void Journal::add(const std::string &entry)
{
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(entry);
}

std::vector<std::string> Journal::entries() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy made under the lock, so the caller may sort it freely.
    return entries_;
}

bool Journal::contains(const std::string &entry) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string &e : entries_)
        if (e == entry) return true;
    return false;
}

void Event::set()
{
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
    condition_.notify_all();
}

bool Event::wait()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate handles a set() that came before the wait as well as spurious wake-ups; false
    // means set_ was still unset after 60 seconds.
    return condition_.wait_for(lock, std::chrono::seconds(60), [this] { return set_; });
}

std::vector<std::string> timeline(const TestScheduler &scheduler)
{
    std::vector<std::string> lines;
    for (const auto &row : scheduler.rows())
        lines.push_back(row.task + ";" + std::to_string(row.time_stamp) + ";" +
                        std::to_string(row.targeted_time_stamp));
    return lines;
}

} // namespace treesearch_test
