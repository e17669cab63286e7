/*
 * Keeps one status line on a terminal, rewritten in place while a command runs. The training and
 * loop callbacks store their numbers and then ask for a redraw, which builds the line from that
 * shared state and the time since construction. Other output has to clear the line first, or it
 * would continue on it.
 */
#include "cli/cli_progress.h"

#include <cstdio>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <utility>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// A line is redrawn at most this often: a terminal that scrolls by faster
// shows nothing readable, and writing costs the trainer time.
constexpr std::chrono::milliseconds redraw_interval(100);

}  // namespace

bool standard_error_is_terminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

cli_progress::cli_progress(std::ostream& terminal, std::function<double()> aim)
    : terminal_(terminal),
      aim_(std::move(aim)),
      start_(std::chrono::steady_clock::now()),
      drawn_(start_) {}

cli_progress::~cli_progress() { clear(); }

std::ostream& cli_progress::console() {
  clear();
  return std::cout;
}

void cli_progress::training_progress(long iteration, long, double precision) {
  iteration_ = iteration;
  precision_ = precision;
  draw(false);
}

void cli_progress::loop_progress(const char* what, long step, long steps) {
  std::ostringstream text;
  text << what << " " << step;
  if (steps > 0) text << " of " << steps;
  step_ = text.str();
  // The numbers of the step before do not belong to this one; -1 keeps them off the line until the
  // trainer reports again.
  iteration_ = -1;
  precision_ = -1;
  draw(true);
}

void cli_progress::clear() {
  if (!shown_) return;
  // Back to the line's start and erase to its end.
  terminal_ << "\r\033[K" << std::flush;
  shown_ = false;
}

void cli_progress::draw(bool force) {
  const auto now = std::chrono::steady_clock::now();
  // The interval counts from the last drawing or from construction, so a training that reports
  // only within the first 100 ms draws nothing.
  if (!force && now - drawn_ < redraw_interval) return;
  drawn_ = now;
  std::ostringstream line;
  line << std::setprecision(3);
  const double seconds = std::chrono::duration<double>(now - start_).count();
  if (!step_.empty()) line << step_ << ", ";
  if (iteration_ >= 0) {
    line << "iteration " << iteration_;
    if (precision_ >= 0) {
      line << ", KKT precision " << precision_;
      const double aim = aim_ ? aim_() : 0;
      if (aim > 0) line << " (aim " << aim << ")";
    }
    line << ", ";
  }
  line << std::fixed << std::setprecision(1) << seconds << " s";
  terminal_ << "\r\033[K" << line.str() << std::flush;
  shown_ = true;
}
