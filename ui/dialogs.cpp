#include "ui/dialogs.h"

#include <FL/Fl_Native_File_Chooser.H>
#include <FL/fl_ask.H>

namespace {

std::optional<std::string> choose(int type, const char* title, const std::string& description,
                                  const std::string& pattern, const std::string& folder) {
  Fl_Native_File_Chooser chooser;
  chooser.title(title);
  chooser.type(type);
  if (type == Fl_Native_File_Chooser::BROWSE_SAVE_FILE) {
    chooser.options(Fl_Native_File_Chooser::SAVEAS_CONFIRM);
  }
  // Without a folder the chooser shows its own idea of a start (recently
  // used files); the user expects the folder being worked in.
  if (!folder.empty()) chooser.directory(folder.c_str());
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

}  // namespace

std::optional<std::string> fltk_dialogs::open_file(const std::string& description,
                                                   const std::string& pattern,
                                                   const std::string& folder) {
  return choose(Fl_Native_File_Chooser::BROWSE_FILE, "Open", description, pattern, folder);
}

std::optional<std::string> fltk_dialogs::save_file(const std::string& description,
                                                   const std::string& pattern,
                                                   const std::string& folder) {
  return choose(Fl_Native_File_Chooser::BROWSE_SAVE_FILE, "Save", description, pattern, folder);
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
