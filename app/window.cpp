#include "app/window.h"

#include <iostream>

#include "engine/core/globals.h"

namespace {

// Until a front end installs its window, the commands see the window as it
// starts (nothing selected, empty edits) and boxes go to standard error.
class no_window : public window_interface {
 public:
  int checked(control) override { return 0; }
  std::string text(control) override { return std::string(); }
  void set_text(control, const std::string&) override {}
  void message_box(const std::string& text, const std::string& title, box_icon) override {
    std::cerr << title << ": " << text << std::endl;
  }
};

no_window fallback;
window_interface* current = &fallback;
training_sink* current_sink = &default_sink();

}  // namespace

void set_window(window_interface* w) { current = w ? w : &fallback; }

window_interface& window() { return *current; }

void set_sink(training_sink* s) { current_sink = s ? s : &default_sink(); }

training_sink& sink() { return *current_sink; }

void stop_if_cancelled() {
  if (!current_sink->cancel_requested()) return;
  output_stream << "Cancelled" << std::endl;
  fatal_box("Cancelled", "Orvane", box_icon::information, -1);
}

namespace {

// Ends the command with `e`: what it wrote so far must reach output.txt.
[[noreturn]] void end_command(const fatal_error& e) {
  close_output_stream();
  std::cout.flush();
  throw e;
}

}  // namespace

void fatal_exit(int status) {
  fatal_error e;
  e.status = status;
  end_command(e);
}

void fatal_box(const std::string& text, const std::string& title, box_icon icon, int status) {
  fatal_error e;
  e.text = text;
  e.title = title;
  e.icon = icon;
  e.status = status;
  e.box_shown = false;
  end_command(e);
}

void show_fatal_box(const fatal_error& e) {
  if (!e.box_shown) window().message_box(e.text, e.title, e.icon);
}
