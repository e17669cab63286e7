// The modal dialogs of the window: the open and save dialogs and the
// message boxes. They sit behind an interface so tests can answer them
// without a display.
#ifndef ORVANE_UI_DIALOGS_H
#define ORVANE_UI_DIALOGS_H

#include <optional>
#include <string>
#include <vector>

#include "app/window.h"
#include "ui/file_filters.h"

class dialogs {
 public:
  virtual ~dialogs() = default;
  // Lets the user pick a file of one of `filters` (the first is offered
  // first), starting in `folder`. Returns the path as chosen, or nothing
  // when the user cancelled.
  virtual std::optional<std::string> open_file(const std::vector<file_filter>& filters,
                                               const std::string& folder) = 0;
  // Asks for the name of a new file, the same way.
  virtual std::optional<std::string> save_file(const std::string& description,
                                               const std::string& pattern,
                                               const std::string& folder) = 0;
  // Shows `text` under `title` with `icon`; returns when dismissed.
  virtual void message_box(const std::string& text, const std::string& title, box_icon icon) = 0;
};

// FLTK's own dialogs: the native file chooser and the fl_ask boxes.
class fltk_dialogs : public dialogs {
 public:
  std::optional<std::string> open_file(const std::vector<file_filter>& filters,
                                       const std::string& folder) override;
  std::optional<std::string> save_file(const std::string& description, const std::string& pattern,
                                       const std::string& folder) override;
  void message_box(const std::string& text, const std::string& title, box_icon icon) override;
};

#endif
