/* worker_loop.cpp -- the engine of the scheduler: the workers, the end of a
 * task, the passage of the clock and the release of waiting tasks.
 *
 * Why the result does not depend on timing: the clock moves only in a
 * passage; a passage into T waits until every running task targeting T has
 * ended or moved its target, so what a task publishes is complete before
 * anyone can read it; tasks start only at a passage, chosen by the task
 * manager's order, and all tasks of one time stamp start before the next
 * passage, so their positions are fixed too. What timing does decide is the
 * order in which the tasks aiming at one time stamp publish into it, which
 * is why publishing must give the same result in any order. */
#include <algorithm>

#include "treesearch/abstract_machine_global_data.h"

namespace treesearch {

void AbstractMachineGlobalData::run()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        task_manager_ = make_task_manager();
        time_stamp_datas_.emplace(-1, make_time_stamp_data());
        time_stamp_datas_.emplace(0, make_time_stamp_data());
        pass_time_stamp(false);
    }

    /* The thread count of this loop is left to the OpenMP run time: a thread
     * that receives several worker numbers runs them one after the other,
     * and a later one finds the search finished. */
    const int64_t workers = settings_.number_of_threads;
#pragma omp parallel for schedule(static)
    for (int64_t worker = 0; worker < workers; ++worker) run_worker(worker);

    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!stop_requested_) {
            while (time_stamp_datas_.count(current_time_stamp_ + 1) != 0) pass_time_stamp(false);
            log_time_stamp();
        }
    }

    std::exception_ptr failure;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failure = failure_;
    }
    if (!settings_.gantt_base_name.empty()) {
        /* A failed search still leaves its chart, which is what one wants
         * to look at then; the failure outranks a file error. */
        try {
            write_gantt();
        } catch (...) {
            if (!failure) throw;
        }
    }
    if (failure) std::rethrow_exception(failure);
}

void AbstractMachineGlobalData::run_worker(int64_t worker) noexcept
{
    try {
        worker_loop(worker);
    } catch (...) {
        record_failure(std::current_exception());
    }
    /* Wakes one more waiting worker, which finds the same reason to leave and
     * passes it on. */
    condition_variable_.notify_one();
}

void AbstractMachineGlobalData::worker_loop(int64_t worker)
{
    for (;;) {
        AbstractTask *task = nullptr;
        std::unique_lock<std::mutex> lock(mutex_);
        /* A failure of the bookkeeping stops the search before the lock is
         * let go, so that no other worker starts a task in between. */
        try {
            if (is_search_finished()) return;
            condition_variable_.wait(lock, [this] { return has_work_or_stop(); });
            if (stop_requested_ || interrupt_flag.load() == 1) return;
            if (is_search_finished()) return;
            if (current_time_stamp_tasks_.empty()) continue;

            std::unique_ptr<AbstractTask> taken = std::move(current_time_stamp_tasks_.back());
            current_time_stamp_tasks_.pop_back();
            if (!taken) throw std::logic_error("Get 'nullptr' from current_time_stamp_tasks_.");
            if (!taken->get_node()) throw std::logic_error("Get 'nullptr' from task->get_node().");
            const int64_t id = taken->get_node()->id;
            if (running_task_datas_.count(id) != 0)
                throw std::logic_error("'running_task_datas_' already contains id '" + std::to_string(id) + ".");

            auto record = std::make_unique<RunningTaskData>();
            record->starting_time_stamp = current_time_stamp_;
            record->position = next_task_position_;
            record->thread = worker;
            record->start_time = Clock::now();
            record->targeted_time_stamp =
                current_time_stamp_ + (settings_.number_of_threads == 1 ? 1 : taken->get_duration());
            task = taken.get();
            record->task = std::move(taken);
            RunningTaskData &r = *running_task_datas_.emplace(id, std::move(record)).first->second;

            make_time_stamp_datas(r.targeted_time_stamp);
            AbstractTimeStampData &current = get_time_stamp_data(current_time_stamp_);
            current.number_of_running_started_tasks += 1;
            current.number_of_started_tasks += 1;
            get_time_stamp_data(r.targeted_time_stamp).number_of_targeting_tasks += 1;
            next_task_position_ += 1;
            number_of_running_tasks_ += 1;

            if (!settings_.gantt_base_name.empty()) {
                GanttTask row;
                row.task = task->get_string_id();
                row.position = r.position;
                row.start = seconds_since_start(r.start_time);
                row.thread = worker;
                row.time_stamp = r.starting_time_stamp;
                row.node_id = AbstractTask::TaskNode::get_string_id(task->get_node());
                row.father_node_id = AbstractTask::TaskNode::get_string_id(task->get_node()->father);
                gantt_tasks_.push_back(std::move(row));
            }
        } catch (...) {
            stop_requested_ = true;
            throw;
        }
        lock.unlock();
        /* The task boundary: a failing task stops the search but still ends
         * in order, so that its successors and counters stay consistent. */
        try {
            task->run();
        } catch (...) {
            record_failure(std::current_exception());
        }
        finish_task(*task, -1);
    }
}

bool AbstractMachineGlobalData::has_work_or_stop() const
{
    return !current_time_stamp_tasks_.empty() || stop_requested_ || interrupt_flag.load() == 1 ||
           is_search_finished();
}

bool AbstractMachineGlobalData::is_search_finished() const
{
    return not_yet_available_tasks_.empty() && (!task_manager_ || task_manager_->size() == 0) &&
           current_time_stamp_tasks_.empty() && number_of_running_tasks_ == 0 &&
           time_stamp_datas_.count(current_time_stamp_ + 1) == 0;
}

void AbstractMachineGlobalData::make_time_stamp_datas(int64_t last)
{
    for (int64_t t = current_time_stamp_ + 1; t <= last; ++t)
        if (time_stamp_datas_.count(t) == 0) time_stamp_datas_.emplace(t, make_time_stamp_data());
}

void AbstractMachineGlobalData::finish_task(AbstractTask &task, int64_t delta)
{
    std::unique_ptr<AbstractTask> finished;
    bool passed = false;
    std::unique_lock<std::mutex> lock(mutex_);
    try {
        RunningTaskData &r = get_running_task_data(task);
        get_time_stamp_data(r.targeted_time_stamp).number_of_targeting_tasks -= 1;
        if (delta == -1) {
            if (!settings_.gantt_base_name.empty()) {
                GanttTask &row = gantt_tasks_.at(static_cast<size_t>(r.position));
                row.targeted_time_stamp = r.targeted_time_stamp;
                row.end = get_elapsed_seconds();
                row.extra = task.get_extra_info();
            }
            for (AbstractTask *successor : task.successors_) {
                if (!successor) throw std::logic_error("A task successor cannot be 'nullptr'.");
                NotYetAvailableTaskData *waiting = find_waiting_task(successor);
                /* A successor that no longer waits may have run and been
                 * destroyed already: the error names the finished task. */
                if (!waiting) {
                    throw std::invalid_argument("A successor of task with id '" +
                                                std::to_string(r.task->get_node()->id) + "' and string id '" +
                                                task.get_string_id() + "' is not waiting.");
                }
                waiting->number_of_unfinished_predecessors -= 1;
                waiting->starting_time_stamp = std::max(waiting->starting_time_stamp, r.targeted_time_stamp);
            }
            get_time_stamp_data(r.starting_time_stamp).number_of_running_started_tasks -= 1;
            number_of_running_tasks_ -= 1;
            number_of_finished_tasks_ += 1;
            /* Destroyed after the lock is released: the lock is for
             * bookkeeping, and a task may own large data. */
            finished = std::move(r.task);
            running_task_datas_.erase(finished->get_node()->id);
        } else {
            r.targeted_time_stamp += delta;
            make_time_stamp_datas(r.targeted_time_stamp);
            get_time_stamp_data(r.targeted_time_stamp).number_of_targeting_tasks += 1;
        }

        while (current_time_stamp_tasks_.empty()) {
            auto next = time_stamp_datas_.find(current_time_stamp_ + 1);
            if (next == time_stamp_datas_.end() || next->second->number_of_targeting_tasks != 0) break;
            pass_time_stamp(true);
            passed = true;
        }

        if (interrupt_flag.load() == 1 || get_elapsed_seconds() > settings_.time_limit) {
            stop_requested_ = true;
        } else if (!stop_requested_ && passed) {
            log_time_stamp();
            for (auto it = time_stamp_datas_.begin(); it != time_stamp_datas_.end();) {
                if (it->first < current_time_stamp_ && it->second->number_of_running_started_tasks == 0)
                    it = time_stamp_datas_.erase(it);
                else
                    ++it;
            }
        }
    } catch (...) {
        stop_requested_ = true;
        throw;
    }
    lock.unlock();
    if (passed) condition_variable_.notify_all();
}

AbstractMachineGlobalData::NotYetAvailableTaskData *
AbstractMachineGlobalData::find_waiting_task(const AbstractTask *task)
{
    /* By identity, never through the pointer. Successor lists are short and
     * rare (a collector waiting for its evaluations). */
    for (auto &entry : not_yet_available_tasks_)
        if (entry.second->task.get() == task) return entry.second.get();
    return nullptr;
}

void AbstractMachineGlobalData::pass_time_stamp(bool record_change)
{
    transfer_time_stamp_data();
    merge_time_stamp_data();
    current_time_stamp_ += 1;
    release_available_tasks();
    if (record_change && !settings_.gantt_base_name.empty())
        time_stamp_changes_.emplace_back(current_time_stamp_, get_elapsed_seconds());
}

void AbstractMachineGlobalData::release_available_tasks()
{
    std::vector<std::pair<int64_t, std::unique_ptr<AbstractTask>>> released;
    for (auto it = not_yet_available_tasks_.begin(); it != not_yet_available_tasks_.end();) {
        NotYetAvailableTaskData &waiting = *it->second;
        if (waiting.number_of_unfinished_predecessors == 0 && waiting.starting_time_stamp <= current_time_stamp_) {
            released.emplace_back(it->first, std::move(waiting.task));
            it = not_yet_available_tasks_.erase(it);
        } else {
            ++it;
        }
    }
    /* The hash map's order changes from run to run; the task id does not,
     * so managers whose push depends on the order of calls stay
     * reproducible. */
    std::sort(released.begin(), released.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    for (auto &entry : released) task_manager_->push(std::move(entry.second));

    const auto cap = static_cast<size_t>(std::max<int64_t>(settings_.number_of_tasks_per_time_stamp, 0));
    while (current_time_stamp_tasks_.size() < cap && task_manager_->size() >= 1) {
        std::unique_ptr<AbstractTask> task = task_manager_->pop();
        if (!task) break;
        current_time_stamp_tasks_.push_back(std::move(task));
    }
    /* Workers take from the back: they start the tasks in the order the
     * manager gave them. */
    std::reverse(current_time_stamp_tasks_.begin(), current_time_stamp_tasks_.end());
}

} // namespace treesearch
