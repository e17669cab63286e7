// Where a running command stands, as both windows show it: the progress
// sink the command reports to (on its own thread) and what the window
// makes of the reports, the bar's fraction, the status line's text and an
// estimate of the time left. Plain C++, without a toolkit.
#ifndef ORVANE_UI_PROGRESS_H
#define ORVANE_UI_PROGRESS_H

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include <brindle/training_sink.h>

struct progress_report {
  bool training = false;  // a training has reported at least once
  long iteration = 0;
  long max_iterations = 0;
  double precision = -1;        // last KKT precision measured (< 0: none yet)
  double first_precision = -1;  // the first one of this training
  double lowest_precision = -1; // the best one of this training so far
  double target = 0.001;        // convergence_epsilon of the run
  // A training comes near its aim on the examples it still works on,
  // then checks all of them and often starts again from a larger
  // precision: each such start begins a round (0 for the first). The
  // largest and the smallest precision of the current round.
  long round = 0;
  double round_peak = -1;
  double round_lowest = -1;
  long run = 0, runs = 0;          // Optimize
  long fold = 0, folds = 0;        // cross-validation
  long machine = 0, machines = 0;  // the one-vs-one machines of more than two classes
  long c_step = 0;                 // search for C (steps not known ahead)
  double elapsed = 0;              // seconds since the command started
};

// The bar's fraction (0..1) and the line of text describing `p`.
//
// A training's share: the first round runs the bar over its first half,
// on the logarithm of the precision from the round's largest toward the
// aim; every later round covers half of what is left. So the bar keeps
// moving while the trainer re-checks its examples, and reaches its end
// when the training does (at the iteration limit at the latest).
double progress_fraction(const progress_report& p);
std::string progress_text(const progress_report& p);
// "about 12 s left" for a command `fraction` done after `elapsed` seconds,
// at the pace so far; empty while too little is known to tell.
std::string time_left_text(double fraction, double elapsed);

class progress_sink : public training_sink {
 public:
  // The KKT precision a training aims at; asked on the worker thread at
  // every report.
  std::function<double()> target;
  // Called after every report, on the reporting thread (a window that
  // must be told posts itself a message).
  std::function<void()> reported;

  void training_progress(long iteration, long max_iterations, double precision) override;
  void loop_progress(const char* what, long step, long steps) override;
  bool cancel_requested() override { return cancel_.load(); }

  void cancel() { cancel_.store(true); }
  // A fresh report, no cancel request and the clock started, before a
  // command starts.
  void reset();
  progress_report snapshot();

 private:
  std::mutex mutex_;
  progress_report report_;
  bool fold_since_training_ = false;
  bool c_since_training_ = false;
  bool machine_since_training_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::atomic<bool> cancel_{false};
};

#endif
