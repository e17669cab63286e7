// Running a command off the window's thread. The worker thread and the
// window share nothing but the three objects here, each guarded:
//
// - ui_queue: messages from the worker to the window's thread (show a
//   text, show a box, the command ended). Only the window's thread runs
//   them, so only it touches FLTK.
// - worker_window: what the command sees as its window. The controls are
//   a snapshot taken on the window's thread before the command starts;
//   set_text becomes a message. A box never holds the command up: it is
//   kept, under a lock, for the window to show when the command has ended
//   (its errors in a box, the rest in the status line and the results).
// - progress_sink (ui/progress.h): the latest progress report, under a
//   lock, read by the window on a timer; and the Cancel request, an atomic
//   flag.
#ifndef ORVANE_UI_COMMAND_RUNNER_H
#define ORVANE_UI_COMMAND_RUNNER_H

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/results.h"
#include "app/window.h"
#include "ui/progress.h"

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

// A box a command raised while it ran.
struct run_box {
  std::string text, title;
  box_icon icon = box_icon::information;
};

class worker_window : public window_interface {
 public:
  // `target` is the real window, used only inside messages.
  worker_window(window_interface& target, ui_queue& queue) : target_(target), queue_(queue) {}
  // Before the worker starts (window's thread).
  void set_snapshot(control_snapshot snapshot) { snapshot_ = std::move(snapshot); }

  int checked(control c) override;
  std::string text(control c) override;
  void set_text(control c, const std::string& text) override;
  // Keeps the box and returns at once.
  void message_box(const std::string& text, const std::string& title, box_icon icon) override;
  // The boxes kept since the last call, oldest first.
  std::vector<run_box> take_boxes();

 private:
  window_interface& target_;
  ui_queue& queue_;
  control_snapshot snapshot_;
  std::mutex boxes_mutex_;
  std::vector<run_box> boxes_;
};

// How a command ended, as the window tells it.
struct run_outcome {
  enum kind_t { finished, cancelled, failed } kind = finished;
  // The box to show: the error that stopped the command (failed only),
  // with the error icon, a plain title and the files it concerns.
  run_box error;
  // Everything else the command said in boxes (warnings, the closing
  // "Finished" and what it adds), for the results panel.
  std::vector<std::string> notes;
};

// Runs `command` as the worker does: a fatal end shows its box (when the
// command has not), and an error escaping the command is shown in a box
// with the error icon; either way through window(), the worker's window.
// What the command wrote so far stays in output.txt.
void run_reporting_errors(const std::function<void()>& command);

// A box's title without the log's decoration: "*** Error while reading
// input: " becomes "Error while reading input", "ERROR: Could not read
// file" "Could not read file".
std::string plain_title(const std::string& title);
// Whether a box tells of an error (its icon, or its title or text says so).
bool is_error_box(const run_box& box);
// The outcome of a command from the boxes it raised, whether it was
// cancelled, and the files it worked on (named in an error's box when its
// text does not name them already).
run_outcome command_outcome(const std::vector<run_box>& boxes, bool cancelled,
                            const std::vector<std::string>& files);

#endif
