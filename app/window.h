// The four things the commands need from a window, and nothing else. The
// FLTK window, the command line and the tests each provide one.
#ifndef ORVANE_APP_WINDOW_H
#define ORVANE_APP_WINDOW_H

#include <exception>
#include <string>

#include "engine/training_sink.h"

// The window's controls, by their handle names.
enum class control {
  hWndButtonI,
  hwndEditInputFilename,
  hwndEditPattern,
  hwndEditRegression,
  hwndEditC,
  hwndEditE,
  hwndEditE1,
  hwndEditNu,
  hwndEditNu1,
  hwndEditD,
  hwndEditP,
  hwndEditP1,
  hwndEditR,
  hwndEditR1,
  hwndEditN,
  hwndEditN1,
  hwndEditN2,
  hwndEditA,
  hwndEditA1,
  hwndEditA2,
  hWndButtonLearn,
  hWndButtonPredict,
  hWndButtonOptimize,
  hwndEditRuns,
  hwndEditCounter,
  // The kernel radio "from input file": with it selected no kernel radio
  // of the five is, the kernel file stays empty and the input file's own
  // kernel section stands.
  hwndEditFromFile,
  // The cross-validation folds field: filled, its number of folds replaces
  // the input file's cross_validation for the training Learn (or an
  // Optimize run) was asked for; empty, the file's stands.
  hwndEditFolds,
  // The "probability outputs" check box: checked, Learn fits probability
  // outputs into the model and Learn and Predict write the probability of
  // every class into the prediction files (brindle's --probability).
  hwndEditProbability,
};

enum class box_icon { none, information, warning, error };

class window_interface {
 public:
  virtual ~window_interface() = default;
  // 1 when the radio button is selected (the check box checked), else 0.
  virtual int checked(control c) = 0;
  // The text of an edit field.
  virtual std::string text(control c) = 0;
  // Shows a text in a static field (progress counter, file name).
  virtual void set_text(control c, const std::string& text) = 0;
  // Tells the user something; returns when dismissed.
  virtual void message_box(const std::string& text, const std::string& title,
                           box_icon icon) = 0;
};

// The window the commands talk to. Set by the front end before a command.
void set_window(window_interface* window);
window_interface& window();

// Where the commands report their progress and ask whether to stop. Set
// by the front end beside its window; without one, nothing is reported
// and nothing stops.
void set_sink(training_sink* sink);
training_sink& sink();
// Ends the command with "Cancelled" (in output.txt and in a box) when the
// sink asks to stop; called between the steps of a command, before
// anything of the step is written.
void stop_if_cancelled();

// A command that cannot go on. It carries the box the user is to see and
// the exit status `brindle` ends with (-1 shows as 255); `box_shown` is
// true when the command has shown the box already. The driver never ends
// the process: `brindle`'s main turns this into its status, the windows
// return to their form with every setting kept.
struct fatal_error : std::exception {
  std::string text;
  std::string title;
  box_icon icon = box_icon::information;
  int status = -1;
  bool box_shown = true;
  const char* what() const noexcept override { return title.c_str(); }
};

// Ends the command after a fatal error whose box has been shown: closes the
// output file (what the command wrote so far stays in it) and throws
// fatal_error with `status`.
[[noreturn]] void fatal_exit(int status);
// The same with the box still to be shown by whoever catches the error.
[[noreturn]] void fatal_box(const std::string& text, const std::string& title, box_icon icon,
                            int status);
// Shows the box of `e` when nobody has yet.
void show_fatal_box(const fatal_error& e);

#endif
