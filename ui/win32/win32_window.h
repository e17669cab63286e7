// The Orvane main window on Windows: the form with its native controls at
// fixed positions and with their handle names, the class menu, the painted
// labels, a progress bar, and beside the form the results of the last run:
// the summary text and the plots of the Linux window (ui/plots.h), drawn
// with GDI. It is also the window the commands read their settings from
// (window_interface).
//
// Commands run on a worker thread while the window keeps handling its
// messages; the worker reaches the controls only through messages sent to
// the window's thread (SendMessage), so nothing is shared without the
// system's own serialisation. Its boxes never hold it up: they are kept
// for the end of the run (errors in a box, the rest in the status line and
// the results).
#ifndef ORVANE_UI_WIN32_WIN32_WINDOW_H
#define ORVANE_UI_WIN32_WIN32_WINDOW_H

#include <windows.h>

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/commands.h"
#include "app/window.h"
#include "ui/command_runner.h"
#include "ui/progress.h"
#include "ui/win32/resource_ids.h"
#include "ui/win32/win32_dialogs.h"
#include "ui/win32/win32_plot.h"

// The window class name; also the name of the class menu resource.
extern const wchar_t szClassName[];

class win32_window : public window_interface {
 public:
  // The form's controls sit in its left 440 by 465 pixels; the results of
  // a run lie to its right and grow with the window.
  static constexpr int form_width = 440;
  static constexpr int form_height = 465;
  static constexpr int default_width = 1000;
  static constexpr int default_height = 620;
  // Child ids of the controls beyond the form's own.
  static constexpr int id_progress = 810;
  static constexpr int id_status = 811;
  static constexpr int id_results = 812;
  static constexpr int id_cancel = 813;
  static constexpr int id_plot_choice = 814;
  static constexpr int id_x_choice = 815;
  static constexpr int id_y_choice = 816;
  static constexpr int id_plot = 817;
  static constexpr int id_model_field = 902;

  // Registers the window class (once per process) and creates the window
  // with its controls, not yet shown. `d` answers the open dialog and the
  // message boxes; it must outlive the window.
  win32_window(HINSTANCE instance, win32_dialogs& d);
  ~win32_window() override;
  win32_window(const win32_window&) = delete;
  win32_window& operator=(const win32_window&) = delete;

  HWND hwnd() const { return hwnd_; }
  // The control behind a handle name.
  HWND handle(control c) const;
  HWND progress() const { return progress_; }
  HWND status() const { return status_; }
  HWND results() const { return results_; }
  HWND cancel_button() const { return cancel_; }
  HWND plot() const { return plot_; }
  HWND plot_choice() const { return plot_choice_; }
  HWND x_choice() const { return x_choice_; }
  HWND y_choice() const { return y_choice_; }
  HWND model_field() const { return model_field_; }
  // What the plot shows.
  const plot_state& shown() const { return shown_; }
  // Draws the map of the model against the attributes `x` and `y` (from
  // 0), as the two choices do; false when there is no such map.
  bool choose_map_attributes(long x, long y);
  // The model file Predict applies to the input file (empty: the model is
  // the input file's first example set).
  const std::string& model_file() const { return model_file_; }
  void set_model_file(const std::string& name);

  // What a button or menu item does, by its command id (as WM_COMMAND).
  void command(int id);
  // Starts `command` on the worker thread with the command buttons
  // disabled and the progress bar moving. When it ends, the status line
  // says how, the results panel shows what it found, and an error (its
  // own, or one escaping it) is shown in a box; the window keeps every
  // setting. `files` are the files it works on, named in an error's box.
  // Returns false when a command is already running.
  bool run_command(std::function<void()> command, const std::wstring& name,
                   std::vector<std::string> files = {});
  // A command is running (its worker has not been collected yet).
  bool running() const { return running_; }
  // Asks the running command to stop at its next step (Cancel).
  void cancel_run();

  // Runs the open dialog with `filters`; returns 1 and sets `*name` when a
  // file was chosen, -1 when cancelled (`*name` unchanged) or when the name
  // cannot be handed to the commands on this system. The input file's
  // chooser sets InputFilename.
  int GetOpenFilename(const std::vector<file_filter>& filters, std::string* name = &InputFilename);

  // window_interface: callable from the window's thread and the worker.
  int checked(control c) override;
  std::string text(control c) override;
  void set_text(control c, const std::string& text) override;
  void message_box(const std::string& text, const std::string& title, box_icon icon) override;

 private:
  void show_progress();

  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle_message(UINT message, WPARAM wParam, LPARAM lParam);
  void create_controls();
  void paint();
  void layout(int width, int height);
  void set_busy(bool busy);
  void finish_run();
  void fill_plot_choices();
  void fill_attribute_choices();
  void select_plot(int index);
  void close();
  bool on_window_thread() const;

  win32_dialogs& dialogs_;
  HWND hwnd_ = nullptr;
  HFONT font_ = nullptr;
  std::array<HWND, static_cast<std::size_t>(control::hwndEditProbability) + 1> controls_{};
  HWND progress_ = nullptr;
  HWND status_ = nullptr;
  HWND results_ = nullptr;
  HWND cancel_ = nullptr;
  HWND plot_ = nullptr;
  HWND plot_choice_ = nullptr;
  HWND x_choice_ = nullptr;
  HWND y_choice_ = nullptr;
  HWND model_field_ = nullptr;
  HWND clear_model_ = nullptr;
  std::string model_file_;
  progress_sink sink_;
  // One progress note in the window's queue at a time.
  std::atomic<bool> progress_noted_{false};
  double bar_ = 0;
  // The boxes the worker raised, for the end of its run.
  std::mutex boxes_mutex_;
  std::vector<run_box> boxes_;
  std::vector<std::string> run_files_;
  plot_state shown_;
  std::vector<plot_kind> plot_kinds_;

  // Owned by the window's thread; the worker is joined before its findings
  // (the results, the boxes) are read.
  std::thread worker_;
  std::wstring run_name_;
  bool running_ = false;
  bool close_pending_ = false;
};

#endif
