/*
 * Splits numbered tasks over the ranks of an MPI job, or runs them all in this process, and
 * funnels what they emit to rank 0. The constructor settles the rank and the number of ranks,
 * which run() then uses to pick each rank's share. On rank 0 local results go straight to the
 * callback, while other ranks queue theirs in an outbox that the calling thread sends. Each of
 * those ranks ends with either a done or a failed message, and rank 0 waits for these before run()
 * returns.
 */
#include "cli/grid_share.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <exception>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "engine/tasks/task_list.h"
#include "engine/training_sink.h"

#ifdef ORVANE_MPI
#include <mpi.h>
#endif

namespace {

// The tasks of this rank (every ranks-th from its own), on the pool; the
// first failure's message, empty when all ran.
std::string run_share(long count, int rank, int ranks,
                      const std::function<void(long, const task_share::emit_function&)>& body,
                      const task_share::emit_function& emit) {
  std::vector<long> mine;
  // With 10 tasks on 4 ranks, rank 1 takes 1, 5 and 9, and rank 3 takes 3 and 7, so no task is
  // shared or left out.
  for (long t = rank; t < count; t += ranks) mine.push_back(t);
  training_sink quiet;
  try {
    run_tasks(
        static_cast<long>(mine.size()),
        [&](long i, training_sink&) { body(mine[static_cast<std::size_t>(i)], emit); }, quiet);
  } catch (const std::exception& e) {
    // An empty string means success to the callers, so an exception with an empty message gets a
    // text of its own.
    return e.what()[0] ? e.what() : "a task failed";
  } catch (...) {
    return "a task failed";
  }
  return std::string();
}

#ifdef ORVANE_MPI
// A result carries doubles, a failure carries text and a done message has no payload, so the tag
// decides how the receiver reads it.
enum tag { result_tag = 1, done_tag = 2, failed_tag = 3 };

// Whether this process was started as a rank of an MPI job.
bool launched_by_mpi() {
  for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK"}) {
    if (std::getenv(name)) return true;
  }
  return false;
}

// Waits without spinning a core: the ranks' pools need them all.
void pause_briefly() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
#endif

}  // namespace

task_share::task_share(int* argc, char*** argv) {
#ifdef ORVANE_MPI
  if (!launched_by_mpi()) return;
  int provided = 0;
  // Funneled means that only the thread that initialised MPI may call it, so run() and broadcast()
  // belong on the thread that built this object.
  MPI_Init_thread(argc, argv, MPI_THREAD_FUNNELED, &provided);
  MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks_);
  // A failure is ours to report: MPI's errors return to the caller.
  MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
  mpi_ = true;
#else
  (void)argc;
  (void)argv;
#endif
}

task_share::~task_share() {
#ifdef ORVANE_MPI
  if (mpi_) MPI_Finalize();
#endif
}

void task_share::broadcast(std::vector<char>& bytes) {
#ifdef ORVANE_MPI
  if (!mpi_) return;
  // The size travels first because the other ranks must make room before the bytes arrive.
  std::uint64_t size = bytes.size();
  MPI_Bcast(&size, 1, MPI_UINT64_T, 0, MPI_COMM_WORLD);
  bytes.resize(static_cast<std::size_t>(size));
  // MPI counts are ints, so the bytes go in pieces of at most 1 GiB: 2.5 GiB takes three calls,
  // the last of half a GiB.
  constexpr std::uint64_t chunk = 1u << 30;
  for (std::uint64_t at = 0; at < size; at += chunk) {
    const int n = static_cast<int>(std::min(chunk, size - at));
    MPI_Bcast(bytes.data() + at, n, MPI_CHAR, 0, MPI_COMM_WORLD);
  }
#else
  (void)bytes;
#endif
}

void task_share::abort(int status) {
  std::cout.flush();
  std::cerr.flush();
#ifdef ORVANE_MPI
  if (mpi_) MPI_Abort(MPI_COMM_WORLD, status);
#endif
  // _Exit runs no destructors or atexit handlers, hence the explicit flushes above.
  std::_Exit(status);
}

void task_share::run(long count,
                     const std::function<void(long, const emit_function&)>& body,
                     const std::function<void(const std::vector<double>&)>& received) {
  std::mutex turn;
  // Pool threads may emit at the same moment, and the mutex keeps `received` to one call at a
  // time. Without MPI this branch handles every run.
  if (!mpi_ || ranks_ == 1) {
    const std::string failure = run_share(count, 0, 1, body, [&](const std::vector<double>& v) {
      const std::lock_guard<std::mutex> guard(turn);
      received(v);
    });
    if (!failure.empty()) throw std::runtime_error(failure);
    return;
  }
#ifdef ORVANE_MPI
  // The pool computes on a thread of its own; this thread alone speaks MPI.
  std::atomic<bool> computed{false};
  std::string failure;
  std::deque<std::vector<double>> outbox;
  const bool coordinating = coordinator();
  std::thread compute([&] {
    failure = run_share(count, rank_, ranks_, body, [&](const std::vector<double>& v) {
      const std::lock_guard<std::mutex> guard(turn);
      if (coordinating) {
        received(v);
      } else {
        outbox.push_back(v);
      }
    });
    // Set after `failure` is written, so a thread that sees it true may read `failure` without the
    // lock.
    computed = true;
  });
  if (coordinating) {
    int finished = 0;
    std::string remote_failure;
    while (finished < ranks_ - 1 && remote_failure.empty() && !(computed && !failure.empty())) {
      int waiting = 0;
      MPI_Status status;
      // Probing instead of blocking in a receive lets the loop notice a local failure too, and
      // gives the message's length before its buffer is made.
      MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &waiting, &status);
      if (!waiting) {
        pause_briefly();
        continue;
      }
      if (status.MPI_TAG == result_tag) {
        int n = 0;
        MPI_Get_count(&status, MPI_DOUBLE, &n);
        std::vector<double> v(static_cast<std::size_t>(n));
        MPI_Recv(v.data(), n, MPI_DOUBLE, status.MPI_SOURCE, result_tag, MPI_COMM_WORLD,
                 MPI_STATUS_IGNORE);
        // The local pool may be delivering a result at this moment under the same lock.
        const std::lock_guard<std::mutex> guard(turn);
        received(v);
      } else if (status.MPI_TAG == done_tag) {
        MPI_Recv(nullptr, 0, MPI_CHAR, status.MPI_SOURCE, done_tag, MPI_COMM_WORLD,
                 MPI_STATUS_IGNORE);
        finished++;
      } else {
        int n = 0;
        MPI_Get_count(&status, MPI_CHAR, &n);
        std::string text(static_cast<std::size_t>(n), '\0');
        MPI_Recv(text.data(), n, MPI_CHAR, status.MPI_SOURCE, failed_tag, MPI_COMM_WORLD,
                 MPI_STATUS_IGNORE);
        remote_failure = "rank " + std::to_string(status.MPI_SOURCE) + ": " + text;
      }
    }
    if (!remote_failure.empty()) {
      // The local tasks need not end: the job ends now.
      compute.detach();
      throw std::runtime_error(remote_failure);
    }
    compute.join();
    if (!failure.empty()) throw std::runtime_error(failure);
    return;
  }
  for (;;) {
    std::deque<std::vector<double>> sending;
    {
      const std::lock_guard<std::mutex> guard(turn);
      // Taking the whole queue at once keeps the lock short, so tasks can go on emitting during
      // the sends.
      sending.swap(outbox);
    }
    for (std::vector<double>& v : sending) {
      MPI_Send(v.data(), static_cast<int>(v.size()), MPI_DOUBLE, 0, result_tag, MPI_COMM_WORLD);
    }
    if (computed) {
      // Results may have been queued between the swap and the flag. Once the flag is set nothing
      // more is added, so an empty outbox here is final.
      const std::lock_guard<std::mutex> guard(turn);
      if (outbox.empty()) break;
    } else if (sending.empty()) {
      pause_briefly();
    }
  }
  compute.join();
  if (!failure.empty()) {
    MPI_Send(failure.data(), static_cast<int>(failure.size()), MPI_CHAR, 0, failed_tag,
             MPI_COMM_WORLD);
    // Rank 0 ends the job with the message.
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  // Messages from one rank arrive in the order sent, so when rank 0 counts this one it already has
  // all of this rank's results.
  MPI_Send(nullptr, 0, MPI_CHAR, 0, done_tag, MPI_COMM_WORLD);
#endif
}
