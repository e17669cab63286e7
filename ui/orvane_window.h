// The Orvane main window: the form with its controls at fixed positions,
// the menu, and the callbacks that run the driver's commands. It is also
// the window the commands read their settings from (window_interface).
#ifndef ORVANE_UI_ORVANE_WINDOW_H
#define ORVANE_UI_ORVANE_WINDOW_H

#include <array>
#include <memory>
#include <string>

#include "app/window.h"
#include "ui/dialogs.h"

class Fl_Double_Window;
class Fl_Menu_Bar;
class Fl_Widget;
struct Fl_Menu_Item;

// The window class name; also the X class of the window.
extern const char szClassName[];

// Command ids of the buttons and menu items.
enum command_id : int {
  id_input_file = 101,
  id_learn = 102,
  id_predict = 103,
  id_optimize = 104,
  id_open = 40001,
  id_exit = 40002,
  id_help = 40003,
  id_about = 40004,
};

class orvane_window : public window_interface {
 public:
  // The form's width; the menu bar sits above the form, which keeps the
  // coordinates of its controls, moved down by the menu's height.
  static constexpr int width = 440;
  static constexpr int menu_height = 25;
  static constexpr int form_height = 470;
  static constexpr int font_size = 12;

  // Builds the widget tree (not shown). `d` answers the open dialog and
  // the message boxes; it must outlive the window.
  explicit orvane_window(dialogs& d);
  ~orvane_window() override;
  orvane_window(const orvane_window&) = delete;
  orvane_window& operator=(const orvane_window&) = delete;

  Fl_Double_Window& form() { return *form_; }
  Fl_Menu_Bar& menu() { return *menu_; }
  // The widget behind a control handle.
  Fl_Widget& widget(control c) const;

  // What the buttons and menu items do, by their command id.
  void command(int id);

  // Runs a command under the wait cursor. An error that escapes the command
  // is shown in a box (the window stays usable) instead of ending the program.
  void run_command(void (*command)());

  // Runs the open dialog with `description` and `pattern` ("*.txt"); a name
  // chosen without an extension gets the pattern's one. Returns 1 and sets
  // InputFilename when a file was chosen, -1 when cancelled (InputFilename
  // unchanged).
  int GetOpenFilename(const std::string& description, const std::string& pattern);

  // window_interface
  int checked(control c) override;
  std::string text(control c) override;
  void set_text(control c, const std::string& text) override;
  void message_box(const std::string& text, const std::string& title, box_icon icon) override;

 private:
  void close();
  template <int Id>
  static void on_command(Fl_Widget*, void* self);
  static void on_close(Fl_Widget*, void* self);

  dialogs& dialogs_;
  std::unique_ptr<Fl_Double_Window> form_;
  Fl_Menu_Bar* menu_ = nullptr;
  std::array<Fl_Widget*, static_cast<std::size_t>(control::hwndEditCounter) + 1> controls_{};
};

#endif
