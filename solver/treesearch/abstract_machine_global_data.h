/* abstract_machine_global_data.h -- the scheduler and shared state of one
 * parallel tree search.
 *
 * Tasks are timed in logical time stamps. A task that starts while the clock
 * shows s reads the data of s and publishes into the data of s + its
 * duration; the clock passes into a time stamp only when every task aiming
 * at it has ended, and new tasks start only at such a passage, chosen by the
 * task manager's order. What a task sees and when its results become visible
 * therefore depend on time stamps only, never on the speed of threads, and a
 * search with a given thread count gives the same result on every run.
 *
 * One mutex guards all scheduler state. Task bodies run with it released and
 * reach shared state only through the operations for a running task below.
 * The virtual slots make_time_stamp_data, merge_time_stamp_data,
 * log_time_stamp, transfer_time_stamp_data and release_available_tasks run
 * with the mutex held (or while no worker runs) and must not call operations
 * that take it.
 *
 * An exception that escapes a task or a worker does not leave the worker: it
 * is recorded, the search is stopped, and run() rethrows the first one on the
 * caller's thread once the workers are done (failure_status() maps it to a
 * return code). The first interrupt signal during the life of a scheduler
 * stops the search; a second one ends the process. */
#ifndef TREESEARCH_ABSTRACT_MACHINE_GLOBAL_DATA_H
#define TREESEARCH_ABSTRACT_MACHINE_GLOBAL_DATA_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "treesearch/solution_pool.h"
#include "treesearch/task.h"
#include "treesearch/task_manager.h"

namespace treesearch {

/* The return code for a failure that ended a search: the status of an
 * internal failure of the library, -503 for exhausted memory, -600 for
 * anything else; 0 for no failure. */
int failure_status(const std::exception_ptr &failure);

class AbstractMachineGlobalData {
public:
    using Clock = std::chrono::steady_clock;

    struct Settings {
        int64_t number_of_tasks_per_time_stamp = 8;
        double time_limit = std::numeric_limits<double>::infinity(); /* seconds */
        int64_t number_of_threads = 1;
        std::string gantt_base_name; /* empty: no Gantt data */
    };

    /* The data of one time stamp: tasks publish into the record of their
     * targeted time stamp; a passage adds each record into the next one, so a
     * record holds the totals of everything visible at its time stamp. */
    class AbstractTimeStampData {
    public:
        explicit AbstractTimeStampData(AbstractMachineGlobalData &global_data);
        virtual ~AbstractTimeStampData();

        std::unique_ptr<SolutionPool> solution_pool;
        int64_t number_of_processed_nodes = 0;
        int64_t number_of_created_nodes = 0;
        int64_t max_depth = 0;
        double node_processing_time = 0.0;
        /* Bookkeeping of the passage; tasks leave them alone. */
        int64_t number_of_running_started_tasks = 0;
        int64_t number_of_targeting_tasks = 0;
        int64_t number_of_started_tasks = 0;
    };

    struct RunningTaskData {
        std::unique_ptr<AbstractTask> task;
        int64_t starting_time_stamp = 0;
        int64_t targeted_time_stamp = 0;
        int64_t position = 0;
        int64_t thread = 0;
        Clock::time_point start_time;
    };

    struct NotYetAvailableTaskData {
        std::unique_ptr<AbstractTask> task;
        int64_t starting_time_stamp = 0;
        int64_t number_of_unfinished_predecessors = 0;
    };

    /* One row of the Gantt file per started task. */
    struct GanttTask {
        std::string task;
        int64_t position = 0;
        double start = 0.0;
        double end = 0.0;
        int64_t thread = 0;
        int64_t time_stamp = 0;
        int64_t targeted_time_stamp = 0;
        std::string node_id;
        std::string father_node_id;
        std::string extra;
    };

    /* 1 after an interrupt, shared by every search that runs at the time
     * (nested ones included), so a second interrupt during them ends the
     * process. Cleared when a search starts while none runs: one interrupt
     * must not stop every later search of a long-lived host. */
    static std::atomic<int> interrupt_flag;
    static void handle_interrupt_signal(int signal_number);

    /* Installs the interrupt handler; the destructor puts the previous one
     * back. */
    explicit AbstractMachineGlobalData(const Settings &settings);
    AbstractMachineGlobalData(const AbstractMachineGlobalData &) = delete;
    AbstractMachineGlobalData &operator=(const AbstractMachineGlobalData &) = delete;

    virtual std::unique_ptr<AbstractMachineTaskManager> make_task_manager();
    /* Destroys every task still held, without running it. */
    virtual ~AbstractMachineGlobalData();
    virtual std::unique_ptr<AbstractTimeStampData> make_time_stamp_data();
    virtual void merge_time_stamp_data();
    virtual void log_time_stamp();
    virtual void transfer_time_stamp_data();
    virtual void release_available_tasks();

    /* For the code that sets up a search. */
    void add_task(AbstractTask *father, std::unique_ptr<AbstractTask> task);
    void run();
    AbstractTimeStampData &get_time_stamp_data(int64_t time_stamp);
    AbstractTimeStampData &get_time_stamp_data();
    AbstractTimeStampData &get_next_time_stamp_data();
    bool is_interrupted() const;
    double get_elapsed_seconds() const;
    int64_t get_number_of_open_tasks() const;
    bool is_search_finished() const;
    const Settings &get_settings() const { return settings_; }

    /* For a running task, about itself. */
    AbstractTimeStampData &get_starting_time_stamp_data(AbstractTask &task);
    void update_targeted_time_stamp_data(AbstractTask &task,
                                         const std::function<void(AbstractTimeStampData &)> &update);
    void change_targeted_time_stamp(AbstractTask &task, int64_t delta);
    int64_t get_task_position(AbstractTask &task);
    int64_t get_task_thread(AbstractTask &task);
    bool is_stop_requested() const;

protected:
    void run_worker(int64_t worker) noexcept;
    bool has_work_or_stop() const;
    /* delta -1: the task has ended; delta >= 1: its target moves. */
    void finish_task(AbstractTask &task, int64_t delta);
    RunningTaskData &get_running_task_data(const AbstractTask &task);
    NotYetAvailableTaskData &get_not_yet_available_task_data(const AbstractTask &task);
    void write_gantt();

    Settings settings_;
    int64_t current_time_stamp_ = -1;
    Clock::time_point start_time_;
    std::unordered_map<int64_t, std::unique_ptr<AbstractTimeStampData>> time_stamp_datas_;
    int64_t next_task_id_ = 0;
    std::unordered_map<int64_t, std::unique_ptr<NotYetAvailableTaskData>> not_yet_available_tasks_;
    std::unique_ptr<AbstractMachineTaskManager> task_manager_;
    std::vector<std::unique_ptr<AbstractTask>> current_time_stamp_tasks_;
    std::unordered_map<int64_t, std::unique_ptr<RunningTaskData>> running_task_datas_;
    int64_t number_of_running_tasks_ = 0;
    int64_t number_of_finished_tasks_ = 0;
    int64_t next_task_position_ = 0;
    std::vector<GanttTask> gantt_tasks_;
    std::vector<std::pair<int64_t, double>> time_stamp_changes_;
    std::condition_variable condition_variable_;
    /* Read without the lock by running tasks. */
    std::atomic<bool> stop_requested_{false};
    mutable std::mutex mutex_;

private:
    void worker_loop(int64_t worker);
    void pass_time_stamp(bool record_change);
    void make_time_stamp_datas(int64_t last);
    NotYetAvailableTaskData *find_waiting_task(const AbstractTask *task);
    void record_failure(std::exception_ptr failure) noexcept;
    double seconds_since_start(Clock::time_point t) const;

    /* The first exception that escaped a task or a worker. */
    std::exception_ptr failure_;
};

} // namespace treesearch

#endif /* TREESEARCH_ABSTRACT_MACHINE_GLOBAL_DATA_H */
