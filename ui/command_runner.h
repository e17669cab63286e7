// Running a command off the window's thread. The worker thread and the
// window share nothing but the three objects here, each guarded:
//
// - ui_queue: messages from the worker to the window's thread (show a
//   text, show a box, the command ended). Only the window's thread runs
//   them, so only it touches FLTK.
// - worker_window: what the command sees as its window. The controls are
//   a snapshot taken on the window's thread before the command starts;
//   set_text and message_box become messages, and message_box waits for
//   the box to be dismissed.
// - progress_sink: the latest progress report, under a lock, read by the
//   window on a timer; and the Cancel request, an atomic flag.
#ifndef ORVANE_UI_COMMAND_RUNNER_H
#define ORVANE_UI_COMMAND_RUNNER_H

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "app/results.h"
#include "app/window.h"
#include "engine/training_sink.h"

class ui_queue {
 public:
  // Called after every post, from the posting thread: wakes the window's
  // event loop (Fl::awake). Set once before any worker starts.
  std::function<void()> notify;

  void post(std::function<void()> message);
  // Runs the waiting messages on the calling (window's) thread; returns
  // how many ran. A message may itself run an event loop (a modal box).
  int drain();
  // Waits up to `seconds` for a message, then drains. For callers without
  // an event loop (tests, shutting down).
  int wait_and_drain(double seconds);

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> messages_;
};

// The controls as they stood when the command started.
struct control_snapshot {
  std::map<control, int> checked;
  std::map<control, std::string> texts;
};

class worker_window : public window_interface {
 public:
  // `target` is the real window, used only inside messages.
  worker_window(window_interface& target, ui_queue& queue) : target_(target), queue_(queue) {}
  // Before the worker starts (window's thread).
  void set_snapshot(control_snapshot snapshot) { snapshot_ = std::move(snapshot); }
  // While shutting down, boxes are answered at once without being shown.
  void answer_boxes_unseen(bool unseen) { unseen_ = unseen; }
  bool boxes_unseen() const { return unseen_; }

  int checked(control c) override;
  std::string text(control c) override;
  void set_text(control c, const std::string& text) override;
  void message_box(const std::string& text, const std::string& title, box_icon icon) override;

  // Runs before each box on the window's thread with a copy of the
  // command's results so far, taken on the worker (the window shows them
  // beside a "Finished" box). Set before the worker starts.
  std::function<void(const run_results&)> before_box;

 private:
  window_interface& target_;
  ui_queue& queue_;
  control_snapshot snapshot_;
  std::atomic<bool> unseen_{false};
};

// Where a run stands, as the window shows it.
struct progress_report {
  bool training = false;  // a training has reported at least once
  long iteration = 0;
  long max_iterations = 0;
  double precision = -1;        // last KKT precision measured (< 0: none yet)
  double first_precision = -1;  // the first one of this training
  double lowest_precision = -1; // the best one of this training so far
  double target = 0.001;        // convergence_epsilon of the run
  long run = 0, runs = 0;       // Optimize
  long fold = 0, folds = 0;     // cross-validation
  long c_step = 0;              // search for C (steps not known ahead)
};

// The bar's fraction (0..1) and the line of text describing `p`.
double progress_fraction(const progress_report& p);
std::string progress_text(const progress_report& p);

class progress_sink : public training_sink {
 public:
  // The KKT precision a training aims at; asked on the worker thread at
  // the first report of each training.
  std::function<double()> target;

  void training_progress(long iteration, long max_iterations, double precision) override;
  void loop_progress(const char* what, long step, long steps) override;
  bool cancel_requested() override { return cancel_.load(); }

  void cancel() { cancel_.store(true); }
  // A fresh report and no cancel request, before a command starts.
  void reset();
  progress_report snapshot();

 private:
  std::mutex mutex_;
  progress_report report_;
  bool fold_since_training_ = false;
  bool c_since_training_ = false;
  std::atomic<bool> cancel_{false};
};

#endif
