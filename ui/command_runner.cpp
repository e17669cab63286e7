/*
 * Carries a command's window calls and progress from a worker thread to the window's thread.
 * worker_window answers reads from its snapshot and turns writes and boxes into ui_queue messages,
 * which start in posting order when the queue is drained. progress_sink merges training and loop
 * reports into one progress_report under its lock, and snapshot hands out a copy from which
 * progress_fraction and progress_text work without locking.
 */
#include "ui/command_runner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <sstream>

void ui_queue::post(std::function<void()> message) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(std::move(message));
  }
  posted_.notify_all();
  // Called after the lock is released, so a notify that posts or drains itself does not deadlock.
  if (notify) notify();
}

int ui_queue::drain() {
  int ran = 0;
  for (;;) {
    std::function<void()> message;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Checked again on each pass, so messages posted while others run are run too, and a drain
      // nested inside a message can take the later ones first.
      if (messages_.empty()) return ran;
      message = std::move(messages_.front());
      messages_.pop_front();
    }
    // Run outside the lock: a box runs an event loop, and the worker may
    // post meanwhile.
    message();
    ++ran;
  }
}

int ui_queue::wait_and_drain(double seconds) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate makes this return at once if a message is already waiting and ignores spurious
    // wakeups; after a timeout drain simply finds nothing and returns 0.
    posted_.wait_for(lock, std::chrono::duration<double>(seconds),
                     [this] { return !messages_.empty(); });
  }
  return drain();
}

int worker_window::checked(control c) {
  auto it = snapshot_.checked.find(c);
  return it == snapshot_.checked.end() ? 0 : it->second;
}

std::string worker_window::text(control c) {
  auto it = snapshot_.texts.find(c);
  return it == snapshot_.texts.end() ? std::string() : it->second;
}

void worker_window::set_text(control c, const std::string& text) {
  window_interface& target = target_;
  queue_.post([&target, c, text] { target.set_text(c, text); });
}

void worker_window::message_box(const std::string& text, const std::string& title,
                                box_icon icon) {
  if (unseen_) return;
  // std::function needs a copyable callable and a promise can only be moved, so it is held through
  // a shared_ptr.
  auto answered = std::make_shared<std::promise<void>>();
  std::future<void> done = answered->get_future();
  window_interface& target = target_;
  std::function<void(const run_results&)> before = before_box;
  const std::atomic<bool>& unseen = unseen_;
  auto so_far = std::make_shared<const run_results>(results);
  queue_.post([&target, &unseen, before, so_far, text, title, icon, answered] {
    // Tested again when the message runs, so a box queued before shutdown began is skipped but
    // still answered. The reference to unseen_ stays valid because the worker is waiting in this
    // method.
    if (!unseen) {
      if (before) before(*so_far);
      target.message_box(text, title, icon);
    }
    answered->set_value();
  });
  // Blocks until another thread drains the queue; called on the draining thread itself, this would
  // never return.
  done.wait();
}

namespace {

// How far a training has come. The KKT precision falls from its first
// measurement toward the target, roughly geometrically, so the bar moves
// with its logarithm; on a hard problem it can stall for long, and then
// the iteration limit, where training ends at the latest, tells more.
double training_fraction(const progress_report& p) {
  if (!p.training) return 0;
  double done = 0;
  if (p.max_iterations > 0) done = static_cast<double>(p.iteration) / p.max_iterations;
  if (p.first_precision > 0 && p.lowest_precision > 0 && p.target > 0) {
    // With first 1, target 0.001 and lowest 0.1 this is log(10) / log(1000), a third. A first
    // value at or below the target would make the divisor zero or negative, hence the separate
    // case.
    const double by_precision =
        p.first_precision <= p.target
            ? 1.0
            : std::log(p.first_precision / p.lowest_precision) / std::log(p.first_precision / p.target);
    done = std::max(done, by_precision);
  }
  return std::clamp(done, 0.0, 0.99);
}

}  // namespace

double progress_fraction(const progress_report& p) {
  double f = training_fraction(p);
  // Folds nest inside runs, so they are scaled first: half of fold 3 of 5 gives (2 + 0.5) / 5 =
  // 0.5, and within run 2 of 4 that becomes (1 + 0.5) / 4 = 0.375.
  if (p.folds > 0 && p.fold > 0) f = (static_cast<double>(p.fold - 1) + f) / p.folds;
  if (p.runs > 0 && p.run > 0) f = (static_cast<double>(p.run - 1) + f) / p.runs;
  return std::clamp(f, 0.0, 1.0);
}

std::string progress_text(const progress_report& p) {
  std::ostringstream text;
  const char* separator = "";
  if (p.runs > 0 && p.run > 0) {
    text << "Run " << p.run << " of " << p.runs;
    separator = ", ";
  }
  if (p.c_step > 0) {
    text << separator << "C step " << p.c_step;
    separator = ", ";
  }
  if (p.folds > 0 && p.fold > 0) {
    text << separator << "fold " << p.fold << " of " << p.folds;
    separator = ", ";
  }
  if (p.training) {
    text << (*separator ? ": " : "") << "iteration " << p.iteration;
    if (p.precision >= 0) {
      text.precision(2);
      text << ", precision " << p.precision << " (aim " << p.target << ")";
    }
  }
  return text.str();
}

void progress_sink::training_progress(long iteration, long max_iterations, double precision) {
  // Asked before locking, so the callback never runs while the mutex is held.
  const double aim = target ? target() : 0.001;
  std::lock_guard<std::mutex> lock(mutex_);
  progress_report& r = report_;
  // Every training reports its iteration 0 first.
  const bool new_training = !r.training || iteration == 0 || iteration < r.iteration;
  if (new_training) {
    // A training after the folds (or the steps of the search) without a
    // report of its own loop step is a final one outside that loop.
    if (!fold_since_training_) r.fold = r.folds = 0;
    // Only the first fold of a C step directly follows the step's report; the later ones follow
    // fold reports, so either flag keeps the step.
    if (!fold_since_training_ && !c_since_training_) r.c_step = 0;
    fold_since_training_ = c_since_training_ = false;
    r.first_precision = -1;
    r.lowest_precision = -1;
  }
  r.training = true;
  r.iteration = iteration;
  r.max_iterations = max_iterations;
  r.target = aim;
  if (precision >= 0) {
    r.precision = precision;
    if (r.first_precision < 0) r.first_precision = precision;
    if (r.lowest_precision < 0 || precision < r.lowest_precision) r.lowest_precision = precision;
  }
}

void progress_sink::loop_progress(const char* what, long step, long steps) {
  std::lock_guard<std::mutex> lock(mutex_);
  progress_report& r = report_;
  if (std::strcmp(what, "run") == 0) {
    // A new run drops the previous run's folds, C step and precisions; clearing training also
    // makes the next report count as a new training.
    r = progress_report();
    r.run = step;
    r.runs = steps;
  } else if (std::strcmp(what, "fold") == 0) {
    r.fold = step;
    r.folds = steps;
    fold_since_training_ = true;
  } else if (std::strcmp(what, "C") == 0) {
    r.c_step = step;
    c_since_training_ = true;
  }
}

void progress_sink::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  report_ = progress_report();
  fold_since_training_ = c_since_training_ = false;
  cancel_.store(false);
}

progress_report progress_sink::snapshot() {
  std::lock_guard<std::mutex> lock(mutex_);
  return report_;
}
