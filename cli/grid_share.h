// Where the independent tasks of a command run: on this process's thread
// pool, or, in a program built with MPI and started by mpirun or srun, on
// every rank's pool, each rank taking every size-th task.
//
// Rank 0 coordinates: it alone reads the input (and hands it to the others
// with broadcast), receives every result (as each task reports it, in an
// order that does not matter: results are keyed) and writes the files.
// The other ranks only compute. A rank whose task fails tells rank 0,
// which ends the whole job with the message before anything is written; a
// rank that dies ends the job through the launcher. Without a launcher
// the program never starts MPI, so a plain run does not depend on it.
#ifndef ORVANE_CLI_GRID_SHARE_H
#define ORVANE_CLI_GRID_SHARE_H

#include <functional>
#include <string>
#include <vector>

class task_share {
 public:
  // Starts MPI when the process is a rank of an MPI job.
  task_share(int* argc, char*** argv);
  ~task_share();
  task_share(const task_share&) = delete;
  task_share& operator=(const task_share&) = delete;

  int rank() const { return rank_; }
  int ranks() const { return ranks_; }
  bool coordinator() const { return rank_ == 0; }

  // Rank 0's `bytes` on every rank.
  void broadcast(std::vector<char>& bytes);

  // A result of a task: numbers the coordinator receives as they are.
  using emit_function = std::function<void(const std::vector<double>&)>;
  // Runs the tasks 0 .. count-1 over the ranks (each on its pool). On the
  // coordinator, `received` is called, one call at a time, with every
  // result any task emitted. A task that throws ends the job: its message
  // reaches `failed` on the coordinator (after every local task ended),
  // which must not return.
  void run(long count, const std::function<void(long task, const emit_function&)>& body,
           const std::function<void(const std::vector<double>&)>& received);

  // Ends the job with `status` on every rank (the message is printed by the
  // caller); without MPI, the same as std::exit.
  [[noreturn]] void abort(int status);

 private:
  int rank_ = 0;
  int ranks_ = 1;
  bool mpi_ = false;
};

#endif
