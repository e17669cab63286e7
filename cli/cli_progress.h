// Progress of a long command on a terminal: one line of standard error,
// rewritten in place, with the training's iteration, the KKT precision
// reached against its aim, the time since the command started and the step
// of the driver's loop (fold, machine, C, run). Used only when standard
// error is a terminal and the run is not quiet; the line is cleared before
// any other message is written, so boxes and warnings stand on their own
// lines.
#ifndef ORVANE_CLI_CLI_PROGRESS_H
#define ORVANE_CLI_CLI_PROGRESS_H

#include <chrono>
#include <functional>
#include <iosfwd>
#include <string>

#include <brindle/training_sink.h>

class cli_progress : public training_sink {
 public:
  // Draws on `terminal`; `aim` gives the KKT precision the run asks for
  // (0 or less: not known yet).
  cli_progress(std::ostream& terminal, std::function<double()> aim);
  ~cli_progress() override;

  std::ostream& console() override;
  void training_progress(long iteration, long max_iterations, double precision) override;
  void loop_progress(const char* what, long step, long steps) override;

  // Removes the progress line, if one is shown.
  void clear();

 private:
  void draw(bool force);

  std::ostream& terminal_;
  std::function<double()> aim_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point drawn_;
  bool shown_ = false;
  long iteration_ = -1;
  double precision_ = -1;
  std::string step_;
};

// True when standard error is a terminal.
bool standard_error_is_terminal();

#endif
