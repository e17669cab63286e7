/*
 * Answers a window's control queries from two maps filled through the setters, and writes what a
 * window would show to a message stream. A control that was never set reads as 0 or as empty text.
 * The before_message hook, when set, runs ahead of each write, so the caller can clear a line of
 * its own.
 */
#include "cli/cli_window.h"

#include <initializer_list>
#include <ostream>

namespace {

const std::initializer_list<control> task_group = {control::hwndEditPattern,
                                                   control::hwndEditRegression};
const std::initializer_list<control> loss_group = {control::hwndEditE, control::hwndEditNu};
const std::initializer_list<control> kernel_group = {control::hwndEditD, control::hwndEditP,
                                                     control::hwndEditR, control::hwndEditN,
                                                     control::hwndEditA};

}  // namespace

cli_window::cli_window(std::ostream& messages, bool quiet) : messages_(messages), quiet_(quiet) {}

void cli_window::select(control c) {
  // A control outside the three groups clears nothing and is just set to 1.
  for (auto group : {task_group, loss_group, kernel_group}) {
    bool in_group = false;
    for (control member : group) in_group = in_group || member == c;
    if (!in_group) continue;
    for (control member : group) checked_[member] = 0;
  }
  checked_[c] = 1;
}

void cli_window::set_edit(control c, const std::string& text) { texts_[c] = text; }

int cli_window::checked(control c) {
  auto it = checked_.find(c);
  return it == checked_.end() ? 0 : it->second;
}

std::string cli_window::text(control c) {
  auto it = texts_.find(c);
  return it == texts_.end() ? std::string() : it->second;
}

void cli_window::set_text(control c, const std::string& text) {
  texts_[c] = text;
  // The progress counter of Optimize is shown as it changes.
  if (c == control::hwndEditCounter && !quiet_) {
    if (before_message) before_message();
    messages_ << text << std::endl;
  }
}

void cli_window::message_box(const std::string& text, const std::string& title, box_icon icon) {
  // Only this one box is held back: another icon, title or text is shown even when quiet.
  if (quiet_ && icon == box_icon::information && title == "Orvane" && text == "Finished") return;
  if (before_message) before_message();
  // A title that ends in its own colon ("*** Error while reading input: ")
  // is followed by the text at once, not by a second, empty field.
  const bool own_colon = title.size() >= 2 && title.compare(title.size() - 2, 2, ": ") == 0;
  // The title "Error" with the text "x" gives "Error: x", and so does the title "Error: ".
  messages_ << title << (own_colon ? "" : ": ") << text << std::endl;
}
