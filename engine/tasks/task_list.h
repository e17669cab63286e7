// Independent tasks of one command (one-vs-one pairs, cross-validation
// folds, grid cells, Optimize runs) run side by side on the engine's pool
// and are reduced in task order, so that what they write and what they
// return is the same, byte for byte, whatever the number of threads.
//
// run_tasks(count, task, sink) calls task(i) once for every i in
// [0, count), each on some thread of the pool, each:
//   - with its own log: what the task writes to output_stream is kept and
//     handed back in task order (the caller appends it to its own log);
//   - in its own task path: task_scope(i) under the caller's path, so its
//     random draws are those it makes alone;
//   - reporting to a sink that passes on the question "cancel?" and the
//     progress of the task the calling thread runs.
// A task that throws has the first exception (in task order) rethrown on
// the caller after every task has ended, once the logs of the tasks up to
// and including that one are written to the caller's output_stream. The tasks must share nothing they
// write to; inside a task the pool's own loops run inline.
#ifndef BRINDLE_TASKS_TASK_LIST_H
#define BRINDLE_TASKS_TASK_LIST_H

#include <functional>
#include <string>
#include <vector>

#include "engine/training_sink.h"

// The sink a task reports to (see above); valid while the task runs.
using task_function = std::function<void(long task, training_sink& sink)>;

std::vector<std::string> run_tasks(long count, const task_function& task, training_sink& sink);

// How many tasks run at once on the pool.
int tasks_at_once();

#endif
