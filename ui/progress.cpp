#include "ui/progress.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

namespace {

// How far a training has come: by rounds of its precision (see
// progress.h), or by the iteration limit where training ends at the
// latest, whichever tells more.
double training_fraction(const progress_report& p) {
  if (!p.training) return 0;
  double done = 0;
  if (p.max_iterations > 0) done = static_cast<double>(p.iteration) / p.max_iterations;
  if (p.round_peak > 0 && p.round_lowest > 0 && p.target > 0) {
    const double round_done =
        p.round_peak <= p.target
            ? 1.0
            : std::clamp(std::log(p.round_peak / p.round_lowest) / std::log(p.round_peak / p.target),
                         0.0, 1.0);
    const double left = std::pow(0.5, static_cast<double>(p.round));
    done = std::max(done, 1 - left + left * 0.5 * round_done);
  }
  return std::clamp(done, 0.0, 0.99);
}

// A step of a loop of known length, with the share `inner` of it done.
double within(long step, long steps, double inner) {
  if (steps <= 0 || step <= 0) return inner;
  return (static_cast<double>(step - 1) + inner) / steps;
}

}  // namespace

double progress_fraction(const progress_report& p) {
  double f = training_fraction(p);
  f = within(p.machine, p.machines, f);
  f = within(p.fold, p.folds, f);
  f = within(p.run, p.runs, f);
  return std::clamp(f, 0.0, 1.0);
}

std::string progress_text(const progress_report& p) {
  std::ostringstream text;
  const char* separator = "";
  auto loop = [&](const char* name, long step, long steps) {
    if (steps <= 0 || step <= 0) return;
    text << separator << name << " " << step << " of " << steps;
    separator = ", ";
  };
  loop("Run", p.run, p.runs);
  if (p.c_step > 0) {
    text << separator << "C step " << p.c_step;
    separator = ", ";
  }
  loop("fold", p.fold, p.folds);
  loop("machine", p.machine, p.machines);
  if (p.training) {
    text << (*separator ? ": " : "") << "iteration " << p.iteration;
    if (p.precision >= 0) {
      text.precision(2);
      text << ", precision " << p.precision << " (aim " << p.target << ")";
    }
  }
  return text.str();
}

std::string time_left_text(double fraction, double elapsed) {
  // Before a few per cent and a couple of seconds the pace says nothing.
  if (!(fraction >= 0.03) || !(elapsed >= 2) || fraction >= 1) return std::string();
  const double left = elapsed * (1 - fraction) / fraction;
  std::ostringstream text;
  if (left < 60) {
    text << "about " << std::max(1L, std::lround(left)) << " s left";
  } else if (left < 3600) {
    text << "about " << std::lround(left / 60) << " min left";
  } else {
    text << "about " << std::lround(left / 3600) << " h left";
  }
  return text.str();
}

void progress_sink::training_progress(long iteration, long max_iterations, double precision) {
  const double aim = target ? target() : 0.001;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    progress_report& r = report_;
    // Every training reports its iteration 0 first.
    const bool new_training = !r.training || iteration == 0 || iteration < r.iteration;
    if (new_training) {
      // A training after the folds (or the steps of the search, or the
      // machines) without a report of its own loop step is a final one
      // outside that loop.
      if (!fold_since_training_) r.fold = r.folds = 0;
      if (!machine_since_training_) r.machine = r.machines = 0;
      if (!fold_since_training_ && !c_since_training_ && !machine_since_training_) r.c_step = 0;
      fold_since_training_ = c_since_training_ = machine_since_training_ = false;
      r.first_precision = r.lowest_precision = -1;
      r.round = 0;
      r.round_peak = r.round_lowest = -1;
    }
    r.training = true;
    r.iteration = iteration;
    r.max_iterations = max_iterations;
    r.target = aim;
    if (precision >= 0) {
      r.precision = precision;
      if (r.first_precision < 0) r.first_precision = precision;
      if (r.lowest_precision < 0 || precision < r.lowest_precision) r.lowest_precision = precision;
      // Near the aim, then ten times worse: the trainer has taken back
      // examples it had set aside, and a new round starts.
      const bool near_aim = r.round_lowest > 0 && r.round_lowest < 10 * aim;
      if (near_aim && precision > 10 * r.round_lowest) {
        r.round++;
        r.round_peak = r.round_lowest = precision;
      } else {
        r.round_peak = std::max(r.round_peak, precision);
        if (r.round_lowest < 0 || precision < r.round_lowest) r.round_lowest = precision;
      }
    }
  }
  if (reported) reported();
}

void progress_sink::loop_progress(const char* what, long step, long steps) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    progress_report& r = report_;
    if (std::strcmp(what, "run") == 0) {
      r = progress_report();
      r.run = step;
      r.runs = steps;
    } else if (std::strcmp(what, "fold") == 0) {
      r.fold = step;
      r.folds = steps;
      fold_since_training_ = true;
    } else if (std::strcmp(what, "machine") == 0) {
      r.machine = step;
      r.machines = steps;
      machine_since_training_ = true;
    } else if (std::strcmp(what, "C") == 0) {
      r.c_step = step;
      c_since_training_ = true;
    }
  }
  if (reported) reported();
}

void progress_sink::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  report_ = progress_report();
  fold_since_training_ = c_since_training_ = machine_since_training_ = false;
  start_ = std::chrono::steady_clock::now();
  cancel_.store(false);
}

progress_report progress_sink::snapshot() {
  std::lock_guard<std::mutex> lock(mutex_);
  progress_report r = report_;
  r.elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  return r;
}
