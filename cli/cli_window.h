// The window as the command line sets it up: each option stands for one
// control; no radio is selected and no edit filled until an option says
// so, because a setting the command line does not name leaves the input
// file's.
#ifndef ORVANE_CLI_CLI_WINDOW_H
#define ORVANE_CLI_CLI_WINDOW_H

#include <functional>
#include <iosfwd>
#include <map>
#include <string>

#include "app/window.h"

class cli_window : public window_interface {
 public:
  // Nothing selected, every edit empty. Boxes and the counter go to
  // `messages` (standard error); `quiet` keeps the counter and the closing
  // "Finished" box back, but never a warning or an error.
  explicit cli_window(std::ostream& messages, bool quiet = false);

  // Selects the radio `c`, clearing the others of its group.
  void select(control c);
  void set_edit(control c, const std::string& text);

  int checked(control c) override;
  std::string text(control c) override;
  void set_text(control c, const std::string& text) override;
  void message_box(const std::string& text, const std::string& title, box_icon icon) override;

  // Called before a box or a counter is written (to clear a progress line).
  std::function<void()> before_message;

 private:
  std::ostream& messages_;
  bool quiet_;
  std::map<control, int> checked_;
  std::map<control, std::string> texts_;
};

#endif
