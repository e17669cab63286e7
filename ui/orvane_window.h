// The Orvane main window: the form with its controls at fixed positions,
// the menu, the progress bar with Cancel, and beside the form the results
// panel (summary text and plots), which takes the room when the window
// grows. Commands run on a worker thread (see command_runner.h); the
// window is also what the commands read their settings from
// (window_interface), through a snapshot while they run.
#ifndef ORVANE_UI_ORVANE_WINDOW_H
#define ORVANE_UI_ORVANE_WINDOW_H

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/results.h"
#include "app/window.h"
#include "ui/command_runner.h"
#include "ui/dialogs.h"

class Fl_Button;
class Fl_Choice;
class Fl_Double_Window;
class Fl_Group;
class Fl_Help_View;
class Fl_Menu_Bar;
class Fl_Progress;
class Fl_Text_Buffer;
class Fl_Text_Display;
class Fl_Widget;
class plot_view;
class static_field;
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
  id_cancel = 105,
  id_show_output = 106,
  id_save_plot = 107,
  id_model_file = 108,
  id_clear_model = 109,
};

// The input file the window starts with: the first argument, made absolute
// against `cwd`, or none.
std::string start_input_file(const std::vector<std::string>& arguments, const std::string& cwd);

class orvane_window : public window_interface {
 public:
  // The form's width; the menu bar sits above the form, which keeps the
  // coordinates of its controls, moved down by the menu's height. The
  // results panel lies to its right.
  static constexpr int width = 440;
  static constexpr int menu_height = 25;
  static constexpr int form_height = 470;
  static constexpr int font_size = 12;
  static constexpr int start_width = 1100;
  static constexpr int start_height = 660;

  // Builds the widget tree (not shown). `d` answers the open dialog and
  // the message boxes; it must outlive the window.
  explicit orvane_window(dialogs& d);
  // Stops a running command first.
  ~orvane_window() override;
  orvane_window(const orvane_window&) = delete;
  orvane_window& operator=(const orvane_window&) = delete;

  Fl_Double_Window& form() { return *form_; }
  // Shows the window (on a display).
  void show();
  // The group of the form's controls (440 wide).
  Fl_Group& form_area() { return *form_area_; }
  Fl_Menu_Bar& menu() { return *menu_; }
  // The widget behind a control handle.
  Fl_Widget& widget(control c) const;
  Fl_Progress& progress() { return *progress_; }
  Fl_Button& cancel_button() { return *cancel_; }
  plot_view& plot() { return *plot_; }
  Fl_Choice& plot_choice() { return *plot_choice_; }
  // The attributes on the map's axes (x; y for a map of two).
  Fl_Choice& x_choice() { return *x_choice_; }
  Fl_Choice& y_choice() { return *y_choice_; }
  // Draws the map of the model against the attributes `x` and `y` (from
  // 0), as the two choices do; false when there is no such map.
  bool choose_map_attributes(long x, long y);

  // The model file Predict applies to the input file (empty: the model is
  // the input file's first example set) and its field.
  const std::string& model_file() const { return model_file_; }
  void set_model_file(const std::string& name);
  static_field& model_field() { return *model_field_; }

  // What the buttons and menu items do, by their command id.
  void command(int id);

  // Starts a command on the worker thread with a snapshot of the controls;
  // the command buttons are disabled until it ends. Then the status line
  // says how it ended, the results panel shows what it found, and an error
  // that stopped it (its own, or one escaping it) is shown in a box; the
  // window stays.
  void run_command(std::function<void()> command);
  bool busy() const { return running_; }
  // Handles the worker's messages until the command has ended (for
  // callers without an event loop: tests, shutting down).
  void wait_for_command();
  // Asks the running command to stop at its next step.
  void cancel();
  // Lets the worker wake FLTK's event loop (after Fl::lock()).
  void use_fltk_wakeups();
  // Shows where the running command stands (the window calls it on a timer).
  void refresh_progress();
  std::string status_text() const;

  // The results shown in the panel and its summary text.
  const run_results& shown_results() const { return shown_; }
  std::string summary_text() const;
  void show_results(const run_results& r);
  // The help window's text (HTML).
  static const char* help_text();
  Fl_Double_Window* help_window() { return help_.get(); }

  // Runs the open dialog with `filters` (input_file_filters()); a name
  // chosen without an extension gets the first pattern's (.txt). Returns 1
  // and sets InputFilename when a file was chosen, -1 when cancelled
  // (InputFilename unchanged).
  int GetOpenFilename(const std::vector<file_filter>& filters);

  // window_interface
  int checked(control c) override;
  std::string text(control c) override;
  void set_text(control c, const std::string& text) override;
  void message_box(const std::string& text, const std::string& title, box_icon icon) override;

 private:
  void close();
  void build_form();
  void build_results_panel(int x, int w, int h);
  void set_running(bool running);
  void command_ended(const run_results& r, const std::vector<run_box>& boxes,
                     const std::vector<std::string>& summary);
  void fill_attribute_choices();
  void choose_model_file();
  void show_help();
  void show_output();
  void save_plot();
  void select_plot(int index);
  control_snapshot take_snapshot();
  template <int Id>
  static void on_command(Fl_Widget*, void* self);
  static void on_close(Fl_Widget*, void* self);
  static void on_plot_choice(Fl_Widget*, void* self);
  static void on_attribute_choice(Fl_Widget*, void* self);
  static void on_tick(void* self);
  static void on_awake(void* self);

  dialogs& dialogs_;
  // Buffers outlive the displays that show them (declared first, so
  // destroyed last).
  std::unique_ptr<Fl_Text_Buffer> summary_buffer_;
  std::unique_ptr<Fl_Text_Buffer> output_buffer_;
  std::unique_ptr<Fl_Double_Window> form_;
  std::unique_ptr<Fl_Double_Window> help_;
  std::unique_ptr<Fl_Double_Window> output_window_;
  Fl_Group* form_area_ = nullptr;
  Fl_Menu_Bar* menu_ = nullptr;
  Fl_Progress* progress_ = nullptr;
  Fl_Button* cancel_ = nullptr;
  static_field* status_ = nullptr;
  Fl_Text_Display* summary_ = nullptr;
  Fl_Choice* plot_choice_ = nullptr;
  Fl_Choice* x_choice_ = nullptr;
  Fl_Choice* y_choice_ = nullptr;
  static_field* model_field_ = nullptr;
  Fl_Button* clear_model_ = nullptr;
  std::string model_file_;
  // The command running: its name, the files it works on, and the bar's
  // furthest fraction (the bar never goes back within a run).
  std::string running_name_;
  std::vector<std::string> running_files_;
  double bar_ = 0;
  std::string bar_label_;
  Fl_Button* save_plot_ = nullptr;
  plot_view* plot_ = nullptr;
  std::array<Fl_Widget*, static_cast<std::size_t>(control::hwndEditProbability) + 1> controls_{};

  run_results shown_;
  std::vector<std::string> shown_notes_;
  std::vector<int> plot_kinds_;

  ui_queue queue_;
  worker_window worker_{*this, queue_};
  progress_sink sink_;
  std::thread thread_;
  bool running_ = false;
  bool closing_ = false;
};

#endif
