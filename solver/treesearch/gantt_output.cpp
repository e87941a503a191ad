/* gantt_output.cpp -- the two ';'-separated files from which a Gantt chart
 * of a parallel search can be drawn. Fields are written as they are, without
 * quoting: the files are for plotting tools, not for round trips. */
#include <fstream>
#include <stdexcept>

#include "treesearch/abstract_machine_global_data.h"

namespace treesearch {

namespace {

std::ofstream open_gantt_file(const std::string &name)
{
    std::ofstream out(name, std::ios::out | std::ios::trunc);
    if (!out) throw std::runtime_error("Unable to open file \"" + name + "\".");
    return out;
}

} // namespace

void AbstractMachineGlobalData::write_gantt()
{
    const std::string &base = settings_.gantt_base_name;
    {
        std::ofstream out = open_gantt_file(base + "_tasks.csv");
        out << "TASK;POSITION;START;END;THREAD;TIME_STAMP;TARGETED_TIME_STAMP;NODE_ID;FATHER_NODE_ID;EXTRA\n";
        for (const GanttTask &row : gantt_tasks_) {
            out << row.task << ';' << row.position << ';' << row.start << ';' << row.end << ';' << row.thread << ';'
                << row.time_stamp << ';' << row.targeted_time_stamp << ';' << row.node_id << ';'
                << row.father_node_id << ';' << row.extra << '\n';
        }
    }
    std::ofstream out = open_gantt_file(base + "_time_stamp_changes.csv");
    out << "TIME_STAMP;START\n";
    for (const auto &change : time_stamp_changes_) out << change.first << ';' << change.second << '\n';
}

} // namespace treesearch
