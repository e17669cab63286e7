// The Orvane main window on Windows: the form with its native controls at
// fixed positions and with their handle names, the class menu, the painted
// labels, a progress bar and the results of the last run. It is also the
// window the commands read their settings from (window_interface).
//
// Commands run on a worker thread while the window keeps handling its
// messages; the worker reaches the controls only through messages sent to
// the window's thread (SendMessage), so nothing is shared without the
// system's own serialisation.
#ifndef ORVANE_UI_WIN32_WIN32_WINDOW_H
#define ORVANE_UI_WIN32_WIN32_WINDOW_H

#include <windows.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>

#include "app/window.h"
#include "ui/win32/resource_ids.h"
#include "ui/win32/win32_dialogs.h"

// The window class name; also the name of the class menu resource.
extern const wchar_t szClassName[];

class win32_window : public window_interface {
 public:
  // The form's controls sit in its top 465 pixels; the results of a run
  // take the room below and grow with the window.
  static constexpr int form_height = 465;
  static constexpr int default_width = 600;
  static constexpr int default_height = 760;
  // Child ids of the controls beyond the form's own.
  static constexpr int id_progress = 810;
  static constexpr int id_status = 811;
  static constexpr int id_results = 812;
  static constexpr int id_cancel = 813;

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

  // What a button or menu item does, by its command id (as WM_COMMAND).
  void command(int id);
  // Starts `command` on the worker thread with the command buttons
  // disabled and the progress bar moving. When it ends, the results show
  // output.txt; an error escaping it is shown in a box and the window
  // keeps every setting. Returns false when a command is already running.
  bool run_command(void (*command)(), const std::wstring& name);
  // A command is running (its worker has not been collected yet).
  bool running() const { return running_; }
  // Asks the running command to stop at its next step (Cancel).
  void cancel_run();

  // Runs the open dialog; returns 1 and sets InputFilename when a file was
  // chosen, -1 when cancelled (InputFilename unchanged) or when the name
  // cannot be handed to the commands on this system.
  int GetOpenFilename(const std::wstring& description, const std::wstring& pattern);

  // window_interface: callable from the window's thread and the worker.
  int checked(control c) override;
  std::string text(control c) override;
  void set_text(control c, const std::string& text) override;
  void message_box(const std::string& text, const std::string& title, box_icon icon) override;

 private:
  // What the running command reports, kept for the window's thread: the
  // worker stores the figures and posts a note; the window's thread shows
  // the latest ones. Cancel is a flag the worker's steps read.
  class run_sink : public training_sink {
   public:
    void training_progress(long iteration, long max_iterations, double precision) override;
    void loop_progress(const char* what, long step, long steps) override;
    bool cancel_requested() override { return cancel.load(); }
    void start(HWND window);
    std::wstring describe() const;
    // Percentage of the loop done, or -1 when the loop has no known length.
    int percent() const;

    std::atomic<bool> cancel{false};

   private:
    void notify();
    std::atomic<HWND> window_{nullptr};
    std::atomic<long> iteration_{-1};
    std::atomic<double> precision_{-1};
    std::atomic<const char*> loop_{nullptr};
    std::atomic<long> step_{0};
    std::atomic<long> steps_{0};
    std::atomic<bool> noted_{false};
    friend class win32_window;
  };
  void show_progress();

  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle_message(UINT message, WPARAM wParam, LPARAM lParam);
  void create_controls();
  void paint();
  void layout(int width, int height);
  void set_busy(bool busy);
  void finish_run();
  void show_results();
  void close();
  bool on_window_thread() const;

  win32_dialogs& dialogs_;
  HWND hwnd_ = nullptr;
  HFONT font_ = nullptr;
  std::array<HWND, static_cast<std::size_t>(control::hwndEditCounter) + 1> controls_{};
  HWND progress_ = nullptr;
  HWND status_ = nullptr;
  HWND results_ = nullptr;
  HWND cancel_ = nullptr;
  run_sink sink_;

  // Owned by the window's thread; the worker writes run_error_ before it
  // posts its end message and is joined before run_error_ is read.
  std::thread worker_;
  std::wstring run_name_;
  std::string run_error_;
  // A command's own fatal end (its box and status), written like run_error_.
  bool run_fatal_ = false;
  fatal_error fatal_;
  bool running_ = false;
  bool close_pending_ = false;
};

#endif
