#include "ui/dialogs.h"

#include <FL/Fl_Native_File_Chooser.H>
#include <FL/fl_ask.H>

std::optional<std::string> fltk_dialogs::open_file(const std::string& description,
                                                   const std::string& pattern) {
  Fl_Native_File_Chooser chooser;
  chooser.title("Open");
  chooser.type(Fl_Native_File_Chooser::BROWSE_FILE);
  // FLTK's filter syntax: the name, a tab, the pattern. The chooser shows
  // the pattern after the name itself, so a name that already ends in it
  // ("TXT files (*.txt)") gives it up rather than show it twice.
  std::string name = description;
  const std::string shown = "(" + pattern + ")";
  if (name.size() > shown.size() && name.compare(name.size() - shown.size(), shown.size(), shown) == 0) {
    name.erase(name.size() - shown.size());
  }
  const std::string filter = name + "\t" + pattern;
  chooser.filter(filter.c_str());
  if (chooser.show() != 0) return std::nullopt;  // cancelled (1) or failed (-1)
  const char* chosen = chooser.filename();
  if (!chosen || !*chosen) return std::nullopt;
  return std::string(chosen);
}

void fltk_dialogs::message_box(const std::string& text, const std::string& title, box_icon icon) {
  fl_message_title(title.c_str());
  // fl_message shows the information sign "i", fl_alert the warning sign "!".
  if (icon == box_icon::warning || icon == box_icon::error) {
    fl_alert("%s", text.c_str());
  } else {
    fl_message("%s", text.c_str());
  }
}
