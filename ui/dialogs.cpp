#include "ui/dialogs.h"

#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_Widget.H>
#include <FL/fl_ask.H>

namespace {

// FLTK's filter syntax: one line per filter, its name, a tab and its
// pattern; several patterns as alternatives in braces.
std::string fltk_filter(const std::vector<file_filter>& filters) {
  std::string text;
  for (const file_filter& f : filters) {
    if (!text.empty()) text += "\n";
    text += f.description + "\t";
    if (f.patterns.size() == 1) {
      text += f.patterns[0];
      continue;
    }
    text += "{";
    for (std::size_t i = 0; i < f.patterns.size(); ++i) text += (i ? "," : "") + f.patterns[i];
    text += "}";
  }
  return text;
}

std::optional<std::string> choose(int type, const char* title, const std::string& filter,
                                  const std::string& folder) {
  Fl_Native_File_Chooser chooser;
  chooser.title(title);
  chooser.type(type);
  if (type == Fl_Native_File_Chooser::BROWSE_SAVE_FILE) {
    chooser.options(Fl_Native_File_Chooser::SAVEAS_CONFIRM);
  }
  // Without a folder the chooser shows its own idea of a start (recently
  // used files); the user expects the folder being worked in.
  if (!folder.empty()) chooser.directory(folder.c_str());
  chooser.filter(filter.c_str());
  if (chooser.show() != 0) return std::nullopt;  // cancelled (1) or failed (-1)
  const char* chosen = chooser.filename();
  if (!chosen || !*chosen) return std::nullopt;
  return std::string(chosen);
}

}  // namespace

std::optional<std::string> fltk_dialogs::open_file(const std::vector<file_filter>& filters,
                                                   const std::string& folder) {
  return choose(Fl_Native_File_Chooser::BROWSE_FILE, "Open", fltk_filter(filters), folder);
}

std::optional<std::string> fltk_dialogs::save_file(const std::string& description,
                                                   const std::string& pattern,
                                                   const std::string& folder) {
  // The chooser shows the pattern after the name itself: a name that
  // already ends in it ("PNG images (*.png)") gives it up.
  std::string name = description;
  const std::string shown = " (" + pattern + ")";
  if (name.size() > shown.size() && name.compare(name.size() - shown.size(), shown.size(), shown) == 0) {
    name.erase(name.size() - shown.size());
  }
  return choose(Fl_Native_File_Chooser::BROWSE_SAVE_FILE, "Save", fltk_filter({{name, {pattern}}}),
                folder);
}

void fltk_dialogs::message_box(const std::string& text, const std::string& title, box_icon icon) {
  fl_message_title(title.c_str());
  // fl_message shows the information sign "i", fl_alert the warning sign
  // "!"; an error's sign is white on red.
  if (icon == box_icon::error) {
    Fl_Widget* sign = fl_message_icon();
    const Fl_Color colour = sign->color(), label_colour = sign->labelcolor();
    sign->color(FL_RED);
    sign->labelcolor(FL_WHITE);
    fl_alert("%s", text.c_str());
    sign->color(colour);
    sign->labelcolor(label_colour);
  } else if (icon == box_icon::warning) {
    fl_alert("%s", text.c_str());
  } else {
    fl_message("%s", text.c_str());
  }
}
