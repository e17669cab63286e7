#include "engine/tasks/task_list.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <sstream>
#include <thread>

#include "engine/core/globals.h"
#include "engine/core/thread_pool.h"

namespace {

// A task's sink: "cancel?" from every task, progress only from the thread
// that called run_tasks (a front end's sink is made for one thread).
class task_sink : public training_sink {
 public:
  task_sink(training_sink& outer, std::thread::id caller) : outer_(outer), caller_(caller) {}
  std::ostream& console() override {
    return std::this_thread::get_id() == caller_ ? outer_.console() : discarded_;
  }
  void training_progress(long iteration, long max_iterations, double precision) override {
    if (std::this_thread::get_id() == caller_) {
      outer_.training_progress(iteration, max_iterations, precision);
    }
  }
  void loop_progress(const char*, long, long) override {}
  bool cancel_requested() override {
    const std::lock_guard<std::mutex> guard(ask_);
    return outer_.cancel_requested();
  }

 private:
  training_sink& outer_;
  std::thread::id caller_;
  std::mutex ask_;
  std::ostream discarded_{nullptr};
};

}  // namespace

int tasks_at_once() { return thread_pool_c::shared().threads(); }

std::vector<std::string> run_tasks(long count, const task_function& task, training_sink& sink) {
  std::vector<std::string> logs(static_cast<std::size_t>(count > 0 ? count : 0));
  if (count <= 0) return logs;
  std::vector<std::exception_ptr> failures(logs.size());
  const std::uint64_t parent = current_task();
  // Every task's log is written as the caller's would be.
  const std::streamsize precision = output_stream.precision();
  const std::ios_base::fmtflags flags = output_stream.flags();
  task_sink shared_sink(sink, std::this_thread::get_id());
  std::atomic<long> next{0};
  auto work = [&](long, long, int) {
    std::streambuf* const own = output_stream.rdbuf();
    const std::streamsize own_precision = output_stream.precision();
    const std::ios_base::fmtflags own_flags = output_stream.flags();
    for (long i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
      std::ostringstream log;
      output_stream.rdbuf(log.rdbuf());
      output_stream.precision(precision);
      output_stream.flags(flags);
      try {
        const task_scope path(parent, static_cast<std::uint64_t>(i));
        task(i, shared_sink);
      } catch (...) {
        failures[static_cast<std::size_t>(i)] = std::current_exception();
      }
      output_stream.flush();
      logs[static_cast<std::size_t>(i)] = log.str();
    }
    output_stream.rdbuf(own);
    output_stream.precision(own_precision);
    output_stream.flags(own_flags);
  };
  const long parts = std::min<long>(count, tasks_at_once());
  thread_pool_c::shared().run(parts, work, 1);
  for (std::size_t i = 0; i < failures.size(); i++) {
    if (!failures[i]) continue;
    // The log up to the failure is the caller's, as if the tasks had run
    // one after another and stopped there.
    for (std::size_t j = 0; j <= i; j++) output_stream << logs[j];
    std::rethrow_exception(failures[i]);
  }
  return logs;
}
