// The four things the commands need from a window, and nothing else. The
// FLTK window, the command line and the tests each provide one.
#ifndef ORVANE_APP_WINDOW_H
#define ORVANE_APP_WINDOW_H

#include <string>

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
};

enum class box_icon { none, information, warning, error };

class window_interface {
 public:
  virtual ~window_interface() = default;
  // 1 when the radio button is selected, else 0.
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

// Ends the process after a fatal error in a command. Every fatal end goes
// through here, so tests can observe it in a child process.
[[noreturn]] void fatal_exit(int status);

#endif
