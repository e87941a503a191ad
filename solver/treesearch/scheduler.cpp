/* scheduler.cpp -- construction, task intake, the operations of running
 * tasks, the lookups of task and time-stamp records, failures. */
#include <new>
#include <stdexcept>

#include "api/zelvio.h"
#include "context/zlvRecovery.h"
#include "treesearch/abstract_machine_global_data.h"
#include "treesearch/interrupt_signal.h"

namespace treesearch {

namespace {

// The value -1 stands for a task that was never added; the error messages use it where there is no
// node to read.
int64_t id_of(const AbstractTask &task)
{
    return task.get_node() ? task.get_node()->id : -1;
}

} // namespace

// The stored exception has to be thrown again to learn its type. A ZlvFailure brings its own
// status, a failed allocation has a code of its own, and everything else becomes the internal
// error; no failure gives 0.
int failure_status(const std::exception_ptr &failure)
{
    if (!failure) return 0;
    try {
        std::rethrow_exception(failure);
    } catch (const ZlvFailure &f) {
        return f.status;
    } catch (const std::bad_alloc &) {
        return ZLV_RC_OUT_OF_MEMORY;
    } catch (...) {
        return ZLV_RC_INTERNAL_ERROR;
    }
}

AbstractMachineGlobalData::AbstractMachineGlobalData(const Settings &settings)
    : settings_(settings), start_time_(Clock::now()), time_stamp_datas_(10), not_yet_available_tasks_(10),
      running_task_datas_(10)
{
    // Paired with the release in the destructor. It is the last step of the construction, so
    // nothing after it in this constructor can throw and leave the handler acquired.
    acquire_interrupt_handler();
}

AbstractMachineGlobalData::~AbstractMachineGlobalData()
{
    release_interrupt_handler();
}

std::unique_ptr<AbstractMachineTaskManager> AbstractMachineGlobalData::make_task_manager()
{
    return std::make_unique<BfsMachineTaskManager>(this);
}

// Does nothing at this level: time-stamp records are not combined here.
void AbstractMachineGlobalData::merge_time_stamp_data() {}

// Gives the task its id and its place in the tree, then stores it as waiting. A null father marks
// a task without a parent, which starts at time stamp 0; any other father must be running at the
// time of the call. The whole intake holds mutex_, so ids stay unique when several running tasks
// add children at once.
void AbstractMachineGlobalData::add_task(AbstractTask *father, std::unique_ptr<AbstractTask> task)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!task) throw std::invalid_argument("Input task must not be 'nullptr'.");
    const int64_t duration = task->get_duration();
    if (duration < 1) {
        /* The task has no id yet; it is named by the id it would receive. */
        throw std::invalid_argument("A task can only target time stamps greater or equal to its starting time "
                                    "stamp + 1. Added task " + std::to_string(next_task_id_) +
                                    " targets its starting time stamp + " + std::to_string(duration) + ".");
    }
    // Ids grow by one in the order of intake, and the records of waiting and running tasks are
    // keyed by them.
    const int64_t id = next_task_id_++;
    auto node = std::make_shared<AbstractTask::TaskNode>();
    node->id = id;
    // The child shares ownership of its father's node, so the father's id and depth stay readable
    // through it after the father task itself is gone.
    if (father && father->node_) {
        node->father = father->node_;
        node->depth = father->node_->depth + 1;
        node->child_index = father->node_->number_of_children++;
    }
    task->node_ = node;

    int64_t starting_time_stamp = 0;
    if (father) {
        /* A father that was never added has no node and cannot be running. */
        auto found = father->node_ ? running_task_datas_.find(father->node_->id) : running_task_datas_.end();
        if (found == running_task_datas_.end()) {
            throw std::invalid_argument("The father of a task must be a currently running task. Task '" +
                                        task->get_string_id() + "', id: '" + std::to_string(id) + "'. Father: '" +
                                        father->get_string_id() + "' id '" + std::to_string(id_of(*father)) + "'.");
        }
        // A child starts where its father ends: if the father targets time stamp 4, the child
        // starts at 4, even while the father is still running.
        starting_time_stamp = found->second->targeted_time_stamp;
    }
    if (not_yet_available_tasks_.count(id) != 0)
        throw std::logic_error("'not_yet_available_tasks_' already contains id '" + std::to_string(id) + ".");
    auto waiting = std::make_unique<NotYetAvailableTaskData>();
    waiting->starting_time_stamp = starting_time_stamp;
    // This has to be read before the move in the next statement, after which task is null.
    waiting->number_of_unfinished_predecessors = task->number_of_unfinished_predecessors_;
    waiting->task = std::move(task);
    not_yet_available_tasks_.emplace(id, std::move(waiting));
}

AbstractMachineGlobalData::AbstractTimeStampData &
AbstractMachineGlobalData::get_starting_time_stamp_data(AbstractTask &task)
{
    // The lock covers the two lookups and ends on return, whereas update_targeted_time_stamp_data
    // keeps it for as long as its callback runs.
    std::lock_guard<std::mutex> lock(mutex_);
    return get_time_stamp_data(get_running_task_data(task).starting_time_stamp);
}

// The callback runs with mutex_ held, so updates from several tasks to one record do not
// interleave. It must not call add_task, get_task_position or another method that takes mutex_,
// because a std::mutex cannot be locked twice by one thread. It should also be short, since other
// workers wait for it.
void AbstractMachineGlobalData::update_targeted_time_stamp_data(
    AbstractTask &task, const std::function<void(AbstractTimeStampData &)> &update)
{
    std::lock_guard<std::mutex> lock(mutex_);
    update(get_time_stamp_data(get_running_task_data(task).targeted_time_stamp));
}

void AbstractMachineGlobalData::change_targeted_time_stamp(AbstractTask &task, int64_t delta)
{
    // Checked before the thread count, so a bad delta is reported with one worker too, where the
    // call otherwise has no effect.
    if (delta < 1) {
        throw std::invalid_argument("A task can only change for a targeted time stamps greater or equal to its "
                                    "current targeted time stamp + 1. Task " + std::to_string(id_of(task)) +
                                    " changed its targeted time stamp to its current time stamp + " +
                                    std::to_string(delta) + ".");
    }
    /* With one worker every task targets the next time stamp anyway. */
    if (settings_.number_of_threads > 1) finish_task(task, delta);
}

// Throws std::invalid_argument when the task is not running, as do the other lookups that go
// through get_running_task_data.
int64_t AbstractMachineGlobalData::get_task_position(AbstractTask &task)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return get_running_task_data(task).position;
}

int64_t AbstractMachineGlobalData::get_task_thread(AbstractTask &task)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return get_running_task_data(task).thread;
}

// Joins two sources: the flag raised inside this search, for instance by record_failure, and the
// interrupt flag, which lies outside this object. Only the value 1 of the latter counts here,
// while is_interrupted accepts any nonzero value.
bool AbstractMachineGlobalData::is_stop_requested() const
{
    return stop_requested_.load() || interrupt_flag.load() == 1;
}

bool AbstractMachineGlobalData::is_interrupted() const { return interrupt_flag.load() != 0; }

double AbstractMachineGlobalData::seconds_since_start(Clock::time_point t) const
{
    return std::chrono::duration<double>(t - start_time_).count();
}

double AbstractMachineGlobalData::get_elapsed_seconds() const { return seconds_since_start(Clock::now()); }

// Adds up the stages a task passes through: waiting, held by the task manager, taken for the
// current time stamp, and running. Before a task manager exists its share is 0.
int64_t AbstractMachineGlobalData::get_number_of_open_tasks() const
{
    return static_cast<int64_t>(not_yet_available_tasks_.size()) + (task_manager_ ? task_manager_->size() : 0) +
           static_cast<int64_t>(current_time_stamp_tasks_.size()) + number_of_running_tasks_;
}

// A lookup only: a missing time stamp throws std::out_of_range and no record is created. It takes
// no lock itself, and the task operations above call it with mutex_ already held; locking here
// would block them.
AbstractMachineGlobalData::AbstractTimeStampData &AbstractMachineGlobalData::get_time_stamp_data(int64_t time_stamp)
{
    auto found = time_stamp_datas_.find(time_stamp);
    if (found == time_stamp_datas_.end()) {
        throw std::out_of_range("'get_time_stamp_data' called for time stamp '" + std::to_string(time_stamp) +
                                "' but doesn't contain it.");
    }
    return *found->second;
}

AbstractMachineGlobalData::AbstractTimeStampData &AbstractMachineGlobalData::get_time_stamp_data()
{
    return get_time_stamp_data(current_time_stamp_);
}

// The record of the following time stamp must already exist when this is called, otherwise the
// lookup throws.
AbstractMachineGlobalData::AbstractTimeStampData &AbstractMachineGlobalData::get_next_time_stamp_data()
{
    return get_time_stamp_data(current_time_stamp_ + 1);
}

// Takes no lock, because its callers here already hold mutex_. A task without a node is treated
// like one that is not running, so the null node is never read and both cases end in the same
// exception.
AbstractMachineGlobalData::RunningTaskData &AbstractMachineGlobalData::get_running_task_data(const AbstractTask &task)
{
    auto found = task.get_node() ? running_task_datas_.find(task.get_node()->id) : running_task_datas_.end();
    if (found == running_task_datas_.end()) {
        throw std::invalid_argument("'get_running_task_data' called for task with id '" +
                                    std::to_string(id_of(task)) + "' and string id '" + task.get_string_id() +
                                    "' which is not running.");
    }
    return *found->second;
}

// The counterpart for waiting tasks: it finds a task only between its intake by add_task and its
// removal from that map.
AbstractMachineGlobalData::NotYetAvailableTaskData &
AbstractMachineGlobalData::get_not_yet_available_task_data(const AbstractTask &task)
{
    auto found = task.get_node() ? not_yet_available_tasks_.find(task.get_node()->id) : not_yet_available_tasks_.end();
    if (found == not_yet_available_tasks_.end()) {
        throw std::invalid_argument("'get_not_yet_available_task_data' called for task with id '" +
                                    std::to_string(id_of(task)) + "' and string id '" + task.get_string_id() +
                                    "' which is not waiting.");
    }
    return *found->second;
}

// The first failure is kept and later ones are dropped, since they are often consequences of the
// first. It is stored before the stop is raised. The function is noexcept, so an exception
// escaping it would end the process; the catch below prevents that.
void AbstractMachineGlobalData::record_failure(std::exception_ptr failure) noexcept
{
    try {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!failure_) failure_ = std::move(failure);
        stop_requested_ = true;
    } catch (...) {
        /* The lock itself failed: the stop still reaches every worker. */
        stop_requested_ = true;
    }
}

} // namespace treesearch
